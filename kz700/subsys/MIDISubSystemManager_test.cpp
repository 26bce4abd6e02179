/*
 * Drives the manager through a simulated frame: each test builds a TestFrame, feeds it raw sysex
 * or short messages, and checks the result Dispatch returns together with the frames captured in
 * f.sent. Most frames come from Frame(subsystem, target, command, data), whose data list starts
 * with the length byte where the command has one; tick sync frames do without it. The simulated
 * frame's own id is 56 (0x38), so target 56 addresses it. Since f.sent accumulates, tests clear it
 * before checking a later step.
 */
#include "kz700/subsys/MIDISubSystemManager.h"

#include <gtest/gtest.h>

#include "korvel/system/Time.h"
#include "kz700/prax/InitMain.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/Velmor.h"

using kz700test::Bytes;
using kz700test::Frame;
using kz700test::Hex;
using kz700test::TestFrame;

namespace {

// The checksum leaves out F0: 1F+7E+7F+38+40+00 is 404, which is 20 modulo 128, and 128 - 20 = 108
// (6C). In the reply, length 14 (20) covers number 0, the sixteen numbers 10 to 1F, then 25, 7D
// and 31. A single sent frame means no acknowledgement followed the reply.
TEST(MIDISubSystemManager, Control64ListsEveryNumberAndSendsNoAcknowledgement) {
  TestFrame f;
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(0, f.Dispatch({0xF0, 0x1F, 0x7E, 0x7F, 0x38, 0x40, 0x00, 0x6C, 0xF7}));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ("F0 1F 7E 7F 3E 38 40 14 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 25 7D 31 4F F7",
            Hex(f.sent[0]));
}

TEST(MIDISubSystemManager, Control67AnswersTheVersionWithItsZero) {
  TestFrame f;
  EXPECT_EQ(0, f.Dispatch(Frame(0x7F, 56, 67, {1, 49})));
  ASSERT_FALSE(f.sent.empty());
  // Length 6 counts the subsystem number 49, the four version characters and the closing zero,
  // which is sent as data.
  EXPECT_EQ(Hex(Frame(0x7F, 0x3E, 56, {67, 6, 49, '1', '.', '0', 'a', 0})), Hex(f.sent.back()));
}

TEST(MIDISubSystemManager, Control68IdentityReachesTheLinkTwice) {
  TestFrame f;
  // -1 is MIDISUB_NO_ACK, so both captured frames are the identity reply itself.
  EXPECT_EQ(-1, f.Dispatch(Frame(0x7F, 56, 68, {0})));
  ASSERT_EQ(2u, f.sent.size());
  EXPECT_EQ(Hex(f.sent[0]), Hex(f.sent[1]));
  const Bytes& r = f.sent[0];
  // 8 bytes up to and including the length, 15 of data, then checksum and F7 make 25; r[22] is
  // therefore the last data byte.
  ASSERT_EQ(25u, r.size());
  EXPECT_EQ(68, r[6]);
  EXPECT_EQ(15, r[7]);
  EXPECT_EQ(56, r[10]);
  EXPECT_EQ('Q', r[14]);  // the release title's first four characters
  EXPECT_EQ(0, r[22]);    // no stub DSP
  f.sent.clear();
  EXPECT_EQ(0, f.Dispatch(Frame(0x7F, 56, 69, {0})));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(14, f.sent[0][7]);
}

TEST(MIDISubSystemManager, ResultsOfFramesFromTheHubAreNeverAcknowledged) {
  struct Case {
    const char* what;
    Bytes frame;
    int result;
  };
  // The checksum sits just before F7, at size - 2, so flipping a bit there leaves the rest of the
  // frame intact.
  Bytes badSum = Frame(0, 56, 3, {0});
  badSum[badSum.size() - 2] ^= 0x01;
  // Target 63 + 64 addresses every frame with checking off, so the damaged checksum must still
  // give result 0.
  Bytes noCheck = Frame(0, 63 + 64, 3, {0});
  noCheck[noCheck.size() - 2] ^= 0x05;
  const Case cases[] = {
      {"bad checksum", badSum, 127},
      {"checksum not checked", noCheck, 0},
      {"PRAX subsystem, fade mode", Frame(16, 56, 1, {0}), 0},
      {"PRAX subsystem, last number", Frame(31, 56, 1, {0}), 0},
      {"external-control subsystem, button without a number", Frame(37, 56, 1, {0}), 124},
      {"host protocol subsystem, unknown command", Frame(49, 56, 20, {0}), 126},
      {"DSP subsystem, unknown command", Frame(125, 56, 11, {0}), 126},
      {"no such subsystem", Frame(40, 56, 1, {0}), 125},
      {"control 5 without count", Frame(0x7F, 56, 5, {0}), 124},
      {"control 10", Frame(0x7F, 56, 10, {0}), 126},
      {"target 59 from the hub is this frame", Frame(0, 59, 3, {0}), 0},
      {"every frame", Frame(0, 63, 3, {0}), 0},
      {"another frame", Frame(0, 12, 3, {0}), MIDISUB_NOT_DISPATCHED},
      {"too short to read", {0xF0, 0x1F, 0x7E, 0xF7}, MIDISUB_NOT_DISPATCHED},
  };
  for (const Case& c : cases) {
    TestFrame f;
    EXPECT_EQ(c.result, f.Dispatch(c.frame)) << c.what;
    EXPECT_TRUE(f.sent.empty()) << c.what;
  }
}

TEST(MIDISubSystemManager, DisabledSubsystemReachesNoHandler) {
  TestFrame f;
  EXPECT_EQ(0, f.Dispatch(Frame(0x7F, 56, 2, {1, 0})));  // control 2: disable the system subsystem
  f.sent.clear();
  // A disabled subsystem gives the same result, 125, as a number nobody registered; once control 1
  // enables it again, the same command is answered.
  EXPECT_EQ(125, f.Dispatch(Frame(0, 56, 4, {0})));
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(0, f.Dispatch(Frame(0x7F, 56, 1, {1, 0})));
  EXPECT_EQ(0, f.Dispatch(Frame(0, 56, 4, {0})));
  EXPECT_FALSE(f.sent.empty());
}

TEST(MIDISubSystemManager, AcknowledgesFramesFromASerialPort) {
  TestFrame f;
  // Port 2 instead of the hub's -1 is what brings the acknowledgement; its three data bytes are
  // subsystem 37, command 10 and result 126.
  EXPECT_EQ(126, f.Dispatch(Frame(37, 56, 10, {0}), -1, 2));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(Hex(Frame(0x7F, 0x3E, 56, {0x7F, 3, 37, 10, 126})), Hex(f.sent[0]));
}

TEST(MIDISubSystemManager, HostFramesGoBackUnchangedAndTickSyncFeedsTheEstimator) {
  TestFrame f;
  const Bytes host = Frame(49, 62, 5, {1, 2, 3});
  EXPECT_EQ(MIDISUB_NOT_DISPATCHED, f.Dispatch(host));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(Hex(host), Hex(f.sent[0]));

  f.sent.clear();
  INITMAIN_ResetTickClock();
  // The tick is sent in 7-bit groups, lowest first: 0x10 + 2 * 128 = 272 = 0x110. This frame has
  // host target 62 too, but it is consumed instead of being sent back.
  const Bytes sync = Frame(20, 62, 0, {0x10, 0x02, 0, 0, 0});  // tick 0x110
  ASSERT_EQ(13u, sync.size());
  EXPECT_EQ(MIDISUB_NOT_DISPATCHED, f.Dispatch(sync));
  EXPECT_TRUE(f.sent.empty());
  // The estimator's reference point is the synchronised tick.
  EXPECT_NEAR(0x110, (double)GetCurrentKUDORTickTime(korvel::GetRunTime64()), 2.0);
}

TEST(MIDISubSystemManager, VelmorRoutesByTarget) {
  struct Case {
    int target;
    bool toHub;
    bool toSelf;
  };
  const Case cases[] = {{57, true, false}, {58, true, false}, {59, false, true},
                        {60, true, true},  {61, true, false}, {62, true, false},
                        {63, true, true},  {56, false, true}, {12, false, false}};
  // The frame's own target stays 59 in each case; only the route passed to Velmor_Send_ varies,
  // which separates routing from dispatch.
  const Bytes version = Frame(0, 59, 4, {0});
  for (const Case& c : cases) {
    TestFrame f;
    MIDISysEx s;
    kz700test::ToSysEx(version, &s);
    Velmor_Send_(f.velmor, c.target, nullptr, &s, -1, -1);
    size_t i = 0;
    // The hub copy must come first in f.sent: i moves past it so that the next entry can be tested
    // as this frame's own answer.
    const bool hub = f.sent.size() > i && Hex(f.sent[i]) == Hex(version);
    if (hub) i++;
    const bool self = f.sent.size() > i && f.sent[i].size() > 6 && f.sent[i][3] == 0 &&
                      f.sent[i][6] == 1;  // the version reply
    EXPECT_EQ(c.toHub, hub) << c.target;
    EXPECT_EQ(c.toSelf, self) << c.target;
  }
}

TEST(MIDISubSystemManager, QuarterFramesSetTheFrameTime) {
  TestFrame f;
  // The high nibble numbers the piece and the low nibble carries its value, low half of each field
  // first, giving 01:02:03:04. In the last piece, 0x72, the value 2 holds rate code 1 (25 frames
  // per second) above a zero hour bit.
  const uint8_t q[8] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
  for (uint8_t b : q) f.Short(0xF1, b, 0);
  EXPECT_EQ(1, f.mgr->curTime->hours);
  EXPECT_EQ(4, f.mgr->curTime->frames);
  EXPECT_EQ(25, f.mgr->curTime->rate);
  EXPECT_EQ(3, f.mgr->lastTime.seconds);
}

// -5 matches neither the outer call's values (3 and -1) nor the inner one's (-1 and 7), so a
// handler that never ran or a missing restore fails the test.
int g_innerSource = -5, g_innerPort = -5;
int ReentrantHandler(MIDISubSystem*, MIDISubSystemManager* mgr, MIDISysEx* sysex, int) {
  // data[5] is the command, after F0 1F 7E, subsystem and target. The inner frame carries command
  // 2, which ends the recursion after one level.
  if (sysex->data[5] == 1) {  // sends command 2 to itself, then looks at its own source and port
    MIDISysEx inner;
    kz700test::ToSysEx(Frame(40, 59, 2, {0}), &inner);
    Velmor_Send_(mgr->velmor, 59, nullptr, &inner, -1, 7);
    g_innerSource = mgr->curSource;
    g_innerPort = mgr->curPort;
  }
  return 0;
}

TEST(MIDISubSystemManager, ReentrantCallRestoresSourceAndPort) {
  TestFrame f;
  // Static because the manager holds a pointer to the record, and a local declared after f would
  // be destroyed before it.
  static MIDISubSystem sub = {};
  sub.sysexHandler = ReentrantHandler;
  sub.first = sub.last = 40;
  ASSERT_TRUE(MIDISubSystemManager_Add(f.mgr, &sub, "TEST"));
  // With no enable handler this returns -1 although the subsystem is now enabled, so the result is
  // not checked.
  MIDISubSystemManager_Enable(f.mgr, 40, true);
  f.Dispatch(Frame(40, 56, 1, {0}), 3, -1);
  EXPECT_EQ(3, g_innerSource);
  EXPECT_EQ(-1, g_innerPort);
}

TEST(MIDISubSystemManager, SeventeenthSubsystemIsRefused) {
  TestFrame f;
  static MIDISubSystem subs[12] = {};
  int added = 0;
  for (int i = 0; i < 12; i++) {
    subs[i].first = subs[i].last = 80 + i;
    if (MIDISubSystemManager_Add(f.mgr, &subs[i], "X")) added++;
  }
  EXPECT_EQ(11, added);  // five registered at start-up, 16 in all
  // Number 91 belongs to the twelfth record, the refused one. Number 20 lies in the range 16 to
  // 31, registered second, hence offset 1.
  EXPECT_EQ(-1, MIDISubSystemManager_FindOff(f.mgr, 91));
  EXPECT_EQ(1, MIDISubSystemManager_FindOff(f.mgr, 20));
}

}  // namespace
