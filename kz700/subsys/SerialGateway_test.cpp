/*
 * Exercises the serial gateway's error-corrected and plain paths without a port or real time. The
 * tests use one or two gateways whose writes land in lists, and carry those lists across by hand,
 * so packets can be lost, swapped, repeated or altered on the way. Time stands still until a test
 * moves the clock, and a Tick must follow before a due resend, pause or throttled send happens. An
 * error-corrected exchange begins with a stream start and its acknowledgement, after which data
 * packets count from 1. Packets are built and parsed here with separate 7-bit number coding,
 * sharing just the checksum function with the gateway.
 */
#include "kz700/subsys/SerialGateway.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A clock the test moves by hand.
struct TestClock {
  // One 64-bit count lets steps of a single microsecond add up exactly, which the timeout tests
  // rely on. The LL suffix matters: 1700000000 times 1000000 does not fit in 32 bits.
  int64_t micros = 1700000000LL * 1000000;
  void Advance(int64_t us) { micros += us; }
  // The cookie is the TestClock passed in by the LineGateway constructor, so gateways built on one
  // clock see the same time. A count of 2500001 reads as 2 seconds and 500001 microseconds.
  static struct timeval Read(void* cookie) {
    const int64_t us = static_cast<TestClock*>(cookie)->micros;
    return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  }
};

// A gateway whose line is a list of the writes it made and which keeps what it delivers.
class LineGateway : public SerialGateway {
 public:
  // The clock goes in by address, so it has to outlive the gateway; the tests declare it first for
  // that reason.
  explicit LineGateway(TestClock& clock) : SerialGateway(TestClock::Read, &clock) {}
  // Copies the bytes into one list entry per call, so the tests can count writes as packets and
  // still look at them after the gateway has moved on.
  void SendSerialBytes(const uint8_t* bytes, uint32_t length) override {
    wrote.emplace_back(bytes, bytes + length);
  }
  // delivered and errorCorrected grow together: index i in one belongs to index i in the other.
  void ProcessIncomingSysex(const uint8_t* payload, uint32_t length, bool corrected) override {
    delivered.emplace_back(payload, payload + length);
    errorCorrected.push_back(corrected);
  }
  void Receive(const Bytes& b) { SysexReceived(b.data(), static_cast<uint32_t>(b.size())); }
  // Everything written since the last call.
  std::vector<Bytes> TakeWritten() {
    // The swap empties wrote before the caller carries the result anywhere. Answers written
    // meanwhile go into a new list and leave the one being walked undisturbed.
    std::vector<Bytes> out;
    out.swap(wrote);
    return out;
  }

  std::vector<Bytes> wrote;
  std::vector<Bytes> delivered;
  std::vector<bool> errorCorrected;
};

// Writes v as 7-bit groups, lowest first, so that no byte has its high bit set inside a message.
// 128 in five groups gives 00 01 00 00 00. Bits beyond the groups are dropped: two groups hold 14
// bits, so a stream number must stay below 16384 to survive.
void Put7(Bytes& out, uint32_t v, int groups) {
  for (int i = 0; i < groups; i++, v >>= 7) out.push_back(v & 0x7F);
}

// Undoes Put7 by starting at the highest group: 00 01 reads as (1 << 7) | 0 = 128. The bytes are
// not masked, so a set high bit would spill into the next group.
uint32_t Get7(const uint8_t* in, int groups) {
  uint32_t v = 0;
  for (int i = groups - 1; i >= 0; i--) v = (v << 7) | in[i];
  return v;
}

// Lays out a packet as the gateway does: four header bytes, type, two stream bytes, five number
// bytes, payload, four checksum bytes, F7. The checksum covers everything before it, F0 included,
// so it has to be computed after the payload is in place.
Bytes MakePacket(uint8_t type, uint16_t streamId, uint32_t seq, const Bytes& payload) {
  Bytes p = {0xF0, 0x1F, 0x7E, 0x43, type};
  Put7(p, streamId, 2);
  Put7(p, seq, 5);
  p.insert(p.end(), payload.begin(), payload.end());
  Put7(p, SerialChecksum(p.data(), static_cast<uint32_t>(p.size())), 4);
  p.push_back(0xF7);
  return p;
}

Bytes Seq(uint32_t seq) {
  Bytes b;
  Put7(b, seq, 5);
  return b;
}

struct Packet {
  // Stays -1 when Parse gives up on a packet that is too short, so that comparing it with a real
  // packet type fails as well.
  int type = -1;
  uint16_t streamId = 0;
  uint32_t seq = 0;
  Bytes payload;
};

// The fields of a gateway packet, checking its frame and checksum.
Packet Parse(const Bytes& b) {
  Packet p;
  EXPECT_GE(b.size(), 17u);
  // EXPECT_GE records the failure but carries on, so this return keeps the reads below inside the
  // buffer. An empty payload gives the smallest packet: 12 bytes up to the payload, 4 of checksum
  // and the F7, 17 in all.
  if (b.size() < 17) return p;
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x43}), Bytes(b.begin(), b.begin() + 4));
  EXPECT_EQ(0xF7, b.back());
  // The last five bytes are the checksum and F7, so the sum runs over size - 5 bytes and the
  // stored value is read from that same offset.
  EXPECT_EQ(SerialChecksum(b.data(), static_cast<uint32_t>(b.size() - 5)),
            Get7(b.data() + b.size() - 5, 4));
  p.type = b[4];
  p.streamId = static_cast<uint16_t>(Get7(b.data() + 5, 2));
  p.seq = Get7(b.data() + 7, 5);
  p.payload.assign(b.begin() + 12, b.end() - 5);
  return p;
}

