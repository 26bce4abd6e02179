// SysexEntry.cpp: one external command's archive, equality and text.
#include "app/db/SysexEntry.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;
using korvel::MessageRef;
using korvel::Queue;
using korvel::String;

// Both SaveToArchive and SetFromArchive go through these names. Changing one makes existing
// archives read as if that field were missing, which silently yields its default.
const char* const VEXO_SYSEX_FIELD_REFERENCES = "se_ref";
const char* const VEXO_SYSEX_FIELD_ENABLED = "se_act";
const char* const VEXO_SYSEX_FIELD_TYPE = "se_type";
const char* const VEXO_SYSEX_FIELD_COMMAND = "se_cmd";
const char* const VEXO_SYSEX_FIELD_WARNING = "se_wrn";
const char* const VEXO_SYSEX_FIELD_GUI = "se_gui";
const char* const VEXO_SYSEX_FIELD_FRAME = "se_fr";
const char* const VEXO_SYSEX_FIELD_PORT = "se_pr";
const char* const VEXO_SYSEX_FIELD_WAIT = "se_wt";
const char* const VEXO_SYSEX_FIELD_COMMENT = "se_cmt";
const char* const VEXO_SYSEX_FIELD_BYTES = "se_ssx";
const char* const VEXO_SYSEX_FIELD_TTT_MODE = "se_tttm";
const char* const VEXO_SYSEX_FIELD_TTT_KEY = "se_tttk";
const char* const VEXO_SYSEX_FIELD_TTT_USER = "se_tttu";

// Returns string literals, so the caller must not free them. SetFromArchive does not check the
// port's range, so the default branch can be reached: an archived -1 becomes port 255 and shows as
// "Unknown".
const char* GetSysexPortName(uint8 port) {
  switch (port) {
    case VEXO_SYSEX_PORT_NONE:
      return "None";
    case VEXO_SYSEX_PORT_VELMOR:
      return "Velmor";
    case VEXO_SYSEX_PORT_C_RS232:
      return "C (RS-232)";
    case VEXO_SYSEX_PORT_A_RS422:
      return "A (RS-422)";
    case VEXO_SYSEX_PORT_B_RS422:
      return "B (RS-422)";
    case VEXO_SYSEX_PORT_MIDI:
      return "MIDI";
    default:
      return "Unknown";
  }
}

// These values must agree with the conditions in SaveToArchive and the fallbacks in
// SetFromArchive. A field at its default is mostly not archived, so changing a default in one
// place alone changes what existing archives mean.
SysexEntry::SysexEntry()
    : enabled(true),
      frame(VEXO_SYSEX_FRAME_ALL),
      port(VEXO_SYSEX_PORT_VELMOR),
      waitMillis(0),
      tttMode(VEXO_SYSEX_TTT_NO),
      tttSetByUser(false) {}

SysexEntry::~SysexEntry() = default;

