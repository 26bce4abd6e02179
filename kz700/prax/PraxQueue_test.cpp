/*
 * Checks the ring queue's contents, slot counts and failure answers through its public methods.
 * Most tests build a short queue of letter pointers, change it, and compare it as text, so one
 * string shows both membership and order. The sort tests store pointers to keyed records instead,
 * whose serial numbers reveal whether equal keys changed places. Starting sizes and operations are
 * picked to bring about a particular layout: inline, on the heap, full, or wrapped past the last
 * slot.
 */
#include "kz700/prax/PraxQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

// Elements are pointers into this array of letters; Letters() reads a queue back.
const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
// The same letter gives the same address, which is what lets the queue's pointer comparison find
// equal letters. c must lie in 'a' to 'z', since it indexes the array directly. The cast only fits
// the element type; nothing writes through the pointer.
void* L(char c) { return const_cast<char*>(&kLetters[c - 'a']); }

// Each element is dereferenced, so a queue holding null must not be passed here.
std::string Letters(const JQueue& q) {
  std::string out;
  for (uint32 i = 0; i < q.GetNumItems(); i++) out += *static_cast<const char*>(q[i]);
  return out;
}

// A failed add is reported with EXPECT because the ASSERT macros return without a value and cannot
// be used in a function that returns a queue.
JQueue Make(const char* letters, uint32 initialSize = 0) {
  JQueue q(initialSize);
  for (const char* c = letters; *c != '\0'; c++) EXPECT_TRUE(q.AddTail(L(*c)));
  return q;
}

// An add to a full queue asks for twice the new count: the 4th element gives 4 + 4 = 8 slots, the
// 9th gives 9 + 9 = 18 and the 19th gives 19 + 19 = 38.
TEST(JQueue, ThreeElementsLiveInlineAndGrowthRuns8Then18Then38) {
  JQueue q(3);
  EXPECT_EQ(0u, q.GetNumSlots());
  std::vector<uint32> slotsAfter;
  for (int i = 0; i < 19; i++) {
    ASSERT_TRUE(q.AddTail(L('a' + i % 26)));
    if (i == 2) {
      EXPECT_TRUE(q.IsUsingInlineSlots());
    }
    // Entry i is the slot count once i + 1 elements are in.
    slotsAfter.push_back(q.GetNumSlots());
  }
  EXPECT_FALSE(q.IsUsingInlineSlots());
  EXPECT_EQ(3u, slotsAfter[2]);
  EXPECT_EQ(8u, slotsAfter[3]);
  EXPECT_EQ(8u, slotsAfter[7]);
  EXPECT_EQ(18u, slotsAfter[8]);
  EXPECT_EQ(38u, slotsAfter[18]);
  EXPECT_EQ("abcdefghijklmnopqrs", Letters(q));
}

TEST(JQueue, StorageNeverHasFewerSlotsThanTheInitialSize) {
  JQueue q(20);
  ASSERT_TRUE(q.AddTail(L('a')));
  EXPECT_EQ(20u, q.GetNumSlots());
  EXPECT_FALSE(q.IsUsingInlineSlots());
}

// With 3 inline slots, the second AddHead steps the head from slot 0 back to slot 2, so b, a, c
// lie in slots 2, 0, 1 and the removal works on wrapped elements.
TEST(JQueue, AddHeadTwiceThenAddTailGivesBACAndRemoveItemAtOneLeavesBC) {
  JQueue q;
  ASSERT_TRUE(q.AddHead(L('a')));
  ASSERT_TRUE(q.AddHead(L('b')));
  ASSERT_TRUE(q.AddTail(L('c')));
  EXPECT_EQ("bac", Letters(q));
  EXPECT_TRUE(q.RemoveItemAt(1));
  EXPECT_EQ("bc", Letters(q));
}

TEST(JQueue, InsertItemAtCountAppendsAndPastCountFails) {
  JQueue q = Make("ab");
  EXPECT_TRUE(q.InsertItemAt(q.GetNumItems(), L('c')));
  EXPECT_EQ("abc", Letters(q));
  EXPECT_FALSE(q.InsertItemAt(q.GetNumItems() + 1, L('d')));
  EXPECT_EQ("abc", Letters(q));
}

