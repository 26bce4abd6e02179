// VexoStub.h: the small project item the object chooser unpacks each listed node into. It takes
// the archive of any kind of project item ('dbop' is its own code), keeping only the base fields
// (the name above all), so one chooser lists cue lists, subcue types or maps alike.
#ifndef VEXO_WIDGETS_VEXOSTUB_H
#define VEXO_WIDGETS_VEXOSTUB_H

#include "app/db/VexoDBObject.h"

namespace vexo {

class VexoStub : public VexoDBObject {
 public:
  VexoStub() = default;
  VexoStub(const VexoStub& other) = default;
  VexoStub& operator=(const VexoStub& other) = default;
  ~VexoStub() override = default;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_PLACEHOLDER; }
  // Every type code is accepted.
  bool AcceptsTypeCode(uint32 code) const override;
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoStub"; }
  // Another stub with equal base fields.
  bool IsEqualTo(const VexoDBObject& other) const override;
};

}  // namespace vexo

#endif
