/*
 * Builds a small form for one utility button and writes edits straight to that button. The
 * constructor saves the button's settings, fills the fields from them and connects the fields'
 * change signals to UpdateEditorGUI. UpdateEditorGUIAux then does the work: it reads the fields,
 * rewrites them in tidy form, enables those that apply and copies them to the button. So Accept
 * has just to close the form, while Cancel first loads the saved settings back.
 */
#include "app/widgets/VexoCustomUtilityButtonEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/qtsupport/VexoColorPane.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/widgets/VexoCustomUtilityButtonWidget.h"

namespace vexo {

namespace {

// The first address of an index-block address set typed in user-friendly form; empty when the
// text does not parse.
ControlPointAddress ParseAddressText(const QString& text) {
  IndexedBlockAddressSet typed;
  if (typed.FromString(korvel::String(text.trimmed().toUtf8().constData()), true) !=
      korvel::B_NO_ERROR) {
    return ControlPointAddress();
  }
  // When several addresses are typed, the first is used, and the others disappear when the field
  // is rewritten from it.
  return typed.FromUserFriendly().GetFirstAddress();
}

QString AddressText(const ControlPointAddress& address) {
  IndexedBlockAddressSet set;
  if (set.SetFromControlPointAddress(address) != korvel::B_NO_ERROR) return QString();
  return QString::fromUtf8(set.ToUserFriendly().ToString(false, true).Cstr());
}

// A decimal field read, clamped to lo..hi and written back (shown plus shown).
int ClampField(VexoLineEdit* edit, int subtract, int lo, int hi) {
  // toInt gives 0 for text that is no number or does not fit an int, so such input ends at the low
  // end, not the high one. With subtract 1, a typed 12 is returned as 11 and shown as 12 again; a
  // typed 0 gives -1, is raised to 0 and shown as 1.
  const int v = std::clamp(edit->text().trimmed().toInt() - subtract, lo, hi);
  edit->setText(QString::number(v + subtract));
  return v;
}

// Each token parsed and printed again by n; the non-empty results joined with ", ".
QString Canonical(const QString& text, const ControlPointValueNormalizerRef& n) {
  QStringList out;
  // Converting the text to a raw value and back gives one spelling for it; a token that has no raw
  // value is dropped. n must be valid here, which the callers check.
  for (const QString& token : SplitCustomButtonValues(text)) {
    const ControlPointValue raw = n->DenormalizeValue(ControlPointValue(token.toUtf8().constData()));
    if (raw.GetType() == CPV_TYPE_UNSET) continue;
    const ControlPointValue shown = n->NormalizeValue(raw);
    if (shown.GetType() != CPV_TYPE_STRING) continue;
    const QString s = QString::fromUtf8(shown.GetString().Cstr());
    if (!s.isEmpty()) out << s;
  }
  return out.join(QStringLiteral(", "));
}

VexoComboBox* Combo(QWidget* parent, const QStringList& items, int current) {
  auto* c = new VexoComboBox(parent);
  c->addItems(items);
  c->setCurrentIndex(current);
  return c;
}

}  // namespace

VexoCustomUtilityButtonEditor::VexoCustomUtilityButtonEditor(VexoCustomUtilityButtonWidget* button,
                                                             Qt::WindowFlags flags)
    : QWidget(button, flags), _button(button) {
  setWindowTitle(tr("Custom Utility Button Properties Editor"));
  _saved = korvel::GetMessageFromPool();
  // An archive that failed to save is thrown away, so that Cancel does not restore from it.
  if (_saved.IsValid() && (_button->SaveToArchive(*_saved) != korvel::B_NO_ERROR)) _saved.Reset();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 5, 5, 5);
  outer->setSpacing(5);
  auto* panel = new QWidget(this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->setSpacing(5);
  int row = 0;
  const auto addRow = [&](const QString& label, QWidget* field) {
    auto* l = new QLabel(label, panel);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, 0);
    grid->addWidget(field, row, 1);
    row++;
  };

