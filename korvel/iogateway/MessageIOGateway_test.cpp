/*
 * Checks the framed gateway from both sides: the exact bytes it writes, the frames it accepts or
 * refuses, and the state it is left in after errors, partial input and partial output. Encode runs
 * messages through a gateway into a scripted stream and returns the written bytes; Decode hands
 * bytes to a gateway as one chunk and collects the messages in a RecordingReceiver. A gateway
 * keeps its compression state between frames and between these calls, so compressed frames must be
 * decoded in the order they were encoded. The last test replaces the scripted streams with real
 * socket connections and covers every encoding.
 */
#include "korvel/iogateway/MessageIOGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MemoryBufferDataIO.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/zlib/ZLibCodec.h"

namespace korvel {
namespace {

using testing::PumpUntilReceived;
using testing::RecordingReceiver;
using testing::ScriptedDataIO;
using testing::SocketTestDataIO;

// Exposes what the framing keeps to itself.
class ObservedGateway : public MessageIOGateway {
 public:
  using MessageIOGateway::GetReceiveBody;
  using MessageIOGateway::GetReceiveCodec;
  using MessageIOGateway::GetSendCodec;
  using MessageIOGateway::MessageIOGateway;
};

// A message 'test' with one raw field "r" of numBytes bytes; compressible bytes repeat a short
// text, the others come from a simple generator that deflate cannot shrink much.
MessageRef MakeRawMessage(uint32 numBytes, bool compressible = true, uint32 seed = 1) {
  // The seed affects only the incompressible bytes; compressible messages of the same length are
  // equal whatever seed they are given.
  MessageRef msg = GetMessageFromPool(FourCC("test"));
  std::string bytes(numBytes, '\0');
  uint32 x = seed;
  for (uint32 i = 0; i < numBytes; i++) {
    x = x * 1103515245u + 12345u;
    // The phrase has 14 characters including the trailing blank, so byte 14 starts again at 'c'.
    bytes[i] = compressible ? "channel fader "[i % 14] : static_cast<char>(x >> 16);
  }
  EXPECT_EQ(B_NO_ERROR, msg()->AddData("r", TYPE_CODE_RAW, bytes.data(), numBytes));
  return msg;
}

// A message whose flattened form is exactly flatSize bytes: one raw field when that fits, else
// one int8 field whose name length makes up the size.
MessageRef MessageOfFlatSize(uint32 flatSize) {
  // Everything except the raw bytes themselves is fixed overhead, measured on a message with a
  // single raw byte instead of being written down as a number.
  const uint32 rawOverhead = MakeRawMessage(1)()->FlattenedSize() - 1;
  MessageRef msg;
  // Strictly greater, because the raw field needs at least one byte.
  if (flatSize > rawOverhead) {
    msg = MakeRawMessage(flatSize - rawOverhead);
  } else {
    msg = GetMessageFromPool(FourCC("smal"));
    EXPECT_EQ(B_NO_ERROR, msg()->AddInt8("n", 1));
    // Measured with a name of one character. Each further character adds one byte, so if this were
    // 26, a target of 31 would need a name of 6 characters. The target must not be below this
    // size, as the subtraction is unsigned.
    const uint32 base = msg()->FlattenedSize();
    // The measuring field has to go first, or its bytes would count towards the final size.
    msg()->Clear();
    EXPECT_EQ(B_NO_ERROR, msg()->AddInt8(String(std::string(flatSize - base + 1, 'n').c_str()), 1));
  }
  EXPECT_EQ(flatSize, msg()->FlattenedSize());
  return msg;
}

// Writes the two header fields in wire order, the length before the encoding, both little-endian.
// Neither is checked, so tests can build headers that a gateway would not send.
std::string FrameHeader(uint32 length, uint32 encoding) {
  uint8 h[8];
  WriteLE32(h, length);
  WriteLE32(h + 4, encoding);
  // The explicit length matters because headers contain zero bytes: a length of 20 is 14 00 00 00,
  // where a plain C string would stop after one byte.
  return std::string(reinterpret_cast<char*>(h), 8);
}

// Gives the body an uncompressed frame should carry, for comparison with bytes taken from the
// stream.
std::string Flattened(const Message& msg) {
  std::string s(msg.FlattenedSize(), '\0');
  msg.Flatten(reinterpret_cast<uint8*>(&s[0]));
  return s;
}

// Encodes: the bytes gateway writes for msgs, sent one DoOutput call each.
std::string Encode(MessageIOGateway& gw, const std::vector<MessageRef>& msgs) {
  // Each call starts a new stream, so the result holds only this call's bytes, while the gateway's
  // compression state carries on from earlier calls.
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  for (const MessageRef& m : msgs) {
    EXPECT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(m));
    EXPECT_GT(gw.DoOutput(), 0);
  }
  return io()->GetWritten();
}

// Splits a byte stream of frames into its frames.
std::vector<std::string> SplitFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  size_t at = 0;
  // A remainder too short for a header is dropped. The length field counts the body only, so a
  // frame with a body of 31 bytes puts the next one 39 bytes further on.
  while (at + 8 <= bytes.size()) {
    const uint32 len = ReadLE32(reinterpret_cast<const uint8*>(bytes.data() + at));
    frames.push_back(bytes.substr(at, 8 + len));
    at += 8 + len;
  }
  return frames;
}

