// Hostile byte streams into the framed and the plain-text gateways: valid frames with flipped
// bits, cut short, with lying lengths and encodings, and compressed bodies mutated. The gateways
// must neither crash nor hang nor read past their buffers; a broken stream ends with -1.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/iogateway/PlainTextMessageIOGateway.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MemoryBufferDataIO.h"

namespace korvel {
namespace {

using testing::RecordingReceiver;

// A message with a few fields of several types, one nested, so a flipped bit lands in every part
// of the flattened form.
MessageRef MakeSample(std::mt19937& rng) {
  // The varying parts, the integer and the raw length, come from the caller's generator, so a
  // fixed seed gives the same run of messages on every run.
  MessageRef msg = GetMessageFromPool(FourCC("samp"));
  EXPECT_EQ(B_NO_ERROR, msg->AddString("s", "fader level"));
  EXPECT_EQ(B_NO_ERROR, msg->AddInt32("i", static_cast<int32>(rng())));
  // A second value under the same name makes "i" a field with two items, so the flattened form
  // also holds an array.
  EXPECT_EQ(B_NO_ERROR, msg->AddInt32("i", 7));
  EXPECT_EQ(B_NO_ERROR, msg->AddDouble("d", 1.5));
  MessageRef nested = GetMessageFromPool(FourCC("nest"));
  EXPECT_EQ(B_NO_ERROR, nested->AddString("n", "mute group one mute group one"));
  EXPECT_EQ(B_NO_ERROR, msg->AddMessage("m", nested));
  // The length is 40 to 239 bytes, so frame sizes and the places where mutations land differ from
  // message to message.
  const std::string raw(40 + rng() % 200, 'r');
  EXPECT_EQ(B_NO_ERROR,
            msg->AddData("r", TYPE_CODE_RAW, raw.data(), static_cast<uint32>(raw.size())));
  return msg;
}

// The bytes a sending gateway writes for msgs in the given encoding.
std::string FramesFor(const std::vector<MessageRef>& msgs, int32 encoding) {
  // One MiB bounds what a call can encode; the messages passed in must fit with their headers, as
  // the memory stream writes into this fixed array.
  std::vector<uint8> out(1024 * 1024);
  DataIORef io(new MemoryBufferDataIO(nullptr, 0, out.data(), static_cast<int32>(out.size())));
  MessageIOGateway sender(encoding);
  sender.SetDataIO(io);
  for (const MessageRef& m : msgs) EXPECT_EQ(B_NO_ERROR, sender.AddOutgoingMessage(m));
  int64 total = 0;
  while (sender.HasBytesToOutput()) {
    const int32 w = sender.DoOutput();
    EXPECT_GE(w, 0);
    // A failed or empty write must leave the loop, since the queue would still report bytes to
    // output and the loop would not end.
    if (w <= 0) break;
    total += w;
  }
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(total));
}

// Feeds bytes to a fresh gateway in random chunk sizes until the bytes run out or the gateway
// reports -1; returns the last result. Bounded by the number of bytes: every call consumes some.
int32 Feed(AbstractMessageIOGateway& gw, const std::string& bytes, std::mt19937& rng,
           RecordingReceiver& receiver) {
  // The raw pointer is kept only to add chunks; the reference on the next line owns the stream,
  // and the gateway shares it after SetDataIO.
  testing::ScriptedDataIO* scripted = new testing::ScriptedDataIO;
  DataIORef io(scripted);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = std::min<size_t>(bytes.size() - pos, 1 + rng() % 300);
    scripted->AddChunk(bytes.substr(pos, n));
    pos += n;
  }
  gw.SetDataIO(io);
  int32 r = 0;
  // The bound leaves room for the slowest progress: 3 bytes allow five calls, three that take one
  // byte each, one that meets the end with 0 or -1, and one to spare.
  for (size_t guard = 0; guard < bytes.size() + 2; guard++) {
    r = gw.DoInput(receiver);
    if (r <= 0) break;
  }
  return r;
}

