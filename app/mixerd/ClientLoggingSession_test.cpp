// The host daemon's automatic log: a host-mode mixer server asked by a console client to log a
// project server, which here is a stand-in listening on loopback and speaking framed messages.
#include "app/mixerd/ClientLoggingSession.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/mixerd/MixerdTestSupport.h"
#include "app/util/SettingsTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using korvel::testing::FramedTestClient;
using testing::MixerServerThread;
using testing::MixerTestClient;
using testing::ScopedHome;

constexpr uint32 kPing = korvel::PR_COMMAND_PING;

// The project server's side: a listening socket on loopback whose connections the test reads.
class StandInCued {
 public:
  // Port 0 lets the system choose a free port, which is stored in _port for the start commands to
  // name.
  StandInCued() {
    _listen = korvel::CreateAcceptingSocket(0, 20, &_port, korvel::KORVEL_LOOPBACK_IP);
  }
  ~StandInCued() {
    if (_listen >= 0) korvel::CloseSocket(_listen);
  }
  uint16 GetPort() const { return _port; }
  // Accept: the next connection within the time.
  bool Accept(FramedTestClient& connection, int timeoutMs = 5000) {
    // poll gives 0 when the time runs out and a negative value on an error; both count as no
    // connection, so a test fails here instead of hanging in Accept.
    pollfd p{_listen, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    const int fd = korvel::Accept(_listen);
    if (fd < 0) return false;
    (void)korvel::SetSocketBlockingEnabled(fd, true);
    connection.Adopt(fd);
    return true;
  }
  // Looks without waiting and leaves the connection in the queue, so a later Accept still gets it.
  bool HasPendingConnection() const {
    pollfd p{_listen, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int _listen = -1;
  uint16 _port = 0;
};

// The next message that is not a ping; pings are counted.
korvel::MessageRef NextNonPing(FramedTestClient& connection, int* pings = nullptr) {
  // An invalid ref from Receive is handed back as it is, which ends the loop when nothing more
  // arrives; callers have to check the result before they use it.
  while (true) {
    korvel::MessageRef msg = connection.Receive();
    if (!msg.IsValid() || msg->what != kPing) return msg;
    if (pings != nullptr) (*pings)++;
  }
}

// With created left at 0 the formatted line starts with "Unknown", so the expected lines do not
// depend on the clock.
korvel::MessageRef EntryArchive(const char* text, uint32 source, uint8 severity, int64 created = 0,
                                const char* comment = "") {
  VexoLogEntry entry(severity, text, source);
  entry.SetCreationTime(created);
  (void)entry.SetComment(comment);
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  (void)entry.SaveToArchive(*archive);
  return archive;
}

// The "uname" of the "unamehint" node a set-data command sets; "" when it sets none.
std::string HintedName(const korvel::Message& msg) {
  korvel::MessageRef hint;
  korvel::String name;
  if (msg.FindMessage("unamehint", 0, hint) != 0 || hint->FindString("uname", name) != 0) {
    return std::string();
  }
  return name.Cstr();
}

// A file that does not exist gives an empty list, which lets tests poll for a file before it has
// been created.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LogFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  // With an error code the iterator does not throw: a folder that is not there yet gives an empty
  // list, and the caller can simply try again.
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
    if (e.path().filename().string().rfind("Vantrel_Log_", 0) == 0) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class LoggingTest : public ::testing::Test {
 protected:
  void StartServer(const MixerServerTimings& timings = MixerServerTimings()) {
    MixerServerThread::Options options;
    options.timings = timings;
    ASSERT_TRUE(server.Start(options));
    ASSERT_TRUE(console.Connect(server.GetPort()));
  }
  // The port travels as a signed 16-bit field, so one above 32767 is sent as a negative number
  // with the same bits: 40000 goes out as -25536 and is 40000 again once read as uint16.
  korvel::MessageRef StartLogging(const char* host, uint16 port) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(MIXER_COMMAND_START_LOGGING);
    (void)msg->AddString(MIXER_FIELD_HOST, host);
    (void)msg->AddInt16(MIXER_FIELD_PORT, static_cast<int16>(port));
    return msg;
  }
  void Connect(FramedTestClient& connection) {
    ASSERT_TRUE(console.Send(StartLogging("127.0.0.1", cued.GetPort())));
    ASSERT_TRUE(cued.Accept(connection));
  }
  std::string LogFolder() const { return home.Path() + "/Vantrel_Settings/OKV_Logs"; }
  void SendEntries(FramedTestClient& connection,
                   std::initializer_list<korvel::MessageRef> entries) {
    // Each entry gets a field of its own, named like its node: "vtproj/log/0", "vtproj/log/1" and
    // so on. The test of the full file puts its entries under one field name instead, so both
    // loops of HandleDataItems are used.
    korvel::Message items(korvel::PR_RESULT_NODEDATA);
    int n = 0;
    for (const auto& e : entries) {
      ASSERT_EQ(0, items.AddMessage(("vtproj/log/" + std::to_string(n++)).c_str(), e));
    }
    ASSERT_TRUE(connection.Send(items));
  }

  // Members are destroyed in reverse order, so the home folder is in place before the server is
  // created and is still there while the server shuts down.
  ScopedHome home;
  StandInCued cued;
  MixerServerThread server;
  MixerTestClient console;
};

TEST_F(LoggingTest, TheSessionNamesItselfSubscribesAndWritesEveryEntryItIsSent) {
  // The name must be stored before the connection completes, because the session reads it at that
  // moment.
  korvel::Message chat;
  ASSERT_EQ(0, chat.AddString("name", "Alice"));
  ASSERT_TRUE(testing::WriteRegistryKey("defaultchatname", chat));
  StartServer();
  FramedTestClient project;
  Connect(project);

  // The three messages are expected in the order in which AsyncConnectCompleted queues them: node,
  // hint, subscription.
  korvel::MessageRef msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(korvel::PR_COMMAND_SETDATA, msg->what);
  EXPECT_TRUE(msg->HasName("vtlogger"));
  msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(korvel::PR_COMMAND_SETDATA, msg->what);
  EXPECT_EQ("Alice", HintedName(*msg));
  msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(korvel::PR_COMMAND_SETPARAMETERS, msg->what);
  bool subscribed = false;
  EXPECT_EQ(0, msg->FindBool("SUBSCRIBE:vtproj/log/*", subscribed));
  EXPECT_TRUE(subscribed);

  // A data item that is no log entry is skipped; the first entry opens the file.
  korvel::MessageRef junk = korvel::GetMessageFromPool(korvel::FourCC("junk"));
  SendEntries(project, {EntryArchive("hello", VEXO_LOG_SOURCE_CUED, 2), junk});
  // Opening the file while connected queues the announcement, so it is the next message that is
  // not a ping.
  korvel::MessageRef insert = NextNonPing(project);
  ASSERT_TRUE(insert.IsValid());
  EXPECT_EQ(PROJECT_COMMAND_INSERT, insert->what);
  korvel::String parent;
  ASSERT_EQ(0, insert->FindString(korvel::PR_NAME_KEYS, parent));
  EXPECT_STREQ("log", parent.Cstr());
  korvel::MessageRef announced;
  ASSERT_EQ(0, insert->FindMessage("append", 0, announced));
  VexoLogEntry entry;
  ASSERT_EQ(0, entry.SetFromArchive(*announced));
  const std::string text = entry.GetName().Cstr();
  // The "x100" is the highest instance: a port chosen by the system from 24002 upwards gives 100
  // or more, which is cut to 100.
  const std::string prefix =
      "Vantrel is logging to file [" + LogFolder() + "/Vantrel_Log_127.0.0.1x100_";
  ASSERT_EQ(0u, text.rfind(prefix, 0)) << text;
  // "Vantrel is logging to file [" has 28 characters, and the closing "]" is the 29th that does
  // not belong to the path.
  const std::string path = text.substr(28, text.size() - 29);
  EXPECT_EQ(".txt", path.substr(path.size() - 4));

  // The announcement comes back through the subscription like any entry.
  SendEntries(project, {announced});
  // Waits for the begin line, "hello" and the returned announcement; stopping earlier could end
  // the session before the last of them was read. The end line is added by the stop.
  ASSERT_TRUE(korvel::testing::WaitFor([&] { return ReadLines(path).size() >= 3; }));
  server.Stop();
  const std::vector<std::string> lines = ReadLines(path);
  // Severity 2 shows as "errors". The announcement has no source, hence "n/a", and its time is
  // "Unknown" because AnnounceLogFile sets no creation time.
  EXPECT_EQ(std::vector<std::string>(
                {"------------ BEGIN LOGGING SESSION: [" + path + "]",
                 "Unknown: [cued] [errors] [hello]", "Unknown: [n/a] [info] [" + text + "]",
                 "------------ END LOGGING SESSION: [" + path + "] (hostd exiting)"}),
            lines);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // open applies the process's umask to the 0644 it is given, so this needs one that clears none
  // of those bits, such as 022; under 077 the file would get 0600.
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST_F(LoggingTest, WithoutAChatNameNoHintIsSentUntilTheProjectServerAsksAgain) {
  StartServer();
  FramedTestClient project;
  Connect(project);
  korvel::MessageRef msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_TRUE(msg->HasName("vtlogger"));
  msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  // The subscription follows the node directly, which shows that no hint was sent in between.
  EXPECT_EQ("", HintedName(*msg));
  EXPECT_EQ(korvel::PR_COMMAND_SETPARAMETERS, msg->what);

  // Stored only now, so the hint below can come only from a fresh look into the registry, made
  // when the request arrives.
  korvel::Message chat;
  ASSERT_EQ(0, chat.AddString("name", "Bob"));
  ASSERT_TRUE(testing::WriteRegistryKey("defaultchatname", chat));
  ASSERT_TRUE(project.Send(korvel::Message(PROJECT_COMMAND_NAME_REQUEST)));
  msg = NextNonPing(project);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(korvel::PR_COMMAND_SETDATA, msg->what);
  EXPECT_EQ("Bob", HintedName(*msg));
}

TEST_F(LoggingTest, ItPingsRegularlyAndAStartAfterTheSilenceLimitReconnects) {
  MixerServerTimings timings;
  // The pong limit is ten ping intervals, which leaves room to see several pings before the
  // session counts as silent.
  timings.pingInterval = 20000;
  timings.pongTimeout = 200000;
  StartServer(timings);
  FramedTestClient first;
  Connect(first);
  int pings = 0;
  // The first ping is due at once; it takes the later ones to show that Pulse sets the next time.
  // Other messages are passed over.
  while (pings < 3) {
    korvel::MessageRef msg = first.Receive();
    ASSERT_TRUE(msg.IsValid());
    if (msg->what == kPing) pings++;
  }

  ::testing::internal::CaptureStdout();
  // No pong is ever answered: once the limit has passed, a start makes the session connect again.
  const bool reconnected = korvel::testing::WaitFor([&] {
    // A start sent before the limit has passed leaves no connection waiting, so the attempt is
    // repeated until one does.
    if (!console.Send(StartLogging("127.0.0.1", cued.GetPort())) || !console.Sync()) return false;
    return cued.HasPendingConnection();
  });
  // The capture ends before the assertion, which may leave the test, so that stdout is restored in
  // either case.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reconnected);
  EXPECT_NE(std::string::npos, out.find("Reconnect!!!"));
  FramedTestClient second;
  ASSERT_TRUE(cued.Accept(second));
  // The new connection begins with the node again, as AsyncConnectCompleted runs for each
  // connection that is made.
  korvel::MessageRef msg = NextNonPing(second);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_TRUE(msg->HasName("vtlogger"));
  // The session that was there has connected again; no second one was added beside it.
  EXPECT_EQ(1, server.CountSessions<ClientLoggingSession>());
}

TEST_F(LoggingTest, StartsForOneServerShareOneSessionWhileItIsHeard) {
  StartServer();
  // Both starts travel in one message, so the second is handled right after the first, when the
  // connection may still be on its way. It has to find the session by the node registered on
  // attaching.
  korvel::MessageRef batch = korvel::GetMessageFromPool(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, StartLogging("127.0.0.1", cued.GetPort())));
  ASSERT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, StartLogging("127.0.0.1", cued.GetPort())));
  ASSERT_TRUE(console.Send(batch));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(1, server.CountSessions<ClientLoggingSession>());
  FramedTestClient project;
  ASSERT_TRUE(cued.Accept(project));
  // The first message shows that the connection is complete, so the next start meets a connected
  // session that is within its pong limit.
  ASSERT_TRUE(NextNonPing(project).IsValid());

