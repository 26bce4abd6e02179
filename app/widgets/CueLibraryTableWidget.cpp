#include "app/widgets/CueLibraryTableWidget.h"

#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <cstring>

#include "app/db/VexoCue.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/ReferencesMenu.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"

namespace vexo {

namespace {

constexpr uint32 kOverlapFlag = 1;

const char* const kSelectTag = "CL_DSO";

const VexoCue* AsCue(const VexoDBObject* object) { return dynamic_cast<const VexoCue*>(object); }

}  // namespace

CueLibraryTableWidget::CueLibraryTableWidget(IAutomationUpdateGateway* projectGateway,
                                             IControlPointValueUpdateGateway* mixerGateway,
                                             IAutomationUpdateGateway* hostGateway, bool readOnly,
                                             QWidget* parent)
    : VexoTableWidget(10, tr("Cue"), tr("Cues"), true, projectGateway, hostGateway, readOnly,
                      parent, 0),
      _painter(mixerGateway) {
  connect(&_painter, &TPLMChannelPainter::ConfigChanged, this,
          &VexoTableWidget::InvalidateAllCells);
}

CueLibraryTableWidget::~CueLibraryTableWidget() = default;

uint32 CueLibraryTableWidget::GetBaseClassColumnIndex(uint32 col) {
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
      return VexoTableWidget::GetColumnName(GetBaseClassColumnIndex(col));
  }
}

bool CueLibraryTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  if ((col == kColumnOverlap) || (col == kColumnRefs)) return true;
  if (col == kColumnChannels) return false;
  return VexoTableWidget::IsColumnVisibleByDefault(GetBaseClassColumnIndex(col));
}

QString CueLibraryTableWidget::GetTextForCell(uint32 col, int32 id,
                                              const VexoDBObject& object) const {
  const VexoCue* cue = AsCue(&object);
  switch (col) {
    case kColumnOverlap:
      return (cue != nullptr) ? GetBoolString((cue->GetFlags() & kOverlapFlag) != 0) : QString();
    case kColumnRefs:
      return QStringLiteral("%1").arg(object.GetUseCount());
    case kColumnChannels:
      return (cue != nullptr) ? QString::fromUtf8(cue->GetTapeloomChannels().Cstr()) : QString();
    default:
      return VexoTableWidget::GetTextForCell(GetBaseClassColumnIndex(col), id, object);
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
      return VexoTableWidget::GetAlignmentForColumn(GetBaseClassColumnIndex(col));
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
      return VexoTableWidget::GetTextElideModeForColumn(GetBaseClassColumnIndex(col));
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
      return VexoTableWidget::GetExpectedCellContents(GetBaseClassColumnIndex(col));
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
      return VexoTableWidget::IsCellEditable(row, GetBaseClassColumnIndex(col));
  }
}

bool CueLibraryTableWidget::IsColumnAlwaysEditable(uint32 col) const {
  if ((col == kColumnOverlap) || (col == kColumnRefs) || (col == kColumnChannels)) return false;
  return VexoTableWidget::IsColumnAlwaysEditable(GetBaseClassColumnIndex(col));
}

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
    case kColumnRefs: {
      const uint32 ua = static_cast<uint32>(a.GetUseCount());
      const uint32 ub = static_cast<uint32>(b.GetUseCount());
      return (ua < ub) ? -1 : ((ua > ub) ? 1 : 0);
    }
    case kColumnChannels: {
      const int c = strcmp((ca != nullptr) ? ca->GetTapeloomChannels().Cstr() : "",
                           (cb != nullptr) ? cb->GetTapeloomChannels().Cstr() : "");
      return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
    }
    default:
      return VexoTableWidget::CompareFields(idA, a, idB, b, GetBaseClassColumnIndex(col), text);
  }
}

status_t CueLibraryTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                     const QString& text) {
  auto* cue = dynamic_cast<VexoCue*>(&object);
  switch (col) {
    case kColumnOverlap:
      if (cue == nullptr) return korvel::B_ERROR;
      cue->SetFlags(ParseBoolString(text) ? (cue->GetFlags() | kOverlapFlag)
                                          : (cue->GetFlags() & ~kOverlapFlag));
      return korvel::B_NO_ERROR;
    case kColumnRefs: {
      bool ok = false;
      const int v = text.trimmed().toInt(&ok);
      object.SetUseCount(ok ? v : 0);
      return korvel::B_NO_ERROR;
    }
    default:
      return VexoTableWidget::UpdateObjectFromText(GetBaseClassColumnIndex(col), object, text);
  }
}

int CueLibraryTableWidget::sizeHintForColumn(int column) const {
  if (column == kColumnChannels) return _painter.GetTotalWidth();
  return VexoTableWidget::sizeHintForColumn(column);
}

status_t CueLibraryTableWidget::PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
  if (index.column() != kColumnChannels) {
    return VexoTableWidget::PaintCell(painter, option, index);
  }
  const int32 id = GetRowID(static_cast<uint32>(index.row()));
  const VexoCue* cue = AsCue(GetObject(id));
  if (cue == nullptr) return korvel::B_NO_ERROR;  // a row without a cue stays blank
  bool useAsIs = false;
  QColor background = GetColorForCell(index, *cue, useAsIs);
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
  uint32 actions = VexoTableWidget::GetAvailableClipboardActions(selectedCount, markedCount);
  if (actions & kClipboardActionDelete) {
    actions |= kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter;
  }
  return actions;
}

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
  if (col == 0) VexoTableWidget::DoubleClicked(row, col, button);
}

void CueLibraryTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  if ((col == kColumnRefs) && (row >= 0)) {
    const int32 id = GetRowID(static_cast<uint32>(row));
    if (IsConnected() && (id >= 0) && (AsCue(GetObject(id)) != nullptr)) {
      auto* menu = new ReferencesMenu(GetAutomationGateway(), true, id, true, this,
                                      SLOT(CueReferencesMenuResult(int, int, int)), this);
      menu->Go(0, 0, -1);
      return;
    }
  }
  VexoTableWidget::RightMouseButtonPressed(row, col, pos);
}

status_t CueLibraryTableWidget::GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects,
                                               int32 column,
                                               korvel::Hashtable<korvel::String, QString>& items,
                                               int32& current, const QPoint& pos) {
  const int32* firstID = objects.GetKeyAt(0);
  VexoDBObject* const* first = (firstID != nullptr) ? objects.GetValue(*firstID) : nullptr;
  if ((firstID == nullptr) || (first == nullptr) || (*first == nullptr)) return korvel::B_ERROR;
  const VexoCue* cue = AsCue(*first);
  if (column == kColumnOverlap) {
    if (cue == nullptr) return korvel::B_ERROR;
    (void)items.Put(korvel::String("Yes"), tr("Yes"));
    (void)items.Put(korvel::String("No"), tr("No"));
    current = (cue->GetFlags() & kOverlapFlag) ? 0 : 1;
    return korvel::B_NO_ERROR;
  }
  if (column == kColumnChannels) {
    if (cue != nullptr) ArmTrackDrag(*cue, *firstID, pos);
    return korvel::B_NO_ERROR;  // no value menu and no object drag
  }
  return VexoTableWidget::GetContextMenu(objects, static_cast<int32>(GetBaseClassColumnIndex(column)),
                                         items, current, pos);
}

void CueLibraryTableWidget::ArmTrackDrag(const VexoCue& cue, int32 cueID, const QPoint& pos) {
  if (!AcceptsEdits() || !cue.IsChangeable() || !IsObjectAccessAllowed(25, cueID)) return;
  if (_trackDrag.Arm(_painter, cueID, GetChansDragX(pos.x()), cue.GetTapeloomChannels())) {
    StartTrackDrag();
  }
}

void CueLibraryTableWidget::StartTrackDrag() { (void)StartDrag(this, TrackAssignmentDrag::MakeMimeData()); }

void CueLibraryTableWidget::SetTrackDragOver(bool over, int currentX) {
  _trackDrag.SetOver(over && (GetRowForID(_trackDrag.GetRowID()) >= 0), currentX);
  InvalidateAllCells();
}

status_t CueLibraryTableWidget::DropTrackAt(const QPoint& pos) {
  if (_trackDrag.IsOver()) SetTrackDragOver(false);
  const int32 cueID = _trackDrag.GetRowID();
  if (!TrackAssignmentDrag::RowSpansY(*this, GetRowForID(cueID), pos.y())) return korvel::B_ERROR;
  const korvel::MessageRef msg =
      _trackDrag.MakeSwapMessage(_painter, GetChansDragX(pos.x()), cueID);
  if (!msg.IsValid()) return korvel::B_ERROR;
  return SendMessageToGateway(msg, tr("Move Track Assignment"));
}

void CueLibraryTableWidget::CueReferencesMenuResult(int, int, int cueListID) {
  if (cueListID < 0) return;
  int32 entry = -1;
  auto* menu = qobject_cast<ReferencesMenu*>(sender());
  if (menu != nullptr) entry = menu->GetFirstEntryFor(cueListID);
  emit ShowCueList(cueListID, entry);
}

SelectFilterDialog* CueLibraryTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = VexoTableWidget::CreateSelectFilterDialog();
  if (dlg == nullptr) return nullptr;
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
  if (field == count - 1) {
    filter = dlg->CreateControlPointQueryFilter();
    path = "default/cues/*";
  } else if (field == count - 2) {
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
  if (tag.StartsWith(kSelectTag)) {
    SelectControlPointServerSideIDs(this, tag, msg);
    return;
  }
  VexoTableWidget::AutomationNodesRequestReturned(tag, msg);
}

korvel::QueryFilterRef MakeSubcueSelectFilter(const QString& value, uint32 match, bool& negate) {
  static const korvel::String field(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID);
  const QStringList tokens =
      value.trimmed().split(QRegularExpression(QStringLiteral("[, \\t]")), Qt::SkipEmptyParts);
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
      negate = !negate;
      return compare(korvel::NQF_OP_LESS_THAN, first);
    case kTableMatchEndsWith:
      negate = !negate;
      return compare(korvel::NQF_OP_GREATER_THAN, first);
    default:
      break;
  }
  if (tokens.size() < 2) return compare(korvel::NQF_OP_EQUAL_TO, first);
  korvel::Ref<korvel::AndOrQueryFilter> any(new korvel::AndOrQueryFilter(1));
  for (const QString& t : tokens) {
    if (any->GetChildren().AddTail(compare(korvel::NQF_OP_EQUAL_TO, number(t))) != korvel::B_NO_ERROR) {
      printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
      return korvel::QueryFilterRef();
    }
  }
  return korvel::QueryFilterRef(any.GetItemPointer());
}

}  // namespace vexo
