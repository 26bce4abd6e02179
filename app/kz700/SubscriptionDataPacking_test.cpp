// Tests of the subscription data packing.
#include "app/kz700/SubscriptionDataPacking.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::Bytes;
using Values = std::vector<uint32>;

Bytes Pack(const Values& values, const Values* indices = nullptr) {
  char out[TQ_SUBSCRIPTION_MAX_BYTES + 8];
  memset(out, 0x55, sizeof(out));
  const int32 n = TQPackSubscriptionData(values.data(), indices ? indices->data() : nullptr,
                                         static_cast<uint32>(values.size()), out);
  if (n < 0) return Bytes{0xFF};
  EXPECT_EQ(0x55, out[TQ_SUBSCRIPTION_MAX_BYTES]);  // nothing written past the limit
  return Bytes(out, out + n);
}

// Reads the bits of packed bytes back as text, for comparing headers.
std::string Bits(const Bytes& b, uint32 count) {
  std::string s;
  for (uint32 i = 0; i < count; i++) s += ((b[i / 7] >> (6 - i % 7)) & 1) ? '1' : '0';
  return s;
}

TEST(SubscriptionDataPacking, SmallValuesPackIntoOneRunWithoutBase) {
  EXPECT_EQ((Bytes{0x18, 0x0D, 0x77, 0x40}), Pack({5, 6, 7}));
  EXPECT_TRUE(Pack({}).empty());
}

TEST(SubscriptionDataPacking, NeighbouringLargeValuesUseALongBase) {
  Values v;
  for (uint32 i = 1000; i <= 1009; i++) v.push_back(i);
  const Bytes b = Pack(v);
  // width 4, short gap 0, has base, long base, base 1000 in 14 bits, then 1 0000 for 1000.
  EXPECT_EQ("0100" "0" "0000" "1" "1" "00001111101000" "10000", Bits(b, 30));
  uint32 back[10];
  ASSERT_EQ(10, TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()),
                                         static_cast<uint32>(b.size()), back, nullptr, 10));
  EXPECT_EQ(v, Values(back, back + 10));
}

TEST(SubscriptionDataPacking, GapsBetweenRunsUseShortOrLongFields) {
  const Values v{1, 2, 3, 4, 5};
  const Values idx{0, 1, 2, 10, 11};
  const Bytes b = Pack(v, &idx);
  // First run: 3 values of 2 bits; second run header at bit 4+1+4+1+9+1 = 20, gap 7.
  EXPECT_EQ("0011" "0" "0111", Bits(b, 29).substr(20, 9));
  const Values far{3, 3};
  const Values farIdx{0, 17};
  const Bytes f = Pack(far, &farIdx);
  // Second run: width 2, long gap, 16 in 14 bits.
  EXPECT_EQ("0010" "1" "00000000010000", Bits(f, 14 + 19).substr(14, 19));
}

TEST(SubscriptionDataPacking, ZeroValuesCostOneBitEach) {
  const Bytes b = Pack(Values(20, 0));
  EXPECT_EQ(5u, b.size());  // 10 header bits + 20 + end bit = 31 bits
}

TEST(SubscriptionDataPacking, UnpackStopsAtMaxValues) {
  const Bytes b = Pack({5, 6, 7});
  uint32 v[3] = {0, 0, 0};
  EXPECT_EQ(2, TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()), 4, v, nullptr, 2));
  EXPECT_EQ(6u, v[1]);
  EXPECT_EQ(0u, v[2]);
}

TEST(SubscriptionDataPacking, PackThenUnpackIsTheIdentity) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    const uint32 count = 1 + rng() % 40;
    Values v, idx;
    uint32 next = rng() % 50;
    const uint32 maxValue = 1u << (rng() % 15);
    for (uint32 i = 0; i < count; i++) {
      v.push_back(rng() % maxValue);
      idx.push_back(next);
      next += (rng() % 3 == 0) ? 1 + rng() % 40 : 1;
    }
    const Bytes b = Pack(v, &idx);
    if (b == Bytes{0xFF}) continue;  // past 2048 bits
    uint32 outV[64], outI[64];
    ASSERT_EQ(static_cast<int32>(count),
              TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()),
                                       static_cast<uint32>(b.size()), outV, outI, 64));
    EXPECT_EQ(v, Values(outV, outV + count));
    EXPECT_EQ(idx, Values(outI, outI + count));
  }
}

// 0 and 16383 in turn: every value needs 14 bits.
Values Alternating(uint32 count) {
  Values v;
  for (uint32 i = 0; i < count; i++) v.push_back((i % 2) ? 16383 : 0);
  return v;
}

TEST(SubscriptionDataPacking, OutOfRangeInputIsRefused) {
  const struct {
    const char* what;
    Values values;
    Values indices;
  } cases[] = {
      {"value 16384", {1, 16384}, {}},
      {"gap 16384", {1, 1}, {0, 16385}},
      {"descending indices", {1, 1}, {5, 2}},
      {"past 2048 bits", Alternating(200), {}},
  };
  for (const auto& c : cases) {
    char out[TQ_SUBSCRIPTION_MAX_BYTES + 8];
    out[TQ_SUBSCRIPTION_MAX_BYTES] = 0x55;
    EXPECT_EQ(-1, TQPackSubscriptionData(c.values.data(), c.indices.empty() ? nullptr : c.indices.data(),
                                         static_cast<uint32>(c.values.size()), out))
        << c.what;
    EXPECT_EQ(0x55, out[TQ_SUBSCRIPTION_MAX_BYTES]) << c.what;
  }
}

TEST(SubscriptionDataPacking, LongestStreamUnpacksWhole) {
  // 2048 bits exactly: 10 header bits, 2037 values of 0 bits, the end bit.
  const Bytes b = Pack(Values(2037, 0));
  ASSERT_EQ(TQ_SUBSCRIPTION_MAX_BYTES, b.size());
  std::vector<uint32> out(3000);
  EXPECT_EQ(2037, TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()),
                                           static_cast<uint32>(b.size()), out.data(), nullptr, 3000));
  EXPECT_EQ((Bytes{0xFF}), Pack(Values(2038, 0)));
}

TEST(SubscriptionDataPacking, CutRunHeaderEndsTheUnpacking) {
  const Bytes b = Pack({5, 6, 7});
  uint32 v[4];
  // One byte holds only 7 of the 10 header bits.
  EXPECT_EQ(0, TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()), 1, v, nullptr, 4));
  // A value cut in the middle of its bits ends it too: 21 bits hold two values and a third's
  // first bit.
  EXPECT_EQ(2, TQUnpackSubscriptionData(reinterpret_cast<const char*>(b.data()), 3, v, nullptr, 4));
  EXPECT_EQ(0, TQUnpackSubscriptionData(nullptr, 0, v, nullptr, 4));
}

}  // namespace
}  // namespace vexo
