/*
 * Feeds byte sequences through a parser and checks the messages, the collected frames and the
 * state left behind. Feed is the shared driver: it reserves room for a batch, parses it byte by
 * byte and copies results out as they complete. The last two tests work on the sysex buffer alone,
 * covering its growth limit and string reading.
 */
#include "kz700/subsys/MIDIParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "korvel/system/KorvelAlloc.h"

#include "kz700/prax/testmain/FrameTestSupport.h"

using kz700test::Bytes;

namespace {

struct Parsed {
  std::vector<MIDITimedMsg> msgs;
  std::vector<Bytes> sysex;
  std::vector<uint8_t> accums;
};

// Copies each finished sysex at once, because the parser reuses its buffer for the next frame. The
// parser is passed in, so one frame can span several calls.
Parsed Feed(MIDIParser& p, const Bytes& in) {
  Parsed r;
  EXPECT_TRUE(p.EnsureHasRoomForMoreBytes((int)in.size()));
  for (uint8_t b : in) {
    MIDITimedMsg m = {};
    if (!p.Parse(b, &m)) continue;
    r.msgs.push_back(m);
    if (m.status == 0xF0) {
      const MIDISysEx& s = p.GetSysEx();
      r.sysex.push_back(Bytes(s.data, s.data + s.length));
      r.accums.push_back(s.accum);
    }
  }
  return r;
}

TEST(MIDIParser, RunningStatusGivesTwoNotes) {
  MIDIParser p("t");
  // 3E 00 arrive without a status byte and take over the 90.
  Parsed r = Feed(p, {0x90, 0x3C, 0x40, 0x3E, 0x00});
  ASSERT_EQ(2u, r.msgs.size());
  EXPECT_EQ(0x90, r.msgs[0].status);
  EXPECT_EQ(0x3C, r.msgs[0].data1);
  EXPECT_EQ(0x40, r.msgs[0].data2);
  EXPECT_EQ(0x90, r.msgs[1].status);
  EXPECT_EQ(0x3E, r.msgs[1].data1);
  EXPECT_EQ(0x00, r.msgs[1].data2);
}

TEST(MIDIParser, SysexCompletesWithAccumulatorThatChecksOut) {
  MIDIParser p;
  // The data bytes add up to 0x1F + 0x7E + 0x00 + 0x3F + 0x04 + 0x20 = 256, so the low seven bits
  // of the sum are 0.
  Parsed r = Feed(p, {0xF0, 0x1F, 0x7E, 0x00, 0x3F, 0x04, 0x20, 0xF7});
  ASSERT_EQ(1u, r.sysex.size());
  EXPECT_EQ(8u, r.sysex[0].size());
  EXPECT_EQ(0, r.accums[0] & 0x7F);
}

TEST(MIDIParser, RealTimeByteInsideSysexIsReportedAtOnceAndSysexGoesOn) {
  MIDIParser p;
  Parsed r = Feed(p, {0xF0, 0x1F, 0x7E, 0xF8, 0x00, 0x3F, 0x04, 0x20, 0xF7});
  // F8 comes first because it is reported before the sysex has ended, and it must not appear among
  // the frame's bytes.
  ASSERT_EQ(2u, r.msgs.size());
  EXPECT_EQ(0xF8, r.msgs[0].status);
  ASSERT_EQ(1u, r.sysex.size());
  EXPECT_EQ(kz700test::Hex({0xF0, 0x1F, 0x7E, 0x00, 0x3F, 0x04, 0x20, 0xF7}),
            kz700test::Hex(r.sysex[0]));
}

TEST(MIDIParser, StrayBytesResynchronise) {
  struct Case {
    Bytes in;
    size_t messages;
    int endState;
  };
  // The end state shows what the parser is ready for: after F4, the 90 message leaves it expecting
  // another data pair, while C0 05 06 gives two messages and stays at one data byte.
  const Case cases[] = {
      {{0x45}, 0, MIDIPARSER_WAIT_STATUS},                      // data byte while waiting
      {{0xF7}, 0, MIDIPARSER_WAIT_STATUS},                      // EOX with no sysex open
      {{0xF0, 0x01, 0xF4, 0x90, 0x01, 0x02}, 1, MIDIPARSER_FIRST_OF_TWO},  // F4 drops the sysex
      {{0xF0, 0x01, 0xF0, 0x02, 0xF7}, 1, MIDIPARSER_WAIT_STATUS},  // F0 restarts the sysex
      {{0xF0, 0x01, 0xFF, 0x05}, 0, MIDIPARSER_WAIT_STATUS},     // FF resets
      {{0xF1, 0x23}, 1, MIDIPARSER_WAIT_STATUS},                 // quarter frame
      {{0xC0, 0x05, 0x06}, 2, MIDIPARSER_ONE_DATA},              // program change, running
  };
  for (const Case& c : cases) {
    MIDIParser p;
    Parsed r = Feed(p, c.in);
    EXPECT_EQ(c.messages, r.msgs.size()) << kz700test::Hex(c.in);
    EXPECT_EQ(c.endState, p.GetState()) << kz700test::Hex(c.in);
  }
}

TEST(MIDIParser, RestartedSysexHoldsOnlyTheNewFrame) {
  MIDIParser p;
  Parsed r = Feed(p, {0xF0, 0x01, 0xF0, 0x02, 0xF7});
  ASSERT_EQ(1u, r.sysex.size());
  EXPECT_EQ(kz700test::Hex({0xF0, 0x02, 0xF7}), kz700test::Hex(r.sysex[0]));
}

TEST(MIDIParser, OverlongSysexIsAbandonedAndParsingResumesAtTheNextStatusByte) {
  MIDIParser p;
  Bytes big(1, 0xF0);
  big.insert(big.end(), 20000, 0x11);
  big.push_back(0xF7);
  const Bytes good = {0xF0, 0x1F, 0x7E, 0x00, 0x3F, 0x04, 0x20, 0xF7};
  Parsed r;
  // Chunks of 256 spread the frame over many batches, so Feed also checks that asking for room
  // still succeeds close to the largest size, where the request is capped.
  for (size_t off = 0; off < big.size(); off += 256) {
    Bytes chunk(big.begin() + (long)off, big.begin() + (long)std::min(big.size(), off + 256));
    Parsed part = Feed(p, chunk);
    r.msgs.insert(r.msgs.end(), part.msgs.begin(), part.msgs.end());
  }
  EXPECT_EQ(0u, r.msgs.size());
  EXPECT_LE(p.GetSysEx().capacity, MIDISYSEX_MAX_SIZE);
  Parsed after = Feed(p, good);
  ASSERT_EQ(1u, after.sysex.size());
  EXPECT_EQ(kz700test::Hex(good), kz700test::Hex(after.sysex[0]));
}

TEST(MIDIParser, SysexOfExactlyTheLargestSizeCompletes) {
  MIDIParser p;
  Bytes big(1, 0xF0);
  // F0 and F7 take two bytes of the frame, which leaves MIDISYSEX_MAX_SIZE - 2 for data.
  big.insert(big.end(), MIDISYSEX_MAX_SIZE - 2, 0x01);
  big.push_back(0xF7);
  Parsed r = Feed(p, big);
  ASSERT_EQ(1u, r.sysex.size());
  EXPECT_EQ((size_t)MIDISYSEX_MAX_SIZE, r.sysex[0].size());
}

TEST(MIDISysEx, GrowingPastTheLargestSizeFailsAndKeepsTheContents) {
  MIDISysEx s;
  const uint8_t b[3] = {1, 2, 3};
  ASSERT_EQ(3, s.PutBytes(b, 3));
  // The refused growth must leave length 3 and the sum 1 + 2 + 3 = 6; a request for 1000 is then
  // rounded up to 1024.
  EXPECT_FALSE(s.ReallocBuffer(MIDISYSEX_MAX_SIZE + 1));
  EXPECT_EQ(3, s.length);
  EXPECT_EQ(6, s.accum);
  EXPECT_TRUE(s.ReallocBuffer(1000));
  EXPECT_EQ(1024, s.capacity);
  EXPECT_EQ(3, s.data[2]);
}

TEST(MIDISysEx, ReadStringStopsAtTheZeroOrTheLimit) {
  MIDISysEx s;
  const uint8_t b[] = {'a', 'b', 0, 'c', 'd'};
  s.PutBytes(b, 5);
  int pos = 0;
  char* t = s.ReadStringFromSysex(&pos, -1);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("ab", t);
  // The position moves past the zero: two letters and the terminator make 3.
  EXPECT_EQ(3, pos);
  // The string is a separate allocation that the caller frees.
  korvel::korvelFree(t);
  t = s.ReadStringFromSysex(&pos, -1);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("cd", t);  // no zero: stops at the end
  EXPECT_EQ(5, pos);
  korvel::korvelFree(t);
  // 9 lies beyond the five stored bytes, so no string is returned.
  pos = 9;
  EXPECT_EQ(nullptr, s.ReadStringFromSysex(&pos, 2));
}

}  // namespace
