// VirtualDesktop.h: a window's X11 virtual desktop (the _NET_WM_DESKTOP property of its X window),
// behind a small interface: through xcb when the application runs on the xcb platform, else a
// desktop that reads -1 and refuses every write (offscreen, Wayland, no display).
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VIRTUALDESKTOP_H
#define VEXO_QTSUPPORT_VIRTUALDESKTOP_H

#include "korvel/util/KorvelSupport.h"

class QWidget;

namespace vexo {

class IVirtualDesktop {
 public:
  virtual ~IVirtualDesktop() = default;
  // ReadDesktop: the desktop of the window with that native id, or -1 when unknown.
  virtual korvel::int32 ReadDesktop(unsigned long window) = 0;
  // WriteDesktop: replaces the window's desktop property; 0 or -1.
  virtual korvel::status_t WriteDesktop(unsigned long window, korvel::uint32 desktop) = 0;
};

// GetVirtualDesktopInterface: the interface for this application's platform, made on first use;
// never null.
IVirtualDesktop& GetVirtualDesktopInterface();
// SetVirtualDesktopInterface: desktop (not owned) answers in place of the platform's; null
// restores the platform's.
void SetVirtualDesktopInterface(IVirtualDesktop* desktop);

// GetVirtualDesktopForWindow: w's desktop, or -1 (no display, no native window, no property).
korvel::int32 GetVirtualDesktopForWindow(const QWidget* w);

// SetVirtualDesktopForWindow: 0 when w already is on desktop or the property was written, else -1.
korvel::status_t SetVirtualDesktopForWindow(QWidget* w, korvel::uint32 desktop);

// ExamineX11EventForDesktopChange: 1 for a map notification (type 19), -1 for an unmap
// notification (type 18), 0 for any other event type.
korvel::int32 ExamineX11EventForDesktopChange(int eventType);

}  // namespace vexo

#endif
