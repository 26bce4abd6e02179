#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/kz700/KZ700TestSupport.h"
#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::ChannelRow;
using testing::EnabledFrame;
using testing::M;
using testing::ScopedSysexLog;
using testing::SlotWith;

TargetDSPSet SetOf(std::initializer_list<int> ids) {
  TargetDSPSet set;
  for (int id : ids) set.SetDSPTargetted(static_cast<uint8>(id), true);
  return set;
}

struct Generated {
  testing::RecordingSysexSender sender;
  IOPointList points;
};

// The points of config (annotated in place), made for targets.
void Generate(Message& config, const TargetDSPSet& targets, Generated& out) {
  KZ700ConfigGenerator gen(out.sender);
  gen.GenerateIOPoints(targets, config, nullptr, out.points);
}

// Every field of a point: control-layer frame, subchain and position; link channel; type/subtype;
// attenuation, dynamics, delay; first index; slot/card channel; physical frame; expansion
// frame/slot/channel; link transmit frame/channel; meter frame/subchain; disk-track meter frame;
// affinity, group, hidden.
std::string Describe(const IOPoint& p) {
  char buf[256];
  snprintf(buf, sizeof(buf),
           "P%u.%u#%u L%d t%u/%u a%u d%u y%u i%u S%u/%u F%u X%u/%u/%d T%u/%d M%u/%u Q%u A%d G%d%s",
           p.praxFrame, p.subchainID, p.subchainPosition, p.linkChannel, p.channelType,
           p.channelSubtype, p.attenuation, p.dynamicsCode, p.delay, p.praxIndex, p.slot,
           p.cardChannel, p.physicalFrame, p.expansionFrame, p.expansionSlot, p.expansionChannel,
           p.linkXmitFrame, p.linkXmitChannel, p.meterFrame, p.meterSubchainID, p.tplmMeterFrame,
           static_cast<int>(p.lowChannelAffinity), static_cast<int>(p.channelGroupID),
           p.hidden ? " hidden" : "");
  return buf;
}

int32 RowField(const Message& config, uint32 f, uint32 s, uint32 r, const char* field) {
  MessageRef frame, state, slot, card, row;
  int32 v = -999;
  if (config.FindMessage("frame", f, frame) == 0 && frame()->FindMessage("state", state) == 0 &&
      state()->FindMessage("slot", s, slot) == 0 && slot()->FindMessage("card", card) == 0 &&
      card()->FindMessage("row", r, row) == 0)
    (void)row()->FindInt32(field, v);
  return v;
}

// A configuration whose frame entries 0 to count-1 are disabled except those given.
M Frames(int32 count, const std::vector<std::pair<int32, M>>& enabled) {
  M config;
  config.I("numbuses", 2).I("numvgroups", 1).I("numassigns", 1);
  for (int32 f = 0; f < count; f++) {
    bool found = false;
    for (const auto& e : enabled) {
      if (e.first == f) {
        config.Add("frame", e.second);
        found = true;
      }
    }
    if (!found) config.Add("frame", M().B("enabled", false));
  }
  return config;
}

TEST(KZ700IOPoints, OneFrameChannelsBecomePointsAndRowsGetTheirBases) {
  MessageRef config = testing::GoldenOneFrame();
  Generated g;
  Generate(*config(), SetOf({0}), g);
  // 8 inputs, 4 outputs, 4 auxes, 2 inputs of the card in slot 3.
  ASSERT_EQ(g.points.GetNumItems(), 18u);

  // Inputs: HSB channels from 0, sent on the HSB by their own frame, metered there. Outputs and
  // auxes take no HSB channel; every row is a new subchain and, in mode 0, a new block. The aux
  // with "cdx" -1 gets 3, the lowest aux index not in use; the card in slot 3 has no slot number.
  const struct {
    uint32 index;
    const char* point;
  } expected[] = {
      {0, "P0.0#0 L0 t0/255 a2 d2 y50 i0 S0/0 F0 X127/2/0 T0/0 M0/0 Q127 A0 G0"},
      {7, "P0.0#7 L7 t0/255 a2 d2 y50 i7 S0/7 F0 X127/2/0 T0/7 M0/0 Q127 A0 G0"},
      {8, "P0.1#0 L-1 t1/0 a0 d0 y0 i0 S1/0 F0 X127/2/0 T127/-1 M0/1 Q127 A3 G1"},
      {15, "P0.2#3 L-1 t2/1 a0 d0 y0 i3 S1/11 F0 X127/2/0 T127/-1 M0/2 Q127 A3 G2"},
      {16, "P0.3#0 L8 t0/255 a2 d0 y0 i8 S127/0 F0 X127/2/0 T0/8 M0/3 Q127 A0 G3"},
  };
  for (const auto& e : expected) EXPECT_EQ(Describe(g.points[e.index]), e.point) << e.index;

  const Message& c = *config();
  EXPECT_EQ(RowField(c, 0, 0, 0, "_linkBase"), 0);
  EXPECT_EQ(RowField(c, 0, 0, 0, "_expBase"), 0);
  EXPECT_EQ(RowField(c, 0, 0, 0, "_passthroughBase"), 8);
  EXPECT_EQ(RowField(c, 0, 0, 0, "_subchainID"), 0);
  EXPECT_EQ(RowField(c, 0, 0, 0, "_remotesubchainID"), 0);
  EXPECT_EQ(RowField(c, 0, 1, 1, "_linkBase"), 8);
  EXPECT_EQ(RowField(c, 0, 1, 1, "_subchainID"), 2);
  EXPECT_EQ(RowField(c, 0, 3, 0, "_linkBase"), 8);
  EXPECT_EQ(RowField(c, 0, 3, 0, "_passthroughBase"), 10);
}

