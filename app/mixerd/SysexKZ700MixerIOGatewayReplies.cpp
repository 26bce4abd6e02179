// SysexKZ700MixerIOGatewayReplies.cpp: the incoming side of mixerd's hub gateway. Every reply
// is checked for its length before a byte of its payload is read; replies that fail a test are
// ignored. Value-carrying replies of one read are delivered in one received batch.
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/SysexKZ700MixerIOGateway.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

namespace {

// These codes stand at index 5 of a reply and mean something only together with its subsystem
// byte. REPLY_SYS_PONG is looked for in SYSSUB replies and REPLY_HUB_STATE in HUBSUB replies; the
// others belong to VT4SUB replies addressed to the host.
enum : uint8 {
  REPLY_VALUE_UPDATES = 0x30,
  REPLY_REQUEST_RESULTS = 0x31,
  REPLY_SUBCUE_REPORT = 0x32,
  REPLY_CUE_REPORT = 0x33,
  REPLY_TPLM_PONG = 0x34,
  REPLY_CHECKSUM_MISMATCH = 0x35,
  REPLY_SCRIPT_COMMAND = 0x36,
  REPLY_CONFIG_PONG = 0x38,
  REPLY_TPLM_CONFIG_PONG = 0x39,
  REPLY_DRIVE_FILE = 0x3A,
  REPLY_FRAGMENT = 0x3B,
  REPLY_METER_SERVER = 0x3C,
  REPLY_STOP_FAKE_PLAYBACK = 0x3D,
  REPLY_OSC_MAP = 0x3E,
  REPLY_OSC_PACKET = 0x3F,
  REPLY_ALIASES = 0x40,
  REPLY_SUPPORT_FILE = 0x41,
  REPLY_DECKS_BY_KEY = 0x42,
  REPLY_OSC_ALIASES = 0x43,
  REPLY_OSC_RESEND = 0x44,
  REPLY_SYS_PONG = 0x21,
  REPLY_HUB_STATE = 0x00,
};

// The what code of the messages that ReceiveSupportFileRequest hands to the automation.
constexpr uint32 kProjectFileRequest = korvel::FourCC("Cuek");
constexpr uint32 kRawSysex = korvel::FourCC("vxt6");
constexpr uint32 kRawType = korvel::FourCC("RAWT");

// Low group first: the bytes 05 02 give 5 + 2 * 128 = 261.
uint16 Get14(const uint8* p) { return static_cast<uint16>((p[0] & 0x7F) | ((p[1] & 0x7F) << 7)); }
// Used for port numbers, which have 16 bits and therefore need three groups of seven.
uint32 Get21(const uint8* p) { return ParseValueFromSysex(p, 3); }

// True when a body (from 0x1F on) is addressed to the hub itself: its subsystem, or for the
// wrapped form (1F 7E 31 t 08 lowest count masks... 1F 7E subsystem ...) the inner one.
bool AddressesHub(const uint8* body, uint32 n) {
  if (n >= 3 && body[2] == HUBSUB) return true;
  if (n >= 7 && body[2] == VT4SUB && body[4] == VT4_WRAPPER_COMMAND) {
    // Skips the seven fixed bytes, the masks and the inner 1F 7E. With one mask byte that is 7 + 1
    // + 2 = 10, the same index at which WriteCommandHeader puts the inner subsystem.
    const uint32 inner = 7u + body[6] + 2u;
    if (n > inner && body[inner] == HUBSUB) return true;
  }
  return false;
}

}  // namespace

// Called just before something is delivered, so a read that brings no deliverable reply opens no
// batch. Further calls in the same read do nothing, which lets each handler call it without
// knowing what came before.
void SysexKZ700MixerIOGateway::OpenReceivedBatch() {
  if (_inReceivedBatch || _session == nullptr) return;
  _inReceivedBatch = true;
  _session->BeginGatewayMessageReceivedBatch();
  _session->GetClientGateway().BeginGatewayOperationBatch(korvel::String());
}

// Closes the two batches in the reverse order of OpenReceivedBatch, and only if one was opened
// during this read.
void SysexKZ700MixerIOGateway::EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver&) {
  if (!_inReceivedBatch || _session == nullptr) return;
  _inReceivedBatch = false;
  (void)_session->GetClientGateway().EndGatewayOperationBatch();
  _session->EndGatewayMessageReceivedBatch();
}

// The pointer starts two bytes into the reply, so the status values at bytes + 4 are those at
// index 6 of the whole reply. The pong time is stored before the values are read and therefore
// counts even if collecting them fails.
void SysexKZ700MixerIOGateway::PongReceived(uint8 frameID, const uint8* bytes, uint32 count) {
  if (_session == nullptr) return;
  (void)_pongTimes.Put(frameID, _session->Now());
  korvel::Queue<uint16> status;
  // The test for 4 keeps the unsigned subtraction from wrapping. A reply of 22 bytes gives a count
  // of 20 and (20 - 4) / 2 = 8 values; an odd last byte is ignored.
  const uint32 numValues = (count >= 4) ? (count - 4) / 2 : 0;
  for (uint32 i = 0; i < numValues; i++) {
    if (status.AddTail(Get14(bytes + 4 + 2 * i)) != korvel::B_NO_ERROR) return;
  }
  _session->FrameIsOnline(frameID, status);
}