// Builds a framed message whose content depends on i, so that a lost or swapped message shows up
// in a comparison. Message(1) holds 07 to 0E between F0 and F7. The pattern repeats when i grows
// by 128 at the same size.
Bytes Message(uint32_t i, size_t size = 8) {
  Bytes m = {0xF0};
  for (size_t k = 0; k < size; k++) m.push_back(static_cast<uint8_t>((i * 7 + k) & 0x7F));
  m.push_back(0xF7);
  return m;
}

// Packets and deliveries carry the content without F0 and F7, so expected values are compared in
// this form. The message must have both frame bytes.
Bytes Payload(const Bytes& message) { return Bytes(message.begin() + 1, message.end() - 1); }

void Send(LineGateway& g, const Bytes& m, const struct timeval* delay = nullptr) {
  // A fatal assertion leaves just this helper, not the calling test; the test goes on and fails
  // later on what is missing.
  ASSERT_EQ(0, g.AddOutgoingSysex(m.data(), static_cast<uint32_t>(m.size()), delay));
}

void Deliver(const std::vector<Bytes>& packets, LineGateway& to) {
  for (const Bytes& p : packets) to.Receive(p);
}

// A receiver that took a stream start for streamId: the start's acknowledgement taken away.
void StartStream(LineGateway& receiver, uint16_t streamId, uint8_t tokenByte = 1) {
  // The 16 token bytes tell one session from another. Repeating a start with the same tokenByte
  // leaves the receiver as it is, while a different one resets it.
  receiver.Receive(MakePacket(SERIAL_PACKET_STREAM_START, streamId, 0, Bytes(16, tokenByte)));
  receiver.TakeWritten();
}

// a sends message 1 to b: the stream start goes and is acknowledged, and message 1's packet,
// now in transit, is what a wrote last (returned, not carried).
Bytes OpenStream(LineGateway& a, LineGateway& b) {
  // Both gateways must be new: a then writes the stream start alone, b answers it, and the answer
  // releases message 1. Since b never sees that packet here, it stays unacknowledged at a.
  Send(a, Message(1));
  Deliver(a.TakeWritten(), b);
  Deliver(b.TakeWritten(), a);
  std::vector<Bytes> line = a.TakeWritten();
  EXPECT_EQ(1u, line.size());
  return line.empty() ? Bytes() : line.back();
}

// ---- Sending ------------------------------------------------------------------------------------

TEST(SerialGateway, FirstMessageGoesAfterTheAcknowledgedStreamStartAsNumberOne) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  Send(a, Message(1));
  Send(a, Message(2));
  std::vector<Bytes> line = a.TakeWritten();
  ASSERT_EQ(1u, line.size());  // one packet in transit until the start is acknowledged
  const Packet start = Parse(line[0]);
  EXPECT_EQ(SERIAL_PACKET_STREAM_START, start.type);
  EXPECT_EQ(0u, start.seq);
  // The start carries a stream number other than 0 and, as its own number, 0, which is why data
  // begins at 1.
  EXPECT_NE(0, start.streamId);
  ASSERT_EQ(16u, start.payload.size());
  // Token bytes travel as message content, so they have to stay below 0x80 like all data between
  // F0 and F7.
  for (uint8_t t : start.payload) EXPECT_LT(t, 0x80);
  EXPECT_EQ(1u, a.GetSendWindow());

  Deliver(line, b);
  Deliver(b.TakeWritten(), a);
  // The acknowledgement of number 0 opens the window from 1, and both waiting messages go out at
  // once without a Tick.
  EXPECT_EQ(SerialGateway::kOpenWindow, a.GetSendWindow());
  line = a.TakeWritten();
  ASSERT_EQ(2u, line.size());
  for (uint32_t i = 0; i < 2; i++) {
    const Packet data = Parse(line[i]);
    EXPECT_EQ(SERIAL_PACKET_DATA, data.type);
    EXPECT_EQ(start.streamId, data.streamId);
    EXPECT_EQ(i + 1, data.seq);
    EXPECT_EQ(Payload(Message(i + 1)), data.payload);
  }
  Deliver(line, b);
  ASSERT_EQ(2u, b.delivered.size());
  EXPECT_EQ(Payload(Message(2)), b.delivered[1]);
  EXPECT_TRUE(b.errorCorrected[0]);
}

