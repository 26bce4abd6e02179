/*
 * Checks the line gateway from both ends: scripted reads go in and the delivered lines are
 * compared, or messages are queued and the written bytes are compared. Most tests use a
 * ScriptedDataIO, which lets them choose where a read ends and when reads or writes fail; the last
 * one sends lines through a connected socket pair. TextMessage and LinesOf convert between line
 * lists and messages, so the expectations can be written as plain strings.
 */
#include "korvel/iogateway/PlainTextMessageIOGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

using testing::PumpUntilReceived;
using testing::RecordingReceiver;
using testing::ScriptedDataIO;
using testing::SocketTestDataIO;

using Lines = std::vector<std::string>;

Lines LinesOf(const MessageRef& msg) {
  Lines lines;
  const char* s = nullptr;
  // Values are fetched by index until FindString fails, which marks the end of the field; the
  // order of the lines is kept.
  for (uint32 i = 0; msg()->FindString(PR_NAME_TEXT_LINE, i, s) == B_NO_ERROR; i++) {
    lines.push_back(s);
  }
  return lines;
}

// The what code can be chosen because output looks only at the "tl" values, and a test below
// relies on that.
MessageRef TextMessage(const Lines& lines, uint32 what = PR_COMMAND_TEXT_STRINGS) {
  MessageRef msg = GetMessageFromPool(what);
  for (const std::string& l : lines) {
    EXPECT_EQ(B_NO_ERROR, msg()->AddString(PR_NAME_TEXT_LINE, String(l.c_str())));
  }
  return msg;
}

TEST(PlainTextMessageIOGateway, LineEndsAcrossReadsGiveTheExpectedMessages) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<Lines> perRead;  // the lines delivered by each read, empty for none
  };
  // In the third row the first read ends on the CR, so "a" is delivered at once and the LF that
  // opens the second read must not add an empty line. Rows with a NUL pass an explicit byte count,
  // since a std::string made from the bare literal would stop at the NUL.
  const Case cases[] = {
      {{"a\r\nb\n"}, {{"a", "b"}}},
      {{"x\r\ny\r\n"}, {{"x", "y"}}},
      {{"a\r", "\nb\r"}, {{"a"}, {"b"}}},
      {{"a\n\n"}, {{"a", ""}}},
      {{"a\r\r"}, {{"a", ""}}},
      {{"abc", "def\n"}, {{}, {"abcdef"}}},
      {{"a\rb\nc\r\nd"}, {{"a", "b", "c"}}},
      // A NUL byte carries no text and hides none: it is dropped, the rest of its line kept.
      {{std::string("ab\0cd\nef\n", 9)}, {{"abcd", "ef"}}},
      {{std::string("a\r\0b\r\n", 6)}, {{"a", "b"}}},
      {{std::string("ab\0c", 4), "d\n"}, {{}, {"abcd"}}},
  };
  for (const Case& c : cases) {
    PlainTextMessageIOGateway gw;
    Ref<ScriptedDataIO> io(new ScriptedDataIO);
    gw.SetDataIO(io);
    RecordingReceiver rx;
    for (size_t i = 0; i < c.reads.size(); i++) {
      io()->AddChunk(c.reads[i]);
      const size_t before = rx.messages.size();
      // The result counts bytes read, not text kept: the first NUL row returns 9 although only 8
      // characters survive.
      EXPECT_EQ(static_cast<int32>(c.reads[i].size()), gw.DoInput(rx));
      if (c.perRead[i].empty()) {
        EXPECT_EQ(before, rx.messages.size()) << c.reads[0];
      } else {
        ASSERT_EQ(before + 1, rx.messages.size()) << c.reads[0];
        EXPECT_EQ(PR_COMMAND_TEXT_STRINGS, rx.messages.back()()->what);
        EXPECT_EQ(c.perRead[i], LinesOf(rx.messages.back())) << c.reads[0];
      }
    }
  }
}

