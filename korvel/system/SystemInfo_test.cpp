/*
 * Checks the folder queries against a controlled HOME and against what the process itself reports.
 * HomeGuard swaps the environment variable for the length of a scope, so the tests that depend on
 * it do not affect the others. Failing queries are given a string with known content to show that
 * it is left alone.
 */
#include "korvel/system/SystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Sets HOME for one test and puts the old value back.
class HomeGuard {
 public:
  explicit HomeGuard(const char* value) {
    const char* old = getenv("HOME");
    _hadHome = (old != nullptr);
    // The old value is copied, because the pointer from getenv may not survive the setenv or
    // unsetenv below.
    if (_hadHome) _saved = old;
    if (value != nullptr) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  // An unset HOME is restored as unset, not as an empty value.
  ~HomeGuard() {
    if (_hadHome) {
      setenv("HOME", _saved.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  bool _hadHome;
  std::string _saved;
};

TEST(GetOSName, IsLinux) { EXPECT_STREQ("Linux", GetOSName()); }

TEST(GetSystemPath, HomeFoldersEndWithOneSlash) {
  // Both spellings of HOME must give the same paths, with no doubled slash.
  for (const char* home : {"/home/op", "/home/op/"}) {
    HomeGuard guard(home);
    String path;
    ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_DESKTOP, path)) << home;
    EXPECT_STREQ("/home/op/Desktop/", path.Cstr()) << home;
    ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_DOCUMENTS, path)) << home;
    EXPECT_STREQ("/home/op/Documents/", path.Cstr()) << home;
    ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_USERHOME, path)) << home;
    EXPECT_STREQ("/home/op/", path.Cstr()) << home;
  }
}

TEST(GetSystemPath, WithoutHomeTheHomeFoldersFailAndLeaveThePathAlone) {
  HomeGuard guard(nullptr);
  String path("unchanged");
  // 3, 4 and 5 are the home, desktop and documents folders, all derived from HOME.
  for (uint32 which : {3u, 4u, 5u}) {
    EXPECT_EQ(B_ERROR, GetSystemPath(which, path)) << which;
    EXPECT_STREQ("unchanged", path.Cstr());
  }
}

TEST(GetSystemPath, FixedAndProcessFolders) {
  String path;
  ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_ROOT, path));
  EXPECT_STREQ("/", path.Cstr());
  ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_TEMPFILES, path));
  EXPECT_STREQ("/tmp/", path.Cstr());

  char cwd[2048];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_CURRENT, path));
  // In the root folder getcwd already returns "/", so no slash is expected to be added.
  EXPECT_EQ(std::string(cwd) + ((std::string(cwd) == "/") ? "" : "/"), path.Cstr());

  ASSERT_EQ(B_NO_ERROR, GetSystemPath(SYSTEM_PATH_EXECUTABLE, path));
  EXPECT_TRUE(path.EndsWith("/"));
  // Finding the test program by name in the folder shows that the file name was cut off at the
  // right place.
  EXPECT_EQ(0, access((std::string(path.Cstr()) + "korvel_system_test").c_str(), X_OK));

  String unchanged("x");
  // 7 equals NUM_SYSTEM_PATHS, the first number past the valid ones.
  EXPECT_EQ(B_ERROR, GetSystemPath(7, unchanged));
  EXPECT_STREQ("x", unchanged.Cstr());
}

}  // namespace
}  // namespace korvel