TEST(SerialGateway, AfterTheStreamStartAtMost2048BytesAreInTransit) {
  struct Case {
    size_t payload;
    // A packet is sent while the bytes in transit are still below 2048, so the last one may cross
    // that mark. With no payload a packet has 17 bytes: 120 make 2040, still below, so a 121st
    // goes. With 100 bytes of payload it has 117: 17 make 1989, so an 18th goes. The 3000-byte
    // message crosses the mark alone.
    uint32_t inTransit;
  } const cases[] = {{0, 121}, {10, 76}, {100, 18}, {3000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    TestClock clock;
    LineGateway a(clock), b(clock);
    // The first call puts the stream start on the line and the messages queue behind it. With 300
    // of them the queue cannot run dry before the byte limit stops the sending, even for empty
    // payloads.
    for (uint32_t i = 0; i < 300; i++) Send(a, Message(i, c.payload));
    Deliver(a.TakeWritten(), b);
    Deliver(b.TakeWritten(), a);
    EXPECT_EQ(c.inTransit, a.GetNumInTransit());
    EXPECT_EQ(c.inTransit, a.TakeWritten().size());
    EXPECT_EQ(300u - c.inTransit, a.GetNumQueued());
  }
}

TEST(SerialGateway, ChecksumOfAFixedPacket) {
  // Stream 5, number 128, payload 10 20.
  const Bytes header = {0xF0, 0x1F, 0x7E, 0x43, 0x00, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                        0x10, 0x20};
  // The checksum adds up the bytes, byte i shifted left by i. The two packets differ in where the
  // 1 of the packet number stands: at index 7 it adds 128, at index 8 it adds 256, hence the
  // difference written out here.
  EXPECT_EQ(329310u - 128 + (1u << 8), SerialChecksum(header.data(), 14));
  const Bytes stream5 = {0xF0, 0x1F, 0x7E, 0x43, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x10, 0x20};
  EXPECT_EQ(329310u, SerialChecksum(stream5.data(), 14));
  // Shifts wrap at 24 and the sum at 2^32 before the low 27 bits are kept.
  const Bytes ones(48, 0xFF), sevens(30, 0x7F);
  // By hand: 48 bytes of 255 over two rounds of shifts 0 to 23 add up to 255 * 2 * 16777215 =
  // 8556379650, whose low 27 bits are 100662786.
  EXPECT_EQ(100662786u, SerialChecksum(ones.data(), 48));
  EXPECT_EQ(117448386u, SerialChecksum(sevens.data(), 30));

  // The packet of stream 5, number 1: accepted with these checksum bytes, refused with one bit off.
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 5);
  Bytes packet = stream5;
  packet.insert(packet.end(), {0x5E, 0x0C, 0x14, 0x00, 0xF7});
  Bytes bad = packet;
  // Index size - 4 is the second checksum byte, so 0C becomes 0D while the payload stays right.
  // The good bytes 5E 0C 14 00 are 329310 in 7-bit groups: 94 + 12 * 128 + 20 * 16384.
  bad[bad.size() - 4] ^= 0x01;
  b.Receive(bad);
  EXPECT_EQ(1u, b.GetStat(SERIAL_STAT_MUNGED_PACKETS));
  EXPECT_TRUE(b.delivered.empty());
  b.Receive(packet);
  ASSERT_EQ(1u, b.delivered.size());
  EXPECT_EQ((Bytes{0x10, 0x20}), b.delivered[0]);
}

TEST(SerialGateway, AMissingPacketIsAskedForAndTheHeldOnesFollowIt) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 77);
  // Number 4 arrives while 3 is missing. It is acknowledged and held but not delivered, because
  // delivery has to keep the order of the numbers.
  for (uint32_t seq : {1u, 2u, 4u}) b.Receive(MakePacket(0, 77, seq, Payload(Message(seq))));
  ASSERT_EQ(2u, b.delivered.size());
  EXPECT_EQ(1u, b.GetNumHeld());
  std::vector<Bytes> line = b.TakeWritten();
  ASSERT_EQ(4u, line.size());  // three acknowledgements, one negative one
  for (int i : {0, 1, 2}) EXPECT_EQ(SERIAL_PACKET_ACK, Parse(line[i]).type);
  EXPECT_EQ(Seq(4), Parse(line[2]).payload);
  const Packet nak = Parse(line[3]);
  EXPECT_EQ(SERIAL_PACKET_NAK, nak.type);
  EXPECT_EQ(77, nak.streamId);
  Bytes expected = Seq(3);
  // The request is the first missing number in five groups followed by a count in one byte, here
  // one packet from number 3.
  expected.push_back(1);
  EXPECT_EQ(expected, nak.payload);
  EXPECT_EQ(1u, b.GetStat(SERIAL_STAT_NAKS_SENT));

  // Number 3 arrives as resent data, closes the gap and releases the held 4 in the same call, so
  // the next expected number jumps from 3 to 5.
  b.Receive(MakePacket(1, 77, 3, Payload(Message(3))));
  ASSERT_EQ(4u, b.delivered.size());
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(Payload(Message(i + 1)), b.delivered[i]);
  EXPECT_EQ(0u, b.GetNumHeld());
  EXPECT_EQ(5u, b.GetNextExpected());
  EXPECT_EQ(4u, b.GetStat(SERIAL_STAT_PACKETS_PROCESSED));
}