// Decode: feeds bytes to gw as one chunk and runs one unlimited input step.
int32 Decode(MessageIOGateway& gw, const std::string& bytes, RecordingReceiver& rx) {
  // The return value is that of a single DoInput call: the number of bytes consumed, or -1 once
  // the stream is broken, even if messages were delivered before that.
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk(bytes);
  gw.SetDataIO(io);
  return gw.DoInput(rx);
}

TEST(MessageIOGateway, ShortMessageAtEnc5GoesPlainAndMakesNoCodec) {
  ObservedGateway gw(MESSAGE_ENCODING_ZLIB_5);
  // One byte below the size at which compression starts; the next test takes the other side of
  // that limit with 32 bytes.
  MessageRef msg = MessageOfFlatSize(31);
  const std::string out = Encode(gw, {msg});
  EXPECT_EQ(FrameHeader(31, MESSAGE_ENCODING_DEFAULT) + Flattened(*msg()), out);
  // The encoding 0x456E6330 in little-endian order; its low byte, 0x30, comes first.
  EXPECT_EQ("\x30\x63\x6E\x45", out.substr(4, 4));
  // The codec is created only when a message is really compressed, so a connection with only short
  // messages does not pay for one.
  EXPECT_EQ(nullptr, gw.GetSendCodec());
}

TEST(MessageIOGateway, MessageOf32BytesAtEnc5GoesAsContinuingBlock) {
  ObservedGateway gw(MESSAGE_ENCODING_ZLIB_5);
  const std::string out = Encode(gw, {MessageOfFlatSize(32)});
  // Makes sure the fixed offsets read below exist: length at 0, encoding at 4, block mark at 8 and
  // uncompressed size at 12.
  ASSERT_GE(out.size(), 18u);
  EXPECT_EQ("\x35\x63\x6E\x45", out.substr(4, 4));
  // The length field gives the compressed body including its own 8-byte block header, but not the
  // frame header.
  EXPECT_EQ(out.size() - 8, ReadLE32(reinterpret_cast<const uint8*>(out.data())));
  EXPECT_EQ("\x62\x69\x6C\x7A", out.substr(8, 4));
  EXPECT_EQ(32u, ReadLE32(reinterpret_cast<const uint8*>(out.data() + 12)));
  ASSERT_NE(nullptr, gw.GetSendCodec());
  EXPECT_EQ(5, gw.GetSendCodec()->GetCompressionLevel());
}

TEST(MessageIOGateway, CompressedFramesDecodeOnlyInOrder) {
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_3);
  MessageRef a = MakeRawMessage(300, true, 1);
  MessageRef b = MakeRawMessage(300, true, 2);
  const std::vector<std::string> frames = SplitFrames(Encode(sender, {a, b}));
  ASSERT_EQ(2u, frames.size());

  MessageIOGateway alone;
  RecordingReceiver rxAlone;
  // The second block refers back to data of the first, which a fresh receiver has never seen, so
  // it cannot be inflated.
  EXPECT_EQ(-1, Decode(alone, frames[1], rxAlone));
  EXPECT_TRUE(rxAlone.messages.empty());
  EXPECT_TRUE(alone.IsStreamBroken());

  MessageIOGateway inOrder;
  RecordingReceiver rx;
  EXPECT_EQ(static_cast<int32>(frames[0].size() + frames[1].size()),
            Decode(inOrder, frames[0] + frames[1], rx));
  ASSERT_EQ(2u, rx.messages.size());
  EXPECT_EQ(*a(), *rx.messages[0]());
  EXPECT_EQ(*b(), *rx.messages[1]());
}

