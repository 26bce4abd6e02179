/*
 * Checks how cued turns its command line into options, and how a server pass ends when its project
 * session can't start. The option tests send a line through the real argument parser and
 * ParseCuedOptions, then compare the resulting fields and the lines logged on the way. The pass
 * test runs RunCuedPass in this process on one end of a socket pair, with a project maker of its
 * own, and watches the other end to see what became of the hub link.
 */
#include "app/cued/CuedMain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

// The options of a command line (words separated by blanks) and the log lines they wrote.
CuedOptions Parse(const char* line, std::vector<std::string>* logged = nullptr) {
  korvel::Message args;
  EXPECT_EQ(0, korvel::ParseArgs(korvel::String(line), args));
  // Installed after ParseArgs, so that only lines logged while the options are read get collected.
  korvel::LogCallbackRef collector(new korvel::testing::LogCollector);
  EXPECT_EQ(0, korvel::PutLogCallback(collector));
  CuedOptions opts;
  ParseCuedOptions(args, opts);
  (void)korvel::RemoveLogCallback(collector);
  if (logged != nullptr) {
    const std::string dump = static_cast<korvel::testing::LogCollector*>(collector())->Dump();
    size_t at = 0;
    // Cuts the dump at its newlines and skips empty lines; "a\n\nb" gives "a" and "b", the last
    // one through the check after the loop.
    for (size_t nl; (nl = dump.find('\n', at)) != std::string::npos; at = nl + 1) {
      if (nl > at) logged->push_back(dump.substr(at, nl - at));
    }
    if (at < dump.size()) logged->push_back(dump.substr(at));
  }
  return opts;
}

TEST(CuedOptions, NoWordsGiveTheDefaults) {
  std::vector<std::string> logged;
  const CuedOptions o = Parse("", &logged);
  EXPECT_TRUE(logged.empty());
  EXPECT_STREQ("127.0.0.1", o.hubHost.Cstr());
  EXPECT_EQ(2980, o.hubPort);
  EXPECT_STREQ("127.0.0.1", o.mixerHost.Cstr());
  EXPECT_EQ(14001, o.mixerPort);
  EXPECT_EQ(14002, o.consolePort);
  EXPECT_EQ(8000, o.httpPort);
  // The default is spelled out in CuedOptions and also exists as CUE_DEFAULT_OPTIONS; checking
  // both keeps them from drifting apart.
  EXPECT_EQ(0xFFFFFFF7u, o.optionWord);
  EXPECT_EQ(CUE_DEFAULT_OPTIONS, o.optionWord);
  EXPECT_TRUE(o.shmem.IsEmpty());
  EXPECT_FALSE(o.catchSignals);
  EXPECT_TRUE(o.lemurDetect);
}

TEST(CuedOptions, AddressAndPortWords) {
  const struct {
    const char* line;
    const char* hubHost;
    korvel::uint16 hubPort;
    korvel::uint16 consolePort;
  } cases[] = {
      {"host=10.1.2.3", "10.1.2.3", 2980, 14002},   {"host=10.1.2.3:3080", "10.1.2.3", 3080, 14002},
      {"host=10.1.2.3:0", "10.1.2.3", 2980, 14002}, {"port=0", "127.0.0.1", 2980, 14002},
      {"port=14102", "127.0.0.1", 2980, 14102},     {"port=abc", "127.0.0.1", 2980, 14002},
  };
  for (const auto& c : cases) {
    const CuedOptions o = Parse(c.line);
    EXPECT_STREQ(c.hubHost, o.hubHost.Cstr()) << c.line;
    EXPECT_EQ(c.hubPort, o.hubPort) << c.line;
    EXPECT_EQ(c.consolePort, o.consolePort) << c.line;
  }
  const CuedOptions o = Parse("mixerd=10.0.0.5:14101 httpport=8100 shmem=VirtualKZ-1");
  EXPECT_STREQ("10.0.0.5", o.mixerHost.Cstr());
  EXPECT_EQ(14101, o.mixerPort);
  EXPECT_EQ(8100, o.httpPort);
  EXPECT_STREQ("VirtualKZ-1", o.shmem.Cstr());
}