TEST(SerialGateway, ANegativeAcknowledgementCountsOnlyTheMissingNumbersJustBelow) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 9);
  // 1 delivered; 5 held asks for 2 to 4; 7 then asks for 6 only, 5 being held.
  for (uint32_t seq : {1u, 5u, 7u}) b.Receive(MakePacket(0, 9, seq, Bytes{1}));
  std::vector<Packet> naks;
  for (const Bytes& w : b.TakeWritten()) {
    if (Parse(w).type == SERIAL_PACKET_NAK) naks.push_back(Parse(w));
  }
  ASSERT_EQ(2u, naks.size());
  Bytes first = Seq(2), second = Seq(6);
  first.push_back(3);
  second.push_back(1);
  EXPECT_EQ(first, naks[0].payload);
  EXPECT_EQ(second, naks[1].payload);
  // At most 127 are asked for at once.
  b.Receive(MakePacket(0, 9, 400, Bytes{1}));
  const Packet last = Parse(b.TakeWritten().back());
  ASSERT_EQ(SERIAL_PACKET_NAK, last.type);
  // Numbers 8 to 399 are missing, but the count has to fit in one 7-bit byte. The request
  // therefore covers the 127 nearest to the arrival, 273 to 399, and leaves 8 to 272 out.
  EXPECT_EQ(Get7(last.payload.data(), 5), 400u - 127);
  EXPECT_EQ(127, last.payload[5]);
}

TEST(SerialGateway, APacketReceivedTwiceIsDeliveredOnceAndAcknowledgedTwice) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 12);
  const Bytes p = MakePacket(0, 12, 1, Bytes{0x33});
  b.Receive(p);
  // The second copy is acknowledged again because the first acknowledgement may have been lost;
  // without another one the sender would go on resending.
  b.Receive(p);
  EXPECT_EQ(1u, b.delivered.size());
  EXPECT_EQ(1u, b.GetStat(SERIAL_STAT_DUPLICATES_RECEIVED));
  EXPECT_EQ(2u, b.GetStat(SERIAL_STAT_ACKS_SENT));
  std::vector<Bytes> line = b.TakeWritten();
  ASSERT_EQ(2u, line.size());
  // Both acknowledgements are the same byte for byte, so nothing in them counts up from one to the
  // next.
  EXPECT_EQ(line[0], line[1]);
  EXPECT_EQ(Seq(1), Parse(line[1]).payload);
}

TEST(SerialGateway, AnUnacknowledgedPacketIsResentAfterOneAndAHalfSecondsAsType1) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  ASSERT_FALSE(OpenStream(a, b).empty());
  // The limit is exclusive: at exactly 1.5 s nothing goes, one microsecond later the packet does.
  clock.Advance(1500000);
  a.Tick();
  EXPECT_TRUE(a.TakeWritten().empty());
  clock.Advance(1);
  a.Tick();
  std::vector<Bytes> again = a.TakeWritten();
  ASSERT_EQ(1u, again.size());
  const Packet resent = Parse(again[0]);  // checks the recomputed checksum
  EXPECT_EQ(SERIAL_PACKET_RESENT_DATA, resent.type);
  EXPECT_EQ(1u, resent.seq);
  EXPECT_EQ(Payload(Message(1)), resent.payload);
  EXPECT_EQ(1u, a.GetStat(SERIAL_STAT_TIMED_RESENDS));
  // Its send time was renewed: nothing more until another 1.5 s have passed.
  clock.Advance(1000000);
  a.Tick();
  // Counted from the first sending, 2.5 s have passed by now, so a resend would show up here if
  // the send time had not been renewed.
  EXPECT_TRUE(a.TakeWritten().empty());
  Deliver(again, b);
  ASSERT_EQ(1u, b.delivered.size());
  Deliver(b.TakeWritten(), a);
  EXPECT_EQ(0u, a.GetNumInTransit());
  EXPECT_EQ(0u, a.GetBytesInTransit());
}

TEST(SerialGateway, ANegativeAcknowledgementResendsAtOnceIgnoringTheWindow) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  // These packets have 67 bytes, so the byte limit is reached after 31 of them (2077 bytes). The
  // rest stays queued, and new data could not go out when the request arrives.
  for (uint32_t i = 0; i < 200; i++) Send(a, Message(i + 1, 50));
  Deliver(a.TakeWritten(), b);
  Deliver(b.TakeWritten(), a);
  const uint32_t inTransit = a.GetNumInTransit();
  ASSERT_GE(a.GetBytesInTransit(), SerialGateway::kMaxBytesInTransit);
  const std::vector<Bytes> sent = a.TakeWritten();
  const uint16_t id = Parse(sent[0]).streamId;
  // Asks for two packets from number 3 on, that is 3 and 4.
  Bytes nak = Seq(3);
  nak.push_back(2);
  a.Receive(MakePacket(SERIAL_PACKET_NAK, id, 0, nak));
  std::vector<Bytes> line = a.TakeWritten();
  ASSERT_EQ(2u, line.size());
  EXPECT_EQ(3u, Parse(line[0]).seq);
  EXPECT_EQ(4u, Parse(line[1]).seq);
  EXPECT_EQ(SERIAL_PACKET_RESENT_DATA, Parse(line[1]).type);
  EXPECT_EQ(2u, a.GetStat(SERIAL_STAT_FORCED_RESENDS));
  // A resent packet is still the same one in transit; counting it again would shrink the room left
  // for new data.
  EXPECT_EQ(inTransit, a.GetNumInTransit());
}

