// The hub link's gateway of the frame session: frame messages written into the link's socket and
// read by the session's own gateway, with consoles beside it on the same server; what reaches
// the project log, the consoles and the session's operations; the flash file transfer; the
// hardware description; the raw sysexes it frames on the way out.
#include "app/cued/SysexKZ700CueProjectIOGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/CuedTestSupport.h"
#include "app/cued/FrameBytesTestSupport.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/kz700/SysexCodecs.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using testing::Bytes;
using testing::Cat;
using testing::Field;
using testing::Fourteen;
using testing::Chars;
using testing::Command;
using testing::Framed;
using testing::Int32Value;
using testing::ScopedLevelLogCatcher;
using testing::TestConsole;

constexpr int kWarning = korvel::LOG_LEVEL_WARNING;
constexpr int kError = korvel::LOG_LEVEL_ERROR;

// The opposite of the gateway's Groups: five bytes, lowest seven bits first. 300 becomes 2C 02 00
// 00 00.
Bytes Groups(korvel::uint32 v) {
  uint8 g[5];
  PutSevenBitGroups(g, v, 5);
  return Bytes(g, g + 5);
}

// A frame message to the host: F0 1F 7E subsystem 3E frame command data checksum F7.
Bytes FromFrame(uint8 subsystem, uint8 frame, uint8 command, const Bytes& data) {
  // The frame number takes byte 4 and the command, put in front of the data, byte 5. This is the
  // layout in which SysexReceived finds the host as target.
  return Framed(SYSEX_TARGET_HOST, subsystem, frame, Cat({{command}, data}));
}
// A host-protocol request (its data starts at byte 6).
Bytes Host(uint8 command, const Bytes& data, uint8 frame = 2) {
  return FromFrame(VT4SUB, frame, command, data);
}
// A request of the frames' other form (the command in byte 4, data from byte 5).
Bytes Plain(uint8 command, const Bytes& data) { return Framed(0, VT4SUB, command, data); }
// A console request: the alias field at bytes 5 to 16, then byte 17 on.
Bytes Console(uint8 command, const std::string& alias, const Bytes& rest) {
  // The alias field fills bytes 5 to 16, so rest[0] lands in byte 17, the action or flags byte of
  // the console requests.
  return Plain(command, Cat({Field(alias), rest}));
}
// The strings of field name, in order.
std::vector<std::string> Strings(const Message& msg, const char* name) {
  std::vector<std::string> out;
  const char* s = nullptr;
  // Asking for the index after the last string fails, which ends the loop; a field that is absent
  // gives an empty vector.
  for (korvel::uint32 i = 0; msg.FindString(name, i, s) == korvel::B_NO_ERROR; i++)
    out.push_back(s);
  return out;
}
// A log line of the system subsystem: length byte, then the text bytes.
Bytes LogLine(uint8 command, uint8 source, uint8 length, const Bytes& text) {
  // The length is a parameter of its own, so a case can announce more or less text than it sends.
  return FromFrame(SYSSUB, source, command, Cat({{length}, text}));
}

// Messages fed here travel through the link's socket to the session's own gateway. The helpers
// look at the three places where results show up: the gateway's state, the consoles on the same
// server and the project's log nodes.
class FrameGatewayTest : public testing::FrameSessionFixture {
 protected:
  SysexKZ700CueProjectIOGateway& Gateway() {
    // The session hands out its gateway as a base type; the cast opens the accessors for the flash
    // transfer and the pending push.
    return *dynamic_cast<SysexKZ700CueProjectIOGateway*>(project->GetGateway()());
  }
  // Returns a plain pointer while the server keeps the reference, so the console can be used as
  // long as it stays attached. With hello false it is attached without its greeting.
  TestConsole* AddConsole(const char* host, bool hello = true) {
    korvel::Ref<TestConsole> console(new TestConsole(host));
    EXPECT_EQ(0, server->AddNewSession(console, -1));
    if (hello) console->Send(Command(CUE_COMMAND_HELLO));
    return console();
  }
  // The log entries of the project, oldest first.
  std::vector<VexoLogEntry> LogEntries() const {
    std::vector<VexoLogEntry> out;
    const korvel::DataNode* log = project->GetDataNode(CUE_PATH_LOG);
    // A project without a log node or without an index counts as an empty log, so a test can take
    // the size before the first line arrives.
    if (log == nullptr || log->GetIndex() == nullptr) return out;
    for (korvel::uint32 i = 0; i < log->GetIndex()->GetNumItems(); i++) {
      const korvel::DataNode* n =
          project->GetDataNode((std::string(CUE_PATH_LOG) + "/" + (*log->GetIndex())[i]).c_str());
      VexoLogEntry e;
      // An entry that cannot be restored from its archive is left out, and a size comparison in
      // the tests then fails.
      if (n != nullptr && n->GetData().IsValid() && e.SetFromArchive(*n->GetData()) == 0) {
        out.push_back(e);
      }
    }
    return out;
  }
  // The alias table: CONSOLES stands for 10.0.0.1 and 10.0.0.2, FIRST for 10.0.0.1.
  void SendAliases() {
    // The leading 1 makes the table replace the old one. Each address field holds twelve digits,
    // three per part with leading zeros. The 7F byte announces a further address for the same
    // alias, which is how CONSOLES gets two.
    Feed(Plain(CUE_FRAME_ALIASES, Cat({{1},
                                       Field("CONSOLES"),
                                       Field("010000000001"),
                                       {0x7F},
                                       Field("010000000002"),
                                       Field("FIRST"),
                                       Field("010000000001")})));
  }
};

TEST_F(FrameGatewayTest, AttachRegistersWithTheHubAndAFrameComingOnlineIsAskedForItsFirmwareOnce) {
  // Two whole sysexes back to back, each from F0 to F7 with its checksum just before the F7.
  // Comparing the raw bytes also pins the order in which they are sent.
  const Bytes expected = {0xF0, 0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x08, 0x00, 0x00, 0x6C,
                          0xF7, 0xF0, 0x1F, 0x7E, 0x30, 0x3F, 0x0A, 0x6A, 0xF7};
  EXPECT_EQ(expected, attachWire);
  project->sendFirmwareRequests = true;
  // Frame 3 reports twice with different values and frame 5 once. Only the first report of a frame
  // may lead to a request.
  Report(3, Int32Value(7));
  Report(3, Int32Value(9));
  Report(5, Int32Value(1));
  // One request for each frame, in the order in which they came online; the second report of frame
  // 3 adds none.
  EXPECT_EQ((std::vector<Bytes>{Framed(3, SYSSUB, 4, {}), Framed(5, SYSSUB, 4, {})}),
            WireSysexes());
}