TEST(MessageIOGateway, LevelChangeRestartsTheStream) {
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_3);
  MessageRef a = MakeRawMessage(300, true, 1);
  MessageRef b = MakeRawMessage(300, true, 2);
  // These bytes are thrown away; the call is needed so that the sender already has a running
  // stream at the old level when the level changes.
  std::string bytes = Encode(sender, {a});
  sender.SetOutgoingEncoding(MESSAGE_ENCODING_ZLIB_7);
  bytes = Encode(sender, {b});
  // Offset 4 holds the low byte of the encoding, 0x37 for level 7, which is the character '7'.
  EXPECT_EQ('7', bytes[4]);

  // The first frame at the new level stands on its own, as a fresh stream would.
  MessageIOGateway receiver;
  RecordingReceiver rx;
  EXPECT_GT(Decode(receiver, bytes, rx), 0);
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(*b(), *rx.messages[0]());
}

TEST(MessageIOGateway, PlainFramesBetweenCompressedOnesLeaveTheStreamIntact) {
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_6);
  MessageRef a = MakeRawMessage(300, true, 1);
  // At 28 bytes this goes out plain although the sender is set to a compressed encoding.
  MessageRef small = MessageOfFlatSize(28);
  MessageRef b = MakeRawMessage(300, true, 2);
  std::string bytes = Encode(sender, {a, small});
  // Switching to plain and back to the same level must keep the codec on both sides, because the
  // frame for b continues the stream begun with a.
  sender.SetOutgoingEncoding(MESSAGE_ENCODING_DEFAULT);
  bytes += Encode(sender, {MakeRawMessage(100)});
  sender.SetOutgoingEncoding(MESSAGE_ENCODING_ZLIB_6);
  bytes += Encode(sender, {b});

  MessageIOGateway receiver;
  RecordingReceiver rx;
  // All four frames are read in one call by one gateway, so the plain ones pass through while its
  // inflating state is in use.
  EXPECT_EQ(static_cast<int32>(bytes.size()), Decode(receiver, bytes, rx));
  ASSERT_EQ(4u, rx.messages.size());
  EXPECT_EQ(*a(), *rx.messages[0]());
  EXPECT_EQ(*small(), *rx.messages[1]());
  EXPECT_EQ(*b(), *rx.messages[3]());
}

TEST(MessageIOGateway, InvalidHeadersBreakTheStreamBeforeTheBody) {
  struct Case {
    uint32 length;
    uint32 encoding;
    uint32 maxSize;
  };
  const Case cases[] = {
      {20, 0x456E633A, 0xFFFFFFFF},  // 'Enc:', one above 'Enc9'
      {20, 0x456E632F, 0xFFFFFFFF},  // one below 'Enc0'
      {0x80000000, MESSAGE_ENCODING_DEFAULT, 0xFFFFFFFF},
      {1001, MESSAGE_ENCODING_DEFAULT, 1000},
      {KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE + 1, MESSAGE_ENCODING_DEFAULT, 0},  // default cap
  };
  for (const Case& c : cases) {
    MessageIOGateway gw;
    // Zero in the table means that the gateway keeps its default maximum.
    if (c.maxSize != 0) gw.SetMaxIncomingMessageSize(c.maxSize);
    Ref<ScriptedDataIO> io(new ScriptedDataIO);
    // The 2000 bytes behind the header are there to be left unread; without them the count of 8
    // below would prove nothing.
    io()->AddChunk(FrameHeader(c.length, c.encoding) + std::string(2000, 'x'));
    gw.SetDataIO(io);
    RecordingReceiver rx;
    EXPECT_EQ(-1, gw.DoInput(rx)) << c.length << " " << c.encoding;
    EXPECT_TRUE(gw.IsStreamBroken());
    EXPECT_TRUE(rx.messages.empty());
    // Exactly the header was taken, so the decision falls before any body byte is read or stored.
    EXPECT_EQ(8u, io()->GetBytesRead());
    EXPECT_EQ(-1, gw.DoInput(rx));  // and stays broken
  }
}

