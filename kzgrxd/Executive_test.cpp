// Tests of the executive's word reading, instance ports, startall's words, the trace sample text,
// the eatcpu plan and the usage text, in this process. The daemon modes, startall and stopall run
// as real processes in the simulator's tests.
#include "kzgrxd/Executive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/util/ReleaseVersion.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/MemoryAllocator.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/ExecutionTrace.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "kzgrxd/ExecutiveRoutines.h"
#include "kzgrxd/LocalDaemons.h"
#include "kzgrxd/SkewDetection.h"

namespace kzgrxd {
namespace {

// Argv: a command line the functions can take.
class Argv {
 public:
  // The pointers in _argv lead into the strings of _words, so the words must be in place before
  // the loop and stay unchanged afterwards. A copy of an Argv would still point into the strings
  // of the first one. The closing null mirrors what main receives and is not counted by argc().
  explicit Argv(std::vector<std::string> words) : _words(std::move(words)) {
    for (std::string& w : _words) _argv.push_back(&w[0]);
    _argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(_words.size()); }
  char** argv() { return _argv.data(); }

 private:
  std::vector<std::string> _words;
  std::vector<char*> _argv;
};

TEST(Executive, DaemonNamesAreFoundAnywhereInAWordInSlotOrder) {
  const struct {
    const char* word;
    int32 slot;
  } cases[] = {{"kztcpcomd", 0}, {"mixerd2", 1}, {"/opt/cued/VirtualKZ", 2}, {"tqd", 3},
               {"kzpraxemu", 4}, {"tplmd", 5},   {"cued-mixerd", 1},         {"Cued", -1},
               {"startall", -1}, {nullptr, -1}};
  // "cued-mixerd" gives 1 although "cued" stands first in it, because the lower slot wins over the
  // earlier position. Directories count too, so "/opt/cued/VirtualKZ" gives 2. Case matters, and a
  // null word gives -1.
  for (const auto& c : cases) {
    EXPECT_EQ(c.slot, ParseDaemonName(c.word)) << (c.word ? c.word : "(null)");
  }
  EXPECT_STREQ("kzpraxemu", GetDaemonName(4));
  EXPECT_EQ(nullptr, GetDaemonName(6));
}

TEST(Executive, InstancePortsAreCutTo16BitsAndLimitedTo100) {
  const struct {
    uint32 instance;
    InstancePorts ports;
  } cases[] = {
      {0, {2980, 14001, 14002, 12304, 8000, 8080, 14005}},
      {7, {3680, 14701, 14702, 13004, 8700, 8780, 14705}},
      {250, {12980, 24001, 24002, 22304, 18000, 18080, 24005}},
      {65536 + 3, {3280, 14301, 14302, 12604, 8300, 8380, 14305}},
  };
  // Each port is its instance 0 value plus 100 times the instance. The cut to 16 bits comes before
  // the limit: 65539 becomes 3 and the hub gets 2980 + 300 = 3280, where limiting first would have
  // given 12980.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    const InstancePorts p = GetInstancePorts(c.instance);
    EXPECT_EQ(c.ports.hub, p.hub);
    EXPECT_EQ(c.ports.mixerd, p.mixerd);
    EXPECT_EQ(c.ports.cued, p.cued);
    EXPECT_EQ(c.ports.modulesUDP, p.modulesUDP);
    EXPECT_EQ(c.ports.cuedHTTP, p.cuedHTTP);
    EXPECT_EQ(c.ports.web, p.web);
    EXPECT_EQ(c.ports.osc, p.osc);
  }
  // The key keeps the full number while the ports stop at 100, so instances 100 and 250 share
  // ports but not an area.
  EXPECT_STREQ("VirtualKZ-250", GetInstanceAreaKey(250).Cstr());
}

TEST(Executive, AreaKeySkewAndInstanceComeFromTheWords) {
  const struct {
    std::vector<std::string> words;
    const char* key;
    uint32 skew;
    uint32 instance;
  } cases[] = {
      {{"VirtualKZ", "cued"}, "VirtualKZ-0", SKEW_DETECTION_DISABLED, 0},
      {{"VirtualKZ", "cued", "shmem=A", "x", "shmem=Lab"}, "Lab", SKEW_DETECTION_DISABLED, 0},
      {{"VirtualKZ", "startall", "instance=3"}, "VirtualKZ-3", SKEW_DETECTION_DISABLED, 3},
      {{"VirtualKZ", "startall", "instance=3", "shmem=Lab"}, "Lab", SKEW_DETECTION_DISABLED, 3},
      {{"VirtualKZ", "cued", "shmem=VirtualKZ-12"}, "VirtualKZ-12", SKEW_DETECTION_DISABLED, 12},
      {{"VirtualKZ", "cued", "logskew"}, "VirtualKZ-0", 100, 0},
      {{"VirtualKZ", "cued", "logskew=0"}, "VirtualKZ-0", 100, 0},
      {{"VirtualKZ", "cued", "logskew=250"}, "VirtualKZ-0", 250, 0},
      {{"VirtualKZ", "cued", "logskew=250", "logskew"}, "VirtualKZ-0", 100, 0},
      {{"VirtualKZ", "cued", "logskew", "logskew=250"}, "VirtualKZ-0", 250, 0},
      {{"logskew=7", "cued"}, "VirtualKZ-0", SKEW_DETECTION_DISABLED, 0},
  };
  // The last shmem or logskew word wins. A shmem word decides the key even beside instance=3,
  // which still sets the instance, while a key of the form VirtualKZ-12 supplies the instance by
  // itself. A bare logskew and logskew=0 both mean 100, and word 0, the program name, is not
  // searched for logskew.
  for (const auto& c : cases) {
    Argv a(c.words);
    SCOPED_TRACE(c.words.back());
    const korvel::String key = GetAreaKey(a.argc(), a.argv());
    EXPECT_STREQ(c.key, key.Cstr());
    EXPECT_EQ(c.skew, GetSkewThresholdWord(a.argc(), a.argv()));
    korvel::Message args;
    ASSERT_EQ(korvel::B_NO_ERROR, korvel::ParseArgs(a.argc(), a.argv(), args));
    EXPECT_EQ(c.instance, InstanceOf(args, key));
  }
}

TEST(Executive, TheMemoryLimitComesFromTheVariableInMegabytes) {
  const char* saved = getenv("MAX_DAEMON_MEM");
  // The text is copied now because setenv may overwrite or free what getenv returned. Afterwards
  // saved is only compared with null, to tell an unset variable from an empty one.
  const std::string restore = saved ? saved : "";
  const struct {
    const char* value;
    bool singleThread;
    uint32 limit;
  } cases[] = {
      {nullptr, true, korvel::KORVEL_NO_MEMORY_LIMIT},
      {"0", true, 1048576},
      {"64", true, 64u * 1048576},
      {"99999", true, 4095u * 1048576},
      {"64", false, korvel::KORVEL_NO_MEMORY_LIMIT},
  };
  // A value of 0 is raised to one megabyte and 99999 is lowered to 4095, since 4096 * 1048576 is
  // 2^32 and would wrap to 0 in 32 bits. Without the single-thread flag the variable has no
  // effect.
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      setenv("MAX_DAEMON_MEM", c.value, 1);
    } else {
      unsetenv("MAX_DAEMON_MEM");
    }
    EXPECT_EQ(c.limit, GetMemoryLimit(c.singleThread)) << (c.value ? c.value : "unset");
  }
  if (saved != nullptr) {
    setenv("MAX_DAEMON_MEM", restore.c_str(), 1);
  } else {
    unsetenv("MAX_DAEMON_MEM");
  }
}

