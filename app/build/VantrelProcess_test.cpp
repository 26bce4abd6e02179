// The console executable run as real processes: help, the host daemon on its loopback ports, the
// console starting a daemon, the separate-process window on standard input, layouts opened in
// child processes, and the black-box collection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/build/VantrelTestSupport.h"
#include "app/gateways/TableAddressSet.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/qtsupport/VexoWindow.h"
#include "app/shell/StandInShellTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/ChildProcessTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::ConsoleHome;
using testing::RunOptions;
using testing::VantrelRun;

// VexoMain logs "Opened window" and "Layout launched" at debug level, so a run whose output is
// searched for either line needs this word. It stays among the arguments and is also tried as a
// file name, which reads as nothing.
constexpr const char* kDebug = "display=debug";
// The bound of every wait on a process (a sanitizer build starts slowly).
constexpr int kWaitMs = 60000;
// The daemon tests wait for this line before they connect, because the ports may not accept until
// the daemon has written it.
constexpr const char* kServing = "hostd serving console windows";
constexpr const char* kExiting = "hostd process exiting.";

// With display true the run gets Qt's offscreen platform, so windows open and count as shown on a
// machine without a screen. Standard input is /dev/null unless the caller changes the returned
// options.
RunOptions Console(const ConsoleHome& home, std::vector<std::string> words, bool display = true) {
  return testing::Run(home, std::move(words), display);
}

// A layout file of the window types given, in the home folder.
std::string WriteLayout(const ConsoleHome& home, const std::string& name,
                        const std::vector<uint32>& types) {
  // The message code must be the one OpenCommandLineFiles checks for, or the file is passed over
  // as no layout. Each window is a submessage whose what code is its type and which has no other
  // fields, so it opens with default settings.
  korvel::Message layout(korvel::FourCC("qgui"));
  for (uint32 t : types) {
    korvel::MessageRef entry = korvel::GetMessageFromPool(t);
    EXPECT_EQ(0, layout.AddMessage("_subs", entry));
  }
  const std::string path = home.Path() + "/" + name;
  EXPECT_EQ(0, WriteSettingsFile(path.c_str(), layout, 0));
  return path;
}

// The start-up message of a window archive of the type with the window mode bits.
std::string StartupBytes(uint32 type, uint32 mode, bool show) {
  korvel::Message archive(type);
  // Mode 0 leaves the field out altogether, so that case also covers an archive that says nothing
  // about its mode.
  if (mode != 0) {
    EXPECT_EQ(0, archive.AddInt32("wmode", static_cast<korvel::int32>(mode)));
  }
  const QByteArray b = EncodeWindowStartupMessage(archive, show);
  // The size is given explicitly because building the string from the pointer alone would stop at
  // the first zero byte.
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A link named name, in a folder of the home, to the executable.
std::string LinkNamed(const ConsoleHome& home, const std::string& name) {
  const std::string folder = home.Path() + "/bin";
  (void)mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + name;
  // Window types are chosen by the name the program is started under, so a link is enough to test
  // another name. A second call with the same home and name fails here, since symlink does not
  // replace an existing file; the folder itself may already exist.
  EXPECT_EQ(0, symlink(VANTREL_EXECUTABLE, path.c_str()));
  return path;
}

// VexoMain lowers the case of the first word only and tests it before it looks at the last one.
// That is why "hElP" followed by "hostd" must still print the usage rather than become a daemon.
TEST(VantrelProgram, HelpAsTheFirstWordPrintsTheUsageAndExitsWithFive) {
  ConsoleHome home;
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"help"}, {"HELP", "layout.okvLayout"}, {"hElP", "hostd"}}) {
    VantrelRun run(Console(home, words));
    EXPECT_EQ(5, run.WaitExit(kWaitMs)) << words[0];
    EXPECT_NE(std::string::npos, run.Output().find(std::string("Usage:  ") + VANTREL_EXECUTABLE +
                                                   " [layout_file] [...]\n"))
        << run.Output();
  }
  // One home serves all three runs, so this single check after the loop covers a daemon left
  // behind by any of them.
  EXPECT_FALSE(testing::Accepts(home.TestPort())) << "help started a host daemon";
}

