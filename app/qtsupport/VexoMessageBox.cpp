/*
 * Shows message boxes and a one-line input dialog without blocking, and reports each answer
 * through an OptionChosen signal. Go stores the caller's two integers and message before showing
 * the window, and they go out again with the result. The two classes catch the close at different
 * points: the message box listens to the toolkit's finished signal, while the input dialog
 * overrides done and so emits before it closes. Both can schedule their own deletion once the
 * answer has gone out, and a static helper and a logging function build ready-made notices on top
 * of the message box.
 */
#include "app/qtsupport/VexoMessageBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Adds the standard button of code (0 = none) with its default or escape role.
void AddCodedButton(QMessageBox* box, int code) {
  if (code == 0) return;
  // Strips both flags to leave the toolkit's own button value: 0x500 becomes 0x400, the OK button,
  // and the 0x100 bit then makes it the default below.
  const int standard = code & ~(kMessageBoxDefaultFlag | kMessageBoxEscapeFlag);
  QAbstractButton* b = box->addButton(static_cast<QMessageBox::StandardButton>(standard));
  if (b == nullptr) return;
  if (code & kMessageBoxDefaultFlag) box->setDefaultButton(static_cast<QPushButton*>(b));
  if (code & kMessageBoxEscapeFlag) box->setEscapeButton(b);
}

}  // namespace

VexoMessageBox::VexoMessageBox(bool deleteWhenDone, QObject* target, const char* slot,
                               const QString& title, const QString& text, QMessageBox::Icon icon,
                               int button0, int button1, int button2, QWidget* parent,
                               Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, QMessageBox::NoButton, parent, flags),
      _deleteWhenDone(deleteWhenDone) {
  // Set in the constructor, so a caller who wants markup has to change the format after
  // construction.
  setTextFormat(Qt::PlainText);
  AddCodedButton(this, button0);
  AddCodedButton(this, button1);
  AddCodedButton(this, button2);
  Connect(target, slot);
}

// Adds no buttons and sets no text; the caller fills these in through the inherited setters before
// Go.
VexoMessageBox::VexoMessageBox(bool deleteWhenDone, QObject* target, const char* slot,
                               QWidget* parent)
    : QMessageBox(parent), _deleteWhenDone(deleteWhenDone) {
  setTextFormat(Qt::PlainText);
  Connect(target, slot);
}

void VexoMessageBox::Connect(QObject* target, const char* slot) {
  // Connected even without a target, because Finished also handles the deletion.
  connect(this, &QDialog::finished, this, &VexoMessageBox::Finished);
  // The slot arrives as a SLOT() string, so the signal must be named by string too; its parameter
  // types are matched as text at run time.
  if (target != nullptr && slot != nullptr)
    connect(this, SIGNAL(OptionChosen(int, const MessageRef&, int, int)), target, slot);
}

void VexoMessageBox::Go(int a, int b, const MessageRef& msg) {
  _a = a;
  _b = b;
  _msg = msg;
  ShowDialog(this);
}

void VexoMessageBox::Finished(int r) {
  emit OptionChosen(r, _msg, _a, _b);
  if (_deleteWhenDone) deleteLater();
}

void VexoMessageBox::paintEvent(QPaintEvent* e) {
  // The base class paints first so that the border lands on top.
  QMessageBox::paintEvent(e);
  PaintNoirWindowBorder(this);
}