TEST_F(FrameGatewayTest, LogLinesTakeTheirLevelFromTheirPrefixAndEndAtTheirLengthNulOrMessageEnd) {
  // Command 1 logs at severity 4 and command 0 at 5 unless a known prefix letter overrides it: c
  // gives 1, E 2, w 3 and T 6. An unknown letter keeps both the level and the "&x" in the text. A
  // length of 3 cuts "abcdef" to "abc", while 100 is cut by the end of the message.
  const struct {
    const char* name;
    Bytes message;
    int severity;  // -1: nothing is logged
    const char* text;
    unsigned source;
  } cases[] = {
      {"warning prefix", LogLine(1, 3, 20, Chars("&w  Disk nearly full ")), 3, "Disk nearly full",
       3},
      {"unknown letter", LogLine(1, 3, 9, Chars("&xanother")), 4, "&xanother", 3},
      {"ampersand alone", LogLine(1, 4, 1, Chars("&")), 4, "&", 4},
      {"debug command", LogLine(0, 5, 7, Chars(" quiet ")), 5, "quiet", 5},
      {"error prefix", LogLine(0, 5, 6, Chars("&Eboom")), 2, "boom", 5},
      {"critical prefix", LogLine(1, 6, 4, Chars("&cxy")), 1, "xy", 6},
      {"trace prefix", LogLine(1, 6, 4, Chars("&Tab")), 6, "ab", 6},
      {"length shorter than text", LogLine(1, 7, 3, Chars("abcdef")), 4, "abc", 7},
      {"length past the message", LogLine(1, 7, 100, Chars("abc")), 4, "abc", 7},
      {"text ends at its NUL", LogLine(1, 7, 5, Chars(std::string("ab\0cd", 5))), 4, "ab", 7},
      {"firmware answer", LogLine(1, 56, 19, Chars("VIRTUAL DSP v4.6.1")), 4, "VIRTUAL DSP v4.6.1",
       56},
      {"length 0", LogLine(1, 7, 0, Chars("abc")), -1, "", 0},
      {"no text byte", LogLine(1, 7, 3, {}), -1, "", 0},
  };
  for (const auto& c : cases) {
    // The log grows from case to case, so each case compares with the size it found.
    const size_t before = LogEntries().size();
    Feed(c.message);
    const std::vector<VexoLogEntry> entries = LogEntries();
    if (c.severity < 0) {
      // A length of 0 is dropped by LogLineReceived, a message without a text byte already by
      // SysexReceived.
      EXPECT_EQ(before, entries.size()) << c.name;
      continue;
    }
    // An assertion rather than an expectation, because back() on an empty vector below would be
    // undefined.
    ASSERT_EQ(before + 1, entries.size()) << c.name;
    EXPECT_EQ(c.severity, entries.back().GetSeverity()) << c.name;
    EXPECT_STREQ(c.text, entries.back().GetName().Cstr()) << c.name;
    EXPECT_EQ(c.source, entries.back().GetSourceID()) << c.name;
  }
}

TEST_F(FrameGatewayTest, TheLogLinesOfOneReadReachTheLogSubscribersInOnePush) {
  TestConsole* console = AddConsole("10.0.0.1");
  MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
  // The wildcards stand for host and session, so the console follows the log entries of the
  // project session.
  ASSERT_EQ(0, subscribe->AddBool("SUBSCRIBE:/*/*/vtproj/log/*", true));
  console->Send(subscribe);
  // Drops what the greeting and the subscription brought, so that only the push caused by the log
  // lines is counted.
  console->sent.clear();

  // The three lines are joined into one Feed so that they form one batch. In batches of their own,
  // each would be flushed and pushed separately.
  EXPECT_EQ(1, Feed(Cat({LogLine(1, 3, 3, Chars("one")), LogLine(1, 3, 3, Chars("two")),
                         LogLine(0, 4, 5, Chars("three"))})));
  // False needs both halves of the accessor to be done: the request handed over and the push flag
  // lowered.
  EXPECT_FALSE(Gateway().IsPushPending());
  const std::vector<MessageRef> pushes = console->Received(korvel::PR_RESULT_NODEDATA);
  ASSERT_EQ(1u, pushes.size());
  // At most one index update, since the three entries went into the log as a single insert.
  EXPECT_GE(1u, console->Received(korvel::PR_RESULT_INDEXCHANGED).size());
  korvel::uint32 items = 0;
  korvel::MessageFieldNameIterator it(*pushes[0], korvel::TYPE_CODE_MESSAGE);
  while (it.GetNextFieldNameString() != nullptr) items++;
  // The one push carries a field for each new entry, so three lines arrive as three items rather
  // than three messages.
  EXPECT_EQ(3u, items);

  // A read without a log line pushes nothing.
  console->sent.clear();
  // The wrong last letter makes the gateway ignore the request, so this read neither logs nor
  // triggers an operation that could push.
  Feed(Plain(CUE_FRAME_LOAD_FROM_FLASH, Chars("LOAX")));
  EXPECT_TRUE(console->sent.empty());
}

// What one console received of that code.
std::vector<MessageRef> Got(TestConsole* c, korvel::uint32 what) { return c->Received(what); }

