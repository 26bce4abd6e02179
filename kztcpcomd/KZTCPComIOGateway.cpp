/*
 * Turns messages cut out of the incoming stream into records for the session, and queued Messages
 * into outgoing sysexes. The receive side switches on the mode, drops what is too short or meant
 * for another frame, and delivers the rest at once. Dropped messages still return B_NO_ERROR, so
 * they don't count as an error of the link. The send side queues one finished buffer for each
 * usable raw entry.
 */
#include "kztcpcomd/KZTCPComIOGateway.h"

#include <cstring>

#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {

KZTCPComIOGateway::KZTCPComIOGateway() : _targetFrameFilter(HUB_FRAME_ID_NONE) {
  SetSkipChecksumCheck(true);
}

status_t KZTCPComIOGateway::SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver,
                                          const uint8* data, uint32 length, int32 mode,
                                          uint64* timeStamp) {
  switch (mode) {
    case tqserverd::SYSEX_MODE_CHECKSUMMED: {
      if (_targetFrameFilter != HUB_FRAME_ID_NONE) {
        if (length < 4) return korvel::B_NO_ERROR;
        // The low six bits name the target: with a filter of 5, a byte of 45 hex counts as 5 and
        // passes, 7 is dropped, and 3E and 3F pass whatever the filter.
        const uint8 target = data[3] & 0x3F;
        if (target != _targetFrameFilter && target < HUB_FRAME_ID_HOST) return korvel::B_NO_ERROR;
      }
      const bool command = length > 4 && data[0] == 0x1F && data[1] == 0x7E && data[2] == 0x30;
      TCPComIOGatewayInfo record(mode, command ? HUB_RECORD_HUB_COMMAND : HUB_RECORD_SYSEX, data,
                                 length, timeStamp);
      receiver.DeliverMessage(korvel::MessageRef(), &record);
      break;
    }
    case tqserverd::SYSEX_MODE_TIMECODE: {
      // 7F <device> 01 01 hh mm ss ff
      if (length < 8) return korvel::B_NO_ERROR;
      korvel::MessageRef msg = korvel::GetMessageFromPool(HUB_RECORD_FULL_TIME_CODE);
      if (!msg.IsValid()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_NO_ERROR;
      }
      // The time starts after the four header bytes: 7F 7F 01 01 21 02 03 04 hands on 21 02 03 04.
      TCPComIOGatewayInfo record(mode, HUB_RECORD_FULL_TIME_CODE, data + 4, 4, timeStamp);
      receiver.DeliverMessage(msg, &record);
      break;
    }
    case tqserverd::SYSEX_MODE_QUARTER:
      if (length >= 1) HandleQuarterFrameMTCMessage(receiver, data[0], timeStamp);
      break;
    case tqserverd::SYSEX_MODE_PLAIN: {
      TCPComIOGatewayInfo record(mode, HUB_RECORD_SYSEX, data, length, timeStamp);
      receiver.DeliverMessage(korvel::MessageRef(), &record);
      break;
    }
    default:
      break;
  }
  return korvel::B_NO_ERROR;
}

void KZTCPComIOGateway::HandleQuarterFrameMTCMessage(
    korvel::AbstractGatewayMessageReceiver& receiver, uint8 data, uint64* timeStamp) {
  // The data byte travels inside the what code, so the record needs no data pointer: 23 hex gives
  // 80000023 hex.
  TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_QUARTER, HUB_RECORD_QUARTER_FRAME + data,
                             nullptr, 0, timeStamp);
  receiver.DeliverMessage(korvel::MessageRef(), &record);
}

status_t KZTCPComIOGateway::ParseMessage(const korvel::MessageRef& msg) {
  if (!msg.IsValid()) return korvel::B_ERROR;
  status_t result = korvel::B_NO_ERROR;
  uint32 i = 0;
  const void* p = nullptr;
  uint32 n = 0;
  for (; msg()->FindData("sysex", korvel::TYPE_CODE_RAW, i, &p, &n) == korvel::B_NO_ERROR; i++) {
    if (n == 0) {
      result = korvel::B_ERROR;
      continue;
    }
    tqserverd::SysexBufferRef buf =
        tqserverd::GetSysexBufferFromPool(n, tqserverd::SYSEX_MODE_CHECKSUMMED);
    if (!buf.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      result = korvel::B_ERROR;
      continue;
    }
    memcpy(buf()->GetPayload(), p, n);
    buf()->Finalize();
    if (AddOutgoingSysex(buf, false) != korvel::B_NO_ERROR) result = korvel::B_ERROR;
  }
  // i counts the entries found, failed ones too, so 0 means that there was no "sysex" entry at
  // all.
  return (i == 0) ? korvel::B_ERROR : result;
}

}  // namespace kztcpcomd
