// Tests of support-file transfers: the Lemur project packet byte for byte, and transfers over
// real loopback TCP and UDP sockets with how each ends.
#include "app/cued/SendSupportFileSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CuedServicesTestSupport.h"
#include "app/cued/LemurRebootDetectSession.h"

namespace vexo {
namespace {

using korvel::ByteBufferRef;
using korvel::testing::LoopThread;
using korvel::testing::ScopedLogCollector;
using korvel::testing::StoppableServer;
using korvel::uint32;
using korvel::uint8;
using testing::Loopback;

// A null reference gets a text of its own, so that a packet that could not be built never compares
// equal to an empty one.
std::string Bytes(const ByteBufferRef& b) {
  return b.IsValid() ? std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize())
                     : std::string("<null>");
}

// The bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, a value returns only after 256 bytes,
// and a shift by one 1500-byte datagram changes each byte by 4, so lost or swapped pieces show in
// a comparison.
ByteBufferRef Counting(uint32 size) {
  ByteBufferRef b = korvel::GetByteBufferFromPool(size);
  for (uint32 i = 0; i < size; i++) b->GetData()[i] = static_cast<uint8>(i * 7 + 1);
  return b;
}

// Written apart from the packet builder's own byte writer, so the two check each other. The braces
// make a string of exactly four characters, zeros included.
std::string BigEndian(uint32 v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(LemurPacketTest, StageProjectWithOSCTargetByteForByte) {
  const ByteBufferRef file = Counting(100);
  const ByteBufferRef packet =
      BuildLemurProjectPacket("Stage.jzml", file->GetData(), 100, 0x0A000005, 8000);
  const std::string elements =
      "<RESET/><OSC request=\"1\"><OSC target=\"0\" name=\"Default\" ip=\"10.0.0.5\" "
      "port=\"8000\" flags=\"0\"/><SYNCHRO mode=\"0\"/><PROJECT title=\"Stage\" "
      "version=\"1620\">\n";
  // Guards the numbers below: 251 is 151 + 100, and 268 is the 272-byte packet less its own length
  // field. If the element text changes, this fails first and says why.
  ASSERT_EQ(151u, elements.size());
  // 20 header bytes, a blob of 151 + 100 bytes, one pad byte: 272 in all.
  const std::string expected = BigEndian(268) + std::string("/jzml\0\0\0,b\0\0", 12) +
                               BigEndian(251) + elements + Bytes(file) + std::string(1, '\0');
  EXPECT_EQ(expected, Bytes(packet));
}

// The rows lack the address, the port, or both. The last one also has a name without the suffix,
// which must give the same title, so one expected text serves the three.
TEST(LemurPacketTest, WithoutCompleteOSCTargetBothTargetElementsAreLeftOut) {
  const std::string elements =
      "<RESET/><OSC request=\"1\"><PROJECT title=\"Stage\" version=\"1620\">\n";
  const struct {
    const char* name;
    uint32 ip;
    korvel::uint16 port;
  } cases[] = {{"Stage.jzml", 0, 8000}, {"Stage.jzml", 0x0A000005, 0}, {"Stage", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.ip) + ":" + std::to_string(c.port));
    const ByteBufferRef packet =
        BuildLemurProjectPacket(c.name, reinterpret_cast<const uint8*>("abc"), 3, c.ip, c.port);
    // 20 + 64 + 3 = 87 bytes, padded to 88.
    EXPECT_EQ(BigEndian(84) + std::string("/jzml\0\0\0,b\0\0", 12) + BigEndian(67) + elements +
                  "abc" + std::string(1, '\0'),
              Bytes(packet));
  }
}

// The name is cut before it is escaped, so both suffixes disappear and only the quote and brackets
// in "a\"b<c>" are replaced. The null data with size 0 also takes the path on which no file bytes
// are copied.
TEST(LemurPacketTest, TitleIsCutAtTheFirstSuffixAndCannotLeaveItsAttribute) {
  const std::string packet =
      Bytes(BuildLemurProjectPacket("a\"b<c>.jzml.jzml", nullptr, 0, 0, 0));
  EXPECT_NE(std::string::npos, packet.find("<PROJECT title=\"a&quot;b&lt;c&gt;\" version"));
  EXPECT_EQ(0u, packet.size() % 4);
}

// loop is built on server, so it must be declared after it, and is therefore destroyed before it.
// TearDown stops the loop even when a failed ASSERT has left the test early; after a normal run
// that is a second Stop.
class TransferTest : public ::testing::Test {
 protected:
  void TearDown() override { loop.Stop(); }
  StoppableServer server;
  LoopThread loop{server};
};

// The session and its socket are added before the loop starts, so nothing is sent until the loop
// thread runs.
TEST_F(TransferTest, UDPTransferGoesOutInDatagramsOf1500AndEnds) {
  testing::UdpPeer device;
  const ByteBufferRef file = Counting(3200);
  SendSupportFileSessionRef session(new SendSupportFileSession(
      "f.bin", SUPPORT_FILE_PROTOCOL_UDP, Loopback(), device.GetPort(), file, 0, 0, false));
  const int sock = korvel::CreateUDPSocket();
  ASSERT_GE(sock, 0);
  ASSERT_EQ(0, server.AddNewSession(session, sock));
  loop.Start();
  std::vector<size_t> sizes;
  std::string all;
  std::string got;
  // Receives until a wait passes without a datagram, so a surplus one would be collected too and
  // spoil the list of sizes.
  while (device.Receive(got, 500)) {
    sizes.push_back(got.size());
    all += got;
  }
  // The session belongs to the loop thread; its state is read only once that thread has stopped.
  loop.Stop();
  // 3200 = 1500 + 1500 + 200: the order and the sizes both count, as each Receive gives one
  // datagram.
  EXPECT_EQ((std::vector<size_t>{1500, 1500, 200}), sizes);
  EXPECT_EQ(Bytes(file), all);
  EXPECT_TRUE(session->IsClosed());
  EXPECT_EQ(nullptr, session->GetOwner());
}

TEST_F(TransferTest, TCPTransferArrivesUnchangedAndTheConnectionCloses) {
  testing::TcpListener device;
  const ByteBufferRef file = Counting(200000);
  SendSupportFileSessionRef session(new SendSupportFileSession(
      "f.bin", SUPPORT_FILE_PROTOCOL_TCP, Loopback(), device.GetPort(), file, 0, 0, false));
  ASSERT_EQ(0, server.AddNewConnectSession(session, Loopback(), device.GetPort()));
  loop.Start();
  ASSERT_TRUE(device.Accept());
  std::string got;
  // Reads until the other side closes, so success shows both that the bytes arrived and that the
  // session ended its connection unasked.
  ASSERT_TRUE(testing::ReadToEnd(device.GetLink(), got));
  loop.Stop();
  EXPECT_EQ(Bytes(file), got);
  EXPECT_EQ(200000u, session->GetBytesSent());
}

// A Lemur upload: with real data its close asks for the OSC-state resend, the placeholder's not.
TEST(LemurUploadTest, OnlyARealLemurUploadSchedulesTheResend) {
  for (bool withData : {true, false}) {
    SCOPED_TRACE(withData ? "with data" : "placeholder");
    StoppableServer server;
    LoopThread loop{server};
    testing::TcpListener device;
    // The monitor is added to the same server because the upload looks for it there when it
    // closes; with no monitor to be found, no resend would be planned in either pass.
    LemurRebootDetectSessionRef monitor(
        new LemurRebootDetectSession(0, Loopback(), device.GetPort(), device.GetPort()));
    ASSERT_EQ(0, server.AddNewSession(monitor, korvel::CreateUDPSocket()));
    const ByteBufferRef file = withData ? Counting(5000) : ByteBufferRef();
    SendSupportFileSessionRef session(new SendSupportFileSession(
        "Stage.jzml", SUPPORT_FILE_PROTOCOL_LEMUR, Loopback(), device.GetPort(), file, 0, 0,
        false));
    ASSERT_EQ(0, server.AddNewConnectSession(session, Loopback(), device.GetPort()));
    // Built with the same function the session uses, so this checks the transport and the choice
    // of data; the packet's bytes are pinned by the packet tests above.
    const std::string expected = Bytes(withData ? BuildLemurProjectPacket(
                                                      "Stage.jzml", file->GetData(), 5000, 0, 0)
                                                : BuildLemurProjectPacket("Stage.jzml", nullptr,
                                                                          0, 0, 0));
    // Taken before the loop starts, and so before the upload can close, which makes before plus
    // the delay a lower bound for the planned time however slow the run is.
    const korvel::uint64 before = korvel::GetRunTime64();
    loop.Start();
    ASSERT_TRUE(device.Accept());
    std::string got;
    ASSERT_TRUE(testing::ReadToEnd(device.GetLink(), got));
    loop.Stop();
    EXPECT_EQ(expected, got);
    EXPECT_TRUE(session->WasConnected());
    EXPECT_TRUE(session->IsClosed());
    const korvel::uint64 due = monitor->GetResendTime(Loopback());
    if (withData) {
      EXPECT_GE(due, before + LEMUR_OSC_RESEND_DELAY);
    } else {
      // Zero stands for no resend planned for this address.
      EXPECT_EQ(0u, due);
    }
  }
}

// The connection itself succeeds. HasBytesToOutput then answers true for the unknown code, and
// DoOutput logs and returns -1, so the device sees a connection that closes without a byte.
TEST_F(TransferTest, UnknownProtocolLogsAndEnds) {
  testing::TcpListener device;
  SendSupportFileSessionRef session(new SendSupportFileSession(
      "f.bin", 7, Loopback(), device.GetPort(), Counting(10), 0, 0, false));
  ASSERT_EQ(0, server.AddNewConnectSession(session, Loopback(), device.GetPort()));
  // Collecting begins before the loop starts, so the line cannot be logged unseen.
  ScopedLogCollector log;
  loop.Start();
  EXPECT_TRUE(log->WaitForLine("SendSupportFileSession:  Unknown protocol 7 for f.bin to "
                               "127.0.0.1!"));
  ASSERT_TRUE(device.Accept());
  std::string got;
  EXPECT_TRUE(testing::ReadToEnd(device.GetLink(), got));
  EXPECT_EQ("", got);
}

TEST_F(TransferTest, DataThatCannotBeQueuedIsLoggedAndTheSessionIsNotAdded) {
  // Without a connection the session has no gateway to queue on.
  SendSupportFileSessionRef session(new SendSupportFileSession(
      "f.bin", SUPPORT_FILE_PROTOCOL_TCP, 0x0A000007, 9, Counting(10), 0, 0, false));
  ScopedLogCollector log;
  // The loop is not needed here: the session is attached within this call, and its error makes the
  // server refuse it.
  EXPECT_NE(0, server.AddNewSession(session, -1));
  EXPECT_TRUE(log->HasLine("SendSupportFileSession:  Error enqueueing outgoing data for f.bin to "
                           "10.0.0.7!"));
}

}  // namespace
}  // namespace vexo
