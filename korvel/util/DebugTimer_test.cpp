/*
 * Drives DebugTimer with a hand-moved clock and compares the log lines it produces with exact
 * text. The fixture registers a collecting log callback before each test and removes it
 * afterwards. Each timer lives in an inner block, because the lines are written by its destructor
 * and must exist before Lines() is called.
 */
#include "korvel/util/DebugTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Shared by the tests in this file, so SetUp resets it; the timer takes a plain function pointer,
// which cannot carry state of its own.
uint64 fakeNow = 0;
uint64 FakeClock() { return fakeNow; }

class LineCollector : public LogLineCallback {
 public:
  void LogLine(long, int level, const char* line) override {
    // The level is put in front of the text so that one string comparison checks both.
    lines.push_back(std::to_string(level) + " " + line);
  }
  std::vector<std::string> lines;
};

class DebugTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeNow = 1000000;
    ASSERT_EQ(B_NO_ERROR, PutLogCallback(_ref));
  }
  void TearDown() override { RemoveLogCallback(_ref); }
  std::vector<std::string> Lines() {
    _ref()->Flush();
    return static_cast<LineCollector*>(_ref())->lines;
  }

  // Created as a LineCollector and never reassigned, which is what makes the static_cast in
  // Lines() valid.
  LogCallbackRef _ref{new LineCollector};
};

using Strings = std::vector<std::string>;

TEST_F(DebugTimerTest, LogsMillisecondsForLongModesAndMicrosecondsForShortOnes) {
  {
    DebugTimer timer("load", 0, 0, LOG_LEVEL_DEBUG, FakeClock);
    fakeNow += 2500;
    timer.SetMode(7);
    fakeNow += 300;
    timer.SetMode(0);
    fakeNow += 100;
    // The last 100 microseconds are still running here; the destructor adds them, and 2600 is
    // logged as 2 milliseconds.
    EXPECT_EQ(2500u, timer.GetElapsedMicros(0));
    EXPECT_EQ(300u, timer.GetElapsedMicros(7));
  }
  EXPECT_EQ(Strings({"5 load: mode 0: 2 milliseconds elapsed",
                     "5 load: mode 7: 300 microseconds elapsed"}),
            Lines());
}

TEST_F(DebugTimerTest, ModesBelowTheMinimumAreNotLogged) {
  {
    // The single mode ends with 2500 microseconds, below the minimum of 5000.
    DebugTimer timer("quick", 5000, 0, LOG_LEVEL_INFO, FakeClock);
    fakeNow += 2500;
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(DebugTimerTest, SettingTheCurrentModeChangesNothingAndDisabledLogsNothing) {
  {
    // With a minimum of 0 the total of 20 would be logged, so only SetEnabled(false) can keep the
    // log empty.
    DebugTimer timer("t", 0, 3, LOG_LEVEL_INFO, FakeClock);
    fakeNow += 10;
    timer.SetMode(3);
    fakeNow += 10;
    EXPECT_EQ(3u, timer.GetMode());
    EXPECT_EQ(0u, timer.GetElapsedMicros(3));  // the running stretch is banked on a change only
    timer.SetEnabled(false);
  }
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace korvel
