// Tests of the HTML log page: the page's bytes for a known log, and real connections to the log
// port of a running server.
#include "app/cued/LogClientSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "app/cued/CuedServicesTestSupport.h"

namespace vexo {
namespace {

using korvel::testing::LoopThread;
using korvel::testing::StoppableServer;
using testing::LogEntry;
using testing::LogHolder;

// Checks the HTML log page at two levels. The page tests attach a log-holding session to a server
// that never runs and compare the text built from its log node byte for byte. The port tests reuse
// that setup, run the server on its own thread and read replies through a loopback socket. Both
// levels share the same known log and expected body, so the page's clock is pinned to the time
// written in that body.
constexpr korvel::int64 kJan2 = 1767323045000000;  // 2026/01/02 03:04:05 (as stored, local)

// The log every page test uses: an info entry, then an error entry with a comment and markup.
void FillLog(LogHolder& log) {
  ASSERT_EQ(0, log.Append(LogEntry(4, "alpha", "", 0)));
  ASSERT_EQ(0, log.Append(LogEntry(2, "beta <b> & 'q'", "why \"so\"", kJan2)));
}

// Entries come out in reverse order of FillLog. The error entry is bold and its comment follows in
// brackets, escaped like the text. Creation time 0 prints no date, but blanks keep the column as
// wide as "erro 2026/01/02 03:04:05", so the texts line up.
const char* const kExpectedBody =
    "<html><body><h1>OKV Netspool Log -- generated at 2026/12/27 10:00:00</h1><hr><pre>"
    "<b><i>erro 2026/01/02 03:04:05</i> beta &lt;b&gt; &amp; &#39;q&#39;</b>"
    "<i>[why &quot;so&quot;]</i>\r\n"
    "<i>info                    </i> alpha\r\n"
    "</pre></body></html>\r\n";

// The two spaces after 200 are part of the expected bytes. bodyLength leaves out the extra line
// end that the tests append after the body.
std::string Header(size_t bodyLength) {
  return "HTTP/1.0 200  OK\r\ncontent-type: text/html\r\nconnection: close\r\ncontent-length: " +
         std::to_string(bodyLength) + "\r\n\r\n";
}

class LogPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder.SetRef(new LogHolder);
    ASSERT_EQ(0, server.AddNewSession(holder, -1));
  }
  void TearDown() override { server.Cleanup(); }
  // Dereferences the node unchecked, so a test must first create the log through Append,
  // AppendData or MakeEmptyLog.
  const korvel::DataNode& LogNode() const { return *holder->GetDataNode("vtproj/log"); }

  StoppableServer server;
  korvel::Ref<LogHolder> holder;
};

TEST_F(LogPageTest, NewestEntryFirstEscapedAndPadded) {
  FillLog(*holder);
  std::string reply;
  ASSERT_EQ(0, BuildLogPageReply(LogNode(), "2026/12/27 10:00:00", reply));
  const std::string body(kExpectedBody);
  EXPECT_EQ(Header(body.size()) + body + "\r\n", reply);
}

TEST_F(LogPageTest, EntriesThatAreNotLogEntriesAreLeftOut) {
  ASSERT_EQ(0, holder->Append(LogEntry(3, "kept", "", 0)));
  // The foreign message is the newest entry, so it would come first on the page if it were not
  // skipped.
  ASSERT_EQ(0, holder->AppendData(korvel::GetMessageFromPool(korvel::FourCC("junk"))));
  std::string body;
  ASSERT_EQ(0, BuildLogPageBody(LogNode(), "now", body));
  EXPECT_EQ(
      "<html><body><h1>OKV Netspool Log -- generated at now</h1><hr><pre>"
      "<b><i>warn                    </i> kept</b>\r\n</pre></body></html>\r\n",
      body);
}

TEST_F(LogPageTest, LogWithoutOrderedIndexGivesNoPage) {
  ASSERT_EQ(0, holder->MakeEmptyLog());
  // A marker value shows that a failed build leaves the caller's string alone.
  std::string reply = "untouched";
  EXPECT_EQ(-1, BuildLogPageReply(LogNode(), "now", reply));
  EXPECT_EQ("untouched", reply);
}

