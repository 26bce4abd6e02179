// KeyMappingTableWidget.cpp: the key mappings table: its columns, the text forms of the mapping
// fields and their parsers, the value menus and the warning colour.
#include "app/widgets/KeyMappingTableWidget.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QMenu>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/db/VexoKeyMapping.h"
#include "app/qtsupport/ColorSets.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::Hashtable;
using korvel::Queue;
using korvel::String;

namespace {

using ObjectTable = Hashtable<int32, VexoDBObject*>;

// Gives the free helpers and the static methods below one shared translation context, so a name is
// translated the same way when it is printed and when typed text is parsed.
QString Tr(const char* text) { return QCoreApplication::translate("KeyMappingTableWidget", text); }

// One row of the key table: the toolkit's key code and the untranslated name. GetKeyTable
// translates the name when it fills its table.
struct KeyName {
  uint32 code;
  const char* name;
};

// The key table in its fixed order ("Unmapped" is no key at all).
const KeyName kKeyNames[] = {
    {0, "Unmapped"}, {Qt::Key_Escape, "Escape"}, {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backtab, "Backtab"}, {Qt::Key_Backspace, "Backspace"}, {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "Enter"}, {Qt::Key_Insert, "Insert"}, {Qt::Key_Delete, "Delete"},
    {Qt::Key_Pause, "Pause"}, {Qt::Key_Print, "Print"}, {Qt::Key_SysReq, "SysReq"},
    {Qt::Key_Clear, "Clear"}, {Qt::Key_Home, "Home"}, {Qt::Key_End, "End"},
    {Qt::Key_Left, "Left"}, {Qt::Key_Up, "Up"}, {Qt::Key_Right, "Right"},
    {Qt::Key_Down, "Down"}, {Qt::Key_PageUp, "PageUp"}, {Qt::Key_PageDown, "PageDown"},
    {Qt::Key_F1, "F1"}, {Qt::Key_F2, "F2"}, {Qt::Key_F3, "F3"}, {Qt::Key_F4, "F4"},
    {Qt::Key_F5, "F5"}, {Qt::Key_F6, "F6"}, {Qt::Key_F7, "F7"}, {Qt::Key_F8, "F8"},
    {Qt::Key_F9, "F9"}, {Qt::Key_F10, "F10"}, {Qt::Key_F11, "F11"}, {Qt::Key_F12, "F12"},
    {Qt::Key_F13, "F13"}, {Qt::Key_F14, "F14"}, {Qt::Key_F15, "F15"}, {Qt::Key_F16, "F16"},
    {Qt::Key_F17, "F17"}, {Qt::Key_F18, "F18"}, {Qt::Key_F19, "F19"}, {Qt::Key_F20, "F20"},
    {Qt::Key_F21, "F21"}, {Qt::Key_F22, "F22"}, {Qt::Key_F23, "F23"}, {Qt::Key_F24, "F24"},
    {Qt::Key_Super_L, "Super_L"}, {Qt::Key_Super_R, "Super_R"}, {Qt::Key_Menu, "Menu"},
    {Qt::Key_Hyper_L, "Hyper_L"}, {Qt::Key_Hyper_R, "Hyper_R"}, {Qt::Key_Help, "Help"},
    {Qt::Key_Direction_L, "Direction_L"}, {Qt::Key_Direction_R, "Direction_R"},
    {Qt::Key_Space, "Space"}, {Qt::Key_Exclam, "Exclam"}, {Qt::Key_QuoteDbl, "QuoteDbl"},
    {Qt::Key_NumberSign, "NumberSign"}, {Qt::Key_Dollar, "Dollar"},
    {Qt::Key_Percent, "Percent"}, {Qt::Key_Ampersand, "Ampersand"},
    {Qt::Key_Apostrophe, "Apostrophe"}, {Qt::Key_ParenLeft, "ParenLeft"},
    {Qt::Key_ParenRight, "ParenRight"}, {Qt::Key_Asterisk, "Asterisk"}, {Qt::Key_Plus, "Plus"},
    {Qt::Key_Comma, "Comma"}, {Qt::Key_Minus, "Minus"}, {Qt::Key_Period, "Period"},
    {Qt::Key_Slash, "Slash"}, {Qt::Key_0, "0"}, {Qt::Key_1, "1"}, {Qt::Key_2, "2"},
    {Qt::Key_3, "3"}, {Qt::Key_4, "4"}, {Qt::Key_5, "5"}, {Qt::Key_6, "6"}, {Qt::Key_7, "7"},
    {Qt::Key_8, "8"}, {Qt::Key_9, "9"}, {Qt::Key_Colon, "Colon"},
    {Qt::Key_Semicolon, "Semicolon"}, {Qt::Key_Less, "Less"}, {Qt::Key_Equal, "Equal"},
    {Qt::Key_Greater, "Greater"}, {Qt::Key_Question, "Question"}, {Qt::Key_At, "At"},
    {Qt::Key_A, "A"}, {Qt::Key_B, "B"}, {Qt::Key_C, "C"}, {Qt::Key_D, "D"}, {Qt::Key_E, "E"},
    {Qt::Key_F, "F"}, {Qt::Key_G, "G"}, {Qt::Key_H, "H"}, {Qt::Key_I, "I"}, {Qt::Key_J, "J"},
    {Qt::Key_K, "K"}, {Qt::Key_L, "L"}, {Qt::Key_M, "M"}, {Qt::Key_N, "N"}, {Qt::Key_O, "O"},
    {Qt::Key_P, "P"}, {Qt::Key_Q, "Q"}, {Qt::Key_R, "R"}, {Qt::Key_S, "S"}, {Qt::Key_T, "T"},
    {Qt::Key_U, "U"}, {Qt::Key_V, "V"}, {Qt::Key_W, "W"}, {Qt::Key_X, "X"}, {Qt::Key_Y, "Y"},
    {Qt::Key_Z, "Z"}, {Qt::Key_BracketLeft, "BracketLeft"}, {Qt::Key_Backslash, "Backslash"},
    {Qt::Key_BracketRight, "BracketRight"}, {Qt::Key_AsciiCircum, "AsciiCircum"},
    {Qt::Key_Underscore, "Underscore"}, {Qt::Key_QuoteLeft, "QuoteLeft"},
    {Qt::Key_BraceLeft, "BraceLeft"}, {Qt::Key_Bar, "Bar"}, {Qt::Key_BraceRight, "BraceRight"},
    {Qt::Key_AsciiTilde, "AsciiTilde"}, {Qt::Key_Back, "Back"}, {Qt::Key_Forward, "Forward"},
    {Qt::Key_Stop, "Stop"}, {Qt::Key_Refresh, "Refresh"}, {Qt::Key_VolumeDown, "VolumeDown"},
    {Qt::Key_VolumeMute, "VolumeMute"}, {Qt::Key_VolumeUp, "VolumeUp"},
    {Qt::Key_BassBoost, "BassBoost"}, {Qt::Key_BassUp, "BassUp"},
    {Qt::Key_BassDown, "BassDown"}, {Qt::Key_TrebleUp, "TrebleUp"},
    {Qt::Key_TrebleDown, "TrebleDown"}, {Qt::Key_MediaPlay, "MediaPlay"},
    {Qt::Key_MediaStop, "MediaStop"}, {Qt::Key_MediaPrevious, "MediaPrev"},
    {Qt::Key_MediaNext, "MediaNext"}, {Qt::Key_MediaRecord, "MediaRecord"},
    {Qt::Key_HomePage, "HomePage"}, {Qt::Key_Favorites, "Favorites"},
    {Qt::Key_Search, "Search"}, {Qt::Key_Standby, "Standby"}, {Qt::Key_OpenUrl, "OpenUrl"},
    {Qt::Key_LaunchMail, "LaunchMail"}, {Qt::Key_LaunchMedia, "LaunchMedia"},
    {Qt::Key_Launch0, "Launch0"}, {Qt::Key_Launch1, "Launch1"}, {Qt::Key_Launch2, "Launch2"},
    {Qt::Key_Launch3, "Launch3"}, {Qt::Key_Launch4, "Launch4"}, {Qt::Key_Launch5, "Launch5"},
    {Qt::Key_Launch6, "Launch6"}, {Qt::Key_Launch7, "Launch7"}, {Qt::Key_Launch8, "Launch8"},
    {Qt::Key_Launch9, "Launch9"}, {Qt::Key_LaunchA, "LaunchA"}, {Qt::Key_LaunchB, "LaunchB"},
    {Qt::Key_LaunchC, "LaunchC"}, {Qt::Key_LaunchD, "LaunchD"}, {Qt::Key_LaunchE, "LaunchE"},
    {Qt::Key_LaunchF, "LaunchF"},
};

// The order here is the order in which GetStateName prints the modifiers, whatever their bit
// values are.
const uint32 kModifierMasks[] = {VEXO_KEY_MODIFIER_SHIFT, VEXO_KEY_MODIFIER_CONTROL,
                                 VEXO_KEY_MODIFIER_ALT, VEXO_KEY_MODIFIER_META};

// The int64 parameters take both the unsigned action and type values and the signed target IDs
// without wrapping, so -1 sorts below 0. Comparing instead of subtracting also rules out overflow.
int Compare3(int64 a, int64 b) { return (a > b) ? 1 : ((a < b) ? -1 : 0); }

// Reduces the result of QString::compare, whose size carries no meaning, to -1, 0 or 1.
int CompareTexts(const QString& a, const QString& b) {
  const int c = QString::compare(a, b, Qt::CaseSensitive);
  return (c > 0) ? 1 : ((c < 0) ? -1 : 0);
}

// Null when the object is of another class. The cell methods then hand the call to the base class.
const VexoKeyMapping* AsMapping(const VexoDBObject& object) {
  return dynamic_cast<const VexoKeyMapping*>(&object);
}

// Iterates without registering the iterator with the table. The loops in this file do not change
// the table they are walking; keep it so when adding to them.
ObjectTable::Iterator Walk(const ObjectTable& t) {
  return t.GetIterator(ObjectTable::Iterator::HTIT_FLAG_NOREGISTER);
}

// Looks at the first value only. An empty table, a null first value or a first object that is no
// mapping gives null, even if a mapping follows.
const VexoKeyMapping* FirstMapping(const ObjectTable& objects) {
  VexoDBObject* first = nullptr;
  auto it = Walk(objects);
  return (it.GetNextValue(first) == 0 && first != nullptr) ? AsMapping(*first) : nullptr;
}

// Puts text (keyed by itself) into items; current becomes its position when mark.
void AddChoice(Hashtable<String, QString>& items, const QString& text, bool mark, int32& current) {
  // The UTF-8 text is the key, so two choices that read the same become one menu entry.
  const String key(text.toUtf8().constData());
  // The first entry with a text wins. A repeat returns before the mark is looked at, so it cannot
  // move current.
  if (items.ContainsKey(key)) return;
  // Taken before the Put, when the item count equals the position the new entry will get: with
  // three items present, the fourth is marked as 3.
  if (mark) current = static_cast<int32>(items.GetNumItems());
  (void)items.Put(key, text);
}

}  // namespace

