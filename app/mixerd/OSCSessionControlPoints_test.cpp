// Tests of the OSC session's control-point methods and replies: sets read on the far end of the
// hub link, gets answered on the test's UDP socket, the reply splitting and the outgoing bundle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/mixerd/OSCSession.h"
#include "app/mixerd/OSCSessionTestSupport.h"

namespace vexo {
namespace {

using testing::AddressBlob;
using testing::BE32;
using testing::Blob;
using testing::Bytes;
using testing::Concat;
using testing::Duration;
using testing::DurationBlob;
using testing::FloatBytes;
using testing::Message;
using testing::OSCLogRecorder;
using testing::OSCSessionServer;
using testing::Text;
using A = ControlPointAddress;


// One value block as the frames receive it: legacy address corners and the value.
struct Block {
  // Both corners are as read off the wire, so tests compare them with LegacyOf() of the address
  // they set. For a single address the two are equal.
  A first;
  A last;
  ControlPointValue value;
};

// The tags after ",s" and the tag string of a "/got" packet; false when it is none.
bool ReadGot(const Bytes& packet, std::string& tags, std::string& tag) {
  // Copied into a std::string so that embedded NULs survive and positions past the end can be
  // searched without reading outside the packet. An empty packet, which is what a timed-out
  // Receive() gives, fails the first comparison.
  const std::string text(packet.begin(), packet.end());
  // "/got" needs a terminator and padding to a multiple of four, hence 8 bytes. The explicit
  // length keeps the literal's NULs in the comparison string.
  if (text.compare(0, 8, std::string("/got\0\0\0\0", 8)) != 0) return false;
  const size_t tagsAt = 8;
  const size_t tagsEnd = text.find('\0', tagsAt);
  if (tagsEnd == std::string::npos || text.compare(tagsAt, 2, ",s") != 0) return false;
  tags = text.substr(tagsAt + 2, tagsEnd - tagsAt - 2);
  // Steps over the terminator and the padding to the next multiple of four. With bare ",s" the NUL
  // is at 10 and the next string starts at 12; with ",sbi" the NUL is at 12 and it starts at 16.
  const size_t tagAt = (tagsEnd + 4) & ~static_cast<size_t>(3);
  const size_t tagEnd = text.find('\0', tagAt);
  if (tagEnd == std::string::npos) return false;
  tag = text.substr(tagAt, tagEnd - tagAt);
  return true;
}

// Fixture that gives each test its own server, OSC session and peer socket. Packets go out through
// Send(), and SentToFrames() or osc.peer.Receive() shows their effect. Session methods called
// directly must run inside osc.OnOSC(), on the loop's thread.
class OSCControlPointsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use osc.session
  // without checking it.
  void SetUp() override { ASSERT_TRUE(osc.Start()); }

  bool Send(const Bytes& packet) { return osc.Send(packet); }
  // Besides collecting payloads this is the tests' barrier: it sends a marker packet and reads the
  // hub link up to it, so earlier packets have been handled on return. It also empties the link,
  // so a second call reports just what came in between.
  std::vector<Bytes> SentToFrames() { return osc.SentToFrames(); }

  // The value blocks of every value sysex (command 3 with blocks) among what reached the hub.
  std::vector<Block> BlocksSentToFrames() {
    std::vector<Block> out;
    for (const Bytes& p : SentToFrames()) {
      std::vector<testing::ValueBlock> blocks;
      // Payloads with nothing after their first 6 bytes, and those whose rest does not read as
      // value blocks, are passed over.
      if (p.size() <= 6 || !testing::ReadValueBlocks(p, 6, blocks)) continue;
      // A block without a value of its own takes the one before it.
      for (const testing::ValueBlock& b : blocks) {
        // The carried value comes from the last entry of out, which may stem from an earlier
        // payload. The empty check keeps back() from being called before there is an entry.
        out.push_back({b.first, b.last, (b.hasValue || out.empty()) ? b.value : out.back().value});
      }
    }
    return out;
  }