TEST(SerialGateway, ADelayHoldsTheNextPacketBack) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  const struct timeval pause = {0, 300000};
  // The pause belongs to message 1 but acts on what follows it: message 1 leaves at once, and
  // message 2 waits 300 ms from then although the window is open.
  Send(a, Message(1), &pause);
  Send(a, Message(2));
  Deliver(a.TakeWritten(), b);
  Deliver(b.TakeWritten(), a);
  ASSERT_EQ(1u, a.TakeWritten().size());
  // The end of the pause is inclusive: 299999 microseconds are too few, 300000 are enough.
  clock.Advance(299999);
  a.Tick();
  EXPECT_TRUE(a.TakeWritten().empty());
  clock.Advance(1);
  a.Tick();
  ASSERT_EQ(1u, a.wrote.size());
  EXPECT_EQ(2u, Parse(a.wrote[0]).seq);
}

// ---- Streams ------------------------------------------------------------------------------------

TEST(SerialGateway, AForeignStreamIdDrawsAMismatchAndTheSenderStartsAgain) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  // Message 1 is in transit under the old stream and is carried to a receiver that knows another
  // one, never to b.
  const std::vector<Bytes> one = {OpenStream(a, b)};
  const uint16_t oldId = Parse(one[0]).streamId;

  // The receiver lost its session: a new one with its own id knows nothing of the stream.
  LineGateway fresh(clock);
  StartStream(fresh, 4321);
  Deliver(one, fresh);
  EXPECT_TRUE(fresh.delivered.empty());
  std::vector<Bytes> answer = fresh.TakeWritten();
  ASSERT_EQ(1u, answer.size());
  const Packet mismatch = Parse(answer[0]);
  EXPECT_EQ(SERIAL_PACKET_STREAM_MISMATCH, mismatch.type);
  EXPECT_EQ(oldId, mismatch.streamId);
  // The header repeats the stream number the sender used, so the sender can tell that the answer
  // is meant for it. The payload holds the receiver's own number in two groups: 4321 becomes 97
  // and 33, as 33 * 128 + 97 = 4321.
  EXPECT_EQ((Bytes{4321 & 0x7F, 4321 >> 7}), mismatch.payload);
  EXPECT_EQ(1u, fresh.GetStat(SERIAL_STAT_MISMATCHES_SENT));

  // More than fits in transit: the rest stays queued under the old stream.
  for (uint32_t i = 0; i < 40; i++) Send(a, Message(100 + i, 100));
  // What was written here is dropped, as if lost. On top of the 25 bytes of message 1, 18 packets
  // of 117 bytes go out before the limit stops them, which leaves 22 messages queued.
  a.TakeWritten();
  const uint32_t queued = a.GetNumQueued();
  ASSERT_GT(queued, 0u);
  Deliver(answer, a);
  EXPECT_EQ(1u, a.GetStat(SERIAL_STAT_MISMATCHES_RECEIVED));
  // What was in transit is gone; the rest waits behind a new stream start.
  std::vector<Bytes> line = a.TakeWritten();
  ASSERT_EQ(1u, line.size());
  const Packet start = Parse(line[0]);
  EXPECT_EQ(SERIAL_PACKET_STREAM_START, start.type);
  EXPECT_NE(oldId, start.streamId);
  EXPECT_EQ(1u, a.GetNumInTransit());
  EXPECT_EQ(queued, a.GetNumQueued());
  // Each round carries one exchange in both directions. The bound of 100 ends the test should the
  // two ends never fall silent.
  for (int round = 0; round < 100 && !line.empty(); round++) {
    Deliver(line, fresh);
    Deliver(fresh.TakeWritten(), a);
    line = a.TakeWritten();
  }
  ASSERT_EQ(queued, fresh.delivered.size());
  for (uint32_t i = 0; i < queued; i++) {
    // The messages in transit at the mismatch are lost for good, so the first delivery is the
    // first queued message: with 22 queued, 100 + 40 - 22 = 118.
    EXPECT_EQ(Payload(Message(100 + 40 - queued + i, 100)), fresh.delivered[i]);
  }
}

TEST(SerialGateway, StaleAcknowledgementsAndMismatchesLeaveTheCurrentStreamAlone) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  const uint16_t id = Parse(OpenStream(a, b)).streamId;
  // Flipping some bits makes sure that the number differs from id, and 0x155 stays within the 14
  // bits a packet can carry.
  const uint16_t other = static_cast<uint16_t>(id ^ 0x155);
  a.Receive(MakePacket(SERIAL_PACKET_ACK, other, 0, Seq(1)));
  EXPECT_EQ(1u, a.GetNumInTransit());
  a.Receive(MakePacket(SERIAL_PACKET_STREAM_MISMATCH, other, 0, Bytes{3, 0}));
  EXPECT_EQ(1u, a.GetNumInTransit());
  // A restart would have written a new stream start; silence shows that the mismatch for another
  // stream was ignored.
  EXPECT_TRUE(a.TakeWritten().empty());
  a.Receive(MakePacket(SERIAL_PACKET_ACK, id, 0, Seq(1)));
  EXPECT_EQ(0u, a.GetNumInTransit());
}

