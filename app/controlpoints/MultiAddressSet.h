// MultiAddressSet.h: the concatenation of other address sets of any class ('csi4'), what set
// algebra and wildcard expansion produce. Members are shared by reference; an empty reference
// among them contributes nothing.
#ifndef VEXO_CONTROLPOINTS_MULTIADDRESSSET_H
#define VEXO_CONTROLPOINTS_MULTIADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "korvel/util/Queue.h"

namespace vexo {

class MultiAddressSet : public IControlPointAddressSet {
 public:
  MultiAddressSet() = default;

  // The members in order; builders append to it directly. A member must not contain this set.
  korvel::Queue<ControlPointAddressSetRef>& GetMembers() { return _members; }
  const korvel::Queue<ControlPointAddressSetRef>& GetMembers() const { return _members; }
  status_t AddMember(const ControlPointAddressSetRef& member) { return _members.AddTail(member); }

  // Sum of the members' sizes (32-bit, wrapping).
  uint32 GetSize() const override;
  // Sum of the members' walk sizes in 64 bits, saturating; the largest value (so no walk) for
  // multi sets nested deeper than kMaxAddressSetNestingDepth.
  uint64 GetWalkSize() const override;
  // Removes every member.
  void Clear() override { _members.Clear(); }
  const char* GetClassName() const override { return "MultiAddressSet"; }
  // "MultiAddressSet %p:  contains %lu subsets.  Subsets are:\n", each "Subset %lu: " and the
  // member's own print, then "End MultiAddressSet %p\n".
  void PrintToStream() const override;
  // Each member's own walk in member order; a member whose walk is refused yields nothing.
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  // Body: per non-empty member its body length (int32), its type code (int32), its body; all
  // little-endian, no count.
  uint32 TypeCode() const override { return MULTI_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  status_t FlattenChecked(uint8* buffer, uint32 numBytes) const override;
  // -1 for a record header cut short, a body length beyond the bytes left, a member code the
  // default factory does not know, a member body that does not read, or nesting deeper than
  // kMaxAddressSetNestingDepth; the members read so far stay.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  uint64 GetWalkSizeAux(uint32 depth) const;

  korvel::Queue<ControlPointAddressSetRef> _members;
};

using MultiAddressSetRef = korvel::Ref<MultiAddressSet>;

}  // namespace vexo

#endif