  OSCSessionServer osc;
};

TEST_F(OSCControlPointsTest, SetsReachTheFrames) {
  // Declared ahead of the cases because typed() runs while their array is built. It stays in force
  // until the test ends, so it also covers the time in which the session reads the typed text.
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  // The text an operator types for an address.
  auto typed = [](const A& a) { return std::string(a.ToUserFriendly(-1).ToString(true).Cstr()); };
  struct Case {
    const char* what;
    Bytes packet;
    // Corner pairs in the order expected on the wire. The comparison below is between ordered
    // lists, so a set that arrives in another order fails.
    std::vector<std::pair<A, A>> corners;  // the blocks sent, as set
    int32 value;
  };
  // The cases use Duration points because their integers reach the frames unscaled, so 100 sent is
  // 100 read. In "/setblock" two addresses make one block, and a third one left without a partner
  // becomes a block of its own: 2, 4, 8 gives 2 to 4 and 8 to 8.
  const Case cases[] = {
      {"one address", Message("/set", ",bi", Concat({DurationBlob(3), BE32(100)})),
       {{Duration(3), Duration(3)}}, 100},
      {"two addresses, one value",
       Message("/set", ",bbi", Concat({DurationBlob(3), DurationBlob(5), BE32(7)})),
       {{Duration(3), Duration(3)}, {Duration(5), Duration(5)}}, 7},
      {"a block between two addresses",
       Message("/setblock", ",bbi", Concat({DurationBlob(2), DurationBlob(4), BE32(9)})),
       {{Duration(2), Duration(4)}}, 9},
      {"a block and a single address",
       Message("/setblock", ",bbbi",
               Concat({DurationBlob(2), DurationBlob(4), DurationBlob(8), BE32(6)})),
       {{Duration(2), Duration(4)}, {Duration(8), Duration(8)}}, 6},
      {"two texts",
       Message("/set", ",si",
               Concat({Text(typed(Duration(1)) + ";" + typed(Duration(6))), BE32(4)})),
       {{Duration(1), Duration(1)}, {Duration(6), Duration(6)}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Send(c.packet));
    // Drains the link for this case, so blocks of one packet cannot be counted for the next.
    const std::vector<Block> blocks = BlocksSentToFrames();
    std::vector<std::pair<A, A>> corners;
    for (const Block& b : blocks) {
      corners.push_back({b.first, b.last});
      EXPECT_EQ(c.value, b.value.GetInt32());
    }
    std::vector<std::pair<A, A>> expected;
    for (const auto& e : c.corners) {
      // The cases hold current addresses while the blocks hold legacy ones, so the expected side
      // is converted before comparing.
      expected.push_back({testing::LegacyOf(e.first), testing::LegacyOf(e.second)});
    }
    EXPECT_EQ(expected, corners);
  }
}

TEST_F(OSCControlPointsTest, TheAddressOfTheIssueIsOneControlPoint) {
  // (Input, ?, 3, Level) as four slots: the set names exactly that address.
  ControlPointAddressSetRef set;
  // The parser is called directly, without a datagram, to look at the set itself. The reference is
  // kept in a variable outside the lambda so that it can be checked after the loop's thread is
  // done with it.
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    const Bytes args = Concat({Text(",bi"), AddressBlob({-114, -40, 3, -94}), BE32(100)});
    const char* data = reinterpret_cast<const char*>(args.data());
    const char* tags = data + 1;
    set = s.ParseOSCAddressSet("/set", data, tags, data + args.size(), false);
    // The tag cursor is advanced past the address tags and stops at the first tag that is none,
    // which is where the value begins.
    EXPECT_EQ('i', *tags);
  }));
  // Checked out here because an ASSERT inside the lambda would leave just the lambda and not the
  // test.
  ASSERT_TRUE(set.IsValid());
  ControlPointAddressSetIterator it;
  ASSERT_EQ(0, set->GetIterator(it));
  const ControlPointAddress* a = it.GetNextAddress();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(A(-114, -40, 3, -94), *a);
  // A second address here would mean that the slots had been read as more than one control point.
  EXPECT_EQ(nullptr, it.GetNextAddress());
}

