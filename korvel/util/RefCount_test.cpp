/*
 * Exercises Ref and RefCountable through small classes that add to a caller's counter when
 * destroyed, so a test can tell when an item dies and that it dies once. The tests follow the
 * count through copying, assignment, scope exit, conversion between Ref types and release on
 * several threads. The items have no manager, so the last counted release deletes them.
 */
#include "korvel/util/RefCount.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Counts its destructions so tests can see when a Ref deletes it.
class Counted : public RefCountable {
 public:
  // deaths may be null when a test does not care about destruction; otherwise it must outlive the
  // object, whose destructor writes to it.
  explicit Counted(int* deaths = nullptr) : _deaths(deaths) {}
  ~Counted() override {
    if (_deaths) (*_deaths)++;
  }
  int value = 0;

 private:
  int* _deaths;
};

class Derived : public Counted {
 public:
  using Counted::Counted;
};

// A list node: the only holder of a count of the next node.
class Node : public RefCountable {
 public:
  explicit Node(int* deaths) : _deaths(deaths) {}
  ~Node() override { (*_deaths)++; }
  Ref<Node> next;

 private:
  int* _deaths;
};

class Other : public RefCountable {};

TEST(Ref, LastCountedReferenceDeletesTheItem) {
  int deaths = 0;
  Counted* item = new Counted(&deaths);
  {
    Ref<Counted> a(item);
    EXPECT_EQ(1, item->GetRefCount());
    {
      Ref<Counted> b(a);
      Ref<Counted> c;
      // Assignment goes through SetRef, which adds a count just as copying does: a, b and c make
      // 3.
      c = a;
      EXPECT_EQ(3, item->GetRefCount());
    }
    EXPECT_EQ(1, item->GetRefCount());
    EXPECT_EQ(0, deaths);
  }
  EXPECT_EQ(1, deaths);
}

TEST(Ref, UncountedReferenceNeverTouchesTheCount) {
  int deaths = 0;
  // Stays at count 0 for its whole life. A counted Ref here would delete a stack object on
  // release.
  Counted onStack(&deaths);
  {
    Ref<Counted> a(&onStack, false);
    Ref<Counted> b(a);
    EXPECT_FALSE(b.IsRefCounting());
    EXPECT_EQ(0, onStack.GetRefCount());
    a.Reset();
  }
  EXPECT_EQ(0, onStack.GetRefCount());
  EXPECT_EQ(0, deaths);
}

TEST(Ref, ClearingLeavesAnEmptyCountedReference) {
  Ref<Counted> a(new Counted);
  a.Reset();
  EXPECT_EQ(nullptr, a());
  EXPECT_TRUE(a.IsRefCounting());
  EXPECT_FALSE(a.IsValid());
}

TEST(Ref, SettingTheHeldItemChangesOnlyTheCounting) {
  int deaths = 0;
  Counted* item = new Counted(&deaths);
  Ref<Counted> keep(item);
  Ref<Counted> a(item, false);
  a.SetRef(item, false);
  EXPECT_EQ(1, item->GetRefCount());
  a.SetRef(item, true);  // uncounted to counted adds one
  EXPECT_TRUE(a.IsRefCounting());
  EXPECT_EQ(2, item->GetRefCount());
  a.SetRef(item, true);
  EXPECT_EQ(2, item->GetRefCount());
  // Takes the count from 2 to 1, leaving a as the only owner for the next step.
  keep.Reset();
  a.SetRef(item, false);  // counted to uncounted releases the last count
  EXPECT_EQ(nullptr, a());
  EXPECT_EQ(1, deaths);
}

TEST(Ref, MovingAlongAChainKeepsTheNextNodeAlive) {
  int deaths = 0;
  Ref<Node> r(new Node(&deaths));
  // The new node has no other owner, so the first node's next holds its single count.
  r->next.SetRef(new Node(&deaths));
  Node* second = r->next();
  // The right-hand side lives inside the node being released. SetRef receives the item pointer by
  // value and counts the second node first (1 to 2); deleting the first node then drops it back to
  // 1, and only after that is the pointer stored.
  r = r->next;  // releasing the first node drops its own count of the second
  EXPECT_EQ(1, deaths);
  EXPECT_EQ(second, r());
  EXPECT_EQ(1, second->GetRefCount());
  r.Reset();
  EXPECT_EQ(2, deaths);
}

TEST(Ref, AssignmentOfObjectsLeavesCountsAlone) {
  Ref<Counted> ra(new Counted), rb1(new Counted);
  Ref<Counted> rb2(rb1);
  *ra() = *rb1();
  EXPECT_EQ(1, ra()->GetRefCount());
  EXPECT_EQ(2, rb1()->GetRefCount());
  // A copied object starts at count 0 with no manager, whatever its source has, so it can live on
  // the stack.
  Counted copy(*rb1());
  EXPECT_EQ(0, copy.GetRefCount());
  EXPECT_EQ(nullptr, copy.GetManager());
}

TEST(Ref, ConvertsToABaseReferenceKeepingItemAndCounting) {
  Derived* d = new Derived;
  Ref<Derived> rd(d);
  Ref<Counted> rc(rd);
  Ref<RefCountable> generic = rd.GetRefCountableRef();
  EXPECT_EQ(d, rc());
  // One count each for rd, rc and generic, since conversion keeps the counted flag.
  EXPECT_EQ(3, d->GetRefCount());
  EXPECT_TRUE(rc == rd);
  EXPECT_TRUE(generic.IsRefCounting());
}

TEST(Ref, SetFromGenericTakesOnlyItemsOfTheRightClass) {
  Ref<Derived> target(new Derived);
  Derived* original = target();
  // A null source counts as success but does not clear the target.
  EXPECT_EQ(B_NO_ERROR, target.SetFromGeneric(Ref<RefCountable>()));
  EXPECT_EQ(original, target());
  Ref<RefCountable> other(new Other);
  EXPECT_EQ(B_ERROR, target.SetFromGeneric(other));
  EXPECT_EQ(original, target());
  Derived* replacement = new Derived;
  Ref<RefCountable> generic(replacement, true);
  // The dynamic_cast succeeds, so target releases its original item and shares the replacement
  // with generic, giving 2.
  EXPECT_EQ(B_NO_ERROR, target.SetFromGeneric(generic));
  EXPECT_EQ(replacement, target());
  EXPECT_EQ(2, replacement->GetRefCount());
}

TEST(Ref, CopiesReleasedOnManyThreadsDeleteTheItemOnce) {
  int deaths = 0;
  Ref<Counted> shared(new Counted(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    // Capturing by value gives each thread a Ref of its own to copy from, because a single Ref
    // value must not be shared between threads without a lock. Once the threads are joined, only
    // shared still holds a count.
    threads.emplace_back([shared]() {
      for (int i = 0; i < 100000; i++) {
        Ref<Counted> copy(shared);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, shared()->GetRefCount());
  shared.Reset();
  EXPECT_EQ(1, deaths);
}

}  // namespace
}  // namespace korvel