// The plain fields go first because they cannot fail; the strings report failure through their
// status. After B_ERROR the entry may mix old and new values, so the caller should not go on using
// it as a copy.
status_t SysexEntry::SetFrom(const SysexEntry& other) {
  if (this == &other) return B_NO_ERROR;
  enabled = other.enabled;
  frame = other.frame;
  port = other.port;
  waitMillis = other.waitMillis;
  tttMode = other.tttMode;
  tttSetByUser = other.tttSetByUser;
  if (templateType.SetFromString(other.templateType) != B_NO_ERROR ||
      templateName.SetFromString(other.templateName) != B_NO_ERROR ||
      comment.SetFromString(other.comment) != B_NO_ERROR ||
      warning.SetFromString(other.warning) != B_NO_ERROR ||
      tttKey.SetFromString(other.tttKey) != B_NO_ERROR) {
    return B_ERROR;
  }
  controlState = other.controlState;
  bytes = other.bytes;
  references = other.references;
  // The containers' assignments log and leave fewer items when memory runs out.
  if (bytes.GetNumItems() != other.bytes.GetNumItems() ||
      references.GetNumItems() != other.references.GetNumItems() ||
      controlState.CountNames() != other.controlState.CountNames()) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// AddData wants one contiguous block, so the queue's items are copied into a temporary buffer
// first. An entry without bytes adds no field, which SetFromArchive reads back as no bytes.
status_t SysexEntry::AddSysexToMessage(Message& msg, const char* fieldName) const {
  const uint32 n = bytes.GetNumItems();
  if (n == 0) return B_NO_ERROR;
  uint8* buffer = static_cast<uint8*>(korvel::TryMalloc(n));
  if (buffer == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  for (uint32 i = 0; i < n; i++) buffer[i] = bytes[i];
  // The status is kept until the buffer is freed, so the buffer is released whether or not the
  // addition succeeds.
  const status_t r = msg.AddData(fieldName, korvel::TYPE_CODE_RAW, buffer, n);
  korvel::TryFree(buffer);
  return r;
}

namespace {

// AddReferences: the "se_ref" message, one int32 field per kind whose list is not empty. Nothing
// is added when no kind has an ID.
status_t AddReferences(const SysexReferenceTable& references, Message& msg) {
  // A first pass looks for any ID at all, so that no empty message is added. With "cue" holding 3
  // and 7 and "subcue" holding nothing, the result is a single field "cue" with 3 and 7; the empty
  // kind is dropped.
  bool any = false;
  for (auto it = references.GetIterator(kUnchangingTableWalk); it.HasData();) {
    (void)it.GetNextKey();
    if (it.GetNextValue()->HasItems()) any = true;
  }
  if (!any) return B_NO_ERROR;
  MessageRef refs = korvel::GetMessageFromPool();
  if (!refs.IsValid()) return B_ERROR;
  for (auto it = references.GetIterator(kUnchangingTableWalk); it.HasData();) {
    const String& kind = *it.GetNextKey();
    const Queue<int32>& ids = *it.GetNextValue();
    for (uint32 i = 0; i < ids.GetNumItems(); i++) {
      if (refs->AddInt32(kind, ids[i]) != B_NO_ERROR) return B_ERROR;
    }
  }
  // The message is attached only once it is complete, so a failure earlier on leaves msg untouched
  // rather than with half the references.
  return msg.AddMessage(VEXO_SYSEX_FIELD_REFERENCES, refs);
}

}  // namespace

// Optional fields are written only when they differ from what SetFromArchive assumes for a missing
// one. Type, command and control state are written even when empty.
status_t SysexEntry::SaveToArchive(Message& msg) const {
  // The references are a convenience for the server's use counts: losing them must not cost the
  // command itself.
  (void)AddReferences(references, msg);
  if (!enabled && msg.AddBool(VEXO_SYSEX_FIELD_ENABLED, false) != B_NO_ERROR) return B_ERROR;
  if (msg.AddString(VEXO_SYSEX_FIELD_TYPE, templateType) != B_NO_ERROR) return B_ERROR;
  if (msg.AddString(VEXO_SYSEX_FIELD_COMMAND, templateName) != B_NO_ERROR) return B_ERROR;
  if (warning.HasChars() && msg.AddString(VEXO_SYSEX_FIELD_WARNING, warning) != B_NO_ERROR) {
    return B_ERROR;
  }
  MessageRef gui = korvel::GetMessageFromPool(controlState);
  if (!gui.IsValid() || msg.AddMessage(VEXO_SYSEX_FIELD_GUI, gui) != B_NO_ERROR) return B_ERROR;
  // The cast to int8 keeps the bit pattern, and the reader casts back to uint8: frame 200 is
  // stored as -56 and read as 200.
  if (frame != VEXO_SYSEX_FRAME_ALL &&
      msg.AddInt8(VEXO_SYSEX_FIELD_FRAME, static_cast<korvel::int8>(frame)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // The default is port 1, so port 0 ("None") is written; leaving it out would turn it into port 1
  // on reading.
  if (port != VEXO_SYSEX_PORT_VELMOR &&
      msg.AddInt8(VEXO_SYSEX_FIELD_PORT, static_cast<korvel::int8>(port)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Waits above the int32 range survive the same way: 3000000000 is stored as -1294967296 and cast
  // back on reading.
  if (waitMillis != 0 &&
      msg.AddInt32(VEXO_SYSEX_FIELD_WAIT, static_cast<int32>(waitMillis)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (comment.HasChars() && msg.AddString(VEXO_SYSEX_FIELD_COMMENT, comment) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (AddSysexToMessage(msg, VEXO_SYSEX_FIELD_BYTES) != B_NO_ERROR) return B_ERROR;
  // The omitted mode is 1 ("No"); mode 0 ("Yes") has to be written although it is zero.
  if (tttMode != VEXO_SYSEX_TTT_NO &&
      msg.AddInt32(VEXO_SYSEX_FIELD_TTT_MODE, static_cast<int32>(tttMode)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (tttKey.HasChars() && msg.AddString(VEXO_SYSEX_FIELD_TTT_KEY, tttKey) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (tttSetByUser && msg.AddBool(VEXO_SYSEX_FIELD_TTT_USER, true) != B_NO_ERROR) return B_ERROR;
  return B_NO_ERROR;
}

status_t SysexEntry::SetFromArchive(const Message& msg) {
  // What needs memory is read aside or reserved before any field changes, so that running out
  // of it fails the read with the entry as it was instead of dropping its bytes or references.
  SysexReferenceTable readReferences;
  MessageRef refs;
  if (msg.FindMessage(VEXO_SYSEX_FIELD_REFERENCES, 0, refs) == B_NO_ERROR) {
    // Each field name becomes a reference kind, and its int32 items are read by rising index until
    // the first one that cannot be found. A field of another type therefore leaves an empty list
    // under its name, which AddReferences skips when saving.
    for (auto it = refs->GetFieldNameIterator();;) {
      const String* kind = it.GetNextFieldNameString();
      if (kind == nullptr) break;
      Queue<int32>* ids = readReferences.PutAndGet(*kind);
      if (ids == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      int32 id = 0;
      for (uint32 i = 0; refs->FindInt32(*kind, i, id) == B_NO_ERROR; i++) {
        if (ids->AddTail(id) != B_NO_ERROR) {
          KORVEL_WARN_OUT_OF_MEMORY;
          return B_ERROR;
        }
      }
    }
  }
  // data is only borrowed from msg, so msg must stay unchanged until the copy at the end.
  const void* data = nullptr;
  uint32 numBytes = 0;
  if (msg.FindData(VEXO_SYSEX_FIELD_BYTES, korvel::TYPE_CODE_RAW, 0, &data, &numBytes) !=
      B_NO_ERROR) {
    // A missing or mistyped field counts as no bytes, which also keeps the copy loop from touching
    // data.
    numBytes = 0;
  }
  // The stored bytes stay until the copy below; growing the queue keeps them.
  if (numBytes > 0 && bytes.EnsureSize(numBytes) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // From here on the fields change, so the checks that can return B_ERROR must stay above. The
  // swap puts the previous references into the local table, which goes away on return.
  references.SwapContents(readReferences);
  enabled = FindBoolOr(msg, VEXO_SYSEX_FIELD_ENABLED, true);
  (void)FindStringOrEmpty(msg, VEXO_SYSEX_FIELD_TYPE, templateType);
  (void)FindStringOrEmpty(msg, VEXO_SYSEX_FIELD_COMMAND, templateName);
  (void)FindStringOrEmpty(msg, VEXO_SYSEX_FIELD_WARNING, warning);
  frame = static_cast<uint8>(
      FindInt8Or(msg, VEXO_SYSEX_FIELD_FRAME, static_cast<korvel::int8>(VEXO_SYSEX_FRAME_ALL)));
  port = static_cast<uint8>(
      FindInt8Or(msg, VEXO_SYSEX_FIELD_PORT, static_cast<korvel::int8>(VEXO_SYSEX_PORT_VELMOR)));
  waitMillis = static_cast<uint32>(FindInt32Or(msg, VEXO_SYSEX_FIELD_WAIT, 0));
  (void)FindStringOrEmpty(msg, VEXO_SYSEX_FIELD_COMMENT, comment);
  tttMode = static_cast<uint32>(
      FindInt32Or(msg, VEXO_SYSEX_FIELD_TTT_MODE, static_cast<int32>(VEXO_SYSEX_TTT_NO)));
  (void)FindStringOrEmpty(msg, VEXO_SYSEX_FIELD_TTT_KEY, tttKey);
  tttSetByUser = FindBoolOr(msg, VEXO_SYSEX_FIELD_TTT_USER, false);

  // Cleared first, so an archive without "se_gui" leaves an empty control state instead of the
  // previous one; the what code is reset on its own.
  controlState.Clear();
  controlState.what = 0;
  MessageRef gui;
  if (msg.FindMessage(VEXO_SYSEX_FIELD_GUI, 0, gui) == B_NO_ERROR) controlState = *gui;

  bytes.Clear();
  const uint8* p = static_cast<const uint8*>(data);
  // The status can be ignored because EnsureSize has already reserved room for numBytes items.
  for (uint32 i = 0; i < numBytes; i++) (void)bytes.AddTail(p[i]);
  return B_NO_ERROR;
}

// The short comparisons come first and && stops at the first difference, so the bytes and the
// control state are compared only when everything else matches. Two entries that differ only in
// references count as equal.
bool SysexEntry::operator==(const SysexEntry& other) const {
  return enabled == other.enabled && templateType == other.templateType &&
         templateName == other.templateName && comment == other.comment &&
         warning == other.warning && frame == other.frame && port == other.port &&
         waitMillis == other.waitMillis && tttMode == other.tttMode && tttKey == other.tttKey &&
         tttSetByUser == other.tttSetByUser && bytes == other.bytes &&
         controlState == other.controlState;
}

// The two special values are tested before the general rule, so 56 never shows as "57" or 63 as
// "64". Frame 0 gives "1". The sum is done in int32, so 255 gives "256" instead of wrapping to 0.
String SysexEntry::GetFrameText(uint8 f) {
  if (f == VEXO_SYSEX_FRAME_ALL) return String("all");
  if (f == VEXO_SYSEX_FRAME_PRAXEMU) return String("praxemu");
  return String("%1").Arg(static_cast<int32>(f) + 1, "%li");
}

// A new entry with indent 0 gives "[ / ]: enabled=1 frame=all port=1 waitTime=0 Cmt=[] tttMode=1
// tttKey=[] user=0".
String SysexEntry::ToString(uint32 indent) const {
  // User texts are appended, never passed through Arg, so that a "%1" in them stays as typed.
  String s = String().Pad(indent);
  s += "[";
  s += templateType;
  s += " / ";
  s += templateName;
  s += String("]: enabled=%1 frame=").Arg(static_cast<int32>(enabled ? 1 : 0), "%li");
  s += GetFrameText(frame);
  s += String(" port=%1 waitTime=%2 Cmt=[")
           .Arg(static_cast<uint32>(port), "%lu")
           .Arg(waitMillis, "%lu");
  s += comment;
  s += String("] tttMode=%1 tttKey=[").Arg(tttMode, "%lu");
  s += tttKey;
  s += String("] user=%1").Arg(static_cast<int32>(tttSetByUser ? 1 : 0), "%li");
  return s;
}

}  // namespace vexo
