// VexoButtonWidget.h: the console's push and toggle buttons that show or change one live control
// point. A button is at once the point's subscriber, its tooltip source and its Edit-menu target;
// it subscribes only while shown, is enabled exactly while its subscriber accepts user input,
// drags its value on a right press (or lets its widget group drag the group's values), acts at
// once on a middle press and leaves the arrow keys to its parent.
//
// The gateway, the page controller and the widget group are not owned; a null gateway means the
// dummy gateway. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOBUTTONWIDGET_H

#include <QToolButton>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/VexoSASToolTip.h"

namespace vexo {

class IWidgetGroup;

// The data type key of buttons' values.
constexpr int32 kButtonDataTypeKey = 3;
// The subscriber's disable bit that stands for "not shown" (mask kDisableBitHidden); buttons set
// it on every subscriber they own while hidden.
constexpr uint32 kButtonHiddenBitIndex = 1;

class VexoButtonWidget : public QToolButton,
                         public SingleAddressSubscriber,
                         public VexoSASToolTip,
                         public SimpleClipboardTarget {
  Q_OBJECT

 public:
  VexoButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                   IPageController* pageController, QWidget* parent);
  ~VexoButtonWidget() override;

  // Enabled exactly while the subscriber accepts user input.
  void UpdateUserInterface() override;
  int32 GetDefaultDataTypeKey() const override;

  // The group whose values a right press drags and a drop restores together (not owned; null:
  // none).
  void SetWidgetGroup(IWidgetGroup* group) { _widgetGroup = group; }
  IWidgetGroup* GetWidgetGroup() const { return _widgetGroup; }

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

  // The holder drags and drops work on: the widget group when there is one, else this button.
  IArchivableControlPointValueHolder& DragHolder();

 private:
  IWidgetGroup* _widgetGroup = nullptr;
};

}  // namespace vexo

#endif
