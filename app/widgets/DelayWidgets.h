// DelayWidgets.h: the delay field and the delay fader. Both show a delay in milliseconds whose
// range is the longest delay the mixer configuration allows for the channel shown: each widget
// follows {System, Config} itself, looks its channel up in the configuration's per-range values of
// its base address ({Input, Delay} and so on, the "delay" field of the range holding the channel)
// and installs a new delay normalizer whenever that maximum changes (on a new configuration or a
// page change). Without a configuration, an entry, a range or a "delay" field the shared default
// range applies. GUI thread only.
#ifndef VEXO_WIDGETS_DELAYWIDGETS_H
#define VEXO_WIDGETS_DELAYWIDGETS_H

#include <utility>

#include "app/controlpoints/Config.h"
#include "app/widgets/VexoFaderWidget.h"
#include "app/widgets/VexoTextWidget.h"

namespace vexo {

// The data type key of delay fields and delay faders.
constexpr int32 kDelayDataTypeKey = 24;

// The longest delay (ms) the configuration allows for channel index under base: the "delay" of
// the first entry, in table order, one of whose ranges (tried last to first) holds the index; -1
// without configuration, entry, range or field, or for a negative index.
int32 FindConfiguredDelayMaximum(const Config* config, const ControlPointAddress& base,
                                 int16 index);

// What both delay widgets keep: the configuration and the maximum last installed.
class DelayRangeFollower {
 public:
  explicit DelayRangeFollower(uint8 indexSlot) : _indexSlot(indexSlot) {}

  // Subscribes {System, Config} for subscriber at its gateway.
  void Start(SingleAddressSubscriber& subscriber) const;
  // For {System, Config}: keeps the value's configuration (none when it holds none) and returns
  // true; false for every other address.
  bool TakeConfiguration(const ControlPointAddress& address, const ControlPointValue& value);
  // The maximum for the subscriber's present address; true (with the normalizer to install in
  // out) only when it differs from the last one.
  bool Recompute(const SingleAddressSubscriber& subscriber, ControlPointValueNormalizerRef& out);

  uint8 GetIndexSlot() const { return _indexSlot; }
  int32 GetLastMaximum() const { return _lastMaximum; }
  const ConfigRef& GetConfig() const { return _config; }

 private:
  uint8 _indexSlot;
  ConfigRef _config;
  int32 _lastMaximum = -2;  // -2: none installed yet
};

// The delay behaviour over a widget base: the configuration followed, the maximum recomputed
// for every configuration and every change of subscribed address, a new normalizer only when the
// maximum changes.
template <class Base>
class DelayRangeWidget : public Base {
 public:
  template <class... BaseArguments>
  explicit DelayRangeWidget(uint8 indexSlot, BaseArguments&&... arguments)
      : Base(std::forward<BaseArguments>(arguments)...), _range(indexSlot) {
    _range.Start(*this);
    UpdateMaximum();
  }

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override {
    if (_range.TakeConfiguration(address, value)) UpdateMaximum();
    Base::ControlPointValueUpdated(address, value);
  }
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override {
    Base::ChangeSubscribedAddressTo(address);
    UpdateMaximum();
  }
  int32 GetDefaultDataTypeKey() const override { return kDelayDataTypeKey; }

  int32 GetLastMaximum() const { return _range.GetLastMaximum(); }

 private:
  void UpdateMaximum() {
    ControlPointValueNormalizerRef n;
    if (!_range.Recompute(*this, n)) return;
    this->SetNormalizer(n);
    this->update();
  }

  DelayRangeFollower _range;
};

class DelayTextWidget : public DelayRangeWidget<VexoTextWidget> {
  Q_OBJECT

 public:
  // indexSlot: the slot of the subscribed address that holds the channel.
  DelayTextWidget(uint8 indexSlot, IControlPointValueUpdateGateway* gateway,
                  IPageController* pageController, QWidget* parent);
};

class DelayFaderWidget : public DelayRangeWidget<VexoFaderWidget> {
  Q_OBJECT

 public:
  DelayFaderWidget(bool horizontal, uint8 indexSlot, IControlPointValueUpdateGateway* gateway,
                   IPageController* pageController, QWidget* parent);
};

}  // namespace vexo

#endif
