/*
 * Gives a console window its title, its show modes and a state that can be saved and restored.
 * SaveToArchive() writes title, position and mode bits; SetFromArchive() reads them back but only
 * hands the mode to its caller, as applying it is the work of SetWindowMode(). Restoring also
 * decides whether DoInitialResizeIfNecessary() still has something to do. The remembered size
 * carries over from one SetWindowMode() call to the next, so that a window too small to fill the
 * screen can go back to its earlier size.
 */
#include "app/qtsupport/VexoWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/WidgetArchives.h"

namespace vexo {

namespace {

// Shared by all windows: installing a function changes the default title of existing ones too,
// from their next title update.
VexoWindow::WindowTypeNameFunction gTypeNameFunction = nullptr;

QSize DefaultScreenAvailableSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen this is -1 x -1, so no maximum size counts as smaller than the screen.
  return (screen != nullptr) ? screen->availableGeometry().size() : QSize();
}

QSize CappedBy(int width, int height, const QSize& limit) {
  return QSize(qMin(width, limit.width()), qMin(height, limit.height()));
}

}  // namespace

VexoWindow::VexoWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      _firstRestore(true),
      _needsInitialSize(true),
      _rememberedWidth(-1),
      _rememberedHeight(-1) {}

void VexoWindow::SetWindowTypeNameFunction(WindowTypeNameFunction f) { gTypeNameFunction = f; }

void VexoWindow::ReadyToRun() {}
void VexoWindow::AboutToDelete() {}
void VexoWindow::DoInitialResize() {}
QSize VexoWindow::GetDefaultWindowSize() const { return QSize(0, 0); }

QString VexoWindow::GetDefaultWindowTitle() const {
  const uint32 code = TypeCode();
  if (gTypeNameFunction != nullptr) return gTypeNameFunction(code);
  // The highest byte comes first: 0x76787731 gives "vxw1".
  const char chars[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                         static_cast<char>(code >> 8), static_cast<char>(code), '\0'};
  return QString::fromLatin1(chars);
}

QString VexoWindow::GetWindowTitleToDisplay() const {
  // Only a null title falls back to the default; an empty one is shown as it is.
  return _customTitle.isNull() ? GetDefaultWindowTitle() : _customTitle;
}

uint32 VexoWindow::GetWindowMode() const {
  uint32 bits = 0;
  if (isHidden()) bits |= kWindowModeHidden;
  if (isMinimized()) bits |= kWindowModeMinimized;
  if (isMaximized()) bits |= kWindowModeMaximized;
  if (isFullScreen()) bits |= kWindowModeFullScreen;
  return bits;
}

// On failure the fields already added stay in the archive.
status_t VexoWindow::SaveToArchive(korvel::Message& archive) const {
  archive.what = TypeCode();
  if (archive.AddString("title", GetWindowTitleToDisplay().toUtf8().constData()) != 0) return -1;
  if (!_customTitle.isEmpty() &&
      archive.AddString("ctitle", _customTitle.toUtf8().constData()) != 0) {
    return -1;
  }
  if (SaveWindowPositionToArchive(this, archive) != 0) return -1;
  uint32 mode = GetWindowMode();
  if ((mode & (kWindowModeMaximized | kWindowModeFullScreen)) != 0) {
    const QSize avail = DefaultScreenAvailableSize();
    const QSize max = maximumSize();
    // One side short of the screen is enough: a window limited to 800 x 600 on a larger screen
    // loses both bits.
    if (max.width() < avail.width() || max.height() < avail.height()) {
      mode &= ~(kWindowModeMaximized | kWindowModeFullScreen);
    }
  }
  return archive.AddInt32("wmode", static_cast<korvel::int32>(mode));
}

status_t VexoWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (archive.what != TypeCode()) return -1;
  if (RestoreWindowPositionFromArchive(this, archive, true, true) == 0) {
    _needsInitialSize = false;
  } else if (_firstRestore) {
    const QSize size = GetDefaultWindowSize();
    if (size.width() >= 1 || size.height() >= 1) {
      Resize(size.width(), size.height());
    } else {
      _needsInitialSize = true;
    }
  }
  // From now on a restore without a position keeps the size the window has.
  _firstRestore = false;
  korvel::String title;
  _customTitle = (archive.FindString("ctitle", 0, title) == 0) ? QString::fromUtf8(title.Cstr())
                                                              : QString();
  korvel::int32 mode = 0;
  windowMode = (archive.FindInt32("wmode", mode) == 0) ? static_cast<uint32>(mode) : 0;
  return 0;
}

