// BoundControlTestSupport.h: a control widget for the tests of the drag-and-drop, clipboard,
// widget-group and tooltip code: a real QWidget bound to one control point through a recording
// mixer gateway, handling drag events, tooltip events and its clipboard part as the console's
// control widgets do, and recording the flags of every restore.
#ifndef VEXO_QTSUPPORT_BOUNDCONTROLTESTSUPPORT_H
#define VEXO_QTSUPPORT_BOUNDCONTROLTESTSUPPORT_H

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QWidget>
#include <vector>

#include "app/gateways/SingleAddressTestSupport.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/VexoSASToolTip.h"

namespace vexo {
namespace testing {

class BoundControl : public QWidget,
                     public SingleAddressSubscriber,
                     public VexoSASToolTip,
                     public SimpleClipboardTarget {
 public:
  BoundControl(QWidget* parent, IControlPointValueUpdateGateway* gateway, int32 key)
      : QWidget(parent),
        SingleAddressSubscriber(gateway, nullptr, 0, false),
        VexoSASToolTip(this, this),
        SimpleClipboardTarget(this, this, this),
        key(key) {
    setAcceptDrops(true);
    resize(40, 20);
  }

  int32 GetDefaultDataTypeKey() const override { return key; }
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override {
    restoreFlags.push_back(flags);
    return SingleAddressSubscriber::SetValueFromArchive(archive, flags);
  }
  // The value as it arrived from the mixer.
  void Deliver(const ControlPointValue& v) { ControlPointValueUpdated(GetSubscribedAddress(), v); }
  // Drag data of this control's value, as its right-button press makes it.
  QMimeData* MakeDragData() const {
    korvel::Message archive;
    if (SaveValueToArchive(archive, 0) != korvel::B_NO_ERROR) return nullptr;
    return CreateMimeData(0, GetDataTypeKeyString(), archive, QStringLiteral("value"));
  }

  int32 key;
  std::vector<uint32> restoreFlags;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      DoTooltip(static_cast<QHelpEvent*>(e));
      return true;
    }
    return QWidget::event(e);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (DoMixerWidgetDragOperation(kDragOpEnter, *this, e->mimeData(), true)) {
      e->acceptProposedAction();
    } else {
      e->ignore();
    }
  }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    (void)DoMixerWidgetDragOperation(kDragOpLeave, *this, nullptr, true);
  }
  void dropEvent(QDropEvent* e) override {
    if (DoMixerWidgetDragOperation(kDragOpDrop, *this, e->mimeData(), true)) {
      e->acceptProposedAction();
    } else {
      e->ignore();
    }
  }
};

// Sends a drag-enter (accepted or not, as the widget decides) and answers whether it was taken.
inline bool SendDragEnter(QWidget* w, const QMimeData* mime) {
  QDragEnterEvent e(QPoint(2, 2), Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
  e.ignore();
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}
inline bool SendDrop(QWidget* w, const QMimeData* mime) {
  QDropEvent e(QPointF(2, 2), Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
  e.ignore();
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}
inline void SendDragLeave(QWidget* w) {
  QDragLeaveEvent e;
  QApplication::sendEvent(w, &e);
}

}  // namespace testing
}  // namespace vexo

#endif
