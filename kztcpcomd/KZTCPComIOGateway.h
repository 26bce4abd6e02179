// KZTCPComIOGateway.h: the gateway of every hub link. Received messages become
// TCPComIOGatewayInfo records for the session; queued Messages with raw "sysex" entries become
// framed, checksummed sysexes.
#ifndef KZTCPCOMD_KZTCPCOMIOGATEWAY_H
#define KZTCPCOMD_KZTCPCOMIOGATEWAY_H

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "kztcpcomd/HubValues.h"

namespace kztcpcomd {

// KZTCPComIOGateway: checksum verification is off at construction (the hub re-checksums every
// copy it forwards); a session that wants corrupt frame sysexes dropped turns it back on with
// SetSkipChecksumCheck(false). The receiver must be a KZTCPComSession (or take records the same
// way: a null Message or an empty one of what code 4, and the record as user data, valid for
// the call only). One thread.
class KZTCPComIOGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  KZTCPComIOGateway();

  // SysexReceived: mode 0 gives a record of what 1 (a hub command: more than 4 bytes starting
  // 1F 7E 30) or 0; with a target frame filter other than 127 a mode-0 message is dropped unless
  // it has 4 bytes and its target is the filter or at least 3E. Mode 1 (a full time code) gives
  // what 4 with the time packed into 4 bytes, hours first; mode 2 goes through
  // HandleQuarterFrameMTCMessage; mode 4 gives what 0; mode 3 is ignored. Returns 0.
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* data,
                         uint32 length, int32 mode, uint64* timeStamp) override;

  // ParseMessage: every raw "sysex" entry of msg, in order, becomes one mode-0 sysex at normal
  // priority. -1 for a null reference, a Message without "sysex" entries, an empty entry or when a
  // buffer cannot be had or queued (the other entries are still tried).
  status_t ParseMessage(const korvel::MessageRef& msg) override;

  // HandleQuarterFrameMTCMessage: delivers a quarter-frame record (what 80000000 hex + data).
  void HandleQuarterFrameMTCMessage(korvel::AbstractGatewayMessageReceiver& receiver, uint8 data,
                                    uint64* timeStamp);

  void SetTargetFrameFilter(uint8 id) { _targetFrameFilter = id; }
  uint8 GetTargetFrameFilter() const { return _targetFrameFilter; }

 private:
  uint8 _targetFrameFilter;
};

}  // namespace kztcpcomd

#endif
