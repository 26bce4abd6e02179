// MultiValueSet.h: value sets strung together ('cvi3'), one member for each part of a combined
// address set. Each member contributes exactly its declared count of values.
#ifndef VEXO_CONTROLPOINTS_MULTIVALUESET_H
#define VEXO_CONTROLPOINTS_MULTIVALUESET_H

#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

class MultiValueSet : public IControlPointValueSet {
 public:
  MultiValueSet() = default;

  // The members in order; users append directly. An empty reference counts as no member for
  // counts, time stamps and flattening, and ends the walk. A member must not contain this set.
  korvel::Queue<ControlPointValueSetRef>& GetMembers() { return _members; }
  const korvel::Queue<ControlPointValueSetRef>& GetMembers() const { return _members; }
  status_t AddMember(const ControlPointValueSetRef& member) { return _members.AddTail(member); }

  // Sum of the non-empty members' counts; -1 as soon as one member cannot tell.
  status_t GetNumValues(uint32& out) const override;
  const char* GetClassName() const override { return "MultiValueSet"; }
  // "MultiValueSet %p:  contains %lu subsets.  Subsets are:\n", each "Subset %lu: " and the
  // member's own print, then "End MultiValueSet %p\n".
  void PrintToStream() const override;
  // Drops every member.
  void Clear() override { _members.Clear(); }
  // Passes the stamp to every non-empty member, last first.
  void SetAllTimeStamps(uint32 stamp) override;
  ControlPointValueSetIteratorImplementationRef CreateImplementation() const override;

  // Body: per non-empty member its body length (uint32), its type code (a table set's 'cvi2'
  // written as 'cvi1'), its body; all little-endian, no count.
  uint32 TypeCode() const override { return MULTI_VALUE_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  status_t FlattenChecked(uint8* buffer, uint32 numBytes) const override;
  // -1 for a record header cut short, a member code the default factory cannot restore, a record
  // longer than the bytes left, a member body that does not read, or nesting deeper than
  // kMaxValueSetNestingDepth; the members read so far stay.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  korvel::Queue<ControlPointValueSetRef> _members;
};

using MultiValueSetRef = korvel::Ref<MultiValueSet>;

}  // namespace vexo

#endif
