/*
 * Paints a decibel-marked groove behind the fader's thumb and leaves value handling to the base
 * class. A paint packs colours, input state and normalized tick positions into a text key, and
 * DrawPixmap paints the picture from that key when the cache lacks it. The two methods therefore
 * share one field order: flag at 0, background at 1 to 3, scale at 4 to 6, ticks from 7. A change
 * in one needs the same change in the other.
 */
#include "app/widgets/VexoDecibelFaderWidget.h"

#include <QPainter>

#include "app/qtsupport/ColorSets.h"
#include "app/widgets/PixmapKeys.h"

namespace vexo {

namespace {

// The decibel values of the groove scale's ticks, top to bottom.
constexpr float kGrooveTicks[] = {10.0f, 5.0f, 0.0f, -5.0f, -10.0f, -20.0f, -30.0f, -40.0f,
                                  -60.0f, -100.0f};

}  // namespace

VexoDecibelFaderWidget::VexoDecibelFaderWidget(bool horizontal,
                                               IControlPointValueUpdateGateway* gateway,
                                               IPageController* pageController, QWidget* parent)
    : VexoFaderWidget(horizontal, gateway, pageController, parent),
      _grooveColor(palette().color(QPalette::Active, QPalette::Window)) {}

VexoDecibelFaderWidget::~VexoDecibelFaderWidget() = default;

QRect VexoDecibelFaderWidget::GetGrooveRectangle(int w, int h) const {
  return QRect(QPoint(0, 0), QPoint(w - 1, h - 1));
}

// Narrows the base thumb around its middle: a vertical fader 21 wide spans 0 to 20, so m is 10, e
// / 4 is 5 and the thumb covers 5 to 15. The base's press test calls this override, so a press in
// an end zone must hit the narrow thumb.
QRect VexoDecibelFaderWidget::GetThumbRectangle(int w, int h) const {
  QRect r = VexoFaderWidget::GetThumbRectangle(w, h);
  const int a = IsHorizontal() ? r.top() : r.left();
  const int b = IsHorizontal() ? r.bottom() : r.right();
  const int e = b - a + 1;
  const int m = (a + b) / 2;
  if (IsHorizontal()) {
    r.setTop(m - e / 4);
    r.setBottom(m + e / 4);
  } else {
    r.setLeft(m - e / 4);
    r.setRight(m + e / 4);
  }
  return r;
}

ControlPointValueNormalizerRef VexoDecibelFaderWidget::GetGrooveNormalizer() const {
  return GetNormalizer();
}

void VexoDecibelFaderWidget::DrawGroove(QPainter& p, const QRect& groove) {
  // Under colour set 1 the roles swap: the groove colour draws the scale and the background
  // follows the current window colour.
  const bool dark = GetVTColorSet() == 1;
  const QColor current = palette().color(QPalette::Window);
  const QColor background = dark ? current : _grooveColor;
  const QColor scale = dark ? _grooveColor : palette().color(QPalette::Text);
  QString key = QString::asprintf("%cfaderdbgroove_%i_%i_%i_%i_%i_%i_%i", GetOrientationLetter(),
                                  IsAcceptingUserInput() ? 1 : 0, background.red(),
                                  background.green(), background.blue(), scale.red(),
                                  scale.green(), scale.blue());
  // The tick positions belong to the picture: grooves of different laws must not share one.
  const ControlPointValueNormalizerRef n = GetGrooveNormalizer();
  for (float db : kGrooveTicks) {
    // Without a normalizer each tick becomes "-", which fails toFloat in DrawPixmap and is
    // skipped.
    if (!n()) {
      key += QStringLiteral("_-");
      continue;
    }
    ControlPointValue raw;
    raw.SetFloat(db);
    const ControlPointValue v = n()->NormalizeValue(raw);
    // A result that is no float becomes -1, which at length 200 lands at -153 or 353, outside the
    // picture.
    const float pos = (v.GetType() == CPV_TYPE_FLOAT) ? v.GetFloat() : -1.0f;
    key += QString::asprintf("_%.6g", static_cast<double>(pos));
  }
  QPixmap pm;
  if (GetPixmap(ToPixmapKey(key), groove.width(), groove.height(), pm) == korvel::B_NO_ERROR) {
    p.drawPixmap(groove.topLeft(), pm);
  }
}

status_t VexoDecibelFaderWidget::DrawPixmap(const korvel::String& key, QPixmap& pixmap) const {
  if (!key.StartsWith("vfaderdbgroove_") && !key.StartsWith("hfaderdbgroove_")) {
    return VexoFaderWidget::DrawPixmap(key, pixmap);
  }
  const QStringList pieces = PixmapKeyPieces(key, 15);
  const bool active = !pieces[0].startsWith(QLatin1Char('0'));
  const QColor background(PixmapKeyInt(pieces, 1, 128), PixmapKeyInt(pieces, 2, 128),
                          PixmapKeyInt(pieces, 3, 128));
  QColor scale(PixmapKeyInt(pieces, 4, 128), PixmapKeyInt(pieces, 5, 128), PixmapKeyInt(pieces, 6, 128));
  if (!active) scale = background.darker(125);
  const int w = pixmap.width();
  const int h = pixmap.height();
  QPainter p(&pixmap);
  p.fillRect(0, 0, w, h, background);
  // The base version is named because the override returns the whole picture, which would cover
  // the background with the scale colour.
  p.fillRect(VexoFaderWidget::GetGrooveRectangle(w, h), scale);
  p.setPen(scale);
  // The orientation is the key's, so the picture follows from the key and the size alone.
  const bool horizontal = key.Cstr()[0] == 'h';
  const int length = horizontal ? w : h;
  const int e = GetThumbExtent(length);
  for (int i = 7; i < pieces.size(); i++) {
    bool ok = false;
    const float pos = pieces[i].toFloat(&ok);
    if (!ok) continue;
    const float along = horizontal ? pos : 1.0f - pos;
    // Same formula as the thumb centre, so a tick lies under the thumb of its value: position
    // 0.909091 on a vertical 200 gives 15.5 + 0.0909 * 169, row 30.
    const int c = static_cast<int>(e * 0.5f + along * static_cast<float>(length - e));
    if (horizontal) {
      p.drawLine(c, 3, c, h - 4);
    } else {
      p.drawLine(3, c, w - 4, c);
    }
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
