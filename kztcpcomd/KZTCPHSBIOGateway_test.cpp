// Tests of the cell gateway over a socket pair.
#include "kztcpcomd/KZTCPHSBIOGateway.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/message/Message.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kztcpcomd/HubTestSupport.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {
namespace {

using testing::Bytes;
using testing::Framed;

// One received record, with its bytes and time stamp copied so that the checks do not depend on
// how long the gateway's own record lives.
struct Got {
  uint32 what;
  Bytes bytes;
  uint64 stamp;
};

// Ignores the message and takes the record from userData, which it casts without a check, so it
// fits only gateways that pass a TCPComIOGatewayInfo there. A record without a time stamp is
// stored with stamp 0.
class RecordingReceiver : public korvel::AbstractGatewayMessageReceiver {
 public:
  void MessageReceivedFromGateway(const korvel::MessageRef&, void* userData) override {
    const TCPComIOGatewayInfo* r = static_cast<const TCPComIOGatewayInfo*>(userData);
    got.push_back({r->what, Bytes(r->bytes, r->bytes + r->numBytes),
                   r->timestamp != nullptr ? *r->timestamp : 0});
  }
  std::vector<Got> got;
};

// Fails each read and write with -1. The tests put it either under one sub-gateway, in place of
// its ProxyIO, or under the cell gateway itself.
class FailingDataIO : public korvel::DataIO {
 public:
  int32 Read(void*, uint32) override { return -1; }
  int32 Write(const void*, uint32) override { return -1; }
  status_t Seek(korvel::int64, int) override { return korvel::B_ERROR; }
  korvel::int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override {}
  int GetSelectSocket() const override { return -1; }
};

// Cell: a cell for index with data and a time stamp.
Bytes Cell(uint8 index, const Bytes& data, uint32 stamp) {
  Bytes c(HSB_CELL_SIZE, 0);
  // The inverse of HSBCellIndex. Index 127 gives 0x0F | 0x20 = 0x2F here and 0xC0 in the top bits
  // of byte 3; index 9 gives 0x02 here and 0x40 there.
  c[2] = static_cast<uint8>(((index >> 2) & 0x0F) | ((index >> 1) & 0x20));
  c[3] = static_cast<uint8>(((index & 3) << 6) | data.size());
  // The data must be at most 28 bytes, or it would run into the time stamp field.
  memcpy(c.data() + 4, data.data(), data.size());
  c[32] = stamp >> 24, c[33] = stamp >> 16, c[34] = stamp >> 8, c[35] = stamp;
  return c;
}

// Puts the gateway on one end of a connected socket pair, while the test plays the upstream side
// through _peer: Write feeds cells in and ReadAll collects what the gateway sent.
class CellGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFrameID(HUB_FRAME_ID_HOST_FRAME);
    int a = -1;
    ASSERT_EQ(korvel::B_NO_ERROR, korvel::CreateConnectedSocketPair(a, _peer, false));
    gw.SetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(a, false)));
  }
  void TearDown() override { korvel::CloseSocket(_peer); }
  void Write(const Bytes& b) {
    ASSERT_EQ(static_cast<ssize_t>(b.size()), write(_peer, b.data(), b.size()));
  }
  Bytes ReadAll() {
    Bytes out;
    uint8 buf[16384];
    for (;;) {
      // MSG_DONTWAIT makes recv fail once the socket is empty, which ends the loop; a blocking
      // call would hang the test there.
      const ssize_t r = recv(_peer, buf, sizeof(buf), MSG_DONTWAIT);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }

  KZTCPHSBIOGateway gw;
  RecordingReceiver receiver;
  int _peer = -1;
};

TEST(HSBCell, HeaderBitsGiveTheIndexAndTheDataCount) {
  struct Case {
    uint8 b2, b3, index, count;
  };
  // The first row sets all seven index bits: 3 | 15 << 2 | 64 = 127. The last sets bits 4, 6 and 7
  // of byte 2, which must not count towards the index, and shows that the decoder returns a count
  // of 63 unchecked; the limit of 28 is applied by DoInputImplementation.
  const Case cases[] = {{0x2F, 0xC5, 127, 5},
                        {0x00, 0x40, 1, 0},
                        {0x01, 0x1C, 4, 28},
                        {0x20, 0x00, 64, 0},
                        {0xD0, 0x3F, 0, 63}};
  for (const Case& c : cases) {
    const uint8 cell[4] = {0xAA, 0xBB, c.b2, c.b3};
    EXPECT_EQ(c.index, HSBCellIndex(cell)) << std::hex << int(c.b2) << " " << int(c.b3);
    EXPECT_EQ(c.count, HSBCellDataCount(cell));
  }
}

