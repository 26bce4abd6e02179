/*
 * Checks the logging functions from outside, through what reaches standard output, the log file
 * and registered callbacks. Tests that change the process-wide levels, folder, clock or registry
 * run in a fixture that puts those back afterwards; tests of pure functions, or of a line callback
 * fed by hand, do without it. A fixed clock makes preambles and file names predictable. Recording
 * callbacks are usually handed to the registry and then read through a raw pointer, which stays
 * valid until the registry is cleared.
 */
#include "korvel/system/Log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Local time 12/15 09:33:07 of the current year.
long December15At093307() {
  // Only the year comes from the real clock. The fields are local time and are formatted back in
  // local time, so the expected text is the same in any time zone.
  time_t now = time(nullptr);
  struct tm fields;
  localtime_r(&now, &fields);
  fields.tm_mon = 11;
  fields.tm_mday = 15;
  fields.tm_hour = 9;
  fields.tm_min = 33;
  fields.tm_sec = 7;
  // With -1, mktime works out itself whether daylight saving applies on that date. The flag copied
  // from today could shift the hour when the test runs in summer.
  fields.tm_isdst = -1;
  return static_cast<long>(mktime(&fields));
}

// The text is a copy because the pointer given to LogLine is valid only during the call.
struct Line {
  int level;
  std::string text;
};

// Records every complete line it is given.
class RecordingLineCallback : public LogLineCallback {
 public:
  void LogLine(long, int level, const char* line) override { lines.push_back({level, line}); }
  std::vector<Line> lines;
};

// Records the raw text of every call, and optionally logs from inside its own call.
class RecordingCallback : public LogCallback {
 public:
  // The order vector is borrowed and may be shared by several callbacks, each adding its name, so
  // it must outlive the last logging call that reaches them.
  explicit RecordingCallback(std::vector<std::string>* order = nullptr, const char* name = "")
      : _order(order), _name(name) {}
  void Log(long, int level, const char* format, va_list args) override {
    // Texts longer than 4095 characters are cut here. The argument list is consumed by this one
    // formatting call.
    char buf[4096];
    vsnprintf(buf, sizeof(buf), format, args);
    texts.push_back(buf);
    levels.push_back(level);
    if (_order) _order->push_back(_name);
    // Nothing in this class stops the recursion: the test relies on the logger dropping the nested
    // line, otherwise each call would start another.
    if (logFromInside) LogTime(LOG_LEVEL_CRITICAL, "nested line\n");
  }
  void Flush() override { flushes++; }
  std::vector<std::string> texts;
  std::vector<int> levels;
  bool logFromInside = false;
  int flushes = 0;

 private:
  std::vector<std::string>* _order;
  std::string _name;
};

// Returns an empty string for a file that cannot be opened as well as for an empty one, so a test
// that cares about the difference must check existence separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Leaves the process-wide logging state as a fresh process has it, and gives each test its own
// folder for log files.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "korvel-log-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. The range copied
    // from the string has no terminating NUL, hence the push_back.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_NE(nullptr, mkdtemp(buf.data()));
    folder = buf.data();
    ASSERT_EQ(B_NO_ERROR, SetLogFileFolder(folder.c_str()));
  }
  void TearDown() override {
    // Callbacks go first because the level changes below are announced as log lines, and a
    // recorder may still point to an order vector that was local to the finished test.
    ClearLogCallbacks();
    SetLogTimeSource(nullptr);
    // The level drops to none before the announcement is made, so that line opens or extends no
    // file. Resetting the folder then closes a file left open, before its directory is removed.
    SetFileLogLevel(LOG_LEVEL_NONE);
    SetConsoleLogLevel(LOG_LEVEL_INFO);
    SetLogFileFolder(nullptr);
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  std::string folder;
};

TEST(LogDeathTest, LoggingWithoutSetupExitsWithStatusTen) {
  // The statement runs in a child process, so releasing the setup and exiting there leaves the
  // other tests their setup.
  EXPECT_EXIT(
      {
        testing::ReleaseTestSetup();
        LogTime(LOG_LEVEL_INFO, "too early\n");
      },
      ::testing::ExitedWithCode(10), "");
}

