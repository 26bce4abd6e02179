// The framed bytes of a fixed session of mixed messages (plain and compressed, a few bytes to
// 15 MiB, level changes in between) are pinned by length and checksum: whatever the gateway does
// to write faster, peers must see the very same bytes, however the budget and the stream cut the
// output. The same bytes read back, cut at every byte or handed over a thousand frames at once,
// give the same messages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::RecordingReceiver;
using testing::ScriptedDataIO;

// Deterministic bytes: compressible ones repeat a phrase, the others come from a generator that
// deflate cannot shrink.
std::string Bytes(uint32 n, bool compressible, uint32 seed) {
  std::string s(n, '\0');
  uint32 x = seed;
  for (uint32 i = 0; i < n; i++) {
    x = x * 1664525u + 1013904223u;
    s[i] = compressible ? "cue 12 go, fader 3 at -6 dB; "[i % 29] : static_cast<char>(x >> 24);
  }
  return s;
}

MessageRef Sample(uint32 what, uint32 rawBytes, bool compressible, uint32 seed) {
  MessageRef msg = GetMessageFromPool(what);
  EXPECT_EQ(B_NO_ERROR, msg->AddString("path", "/rack/1/ch/12/fader"));
  EXPECT_EQ(B_NO_ERROR, msg->AddInt32("seq", static_cast<int32>(seed)));
  EXPECT_EQ(B_NO_ERROR, msg->AddDouble("db", -6.25 + seed));
  MessageRef nested = GetMessageFromPool(FourCC("node"));
  EXPECT_EQ(B_NO_ERROR, nested->AddBool("mute", (seed & 1) != 0));
  EXPECT_EQ(B_NO_ERROR, msg->AddMessage("data", nested));
  if (rawBytes > 0) {
    const std::string raw = Bytes(rawBytes, compressible, seed);
    EXPECT_EQ(B_NO_ERROR, msg->AddData("r", TYPE_CODE_RAW, raw.data(), rawBytes));
  }
  return msg;
}

// One step of the session: a message and the encoding to send it with.
struct Step {
  int32 encoding;
  MessageRef msg;
};

std::vector<Step> Session() {
  std::vector<Step> steps;
  uint32 seed = 1;
  auto add = [&](int32 enc, uint32 raw, bool compressible) {
    steps.push_back({enc, Sample(FourCC("upd0") + seed % 3, raw, compressible, seed)});
    seed++;
  };
  for (int i = 0; i < 40; i++) add(MESSAGE_ENCODING_DEFAULT, i % 7, true);
  add(MESSAGE_ENCODING_DEFAULT, 15 * 1024 * 1024, false);
  for (int i = 0; i < 20; i++) add(MESSAGE_ENCODING_ZLIB_3, 10 * i, i % 2 == 0);
  steps.push_back({MESSAGE_ENCODING_ZLIB_3, GetMessageFromPool(FourCC("tiny"))});
  for (int i = 0; i < 10; i++) add(MESSAGE_ENCODING_DEFAULT, 3000, false);
  add(MESSAGE_ENCODING_ZLIB_6, 15 * 1024 * 1024, true);
  for (int i = 0; i < 20; i++) add(MESSAGE_ENCODING_ZLIB_9, 100 + 500 * i, true);
  add(MESSAGE_ENCODING_ZLIB_1, 200 * 1024, false);
  for (int i = 0; i < 30; i++) add(MESSAGE_ENCODING_DEFAULT, 64 * 1024 - 40 + i, i % 2 == 1);
  return steps;
}

// Send: the bytes one gateway writes for the session. Messages of one encoding are queued
// together and sent with DoOutput(budget) calls (budget 0: no limit) through a stream that takes
// at most writeLimit bytes a call (-1: no limit).
std::string Send(const std::vector<Step>& steps, uint32 budget, int32 writeLimit) {
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->SetWriteLimit(writeLimit);
  gw.SetDataIO(io);
  size_t i = 0;
  while (i < steps.size()) {
    gw.SetOutgoingEncoding(steps[i].encoding);
    const int32 encoding = steps[i].encoding;
    for (; i < steps.size() && steps[i].encoding == encoding; i++) {
      EXPECT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(steps[i].msg));
    }
    while (gw.HasBytesToOutput()) {
      const int32 w = gw.DoOutput(budget == 0 ? KORVEL_NO_BYTE_LIMIT : budget);
      EXPECT_GT(w, 0);
      if (w <= 0) return std::string();
    }
  }
  return io()->GetWritten();
}

