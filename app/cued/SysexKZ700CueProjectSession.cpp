// The sysex session's sending path, batch mode and its own two messages.
#include "app/cued/SysexKZ700CueProjectSession.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/kz700/SysexCodecs.h"
#include "app/kz700/TQSysexMessageIOGateway.h"
#include "app/util/ReleaseVersion.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;
using korvel::String;
using korvel::uint64;

SysexKZ700CueProjectSession::SysexKZ700CueProjectSession(
    const String& name, IControlPointValueUpdateGateway* mixerGateway, uint64 serverID,
    Message& defaultProjectState, Message& second, const char* projectName, uint32 optionBits)
    : KZ700CueProjectSession(name, mixerGateway, serverID, defaultProjectState, second, projectName,
                             optionBits),
      _batchSender(
          *this, (optionBits & CUE_OPTION_COMPRESS_BATCHES) ? SX_BATCH_COMPRESSED : SX_BATCH_PLAIN,
          (optionBits & CUE_OPTION_COMPRESS_BATCHES) != 0),
      _projectCounter(rand() % SX_PROJECT_COUNTER_RANGE) {}

SysexKZ700CueProjectSession::~SysexKZ700CueProjectSession() = default;

korvel::AbstractMessageIOGatewayRef SysexKZ700CueProjectSession::CreateGateway() {
  SysexKZ700CueProjectIOGateway* gateway = new (std::nothrow) SysexKZ700CueProjectIOGateway(this);
  if (gateway == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::AbstractMessageIOGatewayRef();
  }
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

status_t SysexKZ700CueProjectSession::AttachedToServer() {
  if (KZ700CueProjectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  const uint8 registration[3] = {SX_HUB_CLIENT_CUED, 0, 0};
  LegacySysex sx;
  if (sx.PutHead(SYSEX_TARGET_ALL, HUBSUB, SX_HUB_REGISTER) == B_NO_ERROR &&
      sx.PutData(registration, sizeof(registration)) == B_NO_ERROR) {
    (void)FinishAndSend(sx);
  }
  if (sx.PutHead(SYSEX_TARGET_ALL, HUBSUB, SX_HUB_VERSION_REQUEST) == B_NO_ERROR) {
    (void)FinishAndSend(sx);
  }
  return B_NO_ERROR;
}

void SysexKZ700CueProjectSession::RequestLogFirmwareVersion(uint8 frame) {
  TargetDSPSet one;
  one.SetDSPTargetted(frame, true);
  LegacySysex sx;
  if (sx.PutHead(one, SYSSUB, SX_SYSTEM_FIRMWARE_REQUEST) == B_NO_ERROR) (void)FinishAndSend(sx);
}

korvel::Queue<uint32> SysexKZ700CueProjectSession::ResolveIPsFromSysex(const uint8* field) const {
  return vexo::ResolveIPsFromSysex(field, _clientAliases, "client");
}

status_t SysexKZ700CueProjectSession::MessageLost(const char* why) {
  if (!_lossLogged) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "SysexKZ700CueProjectSession: %s, sysex not sent (further losses are not "
                    "logged until one is sent again)!\n",
                    why);
    _lossLogged = true;
  }
  return B_ERROR;
}

status_t SysexKZ700CueProjectSession::AppendToFlashCapture(const LegacySysex& sysex) {
  korvel::ByteBuffer* capture = _flashCapture();
  const uint32 have = capture->GetSize();
  const uint32 n = sysex.GetNumBytes();
  if (n > 0x3FFFFFFFu - have) return MessageLost("flash capture buffer full");
  const uint32 need = have + n;
  if (capture->GetCapacity() < need && (capture->SetNumBytes(2 * need, true) != B_NO_ERROR ||
                                        capture->SetNumBytes(have, true) != B_NO_ERROR)) {
    return MessageLost("flash capture buffer could not grow");
  }
  (void)capture->SetNumBytes(need, true);  // within the block: cannot fail
  memcpy(capture->GetData() + have, sysex.GetBytes(), n);
  _lossLogged = false;
  return B_NO_ERROR;
}

