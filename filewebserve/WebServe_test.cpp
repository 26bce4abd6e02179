/*
 * Checks the web server and its built-in pages without a network. A socket pair plays the
 * connection: a test writes a request into the client end, calls the server code on the other end
 * and reads the answer after the call has returned. As both steps run in the test's own thread, an
 * answer has to fit the socket's buffer, or the server's write would block. The parsers and
 * formatters are called directly on queries and messages built by hand, and the file tests each
 * work on a ScratchTree of their own.
 */
#include "filewebserve/WebServe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "filewebserve/HttpTestSupport.h"
#include "filewebserve/WebServePages.h"

namespace webserve {
namespace {

using testing::ScratchTree;

// SocketPair: the server's end and the client's end of one connection.
struct SocketPair {
  // A failed socketpair leaves both ends at -1, which the destructor passes over. The struct owns
  // the descriptors, so a copy of it would close them twice.
  SocketPair() {
    int fds[2] = {-1, -1};
    (void)socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    server = fds[0];
    client = fds[1];
  }
  ~SocketPair() {
    if (server >= 0) close(server);
    if (client >= 0) close(client);
  }
  // Gives the server end an end of input while the client end can still read the answer.
  void CloseClientWrites() const { (void)shutdown(client, SHUT_WR); }
  // Shuts the server's writing side first, because read returns 0 only once no more data can come;
  // without that the loop would block. The server end can't write afterwards, so this call comes
  // last.
  std::string ClientReadsAll() {
    (void)shutdown(server, SHUT_WR);
    std::string out;
    char buf[4096];
    ssize_t r;
    while ((r = read(client, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(r));
    return out;
  }
  int server;
  int client;
};

struct RequestCase {
  const char* name;
  std::string bytes;
  HttpRequestReader::Result result;
  std::string method;
  std::string path;
};

// A request line needs two blanks, so "GET /index.html" alone is bad. A request that breaks off
// before its empty line answers NEED_MORE, although its method and path can already be read.
TEST(HttpRequestReaderTest, ReadsRequestLineAndDropsHeaders) {
  const std::string longPath = "/" + std::string(200, 'p');
  // 8 + 1,500 characters exceed the 1,023 that the reader takes as one line, so they count as a
  // line of 1,023 and one of 485. Neither is empty, so the request must not end there.
  const std::string longHeader = "X-Long: " + std::string(1500, 'h') + "\r\n";
  const RequestCase cases[] = {
      {"plain", "GET /index.html HTTP/1.0\r\nHost: x\r\n\r\n", HttpRequestReader::COMPLETE, "GET",
       "/index.html"},
      {"line feeds only", "HEAD /a?b HTTP/1.0\nA: b\n\n", HttpRequestReader::COMPLETE, "HEAD",
       "/a?b"},
      {"one blank", "GET /index.html\r\n\r\n", HttpRequestReader::BAD_REQUEST, "", ""},
      {"empty first line", "\r\nGET / HTTP/1.0\r\n\r\n", HttpRequestReader::BAD_REQUEST, "", ""},
      {"ends before the empty line", "GET / HTTP/1.0\r\nHost: x\r\n",
       HttpRequestReader::NEED_MORE, "GET", "/"},
      {"path cut to 127", "GET " + longPath + " HTTP/1.0\r\n\r\n", HttpRequestReader::COMPLETE,
       "GET", longPath.substr(0, 127)},
      {"method cut to 63", std::string(80, 'M') + " / HTTP/1.0\r\n\r\n",
       HttpRequestReader::COMPLETE, std::string(63, 'M'), "/"},
      {"long header read as further lines", "GET / HTTP/1.0\r\n" + longHeader + "\r\n",
       HttpRequestReader::COMPLETE, "GET", "/"},
      // A line of exactly 1,023 characters ends there: its line feed then reads as the empty line.
      {"header of 1023 characters", "GET / HTTP/1.0\r\n" + std::string(1023, 'h') + "\r\nA: b\r\n",
       HttpRequestReader::COMPLETE, "GET", "/"},
      {"request line over 1023 characters without a second blank",
       "GET /" + std::string(1100, 'x') + " HTTP/1.0\r\n\r\n", HttpRequestReader::BAD_REQUEST, "",
       ""},
  };
  for (const RequestCase& c : cases) {
    // Fed whole and fed a byte at a time: the same answer.
    for (const bool byteWise : {false, true}) {
      HttpRequestReader reader;
      HttpRequestReader::Result r = HttpRequestReader::NEED_MORE;
      uint32 consumed = 0;
      if (byteWise) {
        // Stops at the first final answer: feeding on would overwrite r with the result for bytes
        // that no longer belong to the request.
        for (size_t i = 0; i < c.bytes.size() && r == HttpRequestReader::NEED_MORE; i++) {
          uint32 used = 0;
          r = reader.Feed(&c.bytes[i], 1, used);
          consumed += used;
        }
      } else {
        r = reader.Feed(c.bytes.data(), static_cast<uint32>(c.bytes.size()), consumed);
      }
      EXPECT_EQ(c.result, r) << c.name << (byteWise ? " (byte-wise)" : "");
      // The bad cases carry empty strings for method and path, which are not compared.
      if (r == HttpRequestReader::BAD_REQUEST) continue;
      EXPECT_EQ(c.method, reader.GetMethod()) << c.name;
      EXPECT_EQ(c.path, reader.GetPath()) << c.name;
    }
  }
}

// The request line has 14 characters and two line ends follow, so used must be 18, the offset of
// the body. What comes after the empty line is left to the caller.
TEST(HttpRequestReaderTest, StopsAtTheEndOfTheRequest) {
  const std::string bytes = "GET / HTTP/1.0\r\n\r\nPOSTED BODY";
  HttpRequestReader reader;
  uint32 used = 0;
  EXPECT_EQ(HttpRequestReader::COMPLETE,
            reader.Feed(bytes.data(), static_cast<uint32>(bytes.size()), used));
  EXPECT_EQ(bytes.find("POSTED"), used);
}

TEST(GetRequestTest, BrokenOffOrLateRequestsGiveNothing) {
  {
    SocketPair s;
    const std::string part = "GET / HTTP/1.0\r\nHost";
    ASSERT_EQ(static_cast<ssize_t>(part.size()), write(s.client, part.data(), part.size()));
    // The end of input inside a header line is the point here: it must give -1 although the
    // request line was whole. Without it the call would go on waiting for the rest.
    s.CloseClientWrites();
    char method[WEBSERVE_METHOD_SIZE];
    char path[WEBSERVE_PATH_SIZE];
    EXPECT_EQ(-1, WEBSERVE_GetRequest(s.server, method, path));
  }
  {
    // Nothing arrives within the time limit.
    SocketPair s;
    char method[WEBSERVE_METHOD_SIZE];
    char path[WEBSERVE_PATH_SIZE];
    EXPECT_EQ(-1, WEBSERVE_GetRequest(s.server, method, path, 100000));
  }
  {
    // The same limit with a whole request gives 0, so the -1 above comes from the missing bytes. A
    // method other than GET is passed through as it stands.
    SocketPair s;
    const std::string whole = "POST /x HTTP/1.0\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(whole.size()), write(s.client, whole.data(), whole.size()));
    char method[WEBSERVE_METHOD_SIZE];
    char path[WEBSERVE_PATH_SIZE];
    ASSERT_EQ(0, WEBSERVE_GetRequest(s.server, method, path, 100000));
    EXPECT_STREQ("POST", method);
    EXPECT_STREQ("/x", path);
  }
}

// Three calls work through one stream. The first skips the ignored carriage return and consumes
// the line feed, giving "abc"; the second has room for two characters and the terminator, giving
// "re"; the third meets the end of input before a line feed and answers -1, yet leaves "st" in the
// buffer.
TEST(WebSocketTest, ReadStringSkipsIgnoredAndStopsAtTerminatorOrSize) {
  SocketPair s;
  const std::string bytes = "ab\rc\nrest";
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(s.client, bytes.data(), bytes.size()));
  s.CloseClientWrites();
  char buf[8];
  EXPECT_EQ(3, web_socket_read_string(s.server, buf, sizeof(buf), "\n", "\r"));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(2, web_socket_read_string(s.server, buf, 3, "\n", "\r"));
  EXPECT_STREQ("re", buf);
  EXPECT_EQ(-1, web_socket_read_string(s.server, buf, sizeof(buf), "\n", "\r"));
  EXPECT_STREQ("st", buf);
}

// The match is case-sensitive and takes everything after the last dot, so "HTML", "gz" and "txt?y"
// get the default type. A path that ends in a slash counts as HTML even with a dot in the folder's
// name.
TEST(ContentTypeTest, ByTheTextAfterTheLastDot) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a.jpeg", "image/jpeg"}, {"/a.jpg", "image/jpeg"},
      {"/a.gif", "image/gif"},   {"/a.txt", "text/plain"},
      {"/a.html", "text/html"},  {"/a.htm", "text/html"},
      {"/a.zip", "application/zip"}, {"/a.jar", "application/java-archive"},
      {"/a.HTML", "application/octet-stream"}, {"/a", "application/octet-stream"},
      {"/x.txt?y", "application/octet-stream"}, {"/dir.d/", "text/html"},
      {"/a.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.type, WEBSERVE_ContentType(c.path)) << c.path;
}

// Serve: WEBSERVE_FileSystem on one root for a path; "" when not served, else what was sent.
std::string Serve(const std::string& root, const std::string& path) {
  SocketPair s;
  // A nonzero result means that nothing was served. A served file can't be mistaken for that, even
  // an empty one, because its header lines come first.
  if (WEBSERVE_FileSystem(nullptr, s.server, "GET", path.c_str(), root.c_str()) != 0) return "";
  return s.ClientReadsAll();
}

TEST(FileSystemTest, ServesOnlyRegularFilesBelowTheRoot) {
  ScratchTree tree;
  tree.Write("supportfiles/a.txt", "hello");
  tree.Write("supportfiles/index.html", "<p>index</p>");
  tree.Write("secret.txt", "outside");
  ASSERT_EQ(0, mkdir((tree.Support() + "sub").c_str(), 0700));
  tree.Write("supportfiles/sub/index.html", "sub index");
  // Two links lead out of the root: this one as the last step of a path, the next one as a folder
  // in the middle of "/up/secret.txt". Both have to be refused.
  ASSERT_EQ(0, symlink((tree.path + "/secret.txt").c_str(), (tree.Support() + "link.txt").c_str()));
  ASSERT_EQ(0, symlink(tree.path.c_str(), (tree.Support() + "up").c_str()));

  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nhello",
            Serve(tree.Support(), "/a.txt"));
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<p>index</p>",
            Serve(tree.Support(), "/"));
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\nsub index",
            Serve(tree.Support(), "/sub/"));
  const char* refused[] = {"/../secret.txt", "//a.txt", "/link.txt", "/up/secret.txt",
                           "/sub",           "/missing", "/a.txt?q"};
  for (const char* path : refused) EXPECT_EQ("", Serve(tree.Support(), path)) << path;
  // A root without its trailing slash joins the same way.
  EXPECT_NE("", Serve(tree.path + "/supportfiles", "/a.txt"));
  EXPECT_EQ("", Serve(tree.path + "/nowhere", "/a.txt"));
}

