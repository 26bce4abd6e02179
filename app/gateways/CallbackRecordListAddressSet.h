// CallbackRecordListAddressSet.h: an address set that views a queue of subscription records
// owned by someone else and yields the records' addresses in queue order. It flattens as the
// compact address list ('csi1'), so a receiver rebuilds a list set. Not locked.
#ifndef VEXO_GATEWAYS_CALLBACKRECORDLISTADDRESSSET_H
#define VEXO_GATEWAYS_CALLBACKRECORDLISTADDRESSSET_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/gateways/CallbackRecord.h"
#include "korvel/util/Queue.h"

namespace vexo {

class CallbackRecordListAddressSet : public IControlPointAddressSet {
 public:
  // queue (not owned, may be null: an empty set) must outlive the set and stay unchanged while
  // it is walked.
  explicit CallbackRecordListAddressSet(const korvel::Queue<CallbackRecordRef>* queue)
      : _queue(queue) {}
  CallbackRecordListAddressSet(const CallbackRecordListAddressSet&) = delete;
  CallbackRecordListAddressSet& operator=(const CallbackRecordListAddressSet&) = delete;

  uint32 GetSize() const override { return _queue ? _queue->GetNumItems() : 0; }
  void Clear() override {}
  const char* GetClassName() const override { return "CallbackRecordListAddressSet"; }
  // Walk states come from one process-wide pool of at most 100 idle states.
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

  uint32 TypeCode() const override { return LIST_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  status_t Unflatten(const uint8*, uint32) override { return korvel::B_ERROR; }
  status_t SetFromArchive(const korvel::Message&) override { return korvel::B_ERROR; }

 private:
  const korvel::Queue<CallbackRecordRef>* _queue;
};

}  // namespace vexo

#endif