TEST(KZ700IOPoints, SlotNumbersOfCards) {
  struct Case {
    int32 frame;
    int32 slot;
    uint8 expected;
  };
  const Case cases[] = {{0, 0, 0}, {0, 2, 2}, {0, 3, 127}, {0, 4, 3}, {0, 5, 4}, {32, 0, 127}};
  for (const Case& k : cases) {
    M state;
    for (int32 s = 0; s < k.slot; s++) state.Add("slot", M());
    state.Add("slot", SlotWith(M().I("cardType", 12).Add("row", ChannelRow(0, 1))));
    M config = Frames(k.frame + 1, {{k.frame, EnabledFrame(state)}});
    Generated g;
    Generate(*config, SetOf({0}), g);
    // On the host entry the row is remote: 8 hidden passthroughs follow the point.
    ASSERT_EQ(g.points.GetNumItems(), (k.frame == 32) ? 9u : 1u) << k.frame << "/" << k.slot;
    EXPECT_EQ(g.points[0].slot, k.expected) << k.frame << "/" << k.slot;
    EXPECT_EQ(g.points[0].physicalFrame, (k.frame == 32) ? 127 : k.frame);
  }
}

TEST(KZ700IOPoints, RemoteRowsGetHiddenPassthroughs) {
  // Frame 0's inputs are processed on frame 1: 4 points, then 8 hidden passthroughs with their
  // own HSB channels; with "disablepassthroughs" none.
  for (bool disable : {false, true}) {
    M row = ChannelRow(0, 4);
    row.I("executeon", 1).B("disablepassthroughs", disable);
    M f0 = EnabledFrame(M().Add("slot", SlotWith(M().I("cardType", 12).Add("row", row))));
    M f1 = EnabledFrame(M());
    M config = Frames(2, {{0, f0}, {1, f1}});
    Generated g;
    Generate(*config, SetOf({0, 1}), g);
    ASSERT_EQ(g.points.GetNumItems(), disable ? 4u : 12u);
    const IOPoint& first = g.points[0];
    EXPECT_EQ(first.praxFrame, 1);
    EXPECT_EQ(first.expansionFrame, 1);  // frame 1's own DSP
    EXPECT_EQ(first.expansionSlot, 2);
    EXPECT_EQ(first.linkXmitChannel, 0 + 8);  // remote: the link transmit bias
    if (disable) continue;
    for (uint32 i = 4; i < 12; i++) {
      const IOPoint& p = g.points[i];
      EXPECT_TRUE(p.hidden);
      EXPECT_EQ(p.linkChannel, static_cast<int16>(i));
      EXPECT_EQ(p.channelSubtype, 127);
      EXPECT_EQ(p.expansionChannel, -1);
      EXPECT_EQ(p.linkXmitChannel, -1);
      EXPECT_EQ(p.lowChannelAffinity, kAffinityAnywhere);
      EXPECT_EQ(p.channelGroupID, 1);
    }
    EXPECT_EQ(RowField(*config, 0, 0, 0, "_passthroughBase"), 4);

    // Only the visible points reach the frames, last to first.
    testing::RecordingSysexSender sender;
    KZ700ConfigGenerator gen(sender);
    MessageRef fresh = Frames(2, {{0, f0}, {1, f1}}).Ref();
    gen.ConfigureMixer(SetOf({0, 1}), *fresh(), nullptr, false, false, nullptr);
    const std::vector<testing::SplitSysex> sent = sender.Of(DSPSUB, 7);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(testing::GroupsAt(sent[i].payload, 7, 2), 3 - i);
  }
}