// Insertion and removal anywhere in a queue that wraps round its storage, against a string.
TEST(JQueue, InsertAndRemoveAnywhereMatchAStringModel) {
  JQueue q = Make("klmnopq", 8);
  ASSERT_TRUE(q.RemoveHead());
  ASSERT_TRUE(q.RemoveHead());
  ASSERT_TRUE(q.AddTail(L('r')));
  ASSERT_TRUE(q.AddTail(L('s')));  // now wraps: head at slot 2 of 8
  std::string model = "mnopqrs";
  struct Step {
    bool insert;
    uint32 index;
    char letter;
  };
  // The first insert fills the 8 slots while wrapped; the second must grow to 18, which lays the
  // elements out again from slot 0. The indices fall on both sides of count / 2, so both the head
  // side and the tail side get shifted.
  const Step steps[] = {{true, 1, 'a'}, {true, 6, 'b'}, {false, 2, 0},  {false, 5, 0},
                        {true, 0, 'c'}, {true, 7, 'd'}, {false, 0, 0},  {false, 6, 0},
                        {true, 3, 'e'}, {false, 3, 0},  {true, 4, 'f'}, {true, 2, 'g'}};
  for (const Step& s : steps) {
    if (s.insert) {
      ASSERT_TRUE(q.InsertItemAt(s.index, L(s.letter)));
      model.insert(model.begin() + s.index, s.letter);
    } else {
      ASSERT_TRUE(q.RemoveItemAt(s.index));
      model.erase(model.begin() + s.index);
    }
    ASSERT_EQ(model, Letters(q)) << (s.insert ? "insert at " : "remove at ") << s.index;
  }
}

TEST(JQueue, ReverseItemOrderingOfZeroToTwoSwapsTheFirstTwo) {
  JQueue q = Make("abc");
  EXPECT_TRUE(q.ReverseItemOrdering(0, 2));
  EXPECT_EQ("bac", Letters(q));
  // The end is lowered to 3, so the whole of bac is reversed. In the last call below the end also
  // drops to 3, and a start of 4 is then past it.
  EXPECT_TRUE(q.ReverseItemOrdering(0, 99));
  EXPECT_EQ("cab", Letters(q));
  EXPECT_FALSE(q.ReverseItemOrdering(4, 5));
  EXPECT_EQ("cab", Letters(q));
}

TEST(JQueue, IndexOfFindsTheLastOfTwoEquals) {
  JQueue q = Make("abcb");
  EXPECT_EQ(3, q.IndexOf(L('b')));
  EXPECT_EQ(-1, q.IndexOf(L('z')));
  EXPECT_TRUE(q.RemoveFirstInstanceOf(L('b')));
  EXPECT_EQ("acb", Letters(q));
  q.AddHead(L('b'));
  EXPECT_TRUE(q.RemoveLastInstanceOf(L('b')));
  EXPECT_EQ("bac", Letters(q));
  EXPECT_FALSE(q.RemoveFirstInstanceOf(L('z')));
  EXPECT_FALSE(q.RemoveLastInstanceOf(L('z')));
}

TEST(JQueue, RemoveAllInstancesKeepsTheOthersInOrder) {
  JQueue q = Make("xaxbxxcx");
  EXPECT_EQ(5u, q.RemoveAllInstancesOf(L('x')));
  EXPECT_EQ("abc", Letters(q));
  EXPECT_EQ(0u, q.RemoveAllInstancesOf(L('x')));
  // The add lands in the right slot only if the removal also moved the tail back to c; otherwise d
  // would not be read back as the fourth letter.
  ASSERT_TRUE(q.AddTail(L('d')));
  EXPECT_EQ("abcd", Letters(q));
}

