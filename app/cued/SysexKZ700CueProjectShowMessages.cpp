// The sysex session's show-document messages: cue lists, cues, their entries and the index of a
// cue list, and the soft set of a player's current entry that travels through mixerd.
#include <cmath>

#include "app/cued/SysexKZ700CueProjectSession.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::Message;

namespace {

// The 14-bit value the frames read as "no ID".
constexpr uint32 kNoID = 0x3FFF;
// Marks an auto-follow ID of -2. Together with kNoID it takes the top two 14-bit values, so a real
// ID has to stay below 0x3FFE to be told apart from them.
constexpr uint32 kNoAutoFollowReplacement = 0x3FFE;

uint8 EnabledByte(const VexoDBObject& object) { return object.IsEnabled() ? 1 : 0; }

// AutoFollowField: -1 (no auto-follow) and -2 keep their meaning in 14 bits.
uint32 AutoFollowField(int32 id) {
  if (id == -1) return kNoID;
  if (id == -2) return kNoAutoFollowReplacement;
  return static_cast<uint32>(id);
}

// TenthsField: seconds as whole tenths, truncated toward zero, within the 14 bits the frames read
// (a negative or not-a-number wait is 0).
uint32 TenthsField(float seconds) {
  const double tenths = std::trunc(static_cast<double>(seconds) * 10.0);
  // Written as a negated comparison so that not-a-number, which compares false with everything,
  // also ends up as 0. The limit is applied before the cast, because converting a double outside
  // the integer's range is undefined. 2.55 seconds gives 25, and 2000 seconds gives 16383.
  if (!(tenths > 0.0)) return 0;
  return (tenths >= kNoID) ? kNoID : static_cast<uint32>(tenths);
}

}  // namespace

// Begins a message to the current target set without sending anything. On false the callers return
// at once, so no message without a proper header goes further.
bool SysexKZ700CueProjectSession::StartMessage(LegacySysex& sysex, uint8 subsystem,
                                               uint8 command) const {
  return sysex.PutHead(GetCurrentTargetSet(), subsystem, command) == B_NO_ERROR &&
         sysex.IsValid();
}

// Writes all the numbers first, two bytes each with the low seven bits leading, and then the
// single bytes. A failed write abandons the whole message, so a frame never gets one with fields
// missing. The bytes are passed on unmasked, so callers must keep them within 0 to 127.
void SysexKZ700CueProjectSession::SendNumbersMessage(uint8 subsystem, uint8 command,
                                                     std::initializer_list<uint32> numbers,
                                                     std::initializer_list<uint8> bytes) {
  LegacySysex sx;
  if (!StartMessage(sx, subsystem, command)) return;
  for (uint32 n : numbers) {
    if (PutFourteenBitNumber(sx, n) != B_NO_ERROR) return;
  }
  for (uint8 b : bytes) {
    if (sx.PutByte(b) != B_NO_ERROR) return;
  }
  (void)FinishAndSend(sx);
}

// Only the list's ID is taken from the call. The archive is not read, and the other two numbers
// are always 0.
void SysexKZ700CueProjectSession::SendNewCueList(int32 list, const Message&) {
  SendShowMessage(SX_SHOW_NEW_CUE_LIST, {static_cast<uint32>(list), 0, 0});
}

void SysexKZ700CueProjectSession::SendUpdateCueList(int32 list, const Message* msg) {
  // A null archive means the list was deleted. Any other change to a cue list sends nothing from
  // here.
  if (msg == nullptr) SendShowMessage(SX_SHOW_DELETE_CUE_LIST, {static_cast<uint32>(list)});
}