// The four single modifiers, then the six pairs. Combinations of three or four are not offered, so
// a mapping that holds one, such as Shift-Control-Alt, opens the menu with nothing marked.
const uint32 KeyMappingTableWidget::kModifierMenuStates[10] = {
    VEXO_KEY_MODIFIER_SHIFT,
    VEXO_KEY_MODIFIER_CONTROL,
    VEXO_KEY_MODIFIER_ALT,
    VEXO_KEY_MODIFIER_META,
    VEXO_KEY_MODIFIER_SHIFT | VEXO_KEY_MODIFIER_CONTROL,
    VEXO_KEY_MODIFIER_SHIFT | VEXO_KEY_MODIFIER_ALT,
    VEXO_KEY_MODIFIER_SHIFT | VEXO_KEY_MODIFIER_META,
    VEXO_KEY_MODIFIER_CONTROL | VEXO_KEY_MODIFIER_ALT,
    VEXO_KEY_MODIFIER_ALT | VEXO_KEY_MODIFIER_META,
    VEXO_KEY_MODIFIER_CONTROL | VEXO_KEY_MODIFIER_META,
};

KeyMappingTableWidget::KeyMappingTableWidget(IAutomationUpdateGateway* gateway,
                                             IAutomationUpdateGateway* hostGateway, bool readOnly,
                                             QWidget* parent)
    : MappedColumnsTableWidget(kNumColumns, Tr("Mapping"), Tr("Mappings"), false, gateway,
                               hostGateway, readOnly, parent, 0) {
  // Worked out once per widget: a light red, darkened again when the colour set is 1. A colour set
  // chosen later does not change it.
  _warningColor = QColor(Qt::red).lighter(180);
  if (GetVTColorSet() == 1) _warningColor = _warningColor.darker(140);
}

