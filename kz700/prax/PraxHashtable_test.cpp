/*
 * Exercises the hashtable, its iterators and the record-holding VT4Hashtable through their public
 * calls, with each test building its own tables. Values are addresses inside one static array, so
 * a lookup is checked by comparing pointers. Most checks read the table back in iteration order,
 * which is insertion order unless a move, a sort or an auto-sort mode changes it. Put and Remove
 * answer 0 on success and -1 on failure. Iterators stay tied to their table, so several tests
 * change the table while an iterator is partway through it.
 */
#include "kz700/prax/PraxHashtable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

// The ints are never read; only their addresses serve as distinct values. An index passed to V
// must stay within 0 .. 99, which is why larger keys are reduced with % 100 first.
int values[100];
void* V(int i) { return &values[i]; }
int IndexOfValue(void* p) { return static_cast<int>(static_cast<int*>(p) - values); }

// Reads the keys in iteration order by position. The pointer from GetKeyAt is dereferenced
// unchecked because i stays below GetNumItems().
std::vector<uint32> Keys(const JHashtable& t) {
  std::vector<uint32> keys;
  for (uint32 i = 0; i < t.GetNumItems(); i++) keys.push_back(*t.GetKeyAt(i));
  return keys;
}

// A table whose values point into values[]; they compare by their index there.
int CompareValues(void* const& a, void* const& b, void*) {
  // Both indices lie within 0 .. 99, so the difference cannot overflow; a negative result sorts a
  // before b.
  return IndexOfValue(a) - IndexOfValue(b);
}

TEST(JHashtable, EightKeysIntoCapacitySevenGiveSeventeenSlotsInInsertionOrder) {
  JHashtable t(7);
  EXPECT_FALSE(t.HasSlots());
  const std::vector<uint32> keys = {70, 3, 14, 0, 21, 99, 7, 5};  // 70, 14, 0, 21, 7 share slot 0
  // The first seven keys fill the seven slots, and the eighth makes the table grow in the middle
  // of the run.
  for (uint32 k : keys) ASSERT_EQ(0, t.Put(k, V(k % 100)));
  EXPECT_EQ(17u, t.GetTableSize());
  // Order must come from the iteration list and not from slot positions, since growth places the
  // keys anew.
  EXPECT_EQ(keys, Keys(t));
  for (uint32 k : keys) EXPECT_EQ(V(k % 100), *t.GetValue(k)) << k;
}

TEST(JHashtable, GrowthRuns7Then17Then37Then79) {
  JHashtable t(7);
  std::vector<uint32> sizes;
  for (uint32 k = 0; k < 80; k++) {
    // Each size is recorded once, when it first appears. A table grows only when a key arrives and
    // it is full, so 17 shows up at the 8th key, 37 at the 18th, 79 at the 38th and 163 at the
    // 80th.
    ASSERT_EQ(0, t.Put(k * 1000003u, V(1)));
    if (sizes.empty() || sizes.back() != t.GetTableSize()) sizes.push_back(t.GetTableSize());
  }
  EXPECT_EQ((std::vector<uint32>{7, 17, 37, 79, 163}), sizes);
}

TEST(JHashtable, NextPrimeOfSmallValues) {
  // The inputs 14, 34, 74 and 158 are twice the sizes 7, 17, 37 and 79, so these cases give the
  // growth steps of the test above. Note that 0 and 1 both give 1, and 2 gives 3.
  const std::pair<uint32, uint32> cases[] = {{0, 1}, {1, 1}, {2, 3}, {9, 11}, {14, 17},
                                             {34, 37}, {74, 79}, {158, 163}, {2728, 2729}};
  for (const auto& c : cases) EXPECT_EQ(c.second, JHashtable::NextPrime(c.first)) << c.first;
}