TEST(KZ700IOPoints, NetworkAndRoomAcousticsRowsMakeSecondPoints) {
  MessageRef config = testing::GoldenThreeFrames();
  Generated g;
  Generate(*config(), SetOf({0, 1, 2, 40}), g);
  // Frame 0: 8 inputs on links 0-7, then the network card in slot 4 (slot number 3), whose bank
  // channels start at 8 + 2 x 8. Row 0 (mode 2): a point processed on frame 0 in block G + 1,
  // and a second one on the bank, type 3, in block G. Row 1 (mode 4): the second point shares the
  // first one's HSB channel; both are metered by multitrack host frame 1.
  // Frame 1: inputs processed on frame 2 (expansion path of frame 2's DSP, sent on the HSB at
  // link + 8), their 8 hidden passthroughs; in slot 5 the room-acoustics row runs on DSP 40
  // (expansion slot 4 of frame 1) as type 6 with index 0, its partner on frame 1 carries the
  // index on a bank channel.
  const struct {
    uint32 index;
    const char* point;
  } expected[] = {
      {8, "P0.1#0 L8 t0/255 a2 d0 y0 i8 S127/0 F127 X0/2/8 T127/-1 M0/1 Q127 A0 G2"},
      {9, "P0.2#0 L24 t3/255 a2 d0 y0 i8 S127/0 F127 X0/3/24 T127/-1 M0/1 Q127 A1 G1"},
      {16, "P0.3#0 L12 t0/255 a2 d0 y0 i12 S127/8 F127 X0/2/12 T127/-1 M0/3 Q1 A0 G2"},
      {17, "P0.4#0 L12 t3/255 a2 d0 y0 i12 S127/8 F127 X0/3/12 T127/-1 M0/3 Q1 A1 G2"},
      {20, "P2.0#0 L28 t0/255 a2 d0 y0 i14 S0/0 F1 X2/2/28 T1/36 M1/0 Q127 A0 G3"},
      {24, "P0.0#0 L32 t0/127 a0 d0 y0 i0 S0/0 F0 X0/0/-1 T0/-1 M0/0 Q127 A2 G4 hidden"},
      {32, "P40.0#0 L40 t6/255 a2 d0 y0 i0 S127/0 F127 X1/4/40 T127/-1 M1/1 Q127 A1 G5"},
      {33, "P1.1#0 L48 t0/255 a2 d0 y0 i18 S127/0 F127 X1/2/48 T1/48 M1/1 Q127 A0 G6"},
  };
  ASSERT_EQ(g.points.GetNumItems(), 44u);
  for (const auto& e : expected) EXPECT_EQ(Describe(g.points[e.index]), e.point) << e.index;
  EXPECT_EQ(RowField(*config(), 0, 4, 0, "_passthroughBase"), 28 - 8);  // the bank counter - 8
  EXPECT_EQ(RowField(*config(), 0, 4, 1, "_passthroughBase"), 14 - 8);  // the HSB counter - 8
  EXPECT_EQ(RowField(*config(), 1, 0, 0, "_passthroughBase"), 32);
  EXPECT_EQ(RowField(*config(), 1, 5, 0, "_subchainID"), 1);
  EXPECT_EQ(RowField(*config(), 1, 5, 0, "_remotesubchainID"), 0);

}

IOPoint Pt(int32 group, int16 channel, int32 affinity) {
  IOPoint p;
  p.channelGroupID = group;
  p.linkChannel = channel;
  p.lowChannelAffinity = affinity;
  return p;
}

