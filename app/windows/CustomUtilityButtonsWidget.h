// CustomUtilityButtonsWidget.h: the container and the bar of a console window's custom utility
// buttons, with their drag and drop between windows. The window makes one of each: the container
// (drag source false) around the content area and the bar, and the bar (drag source true) below
// the content, hidden until it holds buttons.
//
// The bar owns the window's buttons (VexoCustomUtilityButtonWidget), in order from left to right,
// each in a container of its own: it adds them (new, from an archive, from dropped data, on a
// command of the frames), removes, moves and clears them, saves them as "cub" messages, and
// emits StateUploadRequested (connected to the window's delayed state upload) whenever they
// change. It is shown exactly while it holds buttons.
//
// A right click on the bar asks the window to start a drag of its buttons. Button data
// ("data/x-vnd.okv-vt4-ubuttons") dragged from another window or another process is accepted and
// dropped into the window; a drag that started inside this widget's own top-level window is left
// to the base widget, so a window never drops its buttons onto itself.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_CUSTOMUTILITYBUTTONSWIDGET_H
#define VEXO_WINDOWS_CUSTOMUTILITYBUTTONSWIDGET_H

#include <QWidget>

#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"

class QDropEvent;
class QMimeData;

namespace vexo {

class IAutomationUpdateGateway;
class IControlPointValueUpdateGateway;
class VexoCustomUtilityButtonWidget;
class VexoStandardWindow;

// The MIME type of dragged custom utility buttons.
extern const char* const kCustomUtilityButtonsMimeType;
// The frames' command that updates, creates or removes buttons by key pattern ("btnkey",
// "winaction" 0 update or create, 1 update only, 2 remove, and any "cub_" fields).
constexpr korvel::uint32 kCustomUtilityButtonCommandCode = 0x43726582;

class CustomUtilityButtonsWidget : public QWidget {
  Q_OBJECT

 public:
  // dragSource: true for the button bar, false for the container; window: not owned.
  CustomUtilityButtonsWidget(bool dragSource, VexoStandardWindow* window, QWidget* parent);

  bool IsDragSource() const { return _dragSource; }
  VexoStandardWindow* GetWindow() const { return _window; }

  // ---- The buttons (of the bar)
  // The gateways new buttons get (null: the dummy ones; by default the window's).
  void SetButtonGateways(IControlPointValueUpdateGateway* mixer, IAutomationUpdateGateway* project);
  // A new button restored from archive (null: defaults), appended; null when it was not made.
  VexoCustomUtilityButtonWidget* AddButton(const korvel::Message* archive);
  // A new button with its editor open; requests an upload.
  VexoCustomUtilityButtonWidget* AddNewButton();
  // Takes button out (its container deleted now, or after the current event when deferred),
  // hides an emptied bar and requests an upload; nothing for a button not in the bar.
  void RemoveButtonAux(VexoCustomUtilityButtonWidget* button, bool deferred);
  // Removes every button, from the last to the first, and hides the bar (no upload request).
  void ClearButtonsAux(bool deferred);
  // Moves button one place (delta -1 or +1); nothing (and no upload request) past either end.
  void MoveButton(VexoCustomUtilityButtonWidget* button, int delta);
  const korvel::Queue<VexoCustomUtilityButtonWidget*>& GetButtons() const { return _buttons; }

  // The drag data of every button ("cub" messages of a flattened message); null without buttons.
  QMimeData* MakeButtonsDragData() const;
  // Appends a button for every "cub" of dropped data; -1 when data holds no button data. An
  // upload is requested whenever there was button data, even unreadable.
  korvel::status_t PutButtonsDragObject(const QMimeData& data);
  // The frames' command (see kCustomUtilityButtonCommandCode).
  void ApplyButtonCommand(const korvel::Message& command);

  // The buttons as "cub" messages of archive, in order; -1 when one could not be added.
  korvel::status_t SaveToArchive(korvel::Message& archive) const;
  // Replaces the buttons by those of the "cub" messages of archive (no upload request).
  korvel::status_t RestoreFromArchive(const korvel::Message& archive);

 signals:
  void StateUploadRequested();

 public slots:
  // Connected to each button's signals; they act on the sender.
  void RemoveButton();
  void ClearButtons();
  void MoveButtonLeft();
  void MoveButtonRight();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // GetDragSource: the object that started the event's drag (null for a drag from another
  // process).
  virtual const QObject* GetDragSource(const QDropEvent* event) const;

 private:
  // IsFromOwnWindow: the drag's source widget lies in this widget's top-level window.
  bool IsFromOwnWindow(const QDropEvent* event) const;

  VexoCustomUtilityButtonWidget* SenderButton() const;

  const bool _dragSource;
  VexoStandardWindow* const _window;
  korvel::Queue<VexoCustomUtilityButtonWidget*> _buttons;
  IControlPointValueUpdateGateway* _mixer = nullptr;
  IAutomationUpdateGateway* _project = nullptr;
};

}  // namespace vexo

#endif
