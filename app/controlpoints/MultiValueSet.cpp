/*
 * Strings the values of several sets into one walk and packs the sets into one body of records.
 * The walk runs in a pooled iterator object that holds a pointer to the set, the index of the next
 * member and an iterator over the current one, and moves on once that member has given its
 * declared count or has run out. Writing and reading go through the shared record templates; a
 * member that is itself a multi set comes back into Unflatten through the factory, which is why
 * the nesting depth is counted outside the sets.
 */
#include "app/controlpoints/MultiValueSet.h"

#include <cstdio>

#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/controlpoints/MultiSetBody.h"

namespace vexo {

namespace {

class MultiValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation {
 public:
  void Start(const MultiValueSet* set) {
    _set = set;
    _nextMember = 0;
    _memberLimit = 0;
    _taken = 0;
    _member.Reset();
  }

  ControlPointValueSetIteratorImplementationRef Clone() const override;

  // Starts with limit 0 and nothing taken, so the first call goes straight to fetching member 0.
  // For a list of a, b followed by a single set of x with count 2, the calls give a, b, x, x; on
  // the fifth, 2 taken equals the limit 2, no member is left, and null is returned.
  const ControlPointValue* GetNextValue() override {
    if (_set == nullptr) return nullptr;
    const korvel::Queue<ControlPointValueSetRef>& members = _set->GetMembers();
    for (;;) {
      // The limit is needed because a member's own walk may be endless, as that of a single value
      // set is; without it the members behind would not be reached.
      if (_memberLimit < 0 || _taken < static_cast<int64>(_memberLimit)) {
        const ControlPointValue* v = _member.GetNextValue();
        if (v != nullptr) {
          _taken++;
          return v;
        }
      }
      if (_nextMember >= members.GetNumItems()) return nullptr;
      const ControlPointValueSetRef& m = members[_nextMember++];
      if (!m()) {
        // Moves the index to the end so that later calls do not go on to the members behind the
        // empty one.
        _nextMember = members.GetNumItems();
        _member.Reset();
        return nullptr;
      }
      // A member whose walk cannot be set up yields no values.
      _member.Reset();
      (void)m->GetIterator(_member);
      _taken = 0;
      uint32 count = 0;
      // Every uint32 count fits into an int64, which leaves -1 free as the mark for no limit.
      _memberLimit =
          (m->GetNumValues(count) == korvel::B_NO_ERROR) ? static_cast<int64>(count) : -1;
    }
  }

  // The pool's recycle callback: drops the set pointer and the member walk, so that an object
  // waiting for reuse does not hold on to either.
  static void Recycle(MultiValueSetIteratorImplementation* impl, void*) { impl->Start(nullptr); }

 private:
  const MultiValueSet* _set = nullptr;
  uint32 _nextMember = 0;
  int64 _memberLimit = 0;  // -1: no limit (the member cannot tell its count)
  int64 _taken = 0;
  ControlPointValueSetIterator _member;
};

korvel::ObjectPool<MultiValueSetIteratorImplementation>& GetMultiValueIteratorPool() {
  static korvel::ObjectPool<MultiValueSetIteratorImplementation> pool(
      100, MultiValueSetIteratorImplementation::Recycle);
  return pool;
}

// Copies the position and clones the member's walk too, so that the two walks advance
// independently from here.
ControlPointValueSetIteratorImplementationRef MultiValueSetIteratorImplementation::Clone() const {
  MultiValueSetIteratorImplementation* c = GetMultiValueIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
  // Takes hold of c before the copying, so that the early return below releases it.
  ControlPointValueSetIteratorImplementationRef ref(c);
  c->_set = _set;
  c->_nextMember = _nextMember;
  c->_memberLimit = _memberLimit;
  c->_taken = _taken;
  const ControlPointValueSetIteratorImplementationRef& mine = _member.GetImplementation();
  if (mine()) {
    ControlPointValueSetIteratorImplementationRef clone = mine->Clone();
    // A copy without its member walk would silently skip values, so the whole clone fails instead.
    if (!clone()) return ControlPointValueSetIteratorImplementationRef();
    c->_member.SetImplementation(clone);
  }
  return ref;
}

// Shared by all sets read on one thread: nested reads pass through the factory, which is given
// only the type code, so the depth cannot travel as an argument.
thread_local uint32 tUnflattenDepth = 0;

uint32 WrittenCode(const IControlPointValueSet& m) {
  const uint32 code = m.TypeCode();
  // The receiver rebuilds a table set as a list set.
  return (code == TABLE_VALUE_SET_TYPE_CODE) ? LIST_VALUE_SET_TYPE_CODE : code;
}

}  // namespace

// Sums into a local, so out keeps its old value when a member fails.
status_t MultiValueSet::GetNumValues(uint32& out) const {
  uint32 sum = 0;
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    if (!_members[i]()) continue;
    uint32 n = 0;
    if (_members[i]->GetNumValues(n) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    sum += n;
  }
  out = sum;
  return korvel::B_NO_ERROR;
}

void MultiValueSet::PrintToStream() const {
  printf("MultiValueSet %p:  contains %lu subsets.  Subsets are:\n", static_cast<const void*>(this),
         static_cast<unsigned long>(_members.GetNumItems()));
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    if (!_members[i]()) continue;
    printf("Subset %lu: ", static_cast<unsigned long>(i));
    _members[i]->PrintToStream();
  }
  printf("End MultiValueSet %p\n", static_cast<const void*>(this));
}

void MultiValueSet::SetAllTimeStamps(uint32 stamp) {
  for (uint32 i = _members.GetNumItems(); i > 0; i--) {
    if (_members[i - 1]()) _members[i - 1]->SetAllTimeStamps(stamp);
  }
}

// The walk keeps a plain pointer to this set, so the set must outlive it.
ControlPointValueSetIteratorImplementationRef MultiValueSet::CreateImplementation() const {
  MultiValueSetIteratorImplementation* impl = GetMultiValueIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointValueSetIteratorImplementationRef();
  impl->Start(this);
  return ControlPointValueSetIteratorImplementationRef(impl);
}

uint32 MultiValueSet::FlattenedSize() const {
  uint32 size = 0;
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    if (_members[i]()) size += 8 + _members[i]->FlattenedSize();
  }
  return size;
}

void MultiValueSet::Flatten(uint8* buffer) const { (void)FlattenChecked(buffer, FlattenedSize()); }

// 13 is the 8-byte record header plus a 5-byte body: with exactly 13 bytes left, the filler record
// has length 5 and five zero bytes.
status_t MultiValueSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  return FlattenMultiSetMembers(
      _members, buffer, numBytes, [](const IControlPointValueSet& m) { return WrittenCode(m); },
      SINGLE_VALUE_SET_TYPE_CODE, 13);
}

status_t MultiValueSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  return UnflattenMultiSetMembers(
      _members, buffer, numBytes, tUnflattenDepth, kMaxValueSetNestingDepth,
      [](uint32 code) { return GetDefaultValueSetFactory().GetControlPointValueSet(code); });
}

}  // namespace vexo