// Sorts a reply by subsystem first and by its code at index 5 second. In the host form, index 3 is
// the target, 4 the source, and the payload starts at 6. ReceiveFragment calls this again with a
// reassembled reply, so what is handled here must not depend on the bytes having come straight
// from the link.
status_t SysexKZ700MixerIOGateway::SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver,
                                                 const uint8* data, uint32 n, int32 mode,
                                                 uint64* timeStamp) {
  // The length is tested before the bytes are read, and 4 is enough for the subsystem and the byte
  // after it. The session test here is what lets the private handlers below use _session without
  // checking it.
  if (mode != 0 || n < 4 || data[0] != SYSEX_MANUFACTURER || data[1] != SYSEX_SECOND_HEADER ||
      _session == nullptr) {
    return korvel::B_NO_ERROR;
  }
  const uint8 subsystem = data[2];
  if (subsystem == SYSSUB) {
    if (n >= 22 && data[5] == REPLY_SYS_PONG) PongReceived(data[4], data + 2, n - 2);
    return korvel::B_NO_ERROR;
  }
  if (subsystem == HUBSUB) {
    if (n >= 7 && data[3] == SYSEX_TARGET_HOST && data[5] == REPLY_HUB_STATE) {
      // The state is set before FlushOfflineTplmData runs, so that call comes after the new value
      // is in place.
      _session->SetVirtualControlPoint(ControlPointAddress(kz::System, kz::Type),
                                       MakeInt32Value(data[6]), true);
      _session->FlushOfflineTplmData();
    }
    return korvel::B_NO_ERROR;
  }
  if (subsystem == TQSUB) return korvel::B_NO_ERROR;  // control surfaces are not served here
  // From here on at least six bytes are present, which covers the source and the code; each case
  // tests for whatever more it reads.
  if (subsystem != VT4SUB || n < 6 || data[3] != SYSEX_TARGET_HOST) return korvel::B_NO_ERROR;
  const uint8 source = data[4];
  switch (data[5]) {
    case REPLY_VALUE_UPDATES:
      return ReceiveValueUpdates(data, n);
    case REPLY_REQUEST_RESULTS:
      return (n >= 8) ? ReceiveRequestResults(data, n) : korvel::B_NO_ERROR;
    case REPLY_SUBCUE_REPORT:
    case REPLY_CUE_REPORT:
      if (n >= 9) ReceiveRecallReport(data, n, data[5] == REPLY_CUE_REPORT);
      return korvel::B_NO_ERROR;
    case REPLY_TPLM_PONG:
      // The source byte holds the unit number counted from zero, so the offset that
      // WriteCommandHeader subtracts is added back to get the identifier.
      PongReceived(static_cast<uint8>(source + SYSEX_FIRST_TPLM), data + 2, n - 2);
      return korvel::B_NO_ERROR;
    case REPLY_CHECKSUM_MISMATCH:
      if (n >= 7) {
        korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                        "%s reported a checksum mismatch on batch-data-stream #%u\n",
                        TargetDSPSet::GetDSPName(source).Cstr(), static_cast<unsigned>(data[6]));
        _session->ScheduleSendConfig(source);
      }
      return korvel::B_NO_ERROR;
    case REPLY_SCRIPT_COMMAND:
      if (n >= 8) {
        korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                        "Script command %u from %s refused: scripts are not available\n",
                        static_cast<unsigned>(Get14(data + 6)), TargetDSPSet::GetDSPName(source).Cstr());
      }
      return korvel::B_NO_ERROR;
    case REPLY_CONFIG_PONG:
    case REPLY_TPLM_CONFIG_PONG:
      if (n >= 16) {
        // Both kinds of pong share one identifier range in the session, hence the offset for
        // units.
        const uint8 id = (data[5] == REPLY_CONFIG_PONG)
                             ? source
                             : static_cast<uint8>(source + SYSEX_FIRST_TPLM);
        // Two numbers of five groups each, at 6 to 10 and 11 to 15, which makes 16 the shortest
        // length that can be read.
        _session->CheckConfigPongReceived(id, ParseValueFromSysex(data + 6, 5),
                                          ParseValueFromSysex(data + 11, 5));
      }
      return korvel::B_NO_ERROR;
    case REPLY_DRIVE_FILE:
      if (n >= 9) {
        const uint16 tag = Get14(data + 6);
        const uint8* cursor = data + 9;
        // The item's tag at index 8 is passed separately, because the parser expects the cursor
        // just behind it.
        if (ParseNextValueFromSysex(data[8], cursor, data + n, _replyRaw) != korvel::B_NO_ERROR) {
          korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                          "Couldn't parse ControlPointValue for CreateDriveFileRecord %u\n",
                          static_cast<unsigned>(tag));
        } else {
          _session->VirtualDriveFileReceived(tag, _replyRaw);
        }
      }
      return korvel::B_NO_ERROR;
    case REPLY_FRAGMENT:
      return (n >= 12) ? ReceiveFragment(receiver, data, n, timeStamp) : korvel::B_NO_ERROR;
    case REPLY_METER_SERVER:
      if (n >= 16) ReceiveMeterServerCorrection(data);
      return korvel::B_NO_ERROR;
    case REPLY_STOP_FAKE_PLAYBACK:
      _session->StopFakePlayback();
      return korvel::B_NO_ERROR;
    case REPLY_OSC_MAP:
      ReceiveOSCMapping(data, n);
      return korvel::B_NO_ERROR;
    case REPLY_OSC_PACKET:
      ReceiveOSCPacket(data, n);
      return korvel::B_NO_ERROR;
    case REPLY_OSC_ALIASES:
      if (n >= 7) ReceiveOSCAliases(data, n);
      return korvel::B_NO_ERROR;
    case REPLY_OSC_RESEND:
      if (n >= 21) ReceiveOSCResend(data);
      return korvel::B_NO_ERROR;
    case REPLY_ALIASES:
      if (n >= 7) ParseAliasesSetupSysex(_session->GetAliasTable(), data + 6, n - 6);
      return korvel::B_NO_ERROR;
    case REPLY_SUPPORT_FILE:
      if (n >= 27) ReceiveSupportFileRequest(data, n);
      return korvel::B_NO_ERROR;
    case REPLY_DECKS_BY_KEY:
      if (n >= 8) {
        // Ten groups at 8 to 17 hold the 64-bit position. A shorter reply has none, and the
        // largest int64 is passed in its place.
        const int64 position = (n >= 18) ? static_cast<int64>(ParseValueFromSysex64(data + 8, 10))
                                         : static_cast<int64>(0x7FFFFFFFFFFFFFFFLL);
        korvel::String strings[3];
        uint32 at = 18;
        // Up to three NUL-terminated strings start at 18, and the last may lack its NUL. With the
        // bytes "ab", NUL, "c", the first string has length 2, the next starts at 18 + 3 = 21 and
        // runs to the end, and the third stays empty.
        for (korvel::String& s : strings) {
          if (at >= n) break;
          const uint8* start = data + at;
          const void* nul = memchr(start, 0, n - at);
          const uint32 len = nul ? static_cast<uint32>(static_cast<const uint8*>(nul) - start)
                                 : n - at;
          s = korvel::String(reinterpret_cast<const char*>(start), len);
          at += len + 1;
        }
        _session->FakeControlDecksByKey(data[6], data[7], position, strings[0], strings[1],
                                        strings[2]);
      }
      return korvel::B_NO_ERROR;
    default:
      return korvel::B_NO_ERROR;
  }
}

