// CueEntryTableWidget.cpp: the list's rows, the cue mirror, the columns and their text forms,
// cue edits, the selected cues, recall rights, the control menu and the server-side select.
#include "app/widgets/CueEntryTableWidget.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/util/SMPTETimeCode.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::Hashtable;
using korvel::MessageRef;
using korvel::String;

namespace {

// Tag for the select requests DoSelectOperation starts for control points;
// AutomationNodesRequestReturned recognises their replies by this prefix and hands other tags to
// the base class, so both ends must use the same text.
const char* const kSelectTag = "CE_DSO";
// Covers the project's cues whichever list is shown, so the cue mirror needs no new subscription
// when the list changes.
const char* const kCuesPattern = "default/cues/*";

// Compares instead of subtracting, because a difference would wrap for the unsigned values passed
// here: 2 minus 5 as uint32 is a large positive number, while this gives -1.
template <typename T>
int Compare3(T a, T b) {
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

// Null goes in and comes out as null, and an object of another class gives null too, so callers
// test the result once for both cases.
const VexoCueEntry* AsEntry(const VexoDBObject* object) {
  return dynamic_cast<const VexoCueEntry*>(object);
}

// A time of 0 stands for no time and shows as blank. The second argument, 1, must stay the same as
// in TimeOfText, or a date typed in the select dialog would be read in another form than the one
// shown.
QString TimeText(int64 micros) {
  if (micros == 0) return QString();
  return QString::fromUtf8(korvel::GetHumanReadableTimeString(static_cast<uint64>(micros), 1).Cstr());
}

uint64 TimeOfText(const QString& text) {
  return korvel::ParseHumanReadableTimeString(String(text.toUtf8().constData()), 1);
}

// A cue column's value as the comparisons see it: the lower-cased name or comment, or the channel
// text, as bytes; the other columns as a number.
struct CueColumnValue {
  QByteArray bytes;
  uint64 number = 0;
};

// Must agree with ValueOfCue and ValueOfText about which columns fill bytes. A column filled as
// bytes but left out here would compare number, which is 0 on both sides, and every pair would
// come out equal.
bool IsByteColumn(uint32 col) {
  return (col == CueEntryTableWidget::kColumnCueName) ||
         (col == CueEntryTableWidget::kColumnCueComment) ||
         (col == CueEntryTableWidget::kColumnChannels);
}

// Reads the side of a comparison that comes from a mirrored cue. The default branch is the channel
// text, so a column that is no cue column would be taken for channels; CompareFields checks
// IsCueColumn before it calls this.
CueColumnValue ValueOfCue(const VexoCue& cue, uint32 col) {
  CueColumnValue v;
  switch (col) {
    case CueEntryTableWidget::kColumnCueName:
      v.bytes = QString::fromUtf8(cue.GetName().Cstr()).toLower().toUtf8();
      break;
    case CueEntryTableWidget::kColumnCueComment:
      v.bytes = QString::fromUtf8(cue.GetComment().Cstr()).toLower().toUtf8();
      break;
    case CueEntryTableWidget::kColumnOverlap:
      v.number = cue.IsOverlap() ? 1 : 0;
      break;
    case CueEntryTableWidget::kColumnRefs:
      // The step through uint32 makes a negative count a large number: -1 becomes 4294967295.
      // ValueOfText makes the same cast, so a typed -1 still matches such a count.
      v.number = static_cast<uint32>(cue.GetUseCount());
      break;
    case CueEntryTableWidget::kColumnCueCreated:
      v.number = static_cast<uint64>(cue.GetCreationTime());
      break;
    case CueEntryTableWidget::kColumnCueModified:
      v.number = static_cast<uint64>(cue.GetModificationTime());
      break;
    default:
      v.bytes = QByteArray(cue.GetTapeloomChannels().Cstr());
      break;
  }
  return v;
}

// The typed text read as the column's value (the select dialog's tests).
CueColumnValue ValueOfText(const QString& text, uint32 col) {
  CueColumnValue v;
  switch (col) {
    case CueEntryTableWidget::kColumnCueName:
    case CueEntryTableWidget::kColumnCueComment:
      v.bytes = text.toLower().toUtf8();
      break;
    case CueEntryTableWidget::kColumnOverlap:
      v.number = ParseBoolString(text) ? 1 : 0;
      break;
    case CueEntryTableWidget::kColumnRefs:
      v.number = static_cast<uint32>(atol(text.toUtf8().constData()));
      break;
    case CueEntryTableWidget::kColumnCueCreated:
    case CueEntryTableWidget::kColumnCueModified:
      v.number = TimeOfText(text);
      break;
    default:
      // The channel text keeps its case here as it does in ValueOfCue; lower-casing one side alone
      // would break the match.
      v.bytes = text.toUtf8();
      break;
  }
  return v;
}

// Names and comments give the byte comparison's own result, the rest -1, 0 or 1.
int CompareCueValues(const CueColumnValue& a, const CueColumnValue& b, uint32 col) {
  if (!IsByteColumn(col)) return Compare3(a.number, b.number);
  // Names and comments are lower-cased before they get here, so "Storm" and "storm" are equal. The
  // order is that of the UTF-8 bytes, not of a language's alphabet.
  const int c = strcmp(a.bytes.constData(), b.bytes.constData());
  if (col != CueEntryTableWidget::kColumnChannels) return c;
  return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
}

}  // namespace

// Sets up what lasts for the table's whole life: the repaint on a changed track configuration, the
// report of selected cues and the subscription to the cues. The entries of a list are asked for
// later, when SetCueListID chooses one.
CueEntryTableWidget::CueEntryTableWidget(IAutomationUpdateGateway* projectGateway,
                                         IControlPointValueUpdateGateway* mixerGateway,
                                         IAutomationUpdateGateway* hostGateway, bool readOnly,
                                         QWidget* parent)
    : MappedColumnsTableWidget(kNumColumns, tr("Cue Entry"), tr("Cue Entries"), false,
                               projectGateway, hostGateway, readOnly, parent, 0),
      _painter(mixerGateway) {
  // The track cells are drawn by _painter from its configuration, so a change there makes the
  // drawn cells stale although no row has changed.
  connect(&_painter, &TPLMChannelPainter::ConfigChanged, this,
          &VexoTableWidget::InvalidateAllCells);
  connect(this, &VexoTableWidget::SelectedIDsChanged, this,
          &CueEntryTableWidget::SelectedCueEntryIDsChanged);
  (void)GetAutomationGateway()->AddAutomationSubscription(String(kCuesPattern),
                                                          korvel::QueryFilterRef(), this, false);
  UpdateBackgroundColor();
}

// The slot is disconnected first: a selection change signalled while the base classes are torn
// down would otherwise call into a part of the object that no longer exists. The mirror holds
// plain pointers, so its cues must be deleted by hand.
CueEntryTableWidget::~CueEntryTableWidget() {
  disconnect(this, &VexoTableWidget::SelectedIDsChanged, this,
             &CueEntryTableWidget::SelectedCueEntryIDsChanged);
  ClearCuesTable();
}

// ---------------------------------------------------------------------------------------------
// The shown list and the cue mirror

void CueEntryTableWidget::SetCueListID(int32 id) {
  // Negative ids all become -1, so going from -1 to -5 counts as no change and neither
  // resubscribes nor signals.
  if (id < 0) id = -1;
  if (id == _cueListID) return;
  // Stored before the calls below, because the background colour, the subscription string and the
  // index path are all worked out from this id.
  _cueListID = id;
  UpdateBackgroundColor();
  (void)Resubscribe();
  // Signalled last, so a receiver that asks the table about its list already gets the new one.
  emit CueListIDChanged(id);
}

String CueEntryTableWidget::GetSubscriptionString() const {
  if (_cueListID < 0) return String();
  return String("default/cuelists/%1/*").Arg(static_cast<int64>(_cueListID));
}

// The node whose children are the shown entries. AutomationEntryUpdated also uses this path as the
// prefix that tells the shown list's entries from those of another list. With no list chosen the
// base class's path is returned.
String CueEntryTableWidget::GetIndexNodePath() const {
  if (_cueListID < 0) return MappedColumnsTableWidget::GetIndexNodePath();
  return String("default/cuelists/%1").Arg(static_cast<int64>(_cueListID));
}

VexoDBObject* CueEntryTableWidget::CreateObject() const { return new VexoCueEntry; }

// The right to edit is asked for the list as a whole, not for an entry: id is overwritten with the
// shown list's id, which is negative when there is none.
int32 CueEntryTableWidget::GetEditTableObjectAccessCode(int32& id) const {
  id = _cueListID;
  return 26;
}

// The mirror owns the returned cue and deletes it when the cue is removed or the connection state
// changes, so don't keep the pointer across updates. Null is a normal answer: an entry can name a
// cue that has not arrived or does not exist.
const VexoCue* CueEntryTableWidget::GetMirroredCue(int32 cueID) const {
  VexoCue* const* cue = _cues.GetValue(cueID);
  return (cue != nullptr) ? *cue : nullptr;
}

const VexoCueEntry* CueEntryTableWidget::GetEntry(int32 id) const { return AsEntry(GetObject(id)); }

// Turns an entry's id into its zero-based place in the list, which is what the Index and Auto
// Follow columns show. With entries 12, 11, 13 and 14 in index order, entry 11 gives 1; an id that
// is not in the index gives -1.
int32 CueEntryTableWidget::GetEntryPosition(int32 id) const {
  const int32* pos = _indexPositions.GetValue(id);
  return (pos != nullptr) ? *pos : -1;
}

const VexoCue* CueEntryTableWidget::CueOfEntry(int32 id) const {
  const VexoCueEntry* entry = GetEntry(id);
  return (entry != nullptr) ? GetMirroredCue(entry->GetCueID()) : nullptr;
}

// The table holds plain pointers, so the cues are deleted before the keys that lead to them are
// dropped. _reportedCues keeps ids alone and is not left pointing at deleted cues.
void CueEntryTableWidget::ClearCuesTable() {
  for (uint32 i = 0; i < _cues.GetNumItems(); i++) delete *_cues.GetValue(*_cues.GetKeyAt(i));
  _cues.Clear();
}

// Shows the table in the disabled base colour when no list is chosen or the gateway is not
// connected, without disabling the widget itself. It has to be called again whenever either
// condition changes.
void CueEntryTableWidget::UpdateBackgroundColor() {
  const bool active = (_cueListID >= 0) && IsConnected();
  QPalette p = viewport()->palette();
  const QColor base =
      QApplication::palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::Base);
  // The chosen colour goes into both groups, so the table keeps it when its window gains or loses
  // the focus.
  p.setColor(QPalette::Active, QPalette::Base, base);
  p.setColor(QPalette::Inactive, QPalette::Base, base);
  viewport()->setPalette(p);
  viewport()->setAutoFillBackground(true);
}

