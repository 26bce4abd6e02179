// SerialGateway.h: system-exclusive messages over a raw serial byte link, either plainly behind a
// byte-rate throttle or with error correction. With error correction every message travels in a
// checksummed gateway packet carrying a stream id and a sequence number; the receiver
// acknowledges each packet, asks again for missing ones, drops duplicates and hands messages on
// in order, and the sender resends what is not acknowledged within 1.5 s.
//
// Gateway packet on the line (17 bytes and more):
//   F0 1F 7E 43, type, stream id (2 bytes of 7 bits, low first), sequence number (5 bytes of 7
//   bits, low first; 0 in control packets), payload, checksum (4 bytes of 7 bits, low first), F7.
//
// Each direction is its own stream: the sender picks a random id for every stream it starts and
// announces it with a stream start; the receiver checks incoming data against the id of the last
// stream start it took, and tells a sender whose data carry another id with a mismatch packet.
// Keeping the two ids apart lets both ends start streams at once without each invalidating the
// other's packets in flight.
//
// The class is abstract: a subclass writes bytes to its line (SendSerialBytes) and takes the
// delivered messages (ProcessIncomingSysex). Not synchronised: the owner calls everything from
// one thread, SysexReceived for every complete sysex read from the line and Tick regularly.
#ifndef KZ700_SUBSYS_SERIALGATEWAY_H
#define KZ700_SUBSYS_SERIALGATEWAY_H

#include <stdint.h>
#include <sys/time.h>

#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxQueue.h"

enum {
  SERIAL_PACKET_DATA = 0,
  SERIAL_PACKET_RESENT_DATA = 1,
  SERIAL_PACKET_STREAM_START = 2,
  SERIAL_PACKET_ACK = 0x40,
  SERIAL_PACKET_NAK = 0x41,
  SERIAL_PACKET_STREAM_MISMATCH = 0x42,
};

constexpr uint32_t SERIAL_PACKET_HEADER_SIZE = 12;
constexpr uint32_t SERIAL_PACKET_OVERHEAD = 17;  // header, checksum and F7
constexpr uint32_t SERIAL_PACKET_MAX_PAYLOAD = 0xFFFF - SERIAL_PACKET_OVERHEAD;
constexpr uint32_t SERIAL_STREAM_TOKEN_SIZE = 16;

// Statistics counters, in the order of their names (SerialGateway::GetStatName).
enum {
  SERIAL_STAT_PACKETS_SENT = 0,
  SERIAL_STAT_PACKETS_RECEIVED,
  SERIAL_STAT_ACKS_SENT,
  SERIAL_STAT_NAKS_SENT,
  SERIAL_STAT_ACKS_RECEIVED,
  SERIAL_STAT_DUPLICATES_RECEIVED,
  SERIAL_STAT_FORCED_RESENDS,
  SERIAL_STAT_TIMED_RESENDS,
  SERIAL_STAT_PACKETS_PROCESSED,
  SERIAL_STAT_MUNGED_PACKETS,
  SERIAL_STAT_PLAIN_SYSEXES,
  SERIAL_STAT_MISMATCHES_SENT,
  SERIAL_STAT_MISMATCHES_RECEIVED,
  SERIAL_STAT_COUNT
};

// SerialPacket: one message in gateway form. data holds length bytes of a capacity-byte buffer of
// the packet's own; buffers only grow. delay is the pause that must follow the packet's
// transmission before the next packet leaves (zero for none). prev and next link the sender's
// in-transit list.
struct SerialPacket {
  uint8_t* data = nullptr;
  uint16_t length = 0;
  uint16_t capacity = 0;
  struct timeval sendTime = {0, 0};
  struct timeval delay = {0, 0};
  SerialPacket* prev = nullptr;
  SerialPacket* next = nullptr;
};

// SerialPacket_EnsureCapacity: room for a gateway packet of payload bytes (17 more); a buffer
// below 17 bytes becomes 34, one too small becomes 2 × (payload + 17), at most 65,535. False
// (the packet unchanged) when the payload cannot fit or memory runs out.
bool SerialPacket_EnsureCapacity(SerialPacket* packet, uint32_t payload);

