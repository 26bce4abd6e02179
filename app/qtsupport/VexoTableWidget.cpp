// VexoTableWidget.cpp: construction, subscriptions, the mirroring of nodes into rows, the ordering
// index, update batches, pending marks, connection and access changes, and the announcement of
// the rows to the view.
#include "app/qtsupport/VexoTableWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

#include "app/qtsupport/FilterCPsDialog.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoTableModel.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;

// The arguments are the table's address and the full node path, in that order;
// AutomationEntryUpdated logs this when a node's object could not be built or stored.
const char* const kTableUnpackErrorLine = "Table %p: Error unpacking db object [%s]!\n";
const char* const kTableIndexWrongIDLine =
    "TableWidget:  index remove request has wrong id!  %li vs %li\n";

// Above this many separate runs of inserted or removed rows, one model reset tells the view
// faster than a notification per run (each of which the view handles in time linear in the rows).
static const uint32 kMaxAnnouncedRuns = 64;

void VexoTableWidget::HostProxy::AutomationEntryUpdated(const String& path, const MessageRef& msg) {
  _table->HostAutomationEntryUpdated(path, msg);
}

// Losing the host connection forgets just the pending drops. The table's rows belong to the
// project gateway and stay as they are.
void VexoTableWidget::HostProxy::AutomationGatewayConnectionStateChanged() {
  if (!GetAutomationGateway()->IsConnected()) _table->ForgetPendingDrops();
}

VexoTableWidget::VexoTableWidget(uint32 numColumns, const QString& singularName,
                                 const QString& pluralName, bool autoNameNewItems,
                                 IAutomationUpdateGateway* projectGateway,
                                 IAutomationUpdateGateway* hostGateway, bool readOnly,
                                 QWidget* parent, int32 defaultSortColumn)
    : QTableView(parent),
      IAutomationSubscriber(projectGateway),
      _numColumns(numColumns),
      _modelRowCount(0),
      _singularName(singularName),
      _pluralName(pluralName),
      _expectedNameText(singularName + QStringLiteral(" 999")),
      _autoNameNewItems(autoNameNewItems),
      _readOnly(readOnly),
      _editAllowed(true),
      _connected(false),
      _sortAscending(true),
      _sortColumn(defaultSortColumn),
      _resortNeeded(false),
      _serverID(0),
      _objectTypeCode(0),
      _objectTypeCodeKnown(false),
      _subscribed(false),
      _hostProxy(this, hostGateway),
      _savedHScroll(0),
      _savedVScroll(0),
      _copyRequestCounter(0),
      _asyncDragCounter(0),
      _pendingDropTimeoutMs(30000),
      _pendingDropSerial(0),
      _ownDragActive(false),
      _dropRow(-1),
      _dragAccepted(false),
      _dragSourceID(0),
      _pendingSelectID(-1),
      _rowDelta(0),
      _selectionChanged(false),
      _contentsChanged(false),
      _selectionRelaySuppress(0),
      _selectionRelayPending(false),
      _autoSelectDepth(0),
      _ensureVisibleRow(-1),
      _ensureVisibleHint(QAbstractItemView::EnsureVisible),
      _showFocusFrame(true),
      _paintDepth(0),
      _editDepth(0),
      _fullSortCount(0),
      _selectDialog(nullptr),
      _filterCPsDialog(nullptr),
      _model(nullptr),
      _delegate(nullptr),
      _rowIndexStaleFrom(0),
      _rowsInOrder(true),
      _savedCurrentID(-1),
      _savedCurrentColumn(0),
      _inBatch(false) {
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(15);
  horizontalScrollBar()->setSingleStep(30);

  _normalFont = font();
  _boldFont = _normalFont;
  _boldFont.setWeight(QFont::Bold);

  // The model has to be set before the connects below: setModel gives the view a new selection
  // model, so a connection made to an earlier one would never report this table's selection.
  _model = new VexoTableModel(this);
  setModel(_model);
  _delegate = new VexoTableItemDelegate(this);
  setItemDelegate(_delegate);

  // 64 bits of the system's generator: the pending keys of every console on this computer meet
  // at one host daemon, so two tables' ids must not repeat from one process to the next.
  std::random_device random;
  // The first draw is held in 64 bits before the shift. A 32-bit value shifted left by 32 would be
  // undefined, and the upper half of the id would be lost.
  const uint64 high = random();
  _dragSourceID = (high << 32) | static_cast<uint32>(random());
  setDropIndicatorShown(false);

  // The table starts with _connected false, so it starts with the disabled colour too;
  // AutomationGatewayConnectionStateChanged switches it once the gateway is connected.
  SetViewportBackground(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &VexoTableWidget::SelectionChangedRelayAux);
  QHeaderView* header = horizontalHeader();
  connect(header, &QHeaderView::sectionResized, this, &VexoTableWidget::TableLayoutChanged);
  connect(header, &QHeaderView::sectionMoved, this, &VexoTableWidget::TableLayoutChanged);
  connect(header, &QHeaderView::sectionClicked, this, &VexoTableWidget::TableLayoutChanged);
  connect(header, &QHeaderView::sectionClicked, this, &VexoTableWidget::HeaderSectionClicked);
  connect(this, &QAbstractItemView::doubleClicked, this, &VexoTableWidget::DoubleClickedAux);
  header->installEventFilter(this);
  if (QClipboard* clip = QApplication::clipboard()) {
    // Naming the table as receiver ends the connection when the table is destroyed, although the
    // clipboard lives on.
    connect(clip, &QClipboard::dataChanged, this, &VexoTableWidget::CallUpdateTableState);
    // The focused table's Edit menu offers Paste by what the clipboard holds now.
    connect(clip, &QClipboard::dataChanged, this, [this] {
      if (hasFocus()) UpdateEditMenu();
    });
  }
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 2);
  setAutoScroll(true);
  QPalette hp = header->palette();
  hp.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Button));
  header->setPalette(hp);
}