// Applies one randomly chosen kind of damage in place. Calls can be stacked on the same string,
// and only the cutting case changes its length.
void Mutate(std::string& b, std::mt19937& rng) {
  // A cut can leave nothing for the next mutation, and the remainders by b.size() below would then
  // divide by zero.
  if (b.empty()) return;
  switch (rng() % 5) {
    case 0:  // flip a few bits
      // At least one and at most four flips are made; they may hit the same byte.
      for (int i = 0; i < 1 + static_cast<int>(rng() % 4); i++)
        b[rng() % b.size()] ^= 1 << (rng() % 8);
      break;
    case 1:  // cut short
      // The new length is always smaller than the old one and may be zero.
      b.resize(rng() % b.size());
      break;
    case 2: {  // lie about a length: a header's, or any 4 bytes
      const uint32 lies[] = {0u,
                             1u,
                             7u,
                             0x7FFFFFFFu,
                             0x80000000u,
                             0xFFFFFFFFu,
                             64u * 1024 * 1024,
                             64u * 1024 * 1024 + 1,
                             static_cast<uint32>(rng())};
      // Half the time the first frame's length field is hit; otherwise the offset is rounded down
      // to a multiple of four, so 10 becomes 8.
      const size_t at = (rng() % 2) ? 0 : (rng() % b.size()) & ~size_t(3);
      // Near the end there may be no room for four bytes: offset 8 in an 11-byte string would need
      // 12, so nothing is written.
      if (at + 4 <= b.size()) WriteLE32(reinterpret_cast<uint8*>(&b[at]), lies[rng() % 9]);
      break;
    }
    case 3:  // a wrong encoding
      // The encoding sits at offset 4 of the first frame, so a string shorter than a whole header
      // is left alone.
      if (b.size() >= 8) {
        const uint32 encs[] = {0u, MESSAGE_ENCODING_DEFAULT - 1, MESSAGE_ENCODING_END_MARKER,
                               static_cast<uint32>(MESSAGE_ENCODING_ZLIB_1 + rng() % 9),
                               static_cast<uint32>(rng())};
        WriteLE32(reinterpret_cast<uint8*>(&b[4]), encs[rng() % 5]);
      }
      break;
    default:  // random bytes spliced in
      for (int i = 0; i < 1 + static_cast<int>(rng() % 16); i++)
        b[rng() % b.size()] = static_cast<char>(rng());
      break;
  }
}

// The parameter is the encoding the sending gateway uses; the receiving one is built without it
// and must go by the frame headers.
class MessageIOGatewayRobustness : public ::testing::TestWithParam<int32> {};

TEST_P(MessageIOGatewayRobustness, MutatedFramesNeverCrashAndBreakCleanly) {
  // Adding the encoding to the seed gives each instance its own repeatable sequence of messages
  // and damage.
  std::mt19937 rng(1234 + GetParam());
  for (int round = 0; round < 150; round++) {
    std::vector<MessageRef> msgs;
    for (int i = 0; i < 3; i++) msgs.push_back(MakeSample(rng));
    std::string bytes = FramesFor(msgs, GetParam());
    ASSERT_FALSE(bytes.empty());
    const int mutations = 1 + static_cast<int>(rng() % 3);
    // One to three mutations are stacked, so a later one can hit bytes already damaged or an
    // already shortened stream.
    for (int i = 0; i < mutations; i++) Mutate(bytes, rng);
    MessageIOGateway gw;
    RecordingReceiver receiver;
    const int32 r = Feed(gw, bytes, rng, receiver);
    // Either end is allowed: damage confined to field contents can still parse, while a broken
    // frame gives -1.
    EXPECT_GE(r, -1);
    EXPECT_LE(receiver.messages.size(), msgs.size());
    for (const MessageRef& m : receiver.messages) EXPECT_TRUE(m.IsValid());
  }
}

// Covers uncompressed frames and the lowest and highest compression levels.
INSTANTIATE_TEST_SUITE_P(Encodings, MessageIOGatewayRobustness,
                         ::testing::Values(MESSAGE_ENCODING_DEFAULT, MESSAGE_ENCODING_ZLIB_1,
                                           MESSAGE_ENCODING_ZLIB_9));

TEST(MessageIOGatewayRobustnessFixed, RandomBytesNeverCrash) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; round++) {
    // Lengths run from 0 to 1999, so the empty stream and streams shorter than a header occur too.
    std::string bytes(rng() % 2000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // Half the rounds get a plausible header so the body parser is reached.
    if (bytes.size() >= 8 && (round % 2) == 0) {
      // The announced length is exactly what follows the header: 100 bytes in all announce a body
      // of 92.
      WriteLE32(reinterpret_cast<uint8*>(&bytes[0]), static_cast<uint32>(bytes.size() - 8));
      WriteLE32(reinterpret_cast<uint8*>(&bytes[4]), MESSAGE_ENCODING_DEFAULT + rng() % 10);
    }
    MessageIOGateway gw;
    RecordingReceiver receiver;
    EXPECT_GE(Feed(gw, bytes, rng, receiver), -1);
  }
}

TEST(MessageIOGatewayRobustnessFixed, HugeAnnouncedBodyCostsNoMemoryAndBreaksOverLimit) {
  // These eight bytes are the entire stream; no byte of the announced body exists.
  uint8 header[8];
  WriteLE32(header, 64u * 1024 * 1024 + 1);
  WriteLE32(header + 4, MESSAGE_ENCODING_DEFAULT);
  MessageIOGateway gw;
  RecordingReceiver receiver;
  gw.SetDataIO(DataIORef(new MemoryBufferDataIO(header, 8, nullptr, 0)));
  EXPECT_EQ(-1, gw.DoInput(receiver));
  EXPECT_TRUE(receiver.messages.empty());
}