// A null archive removes the entry. Otherwise the entry is sent whole, not just what changed, so
// the same message serves for a new entry and an altered one.
void SysexKZ700CueProjectSession::SendUpdateCueEntry(int32 list, int32 entry, const Message* msg) {
  if (msg == nullptr) {
    SendShowMessage(SX_SHOW_REMOVE_CUE_LIST_ENTRY,
                    {static_cast<uint32>(list), static_cast<uint32>(entry)});
    return;
  }
  const VexoCueEntry e = Restored<VexoCueEntry>(*msg);
  LegacySysex sx;
  if (!StartMessage(sx, SX_SHOW_SUBSYSTEM, SX_SHOW_PUT_CUE_LIST_ENTRY)) return;
  const uint32 cue = (e.GetCueID() < 0) ? kNoID : static_cast<uint32>(e.GetCueID());
  // The order of the writes is the layout of the message, 19 data bytes in all, and the chain
  // stops at the first that fails. The time stamp is masked to 28 bits to fit its four 7-bit
  // groups, while the delay gets five, enough for 32 bits.
  if (PutFourteenBitNumber(sx, static_cast<uint32>(list)) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, static_cast<uint32>(entry)) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, cue) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, e.GetTimeStampFrames() & 0x0FFFFFFFu, 4) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, AutoFollowField(e.GetAutoFollowID())) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, e.GetAutoFollowDelay(), 5) != B_NO_ERROR ||
      sx.PutByte(static_cast<uint8>(e.GetTriggerMode() & 0x7F)) != B_NO_ERROR ||
      sx.PutByte(EnabledByte(e)) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendUpdateCueListIndex(int32 list, int32 entry, char op,
                                                         korvel::uint32 position,
                                                         const Message*) {
  // The position follows the operation as two 7-bit bytes, low part first: 300 goes out as 44 and
  // 2, since 2 * 128 + 44 = 300. Bits above the fourteenth are dropped.
  SendShowMessage(SX_SHOW_UPDATE_ENTRY_INDEX,
                  {static_cast<uint32>(list), static_cast<uint32>(entry)},
                  {static_cast<uint8>(op & 0x7F), static_cast<uint8>(position & 0x7F),
                   static_cast<uint8>((position >> 7) & 0x7F)});
}

void SysexKZ700CueProjectSession::SendNewCue(int32 cue, const Message& msg) {
  const VexoCue c = Restored<VexoCue>(msg);
  // Only bit 0 of the cue's flags is sent. SendUpdateCue builds the same fields under its own
  // command, so a change to one layout probably concerns the other.
  SendShowMessage(SX_SHOW_NEW_CUE, {static_cast<uint32>(cue)},
                  {static_cast<uint8>(c.GetFlags() & 1), EnabledByte(c)});
}

void SysexKZ700CueProjectSession::SendUpdateCue(int32 cue, const Message* msg) {
  if (msg == nullptr) {
    SendShowMessage(SX_SHOW_DELETE_CUE, {static_cast<uint32>(cue)});
    return;
  }
  const VexoCue c = Restored<VexoCue>(*msg);
  SendShowMessage(SX_SHOW_UPDATE_CUE, {static_cast<uint32>(cue)},
                  {static_cast<uint8>(c.GetFlags() & 1), EnabledByte(c)});
}

// The two forms order their numbers differently: a removal has cue and entry, while a put has the
// subcue's ID between them. The wait travels in tenths, so 4.5 seconds is sent as 45.
void SysexKZ700CueProjectSession::SendUpdateSubcueEntry(int32 cue, int32 entry,
                                                        const Message* msg) {
  if (msg == nullptr) {
    SendShowMessage(SX_SHOW_REMOVE_SUBCUE_ENTRY,
                    {static_cast<uint32>(cue), static_cast<uint32>(entry)});
    return;
  }
  const VexoSubcueEntry e = Restored<VexoSubcueEntry>(*msg);
  SendShowMessage(SX_SHOW_PUT_SUBCUE_ENTRY,
                  {static_cast<uint32>(cue), static_cast<uint32>(e.GetSubcueID()),
                   static_cast<uint32>(entry), TenthsField(e.GetWaitTime()), 0, 0},
                  {EnabledByte(e)});
}

// This message leaves through the mixer gateway and not through FinishAndSend, so it has to be
// closed with PutTail here before its bytes are taken.
void SysexKZ700CueProjectSession::SendSoftSetCurrentCueEntry(int32 player, int32 list,
                                                             int32 entry, int32 counter) {
  LegacySysex sx;
  if (!StartMessage(sx, SX_HOST_SUBSYSTEM, SX_HOST_SOFT_SET_CURRENT_ENTRY)) return;
  if (PutFourteenBitNumber(sx, static_cast<uint32>(list)) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, static_cast<uint32>(entry)) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, static_cast<uint32>(counter), 5) != B_NO_ERROR ||
      sx.PutByte(static_cast<uint8>(player & 0x7F)) != B_NO_ERROR || sx.PutTail() != B_NO_ERROR) {
    return;
  }
  // The finished sysex, from F0 to F7, is packed as one raw data field with a flag that marks it
  // as whole. If the message cannot be built, a memory warning is logged and nothing is sent.
  korvel::MessageRef raw = korvel::GetMessageFromPool(SX_MIXER_RAW_SYSEX);
  if (!raw.IsValid() ||
      raw->AddData(SX_NAME_RAW_SYSEX_DATA, korvel::TYPE_CODE_RAW, sx.GetBytes(),
                   sx.GetNumBytes()) != B_NO_ERROR ||
      raw->AddBool(SX_NAME_RAW_SYSEX_WHOLE, true) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  (void)GetMixerGateway()->SendMessageToGateway(raw, this);
}

}  // namespace vexo
