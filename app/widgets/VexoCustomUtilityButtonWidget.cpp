/*
 * Turns the button's settings into behaviour. The settings are plain public fields;
 * SettingsChanged parses them for the control address into value lists and a match value, which
 * the mouse and lighting code then read, so a changed field or address has its full effect only
 * after that call. A press runs action 0 and a release action 1, each behind its own access check,
 * ending in a project message or a new control value. UpdateUserInterface decides whether the
 * button is lit, and label and colour follow from that. The archive functions write and read the
 * same fields.
 */
#include "app/widgets/VexoCustomUtilityButtonWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>
#include <QRegularExpression>
#include <algorithm>

#include "app/controlpoints/AddressCategories.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/util/ValueParseNormalizer.h"
#include "app/widgets/VexoCustomUtilityButtonEditor.h"

namespace vexo {

namespace {

// Field names of the paired settings, indexed by action: 0 for click, 1 for release. Saving and
// restoring share them, so after a rename the field in an archive saved earlier reads as missing.
const char* const kLabelFields[2] = {"cub_lab0", "cub_lab1"};
const char* const kColorFields[2] = {"cub_col0", "cub_col1"};
const char* const kActionFields[2] = {"cub_act", "cub_act1"};
const char* const kItemTypeFields[2] = {"cub_itype", "cub_itype1"};
const char* const kItemIDFields[2] = {"cub_iid", "cub_iid1"};
const char* const kPlayerFields[2] = {"cub_pid", "cub_pid1"};
const char* const kValueTextFields[2] = {"cub_tstr", "cub_tstr1"};

korvel::String Utf8(const QString& s) { return korvel::String(s.toUtf8().constData()); }

// A field of another type counts as missing too. The text is copied into the QString, so the
// result does not depend on the message.
QString FindText(const korvel::Message& m, const char* name, const QString& missing) {
  const char* s = nullptr;
  return (m.FindString(name, s) == korvel::B_NO_ERROR) ? QString::fromUtf8(s) : missing;
}

// The byte is signed, so a stored 0xFF comes back as -1; a caller with a range to keep must check
// the lower end as well.
int FindSmall(const korvel::Message& m, const char* name, int missing) {
  korvel::int8 v = 0;
  return (m.FindInt8(name, v) == korvel::B_NO_ERROR) ? v : missing;
}

// A code read from an archive: codes outside 0..limit-1 fall back to missing.
uint8 FindCode(const korvel::Message& m, const char* name, uint8 limit, uint8 missing) {
  // With a limit of 4, both a stored 9 and a stored -1 give missing. The value stays an int until
  // the test is done, because as uint8 a negative would already have wrapped round.
  const int v = FindSmall(m, name, missing);
  return ((v >= 0) && (v < limit)) ? static_cast<uint8>(v) : missing;
}

QColor FindColor(const korvel::Message& m, const char* name, const QColor& missing) {
  int32 rgb = 0;
  if (m.FindInt32(name, rgb) != korvel::B_NO_ERROR) return missing;
  // The alpha byte is forced to opaque whatever the archive holds.
  return QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u);
}

}  // namespace

// Gives a null reference when GetAddressInfo finds nothing for the address, so callers must test
// the result before using it.
ControlPointValueNormalizerRef CustomButtonValueNormalizer(const ControlPointAddress& address) {
  int32 category = -1;
  if (GetAddressInfo(address, &category) <= 0) return ControlPointValueNormalizerRef();
  return GetValueParseNormalizer(category, 5, false);
}

QStringList SplitCustomButtonValues(const QString& text) {
  // Built once and shared by all calls. Empty parts are skipped: "1;2 ,, 3" gives 1, 2 and 3, and
  // a text of separators alone gives no tokens.
  static const QRegularExpression separators(QStringLiteral("[;, ]+"));
  return text.split(separators, Qt::SkipEmptyParts);
}

