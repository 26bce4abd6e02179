/*
 * Maps Qt events on a drawn control to its subscriber, tooltip, drag and Edit-menu parts. Show and
 * hide events clear and set one disable bit of the subscriber. A right press runs from
 * mousePressEvent through StartValueDrag and StartHolderDrag, which packs the value into mime
 * data, to RunDrag. The static drag and drop handlers take a holder as argument, so other control
 * classes can use them; the widget's own events pass the widget itself.
 */
#include "app/widgets/VexoSimpleWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

// The subscriber's disable bit that stands for "not shown" (mask kDisableBitHidden).
static constexpr uint32 kHiddenBitIndex = 1;

// One pointer for the whole process: an installed runner stays in force for every widget until it
// is replaced or reset.
static VexoSimpleWidget::DragRunner gDragRunner = nullptr;

void VexoSimpleWidget::SetDragRunner(DragRunner runner) { gDragRunner = runner; }

status_t VexoSimpleWidget::RunDrag(QWidget* source, QMimeData* mime) {
  return (gDragRunner != nullptr) ? gDragRunner(source, mime) : StartDrag(source, mime);
}

// QWidget and the subscriber come first among the bases, so both are already built when the
// tooltip and clipboard bases receive pointers to this object.
VexoSimpleWidget::VexoSimpleWidget(IControlPointValueUpdateGateway* gateway,
                                   IPageController* pageController, QWidget* parent)
    : QWidget(parent),
      SingleAddressSubscriber(gateway, pageController, kDisableBitHidden, false),
      VexoSASToolTip(this, this),
      SimpleClipboardTarget(this, this, this) {
  // Without this Qt delivers no drag events to the widget.
  setAcceptDrops(true);
}

VexoSimpleWidget::~VexoSimpleWidget() = default;

void VexoSimpleWidget::UpdateUserInterface() {
  setEnabled(IsAcceptingUserInput());
  // setEnabled repaints only when the enabled state changes, so a new value needs its own repaint
  // request.
  update();
}

bool VexoSimpleWidget::IsDragSource() const { return true; }

bool VexoSimpleWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    DoTooltip(static_cast<QHelpEvent*>(e));
    return true;
  }
  return QWidget::event(e);
}

status_t VexoSimpleWidget::StartHolderDrag(QWidget* source,
                                           const IArchivableControlPointValueHolder& holder,
                                           QMouseEvent* e) {
  // Accepted before archiving, so a press whose value cannot be archived still does not travel on
  // to the parent.
  e->accept();
  korvel::Message archive(0);
  if (holder.SaveValueToArchive(archive, 0) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const korvel::String desc = holder.GetTextDescription();
  QMimeData* mime = CreateMimeData(0, holder.GetDataTypeKeyString(), archive,
                                   QString::fromUtf8(desc.Cstr(), static_cast<int>(desc.Length())));
  return RunDrag(source, mime);
}

status_t VexoSimpleWidget::StartValueDrag(QMouseEvent* e) { return StartHolderDrag(this, *this, e); }

void VexoSimpleWidget::mousePressEvent(QMouseEvent* e) {
  // Presses other than the right one are not passed to the parent either.
  if (!IsRightClickEvent(e)) return;
  // Qt delivers mouse events already accepted, so returning without ignore() keeps this right
  // press from the parent too.
  if (!IsDragSource()) return;
  (void)StartValueDrag(e);
}

void VexoSimpleWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  UpdateEditMenu();
}

void VexoSimpleWidget::HandleDragEnter(IArchivableControlPointValueHolder& holder,
                                       QDragEnterEvent* e) {
  if (DoMixerWidgetDragOperation(kDragOpEnter, holder, e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    // After an ignored enter Qt sends this widget no move or drop for the same drag.
    e->ignore();
  }
}

// A leave event carries no mime data, hence the null, and has no proposed action to accept, hence
// the unused result.
void VexoSimpleWidget::HandleDragLeave(IArchivableControlPointValueHolder& holder) {
  (void)DoMixerWidgetDragOperation(kDragOpLeave, holder, nullptr, true);
}

void VexoSimpleWidget::HandleDrop(IArchivableControlPointValueHolder& holder, QDropEvent* e) {
  if (DoMixerWidgetDragOperation(kDragOpDrop, holder, e->mimeData(), true)) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void VexoSimpleWidget::dragEnterEvent(QDragEnterEvent* e) { HandleDragEnter(*this, e); }

void VexoSimpleWidget::dragLeaveEvent(QDragLeaveEvent*) { HandleDragLeave(*this); }

void VexoSimpleWidget::dropEvent(QDropEvent* e) { HandleDrop(*this, e); }

void VexoSimpleWidget::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The subscriber is constructed with this bit set, so the first show is what lifts it.
  ClearDisableBit(kHiddenBitIndex);
}

void VexoSimpleWidget::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  SetDisableBit(kHiddenBitIndex);
}

}  // namespace vexo
