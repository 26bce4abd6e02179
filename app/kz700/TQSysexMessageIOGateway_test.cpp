// Tests of the sysex framing gateway, over a real socket pair.
#include "app/kz700/TQSysexMessageIOGateway.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "app/kz700/LegacySysex.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace tqserverd {
namespace {

using vexo::testing::Bytes;
using vexo::testing::ScopedSysexLog;

constexpr uint32 kFieldSysex = 0x73797378;  // 'sysx': a Message that ParseMessage can convert

// A socket stream that also stamps every byte of the last read: 1000 + its index.
class StampingDataIO : public korvel::testing::SocketTestDataIO {
 public:
  explicit StampingDataIO(int fd) : SocketTestDataIO(fd) {}
  // whichByte counts from the start of the last read, so the byte at index 3 gets 1003. With
  // stamping off the error leaves the gateway without a time, and it then passes a null timeStamp.
  status_t GetReadByteTimeStamp(int32 whichByte, uint64& out) const override {
    if (!stamping) return korvel::B_ERROR;
    out = 1000 + static_cast<uint64>(whichByte);
    return korvel::B_NO_ERROR;
  }
  bool stamping = false;
};

struct Received {
  Bytes data;
  int32 mode;
  uint64 stamp;  // 0 when none was given
};

// Stands in for a real subclass: it keeps a copy of what SysexReceived gets and writes a trace in
// calls, B for a batch begin, M for a message and E for a batch end, so that tests can check the
// order too.
class RecordingGateway : public TQSysexMessageIOGateway {
 public:
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver&, const uint8* data, uint32 length,
                         int32 mode, uint64* timeStamp) override {
    // The bytes are copied because data points into the input buffer and is valid only during the
    // call. A null time is stored as 0.
    got.push_back({Bytes(data, data + length), mode, timeStamp ? *timeStamp : 0});
    calls += 'M';
    // The message is recorded before the result is given, so a refused message still shows up in
    // got.
    return result;
  }
  // Converts a 'sysx' Message: its raw field "bytes" goes out as it is.
  status_t ParseMessage(const korvel::MessageRef& msg) override {
    const void* p = nullptr;
    uint32 n = 0;
    if (msg()->what != kFieldSysex ||
        msg()->FindData("bytes", korvel::TYPE_CODE_RAW, &p, &n) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // The bytes at p belong to msg, so the reference is handed over together with the pointer.
    return AddOutgoingSysex(GetSysexBufferFromPool(msg, static_cast<const uint8*>(p), n), false);
  }
  void BeginSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver&) override { calls += 'B'; }
  void EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver&) override { calls += 'E'; }

  std::vector<Received> got;
  std::string calls;
  status_t result = korvel::B_NO_ERROR;
};

