/*
 * Turns the mixer's signal path report into four rows of a kind label and a channel list, and
 * opens that display from a button. The dialog subscribes to its trace address when shown and
 * unsubscribes when hidden; each update rewrites the rows and fits the window to them. The button
 * makes a new frameless popup on each press and removes it on release, except after a right press.
 * A popup can also delete itself when clicked, so the button holds it through a QPointer, which
 * then turns null.
 */
#include "app/windows/SignalTraceDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

namespace {

struct Kind {
  char letter;
  int16 category;
  const char* singular;
  const char* plural;
};

// The position in this table is the kind number and also the grid row, so the order must match the
// numbers in the header and there must be kKinds entries. The names are only marked for
// translation here; the lookup must use the same "QFrame" context.
const Kind kKindTable[] = {
    {'A', kz::Aux, QT_TRANSLATE_NOOP("QFrame", "Aux"), QT_TRANSLATE_NOOP("QFrame", "Auxes")},
    {'I', kz::Input, QT_TRANSLATE_NOOP("QFrame", "Input"), QT_TRANSLATE_NOOP("QFrame", "Inputs")},
    {'B', kz::Bus, QT_TRANSLATE_NOOP("QFrame", "Bus"), QT_TRANSLATE_NOOP("QFrame", "Buses")},
    {'O', kz::Output, QT_TRANSLATE_NOOP("QFrame", "Output"),
     QT_TRANSLATE_NOOP("QFrame", "Outputs")},
};

}  // namespace

int SignalTraceDialog::GetSignalTraceTypeForLetter(char letter) {
  for (int k = 0; k < kKinds; k++) {
    if (kKindTable[k].letter == letter) return k;
  }
  return kKinds;
}

int16 SignalTraceDialog::GetCategoryForSignalTraceType(int kind) {
  // The range check matters because an unknown letter gives kind 4, one past the end of the table.
  return ((kind >= 0) && (kind < kKinds)) ? kKindTable[kind].category : -1;
}

QString SignalTraceDialog::GetLabelForSignalTraceType(int kind, bool plural) {
  if ((kind < 0) || (kind >= kKinds)) {
    return QCoreApplication::translate("QFrame", plural ? "Unknowns" : "Unknown");
  }
  return QCoreApplication::translate("QFrame",
                                     plural ? kKindTable[kind].plural : kKindTable[kind].singular);
}

SignalTraceDialog::SignalTraceDialog(bool windowed, const QColor& background,
                                     IControlPointValueUpdateGateway* gateway,
                                     const ControlPointAddress& traceAddress, QWidget* parent)
    : QFrame(parent, windowed ? Qt::Dialog : (Qt::Dialog | Qt::FramelessWindowHint)),
      IControlPointValueSubscriber(gateway, false),
      _gateway(gateway),
      _traceAddress(traceAddress),
      _windowed(windowed) {
  // Closing the dialog deletes it, so a caller that keeps a pointer needs one that notices, such
  // as a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  _grid = NewGridLayout(this, windowed ? 3 : 0, 0);
  SetPaletteBackgroundColor(this, background, true);
  setFocusPolicy(Qt::NoFocus);
  if (windowed) {
    const QString category =
        QString::fromUtf8(ControlPointAddress(traceAddress.GetSlot(0)).ToString(true).Cstr());
    // The stored channel counts from 0 and the title from 1: index 4 is shown as 5.
    setWindowTitle(tr("%1 %2 Signal Path")
                       .arg(category)
                       .arg(traceAddress.GetNthIndexValue(0, 0) + 1));
  } else {
    setLineWidth(0);
  }
  _grid->setColumnMinimumWidth(2, 10);
  for (int k = 0; k < kKinds; k++) {
    _rows[k].kind = CreateLabel(GetLabelForSignalTraceType(k, true) + QStringLiteral(": "), k, 0);
    _rows[k].cells[0] = _rows[k].kind->parentWidget();
    _rows[k].list = CreateLabel(QString(), k, 1);
    _rows[k].cells[1] = _rows[k].list->parentWidget();
    // An empty third cell, so that the highlight of the current kind runs on past the channel
    // list.
    _rows[k].cells[2] = new QWidget(this);
    _grid->addWidget(_rows[k].cells[2], k, 2);
  }
  _normalFont = font();
  _boldFont = font();
  _boldFont.setWeight(QFont::Bold);
}

