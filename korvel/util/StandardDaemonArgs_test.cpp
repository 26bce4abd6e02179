/*
 * Tests the argument parser from single words up to nested settings files, then the port and host
 * helpers and the handler of the standard daemon words. Parsed input lands in a Message as string
 * fields, which Values reads back as a list for comparison. Where the handler reports through the
 * log, CollectedLog captures the lines. Tests that alter process-wide settings put them back, and
 * those that alter scheduling run in a forked child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/String.h"

namespace korvel {
namespace {

// Values: every string value of a field, in order.
std::vector<std::string> Values(const Message& msg, const char* name) {
  // Stops at the first index that FindString refuses, so an absent field gives an empty list,
  // while a bare word gives a list holding one empty string.
  std::vector<std::string> result;
  String s;
  for (uint32 i = 0; msg.FindString(name, i, s) == B_NO_ERROR; i++) result.push_back(s.Cstr());
  return result;
}

using Strings = std::vector<std::string>;

// LineCollector: keeps every log line while registered.
class LineCollector : public LogLineCallback {
 public:
  // Puts the numeric level before the text, so one string comparison checks both.
  void LogLine(long, int level, const char* line) override {
    lines.push_back(std::to_string(level) + " " + line);
  }
  std::vector<std::string> lines;
};

// Registers a LineCollector for as long as this object lives. The list returned by Lines belongs
// to the collector, so the reference must not be used after this object is gone.
class CollectedLog {
 public:
  CollectedLog() : _ref(new LineCollector) { EXPECT_EQ(B_NO_ERROR, PutLogCallback(_ref)); }
  ~CollectedLog() { RemoveLogCallback(_ref); }
  const std::vector<std::string>& Lines() {
    _ref()->Flush();
    return static_cast<LineCollector*>(_ref())->lines;
  }

 private:
  LogCallbackRef _ref;
};

// FileWith: an anonymous temporary file holding text, positioned at its start.
FILE* FileWith(const std::string& text) {
  // tmpfile returns null on failure, which callers assert against, and the file vanishes when it
  // is closed. Writing leaves the position at the end, hence the rewind.
  FILE* f = tmpfile();
  if (f == nullptr) return nullptr;
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return f;
}

TEST(ParseArgs, ArgvWordsBecomeStringFieldsAndBareWordsKeepTheirCase) {
  const char* argv[] = {"prog", "Port=5", "-Verbose", "port=6"};
  Message args;
  ASSERT_EQ(B_NO_ERROR, ParseArgs(4, const_cast<char**>(argv), args));
  // Four words give three names because Port and port share one field. Only a key followed by '='
  // is lower-cased, so Verbose keeps its capital.
  EXPECT_EQ(3u, args.CountNames());
  EXPECT_EQ(Strings({""}), Values(args, "prog"));
  EXPECT_EQ(Strings({"5", "6"}), Values(args, "port"));
  EXPECT_EQ(Strings({""}), Values(args, "Verbose"));
  EXPECT_EQ(0u, args.GetNumValuesInName("verbose"));
}

TEST(ParseArg, StripsDashesTrimsAndLowerCasesTheKeyOnly) {
  Message args;
  // Trimming and dropping the dashes leaves "Host =  Stage Left". The split at '=' then trims both
  // halves and lower-cases only the first, and the space inside the value survives.
  ASSERT_EQ(B_NO_ERROR, ParseArg(String("  --Host =  Stage Left \r\n"), args));
  EXPECT_EQ(Strings({"Stage Left"}), Values(args, "host"));
  ASSERT_EQ(B_NO_ERROR, ParseArg(String("--"), args));  // empty key: nothing added
  // The value is dropped together with its empty key, and the call still succeeds.
  ASSERT_EQ(B_NO_ERROR, ParseArg(String("=value"), args));
  EXPECT_EQ(1u, args.CountNames());
}

TEST(ParseArg, ReplacesAFieldOfAnotherType) {
  Message args;
  // ParseArg removes a field whose type is not string before adding its own value, so the integer
  // 3 does not remain beside "4".
  ASSERT_EQ(B_NO_ERROR, args.AddInt32("gain", 3));
  ASSERT_EQ(B_NO_ERROR, ParseArg(String("gain=4"), args));
  EXPECT_EQ(Strings({"4"}), Values(args, "gain"));
}

TEST(ParseArgs, LineFormsOfKeyAndValue) {
  // Each row checks one field of a parsed line. In "key =" nothing follows the '=', so key is
  // parsed as a bare word with an empty value. A '#' inside quotes is kept, while outside them it
  // ends the line. An escaped quote stays in the value along with its backslash. An empty list
  // means that the field must not exist.
  struct Case {
    const char* line;
    const char* key;
    Strings values;
  } cases[] = {
      {"key=value", "key", {"value"}},
      {"key = value", "key", {"value"}},
      {"key= value", "key", {"value"}},
      {"key =value", "key", {"value"}},
      {"a b key=", "key", {""}},
      {"key =", "key", {""}},
      {"name = \"a b\" size=3 # size=4", "name", {"a b"}},
      {"name = \"a b\" size=3 # size=4", "size", {"3"}},
      {"title=\"x # y\"", "title", {"x # y"}},
      {"path=a\\\"b", "path", {"a\\\"b"}},
      {"  k=1\tk=2\r\n", "k", {"1", "2"}},
      {"# only a comment", "only", {}},
  };
  for (const Case& c : cases) {
    Message args;
    ASSERT_EQ(B_NO_ERROR, ParseArgs(String(c.line), args)) << c.line;
    EXPECT_EQ(c.values, Values(args, c.key)) << c.line;
  }
}

TEST(ParseArgs, ATabInsideQuotesStillSeparatesWords) {
  Message args;
  // Quotes protect only spaces. The line splits at the tab into x=a and the bare word b.
  ASSERT_EQ(B_NO_ERROR, ParseArgs(String("x=\"a\tb\""), args));
  EXPECT_EQ(Strings({"a"}), Values(args, "x"));
  EXPECT_EQ(Strings({""}), Values(args, "b"));
}

TEST(ParseArgs, OutOfMemoryAddsNothingAndSucceeds) {
  Message args;
  // Built before allocations start failing, so that the failure falls inside ParseArgs. Unable to
  // get a buffer for its working copy, ParseArgs returns B_NO_ERROR without parsing a word.
  const String line("alpha=1 beta=2 gamma=3");
  SetFailingAllocations(1);
  EXPECT_EQ(B_NO_ERROR, ParseArgs(line, args));
  SetFailingAllocations(0);
  EXPECT_EQ(0u, args.CountNames());
}

TEST(ParseFile, SectionsBecomeNestedMessagesAndATopLevelEndStopsReading) {
  // Section names are lower-cased and cut at '#', so the second line opens "audio". Each "end"
  // returns to the enclosing section; the final END is met at the top level and stops reading
  // before the last line.
  FILE* f = FileWith(
      "volume=7\n"
      "Begin Audio  # the audio section\n"
      "  gain=3\n"
      "  begin Inner\n"
      "    Mode=Fast\n"
      "  end\n"
      "end\n"
      "after=1\n"
      "END\n"
      "ignored=1\n");
  ASSERT_NE(nullptr, f);
  Message args;
  ASSERT_EQ(B_NO_ERROR, ParseFile(f, args));
  fclose(f);

  EXPECT_EQ(Strings({"7"}), Values(args, "volume"));
  EXPECT_EQ(Strings({"1"}), Values(args, "after"));
  EXPECT_EQ(0u, args.GetNumValuesInName("ignored"));
  MessageRef audio;
  ASSERT_EQ(B_NO_ERROR, args.FindMessage("audio", audio));
  EXPECT_EQ(Strings({"3"}), Values(*audio(), "gain"));
  MessageRef inner;
  ASSERT_EQ(B_NO_ERROR, audio()->FindMessage("inner", inner));
  EXPECT_EQ(Strings({"Fast"}), Values(*inner(), "mode"));
}

TEST(ParseFile, ReadsLongLinesWhole) {
  // The file is read in pieces of at most 2047 characters. This line has 5005 with its key and
  // newline, so it arrives as 2047, 2047 and 911 and must be joined before parsing.
  const std::string longValue(5000, 'x');
  FILE* f = FileWith("big=" + longValue + "\nsmall=1\n");
  ASSERT_NE(nullptr, f);
  Message args;
  ASSERT_EQ(B_NO_ERROR, ParseFile(f, args));
  fclose(f);
  EXPECT_EQ(Strings({longValue}), Values(args, "big"));
  EXPECT_EQ(Strings({"1"}), Values(args, "small"));
  EXPECT_EQ(2u, args.CountNames());
}

TEST(ParseFile, RefusesSectionsNestedTooDeep) {
  std::string text;
  // The limit is 64 levels counting the top one: 63 sections open, and the 64th "begin" is
  // refused.
  for (int i = 0; i < 100; i++) text += "begin s\n";
  FILE* f = FileWith(text);
  ASSERT_NE(nullptr, f);
  Message args;
  EXPECT_EQ(B_ERROR, ParseFile(f, args));
  fclose(f);
}

TEST(ParseFile, FailsWhenItsLineBufferCannotBeAllocated) {
  FILE* f = FileWith("a=1\n");
  ASSERT_NE(nullptr, f);
  Message args;
  // ParseFile allocates its chunk before reading anything, so here the failure is an error and no
  // field is added.
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, ParseFile(f, args));
  SetFailingAllocations(0);
  EXPECT_EQ(0u, args.CountNames());
  fclose(f);
}

TEST(ParsePortArg, AcceptsOnlyValuesNonZeroInTheLow16Bits) {
  // Only the low 16 bits count: 70000 - 65536 = 4464 is accepted, while 65536 leaves 0 and is
  // refused. Text without digits also reads as 0. The 99 shows that a refused value leaves port
  // untouched.
  struct Case {
    const char* text;
    status_t status;
    uint16 port;
  } cases[] = {
      {"2960", B_NO_ERROR, 2960}, {"70000", B_NO_ERROR, 4464}, {"65536", B_ERROR, 99},
      {"0", B_ERROR, 99},         {"abc", B_ERROR, 99},        {"", B_ERROR, 99},
  };
  for (const Case& c : cases) {
    Message args;
    ASSERT_EQ(B_NO_ERROR, args.AddString("port", c.text));
    uint16 port = 99;
    EXPECT_EQ(c.status, ParsePortArg(args, "port", port)) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
  }
  Message empty;
  uint16 port = 99;
  EXPECT_EQ(B_ERROR, ParsePortArg(empty, "port", port));
  EXPECT_EQ(99, port);
}

TEST(ParseConnectArg, SplitsHostAndPortAndKeepsAnInvalidPortUnchanged) {
  Message args;
  ASSERT_EQ(B_NO_ERROR, args.AddString("a", "server:2960"));
  ASSERT_EQ(B_NO_ERROR, args.AddString("b", "server"));
  ASSERT_EQ(B_NO_ERROR, args.AddString("c", "server:0"));
  String host;
  uint16 port = 7;
  ASSERT_EQ(B_NO_ERROR, ParseConnectArg(args, "a", host, port));
  EXPECT_STREQ("server", host.Cstr());
  EXPECT_EQ(2960, port);
  // Clears the 2960 left by the first call, so that an unchanged port can be recognised.
  port = 7;
  ASSERT_EQ(B_NO_ERROR, ParseConnectArg(args, "b", host, port));
  EXPECT_STREQ("server", host.Cstr());
  EXPECT_EQ(7, port);
  // A port of 0 does not fail the call; the host is still taken and port keeps its earlier value.
  ASSERT_EQ(B_NO_ERROR, ParseConnectArg(args, "c", host, port));
  EXPECT_EQ(7, port);
  EXPECT_EQ(B_ERROR, ParseConnectArg(args, "missing", host, port));
}

TEST(HandleStandardDaemonArgs, UnknownLogLevelKeywordsAreLoggedAndChangeNothing) {
  const int consoleBefore = GetConsoleLogLevel();
  const int fileBefore = GetFileLogLevel();
  CollectedLog log;
  Message args;
  ASSERT_EQ(B_NO_ERROR, args.AddString("display", "loud"));
  ASSERT_EQ(B_NO_ERROR, args.AddString("log", "Info"));
  HandleStandardDaemonArgs(args);
  EXPECT_EQ(consoleBefore, GetConsoleLogLevel());
  EXPECT_EQ(fileBefore, GetFileLogLevel());
  EXPECT_EQ(Strings({"4 Error, unknown display log level type [loud]",
                     "4 Error, unknown file log level type [Info]"}),
            log.Lines());
}

TEST(HandleStandardDaemonArgs, DisplayKeywordSetsTheConsoleLevel) {
  // The console level outlives the test, so it is saved here and restored at the end.
  const int before = GetConsoleLogLevel();
  Message args;
  ASSERT_EQ(B_NO_ERROR, args.AddString("display", "warnings"));
  HandleStandardDaemonArgs(args);
  EXPECT_EQ(LOG_LEVEL_WARNING, GetConsoleLogLevel());
  SetConsoleLogLevel(before);
}

TEST(HandleStandardDaemonArgs, LocalhostInstallsTheOverrideOrLogsAnError) {
  const uint32 before = GetLocalHostIPOverride();
  CollectedLog log;
  Message good;
  ASSERT_EQ(B_NO_ERROR, good.AddString("localhost", "10.0.0.5"));
  HandleStandardDaemonArgs(good);
  EXPECT_EQ(0x0A000005u, GetLocalHostIPOverride());
  Message bad;
  ASSERT_EQ(B_NO_ERROR, bad.AddString("localhost", "nowhere"));
  HandleStandardDaemonArgs(bad);
  EXPECT_EQ(0x0A000005u, GetLocalHostIPOverride());
  EXPECT_EQ(Strings({"4 IP address [10.0.0.5] will be used as the localhost address.",
                     "2 Error parsing localhost IP address [nowhere]!"}),
            log.Lines());
  SetLocalHostIPOverride(before);
}

TEST(HandleStandardDaemonArgs, NiceAndMeanChangeThePriorityByTheirDifference) {
  // In a child, so that this test program keeps its priority.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The empty "nice" takes the default 5 and "mean" subtracts 2, so the priority value must rise
    // by 3 from whatever the child inherited. The child reports through its exit status, because a
    // failed expectation there would not reach the parent.
    const int before = getpriority(PRIO_PROCESS, 0);
    Message args;
    args.AddString("nice", "");      // 5
    args.AddString("mean", "2");     // 2
    HandleStandardDaemonArgs(args);  // +3
    _exit((getpriority(PRIO_PROCESS, 0) == before + 3) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // WEXITSTATUS has meaning only after a normal exit, so a child killed by a signal must fail here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(HandleStandardDaemonArgs, RealtimeReportsSuccessOrRefusal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CollectedLog log;
    Message args;
    args.AddString("realtime", "");
    HandleStandardDaemonArgs(args);
    // Whether real-time scheduling is granted depends on the privileges of the process, so the
    // test accepts both outcomes. It asks the system for the actual policy and requires the single
    // log line to agree with it; the empty value stands for priority 11.
    const bool isRT = (sched_getscheduler(0) == SCHED_RR);
    const std::vector<std::string>& lines = log.Lines();
    const std::string expected =
        isRT ? "4 Set process to real-time priority 11"
             : "2 Couldn't invoke real time scheduling priority 11 (access denied?)";
    _exit(((lines.size() == 1) && (lines[0] == expected)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace korvel