TEST(MessageIOGateway, EmptyBodyBreaksTheStream) {
  MessageIOGateway gw;
  RecordingReceiver rx;
  // A length of zero passes the header check, as the GetBodySize test shows with its last case;
  // the stream breaks because no message can be read from nothing.
  EXPECT_EQ(-1, Decode(gw, FrameHeader(0, MESSAGE_ENCODING_DEFAULT), rx));
  EXPECT_TRUE(rx.messages.empty());
}

TEST(MessageIOGateway, BodyLengthAtTheMaximumIsAccepted) {
  MessageRef msg = MessageOfFlatSize(1000);
  MessageIOGateway sender;
  const std::string bytes = Encode(sender, {msg});
  MessageIOGateway gw;
  EXPECT_EQ(KORVEL_DEFAULT_MAX_INCOMING_MESSAGE_SIZE, gw.GetMaxIncomingMessageSize());
  // The limit applies to the body alone and is inclusive: 1000 bytes of body and 8 of header give
  // the 1008 consumed below.
  gw.SetMaxIncomingMessageSize(1000);
  RecordingReceiver rx;
  EXPECT_EQ(1008, Decode(gw, bytes, rx));
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(*msg(), *rx.messages[0]());
}

TEST(MessageIOGateway, PlainBodyInCompressedFrameIsAccepted) {
  MessageRef msg = MakeRawMessage(200);
  const std::string body = Flattened(*msg());
  MessageIOGateway gw;
  RecordingReceiver rx;
  // The body does not begin with a block mark, so the receiver takes it as a flattened message
  // despite the compressed encoding in the header.
  EXPECT_GT(Decode(gw, FrameHeader(body.size(), MESSAGE_ENCODING_ZLIB_4) + body, rx), 0);
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(*msg(), *rx.messages[0]());
  EXPECT_FALSE(gw.IsStreamBroken());
}

TEST(MessageIOGateway, CorruptCompressedBodyBreaksTheStreamAfterEarlierMessages) {
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_6);
  // Incompressible contents keep the compressed frames long, so the damage below hits many bytes.
  MessageRef a = MakeRawMessage(400, false, 1);
  MessageRef b = MakeRawMessage(400, false, 2);
  MessageRef c = MakeRawMessage(400, false, 3);
  std::vector<std::string> frames = SplitFrames(Encode(sender, {a, b, c}));
  ASSERT_EQ(3u, frames.size());
  // Starting at 20 leaves the 8 header bytes and the 8 bytes of block mark and size intact, so the
  // damage is found only when inflating. XOR with a nonzero value changes every byte it touches.
  for (size_t i = 20; i < frames[1].size(); i += 7) frames[1][i] ^= 0x5A;

  MessageIOGateway gw;
  RecordingReceiver rx;
  EXPECT_EQ(-1, Decode(gw, frames[0] + frames[1] + frames[2], rx));
  // The first message stays delivered, and the third is not read, because nothing after a broken
  // frame can be relied on.
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(*a(), *rx.messages[0]());
}

TEST(MessageIOGateway, CompressedBodyInflatingAboveTheMaximumBreaksTheStream) {
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_9);
  const std::string bytes = Encode(sender, {MakeRawMessage(5000)});
  // The compressed frame itself is below the limit of 1000 used next, so the refusal has to come
  // from the inflated size and not from the header's length.
  ASSERT_LT(bytes.size(), 1000u);

  MessageIOGateway limited;
  limited.SetMaxIncomingMessageSize(1000);
  RecordingReceiver rx;
  EXPECT_EQ(-1, Decode(limited, bytes, rx));
  EXPECT_TRUE(rx.messages.empty());

  MessageIOGateway roomy;
  // 6000 leaves room for the 5000 raw bytes plus the overhead of the message around them.
  roomy.SetMaxIncomingMessageSize(6000);
  RecordingReceiver rx2;
  EXPECT_GT(Decode(roomy, bytes, rx2), 0);
  EXPECT_EQ(1u, rx2.messages.size());
}

