// Tests of the Lemur reboot monitor: the restart reply format, the ping schedule, restart
// detection with its placeholder upload over real loopback sockets, and the OSC-state resends.
#include "app/cued/LemurRebootDetectSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/cued/CuedServicesTestSupport.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SendSupportFileSession.h"

namespace vexo {
namespace {

using korvel::testing::LoopThread;
using korvel::testing::ScopedLogCollector;
using korvel::testing::StoppableServer;
using korvel::uint32;
using korvel::uint64;
using testing::Loopback;
using testing::UdpPeer;

// This is atomic because the placeholder upload test runs the server loop in a second thread while
// the test's own thread sets the time.
std::atomic<uint64> gNow{1000};
uint64 TestClock() { return gNow.load(); }

// Reply: an OSC message "/lemur" ",sii" with the string and the two integers.
std::string Reply(const std::string& text, uint32 first, uint32 second) {
  // The length 16 is passed because the literal holds zero bytes, at which a plain C string would
  // end. The address fills 8 bytes, and the four tag characters need a terminator, so they take 8
  // as well.
  std::string b("/lemur\0\0,sii\0\0\0\0", 16);
  b += text;
  // This adds one to four zero bytes, so the string always gets a terminator: "Lemur" gets 3,
  // while "abcd" and "" get a whole word of 4.
  b.append(4 - text.size() % 4, '\0');
  for (uint32 v : {first, second}) {
    // OSC integers are big-endian, so the top byte goes first.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  }
  return b;
}

bool IsRestart(const std::string& b) {
  return IsLemurRestartReply(reinterpret_cast<const korvel::uint8*>(b.data()),
                             static_cast<uint32>(b.size()));
}

TEST(LemurReplyTest, OnlyAWellFormedReplyWithSecondIntegerZeroIsARestart) {
  const std::string good = Reply("Lemur", 7, 0);
  std::string badPad = good;
  // The string starts at byte 16, so byte 21 is its terminator and byte 22 is pure padding. The
  // string itself still reads as "Lemur", and only a check of the padding can reject the reply.
  badPad[22] = 'x';  // the padding after "Lemur\0"
  std::string badTagPad = good;
  // Byte 12 ends the tags and byte 13 is padding, so the tags still compare equal to ",sii" here.
  badTagPad[13] = 1;
  // The well-formed "Lemur" reply is 32 bytes: 16 of address and tags, 8 of padded string and 8 of
  // integers. The cuts at 31, 19 and 12 bytes therefore end in the last integer, in the string and
  // right after the tag letters.
  const struct {
    const char* what;
    std::string bytes;
    bool restart;
  } cases[] = {
      {"restart", good, true},
      {"string of four (a whole pad word)", Reply("abcd", 1, 0), true},
      {"empty string", Reply("", 1, 0), true},
      {"second integer set", Reply("Lemur", 7, 1), false},
      {"ends inside the integers", good.substr(0, good.size() - 1), false},
      {"ends inside the string", good.substr(0, 19), false},
      {"only the address and tags", good.substr(0, 12), false},
      {"badly padded string", badPad, false},
      {"badly padded tags", badTagPad, false},
      {"other tags", std::string("/lemur\0\0,sif\0\0\0\0Lemur\0\0\0\0\0\0\0\0\0\0\0", 32), false},
      {"other address", std::string("/lemus\0\0,sii\0\0\0\0Lemur\0\0\0\0\0\0\0\0\0\0\0", 32), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.restart, IsRestart(c.bytes));
  }
}

// RecordingMixerMonitor: stands where the mixer monitor is, with its node, keeping what it gets.
class RecordingMixerMonitor : public CueSession {
 public:
  const char* GetTypeName() const override { return "Recording Mixer Monitor"; }
  korvel::status_t AttachedToServer() override {
    if (CueSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // The node is what lets the monitor's resend messages find this session, so it must be
    // attached before a resend falls due.
    return SetDataNode(MIXER_MONITOR_NODE, GetBlankMessage(), true, true, false);
  }
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef& msg,
                                  void*) override {
    received.push_back(msg);
  }
  std::vector<korvel::MessageRef> received;
};

class LemurMonitorTest : public ::testing::Test {
 protected:
  // The clock is a global shared by all tests, so each one starts it again at 1000.
  void SetUp() override { gNow = 1000; }
  void TearDown() override {
    // The loop thread has to be finished before Cleanup takes down the sessions it works on.
    loop.Stop();
    server.Cleanup();
  }
  // Attach: the monitor on a loopback socket of its own, pinging the stand-in controller.
  void Attach() {
    // Port 0 lets the system choose a free port, so tests don't collide on the default one. Pings
    // go to the UDP peer alone instead of the broadcast address, and placeholder uploads go to the
    // TCP listener.
    monitor.SetRef(new LemurRebootDetectSession(0, Loopback(), controller.GetPort(),
                                                device.GetPort()));
    monitor->SetRunTimeClock(&TestClock);
    const int sock = korvel::CreateUDPSocket();
    ASSERT_GE(sock, 0);
    ASSERT_EQ(0, server.AddNewSession(monitor, sock));
    // A port other than 0 shows that the socket was bound during the attach; Deliver sends to it.
    ASSERT_NE(0, monitor->GetBoundPort());
  }
  // Deliver: the controller's datagram, read by the monitor.
  void Deliver(const std::string& bytes) {
    ASSERT_TRUE(controller.SendTo(monitor->GetBoundPort(), bytes));
    // Even over loopback the datagram may not be readable at once, so this waits before the
    // non-blocking read.
    ASSERT_TRUE(testing::WaitReadable(monitor->GetSessionSelectSocket()));
    // DoInput counts the whole datagram as read even when the reply is then ignored. The direct
    // call keeps the test in one thread, so it must not be used while the loop runs.
    EXPECT_EQ(static_cast<korvel::int32>(bytes.size()), monitor->DoInput(*monitor, 1 << 20));
  }

  UdpPeer controller;
  testing::TcpListener device;
  StoppableServer server;
  // The loop holds a reference to the server and is declared after it, so it is destroyed first.
  LoopThread loop{server};
  LemurRebootDetectSessionRef monitor;
};

TEST_F(LemurMonitorTest, FirstActivationPlansThePingsAndLaterOnesMoveNothing) {
  Attach();
  EXPECT_EQ(korvel::KORVEL_TIME_NEVER, monitor->GetNextPingTime());
  // These two transfers are never added to the server; they only serve as distinct pointers to
  // compare.
  korvel::AbstractReflectSessionRef first(new SendSupportFileSession(
      "a.jzml", SUPPORT_FILE_PROTOCOL_LEMUR, 1, 8002, korvel::ByteBufferRef(), 0, 0, false));
  korvel::AbstractReflectSessionRef second(new SendSupportFileSession(
      "b.jzml", SUPPORT_FILE_PROTOCOL_LEMUR, 2, 8002, korvel::ByteBufferRef(), 0, 0, false));
  monitor->SetLemurAddressActive(0x0A000001, true, first);
  EXPECT_EQ(1000u + 5000000u, monitor->GetNextPingTime());
  EXPECT_EQ(1000u + 1000000u, monitor->GetHoldOffTime(0x0A000001));
  EXPECT_EQ(first.GetItemPointer(), monitor->GetSendingSession(0x0A000001).GetItemPointer());

  gNow = 3000;
  monitor->SetLemurAddressActive(0x0A000002, true, second);
  // The second activation came at 3000, yet the ping stays at 5001000, as planned by the first.
  // Only the new controller's hold-off counts from 3000.
  EXPECT_EQ(1000u + 5000000u, monitor->GetNextPingTime());
  EXPECT_EQ(3000u + 1000000u, monitor->GetHoldOffTime(0x0A000002));
  EXPECT_FALSE(monitor->GetSendingSession(0x0A000002).IsValid());

  monitor->SetLemurAddressActive(0x0A000001, false, korvel::AbstractReflectSessionRef());
  // One controller is still watched, so the schedule stands. It goes back to never only when the
  // last one is removed.
  EXPECT_EQ(1000u + 5000000u, monitor->GetNextPingTime());
  monitor->SetLemurAddressActive(0x0A000002, false, korvel::AbstractReflectSessionRef());
  EXPECT_EQ(korvel::KORVEL_TIME_NEVER, monitor->GetNextPingTime());
}

TEST_F(LemurMonitorTest, PingsGoOutWhenDueAndThenEverySecond) {
  Attach();
  monitor->SetLemurAddressActive(Loopback(), true, korvel::AbstractReflectSessionRef());
  std::string got;
  // Activation at 1000 puts the first ping at 5001000, so this pulse is one microsecond early.
  monitor->Pulse(5000999, 5000999);
  EXPECT_FALSE(controller.Receive(got, 100));
  monitor->Pulse(5001000, 5001000);
  ASSERT_TRUE(controller.Receive(got));
  EXPECT_EQ(std::string("/lemur\0\0", 8), got);
  // The next ping is one second after this one: 5001000 + 1000000.
  EXPECT_EQ(6001000u, monitor->GetNextPingTime());
  monitor->Pulse(6000999, 6000999);
  EXPECT_FALSE(controller.Receive(got, 100));
  monitor->Pulse(6001000, 6001000);
  EXPECT_TRUE(controller.Receive(got));
  EXPECT_EQ(0u, monitor->GetPingErrorCount());
}

TEST_F(LemurMonitorTest, FailedPingsAreLoggedNineTimesThenOnceSuppressed) {
  // Without a socket every ping fails.
  monitor.SetRef(new LemurRebootDetectSession(0, Loopback(), controller.GetPort(), 1));
  monitor->SetRunTimeClock(&TestClock);
  // With -1 for the socket the session is attached but has nothing to send through.
  ASSERT_EQ(0, server.AddNewSession(monitor, -1));
  monitor->SetLemurAddressActive(Loopback(), true, korvel::AbstractReflectSessionRef());
  ScopedLogCollector log;
  uint64 now = monitor->GetNextPingTime();
  // Each pulse comes exactly when a ping is due, so 14 pulses make 14 failures: nine get their own
  // line, and the suppression line appears once for the rest.
  for (int i = 0; i < 14; i++, now += 1000000) monitor->Pulse(now, now);
  EXPECT_EQ(14u, monitor->GetPingErrorCount());
  EXPECT_EQ(9, log->CountLinesContaining("Error sending Lemur ping packet"));
  EXPECT_EQ(1, log->CountLinesContaining("Too many Lemur ping packet errors, I'll be suppressing "
                                         "them from now on."));
  // The loop leaves now one second past the last pulse, at 5001000 + 14 * 1000000 = 19001000,
  // which must be the next ping time although every ping failed.
  EXPECT_EQ(now, monitor->GetNextPingTime());  // pinging goes on
}

TEST_F(LemurMonitorTest, ARestartReplyStartsAPlaceholderUploadOnlyWhenItCounts) {
  // Activation at 1000 sets the hold-off to 1001000. A reply at exactly that time is still inside
  // it, and one microsecond later it counts. The cut at 26 bytes falls inside the first integer.
  const struct {
    const char* what;
    uint32 activeIP;
    uint64 replyTime;
    std::string reply;
    bool upload;
  } cases[] = {
      {"active, past its hold-off", Loopback(), 1001001, Reply("Lemur", 3, 0), true},
      {"second integer set", Loopback(), 1001001, Reply("Lemur", 3, 9), false},
      {"not an active address", 0x0A000009, 1001001, Reply("Lemur", 3, 0), false},
      {"inside the hold-off", Loopback(), 1001000, Reply("Lemur", 3, 0), false},
      {"reply ends early", Loopback(), 1001001, Reply("Lemur", 3, 0).substr(0, 26), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gNow = 1000;
    Attach();
    // Replies always come from the loopback address, so a case that activates another address
    // tests a sender that is not watched.
    monitor->SetLemurAddressActive(c.activeIP, true, korvel::AbstractReflectSessionRef());
    gNow = c.replyTime;
    // The count is taken before the reply, so any difference is the upload session that the reply
    // started.
    const uint32 before = server.GetNumSessions();
    Deliver(c.reply);
    const korvel::AbstractReflectSessionRef upload = monitor->GetSendingSession(Loopback());
    EXPECT_EQ(c.upload, upload.IsValid());
    EXPECT_EQ(before + (c.upload ? 1 : 0), server.GetNumSessions());
    if (upload.IsValid()) {
      const SendSupportFileSession* s =
          dynamic_cast<const SendSupportFileSession*>(upload.GetItemPointer());
      ASSERT_NE(nullptr, s);
      EXPECT_EQ("(no project sent)", std::string(s->GetName().Cstr()));
      EXPECT_EQ(SUPPORT_FILE_PROTOCOL_LEMUR, s->GetProtocol());
      EXPECT_EQ(device.GetPort(), s->GetDestinationPort());
      // While it is listed, a second restart reply starts nothing more.
      Deliver(c.reply);
      EXPECT_EQ(before + 1, server.GetNumSessions());
    }
    // Each case attaches a monitor of its own, so the old sessions must be gone before the next
    // round.
    server.Cleanup();
  }
}

TEST_F(LemurMonitorTest, PlaceholderUploadReachesTheControllerAndReportsItOnline) {
  Attach();
  monitor->SetLemurAddressActive(Loopback(), true, korvel::AbstractReflectSessionRef());
  // 1 << 30 is 1073741824, far beyond the hold-off at 1001000.
  gNow = 1u << 30;  // long past the hold-off
  // The collector must be in place before the loop starts, or the line awaited below could be
  // logged unseen.
  ScopedLogCollector log;
  loop.Start();
  ASSERT_TRUE(controller.SendTo(monitor->GetBoundPort(), Reply("Lemur", 1, 0)));
  ASSERT_TRUE(device.Accept());
  std::string got;
  // The packet has no fixed size here, so the test reads until the uploader closes the connection.
  ASSERT_TRUE(testing::ReadToEnd(device.GetLink(), got));
  const korvel::ByteBufferRef expected =
      BuildLemurProjectPacket("(no project sent)", nullptr, 0, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(expected->GetData()), expected->GetSize()),
            got);
  // No frame project session was added to this server, so the monitor has nobody to recall a cue
  // and only logs.
  EXPECT_TRUE(log->WaitForLine("Lemur at 127.0.0.1 is back online (no cue recalled)."));
  // The loop must stop before the resend table is read, since its thread may change that table.
  loop.Stop();
  // The placeholder asks for no OSC-state resend.
  EXPECT_EQ(0u, monitor->GetResendTime(Loopback()));
}

TEST_F(LemurMonitorTest, DueResendGoesToTheMixerMonitorOnce) {
  korvel::Ref<RecordingMixerMonitor> mixer(new RecordingMixerMonitor);
  ASSERT_EQ(0, server.AddNewSession(mixer, -1));
  Attach();
  monitor->SetLemurAddressActive(0x0A000005, true, korvel::AbstractReflectSessionRef());
  // The later resend is scheduled first, so the order checked below can only come from the due
  // times, 1001000 and 2001000. The second address is not watched, which shows that a resend
  // doesn't need an active controller.
  monitor->ScheduleOSCResend(0x0A000005, 2000000);
  monitor->ScheduleOSCResend(0x0A000006, 1000000);
  EXPECT_EQ(2001000u, monitor->GetResendTime(0x0A000005));
  EXPECT_EQ(2001000u, monitor->GetHoldOffTime(0x0A000005));
  // The pulse time is the earliest of everything pending: the resend at 1001000 comes before the
  // other resend and before the first ping at 5001000.
  EXPECT_EQ(1001000u, monitor->GetPulseTime(0, korvel::KORVEL_TIME_NEVER));

  monitor->Pulse(1000999, 1000999);
  EXPECT_TRUE(mixer->received.empty());
  // By now both resends are due, and a single pulse must send them both.
  monitor->Pulse(2001000, 2001000);
  ASSERT_EQ(2u, mixer->received.size());
  std::vector<korvel::int32> ips;
  for (const korvel::MessageRef& m : mixer->received) {
    EXPECT_EQ(MIXER_COMMAND_RESEND_OSC_STATE, m->what);
    korvel::int32 ip = 0;
    EXPECT_EQ(0, m->FindInt32("ip", ip));
    ips.push_back(ip);
  }
  EXPECT_EQ((std::vector<korvel::int32>{0x0A000006, 0x0A000005}), ips);
  EXPECT_EQ(0u, monitor->GetResendTime(0x0A000005));
  // This is still before the first ping, and both resends were removed when sent, so nothing more
  // may arrive.
  monitor->Pulse(3001000, 3001000);
  EXPECT_EQ(2u, mixer->received.size());
}

}  // namespace
}  // namespace vexo
