/*
 * Paints a level bar behind a QLabel's text. A new value only requests a repaint; paintEvent()
 * then reads the level afresh through GetLevel(), fills the widget and lets QLabel draw the text
 * on top.
 */
#include "app/widgets/VexoLabelledMeterWidget.h"

#include <QPainter>

namespace vexo {

namespace {
const QColor kNoLevelColor(150, 150, 150);
}  // namespace

VexoLabelledMeterWidget::VexoLabelledMeterWidget(const QString& text,
                                                 IControlPointValueUpdateGateway* gateway,
                                                 IPageController* pageController, QWidget* parent)
    : VexoLabelledMeterWidget(gateway, pageController, parent) {
  setText(text);
}

VexoLabelledMeterWidget::VexoLabelledMeterWidget(IControlPointValueUpdateGateway* gateway,
                                                 IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<QLabel>(gateway, pageController, parent, false) {
  setAlignment(Qt::AlignCenter);
}

status_t VexoLabelledMeterWidget::AddValuesForSubcue(AddressValueTable&, uint32) const {
  return korvel::B_NO_ERROR;
}

void VexoLabelledMeterWidget::GetColors(QColor& background, QColor& bar) const {
  background = Qt::black;
  bar = Qt::green;
}

void VexoLabelledMeterWidget::UpdateUserInterface() { update(); }

// A result of -1 means no level, either because a disable bit is set or because the value is not a
// float. paintEvent() then fills the widget with gray.
float VexoLabelledMeterWidget::GetLevel() const {
  if (GetDisableBits() != 0) return -1.0f;
  const ControlPointValue& v = GetDisplayValue();
  return (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
}

void VexoLabelledMeterWidget::focusInEvent(QFocusEvent* e) {
  QLabel::focusInEvent(e);
  UpdateEditMenu();
}

void VexoLabelledMeterWidget::paintEvent(QPaintEvent* e) {
  {
    // The inner block ends this painter before QLabel opens its own, as a widget can have only one
    // active painter.
    QPainter p(this);
    p.setPen(Qt::NoPen);
    const float level = GetLevel();
    const int w = width();
    const int h = height();
    if (level >= 0.0f) {
      QColor background;
      QColor bar;
      GetColors(background, bar);
      // With a width of 100, level 0.25 gives x = 25: the bar covers columns 0 to 24 and the
      // background 25 to 99. At level 0.0 the bar is empty, at 1.0 the background.
      const int x = static_cast<int>(level * static_cast<float>(w));
      p.fillRect(QRect(QPoint(x, 0), QPoint(w - 1, h - 1)), background);
      p.fillRect(QRect(QPoint(0, 0), QPoint(x - 1, h - 1)), bar);
    } else {
      p.fillRect(rect(), kNoLevelColor);
    }
  }
  QLabel::paintEvent(e);
}

}  // namespace vexo
