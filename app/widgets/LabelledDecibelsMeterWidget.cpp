/*
 * Paints a level meter whose lower part carries text, by pasting slices of two ready-made
 * pictures, one of a full bar and one of an empty bar. Changes to the address, label, font size or
 * blink state mark those pictures dirty, and the next DrawMeter rebuilds them.
 * GenerateMeterLabelPixmap packs the drawing inputs into a string key, and DrawPixmap unpacks the
 * same key to paint, so the two must agree on the order of the pieces. The text comes from an
 * override or from a second subscription, which UpdateLabelProxy keeps on the meter's own channel.
 */
#include "app/widgets/LabelledDecibelsMeterWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/widgets/PixmapKeys.h"

namespace vexo {

namespace {

// Two independent reasons for pausing the label subscription, each with its own bit, so that
// showing the widget again does not revive a label that was switched off.
constexpr uint32 kLabelOffBitIndex = 0;
constexpr uint32 kHiddenBitIndex = 1;
const char kKeyPrefix[] = "ldmw_";
// Must equal the number of characters in kKeyPrefix: DrawPixmap compares that many and splits the
// rest into pieces.
constexpr int kKeyPrefixLength = 5;
// Label sizes up to this one draw no text.
constexpr int kSmallestTextSize = 9;

QString FromKorvel(const korvel::String& s) {
  return QString::fromUtf8(s.Cstr(), static_cast<int>(s.Length()));
}

}  // namespace

LabelledDecibelsMeterWidget::LabelledDecibelsMeterWidget(bool vertical,
                                                         IControlPointValueUpdateGateway* gateway,
                                                         IPageController* pageController,
                                                         QWidget* parent)
    : DecibelsMeterWidget(vertical, gateway, pageController, parent),
      _label(std::make_unique<ProxySingleAddressSubscriber>(this, gateway, nullptr,
                                                            kDisableBitHidden)),
      _blinker(this, [this] {
        // The text colour is painted into the pictures, so a blink change needs new pictures, not
        // just a repaint.
        MarkLabelsDirty();
        update();
      }) {}

LabelledDecibelsMeterWidget::~LabelledDecibelsMeterWidget() = default;

// The subscription's disable bit is the only record of this setting. The hidden bit is ignored, so
// a hidden widget still reports that its label is on.
bool LabelledDecibelsMeterWidget::IsShowLabel() const {
  return (_label->GetDisableBits() & (1u << kLabelOffBitIndex)) == 0;
}

void LabelledDecibelsMeterWidget::SetShowLabel(bool show) {
  if (show == IsShowLabel()) return;
  if (show) {
    _label->ClearDisableBit(kLabelOffBitIndex);
  } else {
    _label->SetDisableBit(kLabelOffBitIndex);
  }
  UpdateLabelProxy();
}

void LabelledDecibelsMeterWidget::SetOverrideLabel(const QString& label) {
  if (label == _overrideLabel) return;
  _overrideLabel = label;
  UpdateLabelProxy();
}

void LabelledDecibelsMeterWidget::SetFixedLabelFontSize(int size) {
  if (size == _fixedFontSize) return;
  _fixedFontSize = size;
  MarkLabelsDirty();
  update();
}

// Derives the label's address from the meter's by keeping the first token and the index: a level
// at index 4 follows the label at index 4. An empty base address stands for "no channel label",
// which GetMeterLabelText relies on.
void LabelledDecibelsMeterWidget::UpdateLabelProxy() {
  MarkLabelsDirty();
  const ControlPointAddress a = WithoutStandIn(GetSubscribedAddress());
  if (!_overrideLabel.isEmpty() || IsEmptyAddress(a)) {
    _label->SetBaseAddress(ControlPointAddress());
  } else {
    const ControlPointAddress label(a[0], kz::Label, a.GetNthIndexValue(0, 0));
    // A label kept across an unchanged address would not come again: only a new address drops
    // the old one's text.
    if (label != _label->GetBaseAddress()) {
      // Cleared before the address changes, so that this call cannot wipe a value belonging to the
      // new address.
      _label->UnsetValue();
      _label->SetBaseAddress(label);
    }
  }
  update();
}

void LabelledDecibelsMeterWidget::GetMeterLabel(korvel::String& out) const {
  out = korvel::String(GetMeterLabelText().toUtf8().constData());
}

// The override wins, and without a label address the text is empty. Indexes count from 0 and the
// shown number from 1, so index 4 gives "5  ", with the name added once a string value is held.
QString LabelledDecibelsMeterWidget::GetMeterLabelText() const {
  if (!_overrideLabel.isEmpty()) return _overrideLabel;
  if (IsEmptyAddress(_label->GetBaseAddress())) return QString();
  const ControlPointAddress a = WithoutStandIn(GetSubscribedAddress());
  QString text = QString::asprintf("%i  ", a.GetNthIndexValue(0, 0) + 1);
  const ControlPointValue& v = _label->GetRawValue();
  if (v.GetType() == CPV_TYPE_STRING) text += FromKorvel(v.GetString());
  return text;
}

// The channel label is waited for only when it would be drawn: with the label off or an override
// set, the base class decides alone.
bool LabelledDecibelsMeterWidget::HasAllNecessaryValueData() const {
  if (IsShowLabel() && _overrideLabel.isEmpty() && !_label->HasAllNecessaryValueData()) {
    return false;
  }
  return DecibelsMeterWidget::HasAllNecessaryValueData();
}

void LabelledDecibelsMeterWidget::SetShowLevel(bool show) {
  if (show == IsShowLevel()) return;
  DecibelsMeterWidget::SetShowLevel(show);
  MarkLabelsDirty();
}

void LabelledDecibelsMeterWidget::SetShowCompression(bool show) {
  if (show == IsShowCompression()) return;
  DecibelsMeterWidget::SetShowCompression(show);
  MarkLabelsDirty();
}

void LabelledDecibelsMeterWidget::ChangeSubscribedAddressTo(const ControlPointAddress& address) {
  // The base goes first because UpdateLabelProxy reads the subscribed address.
  DecibelsMeterWidget::ChangeSubscribedAddressTo(address);
  UpdateLabelProxy();
}

void LabelledDecibelsMeterWidget::UnsetValue() {
  DecibelsMeterWidget::UnsetValue();
  _label->UnsetValue();
  MarkLabelsDirty();
}

void LabelledDecibelsMeterWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                           const ControlPointValue& value) {
  DecibelsMeterWidget::ControlPointValueUpdated(address, value);
  if (IsEmptyAddress(address)) return;
  if (_label->IsSubscribed() && (address == _label->GetSubscribedAddress())) {
    // A label value is announced and redrawn only when the meter's other data is there too.
    if (HasAllNecessaryValueData()) {
      emit TextChanged();
      MarkLabelsDirty();
      update();
    }
  } else if (GetClipSubscriber().IsSubscribed() &&
             (address == GetClipSubscriber().GetSubscribedAddress())) {
    const ControlPointValue& v = GetClipSubscriber().GetDisplayValue();
    // A clip value of a type other than bool counts as no clip and ends the blinking.
    SetBlinkingLabelActive((v.GetType() == CPV_TYPE_BOOL) && v.GetBool());
  }
}