TEST(FileSystemTest, AJoinedPathOverTheLimitIsNotServed) {
  ScratchTree tree;
  // A root whose join with "/a.txt" is one character over the limit, and one at the limit: both
  // name the same real folder through a run of "./" steps.
  std::string root = tree.path + "/supportfiles";
  tree.Write("supportfiles/a.txt", "x");
  // Each "/." adds two characters without changing the folder; the 6 is the length of "/a.txt".
  // The loop stops with the joined path either at the limit or one character short of it.
  std::string atLimit = root;
  while (atLimit.size() + 2 + 6 <= WEBSERVE_MAX_FILE_PATH) atLimit += "/.";
  // The character still missing is made up by a doubled leading slash, so the join is exactly at
  // the limit in both cases.
  if (atLimit.size() + 6 < WEBSERVE_MAX_FILE_PATH) atLimit = "/" + atLimit;
  ASSERT_EQ(WEBSERVE_MAX_FILE_PATH, atLimit.size() + 6);
  EXPECT_NE("", Serve(atLimit, "/a.txt"));
  // One more slash names the same folder, so the length alone is the reason for the refusal.
  EXPECT_EQ("", Serve("/" + atLimit, "/a.txt"));
}

TEST(ServeConnectionTest, NotFoundPageEscapesThePathAndListsTheCommands) {
  WebServeContext* context = WEBSERVE_Create();
  ASSERT_NE(nullptr, context);
  SocketPair s;
  // The path holds characters that mean something in HTML but no blank, which would end it in the
  // request line. No root is set, so nothing can be served for it.
  const std::string request = "GET /<script>&\"x\" HTTP/1.0\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            write(s.client, request.data(), request.size()));
  WEBSERVE_ServeConnection(context, s.server);
  const std::string page = s.ClientReadsAll();
  EXPECT_EQ(0u, page.find("HTTP/1.0 404 File Not Found\r\nContent-type: text/html\r\n\r\n"));
  EXPECT_NE(std::string::npos, page.find("[/&lt;script&gt;&amp;&quot;x&quot;] Not Found"));
  EXPECT_EQ(std::string::npos, page.find("<script>"));
  EXPECT_NE(std::string::npos, page.find("<li>status?[all|(id,id,...)]       (check frame(s) status)"));
  WEBSERVE_Destroy(context);
}