korvel::String CustomButtonAddressText(const ControlPointAddress& address) {
  korvel::String out;
  const uint32 n = address.GetSignificantLength();
  // The blank goes before each slot but the first, so slots 1, 2 and 3 give "1 2 3" and an address
  // without significant slots gives an empty string. SetFromArchive reads this form back with
  // FromString.
  for (uint32 i = 0; i < n; i++) {
    if (i > 0) out += " ";
    out += korvel::String("%1").Arg(static_cast<korvel::int64>(address.GetSlot(i)));
  }
  return out;
}

VexoCustomUtilityButtonWidget::VexoCustomUtilityButtonWidget(
    IControlPointValueUpdateGateway* gateway, IAutomationUpdateGateway* projectGateway,
    QWidget* parent)
    : VexoButtonWidget(QStringLiteral("New Button"), gateway, nullptr, parent),
      IAutomationSubscriber(projectGateway) {
  // Colours and checkability must be set before SettingsChanged, which goes on to setChecked,
  // ignored by Qt on a button that is not checkable, and to UpdateColors, which reads colors.
  colors[0] = QApplication::palette().color(QPalette::Active, QPalette::Button);
  colors[1] = QColor(Qt::green);
  setCheckable(true);
  setAcceptDrops(false);
  SettingsChanged(false);
}

VexoCustomUtilityButtonWidget::~VexoCustomUtilityButtonWidget() {
  // Lets go of the project gateway while this object's own members still exist; the base
  // destructors run only after this body.
  SetAutomationGateway(nullptr);
}

// ---- Archive

