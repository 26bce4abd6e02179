// Tests of the outgoing value blocks of mixerd's hub gateway, written through a real socket pair.
#include "app/mixerd/SysexKZ700MixerIOGateway.h"

#include <gtest/gtest.h>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::LegacyItemOf;
using testing::PayloadOf;
using testing::ReadValueBlocks;
using testing::ValueBlock;

// Level values may be changed by the legacy conversion, so tests that read a plain number back use
// Duration instead.
ControlPointAddress InputLevel(int16 i) { return ControlPointAddress(kz::Input, kz::Level, i); }
// A point whose integer values travel unchanged.
ControlPointAddress Duration(int16 i) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Duration, i);
}

// Gives the address as the peer sees it, for comparison with parsed blocks. The check is EXPECT_GE
// because ASSERT macros only compile in functions returning void; a failed conversion marks the
// test as failed but still returns an address.
ControlPointAddress LegacyOf(const ControlPointAddress& a) {
  ControlPointAddress legacy;
  EXPECT_GE(ConvertToLegacy(a, legacy, nullptr, nullptr, nullptr), 0);
  return legacy;
}

class MixerGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int a = -1, b = -1;
    // End a goes into the data IO handed to the gateway, while end b stays with the fixture, which
    // reads from it and closes it in TearDown. A fatal failure here keeps the test body from
    // running.
    ASSERT_EQ(0, korvel::CreateConnectedSocketPair(a, b, false));
    gw.SetDataIO(korvel::DataIORef(new korvel::testing::SocketTestDataIO(a)));
    _peer = b;
    reader.SetFD(_peer);
  }
  void TearDown() override { korvel::CloseSocket(_peer); }

  // Writes everything queued and returns the payloads of the sysexes the peer received.
  std::vector<Bytes> Sent() {
    // The cap on tries turns a gateway that never empties its queue into a failed test instead of
    // a hang. Output is finished before reading starts, so callers get all sysexes of a command
    // together.
    for (int tries = 0; gw.HasBytesToOutput() && tries < 2000; tries++) {
      EXPECT_GE(gw.DoOutput(), 0);
    }
    std::vector<Bytes> payloads;
    for (const Bytes& s : reader.Drain(50)) {
      // A payload that fails its checksum comes back empty and is still kept, so the count and
      // order that callers check stay true to what arrived.
      payloads.push_back(PayloadOf(s));
      EXPECT_FALSE(payloads.back().empty()) << "bad checksum";
    }
    return payloads;
  }

  SysexKZ700MixerIOGateway gw;
  testing::SysexReader reader;
  int _peer = -1;
};

TEST_F(MixerGatewayTest, OneIntegerSetIsOneBlockAndAClosingSysex) {
  SingleAddressSet address(InputLevel(3));
  SingleValueSet value(MakeInt32Value(10));
  // Target 63 appears as the fourth header byte, 0x3F, followed by the command byte and the flags
  // byte.
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &address, &value, 0, 0));
  ControlPointValue legacyValue;
  ControlPointAddress legacy;
  // The expected value goes through the same conversion as the address, since a level of 10 need
  // not be 10 in legacy form.
  ASSERT_GE(ConvertToLegacy(InputLevel(3), legacy, &value.GetValue(), &legacyValue, nullptr), 0);
  uint8 item[64];
  const int32 n = AddValueToSysex(item, legacyValue);
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  // The block is the legacy address item, then the value bytes, then 0x7F as its end mark.
  EXPECT_EQ(Concat({{0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x00},
                    LegacyItemOf(InputLevel(3)),
                    Bytes(item, item + n),
                    {0x7F}}),
            sent[0]);
  // The closing sysex repeats the six header bytes and holds no block.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x00}), sent[1]);
}

