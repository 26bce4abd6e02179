/*
 * Checks the iterator and the envelope's walks with small deck entries, often a loop from 100 to
 * 200, so that the expected positions can be worked out by hand. Helpers build the entry and an
 * envelope with one loop point and one tail point, and record the positions a forward walk
 * reaches. The iterator tests cover levels, walks both ways, extreme loop numbers and position
 * mapping; the last tests cover conversion to and from tables of absolute points.
 */
#include "app/db/TapeloomGainEnvelopeIterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/db/DBTestLogCapture.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelopeList.h"

namespace vexo {
namespace {

TapeloomDeckEntry LoopingEntry(int64 loopStart, int64 loopEnd, int64 loops) {
  TapeloomDeckEntry e;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  e.loops = loops;
  return e;
}

// Point at relative 10 in the loop segment and at 0 after the loops.
TapeloomGainEnvelope LoopAndTailEnvelope() {
  TapeloomGainEnvelope env;
  EXPECT_EQ(B_NO_ERROR, env.PutPoint(1, 10, -6.0f));
  EXPECT_EQ(B_NO_ERROR, env.PutPoint(2, 0, -12.0f));
  return env;
}

// maxSteps bounds the walk where loops never end. The position is tested before the step, so a
// walk that runs out has TAPELOOM_ENDLESS as its last entry.
std::vector<int64> StepForward(const TapeloomGainEnvelope& env, TapeloomGainEnvelopeIterator& it,
                               int maxSteps) {
  std::vector<int64> visited;
  for (int i = 0; i < maxSteps && it.position != TAPELOOM_ENDLESS; i++) {
    env.FindNextGain(it);
    visited.push_back(it.position);
  }
  return visited;
}

TEST(TapeloomGainEnvelopeIterator, LevelIsInterpolatedOnTheFaderScale) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 0, 0.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 1000, -100.0f));
  // Starting the loop at 2000 keeps both points in segment 0, which ignores points at or past the
  // loop start.
  const TapeloomDeckEntry entry = LoopingEntry(2000, -1, 1);
  const TapeloomGainEnvelopeIterator it(env, 500, entry, -1);
  // 500 lies halfway between the fader values 760 and 0, hence 380, about -21.67 dB; halving the
  // decibels would give -50.
  EXPECT_NEAR(TapeloomGainEnvelope::ConvertMMtoDB(380.0f), it.gain, 0.0001f);
  EXPECT_NEAR(-21.67f, it.gain, 0.01f);
  EXPECT_EQ(0, it.position);
  EXPECT_EQ(1000, it.nextPosition);
  EXPECT_FLOAT_EQ(-100.0f, it.nextGain);
  EXPECT_NEAR(-0.76f, it.slope, 0.0001f);
}

TEST(TapeloomGainEnvelopeIterator, LevelAtAPointIsThatPointsGain) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 100, -20.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 300, -3.0f));
  const TapeloomDeckEntry entry = LoopingEntry(5000, -1, 1);
  const TapeloomGainEnvelopeIterator at(env, 100, entry, -1);
  EXPECT_FLOAT_EQ(-20.0f, at.gain);
  EXPECT_EQ(100, at.position);
  EXPECT_EQ(300, at.nextPosition);
  // Before the first point the level starts from the initial gain, 0 dB here.
  const TapeloomGainEnvelopeIterator before(env, 50, entry, -1);
  // No point lies before 50, so the line runs from position 0 at 760 to the point at 100, and 50
  // is halfway.
  EXPECT_EQ(0, before.position);
  EXPECT_NEAR(TapeloomGainEnvelope::ConvertMMtoDB(
                  0.5f * TapeloomGainEnvelope::ConvertDBtoMM(-20.0f) + 0.5f * 760.0f),
              before.gain, 0.0001f);
  // After the last point it stays.
  const TapeloomGainEnvelopeIterator after(env, 400, entry, -1);
  EXPECT_NEAR(-3.0f, after.gain, 0.0001f);
  EXPECT_EQ(TAPELOOM_ENDLESS, after.nextPosition);
  EXPECT_FLOAT_EQ(0.0f, after.slope);
}