status_t VexoCustomUtilityButtonWidget::SaveToArchive(korvel::Message& archive) const {
  // The top byte is always 0xFF, so the int32 is negative: (10, 20, 30) is stored as 0xFF0A141E.
  const auto rgb = [](const QColor& c) { return static_cast<int32>(c.rgb() | 0xFF000000u); };
  const Action& a0 = actions[0];
  const Action& a1 = actions[1];
  // The chain stops at the first add that fails and leaves the earlier fields in archive, so a
  // message returned with B_ERROR is incomplete. The narrowing casts lose nothing within the
  // limits: item IDs end at 16383 and players at 126, which fit int16 and int8.
  const bool ok =
      (archive.AddString(kLabelFields[0], Utf8(labels[0])) == korvel::B_NO_ERROR) &&
      (archive.AddString(kLabelFields[1], Utf8(labels[1])) == korvel::B_NO_ERROR) &&
      (archive.AddInt32(kColorFields[0], rgb(colors[0])) == korvel::B_NO_ERROR) &&
      (archive.AddInt32(kColorFields[1], rgb(colors[1])) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kActionFields[0], static_cast<korvel::int8>(a0.action)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kActionFields[1], static_cast<korvel::int8>(a1.action)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kItemTypeFields[0], static_cast<korvel::int8>(a0.itemType)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kItemTypeFields[1], static_cast<korvel::int8>(a1.itemType)) == korvel::B_NO_ERROR) &&
      (archive.AddInt16(kItemIDFields[0], static_cast<korvel::int16>(a0.itemID)) == korvel::B_NO_ERROR) &&
      (archive.AddInt16(kItemIDFields[1], static_cast<korvel::int16>(a1.itemID)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kPlayerFields[0], static_cast<korvel::int8>(a0.playerID)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8(kPlayerFields[1], static_cast<korvel::int8>(a1.playerID)) == korvel::B_NO_ERROR) &&
      (archive.AddString("cub_addr", CustomButtonAddressText(GetBaseAddress())) == korvel::B_NO_ERROR) &&
      (archive.AddInt8("cub_awhen", static_cast<korvel::int8>(activeWhen)) == korvel::B_NO_ERROR) &&
      (archive.AddInt8("cub_acomp", static_cast<korvel::int8>(comparison)) == korvel::B_NO_ERROR) &&
      (archive.AddString(kValueTextFields[0], Utf8(a0.valueText)) == korvel::B_NO_ERROR) &&
      (archive.AddString(kValueTextFields[1], Utf8(a1.valueText)) == korvel::B_NO_ERROR) &&
      (archive.AddString("cub_mstr", Utf8(matchText)) == korvel::B_NO_ERROR) &&
      (archive.AddString("cub_key", Utf8(keyString)) == korvel::B_NO_ERROR);
  return ok ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// Replaces the settings instead of merging into them: a field that is absent or of the wrong type
// takes the fallback given here, not the button's present value. No archive content makes the call
// fail.
status_t VexoCustomUtilityButtonWidget::SetFromArchive(const korvel::Message& archive) {
  labels[0] = FindText(archive, kLabelFields[0], QStringLiteral("New Button"));
  labels[1] = FindText(archive, kLabelFields[1], QString());
  colors[0] = FindColor(archive, kColorFields[0], QColor(Qt::green));
  colors[1] = FindColor(archive, kColorFields[1], QColor(Qt::lightGray));
  for (int i = 0; i < 2; i++) {
    Action& a = actions[i];
    a.action = FindCode(archive, kActionFields[i], kCubNumActions, kCubDoNothing);
    a.itemType = FindCode(archive, kItemTypeFields[i], kCubNumItemTypes, kCubCue);
    korvel::int16 id = 0;
    if (archive.FindInt16(kItemIDFields[i], id) != korvel::B_NO_ERROR) id = 0;
    // A number out of range moves to the nearest end, so -5 becomes 0 and 30000 becomes 16383,
    // whereas an unknown action code falls back to a default.
    a.itemID = static_cast<uint16>(std::clamp<int>(id, 0, kCubMaxItemID));
    a.playerID = static_cast<uint8>(std::clamp(FindSmall(archive, kPlayerFields[i], 0), 0,
                                               static_cast<int>(kCubMaxPlayerID)));
    a.valueText = FindText(archive, kValueTextFields[i], QStringLiteral("true, false"));
  }
  ControlPointAddress address;
  const char* addressText = nullptr;
  if ((archive.FindString("cub_addr", addressText) != korvel::B_NO_ERROR) ||
      (address.FromString(korvel::String(addressText), false) != korvel::B_NO_ERROR)) {
    // Starts again from an empty address, so nothing of a text that failed to parse is kept.
    address = ControlPointAddress();
  }
  activeWhen = static_cast<uint8>(FindSmall(archive, "cub_awhen", kCubMouseDown));
  comparison = static_cast<uint8>(FindSmall(archive, "cub_acomp", kCubEqualTo));
  matchText = FindText(archive, "cub_mstr", QStringLiteral("true"));
  keyString = FindText(archive, "cub_key", QString());
  // The address must be set before SettingsChanged, because the value lists and the match value
  // are parsed for the kind of the current address. The false keeps a restore from being announced
  // as an edit.
  SetBaseAddress(address);
  SettingsChanged(false);
  return korvel::B_NO_ERROR;
}

// ---- Settings

ControlPointValue VexoCustomUtilityButtonWidget::ParseValueString(const QString& text) const {
  const ControlPointValueNormalizerRef n = CustomButtonValueNormalizer(GetBaseAddress());
  if (!n.IsValid()) return ControlPointValue();
  // Denormalizing turns what an operator types into the stored form: on a point typed from 1 and
  // stored from 0, "2" gives 1.
  return n->DenormalizeValue(ControlPointValue(text.toUtf8().constData()));
}

void VexoCustomUtilityButtonWidget::SettingsChanged(bool emitSignal) {
  for (int i = 0; i < 2; i++) {
    _valueLists[i].Clear();
    for (const QString& token : SplitCustomButtonValues(actions[i].valueText)) {
      // Tokens that do not parse are left out, so "maybe, true" on a switch gives a list of one
      // value, and positions in the list need not match those in the text.
      const ControlPointValue v = ParseValueString(token);
      if (v.GetType() != CPV_TYPE_UNSET) (void)_valueLists[i].AddTail(v);
    }
  }
  _matchValue = ParseValueString(matchText);
  // Has to follow the parsing, since ShouldAcceptUserInputFor refuses Set Value while its list is
  // empty.
  UpdateIsAcceptingUserInput();
  UpdateUserInterface();
  const QFontMetrics fm(font());
  // Room for the wider of the two labels, whichever is showing, plus 10 pixels.
  setMinimumWidth(std::max(fm.horizontalAdvance(labels[0]), fm.horizontalAdvance(labels[1])) + 10);
  if (emitSignal) emit ButtonStateChanged();
}

bool VexoCustomUtilityButtonWidget::ShouldAcceptUserInputFor(int index) const {
  const Action& a = actions[index & 1];
  IAutomationUpdateGateway* project = GetAutomationGateway();
  // The rights are asked per item, with the item ID as a one-slot address; IDs up to 16383 fit the
  // int16.
  const ControlPointAddress item(static_cast<int16>(a.itemID));
  switch (a.action) {
    case kCubRecall:
      return project->IsAccessAllowed(
          (a.itemType == kCubSubcue) ? kRightRecallSubcues : kRightRecallCues, &item);
    case kCubUpdate:
      return project->IsAccessAllowed(
          (a.itemType == kCubSubcue) ? kRightEditSubcues : kRightEditCues, &item);
    case kCubSetValue: {
      const ControlPointAddress& address = GetBaseAddress();
      // HandleMouseEvent relies on the test for an empty list, because it divides by the length of
      // the list.
      return !_valueLists[index & 1].IsEmpty() && (address.GetSignificantLength() > 0) &&
             project->IsAccessAllowed(kAccessRightSetControlPoints, &address);
    }
    default:
      return false;
  }
}

bool VexoCustomUtilityButtonWidget::ShouldAcceptUserInput() const {
  // One permitted action is enough for the widget as a whole; HandleMouseEvent still checks the
  // action it is about to run.
  return ShouldAcceptUserInputFor(0) || ShouldAcceptUserInputFor(1);
}

void VexoCustomUtilityButtonWidget::AccessPoliciesChanged() {
  SingleAddressSubscriber::AccessPoliciesChanged();
}

// ---- Lighting

bool VexoCustomUtilityButtonWidget::ComparisonHolds() const {
  // Both sides are in stored form, so a match text of "2" on a point typed from 1 compares as 1.
  const ControlPointValue& v = GetDisplayValue();
  switch (comparison) {
    case kCubEqualTo: return v == _matchValue;
    case kCubLessThan: return v < _matchValue;
    case kCubGreaterThan: return v > _matchValue;
    default: return false;
  }
}

void VexoCustomUtilityButtonWidget::UpdateUserInterface() {
  UpdateIsAcceptingUserInput();
  bool lit = false;
  switch (activeWhen) {
    case kCubAlways: lit = true; break;
    case kCubMouseDown: lit = _mouseDown; break;
    case kCubValueIs: lit = ComparisonHolds(); break;
    case kCubValueIsNot: lit = !ComparisonHolds(); break;
    default: lit = false; break;
  }
  // The checked state is set first because UpdateColors picks its colour from isChecked. An empty
  // active label means the normal one stays while lit.
  setChecked(lit);
  setText((lit && !labels[1].isEmpty()) ? labels[1] : labels[0]);
  UpdateColors();
}

void VexoCustomUtilityButtonWidget::UpdateColors() {
  SetButtonColor(this, isChecked() ? colors[1] : colors[0], nullptr);
}

// ---- Mouse

void VexoCustomUtilityButtonWidget::mousePressEvent(QMouseEvent* e) {
  // The base class handler is not called, so Qt does not toggle the checked state by itself; it
  // changes only through UpdateUserInterface.
  e->accept();
  if (e->button() == Qt::RightButton) {
    auto* menu = new VexoPopupMenu(
        true, this, SLOT(PopupMenuItemSelected(int, int, int, QAction*)), this);
    // Without a list, or when this button is not in it, position is -1 and both move items are
    // disabled. In a list of three, last is 2: position 0 can only move right, position 2 only
    // left.
    const int position = (_siblings != nullptr) ? _siblings->IndexOf(this) : -1;
    const int last = (_siblings != nullptr) ? static_cast<int>(_siblings->GetNumItems()) - 1 : -1;
    (void)menu->InsertItem(tr("Edit Button") + QStringLiteral("..."), 0);
    menu->InsertSeparator();
    (void)menu->InsertItem(tr("Move Button Left"), 1, position > 0);
    (void)menu->InsertItem(tr("Move Button Right"), 2, (position >= 0) && (position < last));
    menu->InsertSeparator();
    (void)menu->InsertItem(tr("Remove Button"), 3);
    menu->InsertSeparator();
    (void)menu->InsertItem(tr("Remove All Buttons"), 4);
    menu->Go(0, 0, -1);
    return;
  }
  // Set before the update below so that the mouse-held rule sees the press. Buttons other than the
  // right one all count as a press.
  _mouseDown = true;
  // HandleMouseEvent must stay the left operand: with the operands swapped, a button lit while
  // held would skip its action.
  if (HandleMouseEvent(0) || (activeWhen == kCubMouseDown)) UpdateUserInterface();
}

void VexoCustomUtilityButtonWidget::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  // Matches the press side, where a right click only opens the menu, so it runs no release action
  // either.
  if (e->button() == Qt::RightButton) return;
  _mouseDown = false;
  if (HandleMouseEvent(1) || (activeWhen == kCubMouseDown)) UpdateUserInterface();
}