String KeyMappingTableWidget::GetSubscriptionString() const { return String("default/kmaps/*"); }

// A new mapping starts with Control as its modifier. The caller receives a raw pointer, or null
// when memory runs out, since the nothrow form of new does not throw on a failed allocation.
VexoDBObject* KeyMappingTableWidget::CreateObject() const {
  VexoKeyMapping* mapping = new (std::nothrow) VexoKeyMapping;
  if (mapping == nullptr) {
    printf("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return nullptr;
  }
  mapping->SetModifiers(VEXO_KEY_MODIFIER_CONTROL);
  return mapping;
}

const Hashtable<uint32, QString>& KeyMappingTableWidget::GetKeyTable() {
  // Filled by the first call and shared from then on, so the names keep the language that was
  // active at that moment. The same table serves name lookup, key parsing and the Key menu; a key
  // added to kKeyNames reaches all three.
  static Hashtable<uint32, QString> table;
  if (table.IsEmpty()) {
    for (const KeyName& k : kKeyNames) (void)table.Put(k.code, Tr(k.name));
  }
  return table;
}

// ---------------------------------------------------------------------------------------------
// Texts of the fields

QString KeyMappingTableWidget::GetModifierName(uint32 mask) {
  switch (mask) {
    case VEXO_KEY_MODIFIER_SHIFT: return Tr("Shift");
    case VEXO_KEY_MODIFIER_CONTROL: return Tr("Control");
    case VEXO_KEY_MODIFIER_ALT: return Tr("Alt");
    case VEXO_KEY_MODIFIER_META: return Tr("Meta");
    default: return Tr("???");
  }
}

// Tests the masks one by one, so the order of the bits in state does not matter: Alt with Shift
// gives "Shift-Alt". Bits outside the four masks are ignored.
QString KeyMappingTableWidget::GetStateName(uint32 state) {
  QString out;
  for (uint32 mask : kModifierMasks) {
    if ((state & mask) == 0) continue;
    if (!out.isEmpty()) out += QLatin1Char('-');
    out += GetModifierName(mask);
  }
  return out;
}

// A stored code without an entry, such as F35, still gets a text, so the cell is not left blank
// and the row can be sorted by it.
QString KeyMappingTableWidget::GetKeyName(uint32 code) {
  const QString* name = GetKeyTable().GetValue(code);
  if (name != nullptr) return *name;
  static const QString unknown = Tr("Unknown");
  return unknown;
}

QString KeyMappingTableWidget::GetActionName(uint32 action) {
  switch (action) {
    case VEXO_KEY_MAPPING_ACTION_RECALL: return Tr("Recall");
    case VEXO_KEY_MAPPING_ACTION_UPDATE: return Tr("Update");
    default: return Tr("???");
  }
}

QString KeyMappingTableWidget::GetTargetTypeName(uint32 targetType) {
  switch (targetType) {
    case VEXO_KEY_MAPPING_TARGET_SUBCUE: return Tr("Subcue");
    case VEXO_KEY_MAPPING_TARGET_CUE: return Tr("Cue");
    default: return Tr("???");
  }
}

// Zero is a real ID and prints as "0"; only negative values mean no target. The empty text goes
// back to -1 in ParseTargetIDString.
QString KeyMappingTableWidget::GetTargetIDString(int32 id) {
  return (id < 0) ? QString() : QString::number(id);
}

QString KeyMappingTableWidget::GetIPString(const Queue<uint32>& addresses) {
  if (addresses.IsEmpty()) return Tr("Any");
  std::vector<uint32> sorted;
  sorted.reserve(addresses.GetNumItems());
  for (uint32 i = 0; i < addresses.GetNumItems(); i++) sorted.push_back(addresses[i]);
  std::sort(sorted.begin(), sorted.end());
  QString out;
  for (uint32 a : sorted) {
    // Zero stands for no address; ParseIPString does not store it either.
    if (a == 0) continue;
    if (!out.isEmpty()) out += QLatin1Char(',');
    char buf[16];
    korvel::Inet_NtoA(a, buf);
    out += QLatin1String(buf);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Parsers

uint32 KeyMappingTableWidget::ParseStateName(const QString& text) {
  // Searches for the names anywhere in the text, so separators and order are free: "alt control"
  // gives Control and Alt. The name must appear in full: "ctrl+shift" gives Shift alone.
  const QString lower = text.toLower();
  uint32 state = 0;
  for (uint32 mask : kModifierMasks) {
    if (lower.contains(GetModifierName(mask).toLower())) state |= mask;
  }
  return state;
}

uint32 KeyMappingTableWidget::ParseKeyName(const QString& text) {
  // The whole name must match, not a part: "f5" finds F5, but "esc" does not find Escape. The
  // result 0 is also the code of "Unmapped", so the caller cannot tell an unknown name from that
  // choice.
  const QString wanted = text.trimmed().toLower();
  auto it = GetKeyTable().GetIterator(Hashtable<uint32, QString>::Iterator::HTIT_FLAG_NOREGISTER);
  uint32 code;
  QString name;
  while (it.GetNextKeyAndValue(code, name) == 0) {
    if (name.toLower() == wanted) return code;
  }
  return 0;
}

// A search within the text, so "updated" counts as Update too. Everything else, the empty text
// included, falls back to Recall.
uint32 KeyMappingTableWidget::ParseActionName(const QString& text) {
  return text.toLower().contains(Tr("Update").toLower()) ? VEXO_KEY_MAPPING_ACTION_UPDATE
                                                         : VEXO_KEY_MAPPING_ACTION_RECALL;
}

uint32 KeyMappingTableWidget::ParseTargetTypeName(const QString& text) {
  // The search has to be for the longer word: "Subcue" contains "cue", so looking for "Cue" would
  // match both types.
  return text.toLower().contains(Tr("Subcue").toLower()) ? VEXO_KEY_MAPPING_TARGET_SUBCUE
                                                         : VEXO_KEY_MAPPING_TARGET_CUE;
}

int32 KeyMappingTableWidget::ParseTargetIDString(const QString& text) {
  const QByteArray trimmed = text.trimmed().toUtf8();
  if (trimmed.isEmpty()) return -1;
  // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would make a
  // good number look out of range.
  errno = 0;
  // No end pointer is asked for, so trailing text is ignored: "42abc" gives 42, and "abc" gives 0.
  const long long value = strtoll(trimmed.constData(), nullptr, 10);
  // ERANGE catches numbers too big for long long, the comparisons those too big for int32. Without
  // them the cast would normally keep just the low 32 bits, and 4294967338 would turn into cue 42.
  // A typed "-5" passes and is stored as -5, which the table shows as empty.
  if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return -1;
  return static_cast<int32>(value);
}

void KeyMappingTableWidget::ParseIPString(const QString& text, Queue<uint32>& out) {
  // The text replaces the old list. A text without a valid address, "Any" among them, therefore
  // leaves the list empty, which GetIPString prints as "Any".
  out.Clear();
  static const QRegularExpression separators(QStringLiteral("[, \t]+"));
  const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
  for (const QString& piece : pieces) {
    const QByteArray bytes = piece.trimmed().toLatin1();
    if (!korvel::IsIPAddress(bytes.constData())) continue;
    const uint32 address = korvel::Inet_AtoN(bytes.constData());
    if (address != 0) (void)out.AddTail(address);
  }
}

// ---------------------------------------------------------------------------------------------
// Columns

uint32 KeyMappingTableWidget::GetBaseClassColumnIndex(uint32 col) const {
  // Links the columns this table shares with its base class to the base's own numbering. The six
  // mapping columns fall to the default, and the methods below handle them.
  switch (col) {
    case kColumnID: return kTableColumnID;
    case kColumnComment: return kTableColumnComment;
    case kColumnCreated: return kTableColumnCreated;
    case kColumnModified: return kTableColumnModified;
    case kColumnEnabled: return kTableColumnEnabled;
    case kColumnLocked: return kTableColumnLocked;
    default: return kTableColumnNotBase;
  }
}

QString KeyMappingTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kColumnModifiers: return Tr("Modifiers");
    case kColumnKey: return Tr("Key");
    case kColumnAction: return Tr("Action");
    case kColumnTargetType: return Tr("Target Type");
    case kColumnTargetID: return Tr("Target ID");
    case kColumnClientIPs: return Tr("Client IPs");
    default: return MappedColumnsTableWidget::GetColumnName(col);
  }
}

bool KeyMappingTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  // This range test, used in several methods here, relies on the six mapping columns standing side
  // by side in the enum, from Modifiers to Client IPs. A new mapping column belongs between those
  // two.
  if (col >= kColumnModifiers && col <= kColumnClientIPs) return true;
  return MappedColumnsTableWidget::IsColumnVisibleByDefault(col);
}

