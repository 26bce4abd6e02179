/*
 * Moves sysex messages between a caller and a serial line. Outgoing messages become packets from a
 * pool, wait in outgoing_, and leave through SendPlain or SendErrorCorrected; the latter keeps
 * them in a table and a list until HandleAck releases them. SysexReceived sorts incoming bytes
 * into plain messages, damaged packets and gateway packets, and HandleData delivers the last in
 * sequence, parking early ones in held_. Sending is driven by Tick, by new messages and by
 * acknowledgements. A packet has one owner at a time: pool, queue, in-transit list or held table.
 */
#include "kz700/subsys/SerialGateway.h"

#include <stdio.h>
#include <string.h>

#include "kz700/prax/PraxAlloc.h"

namespace {

// SysexReceived looks at the fourth byte first to tell a gateway packet from a plain sysex.
const uint8_t kPacketPrefix[4] = {0xF0, 0x1F, 0x7E, 0x43};

const char* const kStatNames[SERIAL_STAT_COUNT] = {
    "Packets Sent",         "Packets Received", "Acks Sent",      "Naks Sent",
    "Acks Received",        "Duplicates Received", "Forced Resends", "Timed Resends",
    "Packets Processed",    "Munged Packets",   "Plain Sysexes",  "Mismatches Sent",
    "Mismatches Received",
};

// Values travel in groups of 7 bits, least significant first.
void Put7(uint8_t* out, uint32_t value, int groups) {
  // With two groups, 300 becomes 44, 2, since 300 = 2 * 128 + 44. Bits beyond the groups are lost;
  // five groups give 35 bits and so hold a whole 32-bit number.
  for (int i = 0; i < groups; i++) {
    out[i] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  }
}

uint32_t Get7(const uint8_t* in, int groups) {
  uint32_t value = 0;
  // Reads from the highest group down: 44, 2 gives (2 << 7) | 44 = 300. The top bit of each byte
  // is masked off, so a caller that cares about it must test it separately.
  for (int i = groups - 1; i >= 0; i--) value = (value << 7) | (in[i] & 0x7F);
  return value;
}

uint8_t PacketType(const SerialPacket* p) { return p->data[4]; }
uint32_t PacketSequence(const SerialPacket* p) { return Get7(p->data + 7, 5); }
uint32_t PayloadLength(const SerialPacket* p) { return p->length - SERIAL_PACKET_OVERHEAD; }

// Writes the stream id, the sequence number and the checksum of a packet in gateway form.
void StampPacket(SerialPacket* p, uint16_t streamId, uint32_t seq) {
  Put7(p->data + 5, streamId, 2);
  Put7(p->data + 7, seq, 5);
  // The checksum comes last because it covers the id and number just written. In a packet of 17
  // bytes it sums bytes 0 to 11 and lands in bytes 12 to 15.
  Put7(p->data + p->length - 5, SerialChecksum(p->data, p->length - 5u), 4);
}

void StampChecksum(SerialPacket* p) {
  Put7(p->data + p->length - 5, SerialChecksum(p->data, p->length - 5u), 4);
}

// Lays out a packet in gateway form around payload bytes (copied when given).
void FormatPacket(SerialPacket* p, uint8_t type, const uint8_t* payload, uint32_t n) {
  // The buffer must already hold n + 17 bytes. Id, number and checksum stay zero until StampPacket
  // fills them. Three payload bytes give length 20, with the checksum at 15 to 18 and F7 at 19.
  memcpy(p->data, kPacketPrefix, 4);
  p->data[4] = type;
  memset(p->data + 5, 0, SERIAL_PACKET_HEADER_SIZE - 5);
  if (payload != nullptr && n > 0) memcpy(p->data + SERIAL_PACKET_HEADER_SIZE, payload, n);
  p->length = static_cast<uint16_t>(n + SERIAL_PACKET_OVERHEAD);
  memset(p->data + p->length - 5, 0, 4);
  p->data[p->length - 1] = 0xF7;
}

int64_t Micros(const struct timeval& tv) {
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct timeval TimeOfDay(void*) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv;
}

bool HasDelay(const SerialPacket* p) { return p->delay.tv_sec != 0 || p->delay.tv_usec != 0; }

}  // namespace