// Here help is the second word, so it is only tried as a file name. No word reads as a layout,
// nothingOpened stays true, and the fresh home has no stored default type, which leaves the Mixer
// Configuration window as the last resort.
TEST(VantrelProgram, HelpLaterOnIsAMissingFileAndProfileLogsItsNote) {
  ConsoleHome home;
  VantrelRun run(Console(home, {"profile", "help", kDebug}));
  ASSERT_TRUE(run.WaitForOutput("Opened window [Mixer Configuration] (shown)", kWaitMs))
      << run.Output();
  EXPECT_NE(std::string::npos, run.Output().find("Note: Profile printing enabled!"));
  EXPECT_EQ(std::string::npos, run.Output().find("Usage:"));
  EXPECT_TRUE(run.Running());
}

// Each test gets a new home and port pair, so daemons of different tests cannot meet on a port.
// The home outlives the runs held in a test body, and its destructor kills whatever still carries
// that HOME.
class HostDaemonProcess : public ::testing::Test {
 protected:
  // StartDaemon: hostd without a display, serving.
  std::unique_ptr<VantrelRun> StartDaemon() {
    std::unique_ptr<VantrelRun> run(new VantrelRun(Console(home, {"hostd"}, false)));
    // An ASSERT cannot be used in a function that returns a value, so a failed start is recorded
    // here and the caller still receives the run.
    EXPECT_TRUE(run->WaitForOutput(kServing, kWaitMs)) << run->Output();
    return run;
  }
  ConsoleHome home;
};

TEST_F(HostDaemonProcess, ServesTheMixerAndStorageProtocolsToLocalClientsWithoutADisplay) {
  std::unique_ptr<VantrelRun> daemon = StartDaemon();
  const std::string& out = daemon->Output();
  const size_t at = out.find("(server ID ");
  ASSERT_NE(std::string::npos, at) << out;
  // The searched text is 11 characters long, so at + 11 is the first digit of the number: "(server
  // ID 42)" would give 42, as stoll stops at the bracket.
  const long long logged = std::stoll(out.substr(at + 11));
  EXPECT_NE(std::string::npos, out.find("TCP port " + std::to_string(home.Port())));

  // Value updates carry table sets, which this test reads like a console.
  ASSERT_EQ(0, InstallTableAddressSetPool());
  testing::MixerTestClient writer;
  testing::MixerTestClient reader;
  ASSERT_TRUE(writer.Connect(home.Port()));
  ASSERT_TRUE(reader.Connect(home.Port()));
  ASSERT_TRUE(writer.Send(korvel::GetMessageFromPool(korvel::PR_COMMAND_GETPARAMETERS)));
  korvel::MessageRef params = writer.NextWhat(korvel::PR_RESULT_PARAMETERS);
  ASSERT_TRUE(params.IsValid());
  korvel::int64 serverID = 0;
  EXPECT_EQ(0, params->FindInt64(MIXER_PARAMETER_SERVER_ID, serverID));
  // The ID in the log and the one sent over the connection must agree, which shows that the
  // process answering on the port is the one started here and not some other daemon.
  EXPECT_EQ(logged, serverID);

  // A value one window sets is there for the other: the host store serves them both.
  ListAddressSet level = testing::Addresses({testing::Level(3)});
  ListValueSet seven = testing::Values({testing::Int32Value(7)});
  ASSERT_TRUE(writer.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &level, &seven)));
  // Nothing orders the traffic of two separate connections, so the writer syncs before the reader
  // subscribes. Without that the reader could be served before the value is set.
  ASSERT_TRUE(writer.Sync());
  korvel::MessageRef update = reader.Subscribe(level);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(testing::Int32Value(7), testing::ValueAt(*update, testing::Level(3)));
}

// The session nodes the storage protocol lists ("/<host>/<session>").
std::vector<std::string> ListedSessions(testing::MixerTestClient& client) {
  korvel::Message get(korvel::PR_COMMAND_GETDATA);
  EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, "/*/*"));
  EXPECT_TRUE(client.Send(get));
  std::vector<korvel::MessageRef> replies;
  EXPECT_TRUE(client.Sync(&replies));
  std::vector<std::string> names;
  for (const korvel::MessageRef& r : replies) {
    // Replies of other kinds are skipped, as the node names are the field names of the node data
    // messages only.
    if (r->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*r);
    for (const korvel::String* n; (n = it.GetNextFieldNameString()) != nullptr;)
      names.push_back(n->Cstr());
  }
  // The names stay in the order they arrived. The liveness test compares two of these lists as
  // they stand, so a change of order would fail it just as a new session would.
  return names;
}