// The mirror is emptied on any change of the connection, so that cues held from an earlier
// connection don't mix with what the server sends next. The base class goes first, while the
// mirrored cues still exist.
void CueEntryTableWidget::AutomationGatewayConnectionStateChanged() {
  MappedColumnsTableWidget::AutomationGatewayConnectionStateChanged();
  ClearCuesTable();
  UpdateBackgroundColor();
}

// Sorts updates by the depth of their path. At depth 3 the cues feed the mirror and other nodes,
// such as the lists themselves, are dropped. At depth 4 the shown list's entries go on to the base
// class as rows. Other depths are passed on untouched.
void CueEntryTableWidget::AutomationEntryUpdated(const String& path, const MessageRef& msg) {
  const int depth = korvel::GetPathDepth(path.Cstr());
  if (depth != 3) {
    // Entries still on their way from a list shown before are not this list's rows.
    if ((depth == 4) && !path.StartsWith(GetIndexNodePath() + "/")) return;
    // With no list chosen GetIndexNodePath gives the base class's path, so the prefix test above
    // can't be relied on to hold back late entries; they are refused here outright.
    if ((depth == 4) && (_cueListID < 0)) return;
    MappedColumnsTableWidget::AutomationEntryUpdated(path, msg);
    return;
  }
  const char* second = strchr(path.Cstr(), '/');
  if ((second == nullptr) || (strncmp(second + 1, "cues/", 5) != 0)) return;
  // Skips the six characters of "/cues/": for "default/cues/12" second points at "/cues/12" and
  // idText at "12".
  const char* idText = second + 6;
  // Without this test atol would turn a name that does not start with a digit into 0, and the
  // update would land on cue 0.
  if ((*idText < '0') || (*idText > '9')) return;
  const int32 cueID = static_cast<int32>(atol(idText));
  // A message means the cue was added or changed, a null reference that it was removed.
  if (msg.IsValid()) {
    VexoCue* const* existing = _cues.GetValue(cueID);
    // A known cue is read anew in place, so its address stays the same for as long as it is
    // mirrored; a new object is made just for an id not seen before.
    if (existing == nullptr) {
      auto* cue = new (std::nothrow) VexoCue;
      if (cue == nullptr) {
        printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
        return;
      }
      // The cue belongs to the mirror once Put succeeds. If reading or storing fails it is still
      // owned here and must be deleted.
      if ((cue->SetFromArchive(*msg) != 0) || (_cues.Put(cueID, cue) != 0)) {
        delete cue;
        return;
      }
    } else if ((*existing)->SetFromArchive(*msg) != 0) {
      return;
    }
  } else {
    VexoCue* gone = nullptr;
    if (_cues.Remove(cueID, gone) != 0) return;
    delete gone;
  }
  // An edit of a cue column marks the entry's row as pending, but the server's answer arrives as a
  // cue, so the rows to release are found through their cue id. When entries 11 and 13 both use
  // cue 1, an update of cue 1 releases both.
  for (uint32 row = 0; row < _rowIDs.GetNumItems(); row++) {
    const VexoCueEntry* entry = GetEntry(_rowIDs[row]);
    if ((entry != nullptr) && (entry->GetCueID() == cueID)) UnmarkObjectAsPending(_rowIDs[row]);
  }
  _contentsChanged = true;
  // Remembered until AutomationUpdateBatchEnding, so a batch that brings a hundred cues repaints
  // the table once rather than a hundred times.
  _cuesChanged = true;
}