// Needed besides hideEvent: once this destructor has run, hiding by the base class no longer
// reaches the override here, and the gateway would keep a dangling subscriber.
SignalTraceDialog::~SignalTraceDialog() { (void)Gateway()->RemoveAllMixerSubscriptions(this); }

IControlPointValueUpdateGateway* SignalTraceDialog::Gateway() const {
  // Falls back to the dummy gateway, so callers need no null check.
  return (_gateway != nullptr) ? _gateway : GetDummyMixerGateway();
}

QLabel* SignalTraceDialog::CreateLabel(const QString& text, int row, int column) {
  // Each label sits in a cell widget of its own, which the constructor finds again as the label's
  // parent and which takes the highlight colour.
  auto* cell = new QWidget(this);
  QGridLayout* g = NewGridLayout(cell, 0, -1);
  auto* label = new QLabel(text, cell);
  // The mixer's text is shown as it stands, never read as markup.
  label->setTextFormat(Qt::PlainText);
  g->addWidget(label, 0, 0, Qt::AlignRight);
  _grid->addWidget(cell, row, column);
  return label;
}

void SignalTraceDialog::ControlPointValueUpdated(const ControlPointAddress&,
                                                 const ControlPointValue& value) {
  const QSize old = size();
  // A value that is not a string reads as an empty report, which clears all four lists.
  const QString report = (value.GetType() == CPV_TYPE_STRING)
                             ? QString::fromUtf8(value.GetString().Cstr())
                             : QString();
  bool reported[kKinds] = {false, false, false, false};
  // For example "I3,5;O2" fills the rows "Inputs: 3,5" and "Output: 2" and empties the other two.
  // Skipping empty parts ensures that each token has a first character to read.
  for (const QString& token : report.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const int kind = GetSignalTraceTypeForLetter(token.at(0).toLatin1());
    // Unknown letters must be dropped before the kind is used as an index into the four-entry
    // arrays.
    if (kind >= kKinds) continue;
    const QString rest = token.mid(1);
    reported[kind] = true;
    // A single channel such as "7" takes the singular; a list "3,5", a range "1-4" or an empty
    // list takes the plural.
    const bool plural =
        rest.isEmpty() || rest.contains(QLatin1Char(',')) || rest.contains(QLatin1Char('-'));
    Row& row = _rows[kind];
    row.kind->setText(GetLabelForSignalTraceType(kind, plural) + QStringLiteral(": "));
    row.list->setText(rest);
    const bool current = (_traceAddress.GetSlot(0) == GetCategoryForSignalTraceType(kind));
    row.kind->setFont(current ? _boldFont : _normalFont);
    row.list->setFont(current ? _boldFont : _normalFont);
    for (QWidget* cell : row.cells) {
      if (current) {
        SetPaletteBackgroundColor(cell, QApplication::palette().color(QPalette::Highlight), true);
      } else {
        UnsetPalette(cell);
      }
    }
  }
  // A kind missing from this report loses its list, so channels from an earlier report do not
  // linger.
  for (int k = 0; k < kKinds; k++) {
    if (!reported[k]) _rows[k].list->clear();
  }
  const QSize hint = minimumSizeHint();
  if (_windowed) {
    // The width stays free up to Qt's largest widget size; only the height is capped at what the
    // rows need.
    setMaximumSize(16777215, hint.height());
  } else {
    setMinimumSize(hint);
    setMaximumSize(hint);
    // Keeps the popup's centre in place as its size changes: growing from 100 to 140 pixels wide
    // moves it (100 - 140) / 2 = -20, that is 20 to the left.
    move(pos() + QPoint((old.width() - hint.width()) / 2, (old.height() - hint.height()) / 2));
  }
}

void SignalTraceDialog::mousePressEvent(QMouseEvent* e) {
  if (_windowed) {
    QFrame::mousePressEvent(e);
    return;
  }
  e->accept();
  _pressed = true;
  _moved = false;
  _windowAtPress = pos();
  // Global coordinates, because a position relative to the popup would shift as the popup itself
  // moves.
  _pointerAtPress = e->globalPosition().toPoint();
}