TEST(LogLevels, NamesKeywordsAndParsingFollowTheTable) {
  const char* names[] = {"None",          "Critical Errors Only",
                         "Errors Only",   "Warnings and Errors Only",
                         "Informational", "Debug",
                         "Trace"};
  const char* keywords[] = {"none", "critical", "errors", "warnings", "info", "debug", "trace"};
  for (int i = 0; i < 7; i++) {
    EXPECT_STREQ(names[i], GetLogLevelName(i));
    EXPECT_STREQ(keywords[i], GetLogLevelKeyword(i));
    EXPECT_EQ(i, ParseLogLevelKeyword(keywords[i]));
  }
  // The values sit just below the range, just above it (the last level is 6) and far outside it.
  for (int bad : {-1, 7, 100}) {
    EXPECT_STREQ("???", GetLogLevelName(bad));
    EXPECT_STREQ("???", GetLogLevelKeyword(bad));
  }
}

TEST(LogLevels, KeywordParsingIsExactAndCaseSensitive) {
  // The last entry is the placeholder GetLogLevelKeyword returns for unknown levels; it must not
  // parse back into a level.
  for (const char* bad : {"Info", "infos", " info", "info ", "", "???"}) {
    EXPECT_EQ(-1, ParseLogLevelKeyword(bad)) << bad;
  }
  EXPECT_EQ(-1, ParseLogLevelKeyword(nullptr));
}

TEST(LogPreamble, InformationalLineAtGivenTime) {
  // Exactly large enough: the preamble has 19 characters, 3 for the bracket, letter and space, 5
  // for the date, 1 space, 8 for the time and 2 for the closing bracket and space, plus the NUL.
  char buf[20];
  EXPECT_EQ(19, GetStandardLogLinePreamble(buf, LOG_LEVEL_INFO, December15At093307()));
  EXPECT_STREQ("[I 12/15 09:33:07] ", buf);
}

TEST(LogPreamble, EachLevelHasItsLetterAndUnknownLevelsAQuestionMark) {
  const std::pair<int, char> cases[] = {{0, 'N'}, {1, 'C'}, {2, 'E'}, {3, 'W'}, {4, 'I'},
                                        {5, 'D'}, {6, 'T'}, {7, '?'}, {-1, '?'}};
  for (const auto& c : cases) {
    char buf[20];
    EXPECT_EQ(19, GetStandardLogLinePreamble(buf, c.first, December15At093307()));
    EXPECT_EQ(c.second, buf[1]) << c.first;
  }
}

TEST_F(LogTest, DefaultLevelsShowInfoOnConsoleAndDebugOnlyToCallbacks) {
  SetLogTimeSource(&December15At093307);
  // The registry's counted reference keeps the recorder alive after the temporary reference is
  // gone, so the raw pointer can be read until TearDown clears the registry.
  RecordingCallback* cb = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  ::testing::internal::CaptureStdout();
  LogTime(LOG_LEVEL_INFO, "shown %d\n", 4);
  LogTime(LOG_LEVEL_DEBUG, "hidden %d\n", 5);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("[I 12/15 09:33:07] shown 4\n", out);
  ASSERT_EQ(2u, cb->texts.size());
  EXPECT_EQ("shown 4\n", cb->texts[0]);
  EXPECT_EQ("hidden 5\n", cb->texts[1]);
  EXPECT_EQ(LOG_LEVEL_DEBUG, cb->levels[1]);
  // The file level is still none, so neither line may have created a file; the shell test succeeds
  // only when the folder listing is empty.
  EXPECT_EQ(0, system(("test -z \"$(ls -A '" + folder + "')\"").c_str()));
}