// SerialChecksum: over length bytes, the sum of each byte shifted left by its offset mod 24,
// modulo 2^32, low 27 bits kept.
uint32_t SerialChecksum(const uint8_t* bytes, uint32_t length);

// PacketPool: spare packets for reuse, at most 100 kept; it owns the spares and frees them.
class PacketPool {
 public:
  static constexpr uint32_t kMaxSpares = 100;
  PacketPool() = default;
  PacketPool(const PacketPool&) = delete;
  PacketPool& operator=(const PacketPool&) = delete;
  ~PacketPool();

  // ObtainPacket: a spare, or a new empty packet; null when memory runs out. The caller owns it
  // until it gives it back.
  SerialPacket* ObtainPacket();
  // ReleasePacket: takes the packet back, keeping it when fewer than 100 are spare, otherwise
  // freeing it and its buffer. Null does nothing.
  void ReleasePacket(SerialPacket* packet);
  uint32_t GetNumSpares() const { return spares_.GetNumItems(); }

 private:
  prax::JQueue spares_;
};

class SerialGateway {
 public:
  // The clock of every send time, resend age and throttle update; time of day by default.
  using ClockFunc = struct timeval (*)(void* cookie);

  static constexpr uint32_t kMaxBytesInTransit = 2048;
  static constexpr uint32_t kOpenWindow = 256;
  static constexpr uint32_t kMaxRememberedNumbers = 2560;
  static constexpr int64_t kResendMicros = 1500000;

  // clock null: time of day. The throttle starts at 38,400 bit/s and 1,024 bytes.
  explicit SerialGateway(ClockFunc clock = nullptr, void* clockCookie = nullptr);
  SerialGateway(const SerialGateway&) = delete;
  SerialGateway& operator=(const SerialGateway&) = delete;
  virtual ~SerialGateway();

  // Tick: resends what waited too long, then sends what may go; the owner calls it regularly.
  virtual void Tick();
  virtual bool ErrorCorrectionEnabled() const { return errorCorrection_; }
  // SetErrorCorrectionEnabled: on a change, empties the throttle, lets sending resume now and
  // drops what was in transit, so that the next packet starts a new stream.
  virtual void SetErrorCorrectionEnabled(bool on);
  // Reset: zeroes the statistics.
  virtual void Reset() { ResetStatistics(); }
  // SendSerialBytes: writes length bytes to the line.
  virtual void SendSerialBytes(const uint8_t* bytes, uint32_t length) = 0;
  // ProcessIncomingSysex: one delivered message without its F0 and F7; errorCorrected tells
  // whether it came in a gateway packet. The bytes are valid during the call only.
  virtual void ProcessIncomingSysex(const uint8_t* payload, uint32_t length,
                                    bool errorCorrected) = 0;
  virtual void IncStat(int index, uint32_t amount = 1);

  // AddOutgoingSysex: queues a sysex (a leading F0 and a trailing F7 are dropped) and sends what
  // may go. delay null means none. 0, or -1 when the message was dropped (larger than a packet
  // holds, or no memory).
  int AddOutgoingSysex(const uint8_t* bytes, uint32_t length,
                       const struct timeval* delay = nullptr);
  // AddOutgoingSysex(packet): queues a packet in gateway form, which the gateway then owns,
  // behind a fresh stream start when one is needed; 0, or -1 when it could not be queued (the
  // packet is then back in the pool).
  int AddOutgoingSysex(SerialPacket* packet);
  // SysexReceived: one complete sysex read from the line, F0 to F7.
  void SysexReceived(const uint8_t* bytes, uint32_t length);

  // SetThrottleParameters: bitsPerSecond / 8,000 bytes a millisecond drain from a count that
  // may reach bytes; the count is emptied.
  void SetThrottleParameters(uint32_t bitsPerSecond, uint32_t bytes);
  void SetThrottleEnabled(bool on);
  void SetSendingPaused(bool paused) { sendingPaused_ = paused; }

  void ClearInTransitPackets();
  void ClearQueuedOutgoingPackets();
  // ClearHeldIncomingPackets: drops the held packets and forgets every number received.
  void ClearHeldIncomingPackets();

