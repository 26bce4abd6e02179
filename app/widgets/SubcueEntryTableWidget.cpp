/*
 * Shows the subcue entries of one cue and edits both the entries and the subcues they point at.
 * Rows come from the base's subscription to the cue's path, while a second subscription fills
 * _headers, through which the name, type, comment, refs and time columns are looked up by subcue
 * ID. Entries and headers can arrive in either order, so row colours and the restored selection
 * are settled in AutomationUpdateBatchEnding. SetCueID switches the cue and discards the state of
 * running captures. Header edits go out as uploads, and _headers changes when the server's update
 * returns.
 */
#include "app/widgets/SubcueEntryTableWidget.h"

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/TableTransferSupport.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/util/UtilityFunctions.h"
#include "app/widgets/ReferencesMenu.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;
using transfer::kOutOfMemoryLine;
using transfer::Utf8;

namespace {

// Replies are told apart by the start of their tag in AutomationNodesRequestReturned, so this
// prefix must stay distinct from the "__cap_" of the capture requests.
const char* const kSelectTag = "SE_DSO";
constexpr int32 kRightRecallSubcues = 23;
constexpr int32 kRightEditSubcues = 24;
constexpr int32 kRightEditCues = 25;
constexpr float kMaxWaitSeconds = 999.0f;

const VexoSubcueEntry* AsEntry(const VexoDBObject* object) {
  return dynamic_cast<const VexoSubcueEntry*>(object);
}

// Compares instead of subtracting, since the difference of two large values could overflow and
// turn the sign around.
int Compare3(int64 a, int64 b) { return (a < b) ? -1 : ((a > b) ? 1 : 0); }

// strcmp promises just a sign, so the result is brought to -1, 0 or 1. The order is that of the
// UTF-8 bytes, without locale rules.
int CompareBytes(const String& a, const String& b) {
  const int c = strcmp(a.Cstr(), b.Cstr());
  return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
}

// Goes through QString so that letters outside ASCII are lowered too.
String Lower(const String& s) { return Utf8(QString::fromUtf8(s.Cstr()).toLower()); }

// The wait menu's values: 0, 0.1, then 0.5 to 10 in steps of 0.5.
std::vector<float> WaitMenuValues() {
  std::vector<float> values = {0.0f, 0.1f};
  for (int k = 1; k <= 20; k++) values.push_back(0.5f * static_cast<float>(k));
  return values;
}

QString WaitText(float seconds) { return QString::asprintf("%.01fs", static_cast<double>(seconds)); }

}  // namespace

SubcueEntryTableWidget::SubcueEntryTableWidget(IAutomationUpdateGateway* projectGateway,
                                               IAutomationUpdateGateway* hostGateway,
                                               IControlPointValueUpdateGateway* mixerGateway,
                                               bool readOnly, QWidget* parent)
    : VexoTableWidget(10, tr("Subcue Entry"), tr("Subcue Entries"), false, projectGateway,
                      hostGateway, readOnly, parent, 0),
      IControlPointValueSubscriber(mixerGateway, false),
      _sharedColor(Qt::yellow),
      _missingColor(QColor(Qt::red).lighter(150)) {
  // The headers' subscription is the table's own: the base's resubscriptions leave it alone.
  (void)GetAutomationGateway()->AddAutomationSubscription(
      String(kSubcuesPath) + "*", korvel::QueryFilterRef(), this, false);
  UpdateBackgroundColor();
  connect(this, &VexoTableWidget::SelectedIDsChanged, this,
          &SubcueEntryTableWidget::SelectedEntriesChanged);
}

// The subscription is removed with the same path and filter it was added with. The headers are
// held by raw pointer and must be deleted here.
SubcueEntryTableWidget::~SubcueEntryTableWidget() {
  (void)GetAutomationGateway()->RemoveAutomationSubscription(String(kSubcuesPath) + "*",
                                                             korvel::QueryFilterRef(), this);
  DeleteAllHeaders();
  ForgetCaptureState();
  SetMixerGateway(nullptr, false);
}

// Translates this table's columns to the base's numbering. Type, wait time and refs have no
// counterpart there and give kTableColumnNotBase, so they must be handled before a call is passed
// on.
uint32 SubcueEntryTableWidget::GetBaseClassColumnIndex(uint32 col) {
  switch (col) {
    case kColumnSubcueID: return kTableColumnID;
    case kColumnName: return kTableColumnName;
    case kColumnComment: return kTableColumnComment;
    case kColumnCreated: return kTableColumnCreated;
    case kColumnModified: return kTableColumnModified;
    case kColumnEnabled: return kTableColumnEnabled;
    case kColumnLocked: return kTableColumnLocked;
    default: return kTableColumnNotBase;
  }
}

// Cuts the type at its first parenthesis and trims the rest: "Mixer (1-8)" and "Mixer (9-16)" both
// give "Mixer". A type without a parenthesis is just trimmed.
String SubcueEntryTableWidget::GetBaseType(const String& typeString) {
  const int32 paren = typeString.IndexOf('(');
  const String head = (paren >= 0) ? String(typeString.Cstr(), static_cast<uint32>(paren)) : typeString;
  return head.Trim();
}

