// PageController.h: the page offsets that paged views hand to the controls of their strips, and
// the two interfaces that connect a page controller with its subscribers. Controllers are
// themselves page-change subscribers, so they chain: a view drives its strips, an indexed strip
// drives its cells, each cell drives its controls.
//
// Ownership: a controller does not own its subscribers and a subscriber does not own its
// controller; both keep plain pointers. A subscriber destroyed first unregisters itself; a
// controller destroyed first detaches its subscribers (DumpSubscriber) so that they never call it
// again. One thread (the one that owns the subscribers), no lock.
#ifndef VEXO_GATEWAYS_PAGECONTROLLER_H
#define VEXO_GATEWAYS_PAGECONTROLLER_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

// Number of index positions of a set of page offsets.
constexpr uint32 kNumPageIndexPositions = 3;

// The index position whose non-zero offset marks a missing strip: a subscriber that receives it
// subscribes to nothing.
constexpr uint32 kMissingPageIndexPosition = 2;

// A channel-strip index list: the index values shown, in display order. Owned by whoever hands
// out a pointer to it.
using StripIndexList = korvel::Queue<unsigned long>;

// PageIndexOffsets: three 16-bit offsets, of index positions 0, 1 and 2. Positions 0 and 1
// multiply a subscriber's page deltas; a non-zero position 2 means the subscriber has no strip.
class PageIndexOffsets {
 public:
  PageIndexOffsets() : PageIndexOffsets(0, 0, 0) {}
  PageIndexOffsets(int16 i0, int16 i1, int16 i2) : _offsets{i0, i1, i2} {}

  // position must be below kNumPageIndexPositions (asserted).
  int16 GetIndexOffset(uint32 position) const;
  void SetIndexOffset(uint32 position, int16 value);

  // Equal when all three offsets are.
  bool operator==(const PageIndexOffsets& other) const;
  bool operator!=(const PageIndexOffsets& other) const { return !(*this == other); }

  // "PIO" followed by " i%lu=%i" per position: PIO i0=3 i1=0 i2=0.
  korvel::String ToString() const;

 private:
  int16 _offsets[kNumPageIndexPositions];
};

class IPageController;

// IPageChangeSubscriber: something whose page offsets come from a page controller. Holds the plain
// pointer to the controller it is attached to (null when none).
class IPageChangeSubscriber {
 public:
  IPageChangeSubscriber() : _pageController(nullptr) {}
  // Unregisters from the current controller, if any.
  virtual ~IPageChangeSubscriber();
  IPageChangeSubscriber(const IPageChangeSubscriber&) = delete;
  IPageChangeSubscriber& operator=(const IPageChangeSubscriber&) = delete;

  // PagesChanged: the controller hands this subscriber its new offsets.
  virtual void PagesChanged(const PageIndexOffsets& offsets) = 0;

  // SetPageController: nothing when controller is the current one; otherwise unregisters from the
  // current one (if any), keeps controller (not owned) and registers with it (if not null).
  // Attaching delivers no offsets: they come with the controller's next update.
  void SetPageController(IPageController* controller);
  IPageController* GetPageController() const { return _pageController; }

 private:
  friend class IPageController;

  IPageController* _pageController;
};

// IPageController: owns the current offsets of a set of subscribers and pushes them on.
class IPageController {
 public:
  virtual ~IPageController() = default;

  // UpdateSubscriber: hands subscriber its current offsets; null updates every subscriber.
  virtual void UpdateSubscriber(IPageChangeSubscriber* subscriber) = 0;
  // RegisterSubscriber / UnregisterSubscriber: called by IPageChangeSubscriber::SetPageController.
  virtual void RegisterSubscriber(IPageChangeSubscriber* subscriber) = 0;
  virtual void UnregisterSubscriber(IPageChangeSubscriber* subscriber) = 0;

  // DumpSubscriber: clears subscriber's controller pointer without calling back, so that a dying
  // controller's subscribers never unregister from it later.
  void DumpSubscriber(IPageChangeSubscriber* subscriber);
};

}  // namespace vexo

#endif
