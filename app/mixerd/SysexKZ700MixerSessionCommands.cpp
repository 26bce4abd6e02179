// The fixed-layout commands to the frames: cue list players, fades, the primary frame, the
// audition of an Externals subcue and the drives of the multitrack units, with the virtual drive
// files that come back for the client that asked.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/db/SysexEntry.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Player commands.
enum : uint8 {
  PLAYER_CLEAR_SCHEDULER = 0x02,
  PLAYER_STOP = 0x0D,
  // These two move by exactly one and carry no distance; TellFramesToMoveBy uses PLAYER_MOVE_BY
  // for the rest.
  PLAYER_MOVE_FORWARD = 0x4D,
  PLAYER_MOVE_BACK = 0x4E,
  PLAYER_GO = 0x50,
  PLAYER_MOVE_BY = 0x6E,
};
constexpr uint8 kStopFadesCommand = 0x01;
constexpr uint8 kFinishFades = 3;
constexpr uint8 kCancelFades = 2;
constexpr uint8 kPrimaryFrameCommand = 0x06;
constexpr uint8 kAuditionEntryCommand = 0x5E;
// Sent once after all entries, whereas kAuditionEntryEnd closes the bytes inside each entry's own
// sysex.
constexpr uint8 kAuditionEndCommand = 0x5F;
constexpr uint8 kAuditionEntryEnd = 0x55;
// The largest number that two 7-bit groups can hold: 127 * 128 + 127 = 16383.
constexpr uint32 kMax14 = 0x3FFF;

// Drive actions.
enum : uint8 {
  DRIVE_FORMAT = 0x16,
  DRIVE_COPY = 0x19,
  DRIVE_CREATE_VIRTUAL_FILE = 0x2A,
  DRIVE_UPDATE_STATS = 0x2E,
  DRIVE_MOUNT = 0x38,
  DRIVE_UNMOUNT = 0x39,
  DRIVE_REPAIR = 0x3F,
};

}  // namespace

// Callers chain their Put calls into headOk and leave the check to this method, so a sysex that
// failed part way gets no tail and is never sent.
status_t SysexKZ700MixerSession::SendBuilt(LegacySysex& sysex, bool headOk) {
  if (!headOk || sysex.PutTail() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return _batchSender.SendSysex(sysex);
}

// Builds one message for all frames: head, optional prefix, then one byte per player. An empty set
// still sends the command, with no player bytes after it.
void SysexKZ700MixerSession::SendPlayerCommand(uint8 subsystem, uint8 command,
                                               const IndexRangeSet& players, const uint8* prefix,
                                               uint32 prefixLength) {
  korvel::Queue<int16> list;
  // The set is unpacked before anything is built, so a failure here sends nothing at all.
  if (players.UnpackValues(list) != korvel::B_NO_ERROR) return;
  LegacySysex sysex;
  bool ok = sysex.PutHead(SYSEX_TARGET_ALL, subsystem, command) == korvel::B_NO_ERROR &&
            (prefixLength == 0 || sysex.PutData(prefix, prefixLength) == korvel::B_NO_ERROR);
  for (uint32 i = 0; ok && i < list.GetNumItems(); i++) {
    const int16 player = list[i];
    if (player < 0 || player > 127) {
      // A data byte carries 0 to 127: a larger number would name another player.
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Player %i cannot be addressed: skipped\n",
                      static_cast<int>(player));
      // Only this player is left out: a set of 5, 200 and 7 still sends 5 and 7.
      continue;
    }
    ok = sysex.PutByte(static_cast<uint8>(player)) == korvel::B_NO_ERROR;
  }
  (void)SendBuilt(sysex, ok);
}

void SysexKZ700MixerSession::TellFramesToGo(const IndexRangeSet& players) {
  SendPlayerCommand(0x11, PLAYER_GO, players, nullptr, 0);
}

void SysexKZ700MixerSession::TellFramesToStop(const IndexRangeSet& players) {
  SendPlayerCommand(PRAXSUB, PLAYER_STOP, players, nullptr, 0);
}

void SysexKZ700MixerSession::TellFramesToClearScheduler(const IndexRangeSet& players) {
  SendPlayerCommand(PRAXSUB, PLAYER_CLEAR_SCHEDULER, players, nullptr, 0);
}

