// VexoWindow.h: the base of every top-level console window: a window-type code, the user's own
// title beside the type's default title, a title bar with the modified mark and the product
// suffix, the window-mode bits (with a maximize that also works for windows whose maximum size is
// smaller than the screen), the window archive, and the hooks the window factory runs around a
// window's life.
//
// Window archive fields written here (window types append their own): what = TypeCode(),
// "title" (the shown title, for other windows and the host daemon), "ctitle" (the custom title,
// only when not empty), the window position fields, and "wmode".
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOWINDOW_H
#define VEXO_QTSUPPORT_VEXOWINDOW_H

#include <QMainWindow>
#include <QSize>
#include <QString>

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;

// Window-mode bits.
constexpr uint32 kWindowModeHidden = 1;
constexpr uint32 kWindowModeMinimized = 2;
constexpr uint32 kWindowModeMaximized = 4;
constexpr uint32 kWindowModeFullScreen = 8;

class VexoWindow : public QMainWindow {
  Q_OBJECT

 public:
  ~VexoWindow() override = default;

  // ReadyToRun: the factory has finished creating the window. Nothing here.
  virtual void ReadyToRun();
  // AboutToDelete: the window is about to be deleted. Nothing here.
  virtual void AboutToDelete();

  // SaveToArchive: writes the base fields into archive; 0 or -1. A window that cannot fill the
  // screen (its maximum size is the smaller) is saved as neither maximized nor full screen.
  virtual status_t SaveToArchive(korvel::Message& archive) const;
  // SetFromArchive: -1, window untouched, for an archive of another type. Otherwise restores the
  // position (on the first restore without one: the type's default size, or leaves the initial
  // sizing pending), the custom title ("ctitle", none when absent; the title bar follows on the
  // next show), and hands back "wmode" (0 when absent) in windowMode; 0.
  virtual status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode);

  // TypeCode: the window type's code ('vxw1' ...).
  virtual uint32 TypeCode() const = 0;

  // GetDefaultWindowTitle: the display name of the window's type (through the installed type
  // name function).
  virtual QString GetDefaultWindowTitle() const;
  // GetWindowTitleToDisplay: the custom title when it is not null, else the default title.
  virtual QString GetWindowTitleToDisplay() const;

  // SetWindowMode: hides, minimizes, shows full screen, maximized or normal as the bits say;
  // unless it ends hidden or minimized the window is then shown, raised and activated.
  virtual void SetWindowMode(uint32 bits);

 public slots:
  // DoInitialResize: sizes a window from its contents; nothing here.
  virtual void DoInitialResize();

 public:
  // GetDefaultWindowSize: the type's size for a window restored without position; 0 x 0 = none.
  // The time-code display format of the window's time texts; false (out unchanged) for a window
  // that has none.
  virtual bool GetTimeCodeDisplayFormat(uint32& out) const {
    (void)out;
    return false;
  }
  virtual QSize GetDefaultWindowSize() const;

  uint32 GetWindowMode() const;

  // Resize: width x height, keeping the left and top edges; an edge left of or above the screen's
  // available area moves onto it, keeping the opposite edge (the requested extent is then unused).
  void Resize(int width, int height);

  // SetCustomWindowTitle: the user's name for the window (null: none), then UpdateWindowTitle().
  void SetCustomWindowTitle(const QString& title);
  const QString& GetCustomWindowTitle() const { return _customTitle; }

  bool NeedsInitialSize() const { return _needsInitialSize; }
  QSize GetRememberedSize() const { return QSize(_rememberedWidth, _rememberedHeight); }

  // The function that names window types; the window factory installs it. Until then (and after
  // null is installed) a type is named by the four characters of its code.
  using WindowTypeNameFunction = QString (*)(uint32 typeCode);
  static void SetWindowTypeNameFunction(WindowTypeNameFunction f);

 public slots:
  // UpdateWindowTitle: "[*]" + GetWindowTitleToDisplay() + the translated " - VT4".
  void UpdateWindowTitle();
  // DoInitialResizeIfNecessary: while the initial sizing is pending, clears it and runs
  // DoInitialResize() once from the event loop.
  void DoInitialResizeIfNecessary();

 protected:
  VexoWindow(QWidget* parent, Qt::WindowFlags flags);

  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString _customTitle;
  bool _firstRestore;
  bool _needsInitialSize;
  int _rememberedWidth;
  int _rememberedHeight;
};

}  // namespace vexo

#endif
