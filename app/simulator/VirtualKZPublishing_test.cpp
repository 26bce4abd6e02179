// The project server's link to the frames, end to end: the hub, the simulated frame, mixerd and
// cued run as child processes of the simulator executable on free loopback ports. cued registers
// with the hub and asks for its version; once mixerd sees the frame online, cued asks the frame
// for its firmware text, and the frame's answer becomes an entry of the project log that the log
// page shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/simulator/VirtualKZTestSupport.h"
#include "filewebserve/HttpTestSupport.h"

namespace vexo {
namespace {

using testing::Eventually;
using testing::VirtualKZRun;

class VirtualKZPublishingTest : public testing::PrivateDaemonsTest {
 protected:
  static std::string Port(korvel::uint16 port) { return std::to_string(port); }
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

}  // namespace
}  // namespace vexo