TEST_F(CellGatewayTest, ASysexSplitOverCellsReachesItsIndexWithTheCellTimeStamp) {
  const Bytes sysex =
      Framed({0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
              11,   12,   13,   14,   15,   16,   17, 18, 19, 20, 21, 22, 23, 24, 25});
  // The framed sysex has 34 bytes, 31 of body and 3 of framing, so 28 go into the first cell and 6
  // into the second.
  Write(Cell(127, Bytes(sysex.begin(), sysex.begin() + 28), 0x01020304));
  Write(Cell(127, Bytes(sysex.begin() + 28, sysex.end()), 0x01020305));
  Write(Cell(9, {0xF1, 0x35}, 77));
  EXPECT_EQ(3 * 36, gw.DoInput(receiver));
  ASSERT_EQ(2u, receiver.got.size());
  EXPECT_EQ(HUB_RECORD_SYSEX, receiver.got[0].what);
  EXPECT_EQ(Bytes(sysex.begin() + 1, sysex.end() - 2), receiver.got[0].bytes);
  // The record carries the stamp of the cell in which the sysex began, not 0x01020305 from the
  // cell that completed it.
  EXPECT_EQ(0x01020304u, receiver.got[0].stamp);
  EXPECT_EQ(HUB_RECORD_QUARTER_FRAME + 0x35, receiver.got[1].what);
  EXPECT_EQ(77u, receiver.got[1].stamp);
}

TEST_F(CellGatewayTest, AHalfCellWaitsForItsRest) {
  const Bytes cell = Cell(3, Framed({0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21}), 0);
  Write(Bytes(cell.begin(), cell.begin() + 20));
  EXPECT_EQ(20, gw.DoInput(receiver));
  EXPECT_TRUE(receiver.got.empty());
  Write(Bytes(cell.begin() + 20, cell.end()));
  // Only the 16 new bytes are counted, as the first 20 were reported by the call that read them.
  EXPECT_EQ(16, gw.DoInput(receiver));
  EXPECT_EQ(1u, receiver.got.size());
}

TEST_F(CellGatewayTest, AFailingSubParserIsLoggedAndTheRestOfItsCellDropped) {
  korvel::testing::ScopedLogCollector log;
  // With its ProxyIO replaced, sub-gateway 3 never drains the bytes that SetInput offers, so the
  // loop over the cell can end only through the failed DoInput.
  gw.GetSubGateway(3)->SetDataIO(korvel::DataIORef(new FailingDataIO));
  const Bytes sysex = Framed({0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21});
  Write(Cell(3, sysex, 0));
  // A second index shows that one failing parser does not stop the input loop or set the gateway's
  // error flag.
  Write(Cell(4, sysex, 0));
  EXPECT_EQ(2 * 36, gw.DoInput(receiver));
  EXPECT_TRUE(log->HasLine("Subparser 3 is hosed!"));
  ASSERT_EQ(1u, receiver.got.size());  // the cell of index 4
  EXPECT_EQ(Bytes(sysex.begin() + 1, sysex.end() - 2), receiver.got[0].bytes);
}

TEST_F(CellGatewayTest, ACellClaimingMoreThanTwentyEightBytesIsDropped) {
  korvel::testing::ScopedLogCollector log;
  Bytes lying = Cell(2, {0xF0, 0x1F, 0x7E}, 0);
  // Keeps the index bits and changes only the count, so the cell still belongs to index 2.
  lying[3] = static_cast<uint8>((lying[3] & 0xC0) | 40);
  Write(lying);
  Write(Cell(2, Framed({0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21}), 0));
  EXPECT_EQ(2 * 36, gw.DoInput(receiver));
  EXPECT_EQ(1, log->CountLinesContaining("claims 40 data bytes"));
  EXPECT_EQ(1u, receiver.got.size());
}