TEST_F(LogTest, LogContinuesALineWithoutPreamble) {
  SetLogTimeSource(&December15At093307);
  ::testing::internal::CaptureStdout();
  LogTime(LOG_LEVEL_WARNING, "part one, ");
  Log(LOG_LEVEL_WARNING, "part %s\n", "two");
  EXPECT_EQ("[W 12/15 09:33:07] part one, part two\n", ::testing::internal::GetCapturedStdout());
}

// The new level is in force before the announcement is logged, so a level 5 announcement passes a
// file level of 5 and itself opens the file. The name is month 12, day 15, hour 09 and minute 33.
TEST_F(LogTest, SettingFileLevelFiveCreatesTheMinuteFileWithItsAnnouncement) {
  SetLogTimeSource(&December15At093307);
  ASSERT_EQ(B_NO_ERROR, SetFileLogLevel(LOG_LEVEL_DEBUG));
  EXPECT_EQ(LOG_LEVEL_DEBUG, GetFileLogLevel());
  std::string path = folder + "/12150933.log";
  EXPECT_EQ("[D 12/15 09:33:07] File logging level set to: Debug\n", ReadFile(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // Octal 0133 covers execute for the owner and write and execute for group and others. Mode 0644
  // has none of these bits, and a umask can only remove more.
  EXPECT_EQ(0u, st.st_mode & 0133u);  // never executable, never writable by others
}

// Here the announcement, at level 5, is above the file level of 4, so setting the level leaves no
// file behind, and neither does the debug line.
TEST_F(LogTest, FileLevelFourWaitsForALineOfLevelFour) {
  SetLogTimeSource(&December15At093307);
  ASSERT_EQ(B_NO_ERROR, SetFileLogLevel(LOG_LEVEL_INFO));
  std::string path = folder + "/12150933.log";
  EXPECT_NE(0, access(path.c_str(), F_OK));
  LogTime(LOG_LEVEL_DEBUG, "too detailed\n");
  EXPECT_NE(0, access(path.c_str(), F_OK));
  ::testing::internal::CaptureStdout();
  LogTime(LOG_LEVEL_INFO, "now\n");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("[I 12/15 09:33:07] now\n", ReadFile(path));
}

TEST_F(LogTest, FileOfTheSameMinuteIsAppendedNotEmptied) {
  SetLogTimeSource(&December15At093307);
  std::string path = folder + "/12150933.log";
  {
    // The inner scope closes the stream, so the earlier line is on disk before the logger opens
    // the same file.
    std::ofstream earlier(path);
    earlier << "line of an earlier process\n";
  }
  ASSERT_EQ(B_NO_ERROR, SetFileLogLevel(LOG_LEVEL_DEBUG));
  EXPECT_EQ(
      "line of an earlier process\n"
      "[D 12/15 09:33:07] File logging level set to: Debug\n",
      ReadFile(path));
}

TEST_F(LogTest, SymbolicLinkAtTheFileNameIsNotFollowed) {
  SetLogTimeSource(&December15At093307);
  // The target exists and is empty beforehand. Had the link been followed, the announcement would
  // have been appended to it.
  std::string target = folder + "/target";
  { std::ofstream t(target); }
  ASSERT_EQ(0, symlink(target.c_str(), (folder + "/12150933.log").c_str()));
  RecordingCallback* cb = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  ASSERT_EQ(B_NO_ERROR, SetFileLogLevel(LOG_LEVEL_DEBUG));
  EXPECT_EQ("", ReadFile(target));
  ASSERT_EQ(1u, cb->texts.size());  // the callbacks still get the line
}

TEST_F(LogTest, ConsoleLevelIsAnnouncedAndMaxLevelIsTheLarger) {
  RecordingCallback* cb = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  ASSERT_EQ(B_NO_ERROR, SetConsoleLogLevel(LOG_LEVEL_ERROR));
  EXPECT_EQ(LOG_LEVEL_ERROR, GetConsoleLogLevel());
  ASSERT_EQ(1u, cb->texts.size());
  EXPECT_EQ("Console logging level set to: Errors Only\n", cb->texts[0]);
  // The console is at 2 and the file at none (0), so the maximum is 2. The file level then goes to
  // 7, which is kept although no such level exists, and becomes the maximum.
  EXPECT_EQ(LOG_LEVEL_ERROR, GetMaxLogLevel());
  ASSERT_EQ(B_NO_ERROR, SetFileLogLevel(7));
  EXPECT_EQ(7, GetMaxLogLevel());
  EXPECT_EQ("File logging level set to: ???\n", cb->texts[1]);
}

TEST_F(LogTest, CallbacksAreCalledInRegistrationOrderAndKeepTheirPlace) {
  std::vector<std::string> order;
  LogCallbackRef a(new RecordingCallback(&order, "a"));
  LogCallbackRef b(new RecordingCallback(&order, "b"));
  LogCallbackRef c(new RecordingCallback(&order, "c"));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(c));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(a));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(b));
  // Registering c a second time succeeds but neither moves it behind b nor makes it run twice.
  // Trace lines are above the console level, so only the callbacks see them.
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(c));
  LogTime(LOG_LEVEL_TRACE, "x\n");
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), order);
  ASSERT_EQ(B_NO_ERROR, RemoveLogCallback(a));
  order.clear();
  LogTime(LOG_LEVEL_TRACE, "x\n");
  EXPECT_EQ((std::vector<std::string>{"c", "b"}), order);
}

