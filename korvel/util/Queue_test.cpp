/*
 * Checks a growable ring-buffer queue against literal expected contents and, for longer runs,
 * against a std::deque that receives the same edits. The tests fill a queue, edit it at the ends
 * or in the middle, then read it back in logical order. Slot counts and the up to two contiguous
 * runs of the ring show where the items sit. Other tests make allocations fail, count shared
 * references to see when items are let go, and sort records that carry their insertion number to
 * prove stability.
 */
#include "korvel/util/Queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Reads by logical index, so a wrapped ring and a straight one with the same items give equal
// vectors.
std::vector<int> Items(const Queue<int>& q) {
  std::vector<int> v;
  for (uint32 i = 0; i < q.GetNumItems(); i++) v.push_back(q[i]);
  return v;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value, which does not
// compile in a function that returns a queue.
Queue<int> MakeQueue(const std::vector<int>& items) {
  Queue<int> q;
  for (int i : items) EXPECT_EQ(B_NO_ERROR, q.AddTail(i));
  return q;
}

// Turns failing allocations off again even when an assertion ends the test early.
struct FailingAllocations {
  explicit FailingAllocations(uint32 n) { SetFailingAllocations(n); }
  ~FailingAllocations() { SetFailingAllocations(0); }
};

// The sizes follow 2 * (old + 1) from the 3 inline slots: 8, 18, 38, 78. The loop ends at 39
// because that is the first item that 38 slots cannot hold.
TEST(Queue, GrowsThroughInlineThenEightEighteenThirtyEightSlots) {
  Queue<int> q;
  EXPECT_EQ(0u, q.GetNumAllocatedItemSlots());
  for (int i = 1; i <= 39; i++) {
    ASSERT_EQ(B_NO_ERROR, q.AddTail(i));
    const uint32 expected = (i <= 3) ? 3 : (i <= 8) ? 8 : (i <= 18) ? 18 : (i <= 38) ? 38 : 78;
    EXPECT_EQ(expected, q.GetNumAllocatedItemSlots()) << "after item " << i;
    EXPECT_EQ(i <= 3, q.IsUsingInlineStorage()) << "after item " << i;
  }
  for (int i = 0; i < 39; i++) EXPECT_EQ(i + 1, q[i]);
}

// After the two removals 3 sits in slot 2, 4 goes to slot 0 and 2 to slot 1. The ring is then
// full, with 2 and 3 in the first run and 4 in the second, so a growth that copied slots in
// storage order would give 4, 2, 3.
TEST(Queue, GrowthOfAWrappedRingKeepsTheOrder) {
  Queue<int> q = MakeQueue({1, 2, 3});
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
  ASSERT_EQ(B_NO_ERROR, q.AddTail(4));  // wraps to slot 0 of the inline slots
  ASSERT_EQ(B_NO_ERROR, q.AddHead(2));
  uint32 len0 = 0, len1 = 0;
  ASSERT_NE(nullptr, q.GetArrayPointerAux(0, len0));
  ASSERT_NE(nullptr, q.GetArrayPointerAux(1, len1));
  EXPECT_EQ(3u, len0 + len1);
  ASSERT_EQ(B_NO_ERROR, q.AddTail(5));  // full and wrapped: grows to 8
  EXPECT_EQ(8u, q.GetNumAllocatedItemSlots());
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), Items(q));
  // Growth has laid the items out as one run. len1 still holds the length from before, so the 0
  // shows that the call writes the length even when it returns null.
  EXPECT_EQ(nullptr, q.GetArrayPointerAux(1, len1));
  EXPECT_EQ(0u, len1);
}