TEST(MessageIOGateway, OutputWithSmallBudgetResumesWhereItStopped) {
  MessageRef msg = MessageOfFlatSize(100);
  MessageIOGateway reference;
  const std::string expected = Encode(reference, {msg});

  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(msg));
  // The first cut falls inside the 8-byte header; the next, after 15 bytes, falls 7 bytes into the
  // body.
  EXPECT_EQ(5, gw.DoOutput(5));
  EXPECT_EQ(expected.substr(0, 5), io()->GetWritten());
  // A zero budget is not an error: nothing is written and the pending frame stays where it was.
  EXPECT_EQ(0, gw.DoOutput(0));
  EXPECT_TRUE(gw.HasBytesToOutput());
  EXPECT_EQ(10, gw.DoOutput(10));
  EXPECT_EQ(expected.substr(0, 15), io()->GetWritten());
  // The frame has 108 bytes, of which 15 are out, so an unlimited call writes the remaining 93.
  EXPECT_EQ(93, gw.DoOutput());
  EXPECT_EQ(expected, io()->GetWritten());
  EXPECT_FALSE(gw.HasBytesToOutput());
}

TEST(MessageIOGateway, ShortWritesEndTheStepAndResumeLater) {
  MessageRef a = MakeRawMessage(50);
  MessageRef b = MakeRawMessage(70);
  MessageIOGateway reference;
  const std::string expected = Encode(reference, {a, b});

  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  // At three bytes a write, cuts fall within headers and bodies alike, and the sender has to
  // resume from each of them.
  io()->SetWriteLimit(3);
  gw.SetDataIO(io);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(a));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(b));
  int calls = 0;
  while (gw.HasBytesToOutput() && calls < 1000) {
    const int32 n = gw.DoOutput();
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 6);  // at most the end of a header and the start of its body
    calls++;
  }
  EXPECT_EQ(expected, io()->GetWritten().substr(0, expected.size()));
}

TEST(MessageIOGateway, NullReferencesInTheQueueAreSkipped) {
  MessageRef a = MakeRawMessage(40, true, 1);
  MessageRef b = MakeRawMessage(60, true, 2);
  MessageIOGateway reference;
  const std::string expected = Encode(reference, {a, b});

  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  // Empty references stand before, between and after the real messages, so skipping is tried at
  // each position of the queue.
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MessageRef()));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(a));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MessageRef()));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(b));
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MessageRef()));
  EXPECT_EQ(static_cast<int32>(expected.size()), gw.DoOutput());
  EXPECT_EQ(expected, io()->GetWritten());
  // The trailing empty reference must be removed as well, or the queue would still look as if it
  // had something to send.
  EXPECT_TRUE(gw.GetOutgoingMessageQueue().IsEmpty());
}

TEST(MessageIOGateway, FlushesOnceWhenACallEmptiesTheQueue) {
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  // A call that finds nothing to send must not flush; the count goes up only when a call has
  // emptied the queue.
  EXPECT_EQ(0, gw.DoOutput());
  EXPECT_EQ(0u, io()->GetFlushCount());

  for (int i = 0; i < 3; i++) ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MakeRawMessage(50)));
  EXPECT_GT(gw.DoOutput(), 0);
  EXPECT_EQ(1u, io()->GetFlushCount());
  EXPECT_EQ(0, gw.DoOutput());
  EXPECT_EQ(1u, io()->GetFlushCount());

  // With the option off, the same kind of call sends its bytes but leaves the flush count at 1.
  gw.SetFlushOnEmpty(false);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MakeRawMessage(50)));
  EXPECT_GT(gw.DoOutput(), 0);
  EXPECT_EQ(1u, io()->GetFlushCount());
}

TEST(MessageIOGateway, FlushesWhenTheBudgetEndsExactlyWithTheLastFrame) {
  MessageRef msg = MessageOfFlatSize(40);
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(msg));
  // 8 header bytes and 40 body bytes use up the budget exactly. The flush has to come in this
  // call, since nothing is left that would cause another.
  EXPECT_EQ(48, gw.DoOutput(48));
  EXPECT_EQ(1u, io()->GetFlushCount());
}