TEST(MessageIOGatewayRobustnessFixed, NestingFarPastTheDepthBoundBreaksTheStream) {
  MessageRef msg = GetMessageFromPool(FourCC("leaf"));
  // Each pass wraps the message so far in a new one, so the first message ends up 3000 levels
  // deep.
  for (int i = 0; i < 3000; i++) {
    MessageRef outer = GetMessageFromPool(FourCC("nest"));
    ASSERT_EQ(B_NO_ERROR, outer->AddMessage("m", msg));
    msg = outer;
  }
  const std::string bytes = FramesFor({msg}, MESSAGE_ENCODING_DEFAULT);
  // The frame bytes are a copy of their own, so the nested messages are no longer needed for the
  // reading half.
  msg.Reset();
  MessageIOGateway gw;
  RecordingReceiver receiver;
  gw.SetDataIO(DataIORef(
      new MemoryBufferDataIO(bytes.data(), static_cast<int32>(bytes.size()), nullptr, 0)));
  int32 r = 0;
  for (int i = 0; i < 100 && r >= 0; i++) r = gw.DoInput(receiver);
  EXPECT_EQ(-1, r);
  // A memory stream that runs out also ends in -1, as the truncated-frame test shows, so the empty
  // receiver is what proves the frame was refused.
  EXPECT_TRUE(receiver.messages.empty());
}

TEST(MessageIOGatewayRobustnessFixed, MemoryStreamWithTruncatedFrameEndsWithError) {
  std::mt19937 rng(5);
  std::string bytes = FramesFor({MakeSample(rng)}, MESSAGE_ENCODING_DEFAULT);
  // The header survives the cut and still announces the full body, of which the stream then holds
  // only a part.
  bytes.resize(bytes.size() / 2);
  MessageIOGateway gw;
  RecordingReceiver receiver;
  gw.SetDataIO(DataIORef(
      new MemoryBufferDataIO(bytes.data(), static_cast<int32>(bytes.size()), nullptr, 0)));
  int32 r = 0;
  for (int i = 0; i < 10 && r >= 0; i++) r = gw.DoInput(receiver);
  EXPECT_EQ(-1, r);
  EXPECT_TRUE(receiver.messages.empty());
}

TEST(MessageIOGatewayRobustnessFixed, MutatedFramesOverSocketPairNeverCrash) {
  std::mt19937 rng(77);
  for (int round = 0; round < 30; round++) {
    int a = -1;
    int b = -1;
    ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, false));
    std::string bytes = FramesFor({MakeSample(rng), MakeSample(rng)}, MESSAGE_ENCODING_ZLIB_6);
    Mutate(bytes, rng);
    // Everything is written before anything reads, so the bytes have to fit in the socket buffers;
    // two small messages keep them short.
    ASSERT_EQ(static_cast<int32>(bytes.size()),
              SendData(a, bytes.data(), static_cast<uint32>(bytes.size()), true));
    // Closing the sending end first lets the reader meet the end of the stream after the last byte
    // instead of waiting for more.
    CloseSocket(a);
    MessageIOGateway gw;
    RecordingReceiver receiver;
    gw.SetDataIO(DataIORef(new testing::SocketTestDataIO(b)));
    int32 r = 0;
    for (int i = 0; i < 1000 && r >= 0; i++) r = gw.DoInput(receiver);
    EXPECT_EQ(-1, r);  // the peer closed, so every stream ends in -1
  }
}

TEST(PlainTextMessageIOGatewayRobustness, RandomBytesNeverCrash) {
  std::mt19937 rng(4321);
  for (int round = 0; round < 200; round++) {
    std::string bytes(rng() % 3000, '\0');
    for (char& c : bytes) {
      const uint32 k = rng() % 8;
      // Carriage return, line feed and zero byte are each forced one time in eight, so line ends,
      // split pairs and embedded zeros are frequent; the rest is random.
      c = (k == 0) ? '\r' : (k == 1) ? '\n' : (k == 2) ? '\0' : static_cast<char>(rng());
    }
    if (round % 10 == 0) bytes.assign(70000, 'x');  // one very long line with no end
    PlainTextMessageIOGateway gw;
    RecordingReceiver receiver;
    EXPECT_GE(Feed(gw, bytes, rng, receiver), -1);
    // This runs after the stream has been fed, so messages delivered by the flush go through the
    // same validity check as the earlier ones.
    gw.FlushInput(receiver);
    for (const MessageRef& m : receiver.messages) EXPECT_TRUE(m.IsValid());
  }
}

}  // namespace
}  // namespace korvel
