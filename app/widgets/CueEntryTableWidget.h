// CueEntryTableWidget.h: the entries of one cue list ("default/cuelists/<id>/*"), one row per
// VexoCueEntry in the list's own order (the list node's index). Beside each entry's trigger, time
// code, cue, auto-follow target and wait, a row shows the played cue's name, overlap flag, use
// count, comment, dates and multitrack channel assignments, read from the table's own mirror of
// every cue ("default/cues/*"); the cue cells edit the cue itself in "Modify Cue".
//
// Drops: cues from the cue library become entries at the drop position; subcues or the subcue
// entries of one cue become a new cue holding them, with its entry; other dropped subcue data a
// new cue of one subcue; a time-code value makes the entry above the drop line start then; a
// track dragged inside a row's channel cell swaps that cue's tracks. Value menus set trigger,
// time (a dialog sets, adds or subtracts), cue by ID or name, overlap, auto-follow and wait; a
// right press in "Refs" opens the cue's references menu, whose choice asks to show that list.
//
// Columns: 0 "Index", 1 "Trigger", 2 "Time", 3 "Cue ID", 4 "Cue Name", 5 "Overlap",
// 6 "Auto Follow", 7 "Wait", 8 "Refs", 9 "Cue Comment", 10 "Cue Created", 11 "Cue Modified",
// 12 "Enabled", 13 "Locked", 14 "Tape Loom Channel Assignments". No column sorts: the rows always
// follow the list. GUI thread only.
#ifndef VEXO_WIDGETS_CUEENTRYTABLEWIDGET_H
#define VEXO_WIDGETS_CUEENTRYTABLEWIDGET_H

#include "app/widgets/MappedColumnsTableWidget.h"
#include "app/widgets/TPLMChannelPainter.h"
#include "app/widgets/TrackAssignmentDrag.h"

namespace vexo {

class VexoCue;
class VexoCueEntry;

using korvel::MessageRef;

// The latest time a cue list entry can hold: one frame short of 24 hours.
constexpr int32 kCueEntryLatestTimeCode = 24 * 108000 - 1;

class CueEntryTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  enum : uint32 {
    kColumnIndex = 0,
    kColumnTrigger,
    kColumnTime,
    kColumnCueID,
    kColumnCueName,
    kColumnOverlap,
    kColumnAutoFollow,
    kColumnWait,
    kColumnRefs,
    kColumnCueComment,
    kColumnCueCreated,
    kColumnCueModified,
    kColumnEnabled,
    kColumnLocked,
    kColumnChannels,
    kNumColumns,
  };
  // Time adjustment modes of the Time column's dialog.
  enum { kTimeSubtract = -1, kTimeSet = 0, kTimeAdd = 1 };

  // mixerGateway feeds the channel column's configuration and the lowest multitrack unit of
  // dropped subcue data; all gateways may be null (the dummy gateways then stand in).
  CueEntryTableWidget(IAutomationUpdateGateway* projectGateway,
                      IControlPointValueUpdateGateway* mixerGateway,
                      IAutomationUpdateGateway* hostGateway, bool readOnly, QWidget* parent);
  ~CueEntryTableWidget() override;

  int32 GetCueListID() const { return _cueListID; }
  // The mirrored cue of that id, or null.
  const VexoCue* GetMirroredCue(int32 cueID) const;
  uint32 GetMirroredCueCount() const { return _cues.GetNumItems(); }
  // The entry of row id, or null.
  const VexoCueEntry* GetEntry(int32 id) const;
  // The entry's position in the list (0 = first), or -1 while it is not in the index.
  int32 GetEntryPosition(int32 id) const;
  // The cue set last reported with SelectedCueIDsChanged.
  const korvel::Hashtable<int32, bool>& GetReportedCueIDs() const { return _reportedCues; }

  // 12 -> 5 ("Enabled"), 13 -> 6 ("Locked"), every other column -> 7 (none of the base's).
  uint32 GetBaseClassColumnIndex(uint32 col) const override;
  // x relative to the channel column's left edge.
  int GetChansDragX(int x) const;

  // Text forms of the cells, the parsers of typed text and the value menus' keys.
  // "%li", empty below 0.
  static QString MakeIDString(int32 value);
  // The decimal number at the start of the trimmed text; -1 when it starts with no digit or
  // leaves int32.
  static int32 ParseIDString(const char* text);
  // "%.02fs" of the milliseconds as seconds.
  static QString MakeTimeString(uint32 ms);
  // Decimal seconds at the start of the trimmed text (trailing text ignored, no number 0) as
  // milliseconds, truncated toward zero and held to 0 .. INT32_MAX; infinity reads as the top,
  // NaN as 0.
  static int32 ParseTimeString(const char* text);
  // "Manual", "Auto Follow", "TC-Fwd ONLY", "Time Code" for 0 to 3, "???" otherwise.
  static QString MakeTriggerString(int32 trigger);
  // Upper-cased: "AUTO" gives 1, else "TC" or "F" gives 2, else "T" 3, else 0.
  static int32 ParseTriggerString(const char* text);
  // The target's position in the list, "Next" for -2, empty for none or a target not listed.
  QString MakeAutoFollowString(int32 target) const;
  // Any 'n' gives -2 ("Next"); a position gives that entry's id, -1 past the end or unreadable.
  int32 ParseAutoFollowString(const char* text) const;
  // A time typed into the time dialog: up to four numbers (hours, minutes, seconds, frames)
  // split by anything but digits, packed; -1 for blank text, text without a digit or a field out
  // of its clock's range (hours 0-23, minutes and seconds 0-59, frames 0-29).
  static int32 ParseDialogTimeCode(const QString& text);
  // The time an adjustment gives an entry time (a negative one counts as 0): value itself, or
  // the sum or difference held to 0 .. kCueEntryLatestTimeCode.
  static int32 AdjustTimeCode(int32 entryTime, int32 value, int mode);

