// The console window's server list offscreen: the Select Server submenus built from it, their
// check marks, picking an entry for this window or for all of the console's windows (two windows
// on a host daemon of the test's own), the configuration dialog's edits reaching the window, the
// preferences and the other window, and the simulator offer for a localhost that nothing serves.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/util/SettingsFolder.h"
#include "app/windows/ServerListTestSupport.h"
#include "app/windows/VexoServerConfigDialog.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowSwitchingTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using testing::RecordingWindow;
using testing::WaitFor;

constexpr uint32 kType = WindowTypeCode('9');

// ServerActions: the texts and indices of a submenu's server entries.
std::vector<std::string> ServerActions(QMenu* menu) {
  std::vector<std::string> found;
  for (QAction* a : menu->actions()) {
    bool ok = false;
    const int index = a->data().toInt(&ok);
    if (ok && a->isCheckable())
      found.push_back(std::to_string(index) + ":" + a->text().toStdString());
  }
  return found;
}

QAction* ActionOf(QMenu* menu, int index) {
  for (QAction* a : menu->actions()) {
    bool ok = false;
    if (a->isCheckable() && a->data().toInt(&ok) == index && ok) return a;
  }
  return nullptr;
}

std::vector<bool> Checks(QMenu* menu) {
  emit menu->aboutToShow();
  std::vector<bool> checks;
  for (QAction* a : menu->actions()) {
    if (a->isCheckable()) checks.push_back(a->isChecked());
  }
  emit menu->aboutToHide();
  return checks;
}

struct NoHost {
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types{{kType, &testing::CreateRecordingWindow<kType>}};
};

TEST(VexoStandardWindowServerListTest, SubmenusListEachEntryWithAnAddressAsPlainText) {
  if (testing::RunInOwnProcess()) return;
  NoHost host;
  std::unique_ptr<RecordingWindow> w(testing::NewRecordingWindow(kType));
  ASSERT_NE(w, nullptr);
  // A new window's two entries; the frame's without an address until the installation sets one.
  ASSERT_EQ(w->GetServerEntries().GetNumItems(), 2u);
  EXPECT_EQ(w->GetServerEntries()[1].GetName().toStdString(), "Default Frame");
  EXPECT_EQ(ServerActions(w->GetServersMenu()),
            std::vector<std::string>{"0:localhost (127.0.0.1)"});
  VexoStandardWindow::SetDefaultFrameAddress(korvel::String("10.0.0.5"));
  std::unique_ptr<RecordingWindow> framed(testing::NewRecordingWindow(kType));
  VexoStandardWindow::SetDefaultFrameAddress(korvel::String());
  EXPECT_EQ(ServerActions(framed->GetServersMenu()),
            (std::vector<std::string>{"0:localhost (127.0.0.1)", "1:Default Frame (10.0.0.5)"}));

  w->SetServerEntries(testing::ServerEntries(
      {{"Stage", "127.0.0.1:3"}, {"", "10.0.0.2"}, {"No address", ""}, {"Fish & Chips", "booth"}}));
  const std::vector<std::string> expected = {"0:Stage (127.0.0.1:3)", "1:10.0.0.2",
                                             "3:Fish && Chips (booth)"};
  EXPECT_EQ(ServerActions(w->GetServersMenu()), expected);
  ASSERT_NE(w->GetThisWindowOnlyMenu(), nullptr);
  EXPECT_EQ(ServerActions(w->GetThisWindowOnlyMenu()), expected);
  // The entry without an address stays in the list (and so in the preferences).
  EXPECT_EQ(w->GetServerEntries().GetNumItems(), 4u);
  QStringList texts;
  for (QAction* a : w->GetServersMenu()->actions()) texts << a->text();
  EXPECT_EQ(texts.last().left(15).toStdString(), "&Specify Server");
  EXPECT_EQ(texts.filter(QStringLiteral("&This Window Only")).size(), 1);
  // A second rebuild replaces the entries rather than adding to them, and the old submenu goes.
  const QPointer<QMenu> old = w->GetThisWindowOnlyMenu();
  w->SetServerEntries(testing::ServerEntries({{"One", "127.0.0.1:4"}}));
  EXPECT_EQ(ServerActions(w->GetServersMenu()), std::vector<std::string>{"0:One (127.0.0.1:4)"});
  EXPECT_EQ(ServerActions(w->GetThisWindowOnlyMenu()),
            std::vector<std::string>{"0:One (127.0.0.1:4)"});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
}

