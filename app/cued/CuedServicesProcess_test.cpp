// cued run for real, seen from the network: discovery on its UDP port and the log page on its
// HTTP port, on a stand-in hub, all on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CuedProcessTestSupport.h"
#include "app/cued/CuedServicesTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace {

using testing::CuedProcess;
using testing::FreeUdpPort;
using testing::HubStandIn;
using testing::UdpPeer;

class CuedServicesTest : public ::testing::Test {
 protected:
  // Start: cued on free console, log-page, discovery and Lemur ports, with the extra words.
  void Start(CuedProcess& process, korvel::uint16 discovery) {
    const korvel::uint16 console = testing::FreeLoopbackPort();
    consolePort = console;
    httpPort = testing::FreeLoopbackPort();
    // The Lemur monitor gets a free port and pings loopback, so the test neither collides with
    // another cued nor broadcasts on the network.
    ASSERT_TRUE(process.Start({"host=127.0.0.1:" + std::to_string(hub.GetPort()),
                               "port=" + std::to_string(console),
                               "httpport=" + std::to_string(httpPort),
                               "discoveryport=" + std::to_string(discovery),
                               "lemurport=" + std::to_string(FreeUdpPort()),
                               "lemurpingto=127.0.0.1"}));
    ASSERT_TRUE(hub.AcceptLink());
    ASSERT_TRUE(process.WaitForOutput("cued serving consoles on TCP port " +
                                      std::to_string(console)))
        << process.Output();
  }
  // Page: the whole reply of the log port to a GET.
  std::string Page() {
    const int s = korvel::Connect("127.0.0.1", httpPort, "log page test", false);
    EXPECT_GE(s, 0);
    const std::string request = "GET /x HTTP/1.0\r\n\r\n";
    EXPECT_EQ(static_cast<ssize_t>(request.size()), send(s, request.data(), request.size(), 0));
    std::string all;
    // The reply is read until the server closes, so a page that arrived but left the connection
    // open would fail here by time-out.
    EXPECT_TRUE(testing::ReadToEnd(s, all));
    korvel::CloseSocket(s);
    return all;
  }

  HubStandIn hub;
  korvel::uint16 httpPort = 0;
  korvel::uint16 consolePort = 0;
};

TEST_F(CuedServicesTest, AnswersDiscoveryOnItsOwnPortBesideAnotherConsolePort) {
  CuedProcess cued;
  const korvel::uint16 discovery = FreeUdpPort();
  Start(cued, discovery);
  ASSERT_TRUE(cued.WaitForOutput("cued answering discovery on UDP port " +
                                 std::to_string(discovery)))
      << cued.Output();
  UdpPeer console;
  korvel::Message ping(korvel::PR_COMMAND_PING);
  ASSERT_EQ(0, ping.AddString("pingtag", "who is there"));
  ASSERT_TRUE(console.SendTo(discovery, ping));
  korvel::Message reply;
  ASSERT_TRUE(console.ReceiveMessage(reply));
  const char* s = nullptr;
  ASSERT_EQ(0, reply.FindString("pingtag", s));
  // The tag comes back unchanged in the reply, which lets a sender match an answer to its ping.
  EXPECT_STREQ("who is there", s);
  ASSERT_EQ(0, reply.FindString("title", s));
  EXPECT_STREQ("VirtualKZ (Linux)", s);

  // A second cued of another instance finds the discovery port taken and serves without it.
  HubStandIn otherHub;
  CuedProcess second;
  const korvel::uint16 console2 = testing::FreeLoopbackPort();
  // The second cued has its own hub, console port and log port, so the discovery port is the one
  // thing the two contend for. Its serving line is not awaited, only the two service lines.
  ASSERT_TRUE(second.Start({"host=127.0.0.1:" + std::to_string(otherHub.GetPort()),
                            "port=" + std::to_string(console2),
                            "httpport=" + std::to_string(testing::FreeLoopbackPort()),
                            "discoveryport=" + std::to_string(discovery),
                            "disablelemurdetect"}));
  ASSERT_TRUE(otherHub.AcceptLink());
  EXPECT_TRUE(second.WaitForOutput("cued: UDP port " + std::to_string(discovery) +
                                   " is taken; no server discovery."))
      << second.Output();
  EXPECT_TRUE(second.WaitForOutput("Lemur reboot detection disabled."));
}

TEST_F(CuedServicesTest, LogPageShowsALogAsAPageAndCloses) {
  CuedProcess cued;
  Start(cued, FreeUdpPort());
  ASSERT_TRUE(cued.WaitForOutput("cued serving its log page on TCP port " +
                                 std::to_string(httpPort)));
  // A log the page finds: kept by a console's session, with one entry carrying markup.
  korvel::testing::FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  korvel::Message set(korvel::PR_COMMAND_SETDATA);
  // The insert below needs a node to append to, so vtproj/log is created first. Both requests
  // travel on one connection and are handled in that order.
  ASSERT_EQ(0, set.AddMessage("vtproj/log", korvel::GetMessageFromPool()));
  ASSERT_TRUE(console.Send(set));
  korvel::Message insert(korvel::PR_COMMAND_INSERTORDEREDDATA);
  ASSERT_EQ(0, insert.AddString(korvel::PR_NAME_KEYS, "vtproj/log"));
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  ASSERT_EQ(0, testing::LogEntry(2, "<made by a console>", "", 0).SaveToArchive(*archive));
  ASSERT_EQ(0, insert.AddMessage("append", archive));
  ASSERT_TRUE(console.Send(insert));
  // The pong shows that the entry is stored before the page is fetched over a different
  // connection.
  ASSERT_TRUE(console.Sync());

  const std::string page = Page();
  const std::string head = "HTTP/1.0 200  OK\r\ncontent-type: text/html\r\nconnection: close\r\n"
                           "content-length: ";
  ASSERT_EQ(0u, page.find(head)) << page;
  // The head ends just before the number, and stoul stops at the first character that is not a
  // digit, so this reads the content length alone.
  const size_t length = std::stoul(page.substr(head.size()));
  // The blank line that ends the headers is 4 characters, \r\n\r\n, and the body starts right
  // after it.
  const size_t bodyAt = page.find("\r\n\r\n") + 4;
  // The extra 2 is for the \r\n that follows the body and is not counted in the content length.
  // The check also keeps the substr calls below within the page.
  ASSERT_GE(page.size(), bodyAt + length + 2);
  const std::string body = page.substr(bodyAt, length);
  EXPECT_EQ(0u, body.find("<html><body><h1>OKV Netspool Log -- generated at "));
  // The closing tags take 6 + 7 + 7 characters and the line end 2, which makes the 22 cut from the
  // body's end.
  EXPECT_EQ("</pre></body></html>\r\n", body.substr(body.size() - 22));
  EXPECT_EQ("\r\n", page.substr(bodyAt + length, 2));
  // The entry's angle brackets must arrive as &lt; and &gt;, so that a browser shows the text
  // instead of reading it as a tag.
  EXPECT_NE(std::string::npos, page.find("<b><i>erro                    </i> "
                                         "&lt;made by a console&gt;</b>\r\n")) << page;
}

}  // namespace
}  // namespace vexo
