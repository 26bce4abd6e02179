// VexoSelectWatcher.h: watchers of the channels' select states.
//
// - VexoSelectWatcher follows the select control point of one paged channel (a base address such
//   as {Input, Select} with the channel written into the slot after its last non-zero one) and
//   the master select flag ({Master, Input, Select}); ProxySelectWatcher passes each change on,
//   UpdateWidgetSelectWatcher recolours a widget after it.
// - VexoSelectedIndicesWatcher keeps which channels of a whole index list are selected.
#ifndef VEXO_WINDOWS_VEXOSELECTWATCHER_H
#define VEXO_WINDOWS_VEXOSELECTWATCHER_H

#include <QPointer>
#include <QWidget>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/gateways/PageController.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class ISelectWatcher {
 public:
  virtual ~ISelectWatcher() = default;
  virtual void SelectStateUpdated() = 0;
};

class VexoSelectWatcher : public SingleAddressSubscriber, public ISelectWatcher {
 public:
  // optionWord: the subscriber's initial disable bits.
  VexoSelectWatcher(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                    unsigned long optionWord);

  // Watches base with the page offset at position in the slot after base's last non-zero slot,
  // and the master flag. A base whose channel slot would lie past the address is refused
  // (returns -1, nothing watched).
  virtual status_t SetSelectBase(const ControlPointAddress& base, int position);
  // 0 master select off, 1 selected, 2 not selected.
  virtual int GetSelectState() const;

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void UpdateUserInterface() override;

  bool IsSelected() const { return _selected; }
  bool IsMasterSelectOn() const { return _masterOn; }

 private:
  bool _selected = false;
  bool _masterOn = false;
};

class ProxySelectWatcher : public VexoSelectWatcher {
 public:
  ProxySelectWatcher(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                     unsigned long optionWord, ISelectWatcher* target)
      : VexoSelectWatcher(gateway, pageController, optionWord), _target(target) {}
  void SelectStateUpdated() override {
    if (_target != nullptr) _target->SelectStateUpdated();
  }

 private:
  ISelectWatcher* _target;
};

class UpdateWidgetSelectWatcher : public VexoSelectWatcher {
 public:
  UpdateWidgetSelectWatcher(IControlPointValueUpdateGateway* gateway,
                            IPageController* pageController, unsigned long optionWord,
                            QWidget* widget)
      : VexoSelectWatcher(gateway, pageController, optionWord), _widget(widget) {}
  // Selected: dark grey (black in the dark colours); not selected: a light grey; master flag
  // off: the widget's own palette.
  void SelectStateUpdated() override;

 private:
  QPointer<QWidget> _widget;
};

class VexoSelectedIndicesWatcher : public IControlPointValueSubscriber {
 public:
  VexoSelectedIndicesWatcher() = default;
  ~VexoSelectedIndicesWatcher() override;

  // The owner registers the watcher with gateway; null means the dummy gateway.
  void SetGateway(IControlPointValueUpdateGateway* gateway) { _gateway = gateway; }
  // Re-subscribes to set's select points unless its ranges equal the current ones.
  void SetWatchSet(const IndexedBlockAddressSet& set);
  const IndexedBlockAddressSet& GetWatchSet() const { return _watchSet; }
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // The selected indices, ascending.
  const StripIndexList& GetIndex() const;

 private:
  IControlPointValueUpdateGateway* Gateway() const;

  IControlPointValueUpdateGateway* _gateway = nullptr;
  IndexedBlockAddressSet _watchSet;
  korvel::Hashtable<int16, bool> _selected;
  mutable StripIndexList _cache;
  mutable bool _stale = true;
};

}  // namespace vexo

#endif