TEST(KZ700IOPoints, BlocksJoinSmoothAndTakeTheirChannels) {
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);

  // Groups 1 and 2 share channel 5: walking from the end, group 2 is met first and keeps the
  // points; group 3 stands alone.
  IOPointList list;
  for (const IOPoint& p : {Pt(1, 5, 2), Pt(2, 5, 3), Pt(2, 6, 3), Pt(3, 7, 1)}) list.AddTail(p);
  EXPECT_TRUE(gen.JoinIntersectingBlocks(list));
  EXPECT_EQ(list[0].channelGroupID, 2);
  EXPECT_FALSE(gen.JoinIntersectingBlocks(list));
  // Channel 5 met its lower value first: nothing reported, yet both points take it.
  EXPECT_FALSE(gen.SmoothChannels(list));
  EXPECT_EQ(list[1].lowChannelAffinity, 2);
  // Group 2's point on channel 6 came later with 3, after 2 was recorded: not reported either.
  EXPECT_FALSE(gen.SmoothBlocks(list));
  EXPECT_EQ(list[2].lowChannelAffinity, 2);
  IOPointList lowering;
  for (const IOPoint& p : {Pt(4, 1, 3), Pt(4, 2, 0)}) lowering.AddTail(p);
  EXPECT_TRUE(gen.SmoothBlocks(lowering));
  EXPECT_EQ(lowering[0].lowChannelAffinity, 0);

  KZ700ConfigGenerator::ChannelTable channels;
  gen.GetChannelsInBlock(list, 2, channels);
  EXPECT_EQ(channels.GetNumItems(), 2u);
  EXPECT_TRUE(channels.ContainsKey(5) && channels.ContainsKey(6));

  // Rescheduling: the NeedsLow blocks first in order of appearance (groups 11 and 12), then the
  // PreferLow one; each block's channels ascending. The bases follow at every depth.
  IOPointList points;
  for (const IOPoint& p : {Pt(10, 40, kAffinityPreferLow), Pt(11, 31, kAffinityNeedsLow),
                           Pt(11, 3, kAffinityAnywhere), Pt(12, 50, kAffinityNeedsLow),
                           Pt(13, -1, kAffinityNotUsed)})
    points.AddTail(p);
  points[4].expansionChannel = 31;
  M config;
  config.I("_linkBase", 31);
  config.Add("frame", M().Add("state", M().Add("slot", M().Add("card", M().Add(
                          "row", M().I("_expBase", 40).I("_passthroughBase", 7).I("x", 3))))));
  gen.RescheduleIOPoints(points, *config);
  EXPECT_EQ(points[1].linkChannel, 1);
  EXPECT_EQ(points[2].linkChannel, 0);
  EXPECT_EQ(points[2].lowChannelAffinity, kAffinityNeedsLow);
  EXPECT_EQ(points[3].linkChannel, 2);
  EXPECT_EQ(points[0].linkChannel, 3);
  EXPECT_EQ(points[4].expansionChannel, 1);
  EXPECT_EQ(RowField(*config, 0, 0, 0, "_expBase"), 3);
  EXPECT_EQ(RowField(*config, 0, 0, 0, "_passthroughBase"), 7);  // not a channel of a point
  int32 linkBase = 0;
  ASSERT_EQ((*config).FindInt32("_linkBase", linkBase), 0);
  EXPECT_EQ(linkBase, 1);
}

TEST(KZ700IOPoints, ChannelsAbove280AreSlow) {
  // Each point its own block on channels 0 to n-1; the affinity of the last block decides what
  // the last channel (280 when there are 281) reports.
  struct Case {
    int32 count;
    int32 lastAffinity;
    size_t ranOut;
    size_t slow;
  };
  const Case cases[] = {{281, kAffinityNeedsLow, 1, 0},
                        {281, kAffinityPreferLow, 0, 1},
                        {281, kAffinityAnywhere, 0, 0},
                        {280, kAffinityNeedsLow, 0, 0},
                        {300, kAffinityNeedsLow, 1, 0}};
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  for (const Case& k : cases) {
    IOPointList points;
    for (int32 i = 0; i < k.count; i++) {
      points.AddTail(Pt(i, static_cast<int16>(i),
                        (i == k.count - 1) ? k.lastAffinity : kAffinityNeedsLow));
    }
    ScopedSysexLog log;
    Message config;
    gen.RescheduleIOPoints(points, config);
    EXPECT_EQ(log.Count("Ran out of low HSB channels"), k.ranOut) << k.count;
    EXPECT_EQ(log.Count("Slow HSB channels in use"), k.slow) << k.count;
  }
}

TEST(KZ700IOPoints, HSBChannelCountIsLoggedAndTooManyIsCritical) {
  struct Case {
    int32 channels;
    const char* line;
    int level;
    size_t ranOut;
  };
  const Case cases[] = {
      {280, "KZ700ConfigGenerator:  280 HSB channels allocated for this config.",
       korvel::LOG_LEVEL_INFO, 0},
      {281, "KZ700ConfigGenerator:  281 HSB channels allocated for this config.",
       korvel::LOG_LEVEL_INFO, 1},
      {401,
       "KZ700ConfigGenerator:  Config contains uses 401 HSB channels!  Channels above 399 won't "
       "work!",
       korvel::LOG_LEVEL_CRITICAL, 1},
  };
  for (const Case& k : cases) {
    M card;
    card.I("cardType", 12);
    for (int32 first = 0; first < k.channels; first += 8)
      card.Add("row", ChannelRow(first, (k.channels - first < 8) ? k.channels - first : 8));
    M config = Frames(1, {{0, EnabledFrame(M().Add("slot", SlotWith(card)))}});
    ScopedSysexLog log;
    testing::RecordingSysexSender sender;
    KZ700ConfigGenerator gen(sender);
    gen.ConfigureMixer(SetOf({0}), *config, nullptr, false, false, nullptr);
    size_t found = 0;
    for (const auto& l : log.Lines()) {
      if (l.text == k.line) {
        found++;
        EXPECT_EQ(l.level, k.level);
      }
    }
    EXPECT_EQ(found, 1u) << k.channels;
    EXPECT_EQ(log.Count("Ran out of low HSB channels"), k.ranOut) << k.channels;
    EXPECT_EQ(sender.Of(DSPSUB, 7).size(), static_cast<size_t>(k.channels));
  }
}

