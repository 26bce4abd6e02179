// The server finder on loopback: pings aimed at responders bound to their own loopback
// addresses on one test port, answers read back through the finder's own transceiver thread.
#include "app/windows/FindServersUDPSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "korvel/qtsupport/QMessageTransceiverThread.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/PortTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

// Different loopback addresses let two responders bind the same port side by side, without any
// datagram leaving the machine.
constexpr uint32 kFirst = 0x7F000002;   // 127.0.0.2
constexpr uint32 kSecond = 0x7F000003;  // 127.0.0.3, "this computer" in the tests below

std::vector<uint8> Flattened(const korvel::Message& m) {
  std::vector<uint8> bytes(m.FlattenedSize());
  m.Flatten(bytes.data());
  return bytes;
}

korvel::Queue<uint32> QueueOf(std::initializer_list<uint32> values) {
  korvel::Queue<uint32> q;
  for (uint32 v : values) (void)q.AddTail(v);
  return q;
}

// Vectors compare by content and order, and gtest prints their items when a comparison fails.
std::vector<uint32> VectorOf(const korvel::Queue<uint32>& q) {
  std::vector<uint32> v;
  for (uint32 i = 0; i < q.GetNumItems(); i++) v.push_back(q[i]);
  return v;
}

// A UDP socket bound to ip:port (0: any), non-blocking; -1 on failure.
int BoundSocket(uint32 ip, uint16 port) {
  // The caller closes a socket it gets; on a failed bind or mode change it is closed here, so -1
  // leaves nothing to release.
  const int sock = korvel::CreateUDPSocket();
  if (sock < 0) return -1;
  if (korvel::BindUDPSocket(sock, port, nullptr, ip) != korvel::B_NO_ERROR ||
      korvel::SetSocketBlockingEnabled(sock, false) != korvel::B_NO_ERROR) {
    korvel::CloseSocket(sock);
    return -1;
  }
  return sock;
}

// Calls the decoder directly with a table of datagrams, so no socket or thread is involved. Each
// row varies one thing: the sender, the port or the bytes.
TEST(FindServersUDPSessionTest, AnswersFromTheDiscoveryPortGetTheSendersAddress) {
  korvel::Message answer(korvel::PR_COMMAND_PING);
  (void)answer.AddString("title", "Stage Left");
  korvel::Message lying(korvel::PR_COMMAND_PING);
  (void)lying.AddString(kFindServersAddressField, "10.0.0.1");  // replaced, whatever its type
  const std::vector<uint8> good = Flattened(answer);
  const std::vector<uint8> lie = Flattened(lying);
  // Three bytes short of a whole message, as a datagram cut by a too small buffer would be.
  const std::vector<uint8> cut(good.begin(), good.end() - 3);
  const std::vector<uint8> noise = {'n', 'o', 'i', 's', 'e'};
  const korvel::Queue<uint32> local = QueueOf({kSecond});
  const struct {
    const char* what;
    const std::vector<uint8>* bytes;
    uint32 sender;
    uint16 port;
    bool passed;
    uint32 ip;
  } kCases[] = {
      {"another computer", &good, kFirst, 14002, true, kFirst},
      {"this computer", &good, kSecond, 14002, true, korvel::KORVEL_LOOPBACK_IP},
      {"an \"ip\" of the sender's own", &lie, kFirst, 14002, true, kFirst},
      {"another port", &good, kFirst, 14102, false, 0},
      {"cut short", &cut, kFirst, 14002, false, 0},
      {"no message", &noise, kFirst, 14002, false, 0},
  };
  for (const auto& c : kCases) {
    const MessageRef m = DecodeFindServersAnswer(
        c.bytes->data(), static_cast<uint32>(c.bytes->size()), c.sender, c.port, 14002, local);
    ASSERT_EQ(m.IsValid(), c.passed) << c.what;
    // A rejected datagram yields a null reference, which the checks below must not dereference.
    if (!c.passed) continue;
    korvel::int32 ip = 0;
    EXPECT_EQ(m->FindInt32(kFindServersAddressField, ip), korvel::B_NO_ERROR) << c.what;
    EXPECT_EQ(static_cast<uint32>(ip), c.ip) << c.what;
    // Exactly one value shows that the sender's own "ip" is gone; the lying message carried it as
    // a string, so finding an int32 alone would not prove that.
    EXPECT_EQ(m->GetNumValuesInName(kFindServersAddressField), 1u) << c.what;
  }
}

