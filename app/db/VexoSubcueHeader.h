// VexoSubcueHeader.h: the item stored as a subcue's own node data ('dboe'): it names the subcue
// (base fields) and says which payload kind the subcue's child node "scd" holds, and therefore
// which payload class reads it.
#ifndef VEXO_DB_VEXOSUBCUEHEADER_H
#define VEXO_DB_VEXOSUBCUEHEADER_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SUBCUE_HEADER_FIELD_TYPE;         // "sc_type" (int32)
extern const char* const VEXO_SUBCUE_HEADER_FIELD_TYPE_STRING;  // "sc_tstr" (string)

// Payload kinds ("sc_type").
enum : uint32 {
  VEXO_SUBCUE_TYPE_MIXER_SETTINGS = 0,
  VEXO_SUBCUE_TYPE_EXTERNALS = 1,
  VEXO_SUBCUE_TYPE_SYNC_MAP = 2,
  VEXO_SUBCUE_TYPE_TAPELOOM_DECK = 3,
};

// VexoSubcueHeader: a value class with times.
class VexoSubcueHeader : public VexoDBObject {
 public:
  // Type 0 (mixer settings), empty type string.
  VexoSubcueHeader();
  VexoSubcueHeader(const VexoSubcueHeader& other) = default;
  VexoSubcueHeader& operator=(const VexoSubcueHeader& other) = default;
  ~VexoSubcueHeader() override;

  // SaveToArchive: the base fields and what code, then "sc_tstr" unless the type string is empty
  // and "sc_type" unless the type is 0. B_ERROR at the first failed add (what was added stays).
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, header unchanged, when the base refuses the archive's what code;
  // otherwise the base fields, "sc_tstr" (missing: empty) and "sc_type" (missing or mistyped: 0).
  // B_ERROR, with the type string left as it was, only when the string cannot be copied.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SUBCUE_HEADER; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoSubcueHeader"; }

  // IsEqualTo: another header (or a derived class) with equal base fields, types and type strings.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " type=[<n>] typeString=[<text>]".
  korvel::String ToString() const override;

  uint32 GetSubcueType() const { return _type; }
  void SetSubcueType(uint32 type) { _type = type; }
  // The free text that groups subcues of one kind (the library window filters on it).
  const korvel::String& GetTypeString() const { return _typeString; }
  status_t SetTypeString(const korvel::String& typeString);

 private:
  uint32 _type;
  korvel::String _typeString;
};

}  // namespace vexo

#endif
