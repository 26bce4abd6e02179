/*
 * Checks the peak hold through its public calls, with small times and windows that can be followed
 * by hand, and once against a brute-force search. The cases cover overflow of a full history,
 * ties, expiry on the exact tick, the capacity limits, a failed reservation and the debug print.
 */
#include "app/util/WindowedMaxHistory.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(WindowedMaxHistory, FullHistoryKeepsThePeakUntilItsOwnTimeExpires) {
  WindowedMaxHistory h;
  ASSERT_EQ(0, h.SetWindowSize(2, 100));
  h.AddEvent(0, 5.0f);
  h.AddEvent(10, 1.0f);
  // This third event overflows the two slots: the peak 5 moves into the slot of the 1, which is
  // lost, and keeps its time 0.
  h.AddEvent(20, 2.0f);
  float v = 0.0f;
  ASSERT_EQ(0, h.GetMaxValue(50, v));
  EXPECT_EQ(5.0f, v);
  // At 100 the peak has an age of exactly 100 and is gone, which leaves the 2 recorded at 20.
  ASSERT_EQ(0, h.GetMaxValue(100, v));
  EXPECT_EQ(2.0f, v);
  v = 42.0f;
  EXPECT_EQ(-1, h.GetMaxValue(200, v));
  EXPECT_EQ(42.0f, v);
}

TEST(WindowedMaxHistory, EqualValuesAreAllKept) {
  WindowedMaxHistory h;
  ASSERT_EQ(0, h.SetWindowSize(8, 100));
  h.AddEvent(0, 1.0f);
  h.AddEvent(10, 1.0f);
  h.AddEvent(20, 1.0f);
  float v = 0.0f;
  // At 119 only the event from time 20 is left, with an age of 99; one tick later it goes too.
  ASSERT_EQ(0, h.GetMaxValue(119, v));
  EXPECT_EQ(1.0f, v);
  EXPECT_EQ(-1, h.GetMaxValue(120, v));
}

TEST(WindowedMaxHistory, TinyCapacityIsRaisedToTwoAndUnconfiguredHoldsThree) {
  WindowedMaxHistory h;
  EXPECT_EQ(3u, h.GetCapacity());
  for (uint64 t = 0; t < 10; t++) h.AddEvent(t, static_cast<float>(t));
  EXPECT_EQ(1u, h.GetNumEvents());  // window 0: each event expires at the next call
  ASSERT_EQ(0, h.SetWindowSize(0, 1000));
  EXPECT_EQ(2u, h.GetCapacity());
  // The values fall from 10 to 1, so the first is the peak and has to be carried over at each of
  // the eight overflows.
  for (uint64 t = 0; t < 10; t++) h.AddEvent(t, static_cast<float>(10 - t));
  EXPECT_EQ(2u, h.GetNumEvents());
  float v = 0.0f;
  ASSERT_EQ(0, h.GetMaxValue(10, v));
  EXPECT_EQ(10.0f, v);
}

TEST(WindowedMaxHistory, MaximumMatchesABruteForceWindowOverRandomValues) {
  WindowedMaxHistory h;
  ASSERT_EQ(0, h.SetWindowSize(64, 50));
  std::srand(7);
  float values[1000];
  for (uint64 t = 0; t < 1000; t++) {
    // Only 20 different values in a window of 50 events make ties frequent.
    values[t] = static_cast<float>(std::rand() % 20);
    h.AddEvent(t, values[t]);
    float expected = values[t];
    // An event of age 50 has expired, so the window covers t - 49 to t. For small t the start is
    // 0, because the unsigned subtraction would wrap. The capacity of 64 is above 50, so no event
    // is lost to overflow here.
    for (uint64 u = (t >= 49) ? t - 49 : 0; u <= t; u++) expected = std::max(expected, values[u]);
    float v = -1.0f;
    ASSERT_EQ(0, h.GetMaxValue(t, v));
    ASSERT_EQ(expected, v) << "at " << t;
  }
}

TEST(WindowedMaxHistory, FailedReservationKeepsTheOldSettings) {
  WindowedMaxHistory h;
  ASSERT_EQ(0, h.SetWindowSize(4, 100));
  h.AddEvent(0, 3.0f);
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(-1, h.SetWindowSize(1000, 5));
  korvel::SetFailingAllocations(0);
  EXPECT_EQ(4u, h.GetCapacity());
  EXPECT_EQ(100u, h.GetWindowLength());
  // The events are forgotten before the reservation is tried, so they are gone although the
  // settings stay.
  EXPECT_EQ(0u, h.GetNumEvents());
  float v = 0.0f;
  EXPECT_EQ(-1, h.GetMaxValue(1, v));
}

TEST(WindowedMaxHistory, PrintNodeTreeListsEveryNode) {
  WindowedMaxHistory h;
  ASSERT_EQ(0, h.SetWindowSize(4, 100));
  h.AddEvent(0, 2.0f);
  h.AddEvent(1, 1.0f);
  ::testing::internal::CaptureStdout();
  h.PrintNodeTree("t");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("NODE TREE root="));
  // The root is printed with one space and its child with two, so this line and the next find one
  // node on each level.
  EXPECT_NE(std::string::npos, out.find("\n e="));
  EXPECT_NE(std::string::npos, out.find("\n  e="));
  EXPECT_NE(std::string::npos, out.find("value=1.000000"));
}

}  // namespace
}  // namespace vexo