// The payload is a sequence of items, each led by a tag byte. An address item is kept in
// _replyLegacy[0] and the value items after it are converted with it, so one address may serve
// several values. An address that cannot be parsed discards the whole reply, including the updates
// collected before it.
status_t SysexKZ700MixerIOGateway::ReceiveValueUpdates(const uint8* data, uint32 n) {
  const uint8* cursor = data + 6;
  const uint8* end = data + n;
  status_t ret = korvel::B_NO_ERROR;
  while (cursor < end) {
    const uint8 tag = *cursor++;
    if (tag == SYSEX_TAG_ADDRESS) {
      if (ParseNextAddressFromSysex(cursor, end, _replyLegacy[0]) != korvel::B_NO_ERROR) {
        ret = korvel::B_ERROR;
        break;
      }
      continue;
    }
    // A value that cannot be parsed or converted costs only itself; the loop goes on with the next
    // tag.
    if (ParseNextValueFromSysex(tag, cursor, end, _replyRaw) != korvel::B_NO_ERROR) continue;
    ControlPointAddress converted;
    if (ConvertFromLegacy(_replyLegacy[0], converted, &_replyRaw, &_replyValue, nullptr) < 0) {
      continue;
    }
    // The flag is copied by hand onto the converted address.
    converted.SetFlag(_replyLegacy[0].GetFlag());
    if (_updateAddresses.AddAddress(converted) != korvel::B_NO_ERROR) continue;
    // The two lists are matched by position, so an address whose value could not be stored has to
    // go again, or each later value would belong to the wrong address.
    if (_updateValues.AddValue(_replyValue) != korvel::B_NO_ERROR) {
      (void)_updateAddresses.GetAddresses().RemoveTail();
    }
  }
  if (ret == korvel::B_NO_ERROR && _updateAddresses.GetSize() > 0) {
    OpenReceivedBatch();
    _session->ControlPointsUpdated(_updateAddresses, _updateValues);
  }
  // The lists are members reused by the next reply and are emptied on the error path as well.
  _updateAddresses.Clear();
  _updateValues.Clear();
  return ret;
}

