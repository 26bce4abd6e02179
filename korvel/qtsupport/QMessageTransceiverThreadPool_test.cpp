/*
 * Checks which thread the pool gives to each handler by setting up real sessions through it and
 * comparing thread pointers and thread counts.
 */
#include "korvel/qtsupport/QMessageTransceiverThreadPool.h"

#include <gtest/gtest.h>

#include "korvel/qtsupport/QMessageTransceiverHandler.h"
#include "korvel/qtsupport/QtTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(QMessageTransceiverThreadPool, AThirdHandlerStartsASecondThreadAndAFreedPlaceIsReused) {
  QMessageTransceiverThreadPool pool(2);
  QMessageTransceiverHandler h1;
  QMessageTransceiverHandler h2;
  QMessageTransceiverHandler h3;
  QMessageTransceiverHandler h4;
  ASSERT_EQ(B_NO_ERROR, h1.SetupAsNewSession(pool, -1));
  ASSERT_EQ(B_NO_ERROR, h2.SetupAsNewSession(pool, -1));
  EXPECT_EQ(1u, pool.GetNumThreads());
  EXPECT_EQ(h1.GetThread(), h2.GetThread());
  EXPECT_EQ(&pool, h1.GetMaster());

  ASSERT_EQ(B_NO_ERROR, h3.SetupAsNewSession(pool, -1));
  EXPECT_EQ(2u, pool.GetNumThreads());
  ASSERT_NE(nullptr, h3.GetThread());
  EXPECT_NE(h1.GetThread(), h3.GetThread());
  EXPECT_TRUE(h3.GetThread()->IsInternalThreadRunning());

  // Taken from h2, which stays registered, because h1 has no thread after its Reset.
  QMessageTransceiverThread* first = h2.GetThread();
  h1.Reset();
  EXPECT_EQ(nullptr, h1.GetThread());
  // Both threads now serve one handler of two. The first thread is chosen because losing h1 moved
  // it to the back of the table, behind the thread of h3.
  ASSERT_EQ(B_NO_ERROR, h4.SetupAsNewSession(pool, -1));
  EXPECT_EQ(first, h4.GetThread());
  EXPECT_EQ(2u, pool.GetNumThreads());
}

TEST(QMessageTransceiverThreadPool, ShuttingDownThePoolUnregistersItsHandlers) {
  // Declared outside the block so that it outlives the pool and can be questioned afterwards.
  QMessageTransceiverHandler h;
  {
    QMessageTransceiverThreadPool pool(16);
    ASSERT_EQ(B_NO_ERROR, h.SetupAsNewSession(pool, -1));
    ASSERT_NE(nullptr, h.GetThread());
  }
  EXPECT_EQ(nullptr, h.GetThread());
  EXPECT_EQ(B_ERROR, h.SendMessageToSession(GetMessageFromPool(1)));
}

}  // namespace
}  // namespace korvel
