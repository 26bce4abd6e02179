// A test helper, not a shipped program: runs the hub daemon as the executive would, after taking
// its own leading words that shorten the hub's timers (in milliseconds):
//   kztcpcomd_testhub [keepalive_ms=N] [announce_ms=N] [restart_ms=N] [connect_ms=N]
//                     [launch_ms=N] [execarea=<name>] <hub words...>
#include <cstdlib>
#include <cstring>

#include "korvel/system/SetupSystem.h"
#include "kzgrxd/LocalDaemons.h"
#include "kztcpcomd/KZTCPComServer.h"

namespace {

bool TakeMillis(const char* word, const char* key, korvel::uint64& out) {
  const size_t n = strlen(key);
  if (strncmp(word, key, n) != 0 || word[n] != '=') return false;
  out = static_cast<korvel::uint64>(strtoull(word + n + 1, nullptr, 10)) * 1000;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  korvel::CompleteSetupSystem css;
  kztcpcomd::HubTimings t;
  int first = 1;
  for (; first < argc; first++) {
    const char* w = argv[first];
    if (TakeMillis(w, "keepalive_ms", t.keepAlive) ||
        TakeMillis(w, "announce_ms", t.announcement) || TakeMillis(w, "restart_ms", t.restart) ||
        TakeMillis(w, "connect_ms", t.connectTimeout) ||
        TakeMillis(w, "launch_ms", t.launchDelay)) {
      continue;
    }
    if (strncmp(w, "execarea=", 9) == 0) {
      kzgrxd::SetExecutionAreaName(w + 9);
      continue;
    }
    break;
  }
  kztcpcomd::SetHubTimings(t);
  argv[first - 1] = argv[0];
  return kztcpcomdmain(argc - first + 1, argv + first - 1);
}