// Finishes a batch of updates: the base class settles the rows first, then the cells are redrawn
// if a cue changed, and last the selected cues and the menus are worked out from the new state.
void CueEntryTableWidget::AutomationUpdateBatchEnding() {
  MappedColumnsTableWidget::AutomationUpdateBatchEnding();
  if (_cuesChanged) {
    _cuesChanged = false;
    InvalidateAllCells();
  }
  // The selected cues can change while the selected rows stay the same, for instance when the cue
  // of a selected entry arrives or is deleted. The report is therefore made again here, and the
  // slot itself drops it if nothing is new.
  Hashtable<int32, VexoDBObject*> selected;
  (void)GetSelectedIDs(selected);
  SelectedCueEntryIDsChanged(selected);
  CallUpdateTableState();
}

// Turns the selected entries into the set of cues they use and signals when that set differs from
// the last one reported. Moving the selection from entry 11 to entry 13 signals nothing if both
// use cue 1. Entries whose cue is not mirrored add nothing.
void CueEntryTableWidget::SelectedCueEntryIDsChanged(const Hashtable<int32, VexoDBObject*>& entries) {
  Hashtable<int32, VexoDBObject*> cues;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const VexoCueEntry* entry = AsEntry(*entries.GetValue(*entries.GetKeyAt(i)));
    // The table may carry an id with a null object; the entry is then looked up by its id.
    if (entry == nullptr) entry = GetEntry(*entries.GetKeyAt(i));
    if (entry == nullptr) continue;
    const VexoCue* cue = GetMirroredCue(entry->GetCueID());
    if (cue == nullptr) continue;
    (void)cues.Put(entry->GetCueID(), const_cast<VexoCue*>(cue));
  }
  // Two sets of equal size are the same if one contains every key of the other, so checking in one
  // direction is enough. Only ids are compared: a cue that is renamed is not reported again.
  bool same = (cues.GetNumItems() == _reportedCues.GetNumItems());
  for (uint32 i = 0; same && (i < _reportedCues.GetNumItems()); i++) {
    same = cues.ContainsKey(*_reportedCues.GetKeyAt(i));
  }
  if (same) return;
  // The new set is recorded before the signal, so a receiver that brings about another call of
  // this slot is compared with the current set. The cues passed along still belong to the mirror.
  _reportedCues.Clear();
  for (uint32 i = 0; i < cues.GetNumItems(); i++) (void)_reportedCues.Put(*cues.GetKeyAt(i), true);
  emit SelectedCueIDsChanged(cues);
}

// ---------------------------------------------------------------------------------------------
// Text forms

QString CueEntryTableWidget::MakeIDString(int32 value) {
  // Negative ids and positions mean none and show as blank, so an entry missing from the index or
  // without a cue has an empty cell.
  return (value < 0) ? QString() : QString::number(value);
}

int32 CueEntryTableWidget::ParseIDString(const char* text) { return ParseID(text); }