TEST(JHashtable, KeyAllOnesIsStoredAndFoundBesideKeyZero) {
  JHashtable t(7);
  // No key value may be reserved as an empty marker: both extremes are stored together, and
  // removing one must leave the other reachable.
  ASSERT_EQ(0, t.Put(0xFFFFFFFFu, V(1)));
  ASSERT_EQ(0, t.Put(0, V(2)));
  EXPECT_EQ(V(1), *t.GetValue(0xFFFFFFFFu));
  EXPECT_EQ(V(2), *t.GetValue(0));
  uint32 key = 0;
  EXPECT_TRUE(t.GetKey(0xFFFFFFFFu, key));
  EXPECT_EQ(0xFFFFFFFFu, key);
  EXPECT_EQ(0, t.Remove(0xFFFFFFFFu));
  EXPECT_EQ(nullptr, t.GetValue(0xFFFFFFFFu));
  EXPECT_EQ(V(2), *t.GetValue(0));
}

TEST(JHashtable, ReplacingAKeyHandsTheOldValueOutAndKeepsItsPlace) {
  JHashtable t;
  ASSERT_EQ(0, t.Put(1, V(1)));
  ASSERT_EQ(0, t.Put(2, V(2)));
  void* old = nullptr;
  bool replaced = false;
  // PutAux takes the hash from the caller, so it must be HashOf of the same key. The old value
  // comes back through the pointer, which lets a caller dispose of it after a replacement.
  ASSERT_NE(nullptr, t.PutAux(JHashtable::HashOf(1), 1, V(9), &old, &replaced));
  EXPECT_TRUE(replaced);
  EXPECT_EQ(V(1), old);
  EXPECT_EQ(2u, t.GetNumItems());
  EXPECT_EQ((std::vector<uint32>{1, 2}), Keys(t));
}

TEST(JHashtable, IndexOfKeyOfTheThirdKeyIsTwo) {
  JHashtable t;
  // The keys are put out of numeric order, so an index can only match if it counts insertion
  // order: 40 is 0, 10 is 1, 30 is 2 and 20 is 3.
  for (uint32 k : {40u, 10u, 30u, 20u}) ASSERT_EQ(0, t.Put(k, V(0)));
  EXPECT_EQ(2, t.IndexOfKey(30));
  EXPECT_EQ(3, t.IndexOfKey(20));
  EXPECT_EQ(0, t.IndexOfKey(40));
  EXPECT_EQ(-1, t.IndexOfKey(50));
  uint32 key = 0;
  EXPECT_TRUE(t.GetKeyAt(1, key));
  EXPECT_EQ(10u, key);
  EXPECT_FALSE(t.GetKeyAt(4, key));
  EXPECT_EQ(nullptr, t.GetEntryAt(4));
}

TEST(JHashtable, AbsentKeysGiveNullFalseOrMinusOneAndChangeNothing) {
  JHashtable empty;
  // A marker value: the failed lookup below must leave it untouched, which is checked near the
  // end.
  void* out = V(5);
  EXPECT_EQ(nullptr, empty.GetValue(3));
  EXPECT_FALSE(empty.GetValue(3, out));
  EXPECT_EQ(-1, empty.Remove(3));
  EXPECT_FALSE(empty.MoveToFront(3));
  JHashtable t;
  for (uint32 k : {1u, 2u, 3u}) ASSERT_EQ(0, t.Put(k, V(k)));
  EXPECT_EQ(-1, t.Remove(8));
  EXPECT_FALSE(t.MoveToFront(8));
  EXPECT_FALSE(t.MoveToBack(8));
  // A move needs both keys present; here first the moved key and then the reference key is absent.
  EXPECT_FALSE(t.MoveToBefore(8, 1));
  EXPECT_FALSE(t.MoveToBehind(1, 8));
  EXPECT_EQ(nullptr, t.GetKey(8));
  EXPECT_EQ(V(5), out);
  EXPECT_EQ((std::vector<uint32>{1, 2, 3}), Keys(t));
}

