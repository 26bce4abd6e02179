/*
 * Checks which clients the filter admits, how its pattern lists are edited and what gets logged.
 * Some tests open real loopback connections to a server running on its own thread and read the
 * outcome from the closed socket and the collected log. The others call CreateSession or hand
 * command messages to the filter directly on the test thread, with no server loop running. In the
 * networked tests the limits and patterns are set before FilteredServer::Start, because from then
 * on the filter belongs to the server's thread.
 */
#include "korvel/reflector/FilterSessionFactory.h"

#include <string>

#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/RateLimitSessionIOPolicy.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ExpectedClientHost;
using testing::LoopThread;
using testing::ScopedLogCollector;
using testing::StoppableServer;
using testing::TestClient;
using testing::WaitFor;

// As a total this is a count that no server in these tests comes near, so it switches off that
// limit as well.
constexpr uint32 kNoLimit = 0xFFFFFFFF;

// The wrapped factory is a plain one with no rules of its own, so a null session in these tests
// comes from the filter's decision.
Ref<FilterSessionFactory> MakeFilter(uint32 perHost = kNoLimit, uint32 total = kNoLimit) {
  return Ref<FilterSessionFactory>(new FilterSessionFactory(
      ReflectSessionFactoryRef(new DumbReflectSessionFactory), perHost, total));
}

// A filter on a loopback port of a server whose loop runs on its own thread.
class FilteredServer {
 public:
  explicit FilteredServer(const Ref<FilterSessionFactory>& f) : filter(f), loop(server) {
    // Bound to loopback, the port cannot be reached from other machines while the test runs.
    server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
  }
  status_t Start() {
    // Port 0 lets the system choose a free port, which PutAcceptFactory writes into the factory.
    // This happens before the loop thread starts, since that thread then works on the same factory
    // table.
    if (server.PutAcceptFactory(0, filter) != B_NO_ERROR) return B_ERROR;
    port = filter->GetPort();
    loop.Start();
    return B_NO_ERROR;
  }
  // This is the server's own line from DoAccept, logged after the filter has returned a null
  // session. It needs the real port, so it is right only after Start.
  std::string Denied() const {
    return "Session creation denied for [" + ExpectedClientHost() + "] on port " +
           std::to_string(port) + ".";
  }

  // The order of these members matters: loop is built from server, so server must come first, and
  // destruction in reverse order ends loop before the server it runs.
  Ref<FilterSessionFactory> filter;
  StoppableServer server;
  LoopThread loop;
  uint16 port = 0;
};

// RefusedLineCase: a filter set-up and the one refusal line it must give the local client.
struct RefusedLineCase {
  const char* name;
  // Runs before the server starts, so the patterns are in place for the first connection.
  std::function<void(FilterSessionFactory&)> setUp;
  std::function<std::string(const std::string& host)> line;
};

TEST(FilterSessionFactory, RefusesClientsWithTheExactLogLines) {
  const RefusedLineCase cases[] = {
      {"ban", [](FilterSessionFactory& f) { (void)f.PutBanPattern(ExpectedClientHost().c_str()); },
       [](const std::string& h) {
         return "Connection from [" + h + "] matches ban pattern [" + h + "], access denied.";
       }},
      {"require",
       [](FilterSessionFactory& f) {
         (void)f.PutRequirePattern("192.0.2.250*");
         (void)f.PutRequirePattern("198.51.100.*");
       },
       [](const std::string& h) {
         // Both patterns lie in ranges reserved for documentation, so the local client is not
         // expected to match either of them.
         return "Connection from [" + h + "] doesn't match any require pattern, access denied.";
       }},
      {"require and ban",
       [](FilterSessionFactory& f) {
         (void)f.PutRequirePattern("*");
         (void)f.PutBanPattern("*.*");
       },
       [](const std::string& h) {
         // The client passes the "*" requirement, so this refusal must come from the ban check
         // that follows it. The line quotes the text of the pattern, not the address it matched.
         return "Connection from [" + h + "] matches ban pattern [*.*], access denied.";
       }},
  };
  for (const RefusedLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The collector is declared before the server so that it outlives the thread that logs into
    // it. Both are new for each case, so no pattern or line carries over.
    ScopedLogCollector log;
    FilteredServer fs(MakeFilter());
    c.setUp(*fs.filter);
    ASSERT_EQ(B_NO_ERROR, fs.Start());
    TestClient a;
    // Connecting succeeds even for a client that will be refused, because the system completes the
    // handshake before the server accepts. The refusal shows as the close that follows.
    ASSERT_EQ(B_NO_ERROR, a.Connect(fs.port));
    EXPECT_TRUE(a.WaitForClose());
    EXPECT_TRUE(log->WaitForLine(c.line(ExpectedClientHost()))) << log->Dump();
    EXPECT_TRUE(log->WaitForLine(fs.Denied())) << log->Dump();
    EXPECT_EQ(B_NO_ERROR, fs.loop.Stop());
  }
}

