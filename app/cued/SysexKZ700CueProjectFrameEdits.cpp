// SysexKZ700CueProjectFrameEdits.cpp: the frame-started edits of the sysex session: newly trained
// voice-detector values written into the externals subcue that programs the detector, and the
// options of a custom button read from the frame's bytes into "cub_" fields.
#include <cstdio>
#include <cstring>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/SysexSubcueData.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::int8;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

constexpr int kVoiceTrainingCompression = 9;
// This limit applies to an entry's bytes as they stand before the rewrite; a longer entry is
// refused and left unchanged.
constexpr uint32 kMaxVoiceTrainingBytes = 256;
constexpr const char* kVoiceDetectType = "Voice Detect";
constexpr const char* kVoiceDetectCommand = "Set Voice Detect Matrix Values";

const char* MatrixTypeName(uint8 type) {
  switch (type) {
    case 0:
      return "Speech";
    case 1:
      return "Music";
    case 2:
      return "Silence";
    default:
      return "???";
  }
}

// TakesVoiceTraining: whether the entry programs the detector's matrix of that type.
bool TakesVoiceTraining(const SysexEntry& entry, uint8 matrixType) {
  // The lookup itself must succeed, so an entry without "py_matrixtype" does not pass as type 0
  // through this starting value.
  int32 type = 0;
  return entry.enabled && entry.templateType == kVoiceDetectType &&
         entry.templateName == kVoiceDetectCommand &&
         entry.controlState.FindInt32("py_matrixtype", type) == B_NO_ERROR &&
         type == static_cast<int32>(matrixType);
}

// RewriteAfterMarker: the bytes up to the marker's last place and the marker itself, then the
// values, a NUL, the checksum and F7. False (bytes unchanged) when the length is out of range or
// the marker is not there.
bool RewriteAfterMarker(korvel::Queue<uint8>& bytes, const String& marker, const String& values) {
  const uint32 n = bytes.GetNumItems();
  const uint32 m = marker.Length();
  // Both checks guard the search below: an empty marker would match at the very end, and bytes
  // shorter than the marker would make n - m wrap round.
  if (m == 0 || n < m || n > kMaxVoiceTrainingBytes) return false;
  int64_t at = -1;
  // The search runs backwards, so the first hit is the marker's last place. The index is signed
  // because the loop ends by going below 0, which an unsigned one cannot do.
  for (int64_t i = static_cast<int64_t>(n - m); i >= 0 && at < 0; i--) {
    uint32 j = 0;
    while (j < m && bytes[static_cast<uint32>(i) + j] == static_cast<uint8>(marker[j])) j++;
    if (j == m) at = i;
  }
  if (at < 0) return false;
  korvel::Queue<uint8> out;
  const uint32 keep = static_cast<uint32>(at) + m;
  // The 3 covers the NUL, the checksum and F7. Room for the whole result is reserved first, which
  // is why the results of the appends below are not checked.
  if (out.EnsureSize(keep + values.Length() + 3) != B_NO_ERROR) return false;
  for (uint32 i = 0; i < keep; i++) (void)out.AddTail(bytes[i]);
  for (uint32 i = 0; i < values.Length(); i++) (void)out.AddTail(static_cast<uint8>(values[i]));
  (void)out.AddTail(0);
  uint32 sum = 0;
  // The sum starts at index 1, leaving out the first byte of the message. The checksum brings the
  // total to a multiple of 128: a sum of 300 gives 84, since 300 + 84 = 384 = 3 * 128.
  for (uint32 i = 1; i < out.GetNumItems(); i++) sum += out[i];
  (void)out.AddTail(static_cast<uint8>((0u - sum) & 0x7F));
  (void)out.AddTail(0xF7);
  // The new bytes are built apart and copied over only here, so each earlier return of false
  // leaves the caller's bytes as they were.
  bytes = out;
  return true;
}

// ReadByte: the byte at position, moved past; 0 past the end.
uint8 ReadByte(const uint8* bytes, uint32& position, uint32 count) {
  // The position stops at count and never passes it. The callers rely on this when they compute
  // count - position without a sign.
  return (position < count) ? bytes[position++] : 0;
}

// Read14: a 14-bit number, low 7 bits first.
int16 Read14(const uint8* bytes, uint32& position, uint32 count) {
  // Two statements fix the order of the reads; within one expression the compiler could take the
  // high byte first. The bytes 7F 01 give 127 + 128 = 255.
  const uint32 low = ReadByte(bytes, position, count) & 0x7F;
  const uint32 high = ReadByte(bytes, position, count) & 0x7F;
  return static_cast<int16>(low | (high << 7));
}