VexoTableWidget::~VexoTableWidget() {
  // The subclass is gone already: an editor the view closes from here on must not ask it whether
  // cells are editable.
  _readOnly = true;
  // Objects are freed without notifying, since the hook would no longer reach the subclass. The
  // model's rows stay listed, so the view gets no row removals here; GetObject answers null for
  // them because _objects is empty.
  ClearTable(true, false, false);
  delete _selectDialog;
  delete _filterCPsDialog;
  // The view lets go of the model while the rows it reads still exist.
  setModel(nullptr);
  delete _model;
  // The subscriber bases unregister from their gateways after this body.
}

// Gives a single update that arrives outside a batch a batch of its own, so each mirroring method
// can change rows and leave sorting, announcing and selection to AutomationUpdateBatchEnding.
// Inside a running batch it does nothing. Being scope-bound, it also closes the batch on the early
// returns.
class VexoTableWidget::LoneChangeBatch {
 public:
  // _own must be settled before the body runs, because AutomationUpdateBatchBeginning sets
  // _inBatch, and the destructor could not tell afterwards who opened the batch.
  explicit LoneChangeBatch(VexoTableWidget& t) : _t(t), _own(!t._inBatch) {
    if (_own) _t.AutomationUpdateBatchBeginning();
  }
  ~LoneChangeBatch() {
    if (_own) _t.AutomationUpdateBatchEnding();
  }

 private:
  VexoTableWidget& _t;
  const bool _own;
};

// The colour is read from the table's palette and written to the viewport's, so repeated calls
// start from the same source. Active and Inactive get one colour, so the background shows the
// connection and does not change when the window loses focus.
void VexoTableWidget::SetViewportBackground(bool active) {
  QPalette p = viewport()->palette();
  const QColor base = palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::Base);
  p.setColor(QPalette::Active, QPalette::Base, base);
  p.setColor(QPalette::Inactive, QPalette::Base, base);
  viewport()->setPalette(p);
  viewport()->setAutoFillBackground(true);
}

// Second stage of the setup, to be called once the table is constructed. The connection state is
// caught up before subscribing because a change to connected clears the table, which would throw
// away nodes that a subscription had already delivered.
void VexoTableWidget::ReadyToRun() {
  RegenerateColumnHeaders(true);
  for (uint32 c = 0; c < _numColumns; c++) setColumnHidden(c, !IsColumnVisibleByDefault(c));
  // A table made after its window connected would otherwise never learn it.
  if (GetAutomationGateway()->IsConnected() != _connected) {
    AutomationGatewayConnectionStateChanged();
  }
  if (!_subscribed) (void)Resubscribe();
}

// ---------------------------------------------------------------------------------------------
// Subscriptions

