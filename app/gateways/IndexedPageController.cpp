/*
 * Turns one index list and one scroll position into separate page offsets for the registered
 * subscribers. SetIndex and PagesChanged store the inputs, GetOffsetsForSlot combines them with
 * the slot a subscriber registered under, and UpdateSubscriber delivers the result. SetIndex
 * pushes nothing by itself, so a call to UpdateSubscribers has to follow it, while PagesChanged
 * stores and pushes in one step.
 */
#include "app/gateways/IndexedPageController.h"

namespace vexo {

IndexedPageController::IndexedPageController(const PageIndexOffsets& multipliers)
    : _registrationSlot(0), _multipliers(multipliers), _indexList(nullptr), _position(0) {}

IndexedPageController::~IndexedPageController() {
  for (auto it = _subscribers.GetIterator(); it.HasData();) DumpSubscriber(*it.GetNextKey());
  _subscribers.Clear();
}

void IndexedPageController::UpdateSubscriber(IPageChangeSubscriber* subscriber) {
  if (subscriber == nullptr) {
    UpdateSubscribers();
    return;
  }
  const uint32* slot = _subscribers.GetValue(subscriber);
  if (slot == nullptr) return;
  subscriber->PagesChanged(GetOffsetsForSlot(*slot));
}

void IndexedPageController::RegisterSubscriber(IPageChangeSubscriber* subscriber) {
  if (subscriber == nullptr) return;
  if (_subscribers.Put(subscriber, _registrationSlot) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

void IndexedPageController::UnregisterSubscriber(IPageChangeSubscriber* subscriber) {
  (void)_subscribers.Remove(subscriber);
}

const StripIndexList* IndexedPageController::GetControllerIndex(bool) const { return _indexList; }

void IndexedPageController::PagesChanged(const PageIndexOffsets& offsets) {
  _upstream = offsets;
  UpdateSubscribers();
}

// The list is compared by pointer, so a list edited in place at an unchanged position still gives
// false.
bool IndexedPageController::SetIndex(const StripIndexList* list, uint32 position) {
  if (list == _indexList && position == _position) return false;
  _indexList = list;
  _position = position;
  return true;
}

void IndexedPageController::UpdateSubscribers() {
  // The registered iterator survives a subscriber that unregisters itself while it is updated.
  for (auto it = _subscribers.GetIterator(); it.HasData();) {
    IPageChangeSubscriber* subscriber = *it.GetNextKey();
    // A null key passed on would mean "update everybody" to UpdateSubscriber and recurse without
    // end.
    if (subscriber != nullptr) UpdateSubscriber(subscriber);
  }
}

PageIndexOffsets IndexedPageController::GetOffsetsForSlot(uint32 slot) const {
  // Added in 64 bits: slot 1 with position 0xFFFFFFFF would wrap to entry 0 in 32 bits, but here
  // it falls past the end.
  const uint64 k = static_cast<uint64>(slot) + _position;
  if (_indexList == nullptr || k >= _indexList->GetNumItems()) return PageIndexOffsets(0, 0, 1);
  // A list value above 32767 wraps to a negative index before it is multiplied.
  const int16 v = static_cast<int16>(static_cast<uint16>((*_indexList)[static_cast<uint32>(k)]));
  PageIndexOffsets result;
  for (uint32 p = 0; p < kNumPageIndexPositions; p++) {
    // With multiplier 2, list value 5 and upstream offset 3 the result is 13. Larger results keep
    // their low 16 bits: 200 * 200 = 40000 is stored as -25536.
    const uint32 product = static_cast<uint32>(static_cast<int32>(_multipliers.GetIndexOffset(p))) *
                           static_cast<uint32>(static_cast<int32>(v));
    const uint32 sum =
        product + static_cast<uint32>(static_cast<int32>(_upstream.GetIndexOffset(p)));
    result.SetIndexOffset(p, static_cast<int16>(static_cast<uint16>(sum)));
  }
  return result;
}

int32 IndexedPageController::GetSubscriberSlot(IPageChangeSubscriber* subscriber) const {
  const uint32* slot = _subscribers.GetValue(subscriber);
  return (slot != nullptr) ? static_cast<int32>(*slot) : -1;
}

}  // namespace vexo