// The returned pointer is good only until the box closes and its deferred deletion runs, so
// callers must not delete it or hold on to it.
VexoMessageBox* VexoMessageBox::ShowMessage(const QString& title, const QString& text,
                                            QMessageBox::Icon icon, QWidget* parent) {
  auto* box = new VexoMessageBox(true, nullptr, nullptr, title, text, icon,
                                 kMessageBoxOk | kMessageBoxDefaultFlag, 0, 0, parent,
                                 Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box->Go(0, 0, MessageRef());
  return box;
}

VexoMessageBox* ShowAndLogErrorBox(QWidget* parent, const QString& title, const QString& text,
                                   int level) {
  // Passing the text as an argument, not as the format, keeps any percent signs in it literal.
  korvel::LogTime(level, "%s\n", text.toUtf8().constData());
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (level) {
    case 1:
    case 2: icon = QMessageBox::Critical; break;
    case 3: icon = QMessageBox::Warning; break;
    case 5: icon = QMessageBox::Question; break;
    default: break;
  }
  return VexoMessageBox::ShowMessage(title, text, icon, parent);
}

VexoInputDialog::VexoInputDialog(bool deleteWhenDone, QObject* target, const char* slot,
                                 const QString& title, const QString& prompt,
                                 const QString& initialText, QWidget* parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), _deleteWhenDone(deleteWhenDone) {
  setWindowTitle(title);
  QBoxLayout* v = NewVBoxLayout(this, 5, 5);
  _prompt = new QLabel(prompt, this);
  _prompt->setTextFormat(Qt::PlainText);
  _prompt->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  v->addWidget(_prompt);
  _lineEdit = new VexoLineEdit(QString(), initialText, this);
  v->addWidget(_lineEdit);
  _buttonRow = new QWidget(this);
  _buttonLayout = NewHBoxLayout(_buttonRow, 5, 5);
  _ok = new QPushButton(tr("OK"), _buttonRow);
  _ok->setDefault(true);
  connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
  _cancel = new QPushButton(tr("Cancel"), _buttonRow);
  connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
  _buttonLayout->addWidget(_ok);
  _buttonLayout->addStretch();
  _buttonLayout->addWidget(_cancel);
  v->addWidget(_buttonRow);
  if (target != nullptr && slot != nullptr)
    connect(this, SIGNAL(OptionChosen(int, const QString&, const MessageRef&, int, int)), target,
            slot);
  // With the initial text selected and focused, the first key typed replaces it.
  _lineEdit->selectAll();
  _lineEdit->setFocus(Qt::OtherFocusReason);
}

int VexoInputDialog::AddCustomButton(const QString& label, int code) {
  auto* button = new QPushButton(label, _buttonRow);
  // Must come before the insertion, whose index is the new list size: the first custom button goes
  // to 1, just after OK at 0, the second to 2, and the stretch and Cancel move right.
  _customButtons.append(qMakePair(button, code));
  connect(button, &QPushButton::clicked, this, &VexoInputDialog::CustomButtonClicked);
  _buttonLayout->insertWidget(_customButtons.size(), button);
  return 0;
}

void VexoInputDialog::SetOkayButtonLabel(const QString& text) { _ok->setText(text); }
void VexoInputDialog::SetCancelButtonLabel(const QString& text) { _cancel->setText(text); }
void VexoInputDialog::SetLabelColor(const QColor& c) { SetPaletteForegroundColor(_prompt, c); }
void VexoInputDialog::SetPromptTextFormat(Qt::TextFormat format) { _prompt->setTextFormat(format); }

void VexoInputDialog::SetPasswordMode(bool on) {
  _lineEdit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

bool VexoInputDialog::IsPasswordMode() const {
  return _lineEdit->echoMode() == QLineEdit::Password;
}

void VexoInputDialog::Go(int a, int b, const MessageRef& msg) {
  _a = a;
  _b = b;
  _msg = msg;
  // Clears the code left by an earlier showing, so a reused dialog doesn't report an old custom
  // button.
  _chosenCode = -1;
  ShowDialog(this);
}

void VexoInputDialog::CustomButtonClicked() {
  for (const auto& entry : _customButtons) {
    // Matches the button by pointer, so labels and codes may repeat.
    if (entry.first == sender()) {
      _chosenCode = entry.second;
      break;
    }
  }
  // Ends in done with Accepted, where the code stored above takes precedence.
  accept();
}

void VexoInputDialog::done(int r) {
  const QString text = _lineEdit->text();
  // A custom code of 0 or more replaces r: code 7 is reported as 7, while plain OK gives 1 and
  // Cancel 0. A negative custom code is reported as 1, like OK. Directly connected slots run here,
  // while the dialog is still open.
  emit OptionChosen(_chosenCode >= 0 ? _chosenCode : r, text, _msg, _a, _b);
  if (IsPasswordMode()) _lineEdit->clear();
  QDialog::done(r);
  if (_deleteWhenDone) deleteLater();
}

void VexoInputDialog::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  PaintNoirWindowBorder(this);
}

}  // namespace vexo
