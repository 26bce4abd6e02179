/*
 * Tests the SixPack codec through round trips, the decoded symbol sequence and the encoder's
 * record after a run. The input builders produce repeatable random or word-like bytes. Encode runs
 * the compressor and keeps both stream and record, Symbols replays a stream one symbol at a time
 * to show which literals and copies were chosen, and Decode runs the whole-buffer decoder in a
 * given amount of room. Most cases pass data through Encode, check mode flags or symbols, then
 * require the decoded bytes to equal the input. In the symbols a copy's distance is counted from
 * the write position, so it includes the copy's length.
 */
#include "kz700/subsys/SixPack.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed pseudo-random byte source, so every run sees the same data.
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint8_t Next() {
    // The arithmetic wraps modulo 2^32. Next hands out the top byte because the low bits of such a
    // generator repeat with very short periods.
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  }
};

// The mask sets the alphabet: 0x7F keeps every byte below 128, while 0x03 leaves four values and
// so makes repeats frequent.
Bytes RandomBytes(size_t n, uint32_t seed, uint8_t mask = 0xFF) {
  Lcg g(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = g.Next() & mask;
  return out;
}

Bytes TextBytes(size_t n) {
  static const char* const kWords[] = {"cue ", "fade ", "bus ", "matrix ", "level ", "the ",
                                       "frame ", "speaker ", "wait ", "go\n"};
  Lcg g(7);
  Bytes out;
  while (out.size() < n) {
    const char* w = kWords[g.Next() % 10];
    out.insert(out.end(), w, w + strlen(w));
  }
  // The loop stops at or past n, so the cut may fall inside the last word but the length is exact.
  out.resize(n);
  return out;
}

// The stream for in, encoded through a record the caller can inspect afterwards.
struct Encoded {
  // Held by pointer so that Encoded can be returned without copying the large record. After Encode
  // only the plain fields (counters, mode flags, failed) are for reading: the tables are freed,
  // and input points at bytes that belong to the caller.
  std::unique_ptr<SixPackBase> pack{new SixPackBase};
  Bytes stream;
  uint32_t result = 0;
};

// A space of 0 selects the default room of twice the input plus 16 bytes, so an encoder with no
// room at all has to be tested through SixPackCompressBuffer instead.
Encoded Encode(const Bytes& in, size_t space = 0) {
  Encoded e;
  e.stream.resize(space > 0 ? space : in.size() * 2 + 16);
  EXPECT_TRUE(SixPackCompress_Create(e.pack.get()));
  e.pack->input = in.data();
  e.pack->inputRemaining = static_cast<uint32_t>(in.size());
  e.pack->output = e.stream.data();
  e.pack->outputRemaining = static_cast<uint32_t>(e.stream.size());
  e.result = SixPackCompress_Encode(e.pack.get());
  e.stream.resize(e.pack->bytesWritten);
  SixPackCompress_Destroy(e.pack.get());
  return e;
}

// Every symbol of a stream, the end code last when the stream has one.
std::vector<SixPackSymbol> Symbols(const Bytes& stream, size_t space) {
  std::unique_ptr<SixPackBase> pack(new SixPackBase);
  Bytes out(space);
  EXPECT_TRUE(SixPackUncompress_Create(pack.get()));
  EXPECT_TRUE(SixPackUncompress_Initialize(pack.get()));
  // The buffers are set after Initialize, which empties them; in the other order the decoder would
  // see no input.
  pack->input = stream.data();
  pack->inputRemaining = static_cast<uint32_t>(stream.size());
  pack->output = out.data();
  pack->outputRemaining = static_cast<uint32_t>(out.size());
  std::vector<SixPackSymbol> symbols;
  for (;;) {
    SixPackSymbol s = {-1, 0, 0};
    const int r = SixPackUncompress_Uncompress(pack.get(), &s);
    // The test on the code comes before the test on r because the end code arrives together with a
    // result of 0 and still belongs in the list. A code left at -1 means the call stored no
    // symbol.
    if (s.code >= 0) symbols.push_back(s);
    if (r <= 0) break;
  }
  SixPackUncompress_Destroy(pack.get());
  return symbols;
}

// Decodes stream into exactly space bytes of room; -1 on failure.
int32_t Decode(const Bytes& stream, size_t space, Bytes* out = nullptr) {
  // The spare byte gives the buffer storage even when space is 0; the decoder is told of space
  // bytes only.
  Bytes buffer(space + 1);
  const int32_t n = SixPackUncompressBuffer(stream.data(), static_cast<uint32_t>(stream.size()),
                                            buffer.data(), static_cast<uint32_t>(space));
  if (out != nullptr && n >= 0) out->assign(buffer.begin(), buffer.begin() + n);
  return n;
}

// backOffset runs from the start of the copy to the start of its source. Since copies do not
// overlap their source, it is the gap between the two plus the length: a gap of 1231 with length 3
// is 1234.
bool HasCopy(const std::vector<SixPackSymbol>& symbols, int length, int backOffset) {
  for (const SixPackSymbol& s : symbols) {
    if (s.code > SIXPACK_TERMINATE && s.length == length && s.distance == backOffset) return true;
  }
  return false;
}

// Leaves start at node 629, so the end code 256 sits at node 885, binary 1101110101. Without the
// root's leading 1 the path is 101110101, which filled up with zero bits gives BA 80.
TEST(SixPack, EmptyInputIsTheEndCodeOfTheInitialTreeAndDecodesToNothing) {
  Encoded e = Encode({});
  EXPECT_EQ(0u, e.result);
  EXPECT_EQ((Bytes{0xBA, 0x80}), e.stream);
  Bytes out;
  EXPECT_EQ(0, Decode(e.stream, 16, &out));
  std::vector<SixPackSymbol> symbols = Symbols(e.stream, 16);
  ASSERT_EQ(1u, symbols.size());
  EXPECT_EQ(SIXPACK_TERMINATE, symbols[0].code);
}

// The shortest copy is three bytes and needs three earlier bytes as its source, so a run of one
// value cannot hold a copy before it is six bytes long.
TEST(SixPack, ThreeBytesAreThreeLiteralsAndTheEndCode) {
  const Bytes in = {'a', 'a', 'a'};
  Encoded e = Encode(in);
  EXPECT_EQ(3u, e.result);
  std::vector<SixPackSymbol> symbols = Symbols(e.stream, 16);
  ASSERT_EQ(4u, symbols.size());
  for (int i = 0; i < 3; i++) EXPECT_EQ('a', symbols[i].code);
  EXPECT_EQ(SIXPACK_TERMINATE, symbols[3].code);
}

TEST(SixPack, ARunOfOneValueBecomesCopiesAtDistanceZeroOfAtMost64) {
  const Bytes in(5000, 'x');
  Encoded e = Encode(in);
  ASSERT_EQ(5000u, e.result);
  EXPECT_LT(e.stream.size(), 400u);
  std::vector<SixPackSymbol> symbols = Symbols(e.stream, in.size());
  int copies = 0, longest = 0;
  for (const SixPackSymbol& s : symbols) {
    if (s.code <= SIXPACK_TERMINATE) continue;
    copies++;
    // Copies never overlap their source: distance zero means the source ends where it starts.
    EXPECT_EQ(s.length, s.distance);
    EXPECT_LE(s.length, SIXPACK_MAXCOPY);
    longest = std::max(longest, s.length);
  }
  // Seventy copies of 64 cover only 4480 of the 5000 bytes, so fewer copies would mean hundreds of
  // literals.
  EXPECT_GT(copies, 70);
  EXPECT_EQ(SIXPACK_MAXCOPY, longest);
  Bytes out;
  ASSERT_EQ(5000, Decode(e.stream, in.size(), &out));
  EXPECT_EQ(in, out);
}

// A three-byte repeat at a given distance behind random filler; the leading 67 bytes are
// 7-bit, with or without one byte of 200 among them.
TEST(SixPack, AByteOf200EarlyLetsThreeByteCopiesReachFarther) {
  // Each limit is tested on both sides: 1231 is the last gap accepted for a three-byte copy
  // without the early 200 and 5327 the last with it. The filler is not masked to 7 bits, so the
  // cases expecting binary to be false also show that high bytes farther in do not set it.
  struct Case {
    bool binary;
    int distance;
    bool copied;
  } const cases[] = {
      {false, 1231, true}, {false, 1232, false}, {false, 2000, false},
      {true, 2000, true},  {true, 5327, true},   {true, 5328, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "binary " << c.binary << " distance " << c.distance);
    Bytes in = RandomBytes(67, 11, 0x7F);
    if (c.binary) in[20] = 200;
    const Bytes filler = RandomBytes(c.distance + 200, 12);
    in.insert(in.end(), filler.begin(), filler.begin() + 100);
    const size_t first = in.size();
    in.insert(in.end(), {0x01, 0x02, 0x03});
    in.insert(in.end(), filler.begin() + 100, filler.begin() + 100 + c.distance);
    // The byte after the marker ends the match at three, provided it differs from the filler byte
    // that follows the first marker; a longer match would not satisfy HasCopy's length of 3.
    in.insert(in.end(), {0x01, 0x02, 0x03, 0xEE, 0xEF});
    ASSERT_EQ(first + 3 + c.distance, in.size() - 5);
    Encoded e = Encode(in);
    ASSERT_EQ(in.size(), e.result);
    EXPECT_EQ(c.binary, e.pack->binary);
    EXPECT_EQ(c.copied, HasCopy(Symbols(e.stream, in.size()), 3, c.distance + 3));
    Bytes out;
    ASSERT_EQ((int32_t)in.size(), Decode(e.stream, in.size(), &out));
    EXPECT_EQ(in, out);
  }
}

// The shared characters are summed over neighbouring lines: 12 + 7 + 11 = 30 passes 16 although no
// single pair does. The last text is one line and has no neighbour to share with.
TEST(SixPack, LineStartsSharingMoreThan16CharactersTurnOnDictionaryMode) {
  struct Case {
    const char* text;
    bool dictionary;
  } const cases[] = {
      {"speakerarray\nspeakerarrays\nspeakerbank\nspeakerbanks\n", true},  // 12 + 7 + 11 shared
      {"speakerarray\nspeakerarrays\nbus\n", false},                       // 12 shared
      {"the cue list goes on when the wait of the next cue is over\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes in(c.text, c.text + strlen(c.text));
    Encoded e = Encode(in);
    ASSERT_EQ(in.size(), e.result);
    EXPECT_EQ(c.dictionary, e.pack->dictionary);
    Bytes out;
    ASSERT_EQ((int32_t)in.size(), Decode(e.stream, in.size(), &out));
    EXPECT_EQ(in, out);
  }
}

TEST(SixPack, DictionaryModeCopiesOnlyFromTheLast15BytesBeyondTheCopy) {
  // The closing "speakerarray" repeats whole 27 bytes beyond its copy's end: out of reach in
  // dictionary mode, which takes its first seven bytes from the line just before.
  const char* text = "speakerarray\nspeakerarrays\nspeakerbank\nspeakerbanks\nspeakerarray";
  const Bytes in(text, text + strlen(text));
  Encoded e = Encode(in);
  ASSERT_TRUE(e.pack->dictionary);
  const int lastWord = (int)in.size() - 12;
  int copies = 0, at = 0;
  for (const SixPackSymbol& s : Symbols(e.stream, in.size())) {
    if (s.code > SIXPACK_TERMINATE) {
      copies++;
      // Subtracting the length gives the gap between source and copy. For the closing word at 52,
      // "speaker" taken from 39 lies 13 back, a gap of 6; the whole word taken from 13 lies 39
      // back, a gap of 27.
      EXPECT_LE(s.distance - s.length, 15);
      if (at >= lastWord) {
        // A copy reaching the end of the input from inside the last word would have to come from
        // one of the two distant "speakerarray" lines.
        EXPECT_LT(at + s.length, (int)in.size()) << "copy at " << at;
      }
    }
    at += (s.code > SIXPACK_TERMINATE) ? s.length : 1;
  }
  EXPECT_GT(copies, 0);
  Bytes out;
  ASSERT_EQ((int32_t)in.size(), Decode(e.stream, in.size(), &out));
  EXPECT_EQ(in, out);
}

TEST(SixPack, TheModelHalvesItsCountsWhenTheRootReaches2000) {
  std::unique_ptr<SixPackBase> pack(new SixPackBase);
  ASSERT_TRUE(SixPackBase_Create(pack.get()));
  ASSERT_TRUE(SixPackBase_Initialize(pack.get()));
  Lcg g(3);
  int halvings = 0;
  int highest = 0;
  for (int i = 0; i < 20000; i++) {
    const int before = pack->freq[SIXPACK_ROOT];
    SixPackBase_UpdateModel(pack.get(), (g.Next() % 8) * 40);
    const int root = pack->freq[SIXPACK_ROOT];
    highest = std::max(highest, root);
    // A halving shows as a sharp drop between two readings: a root of 1999 falls to about 1000,
    // well under three quarters of it. The readings are taken after the update, so the limit
    // itself must not appear in highest.
    if (before > 1000 && root < before * 3 / 4) halvings++;
  }
  EXPECT_LT(highest, SIXPACK_MAXFREQ);
  EXPECT_GE(halvings, 5);
  SixPackBase_Destroy(pack.get());

  // Both sides halve alike: a stream long enough for many halvings comes back exact.
  const Bytes in = RandomBytes(60000, 5, 0x1F);
  Encoded e = Encode(in);
  Bytes out;
  ASSERT_EQ((int32_t)in.size(), Decode(e.stream, in.size(), &out));
  EXPECT_EQ(in, out);
}

TEST(SixPack, RoundTripsAreExactOnDataOfManySizes) {
  // The sizes straddle the codec's boundaries: the copy minimum of 3, the maximum of 64, their sum
  // 67, and the window of 21775 bytes. The two largest make the window wrap, 150000 several times.
  // None is 0, as in[0] is read below.
  const size_t sizes[] = {1, 2, 3, 4, 5, 63, 66, 67, 68, 131, 1000, 21774, 21775, 21776, 50000,
                          150000};
  for (size_t n : sizes) {
    const Bytes inputs[] = {RandomBytes(n, (uint32_t)n), RandomBytes(n, 9, 0x03), TextBytes(n),
                            Bytes(n, 0)};
    for (const Bytes& in : inputs) {
      SCOPED_TRACE(testing::Message() << "size " << n << " first " << (int)in[0]);
      Bytes stream(n * 2 + 16);
      const int32_t c = SixPackCompressBuffer(in.data(), (uint32_t)n, stream.data(),
                                              (uint32_t)stream.size());
      ASSERT_GT(c, 0);
      stream.resize((size_t)c);
      Bytes out;
      ASSERT_EQ((int32_t)n, Decode(stream, n, &out));
      ASSERT_EQ(in, out);
    }
  }
}

TEST(SixPack, TextAndRepeatsShrink) {
  const Bytes text = TextBytes(100000);
  Bytes stream(text.size());
  const int32_t c = SixPackCompressBuffer(text.data(), (uint32_t)text.size(), stream.data(),
                                          (uint32_t)stream.size());
  ASSERT_GT(c, 0);
  EXPECT_LT(c, (int32_t)text.size() / 3);
}

TEST(SixPack, DecodingWithOneByteTooLittleRoomFails) {
  const Bytes inputs[] = {TextBytes(3000), RandomBytes(3000, 4), Bytes(3000, 'x')};
  for (const Bytes& in : inputs) {
    Encoded e = Encode(in);
    // One byte short must give -1 and not a shortened result, whether the last data symbol is a
    // literal or a copy.
    EXPECT_EQ(-1, Decode(e.stream, in.size() - 1));
    EXPECT_EQ((int32_t)in.size(), Decode(e.stream, in.size()));
  }
}

TEST(SixPack, EncodingWithTooLittleRoomReturnsZero) {
  const Bytes in = TextBytes(3000);
  const Encoded whole = Encode(in);
  ASSERT_EQ(in.size(), whole.result);
  const size_t n = whole.stream.size();
  // Together with the exact fit checked after the loop, n - 1 shows that bytesWritten is the
  // precise room needed, including the final partly filled byte.
  for (size_t space : {(size_t)1, (size_t)2, n / 2, n - 1}) {
    SCOPED_TRACE(space);
    Encoded e = Encode(in, space);
    EXPECT_EQ(0u, e.result);
    EXPECT_TRUE(e.pack->failed);
    EXPECT_LE(e.pack->bytesWritten, space);
  }
  EXPECT_EQ(in.size(), Encode(in, n).result);
  // An empty input needs its two bytes of end code too.
  EXPECT_EQ(-1, SixPackCompressBuffer(nullptr, 0, nullptr, 0));
}

TEST(SixPack, TruncatedStreamsEndWithAPrefixOrFailInsideCopyDistanceBits) {
  struct Case {
    const char* name;
    Bytes in;
    bool hasCopies;
  } const cases[] = {
      {"literals", RandomBytes(40, 21), false},
      {"text", TextBytes(2000), true},
      {"run", Bytes(600, 'r'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = Encode(c.in);
    int failures = 0;
    // A cut of 0 decodes an empty stream, which is accepted as zero bytes. The room is that of the
    // full input, so a failure here comes from the cut and not from lack of space.
    for (size_t cut = 0; cut < e.stream.size(); cut++) {
      const Bytes part(e.stream.begin(), e.stream.begin() + cut);
      Bytes out;
      const int32_t n = Decode(part, c.in.size(), &out);
      if (n < 0) {
        failures++;
        continue;
      }
      ASSERT_LE((size_t)n, c.in.size());
      ASSERT_TRUE(std::equal(out.begin(), out.end(), c.in.begin())) << "cut " << cut;
    }
    // A cut between symbols or inside a symbol's code yields a correct prefix; one inside distance
    // bits fails. Literals have no distance bits, so the first case must get through every cut
    // without a failure.
    EXPECT_EQ(c.hasCopies, failures > 0);
  }
}

TEST(SixPack, ACopyFromBeforeTheFirstByteFailsTheDecode) {
  // The initial tree's code for copy 257 (length 3, range 0) then four zero distance bits: a
  // copy three bytes back at the very start.
  EXPECT_EQ(-1, Decode(Bytes{0xBB, 0x00}, 64));
  // The same copy after three literals is sound.
  const Bytes in = {'a', 'b', 'c', 'a', 'b', 'c'};
  Encoded e = Encode(in);
  // The second "abc" follows its source directly: a gap of 0 plus the length 3 gives the distance
  // 3, the same copy that is refused at the start of the output.
  ASSERT_TRUE(HasCopy(Symbols(e.stream, 6), 3, 3));
  Bytes out;
  ASSERT_EQ(6, Decode(e.stream, 6, &out));
  EXPECT_EQ(in, out);
}

}  // namespace
