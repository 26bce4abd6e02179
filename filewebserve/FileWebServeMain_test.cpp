/*
 * Tests the web server mostly from outside: a child process is started with a scratch folder tree
 * and an area key of its own, real HTTP requests are sent to its port, and the bytes that come
 * back are compared. The parsing of the words and the checks on the worker record are called
 * directly in the test process. A base fixture holds the tree, key and server, and a derived one
 * adds a running hub with a scripted frame, both up before the server starts. Daemon-mode workers
 * outlive the process that started them, so the record file is the link by which the tests find
 * and end them.
 */
#include "filewebserve/FileWebServeMain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filewebserve/FileWebServeTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace webserve {
namespace {

using kztcpcomd::testing::HubProcess;
using kztcpcomd::testing::Listener;
using testing::Get;
using testing::Fetch;
using testing::HttpConnection;
using testing::ScratchTree;
using testing::ScriptedFrame;
using testing::WebServeProcess;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each row is a list of command words and the options they must give. In the third row 0 is passed
// over and 70000 keeps its low 16 bits, 70000 - 65536 = 4464. In the fifth, instance 250 is
// limited to 100, so the hub port is 2980 + 100 x 100 = 12980 and the key also ends in 100.
TEST(FileWebServeOptionsTest, PortsHubPortAndAreaKey) {
  const struct {
    std::vector<std::string> words;
    std::vector<uint16> ports;
    uint16 hubPort;
    const char* key;
    bool daemon;
    const char* logFile;
  } cases[] = {
      {{}, {80, 8080}, 2980, "VirtualKZ-0", false, ""},
      {{"httpport=9000", "port=9001", "httpport=9002"}, {9000, 9002, 9001}, 2980, "VirtualKZ-0",
       false, ""},
      {{"httpport=0", "port=70000"}, {4464}, 2980, "VirtualKZ-0", false, ""},
      {{"instance=3"}, {80, 8080}, 3280, "VirtualKZ-3", false, ""},
      {{"instance=250"}, {80, 8080}, 12980, "VirtualKZ-100", false, ""},
      {{"instance=3", "hubport=4000", "shmem=Other-7"}, {80, 8080}, 4000, "Other-7", false, ""},
      {{"daemon"}, {80, 8080}, 2980, "VirtualKZ-0", true, ""},
      {{"daemon=/var/log/web.log"}, {80, 8080}, 2980, "VirtualKZ-0", true, "/var/log/web.log"},
  };
  for (const auto& c : cases) {
    korvel::Message args;
    for (const std::string& w : c.words) ASSERT_EQ(korvel::B_NO_ERROR, korvel::ParseArg(w.c_str(), args));
    FileWebServeOptions opts;
    ParseFileWebServeOptions(args, opts);
    std::vector<uint16> ports;
    for (uint32 i = 0; i < opts.ports.GetNumItems(); i++) ports.push_back(opts.ports[i]);
    // A failing row is named by its first word. Two rows begin with instance=3, so a failure there
    // is told apart by the expected values.
    const std::string label = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(c.ports, ports) << label;
    EXPECT_EQ(c.hubPort, opts.hubPort) << label;
    EXPECT_STREQ(c.key, opts.areaKey.Cstr()) << label;
    EXPECT_EQ(c.daemon, opts.daemon) << label;
    EXPECT_STREQ(c.logFile, opts.logFile.Cstr()) << label;
  }
}

// The server as a child process in a scratch tree of its own, with an area key of its own.
class FileWebServeProcessTest : public ::testing::Test {
 protected:
  // The key names the worker record and the shared memory area of the allowed clients, so tests
  // that run at the same time need different ones.
  FileWebServeProcessTest()
      : key(korvel::testing::UniqueAreaName("fwstest-")) {}
  // The body runs before the members are destroyed, so the scratch tree, and the record in it, can
  // still be read here.
  ~FileWebServeProcessTest() override {
    // Daemon-mode workers are nobody's children here: end whatever the record still lists.
    std::ifstream record(RecordPath());
    int pid;
    while (record >> pid) {
      // The test on the sign matters: kill with 0 would signal this test's whole process group,
      // and with -1 every process the user may signal.
      if (pid > 0) kill(pid, SIGKILL);
    }
  }

