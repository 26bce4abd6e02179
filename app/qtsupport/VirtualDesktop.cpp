/*
 * Reads and writes the desktop number kept in a property on a top-level X window. The widget
 * functions check for a native window, then go through the current interface: an installed one if
 * set, else one that MakeInterface chooses for the process. That choice is fixed at the first call
 * that finds nothing installed, so the application object has to exist by then for xcb to be
 * picked. A read gives -1 when the desktop is unknown.
 */
#include "app/qtsupport/VirtualDesktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;

namespace {

class NullVirtualDesktop : public IVirtualDesktop {
 public:
  int32 ReadDesktop(unsigned long) override { return -1; }
  status_t WriteDesktop(unsigned long, uint32) override { return korvel::B_ERROR; }
};

class XcbVirtualDesktop : public IVirtualDesktop {
 public:
  explicit XcbVirtualDesktop(xcb_connection_t* c) : _c(c) {}

  // The request asks for one 32-bit unit. xcb answers for a missing property with format 0 and no
  // data, hence the format and length tests before the value is copied out. The reply is allocated
  // by xcb and has to be freed here.
  int32 ReadDesktop(unsigned long window) override {
    const xcb_atom_t atom = DesktopAtom();
    if (atom == XCB_ATOM_NONE || window == 0) return -1;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(_c,
                               xcb_get_property(_c, 0, static_cast<xcb_window_t>(window), atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                               nullptr);
    if (reply == nullptr) return -1;
    int32 desktop = -1;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      uint32 value;
      memcpy(&value, xcb_get_property_value(reply), sizeof(value));
      desktop = static_cast<int32>(value);
    }
    free(reply);
    return desktop;
  }

  // The checked request waits for the server, so an error such as a bad window id is known on
  // return instead of turning up later in the event queue.
  status_t WriteDesktop(unsigned long window, uint32 desktop) override {
    const xcb_atom_t atom = DesktopAtom();
    if (atom == XCB_ATOM_NONE || window == 0) return korvel::B_ERROR;
    xcb_generic_error_t* error =
        xcb_request_check(_c, xcb_change_property_checked(_c, XCB_PROP_MODE_REPLACE,
                                                          static_cast<xcb_window_t>(window), atom,
                                                          XCB_ATOM_CARDINAL, 32, 1, &desktop));
    if (error != nullptr) {
      free(error);
      return korvel::B_ERROR;
    }
    return korvel::B_NO_ERROR;
  }

 private:
  // Asks the server once and caches the atom. A failed request leaves XCB_ATOM_NONE, so the next
  // call tries again. The name length sent is 15, without the terminating zero.
  xcb_atom_t DesktopAtom() {
    if (_atom != XCB_ATOM_NONE) return _atom;
    static const char kName[] = "_NET_WM_DESKTOP";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, sizeof(kName) - 1, kName), nullptr);
    if (reply != nullptr) {
      _atom = reply->atom;
      free(reply);
    }
    return _atom;
  }

  // Borrowed from Qt, which keeps ownership; this class does not disconnect it.
  xcb_connection_t* _c;
  xcb_atom_t _atom = XCB_ATOM_NONE;
};

std::unique_ptr<IVirtualDesktop> MakeInterface() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
      if (x11->connection() != nullptr)
        return std::make_unique<XcbVirtualDesktop>(x11->connection());
    }
  }
  return std::make_unique<NullVirtualDesktop>();
}

}  // namespace

namespace {
IVirtualDesktop* gInstalledDesktop = nullptr;
}  // namespace

IVirtualDesktop& GetVirtualDesktopInterface() {
  if (gInstalledDesktop != nullptr) return *gInstalledDesktop;
  static std::unique_ptr<IVirtualDesktop> desktop = MakeInterface();
  return *desktop;
}

void SetVirtualDesktopInterface(IVirtualDesktop* desktop) { gInstalledDesktop = desktop; }

int32 GetVirtualDesktopForWindow(const QWidget* w) {
  // winId() would create a native window for a widget that has none, so windowHandle() is tested
  // first.
  if (w == nullptr || w->window()->windowHandle() == nullptr) return -1;
  return GetVirtualDesktopInterface().ReadDesktop(w->window()->winId());
}

status_t SetVirtualDesktopForWindow(QWidget* w, uint32 desktop) {
  if (w == nullptr || w->window()->windowHandle() == nullptr) return korvel::B_ERROR;
  // A window already on desktop 3 needs no write for 3. Without the property the read gives -1, so
  // the same request goes on to the write.
  if (GetVirtualDesktopForWindow(w) == static_cast<int32>(desktop)) return korvel::B_NO_ERROR;
  return GetVirtualDesktopInterface().WriteDesktop(w->window()->winId(), desktop);
}

int32 ExamineX11EventForDesktopChange(int eventType) {
  if (eventType == 19) return 1;
  if (eventType == 18) return -1;
  return 0;
}

}  // namespace vexo