// Reads a leading number and ignores what follows, so the menu text "2.5s" gives 2.5. Text without
// a number makes strtod return 0 and is accepted as a wait of 0; only NaN is refused.
bool SubcueEntryTableWidget::ParseWaitTime(const QString& text, float& retSeconds) {
  const QByteArray bytes = text.trimmed().toUtf8();
  const double v = strtod(bytes.constData(), nullptr);
  if (std::isnan(v)) return false;
  // Keeps the result within 0 and 999: "-3" gives 0, "1200" and "inf" give 999. The limits are
  // applied in double, before the cast, so a huge number cannot overflow the float.
  retSeconds = static_cast<float>(std::min<double>(std::max(v, 0.0), kMaxWaitSeconds));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The shown cue

String SubcueEntryTableWidget::GetSubscriptionString() const {
  if (_cueID < 0) return String();
  char buf[64];
  snprintf(buf, sizeof(buf), "default/cues/%li/*", static_cast<long>(_cueID));
  return String(buf);
}

int32 SubcueEntryTableWidget::GetEditTableObjectAccessCode(int32& id) const {
  id = _cueID;
  return kRightEditCues;
}

// Notes the type of the first selected entry's subcue before Resubscribe replaces the rows, so
// that a similar row can be selected in the new cue. With "Mixer (1-8)" selected in cue 7, an
// entry of exactly that type in the next cue is preferred; AutomationUpdateBatchEnding falls back
// to a looser match.
void SubcueEntryTableWidget::SetCueID(int32 cueID) {
  if (cueID == _cueID) return;
  // Despite its name the member holds an entry's ID, not a row index; -1 means that no entry has
  // been chosen yet.
  _rememberedRow = -1;
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  // With nothing selected _rememberedType stays as it is, so going from one cue to none and then
  // to another still remembers the type from the first.
  if (selected.HasItems()) {
    VexoDBObject* const* first = selected.GetValueAt(0);
    const VexoSubcueEntry* entry = (first != nullptr) ? AsEntry(*first) : nullptr;
    _rememberedType = (entry != nullptr) ? GetSubcueTypeStringForEntry(*entry) : String();
  }
  _cueID = cueID;
  // Running captures belong to the cue being left. Without this, a late payload reply or mixer
  // answer could still be applied after the switch.
  ForgetCaptureState();
  UpdateBackgroundColor();
  (void)Resubscribe();
  emit CueIDChanged(cueID);
}

// Only a selection of exactly one cue is followed; none or several cues leave the table without a
// cue.
void SubcueEntryTableWidget::CueIDsChanged(const Hashtable<int32, VexoDBObject*>& cues) {
  SetCueID((cues.GetNumItems() == 1) ? *cues.GetKeyAt(0) : -1);
}

// A cue switch can empty the selection as it takes the rows away, and the remembered type must
// outlive that, hence the early return. Once something is selected, the memory has served its
// purpose.
void SubcueEntryTableWidget::SelectedEntriesChanged(const Hashtable<int32, VexoDBObject*>& entries) {
  if (entries.IsEmpty()) return;
  _rememberedType = String();
  _rememberedRow = -1;
}

void SubcueEntryTableWidget::UpdateBackgroundColor() {
  // The colour is read from the application's palette, as the table's own palette is what the
  // calls below change. The disabled shade shows that there is no cue.
  const QColor c = QApplication::palette().color(
      (_cueID < 0) ? QPalette::Disabled : QPalette::Active, QPalette::Base);
  SetPaletteBackgroundColor(this, c, false);
  SetPaletteBackgroundColor(viewport(), c, false);
}

// ---------------------------------------------------------------------------------------------
// Subcue headers

const VexoSubcueHeader* SubcueEntryTableWidget::GetSubcueHeader(int32 subcueID) const {
  // Gives null for an unknown ID. The table keeps ownership, and an update or a connection change
  // can delete the header, so the pointer is for use at once and not for keeping.
  VexoSubcueHeader* const* h = _headers.GetValue(subcueID);
  return (h != nullptr) ? *h : nullptr;
}

const VexoSubcueHeader* SubcueEntryTableWidget::HeaderFor(const VexoDBObject& object) const {
  const VexoSubcueEntry* entry = AsEntry(&object);
  return (entry != nullptr) ? GetSubcueHeader(entry->GetSubcueID()) : nullptr;
}

const VexoSubcueHeader* SubcueEntryTableWidget::HeaderForRow(uint32 row) const {
  const VexoDBObject* obj = GetObject(GetRowID(row));
  return (obj != nullptr) ? HeaderFor(*obj) : nullptr;
}

String SubcueEntryTableWidget::GetSubcueTypeStringForEntry(const VexoSubcueEntry& entry) const {
  // An unknown header and an empty type look the same to the caller, so the searches by type first
  // check that the remembered type has characters.
  const VexoSubcueHeader* h = GetSubcueHeader(entry.GetSubcueID());
  return (h != nullptr) ? h->GetTypeString() : String();
}

// Sorts the updates of both subscriptions by path. "default/subcues/10" has two slashes and goes
// to SubcueHeaderUpdated; "default/cues/7/3" has three and goes to the base, as does
// "default/cues/7", whose second part differs.
void SubcueEntryTableWidget::AutomationEntryUpdated(const String& path, const MessageRef& msg) {
  // "default/subcues/<id>" is a header; the entries lie one level deeper.
  const char* s = path.Cstr();
  const char* first = strchr(s, '/');
  const char* second = (first != nullptr) ? strchr(first + 1, '/') : nullptr;
  // When first is null, second is null too and depth3 is false, so the test below stops before it
  // reaches first + 1.
  const bool depth3 = (second != nullptr) && (strchr(second + 1, '/') == nullptr);
  if (!depth3 || (strncmp(first + 1, "subcues", 7) != 0)) {
    VexoTableWidget::AutomationEntryUpdated(path, msg);
    return;
  }
  const char* digits = second + 1;
  // atol would turn a name without digits into 0, which is a possible ID, so such nodes are
  // ignored.
  if ((*digits < '0') || (*digits > '9')) return;
  SubcueHeaderUpdated(static_cast<int32>(atol(digits)), msg);
}

// Brings _headers in line with one node of the server; an invalid msg means that the node is gone.
// Either way the rows of this subcue are released from their pending state and repainted.
void SubcueEntryTableWidget::SubcueHeaderUpdated(int32 subcueID, const MessageRef& msg) {
  if (msg.IsValid()) {
    VexoSubcueHeader* const* known = _headers.GetValue(subcueID);
    // A known header is refilled in place, which keeps its address. A fresh object is built for a
    // new ID or when the refill fails.
    if ((known == nullptr) || ((*known)->SetFromArchive(*msg) != korvel::B_NO_ERROR)) {
      auto* header = new (std::nothrow) VexoSubcueHeader;
      if (header == nullptr) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
        return;
      }
      // Put hands the replaced header back in old, and it is deleted only after Put has succeeded,
      // since until then the map still refers to it. On failure the new object is the one to free.
      VexoSubcueHeader* old = nullptr;
      if ((header->SetFromArchive(*msg) != korvel::B_NO_ERROR) ||
          (_headers.Put(subcueID, header, old) != korvel::B_NO_ERROR)) {
        delete header;
        return;
      }
      delete old;
      // An entry may have come before its header, when ObjectAddedToTable could not compare types
      // yet, so the search is made up for here.
      if (_rememberedType.HasChars() && (_rememberedType == header->GetTypeString())) {
        for (uint32 r = 0; r < GetModelRowCount(); r++) {
          const VexoSubcueEntry* entry = AsEntry(GetObject(GetRowID(r)));
          if ((entry != nullptr) && (GetSubcueTypeStringForEntry(*entry) == _rememberedType)) {
            _rememberedRow = GetRowID(r);
            _rememberedType = String();
            break;
          }
        }
      }
    }
  } else {
    VexoSubcueHeader* old = nullptr;
    if (_headers.Remove(subcueID, old) == korvel::B_NO_ERROR) delete old;
  }
  // An edit marks the entry it came through as pending, but the server's answer names just the
  // subcue, so the marks of this subcue's entries are cleared together. The inner loop goes on
  // until the entry is no longer pending, in case it was marked more than once.
  for (uint32 i = 0; i < _objects.GetNumItems(); i++) {
    const int32 id = *_objects.GetKeyAt(i);
    const VexoSubcueEntry* entry = AsEntry(*_objects.GetValueAt(i));
    if ((entry == nullptr) || (entry->GetSubcueID() != subcueID)) continue;
    while (IsPending(id)) UnmarkObjectAsPending(id);
  }
  _contentsChanged = true;
  viewport()->update();
}