TEST_F(LogTest, RemovingAnUnregisteredCallbackFails) {
  LogCallbackRef never(new RecordingCallback);
  EXPECT_EQ(B_ERROR, RemoveLogCallback(never));
  EXPECT_EQ(B_ERROR, RemoveLogCallback(LogCallbackRef()));
  EXPECT_EQ(B_ERROR, PutLogCallback(LogCallbackRef()));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(never));
  ASSERT_EQ(B_NO_ERROR, RemoveLogCallback(never));
  EXPECT_EQ(B_ERROR, RemoveLogCallback(never));
}

TEST_F(LogTest, RegistryHoldsACountUntilCleared) {
  RecordingCallback* raw = new RecordingCallback;
  {
    LogCallbackRef cb(raw);
    ASSERT_EQ(B_NO_ERROR, PutLogCallback(cb));
    // One count belongs to cb and one to the registry; when the scope ends, only the registry's
    // remains. Clearing the registry gives up that last one, so raw must not be used afterwards.
    EXPECT_EQ(2, raw->GetRefCount());
  }
  EXPECT_EQ(1, raw->GetRefCount());
  ASSERT_EQ(B_NO_ERROR, LogFlush());
  EXPECT_EQ(1, raw->flushes);
  ASSERT_EQ(B_NO_ERROR, ClearLogCallbacks());
}

TEST_F(LogTest, RegistryThatCannotGrowRefusesTheCallback) {
  // The callback is created before allocations start to fail, so the failure hits the registry's
  // growth and not the test's own object.
  LogCallbackRef cb(new RecordingCallback);
  SetFailingAllocations(1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(B_ERROR, PutLogCallback(cb));
  SetFailingAllocations(0);
  // The clock is not fixed here, so the search starts at the bracket that closes the preamble. The
  // failed registration must leave nothing behind to remove, and must work once memory is
  // available again.
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStdout().find("] ERROR--OUT OF MEMORY!  ("));
  EXPECT_EQ(B_ERROR, RemoveLogCallback(cb));
  EXPECT_EQ(B_NO_ERROR, PutLogCallback(cb));
}

TEST_F(LogTest, LineLoggedFromInsideACallbackIsDropped) {
  RecordingCallback* first = new RecordingCallback;
  first->logFromInside = true;
  RecordingCallback* second = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(first)));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(second)));
  ::testing::internal::CaptureStdout();
  // The outer line is at debug level and stays off the console, while the nested one is critical
  // and would show there. Empty output therefore proves that the nested line was dropped.
  LogTime(LOG_LEVEL_DEBUG, "outer\n");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ((std::vector<std::string>{"outer\n"}), first->texts);
  EXPECT_EQ((std::vector<std::string>{"outer\n"}), second->texts);
}

