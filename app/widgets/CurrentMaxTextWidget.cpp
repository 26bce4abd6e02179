/*
 * Shows a value and its maximum in one text field by following two control points. Updates of the
 * maximum are caught here and turned into the field's normalizer, while the others go on to the
 * base class. The shown text joins both values, but parsing reads only the part before the slash.
 * Show and hide events switch the second subscriber together with the widget.
 */
#include "app/widgets/CurrentMaxTextWidget.h"

#include <new>

namespace vexo {

CurrentMaxTextWidget::CurrentMaxTextWidget(bool showCurrent, bool showMaximum,
                                           IControlPointValueUpdateGateway* gateway,
                                           IPageController* pageController, QWidget* parent)
    : VexoTextWidget(gateway, pageController, parent),
      _maximum(this, gateway, pageController, kDisableBitHidden),
      _showCurrent(showCurrent),
      _showMaximum(showMaximum) {}

void CurrentMaxTextWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                    const ControlPointValue& value) {
  if (_maximum.IsSubscribed() && (address == _maximum.GetSubscribedAddress())) {
    // Taken once, before the first replacement: later GetNormalizer() may return a range installed
    // here, and the owner's would be lost.
    if (!_maximumSeen) {
      _maximumSeen = true;
      _ownersNormalizer = GetNormalizer();
    }
    const ControlPointValueNormalizerRef range = GetNormalizerFor(value);
    SetNormalizer(range() ? range : _ownersNormalizer);
    UpdateUserInterface();
    return;
  }
  VexoTextWidget::ControlPointValueUpdated(address, value);
}

ControlPointValueNormalizerRef CurrentMaxTextWidget::GetNormalizerFor(
    const ControlPointValue& maximum) const {
  const uint8 t = maximum.GetType();
  if ((t != CPV_TYPE_INT32) && (t != CPV_TYPE_INT64) && (t != CPV_TYPE_FLOAT)) {
    return ControlPointValueNormalizerRef();
  }
  ControlPointValue zero;
  // Zero in the maximum's own type serves both as the comparison and as the lower end of the
  // range.
  zero.SetToDefaultForValueType(t);
  if (maximum == zero) return ControlPointValueNormalizerRef();
  return ControlPointValueNormalizerRef(
      new (std::nothrow) LinearFloatControlPointValueNormalizer(zero, maximum, 0.0f, 1.0f));
}

QString CurrentMaxTextWidget::GetStringFromValue(const ControlPointValue& raw) const {
  const QString current = _showCurrent ? VexoTextWidget::GetStringFromValue(raw) : QString();
  const QString maximum =
      _showMaximum ? VexoTextWidget::GetStringFromValue(_maximum.GetDisplayValue()) : QString();
  // A missing maximum leaves no dangling slash behind the value.
  if (!_showMaximum || maximum.isEmpty()) return current;
  if (!_showCurrent) return maximum;
  return current + QStringLiteral(" / ") + maximum;
}

ControlPointValue CurrentMaxTextWidget::GetValueFromString(const QString& text) const {
  const int slash = text.indexOf(QLatin1Char('/'));
  return VexoTextWidget::GetValueFromString((slash < 0) ? text : text.left(slash));
}

void CurrentMaxTextWidget::showEvent(QShowEvent* e) {
  VexoTextWidget::showEvent(e);
  // Changes the hidden bit alone, so that other reasons for being disabled stay in force.
  _maximum.SetDisableBits(_maximum.GetDisableBits() & ~kDisableBitHidden);
}

void CurrentMaxTextWidget::hideEvent(QHideEvent* e) {
  VexoTextWidget::hideEvent(e);
  _maximum.SetDisableBits(_maximum.GetDisableBits() | kDisableBitHidden);
}

}  // namespace vexo