TEST(Queue, GrowthFromAWrappedRingKeepsTheOrderAtEverySize) {
  Queue<int> q;
  std::deque<int> model;
  for (int i = 1; i <= 39; i++) {
    // Adding at the head makes the ring wrap whenever the head is at slot 0.
    if (i % 2) {
      // Odd steps add negatives at the head and even steps add positives at the tail, so after
      // four steps the order is -3, -1, 2, 4 and any misplaced item shows.
      ASSERT_EQ(B_NO_ERROR, q.AddHead(-i));
      model.push_front(-i);
    } else {
      ASSERT_EQ(B_NO_ERROR, q.AddTail(i));
      model.push_back(i);
    }
    const uint32 expected = (i <= 3) ? 3 : (i <= 8) ? 8 : (i <= 18) ? 18 : (i <= 38) ? 38 : 78;
    ASSERT_EQ(expected, q.GetNumAllocatedItemSlots()) << "after item " << i;
    ASSERT_EQ(std::vector<int>(model.begin(), model.end()), Items(q)) << "after item " << i;
  }
}

TEST(Queue, AddHeadThenAddTailWrapAcrossTheEnd) {
  Queue<int> q;
  ASSERT_EQ(B_NO_ERROR, q.AddHead(1));
  ASSERT_EQ(B_NO_ERROR, q.AddHead(0));  // head wraps from slot 0 to slot 2
  ASSERT_EQ(B_NO_ERROR, q.AddTail(2));
  uint32 len0 = 0, len1 = 0;
  // The items 0, 1, 2 lie in slots 2, 0, 1: the first run is slot 2 alone and the second is slots
  // 0 and 1.
  int* run0 = q.GetArrayPointerAux(0, len0);
  int* run1 = q.GetArrayPointerAux(1, len1);
  ASSERT_NE(nullptr, run0);
  ASSERT_NE(nullptr, run1);
  EXPECT_EQ(1u, len0);
  EXPECT_EQ(2u, len1);
  EXPECT_EQ(0, run0[0]);
  EXPECT_EQ(1, run1[0]);
  EXPECT_EQ(nullptr, q.GetArrayPointerAux(2, len1));
  int out = -1;
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead(out));
  EXPECT_EQ(0, out);
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead(out));
  EXPECT_EQ(1, out);
  ASSERT_EQ(B_NO_ERROR, q.RemoveTail(out));
  EXPECT_EQ(2, out);
  // The queue is empty here. Removal reports an error and leaves out at its last value, 2.
  EXPECT_EQ(B_ERROR, q.RemoveHead());
  EXPECT_EQ(B_ERROR, q.RemoveTail(out));
  EXPECT_EQ(2, out);
}

// The fourth item moves the queue to 8 heap slots. Clear(false) keeps them for reuse, while
// Clear(true) gives them up, so the next add starts in the inline slots again.
TEST(Queue, ClearWithFreeStorageReturnsToTheInlineSlots) {
  Queue<int> q = MakeQueue({1, 2, 3, 4});
  ASSERT_EQ(8u, q.GetNumAllocatedItemSlots());
  q.Clear(false);
  EXPECT_EQ(0u, q.GetNumItems());
  EXPECT_EQ(8u, q.GetNumAllocatedItemSlots());
  q.Clear(true);
  EXPECT_EQ(0u, q.GetNumAllocatedItemSlots());
  ASSERT_EQ(B_NO_ERROR, q.AddTail(7));
  EXPECT_TRUE(q.IsUsingInlineStorage());
  EXPECT_EQ((std::vector<int>{7}), Items(q));
}

// A minimum of 10 exceeds the 3 inline slots, so the first add goes straight to 10 heap slots
// instead of passing through 3 and 8.
TEST(Queue, MinimumSizeMakesTheFirstStorageAHeapArray) {
  Queue<int> q(10);
  ASSERT_EQ(B_NO_ERROR, q.AddTail(1));
  EXPECT_FALSE(q.IsUsingInlineStorage());
  EXPECT_EQ(10u, q.GetNumAllocatedItemSlots());
}