// Removes itself from the registry from inside its own call.
class SelfRemovingCallback : public RecordingCallback {
 public:
  void Log(long when, int level, const char* format, va_list args) override {
    RecordingCallback::Log(when, level, format, args);
    // The count lives in the object itself, so a temporary reference made from this shares it with
    // the registry's reference.
    removeResult = RemoveLogCallback(LogCallbackRef(this));
  }
  status_t removeResult = B_ERROR;
};

TEST_F(LogTest, CallbackMayRemoveItselfWhileBeingCalled) {
  SelfRemovingCallback* first = new SelfRemovingCallback;
  RecordingCallback* second = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(first)));
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(second)));
  // Removal gives up the registry's reference during the first line, yet the checks below still
  // read the object, so the test holds a count of its own.
  LogCallbackRef keep(first);
  LogTime(LOG_LEVEL_DEBUG, "one\n");
  LogTime(LOG_LEVEL_DEBUG, "two\n");
  EXPECT_EQ(B_NO_ERROR, first->removeResult);
  EXPECT_EQ(1u, first->texts.size());
  // The second callback must get both lines: removing an entry during the walk may not make the
  // logger skip the one after it.
  EXPECT_EQ(2u, second->texts.size());
}

TEST_F(LogTest, OutOfMemoryWarningIsACriticalLine) {
  RecordingCallback* cb = new RecordingCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  ::testing::internal::CaptureStdout();
  WarnOutOfMemory("Thing.cpp", 42);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(1u, cb->texts.size());
  EXPECT_EQ("ERROR--OUT OF MEMORY!  (Thing.cpp:42)\n", cb->texts[0]);
  EXPECT_EQ(LOG_LEVEL_CRITICAL, cb->levels[0]);
}

// Feeds a line callback directly, as the dispatcher does.
void Feed(LogLineCallback& cb, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The argument list may be read only once, so every Feed builds a fresh one. The time of 1000 is
  // arbitrary, as the recorder ignores it.
  cb.Log(1000, level, format, args);
  va_end(args);
}

TEST(LogLineCallback, CompletesAPartialLineAndKeepsTheRest) {
  RecordingLineCallback cb;
  // The text "ab" has no newline and is held back. The next call completes "abc", which carries
  // that call's level 4 and not the 3 it began with, and "d" waits for Flush. A second Flush has
  // nothing to deliver.
  Feed(cb, 3, "%s", "ab");
  EXPECT_TRUE(cb.lines.empty());
  Feed(cb, 4, "c\nd");
  ASSERT_EQ(1u, cb.lines.size());
  EXPECT_EQ("abc", cb.lines[0].text);
  EXPECT_EQ(4, cb.lines[0].level);
  cb.Flush();
  ASSERT_EQ(2u, cb.lines.size());
  EXPECT_EQ("d", cb.lines[1].text);
  cb.Flush();
  EXPECT_EQ(2u, cb.lines.size());
}

TEST(LogLineCallback, SeveralNewlinesGiveSeveralLinesIncludingEmptyOnes) {
  RecordingLineCallback cb;
  Feed(cb, 2, "one\n\ntwo\n");
  ASSERT_EQ(3u, cb.lines.size());
  EXPECT_EQ("one", cb.lines[0].text);
  EXPECT_EQ("", cb.lines[1].text);
  EXPECT_EQ("two", cb.lines[2].text);
  cb.Flush();
  EXPECT_EQ(3u, cb.lines.size());
}

TEST(LogLineCallback, OverlongTextArrivesAsOneCutLine) {
  RecordingLineCallback cb;
  std::string text(3000, 'x');
  // A full buffer counts as a finished line: 2046 characters arrive at once without a newline, and
  // the other 954 are discarded, not kept for Flush.
  Feed(cb, 4, "%s", text.c_str());
  ASSERT_EQ(1u, cb.lines.size());
  EXPECT_EQ(std::string(2046, 'x'), cb.lines[0].text);
  cb.Flush();
  EXPECT_EQ(1u, cb.lines.size());
}

