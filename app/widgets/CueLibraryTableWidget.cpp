/*
 * Shows cues as table rows by answering for the overlap, reference count and channel columns
 * itself and passing the remaining columns to the base table. A track drag starts in
 * GetContextMenu, which arms _trackDrag and starts the drag; the enter, move and drop events then
 * read that armed state, and DropTrackAt sends the swap through the gateway. Dropped subcues take
 * another path: a new cue is requested first, then entries are uploaded beneath it. A select on
 * the two extra dialog fields goes to the server, and its answer comes back through
 * AutomationNodesRequestReturned.
 */
#include "app/widgets/CueLibraryTableWidget.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/db/LastGeneratedIDToken.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/LibraryTableColumns.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/widgets/ReferencesMenu.h"
#include "app/widgets/VexoStub.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"

namespace vexo {

namespace {

// Bit 0 of the cue's flags. Edits set or clear this bit alone and carry the other bits through.
constexpr uint32 kOverlapFlag = 1;

// Links a query started in DoSelectOperation to its answer in AutomationNodesRequestReturned, so
// both have to use the same text.
const char* const kSelectTag = "CL_DSO";

// Gives null for a null object and for one of another class, so callers test the result before
// using it.
const VexoCue* AsCue(const VexoDBObject* object) { return dynamic_cast<const VexoCue*>(object); }

// Whether a drop's type key names subcues: the subcue library's, or one cue's subcue entries
// ("default/cues/<id>/").
bool IsSubcueDropKey(const korvel::String& typeKey) {
  // The slash count below separates one cue's entries from the cue table itself:
  // "default/cues/12/" has three slashes and passes, "default/cues/" has two and is left to the
  // base as a drop of cues.
  if (typeKey == "default/subcues/") return true;
  if (!typeKey.StartsWith("default/cues/")) return false;
  uint32 slashes = 0;
  for (const char* c = typeKey.Cstr(); *c != '\0'; c++) slashes += (*c == '/') ? 1 : 0;
  return slashes == 3;
}

// A dropped item's object archive: the item itself, or for a subtree its node's data.
korvel::MessageRef ItemArchive(const korvel::MessageRef& item, bool deep) {
  // A null item comes back null and a shallow one unchanged. A deep item without node data gives a
  // null reference, so callers have to test IsValid() before reading.
  if (!deep || !item.IsValid()) return item;
  korvel::MessageRef data;
  return (item->FindMessage(korvel::PR_NAME_NODEDATA, data) == korvel::B_NO_ERROR)
             ? data
             : korvel::MessageRef();
}

}  // namespace

// The 10 covers columns 0 to 9, the base's seven and three of this table's own, and has to change
// together with the column switches below. The mixer gateway goes to the painter alone;
// DropNewSubcueData fetches it back from there.
CueLibraryTableWidget::CueLibraryTableWidget(IAutomationUpdateGateway* projectGateway,
                                             IControlPointValueUpdateGateway* mixerGateway,
                                             IAutomationUpdateGateway* hostGateway, bool readOnly,
                                             QWidget* parent)
    : MappedColumnsTableWidget(10, tr("Cue"), tr("Cues"), true, projectGateway, hostGateway,
                               readOnly, parent, 0),
      _painter(mixerGateway) {
  // The channel cells are drawn from the painter's configuration rather than from the cue alone,
  // so a change of it makes every row's drawing stale even though no cue changed.
  connect(&_painter, &TPLMChannelPainter::ConfigChanged, this,
          &VexoTableWidget::InvalidateAllCells);
}

CueLibraryTableWidget::~CueLibraryTableWidget() = default;

// Overlap and Refs sit between the base's columns 1 and 2, so the later base columns are shifted
// by two: 4 maps to 2 and 8 to 6. Columns 2, 3 and 9 have no base column.
uint32 CueLibraryTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  switch (col) {
    case 0:
    case 1:
      return col;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return col - 2;
    default:
      return kTableColumnNotBase;
  }
}

// Press, move and drop positions all go through this, so they share one origin even when the table
// is scrolled sideways. With the column's left edge at 400, an x of 430 gives 30; a pointer left
// of the column gives a negative value.
int CueLibraryTableWidget::GetChansDragX(int x) const {
  return x - columnViewportPosition(kColumnChannels);
}