// VexoMain compares only the last word with hostd and returns from the daemon before it opens any
// file. The layout named earlier on the line must therefore leave no window behind.
TEST_F(HostDaemonProcess, RunsWhenHostdIsTheLastWordOnly) {
  const std::string layout = WriteLayout(home, "one.okvLayout", {kLogWindowType});
  VantrelRun daemon(Console(home, {kDebug, layout, "hostd"}, false));
  ASSERT_TRUE(daemon.WaitForOutput(kServing, kWaitMs)) << daemon.Output();
  EXPECT_EQ(std::string::npos, daemon.Output().find("Opened window"));
  // Before a layout, hostd is just a word that names no file: the console opens the layout.
  ConsoleHome other;
  const std::string otherLayout = WriteLayout(other, "one.okvLayout", {kLogWindowType});
  // This run uses the second home and with it another port pair, so it cannot find the daemon
  // above, and the output searched is its own.
  VantrelRun console(Console(other, {kDebug, "hostd", otherLayout}));
  EXPECT_TRUE(console.WaitForOutput("Layout launched 1 window(s)", kWaitMs)) << console.Output();
  EXPECT_EQ(std::string::npos, console.Output().find(kServing));
}

TEST_F(HostDaemonProcess, TheLivenessPortClosesEveryConnectionAndListsNoSession) {
  std::unique_ptr<VantrelRun> daemon = StartDaemon();
  testing::MixerTestClient client;
  ASSERT_TRUE(client.Connect(home.Port()));
  // The client stays connected through all the probes, so its own session is in both lists. A
  // probe that had become a session would appear as an extra name in the second one.
  const std::vector<std::string> before = ListedSessions(client);
  for (int i = 0; i < 5; i++) {
    korvel::testing::FramedTestClient probe;
    ASSERT_TRUE(probe.Connect(home.TestPort()));
    EXPECT_TRUE(probe.WaitForClose()) << "probe " << i;
  }
  EXPECT_EQ(before, ListedSessions(client));
  EXPECT_TRUE(daemon->Running());
}

TEST_F(HostDaemonProcess, RefusesClientsFromAnotherLoopbackAddressAndListensOnLoopbackOnly) {
  std::unique_ptr<VantrelRun> daemon = StartDaemon();
  testing::MixerTestClient remote;
  ASSERT_TRUE(remote.ConnectFrom(home.Port(), 0x7F000002));
  EXPECT_TRUE(remote.WaitForClose());
  // Bound to 127.0.0.1: another loopback address reaches no listener.
  testing::MixerTestClient other;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  other.Adopt(s);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(home.Port());
  to.sin_addr.s_addr = htonl(0x7F000002);
  // The call must fail outright. A listener bound to all addresses would accept this connection,
  // even if it closed it a moment later.
  EXPECT_NE(0, connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
}

// Both daemons take their port from the same home, so the second cannot bind it. An exit status
// keeps only the low eight bits, which turns -1 into 255.
TEST_F(HostDaemonProcess, ASecondDaemonLogsThePortErrorAndExitsMinusOne) {
  std::unique_ptr<VantrelRun> first = StartDaemon();
  VantrelRun second(Console(home, {"hostd"}, false));
  EXPECT_EQ(255, second.WaitExit(kWaitMs));
  EXPECT_NE(std::string::npos, second.Output().find("Error adding hostd port " +
                                                    std::to_string(home.Port()) + ", aborting"))
      << second.Output();
  EXPECT_TRUE(first->Running());
}

// The quiet daemon is the control: it must be serving before the visitor arrives, so that it has
// been idle for longer than the visited one by the time that one ends.
TEST_F(HostDaemonProcess, EndsAfterItsLastClientLeftButNotWhileNoneEverCame) {
  std::unique_ptr<VantrelRun> visited = StartDaemon();
  // A second daemon of its own home and ports that no client ever reaches.
  ConsoleHome quietHome;
  VantrelRun quiet(Console(quietHome, {"hostd"}, false));
  ASSERT_TRUE(quiet.WaitForOutput(kServing, kWaitMs)) << quiet.Output();
  {
    // The client lives only in this inner scope, and its destruction at the closing brace is the
    // departure that lets the daemon end. Moved outside, it would keep the connection open and the
    // wait below would time out.
    testing::MixerTestClient client;
    ASSERT_TRUE(client.Connect(home.Port()));
    ASSERT_TRUE(client.Sync());
  }
  EXPECT_EQ(0, visited->WaitExit(kWaitMs)) << visited->Output();
  EXPECT_NE(std::string::npos, visited->Output().find(kExiting));
  // The visited daemon waited its delay after the client left: the quiet one, started before
  // that, is still serving.
  EXPECT_TRUE(quiet.Running());
  EXPECT_TRUE(testing::Accepts(quietHome.TestPort()));
}

TEST_F(HostDaemonProcess, EndsCleanlyOnTerminationSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    std::unique_ptr<VantrelRun> daemon = StartDaemon();
    daemon->Signal(sig);
    EXPECT_EQ(0, daemon->WaitExit(kWaitMs)) << sig;
    EXPECT_NE(std::string::npos, daemon->Output().find(kExiting)) << daemon->Output();
    // The next round starts a daemon on the same port pair, so the old listener has to be gone
    // first. The check polls because the port may take a moment to stop accepting.
    EXPECT_TRUE(testing::Eventually([&] { return !testing::Accepts(home.TestPort()); }));
  }
}

