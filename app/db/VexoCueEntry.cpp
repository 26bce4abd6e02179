// VexoCueEntry.cpp: one entry of a cue list.
#include "app/db/VexoCueEntry.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

// Saves a cue entry to a message, restores it, compares it and prints it. Saving, loading,
// comparing and printing run the base class part first and then handle the same five members, so a
// new member has to be added to all four and to the constructor. Saving writes each field even at
// its default, while loading puts a fixed fallback in place of a missing one.
const char* const VEXO_CUE_ENTRY_FIELD_CUE_ID = "ce_cueid";
const char* const VEXO_CUE_ENTRY_FIELD_TIME_STAMP = "ce_timestamp";
const char* const VEXO_CUE_ENTRY_FIELD_AUTO_FOLLOW_ID = "ce_afid";
const char* const VEXO_CUE_ENTRY_FIELD_DELAY = "ce_delay";
const char* const VEXO_CUE_ENTRY_FIELD_TRIGGER = "ce_trig";

VexoCueEntry::VexoCueEntry()
    : _cueID(-1),
      _timeStamp(0),
      _autoFollowID(VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE),
      _delay(VEXO_CUE_ENTRY_NEW_DELAY),
      _trigger(VEXO_CUE_TRIGGER_MANUAL) {}

VexoCueEntry::~VexoCueEntry() = default;

status_t VexoCueEntry::SaveToArchive(Message& archive) const {
  // The base call also sets the what code, so when an addition below fails, the message already
  // carries this class's code and the fields added so far.
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Unsigned members are stored in int32 fields with their bits kept: a delay of 4294967295 is
  // written as -1 and the cast in SetFromArchive turns it back.
  if (archive.AddInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, _cueID) != B_NO_ERROR ||
      archive.AddInt32(VEXO_CUE_ENTRY_FIELD_TIME_STAMP, static_cast<int32>(_timeStamp)) !=
          B_NO_ERROR ||
      archive.AddInt32(VEXO_CUE_ENTRY_FIELD_AUTO_FOLLOW_ID, _autoFollowID) != B_NO_ERROR ||
      archive.AddInt32(VEXO_CUE_ENTRY_FIELD_DELAY, static_cast<int32>(_delay)) != B_NO_ERROR ||
      archive.AddInt32(VEXO_CUE_ENTRY_FIELD_TRIGGER, _trigger) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoCueEntry::SetFromArchive(const Message& archive) {
  // This has to come first: it is the only step that can fail, so a refused archive leaves the
  // five members untouched.
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  _cueID = FindInt32Or(archive, VEXO_CUE_ENTRY_FIELD_CUE_ID, -1);
  _timeStamp = static_cast<uint32>(FindInt32Or(archive, VEXO_CUE_ENTRY_FIELD_TIME_STAMP, 0));
  _autoFollowID =
      FindInt32Or(archive, VEXO_CUE_ENTRY_FIELD_AUTO_FOLLOW_ID, VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE);
  _delay = static_cast<uint32>(FindInt32Or(archive, VEXO_CUE_ENTRY_FIELD_DELAY, 0));
  _trigger = FindInt32Or(archive, VEXO_CUE_ENTRY_FIELD_TRIGGER, VEXO_CUE_TRIGGER_MANUAL);
  return B_NO_ERROR;
}

bool VexoCueEntry::IsEqualTo(const VexoDBObject& other) const {
  // The cast gives null for an unrelated class, and the && chain tests that before it reads
  // through e.
  const VexoCueEntry* e = dynamic_cast<const VexoCueEntry*>(&other);
  return e != nullptr && VexoDBObject::IsEqualTo(other) && _cueID == e->_cueID &&
         _timeStamp == e->_timeStamp && _autoFollowID == e->_autoFollowID && _delay == e->_delay &&
         _trigger == e->_trigger;
}

String VexoCueEntry::ToString() const {
  String s = VexoDBObject::ToString();
  // Arg works on this fixed template alone. The base text with the user's name is already in s, so
  // a name holding "%1" stays as typed.
  s += String(
           " cueID=[%1] timeStampFrames=[%2] autoFollowID=[%3] autoFollowDelay=[%4] "
           "triggerMode=[%5]")
           .Arg(_cueID, "%li")
           .Arg(_timeStamp, "%lu")
           .Arg(_autoFollowID, "%li")
           .Arg(_delay, "%lu")
           .Arg(_trigger, "%li");
  return s;
}

const char* VexoCueEntry::GetTriggerModeName(int32 mode) {
  switch (mode) {
    case VEXO_CUE_TRIGGER_MANUAL:
      return "Manual";
    case VEXO_CUE_TRIGGER_AUTO_FOLLOW:
      return "Auto Follow";
    case VEXO_CUE_TRIGGER_TC_FORWARD_ONLY:
      return "TC-Fwd ONLY";
    case VEXO_CUE_TRIGGER_TIME_CODE:
      return "Time Code";
    default:
      return "???";
  }
}

}  // namespace vexo