// Globals, because a handler is a plain function that gets only the socket and the path. Nothing
// resets them, so the count of 2 expected below holds only while a single test uses this handler.
int gCgiCalls = 0;
std::string gCgiPath;
void RecordingCgi(int sock, const char* path) {
  gCgiCalls++;
  gCgiPath = path;
  (void)web_socket_write_string(sock, "cgi");
}

TEST(ServeConnectionTest, CgiThenInternalFileThenRootsInOrder) {
  ScratchTree tree;
  tree.Write("supportfiles/both.txt", "support");
  tree.Write("flashfiles/both.txt", "flash");
  tree.Write("flashfiles/flash.txt", "flash only");
  WebServeContext* context = WEBSERVE_Create();
  ASSERT_NE(nullptr, context);
  ASSERT_TRUE(WEBSERVE_AddCGI(context, "/cgi", RecordingCgi));
  static const uint8 kBytes[] = {'m', 'e', 'm'};
  ASSERT_EQ(korvel::B_NO_ERROR, WEBSERVE_AddFile(context, "/mem", "text/x-test", kBytes, 3));
  const std::string support = tree.Support();
  const std::string flash = tree.path + "/flashfiles/";
  WEBSERVE_SetRoot(context, 0, support.c_str());
  WEBSERVE_SetRoot(context, 1, flash.c_str());
  // A handler matches on the part before the "?", so "/cgi?x=1" reaches it and "/cgix" does not;
  // the file in memory matches its whole path only, so "/mem?q" is not found. "/both.txt" lies in
  // both roots and must come from root 0, while "/flash.txt" falls through to root 1.
  const struct {
    const char* path;
    const char* answer;
  } cases[] = {
      {"/cgi?x=1", "HTTP/1.0 200 OK\r\ncgi"},
      {"/cgi", "HTTP/1.0 200 OK\r\ncgi"},
      {"/cgix", "HTTP/1.0 404"},
      {"/mem", "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-type: text/x-test\r\n\r\nmem"},
      {"/mem?q", "HTTP/1.0 404"},
      {"/both.txt", "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nsupport"},
      {"/flash.txt", "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\nflash only"},
  };
  for (const auto& c : cases) {
    SocketPair s;
    const std::string request = std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              write(s.client, request.data(), request.size()));
    WEBSERVE_ServeConnection(context, s.server);
    // Only the beginning is compared, so the 404 cases needn't spell out the page that follows.
    EXPECT_EQ(0u, s.ClientReadsAll().find(c.answer)) << c.path;
  }
  // Two of the seven requests reach the handler, and gCgiPath keeps the later one's path.
  EXPECT_EQ(2, gCgiCalls);
  EXPECT_EQ("/cgi", gCgiPath);
  WEBSERVE_Destroy(context);
}

