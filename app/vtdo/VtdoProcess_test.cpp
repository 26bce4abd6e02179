// The vtdo executable run as a process against recording servers on loopback: the relay it
// starts, reuses and hands over to, its exit statuses, and the black-box command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/StandInShellTestSupport.h"
#include "app/vtdo/CommandTranslation.h"
#include "app/vtdo/VtdoTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/PortTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Describe;
using testing::RecordingServer;
using testing::WaitFor;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

class VtdoProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The relay detaches twice; as a subreaper this process becomes its parent and reaps it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void SetUp() override {
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vtdoXXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    _dir = tmpl;
    // An instance whose two server ports are free here, taken by the recording servers.
    std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr)));
    for (int tries = 0; tries < 200 && !_mixer; tries++) {
      const int instance = 1 + static_cast<int>(random() % 100);
      if (!korvel::testing::ClaimSimulatorInstance(static_cast<uint32_t>(instance))) continue;
      auto mixer = std::make_unique<RecordingServer>(14001 + 100 * instance);
      auto project = std::make_unique<RecordingServer>(14002 + 100 * instance);
      if (mixer->IsListening() && project->IsListening()) {
        _instance = instance;
        _mixer = std::move(mixer);
        _project = std::move(project);
      }
    }
    ASSERT_TRUE(_mixer) << "no free instance ports";
    // A relay port nobody listens on now.
    const int probe = testing::BindLoopback(0, false, &_relayPort);
    ASSERT_GE(probe, 0);
    close(probe);
  }

  void TearDown() override {
    StopRelay();
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    (void)system(("rm -rf '" + _dir + "'").c_str());
  }

  // Run: vtdo with args, in the test's folder, with its ports; waits for it to exit.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const pid_t pid = Start(args, env);
    RunResult r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(_dir + "/out.txt");
    r.err = ReadFile(_dir + "/err.txt");
    return r;
  }

  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // The first of a name counts: the test's own settings go first.
    std::vector<std::string> vars = env;
    vars.push_back("VTDO_RELAY_PORT=" + std::to_string(_relayPort));
    vars.push_back("VTDO_INSTANCE=" + std::to_string(_instance));
    vars.push_back("VTDO_RELAY_LOG=" + RelayLogPath());
    for (char** e = environ; *e != nullptr; e++) {
      if (strncmp(*e, "VTDO_", 5) != 0) vars.push_back(*e);
    }
    std::vector<std::string> words = {VTDO_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    const std::string out = _dir + "/out.txt", err = _dir + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(_dir.c_str()) != 0) _exit(127);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  std::string RelayLogPath() const { return _dir + "/relay.log"; }

  // RelayPid: the relay's process id from its log line, once it has written it; 0 until then.
  pid_t RelayPid() const {
    const std::string log = ReadFile(RelayLogPath());
    const std::string key = "vtdo relay (pid ";
    const size_t p = log.find(key);
    return (p == std::string::npos) ? 0 : static_cast<pid_t>(atoi(log.c_str() + p + key.size()));
  }

  bool RelayListens() const {
    const int s = korvel::Connect(korvel::Inet_AtoN("127.0.0.1"), _relayPort);
    if (s >= 0) korvel::CloseSocket(s);
    return s >= 0;
  }

  // StopRelay: SIGTERM to the relay, then reaps it; the relay's exit status (-1: none ran).
  int StopRelay() {
    // A relay that took the port may not have logged its line yet.
    if (RelayListens()) (void)WaitFor([&] { return RelayPid() > 0; });
    const pid_t pid = RelayPid();
    if (pid <= 0 || _relayStopped) return -1;
    _relayStopped = true;
    kill(pid, SIGTERM);
    int status = 0;
    bool reaped = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!reaped) {
      kill(pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // SendRaw: hands msg to the relay as an invocation would.
  void SendRaw(const korvel::MessageRef& msg, bool waitForClose) {
    const int s = korvel::Connect(korvel::Inet_AtoN("127.0.0.1"), _relayPort);
    ASSERT_GE(s, 0);
    korvel::MessageIOGateway gw;
    gw.SetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(s, true)));
    ASSERT_EQ(gw.AddOutgoingMessage(msg), korvel::B_NO_ERROR);
    while (gw.HasBytesToOutput()) ASSERT_GE(gw.DoOutput(), 0);
    if (waitForClose) {
      // The relay closes the connection after one request: the read sees the end.
      char c;
      EXPECT_EQ(recv(s, &c, 1, 0), 0);
    }
  }

  std::string _dir;
  int _instance = 0;
  unsigned short _relayPort = 0;
  std::unique_ptr<RecordingServer> _mixer, _project;
  bool _relayStopped = false;
};