// Each request is sent once to an alias that stands for two addresses, and both consoles must get
// the same single message.
TEST_F(FrameGatewayTest, WindowAndSelectionRequestsReachEveryConsoleOfTheAlias) {
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  SendAliases();
  // A slot travels with 1024 added, which makes room for negative values: 1029 is slot value 5 and
  // 1021 is -3. Eight slots of two bytes fill bytes 18 to 33.
  const Bytes addressBytes =
      Cat({Fourteen(1024 + 5), Fourteen(1024 - 3), Fourteen(1024 + 100), Fourteen(1024),
           Fourteen(1024), Fourteen(1024), Fourteen(1024), Fourteen(1024)});
  struct Check {
    const char* name;
    korvel::int64 value;  // an int8 or int32 field; -999: must be absent
  };
  // The first case ends at byte 28, before the flip part, so "flipidx" and "emodeidx" must be
  // absent. In the second a number follows the zero column flag, yet no "colidx" may appear, and
  // the flip number 5 arrives as 4. The third has zero flags and 127 as edit mode, so "winmsg" is
  // left out altogether.
  const struct {
    const char* name;
    Bytes message;
    korvel::uint32 what;
    std::vector<Check> fields;
    // In the short by-name case byte 24 is 1, but the message has 26 bytes, one too few for a flip
    // part, so that byte belongs to the name. With 27 or more the name starts at byte 27 and the
    // flip number 3 arrives as 2.
    std::vector<Check> winmsg;  // empty: no "winmsg"
    const char* text;           // the string field checked ("wintype" or "selindices"), or null
  } cases[] = {
      {"by type, column only",
       Console('R', "CONSOLES", Cat({{1}, Groups(0x12345), {1}, Fourteen(300), {0}, Fourteen(9)})),
       CUE_CONSOLE_OPEN_WINDOW,
       {{"wintype", 0x12345}, {"winaction", 1}},
       {{"colidx", 300}, {"rowidx", -999}, {"flipidx", -999}, {"emodeidx", -999}},
       nullptr},
      {"by type, row, flip and edit mode",
       Console('R', "CONSOLES",
               Cat({{2}, Groups(7), {0}, Fourteen(1), {1}, Fourteen(4), {1}, Fourteen(5), {9}})),
       CUE_CONSOLE_OPEN_WINDOW,
       {{"wintype", 7}, {"winaction", 2}},
       {{"colidx", -999}, {"rowidx", 4}, {"flipidx", 4}, {"emodeidx", 9}},
       nullptr},
      {"by type, nothing present",
       Console('R', "CONSOLES",
               Cat({{0}, Groups(7), {0}, Fourteen(1), {0}, Fourteen(4), {0}, Fourteen(5), {127}})),
       CUE_CONSOLE_OPEN_WINDOW,
       {{"wintype", 7}},
       {},
       nullptr},
      {"by name, count 26 reads the name from byte 24",
       Console('S', "CONSOLES", Cat({{4}, {0}, Fourteen(0), {0}, Fourteen(0), {1}, Chars("Z")})),
       CUE_CONSOLE_OPEN_WINDOW_BY_NAME,
       {{"winaction", 4}},
       {},
       "\x01Z"},
      {"by name with flip",
       Console('S', "CONSOLES",
               Cat({{4}, {1}, Fourteen(12), {0}, Fourteen(0), {1}, Fourteen(3), Chars("Mix")})),
       CUE_CONSOLE_OPEN_WINDOW_BY_NAME,
       {{"winaction", 4}},
       {{"colidx", 12}, {"rowidx", -999}, {"flipidx", 2}},
       "Mix"},
      {"selection",
       Console('T', "CONSOLES", Cat({{6}, addressBytes, Chars("1-4,7")})),
       CUE_CONSOLE_SELECT,
       {{"selaction", 6}},
       {},
       "1-4,7"},
  };
  for (const auto& c : cases) {
    // Each case counts only its own messages, so the results of the previous one must go first.
    a->sent.clear();
    b->sent.clear();
    Feed(c.message);
    for (TestConsole* console : {a, b}) {
      const std::vector<MessageRef> got = Got(console, c.what);
      ASSERT_EQ(1u, got.size()) << c.name << " " << console->GetDefaultHostName().Cstr();
      const Message& m = *got[0];
      for (const Check& f : c.fields) {
        korvel::int32 i32 = 0;
        korvel::int8 i8 = 0;
        // The table does not say which width a field has, so int32 is tried first and int8 after
        // it; a field found as neither fails the case.
        if (m.FindInt32(f.name, i32) == 0) {
          EXPECT_EQ(f.value, i32) << c.name << " " << f.name;
        } else {
          ASSERT_EQ(0, m.FindInt8(f.name, i8)) << c.name << " " << f.name;
          EXPECT_EQ(f.value, i8) << c.name << " " << f.name;
        }
      }
      MessageRef details;
      // Compares presence both ways: details must be there when items are expected and must be
      // missing when the list is empty.
      EXPECT_EQ(!c.winmsg.empty(), m.FindMessage("winmsg", details) == 0) << c.name;
      for (const Check& f : c.winmsg) {
        korvel::int32 v = 0;
        // Tests the reference first, because without "winmsg" there is nothing to look into.
        const bool present = details.IsValid() && details->FindInt32(f.name, v) == 0;
        EXPECT_EQ(f.value != -999, present) << c.name << " " << f.name;
        if (present) {
          EXPECT_EQ(f.value, v) << c.name << " " << f.name;
        }
      }
      if (c.text != nullptr) {
        EXPECT_EQ(c.text,
                  testing::FirstString(m, c.what == CUE_CONSOLE_SELECT ? "selindices" : "wintype"))
            << c.name;
      }
      if (c.what == CUE_CONSOLE_SELECT) {
        korvel::Queue<ControlPointAddress> addresses;
        ASSERT_EQ(0, GetControlPointAddressesFromMessage(addresses, m));
        ASSERT_EQ(1u, addresses.GetNumItems());
        EXPECT_EQ(ParseControlPointAddressFromSysex(addressBytes.data()), addresses[0]);
        // The comparison above uses the same parser as the gateway, so it would miss a wrong bias.
        // These two slots are checked against plain numbers.
        EXPECT_EQ(5, addresses[0].GetSlot(0));
        EXPECT_EQ(-3, addresses[0].GetSlot(1));
      }
    }
  }
}

