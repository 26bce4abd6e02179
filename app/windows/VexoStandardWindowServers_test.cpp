// Console windows against all their servers at once: the simulator's daemons of free test
// instances and a host daemon of the test's own, all run as processes. What the project
// servers' logs and the host daemon's log files end up holding is read back from them.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoLogEntry.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/Log.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::HostSetup;
using testing::InstanceServers;
using testing::Text;

// Entries: the entries of the project log of the cued on port, as a console reads them.
std::vector<VexoLogEntry> Entries(korvel::uint16 port) {
  std::vector<VexoLogEntry> entries;
  korvel::testing::FramedTestClient client;
  if (!client.Connect(port)) return entries;
  korvel::Message get(korvel::PR_COMMAND_GETDATA);
  if (get.AddString(korvel::PR_NAME_KEYS, "vtproj/log/*") != korvel::B_NO_ERROR) return entries;
  std::vector<MessageRef> replies;
  if (!client.Send(get) || !client.Sync(&replies)) return entries;
  for (const MessageRef& m : replies) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef item;
      VexoLogEntry entry;
      if (m->FindMessage(*name, item) == 0 && entry.SetFromArchive(*item) == 0) {
        entries.push_back(entry);
      }
    }
  }
  return entries;
}

// WithText: the entries whose text holds text.
std::vector<VexoLogEntry> WithText(const std::vector<VexoLogEntry>& entries,
                                   const std::string& text) {
  std::vector<VexoLogEntry> found;
  for (const VexoLogEntry& e : entries) {
    if (std::string(e.GetName().Cstr()).find(text) != std::string::npos) found.push_back(e);
  }
  return found;
}

// LogFiles: the host daemon's log files of the server named serverName in home.
std::vector<std::string> LogFiles(const std::string& home, const std::string& serverName) {
  std::vector<std::string> files;
  std::error_code ignored;
  const std::string prefix = "Vantrel_Log_" + serverName + "_";
  for (const auto& e :
       std::filesystem::directory_iterator(home + "/Vantrel_Settings/OKV_Logs", ignored)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) files.push_back(e.path());
  }
  return files;
}

std::string Content(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SourceOf: the log source of a console that the project server knows by w's client host text.
korvel::uint32 SourceOf(const VexoStandardWindow& w) {
  return korvel::Inet_AtoN(w.GetClientHostText().Cstr());
}

class VexoStandardWindowServersTest : public testing::WindowLinksTest {
 protected:
  // Connected: both server links of w are up and the project server has told it who it is.
  static bool Connected(const VexoStandardWindow& w) {
    return testing::BothConnected(w) && w.GetClientHostText().HasChars();
  }
};

TEST_F(VexoStandardWindowServersTest, WithAllLinksUpTheHostDaemonKeepsTheProjectServersLog) {
  if (testing::RunInOwnProcess()) return;
  // The home first: the daemons and the host daemon share it with the test.
  HostSetup host(false);
  ASSERT_TRUE(host.StartAndWait());
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  // The first status update sets the host link up; the server links complete the three.
  _w->ScheduleUpdateWindowStatus();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsLinkConnected(kHostDaemonLinkTag); }));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return Connected(*_w); }));

  const std::string text = Text(_servers->Instance());
  korvel::Message saved;
  ASSERT_EQ(LoadMessageFromRegistry("defaultserver", saved), korvel::B_NO_ERROR);
  korvel::String server;
  ASSERT_EQ(saved.FindString("defaultserver", server), korvel::B_NO_ERROR);
  EXPECT_STREQ(server.Cstr(), text.c_str());

  // The host daemon logs this cued under its host and instance, and writes what its log gets.
  const std::string serverName = "127.0.0.1x" + std::to_string(_servers->Instance());
  const std::string marker = "log line for the automatic log";
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s\n", marker.c_str());
  std::string file;
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    const std::vector<std::string> files = LogFiles(host.home.Path(), serverName);
    if (files.size() != 1 || Content(files[0]).find(marker) == std::string::npos) return false;
    file = files[0];
    return true;
  })) << _servers->Outputs();
  const std::string content = Content(file);
  EXPECT_EQ(content.rfind("------------ BEGIN LOGGING SESSION: [" + file + "]", 0), 0u) << content;
  const std::string source = VexoLogEntry::GetSourceIDString(SourceOf(*_w)).Cstr();
  EXPECT_NE(content.find("[" + source + "]"), std::string::npos) << content;
  // cued's log tells its consoles where the host daemon keeps it.
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return WithText(Entries(_servers->Ports().cued), "Vantrel is logging to file [" + file + "]")
               .size() == 1;
  }));
}