// Results of one request may come in several replies with the same id. They accumulate in a record
// in _replyRequests, until a reply that adds nothing hands the record to the session. When the
// very first reply is empty, a new record is made and returned at once, so the requester still
// gets an answer.
status_t SysexKZ700MixerIOGateway::ReceiveRequestResults(const uint8* data, uint32 n) {
  const uint16 id = Get14(data + 6);
  ReceivingValuesRecordRef* found = _replyRequests.GetValue(id);
  ReceivingValuesRecordRef record = (found != nullptr) ? *found : ReceivingValuesRecordRef();
  if (!record()) {
    ReceivingValuesRecord* r = korvel::TryNew<ReceivingValuesRecord>();
    record = ReceivingValuesRecordRef(r);
    if (r == nullptr || !r->IsValid() || _replyRequests.Put(id, record) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                      __LINE__);
      return korvel::B_ERROR;
    }
  }
  const uint8* cursor = data + 8;
  const uint8* end = data + n;
  uint32 c = 0;
  uint32 added = 0;
  while (cursor < end) {
    const uint8 tag = *cursor++;
    if (tag == SYSEX_TAG_ADDRESS) {
      // The first address goes to slot 0 and the second to slot 1, as the two corners of a block;
      // a third would overwrite the second.
      if (ParseNextAddressFromSysex(cursor, end, _replyLegacy[(c < 1) ? c : 1]) !=
          korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      if (c < 2) c++;
      continue;
    }
    if (c == 0) continue;
    if (ParseNextValueFromSysex(tag, cursor, end, _replyRaw) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    bool converted = true;
    // Both corners are converted with the same raw value, and if either fails the block is left
    // out.
    for (uint32 i = 0; i < c && converted; i++) {
      converted = ConvertFromLegacy(_replyLegacy[i], _replyConverted[i], &_replyRaw, &_replyValue,
                                    nullptr) >= 0;
    }
    if (converted) {
      // With one address c - 1 is 0, so both corners are equal and the block covers a single
      // point. With two it runs from slot 0 to slot 1.
      const BlockAddressSet block(_replyConverted[0], _replyConverted[c - 1]);
      const uint32 size = block.GetSize();
      if (record()->AddNewValueBlock(block, _replyValue, size) == korvel::B_NO_ERROR) {
        added += size;
      }
    }
    // The value closes its block, and the next address starts again at slot 0.
    c = 0;
  }
  if (added == 0) {
    OpenReceivedBatch();
    (void)_replyRequests.Remove(id);
    // The table entry is already gone at this point, and the local reference keeps the record
    // alive for the call.
    _session->ControlPointValuesRequestReturnedByID(id, record);
  }
  return korvel::B_NO_ERROR;
}

// Only the primary frame's report is passed on; the others are ignored. The clients get all pairs
// in one message, or none if a field cannot be added.
void SysexKZ700MixerIOGateway::ReceiveRecallReport(const uint8* data, uint32 n, bool cues) {
  if (data[4] != _session->GetPrimaryFrameID()) return;
  korvel::MessageRef msg =
      korvel::GetMessageFromPool(cues ? MIXER_REPLY_CUE_REPORT_2 : MIXER_REPLY_CUE_REPORT);
  if (!msg()) return;
  const char* idField = cues ? "cueids" : "subcueids";
  // Each entry takes three bytes, a 14-bit number and a player byte. A reply of 12 bytes holds two
  // entries, and an incomplete last one is not read.
  for (uint32 at = 6; at + 3 <= n; at += 3) {
    // 0x7F is turned into -1; other bytes are passed on unchanged.
    const int8 player = (data[at + 2] == 0x7F) ? -1 : static_cast<int8>(data[at + 2]);
    if (msg()->AddInt32(idField, Get14(data + at)) != korvel::B_NO_ERROR ||
        msg()->AddInt8("clplayerid", player) != korvel::B_NO_ERROR) {
      return;
    }
  }
  _session->BroadcastToAllSessions(msg);
}

// Gives back the full size of the buffer, which is what ReceiveFragment added when it was created,
// however much of it was filled. This keeps _fragmentBytes equal to the sum of the buffers held in
// _fragments.
void SysexKZ700MixerIOGateway::DropPartialReply(uint8 source) {
  PartialReply old;
  if (_fragments.Remove(source, old) == korvel::B_NO_ERROR && old.bytes()) {
    _fragmentBytes -= old.bytes()->GetSize();
  }
}

// Runs on each arriving fragment, so silence alone removes nothing until some source sends the
// next one. The keys are gathered first and removed afterwards, which avoids changing the table
// while it is being iterated.
void SysexKZ700MixerIOGateway::DropStaleFragments(uint64 now) {
  korvel::Queue<uint8> stale;
  for (auto it = _fragments.GetIterator(); it.HasData();) {
    const uint8 source = *it.GetNextKey();
    const PartialReply* p = it.GetNextValue();
    // The first comparison keeps the unsigned difference from wrapping when lastTime is not in the
    // past. The limit of 10000000 microseconds is 10 seconds.
    if (now > p->lastTime && now - p->lastTime > kFragmentTimeoutMicros) {
      (void)stale.AddTail(source);
    }
  }
  for (uint32 i = 0; i < stale.GetNumItems(); i++) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Dropped the unfinished long reply of %s\n",
                    TargetDSPSet::GetDSPName(stale[i]).Cstr());
    DropPartialReply(stale[i]);
  }
}

