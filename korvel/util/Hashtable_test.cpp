/*
 * Exercises the insertion-ordered hash table and its iterators through their public calls,
 * checking contents and iteration order after each kind of change. Small cases start from a
 * three-entry table and spell the order as a string or vector, so one comparison covers both
 * membership and sequence. Larger cases use fixed random seeds, one of them against a standard map
 * and vector as a model. Iterator cases change the table while an iterator is part-way through it.
 * The allocation case uses a process-wide failure counter, which has to be back at zero before
 * later allocations are meant to succeed.
 */
#include "korvel/util/Hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/util/String.h"

namespace korvel {
namespace {

// Scope guard around the global failure counter. The destructor resets it to 0, so failures that
// nothing consumed, or an early return from the test, cannot spill into later allocations.
struct FailingAllocations {
  explicit FailingAllocations(uint32 n) { SetFailingAllocations(n); }
  ~FailingAllocations() { SetFailingAllocations(0); }
};

// Joins the keys in iteration order without a separator, so a result such as "cab" is unambiguous
// only while the keys are single characters. A null key ends the loop.
template <typename V>
std::string Keys(const Hashtable<String, V>& table, uint32 flags = 0) {
  std::string out;
  HashtableIterator<String, V> it(table, flags);
  while (const String* k = it.GetNextKey()) out += k->Cstr();
  return out;
}

// HasData is asked before each step, so the pointer from GetNextKey is not dereferenced at the
// end; an empty table gives an empty vector.
template <typename V>
std::vector<int> IntKeys(const Hashtable<int, V>& table) {
  std::vector<int> out;
  for (auto it = table.GetIterator(); it.HasData();) out.push_back(*it.GetNextKey());
  return out;
}

// Inserts c, a, b with values 3, 1, 2: insertion order differs from both key order and value
// order, so an accidental sort would show up.
Hashtable<String, int> MakeCab() {
  Hashtable<String, int> t;
  EXPECT_EQ(B_NO_ERROR, t.Put("c", 3));
  EXPECT_EQ(B_NO_ERROR, t.Put("a", 1));
  EXPECT_EQ(B_NO_ERROR, t.Put("b", 2));
  return t;
}

TEST(Hashtable, IteratesInInsertionOrder) {
  Hashtable<String, int> t = MakeCab();
  EXPECT_EQ("cab", Keys(t));
  EXPECT_EQ("bac", Keys(t, HashtableIterator<String, int>::HTIT_FLAG_BACKWARDS));
  EXPECT_EQ(3u, t.GetNumItems());
  int v = 0;
  EXPECT_EQ(B_NO_ERROR, t.GetValue("a", v));
  EXPECT_EQ(1, v);
  EXPECT_EQ(B_ERROR, t.GetValue("x", v));
  EXPECT_EQ(nullptr, t.GetValue("x"));
}

TEST(Hashtable, PuttingAnExistingKeyKeepsItsPlaceAndReportsTheOldValue) {
  Hashtable<String, int> t = MakeCab();
  int old = 0;
  bool replaced = false;
  ASSERT_EQ(B_NO_ERROR, t.Put("a", 10, old, &replaced));
  EXPECT_TRUE(replaced);
  EXPECT_EQ(1, old);
  EXPECT_EQ(10, *t.GetValue("a"));
  EXPECT_EQ("cab", Keys(t));
  ASSERT_EQ(B_NO_ERROR, t.Put("d", 4, old, &replaced));
  EXPECT_FALSE(replaced);
  // A new key has no previous value, so old still holds the 1 written by the earlier Put. Callers
  // must look at the replaced flag before using it.
  EXPECT_EQ(1, old);
}

TEST(Hashtable, ARemovedKeyPutAgainGoesToTheEnd) {
  Hashtable<String, int> t = MakeCab();
  int removed = 0;
  ASSERT_EQ(B_NO_ERROR, t.Remove("a", removed));
  EXPECT_EQ(1, removed);
  EXPECT_EQ(B_ERROR, t.Remove("a"));
  EXPECT_FALSE(t.ContainsKey("a"));
  ASSERT_EQ(B_NO_ERROR, t.Put("a", 5));
  // Removing a from c a b leaves c b, and the new a is appended, giving c b a with a at index 2.
  EXPECT_EQ("cba", Keys(t));
  EXPECT_EQ(2, t.IndexOfKey("a"));
  EXPECT_EQ(-1, t.IndexOfKey("z"));
}

TEST(Hashtable, GrowsToTheNextPrimeOfTwiceItsSizeWhenFull) {
  Hashtable<int, int> t;
  EXPECT_EQ(7u, t.GetTableSize());
  std::vector<int> expectedOrder;
  // Each size is the next prime in the table at or above twice the last: 14 gives 17, 34 gives 37,
  // 74 gives 79.
  const uint32 sizes[] = {7, 17, 37, 79};
  uint32 step = 0;
  for (int i = 0; i < 79; i++) {
    // Keys fall from 1000 to 766, so insertion order is the reverse of numeric order.
    const int key = 1000 - 3 * i;
    ASSERT_EQ(B_NO_ERROR, t.Put(key, i));
    expectedOrder.push_back(key);
    // Growth is expected only when a key does not fit: at n = 7 the size is still 7, and n = 8
    // moves step on to 17.
    const uint32 n = static_cast<uint32>(i + 1);
    while (n > sizes[step]) step++;
    ASSERT_EQ(sizes[step], t.GetTableSize()) << "after key " << n;
  }
  EXPECT_EQ(expectedOrder, IntKeys(t));
  for (int i = 0; i < 79; i++) EXPECT_EQ(i, *t.GetValue(1000 - 3 * i));
}

TEST(Hashtable, TheEighthKeyGrowsTheTableToSeventeen) {
  Hashtable<String, int> t;
  const char* keys[] = {"h", "g", "f", "e", "d", "c", "b"};
  for (const char* k : keys) ASSERT_EQ(B_NO_ERROR, t.Put(k, 0));
  EXPECT_EQ(7u, t.GetTableSize());
  ASSERT_EQ(B_NO_ERROR, t.Put("a", 0));
  EXPECT_EQ(17u, t.GetTableSize());
  EXPECT_EQ("hgfedcba", Keys(t));
}

TEST(Hashtable, KeysZeroAndAllOnesShareABucketButStayApart) {
  Hashtable<uint32, int> t;
  ASSERT_EQ(B_NO_ERROR, t.Put(0xFFFFFFFF, 1));
  ASSERT_EQ(B_NO_ERROR, t.Put(0, 2));
  EXPECT_EQ(2u, t.GetNumItems());
  EXPECT_EQ(1, *t.GetValue(0xFFFFFFFF));
  EXPECT_EQ(2, *t.GetValue(0));
  // Removes the older of the two keys; the lookup of 0 afterwards shows that the other entry is
  // still reachable.
  ASSERT_EQ(B_NO_ERROR, t.Remove(0xFFFFFFFF));
  EXPECT_EQ(nullptr, t.GetValue(0xFFFFFFFF));
  EXPECT_EQ(2, *t.GetValue(0));
}

TEST(Hashtable, NextPrimeMatchesItsTable) {
  // Pairs of input and expected result. An input that is itself in the table comes back unchanged
  // (1, 3), while 2 gives 3 because 2 is not in it. 14, 34, 74 and 158 are the doubled sizes 7,
  // 17, 37 and 79.
  const uint32 cases[][2] = {{0, 1},   {1, 1},   {2, 3},   {3, 3},     {9, 11},
                             {14, 17}, {34, 37}, {74, 79}, {158, 163}, {2722, 2729}};
  for (const auto& c : cases) EXPECT_EQ(c[1], (Hashtable<int, int>::NextPrime(c[0]))) << c[0];
}

// Many colliding keys in a small table exercise the bucket chains, the slot exchanges and the
// free list; a map and a vector model the contents and the order.
TEST(Hashtable, MatchesAModelUnderRandomPutsAndRemoves) {
  std::mt19937 rng(777);
  // Starting at 3 with up to 120 distinct keys makes the table grow several times during the run.
  Hashtable<int, int> t(3);
  std::map<int, int> model;
  std::vector<int> order;
  for (int step = 0; step < 30000; step++) {
    const int key = static_cast<int>(rng() % 120);
    if (rng() % 3 != 0) {
      const int value = static_cast<int>(rng());
      ASSERT_EQ(B_NO_ERROR, t.Put(key, value));
      // Must run before model[key] is assigned, since that creates the key. Only new keys are
      // appended, because a replaced key keeps its place.
      if (model.count(key) == 0) order.push_back(key);
      model[key] = value;
    } else {
      const bool present = model.count(key) != 0;
      ASSERT_EQ(present ? B_NO_ERROR : B_ERROR, t.Remove(key));
      if (present) {
        model.erase(key);
        order.erase(std::find(order.begin(), order.end(), key));
      }
    }
    ASSERT_EQ(model.size(), t.GetNumItems());
    // The count is compared on every step, but the full comparison of order and all 120 possible
    // keys only on every 97th, to limit the cost.
    if (step % 97 == 0) {
      ASSERT_EQ(order, IntKeys(t));
      for (int k = 0; k < 120; k++) {
        const int* v = t.GetValue(k);
        ASSERT_EQ(model.count(k) != 0, v != nullptr) << "key " << k;
        if (v != nullptr) {
          ASSERT_EQ(model[k], *v);
        }
      }
    }
  }
}

TEST(Hashtable, AnIteratorSurvivesRemovalOfItsCurrentEntry) {
  Hashtable<String, int> t = MakeCab();
  ASSERT_EQ(B_NO_ERROR, t.Put("d", 4));
  std::string seen;
  auto it = t.GetIterator();
  while (const String* k = it.GetNextKey()) {
    // Copied so that nothing after the Remove depends on what k points to.
    const String key = *k;
    seen += key.Cstr();
    ASSERT_EQ(B_NO_ERROR, t.Remove(key));  // the entry just returned
  }
  EXPECT_EQ("cabd", seen);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(Hashtable, AnIteratorSkipsAnEntryRemovedBeforeItReachedIt) {
  Hashtable<String, int> t = MakeCab();
  auto it = t.GetIterator();
  ASSERT_STREQ("c", it.GetNextKey()->Cstr());
  ASSERT_EQ(B_NO_ERROR, t.Remove("a"));  // the entry at the iterator's position
  // Peeking does not advance, so b is still the key position when it is moved below.
  EXPECT_STREQ("b", it.PeekNextKey()->Cstr());
  EXPECT_EQ(3, *it.GetNextValue());  // the value position is independent
  // The value position has its own progress: it returned c's 3, and with a removed the next entry
  // is b, whose value is 2.
  EXPECT_EQ(2, *it.GetNextValue());
  ASSERT_EQ(B_NO_ERROR, t.MoveToFront("b"));  // a move also takes the entry off the position
  // The order is now b c. The key position stood on b, the last entry, so stepping off it reached
  // the end; b is not returned from its new place.
  EXPECT_EQ(nullptr, it.GetNextKey());
}

// Removing random entries, ahead of the iterator and just behind it, in both directions: every
// entry still present when the iterator reaches its place is returned once, no removed one ever.
TEST(Hashtable, IteratorsReturnEachSurvivorOnceWhileEntriesAreRemoved) {
  for (uint32 flags : {0u, 1u}) {
    // Adding the flag to the seed gives the two passes different removal sequences.
    std::mt19937 rng(99 + flags);
    Hashtable<int, int> t;
    for (int i = 0; i < 500; i++) ASSERT_EQ(B_NO_ERROR, t.Put(i, i));
    std::vector<bool> removed(500, false), seen(500, false);
    auto it = t.GetIterator(flags);
    while (const int* k = it.GetNextKey()) {
      const int key = *k;
      ASSERT_FALSE(removed[key]) << key;
      ASSERT_FALSE(seen[key]) << key;
      seen[key] = true;
      if (rng() % 2) {
        ASSERT_EQ(B_NO_ERROR, t.Remove(key));
        removed[key] = true;
      }
      // May hit an entry already passed, the current one, the one due next or one further on. The
      // removed check keeps Remove from being called on an absent key.
      const int other = static_cast<int>(rng() % 500);
      if (!removed[other] && rng() % 2) {
        ASSERT_EQ(B_NO_ERROR, t.Remove(other));
        removed[other] = true;
      }
    }
    // A key can be both seen and removed, but one that is neither was skipped by the iterator.
    for (int i = 0; i < 500; i++) EXPECT_TRUE(seen[i] || removed[i]) << i;
    EXPECT_EQ(static_cast<size_t>(t.GetNumItems()),
              static_cast<size_t>(std::count(removed.begin(), removed.end(), false)));
  }
}

TEST(Hashtable, AnIteratorSurvivesGrowthAndContinuesWhereItWas) {
  Hashtable<int, int> t;
  for (int i = 0; i < 7; i++) ASSERT_EQ(B_NO_ERROR, t.Put(i, i * 10));
  auto it = t.GetIterator();
  int key = 0, value = 0;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(B_NO_ERROR, it.GetNextKeyAndValue(key, value));
    ASSERT_EQ(i, key);
  }
  // The seven entries fill the table, so this Put forces growth while the iterator stands before
  // key 3. Key 7 is appended ahead of it and is therefore returned too.
  ASSERT_EQ(B_NO_ERROR, t.Put(7, 70));
  ASSERT_EQ(17u, t.GetTableSize());
  std::vector<int> rest;
  while (it.GetNextKeyAndValue(key, value) == B_NO_ERROR) {
    EXPECT_EQ(key * 10, value);
    rest.push_back(key);
  }
  EXPECT_EQ((std::vector<int>{3, 4, 5, 6, 7}), rest);
}

TEST(Hashtable, ClearMakesEveryIteratorReportTheEnd) {
  Hashtable<String, int> t = MakeCab();
  auto forward = t.GetIterator();
  auto backward = t.GetIterator(HashtableIterator<String, int>::HTIT_FLAG_BACKWARDS);
  t.Clear();
  EXPECT_EQ(nullptr, forward.GetNextKey());
  EXPECT_EQ(nullptr, backward.PeekNextValue());
  int v = 0;
  EXPECT_EQ(B_ERROR, backward.GetNextValue(v));
  ASSERT_EQ(B_NO_ERROR, t.Put("x", 1));
  // An iterator that Clear sent to the end stays there; it does not pick up entries added later.
  EXPECT_EQ(nullptr, forward.GetNextKey());
}

TEST(Hashtable, IteratorsOutlivingTheirTableReportTheEnd) {
  // Declared outside the block so that it outlives the table. HasData being true inside shows that
  // it did hold a position before the table was destroyed.
  HashtableIterator<int, int> it;
  {
    Hashtable<int, int> t;
    ASSERT_EQ(B_NO_ERROR, t.Put(1, 1));
    it = t.GetIterator();
    ASSERT_TRUE(it.HasData());
  }
  EXPECT_EQ(nullptr, it.GetNextKey());
}

TEST(Hashtable, ClearKeepsOrFreesTheEntryArray) {
  Hashtable<int, int> t;
  // Eight entries bring the size to 17, which tells a kept array apart from the default size of 7.
  for (int i = 0; i < 8; i++) ASSERT_EQ(B_NO_ERROR, t.Put(i, i));
  t.Clear(false);
  EXPECT_EQ(0u, t.GetNumItems());
  EXPECT_EQ(17u, t.GetTableSize());
  for (int i = 0; i < 8; i++) EXPECT_EQ(nullptr, t.GetValue(i));
  ASSERT_EQ(B_NO_ERROR, t.Put(5, 50));
  EXPECT_EQ((std::vector<int>{5}), IntKeys(t));
  t.Clear(true);
  EXPECT_EQ(7u, t.GetTableSize());
  ASSERT_EQ(B_NO_ERROR, t.Put(6, 60));
  EXPECT_EQ(60, *t.GetValue(6));
}

TEST(Hashtable, RemovedValuesAreReleasedAtOnce) {
  auto item = std::make_shared<int>(1);
  Hashtable<int, std::shared_ptr<int>> t;
  ASSERT_EQ(B_NO_ERROR, t.Put(1, item));
  ASSERT_EQ(B_NO_ERROR, t.Put(2, item));
  // Three owners: item itself and the two copies in the table.
  EXPECT_EQ(3, item.use_count());
  ASSERT_EQ(B_NO_ERROR, t.Remove(1));
  EXPECT_EQ(2, item.use_count());
  // The array is kept here, yet the remaining value must still be released, leaving item as sole
  // owner.
  t.Clear(false);
  EXPECT_EQ(1, item.use_count());
}

TEST(Hashtable, AutoSortByKeyPlacesNewKeysAndLeavesReplacedOnesAlone) {
  Hashtable<int, int> t;
  t.SetKeyCompareFunction(IntCompareFunc);
  t.SetAutoSortMode(Hashtable<int, int>::AUTOSORT_BY_KEY);
  for (int k : {3, 1, 2}) ASSERT_EQ(B_NO_ERROR, t.Put(k, k));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), IntKeys(t));
  ASSERT_EQ(B_NO_ERROR, t.Put(2, 99));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), IntKeys(t));
  EXPECT_EQ(99, *t.GetValue(2));
}