TEST(PlainTextMessageIOGateway, ReadErrorDeliversThePendingLine) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk("ab");
  gw.SetDataIO(io);
  RecordingReceiver rx;
  EXPECT_EQ(2, gw.DoInput(rx));
  EXPECT_TRUE(rx.messages.empty());
  // A read with nothing ready leaves "ab" pending; only the failing read below pushes it out,
  // through FlushInput.
  EXPECT_EQ(0, gw.DoInput(rx));
  io()->FailReads();
  EXPECT_EQ(-1, gw.DoInput(rx));
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(Lines({"ab"}), LinesOf(rx.messages[0]));
  EXPECT_FALSE(gw.IsStreamBroken());
}

TEST(PlainTextMessageIOGateway, FullReadWithoutTerminatorStaysPending) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk(std::string(3000, 'q'));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  // One call reads at most 2047 bytes, so the 3000 take two calls, 2047 and then 953, even though
  // the second allows 5000. The lone LF later completes the line with no text of its own.
  EXPECT_EQ(2047, gw.DoInput(rx));
  EXPECT_TRUE(rx.messages.empty());
  EXPECT_EQ(953, gw.DoInput(rx, 5000));
  io()->AddChunk("\n");
  EXPECT_EQ(1, gw.DoInput(rx, 5));
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(Lines({std::string(3000, 'q')}), LinesOf(rx.messages[0]));
}

TEST(PlainTextMessageIOGateway, OverlongLineIsDeliveredCutWithNothingLost) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  // Two full pieces and a rest of 100 bytes, hence the three pieces expected below. The terminator
  // must finish the rest without adding an empty fourth.
  const std::string line(KORVEL_MAX_PENDING_TEXT_LINE * 2 + 100, 'z');
  io()->AddChunk(line + "\r\n");
  gw.SetDataIO(io);
  RecordingReceiver rx;
  // Stops at the first 0, when the script has run out, or at an error, which would show below as
  // missing text.
  while (gw.DoInput(rx) > 0) {
  }
  std::string joined;
  size_t pieces = 0;
  for (const MessageRef& m : rx.messages) {
    for (const std::string& l : LinesOf(m)) {
      EXPECT_LE(l.size(), KORVEL_MAX_PENDING_TEXT_LINE);
      joined += l;
      pieces++;
    }
  }
  EXPECT_EQ(3u, pieces);
  EXPECT_EQ(line, joined);
}

// A line that cannot be stored must not vanish or arrive empty: the lines before it are
// delivered and the step reports the stream as failed.
TEST(PlainTextMessageIOGateway, ALineThatCannotBeStoredFailsTheStep) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  RecordingReceiver rx;
  // A warm message pool, so that only storing the line itself needs memory.
  io()->AddChunk("warm\n");
  ASSERT_EQ(5, gw.DoInput(rx));
  rx.messages.clear();

  const std::string longLine(200, 'w');
  io()->AddChunk(longLine + "\n");
  SetFailingAllocations(1000);
  const int32 r = gw.DoInput(rx);
  // Switched off before the checks, which need memory themselves to build strings and lists.
  SetFailingAllocations(0);
  EXPECT_EQ(-1, r);
  // Delivering nothing is accepted here; what must not appear is a shortened or empty line.
  for (const MessageRef& m : rx.messages) {
    for (const std::string& l : LinesOf(m)) EXPECT_EQ(longLine, l);
  }
  EXPECT_FALSE(gw.IsStreamBroken());
}

TEST(PlainTextMessageIOGateway, ResetDropsPendingTextAndTheCarriageReturn) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk("old\r");
  gw.SetDataIO(io);
  RecordingReceiver rx;
  EXPECT_EQ(4, gw.DoInput(rx));
  io()->AddChunk("tail");
  EXPECT_EQ(4, gw.DoInput(rx));
  // Without this call the LF below would finish "tail". With the pending text gone, it ends an
  // empty line before "new"; message 0 is the "old" from the first read.
  gw.Reset();
  io()->AddChunk("\nnew\n");
  EXPECT_EQ(5, gw.DoInput(rx));
  ASSERT_EQ(2u, rx.messages.size());
  EXPECT_EQ(Lines({"", "new"}), LinesOf(rx.messages[1]));  // the LF now ends an empty line
}