TEST(CuedOptions, OptionWordsChangeTheirBitAndLogTheirLine) {
  // Each expected word differs from the default 0xFFFFFFF7 by one bit: disableautoproject clears
  // 0x1 and gives ...F6, while the debug word sets 0x8 and gives ...FF. With disablebatchsend
  // present, disablecompression is ignored: only 0x2 is cleared, giving ...F5, and only one line
  // is logged. The catchsignals word logs its line but leaves the bits alone.
  const struct {
    const char* line;
    korvel::uint32 word;
    std::vector<std::string> logged;
  } cases[] = {
      {"disableautoproject", 0xFFFFFFF6, {"Automatic sending of project disabled."}},
      {"enabledebugexternalsreprocessing",
       0xFFFFFFFF,
       {"Enabled externals reprocessing debug mode."}},
      {"disablebatchsend disablecompression", 0xFFFFFFF5, {"Batch-sending of project disabled."}},
      {"disablecompression", 0xFFFFFFF3, {"LZRW compression of project batch sysexes disabled."}},
      {"disablemodtimes",
       0xFFFFFFE7,
       {"Automatic update of database node modification times disabled."}},
      {"catchsignals", 0xFFFFFFF7, {"Controlled shutdowns (via Control-C) enabled."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    const CuedOptions o = Parse(c.line, &logged);
    EXPECT_EQ(c.word, o.optionWord) << c.line;
    EXPECT_EQ(c.logged, logged) << c.line;
  }
  // These two words set fields of their own, which the table above doesn't look at.
  EXPECT_TRUE(Parse("catchsignals").catchSignals);
  EXPECT_FALSE(Parse("disablelemurdetect").lemurDetect);
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// A project session that cannot start.
class RefusingProject : public CueProjectSession {
 public:
  RefusingProject(korvel::Message& ps, korvel::Message& ls)
      : CueProjectSession("", nullptr, 1, ps, ls, "default", CUE_DEFAULT_OPTIONS) {}
  // The error makes AddNewSession fail, which sends RunCuedPass into its first failure branch,
  // before any console acceptor is made.
  korvel::status_t AttachedToServer() override { return korvel::B_ERROR; }
};

// Has the signature of CueProjectSessionMaker so that it can stand in for MakeCueProjectSession.
// The session refers to the caller's two Messages, which therefore have to outlive the pass.
CueProjectSessionRef MakeRefusingProject(const CuedOptions&, korvel::uint64, korvel::Message& ps,
                                         korvel::Message& ls) {
  return CueProjectSessionRef(new RefusingProject(ps, ls));
}

TEST(CuedPass, AProjectSessionThatCannotAttachEndsThePassAndClosesTheHubLink) {
  int ours = -1;
  int hubEnd = -1;
  ASSERT_EQ(0, korvel::CreateConnectedSocketPair(ours, hubEnd, true));
  CuedOptions opts;
  opts.consolePort = 0;  // never reached
  korvel::Message projectState, logState;
  korvel::LogCallbackRef collector(new korvel::testing::LogCollector);
  ASSERT_EQ(0, korvel::PutLogCallback(collector));
  // The pass owns this end from here on, so the test closes only hubEnd.
  RunCuedPass(opts, 1, projectState, logState, ours, MakeRefusingProject);
  (void)korvel::RemoveLogCallback(collector);
  // The pass installs cued's termination handling; this test program wants the defaults back.
  (void)signal(SIGINT, SIG_DFL);
  (void)signal(SIGTERM, SIG_DFL);
  auto* log = static_cast<korvel::testing::LogCollector*>(collector());
  EXPECT_TRUE(log->HasLine("Couldn't create project session!")) << log->Dump();
  // That line is logged only once both the session and the acceptor are up, so its absence shows
  // that the pass stopped early.
  EXPECT_EQ(0, log->CountLinesContaining("cued serving consoles"));
  // End of stream arrives only when no descriptor for the other end is left open, so a socket
  // leaked by the pass would fail this check.
  char byte;
  EXPECT_EQ(0, recv(hubEnd, &byte, 1, 0));  // the link was closed: end of stream
  korvel::CloseSocket(hubEnd);
}

}  // namespace
}  // namespace vexo
