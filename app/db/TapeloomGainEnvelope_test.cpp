/*
 * Tests the envelope itself and the lookup and comparison of lists. The binary form is checked
 * byte by byte, through round trips and with damaged or random input, including what state a
 * failed Unflatten leaves behind. Further tests cover the fader scale, simple gains, editing of
 * points and a copy that runs out of memory. Points are visible through a lookup table per segment
 * and through a sorted array, and several tests check that both agree.
 */
#include "app/db/TapeloomGainEnvelope.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/db/TapeloomGainEnvelopeList.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {
namespace {

// The buffer gets exactly FlattenedSize bytes, so that size must cover all that Flatten writes.
std::vector<uint8> FlattenToVector(const TapeloomGainEnvelope& env) {
  std::vector<uint8> bytes(env.FlattenedSize());
  env.Flatten(bytes.data());
  return bytes;
}

std::vector<uint8> FloatBytes(float f) {
  std::vector<uint8> b(4);
  korvel::WriteLEFloat(b.data(), f);
  return b;
}

TEST(TapeloomGainEnvelope, DefaultFlattensToSixSimpleBytesAndBack) {
  const TapeloomGainEnvelope env;
  EXPECT_TRUE(env.IsDefault());
  const std::vector<uint8> bytes = FlattenToVector(env);
  // The simple form: type byte 1, form byte 0, then the gain as a four-byte little-endian float.
  EXPECT_EQ((std::vector<uint8>{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}), bytes);
  EXPECT_EQ(TAPELOOM_GAIN_ENVELOPE_TYPE_CODE, env.TypeCode());
  EXPECT_EQ(0x544C6765u, env.TypeCode());

  TapeloomGainEnvelope back;
  // Gives the target a point first, so that the check for default also proves that Unflatten drops
  // old points.
  ASSERT_EQ(B_NO_ERROR, back.PutPoint(1, 5, -3.0f));
  ASSERT_EQ(B_NO_ERROR, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  EXPECT_TRUE(back.IsDefault());
}

TEST(TapeloomGainEnvelope, AbsoluteSimpleGainFlattensWithItsTypeAndFloat) {
  TapeloomGainEnvelope env;
  env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, -6.0f));
  std::vector<uint8> expected{0x00, 0x00};
  const std::vector<uint8> f = FloatBytes(-6.0f);
  expected.insert(expected.end(), f.begin(), f.end());
  // Checks the helper itself: -6.0f is 0xC0C00000, stored with its lowest byte first.
  EXPECT_EQ((std::vector<uint8>{0x00, 0x00, 0x00, 0x00, 0xC0, 0xC0}), expected);
  const std::vector<uint8> bytes = FlattenToVector(env);
  EXPECT_EQ(expected, bytes);

  TapeloomGainEnvelope back;
  ASSERT_EQ(B_NO_ERROR, back.Unflatten(bytes.data(), 6));
  EXPECT_EQ(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE, back.GetType());
  EXPECT_TRUE(back == env);
}

TEST(TapeloomGainEnvelope, PointFormLeavesOutTrailingEmptySegments) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 100, -3.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, -1.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 50, -2.0f));
  // Type and form byte, a four-byte count, then 12 bytes per point (position 8, gain 4): 42 bytes.
  // The two empty segments after the first add nothing.
  EXPECT_EQ(2u + 4u + 12u * 3u, env.FlattenedSize());
  const std::vector<uint8> bytes = FlattenToVector(env);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(1, bytes[1]);
  EXPECT_EQ(3u, korvel::ReadLE32(&bytes[2]));
  // Points go out in ascending position whatever the order they were put in.
  EXPECT_EQ(0, static_cast<int64>(korvel::ReadLE64(&bytes[6])));
  // The points start at byte 6, so with 12 bytes each the next ones lie at 18 and 30.
  EXPECT_EQ(50, static_cast<int64>(korvel::ReadLE64(&bytes[18])));
  EXPECT_EQ(100, static_cast<int64>(korvel::ReadLE64(&bytes[30])));

  TapeloomGainEnvelope back;
  ASSERT_EQ(B_NO_ERROR, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  EXPECT_TRUE(back == env);
}

TEST(TapeloomGainEnvelope, PointOnlyInLastSegmentWritesEmptyCountsBeforeIt) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(2, 7, -12.5f));
  // 2 + (4 + 0) + (4 + 0) + (4 + 12).
  EXPECT_EQ(26u, env.FlattenedSize());
  const std::vector<uint8> bytes = FlattenToVector(env);
  // Empty segments before the last used one still write a zero count; a reader tells segments
  // apart only by their order, so without them the point would land in segment 0.
  EXPECT_EQ(0u, korvel::ReadLE32(&bytes[2]));
  EXPECT_EQ(0u, korvel::ReadLE32(&bytes[6]));
  EXPECT_EQ(1u, korvel::ReadLE32(&bytes[10]));
  TapeloomGainEnvelope back;
  ASSERT_EQ(B_NO_ERROR, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  EXPECT_TRUE(back == env);
  EXPECT_EQ(1u, back.GetNumPoints(2));
}

