/*
 * Turns Qt's events into actions on a button that is also the subscriber of one control point.
 * Showing and hiding clear and set the subscriber's hidden bit, and UpdateUserInterface carries
 * its readiness for input over to the enabled state. Mouse presses and keys other than the arrows
 * are refused while input is not accepted; drops act on whatever DragHolder returns, after a
 * widget group has had the first try.
 */
#include "app/widgets/VexoButtonWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/widgets/VexoSimpleWidget.h"

namespace vexo {

// The subscriber is given the hidden bit from the start because a new widget is not shown yet; the
// first showEvent clears it.
VexoButtonWidget::VexoButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                                   IPageController* pageController, QWidget* parent)
    : QToolButton(parent),
      SingleAddressSubscriber(gateway, pageController, kDisableBitHidden, false),
      VexoSASToolTip(this, this),
      SimpleClipboardTarget(this, this, this) {
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAcceptDrops(true);
  setText(label);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
}

VexoButtonWidget::~VexoButtonWidget() = default;

void VexoButtonWidget::UpdateUserInterface() { setEnabled(IsAcceptingUserInput()); }

int32 VexoButtonWidget::GetDefaultDataTypeKey() const { return kButtonDataTypeKey; }

IArchivableControlPointValueHolder& VexoButtonWidget::DragHolder() {
  if (_widgetGroup != nullptr) return *_widgetGroup;
  return *this;
}

bool VexoButtonWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    DoTooltip(static_cast<QHelpEvent*>(e));
    return true;
  }
  return QToolButton::event(e);
}

void VexoButtonWidget::mousePressEvent(QMouseEvent* e) {
  if (!IsAcceptingUserInput()) {
    e->ignore();
    return;
  }
  switch (e->button()) {
    case Qt::RightButton:
      if (_widgetGroup != nullptr) {
        // A group that does not take the press leaves it to QToolButton; the button's own value is
        // not dragged in its place.
        if (_widgetGroup->HandleDragEvent(*e, this)) return;
        QToolButton::mousePressEvent(e);
        return;
      }
      // A failed archive starts no drag; the button is never pressed by it.
      (void)VexoSimpleWidget::StartHolderDrag(this, *this, e);
      return;
    case Qt::MiddleButton:
      e->accept();
      // setChecked does not emit clicked, so the signal is emitted by hand after the state has
      // changed, and listeners see the new state.
      if (isCheckable()) setChecked(!isChecked());
      emit clicked(isChecked());
      return;
    default:
      QToolButton::mousePressEvent(e);
      return;
  }
}

void VexoButtonWidget::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      // Goes past QToolButton, whose base class would use the arrows to move the focus between
      // buttons. QWidget ignores the key, so Qt offers it to the parent, even while input is not
      // accepted.
      QWidget::keyPressEvent(e);
      return;
    default:
      break;
  }
  if (IsAcceptingUserInput()) {
    QToolButton::keyPressEvent(e);
  } else {
    e->ignore();
  }
}

void VexoButtonWidget::focusInEvent(QFocusEvent* e) {
  QToolButton::focusInEvent(e);
  UpdateEditMenu();
}

void VexoButtonWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (DoMixerWidgetDragOperation(kDragOpEnter, DragHolder(), e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void VexoButtonWidget::dragLeaveEvent(QDragLeaveEvent*) {
  (void)DoMixerWidgetDragOperation(kDragOpLeave, DragHolder(), nullptr, true);
}

void VexoButtonWidget::dropEvent(QDropEvent* e) {
  if ((_widgetGroup != nullptr) && _widgetGroup->HandleDropEvent(*e, *_widgetGroup, this)) {
    e->acceptProposedAction();
    return;
  }
  if (DoMixerWidgetDragOperation(kDragOpDrop, DragHolder(), e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void VexoButtonWidget::showEvent(QShowEvent* e) {
  QToolButton::showEvent(e);
  ClearDisableBit(kButtonHiddenBitIndex);
}

void VexoButtonWidget::hideEvent(QHideEvent* e) {
  // The bit is set on every hide, including one caused by a parent window being hidden, so
  // showEvent and hideEvent must stay a pair.
  QToolButton::hideEvent(e);
  SetDisableBit(kButtonHiddenBitIndex);
}

}  // namespace vexo
