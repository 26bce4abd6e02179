// Tests of the receive-only UDP session, on a loopback port of its own.
#include "kztcpcomd/KZUDPComSession.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "kztcpcomd/HubTestSupport.h"

namespace kztcpcomd {
namespace {

using testing::Bytes;
using testing::Framed;
using testing::PumpedHub;

TEST(KZUDPComSession, DatagramsAreForwardedAsClientTrafficAndNothingIsSentBack) {
  PumpedHub hub;
  // Port 0 lets the system pick a free port. GetUDPPort() would still return 0, so the real number
  // is read back below with getsockname().
  KZUDPComSession* udp = new KZUDPComSession(0);
  korvel::AbstractReflectSessionRef ref(udp);
  const int sock = korvel::CreateUDPSocket();
  ASSERT_LE(0, sock);
  ASSERT_EQ(korvel::B_NO_ERROR, hub.server.AddNewSession(ref, sock));
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  ASSERT_EQ(0,
            getsockname(udp->GetSessionSelectSocket(), reinterpret_cast<sockaddr*>(&local), &len));
  const uint16 port = ntohs(local.sin_port);

  const int sender = korvel::CreateUDPSocket();
  // Binding the sender gives it a loopback address that an answer could reach, which the final
  // recv() depends on.
  ASSERT_EQ(korvel::B_NO_ERROR,
            korvel::BindUDPSocket(sender, 0, nullptr, korvel::KORVEL_LOOPBACK_IP));
  ASSERT_EQ(korvel::B_NO_ERROR,
            korvel::SetUDPSocketTarget(sender, korvel::KORVEL_LOOPBACK_IP, port));
  const Bytes body = {0x1F, 0x7E, 0x31, 0x05, 0x07, 0x01};
  const Bytes datagram = Framed(body);
  ASSERT_EQ(static_cast<ssize_t>(datagram.size()),
            send(sender, datagram.data(), datagram.size(), 0));
  // The session's socket is non-blocking, so DoInput() is repeated until it reports bytes read.
  ASSERT_TRUE(korvel::testing::WaitFor(
      [&] { return udp->DoInput(*udp, korvel::KORVEL_NO_BYTE_LIMIT) > 0; }));
  // The expected bytes are the whole framed datagram, not just its body.
  EXPECT_EQ(datagram, hub.Received(hub.upstream));

  // A reply queued on it and traffic from the frames side both go nowhere.
  ASSERT_EQ(korvel::B_NO_ERROR,
            udp->ForwardMessage(*udp, body.data(), static_cast<uint32>(body.size())));
  const uint8 fromFrames[] = {0x1F, 0x7E, 0x31, 0x3F, 0x60, 0x00};
  TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_RECORD_SYSEX, fromFrames,
                             sizeof(fromFrames), nullptr);
  hub.upstream.session->HandleSysexFromGateway(record);
  // This call has to come before the HasBytesToOutput() check, since it is what discards the
  // queued reply.
  EXPECT_LE(0, udp->DoOutput(korvel::KORVEL_NO_BYTE_LIMIT));
  EXPECT_FALSE(udp->HasBytesToOutput());
  uint8 buf[64];
  // With nothing waiting, MSG_DONTWAIT makes recv() return -1 at once, and 0 > -1 passes. Even an
  // empty datagram would return 0 and fail the check.
  EXPECT_GT(0, recv(sender, buf, sizeof(buf), MSG_DONTWAIT));
  korvel::CloseSocket(sender);
}

}  // namespace
}  // namespace kztcpcomd