// Builds the expected lists from its own reading of the interfaces, so it holds on any machine
// whose interfaces stay the same between the calls. Order counts: the limited broadcast must come
// last.
TEST(FindServersUDPSessionTest, DefaultTargetsAreTheInterfaceBroadcastsThenTheLimitedOne) {
  korvel::Queue<korvel::NetworkInterfaceInfo> interfaces;
  ASSERT_EQ(korvel::GetNetworkInterfaceInfos(interfaces), korvel::B_NO_ERROR);
  std::vector<uint32> expected;
  std::vector<uint32> local;
  for (uint32 i = 0; i < interfaces.GetNumItems(); i++) {
    if (interfaces[i].GetBroadcastAddress() != 0) {
      expected.push_back(interfaces[i].GetBroadcastAddress());
    }
    // Outside the broadcast test on purpose: a loopback interface has nowhere to ping but its
    // address is still this computer's.
    local.push_back(interfaces[i].GetLocalAddress());
  }
  expected.push_back(0xFFFFFFFF);
  const FindServersSettings defaults;
  EXPECT_EQ(defaults.port, 14002);
  EXPECT_EQ(VectorOf(GetFindServersTargets(defaults)), expected);
  EXPECT_EQ(VectorOf(GetFindServersLocalAddresses(defaults)), local);

  // With explicit settings neither list may pick up anything from the system, not even
  // 255.255.255.255.
  FindServersSettings chosen;
  chosen.targets = QueueOf({kFirst, kSecond});
  chosen.systemAddresses = false;
  chosen.localAddresses = QueueOf({kSecond});
  EXPECT_EQ(VectorOf(GetFindServersTargets(chosen)), (std::vector<uint32>{kFirst, kSecond}));
  EXPECT_EQ(VectorOf(GetFindServersLocalAddresses(chosen)), std::vector<uint32>{kSecond});
}