VexoDBObject* CueLibraryTableWidget::CreateObject() const { return new VexoCue; }

QString CueLibraryTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnOverlap:
      return tr("Overlap");
    case kColumnRefs:
      return tr("Refs");
    case kColumnChannels:
      return tr("Tape Loom Channel Assignments");
    default:
      return MappedColumnsTableWidget::GetColumnName(col);
  }
}

bool CueLibraryTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  if ((col == kColumnOverlap) || (col == kColumnRefs)) return true;
  if (col == kColumnChannels) return false;
  return MappedColumnsTableWidget::IsColumnVisibleByDefault(col);
}

QString CueLibraryTableWidget::GetTextForCell(uint32 col, int32 id,
                                              const VexoDBObject& object) const {
  // An object that is no cue shows empty text in the overlap and channel columns instead of
  // failing.
  const VexoCue* cue = AsCue(&object);
  switch (col) {
    case kColumnOverlap:
      return (cue != nullptr) ? GetBoolString((cue->GetFlags() & kOverlapFlag) != 0) : QString();
    case kColumnRefs:
      return GetUseCountText(object);
    case kColumnChannels:
      return (cue != nullptr) ? QString::fromUtf8(cue->GetTapeloomChannels().Cstr()) : QString();
    default:
      return MappedColumnsTableWidget::GetTextForCell(col, id, object);
  }
}

Qt::Alignment CueLibraryTableWidget::GetAlignmentForColumn(uint32 col) const {
  switch (col) {
    case kColumnOverlap:
    case kColumnChannels:
      return Qt::AlignLeft | Qt::AlignVCenter;
    case kColumnRefs:
      return Qt::AlignRight | Qt::AlignVCenter;
    default:
      return MappedColumnsTableWidget::GetAlignmentForColumn(col);
  }
}

Qt::TextElideMode CueLibraryTableWidget::GetTextElideModeForColumn(uint32 col) const {
  switch (col) {
    case kColumnOverlap:
    case kColumnRefs:
      return Qt::ElideNone;
    case kColumnChannels:
      return Qt::ElideRight;
    default:
      return MappedColumnsTableWidget::GetTextElideModeForColumn(col);
  }
}

QString CueLibraryTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnOverlap:
      return tr("Yes");
    case kColumnRefs:
      return QStringLiteral("888");
    case kColumnChannels:
      return tr("888 888 888 888 888 888 888 888 888 888 888 888 888 888 88");
    default:
      return MappedColumnsTableWidget::GetExpectedCellContents(col);
  }
}

bool CueLibraryTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  switch (col) {
    case kColumnOverlap:
      return true;
    case kColumnRefs:
      return false;
    case kColumnChannels:
      return _paintDepth > 0;  // editable colours, never an editor
    default:
      return MappedColumnsTableWidget::IsCellEditable(row, col);
  }
}

bool CueLibraryTableWidget::IsColumnAlwaysEditable(uint32 col) const {
  if ((col == kColumnOverlap) || (col == kColumnRefs) || (col == kColumnChannels)) return false;
  return MappedColumnsTableWidget::IsColumnAlwaysEditable(col);
}

// Objects that are no cue sort as having no overlap and no channels. The results are brought to
// -1, 0 or 1, because strcmp promises only the sign.
int CueLibraryTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                         const VexoDBObject& b, uint32 col,
                                         const QString* text) const {
  const VexoCue* ca = AsCue(&a);
  const VexoCue* cb = AsCue(&b);
  switch (col) {
    case kColumnOverlap: {
      const int fa = (ca != nullptr) ? static_cast<int>(ca->GetFlags() & kOverlapFlag) : 0;
      const int fb = (cb != nullptr) ? static_cast<int>(cb->GetFlags() & kOverlapFlag) : 0;
      return (fa < fb) ? -1 : ((fa > fb) ? 1 : 0);
    }
    case kColumnRefs:
      return CompareUseCounts(a, b);
    case kColumnChannels: {
      // This compares bytes, not numbers, so an assignment text starting with "10" sorts before
      // one starting with "9".
      const int c = strcmp((ca != nullptr) ? ca->GetTapeloomChannels().Cstr() : "",
                           (cb != nullptr) ? cb->GetTapeloomChannels().Cstr() : "");
      return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
    }
    default:
      return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
  }
}