  void ResetStatistics();
  uint32_t GetStat(int index) const {
    return (index >= 0 && index < SERIAL_STAT_COUNT) ? stats_[index] : 0;
  }
  static const char* GetStatName(int index);

  struct timeval GetCurrentClockValue() const;
  // SetRandomSeed: the generator of stream ids and tokens, seeded from the clock at
  // construction.
  void SetRandomSeed(uint32_t seed) { random_ = (seed != 0) ? seed : 1; }

  // For inspection.
  uint16_t GetOutgoingStreamID() const { return outgoingStreamId_; }
  uint16_t GetIncomingStreamID() const { return incomingStreamId_; }
  uint32_t GetSendWindow() const { return window_; }
  uint32_t GetBytesInTransit() const { return bytesInTransit_; }
  uint32_t GetNumInTransit() const { return inTransit_.GetNumItems(); }
  uint32_t GetNumQueued() const { return outgoing_.GetNumItems(); }
  uint32_t GetNumHeld() const { return held_.GetNumItems(); }
  uint32_t GetNumRememberedNumbers() const { return received_.GetNumItems(); }
  uint32_t GetNextExpected() const { return nextExpected_; }
  double GetThrottleCount() const { return throttleCount_; }
  uint32_t GetNumSparePackets() const { return pool_.GetNumSpares(); }

 protected:
  void SendWaitingPackets();
  void CheckForResends();
  void ResendPacket(SerialPacket* packet);
  // SendSerialBytesAux: writes the whole packet and notes its send time.
  void SendSerialBytesAux(SerialPacket* packet);
  // ClearInTransitPacketsAux: the in-transit packets back to the pool, table, list and byte
  // count emptied; the stream itself goes on.
  void ClearInTransitPacketsAux();

 private:
  int64_t NowMicros() const;
  uint32_t NextRandom();
  void SendPlain(int64_t now);
  void SendErrorCorrected(int64_t now);
  // A control packet (sequence 0) written to the line at once.
  void SendControlPacket(uint8_t type, uint16_t streamId, const uint8_t* payload,
                         uint32_t length);
  void HandleAck(uint16_t streamId, const uint8_t* payload, uint32_t length);
  void HandleNak(const uint8_t* payload, uint32_t length);
  void HandleMismatch(uint16_t streamId, const uint8_t* payload, uint32_t length);
  void HandleStreamStart(uint16_t streamId, const uint8_t* payload, uint32_t length);
  void HandleData(const uint8_t* bytes, uint32_t length);
  // Takes every queued packet off and queues it again behind a new stream start.
  void RequeueBehindStreamStart();
  void Remember(uint32_t seq);
  void DeliverHeld();

  PacketPool pool_;
  uint16_t outgoingStreamId_ = 0;
  uint16_t incomingStreamId_ = 0;
  int32_t lastMismatch_ = -1;
  prax::JHashtable held_;
  uint32_t nextExpected_ = 0;
  prax::JHashtable received_;
  bool streamStartNeeded_ = true;
  prax::JQueue outgoing_;
  prax::JHashtable inTransit_;
  SerialPacket* inTransitHead_ = nullptr;
  SerialPacket* inTransitTail_ = nullptr;
  uint32_t nextOutgoing_ = 0;
  uint32_t bytesInTransit_ = 0;
  uint8_t lastToken_[SERIAL_STREAM_TOKEN_SIZE] = {};
  uint32_t window_ = 1;
  uint32_t stats_[SERIAL_STAT_COUNT] = {};
  bool errorCorrection_ = true;
  bool nextSendSet_ = false;
  int64_t nextSend_ = 0;
  int64_t lastThrottleUpdate_ = 0;
  double throttleRate_ = 0;  // bytes per millisecond
  double throttleCount_ = 0;
  uint32_t throttleLimit_ = 0;
  bool throttleEnabled_ = true;
  bool sendingPaused_ = false;
  ClockFunc clock_;
  void* clockCookie_;
  uint32_t random_ = 1;
};

#endif
