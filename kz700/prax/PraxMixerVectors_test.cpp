/*
 * Exercises the fade, pan, mute and meta vectors through their free functions, then reads the
 * records directly to check positions, gains and counts. Time passes only when a test calls a tick
 * step, which is what makes exact tick counts possible. Mute, solo, invert and meta changes show
 * up in factors and effective gains only once PRAX_FixMuteSoloInvert has run, so tests call it
 * between a setter and the check. Each test builds its own vectors; the shared taper and pan
 * tables are read only after a vector has been created.
 */
#include "kz700/prax/PraxMixerVectors.h"

#include <gtest/gtest.h>
#include <math.h>

namespace prax {
namespace {

// Owns one level vector for the length of a scope, so it is freed even when a failed ASSERT
// returns from the test early. Pos reads the stored position with its added half, and does not
// check the index.
struct Levels {
  explicit Levels(int32 n, bool isLevel = true) : v(NewFadeLevelVector(n, isLevel)) {}
  ~Levels() { FreeFadeLevelVector(v); }
  float Pos(int32 i) const { return v->records[i].current; }
  FadeLevelVector* v;
};

// The same scoped ownership for a mute vector. Channel vectors keep pointers into a meta vector's
// records, so a meta owner has to outlive the last resolve that follows those links.
struct Mutes {
  explicit Mutes(int32 n) : m(NewMuteSoloInvertVector(n)) {}
  ~Mutes() { FreeMuteSoloInvertVector(m); }
  MuteSoloInvertVector* m;
};

// Ticks: steps one tick at a time until the record lands; the number of ticks taken.
int TicksToLand(FadeLevelVector* v, int32 i, int limit = 1000) {
  // The step runs before the check, so the smallest result is 1, even for a record that was
  // already idle. Both counters must be zero, because a waiting record still holds its full fade.
  for (int t = 1; t <= limit; t++) {
    PRAX_FadeVector(v, 1);
    if (v->records[i].fade == 0 && v->records[i].wait == 0) return t;
  }
  // A record that never lands gives -1, which matches no expected count, so the test fails instead
  // of looping forever.
  return -1;
}

TEST(PraxMixerVectors, ImmediateSetStoresHalfAboveAndItsGain) {
  Levels l(4);
  ASSERT_NE(nullptr, l.v);
  PRAX_SetFadeLevelValue(l.v, 2, 1000);
  EXPECT_FLOAT_EQ(1000.5f, l.Pos(2));
  EXPECT_FLOAT_EQ(global_tapers[0]->lut_mm_to_lin[1000], l.v->records[2].gain);
  // Values outside 0..2000 are clamped to the bare end: 5000 gives 2000.0 and -30 gives 0.0,
  // without the half that 1000 receives.
  PRAX_SetFadeLevelValue(l.v, 1, 5000);
  EXPECT_FLOAT_EQ(2000.0f, l.Pos(1));
  PRAX_SetFadeLevelValue(l.v, 0, -30);
  EXPECT_FLOAT_EQ(0.0f, l.Pos(0));
  PRAX_SetFadeLevelValue(l.v, 4, 100);  // outside: ignored
  PRAX_SetFadeLevelValue(nullptr, 0, 100);
  float out = -1;
  EXPECT_FALSE(PRAX_GetFadeLevelValue(l.v, 4, &out));
  EXPECT_TRUE(PRAX_GetFadeLevelValue(l.v, 2, &out));
  EXPECT_FLOAT_EQ(1000.5f, out);
}

TEST(PraxMixerVectors, FadeTicksFollowTheTimes) {
  // wait, fade (tenths), ticks until the record is idle
  const struct {
    uint32 wait, fade;
    // Times are scaled by 9.375 and truncated: 10 gives 93.75, so 93 ticks, and 2 gives 18. A zero
    // fade behind a nonzero wait still takes 9 ticks, hence 93 + 9 for the third case.
    int ticks;
  } cases[] = {{0, 10, 93}, {0, 1, 9}, {10, 0, 93 + 9}, {2, 20, 18 + 187}};
  for (const auto& c : cases) {
    Levels l(2);
    PRAX_SetFadeLevelValueWithFade(l.v, 1, 1000, c.wait, c.fade, 3);
    EXPECT_EQ(1, l.v->active);
    EXPECT_FLOAT_EQ(0.0f, l.Pos(1));  // untouched until the tick
    EXPECT_EQ(c.ticks, TicksToLand(l.v, 1)) << c.wait << " " << c.fade;
    EXPECT_FLOAT_EQ(1000.5f, l.Pos(1));
    // Landing releases the record, so a later cancel or finish for owner 3 no longer matches it.
    EXPECT_EQ(-1, l.v->records[1].owner);
    // The active count is recounted by the tick step, so one more step runs before it is read.
    PRAX_FadeVector(l.v, 1);
    EXPECT_EQ(0, l.v->active);
  }
}

TEST(PraxMixerVectors, FadeMovesLinearlyAndAWaitSpillsIntoIt) {
  Levels l(1);
  PRAX_SetFadeLevelValueWithFade(l.v, 0, 930, 1, 10, 0);  // wait 9 ticks, fade 93
  PRAX_FadeVector(l.v, 5);
  EXPECT_EQ(4, l.v->records[0].wait);
  EXPECT_FLOAT_EQ(0.0f, l.Pos(0));
  // Ticks left over from the wait are spent on the fade within the same call. The step is 930.5 /
  // 93, about 10.005 per tick, so six fade ticks reach about 60.03 with 87 remaining.
  PRAX_FadeVector(l.v, 10);  // 4 of wait, 6 of fade
  EXPECT_EQ(0, l.v->records[0].wait);
  EXPECT_EQ(87, l.v->records[0].fade);
  EXPECT_NEAR(6 * 930.5 / 93, l.Pos(0), 1e-3);
  // The gain is kept in step during the fade, looked up at the truncated position, here entry 60.
  EXPECT_FLOAT_EQ(global_tapers[0]->lut_mm_to_lin[(int)l.Pos(0)], l.v->records[0].gain);
}

TEST(PraxMixerVectors, WaitAndFadeZeroIsAnImmediateSet) {
  Levels l(1);
  PRAX_SetFadeLevelValueWithFade(l.v, 0, 500, 0, 10, 1);
  EXPECT_EQ(1, l.v->active);
  // An immediate set replaces the pending fade and lowers the active count at once, without
  // waiting for a tick.
  PRAX_SetFadeLevelValueWithFade(l.v, 0, 700, 0, 0, 1);
  EXPECT_EQ(0, l.v->active);
  EXPECT_FLOAT_EQ(700.5f, l.Pos(0));
  EXPECT_EQ(-1, l.v->records[0].owner);
}

TEST(PraxMixerVectors, CancelStopsWhereTheFadeIsAndFinishLeavesIt) {
  Levels l(2);
  PRAX_SetFadeLevelValueWithFade(l.v, 0, 1000, 0, 10, 1);
  PRAX_SetFadeLevelValueWithFade(l.v, 1, 1000, 0, 10, 2);
  // 30 of the 93 ticks put both records at about 322.6, so the cancel catches owner 1 in mid-fade.
  PRAX_FadeVector(l.v, 30);
  const float at = l.Pos(0);
  EXPECT_GT(at, 0);
  PRAX_CancelFadeVector(l.v, 1);
  EXPECT_EQ(1, l.v->active);
  // The cancelled record has nothing pending, so finishing for the same owner must not jump it to
  // 1000.5. The 100 ticks that follow exceed the 63 that owner 2 still needs.
  PRAX_FinishFadeVector(l.v, 1);
  PRAX_FadeVector(l.v, 100);
  EXPECT_FLOAT_EQ(at, l.Pos(0));
  EXPECT_FLOAT_EQ(1000.5f, l.Pos(1));  // owner 2 ran on
}

TEST(PraxMixerVectors, FinishForEveryOwnerLandsEveryRecord) {
  Levels l(3);
  for (int i = 0; i < 3; i++) PRAX_SetFadeLevelValueWithFade(l.v, i, 100 * (i + 1), 5, 10, i);
  // Three different owners are pending, each still inside its wait of 46 ticks. An owner of -1
  // matches them all, and finishing skips the wait as well as the fade.
  PRAX_FinishFadeVector(l.v, -1);
  EXPECT_EQ(0, l.v->active);
  for (int i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(100.0f * (i + 1) + 0.5f, l.Pos(i));
    EXPECT_FLOAT_EQ(global_tapers[0]->lut_mm_to_lin[100 * (i + 1)], l.v->records[i].gain);
    EXPECT_EQ(0, l.v->records[i].wait);
  }
}

TEST(PraxMixerVectors, CentrePanGivesEqualGains) {
  FadePanVector* p = NewFadePanVector(2);
  ASSERT_NE(nullptr, p);
  // A new record starts at the centre: pan 630 is table entry 63, the cosine of 63π/252, or π/4.
  EXPECT_FLOAT_EQ(pan_table[63], p->records[0].left);
  PRAX_SetFadePanValue(p, 1, 0);
  EXPECT_FLOAT_EQ(1.0f, p->records[1].left);
  EXPECT_FLOAT_EQ(0.0f, p->records[1].right);
  PRAX_SetFadePanValue(p, 1, 630);
  EXPECT_NEAR(cos(M_PI / 4), p->records[1].left, 1e-6);
  EXPECT_NEAR(cos(M_PI / 4), p->records[1].right, 1e-6);
  float out;
  EXPECT_TRUE(PRAX_GetFadePanValue(p, 1, &out));
  EXPECT_FLOAT_EQ(630.0f, out);
  // Record 0 fades from the centre to hard right; a time of 10 is 93 ticks, so the last pass of
  // the loop lands it exactly on the end gains 0 and 1.
  PRAX_SetFadePanValueWithFade(p, 0, 1260, 0, 10, 4);
  for (int i = 0; i < 93; i++) PRAX_PanVector(p, 1);
  EXPECT_FLOAT_EQ(0.0f, p->records[0].left);
  EXPECT_FLOAT_EQ(1.0f, p->records[0].right);
  FreeFadePanVector(p);
}

TEST(PraxMixerVectors, SoloMuteAndInvertResolveIntoFactors) {
  Mutes m(4);
  Levels l(4);
  PRAX_FillFadeLevelValue(l.v, 1000);
  PRAX_SetSolo(m.m, l.v, 1, true);
  PRAX_SetSolo(m.m, l.v, 1, true);  // no change: counted once
  EXPECT_EQ(1, m.m->soloCount);
  PRAX_SetSolo(m.m, l.v, 2, true);
  PRAX_SetInvert(m.m, l.v, 2, true);
  // With any solo set, channels without one resolve to 0, which silences 0 and 3. Channel 2 is
  // soloed and inverted, so its factor is -1 and the sign carries into the effective gain.
  PRAX_FixMuteSoloInvert(m.m, l.v);
  const float g = global_tapers[0]->lut_mm_to_lin[1000];
  EXPECT_FLOAT_EQ(0.0f, m.m->records[0].factor);
  EXPECT_FLOAT_EQ(1.0f, m.m->records[1].factor);
  EXPECT_FLOAT_EQ(-1.0f, m.m->records[2].factor);
  EXPECT_FLOAT_EQ(0.0f, m.m->records[3].factor);
  EXPECT_FLOAT_EQ(-g, m.m->records[2].effective);
  // Mute wins over solo: channel 1 is still soloed, yet its factor drops to 0.
  PRAX_SetMute(m.m, l.v, 1, true);
  PRAX_FixMuteSoloInvert(m.m, l.v);
  EXPECT_FLOAT_EQ(0.0f, m.m->records[1].factor);
  PRAX_FillSolo(m.m, l.v, false);
  PRAX_FixMuteSoloInvert(m.m, l.v);
  EXPECT_FLOAT_EQ(1.0f, m.m->records[0].factor);
  EXPECT_FLOAT_EQ(g, m.m->records[0].effective);
  float out;
  EXPECT_TRUE(PRAX_GetMute(m.m, 1, &out));
  EXPECT_EQ(1.0f, out);
  EXPECT_FALSE(PRAX_GetMute(m.m, 4, &out));
}

TEST(PraxMixerVectors, ChannelFollowsItsMeta) {
  Mutes metaMute(4), inMute(2);
  Levels metaLevel(4), metaTrim(4, false), inLevel(2);
  PRAX_FillFadeLevelValue(metaLevel.v, 760);
  PRAX_FillFadeLevelValue(metaTrim.v, 760);
  PRAX_FillFadeLevelValue(inLevel.v, 1000);
  PRAX_SetFadeLevelValue(metaLevel.v, 2, 520);
  PRAX_SetFadeLevelValue(metaTrim.v, 2, 1000);
  // Meta numbers count from 1, so 3 links channel 0 to meta index 2, the one given its own level
  // and trim above.
  PRAX_SetMetaNum(inMute.m, metaMute.m, 0, 3, 0);
  PRAX_SetMetaNum(inMute.m, metaMute.m, 1, 5, 0);  // above the number of metas: none
  float n;
  EXPECT_TRUE(PRAX_GetMetaNum(inMute.m, 0, &n, 0));
  EXPECT_EQ(3.0f, n);
  EXPECT_TRUE(PRAX_GetMetaNum(inMute.m, 1, &n, 0));
  EXPECT_EQ(0.0f, n);
  const float* lin = global_tapers[0]->lut_mm_to_lin;
  // Metas must be resolved first, because the channel's link points at the effective gain that
  // this call writes. In the other order the channel would use the meta's previous gain.
  auto resolve = [&] {
    PRAX_FixMuteSoloInvert(metaMute.m, metaLevel.v, metaTrim.v);
    PRAX_FixMuteSoloInvert(inMute.m, inLevel.v);
  };
  resolve();
  // The product is meta trim, meta level, then the channel's own level; the unassigned second slot
  // contributes 1.0.
  EXPECT_FLOAT_EQ(lin[1000] * lin[520] * lin[1000], inMute.m->records[0].effective);
  EXPECT_FLOAT_EQ(lin[1000], inMute.m->records[1].effective);
  PRAX_SetMute(metaMute.m, metaLevel.v, 2, true);
  resolve();
  EXPECT_FLOAT_EQ(0.0f, inMute.m->records[0].effective);
  EXPECT_FLOAT_EQ(lin[1000], inMute.m->records[1].effective);
}

TEST(PraxMixerVectors, IsolatesSkipRecalledChannels) {
  Mutes m(3);
  Levels level(3, true), trim(3, false);
  PRAX_SetManIso(1, m.m, level.v, 1, 5);
  PRAX_SetManIso(0, m.m, level.v, 2, 1);
  float iso;
  EXPECT_TRUE(PRAX_GetManIso(1, m.m, 1, &iso));
  EXPECT_EQ(5.0f, iso);
  EXPECT_FALSE(PRAX_GetManIso(2, m.m, 1, &iso));
  MixerParameterValueTarget t;
  t.rawValue = 800;
  // Range number 0 selects the first range, whose end is inclusive, so {0, 2} covers all three
  // channels. The instant flag makes the values land without a tick.
  FillProcInfo info = {&t, {0, 2}, {0, 0}, true, true, 0};
  PRAX_FillFadeLevelValueRange(level.v, m.m, info, 0);
  PRAX_FillFadeLevelValueRange(trim.v, m.m, info, 0);
  EXPECT_FLOAT_EQ(800.5f, level.Pos(0));
  EXPECT_FLOAT_EQ(0.0f, level.Pos(1));   // group 1 keeps its fader
  EXPECT_FLOAT_EQ(800.5f, trim.Pos(1));  // but takes the trim
  EXPECT_FLOAT_EQ(0.0f, level.Pos(2));   // group 0 keeps everything
  EXPECT_FLOAT_EQ(0.0f, trim.Pos(2));
  PRAX_FillManIso(0, m.m, level.v, 0);
  PRAX_FillManIso(1, m.m, level.v, 0);
  PRAX_FillFadeLevelValueRange(level.v, m.m, info, 0);
  EXPECT_FLOAT_EQ(800.5f, level.Pos(2));
}

TEST(PraxMixerVectors, RangeFillFadesWithTheOwnerAndRange) {
  Levels l(6);
  MixerParameterValueTarget t;
  t.rawValue = 1000;
  t.fadeTime = 0;
  t.waitTime = 3;
  // Range number 1 selects {2, 40}, which is cut to the vector's end: channels 2 to 5, hence four
  // active records.
  FillProcInfo info = {&t, {0, 0}, {2, 40}, false, false, 7};
  PRAX_FillFadeLevelValueRange(l.v, nullptr, info, 1);
  EXPECT_EQ(4, l.v->active);
  EXPECT_EQ(9, l.v->records[2].fade);  // fade time 0: 9 ticks
  // A wait of 3 is 28.125 ticks, truncated to 28.
  EXPECT_EQ(28, l.v->records[5].wait);
  EXPECT_EQ(7, l.v->records[5].owner);
  EXPECT_EQ(0, l.v->records[1].fade);
  PRAX_CancelFadeVector(l.v, 7);
  EXPECT_EQ(0, l.v->active);

  FadePanVector* p = NewFadePanVector(3);
  t.rawValue = 0;
  info.rangeB = {0, 2};
  PRAX_FillFadePanValueRange(p, nullptr, info, 1, -1);  // a pan with fade 0 lands after the wait
  // After 27 of the 28 wait ticks the pan still sits at the centre, stored as 630 / 10 + 0.5 =
  // 63.5. The next tick ends the wait and sets the target directly, unlike a level, which would
  // first fade for 9 ticks.
  for (int i = 0; i < 27; i++) PRAX_PanVector(p, 1);
  EXPECT_FLOAT_EQ(63.5f, p->records[0].current);
  PRAX_PanVector(p, 1);
  EXPECT_FLOAT_EQ(0.5f, p->records[0].current);
  info.checkIsolates = true;
  t.rawValue = 1260;
  PRAX_FillFadePanValueRange(p, nullptr, info, 1, -1);  // isolates checked without a vector
  EXPECT_FLOAT_EQ(0.5f, p->records[0].current);
  FreeFadePanVector(p);
}

TEST(PraxMixerVectors, ArraysShareOneRecordBlock) {
  FadeLevelVector* a = NewFadeLevelVectorArray(3, 5, false);
  ASSERT_NE(nullptr, a);
  // Each header takes five consecutive records, so the third starts at 2 × 5 = 10. Its record 4 is
  // the last of the block, which shows that initialisation reaches the end.
  EXPECT_EQ(a[0].records + 10, a[2].records);
  EXPECT_EQ(-1, a[2].records[4].owner);
  EXPECT_FALSE(a[1].isLevel);
  FreeFadeLevelVectorArray(a);
  EXPECT_EQ(nullptr, NewFadeLevelVectorArray(0, 5, false));
  // 401 is one above MSI_MAX_CHANNELS, the size of the fixed isolate arrays, so the allocation is
  // refused.
  EXPECT_EQ(nullptr, NewMuteSoloInvertVector(401));
  FreeFadeLevelVectorArray(nullptr);
  FreeMuteSoloInvertVector(nullptr);
}

}  // namespace
}  // namespace prax