  ASSERT_TRUE(console.Send(StartLogging("127.0.0.1", cued.GetPort())));
  ASSERT_TRUE(console.Sync());
  // Starts as true, so the test also fails when the loop finds no logging session at all.
  bool reconnected = true;
  // Sessions belong to the server loop's thread and nothing is locked, so they are inspected
  // through RunOnServer and not directly from the test.
  ASSERT_TRUE(server.RunOnServer([&](korvel::ReflectServer& s) {
    auto it = s.GetSessions();
    for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
      if (dynamic_cast<ClientLoggingSession*>(r->GetItemPointer())) {
        reconnected = (*r)->WasReconnected();
      }
    }
  }));
  EXPECT_FALSE(reconnected);
  EXPECT_EQ(1, server.CountSessions<ClientLoggingSession>());
}

TEST_F(LoggingTest, StartsThatCannotBeServedLeaveNothingBehind) {
  StartServer();
  korvel::MessageRef withoutPort = korvel::GetMessageFromPool(MIXER_COMMAND_START_LOGGING);
  ASSERT_EQ(0, withoutPort->AddString(MIXER_FIELD_HOST, "127.0.0.1"));
  // One start has an empty host and the other has no port; both must be dropped without a reply, a
  // session or a connection attempt.
  for (const korvel::MessageRef& msg : {StartLogging("", cued.GetPort()), withoutPort}) {
    ASSERT_TRUE(console.Send(msg));
    std::vector<korvel::MessageRef> replies;
    ASSERT_TRUE(console.Sync(&replies));
    EXPECT_TRUE(replies.empty());
  }
  EXPECT_EQ(0, server.CountSessions<ClientLoggingSession>());
  EXPECT_FALSE(cued.HasPendingConnection());
}