// Shows milliseconds as seconds with two decimals: 1500 gives "1.50s". ParseTimeString stops at
// the "s", so the shown text can be typed back.
QString CueEntryTableWidget::MakeTimeString(uint32 ms) {
  return QString::asprintf("%.02fs", static_cast<double>(ms) / 1000.0);
}

// Reads seconds and returns whole milliseconds from 0 to INT32_MAX. The number is scanned by hand
// and text after it is ignored: "1.5s" gives 1500. Null, text without a number, and negative
// values give 0.
int32 CueEntryTableWidget::ParseTimeString(const char* text) {
  if (text == nullptr) return 0;
  while ((*text != '\0') && isspace(static_cast<unsigned char>(*text))) text++;
  // Only a decimal number, or the words for infinity and not-a-number, count.
  const char* p = text;
  if ((*p == '+') || (*p == '-')) p++;
  double seconds = 0.0;
  // These words are left to strtod. Infinity ends up as INT32_MAX through the limit below, while
  // not-a-number and a negative infinity become 0.
  if ((strncasecmp(p, "inf", 3) == 0) || (strncasecmp(p, "nan", 3) == 0)) {
    seconds = strtod(text, nullptr);
  } else {
    const char* q = p;
    while (isdigit(static_cast<unsigned char>(*q))) q++;
    if (*q == '.') q++;
    while (isdigit(static_cast<unsigned char>(*q))) q++;
    // No digits at all, or a lone decimal point, is no number.
    if ((q == p) || ((q == p + 1) && (*p == '.'))) return 0;
    // The exponent counts if at least one digit follows it: "2e3" is 2000 seconds, while "2e" is
    // read as 2.
    if ((*q == 'e') || (*q == 'E')) {
      const char* e = q + 1;
      if ((*e == '+') || (*e == '-')) e++;
      if (isdigit(static_cast<unsigned char>(*e))) {
        while (isdigit(static_cast<unsigned char>(*e))) e++;
        q = e;
      }
    }
    // strtod gets just the scanned part, because by itself it accepts more, such as hexadecimal:
    // from "0x10" the scan keeps the "0", and the result is 0 instead of 16.
    seconds = strtod(std::string(text, static_cast<size_t>(q - text)).c_str(), nullptr);
  }
  if (std::isnan(seconds) || (seconds <= 0.0)) return 0;
  // A millionth of a millisecond keeps decimal texts such as 4.35 from falling a millisecond
  // short through their binary value.
  const double ms = std::floor(seconds * 1000.0 + 1e-6);
  // The limit comes before the cast, since converting a double that does not fit into an int32 is
  // undefined.
  if (ms >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32>(ms);
}

QString CueEntryTableWidget::MakeTriggerString(int32 trigger) {
  switch (trigger) {
    case VEXO_CUE_TRIGGER_MANUAL:
      return tr("Manual");
    case VEXO_CUE_TRIGGER_AUTO_FOLLOW:
      return tr("Auto Follow");
    case VEXO_CUE_TRIGGER_TC_FORWARD_ONLY:
      return tr("TC-Fwd ONLY");
    case VEXO_CUE_TRIGGER_TIME_CODE:
      return tr("Time Code");
    default:
      return QStringLiteral("???");
  }
}

// The order of the tests matters, because the texts of MakeTriggerString share letters. "AUTO
// FOLLOW" contains an F and must be caught before the F test; "TC-FWD ONLY" contains a T and must
// be caught before the T test. "TIME CODE" has neither "TC" nor an F and reaches the last test.
// Anything else, null included, is manual.
int32 CueEntryTableWidget::ParseTriggerString(const char* text) {
  const QString upper = QString::fromUtf8(text != nullptr ? text : "").toUpper();
  if (upper.contains(QLatin1String("AUTO"))) return VEXO_CUE_TRIGGER_AUTO_FOLLOW;
  if (upper.contains(QLatin1String("TC")) || upper.contains(QLatin1Char('F'))) {
    return VEXO_CUE_TRIGGER_TC_FORWARD_ONLY;
  }
  if (upper.contains(QLatin1Char('T'))) return VEXO_CUE_TRIGGER_TIME_CODE;
  return VEXO_CUE_TRIGGER_MANUAL;
}

// Entries store the id of the entry they follow, but the user sees its place in the list: a target
// of 11 shows as "1" when the index order is 12, 11, 13, 14. A target that is no longer in the
// index shows as blank.
QString CueEntryTableWidget::MakeAutoFollowString(int32 target) const {
  if (target >= 0) return MakeIDString(GetEntryPosition(target));
  if (target == VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT) return tr("Next");
  return QString();
}

// The reverse of MakeAutoFollowString. A letter n anywhere in the text means Next and is tested
// before a number is looked for; otherwise the text is a position, which is turned into the id of
// the entry standing there.
int32 CueEntryTableWidget::ParseAutoFollowString(const char* text) const {
  if ((text != nullptr) && ((strchr(text, 'n') != nullptr) || (strchr(text, 'N') != nullptr))) {
    return VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT;
  }
  const int32 pos = ParseIDString(text);
  // The negative case must be tested first, as the cast to uint32 would turn it into a large
  // position. Beyond the end of the index there is no entry to follow.
  if ((pos < 0) || (static_cast<uint32>(pos) >= _indexIDs.GetNumItems())) {
    return VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE;
  }
  return _indexIDs[static_cast<uint32>(pos)];
}

// Collects up to four groups of digits as hours, minutes, seconds and frames, whatever stands
// between them. Missing groups at the end stay 0, so "1:2" is one hour and two minutes. Returns -1
// if there are no digits or a field is out of range.
int32 CueEntryTableWidget::ParseDialogTimeCode(const QString& text) {
  const QByteArray utf8 = text.trimmed().toUtf8();
  uint32 fields[4] = {0, 0, 0, 0};
  int count = 0;
  const char* p = utf8.constData();
  while ((*p != '\0') && (count < 4)) {
    if (!isdigit(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    uint32 v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      // Stops adding digits once v has four of them, so a long run can't overflow. "12345" stays
      // at 1234, which is still above every field's limit and is rejected below.
      if (v < 1000) v = v * 10 + static_cast<uint32>(*p - '0');
      p++;
    }
    fields[count++] = v;
  }
  if (count == 0) return -1;
  // Frames run from 0 to 29. The check also guarantees that the casts to uint8 below lose nothing.
  if ((fields[0] > 23) || (fields[1] > 59) || (fields[2] > 59) || (fields[3] > 29)) return -1;
  return PackSMPTE(static_cast<uint8>(fields[0]), static_cast<uint8>(fields[1]),
                   static_cast<uint8>(fields[2]), static_cast<uint8>(fields[3]));
}

// Adds value to the entry's time, subtracts it, or, in any other mode, puts it in the time's
// place. The result is held between 0 and kCueEntryLatestTimeCode: 100 frames less 300 gives 0,
// not -200.
int32 CueEntryTableWidget::AdjustTimeCode(int32 entryTime, int32 value, int mode) {
  // The sum is made in 64 bits, so two large times can't overflow before the limits are applied. A
  // negative stored time counts as 0.
  const int64 t = (entryTime < 0) ? 0 : entryTime;
  int64 out = value;
  if (mode == kTimeAdd) out = t + value;
  if (mode == kTimeSubtract) out = t - value;
  if (out < 0) out = 0;
  if (out > kCueEntryLatestTimeCode) out = kCueEntryLatestTimeCode;
  return static_cast<int32>(out);
}

// ---------------------------------------------------------------------------------------------
// Columns

uint32 CueEntryTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  // Just these two columns mean the same here as in the base table. The others are reported as not
  // the base's, which is why most column methods below hand Enabled and Locked on and answer for
  // the rest themselves.
  switch (col) {
    case kColumnEnabled:
      return kTableColumnEnabled;
    case kColumnLocked:
      return kTableColumnLocked;
    default:
      return kTableColumnNotBase;
  }
}

int CueEntryTableWidget::GetChansDragX(int x) const {
  // Gives the distance from the channel column's left edge. columnViewportPosition takes scrolling
  // and moved columns into account, so the result still fits the track cells after either.
  return x - columnViewportPosition(kColumnChannels);
}

// Names the columns whose value lives in the mirrored cue rather than in the entry. Text,
// comparison and colour all branch on this, so a new cue column must be added here as well as in
// ValueOfCue and ValueOfText.
bool CueEntryTableWidget::IsCueColumn(uint32 col) const {
  switch (col) {
    case kColumnCueName:
    case kColumnOverlap:
    case kColumnRefs:
    case kColumnCueComment:
    case kColumnCueCreated:
    case kColumnCueModified:
    case kColumnChannels:
      return true;
    default:
      return false;
  }
}

QString CueEntryTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnIndex:
      return tr("Index");
    case kColumnTrigger:
      return tr("Trigger");
    case kColumnTime:
      return tr("Time");
    case kColumnCueID:
      return tr("Cue ID");
    case kColumnCueName:
      return tr("Cue Name");
    case kColumnOverlap:
      return tr("Overlap");
    case kColumnAutoFollow:
      return tr("Auto Follow");
    case kColumnWait:
      return tr("Wait");
    case kColumnRefs:
      return tr("Refs");
    case kColumnCueComment:
      return tr("Cue Comment");
    case kColumnCueCreated:
      return tr("Cue Created");
    case kColumnCueModified:
      return tr("Cue Modified");
    case kColumnEnabled:
    case kColumnLocked:
      return MappedColumnsTableWidget::GetColumnName(col);
    case kColumnChannels:
      return tr("Tape Loom Channel Assignments");
    default:
      return QStringLiteral("???");
  }
}