TEST(JHashtable, MovesWithinTheIterationList) {
  JHashtable t;
  for (uint32 k : {1u, 2u, 3u, 4u}) ASSERT_EQ(0, t.Put(k, V(k)));
  // A key cannot be placed relative to itself, so this is refused, while a move that changes
  // nothing still answers true.
  EXPECT_FALSE(t.MoveToBefore(2, 2));
  EXPECT_FALSE(t.MoveToBehind(2, 2));
  EXPECT_TRUE(t.MoveToBehind(2, 1));  // already there
  EXPECT_EQ((std::vector<uint32>{1, 2, 3, 4}), Keys(t));
  EXPECT_TRUE(t.MoveToBefore(4, 2));
  EXPECT_EQ((std::vector<uint32>{1, 4, 2, 3}), Keys(t));
  EXPECT_TRUE(t.MoveToBehind(1, 3));
  EXPECT_EQ((std::vector<uint32>{4, 2, 3, 1}), Keys(t));
  // From 4 2 3 1, moving 3 to the front gives 3 4 2 1, and moving 4 to the back gives 3 2 1 4. The
  // second move to the back finds 4 already last.
  EXPECT_TRUE(t.MoveToFront(3));
  EXPECT_TRUE(t.MoveToBack(4));
  EXPECT_TRUE(t.MoveToBack(4));
  EXPECT_EQ((std::vector<uint32>{3, 2, 1, 4}), Keys(t));
  EXPECT_EQ(3, t.IndexOfKey(4));
}

// Many keys on few home slots, removed and put again in a mixed order, against a std::map.
TEST(JHashtable, ChainsSurviveRemovalsAndReinsertionsAgainstAModel) {
  JHashtable t(7);
  std::map<uint32, int> model;
  uint32 x = 12345;
  for (int step = 0; step < 4000; step++) {
    // A fixed linear congruential sequence with unsigned wraparound, so each run makes the same
    // choices and a failing step number can be reproduced.
    x = x * 1103515245u + 12345u;
    // The keys are 0, 17, 34 .. 1003. At 17 slots they all leave the remainder 0, which makes for
    // long chains.
    const uint32 key = ((x >> 8) % 60) * 17;  // every key hashes onto few slots
    if ((x >> 4) % 3 == 0) {
      // std::map::erase answers how many keys it removed, so a present key expects 0 and an absent
      // one -1.
      EXPECT_EQ(model.erase(key) ? 0 : -1, t.Remove(key)) << step;
    } else {
      ASSERT_EQ(0, t.Put(key, V(step % 100)));
      model[key] = step % 100;
    }
    ASSERT_EQ(model.size(), t.GetNumItems());
  }
  // Probes 0 .. 1019, including the numbers between the multiples of 17 that were never put, so a
  // false hit is noticed as well as a lost key.
  for (uint32 k = 0; k < 60 * 17; k++) {
    auto it = model.find(k);
    void* const* v = t.GetValue(k);
    ASSERT_EQ(it != model.end(), v != nullptr) << k;
    if (v != nullptr) {
      EXPECT_EQ(V(it->second), *v) << k;
    }
  }
}

TEST(JHashtable, AutoSortByValueMovesAReplacedValuePastLargerNeighboursOnly) {
  struct Case {
    int newMiddle;
    std::vector<uint32> order;
  };
  // Key 2 starts with 20 between 10 and 30. At 50 it passes key 3, and at 5 it passes key 1. At 30
  // or 10 it only ties with a neighbour and must stay where it is.
  const Case cases[] = {{50, {1, 3, 2}}, {30, {1, 2, 3}}, {10, {1, 2, 3}}, {5, {2, 1, 3}}};
  for (const Case& c : cases) {
    JHashtable t;
    t.SetValueCompareFunction(CompareValues);
    // Mode 2 sorts by value, so the compare function is set before the first Put.
    t.SetAutoSortMode(2);
    ASSERT_EQ(0, t.Put(2, V(20)));
    ASSERT_EQ(0, t.Put(3, V(30)));
    ASSERT_EQ(0, t.Put(1, V(10)));
    ASSERT_EQ((std::vector<uint32>{1, 2, 3}), Keys(t));
    ASSERT_EQ(0, t.Put(2, V(c.newMiddle)));
    EXPECT_EQ(c.order, Keys(t)) << c.newMiddle;
  }
}

