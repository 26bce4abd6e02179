// TPLMChannelPainter.h: draws the multitrack channel column of the cue tables. It follows the
// mixer configuration ({System, Config}) and lays out one small numbered cell per multitrack
// track, units in ascending order and tracks 0.. within each; the tracks a cue uses (its
// "c_tlch" counts text) are filled, and tracks used more than once are framed twice. It also maps
// an x position inside the column to a track key (unit * 256 + track within the unit), which the
// tables use to start and drop track drags.
//
// Tracks numbered 256 or more within a unit are left out, so keys of one unit never reach into the
// next unit's. GUI thread only; the gateway calls back on it.
#ifndef VEXO_WIDGETS_TPLMCHANNELPAINTER_H
#define VEXO_WIDGETS_TPLMCHANNELPAINTER_H

#include <QColor>
#include <QObject>
#include <utility>
#include <vector>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/util/UtilityFunctions.h"

class QPainter;
class QStyleOptionViewItem;

namespace vexo {

class VexoCue;

class TPLMChannelPainter : public QObject, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  // Registers with gateway (never null) and subscribes to {System, Config}.
  explicit TPLMChannelPainter(IControlPointValueUpdateGateway* gateway);
  ~TPLMChannelPainter() override;

  // Rebuilds the units from a {System, Config} value (other addresses are ignored) and emits
  // ConfigChanged(), also when the value holds no configuration (the strip is then empty).
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // The column's size hint: 200 until the first paint has measured the cells or while there are
  // no tracks, else cell width * total tracks.
  int GetTotalWidth() const;
  // The track key under x (from the column's left edge), or -1. With channels given, only a track
  // that text uses counts.
  int32 GetTrackAtPoint(int x, const korvel::String* channels = nullptr);
  // Draws one cell of the column into option's rectangle. startX and currentX (from the rectangle's
  // left edge, -1 for none) light up the cells under the press and the pointer of a track drag;
  // currentX over another unit than startX counts as none.
  void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const VexoCue* cue,
                 const QColor& background, bool dim, int startX, int currentX);

  int GetCellWidth() const { return _cellWidth; }
  // The units and their track counts, ascending by unit.
  const std::vector<std::pair<uint32, uint32>>& GetUnits() const { return _units; }
  uint32 GetTotalTracks() const { return _totalTracks; }

 signals:
  void ConfigChanged();

 private:
  int32 TrackAt(int x) const;

  int _cellWidth = -1;
  std::vector<std::pair<uint32, uint32>> _units;
  uint32 _totalTracks = 0;
  CountsTable _usage;
};

}  // namespace vexo

#endif
