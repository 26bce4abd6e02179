/*
 * Shows a remaining time on a tool button as a number and as a two-colour progress face. Each
 * value update tracks the largest time seen in the current run, and painting compares the
 * remaining time with it to split the face into green on the left and white on the right. When the
 * time reaches 0 the original text and the plain face return.
 */
#include "app/widgets/TimeLeftButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

namespace {

// The index of the subscriber's "hidden" disable bit.
constexpr uint32 kHiddenBitIndex = 1;

}  // namespace

TimeLeftButton::TimeLeftButton(IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, const QString& text,
                               QWidget* parent)
    : QToolButton(parent),
      SingleAddressSubscriber((gateway != nullptr) ? gateway : GetDummyMixerGateway(),
                              pageController, kDisableBitHidden, false),
      _buttonText(text) {
  setText(text);
  SetPageDelta(0, ControlPointAddress(0, 0, 0, 1));
  SetBaseAddress(ControlPointAddress(kz::Automation, kz::Active, kz::Duration));
}

TimeLeftButton::~TimeLeftButton() = default;

void TimeLeftButton::setEnabled(bool enabled) {
  QToolButton::setEnabled(enabled);
  UpdateFaces();
}

int32 TimeLeftButton::CurrentRemaining() const {
  const ControlPointValue& v = GetRawValue();
  return (v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() : 0;
}

void TimeLeftButton::UpdateUserInterface() {
  const int32 v = CurrentRemaining();
  if (v > 0) {
    // The first value of a run normally sets the full scale, and a later larger one raises it.
    // Resetting it to 0 below lets the next run start with its own scale.
    if (v > _largestTime) _largestTime = v;
    setText(QString::number(v));
  } else {
    setText(_buttonText);
    _largestTime = 0;
  }
  UpdateFaces();
}

int TimeLeftButton::GetGreenWidth() const {
  const korvel::int64 w = width();
  // In 64 bits: a long remaining time times the width overflows 32.
  korvel::int64 split = w * CurrentRemaining() / (static_cast<korvel::int64>(_largestTime) + 1);
  if (split < 0) split = 0;
  if (split > w) split = w;
  return static_cast<int>(w - split);
}

void TimeLeftButton::UpdateFaces() {
  // The white palette is only stored for paintEvent(); the green goes on the widget itself.
  _whitePalette = ButtonPalette(palette(), QColor(Qt::white), nullptr);
  SetButtonColor(this, ForColorSet(Qt::green), nullptr);
  update();
}

void TimeLeftButton::paintEvent(QPaintEvent* e) {
  if (_largestTime == 0) {
    QToolButton::paintEvent(e);
    return;
  }
  if (height() <= 0) return;
  const int w = width();
  const int f = GetGreenWidth();
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The whole button is drawn twice under different clips, so its frame and text line up across
  // the split.
  if (f > 0) {
    p.setClipRect(QRect(0, 0, f, height()));
    p.drawComplexControl(QStyle::CC_ToolButton, option);
  }
  if (f < w) {
    option.palette = _whitePalette;
    p.setClipRect(QRect(f, 0, w - f, height()));
    p.drawComplexControl(QStyle::CC_ToolButton, option);
  }
}

void TimeLeftButton::resizeEvent(QResizeEvent* e) {
  QToolButton::resizeEvent(e);
  UpdateFaces();
}

void TimeLeftButton::showEvent(QShowEvent* e) {
  QToolButton::showEvent(e);
  // The constructor passes the hidden bit to the subscriber, and it is cleared here once the
  // button is shown.
  ClearDisableBit(kHiddenBitIndex);
}

void TimeLeftButton::hideEvent(QHideEvent* e) {
  QToolButton::hideEvent(e);
  SetDisableBit(kHiddenBitIndex);
}

}  // namespace vexo
