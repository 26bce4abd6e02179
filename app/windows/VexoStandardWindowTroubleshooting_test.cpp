// The console window's troubleshooting collection: one detached collector of the built console
// per card of the mixer configuration (or from the server's address without one), each writing
// its own file in "OKV_Logs" from a stand-in debug shell on a loopback port; and the log lines of
// what cannot be done.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/shell/StandInShellTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::String;

// A shown window with a given program as its first argument, whose mixer link records what is
// sent (or refuses it).
class TroubleshootingWindow : public VexoStandardWindow {
 public:
  explicit TroubleshootingWindow(const char* program)
      : VexoStandardWindow(WindowTypeCode('9'), testing::ProgramArguments(program),
                           kAllWindowTypesMask, nullptr, Qt::WindowFlags()) {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
    show();
    ReadyToRun();
    ConnectedToMixer();
    sent.clear();
  }
  status_t SendMessageToNetwork(const MessageRef& msg, NetworkLinkTag tag) override {
    if (refuse) return korvel::B_ERROR;
    sent.push_back(msg);
    (void)tag;
    return korvel::B_NO_ERROR;
  }
  using VexoStandardWindow::NoteServerText;
  bool refuse = false;
  std::vector<MessageRef> sent;
};

// Collects the lines logged while it is installed.
class LineCatcher : public korvel::LogLineCallback {
 public:
  void LogLine(long, int level, const char* text) override {
    lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> lines;
};

// The troubleshooting files in the settings folder's "OKV_Logs".
QStringList Files() {
  QDir logs(QString::fromUtf8(GetSettingsFolder(SETTINGS_LOGS_FOLDER, false).Cstr()));
  return logs.entryList(QStringList() << QStringLiteral("TroubleShootingInfo_*"), QDir::Files,
                        QDir::Name);
}

std::string Contents(const QString& name) {
  QFile f(QString::fromUtf8(GetSettingsFolder(SETTINGS_LOGS_FOLDER, false).Cstr()) +
          QLatin1Char('/') + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A configuration with the card controllers at (index, address) pairs.
ConfigRef CardsConfig(const std::vector<std::pair<int16, const char*>>& cards) {
  ConfigRef config(new Config);
  for (const auto& card : cards) {
    (void)config()->GetSingleValueRangeMappings().Put(
        ControlPointAddress(kz::Tapeloom, kz::Server, kz::Assign, card.first),
        korvel::GetMessageFromPool(korvel::Inet_AtoN(card.second)));
  }
  return config;
}

class VexoStandardWindowTroubleshootingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_BLACKBOX_PORT", std::to_string(_shell.GetPort()).c_str(), 1);
    ASSERT_EQ(0, korvel::PutLogCallback(_catcherRef));
  }
  void TearDown() override {
    (void)korvel::RemoveLogCallback(_catcherRef);
    // The collectors outlive the window: end those this test started. Only the test's own
    // process has a home of its own, which its collectors share.
    if (getenv(testing::kOwnProcessVariable) == nullptr) return;
    for (pid_t pid : testing::ProcessesWithHome(getenv("HOME"))) kill(pid, SIGTERM);
  }
  // StartApplication: the console's application object, in the test's own process only.
  bool StartApplication() {
    _app.reset(VexoApplication::CreateVexoApplication(testing::ProgramArguments(VANTREL_EXECUTABLE)));
    return _app != nullptr;
  }
  LineCatcher& Catcher() { return *static_cast<LineCatcher*>(_catcherRef()); }
  // Logged: whether a line logged holds text (the log hands lines over one by one).
  bool Logged(const std::string& text) const {
    for (const std::string& l : static_cast<LineCatcher*>(_catcherRef())->lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Waits until n files exist and each holds the section of the shell command that ends at once.
  bool WaitForCollections(int n) {
    return testing::WaitFor(
        [&] {
          const QStringList files = Files();
          if (files.size() != n) return false;
          for (const QString& f : files) {
            if (Contents(f).find("ps -aux]") == std::string::npos) return false;
          }
          return true;
        },
        20000);
  }

  testing::StandInShell _shell;
  std::unique_ptr<VexoApplication> _app;
  korvel::LogCallbackRef _catcherRef{new LineCatcher};
};

TEST_F(VexoStandardWindowTroubleshootingTest, OneCollectorPerCardOfTheConfigurationEachWithItsFile) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(StartApplication());
  TroubleshootingWindow w(VANTREL_EXECUTABLE);

  // Cards 0 and 31 share a controller, so their files are named alike and must not collide;
  // card 32 is past the cards that are looked at.
  w.SaveGRXTroubleshootingInfo(
      CardsConfig({{0, "127.0.0.1"}, {31, "127.0.0.1"}, {32, "127.0.0.3"}}));
  ASSERT_TRUE(WaitForCollections(2)) << Files().join(QLatin1Char(' ')).toStdString();
  for (const QString& f : Files()) {
    EXPECT_TRUE(f.startsWith(QStringLiteral("TroubleShootingInfo_127.0.0.1_"))) << f.toStdString();
    EXPECT_TRUE(f.endsWith(QStringLiteral(".txt")));
    EXPECT_FALSE(f.contains(QLatin1Char(':')) || f.contains(QLatin1Char(' '))) << f.toStdString();
  }
  int started = 0;
  for (const std::string& l : Catcher().lines) {
    started += (l.find("3 Saving troubleshooting info for GRX at 127.0.0.1 to /") == 0) ? 1 : 0;
  }
  EXPECT_EQ(2, started);
  EXPECT_TRUE(Logged("3 The info file will be fully written in about 10 seconds."));
  EXPECT_FALSE(Logged("127.0.0.3"));
  int listings = 0;
  for (const std::string& r : _shell.GetRequests()) listings += (r.find("ps -aux") != std::string::npos) ? 1 : 0;
  EXPECT_EQ(2, listings);
  EXPECT_TRUE(w.sent.empty()) << "a configuration at hand needs no request";
}

TEST_F(VexoStandardWindowTroubleshootingTest, WithoutAConfigurationTheWindowAsksForItOrUsesTheServer) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(StartApplication());
  TroubleshootingWindow w(VANTREL_EXECUTABLE);

  // The entry asks the mixer for the configuration and starts the collection on the answer.
  QAction* entry = nullptr;
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == QStringLiteral("Save GRX Troubleshooting Info")) entry = a;
  }
  ASSERT_NE(nullptr, entry);
  entry->trigger();
  ASSERT_EQ(1u, w.sent.size());
  EXPECT_EQ(MIXER_COMMAND_REQUEST_VALUES, w.sent[0]->what);
  const char* tag = "";
  ASSERT_EQ(0, w.sent[0]->FindString(MIXER_FIELD_TAG, tag));
  EXPECT_NE(std::string(tag).find("grxtroubleshoot"), std::string::npos) << tag;
  EXPECT_TRUE(Logged("4 GRX Troubleshooter:  Requesting Config from server..."));
  EXPECT_TRUE(Files().isEmpty());
  ControlPointValue config;
  config.SetConfig(CardsConfig({{5, "127.0.0.1"}}));
  SingleValueSet values(config);
  const SingleAddressSet addresses(ControlPointAddress(kz::System, kz::Config));
  w.ControlPointValuesRequestResultsReturned("grxtroubleshoot", &addresses, &values);
  ASSERT_TRUE(WaitForCollections(1));

  // A refused request without a server name: both lines, and nothing starts.
  w.refuse = true;
  Catcher().lines.clear();
  w.SaveGRXTroubleshootingInfo();
  EXPECT_EQ(1, Files().size());
  ASSERT_EQ(2u, Catcher().lines.size());
  EXPECT_EQ(0u, Catcher().lines[0].find(
                    "2 GRX Troubleshooter:  Request for Config from server failed!"));
  EXPECT_EQ(0u, Catcher().lines[1].find("3 No Config available and no server name set... I don't "
                                        "know where to connect to to collect troubleshooting "
                                        "info!"));

  // With a server name the collection goes to the server's address.
  w.NoteServerText("127.0.0.1:7");
  Catcher().lines.clear();
  w.SaveGRXTroubleshootingInfo();
  EXPECT_TRUE(Logged("3 No Config available, so I'll just try to get troubleshooting info from "
                     "the server (127.0.0.1:7)"));
  ASSERT_TRUE(WaitForCollections(2));
}

TEST_F(VexoStandardWindowTroubleshootingTest, WhatCannotBeStartedIsOnlyLogged) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(StartApplication());

  // A program that is not there: logged, and the file it would have written is not left behind.
  {
    TroubleshootingWindow missing("/nonexistent-folder/Vantrel");
    missing.SaveGRXTroubleshootingInfo(korvel::Inet_AtoN("127.0.0.1"));
    EXPECT_TRUE(Logged("2 Error launching blackbox process for troubleshooting info from GRX at "
                       "127.0.0.1"));
    EXPECT_TRUE(Files().isEmpty());
    missing.AboutToDelete();
  }
  // No settings folder to write to.
  TroubleshootingWindow w(VANTREL_EXECUTABLE);
  const std::string home = getenv("HOME");
  setenv("HOME", "/nonexistent-home-folder", 1);
  w.SaveGRXTroubleshootingInfo(korvel::Inet_AtoN("127.0.0.1"));
  setenv("HOME", home.c_str(), 1);
  EXPECT_TRUE(Logged("2 Error, couldn't launch troubleshooting process for GRX 127.0.0.1!"));
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(_shell.GetRequests().empty());
}

}  // namespace
}  // namespace vexo