TEST(TapeloomGainEnvelopeIterator, TwoLoopsStepThroughEachPassThenTheTail) {
  const TapeloomGainEnvelope env = LoopAndTailEnvelope();
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 2);
  TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  EXPECT_EQ(100, it.segmentStarts[1]);
  EXPECT_EQ(300, it.segmentStarts[2]);
  // The loop point lands at 100 + 10 and 100 + 100 + 10, the tail point at 100 + 2 * 100; the last
  // step reports that nothing follows.
  EXPECT_EQ((std::vector<int64>{110, 210, 300, TAPELOOM_ENDLESS}), StepForward(env, it, 10));
}

TEST(TapeloomGainEnvelopeIterator, NoLoopsVisitTheLoopSegmentOnce) {
  const TapeloomGainEnvelope env = LoopAndTailEnvelope();
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 0);
  TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  // The step past 110 ends the walk: with 0 loops segment 2 starts at 100, so 110 maps to relative
  // 10 there, where no point lies.
  EXPECT_EQ((std::vector<int64>{110, TAPELOOM_ENDLESS}), StepForward(env, it, 10));

  TapeloomGainEnvelopeIterator at100(env, 100, entry, -1);
  EXPECT_FLOAT_EQ(-12.0f, at100.gain);
  env.FindPrevGain(at100);
  // Going back skips the loop segment, as there is no pass to enter, and segment 0 is empty, so
  // the walk ends at 0.
  EXPECT_EQ(0, at100.position);
  EXPECT_FLOAT_EQ(0.0f, at100.slope);
}

TEST(TapeloomGainEnvelopeIterator, SteppingBackRetracesTheLoops) {
  const TapeloomGainEnvelope env = LoopAndTailEnvelope();
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 2);
  TapeloomGainEnvelopeIterator it(env, 300, entry, -1);
  std::vector<int64> visited;
  for (int i = 0; i < 10 && it.position > 0; i++) {
    env.FindPrevGain(it);
    visited.push_back(it.position);
  }
  EXPECT_EQ((std::vector<int64>{210, 110, 0}), visited);
}

TEST(TapeloomGainEnvelopeIterator, EndlessLoopsRunOnAndStepBackFromTheEnd) {
  const TapeloomGainEnvelope env = LoopAndTailEnvelope();
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, -1);
  TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  // The tail never starts, so its point at -12 dB is not visited; only the step limit ends this
  // walk.
  EXPECT_EQ(TAPELOOM_ENDLESS, it.segmentStarts[2]);
  const std::vector<int64> visited = StepForward(env, it, 5);
  EXPECT_EQ((std::vector<int64>{110, 210, 310, 410, 510}), visited);

  // From the endless position the pass before the largest position is found at once.
  TapeloomGainEnvelopeIterator end(env, TAPELOOM_ENDLESS, entry, -1);
  env.FindPrevGain(end);
  EXPECT_LT(end.position, TAPELOOM_ENDLESS);
  // The pass found is the last whose point fits below the endless position. Passes are 100 apart,
  // and 10 is the point's place in its pass.
  EXPECT_GT(end.position, TAPELOOM_ENDLESS - 200);
  EXPECT_EQ(10, (end.position - 100) % 100);
}

TEST(TapeloomGainEnvelopeIterator, HostileLoopNumbersDoNotHang) {
  TapeloomGainEnvelope env;
  // This point lies before the start of its pass; with loop length 0 it is the only one below the
  // segment's limit of 0.
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, -5, -6.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, 3, -6.0f));
  // The second entry's length does not fit and saturates to the endless one; the third has its
  // loop end before its start.
  const TapeloomDeckEntry entries[] = {
      LoopingEntry(100, 100, 0x7FFFFFFFFFFFFFF0LL),  // loop length 0, countless loops
      LoopingEntry(-0x7FFFFFFFFFFFFFF0LL, 0x7FFFFFFFFFFFFFF0LL, 3),
      LoopingEntry(0x7FFFFFFFFFFFFF00LL, 5, -1),
      LoopingEntry(10, 20, 0x7FFFFFFFFFFFFFFFLL),
  };
  // Nothing is compared: the test passes when every search, including those the constructors run,
  // returns.
  for (const TapeloomDeckEntry& e : entries) {
    TapeloomGainEnvelopeIterator it(env, TAPELOOM_ENDLESS - 1, e, -1);
    for (int i = 0; i < 5; i++) env.FindPrevGain(it);
    TapeloomGainEnvelopeIterator fwd(env, 0, e, -1);
    for (int i = 0; i < 5; i++) env.FindNextGain(fwd);
  }
}