struct ChoiceCase {
  const char* path;
  bool all;
  uint32 mask;
  // A number in the list follows a blank, so a list that isn't empty starts with one.
  const char* list;
};

// Frame f stands at bit f - 1, so "2,5" gives 2 + 16, and "32,1" checks both ends of the mask. A
// query without a usable number chooses nothing, which differs from having no query at all.
TEST(ChooseFramesTest, ReadsTheQueryLikeTheFrameList) {
  const ChoiceCase cases[] = {
      {"/status", true, 0xFFFFFFFF, ""},
      {"/status?all", true, 0xFFFFFFFF, ""},
      {"/status?allframes", true, 0xFFFFFFFF, ""},
      {"/status?2,5", false, (1u << 1) | (1u << 4), " 2, 5"},
      {"/status?(3)", false, 1u << 2, " 3"},
      {"/status?0,40", false, 0, ""},
      {"/status?5,2,5", false, (1u << 1) | (1u << 4), " 5, 2"},
      {"/status?32,1", false, 0x80000001u, " 32, 1"},
      {"/status?", false, 0, ""},
      // Each step reads from one character further on: a huge number is passed over without
      // overflowing, until its last digit reads as 9.
      {"/status?99999999999999999999", false, 1u << 8, " 9"},
  };
  for (const ChoiceCase& c : cases) {
    bool all = false;
    // Fresh for each case, because ChooseFrames appends to it.
    korvel::String list;
    EXPECT_EQ(c.mask, ChooseFrames(c.path, all, list)) << c.path;
    EXPECT_EQ(c.all, all) << c.path;
    EXPECT_STREQ(c.list, list.Cstr()) << c.path;
  }
  // Frame number k of a reply counts for frame (k mod 32) + 1.
  EXPECT_EQ(1u << 1, FrameBit(1));
  // 56 % 32 = 24, so the simulator's reply counts for the bit that "?25" sets.
  EXPECT_EQ(1u << 24, FrameBit(56));
}