  // Points a server at this test's folders, key and hub port, so nothing comes from an installed
  // system or another instance. The extra words go last.
  std::vector<std::string> Words(uint16 hubPort, std::vector<std::string> extra = {}) const {
    std::vector<std::string> w = {"supportfolder=" + tree.Support(), "lastroot=" + tree.Html(),
                                  "shmem=" + key, "hubport=" + std::to_string(hubPort)};
    w.insert(w.end(), extra.begin(), extra.end());
    return w;
  }
  // Builds the path by hand instead of calling GetWorkerRecordPath, so the tests also pin down the
  // file's name and place: in the parent of the support folder.
  std::string RecordPath() const { return tree.path + "/" + key + "_filewebserve.pids"; }

  // Members are destroyed in reverse order, so the server object goes before the tree whose
  // folders it was given. Keep the tree declared first.
  ScratchTree tree;
  std::string key;
  WebServeProcess server;
};

// The same index.html lies in three roots with different text, so the body of an answer tells
// which root it came from: support files, then flash files, then the last root.
TEST_F(FileWebServeProcessTest, StaticFilesComeFromTheRootsInOrder) {
  tree.Write("supportfiles/index.html", "support index");
  tree.Write("flashfiles/index.html", "flash index");
  tree.Write("html/index.html", "html index");
  tree.Write("flashfiles/f.txt", "flash text");
  tree.Write("html/h.gif", "GIF89a");
  tree.Write("supportfiles/a.HTML", "upper");
  // This file lies directly above the support folder, so the request for /../secret further down
  // would find it if the server followed the two dots.
  tree.Write("secret", "not for the web");
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  const uint16 port = server.port;

  // HEAD and POST are expected to give the same bytes as GET, body included, and the HTTP/1.1
  // request below is also answered as HTTP/1.0.
  const std::string index = "HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\nsupport index";
  const struct {
    const char* request;
    std::string answer;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", index},
      {"HEAD / HTTP/1.0\r\n\r\n", index},
      {"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", index},
      {"GET /f.txt HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nflash text"},
      {"GET /h.gif HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-type: image/gif\r\n\r\nGIF89a"},
      {"GET /a.HTML HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-type: application/octet-stream\r\n\r\nupper"},
  };
  // The whole answer is compared, so an added header would fail here. The a.HTML row shows that
  // the type is chosen by the exact case of the extension: upper case gives
  // application/octet-stream, not text/html.
  for (const auto& c : cases) EXPECT_EQ(c.answer, Fetch(port, c.request)) << c.request;

  // The page for a missing file repeats the path and lists the commands. The last check makes sure
  // that no text from outside the roots comes along with it.
  for (const char* path : {"/../etc/passwd", "//x", "/../secret", "/missing.txt"}) {
    const std::string page = Get(port, path);
    EXPECT_EQ(0u, page.find("HTTP/1.0 404 File Not Found\r\n")) << path;
    EXPECT_TRUE(Contains(page, std::string("File/Command [") + path + "] Not Found")) << path;
    EXPECT_TRUE(Contains(page, "<li>sysex?[F0],1F,7E,...,[CK],[F7] (send a sysex to frame(s))</li>"))
        << path;
    EXPECT_FALSE(Contains(page, "not for the web")) << path;
  }

  // Files are taken away while the server runs. The next request must fall through to the
  // following root, which shows that the choice of root is made anew for a request and not fixed
  // at the start.
  ASSERT_EQ(0, unlink((tree.Support() + "index.html").c_str()));
  EXPECT_TRUE(Contains(Get(port, "/"), "\r\n\r\nflash index"));
  ASSERT_EQ(0, unlink((tree.path + "/flashfiles/index.html").c_str()));
  EXPECT_TRUE(Contains(Get(port, "/"), "\r\n\r\nhtml index"));
}

TEST_F(FileWebServeProcessTest, BadRequestsAreClosedWithoutAnAnswer) {
  tree.Write("supportfiles/index.html", "index");
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  const uint16 port = server.port;
  // The header line is 8 + 3000 characters before its line end, well over 1023. An overlong header
  // still gets an answer, but an overlong request line, here 5 + 1500 + 9 characters, gets none.
  const std::string longLine = "X-Long: " + std::string(3000, 'z') + "\r\n";
  const struct {
    const char* name;
    std::string bytes;
    bool answered;
  } cases[] = {
      {"one blank", "GET /\r\n\r\n", false},
      {"no blank", "GARBAGE\r\n\r\n", false},
      {"headers over 1023 characters", "GET / HTTP/1.0\r\n" + longLine + "\r\n", true},
      {"request line over 1023 characters",
       "GET /" + std::string(1500, 'a') + " HTTP/1.0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    // An empty result means the connection ended without a single byte, not even an error page.
    const std::string got = Fetch(port, c.bytes);
    if (c.answered) {
      EXPECT_EQ(0u, got.find("HTTP/1.0 200 OK")) << c.name;
    } else {
      EXPECT_EQ("", got) << c.name;
    }
  }
  {
    // A connection that ends before its empty line.
    HttpConnection early(port);
    ASSERT_TRUE(early.Send("GET / HTTP/1.0\r\nHost: x\r\n"));
    // Closes the sending side only. The server sees the end of the input, while this side can
    // still receive, so an unwanted answer would be noticed.
    ASSERT_EQ(0, shutdown(early.fd, SHUT_WR));
    EXPECT_TRUE(early.ReadToEnd());
    EXPECT_EQ("", early.received);
  }
  // After all the bad requests the same process must still serve a good one.
  EXPECT_TRUE(Contains(Get(port, "/"), "\r\n\r\nindex"));
}

TEST_F(FileWebServeProcessTest, AnIdleConnectionIsClosedAndTheNextServed) {
  tree.Write("supportfiles/index.html", "index");
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  HttpConnection idle(server.port);
  ASSERT_TRUE(idle.Send("GET / HTTP/1.0\r\n"));  // and never the empty line
  // Meanwhile a second browser waits in the queue of the one process.
  HttpConnection next(server.port);
  ASSERT_TRUE(next.Send("GET / HTTP/1.0\r\n\r\n"));
  // The second request can be answered only after the idle connection is dropped, since one
  // process serves them in turn. The limits are therefore long enough for the server's own timeout
  // to run out first.
  EXPECT_TRUE(idle.ReadToEnd(20000));
  EXPECT_EQ("", idle.received);
  EXPECT_TRUE(next.ReadToEnd(20000));
  EXPECT_TRUE(Contains(next.received, "\r\n\r\nindex"));
}

TEST_F(FileWebServeProcessTest, ABrowserThatStopsReadingIsLetGo) {
  tree.Write("supportfiles/index.html", "index");
  // 16 << 20 is 16777216 bytes, meant to be far more than the socket buffers take, so the server's
  // sending comes to a halt once the browser stops reading.
  tree.Write("supportfiles/big.bin", std::string(16 << 20, 'b'));
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  HttpConnection stalled(server.port, 4096);
  ASSERT_TRUE(stalled.Send("GET /big.bin HTTP/1.0\r\n\r\n"));  // and never reads
  // Reading as far as the content type proves that the server has taken up this request. Without
  // it, the next connection might be served first and the test would show nothing.
  ASSERT_TRUE(stalled.ReadUntil("application/octet-stream"));
  HttpConnection next(server.port);
  ASSERT_TRUE(next.Send("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(next.ReadToEnd(30000));
  EXPECT_TRUE(Contains(next.received, "\r\n\r\nindex"));
}

// The byte before F7 is a checksum that replaces what was typed: 45 goes in and 62 comes out.
// 1F+7E+30+3F+12 is 11E in hex, and adding 62 gives 180, whose low 7 bits are 0. The query zz has
// no usable hex digits and no frame bytes, yet a framed message with checksum 00 goes out.
TEST_F(FileWebServeProcessTest, SysexPageSendsTheFramedBytesAndEchoesThem) {
  Listener hub;
  ASSERT_TRUE(server.StartServing(Words(hub.port))) << server.Output();
  const struct {
    const char* query;
    std::vector<uint8> sent;
    const char* echo;
  } cases[] = {
      {"?F0,1F,7E,30,3F,12,45,F7", {0xF0, 0x1F, 0x7E, 0x30, 0x3F, 0x12, 0x62, 0xF7},
       "F0,1F,7E,30,3F,12,62,F7"},
      {"?zz", {0xF0, 0x00, 0xF7}, "F0,00,F7"},
  };
  for (const auto& c : cases) {
    const std::string page = Get(server.port, std::string("/sysex") + c.query);
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n"
                            "<head><title>KZ-700 Send Sysex</title>\r\n</head>\r\n<body>\r\n"))
        << page;
    EXPECT_TRUE(Contains(page, std::string("<i>Sent Sysex:</i>&nbsp;<b>") + c.echo +
                                   "</b></body>\r\n"))
        << page;
    // Each page with a query makes its own hub connection, so one is accepted per row. What the
    // hub receives must equal what the page echoes.
    auto link = hub.Accept();
    ASSERT_NE(nullptr, link) << c.query;
    const std::vector<std::vector<uint8>> got = link->WaitForMessages(1);
    ASSERT_EQ(1u, got.size()) << c.query;
    EXPECT_EQ(c.sent, got[0]) << c.query;
  }
  const std::string none = Get(server.port, "/sysex");
  EXPECT_TRUE(Contains(none, "<i>Error, no sysex specified!</i></body>\r\n")) << none;
  EXPECT_EQ(nullptr, hub.Accept(200));  // the page made no hub connection
}

// The hub port is one that nothing listens on. The answer still starts with 200 OK, and the
// failure shows only in the body, which must be finished properly all the same.
TEST_F(FileWebServeProcessTest, AnUnreachableHubIsReportedInsideThePage) {
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  for (const char* path : {"/status", "/smallstatus?2", "/alerts", "/sysex?1F"}) {
    const std::string page = Get(server.port, path);
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK\r\n")) << path;
    EXPECT_TRUE(Contains(page, "<i>Error, couldn't connect to kztcpcomd!</i>")) << path << page;
    EXPECT_TRUE(Contains(page, "</body>\r\n")) << path;
  }
}

// With a real hub and a scripted frame on it.
class FileWebServeHubTest : public FileWebServeProcessTest {
 protected:
  // The order is needed: the frame connects to the running hub, and the server's words contain the
  // hub's port, known only once the hub is up. A fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_TRUE(hub.StartServing({"keepalive_ms=100", "restart_ms=100", "connect_ms=500",
                                  "launch_ms=300"}))
        << hub.Output();
    ASSERT_TRUE(frame.Connect(hub));
    ASSERT_TRUE(server.StartServing(Words(hub.port))) << server.Output();
  }

  HubProcess hub;
  ScriptedFrame frame;
};

