// TableTransferSupport.h: what the project table's clipboard and drag code share: the log line
// of a failed allocation, the depth of a whole-subtree request and the UTF-8 form of batch names.
#ifndef VEXO_QTSUPPORT_TABLETRANSFERSUPPORT_H
#define VEXO_QTSUPPORT_TABLETRANSFERSUPPORT_H

#include <QString>

#include "korvel/util/String.h"

namespace vexo {
namespace transfer {

constexpr char kOutOfMemoryLine[] = "ERROR--OUT OF MEMORY!  (%s:%i)\n";
// A subtree request of this depth has no limit.
constexpr korvel::uint32 kNoDepthLimit = 4294967295u;

inline korvel::String Utf8(const QString& s) { return korvel::String(s.toUtf8().constData()); }

}  // namespace transfer
}  // namespace vexo

#endif
