// VexoSimpleWidget.h: the base of the console's drawn controls that show and change one live
// control point. The widget is at once the point's subscriber, its tooltip source and its
// Edit-menu target. It subscribes only while it is shown (the subscriber starts with the
// "hidden" disable bit set), is enabled exactly while its subscriber accepts user input, starts a
// value drag on a right press (no movement threshold) and takes drops of values whose type key it
// or an enclosing widget group accepts.
//
// The gateway and the page controller are not owned; a null gateway means the dummy gateway.
// GUI thread only.
#ifndef VEXO_WIDGETS_VEXOSIMPLEWIDGET_H
#define VEXO_WIDGETS_VEXOSIMPLEWIDGET_H

#include <QWidget>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/VexoSASToolTip.h"

class QMimeData;

namespace vexo {

class VexoSimpleWidget : public QWidget,
                         public SingleAddressSubscriber,
                         public VexoSASToolTip,
                         public SimpleClipboardTarget {
  Q_OBJECT

 public:
  VexoSimpleWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                   QWidget* parent);
  ~VexoSimpleWidget() override;

  // Enabled exactly while the subscriber accepts user input, then a repaint. Subclasses call it
  // at the end of their own update.
  void UpdateUserInterface() override;

  // Whether a right press starts a value drag; true here.
  virtual bool IsDragSource() const;

  // What runs a value drag from a widget (it takes the data): StartDrag unless another runner is
  // installed; null restores StartDrag. Tests install one, since a drag blocks until the pointer
  // is released.
  using DragRunner = status_t (*)(QWidget* source, QMimeData* mime);
  static void SetDragRunner(DragRunner runner);
  // Runs a value drag of mime from source with the installed runner (it takes mime).
  static status_t RunDrag(QWidget* source, QMimeData* mime);

  // The value-drop handling of a control that is holder: the mixer-widget drag operation with
  // highlighting, the event accepted when it succeeds.
  static void HandleDragEnter(IArchivableControlPointValueHolder& holder, QDragEnterEvent* e);
  static void HandleDragLeave(IArchivableControlPointValueHolder& holder);
  static void HandleDrop(IArchivableControlPointValueHolder& holder, QDropEvent* e);

  // The value drag of holder from source on a right press: the event is accepted; 0 when the
  // drag ran, -1 when the value could not be archived or the drag data not made. Other control
  // widgets (buttons) share it, and with it the installed runner.
  static status_t StartHolderDrag(QWidget* source, const IArchivableControlPointValueHolder& holder,
                                  QMouseEvent* e);

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

  // The value drag of a right press: the event is accepted; 0 when the drag ran, -1 when the
  // value could not be archived or the drag data not made.
  status_t StartValueDrag(QMouseEvent* e);
};

}  // namespace vexo

#endif
