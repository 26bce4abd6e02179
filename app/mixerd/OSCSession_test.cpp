// Tests of the OSC session's life and its built-in methods, on a real server loop with mixerd's
// frame session: OSC packets arrive on a loopback UDP socket, replies are read on the test's
// socket, and what reaches the frames is read on the far end of the hub link.
#include "app/mixerd/OSCSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/mixerd/OSCSessionTestSupport.h"

namespace vexo {
namespace {

using testing::AddressBlob;
using testing::BE32;
using testing::Bytes;
using testing::Concat;
using testing::FloatBytes;
using testing::Message;
using testing::OSCLogRecorder;
using testing::OSCSessionServer;
using testing::PayloadOf;
using testing::RecordingFrameSession;
using testing::Text;
using A = ControlPointAddress;

// Fixture with a running server, OSC session and peer socket for each test. A test either calls
// SentToFrames(), which waits on the hub link, or NextReplyAfterSync(), which waits on the UDP
// socket; the second suits packets that send nothing to the frames.
class OSCSessionTest : public ::testing::Test {
 protected:
  // Being fatal, a failed start skips the test body, so osc.session is set wherever a test uses
  // it.
  void SetUp() override { ASSERT_TRUE(osc.Start()); }

  bool Send(const Bytes& packet) { return osc.Send(packet); }
  std::vector<Bytes> SentToFrames() { return osc.SentToFrames(); }

  // A ping whose reply shows that everything sent before it has been handled.
  Bytes NextReplyAfterSync() {
    // Returns the next datagram, whichever it is. If an earlier packet had been answered and not
    // yet read, that answer would come out here instead of the one to "sync".
    EXPECT_TRUE(Send(Message("/ping", ",s", Text("sync"))));
    return osc.peer.Receive();
  }

  OSCSessionServer osc;
};

TEST_F(OSCSessionTest, PingEchoesItsArgumentsInOnePacket) {
  // "/pong" has five characters and is padded to 8 bytes.
  const Bytes pong = {'/', 'p', 'o', 'n', 'g', 0, 0, 0};
  // No type tags at all: only the address.
  ASSERT_TRUE(Send(Text("/ping")));
  EXPECT_EQ(pong, osc.peer.Receive());
  ASSERT_TRUE(Send(Message("/ping", ",i", BE32(7))));
  EXPECT_EQ(Concat({pong, Text(",i"), BE32(7)}), osc.peer.Receive());

  // 2036 bytes of arguments still fit beside "/pong"; 2040 do not.
  const Bytes fits = Concat({Text(",b"), testing::Blob(Bytes(2028, 0x5A))});
  ASSERT_EQ(2036u, fits.size());
  ASSERT_TRUE(Send(Concat({Text("/ping"), fits})));
  const Bytes reply = osc.peer.Receive();
  ASSERT_EQ(2044u, reply.size());
  EXPECT_EQ(Concat({pong, fits}), reply);

  const Bytes tooMany = Concat({Text(",b"), testing::Blob(Bytes(2032, 0x5A))});
  ASSERT_EQ(2040u, tooMany.size());
  ASSERT_TRUE(Send(Concat({Text("/ping"), tooMany})));
  // The oversized ping gets no reply, not even a shortened one: the next datagram already answers
  // "sync".
  EXPECT_EQ(Concat({pong, Text(",s"), Text("sync")}), NextReplyAfterSync());
}

TEST_F(OSCSessionTest, FrameCommandsGoToTheirPlayers) {
  struct Case {
    const char* what;
    Bytes packet;
    // The full list expected on the hub link, in order; an empty one means that the command must
    // send nothing.
    std::vector<Bytes> payloads;
  };
  // For "/go" an absent, mistyped or cut-off player becomes 0, but "/stop" then sends no player
  // byte at all. For "/moveby" the first integer gives the direction, 1 as 0x4D and -1 as 0x4E,
  // and the second the player, 0 by default. Without a readable first integer nothing is sent.
  const Case cases[] = {
      {"go without arguments", Text("/go"), {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x00}}},
      {"go player 3", Message("/go", ",i", BE32(3)), {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x03}}},
      {"go with a float", Message("/go", ",f", FloatBytes(1.0f)),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x00}}},
      // The tags promise an integer the message does not hold: the default player.
      {"go cut short", Message("/go", ",i"), {{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x00}}},
      {"stop without arguments", Text("/stop"), {{0x1F, 0x7E, 0x10, 0x3F, 0x0D}}},
      {"stop cut short", Message("/stop", ",i"), {{0x1F, 0x7E, 0x10, 0x3F, 0x0D}}},
      {"stop player 5", Message("/stop", ",i", BE32(5)), {{0x1F, 0x7E, 0x10, 0x3F, 0x0D, 0x05}}},
      {"moveby -1 on player 2", Message("/moveby", ",ii", Concat({BE32(-1), BE32(2)})),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x4E, 0x02}}},
      {"moveby 1 on player 0", Message("/moveby", ",i", BE32(1)),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x4D, 0x00}}},
      {"moveby second integer missing", Message("/moveby", ",ii", BE32(1)),
       {{0x1F, 0x7E, 0x11, 0x3F, 0x4D, 0x00}}},
      {"moveby without arguments", Text("/moveby"), {}},
      {"moveby cut short", Message("/moveby", ",i"), {}},
      {"moveby with a string", Message("/moveby", ",s", Text("1")), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Send(c.packet));
    // SentToFrames() ends at a stop of player 63, so no case here may use that command with that
    // player: it would be taken for the marker.
    EXPECT_EQ(c.payloads, SentToFrames());
  }
}