void LabelledDecibelsMeterWidget::SetBlinkingLabelActive(bool on) {
  if (!_blinker.SetActive(on)) return;
  MarkLabelsDirty();
  update();
}

void LabelledDecibelsMeterWidget::ScheduleBlink() { _blinker.Schedule(); }

void LabelledDecibelsMeterWidget::BlinkClipIndicator() { _blinker.Blink(); }

void LabelledDecibelsMeterWidget::mousePressEvent(QMouseEvent* e) {
  DecibelsMeterWidget::mousePressEvent(e);
  // Stops the blinking at once instead of waiting for the latch's new value to come back. Without
  // the right to change the latch the text goes on blinking.
  if (GetClipSubscriber().ShouldAcceptUserInput()) SetBlinkingLabelActive(false);
}

void LabelledDecibelsMeterWidget::resizeEvent(QResizeEvent* e) {
  DecibelsMeterWidget::resizeEvent(e);
  if (_fixedFontSize == -1) MarkLabelsDirty();
}

void LabelledDecibelsMeterWidget::showEvent(QShowEvent* e) {
  DecibelsMeterWidget::showEvent(e);
  _label->ClearDisableBit(kHiddenBitIndex);
}

void LabelledDecibelsMeterWidget::hideEvent(QHideEvent* e) {
  DecibelsMeterWidget::hideEvent(e);
  _label->SetDisableBit(kHiddenBitIndex);
}

