// SubcueEntryTableWidget.h: the table of the subcue entries of one cue ("default/cues/<id>/*").
// Each row is one VexoSubcueEntry joined with the VexoSubcueHeader of the subcue it plays, which
// the table keeps from its own subscription to "default/subcues/*": the entry's subcue id, wait
// time, enabled and locked bits stand beside the subcue's name, type string, use count, comment
// and dates. Name, type and comment edits go to the subcue, with the entry's copy-on-write key so
// that the server moves the subcue's other users to a copy first. Rows of a subcue used twice in
// the cue are painted in the shared colour, rows whose subcue is unknown in the missing colour.
// After a change of cue, the first entry whose subcue has the type selected before is selected.
//
// The same table takes the live mixer into subcues: Update Subcues rewrites the selected entries'
// subcues with the mixer's current values of the control points they hold; Capture Differences
// gives each selected entry a new subcue of its own from those values. Both read the payloads
// from the project server, the values from the mixer server, and send the results in one batch
// (SubcueEntryTableCapture.cpp).
//
// Columns: 0 "ID #", 1 "Name", 2 "Type", 3 "Wait Time", 4 "Refs", 5 "Comment", 6 "Created",
// 7 "Modified", 8 "Enabled", 9 "Locked". GUI thread only.
#ifndef VEXO_WIDGETS_SUBCUEENTRYTABLEWIDGET_H
#define VEXO_WIDGETS_SUBCUEENTRYTABLEWIDGET_H

#include <QColor>

#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/qtsupport/VexoTableWidget.h"

class QMenu;

namespace vexo {

class SubcueEntryTableWidget : public VexoTableWidget, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  enum {
    kColumnSubcueID = 0,
    kColumnName = 1,
    kColumnType = 2,
    kColumnWaitTime = 3,
    kColumnRefs = 4,
    kColumnComment = 5,
    kColumnCreated = 6,
    kColumnModified = 7,
    kColumnEnabled = 8,
    kColumnLocked = 9,
  };
  // Where the subcue headers lie.
  static constexpr const char* kSubcuesPath = "default/subcues/";
  // The control menu's own item ids beside the base's 0 to 4.
  enum { kMenuCaptureDiffs = 5, kMenuUpdate = 6 };

  // mixerGateway may be null (the dummy mixer gateway then answers nothing).
  SubcueEntryTableWidget(IAutomationUpdateGateway* projectGateway,
                         IAutomationUpdateGateway* hostGateway,
                         IControlPointValueUpdateGateway* mixerGateway, bool readOnly,
                         QWidget* parent);
  ~SubcueEntryTableWidget() override;

  // The base column of col (7 for this table's own columns).
  static uint32 GetBaseClassColumnIndex(uint32 col);
  // The type string up to its first "(", trimmed.
  static korvel::String GetBaseType(const korvel::String& typeString);
  // The wait of a Wait Time text: the leading number (a trailing "s" ignored) kept in 0 .. 999;
  // false when the text holds no number.
  static bool ParseWaitTime(const QString& text, float& retSeconds);

  // The shown cue; -1 shows none. The same id again does nothing.
  void SetCueID(int32 cueID);
  int32 GetCueID() const { return _cueID; }
  // The header of subcueID as the server reported it, or null.
  const VexoSubcueHeader* GetSubcueHeader(int32 subcueID) const;
  uint32 GetNumSubcueHeaders() const { return _headers.GetNumItems(); }
  // The type string of the entry's subcue; empty when its header is unknown.
  korvel::String GetSubcueTypeStringForEntry(const VexoSubcueEntry& entry) const;
  // The colour of row id (invalid when it has none).
  QColor GetRowColor(int32 id) const;
  const QColor& GetSharedColor() const { return _sharedColor; }
  const QColor& GetMissingColor() const { return _missingColor; }
  const korvel::String& GetRememberedType() const { return _rememberedType; }