// A frame's raw status numbers, read by position. The pages turn 42 into 42%, the link codes 2 and
// 1 into Working and Trouble, 2512 into 25.12 degrees and 1200 into -12.00.
const std::vector<unsigned> kValues = {42, 7, 2, 1, 60, 300, 2512, 2600, 500, 510, 1200, 330,
                                       331, 1111, 2222, 3, 17};

// SetStatus counts frames from 0 and the pages from 1, so index 1 is shown as Frame 2 and index 4
// as Frame 5. Frame 5 sends two numbers and gets just two lines. Parentheses around a number do no
// harm, and 0 and 40 choose no frame.
TEST_F(FileWebServeHubTest, StatusPagesListTheChosenFrames) {
  frame.SetStatus(1, kValues);
  frame.SetStatus(2, {5, 6, 0, 3});
  frame.SetStatus(4, {9, 9});
  const struct {
    const char* path;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  } cases[] = {
      {"/status?2,5",
       {"<meta http-equiv=\"Refresh\" content=\"30;/status?2,5\">\r\n",
        "<i>Getting status of frame 2, 5</i>", "<pre><hr><b>Data for Frame 2:</b><p>",
        "   DSP  Usage = 42%\r\n", "   Prev Link = Working (green)\r\n",
        "   Next Link = Trouble (red)\r\n", "   Control Latency = 10.00ms\r\n",
        "   Front Temperature = 25.12&deg;C\r\n", "   Vcc3 = -12.00\r\n",
        "<b>Data for Frame 5:</b><p>   DSP  Usage = 9%\r\n   DMEM Usage = 9%\r\n</pre>\r\n",
        "<p><hr><i>End of Report</i></body>\r\n"},
       {"Data for Frame 3", "Project Checksum"}},
      {"/status?(3)",
       {"<i>Getting status of frame 3</i>", "<b>Data for Frame 3:</b>",
        "   Next Link = Syncing (orange)\r\n", "End of Report"},
       {"Data for Frame 2"}},
      {"/status?0,40",
       {"<i>Getting status of frame</i>", "<p><hr><i>End of Report</i></body>\r\n"},
       {"Data for"}},
      {"/smallstatus?2",
       {"<i>Getting status of frame 2</i><br><b>Frame 2:</b> DSP=42% DMEM=7% Prev=Working "
        "Next=Trouble Latency=10.00ms MixPoints=300 Front=25.12&deg;C Back=26.00&deg;C<br>"
        "<i>End of Report</i></body>\r\n"},
       {"Vcc"}},
  };
  for (const auto& c : cases) {
    const std::string page = Get(server.port, c.path);
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n"
                            "<head><title>KZ-700 System Status</title>\r\n"))
        << c.path;
    for (const std::string& s : c.shown) EXPECT_TRUE(Contains(page, s)) << c.path << ": " << s << "\n" << page;
    for (const std::string& s : c.notShown) EXPECT_FALSE(Contains(page, s)) << c.path << ": " << s;
  }
  // A page that awaits no frame ("/status?0,40") ends at once and closes its hub link; its
  // request still reaches the frame, but may do so after the later pages are served.
  EXPECT_TRUE(korvel::testing::WaitFor([&] { return frame.StatusRequests() >= 4; }, 10000, 10))
      << frame.StatusRequests() << " status requests";
}

