// Tests of the hub's time code, driven step by step on the test thread: the sessions sit in a
// server whose loop does not run, on socket pairs, and the run-time clock is the test's.
#include <gtest/gtest.h>

#include <atomic>

#include "korvel/system/TestSetup.h"
#include "kzgrxd/SkewDetection.h"
#include "kztcpcomd/HubSkewTest.h"
#include "kztcpcomd/HubTestSupport.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace kztcpcomd {
namespace {

using testing::Bytes;
using testing::Framed;
using testing::PumpedHub;

// The tests' run-time clock in microseconds. It runs on from test to test and is only moved
// forward, because the code under test subtracts earlier times from it as unsigned numbers.
std::atomic<uint64> gNow{100000000};
uint64 TestRunTime() { return gNow.load(); }

// 01:02:03:04 at 30 fps (MTC rate 3 in bits 29 and 30).
constexpr uint32 kTime1234 = (0x61u << 24) | (2 << 16) | (3 << 8) | 4;

// The message expected for a time, with 0x3F as the frame id for all. The five zeros after 0x0B
// are the groups of the receive stamp, which these tests expect to be zero.
Bytes TimeCodeMessage(uint8 rate, uint8 h, uint8 m, uint8 s, uint8 f, uint8 continuous,
                      uint8 forward) {
  return Framed(
      {0x1F, 0x7E, 0x31, 0x3F, 0x0B, 0, 0, 0, 0, 0, rate, h, m, s, f, 0, continuous, forward});
}

// Spelled out with its own F0 and F7 instead of going through Framed, because a MIDI full-frame
// time code carries no checksum.
Bytes FullTimeCode(uint32 packed) {
  return {0xF0,
          0x7F,
          0x7F,
          0x01,
          0x01,
          static_cast<uint8>(packed >> 24),
          static_cast<uint8>(packed >> 16),
          static_cast<uint8>(packed >> 8),
          static_cast<uint8>(packed),
          0xF7};
}

// The time has rate bits 3, so the code starts as 0, or as 1 with rate preference 1, and
// drop-frame preference 1 turns 0 into 2. The last case shows that a rate preference without a
// meaning here, 7, acts like 0.
TEST(HubTimeCode, QuarterFramesGiveOneMessageWithTheRateCodeOfThePreferences) {
  struct Case {
    uint8 rate, dropFrame, code;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {7, 0, 0}};
  for (const Case& c : cases) {
    // A new hub for each case gives each one a fresh session with no earlier time to compare with,
    // and its destructor sets both preferences back to 0.
    PumpedHub hub(&TestRunTime);
    ASSERT_NE(nullptr, hub.upstream.session);
    SetTimeCodePreferences(c.rate, c.dropFrame);
    ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 0, 7, 10000, &gNow));
    EXPECT_EQ(TimeCodeMessage(c.code, 1, 2, 3, 4, 0, 1), hub.Received(hub.receiver))
        << "rate preference " << int(c.rate) << ", drop-frame preference " << int(c.dropFrame);
  }
}

// Takes both switches of RateCode in turn: rate preference 2 keeps drop-frame code 2, then
// drop-frame preference 2 maps it to 0.
TEST(HubTimeCode, DropFrameWithBothNonDropPreferencesGivesRateCodeZero) {
  PumpedHub hub(&TestRunTime);
  SetTimeCodePreferences(2, 2);
  const uint32 dropFrame = (0x41u << 24) | (2 << 16) | (3 << 8) | 4;  // rate 2: 29.97 drop
  ASSERT_TRUE(hub.Feed(hub.upstream, FullTimeCode(dropFrame)));
  EXPECT_EQ(TimeCodeMessage(0, 1, 2, 3, 4, 0, 1), hub.Received(hub.receiver));
}

TEST(HubTimeCode, PiecesOutOfOrderSendNothingUntilAWholeSequence) {
  PumpedHub hub(&TestRunTime);
  // The assembly expects shift 0, but piece 4 belongs at shift 16, so it is dropped, and pieces 5
  // to 7 fail in the same way.
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 4, 7, 10000, &gNow));
  EXPECT_TRUE(hub.Received(hub.receiver).empty());
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 0, 7, 10000, &gNow));
  EXPECT_EQ(TimeCodeMessage(0, 1, 2, 3, 4, 0, 1), hub.Received(hub.receiver));
}

