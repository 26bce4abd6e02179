/*
 * Keeps control-point values in a table in memory and answers subscriptions, writes, copies and
 * requests straight from it. Operations that change values share one path: they walk their address
 * set, put each point through PutVirtualControlPoint with a local change table, then pass that
 * table to ReportChanges, which sends it on as one batch and empties it. Subscribing takes the
 * same path with a table of current values instead of changes. A recall message is unpacked into
 * one SetAutoSelects call per category. Puts come before the report, so a receiver called during
 * it finds the store already updated.
 */
#include "app/mixerd/HostMixerSession.h"

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/AutoSelectState.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

namespace {

constexpr uint32 kSlots = static_cast<uint32>(kControlPointAddressSlots);

// Walks a bound set beside the addresses: once it has ended its last value keeps applying.
class BoundWalk {
 public:
  // A null set, or one whose iterator cannot be obtained, leaves the walk inactive with _last
  // null, so Next returns null at every position and the caller applies no bound.
  explicit BoundWalk(const IControlPointValueSet* set) : _last(nullptr) {
    if (set != nullptr && set->GetIterator(_it) == korvel::B_NO_ERROR) _active = true;
  }
  // The bound of the next position, or null when there is none.
  const ControlPointValue* Next() {
    if (_active) {
      const ControlPointValue* v = _it.GetNextValue();
      if (v != nullptr) {
        // The value is copied into the walk itself, so it still applies once the iterator has run
        // out. A set holding just -10, walked beside three addresses, yields -10 three times.
        _lastValue = *v;
        _last = &_lastValue;
      } else {
        _active = false;
      }
    }
    return _last;
  }

 private:
  ControlPointValueSetIterator _it;
  bool _active = false;
  ControlPointValue _lastValue;
  // Null, or a pointer to this object's own _lastValue. A copied BoundWalk would therefore point
  // into the object it was copied from, so keep each walk where it was created.
  const ControlPointValue* _last;
};

bool IsTrue(const ControlPointValue* value) {
  // A missing value and a value of another type both count as not selected, so callers can pass
  // the result of a store lookup without checking it.
  return value != nullptr && value->GetType() == CPV_TYPE_BOOL && value->GetBool();
}

// The position of the first Select slot of address that has a slot after it, or -1.
int32 FindSelectSlot(const ControlPointAddress& address) {
  // The loop stops one slot early because SetAutoSelects reads the slot after the one returned
  // here. A Select in the last slot has no index behind it and is not reported.
  for (uint32 i = 0; i + 1 < kSlots; i++) {
    if (address.GetSlot(i) == kz::Select) return static_cast<int32>(i);
  }
  return -1;
}

}  // namespace

HostMixerSession::HostMixerSession(uint32 options)
    : MixerSession(korvel::String(), options), _localSetDepth(0) {}

HostMixerSession::~HostMixerSession() = default;

void HostMixerSession::ReportChanges(ControlPointValueTable& changes) {
  // Without this test an operation that changed nothing would still open and close an empty batch.
  if (changes.IsEmpty()) return;
  {
    // Both views are built on the change table rather than on a copy of it, so their scope ends
    // before the table is cleared below.
    const TableAddressSet<ControlPointValue> addresses(&changes);
    TableValueSet values(&changes);
    ControlPointsChangedLocally(addresses, values);
  }
  changes.Clear();
}

void HostMixerSession::ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                                   const IControlPointValueSet& values) {
  // Begin and End must stay paired around the update, so that the pairs of one operation are
  // handled as a single received batch.
  BeginGatewayMessageReceivedBatch();
  ControlPointsUpdated(addresses, values);
  EndGatewayMessageReceivedBatch();
}

void HostMixerSession::MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                                  const korvel::MessageRef& msg, void* userData) {
  if (msg.IsValid() && msg->what == RECALL_AUTO_SELECTS_COMMAND_CODE) {
    (void)HandleRecallAutoSelects(msg);
    // The recall is finished here even when it could not be read; its status is dropped and the
    // message does not go on to the base class.
    return;
  }
  MixerSession::MessageReceivedFromSession(from, msg, userData);
}