TEST(LogLineCallback, TextThatFillsThePendingLineIsCutAtTheBuffer) {
  RecordingLineCallback cb;
  Feed(cb, 4, "%s", std::string(2000, 'a').c_str());
  // After 2000 pending characters there is room for 46 more, so 54 of the 100 are lost and the cut
  // line is delivered. The following text starts a new line.
  Feed(cb, 4, "%s", std::string(100, 'b').c_str());
  ASSERT_EQ(1u, cb.lines.size());
  EXPECT_EQ(std::string(2000, 'a') + std::string(46, 'b'), cb.lines[0].text);
  Feed(cb, 4, "next\n");
  ASSERT_EQ(2u, cb.lines.size());
  EXPECT_EQ("next", cb.lines[1].text);
}

TEST_F(LogTest, LineCallbackRegisteredGetsLinesWithoutPreamble) {
  RecordingLineCallback* cb = new RecordingLineCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  // One call may both finish a line and begin another: "be" stays pending until Log adds "ta" and
  // the newline.
  LogTime(LOG_LEVEL_DEBUG, "alpha %d\nbe", 1);
  Log(LOG_LEVEL_DEBUG, "ta\n");
  ASSERT_EQ(2u, cb->lines.size());
  EXPECT_EQ("alpha 1", cb->lines[0].text);
  EXPECT_EQ("beta", cb->lines[1].text);
}

// Keeps a few hundred frames on the stack and takes a trace at the bottom.
int __attribute__((noinline)) TraceAtDepth(int depth, uint32 maxDepth, status_t* result) {
  if (depth == 0) {
    *result = LogStackTrace(LOG_LEVEL_DEBUG, maxDepth);
    return 0;
  }
  int r = TraceAtDepth(depth - 1, maxDepth, result);
  asm volatile("" ::: "memory");  // keeps the recursion from becoming a loop
  // Adding to the result after the call gives every level work to do on return, so its frame has
  // to stay on the stack.
  return r + 1;
}

TEST_F(LogTest, StackTraceIsCappedAtTwoHundredFiftySixFrames) {
  RecordingLineCallback* cb = new RecordingLineCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  status_t result = B_ERROR;
  // Depth 300 means 301 nested calls, more than the cap of 256, and the request for 1000 must not
  // lift that cap. The expected line count adds the header and closing lines.
  TraceAtDepth(300, 1000, &result);
  ASSERT_EQ(B_NO_ERROR, result);
  ASSERT_EQ(256u + 2u, cb->lines.size());
  EXPECT_EQ("--Stack trace follows (256 frames):", cb->lines.front().text);
  EXPECT_EQ("--End Stack trace", cb->lines.back().text);
  EXPECT_EQ(0, strncmp("  ", cb->lines[1].text.c_str(), 2));
}

TEST_F(LogTest, StackTraceHonoursASmallMaximumDepth) {
  RecordingLineCallback* cb = new RecordingLineCallback;
  ASSERT_EQ(B_NO_ERROR, PutLogCallback(LogCallbackRef(cb)));
  status_t result = B_ERROR;
  TraceAtDepth(20, 5, &result);
  ASSERT_EQ(B_NO_ERROR, result);
  ASSERT_EQ(5u + 2u, cb->lines.size());
  EXPECT_EQ("--Stack trace follows (5 frames):", cb->lines.front().text);
}

TEST(LogStackTrace, PrintedTraceEndsWithItsClosingLine) {
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(B_NO_ERROR, PrintStackTrace(3));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("--Stack trace follows (3 frames):\n"));
  const std::string tail = "--End Stack trace\n";
  // The sizes are unsigned, so output shorter than the closing line would make the subtraction
  // below wrap; this check stops the test first.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
}

}  // namespace
}  // namespace korvel