TEST(TapeloomGainEnvelopeIterator, AbsoluteEnvelopeUsesSegmentZeroThroughout) {
  TapeloomGainEnvelope env;
  env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 5000, -10.0f));
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 3);
  TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  EXPECT_EQ(TAPELOOM_ENDLESS, it.segmentLimits[0]);
  uint32 s;
  int64 loop;
  EXPECT_EQ(4000, it.GetRelativePositionFor(4000, s, loop));
  EXPECT_EQ(0u, s);
  // 5000 lies far past 400, where three loops would end, and is reached all the same.
  EXPECT_EQ((std::vector<int64>{5000, TAPELOOM_ENDLESS}), StepForward(env, it, 5));
}

TEST(TapeloomGainEnvelopeIterator, UnknownTypeIsLoggedAndMapsIntoTheLastSegment) {
  testing::DBTestLogCapture log;
  TapeloomGainEnvelope env;
  env.SetType(7);
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 1);
  const TapeloomGainEnvelopeIterator it(env, 50, entry, -1);
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "InitSegmentLocations:  bad envelope type 7"));
  uint32 s;
  int64 loop;
  // All starts and limits are 0, so 50 is not below segment 0's limit and is already past segment
  // 2's start.
  EXPECT_EQ(50, it.GetRelativePositionFor(50, s, loop));
  EXPECT_EQ(2u, s);
}

TEST(TapeloomGainEnvelopeIterator, LoopEndFallsBackToPlayLengthFileLengthAndHint) {
  const TapeloomGainEnvelope env;
  TapeloomDeckEntry entry = LoopingEntry(100, -1, 2);
  entry.lengthHint = 900;
  EXPECT_EQ(800, TapeloomGainEnvelopeIterator(env, 0, entry, -1).loopLength);
  EXPECT_EQ(400, TapeloomGainEnvelopeIterator(env, 0, entry, 500).loopLength);
  entry.playLength = 300;
  // The play length goes before both the file length and the hint: 300 - 100.
  EXPECT_EQ(200, TapeloomGainEnvelopeIterator(env, 0, entry, 500).loopLength);
  const TapeloomGainEnvelopeIterator original(env, 0, entry, 500);
  const TapeloomGainEnvelopeIterator copy(original);
  EXPECT_EQ(original.segmentStarts[2], copy.segmentStarts[2]);
  EXPECT_EQ(500, copy.segmentStarts[2]);
}

TEST(TapeloomGainEnvelopeIterator, PositionsMapBothWays) {
  const TapeloomGainEnvelope env;
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 2);
  const TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  // Each row is checked in both directions. The ranges are half open: 100 already belongs to pass
  // 0 and 300 to the tail, whose loop number is the loop count.
  const struct {
    int64 absolute;
    uint32 segment;
    int64 loop;
    int64 relative;
  } table[] = {{50, 0, -1, 50}, {100, 1, 0, 0}, {250, 1, 1, 50}, {300, 2, 2, 0}, {900, 2, 2, 600}};
  for (const auto& row : table) {
    uint32 s;
    int64 loop;
    EXPECT_EQ(row.relative, it.GetRelativePositionFor(row.absolute, s, loop)) << row.absolute;
    EXPECT_EQ(row.segment, s) << row.absolute;
    EXPECT_EQ(row.loop, loop) << row.absolute;
    EXPECT_EQ(row.absolute, it.GetAbsolutePositionFor(row.relative, row.segment, row.loop));
  }
  EXPECT_EQ(TAPELOOM_ENDLESS, it.GetAbsolutePositionFor(0, 3, 0));
}

