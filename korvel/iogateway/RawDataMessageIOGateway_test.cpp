/*
 * Exercises the raw gateway from both ends: real loopback UDP and TCP sockets show how reads
 * become messages, and a scripted stream gives exact control over read sizes, write limits and
 * failures. Input tests call DoInput with a receiver that records the delivered messages, then
 * compare their bytes through Bytes. Output tests queue messages, call DoOutput and compare what
 * the stream has taken. The scripted stream is handed to the gateway inside a DataIORef while the
 * test keeps the raw pointer, so that pointer is usable only as long as the gateway holds the
 * stream.
 */
#include "korvel/iogateway/RawDataMessageIOGateway.h"

#include <gtest/gtest.h>
#include <sys/select.h>

#include <random>
#include <string>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace korvel {
namespace {

using testing::RecordingReceiver;
using testing::ScriptedDataIO;

constexpr uint32 kLoopback = 0x7F000001;

// Answers a marker text instead of an empty string when the item is missing, so a failed lookup
// cannot pass for an item of zero bytes.
std::string Bytes(const MessageRef& msg, uint32 index = 0) {
  const void* data = nullptr;
  uint32 size = 0;
  if (msg()->FindData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, index, &data, &size) != B_NO_ERROR) {
    return "<none>";
  }
  return std::string(static_cast<const char*>(data), size);
}

// Waits up to 10 seconds and answers false on a timeout or a select error, so a lost packet fails
// the test instead of hanging it. The end of a TCP stream also counts as readable, which the last
// check of the TCP test relies on.
bool WaitReadable(int fd) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  struct timeval tv = {10, 0};
  // select wants the highest descriptor plus one, not the number of descriptors.
  return select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

TEST(RawDataMessageIOGateway, UDPDatagramIsOneMessageWithWhatCodeZero) {
  const int in = CreateUDPSocket();
  uint16 port = 0;
  // Port 0 lets the system choose a free port, which comes back in port and becomes the target of
  // the sending socket.
  ASSERT_EQ(B_NO_ERROR, BindUDPSocket(in, 0, &port, kLoopback));
  RawDataMessageIOGateway gateway;
  gateway.SetDataIO(DataIORef(new UDPSocketDataIO(in, false)));
  const int out = CreateUDPSocket();
  ASSERT_EQ(B_NO_ERROR, SetUDPSocketTarget(out, kLoopback, port));
  const std::string datagram(300, 'q');
  ASSERT_EQ(300, SendDataUDP(out, datagram.data(), 300, true));
  CloseSocket(out);
  ASSERT_TRUE(WaitReadable(in));
  RecordingReceiver r;
  EXPECT_EQ(300, gateway.DoInput(r));
  ASSERT_EQ(1u, r.messages.size());
  EXPECT_EQ(0u, r.messages[0]()->what);
  EXPECT_EQ(datagram, Bytes(r.messages[0]));
  // Counting the names of any type shows that "rd" is the only field, with nothing about the
  // sender added.
  EXPECT_EQ(1u, r.messages[0]()->CountNames(TYPE_CODE_ANY));
}

// 20000 bytes need at least three reads (8192 + 8192 + 3616), but TCP may hand them over in
// smaller pieces. The loop therefore checks the limit and the one-message rule for each read and
// compares the joined bytes at the end, without expecting a certain number of messages.
TEST(RawDataMessageIOGateway, TCPBurstArrivesInChunksOfAtMost8192OnePerCall) {
  uint16 port = 0;
  const int listener = CreateAcceptingSocket(0, 5, &port, kLoopback);
  ASSERT_GE(listener, 0);
  const int client = Connect(kLoopback, port);
  ASSERT_GE(client, 0);
  const int server = Accept(listener);
  ASSERT_GE(server, 0);
  CloseSocket(listener);
  std::string burst;
  // The low byte of i * 7 runs 0, 7, 14 ... 252, 3 and so on, so neighbouring bytes differ and a
  // lost or doubled byte shows up in the final comparison.
  for (int i = 0; i < 20000; i++) burst.push_back(static_cast<char>(i * 7));
  ASSERT_EQ(20000, static_cast<int32>(SendData(client, burst.data(), 20000, true)));
  // Closing before the first read is intended: the bytes already sent stay readable, and the end
  // of the stream follows them.
  CloseSocket(client);

  RawDataMessageIOGateway gateway;
  gateway.SetDataIO(DataIORef(new testing::SocketTestDataIO(server)));
  RecordingReceiver r;
  std::string got;
  while (got.size() < burst.size()) {
    ASSERT_TRUE(WaitReadable(server));
    const size_t before = r.messages.size();
    const int32 n = gateway.DoInput(r);
    ASSERT_GT(n, 0);
    ASSERT_EQ(before + 1, r.messages.size());  // one read, one message
    const std::string chunk = Bytes(r.messages.back());
    EXPECT_LE(chunk.size(), 8192u);
    EXPECT_EQ(static_cast<size_t>(n), chunk.size());
    got += chunk;
  }
  EXPECT_EQ(burst, got);
  ASSERT_TRUE(WaitReadable(server));
  EXPECT_EQ(-1, gateway.DoInput(r));  // the peer is gone
}

