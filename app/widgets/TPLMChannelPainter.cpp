/*
 * Turns the mixer configuration into a sorted list of units with track counts, then uses that list
 * both to draw the numbered cells and to map an x position back to a track key. A matching
 * configuration update rebuilds the list and emits a signal, while painting and hit testing only
 * read it. The cell width is measured by the first paint, so until then no position maps to a
 * track. Painting and filtered hit tests share one scratch counts table, which is cleared and
 * refilled before it is read.
 */
#include "app/widgets/TPLMChannelPainter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/db/VexoCue.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

namespace {

// Tracks per unit that a key can name.
constexpr uint32 kTracksPerUnit = 256;

const ControlPointAddress kSystemConfig(kz::System, kz::Config);

// Key 513 gives unit 2 and key 255 gives unit 0. A negative key, which stands for no track, also
// gives 0.
uint32 UnitOf(int32 key) { return (key < 0) ? 0 : static_cast<uint32>(key) / kTracksPerUnit; }

}  // namespace

TPLMChannelPainter::TPLMChannelPainter(IControlPointValueUpdateGateway* gateway)
    : IControlPointValueSubscriber(gateway, false) {
  (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kSystemConfig), this);
}

TPLMChannelPainter::~TPLMChannelPainter() = default;  // the subscriber base unregisters

void TPLMChannelPainter::ControlPointValueUpdated(const ControlPointAddress& address,
                                                  const ControlPointValue& value) {
  if ((address.GetSlot(0) != kz::System) || (address.GetSlot(1) != kz::Config)) return;
  _units.clear();
  _totalTracks = 0;
  if ((value.GetType() == CPV_TYPE_CONFIG) && value.GetConfig()()) {
    const DoubleMappingRef mapping =
        value.GetConfig()->GetDoubleMapping(ControlPointAddress(kz::Tapeloom, kz::Channel));
    if (mapping()) {
      for (DoubleMapping::Table::Iterator it = mapping()->GetIterator(); it.HasData();) {
        const IndexRangeSet* unitSet = it.GetNextKey();
        const IndexRangeSet* channelSet = it.GetNextValue();
        // Only the size of the channel set matters, so "0,5,9" gives three tracks. Without the
        // cap, track 256 of unit 1 would get key 512, which is track 0 of unit 2.
        const uint32 n = std::min<uint32>(channelSet->GetSize(), kTracksPerUnit);
        korvel::Queue<int16> units;
        (void)unitSet->UnpackValues(units);
        for (uint32 i = units.GetNumItems(); i-- > 0;) {
          if (units[i] < 0) continue;  // no unit has a negative number
          const uint32 unit = static_cast<uint32>(units[i]);
          // A unit may already be listed from an earlier entry; its count is then replaced, so
          // each unit appears once and the sort below depends on the unit number alone.
          auto found = std::find_if(_units.begin(), _units.end(),
                                    [unit](const std::pair<uint32, uint32>& u) { return u.first == unit; });
          if (found != _units.end()) {
            found->second = n;
          } else {
            _units.emplace_back(unit, n);
          }
        }
      }
      std::sort(_units.begin(), _units.end());
      // The total counts each unit once, so a unit named by two entries is not drawn wider.
      for (const auto& u : _units) _totalTracks += u.second;
    }
  }
  emit ConfigChanged();
}

int TPLMChannelPainter::GetTotalWidth() const {
  if ((_cellWidth <= 0) || (_totalTracks == 0)) return 200;
  return _cellWidth * static_cast<int>(_totalTracks);
}

// Walks the units in the order PaintCell() draws them, taking each unit's span off x. With units
// {0, 16} and {2, 8}, an x in the 18th cell leaves an offset in the second cell of unit 2, which
// gives 2 * 256 + 1 = 513.
int32 TPLMChannelPainter::TrackAt(int x) const {
  if ((_cellWidth <= 0) || (x < 0)) return -1;
  for (const auto& u : _units) {
    const int span = _cellWidth * static_cast<int>(u.second);
    if (x < span) return static_cast<int32>(u.first * kTracksPerUnit + x / _cellWidth);
    x -= span;
  }
  return -1;
}

