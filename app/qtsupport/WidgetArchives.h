// WidgetArchives.h: bringing windows and control values back where the operator left them. The
// window position archive holds "screen" (only when the screens are separate desktops), "desktop"
// (the virtual desktop, when known) and "geometry" (left and top with the frame, right and bottom
// one past the client area). The widget values archive holds one "values" entry per value holder
// below a widget, in widget-tree order; the entry index is the only link to its holder.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_WIDGETARCHIVES_H
#define VEXO_QTSUPPORT_WIDGETARCHIVES_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"

class QObject;
class QWidget;

namespace vexo {

korvel::status_t SaveWindowPositionToArchive(const QWidget* w, korvel::Message& archive);
// RestoreWindowPositionFromArchive: -1 (and, but for the desktop, nothing changed) without
// "geometry". Halves round away from zero, sizes are bounded by w's limits, a rectangle on no
// screen is centred on the default one; with restoreSize false only the position moves.
korvel::status_t RestoreWindowPositionFromArchive(QWidget* w, const korvel::Message& archive,
                                                  bool restoreDesktop, bool restoreSize);

// RecursiveSaveValuesToArchive: -1 on the first holder that fails (entries so far stay).
korvel::status_t RecursiveSaveValuesToArchive(korvel::Message& archive, korvel::uint32 flags,
                                              QObject* root, bool includeRoot);
// RecursiveSetValuesFromArchive: reads entries from index on and advances it once per holder, so
// calls can share one archive; holders past the last entry stay unchanged. Returns 0.
korvel::status_t RecursiveSetValuesFromArchive(const korvel::Message& archive,
                                               korvel::uint32 flags, QObject* root,
                                               korvel::uint32& index, bool includeRoot);

}  // namespace vexo

#endif