TEST(LoggingOutsideHostMode, TheStartCommandIsIgnored) {
  ScopedHome home;
  StandInCued cued;
  MixerServerThread server;
  MixerServerThread::Options options;
  options.hostMode = false;
  ASSERT_TRUE(server.Start(options));
  MixerTestClient console;
  ASSERT_TRUE(console.Connect(server.GetPort()));
  // The command is complete, with host and port, so only the switched-off host mode can be the
  // reason that no session appears.
  korvel::MessageRef start = korvel::GetMessageFromPool(MIXER_COMMAND_START_LOGGING);
  ASSERT_EQ(0, start->AddString(MIXER_FIELD_HOST, "127.0.0.1"));
  ASSERT_EQ(0, start->AddInt16(MIXER_FIELD_PORT, static_cast<int16>(cued.GetPort())));
  ASSERT_TRUE(console.Send(start));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(0, server.CountSessions<ClientLoggingSession>());
}

TEST_F(LoggingTest, AFullFileIsClosedAndTheNextLineOpensANewOne) {
  StartServer();
  FramedTestClient project;
  Connect(project);
  korvel::Message items(korvel::PR_RESULT_NODEDATA);
  // One entry more than a file holds, all in one message, so the change of files happens in the
  // middle of HandleDataItems.
  for (uint32 i = 1; i <= kMaxLogFileLines + 1; i++) {
    ASSERT_EQ(
        0, items.AddMessage("vtproj/log/entry", EntryArchive(("entry " + std::to_string(i)).c_str(),
                                                             VEXO_LOG_SOURCE_TQD, 3)));
  }
  ASSERT_TRUE(project.Send(items));
  ASSERT_TRUE(korvel::testing::WaitFor([&] {
    const std::vector<std::string> files = LogFilesIn(LogFolder());
    return files.size() == 2 &&
           ReadLines(files[0]).size() + ReadLines(files[1]).size() >= kMaxLogFileLines + 4;
  }, 1200, 50));  // 50,001 entries: a generous bound for slow (sanitizer) builds
  server.Stop();

  std::vector<std::string> files = LogFilesIn(LogFolder());
  ASSERT_EQ(2u, files.size());
  std::vector<std::string> full = ReadLines(files[0]), next = ReadLines(files[1]);
  // The full file is told by its length, because the order of the names need not be the order of
  // creation: a counter of 10 sorts before 2.
  if (full.size() < next.size()) std::swap(full, next), std::swap(files[0], files[1]);
  ASSERT_EQ(kMaxLogFileLines + 2, full.size());
  EXPECT_EQ("------------ BEGIN LOGGING SESSION: [" + files[0] + "]", full.front());
  EXPECT_EQ("Unknown: [tqd] [warnings] [entry 1]", full[1]);
  // Index 0 is the begin line, so entry n stands at index n and the end line follows at 50,001.
  EXPECT_EQ("Unknown: [tqd] [warnings] [entry 50000]", full[kMaxLogFileLines]);
  EXPECT_EQ("------------ END LOGGING SESSION: [" + files[0] + "] (maximum log file size reached)",
            full.back());
  EXPECT_EQ(std::vector<std::string>(
                {"------------ BEGIN LOGGING SESSION: [" + files[1] + "]",
                 "Unknown: [tqd] [warnings] [entry 50001]",
                 "------------ END LOGGING SESSION: [" + files[1] + "] (hostd exiting)"}),
            next);
}