TEST(Hashtable, AutoSortByValueRepositionsAReplacedValue) {
  Hashtable<String, int> t;
  t.SetValueCompareFunction(IntCompareFunc);
  t.SetAutoSortMode(Hashtable<String, int>::AUTOSORT_BY_VALUE);
  ASSERT_EQ(B_NO_ERROR, t.Put("a", 30));
  ASSERT_EQ(B_NO_ERROR, t.Put("b", 10));
  ASSERT_EQ(B_NO_ERROR, t.Put("c", 20));
  ASSERT_EQ(B_NO_ERROR, t.Put("d", 20));  // equal values keep their insertion order
  // Placement by step: a; b a; b c a; then d, equal to c at 20, goes behind it, giving b c d a.
  EXPECT_EQ("bcda", Keys(t));
  ASSERT_EQ(B_NO_ERROR, t.Put("a", 5));
  EXPECT_EQ("abcd", Keys(t));
  // 25 now exceeds the 20 of c and d, so b moves from second place to last.
  ASSERT_EQ(B_NO_ERROR, t.Put("b", 25));
  EXPECT_EQ("acdb", Keys(t));
}

TEST(Hashtable, SortingIsStable) {
  Hashtable<int, int> t(3);
  std::mt19937 rng(5);
  // Only values 0 to 6 occur among 300 entries, so ties are plentiful. Keys go in ascending, so a
  // stable sort must leave them ascending within each run of equal values.
  for (int i = 0; i < 300; i++) ASSERT_EQ(B_NO_ERROR, t.Put(i, static_cast<int>(rng() % 7)));
  ASSERT_EQ(B_NO_ERROR, t.SortByValue(IntCompareFunc));
  int prevKey = -1, prevValue = -1;
  for (auto it = t.GetIterator(); it.HasData();) {
    int key = 0, value = 0;
    ASSERT_EQ(B_NO_ERROR, it.GetNextKeyAndValue(key, value));
    ASSERT_LE(prevValue, value);
    if (prevValue == value) {
      ASSERT_LT(prevKey, key);
    }
    prevKey = key;
    prevValue = value;
  }
  // The comparison is reversed, so keys end up descending: 299 at index 0 and 0 at index 299.
  ASSERT_EQ(B_NO_ERROR, t.SortByKey([](const int& a, const int& b, void*) {
    return (a > b) ? -1 : (a < b) ? 1 : 0;
  }));
  EXPECT_EQ(299, *t.GetKeyAt(0));
  EXPECT_EQ(0, *t.GetKeyAt(299));
  EXPECT_EQ(nullptr, t.GetKeyAt(300));
  EXPECT_EQ(B_ERROR, t.SortByAux(nullptr, nullptr, nullptr));
}