TEST(TapeloomGainEnvelope, BadFlattenedFormsFail) {
  struct Case {
    const char* what;
    std::vector<uint8> bytes;
    // Shows how far Unflatten got: a wrong type or a missing form byte is refused before anything
    // changes, whereas later errors strike after the type is set and the points are gone.
    bool touched;  // the envelope takes the new type and loses its points
  };
  const Case cases[] = {
      {"five simple bytes", {0x01, 0x00, 0x00, 0x00, 0x80}, true},
      {"unknown form byte", {0x01, 0x02, 0x00, 0x00, 0x00, 0x00}, true},
      {"type 2", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
      {"one byte", {0x01}, false},
      {"short count", {0x00, 0x01, 0x01, 0x00}, true},
      {"count larger than the points", {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    TapeloomGainEnvelope env;
    // Starts as absolute with one point, so a lost point shows in each touched case and a changed
    // type in those whose first byte is 1.
    env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
    ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 10, -4.0f));
    const TapeloomGainEnvelope before(env);
    EXPECT_EQ(B_ERROR, env.Unflatten(c.bytes.data(), static_cast<uint32>(c.bytes.size())))
        << c.what;
    if (c.touched) {
      EXPECT_EQ(c.bytes[0], env.GetType()) << c.what;
      // Three trailing empty segments means that no segment holds a point.
      EXPECT_EQ(3u, env.GetNumTrailingEmptySegments()) << c.what;
    } else {
      EXPECT_TRUE(env == before) << c.what;
    }
  }
}

TEST(TapeloomGainEnvelope, TruncatedPointsKeepThoseReadBefore) {
  TapeloomGainEnvelope src;
  ASSERT_EQ(B_NO_ERROR, src.PutPoint(0, 1, -1.0f));
  ASSERT_EQ(B_NO_ERROR, src.PutPoint(0, 2, -2.0f));
  std::vector<uint8> bytes = FlattenToVector(src);
  // The full form has 2 + 4 + 2 * 12 = 30 bytes; with 29 the second point lacks its last byte.
  bytes.resize(bytes.size() - 1);
  TapeloomGainEnvelope env;
  EXPECT_EQ(B_ERROR, env.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  // The call fails, yet the first point stays: after an error the envelope can be partly filled.
  ASSERT_EQ(1u, env.GetNumPoints(0));
  EXPECT_EQ(1, env.GetSortedPoints(0)[0].position);
}

TEST(TapeloomGainEnvelope, UnsortedAndRepeatedPointsFromDataAreSortedLastOneWinning) {
  // Type 1, point form, and a count of 3 as a little-endian 32-bit number; the points are appended
  // below.
  std::vector<uint8> bytes{0x01, 0x01, 3, 0, 0, 0};
  const int64 positions[] = {30, 10, 30};
  const float gains[] = {-1.0f, -2.0f, -3.0f};
  for (int i = 0; i < 3; i++) {
    uint8 p[12];
    korvel::WriteLE64(p, static_cast<uint64>(positions[i]));
    korvel::WriteLEFloat(p + 8, gains[i]);
    bytes.insert(bytes.end(), p, p + 12);
  }
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  // Position 30 comes twice, so three points in the data become two, and the later gain, -3,
  // replaces -1.
  ASSERT_EQ(2u, env.GetNumPoints(0));
  EXPECT_EQ(10, env.GetSortedPoints(0)[0].position);
  EXPECT_EQ(30, env.GetSortedPoints(0)[1].position);
  EXPECT_FLOAT_EQ(-3.0f, env.GetSortedPoints(0)[1].gain);
  // The lookup table must show the same winner and order as the sorted array.
  const float* g = env.GetSegment(0).GetValue(30);
  ASSERT_NE(nullptr, g);
  EXPECT_FLOAT_EQ(-3.0f, *g);
  EXPECT_EQ(10, *env.GetSegment(0).GetFirstKey());
}

TEST(TapeloomGainEnvelope, CopiesThroughAByteBufferAndDirectly) {
  TapeloomGainEnvelope src;
  ASSERT_EQ(B_NO_ERROR, src.PutPoint(1, 3, -9.0f));
  korvel::ByteBuffer buf;
  ASSERT_EQ(B_NO_ERROR, src.FlattenToByteBuffer(buf));
  TapeloomGainEnvelope viaBytes;
  // Goes through the flattened bytes, while the copy below takes the envelope as its source; both
  // must give an equal envelope.
  ASSERT_EQ(B_NO_ERROR, viaBytes.CopyFromFlattenable(buf));
  EXPECT_TRUE(viaBytes == src);
  TapeloomGainEnvelope direct;
  ASSERT_EQ(B_NO_ERROR, direct.CopyFromFlattenable(src));
  EXPECT_TRUE(direct == src);
  EXPECT_FALSE(direct.AllowsTypeCode(korvel::FourCC("CSTR")));
}

TEST(TapeloomGainEnvelope, FaderScaleFollowsItsBands) {
  // The points mark the ends of straight bands: 24 mm per dB from 10 down to -10, 12 down to -40,
  // 6 down to -60 and 1 down to -100. Values outside are held at the ends.
  const struct {
    float db;
    float mm;
  } table[] = {{10.0f, 1000.0f}, {0.0f, 760.0f},  {-10.0f, 520.0f}, {-40.0f, 160.0f},
               {-60.0f, 40.0f},  {-100.0f, 0.0f}, {20.0f, 1000.0f}, {-120.0f, 0.0f}};
  for (const auto& row : table) {
    EXPECT_NEAR(row.mm, TapeloomGainEnvelope::ConvertDBtoMM(row.db), 0.001f) << row.db;
  }
  EXPECT_NEAR(0.0f, TapeloomGainEnvelope::ConvertMMtoDB(760.0f), 0.0001f);
  EXPECT_FLOAT_EQ(10.0f, TapeloomGainEnvelope::ConvertMMtoDB(1200.0f));
  EXPECT_FLOAT_EQ(-100.0f, TapeloomGainEnvelope::ConvertMMtoDB(-5.0f));
  // 380 lies in the band of 12 mm per dB below -10 dB at 520 mm: (520 - 380) / 12 = 11.6667 dB
  // further down.
  EXPECT_NEAR(-21.6667f, TapeloomGainEnvelope::ConvertMMtoDB(380.0f), 0.001f);
  // Steps of 7 dB from -99 to 6 pass through each band; the tolerance allows for float rounding in
  // both directions.
  for (float db = -99.0f; db < 10.0f; db += 7.0f) {
    EXPECT_NEAR(db, TapeloomGainEnvelope::ConvertMMtoDB(TapeloomGainEnvelope::ConvertDBtoMM(db)),
                0.01f);
  }
}

TEST(TapeloomGainEnvelope, SimpleGainLooksAtLaterSegmentsOnlyWhenAsked) {
  TapeloomGainEnvelope env;
  env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, -5.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, 20, -1.0f));
  float g = 0.0f;
  // With true, an absolute envelope is judged without its later segments; the same call on a
  // looping one is false further down.
  EXPECT_TRUE(env.IsSimpleGain(true, &g));
  EXPECT_FLOAT_EQ(-5.0f, g);
  EXPECT_FALSE(env.IsSimpleGain(false, nullptr));
  env.SetType(TAPELOOM_ENVELOPE_TYPE_LOOPING);
  EXPECT_FALSE(env.IsSimpleGain(true, nullptr));
  // Segments 0 and 1 hold points, so only the last one counts as trailing and empty.
  EXPECT_EQ(1u, env.GetNumTrailingEmptySegments());

  // A single point away from position 0 is not a simple gain, and the initial gain stays 0.
  TapeloomGainEnvelope away;
  ASSERT_EQ(B_NO_ERROR, away.PutPoint(0, 1, -5.0f));
  EXPECT_FALSE(away.IsSimpleGain(false, nullptr));
  EXPECT_FLOAT_EQ(0.0f, away.GetInitialGain());
}

