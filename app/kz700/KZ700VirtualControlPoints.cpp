// The scheduler's virtual control points: the values mixerd holds itself, the two packed
// wait/fade tables and the initial values that newly subscribed virtual points report.
#include "app/controlpoints/KZTokens.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "app/gateways/TableValueSet.h"
#include "app/util/UtilityFunctions.h"

namespace vexo {

using namespace kz;

namespace {

// The label token may stand in whichever of the eight slots, so all are tried. Initial values and
// the label deletion both rest on this test.
bool HasLabelSlot(const ControlPointAddress& a) {
  for (uint32 i = 0; i < 8; i++) {
    if (a.GetSlot(i) == Label) return true;
  }
  return false;
}

}  // namespace

korvel::String KZ700SubscriptionScheduler::GetDefaultMediaSearchPath() {
  // The support folder without its trailing separator, and the flash files folder beside it.
  const korvel::String full = GetSupportFilesDirectoryPath();
  // The loop stops at one character, so a path that is only "/" does not become empty.
  uint32 length = full.Length();
  while (length > 1 && full.Cstr()[length - 1] == '/') length--;
  korvel::String support;
  (void)support.SetCstr(full.Cstr(), length);
  korvel::String flash;
  // The slash itself is kept in the copy. Without a slash the copy is skipped and the entry
  // becomes the relative name flashfiles.
  const int32 slash = support.LastIndexOf('/');
  if (slash >= 0) (void)flash.SetCstr(support.Cstr(), static_cast<uint32>(slash + 1));
  flash += "flashfiles";
  korvel::String path = support;
  path += ":/mnt/*/tplmaudio:";
  path += flash;
  path += ":/tplmaudio";
  return path;
}

korvel::String KZ700SubscriptionScheduler::GetDefaultRecordingSearchPath() {
  return korvel::String("/mnt/*/tplmaudio");
}

// Picks the value from the tokens alone and stores nothing. The order of the tests matters: the
// Tapeloom and Script branch answers before the label test, so (Tapeloom, Label, 1) starts as
// false while (System, Label, 3) starts as an empty string.
ControlPointValue KZ700SubscriptionScheduler::GetInitialVirtualValue(
    const ControlPointAddress& a) {
  const int16 s0 = a.GetSlot(0), s1 = a.GetSlot(1), s2 = a.GetSlot(2);
  if (s0 == PageGroup) return MakeInt32Value((s1 == Size) ? 1 : 0);
  if (s0 == Script && (s1 == Label || s1 == Command)) return MakeStringValue(korvel::String());
  if (s0 == Script && s1 == Status) return MakeInt32Value(0);
  if (s0 == Tapeloom || s0 == Script) {
    if (s1 == Media && s2 == Path) return MakeStringValue(GetDefaultMediaSearchPath());
    if (s1 == Recording && s2 == Path) return MakeStringValue(GetDefaultRecordingSearchPath());
    return MakeBoolValue(false);
  }
  if (HasLabelSlot(a)) return MakeStringValue(korvel::String());
  return MakeBoolValue(false);
}

// Null means that neither table has a cell for the address, which then belongs to the plain
// virtual table.
const KZ700SubscriptionScheduler::PackedWaitFadeArray* KZ700SubscriptionScheduler::WaitFadeArrayOf(
    const ControlPointAddress& a) const {
  if (_busOutputWaitFade.GetCell(a)) return &_busOutputWaitFade;
  if (_inputAuxWaitFade.GetCell(a)) return &_inputAuxWaitFade;
  return nullptr;
}

// A cell in a wait/fade table answers first and always has a value. The default therefore counts
// only for a plain point with nothing stored, and it is then stored, although the method is const.
const ControlPointValue* KZ700SubscriptionScheduler::GetVirtualControlPoint(
    const ControlPointAddress& a, const ControlPointValue* optDefault) const {
  const int32* cell = _busOutputWaitFade.GetCell(a);
  if (cell == nullptr) cell = _inputAuxWaitFade.GetCell(a);
  if (cell != nullptr) {
    // The result points to one shared scratch value that the next cell read overwrites, so copy it
    // before reading another cell.
    _scratch.SetInt32(*cell);
    return &_scratch;
  }
  const ControlPointValue* stored = _virtual.GetValue(a);
  if (stored != nullptr || optDefault == nullptr) return stored;
  return _virtual.PutAndGet(a, *optDefault);
}

// Common path of the setters for one address. It only collects changes in optChanged; the caller
// hands them to ReportChanged.
status_t KZ700SubscriptionScheduler::PutVirtualControlPointAux(const ControlPointAddress& a,
                                                               const ControlPointValue& value,
                                                               ControlPointValueTable* optChanged,
                                                               bool notify) {
  PackedWaitFadeArray* table = const_cast<PackedWaitFadeArray*>(WaitFadeArrayOf(a));
  if (table != nullptr) {
    // A cell holds an int32, so a value of another type is written as 0: a float of 2.5 leaves 0.
    const int32 v = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : 0;
    bool changed = false;
    (void)table->SetValue(a, static_cast<uint32>(v), &changed);
    if (changed && notify && optChanged) (void)optChanged->Put(a, MakeInt32Value(v));
    return korvel::B_NO_ERROR;
  }
  const status_t ret = PutVirtualControlPoint(_virtual, a, value, optChanged, notify);
  // Script points go to their handler after the store, whatever it returned, and skip the deck
  // handling below.
  if (a.GetSlot(0) == Script) {
    HandleScriptUpdate(a, value);
    return ret;
  }
  // The mode is read after the store, so a put of (System, Type) is already judged by its new
  // value.
  if (IsPureVirtualKZ()) HandleDeckPointSet(a, value, optChanged);
  return ret;
}

// Both sets are built on the same table, which keeps each address paired with its value. An empty
// table makes no call.
void KZ700SubscriptionScheduler::ReportChanged(ControlPointValueTable& changed) {
  if (changed.IsEmpty()) return;
  TableAddressSet<ControlPointValue> addresses(&changed);
  TableValueSet values(&changed);
  ControlPointsChangedLocally(addresses, values);
}

void KZ700SubscriptionScheduler::SetVirtualControlPoints(const IControlPointAddressSet& addresses,
                                                         const IControlPointValueSet& values,
                                                         bool notify) {
  // Only the outermost setter opens and closes the script batch; a setter called from inside a
  // handler joins the open one. The decrement below must be reached on every path, so a failed
  // iterator skips the block instead of returning.
  if (_scriptUpdateDepth++ == 0) BeginHandleScriptUpdateBatch();
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) == korvel::B_NO_ERROR &&
      values.GetIterator(vit) == korvel::B_NO_ERROR) {
    ControlPointValueTable changed;
    for (;;) {
      const ControlPointAddress* a = ait.GetNextAddress();
      const ControlPointValue* v = (a != nullptr) ? vit.GetNextValue() : nullptr;
      if (a == nullptr || v == nullptr) break;
      // The value has been taken already, so skipping an address of another location keeps the two
      // iterators in step.
      if (GetControlPointAddressAffinity(*a) != SCHEDULER_LOCATION_VIRTUAL) continue;
      (void)PutVirtualControlPointAux(*a, *v, &changed, notify);
    }
    ReportChanged(changed);
  }
  if (--_scriptUpdateDepth == 0) EndHandleScriptUpdateBatch();
}

