// VexoStandardWrapper.h: what every standard Qt control bound to one live control point shares.
// VexoStandardWrapper<Control> is the Qt control joined with its subscriber (created with the
// "hidden" disable bit set, so it subscribes only once shown and drops its subscription while
// hidden), its tooltip object and its Edit-menu clipboard target. Tooltip help events are answered
// by the tooltip object; drag enter, leave and drop run the mixer-widget drag operation; gaining
// the focus refreshes the window's Edit menu for the control; a right press starts a copy drag of
// the value (when the control asks, only while user input is accepted; otherwise the press goes
// on to the parent). GUI thread only.
#ifndef VEXO_WIDGETS_VEXOSTANDARDWRAPPER_H
#define VEXO_WIDGETS_VEXOSTANDARDWRAPPER_H

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoSASToolTip.h"
#include "app/widgets/VexoSimpleWidget.h"

namespace vexo {

// The subscriber's disable bit that stands for "not shown".
constexpr uint32 kWrapperHiddenBitIndex = 1;

// Archives the subscriber's value into drag data and runs the drag (through the widget base's
// drag runner, so tests can record it): 0 when the drag ran.
inline status_t StartWrapperValueDrag(QWidget* source, const SingleAddressSubscriber& subscriber) {
  korvel::Message archive(0);
  if (subscriber.SaveValueToArchive(archive, 0) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const korvel::String desc = subscriber.GetTextDescription();
  QMimeData* mime =
      CreateMimeData(0, subscriber.GetDataTypeKeyString(), archive,
                     QString::fromUtf8(desc.Cstr(), static_cast<int>(desc.Length())));
  return VexoSimpleWidget::RunDrag(source, mime);
}

template <class Control>
class VexoStandardWrapper : public Control,
                            public SingleAddressSubscriber,
                            public VexoSASToolTip,
                            public SimpleClipboardTarget {
 public:
  // testInputBeforeDrag: a right press starts a drag only while user input is accepted;
  // answersTooltips: tooltip help events go to the tooltip object (else to the Qt control).
  VexoStandardWrapper(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                      QWidget* parent, bool testInputBeforeDrag, bool answersTooltips = true)
      : Control(parent),
        SingleAddressSubscriber(gateway, pageController, kDisableBitHidden, false),
        VexoSASToolTip(this, this),
        SimpleClipboardTarget(this, this, this),
        _testInputBeforeDrag(testInputBeforeDrag),
        _answersTooltips(answersTooltips) {}

 protected:
  bool event(QEvent* e) override {
    if (_answersTooltips && (e->type() == QEvent::ToolTip)) {
      DoTooltip(static_cast<QHelpEvent*>(e));
      return true;
    }
    // A disabled Qt control swallows presses; a control that drags without testing input (a
    // read-only line edit) still drags on the right button.
    if (!_testInputBeforeDrag && (e->type() == QEvent::MouseButtonPress) &&
        IsRightClickEvent(static_cast<QMouseEvent*>(e))) {
      mousePressEvent(static_cast<QMouseEvent*>(e));
      return true;
    }
    return Control::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!IsRightClickEvent(e)) {
      Control::mousePressEvent(e);
      return;
    }
    if (_testInputBeforeDrag && !ShouldAcceptUserInput()) {
      e->ignore();
      return;
    }
    if (StartWrapperValueDrag(this, *this) == korvel::B_NO_ERROR) {
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dragEnterEvent(QDragEnterEvent* e) override { VexoSimpleWidget::HandleDragEnter(*this, e); }
  void dragLeaveEvent(QDragLeaveEvent*) override { VexoSimpleWidget::HandleDragLeave(*this); }
  void dropEvent(QDropEvent* e) override { VexoSimpleWidget::HandleDrop(*this, e); }
  // The window's Edit menu follows the control that gains the focus.
  void focusInEvent(QFocusEvent* e) override {
    Control::focusInEvent(e);
    UpdateEditMenu();
  }
  void showEvent(QShowEvent* e) override {
    Control::showEvent(e);
    ClearDisableBit(kWrapperHiddenBitIndex);
  }
  void hideEvent(QHideEvent* e) override {
    Control::hideEvent(e);
    SetDisableBit(kWrapperHiddenBitIndex);
  }

 private:
  bool _testInputBeforeDrag;
  bool _answersTooltips;
};

}  // namespace vexo

#endif
