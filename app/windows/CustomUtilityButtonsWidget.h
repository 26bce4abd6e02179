// CustomUtilityButtonsWidget.h: the container and the bar of a console window's custom utility
// buttons, with their drag and drop between windows. The window makes one of each: the container
// (drag source false) around the content area and the bar, and the bar (drag source true) below
// the content, hidden until it holds buttons.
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

class QDropEvent;

namespace vexo {

class VexoStandardWindow;

// The MIME type of dragged custom utility buttons.
extern const char* const kCustomUtilityButtonsMimeType;

class CustomUtilityButtonsWidget : public QWidget {
  Q_OBJECT

 public:
  // dragSource: true for the button bar, false for the container; window: not owned.
  CustomUtilityButtonsWidget(bool dragSource, VexoStandardWindow* window, QWidget* parent);

  bool IsDragSource() const { return _dragSource; }
  VexoStandardWindow* GetWindow() const { return _window; }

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

  const bool _dragSource;
  VexoStandardWindow* const _window;
};

}  // namespace vexo

#endif