void KZ700SubscriptionScheduler::SetVirtualControlPoint(const ControlPointAddress& a,
                                                        const ControlPointValue& value,
                                                        bool notify) {
  if (_scriptUpdateDepth++ == 0) BeginHandleScriptUpdateBatch();
  if (GetControlPointAddressAffinity(a) == SCHEDULER_LOCATION_VIRTUAL) {
    ControlPointValueTable changed;
    (void)PutVirtualControlPointAux(a, value, &changed, notify);
    ReportChanged(changed);
  }
  if (--_scriptUpdateDepth == 0) EndHandleScriptUpdateBatch();
}

void KZ700SubscriptionScheduler::SetVirtualTable(const ControlPointValueTable& values,
                                                 bool notify) {
  if (_scriptUpdateDepth++ == 0) BeginHandleScriptUpdateBatch();
  ControlPointValueTable changed;
  for (auto it = values.GetIterator(); it.HasData();) {
    // Address and value are copied, so the handlers run by the put cannot change them underneath.
    const ControlPointAddress a = *it.GetNextKey();
    const ControlPointValue v = *it.GetNextValue();
    if (GetControlPointAddressAffinity(a) != SCHEDULER_LOCATION_VIRTUAL) continue;
    (void)PutVirtualControlPointAux(a, v, &changed, notify);
  }
  ReportChanged(changed);
  if (--_scriptUpdateDepth == 0) EndHandleScriptUpdateBatch();
}