// Each time is rounded to tenths, clamped to 0 to 16383 and sent as two 7-bit bytes, low one
// first. For example 12.8 becomes 128, sent as 0x00 0x01, and 5000 would be 50000 tenths, so it is
// cut to 16383, sent as 0x7F 0x7F.
TEST_F(MixerGatewayTest, WaitAndFadeTravelAsClampedTenths) {
  struct Case {
    float wait, fade;
    Bytes times;
  };
  const Case cases[] = {
      {1.25f, 2.0f, {0x0D, 0x00, 0x14, 0x00}},  // 12.5 tenths round up
      {-3.0f, 0.04f, {0x00, 0x00, 0x00, 0x00}},
      {5000.0f, 1638.3f, {0x7F, 0x7F, 0x7F, 0x7F}},
      {0.05f, 12.8f, {0x01, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    // The times must be set before the command is queued, as they go into its header. Flag 4 is
    // passed with the command and shows up in the flags byte ahead of the four time bytes.
    gw.SetPendingWaitFade(c.wait, c.fade);
    SingleAddressSet address(InputLevel(0));
    SingleValueSet value(MakeInt32Value(1));
    ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &address, &value, 0, 4));
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(2u, sent.size()) << c.wait;
    const Bytes header = Concat({{0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x04}, c.times});
    EXPECT_EQ(header, Bytes(sent[0].begin(), sent[0].begin() + 10)) << c.wait;
    // The closing sysex carries the same times as the one with the block.
    EXPECT_EQ(header, sent[1]) << c.wait;
  }
}

TEST_F(MixerGatewayTest, RequestsAreAnnouncedToFramesAndWrappedForUnits) {
  // Indices 0, 5 and 10 leave gaps, so the addresses cannot merge and three blocks are expected.
  ListAddressSet three;
  for (int16 i = 0; i < 3; i++)
    ASSERT_EQ(0, three.AddAddress(InputLevel(static_cast<int16>(i * 5))));

  ASSERT_EQ(0, gw.AddOutgoingSet(5, MIXER_SYSEX_REQUEST_VALUES, &three, nullptr, 300, 0x01));
  std::vector<Bytes> sent = Sent();
  ASSERT_EQ(3u, sent.size());
  // The announcement repeats the request's command byte, 0x04, and then gives the number of
  // addresses, 3, low byte first.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x05, 0x09, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00}), sent[0]);
  // The number 300 follows the flags as two 7-bit bytes, low first: 300 = 2 * 128 + 44, so 0x2C
  // 0x02. That makes the header eight bytes, which is where block reading starts below.
  const Bytes header = {0x1F, 0x7E, 0x31, 0x05, 0x04, 0x01, 0x2C, 0x02};
  EXPECT_EQ(header, Bytes(sent[1].begin(), sent[1].begin() + 8));
  std::vector<ValueBlock> blocks;
  ASSERT_TRUE(ReadValueBlocks(sent[1], 8, blocks));
  ASSERT_EQ(3u, blocks.size());
  for (const ValueBlock& b : blocks) EXPECT_FALSE(b.hasValue);
  EXPECT_EQ(header, sent[2]);

  ASSERT_EQ(0, gw.AddOutgoingSet(70, MIXER_SYSEX_REQUEST_VALUES, &three, nullptr, 300, 0x01));
  sent = Sent();
  ASSERT_EQ(2u, sent.size());  // no announcement for a unit
  // Target 70 is written as 6, which is 64 less. The complete request header follows an eight-byte
  // wrapper, and the closing sysex is wrapped in the same way.
  const Bytes wrapped = {0x1F, 0x7E, 0x31, 0x06, 0x08, 0x0A, 0x01, 0x01,
                         0x1F, 0x7E, 0x31, 0x06, 0x04, 0x01, 0x2C, 0x02};
  EXPECT_EQ(wrapped, Bytes(sent[0].begin(), sent[0].begin() + 16));
  EXPECT_EQ(wrapped, sent[1]);
}

