/*
 * Records timed values and answers with the peak of a sliding time window. One set of events is
 * linked in two ways: the queue keeps them in order of arrival, for expiry, and the tree links the
 * same queue slots by value, for the peak. Adding and asking both expire old events from the head
 * of the queue first. Because the tree holds plain pointers into the queue, an event must leave
 * the tree before its slot is removed, and the queue must not grow while the tree is in use.
 */
#include "app/util/WindowedMaxHistory.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace vexo {

WindowedMaxHistory::WindowedMaxHistory() : _root(nullptr), _windowLength(0), _capacity(3) {}

WindowedMaxHistory::~WindowedMaxHistory() {
  _root = nullptr;
  _events.Clear(true);
}

status_t WindowedMaxHistory::SetWindowSize(uint32 capacity, uint32 windowLength) {
  if (capacity < 2) capacity = 2;
  // The root is forgotten together with the events, since it would otherwise point at a cleared
  // slot.
  _root = nullptr;
  _events.Clear();
  // The settings are written only after the room is reserved, so a failure leaves the old ones in
  // place.
  if (_events.EnsureSize(capacity) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  _windowLength = windowLength;
  _capacity = capacity;
  return korvel::B_NO_ERROR;
}

void WindowedMaxHistory::InsertIntoTree(Event* e) {
  e->spice = std::rand();
  // The parent is reset but the child links are kept, because RemoveFromTree also passes the root
  // of a whole cut-off subtree.
  e->parent = nullptr;
  if (_root == nullptr) {
    _root = e;
    return;
  }
  Event* node = _root;
  while (true) {
    bool goLeft;
    if (e->value < node->value) {
      goLeft = true;
    } else if (e->value > node->value) {
      goLeft = false;
    } else {
      // Equal values are placed by their random numbers, so that a run of equal values does not
      // form one long chain. With a node holding 7, a new event with 3 goes left and one with 9
      // goes right.
      goLeft = (node->spice >= e->spice);
    }
    Event*& link = goLeft ? node->leftChild : node->rightChild;
    if (link == nullptr) {
      link = e;
      e->parent = node;
      return;
    }
    node = link;
  }
}

// Puts replacement, which may be null, where e hangs now. It reads e's parent link and leaves e's
// own links alone, so the caller clears those afterwards.
void WindowedMaxHistory::ReplaceChildLink(Event* e, Event* replacement) {
  if (replacement != nullptr) replacement->parent = e->parent;
  if (e->parent == nullptr) {
    _root = replacement;
  } else if (e->parent->leftChild == e) {
    e->parent->leftChild = replacement;
  } else {
    e->parent->rightChild = replacement;
  }
}

void WindowedMaxHistory::RemoveFromTree(Event* e) {
  Event* detached = nullptr;
  if ((e->leftChild != nullptr) && (e->rightChild != nullptr)) {
    // Two children cannot both take the one place of e. The right child moves up, and the left
    // subtree is cut off whole and inserted again from the root, its children travelling with it.
    detached = e->leftChild;
    detached->parent = nullptr;
    ReplaceChildLink(e, e->rightChild);
  } else {
    ReplaceChildLink(e, (e->leftChild != nullptr) ? e->leftChild : e->rightChild);
  }
  e->parent = e->leftChild = e->rightChild = nullptr;
  if (detached != nullptr) InsertIntoTree(detached);
}

void WindowedMaxHistory::DropOldestEvent() {
  if (_events.IsEmpty()) return;
  // The event is unlinked while its slot still exists; after the removal the tree would point at a
  // dead slot.
  RemoveFromTree(&_events.Head());
  (void)_events.RemoveHead();
}

// Stops at the first event still inside the window, which relies on callers passing times that do
// not go back. With a window of 100, an event at time 0 stays through 99 and goes at 100. An event
// later than now is kept, and that check also keeps the unsigned subtraction from wrapping.
void WindowedMaxHistory::ExpireEvents(uint64 now) {
  // Compared as a difference so that a time near the end of the range cannot wrap.
  while (_events.HasItems() && (now >= _events.Head().when) &&
         (now - _events.Head().when >= _windowLength)) {
    DropOldestEvent();
  }
}

void WindowedMaxHistory::AddEvent(uint64 now, float value) {
  ExpireEvents(now);
  if ((_events.GetNumItems() >= _capacity) && (_events.GetNumItems() >= 2)) {
    Event& oldest = _events[0];
    Event& second = _events[1];
    // With capacity 2 holding 5 at time 0 and 1 at time 10, adding 2 at time 20 turns the second
    // event into 5 at time 0 before the head goes. On a tie nothing is copied, since the second
    // event holds the same value for longer.
    if (oldest.value > second.value) {
      // The place in the tree depends on the value, so the event is taken out before its value
      // changes and put back afterwards.
      RemoveFromTree(&second);
      second.when = oldest.when;
      second.value = oldest.value;
      InsertIntoTree(&second);
    }
    DropOldestEvent();
  }
  Event e;
  e.when = now;
  e.value = value;
  // The queue holds fewer events than its reserved room here, so it does not grow and no event
  // that the tree points at moves.
  assert(((_events.GetNumAllocatedItemSlots() == 0) ||
          (_events.GetNumItems() < _events.GetNumAllocatedItemSlots())) &&
         "WindowedMaxHistory: event queue would grow under the tree");
  if (_events.AddTail(e) != korvel::B_NO_ERROR) return;
  // The copy inside the queue is linked, not the local e, which ends with this call.
  InsertIntoTree(&_events.Tail());
}

status_t WindowedMaxHistory::GetMaxValue(uint64 now, float& retValue) {
  ExpireEvents(now);
  if (_root == nullptr) return korvel::B_ERROR;
  const Event* e = _root;
  while (e->rightChild != nullptr) e = e->rightChild;
  retValue = e->value;
  return korvel::B_NO_ERROR;
}

void WindowedMaxHistory::PrintSubtree(const Event* e, uint32 depth, const char* title) const {
  if (e == nullptr) return;
  for (uint32 i = 0; i < depth; i++) std::printf(" ");
  std::printf("e=%p leftChild=%p rightChild=%p parent=%p value=%f spice=%i when=%llu title=[%s]\n",
              static_cast<const void*>(e), static_cast<const void*>(e->leftChild),
              static_cast<const void*>(e->rightChild), static_cast<const void*>(e->parent),
              static_cast<double>(e->value), static_cast<int>(e->spice),
              static_cast<unsigned long long>(e->when), title);
  PrintSubtree(e->leftChild, depth + 1, title);
  PrintSubtree(e->rightChild, depth + 1, title);
}

void WindowedMaxHistory::PrintNodeTree(const char* title) const {
  // A null pointer must not reach the %s of printf.
  if (title == nullptr) title = "";
  std::printf("NODE TREE root=%p [%s]\n", static_cast<const void*>(_root), title);
  PrintSubtree(_root, 1, title);
}

}  // namespace vexo
