// The time-code half of KZTCPComSession: MIDI time code arriving on a link is assembled into a
// packed time; on the upstream link each assembled time goes to the daemons and consoles as the
// hub's time-code message.
#include <cstring>

#include "korvel/system/Log.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {

namespace {

constexpr uint64 kQuarterFrameGapMicros = 1000000;
constexpr uint64 kContinuousWindowMicros = 2000000;
constexpr uint32 kContinuousMaxFrames = 60;
constexpr uint32 kTimeCodeMessageLength = 18;

// RateCode: the hub's rate code for the MTC rate bits of packed, after the preferences.
uint8 RateCode(uint32 packed) {
  const uint8 ratePreference = GetTimeCodeRatePreference();
  uint8 code = 0;
  switch ((packed >> 29) & 3) {
    case 0:
      code = 4;
      break;
    case 1:
      code = 5;
      break;
    case 2:
      code = (ratePreference == 2) ? 2 : 3;
      break;
    default:
      code = (ratePreference == 1) ? 1 : 0;
      break;
  }
  // Works on the code chosen above, so both preferences can apply: rate bits 2 with rate
  // preference 2 give 2, which drop-frame preference 2 turns into 0. Codes 4 and 5 pass unchanged.
  switch (GetTimeCodeDropFramePreference()) {
    case 1:
      if (code == 0)
        code = 2;
      else if (code == 1)
        code = 3;
      break;
    case 2:
      if (code == 2)
        code = 0;
      else if (code == 3)
        code = 1;
      break;
    default:
      break;
  }
  return code;
}

}  // namespace

// The 0x1F mask drops the rate bits from the hour byte, so 01:02:03:04 gives 108000 + 3600 + 90 +
// 4 = 111694 at any rate.
uint32 KZTCPComSession::CalculateFrames(uint32 t) {
  return ((t >> 24) & 0x1F) * 108000 + ((t >> 16) & 0x7F) * 1800 + ((t >> 8) & 0x7F) * 30 +
         (t & 0x7F);
}

// Builds the time from eight 4-bit pieces that must come in order, 0 to 7, lowest bits first.
// _tcShift is both the position for the next piece and the check on its number: after pieces 0 to
// 2 it is 12, so just piece 3 fits.
void KZTCPComSession::HandleQuarterFrame(const TCPComIOGatewayInfo& record, uint8 data) {
  const uint64 now = GetHubRunTime();
  if (now - _lastQuarterFrameTime > kQuarterFrameGapMicros) ResetTimeCodeAssembly();
  const uint8 piece = (data >> 4) & 7;
  if (_tcShift == 4 * piece) {
    _tcValue |= static_cast<uint32>(data & 0x0F) << _tcShift;
    if (_tcShift < 28) {
      _tcShift = static_cast<uint8>(_tcShift + 4);
      _lastQuarterFrameTime = now;
      return;
    }
    ForwardMTC(record, _tcValue);
  }
  // Reached after the eighth piece and after a piece out of order, which is dropped.
  ResetTimeCodeAssembly();
  _lastQuarterFrameTime = now;
}

// The four bytes come hours first, with the rate bits in the top one: 61 02 03 04 is 01:02:03:04
// with rate bits 3. A full time also ends a quarter-frame assembly in progress, so old pieces
// cannot mix with later ones.
void KZTCPComSession::HandleFullTimeCode(const TCPComIOGatewayInfo& record) {
  if (record.bytes == nullptr || record.numBytes < 4) return;
  const uint32 packed = (static_cast<uint32>(record.bytes[0]) << 24) |
                        (static_cast<uint32>(record.bytes[1]) << 16) |
                        (static_cast<uint32>(record.bytes[2]) << 8) | record.bytes[3];
  _lastQuarterFrameTime = GetHubRunTime();
  ForwardMTC(record, packed);
  ResetTimeCodeAssembly();
}

void KZTCPComSession::ForwardMTC(const TCPComIOGatewayInfo& trigger, uint32 packed) {
  if (_receiveWhat != HUB_WHAT_TO_FRAMES) return;
  const uint64 now = GetHubRunTime();
  const uint32 next = CalculateFrames(packed);
  const uint32 previous = CalculateFrames(_lastForwardedTimeCode);
  const bool forward = next > previous;
  const uint32 distance = forward ? next - previous : previous - next;
  // A small step back is continuous too: from frame 300 to 295 the distance is 5, which gives
  // continuous 1 and forward 0. A repeated time gives 0 for both.
  const bool continuous = next != previous && now - _lastForwardTime <= kContinuousWindowMicros &&
                          distance <= kContinuousMaxFrames;

  // Without a buffer the last forwarded time stays as it was, so the next call does not compare
  // with a time that was not sent.
  tqserverd::SysexBufferRef buf =
      tqserverd::GetSysexBufferFromPool(kTimeCodeMessageLength, tqserverd::SYSEX_MODE_CHECKSUMMED);
  if (!buf.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  uint8* p = buf()->GetPayload();
  // The low 35 bits go out as five 7-bit groups, lowest first, since data bytes in a MIDI sysex
  // must stay below 0x80.
  const uint64 stamp = _lastReceiveTimeStamp;
  const uint8 body[kTimeCodeMessageLength] = {0x1F,
                                              0x7E,
                                              0x31,
                                              HUB_FRAME_ID_ALL,
                                              0x0B,
                                              static_cast<uint8>(stamp & 0x7F),
                                              static_cast<uint8>((stamp >> 7) & 0x7F),
                                              static_cast<uint8>((stamp >> 14) & 0x7F),
                                              static_cast<uint8>((stamp >> 21) & 0x7F),
                                              static_cast<uint8>((stamp >> 28) & 0x7F),
                                              RateCode(packed),
                                              static_cast<uint8>((packed >> 24) & 0x1F),
                                              static_cast<uint8>((packed >> 16) & 0x7F),
                                              static_cast<uint8>((packed >> 8) & 0x7F),
                                              static_cast<uint8>(packed & 0x7F),
                                              0,
                                              static_cast<uint8>(continuous ? 1 : 0),
                                              static_cast<uint8>(forward ? 1 : 0)};
  memcpy(p, body, sizeof(body));
  buf()->Finalize();
  _lastForwardedTimeCode = packed;
  _lastForwardTime = now;

  // p points into buf, and out holds a reference to it as well, so the payload stays valid while
  // the record is handled like one received on this link.
  TCPComIOGatewayInfo out(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_RECORD_SYSEX, p,
                          kTimeCodeMessageLength, trigger.timestamp);
  out.cachedBuffer = buf;
  MessageReceivedFromGateway(korvel::MessageRef(), &out);
}

}  // namespace kztcpcomd
