/*
 * Counts how often each subscriber follows one address and hands that address's value to them by
 * direct calls. A record is drawn from the shared pool with its address set, gains and loses
 * subscribers, and is wiped by the pool's recycle hook on its way back. Storing a value tells
 * nobody: the owner sets it first and then calls ControlPointValueUpdated.
 */
#include "app/gateways/CallbackRecord.h"

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

namespace {

constexpr uint32 kMaxIdleRecords = 500;

void RecycleRecord(CallbackRecord* record, void* /*userData*/) { record->ClearForReuse(); }

korvel::ObjectPool<CallbackRecord>& GetRecordPool() {
  static korvel::ObjectPool<CallbackRecord> pool(kMaxIdleRecords, RecycleRecord);
  return pool;
}

}  // namespace

void CallbackRecord::ClearForReuse() {
  _value = ControlPointValue();
  _subscribers.Clear();
  _previous = _next = nullptr;
}

status_t CallbackRecord::AddMixerSubscriber(IControlPointValueSubscriber* subscriber,
                                            BatchSubscriberTable* batchTable) {
  uint32* count = _subscribers.GetValue(subscriber);
  if (count == nullptr) {
    count = _subscribers.PutAndGet(subscriber, 0);
    if (count == nullptr) return korvel::B_ERROR;
  }
  (*count)++;
  // The count is complete before the callback runs and its pointer is not used afterwards, so the
  // subscriber may change this table from inside its callback.
  if (_value.GetType() != CPV_TYPE_UNSET) {
    subscriber->ControlPointValueUpdated(_address, _value);
    if (batchTable != nullptr) {
      bool* flag = batchTable->GetValue(subscriber);
      if (flag != nullptr) *flag = true;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t CallbackRecord::RemoveMixerSubscriber(IControlPointValueSubscriber* subscriber) {
  uint32* count = _subscribers.GetValue(subscriber);
  if (count == nullptr) return korvel::B_ERROR;
  // From 2 the count drops to 1 and the entry stays; from 1 the entry goes, so no entry is left at
  // 0.
  if (*count <= 1) return _subscribers.Remove(subscriber);
  (*count)--;
  return korvel::B_NO_ERROR;
}

status_t CallbackRecord::RemoveMixerSubscriberEntirely(IControlPointValueSubscriber* subscriber) {
  return _subscribers.Remove(subscriber);
}

void CallbackRecord::ControlPointValueUpdated(IControlPointValueSubscriber* originator,
                                              BatchSubscriberTable* batchTable) {
  // The registered iterator survives a subscriber that unsubscribes itself from its callback.
  SubscriberTable::Iterator it(_subscribers);
  IControlPointValueSubscriber* subscriber;
  while (it.GetNextKey(subscriber) == korvel::B_NO_ERROR) {
    if (subscriber == originator) continue;
    subscriber->ControlPointValueUpdated(_address, _value);
    if (batchTable != nullptr) {
      // Looked up only after the callback, which may have changed batchTable.
      bool* flag = batchTable->GetValue(subscriber);
      if (flag != nullptr) *flag = true;
    }
  }
}

CallbackRecordRef GetCallbackRecordFromPool(const ControlPointAddress& address) {
  CallbackRecordRef record = GetRecordPool().ObtainObjectRef();
  // ClearForReuse leaves the address alone, so a reused record carries its former one until this
  // line.
  if (record()) record->SetAddress(address);
  return record;
}

}  // namespace vexo