TEST(JQueue, RemoveAllInstancesOfAnElementOfTheQueueItself) {
  JQueue q = Make("abacada");
  // The argument refers to position 2 of the queue being compacted. When d is swapped into that
  // position, the tracked position must follow the a to 5; otherwise the last a would be compared
  // with d and kept.
  EXPECT_EQ(4u, q.RemoveAllInstancesOf(q[2]));
  EXPECT_EQ("bcd", Letters(q));
}

TEST(JQueue, GetArrayPointerAuxGivesOneRunUnlessTheElementsWrap) {
  JQueue q = Make("abcd", 8);
  // A nonzero start shows that the call itself sets the length to 0 when it answers null.
  uint32 length = 99;
  EXPECT_EQ(nullptr, q.GetArrayPointerAux(1, length));
  EXPECT_EQ(0u, length);
  void** run0 = q.GetArrayPointerAux(0, length);
  ASSERT_NE(nullptr, run0);
  EXPECT_EQ(4u, length);
  EXPECT_EQ(L('a'), run0[0]);
  ASSERT_TRUE(q.AddHead(L('z')));  // head steps back to the last slot
  run0 = q.GetArrayPointerAux(0, length);
  EXPECT_EQ(1u, length);
  EXPECT_EQ(L('z'), run0[0]);
  void** run1 = q.GetArrayPointerAux(1, length);
  ASSERT_NE(nullptr, run1);
  EXPECT_EQ(4u, length);
  EXPECT_EQ(L('d'), run1[3]);
  JQueue empty;
  EXPECT_EQ(nullptr, empty.GetArrayPointerAux(0, length));
}

TEST(JQueue, OutOfRangePositionsFailAndChangeNothing) {
  JQueue q = Make("ab");
  void* out = nullptr;
  EXPECT_FALSE(q.RemoveItemAt(2));
  EXPECT_FALSE(q.RemoveItemAt(2, out));
  EXPECT_FALSE(q.ReplaceItemAt(2, L('z')));
  EXPECT_FALSE(q.GetItemAt(2, out));
  EXPECT_EQ(nullptr, q.GetItemAt(2));
  EXPECT_FALSE(q.Swap(0, 2));
  EXPECT_EQ("ab", Letters(q));
  JQueue empty;
  EXPECT_FALSE(empty.RemoveHead());
  // The count is tested before count - 1 is formed, which would wrap round to a huge index on an
  // empty queue.
  EXPECT_FALSE(empty.RemoveTail(out));
  EXPECT_EQ(nullptr, out);
}

TEST(JQueue, RemoveFromBothEndsHandsTheElementsOut) {
  JQueue q = Make("abc");
  void* out = nullptr;
  EXPECT_TRUE(q.RemoveHead(out));
  EXPECT_EQ(L('a'), out);
  EXPECT_TRUE(q.RemoveTail(out));
  EXPECT_EQ(L('c'), out);
  EXPECT_TRUE(q.GetItemAt(0, out));
  EXPECT_EQ(L('b'), out);
  EXPECT_EQ("b", Letters(q));
}

TEST(JQueue, AddingAQueueAtEitherEndKeepsItsOrderEvenWhenItIsTheSameQueue) {
  JQueue q = Make("ab");
  const JQueue other = Make("xyz");
  ASSERT_TRUE(q.AddTail(other));
  ASSERT_TRUE(q.AddHead(other));
  EXPECT_EQ("xyzabxyz", Letters(q));
  JQueue self = Make("abc");
  // Each add shifts the source letters by one, so the position read stays 2 and yields c, b, then
  // a. The number to add is fixed beforehand, so the loop ends although the queue is growing.
  ASSERT_TRUE(self.AddHead(self));
  ASSERT_TRUE(self.AddTail(self));
  EXPECT_EQ("abcabcabcabc", Letters(self));
}