TEST(SendSysexTest, QueryBytesAndTheFramedEcho) {
  // Small letters and any separator are accepted, and a query without a hexadecimal digit gives an
  // empty body.
  const struct {
    const char* query;
    std::vector<uint8> body;
  } cases[] = {
      {"?F0,1F,7E,30,3F,12,45,F7", {0x1F, 0x7E, 0x30, 0x3F, 0x12}},
      {"?zz", {}},
      {"?1f 7e:00", {0x1F, 0x7E, 0x00}},
      {"?11,F3,22,33", {0x22, 0x33}},
      {"?1234", {0x34}},
      {"?F7", {0xF7}},
  };
  for (const auto& c : cases) {
    uint8 out[MAX_SENT_SYSEX];
    const uint32 n = ParseSysexQuery(c.query, out);
    EXPECT_EQ(c.body, std::vector<uint8>(out, out + n)) << c.query;
  }
  // Collecting stops at 2,048 bytes.
  std::string many = "?";
  // 3,000 bytes against room for 2,048: out is exactly that large, so collecting further would
  // write past its end.
  for (int i = 0; i < 3000; i++) many += "11,";
  uint8 out[MAX_SENT_SYSEX];
  EXPECT_EQ(MAX_SENT_SYSEX, ParseSysexQuery(many.c_str(), out));

  SocketPair hub;
  SocketPair echo;
  const uint8 body[] = {0x1F, 0x7E, 0x30, 0x3F, 0x12};
  WriteSysex(hub.server, body, sizeof(body), echo.server);
  // The body adds up to 11E hex, and the checksum 62 brings that to 180, whose low seven bits are
  // zero. The hub must get the same bytes that the echo shows.
  EXPECT_EQ("F0,1F,7E,30,3F,12,62,F7", echo.ClientReadsAll());
  EXPECT_EQ(std::string("\xF0\x1F\x7E\x30\x3F\x12\x62\xF7"), hub.ClientReadsAll());
  SocketPair empty;
  WriteSysex(empty.server, body, 0, -1);
  // The length 3 has to be given, since the zero checksum would otherwise end the string after F0.
  EXPECT_EQ(std::string("\xF0\x00\xF7", 3), empty.ClientReadsAll());
}