TEST_F(FrameGatewayTest, CaptureWindowRequestsCarryTrimmedSelectionTypesAndTheirCaptureStates) {
  TestConsole* a = AddConsole("10.0.0.1");
  SendAliases();
  // Eleven bytes for ten states: 127 in one byte, 16383 in two, then eight plain ones. Both
  // special values must arrive as -1.
  const Bytes states = Cat({{127}, Fourteen(16383), {1, 2, 3, 4, 5, 6, 7, 8}});
  // The states count only when all eleven bytes follow the NUL. With one byte missing the whole
  // list is dropped, not just the last state, and a text without a NUL leaves no room for states.
  const struct {
    const char* name;
    Bytes rest;
    std::vector<korvel::int32> capstates;
  } cases[] = {
      {"with the states",
       Cat({{5}, Chars("a, b,,c"), {0}, states}),
       {-1, -1, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"one state byte short",
       Cat({{5}, Chars("a, b,,c"), {0}, Bytes(states.begin(), states.end() - 1)}),
       {}},
      {"text to the end", Cat({{5}, Chars("a, b,,c")}), {}},
  };
  for (const auto& c : cases) {
    a->sent.clear();
    Feed(Console('U', "FIRST", c.rest));
    const std::vector<MessageRef> got = Got(a, CUE_CONSOLE_OPEN_WINDOW);
    ASSERT_EQ(1u, got.size()) << c.name;
    korvel::int32 type = 0;
    korvel::int8 action = 0;
    EXPECT_EQ(0, got[0]->FindInt32("wintype", type));
    EXPECT_EQ(CUE_CAPTURE_WINDOW_TYPE, type);
    EXPECT_EQ(0, got[0]->FindInt8("winaction", action));
    // The window action is the gateway's fixed value. The 5 from byte 17 of the request goes into
    // the details as "selaction", checked below.
    EXPECT_EQ(3, action);
    MessageRef details;
    ASSERT_EQ(0, got[0]->FindMessage("winmsg", details)) << c.name;
    EXPECT_EQ(CUE_CONSOLE_CAPTURE_DETAILS, details->what);
    // The blank before b is trimmed and the empty token between the two commas is skipped, so "a,
    // b,,c" gives three strings.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Strings(*details, "seltypes")) << c.name;
    EXPECT_EQ(0, details->FindInt8("selaction", action));
    EXPECT_EQ(5, action);
    std::vector<korvel::int32> got32;
    korvel::int32 v;
    // Collects the values by index until one is missing, so their order and number are both
    // compared.
    for (korvel::uint32 i = 0; details->FindInt32("capstates", i, v) == 0; i++) got32.push_back(v);
    EXPECT_EQ(c.capstates, got32) << c.name;
  }
}

TEST_F(FrameGatewayTest, CustomButtonAndLayoutRequestsAndAnAliasThatResolvesNowhere) {
  TestConsole* a = AddConsole("10.0.0.1");
  TestConsole* b = AddConsole("10.0.0.2");
  SendAliases();

  // After the two texts and their NULs comes action 1, and the bytes 9 and 8 are what is left for
  // the options parser.
  Feed(Console('d', "CONSOLES", Cat({Chars("Mixer"), {0}, Chars("Key1"), {0}, {1}, {9, 8}})));
  for (TestConsole* c : {a, b}) {
    const std::vector<MessageRef> got = Got(c, CUE_CONSOLE_CUSTOM_BUTTON);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("Mixer", testing::FirstString(*got[0], "wintype"));
    EXPECT_EQ("Key1", testing::FirstString(*got[0], "btnkey"));
    korvel::int8 action = 0;
    EXPECT_EQ(0, got[0]->FindInt8("winaction", action));
    EXPECT_EQ(1, action);
    korvel::int32 options = 0;
    EXPECT_EQ(0, got[0]->FindInt32("options", options)) << "the options are parsed into it";
    EXPECT_EQ(2, options);
  }
  // Action 2 carries no options; a key or an action byte at the message end sends nothing.
  Feed(Console('d', "FIRST", Cat({Chars("Mixer"), {0}, Chars("Key2"), {0}, {2}, {9}})));
  // Here the key has no NUL, so the computed place of the action lies past the end of the message.
  // In the next request the NUL is the last byte, and the place is exactly the end.
  Feed(Console('d', "FIRST", Cat({Chars("Mixer"), {0}, Chars("Key3")})));
  Feed(Console('d', "FIRST", Cat({Chars("Mixer"), {0}, Chars("Key4"), {0}})));
  // Key1 and Key2 arrive; Key3 and Key4 are dropped because no action byte could be read.
  EXPECT_EQ(2u, Got(a, CUE_CONSOLE_CUSTOM_BUTTON).size());
  // One entry, although two consoles got the first message: options are parsed once for each
  // request, before it is sent out, and not at all for action 2.
  EXPECT_EQ((std::vector<std::string>{"button options 9 8"}), project->calls);

  project->calls.clear();
  // The two digits in the recorded calls are the flags as passed to the session. Flags 1 give 00,
  // because bit 0 is inverted and bit 1 is clear; flags 2 give 11.
  Feed(Console('b', "CONSOLES", Cat({{1}, Chars("Show A")})));
  Feed(Console('b', "FIRST", Cat({{2}, Chars("B")})));
  EXPECT_EQ((std::vector<std::string>{"layout 10.0.0.1 00 Show A", "layout 10.0.0.2 00 Show A",
                                      "layout 10.0.0.1 11 B"}),
            project->calls);

  // An alias nobody set: one line, nothing sent; a table sent with a first byte not 0 replaces
  // the old one.
  {
    // The catcher covers only this block, so the count of 1 belongs to this one request.
    ScopedLevelLogCatcher log;
    a->sent.clear();
    Feed(Console('R', "NOBODY", Cat({{1}, Groups(7), Bytes(9, 0)})));
    EXPECT_EQ(1, log.Count(kError, "Couldn't resolve client IP Alias [NOBODY]"));
    EXPECT_TRUE(Got(a, CUE_CONSOLE_OPEN_WINDOW).empty());
  }
  // With a first byte of 0 the new entry joins the table, so FIRST is still found. Aliases are
  // kept padded with blanks to twelve characters, which is why the key is written that way.
  Feed(Plain(CUE_FRAME_ALIASES, Cat({{0}, Field("SECOND"), Field("010000000002")})));
  EXPECT_TRUE(project->GetClientAliases().ContainsKey(korvel::String("FIRST       ")));
  Feed(Plain(CUE_FRAME_ALIASES, Cat({{1}, Field("SECOND"), Field("010000000002")})));
  EXPECT_FALSE(project->GetClientAliases().ContainsKey(korvel::String("FIRST       ")));
  // After the replacing table SECOND is the only alias left; CONSOLES has gone together with
  // FIRST.
  EXPECT_EQ(1u, project->GetClientAliases().GetNumItems());
}

TEST_F(FrameGatewayTest, FrameRequestsCallTheOperationsTheyName) {
  Message pongMsg(korvel::FourCC("tlpn"));
  ControlPointValue pong;
  pong.SetMessage(korvel::GetMessageFromPool(pongMsg));
  // The vector is made large enough for the encoded value and then shortened to the length
  // AddValueToSysex reports, so no padding bytes get into the message.
  Bytes value(3 + GetNumBytesForValue(pong));
  value.resize(static_cast<size_t>(AddValueToSysex(value.data(), pong)));
  // A value that parses correctly but is no message; the gateway must drop it by its type and not
  // because of a parse error.
  ControlPointValue number;
  number.SetInt32(5);
  Bytes numberValue(3 + GetNumBytesForValue(number));
  numberValue.resize(static_cast<size_t>(AddValueToSysex(numberValue.data(), number)));

  // The calls are what the test session recorded, written as text. In "current cue 111 0" the
  // digits are the flag in byte 7, the fixed true and the flag in byte 8, and the last number is
  // the player.
  const struct {
    const char* name;
    Bytes message;
    // An empty list means that nothing may be recorded. A cue with its own number takes the other
    // operation, which leaves no entry here. The multitrack pong of number 4 comes out as 68,
    // since the gateway moves those numbers up by 64.
    std::vector<std::string> calls;
  } cases[] = {
      {"current cue, count 9", Plain('P', Cat({Fourteen(16383), {1}, {1}})), {"current cue 111 0"}},
      {"current cue with player",
       Plain('P', Cat({Fourteen(16383), {0}, {0}, {3}})),
       {"current cue 010 3"}},
      {"a cue of its own", Plain('P', Cat({Fourteen(12), {1}})), {}},
      {"voice training, types 0 and 2",
       Host('[', Cat({Fourteen(300), {5}, Chars("1,2")})),
       {"voice 300 0 1,2", "voice 300 2 1,2"}},
      {"save", Plain('\\', Chars("SAVE")), {"save 1"}},
      {"save, other letters", Plain('\\', Chars("SAVX")), {}},
      {"save, letters read from byte 5 in the host form", Host('\\', Chars("SAVE")), {}},
      {"load", Plain(']', Chars("LOAD")), {"load"}},
      {"project pong", Host('^', Cat({Groups(77), {1}}), 4), {"pong 4 77 1"}},
      {"project pong without ping", Host('^', {}, 4), {"pong 4 0 0"}},
      {"multitrack pong", Host('a', Cat({Groups(77), {0}}), 4), {"pong 68 77 0"}},
      {"multitrack message", Host('_', value, 70), {"tapeloom 70 " + std::to_string(pongMsg.what)}},
      {"multitrack value that is no message", Host('_', numberValue, 70), {}},
      {"track from top", Plain('`', Cat({Fourteen(16383), Fourteen(4)})), {"track 0 -1 4"}},
      {"track from top with player",
       Plain('`', Cat({Fourteen(7), Fourteen(16383), {2}})),
       {"track 2 7 -1"}},
  };
  for (const auto& c : cases) {
    // The calls pile up in the session, so they are emptied before each message.
    project->calls.clear();
    Feed(c.message);
    EXPECT_EQ(c.calls, project->calls) << c.name;
  }
}

// Here the real operations run, and what counts is the value requests sent to the mixer. The
// project therefore needs a subcue with content and a cue that refers to it.
TEST_F(FrameGatewayTest, FrameRecaptureRequestsAskTheMixerForTheSubcuesValues) {
  // Subcue 1, a mixer-settings subcue that cue 5 plays.
  VexoSubcueHeader header;
  ASSERT_EQ(0, header.SetName("Band"));
  ASSERT_EQ(0, header.SetTypeString("Levels"));
  ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_SUBCUES, 1), ArchiveObject(header),
                                    true, true, false));
  // The subcue's content sits in a child node of its own; this one holds a single level.
  ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_SUBCUES, 1, "scd"),
                                    testing::LevelsPayload({{1, 0.5f}}), true, true, false));
  VexoCue cue;
  ASSERT_EQ(0, cue.SetName("Verse"));
  ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_CUES, 5), ArchiveObject(cue), true,
                                    true, false));
  VexoSubcueEntry entry;
  // The entry ties cue 5 to subcue 1. Without it a request for cue 5 would find no subcue to
  // update.
  entry.SetSubcueID(1);
  ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_CUES, 5, "1"), ArchiveObject(entry),
                                    true, true, false));

  // Asks for subcue 1 alone, outside a cue, which shows as -2 in the third place of its key.
  Feed(Plain('Q', Fourteen(1)));
  // The same subcue through cue 5: its key now names the cue, and an end marker for the cue
  // follows.
  Feed(Plain('P', Cat({Fourteen(5), {1}})));
  // 16383 means the current cue. That operation is recorded by the test session and adds no value
  // request.
  Feed(Plain('P', Cat({Fourteen(16383), {1}})));
  EXPECT_EQ((std::vector<std::string>{"US1:-1:-2:-1:", "US1:-1:5:-1:", "ENDUCU5"}),
            testing::RequestKeysOf(transmitter, MIXER_COMMAND_REQUEST_VALUES));
  // The message has only eight bytes, so the flag in byte 8 counts as 0: first flag 1, the fixed
  // true, then 0, and player 0.
  EXPECT_EQ((std::vector<std::string>{"current cue 110 0"}), project->calls);
}