// A text whose flag is 0 adds no field, while a flagged but empty text adds an empty one, so a
// reader of the target can tell the two apart.
void AddFlaggedString(const uint8* bytes, uint32& position, uint32 count, Message& target,
                      const char* field) {
  String text;
  if (ReadFlaggedString(bytes, position, count, text) == B_NO_ERROR) {
    (void)target.AddString(field, text);
  }
}

// ReadVersionedAction: a version byte and the action fields it announces (pid only in version
// 2). False, with a level-2 line for an unknown version, when parsing must stop.
bool ReadVersionedAction(const uint8* bytes, uint32& position, uint32 count, Message& target,
                         const char* which, const char* pid, const char* act, const char* itype,
                         const char* iid) {
  // The five bytes are the version, act, itype and the two bytes of iid. The check comes before
  // the version is known, so version 0, which uses up a single byte, needs them as well.
  if (count - position < 5) return false;
  const uint8 version = ReadByte(bytes, position, count);
  if (version > 2) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "ParseModifyCustomButtonsOptionsFromSysex:  Unknown %s byte %x\n", which,
                    version);
    return false;
  }
  // Version 0 announces no fields, but it is a valid answer: parsing goes on with the byte after
  // it.
  if (version == 0) return true;
  if (version == 2) {
    (void)target.AddInt8(pid, static_cast<int8>(ReadByte(bytes, position, count)));
    // The pid has used up one byte, so the length is checked again. When this fails, the pid stays
    // in the target without the other three fields.
    if (count - position < 5) return false;
  }
  (void)target.AddInt8(act, static_cast<int8>(ReadByte(bytes, position, count)));
  (void)target.AddInt8(itype, static_cast<int8>(ReadByte(bytes, position, count)));
  (void)target.AddInt16(iid, Read14(bytes, position, count));
  return true;
}

}  // namespace

// B_ERROR covers both a missing text and the end of the bytes, and out is untouched in both cases.
// With a zero flag the position still moves past that flag, so the next field can be read; at the
// end it stays where it is.
status_t ReadFlaggedString(const uint8* bytes, uint32& position, uint32 count, String& out) {
  if (bytes == nullptr || position >= count) return B_ERROR;
  if (bytes[position++] == 0) return B_ERROR;
  uint32 end = position;
  while (end < count && bytes[end] != 0) end++;
  out = String(reinterpret_cast<const char*>(bytes + position), end - position);
  // The NUL is skipped only if there is one. A text that runs to the end leaves the position at
  // count, not beyond it.
  position = (end < count) ? end + 1 : end;
  return B_NO_ERROR;
}

// Up to three decimal numbers become 0xRRGGBB, and those not given count as 0. "255,128" gives
// 0xFF8000, and "1x2" stops at the x and gives 0x010000.
int32 ParseColourText(const String& text) {
  uint32 rgb[3] = {0, 0, 0};
  const char* p = text.Cstr();
  for (int i = 0; i < 3 && *p != '\0';) {
    while (*p == ',' || *p == ' ' || *p == '\t') p++;
    if (*p == '\0') break;
    uint32 v = 0;
    bool digits = false;
    // Unsigned arithmetic lets a very long number wrap without undefined behaviour. Just the low
    // byte is used in the end, so 300 counts as 44.
    for (; *p >= '0' && *p <= '9'; p++, digits = true) v = v * 10 + static_cast<uint32>(*p - '0');
    rgb[i++] = v;
    if (!digits) {
      // Whatever is not a number, a comma or a blank ends the text.
      break;
    }
  }
  return static_cast<int32>(((rgb[0] & 0xFF) << 16) | ((rgb[1] & 0xFF) << 8) | (rgb[2] & 0xFF));
}