bool CueEntryTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  return (col != kColumnCueCreated) && (col != kColumnCueModified) && (col != kColumnChannels);
}

QString CueEntryTableWidget::GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const {
  const VexoCueEntry* entry = AsEntry(&object);
  if ((col == kColumnEnabled) || (col == kColumnLocked)) {
    return MappedColumnsTableWidget::GetTextForCell(col, id, object);
  }
  if (entry == nullptr) return QString();
  if (IsCueColumn(col)) {
    const VexoCue* cue = GetMirroredCue(entry->GetCueID());
    // Marks a cue that is not in the mirror, which differs from a cue whose name or comment is
    // empty.
    if (cue == nullptr) return QStringLiteral("--");
    switch (col) {
      case kColumnCueName:
        return QString::fromUtf8(cue->GetName().Cstr());
      case kColumnOverlap:
        return GetBoolString(cue->IsOverlap());
      case kColumnRefs:
        return QStringLiteral("%1").arg(cue->GetUseCount());
      case kColumnCueComment:
        return QString::fromUtf8(cue->GetComment().Cstr());
      case kColumnCueCreated:
        return TimeText(cue->GetCreationTime());
      case kColumnCueModified:
        return TimeText(cue->GetModificationTime());
      default:
        return QString::fromUtf8(cue->GetTapeloomChannels().Cstr());
    }
  }
  switch (col) {
    case kColumnIndex:
      return MakeIDString(GetEntryPosition(id));
    case kColumnTrigger:
      return MakeTriggerString(entry->GetTriggerMode());
    case kColumnTime: {
      const int32 trig = entry->GetTriggerMode();
      // The time has a meaning with the two time code triggers alone. With the others the cell is
      // blank, though the entry keeps its stored time and CompareFields still sorts by it.
      if ((trig != VEXO_CUE_TRIGGER_TC_FORWARD_ONLY) && (trig != VEXO_CUE_TRIGGER_TIME_CODE)) {
        return QString();
      }
      return QString::fromUtf8(
          SMPTEToString(static_cast<int32>(entry->GetTimeStampFrames())).Cstr());
    }
    case kColumnCueID:
      return MakeIDString(entry->GetCueID());
    case kColumnAutoFollow:
      return MakeAutoFollowString(entry->GetAutoFollowID());
    case kColumnWait:
      // On screen a wait without a target says nothing; the select dialog still reads it.
      if ((_paintDepth > 0) && (entry->GetAutoFollowID() == VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE)) {
        return QString();
      }
      return MakeTimeString(entry->GetAutoFollowDelay());
    default:
      return QString();
  }
}