TEST_F(LoggingTest, WithoutALogFolderTheFileGoesToTheWorkingFolder) {
  const std::string work = home.Path() + "/work";
  ASSERT_EQ(0, mkdir(work.c_str(), 0700));
  // With a plain file in the place of the home folder no settings folder can be made below it, so
  // OpenLogFile falls back to a path without a folder.
  const std::string notAFolder = home.Path() + "/plain-file";
  ASSERT_TRUE(testing::WriteFileBytes(notAFolder, {1}));
  home.Set(notAFolder);
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof(old)));
  // The working folder belongs to the whole process, the server's thread included, so it has to be
  // changed before the first entry opens the file.
  ASSERT_EQ(0, chdir(work.c_str()));
  StartServer();
  FramedTestClient project;
  Connect(project);
  SendEntries(project, {EntryArchive("here", VEXO_LOG_SOURCE_CUED, 4)});
  // The result is kept and checked last, so that the server is stopped and the old working folder
  // restored even when the file never shows up.
  const bool written = korvel::testing::WaitFor([&] {
    const std::vector<std::string> files = LogFilesIn(work);
    return files.size() == 1 && ReadLines(files[0]).size() == 2;
  });
  // The server stops before the folder is changed back, so that it cannot open a file in the old
  // one.
  server.Stop();
  ASSERT_EQ(0, chdir(old));
  EXPECT_TRUE(written);
}