TEST_F(OSCSessionTest, RecallSetsTheActiveCueOrSubcueOfAPlayer) {
  struct Case {
    const char* what;
    Bytes packet;
    A address;     // where the number lands; all zero: nothing is set
    int32 number;
  };
  // The first integer chooses cue (0) or subcue (1), the second is the number to recall and the
  // third the player, 0 when absent. The player ends up in the last slot of the address. With
  // fewer than two readable integers nothing is set.
  const Case cases[] = {
      {"cue 12 on player 0", Message("/recall", ",ii", Concat({BE32(0), BE32(12)})),
       A(kz::Automation, kz::Active, kz::Cue, kz::ID, 0), 12},
      {"subcue 5 on player 3", Message("/recall", ",iii", Concat({BE32(1), BE32(5), BE32(3)})),
       A(kz::Automation, kz::Active, kz::Subcue, kz::ID, 3), 5},
      {"one integer only", Message("/recall", ",i", BE32(0)), A(), 0},
      {"two tags, one integer", Message("/recall", ",ii", BE32(0)), A(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Send(c.packet));
    const std::vector<Bytes> sent = SentToFrames();
    if (c.address == A()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(2u, sent.size());  // the value, then the end of the batch
    std::vector<testing::ValueBlock> blocks;
    // The value blocks start after the first 6 bytes of the payload.
    ASSERT_TRUE(testing::ReadValueBlocks(sent[0], 6, blocks));
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(c.number, blocks[0].value.GetInt32());
    // The block carries the legacy form of the address, so the expected one is converted first.
    EXPECT_EQ(testing::LegacyOf(c.address), blocks[0].first);
  }
}

TEST_F(OSCSessionTest, LogWritesTheTextAtTheGivenLevel) {
  struct Case {
    const char* what;
    Bytes packet;
    int level;
    std::string text;
  };
  // Levels are limited to 1 to 6, but -1 ends at 6 and not at 1. Without an integer in front the
  // level is 4. The line feed becomes a blank, so one packet cannot write two lines. The
  // unterminated "abcd" fills the message to its last byte, and reading must stop there.
  const Case cases[] = {
      {"level 0 becomes 1, blanks trimmed", Message("/log", ",is", Concat({BE32(0), Text(" t ")})),
       1, "t"},
      {"level 9 becomes 6", Message("/log", ",is", Concat({BE32(9), Text("nine")})), 6, "nine"},
      {"level -1 becomes 6", Message("/log", ",is", Concat({BE32(-1), Text("neg")})), 6, "neg"},
      {"a string alone at level 4", Message("/log", ",s", Text("plain")), 4, "plain"},
      {"no arguments: an empty line", Text("/log"), 4, ""},
      {"an integer alone: an empty line", Message("/log", ",i", BE32(2)), 4, ""},
      {"a line feed cannot forge a line",
       Message("/log", ",s", Text("a\n12:00 [C] forged")), 4, "a 12:00 [C] forged"},
      {"text without its NUL is cut at the message end",
       Concat({Text("/log"), Text(",s"), Bytes({'a', 'b', 'c', 'd'})}), 4, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew in each round, so that the count below concerns this packet.
    OSCLogRecorder log;
    ASSERT_TRUE(Send(c.packet));
    (void)NextReplyAfterSync();
    int matching = 0;
    for (const auto& l : osc.LogLines(log)) {
      // Level and text must both match exactly, and the count of 1 also rules out a line written
      // twice.
      matching += (l.level == c.level && testing::WithoutNewline(l.text) == c.text) ? 1 : 0;
    }
    EXPECT_EQ(1, matching);
  }
}

TEST_F(OSCSessionTest, PythonCommandsAreRefusedAndNamed) {
  struct Case {
    Bytes packet;
    std::string line;  // empty: no call at all
  };
  // Both the integer and the string must be readable for a call to be made; the last two packets
  // lack the string. "print(1)" has 8 characters, the length named in the line.
  const Case cases[] = {
      {Message("/python", ",is", Concat({BE32(3), Text("x")})), "target 3 dropped"},
      {Message("/python", ",is", Concat({BE32(16383), Text("print(1)")})),
       "target 16383 (inline script, 8 bytes) refused"},
      {Message("/python", ",i", BE32(3)), ""},
      {Message("/python", ",is", BE32(3)), ""},
  };
  for (const Case& c : cases) {
    OSCLogRecorder log;
    ASSERT_TRUE(Send(c.packet));
    (void)NextReplyAfterSync();
    int calls = 0;
    bool named = false;
    for (const auto& l : osc.LogLines(log)) {
      // Filters by the part common to both refusals, so calls counts script commands whatever
      // became of them.
      if (l.text.find("Script command for target") == std::string::npos) continue;
      calls++;
      named = named || (l.level == 2 && l.text.find(c.line) != std::string::npos);
    }
    EXPECT_EQ(c.line.empty() ? 0 : 1, calls) << c.line;
    // With an empty line find() would match anything, so named says nothing in those cases and is
    // left unchecked.
    if (!c.line.empty()) {
      EXPECT_TRUE(named) << c.line;
    }
  }
  // Starts at 0 so that the -1 expected below can come from nowhere but the call.
  int result = 0;
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    result = s.GetMixerSession()->SendPythonCommandMessage(3, korvel::String("x"));
  }));
  EXPECT_EQ(-1, result);
}