TEST(VexoStandardWindowServerListTest, TheCheckMarkNeedsBothLinksConnectedToThatEntry) {
  if (testing::RunInOwnProcess()) return;
  NoHost host;
  std::unique_ptr<RecordingWindow> w(testing::NewRecordingWindow(kType));
  ASSERT_NE(w, nullptr);
  w->SetServerEntries(testing::ServerEntries({{"A", "127.0.0.1:3"}, {"B", "127.0.0.1:4"}}));
  w->NoteServerText(korvel::String("127.0.0.1:4"));
  const struct {
    bool mixer;
    bool project;
    std::vector<bool> checks;
  } kCases[] = {
      {true, false, {false, false}},
      {false, true, {false, false}},
      {true, true, {false, true}},
      {false, false, {false, false}},
  };
  for (const auto& c : kCases) {
    w->SetLinkState(kMixerLinkTag, false, c.mixer);
    w->SetLinkState(kProjectServerLinkTag, false, c.project);
    EXPECT_EQ(Checks(w->GetServersMenu()), c.checks) << c.mixer << c.project;
    EXPECT_EQ(Checks(w->GetThisWindowOnlyMenu()), c.checks) << c.mixer << c.project;
  }
  // Indices outside the list do nothing.
  for (int index : {-1, 2, 99}) {
    w->ServerSelected(index);
    w->SingleServerSelected(index);
    EXPECT_STREQ(w->GetCurrentServerText().Cstr(), "127.0.0.1:4") << index;
  }
  w->SetLinkState(kMixerLinkTag, false, false);
  w->SetLinkState(kProjectServerLinkTag, false, false);
}

struct HostPair {
  HostPair() : setup(false) {
    started = setup.StartAndWait();
    a = testing::NewRecordingWindow(kType);
    b = testing::NewRecordingWindow(kType);
    if (!a || !b) return;
    a->SetCustomWindowTitle(QStringLiteral("Left"));
    b->SetCustomWindowTitle(QStringLiteral("Right"));
    a->ShowWindow();
    b->ShowWindow();
  }
  // BothOnHost: the daemon started and both windows are on it, each knowing the other.
  bool BothOnHost() {
    return started && a && b && WaitFor([&] { return testing::AllOnHost({a.data(), b.data()}); });
  }
  ~HostPair() {
    delete a.data();
    delete b.data();
  }
  testing::HostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types{{kType, &testing::CreateRecordingWindow<kType>}};
  bool started = false;
  QPointer<RecordingWindow> a;
  QPointer<RecordingWindow> b;
};

// The host of the last migration b received.
std::string LastMigrationHost(const RecordingWindow& b) {
  std::string host = "(none)";
  for (const korvel::MessageRef& m : b.received) {
    korvel::String h;
    if (m()->what == kWindowCommandMigrate &&
        m()->FindString("vxsw_host", h) == korvel::B_NO_ERROR) {
      host = h.Cstr();
    }
  }
  return host;
}

TEST(VexoStandardWindowServerListTest, ThisWindowOnlyMovesOneWindowTheMainSubmenuMovesAll) {
  if (testing::RunInOwnProcess()) return;
  HostPair p;
  ASSERT_TRUE(p.BothOnHost());
  p.a->SetServerEntries(
      testing::ServerEntries({{"Nobody", "127.0.0.1:97"}, {"Nobody else", "127.0.0.1:98"}}));

  ActionOf(p.a->GetThisWindowOnlyMenu(), 1)->trigger();
  EXPECT_STREQ(p.a->GetCurrentServerText().Cstr(), "127.0.0.1:98");
  EXPECT_STREQ(p.a->GetReconnectTarget().Cstr(), "127.0.0.1:98");
  ActionOf(p.a->GetServersMenu(), 0)->trigger();
  EXPECT_STREQ(p.a->GetCurrentServerText().Cstr(), "127.0.0.1:97");
  // Only the main submenu's pick reaches the other window, which then connects there.
  ASSERT_TRUE(WaitFor([&] { return p.b->Received(kWindowCommandMigrate) == 1; }));
  EXPECT_EQ(LastMigrationHost(*p.b), "127.0.0.1:97");
  EXPECT_STREQ(p.b->GetCurrentServerText().Cstr(), "127.0.0.1:97");
  ASSERT_TRUE(testing::RunEventLoopPass());
  EXPECT_EQ(p.b->Received(kWindowCommandMigrate), 1);
}