// Each fragment states how many bytes remain, itself included, and that fixes its place. For a
// reply of 1000 bytes sent as 400, 400 and 200, the counts are 1000, 600 and 200, and the offsets
// 0, 1000 - 600 = 400 and 1000 - 200 = 800. The last one is recognised because its length equals
// its remaining count.
status_t SysexKZ700MixerIOGateway::ReceiveFragment(korvel::AbstractGatewayMessageReceiver& receiver,
                                                   const uint8* data, uint32 n,
                                                   uint64* timeStamp) {
  const uint8 source = data[4];
  const uint64 now = _session->Now();
  DropStaleFragments(now);
  // A nonzero byte here starts a new reply, so whatever the same source left unfinished is dropped
  // first.
  if (data[6] != 0) DropPartialReply(source);
  const uint32 remaining = ParseValueFromSysex(data + 7, 5);
  const uint32 fragment = n - 12;
  PartialReply* partial = _fragments.GetValue(source);
  if (partial == nullptr) {
    // _fragmentBytes never exceeds kMaxFragmentBytes, because this test guards each addition, and
    // so the subtraction cannot wrap. The limit applies to all sources together.
    if (remaining == 0 || remaining > kMaxFragmentBytes - _fragmentBytes) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Long reply of %lu bytes from %s refused: more than %lu bytes pending\n",
                      static_cast<unsigned long>(remaining), TargetDSPSet::GetDSPName(source).Cstr(),
                      static_cast<unsigned long>(kMaxFragmentBytes));
      return korvel::B_NO_ERROR;
    }
    PartialReply fresh;
    fresh.bytes = korvel::GetByteBufferFromPool(remaining);
    if (!fresh.bytes() || (partial = _fragments.PutAndGet(source, fresh)) == nullptr) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__,
                      __LINE__);
      return korvel::B_NO_ERROR;
    }
    // The whole reply is counted at once, since its buffer is allocated in full with the first
    // fragment.
    _fragmentBytes += remaining;
  }
  partial->lastTime = now;
  const uint32 size = partial->bytes()->GetSize();
  // Both tests are needed before the copy: the first keeps the offset size - remaining from going
  // below zero, the second keeps the fragment from running past the end of the buffer.
  if (remaining > size || fragment > remaining) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Sysex fragment outside of valid range (from=%i, nblibs=%lu, frag=%lu, "
                    "asb=%lu)\n",
                    static_cast<int>(source), static_cast<unsigned long>(remaining),
                    static_cast<unsigned long>(fragment), static_cast<unsigned long>(size));
    return korvel::B_NO_ERROR;
  }
  memcpy(partial->bytes()->GetData() + (size - remaining), data + 12, fragment);
  if (fragment != remaining) return korvel::B_NO_ERROR;
  // Dropping the entry invalidates partial, so a second reference has to hold the bytes. The entry
  // is dropped before the reply is processed, which leaves the source free to start its next long
  // reply.
  const korvel::ByteBufferRef whole = partial->bytes;
  DropPartialReply(source);
  return SysexReceived(receiver, whole()->GetData(), whole()->GetSize(), 0, timeStamp);
}

// Reads two numbers of five groups and joins them as "address:netmask" in one string value. The
// value is first set on the session and then reported as an update in the received batch, so the
// clients see the correction too.
void SysexKZ700MixerIOGateway::ReceiveMeterServerCorrection(const uint8* data) {
  const uint32 address = ParseValueFromSysex(data + 6, 5);
  const uint32 netmask = ParseValueFromSysex(data + 11, 5);
  const korvel::String a = korvel::Inet_NtoA(address);
  const korvel::String m = korvel::Inet_NtoA(netmask);
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Correcting UDP Broadcast address to %s (netmask=%s)\n",
                  a.Cstr(), m.Cstr());
  ControlPointValue text;
  text.SetString(a + ":" + m);
  SingleAddressSet addresses(ControlPointAddress(kz::System, kz::LowLevel, kz::Meter, kz::Server));
  SingleValueSet values(text);
  (void)_session->SetControlPointValues(addresses, values, nullptr, 0);
  OpenReceivedBatch();
  _session->ControlPointsUpdated(addresses, values);
}