QString KeyMappingTableWidget::GetTextForCell(uint32 col, int32 id,
                                              const VexoDBObject& object) const {
  const VexoKeyMapping* m = AsMapping(object);
  // Past this guard col is one of the six mapping columns, so the default case below can stand for
  // Client IPs. A seventh column without a case of its own would print addresses.
  if (m == nullptr || col < kColumnModifiers || col > kColumnClientIPs) {
    return MappedColumnsTableWidget::GetTextForCell(col, id, object);
  }
  switch (col) {
    case kColumnModifiers: return GetStateName(m->GetModifiers());
    case kColumnKey: return GetKeyName(m->GetKey());
    case kColumnAction: return GetActionName(m->GetAction());
    case kColumnTargetType: return GetTargetTypeName(m->GetTargetType());
    case kColumnTargetID: return GetTargetIDString(m->GetTargetID());
    default: return GetIPString(m->GetClientAddresses());
  }
}

Qt::Alignment KeyMappingTableWidget::GetAlignmentForColumn(uint32 col) const {
  if (col == kColumnTargetID) return Qt::AlignRight;
  if (col >= kColumnModifiers && col <= kColumnClientIPs) return Qt::AlignLeft;
  return MappedColumnsTableWidget::GetAlignmentForColumn(col);
}