// Two responders on one port, each on its own loopback address; each ping reaches each once, and
// of what comes back only the answers from the discovery port pass.
TEST(FindServersUDPSessionTest, EachPingGoesOnceToEveryTargetAndOnlyDiscoveryAnswersReturn) {
  // On true there is nothing left to do in this process. The rest creates a QCoreApplication, of
  // which a process can have only one at a time.
  if (testing::RunInOwnProcess()) return;
  // QCoreApplication keeps a reference to argc and uses argv later, so both are locals that
  // outlive app.
  int argc = 1;
  char name[] = "finder";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const uint16 port = korvel::testing::UnusedPortBase();
  ASSERT_NE(port, 0);
  const int first = BoundSocket(kFirst, port);
  const int second = BoundSocket(kSecond, port);
  // Port 0 lets the system pick a free port. A datagram from here has an accepted address but the
  // wrong port, so only the port test can reject it.
  const int elsewhere = BoundSocket(kFirst, 0);  // the same address, another port
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(elsewhere, 0);

  FindServersSettings settings;
  settings.targets = QueueOf({kFirst, kSecond});
  settings.port = port;
  settings.systemAddresses = false;
  settings.localAddresses = QueueOf({kSecond});
  korvel::QMessageTransceiverThread thread;
  std::vector<MessageRef> answers;
  QObject::connect(&thread, &korvel::QMessageTransceiverThread::MessageReceived,
                   [&](const MessageRef& m, const korvel::String&) { answers.push_back(m); });
  const FindServersUDPSessionRef session(new FindServersUDPSession(settings));
  const int sock = BoundSocket(0, 0);
  ASSERT_GE(sock, 0);
  ASSERT_EQ(korvel::SetUDPSocketBroadcastEnabled(sock, true), korvel::B_NO_ERROR);
  ASSERT_EQ(thread.AddNewSession(sock, session), korvel::B_NO_ERROR);
  ASSERT_EQ(thread.StartInternalThread(), korvel::B_NO_ERROR);
  ASSERT_EQ(thread.SendMessageToSessions(korvel::GetMessageFromPool(korvel::PR_COMMAND_PING)),
            korvel::B_NO_ERROR);

  // Each responder reads one ping and notes where it came from.
  uint8 buf[4096];
  uint32 finderIP = 0;
  uint16 finderPort = 0;
  std::vector<int> pings(2, 0);
  // The condition is polled, so the counts build up over several calls. It asks for exactly one
  // ping each: a duplicate read before the other responder's ping would push a count to 2 and the
  // wait could not succeed. The sockets are non-blocking, so an empty one does not hold up the
  // other.
  ASSERT_TRUE(testing::WaitFor([&] {
    for (int i = 0; i < 2; i++) {
      // Both pings leave the same finder socket, so finderPort is the same whichever responder was
      // read last.
      const int32 got = korvel::ReceiveDataUDP(i == 0 ? first : second, buf, sizeof(buf), false,
                                               &finderIP, &finderPort);
      if (got > 0) {
        korvel::Message ping;
        EXPECT_EQ(ping.Unflatten(buf, static_cast<uint32>(got)), korvel::B_NO_ERROR);
        EXPECT_EQ(ping.what, korvel::PR_COMMAND_PING);
        pings[i]++;
      }
    }
    return pings[0] == 1 && pings[1] == 1;
  }));

  // What the responders send back: answers from both (the second is "this computer"), and from
  // the discovery port a datagram that is no message and one over the finder's buffer; from
  // another port a good answer.
  korvel::Message answer(korvel::PR_COMMAND_PING);
  (void)answer.AddString("title", "VirtualKZ (Linux)");
  const std::vector<uint8> good = Flattened(answer);
  // The title alone is 3000 characters against a receive buffer of 2048 bytes, so the finder gets
  // a cut message that cannot be unflattened.
  korvel::Message big(korvel::PR_COMMAND_PING);
  (void)big.AddString("title", std::string(3000, 'x').c_str());
  const std::vector<uint8> tooLong = Flattened(big);
  const std::vector<uint8> noise(64, 0xAB);
  // A failed ASSERT in here leaves only the lambda, not the test; a lost send then shows up in the
  // waits below.
  const auto send = [&](int from, const std::vector<uint8>& bytes) {
    ASSERT_EQ(korvel::SendDataUDP(from, bytes.data(), static_cast<uint32>(bytes.size()), true,
                                  korvel::KORVEL_LOOPBACK_IP, finderPort),
              static_cast<korvel::int32>(bytes.size()));
  };
  // The three datagrams to be dropped go first. Were one passed on, it would come ahead of the
  // good answers and upset the count or the addresses checked below.
  send(elsewhere, good);
  send(first, noise);
  send(first, tooLong);
  send(first, good);
  send(second, good);
  ASSERT_TRUE(testing::WaitFor([&] { return answers.size() >= 2; }));
  // A last marker from the discovery port: everything sent before it has been read once it is in.
  korvel::Message marker(korvel::PR_COMMAND_PING);
  (void)marker.AddBool("marker", true);
  send(first, Flattened(marker));
  ASSERT_TRUE(testing::WaitFor([&] { return answers.size() >= 3; }));
  // Two good answers and the marker make three; a fourth would mean that a datagram which should
  // be dropped got through.
  ASSERT_EQ(answers.size(), 3u);
  std::vector<uint32> ips;
  // Stops at two because the third answer is the marker, which has no title.
  for (size_t i = 0; i < 2; i++) {
    korvel::int32 ip = 0;
    ASSERT_EQ(answers[i]->FindInt32(kFindServersAddressField, ip), korvel::B_NO_ERROR);
    ips.push_back(static_cast<uint32>(ip));
    korvel::String title;
    EXPECT_EQ(answers[i]->FindString("title", title), korvel::B_NO_ERROR);
    EXPECT_STREQ(title.Cstr(), "VirtualKZ (Linux)");
  }
  EXPECT_EQ(ips, (std::vector<uint32>{kFirst, korvel::KORVEL_LOOPBACK_IP}));

  // Every further ping goes out again to every target.
  ASSERT_EQ(thread.SendMessageToSessions(korvel::GetMessageFromPool(korvel::PR_COMMAND_PING)),
            korvel::B_NO_ERROR);
  // The counts carry on from 1, so one more ping at each responder brings both to 2.
  ASSERT_TRUE(testing::WaitFor([&] {
    for (int i = 0; i < 2; i++) {
      if (korvel::ReceiveDataUDP(i == 0 ? first : second, buf, sizeof(buf), false) > 0) pings[i]++;
    }
    return pings[0] == 2 && pings[1] == 2;
  }));
  // Stopped while answers still exists: the connected lambda refers to it, and it is destroyed
  // before thread, which was declared earlier.
  thread.ShutdownInternalThread();
  // The finder's own socket is not in this list, as it was handed over in AddNewSession.
  for (int s : {first, second, elsewhere}) korvel::CloseSocket(s);
}

}  // namespace
}  // namespace vexo