// The home is declared outside the block so that it outlives the console: its destructor kills all
// processes of that home and would take the detached daemon too.
TEST(VantrelProgram, AConsoleWithoutADaemonStartsOneThatOutlivesIt) {
  ConsoleHome home;
  {
    VantrelRun console(Console(home, {kDebug}));
    ASSERT_TRUE(console.WaitForOutput("Opened window [", kWaitMs)) << console.Output();
    EXPECT_NE(std::string::npos, console.Output().find("Spawning hostd"));
    // The window can open before the new daemon listens, so the port is polled. This must happen
    // while the console still runs, since leaving the block ends it.
    ASSERT_TRUE(testing::Eventually([&] { return testing::Accepts(home.TestPort()); }));
  }
  // The console is gone (killed); its daemon serves on.
  EXPECT_TRUE(testing::Accepts(home.TestPort()));
  testing::MixerTestClient client;
  ASSERT_TRUE(client.Connect(home.Port()));
  EXPECT_TRUE(client.Sync());
}

TEST(VantrelProgram, AConsoleWithADaemonRunningOnlyProbesIt) {
  ConsoleHome home;
  VantrelRun daemon(Console(home, {"hostd"}, false));
  // The console is started only once the daemon serves. Started earlier, it could find the port
  // closed and spawn a daemon of its own.
  ASSERT_TRUE(daemon.WaitForOutput(kServing, kWaitMs)) << daemon.Output();
  VantrelRun console(Console(home, {kDebug}));
  ASSERT_TRUE(console.WaitForOutput("Opened window [", kWaitMs)) << console.Output();
  EXPECT_EQ(std::string::npos, console.Output().find("Spawning hostd")) << console.Output();
  EXPECT_EQ(std::string::npos, console.Output().find("CheckForHostServer"));
  EXPECT_TRUE(daemon.Running());
  EXPECT_EQ(std::string::npos, daemon.Output().find("Error"));
}