TEST_F(CellGatewayTest, OutputGoesInCellsOfIndexZeroInVectorsOfAtMostThreeHundred) {
  // 400 sysexes of 33 bytes: 13200 bytes, more than one vector of 300 cells can hold.
  Bytes expected;
  for (uint32 i = 0; i < 400; i++) {
    Bytes body = {0x1F, 0x7E, 0x31, 0x3F, 0x07};
    // The mask keeps the bytes within 7 bits, as sysex data must be, and adding i makes
    // neighbouring sysexes differ, so that swapped or lost ones show up.
    for (uint32 k = 0; k < 25; k++) body.push_back(static_cast<uint8>((i + k) & 0x7F));
    const Bytes framed = Framed(body);
    expected.insert(expected.end(), framed.begin(), framed.end());
    tqserverd::SysexBufferRef buf = tqserverd::GetSysexBufferFromPool(
        static_cast<uint32>(body.size()), tqserverd::SYSEX_MODE_CHECKSUMMED);
    memcpy(buf()->GetPayload(), body.data(), body.size());
    buf()->Finalize();
    ASSERT_EQ(korvel::B_NO_ERROR, gw.AddOutgoingSysex(buf, false));
  }
  korvel::MessageRef msg = korvel::GetMessageFromPool(HUB_WHAT_TO_FRAMES);
  const uint8 tail[] = {0x1F, 0x7E, 0x31, 0x3F, 0x09};
  ASSERT_EQ(korvel::B_NO_ERROR, msg()->AddData("sysex", korvel::TYPE_CODE_RAW, tail, 5));
  // Takes the other way in, through the message queue. Its sysex is expected last because DoOutput
  // hands queued messages to sub-gateway 0 only when it runs, after the 400 were added there
  // directly.
  ASSERT_EQ(korvel::B_NO_ERROR, gw.AddOutgoingMessage(msg));
  const Bytes framedTail = Framed(Bytes(tail, tail + 5));
  expected.insert(expected.end(), framedTail.begin(), framedTail.end());

  Bytes wire;
  int calls = 0;
  // The limit of 100 calls turns output that never finishes into a failed check below instead of
  // an endless loop.
  while (gw.HasBytesToOutput() && calls++ < 100) {
    const int32 w = gw.DoOutput();
    ASSERT_LE(0, w);
    // One call refills at most once, with up to 10800 data bytes, which fit in two vectors.
    ASSERT_LE(static_cast<uint32>(w), 2 * HSB_CELLS_PER_VECTOR * HSB_CELL_SIZE);
    // Emptying the socket after each call makes room for the next vectors.
    const Bytes got = ReadAll();
    wire.insert(wire.end(), got.begin(), got.end());
  }
  EXPECT_FALSE(gw.HasBytesToOutput());
  ASSERT_EQ(0u, wire.size() % HSB_CELL_SIZE);
  Bytes data;
  for (size_t c = 0; c < wire.size(); c += HSB_CELL_SIZE) {
    const uint8* cell = wire.data() + c;
    EXPECT_EQ(0, cell[0] | cell[1] | cell[2] | (cell[3] & 0xC0)) << "cell " << c / 36;
    ASSERT_LE(HSBCellDataCount(cell), HSB_CELL_DATA_SIZE);
    // Joining the data by each cell's count makes the comparison independent of where cells break,
    // and cells with count 0 add nothing.
    data.insert(data.end(), cell + 4, cell + 4 + HSBCellDataCount(cell));
  }
  EXPECT_EQ(expected, data);
}

TEST_F(CellGatewayTest, AReadErrorSetsTheErrorFlagForGood) {
  gw.SetDataIO(korvel::DataIORef(new FailingDataIO));
  EXPECT_EQ(-1, gw.DoInput(receiver));
  EXPECT_TRUE(gw.HasError());
  // Output fails too, because it tests the same flag before it looks at its stream.
  EXPECT_EQ(-1, gw.DoOutput());
}

}  // namespace
}  // namespace kztcpcomd

namespace kztcpcomd {
namespace {

TEST(CellGatewayTimeCode, TheCellTimeStampReachesTheHubTimeCodeMessage) {
  testing::PumpedHub hub;
  testing::PumpedHub::Link cells =
      hub.Add(HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES, HUB_CLIENT_UPSTREAM, true,
              korvel::AbstractMessageIOGatewayRef(new KZTCPHSBIOGateway));
  ASSERT_NE(nullptr, cells.session);
  const uint32 packed = (0x61u << 24) | (2 << 16) | (3 << 8) | 4;
  Bytes stream;
  for (int p = 0; p < 8; p++) {
    // Piece p carries its number in the high nibble and nibble p of packed in the low one: piece 0
    // is F1 04, piece 2 is F1 23 and piece 7 is F1 76. A full time code takes all eight pieces,
    // here 1 h, 2 min, 3 s and frame 4, with the rate bits in 0x60.
    const Bytes cell =
        Cell(7, {0xF1, static_cast<uint8>((p << 4) | ((packed >> (4 * p)) & 0x0F))}, 0x81234567);
    stream.insert(stream.end(), cell.begin(), cell.end());
  }
  ASSERT_TRUE(hub.Feed(cells, stream));
  // The stamp travels as five 7-bit groups, lowest first: 0x67, 0x0A, 0x0D, 0x09, 0x08. Its top
  // bit is set, so a reply with only four groups would lose part of it.
  const uint32 s = 0x81234567;
  EXPECT_EQ(Framed({0x1F, 0x7E, 0x31, 0x3F, 0x0B, static_cast<uint8>(s & 0x7F),
                    static_cast<uint8>((s >> 7) & 0x7F), static_cast<uint8>((s >> 14) & 0x7F),
                    static_cast<uint8>((s >> 21) & 0x7F), static_cast<uint8>((s >> 28) & 0x7F), 0,
                    1, 2, 3, 4, 0, 0, 1}),
            hub.Received(hub.receiver));
}

}  // namespace
}  // namespace kztcpcomd