TEST_F(VtdoProcessTest, GoStartsARelayThatKeepsOneConnectionPerServer) {
  EXPECT_FALSE(RelayListens());
  RunResult go = Run({"127.0.0.1", "go", "3"});
  ASSERT_EQ(go.status, 0) << go.err;
  EXPECT_EQ(go.err, "");
  // The relay's port was bound before the invocation returned.
  EXPECT_TRUE(RelayListens());
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumMessages() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return RelayPid() > 0; }));
  EXPECT_NE(ReadFile(RelayLogPath()).find("listening on 127.0.0.1:" + std::to_string(_relayPort)),
            std::string::npos);

  ASSERT_EQ(Run({"127.0.0.1", "stop"}).status, 0);
  ASSERT_EQ(Run({"127.0.0.1", "moveby", "-3", "2"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumMessages() == 3; }));
  std::vector<RecordingServer::Received> got = _mixer->GetMessages();
  EXPECT_EQ(Describe(*got[0].msg), "vxt9 clplayerid=2");
  EXPECT_EQ(Describe(*got[1].msg), "vxt8");
  EXPECT_EQ(Describe(*got[2].msg), "vxt? delta=-3 clplayerid=1");
  for (const auto& r : got) EXPECT_EQ(r.connection, 0);  // one connection, reused
  EXPECT_EQ(_mixer->GetNumConnections(), 1);

  // A project command opens the relay's second connection, to the project server.
  ASSERT_EQ(Run({"127.0.0.1", "delete", "cue", "3-5"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return _project->GetNumMessages() == 1; }));
  EXPECT_EQ(Describe(*_project->GetMessages()[0].msg),
            "CueH !SnKy=default/cues/3,default/cues/4,default/cues/5");
  EXPECT_EQ(_mixer->GetNumConnections(), 1);
  EXPECT_EQ(_project->GetNumConnections(), 1);

  // SIGTERM ends the relay cleanly.
  EXPECT_EQ(StopRelay(), 0);
  EXPECT_FALSE(RelayListens());
}

TEST_F(VtdoProcessTest, ALostServerConnectionIsMadeAgainByTheNextRequest) {
  ASSERT_EQ(Run({"127.0.0.1", "go"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumMessages() == 1; }));
  _mixer->CloseConnections();
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumOpenConnections() == 0; }));
  // The relay notices the close when it reads; a request then goes out on a new connection.
  ASSERT_TRUE(WaitFor([&] {
    if (Run({"127.0.0.1", "next"}).status != 0) return false;
    return WaitFor([&] { return _mixer->GetNumConnections() == 2; }, 200);
  }));
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& r : _mixer->GetMessages()) {
      if (r.connection == 1) return true;
    }
    return false;
  }));
  for (const auto& r : _mixer->GetMessages()) {
    if (r.connection == 1) {
      EXPECT_EQ(Describe(*r.msg), "vxt? delta=1");
    }
  }
}

TEST_F(VtdoProcessTest, WrappersWithoutAPortOrForAnotherPortAreDropped) {
  ASSERT_EQ(Run({"127.0.0.1", "go"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumMessages() == 1 && RelayPid() > 0; }));

  korvel::MessageRef payload = korvel::GetMessageFromPool(korvel::FourCC("vxt8"));
  korvel::MessageRef noPort = korvel::GetMessageFromPool();
  ASSERT_EQ(noPort->AddInt32(RELAY_FIELD_IP, static_cast<korvel::int32>(0x7F000001)), 0);
  ASSERT_EQ(noPort->AddMessage(RELAY_FIELD_PAYLOAD, payload), 0);
  SendRaw(noPort, true);

  // A port other than the two servers' (here the relay's own) is refused with a log line.
  korvel::MessageRef otherPort = korvel::GetMessageFromPool();
  ASSERT_EQ(otherPort->AddInt32(RELAY_FIELD_IP, static_cast<korvel::int32>(0x7F000001)), 0);
  ASSERT_EQ(otherPort->AddInt16(RELAY_FIELD_PORT, static_cast<korvel::int16>(_relayPort)), 0);
  ASSERT_EQ(otherPort->AddMessage(RELAY_FIELD_PAYLOAD, payload), 0);
  SendRaw(otherPort, true);
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(RelayLogPath()).find("refused a request for port " + std::to_string(_relayPort)) !=
           std::string::npos;
  }));

  // The relay goes on serving: the next request arrives, and nothing else did.
  ASSERT_EQ(Run({"127.0.0.1", "prev"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return _mixer->GetNumMessages() == 2; }));
  EXPECT_EQ(Describe(*_mixer->GetMessages()[1].msg), "vxt? delta=-1");
  EXPECT_EQ(_project->GetNumMessages(), 0u);
}