status_t CueLibraryTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                     const QString& text) {
  auto* cue = dynamic_cast<VexoCue*>(&object);
  switch (col) {
    case kColumnOverlap:
      if (cue == nullptr) return korvel::B_ERROR;
      // Flags of 6 become 7 for a yes and 7 becomes 6 for a no; bits 1 and up keep their values.
      cue->SetFlags(ParseBoolString(text) ? (cue->GetFlags() | kOverlapFlag)
                                          : (cue->GetFlags() & ~kOverlapFlag));
      return korvel::B_NO_ERROR;
    case kColumnRefs:
      SetUseCountFromText(object, text);
      return korvel::B_NO_ERROR;
    default:
      return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
  }
}

int CueLibraryTableWidget::sizeHintForColumn(int column) const {
  // The channel cells are painted as a strip, so their width comes from the painter and not from
  // the cell's text.
  if (column == kColumnChannels) return _painter.GetTotalWidth();
  return VexoTableWidget::sizeHintForColumn(column);
}

status_t CueLibraryTableWidget::PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
  // Only the channel column is drawn by the painter; the overlap and reference columns are drawn
  // as ordinary cells.
  if (index.column() != kColumnChannels) {
    return VexoTableWidget::PaintCell(painter, option, index);
  }
  const int32 id = GetRowID(static_cast<uint32>(index.row()));
  const VexoCue* cue = AsCue(GetObject(id));
  if (cue == nullptr) return korvel::B_NO_ERROR;  // a row without a cue stays blank
  bool useAsIs = false;
  QColor background = GetColorForCell(index, *cue, useAsIs);
  // The painter takes one finished background colour, so the selection has to be worked out here.
  // The highlight also depends on the current index, which is why the palette is adjusted before
  // its colour is read.
  if (option.state & QStyle::State_Selected) {
    QPalette palette = option.palette;
    MakeHighlightPalette(index, currentIndex(), palette);
    background = palette.color(QPalette::Highlight);
  }
  _painter.PaintCell(painter, option, cue, background, _trackDrag.IsDimmed(id),
                     _trackDrag.StartXFor(id), _trackDrag.CurrentXFor(id));
  return korvel::B_NO_ERROR;
}

uint32 CueLibraryTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                           uint32& markedCount) const {
  return AddSharingClipboardActions(VexoTableWidget::GetAvailableClipboardActions(selectedCount, markedCount));
}

// The actions are bound through SLOT() text, so renaming one of these slots still compiles and
// fails only when the connection is made. The recall shortcuts pass through tr(), which lets a
// translation change them.
QMenu* CueLibraryTableWidget::CreateControlMenu() {
  QMenu* m = CreateEmptyControlMenu();
  (void)CreateNumberedMenuAction(m, tr("&Recall Cue"), this, SLOT(RecallItemRequested()),
                                 QKeySequence(tr("Ctrl+Shift+R", "Cue|Recall")), 3, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Instant Recall Cue"), this,
                                 SLOT(InstantRecallItemRequested()),
                                 QKeySequence(tr("Ctrl+Shift+T", "Cue|InstantRecall")), 4, -1,
                                 false);
  if (_readOnly) return m;
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, tr("&New Cue"), this, SLOT(NewItemRequested()),
                                 QKeySequence(), 0, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Duplicate Cue"), this, SLOT(DuplicateItemRequested()),
                                 QKeySequence(), 1, -1, false);
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, tr("&Delete Cue"), this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), 2, -1, false);
  return m;
}

void CueLibraryTableWidget::DoubleClicked(int row, int col, int button) {
  // Double clicks outside the ID column are dropped here and do not reach the base.
  if (col == 0) VexoTableWidget::DoubleClicked(row, col, button);
}

void CueLibraryTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  // The row is tested before the cast, since -1 would turn into a huge unsigned row number. A
  // press that fails one of these tests, for example while not connected, gets the base's handling
  // instead.
  if ((col == kColumnRefs) && (row >= 0)) {
    const int32 id = GetRowID(static_cast<uint32>(row));
    if (IsConnected() && (id >= 0) && (AsCue(GetObject(id)) != nullptr)) {
      auto* menu = new ReferencesMenu(GetAutomationGateway(), true, id, true, this,
                                      SLOT(CueReferencesMenuResult(int, int, int)), this);
      menu->Go(0, 0, -1);
      // Returning here keeps the base from handling the same press a second time.
      return;
    }
  }
  VexoTableWidget::RightMouseButtonPressed(row, col, pos);
}

status_t CueLibraryTableWidget::GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects,
                                               int32 column,
                                               korvel::Hashtable<korvel::String, QString>& items,
                                               int32& current, const QPoint& pos) {
  // For this table's own columns the first object alone decides what is offered, even when several
  // are passed in. An empty table has no first key and ends in B_ERROR.
  const int32* firstID = objects.GetKeyAt(0);
  VexoDBObject* const* first = (firstID != nullptr) ? objects.GetValue(*firstID) : nullptr;
  if ((firstID == nullptr) || (first == nullptr) || (*first == nullptr)) return korvel::B_ERROR;
  const VexoCue* cue = AsCue(*first);
  if (column == kColumnOverlap) {
    if (cue == nullptr) return korvel::B_ERROR;
    (void)items.Put(korvel::String("Yes"), tr("Yes"));
    (void)items.Put(korvel::String("No"), tr("No"));
    // This is a position in the order of the two Put calls above, 0 for Yes and 1 for No, so
    // reordering them would mark the wrong item.
    current = (cue->GetFlags() & kOverlapFlag) ? 0 : 1;
    return korvel::B_NO_ERROR;
  }
  if (column == kColumnChannels) {
    if (cue != nullptr) ArmTrackDrag(*cue, *firstID, pos);
    return korvel::B_NO_ERROR;  // no value menu and no object drag
  }
  return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
}

void CueLibraryTableWidget::ArmTrackDrag(const VexoCue& cue, int32 cueID, const QPoint& pos) {
  // The rights are settled before the drag begins: the table has to accept edits, the cue has to
  // be changeable, and the user needs access code 25, the one GetEditTableRowsAccessCode returns.
  if (!AcceptsEdits() || !cue.IsChangeable() || !IsObjectAccessAllowed(25, cueID)) return;
  // Arming comes first because the drag events that arrive while StartTrackDrag runs read the row
  // and track stored here. When Arm declines, no drag starts.
  if (_trackDrag.Arm(_painter, cueID, GetChansDragX(pos.x()), cue.GetTapeloomChannels())) {
    StartTrackDrag();
  }
}

void CueLibraryTableWidget::StartTrackDrag() { (void)StartDrag(this, TrackAssignmentDrag::MakeMimeData()); }

void CueLibraryTableWidget::SetTrackDragOver(bool over, int currentX) {
  // The row is looked up again on each call, so the drag stops counting as over the table once the
  // dragged cue has no row in it.
  _trackDrag.SetOver(over && (GetRowForID(_trackDrag.GetRowID()) >= 0), currentX);
  // Dimming touches the other rows as well as the dragged one, so all cells are repainted.
  InvalidateAllCells();
}

status_t CueLibraryTableWidget::DropTrackAt(const QPoint& pos) {
  // Clears the drag display before the checks below, so that an early return leaves no row dimmed.
  if (_trackDrag.IsOver()) SetTrackDragOver(false);
  const int32 cueID = _trackDrag.GetRowID();
  // Only the height is checked here; whether the x lies on a track that can be swapped is left to
  // MakeSwapMessage, whose invalid result means there is nothing to send.
  if (!TrackAssignmentDrag::RowSpansY(*this, GetRowForID(cueID), pos.y())) return korvel::B_ERROR;
  const korvel::MessageRef msg =
      _trackDrag.MakeSwapMessage(_painter, GetChansDragX(pos.x()), cueID);
  if (!msg.IsValid()) return korvel::B_ERROR;
  return SendMessageToGateway(msg, tr("Move Track Assignment"));
}

