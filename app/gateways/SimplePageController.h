// SimplePageController.h: a page controller that hands the same offsets to all of its
// subscribers: columns, page groups and module controllers that move as one.
//
// Not owned: the subscribers (plain pointers, in registration order). One thread, no lock;
// subscribers are called synchronously and may unregister themselves while they are called.
#ifndef VEXO_GATEWAYS_SIMPLEPAGECONTROLLER_H
#define VEXO_GATEWAYS_SIMPLEPAGECONTROLLER_H

#include "app/gateways/PageController.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class SimplePageController : public IPageController, public IPageChangeSubscriber {
 public:
  SimplePageController() = default;
  // Detaches every subscriber (DumpSubscriber), then leaves its own controller.
  ~SimplePageController() override;

  // UpdateSubscriber: subscriber's PagesChanged with the current offsets; null calls this
  // controller's own PagesChanged with them, which updates every subscriber.
  void UpdateSubscriber(IPageChangeSubscriber* subscriber) override;
  void RegisterSubscriber(IPageChangeSubscriber* subscriber) override;
  void UnregisterSubscriber(IPageChangeSubscriber* subscriber) override;

  // PagesChanged: keeps offsets and updates every registered subscriber in registration order.
  void PagesChanged(const PageIndexOffsets& offsets) override;

  const PageIndexOffsets& GetPageOffsets() const { return _offsets; }
  uint32 GetNumSubscribers() const { return _subscribers.GetNumItems(); }

 private:
  korvel::Hashtable<IPageChangeSubscriber*, bool> _subscribers;
  PageIndexOffsets _offsets;
};

}  // namespace vexo

#endif
