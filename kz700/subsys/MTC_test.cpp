/*
 * Checks the time-code parser and the stepping functions against one fixed time, 01:02:03:04, sent
 * as eight quarter frames or as a full-frame sysex. Each parser test clears its own parser, feeds
 * it pieces in a chosen order and looks at both the return values and the record left in out.
 */
#include "kz700/subsys/MTC.h"

#include <gtest/gtest.h>

#include "kz700/prax/testmain/FrameTestSupport.h"

namespace {

// Quarter frames of 01:02:03:04 at 25 frames a second, pieces 0 to 7.
const uint8_t kQuarters[8] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};

// Counts how many of the eight messages report a time; out keeps what the last one wrote.
int FeedQuarters(MTCParser* p, const int* order, MTC* out) {
  int reports = 0;
  for (int i = 0; i < 8; i++) {
    MIDITimedMsg m = {0xF1, kQuarters[order[i]], 0, 0, 0};
    if (MTCParser_Parse(p, &m, nullptr, out)) reports++;
  }
  return reports;
}

void ExpectTime(const MTC& t, int h, int m, int s, int f) {
  EXPECT_EQ(h, t.hours);
  EXPECT_EQ(m, t.minutes);
  EXPECT_EQ(s, t.seconds);
  EXPECT_EQ(f, t.frames);
}

TEST(MTCParser, ForwardQuarterFramesGiveTheTimeOnThe8th) {
  MTCParser p;
  MTCParser_Clear(&p);
  MTC out;
  const int forward[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(1, FeedQuarters(&p, forward, &out));
  ExpectTime(out, 1, 2, 3, 4);
  EXPECT_EQ(25, out.rate);
  EXPECT_EQ(1, out.direction);
  EXPECT_EQ(1, out.valid);
}

TEST(MTCParser, ReverseQuarterFramesRunBackward) {
  MTCParser p;
  MTCParser_Clear(&p);
  MTC out;
  const int reverse[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  // The first reverse sequence only starts the parser (piece 0 comes last); the second reports.
  EXPECT_EQ(0, FeedQuarters(&p, reverse, &out));
  // Piece 7 after piece 0 is the backward wrap, so this pass is complete from its first piece and
  // reports at its last.
  EXPECT_EQ(1, FeedQuarters(&p, reverse, &out));
  ExpectTime(out, 1, 2, 3, 4);
  EXPECT_EQ(0, out.direction);
  EXPECT_EQ(0, out.quarter);
}

TEST(MTCParser, OutOfSequenceClearsUntilANewSequence) {
  MTCParser p;
  MTCParser_Clear(&p);
  MTC out;
  const int forward[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  FeedQuarters(&p, forward, &out);
  MIDITimedMsg m1 = {0xF1, kQuarters[1], 0, 0, 0};
  MIDITimedMsg m3 = {0xF1, kQuarters[3], 0, 0, 0};
  // Piece 1 after piece 7 breaks the order in both directions, and so does piece 3 after piece 1.
  EXPECT_FALSE(MTCParser_Parse(&p, &m1, nullptr, &out));
  EXPECT_FALSE(MTCParser_Parse(&p, &m3, nullptr, &out));
  // An incomplete sequence clears out, which sets the unknown rate.
  EXPECT_EQ(MTC_RATE_UNKNOWN, out.rate);
  EXPECT_EQ(1, FeedQuarters(&p, forward, &out));
  ExpectTime(out, 1, 2, 3, 4);
}

TEST(MTCParser, FullFrameSetsTheTimeAtOnce) {
  MTCParser p;
  MTCParser_Clear(&p);
  MIDISysEx s;
  // 0x41 holds rate code 2 in bits 5 and 6, which gives 30, and hour 1 in the low five bits.
  kz700test::ToSysEx({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x02, 0x03, 0x04, 0xF7}, &s);
  MTC out;
  EXPECT_TRUE(MTCParser_Parse(&p, nullptr, &s, &out));
  ExpectTime(out, 1, 2, 3, 4);
  EXPECT_EQ(30, out.rate);
  // Another device, or a short frame, is no time code.
  kz700test::ToSysEx({0xF0, 0x7F, 0x01, 0x01, 0x01, 0x41, 0x02, 0x03, 0x04, 0xF7}, &s);
  EXPECT_FALSE(MTCParser_Parse(&p, nullptr, &s, &out));
  kz700test::ToSysEx({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0xF7}, &s);
  EXPECT_FALSE(MTCParser_Parse(&p, nullptr, &s, &out));
}

TEST(MTCParser, TwentyPollsWithoutQuarterFramesReportStoppedOnce) {
  MTCParser p;
  MTCParser_Clear(&p);
  MTC out;
  const int forward[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  FeedQuarters(&p, forward, &out);
  int stops = 0, at = -1;
  for (int i = 0; i < 40; i++) {
    if (MTCParser_Poll(&p, &out)) {
      stops++;
      at = i;
    }
  }
  EXPECT_EQ(1, stops);
  // The countdown of 20 reaches zero on the twentieth poll, index 19; the later polls find the
  // parser no longer complete.
  EXPECT_EQ(19, at);
  EXPECT_EQ(MTC_RATE_UNKNOWN, out.rate);
}

TEST(MTC, SteppingAndFormatting) {
  // The last frame of the day carries through every field back to zero.
  MTC t = {23, 59, 59, 29, 0, 30, 1, 1};
  MTC_IncFrame(&t);
  ExpectTime(t, 0, 0, 0, 0);
  MTC q = {1, 2, 3, 4, 7, 30, 1, 1};
  MTC_IncQf(&q);
  EXPECT_EQ(0, q.quarter);
  // Leaving quarter 7 moves two frames on: 4 becomes 6.
  EXPECT_EQ(6, q.frames);
  MIDIMsg m;
  MTC r = {0x11, 0, 0, 0, 7, 30, 1, 1};
  MTC_FormMsg(&r, &m);
  EXPECT_EQ(0xF1, m.status);
  EXPECT_EQ(0x77, m.data1);  // hours bit 4 plus rate code 3
  MTC s = {1, 2, 3, 4, 2, 30, 1, 1};
  EXPECT_EQ(172800000u + 2 * 2880000u + 3 * 48000u + 4 * 1600u + 2 * 400u, MTC_CalcSamples(&s));
}

}  // namespace
