// CueListPlayerCommands.h: what the console tells the frames' cue list players and how it names
// their entries. The players run on the frames; the console fires ('vxt9'), stops ('vxt8') and
// moves ('vxt?') a set of them through the mixer control server, puts an entry on deck by writing
// a player's next-entry point, and reads a player's state from the Automation control points that
// carry the player index in their last slot.
//
// A cue entry reference is one int32 naming an entry of a cue list: (cue list ID << 16) | entry
// ID, -1 for none. The functions here are stateless and run on the GUI thread.
#ifndef VEXO_WIDGETS_CUELISTPLAYERCOMMANDS_H
#define VEXO_WIDGETS_CUELISTPLAYERCOMMANDS_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"

namespace vexo {

constexpr uint32 kGoPlayersCommand = korvel::FourCC("vxt9");
constexpr uint32 kStopPlayersCommand = korvel::FourCC("vxt8");
constexpr uint32 kMovePlayersCommand = korvel::FourCC("vxt?");

extern const char* const kPlayerSetField;   // "irs"
extern const char* const kMoveDeltaField;   // "delta"

// Move deltas beyond any list: to the first and to the last entry.
constexpr int32 kMoveToFirstEntry = -1000000;
constexpr int32 kMoveToLastEntry = 1000000;

// The access right to fire, stop and move players.
constexpr int32 kRightOperateTransportControls = 13;

// The largest IDs that fit a cue entry reference.
constexpr int32 kLargestReferencedCueListID = 32767;
constexpr int32 kLargestReferencedEntryID = 65535;

// ---- Cue entry references
// (listID << 16) | entryID, or -1 (logged) when either ID is negative or does not fit: a packed
// reference that wrapped would name another entry.
int32 MakeCueEntryReference(int32 listID, int32 entryID);
// True when ref is not negative and names an entry of list listID.
bool CueEntryReferenceBelongsToList(int32 ref, int32 listID);
// The entry ID (lower 16 bits) of a reference; -1 for a negative reference.
int32 EntryIDOfCueEntryReference(int32 ref);

// ---- The player's control points
// What one of a player's followed points is.
enum class PlayerPoint {
  kNone,            // not one of them
  kActiveCueList,   // (Automation, Active, CueList, ID, p)
  kActiveCueEntry,  // (Automation, Active, CueEntry, ID, p)
  kNextCueEntry,    // (Automation, Next, CueEntry, ID, p)
  kActiveCue,       // (Automation, Active, Cue, ID, p)
  kStatusCueEntry,  // (Automation, Status, CueEntry, ID, p)
};

ControlPointAddress GetPlayerPointAddress(PlayerPoint point, int16 player);
// Appends the five followed points of player, in the order above; -1 when memory runs out.
status_t AddPlayerPointAddresses(int16 player, ListAddressSet& addresses);
// Which followed point of player address is (kNone for another player or another point).
PlayerPoint ClassifyPlayerPoint(const ControlPointAddress& address, int16 player);
// A point's value as the players report it: the int32, -1 for any other type.
int32 PlayerPointValue(const ControlPointValue& value);

// ---- Player sets
// The distinct non-negative player indices in slot 3 of addresses (the remaining-time points
// of the addressed GO buttons), ascending.
korvel::Queue<int16> PlayersOfAddresses(const ListAddressSet& addresses);
// Drops the players that gateway refuses right 13 for (checked on the address with the player
// index in slot 0 and 0 elsewhere).
void RemovePlayersWithoutTransportRight(const IControlPointValueUpdateGateway& gateway,
                                        korvel::Queue<int16>& players);
// True when gateway allows right 13 for player.
bool MayOperatePlayer(const IControlPointValueUpdateGateway& gateway, int16 player);
// Adds "irs": the distinct non-negative players as ascending, merged ranges (first index in the
// low 16 bits, last in the high 16 bits of each int32 item; the empty set as one bool true).
status_t AddPlayerSetToMessage(const korvel::Queue<int16>& players, korvel::Message& msg);

// ---- Commands
// Sends what (go, stop or move) for players through gateway; a move carries "delta". Nothing is
// sent (-1) when no player is left (the frames take a command without players for all of them),
// the pool gives no message, a field cannot be added, or a move's delta is 0.
status_t SendPlayersCommand(IControlPointValueUpdateGateway& gateway, uint32 what,
                            const korvel::Queue<int16>& players, int32 delta = 0);

// The players a strip's transport buttons address: those in slot 3 of its GO button's expanded
// addresses (its own paged remaining-time point, widened to the other strips under the held
// modifier keys, only the points the user may set), each once, without those gateway refuses
// right 13. addressCount (when given) receives the number of expanded addresses.
korvel::Queue<int16> GetAddressedPlayers(const SingleAddressSubscriber& goButton,
                                         const IControlPointValueUpdateGateway& gateway,
                                         uint32* addressCount = nullptr);
// Go or stop for the players goButton addresses; nothing (-1) when none is left.
status_t SendButtonPlayersCommand(const SingleAddressSubscriber& goButton,
                                  IControlPointValueUpdateGateway& gateway, uint32 what);
// A move that the held modifiers widen to more than one strip goes to the mixer server as one
// move command for the addressed players, and true is returned (also when none of them may be
// operated, so that nothing moves). False, nothing sent: the strip moves its own player locally.
bool SendWidenedMove(const SingleAddressSubscriber& goButton,
                     IControlPointValueUpdateGateway& gateway, int32 delta);

// Puts entryID of list listID on deck for player by writing the player's next-entry point;
// nothing (-1) without a list or player, or when the reference cannot name the entry.
status_t PutCueEntryOnDeck(IControlPointValueUpdateGateway& gateway, int16 player, int32 listID,
                           int32 entryID);
// Makes listID the player's active cue list; nothing (-1) without a player.
status_t SetPlayerActiveCueList(IControlPointValueUpdateGateway& gateway, int16 player,
                                int32 listID);

// The position a local move by delta reaches from position pos in a list of count entries, or
// -1 when the move changes nothing. pos is -1 when the on-deck entry has no position (values
// below count as -1, above count as count); the target is clamped to the list.
int32 LocalMoveTarget(int32 pos, int32 count, int32 delta);

}  // namespace vexo

#endif
