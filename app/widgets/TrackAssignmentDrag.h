// TrackAssignmentDrag.h: the track drag of the cue tables' multitrack channel column. A right
// press on a track that a cue uses arms the drag for the pressed row; while the drag is over its
// table the other rows dim and the armed row lights the tracks under the press and the pointer;
// a drop in the armed row onto another track of the same unit becomes the 'Cueh' swap of the
// cue's two tracks. The tables keep one of these, find the rows and send the swap themselves.
//
// Channel x positions are relative to the channel column's left edge. GUI thread only.
#ifndef VEXO_WIDGETS_TRACKASSIGNMENTDRAG_H
#define VEXO_WIDGETS_TRACKASSIGNMENTDRAG_H

#include "app/db/VexoDBObject.h"

class QDropEvent;
class QMimeData;
class QTableView;
class QWidget;

namespace vexo {

class TPLMChannelPainter;

class TrackAssignmentDrag {
 public:
  // The MIME format of a track drag (its body is empty).
  static const char* const kMimeFormat;
  // New drag data of that format, owned by the caller until handed to StartDrag.
  static QMimeData* MakeMimeData();
  // Whether e is a track drag that table itself started.
  static bool IsOwnTrackDrag(const QDropEvent* e, const QWidget* table);
  // Whether y (viewport) lies within row's span (top and bottom edges included); false for a
  // row below 0.
  static bool RowSpansY(const QTableView& view, int32 row, int y);

  // Arms a drag of the track under channelX among the tracks channels uses, for rowID; true
  // when armed, otherwise the drag is disarmed (row and track -1).
  bool Arm(TPLMChannelPainter& painter, int32 rowID, int channelX, const korvel::String& channels);
  // Whether the drag is over its table (only while armed), and the pointer's channel x in the
  // armed row (-1 outside it).
  void SetOver(bool over, int currentX);
  void SetCurrentX(int currentX) { _currentX = currentX; }

  // The painter's arguments for a row: dimmed while over and not the armed row; the start and
  // current x for the armed row while over, -1 otherwise.
  bool IsDimmed(int32 rowID) const { return _over && (rowID != _rowID); }
  int StartXFor(int32 rowID) const { return IsLit(rowID) ? _startX : -1; }
  int CurrentXFor(int32 rowID) const { return IsLit(rowID) ? _currentX : -1; }

  // The swap for a drop at channelX: 'Cueh' with "cueid" and the armed and the dropped track
  // ("tplmchn" twice); an empty reference when nothing is armed, cueID is below 0, no track lies
  // there, it is the armed track or it belongs to another unit.
  korvel::MessageRef MakeSwapMessage(TPLMChannelPainter& painter, int channelX, int32 cueID) const;

  int32 GetRowID() const { return _rowID; }
  int32 GetTrack() const { return _track; }
  bool IsOver() const { return _over; }

 private:
  bool IsLit(int32 rowID) const { return _over && (rowID == _rowID); }

  int32 _rowID = -1;
  int32 _track = -1;
  bool _over = false;
  int _startX = -1;
  int _currentX = -1;
};

}  // namespace vexo

#endif
