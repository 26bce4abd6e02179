// UtilTestSupport.h: helpers for the tests of this folder only.
#ifndef VEXO_UTIL_UTILTESTSUPPORT_H
#define VEXO_UTIL_UTILTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {
namespace testing {

constexpr int16 kInput = -114, kOutput = -113, kLevel = -94, kMute = -91, kMeter = -88;

// (Input, Level, index) and friends.
inline ControlPointAddress Lvl(int16 index, int16 extra = 0) {
  return ControlPointAddress(kInput, kLevel, index, extra);
}

inline ControlPointValue FloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// Every address the set yields, in order (empty when it cannot be walked).
inline std::vector<ControlPointAddress> Walk(const IControlPointAddressSet& set) {
  std::vector<ControlPointAddress> out;
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return out;
  const ControlPointAddress* a;
  while ((a = it.GetNextAddress()) != nullptr) out.push_back(*a);
  return out;
}

// The first n values the set yields (fewer when it ends).
inline std::vector<ControlPointValue> Values(const IControlPointValueSet& set, uint32 n) {
  std::vector<ControlPointValue> out;
  ControlPointValueSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return out;
  const ControlPointValue* v;
  while ((out.size() < n) && ((v = it.GetNextValue()) != nullptr)) out.push_back(*v);
  return out;
}

// Keeps every log line while it exists.
class CollectedLog {
 public:
  CollectedLog() : _ref(new Collector) { EXPECT_EQ(0, korvel::PutLogCallback(_ref)); }
  ~CollectedLog() { korvel::RemoveLogCallback(_ref); }
  CollectedLog(const CollectedLog&) = delete;
  CollectedLog& operator=(const CollectedLog&) = delete;
  const std::vector<std::string>& Lines() {
    _ref()->Flush();
    return static_cast<Collector*>(_ref())->lines;
  }

 private:
  class Collector : public korvel::LogLineCallback {
   public:
    void LogLine(long, int, const char* line) override { lines.push_back(line); }
    std::vector<std::string> lines;
  };
  korvel::LogCallbackRef _ref;
};

}  // namespace testing
}  // namespace vexo

#endif
