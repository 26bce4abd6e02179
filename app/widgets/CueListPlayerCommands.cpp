/*
 * Turns requests about cue list players into control point writes and gateway messages. Writes for
 * one player go through WritePlayerPoint, to an address built from the point's kind and the
 * player's number. Commands for several players collect the numbers from a button's addresses,
 * drop those the user may not operate and send the rest as one message. A cue entry is named to a
 * player by a single int32 that packs the list id above the entry id.
 */
#include "app/widgets/CueListPlayerCommands.h"

#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {

const char* const kPlayerSetField = "irs";
const char* const kMoveDeltaField = "delta";

namespace {

constexpr int32 kNoReference = -1;
constexpr uint32 kPlayerSlot = 4;
// A go button's address has the player one slot earlier than the player points do.
constexpr uint32 kGoButtonPlayerSlot = 3;

// The points' slots 1 and 2 by kind.
struct PointShape {
  PlayerPoint point;
  int16 s1;
  int16 s2;
};
// Read both ways, to build an address and to classify one, so each pair of slots must be unique. A
// point without a row here gets a default address.
constexpr PointShape kPointShapes[] = {
    {PlayerPoint::kActiveCueList, kz::Active, kz::CueList},
    {PlayerPoint::kActiveCueEntry, kz::Active, kz::CueEntry},
    {PlayerPoint::kNextCueEntry, kz::Next, kz::CueEntry},
    {PlayerPoint::kActiveCue, kz::Active, kz::Cue},
    {PlayerPoint::kStatusCueEntry, kz::Status, kz::CueEntry},
};


status_t WritePlayerPoint(IControlPointValueUpdateGateway& gateway, PlayerPoint point,
                          int16 player, int32 value) {
  SingleValueSet values(MakeInt32Value(value));
  return gateway.SetControlPointValues(SingleAddressSet(GetPlayerPointAddress(point, player)),
                                       values, nullptr, 0);
}

}  // namespace

// List 2 with entry 5 gives 2 * 65536 + 5 = 131077. Ids over the limits are refused, since an
// entry id wider than 16 bits would spill into the list's half.
int32 MakeCueEntryReference(int32 listID, int32 entryID) {
  if (listID < 0 || entryID < 0 || listID > kLargestReferencedCueListID ||
      entryID > kLargestReferencedEntryID) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Cue list %li entry %li cannot be named to a cue list player\n",
                    static_cast<long>(listID), static_cast<long>(entryID));
    return kNoReference;
  }
  return static_cast<int32>((static_cast<uint32>(listID) << 16) | static_cast<uint32>(entryID));
}

// The sign checks matter: -1 shifted right normally stays -1 and would seem to belong to list -1.
bool CueEntryReferenceBelongsToList(int32 ref, int32 listID) {
  return ref >= 0 && listID >= 0 && (ref >> 16) == listID;
}

// Keeps the low 16 bits, so 131077 gives entry 5.
int32 EntryIDOfCueEntryReference(int32 ref) { return (ref < 0) ? kNoReference : (ref & 0xFFFF); }

ControlPointAddress GetPlayerPointAddress(PlayerPoint point, int16 player) {
  for (const PointShape& s : kPointShapes) {
    if (s.point == point) return ControlPointAddress(kz::Automation, s.s1, s.s2, kz::ID, player);
  }
  return ControlPointAddress();
}

