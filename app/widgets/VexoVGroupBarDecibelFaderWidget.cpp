/*
 * Places a second mark beside the fader's thumb, at the sum of the channel's own level and its
 * assigned groups' levels and trims. An arriving assignment passes through
 * ControlPointValueUpdated to SetGroupAddresses, which points that column's trim, level and mute
 * subscribers at the group; their values then come back through the same method.
 * UpdateUserInterface compares the new bar with the last painted one and invalidates both bands,
 * while DrawGroove recomputes the bar and stores it. The clip latch takes a separate path through
 * the blinker to DrawThumb. Subscriptions are held only while the widget is shown.
 */
#include "app/widgets/VexoVGroupBarDecibelFaderWidget.h"

#include <QPainter>
#include <QRegion>

#include "app/controlpoints/KZTokens.h"

namespace vexo {

namespace {

constexpr uint32 kHiddenBitIndex = 1;
// The summed level at or above which the bar turns yellow.
constexpr float kHotSum = 0.1f;

bool IsEmpty(const ControlPointAddress& a) { return a[0] == 0; }

}  // namespace

// The extra subscribers start with the hidden bit set; showEvent clears it. The blinker's callback
// only requests a repaint, and DrawThumb then reads the blink state.
VexoVGroupBarDecibelFaderWidget::VexoVGroupBarDecibelFaderWidget(
    bool horizontal, IControlPointValueUpdateGateway* gateway, IPageController* pageController,
    QWidget* parent)
    : VexoDecibelFaderWidget(horizontal, gateway, pageController, parent),
      _blinker(this, [this] { update(); }) {
  for (auto& column : _assign) {
    for (int row = 0; row < 4; row++) {
      // Only the assignment follows the page: the groups are the same on every page.
      column[row] = std::make_unique<ProxySingleAddressSubscriber>(
          this, gateway, (row == 0) ? pageController : nullptr, kDisableBitHidden);
    }
    // The page offset moves the assignment's channel index, its third slot.
    column[0]->SetPageDelta(0, ControlPointAddress(0, 0, 1));
  }
  _clip = std::make_unique<ProxySingleAddressSubscriber>(this, gateway, pageController,
                                                         kDisableBitHidden);
}

VexoVGroupBarDecibelFaderWidget::~VexoVGroupBarDecibelFaderWidget() = default;

void VexoVGroupBarDecibelFaderWidget::SetBaseAddress(const ControlPointAddress& address) {
  VexoDecibelFaderWidget::SetBaseAddress(address);
  // Only the category is taken from address. The channel slot of the assignments and of the latch
  // stays 0 here, and a page delta can move it.
  const int16 category = address[0];
  for (int16 i = 0; i < 2; i++) {
    _assign[i][0]->SetBaseAddress(ControlPointAddress(category, kz::VGroup, 0, i));
  }
  _clip->SetBaseAddress(ControlPointAddress(category, kz::Clip));
}

void VexoVGroupBarDecibelFaderWidget::SetPageDelta(uint32 position,
                                                   const ControlPointAddress& delta) {
  VexoDecibelFaderWidget::SetPageDelta(position, delta);
  _clip->SetPageDelta(position, delta);
}

// Rows 1 to 3 map to Trim, Level and Mute, so group 3 puts row 2 on {VGroup, Level, 3}. Group 0 is
// a valid group; only a negative number means none.
void VexoVGroupBarDecibelFaderWidget::SetGroupAddresses(int column, int group) {
  static const int16 kRows[] = {kz::Trim, kz::Level, kz::Mute};
  for (int row = 1; row < 4; row++) {
    ProxySingleAddressSubscriber& s = *_assign[column][row];
    if (group < 0) {
      s.SetBaseAddress(ControlPointAddress());
      // Clearing the address alone could leave the old group's number behind for GetBarCenter to
      // read, so the value is dropped too.
      s.UnsetValue();
    } else {
      s.SetBaseAddress(ControlPointAddress(kz::VGroup, kRows[row - 1], static_cast<int16>(group)));
    }
  }
}

void VexoVGroupBarDecibelFaderWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                               const ControlPointValue& value) {
  VexoDecibelFaderWidget::ControlPointValueUpdated(address, value);
  // A subscriber that lost its address forwards the empty one: nothing to place.
  if (IsEmpty(address) || (address == GetSubscribedAddress())) return;
  // The latch affects only the thumb's colour, so it is handled apart from the bar and returns
  // before the completeness check.
  if (address == _clip->GetSubscribedAddress()) {
    const ControlPointValue& v = _clip->GetDisplayValue();
    const bool clip = (v.GetType() == CPV_TYPE_BOOL) && v.GetBool();
    if (_blinker.SetActive(clip)) update();
    return;
  }
  for (int i = 0; i < 2; i++) {
    if (address != _assign[i][0]->GetSubscribedAddress()) continue;
    const ControlPointValue& v = _assign[i][0]->GetRawValue();
    int group = (v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() : 0;
    // An assignment not known (yet, or any more) names no group: group 0 would be watched for
    // nothing.
    if ((v.GetType() == CPV_TYPE_UNSET) || (GetBaseAddress()[0] == kz::Unknown)) group = -1;
    SetGroupAddresses(i, group);
  }
  // Trim, level and mute updates match no assignment in the loop and arrive here directly. A new
  // assignment gets here after its column has been pointed at the new group.
  if (HasAllNecessaryValueData()) UpdateUserInterface();
}

// The clip latch is left out on purpose of this condition: the bar and thumb can be placed without
// knowing it.
bool VexoVGroupBarDecibelFaderWidget::HasAllNecessaryValueData() const {
  if (!VexoDecibelFaderWidget::HasAllNecessaryValueData()) return false;
  for (const auto& column : _assign) {
    for (const auto& s : column) {
      if (!s->HasAllNecessaryValueData()) return false;
    }
  }
  return true;
}

int VexoVGroupBarDecibelFaderWidget::GetBarCenter(int length, bool& muted, float& sum) const {
  const ControlPointValueNormalizerRef& n = GetNormalizer();
  // This return leaves muted and sum untouched, so a caller must give them values beforehand.
  if (!n()) return -1;
  const ControlPointValue& own = GetRawValue();
  sum = (own.GetType() == CPV_TYPE_FLOAT) ? own.GetFloat() : -1.0f;
  muted = false;
  bool assigned = false;
  // Each column with a known, non-negative assignment adds its level and trim, and a mute in
  // either one mutes the bar. Values that have not arrived add nothing. With an own level of -10,
  // a group level of 5 and a trim of 5.09 the sum is 0.09.
  for (const auto& column : _assign) {
    const ControlPointValue& a = column[0]->GetRawValue();
    if ((a.GetType() != CPV_TYPE_INT32) || (a.GetInt32() < 0)) continue;
    assigned = true;
    const ControlPointValue& trim = column[1]->GetRawValue();
    const ControlPointValue& level = column[2]->GetRawValue();
    const ControlPointValue& mute = column[3]->GetRawValue();
    if (mute.GetType() == CPV_TYPE_BOOL) muted |= mute.GetBool();
    if (level.GetType() == CPV_TYPE_FLOAT) sum += level.GetFloat();
    if (trim.GetType() == CPV_TYPE_FLOAT) sum += trim.GetFloat();
  }
  if (!assigned) return -1;
  ControlPointValue total;
  total.SetFloat(sum);
  // The sum goes through the fader's own normalizer and thumb geometry, so bar and thumb share one
  // scale. Over -100 to 10, a sum of -10 becomes 90 / 110, about 0.818 of the range.
  const ControlPointValue x = n()->NormalizeValue(total);
  return GetThumbCenter((x.GetType() == CPV_TYPE_FLOAT) ? x.GetFloat() : -1.0f, length);
}

// Must cover the pixels DrawGroove fills, b - 1 to b + 1. For b = -1 the band spans -2 to 0, so at
// most the first pixel line is repainted needlessly.
QRect VexoVGroupBarDecibelFaderWidget::GetBarBand(int b) const {
  return IsHorizontal() ? QRect(b - 1, 0, 3, height()) : QRect(0, b - 1, width(), 3);
}

void VexoVGroupBarDecibelFaderWidget::UpdateUserInterface() {
  VexoDecibelFaderWidget::UpdateUserInterface();
  bool muted = false;
  float sum = 0.0f;
  const int b = GetBarCenter(GetLength(), muted, sum);
  // The stored centre and mute state are those last painted, and they are not changed here.
  // Storing b now would lose the band still on screen if a second update came before the paint.
  if ((b == _barCenter) && (muted == _barMuted)) return;
  update(QRegion(GetBarBand(_barCenter)) + GetBarBand(b));
}

void VexoVGroupBarDecibelFaderWidget::DrawGroove(QPainter& p, const QRect& groove) {
  VexoDecibelFaderWidget::DrawGroove(p, groove);
  float sum = 0.0f;
  // Recording the painted position and mute state here gives UpdateUserInterface the old band to
  // erase next time.
  _barCenter = GetBarCenter(GetLength(), _barMuted, sum);
  if (_barCenter < 0) return;
  const QColor color = _barMuted ? QColor(Qt::red)
                                 : ((sum < kHotSum) ? QColor(Qt::green) : QColor(Qt::yellow));
  // The bar is drawn in two pieces so that the groove between them stays visible. The corner
  // points are inclusive, hence the - 1 and + 1 next to the groove's edges.
  const QRect r = VexoFaderWidget::GetGrooveRectangle(width(), height());
  const int b = _barCenter;
  if (IsHorizontal()) {
    p.fillRect(QRect(QPoint(b - 1, 0), QPoint(b + 1, r.top() - 1)), color);
    p.fillRect(QRect(QPoint(b - 1, r.bottom() + 1), QPoint(b + 1, height() - 1)), color);
  } else {
    p.fillRect(QRect(QPoint(0, b - 1), QPoint(r.left() - 1, b + 1)), color);
    p.fillRect(QRect(QPoint(r.right() + 1, b - 1), QPoint(width() - 1, b + 1)), color);
  }
}

void VexoVGroupBarDecibelFaderWidget::DrawThumb(QPainter& p, const QRect& thumb) {
  if (_blinker.IsActive() && _blinker.IsOn()) {
    DrawThumbInColor(p, thumb, QColor(255, 0, 0));
  } else {
    VexoDecibelFaderWidget::DrawThumb(p, thumb);
  }
}

void VexoVGroupBarDecibelFaderWidget::ScheduleBlink() { _blinker.Schedule(); }

void VexoVGroupBarDecibelFaderWidget::BlinkClipIndicator() { _blinker.Blink(); }

// The press first does its normal work on the fader. The latch reset is then sent whether or not
// the clip is showing, and the blinking stops at once without waiting for the gateway to report
// the new value.
void VexoVGroupBarDecibelFaderWidget::mousePressEvent(QMouseEvent* e) {
  VexoDecibelFaderWidget::mousePressEvent(e);
  if (!_clip->ShouldAcceptUserInput()) return;
  ControlPointValue off;
  off.SetBool(false);
  _clip->SetValue(off, 0);
  (void)_blinker.SetActive(false);
  update();
}

// The group rows have addresses again only once their assignment has arrived, so after a hide they
// subscribe later than the assignments and the latch.
void VexoVGroupBarDecibelFaderWidget::showEvent(QShowEvent* e) {
  VexoDecibelFaderWidget::showEvent(e);
  for (auto& column : _assign) {
    for (auto& s : column) s->ClearDisableBit(kHiddenBitIndex);
  }
  _clip->ClearDisableBit(kHiddenBitIndex);
}

void VexoVGroupBarDecibelFaderWidget::hideEvent(QHideEvent* e) {
  VexoDecibelFaderWidget::hideEvent(e);
  for (auto& column : _assign) {
    for (auto& s : column) s->SetDisableBit(kHiddenBitIndex);
  }
  _clip->SetDisableBit(kHiddenBitIndex);
}

}  // namespace vexo
