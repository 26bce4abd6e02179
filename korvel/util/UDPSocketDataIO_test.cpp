/*
 * Exercises UDPSocketDataIO over real loopback sockets: one test sends two datagrams between two
 * objects and reads them back separately, the other covers a socket without a peer and then the
 * same socket after Shutdown. BoundSocket supplies the sockets, and the UDPSocketDataIO built on
 * each one owns and closes it.
 */
#include "korvel/util/UDPSocketDataIO.h"

#include <gtest/gtest.h>

#include <string>

#include "korvel/system/TestSetup.h"
#include "korvel/util/DataIOTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

constexpr uint32 kLoopback = 0x7F000001;

// A socket bound to a free loopback port.
int BoundSocket(uint16& port) {
  const int s = CreateUDPSocket();
  EXPECT_GE(s, 0);
  // Port 0 lets the system choose a free port, which comes back in port for a sender to aim at.
  EXPECT_EQ(B_NO_ERROR, BindUDPSocket(s, 0, &port, kLoopback));
  return s;
}

TEST(UDPSocketDataIO, EachReadTakesOneDatagram) {
  uint16 port = 0;
  UDPSocketDataIO receiver(BoundSocket(port), false);
  uint16 senderPort = 0;
  UDPSocketDataIO sender(BoundSocket(senderPort), true);
  ASSERT_EQ(B_NO_ERROR, SetUDPSocketTarget(sender.GetSelectSocket(), kLoopback, port));
  // Both datagrams are sent before the first read, so a read that joined them would return 7 bytes
  // instead of 5.
  ASSERT_EQ(5, sender.Write("first", 5));
  ASSERT_EQ(2, sender.Write("2!", 2));
  char buf[100];
  // The receiver does not block, so a read made before the datagram arrives would return 0.
  ASSERT_TRUE(testing::WaitReadable(receiver.GetSelectSocket()));
  EXPECT_EQ(5, receiver.Read(buf, sizeof(buf)));
  EXPECT_EQ("first", std::string(buf, 5));
  ASSERT_TRUE(testing::WaitReadable(receiver.GetSelectSocket()));
  EXPECT_EQ(2, receiver.Read(buf, sizeof(buf)));
  EXPECT_EQ(0, receiver.Read(buf, sizeof(buf)));  // nothing waits
  EXPECT_EQ(-1, receiver.Seek(0, 0));
  EXPECT_EQ(-1, receiver.GetPosition());
}

TEST(UDPSocketDataIO, WriteWithoutAPeerFailsAndShutdownClosesTheSocket) {
  uint16 port = 0;
  UDPSocketDataIO io(BoundSocket(port), false);
  EXPECT_FALSE(io.IsBlockingIOEnabled());
  EXPECT_EQ(-1, io.Write("x", 1));
  io.Shutdown();
  EXPECT_EQ(-1, io.GetSelectSocket());
  char buf[1];
  EXPECT_EQ(-1, io.Read(buf, 1));
  EXPECT_EQ(-1, io.Write("x", 1));
}

}  // namespace
}  // namespace korvel