Qt::Alignment CueEntryTableWidget::GetAlignmentForColumn(uint32 col) const {
  switch (col) {
    case kColumnIndex:
    case kColumnCueID:
    case kColumnWait:
    case kColumnRefs:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

Qt::TextElideMode CueEntryTableWidget::GetTextElideModeForColumn(uint32 col) const {
  switch (col) {
    case kColumnIndex:
    case kColumnCueName:
    case kColumnCueComment:
    case kColumnChannels:
      return Qt::ElideRight;
    // Cuts the beginning of a date that does not fit, so its end stays readable.
    case kColumnCueCreated:
    case kColumnCueModified:
      return Qt::ElideLeft;
    case kColumnEnabled:
    case kColumnLocked:
      return MappedColumnsTableWidget::GetTextElideModeForColumn(col);
    default:
      return Qt::ElideNone;
  }
}

QString CueEntryTableWidget::GetExpectedCellContents(uint32 col) const {
  // Calls VexoTableWidget directly, because the argument is one of its own column numbers, not a
  // column of this table.
  auto base = [this](uint32 baseCol) { return VexoTableWidget::GetExpectedCellContents(baseCol); };
  switch (col) {
    case kColumnIndex:
    case kColumnCueID:
      return base(kTableColumnID);
    case kColumnTrigger:
      return QStringLiteral("Time Code");
    case kColumnTime:
      return QStringLiteral("88:88:88:88");
    case kColumnCueName:
      return base(kTableColumnName);
    case kColumnOverlap:
      return tr("Yes");
    case kColumnAutoFollow:
      return tr("Next");
    case kColumnWait:
      return QStringLiteral("888.888s");
    case kColumnRefs:
      return QStringLiteral("888");
    case kColumnCueComment:
      return base(kTableColumnComment);
    case kColumnCueCreated:
      return base(kTableColumnCreated);
    case kColumnCueModified:
      return base(kTableColumnModified);
    case kColumnEnabled:
    case kColumnLocked:
      return MappedColumnsTableWidget::GetExpectedCellContents(col);
    default:
      return base(kTableColumnNotBase);
  }
}

int CueEntryTableWidget::sizeHintForColumn(int column) const {
  // The track cells are drawn by _painter and not as text, so their width has to come from it.
  if (column == static_cast<int>(kColumnChannels)) return _painter.GetTotalWidth();
  return MappedColumnsTableWidget::sizeHintForColumn(column);
}

// Decides whether the cue behind a row may be edited: it must be mirrored, changeable, and open to
// this user. The entry's own lock plays no part here, since the edit goes to the cue.
bool CueEntryTableWidget::CueRuleAllows(uint32 row) const {
  const VexoCueEntry* entry = GetEntry(GetRowID(row));
  if (entry == nullptr) return false;
  const VexoCue* cue = GetMirroredCue(entry->GetCueID());
  return (cue != nullptr) && cue->IsChangeable() && IsObjectAccessAllowed(25, entry->GetCueID());
}

bool CueEntryTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  switch (col) {
    case kColumnTrigger:
    case kColumnTime:
    case kColumnCueID:
    case kColumnAutoFollow:
    case kColumnWait:
      return true;
    case kColumnCueName:
    case kColumnOverlap:
    case kColumnCueComment:
      return CueRuleAllows(row);
    case kColumnEnabled:
    case kColumnLocked:
      return MappedColumnsTableWidget::IsCellEditable(row, col);
    case kColumnChannels:
      return _paintDepth > 0;  // editable colours, never an editor
    default:
      return false;
  }
}

// Serves sorting, where text is null, and the select dialog, where text holds what was typed. The
// index position and the cue's values are not fields of an entry, so in those columns the typed
// text is read directly instead of being taken from b.
int CueEntryTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                       const VexoDBObject& b, uint32 col,
                                       const QString* text) const {
  const VexoCueEntry* ea = AsEntry(&a);
  const VexoCueEntry* eb = AsEntry(&b);
  if ((col == kColumnEnabled) || (col == kColumnLocked)) {
    return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
  }
  if ((ea == nullptr) || (eb == nullptr)) return 0;
  // Targets compare by the position the user sees, not by id. Next, no target and a target missing
  // from the index all become -1, so they rank as equal before position 0.
  auto targetPos = [this](int32 target) { return (target >= 0) ? GetEntryPosition(target) : -1; };
  switch (col) {
    case kColumnIndex: {
      const int32 pb = (text != nullptr) ? ParseIDString(text->toUtf8().constData()) : GetEntryPosition(idB);
      return Compare3<int32>(GetEntryPosition(idA), pb);
    }
    case kColumnTrigger:
      return Compare3(ea->GetTriggerMode(), eb->GetTriggerMode());
    case kColumnTime:
      return Compare3(ea->GetTimeStampFrames(), eb->GetTimeStampFrames());
    case kColumnCueID:
      return Compare3(ea->GetCueID(), eb->GetCueID());
    case kColumnAutoFollow:
      return Compare3<int32>(targetPos(ea->GetAutoFollowID()), targetPos(eb->GetAutoFollowID()));
    case kColumnWait:
      return Compare3(ea->GetAutoFollowDelay(), eb->GetAutoFollowDelay());
    default:
      break;
  }
  if (!IsCueColumn(col)) return 0;
  const VexoCue* ca = GetMirroredCue(ea->GetCueID());
  const VexoCue* cb = GetMirroredCue(eb->GetCueID());
  // When sorting, a row without a mirrored cue goes before one that has it, and two such rows are
  // equal. The next line is the opposite case; both are needed for the order to be consistent
  // whichever row comes first.
  if (ca == nullptr) return (cb != nullptr) ? -1 : 0;
  if ((text == nullptr) && (cb == nullptr)) return 1;
  return CompareCueValues(ValueOfCue(*ca, col),
                          (text != nullptr) ? ValueOfText(*text, col) : ValueOfCue(*cb, col), col);
}