// Joins the gateway to one end of a socket pair and keeps the other end as the peer. Feed pushes
// bytes in from the peer, Drain runs the output and collects what arrives there. Everything runs
// on one thread, so neither side reads while the other is writing.
class SysexGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int a = -1, b = -1;
    ASSERT_EQ(0, korvel::CreateConnectedSocketPair(a, b, false));
    // The DataIORef owns the object; _io is a plain pointer beside it, used to switch stamping and
    // to poll the socket, and is valid as long as the gateway holds its stream.
    _io = new StampingDataIO(a);
    gw.SetDataIO(korvel::DataIORef(_io));
    _peer = b;
    (void)korvel::SetSocketBlockingEnabled(_peer, true);
  }
  void TearDown() override { korvel::CloseSocket(_peer); }

  // Writes the bytes as one chunk and lets the gateway read all of them.
  void Feed(const Bytes& bytes) {
    // The blocking send finishes before the gateway reads anything, so a chunk has to fit into the
    // socket buffers or the test would hang here.
    ASSERT_EQ(static_cast<int32>(bytes.size()),
              korvel::SendData(_peer, bytes.data(), static_cast<uint32>(bytes.size()), true));
    size_t read = 0;
    // One DoInput may take just part of the chunk, so the counts are added up until they match.
    // The limit on tries turns a stalled read into a failed check instead of an endless loop.
    for (int tries = 0; read < bytes.size() && tries < 2000; tries++) {
      struct pollfd p = {_io->GetSelectSocket(), POLLIN, 0};
      (void)poll(&p, 1, 10);
      const int32 r = gw.DoInput(receiver);
      ASSERT_GE(r, 0);
      read += static_cast<size_t>(r);
    }
    ASSERT_EQ(bytes.size(), read);
  }

  // Runs the output step until everything is written and returns what the peer received.
  Bytes Drain() {
    // DoOutput may write a part at a time. The peer is read after the loop, so the whole output
    // must fit into the socket buffers; otherwise the tries run out and the check below fails.
    for (int tries = 0; gw.HasBytesToOutput() && tries < 2000; tries++) {
      EXPECT_GE(gw.DoOutput(), 0);
    }
    EXPECT_FALSE(gw.HasBytesToOutput());
    return ReadPeer();
  }

  Bytes ReadPeer() {
    Bytes out;
    uint8 buf[65536];
    while (true) {
      struct pollfd p = {_peer, POLLIN, 0};
      // There is no end mark on the stream: 50 ms without new bytes counts as the end of the
      // output.
      if (poll(&p, 1, 50) <= 0) break;
      const int32 r = korvel::ReceiveData(_peer, buf, sizeof(buf), true);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }

  static Bytes Checksummed(Bytes body) {
    // The checksum covers the body alone, so it is taken before F0 goes in front. For 1F 7E 31 3E
    // 21 the sum is 301, 45 modulo 256; its negative is D3, and the mask makes it 53. The mask
    // also keeps it below 80, so it cannot be mistaken for F7.
    const uint8 ck = TQSysexMessageIOGateway::CalculateChecksum(body.data(), static_cast<uint32>(body.size()));
    body.insert(body.begin(), 0xF0);
    body.push_back(ck);
    body.push_back(0xF7);
    return body;
  }

  // Makes a mode 0 buffer, which Finalize frames with F0, checksum and F7: a payload of n bytes
  // takes n + 3 on the wire. The null check is an EXPECT because a gtest ASSERT cannot be used in
  // a function that returns a value.
  SysexBufferRef Payload(const Bytes& payload, bool finalize = true) {
    SysexBufferRef b = GetSysexBufferFromPool(static_cast<uint32>(payload.size()), SYSEX_MODE_CHECKSUMMED);
    EXPECT_NE(nullptr, b());
    memcpy(b()->GetPayload(), payload.data(), payload.size());
    if (finalize) b()->Finalize();
    return b;
  }

  RecordingGateway gw;
  korvel::testing::RecordingReceiver receiver;
  StampingDataIO* _io = nullptr;
  int _peer = -1;
};

TEST_F(SysexGatewayTest, ChecksummedSysexIsDeliveredWithoutItsChecksum) {
  Feed(Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21}));
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ((Bytes{0x1F, 0x7E, 0x31, 0x3E, 0x21}), gw.got[0].data);
  EXPECT_EQ(SYSEX_MODE_CHECKSUMMED, gw.got[0].mode);
  EXPECT_EQ("BME", gw.calls);
}

