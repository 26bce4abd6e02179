// SysexEntry.h: one external command of an externals subcue (payload type 1): the bytes a
// template script generated from the state of its controls, the frame and output port they go
// to, the wait before they are sent, and the settings around them. Entries live in a
// SysexSubcueData list and are archived one message each (what code 0).
#ifndef VEXO_DB_SYSEXENTRY_H
#define VEXO_DB_SYSEXENTRY_H

#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint8;

// Archive field names of an entry.
extern const char* const VEXO_SYSEX_FIELD_REFERENCES;  // "se_ref" (message of int32 fields)
extern const char* const VEXO_SYSEX_FIELD_ENABLED;     // "se_act" (bool)
extern const char* const VEXO_SYSEX_FIELD_TYPE;        // "se_type" (string)
extern const char* const VEXO_SYSEX_FIELD_COMMAND;     // "se_cmd" (string)
extern const char* const VEXO_SYSEX_FIELD_WARNING;     // "se_wrn" (string)
extern const char* const VEXO_SYSEX_FIELD_GUI;         // "se_gui" (message)
extern const char* const VEXO_SYSEX_FIELD_FRAME;       // "se_fr" (int8)
extern const char* const VEXO_SYSEX_FIELD_PORT;        // "se_pr" (int8)
extern const char* const VEXO_SYSEX_FIELD_WAIT;        // "se_wt" (int32)
extern const char* const VEXO_SYSEX_FIELD_COMMENT;     // "se_cmt" (string)
extern const char* const VEXO_SYSEX_FIELD_BYTES;       // "se_ssx" (raw data, 'RAWT')
extern const char* const VEXO_SYSEX_FIELD_TTT_MODE;    // "se_tttm" (int32)
extern const char* const VEXO_SYSEX_FIELD_TTT_KEY;     // "se_tttk" (string)
extern const char* const VEXO_SYSEX_FIELD_TTT_USER;    // "se_tttu" (bool)

// Target frames: 63 = all frames, 56 = the simulated frame; any other n is frame n+1 to users.
constexpr uint8 VEXO_SYSEX_FRAME_ALL = 63;
constexpr uint8 VEXO_SYSEX_FRAME_PRAXEMU = 56;

// Output ports ("se_pr").
enum : uint8 {
  VEXO_SYSEX_PORT_NONE = 0,     // "None"
  VEXO_SYSEX_PORT_VELMOR = 1,   // "Velmor"
  VEXO_SYSEX_PORT_C_RS232 = 2,  // "C (RS-232)"
  VEXO_SYSEX_PORT_A_RS422 = 3,  // "A (RS-422)"
  VEXO_SYSEX_PORT_B_RS422 = 4,  // "B (RS-422)"
  VEXO_SYSEX_PORT_MIDI = 5,     // "MIDI"
};

// Track-from-top modes ("se_tttm").
enum : uint32 {
  VEXO_SYSEX_TTT_YES = 0,  // "Yes"
  VEXO_SYSEX_TTT_NO = 1,   // "No"
  VEXO_SYSEX_TTT_KEY = 2,  // "Key"
};

// Project items an entry refers to, by reference kind ("subcue", "cue" ...).
using SysexReferenceTable = korvel::Hashtable<korvel::String, korvel::Queue<int32>>;

// GetSysexPortName: the name users see for a port, "Unknown" for values above 5.
const char* GetSysexPortName(uint8 port);

// SysexEntry: reference counted (shared by the payload's list); not locked.
class SysexEntry : public korvel::RefCountable {
 public:
  // Enabled, empty texts, all frames, port 1, no wait, empty control state, no bytes,
  // track-from-top mode 1 ("No") not set by the user, no references.
  SysexEntry();
  ~SysexEntry() override;

  // SetFrom: copies every field of other, references and control state included. B_ERROR when
  // memory runs out (this entry may then be partly copied).
  status_t SetFrom(const SysexEntry& other);

  // SaveToArchive: adds the fields to msg, each under its condition, in the order "se_ref",
  // "se_act", "se_type", "se_cmd", "se_wrn", "se_gui", "se_fr", "se_pr", "se_wt", "se_cmt",
  // "se_ssx", "se_tttm", "se_tttk", "se_tttu". B_ERROR at the first failed addition, except that
  // a failure to add "se_ref" only leaves the references out.
  status_t SaveToArchive(korvel::Message& msg) const;

  // SetFromArchive: reads every field by name, missing or mistyped ones taking the values of a
  // new entry (a peer's archive can make an entry only as big as itself). B_ERROR (logged),
  // entry unchanged, only when memory for the bytes or the references runs out.
  status_t SetFromArchive(const korvel::Message& msg);

  // operator==: every field equal except the references, which are not compared.
  bool operator==(const SysexEntry& other) const;
  bool operator!=(const SysexEntry& other) const { return !(*this == other); }

  // AddSysexToMessage: adds the bytes as one raw value ('RAWT') under fieldName; nothing (and
  // B_NO_ERROR) when there are none. B_ERROR when the temporary buffer cannot be allocated
  // (logged as out of memory) or the value cannot be added.
  status_t AddSysexToMessage(korvel::Message& msg, const char* fieldName) const;

  // ToString: indent spaces, then "[<type> / <name>]: enabled=%i frame=<all|praxemu|n+1>
  // port=%u waitTime=%u Cmt=[<comment>] tttMode=%u tttKey=[<key>] user=%i".
  korvel::String ToString(uint32 indent) const;

  // GetFrameText: "all" (63), "praxemu" (56) or the frame number users see (n+1).
  static korvel::String GetFrameText(uint8 frame);

  // Fields, read and written directly by the externals editor and the server.
  bool enabled;
  korvel::String templateType;  // the templates folder's subfolder
  korvel::String templateName;  // as shown: spaces in place of the file name's '_'
  korvel::String comment;
  korvel::String warning;  // shown before the entry is auditioned
  uint8 frame;
  uint8 port;
  uint32 waitMillis;             // delay before sending
  korvel::Message controlState;  // the template controls' values; opaque here
  korvel::Queue<uint8> bytes;    // the generated command bytes
  uint32 tttMode;
  korvel::String tttKey;  // the key text of mode 2
  bool tttSetByUser;
  SysexReferenceTable references;
};

using SysexEntryRef = korvel::Ref<SysexEntry>;

}  // namespace vexo

#endif