TEST(Hashtable, MovesChangeOnlyTheOrder) {
  Hashtable<String, int> t = MakeCab();  // c a b
  EXPECT_EQ(B_ERROR, t.MoveToBefore("a", "a"));
  EXPECT_EQ(B_ERROR, t.MoveToBehind("a", "z"));
  EXPECT_EQ(B_ERROR, t.MoveToFront("z"));
  // Moving an entry to where it already stands succeeds and changes nothing, unlike a move
  // relative to itself or to an absent key, which fails.
  EXPECT_EQ(B_NO_ERROR, t.MoveToFront("c"));
  EXPECT_EQ("cab", Keys(t));
  EXPECT_EQ(B_NO_ERROR, t.MoveToBack("c"));
  EXPECT_EQ("abc", Keys(t));
  EXPECT_EQ(B_NO_ERROR, t.MoveToBefore("c", "a"));
  EXPECT_EQ("cab", Keys(t));
  EXPECT_EQ(B_NO_ERROR, t.MoveToBehind("c", "b"));
  EXPECT_EQ("abc", Keys(t));
  EXPECT_EQ(B_NO_ERROR, t.MoveToBehind("b", "a"));
  EXPECT_EQ("abc", Keys(t));
  EXPECT_EQ(3, *t.GetValue("c"));
  Hashtable<String, int> empty;
  EXPECT_EQ(B_ERROR, empty.MoveToBack("a"));
}