TEST_F(OSCControlPointsTest, WaitAndFadeTimesTravelWithTheSet) {
  ASSERT_TRUE(Send(Message("/setwf", ",bffi",
                           Concat({AddressBlob({kz::Automation, kz::Active, kz::Duration, 3}),
                                   FloatBytes(1.5f), FloatBytes(2.0f), BE32(1)}))));
  const std::vector<Bytes> sent = SentToFrames();
  // One payload for the value and one for the times; the next check looks at the second.
  ASSERT_EQ(2u, sent.size());
  // The last four bytes are the two times in tenths: wait 1.5 is 15, sent as 0x0F 0x00, and fade
  // 2.0 is 20, sent as 0x14 0x00.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x04, 0x0F, 0x00, 0x14, 0x00}), sent[1]);

  OSCLogRecorder log;
  // Both times must be floats. Here the fade is tagged 'i', so the method gives up before it sends
  // a value, although the address, the wait and the value itself are well formed.
  ASSERT_TRUE(Send(Message("/setwf", ",bfii",
                           Concat({AddressBlob({-114, -94, 3}), FloatBytes(1.5f), BE32(2), BE32(1)}))));
  // Comes before the log is read: the marker sent by SentToFrames() shows that the packet has been
  // handled and its log line written.
  EXPECT_TRUE(SentToFrames().empty());
  int lines = 0;
  for (const auto& l : osc.LogLines(log)) {
    lines += (l.level == 2 && testing::WithoutNewline(l.text) ==
                                  "OSCSetMethod:  Error parsing wait/fade times for /setwf!")
                 ? 1
                 : 0;
  }
  EXPECT_EQ(1, lines);
}