bool VexoCustomUtilityButtonWidget::HandleMouseEvent(int index) {
  // Beyond access, this guarantees a non-empty list for the Set Value step below.
  if (!ShouldAcceptUserInputFor(index)) return false;
  switch (actions[index].action) {
    case kCubRecall: DoAutomationAction(kCubRecallCommand, index); return false;
    case kCubUpdate: DoAutomationAction(kCubUpdateCommand, index); return false;
    case kCubSetValue: {
      const korvel::Queue<ControlPointValue>& list = _valueLists[index];
      // Stays at -1 when the current value is not in the list, which makes the step below start at
      // entry 0. The first equal entry wins, so a value listed twice steps on from its first
      // place.
      int32 position = -1;
      for (uint32 i = 0; i < list.GetNumItems(); i++) {
        if (list[i] == GetDisplayValue()) {
          position = static_cast<int32>(i);
          break;
        }
      }
      // Wraps at the end: with three entries and position 2, (2 + 1) % 3 is 0.
      SetValue(list[static_cast<uint32>(position + 1) % list.GetNumItems()], 0);
      return true;
    }
    default:
      return false;
  }
}

void VexoCustomUtilityButtonWidget::DoAutomationAction(uint32 what, int index) {
  const Action& a = actions[index];
  korvel::MessageRef m = korvel::GetMessageFromPool(what);
  if (!m.IsValid()) return;
  const korvel::String path = korvel::String("default/%1/%2")
                                  .Arg((a.itemType == kCubSubcue) ? "subcues" : "cues")
                                  .Arg(static_cast<korvel::uint64>(a.itemID));
  // A message that could not be filled completely is dropped rather than sent. The player goes out
  // 0-based, as it is stored.
  if ((m->AddString("!SnKy", path) != korvel::B_NO_ERROR) ||
      (m->AddInt32("clplayerid", a.playerID) != korvel::B_NO_ERROR)) {
    return;
  }
  (void)GetAutomationGateway()->SendMessageToGateway(m, nullptr);
}

void VexoCustomUtilityButtonWidget::PopupMenuItemSelected(int, int, int id, QAction*) {
  // The IDs are those given to the menu items in mousePressEvent and must change together with
  // them.
  switch (id) {
    case 0: ShowEditDialog(); break;
    case 1: emit MoveButtonLeft(); break;
    case 2: emit MoveButtonRight(); break;
    case 3: emit RemoveButton(); break;
    case 4: emit RemoveAllButtons(); break;
    default: break;
  }
}

void VexoCustomUtilityButtonWidget::ShowEditDialog() {
  // At most one editor per button: one still open is deleted first. The QPointer makes this a
  // harmless delete of null when the editor is already gone.
  delete _editor.data();
  _editor = new VexoCustomUtilityButtonEditor(this, Qt::Dialog);
  ShowDialog(_editor);
}

}  // namespace vexo
