/*
 * Presents the addresses of a queue of records as an address set without copying them. A walk
 * holds only the queue pointer and a position, and its state object is recycled through a pool.
 * Flatten writes a count and then the compact addresses, into a buffer that must hold
 * FlattenedSize bytes.
 */
#include "app/gateways/CallbackRecordListAddressSet.h"

#include "app/controlpoints/ControlPointAddressList.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

namespace {

constexpr uint32 kMaxIdleWalks = 100;

class RecordListWalk : public IControlPointAddressSetIteratorImplementation {
 public:
  void Start(const korvel::Queue<CallbackRecordRef>* queue, uint32 position) {
    _queue = queue;
    _position = position;
  }
  ControlPointAddressSetIteratorImplementationRef Clone() const override;
  const ControlPointAddress* GetNextAddress() override {
    while (_queue != nullptr && _position < _queue->GetNumItems()) {
      // The position moves on before the test, so an empty reference is passed over once. The
      // returned pointer lies inside the record and is good only as long as the record is.
      const CallbackRecordRef& record = (*_queue)[_position++];
      if (record()) return &record->GetAddress();
    }
    return nullptr;
  }

 private:
  const korvel::Queue<CallbackRecordRef>* _queue = nullptr;
  uint32 _position = 0;
};

// An idle walk must not keep pointing at a queue that may be gone; with null GetNextAddress just
// ends.
void ResetWalk(RecordListWalk* walk, void*) { walk->Start(nullptr, 0); }

korvel::ObjectPool<RecordListWalk>& GetWalkPool() {
  static korvel::ObjectPool<RecordListWalk> pool(kMaxIdleWalks, ResetWalk);
  return pool;
}

ControlPointAddressSetIteratorImplementationRef MakeWalk(
    const korvel::Queue<CallbackRecordRef>* queue, uint32 position) {
  RecordListWalk* walk = GetWalkPool().ObtainObject();
  if (walk == nullptr) return ControlPointAddressSetIteratorImplementationRef();
  walk->Start(queue, position);
  return ControlPointAddressSetIteratorImplementationRef(walk);
}

ControlPointAddressSetIteratorImplementationRef RecordListWalk::Clone() const {
  // The clone goes on from here: after two addresses it yields the third first.
  return MakeWalk(_queue, _position);
}

// Made at program start so that its destruction comes after every static set user's.
[[maybe_unused]] const bool kWalkPoolMade = (GetWalkPool(), true);

}  // namespace

ControlPointAddressSetIteratorImplementationRef CallbackRecordListAddressSet::CreateImplementation()
    const {
  return MakeWalk(_queue, 0);
}

uint32 CallbackRecordListAddressSet::FlattenedSize() const {
  // Four bytes for the leading count; this sum must stay in step with what Flatten writes.
  uint32 size = 4;
  for (uint32 i = 0; i < GetSize(); i++) {
    size += GetCompactAddressFlattenedSize((*_queue)[i]->GetAddress());
  }
  return size;
}

void CallbackRecordListAddressSet::Flatten(uint8* buffer) const {
  korvel::WriteLE32(buffer, GetSize());
  uint32 offset = 4;
  for (uint32 i = 0; i < GetSize(); i++) {
    offset += FlattenCompactAddress((*_queue)[i]->GetAddress(), buffer + offset);
  }
}

}  // namespace vexo
