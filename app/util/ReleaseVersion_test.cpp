/*
 * Pins the release number, date and title to literal values, so a new release has to update the
 * expected texts here along with the constants. The title tests also cover the null prefix, the
 * cut at the buffer's end and the buffer each thread has of its own.
 */
#include "app/util/ReleaseVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vexo {
namespace {

TEST(ReleaseVersion, PackedVersionAndDateAreTheBuildsConstants) {
  EXPECT_EQ(263681u, GetKZReleaseVersion());
  EXPECT_EQ(0x00040601u, GetKZReleaseVersion());
  EXPECT_STREQ("Jan  2 2008 02:02:52", GetKZReleaseVersionDateString());
  EXPECT_TRUE(IsReleaseFullyQualified());
}

TEST(ReleaseVersion, TitleForEachPrefixAndCredit) {
  struct Case {
    const char* prefix;
    bool credit;
    std::string title;
  };
  const std::string maker = std::string("by ") + KZ_RELEASE_MAKER_NAME + " ";
  const Case cases[] = {
      {"", false, "v4.6.1 (Build #8819, Jan  2 2008)"},
      {nullptr, false, "v4.6.1 (Build #8819, Jan  2 2008)"},
      {"Vantrel", false, "Vantrel v4.6.1 (Build #8819, Jan  2 2008)"},
      {"kzgrxd", true, "kzgrxd v4.6.1 " + maker + "(Build #8819, Jan  2 2008)"},
      {"", true, "v4.6.1 " + maker + "(Build #8819, Jan  2 2008)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.title, GetKZReleaseVersionTitle(c.prefix, c.credit))
        << (c.prefix ? c.prefix : "null");
  }
}

TEST(ReleaseVersion, VeryLongPrefixIsCutNotOverrun) {
  // The 256-byte buffer keeps 255 characters and the terminator, so the prefix alone fills it and
  // no version text remains.
  const std::string prefix(1000, 'p');
  const std::string title = GetKZReleaseVersionTitle(prefix.c_str(), true);
  EXPECT_EQ(255u, title.size());
  EXPECT_EQ(prefix.substr(0, 255), title);
}

TEST(ReleaseVersion, EachThreadHasItsOwnTitleBuffer) {
  const char* mine = GetKZReleaseVersionTitle("main", false);
  // With one buffer for all threads, this call would overwrite the text behind mine; join makes
  // sure it has finished before the check.
  std::thread other([] { (void)GetKZReleaseVersionTitle("other", true); });
  other.join();
  EXPECT_STREQ("main v4.6.1 (Build #8819, Jan  2 2008)", mine);
}

}  // namespace
}  // namespace vexo