void SubcueEntryTableWidget::DeleteAllHeaders() {
  // Clear would drop the raw pointers without freeing the headers, so they are deleted first.
  for (uint32 i = 0; i < _headers.GetNumItems(); i++) delete *_headers.GetValueAt(i);
  _headers.Clear();
}

// Colours wait for the end of the batch because a header may follow its entry within it; colouring
// earlier would show a subcue as missing that the same batch still brings.
void SubcueEntryTableWidget::AutomationUpdateBatchEnding() {
  VexoTableWidget::AutomationUpdateBatchEnding();
  UpdateRowColors();
  CallUpdateTableState();

  // No entry had exactly the remembered type, so both sides are now compared without their suffix,
  // and the first match in row order is taken.
  if (_rememberedType.HasChars() && (_rememberedRow < 0)) {
    const String wanted = RemoveSubcueTypeStringSuffix(_rememberedType);
    for (uint32 r = 0; r < GetModelRowCount(); r++) {
      const VexoSubcueEntry* entry = AsEntry(GetObject(GetRowID(r)));
      if ((entry != nullptr) &&
          (RemoveSubcueTypeStringSuffix(GetSubcueTypeStringForEntry(*entry)) == wanted)) {
        _rememberedRow = GetRowID(r);
        _rememberedType = String();
        break;
      }
    }
  }
  // An ID without a row stays remembered for a later batch. The member is reset and its value kept
  // in a local before the call, because selecting leads to SelectedEntriesChanged, which resets
  // the member as well.
  if ((_rememberedRow >= 0) && (GetRowForID(_rememberedRow) >= 0)) {
    const int32 row = _rememberedRow;
    _rememberedRow = -1;
    (void)SetSelectedID(row, false, false);
  }
}

// Counts first, then colours. In a cue with entries 1 and 2 on subcue 10 and entry 5 on a subcue
// without a header, 1 and 2 get _sharedColor and 5 gets _missingColor; an entry alone on a known
// subcue gets none.
void SubcueEntryTableWidget::UpdateRowColors() {
  // Counts the rows of this table, not the header's use count: a subcue used once here and once in
  // another cue is not coloured as shared.
  Hashtable<int32, uint32> uses;
  for (uint32 r = 0; r < GetModelRowCount(); r++) {
    const VexoSubcueEntry* entry = AsEntry(GetObject(GetRowID(r)));
    if (entry == nullptr) continue;
    uint32* n = uses.GetValue(entry->GetSubcueID());
    if (n != nullptr) {
      (*n)++;
    } else if (uses.Put(entry->GetSubcueID(), 1) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, kOutOfMemoryLine, __FILE__, __LINE__);
    }
  }
  // Rows that had a colour are repainted before the map is cleared, since afterwards nothing tells
  // which of them have to lose it.
  for (uint32 i = 0; i < _rowColors.GetNumItems(); i++) {
    InvalidateRow(GetRowForID(*_rowColors.GetKeyAt(i)), -1);
  }
  _rowColors.Clear();
  for (uint32 r = 0; r < GetModelRowCount(); r++) {
    const int32 id = GetRowID(r);
    const VexoSubcueEntry* entry = AsEntry(GetObject(id));
    if (entry == nullptr) continue;
    const uint32* n = uses.GetValue(entry->GetSubcueID());
    QColor c;
    // A missing header takes precedence over sharing, so two entries of one unknown subcue both
    // get _missingColor.
    if (GetSubcueHeader(entry->GetSubcueID()) == nullptr) {
      c = _missingColor;
    } else if ((n != nullptr) && (*n >= 2)) {
      c = _sharedColor;
    }
    if (!c.isValid()) continue;
    (void)_rowColors.Put(id, c);
    InvalidateRow(static_cast<int32>(r), -1);
  }
}

