// CurrentMaxTextWidget.h: a value shown with its maximum ("3 / 10"), the maximum being a second
// control point that a member subscriber follows; every maximum installs a range from zero to it,
// so stepping, dragging and the bar run over the present range. Typed text is read up to its
// first "/" ("7/20" sends 7). Both points follow the widget's visibility. GUI thread only.
#ifndef VEXO_WIDGETS_CURRENTMAXTEXTWIDGET_H
#define VEXO_WIDGETS_CURRENTMAXTEXTWIDGET_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoTextWidget.h"

namespace vexo {

class CurrentMaxTextWidget : public VexoTextWidget {
  Q_OBJECT

 public:
  CurrentMaxTextWidget(bool showCurrent, bool showMaximum, IControlPointValueUpdateGateway* gateway,
                       IPageController* pageController, QWidget* parent);

  // The owner binds the maximum through it (SetBaseAddress, SetPageDelta).
  ProxySingleAddressSubscriber& GetMaximumSubscriber() { return _maximum; }
  const ProxySingleAddressSubscriber& GetMaximumSubscriber() const { return _maximum; }

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  QString GetStringFromValue(const ControlPointValue& raw) const override;
  ControlPointValue GetValueFromString(const QString& text) const override;

  // A linear range from the zero of the maximum's type to the maximum; none for a maximum that
  // is zero, unset or not a number (a range of one point would pin every value): the field then
  // goes back to the normalizer it had before the first maximum.
  ControlPointValueNormalizerRef GetNormalizerFor(const ControlPointValue& maximum) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  ProxySingleAddressSubscriber _maximum;
  ControlPointValueNormalizerRef _ownersNormalizer;  // kept when the first maximum arrives
  bool _maximumSeen = false;
  bool _showCurrent;
  bool _showMaximum;
};

}  // namespace vexo

#endif