TEST(JHashtable, AutoSortByKeyOrdersNumericallyOrByTheKeyCompare) {
  JHashtable ascending;
  ascending.SetAutoSortMode(1);
  JHashtable descending;
  // Compares with < and > instead of subtracting, because a difference involving 0xFFFFFFFF does
  // not fit the int result.
  descending.SetKeyCompareFunction(
      [](const uint32& a, const uint32& b, void*) { return (a < b) ? 1 : ((a > b) ? -1 : 0); });
  descending.SetAutoSortMode(1);
  for (uint32 k : {30u, 10u, 0xFFFFFFFFu, 20u, 40u}) {
    ASSERT_EQ(0, ascending.Put(k, V(0)));
    ASSERT_EQ(0, descending.Put(k, V(0)));
  }
  // 0xFFFFFFFF comes last, so the built-in order treats keys as unsigned; a signed compare would
  // put it first as -1.
  EXPECT_EQ((std::vector<uint32>{10, 20, 30, 40, 0xFFFFFFFFu}), Keys(ascending));
  EXPECT_EQ((std::vector<uint32>{0xFFFFFFFFu, 40, 30, 20, 10}), Keys(descending));
  ASSERT_EQ(0, ascending.Put(20, V(5)));  // a replacement never moves in key mode
  EXPECT_EQ(1, ascending.IndexOfKey(20));
}

TEST(JHashtable, SortByIsStableAndLeavesTheModeAlone) {
  JHashtable t;
  const uint32 keys[] = {5, 1, 4, 2, 3, 6, 7};
  // Ties are deliberate: keys 5 and 4 have value 3, keys 1 and 3 have 1, keys 2 and 7 have 2. Each
  // pair must keep its insertion order after the sort by value.
  const int vals[] = {3, 1, 3, 2, 1, 0, 2};
  for (int i = 0; i < 7; i++) ASSERT_EQ(0, t.Put(keys[i], V(vals[i])));
  // With neither a key nor a value compare there is nothing to sort by, and the call answers
  // false.
  EXPECT_FALSE(t.SortByAux(nullptr, nullptr, nullptr));
  ASSERT_TRUE(t.SortByAux(nullptr, CompareValues, nullptr));
  EXPECT_EQ((std::vector<uint32>{6, 1, 3, 2, 7, 5, 4}), Keys(t));
  EXPECT_EQ(0, t.GetAutoSortMode());
  // Subtraction is fine here because the keys are only 1 .. 7.
  ASSERT_TRUE(t.SortByAux([](const uint32& a, const uint32& b, void*) { return int(b) - int(a); },
                          nullptr, nullptr));
  EXPECT_EQ((std::vector<uint32>{7, 6, 5, 4, 3, 2, 1}), Keys(t));
  EXPECT_EQ(6, t.IndexOfKey(1));
}

TEST(JHashtable, AnIteratorStandingOnARemovedEntryReturnsTheNextOne) {
  JHashtable t;
  for (uint32 k : {1u, 2u, 3u, 4u}) ASSERT_EQ(0, t.Put(k, V(k)));
  JHashtableIterator it(t);
  uint32 key = 0;
  ASSERT_TRUE(it.GetNextKey(key));
  EXPECT_EQ(1u, key);
  // Keys and values advance separately: after this call both places stand on key 2, so removing it
  // has to move both of them on to 3.
  EXPECT_EQ(V(1), *it.GetNextValue());
  ASSERT_EQ(0, t.Remove(2));
  ASSERT_TRUE(it.GetNextKey(key));
  EXPECT_EQ(3u, key);
  EXPECT_EQ(V(3), *it.GetNextValue());
  // Both places now stand on 4, the last entry. Moving it to the front must not send the iterator
  // round the list again.
  ASSERT_TRUE(t.MoveToFront(4));  // the entry it stands on moves away: it goes on to the end
  EXPECT_FALSE(it.GetNextKey(key));
  EXPECT_EQ(nullptr, it.GetNextValue());
}