TEST_F(OSCControlPointsTest, BadArgumentsSetNothing) {
  struct Case {
    const char* what;
    Bytes packet;
    // An empty text means that no line of level 2 may appear at all.
    std::string line;  // a log line that contains this
  };
  const Bytes address = AddressBlob({-114, -94, 3});
  // Each packet breaks one rule of the format. The second value is tagged 'h' and needs 8 bytes
  // but has 4, and the good integer before it must not be set either. The padding of "ab" ends in
  // 'X' instead of a NUL. The blob claims 400 bytes where 4 follow. The unfinished tags fill their
  // four bytes, leaving no terminator.
  const Case cases[] = {
      {"tags without a comma", Concat({Text("/set"), Text("bi"), address, BE32(1)}),
       "OSCSetMethod:  OSC arguments-type-string [bi] didn't begin with a comma"},
      {"no tags at all", Text("/set"), "didn't begin with a comma"},
      {"an unknown value tag", Message("/set", ",bx", Concat({address, BE32(1)})),
       "/set:  Control point value parse failed, type=[x]"},
      {"a value cut short", Message("/set", ",bi", address),
       "/set:  Control point value parse failed, type=[i]"},
      {"a second value cut short", Message("/set", ",bih", Concat({address, BE32(1), BE32(2)})),
       "/set:  Control point value parse failed, type=[h]"},
      {"a C blob without a configuration",
       Message("/set", ",bC", Concat({address, Blob({1, 2, 3, 4, 5, 6, 7, 8})})),
       "/set:  Error parsing Config object from Message!"},
      {"a string with bad padding",
       Concat({Text("/set"), Text(",bsi"), address, Bytes({'a', 'b', 0, 'X'}), BE32(1)}),
       "/set:  Control point value parse failed, type=[s]"},
      {"an address blob longer than the message",
       Concat({Text("/set"), Text(",bi"), BE32(400), BE32(1)}), ""},
      {"a text that names no address", Message("/set", ",si", Concat({Text(";;"), BE32(1)})),
       "/set:  Couldn't parse address set from OSC packet! (Unknown Error)"},
      {"tags that do not end", Concat({Text("/set"), Bytes({',', 'b', 'i', 'i'})}),
       "/set:  Couldn't parse address set from OSC packet!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OSCLogRecorder log;
    ASSERT_TRUE(Send(c.packet));
    EXPECT_TRUE(SentToFrames().empty());
    int found = 0;
    for (const auto& l : osc.LogLines(log)) {
      // find() of an empty text matches at position 0, so for the case without a line this counts
      // every level 2 line and the expected 0 means silence.
      found += (l.level == 2 && l.text.find(c.line) != std::string::npos) ? 1 : 0;
    }
    EXPECT_EQ(c.line.empty() ? 0 : 1, found) << c.line;
  }
}

TEST_F(OSCControlPointsTest, GetsAreAnsweredWithTheirTag) {
  const Bytes labelBlob = AddressBlob({kz::System, kz::Label});
  // Gives the label a known text for the gets to return. The payloads it causes are drained, so
  // that the last payload seen in the loop belongs to a get.
  ASSERT_TRUE(Send(Message("/set", ",bs", Concat({labelBlob, Text("Main")}))));
  (void)SentToFrames();
  // The counter is reached through a static method and need not start at a fixed number, so the
  // test reads it and derives the expected tags from it.
  uint32 first = 0;
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession&) {
    first = OSCSession::GetNextRequestNumber();
  }));
  struct Case {
    Bytes packet;
    std::string tag;
  };
  // Order matters: the get with its own tag uses up no request number, so the two without one
  // receive first and first + 1. The last case asks for a block whose corners are equal, which is
  // one address, and its 200-character tag comes back cut to kOSCMaxGetTagLength.
  const Case cases[] = {
      {Message("/get", ",bs", Concat({labelBlob, Text("mytag")})), "mytag"},
      {Message("/get", ",b", labelBlob), "req-" + std::to_string(first)},
      {Message("/get", ",b", labelBlob), "req-" + std::to_string(first + 1)},
      {Message("/getblock", ",bbs", Concat({labelBlob, labelBlob, Text(std::string(200, 'x'))})),
       std::string(kOSCMaxGetTagLength, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_TRUE(Send(c.packet));
    // The label lives in mixerd, but the request still asks the frames, whose answer completes
    // it: the closing request carries its number in bytes 6 and 7.
    const std::vector<Bytes> sent = SentToFrames();
    ASSERT_FALSE(sent.empty());
    const Bytes& closing = sent.back();
    ASSERT_EQ(8u, closing.size());
    // The number is split into 7-bit halves, low half first: bytes 0x05 and 0x01 give 5 + 128 =
    // 133.
    const uint16 id = static_cast<uint16>(closing[6] | (closing[7] << 7));
    // The test plays the frames' part and hands the request an empty record under that number. The
    // reply is not sent before this, and its label therefore comes from mixerd and not from the
    // record.
    ASSERT_TRUE(osc.frames.OnSession([&](testing::RecordingFrameSession& s) {
      s.ControlPointValuesRequestReturnedByID(id, ReceivingValuesRecordRef(new ReceivingValuesRecord));
    }));
    EXPECT_EQ(Concat({Text("/got"), Text(",sbs"), Text(c.tag), labelBlob, Text("Main")}),
              osc.peer.Receive());
  }
}

TEST_F(OSCControlPointsTest, LongRepliesAreSplitByTheirScratchArea) {
  struct Case {
    std::string tag;
    std::vector<size_t> perReply;
  };
  // A pair takes 16 bytes: 12 for the four-slot address blob and 4 for the integer. The tag takes
  // 8 bytes as "five5" and 4 when empty. So 8 + 48 * 16 = 776 and 4 + 49 * 16 = 788 fit, while 8 +
  // 49 * 16 = 792 does not. The shorter tag thus gains one pair per full reply.
  const Case cases[] = {{"five5", {48, 48, 4}}, {"", {49, 49, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
      ListAddressSet addresses;
      ListValueSet values;
      for (int16 i = 0; i < 100; i++) {
        // Addresses and values are matched by position, so each round adds one to both lists.
        // Counting from i + 1 keeps the last slot from being zero, and trailing zeros are not
        // written.
        ASSERT_EQ(0, addresses.AddAddress(A(kz::Input, kz::Level, 1, static_cast<int16>(i + 1))));
        ControlPointValue v;
        v.SetInt32(i);
        ASSERT_EQ(0, values.AddValue(v));
      }
      EXPECT_EQ(0, s.SendGotReply(korvel::String(c.tag.c_str()), addresses, values,
                                  korvel::KORVEL_LOOPBACK_IP, osc.peer.port));
    }));
    for (size_t n : c.perReply) {
      std::string tags, tag;
      // Replies are read in the order sent. If one fails to come, Receive() returns an empty
      // packet and ReadGot() reports false.
      ASSERT_TRUE(ReadGot(osc.peer.Receive(), tags, tag));
      // The tag is repeated in each part, which lets a receiver match every part with its request.
      EXPECT_EQ(c.tag, tag);
      std::string expected;
      for (size_t i = 0; i < n; i++) expected += "bi";
      EXPECT_EQ(expected, tags);
    }
  }
}

