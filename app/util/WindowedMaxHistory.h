// WindowedMaxHistory.h: the peak hold of the dB meters: the largest value recorded within a sliding
// time window, kept in a fixed number of events.
#ifndef VEXO_UTIL_WINDOWEDMAXHISTORY_H
#define VEXO_UTIL_WINDOWEDMAXHISTORY_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;

// The events live in a queue used as a ring of fixed capacity, and a binary search tree ordered by
// value links them in place: the queue is reserved once (SetWindowSize) and never grows while
// events are in it, so no event moves and no operation allocates. A history that is never
// configured holds at most 3 events, in the queue's inline slots. Times are in the caller's unit;
// an event whose time plus the window length is not above now has expired.
//
// Owned by value by one user on one thread; not locked, not copyable (the tree points into the
// queue).
class WindowedMaxHistory {
 public:
  // Empty, capacity 3, window length 0.
  WindowedMaxHistory();
  ~WindowedMaxHistory();
  WindowedMaxHistory(const WindowedMaxHistory&) = delete;
  WindowedMaxHistory& operator=(const WindowedMaxHistory&) = delete;

  // SetWindowSize: forgets every event and reserves room for capacity events (raised to 2 when
  // smaller). 0; or -1 when the room cannot be had, the history then empty with its old window
  // length and capacity.
  status_t SetWindowSize(uint32 capacity, uint32 windowLength);

  // AddEvent: records value at time now, after expiring old events. When the history is full the
  // oldest event is dropped, but a peak it holds moves into the next oldest event (which then takes
  // the peak's time as well), so a full history never loses its maximum early.
  void AddEvent(uint64 now, float value);

  // GetMaxValue: expires old events, then 0 with the largest remaining value, or -1 (retValue
  // untouched) when none remains.
  status_t GetMaxValue(uint64 now, float& retValue);

  // PrintNodeTree: writes the tree to standard output, in pre-order, for debugging.
  void PrintNodeTree(const char* title) const;

  uint32 GetCapacity() const { return _capacity; }
  uint64 GetWindowLength() const { return _windowLength; }
  uint32 GetNumEvents() const { return _events.GetNumItems(); }

 private:
  struct Event {
    Event* parent = nullptr;
    Event* leftChild = nullptr;
    Event* rightChild = nullptr;
    int32 spice = 0;  // random tie-break among equal values
    uint64 when = 0;
    float value = 0.0f;
  };

  void InsertIntoTree(Event* e);
  void RemoveFromTree(Event* e);
  void ReplaceChildLink(Event* e, Event* replacement);
  void DropOldestEvent();
  void ExpireEvents(uint64 now);
  void PrintSubtree(const Event* e, uint32 depth, const char* title) const;

  Event* _root;
  korvel::Queue<Event> _events;
  uint64 _windowLength;
  uint32 _capacity;
};

}  // namespace vexo

#endif
