/*
 * Checks the linked list and the pointer array at their edges: empty lists, positions outside the
 * range, removal at either end, growth and refused allocations. The linked-list tests share a
 * fixture whose Names() turns the chain into a string and also compares tail and count with what
 * it walked. The array tests store addresses from a static array and free their list at the end.
 */
#include "kz700/prax/PraxLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz700/prax/PraxTestSupport.h"

namespace prax {
namespace {

// Derives from listelem so it can be linked directly; its letter makes the list order readable as
// a string.
struct Node : listelem {
  explicit Node(char n) : name(n) {}
  char name;
};

// Five nodes a..e, none linked; Names() reads a list back head to tail, checking its tail.
class LListTest : public ::testing::Test {
 protected:
  LListTest() : a('a'), b('b'), c('c'), d('d'), e('e') { LList_Init(&list); }

  std::string Names() const {
    std::string out;
    const listelem* last = nullptr;
    // Every linked element is a Node, which makes the downcast valid. For an empty list last stays
    // null, so tail is then expected to be null too.
    for (const listelem* x = list.head; x != nullptr; x = x->next) {
      out += static_cast<const Node*>(x)->name;
      last = x;
    }
    EXPECT_EQ(last, list.tail);
    EXPECT_EQ(static_cast<int32>(out.size()), list.count);
    return out;
  }

  void AddAll(std::initializer_list<Node*> nodes) {
    for (Node* n : nodes) LList_Add(&list, n);
  }

