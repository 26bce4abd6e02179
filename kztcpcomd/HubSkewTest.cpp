/*
 * Measures how far each remote clock drifts from the hub's own between two stamps. DoLatencyTest
 * walks the records of a body and hands each time stamp to CheckStamp, which compares it with the
 * pair stored for that clock and then replaces the pair. The table outlives the call, so results
 * depend on the order of the stamps until ResetSkewTable zeroes it.
 */
#include "kztcpcomd/HubSkewTest.h"

#include <cstdlib>

#include "korvel/system/Log.h"

namespace kztcpcomd {

namespace {

struct SkewStamps {
  korvel::int16 remote;
  korvel::int16 local;
};
SkewStamps _skewTable[256];

uint64 SevenBitGroups(const uint8* p, uint32 groups) {
  uint64 v = 0;
  for (uint32 i = 0; i < groups; i++) v |= static_cast<uint64>(p[i] & 0x7F) << (7 * i);
  return v;
}

void CheckStamp(uint32 v, int32 thresholdMs) {
  SkewStamps& s = _skewTable[v >> 24];
  const korvel::int16 remote = static_cast<korvel::int16>(v & 0xFFFF);
  const korvel::int16 local = static_cast<korvel::int16>((GetHubCurrentTime() / 64) & 0xFFFF);
  if ((v & (1u << 17)) == 0) {
    // Stamps are 16-bit counts of 64 microsecond ticks and wrap about every 4.2 s. The cast back
    // to int16 keeps a difference right across the wrap: from 65530 to 4 it is 10.
    const korvel::int16 remoteDiff = static_cast<korvel::int16>(remote - s.remote);
    const korvel::int16 localDiff = static_cast<korvel::int16>(local - s.local);
    const long skew =
        static_cast<long>(static_cast<korvel::int16>(localDiff - remoteDiff)) * 64 / 1000;
    if (labs(skew) >= thresholdMs) {
      char label[32];
      snprintf(label, sizeof(label), "Skew Clock %u:", static_cast<unsigned>(v >> 24));
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "%s Detected %lims skew (local_diff=%ims (%i/%i) ts_diff=%ims (%i/%i))\n",
                      label, skew, static_cast<int>(localDiff * 64 / 1000), static_cast<int>(local),
                      static_cast<int>(s.local), static_cast<int>(remoteDiff * 64 / 1000),
                      static_cast<int>(remote), static_cast<int>(s.remote));
    }
  }
  s.remote = remote;
  s.local = local;
}

}  // namespace

void DoLatencyTest(const uint8* bytes, uint32 count, int32 thresholdMs) {
  uint64 i = 6;
  while (i < count) {
    const uint8 tag = bytes[i];
    uint64 next = i + 1;
    if (tag == 0) {
      next = i + 7;
    } else if (tag >= 1 && tag <= 3) {
      if (i + 1 >= count) return;
      next = i + 2 + bytes[i + 1];
    } else if (tag == 4) {
      if (i + 7 > count) return;
      // The length counts from its own first group at i + 2, and the 64-bit sum cannot wrap on a
      // 35-bit length.
      next = i + 2 + SevenBitGroups(bytes + i + 2, 5);
    } else if (tag == 0x7E) {
      if (i + 6 > count) return;
      CheckStamp(static_cast<uint32>(SevenBitGroups(bytes + i + 1, 5)), thresholdMs);
      next = i + 6;
    }
    if (next > count) return;
    i = next;
  }
}

void ResetSkewTable() {
  for (SkewStamps& s : _skewTable) s = SkewStamps{0, 0};
}

}  // namespace kztcpcomd