QFont LabelledDecibelsMeterWidget::GetLabelFont(int w) const {
  QFont f = font();
  int size = _fixedFontSize;
  // With the automatic size, a 20 pixel wide meter and a 10 pixel font give max(10, 17) = 17. A
  // font set in points reports a pixel size of -1, so the width decides.
  if (size == -1) size = std::clamp(std::max(f.pixelSize(), w - 3), 5, 35);
  // Qt rejects pixel sizes of zero or less, which a fixed size could be.
  f.setPixelSize(std::max(size, 1));
  return f;
}

void LabelledDecibelsMeterWidget::ReduceFontSizeIfNecessary(int& size) const {
  const QString label = GetMeterLabelText();
  auto widthAt = [&](int px) {
    QFont f = font();
    f.setPixelSize(std::max(px, 1));
    return QFontMetrics(f).horizontalAdvance(label);
  };
  if (widthAt(size) <= height()) return;
  // Measures each size in turn, because text width does not scale exactly with pixel size. The
  // text runs upward, hence the comparison with the height.
  for (int s = size; s >= kSmallestTextSize; s--) {
    if (widthAt(s) <= height()) {
      size = s;
      return;
    }
  }
  // One below the limit, a size at which DrawPixmap leaves the text out.
  size = kSmallestTextSize - 1;
}

// "%" is escaped before "_", since the other order would escape the "%" of each new "%5F" again.
// For example "a_b%" becomes "a%5Fb%25", so the style always stays a single piece of the key.
QString LabelledDecibelsMeterWidget::GetStyleKey() const {
  QString style = font().key();
  const ColorRangeInfoRef& ranges = GetColorRangeInfo();
  if (ranges()) {
    for (size_t k = 0; k < ranges()->GetNumRanges(); k++) {
      // Nine significant digits are enough to keep any two different float values apart.
      style += QStringLiteral(";%1:%2")
                   .arg(static_cast<double>(ranges()->GetRangeEnd(k)), 0, 'g', 9)
                   .arg(ranges()->GetRangeColor(k).rgba(), 0, 16);
    }
    style += QStringLiteral(";%1").arg(ranges()->GetBackgroundColor().rgba(), 0, 16);
  }
  // The pieces of a key are separated by "_".
  return style.replace(QLatin1Char('%'), QLatin1String("%25"))
      .replace(QLatin1Char('_'), QLatin1String("%5F"));
}

QPixmap LabelledDecibelsMeterWidget::GenerateMeterLabelPixmap(const QString& label, int fontSize,
                                                              bool lit, int textLength,
                                                              int meterWidth) const {
  // A null picture makes DrawMeter fall back to the plain bar.
  if (width() <= fontMetrics().lineSpacing()) return QPixmap();
  // A 20 by 200 meter at size 17 gives "ldmw_1_1_20_200_17_0_<style>_5  Kick" for the lit,
  // non-blinking picture. The label comes last because it may contain "_" itself. Style and label
  // are appended outside asprintf, so a "%" in them is not read as a format.
  const QString key = QString::asprintf("%s%i_%i_%i_%i_%i_%i_", kKeyPrefix, lit ? 1 : 0, 1,
                                        meterWidth, height(), fontSize,
                                        (_blinker.IsActive() && _blinker.IsOn()) ? 1 : 0) +
                      GetStyleKey() + QLatin1Char('_') + label;
  QPixmap out;
  if (GetPixmap(ToPixmapKey(key), meterWidth, textLength, out) != korvel::B_NO_ERROR) {
    return QPixmap();
  }
  return out;
}

