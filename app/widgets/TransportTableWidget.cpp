// TransportTableWidget.cpp: the transport colours, cue entry references and the transport table's
// colours, indents and reports.
#include "app/widgets/TransportTableWidget.h"

#include <QModelIndex>
#include <algorithm>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/qtsupport/ColorSets.h"

namespace vexo {

TransportTableWidget::TransportTableWidget(TransportTableOwner* owner,
                                           IAutomationUpdateGateway* projectGateway,
                                           IControlPointValueUpdateGateway* mixerGateway,
                                           IAutomationUpdateGateway* hostGateway, QWidget* parent)
    : CueEntryTableWidget(projectGateway, mixerGateway, hostGateway, true, parent), _owner(owner) {
  SetShowFocusFrame(false);
}

TransportTableWidget::~TransportTableWidget() = default;

// The list ID is joined to the row ID, so the result can be compared with the owner's entry
// references without matching an entry of another list.
int32 TransportTableWidget::GetRowReference(uint32 row) const {
  if (row >= GetModelRowCount()) return -1;
  return MakeCueEntryReference(GetCueListID(), GetRowID(row));
}

// Row 0 has no entry above. A row equal to the row count is accepted: with 4 rows, row 4 looks at
// the entry in row 3.
bool TransportTableWidget::IsReachedByFollow(int32 row) const {
  if ((row <= 0) || (static_cast<uint32>(row) > GetModelRowCount())) return false;
  const VexoCueEntry* above = GetEntry(GetRowID(static_cast<uint32>(row - 1)));
  return (above != nullptr) && (above->GetAutoFollowID() == VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT);
}

// Takes apart what GetRowReference() joins: 262146 is list 4, entry 2, so it gives 2 while list 4
// is shown and -1 for another list.
int32 TransportTableWidget::GetEntryIDOfReference(int32 ref) const {
  const int32 list = GetCueListID();
  if ((ref < 0) || (list < 0) || ((ref >> 16) != list)) return -1;
  return ref & 0xFFFF;
}

void TransportTableWidget::InvalidateReferenceRows(int32 oldRef, int32 newRef) {
  const int32 oldKey = GetEntryIDOfReference(oldRef);
  const int32 newKey = GetEntryIDOfReference(newRef);
  if (oldKey >= 0) InvalidateRow(GetRowForID(oldKey), -1);
  if ((newKey >= 0) && (newKey != oldKey)) InvalidateRow(GetRowForID(newKey), -1);
}

// Steps delta positions through _indexIDs and stops at the ends: of 10 entries, position 8 and
// delta 5 give 9. From 9 another step forward stays at 9 and returns -1, meaning no move.
int32 TransportTableWidget::GetMoveTargetEntry(int32 onDeckRef, int64 delta) const {
  const int32 id = GetEntryIDOfReference(onDeckRef);
  if (id < 0) return -1;
  const int64 count = static_cast<int64>(_indexIDs.GetNumItems());
  const int64 pos = std::clamp<int64>(GetEntryPosition(id), -1, count);
  // Must come before the clamp below: with no entries its upper bound would be -1, under the lower
  // bound 0, which std::clamp does not allow.
  if (count == 0) return -1;
  // The sum cannot overflow: pos is small and delta is held first.
  const int64 target =
      std::clamp<int64>(pos + std::clamp<int64>(delta, -count - 1, count + 1), 0, count - 1);
  if (target == pos) return -1;
  return _indexIDs[static_cast<uint32>(target)];
}

int32 TransportTableWidget::GetTopRowShowingEntry(int32 entryID) const {
  const int32 row = GetRowForID(entryID);
  if (row < 0) return -1;
  const int h = rowHeight(row);
  const int n = (h > 0) ? (viewport()->height() / h) : 666;
  // Up to two rows stay in view above the entry. A 300-pixel viewport with 30-pixel rows holds 10,
  // so row 7 gives top row 5; with room for 3 rows one is kept, with 2 or fewer none.
  const int lead = std::clamp(n - 2, 0, 2);
  return std::max(0, row - lead);
}

void TransportTableWidget::EnsureEntryIsVisible(int32 entryID) {
  const int32 top = GetTopRowShowingEntry(entryID);
  if (top >= 0) EnsureRowVisible(top, QAbstractItemView::PositionAtTop);
}

const VexoCue* TransportTableWidget::LookUpCue(int32 cueID) const {
  return (_owner != nullptr) ? _owner->GetViewMirroredCue(cueID) : GetMirroredCue(cueID);
}

void TransportTableWidget::AutomationUpdateBatchEnding() {
  CueEntryTableWidget::AutomationUpdateBatchEnding();
  if (_owner != nullptr) _owner->CueEntryTableUpdateBatchEnding();
}

QString TransportTableWidget::GetTextForCell(uint32 col, int32 id,
                                             const VexoDBObject& object) const {
  const QString text = CueEntryTableWidget::GetTextForCell(col, id, object);
  // The indent depends on the entry in the row above, so a change to that entry alters this row's
  // text too.
  if ((col == kColumnCueName) && IsReachedByFollow(GetRowForID(id))) {
    return QStringLiteral("     ") + text;
  }
  return text;
}

bool TransportTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  return (_paintDepth > 0) || CueEntryTableWidget::IsCellEditable(row, col);
}

// The first match wins: active and on deck, active, status, on deck, then follow or trigger
// colour. An entry that is both status and on deck is thus painted in the status colour. Whether
// entry and cue are enabled matters only after those four.
QColor TransportTableWidget::GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                                             bool& useAsIs) const {
  useAsIs = true;
  const int32 row = index.row();
  const int32 ref = (row >= 0) ? GetRowReference(static_cast<uint32>(row)) : -1;
  // A negative ref is kept out so that it cannot equal an owner's reference that is also -1.
  if ((ref >= 0) && (_owner != nullptr)) {
    const bool active = (ref == _owner->GetActiveEntryReference());
    const bool onDeck = (ref == _owner->GetOnDeckEntryReference());
    if (active && onDeck) return _owner->GetActiveAndOnDeckColor();
    if (active) return GetTransportColors().active;
    if (ref == _owner->GetStatusEntryReference()) return GetTransportColors().status;
    if (onDeck) return GetTransportColors().onDeck;
  }
  const VexoCueEntry* entry = dynamic_cast<const VexoCueEntry*>(&object);
  const VexoCue* cue = (entry != nullptr) ? LookUpCue(entry->GetCueID()) : nullptr;
  if ((entry != nullptr) && entry->IsEnabled() && (cue != nullptr) && cue->IsEnabled()) {
    if (IsReachedByFollow(row)) return GetTransportColors().follow;
    // Asks for the trigger column's colour whatever the cell, so these rows take their colour from
    // that one column.
    return CueEntryTableWidget::GetColorForCell(index.sibling(row, kColumnTrigger), object,
                                                useAsIs);
  }
  return GetExecuteDisabledColor();
}

void TransportTableWidget::ObjectAddedToTable(int32 id, const VexoDBObject& object) {
  CueEntryTableWidget::ObjectAddedToTable(id, object);
  const VexoCueEntry* entry = dynamic_cast<const VexoCueEntry*>(&object);
  if ((_owner != nullptr) && (entry != nullptr)) _owner->CueEntryAddedToTable(id, *entry);
}

// Replaces the base handling with nothing, so a double click starts no action here.
void TransportTableWidget::DoubleClicked(int, int, int) {}

}  // namespace vexo
