// The automatic resend for real: cued as a child process on the mixer server stand-in, a desk
// that reports a frame online there, and the hub stand-in playing that frame: it reads the
// checksum ping off its link and answers it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CuedProcessTestSupport.h"
#include "app/kz700/LegacySysex.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/MixerdTestSupport.h"

namespace vexo {
namespace {

using Bytes = std::vector<korvel::uint8>;
using korvel::MessageRef;

// ReadPing: the next project-check ping to frame on the link (F0 1F 7E 31 frame 22 ... F7),
// read within about fifteen seconds; empty when none came.
Bytes ReadPing(int link, korvel::uint8 frame) {
  const Bytes head = {0xF0, 0x1F, 0x7E, 0x31, frame, 0x22};
  Bytes pending;
  for (int round = 0; round < 1500; round++) {
    auto at = std::search(pending.begin(), pending.end(), head.begin(), head.end());
    if (at != pending.end()) {
      auto end = std::find(at, pending.end(), 0xF7);
      if (end != pending.end()) return Bytes(at, end + 1);
    }
    pollfd p = {link, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    korvel::uint8 chunk[65536];
    const ssize_t n = read(link, chunk, sizeof(chunk));
    if (n <= 0) return Bytes();
    pending.insert(pending.end(), chunk, chunk + n);
  }
  return Bytes();
}

// Pong: the frame's answer to ping ID id, as the hub passes it on.
Bytes Pong(korvel::uint8 frame, korvel::uint32 id, bool matched) {
  Bytes data = {static_cast<korvel::uint8>('^'), 0, 0, 0, 0, 0, static_cast<korvel::uint8>(matched ? 1 : 0)};
  PutSevenBitGroups(data.data() + 1, id, 5);
  LegacySysex sx;
  EXPECT_EQ(0, sx.PutHead(SYSEX_TARGET_HOST, VT4SUB, frame));
  EXPECT_EQ(0, sx.PutData(data.data(), static_cast<korvel::uint32>(data.size())));
  EXPECT_EQ(0, sx.PutTail());
  return Bytes(sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
}

TEST(ResendProcessTest, AFrameOnlineIsSentTheProjectPingedAndSentItAgainAfterANo) {
  testing::HubStandIn hub;
  testing::MixerServerThread mixer;
  testing::MixerTestClient desk;
  testing::CuedProcess cued;
  ASSERT_TRUE(mixer.Start());
  const korvel::uint16 consolePort = testing::FreeLoopbackPort();
  ASSERT_TRUE(cued.Start({"host=127.0.0.1:" + std::to_string(hub.GetPort()),
                          "port=" + std::to_string(consolePort),
                          "mixerd=127.0.0.1:" + std::to_string(mixer.GetPort())}));
  ASSERT_TRUE(hub.AcceptLink());
  ASSERT_TRUE(cued.WaitForOutput("cued's mixerd session is now connected to mixerd."))
      << cued.Output();
  ASSERT_TRUE(desk.Connect(mixer.GetPort()));

  // The checksum reaches mixerd on the new link.
  const ListAddressSet checksumPoint(ControlPointAddress(kz::Server, kz::Checksum, 0));
  korvel::int32 published = -1;
  ASSERT_TRUE(korvel::testing::WaitFor(
      [&] {
        MessageRef reply = desk.Ask(checksumPoint);
        const auto values = reply.IsValid() ? testing::ValuesOf(*reply, 1)
                                            : std::vector<ControlPointValue>();
        if (values.empty() || values[0].GetType() != CPV_TYPE_INT32) return false;
        published = values[0].GetInt32();
        return true;
      },
      1500, 10));

  // Frame 3 comes online: the project 4 s later, then the ping with that checksum.
  ListAddressSet online(ControlPointAddress(kz::Frame, kz::ID, 3));
  ListValueSet seven;
  ASSERT_EQ(0, seven.AddValue(testing::Int32Value(7)));
  ASSERT_TRUE(desk.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &online, &seven)));
  ASSERT_TRUE(cued.WaitForOutput("Resending project to DSP #4")) << cued.Output();
  const Bytes ping = ReadPing(hub.GetLink(), 3);
  ASSERT_EQ(18u, ping.size()) << cued.Output();
  EXPECT_EQ(static_cast<korvel::uint32>(published), ParseValueFromSysex(ping.data() + 11, 5));

  // "No": cued says so and sends the project again; the new ping carries a new ID.
  const korvel::uint32 id = ParseValueFromSysex(ping.data() + 6, 5);
  const Bytes no = Pong(3, id, false);
  ASSERT_EQ(static_cast<ssize_t>(no.size()), write(hub.GetLink(), no.data(), no.size()));
  ASSERT_TRUE(cued.WaitForOutput("DSP #4 appears not to have got the project I sent him."))
      << cued.Output();
  ASSERT_TRUE(cued.WaitForOutput("Resending project to DSP #4", 2)) << cued.Output();
  const Bytes again = ReadPing(hub.GetLink(), 3);
  ASSERT_EQ(18u, again.size()) << cued.Output();
  EXPECT_NE(id, ParseValueFromSysex(again.data() + 6, 5));
}

}  // namespace
}  // namespace vexo