status_t LabelledDecibelsMeterWidget::DrawPixmap(const korvel::String& key,
                                                 QPixmap& pixmap) const {
  if (strncmp(key.Cstr(), kKeyPrefix, kKeyPrefixLength) != 0) return korvel::B_ERROR;
  // Piece 1 is not read. The style piece is not decoded either: it only keeps keys apart, while
  // the font and the bands are taken from this widget.
  const QStringList pieces = PixmapKeyPieces(key, kKeyPrefixLength);
  const bool lit = PixmapKeyInt(pieces, 0, 0) != 0;
  const int meterWidth = PixmapKeyInt(pieces, 2, 0);
  const int meterHeight = PixmapKeyInt(pieces, 3, 0);
  const int fontSize = PixmapKeyInt(pieces, 4, 0);
  const bool red = PixmapKeyInt(pieces, 5, 0) != 0;
  // Piece 6 is the style; the label is all that follows it.
  const QString label = pieces.mid(7).join(QLatin1Char('_'));
  pixmap.fill(Qt::black);
  QPainter p(&pixmap);
  p.setPen(Qt::NoPen);
  const int ph = pixmap.height();
  // The picture is the bottom of a taller meter, so the bands are shifted up by the difference:
  // with a picture 60 high and a meter of 200 they start at -140.
  p.translate(0, ph - meterHeight);
  DrawBands(p, lit ? 1.0f : 0.0f, meterWidth, meterHeight);
  p.translate(0, meterHeight - ph);
  if (fontSize > kSmallestTextSize) {
    QFont f = font();
    f.setPixelSize(fontSize);
    p.setFont(f);
    p.setPen(red ? QColor(Qt::red) : QColor(Qt::white));
    // With the origin at the bottom left and a turn of -90 degrees, text x runs up the picture and
    // y runs to the right. AlignLeft therefore starts the text at the bottom, and a name that is
    // too long loses its end.
    p.translate(0, ph);
    p.rotate(-90);
    p.drawText(QRect(0, 0, ph, pixmap.width()), Qt::AlignLeft | Qt::AlignVCenter, label);
  }
  return korvel::B_NO_ERROR;
}

void LabelledDecibelsMeterWidget::RebuildLabels(int w) const {
  // Cleared even when no picture results, so a failure is not retried on every paint but only
  // after the next change.
  _labelsDirty = false;
  const QString label = GetMeterLabelText();
  const QFont f = GetLabelFont(w);
  // Rows above the meter never show: a label longer than the meter (names come from the mixer)
  // gets a picture no taller than the meter.
  const int t = std::min(QFontMetrics(f).horizontalAdvance(label), height());
  // Both pictures get the same size, so DrawMeter can take its geometry from either.
  _litLabel = GenerateMeterLabelPixmap(label, f.pixelSize(), true, t, w);
  _unlitLabel = GenerateMeterLabelPixmap(label, f.pixelSize(), false, t, w);
}

void LabelledDecibelsMeterWidget::DrawMeter(QPainter& p, const QPaintEvent* e, float level, int w,
                                            int h) const {
  if (!IsShowLabel()) {
    DecibelsMeterWidget::DrawMeter(p, e, level, w, h);
    return;
  }
  if (_labelsDirty) RebuildLabels(w);
  if (_unlitLabel.isNull() || _litLabel.isNull()) {
    DecibelsMeterWidget::DrawMeter(p, e, level, w, h);
    return;
  }
  const int lw = std::min(_unlitLabel.width(), w);
  const int lh = _unlitLabel.height();
  const QRect labelRect(std::max(0, (w - _unlitLabel.width()) / 2), h - lh, lw, lh);
  const QRegion region = (e != nullptr) ? e->region() : QRegion(rect());
  p.save();
  // The base class paints everything but the label's rectangle, which the two pictures then fill.
  p.setClipRegion(region.subtracted(QRegion(labelRect)));
  DecibelsMeterWidget::DrawMeter(p, e, level, w, h);
  p.restore();

  p.save();
  p.setClipRect(region.boundingRect() & labelRect);
  const QRect r = GetRangeRect(0.0f, level, w, h);
  // Splits the label at the level. In a 200 high meter with a 60 high label starting at 140, a
  // level top of 170 shows picture rows 0 to 29 unlit and rows 30 to 59 lit. A level top of 50 is
  // clamped to 140, and the whole label is lit.
  const int top = std::clamp(r.top(), labelRect.top(), h);
  const int x = labelRect.left();
  if (top > labelRect.top()) {
    p.drawPixmap(QPoint(x, labelRect.top()), _unlitLabel,
                 QRect(0, 0, lw, top - labelRect.top()));
  }
  if (top < h) {
    p.drawPixmap(QPoint(x, top), _litLabel, QRect(0, top - labelRect.top(), lw, h - top));
  }
  p.restore();
}

}  // namespace vexo
