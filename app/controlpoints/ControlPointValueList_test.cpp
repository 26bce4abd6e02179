/*
 * Pins down the byte form of value lists in both directions: the exact bytes written, the
 * expansion of runs on reading, and the refusal of malformed lists. The small helpers build queues
 * and pass them through the measuring and the writing function together, so a disagreement between
 * the two about the size shows up in the tests that write a list. Reading starts either from those
 * bytes or from hand-written ones.
 */
#include "app/controlpoints/ControlPointValueList.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using Bytes = std::vector<uint8>;
using CPV = ControlPointValue;
using ValueQueue = korvel::Queue<CPV>;

CPV Int(int32 i, uint32 stamp = 0) {
  CPV v;
  v.SetInt32(i);
  v.SetTimeStamp(stamp);
  return v;
}

ValueQueue Repeat(const CPV& v, uint32 n) {
  ValueQueue q;
  // EXPECT rather than ASSERT, since a failed ASSERT returns without a value and this function
  // must return a queue.
  for (uint32 i = 0; i < n; i++) EXPECT_EQ(0, q.AddTail(v));
  return q;
}

Bytes FlattenList(const ValueQueue& q) {
  Bytes b(GetFlattenedControlPointValuesSize(q));
  EXPECT_EQ(b.size(), FlattenControlPointValuesToBuffer(q, b.data()));
  return b;
}

status_t Read(const Bytes& bytes, ValueQueue& out) {
  return UnflattenControlPointValuesFromBuffer(out, bytes.data(),
                                               static_cast<uint32>(bytes.size()));
}

TEST(ControlPointValueList, RunsOfEqualValuesBecomeRunBytes) {
  EXPECT_EQ((Bytes{0, 0, 0, 0}), FlattenList(ValueQueue()));

  ValueQueue aaab = Repeat(Int(1), 3);
  ASSERT_EQ(0, aaab.AddTail(Int(2)));
  // Three equal values are one value and two repeats, so the run byte is 0x80 + (2 - 1) = 0x81.
  EXPECT_EQ((Bytes{4, 0, 0, 0, 0x03, 1, 0, 0, 0, 0x81, 0x03, 2, 0, 0, 0}), FlattenList(aaab));

  // 130 equal values are one value and 129 repeats; one run byte reaches 128 (0xFF), so the last
  // repeat needs a second one, 0x80.
  EXPECT_EQ((Bytes{130, 0, 0, 0, 0x03, 9, 0, 0, 0, 0xFF, 0x80}), FlattenList(Repeat(Int(9), 130)));
}

TEST(ControlPointValueList, ValuesThatDifferOnlyInTheirTimeStampsAreBothWritten) {
  ValueQueue q;
  ASSERT_EQ(0, q.AddTail(Int(1, 5)));
  ASSERT_EQ(0, q.AddTail(Int(1, 6)));
  const Bytes bytes = FlattenList(q);
  // The count takes 4 bytes, and each item a type byte, a 4-byte stamp and a 4-byte integer.
  EXPECT_EQ(4u + 9u + 9u, bytes.size());
  ValueQueue back;
  ASSERT_EQ(0, Read(bytes, back));
  ASSERT_EQ(2u, back.GetNumItems());
  EXPECT_EQ(5u, back[0].GetTimeStamp());
  EXPECT_EQ(6u, back[1].GetTimeStamp());
}

TEST(ControlPointValueList, ListsReadBackWithRunsExpanded) {
  ValueQueue q = Repeat(Int(3, 7), 300);
  ASSERT_EQ(0, q.AddTail(CPV("text")));
  ASSERT_EQ(0, q.AddTail(CPV("text")));
  ASSERT_EQ(0, q.AddTail(CPV()));
  const Bytes bytes = FlattenList(q);
  // The queue starts with one value because reading appends: 1 + 300 + 2 + 1 = 304, and q[i] lands
  // at back[i + 1].
  ValueQueue back = Repeat(Int(-1), 1);
  ASSERT_EQ(0, Read(bytes, back));
  ASSERT_EQ(304u, back.GetNumItems());
  for (uint32 i = 0; i < q.GetNumItems(); i++) {
    EXPECT_TRUE(q[i] == back[i + 1]) << i;
    EXPECT_EQ(q[i].GetTimeStamp(), back[i + 1].GetTimeStamp()) << i;
  }
}

TEST(ControlPointValueList, BadListsFailWithoutReadingPastTheBuffer) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"two bytes only", {1, 0}},
      {"a leading run byte", {1, 0, 0, 0, 0x80}},
      {"a run beyond the count", {2, 0, 0, 0, 0x00, 0x81}},
      {"more values than the count", {2, 0, 0, 0, 0x00, 0x00, 0x00}},
      {"fewer values than the count", {2, 0, 0, 0, 0x00}},
      {"type 0x0A", {1, 0, 0, 0, 0x0A}},
      {"type 0x4A", {1, 0, 0, 0, 0x4A, 1, 0, 0, 0}},
      {"a truncated value", {1, 0, 0, 0, 0x03, 1, 0}},
      {"a huge count with few bytes", {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0xFF}},
      {"a count above the reader limit", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    std::vector<uint8> exact(c.bytes);  // an exact-size block shows over-reads to the sanitizer
    ValueQueue q;
    EXPECT_EQ(-1, Read(exact, q)) << c.what;
    // One value and a full run of 128 repeats make 129, the most that the bytes of these cases can
    // yield, however large the declared count.
    EXPECT_LE(q.GetNumItems(), 129u) << c.what;
  }
}

TEST(ControlPointValueList, AStringAtTheEndMayLackItsNul) {
  const Bytes bytes{2, 0, 0, 0, 0x03, 1, 0, 0, 0, 0x04, 'o', 'k'};
  ValueQueue q;
  ASSERT_EQ(0, Read(bytes, q));
  ASSERT_EQ(2u, q.GetNumItems());
  EXPECT_STREQ("ok", q[1].GetString().Cstr());
}

TEST(ControlPointValueList, MessageValuesStepToTheNextItem) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(42);
  ASSERT_EQ(0, msg->AddString("name", "fader"));
  CPV m;
  m.SetMessage(msg);
  ValueQueue q;
  ASSERT_EQ(0, q.AddTail(m));
  ASSERT_EQ(0, q.AddTail(Int(5)));
  ASSERT_EQ(0, q.AddTail(Int(5)));
  ValueQueue back;
  ASSERT_EQ(0, Read(FlattenList(q), back));
  ASSERT_EQ(3u, back.GetNumItems());
  // Contents are compared because the message read back is a new object. The values after it are
  // found only if the message's length was reported exactly.
  EXPECT_EQ(*msg, *back[0].GetMessage());
  EXPECT_EQ(5, back[2].GetInt32());
}

}  // namespace
}  // namespace vexo
