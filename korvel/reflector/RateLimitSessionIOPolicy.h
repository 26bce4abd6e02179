// RateLimitSessionIOPolicy.h: an I/O policy that caps the combined byte rate of its holders.
#ifndef KORVEL_REFLECTOR_RATELIMITSESSIONIOPOLICY_H
#define KORVEL_REFLECTOR_RATELIMITSESSIONIOPOLICY_H

#include "korvel/reflector/AbstractSessionIOPolicy.h"

namespace korvel {

// RateLimitSessionIOPolicy: a leaky bucket. Bytes moved by any holder raise a tally that drains
// at maxRate bytes per second; holders are admitted only while the tally is below half of
// byteLimit, and the admitted holders share the room left below byteLimit equally. A maxRate of
// 0 blocks every transfer. While holders are held back the policy asks for a pulse at the time
// the tally will have drained to 0.
//
// Same thread rules as AbstractSessionIOPolicy.
class RateLimitSessionIOPolicy : public AbstractSessionIOPolicy {
 public:
  // maxRate in bytes per second, byteLimit in bytes; empty tally, no tally time yet.
  RateLimitSessionIOPolicy(uint32 maxRate, uint32 byteLimit);
  ~RateLimitSessionIOPolicy() override = default;

  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  // Pulse: drains the tally up to now and makes now the last tally time, so that the drain is
  // never counted twice.
  void Pulse(uint64 now, uint64 scheduledTime) override;

  void PolicyHolderAdded(const PolicyHolder& holder) override;
  void PolicyHolderRemoved(const PolicyHolder& holder) override;
  void BeginIO(uint64 now) override;
  bool OkayToTransfer(const PolicyHolder& holder) override;
  // GetMaxTransferChunkSize: the room below the byte limit divided among the admitted holders;
  // 0 when the tally is at or above the limit, or when nobody was admitted this cycle.
  uint32 GetMaxTransferChunkSize(const PolicyHolder& holder) override;
  void BytesTransferred(const PolicyHolder& holder, uint32 numBytes) override;
  void EndIO(uint64 now) override;

  uint32 GetMaxRate() const { return _maxRate; }
  uint32 GetByteLimit() const { return _byteLimit; }
  uint32 GetTally() const { return _tally; }
  uint64 GetLastTallyTime() const { return _lastTallyTime; }
  uint32 GetNumParticipants() const { return _numParticipants; }

 private:
  void UpdateTransferTally(uint64 now);

  uint32 _maxRate;
  uint32 _byteLimit;
  uint64 _lastTallyTime;
  uint32 _tally;
  uint32 _numParticipants;
};

using RateLimitSessionIOPolicyRef = Ref<RateLimitSessionIOPolicy>;

}  // namespace korvel

#endif