TEST(RawDataMessageIOGateway, FixedChunksGatherAcrossReads) {
  RawDataMessageIOGateway gateway(4);
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  RecordingReceiver r;
  io->AddChunk(std::string("\x01\x02\x03", 3));
  // The answer counts bytes read, not bytes delivered: 3 bytes are taken although the chunk of 4
  // is not full yet.
  EXPECT_EQ(3, gateway.DoInput(r));
  EXPECT_TRUE(r.messages.empty());
  io->AddChunk(std::string("\x04\x05\x06\x07\x08", 5));
  // One of the five bytes completes 01 02 03 04 and the other four fill the next chunk, so a
  // single call delivers two messages.
  EXPECT_EQ(5, gateway.DoInput(r));
  ASSERT_EQ(2u, r.messages.size());
  for (const MessageRef& m : r.messages) EXPECT_EQ(PR_COMMAND_RAW_DATA, m()->what);
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), Bytes(r.messages[0]));
  EXPECT_EQ(std::string("\x05\x06\x07\x08", 4), Bytes(r.messages[1]));
  EXPECT_EQ(0, gateway.DoInput(r));  // an empty chunk waits for more
  EXPECT_EQ(2u, r.messages.size());
}

TEST(RawDataMessageIOGateway, ResetDropsAHalfFilledChunk) {
  RawDataMessageIOGateway gateway(4);
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  RecordingReceiver r;
  io->AddChunk("ab");
  EXPECT_EQ(2, gateway.DoInput(r));
  // Had the two bytes survived the Reset, the message below would hold "abwx" and "yz" would be
  // left waiting.
  gateway.Reset();
  io->AddChunk("wxyz");
  EXPECT_EQ(4, gateway.DoInput(r));
  ASSERT_EQ(1u, r.messages.size());
  EXPECT_EQ("wxyz", Bytes(r.messages[0]));
}

TEST(RawDataMessageIOGateway, OutgoingItemsAreWrittenBackToBackAndOtherFieldsIgnored) {
  RawDataMessageIOGateway gateway;
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  MessageRef three = GetMessageFromPool(1234);
  ASSERT_EQ(B_NO_ERROR, three()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "abc", 3));
  // An empty item in the middle must add no bytes and must not end the message early: "de" and "f"
  // still have to follow it.
  ASSERT_EQ(B_NO_ERROR,
            three()->AddFlat(PR_NAME_RAW_DATA, FlatCountableRef(GetByteBufferFromPool(0))));
  ASSERT_EQ(B_NO_ERROR, three()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "de", 2));
  ASSERT_EQ(B_NO_ERROR, three()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "f", 1));
  ASSERT_EQ(B_NO_ERROR, three()->AddString("other", "not written"));
  MessageRef textOnly = GetMessageFromPool(0);
  ASSERT_EQ(B_NO_ERROR, textOnly()->AddString("text", "nothing"));
  MessageRef ints = GetMessageFromPool(0);
  const int32 values[2] = {0x31323334, 0x35363738};
  ASSERT_EQ(B_NO_ERROR, ints()->AddData(PR_NAME_RAW_DATA, 0x4C4F4E47 /* 'LONG' */, values, 8));
  ASSERT_EQ(B_NO_ERROR, gateway.AddOutgoingMessage(three));
  ASSERT_EQ(B_NO_ERROR, gateway.AddOutgoingMessage(textOnly));
  ASSERT_EQ(B_NO_ERROR, gateway.AddOutgoingMessage(ints));
  // 14 is 3 + 0 + 2 + 1 bytes from the first message, none from the one without "rd", and 8 from
  // the integers. One call goes through the whole queue.
  EXPECT_EQ(14, gateway.DoOutput());
  // The expected bytes are taken from the array in memory, since integers are written as they are
  // stored and their byte order depends on the machine.
  EXPECT_EQ(std::string("abcdef") + std::string(reinterpret_cast<const char*>(values), 8),
            io->GetWritten());
  EXPECT_FALSE(gateway.HasBytesToOutput());
  EXPECT_EQ(0, gateway.DoOutput());
}

