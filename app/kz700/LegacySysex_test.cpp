// Tests of the sysex builder and the target sets.
#include "app/kz700/LegacySysex.h"

#include <gtest/gtest.h>

#include "app/kz700/KZ700TestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::BytesOf;

// The first identifier in the list becomes the set's first identifier, since it is added to an
// empty set.
TargetDSPSet SetOf(std::initializer_list<int> ids) {
  TargetDSPSet s;
  for (int id : ids) s.SetDSPTargetted(static_cast<uint8>(id), true);
  return s;
}

// The bytes from 1F to the last data byte add up to 0xD9, and 0x100 - 0xD9 gives the checksum
// 0x27.
TEST(LegacySysex, SingleTargetMessageCarriesHeaderDataAndChecksum) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(5, 0x31, 3));
  const uint8 data[] = {0x02, 0x01};
  ASSERT_EQ(0, sx.PutData(data, 2));
  ASSERT_EQ(0, sx.PutTail());
  EXPECT_TRUE(sx.IsValid());
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x05, 0x03, 0x02, 0x01, 0x27, 0xF7}), BytesOf(sx));
}

// Identifier 70 is 7 * 10 + 0, so the wrapper carries start byte 0x0A, count 1 and mask 0x01. The
// target is 70 - 64 = 6 in both headers.
TEST(LegacySysex, OneDiskTrackProcessorIsWrappedWithItsMaskByte) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(SetOf({70}), 0x10, 0x22));
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x06, 0x08, 0x0A, 0x01, 0x01, 0x1F, 0x7E, 0x10, 0x06,
                   0x22}),
            BytesOf(sx));
}

TEST(LegacySysex, SeveralTargetsAddressAllWithTheirMasks) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(SetOf({3, 9}), 0x31, 0x05));
  ASSERT_EQ(0, sx.PutTail());
  const Bytes b = BytesOf(sx);
  // The last two bytes, checksum and F7, are cut off here and checked separately below.
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x00, 0x02, 0x08, 0x04, 0x1F, 0x7E, 0x31,
                   0x3F, 0x05}),
            Bytes(b.begin(), b.end() - 2));
  // The checksum covers the wrapper, the masks and the inner header.
  EXPECT_EQ(CalculateSysexChecksum(b.data() + 1, static_cast<uint32>(b.size() - 3)), b[b.size() - 2]);
  EXPECT_EQ(0xF7, b.back());
}

// The set first held 10, so this also checks that the first identifier is found again after
// removals. The message must go to 30 in the short form without masks.
TEST(LegacySysex, OneDSPInASetUsesTheSingleTargetForm) {
  TargetDSPSet s = SetOf({10, 20, 30});
  s.SetDSPTargetted(10, false);
  s.SetDSPTargetted(20, false);
  EXPECT_EQ(1, s.GetCount());
  EXPECT_EQ(30, s.GetFirstIdentifier());
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(s, 0x31, 0x07));
  EXPECT_EQ((Bytes{0xF0, 0x1F, 0x7E, 0x31, 30, 0x07}), BytesOf(sx));
}

// The earlier head leaves bytes in the builder, which the empty set must drop. PutHead still
// returns 0, so a caller has to ask IsValid; PutTail fails because there are no bytes to sum.
TEST(LegacySysex, EmptySetGivesAnInvalidBuilderWithoutBytes) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(1, 0x31, 1));
  ASSERT_EQ(0, sx.PutHead(TargetDSPSet(), 0x31, 0x05));
  EXPECT_FALSE(sx.IsValid());
  EXPECT_EQ(0u, sx.GetNumBytes());
  EXPECT_EQ(-1, sx.PutTail());
  // The next head makes it valid again.
  ASSERT_EQ(0, sx.PutHead(1, 0x31, 1));
  EXPECT_TRUE(sx.IsValid());
}

TEST(LegacySysex, AddingTwiceAndRemovingAStrangerChangeNothing) {
  TargetDSPSet s = SetOf({4, 4});
  EXPECT_EQ(1, s.GetCount());
  s.SetDSPTargetted(9, false);
  EXPECT_EQ(1, s.GetCount());
  EXPECT_EQ(4, s.GetFirstIdentifier());
  s.SetDSPTargetted(200, true);  // beyond the last identifier
  EXPECT_EQ(1, s.GetCount());
}

TEST(LegacySysex, BytesASenderHoldsDoNotChangeWhenTheBuilderStartsAgain) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(1, 0x31, 1));
  ASSERT_EQ(0, sx.PutTail());
  // This second reference makes the builder leave the buffer alone and go on in a new one. The 40
  // data bytes also exceed the 20 it asks for at first; with the 6 header bytes the length is 46.
  const korvel::ByteBufferRef held = sx.GetBuffer();
  const Bytes before(held()->GetData(), held()->GetData() + held()->GetSize());
  ASSERT_EQ(0, sx.PutHead(2, 0x31, 2));
  const uint8 more[40] = {0};
  ASSERT_EQ(0, sx.PutData(more, sizeof(more)));
  EXPECT_EQ(before, Bytes(held()->GetData(), held()->GetData() + held()->GetSize()));
  EXPECT_EQ(46u, sx.GetNumBytes());
}

TEST(LegacySysex, FailedAllocationLeavesTheEarlierBytes) {
  LegacySysex sx;
  ASSERT_EQ(0, sx.PutHead(1, 0x31, 1));
  const Bytes before = BytesOf(sx);
  std::vector<uint8> big(5000, 1);
  // The data vector is built before allocations are made to fail, so that the failure falls on the
  // builder's own request for memory.
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(-1, sx.PutData(big.data(), static_cast<uint32>(big.size())));
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(before, BytesOf(sx));
}

// The cases sit at the borders: 63 is the last DSP and 64 the first TPLM, while 121 shows that
// numbering goes on after the simulated unit at 120.
TEST(TargetDSPSet, NamesCountFromOne) {
  const struct {
    int id;
    const char* name;
  } cases[] = {{0, "DSP #1"}, {63, "DSP #64"}, {56, "kzpraxemu"}, {64, "TPLM #1"},
               {121, "TPLM #58"}, {120, "tplmemu"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.name, TargetDSPSet::GetDSPName(static_cast<uint8>(c.id)).Cstr()) << c.id;
  }
}

// In the third case 56 would print as 57 and is replaced by its name, and 65 becomes 65 - 64 + 1 =
// 2. A set with only simulated units shows the bare names without the "DSPs #" or "TPLMs #"
// prefix.
TEST(TargetDSPSet, TextJoinsDSPAndDiskTrackRanges) {
  const struct {
    std::vector<int> ids;
    const char* text;
  } cases[] = {
      {{}, "(No Targets)"},
      {{5}, "DSP #6"},
      {{0, 1, 2, 56, 65}, "DSPs #1-3,kzpraxemu, TPLMs #2"},
      {{56, 120}, "kzpraxemu, tplmemu"},
      {{64, 66, 67}, "TPLMs #1,3-4"},
      {{3, 60, 130}, "DSPs #4"},  // 57 to 63 and above 120 are left out of a set's text
  };
  for (const auto& c : cases) {
    TargetDSPSet s;
    for (int id : c.ids) s.SetDSPTargetted(static_cast<uint8>(id), true);
    EXPECT_STREQ(c.text, s.ToString().Cstr());
  }
}

}  // namespace
}  // namespace vexo