TEST(PlainTextMessageIOGateway, LinesAreWrittenWithTheEndOfLineString) {
  struct Case {
    const char* eol;
    std::string expected;
  };
  // The null row leaves the setter uncalled and so checks the default terminator, while the empty
  // string really is set and joins the lines.
  const Case cases[] = {{nullptr, "x\r\ny\r\n"}, {"\n", "x\ny\n"}, {"", "xy"}};
  for (const Case& c : cases) {
    PlainTextMessageIOGateway gw;
    if (c.eol) gw.SetOutgoingEndOfLineString(c.eol);
    Ref<ScriptedDataIO> io(new ScriptedDataIO);
    gw.SetDataIO(io);
    ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(TextMessage({"x", "y"}, FourCC("any!"))));
    EXPECT_TRUE(gw.HasBytesToOutput());
    EXPECT_EQ(static_cast<int32>(c.expected.size()), gw.DoOutput());
    EXPECT_EQ(c.expected, io()->GetWritten());
    // The message is released by the same call that writes its last byte.
    EXPECT_FALSE(gw.HasBytesToOutput());
  }
}

TEST(PlainTextMessageIOGateway, SmallBudgetResumesInsideTheLine) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(TextMessage({"x"})));
  // The line with its terminator is three bytes, so a budget of 2 stops between CR and LF. The
  // offset stays at 2 and the next call writes just the LF.
  EXPECT_EQ(2, gw.DoOutput(2));
  EXPECT_EQ("x\r", io()->GetWritten());
  EXPECT_TRUE(gw.HasBytesToOutput());
  EXPECT_EQ(1, gw.DoOutput());
  EXPECT_EQ("x\r\n", io()->GetWritten());
}

TEST(PlainTextMessageIOGateway, MessageWithoutLinesIsDroppedAndTheNextWritten) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  MessageRef noLines = GetMessageFromPool(PR_COMMAND_TEXT_STRINGS);
  ASSERT_EQ(B_NO_ERROR, noLines()->AddInt32("tl2", 5));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(noLines));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(TextMessage({"next"})));
  EXPECT_EQ(6, gw.DoOutput());
  EXPECT_EQ("next\r\n", io()->GetWritten());
  EXPECT_FALSE(gw.HasBytesToOutput());
}

TEST(PlainTextMessageIOGateway, WriteErrorKeepsThePosition) {
  PlainTextMessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(TextMessage({"abc"})));
  io()->FailWrites();
  EXPECT_EQ(-1, gw.DoOutput());
  // The failed write neither drops the message nor moves the offset, so there is still output to
  // do.
  EXPECT_TRUE(gw.HasBytesToOutput());
  EXPECT_FALSE(gw.IsStreamBroken());
}

TEST(PlainTextMessageIOGateway, LinesCrossARealSocketPair) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b));
  PlainTextMessageIOGateway sender, receiver;
  sender.SetDataIO(DataIORef(new SocketTestDataIO(a)));
  receiver.SetDataIO(DataIORef(new SocketTestDataIO(b)));
  // The 5000-character line exceeds one read and must be joined from several; the empty string
  // checks that a bare terminator survives the trip.
  const Lines lines = {"status", "", "frame 3 ok", std::string(5000, 'w')};
  ASSERT_EQ(B_NO_ERROR, sender.AddOutgoingMessage(TextMessage(lines)));
  RecordingReceiver rx;
  Lines got;
  for (int i = 0; i < 100 && got.size() < lines.size(); i++) {
    ASSERT_TRUE(PumpUntilReceived(sender, receiver, rx, rx.messages.size() + 1));
    // Rebuilt from all messages on each round, because how the lines are spread over messages
    // depends on where the reads happen to cut the stream. The round limit keeps a lost line from
    // looping forever.
    got = {};
    for (const MessageRef& m : rx.messages) {
      for (const std::string& l : LinesOf(m)) got.push_back(l);
    }
  }
  EXPECT_EQ(lines, got);
}

}  // namespace
}  // namespace korvel