TEST(Hashtable, TablesWithTheSamePairsInAnotherOrderAreEqual) {
  Hashtable<String, int> a = MakeCab();
  Hashtable<String, int> b;
  ASSERT_EQ(B_NO_ERROR, b.Put("a", 1));
  ASSERT_EQ(B_NO_ERROR, b.Put("b", 2));
  ASSERT_EQ(B_NO_ERROR, b.Put("c", 3));
  EXPECT_TRUE(a == b);
  // Same keys and same count, but one differing value is enough to make the tables unequal.
  ASSERT_EQ(B_NO_ERROR, b.Put("c", 4));
  EXPECT_FALSE(a == b);
}

TEST(Hashtable, CopiesKeepTheOrder) {
  Hashtable<String, int> a = MakeCab();
  Hashtable<String, int> copy(a);
  EXPECT_EQ("cab", Keys(copy));
  Hashtable<String, int> assigned;
  // Gives the target an entry of its own, which the assignment must discard rather than merge.
  ASSERT_EQ(B_NO_ERROR, assigned.Put("z", 26));
  assigned = a;
  EXPECT_EQ("cab", Keys(assigned));
  EXPECT_TRUE(assigned == a);
}

TEST(Hashtable, SwapContentsTakesTheIteratorsAlong) {
  Hashtable<String, int> a = MakeCab();
  Hashtable<String, int> b;
  ASSERT_EQ(B_NO_ERROR, b.Put("x", 9));
  auto it = a.GetIterator();
  ASSERT_STREQ("c", it.GetNextKey()->Cstr());
  a.SwapContents(b);
  EXPECT_EQ("x", Keys(a));
  EXPECT_EQ("cab", Keys(b));
  // The iterator stood on a. It can step on to b only if the swap made it known to the table that
  // now owns the entries.
  ASSERT_EQ(B_NO_ERROR, b.Remove("a"));  // b now holds the iterator's entries
  EXPECT_STREQ("b", it.GetNextKey()->Cstr());
  b.Clear();
  EXPECT_EQ(nullptr, it.GetNextKey());
}