void SysexKZ700MixerSession::TellFramesToMoveBy(const IndexRangeSet& players, int32 delta) {
  // A single step has its own command in each direction and needs no distance prefix.
  if (delta == -1 || delta == 1) {
    SendPlayerCommand(0x11, (delta == 1) ? PLAYER_MOVE_FORWARD : PLAYER_MOVE_BACK, players, nullptr,
                      0);
    return;
  }
  // The signed distance is shifted by 8192 to fit an unsigned 14-bit field: -3 becomes 8189 and 0
  // becomes 8192. Distances outside -8192 to 8191 are clamped, so 9000 gives 17192 and is sent as
  // 16383. The sum is done in 64 bits because a delta near the int32 maximum would overflow.
  const int64 field = static_cast<int64>(delta) + 8192;
  uint8 prefix[2];
  PutSevenBitGroups(prefix,
                    static_cast<uint32>((field < 0) ? 0 : (field > kMax14 ? kMax14 : field)), 2);
  SendPlayerCommand(0x11, PLAYER_MOVE_BY, players, prefix, 2);
}

// Finishing and cancelling share one command; the single data byte tells them apart.
void SysexKZ700MixerSession::TellFramesToStopFades(bool finish) {
  LegacySysex sysex;
  const bool ok =
      sysex.PutHead(SYSEX_TARGET_ALL, PRAXSUB, kStopFadesCommand) == korvel::B_NO_ERROR &&
      sysex.PutByte(finish ? kFinishFades : kCancelFades) == korvel::B_NO_ERROR;
  (void)SendBuilt(sysex, ok);
}

void SysexKZ700MixerSession::SetPrimaryFrameID(uint8 frame) {
  // The constructor sets 127, so a first call with 127 sends nothing either.
  if (frame == _primaryFrameID) return;
  _primaryFrameID = frame;
  LegacySysex sysex;
  const bool ok =
      sysex.PutHead(SYSEX_TARGET_ALL, VT4SUB, kPrimaryFrameCommand) == korvel::B_NO_ERROR &&
      sysex.PutByte(static_cast<uint8>(frame & 0x7F)) == korvel::B_NO_ERROR;
  (void)SendBuilt(sysex, ok);
}

// Sends each usable entry as its own sysex and then one closing message, which goes out even when
// every entry was skipped.
void SysexKZ700MixerSession::TellFramesToAuditionExternals(const SysexSubcueData& data) {
  const korvel::Queue<SysexEntryRef>& entries = data.GetEntries();
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const SysexEntry* entry = entries[i]();
    // A skipped entry keeps its place in the numbering: if entry 1 of three is empty, the others
    // are sent as 0 and 2.
    if (entry == nullptr || entry->bytes.IsEmpty()) continue;
    const uint32 n = entry->bytes.GetNumItems();
    // The checks come before the head is filled, since its fields are written without any further
    // range test. An entry of 16383 bytes still passes.
    if (i > kMax14 || n > kMax14 || entry->frame > 127 || entry->port > 127) {
      // The 14-bit fields and the frame and port bytes could not carry them faithfully.
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "Externals entry %lu (frame %u, port %u, %lu bytes) cannot be sent: "
                      "skipped\n",
                      static_cast<unsigned long>(i), entry->frame, entry->port,
                      static_cast<unsigned long>(n));
      continue;
    }
    // The wait travels in tenths of a second, rounded down: 2550 ms becomes 25. It is clamped
    // further down to 16383 tenths, so a longer wait is shortened while the entry is still sent.
    const uint32 wait = entry->waitMillis / 100;
    uint8 head[12];
    // Bytes 0 and 1 hold the entry's index, 3 the frame, 5 the port, 6 and 7 the wait, 10 and 11
    // the length.
    PutSevenBitGroups(&head[0], i, 2);
    head[2] = 0x14;
    head[3] = entry->frame;
    head[4] = 0x3C;
    head[5] = entry->port;
    PutSevenBitGroups(&head[6], (wait > kMax14) ? kMax14 : wait, 2);
    head[8] = 0;
    head[9] = 0;
    // Counts the entry's original bytes, not the data bytes that follow, which are twice as many.
    PutSevenBitGroups(&head[10], n, 2);
    LegacySysex sysex;
    bool ok = sysex.PutHead(SYSEX_TARGET_ALL, 0x11, kAuditionEntryCommand) == korvel::B_NO_ERROR &&
              sysex.PutData(head, sizeof(head)) == korvel::B_NO_ERROR;
    for (uint32 b = 0; ok && b < n; b++) {
      // A sysex data byte cannot exceed 127, so each byte is split into two halves, the low one
      // first: 0xF7 goes out as 0x07, 0x0F.
      const uint8 pair[2] = {static_cast<uint8>(entry->bytes[b] & 0x0F),
                             static_cast<uint8>(entry->bytes[b] >> 4)};
      ok = sysex.PutData(pair, 2) == korvel::B_NO_ERROR;
    }
    ok = ok && sysex.PutByte(kAuditionEntryEnd) == korvel::B_NO_ERROR;
    (void)SendBuilt(sysex, ok);
  }
  LegacySysex closing;
  (void)SendBuilt(
      closing, closing.PutHead(SYSEX_TARGET_ALL, 0x11, kAuditionEndCommand) == korvel::B_NO_ERROR);
}