int32 TPLMChannelPainter::GetTrackAtPoint(int x, const korvel::String* channels) {
  const int32 track = TrackAt(x);
  if (channels == nullptr) return track;
  _usage.Clear();
  AddStringToCountsTable(*channels, _usage);
  if ((track < 0) || (_usage.GetValue(static_cast<uint32>(track)) == nullptr)) return -1;
  return track;
}

void TPLMChannelPainter::PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                   const VexoCue* cue, const QColor& background, bool dim,
                                   int startX, int currentX) {
  // Has to come before the TrackAt() calls below, which return -1 without a width. The width is
  // measured once and then kept.
  if (_cellWidth < 0) _cellWidth = painter->fontMetrics().horizontalAdvance(QStringLiteral("88")) + 8;
  _usage.Clear();
  if (cue != nullptr) AddStringToCountsTable(cue->GetTapeloomChannels(), _usage);
  if ((currentX >= 0) && (UnitOf(TrackAt(currentX)) != UnitOf(TrackAt(startX)))) currentX = -1;

  const bool dark = (GetVTColorSet() == 1);
  // QColor::darker() with a factor below 100 lightens, so dimming brightens the colours in the
  // dark set and darkens them otherwise.
  const QColor bg = dim ? background.darker(dark ? 60 : 130) : background;
  const QColor framePen = dark ? QColor(Qt::darkGray) : QColor(Qt::lightGray);
  const QColor paletteText = QApplication::palette().color(QPalette::Active, QPalette::Text);
  const QRect& r = option.rect;
  const int w = _cellWidth;
  int o = 0;
  for (const auto& u : _units) {
    for (uint32 t = 0; t < u.second; t++) {
      const QRect outer(r.left() + o, r.top(), w, r.height());
      painter->fillRect(outer, bg);
      const QRect inner = outer.adjusted(1, 1, -1, -1);
      // A position of -1 matches no cell because o starts at 0 and only grows.
      const bool lit = ((startX >= o) && (startX <= o + w - 1)) ||
                       ((currentX >= o) && (currentX <= o + w - 1));
      const uint32* count = _usage.GetValue(u.first * kTracksPerUnit + t);
      QColor fill;
      if (count != nullptr) {
        fill = lit ? QColor(Qt::red) : QColor(Qt::cyan);
        if (dim) fill = fill.darker(dark ? 60 : 150);
        painter->fillRect(inner, fill);
        if (*count < 2) {
          painter->setPen(framePen);
        } else {
          painter->setPen(QColor(Qt::blue));
          painter->drawRect(inner.adjusted(1, 1, -2, -2));
        }
      } else {
        fill = lit ? QColor(Qt::red).lighter(180) : bg;
        painter->fillRect(inner, fill);
        painter->setPen(framePen);
      }
      // QPainter strokes a QRect one pixel wider and taller; the outline stays inside inner.
      painter->drawRect(inner.adjusted(0, 0, -1, -1));
      // The label follows the cell's own fill: a fill whose strongest component is below 91 takes
      // the palette's text colour, while cyan or red, with a component of 255, takes black.
      QColor label =
          (std::max({fill.red(), fill.green(), fill.blue()}) < 91) ? paletteText : QColor(Qt::black);
      if (dim) label = MixColors(label, fill, 0.8f);
      painter->setPen(label);
      painter->drawText(inner.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter,
                        QString::number(t + 1));
      o += w;
      // Tested after the cell is drawn, so the last cell may reach past the right edge of the
      // rectangle.
      if (o >= r.width()) return;
    }
  }
  if (o < r.width()) painter->fillRect(QRect(r.left() + o, r.top(), r.width() - o, r.height()), bg);
}

}  // namespace vexo