void SignalTraceDialog::mouseMoveEvent(QMouseEvent* e) {
  if (_windowed) {
    QFrame::mouseMoveEvent(e);
    return;
  }
  e->accept();
  if (!_pressed) return;
  _moved = true;
  move(_windowAtPress + (e->globalPosition().toPoint() - _pointerAtPress));
}

void SignalTraceDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (_windowed) {
    QFrame::mouseReleaseEvent(e);
    return;
  }
  e->accept();
  // Any move event between press and release makes it a drag, which leaves the popup open.
  const bool click = _pressed && !_moved;
  _pressed = false;
  // Deletion is put off because this runs inside the popup's own event handler.
  if (click) deleteLater();
}

void SignalTraceDialog::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  PaintNoirWindowBorder(this);
}

void SignalTraceDialog::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  (void)Gateway()->AddMixerSubscription(SingleAddressSet(_traceAddress), this);
}

void SignalTraceDialog::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  (void)Gateway()->RemoveMixerSubscription(SingleAddressSet(_traceAddress), this);
}

SignalTraceButtonWidget::SignalTraceButtonWidget(const QString& label,
                                                 IControlPointValueUpdateGateway* gateway,
                                                 IPageController* pageController, QWidget* parent)
    : VexoButtonWidget(label, gateway, pageController, parent) {}

SignalTraceButtonWidget::~SignalTraceButtonWidget() {
  // The override cursor belongs to the whole application and would stay blank after the button is
  // gone.
  RestoreCursor();
  delete _popup.data();
}

bool SignalTraceButtonWidget::ShouldAcceptUserInput() const { return false; }

void SignalTraceButtonWidget::UpdateUserInterface() {
  VexoButtonWidget::UpdateUserInterface();
  // It refuses to set its point, yet it is pressed to show the report.
  setEnabled(true);
  const ControlPointValue& v = GetDisplayValue();
  if ((v.GetType() == CPV_TYPE_BOOL) && v.GetBool()) {
    SetPaletteBackgroundColor(this, QColor(Qt::green), true);
  } else {
    UnsetPalette(this);
  }
}

void SignalTraceButtonWidget::RestoreCursor() {
  // Qt stacks override cursors, so each one set must be restored exactly once. Release, hide and
  // the destructor all come here, and the flag lets only the first of them act.
  if (!_cursorSet) return;
  _cursorSet = false;
  QGuiApplication::restoreOverrideCursor();
}

void SignalTraceButtonWidget::mousePressEvent(QMouseEvent* e) {
  e->accept();
  const ControlPointAddress& a = GetSubscribedAddress();
  // Takes the category from slot 0 and the channel from slot 3 of the button's own address.
  const ControlPointAddress trace(a.GetSlot(0), kz::Active, kz::Channel, kz::Set, a.GetSlot(3));
  // Removes a popup left open by an earlier right press; if it has already deleted itself, the
  // pointer is null and this does nothing.
  delete _popup.data();
  _popup = new SignalTraceDialog(false,
                                 (e->button() == Qt::RightButton) ? QColor(Qt::yellow)
                                                                  : QColor(Qt::white),
                                 GetMixerGateway(), trace, this);
  const QSize hint = _popup->sizeHint();
  // Centres the popup on the middle of the button; later reports resize it around that centre.
  _popup->move(mapToGlobal(QPoint(width() / 2, height() / 2)) -
               QPoint(hint.width() / 2, hint.height() / 2));
  _popup->show();
  // A second mouse button pressed during the hold must not stack another blank cursor.
  if (!_cursorSet) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    _cursorSet = true;
  }
}

void SignalTraceButtonWidget::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  RestoreCursor();
  // After a right press the popup stays and closes itself on a click. Otherwise the pointer is
  // cleared at once, so GetPopup gives null even before the delayed deletion happens.
  if ((_popup != nullptr) && (e->button() != Qt::RightButton)) {
    _popup->deleteLater();
    _popup = nullptr;
  }
}

void SignalTraceButtonWidget::hideEvent(QHideEvent* e) {
  // A button hidden while held may get no release event, so the cursor is restored here as well.
  RestoreCursor();
  VexoButtonWidget::hideEvent(e);
}

}  // namespace vexo