TEST_F(FrameGatewayTest, ABatchChecksumFailureOfAWholeProjectBatchSchedulesAResend) {
  // 114 and 124 are the two batches that hold a whole project. The others must be logged just the
  // same but may not schedule anything.
  const struct {
    uint8 frame;
    uint8 batch;
    bool resend;
  } cases[] = {{2, 114, true}, {2, 124, true}, {2, 116, false}, {3, 126, false}, {56, 40, false}};
  for (const auto& c : cases) {
    ScopedLevelLogCatcher log;
    project->calls.clear();
    Feed(Host('Z', {c.batch}, c.frame));
    // The name is taken from the same function the gateway uses, so the test holds for ordinary
    // frames and for number 56.
    const std::string name = TargetDSPSet::GetDSPName(c.frame).Cstr();
    EXPECT_EQ(1, log.Count(kWarning, name + " reported a checksum mismatch on batch-data-stream #" +
                                         std::to_string(c.batch)));
    EXPECT_EQ(c.resend ? 1 : 0,
              log.Count(kWarning, "Scheduling an automatic project-resend to " + name +
                                      ", to recover from transmission errors"));
    // The resend must go to the frame that complained, so its number is part of the expected call.
    EXPECT_EQ(c.resend ? std::vector<std::string>{"resend " + std::to_string(c.frame)}
                       : std::vector<std::string>{},
              project->calls);
  }
}

// The messages a frame sends for a flash file: begin, the low bits in pieces of up to 512, the
// high bits in pieces of up to 3584 bytes, then the checksum (of checksumOf when given).
std::vector<Bytes> FlashFile(uint8 kind, const Bytes& file, const Bytes* checksumOf = nullptr) {
  std::vector<Bytes> out;
  const korvel::uint32 n = static_cast<korvel::uint32>(file.size());
  // The begin message announces the full size; the gateway allocates from it and cuts later pieces
  // to it.
  out.push_back(Host('V', Cat({{kind}, Groups(n)}), 59));
  for (korvel::uint32 at = 0; at < n; at += 512) {
    Bytes low;
    // Bit 7 cannot travel in a sysex data byte, so it is removed here and sent in the packed
    // pieces below.
    for (korvel::uint32 i = at; i < n && i < at + 512; i++) low.push_back(file[i] & 0x7F);
    out.push_back(Host('W', Cat({{kind}, Groups(at), low}), 59));
  }
  // 3584 is 7 * 512: with seven file bytes to a packed byte, these pieces are also at most 512
  // data bytes long. Their offset still counts file bytes.
  for (korvel::uint32 at = 0; at < n; at += 3584) {
    Bytes high;
    for (korvel::uint32 i = at; i < n && i < at + 3584; i += 7) {
      uint8 bits = 0;
      for (korvel::uint32 j = 0; j < 7 && i + j < n; j++) {
        // Bit j stands for the j-th byte of the group, the order in which FlashHighBits unpacks
        // it. The bytes 81 02 83 give 1 + 4 = 5.
        if (file[i + j] & 0x80) bits = static_cast<uint8>(bits | (1u << j));
      }
      high.push_back(bits);
    }
    out.push_back(Host('X', Cat({{kind}, Groups(at), high}), 59));
  }
  // The sum of other bytes produces a checksum error while the file itself is sent intact.
  const Bytes& summed = (checksumOf != nullptr) ? *checksumOf : file;
  out.push_back(Host('Y',
                     Cat({{kind},
                          Groups(CalculateFlashChecksum(
                              summed.data(), static_cast<korvel::uint32>(summed.size())))}),
                     59));
  return out;
}