TEST(KZ700IOPoints, PointLogListsPointsByLinkChannel) {
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  IOPointList points;
  IOPoint a = Pt(1, 9, kAffinityNeedsLow);
  a.praxFrame = 2;
  a.praxIndex = 17;
  a.dynamicsCode = 1;
  a.delay = 30;
  IOPoint b = Pt(0, 4, kAffinityAnywhere);
  b.hidden = true;
  b.expansionChannel = -1;
  points.AddTail(a);
  points.AddTail(b);
  ScopedSysexLog log;
  gen.LogPointList(points, "Points:");
  std::vector<std::string> lines;
  for (const auto& l : log.Lines()) {
    if (l.level == korvel::LOG_LEVEL_DEBUG) lines.push_back(l.text);
  }
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Points:");
  EXPECT_EQ(lines[1], "| Displayed as: (Vantrel sending)");
  EXPECT_EQ(lines[8],
            "| IOPt: {  0,  0,  0,  4,  0,  0} {127,127,  0,  0} {127, -1,  0} {127, -1} "
            "{127,  0,127} <Anywhere,0> HIDDEN nd=0 dly=0");
  EXPECT_EQ(lines[9],
            "| IOPt: {  2,  0, 17,  9,  0,  0} {127,127,  0,  0} {127, -1,  0} {127, -1} "
            "{127,  0,127} <NeedsLow,1> nd=1 dly=30");
  EXPECT_EQ(lines[10], "---------------------------------------------------------");
}

TEST(KZ700IOPoints, IOPointOrder) {
  struct Case {
    IOPoint a, b;
    int sign;
  };
  IOPoint base = Pt(3, 10, 0);
  base.praxIndex = 5;
  IOPoint laterChannel = base, laterGroup = base, laterIndex = base;
  laterChannel.linkChannel = 11;
  laterGroup.channelGroupID = 4;
  laterIndex.praxIndex = 6;
  const Case cases[] = {{base, base, 0},         {base, laterChannel, -1},
                        {laterChannel, base, 1}, {base, laterGroup, -1},
                        {laterIndex, base, 1},   {laterGroup, laterChannel, -1}};
  for (const Case& k : cases) {
    const int r = CompareIOPoints(k.a, k.b);
    EXPECT_EQ((r > 0) - (r < 0), k.sign);
  }
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

TEST(KZ700IOPoints, ReschedulingJoinsBlocksAsRepeatedSingleJoinsDo) {
  // Lists of points on few channels and blocks, so that blocks chain through shared channels:
  // the blocks and affinities rescheduling ends with are those of single joins and smoothing
  // repeated until nothing changes.
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  uint32 seed = 12345;
  const auto next = [&seed](uint32 range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 200; round++) {
    IOPointList points;
    const uint32 count = 1 + next(40);
    for (uint32 i = 0; i < count; i++) {
      const int16 channel = (next(5) == 0) ? -1 : static_cast<int16>(next(24));
      points.AddTail(Pt(static_cast<int32>(next(12)), channel, static_cast<int32>(next(4))));
    }
    IOPointList single(points);
    for (;;) {
      const bool j = gen.JoinIntersectingBlocks(single);
      const bool c = gen.SmoothChannels(single);
      const bool b = gen.SmoothBlocks(single);
      if (!j && !c && !b) break;
    }
    Message config;
    gen.RescheduleIOPoints(points, config);
    for (uint32 i = 0; i < count; i++) {
      ASSERT_EQ(points[i].channelGroupID, single[i].channelGroupID) << round << "/" << i;
      ASSERT_EQ(points[i].lowChannelAffinity, single[i].lowChannelAffinity) << round << "/" << i;
      ASSERT_EQ(points[i].linkChannel < 0, single[i].linkChannel < 0);
    }
  }
}

}  // namespace
}  // namespace vexo
