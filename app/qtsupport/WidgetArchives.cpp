/*
 * Stores window geometry and control values in messages and applies them again. The value
 * functions walk the object tree depth first and stop at each holder, whose descendants are left
 * to it. Saving and restoring must walk in the same order, since an entry is matched to its holder
 * by position alone. The window functions pair the frame's origin with the client area's size,
 * because move() and resize() take just those.
 */
#include "app/qtsupport/WidgetArchives.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "app/qtsupport/VirtualDesktop.h"
#include "korvel/util/Rect.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::uint32;

namespace {

const char kValuesField[] = "values";

// True when every screen is part of the primary screen's one virtual desktop.
bool IsOneVirtualDesktop() {
  // virtualSiblings() includes the screen itself. Two separate screens give 1 sibling against 2
  // screens, so false; without a primary screen the answer is false too.
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary != nullptr && primary->virtualSiblings().size() == QGuiApplication::screens().size();
}

// Adds one entry for o if it is a holder, else descends into its children. The first failure ends
// the whole walk.
status_t SaveHolders(Message& archive, uint32 flags, QObject* o) {
  auto* holder = dynamic_cast<IArchivableControlPointValueHolder*>(o);
  if (holder == nullptr) {
    for (QObject* child : o->children())
      if (SaveHolders(archive, flags, child) != 0) return -1;
    return 0;
  }
  MessageRef entry = korvel::GetMessageFromPool();
  if (entry() == nullptr) return -1;
  if (holder->SaveValueToArchive(*entry(), flags) != 0) return -1;
  return archive.AddMessage(kValuesField, entry) == 0 ? 0 : -1;
}

void SetHolders(const Message& archive, uint32 flags, QObject* o, uint32& index) {
  auto* holder = dynamic_cast<IArchivableControlPointValueHolder*>(o);
  if (holder == nullptr) {
    for (QObject* child : o->children()) SetHolders(archive, flags, child, index);
    return;
  }
  MessageRef entry;
  // The index advances even when no entry is found, which keeps later holders in step: three
  // holders and one entry end at index 3. A holder that rejects its entry does not stop the
  // others.
  if (archive.FindMessage(kValuesField, index++, entry) == 0 && entry() != nullptr)
    (void)holder->SetValueFromArchive(*entry(), flags);
}

}  // namespace

status_t SaveWindowPositionToArchive(const QWidget* w, Message& archive) {
  if (!IsOneVirtualDesktop()) {
    const int screen = QGuiApplication::screens().indexOf(w->screen());
    if (archive.AddInt32("screen", screen) != 0) return -1;
  }
  const korvel::int32 desktop = GetVirtualDesktopForWindow(w);
  if (desktop >= 0 && archive.AddInt32("desktop", desktop) != 0) return -1;
  // A frame at (10, 20) around a 300 by 200 client area is stored as (10, 20, 310, 220).
  const QPoint at = w->frameGeometry().topLeft();
  const QSize size = w->size();
  return archive.AddRect("geometry", korvel::Rect(at.x(), at.y(), at.x() + size.width(),
                                                  at.y() + size.height())) == 0
             ? 0
             : -1;
}

status_t RestoreWindowPositionFromArchive(QWidget* w, const Message& archive, bool restoreDesktop,
                                          bool restoreSize) {
  korvel::int32 desktop;
  // The desktop is applied before "geometry" is looked up, and a failure here does not stop the
  // position from being restored.
  if (restoreDesktop && archive.FindInt32("desktop", desktop) == 0 && desktop >= 0)
    (void)SetVirtualDesktopForWindow(w, static_cast<uint32>(desktop));
  korvel::Rect g;
  if (archive.FindRect("geometry", g) != 0) return -1;
  const int x = static_cast<int>(std::lround(g.left()));
  const int y = static_cast<int>(std::lround(g.top()));
  // The difference is rounded, not the edges: -0.5 to 299.5 gives a width of 300, while the
  // rounded edges -1 and 300 lie 301 apart.
  int width = static_cast<int>(std::lround(g.right() - g.left()));
  int height = static_cast<int>(std::lround(g.bottom() - g.top()));
  // The minimum is applied last: a stored width of 100 with a minimum of 120 becomes 120.
  width = std::max(w->minimumWidth(), std::min(w->maximumWidth(), width));
  height = std::max(w->minimumHeight(), std::min(w->maximumHeight(), height));
  QRect r(x, y, width, height);
  bool onScreen = false;
  // Touching one screen's available area is enough to keep the stored position. The test uses the
  // bounded size even when the size is not restored.
  for (QScreen* s : QGuiApplication::screens()) onScreen = onScreen || s->availableGeometry().intersects(r);
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!onScreen && primary != nullptr) r.moveCenter(primary->availableGeometry().center());
  if (restoreSize) w->resize(width, height);
  w->move(r.topLeft());
  return 0;
}

status_t RecursiveSaveValuesToArchive(Message& archive, uint32 flags, QObject* root,
                                      bool includeRoot) {
  // When root is not a holder, this already visits everything below it and the loop then visits
  // the children again, so three holders make six entries. Restoring needs the same includeRoot to
  // match them up.
  if (includeRoot && SaveHolders(archive, flags, root) != 0) return -1;
  for (QObject* child : root->children())
    if (SaveHolders(archive, flags, child) != 0) return -1;
  return 0;
}

status_t RecursiveSetValuesFromArchive(const Message& archive, uint32 flags, QObject* root,
                                       uint32& index, bool includeRoot) {
  if (includeRoot) SetHolders(archive, flags, root, index);
  for (QObject* child : root->children()) SetHolders(archive, flags, child, index);
  return 0;
}

}  // namespace vexo