TEST_F(VtdoProcessTest, BadCommandLinesPrintTheUsageTextAndExitNonZero) {
  const std::string usage =
      "vtdo v4.6.1 by the Vantrel developers (Build #8819, Jan  2 2008)\n"
      "\n"
      "Usage: vtdo (server_ip_address) (command)\n"
      "Where (command) is one of the following:\n"
      "  go [cuelistplayer]\n"
      "  stop [cuelistplayer]\n"
      "  top [cuelistplayer]\n"
      "  bottom [cuelistplayer]\n"
      "  prev [cuelistplayer]\n"
      "  next [cuelistplayer]\n"
      "  moveby (count) [cuelistplayer]\n"
      "  recall (subcue|cue) (id) [cuelistplayer]\n"
      "  update (subcue|cue) (id)\n"
      "  create (logentry|subcue|cue|cuelist|sonoplot|trajectory|etc) (id=-1) (args...)\n"
      "  duplicate (subcue|cue|cuelist|sonoplot|trajectory|etc) (id)\n"
      "  delete (subcue|cue|cuelist|sonoplot|trajectory) (id)\n"
      "  set (controlpointaddresses) = (controlpointvalue)\n"
      "  copyset (controlpointaddresses) = (controlpointaddresses)\n"
      "  blackbox [shellcommand]\n";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"127.0.0.1"},
      {"127.0.0.1:1", "go"},
      {"127.0.0.1", "launch"},
      {"127.0.0.1", "BLACKBOX"},
      {"127.0.0.1", "set", "Input", "Level", "1", "-10"},
      {"127.0.0.1", "delete", "widget", "1"},
      {"127.0.0.1", "create", "supportfile"},
      {"127.0.0.1", "delete", "cue", "*"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::JoinWords(args));
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    // Lines the tool logged on the way may come first.
    ASSERT_GE(r.out.size(), usage.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - usage.size()), usage);
    EXPECT_EQ(r.err.rfind("vtdo: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(RelayListens());

  RunResult badEnv = Run({"127.0.0.1", "go"}, {"VTDO_INSTANCE=101"});
  EXPECT_EQ(badEnv.status, 2);
  EXPECT_NE(badEnv.err.find("VTDO_INSTANCE"), std::string::npos);
}

TEST_F(VtdoProcessTest, ASetThatFailsToParseSendsNothing) {
  RunResult r = Run({"127.0.0.1", "set", "7", "=", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing was sent"), std::string::npos);
  EXPECT_FALSE(RelayListens());
}

TEST_F(VtdoProcessTest, AFailedHandOverExitsNonZero) {
  // The relay port held by a socket that is bound but does not listen: nothing accepts, and
  // the invocation cannot take the port either.
  const int holder = testing::BindLoopback(_relayPort, false);
  ASSERT_GE(holder, 0);
  RunResult r = Run({"127.0.0.1", "go"});
  close(holder);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not hand the request to a relay"), std::string::npos) << r.err;
  EXPECT_EQ(RelayPid(), 0);
}

TEST_F(VtdoProcessTest, ARunningRelayTakesTheRequestWhoeverStartedIt) {
  // A relay stand-in that accepts: the invocation hands its wrapped request over and exits.
  RecordingServer relay(_relayPort);
  ASSERT_TRUE(relay.IsListening());
  ASSERT_EQ(Run({"127.0.0.1", "create", "logentry", "text=hello", "level=warning"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return relay.GetNumMessages() == 1; }));
  korvel::MessageRef wrapper = relay.GetMessages()[0].msg;
  EXPECT_EQ(Describe(*wrapper), std::string(4, '\0') + " ip=2130706433 port=" +
                                    std::to_string(14002 + 100 * _instance) + " payload=<CueC>");
  EXPECT_EQ(RelayPid(), 0);
}

TEST_F(VtdoProcessTest, BlackBoxWithACommandWritesLinesLiveUntilStopped) {
  testing::StandInShell shell;
  const pid_t pid = Start({"127.0.0.1", "blackbox", "/root/kzgrxd mem"},
                          {"VTDO_BLACKBOX_PORT=" + std::to_string(shell.GetPort())});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(_dir + "/out.txt").find("[output of /root/kzgrxd mem]") != std::string::npos;
  }));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The file has the default name and the line with its time stamp, as on standard output.
  const std::string name = "BlackBox_127.0.0.1_";
  std::string found;
  FILE* ls = popen(("ls '" + _dir + "'").c_str(), "r");
  char buf[256];
  while (ls != nullptr && fgets(buf, sizeof(buf), ls) != nullptr) {
    std::string f(buf);
    f.erase(f.find_last_not_of("\n") + 1);
    if (f.rfind(name, 0) == 0 && f.size() > 4 && f.compare(f.size() - 4, 4, ".txt") == 0) found = f;
  }
  if (ls != nullptr) pclose(ls);
  ASSERT_FALSE(found.empty());
  const std::string text = ReadFile(_dir + "/" + found);
  const size_t line = text.find(": [output of /root/kzgrxd mem]\n");
  ASSERT_NE(line, std::string::npos) << text;
  // "YYYY/MM/DD HH:MM:SS" before it
  ASSERT_GE(line, 19u);
  EXPECT_EQ(text[line - 19 + 4], '/');
  EXPECT_EQ(text[line - 19 + 13], ':');
  EXPECT_NE(text.find("Begin debug data dump for command [edebug /root/kzgrxd mem]\n"),
            std::string::npos);
  EXPECT_EQ(shell.GetRequests(), std::vector<std::string>{"/root/kzgrxd mem\n\n\n\n\r\n"});
}

}  // namespace
}  // namespace vexo