TEST(TapeloomGainEnvelopeTables, PointsGoToAbsolutePositionsAndBack) {
  TapeloomGainEnvelope env;
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 20, -1.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, 10, -2.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(2, 5, -3.0f));
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 2);
  TapeloomGainPointTable table;
  ASSERT_EQ(B_NO_ERROR, env.SaveToAbsolutePointsTable(table, entry, -1));
  // The loop point is saved once, at its first pass, though the entry plays the loop twice.
  ASSERT_EQ(3u, table.GetNumItems());
  EXPECT_EQ(20, *table.GetKeyAt(0));
  EXPECT_EQ(110, *table.GetKeyAt(1));
  EXPECT_EQ(305, *table.GetKeyAt(2));

  TapeloomGainEnvelope back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromAbsolutePointsTable(table, entry, -1));
  EXPECT_TRUE(back == env);

  // A later pass of the loop lands on the same relative position and replaces it.
  ASSERT_EQ(B_NO_ERROR, table.Put(210, -8.0f));
  // 210 is offset 110 from the loop start: pass 1, relative 10, the same place as 110.
  ASSERT_EQ(B_NO_ERROR, back.SetFromAbsolutePointsTable(table, entry, -1));
  ASSERT_EQ(1u, back.GetNumPoints(1));
  EXPECT_FLOAT_EQ(-8.0f, back.GetSortedPoints(1)[0].gain);
}

TEST(TapeloomGainEnvelopeTables, AbsoluteEnvelopeLaterSegmentsLandOnTheEndlessPosition) {
  TapeloomGainEnvelope env;
  env.SetType(TAPELOOM_ENVELOPE_TYPE_ABSOLUTE);
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(0, 7, -1.0f));
  ASSERT_EQ(B_NO_ERROR, env.PutPoint(1, 3, -2.0f));
  TapeloomGainPointTable table;
  ASSERT_EQ(B_NO_ERROR, env.SaveToAbsolutePointsTable(table, TapeloomDeckEntry(), -1));
  // 7 stays as it is; segment 1 never starts in an absolute envelope, so its point goes to the
  // endless position.
  ASSERT_EQ(2u, table.GetNumItems());
  EXPECT_TRUE(table.ContainsKey(TAPELOOM_ENDLESS));
}

TEST(TapeloomGainEnvelopeTables, ListFormsMatchTheOtherSidesCount) {
  const TapeloomDeckEntry entry = LoopingEntry(100, 200, 1);
  TapeloomGainEnvelopeList list;
  const TapeloomGainEnvelopeRef env(new TapeloomGainEnvelope);
  ASSERT_EQ(B_NO_ERROR, env->PutPoint(0, 40, -4.0f));
  ASSERT_EQ(B_NO_ERROR, list.AddTail(env));
  // An empty reference still takes a place in the list and gives an empty table, so the indices
  // match.
  ASSERT_EQ(B_NO_ERROR, list.AddTail(TapeloomGainEnvelopeRef()));
  korvel::Queue<TapeloomGainPointTable> tables;
  ASSERT_EQ(B_NO_ERROR, list.SaveToAbsolutePointsTables(tables, entry, -1));
  ASSERT_EQ(2u, tables.GetNumItems());
  EXPECT_EQ(1u, tables[0].GetNumItems());
  EXPECT_EQ(0u, tables[1].GetNumItems());

  ASSERT_EQ(B_NO_ERROR, tables.AddTail(tables[0]));
  TapeloomGainEnvelopeList back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromAbsolutePointsTables(tables, entry, -1));
  ASSERT_EQ(3u, back.GetNumItems());
  // The references are checked before they are followed below. The empty table comes back as a
  // default envelope, not as an empty reference.
  for (uint32 i = 0; i < 3; i++) ASSERT_TRUE(back[i].IsValid());
  EXPECT_TRUE(*back[0] == *env);
  EXPECT_TRUE(back[1]->IsDefault());
  EXPECT_TRUE(*back[2] == *env);
}

}  // namespace
}  // namespace vexo