status_t HostMixerSession::AddMixerSubscription(const IControlPointAddressSet& addresses,
                                                IControlPointValueSubscriber*) {
  ControlPointAddressSetIterator it;
  // A set that cannot be walked counts as having nothing to report, not as an error.
  if (addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  ControlPointValueTable current;
  const ControlPointValue unsetAsFalse = MakeBoolValue(false);
  for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
    const ControlPointValue* stored = _store.GetValue(*a);
    // Running out of memory ends the collection but not the call: the pairs gathered so far are
    // still reported below and the result stays 0.
    if (current.Put(*a, stored ? *stored : unsetAsFalse) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
  }
  ReportChanges(current);
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::RemoveMixerSubscription(const IControlPointAddressSet&,
                                                   IControlPointValueSubscriber*) {
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::RemoveAllMixerSubscriptions(IControlPointValueSubscriber*) {
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::SetControlPointValues(const IControlPointAddressSet& addresses,
                                                 IControlPointValueSet& values,
                                                 IControlPointValueSubscriber*, uint32 flags) {
  // A depth rather than a flag, so that a write started from inside the report of another one does
  // not end the outer write's local state when it returns.
  if (flags != 0) _localSetDepth++;
  ControlPointValueTable changes;
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) == korvel::B_NO_ERROR &&
      values.GetIterator(vit) == korvel::B_NO_ERROR) {
    const ControlPointAddress* a;
    const ControlPointValue* v;
    // The address is fetched first and the walk ends with the shorter set. Three addresses with
    // two values write two points and leave the third alone. The final false passed to the put
    // keeps the written point itself out of changes, leaving just what was derived from it, such
    // as a master entry.
    while ((a = ait.GetNextAddress()) != nullptr && (v = vit.GetNextValue()) != nullptr) {
      (void)PutVirtualControlPoint(_store, *a, *v, &changes, false);
    }
  }
  // The report must run before the depth is lowered again, because receivers ask IsUpdateFromLocal
  // while they are being called.
  ReportChanges(changes);
  if (flags != 0) _localSetDepth--;
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::AddControlPointValues(const IControlPointAddressSet& addresses,
                                                 IControlPointValueSet& deltas,
                                                 const IControlPointValueSet* minimums,
                                                 const IControlPointValueSet* maximums,
                                                 IControlPointValueSubscriber*) {
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator dit;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      deltas.GetIterator(dit) != korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  BoundWalk lows(minimums);
  BoundWalk highs(maximums);
  ControlPointValueTable changes;
  const ControlPointAddress* a;
  const ControlPointValue* delta;
  while ((a = ait.GetNextAddress()) != nullptr && (delta = dit.GetNextValue()) != nullptr) {
    // Both bounds advance for each address, even one without a stored value that skips the
    // clamping, so that later addresses still meet the bound of their own position.
    const ControlPointValue* low = lows.Next();
    const ControlPointValue* high = highs.Next();
    const ControlPointValue* stored = _store.GetValue(*a);
    // There is nothing to add to, so the delta itself becomes the value: a delta of 5 under a
    // maximum of 3 stores 5.
    if (stored == nullptr) {
      (void)PutVirtualControlPoint(_store, *a, *delta, &changes, false);
      continue;
    }
    // The sum is built on a copy, so the stored value changes only through the put, which can then
    // compare old with new and derive the master entries.
    ControlPointValue sum(*stored);
    sum += *delta;
    sum.SetTimeStamp(delta->GetTimeStamp());
    // The minimum is applied before the maximum, so the maximum wins if the two cross. With 10
    // stored, a delta of 5 and a maximum of 12, the sum 15 is stored as 12.
    if (low != nullptr && sum < *low) sum = *low;
    if (high != nullptr && sum > *high) sum = *high;
    (void)PutVirtualControlPoint(_store, *a, sum, &changes, false);
  }
  ReportChanges(changes);
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::RequestControlPointValues(const korvel::String& tag,
                                                     const ControlPointAddressSetRef& addresses,
                                                     uint32, IControlPointValueSubscriber*) {
  ControlPointValueTable results;
  // A null reference skips the walk but still reaches the answer below, so the requester gets an
  // empty result rather than silence.
  if (addresses()) {
    ControlPointAddressSetIterator it;
    if (addresses->GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
      const ControlPointValue* stored = _store.GetValue(*a);
      if (stored != nullptr && results.Put(*a, *stored) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
    }
  }
  const TableAddressSet<ControlPointValue> resultAddresses(&results);
  TableValueSet resultValues(&results);
  // The answer is delivered before this method returns, and both sets are views of the local
  // results table, so a receiver must copy what it wants to keep.
  ControlPointValuesRequestReturned(tag, &resultAddresses, &resultValues);
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::CancelControlPointValuesRequest(const korvel::String&,
                                                           IControlPointValueSubscriber*) {
  return korvel::B_ERROR;
}

status_t HostMixerSession::CopyControlPointValues(const ControlPointAddressSetRef& source,
                                                  const ControlPointAddressSetRef& destination) {
  if (!source() || !destination()) return korvel::B_NO_ERROR;
  // The sources are gathered in a queue because they are needed by index, possibly several times
  // over, while the set offers only a forward walk.
  korvel::Queue<ControlPointAddress> sources;
  ControlPointAddressSetIterator sit;
  if (source->GetIterator(sit) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (const ControlPointAddress* a; (a = sit.GetNextAddress()) != nullptr;) {
    if (sources.AddTail(*a) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
  }
  // This also protects the modulo below from dividing by zero.
  if (sources.IsEmpty()) return korvel::B_NO_ERROR;
  ControlPointAddressSetIterator dit;
  if (destination->GetIterator(dit) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  ControlPointValueTable changes;
  const ControlPointValue unset;
  uint32 i = 0;
  for (const ControlPointAddress* d; (d = dit.GetNextAddress()) != nullptr; i++) {
    // The sources repeat when there are more destinations: two sources and five destinations are
    // paired as 0, 1, 0, 1, 0.
    const ControlPointValue* stored = _store.GetValue(sources[i % sources.GetNumItems()]);
    // Copy the value out first: the put may move the store's entries.
    const ControlPointValue value = stored ? *stored : unset;
    (void)PutVirtualControlPoint(_store, *d, value, &changes, true);
  }
  ReportChanges(changes);
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::SendMessageToGateway(const korvel::MessageRef&,
                                                IUpdateGatewaySubscriber*) {
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::SetAutoSelects(const ControlPointAddress& category,
                                          const IndexRangeSet& ranges) {
  const uint32 numTokens = category.GetNumLeadingTokens();
  IndexValueTable wanted;
  if (ranges.UnpackValues(wanted, nullptr) != korvel::B_NO_ERROR) return korvel::B_ERROR;

  // Decide on the whole store first and put afterwards, so the walk never sees its own puts.
  korvel::Queue<ControlPointAddress> toChange;
  // Runs parallel to toChange: entry i is the state wanted for address i, so the two queues must
  // be filled together.
  korvel::Queue<bool> toState;
  // The wanted indices that already have a stored Select point; the last loop creates points for
  // the others.
  korvel::Hashtable<int16, bool> present;
  for (auto it = _store.GetIterator(); it.HasData();) {
    const ControlPointAddress& address = *it.GetNextKey();
    const ControlPointValue* stored = _store.GetValue(address);
    const int32 select = FindSelectSlot(address);
    if (select < 0) continue;
    bool sameCategory = true;
    for (uint32 s = 0; s < numTokens && sameCategory; s++) {
      sameCategory = (address.GetSlot(s) == category.GetSlot(s));
    }
    if (!sameCategory) continue;
    // For (Input, Select, 1) the Select sits in slot 1 and the index, 1, in slot 2.
    const int16 index = address.GetSlot(static_cast<uint32>(select) + 1);
    const bool selected = wanted.ContainsKey(index);
    // Recorded even when the point is already true, because otherwise the last loop would treat it
    // as missing and put it again.
    if (selected && present.Put(index, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // Points that already have the wanted state are left out and so cause no put. With 0 true, 1
    // false and {1, 2} wanted, 0 turns false, 1 turns true and 2 is created later.
    if (IsTrue(stored) != selected) {
      if (toChange.AddTail(address) != korvel::B_NO_ERROR ||
          toState.AddTail(selected) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
    }
  }

  ControlPointValueTable changes;
  for (uint32 i = 0; i < toChange.GetNumItems(); i++) {
    (void)PutVirtualControlPoint(_store, toChange[i], MakeBoolValue(toState[i]), &changes, true);
  }
  // A new point needs two slots behind the category, one for Select and one for the index; a
  // longer category only has its stored points updated.
  if (numTokens + 2 <= kSlots) {
    for (auto it = wanted.GetIterator(); it.HasData();) {
      const int16 index = *it.GetNextKey();
      if (present.ContainsKey(index)) continue;
      ControlPointAddress point;
      for (uint32 s = 0; s < numTokens; s++) point.SetSlot(s, category.GetSlot(s));
      point.SetSlot(numTokens, kz::Select);
      point.SetSlot(numTokens + 1, index);
      (void)PutVirtualControlPoint(_store, point, MakeBoolValue(true), &changes, true);
    }
  }
  ReportChanges(changes);
  return korvel::B_NO_ERROR;
}

status_t HostMixerSession::HandleRecallAutoSelects(const korvel::MessageRef& msg) {
  // Handles both a deflated and a plain message; the rest of the method reads only the result.
  const korvel::MessageRef plain = korvel::InflateMessage(msg);
  if (!plain.IsValid()) return korvel::B_ERROR;
  korvel::Queue<ControlPointAddress> categories;
  if (GetControlPointAddressesFromMessage(categories, *plain) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "HostMixerSession:  unreadable address list in auto-select recall\n");
    return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < categories.GetNumItems(); i++) {
    const char* text;
    // A category without its string, or with one that cannot be parsed, is skipped on its own; the
    // others are still applied and the method returns 0.
    if (plain->FindString(AUTO_SELECT_FIELD_VALUES, i, text) != korvel::B_NO_ERROR) continue;
    IndexRangeSet ranges;
    if (ranges.FromString(text, true) != korvel::B_NO_ERROR) continue;
    (void)SetAutoSelects(categories[i], ranges);
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
