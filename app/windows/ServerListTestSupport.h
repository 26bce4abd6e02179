// ServerListTestSupport.h: for this folder's server-list tests, lists of server entries written
// as (name, address) pairs.
#ifndef VEXO_WINDOWS_SERVERLISTTESTSUPPORT_H
#define VEXO_WINDOWS_SERVERLISTTESTSUPPORT_H

#include <initializer_list>
#include <utility>

#include "app/windows/ServerEntry.h"
#include "korvel/util/Queue.h"

namespace vexo {
namespace testing {

inline korvel::Queue<ServerEntry> ServerEntries(
    std::initializer_list<std::pair<const char*, const char*>> list) {
  korvel::Queue<ServerEntry> q;
  for (const auto& e : list) {
    (void)q.AddTail(ServerEntry(QString::fromUtf8(e.first), korvel::String(e.second)));
  }
  return q;
}

}  // namespace testing
}  // namespace vexo

#endif