// Action and target type come from short fixed word lists and are not shortened with an ellipsis;
// the texts that can grow long are cut at the right.
Qt::TextElideMode KeyMappingTableWidget::GetTextElideModeForColumn(uint32 col) const {
  switch (col) {
    case kColumnModifiers:
    case kColumnKey:
    case kColumnTargetID:
    case kColumnClientIPs: return Qt::ElideRight;
    case kColumnAction:
    case kColumnTargetType: return Qt::ElideNone;
    default: return MappedColumnsTableWidget::GetTextElideModeForColumn(col);
  }
}

// Sample texts, not values of a mapping; the address sample is the longest a single dotted address
// can be.
QString KeyMappingTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kColumnModifiers: return Tr("Control|Shift|Alt");
    case kColumnKey: return Tr("Key Description");
    case kColumnAction: return Tr("Update");
    case kColumnTargetType: return Tr("Subcue");
    case kColumnTargetID: return QStringLiteral("8888");
    case kColumnClientIPs: return QStringLiteral("255.255.255.255");
    default: return MappedColumnsTableWidget::GetExpectedCellContents(col);
  }
}

bool KeyMappingTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  if (col >= kColumnModifiers && col <= kColumnClientIPs) return true;
  return MappedColumnsTableWidget::IsCellEditable(row, col);
}

