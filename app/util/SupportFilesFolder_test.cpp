// Tests of choosing, creating and checking the support folder, on real folders below a private
// temporary folder of the test.
#include "app/util/SupportFilesFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/util/UtilityFunctions.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// ScopedVariable: sets (or, with null, removes) an environment variable and restores it.
class ScopedVariable {
 public:
  // Copies the old value before changing it, since the pointer from getenv may not survive setenv.
  // The _had flag tells a variable that was set but empty from one that was not set, so each is
  // restored as it was.
  ScopedVariable(const char* name, const char* value) : _name(name) {
    const char* old = getenv(name);
    _had = (old != nullptr);
    if (_had) _old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (_had) {
      setenv(_name.c_str(), _old.c_str(), 1);
    } else {
      unsetenv(_name.c_str());
    }
  }

 private:
  std::string _name;
  std::string _old;
  bool _had = false;
};

class SupportFilesFolderTest : public ::testing::Test {
 protected:
  // mkdtemp writes over the X's in place, hence the writable string. The reset keeps a folder
  // selected by earlier code in this process from answering for this test.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "supportXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    _root = pattern + "/";
    ResetSupportFilesDirectory();
  }
  void TearDown() override {
    ResetSupportFilesDirectory();
    const std::string cmd = "rm -rf '" + _root + "'";
    (void)system(cmd.c_str());
  }

  // Gives the permission bits without the file type. A path that can't be examined gives 0, which
  // the tests use to mean that nothing is there.
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return (lstat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0;
  }

  std::string _root;
};

TEST_F(SupportFilesFolderTest, TheWordWinsOverTheVariableWhichWinsOverTheDefault) {
  const std::string runtime = _root + "run";
  ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
  ScopedVariable xdg("XDG_RUNTIME_DIR", runtime.c_str());
  const std::string fromVariable = _root + "env/support";
  const std::string fromWord = _root + "word";
  // Each row takes away one source. The third has an empty word and an empty variable, and both
  // must count as absent, not as a path.
  const struct {
    const char* word;
    const char* variable;
    korvel::uint32 instance;
    std::string expected;
  } cases[] = {
      {fromWord.c_str(), fromVariable.c_str(), 3, fromWord + "/"},
      {nullptr, fromVariable.c_str(), 3, fromVariable + "/"},
      {"", "", 3, runtime + "/vantrel/3/supportfiles/"},
      {nullptr, nullptr, 0, runtime + "/vantrel/0/supportfiles/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Lives for one pass of the loop, so the variable is put back before the next row sets its
    // own.
    ScopedVariable variable(SUPPORT_DIR_VARIABLE, c.variable);
    korvel::String error;
    // Selections follow one another without a reset, so this also shows that a new success
    // replaces the earlier choice.
    ASSERT_EQ(korvel::B_NO_ERROR, SelectSupportFilesDirectory(c.word, c.instance, error))
        << error.Cstr();
    EXPECT_EQ(c.expected, GetSupportFilesDirectoryPath().Cstr());
    EXPECT_EQ(0700u, ModeOf(c.expected)) << "created private";
    EXPECT_EQ(c.expected + "a.wav", GetSupportFilePath("a.wav").Cstr());
  }
  // Every instance has a folder of its own, and the parents are private too.
  EXPECT_EQ(0700u, ModeOf(runtime + "/vantrel"));
  EXPECT_EQ(0700u, ModeOf(runtime + "/vantrel/3"));
}

TEST_F(SupportFilesFolderTest, WithoutARuntimeFolderTheDefaultIsBelowTheHomeCache) {
  ScopedVariable xdg("XDG_RUNTIME_DIR", nullptr);
  // _root already ends in "/", so the expected paths also show that no second slash is added.
  ScopedVariable home("HOME", _root.c_str());
  ScopedVariable variable(SUPPORT_DIR_VARIABLE, nullptr);
  EXPECT_EQ(_root + ".cache/vantrel/7/supportfiles/",
            GetDefaultSupportFilesDirectoryPath(7).Cstr());
  // Before any selection a client reads instance 0's folder, without creating it.
  EXPECT_EQ(_root + ".cache/vantrel/0/supportfiles/", GetSupportFilesDirectoryPath().Cstr());
  // 0 means the folder is missing: asking for the path must not create even the first parent.
  EXPECT_EQ(0u, ModeOf(_root + ".cache"));
  // A relative word is taken from the current folder.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  EXPECT_EQ(std::string(cwd) + "/rel/", ResolveSupportFilesDirectoryPath("rel", 0).Cstr());
}

TEST_F(SupportFilesFolderTest, ALinkAFileOrAForeignFolderIsRefusedAndTheChoiceStays) {
  const std::string good = _root + "good";
  korvel::String error;
  // Selects a good folder first, so that there is a choice for the refusals below to leave
  // unchanged.
  ASSERT_EQ(korvel::B_NO_ERROR, SelectSupportFilesDirectory(good.c_str(), 0, error));

  const std::string link = _root + "link";
  // The link leads to the folder just accepted, so being a link is the only reason left to refuse
  // it.
  ASSERT_EQ(0, symlink(good.c_str(), link.c_str()));
  const std::string file = _root + "file";
  ASSERT_EQ(0, close(creat(file.c_str(), 0600)));
  struct Case {
    std::string path;
    const char* why;
  };
  // The third path runs through a plain file. Its lstat fails, so creation is tried: mkdir on the
  // file itself gives EEXIST and is passed over, then mkdir of "below" gives ENOTDIR, whose system
  // text is expected here.
  std::vector<Case> cases = {{link, "it is a symbolic link"},
                             {file, "it is not a folder"},
                             {file + "/below", "Not a directory"}};
  const std::string foreign = _root + "foreign";
  if (geteuid() == 0) {  // only the superuser can hand a folder to another user
    ASSERT_EQ(0, mkdir(foreign.c_str(), 0700));
    // The effective user is 0 here, so an owner of 65534 can't match. Run as another user, the
    // test leaves this case out.
    ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
    cases.push_back({foreign, "it belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that a message from the previous case can't satisfy this one.
    error = "";
    EXPECT_EQ(korvel::B_ERROR, SelectSupportFilesDirectory(c.path.c_str(), 0, error));
    // The path in the message carries the "/" added on resolving, even when it names a file or a
    // link.
    EXPECT_EQ("Support folder [" + c.path + "/] refused: " + c.why + "\n", error.Cstr());
    // Checked after every refusal, because a failed selection must not clear or replace the stored
    // folder.
    EXPECT_EQ(good + "/", GetSupportFilesDirectoryPath().Cstr());
  }
}

}  // namespace
}  // namespace vexo