TEST(SerialGateway, BothEndsDeliverEverythingInOrderThroughABadLine) {
  struct Faults {
    const char* name;
    int dropEvery;     // every n-th write is lost (0: none)
    int swapEvery;     // every n-th write changes places with the next
    int corruptEvery;  // every n-th write has one byte changed
  } const faults[] = {
      {"clean", 0, 0, 0}, {"drops", 7, 0, 0}, {"reorders", 0, 5, 0}, {"corrupts", 0, 0, 6},
      {"all", 11, 9, 13},
  };
  for (const Faults& f : faults) {
    SCOPED_TRACE(f.name);
    TestClock clock;
    LineGateway a(clock), b(clock);
    // Counts writes in both directions together, so the faults fall now on one end's packets, now
    // on the other's, hitting acknowledgements and stream starts as well as data.
    int writes = 0;
    // Moves what one end wrote to the other, doing the line's harm on the way.
    auto carry = [&](LineGateway& from, LineGateway& to) {
      std::deque<Bytes> line;
      for (Bytes& w : from.TakeWritten()) {
        writes++;
        if (f.dropEvery && writes % f.dropEvery == 0) continue;
        // The position moves with the count, so header, payload, checksum and end byte can all be
        // hit. The XOR with 5 changes two low bits and leaves the high bit alone.
        if (f.corruptEvery && writes % f.corruptEvery == 0) w[(writes * 31) % w.size()] ^= 0x05;
        line.push_back(w);
        // The write changes places with the one queued just before it in the same batch. The first
        // write of a batch has no neighbour yet and stays where it is.
        if (f.swapEvery && writes % f.swapEvery == 0 && line.size() >= 2) {
          std::swap(line[line.size() - 1], line[line.size() - 2]);
        }
      }
      for (const Bytes& w : line) to.Receive(w);
    };
    const uint32_t kMessages = 600;
    for (uint32_t i = 0; i < kMessages; i++) {
      Send(a, Message(i, 1 + i % 40));
      Send(b, Message(i + 1000, 1 + i % 23));
    }
    for (int round = 0; round < 2000; round++) {
      // Also waits until nothing is in transit, so that lost acknowledgements are made good too
      // and not just lost data.
      if (a.delivered.size() == kMessages && b.delivered.size() == kMessages &&
          a.GetNumInTransit() == 0 && b.GetNumInTransit() == 0) {
        break;
      }
      carry(a, b);
      carry(b, a);
      // A round lasts 200 ms, so a packet that got no answer is resent on the eighth Tick after it
      // was sent, at 1.6 s.
      clock.Advance(200000);
      a.Tick();
      b.Tick();
    }
    ASSERT_EQ(kMessages, b.delivered.size());
    ASSERT_EQ(kMessages, a.delivered.size());
    for (uint32_t i = 0; i < kMessages; i++) {
      ASSERT_EQ(Payload(Message(i, 1 + i % 40)), b.delivered[i]) << i;
      ASSERT_EQ(Payload(Message(i + 1000, 1 + i % 23)), a.delivered[i]) << i;
    }
    EXPECT_LE(a.GetNumSparePackets(), PacketPool::kMaxSpares);
  }
}

// ---- Plain mode ---------------------------------------------------------------------------------

TEST(SerialGateway, AMessageWhoseFourthByteIsNot43IsDeliveredAtOnceAsPlain) {
  struct Case {
    Bytes in;
    Bytes payload;
  } const cases[] = {
      {{0xF0, 0x1F, 0x7E, 0x00, 0x3F, 0xF7}, {0x1F, 0x7E, 0x00, 0x3F}},
      {{0xF0, 0x01, 0xF7}, {0x01}},
      {{0xF0, 0xF7}, {}},
  };
  TestClock clock;
  LineGateway b(clock);
  // The cases differ in how they miss the 43 in fourth place: another byte stands there, or the
  // message ends earlier. Even F0 F7 with nothing between counts as a message and is delivered
  // empty.
  for (const Case& c : cases) b.Receive(c.in);
  ASSERT_EQ(3u, b.delivered.size());
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(cases[i].payload, b.delivered[i]);
    EXPECT_FALSE(b.errorCorrected[i]);
  }
  EXPECT_EQ(3u, b.GetStat(SERIAL_STAT_PLAIN_SYSEXES));
  // Plain messages get no acknowledgement, since they carry no number to acknowledge.
  EXPECT_TRUE(b.TakeWritten().empty());
}

TEST(SerialGateway, PlainModeWritesTheMessageAloneWithoutAStreamStart) {
  TestClock clock;
  LineGateway a(clock);
  a.SetErrorCorrectionEnabled(false);
  Send(a, Message(5));
  ASSERT_EQ(1u, a.wrote.size());
  EXPECT_EQ(Message(5), a.wrote[0]);
  EXPECT_EQ(1u, a.GetStat(SERIAL_STAT_PACKETS_SENT));
}

