#include "app/osc/OSCTimeTag.h"

namespace vexo {

namespace {

// Seconds from 1 January 1900 to 1 January 1970.
constexpr korvel::int64 kSecondsFrom1900To1970 = 2208988800LL;
constexpr uint32 kFractionPerMicrosecond = 4295;
constexpr uint64 kTwoTo32 = static_cast<uint64>(1) << 32;

}  // namespace

OSCTimeTag OSCTT_PlusSeconds(OSCTimeTag tag, float seconds) {
  const double delta = static_cast<double>(seconds) * static_cast<double>(kTwoTo32);
  // A float reaches 2^63 long before any real use; the bounds only keep the cast defined.
  if (delta >= 9.2e18) return OSCTT_BiggestPossibleTimeTag();
  if (delta <= -9.2e18) return 0;
  return tag + static_cast<uint64>(static_cast<korvel::int64>(delta));
}

int OSCTT_Compare(OSCTimeTag a, OSCTimeTag b) { return (a < b) ? -1 : ((a > b) ? 1 : 0); }

OSCTimeTag OSCTT_TimeFromTimeVal(const struct timeval& tv) {
  const uint64 seconds =
      static_cast<uint64>(static_cast<korvel::int64>(tv.tv_sec) + kSecondsFrom1900To1970);
  uint64 fraction = static_cast<uint64>(tv.tv_usec) * kFractionPerMicrosecond;
  if (fraction > 0xFFFFFFFFULL) fraction = 0xFFFFFFFFULL;
  return ((seconds & 0xFFFFFFFFULL) << 32) | fraction;
}

OSCTimeTag OSCTT_CurrentTime() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return OSCTT_TimeFromTimeVal(tv);
}

OSCTimeTag KORVELTimeToOSCTime(uint64 microseconds) {
  if (microseconds == korvel::KORVEL_TIME_NEVER) return OSCTT_BiggestPossibleTimeTag();
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(microseconds / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  return OSCTT_TimeFromTimeVal(tv);
}

uint64 OSCTimeToKORVELTime(OSCTimeTag tag) {
  if (tag == OSCTT_Immediately()) return 0;
  if (tag == OSCTT_BiggestPossibleTimeTag()) return korvel::KORVEL_TIME_NEVER;
  korvel::int64 seconds = static_cast<korvel::int64>(tag >> 32);
  seconds -= kSecondsFrom1900To1970;
  if (seconds < 0) return 0;
  const uint64 micros = static_cast<uint64>(tag & 0xFFFFFFFFULL) / kFractionPerMicrosecond;
  return static_cast<uint64>(seconds) * 1000000 + micros;
}

}  // namespace vexo
