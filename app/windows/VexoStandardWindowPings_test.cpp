// The keep-alive pings of a console window connected to the simulator's daemons, with the
// window's clock held: a tick before two seconds have passed sends nothing, the next one pings
// both servers; pings run only while both links are up.
#include <gtest/gtest.h>

#include <memory>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

class VexoStandardWindowPingsTest : public testing::WindowLinksTest {};

struct ScopedClock {
  ScopedClock() {
    testing::gNow = 5000000000ULL;
    VexoStandardWindow::SetRunTimeFunction(&testing::FakeNow);
  }
  ~ScopedClock() { VexoStandardWindow::SetRunTimeFunction(nullptr); }
};

TEST_F(VexoStandardWindowPingsTest, BothServersArePingedOnceTwoSecondsHavePassed) {
  if (testing::RunInOwnProcess()) return;
  ScopedClock clock;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(false));
  EXPECT_FALSE(_w->GetPingTimer()->isActive());
  int projectPongs = 0;
  QObject::connect(&_w->GetProjectLink(), &VexoMessageTransceiverHandler::MessageReceived,
                   [&](const korvel::MessageRef& m) {
                     projectPongs += (m()->what == korvel::PR_RESULT_PONG) ? 1 : 0;
                   });
  auto mixerPongs = [&] {
    int n = 0;
    for (uint32 code : _batches->mixerCodes) n += (code == korvel::PR_RESULT_PONG) ? 1 : 0;
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  EXPECT_TRUE(_w->GetPingTimer()->isActive());
  EXPECT_EQ(_w->GetPingTimer()->interval(), 2000);
  // Everything sent so far has been answered once these counts hold still behind a marker.
  auto settle = [&](int mixer, int project) {
    return WaitUntil(*_servers, [&] { return mixerPongs() >= mixer && projectPongs >= project; });
  };
  // The project link's second pong answers the connection's access ping.
  ASSERT_TRUE(settle(1, 2));
  EXPECT_TRUE(_w->IsAccessPingAnswered());
  const int mixerBefore = mixerPongs();
  const int projectBefore = projectPongs;

  struct Step {
    korvel::uint64 advance;
    int pings;  // what the tick sends on each link
  };
  const Step steps[] = {{1999999, 0}, {1, 1}, {1000000, 0}, {1000000, 1}};
  int expected = 0;
  for (const Step& s : steps) {
    testing::gNow += s.advance;
    _w->PingServers();
    expected += s.pings;
    // A marker ping on each link: its pong comes after any the tick caused.
    const korvel::MessageRef marker(new korvel::Message(korvel::PR_COMMAND_PING));
    ASSERT_EQ(_w->SendMessageToNetwork(marker, kMixerLinkTag), korvel::B_NO_ERROR);
    ASSERT_EQ(_w->SendMessageToNetwork(marker, kProjectServerLinkTag), korvel::B_NO_ERROR);
    expected += 1;
    ASSERT_TRUE(settle(mixerBefore + expected, projectBefore + expected)) << s.advance;
    EXPECT_EQ(mixerPongs(), mixerBefore + expected) << s.advance;
    EXPECT_EQ(projectPongs, projectBefore + expected) << s.advance;
  }

  // Without both links no pings run.
  _w->DisconnectFromServers();
  EXPECT_FALSE(_w->GetPingTimer()->isActive());
}

}  // namespace
}  // namespace vexo