std::vector<std::string> Names(const std::vector<std::vector<std::string>>& all) {
  std::vector<std::string> names;
  for (const auto& words : all) names.push_back(words[0]);
  return names;
}

TEST(Executive, StartAllGivesEachDaemonTheWordsOfItsInstance) {
  korvel::Message none;
  // With no instance in the message no port or host words are made, and the caller's own words go
  // to kztcpcomd alone.
  const auto fixed = StartAllWords({"shmem=Lab", "logskew"}, none);
  const std::vector<std::vector<std::string>> expected = {
      {"kztcpcomd", "mean", "master", "shmem=Lab", "logskew"},
      {"kzpraxemu", "mean"},
      {"mixerd", "mean"},
      {"tqd", "mean"},
      {"cued", "nice"},
      {"filewebserve", "nice"}};
  EXPECT_EQ(expected, fixed);

  korvel::Message three;
  ASSERT_EQ(korvel::B_NO_ERROR, korvel::ParseArg("instance=3", three));
  // The hub line ends with instance=3 twice, once made from the message and once passed through
  // from the caller's words. The ports are the base values plus 300, and they must agree across
  // lines: 14302 is cued's own port and also the cuedport of mixerd and tqd.
  const auto words = StartAllWords({"instance=3"}, three);
  const std::vector<std::string> order = {"kztcpcomd", "kzpraxemu", "mixerd",
                                          "tqd",       "cued",      "filewebserve"};
  EXPECT_EQ(order, Names(words));
  const std::vector<std::vector<std::string>> ports = {
      {"kztcpcomd", "mean", "master", "port=3280", "instance=3", "instance=3"},
      {"kzpraxemu", "mean", "host=127.0.0.1:3280", "instance=3"},
      {"mixerd", "mean", "host=127.0.0.1:3280", "port=14301", "cuedport=14302", "udpport=12604",
       "oscport=14305", "instance=3"},
      {"tqd", "mean", "host=127.0.0.1:3280", "cuedport=14302", "mixerdport=14301", "udpport=12604",
       "instance=3"},
      {"cued", "nice", "host=127.0.0.1:3280", "mixerd=127.0.0.1:14301", "port=14302",
       "httpport=8300", "instance=3"},
      {"filewebserve", "nice", "httpport=8380", "instance=3"}};
  EXPECT_EQ(ports, words);
}

