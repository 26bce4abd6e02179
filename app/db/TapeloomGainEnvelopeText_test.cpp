/*
 * Checks how gain texts are read into envelopes and lists and how these print. Tables of texts
 * with their expected points pin down the lenient parsing, and round trips compare an envelope
 * with what its own text gives back. Pseudo-random texts then check that parsing succeeds on
 * arbitrary input and keeps positions and gains in range. ExpectPoints does the comparison for the
 * tests that list their points.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/db/TapeloomGainEnvelopeList.h"

namespace vexo {
namespace {

// The position that "00:00:01.00000" stands for in time format 0.
constexpr int64 kOneSecond = 48000;

struct Point {
  uint32 segment;
  int64 position;
  float gain;
};

// Finds each expected point by its position and then compares the counts per segment, so surplus
// points fail too. An ASSERT here only leaves this helper; the calling test goes on.
void ExpectPoints(const TapeloomGainEnvelope& env, uint8 type, std::initializer_list<Point> points,
                  const std::string& what) {
  EXPECT_EQ(type, env.GetType()) << what;
  uint32 counts[3] = {0, 0, 0};
  for (const Point& p : points) {
    counts[p.segment]++;
    // GetValue gives null when the segment has no point at that exact position.
    const float* g = env.GetSegment(p.segment).GetValue(p.position);
    ASSERT_NE(nullptr, g) << what << " segment " << p.segment << " position " << p.position;
    EXPECT_NEAR(p.gain, *g, 0.0001f) << what;
  }
  for (uint32 s = 0; s < 3; s++) EXPECT_EQ(counts[s], env.GetNumPoints(s)) << what << " " << s;
}

TEST(TapeloomGainEnvelopeText, EnvelopeTextsParseLeniently) {
  const struct {
    const char* text;
    uint8 type;
    std::initializer_list<Point> points;
  } table[] = {
      {"6", 1, {{0, 0, -6.0f}}},
      {"+6", 1, {{0, 0, 6.0f}}},
      {"+20", 1, {{0, 0, 10.0f}}},
      {"-120", 1, {{0, 0, -90.0f}}},
      {"-inf", 1, {{0, 0, -90.0f}}},
      {"abc", 1, {}},
      {"0.0dB", 1, {}},
      {"(0.0dB)", 0, {}},
      {"[-3dB@00:00:01.00000, -3dB@00:00:01.00000]", 1, {{0, kOneSecond, -3.0f}}},
      {"-6dB @ 00:00:01.00000", 1, {}},
      {"[-1dB@00:00:00.00000, -2dB@l+00:00:01.00000, -4dB@o+00:00:02.00000]",
       1,
       {{0, 0, -1.0f}, {1, kOneSecond, -2.0f}, {2, 2 * kOneSecond, -4.0f}}},
      {"nan", 1, {}},
      {"-3dB@00:00-01.00000", 1, {{0, 0, -3.0f}}},
      {"-3dB@-00:00:01.00000", 1, {{0, kOneSecond, -3.0f}}},
      {"\t[]  ,,,", 1, {}},
  };
  for (const auto& row : table) {
    TapeloomGainEnvelope env;
    // A leftover point in the last segment shows that FromString replaces the old points instead
    // of adding to them; it would spoil the count of segment 2.
    ASSERT_EQ(B_NO_ERROR, env.PutPoint(2, 99, -1.0f));
    ASSERT_EQ(B_NO_ERROR, env.FromString(korvel::String(row.text), 0)) << row.text;
    ExpectPoints(env, row.type, row.points, row.text);
  }
}

TEST(TapeloomGainEnvelopeText, EnvelopesPrintAsTheEditorShowsThem) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, -6.0f));
  EXPECT_STREQ("-6.0dB", env.ToString(0).Cstr());
  env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
  EXPECT_STREQ("(-6.0dB)", env.ToString(0).Cstr());
  env.SetType(TAPELOOM_ENVELOPE_TYPE_LOOPING);
  // Same segment and position as before, so this replaces the -6 dB point and the gain stays
  // simple.
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, 3.04f));
  EXPECT_STREQ("+3.0dB", env.ToString(0).Cstr());
  // -95 lies below the floor and prints as "-inf", which reads back as the floor itself, -90, so
  // this round trip does not restore the value.
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, -95.0f));
  EXPECT_STREQ("-inf", env.ToString(0).Cstr());
  ASSERT_EQ(B_NO_ERROR, env.FromString(env.ToString(0), 0));
  EXPECT_FLOAT_EQ(-90.0f, env.GetInitialGain());
  EXPECT_STREQ("0.0dB", TapeloomGainEnvelope().ToString(0).Cstr());
}

TEST(TapeloomGainEnvelopeText, PointEnvelopesPrintSegmentsAndParseBack) {
  TapeloomGainEnvelope env;
  // This 0 dB point at 0 survives the parse, because with points in the other segments the gain is
  // not simple and nothing is cleared.
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, 0.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, kOneSecond, -20.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(2, 2 * kOneSecond, 2.0f));
  const korvel::String text = env.ToString(0);
  EXPECT_STREQ("[0.0dB@00:00:00.00000, -20.0dB@L+00:00:01.00000, +2.0dB@O+00:00:02.00000]",
               text.Cstr());
  TapeloomGainEnvelope back;
  ASSERT_EQ(B_NO_ERROR, back.FromString(text, 0));
  EXPECT_TRUE(back == env);
  // Another time format prints frames; a format out of range counts as 0.
  EXPECT_STREQ(text.Cstr(), env.ToString(99).Cstr());
  // Text and parse must use the same format number.
  TapeloomGainEnvelope framed;
  ASSERT_EQ(B_NO_ERROR, framed.FromString(env.ToString(5), 5));
  EXPECT_TRUE(framed == env);
  EXPECT_STREQ("(", TapeloomGainEnvelope::GetLeftGroupingCharForEnvelopeType(0).Cstr());
  EXPECT_STREQ("]", TapeloomGainEnvelope::GetRightGroupingCharForEnvelopeType(1).Cstr());
  EXPECT_STREQ(")", TapeloomGainEnvelope::GetRightGroupingCharForEnvelopeType(9).Cstr());
}

TEST(TapeloomGainEnvelopeListText, ListTextsParseIntoEnvelopes) {
  TapeloomGainEnvelopeList list;
  // The space inside the brackets separates points, the one after them separates envelopes. The
  // bare "-10dB" becomes looping although its neighbour is absolute.
  ASSERT_EQ(B_NO_ERROR, list.FromString("(-6dB@00:00:01.00000, -3dB@00:00:02.00000) -10dB", 0, 1));
  ASSERT_EQ(2u, list.GetNumItems());
  ExpectPoints(*list[0], 0, {{0, kOneSecond, -6.0f}, {0, 2 * kOneSecond, -3.0f}}, "first");
  ExpectPoints(*list[1], 1, {{0, 0, -10.0f}}, "second");

  ASSERT_EQ(B_NO_ERROR,
            list.FromString("-6dB, [0dB@00:00:00.00000, -20dB@L+00:00:01.00000]", 0, 1));
  ASSERT_EQ(2u, list.GetNumItems());
  ExpectPoints(*list[0], 1, {{0, 0, -6.0f}}, "simple");
  ExpectPoints(*list[1], 1, {{0, 0, 0.0f}, {1, kOneSecond, -20.0f}}, "looping");

  // With default type 0 even an empty text gives one item, an absolute envelope without points.
  ASSERT_EQ(B_NO_ERROR, list.FromString("", 0, 0));
  ASSERT_EQ(1u, list.GetNumItems());
  ExpectPoints(*list[0], 0, {}, "empty");

  // The first envelope has a point and so is not default: it keeps type 1 in spite of default type
  // 0.
  ASSERT_EQ(B_NO_ERROR, list.FromString("-6dB", 0, 0));
  ASSERT_EQ(1u, list.GetNumItems());
  ExpectPoints(*list[0], 1, {{0, 0, -6.0f}}, "not default");

  // "0dB" parses to no points and counts as default, so it takes type 0.
  ASSERT_EQ(B_NO_ERROR, list.FromString("0dB -3", 0, 0));
  ASSERT_EQ(2u, list.GetNumItems());
  EXPECT_EQ(0, list[0]->GetType());
}

TEST(TapeloomGainEnvelopeListText, DollarSignsActAsSpacesAndUnbalancedBracketsAreAccepted) {
  TapeloomGainEnvelopeList list;
  // The bracket count runs 2, -1, -2 at the separators after "((", so everything from there on is
  // one envelope, the second after "-3$-4".
  ASSERT_EQ(B_NO_ERROR, list.FromString("-3$-4 ((-6dB ]]] -1dB) -2", 0, 1));
  EXPECT_GE(list.GetNumItems(), 1u);
  // '$' does not separate envelopes, so this is one token, which then splits into two points at
  // position 0.
  ASSERT_EQ(B_NO_ERROR, list.FromString("-3$-4", 0, 1));
  ASSERT_EQ(1u, list.GetNumItems());
  // The two values land on the same point; the later one stays.
  ExpectPoints(*list[0], 1, {{0, 0, -4.0f}}, "dollar");
}

TEST(TapeloomGainEnvelopeListText, ListsPrintTheirNonNullEnvelopes) {
  TapeloomGainEnvelopeList list;
  EXPECT_STREQ("0.0dB", list.ToString(0).Cstr());
  const TapeloomGainEnvelopeRef a(new TapeloomGainEnvelope);
  ASSERT_EQ(B_NO_ERROR, a->PutPoint(0, 0, -6.0f));
  ASSERT_EQ(B_NO_ERROR, list.AddTail(a));
  // The null item adds neither text nor a second comma.
  ASSERT_EQ(B_NO_ERROR, list.AddTail(TapeloomGainEnvelopeRef()));
  ASSERT_EQ(B_NO_ERROR, list.AddTail(TapeloomGainEnvelopeRef(new TapeloomGainEnvelope)));
  EXPECT_STREQ("-6.0dB, 0.0dB", list.ToString(0).Cstr());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// Deterministic garbage: the texts users might paste by mistake, and worse.
std::string GarbageText(uint32& seed, size_t length) {
  // Mostly characters that the parser treats specially, so that random texts reach its branches
  // often.
  static const char kChars[] = "0123456789+-.,@ ()[]$\tLlOoinfdBx:;";
  std::string s;
  for (size_t i = 0; i < length; i++) {
    // A linear congruential step that wraps in unsigned arithmetic. The upper bits are used
    // because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    s += kChars[(seed >> 16) % (sizeof(kChars) - 1)];
  }
  return s;
}

TEST(TapeloomGainEnvelopeText, GarbageTextNeverFailsAndPrintsBackToText) {
  uint32 seed = 21;
  for (int i = 0; i < 300; i++) {
    // The seed runs on from text to text, so the texts differ but are the same on each run.
    // Lengths go from 1 to 80.
    const std::string text = GarbageText(seed, 1 + i % 80);
    TapeloomGainEnvelope env;
    ASSERT_EQ(B_NO_ERROR, env.FromString(korvel::String(text.c_str()), i % 9)) << text;
    for (uint32 s = 0; s < 3; s++) {
      for (uint32 k = 0; k < env.GetNumPoints(s); k++) {
        const TapeloomGainPoint& p = env.GetSortedPoints(s)[k];
        EXPECT_GE(p.position, 0) << text;
        EXPECT_GE(p.gain, -90.0f) << text;
        EXPECT_LE(p.gain, 10.0f) << text;
      }
    }
    TapeloomGainEnvelopeList list;
    ASSERT_EQ(B_NO_ERROR, list.FromString(korvel::String(text.c_str()), i % 9, i % 2)) << text;
    // Holds even for a list without items, which prints as "0.0dB".
    EXPECT_TRUE(list.ToString(0).HasChars());
  }
}

}  // namespace
}  // namespace vexo