TEST_F(MixerGatewayTest, NegativeAdditionIsSentAsSubtraction) {
  SingleAddressSet address(Duration(2));
  SingleValueSet value(MakeInt32Value(-5));
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_ADD_VALUES, &address, &value, 0, 0));
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  // Only the sysex with the block changes its command byte to 0x12 and carries the positive 5; the
  // closing one below keeps 0x11.
  EXPECT_EQ(0x12, sent[0][4]);
  std::vector<ValueBlock> blocks;
  ASSERT_TRUE(ReadValueBlocks(sent[0], 6, blocks));
  ASSERT_EQ(1u, blocks.size());
  ASSERT_TRUE(blocks[0].hasValue);
  EXPECT_EQ(5, blocks[0].value.GetInt32());
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x11, 0x00}), sent[1]);
}

TEST_F(MixerGatewayTest, NeighboursShareBlocksAndValuesAreWrittenOncePerRun) {
  struct Case {
    const char* what;
    std::vector<int32> values;  // one per address, 0 to 19
    uint32 blocks;
    uint32 valuesWritten;
  };
  const std::vector<int32> same(20, 7);
  std::vector<int32> runs(20, 7);
  // Addresses 0 to 9 keep the value 7 and 10 to 19 get 9, so the run breaks once, in the middle of
  // adjoining addresses.
  for (int i = 10; i < 20; i++) runs[static_cast<size_t>(i)] = 9;
  std::vector<int32> changing;
  for (int i = 0; i < 20; i++) changing.push_back(i);
  const Case cases[] = {
      {"one shared value", same, 1, 1},
      {"two runs", runs, 2, 2},
      {"a value per address", changing, 20, 20},
  };
  for (const Case& c : cases) {
    ListAddressSet addresses;
    ListValueSet values;
    for (int16 i = 0; i < 20; i++) {
      ASSERT_EQ(0, addresses.AddAddress(Duration(i)));
      ASSERT_EQ(0, values.AddValue(MakeInt32Value(c.values[static_cast<size_t>(i)])));
    }
    ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0, 0));
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(2u, sent.size()) << c.what;
    std::vector<ValueBlock> blocks;
    ASSERT_TRUE(ReadValueBlocks(sent[0], 6, blocks)) << c.what;
    ASSERT_EQ(c.blocks, blocks.size()) << c.what;
    uint32 written = 0;
    for (const ValueBlock& b : blocks) written += b.hasValue ? 1 : 0;
    EXPECT_EQ(c.valuesWritten, written) << c.what;
    // The first block has no earlier value to fall back on, so it must bring its own.
    EXPECT_TRUE(blocks[0].hasValue) << c.what;
    EXPECT_EQ(LegacyOf(Duration(0)), blocks[0].first) << c.what;
    // Together with the check above, this shows that the blocks span the whole range, even when a
    // single block stands for all 20 addresses.
    EXPECT_EQ(LegacyOf(Duration(19)), blocks.back().last) << c.what;
  }
}

TEST_F(MixerGatewayTest, ManyBlocksFillSysexesOfAboutThePreferredSize) {
  ListAddressSet addresses;
  ListValueSet values;
  // Every value differs from its neighbour's, so nothing merges and the 200 addresses need 200
  // blocks, too many for one sysex.
  for (int16 i = 0; i < 200; i++) {
    ASSERT_EQ(0, addresses.AddAddress(Duration(i)));
    ASSERT_EQ(0, values.AddValue(MakeInt32Value(i)));
  }
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0, 0));
  const std::vector<Bytes> sent = Sent();
  ASSERT_GT(sent.size(), 2u);
  uint32 blocks = 0;
  // The bound leaves out the last sysex, which is the closing one and has no blocks to read.
  for (size_t i = 0; i + 1 < sent.size(); i++) {
    EXPECT_LE(sent[i].size(), PREFERRED_OUTGOING_SYSEX_SIZE);
    std::vector<ValueBlock> read;
    ASSERT_TRUE(ReadValueBlocks(sent[i], 6, read));
    // Every sysex starts its first block with the value it needs.
    EXPECT_TRUE(read[0].hasValue);
    blocks += static_cast<uint32>(read.size());
  }
  // The sum proves that no block is lost or sent twice where one sysex ends and the next begins.
  EXPECT_EQ(200u, blocks);
  EXPECT_EQ(6u, sent.back().size());
}