TEST(TapeloomGainEnvelope, PointsReplaceAndRemoveInBothViews) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 5, -1.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 5, -2.0f));
  EXPECT_EQ(1u, env.GetNumPoints(0));
  // A second point at the same position must replace the first in the table and in the array
  // alike, or the two would disagree.
  EXPECT_EQ(1u, env.GetSegment(0).GetNumItems());
  EXPECT_FLOAT_EQ(-2.0f, *env.GetSegment(0).GetValue(5));
  // Segments run from 0 to 2, so 3 is the first invalid index.
  EXPECT_EQ(B_ERROR, env.PutPoint(3, 0, 0.0f));
  EXPECT_EQ(B_ERROR, env.RemovePoint(0, 6));
  EXPECT_EQ(B_NO_ERROR, env.RemovePoint(0, 5));
  EXPECT_TRUE(env.IsDefault());
  EXPECT_EQ(0u, env.GetSegment(0).GetNumItems());
}

TEST(TapeloomGainEnvelope, FailedAllocationLeavesPointsAsTheyWere) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 5, -1.0f));
  const TapeloomGainEnvelope before(env);
  TapeloomGainEnvelope other;
  // Twenty points against the single one in env, so that copying them calls for new memory.
  for (int i = 0; i < 20; i++) ASSERT_EQ(B_NO_ERROR, other.PutPoint(0, i * 10 + 1, -3.0f));
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, env.SetFrom(other));
  // Allocation must work again before the second SetFrom, which shows that the failed one left env
  // usable.
  korvel::SetFailingAllocations(0);
  EXPECT_TRUE(env == before);
  EXPECT_EQ(B_NO_ERROR, env.SetFrom(other));
  EXPECT_TRUE(env == other);
}