bool SerialPacket_EnsureCapacity(SerialPacket* packet, uint32_t payload) {
  if (payload > SERIAL_PACKET_MAX_PAYLOAD) return false;
  const uint32_t needed = payload + SERIAL_PACKET_OVERHEAD;
  if (packet->data != nullptr && packet->capacity >= needed) return true;
  // A new packet asked for 10 payload bytes needs 27 and gets 34; asked for 100 it needs 117 and
  // gets 234. The later cap fits the 16-bit capacity and still covers the need, because the
  // payload was limited above.
  uint32_t size = (packet->capacity < SERIAL_PACKET_OVERHEAD) ? 2 * SERIAL_PACKET_OVERHEAD : 0;
  if (size < needed) size = 2 * needed;
  if (size > 0xFFFF) size = 0xFFFF;
  // The new buffer is obtained before the old one is freed, so a failure leaves the packet usable.
  // Old contents are not carried over: make room first, then format.
  uint8_t* data = prax::PraxNewArray<uint8_t>(size);
  if (data == nullptr) return false;
  prax::PraxDeleteArray(packet->data);
  packet->data = data;
  packet->capacity = static_cast<uint16_t>(size);
  return true;
}

uint32_t SerialChecksum(const uint8_t* bytes, uint32_t length) {
  uint32_t sum = 0;
  // F0 1F gives 240 + (31 << 1) = 302. Wrapping at 2^32 does not disturb the 27 bits kept, and
  // these fit the four 7-bit groups of the packet.
  for (uint32_t i = 0; i < length; i++) sum += static_cast<uint32_t>(bytes[i]) << (i % 24);
  return sum & ((1u << 27) - 1);
}

// ---- PacketPool ---------------------------------------------------------------------------------

PacketPool::~PacketPool() {
  void* p = nullptr;
  while (spares_.RemoveHead(p)) {
    SerialPacket* packet = static_cast<SerialPacket*>(p);
    prax::PraxDeleteArray(packet->data);
    prax::PraxDelete(packet);
  }
}

SerialPacket* PacketPool::ObtainPacket() {
  void* p = nullptr;
  // A spare keeps its buffer, capacity, length and old bytes, so the caller must format it before
  // use; the delay and links are cleared here.
  if (spares_.RemoveTail(p)) {
    SerialPacket* packet = static_cast<SerialPacket*>(p);
    packet->delay = {0, 0};
    packet->prev = packet->next = nullptr;
    return packet;
  }
  return prax::PraxNew<SerialPacket>();
}

void PacketPool::ReleasePacket(SerialPacket* packet) {
  if (packet == nullptr) return;
  // When the spare queue cannot take the packet, control falls through and frees it, so it is not
  // leaked.
  if (spares_.GetNumItems() < kMaxSpares && spares_.AddTail(packet)) return;
  prax::PraxDeleteArray(packet->data);
  prax::PraxDelete(packet);
}

// ---- SerialGateway ------------------------------------------------------------------------------