TEST(SerialGateway, PlainModeWaitsUntilTheThrottleHasDrained) {
  TestClock clock;
  LineGateway a(clock);
  a.SetErrorCorrectionEnabled(false);
  for (uint32_t i = 0; i < 10; i++) Send(a, Message(i, 200));  // 202 bytes each on the line
  // Five messages bring the count to 1010. A sixth would make 1212, above the limit of 1024 that
  // the 822 below is derived from (1024 - 202).
  EXPECT_EQ(5u, a.TakeWritten().size());
  EXPECT_DOUBLE_EQ(1010.0, a.GetThrottleCount());
  // The sixth needs the count at 822 or below: 188 bytes at 4.8 a millisecond is 39.17 ms.
  clock.Advance(39000);
  // After 39 ms 187.2 bytes have drained and 822.8 are left, just too many. Another 0.2 ms brings
  // the count to 821.84, and the sixth message goes.
  a.Tick();
  EXPECT_TRUE(a.TakeWritten().empty());
  clock.Advance(200);
  a.Tick();
  std::vector<Bytes> line = a.TakeWritten();
  ASSERT_EQ(1u, line.size());
  EXPECT_EQ(Message(5, 200), line[0]);
}

TEST(SerialGateway, PlainModeSendsAMessageLargerThanTheLimitOnceTheCountIsEmpty) {
  TestClock clock;
  LineGateway a(clock);
  a.SetErrorCorrectionEnabled(false);
  Send(a, Message(1, 100));
  Send(a, Message(2, 2000));
  EXPECT_EQ(1u, a.TakeWritten().size());
  // A message of 2002 bytes can never fit below the limit, so it has to be let through once the
  // count is down to zero; otherwise it would block the queue for good. 22 ms drain 105.6 bytes,
  // more than the 102 counted.
  clock.Advance(22000);  // the 102 bytes drained at 4.8 a millisecond
  a.Tick();
  ASSERT_EQ(1u, a.wrote.size());
  EXPECT_EQ(2002u, a.wrote[0].size());

  LineGateway unthrottled(clock);
  unthrottled.SetErrorCorrectionEnabled(false);
  unthrottled.SetThrottleEnabled(false);
  // These are 20 messages of 502 bytes with no time passing, far beyond the limit, and none of
  // them waits.
  for (uint32_t i = 0; i < 20; i++) Send(unthrottled, Message(i, 500));
  EXPECT_EQ(20u, unthrottled.wrote.size());
}

TEST(SerialGateway, TurningErrorCorrectionOnPutsQueuedMessagesBehindAStreamStart) {
  TestClock clock;
  LineGateway a(clock), b(clock);
  a.SetErrorCorrectionEnabled(false);
  a.SetSendingPaused(true);
  for (uint32_t i = 0; i < 3; i++) Send(a, Message(i));
  EXPECT_TRUE(a.TakeWritten().empty());
  a.SetErrorCorrectionEnabled(true);
  // The pause is not taken back by a call of its own, yet switching error correction on puts the
  // stream start on the line and, once that is acknowledged, the three queued messages.
  std::vector<Bytes> line = a.TakeWritten();
  ASSERT_EQ(1u, line.size());
  EXPECT_EQ(SERIAL_PACKET_STREAM_START, Parse(line[0]).type);
  Deliver(line, b);
  Deliver(b.TakeWritten(), a);
  line = a.TakeWritten();
  ASSERT_EQ(3u, line.size());
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(i + 1, Parse(line[i]).seq);
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST(SerialGateway, MungedPacketsAreDroppedAndCounted) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 3);
  const Bytes good = MakePacket(0, 3, 1, Bytes{1, 2, 3});
  Bytes badChecksum = good, noF7 = good, wrongHeader = good, highBit = good;
  // Index 13 is the second payload byte, so the content no longer agrees with a checksum that was
  // left as it was.
  badChecksum[13] ^= 0x40;
  noF7.back() = 0x7F;
  wrongHeader[1] = 0x20;
  // Sets the high bit of the last checksum byte. Its low seven bits still hold the right value, so
  // a reader that masked the byte would accept the packet.
  highBit[good.size() - 2] |= 0x80;
  // The first case has 16 bytes, one less than the smallest packet, and the last one is a bare
  // header with its end byte.
  const Bytes cases[] = {Bytes(good.begin(), good.begin() + 16), badChecksum, noF7, wrongHeader,
                         highBit, Bytes{0xF0, 0x1F, 0x7E, 0x43, 0xF7}};
  for (const Bytes& c : cases) b.Receive(c);
  EXPECT_EQ(6u, b.GetStat(SERIAL_STAT_MUNGED_PACKETS));
  // A packet whose 0x43 the line changed is no plain message.
  Bytes not43 = good;
  not43[3] = 0x47;
  b.Receive(not43);
  EXPECT_EQ(7u, b.GetStat(SERIAL_STAT_MUNGED_PACKETS));
  EXPECT_EQ(0u, b.GetStat(SERIAL_STAT_PLAIN_SYSEXES));
  EXPECT_EQ(0u, b.GetStat(SERIAL_STAT_PACKETS_RECEIVED));
  EXPECT_TRUE(b.delivered.empty());
  EXPECT_TRUE(b.TakeWritten().empty());
  // The good packet is delivered afterwards, so the bad ones left no trace: number 1 was neither
  // marked as received nor skipped.
  b.Receive(good);
  EXPECT_EQ(1u, b.delivered.size());
}

