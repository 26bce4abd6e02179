// CallbackRecord.h: the subscription record a gateway keeps for every address that at least one
// of its subscribers follows: the address, its last known value and the subscribers that want it
// with their subscription counts. Records come from one process-wide pool.
//
// A record belongs to one gateway and is used from that gateway's thread. The pool is shared by
// every gateway of the process and locks itself (unless the process runs single-threaded).
#ifndef VEXO_GATEWAYS_CALLBACKRECORD_H
#define VEXO_GATEWAYS_CALLBACKRECORD_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointValue.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/RefCount.h"

namespace vexo {

class IControlPointValueSubscriber;

// Subscribers that want ControlPointValueUpdateBatchCompleted, each flagged true once it has
// received something since its owner last flushed.
using BatchSubscriberTable = korvel::Hashtable<IControlPointValueSubscriber*, bool>;

class CallbackRecord : public korvel::RefCountable {
 public:
  using SubscriberTable = korvel::Hashtable<IControlPointValueSubscriber*, uint32>;

  CallbackRecord() = default;
  CallbackRecord(const CallbackRecord&) = delete;
  CallbackRecord& operator=(const CallbackRecord&) = delete;

  // AddMixerSubscriber: the subscriber's count grows by 1 (-1 when it cannot be stored). When
  // the value is set the subscriber receives it at once; its flag in batchTable (when it is
  // there; the table may be null) becomes true. 0.
  status_t AddMixerSubscriber(IControlPointValueSubscriber* subscriber,
                              BatchSubscriberTable* batchTable);

  // RemoveMixerSubscriber: -1 when subscriber is not in the table; otherwise its count drops by
  // 1 and at 0 it leaves the table. 0.
  status_t RemoveMixerSubscriber(IControlPointValueSubscriber* subscriber);

  // RemoveMixerSubscriberEntirely: takes subscriber out whatever its count; -1 when absent.
  status_t RemoveMixerSubscriberEntirely(IControlPointValueSubscriber* subscriber);

  // ControlPointValueUpdated: every subscriber except originator (may be null) receives the
  // address and value, in table order; each one batchTable holds (it may be null) is flagged.
  void ControlPointValueUpdated(IControlPointValueSubscriber* originator,
                                BatchSubscriberTable* batchTable);

  const ControlPointAddress& GetAddress() const { return _address; }
  void SetAddress(const ControlPointAddress& address) { _address = address; }
  ControlPointValue& GetValue() { return _value; }
  const ControlPointValue& GetValue() const { return _value; }
  void SetValue(const ControlPointValue& value) { _value = value; }
  const SubscriberTable& GetSubscribers() const { return _subscribers; }
  uint32 GetNumSubscribers() const { return _subscribers.GetNumItems(); }

  // Links of the owning gateway's list of changed records (not owned; null while in no list).
  CallbackRecord* _previous = nullptr;
  CallbackRecord* _next = nullptr;

  // Resets value and subscribers, as the pool does on the record's way back.
  void ClearForReuse();

 private:
  ControlPointAddress _address;
  ControlPointValue _value;
  SubscriberTable _subscribers;
};

using CallbackRecordRef = korvel::Ref<CallbackRecord>;

// GetCallbackRecordFromPool: a record from the process-wide pool (at most 500 idle records kept)
// with address copied in (slots and flag), no subscribers and an unset value; empty when none
// can be had.
CallbackRecordRef GetCallbackRecordFromPool(const ControlPointAddress& address);

}  // namespace vexo

#endif