// Over a real connection: the server runs on its own thread with the factory on a free port.
class LogPortTest : public LogPageTest {
 protected:
  // Gives the same moment as the time string passed to BuildLogPageReply, so served and directly
  // built pages can be compared byte for byte.
  static korvel::uint64 FixedClock() { return 1798365600000000ull; }  // 2026/12/27 10:00:00
  void SetUp() override {
    LogPageTest::SetUp();
    LogClientSession::SetLocalClock(&FixedClock);
  }
  void TearDown() override {
    // The loop stops before the clock is reset, as the server thread may still be building a page
    // with it.
    loop.Stop();
    LogClientSession::SetLocalClock(nullptr);
  }
  // Asks for port 0 and reads the port actually bound from the factory. All server setup happens
  // before loop.Start(), while this thread alone uses the server; sessions a test needs must be
  // added before this call.
  korvel::uint16 StartServing() {
    server.SetAcceptInterfaceAddress(testing::Loopback());
    korvel::ReflectSessionFactoryRef factory(new LogClientSessionFactory);
    EXPECT_EQ(0, server.PutAcceptFactory(0, factory));
    const korvel::uint16 port = factory->GetPort();
    loop.Start();
    return port;
  }
  // Fetch: connects, sends request (then half-closes when asked), and reads to the end.
  std::string Fetch(korvel::uint16 port, const std::string& request, bool halfClose) {
    const int s = korvel::Connect("127.0.0.1", port, "log page test", false);
    EXPECT_GE(s, 0);
    if (s < 0) return "<no connection>";
    // An empty request sends nothing, which shows that the page does not wait for input.
    if (!request.empty()) {
      EXPECT_EQ(static_cast<ssize_t>(request.size()), send(s, request.data(), request.size(), 0));
    }
    if (halfClose) shutdown(s, SHUT_WR);
    std::string all;
    EXPECT_TRUE(testing::ReadToEnd(s, all));
    korvel::CloseSocket(s);
    return all;
  }

  LoopThread loop{server};
};

TEST_F(LogPortTest, EveryRequestGetsTheSamePageAndTheConnectionCloses) {
  FillLog(*holder);
  const korvel::uint16 port = StartServing();
  ASSERT_NE(0, port);
  const std::string body(kExpectedBody);
  const std::string expected = Header(body.size()) + body + "\r\n";
  struct Case {
    const char* request;
    bool halfClose;
  } cases[] = {
      {"GET /x HTTP/1.0\r\n\r\n", false},
      {"POST /anything/else HTTP/1.1\r\nHost: a\r\ncontent-length: 3\r\n\r\nabc", true},
      {"", false},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("request: ") + c.request + (c.halfClose ? " (half-closed)" : ""));
    const std::string got = Fetch(port, c.request, c.halfClose);
    EXPECT_EQ(expected, got);
    // The content length counts the body alone: two bytes follow it.
    const size_t headerEnd = got.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, headerEnd);
    // Takes off everything up to the blank line, its 4 bytes and the 2 trailing ones; what remains
    // must be the body.
    EXPECT_EQ(got.size() - headerEnd - 4 - 2, body.size());
  }
}

TEST_F(LogPortTest, EveryLogOfTheSameHostGetsItsPage) {
  // Sessions without connection share one host: a log without entries before them must not hide
  // the logs after it.
  korvel::Ref<LogHolder> empty(new LogHolder);
  // Added after the fixture's holder and before the second log, so the log without entries sits
  // between two that have pages.
  ASSERT_EQ(0, server.AddNewSession(empty, -1));
  ASSERT_EQ(0, empty->MakeEmptyLog());
  korvel::Ref<LogHolder> second(new LogHolder);
  ASSERT_EQ(0, server.AddNewSession(second, -1));
  ASSERT_EQ(0, second->Append(LogEntry(4, "from the second", "", 0)));
  FillLog(*holder);
  ASSERT_EQ(holder->GetHostName(), second->GetHostName());
  const std::string body(kExpectedBody);
  const std::string first = Header(body.size()) + body + "\r\n";
  std::string other;
  ASSERT_EQ(0, BuildLogPageReply(*second->GetLogNode(), "2026/12/27 10:00:00", other));
  const std::string got = Fetch(StartServing(), "GET / HTTP/1.0\r\n\r\n", false);
  // Each log yields a complete reply with its own header. Either order passes, since the test does
  // not depend on how the sessions are visited.
  EXPECT_TRUE(got == first + other || got == other + first) << got;
}

TEST_F(LogPortTest, WithoutLogTheConnectionClosesWithoutAByte) {
  const korvel::uint16 port = StartServing();
  EXPECT_EQ("", Fetch(port, "GET / HTTP/1.0\r\n\r\n", false));
  EXPECT_EQ("", Fetch(port, "", false));
}

}  // namespace
}  // namespace vexo