Bytes Flattened(const MessageRef& msg) {
  Bytes out(msg->FlattenedSize());
  msg->Flatten(out.data());
  return out;
}

// The local variable below hides the fixture's project session, so the session is reached through
// this->project in this test.
TEST_F(FrameGatewayTest, FlashFilesAreRebuiltAndOnlyTheCodeTheirKindHoldsIsHandedOn) {
  MessageRef project = korvel::GetMessageFromPool(CUE_COMMAND_LOAD_PROJECT);
  // Makes the plain file longer than 512 bytes, so its low bits need several pieces and the
  // offsets are put to use.
  ASSERT_EQ(0, project->AddString("name", std::string(3000, 'x').c_str()));
  ASSERT_EQ(0, project->AddInt32("high", -1));  // bytes with bit 7 set
  // The deflated file is the one whose content differs from the message handed on, so it shows
  // that the gateway inflates.
  const Bytes projectFile = Flattened(korvel::DeflateMessage(project, 9));
  const Bytes plainProject = Flattened(project);
  const Bytes boot = Flattened(korvel::GetMessageFromPool(CUE_INTERNAL_BOOT_PARAMETERS));
  const Bytes html = Flattened(korvel::GetMessageFromPool(CUE_INTERNAL_HTML_ARCHIVE));
  const Bytes other = Flattened(korvel::GetMessageFromPool(korvel::FourCC("CueH")));
  // The refused cases fail at different points: a code that belongs to another kind, a code no
  // kind holds, a kind without a code, and bytes that are no flattened message at all. Their
  // checksums are right, so each one gets past that test.
  const struct {
    const char* name;
    uint8 kind;
    Bytes file;
    korvel::uint32 handed;  // 0: nothing handed on
    const char* line;       // logged once
    int level;
  } cases[] = {
      {"deflated project", 1, projectFile, CUE_COMMAND_LOAD_PROJECT,
       "Retrieved Project File from the local DSP's FLASH memory.", korvel::LOG_LEVEL_INFO},
      {"plain project", 1, plainProject, CUE_COMMAND_LOAD_PROJECT,
       "Retrieved Project File from the local DSP's FLASH memory.", korvel::LOG_LEVEL_INFO},
      {"boot script", 0, boot, CUE_INTERNAL_BOOT_PARAMETERS, "Retrieved Boot Script",
       korvel::LOG_LEVEL_INFO},
      {"web archive", 2, html, CUE_INTERNAL_HTML_ARCHIVE, "Retrieved HTML ZIP File",
       korvel::LOG_LEVEL_INFO},
      {"a project as boot script", 0, plainProject, 0, "Error, flash data for Boot Script (kind 0)",
       kError},
      {"another command as project", 1, other, 0, "Error, flash data for Project File (kind 1)",
       kError},
      {"unmanaged data", 3, plainProject, 0, "Error, flash data for Unknown File (kind 3)", kError},
      {"no message", 1, Bytes{1, 2, 3, 4, 5}, 0, "Error unflattening flash data for Project File!",
       kError},
  };
  for (const auto& c : cases) {
    ScopedLevelLogCatcher log;
    this->project->fromGateway.clear();
    // Each piece is fed on its own, so the transfer must keep its state from one read to the next.
    for (const Bytes& m : FlashFile(c.kind, c.file)) Feed(m);
    EXPECT_EQ(1, log.Count(c.level, c.line)) << c.name;
    // The transfer has to be over whether the file was handed on or refused; otherwise the next
    // case would start from leftovers.
    EXPECT_EQ(-1, Gateway().GetFlashKind()) << c.name;
    EXPECT_EQ(0u, Gateway().GetFlashBuffer().GetSize()) << c.name;
    if (c.handed == 0) {
      EXPECT_TRUE(this->project->fromGateway.empty()) << c.name;
      continue;
    }
    // An assertion, because the element is read right after it.
    ASSERT_EQ(1u, this->project->fromGateway.size()) << c.name;
    const MessageRef& got = this->project->fromGateway[0];
    EXPECT_EQ(c.handed, got->what) << c.name;
    if (c.handed == CUE_COMMAND_LOAD_PROJECT) {
      // Both project cases must give the same bytes, the deflated file after unpacking and the
      // plain one unchanged.
      EXPECT_EQ(plainProject, Flattened(got)) << c.name << ": inflated, byte for byte";
    }
  }
}

TEST_F(FrameGatewayTest, FlashTransfersIgnoreStrayPiecesAndABadChecksumEndsTheTransfer) {
  // 'X' at offset 0 with 05 sets bit 7 of bytes 0 and 2; pieces past the end are cut.
  Feed(Host('V', Cat({{1}, Groups(4)}), 59));
  // Six bytes for a buffer of four: the last two must be cut and not written past the end.
  Feed(Host('W', Cat({{1}, Groups(0), {1, 2, 3, 4, 5, 6}}), 59));
  Feed(Host('X', Cat({{1}, Groups(0), {0x05}}), 59));
  // Seven bits from offset 3 on, of which only the first falls inside the file; it sets bit 7 of
  // byte 3.
  Feed(Host('X', Cat({{1}, Groups(3), {0x7F}}), 59));
  Feed(Host('W', Cat({{2}, Groups(0), {9, 9}}), 59));  // another kind
  Feed(Host('W', Cat({{1}, Groups(9), {9, 9}}), 59));  // past the end
  const korvel::ByteBuffer& buffer = Gateway().GetFlashBuffer();
  ASSERT_EQ(4u, buffer.GetSize());
  // The low bits 1, 2, 3 and 4 with bit 7 added to bytes 0, 2 and 3. Byte 1 stays 02, and neither
  // stray piece left a trace.
  EXPECT_EQ((Bytes{0x81, 0x02, 0x83, 0x84}), Bytes(buffer.GetData(), buffer.GetData() + 4));

  // A wrong checksum: logged, nothing loaded, and the next piece of that kind is ignored.
  const Bytes file = Flattened(korvel::GetMessageFromPool(CUE_COMMAND_LOAD_PROJECT));
  Bytes wrong = file;
  // One changed bit in the copy is enough for another checksum; the copy itself is not sent.
  wrong[0] ^= 1;
  {
    ScopedLevelLogCatcher log;
    // The begin message in this sequence also replaces the four-byte transfer above, which was
    // left without an end.
    for (const Bytes& m : FlashFile(1, file, &wrong)) Feed(m);
    EXPECT_EQ(1, log.Count(kError, "Error, flash data checksum of Project File failed!  "));
  }
  EXPECT_TRUE(project->fromGateway.empty());
  Feed(Host('W', Cat({{1}, Groups(0), {1}}), 59));
  // After the failed checksum the kind is -1 again, so a second end message finds no transfer and
  // must not dispatch anything.
  Feed(Host('Y', Cat({{1}, Groups(1)}), 59));
  EXPECT_EQ(0u, Gateway().GetFlashBuffer().GetSize());
  EXPECT_TRUE(project->fromGateway.empty());

  // Pieces without a 'V', and a 'V' above 16 MiB, which is refused before anything is taken.
  Feed(Host('X', Cat({{1}, Groups(0), {1}}), 59));
  EXPECT_EQ(0u, Gateway().GetFlashBuffer().GetSize());
  {
    ScopedLevelLogCatcher log;
    // One byte above the limit, the smallest size that is refused.
    Feed(Host('V', Cat({{1}, Groups(16 * 1024 * 1024 + 1)}), 59));
    EXPECT_EQ(1, log.Count(kError, "more than 16777216 bytes are not taken"));
  }
  EXPECT_EQ(-1, Gateway().GetFlashKind());
  // Capacity, not just size: no memory may be held after the refusal.
  EXPECT_EQ(0u, Gateway().GetFlashBuffer().GetCapacity());
}