status_t SysexKZ700CueProjectSession::SendSysex(const LegacySysex& sysex) {
  if (!sysex.IsValid() || sysex.GetNumBytes() == 0) return B_NO_ERROR;
  if (_flashCapture()) return AppendToFlashCapture(sysex);
  tqserverd::AbstractSysexIOGateway* gateway =
      dynamic_cast<tqserverd::AbstractSysexIOGateway*>(GetGateway()());
  if (gateway == nullptr) return MessageLost("no sysex gateway");
  tqserverd::SysexBufferRef buffer = tqserverd::GetSysexBufferFromPool(sysex.GetBuffer());
  if (!buffer.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return MessageLost("no sysex buffer");
  }
  const status_t result = gateway->AddOutgoingSysex(buffer, false);
  if (result != B_NO_ERROR) return MessageLost("the gateway's queue could not grow");
  _lossLogged = false;
  return B_NO_ERROR;
}

void SysexKZ700CueProjectSession::BeginBatchSendMode(bool wholeProject) {
  const bool compress = (GetOptions() & CUE_OPTION_COMPRESS_BATCHES) != 0;
  const uint8 code = !wholeProject ? BATCH_SYSEX_NO_OVERRIDE
                     : compress    ? SX_PROJECT_BATCH_COMPRESSED
                                   : SX_PROJECT_BATCH_PLAIN;
  _batchSender.BeginBatch(GetCurrentTargetSet(), code);
}

void SysexKZ700CueProjectSession::EndBatchSendMode() {
  (void)_batchSender.EndBatch();
  EnsureProjectChecksumSent();
}

status_t SysexKZ700CueProjectSession::FinishAndSend(LegacySysex& sysex) {
  if (!sysex.IsValid() || sysex.GetNumBytes() == 0) return B_NO_ERROR;
  if (sysex.PutTail() != B_NO_ERROR) return B_ERROR;
  return _batchSender.SendSysex(sysex);
}

uint32 SysexKZ700CueProjectSession::FlushSysex(const LegacySysex& head, LegacySysex& pending,
                                               unsigned long room) {
  if (pending.GetNumBytes() + room <= SX_PART_LIMIT) return 0;
  const uint32 n = pending.GetNumBytes();
  if (n == head.GetNumBytes() && (n == 0 || pending.GetBuffer()() == head.GetBuffer()() ||
                                  memcmp(pending.GetBytes(), head.GetBytes(), n) == 0)) {
    return 0;
  }
  uint32 sent = 0;
  if (pending.IsValid() && n > 0 && pending.PutTail() == B_NO_ERROR &&
      _batchSender.SendSysex(pending) == B_NO_ERROR) {
    sent = 1;
  }
  pending = head;  // shares head's bytes: the next data byte copies them first
  return sent;
}