// The two codes accepted here are the ones CreateDropObject builds objects for; a new code has to
// be added to both.
bool CueLibraryTableWidget::AcceptsDropTypeCode(uint32 typeCode, const korvel::String& key) {
  if ((typeCode == VEXO_DB_TYPE_SUBCUE_HEADER) || (typeCode == VEXO_DB_TYPE_SUBCUE_ENTRY)) {
    return true;
  }
  return MappedColumnsTableWidget::AcceptsDropTypeCode(typeCode, key);
}

VexoDBObject* CueLibraryTableWidget::CreateDropObject(uint32 typeCode) {
  if (typeCode == VEXO_DB_TYPE_SUBCUE_HEADER) return new VexoSubcueHeader;
  if (typeCode == VEXO_DB_TYPE_SUBCUE_ENTRY) return new VexoSubcueEntry;
  return MappedColumnsTableWidget::CreateDropObject(typeCode);
}

void CueLibraryTableWidget::MessageDropped(
    int row, const korvel::String& typeKey,
    const korvel::Hashtable<int32, korvel::MessageRef>& items, bool reorder, bool deep) {
  if (!IsSubcueDropKey(typeKey)) {
    MappedColumnsTableWidget::MessageDropped(row, typeKey, items, reorder, deep);
    return;
  }
  korvel::String name;
  // A name is taken only when a single item is dropped, since several would give no clear choice.
  // An archive that cannot be read leaves the name empty, and the cue is then requested without
  // one.
  if (items.GetNumItems() == 1) {
    const korvel::MessageRef* only = items.GetValue(*items.GetKeyAt(0));
    const korvel::MessageRef archive =
        (only != nullptr) ? ItemArchive(*only, deep) : korvel::MessageRef();
    VexoStub stub;
    if (archive.IsValid() && (stub.SetFromArchive(*archive) == korvel::B_NO_ERROR)) {
      name = stub.GetName();
    }
  }
  // This has to come before the uploads: the token in entryPath stands for the last cue generated,
  // so without a new one the entries would not land under the intended cue. The cue is requested
  // even if no entry can be saved afterwards.
  NewItemRequested(name.HasChars() ? name.Cstr() : nullptr, true);
  // The server puts each entry under the cue made last in this batch.
  const korvel::String entryPath = korvel::String("default/cues/") +
                                   GetLastGeneratedIDTokenForType(korvel::String("default/cues")) +
                                   "/";
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  auto it = items.GetIterator(
      korvel::Hashtable<int32, korvel::MessageRef>::Iterator::HTIT_FLAG_NOREGISTER);
  int32 id;
  korvel::MessageRef item;
  while (it.GetNextKeyAndValue(id, item) == korvel::B_NO_ERROR) {
    const korvel::MessageRef archive = ItemArchive(item, deep);
    // A fresh entry for each item keeps values of one from leaking into the next.
    VexoSubcueEntry entry;
    // What is no subcue entry is a subcue: the entry refers to it.
    if (!archive.IsValid() || (entry.SetFromArchive(*archive) != korvel::B_NO_ERROR)) {
      // Here the item's key is the subcue's ID: a subcue dropped with key 7 gives an entry that
      // refers to subcue 7. For an item read as an entry the key is not used.
      entry.SetSubcueID(id);
    }
    korvel::MessageRef msg(new korvel::Message);
    // An entry that cannot be saved is skipped, and the remaining ones are still uploaded.
    if (entry.SaveToArchive(*msg) != korvel::B_NO_ERROR) continue;
    (void)gw->UploadAutomationNodeValue(entryPath, msg, 0, nullptr, nullptr);
  }
}