// ---- Drives ------------------------------------------------------------------------------------

namespace {

// The multi-target head that selects the drive unit of frame f: F0 1F 7E 31 3F 08, the mask
// byte's index, one mask byte, then the inner head 1F 7E 31 f and the action.
bool PutDriveHead(LegacySysex& sysex, int32 frame, uint8 action) {
  // Callers check the frame with IsDriveFrame first; a negative one would turn into a huge unit
  // number here.
  const uint32 unit = static_cast<uint32>(frame) + SYSEX_FIRST_TPLM;
  // Each mask byte covers seven units, because the top bit of a data byte must stay clear. Unit 60
  // gives index 60 / 7 = 8 and bit 60 % 7 = 4, so the three bytes are 8, 1 and 0x10.
  const uint8 mask[3] = {static_cast<uint8>(unit / 7), 0x01, static_cast<uint8>(1 << (unit % 7))};
  // The last argument decides whether the starting F0 is written: the outer head has it, the inner
  // head sits inside the same sysex and must not.
  return sysex.PutHeadAux(SYSEX_TARGET_ALL, VT4SUB, VT4_WRAPPER_COMMAND, true) ==
             korvel::B_NO_ERROR &&
         sysex.PutData(mask, 3) == korvel::B_NO_ERROR &&
         sysex.PutHeadAux(static_cast<uint8>(frame & 0x7F), VT4SUB, action, false) ==
             korvel::B_NO_ERROR;
}

// Writes the characters without a terminator or a length; text must not be null.
bool PutText(LegacySysex& sysex, const char* text) {
  for (const char* p = text; *p != '\0'; p++) {
    if (sysex.PutByte(static_cast<uint8>(*p & 0x7F)) != korvel::B_NO_ERROR) return false;
  }
  return true;
}

// Keeps the frame within the drive units before it is used to compute a unit number.
bool IsDriveFrame(int32 frame) { return frame >= 0 && frame <= kMaxDriveFrame; }

}  // namespace

status_t SysexKZ700MixerSession::SendDriveActionSysex(int32 frame, int32 drive, uint8 action,
                                                      const char* text, uint16 tag) {
  if (!IsDriveFrame(frame)) return korvel::B_ERROR;
  LegacySysex sysex;
  bool ok = PutDriveHead(sysex, frame, action) &&
            sysex.PutByte(static_cast<uint8>(drive & 0x7F)) == korvel::B_NO_ERROR &&
            PutText(sysex, text);
  // The tag comes last, after the text, and is left out when 0, so 0 can never serve as a real
  // tag.
  if (ok && tag != 0) {
    uint8 field[2];
    PutSevenBitGroups(field, tag, 2);
    ok = sysex.PutData(field, 2) == korvel::B_NO_ERROR;
  }
  return SendBuilt(sysex, ok);
}

// This message ends after the head, with no drive byte and no text, so it is built here rather
// than by SendDriveActionSysex and needs its own range check.
status_t SysexKZ700MixerSession::TellFrameToChangeDriveMountStatus(int32 frame, bool mount) {
  if (!IsDriveFrame(frame)) return korvel::B_ERROR;
  LegacySysex sysex;
  return SendBuilt(sysex, PutDriveHead(sysex, frame, mount ? DRIVE_MOUNT : DRIVE_UNMOUNT));
}

status_t SysexKZ700MixerSession::TellFrameToForceUpdateDriveStats(int32 frame) {
  if (!IsDriveFrame(frame)) return korvel::B_ERROR;
  LegacySysex sysex;
  return SendBuilt(sysex, PutDriveHead(sysex, frame, DRIVE_UPDATE_STATS));
}