  auto* labels = new QWidget(panel);
  auto* labelRow = new QHBoxLayout(labels);
  labelRow->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 2; i++) {
    _controls[i].label = new VexoLineEdit(QString(), _button->labels[i], labels);
    labelRow->addWidget(_controls[i].label);
  }
  addRow(tr("Label:"), labels);
  const char* const rowNames[2][2] = {{"On Click:", "On Click Value(s):"},
                                      {"On Release:", "On Release Value(s):"}};
  for (int i = 0; i < 2; i++) {
    ActionControls& c = _controls[i];
    const VexoCustomUtilityButtonWidget::Action& a = _button->actions[i];
    addRow(tr(rowNames[i][0]), ActionRow(c, panel));
    c.action->setCurrentIndex(a.action);
    c.itemType->setCurrentIndex(a.itemType);
    c.itemID->setText(QString::number(a.itemID));
    // Players count from 0 in the button and from 1 on the form; ClampField subtracts the 1 again.
    c.player->setText(QString::number(a.playerID + 1));
    c.values = new VexoLineEdit(QString(), a.valueText, panel);
    addRow(tr(rowNames[i][1]), c.values);
  }
  for (int i = 0; i < 2; i++) {
    _controls[i].color = new VexoColorPane(false, QStringLiteral("TEXT"), _button->colors[i], panel);
    addRow(i == 0 ? tr("Button Color:") : tr("Active Color:"), _controls[i].color);
  }
  _address = new VexoLineEdit(QString(), AddressText(_button->GetBaseAddress()), panel);
  addRow(tr("Control Address:"), _address);

  auto* when = new QWidget(panel);
  auto* whenRow = new QHBoxLayout(when);
  whenRow->setContentsMargins(0, 0, 0, 0);
  // The item order is part of the data: the index is stored in the button and compared with the
  // kCub constants, so a new entry must keep the others in place.
  _activeWhen = Combo(when,
                      {tr("Never"), tr("Value is"), tr("Value is not"), tr("Always"),
                       tr("Mouse Button is Down")},
                      _button->activeWhen);
  _comparison =
      Combo(when, {tr("Equal To"), tr("Less Than"), tr("Greater Than")}, _button->comparison);
  _match = new VexoLineEdit(QString(), _button->matchText, when);
  _match->setMinimumWidth(25);
  whenRow->addWidget(_activeWhen);
  whenRow->addWidget(_comparison);
  whenRow->addWidget(_match, 1);
  addRow(tr("Active When:"), when);
  _key = new VexoLineEdit(QString(), _button->keyString, panel);
  addRow(tr("Button Key String:"), _key);

  outer->addWidget(panel);
  outer->addStretch();
  auto* buttons = new QHBoxLayout;
  _accept = new QPushButton(tr("Accept"), this);
  _cancel = new QPushButton(tr("Cancel"), this);
  _accept->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(_accept);
  buttons->addStretch();
  buttons->addWidget(_cancel);
  buttons->addStretch();
  outer->addLayout(buttons);
  connect(_accept, &QPushButton::clicked, this, &VexoCustomUtilityButtonEditor::Accept);
  connect(_cancel, &QPushButton::clicked, this, &VexoCustomUtilityButtonEditor::Cancel);

  // findChildren also goes into nested rows, but it finds just what exists by now, so fields have
  // to be created above this point.
  for (VexoLineEdit* e : findChildren<VexoLineEdit*>()) {
    connect(e, &VexoLineEdit::TextUpdated, this, &VexoCustomUtilityButtonEditor::UpdateEditorGUI);
  }
  for (VexoComboBox* c : findChildren<VexoComboBox*>()) {
    connect(c, qOverload<int>(&QComboBox::activated), this,
            &VexoCustomUtilityButtonEditor::UpdateEditorGUI);
  }
  for (int i = 0; i < 2; i++) {
    connect(_controls[i].color, &VexoColorPane::ColorChanged, this,
            &VexoCustomUtilityButtonEditor::UpdateEditorGUI);
  }
  // False, because opening the form must tidy and enable the fields without writing to the button.
  UpdateEditorGUIAux(false);
  UpdateEditorGUIAux(false);
  _controls[0].label->setFocus();
  _controls[0].label->selectAll();
}

