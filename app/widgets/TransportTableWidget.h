// TransportTableWidget.h: the cue list table of a transport row: the cue list entries table,
// read-only and without a current-cell frame, whose rows take the colours of the player that the
// row follows (active, on deck, status, reached by an automatic follow, not executable) and whose
// cue names are indented below an entry that follows automatically to the next one. A double click
// recalls nothing (the row puts the entry on deck instead); added entries and the end of every
// update batch are reported to the owner.
//
// The transport colours and the cue entry references are the transport widgets' shared ones
// (TransportPlayerState.h, CueListPlayerCommands.h). GUI thread only.
#ifndef VEXO_WIDGETS_TRANSPORTTABLEWIDGET_H
#define VEXO_WIDGETS_TRANSPORTTABLEWIDGET_H

#include <QColor>

#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "app/widgets/TransportPlayerState.h"

namespace vexo {

class VexoCue;
class VexoCueEntry;

// What the table needs of the row that owns it.
class TransportTableOwner {
 public:
  virtual ~TransportTableOwner() = default;
  // The player's entries as cue entry references (-1 none).
  virtual int32 GetActiveEntryReference() const = 0;
  virtual int32 GetOnDeckEntryReference() const = 0;
  virtual int32 GetStatusEntryReference() const = 0;
  // The colour of a row that is both active and on deck.
  virtual QColor GetActiveAndOnDeckColor() const = 0;
  // The cue of that id in the transport view's cue mirror, or null.
  virtual const VexoCue* GetViewMirroredCue(int32 cueID) const = 0;
  // After each entry the table adds, and after each update batch.
  virtual void CueEntryAddedToTable(int32 entryID, const VexoCueEntry& entry) = 0;
  virtual void CueEntryTableUpdateBatchEnding() = 0;
};

class TransportTableWidget : public CueEntryTableWidget {
  Q_OBJECT

 public:
  // Always read-only. owner may be null: then no row is marked, cues are looked up in the
  // table's own mirror and nothing is reported.
  TransportTableWidget(TransportTableOwner* owner, IAutomationUpdateGateway* projectGateway,
                       IControlPointValueUpdateGateway* mixerGateway,
                       IAutomationUpdateGateway* hostGateway, QWidget* parent);
  ~TransportTableWidget() override;

  TransportTableOwner* GetOwner() const { return _owner; }
  void SetOwner(TransportTableOwner* owner) { _owner = owner; }

  // The reference of model row r's entry in the list shown, -1 when r is beyond the rows or the
  // entry does not fit a reference.
  int32 GetRowReference(uint32 row) const;
  // Whether the entry above model row r follows automatically to the next entry (never for the
  // first row).
  bool IsReachedByFollow(int32 row) const;
  // The entry id of a reference to an entry of the list shown; -1 for none or another list.
  int32 GetEntryIDOfReference(int32 ref) const;
  // Repaints the rows of the entries that two references name (each only when it is of the list
  // shown and has a row), the old one first.
  void InvalidateReferenceRows(int32 oldRef, int32 newRef);
  // The entry that moving the on-deck entry onDeckRef by delta positions of the list's order puts
  // on deck: the target is held to the list (an entry without a position moves from before the
  // first). -1 when onDeckRef is not of the list shown or the move changes nothing.
  int32 GetMoveTargetEntry(int32 onDeckRef, int64 delta) const;
  // The row to scroll to the top so that up to two rows above entryID's stay in view (fewer when
  // the viewport holds less than four rows; a row height of 0 counts as 666 rows); -1 when the
  // entry has no row.
  int32 GetTopRowShowingEntry(int32 entryID) const;
  // Scrolls that row to the top; nothing when the entry has no row.
  void EnsureEntryIsVisible(int32 entryID);

  void AutomationUpdateBatchEnding() override;
  using CueEntryTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  // Every cell is drawn like an editable one; otherwise the entries table's rule.
  bool IsCellEditable(uint32 row, uint32 col) const override;
  // The whole row's colour by the player's state.
  QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                         bool& useAsIs) const override;
  void ObjectAddedToTable(int32 id, const VexoDBObject& object) override;

 public slots:
  // Recalls nothing.
  void DoubleClicked(int row, int col, int button) override;

 private:
  const VexoCue* LookUpCue(int32 cueID) const;

  TransportTableOwner* _owner;
};

}  // namespace vexo

#endif
