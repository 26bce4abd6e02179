// The project server's link to the frames, end to end: the hub, the simulated frame, mixerd and
// cued run as child processes of the simulator executable on free loopback ports. cued registers
// with the hub and asks for its version; once mixerd sees the frame online, cued asks the frame
// for its firmware text, and the frame's answer becomes an entry of the project log that the log
// page shows. A frame that comes online is sent the whole project and pinged with its checksum,
// which cued also publishes through mixerd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/gateways/TableAddressSet.h"
#include "app/kz700/LegacySysex.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "filewebserve/HttpTestSupport.h"

namespace vexo {
namespace {

using testing::Eventually;
using testing::VirtualKZRun;

class VirtualKZPublishingTest : public testing::PrivateDaemonsTest {
 protected:
  static std::string Port(korvel::uint16 port) { return std::to_string(port); }
  // A checksum as an unsigned 32-bit number, whichever integer type carries it.
  static korvel::int64 Number(const ControlPointValue& v) {
    return v.GetType() == CPV_TYPE_INT64
               ? v.GetInt64()
               : static_cast<korvel::int64>(static_cast<korvel::uint32>(v.GetInt32()));
  }
};

TEST_F(VirtualKZPublishingTest, TheFramesFirmwareAnswerReachesCuedsProjectLogAndLogPage) {
  const korvel::uint16 hubPort = testing::FreePort();
  const korvel::uint16 mixerdPort = testing::FreePort();
  const korvel::uint16 cuedPort = testing::FreePort();
  const korvel::uint16 httpPort = testing::FreePort();
  const std::string hubAt = "host=127.0.0.1:" + Port(hubPort);
  VirtualKZRun hub(Words({"kztcpcomd", "port=" + Port(hubPort), "noudp", "display=debug"}));
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd: serving TCP port")) << hub.Output();
  VirtualKZRun frame(Words({"kzpraxemu", hubAt}));
  ASSERT_TRUE(frame.WaitForOutput("kzpraxemu running as")) << frame.Output();
  VirtualKZRun mixerd(Words({"mixerd", "port=" + Port(mixerdPort), hubAt, "disableosc"}));
  ASSERT_TRUE(mixerd.WaitForOutput("mixerd serving clients on TCP port")) << mixerd.Output();
  VirtualKZRun cued(
      Words({"cued", hubAt, "mixerd=127.0.0.1:" + Port(mixerdPort), "port=" + Port(cuedPort),
             "httpport=" + Port(httpPort), "discoveryport=" + Port(testing::FreePort()),
             "lemurport=" + Port(testing::FreePort())}));
  ASSERT_TRUE(cued.WaitForOutput("cued serving its log page on TCP port " + Port(httpPort)))
      << cued.Output();

  // The hub takes cued as its client and answers cued's version request in its own log.
  EXPECT_TRUE(hub.WaitForOutput("is now a cued client")) << hub.Output();
  EXPECT_TRUE(hub.WaitForOutput("Server is VirtualKZ")) << hub.Output();
  // The frame comes online at mixerd; its firmware text reaches the log page.
  ASSERT_TRUE(mixerd.WaitForOutput("kzpraxemu is now online")) << mixerd.Output();
  std::string page;
  EXPECT_TRUE(Eventually([&] {
    page = webserve::testing::Get(httpPort, "/");
    return page.find("VIRTUAL DSP") != std::string::npos;
  })) << page
      << "\n"
      << cued.Output();
  // The frame echoes what it answers: it was asked once.
  size_t at = 0;
  int answers = 0;
  const std::string frameOutput = frame.Output();
  for (; (at = frameOutput.find(": VIRTUAL DSP", at)) != std::string::npos; at++) answers++;
  EXPECT_EQ(1, answers) << frameOutput;

  for (VirtualKZRun* run : {&cued, &mixerd, &frame, &hub}) {
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->WaitExit()) << run->Output();
  }
}

TEST_F(VirtualKZPublishingTest, AFrameThatComesOnlineGetsTheProjectWhoseChecksumItMatches) {
  const korvel::uint16 hubPort = testing::FreePort();
  const korvel::uint16 mixerdPort = testing::FreePort();
  const std::string hubAt = "host=127.0.0.1:" + Port(hubPort);
  VirtualKZRun hub(Words({"kztcpcomd", "port=" + Port(hubPort), "noudp"}));
  ASSERT_TRUE(hub.WaitForOutput("kztcpcomd: serving TCP port")) << hub.Output();
  VirtualKZRun frame(Words({"kzpraxemu", hubAt}));
  ASSERT_TRUE(frame.WaitForOutput("kzpraxemu running as")) << frame.Output();
  VirtualKZRun mixerd(Words({"mixerd", "port=" + Port(mixerdPort), hubAt, "disableosc"}));
  ASSERT_TRUE(mixerd.WaitForOutput("mixerd serving clients on TCP port")) << mixerd.Output();
  VirtualKZRun cued(Words({"cued", hubAt, "mixerd=127.0.0.1:" + Port(mixerdPort),
                           "port=" + Port(testing::FreePort()),
                           "httpport=" + Port(testing::FreePort()),
                           "discoveryport=" + Port(testing::FreePort()),
                           "lemurport=" + Port(testing::FreePort())}));
  ASSERT_TRUE(cued.WaitForOutput("cued serving")) << cued.Output();

  // Once mixerd has the frame online, cued sends it the project after its short delay.
  ASSERT_TRUE(mixerd.WaitForOutput("kzpraxemu is now online")) << mixerd.Output();
  ASSERT_TRUE(cued.WaitForOutput("Resending project to kzpraxemu", 20000)) << cued.Output();

  // cued's checksum, published as Server Checksum 0, and the frame's own checksum of what it
  // received (read through mixerd) come to the same non-zero value.
  // The updates carry table sets, which this process must be able to read.
  ASSERT_EQ(0, InstallTableAddressSetPool());
  testing::MixerTestClient client;
  ASSERT_TRUE(client.Connect(mixerdPort));
  const ControlPointAddress server(kz::Server, kz::Checksum, 0);
  const ControlPointAddress dsp(kz::DSP, kz::Checksum, SYSEX_TARGET_PRAXEMU);
  ListAddressSet both;
  ASSERT_EQ(0, both.AddAddress(server));
  ASSERT_EQ(0, both.AddAddress(dsp));
  korvel::int64 published = -1;
  korvel::int64 held = -2;
  korvel::MessageRef reply = client.Subscribe(both);
  ASSERT_TRUE(Eventually([&] {
    if (!reply.IsValid()) return false;
    const ControlPointValue a = testing::ValueAt(*reply, server);
    const ControlPointValue b = testing::ValueAt(*reply, dsp);
    if (a.GetType() != 0) published = Number(a);
    if (b.GetType() != 0) held = Number(b);
    if (published == held && published > 0) return true;
    reply = client.NextWhat(MIXER_REPLY_VALUES_UPDATED, 1000);
    if (!reply.IsValid()) reply = client.Subscribe(both);
    return false;
  })) << "published " << published << ", held " << held << "\n"
      << cued.Output() << mixerd.Output();
  // The frame answered the ping "matched": cued never resent for a mismatch.
  EXPECT_EQ(std::string::npos, cued.Output().find("appears not to have got the project"))
      << cued.Output();

  for (VirtualKZRun* run : {&cued, &mixerd, &frame, &hub}) {
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->WaitExit()) << run->Output();
  }
}

}  // namespace
}  // namespace vexo
