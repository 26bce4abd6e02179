// IndexedPageController.h: a page controller that gives each subscriber its own offsets, from the
// subscriber's place in an index list (the index values shown, in display order) and the scroll
// position. A view whose strips register with slots 0 to 7, whose list holds the channel numbers
// in user order and whose multipliers are {1, 0, 0} shows list entries position to position + 7
// on strips 0 to 7; strips past the end of the list get {0, 0, 1} and subscribe to nothing.
//
// Not owned: the subscribers (plain pointers, in registration order) and the index list, which
// its owner keeps alive and unchanged while it is set here. One thread, no lock; subscribers are
// called synchronously and may unregister themselves while they are called.
#ifndef VEXO_GATEWAYS_INDEXEDPAGECONTROLLER_H
#define VEXO_GATEWAYS_INDEXEDPAGECONTROLLER_H

#include "app/gateways/PageController.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class IndexedPageController : public IPageController, public IPageChangeSubscriber {
 public:
  // The registered subscribers, each with its slot.
  using SubscriberTable = korvel::Hashtable<IPageChangeSubscriber*, uint32>;

  // multipliers: per position, how far one index value moves the offsets.
  explicit IndexedPageController(const PageIndexOffsets& multipliers = PageIndexOffsets());
  // Detaches every subscriber (DumpSubscriber), then leaves its own controller.
  ~IndexedPageController() override;

  // UpdateSubscriber: null updates every subscriber; an unregistered one is ignored; otherwise
  // the subscriber's PagesChanged with its offsets (see GetOffsetsForSlot).
  void UpdateSubscriber(IPageChangeSubscriber* subscriber) override;
  // RegisterSubscriber: enters subscriber with the current registration slot (a second
  // registration keeps one entry, with the later slot).
  void RegisterSubscriber(IPageChangeSubscriber* subscriber) override;
  void UnregisterSubscriber(IPageChangeSubscriber* subscriber) override;

  // GetControllerIndex: the index list (may be null). Page views override it to answer with
  // another list for true. The list is owned by whoever set it.
  virtual const StripIndexList* GetControllerIndex(bool addressInList) const;

  // PagesChanged: keeps offsets as the upstream offsets and updates every subscriber.
  void PagesChanged(const PageIndexOffsets& offsets) override;

  // SetIndex: false when both equal the stored ones; else keeps both and returns true. The
  // subscribers keep their offsets until the caller calls UpdateSubscribers().
  bool SetIndex(const StripIndexList* list, uint32 position);
  // UpdateSubscribers: UpdateSubscriber for every registered subscriber, in registration order.
  void UpdateSubscribers();

  // The slot stored for the next subscriber that registers; owners set it before they attach
  // each strip (0, 1, 2 ...).
  void SetRegistrationSlot(uint32 slot) { _registrationSlot = slot; }
  uint32 GetRegistrationSlot() const { return _registrationSlot; }

  // GetOffsetsForSlot: with k = slot + position, and an index list longer than k, per position
  // p multiplier[p] * (int16) list[k] + upstream[p] (16-bit arithmetic); otherwise {0, 0, 1}.
  PageIndexOffsets GetOffsetsForSlot(uint32 slot) const;

  const StripIndexList* GetIndexList() const { return _indexList; }
  uint32 GetPosition() const { return _position; }
  const PageIndexOffsets& GetUpstreamOffsets() const { return _upstream; }
  const PageIndexOffsets& GetMultipliers() const { return _multipliers; }
  uint32 GetNumSubscribers() const { return _subscribers.GetNumItems(); }
  // The slot subscriber registered with; -1 when it is not registered.
  int32 GetSubscriberSlot(IPageChangeSubscriber* subscriber) const;

  // SwapSubscribers: exchanges the subscriber table with table. An owner that pages a stand-in
  // on its own for a while swaps in an empty table, lets the stand-in register and go, and swaps
  // the old table back; the subscribers set aside keep their slots and get no offsets meanwhile.
  void SwapSubscribers(SubscriberTable& table) { _subscribers.SwapContents(table); }

 private:
  uint32 _registrationSlot;
  PageIndexOffsets _upstream;
  PageIndexOffsets _multipliers;
  SubscriberTable _subscribers;
  const StripIndexList* _indexList;
  uint32 _position;
};

}  // namespace vexo

#endif