// A hardware description as a frame sends it: positions 0 to 31.
Bytes Hardware(uint8 frame, const Bytes& description) {
  // The five zero bytes fill the places 6 to 10, so the description starts at byte 11, where the
  // gateway begins to read it.
  return FromFrame(SYSSUB, frame, CUE_FRAME_HARDWARE_INFO, Cat({Bytes(5, 0), description}));
}

// The parts of a received card that the test compares, pulled out of its message so that they can
// be checked by index.
struct Card {
  korvel::uint32 type;
  std::vector<korvel::int32> meters;  // the rows' "meteron"
  std::string ip;
  korvel::int32 dspid;  // -1: none
};

// Also checks on the way that a card names its type twice with the same number, as its message
// code and as "cardType".
std::vector<Card> CardsOf(const Message& msg) {
  std::vector<Card> out;
  MessageRef card;
  for (korvel::uint32 i = 0; msg.FindMessage("card", i, card) == 0; i++) {
    Card c{card->what, {}, testing::FirstString(*card, "ip"), -1};
    korvel::int32 type = -1;
    EXPECT_EQ(0, card->FindInt32("cardType", type));
    EXPECT_EQ(static_cast<korvel::int32>(card->what), type);
    MessageRef row;
    for (korvel::uint32 r = 0; card->FindMessage("row", r, row) == 0; r++) {
      // Starts from a number that no expected meter list contains, so a field that could not be
      // read shows up in the comparison as well.
      korvel::int32 m = -100;
      EXPECT_EQ(0, row->FindInt32("meteron", m));
      c.meters.push_back(m);
    }
    korvel::int32 id32;
    korvel::int8 id8;
    // The DSP ID may be stored as an int32 or as an int8, so both are tried; with neither the card
    // keeps -1.
    if (card->FindInt32("dspid", id32) == 0) c.dspid = id32;
    if (card->FindInt8("dspid", id8) == 0) c.dspid = id8;
    out.push_back(c);
  }
  return out;
}

TEST_F(FrameGatewayTest, TheHardwareDescriptionReachesOnlyTheConsolesThatAskedForIt) {
  TestConsole* wants = AddConsole("10.0.0.1");
  TestConsole* not_ = AddConsole("10.0.0.2");
  // Only this console asks for descriptions. The other one is attached and greeted in the same
  // way, so it shows that the request is what counts.
  wants->Send(Command(CUE_COMMAND_WANT_HW_CONFIG));

  // Slots ADAT, ADAT, ADAT (output only in slot 2); frame cards: network audio, expansion DSP,
  // link, enhancement DSP, none; meters at 8, 10 and 11; DSP IDs; the ip 192.168.0.10.
  const Bytes description = Cat({{4, 4, 4},
                                 {7, 10, 6, 11, 0},
                                 {2, 0, 6, 2, 1},
                                 {127, 20, 21, 22},
                                 {0x40, 0x51, 0x02, 0x50, 0x00},
                                 Groups(0x0100A8C0),
                                 Groups(0x00FFFFFF)});
  Feed(Hardware(5, description));
  EXPECT_TRUE(not_->Received(CUE_CONSOLE_HARDWARE_INFO).empty());
  std::vector<MessageRef> got = wants->Received(CUE_CONSOLE_HARDWARE_INFO);
  ASSERT_EQ(1u, got.size());
  korvel::int8 frame = 0;
  EXPECT_EQ(0, got[0]->FindInt8("frame", frame));
  EXPECT_EQ(5, frame);
  std::vector<Card> cards = CardsOf(*got[0]);
  // Nine cards: three for the slots, one in the frame's own number, and five for the frame card
  // codes, the code 0 included.
  ASSERT_EQ(9u, cards.size());
  const korvel::uint32 types[] = {10, 10, 37, 14, 17, 15, 9, 19, 0};
  for (size_t i = 0; i < 9; i++) EXPECT_EQ(types[i], cards[i].type) << i;
  // Metered positions 0, 2, 3 go to the first rows, one each, minus one; then rows get 0.
  EXPECT_EQ((std::vector<korvel::int32>{-1, 1}), cards[0].meters);
  // The three metered positions are used up after the first row of this card, so its second row
  // and the rows of the next card get 0.
  EXPECT_EQ((std::vector<korvel::int32>{2, 0}), cards[1].meters);
  EXPECT_EQ((std::vector<korvel::int32>{0, 0}), cards[2].meters);
  // This card's DSP ID is not in the description; it is the number of the frame that sent it.
  EXPECT_EQ(5, cards[3].dspid);
  EXPECT_EQ(-1, cards[4].dspid) << "127 names no DSP";
  EXPECT_EQ(20, cards[5].dspid);
  EXPECT_EQ(-1, cards[6].dspid) << "a link card takes no DSP ID";
  EXPECT_EQ(22, cards[7].dspid);
  // The lowest byte of the number is the first part of the address: 0x0A00A8C0 has C0, which is
  // 192, lowest and 0A, which is 10, highest.
  EXPECT_EQ("192.168.0.10", cards[4].ip);
  MessageRef network;
  ASSERT_EQ(0, got[0]->FindMessage("card", 4, network));
  EXPECT_EQ("192.168.0.1", testing::FirstString(*network, "gateway"));
  EXPECT_EQ("255.255.255.0", testing::FirstString(*network, "netmask"));
  EXPECT_EQ("<none>", cards[5].ip);

  // Frame 0 gets the network card without tracks; slot code 3 names the frame's own address; a
  // short description has only what it holds; a frame above 31 is not taken.
  wants->sent.clear();
  // Four bytes hold the three slot codes and one frame card code; meters, DSP IDs and addresses
  // are cut off.
  Feed(Hardware(0, {3, 12, 1, 7}));
  got = wants->Received(CUE_CONSOLE_HARDWARE_INFO);
  ASSERT_EQ(1u, got.size());
  cards = CardsOf(*got[0]);
  // Three slots, the frame's own card and the one frame card code that arrived. The missing codes
  // make no cards.
  ASSERT_EQ(5u, cards.size());
  // Code 7 gives type 16 here and 17 for frame 5 above, since frame 0 gets the card without
  // tracks.
  const korvel::uint32 shortTypes[] = {4, 30, 12, 14, 16};
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(shortTypes[i], cards[i].type) << i;
  EXPECT_EQ("192.168.0.1", cards[0].ip);
  // Without meter bytes the rows are still there, with 0 in each.
  EXPECT_EQ((std::vector<korvel::int32>{0, 0}), cards[0].meters);
  EXPECT_EQ("<none>", cards[4].ip);
  wants->sent.clear();
  // 32 is the first number above the limit; the description itself is the one accepted before, so
  // only the frame number can be the reason.
  Feed(Hardware(32, description));
  EXPECT_TRUE(wants->Received(CUE_CONSOLE_HARDWARE_INFO).empty());
}