  // The base table's contract.
  korvel::String GetSubscriptionString() const override;
  int32 GetNewItemDefaultColumn() const override { return 0; }
  VexoDBObject* CreateObject() const override { return new VexoSubcueEntry; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableObjectAccessCode(int32& id) const override;
  int32 GetEditTableRowsAccessCode() const override { return -1; }
  int32 GetRecallTableRowsAccessCode() const override { return 22; }
  bool IsDoubleClickSupported() const override { return true; }
  bool AcceptsDropTypeCode(uint32 typeCode, const korvel::String& key) override;
  VexoDBObject* CreateDropObject(uint32 typeCode) override;

  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  using VexoTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsColumnSortable(uint32) const override { return true; }
  bool IsCellEditable(uint32 row, uint32 col) const override;
  bool IsColumnAlwaysEditable(uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  QColor GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                         bool& useAsIs) const override;
  void ObjectAddedToTable(int32 id, const VexoDBObject& object) override;
  void CellContentsChanged(uint32 row, uint32 col, const QString& text) override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;
  void ContextMenuItemSelected(int32 id, uint32 row, uint32 column, const QString& key) override;
  void RightMouseButtonPressed(int row, int col, const QPoint& pos) override;
  bool CanRecallItems(const korvel::Hashtable<int32, VexoDBObject*>& selected) const override;
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  void UpdateTableState(const korvel::Hashtable<int32, VexoDBObject*>& selected,
                        const korvel::Queue<QMenu*>& menus) override;
  void MessageDropped(int row, const korvel::String& typeKey,
                      const korvel::Hashtable<int32, korvel::MessageRef>& items, bool reorder,
                      bool deep) override;
  SelectFilterDialog* CreateSelectFilterDialog() override;

  // Project gateway callbacks.
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;
  void AutomationUpdateBatchEnding() override;
  void AutomationGatewayConnectionStateChanged() override;
  // Both gateways' policies change the table's rights.
  void AccessPoliciesChanged() override;

  // Mixer gateway callbacks.
  void MixerGatewayConnectionStateChanged() override;
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;

  // The control menu: Recall, Instant Recall, then (unless read-only) New, Duplicate, Delete,
  // Capture Differences and Update Subcues.
  QMenu* CreateControlMenu();

  // Capture state: whether a capture or update runs (a request is pending or a finished capture
  // waits), and its tables for owners and tests.
  bool IsCaptureInProgress() const {
    return _pendingCaptures.HasItems() || _finishedCaptures.HasItems();
  }
  uint32 GetNumPendingCaptures() const { return _pendingCaptures.GetNumItems(); }
  uint32 GetNumFinishedCaptures() const { return _finishedCaptures.GetNumItems(); }
  uint32 GetNumDifferenceEntries() const { return _diffEntries.GetNumItems(); }
  // The payload to upload for a finished capture: deflated, what code 0 (mixer settings) or 3
  // (one deck); empty when none can be built.
  static korvel::MessageRef GetMPDValueMessage(const MixerParameterSubcueData& payload);

 signals:
  void CueIDChanged(int32 newCueID);
  void ShowCue(int32 cueID);

 public slots:
  // The selected cue of a cue table: that cue when exactly one is selected, else none.
  void CueIDsChanged(const korvel::Hashtable<int32, VexoDBObject*>& cues);
  virtual void CaptureDiffsRequested();
  virtual void UpdateItemsRequested();
  void DoubleClicked(int row, int col, int button) override;
  void DoSelectOperation() override;
  void SelectedEntriesChanged(const korvel::Hashtable<int32, VexoDBObject*>& entries);
  void SubcueReferencesMenuResult(int, int, int cueID);

 protected:
  bool TableDragEnterEvent(QDragEnterEvent* e) override;
  bool TableDropEvent(QDropEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void UpdateBackgroundColor();
  // The header of the entry's subcue, or null.
  const VexoSubcueHeader* HeaderFor(const VexoDBObject& entry) const;
  const VexoSubcueHeader* HeaderForRow(uint32 row) const;
  // Whether the subcue's own cells of row may be edited now.
  bool IsSubcueCellEditable(uint32 row) const;
  void SubcueHeaderUpdated(int32 subcueID, const korvel::MessageRef& msg);
  void UpdateRowColors();
  void DeleteAllHeaders();
  void ForgetCaptureState();

  // Capture and update (SubcueEntryTableCapture.cpp).
  void DoCapture(bool withDiffs);
  void CapturePayloadsReturned(const korvel::MessageRef& msg);
  void UploadFinishedCaptures();

  int32 _cueID = -1;
  korvel::Hashtable<int32, VexoSubcueHeader*> _headers;
  QColor _sharedColor;
  QColor _missingColor;
  korvel::Hashtable<int32, QColor> _rowColors;
  korvel::String _rememberedType;
  int32 _rememberedRow = -1;
  int _doubleClickDepth = 0;
  // Capture state: the counter of request tags, the mixer requests not answered (tag -> payload
  // that the values go into), the answered ones (subcue id -> payload) and, for a Capture
  // Differences, the entries to replace (entry id -> subcue id, in the order recorded).
  uint32 _captureCounter = 0;
  // The payload requests not answered yet: a reply under another tag (one sent before the cue
  // or the link changed) starts nothing.
  korvel::Hashtable<korvel::String, bool> _payloadRequests;
  korvel::Hashtable<korvel::String, MixerParameterSubcueDataRef> _pendingCaptures;
  korvel::Hashtable<uint32, MixerParameterSubcueDataRef> _finishedCaptures;
  korvel::Hashtable<uint32, uint32> _diffEntries;
};

}  // namespace vexo

#endif