TEST(HubTimeCode, AGapOfOneAndAHalfSecondsRestartsTheAssembly) {
  PumpedHub hub(&TestRunTime);
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 0, 3, 10000, &gNow));
  // With the 10 ms added after piece 3 the gap is 1.51 s, above the limit of 1 s. Without the
  // restart piece 4 would fit at shift 16 and the second half would complete the time.
  gNow += 1500000;
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 4, 7, 10000, &gNow));
  EXPECT_TRUE(hub.Received(hub.receiver).empty());
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.upstream, kTime1234, 0, 7, 10000, &gNow));
  EXPECT_EQ(TimeCodeMessage(0, 1, 2, 3, 4, 0, 1), hub.Received(hub.receiver));
}

TEST(HubTimeCode, ContinuousAndForwardFlagsCompareWithTheLastForwardedTime) {
  struct Case {
    const char* name;
    uint8 secondFrames;
    uint64 gapMicros;
    uint8 continuous, forward;
  };
  // The first time code is 00:00:10:00 (300 frames); the second keeps the seconds and changes the
  // frames or the minute.
  const Case cases[] = {
      {"ten frames on", 10, 500000, 1, 1},
      {"the same time", 0, 500000, 0, 0},
      {"ten frames on after three seconds", 10, 3000000, 0, 1},
  };
  // Rate bits 3 and hour 0 share the top byte 0x60. The frame byte is 0, so a case can set its
  // frames with a plain OR.
  const uint32 base = (0x60u << 24) | (0 << 16) | (10 << 8) | 0;
  for (const Case& c : cases) {
    PumpedHub hub(&TestRunTime);
    // The first message is read and dropped here, so that the comparison below sees the second one
    // alone.
    ASSERT_TRUE(hub.Feed(hub.upstream, FullTimeCode(base)));
    (void)hub.Received(hub.receiver);
    // 500000 is inside the 2 s window and 3000000 is outside it, which clears the continuous flag
    // although the times are just ten frames apart.
    gNow += c.gapMicros;
    ASSERT_TRUE(hub.Feed(hub.upstream, FullTimeCode(base | c.secondFrames)));
    EXPECT_EQ(TimeCodeMessage(0, 0, 0, 10, c.secondFrames, c.continuous, c.forward),
              hub.Received(hub.receiver))
        << c.name;
  }
  struct Jump {
    const char* name;
    uint32 second;
    uint8 continuous, forward;
  };
  // Against the 300 frames of base, 9 s and 25 frames make 295, a distance of 5. 12 s and 1 frame
  // make 361, a distance of 61 and so one more than the 60 allowed.
  const Jump jumps[] = {
      {"five frames back", (0x60u << 24) | (0 << 16) | (9 << 8) | 25, 1, 0},
      {"61 frames on", (0x60u << 24) | (0 << 16) | (12 << 8) | 1, 0, 1},
  };
  for (const Jump& j : jumps) {
    PumpedHub hub(&TestRunTime);
    ASSERT_TRUE(hub.Feed(hub.upstream, FullTimeCode(base)));
    (void)hub.Received(hub.receiver);
    gNow += 100000;
    ASSERT_TRUE(hub.Feed(hub.upstream, FullTimeCode(j.second)));
    EXPECT_EQ(
        TimeCodeMessage(0, 0, 0, (j.second >> 8) & 0x7F, j.second & 0x7F, j.continuous, j.forward),
        hub.Received(hub.receiver))
        << j.name;
  }
}

// Both ways in, quarter frames and a full time, end in ForwardMTC, which returns at once for a
// session that does not receive HUB_WHAT_TO_FRAMES.
TEST(HubTimeCode, TimeCodeOnAClientLinkIsNeverForwarded) {
  PumpedHub hub(&TestRunTime);
  ASSERT_TRUE(hub.FeedQuarterFrames(hub.client, kTime1234, 0, 7, 10000, &gNow));
  ASSERT_TRUE(hub.Feed(hub.client, FullTimeCode(kTime1234)));
  EXPECT_TRUE(hub.Received(hub.receiver).empty());
  EXPECT_TRUE(hub.Received(hub.upstream).empty());
}

TEST(HubTimeCode, CalculateFramesCountsThirtyFramesASecondWhateverTheRate) {
  EXPECT_EQ(108000u + 2 * 1800 + 3 * 30 + 4, KZTCPComSession::CalculateFrames(kTime1234));
  // Clearing bits 29 and 30 changes the rate from 3 to 0 and leaves the hours alone, so the count
  // must stay the same.
  EXPECT_EQ(KZTCPComSession::CalculateFrames(kTime1234),
            KZTCPComSession::CalculateFrames(kTime1234 & ~(3u << 29)));
}