status_t CueLibraryTableWidget::DropNewSubcueData(const QMimeData& mime) {
  // The configuration is read from the locally subscribed values. Without a value, or with one of
  // another type, config stays null and is passed on that way to the lookup of the lowest unit.
  const ControlPointValue* value = _painter.GetMixerGateway()->GetSubscribedLocalValue(
      ControlPointAddress(kz::System, kz::Config));
  const Config* config = ((value != nullptr) && (value->GetType() == CPV_TYPE_CONFIG))
                             ? value->GetConfig()()
                             : nullptr;
  QString batch;
  korvel::String suffix, title;
  korvel::MessageRef payload;
  bool deck = false, dragged = false;
  if (ParseDroppedSubcueData(mime, batch, suffix, title, payload,
                             GetLowestTapeloomUnitFromConfig(config, 0), deck,
                             dragged) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return UploadNewCueWithSubcue(GetAutomationGateway(), batch, suffix, title, payload, -1, -1,
                                deck);
}

bool CueLibraryTableWidget::TableDragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* mime = e->mimeData();
  if (mime == nullptr) return false;
  // The format alone is not enough, because the armed cue and track live in this widget's
  // _trackDrag; IsOwnDrag ties the event to that state.
  if (mime->hasFormat(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat)) && IsOwnDrag(e)) {
    if (GetRowForID(_trackDrag.GetRowID()) < 0) return false;
    SetTrackDragOver(true, GetChansDragX(e->position().toPoint().x()));
    return true;
  }
  // A read-only table refuses all drags that are not its own track drag, before the base is asked.
  if (IsReadOnly()) return false;
  if (MappedColumnsTableWidget::TableDragEnterEvent(e)) return true;
  bool dragged = false;
  // The base has the first say on project objects. What it declines is taken only from another
  // widget and only if it can be parsed as subcue data.
  return !IsOwnDrag(e) && CanParseAsDroppedSubcueData(*mime, dragged);
}

bool CueLibraryTableWidget::TableDragMoveEvent(QDragMoveEvent* e) {
  // The enter event sets the over state, so this test tells a track drag from one that belongs to
  // the base.
  if (!_trackDrag.IsOver()) return MappedColumnsTableWidget::TableDragMoveEvent(e);
  const QPoint at = e->position().toPoint();
  const bool inRow =
      TrackAssignmentDrag::RowSpansY(*this, GetRowForID(_trackDrag.GetRowID()), at.y());
  // Outside the dragged cue's row the position is -1, so no target track is marked, yet the drag
  // still counts as over the table and the dimming stays.
  SetTrackDragOver(true, inRow ? GetChansDragX(at.x()) : -1);
  if (!inRow) e->ignore();
  return inRow;
}

void CueLibraryTableWidget::TableDragLeaveEvent(QDragLeaveEvent* e) {
  MappedColumnsTableWidget::TableDragLeaveEvent(e);
  if (_trackDrag.IsOver()) SetTrackDragOver(false);
}

bool CueLibraryTableWidget::TableDropEvent(QDropEvent* e) {
  // Runs ahead of every return below, so the dimming ends however the drop turns out.
  if (_trackDrag.IsOver()) SetTrackDragOver(false);
  const QMimeData* mime = e->mimeData();
  if (mime == nullptr) return false;
  const bool track = mime->hasFormat(QString::fromLatin1(TrackAssignmentDrag::kMimeFormat));
  // A track drop is kept from the base, which is asked first for all other data. Only what it
  // declines goes on to be parsed as subcue data.
  if (!track && MappedColumnsTableWidget::TableDropEvent(e)) return true;
  if (IsReadOnly()) return false;
  if (!track) return DropNewSubcueData(*mime) == korvel::B_NO_ERROR;
  (void)DropTrackAt(e->position().toPoint());
  return true;  // a track drop is handled even where it sends nothing
}

void CueLibraryTableWidget::CueReferencesMenuResult(int, int, int cueListID) {
  if (cueListID < 0) return;
  int32 entry = -1;
  // sender() is valid only while this runs as a slot called by a signal. Called directly, it gives
  // no menu, and the cue list is then shown with entry -1.
  auto* menu = qobject_cast<ReferencesMenu*>(sender());
  if (menu != nullptr) entry = menu->GetFirstEntryFor(cueListID);
  emit ShowCueList(cueListID, entry);
}

SelectFilterDialog* CueLibraryTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = VexoTableWidget::CreateSelectFilterDialog();
  if (dlg == nullptr) return nullptr;
  // DoSelectOperation finds these two fields by counting back from the end, so they have to stay
  // last and in this order.
  dlg->GetColumnBox()->addItem(tr("Subcues"));
  dlg->GetColumnBox()->addItem(tr("Control Points"));
  return dlg;
}

