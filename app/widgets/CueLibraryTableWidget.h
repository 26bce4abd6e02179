// CueLibraryTableWidget.h: the table of every cue of the project ("default/cues/*"): the base
// table's columns plus the cue's overlap flag, its reference count and its multitrack channel
// assignments, drawn by a TPLMChannelPainter. A right press on the reference count opens the
// cue's references menu, whose choice asks the window to show that cue list; a right press on an
// assigned track of an editable cue arms a track drag, and a drop onto another track of the same
// unit in that cue's row sends the swap in one named batch. Subcues, subcue entries or subcue data
// dropped on the table make a new cue holding them.
//
// Columns: 0 "ID #", 1 "Name", 2 "Overlap", 3 "Refs", 4 "Comment", 5 "Created", 6 "Modified",
// 7 "Enabled", 8 "Locked", 9 "Tape Loom Channel Assignments"; 0, 1 and 4 to 8 are the base's.
// GUI thread only.
#ifndef VEXO_WIDGETS_CUELIBRARYTABLEWIDGET_H
#define VEXO_WIDGETS_CUELIBRARYTABLEWIDGET_H

#include "app/widgets/MappedColumnsTableWidget.h"
#include "app/widgets/TPLMChannelPainter.h"
#include "app/widgets/TrackAssignmentDrag.h"

class QMimeData;

namespace vexo {

class VexoCue;

class CueLibraryTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  enum {
    kColumnOverlap = 2,
    kColumnRefs = 3,
    kColumnChannels = 9,
  };

  // mixerGateway feeds the channel column's configuration.
  CueLibraryTableWidget(IAutomationUpdateGateway* projectGateway,
                        IControlPointValueUpdateGateway* mixerGateway,
                        IAutomationUpdateGateway* hostGateway, bool readOnly, QWidget* parent);
  ~CueLibraryTableWidget() override;

  // The base column of col (7, none of the base's, for this table's own columns).
  uint32 GetBaseClassColumnIndex(uint32 col) const override;
  // x relative to the channel column's left edge.
  int GetChansDragX(int x) const;

  korvel::String GetSubscriptionString() const override { return korvel::String("default/cues/*"); }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return 25; }
  int32 GetRecallTableRowsAccessCode() const override { return 22; }
  korvel::String GetReferenceKey() const override { return korvel::String("cues"); }
  bool IsDoubleClickSupported() const override { return true; }

  using MappedColumnsTableWidget::GetTextForCell;
  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsCellEditable(uint32 row, uint32 col) const override;
  bool IsColumnAlwaysEditable(uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  int sizeHintForColumn(int column) const override;
  status_t PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;
  void RightMouseButtonPressed(int row, int col, const QPoint& pos) override;

  // The select dialog with "Subcues" and "Control Points" after the columns; those two are
  // evaluated by the server.
  SelectFilterDialog* CreateSelectFilterDialog() override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;

  // The cue control menu: Recall, Instant Recall, then (unless read-only) New, Duplicate, Delete.
  QMenu* CreateControlMenu();

  // Track drag state: the armed cue and track (-1 when none), and whether the drag is over this
  // table (the other rows then dim).
  int32 GetDraggedCueID() const { return _trackDrag.GetRowID(); }
  int32 GetDraggedTrack() const { return _trackDrag.GetTrack(); }
  void SetTrackDragOver(bool over, int currentX = -1);
  // A track drop at pos (viewport coordinates): the swap of the armed track with the one under
  // pos, sent as 'Cueh' in "Move Track Assignment" when pos lies in the armed cue's row, over
  // another track of the same unit. 0 when sent.
  status_t DropTrackAt(const QPoint& pos);

  TPLMChannelPainter& GetChannelPainter() { return _painter; }

  // Drops: subcues (from a subcue table) and subcue entries (from a cue) besides cues.
  bool AcceptsDropTypeCode(uint32 typeCode, const korvel::String& key) override;
  VexoDBObject* CreateDropObject(uint32 typeCode) override;
  // Subcues or subcue entries dropped make one new cue (auto-named after the one named item
  // dropped, else "Cue") holding an entry for each, in their order: a subcue's entry refers to
  // it, a subcue entry is copied whole. Other drops are the base's.
  void MessageDropped(int row, const korvel::String& typeKey,
                      const korvel::Hashtable<int32, korvel::MessageRef>& items, bool reorder,
                      bool deep) override;
  // Data that is no project object but can become a subcue (mixer settings, externals, SyncMap)
  // makes a new cue holding that one subcue. 0 when uploaded.
  status_t DropNewSubcueData(const QMimeData& mime);

 signals:
  void ShowCueList(int32 cueListID, int32 cueEntryID);

 public slots:
  void DoubleClicked(int row, int col, int button) override;
  void DoSelectOperation() override;
  void CueReferencesMenuResult(int, int, int cueListID);

 protected:
  // A track drag of this table shows itself over it (the other rows dim, the cells under the press
  // and the pointer light up) and drops in the dragged cue's row only; other drags are the base's
  // or, from another widget, subcue data.
  bool TableDragEnterEvent(QDragEnterEvent* e) override;
  bool TableDragMoveEvent(QDragMoveEvent* e) override;
  void TableDragLeaveEvent(QDragLeaveEvent* e) override;
  bool TableDropEvent(QDropEvent* e) override;

  // Arms a track drag from a right press on the channel cell of the first object; the blocking
  // drag itself is left to StartTrackDrag.
  void ArmTrackDrag(const VexoCue& cue, int32 cueID, const QPoint& pos);
  virtual void StartTrackDrag();

 private:
  TPLMChannelPainter _painter;
  TrackAssignmentDrag _trackDrag;
};

// The server-side filter on subcue entries ("se_scid") for a select by subcue: the value's first
// number (0 without one) compared as match (a kTableMatch filter) says; equality-like matches
// with several numbers (split at ",", " " and tabs) take any of them. Starting With and Ending
// With invert negate and compare less than and greater than.
korvel::QueryFilterRef MakeSubcueSelectFilter(const QString& value, uint32 match, bool& negate);

}  // namespace vexo

#endif
