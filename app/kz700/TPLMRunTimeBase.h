// TPLMRunTimeBase.h: the record of a running simulated disk deck: the run time at which it last
// started or was re-anchored, and its position in samples at that moment. Flattens to 16 bytes:
// the run time, then the position, each a little-endian int64.
#ifndef VEXO_KZ700_TPLMRUNTIMEBASE_H
#define VEXO_KZ700_TPLMRUNTIMEBASE_H

#include "korvel/util/Flattenable.h"

namespace tplmd {

using korvel::int64;
using korvel::status_t;
using korvel::uint32;
using korvel::uint8;

constexpr uint32 TPLM_RUN_TIME_BASE_TYPE_CODE = korvel::FourCC("tlrk");

class TPLMRunTimeBase : public korvel::Flattenable {
 public:
  TPLMRunTimeBase() = default;
  TPLMRunTimeBase(int64 runTime, int64 position) : _runTime(runTime), _position(position) {}

  int64 GetRunTime() const { return _runTime; }
  int64 GetPosition() const { return _position; }
  void Set(int64 runTime, int64 position) {
    _runTime = runTime;
    _position = position;
  }

  bool IsFixedSize() const override { return true; }
  uint32 TypeCode() const override { return TPLM_RUN_TIME_BASE_TYPE_CODE; }
  uint32 FlattenedSize() const override { return 16; }
  void Flatten(uint8* buffer) const override;
  // Fewer than 8 bytes: -1 and nothing changes; 8 to 15: the run time is taken, then -1;
  // 16 or more: both fields, 0.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  int64 _runTime = 0;
  int64 _position = 0;
};

}  // namespace tplmd

#endif
