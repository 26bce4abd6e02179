// MixerServerTimings.h: the durations of the mixer server classes, in run-time microseconds. The
// defaults are the system's; tests and tools may shorten them.
#ifndef VEXO_MIXERD_MIXERSERVERTIMINGS_H
#define VEXO_MIXERD_MIXERSERVERTIMINGS_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

struct MixerServerTimings {
  // How long a host-mode server runs on after its last client left.
  uint64 serverEndDelay = 15 * 1000000ULL;
  // How often a logging session pings its project server.
  uint64 pingInterval = 10 * 1000000ULL;
  // How long a logging session may go without a pong before a start-logging command makes it
  // connect again.
  uint64 pongTimeout = 20 * 1000000ULL;
  // The time budget of one drain of a client session's subscription commands; 0 handles only
  // the one command each pulse must take, and none as commands arrive.
  uint64 drainBudget = 10000;
};

}  // namespace vexo

#endif