// The payload has a protocol byte at 6, the devices from 8, two ports at 20 and 23, and a title
// from 26. After the title's NUL come one byte and a 14-bit number, both optional. One message
// goes to the automation for each device that the session resolves.
void SysexKZ700MixerIOGateway::ReceiveSupportFileRequest(const uint8* data, uint32 n) {
  const uint8 protocol = data[6];
  const uint32 port1 = Get21(data + 20);
  const uint32 port2 = Get21(data + 23);
  const uint8* title = data + 26;
  const void* nul = memchr(title, 0, n - 26);
  const uint32 titleLength =
      nul ? static_cast<uint32>(static_cast<const uint8*>(nul) - title) : n - 26;
  uint8 lemura = 0;
  uint16 lemurid = 0;
  // The two optional fields end at index 26 + titleLength + 3, so the reply must have at least
  // titleLength + 30 bytes; otherwise both stay 0 and are not sent.
  if (titleLength + 30 <= n) {
    lemura = data[26 + titleLength + 1];
    lemurid = Get14(data + 26 + titleLength + 2);
  }
  korvel::String titleText(reinterpret_cast<const char*>(title), titleLength);
  korvel::ByteBufferRef fileData;
  // A title of the single byte 7F means that the file's content is in the reply itself. The fields
  // then have fixed places: NUL at 27, the optional fields at 28 to 30, the size at 31 to 35 and
  // the data from 36.
  if (titleLength == 1 && title[0] == 0x7F && n >= 36) {
    titleText = korvel::String();
    const uint64 m = ParseValueFromSysex(data + 31, 5);
    // Each group of up to seven data bytes needs one more byte for their top bits. Ten bytes take
    // 10 + 16 / 7 = 12. The sum is done in 64 bits, and it is compared with what is present before
    // a buffer of the stated size is requested.
    const uint64 needed = m + (m + 6) / 7;
    const uint64 available = n - 36;
    if (needed > available) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Send Raw Data:  Expected %lu inline data bytes to encode %lu bytes of data, "
                      "but only %lu were present in the sysex.\n",
                      static_cast<unsigned long>(needed), static_cast<unsigned long>(m),
                      static_cast<unsigned long>(available));
      return;
    }
    fileData = korvel::GetByteBufferFromPool(static_cast<uint32>(m));
    if (!fileData()) return;
    const uint8* low = data + 36;
    const uint8* high = low + m;
    uint8* out = fileData()->GetData();
    for (uint32 i = 0; i < m; i++) {
      // All low parts come first, then the top bits packed by sevens. For byte 8 the top bit is
      // bit 8 % 7 = 1 of high[8 / 7], the second packed byte.
      out[i] = static_cast<uint8>((low[i] & 0x7F) | (((high[i / 7] >> (i % 7)) & 1) << 7));
    }
  }
  const korvel::Queue<uint32> devices = _session->ResolveOSCIPsFromSysex(data + 8);
  for (uint32 i = 0; i < devices.GetNumItems(); i++) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(kProjectFileRequest);
    if (!msg()) return;
    korvel::Message& m = *msg();
    bool ok = m.AddInt32("proto", protocol) == korvel::B_NO_ERROR &&
              m.AddInt32("ip", static_cast<int32>(devices[i])) == korvel::B_NO_ERROR &&
              m.AddInt16("port", static_cast<int16>(port1)) == korvel::B_NO_ERROR &&
              m.AddInt16("port", static_cast<int16>(port2)) == korvel::B_NO_ERROR &&
              m.AddString("title", titleText) == korvel::B_NO_ERROR;
    if (ok && lemura != 0) ok = m.AddInt8("lemura", static_cast<int8>(lemura)) == korvel::B_NO_ERROR;
    if (ok && lemurid != 0) {
      ok = m.AddInt16("lemurid", static_cast<int16>(lemurid)) == korvel::B_NO_ERROR;
    }
    // Protocol 2 also tells the receiver where this host can be reached, as a second "ip" and a
    // third "port" value. The order of the added values matters, since the fields share their
    // names.
    if (ok && protocol == 2) {
      ok = m.AddInt32("ip", static_cast<int32>(korvel::GetLocalIPAddress())) ==
               korvel::B_NO_ERROR &&
           m.AddInt16("port", static_cast<int16>(_session->GetOSCPort())) == korvel::B_NO_ERROR;
    }
    if (ok && fileData()) ok = m.AddFlat("filedata", *fileData()) == korvel::B_NO_ERROR;
    if (ok) (void)_session->SendMessageToAutomation(msg);
  }
}

// The clear code is at 7, the devices start at 8, the port is at 20 and the mapping records at 23.
// The same records are applied to each resolved device in turn.
void SysexKZ700MixerIOGateway::ReceiveOSCMapping(const uint8* data, uint32 n) {
  // Code 3 is a switch and has no mapping data, so it is handled before the length test for 23
  // bytes and before an OSC session is required. Index 8, otherwise the start of the devices, is
  // its on/off byte.
  if (n >= 9 && data[7] == 3) {
    SetOSCUnknownPatternWarningsEnabled(data[8] != 0);
    return;
  }
  // The mapping methods belong to OSCUDPSession, while the getter returns the base type.
  OSCUDPSession* osc = dynamic_cast<OSCUDPSession*>(GetOSCUDPSession());
  if (osc == nullptr || n < 23) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Can't map OSC controls:  short sysex or missing OSC Session!\n");
    return;
  }
  // Mapping subscribes and sets points: their updates go out together at the end of this read.
  OpenReceivedBatch();
  const uint16 port = static_cast<uint16>(Get21(data + 20));
  const uint8 clearCode = data[7];
  const korvel::Queue<uint32> devices = _session->ResolveOSCIPsFromSysex(data + 8);
  for (uint32 i = 0; i < devices.GetNumItems(); i++) {
    switch (clearCode) {
      case 0:
        break;
      case 1:
        osc->ClearOSCSource(devices[i], port);
        break;
      case 2:
        osc->ClearAllOSCSources();
        break;
      default:
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Map OSC Controls:  Unknown clear-code %02x\n",
                        static_cast<unsigned>(clearCode));
        break;
    }
    ReceiveOSCMappingRecords(*osc, devices[i], port, data + 23, data + n);
  }
}

