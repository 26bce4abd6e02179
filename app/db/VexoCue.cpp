// VexoCue.cpp: a cue's flags and multitrack channel text.
#include "app/db/VexoCue.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

const char* const VEXO_CUE_FIELD_FLAGS = "c_flags";
const char* const VEXO_CUE_FIELD_TAPELOOM_CHANNELS = "c_tlch";

VexoCue::VexoCue() : _flags(VEXO_CUE_FLAG_OVERLAP) {}

// The channel text is left out of the initializer list on purpose, so it starts empty. A new
// member must be added here and in operator= by hand, or copies will lose it.
VexoCue::VexoCue(const VexoCue& other) : VexoDBObject(other), _flags(other._flags) {}

VexoCue& VexoCue::operator=(const VexoCue& other) {
  // Without this test, assigning a cue to itself would wipe its channel text.
  if (this != &other) {
    VexoDBObject::operator=(other);
    _flags = other._flags;
    // The target's old text is cleared too, since it described the cue's former content.
    _tapeloomChannels = "";
  }
  return *this;
}

VexoCue::~VexoCue() = default;

void VexoCue::SetOverlap(bool overlap) {
  if (overlap) {
    _flags |= VEXO_CUE_FLAG_OVERLAP;
  } else {
    _flags &= ~VEXO_CUE_FLAG_OVERLAP;
  }
}

status_t VexoCue::SetTapeloomChannels(const String& text) {
  return _tapeloomChannels.SetFromString(text);
}

status_t VexoCue::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Zero flags are left out, which matches the fallback of 0 on reading.
  if (_flags != 0 &&
      archive.AddInt32(VEXO_CUE_FIELD_FLAGS, static_cast<int32>(_flags)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_tapeloomChannels.HasChars() &&
      archive.AddString(VEXO_CUE_FIELD_TAPELOOM_CHANNELS, _tapeloomChannels) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoCue::SetFromArchive(const Message& archive) {
  // Read the text before the base so that a failing copy leaves the whole cue unchanged.
  String channels;
  if (FindStringOrEmpty(archive, VEXO_CUE_FIELD_TAPELOOM_CHANNELS, channels) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // A missing field means 0, not the constructor's value: such an archive loads with overlap off,
  // although a new cue has it on.
  _flags = static_cast<uint32>(FindInt32Or(archive, VEXO_CUE_FIELD_FLAGS, 0));
  // The text is swapped in only after the base has accepted the archive.
  _tapeloomChannels.SwapContents(channels);
  return B_NO_ERROR;
}

bool VexoCue::IsEqualTo(const VexoDBObject& other) const {
  const VexoCue* cue = dynamic_cast<const VexoCue*>(&other);
  // The channel text is not compared, so cues differing only there are equal.
  return cue != nullptr && VexoDBObject::IsEqualTo(other) && _flags == cue->_flags;
}

String VexoCue::ToString() const {
  String s = VexoDBObject::ToString();
  s += String(" flags=[%1]").Arg(_flags, "%lu");
  s += " tltdChans=[";
  s += _tapeloomChannels;
  s += "]";
  return s;
}

}  // namespace vexo
