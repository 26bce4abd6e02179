/*
 * Joins other address sets into one, by walking, measuring and flattening them one after the
 * other. A walk keeps an inner iterator on the current member and moves to the next member when
 * that one runs out. Before a walk, GetWalkSize gives the total in 64 bits, or the largest value
 * when multi sets are nested too deep. Reading and writing go through shared record helpers, with
 * a per-thread depth counter that limits nested reads.
 */
#include "app/controlpoints/MultiAddressSet.h"

#include <cstdio>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/MultiSetBody.h"

namespace vexo {

namespace {

// The largest 64-bit number, which is also where the saturating sum stops, so too deep and too
// large look the same to a caller.
constexpr uint64 kUnwalkable = ~static_cast<uint64>(0);

class MultiAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation {
 public:
  // Dropping the inner iterator matters as much as the position, since GetNextAddress asks it
  // first and would continue the old member's walk.
  void Start(const MultiAddressSet* set) {
    _set = set;
    _nextMember = 0;
    _member.Reset();
  }

  ControlPointAddressSetIteratorImplementationRef Clone() const override;

  const ControlPointAddress* GetNextAddress() override {
    if (_set == nullptr) return nullptr;
    const korvel::Queue<ControlPointAddressSetRef>& members = _set->GetMembers();
    // A loop, because several members in a row may yield nothing. On the first pass the inner
    // iterator is empty, so control falls through to opening member 0.
    for (;;) {
      const ControlPointAddress* a = _member.GetNextAddress();
      if (a != nullptr) return a;
      _member.Reset();
      if (_nextMember >= members.GetNumItems()) return nullptr;
      const ControlPointAddressSetRef& m = members[_nextMember++];
      // The status is dropped on purpose: a member whose walk is refused leaves nothing to yield,
      // and the next pass moves on.
      if (m()) (void)m->GetIterator(_member);
    }
  }

  // Called by the pool on the way back, so a cached state holds no member walk.
  static void Recycle(MultiAddressSetIteratorImplementation* impl, void*) { impl->Start(nullptr); }

 private:
  const MultiAddressSet* _set = nullptr;
  uint32 _nextMember = 0;
  ControlPointAddressSetIterator _member;
};

korvel::ObjectPool<MultiAddressSetIteratorImplementation>& GetMultiIteratorPool() {
  static korvel::ObjectPool<MultiAddressSetIteratorImplementation> pool(
      100, MultiAddressSetIteratorImplementation::Recycle);
  return pool;
}

ControlPointAddressSetIteratorImplementationRef MultiAddressSetIteratorImplementation::Clone()
    const {
  MultiAddressSetIteratorImplementation* c = GetMultiIteratorPool().ObtainObject();
  if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  // Taken before the steps that can fail, so the early return below releases the half-filled copy
  // through its reference.
  ControlPointAddressSetIteratorImplementationRef ref(c);
  c->_set = _set;
  c->_nextMember = _nextMember;
  const ControlPointAddressSetIteratorImplementationRef& mine = _member.GetImplementation();
  if (mine()) {
    // The inner walk needs its own clone. Sharing the implementation would make both walks advance
    // together and each miss addresses.
    ControlPointAddressSetIteratorImplementationRef clone = mine->Clone();
    if (!clone()) return ControlPointAddressSetIteratorImplementationRef();
    c->_member.SetImplementation(clone);
  }
  return ref;
}

// Depth of nested Unflatten calls on this thread, so that a body of multi sets inside multi
// sets cannot recurse without bound.
thread_local uint32 tUnflattenDepth = 0;

}  // namespace

uint32 MultiAddressSet::GetSize() const {
  uint32 sum = 0;
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    if (_members[i]()) sum += _members[i]->GetSize();
  }
  return sum;
}

uint64 MultiAddressSet::GetWalkSize() const { return GetWalkSizeAux(1); }

// depth is 1 for the outermost set and grows by one for each multi set inside it.
uint64 MultiAddressSet::GetWalkSizeAux(uint32 depth) const {
  if (depth > kMaxAddressSetNestingDepth) return kUnwalkable;
  uint64 sum = 0;
  // Stops at the largest value, since further members cannot change a saturated sum.
  for (uint32 i = 0; i < _members.GetNumItems() && sum != kUnwalkable; i++) {
    const IControlPointAddressSet* m = _members[i]();
    if (m == nullptr) continue;
    // Multi sets are called through the helper so that the depth carries on. Their public
    // GetWalkSize() would start again at 1 and the limit would never be reached.
    const MultiAddressSet* multi = dynamic_cast<const MultiAddressSet*>(m);
    sum = SaturatingAdd64(sum, multi ? multi->GetWalkSizeAux(depth + 1) : m->GetWalkSize());
  }
  return sum;
}

void MultiAddressSet::PrintToStream() const {
  printf("MultiAddressSet %p:  contains %lu subsets.  Subsets are:\n",
         static_cast<const void*>(this), static_cast<unsigned long>(_members.GetNumItems()));
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    if (!_members[i]()) continue;
    // Prints the position in the member queue, so an empty reference leaves a gap: members 0 and 2
    // with an empty 1 print as Subset 0 and Subset 2.
    printf("Subset %lu: ", static_cast<unsigned long>(i));
    _members[i]->PrintToStream();
  }
  printf("End MultiAddressSet %p\n", static_cast<const void*>(this));
}

ControlPointAddressSetIteratorImplementationRef MultiAddressSet::CreateImplementation() const {
  MultiAddressSetIteratorImplementation* impl = GetMultiIteratorPool().ObtainObject();
  if (impl == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  impl->Start(this);
  return ControlPointAddressSetIteratorImplementationRef(impl);
}

uint32 MultiAddressSet::FlattenedSize() const {
  uint32 size = 0;
  for (uint32 i = 0; i < _members.GetNumItems(); i++) {
    // The 8 bytes are the record's length and type code. A member with a 6-byte body adds 14.
    if (_members[i]()) size += 8 + _members[i]->FlattenedSize();
  }
  return size;
}

// Has no way to report a failure, so a caller that needs the status uses FlattenChecked.
void MultiAddressSet::Flatten(uint8* buffer) const {
  (void)FlattenChecked(buffer, FlattenedSize());
}

status_t MultiAddressSet::FlattenChecked(uint8* buffer, uint32 numBytes) const {
  return FlattenMultiSetMembers(
      _members, buffer, numBytes, [](const IControlPointAddressSet& m) { return m.TypeCode(); },
      LIST_ADDRESS_SET_TYPE_CODE, 8);
}

// The factory turns each record's type code into an empty set that then reads its own body. A
// nested multi set comes back here on the same thread's counter, which is how depth is seen across
// calls.
status_t MultiAddressSet::Unflatten(const uint8* buffer, uint32 numBytes) {
  return UnflattenMultiSetMembers(
      _members, buffer, numBytes, tUnflattenDepth, kMaxAddressSetNestingDepth,
      [](uint32 code) { return GetDefaultAddressSetFactory().GetControlPointAddressSet(code); });
}

}  // namespace vexo