TEST(TapeloomGainEnvelopeList, GetGainWrapsAroundTheChannels) {
  TapeloomGainEnvelopeList list;
  EXPECT_FALSE(list.GetGain(0).IsValid());
  const TapeloomGainEnvelopeRef a(new TapeloomGainEnvelope);
  const TapeloomGainEnvelopeRef b(new TapeloomGainEnvelope);
  ASSERT_EQ(B_NO_ERROR, list.AddTail(a));
  ASSERT_EQ(B_NO_ERROR, list.AddTail(b));
  // 5 % 2 is 1 and 4 % 2 is 0. The references are compared, so the shared envelope itself must
  // come back, not an equal copy.
  EXPECT_TRUE(list.GetGain(5) == b);
  EXPECT_TRUE(list.GetGain(4) == a);
}

TEST(TapeloomGainEnvelopeList, ListsCompareByReferenceOrByEnvelope) {
  const TapeloomGainEnvelopeListRef none;
  const TapeloomGainEnvelopeListRef a(new TapeloomGainEnvelopeList);
  const TapeloomGainEnvelopeListRef b(new TapeloomGainEnvelopeList);
  EXPECT_TRUE(AreGainEnvelopeListsEqual(none, none));
  EXPECT_FALSE(AreGainEnvelopeListsEqual(a, none));
  // Two distinct lists without items are equal: the counts match and there is no pair to compare.
  EXPECT_TRUE(AreGainEnvelopeListsEqual(a, b));
  const TapeloomGainEnvelopeRef x(new TapeloomGainEnvelope);
  const TapeloomGainEnvelopeRef y(new TapeloomGainEnvelope);
  ASSERT_EQ(B_NO_ERROR, a->AddTail(x));
  // One item against none: the count decides.
  EXPECT_FALSE(AreGainEnvelopeListsEqual(a, b));
  ASSERT_EQ(B_NO_ERROR, b->AddTail(y));
  // x and y are different objects, so the result comes from comparing their values.
  EXPECT_TRUE(AreGainEnvelopeListsEqual(a, b));
  ASSERT_EQ(B_NO_ERROR, y->PutPoint(0, 0, -1.0f));
  EXPECT_FALSE(AreGainEnvelopeListsEqual(a, b));
  ASSERT_EQ(B_NO_ERROR, a->AddTail(TapeloomGainEnvelopeRef()));
  // With x also put in front of b, the first pair is the same reference, so only the second pair,
  // null against x, can make the lists differ.
  ASSERT_EQ(B_NO_ERROR, b->AddTail(x));
  (*b)[0] = x;
  EXPECT_FALSE(AreGainEnvelopeListsEqual(a, b));
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// Feeds pseudo-random bytes of length 0 to 63 to Unflatten. Each vector is sized to its data, so a
// memory checker can notice a read past the end.
TEST(TapeloomGainEnvelope, RandomBytesNeverReadPastTheirEnd) {
  uint32 seed = 7;
  for (int i = 0; i < 2000; i++) {
    const size_t n = static_cast<size_t>(i % 64);
    std::vector<uint8> bytes(n);
    for (size_t k = 0; k < n; k++) {
      seed = seed * 1103515245u + 12345u;
      bytes[k] = static_cast<uint8>(seed >> 16);
    }
    if (n > 0) bytes[0] &= 1;  // mostly known types, so that the body is read
    // Two of three runs also get a known form byte, 0 or 1; the others mostly test the refusal of
    // unknown forms.
    if (n > 1 && (i % 3) != 0) bytes[1] &= 1;
    TapeloomGainEnvelope env;
    // Most results are errors, which is fine here. With n = 0 the data pointer may be null.
    const status_t r = env.Unflatten(bytes.data(), static_cast<uint32>(n));
    if (r == B_NO_ERROR) {
      // What was read flattens again within the size the bytes allowed.
      EXPECT_LE(env.FlattenedSize(), (n < 6) ? 6u : static_cast<uint32>(n));
    }
  }
}

}  // namespace
}  // namespace vexo