void CueLibraryTableWidget::DoSelectOperation() {
  SelectFilterDialog* dlg = GetSelectFilterDialog();
  if (dlg == nullptr) return;
  const int field = dlg->GetColumnIndex();
  const int count = dlg->GetColumnBox()->count();
  bool negate = (dlg->GetSenseIndex() == 1);
  korvel::QueryFilterRef filter;
  korvel::String path;
  // With 12 fields in the box, index 11 is Control Points and 10 is Subcues; lower ones are table
  // columns and go to the base. Control points are matched on the cues themselves, subcues one
  // level deeper on their entries.
  if (field == count - 1) {
    filter = dlg->CreateControlPointQueryFilter();
    path = "default/cues/*";
  } else if (field == count - 2) {
    // The call may flip negate, so the query below has to be given the value as it stands
    // afterwards.
    filter = MakeSubcueSelectFilter(dlg->GetValueText(), static_cast<uint32>(dlg->GetFilterIndex()),
                                    negate);
    path = "default/cues/*/*";
  } else {
    VexoTableWidget::DoSelectOperation();
    return;
  }
  (void)StartControlPointServerSideQuery(this, kSelectTag, filter,
                                         static_cast<uint32>(dlg->GetOperation()),
                                         GetAutomationGateway(), path, negate);
}

void CueLibraryTableWidget::AutomationNodesRequestReturned(const korvel::String& tag,
                                                           const korvel::MessageRef& msg) {
  // The tag is compared as a prefix, so an answer whose tag carries more text after it is still
  // recognised. Answers to other requests go to the base.
  if (tag.StartsWith(kSelectTag)) {
    SelectControlPointServerSideIDs(this, tag, msg);
    return;
  }
  VexoTableWidget::AutomationNodesRequestReturned(tag, msg);
}

// Builds the filter and, for two of the matches, reports through negate that its result is to be
// inverted. The caller has to pass both on together, or the selection comes out reversed.
korvel::QueryFilterRef MakeSubcueSelectFilter(const QString& value, uint32 match, bool& negate) {
  static const korvel::String field(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID);
  // Empty parts are skipped, so "3, 7" gives the two tokens "3" and "7" although a comma and a
  // space stand between them.
  const QStringList tokens =
      value.trimmed().split(QRegularExpression(QStringLiteral("[, \\t]")), Qt::SkipEmptyParts);
  // Text that is no whole number counts as 0 instead of being dropped, so "x 7" looks for subcues
  // 0 and 7.
  auto number = [](const QString& t) {
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : 0;
  };
  const int32 first = tokens.isEmpty() ? 0 : number(tokens[0]);
  auto compare = [&](uint8 op, int32 v) {
    return korvel::QueryFilterRef(new korvel::Int32QueryFilter(field, op, v));
  };
  switch (match) {
    case kTableMatchLessThan:
      return compare(korvel::NQF_OP_LESS_THAN, first);
    case kTableMatchGreaterThan:
      return compare(korvel::NQF_OP_GREATER_THAN, first);
    case kTableMatchStartsWith:
      // Starting with 5 becomes "not less than 5", which takes 5 and up; the ending match likewise
      // becomes "not greater than 5". Toggling instead of setting true keeps an already inverted
      // choice right, since two inversions cancel out.
      negate = !negate;
      return compare(korvel::NQF_OP_LESS_THAN, first);
    case kTableMatchEndsWith:
      negate = !negate;
      return compare(korvel::NQF_OP_GREATER_THAN, first);
    default:
      break;
  }
  // A single number needs no combined filter, and an empty value compares with 0.
  if (tokens.size() < 2) return compare(korvel::NQF_OP_EQUAL_TO, first);
  // The 1 is the number of children that have to match, so "3, 7" takes entries of subcue 3 as
  // well as those of subcue 7.
  korvel::Ref<korvel::AndOrQueryFilter> any(new korvel::AndOrQueryFilter(1));
  for (const QString& t : tokens) {
    if (any->GetChildren().AddTail(compare(korvel::NQF_OP_EQUAL_TO, number(t))) != korvel::B_NO_ERROR) {
      printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
      // Gives no filter at all rather than one that silently lacks some of the numbers.
      return korvel::QueryFilterRef();
    }
  }
  return korvel::QueryFilterRef(any.GetItemPointer());
}

}  // namespace vexo