// Action, target type and target ID compare as numbers: ID 5 comes before 12, which text order
// would reverse, and a missing target (-1) comes first. Modifiers, key and client IPs compare by
// the text on show, so keys sort by name and not by code.
int KeyMappingTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                         const VexoDBObject& b, uint32 col,
                                         const QString* text) const {
  const VexoKeyMapping* ma = AsMapping(a);
  const VexoKeyMapping* mb = AsMapping(b);
  if (ma == nullptr || mb == nullptr || col < kColumnModifiers || col > kColumnClientIPs) {
    return MappedColumnsTableWidget::CompareFields(idA, a, idB, b, col, text);
  }
  switch (col) {
    case kColumnAction: return Compare3(ma->GetAction(), mb->GetAction());
    case kColumnTargetType: return Compare3(ma->GetTargetType(), mb->GetTargetType());
    case kColumnTargetID: return Compare3(ma->GetTargetID(), mb->GetTargetID());
    default: return CompareTexts(GetTextForCell(col, idA, a), GetTextForCell(col, idB, b));
  }
}

QColor KeyMappingTableWidget::GetColorForCell(const QModelIndex& index, const VexoDBObject& object,
                                              bool& useAsIs) const {
  const VexoKeyMapping* m = AsMapping(object);
  // The column in index is not consulted here, so an unusable combination colours the whole row.
  // useAsIs is set on this path alone; for other rows the base class decides.
  if (m != nullptr && m->IsInvalidKeyCombo()) {
    useAsIs = true;
    return _warningColor;
  }
  return MappedColumnsTableWidget::GetColorForCell(index, object, useAsIs);
}