// The header-only case marks the border of the checksummed mode: 1F 7E with nothing after it has
// no room for a checksum and arrives whole as a plain sysex.
TEST_F(SysexGatewayTest, FramingModesAreToldApart) {
  const struct {
    const char* what;
    Bytes wire;
    Bytes data;
    int32 mode;
  } cases[] = {
      {"time-code full frame", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7},
       {0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04}, SYSEX_MODE_TIMECODE},
      {"foreign sysex", {0xF0, 0x43, 0x10, 0x4C, 0xF7}, {0x43, 0x10, 0x4C}, SYSEX_MODE_PLAIN},
      {"header only", {0xF0, 0x1F, 0x7E, 0xF7}, {0x1F, 0x7E}, SYSEX_MODE_PLAIN},
      {"quarter frame", {0xF1, 0x35}, {0x35}, SYSEX_MODE_QUARTER},
  };
  for (const auto& c : cases) {
    // Just the record is cleared, not the gateway, so a case also depends on the one before it
    // having been consumed completely.
    gw.got.clear();
    Feed(c.wire);
    ASSERT_EQ(1u, gw.got.size()) << c.what;
    EXPECT_EQ(c.data, gw.got[0].data) << c.what;
    EXPECT_EQ(c.mode, gw.got[0].mode) << c.what;
  }
}

TEST_F(SysexGatewayTest, BytesBeforeAStartAndEmptySysexesAreIgnored) {
  ScopedSysexLog log;
  // The stray F7 comes before any start byte and is skipped like the other three. F0 F7 is a
  // complete message without content: it is neither delivered nor logged.
  Bytes wire{0x00, 0x7F, 0xF7, 0x12, 0xF0, 0xF7};
  const Bytes good = Checksummed({0x1F, 0x7E, 0x31, 0x05, 0x01});
  wire.insert(wire.end(), good.begin(), good.end());
  Feed(wire);
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ(SYSEX_MODE_CHECKSUMMED, gw.got[0].mode);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SysexGatewayTest, MessagesSplitAcrossReadsAreReassembled) {
  const Bytes a = Checksummed({0x1F, 0x7E, 0x31, 0x05, 0x01, 0x02, 0x03, 0x04});
  const Bytes b{0xF0, 0x43, 0x10, 0xF7};
  Bytes all(a);
  all.insert(all.end(), b.begin(), b.end());
  all.push_back(0xF1);  // quarter frame whose data byte comes in the next read
  // The 16 bytes arrive one per read: 11 of the first sysex, 4 of the second and the lone F1. The
  // F1 must wait for its data byte, hence two messages after the loop and a third after 22.
  for (size_t i = 0; i < all.size(); i++) Feed(Bytes{all[i]});
  EXPECT_EQ(2u, gw.got.size());
  Feed(Bytes{0x22});
  ASSERT_EQ(3u, gw.got.size());
  // Leaves out F0 in front and the checksum and F7 at the end.
  EXPECT_EQ(Bytes(a.begin() + 1, a.end() - 2), gw.got[0].data);
  EXPECT_EQ((Bytes{0x43, 0x10}), gw.got[1].data);
  EXPECT_EQ((Bytes{0x22}), gw.got[2].data);
  EXPECT_EQ(SYSEX_MODE_QUARTER, gw.got[2].mode);
}

TEST_F(SysexGatewayTest, AnF0InsideAMessageDoesNotRestartIt) {
  Feed({0xF0, 0x43, 0xF0, 0x10, 0xF7});
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ((Bytes{0x43, 0xF0, 0x10}), gw.got[0].data);
}

TEST_F(SysexGatewayTest, BadChecksumIsLoggedAndDropped) {
  ScopedSysexLog log;
  Bytes wire = Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21});
  // Turns the right checksum 53 into 52, still a valid data byte, so the framing stays intact and
  // just the verification fails.
  wire[wire.size() - 2] ^= 0x01;
  Feed(wire);
  EXPECT_TRUE(gw.got.empty());
  EXPECT_EQ(1u, log.Count("Sysex checksum error! ("));
  EXPECT_EQ(1u, log.Count("sysex was 7 bytes long"));
  EXPECT_EQ(1u, log.Count("Bad Sysex was: [F0 1f 7e 31 3e 21"));
  // The stream goes on with the next message.
  Feed(Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x22}));
  EXPECT_EQ(1u, gw.got.size());
}