QColor SubcueEntryTableWidget::GetRowColor(int32 id) const {
  const QColor* c = _rowColors.GetValue(id);
  return (c != nullptr) ? *c : QColor();
}

// Looks for an exact type match as entries come in. The first hit clears _rememberedType, so a
// later entry cannot take its place.
void SubcueEntryTableWidget::ObjectAddedToTable(int32 id, const VexoDBObject& object) {
  const VexoSubcueEntry* entry = AsEntry(&object);
  if (_rememberedType.HasChars() && (entry != nullptr) &&
      (GetSubcueTypeStringForEntry(*entry) == _rememberedType)) {
    _rememberedRow = id;
    _rememberedType = String();
  }
}

void SubcueEntryTableWidget::AutomationGatewayConnectionStateChanged() {
  VexoTableWidget::AutomationGatewayConnectionStateChanged();
  DeleteAllHeaders();
  _rememberedType = String();
  _rememberedRow = -1;
  // With the tags gone, a payload reply to a request made before the change is no longer
  // recognised in AutomationNodesRequestReturned and starts nothing.
  _pendingCaptures.Clear();
  _payloadRequests.Clear();
  CallUpdateTableState();
}

void SubcueEntryTableWidget::MixerGatewayConnectionStateChanged() {
  _diffEntries.Clear();
  _finishedCaptures.Clear();
  CallUpdateTableState();
}

void SubcueEntryTableWidget::AccessPoliciesChanged() { VexoTableWidget::AccessPoliciesChanged(); }

void SubcueEntryTableWidget::ForgetCaptureState() {
  _diffEntries.Clear();
  _pendingCaptures.Clear();
  _finishedCaptures.Clear();
  _payloadRequests.Clear();
}

// ---------------------------------------------------------------------------------------------
// Columns

QString SubcueEntryTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnType: return tr("Type");
    case kColumnWaitTime: return tr("Wait Time");
    case kColumnRefs: return tr("Refs");
    default: return VexoTableWidget::GetColumnName(GetBaseClassColumnIndex(col));
  }
}

bool SubcueEntryTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  return (col != kColumnCreated) && (col != kColumnModified);
}

// Values that lie in the entry are answered first, so they stay visible when the subcue's header
// is unknown. The remaining columns read the header and show "--" without one.
QString SubcueEntryTableWidget::GetTextForCell(uint32 col, int32 id,
                                               const VexoDBObject& object) const {
  const VexoSubcueEntry* entry = AsEntry(&object);
  switch (col) {
    case kColumnSubcueID: {
      const int32 sc = (entry != nullptr) ? entry->GetSubcueID() : -1;
      return (sc < 0) ? QStringLiteral("--") : QString::number(sc);
    }
    case kColumnWaitTime: return WaitText((entry != nullptr) ? entry->GetWaitTime() : 0.0f);
    case kColumnEnabled:
    case kColumnLocked:
      return VexoTableWidget::GetTextForCell(GetBaseClassColumnIndex(col), id, object);
    default: break;
  }
  const VexoSubcueHeader* h = HeaderFor(object);
  if (h == nullptr) return QStringLiteral("--");
  switch (col) {
    case kColumnType: return QString::fromUtf8(h->GetTypeString().Cstr());
    case kColumnRefs: return QStringLiteral("%1").arg(h->GetUseCount());
    // The base is given the header in place of the entry, so the name, comment and times are the
    // subcue's.
    default: return VexoTableWidget::GetTextForCell(GetBaseClassColumnIndex(col), id, *h);
  }
}

Qt::Alignment SubcueEntryTableWidget::GetAlignmentForColumn(uint32 col) const {
  switch (col) {
    case kColumnSubcueID:
    case kColumnWaitTime:
    case kColumnRefs: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

Qt::TextElideMode SubcueEntryTableWidget::GetTextElideModeForColumn(uint32 col) const {
  switch (col) {
    case kColumnSubcueID:
    case kColumnName:
    case kColumnType:
    case kColumnComment: return Qt::ElideRight;
    case kColumnCreated:
    case kColumnModified: return Qt::ElideLeft;
    default: return Qt::ElideNone;
  }
}

QString SubcueEntryTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnSubcueID: return QStringLiteral("19999");
    case kColumnType: return tr("Misc. Mixer Settings");
    case kColumnWaitTime: return QStringLiteral("88.8");
    case kColumnRefs: return QStringLiteral("888");
    default: return VexoTableWidget::GetExpectedCellContents(GetBaseClassColumnIndex(col));
  }
}

bool SubcueEntryTableWidget::IsSubcueCellEditable(uint32 row) const {
  // These cells edit the subcue, so the header's IsChangeable and the edit right for that subcue
  // decide, not the right to the cue. Without a header there is nothing to edit.
  const VexoSubcueHeader* h = HeaderForRow(row);
  const VexoSubcueEntry* entry = AsEntry(GetObject(GetRowID(row)));
  return (h != nullptr) && (entry != nullptr) && h->IsChangeable() &&
         IsObjectAccessAllowed(kRightEditSubcues, entry->GetSubcueID());
}

bool SubcueEntryTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  switch (col) {
    // Refusing during a double click keeps an editor from opening, so that the click is left to
    // DoubleClicked.
    case kColumnSubcueID: return _doubleClickDepth == 0;
    case kColumnName:
    case kColumnType:
    case kColumnComment: return IsSubcueCellEditable(row);
    case kColumnWaitTime: return true;
    case kColumnEnabled:
    case kColumnLocked: return VexoTableWidget::IsCellEditable(row, GetBaseClassColumnIndex(col));
    default: return false;
  }
}