TEST_F(OSCSessionTest, NybblizedPacketsBecomeBytes) {
  // Pairs are joined high half first: 2 and 15 give 0x2F, 7 and 0 give 0x70. The fifth has no
  // partner and is dropped.
  const uint8 nybbles[] = {2, 15, 7, 0, 4};
  std::vector<uint8> tooMany(kOSCMaxNybbles + 1, 1);
  std::vector<uint8> most(kOSCMaxNybbles, 3);
  // Starts at 1, which is neither of the expected results, so a call that did not run is noticed.
  int results[3] = {1, 1, 1};
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    results[0] = s.SendNybblizedOSCPacket(korvel::KORVEL_LOOPBACK_IP, osc.peer.port, nybbles, 5);
    results[1] = s.SendNybblizedOSCPacket(korvel::KORVEL_LOOPBACK_IP, osc.peer.port,
                                          tooMany.data(), kOSCMaxNybbles + 1);
    results[2] = s.SendNybblizedOSCPacket(korvel::KORVEL_LOOPBACK_IP, osc.peer.port, most.data(),
                                          kOSCMaxNybbles);
  }));
  EXPECT_EQ(0, results[0]);
  EXPECT_EQ(-1, results[1]);
  EXPECT_EQ(0, results[2]);
  EXPECT_EQ(Bytes({0x2F, 0x70}), osc.peer.Receive());
  // The refused packet between the two sent nothing, so the second datagram belongs to the longest
  // permitted input: each pair of 3s gives 0x33, 2048 bytes in all.
  EXPECT_EQ(Bytes(2048, 0x33), osc.peer.Receive());
}

TEST_F(OSCSessionTest, BuiltInMethodsAreMadeOnceInTheirOrder) {
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  bool allBuiltIn = true;
  bool contextIsSession = true;
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    OSCContainer* top = s.GetTopLevelOSCContainer();
    ASSERT_NE(nullptr, top);
    auto it = top->GetMethods().GetIterator();
    // Walks the table in its own order, which the comparison of names relies on; a null value ends
    // it.
    for (const OSCMethodRef* m; (m = it.GetNextValue()) != nullptr;) {
      names.push_back((*m)->GetName().Cstr());
      descriptions.push_back((*m)->GetDescription().Cstr());
      // Joined with && so that a single miss is still visible after the loop.
      allBuiltIn = allBuiltIn && s.IsBuiltInName((*m)->GetName());
      contextIsSession = contextIsSession && (*m)->GetContext() == &s;
    }
  }));
  EXPECT_EQ(testing::BuiltInNames(), names);
  EXPECT_TRUE(allBuiltIn);
  EXPECT_TRUE(contextIsSession);
  // Fatal because the next checks use the entries 0 and 17.
  ASSERT_EQ(18u, descriptions.size());
  EXPECT_EQ("Recall next cue in current cue list", descriptions[0]);
  EXPECT_EQ("Cancel all your subscriptions", descriptions[17]);
}