TEST(FilterSessionFactory, SecondConnectionFromAHostOverItsLimitIsRefused) {
  ScopedLogCollector log;
  FilteredServer fs(MakeFilter(1));
  ASSERT_EQ(B_NO_ERROR, fs.Start());
  TestClient first, second;
  ASSERT_EQ(B_NO_ERROR, first.Connect(fs.port));
  // The server logs this line after the session has entered its table and attached, so from here
  // on the host has one session to be counted.
  ASSERT_TRUE(WaitFor([&] { return log->CountLinesContaining("New Dumb Session") == 1; }));
  ASSERT_EQ(B_NO_ERROR, second.Connect(fs.port));
  EXPECT_TRUE(second.WaitForClose());
  EXPECT_TRUE(log->WaitForLine("Connection from [" + ExpectedClientHost() +
                               "] refused (host already has 1 sessions open)."))
      << log->Dump();
  EXPECT_EQ(B_NO_ERROR, fs.loop.Stop());
}

TEST(FilterSessionFactory, FullServerRefusesWithOnlyTheSlotsLine) {
  ScopedLogCollector log;
  Ref<FilterSessionFactory> f = MakeFilter(1, 1);
  // This ban would refuse the client too. The missing ban line at the end therefore shows that the
  // check of the total came first and ended the decision.
  ASSERT_EQ(B_NO_ERROR, f->PutBanPattern("*"));
  FilteredServer fs(f);
  // One session without connection fills the server.
  ASSERT_EQ(B_NO_ERROR,
            fs.server.AddNewSession(AbstractReflectSessionRef(new DumbReflectSession), -1));
  ASSERT_EQ(B_NO_ERROR, fs.Start());
  TestClient a;
  ASSERT_EQ(B_NO_ERROR, a.Connect(fs.port));
  EXPECT_TRUE(a.WaitForClose());
  EXPECT_TRUE(log->WaitForLine("Connection from [" + ExpectedClientHost() +
                               "] refused (all 1 sessions slots are in use)."))
      << log->Dump();
  // The loop is stopped before the zero counts below, so that no late line can arrive after they
  // were taken.
  EXPECT_EQ(B_NO_ERROR, fs.loop.Stop());
  EXPECT_EQ(0, log->CountLinesContaining("ban pattern"));
  EXPECT_EQ(0, log->CountLinesContaining("host already has"));
}

// PerHostCase: a per-host limit, how many sessions without connection ("<unknown>") the server
// holds, and whether one more from "<unknown>" is admitted.
struct PerHostCase {
  uint32 limit;
  int existing;
  bool admitted;
};

TEST(FilterSessionFactory, PerHostLimitCountsTheHostsSessions) {
  // The sessions already open are held against the limit, and a host with none is admitted even at
  // limit 0. With limit 2, one open session admits another and two refuse it.
  const PerHostCase cases[] = {{0, 0, true}, {0, 1, false}, {2, 1, true}, {2, 2, false}};
  for (const PerHostCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.existing));
    ReflectServer server;
    server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
    Ref<FilterSessionFactory> f = MakeFilter(c.limit);
    // Attaching makes the server the factory's owner, whose sessions are the ones counted. Its
    // loop is not started, so the calls below may run on this thread.
    ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, f));
    // With socket -1 there is no peer address to read, so AddNewSession falls back on the
    // session's default host name, the one asked for below.
    for (int i = 0; i < c.existing; i++) {
      ASSERT_EQ(B_NO_ERROR,
                server.AddNewSession(AbstractReflectSessionRef(new DumbReflectSession), -1));
    }
    // CreateSession only makes the session and does not add it to the server, so the result is
    // dropped here and the count stays as it was.
    EXPECT_EQ(c.admitted, f->CreateSession("<unknown>").IsValid());
    // Another host is never limited by these sessions.
    EXPECT_TRUE(f->CreateSession("10.1.1.1").IsValid());
    // Detaches the sessions and the factory while the server is still whole.
    server.Cleanup();
  }
}

TEST(FilterSessionFactory, AdmittedSessionsGetTheFactorysPolicies) {
  Ref<FilterSessionFactory> f = MakeFilter();
  AbstractSessionIOPolicyRef in(new RateLimitSessionIOPolicy(1000, 2048));
  // Input and output get separate objects, so that a swap of the two would be noticed.
  AbstractSessionIOPolicyRef out(new RateLimitSessionIOPolicy(2000, 4096));
  f->SetInputPolicy(in);
  f->SetOutputPolicy(out);
  AbstractReflectSessionRef s = f->CreateSession("10.0.0.1");
  ASSERT_TRUE(s.IsValid());
  EXPECT_TRUE(s->GetInputPolicy() == in);
  EXPECT_TRUE(s->GetOutputPolicy() == out);
  // With no wrapped factory there is nothing to create a session, and the admitted client still
  // gets a null reference.
  Ref<FilterSessionFactory> empty(
      new FilterSessionFactory(ReflectSessionFactoryRef(), kNoLimit, kNoLimit));
  EXPECT_FALSE(empty->CreateSession("10.0.0.1").IsValid());
}

