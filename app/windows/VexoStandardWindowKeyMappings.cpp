// The console window's key mappings: the mirror of the project server's "default/kmaps/" nodes
// and the key stage that runs them, so that a mapped key recalls or updates its cue or subcue in
// whichever window of the console has the focus.
#include <QKeyEvent>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/windows/VexoStandardWindow.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

constexpr uint32 kRecallCommand = korvel::FourCC("CueG");
constexpr uint32 kUpdateCommand = korvel::FourCC("CueU");
const char* const kTargetPathField = "!SnKy";
constexpr uint32 kModifierMask = VEXO_KEY_MODIFIER_SHIFT | VEXO_KEY_MODIFIER_CONTROL |
                                 VEXO_KEY_MODIFIER_ALT | VEXO_KEY_MODIFIER_META;

// The rights of the four actions: recall and update, of a subcue and of a cue.
constexpr int32 kRightRecallCues = 22;
constexpr int32 kRightRecallSubcues = 23;
constexpr int32 kRightEditSubcues = 24;
constexpr int32 kRightEditCues = 25;

// ParseMappingID: the number after the last '/' of path; -1 when there is none.
status_t ParseMappingID(const String& path, int32& id) {
  const int32 slash = path.LastIndexOf('/');
  const char* digits = path.Cstr() + slash + 1;
  char* end = nullptr;
  const long long n = strtoll(digits, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*digits)) || *end != '\0' || n > INT32_MAX) {
    return korvel::B_ERROR;
  }
  id = static_cast<int32>(n);
  return korvel::B_NO_ERROR;
}

}  // namespace

uint32 VexoStandardWindow::GetConsoleAddress() const {
  return _clientHostText.HasChars() ? korvel::Inet_AtoN(_clientHostText.Cstr()) : 0;
}

void VexoStandardWindow::HandleKeyMappingNode(const String& path, const MessageRef& node) {
  int32 id = 0;
  if (ParseMappingID(path, id) != korvel::B_NO_ERROR) return;
  VexoKeyMapping* held = _keyMappings.GetValue(id);
  if (!node.IsValid()) {
    if (held != nullptr) (void)_keyMappings.Remove(id);
    return;
  }
  VexoKeyMapping mapping;
  if (mapping.SetFromArchive(*node()) != korvel::B_NO_ERROR) {
    if (held != nullptr) (void)_keyMappings.Remove(id);
    return;
  }
  if (held != nullptr) {
    *held = mapping;  // a changed mapping keeps its place in arrival order
  } else if (_keyMappings.Put(id, mapping) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

void VexoStandardWindow::ClearKeyMappings() { _keyMappings.Clear(); }

bool VexoStandardWindow::IsKeyMappingHeld(long mappingID) const {
  if (mappingID < INT32_MIN || mappingID > INT32_MAX) return false;
  const VexoKeyMapping* m = _keyMappings.GetValue(static_cast<int32>(mappingID));
  return m != nullptr && m->SpecifiesIP(GetConsoleAddress());
}

bool VexoStandardWindow::ExecuteKeyMappingEvent(const QKeyEvent* event, bool execute) {
  return event != nullptr && HandleKeyMapping(event->key(), event->modifiers(), execute);
}

bool VexoStandardWindow::HandleKeyMapping(int key, Qt::KeyboardModifiers modifiers, bool execute) {
  if (key == 0 || !_projectGatewayConnected || _keyMappings.IsEmpty()) return false;
  const uint32 mods = static_cast<uint32>(modifiers) & kModifierMask;
  const uint32 address = GetConsoleAddress();
  bool matched = false;
  using Table = korvel::Hashtable<int32, VexoKeyMapping>;
  // Sending cannot change the table (replies arrive from the event loop), so the walk needs no
  // registered iterator.
  for (Table::Iterator it(_keyMappings, Table::Iterator::HTIT_FLAG_NOREGISTER); it.HasData();) {
    (void)it.GetNextKey();
    const VexoKeyMapping& m = *it.GetNextValue();
    if (m.GetKey() != static_cast<uint32>(key) || m.GetModifiers() != mods || !m.IsEnabled() ||
        !m.SpecifiesIP(address)) {
      continue;
    }
    if (!execute) return true;
    matched = true;
    const int32 id = m.GetTargetID();
    if (id < 0) continue;
    const bool isCue = (m.GetTargetType() == VEXO_KEY_MAPPING_TARGET_CUE);
    if (!isCue && m.GetTargetType() != VEXO_KEY_MAPPING_TARGET_SUBCUE) continue;
    uint32 command = 0;
    int32 right = 0;
    if (m.GetAction() == VEXO_KEY_MAPPING_ACTION_RECALL) {
      command = kRecallCommand;
      right = isCue ? kRightRecallCues : kRightRecallSubcues;
    } else if (m.GetAction() == VEXO_KEY_MAPPING_ACTION_UPDATE) {
      command = kUpdateCommand;
      right = isCue ? kRightEditCues : kRightEditSubcues;
    } else {
      continue;
    }
    // Object rights are asked with the ID in the first slot, as the tables do.
    ControlPointAddress target;
    target.SetSlot(0, static_cast<int16>(id & 0xFFFF));
    if (!_projectGateway()->IsAccessAllowed(right, &target)) continue;
    char path[64];
    snprintf(path, sizeof(path), "default/%s/%li", isCue ? "cues" : "subcues",
             static_cast<long>(id));
    MessageRef msg = korvel::GetMessageFromPool(command);
    if (!msg.IsValid() || msg()->AddString(kTargetPathField, String(path)) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
    (void)_projectGateway()->SendMessageToGateway(msg, nullptr);
  }
  return matched;
}

}  // namespace vexo
