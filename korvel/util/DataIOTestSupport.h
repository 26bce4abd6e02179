// DataIOTestSupport.h: helpers for tests of the descriptor streams: reading with a bounded wait.
#ifndef KORVEL_UTIL_DATAIOTESTSUPPORT_H
#define KORVEL_UTIL_DATAIOTESTSUPPORT_H

#include <poll.h>

#include <functional>
#include <string>

#include "korvel/util/DataIO.h"

namespace korvel {
namespace testing {

// WaitReadable: whether fd becomes readable (or reports an end or error) within timeoutMs.
inline bool WaitReadable(int fd, int timeoutMs = 10000) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// ReadUntil: reads from io (waiting on its select socket) and appends to out until done(out) is
// true, a read answers -1 (lastResult), or nothing arrives for timeoutMs. Returns done(out).
inline bool ReadUntil(DataIO& io, std::string& out,
                      const std::function<bool(const std::string&)>& done,
                      int32* lastResult = nullptr, int timeoutMs = 10000) {
  int32 r = 0;
  while (!done(out)) {
    if (!WaitReadable(io.GetSelectSocket(), timeoutMs)) break;
    char buf[4096];
    r = io.Read(buf, sizeof(buf));
    if (r < 0) break;
    out.append(buf, static_cast<size_t>(r));
    if (r == 0) {
      // A blocking stream that answers 0 after poll said readable is at its end.
      if (lastResult) *lastResult = 0;
      return done(out);
    }
  }
  if (lastResult) *lastResult = r;
  return done(out);
}

// ReadToEnd: reads until a read answers -1 or 0 after the descriptor reported readable; returns
// the final result (0 or -1), or 1 when the end did not come within timeoutMs.
inline int32 ReadToEnd(DataIO& io, std::string& out, int timeoutMs = 10000) {
  for (;;) {
    if (!WaitReadable(io.GetSelectSocket(), timeoutMs)) return 1;
    char buf[4096];
    const int32 r = io.Read(buf, sizeof(buf));
    if (r <= 0) return r;
    out.append(buf, static_cast<size_t>(r));
  }
}

}  // namespace testing
}  // namespace korvel

#endif