// Copies the message, because m points into the splitter's own buffer, which the next message
// overwrites.
void Collect(const uint8* m, uint32 length, void* out) {
  static_cast<std::vector<std::string>*>(out)->emplace_back(reinterpret_cast<const char*>(m),
                                                            length);
}

TEST(SysexSplitterTest, MessagesFromF0ToF7OrTheSizeLimit) {
  std::vector<std::string> got;
  SysexSplitter splitter;
  // This part stops inside a message, so nothing may be reported until the second part brings the
  // F7. There "zz" lies between messages and is dropped, and an F0 directly followed by F7 gives
  // an empty message.
  const std::string bytes = std::string("junk\xF0\x01\x02", 7);
  splitter.Feed(reinterpret_cast<const uint8*>(bytes.data()), 7, Collect, &got);
  EXPECT_TRUE(got.empty());
  const std::string rest = "\x03\xF7zz\xF0\xF7";
  splitter.Feed(reinterpret_cast<const uint8*>(rest.data()), 6, Collect, &got);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("\x01\x02\x03", got[0]);
  EXPECT_EQ("", got[1]);
  got.clear();
  const std::string huge = "\xF0" + std::string(2500, 'a') + "\xF7";
  splitter.Feed(reinterpret_cast<const uint8*>(huge.data()), static_cast<uint32>(huge.size()),
                Collect, &got);
  // 1,024 bytes make one message; the rest up to F7 is dropped while the next F0 is awaited.
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(SysexSplitter::MAX_MESSAGE, got[0].size());
}

// StatusMessage: a reply of frame k with the values, and a checksum byte at the end.
std::vector<uint8> StatusMessage(uint8 k, const std::vector<unsigned>& values) {
  std::vector<uint8> m = {0x1F, 0x7E, 0x00, 0x3E, k, 0x21};
  for (unsigned v : values) {
    // The low seven bits and then the rest, the reverse of what FormatStatusValues does: 2512
    // becomes 80 and 19, as 19 * 128 + 80 = 2512. A value must stay below 16,384 for both parts to
    // fit seven bits.
    m.push_back(static_cast<uint8>(v & 0x7F));
    m.push_back(static_cast<uint8>(v >> 7));
  }
  // Makes the length odd; FormatStatusValues has to leave this byte out whatever it holds.
  m.push_back(0x55);
  return m;
}

std::string Format(const std::vector<uint8>& m, bool shortForm) {
  korvel::String out;
  FormatStatusValues(m.data(), static_cast<uint32>(m.size()), shortForm, out);
  return out.Cstr();
}