TEST(SerialGateway, ShortControlPayloadsGiveTheirLinesAndReadAsZero) {
  TestClock clock;
  LineGateway a(clock);
  Send(a, Message(1));
  const uint16_t id = Parse(a.TakeWritten()[0]).streamId;

  // A short acknowledgement reads as number 0: the stream start's.
  testing::internal::CaptureStdout();
  // Frame and checksum are right, just the payload is short: two bytes where a number takes five.
  // The 0 it reads as matches the stream start in transit, so the window opens and message 1 goes
  // out.
  a.Receive(MakePacket(SERIAL_PACKET_ACK, id, 0, Bytes{1, 2}));
  EXPECT_EQ("GetAcknowledgedPacketID():  Error, this wasn't a correctly formed ACK packet!\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(SerialGateway::kOpenWindow, a.GetSendWindow());
  ASSERT_EQ(1u, a.TakeWritten().size());

  // A short negative acknowledgement asks for nothing.
  testing::internal::CaptureStdout();
  // Five bytes give a number but no count; a negative acknowledgement needs six.
  a.Receive(MakePacket(SERIAL_PACKET_NAK, id, 0, Seq(1)));
  EXPECT_EQ("GetAcknowledgedPacketID():  Error, this wasn't a correctly formed NAK packet!\n",
            testing::internal::GetCapturedStdout());
  EXPECT_TRUE(a.TakeWritten().empty());

  // A short mismatch names stream 0, and the sender starts again.
  testing::internal::CaptureStdout();
  // The header names the current stream, so the mismatch is acted on despite its short payload,
  // and message 1 is dropped from transit.
  a.Receive(MakePacket(SERIAL_PACKET_STREAM_MISMATCH, id, 0, Bytes{1}));
  EXPECT_EQ("GetMismatchedStreamID():  Error, this wasn't a correctly formed mismatch packet!\n",
            testing::internal::GetCapturedStdout());
  std::vector<Bytes> line = a.TakeWritten();
  EXPECT_TRUE(line.empty());  // nothing was queued: the next message brings the start
  EXPECT_EQ(0u, a.GetNumInTransit());
  Send(a, Message(2));
  ASSERT_EQ(1u, a.wrote.size());
  EXPECT_EQ(SERIAL_PACKET_STREAM_START, Parse(a.wrote[0]).type);
}

TEST(SerialGateway, ReceivedNumbersAreRememberedUpTo2560AndOldOnesStayDelivered) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 8);
  // With 3000 numbers received and room for 2560, the memory has to let go of 440.
  for (uint32_t seq = 1; seq <= 3000; seq++) b.Receive(MakePacket(0, 8, seq, Bytes{1}));
  EXPECT_EQ(3000u, b.delivered.size());
  EXPECT_EQ(SerialGateway::kMaxRememberedNumbers, b.GetNumRememberedNumbers());
  // Number 1 is forgotten but lies behind what was delivered: a duplicate still.
  b.Receive(MakePacket(1, 8, 1, Bytes{1}));
  EXPECT_EQ(3000u, b.delivered.size());
  EXPECT_EQ(1u, b.GetStat(SERIAL_STAT_DUPLICATES_RECEIVED));
  // A number farther ahead than that memory is not held, nor acknowledged.
  b.TakeWritten();
  // 3001 is expected next, so this number lies a full memory's length ahead. Acknowledging it
  // without holding it would make the sender drop a packet that was never delivered.
  b.Receive(MakePacket(0, 8, 3001 + SerialGateway::kMaxRememberedNumbers, Bytes{1}));
  EXPECT_EQ(0u, b.GetNumHeld());
  EXPECT_TRUE(b.TakeWritten().empty());
}

TEST(SerialGateway, AStreamStartWithANewTokenResetsTheReceiver) {
  TestClock clock;
  LineGateway b(clock);
  StartStream(b, 20, 1);
  b.Receive(MakePacket(0, 20, 2, Bytes{9}));  // held, 1 missing
  EXPECT_EQ(1u, b.GetNumHeld());
  // The same start again changes nothing; a new token starts over.
  StartStream(b, 21, 1);
  // The second start named stream 21 but repeated the token, so the receiver keeps stream 20 and
  // what it holds: the token decides, not the stream number.
  EXPECT_EQ(20, b.GetIncomingStreamID());
  EXPECT_EQ(1u, b.GetNumHeld());
  StartStream(b, 21, 2);
  EXPECT_EQ(21, b.GetIncomingStreamID());
  EXPECT_EQ(0u, b.GetNumHeld());
  EXPECT_EQ(0u, b.GetNumRememberedNumbers());
  EXPECT_EQ(1u, b.GetNextExpected());
  // The new token clears the counters too, not just the stream's own state.
  EXPECT_EQ(0u, b.GetStat(SERIAL_STAT_PACKETS_RECEIVED));
  EXPECT_STREQ("Mismatches Received", SerialGateway::GetStatName(SERIAL_STAT_MISMATCHES_RECEIVED));
}

}  // namespace