TEST(Queue, MatchesADequeUnderRandomEditsAtBothEndsAndInTheMiddle) {
  // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  Queue<int> q;
  std::deque<int> model;
  for (int step = 0; step < 20000; step++) {
    const int value = static_cast<int>(rng() % 1000);
    const uint32 n = static_cast<uint32>(model.size());
    switch (rng() % 7) {
      case 0:
        ASSERT_EQ(B_NO_ERROR, q.AddTail(value));
        model.push_back(value);
        break;
      case 1:
        ASSERT_EQ(B_NO_ERROR, q.AddHead(value));
        model.push_front(value);
        break;
      case 2:
        ASSERT_EQ(n ? B_NO_ERROR : B_ERROR, q.RemoveHead());
        if (n) model.pop_front();
        break;
      case 3:
        ASSERT_EQ(n ? B_NO_ERROR : B_ERROR, q.RemoveTail());
        if (n) model.pop_back();
        break;
      case 4: {
        // Index n is allowed and means append, hence the modulus n + 1, which also keeps it above
        // zero for an empty queue.
        const uint32 index = static_cast<uint32>(rng() % (n + 1));
        ASSERT_EQ(B_NO_ERROR, q.InsertItemAt(index, value));
        model.insert(model.begin() + index, value);
        break;
      }
      case 5: {
        // An empty queue has no index to remove, and rng() % 0 would be undefined.
        if (n == 0) break;
        const uint32 index = static_cast<uint32>(rng() % n);
        int out = -1;
        ASSERT_EQ(B_NO_ERROR, q.RemoveItemAt(index, out));
        EXPECT_EQ(model[index], out);
        model.erase(model.begin() + index);
        break;
      }
      default:
        // Keep the queue small enough that both ends wrap often.
        while (model.size() > 40) {
          ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
          model.pop_front();
        }
    }
    ASSERT_EQ(model.size(), q.GetNumItems());
    uint32 len0 = 0, len1 = 0;
    q.GetArrayPointerAux(0, len0);
    q.GetArrayPointerAux(1, len1);
    // Whatever the wrapping, the two runs together must cover each item once. Contents are
    // compared only after the loop.
    ASSERT_EQ(model.size(), len0 + len1);
  }
  EXPECT_EQ(std::vector<int>(model.begin(), model.end()), Items(q));
}

// With four items, index 4 is out of range for removing, replacing and reading but is a legal
// insert position; inserting fails from 5 on. out keeps 99 through the failed calls.
TEST(Queue, BadIndicesFailAndChangeNothing) {
  Queue<int> q = MakeQueue({1, 2, 3, 4});
  const std::vector<int> before = Items(q);
  int out = 99;
  EXPECT_EQ(B_ERROR, q.RemoveItemAt(4));
  EXPECT_EQ(B_ERROR, q.RemoveItemAt(4, out));
  EXPECT_EQ(B_ERROR, q.ReplaceItemAt(4, 0));
  EXPECT_EQ(B_ERROR, q.GetItemAt(4, out));
  EXPECT_EQ(B_ERROR, q.InsertItemAt(5, 0));
  EXPECT_EQ(B_ERROR, q.AddTail(q, 5));
  EXPECT_EQ(99, out);
  EXPECT_EQ(before, Items(q));
  EXPECT_EQ(B_NO_ERROR, q.InsertItemAt(4, 5));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Items(q));
}

// The value 7 is at indices 1 and 4. IndexOf reports 4, while the removal takes the one at 1, so
// the two must not be paired to find and remove the same item.
TEST(Queue, IndexOfFindsTheLastInstanceAndRemoveFirstInstanceOfTheFirst) {
  Queue<int> q = MakeQueue({0, 7, 2, 3, 7, 5});
  EXPECT_EQ(4, q.IndexOf(7));
  EXPECT_EQ(-1, q.IndexOf(9));
  EXPECT_EQ(B_NO_ERROR, q.RemoveFirstInstanceOf(7));
  EXPECT_EQ((std::vector<int>{0, 2, 3, 7, 5}), Items(q));
  EXPECT_EQ(B_ERROR, q.RemoveFirstInstanceOf(9));
}