bool SubcueEntryTableWidget::IsColumnAlwaysEditable(uint32 col) const {
  return col == kColumnLocked;
}

// Orders two rows or, for the header's columns with text given, row a against that text, leaving b
// out. Wait time and subcue ID compare a with b in both cases.
int SubcueEntryTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                          const VexoDBObject& b, uint32 col,
                                          const QString* text) const {
  const VexoSubcueEntry* ea = AsEntry(&a);
  const VexoSubcueEntry* eb = AsEntry(&b);
  switch (col) {
    case kColumnWaitTime: {
      const float wa = (ea != nullptr) ? ea->GetWaitTime() : 0.0f;
      const float wb = (eb != nullptr) ? eb->GetWaitTime() : 0.0f;
      return (wa < wb) ? -1 : ((wa > wb) ? 1 : 0);
    }
    case kColumnSubcueID:
      return Compare3((ea != nullptr) ? ea->GetSubcueID() : -1, (eb != nullptr) ? eb->GetSubcueID() : -1);
    case kColumnEnabled:
    case kColumnLocked:
      return VexoTableWidget::CompareFields(idA, a, idB, b, GetBaseClassColumnIndex(col), text);
    default: break;
  }
  const VexoSubcueHeader* ha = HeaderFor(a);
  const VexoSubcueHeader* hb = HeaderFor(b);
  // A row without its header sorts first, and matches no value the select dialog gives.
  if (ha == nullptr) return ((text != nullptr) || (hb != nullptr)) ? -1 : 0;
  if (text != nullptr) {
    // The text is lowered like the stored strings, so "band" matches a subcue named "Band".
    const String t = Utf8(*text);
    switch (col) {
      case kColumnName: return CompareBytes(Lower(ha->GetName()), Lower(t));
      case kColumnType: return CompareBytes(Lower(ha->GetTypeString()), Lower(t));
      case kColumnComment: return CompareBytes(Lower(ha->GetComment()), Lower(t));
      case kColumnRefs: return Compare3(ha->GetUseCount(), atol(t.Cstr()));
      case kColumnCreated:
      case kColumnModified: {
        const int64 when = static_cast<int64>(korvel::ParseHumanReadableTimeString(t, 1));
        return Compare3((col == kColumnCreated) ? ha->GetCreationTime() : ha->GetModificationTime(),
                        when);
      }
      default: return 0;
    }
  }
  // Mirrors the case above where a lacks its header. Sorting needs both directions to agree, or
  // the order would depend on which row is passed first.
  if (hb == nullptr) return 1;
  switch (col) {
    case kColumnName: return CompareBytes(Lower(ha->GetName()), Lower(hb->GetName()));
    case kColumnType: return CompareBytes(Lower(ha->GetTypeString()), Lower(hb->GetTypeString()));
    case kColumnComment: return CompareBytes(Lower(ha->GetComment()), Lower(hb->GetComment()));
    case kColumnRefs: return Compare3(ha->GetUseCount(), hb->GetUseCount());
    case kColumnCreated: return Compare3(ha->GetCreationTime(), hb->GetCreationTime());
    case kColumnModified: return Compare3(ha->GetModificationTime(), hb->GetModificationTime());
    default: return 0;
  }
}

// The shared and missing colours appear on the cells of the entry itself. The header's cells leave
// them out and are shaded by whether the subcue, not the entry, is enabled.
QColor SubcueEntryTableWidget::GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                                               bool& useAsIs) const {
  const uint32 col = static_cast<uint32>(index.column());
  const QColor base = VexoTableWidget::GetColorForCell(index, object, useAsIs);
  switch (col) {
    case kColumnSubcueID:
    case kColumnWaitTime:
    case kColumnEnabled:
    case kColumnLocked: {
      const QColor row = GetRowColor(GetRowID(static_cast<uint32>(index.row())));
      if (row.isValid()) {
        useAsIs = true;
        return row;
      }
      return base;
    }
    default: break;
  }
  useAsIs = true;
  const VexoSubcueHeader* h = HeaderFor(object);
  if (h == nullptr) return palette().color(QPalette::Disabled, QPalette::Base);
  return GetModifiedCellColor(base, h->IsEnabled(),
                              IsCellEffectivelyEditable(static_cast<uint32>(index.row()), col));
}

// ---------------------------------------------------------------------------------------------
// Edits

status_t SubcueEntryTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                      const QString& text) {
  // Takes just the values stored in the entry. Name, type and comment give an error here because
  // an entry cannot hold them; CellContentsChanged sends those edits to the subcue.
  auto* entry = dynamic_cast<VexoSubcueEntry*>(&object);
  switch (col) {
    case kColumnSubcueID:
      if (entry == nullptr) return korvel::B_ERROR;
      entry->SetSubcueID(ParseID(text.toUtf8().constData()));
      return korvel::B_NO_ERROR;
    case kColumnWaitTime: {
      float seconds = 0.0f;
      if ((entry == nullptr) || !ParseWaitTime(text, seconds)) return korvel::B_ERROR;
      entry->SetWaitTime(seconds);
      return korvel::B_NO_ERROR;
    }
    case kColumnEnabled:
    case kColumnLocked:
      return VexoTableWidget::UpdateObjectFromText(GetBaseClassColumnIndex(col), object, text);
    default: return korvel::B_ERROR;
  }
}