TEST_F(VexoStandardWindowServersTest, AConsoleLogLineReachesEachConnectedProjectServerOnce) {
  if (testing::RunInOwnProcess(180)) return;
  // Server A serves two windows, server B (daemons of their own) one.
  ASSERT_NO_FATAL_FAILURE(StartServers());
  testing::PrivateKey keyB;
  testing::PrivateFolder supportB;
  ASSERT_FALSE(supportB.Path().empty());
  std::unique_ptr<InstanceServers> startedB =
      StartOnFreeInstance({"supportdir=" + supportB.Path() + "/support", keyB.Word()});
  ASSERT_NE(startedB, nullptr);
  InstanceServers& serversB = *startedB;
  ASSERT_NE(serversB.Instance(), _servers->Instance());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  std::unique_ptr<VexoStandardWindow> secondA = testing::MakeWindow();
  std::unique_ptr<VexoStandardWindow> onB = testing::MakeWindow();
  ASSERT_NE(secondA, nullptr);
  ASSERT_NE(onB, nullptr);
  VexoStandardWindow* const a1 = _w.get();
  VexoStandardWindow* const a2 = secondA.get();
  VexoStandardWindow* const b1 = onB.get();
  const std::string textA = Text(_servers->Instance());
  a1->ConnectTo(textA.c_str());
  a2->ConnectTo(textA.c_str());
  b1->ConnectTo(Text(serversB.Instance()).c_str());
  const auto pumpAll = [&](const std::function<bool()>& cond) {
    return WaitUntil(*_servers, [&] {
      serversB.Pump();
      return cond();
    });
  };
  ASSERT_TRUE(pumpAll([&] { return Connected(*a1) && Connected(*a2) && Connected(*b1); }))
      << _servers->Outputs() << serversB.Outputs();
  // One console: the servers know all its windows by one address, each by its own session.
  const korvel::uint32 source = SourceOf(*a1);
  EXPECT_NE(source, 0u);
  for (VexoStandardWindow* w : {a1, a2, b1}) {
    EXPECT_EQ(SourceOf(*w), source);
    EXPECT_GE(w->GetSessionNumber(), 0);
  }
  EXPECT_NE(a1->GetSessionNumber(), a2->GetSessionNumber());

  // Each line, logged after the windows given went down, and the count each server's log gets.
  const struct {
    std::vector<VexoStandardWindow*> down;
    size_t inA, inB;
  } kCases[] = {
      {{}, 1, 1},
      {{a1}, 1, 1},        // a2 still carries A's lines
      {{a1, a2}, 0, 1},    // nothing goes to a server no window is connected to
      {{a1, a2, b1}, 0, 0},
  };
  std::vector<std::string> lines;
  for (const auto& c : kCases) {
    for (VexoStandardWindow* w : c.down) {
      if (w->IsConnectedOrConnecting()) w->GetMenuAction("Disconnect")->trigger();
    }
    lines.push_back("console line " + std::to_string(lines.size()));
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s\n", lines.back().c_str());
  }
  // Connected again, every window, and one last line that comes after all the others.
  for (VexoStandardWindow* w : {a1, a2}) w->ConnectTo(textA.c_str());
  b1->ConnectTo(Text(serversB.Instance()).c_str());
  ASSERT_TRUE(pumpAll([&] { return Connected(*a1) && Connected(*a2) && Connected(*b1); }));
  const std::string last = "console line after reconnecting";
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s\n", last.c_str());
  ASSERT_TRUE(pumpAll([&] {
    return !WithText(Entries(_servers->Ports().cued), last).empty() &&
           !WithText(Entries(serversB.Ports().cued), last).empty();
  }));

  const std::vector<VexoLogEntry> inA = Entries(_servers->Ports().cued);
  const std::vector<VexoLogEntry> inB = Entries(serversB.Ports().cued);
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(WithText(inA, lines[i]).size(), kCases[i].inA) << lines[i];
    EXPECT_EQ(WithText(inB, lines[i]).size(), kCases[i].inB) << lines[i];
  }
  for (const auto* log : {&inA, &inB}) {
    const std::vector<VexoLogEntry> found = WithText(*log, last);
    ASSERT_EQ(found.size(), 1u);
    for (const std::string& line : lines) {
      for (const VexoLogEntry& e : WithText(*log, line)) {
        EXPECT_EQ(e.GetSourceID(), source) << line;
      }
    }
    EXPECT_EQ(found[0].GetSourceID(), source);
  }
}

// The project server's parameters reply names the window on it; roots without both parts change
// nothing.
TEST(VexoStandardWindowServersRootTest, TheProjectSessionRootNamesTheConsoleOnTheServer) {
  if (testing::RunInOwnProcess()) return;
  testing::ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w = testing::MakeWindow(false);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->GetClientHostText().Cstr(), "");
  EXPECT_EQ(w->GetSessionNumber(), -1);
  const struct {
    const char* root;  // null: none
    const char* host;
    int32 session;
  } kCases[] = {
      {"/10.0.0.7/12", "10.0.0.7", 12}, {"/10.0.0.7", "10.0.0.7", 12},
      {"", "10.0.0.7", 12},             {nullptr, "10.0.0.7", 12},
      {"//127.0.0.1//3/x", "127.0.0.1", 3},
  };
  for (const auto& c : kCases) {
    MessageRef reply = korvel::GetMessageFromPool(korvel::PR_RESULT_PARAMETERS);
    if (c.root != nullptr) {
      ASSERT_EQ(0, reply()->AddString(korvel::PR_NAME_SESSION_ROOT, c.root));
    }
    w->MessageReceivedFromAutomation(reply);
    EXPECT_STREQ(w->GetClientHostText().Cstr(), c.host) << (c.root ? c.root : "(none)");
    EXPECT_EQ(w->GetSessionNumber(), c.session) << (c.root ? c.root : "(none)");
  }
}

}  // namespace
}  // namespace vexo