uint32 Crc(const std::string& bytes) {
  return static_cast<uint32>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                   static_cast<uInt>(bytes.size())));
}

// Recorded from the gateway that wrote header and body in separate calls, one frame at a time.
constexpr size_t kSessionBytes = 17985651;
constexpr uint32 kSessionCrc = 0x6721304u;

class MessageIOGatewayWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    steps = new std::vector<Step>(Session());
    wire = new std::string(Send(*steps, 0, -1));
  }
  static void TearDownTestSuite() {
    delete steps;
    delete wire;
  }
  static std::vector<Step>* steps;
  static std::string* wire;
};
std::vector<Step>* MessageIOGatewayWire::steps = nullptr;
std::string* MessageIOGatewayWire::wire = nullptr;

TEST_F(MessageIOGatewayWire, RecordedSessionGivesThePinnedBytes) {
  EXPECT_EQ(kSessionBytes, wire->size());
  EXPECT_EQ(kSessionCrc, Crc(*wire));
}

TEST_F(MessageIOGatewayWire, BudgetsAndShortWritesDoNotChangeTheBytes) {
  struct Case {
    uint32 budget;
    int32 writeLimit;
  } cases[] = {{1, -1}, {7, -1}, {65536, -1}, {0, 1000}, {100000, 4093}, {0, 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "budget " << c.budget << " limit " << c.writeLimit);
    if (c.budget == 1) {
      // A byte a call through 17 MiB is slow; the first frames show the same.
      std::vector<Step> head(steps->begin(), steps->begin() + 40);
      const std::string expected = Send(head, 0, -1);
      EXPECT_EQ(expected, Send(head, 1, -1));
      EXPECT_EQ(wire->substr(0, expected.size()), expected);
      continue;
    }
    const std::string got = Send(*steps, c.budget, c.writeLimit);
    EXPECT_EQ(wire->size(), got.size());
    EXPECT_TRUE(*wire == got);
  }
}

// Receive: the messages a fresh gateway reads from bytes handed over in chunks of chunk bytes
// (the last one shorter), each DoInput call limited to budget bytes (0: no limit).
std::vector<MessageRef> Receive(const std::string& bytes, size_t chunk, uint32 budget) {
  MessageIOGateway gw;
  gw.SetMaxIncomingMessageSize(KORVEL_NO_BYTE_LIMIT);
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  for (size_t at = 0; at < bytes.size(); at += chunk) io()->AddChunk(bytes.substr(at, chunk));
  gw.SetDataIO(io);
  RecordingReceiver rx;
  while (io()->GetBytesRead() < bytes.size()) {
    const int32 r = gw.DoInput(rx, budget == 0 ? KORVEL_NO_BYTE_LIMIT : budget);
    EXPECT_GE(r, 0);
    if (r <= 0) break;
  }
  return rx.messages;
}

void ExpectSameMessages(const std::vector<Step>& steps, const std::vector<MessageRef>& got) {
  ASSERT_EQ(steps.size(), got.size());
  for (size_t i = 0; i < steps.size(); i++) {
    ASSERT_TRUE(got[i].IsValid());
    EXPECT_TRUE(*steps[i].msg() == *got[i]()) << "message " << i;
  }
}

TEST_F(MessageIOGatewayWire, TheRecordedBytesReadBackAsTheSessionInAnyCut) {
  ExpectSameMessages(*steps, Receive(*wire, wire->size(), 0));
  ExpectSameMessages(*steps, Receive(*wire, 65536, 0));
  ExpectSameMessages(*steps, Receive(*wire, 1 << 20, 10000));
  ExpectSameMessages(*steps, Receive(*wire, 12345, 777));
}

TEST_F(MessageIOGatewayWire, AFrameSplitAtEveryByteGivesTheSameMessages) {
  // The small plain frames and the compressed run up to the second large frame.
  std::vector<Step> head(steps->begin(), steps->begin() + 40);
  std::vector<Step> tail(steps->begin() + 41, steps->begin() + 72);
  const std::string plain = Send(head, 0, -1);
  const std::string compressed = Send(tail, 0, -1);
  ExpectSameMessages(head, Receive(plain, 1, 0));
  ExpectSameMessages(head, Receive(plain, plain.size(), 1));
  ExpectSameMessages(tail, Receive(compressed, 1, 0));
}

