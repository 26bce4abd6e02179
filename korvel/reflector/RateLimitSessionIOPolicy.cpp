/*
 * Limits transfer rates with a tally of bytes that drains as time passes. A cycle runs BeginIO,
 * then OkayToTransfer for the holders, then GetMaxTransferChunkSize, then BytesTransferred. The
 * admissions must all come before the first chunk size, because their number divides the room.
 */
#include "korvel/reflector/RateLimitSessionIOPolicy.h"

namespace korvel {

RateLimitSessionIOPolicy::RateLimitSessionIOPolicy(uint32 maxRate, uint32 byteLimit)
    : _maxRate(maxRate), _byteLimit(byteLimit), _lastTallyTime(0), _tally(0), _numParticipants(0) {}

void RateLimitSessionIOPolicy::UpdateTransferTally(uint64 now) {
  if (_maxRate == 0) {
    _tally = 0xFFFFFFFF;
    return;
  }
  // Without an earlier tally time the elapsed time is unknown, so everything counts as drained.
  uint32 drained = 0xFFFFFFFF;
  if (_lastTallyTime != 0) {
    const uint64 elapsed = (now > _lastTallyTime) ? (now - _lastTallyTime) : 0;
    // Clamped rather than cut to 32 bits: a long idle spell must drain everything, not wrap
    // around to a small amount.
    if (elapsed <= (KORVEL_TIME_NEVER / _maxRate)) {
      // Times are in microseconds: at 1000 bytes per second, 10000 of them drain 10 bytes.
      const uint64 d = (elapsed * _maxRate) / 1000000;
      drained = (d >= 0xFFFFFFFF) ? 0xFFFFFFFF : static_cast<uint32>(d);
    }
  }
  _tally = (drained >= _tally) ? 0 : (_tally - drained);
}

void RateLimitSessionIOPolicy::BeginIO(uint64 now) {
  UpdateTransferTally(now);
  _lastTallyTime = now;
  _numParticipants = 0;
  // The drain has changed the tally, so a pulse time worked out earlier no longer fits.
  if (_tally >= (_byteLimit / 2)) InvalidatePulseTime(true);
}

bool RateLimitSessionIOPolicy::OkayToTransfer(const PolicyHolder& /*holder*/) {
  if (_maxRate == 0 || _tally >= (_byteLimit / 2)) return false;
  _numParticipants++;
  return true;
}

uint32 RateLimitSessionIOPolicy::GetMaxTransferChunkSize(const PolicyHolder& /*holder*/) {
  if (_tally >= _byteLimit || _numParticipants == 0) return 0;
  return (_byteLimit - _tally) / _numParticipants;
}

void RateLimitSessionIOPolicy::BytesTransferred(const PolicyHolder& /*holder*/, uint32 numBytes) {
  // Stops at the maximum, since a wrapped tally would look almost empty.
  _tally = (numBytes > (0xFFFFFFFF - _tally)) ? 0xFFFFFFFF : (_tally + numBytes);
}

void RateLimitSessionIOPolicy::EndIO(uint64 /*now*/) {}

uint64 RateLimitSessionIOPolicy::GetPulseTime(uint64 now, uint64 /*prevResult*/) {
  if (_maxRate == 0 || _tally < (_byteLimit / 2)) return KORVEL_TIME_NEVER;
  return now + (static_cast<uint64>(_tally) * 1000000) / _maxRate;
}

void RateLimitSessionIOPolicy::Pulse(uint64 now, uint64 /*scheduledTime*/) {
  UpdateTransferTally(now);
  _lastTallyTime = now;
}

void RateLimitSessionIOPolicy::PolicyHolderAdded(const PolicyHolder& /*holder*/) {}
void RateLimitSessionIOPolicy::PolicyHolderRemoved(const PolicyHolder& /*holder*/) {}

}  // namespace korvel