TEST(JQueue, AddingAnElementOfTheQueueWhileItGrowsCopiesTheRightOne) {
  JQueue q = Make("abc");  // full inline storage: the next add moves it to the heap
  ASSERT_TRUE(q.AddTail(q[1]));
  EXPECT_EQ("abcb", Letters(q));
  JQueue r = Make("abcdefgh", 8);  // full heap array
  // Growth frees the array that r[6] refers to, so the element has to be found again by position:
  // 6 becomes 7 once position 2 is opened. In the insert at 7 below, source position 0 lies before
  // the gap and stays.
  ASSERT_TRUE(r.InsertItemAt(2, r[6]));
  EXPECT_EQ("abgcdefgh", Letters(r));
  ASSERT_TRUE(r.InsertItemAt(7, r[0]));
  EXPECT_EQ("abgcdefagh", Letters(r));
}

// Only key takes part in the comparison; serial records the order of insertion.
struct Keyed {
  int key;
  int serial;
};

// The difference gives the sign the sort expects and cannot overflow with the small keys used
// here.
int CompareKeys(void* const& a, void* const& b, void*) {
  return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
}

// Thirteen elements are past the insertion sort limit, so halves of 6 and 7 are sorted and then
// merged.
TEST(JQueue, SortOfThirteenEqualKeysKeepsTheirOrder) {
  Keyed items[13];
  JQueue q;
  for (int i = 0; i < 13; i++) {
    items[i] = {7, i};
    ASSERT_TRUE(q.AddTail(&items[i]));
  }
  q.Sort(CompareKeys);
  for (uint32 i = 0; i < 13; i++) EXPECT_EQ(static_cast<int>(i), static_cast<Keyed*>(q[i])->serial);
}

// Many runs through the merge path, with duplicate keys, checked for order and stability.
TEST(JQueue, SortIsStableOnMixedKeysOfEveryLength) {
  // 11 is the longest length sorted by insertion alone and 12 the first that is split; 257 is
  // split several levels deep.
  for (int n : {0, 1, 2, 11, 12, 13, 25, 100, 257}) {
    std::vector<Keyed> items(n);
    JQueue q(4);
    for (int i = 0; i < n; i++) {
      // Keys run 0, 9, 8, ... 1 and repeat every ten elements, so duplicates appear from length 11
      // on.
      items[i] = {(i * 7919) % 10, i};
      ASSERT_TRUE(q.AddHead(&items[i]));
    }
    q.Sort(CompareKeys);
    ASSERT_EQ(static_cast<uint32>(n), q.GetNumItems());
    for (int i = 1; i < n; i++) {
      const Keyed* a = static_cast<Keyed*>(q[i - 1]);
      const Keyed* b = static_cast<Keyed*>(q[i]);
      // Elements were added at the head, so among equal keys the larger serial stood first and
      // must still do so.
      ASSERT_TRUE(a->key < b->key || (a->key == b->key && a->serial > b->serial)) << n << " " << i;
    }
  }
}

TEST(JQueue, SortOfASubrangeLeavesTheRestAlone) {
  Keyed items[5] = {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}};
  JQueue q;
  for (Keyed& k : items) ASSERT_TRUE(q.AddTail(&k));
  q.Sort(CompareKeys, 1, 4);
  const int want[] = {5, 2, 3, 4, 1};
  for (uint32 i = 0; i < 5; i++) EXPECT_EQ(want[i], static_cast<Keyed*>(q[i])->key) << i;
}

TEST(JQueue, AssignmentCopiesInOrderAndEqualityComparesEveryPosition) {
  JQueue a = Make("abcde");
  JQueue b = Make("zz");
  b = a;
  EXPECT_EQ("abcde", Letters(b));
  EXPECT_TRUE(a == b);
  ASSERT_TRUE(b.ReplaceItemAt(4, L('q')));
  EXPECT_FALSE(a == b);
  const JQueue& same = b;
  // Assigning through the reference reaches the copy assignment with both sides the same object,
  // which must leave the contents alone.
  b = same;
  EXPECT_EQ("abcdq", Letters(b));
}