TEST_F(SysexGatewayTest, SkipChecksumDeliversABadChecksumAsModeZero) {
  gw.SetSkipChecksumCheck(true);
  // The right checksum would be 53. Even unverified, the 00 in its place is cut off and not
  // delivered as data.
  Feed({0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x21, 0x00, 0xF7});
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ(SYSEX_MODE_CHECKSUMMED, gw.got[0].mode);
  EXPECT_EQ((Bytes{0x1F, 0x7E, 0x31, 0x3E, 0x21}), gw.got[0].data);
}

// A refusal by the subclass does not disturb the stream: DoInput still succeeds, the second
// message arrives as well, and the log text depends on the mode.
TEST_F(SysexGatewayTest, RefusedMessagesAreLogged) {
  ScopedSysexLog log;
  gw.result = korvel::B_ERROR;
  Feed(Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21}));
  Feed({0xF1, 0x45});
  EXPECT_EQ(2u, gw.got.size());
  EXPECT_EQ(1u, log.Count("Error parsing sysex [1f 7e 31 3e 21]"));
  EXPECT_EQ(1u, log.Count("Error parsing MTC quarter-frame sysex [45]"));
}

TEST_F(SysexGatewayTest, ReceiveTimeIsThatOfTheStartByte) {
  _io->stamping = true;
  // Three ignored bytes put F0 at index 3 of the read, so its stamp is 1003. A stamp taken from
  // the first byte read would be 1000.
  Bytes wire{0x00, 0x00, 0x00};
  const Bytes m = Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21});
  wire.insert(wire.end(), m.begin(), m.end());
  Feed(wire);
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ(1003u, gw.got[0].stamp);
  _io->stamping = false;
  Feed(m);
  EXPECT_EQ(0u, gw.got[1].stamp);
}

TEST_F(SysexGatewayTest, SysexFillingTheWholeInputBufferIsDelivered) {
  // The largest message that fits: 16384 bytes with F0 and F7. The second and third bytes are 11,
  // not 1F 7E, so it is a plain sysex and loses two bytes of framing, no checksum.
  Bytes wire(TQSysexMessageIOGateway::kInputBufferSize, 0x11);
  wire.front() = 0xF0;
  wire.back() = 0xF7;
  Feed(wire);
  ASSERT_EQ(1u, gw.got.size());
  EXPECT_EQ(static_cast<size_t>(TQSysexMessageIOGateway::kInputBufferSize - 2), gw.got[0].data.size());
  EXPECT_EQ(0, gw.GetInputCount());
}

TEST_F(SysexGatewayTest, UnendedSysexOverflowsResetsTheInputAndKeepsTheOutput) {
  ScopedSysexLog log;
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x1F, 0x7E, 0x31}), false));
  Bytes wire{0x01, 0x02, 0xF0};
  // The wire has 16396 bytes. After the two ignored ones, F0 and the bytes behind it fill the
  // buffer without an F7. What is left after the reset has no start byte and is skipped, so the
  // overflow is logged once.
  wire.resize(2 + TQSysexMessageIOGateway::kInputBufferSize + 10, 0x11);
  Feed(wire);
  EXPECT_TRUE(gw.got.empty());
  EXPECT_EQ(1u, log.Count("SysexGateway:  receive buffer overflow (16384 bytes), dropping data! "
                          "[f0 11 11 11 11 11 11 11]"));
  EXPECT_TRUE(gw.HasBytesToOutput());
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x32, 0xF7}), Drain());
  Feed(Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21}));
  EXPECT_EQ(1u, gw.got.size());
}

TEST_F(SysexGatewayTest, GarbageWithoutAStartNeverFillsTheBuffer) {
  ScopedSysexLog log;
  // 40000 bytes are well over the buffer size, but without a start byte nothing has to be kept.
  // The count may stay above zero, up to the compact mark of 12288.
  for (int i = 0; i < 4; i++) Feed(Bytes(10000, 0x42));
  EXPECT_LE(gw.GetInputCount(), TQSysexMessageIOGateway::kInputCompactMark);
  EXPECT_EQ(0u, log.Count("overflow"));
  Feed(Checksummed({0x1F, 0x7E, 0x31, 0x3E, 0x21}));
  EXPECT_EQ(1u, gw.got.size());
}