TEST(LogEntryLine, ShowsTimeSourceLevelTextAndTheOptionalComment) {
  // 2008-01-02 14:05:09 UTC.
  const int64 when = 1199282709LL * 1000000;
  // The cases cover a time of 0 and a real one, named sources and a source shown as an address,
  // where each byte is one part (0x0A is 10), and a line with a comment.
  const struct {
    korvel::MessageRef entry;
    const char* line;
  } cases[] = {
      {EntryArchive("boot", VEXO_LOG_SOURCE_MIXERD, 1), "Unknown: [mixerd] [critical] [boot]"},
      {EntryArchive("go", VEXO_LOG_SOURCE_CUED, 4, when),
       "2008/01/02 14:05:09: [cued] [info] [go]"},
      {EntryArchive("fader", 0x0A000005, 5, 0, "by hand"),
       "Unknown: [10.0.0.5] [debug] [fader] [by hand]"},
  };
  for (const auto& c : cases) {
    VexoLogEntry entry;
    ASSERT_EQ(0, entry.SetFromArchive(*c.entry));
    EXPECT_STREQ(c.line, ClientLoggingSession::FormatLogEntryLine(entry).Cstr());
  }
}

TEST(LogFileName, ReplacesSlashesColonsAndBlanksAndCountsCollisions) {
  EXPECT_STREQ("Vantrel_Log_10.0.0.5_2008_01_02_14_05_09.txt",
               ClientLoggingSession::MakeLogFileName("10.0.0.5", "2008/01/02 14:05:09", 1).Cstr());
  // A counter of 2 puts "_2" before the ending, while the counter of 1 above leaves the name bare.
  // Dots are kept in all three names.
  EXPECT_STREQ(
      "Vantrel_Log_10.0.0.5x3_2008_01_02_14_05_09_2.txt",
      ClientLoggingSession::MakeLogFileName("10.0.0.5x3", "2008/01/02 14:05:09", 2).Cstr());
  EXPECT_STREQ("Vantrel_Log_.._x_2008_01_02_14_05_09.txt",
               ClientLoggingSession::MakeLogFileName("../x", "2008/01/02 14:05:09", 1).Cstr());
}

TEST(LoggingServerName, TheInstanceFollowsThePort) {
  // 14002 and 24002 give exactly the lowest and the highest instance, 0 and 100. 34002 would give
  // 200 and 2980 a negative number, so these two show the limits at work.
  const struct {
    uint16 port;
    const char* name;
  } cases[] = {
      {14002, "10.0.0.5"},     {14102, "10.0.0.5x1"},   {14302, "10.0.0.5x3"},
      {24002, "10.0.0.5x100"}, {34002, "10.0.0.5x100"}, {2980, "10.0.0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.name, MakeLoggingServerName("10.0.0.5", c.port).Cstr()) << c.port;
  }
}

}  // namespace
}  // namespace vexo