// Makes the widgets for one action and leaves them in c; the constructor fills them in afterwards.
// The order of the action names has to match the values of Action::action, which is used as the
// index.
QWidget* VexoCustomUtilityButtonEditor::ActionRow(ActionControls& c, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  c.action = Combo(w, {tr("Do Nothing"), tr("Recall"), tr("Update"), tr("Set Value")}, 0);
  c.itemType = Combo(w, {tr("Cue"), tr("Subcue")}, 0);
  c.itemID = new VexoLineEdit(QStringLiteral("88888"), w);
  c.playerText = new QLabel(tr(" on Cue List Player # "), w);
  c.player = new VexoLineEdit(QStringLiteral("888"), w);
  row->addWidget(c.action);
  row->addWidget(c.itemType);
  row->addWidget(c.itemID);
  row->addWidget(c.playerText);
  row->addWidget(c.player);
  row->addStretch();
  return w;
}

void VexoCustomUtilityButtonEditor::UpdateEditorGUI() { UpdateEditorGUIAux(true); }

void VexoCustomUtilityButtonEditor::UpdateEditorGUIAux(bool apply) {
  if (_updating) return;  // rewriting a field reports it again
  _updating = true;
  const ControlPointAddress address = ParseAddressText(_address->text());
  // The address is parsed first because it decides how value text is read and printed.
  const ControlPointValueNormalizerRef n = CustomButtonValueNormalizer(address);
  for (int i = 0; i < 2; i++) {
    ActionControls& c = _controls[i];
    const int action = c.action->currentIndex();
    const bool item = (action == kCubRecall) || (action == kCubUpdate);
    c.itemType->setEnabled(item);
    c.itemID->setEnabled(item);
    c.playerText->setEnabled(action == kCubRecall);
    c.player->setEnabled(action == kCubRecall);
    c.values->setEnabled(action == kCubSetValue);
    // Run for disabled fields too, so the numbers stored below are in range whatever the action
    // is.
    const int id = ClampField(c.itemID, 0, 0, kCubMaxItemID);
    const int player = ClampField(c.player, 1, 0, kCubMaxPlayerID);
    // The text is left alone while the action is not Set Value or there is no normalizer, so
    // switching the action does not lose what was typed.
    if (c.values->isEnabled() && n.IsValid()) c.values->setText(Canonical(c.values->text(), n));
    if (apply) {
      VexoCustomUtilityButtonWidget::Action& a = _button->actions[i];
      _button->labels[i] = c.label->text();
      // A combo box with no current item has index -1, which would become 255 as a uint8; max
      // turns it into 0.
      a.action = static_cast<uint8>(std::max(0, action));
      a.itemType = static_cast<uint8>(std::max(0, c.itemType->currentIndex()));
      a.itemID = static_cast<uint16>(id);
      a.playerID = static_cast<uint8>(player);
      _button->colors[i] = c.color->GetColor();
      a.valueText = c.values->text();
    }
  }
  _address->setText(AddressText(address));
  const int when = _activeWhen->currentIndex();
  const bool compares = (when == kCubValueIs) || (when == kCubValueIsNot);
  _comparison->setEnabled(compares);
  _match->setEnabled(compares);
  // One value is compared, so of a list like 1, 2 the part before the first comma stays.
  if (compares && n.IsValid()) _match->setText(Canonical(_match->text(), n).section(',', 0, 0));
  _key->setText(_key->text().trimmed());
  if (apply) {
    _button->SetBaseAddress(address);
    _button->activeWhen = static_cast<uint8>(std::max(0, when));
    _button->comparison = static_cast<uint8>(std::max(0, _comparison->currentIndex()));
    _button->matchText = _match->text();
    _button->keyString = _key->text();
    // Comes after the fields are written, so the button reacts to the complete settings.
    _button->SettingsChanged(true);
  }
  _updating = false;
}

// The edits are already on the button, so this just closes the form. It uses deleteLater because
// the call comes from a signal or key event of this form, which must finish first.
void VexoCustomUtilityButtonEditor::Accept() {
  _accept->setFocus();
  _button->ForgetEditor();
  deleteLater();
}

void VexoCustomUtilityButtonEditor::Cancel() {
  // The button was changed during editing, so the saved settings are loaded and announced before
  // the form closes.
  if (_saved.IsValid()) {
    (void)_button->SetFromArchive(*_saved);
    _button->SettingsChanged(true);
  }
  Accept();
}

// The form is a plain QWidget, and Qt's own handling of Enter and Escape belongs to QDialog, so
// the keys are mapped here.
void VexoCustomUtilityButtonEditor::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape: Cancel(); e->accept(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: Accept(); e->accept(); break;
    default: break;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace vexo
