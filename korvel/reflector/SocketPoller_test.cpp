/*
 * Exercises the poller on real connected socket pairs: direction filtering, merging and clearing,
 * a descriptor above 1024, and a failed allocation. A byte written before the wait makes the other
 * end readable, so no second thread is needed.
 */
#include "korvel/reflector/SocketPoller.h"

#include <fcntl.h>
#include <unistd.h>

#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

TEST(SocketPoller, ReportsOnlyTheDirectionsEachSocketWasAddedFor) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, false));
  ASSERT_EQ(1, write(b, "x", 1));
  SocketPoller poller;
  ASSERT_EQ(B_NO_ERROR, poller.Add(a, false, true));
  // Takes an entry but asks for no direction, so this socket must never be reported as ready.
  ASSERT_EQ(B_NO_ERROR, poller.Add(b, false, false));
  EXPECT_EQ(2u, poller.GetNumSockets());
  ASSERT_EQ(1, poller.Wait(1000000));
  EXPECT_FALSE(poller.IsReadable(a));  // data is there, but reading was not asked for
  EXPECT_TRUE(poller.IsWritable(a));
  EXPECT_FALSE(poller.IsWritable(b));

  poller.Clear();
  EXPECT_EQ(0u, poller.GetNumSockets());
  ASSERT_EQ(B_NO_ERROR, poller.Add(a, true, false));
  ASSERT_EQ(B_NO_ERROR, poller.Add(a, false, true));  // merged into one entry
  EXPECT_EQ(1u, poller.GetNumSockets());
  // poll() counts sockets and not directions, so one that is both readable and writable still
  // gives 1.
  ASSERT_EQ(1, poller.Wait(1000000));
  EXPECT_TRUE(poller.IsReadable(a));
  EXPECT_TRUE(poller.IsWritable(a));
  EXPECT_FALSE(poller.IsReadable(b));  // not added this cycle
  EXPECT_EQ(B_ERROR, poller.Add(-1, true, true));
  CloseSocket(a);
  CloseSocket(b);
}

TEST(SocketPoller, WaitsOnDescriptorsPastOneThousandAndTwentyFour) {
  int a = -1, b = -1;
  ASSERT_EQ(B_NO_ERROR, CreateConnectedSocketPair(a, b, false));
  // F_DUPFD returns the lowest free descriptor at or above 2000, so a high number is reached
  // without opening thousands of files.
  const int high = fcntl(a, F_DUPFD, 2000);
  if (high < 0) GTEST_SKIP() << "descriptor limit too low";
  ASSERT_EQ(1, write(b, "x", 1));
  SocketPoller poller;
  ASSERT_EQ(B_NO_ERROR, poller.Add(high, true, false));
  // A wait without limit returns here because the byte is already queued.
  ASSERT_EQ(1, poller.Wait(KORVEL_TIME_NEVER));
  EXPECT_TRUE(poller.IsReadable(high));
  CloseSocket(high);
  CloseSocket(a);
  CloseSocket(b);
}

TEST(SocketPoller, FailedGrowthLeavesTheSocketOut) {
  SocketPoller poller;
  SetFailingAllocations(1);
  // A new poller owns no storage, so its first Add has to allocate and meets the failure.
  EXPECT_EQ(B_ERROR, poller.Add(5, true, false));
  SetFailingAllocations(0);
  EXPECT_EQ(0u, poller.GetNumSockets());
  EXPECT_FALSE(poller.IsReadable(5));
}

}  // namespace
}  // namespace korvel