// Name, type and comment are changed in a copy of the header, which is uploaded to the subcue's
// node. The header in _headers keeps its old values until the server's update reaches
// SubcueHeaderUpdated.
void SubcueEntryTableWidget::CellContentsChanged(uint32 row, uint32 col, const QString& text) {
  if ((col != kColumnName) && (col != kColumnType) && (col != kColumnComment)) {
    VexoTableWidget::CellContentsChanged(row, col, text);
    return;
  }
  const int32 id = GetRowID(row);
  const VexoSubcueEntry* entry = AsEntry(GetObject(id));
  const VexoSubcueHeader* h = (entry != nullptr) ? GetSubcueHeader(entry->GetSubcueID()) : nullptr;
  if (h == nullptr) return;
  // Copying by way of an archive means that a refused text or a failed save leaves the shown
  // header as it was.
  korvel::Message archive;
  VexoSubcueHeader copy;
  if ((h->SaveToArchive(archive) != korvel::B_NO_ERROR) ||
      (copy.SetFromArchive(archive) != korvel::B_NO_ERROR)) {
    return;
  }
  const String value = Utf8(text);
  // Starts as an error, so nothing is uploaded unless the setter of the edited column has accepted
  // the text.
  status_t set = korvel::B_ERROR;
  if (col == kColumnName) set = copy.SetName(value);
  if (col == kColumnType) set = copy.SetTypeString(value);
  if (col == kColumnComment) set = copy.SetComment(value);
  const MessageRef msg = korvel::GetMessageFromPool();
  if ((set != korvel::B_NO_ERROR) || !msg.IsValid() ||
      (copy.SaveToArchive(*msg) != korvel::B_NO_ERROR)) {
    return;
  }
  char path[64];
  char cowKey[96];
  // For entry 3 of cue 7 on subcue 10, path is "default/subcues/10" and cowKey is
  // "default/cues/7/3". The key names the entry the edit came through: that entry keeps subcue 10,
  // while the server moves the other entry of a shared subcue to a copy.
  snprintf(path, sizeof(path), "%s%li", kSubcuesPath, static_cast<long>(entry->GetSubcueID()));
  snprintf(cowKey, sizeof(cowKey), "default/cues/%li/%li", static_cast<long>(_cueID),
           static_cast<long>(id));
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // Begin and End have to stay paired, so there must be no return between them. The entry is
  // marked pending only if the upload was accepted, as otherwise no update would come to clear the
  // mark.
  gw->BeginGatewayOperationBatch(Utf8(tr("Modify Subcue")));
  if (gw->UploadAutomationNodeValue(String(path), msg, 0, nullptr, cowKey) == korvel::B_NO_ERROR) {
    MarkObjectAsPending(id);
  }
  (void)gw->EndGatewayOperationBatch();
}

// ---------------------------------------------------------------------------------------------
// Menus

status_t SubcueEntryTableWidget::GetContextMenu(const Hashtable<int32, VexoDBObject*>& objects,
                                                int32 column, Hashtable<String, QString>& items,
                                                int32& current, const QPoint& pos) {
  // The offered items and the current one are worked out from the first object alone, also when
  // several are passed.
  VexoDBObject* const* first = (objects.HasItems() ? objects.GetValue(*objects.GetKeyAt(0)) : nullptr);
  const VexoSubcueEntry* entry = (first != nullptr) ? AsEntry(*first) : nullptr;
  if (entry == nullptr) return korvel::B_ERROR;
  switch (column) {
    case kColumnSubcueID:
    case kColumnName: {
      const VexoSubcueHeader* own = GetSubcueHeader(entry->GetSubcueID());
      // Only subcues of the same kind are offered: an entry of "Mixer (1-8)" can be switched to
      // one of "Mixer (9-16)", but not to one of "Lights".
      const String prefix = (own != nullptr) ? GetBaseType(own->GetTypeString()) : String();
      std::vector<std::pair<int32, const VexoSubcueHeader*>> known;
      for (uint32 i = 0; i < _headers.GetNumItems(); i++) {
        const VexoSubcueHeader* h = *_headers.GetValueAt(i);
        if (h->GetTypeString().StartsWith(prefix)) known.emplace_back(*_headers.GetKeyAt(i), h);
      }
      // The ID column lists by number and the name column by name; the stable sort leaves subcues
      // of equal name in the order of _headers.
      if (column == kColumnSubcueID) {
        std::sort(known.begin(), known.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
      } else {
        std::stable_sort(known.begin(), known.end(), [](const auto& a, const auto& b) {
          return strcmp(a.second->GetName().Cstr(), b.second->GetName().Cstr()) < 0;
        });
      }
      for (const auto& k : known) {
        const QString name = QString::fromUtf8(k.second->GetName().Cstr());
        const QString label = (column == kColumnSubcueID)
                                  ? QStringLiteral("%1. ").arg(k.first) + name
                                  : name + QStringLiteral(" (%1)").arg(k.first);
        // Read before Put, the number of items is the index this item is about to get. The key is
        // the plain ID in both columns, whatever the label looks like.
        if (k.first == entry->GetSubcueID()) current = static_cast<int32>(items.GetNumItems());
        (void)items.Put(String(QString::number(k.first).toUtf8().constData()),
                        EscapeMenuChars(label));
      }
      return korvel::B_NO_ERROR;
    }
    case kColumnWaitTime: {
      for (float v : WaitMenuValues()) {
        const QString text = WaitText(v);
        // Compared as displayed, with one decimal: a wait of 0.52 s reads "0.5s" and marks that
        // item as current, while 0.7 s marks none.
        if (text == WaitText(entry->GetWaitTime())) current = static_cast<int32>(items.GetNumItems());
        (void)items.Put(Utf8(text), text);
      }
      return korvel::B_NO_ERROR;
    }
    case kColumnEnabled:
    case kColumnLocked:
      return VexoTableWidget::GetContextMenu(
          objects, static_cast<int32>(GetBaseClassColumnIndex(static_cast<uint32>(column))), items,
          current, pos);
    default: return korvel::B_ERROR;
  }
}

void SubcueEntryTableWidget::ContextMenuItemSelected(int32 id, uint32 row, uint32 column,
                                                     const QString& key) {
  // The keys of the name menu are subcue IDs. Handled as the ID column, the choice points the
  // entry at another subcue; handled as a name, it would rename the subcue to a number.
  if ((column == kColumnName) || (column == kColumnType)) column = kColumnSubcueID;
  VexoTableWidget::ContextMenuItemSelected(id, row, column, key);
}

void SubcueEntryTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  // A right click on the use count opens the list of references to the subcue, and the choice
  // returns through SubcueReferencesMenuResult. An entry without a subcue gets the usual handling
  // of the base.
  if ((col == kColumnRefs) && (row >= 0) && IsConnected()) {
    const VexoSubcueEntry* entry = AsEntry(GetObject(GetRowID(static_cast<uint32>(row))));
    if ((entry != nullptr) && (entry->GetSubcueID() >= 0)) {
      auto* menu = new ReferencesMenu(GetAutomationGateway(), false, entry->GetSubcueID(), true,
                                      this, SLOT(SubcueReferencesMenuResult(int, int, int)), this);
      menu->Go(0, 0, -1);
      return;
    }
  }
  VexoTableWidget::RightMouseButtonPressed(row, col, pos);
}