TEST_F(MixerGatewayTest, CommandsWithoutAddressesSendOnlyTheClosingHeader) {
  ASSERT_EQ(0, gw.AddOutgoingSet(56, MIXER_SYSEX_UNSUBSCRIBE_ALL, nullptr, nullptr, 0, 0));
  EXPECT_EQ(std::vector<Bytes>({Bytes({0x1F, 0x7E, 0x31, 0x38, 0x02, 0x00})}), Sent());

  // A subscription block is announced and has no closing sysex.
  BlockAddressSet block(InputLevel(0), InputLevel(9));
  ASSERT_EQ(0, gw.AddOutgoingSet(56, MIXER_SYSEX_SUBSCRIBE, &block, nullptr, 0, 0));
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  // The count is of addresses, not blocks: the single block from 0 to 9 is announced as 0x0A, ten.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x38, 0x09, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}), sent[0]);
  std::vector<ValueBlock> blocks;
  ASSERT_TRUE(ReadValueBlocks(sent[1], 6, blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(LegacyOf(InputLevel(0)), blocks[0].first);
  EXPECT_EQ(LegacyOf(InputLevel(9)), blocks[0].last);
}

TEST_F(MixerGatewayTest, MultitrackAddressesMarkTheBlockAndClosingSysexes) {
  SingleAddressSet address(ControlPointAddress(kz::Tapeloom, kz::Deck, kz::Status, 1, 2));
  SingleValueSet value(MakeInt32Value(1));
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &address, &value, 0, 0));
  std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  // The command was queued with flags 0, so the gateway itself adds 0x40 because of the address.
  EXPECT_EQ(0x40, sent[0][5]);
  EXPECT_EQ(0x40, sent[1][5]);

  // The marks do not outlive their command.
  SingleAddressSet fader(InputLevel(1));
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &fader, &value, 0, 0));
  sent = Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(0x00, sent[0][5]);
  EXPECT_EQ(0x00, sent[1][5]);
}

TEST_F(MixerGatewayTest, StampedValuesEndTheirBlocksWithTheStamp) {
  ListAddressSet addresses;
  ListValueSet values;
  for (int16 i = 0; i < 2; i++) {
    // Indices 0 and 4 are not neighbours, so there are two blocks whatever the stamps are. The
    // equal value 3 leaves the stamp as the only reason to write it twice.
    ASSERT_EQ(0, addresses.AddAddress(Duration(static_cast<int16>(i * 4))));
    ControlPointValue v = MakeInt32Value(3);
    v.SetTimeStamp(0x01020304u + static_cast<uint32>(i));
    ASSERT_EQ(0, values.AddValue(v));
  }
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0, 0));
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  std::vector<ValueBlock> blocks;
  ASSERT_TRUE(ReadValueBlocks(sent[0], 6, blocks));
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(0x01020304u, blocks[0].stamp);
  EXPECT_EQ(0x01020305u, blocks[1].stamp);
  // A new stamp starts a new run, so the value is written again.
  EXPECT_TRUE(blocks[1].hasValue);
}

TEST_F(MixerGatewayTest, AddressesWithoutLegacyFormAreLeftOut) {
  ListAddressSet addresses;
  ListValueSet values;
  ASSERT_EQ(0, addresses.AddAddress(ControlPointAddress(kz::Server, kz::Memory)));
  // Index 16384 is one more than two 7-bit bytes can hold.
  ASSERT_EQ(0, addresses.AddAddress(InputLevel(16383 + 1)));
  ASSERT_EQ(0, addresses.AddAddress(InputLevel(4)));
  ASSERT_EQ(0, values.AddValue(MakeInt32Value(1)));
  // Addresses that cannot be converted do not make the command fail; it still returns 0 and sends
  // the rest, followed by the closing sysex.
  ASSERT_EQ(0, gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0, 0));
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  std::vector<ValueBlock> blocks;
  ASSERT_TRUE(ReadValueBlocks(sent[0], 6, blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(LegacyOf(InputLevel(4)), blocks[0].first);
}

}  // namespace
}  // namespace vexo
