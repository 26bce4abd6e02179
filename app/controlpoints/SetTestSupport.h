// SetTestSupport.h: helpers for the address and value set tests of this folder only.
#ifndef VEXO_CONTROLPOINTS_SETTESTSUPPORT_H
#define VEXO_CONTROLPOINTS_SETTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "korvel/system/Log.h"

namespace vexo {
namespace testing {

using Addresses = std::vector<ControlPointAddress>;

// Every address a walk of set yields (empty when GetIterator refuses it).
inline Addresses Walk(const IControlPointAddressSet& set) {
  Addresses out;
  ControlPointAddressSetIterator iter;
  if (set.GetIterator(iter) != korvel::B_NO_ERROR) return out;
  for (const ControlPointAddress* a = iter.GetNextAddress(); a; a = iter.GetNextAddress()) {
    out.push_back(*a);
  }
  return out;
}

// The first n values a walk of set yields, as their debug texts; fewer when the walk ends.
inline std::vector<std::string> WalkValues(const IControlPointValueSet& set, uint32 n) {
  std::vector<std::string> out;
  ControlPointValueSetIterator iter;
  if (set.GetIterator(iter) != korvel::B_NO_ERROR) return out;
  for (uint32 i = 0; i < n; i++) {
    const ControlPointValue* v = iter.GetNextValue();
    if (v == nullptr) break;
    out.push_back(v->SaveValueToString().Cstr());
  }
  return out;
}

// The set the default factory rebuilds from set's archive (empty when either step fails).
inline ControlPointAddressSetRef ArchiveRoundTrip(const IControlPointAddressSet& set) {
  korvel::Message msg;
  if (set.SaveToArchive(msg) != korvel::B_NO_ERROR) return ControlPointAddressSetRef();
  return GetDefaultAddressSetFactory().GetControlPointAddressSet(msg);
}
inline ControlPointValueSetRef ArchiveRoundTrip(const IControlPointValueSet& set) {
  korvel::Message msg;
  if (set.SaveToArchive(msg) != korvel::B_NO_ERROR) return ControlPointValueSetRef();
  return GetDefaultValueSetFactory().GetControlPointValueSet(msg);
}

// Int32 values, for readable value tests.
inline ControlPointValue IntValue(int32 i) {
  ControlPointValue v;
  v.SetInt32(i);
  return v;
}

// Collects the log lines logged while it is installed, as "level text".
class ScopedLogCollector {
 public:
  ScopedLogCollector() : _ref(new Collector) { EXPECT_EQ(0, korvel::PutLogCallback(_ref)); }
  ~ScopedLogCollector() { (void)korvel::RemoveLogCallback(_ref); }
  std::vector<std::string> Lines() {
    _ref()->Flush();
    return static_cast<Collector*>(_ref())->lines;
  }

 private:
  class Collector : public korvel::LogLineCallback {
   public:
    void LogLine(long, int level, const char* line) override {
      lines.push_back(std::to_string(level) + " " + line);
    }
    std::vector<std::string> lines;
  };
  korvel::LogCallbackRef _ref;
};

}  // namespace testing
}  // namespace vexo

#endif
