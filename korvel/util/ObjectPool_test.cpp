#include "korvel/util/ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

std::atomic<int> gLiveWidgets{0};

class Widget : public RefCountable {
 public:
  Widget() { gLiveWidgets++; }
  ~Widget() override { gLiveWidgets--; }
  int value = 0;
  Ref<RefCountable> payload;  // lets a cached widget hold an object of another pool
};

void ResetWidget(Widget* w, void* userData) {
  w->value = 0;
  (*static_cast<int*>(userData))++;
}

void MarkObtained(Widget* w, void*) { w->value += 1000; }

TEST(ObjectPool, HandsBackTheMostRecentlyReturnedObject) {
  ObjectPool<Widget> pool;
  Widget* a = pool.ObtainObject();
  Widget* b = pool.ObtainObject();
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(&pool, a->GetManager());
  Ref<Widget> ra(a), rb(b);
  ra.Reset();
  rb.Reset();
  EXPECT_EQ(2u, pool.GetNumCachedObjects());
  EXPECT_EQ(b, pool.ObtainObject());
  EXPECT_EQ(a, pool.ObtainObject());
  ra.SetRef(a);
  rb.SetRef(b);
}

TEST(ObjectPool, RecycleCallbackResetsAndObtainCallbackRunsOnEveryHandOut) {
  int resets = 0;
  ObjectPool<Widget> pool(KORVEL_DEFAULT_POOL_MAX_CACHE, ResetWidget, &resets, MarkObtained);
  Ref<Widget> r = pool.ObtainObjectRef();
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(1000, r()->value);
  r()->value = 7;
  Widget* same = r();
  r.Reset();
  EXPECT_EQ(1, resets);
  Ref<Widget> again = pool.ObtainObjectRef();
  EXPECT_EQ(same, again());
  EXPECT_EQ(1000, again()->value);
}

TEST(ObjectPool, TheHundredAndFirstRecycledObjectIsDeleted) {
  int before = gLiveWidgets;
  ObjectPool<Widget> pool;
  std::vector<Widget*> objects;
  for (int i = 0; i < 101; i++) objects.push_back(pool.ObtainObject());
  for (int i = 0; i < 100; i++) pool.RecycleObject(static_cast<RefCountable*>(objects[i]));
  EXPECT_EQ(100u, pool.GetNumCachedObjects());
  EXPECT_EQ(before + 101, gLiveWidgets);
  pool.RecycleObject(static_cast<RefCountable*>(objects[100]));
  EXPECT_EQ(100u, pool.GetNumCachedObjects());
  EXPECT_EQ(before + 100, gLiveWidgets);
  EXPECT_EQ(100u, pool.FlushCachedObjects());
  EXPECT_EQ(before, gLiveWidgets);
  EXPECT_EQ(0u, pool.FlushCachedObjects());
}

TEST(ObjectPool, NullIsIgnoredOnRecycle) {
  ObjectPool<Widget> pool;
  pool.RecycleObject(nullptr);
  EXPECT_EQ(0u, pool.GetNumCachedObjects());
}

TEST(ObjectPool, ExhaustedMemoryGivesNullAndALogLine) {
  ObjectPool<Widget> pool;
  SetFailingAllocations(1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, pool.ObtainObject());
  std::string out = ::testing::internal::GetCapturedStdout();
  SetFailingAllocations(0);
  EXPECT_NE(std::string::npos, out.find("ERROR--OUT OF MEMORY!  ("));
}

TEST(ObjectPool, ObjectIsDeletedWhenTheCacheCannotGrow) {
  int before = gLiveWidgets;
  ObjectPool<Widget> pool;
  std::vector<Widget*> objects;
  for (int i = 0; i < 4; i++) objects.push_back(pool.ObtainObject());
  for (int i = 0; i < 3; i++) pool.RecycleObject(static_cast<RefCountable*>(objects[i]));
  SetFailingAllocations(1);  // the fourth item needs the queue's first heap array
  ::testing::internal::CaptureStdout();
  pool.RecycleObject(static_cast<RefCountable*>(objects[3]));
  ::testing::internal::GetCapturedStdout();
  SetFailingAllocations(0);
  EXPECT_EQ(3u, pool.GetNumCachedObjects());
  EXPECT_EQ(before + 3, gLiveWidgets);
}

TEST(ObjectPool, DestroyingThePoolDeletesItsCache) {
  int before = gLiveWidgets;
  {
    ObjectPool<Widget> pool;
    Ref<Widget> a = pool.ObtainObjectRef();
    Ref<Widget> b = pool.ObtainObjectRef();
  }
  EXPECT_EQ(before, gLiveWidgets);
}

TEST(ObjectPool, GlobalFlushEmptiesEveryPoolEvenWhenFlushingRefillsAnother) {
  int before = gLiveWidgets;
  ObjectPool<Widget> outer;
  ObjectPool<Widget> inner;  // built last, so it heads the recycler list and is flushed first
  {
    Ref<Widget> w = outer.ObtainObjectRef();
    w()->payload = inner.ObtainObjectRef().GetRefCountableRef();
    Ref<Widget> plain = inner.ObtainObjectRef();
  }
  EXPECT_EQ(1u, outer.GetNumCachedObjects());
  EXPECT_EQ(1u, inner.GetNumCachedObjects());
  // Flushing outer deletes its widget, whose payload goes back into inner, already visited: only
  // the restart from the head empties inner again.
  AbstractObjectRecycler::GlobalFlushAllCachedObjects();
  EXPECT_EQ(0u, outer.GetNumCachedObjects());
  EXPECT_EQ(0u, inner.GetNumCachedObjects());
  EXPECT_EQ(before, gLiveWidgets);
}

TEST(ObjectPool, ObtainAndReleaseFromManyThreads) {
  int before = gLiveWidgets;
  {
    ObjectPool<Widget> pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
      threads.emplace_back([&pool]() {
        for (int i = 0; i < 20000; i++) {
          Ref<Widget> a = pool.ObtainObjectRef();
          Ref<Widget> b = pool.ObtainObjectRef();
          ASSERT_NE(a(), b());
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(pool.GetNumCachedObjects(), 100u);
  }
  EXPECT_EQ(before, gLiveWidgets);
}

}  // namespace
}  // namespace korvel