// Writes the entry's own columns. The first switch sends other columns to the base class and
// refuses an object that is no entry, so in the second one the default can only be the wait. Cue
// columns are not written here: CellContentsChanged uploads them to the cue.
status_t CueEntryTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                   const QString& text) {
  auto* entry = dynamic_cast<VexoCueEntry*>(&object);
  const QByteArray utf8 = text.toUtf8();
  const char* t = utf8.constData();
  switch (col) {
    case kColumnTrigger:
    case kColumnTime:
    case kColumnCueID:
    case kColumnAutoFollow:
    case kColumnWait:
      if (entry == nullptr) return korvel::B_ERROR;
      break;
    default:
      return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
  }
  switch (col) {
    case kColumnTrigger:
      entry->SetTriggerMode(ParseTriggerString(t));
      break;
    case kColumnTime:
      entry->SetTimeStampFrames(static_cast<uint32>(StringToSMPTE(t)));
      break;
    case kColumnCueID:
      entry->SetCueID(ParseIDString(t));
      break;
    case kColumnAutoFollow:
      entry->SetAutoFollowID(ParseAutoFollowString(t));
      break;
    default:
      entry->SetAutoFollowDelay(static_cast<uint32>(ParseTimeString(t)));
      break;
  }
  return korvel::B_NO_ERROR;
}

// Edits in the cue columns change the cue itself, and with it every entry that uses the cue, in
// this list and in others. The remaining columns belong to the entry and take the base class's
// way.
void CueEntryTableWidget::CellContentsChanged(uint32 row, uint32 col, const QString& text) {
  if ((col != kColumnCueName) && (col != kColumnOverlap) && (col != kColumnCueComment)) {
    MappedColumnsTableWidget::CellContentsChanged(row, col, text);
    return;
  }
  const int32 id = GetRowID(row);
  if (id < 0) return;
  const VexoCueEntry* entry = GetEntry(id);
  if (entry == nullptr) return;
  const int32 cueID = entry->GetCueID();
  const VexoCue* mirrored = GetMirroredCue(cueID);
  if (mirrored == nullptr) return;
  // The edit is made on a copy. The mirror changes when the server sends the cue back, so a failed
  // upload leaves the table showing what the server holds.
  VexoCue copy(*mirrored);
  if (col == kColumnCueName) {
    (void)copy.SetName(String(text.toUtf8().constData()));
  } else if (col == kColumnOverlap) {
    copy.SetOverlap(ParseBoolString(text));
  } else {
    (void)copy.SetComment(String(text.toUtf8().constData()));
  }
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  // The batch is closed below whether or not the upload succeeds; an early return between the two
  // calls would leave it open.
  gw->BeginGatewayOperationBatch(String(tr("Modify Cue").toUtf8().constData()));
  MessageRef msg = korvel::GetMessageFromPool();
  if (msg.IsValid() && (copy.SaveToArchive(*msg) == 0) &&
      (gw->UploadAutomationNodeValue(String("default/cues/%1").Arg(static_cast<int64>(cueID)), msg, 0, nullptr,
                                     nullptr) == 0)) {
    // The row stays pending until AutomationEntryUpdated receives this cue, so it is marked only
    // once the upload has been accepted.
    MarkObjectAsPending(id);
  }
  (void)gw->EndGatewayOperationBatch();
}

QColor CueEntryTableWidget::GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                                            bool& useAsIs) const {
  const uint32 col = static_cast<uint32>(index.column());
  if (!IsCueColumn(col)) return MappedColumnsTableWidget::GetColorForCell(index, object, useAsIs);
  // The base class supplies the starting colour, but its useAsIs is overridden, because the
  // shading is completed here from the state of the cue.
  const QColor base = MappedColumnsTableWidget::GetColorForCell(index, object, useAsIs);
  useAsIs = true;
  const VexoCueEntry* entry = AsEntry(&object);
  const VexoCue* cue = (entry != nullptr) ? GetMirroredCue(entry->GetCueID()) : nullptr;
  if (cue == nullptr) return palette().color(QPalette::Disabled, QPalette::Base);
  // Takes the cue's enabled flag, not the entry's: a disabled cue is shaded in its cue columns
  // even in an enabled entry.
  return GetModifiedCellColor(base, cue->IsEnabled(),
                              IsCellEffectivelyEditable(static_cast<uint32>(index.row()), col));
}

status_t CueEntryTableWidget::PaintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  if (index.column() != static_cast<int>(kColumnChannels)) {
    return MappedColumnsTableWidget::PaintCell(painter, option, index);
  }
  const int32 id = GetRowID(static_cast<uint32>(index.row()));
  const VexoCueEntry* entry = GetEntry(id);
  const VexoCue* cue = (entry != nullptr) ? GetMirroredCue(entry->GetCueID()) : nullptr;
  // A cue can only have been found through an entry, so past this line entry is not null either
  // and may be dereferenced.
  if (cue == nullptr) return korvel::B_NO_ERROR;  // the delegate adds the drop line
  bool useAsIs = false;
  QColor background = GetColorForCell(index, *entry, useAsIs);
  // The painter gets a finished background colour, so the highlight of a selected row has to be
  // worked out here, with its dependence on the current cell.
  if (option.state & QStyle::State_Selected) {
    QPalette p = option.palette;
    MakeHighlightPalette(index, currentIndex(), p);
    background = p.color(QPalette::Highlight);
  }
  // The drag state is asked for by entry id, not by row, so it stays with its entry when the rows
  // are sorted or moved.
  _painter.PaintCell(painter, option, cue, background, _trackDrag.IsDimmed(id),
                     _trackDrag.StartXFor(id), _trackDrag.CurrentXFor(id));
  return korvel::B_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Edit actions, recall and the control menu