// Stops at the first failure; addresses added before it stay in the set.
status_t AddPlayerPointAddresses(int16 player, ListAddressSet& addresses) {
  for (const PointShape& s : kPointShapes) {
    if (addresses.AddAddress(GetPlayerPointAddress(s.point, player)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

// The reverse of GetPlayerPointAddress, for one player: another player's address gives kNone.
PlayerPoint ClassifyPlayerPoint(const ControlPointAddress& address, int16 player) {
  if (address[0] != kz::Automation || address[3] != kz::ID || address[kPlayerSlot] != player) {
    return PlayerPoint::kNone;
  }
  for (const PointShape& s : kPointShapes) {
    if (address[1] == s.s1 && address[2] == s.s2) return s.point;
  }
  return PlayerPoint::kNone;
}

int32 PlayerPointValue(const ControlPointValue& value) {
  return (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : kNoReference;
}

// Returns the players sorted and without repeats, so addresses for 3, 1 and 3 give 1, 3. Negative
// slots are skipped. If memory runs out, the players found so far are returned.
korvel::Queue<int16> PlayersOfAddresses(const ListAddressSet& addresses) {
  korvel::Queue<int16> players;
  const korvel::Queue<ControlPointAddress>& list = addresses.GetAddresses();
  for (uint32 i = 0; i < list.GetNumItems(); i++) {
    const int16 p = list[i][kGoButtonPlayerSlot];
    if (p < 0 || players.IndexOf(p) >= 0) continue;
    if (players.AddTail(p) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                      __LINE__);
      break;
    }
  }
  players.Sort(korvel::Int16CompareFunc);
  return players;
}

bool MayOperatePlayer(const IControlPointValueUpdateGateway& gateway, int16 player) {
  const ControlPointAddress address(player);
  return gateway.IsAccessAllowed(kRightOperateTransportControls, &address);
}

void RemovePlayersWithoutTransportRight(const IControlPointValueUpdateGateway& gateway,
                                        korvel::Queue<int16>& players) {
  // Goes from the end, so a removal shifts only items already checked; testing i > 0 keeps the
  // unsigned index from wrapping.
  for (uint32 i = players.GetNumItems(); i > 0; i--) {
    if (!MayOperatePlayer(gateway, players[i - 1])) (void)players.RemoveItemAt(i - 1);
  }
}

status_t AddPlayerSetToMessage(const korvel::Queue<int16>& players, korvel::Message& msg) {
  korvel::Queue<int16> valid;
  for (uint32 i = 0; i < players.GetNumItems(); i++) {
    if (players[i] >= 0 && valid.AddTail(players[i]) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  IndexRangeSet set;
  if (set.SetFromUnpacked(valid, 0, valid.GetNumItems()) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return set.SaveToArchive(kPlayerSetField, msg);
}

status_t SendPlayersCommand(IControlPointValueUpdateGateway& gateway, uint32 what,
                            const korvel::Queue<int16>& players, int32 delta) {
  if (what == kMovePlayersCommand && delta == 0) return korvel::B_ERROR;
  bool any = false;
  // Negative numbers are left out of the set later, so at least one valid player is required here,
  // or the message would name nobody.
  for (uint32 i = 0; i < players.GetNumItems() && !any; i++) any = (players[i] >= 0);
  if (!any) return korvel::B_ERROR;
  korvel::MessageRef msg = korvel::GetMessageFromPool(what);
  if (!msg.IsValid()) return korvel::B_ERROR;
  if (AddPlayerSetToMessage(players, *msg()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (what == kMovePlayersCommand &&
      msg()->AddInt32(kMoveDeltaField, delta) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return gateway.SendMessageToGateway(msg, nullptr);
}

korvel::Queue<int16> GetAddressedPlayers(const SingleAddressSubscriber& goButton,
                                         const IControlPointValueUpdateGateway& gateway,
                                         uint32* addressCount) {
  ListAddressSet addresses;
  ListValueSet values;
  (void)goButton.GetExpandedAddressesAndValues(addresses, values, 0);
  // Counted before repeats and players without the right are dropped; SendWidenedMove decides by
  // this number.
  if (addressCount != nullptr) *addressCount = addresses.GetSize();
  korvel::Queue<int16> players = PlayersOfAddresses(addresses);
  RemovePlayersWithoutTransportRight(gateway, players);
  return players;
}

status_t SendButtonPlayersCommand(const SingleAddressSubscriber& goButton,
                                  IControlPointValueUpdateGateway& gateway, uint32 what) {
  return SendPlayersCommand(gateway, what, GetAddressedPlayers(goButton, gateway));
}

bool SendWidenedMove(const SingleAddressSubscriber& goButton,
                     IControlPointValueUpdateGateway& gateway, int32 delta) {
  uint32 count = 0;
  const korvel::Queue<int16> players = GetAddressedPlayers(goButton, gateway, &count);
  // False leaves the move to the caller. With two or more addresses the result is true even if no
  // permitted player remains or the send fails.
  if (count <= 1) return false;
  (void)SendPlayersCommand(gateway, kMovePlayersCommand, players, delta);
  return true;
}

status_t PutCueEntryOnDeck(IControlPointValueUpdateGateway& gateway, int16 player, int32 listID,
                           int32 entryID) {
  if (player < 0 || listID < 0) return korvel::B_ERROR;
  const int32 ref = MakeCueEntryReference(listID, entryID);
  if (ref < 0) return korvel::B_ERROR;
  return WritePlayerPoint(gateway, PlayerPoint::kNextCueEntry, player, ref);
}

status_t SetPlayerActiveCueList(IControlPointValueUpdateGateway& gateway, int16 player,
                                int32 listID) {
  // Only the player is checked; a negative listID is written as it stands.
  if (player < 0) return korvel::B_ERROR;
  return WritePlayerPoint(gateway, PlayerPoint::kActiveCueList, player, listID);
}

// Gives the row a move leads to, or -1 for no move. Of 5 rows, -1 (before the first) plus 1 gives
// 0, while 4 plus 1 is held at 4 and so gives -1.
int32 LocalMoveTarget(int32 pos, int32 count, int32 delta) {
  if (count <= 0) return -1;
  if (pos < -1) pos = -1;
  if (pos > count) pos = count;
  // The sum is made in 64 bits so that a large delta can't overflow before it is limited.
  korvel::int64 target = static_cast<korvel::int64>(pos) + delta;
  if (target < 0) target = 0;
  if (target > count - 1) target = count - 1;
  return (target == pos) ? -1 : static_cast<int32>(target);
}

}  // namespace vexo