TEST(JQueue, EnsureSizeWithSetNumItemsGivesNullInTheNewPositions) {
  JQueue q = Make("abc", 8);
  ASSERT_TRUE(q.RemoveTail());
  ASSERT_TRUE(q.RemoveTail());  // the stale slots still hold b and c
  // Eight slots are enough for 4 elements, so no new storage is made and the nulls can come only
  // from overwriting the old slots.
  ASSERT_TRUE(q.EnsureSize(4, true));
  ASSERT_EQ(4u, q.GetNumItems());
  EXPECT_EQ(L('a'), q[0]);
  for (uint32 i = 1; i < 4; i++) EXPECT_EQ(nullptr, q[i]) << i;
}

TEST(JQueue, ClearKeepsOrReleasesTheStorage) {
  JQueue q = Make("abcdefghij");
  const uint32 slots = q.GetNumSlots();
  q.Clear();
  EXPECT_EQ(0u, q.GetNumItems());
  EXPECT_EQ(slots, q.GetNumSlots());
  ASSERT_TRUE(q.AddTail(L('k')));
  EXPECT_EQ("k", Letters(q));
  const uint32 before = korvel::GetNumAllocatedBytes();
  q.Clear(true);
  EXPECT_EQ(0u, q.GetNumSlots());
  EXPECT_LT(korvel::GetNumAllocatedBytes(), before);
  ASSERT_TRUE(q.AddTail(L('l')));
  // With no storage left and an initial size of 0, a single element fits the inline slots again.
  EXPECT_TRUE(q.IsUsingInlineSlots());
}

TEST(JQueue, RefusedGrowthLeavesTheQueueAsItWas) {
  JQueue q = Make("abc");
  // Built before the refusing scope begins, because its 11 elements need heap storage.
  JQueue big = Make("abcdefghijk");
  {
    testing::RefusingScope refusing;
    EXPECT_FALSE(q.AddTail(L('d')));
    EXPECT_FALSE(q.AddHead(L('d')));
    EXPECT_FALSE(q.InsertItemAt(1, L('d')));
    EXPECT_FALSE(q.AddTail(big));
    EXPECT_FALSE(q.EnsureSize(10, true));
    // Copy assignment has no result to report failure with, so only the contents checked after the
    // scope show that q kept abc.
    q = big;
    EXPECT_GT(refusing.NumRefused(), 0u);
  }
  EXPECT_EQ("abc", Letters(q));
  EXPECT_TRUE(q.IsUsingInlineSlots());
  ASSERT_TRUE(q.AddTail(L('d')));
  EXPECT_EQ("abcd", Letters(q));
}

TEST(IndexRangeQueue, EqualityComparesBothValues) {
  IndexRangeQueue a, b;
  ASSERT_TRUE(a.AddTail(IndexRange{1, 4}));
  ASSERT_TRUE(b.AddTail(IndexRange{1, 5}));
  EXPECT_FALSE(a == b);
  ASSERT_TRUE(b.ReplaceItemAt(0, IndexRange{1, 4}));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(0, a.IndexOf(IndexRange{1, 4}));
  // The same two numbers in the other order are a different range.
  EXPECT_EQ(-1, a.IndexOf(IndexRange{4, 1}));
}

TEST(IndexRangeQueue, MoveAndSwapKeepInlineElementsWithTheirQueue) {
  IndexRangeQueue a, b;
  ASSERT_TRUE(a.AddTail(IndexRange{1, 1}));
  for (uint16 i = 0; i < 5; i++) ASSERT_TRUE(b.AddTail(IndexRange{i, i}));
  // a is inline and b is on the heap here. After the swap b must point at its own inline slots,
  // not at those inside a, where the exchanged pointer would lead.
  a.SwapContents(b);
  EXPECT_EQ(5u, a.GetNumItems());
  EXPECT_TRUE(b.IsUsingInlineSlots());
  EXPECT_EQ(1u, b[0].first);
  IndexRangeQueue c(std::move(b));
  EXPECT_TRUE(c.IsUsingInlineSlots());
  EXPECT_EQ(1u, c.GetNumItems());
  // The move constructor swaps with a newly made queue, so the source ends up with that queue's
  // empty state.
  EXPECT_EQ(0u, b.GetNumItems());
  EXPECT_EQ(0u, b.GetNumSlots());
}

}  // namespace
}  // namespace prax