TEST(Executive, StartAllHandsCuedTheWordsThatMoveItsServicePorts) {
  const std::vector<std::string> extra = {"instance=2",
                                          "discoveryport=30001",
                                          "lemurport=30002",
                                          "lemuruploadport=30003",
                                          "lemurpingto=127.0.0.1",
                                          "logskew"};
  korvel::Message two;
  ASSERT_EQ(korvel::B_NO_ERROR, korvel::ParseArg("instance=2", two));
  korvel::Message none;
  // The empty message shows that these words are handed on whether or not an instance was parsed.
  for (const korvel::Message* args : {&none, &two}) {
    const auto words = StartAllWords(extra, *args);
    ASSERT_EQ(6u, words.size());
    const std::vector<std::string>& hub = words[0];
    const std::vector<std::string>& cued = words[4];
    ASSERT_EQ("cued", cued[0]);
    // Dropping the first and last words leaves the four that belong to cued, which must close its
    // line in the same order.
    const std::vector<std::string> moved(extra.begin() + 1, extra.end() - 1);
    EXPECT_TRUE(std::equal(moved.begin(), moved.end(), cued.end() - moved.size()));
    for (const std::string& w : moved) {
      EXPECT_EQ(hub.end(), std::find(hub.begin(), hub.end(), w)) << w;
    }
    // With those four taken out, instance=2 and logskew become neighbours at the end of the hub's
    // line.
    EXPECT_EQ("logskew", hub.back());
    EXPECT_EQ("instance=2", hub[hub.size() - 2]);
  }
  // Without those words cued keeps its fixed discovery and Lemur ports in every instance.
  const auto plain = StartAllWords({"instance=2"}, two);
  // find returns 0 only for a word that starts with the text, so this rejects such words and
  // accepts npos.
  for (const std::string& w : plain[4]) {
    EXPECT_NE(0u, w.find("discoveryport")) << w;
    EXPECT_NE(0u, w.find("lemur")) << w;
  }
}

TEST(Executive, ThePythonModulePathPutsTheSupportFolderLast) {
  const std::string path = GetPythonModuleSearchPath().Cstr();
  const std::string templates = vexo::GetTemplatesDirectoryPath().Cstr();
  // The suffixes are joined straight to the templates path without a slash. Order matters because
  // Python takes a module from the first folder that has it.
  EXPECT_EQ(templates + "_support:" + templates + "_okv:" + templates + "_korvel:" + templates +
                "_python:" + vexo::GetSupportFilesDirectoryPath().Cstr(),
            path);
}