void SubcueEntryTableWidget::SubcueReferencesMenuResult(int, int, int cueID) {
  if (cueID >= 0) emit ShowCue(cueID);
}

// The raised depth is seen by IsCellEditable while the base handles the event. A counter, unlike a
// flag, stays right if another double click is handled inside the first.
void SubcueEntryTableWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  _doubleClickDepth++;
  VexoTableWidget::mouseDoubleClickEvent(e);
  _doubleClickDepth--;
}

// Passes on just the column whose editor IsCellEditable holds back during a double click, so both
// methods have to name the same column.
void SubcueEntryTableWidget::DoubleClicked(int row, int col, int button) {
  if (col == kColumnSubcueID) VexoTableWidget::DoubleClicked(row, col, button);
}

QMenu* SubcueEntryTableWidget::CreateControlMenu() {
  // The numbers given to the actions are how UpdateTableState finds them again: 3 and 4 for the
  // recalls and the kMenu constants for the two capture commands. Changing one here means changing
  // it there.
  QMenu* m = CreateEmptyControlMenu();
  (void)CreateNumberedMenuAction(m, tr("&Recall Subcue Entry"), this, SLOT(RecallItemRequested()),
                                 QKeySequence(tr("Ctrl+R", "SubcueEntry|Recall")), 3, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Instant Recall Subcue Entry"), this,
                                 SLOT(InstantRecallItemRequested()),
                                 QKeySequence(tr("Ctrl+T", "SubcueEntry|InstantRecall")), 4, -1,
                                 false);
  m->addSeparator();
  // A read-only table offers the two recalls and nothing that edits.
  if (_readOnly) return m;
  (void)CreateNumberedMenuAction(m, tr("&New Subcue Entry"), this, SLOT(NewItemRequested()),
                                 QKeySequence(), 0, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Duplicate Subcue Entry"), this,
                                 SLOT(DuplicateItemRequested()), QKeySequence(), 1, -1, false);
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, tr("&Delete Subcue Entry"), this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), 2, -1, false);
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, tr("&Capture Differences"), this,
                                 SLOT(CaptureDiffsRequested()),
                                 QKeySequence(tr("Ctrl+I", "SubcueEntry|CaptureDiffs")),
                                 kMenuCaptureDiffs, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Update Subcues"), this, SLOT(UpdateItemsRequested()),
                                 QKeySequence(tr("Ctrl+U", "SubcueEntry|Update")), kMenuUpdate, -1,
                                 false);
  CallUpdateTableState();
  return m;
}

void SubcueEntryTableWidget::UpdateTableState(const Hashtable<int32, VexoDBObject*>& selected,
                                              const korvel::Queue<QMenu*>& menus) {
  VexoTableWidget::UpdateTableState(selected, menus);
  // While a capture runs, the capture commands and the recalls are disabled, so the menu cannot
  // start a second command on top of the first.
  const bool idle = AcceptsEdits() && selected.HasItems() && !IsCaptureInProgress();
  bool update = idle;
  bool recall = idle;
  // A single entry without the right disables the command for the whole selection; the loop ends
  // early once both commands are off.
  for (uint32 i = 0; (i < selected.GetNumItems()) && (update || recall); i++) {
    const VexoSubcueEntry* entry = AsEntry(*selected.GetValue(*selected.GetKeyAt(i)));
    const int32 sc = (entry != nullptr) ? entry->GetSubcueID() : -1;
    if (update && !IsObjectAccessAllowed(kRightEditSubcues, sc)) update = false;
    if (recall && !IsObjectAccessAllowed(kRightRecallSubcues, sc)) recall = false;
  }
  for (int32 i = static_cast<int32>(menus.GetNumItems()) - 1; i >= 0; i--) {
    QMenu* m = menus[static_cast<uint32>(i)];
    if (m == nullptr) continue;
    // No right to edit the subcue is asked for here, because Capture Differences gives the entry a
    // new subcue and leaves the old one alone.
    SetMenuItemEnabled(m, kMenuCaptureDiffs, idle);
    SetMenuItemEnabled(m, kMenuUpdate, update);
    SetMenuItemEnabled(m, 3, recall);
    SetMenuItemEnabled(m, 4, recall);
  }
}

bool SubcueEntryTableWidget::CanRecallItems(const Hashtable<int32, VexoDBObject*>& selected) const {
  for (uint32 i = 0; i < selected.GetNumItems(); i++) {
    const VexoSubcueEntry* entry = AsEntry(*selected.GetValue(*selected.GetKeyAt(i)));
    // An entry that points at no subcue does not forbid the recall of the others. An empty
    // selection gives true.
    if ((entry == nullptr) || (entry->GetSubcueID() < 0)) continue;
    if (!IsObjectAccessAllowed(kRightRecallSubcues, entry->GetSubcueID())) return false;
  }
  return true;
}