TEST_F(SysexGatewayTest, FinalizeFramesEachMode) {
  SysexBufferRef b = Payload({0x1F, 0x7E, 0x31});
  const uint8* p = b()->GetBytesToSend();
  // The sum 1F + 7E + 31 is CE, its negative 32, which the mask leaves as it is. GetNumSysexBytes
  // counts the 3 payload bytes, GetSendCount the 6 framed ones.
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x32, 0xF7}), Bytes(p, p + b()->GetSendCount()));
  EXPECT_EQ(3u, b()->GetNumSysexBytes());

  SysexBufferRef plain = GetSysexBufferFromPool(2, SYSEX_MODE_PLAIN);
  plain()->GetPayload()[0] = 0x43;
  plain()->GetPayload()[1] = 0x10;
  plain()->Finalize();
  p = plain()->GetBytesToSend();
  EXPECT_EQ((Bytes{0xF0, 0x43, 0x10, 0xF7}), Bytes(p, p + plain()->GetSendCount()));

  // A quarter frame is F1 and its data byte, with neither checksum nor F7.
  SysexBufferRef q = GetSysexBufferFromPool(1, SYSEX_MODE_QUARTER);
  q()->GetPayload()[0] = 0x12;
  q()->Finalize();
  p = q()->GetBytesToSend();
  EXPECT_EQ((Bytes{0xF1, 0x12}), Bytes(p, p + q()->GetSendCount()));

  // The requested size 0 has no effect here: a time-code buffer has a fixed length.
  SysexBufferRef tc = GetSysexBufferFromPool(0, SYSEX_MODE_TIMECODE);
  EXPECT_EQ(9u, tc()->GetNumSysexBytes());
  tc()->Finalize();
  EXPECT_EQ(10u, tc()->GetSendCount());
  EXPECT_EQ(0xF0, tc()->GetBytesToSend()[0]);
  EXPECT_EQ(0xF7, tc()->GetBytesToSend()[9]);

  // An unknown mode gives a null reference instead of a buffer.
  EXPECT_EQ(nullptr, GetSysexBufferFromPool(4, 7)());
}

TEST_F(SysexGatewayTest, PrioritySysexGoesOutRightAfterTheOneBeingWritten) {
  // The 20000 bytes exceed kGatherSize, so this buffer is not gathered. It takes 20003 bytes on
  // the wire; the priority sysex follows at 20003 and, being 7 bytes long, puts the waiting normal
  // one at 20010.
  Bytes big(20000, 0x11);
  big[0] = 0x1F;
  big[1] = 0x7E;
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload(big), false));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x1F, 0x7E, 0x31, 0x01}), false));
  ASSERT_EQ(100, gw.DoOutput(100));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x1F, 0x7E, 0x31, 0x02}), true));
  const Bytes wire = Drain();
  ASSERT_EQ(big.size() + 3 + 7 + 7, wire.size());
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x02}), Bytes(wire.begin() + 20003, wire.begin() + 20008));
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x01}), Bytes(wire.begin() + 20010, wire.begin() + 20015));
}

TEST_F(SysexGatewayTest, PrioritySysexOvertakesGatheredSmallOnes) {
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x01}), true));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x02}), false));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x03}), false));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x04}), true));
  // Half of the second gathered sysex is out when the new priority one comes.
  ASSERT_EQ(6, gw.DoOutput(6));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x05}), true));
  const Bytes wire = Drain();
  ASSERT_EQ(20u, wire.size());
  EXPECT_EQ((Bytes{0x01, 0x04, 0x05, 0x02, 0x03}),
            (Bytes{wire[1], wire[5], wire[9], wire[13], wire[17]}));
}

