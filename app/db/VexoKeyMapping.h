// VexoKeyMapping.h: a keyboard shortcut of the console ('dbot') at "default/kmaps/<id>" that
// recalls or updates a cue or a subcue, optionally only on some consoles (by IPv4 address).
// Every console subscribes to "default/kmaps/*" and installs the mappings that apply to it.
#ifndef VEXO_DB_VEXOKEYMAPPING_H
#define VEXO_DB_VEXOKEYMAPPING_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Archive field names (all int32).
extern const char* const VEXO_KEY_MAPPING_FIELD_ACTION;       // "km_act"
extern const char* const VEXO_KEY_MAPPING_FIELD_TARGET_TYPE;  // "km_typ"
extern const char* const VEXO_KEY_MAPPING_FIELD_TARGET_ID;    // "km_id"
extern const char* const VEXO_KEY_MAPPING_FIELD_KEY;          // "km_key"
extern const char* const VEXO_KEY_MAPPING_FIELD_MODIFIERS;    // "km_state"
extern const char* const VEXO_KEY_MAPPING_FIELD_IP;           // "km_ip", one value per address

// Actions ("km_act") and target types ("km_typ"); other values are shown "???".
enum : uint32 {
  VEXO_KEY_MAPPING_ACTION_RECALL = 0,  // "Recall"
  VEXO_KEY_MAPPING_ACTION_UPDATE = 1,  // "Update"
};
enum : uint32 {
  VEXO_KEY_MAPPING_TARGET_SUBCUE = 0,  // "Subcue"
  VEXO_KEY_MAPPING_TARGET_CUE = 1,     // "Cue"
};

// Key codes of the console's toolkit: letters are their upper-case character codes.
constexpr uint32 VEXO_KEY_ESCAPE = 0x01000000;
constexpr uint32 VEXO_KEY_TAB = 0x01000001;
constexpr uint32 VEXO_KEY_BACKSPACE = 0x01000003;
constexpr uint32 VEXO_KEY_DELETE = 0x01000007;
constexpr uint32 VEXO_KEY_F1 = 0x01000030;
constexpr uint32 VEXO_KEY_F35 = 0x01000052;

// Keyboard modifier bits ("km_state").
constexpr uint32 VEXO_KEY_MODIFIER_SHIFT = 0x02000000;
constexpr uint32 VEXO_KEY_MODIFIER_CONTROL = 0x04000000;
constexpr uint32 VEXO_KEY_MODIFIER_ALT = 0x08000000;
constexpr uint32 VEXO_KEY_MODIFIER_META = 0x10000000;

// VexoKeyMapping: a value class with times.
class VexoKeyMapping : public VexoDBObject {
 public:
  // Action Recall, target type Subcue, target -1, no key, no modifiers, every console.
  VexoKeyMapping();
  VexoKeyMapping(const VexoKeyMapping& other) = default;
  VexoKeyMapping& operator=(const VexoKeyMapping& other) = default;
  ~VexoKeyMapping() override;

  // SaveToArchive: the base part, the five numbers (always), then each address as a "km_ip"
  // value in list order. B_ERROR at the first failed addition.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, mapping unchanged, when the base refuses the archive. Missing or
  // mistyped numbers read as 0 (target ID -1); the address list is "km_ip" values 0, 1, ... up
  // to the first missing one. B_ERROR when memory runs out (partly read).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_KEY_MAPPING; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoKeyMapping"; }

  // IsEqualTo: another mapping (or a derived class), base equal, the five numbers equal and the
  // address lists equal element by element (order matters).
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " action=[%1] targetType=[%2] targetID=[%3] key=[%4]
  // state=[%5] ips=[%6]", ips being the number of addresses.
  korvel::String ToString() const override;

  // SpecifiesIP: whether the mapping applies to the console at ipv4 (the first number of the
  // dotted form in the most significant byte): true when the list is empty or holds it.
  bool SpecifiesIP(uint32 ipv4) const;

  // IsKDEMatch: whether the modifiers are exactly Control (when control) plus Alt (when alt).
  bool IsKDEMatch(bool control, bool alt) const;

  // IsInvalidKeyCombo: whether the key and modifiers are a combination the console cannot use:
  // no key at all; F1 to F35 with exactly Control, Alt or Control+Alt; D, L, R, V, Backspace or
  // Delete with exactly Control+Alt; E or Escape with exactly Control; Tab with exactly Control
  // or Alt. Any other modifier mask (Shift or Meta among them) makes those combinations valid.
  bool IsInvalidKeyCombo() const;

  // GetActionName: "Recall", "Update" or "???". GetTargetTypeName: "Subcue", "Cue" or "???".
  static const char* GetActionName(uint32 action);
  static const char* GetTargetTypeName(uint32 targetType);

  uint32 GetAction() const { return _action; }
  void SetAction(uint32 action) { _action = action; }
  uint32 GetTargetType() const { return _targetType; }
  void SetTargetType(uint32 targetType) { _targetType = targetType; }
  int32 GetTargetID() const { return _targetID; }
  void SetTargetID(int32 id) { _targetID = id; }
  uint32 GetKey() const { return _key; }
  void SetKey(uint32 key) { _key = key; }
  uint32 GetModifiers() const { return _modifiers; }
  void SetModifiers(uint32 modifiers) { _modifiers = modifiers; }
  // The consoles the mapping applies to; empty = every console.
  const korvel::Queue<uint32>& GetClientAddresses() const { return _clientAddresses; }
  korvel::Queue<uint32>& GetClientAddresses() { return _clientAddresses; }

 private:
  uint32 _action;
  uint32 _targetType;
  int32 _targetID;
  uint32 _key;
  uint32 _modifiers;
  korvel::Queue<uint32> _clientAddresses;
};

}  // namespace vexo

#endif