TEST_F(OSCControlPointsTest, AddressBlobsKeepEightSlotsAndDropTrailingZeros) {
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    const Bytes blob = AddressBlob({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 20 bytes
    const char* p = reinterpret_cast<const char*>(blob.data());
    A address;
    // A flag left over from earlier use must not survive the parse, so one is set beforehand and
    // checked to be 0 afterwards.
    address.SetFlag(3);
    ASSERT_EQ(0, s.ParseOSCControlPointAddress(p, p + blob.size(), address));
    EXPECT_EQ(A(1, 2, 3, 4, 5, 6, 7, 8), address);
    EXPECT_EQ(0, address.GetFlag());
    // The cursor ends after the whole blob, 4 + 20 bytes, although slots 9 and 10 were dropped.
    // Stopping after the eighth slot would leave the next argument misread.
    EXPECT_EQ(reinterpret_cast<const char*>(blob.data()) + blob.size(), p);

    const Bytes odd = Blob({0x00, 0x05, 0x7F});  // an odd last byte is skipped
    p = reinterpret_cast<const char*>(odd.data());
    // The same address object is used again, so the comparison with A(5) also shows that slots 2
    // to 8 of the previous parse are cleared.
    ASSERT_EQ(0, s.ParseOSCControlPointAddress(p, p + odd.size(), address));
    EXPECT_EQ(A(5), address);

    char buffer[64];
    struct Written {
      A address;
      Bytes bytes;
    };
    // An address without slots is a blob of length 0, just its four length bytes. Zeros between
    // used slots are kept, as in 1, 0, 0, 2, since dropping them would move the 2.
    const Written written[] = {{A(), BE32(0)},
                               {A(-114, -94, 3), AddressBlob({-114, -94, 3})},
                               {A(1, 0, 0, 2), AddressBlob({1, 0, 0, 2})}};
    for (const Written& w : written) {
      char* cursor = buffer;
      korvel::String tags;
      ASSERT_EQ(0, OSCSession::AddOSCAddressToBuffer(cursor, buffer + sizeof(buffer), tags,
                                                     w.address, 'b'));
      EXPECT_EQ(w.bytes, Bytes(buffer, cursor));
      EXPECT_STREQ("b", tags.Cstr());
    }
    char* cursor = buffer;
    korvel::String tags;
    // Three slots need 4 + 6 bytes and 2 of padding, 12 in all, and 8 are offered. On failure
    // neither the cursor nor the tags may change, or the two would no longer describe the same
    // arguments.
    EXPECT_EQ(-1, OSCSession::AddOSCAddressToBuffer(cursor, buffer + 8, tags, A(1, 2, 3), 'b'));
    EXPECT_EQ(buffer, cursor);
    EXPECT_STREQ("", tags.Cstr());
  }));
}

TEST_F(OSCControlPointsTest, ValuesWrittenReadBackAsTheyWere) {
  korvel::MessageRef message = korvel::GetMessageFromPool(korvel::FourCC("abcd"));
  ASSERT_EQ(0, message()->AddInt32("n", 5));
  ConfigRef config(new Config());
  struct Case {
    char tag;
    ControlPointValue value;
  };
  std::vector<Case> cases;
  // One variable is reused for all cases; push_back stores a copy each time. Untouched, it holds
  // no value and is written as 'N'.
  ControlPointValue v;
  cases.push_back({'N', v});
  v.SetBool(true);
  cases.push_back({'T', v});
  v.SetBool(false);
  cases.push_back({'F', v});
  v.SetFloat(-2.5f);
  cases.push_back({'f', v});
  v.SetInt32(-7);
  cases.push_back({'i', v});
  // Lies outside the 32-bit range, so a path that narrows the value to 32 bits would show up in
  // the comparison.
  v.SetInt64(-(static_cast<int64>(1) << 40));
  cases.push_back({'h', v});
  v.SetString(korvel::String("text"));
  cases.push_back({'s', v});
  v.SetPoint(korvel::Point(1.5f, -3.0f));
  cases.push_back({'P', v});
  v.SetAddress(A(-114, -94, 3));
  cases.push_back({'A', v});
  v.SetMessage(message);
  cases.push_back({'M', v});
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tag);
      char buffer[256];
      char* cursor = buffer;
      korvel::String tags;
      ASSERT_EQ(0, AddOSCValueToBuffer(cursor, buffer + sizeof(buffer), tags, c.value));
      ASSERT_EQ(1u, tags.Length());
      EXPECT_EQ(c.tag, tags[0]);
      // 'N', 'T' and 'F' carry their whole meaning in the tag and write 0 bytes, which also
      // passes.
      EXPECT_EQ(0, (cursor - buffer) % 4);
      const char* p = buffer;
      ControlPointValue back;
      // The end passed is the writer's cursor, so the parser has exactly the written bytes, and
      // the next check shows that it uses up all of them.
      ASSERT_EQ(0, s.ParseOSCControlPointValue("test", c.tag, p, cursor, back));
      EXPECT_EQ(cursor, p);
      if (c.tag == 'M') {  // messages compare as objects, not by their contents
        ASSERT_EQ(CPV_TYPE_MESSAGE, back.GetType());
        EXPECT_EQ(message()->what, back.GetMessage()()->what);
        int32 n = 0;
        EXPECT_EQ(0, back.GetMessage()()->FindInt32("n", n));
        EXPECT_EQ(5, n);
      } else {
        EXPECT_EQ(c.value, back);
      }
      // One byte short: nothing is written and no tag added.
      if (cursor - buffer > 0) {
        // Skipped for values that write no bytes, as there is no shorter buffer to offer them.
        char* again = buffer;
        korvel::String none;
        EXPECT_EQ(-1, AddOSCValueToBuffer(again, cursor - 1, none, c.value));
        EXPECT_EQ(buffer, again);
        EXPECT_EQ(0u, none.Length());
      }
    }
    // A configuration travels as the blob of its archive.
    ControlPointValue cv;
    cv.SetConfig(config);
    char buffer[1024];
    char* cursor = buffer;
    korvel::String tags;
    ASSERT_EQ(0, AddOSCValueToBuffer(cursor, buffer + sizeof(buffer), tags, cv));
    EXPECT_STREQ("C", tags.Cstr());
    const char* p = buffer;
    ControlPointValue back;
    EXPECT_EQ(0, s.ParseOSCControlPointValue("test", 'C', p, cursor, back));
    // Compared by type alone, since parsing makes a new configuration object.
    EXPECT_EQ(CPV_TYPE_CONFIG, back.GetType());
  }));
}