status_t SysexKZ700MixerSession::TellFrameToCopyDrive(int32 frame, int32 firstDrive,
                                                      int32 secondDrive) {
  if (!IsDriveFrame(frame)) return korvel::B_ERROR;
  LegacySysex sysex;
  // Two drive bytes precede the text, first drive then second, which SendDriveActionSysex has no
  // room for.
  const bool ok = PutDriveHead(sysex, frame, DRIVE_COPY) &&
                  sysex.PutByte(static_cast<uint8>(firstDrive & 0x7F)) == korvel::B_NO_ERROR &&
                  sysex.PutByte(static_cast<uint8>(secondDrive & 0x7F)) == korvel::B_NO_ERROR &&
                  PutText(sysex, "BACKUP");
  return SendBuilt(sysex, ok);
}

status_t SysexKZ700MixerSession::TellFrameToRepairDrive(int32 frame, int32 drive) {
  return SendDriveActionSysex(frame, drive, DRIVE_REPAIR, "REPAIR", 0);
}

status_t SysexKZ700MixerSession::TellFrameToFormatDrive(int32 frame, int32 drive) {
  return SendDriveActionSysex(frame, drive, DRIVE_FORMAT, "FORMAT", 0);
}

// Remembers who asked under a tag, sends that tag with the request, and leaves it to
// VirtualDriveFileReceived to match the answer.
status_t SysexKZ700MixerSession::TellFrameToCreateVirtualDriveFile(int32 requesterSessionID,
                                                                   int32 frame, int32 drive) {
  const uint16 tag = _nextDriveFileTag;
  CreateDriveFileRecord record;
  record.sessionID = requesterSessionID;
  record.frame = frame;
  record.drive = drive;
  // The record is stored before the request goes out, so a request is never sent whose answer
  // could not be matched.
  if (_driveFileRecords.Put(tag, record) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // A frame outside 0 to 56 is refused in this call, and the record just stored is taken out
  // again.
  if (SendDriveActionSysex(frame, drive, DRIVE_CREATE_VIRTUAL_FILE, "VDFILE", tag) !=
      korvel::B_NO_ERROR) {
    (void)_driveFileRecords.Remove(tag);
    return korvel::B_ERROR;
  }
  // The tag moves on only after a successful send, and 16383 is followed by 1 because 0 means no
  // tag.
  _nextDriveFileTag = static_cast<uint16>((tag >= kMaxDriveFileTag) ? 1 : tag + 1);
  return korvel::B_NO_ERROR;
}

void SysexKZ700MixerSession::VirtualDriveFileReceived(uint16 tag, const ControlPointValue& value) {
  // Checked before the record is removed, so a value of the wrong type leaves the request waiting
  // under its tag.
  if (value.GetType() != CPV_TYPE_MESSAGE) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "CreateDriveFileRecord tag=%u value is wrong type! (%s)\n",
                    static_cast<unsigned>(tag), value.ToString().Cstr());
    return;
  }
  CreateDriveFileRecord record;
  // Removing also copies the record out, so a second answer with the same tag finds nothing and is
  // dropped.
  if (_driveFileRecords.Remove(tag, record) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Couldn't find CreateDriveFileRecord for tag %u\n",
                    static_cast<unsigned>(tag));
    return;
  }
  char id[32];
  snprintf(id, sizeof(id), "%li", static_cast<long>(record.sessionID));
  const korvel::AbstractReflectSessionRef session = GetSession(id);
  // The client may have left since it asked; its record is already gone, so the file is simply
  // dropped.
  if (!session()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Couldn't find session %s to pass back CreateDriveFileRecord (tag=%u)\n", id,
                    static_cast<unsigned>(tag));
    return;
  }
  // Looks up the unit number mapped to this frame by searching the map by value; the first match
  // wins. The reply carries -1 when no unit is mapped to the frame.
  int32 unit = -1;
  for (auto it = GetUnitMap().GetIterator(); it.HasData();) {
    const int16 u = *it.GetNextKey();
    if (*it.GetNextValue() == record.frame) {
      unit = u;
      break;
    }
  }
  const korvel::MessageRef reply = korvel::GetMessageFromPool(MIXER_REPLY_VIRTUAL_DRIVE_FILE);
  // The client gets the complete reply or none: if any field cannot be added, nothing is sent.
  if (!reply() || reply()->AddInt32("driveid", record.drive) != korvel::B_NO_ERROR ||
      reply()->AddInt32("frameid", record.frame) != korvel::B_NO_ERROR ||
      reply()->AddInt32("tplmid", unit) != korvel::B_NO_ERROR ||
      reply()->AddMessage("vdrive", value.GetMessage()) != korvel::B_NO_ERROR) {
    return;
  }
  session()->MessageReceivedFromSession(*this, reply, nullptr);
}

}  // namespace vexo