TEST(RawDataMessageIOGateway, PartialWriteResumesAtItsOffset) {
  RawDataMessageIOGateway gateway;
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  MessageRef msg = GetMessageFromPool(0);
  ASSERT_EQ(B_NO_ERROR, msg()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "0123456789", 10));
  ASSERT_EQ(B_NO_ERROR, msg()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "ABCDE", 5));
  ASSERT_EQ(B_NO_ERROR, gateway.AddOutgoingMessage(msg));
  // The limit applies to a single write of the stream, so the budget of 7 is used up by a write of
  // 4 and one of 3.
  io->SetWriteLimit(4);
  EXPECT_EQ(7, gateway.DoOutput(7));
  EXPECT_EQ("0123456", io->GetWritten());
  io->SetWriteLimit(0);  // the stream takes nothing now
  // A stream that takes nothing is not an error: the answer is 0 and the message stays pending at
  // offset 7.
  EXPECT_EQ(0, gateway.DoOutput());
  EXPECT_TRUE(gateway.HasBytesToOutput());
  io->SetWriteLimit(-1);
  // The remaining 8 bytes are "789" of the first item and the 5 of the second, so the resume also
  // crosses an item boundary.
  EXPECT_EQ(8, gateway.DoOutput());
  EXPECT_EQ("0123456789ABCDE", io->GetWritten());
  EXPECT_FALSE(gateway.HasBytesToOutput());
}

TEST(RawDataMessageIOGateway, ErrorsAndAMissingReadBufferAnswerMinusOne) {
  RawDataMessageIOGateway gateway;
  RecordingReceiver r;
  EXPECT_EQ(-1, gateway.DoInput(r));  // no stream
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  io->AddChunk("x");
  SetFailingAllocations(1);
  EXPECT_EQ(-1, gateway.DoInput(r));  // the read buffer cannot be had
  SetFailingAllocations(0);
  // The byte is still there because the read buffer is obtained before the stream is read, so the
  // failed call consumed nothing.
  EXPECT_EQ(1, gateway.DoInput(r));
  io->FailReads();
  EXPECT_EQ(-1, gateway.DoInput(r));
  MessageRef msg = GetMessageFromPool(0);
  ASSERT_EQ(B_NO_ERROR, msg()->AddData(PR_NAME_RAW_DATA, TYPE_CODE_RAW, "abc", 3));
  ASSERT_EQ(B_NO_ERROR, gateway.AddOutgoingMessage(msg));
  io->FailWrites();
  EXPECT_EQ(-1, gateway.DoOutput());
}

TEST(RawDataMessageIOGateway, MaximumChunkSizeLimitsEachRead) {
  RawDataMessageIOGateway gateway(0, 5);
  auto* io = new ScriptedDataIO;
  gateway.SetDataIO(DataIORef(io));
  io->AddChunk("0123456789ab");
  RecordingReceiver r;
  EXPECT_EQ(5, gateway.DoInput(r));
  // The byte budget of the call, 3, is below the maximum chunk size of 5 and wins. The last call
  // then finds only 4 of the 12 bytes left.
  EXPECT_EQ(3, gateway.DoInput(r, 3));
  EXPECT_EQ(4, gateway.DoInput(r));
  ASSERT_EQ(3u, r.messages.size());
  EXPECT_EQ("01234", Bytes(r.messages[0]));
  EXPECT_EQ("567", Bytes(r.messages[1]));
  EXPECT_EQ("89ab", Bytes(r.messages[2]));
}

// Seeded chunkings of one byte stream: whatever sizes the reads come in and whatever byte budgets
// the calls get, the delivered bytes are the stream, in order, and every fixed chunk is whole.
TEST(RawDataMessageIOGateway, AnyChunkingDeliversTheStreamInOrder) {
  // The fixed seed makes the 200 rounds repeatable. The round number is printed when the final
  // comparison fails.
  std::mt19937 rng(113);
  for (int round = 0; round < 200; round++) {
    // Odd rounds use fixed chunks of 1 to 9 bytes, even rounds the variable mode.
    const uint32 minChunk = (round % 2) ? (1 + rng() % 9) : 0;
    RawDataMessageIOGateway gateway(minChunk);
    auto* io = new ScriptedDataIO;
    gateway.SetDataIO(DataIORef(io));
    std::string stream;
    const int pieces = 1 + rng() % 20;
    for (int i = 0; i < pieces; i++) {
      std::string piece(1 + rng() % 300, '\0');
      for (char& c : piece) c = static_cast<char>(rng());
      io->AddChunk(piece);
      stream += piece;
    }
    RecordingReceiver r;
    // A stream has at most 20 * 300 = 6000 bytes and a budget is at least 1, so 10000 calls are
    // enough when each reads something. The limit only ends the loop if the gateway stops making
    // progress.
    for (int calls = 0; (calls < 10000) && (io->GetBytesRead() < stream.size()); calls++) {
      ASSERT_GE(gateway.DoInput(r, 1 + rng() % 400), 0);
    }
    std::string got;
    for (const MessageRef& m : r.messages) {
      const std::string b = Bytes(m);
      if (minChunk > 0) {
        ASSERT_EQ(minChunk, b.size());
      }
      got += b;
    }
    // Bytes that do not fill a last chunk stay in the gateway: of 100 bytes in chunks of 9, 99 are
    // expected and 1 is left out. The variable mode must deliver them all.
    const size_t whole = (minChunk > 0) ? (stream.size() / minChunk) * minChunk : stream.size();
    EXPECT_EQ(stream.substr(0, whole), got) << round;
  }
}

}  // namespace
}  // namespace korvel
