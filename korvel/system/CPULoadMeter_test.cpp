#include "korvel/system/CPULoadMeter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// A /proc/stat stand-in in a folder of the test's own.
class CPULoadMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/korvel-cpuload-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    _folder = folder;
    _path = _folder + "/stat";
  }
  void TearDown() override {
    unlink(_path.c_str());
    rmdir(_folder.c_str());
  }
  void Write(const std::string& text) { std::ofstream(_path) << text; }

  std::string _folder;
  std::string _path;
};

TEST_F(CPULoadMeterTest, FirstCallMeasuresSinceBootAndAnUnchangedSecondGivesOne) {
  Write("cpu 10 0 10 80\ncpu0 10 0 10 80\nintr 5\n");
  CPULoadMeter meter(_path.c_str());
  EXPECT_FLOAT_EQ(0.2f, meter.GetCPULoad());
  EXPECT_FLOAT_EQ(1.0f, meter.GetCPULoad());
  Write("cpu 40 0 10 130\n");  // 30 busy and 50 idle ticks later
  EXPECT_FLOAT_EQ(1.0f - 50.0f / 80.0f, meter.GetCPULoad());
}

TEST_F(CPULoadMeterTest, LineFormsAreReadAsTheyCome) {
  struct Case {
    const char* text;
    float load;
  };
  const Case cases[] = {
      {"cpu  30,10\t10 50 999 999\n", 0.5f},     // separators ",", blank and tab; extra fields
      {"cpu0 1 1 1 1\ncpu 25 25 0 50\n", 0.5f},  // "cpu0" is not the summary line
      {"cpu 50 50\n", 1.0f},                     // missing fields count as 0
      {"cpu 0 0 0 100", 0.0f},                   // no final newline
  };
  for (const Case& c : cases) {
    Write(c.text);
    CPULoadMeter meter(_path.c_str());
    EXPECT_FLOAT_EQ(c.load, meter.GetCPULoad()) << c.text;
  }
}

TEST_F(CPULoadMeterTest, UnreadableFileOrNoSummaryLineGivesMinusOne) {
  CPULoadMeter missing((_folder + "/absent").c_str());
  EXPECT_FLOAT_EQ(-1.0f, missing.GetCPULoad());
  Write("cpu0 1 2 3 4\nintr 5\n");
  CPULoadMeter noSummary(_path.c_str());
  EXPECT_FLOAT_EQ(-1.0f, noSummary.GetCPULoad());
  // A long line whose later piece happens to start with "cpu " is not a line start.
  Write(std::string(1500, 'x') + "cpu 1 1 1 1\n");
  EXPECT_FLOAT_EQ(-1.0f, noSummary.GetCPULoad());
}

TEST_F(CPULoadMeterTest, CalculationUsesTheDifferencesSinceThePreviousSample) {
  CPULoadMeter meter(_path.c_str());
  EXPECT_FLOAT_EQ(0.75f, meter.CalculateCPULoad(25, 100));
  EXPECT_FLOAT_EQ(1.0f, meter.CalculateCPULoad(25, 100));
  EXPECT_FLOAT_EQ(0.0f, meter.CalculateCPULoad(125, 200));
}

// Seeded garbage in the file: every call answers -1 or a finite number, never crashes.
TEST_F(CPULoadMeterTest, GarbageFilesGiveMinusOneOrAFiniteLoad) {
  std::mt19937 rng(27);
  const char alphabet[] = "cpu 0123456789,\t\n-+xe.\xff";
  CPULoadMeter meter(_path.c_str());
  for (int round = 0; round < 300; round++) {
    std::string text = (rng() % 2) ? "cpu " : "";
    const size_t n = rng() % 3000;
    for (size_t i = 0; i < n; i++) text.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
    Write(text);
    const float load = meter.GetCPULoad();
    EXPECT_TRUE((load == -1.0f) || std::isfinite(load)) << round;
  }
}

TEST(CPULoadMeter, TheComputersOwnCountersGiveALoadBetweenZeroAndOne) {
  CPULoadMeter meter;
  const float load = meter.GetCPULoad();
  if (load < 0.0f) GTEST_SKIP() << "no readable /proc/stat here";
  EXPECT_LE(0.0f, load);
  EXPECT_GE(1.0f, load);
}

}  // namespace
}  // namespace korvel
