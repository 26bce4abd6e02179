// PortTestSupport.h: ports for tests that start servers of their own, in parallel with other
// tests. A port the system hands out for bind(0) comes from the same range as the local ports of
// outgoing connections, so between the test choosing it and its server binding it, any connection
// of any test may take it. The ports here are chosen below that range instead, at random, and
// checked free for TCP and UDP on every address.
#ifndef KORVEL_SYSTEM_PORTTESTSUPPORT_H
#define KORVEL_SYSTEM_PORTTESTSUPPORT_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace korvel {
namespace testing {

// IsPortFreeEverywhere: whether port can be bound just now for TCP and for UDP on every address.
inline bool IsPortFreeEverywhere(int port) {
  if (port <= 0 || port > 65535) return false;
  bool free = true;
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int s = socket(AF_INET, type, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    free = free && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
  }
  return free;
}

// ClaimName: 1 when this process now holds name alone among the processes of this user (a local
// socket in the abstract namespace named after both stays bound until the process ends; its
// children do not inherit it across exec), 0 when another process holds it, -1 when no socket
// could be made to try (say, no descriptor left).
inline int ClaimName(const std::string& name) {
  const std::string full = "vexo-test-" + std::to_string(getuid()) + "-" + name;
  sockaddr_un a{};
  if (full.size() + 1 > sizeof(a.sun_path)) return -1;
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path + 1, full.data(), full.size());  // a leading 0: the abstract namespace
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  if (bind(s, reinterpret_cast<const sockaddr*>(&a), length) != 0) {
    close(s);
    return 0;
  }
  return 1;  // left open: the claim lasts as long as this process
}

// ClaimForThisProcess: whether this process now holds name alone (ClaimName). Tests that share a
// set of fixed ports, such as a simulator instance's, claim it before using it.
inline bool ClaimForThisProcess(const std::string& name) { return ClaimName(name) == 1; }

// ClaimSimulatorInstance: whether this process now holds simulator instance n alone (ClaimName).
// Between a test finding an instance's ports free and its daemons binding them, another test
// program could otherwise find them free too.
inline bool ClaimSimulatorInstance(uint32_t n) {
  return ClaimForThisProcess("simulator-instance-" + std::to_string(n));
}

// IsSimulatorPort: whether port is one a simulator instance (0 to 100) serves on, or lies among
// its default meter sockets: tests running a whole rig take those after checking them free.
inline bool IsSimulatorPort(int port) {
  if (port >= 24000 && port <= 25100) return true;
  for (const int base : {2980, 8000, 8080, 12304, 14001, 14002, 14005}) {
    const int off = port - base;
    if (off >= 0 && off <= 100 * 100 && off % 100 == 0) return true;
  }
  return false;
}

// UnusedPortBase: a port p outside the system's range of local ports such that p + offset is
// free for TCP and UDP for every offset given (all at or above 0); 0 when none was found. No
// p + offset is a simulator port, and each is claimed for this process (ClaimName), so no other
// test program is handed it while this one runs.
inline uint16_t UnusedPortBase(const std::vector<int>& offsets = {0}) {
  int low = 32768;
  int high = 60999;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  if (!(range >> low >> high)) {
    low = 32768;
    high = 60999;
  }
  int span = 0;
  for (const int o : offsets) span = (o > span) ? o : span;
  // Below the range when there is room there, else above it.
  int first = 10000;
  int last = low - 1 - span;
  if (last - first < 1000) {
    first = high + 1;
    last = 65535 - span;
  }
  if (last <= first) return 0;
  static std::atomic<uint32_t> draws{0};
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint32_t state = static_cast<uint32_t>(getpid()) * 2654435761u ^
                   static_cast<uint32_t>(now.tv_nsec) ^ (draws.fetch_add(1) * 40503u);
  for (int tries = 0; tries < 1000; tries++) {
    state = state * 1664525u + 1013904223u;
    const int base = first + static_cast<int>((state >> 8) % static_cast<uint32_t>(last - first));
    bool free = true;
    for (const int o : offsets) {
      free = free && !IsSimulatorPort(base + o) && IsPortFreeEverywhere(base + o);
    }
    // Held already by this process or another: another draw. A claim that cannot be tried
    // leaves the port to the check above.
    for (const int o : offsets) free = free && ClaimName("port-" + std::to_string(base + o)) != 0;
    if (free) return static_cast<uint16_t>(base);
  }
  return 0;
}

}  // namespace testing
}  // namespace korvel

#endif