TEST(MessageIOGateway, OneBatchPerInputStepHoweverManyMessages) {
  MessageIOGateway sender;
  const std::string bytes =
      Encode(sender, {MakeRawMessage(10), MakeRawMessage(20), MakeRawMessage(30)});
  MessageIOGateway gw;
  RecordingReceiver rx;
  EXPECT_EQ(static_cast<int32>(bytes.size()), Decode(gw, bytes, rx));
  // One 'B' and one 'E' enclose the whole step, with an 'M' and 'A' pair for each of the three
  // messages.
  EXPECT_EQ("BMAMAMAE", rx.calls);
  EXPECT_FALSE(rx.IsInBatch());
}

TEST(MessageIOGateway, NoBatchWithoutACompleteFrame) {
  MessageIOGateway sender;
  const std::string bytes = Encode(sender, {MakeRawMessage(10)});
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  // Twelve bytes are the header and the first four bytes of the body.
  io()->AddChunk(bytes.substr(0, 12));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  // Consumed bytes are reported even though no message is complete, and the receiver hears
  // nothing, not even an empty batch.
  EXPECT_EQ(12, gw.DoInput(rx));
  EXPECT_EQ("", rx.calls);
  io()->AddChunk(bytes.substr(12));
  EXPECT_EQ(static_cast<int32>(bytes.size() - 12), gw.DoInput(rx));
  EXPECT_EQ("BMAE", rx.calls);
}

TEST(MessageIOGateway, FramesCutIntoBytesAreCompletedByLaterCalls) {
  MessageRef a = MakeRawMessage(100, true, 1);
  MessageRef b = MakeRawMessage(3000, false, 2);
  MessageIOGateway sender(MESSAGE_ENCODING_ZLIB_2);
  const std::string bytes = Encode(sender, {a, b});
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  for (char c : bytes) io()->AddChunk(std::string(1, c));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  // With one byte per chunk and a budget of one, each call must consume exactly one byte,
  // including those that complete a header or a frame.
  for (size_t i = 0; i < bytes.size(); i++) ASSERT_EQ(1, gw.DoInput(rx, 1));
  ASSERT_EQ(2u, rx.messages.size());
  EXPECT_EQ(*a(), *rx.messages[0]());
  EXPECT_EQ(*b(), *rx.messages[1]());
}

TEST(MessageIOGateway, ReceiveBodyGrowsOnlyAsBytesArrive) {
  ObservedGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  // The header announces 50 MiB but only 10 body bytes follow, so 18 bytes are consumed and the
  // frame stays pending.
  io()->AddChunk(FrameHeader(50 * 1024 * 1024, MESSAGE_ENCODING_DEFAULT) + std::string(10, 'x'));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  EXPECT_EQ(18, gw.DoInput(rx));
  ASSERT_TRUE(gw.GetReceiveBody().buffer.IsValid());
  // The buffer must follow the bytes received and not the announced length, or a header alone
  // could claim 50 MiB of memory.
  EXPECT_LE(gw.GetReceiveBody().buffer()->GetCapacity(), 64u * 1024u);
  EXPECT_EQ(10u, gw.GetReceiveBody().offset);
  EXPECT_FALSE(gw.IsStreamBroken());
}

TEST(MessageIOGateway, LargeMessageArrivesWholeThroughAGrowingBuffer) {
  // The odd 17 bytes keep the size off a power of two, so the last growth of the buffer does not
  // end on a round boundary.
  MessageRef msg = MakeRawMessage(3 * 1024 * 1024 + 17, false);
  MessageIOGateway sender;
  const std::string bytes = Encode(sender, {msg});
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  for (size_t at = 0; at < bytes.size(); at += 40000) io()->AddChunk(bytes.substr(at, 40000));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  while (rx.messages.empty() && !gw.IsStreamBroken()) ASSERT_GT(gw.DoInput(rx), 0);
  ASSERT_EQ(1u, rx.messages.size());
  EXPECT_EQ(*msg(), *rx.messages[0]());
}