TEST(JHashtable, ABackwardsIteratorStepsToThePredecessorOfARemovedEntry) {
  JHashtable t;
  for (uint32 k : {1u, 2u, 3u}) ASSERT_EQ(0, t.Put(k, V(k)));
  JHashtableIterator it(t, true);
  // A backwards iterator starts at the tail, so the removed entry is the one it would have
  // returned first.
  ASSERT_EQ(0, t.Remove(3));
  uint32 key = 0;
  ASSERT_TRUE(it.GetNextKey(key));
  EXPECT_EQ(2u, key);
}

TEST(JHashtable, IteratorsKeepTheirPlaceThroughGrowth) {
  JHashtable t(7);
  for (uint32 k = 0; k < 7; k++) ASSERT_EQ(0, t.Put(k, V(k)));
  JHashtableIterator it(t);
  uint32 key = 0;
  for (int i = 0; i < 3; i++) ASSERT_TRUE(it.GetNextKey(key));
  // With keys 0 .. 2 read, the key place stands on 3. Adding 7 .. 39 passes through 17 and 37
  // slots to 79, and the place must survive each step.
  for (uint32 k = 7; k < 40; k++) ASSERT_EQ(0, t.Put(k, V(k)));
  EXPECT_EQ(79u, t.GetTableSize());
  std::vector<uint32> rest;
  while (it.GetNextKey(key)) rest.push_back(key);
  ASSERT_EQ(37u, rest.size());
  EXPECT_EQ(3u, rest.front());
  EXPECT_EQ(39u, rest.back());
  EXPECT_EQ(V(0), *it.GetNextValue());  // the value place did not move
}

TEST(JHashtable, ClearEndsEveryIteratorAndReleaseReturnsToTheInitialCapacity) {
  JHashtable t(7);
  for (uint32 k = 0; k < 10; k++) ASSERT_EQ(0, t.Put(k, V(k)));
  JHashtableIterator a(t), b(t, true);
  // A plain Clear keeps the 17 slots for reuse but detaches the iterators, which then answer null
  // or false instead of reading emptied entries.
  t.Clear();
  EXPECT_EQ(nullptr, a.GetTable());
  EXPECT_EQ(nullptr, b.GetTable());
  EXPECT_FALSE(a.HasMoreKeys());
  EXPECT_EQ(nullptr, b.GetNextValue());
  EXPECT_EQ(0u, t.GetNumItems());
  EXPECT_EQ(17u, t.GetTableSize());
  EXPECT_EQ(nullptr, t.GetValue(3));
  ASSERT_EQ(0, t.Put(3, V(3)));
  EXPECT_EQ(V(3), *t.GetValue(3));
  // With true the slots go too: the size reads 7 again, though no slots exist until the next Put.
  t.Clear(true);
  EXPECT_EQ(7u, t.GetTableSize());
  EXPECT_FALSE(t.HasSlots());
}

TEST(JHashtable, AssignmentClearsTheTargetAndSortsCopiesByItsOwnMode) {
  JHashtable src;
  for (uint32 k : {3u, 1u, 2u}) ASSERT_EQ(0, src.Put(k, V(k)));
  JHashtable dst;
  ASSERT_EQ(0, dst.Put(9, V(9)));
  dst.SetAutoSortMode(1);
  JHashtableIterator it(dst);
  // The mode belongs to the target and is not taken from the source, so 3 1 2 arrives sorted as 1
  // 2 3.
  dst = src;
  EXPECT_EQ(nullptr, it.GetTable());
  EXPECT_EQ((std::vector<uint32>{1, 2, 3}), Keys(dst));
  EXPECT_EQ(nullptr, dst.GetValue(9));
  const JHashtable copy(src);
  EXPECT_EQ((std::vector<uint32>{3, 1, 2}), Keys(copy));
  const JHashtable& same = src;
  // Self-assignment must be recognised before the target is cleared, or the source entries would
  // be lost with it.
  src = same;
  EXPECT_EQ(3u, src.GetNumItems());
}

