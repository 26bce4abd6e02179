/*
 * Checks the version parser and the folder check, the latter against a real folder on disk. Tests
 * on the fixture get a fresh temporary folder, write a version file where they need one, and
 * compare the returned status with the collected log lines. They expect the running release to be
 * 4.6.1, so their numbers must move with it. The parser test needs no folder and runs a table of
 * lines through ParseTemplatesVersionLine.
 */
#include "app/util/TemplatesFolderVersion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/util/UtilTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// A templates folder of its own in the temporary folder, removed afterwards.
class TemplatesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/cued-templates-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder = pattern;
  }
  void TearDown() override {
    // rmdir takes empty folders only, so removal runs from the file outwards; where no version
    // file was written the first two calls fail and that is ignored.
    unlink((folder + "/_support/_version.txt").c_str());
    rmdir((folder + "/_support").c_str());
    rmdir(folder.c_str());
  }
  void WriteVersion(const std::string& text) {
    mkdir((folder + "/_support").c_str(), 0700);
    FILE* f = fopen((folder + "/_support/_version.txt").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string folder;
};

TEST_F(TemplatesFolder, ThisReleaseGivesZeroAndLogsNothing) {
  WriteVersion("4.6.1\nsecond line\n");
  testing::CollectedLog log;
  EXPECT_EQ(0, CheckTemplatesFolderVersion(korvel::String(folder.c_str()), true));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(TemplatesFolder, AnotherVersionLogsTheWrongVersionLine) {
  WriteVersion("  4.5.9  \n");
  testing::CollectedLog log;
  EXPECT_EQ(-1, CheckTemplatesFolderVersion(korvel::String(folder.c_str()), true));
  const std::string expected =
      "Templates folder is the wrong version:  expected v4.6.1, found "
      "4.5.9 in [" +
      folder + "/_support/_version.txt]";
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ(expected, log.Lines()[0]);
}

TEST_F(TemplatesFolder, MissingFileAndMissingFolderEachLogTheirLine) {
  testing::CollectedLog log;
  // The folder exists but has no version file; the trailing slash must not show up doubled in the
  // logged path.
  EXPECT_EQ(-1, CheckTemplatesFolderVersion(korvel::String((folder + "/").c_str()), true));
  EXPECT_EQ(-1, CheckTemplatesFolderVersion(korvel::String((folder + "/nothere").c_str()), true));
  // With logging off the result is still -1, but no third line is added.
  EXPECT_EQ(-1, CheckTemplatesFolderVersion(korvel::String((folder + "/nothere").c_str()), false));
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_EQ("Templates version file [" + folder + "/_support/_version.txt] not found!",
            log.Lines()[0]);
  EXPECT_EQ("Couldn't open templates folder [" + folder + "/nothere]!", log.Lines()[1]);
}

TEST(TemplatesVersionLine, ReadsThreeNumbersTheWayStrtolDoes) {
  const struct {
    const char* line;
    korvel::uint32 packed;
  } cases[] = {
      {"4.6.1", 0x040601},   {"  4.6.1\n", 0x040601}, {"4.6", 0x040600}, {"r4.6.1", 0x000601},
      {"4.6.257", 0x040601}, {"..4..6.1", 0x040601},  {"", 0},           {"4.6.1.9", 0x040601},
  };
  for (const auto& c : cases) EXPECT_EQ(c.packed, ParseTemplatesVersionLine(c.line)) << c.line;
}

}  // namespace
}  // namespace vexo