  // The nodes are fixture members, so unlinking them needs no freeing, and gtest builds a new
  // fixture for each test.
  Node a, b, c, d, e;
  LList list;
};

TEST_F(LListTest, InsertAtZeroPrependsAtCountAppendsAndAtKTakesPositionK) {
  AddAll({&a, &b});
  // From ab, c at 0 gives cab, d at count 3 gives cabd, and e at 2 gives caebd.
  LList_Insert(&list, 0, &c);
  EXPECT_EQ("cab", Names());
  LList_Insert(&list, list.count, &d);
  EXPECT_EQ("cabd", Names());
  LList_Insert(&list, 2, &e);
  EXPECT_EQ("caebd", Names());
  EXPECT_EQ(2, LList_Find(&list, &e));
}

TEST_F(LListTest, InsertFarOutsideTheRangeClampsToTheEnds) {
  LList_Insert(&list, 5, &a);  // empty list: prepended
  LList_Insert(&list, -7, &b);
  // The list holds two elements, so 99 is past count and appends.
  LList_Insert(&list, 99, &c);
  EXPECT_EQ("bac", Names());
}

TEST_F(LListTest, NthIsNullOutsideTheListAndTheTailAtCountMinusOne) {
  AddAll({&a, &b, &c});
  EXPECT_EQ(nullptr, LList_Nth(&list, -1));
  // Position count is the first one outside the list, and count - 1 takes the tail shortcut.
  EXPECT_EQ(nullptr, LList_Nth(&list, list.count));
  EXPECT_EQ(list.tail, LList_Nth(&list, list.count - 1));
  EXPECT_EQ(&b, LList_Nth(&list, 1));
  EXPECT_EQ(-1, LList_Find(&list, &d));
}

TEST_F(LListTest, RemovingTheTailLetsTheNextAddLinkAfterTheNewTail) {
  AddAll({&a, &b, &c});
  EXPECT_EQ(&c, LList_Remove(&list, &c));
  EXPECT_EQ(&b, list.tail);
  // If tail still pointed at c, d would be linked behind an element no longer in the list and the
  // walk from head would miss it.
  LList_Add(&list, &d);
  EXPECT_EQ("abd", Names());
}

TEST_F(LListTest, RemoveOfAnElementNotLinkedChangesNothing) {
  AddAll({&a, &b});
  // The whole chain is walked without a match; Names() then confirms that count did not drop
  // either.
  EXPECT_EQ(nullptr, LList_Remove(&list, &c));
  EXPECT_EQ("ab", Names());
}

TEST_F(LListTest, RemoveNthPastTheEndIsNullAndNegativeRemovesTheHead) {
  AddAll({&a, &b, &c});
  EXPECT_EQ(nullptr, LList_RemoveNth(&list, 3));
  EXPECT_EQ("abc", Names());
  // Traced from abc: -4 takes a, position 1 of bc takes c, and position 0 takes b. Head and tail
  // must then both be null, and one more removal answers null.
  EXPECT_EQ(&a, LList_RemoveNth(&list, -4));
  EXPECT_EQ(&c, LList_RemoveNth(&list, 1));
  EXPECT_EQ("b", Names());
  EXPECT_EQ(&b, LList_RemoveNth(&list, 0));
  EXPECT_EQ(nullptr, list.head);
  EXPECT_EQ(nullptr, list.tail);
  EXPECT_EQ(nullptr, LList_RemoveNth(&list, 0));
}

TEST_F(LListTest, RemoveAfterTheSecondToLastMakesItTheTail) {
  AddAll({&a, &b, &c});
  EXPECT_EQ(&c, LList_RemoveAfter(&list, &b));
  EXPECT_EQ(&b, list.tail);
  // A null prev means the head, so a goes and b is left as both head and tail.
  EXPECT_EQ(&a, LList_RemoveAfter(&list, nullptr));
  EXPECT_EQ("b", Names());
}

// Only the addresses matter; the ints are never read.
int p[10];

TEST(NList, AddOnAFullListOfFourGrowsItToEightInOrder) {
  NList list;
  ASSERT_EQ(1, NList_Init(&list));
  EXPECT_EQ(4, list.capacity);
  // The fifth add finds four of four slots used, so the pointers are copied into an array of
  // eight. The loop below shows that they kept their order.
  for (int i = 0; i < 5; i++) ASSERT_EQ(1, NList_Add(&list, &p[i]));
  EXPECT_EQ(8, list.capacity);
  ASSERT_EQ(5, list.count);
  for (int i = 0; i < 5; i++) EXPECT_EQ(&p[i], NList_Nth(&list, i)) << i;
  NList_Free(&list);
  EXPECT_EQ(nullptr, list.items);
  EXPECT_EQ(0, list.capacity);
}

TEST(NList, InsertPastCountAppendsAndBelowZeroPrepends) {
  NList list;
  ASSERT_EQ(1, NList_Init(&list));
  ASSERT_EQ(1, NList_Add(&list, &p[0]));
  ASSERT_EQ(1, NList_Insert(&list, 7, &p[1]));
  ASSERT_EQ(1, NList_Insert(&list, -3, &p[2]));
  ASSERT_EQ(1, NList_Insert(&list, 1, &p[3]));
  // Index 7 is clamped to 1 and -3 to 0, giving p2 p0 p1; inserting p3 at 1 then gives p2 p3 p0
  // p1.
  const std::vector<void*> want = {&p[2], &p[3], &p[0], &p[1]};
  ASSERT_EQ(4, list.count);
  for (int i = 0; i < 4; i++) EXPECT_EQ(want[i], NList_Nth(&list, i)) << i;
  NList_Free(&list);
}

TEST(NList, RemoveOfAPointerStoredTwiceRemovesOnlyTheFirst) {
  NList list;
  ASSERT_EQ(1, NList_Init(&list));
  for (int i : {0, 1, 0, 2}) ASSERT_EQ(1, NList_Add(&list, &p[i]));
  // From p0 p1 p0 p2 only slot 0 goes, which moves the second p0 to index 1.
  EXPECT_EQ(0, NList_Remove(&list, &p[0]));
  ASSERT_EQ(3, list.count);
  EXPECT_EQ(&p[1], NList_Nth(&list, 0));
  EXPECT_EQ(1, NList_IndexOf(&list, &p[0]));
  EXPECT_EQ(-1, NList_Remove(&list, &p[5]));
  EXPECT_EQ(3, list.count);
  NList_Free(&list);
}

TEST(NList, OutOfRangeIndicesGiveNullAndChangeNothing) {
  NList list;
  EXPECT_EQ(nullptr, NList_Nth(&list, 0));  // no array yet
  ASSERT_EQ(1, NList_Init(&list));
  ASSERT_EQ(1, NList_Add(&list, &p[0]));
  // With one item stored, index 1 equals count and is the nearest invalid one, although its slot
  // exists in the array.
  for (int32 index : {-1, 1, 1000}) {
    EXPECT_EQ(nullptr, NList_Nth(&list, index)) << index;
    EXPECT_EQ(nullptr, NList_RemoveNth(&list, index)) << index;
  }
  EXPECT_EQ(1, list.count);
  NList_Free(&list);
}

TEST(NList, AddWithoutInitAllocatesFourSlots) {
  NList list;
  // A default list has no array and capacity 0. It counts as full, and NList_SetSize raises the
  // doubled 0 to 4.
  ASSERT_EQ(1, NList_Add(&list, &p[0]));
  EXPECT_EQ(4, list.capacity);
  NList_Free(&list);
}

TEST(NList, SetSizeBelowTheCapacityChangesNothing) {
  NList list;
  ASSERT_EQ(1, NList_InitAndSize(&list, 10));
  // Comparing the array address shows that nothing was reallocated, which the capacity alone would
  // not prove.
  void** items = list.items;
  EXPECT_EQ(1, NList_SetSize(&list, 6));
  EXPECT_EQ(items, list.items);
  EXPECT_EQ(10, list.capacity);
  NList_Free(&list);
}

TEST(NList, RefusedAllocationsRaiseTheirAlertAndKeepTheList) {
  testing::AlertCollector alerts;
  NList list;
  ASSERT_EQ(1, NList_Init(&list));
  // Fills all four slots so that the next add and insert must both ask for memory.
  for (int i = 0; i < 4; i++) ASSERT_EQ(1, NList_Add(&list, &p[i]));
  NList fresh;
  {
    testing::RefusingScope refusing;
    EXPECT_EQ(0, NList_Add(&list, &p[4]));
    EXPECT_EQ(0, NList_Insert(&list, 0, &p[4]));
    EXPECT_EQ(0, NList_Init(&fresh));
    EXPECT_EQ(0, NList_InitAndSize(&fresh, 9));
    EXPECT_EQ(0, NList_SetSize(&fresh, 2));
  }
  // The alerts come in call order. The full list fails twice at moving to a larger array, text 2,
  // while the list without an array fails at its first allocation, text 1 in the case of
  // NList_SetSize.
  EXPECT_EQ(
      "&cNList_SetSize alloc failed. 2\r\n&cNList_SetSize alloc failed. 2\r\n"
      "&cNList_Init alloc failed.\r\n&cNList_InitAndSize alloc failed.\r\n"
      "&cNList_SetSize alloc failed. 1\r\n",
      testing::AlertCollector::Texts());
  ASSERT_EQ(4, list.count);
  EXPECT_EQ(4, list.capacity);
  for (int i = 0; i < 4; i++) EXPECT_EQ(&p[i], NList_Nth(&list, i)) << i;
  EXPECT_EQ(nullptr, fresh.items);
  EXPECT_EQ(0, fresh.capacity);
  NList_Free(&list);
}

}  // namespace
}  // namespace prax