void SysexKZ700CueProjectSession::SendVersionSysex(uint8 frame) {
  TargetDSPSet one;
  one.SetDSPTargetted(frame, true);
  LegacySysex sx;
  if (sx.PutHead(one, SX_HOST_SUBSYSTEM, SX_HOST_VERSION_ANNOUNCEMENT) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, GetKZReleaseVersion(), 5) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendClearProject() {
  const TargetDSPSet targets = GetCurrentTargetSet();
  LegacySysex sx;
  if (sx.PutHead(targets, SX_SHOW_SUBSYSTEM, SX_SHOW_NEW_DOCUMENT) == B_NO_ERROR &&
      PutFourteenBitNumber(sx, 0) == B_NO_ERROR) {
    (void)FinishAndSend(sx);
  }
  if (sx.PutHead(targets, SX_SHOW_SUBSYSTEM, SX_SHOW_SET_PROJECT_COUNT) == B_NO_ERROR &&
      PutFourteenBitNumber(sx, static_cast<uint32>(_projectCounter)) == B_NO_ERROR) {
    (void)FinishAndSend(sx);
  }
}

// ---- Encodings.

status_t PutFourteenBitNumber(LegacySysex& sysex, uint32 value) {
  const uint8 bytes[2] = {static_cast<uint8>(value & 0x7F),
                          static_cast<uint8>((value >> 7) & 0x7F)};
  return sysex.PutData(bytes, 2);
}

status_t PutSevenBitGroupsIntoSysex(LegacySysex& sysex, uint64 value, uint32 n) {
  uint8 bytes[10];
  if (n > sizeof(bytes)) return B_ERROR;
  PutSevenBitGroups(bytes, value, n);
  return sysex.PutData(bytes, n);
}

uint32 GetCountedNumberSize(uint64 value) {
  uint32 groups = 0;
  while (value != 0) {
    groups++;
    value >>= 7;
  }
  return groups + 1;
}

status_t PutCountedNumber(LegacySysex& sysex, uint64 value, uint32 count) {
  if (count < 1 || count > 11) return B_ERROR;
  const uint8 c = static_cast<uint8>(count - 1);
  if (sysex.PutByte(c) != B_NO_ERROR) return B_ERROR;
  return (c > 0) ? PutSevenBitGroupsIntoSysex(sysex, value, c) : B_NO_ERROR;
}

namespace {

bool IsValidSlot(const IndexedBlockAddressSet& set, int slot) {
  return slot >= 0 && static_cast<uint32>(slot) < set.GetNumSlots();
}

}  // namespace

status_t PutIndicesIntoSysex(LegacySysex& sysex, const IndexedBlockAddressSet& set, int slot,
                             korvel::int16 fallback) {
  if (!IsValidSlot(set, slot)) {
    if (fallback < 0) return PutFourteenBitNumber(sysex, 0);
    if (PutFourteenBitNumber(sysex, 1) != B_NO_ERROR) return B_ERROR;
    return PutFourteenBitNumber(sysex, static_cast<korvel::uint16>(fallback));
  }
  const IndexRangeSet& ranges = set.GetSlots()[static_cast<uint32>(slot)];
  uint32 words = 0;
  for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
    const IndexRange& r = ranges.GetRangeAt(i);
    words += (r.first == r.last) ? 1 : 2;
  }
  if (PutFourteenBitNumber(sysex, words) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
    const IndexRange& r = ranges.GetRangeAt(i);
    const uint32 first = static_cast<korvel::uint16>(r.first);
    if (r.first == r.last) {
      if (PutFourteenBitNumber(sysex, first) != B_NO_ERROR) return B_ERROR;
    } else if (PutFourteenBitNumber(sysex, first | 0x2000) != B_NO_ERROR ||
               PutFourteenBitNumber(sysex, static_cast<korvel::uint16>(r.last)) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

bool IsMultiRangeSlot(const IndexedBlockAddressSet& set, int slot) {
  return IsValidSlot(set, slot) && set.GetSlots()[static_cast<uint32>(slot)].GetNumRanges() > 1;
}

uint32 GetMultiRangeFlags(const IndexedBlockAddressSet& set, int a, int b) {
  return (IsMultiRangeSlot(set, a) ? 1u : 0u) | (IsMultiRangeSlot(set, b) ? 2u : 0u);
}

status_t PutSevenBitBlockIntoSysex(LegacySysex& sysex, const uint8* bytes, uint32 s) {
  if (s == 0) return sysex.PutByte(0);
  if (s > 0x60000000u) return B_ERROR;
  const uint32 e = s + (s + 6) / 7;
  korvel::ByteBufferRef encoded = korvel::GetByteBufferFromPool(e);
  if (!encoded.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return sysex.PutByte(0);
  }
  uint8* out = encoded()->GetData();
  for (uint32 i = 0; i < s; i++) out[i] = bytes[i] & 0x7F;
  uint8* high = out + s;
  for (uint32 g = 0; g < s; g += 7) {
    uint8 bits = 0;
    for (uint32 j = 0; j < 7 && g + j < s; j++) {
      if (bytes[g + j] & 0x80) bits = static_cast<uint8>(bits | (1u << j));
    }
    *high++ = bits;
  }
  if (PutCountedNumber(sysex, s, GetCountedNumberSize(s)) != B_NO_ERROR ||
      PutCountedNumber(sysex, e, GetCountedNumberSize(e)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return sysex.PutData(out, e);
}

status_t PutMessageIntoSysex(LegacySysex& sysex, const korvel::MessageRef& msg) {
  const uint32 s = msg.IsValid() ? msg->FlattenedSize() : 0;
  if (s == 0) return sysex.PutByte(0);
  korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(s);
  if (!flat.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return sysex.PutByte(0);
  }
  msg->Flatten(flat()->GetData());
  return PutSevenBitBlockIntoSysex(sysex, flat()->GetData(), s);
}

}  // namespace vexo