// Only the first entry that matches and can be rewritten is changed. Whatever fails on the way,
// from a missing node to a failed deflate, ends at the error line at the bottom.
void SysexKZ700CueProjectSession::UpdateVoiceTrainingExternal(korvel::uint16 subcue,
                                                              uint8 matrixType,
                                                              const String& values) {
  korvel::DataNode* node =
      GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, subcue, CUE_NODE_SUBCUE_PAYLOAD));
  const MessageRef plain =
      (node != nullptr && node->GetData().IsValid())
          ? korvel::InflateMessage(node->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES)
          : MessageRef();
  // This is an unpacked copy of the payload. Changes to its entries reach the node only through
  // SetData below.
  SysexSubcueData data;
  if (plain.IsValid() && data.SetFromArchive(*plain) == B_NO_ERROR) {
    char marker[32];
    snprintf(marker, sizeof(marker), "voicematrix_%lu", static_cast<unsigned long>(matrixType));
    korvel::Queue<SysexEntryRef>& entries = data.GetEntries();
    for (uint32 i = 0; i < entries.GetNumItems(); i++) {
      SysexEntry& entry = *entries[i];
      if (!TakesVoiceTraining(entry, matrixType)) continue;
      (void)entry.controlState.ReplaceString(true, "py_matrixvals", values);
      // A matching entry that cannot be rewritten does not end the search, as a later one may
      // still have the marker.
      if (!RewriteAfterMarker(entry.bytes, marker, values)) continue;
      MessageRef archive = korvel::GetMessageFromPool();
      if (!archive.IsValid() || data.SaveToArchive(*archive) != B_NO_ERROR) break;
      // The new archive takes over the what code of the old payload, so that the payload keeps its
      // kind.
      archive->what = plain->what;
      const MessageRef packed = korvel::DeflateMessage(archive, kVoiceTrainingCompression, true);
      if (!packed.IsValid()) break;
      // The node is touched only once saving and deflating have both succeeded; until then it
      // keeps its old payload.
      node->SetData(packed, this, false);
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "Updated subcue %u with new %s matrix data:  %s\n",
                      static_cast<unsigned>(subcue), MatrixTypeName(matrixType), values.Cstr());
      return;
    }
  }
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                  "Couldn't update voice-training external in subcue %u -- no \"Set Voice Detect "
                  "Matrix Values\" external exists with Matrix Type = %s\n",
                  static_cast<unsigned>(subcue), MatrixTypeName(matrixType));
}

// The fields carry no names or offsets in the bytes, so they must be read in exactly this order
// through the one shared position. The result is B_NO_ERROR even when the bytes end early; what
// was read up to then stays in the target.
status_t SysexKZ700CueProjectSession::ParseModifyCustomButtonsOptionsFromSysex(const uint8* bytes,
                                                                               int count,
                                                                               Message* target) {
  if (bytes == nullptr || target == nullptr || count <= 0) return B_NO_ERROR;
  const uint32 n = static_cast<uint32>(count);
  uint32 pos = 0;
  Message& t = *target;
  AddFlaggedString(bytes, pos, n, t, "cub_lab0");
  AddFlaggedString(bytes, pos, n, t, "cub_lab1");
  if (!ReadVersionedAction(bytes, pos, n, t, "onClickVersion", "cub_pid", "cub_act", "cub_itype",
                           "cub_iid")) {
    return B_NO_ERROR;
  }
  for (const char* field : {"cub_col0", "cub_col1"}) {
    String text;
    if (ReadFlaggedString(bytes, pos, n, text) == B_NO_ERROR) {
      (void)t.AddInt32(field, ParseColourText(text));
    }
  }
  String addressText;
  if (ReadFlaggedString(bytes, pos, n, addressText) == B_NO_ERROR) {
    IndexedBlockAddressSet set;
    // Text that is no valid address adds no field, but the position is already past it, so the
    // fields after it are read as usual.
    if (set.FromString(addressText, true) == B_NO_ERROR) {
      (void)t.AddString("cub_addr", set.FromUserFriendly().GetFirstAddress().ToString(
                                        false, &ControlPointAddress::GetNullTranslator()));
    }
  }
  AddFlaggedString(bytes, pos, n, t, "cub_tstr");
  // The three bytes are the macro flag and the two numbers that follow it when it is set. Bytes
  // that end here are accepted as a shorter form.
  if (n - pos < 3) return B_NO_ERROR;
  if (ReadByte(bytes, pos, n) != 0) {
    (void)t.AddInt8("cub_awhen", static_cast<int8>(ReadByte(bytes, pos, n)));
    (void)t.AddInt8("cub_acomp", static_cast<int8>(ReadByte(bytes, pos, n)));
    // The macro text has no flag of its own, since the one above covers the whole group. It is
    // therefore read by hand, and added even when empty.
    uint32 end = pos;
    while (end < n && bytes[end] != 0) end++;
    (void)t.AddString("cub_mstr", String(reinterpret_cast<const char*>(bytes + pos), end - pos));
    pos = (end < n) ? end + 1 : end;
  }
  AddFlaggedString(bytes, pos, n, t, "cub_key");
  if (!ReadVersionedAction(bytes, pos, n, t, "onReleaseVersion", "cub_pid1", "cub_act1",
                           "cub_itype1", "cub_iid1")) {
    return B_NO_ERROR;
  }
  AddFlaggedString(bytes, pos, n, t, "cub_tstr1");
  return B_NO_ERROR;
}

}  // namespace vexo