TEST(StatusValuesTest, LongAndShortForms) {
  const std::vector<unsigned> values = {42, 7, 2, 9, 60, 300, 2512, 2600, 500,
                                        510, 1200, 330, 331, 1111, 2222, 3, 17, 5};
  EXPECT_EQ(
      "   DSP  Usage = 42%\r\n"
      "   DMEM Usage = 7%\r\n"
      "   Prev Link = Working (green)\r\n"
      "   Next Link = 9???\r\n"
      "   Control Latency = 10.00ms\r\n"
      "   Mix Points Used = 300\r\n"
      "   Front Temperature = 25.12&deg;C\r\n"
      "   Back  Temperature = 26.00&deg;C\r\n"
      "   Vcc1 = +5.00\r\n"
      "   Vcc2 = +5.10\r\n"
      "   Vcc3 = -12.00\r\n"
      "   Dcc1 = +3.30\r\n"
      "   Dcc2 = +3.31\r\n"
      "   Config Checksum = 2222\r\n"
      "   Boot ID = 3\r\n"
      "   Subscription Count = 17\r\n"
      "   ??? = 5\r\n",
      Format(StatusMessage(4, values), false));
  EXPECT_EQ(
      " DSP=42% DMEM=7% Prev=Working Next=9??? Latency=10.00ms MixPoints=300 "
      "Front=25.12&deg;C Back=26.00&deg;C",
      Format(StatusMessage(4, values), true));
  // The frame simulator shows values 2 to 12 only.
  const std::string simulator = Format(StatusMessage(56, values), false);
  // The text must start at position 2, so DSP at 0 is gone, and Dcc2 at 12 is the last one kept;
  // Config Checksum at 14 is past the range.
  EXPECT_EQ(0u, simulator.find("   Prev Link = Working (green)\r\n"));
  EXPECT_NE(std::string::npos, simulator.find("Dcc2"));
  EXPECT_EQ(std::string::npos, simulator.find("DSP"));
  EXPECT_EQ(std::string::npos, simulator.find("Config"));
  EXPECT_EQ(" Prev=Working Next=9??? Latency=10.00ms MixPoints=300 Front=25.12&deg;C "
            "Back=26.00&deg;C",
            Format(StatusMessage(56, values), true));
  // A short reply shows only the values it holds.
  EXPECT_EQ(" DSP=1% DMEM=0%", Format(StatusMessage(1, {1, 0}), true));
  // Six bytes are the bare header: (6 - 6) / 2 leaves no value to show.
  EXPECT_EQ("", Format({0x1F, 0x7E, 0x00, 0x3E, 1, 0x21}, false));
}

TEST(AlertTest, LineWithLocalTimeEscapedTextAndBoundedLength) {
  const std::string text = "Fan <1> & \"2\"";
  // Byte 6 holds the text's length, 13, which agrees with a message of 7 + 13 + 1 = 21 bytes.
  std::vector<uint8> m = {0x1F, 0x7E, 0x00, 0x3E, 3, 0x01, static_cast<uint8>(text.size())};
  m.insert(m.end(), text.begin(), text.end());
  m.push_back(0x11);  // checksum
  struct tm when = {};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 27;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  // Lets mktime find out whether daylight saving applies; a fixed value could shift the hour.
  // FormatAlert converts back with localtime_r, so the expected 09:05:07 does not depend on the
  // machine's time zone.
  when.tm_isdst = -1;
  const uint64 micros = static_cast<uint64>(mktime(&when)) * 1000000;
  korvel::String line;
  uint32 bit = 0;
  ASSERT_TRUE(FormatAlert(m.data(), static_cast<uint32>(m.size()), micros, line, bit));
  EXPECT_STREQ("09:05:07 KZ 3 ALERT: Fan &lt;1&gt; &amp; &quot;2&quot;\r\n", line.Cstr());
  EXPECT_EQ(1u << 3, bit);
  // A count that lies is cut at the message's end.
  std::vector<uint8> lying = {0x1F, 0x7E, 0x00, 0x3E, 3, 0x01, 100, 'a', 'b', 0x11};
  korvel::String cut;
  ASSERT_TRUE(FormatAlert(lying.data(), static_cast<uint32>(lying.size()), micros, cut, bit));
  EXPECT_STREQ("09:05:07 KZ 3 ALERT: ab\r\n", cut.Cstr());
  // No alert: a status reply, and a message of six bytes.
  korvel::String none;
  // A reply with one value has 6 + 2 + 1 = 9 bytes, long enough for an alert, so its code 21 is
  // what rules it out.
  EXPECT_FALSE(FormatAlert(StatusMessage(3, {1}).data(), 9, micros, none, bit));
  // The code is right this time, but six bytes end before the one that holds the text's length.
  EXPECT_FALSE(FormatAlert(m.data(), 6, micros, none, bit));
}

}  // namespace
}  // namespace webserve
