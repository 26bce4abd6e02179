/*
 * Fans page offsets out to registered subscribers: PagesChanged stores them and goes through
 * UpdateSubscriber for each one, while UpdateSubscriber with null loops back into PagesChanged to
 * refresh the whole group.
 */
#include "app/gateways/SimplePageController.h"

namespace vexo {

SimplePageController::~SimplePageController() {
  for (auto it = _subscribers.GetIterator(); it.HasData();) DumpSubscriber(*it.GetNextKey());
  _subscribers.Clear();
}

void SimplePageController::UpdateSubscriber(IPageChangeSubscriber* subscriber) {
  if (subscriber == nullptr) {
    PagesChanged(_offsets);
  } else {
    subscriber->PagesChanged(_offsets);
  }
}

void SimplePageController::RegisterSubscriber(IPageChangeSubscriber* subscriber) {
  // Null must stay out of the table: PagesChanged would hand it to UpdateSubscriber, which would
  // call PagesChanged again without end.
  if (subscriber == nullptr) return;
  if (_subscribers.Put(subscriber, true) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

void SimplePageController::UnregisterSubscriber(IPageChangeSubscriber* subscriber) {
  (void)_subscribers.Remove(subscriber);
}

void SimplePageController::PagesChanged(const PageIndexOffsets& offsets) {
  _offsets = offsets;
  // The registered iterator survives a subscriber that unregisters itself while it is updated.
  for (auto it = _subscribers.GetIterator(); it.HasData();) UpdateSubscriber(*it.GetNextKey());
}

}  // namespace vexo