uint32 SubcueEntryTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                            uint32& markedCount) const {
  uint32 actions = VexoTableWidget::GetAvailableClipboardActions(selectedCount, markedCount);
  // The three extra actions follow deletion: where the base does not allow the rows to be deleted,
  // they are not offered either.
  if (actions & kClipboardActionDelete) {
    actions |= kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter;
  }
  return actions;
}

// ---------------------------------------------------------------------------------------------
// Drops

bool SubcueEntryTableWidget::AcceptsDropTypeCode(uint32 typeCode, const String& key) {
  // Comes before the type check because a dropped subcue needs a cue in which its entry can be
  // created.
  if (_cueID < 0) return false;
  if (typeCode == VEXO_DB_TYPE_SUBCUE_HEADER) return true;
  return VexoTableWidget::AcceptsDropTypeCode(typeCode, key);
}

VexoDBObject* SubcueEntryTableWidget::CreateDropObject(uint32 typeCode) {
  // Library subcues dragged with their subtrees restore as headers before they are taken, and
  // only while a cue is shown to take them.
  if (typeCode == VEXO_DB_TYPE_SUBCUE_HEADER) {
    return (_cueID >= 0) ? new VexoSubcueHeader : nullptr;
  }
  return VexoTableWidget::CreateDropObject(typeCode);
}

// Library subcues are not copied: each gives a new entry that points at it. Dropping subcues 10
// and 11 adds two entries, with the keys of items used as subcue IDs. Drops with another type key
// go to the base.
void SubcueEntryTableWidget::MessageDropped(int row, const String& typeKey,
                                            const Hashtable<int32, MessageRef>& items,
                                            bool reorder, bool deep) {
  if (_cueID < 0) return;
  if (typeKey != kSubcuesPath) {
    VexoTableWidget::MessageDropped(row, typeKey, items, reorder, deep);
    return;
  }
  for (uint32 i = 0; i < items.GetNumItems(); i++) {
    const MessageRef& archive = *items.GetValue(*items.GetKeyAt(i));
    MessageRef data;
    // The header's archive lies inside the item as its node data. An item without it, or with data
    // of another type, is skipped and the others are still added.
    if (!archive.IsValid() ||
        (archive->FindMessage(korvel::PR_NAME_NODEDATA, data) != korvel::B_NO_ERROR) ||
        (data->what != VEXO_DB_TYPE_SUBCUE_HEADER)) {
      continue;
    }
    VexoSubcueEntry entry;
    entry.SetSubcueID(*items.GetKeyAt(i));
    (void)UploadNewObject(entry, row, QString());
  }
}

bool SubcueEntryTableWidget::TableDragEnterEvent(QDragEnterEvent* e) {
  if (_readOnly) return false;
  // The base decides first. What it declines is accepted if it can be read as subcue data, unless
  // the drag started in this table.
  if (VexoTableWidget::TableDragEnterEvent(e)) return true;
  bool dragged = false;
  return !IsOwnDrag(e) && (e->mimeData() != nullptr) &&
         CanParseAsDroppedSubcueData(*e->mimeData(), dragged);
}

bool SubcueEntryTableWidget::TableDropEvent(QDropEvent* e) {
  if ((_cueID >= 0) && !_readOnly && (e->mimeData() != nullptr)) {
    const ControlPointValue* v = GetMixerGateway()->GetSubscribedLocalValue(
        ControlPointAddress(static_cast<int16>(kz::System), static_cast<int16>(kz::Config)));
    // Null as long as the gateway holds no value of the config type for that address; the drop is
    // still tried then.
    const Config* config =
        ((v != nullptr) && (v->GetType() == CPV_TYPE_CONFIG)) ? v->GetConfig()() : nullptr;
    QString batch;
    String suffix, name;
    MessageRef payload;
    bool deckFlag = false;
    bool dragged = false;
    if (ParseDroppedSubcueData(*e->mimeData(), batch, suffix, name, payload,
                               GetLowestTapeloomUnitFromConfig(config, 0), deckFlag,
                               dragged) == korvel::B_NO_ERROR) {
      // Once the data has been parsed, the result of the upload is final: after a failure the drop
      // is not offered to the base as well.
      return UploadNewSubcueWithEntry(GetAutomationGateway(), batch, suffix, name, payload, _cueID,
                                      deckFlag, dragged) == korvel::B_NO_ERROR;
    }
  }
  return VexoTableWidget::TableDropEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Select by control points and subtree replies

SelectFilterDialog* SubcueEntryTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = VexoTableWidget::CreateSelectFilterDialog();
  // The item is added after the base's own, as DoSelectOperation hands the dialog to a function
  // that deals with the last entry.
  if (dlg != nullptr) dlg->GetColumnBox()->addItem(tr("Control Points"));
  return dlg;
}

void SubcueEntryTableWidget::DoSelectOperation() {
  // The base's comparison by column runs only if no search by control points was started; the
  // replies to such a search come back under kSelectTag.
  if (!StartLastEntryControlPointSelect(this, GetSelectFilterDialog(), kSelectTag)) {
    VexoTableWidget::DoSelectOperation();
  }
}

void SubcueEntryTableWidget::AutomationNodesRequestReturned(const String& tag,
                                                            const MessageRef& msg) {
  // A capture tag is honoured once and only while it is listed. SetCueID and a connection change
  // empty the list, so a late reply is swallowed here without starting a capture or reaching the
  // base.
  if (tag.StartsWith("__cap_") && msg.IsValid()) {
    if (_payloadRequests.ContainsKey(tag)) {
      (void)_payloadRequests.Remove(tag);
      CapturePayloadsReturned(msg);
    }
    return;
  }
  if (tag.StartsWith(kSelectTag)) {
    SelectControlPointServerSideIDs(this, tag, msg);
    return;
  }
  VexoTableWidget::AutomationNodesRequestReturned(tag, msg);
}

}  // namespace vexo