TEST(Queue, RemoveAllInstancesOfKeepsTheOthersInOrder) {
  Queue<int> q = MakeQueue({7, 1, 7, 7, 2, 7});
  // Closing the gaps puts 1 where the first 7 was. Code that reread the argument from that slot
  // would start matching 1 instead of 7.
  EXPECT_EQ(4u, q.RemoveAllInstancesOf(q[0]));  // the argument is one of the queue's own items
  EXPECT_EQ((std::vector<int>{1, 2}), Items(q));
  EXPECT_EQ(0u, q.RemoveAllInstancesOf(7));
}

// One local reference plus five in the queue makes 6, and three removals leave 3. Clear(false)
// keeps the storage yet the count falls to 1, so vacated slots must be reset, not merely left out
// of the item count.
TEST(Queue, RemovedItemsAreReleasedAtOnce) {
  auto item = std::make_shared<int>(1);
  Queue<std::shared_ptr<int>> q;
  for (int i = 0; i < 5; i++) ASSERT_EQ(B_NO_ERROR, q.AddTail(item));
  EXPECT_EQ(6, item.use_count());
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
  ASSERT_EQ(B_NO_ERROR, q.RemoveTail());
  ASSERT_EQ(B_NO_ERROR, q.RemoveItemAt(1));
  EXPECT_EQ(3, item.use_count());
  q.Clear(false);
  EXPECT_EQ(1, item.use_count());
}

TEST(Queue, EnsureSizeWithSetCountAddsDefaultItemsOrCutsTheTail) {
  Queue<int> q = MakeQueue({1, 2, 3});
  ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
  ASSERT_EQ(B_NO_ERROR, q.EnsureSize(5, true));
  EXPECT_EQ((std::vector<int>{2, 3, 0, 0, 0}), Items(q));
  ASSERT_EQ(B_NO_ERROR, q.EnsureSize(1, true));
  EXPECT_EQ((std::vector<int>{2}), Items(q));
  // Growing again over slots that held 3 and 0 must yield zeros; the old 3 must not reappear.
  ASSERT_EQ(B_NO_ERROR, q.EnsureSize(3, true));
  EXPECT_EQ((std::vector<int>{2, 0, 0}), Items(q));
}

// q fills its 3 inline slots, so each operation below needs new storage. Every block arms the
// failure afresh and its guard disarms it on leaving.
TEST(Queue, AllocationFailureLeavesTheQueueUnchanged) {
  Queue<int> q = MakeQueue({1, 2, 3});
  Queue<int> big = MakeQueue({9, 9, 9, 9, 9});
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, q.AddTail(4));
  }
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, q.AddHead(0));
  }
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, q.InsertItemAt(1, 0));
  }
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, q.AddTail(big));
  }
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, q.EnsureSize(10));
  }
  {
    FailingAllocations failing(1);
    // Assignment returns no status, so its failure can be seen only in the unchanged contents
    // checked below.
    q = big;
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Items(q));
  EXPECT_TRUE(q.IsUsingInlineStorage());
  EXPECT_EQ(B_NO_ERROR, q.AddTail(4));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Items(q));
}

// The source is also the destination, so its length must be fixed before items are added, and its
// items must survive a change of storage.
TEST(Queue, AppendingAQueueToItselfDoublesIt) {
  Queue<int> q = MakeQueue({1, 2, 3});
  ASSERT_EQ(B_NO_ERROR, q.AddTail(q));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3}), Items(q));
  // Asks for 10 items from index 4 of 6; only the last two, 2 and 3, exist and are appended.
  ASSERT_EQ(B_NO_ERROR, q.AddTail(q, 4, 10));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3, 2, 3}), Items(q));
  ASSERT_EQ(B_NO_ERROR, q.AddTail(q[0]));  // an own item, passed while the queue grows
  EXPECT_EQ(1, q.Tail());
}