TEST_F(FrameGatewayTest, OutgoingOnlyTheRawItemsOfARawSysexMessageAreFramed) {
  MessageRef raw = korvel::GetMessageFromPool(CUE_RAW_SYSEX_MESSAGE);
  // An item starts at the manufacturer byte and ends before the checksum; F0, checksum and F7 are
  // the gateway's part.
  const Bytes first = {0x1F, 0x7E, 0x11, 0x03, 0x05, 0x01};
  const Bytes second = {0x1F, 0x7E, 0x31, 0x3F, 0x18};
  ASSERT_EQ(0, raw->AddData(CUE_NAME_RAW_SYSEX, korvel::TYPE_CODE_RAW, first.data(), 6));
  ASSERT_EQ(0, raw->AddString("text", "not raw"));  // other fields are not looked at
  ASSERT_EQ(0, raw->AddData(CUE_NAME_RAW_SYSEX, korvel::TYPE_CODE_RAW, second.data(), 5));
  ASSERT_EQ(0, project->GetGateway()->AddOutgoingMessage(raw));
  // The same field and bytes under another code, so the message code alone decides that nothing is
  // framed.
  MessageRef other = korvel::GetMessageFromPool(korvel::FourCC("CPrx"));
  ASSERT_EQ(0, other->AddData(CUE_NAME_RAW_SYSEX, korvel::TYPE_CODE_RAW, first.data(), 6));
  ASSERT_EQ(0, project->GetGateway()->AddOutgoingMessage(other));
  // Both items of the raw message, in the order they were added and as separate sysexes. Nothing
  // from the string field or from the second message may stand between or after them.
  EXPECT_EQ((std::vector<Bytes>{Framed(3, 0x11, 5, {1}), Framed(63, 0x31, 0x18, {})}),
            WireSysexes());
}

TEST_F(FrameGatewayTest, ShortForeignAndUnknownMessagesChangeNothing) {
  TestConsole* a = AddConsole("10.0.0.1");
  // The console asks for hardware descriptions, so a short one that got through would show up in
  // its messages.
  a->Send(Command(CUE_COMMAND_WANT_HW_CONFIG));
  SendAliases();
  a->sent.clear();
  // Six bytes after the window type bring the message to 29, the exact minimum, so the first case
  // below with one byte less tests the limit itself.
  const Bytes full = Console('R', "FIRST", Cat({{1}, Groups(7), Bytes(6, 0)}));
  // Most of the short cases miss their limit by a single byte: 33 bytes for a selection, 19 for a
  // custom button, 11 for a flash begin and 10 for a hardware description. The short pong has the
  // host as target but ends before byte 5, so it has no command at all.
  const struct {
    const char* name;
    Bytes wire;
  } cases[] = {
      {"window request one byte short", Console('R', "FIRST", Cat({{1}, Groups(7), Bytes(5, 0)}))},
      {"selection one byte short", Console('T', "FIRST", Cat({{1}, Bytes(15, 0)}))},
      {"custom button too short", Console('d', "FIRST", Chars("ab"))},
      {"flash begin too short", Host('V', {1, 2, 3, 4, 5}, 59)},
      {"pong too short", Framed(0x3E, VT4SUB, '^', {})},
      {"log line too short", FromFrame(SYSSUB, 3, 1, {})},
      {"hardware too short", FromFrame(SYSSUB, 3, CUE_FRAME_HARDWARE_INFO, {0, 0, 0, 0})},
      {"unknown host command", Host('e', Bytes(30, 1))},
      {"unknown system command", FromFrame(SYSSUB, 3, 9, Bytes(10, 1))},
      {"other subsystem", FromFrame(0x11, 3, 1, Cat({{3}, Chars("abc")}))},
      {"foreign manufacturer", {0xF0, 0x00, 0x20, 0x31, 0x3E, 0x02, 0x5E, 0x01, 0xF7}},
      {"bad checksum",
       [&] {
         Bytes b = full;
         // The byte before the closing F7 is the checksum. The body stays a valid request, so the
         // damaged checksum is the only reason to drop it.
         b[b.size() - 2] ^= 1;
         return b;
       }()},
      {"header only", {0xF0, 0x1F, 0x7E, 0x31, 0x62, 0xF7}},
      {"time code", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7}},
  };
  for (const auto& c : cases) {
    const size_t logs = LogEntries().size();
    Feed(c.wire);
    EXPECT_EQ(logs, LogEntries().size()) << c.name;
    // The console's list was emptied after its setup, so anything in it came from one of these
    // cases; the code of the message is printed to help find it.
    for (const MessageRef& m : a->sent) ADD_FAILURE() << c.name << ": " << m->what;
    EXPECT_TRUE(project->calls.empty()) << c.name;
    EXPECT_TRUE(project->fromGateway.empty()) << c.name;
    EXPECT_EQ(-1, Gateway().GetFlashKind()) << c.name;
  }
  // The full request still works afterwards.
  Feed(full);
  // Shows that the alias table and the reading of the link have survived the damaged and foreign
  // messages before it.
  EXPECT_EQ(1u, a->Received(CUE_CONSOLE_OPEN_WINDOW).size());
}

}  // namespace
}  // namespace vexo