TEST(MessageIOGateway, AddOutgoingMessageIsRefusedWhileBrokenUntilReset) {
  ObservedGateway gw(MESSAGE_ENCODING_ZLIB_1);
  (void)Encode(gw, {MakeRawMessage(100)});
  // Confirms that there is a codec, so that its absence after Reset means something.
  ASSERT_NE(nullptr, gw.GetSendCodec());
  RecordingReceiver rx;
  // The fault is on the receiving side, yet the sending side is closed by it too: one broken state
  // covers both directions.
  EXPECT_EQ(-1, Decode(gw, FrameHeader(10, 0x12345678), rx));
  EXPECT_EQ(B_ERROR, gw.AddOutgoingMessage(MakeRawMessage(10)));
  EXPECT_FALSE(gw.HasBytesToOutput());
  EXPECT_EQ(-1, gw.DoOutput());
  gw.Reset();
  EXPECT_FALSE(gw.IsStreamBroken());
  // Dropping the codec makes the next compressed frame start a new stream, which a fresh receiver
  // can read.
  EXPECT_EQ(nullptr, gw.GetSendCodec());
  EXPECT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(MakeRawMessage(10)));
  EXPECT_TRUE(gw.HasBytesToOutput());
}

TEST(MessageIOGateway, StreamErrorsBreakTheStream) {
  MessageIOGateway reader;
  Ref<ScriptedDataIO> in(new ScriptedDataIO);
  // A failing read must set the same lasting broken state as an invalid header; the second half
  // checks this for writes.
  in()->FailReads();
  reader.SetDataIO(in);
  RecordingReceiver rx;
  EXPECT_EQ(-1, reader.DoInput(rx));
  EXPECT_TRUE(reader.IsStreamBroken());

  MessageIOGateway writer;
  Ref<ScriptedDataIO> out(new ScriptedDataIO);
  out()->FailWrites();
  writer.SetDataIO(out);
  ASSERT_EQ(B_NO_ERROR, writer.AddOutgoingMessage(MakeRawMessage(10)));
  EXPECT_EQ(-1, writer.DoOutput());
  EXPECT_TRUE(writer.IsStreamBroken());
}

TEST(MessageIOGateway, ExpiredTimeSliceStopsInputAfterOnePass) {
  MessageIOGateway sender;
  const std::string bytes = Encode(sender, {MakeRawMessage(10), MakeRawMessage(20)});
  MessageIOGateway gw;
  gw.SetMaxTimeSlice(0);  // the slice began at cycle start 0 and is long used up
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk(bytes);
  gw.SetDataIO(io);
  RecordingReceiver rx;
  EXPECT_EQ(8, gw.DoInput(rx));  // the header, and the body buffer made ready
  EXPECT_TRUE(rx.messages.empty());
  // The pass that was cut off loses nothing: the next call goes on with the first body and reads
  // everything after the 8 header bytes.
  gw.ClearMaxTimeSlice();
  EXPECT_EQ(static_cast<int32>(bytes.size() - 8), gw.DoInput(rx));
  EXPECT_EQ(2u, rx.messages.size());
}

TEST(MessageIOGateway, CallbacksSeeEachMessageFlattenedAndUnflattened) {
  std::vector<MessageRef> flattened, unflattened;
  // The lambda captures nothing so that it converts to a plain function pointer; the list reaches
  // it through the untyped argument given at registration.
  auto record = [](const MessageRef& m, void* list) {
    static_cast<std::vector<MessageRef>*>(list)->push_back(m);
  };
  MessageIOGateway sender;
  sender.SetMessageFlattenedCallback(record, &flattened);
  MessageRef msg = MakeRawMessage(10);
  const std::string bytes = Encode(sender, {msg});
  // Exactly one entry shows that the callback runs once per message, not once for each write or
  // part of a frame.
  ASSERT_EQ(1u, flattened.size());
  EXPECT_EQ(msg, flattened[0]);

  MessageIOGateway receiver;
  receiver.SetMessageUnflattenedCallback(record, &unflattened);
  RecordingReceiver rx;
  EXPECT_GT(Decode(receiver, bytes, rx), 0);
  ASSERT_EQ(1u, unflattened.size());
  EXPECT_EQ(rx.messages[0], unflattened[0]);
}

