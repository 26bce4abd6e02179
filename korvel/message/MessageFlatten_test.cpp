/*
 * Checks how a Message becomes flattened bytes and how it is read back, by exact byte comparison,
 * refused blocks, round trips and refills. FlattenToBytes takes bytes from a Message while
 * BlockWriter composes them by hand, so writer and reader can be tested apart from each other.
 * UnflattenGuarded lays a block against an inaccessible page before it is read. Tests that expect
 * the pool to return the same object flush its cache first, and the one that makes allocations
 * fail must switch that off again before it checks its result. Recorded byte strings pin the
 * format, and one of the Messages behind them also feeds the two-thread test at the end.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "korvel/message/Message.h"
#include "korvel/message/MessageFields.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8>;

// Flatten is given no buffer size, so it relies on FlattenedSize being exact: a size that came out
// too small would let Flatten write past the vector.
Bytes FlattenToBytes(const Message& msg) {
  Bytes out(msg.FlattenedSize());
  msg.Flatten(out.data());
  return out;
}

// BlockWriter: builds flattened blocks by hand, including lying ones.
class BlockWriter {
 public:
  // Returns the writer itself so that a block can be chained in one expression; the value 5 is
  // appended as 05 00 00 00.
  BlockWriter& U32(uint32 v) {
    uint8 b[4];
    WriteLE32(b, v);
    _bytes.insert(_bytes.end(), b, b + 4);
    return *this;
  }
  // b must not be this writer's own Get(), because a vector cannot insert a range of itself.
  BlockWriter& Raw(const Bytes& b) {
    _bytes.insert(_bytes.end(), b.begin(), b.end());
    return *this;
  }
  BlockWriter& Text(const char* s) {  // the characters and a NUL
    _bytes.insert(_bytes.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
  // The magic comes out as 30 30 4D 50. The count is written as given and never compared with the
  // entries that follow, which is how a test makes a header lie.
  BlockWriter& Header(uint32 what, uint32 count) { return U32(0x504D3030).U32(what).U32(count); }
  // A field entry whose name and data size are both honest.
  BlockWriter& Entry(const char* name, uint32 type, const Bytes& data) {
    // The name size includes the NUL: "x" is written as size 2, then 78 00.
    U32(static_cast<uint32>(std::strlen(name) + 1)).Text(name).U32(type);
    return U32(static_cast<uint32>(data.size())).Raw(data);
  }
  // The reference points into the writer, so a chain that starts from a temporary BlockWriter must
  // have its result copied or used within the same statement.
  const Bytes& Get() const { return _bytes; }

 private:
  Bytes _bytes;
};

// LongText: length characters from first on, in a pattern that does not repeat too soon.
String LongText(uint32 length, char first) {
  // Steps of 7 modulo 26 visit 26 different offsets before they repeat, as 7 and 26 share no
  // factor: from 'a' the text begins "ahovcjqx". From a later first character the pattern runs
  // past 'z', up to '}' for 'd', which is still plain ASCII.
  String s;
  for (uint32 i = 0; i < length; i++) s += static_cast<char>(first + (i * 7) % 26);
  return s;
}

// Each value takes four bytes, so U32Bytes({1, 0}) is an 8-byte block: a count of 1 followed by a
// size of 0.
Bytes U32Bytes(std::initializer_list<uint32> values) {
  BlockWriter w;
  for (uint32 v : values) w.U32(v);
  return w.Get();
}

// GuardedBlock: a copy of a block that ends exactly where an inaccessible page begins, so any read
// past its end stops the test with a fault instead of passing unnoticed.
class GuardedBlock {
 public:
  // If the mapping fails, data() stays null and the caller has to notice; a constructor has no
  // status to return.
  explicit GuardedBlock(const Bytes& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one: with 4096-byte pages, 30 bytes give (30 + 4095) /
    // 4096 + 1 = 2 pages. An empty block still gets one page, so the length passed to mmap and the
    // guard's place stay valid.
    _dataPages = (bytes.size() + page - 1) / page + 1;
    // One page more than the data needs, to serve as the guard.
    _mapSize = (_dataPages + 1) * page;
    void* m = mmap(nullptr, _mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    _map = (m == MAP_FAILED) ? nullptr : static_cast<uint8*>(m);
    if (_map == nullptr) return;
    uint8* guard = _map + _dataPages * page;
    (void)mprotect(guard, page, PROT_NONE);
    // The block is pushed up against the guard, so its start is usually unaligned: 30 bytes begin
    // at guard - 30. For an empty block the pointer is the guard itself, not null, and reading
    // even one byte faults.
    _data = guard - bytes.size();
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(_data, bytes.data(), bytes.size());
  }
  // Unmaps the data pages and the guard together, as they came from one mmap call.
  ~GuardedBlock() {
    if (_map != nullptr) munmap(_map, _mapSize);
  }
  const uint8* data() const { return _data; }

 private:
  uint8* _map = nullptr;
  // Stays null only if the mapping failed.
  uint8* _data = nullptr;
  size_t _dataPages = 0;
  size_t _mapSize = 0;
};

// The block is unmapped on return, so callers inspect msg after its source bytes are gone;
// whatever msg shows then must be its own copy. The null check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
status_t UnflattenGuarded(Message& msg, const Bytes& bytes) {
  GuardedBlock block(bytes);
  EXPECT_NE(nullptr, block.data());
  return msg.Unflatten(block.data(), static_cast<uint32>(bytes.size()));
}

TEST(MessageFlatten, EmptyMessageIsTwelveExactBytes) {
  Message msg(0x12345678);
  EXPECT_EQ(12u, msg.FlattenedSize());
  // Three little-endian words: the magic 0x504D3030, the what code 0x12345678 and a count of 0.
  const Bytes expected = {0x30, 0x30, 0x4D, 0x50, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(expected, FlattenToBytes(msg));
}

// The size is 12 for the header, 12 for the entry's name size, type code and data size, 2 for "x"
// with its NUL and 4 for the value: 30.
TEST(MessageFlatten, OneInt32FieldIsThirtyExactBytes) {
  Message msg(0x12345678);
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("x", 5));
  // Reading by offset: the count 1 at 8, name size 2 at 12, name 78 00 at 16, type code at 18,
  // data size 4 at 22 and the value 5 at 26.
  const Bytes expected = {0x30, 0x30, 0x4D, 0x50, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00,
                          0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x78, 0x00, 0x47, 0x4E,
                          0x4F, 0x4C, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(30u, msg.FlattenedSize());
  EXPECT_EQ(expected, FlattenToBytes(msg));
}

// A string block holds a count, then for each string its size with the NUL and its characters: 4 +
// (4 + 3) + (4 + 1) = 16 bytes for "ab" and "". An empty string therefore has size 1, not 0.
TEST(MessageFlatten, StringFieldBlockCountsItsStrings) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "ab"));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", ""));
  const Bytes bytes = FlattenToBytes(msg);
  ASSERT_EQ(12u + 4 + 2 + 4 + 4 + 16, bytes.size());
  // The data size follows the header, name size, two-byte name and type code: 12 + 4 + 2 + 4 = 22.
  // The data itself starts four bytes later, at 26.
  EXPECT_EQ(16u, ReadLE32(&bytes[22]));  // D
  const Bytes data(bytes.begin() + 26, bytes.end());
  const Bytes expected = {2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(expected, data);
}

// The expected block is built by hand rather than read back, so an error made alike in writing and
// reading would still show. Entries must be listed in the order the fields were added.
TEST(MessageFlatten, EveryFixedSizeTypeWritesItsLittleEndianForm) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddBool("b", true));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt16("h", -2));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt64("q", 0x0102030405060708LL));
  ASSERT_EQ(B_NO_ERROR, msg.AddDouble("d", 1.0));
  ASSERT_EQ(B_NO_ERROR, msg.AddPoint("p", Point(1.0f, 2.0f)));
  ASSERT_EQ(B_NO_ERROR, msg.AddRect("r", Rect()));
  const Bytes bytes = FlattenToBytes(msg);
  BlockWriter w;
  w.Header(0, 6);
  w.Entry("b", TYPE_CODE_BOOL, {1});
  w.Entry("h", TYPE_CODE_INT16, {0xFE, 0xFF});
  w.Entry("q", TYPE_CODE_INT64, {8, 7, 6, 5, 4, 3, 2, 1});
  // 1.0 has the bit pattern 3FF0000000000000, stored from its lowest byte up.
  w.Entry("d", TYPE_CODE_DOUBLE, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  w.Entry("p", TYPE_CODE_POINT, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40});
  // A default Rect is not all zero: its last two floats are -1.0, written 00 00 80 BF.
  w.Entry("r", TYPE_CODE_RECT, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF, 0, 0, 0x80, 0xBF});
  EXPECT_EQ(w.Get(), bytes);
}

// The nested field's data is 4 + 12 = 16 bytes, a size and the inner header, with the number of
// Messages implied by where the data ends. The raw field's data is 4 + 4 + 3 = 11 bytes: a count,
// one item size and the item.
TEST(MessageFlatten, NestedMessagesHaveSizesButNoCountAndRawFieldsHaveACount) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("m", GetMessageFromPool(7)));
  const uint8 raw[3] = {9, 8, 7};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("r", TYPE_CODE_RAW, raw, 3));
  BlockWriter nested;
  nested.Header(7, 0);
  BlockWriter w;
  w.Header(0, 2);
  w.Entry("m", TYPE_CODE_MESSAGE, BlockWriter().U32(12).Raw(nested.Get()).Get());
  w.Entry("r", TYPE_CODE_RAW, BlockWriter().U32(1).U32(3).Raw({9, 8, 7}).Get());
  EXPECT_EQ(w.Get(), FlattenToBytes(msg));
  EXPECT_EQ(w.Get().size(), msg.FlattenedSize());
}

// One rejected block: its bytes, the what code and field count the Message must have afterwards.
struct RejectCase {
  const char* label;
  Bytes bytes;
  // Unflatten takes over the new what code as soon as the magic matches and 8 bytes are there,
  // before it looks at the count. So the old code survives a bad magic or a shorter block, and the
  // new one is in place after any later failure.
  uint32 whatAfter;
  // 1 when the second entry fails on its name, type or sizes, since the loop then stops and keeps
  // what it has read; 0 when a field's data is refused, since that clears the whole Message, and 0
  // when the header fails.
  uint32 fieldsAfter;
};

constexpr uint32 kOldWhat = 0x6F6C6477;  // 'oldw'
constexpr uint32 kNewWhat = 0x6E657777;  // 'neww'

// The cases follow the order of the reader's checks: header, entry sizes, then the data of the
// field types. A new case needs its two expected values chosen by how it fails, as described at
// RejectCase.
std::vector<RejectCase> RejectCases() {
  const Bytes goodEntry = BlockWriter().Entry("a", TYPE_CODE_INT32, U32Bytes({1})).Get();
  // The good entry goes first so that a case can tell "earlier fields kept" from "everything
  // cleared". With a count of 2 and an empty rest, the reader looks for a second entry where no
  // bytes remain.
  auto withOneGoodEntry = [&](uint32 count, const Bytes& rest) {
    return BlockWriter().Header(kNewWhat, count).Raw(goodEntry).Raw(rest).Get();
  };
  // Cut to 11 bytes below, one short of a header: enough for the what code, not for the count.
  const Bytes header = BlockWriter().Header(kNewWhat, 1).Get();
  // The sizes near 2^32 test for wrapping sums. In the name case the block has 36 bytes and the
  // name would start at 34: 34 + 0xFFFFFFFF wraps to 33, which looks as if it fits, while
  // comparing the size with the 2 bytes that remain refuses it.
  std::vector<RejectCase> cases = {
      {"empty block", {}, kOldWhat, 0},
      {"three bytes of magic", {0x30, 0x30, 0x4D}, kOldWhat, 0},
      {"magic without what code", {0x30, 0x30, 0x4D, 0x50, 1, 2, 3}, kOldWhat, 0},
      {"header without count", Bytes(header.begin(), header.begin() + 11), kNewWhat, 0},
      {"bad magic keeps the old what code",
       BlockWriter().U32(0x504D3031).U32(kNewWhat).U32(0).Get(), kOldWhat, 0},
      {"count larger than the entries", withOneGoodEntry(2, {}), kNewWhat, 1},
      {"name size field cut short", withOneGoodEntry(2, {2, 0}), kNewWhat, 1},
      {"name size past the end", withOneGoodEntry(2, BlockWriter().U32(50).Text("b").Get()),
       kNewWhat, 1},
      {"name size near 2^32", withOneGoodEntry(2, BlockWriter().U32(0xFFFFFFFF).Text("b").Get()),
       kNewWhat, 1},
      {"type code cut short", withOneGoodEntry(2, BlockWriter().U32(2).Text("b").Raw({1, 2}).Get()),
       kNewWhat, 1},
      {"data size cut short",
       withOneGoodEntry(2, BlockWriter().U32(2).Text("b").U32(TYPE_CODE_INT32).Get()), kNewWhat, 1},
      {"data size past the end",
       withOneGoodEntry(2, BlockWriter().U32(2).Text("b").U32(TYPE_CODE_INT32).U32(8).U32(1).Get()),
       kNewWhat, 1},
      {"data size near 2^32",
       withOneGoodEntry(
           2, BlockWriter().U32(2).Text("b").U32(TYPE_CODE_INT32).U32(0xFFFFFFFC).U32(1).Get()),
       kNewWhat, 1},
      {"same name with another type",
       withOneGoodEntry(2, BlockWriter().Entry("a", TYPE_CODE_INT16, {1, 0}).Get()), kNewWhat, 1},
      {"int32 with D = 6 leaves no fields",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_INT32, {1, 2, 3, 4, 5, 6}).Get()),
       kNewWhat, 0},
      {"int16 with an odd D",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_INT16, {1}).Get()), kNewWhat, 0},
      {"point with D = 12",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_POINT, Bytes(12, 0)).Get()), kNewWhat,
       0},
      {"rect with D = 8",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_RECT, Bytes(8, 0)).Get()), kNewWhat,
       0},
      {"string block shorter than its count",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_STRING, {3, 0}).Get()), kNewWhat, 0},
      {"string count larger than its strings",
       withOneGoodEntry(2, BlockWriter()
                               .Entry("b", TYPE_CODE_STRING,
                                      BlockWriter().U32(3).U32(2).Text("x").U32(2).Text("y").Get())
                               .Get()),
       kNewWhat, 0},
      {"string size of 0",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_STRING, U32Bytes({1, 0})).Get()),
       kNewWhat, 0},
      {"string size past its block",
       withOneGoodEntry(
           2, BlockWriter()
                  .Entry("b", TYPE_CODE_STRING, BlockWriter().U32(1).U32(9).Text("x").Get())
                  .Get()),
       kNewWhat, 0},
      {"string count near 2^32",
       withOneGoodEntry(2, BlockWriter()
                               .Entry("b", TYPE_CODE_STRING,
                                      BlockWriter().U32(0xFFFFFFFF).U32(2).Text("x").Get())
                               .Get()),
       kNewWhat, 0},
      {"message size near 2^32",
       withOneGoodEntry(
           2,
           BlockWriter().Entry("b", TYPE_CODE_MESSAGE, U32Bytes({0xFFFFFFF0, 0x504D3030})).Get()),
       kNewWhat, 0},
      {"message size field cut short",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_MESSAGE, {12, 0}).Get()), kNewWhat,
       0},
      {"nested message that fails",
       withOneGoodEntry(2, BlockWriter()
                               .Entry("b", TYPE_CODE_MESSAGE,
                                      BlockWriter().U32(12).U32(0x504D3030).U32(0).U32(5).Get())
                               .Get()),
       kNewWhat, 0},
      {"raw block shorter than its count",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_RAW, {1}).Get()), kNewWhat, 0},
      {"raw count larger than its items",
       withOneGoodEntry(2,
                        BlockWriter()
                            .Entry("b", TYPE_CODE_RAW, BlockWriter().U32(2).U32(1).Raw({7}).Get())
                            .Get()),
       kNewWhat, 0},
      {"raw item size near 2^32",
       withOneGoodEntry(
           2, BlockWriter().Entry("b", FourCC("abcd"), U32Bytes({1, 0xFFFFFFFF, 0})).Get()),
       kNewWhat, 0},
      {"pointer entry", withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_POINTER, {}).Get()),
       kNewWhat, 0},
      {"pointer entry with data",
       withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_POINTER, Bytes(8, 1)).Get()),
       kNewWhat, 0},
      {"tag entry", withOneGoodEntry(2, BlockWriter().Entry("b", TYPE_CODE_TAG, Bytes(4, 0)).Get()),
       kNewWhat, 0},
  };
  return cases;
}

TEST(MessageFlatten, EveryLyingOrTruncatedBlockIsRejectedWithoutReadingPastIt) {
  for (const RejectCase& c : RejectCases()) {
    SCOPED_TRACE(c.label);
    Message msg(kOldWhat);
    // "old" matches no entry in the table, so it has to vanish on each path: through a full clear,
    // or through dropping the unmatched fields at the first entry.
    ASSERT_EQ(B_NO_ERROR, msg.AddString("old", "field"));
    EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, c.bytes));
    EXPECT_EQ(c.whatAfter, msg.what);
    EXPECT_EQ(c.fieldsAfter, msg.CountNames());
    EXPECT_FALSE(msg.HasName("old"));
  }
}

// The block has no trailing bytes, so each shorter prefix cuts something the count or a size
// promised. The fields put cuts inside a string, a number, a nested Message and a raw item.
TEST(MessageFlatten, EveryPrefixOfAValidBlockIsRejectedWithoutReadingPastIt) {
  Message msg(kNewWhat);
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "text"));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("i", 3));
  MessageRef child = GetMessageFromPool(1);
  ASSERT_EQ(B_NO_ERROR, child->AddDouble("d", 2.5));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("m", child));
  const uint8 raw[2] = {1, 2};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("r", TYPE_CODE_RAW, raw, 2));
  const Bytes bytes = FlattenToBytes(msg);
  for (size_t n = 0; n < bytes.size(); n++) {
    SCOPED_TRACE(n);
    Message copy;
    EXPECT_EQ(B_ERROR, UnflattenGuarded(copy, Bytes(bytes.begin(), bytes.begin() + n)));
  }
  // The whole block must succeed; otherwise the loop above could pass because the block was bad at
  // any length.
  Message copy;
  EXPECT_EQ(B_NO_ERROR, UnflattenGuarded(copy, bytes));
  EXPECT_EQ(msg, copy);
}

// With no entries the loop never runs, yet "old" must go: the reader has kept 0 fields in place
// and drops the rest after the loop.
TEST(MessageFlatten, HeaderWithCountZeroSucceedsAndIgnoresTrailingBytes) {
  Message msg(kOldWhat);
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("old", 1));
  EXPECT_EQ(B_NO_ERROR, UnflattenGuarded(msg, BlockWriter().Header(kNewWhat, 0).Get()));
  EXPECT_EQ(kNewWhat, msg.what);
  EXPECT_EQ(0u, msg.CountNames());
  EXPECT_EQ(B_NO_ERROR,
            UnflattenGuarded(msg, BlockWriter().Header(kNewWhat, 0).Raw({1, 2, 3, 4, 5}).Get()));
}

// The reader stops after the counted entries and never compares its final offset with the block's
// size, so five extra bytes do no harm.
TEST(MessageFlatten, TrailingBytesAfterTheLastEntryAreAccepted) {
  const Bytes bytes = BlockWriter()
                          .Header(kNewWhat, 1)
                          .Entry("a", TYPE_CODE_INT32, U32Bytes({42}))
                          .Raw({0xDE, 0xAD, 0xBE, 0xEF, 0x01})
                          .Get();
  Message msg;
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(msg, bytes));
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("a", v));
  EXPECT_EQ(42, v);
}

// The entry's data size honestly covers four strings, 4 + 4 * 6 = 28 bytes, but the count says
// three. The fourth is passed over, and the reader still moves on by the full data size.
TEST(MessageFlatten, StringCountReadsExactlyTheCountedStrings) {
  const Bytes data = BlockWriter()
                         .U32(3)
                         .U32(2)
                         .Text("a")
                         .U32(2)
                         .Text("b")
                         .U32(2)
                         .Text("c")
                         .U32(2)
                         .Text("d")
                         .Get();
  Message msg;
  ASSERT_EQ(
      B_NO_ERROR,
      UnflattenGuarded(msg, BlockWriter().Header(0, 1).Entry("s", TYPE_CODE_STRING, data).Get()));
  EXPECT_EQ(3u, msg.GetNumValuesInName("s", TYPE_CODE_STRING));
  const char* c = nullptr;
  EXPECT_EQ(B_NO_ERROR, msg.FindString("s", 2, c));
  EXPECT_STREQ("c", c);
}

// A name size of 0 cannot match an existing field in place, as a stored name always counts its
// NUL; it is read as the empty name. The data is 4 + 4 + 2 = 10 bytes, and its string size of 2
// covers just "hi".
TEST(MessageFlatten, NameSizeZeroAndStringsWithoutNulAreRead) {
  const Bytes bytes = BlockWriter()
                          .Header(0, 1)
                          .U32(0)
                          .U32(TYPE_CODE_STRING)
                          .U32(10)
                          .U32(1)
                          .U32(2)
                          .Raw({'h', 'i'})
                          .Get();
  Message msg;
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(msg, bytes));
  String s;
  EXPECT_EQ(B_NO_ERROR, msg.FindString("", 0, s));
  EXPECT_EQ(String("hi"), s);
}

// Nested Messages carry no count, so zero bytes are a valid block of zero Messages: the field
// exists but holds no values.
TEST(MessageFlatten, MessageEntryWithNoDataGivesAnEmptyField) {
  Message msg;
  ASSERT_EQ(
      B_NO_ERROR,
      UnflattenGuarded(msg, BlockWriter().Header(0, 1).Entry("m", TYPE_CODE_MESSAGE, {}).Get()));
  EXPECT_TRUE(msg.HasName("m", TYPE_CODE_MESSAGE));
  EXPECT_EQ(0u, msg.GetNumValuesInName("m"));
}

// The second "a" has the same type, so the reader finds the array made by the first and reads over
// it: {1, 2} becomes {7}, and the field keeps its place ahead of "b".
TEST(MessageFlatten, RepeatedNameKeepsTheFirstPositionAndTheLastValues) {
  const Bytes bytes = BlockWriter()
                          .Header(0, 3)
                          .Entry("a", TYPE_CODE_INT32, U32Bytes({1, 2}))
                          .Entry("b", TYPE_CODE_BOOL, {1})
                          .Entry("a", TYPE_CODE_INT32, U32Bytes({7}))
                          .Get();
  Message msg;
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(msg, bytes));
  EXPECT_EQ(2u, msg.CountNames());
  EXPECT_EQ(1u, msg.GetNumValuesInName("a"));
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("a", v));
  EXPECT_EQ(7, v);
  MessageFieldNameIterator it(msg);
  EXPECT_EQ(String("a"), *it.GetNextFieldNameString());
  EXPECT_EQ(String("b"), *it.GetNextFieldNameString());
}

TEST(MessageFlatten, ApplicationCodeFieldArrivesAsAByteBufferOfThatCode) {
  Message app;
  ASSERT_EQ(B_NO_ERROR, app.AddData("obj", FourCC("abcd"), "xyz", 3));
  Message copy;
  // The flattened buffer is a temporary that is released at the end of this statement, before copy
  // is examined.
  ASSERT_EQ(B_NO_ERROR, copy.UnflattenFromByteBuffer(*app.FlattenToByteBuffer()));
  FlatCountableRef item;
  ASSERT_EQ(B_NO_ERROR, copy.FindFlat("obj", 0, item));
  // The type code alone does not tell which class the item has, so the cast checks that it really
  // is a ByteBuffer.
  const ByteBuffer* buf = dynamic_cast<const ByteBuffer*>(item());
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ(3u, buf->GetSize());
  EXPECT_EQ(0, std::memcmp("xyz", buf->GetData(), 3));
  EXPECT_TRUE(copy.HasName("obj", FourCC("abcd")));
}

// ----- Round trips of random Messages.

class RandomMessageBuilder {
 public:
  // The same seed gives the same Messages in the same build, so a round named in a failure can be
  // run again.
  explicit RandomMessageBuilder(uint32 seed) : _rng(seed) {}

  // Makes 0 to 9 fields. Nested Messages are built with depth - 1 and are not chosen at depth 0,
  // which ends the recursion: Build(3) gives at most four levels, itself included.
  MessageRef Build(int depth) {
    MessageRef msg = GetMessageFromPool(Next());
    const uint32 numFields = Below(10);
    for (uint32 f = 0; f < numFields; f++) AddRandomField(*msg, f, depth);
    return msg;
  }

 private:
  uint32 Next() { return static_cast<uint32>(_rng()); }
  // Gives 0 to n - 1, so n must not be 0.
  uint32 Below(uint32 n) { return Next() % n; }
  // The range keeps out NaN, which does not compare equal to itself and would spoil a round trip
  // checked by equality.
  float RandomFloat() { return std::uniform_real_distribution<float>(-1e6f, 1e6f)(_rng); }
  // 0 to 39 characters from '!' to 'z', so never a NUL, which would cut the text short where it is
  // passed as a C string.
  std::string RandomText() {
    std::string s(Below(40), 'a');
    for (char& c : s) c = static_cast<char>('!' + Below(90));
    return s;
  }

  // Returns void because it uses ASSERT_EQ, which leaves only this function when it fails. The
  // values of one field share its name and kind, so a field never mixes types.
  void AddRandomField(Message& msg, uint32 index, int depth) {
    // Index 0 sometimes gets the empty name; the suffix keeps the other names apart.
    const std::string text =
        (index == 0 && Below(4) == 0) ? "" : RandomText() + "#" + std::to_string(index);
    const String name(text.c_str());
    const uint32 count = 1 + Below(4);
    // Kind 12, a nested Message, is the last one, so drawing from 12 instead of 13 kinds rules it
    // out at depth 0.
    const uint32 kind = Below(depth > 0 ? 13 : 12);
    for (uint32 i = 0; i < count; i++) {
      // Starts as an error so that a kind with no case below fails the assertion instead of
      // silently adding nothing.
      status_t r = B_ERROR;
      switch (kind) {
        case 0:
          r = msg.AddBool(name, Below(2) == 1);
          break;
        case 1:
          r = msg.AddInt8(name, static_cast<int8>(Next()));
          break;
        case 2:
          r = msg.AddInt16(name, static_cast<int16>(Next()));
          break;
        case 3:
          r = msg.AddInt32(name, static_cast<int32>(Next()));
          break;
        case 4:
          // The low half is unsigned and is widened with zeros, so it cannot overwrite the high
          // half with sign bits.
          r = msg.AddInt64(name, (static_cast<int64>(Next()) << 32) | Next());
          break;
        case 5:
          r = msg.AddFloat(name, RandomFloat());
          break;
        case 6:
          // The scaled product can need more precision than a float holds, so a double that was
          // narrowed on the way would be noticed.
          r = msg.AddDouble(name, static_cast<double>(RandomFloat()) * 1e-3);
          break;
        case 7:
          r = msg.AddString(name, RandomText().c_str());
          break;
        case 8:
          r = msg.AddPoint(name, Point(RandomFloat(), RandomFloat()));
          break;
        case 9:
          r = msg.AddRect(name, Rect(RandomFloat(), RandomFloat(), RandomFloat(), RandomFloat()));
          break;
        case 10:
        case 11: {
          std::vector<uint8> bytes(Below(30));
          for (uint8& b : bytes) b = static_cast<uint8>(Next());
          const uint32 n = static_cast<uint32>(bytes.size());
          if (kind == 10) {  // 'RAWT', empty buffers included
            r = msg.AddFlat(name, FlatCountableRef(GetByteBufferFromPool(n, bytes.data())));
          } else {
            // The extra byte keeps these items from being empty. n was taken before it was added,
            // hence n + 1 in the next call, and data() is asked for only afterwards because
            // growing may move the bytes.
            bytes.push_back(0x5A);
            r = msg.AddData(name, FourCC("appX"), bytes.data(), n + 1);
          }
          break;
        }
        case 12:
          r = msg.AddMessage(name, Build(depth - 1));
          break;
      }
      ASSERT_EQ(B_NO_ERROR, r);
    }
  }

  std::mt19937 _rng;
};

// Equality alone would not show how the fields are laid out, so the copy is flattened again and
// its bytes compared with the first ones.
TEST(MessageFlatten, RandomMessagesComeBackEqualAndFlattenToTheSameBytes) {
  RandomMessageBuilder builder(20261221);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    MessageRef original = builder.Build(3);
    const Bytes bytes = FlattenToBytes(*original);
    ASSERT_EQ(original->FlattenedSize(), bytes.size());
    Message copy;
    ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(copy, bytes));
    EXPECT_TRUE(copy == *original) << original->ToString().Cstr() << copy.ToString().Cstr();
    EXPECT_EQ(bytes, FlattenToBytes(copy));
  }
}

TEST(MessageFlatten, UnflatteningIntoAReusedMessageGivesTheSameResultAsIntoAFreshOne) {
  RandomMessageBuilder builder(7);
  Message reused;
  // Round 0 is even and builds a Message, so this is set before round 1 first uses it.
  MessageRef previous;
  // In an even round the new block usually differs in shape from what reused holds, so the reader
  // has to give up refilling and drop the old fields; in an odd round the shapes agree.
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    // Every other round repeats the previous block, so the fields are refilled in place.
    MessageRef original = (round % 2 == 1) ? previous : builder.Build(3);
    const Bytes bytes = FlattenToBytes(*original);
    ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(reused, bytes));
    EXPECT_TRUE(reused == *original);
    previous = original;
  }
}

TEST(MessageFlatten, ArraysSharedWithOthersAreNotRefilledInPlace) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "before"));
  MessageRef child = GetMessageFromPool(1);
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("m", child));
  const ByteBufferRef bytes = GetByteBufferFromPool(2, reinterpret_cast<const uint8*>("b4"));
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("r", FlatCountableRef(bytes)));
  // This second reference raises the count of the "s" array to 2, so the reader may not write into
  // it. As "s" is the first entry, refilling ends there and the arrays of "m" and "r" are dropped
  // too, not overwritten.
  const AbstractDataArrayRef held = msg.GetArrayRef("s");
  Message other;
  ASSERT_EQ(B_NO_ERROR, other.AddString("s", "after"));
  ASSERT_EQ(B_NO_ERROR, other.AddMessage("m", GetMessageFromPool(2)));
  ASSERT_EQ(B_NO_ERROR, other.AddData("r", TYPE_CODE_RAW, "af", 2));
  ASSERT_EQ(B_NO_ERROR, msg.UnflattenFromByteBuffer(*other.FlattenToByteBuffer()));
  EXPECT_EQ(other, msg);
  EXPECT_EQ(String("before"), static_cast<StringDataArray*>(held())->ItemAt(0));
  // The incoming Message has what code 2, so a 1 here shows that child was not used as the place
  // to read it into.
  EXPECT_EQ(1u, child->what);
  EXPECT_EQ(0, std::memcmp("b4", bytes->GetData(), 2));
}

// A pooled Message keeps its fields' arrays out of sight when recycled and refills them when it
// next reads a block of the same shape; what it reads is the same as into a new Message.
TEST(MessageFlatten, ARecycledMessageRefillsTheArraysOfItsLastUse) {
  (void)GetMessagePool().FlushCachedObjects();
  Message model(FourCC("shp!"));
  ASSERT_EQ(B_NO_ERROR, model.AddString("name", "a text longer than the inline buffer"));
  ASSERT_EQ(B_NO_ERROR, model.AddInt32("n", 5));
  ASSERT_EQ(B_NO_ERROR, model.AddMessage("m", GetMessageFromPool(3)));
  const Bytes bytes = FlattenToBytes(model);
  Message* first = nullptr;
  const AbstractDataArray* names = nullptr;
  const AbstractDataArray* numbers = nullptr;
  {
    MessageRef msg = GetMessageFromPool();
    ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*msg, bytes));
    first = msg();
    // Plain pointers, kept only to compare addresses later. References would raise the arrays'
    // counts above 1 and so prevent the refill under test.
    names = msg->GetArray("name");
    numbers = msg->GetArray("n");
  }
  MessageRef again = GetMessageFromPool(7);
  // The rest of the test means something only if the pool returns the same object; the flush at
  // the start left no other cached Message to be handed out.
  ASSERT_EQ(first, again());
  EXPECT_EQ(7u, again->what);
  EXPECT_EQ(0u, again->CountNames());
  EXPECT_FALSE(again->HasName("name"));
  // A bare header: the arrays kept from the last use must not be counted, just as they must not be
  // found by name.
  EXPECT_EQ(12u, again->FlattenedSize());
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*again, bytes));
  EXPECT_EQ(model, *again);
  // The same addresses as before show that the arrays were refilled, not replaced by equal ones.
  EXPECT_EQ(names, again->GetArray("name"));
  EXPECT_EQ(numbers, again->GetArray("n"));

  // A block of another shape gets the fields it names, nothing of the last use.
  again.Reset();
  MessageRef other = GetMessageFromPool();
  ASSERT_EQ(first, other());
  Message different;
  // The name is the same as before but the type is now int32 instead of string, so the kept array
  // must not be matched by name alone.
  ASSERT_EQ(B_NO_ERROR, different.AddInt32("name", 1));
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*other, FlattenToBytes(different)));
  EXPECT_EQ(different, *other);
  EXPECT_EQ(1u, other->CountNames());
}

TEST(MessageFlatten, RecycledMessagesReadRandomBlocksAsNewOnesDo) {
  RandomMessageBuilder builder(11);
  MessageRef previous;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    MessageRef original = (round % 2 == 1) ? previous : builder.Build(3);
    const Bytes bytes = FlattenToBytes(*original);
    // Goes back to the pool at the end of the round with the arrays it has read. Build takes its
    // Messages from the same pool, so recycled ones are also filled through the Add methods, not
    // just by Unflatten.
    MessageRef pooled = GetMessageFromPool();
    ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*pooled, bytes));
    EXPECT_TRUE(*pooled == *original);
    EXPECT_EQ(bytes, FlattenToBytes(*pooled));
    previous = original;
  }
}

// What a recycled Message keeps is bounded: a short text stays with it and is refilled without
// any allocation; a long one is let go, so refilling it needs a new block.
TEST(MessageFlatten, ARecycledMessageKeepsShortTextsButLetsLongOnesGo) {
  struct Case {
    uint32 length;
    bool refilledWithoutAllocating;
  };
  // The limit lies somewhere between 2000 and 20000 characters; the test pins its effect and not
  // its exact value.
  const Case cases[] = {{30, true}, {2000, true}, {20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    (void)GetMessagePool().FlushCachedObjects();
    Message model;
    ASSERT_EQ(B_NO_ERROR, model.AddInt32("n", 1));
    ASSERT_EQ(B_NO_ERROR, model.AddString("t", LongText(c.length, 'a')));
    const Bytes bytes = FlattenToBytes(model);
    Message* first = nullptr;
    {
      MessageRef msg = GetMessageFromPool();
      ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*msg, bytes));
      first = msg();
    }
    MessageRef again = GetMessageFromPool();
    ASSERT_EQ(first, again());
    // Set just around one plain Unflatten call, because gtest and the comparison below may
    // allocate. The result is stored and the setting put back to 0 before any assertion, since a
    // failing ASSERT leaves the function at once.
    SetFailingAllocations(1000);
    const status_t r = again->Unflatten(bytes.data(), static_cast<uint32>(bytes.size()));
    SetFailingAllocations(0);
    if (c.refilledWithoutAllocating) {
      ASSERT_EQ(B_NO_ERROR, r);
      EXPECT_EQ(model, *again);
    } else {
      // The long text needs a new block of memory, and the refused allocation has to come back as
      // an error.
      EXPECT_EQ(B_ERROR, r);
    }
  }
}

// An array that someone else still holds when its Message is recycled is not kept for refilling.
TEST(MessageFlatten, ARecycledMessageGivesUpArraysHeldByOthers) {
  (void)GetMessagePool().FlushCachedObjects();
  Message model;
  ASSERT_EQ(B_NO_ERROR, model.AddString("s", "kept by another"));
  // Declared outside the inner scope so that it outlives the Message and still holds the array
  // when that Message is recycled.
  AbstractDataArrayRef held;
  {
    MessageRef msg = GetMessageFromPool();
    ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*msg, FlattenToBytes(model)));
    held = msg->GetArrayRef("s");
  }
  Message changed;
  ASSERT_EQ(B_NO_ERROR, changed.AddString("s", "new text"));
  MessageRef again = GetMessageFromPool();
  ASSERT_EQ(B_NO_ERROR, UnflattenGuarded(*again, FlattenToBytes(changed)));
  EXPECT_EQ(changed, *again);
  // held keeps its array alive, so no new array can have been given the same address, and
  // different pointers do mean different arrays.
  EXPECT_NE(held(), again->GetArray("s"));
  EXPECT_EQ(String("kept by another"), static_cast<StringDataArray*>(held())->ItemAt(0));
}

TEST(MessageFlatten, AFailedRefillLeavesOnlyTheFieldsReadBeforeTheFailure) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("b", 2));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("c", 3));
  // "a" matches and is refilled; the block then ends in the middle of the next entry.
  const Bytes bytes =
      BlockWriter().Header(0, 3).Entry("a", TYPE_CODE_INT32, U32Bytes({9})).U32(2).Text("b").Get();
  // After "a" one field counts as kept. The name "b" is read, but no bytes remain for its type and
  // size, so the loop stops and the fields behind the first, "b" and "c", are dropped although "b"
  // was never touched.
  EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, bytes));
  EXPECT_EQ(1u, msg.CountNames());
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("a", v));
  EXPECT_EQ(9, v);
}

TEST(MessageFlatten, NullReferencesAreLeftOutOfCountDataSizeAndFlattenedSize) {
  const MessageRef a = GetMessageFromPool(1);
  const MessageRef b = GetMessageFromPool(2);
  const MessageRef withNull[3] = {a, MessageRef(), b};
  Message msg;
  // The item data here is the array of references itself, so the size is that of three references;
  // the second one is null.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("m", TYPE_CODE_MESSAGE, withNull, sizeof(withNull)));
  ASSERT_EQ(B_NO_ERROR, msg.AddData("r", TYPE_CODE_RAW, "abc", 3));
  ASSERT_EQ(B_NO_ERROR,
            msg.GetArray("r", TYPE_CODE_RAW)->AddDataItem(nullptr, sizeof(FlatCountableRef)));
  // In memory a null reference still counts as a value. Only the flattened form leaves it out, so
  // the counts before and after a round trip differ.
  ASSERT_EQ(3u, msg.GetNumValuesInName("m"));
  ASSERT_EQ(2u, msg.GetNumValuesInName("r"));

  Message expected;
  ASSERT_EQ(B_NO_ERROR, expected.AddMessage("m", a));
  ASSERT_EQ(B_NO_ERROR, expected.AddMessage("m", b));
  ASSERT_EQ(B_NO_ERROR, expected.AddData("r", TYPE_CODE_RAW, "abc", 3));
  // Size and bytes are compared separately because they are computed by separate walks; a null
  // skipped in one and not in the other would make the buffer too small or too large.
  EXPECT_EQ(expected.FlattenedSize(), msg.FlattenedSize());
  EXPECT_EQ(FlattenToBytes(expected), FlattenToBytes(msg));

  Message copy;
  // The copy equals the Message built without nulls, not msg, as the bytes keep no trace of the
  // missing items.
  ASSERT_EQ(B_NO_ERROR, copy.UnflattenFromByteBuffer(*msg.FlattenToByteBuffer()));
  EXPECT_EQ(expected, copy);
}

TEST(MessageFlatten, PointerAndTagFieldsAreNeverFlattenedNorCounted) {
  int local = 0;
  Message msg(3);
  ASSERT_EQ(B_NO_ERROR, msg.AddPointer("p", &local));
  ASSERT_EQ(B_NO_ERROR, msg.AddTag("t", RefCountableRef(GetByteBufferFromPool())));
  EXPECT_EQ(12u, msg.FlattenedSize());
  EXPECT_EQ(BlockWriter().Header(3, 0).Get(), FlattenToBytes(msg));

  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("x", 5));
  Message onlyX(3);
  ASSERT_EQ(B_NO_ERROR, onlyX.AddInt32("x", 5));
  // "p" and "t" come before "x", so this also shows that skipped fields leave no gap and that the
  // count is 1, not 3.
  EXPECT_EQ(FlattenToBytes(onlyX), FlattenToBytes(msg));
  EXPECT_EQ(30u, msg.FlattenedSize());
}

// A block of a Message with the given number of levels of nested Messages below it, one field "m"
// per level.
Bytes NestedBlock(uint32 levels) {
  // Works from the outside in without recursion, so depth costs only bytes. Each level adds 12 + 4
  // + 2 + 4 + 4 + 4 = 30 bytes and the innermost is a bare header: NestedBlock(2) writes inner
  // sizes 42 and 12 and has 30 + 30 + 12 = 72 bytes. The nested Message is the last thing in its
  // parent, so nothing has to be closed afterwards.
  BlockWriter w;
  for (uint32 k = levels; k > 0; k--) {
    const uint32 innerSize = 12 + 30 * (k - 1);
    w.Header(k, 1).U32(2).Text("m").U32(TYPE_CODE_MESSAGE).U32(4 + innerSize).U32(innerSize);
  }
  w.Header(0, 0);
  return w.Get();
}

// The outermost call runs with a depth of 0 and a Message k levels down with a depth of k. The
// reader refuses depths greater than the limit, so the limit itself is still read and one more is
// not.
TEST(MessageFlatten, NestingOfSixtyFourLevelsIsReadAndSixtyFiveIsRefused) {
  Message msg;
  EXPECT_EQ(B_NO_ERROR, UnflattenGuarded(msg, NestedBlock(KORVEL_MAX_MESSAGE_NESTING_DEPTH)));
  const Message* level = &msg;
  uint32 depth = 0;
  MessageRef child;
  while (level->FindMessage("m", child) == B_NO_ERROR) {
    // The Message stays alive when child is overwritten in the next step, because its parent's
    // field still holds it, all the way up to msg.
    level = child();
    depth++;
  }
  EXPECT_EQ(KORVEL_MAX_MESSAGE_NESTING_DEPTH, depth);
  // The failure deep down makes the parent's data fail in turn, and each parent clears itself, so
  // the outermost Message ends up with no fields.
  EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, NestedBlock(KORVEL_MAX_MESSAGE_NESTING_DEPTH + 1)));
  EXPECT_EQ(0u, msg.CountNames());
}

TEST(MessageFlatten, HugeNestingFailsInsteadOfExhaustingTheStack) {
  Message msg;
  // About 6 MB of block, 30 * 200000 + 12 bytes, but the reader goes no further down than the
  // depth limit.
  EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, NestedBlock(200000)));
  EXPECT_EQ(0u, msg.CountNames());
  // The depth guard unwinds fully: a legal block still reads afterwards.
  EXPECT_EQ(B_NO_ERROR, UnflattenGuarded(msg, NestedBlock(3)));
}

// Linux gives ru_maxrss in kilobytes. It is a peak that does not fall when memory is freed, so a
// large buffer that was allocated and released between two readings still shows.
long MaxResidentKilobytes() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(MessageFlatten, LyingCountsDoNotSizeAnAllocation) {
  // Each count claims sixteen million items that would take hundreds of megabytes to hold.
  const Bytes strings =
      BlockWriter().Header(0, 1).Entry("s", TYPE_CODE_STRING, U32Bytes({0x01000000, 2, 0})).Get();
  // As with the strings, the data is 12 bytes. After one item 3 bytes are left here and 2 in the
  // string block, too few for the next item's size, so reading has to end with an error.
  const Bytes raws =
      BlockWriter().Header(0, 1).Entry("r", TYPE_CODE_RAW, U32Bytes({0x01000000, 1, 0})).Get();
  const long before = MaxResidentKilobytes();
  Message msg;
  EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, strings));
  EXPECT_EQ(B_ERROR, UnflattenGuarded(msg, raws));
  // Allows 16 MB of growth, enough for ordinary noise and far below what the claimed counts would
  // take.
  EXPECT_LT(MaxResidentKilobytes() - before, 16 * 1024);
}

// The source object is a ByteBuffer and not a Message, so the copy has to go through its bytes and
// read them as a flattened Message.
TEST(MessageFlatten, CopyFromAByteBufferReadsAFlattenedMessage) {
  Message source(9);
  ASSERT_EQ(B_NO_ERROR, source.AddString("k", "v"));
  ByteBufferRef bytes = source.FlattenToByteBuffer();
  ASSERT_TRUE(bytes.IsValid());
  Message target;
  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(*bytes));
  EXPECT_EQ(source, target);
}


// ----- Recorded messages: the flattened bytes of these Messages were recorded once and must never
// change, whatever the code that writes them.

class RecordedObject : public FlatCountable {
 public:
  // A code with no built-in array class, so both sizing and writing take the virtual route through
  // this object's own methods.
  uint32 TypeCode() const override { return FourCC("rec!"); }
  bool IsFixedSize() const override { return false; }
  // The four characters of "obj5" and their NUL; Flatten must write exactly this many bytes.
  uint32 FlattenedSize() const override { return 5; }
  void Flatten(uint8* buffer) const override { std::memcpy(buffer, "obj5", 5); }
  // The object is only ever written. Its bytes come back as a ByteBuffer with the same code, so
  // this is not needed for reading.
  status_t Unflatten(const uint8*, uint32) override { return B_ERROR; }
};

struct RecordedCase {
  const char* name;
  // A function rather than a finished Message, so the table holds only pointers and the Messages
  // are built while the test runs.
  MessageRef (*build)();
  const char* hex;
};

// The order of the Add calls is the order of the entries in the recorded bytes, so a line moved
// here breaks the comparison. The header's count is 13 (0x0d), as "ptr" and "tag" are left out.
MessageRef RecordedEveryType() {
  MessageRef m = GetMessageFromPool(FourCC("all!"));
  m->AddBool("b", true);
  m->AddBool("b", false);
  m->AddInt8("i8", -3);
  m->AddInt16("i16", -1234);
  m->AddInt32("i32", -123456789);
  m->AddInt32("i32", 7);
  m->AddInt64("i64", -1234567890123456789LL);
  m->AddFloat("f", 2.5f);
  // Negative zero equals zero in a comparison, but its bytes 00 00 00 80 keep the sign.
  m->AddFloat("f", -0.0f);
  m->AddDouble("d", 3.14159265358979);
  m->AddString("s", "short");
  m->AddString("s", "");
  m->AddString("s", "eight ch");
  m->AddPoint("p", Point(1.5f, -2.0f));
  m->AddRect("r", Rect(0.0f, 1.0f, 1920.0f, 1080.0f));
  m->AddData("raw", TYPE_CODE_RAW, "\x01\x02\x03", 3);
  m->AddFlat("app", FlatCountableRef(new RecordedObject));
  // The address differs from run to run, which the recorded bytes can bear only because pointers
  // are not written.
  m->AddPointer("ptr", m());
  m->AddTag("tag", RefCountableRef(GetByteBufferFromPool(2)));
  MessageRef child = GetMessageFromPool(FourCC("kid!"));
  child->AddInt32("n", 1);
  // The child takes 30 bytes and the empty Message after it 12, so the field's data size is 4 + 30
  // + 4 + 12 = 50 (0x32).
  m->AddMessage("m", child);
  m->AddMessage("m", GetMessageFromPool(0));
  return m;
}

MessageRef RecordedNested() {
  MessageRef top = GetMessageFromPool(1);
  MessageRef level = top;
  for (uint32 depth = 2; depth <= 5; depth++) {
    MessageRef next = GetMessageFromPool(depth);
    next->AddString("level", String("depth ") << static_cast<int>(depth));
    // next goes into its parent before it has a child of its own. The parent holds a reference and
    // not a copy, so what the following rounds add to it still appears in top.
    level->AddMessage("child", next);
    // Placed behind the nested Message on purpose of position: the writer must carry on at the
    // right offset once the inner block, whose size it learns only by writing it, is done.
    level->AddInt16("after", static_cast<int16>(depth));
    level = next;
  }
  return top;
}

MessageRef RecordedEmptyNames() {
  MessageRef m = GetMessageFromPool(FourCC("nam0"));
  // An empty name is written with size 1 and a single NUL.
  m->AddString("", "value under an empty name");
  m->AddInt32("x", 0);
  MessageRef child = GetMessageFromPool(FourCC("emp!"));
  child->AddInt8("", 5);
  m->AddMessage("nest", child);
  return m;
}

MessageRef RecordedLongTexts() {
  MessageRef m = GetMessageFromPool(FourCC("long"));
  // Both texts go under the same 40-character name and form one field of two strings, with a data
  // size of 4 + (4 + 24) + (4 + 25) = 61 (0x3d).
  m->AddString(LongText(40, 'a'), LongText(23, 'b'));
  m->AddString(LongText(40, 'a'), LongText(24, 'c'));
  m->AddString("text", LongText(300, 'd'));
  m->AddString("seven", "1234567");
  m->AddString("eight", "12345678");
  return m;
}

MessageRef RecordedEmpty() { return GetMessageFromPool(0); }

// Each string is a whole block, two digits per byte in the order written; the compiler joins the
// pieces, so where a line breaks has no meaning.
const RecordedCase kRecordedCases[] = {
    {"every type", RecordedEveryType,
     "30304d50216c6c610d0000000200000062004c4f4f42020000000100030000006938004554594201000000fd"
     "040000006931360054524853020000002efb0400000069333200474e4f4c08000000eb32a4f8070000000400"
     "000069363400474e4c4c08000000eb7e16820befddee020000006600544f4c46080000000000204000000080"
     "020000006400454c424408000000112d4454fb21094002000000730052545343200000000300000006000000"
     "73686f727400010000000009000000656967687420636800020000007000544e5042080000000000c03f0000"
     "00c00200000072005443455210000000000000000000803f0000f04400008744040000007261770054574152"
     "0b00000001000000030000000102030400000061707000216365720d00000001000000050000006f626a3500"
     "020000006d004747534d320000001e00000030304d502164696b01000000020000006e00474e4f4c04000000"
     "010000000c00000030304d500000000000000000"},
    {"nested", RecordedNested,
     "30304d500100000002000000060000006368696c64004747534d3a0100003601000030304d50020000000300"
     "0000060000006c6576656c00525453431000000001000000080000006465707468203200060000006368696c"
     "64004747534de2000000de00000030304d500300000003000000060000006c6576656c005254534310000000"
     "01000000080000006465707468203300060000006368696c64004747534d8a0000008600000030304d500400"
     "000003000000060000006c6576656c0052545343100000000100000008000000646570746820340006000000"
     "6368696c64004747534d320000002e00000030304d500500000001000000060000006c6576656c0052545343"
     "1000000001000000080000006465707468203500060000006166746572005452485302000000050006000000"
     "6166746572005452485302000000040006000000616674657200545248530200000003000600000061667465"
     "720054524853020000000200"},
    {"empty names", RecordedEmptyNames,
     "30304d50306d616e0300000001000000005254534322000000010000001a00000076616c756520756e646572"
     "20616e20656d707479206e616d6500020000007800474e4f4c0400000000000000050000006e657374004747"
     "534d1e0000001a00000030304d5021706d65010000000100000000455459420100000005"},
    {"long texts", RecordedLongTexts,
     "30304d50676e6f6c040000002900000061686f76636a7178656c737a676e7562697077646b7279666d746168"
     "6f76636a7178656c737a676e00525453433d000000020000001800000062697077646b7279666d747b686f76"
     "636a7178656c737a0019000000636a7178656c737a676e757c697077646b7279666d747b6800050000007465"
     "7874005254534335010000010000002d010000646b7279666d747b686f767d6a7178656c737a676e757c6970"
     "77646b7279666d747b686f767d6a7178656c737a676e757c697077646b7279666d747b686f767d6a7178656c"
     "737a676e757c697077646b7279666d747b686f767d6a7178656c737a676e757c697077646b7279666d747b68"
     "6f767d6a7178656c737a676e757c697077646b7279666d747b686f767d6a7178656c737a676e757c69707764"
     "6b7279666d747b686f767d6a7178656c737a676e757c697077646b7279666d747b686f767d6a7178656c737a"
     "676e757c697077646b7279666d747b686f767d6a7178656c737a676e757c697077646b7279666d747b686f76"
     "7d6a7178656c737a676e757c697077646b7279666d747b686f767d6a7178656c737a676e757c697077646b72"
     "79666d747b686f767d6a710006000000736576656e0052545343100000000100000008000000313233343536"
     "37000600000065696768740052545343110000000100000009000000313233343536373800"},
    {"empty", RecordedEmpty,
     "30304d500000000000000000"},
};

std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8 b : bytes) {
    // High half first and in lower case, to match the recorded text: 0x4D becomes "4d".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(MessageFlatten, RecordedMessagesFlattenToTheirRecordedBytes) {
  for (const RecordedCase& c : kRecordedCases) {
    SCOPED_TRACE(c.name);
    const MessageRef msg = c.build();
    const Bytes bytes = FlattenToBytes(*msg);
    EXPECT_EQ(std::string(c.hex), ToHex(bytes));
  }
}

// Messages read on one thread and released on another, as a gateway's thread hands them to the
// GUI thread: their arrays and nested Messages go back to the releasing thread's caches, and the
// reading thread keeps getting correct Messages.
TEST(MessageFlatten, MessagesReadOnOneThreadAndReleasedOnAnotherStayCorrect) {
  const MessageRef model = RecordedEveryType();
  // Both threads only read these bytes, so they need no lock; the queue does.
  const Bytes bytes = FlattenToBytes(*model);
  std::mutex lock;
  std::deque<MessageRef> queue;
  const int kCount = 3000;
  std::thread reader([&] {
    for (int i = 0; i < kCount; i++) {
      MessageRef msg = GetMessageFromPool();
      ASSERT_TRUE(msg.IsValid());
      ASSERT_EQ(B_NO_ERROR, msg->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
      // Added after reading, so the receiver can check the order and then remove it to get back
      // the Message as it was read.
      ASSERT_EQ(B_NO_ERROR, msg->AddInt32("sequence", i));
      std::lock_guard<std::mutex> guard(lock);
      // The queue takes its own reference, so the Message survives when the reader's msg goes out
      // of scope.
      queue.push_back(msg);
    }
  });
  int received = 0;
  while (received < kCount) {
    // Declared outside the locked block, so this thread gives up its reference after the lock has
    // been released and the reader is not held up by it.
    MessageRef msg;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!queue.empty()) {
        msg = queue.front();
        queue.pop_front();
      }
    }
    if (!msg.IsValid()) {
      std::this_thread::yield();
      continue;
    }
    int32 sequence = -1;
    ASSERT_EQ(B_NO_ERROR, msg->FindInt32("sequence", sequence));
    // One reader and a first-in, first-out queue mean that the sequence numbers arrive without
    // gaps or swaps.
    EXPECT_EQ(received, sequence);
    (void)msg->RemoveName("sequence");
    // By now the reader may be filling other Messages from recycled arrays; unchanged bytes show
    // that none of them were shared with this one.
    EXPECT_EQ(bytes, FlattenToBytes(*msg));
    received++;
  }
  // The reader uses bytes, lock and queue by reference, so it has to finish before they are
  // destroyed.
  reader.join();
}

}  // namespace
}  // namespace korvel