status_t VexoTableWidget::Resubscribe() {
  // Replaces the whole set of subscriptions and starts from an empty table. The old ones go before
  // ClearTable, and the new ones are added afterwards, so what they deliver lands in the cleared
  // table. An empty subscription string is no failure: the table then follows just "default" and,
  // if it has one, its index node.
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  HideLocalDialogs();
  gw->BeginGatewayOperationBatch(String());
  _highlightIDs.Clear();
  Unsubscribe();
  ClearTable(true, true, true);

  // The "default" node carries the server id, which AutomationEntryUpdated reads. It takes no
  // query filter, so the table's own filter cannot hide it.
  bool ok = (AddAutomationSubscriptionAux(String("default"), QueryFilterRef(), false) == 0);
  const String pattern = GetSubscriptionString();
  if (ok && pattern.HasChars()) {
    ok = (AddAutomationSubscriptionAux(pattern, _queryFilter, false) == 0);
  }
  if (ok) {
    _indexNodePath = GetIndexNodePath();
    if (_indexNodePath.HasChars()) {
      ok = (AddAutomationSubscriptionAux(_indexNodePath, QueryFilterRef(), false) == 0);
    }
  }
  if (ok) {
    _subscribed = true;
  } else {
    // One failure undoes all of them. A path left in _subscriptions would make the next
    // AddAutomationSubscriptionAux for it return success without asking the gateway.
    RemoveAllAutomationSubscriptionsAux();
  }
  CallUpdateTableState();
  (void)gw->EndGatewayOperationBatch();
  AccessPoliciesChanged();
  return ok ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

void VexoTableWidget::SetQueryFilter(const QueryFilterRef& filter) {
  // Filters are compared by address, not by content. A new filter object with equal content
  // resubscribes, while the same object changed in place and passed again does nothing.
  if (filter.GetItemPointer() == _queryFilter.GetItemPointer()) return;
  _queryFilter = filter;
  (void)Resubscribe();
}

void VexoTableWidget::Unsubscribe() {
  if (!_subscribed) return;
  RemoveAllAutomationSubscriptionsAux();
  _subscribed = false;
}

// The path is the key: a second call for the same path succeeds but keeps the first filter. The
// entry is recorded before the gateway is asked and taken back if the gateway refuses, so no
// accepted subscription is missing from the list that RemoveAllAutomationSubscriptionsAux walks.
status_t VexoTableWidget::AddAutomationSubscriptionAux(const String& path,
                                                       const QueryFilterRef& filter, bool flag) {
  if (_subscriptions.ContainsKey(path)) return korvel::B_NO_ERROR;
  if (_subscriptions.Put(path, filter) != 0) return korvel::B_ERROR;
  if (GetAutomationGateway()->AddAutomationSubscription(path, filter, this, flag) != 0) {
    (void)_subscriptions.Remove(path);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::RemoveAllAutomationSubscriptionsAux() {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // Each subscription is removed with the filter it was added with, taken from the table's own
  // record; _queryFilter may already hold a newer one, as it does after SetQueryFilter.
  for (uint32 i = 0; i < _subscriptions.GetNumItems(); i++) {
    (void)gw->RemoveAutomationSubscription(*_subscriptions.GetKeyAt(i),
                                           *_subscriptions.GetValueAt(i), this);
  }
  _subscriptions.Clear();
}

// Empties the row, index and pending tables in every case; the flags decide the rest. With
// deleteObjects false the objects stay, and notify then has no effect. With removeModelRows false
// the view is told nothing and _modelRowIDs keeps its ids.
void VexoTableWidget::ClearTable(bool deleteObjects, bool removeModelRows, bool notify) {
  _rowIDs.Clear();
  _indexIDs.Clear();
  _indexPositions.Clear();
  _idToRow.Clear();
  _pendingCounts.Clear();
  _rowIndexStaleFrom = 0;
  _rowsInOrder = true;
  if (deleteObjects) {
    for (uint32 i = 0; i < _objects.GetNumItems(); i++) {
      VexoDBObject* obj = *_objects.GetValueAt(i);
      // The hook runs while the object is still alive, but its row is already gone: GetRowForID
      // answers -1 from within it.
      if (notify) ObjectRemovedFromTable(*_objects.GetKeyAt(i), *obj);
      delete obj;
    }
    _objects.Clear();
  }
  if (removeModelRows && !_modelRowIDs.empty()) {
    // The removal is opened before the ids are cleared and closed after, so the view can still
    // match its old rows while it prepares.
    _model->BeginRemove(0, static_cast<int>(_modelRowIDs.size()));
    _modelRowIDs.clear();
    _modelRowCount = 0;
    _model->EndRemove();
  }
  _rowDelta = 0;
}

// An empty batch name sends the message on its own. With a name the batch is closed whether or not
// the send worked, and the send's status is returned.
status_t VexoTableWidget::SendMessageToGateway(const MessageRef& msg, const QString& batchName) {
  if (!msg.IsValid()) return korvel::B_ERROR;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const bool batch = !batchName.isEmpty();
  if (batch) gw->BeginGatewayOperationBatch(String(batchName.toUtf8().constData()));
  const status_t ret = gw->SendMessageToGateway(msg, nullptr);
  if (batch) (void)gw->EndGatewayOperationBatch();
  return ret;
}

// ---------------------------------------------------------------------------------------------
// Ids and paths

int32 VexoTableWidget::GetIDFromNodeName(const char* name) const {
  if (name == nullptr) return -1;
  // The leading "I" is optional, so names of indexed and plain tables both parse: "I12" and "12"
  // give 12. Parsing stops at the first character that is no digit, so "12x" gives 12 too, while
  // "default" gives -1.
  if (*name == 'I') name++;
  if (*name < '0' || *name > '9') return -1;
  int64 value = 0;
  for (; *name >= '0' && *name <= '9'; name++) {
    value = value * 10 + (*name - '0');
    // Checking after each digit keeps the 64-bit value from overflowing on a long name. 2147483647
    // is still an id; 2147483648 gives -1.
    if (value > INT32_MAX) return -1;  // no id: a name out of range names no object
  }
  return static_cast<int32>(value);
}

int32 VexoTableWidget::GetIDFromPath(const char* path) const {
  if (path == nullptr) return -1;
  const char* slash = strrchr(path, '/');
  return GetIDFromNodeName(slash ? slash + 1 : path);
}

// The inverse of GetIDFromNodeName: id 7 becomes "I7" in a table with an index node and "7" in one
// without.
String VexoTableWidget::GetNodeNameForID(int32 id) const {
  char buf[32];
  snprintf(buf, sizeof(buf), "%s%li", GetIndexNodePath().HasChars() ? "I" : "",
           static_cast<long>(id));
  return String(buf);
}

String VexoTableWidget::GetBasePath() const {
  const String s = GetSubscriptionString();
  const int32 slash = s.LastIndexOf('/');
  return (slash < 0) ? s : String(s.Cstr(), static_cast<uint32>(slash + 1));
}

String VexoTableWidget::GetPathForID(int32 id) const {
  const String s = GetSubscriptionString();
  const int32 slash = s.LastIndexOf('/');
  const String head = (slash < 0) ? s : String(s.Cstr(), static_cast<uint32>(slash));
  return head + "/" + GetNodeNameForID(id);
}

// An empty path means that the table has no index node: rows are then made as nodes arrive. A path
// given here moves that work to NodeIndexEntryInserted and also adds the "I" to node names.
String VexoTableWidget::GetIndexNodePath() const { return String(); }

// The code is learned from a throwaway object and kept. When CreateObject gives none, 0 is
// returned and nothing is remembered, so the next call tries again; AcceptsDropTypeCode treats
// that 0 as accepting nothing.
uint32 VexoTableWidget::GetObjectTypeCode() {
  if (!_objectTypeCodeKnown) {
    VexoDBObject* obj = CreateObject();
    if (obj == nullptr) return 0;
    _objectTypeCode = obj->TypeCode();
    _objectTypeCodeKnown = true;
    delete obj;
  }
  return _objectTypeCode;
}

bool VexoTableWidget::AcceptsDropTypeCode(uint32 typeCode, const String&) {
  const uint32 own = GetObjectTypeCode();
  return own != 0 && typeCode == own;
}

int32 VexoTableWidget::GetRowForID(int32 id) const {
  const uint32* row = _idToRow.GetValue(id);
  if (row == nullptr) return -1;
  // Stored numbers below _rowIndexStaleFrom are still right and are returned at once. One at or
  // above it may be out of date, so the rows are renumbered and the number is read again.
  if (*row >= _rowIndexStaleFrom) {
    EnsureRowIndex();
    row = _idToRow.GetValue(id);
  }
  return static_cast<int32>(*row);
}

const VexoDBObject* VexoTableWidget::GetObject(int32 id) const {
  VexoDBObject* const* obj = _objects.GetValue(id);
  return obj ? *obj : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Mirroring

void VexoTableWidget::AutomationEntryUpdated(const String& path, const MessageRef& msg) {
  // Names without a number give -1, and of those only "default" matters. A missing message or a
  // missing serverid field sets the server id to 0.
  const int32 id = GetIDFromPath(path.Cstr());
  if (id < 0) {
    if (path == "default") {
      int64 sid = 0;
      if (!msg.IsValid() || msg->FindInt64("serverid", sid) != 0) sid = 0;
      _serverID = static_cast<uint64>(sid);
    }
    return;
  }

  // Declared first, so it is destroyed last: the replaced or removed object is deleted at the end
  // of this method before the batch closes and the view is brought up to date.
  LoneChangeBatch batch(*this);
  VexoDBObject* old = nullptr;
  if (msg.IsValid()) {
    _contentsChanged = true;
    // The arriving node answers one pending upload, even if its content turns out to be unchanged
    // or unreadable.
    UnmarkObjectAsPending(id);
    VexoDBObject* obj = CreateObject();
    if (obj == nullptr) return;
    bool entered = false;
    if (obj->SetFromArchive(*msg) == 0) {
      VexoDBObject* prev = nullptr;
      bool replaced = false;
      // On success _objects owns the new object, and the one it replaced comes back through prev,
      // to be deleted at the end. If unpacking or storing fails, the new object is deleted and the
      // one already in the table stays.
      if (_objects.Put(id, obj, prev, &replaced) == 0) {
        entered = true;
        if (replaced) old = prev;
      }
    }
    if (!entered) {
      delete obj;
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kTableUnpackErrorLine, static_cast<void*>(this),
                      path.Cstr());
    } else if (old == nullptr || !old->IsEqualTo(*obj)) {
      // An update looks like a removal of the old object followed by an addition of the new one,
      // but _objects already holds the new one when the first hook runs. An object equal to its
      // predecessor calls neither hook and asks for no sort.
      if (old != nullptr) ObjectRemovedFromTable(id, *old);
      const bool hasRow = _idToRow.ContainsKey(id);
      if (_indexNodePath.HasChars()) {
        if (_indexPositions.ContainsKey(id) && hasRow && old != nullptr) _resortNeeded = true;
      } else if (!hasRow) {
        InsertRowAux(id, _rowIDs.GetNumItems(), obj);
        if (_rowIDs.GetNumItems() == 1) _selectionChanged = true;
      } else if (old != nullptr) {
        _resortNeeded = true;
      }
      // A changed object may no longer belong at its row. Until the batch end sorts, InsertRowAux
      // must not search by halving, which relies on sorted rows.
      if (_resortNeeded) _rowsInOrder = false;
      ObjectAddedToTable(id, *obj);
    }
    if (_autoSelectDepth > 0) {
      // Only noted here, because the view does not know the row yet; the batch end selects it.
      // With several arrivals the last one wins.
      _pendingSelectID = id;
      emit AutoSelectedID(id, _autoSelectTag);
    }
  } else if (_objects.ContainsKey(id)) {
    (void)_objects.Remove(id, old);
    const int32 row = GetRowForID(id);
    if (row >= 0) {
      ObjectRemovedFromTable(id, *old);
      _contentsChanged = true;
      RemoveRowAux(id, static_cast<uint32>(row));
    } else {
      (void)_pendingCounts.Remove(id);
    }
  }
  delete old;
}

void VexoTableWidget::NodeIndexEntryInserted(const String& path, uint32 index,
                                             const String& nodeName) {
  // An index equal to the count is valid here and appends. NodeIndexEntryRemoved needs an existing
  // entry and so refuses the same value.
  if (path != _indexNodePath || _indexNodePath.IsEmpty() || index > _indexIDs.GetNumItems()) return;
  const int32 id = GetIDFromPath((path + "/" + nodeName).Cstr());
  if (id < 0) return;
  LoneChangeBatch batch(*this);
  _contentsChanged = true;
  if (_indexIDs.InsertItemAt(index, id) != 0) return;
  // The new entry pushed the later ones down by one, so positions are rewritten from it to the
  // end.
  for (uint32 i = index; i < _indexIDs.GetNumItems(); i++) {
    (void)_indexPositions.Put(_indexIDs[i], static_cast<int32>(i));
  }
  VexoDBObject* const* obj = _objects.GetValue(id);
  if (obj != nullptr && !_idToRow.ContainsKey(id)) {
    // The row follows the entries before it that have rows; when every other entry has one
    // (the usual case) that is the index position itself.
    uint32 row = index;
    // Example: the index is 5, 8, 9 and 8 has no row, so the rows are 5, 9. Inserting 7 at index 2
    // gives four entries but two rows; of the two entries before it only 5 has a row, so 7 asks
    // for row 1, between 5 and 9.
    if (_rowIDs.GetNumItems() + 1 != _indexIDs.GetNumItems()) {
      row = 0;
      for (uint32 i = 0; i < index; i++) {
        if (_idToRow.ContainsKey(_indexIDs[i])) row++;
      }
    }
    InsertRowAux(id, row, *obj);
  }
}

void VexoTableWidget::NodeIndexEntryRemoved(const String& path, uint32 index,
                                            const String& nodeName) {
  if (path != _indexNodePath || _indexNodePath.IsEmpty() || index >= _indexIDs.GetNumItems()) return;
  const int32 id = GetIDFromPath((path + "/" + nodeName).Cstr());
  if (id < 0) return;
  // When the entry at this index is another id, the removal is logged and refused, leaving index
  // and rows untouched.
  if (_indexIDs[index] != id) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kTableIndexWrongIDLine, static_cast<long>(id),
                    static_cast<long>(_indexIDs[index]));
    return;
  }
  LoneChangeBatch batch(*this);
  _contentsChanged = true;
  (void)_indexIDs.RemoveItemAt(index);
  (void)_indexPositions.Remove(id);
  // Only the row and the index entry go. The object stays in _objects until its own node is
  // removed, so a later insertion of the same id can show it again.
  const int32 row = GetRowForID(id);
  if (row >= 0) RemoveRowAux(id, static_cast<uint32>(row));
  for (uint32 i = index; i < _indexIDs.GetNumItems(); i++) {
    (void)_indexPositions.Put(_indexIDs[i], static_cast<int32>(i));
  }
}

void VexoTableWidget::NodeIndexCleared(const String& path) {
  if (path != _indexNodePath || _indexNodePath.IsEmpty()) return;
  LoneChangeBatch batch(*this);
  // Objects are kept because only the index was cleared, not the nodes; entries inserted later
  // find them and make their rows again.
  ClearTable(false, true, true);
  _contentsChanged = true;
}

// ---------------------------------------------------------------------------------------------
// Rows

void VexoTableWidget::InsertRowAux(int32 id, uint32 row, const VexoDBObject* object) {
  const uint32 n = _rowIDs.GetNumItems();
  // The row passed in is a request: with a sort column, the first row that does not sort below the
  // new object takes its place. Both searches put a new object before the rows it ties with.
  if (_sortColumn >= 0 && object != nullptr) {
    if (_rowsInOrder) {
      // The rows are sorted: the first row not below the new object, found by halving.
      const uint32 found = _rowIDs.Lower(&SortFunc, 0, n, id, this);
      if (found < n) row = found;
    } else {
      for (uint32 r = 0; r < n; r++) {
        if (Sort(id, _rowIDs[r]) <= 0) {
          row = r;
          break;
        }
      }
    }
  }
  if (row > n) row = n;
  if (_rowIDs.InsertItemAt(row, id) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return;
  }
  (void)_idToRow.Put(id, row);
  _rowDelta++;
  RegenerateRowIndex(row);
}

void VexoTableWidget::RemoveRowAux(int32 id, uint32 row) {
  if (row >= _rowIDs.GetNumItems()) return;
  (void)_rowIDs.RemoveItemAt(row);
  (void)_idToRow.Remove(id);
  (void)_pendingCounts.Remove(id);
  _rowDelta--;
  RegenerateRowIndex(row);
  // A successful removal from the saved selection means that the row was selected when the batch
  // began, so the selection really changed. It also leaves just the surviving ids for the batch
  // end to select again.
  if (_savedSelection.Remove(id) == 0) _selectionChanged = true;
}

void VexoTableWidget::RegenerateRowIndex(uint32 firstRow) {
  // Renumbering waits until a row number is read: a batch of many rows renumbers once.
  if (firstRow < _rowIndexStaleFrom) _rowIndexStaleFrom = firstRow;
}

void VexoTableWidget::EnsureRowIndex() const {
  const uint32 n = _rowIDs.GetNumItems();
  for (uint32 r = _rowIndexStaleFrom; r < n; r++) (void)_idToRow.Put(_rowIDs[r], r);
  _rowIndexStaleFrom = n;
}

void VexoTableWidget::ResetModelRows() {
  _model->BeginReset();
  _modelRowIDs.assign(_rowIDs.GetNumItems(), 0);
  for (uint32 r = 0; r < _rowIDs.GetNumItems(); r++) _modelRowIDs[r] = _rowIDs[r];
  _modelRowCount = static_cast<uint32>(_modelRowIDs.size());
  _model->EndReset();
}

// Brings the view's rows in step with _rowIDs: removals from the bottom up, a layout change when
// the surviving rows changed order, then insertions from the top down. The rows stay consistent
// after every notification (the view may ask for data in between).
bool VexoTableWidget::AnnounceRows() {
  // The code below reads _idToRow directly, without the check in GetRowForID, so the numbers must
  // be current first.
  EnsureRowIndex();
  const uint32 n = _rowIDs.GetNumItems();
  auto present = [this](int32 id) { return _idToRow.ContainsKey(id); };

  Hashtable<int32, bool> inModel;
  (void)inModel.EnsureSize(static_cast<uint32>(_modelRowIDs.size()));
  // Example: the view shows 1, 2, 3, 4, 5 and _rowIDs is 1, 4, 6, 7. Rows 2, 3 form one removed
  // run and 5 another, while 6, 7 form one inserted run, three in all. A run is counted at its
  // first row, where the neighbour above is not part of it.
  uint32 removeRuns = 0;
  for (size_t i = 0; i < _modelRowIDs.size(); i++) {
    (void)inModel.Put(_modelRowIDs[i], true);
    if (!present(_modelRowIDs[i]) && (i == 0 || present(_modelRowIDs[i - 1]))) removeRuns++;
  }
  uint32 insertRuns = 0;
  for (uint32 r = 0; r < n; r++) {
    if (!inModel.ContainsKey(_rowIDs[r]) && (r == 0 || inModel.ContainsKey(_rowIDs[r - 1]))) {
      insertRuns++;
    }
  }
  if (removeRuns + insertRuns > kMaxAnnouncedRuns) {
    // Many scattered changes: one reset (the selection and current cell are restored by id).
    ResetModelRows();
    return true;
  }
  bool announced = false;

  for (int32 r = static_cast<int32>(_modelRowIDs.size()) - 1; r >= 0;) {
    if (present(_modelRowIDs[r])) {
      r--;
      continue;
    }
    // With that example 5 goes first as one row at 4, then 2 and 3 as two rows at 1. Row numbers
    // above a removed run do not shift, so r stays valid.
    const int32 last = r;
    while (r >= 0 && !present(_modelRowIDs[r])) r--;
    _model->BeginRemove(r + 1, last - r);
    _modelRowIDs.erase(_modelRowIDs.begin() + (r + 1), _modelRowIDs.begin() + (last + 1));
    _modelRowCount = static_cast<uint32>(_modelRowIDs.size());
    _model->EndRemove();
    announced = true;
  }

  bool inOrder = true;
  for (size_t i = 1; i < _modelRowIDs.size() && inOrder; i++) {
    // The removals are done, so each id left has an entry in _idToRow and the pointers are not
    // null.
    inOrder = (*_idToRow.GetValue(_modelRowIDs[i - 1]) < *_idToRow.GetValue(_modelRowIDs[i]));
  }
  if (!inOrder) {
    _model->BeginLayout();
    // The ids behind the persistent indexes are noted before the sort, since afterwards the same
    // row number stands for another object.
    const QModelIndexList from = _model->persistentIndexList();
    std::vector<int32> fromIDs;
    fromIDs.reserve(from.size());
    for (const QModelIndex& idx : from) {
      fromIDs.push_back((idx.isValid() && idx.row() < static_cast<int>(_modelRowIDs.size()))
                            ? _modelRowIDs[idx.row()]
                            : -1);
    }
    std::stable_sort(_modelRowIDs.begin(), _modelRowIDs.end(), [this](int32 a, int32 b) {
      return *_idToRow.GetValue(a) < *_idToRow.GetValue(b);
    });
    Hashtable<int32, int> position;
    (void)position.EnsureSize(static_cast<uint32>(_modelRowIDs.size()));
    for (size_t i = 0; i < _modelRowIDs.size(); i++) (void)position.Put(_modelRowIDs[i], static_cast<int>(i));
    QModelIndexList to;
    to.reserve(from.size());
    for (int i = 0; i < from.size(); i++) {
      // Each index follows its object and keeps its column: if 3, 1, 2 becomes 1, 2, 3, an index
      // on row 0 moves to row 2. One that named no row becomes invalid.
      const int* row = (fromIDs[i] >= 0) ? position.GetValue(fromIDs[i]) : nullptr;
      to.push_back(row ? _model->index(*row, from[i].column()) : QModelIndex());
    }
    _model->changePersistentIndexList(from, to);
    _model->EndLayout();
    announced = true;
  }

  // The model's rows are now a subsequence of _rowIDs in its order: insert what lies between.
  uint32 m = 0;
  for (uint32 i = 0; i < n;) {
    if (m < _modelRowIDs.size() && _modelRowIDs[m] == _rowIDs[i]) {
      i++;
      m++;
      continue;
    }
    // Up to this point both lists are identical, so i equals m and first is the right position in
    // either. In the example 1 and 4 match, then 6 and 7 are inserted as two rows at 2.
    const uint32 first = i;
    while (i < n && (m >= _modelRowIDs.size() || _modelRowIDs[m] != _rowIDs[i])) i++;
    _model->BeginInsert(static_cast<int>(first), static_cast<int>(i - first));
    std::vector<int32> run(i - first);
    for (uint32 k = first; k < i; k++) run[k - first] = _rowIDs[k];
    _modelRowIDs.insert(_modelRowIDs.begin() + first, run.begin(), run.end());
    _modelRowCount = static_cast<uint32>(_modelRowIDs.size());
    _model->EndInsert();
    m += i - first;
    announced = true;
  }
  return announced;
}

// ---------------------------------------------------------------------------------------------
// Batches

int32 VexoTableWidget::GetCurrentRowID() const {
  const QModelIndex cur = currentIndex();
  // The view's row is looked up in _modelRowIDs, not _rowIDs: during a batch the view still shows
  // the rows as last announced.
  if (!cur.isValid() || cur.row() >= static_cast<int>(_modelRowIDs.size())) return -1;
  return _modelRowIDs[cur.row()];
}

void VexoTableWidget::SetCurrentCellForID(int32 id, int col) {
  const int32 row = GetRowForID(id);
  if (row < 0 || row >= static_cast<int32>(_modelRowCount)) return;
  // NoUpdate moves the current cell without touching the selection, which the batch end has
  // restored just before.
  selectionModel()->setCurrentIndex(_model->index(row, std::max(0, col)),
                                    QItemSelectionModel::NoUpdate);
}

void VexoTableWidget::AutomationUpdateBatchBeginning() {
  _inBatch = true;
  _rowDelta = 0;
  _contentsChanged = false;
  _selectionChanged = false;
  (void)GetSelectedIDs(_savedSelection);
  _savedCurrentID = GetCurrentRowID();
  _savedCurrentColumn = currentIndex().isValid() ? currentIndex().column() : 0;
  _savedHScroll = horizontalScrollBar()->value();
  _savedVScroll = verticalScrollBar()->value();
}

void VexoTableWidget::AutomationUpdateBatchEnding() {
  _inBatch = false;
  // Announcing rows makes the view alter its own selection. The relay is held back meanwhile, and
  // one report follows below if the selection really changed.
  _selectionRelaySuppress++;
  // Sorting comes before AnnounceRows, so the view is told once about the final order.
  if (_resortNeeded && _sortColumn >= 0) FullSort();
  _resortNeeded = false;
  _rowsInOrder = true;
  const bool moved = AnnounceRows();
  _selectionRelaySuppress--;

  if (_contentsChanged) {
    InvalidateAllCells();
    emit TableContentsChanged();
  }

  // An id whose row has not arrived gives -1 and stays pending for a later batch. Once its row
  // exists, selecting it takes precedence over restoring the old selection.
  const int32 pendingRow = (_pendingSelectID >= 0) ? GetRowForID(_pendingSelectID) : -1;
  if (pendingRow >= 0) {
    const int32 col = GetNewItemDefaultColumn();
    if (col >= 0 && selectionModel()->selectedRows().size() == 1) {
      setCurrentIndex(_model->index(selectionModel()->selectedRows().first().row(), col));
    }
    (void)SetSelectedID(_pendingSelectID, false, false);
  } else if (moved) {
    // Rows moved: the same objects stay selected and the current cell stays on its object.
    if (!_selectionChanged) _selectionRelaySuppress++;
    (void)SetSelectedIDs(_savedSelection, false);
    if (_savedCurrentID >= 0) SetCurrentCellForID(_savedCurrentID, _savedCurrentColumn);
    if (!_selectionChanged) _selectionRelaySuppress--;
    // The view dropped a removed row from its selection while the table kept it quiet: the
    // selection then equals the saved one and selecting it again changes nothing to report.
    if (_selectionChanged) SelectionChangedRelayAux();
  } else if (_selectionChanged) {
    SelectionChangedRelay();
  }
  _savedSelection.Clear();
  UpdateEditMenu();
  // Done last, because selecting and moving the current cell may scroll the view. If the table
  // became shorter, the scroll bar limits the value to its new range.
  horizontalScrollBar()->setValue(_savedHScroll);
  verticalScrollBar()->setValue(_savedVScroll);
}

// ---------------------------------------------------------------------------------------------
// Pending uploads, connection and access

void VexoTableWidget::MarkObjectAsPending(int32 id) {
  // Uploads are counted per id, and the row is repainted only when it becomes pending or stops
  // being so. Two uploads of one object give 2; the first answer leaves 1 and the row still
  // pending, the second clears it.
  uint32* count = _pendingCounts.GetValue(id);
  if (count != nullptr) {
    (*count)++;
    return;
  }
  if (_pendingCounts.Put(id, 1) == 0) InvalidateRow(GetRowForID(id), -1);
}

void VexoTableWidget::UnmarkObjectAsPending(int32 id) {
  uint32* count = _pendingCounts.GetValue(id);
  if (count == nullptr) return;
  if (*count >= 2) {
    (*count)--;
    return;
  }
  (void)_pendingCounts.Remove(id);
  InvalidateRow(GetRowForID(id), -1);
}

void VexoTableWidget::AutomationGatewayConnectionStateChanged() {
  // An open editor is closed on each notification, even one that repeats the known state and
  // changes nothing else.
  TerminateCurrentCellEdit(false);
  const bool connected = GetAutomationGateway()->IsConnected();
  if (connected == _connected) return;
  _connected = connected;
  if (connected) {
    // The rows of the last session stay visible, on the disabled background, while disconnected.
    // They are cleared only on reconnecting, when the nodes are delivered afresh.
    ClearTable(true, true, true);
  } else {
    _autoSelectDepth = 0;
    _autoSelectTag = String();
    _pendingCopyTag = String();
    _serverID = 0;
    ForgetPendingTransfers();
  }
  SetViewportBackground(connected);
  CallUpdateTableState();
  viewport()->setAcceptDrops(connected);
  InvalidateAllCells();
}

void VexoTableWidget::SetEditAllowedFromPolicies() {
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  int32 id = -1;
  const int32 code = GetEditTableObjectAccessCode(id);
  ControlPointAddress address;
  // If id is still -1 here, the mask gives 65535 and the cast turns it back into -1 for the slot.
  // Editing needs both rights: the one for the object and the one for the table's rows.
  address.SetSlot(0, static_cast<int16>(id & 0xFFFF));
  _editAllowed = gw->IsAccessAllowed(code, &address) &&
                 gw->IsAccessAllowed(GetEditTableRowsAccessCode(), nullptr);
}

void VexoTableWidget::AccessPoliciesChanged() {
  SetEditAllowedFromPolicies();
  CallUpdateTableState();
  InvalidateAllCells();
}

bool VexoTableWidget::IsCellEffectivelyEditable(uint32 row, uint32 col) const {
  // Rows as the view shows them (the same as _rowIDs outside an update batch).
  if (!AcceptsEdits() || row >= _modelRowIDs.size()) return false;
  const int32 id = _modelRowIDs[row];
  ControlPointAddress address;
  address.SetSlot(0, static_cast<int16>(id & 0xFFFF));
  if (!GetAutomationGateway()->IsAccessAllowed(GetEditTableRowsAccessCode(), &address)) return false;
  // A column that is always editable skips the object's own checks, but not the table-wide and
  // per-row access checks above.
  if (IsColumnAlwaysEditable(col)) return true;
  const VexoDBObject* obj = GetObject(id);
  return obj != nullptr && obj->IsChangeable() && IsCellEditable(row, col);
}

// ---------------------------------------------------------------------------------------------
// Selection

status_t VexoTableWidget::GetSelectedIDs(Hashtable<int32, VexoDBObject*>& out) const {
  out.Clear();
  for (const QModelIndex& idx : selectionModel()->selectedIndexes()) {
    if (idx.row() >= static_cast<int>(_modelRowIDs.size())) continue;
    const int32 id = _modelRowIDs[idx.row()];
    // Whole rows are selected, so each row turns up once per selected column; the id is taken the
    // first time only. An id without an object is still listed, with null.
    if (id < 0 || out.ContainsKey(id)) continue;
    VexoDBObject* const* obj = _objects.GetValue(id);
    (void)out.Put(id, obj ? *obj : nullptr);
  }
  return korvel::B_NO_ERROR;
}

status_t VexoTableWidget::SetSelectedIDs(const Hashtable<int32, VexoDBObject*>& ids, bool highlight) {
  if (highlight) {
    // The highlight set is replaced by all the given ids, including those that have no row yet.
    _highlightIDs.Clear();
    for (uint32 i = 0; i < ids.GetNumItems(); i++) (void)_highlightIDs.Put(*ids.GetKeyAt(i), true);
  }
  if (ids.IsEmpty()) {
    selectionModel()->clearSelection();
    if (highlight) InvalidateAllCells();
    return korvel::B_NO_ERROR;
  }
  QItemSelection sel;
  bool any = false;
  for (uint32 i = 0; i < ids.GetNumItems(); i++) {
    const int32 row = GetRowForID(*ids.GetKeyAt(i));
    if (row < 0 || row >= static_cast<int32>(_modelRowCount)) continue;
    sel.select(_model->index(row, 0), _model->index(row, static_cast<int>(_numColumns) - 1));
    any = true;
  }
  // All rows are gathered first and applied in one step that replaces the old selection. If none
  // of the ids has a row in the view, the selection stays as it was and an error is returned.
  if (any) selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  if (highlight || any) InvalidateAllCells();
  return any ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

QString VexoTableWidget::GetClipboardItemTypeName(bool plural) const {
  return plural ? _pluralName : _singularName;
}

// Both hooks do nothing by default. An override must not keep the object passed to the removal
// hook, as it is deleted soon after the call.
void VexoTableWidget::ObjectRemovedFromTable(int32, const VexoDBObject&) {}
void VexoTableWidget::ObjectAddedToTable(int32, const VexoDBObject&) {}

}  // namespace vexo