// Index 56 is the simulator, chosen in a query by the number 25 and shown by name. Its report
// begins with Prev Link, although its values hold usage numbers too.
TEST_F(FileWebServeHubTest, AllFramesWaitForTheSilentOnesAndNameTheSimulator) {
  frame.SetStatus(0, {1, 2});
  frame.SetStatus(56, kValues);
  // Most frames never answer: the page ends once its wait is over.
  const std::string page = Get(server.port, "/status");
  EXPECT_TRUE(Contains(page, "<i>Getting status of all frames...</i>")) << page;
  EXPECT_TRUE(Contains(page, "<b>Data for Frame 1:</b>")) << page;
  EXPECT_TRUE(Contains(page, "<pre><hr><b>Data for kzpraxemu:</b><p>   Prev Link = Working "
                             "(green)\r\n"))
      << page;
  EXPECT_TRUE(Contains(page, "<p><hr><i>End of Report</i></body>\r\n")) << page;
  const std::string small = Get(server.port, "/smallstatus?25");
  EXPECT_TRUE(Contains(small, "<b>kzpraxemu:</b> Prev=Working Next=Trouble")) << small;
}

// The query counts from 1, so 2,4 chooses the indexes 1 and 3, while the alert lines carry the
// index itself: KZ 1 and KZ 3. The page has no end of its own and holds the process until the
// browser goes.
TEST_F(FileWebServeHubTest, AlertsPageShowsTheChosenFramesUntilTheBrowserLeaves) {
  tree.Write("supportfiles/index.html", "index");
  HttpConnection alerts(server.port);
  ASSERT_TRUE(alerts.Send("GET /alerts?2,4 HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(alerts.ReadUntil("<pre>")) << alerts.received;
  EXPECT_TRUE(Contains(alerts.received,
                       "<head><title>KZ-700 System Alerts</title></head>\r\n<body>\r\n"
                       "<p><i>Monitoring alerts from frame  2, 4</i><hr><pre>"))
      << alerts.received;
  // The page's registration with the hub may still be on its way: repeat until one arrives.
  bool seen = false;
  for (int i = 0; i < 50 && !seen; i++) {
    ASSERT_TRUE(frame.SendAlert(1, "Fan <stopped>"));
    // The angle brackets must arrive escaped, since the text of an alert is put into an HTML page.
    seen = alerts.ReadUntil("ALERT: Fan &lt;stopped&gt;\r\n", 200);
  }
  ASSERT_TRUE(seen) << alerts.received;
  // Index 2 is frame 3, which was not chosen. Its alert is sent before the one for index 3, so
  // once Power supply has arrived, the absence of this one means it was held back and is not
  // merely late.
  ASSERT_TRUE(frame.SendAlert(2, "not chosen"));
  ASSERT_TRUE(frame.SendAlert(3, "Power supply"));
  ASSERT_TRUE(alerts.ReadUntil("KZ 3 ALERT: Power supply\r\n")) << alerts.received;
  EXPECT_FALSE(Contains(alerts.received, "not chosen"));
  EXPECT_FALSE(alerts.closed);
  // Each line starts with the local time.
  const size_t at = alerts.received.find(" KZ 1 ALERT: ");
  ASSERT_NE(std::string::npos, at);
  // Without this check, at - 8 could wrap around, as size_t is unsigned. The 8 characters before
  // the match are the time, with colons at positions 2 and 5.
  ASSERT_GE(at, 8u);
  const std::string stamp = alerts.received.substr(at - 8, 8);
  EXPECT_TRUE(stamp[2] == ':' && stamp[5] == ':' && isdigit(stamp[0]) && isdigit(stamp[7]))
      << stamp;
  // The one process serves the next browser once this one has gone.
  alerts.Close();
  // With a single process, this answer can come only after the server has noticed that the alerts
  // browser is gone.
  EXPECT_TRUE(Contains(Get(server.port, "/"), "\r\n\r\nindex"));
}

TEST_F(FileWebServeHubTest, SysexPageReachesTheFramesThroughTheHub) {
  // The typed 00 before F7 becomes 03: 1F+7E+00+3F+21 is FD in hex, and adding 03 gives 100, whose
  // low 7 bits are 0.
  const std::string page = Get(server.port, "/sysex?F0,1F,7E,00,3F,21,00,F7");
  EXPECT_TRUE(Contains(page, "<b>F0,1F,7E,00,3F,21,03,F7</b>")) << page;
  // The frame sees the status request and answers it (to nobody: no page asked).
  EXPECT_TRUE(korvel::testing::WaitFor([&] { return frame.StatusRequests() >= 1; }, 1000, 10));
}

TEST_F(FileWebServeProcessTest, OnlyAllowedClientsAreServed) {
  const std::string why = korvel::testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  tree.Write("supportfiles/index.html", "index");
  const std::string area = key + "_allowedips";
  korvel::SharedMemory list;
  // The area holds one entry of 4 bytes. An entry is an IPv4 address as a number with its first
  // part in the highest byte, so 0x7F000001 is the local host. The area must exist before the
  // server starts for the first request to be refused.
  ASSERT_EQ(korvel::B_NO_ERROR, list.SetArea(area.c_str(), 4));
  const korvel::uint32 other = 0x0A000007;
  memcpy(list.GetAreaPointer(), &other, 4);
  ASSERT_TRUE(server.StartServing(Words(kztcpcomd::testing::FreePort()))) << server.Output();
  EXPECT_EQ("", Get(server.port, "/"));
  EXPECT_TRUE(server.WaitForOutput("Refused HTTP connection from 127.0.0.1"));
  const korvel::uint32 localHost = 0x7F000001;
  // The list is changed under the running server, and the next request must already follow it, so
  // the server cannot work from a copy made at its start.
  memcpy(list.GetAreaPointer(), &localHost, 4);
  EXPECT_TRUE(Contains(Get(server.port, "/"), "\r\n\r\nindex"));
  list.UnsetArea();
  // System V shared memory outlives the processes that use it, so the area has to be removed by
  // name after it is detached.
  korvel::testing::RemoveArea(area.c_str());
}

// The second server is given just the first one's port and has no other to fall back on, so it
// must exit with 1. The first then has to end with 0 on either signal.
TEST_F(FileWebServeProcessTest, ASecondServerOnThePortIsRefusedAndSignalsEndIt) {
  for (const int sig : {SIGTERM, SIGINT}) {
    WebServeProcess first;
    ASSERT_TRUE(first.StartServing(Words(kztcpcomd::testing::FreePort()))) << first.Output();
    WebServeProcess second;
    ASSERT_TRUE(second.Start(Words(kztcpcomd::testing::FreePort(),
                                   {"httpport=" + std::to_string(first.port)})));
    EXPECT_EQ(1, second.WaitForExit()) << second.Output();
    EXPECT_TRUE(Contains(second.Output(), "Couldn't bind to port " + std::to_string(first.port)));
    EXPECT_TRUE(Contains(second.Output(), "Couldn't bind to socket on any ports!!"));
    first.Signal(sig);
    EXPECT_EQ(0, first.WaitForExit()) << sig << first.Output();
    EXPECT_TRUE(Contains(first.Output(), "Web server exiting."));
  }
}

// Signal 0 sends nothing and only asks whether the process exists. ESRCH is required because kill
// also fails with EPERM for a process that exists but belongs to another user. A process that has
// ended but was not yet waited for still counts as present.
bool ProcessGone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(FileWebServeProcessTest, DaemonModeWorkersShareThePortAndStopFromTheRecord) {
  tree.Write("supportfiles/index.html", "index");
  Listener hub;  // accepts in the kernel only: the alerts pages hold their workers
  const std::string log = tree.path + "/web.log";
  ASSERT_TRUE(server.StartServing(Words(hub.port, {"daemon=" + log})));
  // The started process ends by itself once the workers run, so from here on the port is served by
  // processes that are not children of this test.
  EXPECT_EQ(0, server.WaitForExit()) << server.Output();
  EXPECT_TRUE(Contains(server.Output(), "Spawning 5 filewebserve daemon-children..."));
  const auto logText = [&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::vector<int> pids;
  ASSERT_TRUE(korvel::testing::WaitFor(
      [&] {
        // The record may be read while it is still being written, so every try starts from an
        // empty list. Otherwise process ids from earlier tries would be counted twice.
        pids.clear();
        std::ifstream record(RecordPath());
        int pid;
        while (record >> pid) pids.push_back(pid);
        return pids.size() == 5;
      },
      1000, 10))
      << logText();
  struct stat st;
  ASSERT_EQ(0, stat(RecordPath().c_str(), &st));
  // Owner-only access is more than tidiness: ReadWorkerRecord ignores a record that others may
  // write, and stopall would then find no workers.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  for (int pid : pids) {
    EXPECT_TRUE(Contains(logText(), "Spawning pid " + std::to_string(pid))) << logText();
  }

  // Three alerts pages hold three workers; a fourth is turned away; files are still served.
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 3; i++) {
    held.push_back(std::make_unique<HttpConnection>(server.port));
    ASSERT_TRUE(held.back()->Send("GET /alerts HTTP/1.0\r\n\r\n"));
    // Waiting for the opening of the page makes sure this worker is taken before the next page is
    // asked for, so the fourth request surely meets three open ones.
    ASSERT_TRUE(held.back()->ReadUntil("<pre>")) << i << held.back()->received;
  }
  const std::string fourth = Get(server.port, "/alerts");
  EXPECT_TRUE(Contains(fourth, "Too many alerts pages are open")) << fourth;
  EXPECT_FALSE(Contains(fourth, "<pre>"));
  EXPECT_TRUE(Contains(Get(server.port, "/"), "\r\n\r\nindex"));
  held.pop_back();  // one page gone: its slot is free again
  bool reopened = false;
  // A worker notices a closed browser only after a while, so the slot is asked for again and
  // again. Each refused connection is closed at the end of its round and holds nothing.
  for (int i = 0; i < 100 && !reopened; i++) {
    HttpConnection again(server.port);
    ASSERT_TRUE(again.Send("GET /alerts HTTP/1.0\r\n\r\n"));
    reopened = again.ReadUntil("<pre>", 100);
  }
  EXPECT_TRUE(reopened);
  held.clear();

  // What stopall does: the record read and checked, every worker signalled.
  WebServeProcess stopper;
  // The stopping is done by a process of the server's own executable, not by calling StopWorkers
  // here: the record's processes are checked against the caller's executable, and for the test
  // program none would match.
  ASSERT_TRUE(stopper.Start({"supportfolder=" + tree.Support(), "stopworkers=" + key}));
  EXPECT_EQ(0, stopper.WaitForExit());
  EXPECT_TRUE(Contains(stopper.Output(), "stopped 5")) << stopper.Output();
  for (int pid : pids) {
    // SIGTERM is only delivered by then, and the workers end a little later, hence the wait.
    EXPECT_TRUE(korvel::testing::WaitFor([&] { return ProcessGone(pid); }, 1000, 10)) << pid;
  }
  EXPECT_NE(0, access(RecordPath().c_str(), F_OK));
}

TEST_F(FileWebServeProcessTest, TheRecordNamesOnlyOurOwnWorkers) {
  // The functions called directly below run in this process, so it must look for the record in the
  // same place as RecordPath.
  SetSupportFolderOverride(tree.Support().c_str());
  // A process of this test's own executable and user, this process itself, one that is gone.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    // Leaves without the test program's exit handlers and buffered output, which the child copied
    // in the fork and must not run or write a second time.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  {
    std::ofstream record(RecordPath());
    // Of these four lines only the child may count. The caller itself is left out, so that
    // stopping the workers cannot end the process that does it.
    record << child << "\n" << getpid() << "\n" << 0x7FFFFFF0 << "\nnot a pid\n";
  }
  // A newly created file gets its mode from the umask, which may let the group write, and the
  // record would then be refused.
  ASSERT_EQ(0, chmod(RecordPath().c_str(), 0600));
  pid_t pids[4] = {0, 0, 0, 0};
  // There is room for four, so a process id accepted by mistake would raise the count instead of
  // being cut off by the limit.
  EXPECT_EQ(1, ReadWorkerRecord(key.c_str(), pids, 4));
  EXPECT_EQ(child, pids[0]);
  // A record others may write is not read at all.
  ASSERT_EQ(0, chmod(RecordPath().c_str(), 0622));
  EXPECT_EQ(0, ReadWorkerRecord(key.c_str(), pids, 4));
  ASSERT_EQ(0, chmod(RecordPath().c_str(), 0600));
  // The test program is another executable: for it the child is no worker of its own.
  WebServeProcess stopper;
  ASSERT_TRUE(stopper.Start({"supportfolder=" + tree.Support(), "stopworkers=" + key}));
  EXPECT_EQ(0, stopper.WaitForExit());
  EXPECT_TRUE(Contains(stopper.Output(), "stopped 0")) << stopper.Output();
  // The child must have survived the stopper, which checks that no signal reached it in spite of
  // the count of 0.
  EXPECT_EQ(0, kill(child, 0));
  kill(child, SIGKILL);
  // Collects the ended child so that it does not remain as a zombie for the rest of the test run.
  waitpid(child, nullptr, 0);
  SetSupportFolderOverride("");
}

}  // namespace
}  // namespace webserve