TEST_F(SysexGatewayTest, PriorityQueueIsEmptiedFirst) {
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x01}), false));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x02}), true));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x03}), false));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x04}), true));
  const Bytes wire = Drain();
  ASSERT_EQ(16u, wire.size());
  // With 4 bytes per sysex the payload bytes lie at 1, 5, 9 and 13. Within each queue the order of
  // adding is kept.
  EXPECT_EQ((Bytes{0x02, 0x04, 0x01, 0x03}), (Bytes{wire[1], wire[5], wire[9], wire[13]}));
  EXPECT_EQ(-1, gw.AddOutgoingSysex(SysexBufferRef(), false));
}

TEST_F(SysexGatewayTest, QueuedMessagesAreConvertedOnceTheSysexesAreOut) {
  ScopedSysexLog log;
  korvel::MessageRef good = korvel::GetMessageFromPool(kFieldSysex);
  const uint8 raw[] = {0xF0, 0x43, 0x01, 0xF7};
  ASSERT_EQ(0, good()->AddData("bytes", korvel::TYPE_CODE_RAW, raw, sizeof(raw)));
  korvel::MessageRef bad = korvel::GetMessageFromPool(1234);
  // The bad Message goes first to show that a failed conversion does not hold up the next one. The
  // sysex is added last yet leaves first, since Messages wait until the sysex queues are empty.
  ASSERT_EQ(0, gw.AddOutgoingMessage(bad));
  ASSERT_EQ(0, gw.AddOutgoingMessage(good));
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x1F}), false));
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x61, 0xF7, 0xF0, 0x43, 0x01, 0xF7}), Drain());
  EXPECT_EQ(1u, log.Count("TQSysexIOGateway:  Couldn't convert Message into sysexes???"));
  EXPECT_EQ(1u, log.Count("Non-converted Message follows:"));
}

TEST_F(SysexGatewayTest, FinishedBuilderIsSentWithoutACopy) {
  vexo::LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(5, 0x31, 3));
  ASSERT_EQ(0, sx.PutTail());
  ASSERT_EQ(0, gw.AddOutgoingLegacySysex(sx, false));
  vexo::LegacySysex invalid;
  // With an empty target set PutHead still returns 0, but there is nothing to send: the gateway
  // accepts the builder and the peer receives the first sysex alone.
  ASSERT_EQ(0, invalid.PutHead(vexo::TargetDSPSet(), 0x31, 3));
  ASSERT_EQ(0, gw.AddOutgoingLegacySysex(invalid, false));
  EXPECT_EQ(vexo::testing::BytesOf(sx), Drain());
}

TEST_F(SysexGatewayTest, ResetDropsInputAndOutput) {
  ASSERT_EQ(0, gw.AddOutgoingSysex(Payload({0x01}), false));
  Feed({0xF0, 0x43});
  EXPECT_EQ(0, gw.GetMessageStart());
  gw.Reset();
  EXPECT_FALSE(gw.HasBytesToOutput());
  EXPECT_EQ(-1, gw.GetMessageStart());
  // These bytes would complete the sysex begun before Reset. Without its F0 they have no start and
  // are ignored.
  Feed({0x10, 0xF7});
  EXPECT_TRUE(gw.got.empty());
}

TEST_F(SysexGatewayTest, ManyMessagesInOneReadFormOneBatch) {
  Bytes wire;
  for (int i = 0; i < 50; i++) {
    // The counter stays below 80, so no data byte can look like F0, F1 or F7. As the last data
    // byte it also shows that the order is kept: message 50 carries 49.
    const Bytes m = Checksummed({0x1F, 0x7E, 0x31, 0x3E, static_cast<uint8>(i)});
    wire.insert(wire.end(), m.begin(), m.end());
  }
  Feed(wire);
  ASSERT_EQ(50u, gw.got.size());
  EXPECT_EQ(49, gw.got[49].data[4]);
  EXPECT_EQ('B', gw.calls.front());
  EXPECT_EQ('E', gw.calls.back());
}

}  // namespace
}  // namespace tqserverd