TEST_F(OSCControlPointsTest, SubscriptionsGoToTheTransport) {
  struct Case {
    Bytes packet;
    std::string what;
    uint32 addresses;
  };
  // The block forms count every address between their corners: 1 to 4 is a set of 4 and 1 to 3 a
  // set of 3, whereas the plain form with two blobs is a set of 2.
  const Case cases[] = {
      {Message("/subscribe", ",bb", Concat({AddressBlob({-114, -94, 1}),
                                             AddressBlob({-114, -94, 2})})),
       "subscribe", 2},
      {Message("/subscribeblock", ",bb", Concat({AddressBlob({-114, -94, 1}),
                                                  AddressBlob({-114, -94, 4})})),
       "subscribe", 4},
      {Message("/unsubscribe", ",b", AddressBlob({-114, -94, 1})), "unsubscribe", 1},
      {Message("/unsubscribeblock", ",bb", Concat({AddressBlob({-114, -94, 1}),
                                                    AddressBlob({-114, -94, 3})})),
       "unsubscribe", 3},
      {Text("/unsubscribeall"), "unsubscribeall", 0},
  };
  for (const Case& c : cases) ASSERT_TRUE(Send(c.packet));
  ASSERT_TRUE(Send(Message("/subscribe", ",i", BE32(1))));  // no address set: not passed on
  (void)SentToFrames();
  std::vector<testing::LoopbackOSCSession::Call> calls;
  // The session fills its list on the loop's thread, so it is copied there, after SentToFrames()
  // has shown that the packets were handled.
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) { calls = s.calls; }));
  // Must be fatal, because the loop below uses the index of calls for cases too. It also shows
  // that the "/subscribe" with an integer made no call.
  ASSERT_EQ(std::size(cases), calls.size());
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(cases[i].what, calls[i].what);
    EXPECT_EQ(cases[i].addresses, calls[i].addresses);
    // The subscriber is identified by the port its datagram came from, not by anything in the
    // packet.
    EXPECT_EQ(osc.peer.port, calls[i].port);
  }
}