TEST(Hashtable, CTextKeysCompareByText) {
  Hashtable<const char*, int> t;
  // Two arrays with equal text at different addresses: comparing pointers would give two entries,
  // comparing text gives one with the second value.
  char first[] = "abc";
  char second[] = "abc";
  ASSERT_EQ(B_NO_ERROR, t.Put(first, 1));
  ASSERT_EQ(B_NO_ERROR, t.Put(second, 2));
  EXPECT_EQ(1u, t.GetNumItems());
  EXPECT_EQ(2, *t.GetValue("abc"));
}

TEST(Hashtable, AllocationFailureLeavesTheTableUnchanged) {
  Hashtable<int, int> t;
  {
    // The table is already constructed, so the failure is consumed by the allocation that the
    // first Put makes.
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, t.Put(1, 1));
  }
  EXPECT_TRUE(t.IsEmpty());
  for (int i = 0; i < 7; i++) ASSERT_EQ(B_NO_ERROR, t.Put(i, i));
  auto it = t.GetIterator();
  ASSERT_EQ(0, *it.GetNextKey());
  {
    FailingAllocations failing(1);
    // The table is full at 7, so an eighth key needs a larger array; when that allocation fails
    // the key is not added and null is returned.
    EXPECT_EQ(nullptr, t.PutAndGet(7, 7));
  }
  {
    FailingAllocations failing(1);
    EXPECT_EQ(B_ERROR, t.EnsureSize(100));
  }
  EXPECT_EQ(7u, t.GetTableSize());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), IntKeys(t));
  EXPECT_EQ(nullptr, t.GetValue(7));
  // The iterator created before the failed growths still continues at 1, and after the successful
  // growth below it goes on to 2.
  EXPECT_EQ(1, *it.GetNextKey());
  ASSERT_EQ(B_NO_ERROR, t.Put(7, 7));
  EXPECT_EQ(2, *it.GetNextKey());
}

}  // namespace
}  // namespace korvel
