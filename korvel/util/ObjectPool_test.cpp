/*
 * Checks pool reuse, bounds, flushing and threading by comparing two numbers: how many widgets are
 * alive and how many the pool reports as idle. Tests that care about deletion read the live count
 * first and compare against that baseline, so a kept object and a deleted one can be told apart.
 * Objects go back either when their last Ref drops or by a direct RecycleObject call. Refs are
 * declared after their pool, so they are released into it before it is destroyed.
 */
#include "korvel/util/ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Atomic because the threaded tests construct and delete widgets on several threads at once.
std::atomic<int> gLiveWidgets{0};

class Widget : public RefCountable {
 public:
  Widget() { gLiveWidgets++; }
  ~Widget() override { gLiveWidgets--; }
  int value = 0;
  Ref<RefCountable> payload;  // lets a cached widget hold an object of another pool
};

// userData must point to an int that outlives the pool's last recycle, since the count is written
// on each return.
void ResetWidget(Widget* w, void* userData) {
  w->value = 0;
  (*static_cast<int*>(userData))++;
}

// Adds instead of assigning, so a skipped reset shows up: a widget returned with value 7 would
// come out as 1007, not 1000.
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
  // These two calls return bare pointers that no Ref holds yet; the SetRef calls below take them
  // over, so both widgets go back to the pool at the end of the test.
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
  // RecycleObject takes an untyped pointer that it casts back from RefCountable, so the cast to
  // that base must come before the conversion to void*.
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
  // The pool is new and its cache empty, so this call has to allocate.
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
  // With three items cached and no free slot, RecycleObject retries the add under the global lock;
  // that add fails, so the widget is deleted and three of the four stay alive.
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
    // outer has no recycle callback, so its widget keeps this payload while it sits in the cache.
    // That is why inner counts only one idle object, the plain one, before the flush, although it
    // handed out two.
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
          // Both Refs are held here, so equal pointers would mean that one object was handed out
          // twice.
          ASSERT_NE(a(), b());
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(pool.GetNumCachedObjects(), 100u);
  }
  EXPECT_EQ(before, gLiveWidgets);
}

// Every pool with per-thread caches needs a class of its own.
template <int kTag>
class CachedWidget : public Widget {};

TEST(ObjectPool, AThreadCachedPoolReusesLastInFirstOutAndKeepsItsBound) {
  const int before = gLiveWidgets;
  {
    ObjectPool<CachedWidget<1>> pool;
    ASSERT_EQ(B_NO_ERROR, pool.EnableThreadCaches());
    // The thread cache, the idle count and the registered pool are statics of ObjectPool<T>, so a
    // second pool of the same class has to be refused.
    ObjectPool<CachedWidget<1>> second;
    EXPECT_EQ(B_ERROR, second.EnableThreadCaches());

    CachedWidget<1>* first = pool.ObtainObject();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&pool, first->GetManager());
    Ref<CachedWidget<1>>(first).Reset();
    EXPECT_EQ(1u, pool.GetNumCachedObjects());
    Ref<CachedWidget<1>> again(pool.ObtainObject());
    EXPECT_EQ(first, again());
    again.Reset();

    // More than a thread cache holds goes on to the shared cache; past the bound, objects go.
    std::vector<Ref<CachedWidget<1>>> held;
    for (int i = 0; i < 150; i++) held.push_back(pool.ObtainObjectRef());
    // The first 32 returns fill the thread cache. The 33rd moves 16 to the shared cache, as do the
    // 49th, 65th, 81st and 97th, which leaves 80 shared and 20 local at the bound of 100; the
    // other 50 are deleted.
    held.clear();
    EXPECT_EQ(100u, pool.GetNumCachedObjects());
    EXPECT_EQ(before + 100, gLiveWidgets);
    // Uses up the 20 local objects, then refills from the shared cache five times, 16 at a time,
    // so nothing new is allocated.
    for (int i = 0; i < 100; i++) held.push_back(pool.ObtainObjectRef());
    EXPECT_EQ(0u, pool.GetNumCachedObjects());
    EXPECT_EQ(before + 100, gLiveWidgets);
    held.clear();
    EXPECT_EQ(100u, pool.FlushCachedObjects());
    EXPECT_EQ(0u, pool.GetNumCachedObjects());
    EXPECT_EQ(before, gLiveWidgets);
    // Released at the end of the scope, before the pool goes, so the pool's destructor finds an
    // object in this thread's cache.
    held.push_back(pool.ObtainObjectRef());
  }
  // Destroying the pool deleted the calling thread's cache too.
  EXPECT_EQ(before, gLiveWidgets);
}

// A producer thread obtains objects and hands them through a locked queue to a consumer thread
// that releases them, as Messages travel between the I/O and the GUI threads.
TEST(ObjectPool, ObjectsRecycledOnAnotherThreadThanTheirOwnAreKeptAndFreedSafely) {
  const int before = gLiveWidgets;
  {
    ObjectPool<CachedWidget<2>> pool;
    ASSERT_EQ(B_NO_ERROR, pool.EnableThreadCaches());
    std::mutex lock;
    std::deque<Ref<CachedWidget<2>>> queue;
    std::atomic<bool> done{false};
    const int kCount = 50000;
    std::thread producer([&] {
      for (int i = 0; i < kCount; i++) {
        Ref<CachedWidget<2>> w = pool.ObtainObjectRef();
        ASSERT_TRUE(w.IsValid());
        w->value = i;
        Ref<CachedWidget<2>> local = pool.ObtainObjectRef();  // obtained and released here
        std::lock_guard<std::mutex> guard(lock);
        // The queue gets its own counted reference, so whichever thread drops its reference last
        // recycles the widget, into that thread's cache.
        queue.push_back(w);
      }
      done = true;
    });
    std::thread consumer([&] {
      int expected = 0;
      while (expected < kCount) {
        Ref<CachedWidget<2>> w;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (!queue.empty()) {
            w = queue.front();
            queue.pop_front();
          }
        }
        if (!w.IsValid()) {
          // done must be tested first: it is set after the last push, so once it reads true the
          // producer no longer touches the queue, and empty() can be called without the lock.
          if (done && queue.empty()) break;
          std::this_thread::yield();
          continue;
        }
        // No callback resets value, so a widget reused while still queued would show a later
        // number here.
        EXPECT_EQ(expected, w->value);
        expected++;
      }
      EXPECT_EQ(kCount, expected);
    });
    producer.join();
    consumer.join();
    // Both threads' caches went with their threads; what is left idle is in the shared cache.
    EXPECT_LE(pool.GetNumCachedObjects(), 100u);
    // The queue is drained and both threads have ended, so each live widget must be an idle one;
    // this checks the pool's idle count against real objects.
    EXPECT_EQ(before + static_cast<int>(pool.GetNumCachedObjects()), gLiveWidgets.load());
  }
  EXPECT_EQ(before, gLiveWidgets);
}

}  // namespace
}  // namespace korvel
