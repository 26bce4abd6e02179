/*
 * Compares the raw value held by the label base with _expected and derives text and colour from
 * the result. Values of the widget's own point go through the base class, while those of the
 * server's checksum point change _expected only. The setters and the server's value end in
 * UpdateUserInterface, which works out the whole look afresh from the current state.
 */
#include "app/widgets/ProjectChecksumWidget.h"

#include <QApplication>
#include <QPalette>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"

namespace vexo {

// The cast keeps the bits, so an int32 of -2 becomes 4294967294 and can equal an expected value
// above the int32 range.
static uint32 AsChecksum(const ControlPointValue& v) {
  return (v.GetType() == CPV_TYPE_INT32) ? static_cast<uint32>(v.GetInt32()) : 0;
}

ProjectChecksumWidget::ProjectChecksumWidget(IControlPointValueUpdateGateway* gateway,
                                             IPageController* pageController,
                                             const QString& validText,
                                             const QString& invalidText,
                                             const QString& unknownText, QWidget* parent,
                                             uint32 expected)
    : VexoLabelWidget(gateway, pageController, parent),
      _expected(expected),
      _validText(validText),
      _invalidText(invalidText),
      _unknownText(unknownText) {
  setAlignment(Qt::AlignCenter);
  // Sets each text in turn to measure it, so the label has room for the widest and need not grow
  // when its state changes. The unknown text comes last and stays on show.
  int width = 0;
  for (const QString* t : {&_validText, &_invalidText, &_unknownText}) {
    setText(*t);
    width = qMax(width, minimumSizeHint().width());
  }
  setMinimumWidth(width);
  if (expected == kFollowServerChecksum) {
    const ControlPointAddress server(kz::Server, kz::Checksum);
    const SingleReferenceAddressSet set(&server);
    (void)GetMixerGateway()->AddMixerSubscription(set, this);
  }
}

void ProjectChecksumWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                     const ControlPointValue& value) {
  // Returns before the base class sees the value, which would otherwise take the server's checksum
  // for a value of the widget's own point.
  if ((address.GetSlot(0) == kz::Server) && (address.GetSlot(1) == kz::Checksum)) {
    _expected = AsChecksum(value);
    UpdateUserInterface();
    return;
  }
  VexoLabelWidget::ControlPointValueUpdated(address, value);
}

void ProjectChecksumWidget::UpdateUserInterface() {
  const ControlPointValue& v = GetRawValue();
  QColor color;
  // Tested first, because AsChecksum turns an unset value into 0, which would match an expected 0.
  // It also keeps _forceInvalid from acting before a value is there.
  if (v.GetType() == CPV_TYPE_UNSET) {
    color = QApplication::palette().color(QPalette::Active, QPalette::Text);
    setText(_unknownText);
  } else if (!_forceInvalid && (AsChecksum(v) == _expected)) {
    color = QColor(Qt::green).darker(120);
    setText(_validText);
  } else {
    color = QColor(Qt::red);
    setText(_invalidText);
  }
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

QString ProjectChecksumWidget::GetToolTipText(const QPoint& pos) const {
  return VexoLabelWidget::GetToolTipText(pos) +
         tr(" is %1, expected %2")
             .arg(static_cast<qulonglong>(AsChecksum(GetRawValue())))
             .arg(static_cast<qulonglong>(_expected));
}

void ProjectChecksumWidget::SetExpectedValue(uint32 v) {
  _expected = v;
  UpdateUserInterface();
}

void ProjectChecksumWidget::SetForceInvalid(bool b) {
  if (b == _forceInvalid) return;
  _forceInvalid = b;
  UpdateUserInterface();
}

}  // namespace vexo
