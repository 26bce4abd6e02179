/*
 * Holds the state of one track drag and turns its drop into a swap message. Arm() stores the row
 * and track, SetOver() follows the pointer, and MakeSwapMessage() compares the track under the
 * drop with the armed one. The MIME data only marks the kind of drag; row and track stay in the
 * object, so neither is read back from the event.
 */
#include "app/widgets/TrackAssignmentDrag.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTableView>

#include "app/widgets/TPLMChannelPainter.h"

namespace vexo {

namespace {
constexpr uint32 kTracksPerUnit = 256;
}  // namespace

const char* const TrackAssignmentDrag::kMimeFormat = "data/x-vnd.okv-vt4-tlchans";

QMimeData* TrackAssignmentDrag::MakeMimeData() {
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kMimeFormat), QByteArray());
  return mime;
}

bool TrackAssignmentDrag::IsOwnTrackDrag(const QDropEvent* e, const QWidget* table) {
  if ((e == nullptr) || (e->mimeData() == nullptr)) return false;
  if (!e->mimeData()->hasFormat(QString::fromLatin1(kMimeFormat))) return false;
  const QObject* source = e->source();
  const auto* view = qobject_cast<const QAbstractScrollArea*>(table);
  return (source != nullptr) &&
         ((source == table) || ((view != nullptr) && (source == view->viewport())));
}

bool TrackAssignmentDrag::RowSpansY(const QTableView& view, int32 row, int y) {
  if (row < 0) return false;
  const int top = view.rowViewportPosition(row);
  return (y >= top) && (y <= top + view.rowHeight(row));
}

bool TrackAssignmentDrag::Arm(TPLMChannelPainter& painter, int32 rowID, int channelX,
                              const korvel::String& channels) {
  _rowID = rowID;
  _startX = _currentX = channelX;
  _track = painter.GetTrackAtPoint(channelX, &channels);
  if ((_track < 0) || (_rowID < 0)) {
    // Both go back to -1 together, so MakeSwapMessage() refuses and SetOver() cannot turn on.
    _rowID = _track = -1;
    return false;
  }
  return true;
}

void TrackAssignmentDrag::SetOver(bool over, int currentX) {
  _over = over && (_rowID >= 0);
  _currentX = currentX;
}

korvel::MessageRef TrackAssignmentDrag::MakeSwapMessage(TPLMChannelPainter& painter, int channelX,
                                                        int32 cueID) const {
  if ((_rowID < 0) || (_track < 0) || (cueID < 0)) return korvel::MessageRef();
  const int32 target = painter.GetTrackAtPoint(channelX);
  // Tracks 255 and 256 are neighbours but fall in units 0 and 1, so they give no swap. Negative
  // tracks are ruled out before the casts, which would turn -1 into a large unsigned number.
  if ((target < 0) || (target == _track) ||
      (static_cast<uint32>(target) / kTracksPerUnit != static_cast<uint32>(_track) / kTracksPerUnit)) {
    return korvel::MessageRef();
  }
  korvel::MessageRef msg(new korvel::Message(korvel::FourCC("Cueh")));
  // The armed track goes in first and the target second, under one name; a failed add drops the
  // whole message rather than passing on half a swap.
  if ((msg->AddInt32("cueid", cueID) != korvel::B_NO_ERROR) ||
      (msg->AddInt32("tplmchn", _track) != korvel::B_NO_ERROR) ||
      (msg->AddInt32("tplmchn", target) != korvel::B_NO_ERROR)) {
    return korvel::MessageRef();
  }
  return msg;
}

}  // namespace vexo