TEST(FilterSessionFactory, AddingAPatternTwiceChangesAndLogsNothing) {
  ScopedLogCollector log;
  Ref<FilterSessionFactory> f = MakeFilter();
  DumbReflectSession commander;
  MessageRef add = GetMessageFromPool(PR_COMMAND_ADDBANS);
  // The field name is spelt out instead of using the constant, so a change of the constant's text
  // would make this test fail.
  ASSERT_EQ(B_NO_ERROR, add->AddString("!SnKy", "10.*"));
  f->MessageReceivedFromSession(commander, add, nullptr);
  f->MessageReceivedFromSession(commander, add, nullptr);
  EXPECT_EQ(1u, f->GetBanPatterns().GetNumItems());
  EXPECT_EQ(1, log->CountLinesContaining("is banning [10.*] on port 0"));
  // The commander never joined a server, so nothing stands before the slash, and the filter is not
  // attached to a port, so the port is 0.
  EXPECT_TRUE(log->HasLine(std::string("Session [/") + commander.GetSessionIDString() +
                           "] is banning [10.*] on port 0"))
      << log->Dump();
  // A duplicate counts as success for the caller, although the table stays as it is.
  EXPECT_EQ(B_NO_ERROR, f->PutBanPattern("10.*"));
  EXPECT_EQ(1u, f->GetBanPatterns().GetNumItems());
}

TEST(FilterSessionFactory, RemoveBansWithAnAsteriskClearsTheListLoggingEachPattern) {
  ScopedLogCollector log;
  Ref<FilterSessionFactory> f = MakeFilter();
  ASSERT_EQ(B_NO_ERROR, f->PutBanPattern("10.*"));
  ASSERT_EQ(B_NO_ERROR, f->PutBanPattern("192.168.*"));
  ASSERT_EQ(B_NO_ERROR, f->PutBanPattern("172.16.1.1"));
  ASSERT_EQ(B_NO_ERROR, f->PutRequirePattern("172.*"));
  DumbReflectSession commander;
  MessageRef remove = GetMessageFromPool(PR_COMMAND_REMOVEBANS);
  ASSERT_EQ(B_NO_ERROR, remove->AddString("!SnKy", "*"));
  f->MessageReceivedFromSession(commander, remove, nullptr);
  EXPECT_EQ(0u, f->GetBanPatterns().GetNumItems());
  // Bans and requirements are kept in separate tables, so the requirement survives although the
  // asterisk would match its text too.
  EXPECT_EQ(1u, f->GetRequirePatterns().GetNumItems());
  EXPECT_EQ(3, log->CountLinesContaining("] is removing ban ["));
  // Removal by exact text reports an absent pattern, unlike removal by expression, which returns
  // nothing.
  EXPECT_EQ(B_ERROR, f->RemoveBanPattern("10.*"));
}

TEST(FilterSessionFactory, RequireCommandsEditTheRequireList) {
  ScopedLogCollector log;
  Ref<FilterSessionFactory> f = MakeFilter();
  DumbReflectSession commander;
  MessageRef add = GetMessageFromPool(PR_COMMAND_ADDREQUIRES);
  ASSERT_EQ(B_NO_ERROR, add->AddString("!SnKy", "10.*"));
  // A second string under the same field is a second pattern in the same command.
  ASSERT_EQ(B_NO_ERROR, add->AddString("!SnKy", "192.168.*"));
  f->MessageReceivedFromSession(commander, add, nullptr);
  EXPECT_EQ(2u, f->GetRequirePatterns().GetNumItems());
  // One matching requirement is enough: this address fits "10.*" but not "192.168.*".
  EXPECT_TRUE(f->CreateSession("10.9.8.7").IsValid());
  EXPECT_FALSE(f->CreateSession("172.16.0.1").IsValid());
  MessageRef remove = GetMessageFromPool(PR_COMMAND_REMOVEREQUIRES);
  // Read as an expression, "10.*" matches the stored text "10.*" and leaves "192.168.*" alone.
  ASSERT_EQ(B_NO_ERROR, remove->AddString("!SnKy", "10.*"));
  f->MessageReceivedFromSession(commander, remove, nullptr);
  EXPECT_EQ(1u, f->GetRequirePatterns().GetNumItems());
  EXPECT_EQ(1, log->CountLinesContaining("is removing requirement [10.*] on port 0"));
  EXPECT_EQ(2, log->CountLinesContaining("is requiring ["));
  // Other commands and a null message change nothing.
  MessageRef other = GetMessageFromPool(FourCC("!Pc0"));
  // As a removal this key would empty the list, so the unchanged count shows that the command was
  // ignored.
  ASSERT_EQ(B_NO_ERROR, other->AddString("!SnKy", "*"));
  f->MessageReceivedFromSession(commander, other, nullptr);
  f->MessageReceivedFromSession(commander, MessageRef(), nullptr);
  EXPECT_EQ(1u, f->GetRequirePatterns().GetNumItems());
}

}  // namespace
}  // namespace korvel