TEST(HubForwarding, OneBufferIsSharedByEveryReceiver) {
  PumpedHub hub(&TestRunTime);
  PumpedHub::Link second =
      hub.Add(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, HUB_CLIENT_ALL_HEARING, false);
  const uint8 body[] = {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21};
  TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_RECORD_SYSEX, body,
                             sizeof(body), nullptr);
  hub.upstream.session->HandleSysexFromGateway(record);
  ASSERT_TRUE(record.cachedBuffer.IsValid());
  // Checked before the Received calls, because those write out the queues that hold two of the
  // references.
  EXPECT_EQ(3, record.cachedBuffer()->GetRefCount());  // the record and both gateway queues
  EXPECT_EQ(Framed(Bytes(body, body + sizeof(body))), hub.Received(hub.receiver));
  EXPECT_EQ(Framed(Bytes(body, body + sizeof(body))), hub.Received(second));
}

TEST(HubForwarding, AnUnknownRecordKindIsLoggedAndDropped) {
  korvel::testing::ScopedLogCollector log;
  PumpedHub hub(&TestRunTime);
  const uint8 body[] = {0x1F, 0x7E, 0x31, 0x3E, 0x05, 0x21};
  // Kind 7 is handed straight to MessageReceivedFromGateway, so no gateway has to produce such a
  // record.
  TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, 7, body, sizeof(body), nullptr);
  hub.upstream.session->MessageReceivedFromGateway(korvel::MessageRef(), &record);
  EXPECT_TRUE(log->HasLine("KZTCPComSession: Unknown message type 7!"));
  EXPECT_TRUE(hub.Received(hub.receiver).empty());
}

TEST(HubForwarding, ShortBodiesReachNoTypeThatTestsTheirBytes) {
  PumpedHub hub(&TestRunTime);
  PumpedHub::Link cued = hub.Add(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, HUB_CLIENT_CUED, false);
  PumpedHub::Link mixerd =
      hub.Add(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES, HUB_CLIENT_MIXERD, false);
  const uint8 body[] = {0x1F, 0x7E, 0x31, 0x3E};
  // Runs from an empty body, passed as a null pointer, up to four bytes, which still leaves out
  // the command byte at index 4.
  for (uint32 n = 0; n <= sizeof(body); n++) {
    TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_RECORD_SYSEX,
                               (n == 0) ? nullptr : body, n, nullptr);
    hub.upstream.session->HandleSysexFromGateway(record);
  }
  EXPECT_TRUE(hub.Received(cued).empty());
  EXPECT_TRUE(hub.Received(mixerd).empty());
}

TEST(HubForwarding, HighPriorityHostCommandsRunTheSkewTestWhenTheThresholdIsOn) {
  korvel::testing::ScopedLogCollector log;
  // The table is shared by the whole process, so stamps left by other tests would change the skew
  // measured here.
  ResetSkewTable();
  PumpedHub hub(&TestRunTime);
  // With the threshold off nothing is tested; on, clock 1's stamp 2000 ticks ahead of a local
  // clock that stood still gives -128 ms.
  SetHubCurrentTimeSource([]() -> uint64 { return 0; });
  // The five groups after 7E hold the stamp, lowest first: 08 in the fourth group is 8 << 21, or 1
  // << 24, which selects clock 1. In the second body 50 and 0F give 0x50 + (0x0F << 7) = 80 + 1920
  // = 2000 ticks, and 2000 * 64 / 1000 is 128 ms.
  const uint8 first[] = {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x08, 0x00};
  const uint8 second[] = {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x00, 0x7E, 0x50, 0x0F, 0x00, 0x08, 0x00};
  for (const uint8* body : {first, second}) {
    TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_RECORD_SYSEX, body,
                               sizeof(first), nullptr);
    hub.client.session->HandleSysexFromGateway(record);
    if (body == first) {
      EXPECT_EQ(0, log->CountLinesContaining("Skew Clock"));
    }
    // Set at the end of the pass, so the first body runs with the test off and the second with a
    // threshold of 100 ms.
    kzgrxd::SetMinimumSkewDetectionMillis(100);
  }
  EXPECT_EQ(1, log->CountLinesContaining("Skew Clock 1: Detected -128ms skew"));
  // The threshold and the clock source outlive the hub object, so both are put back for the tests
  // that follow.
  kzgrxd::SetMinimumSkewDetectionMillis(kzgrxd::SKEW_DETECTION_DISABLED);
  SetHubCurrentTimeSource(nullptr);
}

}  // namespace
}  // namespace kztcpcomd