SerialGateway::SerialGateway(ClockFunc clock, void* clockCookie)
    : clock_((clock != nullptr) ? clock : TimeOfDay), clockCookie_(clockCookie) {
  const struct timeval now = GetCurrentClockValue();
  lastThrottleUpdate_ = Micros(now);
  // The object's address is mixed in so that two gateways built at the same instant draw different
  // ids and tokens.
  SetRandomSeed(static_cast<uint32_t>(now.tv_sec) * 1000003u ^
                static_cast<uint32_t>(now.tv_usec) ^
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  SetThrottleParameters(38400, 1024);
  ResetStatistics();
}

SerialGateway::~SerialGateway() {
  // These calls hand the packets back to pool_, which as a member is destroyed after this body and
  // then frees its spares.
  ClearInTransitPacketsAux();
  ClearQueuedOutgoingPackets();
  ClearHeldIncomingPackets();
}

struct timeval SerialGateway::GetCurrentClockValue() const { return clock_(clockCookie_); }

int64_t SerialGateway::NowMicros() const { return Micros(GetCurrentClockValue()); }

uint32_t SerialGateway::NextRandom() {
  // xorshift32: never 0 from a non-zero state.
  uint32_t x = random_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  random_ = x;
  return x;
}

const char* SerialGateway::GetStatName(int index) {
  return (index >= 0 && index < SERIAL_STAT_COUNT) ? kStatNames[index] : "";
}

void SerialGateway::IncStat(int index, uint32_t amount) {
  if (index >= 0 && index < SERIAL_STAT_COUNT) stats_[index] += amount;
}

void SerialGateway::ResetStatistics() { memset(stats_, 0, sizeof(stats_)); }

void SerialGateway::Tick() {
  CheckForResends();
  SendWaitingPackets();
}

void SerialGateway::SetErrorCorrectionEnabled(bool on) {
  if (on == errorCorrection_) return;
  errorCorrection_ = on;
  throttleCount_ = 0;
  nextSend_ = NowMicros();
  nextSendSet_ = true;
  // This must precede the requeueing: it sets streamStartNeeded_, which makes the first requeued
  // packet bring the stream start.
  ClearInTransitPackets();
  // Packets queued before the change must not leave ahead of the new stream's start.
  if (on) RequeueBehindStreamStart();
}

void SerialGateway::SetThrottleParameters(uint32_t bitsPerSecond, uint32_t bytes) {
  // Counts 8 bits to a byte: 38,400 bit/s drains 4.8 bytes a millisecond, so a count of 1,024
  // empties in about 213 ms.
  throttleRate_ = bitsPerSecond / 8000.0;
  throttleLimit_ = bytes;
  throttleCount_ = 0;
}

void SerialGateway::SetThrottleEnabled(bool on) {
  if (on == throttleEnabled_) return;
  throttleEnabled_ = on;
  throttleCount_ = 0;
}

void SerialGateway::ClearInTransitPacketsAux() {
  for (SerialPacket* p = inTransitHead_; p != nullptr;) {
    // The link is read before the release, which may free the packet.
    SerialPacket* next = p->next;
    pool_.ReleasePacket(p);
    p = next;
  }
  inTransitHead_ = inTransitTail_ = nullptr;
  inTransit_.Clear();
  bytesInTransit_ = 0;
}

void SerialGateway::ClearInTransitPackets() {
  ClearInTransitPacketsAux();
  nextOutgoing_ = 0;
  // A window of 1 lets the stream start travel alone; HandleAck opens it once the peer has taken
  // the new stream.
  window_ = 1;
  streamStartNeeded_ = true;
}

void SerialGateway::ClearQueuedOutgoingPackets() {
  void* p = nullptr;
  while (outgoing_.RemoveHead(p)) pool_.ReleasePacket(static_cast<SerialPacket*>(p));
}

void SerialGateway::ClearHeldIncomingPackets() {
  prax::JHashtableIterator it(held_);
  while (void** p = it.GetNextValue()) pool_.ReleasePacket(static_cast<SerialPacket*>(*p));
  // The packets went back to the pool above. received_ maps its numbers to null and owns nothing,
  // so clearing it is enough.
  held_.Clear();
  received_.Clear();
}

// ---- Sending ------------------------------------------------------------------------------------

int SerialGateway::AddOutgoingSysex(const uint8_t* bytes, uint32_t length,
                                    const struct timeval* delay) {
  // F0 43 10 F7 is queued as the two bytes 43 10. An empty message is accepted too and becomes a
  // packet without payload. The bytes are copied, so the caller may reuse its buffer on return.
  if (length > 0 && bytes[0] == 0xF0) {
    bytes++;
    length--;
  }
  if (length > 0 && bytes[length - 1] == 0xF7) length--;
  SerialPacket* p = pool_.ObtainPacket();
  if (p == nullptr) return -1;
  if (!SerialPacket_EnsureCapacity(p, length)) {
    pool_.ReleasePacket(p);
    return -1;
  }
  FormatPacket(p, SERIAL_PACKET_DATA, bytes, length);
  p->delay = (delay != nullptr) ? *delay : timeval{0, 0};
  return AddOutgoingSysex(p);
}

int SerialGateway::AddOutgoingSysex(SerialPacket* packet) {
  if (streamStartNeeded_) {
    SerialPacket* start = pool_.ObtainPacket();
    if (start != nullptr && SerialPacket_EnsureCapacity(start, SERIAL_STREAM_TOKEN_SIZE)) {
      uint8_t token[SERIAL_STREAM_TOKEN_SIZE];
      // The random token lets the receiver tell a new stream start from a repeat of one it already
      // took.
      for (uint8_t& b : token) b = static_cast<uint8_t>(NextRandom() >> 9) & 0x7F;
      FormatPacket(start, SERIAL_PACKET_STREAM_START, token, sizeof(token));
      // The flag falls only once the start is really queued; otherwise the next message tries
      // again.
      if (outgoing_.AddTail(start)) {
        streamStartNeeded_ = false;
      } else {
        pool_.ReleasePacket(start);
      }
    } else {
      // Without a stream start the peer answers with a mismatch, which starts one again.
      pool_.ReleasePacket(start);
    }
  }
  if (!outgoing_.AddTail(packet)) {
    pool_.ReleasePacket(packet);
    return -1;
  }
  SendWaitingPackets();
  return 0;
}

void SerialGateway::SendWaitingPackets() {
  const int64_t now = NowMicros();
  // The pause demanded by the last packet's delay holds back new packets in both modes.
  if (nextSendSet_ && now < nextSend_) return;
  if (errorCorrection_) {
    SendErrorCorrected(now);
  } else {
    SendPlain(now);
  }
}

void SerialGateway::SendPlain(int64_t now) {
  // Drains the count by the time passed: at 4.8 bytes a millisecond, 1,000 falls to 520 after 100
  // ms.
  throttleCount_ -= (static_cast<double>(now - lastThrottleUpdate_) / 1000.0) * throttleRate_;
  if (throttleCount_ < 0) throttleCount_ = 0;
  lastThrottleUpdate_ = now;
  // The drain is booked before this return, so time spent paused also empties the throttle.
  if (sendingPaused_) return;
  void* item = nullptr;
  while (outgoing_.GetItemAt(0, item)) {
    SerialPacket* p = static_cast<SerialPacket*>(item);
    if (PacketType(p) == SERIAL_PACKET_STREAM_START) {
      // Stream starts belong to error correction; on a plain line they would be a stray sysex.
      outgoing_.RemoveHead();
      pool_.ReleasePacket(p);
      continue;
    }
    // The packet has only been looked at, so one held back below keeps its place at the head. With
    // limit 1,024 and count 900, a payload of 200 waits, since 200 + 900 + 2 = 1,102.
    const uint32_t n = PayloadLength(p);
    // A message larger than the limit goes once the count is empty, or it would never go.
    if (throttleLimit_ < n + throttleCount_ + 2 && throttleCount_ > 0) break;
    IncStat(SERIAL_STAT_PACKETS_SENT);
    // The plain form is F0, the payload and F7: written over the header's last byte and the
    // checksum's first, so the payload is not copied.
    p->data[SERIAL_PACKET_HEADER_SIZE - 1] = 0xF0;
    p->data[SERIAL_PACKET_HEADER_SIZE + n] = 0xF7;
    SendSerialBytes(p->data + SERIAL_PACKET_HEADER_SIZE - 1, n + 2);
    if (throttleEnabled_) throttleCount_ += n + 2;
    outgoing_.RemoveHead();
    nextSend_ = now + Micros(p->delay);
    nextSendSet_ = true;
    // Read before the release, after which the packet may no longer exist.
    const bool stop = HasDelay(p);
    pool_.ReleasePacket(p);
    if (stop) break;
  }
}

void SerialGateway::SendErrorCorrected(int64_t now) {
  void* item = nullptr;
  // The oldest unacknowledged number anchors the window: with 10 at the head and a window of 256,
  // numbers up to 265 may leave. The byte limit is tested before each packet, so the last one may
  // carry the total past 2,048.
  while (bytesInTransit_ < kMaxBytesInTransit &&
         (inTransitHead_ == nullptr ||
          nextOutgoing_ - PacketSequence(inTransitHead_) < window_) &&
         outgoing_.GetItemAt(0, item)) {
    SerialPacket* p = static_cast<SerialPacket*>(item);
    // The start takes number 0 of its stream and drops what remains in transit of the old one. The
    // new id lies between 1 and 16,383, which fits its two 7-bit groups and is never the initial
    // 0.
    if (PacketType(p) == SERIAL_PACKET_STREAM_START) {
      ClearInTransitPacketsAux();
      nextOutgoing_ = 0;
      window_ = 1;
      outgoingStreamId_ = static_cast<uint16_t>(1 + NextRandom() % 16383);
    }
    const uint32_t seq = nextOutgoing_;
    // Id and number are given on leaving, not on queueing, so packets requeued after a restart
    // carry those of the new stream.
    StampPacket(p, outgoingStreamId_, seq);
    if (inTransit_.Put(seq, p) != 0) break;  // no memory: it stays queued for the next try
    outgoing_.RemoveHead();
    nextOutgoing_++;
    bytesInTransit_ += p->length;
    p->next = nullptr;
    // Appending keeps the list in sequence order; the window test relies on the head being the
    // oldest number.
    p->prev = inTransitTail_;
    if (inTransitTail_ != nullptr) {
      inTransitTail_->next = p;
    } else {
      inTransitHead_ = p;
    }
    inTransitTail_ = p;
    IncStat(SERIAL_STAT_PACKETS_SENT);
    SendSerialBytesAux(p);
    if (HasDelay(p)) {
      nextSend_ = now + Micros(p->delay);
      nextSendSet_ = true;
      break;
    }
  }
}

void SerialGateway::SendSerialBytesAux(SerialPacket* packet) {
  SendSerialBytes(packet->data, packet->length);
  // Noted on resends as well, so a packet waits the full 1.5 s again before its next timed resend.
  packet->sendTime = GetCurrentClockValue();
}

void SerialGateway::CheckForResends() {
  const int64_t now = NowMicros();
  for (SerialPacket* p = inTransitHead_; p != nullptr; p = p->next) {
    if (now - Micros(p->sendTime) > kResendMicros) {
      IncStat(SERIAL_STAT_TIMED_RESENDS);
      ResendPacket(p);
    }
  }
}

void SerialGateway::ResendPacket(SerialPacket* packet) {
  // The changed type tells the receiver not to answer a gap before this packet with another NAK.
  // The type byte is under the checksum, which must therefore be renewed. A stream start keeps its
  // type, since the receiver chooses its handler by it.
  if (PacketType(packet) == SERIAL_PACKET_DATA) {
    packet->data[4] = SERIAL_PACKET_RESENT_DATA;
    StampChecksum(packet);
  }
  SendSerialBytesAux(packet);
}

void SerialGateway::SendControlPacket(uint8_t type, uint16_t streamId, const uint8_t* payload,
                                      uint32_t length) {
  // Room for the longest control payload, the 6 bytes of a NAK. The packet borrows this stack
  // buffer, so it must never reach the pool or a queue; it is written at once and not resent.
  uint8_t bytes[SERIAL_PACKET_OVERHEAD + 6];
  SerialPacket p;
  p.data = bytes;
  p.capacity = sizeof(bytes);
  FormatPacket(&p, type, payload, length);
  StampPacket(&p, streamId, 0);
  SendSerialBytes(p.data, p.length);
}

// ---- Receiving ----------------------------------------------------------------------------------

namespace {

// A gateway packet whose fourth byte the line changed: it would pass for a plain sysex, but with
// 0x43 in its place its checksum holds (a real plain message does so once in 2^27).
bool IsDamagedPacket(const uint8_t* bytes, uint32_t length) {
  if (length < SERIAL_PACKET_OVERHEAD || length > 0xFFFF || memcmp(bytes, kPacketPrefix, 3) != 0 ||
      bytes[length - 1] != 0xF7) {
    return false;
  }
  // The byte at offset 3 counts eightfold in the checksum. If 0x42 arrived for 0x43 the sum is 8
  // short, and this adds the 8 back. A result below zero wraps and the mask still gives the right
  // 27 bits.
  uint32_t sum = SerialChecksum(bytes, length - 5) + (static_cast<uint32_t>(kPacketPrefix[3]) << 3) -
                 (static_cast<uint32_t>(bytes[3]) << 3);
  return (sum & ((1u << 27) - 1)) == Get7(bytes + length - 5, 4);
}

}  // namespace

void SerialGateway::SysexReceived(const uint8_t* bytes, uint32_t length) {
  // The length test comes first so that bytes[3] exists. Plain messages are delivered whether
  // error correction is on or off.
  if (length < 4 || bytes[3] != 0x43) {
    if (IsDamagedPacket(bytes, length)) {
      IncStat(SERIAL_STAT_MUNGED_PACKETS);
      return;
    }
    const uint8_t* payload = bytes;
    uint32_t n = length;
    if (n > 0 && payload[0] == 0xF0) {
      payload++;
      n--;
    }
    if (n > 0 && payload[n - 1] == 0xF7) n--;
    IncStat(SERIAL_STAT_PLAIN_SYSEXES);
    ProcessIncomingSysex(payload, n, false);
    return;
  }
  // The length is tested before any offset from the end is used. The last test is needed because
  // Get7 ignores the top bits of the checksum bytes, which the checksum itself does not cover.
  if (length < SERIAL_PACKET_OVERHEAD || length > 0xFFFF || memcmp(bytes, kPacketPrefix, 4) != 0 ||
      bytes[length - 1] != 0xF7 ||
      Get7(bytes + length - 5, 4) != SerialChecksum(bytes, length - 5) ||
      ((bytes[length - 5] | bytes[length - 4] | bytes[length - 3] | bytes[length - 2]) & 0x80)) {
    IncStat(SERIAL_STAT_MUNGED_PACKETS);
    return;
  }
  IncStat(SERIAL_STAT_PACKETS_RECEIVED);
  const uint8_t type = bytes[4];
  const uint16_t streamId = static_cast<uint16_t>(Get7(bytes + 5, 2));
  const uint8_t* payload = bytes + SERIAL_PACKET_HEADER_SIZE;
  const uint32_t n = length - SERIAL_PACKET_OVERHEAD;
  // Both data types share a handler, which reads the type again to decide about NAKs. An unknown
  // type has been counted as received and is otherwise ignored.
  switch (type) {
    case SERIAL_PACKET_DATA:
    case SERIAL_PACKET_RESENT_DATA:
      HandleData(bytes, length);
      break;
    case SERIAL_PACKET_STREAM_START:
      HandleStreamStart(streamId, payload, n);
      break;
    case SERIAL_PACKET_ACK:
      HandleAck(streamId, payload, n);
      break;
    case SERIAL_PACKET_NAK:
      HandleNak(payload, n);
      break;
    case SERIAL_PACKET_STREAM_MISMATCH:
      HandleMismatch(streamId, payload, n);
      break;
    default:
      break;
  }
}

void SerialGateway::HandleAck(uint16_t streamId, const uint8_t* payload, uint32_t length) {
  uint32_t seq = 0;
  if (length < 5) {
    printf("GetAcknowledgedPacketID():  Error, this wasn't a correctly formed ACK packet!\n");
  } else {
    seq = Get7(payload, 5);
  }
  void** found = inTransit_.GetValue(seq);
  SerialPacket* p = (found != nullptr) ? static_cast<SerialPacket*>(*found) : nullptr;
  // An acknowledgement of an earlier stream must not take a packet of this one out of transit.
  // A stream start's own acknowledgement may still carry the peer's previous id.
  if (p != nullptr &&
      (streamId == outgoingStreamId_ || PacketType(p) == SERIAL_PACKET_STREAM_START)) {
    inTransit_.Remove(seq);
    if (p->prev != nullptr) {
      p->prev->next = p->next;
    } else {
      inTransitHead_ = p->next;
    }
    if (p->next != nullptr) {
      p->next->prev = p->prev;
    } else {
      inTransitTail_ = p->prev;
    }
    bytesInTransit_ -= p->length;
    // The stream has made progress, so a later mismatch may restart it even if it reports the same
    // id as before.
    lastMismatch_ = -1;
    if (PacketType(p) == SERIAL_PACKET_STREAM_START) window_ = kOpenWindow;
    pool_.ReleasePacket(p);
  }
  IncStat(SERIAL_STAT_ACKS_RECEIVED);
  CheckForResends();
  // The acknowledgement may have made room in the window or byte limit, so waiting packets go now
  // and not at the next Tick.
  SendWaitingPackets();
}

void SerialGateway::HandleNak(const uint8_t* payload, uint32_t length) {
  uint32_t first = 0, count = 0;
  if (length < 6) {
    printf("GetAcknowledgedPacketID():  Error, this wasn't a correctly formed NAK packet!\n");
  } else {
    first = Get7(payload, 5);
    count = payload[5] & 0x7F;
  }
  // First 5 and count 3 resend 5, 6 and 7 without waiting for the timer; numbers already
  // acknowledged are no longer in the table and are skipped.
  for (uint32_t i = 0; i < count; i++) {
    void** found = inTransit_.GetValue(first + i);
    if (found == nullptr) continue;
    IncStat(SERIAL_STAT_FORCED_RESENDS);
    ResendPacket(static_cast<SerialPacket*>(*found));
  }
}

void SerialGateway::HandleMismatch(uint16_t streamId, const uint8_t* payload, uint32_t length) {
  IncStat(SERIAL_STAT_MISMATCHES_RECEIVED);
  int32_t reported = 0;
  if (length < 2) {
    printf("GetMismatchedStreamID():  Error, this wasn't a correctly formed mismatch packet!\n");
  } else {
    reported = static_cast<int32_t>(Get7(payload, 2));
  }
  // The header names the stream the peer refused; one we no longer send is news of the past.
  if (streamId != outgoingStreamId_ || reported == lastMismatch_) return;
  // Several packets in flight can each bring the same report. Remembering it lets the first alone
  // restart the stream, even while an empty queue leaves the outgoing id unchanged.
  lastMismatch_ = reported;
  ClearInTransitPackets();
  RequeueBehindStreamStart();
}

void SerialGateway::RequeueBehindStreamStart() {
  // The unsent packets go again in their order, behind the fresh stream start that the first of
  // them brings; a stream start still queued would only end the new stream again.
  prax::JQueue waiting;
  // The queue is emptied into a local one first because AddOutgoingSysex appends to outgoing_;
  // walking outgoing_ itself would meet the same packets again.
  waiting.SwapContents(outgoing_);
  void* item = nullptr;
  while (waiting.RemoveHead(item)) {
    SerialPacket* p = static_cast<SerialPacket*>(item);
    if (PacketType(p) == SERIAL_PACKET_STREAM_START) {
      pool_.ReleasePacket(p);
    } else {
      AddOutgoingSysex(p);
    }
  }
}

void SerialGateway::HandleStreamStart(uint16_t streamId, const uint8_t* payload,
                                      uint32_t length) {
  // A shorter payload is padded with zeros and a longer one is cut to the token size.
  uint8_t token[SERIAL_STREAM_TOKEN_SIZE] = {};
  memcpy(token, payload, (length < sizeof(token)) ? length : sizeof(token));
  const bool fresh = memcmp(token, lastToken_, sizeof(token)) != 0;
  // A known token means the start was repeated, perhaps because its acknowledgement was lost. It
  // is acknowledged again, but the position stays, so messages already delivered are not accepted
  // twice. A new stream expects 1 next, as the start itself used 0.
  if (fresh) {
    memcpy(lastToken_, token, sizeof(token));
    nextExpected_ = 1;
    incomingStreamId_ = streamId;
    ClearHeldIncomingPackets();
  }
  // Acknowledged under the id just taken, so that the sender knows it as its own stream's.
  IncStat(SERIAL_STAT_ACKS_SENT);
  uint8_t seq[5];
  Put7(seq, 0, 5);
  SendControlPacket(SERIAL_PACKET_ACK, incomingStreamId_, seq, sizeof(seq));
  // Comes after the acknowledgement is counted, so the default Reset leaves a new stream with
  // zeroed statistics.
  if (fresh) Reset();
}

void SerialGateway::Remember(uint32_t seq) {
  if (received_.Put(seq, nullptr) != 0) return;
  // Keeps the table bounded. Numbers below nextExpected_ can be forgotten because HandleData
  // recognises those as duplicates by comparison alone.
  if (received_.GetNumItems() > kMaxRememberedNumbers) {
    uint32_t oldest = 0;
    if (received_.GetKeyAt(0, oldest)) received_.Remove(oldest);
  }
}

void SerialGateway::HandleData(const uint8_t* bytes, uint32_t length) {
  const uint8_t type = bytes[4];
  const uint16_t streamId = static_cast<uint16_t>(Get7(bytes + 5, 2));
  const uint32_t seq = Get7(bytes + 7, 5);
  if (streamId != incomingStreamId_) {
    // The header returns the sender's own id, by which it can tell whether the refused stream is
    // still current; the payload names the id expected here.
    uint8_t ours[2];
    Put7(ours, incomingStreamId_, 2);
    IncStat(SERIAL_STAT_MISMATCHES_SENT);
    SendControlPacket(SERIAL_PACKET_STREAM_MISMATCH, streamId, ours, sizeof(ours));
    return;
  }
  // No sender has more than a window's packets beyond what was delivered; a number farther out
  // would be held without bound. Unacknowledged, a sound one comes again.
  if (seq >= nextExpected_ && seq - nextExpected_ >= kMaxRememberedNumbers) {
    IncStat(SERIAL_STAT_MUNGED_PACKETS);
    return;
  }
  // A packet that cannot be delivered at once is copied to be held; without room for the copy it
  // is dropped unacknowledged, so the sender's timer brings it back.
  const bool duplicate = seq < nextExpected_ || received_.ContainsKey(seq);
  SerialPacket* copy = nullptr;
  if (!duplicate && seq != nextExpected_) {
    copy = pool_.ObtainPacket();
    if (copy == nullptr || !SerialPacket_EnsureCapacity(copy, length - SERIAL_PACKET_OVERHEAD)) {
      pool_.ReleasePacket(copy);
      return;
    }
  }
  uint8_t number[5];
  Put7(number, seq, 5);
  IncStat(SERIAL_STAT_ACKS_SENT);
  SendControlPacket(SERIAL_PACKET_ACK, incomingStreamId_, number, sizeof(number));
  // Duplicates are acknowledged before being dropped, since the sender repeats a packet until an
  // acknowledgement reaches it.
  if (duplicate) {
    IncStat(SERIAL_STAT_DUPLICATES_RECEIVED);
    return;
  }
  Remember(seq);
  // Walks back from the new packet to the nearest held one. With 5 expected and 7 held, 9 asks for
  // 8 alone; 5 and 6 were the gap before 7. The limit of 127 fits the count's 7 bits, and the stop
  // at 0 keeps k from wrapping.
  if (type == SERIAL_PACKET_DATA && seq > nextExpected_) {
    uint32_t missing = 0;
    uint32_t k = seq - 1;
    while (missing < 127 && k >= nextExpected_ && !held_.ContainsKey(k)) {
      missing++;
      if (k == 0) break;
      k--;
    }
    if (missing > 0) {
      uint8_t nak[6];
      Put7(nak, seq - missing, 5);
      nak[5] = static_cast<uint8_t>(missing);
      IncStat(SERIAL_STAT_NAKS_SENT);
      SendControlPacket(SERIAL_PACKET_NAK, incomingStreamId_, nak, sizeof(nak));
    }
  }
  if (copy == nullptr) {
    // The next expected packet: handed on straight from the line's bytes.
    IncStat(SERIAL_STAT_PACKETS_PROCESSED);
    nextExpected_++;
    ProcessIncomingSysex(bytes + SERIAL_PACKET_HEADER_SIZE, length - SERIAL_PACKET_OVERHEAD, true);
  } else {
    // The whole packet is kept, header included, because DeliverHeld finds the payload by its
    // offset and length.
    memcpy(copy->data, bytes, length);
    copy->length = static_cast<uint16_t>(length);
    void* replaced = nullptr;
    if (held_.Remove(seq, replaced) == 0) pool_.ReleasePacket(static_cast<SerialPacket*>(replaced));
    if (held_.Put(seq, copy) != 0) {
      pool_.ReleasePacket(copy);
      return;
    }
  }
  // A packet delivered directly may have closed the gap in front of held ones.
  DeliverHeld();
}

void SerialGateway::DeliverHeld() {
  void* item = nullptr;
  // nextExpected_ is read afresh on each pass: with 6, 7 and 9 held and 5 just delivered, 6 and 7
  // follow and the loop stops at the missing 8. Each packet is released after its delivery, as the
  // payload lies in its buffer.
  while (held_.Remove(nextExpected_, item) == 0) {
    SerialPacket* p = static_cast<SerialPacket*>(item);
    IncStat(SERIAL_STAT_PACKETS_PROCESSED);
    nextExpected_++;
    ProcessIncomingSysex(p->data + SERIAL_PACKET_HEADER_SIZE, PayloadLength(p), true);
    pool_.ReleasePacket(p);
  }
}
