/*
 * Keeps an ordered bar of utility buttons, each inside its own container widget, and carries them
 * through archives, drags and commands. Restored, dropped, commanded and newly made buttons are
 * all created by AddButton, and _buttons holds the order that saving and dragging follow.
 * RemoveButtonAux and ClearButtonsAux drop a button from that list before its widget goes.
 * AddButton and ClearButtonsAux stay silent, so their callers emit StateUploadRequested where a
 * change should be stored; restoring does not. Only a drag-source bar with a window connects that
 * signal to the window's delayed upload.
 */
#include "app/windows/CustomUtilityButtonsWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <QHBoxLayout>
#include <QTimer>

#include "app/widgets/VexoCustomUtilityButtonWidget.h"
#include "app/widgets/VexoSimpleWidget.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/regex/StringMatcher.h"

namespace vexo {

// The drag data is written and recognised by this one type, so both ends of a drag must use the
// same string.
const char* const kCustomUtilityButtonsMimeType = "data/x-vnd.okv-vt4-ubuttons";

CustomUtilityButtonsWidget::CustomUtilityButtonsWidget(bool dragSource, VexoStandardWindow* window,
                                                       QWidget* parent)
    : QWidget(parent), _dragSource(dragSource), _window(window) {
  setAcceptDrops(true);
  if (_dragSource && (_window != nullptr)) {
    connect(this, &CustomUtilityButtonsWidget::StateUploadRequested, _window,
            &VexoStandardWindow::RequestDelayedWindowStateUpload);
  }
}

// A right press on a drag-source bar starts the drag and is consumed; other presses take the
// normal widget path.
void CustomUtilityButtonsWidget::mousePressEvent(QMouseEvent* event) {
  if ((_dragSource) && (_window != nullptr) && (event->button() == Qt::RightButton)) {
    (void)_window->StartCustomUtilityButtonsDrag(this);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

// Qt returns null here when the drag began in another application, and IsFromOwnWindow then treats
// it as foreign.
const QObject* CustomUtilityButtonsWidget::GetDragSource(const QDropEvent* event) const {
  return event->source();
}

// Compares top-level windows, so a drag begun anywhere in this window is refused, not just one
// begun on this bar.
bool CustomUtilityButtonsWidget::IsFromOwnWindow(const QDropEvent* event) const {
  const QWidget* source = qobject_cast<const QWidget*>(GetDragSource(event));
  return (source != nullptr) && (source->window() == window());
}

void CustomUtilityButtonsWidget::dragEnterEvent(QDragEnterEvent* event) {
  if ((!IsFromOwnWindow(event)) && (event->mimeData() != nullptr) &&
      (event->mimeData()->hasFormat(QString::fromLatin1(kCustomUtilityButtonsMimeType)))) {
    // Qt delivers a drop only to a widget that accepted the drag on entry, so dropEvent depends on
    // this.
    event->acceptProposedAction();
    return;
  }
  QWidget::dragEnterEvent(event);
}

// Repeats the entry checks, then leaves the data to the window; the drop is accepted only if the
// window reports success.
void CustomUtilityButtonsWidget::dropEvent(QDropEvent* event) {
  if ((!IsFromOwnWindow(event)) && (_window != nullptr) && (event->mimeData() != nullptr) &&
      (event->mimeData()->hasFormat(QString::fromLatin1(kCustomUtilityButtonsMimeType))) &&
      (_window->PutCustomUtilityButtonsDragObject(*event->mimeData()) == korvel::B_NO_ERROR)) {
    event->acceptProposedAction();
    return;
  }
  QWidget::dropEvent(event);
}

// ---- The buttons

namespace {

// Archives and drag data share this field: one message per button, in bar order.
const char* const kButtonField = "cub";

// The container of a button: the widget the bar lays out.
QWidget* ContainerOf(VexoCustomUtilityButtonWidget* button) { return button->parentWidget(); }

// Deleting the container takes the button, its child, with it. Deferred deletion is for calls that
// start in a button's own signal, where an immediate delete would destroy the object still
// emitting. The container is hidden first because deleteLater waits for the event loop.
void DeleteContainer(VexoCustomUtilityButtonWidget* button, bool deferred) {
  QWidget* c = ContainerOf(button);
  if (deferred) {
    c->hide();
    c->deleteLater();
  } else {
    delete c;
  }
}

}  // namespace

// Gateways set here take precedence over the window's, but only for buttons added afterwards.
void CustomUtilityButtonsWidget::SetButtonGateways(IControlPointValueUpdateGateway* mixer,
                                                   IAutomationUpdateGateway* project) {
  _mixer = mixer;
  _project = project;
}

VexoCustomUtilityButtonWidget* CustomUtilityButtonsWidget::AddButton(
    const korvel::Message* archive) {
  IControlPointValueUpdateGateway* mixer = _mixer;
  IAutomationUpdateGateway* project = _project;
  if ((_window != nullptr) && (mixer == nullptr)) mixer = _window->GetMixerControlPointGateway();
  if ((_window != nullptr) && (project == nullptr)) project = _window->GetProjectGateway();
  auto* container = new QWidget(this);
  auto* button = new VexoCustomUtilityButtonWidget(mixer, project, container);
  QFont f = button->font();
  f.setPixelSize(16);
  button->setFont(f);
  // Loading comes before the connections below, so filling a button from its archive requests no
  // upload. On failure the button is in no list and goes with its container.
  if (((archive != nullptr) && (button->SetFromArchive(*archive) != korvel::B_NO_ERROR)) ||
      (_buttons.AddTail(button) != korvel::B_NO_ERROR)) {
    delete container;
    return nullptr;
  }
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  // The stretch on either side keeps the button centred in its container.
  layout->addStretch();
  layout->addWidget(button);
  layout->addStretch();
  button->SetSiblingList(&_buttons);
  connect(button, &VexoCustomUtilityButtonWidget::ButtonStateChanged, this,
          &CustomUtilityButtonsWidget::StateUploadRequested);
  connect(button, &VexoCustomUtilityButtonWidget::MoveButtonLeft, this,
          &CustomUtilityButtonsWidget::MoveButtonLeft);
  connect(button, &VexoCustomUtilityButtonWidget::MoveButtonRight, this,
          &CustomUtilityButtonsWidget::MoveButtonRight);
  connect(button, &VexoCustomUtilityButtonWidget::RemoveButton, this,
          &CustomUtilityButtonsWidget::RemoveButton);
  connect(button, &VexoCustomUtilityButtonWidget::RemoveAllButtons, this,
          &CustomUtilityButtonsWidget::ClearButtons);
  // The local variable named layout hides the method, hence the explicit this.
  if (auto* bar = qobject_cast<QBoxLayout*>(this->layout())) bar->addWidget(container);
  // Qt does not show a child added to an already visible parent by itself. The bar needs show()
  // too, since it hides when its last button goes.
  container->show();
  show();
  return button;
}

VexoCustomUtilityButtonWidget* CustomUtilityButtonsWidget::AddNewButton() {
  VexoCustomUtilityButtonWidget* button = AddButton(nullptr);
  if (button == nullptr) return nullptr;
  button->ShowEditDialog();
  emit StateUploadRequested();
  return button;
}

// A null or unlisted button is ignored, so removing the same one twice does nothing. It leaves the
// list first, so the list never holds a deleted button.
void CustomUtilityButtonsWidget::RemoveButtonAux(VexoCustomUtilityButtonWidget* button,
                                                 bool deferred) {
  if ((button == nullptr) || (_buttons.RemoveFirstInstanceOf(button) != korvel::B_NO_ERROR)) {
    return;
  }
  DeleteContainer(button, deferred);
  if (_buttons.IsEmpty()) hide();
  emit StateUploadRequested();
}

void CustomUtilityButtonsWidget::ClearButtonsAux(bool deferred) {
  while (!_buttons.IsEmpty()) {
    VexoCustomUtilityButtonWidget* button = nullptr;
    (void)_buttons.RemoveTail(button);
    DeleteContainer(button, deferred);
  }
  hide();
}

// The target index is valid for the list after the removal, in both directions: moving A by 1 in
// A, B, C leaves B, C, and inserting at 1 gives B, A, C. Moving C by 1 would need index 3 of 3 and
// is refused.
void CustomUtilityButtonsWidget::MoveButton(VexoCustomUtilityButtonWidget* button, int delta) {
  const int32 i = _buttons.IndexOf(button);
  const int32 to = i + delta;
  if ((i < 0) || (to < 0) || (to >= static_cast<int32>(_buttons.GetNumItems()))) return;
  (void)_buttons.RemoveItemAt(static_cast<uint32>(i));
  (void)_buttons.InsertItemAt(static_cast<uint32>(to), button);
  // The list index is reused as the layout index, so the bar's layout must hold the containers in
  // list order with nothing before them.
  if (auto* bar = qobject_cast<QBoxLayout*>(layout())) {
    bar->removeWidget(ContainerOf(button));
    bar->insertWidget(to, ContainerOf(button));
  }
  emit StateUploadRequested();
}

// sender() is set only while a slot runs from a signal; a direct call yields null.
VexoCustomUtilityButtonWidget* CustomUtilityButtonsWidget::SenderButton() const {
  return qobject_cast<VexoCustomUtilityButtonWidget*>(sender());
}

// Deferred, because the button being removed is the one emitting the signal.
void CustomUtilityButtonsWidget::RemoveButton() { RemoveButtonAux(SenderButton(), true); }

void CustomUtilityButtonsWidget::ClearButtons() {
  ClearButtonsAux(true);
  emit StateUploadRequested();
}

void CustomUtilityButtonsWidget::MoveButtonLeft() { MoveButton(SenderButton(), -1); }

void CustomUtilityButtonsWidget::MoveButtonRight() { MoveButton(SenderButton(), 1); }

// Stops at the first failure; messages already added stay in the archive.
korvel::status_t CustomUtilityButtonsWidget::SaveToArchive(korvel::Message& archive) const {
  for (uint32 i = 0; i < _buttons.GetNumItems(); i++) {
    korvel::MessageRef one = korvel::GetMessageFromPool();
    if (!one.IsValid() || (_buttons[i]->SaveToArchive(*one) != korvel::B_NO_ERROR) ||
        (archive.AddMessage(kButtonField, one) != korvel::B_NO_ERROR)) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

korvel::status_t CustomUtilityButtonsWidget::RestoreFromArchive(const korvel::Message& archive) {
  // The old buttons are deleted at once, so this must not run from within a button's signal.
  ClearButtonsAux(false);
  korvel::MessageRef one;
  for (uint32 i = 0; archive.FindMessage(kButtonField, i, one) == korvel::B_NO_ERROR; i++) {
    // A button that cannot be made ends the restore, but those before it stay in the bar.
    if (AddButton(one()) == nullptr) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// An empty bar gives null, so there is nothing to drag. Otherwise the caller owns the returned
// object.
QMimeData* CustomUtilityButtonsWidget::MakeButtonsDragData() const {
  if (_buttons.IsEmpty()) return nullptr;
  korvel::Message outer;
  for (uint32 i = 0; i < _buttons.GetNumItems(); i++) {
    korvel::MessageRef one = korvel::GetMessageFromPool();
    // A button whose archive cannot be written is left out.
    if (one.IsValid() && (_buttons[i]->SaveToArchive(*one) == korvel::B_NO_ERROR)) {
      (void)outer.AddMessage(kButtonField, one);
    }
  }
  // The buffer gets its full size first, since Flatten writes straight into it.
  QByteArray bytes(static_cast<int>(outer.FlattenedSize()), '\0');
  outer.Flatten(reinterpret_cast<korvel::uint8*>(bytes.data()));
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kCustomUtilityButtonsMimeType), bytes);
  return mime;
}

// Dropped buttons are appended to those already here. Only a missing format is reported as an
// error.
korvel::status_t CustomUtilityButtonsWidget::PutButtonsDragObject(const QMimeData& data) {
  const QString type = QString::fromLatin1(kCustomUtilityButtonsMimeType);
  if (!data.hasFormat(type)) return korvel::B_ERROR;
  const QByteArray bytes = data.data(type);
  korvel::Message outer;
  if (outer.Unflatten(reinterpret_cast<const korvel::uint8*>(bytes.constData()),
                      static_cast<korvel::uint32>(bytes.size())) == korvel::B_NO_ERROR) {
    korvel::MessageRef one;
    for (uint32 i = 0; outer.FindMessage(kButtonField, i, one) == korvel::B_NO_ERROR; i++) {
      (void)AddButton(one());
    }
  }
  emit StateUploadRequested();
  return korvel::B_NO_ERROR;
}

// Applies a command to each button whose key matches "btnkey". Action 2 removes the matches, and
// other values update them. Without a match, only action 0 creates a button, so action 1 then does
// nothing. Missing fields count as an empty pattern and action 0.
void CustomUtilityButtonsWidget::ApplyButtonCommand(const korvel::Message& command) {
  const char* pattern = nullptr;
  if (command.FindString("btnkey", pattern) != korvel::B_NO_ERROR) pattern = "";
  korvel::int8 action = 0;
  if (command.FindInt8("winaction", action) != korvel::B_NO_ERROR) action = 0;
  korvel::StringMatcher matcher;
  (void)matcher.SetPattern(korvel::String(pattern), true);
  bool matched = false;
  const korvel::Queue<VexoCustomUtilityButtonWidget*> buttons = _buttons;  // removal edits it
  for (uint32 i = 0; i < buttons.GetNumItems(); i++) {
    VexoCustomUtilityButtonWidget* b = buttons[i];
    if (!matcher.Match(b->keyString.toUtf8().constData())) continue;
    // Set before the update is tried, so a button whose archive cannot be saved still counts as a
    // match and no new one is added.
    matched = true;
    if (action == 2) {
      RemoveButtonAux(b, false);
      continue;
    }
    // The button's own archive completed by the command: the command's "cub_" fields win.
    korvel::Message merged(command);
    korvel::Message own;
    if (b->SaveToArchive(own) != korvel::B_NO_ERROR) continue;
    korvel::MessageFieldNameIterator it(own);
    for (const korvel::String* name = it.GetNextFieldNameString(); name != nullptr;
         name = it.GetNextFieldNameString()) {
      // Only names the command lacks are copied, so a command carrying one "cub_" field changes
      // that field and keeps the button's others.
      if (!merged.HasName(*name)) (void)own.CopyName(*name, merged);
    }
    (void)b->SetFromArchive(merged);
    emit StateUploadRequested();
  }
  if (!matched && (action == 0)) {
    // The pattern becomes the new button's key. Any "cub_key" from the command is removed first,
    // as adding alone would put the pattern behind the existing value.
    korvel::Message fresh(command);
    (void)fresh.RemoveName("cub_key");
    (void)fresh.AddString("cub_key", korvel::String(pattern));
    if (AddButton(&fresh) != nullptr) emit StateUploadRequested();
  }
}

}  // namespace vexo