status_t KeyMappingTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                     const QString& text) {
  // Needs its own cast, since AsMapping returns a pointer to const.
  VexoKeyMapping* m = dynamic_cast<VexoKeyMapping*>(&object);
  if (m == nullptr || col < kColumnModifiers || col > kColumnClientIPs) {
    return MappedColumnsTableWidget::UpdateObjectFromText(col, object, text);
  }
  // Each parser yields a value for whatever text it gets, so this part reports success every time.
  // Text that cannot be read still changes the field: an unknown key name sets the key to 0,
  // "Unmapped".
  switch (col) {
    case kColumnModifiers: m->SetModifiers(ParseStateName(text)); break;
    case kColumnKey: m->SetKey(ParseKeyName(text)); break;
    case kColumnAction: m->SetAction(ParseActionName(text)); break;
    case kColumnTargetType: m->SetTargetType(ParseTargetTypeName(text)); break;
    case kColumnTargetID: m->SetTargetID(ParseTargetIDString(text)); break;
    // Client IPs: the parser writes straight into the mapping's own list, clearing it first.
    default: ParseIPString(text, m->GetClientAddresses()); break;
  }
  return korvel::B_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Value menus and the control menu

status_t KeyMappingTableWidget::GetContextMenu(const ObjectTable& objects, int32 column,
                                               Hashtable<String, QString>& items, int32& current,
                                               const QPoint& pos) {
  // The mark follows the first of the objects passed in, even when several with different values
  // are given. If its value matches no choice, current keeps what the caller put there.
  const VexoKeyMapping* first = FirstMapping(objects);
  if (first == nullptr) return korvel::B_ERROR;
  switch (column) {
    case kColumnModifiers:
      for (uint32 state : kModifierMenuStates) {
        AddChoice(items, GetStateName(state), first->GetModifiers() == state, current);
      }
      return korvel::B_NO_ERROR;
    case kColumnKey: {
      // Offers the whole key table in table order, "Unmapped" first.
      auto it = GetKeyTable().GetIterator(Hashtable<uint32, QString>::Iterator::HTIT_FLAG_NOREGISTER);
      uint32 code;
      QString name;
      while (it.GetNextKeyAndValue(code, name) == 0) {
        AddChoice(items, name, first->GetKey() == code, current);
      }
      return korvel::B_NO_ERROR;
    }
    case kColumnAction:
      // Counts from Recall (0) to Update (1), so the action constants must stay consecutive with
      // these two at the ends.
      for (uint32 a = VEXO_KEY_MAPPING_ACTION_RECALL; a <= VEXO_KEY_MAPPING_ACTION_UPDATE; a++) {
        AddChoice(items, GetActionName(a), first->GetAction() == a, current);
      }
      return korvel::B_NO_ERROR;
    case kColumnTargetType:
      // The same holds for the target types, Subcue (0) to Cue (1).
      for (uint32 t = VEXO_KEY_MAPPING_TARGET_SUBCUE; t <= VEXO_KEY_MAPPING_TARGET_CUE; t++) {
        AddChoice(items, GetTargetTypeName(t), first->GetTargetType() == t, current);
      }
      return korvel::B_NO_ERROR;
    case kColumnClientIPs: {
      // Addresses are compared as printed text, so two lists that differ just in order count as
      // the same choice.
      const QString firstText = GetIPString(first->GetClientAddresses());
      AddChoice(items, Tr("Any"), firstText == Tr("Any"), current);
      // Walks the table's own objects, not the ones passed in, so an address list already used by
      // one mapping can be picked for another. AddChoice drops the repeats, among them the "Any"
      // of mappings without addresses.
      auto it = Walk(_objects);
      VexoDBObject* obj;
      while (it.GetNextValue(obj) == 0) {
        const VexoKeyMapping* m = (obj != nullptr) ? AsMapping(*obj) : nullptr;
        if (m == nullptr) continue;
        const QString text = GetIPString(m->GetClientAddresses());
        AddChoice(items, text, text == firstText, current);
      }
      return korvel::B_NO_ERROR;
    }
    // Target ID has no value list of its own, so it goes to the base class along with the shared
    // columns.
    default: return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
  }
}

// Returns null for a read-only table, so callers must check the result before using the menu.
QMenu* KeyMappingTableWidget::CreateControlMenu() {
  if (IsReadOnly()) return nullptr;
  return CreateNewDuplicateDeleteMenu(Tr("&New Mapping"), Tr("&Duplicate Mapping"),
                                      Tr("&Delete Mapping"));
}

}  // namespace vexo