TEST(Queue, CopiesCompareEqualAndStartWithTheirPrefix) {
  Queue<int> q = MakeQueue({1, 2, 3, 4});
  Queue<int> copy(q);
  EXPECT_TRUE(copy == q);
  Queue<int> prefix = MakeQueue({1, 2});
  EXPECT_TRUE(q.StartsWith(prefix));
  EXPECT_FALSE(prefix.StartsWith(q));
  EXPECT_FALSE(prefix == q);
  // Reverses from index 1 to the end. The copy then differs, which shows that it has its own
  // items.
  q.ReverseItemOrdering(1);
  EXPECT_EQ((std::vector<int>{1, 4, 3, 2}), Items(q));
  EXPECT_FALSE(copy == q);
}

// key is what the sort compares; seq records insertion order and reveals whether equal keys were
// swapped.
struct Keyed {
  int key = 0;
  int seq = 0;
  bool operator==(const Keyed& o) const { return key == o.key && seq == o.seq; }
};

// Ignores seq, so ties stay ties. context, when given, points to an int that counts the calls.
int CompareKeys(const Keyed& a, const Keyed& b, void* context) {
  if (context != nullptr) ++*static_cast<int*>(context);
  return (a.key < b.key) ? -1 : (a.key > b.key) ? 1 : 0;
}

// Sorts n items with few distinct keys, starting from a wrapped ring, and checks the order and
// that equal keys kept their original order.
void ExpectStableSort(uint32 n, uint32 seed) {
  std::mt19937 rng(seed);
  Queue<Keyed> q;
  for (uint32 i = 0; i < 3; i++) ASSERT_EQ(B_NO_ERROR, q.AddTail(Keyed{}));
  for (uint32 i = 0; i < n; i++) {
    ASSERT_EQ(B_NO_ERROR, q.AddTail(Keyed{static_cast<int>(rng() % 4), static_cast<int>(i)}));
  }
  // Dropping the three fillers moves the head three slots on, so the sort cannot assume that
  // logical index 0 is slot 0.
  for (uint32 i = 0; i < 3; i++) ASSERT_EQ(B_NO_ERROR, q.RemoveHead());
  int compares = 0;
  // The end index lies far beyond the last item and selects the whole queue.
  q.Sort(CompareKeys, 0, 0xFFFFFFFF, &compares);
  ASSERT_EQ(n, q.GetNumItems());
  for (uint32 i = 1; i < n; i++) {
    ASSERT_LE(q[i - 1].key, q[i].key) << "n=" << n << " at " << i;
    if (q[i - 1].key == q[i].key) {
      ASSERT_LT(q[i - 1].seq, q[i].seq) << "n=" << n << " at " << i;
    }
  }
  // A nonzero count proves that the context pointer reached the comparator; zero or one item needs
  // no comparison.
  if (n > 1) {
    EXPECT_GT(compares, 0);
  }
}

TEST(Queue, SortOfElevenItemsIsStable) { ExpectStableSort(11, 1); }
TEST(Queue, SortOfTwelveItemsIsStable) { ExpectStableSort(12, 2); }
TEST(Queue, SortIsStableForEverySizeUpToTwoHundred) {
  // An ASSERT that fails in the helper ends only that call, so the remaining sizes still run; the
  // message names n.
  for (uint32 n = 0; n <= 200; n++) ExpectStableSort(n, 100 + n);
}

// The end index is exclusive: 1 to 16 sorts fifteen items. The 9 in front and the -1 at the back
// would both move if the range were ignored.
TEST(Queue, SortOfARangeLeavesTheItemsOutsideAlone) {
  Queue<int> q = MakeQueue({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, -1});
  q.Sort([](const int& a, const int& b, void*) { return (a < b) ? -1 : (a > b) ? 1 : 0; }, 1, 16);
  EXPECT_EQ((std::vector<int>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, -1}), Items(q));
  q.Sort([](const int& a, const int& b, void*) { return (a < b) ? -1 : (a > b) ? 1 : 0; }, 5, 5);
  EXPECT_EQ(9, q[0]);
}

}  // namespace
}  // namespace korvel