TEST(VantrelProgram, AStandardInputWindowOpensAsItsMessageSays) {
  struct Case {
    const char* what;
    std::string bytes;
    RunOptions::Input input;
    int exit;  // -1: keeps running with its window
    const char* expected;
  };
  // "no bytes" and "closed" differ on purpose. An open but empty input is a message that fails to
  // decode and gives exit code 10, while a closed one cannot be read at all and ends the run
  // quietly with 0. The lengths of the byte strings are explicit.
  const std::vector<Case> cases = {
      {"shown", StartupBytes(kLogWindowType, 0, true), RunOptions::Input::kBytes, -1,
       "Opened window [Log] (shown)"},
      {"hidden, shown by the flag", StartupBytes(kLogWindowType, kWindowModeHidden, true),
       RunOptions::Input::kBytes, -1, "Opened window [Log] (shown)"},
      {"hidden", StartupBytes(kLogWindowType, kWindowModeHidden, false), RunOptions::Input::kBytes,
       -1, "Opened window [Log] (hidden)"},
      {"one byte", std::string("\x01", 1), RunOptions::Input::kBytes, 10,
       "Error parsing window startup message (1 bytes)"},
      {"no bytes", std::string(), RunOptions::Input::kBytes, 10,
       "Error parsing window startup message (0 bytes)"},
      {"not letters", std::string("\x01zzzzzz", 7), RunOptions::Input::kBytes, 10,
       "Error parsing window startup message (7 bytes)"},
      {"closed", std::string(), RunOptions::Input::kClosed, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A new home for each case means new ports, so a daemon started by one case's window is never
    // found by the next.
    ConsoleHome home;
    RunOptions o = Console(home, {kDebug, "stdin"});
    // Console sets standard input to /dev/null, so both the kind of input and its bytes have to be
    // replaced for each case.
    o.input = c.input;
    o.bytes = c.bytes;
    VantrelRun run(o);
    if (c.exit < 0) {
      EXPECT_TRUE(run.WaitForOutput(c.expected, kWaitMs)) << c.what << ": " << run.Output();
      EXPECT_TRUE(run.Running()) << c.what;
    } else {
      EXPECT_EQ(c.exit, run.WaitExit(kWaitMs)) << c.what << ": " << run.Output();
      if (c.expected != nullptr) {
        EXPECT_NE(std::string::npos, run.Output().find(c.expected))
            << c.what << ": " << run.Output();
      }
      EXPECT_EQ(std::string::npos, run.Output().find("Opened window")) << c.what;
    }
    // A separate-process window starts no daemon of its own at start-up; a window that then
    // finds no host daemon may start one, as every window that loses its host link does.
    const std::string out = run.Output();
    // When no window opened, find gives npos and substr(0, npos) is the whole output, so the
    // failing cases are searched to their end. Otherwise only the text before the first window
    // counts.
    const size_t opened = out.find("Opened window");
    EXPECT_EQ(std::string::npos, out.substr(0, opened).find("Spawning hostd"))
        << c.what << ": " << out;
  }
}

TEST(VantrelProgram, AStandardInputWindowOfAnExcludedTypeEndsAtOnce) {
  ConsoleHome home;
  RunOptions o = Console(home, {kDebug, "stdin"});
  // The type mask comes from the name in the first argument, so programName must carry the link's
  // name. That name matches the transport type and not the log type, which is why the Log archive
  // is refused.
  o.programName = LinkNamed(home, "VantrelTransport");
  o.executable = o.programName;
  o.input = RunOptions::Input::kBytes;
  o.bytes = StartupBytes(kLogWindowType, 0, true);
  VantrelRun run(o);
  // With the window refused and the archive tried as a layout without result, no application
  // exists and VexoMain returns 0. No default window takes its place.
  EXPECT_EQ(0, run.WaitExit(kWaitMs)) << run.Output();
  EXPECT_NE(std::string::npos,
            run.Output().find("Couldn't open window of type [Log], permission denied!"))
      << run.Output();
  EXPECT_EQ(std::string::npos, run.Output().find("Opened window"));
}

TEST(VantrelProgram, AMultiprocessLayoutStartsOneChildPerWindowAndTheParentEnds) {
  ConsoleHome home;
  korvel::Message prefs;
  ASSERT_EQ(0, prefs.AddBool("multiprocess_enabled", true));
  // ConsoleHome has pointed HOME at the test's folder, so this write lands in the registry that
  // the child reads through ReadMultiprocessSetting.
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", prefs));
  const std::string layout =
      WriteLayout(home, "three.okvLayout",
                  {kLogWindowType, WindowTypeCode(':'), kMixerConfigurationWindowType});
  // Started by a relative path from another folder: the children start from the absolute one.
  const std::string work = home.Path() + "/work";
  ASSERT_EQ(0, mkdir(work.c_str(), 0700));
  (void)LinkNamed(home, "Vantrel");
  RunOptions o = Console(home, {kDebug, layout});
  // The process is started through the full path but told a relative name, so it has to work out
  // an absolute path from its working folder before its children can use it.
  o.executable = home.Path() + "/bin/Vantrel";
  o.programName = "../bin/Vantrel";
  o.folder = work;
  VantrelRun parent(o);
  EXPECT_EQ(0, parent.WaitExit(kWaitMs)) << parent.Output();
  EXPECT_NE(std::string::npos,
            parent.Output().find("Layout launched 3 window(s) in child processes"));
  for (const char* name : {"Log", "Cue List", "Mixer Configuration"}) {
    // The parent has gone; its children write on into the same output.
    const std::string line = std::string("Opened window [") + name + "] (shown)";
    EXPECT_TRUE(testing::Eventually([&] { return parent.Count(line) == 1; }, kWaitMs))
        << name << ": " << parent.Output();
  }
  // The total is checked besides the three single counts, so an extra default window opened by the
  // parent or a child would show up.
  EXPECT_EQ(3, parent.Count("Opened window ["));
  // The children are processes of the executable, each given the parent's words and "stdin".
  int children = 0;
  // The list also holds the daemon the parent started, as it shares the same HOME. Only an exact
  // match of the command line counts as a child window.
  for (pid_t pid : testing::ProcessesWithHome(home.Path())) {
    const std::string words =
        korvel::testing::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    // In /proc a command line is its words with a zero byte after each, including the last. The
    // "work/.." part stays in the expected path because the working folder and the relative name
    // are joined without being resolved.
    if (words == home.Path() + "/work/../bin/Vantrel" + '\0' + kDebug + '\0' + layout + '\0' +
                     "stdin" + '\0') {
      children++;
    }
  }
  EXPECT_EQ(3, children);
}

TEST(VantrelProgram, RelativeFileNamesAreFoundInTheProgramFolder) {
  ConsoleHome home;
  const std::string program = LinkNamed(home, "Vantrel");
  korvel::Message layout(korvel::FourCC("qgui"));
  ASSERT_EQ(0, layout.AddMessage("_subs", korvel::GetMessageFromPool(kLogWindowType)));
  // The layout lies in the bin folder while the run's working folder is the home itself, so a
  // lookup relative to the working folder alone would miss it.
  ASSERT_EQ(0, WriteSettingsFile((home.Path() + "/bin/beside.okvLayout").c_str(), layout, 0));
  RunOptions o = Console(home, {kDebug, "beside.okvLayout"});
  o.executable = program;
  o.folder = home.Path();
  VantrelRun run(o);
  EXPECT_TRUE(run.WaitForOutput("Layout launched 1 window(s)", kWaitMs)) << run.Output();
  EXPECT_EQ(std::string::npos, run.Output().find("Opened window [Mixer Configuration]"));
}

TEST(VantrelProgram, TheBlackBoxModeCollectsFromTheShellWithoutTouchingTheRegistry) {
  ConsoleHome home;
  testing::StandInShell shell;
  const std::string report = home.Path() + "/report.txt";
  RunOptions o = Console(home, {"_blackbox_", "127.0.0.1", report});
  o.env.push_back("VANTREL_BLACKBOX_PORT=" + std::to_string(shell.GetPort()));
  VantrelRun run(o);
  EXPECT_EQ(0, run.WaitExit(kWaitMs)) << run.Output();
  std::ifstream in(report);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. The two iterators together read the whole report, line breaks included.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("PID CMD\n1 init")) << text;
  EXPECT_FALSE(shell.GetRequests().empty());
  // A missing settings folder shows that the run wrote nothing there, because this home was empty
  // of settings when it started.
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/Vantrel_Settings"));
  EXPECT_EQ(std::string::npos, run.Output().find("Spawning hostd"));

  RunOptions bad =
      Console(home, {"_blackbox_", "127.0.0.1", home.Path() + "/no/such/folder/r.txt"});
  VantrelRun failed(bad);
  EXPECT_EQ(10, failed.WaitExit(kWaitMs)) << failed.Output();
}

}  // namespace
}  // namespace vexo