uint32 CueEntryTableWidget::GetAvailableClipboardActions(uint32& selectedCount,
                                                         uint32& markedCount) const {
  // Returns before the base class is called, so a read-only table leaves both counts as the caller
  // set them.
  if (IsReadOnly()) return 0;
  uint32 actions = MappedColumnsTableWidget::GetAvailableClipboardActions(selectedCount, markedCount);
  // These three actions are offered wherever deleting is, so they follow the base class's
  // conditions for that without repeating them.
  if (actions & kClipboardActionDelete) {
    actions |= kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter;
  }
  return actions;
}

// One cue the user may not recall refuses the whole selection. Entries without a cue are passed
// over, so a selection of just those, or an empty one, is allowed.
bool CueEntryTableWidget::CanRecallItems(const Hashtable<int32, VexoDBObject*>& selected) const {
  for (uint32 i = 0; i < selected.GetNumItems(); i++) {
    const VexoCueEntry* entry = AsEntry(*selected.GetValue(*selected.GetKeyAt(i)));
    if ((entry == nullptr) || (entry->GetCueID() < 0)) continue;
    if (!IsObjectAccessAllowed(22, entry->GetCueID())) return false;
  }
  return true;
}

void CueEntryTableWidget::UpdateTableState(const Hashtable<int32, VexoDBObject*>& selected,
                                           const korvel::Queue<QMenu*>& menus) {
  MappedColumnsTableWidget::UpdateTableState(selected, menus);
  // The menu is stricter than CanRecallItems: something must be selected, the table must accept
  // edits, and a selected object that is no entry turns recall off.
  bool recall = selected.HasItems() && AcceptsEdits();
  for (uint32 i = 0; recall && (i < selected.GetNumItems()); i++) {
    const VexoCueEntry* entry = AsEntry(*selected.GetValue(*selected.GetKeyAt(i)));
    recall = (entry != nullptr) && IsObjectAccessAllowed(22, entry->GetCueID());
  }
  for (uint32 i = 0; i < menus.GetNumItems(); i++) {
    if (menus[i] == nullptr) continue;
    // 3 and 4 are the numbers CreateControlMenu gives the two recall actions; they must be changed
    // in both places together.
    SetMenuItemEnabled(menus[i], 3, recall);
    SetMenuItemEnabled(menus[i], 4, recall);
  }
}

QMenu* CueEntryTableWidget::CreateControlMenu() {
  QMenu* m = CreateEmptyControlMenu();
  (void)CreateNumberedMenuAction(m, tr("&Recall Cue Entry"), this, SLOT(RecallItemRequested()),
                                 QKeySequence(tr("Ctrl+Shift+R", "CueEntry|Recall")), 3, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Instant Recall Cue Entry"), this,
                                 SLOT(InstantRecallItemRequested()),
                                 QKeySequence(tr("Ctrl+Shift+T", "CueEntry|InstantRecall")), 4, -1,
                                 false);
  m->addSeparator();
  // A read-only table keeps the recall actions and ends its menu here, without those that create,
  // duplicate or delete entries.
  if (IsReadOnly()) return m;
  (void)CreateNumberedMenuAction(m, tr("&New Cue Entry"), this, SLOT(NewItemRequested()),
                                 QKeySequence(), 0, -1, false);
  (void)CreateNumberedMenuAction(m, tr("&Duplicate Cue Entry"), this,
                                 SLOT(DuplicateItemRequested()), QKeySequence(), 1, -1, false);
  m->addSeparator();
  (void)CreateNumberedMenuAction(m, tr("&Delete Cue Entry"), this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), 2, -1, false);
  return m;
}

void CueEntryTableWidget::DoubleClicked(int row, int col, int button) {
  // A double click counts in the Index column alone and is passed on as column 0, the number the
  // base class is given wherever the Index column is displayed. In other columns it does nothing.
  if (col == static_cast<int>(kColumnIndex)) MappedColumnsTableWidget::DoubleClicked(row, 0, button);
}

// ---------------------------------------------------------------------------------------------
// Server-side select

SelectFilterDialog* CueEntryTableWidget::CreateSelectFilterDialog() {
  SelectFilterDialog* dlg = MappedColumnsTableWidget::CreateSelectFilterDialog();
  if (dlg == nullptr) return nullptr;
  // Added after the base class's columns, so it stands last in the box. It is no column of the
  // table, which is why DoSelectOperation deals with it before the ordinary select.
  dlg->GetColumnBox()->addItem(tr("Control Points"));
  return dlg;
}

void CueEntryTableWidget::DoSelectOperation() {
  // A false result means the control point select did not take the request, and the base class
  // then selects by column.
  if (!StartLastEntryControlPointSelect(this, GetSelectFilterDialog(), kSelectTag)) {
    MappedColumnsTableWidget::DoSelectOperation();
  }
}

void CueEntryTableWidget::AutomationNodesRequestReturned(const String& tag, const MessageRef& msg) {
  // Compares the beginning of the tag and passes the whole of it on, so a tag may carry more text
  // after the prefix.
  if (tag.StartsWith(kSelectTag)) {
    SelectControlPointServerSideIDs(this, tag, msg);
    return;
  }
  MappedColumnsTableWidget::AutomationNodesRequestReturned(tag, msg);
}

}  // namespace vexo