void KZ700SubscriptionScheduler::AddVirtualControlPoints(const IControlPointAddressSet& addresses,
                                                         const IControlPointValueSet& amounts,
                                                         const IControlPointValueSet* optMinimums,
                                                         const IControlPointValueSet* optMaximums,
                                                         bool notify) {
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit, minIt, maxIt;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      amounts.GetIterator(vit) != korvel::B_NO_ERROR) {
    return;
  }
  const bool haveMin = optMinimums && optMinimums->GetIterator(minIt) == korvel::B_NO_ERROR;
  const bool haveMax = optMaximums && optMaximums->GetIterator(maxIt) == korvel::B_NO_ERROR;
  const ControlPointValue* minimum = nullptr;
  const ControlPointValue* maximum = nullptr;
  ControlPointValueTable changed;
  for (;;) {
    const ControlPointAddress* a = ait.GetNextAddress();
    const ControlPointValue* amount = (a != nullptr) ? vit.GetNextValue() : nullptr;
    if (a == nullptr || amount == nullptr) break;
    // The limits keep their last value when their sets run out.
    if (haveMin) {
      const ControlPointValue* m = minIt.GetNextValue();
      if (m) minimum = m;
    }
    if (haveMax) {
      const ControlPointValue* m = maxIt.GetNextValue();
      if (m) maximum = m;
    }
    if (GetControlPointAddressAffinity(*a) != SCHEDULER_LOCATION_VIRTUAL) continue;
    // Without a default this read stores nothing. Null means no value yet, and the amount is then
    // taken as it is, without the limits.
    const ControlPointValue* current = GetVirtualControlPoint(*a, nullptr);
    ControlPointValue sum;
    if (current == nullptr) {
      sum = *amount;
    } else {
      // The copy is needed because current may point to the shared scratch value.
      sum = *current;
      sum += *amount;
      sum.SetTimeStamp(amount->GetTimeStamp());
      // With 10 stored, an amount of 3 and a maximum of 12, the sum 13 becomes 12. The maximum is
      // tested last and wins if the limits cross.
      if (minimum && sum < *minimum) sum = *minimum;
      if (maximum && sum > *maximum) sum = *maximum;
    }
    (void)PutVirtualControlPointAux(*a, sum, &changed, notify);
  }
  ReportChanged(changed);
}

// The addresses are collected first because putting an unset value removes the entry, which must
// not happen under the running iterator. The puts go straight to the table, so no script handler
// runs.
void KZ700SubscriptionScheduler::DeleteLabelControlPoints() {
  korvel::Queue<ControlPointAddress> labels;
  for (auto it = _virtual.GetIterator(); it.HasData();) {
    const ControlPointAddress* a = it.GetNextKey();
    if (HasLabelSlot(*a)) (void)labels.AddTail(*a);
  }
  const ControlPointValue unset;
  ControlPointValueTable changed;
  for (uint32 i = 0; i < labels.GetNumItems(); i++) {
    (void)PutVirtualControlPoint(_virtual, labels[i], unset, &changed, true);
  }
  ReportChanged(changed);
}

// A missing type means no, and so does an int32 of 0. Every other stored value means yes, even a
// bool of false.
bool KZ700SubscriptionScheduler::IsPureVirtualKZ() const {
  const ControlPointValue* type = _virtual.GetValue(ControlPointAddress(System, Type));
  if (type == nullptr) return false;
  return !(type->GetType() == CPV_TYPE_INT32 && type->GetInt32() == 0);
}

// The second table trims what the first one left.
ControlPointAddressSetRef KZ700SubscriptionScheduler::RemoveWaitFadeZeroRows(
    const ControlPointAddressSetRef& set) const {
  return _inputAuxWaitFade.RemoveZeroRows(_busOutputWaitFade.RemoveZeroRows(set));
}

}  // namespace vexo