void VexoWindow::SetWindowMode(uint32 bits) {
  if ((bits & kWindowModeHidden) != 0) hide();
  if ((bits & kWindowModeMinimized) != 0) {
    showMinimized();
    // Minimized wins over hidden, and the return keeps the window from being raised and activated
    // below.
    return;
  }
  if ((bits & kWindowModeHidden) != 0) return;
  if ((bits & kWindowModeFullScreen) != 0) {
    showFullScreen();
  } else if ((bits & kWindowModeMaximized) != 0) {
    // The size is taken before the window manager (or the platform) gets to resize it. It is
    // the window's own size, not its frame's: the size is restored with resize(), which would
    // otherwise grow the window by its decorations on every toggle.
    const QSize current = size();
    showMaximized();
    const QSize avail = DefaultScreenAvailableSize();
    const QSize max = maximumSize();
    if (avail.width() > max.width() && avail.height() > max.height()) {
      // A toggle: with a maximum of 800 x 600, a 400 x 300 window grows to 800 x 600 and remembers
      // 400 x 300. The next call finds it at its maximum, goes back to 400 x 300 and remembers 800
      // x 600.
      if (current.width() < max.width() || current.height() < max.height()) {
        _rememberedWidth = current.width();
        _rememberedHeight = current.height();
        resize(max);
      } else if (_rememberedWidth >= 1 && _rememberedHeight >= 1) {
        resize(CappedBy(_rememberedWidth, _rememberedHeight, max));
        _rememberedWidth = max.width();
        _rememberedHeight = max.height();
      }
    }
  } else {
    showNormal();
    if (_rememberedWidth >= 1 && _rememberedHeight >= 1) {
      resize(CappedBy(_rememberedWidth, _rememberedHeight, maximumSize()));
      // Zero uses the memory up, so asking for normal again leaves the size alone.
      _rememberedWidth = 0;
      _rememberedHeight = 0;
    }
  }
  show();
  raise();
  activateWindow();
}

void VexoWindow::Resize(int width, int height) {
  // The frame's corner goes with the window's own size because move() places the frame while
  // resize() sets the inside.
  QRect r(frameGeometry().topLeft(), size());
  const QScreen* screen = this->screen();
  const QRect area = (screen != nullptr) ? screen->availableGeometry() : r;
  if (r.left() < area.left()) {
    // setLeft() keeps the right edge: from -50 to 0, a width of 200 becomes 150.
    r.setLeft(area.left());
  } else {
    r.setWidth(width);
  }
  if (r.top() < area.top()) {
    r.setTop(area.top());
  } else {
    r.setHeight(height);
  }
  resize(r.size());
  move(r.topLeft());
}

void VexoWindow::SetCustomWindowTitle(const QString& title) {
  _customTitle = title;
  UpdateWindowTitle();
}

void VexoWindow::UpdateWindowTitle() {
  // Translated once, at the first title update, so a translator has to be installed before that.
  static const QString suffix = tr(" - VT4");
  setWindowTitle(QStringLiteral("[*]") + GetWindowTitleToDisplay() + suffix);
}

void VexoWindow::DoInitialResizeIfNecessary() {
  if (!_needsInitialSize) return;
  // Cleared before the timer runs, so a second call in between queues nothing.
  _needsInitialSize = false;
  QTimer::singleShot(0, this, &VexoWindow::DoInitialResize);
}

void VexoWindow::paintEvent(QPaintEvent* e) {
  QMainWindow::paintEvent(e);
  PaintNoirWindowBorder(this);
}

void VexoWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The title needs TypeCode(), which is pure virtual and cannot be called from the constructor,
  // so it is first set here.
  UpdateWindowTitle();
}

}  // namespace vexo