std::string Entry(char a, char b, unsigned line) {
  char digits[8];
  snprintf(digits, sizeof(digits), "%05u", line);
  // Appending single characters keeps a '\0' in the string, which the test of an unwritten slot
  // relies on.
  return std::string(" ") + a + b + digits;
}

TEST(Executive, ATraceSampleShowsTheNineCheckpointsBeforeTheMarkerNewestFirst) {
  uint32 words[EXECUTION_AREA_SLOT_WORDS] = {};
  words[0] = 4242;
  // Never written: no marker, so positions 9 down to 1.
  std::string expected = "cued #4242 (@0)       ";
  // These entries hold NUL bytes, so the comparison has to be between std::string objects; a C
  // string comparison would end at the first NUL.
  for (int i = 0; i < 9; i++) expected += Entry('\0', '\0', 0);
  EXPECT_EQ(expected + "\n", FormatTraceSample("cued", words));

  // Checkpoints 0..9 at positions 0..9 hold line 100 + position, the marker at position 3.
  for (uint32 i = 0; i < 10; i++) words[1 + i] = korvel::MakeTraceCheckpoint("Pulse", 100 + i);
  words[1 + 3] = korvel::KORVEL_TRACE_END_MARKER;
  expected = "mixerd #4242 (@3)     ";
  // Reading goes backwards from position 2 to 0 and wraps to 9, ending at 4, just after the
  // marker.
  for (int pos : {2, 1, 0, 9, 8, 7, 6, 5, 4}) expected += Entry('P', 'u', 100 + pos);
  EXPECT_EQ(expected + "\n", FormatTraceSample("mixerd", words));

  // A label longer than 22 characters is not cut.
  words[0] = 4000000000u;
  // The old marker is cleared so that the ring holds a single one, now at position 9.
  words[1 + 3] = 0;
  words[1 + 9] = korvel::KORVEL_TRACE_END_MARKER;
  // The label is 26 characters long, and the space after it begins the first checkpoint. The id is
  // above 2^31, so it must be printed unsigned.
  EXPECT_EQ(0u, FormatTraceSample("kzpraxemu", words).find("kzpraxemu #4000000000 (@9) "));
}

TEST(Executive, EatCPUSpinsItsFractionOfEachSecond) {
  const struct {
    double percent;
    double fraction;
    korvel::uint64 spin;
    korvel::uint64 rest;
  } cases[] = {{250, 1.0, 1000000, 0},
               {0, 0.99, 990000, 10000},
               {-5, 0.99, 990000, 10000},
               {50, 0.5, 500000, 500000},
               {12.5, 0.125, 125000, 875000}};
  // The percentage is limited first, so -5 becomes 0 and then spins 99 percent like 0 itself. Spin
  // and rest add up to one second: 12.5 gives 125000 and 875000.
  for (const auto& c : cases) {
    const EatCPUTimes t = GetEatCPUTimes(c.percent);
    EXPECT_DOUBLE_EQ(c.fraction, t.fraction) << c.percent;
    EXPECT_EQ(c.spin, t.spinMicros) << c.percent;
    EXPECT_EQ(c.rest, t.restMicros) << c.percent;
  }
}

TEST(Executive, NoDaemonWordGivesTheUsageTextAndTen) {
  const ProgramEntry none[] = {{"cued", nullptr}};
  const ProgramTable table = {none, 1};
  // The table does list cued, but with a null pointer, and Find treats that like a missing name.
  EXPECT_EQ(nullptr, table.Find("cued"));
  EXPECT_EQ(nullptr, table.Find("mixerd"));
  for (const char* word : {"edebug", "id=2", "nothing"}) {
    Argv a({"VirtualKZ", word});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(EXECUTIVE_FAILED, RunExecutive(a.argc(), a.argv(), table));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string title = vexo::GetKZReleaseVersionTitle("kzgrxd", true);
    // The title is searched for behind "] ", which leaves the text before the bracket unchecked.
    EXPECT_NE(std::string::npos, out.find("] " + title + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Usage:  VirtualKZ <whichdaemon> [args] [daemon] "
                                          "[shmem=area_key_string]\n"))
        << out;
    EXPECT_NE(std::string::npos,
              out.find("Additional args specified will passed through to the sub-daemon.\n"));
  }
}

}  // namespace
}  // namespace kzgrxd
