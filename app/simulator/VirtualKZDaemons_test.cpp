// Tests of the simulator executable's mode dispatch and of the daemons it runs, as real
// processes over loopback, with the shared areas of a private key.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::uint32;
using testing::Eventually;
using testing::ExecutionArea;
using testing::PrivateFolder;
using testing::PrivateKey;
using testing::VirtualKZRun;

// Each test gets its own shared-memory key and its own temporary folder, so it does not meet the
// areas of other tests or of daemons running on the machine. The started programs receive them as
// words on the command line, through _key.Word() and SupportWord().
class VirtualKZDaemonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(_support.Path().empty());
  }
  // SupportWord: the private support folder as a word.
  std::string SupportWord() const { return "supportdir=" + _support.Path() + "/support"; }

  PrivateKey _key;
  PrivateFolder _support;
};

// Slot 2 is cued's place in the execution area. The tests here find kztcpcomd in slot 0, mixerd in
// 1, cued in 2, kzpraxemu in 4 and tplmd in 5; a slot's first word is the process id, 0 when it is
// empty.
TEST_F(VirtualKZDaemonsTest, CuedRunsWithItsWordsAndRegistersInSlotTwo) {
  const korvel::uint16 port = testing::FreePort();
  testing::Listener hub;  // where cued's hub would be: it accepts and says nothing
  VirtualKZRun cued({"cued", "nice", "port=" + std::to_string(port),
                     "host=127.0.0.1:" + std::to_string(hub.Port()), SupportWord(), _key.Word()});
  ASSERT_TRUE(cued.WaitForOutput("cued: consoles on TCP port " + std::to_string(port) + ", hub"))
      << cued.Output();
  ExecutionArea area(_key.Pids());
  ASSERT_TRUE(area.IsOk());
  EXPECT_TRUE(Eventually([&] { return area.Pid(2) == static_cast<uint32>(cued.Pid()); }));
  for (uint32 slot : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(0u, area.Pid(slot)) << slot;
  const std::string out = cued.Output();
  EXPECT_NE(std::string::npos, out.find("kzgrxd: Allowing unlimited RAM usage.\n"));
  EXPECT_EQ(std::string::npos, out.find("skew detection")) << "the threshold stays disabled";
  EXPECT_EQ(std::string::npos, out.find("Couldn't set up execution trace area"));
  struct stat st;
  ASSERT_EQ(0, stat((_support.Path() + "/support").c_str(), &st)) << "the support folder is made";
  EXPECT_EQ(0700u, st.st_mode & 0777);

  // SIGTERM ends the daemon cleanly; its process id stays registered.
  cued.Signal(SIGTERM);
  EXPECT_EQ(0, cued.WaitExit());
  EXPECT_EQ(static_cast<uint32>(cued.Pid()), area.Pid(2));
}

// Each row is run as a process of its own and has to pass the same steps: ready line, slot, signal
// handler, signal, exit status 0. The rows share one key, so the area carries over from one to the
// next.
TEST_F(VirtualKZDaemonsTest, EveryBuiltDaemonEndsCleanlyOnATerminationSignal) {
  testing::Listener hub;  // where the frame connects
  const std::string hubPort = std::to_string(testing::FreePort());
  const std::string cuedPort = std::to_string(testing::FreePort());
  const struct {
    std::vector<std::string> words;
    const char* ready;
    uint32 slot;
    int sig;
  } cases[] = {
      {{"kztcpcomd", "port=" + hubPort, "noudp"}, "kztcpcomd: serving TCP port", 0, SIGTERM},
      {{"kzpraxemu", "host=127.0.0.1:" + std::to_string(hub.Port())},
       "kzpraxemu connecting to the hub",
       4,
       SIGTERM},
      {{"kzpraxemu", "host=127.0.0.1:" + std::to_string(hub.Port())},
       "kzpraxemu connecting to the hub",
       4,
       SIGINT},
      {{"cued", "port=" + cuedPort, "host=127.0.0.1:" + std::to_string(hub.Port())},
       "cued: consoles on TCP port",
       2,
       SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + std::to_string(c.sig));
    std::vector<std::string> words = c.words;
    words.push_back(SupportWord());
    words.push_back(_key.Word());
    VirtualKZRun run(words);
    ASSERT_TRUE(run.WaitForOutput(c.ready)) << run.Output();
    ExecutionArea area(_key.Pids());
    // A process id can stay in its slot after the daemon ends, so for the second kzpraxemu slot 4
    // may still hold the first one's id; waiting for this run's id rules that out.
    EXPECT_TRUE(Eventually([&] { return area.Pid(c.slot) == static_cast<uint32>(run.Pid()); }));
    // Until a handler is installed, the signal would take its default action and kill the process,
    // and the exit status checked below would not be 0.
    ASSERT_TRUE(Eventually([&] { return testing::IsCatching(run.Pid(), c.sig); }));
    run.Signal(c.sig);
    EXPECT_EQ(0, run.WaitExit()) << run.Output();
  }
}

// The dispatch looks at the whole program path, not just at the file name: the link is called
// VirtualKZ and only its folder is called cued.
TEST_F(VirtualKZDaemonsTest, AProgramPathThroughAFolderNamedCuedRunsCued) {
  PrivateFolder folder;
  const std::string dir = folder.Path() + "/cued";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  const std::string exe = dir + "/VirtualKZ";
  ASSERT_EQ(0, symlink(VIRTUALKZ_EXECUTABLE, exe.c_str()));
  const korvel::uint16 port = testing::FreePort();
  // The first word names mixerd, but the path decides: cued runs, and the later daemon word
  // stays among its words.
  VirtualKZRun run({"mixerd", "port=" + std::to_string(port), SupportWord(), _key.Word()}, {}, exe);
  ASSERT_TRUE(run.WaitForOutput("cued: consoles on TCP port " + std::to_string(port)))
      << run.Output();
  ExecutionArea area(_key.Pids());
  EXPECT_TRUE(Eventually([&] { return area.Pid(2) == static_cast<uint32>(run.Pid()); }));
  // Slot 1 belongs to mixerd; it stays empty, which shows that the word did not start that daemon
  // too.
  EXPECT_EQ(0u, area.Pid(1));
  run.Signal(SIGINT);
  EXPECT_EQ(0, run.WaitExit());
}

// Every row ends with status 10, but only tplmd leaves a registration: its id is in slot 5
// although the daemon itself is not built in. Cued with a capital is not taken for cued, and no
// program word at all leads to the simulator window. The last row names a daemon that is built,
// but its support folder is refused because it is a link.
TEST_F(VirtualKZDaemonsTest, WordsThatNameNoBuiltProgramSayWhatIsMissing) {
  const std::string link = _support.Path() + "/link";
  // The link points at a folder that exists, so the refusal comes from its being a link and not
  // from a missing target.
  ASSERT_EQ(0, symlink(_support.Path().c_str(), link.c_str()));
  const struct {
    std::vector<std::string> words;
    const char* text;
    int status;
    int registeredSlot;  // -1: nothing registered
  } cases[] = {
      {{"tplmd"}, "Can't launch tplmd because tplmd wasn't compiled in!\n", 10, 5},
      {{"tqd"}, "Can't launch tqd because tqd wasn't compiled in!\n", 10, -1},
      {{"python", "x.py"}, "Can't launch python because python wasn't compiled in!\n", 10, -1},
      {{"faketq"}, "Can't launch faketq because faketq wasn't compiled in!\n", 10, -1},
      {{"id=2"}, "the simulator window is not built yet", 10, -1},
      {{"Cued"}, "the simulator window is not built yet", 10, -1},
      {{}, "the simulator window is not built yet", 10, -1},
      {{"cued", "supportdir=" + link}, "refused: it is a symbolic link\n", 10, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words = c.words;
    words.push_back(_key.Word());
    // The cued row brings its own supportdir word, and a second one would compete with the link it
    // tests. The empty check comes first because words[0] does not exist in the row without words.
    if (c.words.empty() || c.words[0] != "cued") words.push_back(SupportWord());
    VirtualKZRun run(words);
    EXPECT_EQ(c.status, run.WaitExit());
    EXPECT_NE(std::string::npos, run.Output().find(c.text)) << run.Output();
    ExecutionArea area(_key.Pids());
    for (uint32 slot = 0; slot < 6; slot++) {
      const uint32 expected =
          (static_cast<int>(slot) == c.registeredSlot) ? static_cast<uint32>(run.Pid()) : 0;
      EXPECT_EQ(expected, area.Pid(slot)) << slot;
      // The area outlives the process, so the slot is emptied for the next row; otherwise tplmd's
      // id would show up in the rows after it.
      area.Slot(slot)[0] = 0;
    }
  }
}

// A bare logskew and logskew=0 both mean 100 ms, and the last of several words counts: logskew=250
// followed by logskew gives 100. With MAX_DAEMON_MEM, cued turns 0 into 1 MB and takes 300 as it
// is, while tplmd stays unlimited even with 0.
TEST_F(VirtualKZDaemonsTest, SkewAndMemoryLimitWordsAreLoggedBeforeTheDaemonRuns) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> env;
    const char* text;
  } cases[] = {
      {{"tplmd", "logskew"}, {}, "Tarvex skew detection logging threshold set to 100ms.\n"},
      {{"tplmd", "logskew=0"}, {}, "Tarvex skew detection logging threshold set to 100ms.\n"},
      {{"tplmd", "logskew=250"}, {}, "Tarvex skew detection logging threshold set to 250ms.\n"},
      {{"tplmd", "logskew=250", "logskew"}, {}, "threshold set to 100ms.\n"},
      // The multitrack server is never single-threaded: no limit for it.
      {{"tplmd"}, {"MAX_DAEMON_MEM=0"}, "kzgrxd: Allowing unlimited RAM usage.\n"},
      {{"cued", "port=" + std::to_string(testing::FreePort()), "host=127.0.0.1:1"},
       {"MAX_DAEMON_MEM=0"},
       "kzgrxd: Total memory usage limited to 1MB\n"},
      {{"cued", "port=" + std::to_string(testing::FreePort()), "host=127.0.0.1:1"},
       {"MAX_DAEMON_MEM=300"},
       "kzgrxd: Total memory usage limited to 300MB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words = c.words;
    words.push_back(SupportWord());
    words.push_back(_key.Word());
    VirtualKZRun run(words, c.env);
    EXPECT_TRUE(run.WaitForOutput(c.text)) << run.Output();
    // Whatever the daemon does next, only the line matters here.
  }
}

TEST_F(VirtualKZDaemonsTest, AnExecutionAreaTooSmallLeavesTheDaemonItsPrivateRing) {
  korvel::SharedMemory small;
  // The test makes the area first, at 40 bytes or ten 32-bit words, so tplmd finds one that has no
  // room for its slot 5.
  ASSERT_EQ(korvel::B_NO_ERROR, small.SetArea(_key.Pids().c_str(), 40));
  VirtualKZRun run({"tplmd", SupportWord(), _key.Word()});
  EXPECT_EQ(10, run.WaitExit());
  EXPECT_NE(std::string::npos,
            run.Output().find("Couldn't set up execution trace area in shared memory!\n"))
      << run.Output();
  EXPECT_NE(std::string::npos, run.Output().find("tplmd wasn't compiled in!")) << "it still ran";
  const uint32* words = reinterpret_cast<const uint32*>(small.GetAreaPointer());
  for (uint32 i = 0; i < 10; i++) EXPECT_EQ(0u, words[i]) << "slot 5 lies outside the area";
}

// HubKillCommand: the hub command 13 (end the local daemons), framed with its checksum.
std::string HubKillCommand() {
  const unsigned char body[] = {0x1F, 0x7E, 0x30, 0x38, 0x0D};
  std::string frame(1, static_cast<char>(0xF0));
  unsigned sum = 0;
  for (unsigned char b : body) {
    frame += static_cast<char>(b);
    sum += b;
  }
  // The checksum brings the sum of body and checksum to a multiple of 128: the body adds up to
  // 274, -274 & 0x7F is 110, and 274 + 110 = 384 = 3 * 128. The mask also keeps the byte below
  // 0x80, apart from the 0xF0 and 0xF7 that frame the message.
  frame += static_cast<char>(-static_cast<int>(sum) & 0x7F);
  frame += static_cast<char>(0xF7);
  return frame;
}

// Goes through the whole life of an instance: startall prints and starts its daemons, the hub's
// kill command ends three of them, and stopall ends the rest. The steps build on one another, so
// their order matters; in particular the process ids are read before anything clears the slots.
TEST_F(VirtualKZDaemonsTest, StartAllStartsTheBuiltDaemonsOfAnInstanceAndStopAllEndsThem) {
  const uint32 n = testing::FreeInstance();
  ASSERT_NE(0u, n) << "no simulator instance has free ports";
  const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(n);
  const std::string instance = "instance=" + std::to_string(n);
  const std::string logs = _support.Path() + "/logs";
  ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
  VirtualKZRun start({"startall", _key.Word(), instance, SupportWord(), "logdir=" + logs});
  // startall itself exits once it has launched the daemons; they go on running without it, which
  // is why their output is looked for in log files.
  ASSERT_EQ(0, start.WaitExit(30000)) << start.Output();
  const std::string out = start.Output();
  const std::string support = "supportdir=" + _support.Path() + "/support/";
  const std::string tail = " " + instance + " " + support + " " + _key.Word() + " daemon=" + logs;
  // The hub gets every word that followed startall as well.
  const std::string hub = std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE +
                          " kztcpcomd mean master port=" + std::to_string(ports.hub) + " " +
                          instance + " " + _key.Word() + " " + instance + " " + SupportWord() +
                          " logdir=" + logs + " " + support + " " + _key.Word() +
                          " daemon=" + logs + "/kztcpcomd.log]";
  const std::string frame = std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE +
                            " kzpraxemu mean host=127.0.0.1:" + std::to_string(ports.hub) + tail +
                            "/kzpraxemu.log]";
  const std::string cued = std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE +
                           " cued nice host=127.0.0.1:" + std::to_string(ports.hub) +
                           " mixerd=127.0.0.1:" + std::to_string(ports.mixerd) +
                           " port=" + std::to_string(ports.cued) +
                           " httpport=" + std::to_string(ports.cuedHTTP) + tail + "/cued.log]";
  const size_t hubAt = out.find(hub);
  const size_t frameAt = out.find(frame);
  const size_t cuedAt = out.find(cued);
  ASSERT_NE(std::string::npos, hubAt) << out;
  ASSERT_NE(std::string::npos, frameAt) << out;
  ASSERT_NE(std::string::npos, cuedAt) << out;
  // The hub has to be started first: the host= words of the frame and of cued point at its port.
  EXPECT_LT(hubAt, frameAt);
  EXPECT_LT(frameAt, cuedAt);
  EXPECT_NE(std::string::npos,
            out.find(std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE + " filewebserve nice httpport=" +
                     std::to_string(ports.web) + " " + instance))
      << out;
  const std::string mixerd = std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE + " mixerd mean";
  // Only the beginning of the line is fixed here; the port is then searched from this place on, so
  // that no earlier line can supply it.
  const size_t mixerdAt = out.find(mixerd);
  ASSERT_NE(std::string::npos, mixerdAt) << out;
  EXPECT_NE(std::string::npos,
            out.find(" port=" + std::to_string(ports.mixerd) + " ", mixerdAt)) << out;
  for (const char* skipped : {"  Not built, skipped:  [tqd"}) {
    EXPECT_NE(std::string::npos, out.find(skipped)) << skipped;
  }

  ExecutionArea area(_key.Pids());
  ASSERT_TRUE(area.IsOk());
  ASSERT_TRUE(Eventually(
      [&] { return area.Pid(0) != 0 && area.Pid(1) != 0 && area.Pid(2) != 0 && area.Pid(4) != 0; },
      30000));
  // Copied now because the slots go back to 0 when daemons are ended, while IsGone still needs the
  // ids.
  const pid_t hubPid = static_cast<pid_t>(area.Pid(0));
  const pid_t mixerdPid = static_cast<pid_t>(area.Pid(1));
  const pid_t cuedPid = static_cast<pid_t>(area.Pid(2));
  const pid_t framePid = static_cast<pid_t>(area.Pid(4));
  EXPECT_EQ(0u, area.Pid(3));
  // Each daemon's output went to its log file.
  auto logged = [&](const std::string& name, const std::string& text) {
    return Eventually([&] {
      // The file is opened afresh on each try, as the daemon may have written more since the last
      // one.
      std::ifstream in(logs + "/" + name + ".log");
      const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return all.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(logged("cued", "cued: consoles on TCP port " + std::to_string(ports.cued)));
  EXPECT_TRUE(logged("kztcpcomd", "Master Daemon mode activated."));
  EXPECT_TRUE(logged("mixerd", "mixerd serving clients on TCP port " + std::to_string(ports.mixerd)));
  EXPECT_TRUE(logged("cued", "cued serving consoles on TCP port " + std::to_string(ports.cued)));
  EXPECT_TRUE(logged("kztcpcomd", "kztcpcomd: serving TCP port"));
  // Once their serving lines are written, the daemons hold their ports.
  EXPECT_FALSE(testing::PortIsFree(ports.cued)) << "cued serves the instance's port";
  EXPECT_FALSE(testing::PortIsFree(ports.hub)) << "the hub serves the instance's port";
  EXPECT_TRUE(Eventually([&] { return !testing::PortIsFree(ports.web); }))
      << "the web server serves the instance's port";

  // The hub's command to end the local daemons finds their slots through the execution-area
  // name that the executive gave it: mixerd, cued and the frame end, the hub stays.
  const int link = korvel::Connect(korvel::Inet_AtoN("127.0.0.1"), ports.hub);
  ASSERT_GE(link, 0);
  const std::string kill13 = HubKillCommand();
  ASSERT_EQ(static_cast<korvel::int32>(kill13.size()),
            korvel::SendData(link, kill13.data(), static_cast<uint32>(kill13.size()), true));
  EXPECT_TRUE(Eventually([&] { return area.Pid(1) == 0 && area.Pid(2) == 0 && area.Pid(4) == 0; }));
  // An emptied slot alone does not prove that the process ended, so the saved ids are checked as
  // well.
  EXPECT_TRUE(Eventually([&] {
    return testing::IsGone(mixerdPid) && testing::IsGone(cuedPid) && testing::IsGone(framePid);
  }));
  korvel::CloseSocket(link);
  EXPECT_EQ(static_cast<uint32>(hubPid), area.Pid(0));
  EXPECT_FALSE(testing::IsGone(hubPid));

  // The web server's workers are found through their record beside the support folder.
  VirtualKZRun stop({"stopall", _key.Word(), SupportWord()});
  EXPECT_EQ(0, stop.WaitExit());
  EXPECT_NE(std::string::npos, stop.Output().find("Killing all daemons...\n"));
  EXPECT_TRUE(Eventually([&] { return testing::IsGone(hubPid); }));
  // The test holds no process ids of the web server, so its port becoming free is the sign that it
  // ended.
  EXPECT_TRUE(Eventually([&] { return testing::PortIsFree(ports.web); }))
      << "stopall ends the web server's workers";
  for (uint32 slot = 0; slot < 6; slot++) EXPECT_EQ(0u, area.Pid(slot)) << slot;
}

TEST_F(VirtualKZDaemonsTest, StopAllSignalsOnlyRegisteredProcessesOfThisProgram) {
  // A process of another program registered in a slot (a reused process id) is left alone.
  const pid_t other = fork();
  if (other == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(3);
  }
  ASSERT_GT(other, 0);
  // Until execl has run, /proc shows the child with the test's own executable, so the slot is
  // filled only after the link names sleep.
  ASSERT_TRUE(Eventually([&] {
    char buf[256];
    const ssize_t len =
        readlink(("/proc/" + std::to_string(other) + "/exe").c_str(), buf, sizeof(buf));
    return len > 0 && std::string(buf, static_cast<size_t>(len)).find("sleep") != std::string::npos;
  }));
  ExecutionArea area(_key.Pids());
  area.Slot(2)[0] = static_cast<uint32>(other);
  VirtualKZRun stop({"stopall", _key.Word()});
  EXPECT_EQ(0, stop.WaitExit());
  EXPECT_EQ(0u, area.Pid(2)) << "the area is cleared";
  EXPECT_EQ(0, kill(other, 0)) << "the other program was not signalled";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

// The process whose parent is pid, 0 when there is none.
pid_t ChildOf(pid_t pid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    // atoi gives 0 for names such as self or meminfo, so only process folders pass.
    const pid_t candidate = static_cast<pid_t>(atoi(e->d_name));
    if (candidate <= 0) continue;
    const std::string all = korvel::testing::ReadProcFile("/proc/" + std::string(e->d_name) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one: in 1234 (a) b) S 1200 the state is S and the parent 1200.
    const size_t paren = all.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    // A zombie has already ended, so it does not count as a running child.
    if (sscanf(all.c_str() + paren + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
        state != 'Z') {
      found = candidate;
      break;
    }
  }
  closedir(proc);
  return found;
}

TEST_F(VirtualKZDaemonsTest, TheFrameSimulatorsWorkerEndsWhenItsSupervisorIsKilled) {
  const korvel::uint16 port = testing::FreePort();
  VirtualKZRun frame({"kzpraxemu", "accept=" + std::to_string(port), SupportWord(), _key.Word()});
  ASSERT_TRUE(frame.WaitForOutput("kzpraxemu accepting a peer")) << frame.Output();
  pid_t worker = 0;
  ASSERT_TRUE(Eventually([&] { return (worker = ChildOf(frame.Pid())) != 0; }));
  // Killed outright, the supervisor cannot end its worker; the worker must not stay behind as a
  // second simulated frame beside the next kzpraxemu.
  frame.Signal(SIGKILL);
  // The worker is not a child of the test, so it cannot be waited for and its disappearance is
  // polled.
  EXPECT_TRUE(Eventually([&] { return testing::IsGone(worker); })) << frame.Output();
  // Has work to do only when the check above failed, so that a failed test leaves no worker
  // behind.
  if (!testing::IsGone(worker)) kill(worker, SIGKILL);
}

}  // namespace
}  // namespace vexo
