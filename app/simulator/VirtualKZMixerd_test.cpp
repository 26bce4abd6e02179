// Tests of mixerd as a real child process of the simulator executable, against the real hub as
// another child process, with a scripted simulated frame on the hub that answers pings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/mixerd/OSCTransportTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/TableAddressSet.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::PayloadOf;
using testing::SysexOf;
using testing::VirtualKZRun;

// A connection to the hub registered as the simulated frame (client type 13).
class ScriptedFrame {
 public:
  ~ScriptedFrame() { Close(); }
  bool Connect(korvel::uint16 hubPort) {
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(hubPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd < 0 || connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    reader.SetFD(_fd);
    return Send({0x1F, 0x7E, 0x30, 0x3F, 0x00, 13, 0x00, 0x00});
  }
  bool Send(const Bytes& payload) {
    const Bytes b = SysexOf(payload);
    return send(_fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
  }
  // Waits for mixerd's general ping (within 15 s) and answers with a 16-value pong.
  bool AnswerPing(korvel::uint8 frame, korvel::uint16 bootID) {
    for (int i = 0; i < 200; i++) {
      const Bytes p = PayloadOf(reader.Next(15000));
      if (p.empty()) return false;
      if (p.size() == 5 && p[2] == 0x00 && p[4] == 0x21) {
        Bytes pong = {0x1F, 0x7E, 0x00, 0x3E, frame, 0x21};
        for (korvel::uint16 v = 0; v < 16; v++) {
          const korvel::uint16 value = (v == 15) ? bootID : v;
          pong.push_back(static_cast<korvel::uint8>(value & 0x7F));
          pong.push_back(static_cast<korvel::uint8>(value >> 7));
        }
        return Send(pong);
      }
    }
    return false;
  }
  void Close() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }
  testing::SysexReader reader;

 private:
  int _fd = -1;
};

class VirtualKZMixerdTest : public testing::PrivateDaemonsTest {
 protected:
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(VirtualKZMixerdTest, ServesClientsTracksTheFrameOnTheHubAndComesBackAfterTheHubReturns) {
  const std::string hubPort = std::to_string(testing::FreePort());
  const korvel::uint16 port = testing::FreePort();
  std::unique_ptr<VirtualKZRun> hub(
      new VirtualKZRun(Words({"kztcpcomd", "port=" + hubPort, "noudp"})));
  ASSERT_TRUE(hub->WaitForOutput("kztcpcomd: serving TCP port")) << hub->Output();
  ScriptedFrame frame;
  ASSERT_TRUE(frame.Connect(static_cast<korvel::uint16>(std::stoi(hubPort))));

  const korvel::uint16 oscPort = testing::FreePort();
  VirtualKZRun mixerd(Words({"mixerd", "port=" + std::to_string(port),
                             "host=127.0.0.1:" + hubPort, "disablebatchsend",
                             "disablecompression", "oscport=" + std::to_string(oscPort)}));
  const std::string serving = "mixerd serving clients on TCP port " + std::to_string(port);
  size_t servingEnd = 0;
  ASSERT_TRUE(mixerd.WaitForOutput(serving, 15000, 0, &servingEnd)) << mixerd.Output();
  const std::string start = mixerd.Output();
  EXPECT_NE(std::string::npos, start.find("Batch sending of config is disabled.\n"));
  EXPECT_EQ(std::string::npos, start.find("LZRW compression of config batch sysexes disabled."));
  EXPECT_NE(std::string::npos, start.find("option word 0xFFFFFFC5"));
  // The OSC ports are logged as the loop starts, after the client port line.
  EXPECT_TRUE(mixerd.WaitForOutput("mixerd serving OSC on TCP port " + std::to_string(oscPort)))
      << mixerd.Output();
  EXPECT_FALSE(testing::PortIsFree(port));

  // The simulated frame answers a ping: it comes online and becomes the primary frame.
  ASSERT_TRUE(frame.AnswerPing(56, 9));
  ASSERT_TRUE(mixerd.WaitForOutput("kzpraxemu is now online+")) << mixerd.Output();

  // A second mixerd of the same port is refused at once.
  VirtualKZRun second(Words({"mixerd", "port=" + std::to_string(port), "host=127.0.0.1:" + hubPort,
                             "oscport=" + std::to_string(oscPort)}));
  EXPECT_EQ(1, second.WaitExit());
  EXPECT_NE(std::string::npos, second.Output().find("is already in use (is another mixerd running?)"));

  // Losing the hub ends the pass; two seconds after the hub is back, mixerd serves again.
  hub->Signal(SIGTERM);
  EXPECT_EQ(0, hub->WaitExit());
  ASSERT_TRUE(mixerd.WaitForOutput("mixerd server exited!   Will try to restart in two seconds."))
      << mixerd.Output();
  hub.reset(new VirtualKZRun(Words({"kztcpcomd", "port=" + hubPort, "noudp"})));
  ASSERT_TRUE(hub->WaitForOutput("kztcpcomd: serving TCP port")) << hub->Output();
  ASSERT_TRUE(mixerd.WaitForOutput(serving, 20000, servingEnd)) << mixerd.Output();
  EXPECT_EQ(1, Count(mixerd.Output(), "Server ID is")) << "one server ID for the process";

  mixerd.Signal(SIGTERM);
  EXPECT_EQ(0, mixerd.WaitExit()) << mixerd.Output();
  hub->Signal(SIGTERM);
  EXPECT_EQ(0, hub->WaitExit());
}

TEST_F(VirtualKZMixerdTest, ServesOSCOnUDPAndTCPUnlessDisabled) {
  const std::string hubPort = std::to_string(testing::FreePort());
  VirtualKZRun hub(Words({"kztcpcomd", "port=" + hubPort, "noudp"}));
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd: serving TCP port")) << hub.Output();

  // The loop runs (and the OSC ports are set up) once a client of mixerd gets its answer.
  const auto serving = [](korvel::uint16 port) {
    testing::MixerTestClient client;
    return client.Connect(port) && client.Sync();
  };
  struct Case {
    const char* what;
    bool disable;
    bool takeUDP;
  };
  const Case cases[] = {
      {"both ports", false, false},
      {"disableosc", true, false},
      {"the UDP port taken", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const korvel::uint16 port = testing::FreePort();
    const korvel::uint16 oscPort = testing::FreePort();
    int taken = -1;
    if (c.takeUDP) {
      taken = korvel::CreateUDPSocket();
      ASSERT_EQ(korvel::B_NO_ERROR, korvel::BindUDPSocket(taken, oscPort));
    }
    std::vector<std::string> words = {"mixerd", "port=" + std::to_string(port),
                                      "host=127.0.0.1:" + hubPort,
                                      "oscport=" + std::to_string(oscPort)};
    if (c.disable) words.push_back("disableosc");
    VirtualKZRun mixerd(Words(words));
    ASSERT_TRUE(mixerd.WaitForOutput("mixerd serving clients on TCP port")) << mixerd.Output();
    ASSERT_TRUE(serving(port)) << mixerd.Output();
    const std::string out = mixerd.Output();
    testing::OSCPeer udp;
    testing::OSCTCPClient tcp;
    if (c.disable) {
      EXPECT_EQ(std::string::npos, out.find("mixerd serving OSC")) << out;
      EXPECT_TRUE(testing::PortIsFree(oscPort));
      const int probe = korvel::CreateUDPSocket();
      EXPECT_EQ(korvel::B_NO_ERROR, korvel::BindUDPSocket(probe, oscPort));
      korvel::CloseSocket(probe);
    } else if (c.takeUDP) {
      EXPECT_TRUE(mixerd.WaitForOutput("Couldn't set up OSC UDP session!")) << out;
      EXPECT_TRUE(mixerd.WaitForOutput("mixerd serving OSC on TCP port " + std::to_string(oscPort)));
      // Calls run in the UDP session's context: without it a TCP call does nothing, and the
      // server goes on serving.
      ASSERT_TRUE(tcp.Connect(oscPort));
      ASSERT_TRUE(tcp.Send(testing::PingWith("nobody")));
      EXPECT_TRUE(serving(port));
      EXPECT_TRUE(tcp.Receive(500).empty());
    } else {
      EXPECT_NE(std::string::npos, out.find("mixerd serving OSC on UDP port " +
                                            std::to_string(oscPort) + ".")) << out;
      EXPECT_NE(std::string::npos, out.find("mixerd serving OSC on TCP port " +
                                            std::to_string(oscPort) + ".")) << out;
      ASSERT_TRUE(udp.Send(testing::PingWith("udp"), oscPort));
      EXPECT_EQ(testing::PongWith("udp"), udp.Receive()) << mixerd.Output();
      ASSERT_TRUE(tcp.Connect(oscPort));
      ASSERT_TRUE(tcp.SendRaw(testing::Concat({testing::OSCTCPClient::Framed(testing::PingWith("one")),
                                               testing::OSCTCPClient::Framed(testing::PingWith("two"))})));
      EXPECT_EQ(testing::PongWith("one"), tcp.Receive());
      EXPECT_EQ(testing::PongWith("two"), tcp.Receive());
    }
    mixerd.Signal(SIGTERM);
    EXPECT_EQ(0, mixerd.WaitExit()) << mixerd.Output();
    korvel::CloseSocket(taken);
  }
}

TEST_F(VirtualKZMixerdTest, TheMeterSourceOfTheFramesOpensItsPortOnTheMeterBase) {
  const std::string hubPort = std::to_string(testing::FreePort());
  const korvel::uint16 port = testing::FreePort();
  const korvel::uint16 base = testing::FreeMeterBase({5});
  ASSERT_NE(0, base);
  VirtualKZRun hub(Words({"kztcpcomd", "port=" + hubPort, "noudp"}));
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd: serving TCP port")) << hub.Output();
  ScriptedFrame frame;
  ASSERT_TRUE(frame.Connect(static_cast<korvel::uint16>(std::stoi(hubPort))));
  VirtualKZRun mixerd(Words({"mixerd", "port=" + std::to_string(port),
                             "host=127.0.0.1:" + hubPort, "meterport=" + std::to_string(base),
                             "disableosc"}));
  ASSERT_TRUE(mixerd.WaitForOutput("mixerd serving clients on TCP port", 15000))
      << mixerd.Output();
  // The updates carry table sets, which this process must be able to read.
  ASSERT_EQ(0, InstallTableAddressSetPool());
  testing::MixerTestClient client;
  ASSERT_TRUE(client.Connect(port));
  const SingleAddressSet meter(testing::InputMeter(2));
  ASSERT_TRUE(client.Send(testing::Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &meter)));
  ASSERT_TRUE(client.Sync());

  // The frame's replies reach mixerd once mixerd is the hub's client: it is, when the frame has
  // answered its ping and come online.
  ASSERT_TRUE(frame.AnswerPing(56, 9));
  ASSERT_TRUE(mixerd.WaitForOutput("kzpraxemu is now online")) << mixerd.Output();
  // The frames name 127.0.0.5 (in a rack, 10.0.0.5) as their meter source: its low ten bits
  // are 5.
  ASSERT_TRUE(frame.Send(testing::MeterServerCorrection(0x7F000005)));
  const std::string line = "receiving the UDP meter broadcast of 127.0.0.5 on UDP port " +
                           std::to_string(base + 5) + ".";
  ASSERT_TRUE(mixerd.WaitForOutput(line)) << mixerd.Output();
  EXPECT_TRUE(testing::DeliversMeterLevel(client, testing::InputMeter(2), 0x7F000005,
                                          static_cast<korvel::uint16>(base + 5), 0x7F, 0.0f));

  mixerd.Signal(SIGTERM);
  EXPECT_EQ(0, mixerd.WaitExit()) << mixerd.Output();
  hub.Signal(SIGTERM);
  EXPECT_EQ(0, hub.WaitExit());
}

}  // namespace
}  // namespace vexo