TEST(VexoStandardWindowServerListTest,
     TheDialogsEditsReachTheWindowThePreferencesAndTheOtherWindow) {
  if (testing::RunInOwnProcess()) return;
  HostPair p;
  ASSERT_TRUE(p.BothOnHost());
  p.a->SetServerEntries(testing::ServerEntries({{"Nobody", "127.0.0.1:97"}}));
  EXPECT_EQ(p.a->GetServerConfigDialog(), nullptr);

  // Specify Servers makes the dialog, filled from the list. (Every rebuild of the submenu makes
  // its entries anew.)
  const auto specify = [&] { p.a->GetServersMenu()->actions().last()->trigger(); };
  specify();
  VexoServerConfigDialog* d = p.a->GetServerConfigDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->parentWidget(), p.a.data());
  ASSERT_EQ(d->GetList()->topLevelItemCount(), 1);

  // Cancel keeps the old list.
  d->GetAddButton()->click();
  d->GetCancelButton()->click();
  EXPECT_EQ(p.a->GetServerEntries().GetNumItems(), 1u);

  // Accept: the edited list becomes this window's, is saved, and the other window reloads it.
  specify();
  EXPECT_EQ(p.a->GetServerConfigDialog(), d);
  ASSERT_EQ(d->GetList()->topLevelItemCount(), 1);
  d->GetAddButton()->click();
  QTreeWidgetItem* added = d->GetList()->topLevelItem(1);
  added->setText(0, QStringLiteral("Balcony"));
  added->setText(1, QStringLiteral("127.0.0.1:98"));
  d->GetAcceptButton()->click();
  EXPECT_FALSE(d->isVisible());
  ASSERT_EQ(p.a->GetServerEntries().GetNumItems(), 2u);
  EXPECT_EQ(ServerActions(p.a->GetServersMenu()),
            (std::vector<std::string>{"0:Nobody (127.0.0.1:97)", "1:Balcony (127.0.0.1:98)"}));
  Message prefs;
  ASSERT_EQ(LoadMessageFromRegistry("prefs", prefs), korvel::B_NO_ERROR);
  Message servers;
  ASSERT_EQ(prefs.FindMessage("servers", servers), korvel::B_NO_ERROR);
  EXPECT_EQ(servers.GetNumValuesInName("server"), 2u);
  ASSERT_TRUE(WaitFor([&] {
    const korvel::Queue<ServerEntry>& e = p.b->GetServerEntries();
    return e.GetNumItems() == 2 && e[1] == p.a->GetServerEntries()[1];
  }));
  EXPECT_EQ(p.b->GetServerEntries()[0], p.a->GetServerEntries()[0]);
  EXPECT_STREQ(p.a->GetCurrentServerText().Cstr(), "");

  // Connect with one row: the list is applied and every window moves to that row's server.
  specify();
  d->GetList()->clearSelection();
  d->GetList()->topLevelItem(1)->setSelected(true);
  d->GetConnectButton()->click();
  EXPECT_STREQ(p.a->GetCurrentServerText().Cstr(), "127.0.0.1:98");
  ASSERT_TRUE(WaitFor([&] { return LastMigrationHost(*p.b) == "127.0.0.1:98"; }));
  EXPECT_STREQ(p.b->GetCurrentServerText().Cstr(), "127.0.0.1:98");

  // Closing the dialog keeps its edits too.
  specify();
  d->GetList()->clearSelection();
  d->GetList()->topLevelItem(0)->setSelected(true);
  d->GetDeleteButton()->click();
  d->close();
  EXPECT_EQ(p.a->GetServerEntries().GetNumItems(), 1u);
  EXPECT_EQ(p.a->GetServerEntries()[0].GetName().toStdString(), "Balcony");
}

class VexoStandardWindowServerListLinksTest : public testing::WindowLinksTest {};

TEST_F(VexoStandardWindowServerListLinksTest,
       PickingLocalhostWithNothingServingOffersTheSimulatorOnce) {
  if (testing::RunInOwnProcess()) return;
  if (testing::Accepts(14001) || testing::Accepts(14002)) {
    GTEST_SKIP() << "a server listens on this computer's default ports";
  }
  testing::ApplicationDeleter deleter;
  testing::PrivateFolder empty;
  ASSERT_FALSE(empty.Path().empty());
  VexoStandardWindow::SetSimulatorFolder(QString::fromStdString(empty.Path()));
  std::unique_ptr<VexoStandardWindow> w = testing::MakeWindow();
  ASSERT_NE(w, nullptr);
  const auto boxes = [] {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      n += (top->isVisible() && top->windowTitle() == QStringLiteral("VirtualKZ Not Present"));
    }
    return n;
  };
  ActionOf(w->GetServersMenu(), 0)->trigger();
  EXPECT_STREQ(w->GetCurrentServerText().Cstr(), "127.0.0.1");
  // The failed connect and the retry right after it bring one box; later attempts none.
  ASSERT_TRUE(
      WaitFor([&] { return w->IsReconnectPending() && w->GetReconnectAttempts() == 2; }, 20000));
  EXPECT_EQ(boxes(), 1);
  w->AutoReconnectTimeout();
  ASSERT_TRUE(
      WaitFor([&] { return w->IsReconnectPending() && w->GetReconnectAttempts() == 3; }, 20000));
  EXPECT_EQ(boxes(), 1);
  VexoStandardWindow::SetSimulatorFolder(QString());
}

}  // namespace
}  // namespace vexo
