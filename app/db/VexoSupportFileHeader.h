// VexoSupportFileHeader.h: the listing half of a file the project carries ('dboy', the node
// "default/sfiles/<id>"): the file's name (the base name) and its size, so that a table can list
// support files without fetching their bytes, which live in the child node "sfd" ("filedata").
#ifndef VEXO_DB_VEXOSUPPORTFILEHEADER_H
#define VEXO_DB_VEXOSUPPORTFILEHEADER_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field name: the file's size in bytes, as int32.
extern const char* const VEXO_SUPPORT_FILE_HEADER_FIELD_SIZE_HINT;  // "sf_h"

// VexoSupportFileHeader: a value class with times.
class VexoSupportFileHeader : public VexoDBObject {
 public:
  // Size hint 0 (unknown).
  VexoSupportFileHeader();
  VexoSupportFileHeader(const VexoSupportFileHeader& other) = default;
  VexoSupportFileHeader& operator=(const VexoSupportFileHeader& other) = default;
  ~VexoSupportFileHeader() override;

  // SaveToArchive: the base fields and what code, then "sf_h" unless the hint is 0. B_ERROR when
  // an add fails.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, header unchanged, for an archive of another class; otherwise the base
  // fields and "sf_h" (missing or mistyped: 0), and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SUPPORT_FILE_HEADER; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoSupportFileHeader"; }

  // IsEqualTo: another header (or a derived class) with equal base fields and hints.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " expandedSizeHint=[<n>]".
  korvel::String ToString() const override;

  // The file's size in bytes; 0 when unknown. Only a hint: the bytes are the truth.
  uint32 GetExpandedSizeHint() const { return _expandedSizeHint; }
  void SetExpandedSizeHint(uint32 numBytes) { _expandedSizeHint = numBytes; }

 private:
  uint32 _expandedSizeHint;
};

}  // namespace vexo

#endif