namespace {

// The NUL-terminated string at cursor, which moves past its NUL; false when it has none.
bool TakeSysexString(const uint8*& cursor, const uint8* end, korvel::String& out) {
  // An empty string is accepted. When no NUL is found before end, cursor and out are left as they
  // were.
  const void* nul = memchr(cursor, '\0', static_cast<size_t>(end - cursor));
  if (nul == nullptr) return false;
  out = korvel::String(reinterpret_cast<const char*>(cursor),
               static_cast<uint32>(static_cast<const uint8*>(nul) - cursor));
  cursor = static_cast<const uint8*>(nul) + 1;
  return true;
}

// A 4-byte number and a byte (an averaging time and its rate) at cursor.
bool TakeSysexTime(const uint8*& cursor, const uint8* end, uint32& time, uint8& rate) {
  // Tests for all five bytes before reading, so a failure leaves the cursor and both results
  // unchanged.
  if (end - cursor < 5) return false;
  time = ParseValueFromSysex(cursor, 4);
  rate = cursor[4];
  cursor += 5;
  return true;
}

}  // namespace

// A record is a name with its NUL, an action byte and the fields of that action. Action 0 has no
// fields, 5 has eight fixed bytes, and 1 to 4 have three strings and two times. Records carry no
// length, so the start of the next one is known only after every field of the current one has been
// read.
void SysexKZ700MixerIOGateway::ReceiveOSCMappingRecords(OSCUDPSession& osc, uint32 device,
                                                        uint16 port, const uint8* cursor,
                                                        const uint8* end) {
  // A parse error ends the records; a mapping that fails is only logged.
  while (cursor < end) {
    korvel::String name;
    if (!TakeSysexString(cursor, end, name) || cursor >= end) return;
    // Names are passed on without their leading slash: "/fader/1" becomes "fader/1".
    if (name.StartsWith("/")) name = korvel::String(name.Cstr() + 1);
    const uint8 action = *cursor++;
    if (action == 0) {
      osc.UnmapOSCControl(device, port, name);
    } else if (action == 5) {
      // Two bytes and a 14-bit number, twice over, make 2 * (2 + 2) = 8.
      if (end - cursor < 8) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "OSC map button: parse error, not enough data bytes in sysex!\n");
        return;
      }
      osc.MapButtonControl(device, port, name, cursor[0], cursor[1],
                           static_cast<int16>(Get14(cursor + 2)), cursor[4], cursor[5],
                           static_cast<int16>(Get14(cursor + 6)), 0);
      cursor += 8;
    } else if (action >= 1 && action <= 4) {
      // Indexed by the action minus one, so action 2 maps an integer point.
      static const int32 kKinds[4] = {CPV_TYPE_FLOAT, CPV_TYPE_INT32, CPV_TYPE_BOOL,
                                      CPV_TYPE_STRING};
      korvel::String pointText, deviceRange, targetRange;
      uint32 outputTime = 0, inputTime = 0;
      uint8 outputRate = 0, inputRate = 0;
      const char* missing = nullptr;
      // The conditions read the fields in the order in which they were sent, and each one moves
      // the cursor. Reordering them would misread the record; the first that fails names the
      // missing field.
      if (!TakeSysexString(cursor, end, pointText)) {
        missing = "control point Address";
      } else if (!TakeSysexString(cursor, end, deviceRange) ||
                 !TakeSysexTime(cursor, end, outputTime, outputRate)) {
        missing = "address string";
      } else if (!TakeSysexString(cursor, end, targetRange)) {
        missing = "OKV range string";
      } else if (!TakeSysexTime(cursor, end, inputTime, inputRate)) {
        missing = "OKV time string";
      }
      if (missing != nullptr) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "OSC map action parse error, no room for %s! (action=%02x)\n", missing,
                        static_cast<unsigned>(action));
        // With a field missing the end of this record is unknown, so the rest cannot be read
        // either.
        return;
      }
      pointText = pointText.Trim();
      // The cursor is already behind the record here, so after a failure the loop can go on with
      // the next one.
      if (osc.MapRangeControl(device, port, name, pointText, deviceRange, outputTime, outputRate,
                              targetRange, inputTime, inputRate, kKinds[action - 1]) !=
          korvel::B_NO_ERROR) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "Error mapping OSC controls [%s] (bad address spec?)\n", pointText.Cstr());
      }
    } else {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Unknown OSC map action %02x\n",
                      static_cast<unsigned>(action));
      return;
    }
  }
}

// There is no clear code in this reply, so the devices start at 6 and the port at 18, two bytes
// earlier than in the mapping reply. The caller's test for 21 bytes covers the last port byte.
void SysexKZ700MixerIOGateway::ReceiveOSCResend(const uint8* data) {
  OSCUDPSession* osc = dynamic_cast<OSCUDPSession*>(GetOSCUDPSession());
  if (osc == nullptr) return;
  const uint16 port = static_cast<uint16>(Get21(data + 18));
  const korvel::Queue<uint32> devices = _session->ResolveOSCIPsFromSysex(data + 6);
  for (uint32 i = 0; i < devices.GetNumItems(); i++) osc->ResendOSCState(devices[i], port);
}

