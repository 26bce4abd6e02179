// VexoKeyMapping.cpp: a keyboard shortcut's target, key, modifiers and consoles.
#include "app/db/VexoKeyMapping.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::Message;
using korvel::String;

const char* const VEXO_KEY_MAPPING_FIELD_ACTION = "km_act";
const char* const VEXO_KEY_MAPPING_FIELD_TARGET_TYPE = "km_typ";
const char* const VEXO_KEY_MAPPING_FIELD_TARGET_ID = "km_id";
const char* const VEXO_KEY_MAPPING_FIELD_KEY = "km_key";
const char* const VEXO_KEY_MAPPING_FIELD_MODIFIERS = "km_state";
const char* const VEXO_KEY_MAPPING_FIELD_IP = "km_ip";

// The key starts at 0, so IsInvalidKeyCombo reports true for a new mapping until SetKey gives it a
// key.
VexoKeyMapping::VexoKeyMapping()
    : _action(VEXO_KEY_MAPPING_ACTION_RECALL),
      _targetType(VEXO_KEY_MAPPING_TARGET_SUBCUE),
      _targetID(-1),
      _key(0),
      _modifiers(0) {}

VexoKeyMapping::~VexoKeyMapping() = default;

// An error can leave the archive partly filled: the base part and the additions made before the
// failing one stay in it.
status_t VexoKeyMapping::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddInt32(VEXO_KEY_MAPPING_FIELD_ACTION, static_cast<int32>(_action)) != B_NO_ERROR ||
      archive.AddInt32(VEXO_KEY_MAPPING_FIELD_TARGET_TYPE, static_cast<int32>(_targetType)) !=
          B_NO_ERROR ||
      archive.AddInt32(VEXO_KEY_MAPPING_FIELD_TARGET_ID, _targetID) != B_NO_ERROR ||
      archive.AddInt32(VEXO_KEY_MAPPING_FIELD_KEY, static_cast<int32>(_key)) != B_NO_ERROR ||
      archive.AddInt32(VEXO_KEY_MAPPING_FIELD_MODIFIERS, static_cast<int32>(_modifiers)) !=
          B_NO_ERROR) {
    return B_ERROR;
  }
  // An empty list adds no address value at all, and SetFromArchive reads that absence back as an
  // empty list, so "every console" survives a round trip.
  for (uint32 i = 0; i < _clientAddresses.GetNumItems(); i++) {
    if (archive.AddInt32(VEXO_KEY_MAPPING_FIELD_IP, static_cast<int32>(_clientAddresses[i])) !=
        B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

status_t VexoKeyMapping::SetFromArchive(const Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // The fallbacks here and below match the constructor's values: 0 is Recall, Subcue, no key and
  // no modifiers, and -1 is no target. Numbers outside the known actions and target types are kept
  // as read.
  _action = static_cast<uint32>(FindInt32Or(archive, VEXO_KEY_MAPPING_FIELD_ACTION, 0));
  _targetType = static_cast<uint32>(FindInt32Or(archive, VEXO_KEY_MAPPING_FIELD_TARGET_TYPE, 0));
  _targetID = FindInt32Or(archive, VEXO_KEY_MAPPING_FIELD_TARGET_ID, -1);
  _key = static_cast<uint32>(FindInt32Or(archive, VEXO_KEY_MAPPING_FIELD_KEY, 0));
  _modifiers = static_cast<uint32>(FindInt32Or(archive, VEXO_KEY_MAPPING_FIELD_MODIFIERS, 0));
  // Without this, reading into a mapping that already has addresses would append the archived ones
  // to the old ones.
  _clientAddresses.Clear();
  int32 ip = 0;
  for (uint32 i = 0; archive.FindInt32(VEXO_KEY_MAPPING_FIELD_IP, i, ip) == B_NO_ERROR; i++) {
    if (_clientAddresses.AddTail(static_cast<uint32>(ip)) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

bool VexoKeyMapping::IsEqualTo(const VexoDBObject& other) const {
  const VexoKeyMapping* k = dynamic_cast<const VexoKeyMapping*>(&other);
  // The null test must stay first, because the later operands read through k; it is null when the
  // other object is not a mapping.
  return k != nullptr && VexoDBObject::IsEqualTo(other) && _action == k->_action &&
         _targetType == k->_targetType && _targetID == k->_targetID && _key == k->_key &&
         _modifiers == k->_modifiers && _clientAddresses == k->_clientAddresses;
}

String VexoKeyMapping::ToString() const {
  return VexoDBObject::ToString() +
         String(" action=[%1] targetType=[%2] targetID=[%3] key=[%4] state=[%5] ips=[%6]")
             .Arg(_action, "%lu")
             .Arg(_targetType, "%lu")
             .Arg(_targetID, "%li")
             .Arg(_key, "%lu")
             .Arg(_modifiers, "%lu")
             .Arg(_clientAddresses.GetNumItems(), "%lu");
}

bool VexoKeyMapping::SpecifiesIP(uint32 ipv4) const {
  // The empty test is needed because a search in an empty list finds nothing, which would make an
  // unrestricted mapping apply nowhere. Index 0 is a hit, hence >= 0.
  return _clientAddresses.IsEmpty() || _clientAddresses.IndexOf(ipv4) >= 0;
}

bool VexoKeyMapping::IsKDEMatch(bool control, bool alt) const {
  const uint32 wanted =
      (control ? VEXO_KEY_MODIFIER_CONTROL : 0u) | (alt ? VEXO_KEY_MODIFIER_ALT : 0u);
  // The whole mask is compared, not single bits: Control+Alt wants 0x0C000000, so
  // Control+Alt+Shift (0x0E000000) does not match. With both arguments false, only an empty mask
  // matches.
  return _modifiers == wanted;
}

bool VexoKeyMapping::IsInvalidKeyCombo() const {
  if (_key == 0) return true;
  // At most one of these three flags is true, since each compares the mask with a different value.
  // So Control+Alt+Tab passes the Tab case below, which refuses Control or Alt alone.
  const bool ctrl = IsKDEMatch(true, false);
  const bool alt = IsKDEMatch(false, true);
  const bool ctrlAlt = IsKDEMatch(true, true);
  // The function key codes are contiguous: 0x01000030 to 0x01000052 spans 35 keys.
  if (_key >= VEXO_KEY_F1 && _key <= VEXO_KEY_F35) return ctrl || alt || ctrlAlt;
  switch (_key) {
    case 'D':
    case 'L':
    case 'R':
    case 'V':
    case VEXO_KEY_BACKSPACE:
    case VEXO_KEY_DELETE:
      return ctrlAlt;
    case 'E':
    case VEXO_KEY_ESCAPE:
      return ctrl;
    case VEXO_KEY_TAB:
      return ctrl || alt;
    default:
      return false;
  }
}

const char* VexoKeyMapping::GetActionName(uint32 action) {
  switch (action) {
    case VEXO_KEY_MAPPING_ACTION_RECALL:
      return "Recall";
    case VEXO_KEY_MAPPING_ACTION_UPDATE:
      return "Update";
    default:
      return "???";
  }
}

const char* VexoKeyMapping::GetTargetTypeName(uint32 targetType) {
  switch (targetType) {
    case VEXO_KEY_MAPPING_TARGET_SUBCUE:
      return "Subcue";
    case VEXO_KEY_MAPPING_TARGET_CUE:
      return "Cue";
    default:
      return "???";
  }
}

}  // namespace vexo
