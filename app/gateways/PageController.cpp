/*
 * Implements the page offsets and the link between a subscriber and its controller.
 * SetPageController changes both ends, while DumpSubscriber clears only the subscriber's.
 */
#include "app/gateways/PageController.h"

#include <cassert>
#include <cstdio>

namespace vexo {

int16 PageIndexOffsets::GetIndexOffset(uint32 position) const {
  assert(position < kNumPageIndexPositions && "page index position out of range");
  return _offsets[position];
}

void PageIndexOffsets::SetIndexOffset(uint32 position, int16 value) {
  assert(position < kNumPageIndexPositions && "page index position out of range");
  _offsets[position] = value;
}

bool PageIndexOffsets::operator==(const PageIndexOffsets& other) const {
  for (uint32 i = 0; i < kNumPageIndexPositions; i++) {
    if (_offsets[i] != other._offsets[i]) return false;
  }
  return true;
}

korvel::String PageIndexOffsets::ToString() const {
  korvel::String text("PIO");
  for (uint32 i = 0; i < kNumPageIndexPositions; i++) {
    // The longest piece, " i2=-32768", takes 10 characters and a terminator.
    char buf[32];
    std::snprintf(buf, sizeof(buf), " i%lu=%i", static_cast<unsigned long>(i),
                  static_cast<int>(_offsets[i]));
    text += buf;
  }
  return text;
}

// The derived part is already gone here, so UnregisterSubscriber may use the pointer only to find
// its entry, not to call PagesChanged.
IPageChangeSubscriber::~IPageChangeSubscriber() { SetPageController(nullptr); }

void IPageChangeSubscriber::SetPageController(IPageController* controller) {
  if (controller == _pageController) return;
  if (_pageController != nullptr) _pageController->UnregisterSubscriber(this);
  // Set before registering, so RegisterSubscriber already sees the new controller.
  _pageController = controller;
  if (_pageController != nullptr) _pageController->RegisterSubscriber(this);
}

void IPageController::DumpSubscriber(IPageChangeSubscriber* subscriber) {
  if (subscriber != nullptr) subscriber->_pageController = nullptr;
}

}  // namespace vexo