// Uses the same layout as the mapping reply, devices from 8 and port at 20, with the packet from
// 23. A failure for one device is logged and the others are still served.
void SysexKZ700MixerIOGateway::ReceiveOSCPacket(const uint8* data, uint32 n) {
  OSCSession* osc = GetOSCUDPSession();
  if (osc == nullptr || n < 23) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Couldn't send OSC command!  No OSC session or sysex to short (%lu/%lu "
                    "bytes)\n",
                    static_cast<unsigned long>(n - 2), 21ul);
    return;
  }
  const uint16 port = static_cast<uint16>(Get21(data + 20));
  const korvel::Queue<uint32> devices = _session->ResolveOSCIPsFromSysex(data + 8);
  for (uint32 i = 0; i < devices.GetNumItems(); i++) {
    if (osc->SendNybblizedOSCPacket(devices[i], port, data + 23, n - 23) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error sending %lu-byte nybbleized OSC packet to %s!\n",
                      static_cast<unsigned long>(n - 23), korvel::Inet_NtoA(devices[i]).Cstr());
    }
  }
}

void SysexKZ700MixerIOGateway::ReceiveOSCAliases(const uint8* data, uint32 n) {
  OSCReceiveState* state =
      (GetOSCUDPSession() != nullptr) ? OSCSession::GetOSCReceiveState(true) : nullptr;
  if (state == nullptr) return;
  // A nonzero byte replaces the existing aliases; with zero the new pairs are added to them.
  if (data[6] != 0) ClearOSCControlNameAliases(state);
  // NUL-terminated strings from 7, in pairs; an odd last one (or one without its NUL) is dropped.
  const char* at = reinterpret_cast<const char*>(data + 7);
  const char* end = reinterpret_cast<const char*>(data + n);
  while (at < end) {
    const char* nameEnd = static_cast<const char*>(memchr(at, '\0', end - at));
    // A name at the very end has no alias behind it. For "a", "b", "c", each with its NUL, a and b
    // form a pair and c is dropped.
    if (nameEnd == nullptr || nameEnd + 1 >= end) return;
    const char* alias = nameEnd + 1;
    const char* aliasEnd = static_cast<const char*>(memchr(alias, '\0', end - alias));
    if (aliasEnd == nullptr) return;
    (void)PutOSCControlNameAlias(state, at, alias);
    at = aliasEnd + 1;
  }
}

// Each "d" item is handled by itself: one that is dropped or refused is logged and does not change
// the result, while one that cannot be buffered or queued makes the result -1 without stopping the
// rest.
status_t SysexKZ700MixerIOGateway::ParseMessage(const korvel::MessageRef& msg) {
  if (!msg() || msg()->what != kRawSysex) return korvel::B_NO_ERROR;
  bool whole = false;
  (void)msg()->FindBool("vb", whole);
  status_t ret = korvel::B_NO_ERROR;
  const void* item = nullptr;
  uint32 length = 0;
  for (uint32 i = 0; msg()->FindData("d", kRawType, i, &item, &length) == korvel::B_NO_ERROR; i++) {
    const uint8* bytes = static_cast<const uint8*>(item);
    const uint8* body = whole ? bytes + 1 : bytes;
    // A whole sysex loses its start and end byte, so 10 bytes leave a body of 8. Lengths below 2
    // give 0 here in place of a wrapped difference.
    const uint32 bodyLength = whole ? ((length >= 2) ? length - 2 : 0) : length;
    // The length test stands before the two byte comparisons because they read the first and last
    // byte.
    if ((whole && (length < 2 || bytes[0] != SYSEX_START || bytes[length - 1] != SYSEX_END)) ||
        bodyLength == 0) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Raw sysex item %lu is not a sysex: dropped\n",
                      static_cast<unsigned long>(i));
      continue;
    }
    // Tested on the body in both forms, so a whole sysex and a bare body are treated alike.
    if (AddressesHub(body, bodyLength)) {
      // The hub takes its own commands only from the clients it trusts; mixerd does not relay.
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "Raw sysex for the hub itself refused (item %lu)\n",
                      static_cast<unsigned long>(i));
      continue;
    }
    tqserverd::SysexBufferRef buffer;
    if (whole) {
      buffer = tqserverd::GetSysexBufferFromPool(msg, bytes, length);
    } else {
      // A bare body is copied into a new buffer, and Finalize completes that buffer before it is
      // queued.
      buffer = tqserverd::GetSysexBufferFromPool(bodyLength, 0);
      if (buffer()) {
        memcpy(buffer()->GetPayload(), body, bodyLength);
        buffer()->Finalize();
      }
    }
    if (!buffer() || AddOutgoingSysex(buffer, false) != korvel::B_NO_ERROR) ret = korvel::B_ERROR;
  }
  return ret;
}

}  // namespace vexo