TEST_F(OSCSessionTest, MethodUsageCountsRemoveAMethodAtZero) {
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    ASSERT_NE(nullptr, s.GetTopLevelOSCContainer());
    // A method has to be created before it can be counted; an unknown name is refused.
    EXPECT_EQ(-1, s.ReferenceMethod("mapped"));
    EXPECT_EQ(0, s.CreateNewMethod("mapped", nullptr, "user", nullptr));
    EXPECT_FALSE(s.IsBuiltInName(korvel::String("mapped")));
    // Creating a method counts for nothing by itself: two references are undone by two releases,
    // and the second removes the method. A further release then fails, as the name is unknown
    // again.
    EXPECT_EQ(0, s.ReferenceMethod("mapped"));
    EXPECT_EQ(0, s.ReferenceMethod("mapped"));
    EXPECT_EQ(0, s.UnreferenceMethod("mapped"));
    EXPECT_TRUE(s.GetTopLevelOSCContainer()->GetMethod("mapped").IsValid());
    EXPECT_EQ(0, s.UnreferenceMethod("mapped"));
    EXPECT_FALSE(s.GetTopLevelOSCContainer()->GetMethod("mapped").IsValid());
    EXPECT_EQ(-1, s.UnreferenceMethod("mapped"));
  }));
}

TEST_F(OSCSessionTest, CallsOverTCPGoToTheSessionNamedByTheirIP) {
  int heardBefore = 0, heardAfter = 0;
  bool unknownDropped = false;
  ASSERT_TRUE(osc.OnOSC([&](testing::LoopbackOSCSession& s) {
    heardBefore = s.heard;
    const uint32 id = static_cast<uint32>(strtoul(s.GetSessionIDString(), nullptr, 10));
    // With port 0 the number in place of the IP is read as a session ID. A successful lookup also
    // counts as a sign of life from the client.
    EXPECT_EQ(&s, OSCSession::GetContextSession(&s, id, 0));
    // An ID that no session has gives null, and so does a null context, whatever the port. Neither
    // counts as being heard from, hence the increase of exactly 1 below.
    unknownDropped = (OSCSession::GetContextSession(&s, id + 1000, 0) == nullptr);
    EXPECT_EQ(nullptr, OSCSession::GetContextSession(nullptr, id, 9000));
    heardAfter = s.heard;
  }));
  EXPECT_TRUE(unknownDropped);
  EXPECT_EQ(heardBefore + 1, heardAfter);
}

TEST(OSCSessionAttachTest, WithoutAFrameSessionTheSessionIsDropped) {
  testing::MixerServerThread host;  // the host daemon's mixer session is no frame session
  ASSERT_TRUE(host.Start());
  OSCLogRecorder log;
  const int fd = korvel::CreateUDPSocket();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, korvel::BindUDPSocket(fd, 0, nullptr, korvel::KORVEL_LOOPBACK_IP));
  status_t added = 0;
  std::vector<testing::DBTestLogCapture::Line> lines;
  ASSERT_TRUE(host.RunOnServer([&](korvel::ReflectServer& s) {
    // Attaching fails inside OSCSession, and LoopbackOSCSession then returns before it registers
    // itself as the process's UDP session, so no pointer to the dropped session stays behind.
    added = s.AddNewSession(
        korvel::AbstractReflectSessionRef(new testing::LoopbackOSCSession), fd);
    lines = log.Lines();
  }));
  EXPECT_EQ(-1, added);
  EXPECT_EQ(0, host.CountSessions<OSCSession>());
  int found = 0;
  for (const auto& l : lines) {
    found += (l.level == 2 &&
              testing::WithoutNewline(l.text) == "OSCSession couldn't find the gateway!")
                 ? 1
                 : 0;
  }
  EXPECT_EQ(1, found);
}

// Runs a command line and gives its exit status.
int RunCommand(const std::string& command) {
  // -1 means that no child could be started. A program the shell cannot find shows up as exit
  // status 127, so it fails the caller's check for 0.
  const int status = std::system(command.c_str());
  return (status == -1) ? -1 : WEXITSTATUS(status);
}

TEST_F(OSCSessionTest, ARealOSCSenderFiresAPlayer) {
  const std::string port = std::to_string(osc.oscPort);
  // The commands run one after the other, so the datagrams arrive in the order in which the
  // payloads are compared.
  ASSERT_EQ(0, RunCommand("oscsend 127.0.0.1 " + port + " /go i 3"));
  ASSERT_EQ(0, RunCommand("oscsend 127.0.0.1 " + port + " /moveby ii -1 2"));
  std::vector<Bytes> payloads;
  while (payloads.size() < 2) {
    const Bytes b = osc.frames.hub.Next();
    // Next() gives an empty result when nothing came; leaving the loop then lets the comparison
    // fail instead of waiting forever.
    if (b.empty()) break;
    payloads.push_back(PayloadOf(b));
  }
  EXPECT_EQ(std::vector<Bytes>({{0x1F, 0x7E, 0x11, 0x3F, 0x50, 0x03},
                                {0x1F, 0x7E, 0x11, 0x3F, 0x4E, 0x02}}),
            payloads);
}

}  // namespace
}  // namespace vexo