  // Empties the cue mirror.
  void ClearCuesTable();
  // The background: the disabled Base colour while no list is shown or the link is down.
  void UpdateBackgroundColor();

  korvel::String GetSubscriptionString() const override;
  korvel::String GetIndexNodePath() const override;
  int32 GetNewItemDefaultColumn() const override { return kColumnCueID; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return false; }
  bool IsDoubleClickSupported() const override { return true; }
  int32 GetEditTableObjectAccessCode(int32& id) const override;
  int32 GetEditTableRowsAccessCode() const override { return -1; }
  int32 GetRecallTableRowsAccessCode() const override { return 22; }
  bool IsColumnSortable(uint32) const override { return false; }

  void AutomationGatewayConnectionStateChanged() override;
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;
  void AutomationUpdateBatchEnding() override;

  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  using MappedColumnsTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsCellEditable(uint32 row, uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  void CellContentsChanged(uint32 row, uint32 col, const QString& text) override;
  QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                         bool& useAsIs) const override;
  status_t PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
  int sizeHintForColumn(int column) const override;

  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  bool CanRecallItems(const korvel::Hashtable<int32, VexoDBObject*>& selected) const override;
  void UpdateTableState(const korvel::Hashtable<int32, VexoDBObject*>& selected,
                        const korvel::Queue<QMenu*>& menus) override;
  // Recall and Instant Recall, then (unless read-only) New, Duplicate and Delete Cue Entry.
  QMenu* CreateControlMenu();
  // The select dialog with "Control Points" after the columns, evaluated by the server.
  SelectFilterDialog* CreateSelectFilterDialog() override;

  // Value menus (see the Menus file) and the track drag start of the channel column.
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;
  // The cue items of columns 3 (by id) and 4 (by name, byte order): key "<id>".
  status_t GetCuesContextMenu(const VexoCueEntry& entry, int32 column,
                              korvel::Hashtable<korvel::String, QString>& items,
                              int32& current) const;
  status_t BeginContextMenuItemSelections(uint32 row, uint32 column, const QString& key) override;
  void ContextMenuItemSelected(int32 id, uint32 row, uint32 column, const QString& key) override;
  void RightMouseButtonPressed(int row, int col, const QPoint& pos) override;
  int32 GetTimeAdjustValue() const { return _timeAdjustValue; }
  int GetTimeAdjustMode() const { return _timeAdjustMode; }

  // Drops.
  bool AcceptsDropTypeCode(uint32 typeCode, const korvel::String& key) override;
  void MessageDropped(int row, const korvel::String& typeKey,
                      const korvel::Hashtable<int32, korvel::MessageRef>& items, bool reorder,
                      bool deep) override;

  // Track drag state: the armed entry and track (-1 when none), and whether the drag is over
  // this table.
  int32 GetDraggedEntryID() const { return _trackDrag.GetRowID(); }
  int32 GetDraggedTrack() const { return _trackDrag.GetTrack(); }
  bool IsTrackDragOver() const { return _trackDrag.IsOver(); }
  TPLMChannelPainter& GetChannelPainter() { return _painter; }

 signals:
  void CueListIDChanged(int32 cueListID);
  // Cue id -> mirrored cue (a VexoCue) of the cues the selected entries play.
  void SelectedCueIDsChanged(const korvel::Hashtable<int32, VexoDBObject*>& cues);
  void ShowCueList(int32 cueListID);

 public slots:
  void SetCueListID(int32 id);
  void SelectedCueEntryIDsChanged(const korvel::Hashtable<int32, VexoDBObject*>& entries);
  void TimeValueEntered(int result, const QString& text, const MessageRef& msg, int menuItemID,
                        int objID);
  void CueReferencesMenuResult(int, int, int cueListID);
  void DoubleClicked(int row, int col, int button) override;
  void DoSelectOperation() override;

 protected:
  bool TableDragEnterEvent(QDragEnterEvent* e) override;
  bool TableDragMoveEvent(QDragMoveEvent* e) override;
  void TableDragLeaveEvent(QDragLeaveEvent* e) override;
  bool TableDropEvent(QDropEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  // Whether e is this table's own track drag (its source is the table).
  virtual bool IsOwnTrackDrag(const QDropEvent* e) const;
  // Runs the blocking track drag (tests count it instead).
  virtual void StartTrackDrag();
  // The dialog of the Time column's items; tests answer it.
  virtual void OpenTimeDialog(const QString& prompt, const QString& initial, int itemIndex,
                              int32 objID);

 private:
  // The cue that row id's entry plays, or null.
  const VexoCue* CueOfEntry(int32 id) const;
  // Whether the cue cells of row may edit its cue (unlocked, mirrored, right 25).
  bool CueRuleAllows(uint32 row) const;
  bool IsCueColumn(uint32 col) const;
  // The drop of dropped subcue data or of a time-code value (base refused the drop).
  bool DropSubcueData(QDropEvent* e);
  bool DropTimeCodeValue(QDropEvent* e);
  // The drag data's cue-creating drops: a new cue holding the dropped subcues or subcue entries.
  void DropSubcues(int row, const korvel::Hashtable<int32, korvel::MessageRef>& items);

  int32 _cueListID = -1;
  // A cue changed in this update batch: the cells repaint at its end.
  bool _cuesChanged = false;
  korvel::Hashtable<int32, VexoCue*> _cues;
  korvel::Hashtable<int32, bool> _reportedCues;
  int32 _timeAdjustValue = 0;
  int _timeAdjustMode = kTimeSet;
  TPLMChannelPainter _painter;
  TrackAssignmentDrag _trackDrag;
};

}  // namespace vexo

#endif
