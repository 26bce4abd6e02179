// CueLibraryTestSupport.h: for the tests of the cue library table: a table whose track drags run
// as the test says, and the point over one track cell of a cue's channel cell.
#ifndef VEXO_WIDGETS_CUELIBRARYTESTSUPPORT_H
#define VEXO_WIDGETS_CUELIBRARYTESTSUPPORT_H

#include <QRect>
#include <functional>

#include "app/qtsupport/VexoTableModel.h"
#include "app/widgets/CueLibraryTableWidget.h"

namespace vexo {
namespace testing {

// Counts the track drags instead of running the blocking drag; during, when set, stands for the
// drag's course, in which the toolkit names this table the drag's source.
class TrackCueLibrary : public CueLibraryTableWidget {
 public:
  using CueLibraryTableWidget::CueLibraryTableWidget;
  void StartTrackDrag() override {
    drags++;
    if (!during) return;
    inDrag = true;
    during();
    inDrag = false;
  }
  bool IsOwnDrag(const QDropEvent* e) const override {
    return inDrag || CueLibraryTableWidget::IsOwnDrag(e);
  }
  int drags = 0;
  bool inDrag = false;
  std::function<void()> during;
};

// The viewport point over the track cell (0-based among all cells) of id's channel cell.
inline QPoint TrackPoint(CueLibraryTableWidget& t, int id, int cell) {
  const QRect r = t.visualRect(t.GetModel()->index(t.GetRowForID(id), 9));
  return QPoint(r.left() + cell * t.GetChannelPainter().GetCellWidth() + 3, r.center().y());
}

}  // namespace testing
}  // namespace vexo

#endif