TEST_F(OSCControlPointsTest, BundlesFillUpToTheirLimit) {
  OSCLogRecorder log;
  std::vector<int> results;
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    // The bytes go into the bundle as given. They are no well-formed blob in spite of the tag
    // ",b", and nothing here reads them as one.
    const std::string args(996, 'z');  // 996 + 2 + 4 + 14 = 1016 bytes of room each
    for (int i = 0; i < 3; i++) {
      results.push_back(s.AddOSCMessageToBundle("/abc", ",b", args.data(), 996,
                                                korvel::KORVEL_LOOPBACK_IP, osc.peer.port));
    }
    const std::string huge(2030, 'q');  // 2030 + 2 + 4 + 14 = 2050
    results.push_back(s.AddOSCMessageToBundle("/abc", ",b", huge.data(), 2030,
                                              korvel::KORVEL_LOOPBACK_IP, osc.peer.port));
    s.FlushOSCMessageBundle();
    s.FlushOSCMessageBundle();  // nothing open: nothing sent
  }));
  EXPECT_EQ(std::vector<int>({0, 0, 0, -1}), results);
  // "#bundle" with its NUL takes 8 bytes, and a time tag of 8 zero bytes follows.
  const Bytes head = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The size in front counts the message without itself: 8 for "/abc", 4 for ",b" and 996 of
  // arguments make 1008. With the four size bytes the element takes 1012.
  const Bytes element = Concat({BE32(1008), Text("/abc"), Text(",b"), Bytes(996, 'z')});
  // The first two fit in one bundle (16 + 2 * 1012 = 2040); the third starts another, which the
  // refused message flushes.
  const Bytes first = osc.peer.Receive();
  EXPECT_EQ(Concat({head, element, element}), first);
  EXPECT_EQ(Concat({head, element}), osc.peer.Receive());
  int refused = 0;
  for (const auto& l : osc.LogLines(log)) {
    refused += (l.level == 2 && testing::WithoutNewline(l.text) ==
                                    "AddOSCMessageToBundle:  can't add 2050-byte message, it's "
                                    "too large!")
                   ? 1
                   : 0;
  }
  EXPECT_EQ(1, refused);
  // A short wait is enough to show that neither the refused message nor the second flush produced
  // a datagram.
  EXPECT_TRUE(osc.peer.Receive(200).empty());
}

// A real OSC receiver reads the bundle: its messages show up in its dump.
TEST_F(OSCControlPointsTest, ARealOSCReceiverReadsTheBundle) {
  // A free port for the receiver, released just before it starts.
  uint16 port = 0;
  // Binding to port 0 lets the system choose a free port and store it in port.
  const int probe = korvel::CreateUDPSocket();
  ASSERT_EQ(0, korvel::BindUDPSocket(probe, 0, &port, korvel::KORVEL_LOOPBACK_IP));
  korvel::CloseSocket(probe);
  // An array and not a pointer to a literal, because mkstemp() writes the chosen name over the
  // X's.
  char path[] = "/tmp/oscdumpXXXXXX";
  const int out = mkstemp(path);
  ASSERT_GE(out, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out, 1);
    // "-L" makes the receiver write line by line even into a file; otherwise its output could stay
    // in its buffer while the test polls.
    execlp("oscdump", "oscdump", "-L", std::to_string(port).c_str(), static_cast<char*>(nullptr));
    // Reached when the program could not be started. _exit() ends the child without running the
    // exit handlers and buffers it inherited from the test process.
    _exit(127);
  }
  close(out);
  auto dumped = [&] {
    FILE* f = fopen(path, "r");
    std::string text;
    if (f != nullptr) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
      fclose(f);
    }
    return text;
  };
  // Keep sending until the receiver is listening and has printed both messages.
  const bool seen = korvel::testing::WaitFor(
      [&] {
        // Datagrams sent before the receiver has bound its port are lost, so every round sends the
        // bundle anew. The dump may then hold the messages several times, which is why the check
        // searches for them instead of comparing the whole text.
        EXPECT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
          const Bytes one = BE32(42);
          const Bytes two = Text("hello");
          EXPECT_EQ(0, s.AddOSCMessageToBundle("/first", ",i",
                                               reinterpret_cast<const char*>(one.data()), 4,
                                               korvel::KORVEL_LOOPBACK_IP, port));
          // "hello" and its NUL are 6 bytes, padded to 8.
          EXPECT_EQ(0, s.AddOSCMessageToBundle("/second", ",s",
                                               reinterpret_cast<const char*>(two.data()), 8,
                                               korvel::KORVEL_LOOPBACK_IP, port));
          s.FlushOSCMessageBundle();
        }));
        const std::string text = dumped();
        return text.find("/first i 42") != std::string::npos &&
               text.find("/second s \"hello\"") != std::string::npos;
      },
      100, 50);
  // waitpid() follows so that the child is reaped and has stopped writing before the dump is read
  // for the last time.
  kill(child, SIGTERM);
  (void)waitpid(child, nullptr, 0);
  const std::string text = dumped();
  unlink(path);
  EXPECT_TRUE(seen) << text;
}

}  // namespace
}  // namespace vexo