TEST(JHashtable, SwapContentsHandsTheIteratorsOver) {
  JHashtable a, b;
  ASSERT_EQ(0, a.Put(1, V(1)));
  ASSERT_EQ(0, b.Put(2, V(2)));
  JHashtableIterator it(a);
  a.SwapContents(b);
  // The iterator follows the entries it was walking, now held by b, so clearing b is what detaches
  // it.
  EXPECT_EQ(&b, it.GetTable());
  EXPECT_EQ(V(2), *a.GetValue(2));
  b.Clear();
  EXPECT_EQ(nullptr, it.GetTable());
}

TEST(JHashtable, RefusedSlotsOrGrowthLeaveTheTableAsItWas) {
  JHashtable fresh(7);
  JHashtable full(7);
  for (uint32 k = 0; k < 7; k++) ASSERT_EQ(0, full.Put(k, V(k)));
  {
    testing::RefusingScope refusing;
    // Slots are allocated on the first Put, so an unused table can already fail here; the full one
    // fails because its eighth key needs growth.
    EXPECT_EQ(-1, fresh.Put(1, V(1)));
    EXPECT_EQ(-1, full.Put(7, V(7)));
    EXPECT_FALSE(full.EnsureSize(100));
    EXPECT_EQ(0, full.Put(3, V(33)));  // a replacement needs no memory
  }
  EXPECT_FALSE(fresh.HasSlots());
  EXPECT_EQ(0u, fresh.GetNumItems());
  EXPECT_EQ(7u, full.GetTableSize());
  EXPECT_EQ((std::vector<uint32>{0, 1, 2, 3, 4, 5, 6}), Keys(full));
  EXPECT_EQ(nullptr, full.GetValue(7));
  EXPECT_EQ(V(33), *full.GetValue(3));
  // False means only that nothing grew, so it covers both a refused allocation and a table that is
  // already large enough.
  EXPECT_FALSE(full.EnsureSize(5));  // nothing to do
}

TEST(JHashtable, AZeroCapacityIsTakenAsOne) {
  JHashtable t(0);
  // Five keys force growth from a single slot more than once.
  for (uint32 k = 0; k < 5; k++) ASSERT_EQ(0, t.Put(k, V(k)));
  EXPECT_EQ((std::vector<uint32>{0, 1, 2, 3, 4}), Keys(t));
}

TEST(VT4Hashtable, HoldsSubscriptionRecordsByValue) {
  VT4Hashtable t;
  VT4SubscriptionRecord r;
  r.lastValue = -1;
  r.lastReportTime = 760000;
  r.initial = 1;
  ASSERT_EQ(0, t.Put(0x20400801u, r));
  r.lastValue = 5;  // the table holds its own copy
  VT4SubscriptionRecord out;
  ASSERT_TRUE(t.GetValue(0x20400801u, out));
  EXPECT_EQ(-1, out.lastValue);
  EXPECT_EQ(760000u, out.lastReportTime);
  EXPECT_EQ(1, out.initial);
  // The pointer leads to the stored record itself, so this change shows up in the copy that Remove
  // hands out.
  t.GetValue(0x20400801u)->initial = 0;
  ASSERT_EQ(0, t.Remove(0x20400801u, out));
  EXPECT_EQ(0, out.initial);
  EXPECT_EQ(0u, t.GetNumItems());
}

}  // namespace
}  // namespace prax