TEST_F(MessageIOGatewayWire, AThousandFramesInOneReadGiveTheSameMessages) {
  std::vector<Step> many;
  for (uint32 i = 0; i < 1000; i++) {
    many.push_back({MESSAGE_ENCODING_DEFAULT, Sample(FourCC("mtr0") + i % 5, i % 50, true, i)});
  }
  const std::string bytes = Send(many, 0, -1);
  MessageIOGateway gw;
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  io()->AddChunk(bytes);
  gw.SetDataIO(io);
  RecordingReceiver rx;
  EXPECT_EQ(static_cast<int32>(bytes.size()), gw.DoInput(rx));
  ExpectSameMessages(many, rx.messages);
  EXPECT_EQ('B', rx.calls.front());
  EXPECT_EQ('E', rx.calls.back());
  EXPECT_EQ(2u + 2 * 1000u, rx.calls.size());
}

TEST_F(MessageIOGatewayWire, ASharedFrameGivesEveryGatewayTheSameBytes) {
  // Each gateway kind, sent the messages alone, is the reference for itself with one shared.
  const std::vector<Step> head(steps->begin(), steps->begin() + 5);
  const MessageRef big = (*steps)[40].msg;  // 15 MiB: written from the shared bytes directly
  struct Case {
    int32 encoding;
    MessageRef msg;
  } cases[] = {{MESSAGE_ENCODING_DEFAULT, head[3].msg},
               {MESSAGE_ENCODING_DEFAULT, big},
               {MESSAGE_ENCODING_ZLIB_3, head[3].msg}};
  for (const Case& c : cases) {
    const std::string expected = Send({{c.encoding, head[0].msg}, {c.encoding, c.msg}}, 0, -1);
    MessageIOGateway::ShareFrame(c.msg, 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(expected == Send({{c.encoding, head[0].msg}, {c.encoding, c.msg}}, 0, -1))
          << "gateway " << i << " encoding " << c.encoding;
    }
  }
  // An entry that has had its sends is gone; the message is flattened afresh after a change.
  MessageRef msg = Sample(FourCC("chg0"), 10, true, 7);
  MessageIOGateway::ShareFrame(msg, 2);
  const std::string before = Send({{MESSAGE_ENCODING_DEFAULT, msg}}, 0, -1);
  EXPECT_TRUE(before == Send({{MESSAGE_ENCODING_DEFAULT, msg}}, 0, -1));
  ASSERT_EQ(B_NO_ERROR, msg->AddInt32("more", 1));
  const std::string after = Send({{MESSAGE_ENCODING_DEFAULT, msg}}, 0, -1);
  EXPECT_EQ(8u + msg->FlattenedSize(), after.size());
  EXPECT_FALSE(before == after);
}

TEST_F(MessageIOGatewayWire, ManySharedFramesTakenInAnyOrderKeepTheirOwnBytes) {
  // More messages than the table holds, taken by two gateways in opposite orders, so entries
  // are found, dropped and moved up in every pattern; each frame stays its message's.
  std::vector<Step> forward, backward;
  for (uint32 i = 0; i < KORVEL_SHARED_FRAMES + 900; i++) {
    forward.push_back({MESSAGE_ENCODING_DEFAULT, Sample(FourCC("shr0") + i % 7, i % 40, true, i)});
  }
  backward.assign(forward.rbegin(), forward.rend());
  const std::string expectedForward = Send(forward, 0, -1);
  const std::string expectedBackward = Send(backward, 0, -1);
  // Each message is held by the two lists, and by the table while it has an entry.
  auto countShared = [&] {
    uint32 n = 0;
    for (const Step& st : forward) n += (st.msg->GetRefCount() == 3) ? 1 : 0;
    return n;
  };
  for (const Step& st : forward) MessageIOGateway::ShareFrame(st.msg, 2);
  EXPECT_EQ(KORVEL_SHARED_FRAMES, countShared());  // the rest did not fit
  EXPECT_TRUE(expectedForward == Send(forward, 0, -1));
  EXPECT_EQ(KORVEL_SHARED_FRAMES, countShared());  // one send of two each
  EXPECT_TRUE(expectedBackward == Send(backward, 0, -1));
  EXPECT_EQ(0u, countShared());
  // Every entry has had its two sends: sharing again starts afresh and gives the same bytes.
  for (const Step& st : backward) MessageIOGateway::ShareFrame(st.msg, 3);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(expectedBackward == Send(backward, 0, -1));
}

}  // namespace
}  // namespace korvel