TEST(MessageIOGateway, GetBodySizeChecksTheEncoding) {
  MessageIOGateway gw;
  EXPECT_EQ(8u, gw.GetHeaderSize());
  struct Case {
    uint32 length, encoding;
    int32 expected;
  };
  // The third case is one above the highest encoding, the fourth the lowest with its bytes
  // reversed. A length with the top bit set does not fit the signed result, whose -1 means
  // invalid, while 0 is a valid size.
  const Case cases[] = {{5, 0x456E6330, 5},  {7, 0x456E6339, 7},           {5, 0x456E633A, -1},
                        {5, 0x30636E45, -1}, {0x80000000, 0x456E6330, -1}, {0, 0x456E6335, 0}};
  for (const Case& c : cases) {
    const std::string h = FrameHeader(c.length, c.encoding);
    EXPECT_EQ(c.expected, gw.GetBodySize(reinterpret_cast<const uint8*>(h.data())));
  }
}

// Messages sent through two gateways over a real connection arrive equal, at every encoding.
class GatewayLinkTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(GatewayLinkTest, MessagesArriveEqual) {
  // The encodings are consecutive, so adding 0 to 9 runs from plain through compression level 9.
  const int32 encoding = MESSAGE_ENCODING_DEFAULT + std::get<0>(GetParam());
  int a = -1, b = -1;
  if (std::get<1>(GetParam())) {
    uint16 port = 0;
    // Port 0 lets the system choose a free port, which comes back in port, so parallel runs do not
    // collide.
    const int listener = CreateAcceptingSocket(0, 5, &port, KORVEL_LOOPBACK_IP);
    ASSERT_GE(listener, 0);
    // One thread can connect before it accepts because the listening socket queues the finished
    // connection.
    a = Connect(KORVEL_LOOPBACK_IP, port);
    b = Accept(listener);
    CloseSocket(listener);
  } else {
    ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b));
  }
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  MessageIOGateway sender(encoding), receiver;
  sender.SetDataIO(DataIORef(new SocketTestDataIO(a)));
  receiver.SetDataIO(DataIORef(new SocketTestDataIO(b)));
  std::vector<MessageRef> sent;
  sent.push_back(GetMessageFromPool(FourCC("none")));
  // The sizes 31 and 32 lie on either side of the compression limit, so at compressed levels plain
  // and compressed frames are mixed on one connection.
  sent.push_back(MessageOfFlatSize(31));
  sent.push_back(MessageOfFlatSize(32));
  // Raw sizes go from 100 to 803 bytes, alternating between compressible and incompressible
  // contents.
  for (uint32 i = 0; i < 20; i++) sent.push_back(MakeRawMessage(100 + i * 37, i % 2 == 0, i));
  sent.push_back(MakeRawMessage(700 * 1024, true, 7));
  sent.push_back(MakeRawMessage(300 * 1024, false, 8));
  MessageRef nested = GetMessageFromPool(FourCC("nest"));
  ASSERT_EQ(B_NO_ERROR, nested()->AddString("name", "Main L/R"));
  ASSERT_EQ(B_NO_ERROR, nested()->AddMessage("inner", MakeRawMessage(64)));
  sent.push_back(nested);
  // Everything is queued before any byte moves, so the order of arrival checked below is that of
  // the queue.
  for (const MessageRef& m : sent) ASSERT_EQ(B_NO_ERROR, sender.AddOutgoingMessage(m));

  RecordingReceiver rx;
  ASSERT_TRUE(PumpUntilReceived(sender, receiver, rx, sent.size()));
  ASSERT_EQ(sent.size(), rx.messages.size());
  for (size_t i = 0; i < sent.size(); i++) EXPECT_EQ(*sent[i](), *rx.messages[i]()) << i;
  EXPECT_FALSE(sender.HasBytesToOutput());
}

// Ten encodings over two kinds of connection give 20 instances.
INSTANTIATE_TEST_SUITE_P(AllEncodings, GatewayLinkTest,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so both parameters are spelled out, as in Enc3OverSocketPair.
                           return std::string("Enc") + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "OverLoopbackTcp" : "OverSocketPair");
                         });

}  // namespace
}  // namespace korvel
