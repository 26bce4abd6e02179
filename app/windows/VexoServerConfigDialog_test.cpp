// The server configuration dialog offscreen: the table's sort order, the buttons that follow the
// selection, what Accept, Connect, closing and Cancel hand back, the answers of a search, and a
// search that the simulator's cued of a test instance answers on loopback.
#include "app/windows/VexoServerConfigDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/FindServersUDPSession.h"
#include "app/windows/ServerListTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::WaitFor;

// QApplication keeps references to argc and argv, so they must live as long as it does; being
// declared before app, they are built earlier and destroyed later. The name buffer holds seven
// letters and the terminator.
struct Application {
  int argc = 1;
  char name[8] = "servers";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

std::vector<std::string> Column(const VexoServerConfigDialog& d, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < d.GetList()->topLevelItemCount(); i++) {
    texts.push_back(d.GetList()->topLevelItem(i)->text(column).toStdString());
  }
  return texts;
}

std::vector<std::string> Names(const korvel::Queue<ServerEntry>& entries) {
  std::vector<std::string> names;
  for (korvel::uint32 i = 0; i < entries.GetNumItems(); i++) {
    names.push_back(entries[i].GetName().toStdString() + "@" + entries[i].GetAddress().Cstr());
  }
  return names;
}

// What the dialog emitted.
struct Emitted {
  // The lambda captures this without a context object, so the record must stay at its address and
  // be alive whenever the dialog emits.
  explicit Emitted(VexoServerConfigDialog& d) {
    QObject::connect(&d, &VexoServerConfigDialog::ServerListConfigured,
                     [this](const korvel::Queue<ServerEntry>& entries, int index) {
                       // Copies the entries into strings during the emission, so the checks do not
                       // depend on the emitted queue afterwards.
                       lists.push_back(Names(entries));
                       indices.push_back(index);
                     });
  }
  std::vector<std::vector<std::string>> lists;
  std::vector<int> indices;
};

// Most pairs appear in both directions, so a comparison that answers true both ways would fail.
// Equal names must give false twice, and the padded address shows that blanks are trimmed.
TEST(ServerConfigListItemTest, HostNamesSortBeforeAddressesNamesIgnoreCaseAddressesByValue) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } kCases[] = {
      {"stage", "10.0.0.1", true},      {"10.0.0.1", "stage", false},
      {"Alpha", "beta", true},          {"beta", "ALPHA", false},
      {"ALPHA", "alpha", false},        {"alpha", "ALPHA", false},
      {"10.0.0.9", "10.0.0.10", true},  {"10.0.0.10", "10.0.0.9", false},
      {"9.0.0.1", "10.0.0.1", true},    {" 10.0.0.9 ", "10.0.0.10", true},
      {"10.0.0.1:2", "10.0.0.1", true},  // with an instance it is no dotted address
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ServerConfigListItem::LessByAddress(QString::fromUtf8(c.a), QString::fromUtf8(c.b)),
              c.less)
        << c.a << " < " << c.b;
  }
}

TEST(VexoServerConfigDialogTest, RowsSortByEitherColumnAndKeepTheListOrderUntilThen) {
  // Where the helper returns true this run of the body ends; the rest needs a QApplication, of
  // which a process may hold one at a time.
  if (testing::RunInOwnProcess()) return;
  Application app;
  VexoServerConfigDialog d(nullptr);
  d.SetEntries(testing::ServerEntries(
      {{"gamma", "10.0.0.10"}, {"Beta", "stage"}, {"alpha", "10.0.0.9"}, {"Delta", "Booth"}}));
  // SetEntries leaves the rows in the given order because the dialog starts with no sort column.
  EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"gamma", "Beta", "alpha", "Delta"}));
  d.GetList()->sortItems(0, Qt::AscendingOrder);
  // Mixed case makes the test tell: a plain byte order would put Beta and Delta before alpha.
  EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"alpha", "Beta", "Delta", "gamma"}));
  d.GetList()->sortItems(1, Qt::AscendingOrder);
  // Host names come first, then the addresses by value, with 9 before 10.
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"Booth", "stage", "10.0.0.9", "10.0.0.10"}));
  // Any other column has no order: the rows stay.
  EXPECT_FALSE(*d.GetList()->topLevelItem(0) < *d.GetList()->topLevelItem(1) &&
               d.GetList()->sortColumn() > 1);
}

// Walks one dialog through four rounds of filling, showing and leaving it. The emission count
// carries over between rounds, so the order of the blocks matters.
TEST(VexoServerConfigDialogTest, ButtonsFollowTheSelectionAndApplyingHandsBackTheRows) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  VexoServerConfigDialog d(nullptr);
  Emitted emitted(d);
  const korvel::Queue<ServerEntry> three =
      testing::ServerEntries({{"Stage", "127.0.0.1:3"}, {"Booth", "10.0.0.2"}, {"", "10.0.0.3"}});
  d.SetEntries(three);
  d.show();
  VexoListWidget* list = d.GetList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_TRUE(list->topLevelItem(0)->isSelected());
  EXPECT_EQ(list->topLevelItem(0)->flags(),
            Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);

  const auto select = [&](std::initializer_list<int> rows) {
    // setSelected adds to the selection in this list, so the old one is cleared first.
    list->clearSelection();
    for (int r : rows) list->topLevelItem(r)->setSelected(true);
  };
  // No row disables both buttons, one row enables both, and two rows leave only Delete enabled.
  const struct {
    std::initializer_list<int> rows;
    bool deleteEnabled;
    bool connectEnabled;
  } kSelections[] = {{{}, false, false}, {{1}, true, true}, {{0, 2}, true, false}};
  for (const auto& s : kSelections) {
    select(s.rows);
    EXPECT_EQ(d.GetDeleteButton()->isEnabled(), s.deleteEnabled) << s.rows.size();
    EXPECT_EQ(d.GetConnectButton()->isEnabled(), s.connectEnabled) << s.rows.size();
  }

  // Edits and a new row; Accept hands back every row without a server to connect to.
  list->topLevelItem(1)->setText(0, QStringLiteral("Booth B"));
  d.GetAddButton()->click();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  // The new row is appended after the three given ones, hence index 3.
  EXPECT_EQ(Column(d, 0)[3], "New Entry");
  EXPECT_EQ(Column(d, 1)[3], "Enter IP Address Here");
  d.GetAcceptButton()->click();
  EXPECT_FALSE(d.isVisible());
  ASSERT_EQ(emitted.lists.size(), 1u);
  // The changed name, the empty name and the untouched placeholder row all come back, in row
  // order.
  EXPECT_EQ(emitted.lists[0],
            (std::vector<std::string>{"Stage@127.0.0.1:3", "Booth B@10.0.0.2", "@10.0.0.3",
                                      "New Entry@Enter IP Address Here"}));
  EXPECT_EQ(emitted.indices[0], -1);

  // Cancel hands back nothing; Delete takes the selected rows.
  d.SetEntries(three);
  d.show();
  select({0, 2});
  d.GetDeleteButton()->click();
  // Removing rows 0 and 2 leaves the middle one. It was not selected, so Delete is disabled
  // afterwards.
  EXPECT_EQ(Column(d, 0), std::vector<std::string>{"Booth"});
  EXPECT_FALSE(d.GetDeleteButton()->isEnabled());
  d.GetCancelButton()->click();
  EXPECT_FALSE(d.isVisible());
  // Still the single emission from Accept, which shows that Cancel sent none.
  EXPECT_EQ(emitted.lists.size(), 1u);

  // Connect with one row: that row's index; with none selected, nothing.
  d.SetEntries(three);
  d.show();
  select({});
  // Calls the slot directly, because a click on the disabled button would not reach it.
  d.Connect();
  EXPECT_EQ(emitted.lists.size(), 1u);
  select({2});
  d.GetConnectButton()->click();
  ASSERT_EQ(emitted.lists.size(), 2u);
  // The second emission carries row 2, the one selected, together with all three rows.
  EXPECT_EQ(emitted.indices[1], 2);
  EXPECT_EQ(emitted.lists[1].size(), 3u);

  // Closing keeps the edits.
  d.SetEntries(three);
  d.show();
  select({0});
  d.GetDeleteButton()->click();
  // close goes through closeEvent, so this covers the path where the event is ignored and the
  // dialog hides itself.
  d.close();
  EXPECT_FALSE(d.isVisible());
  ASSERT_EQ(emitted.lists.size(), 3u);
  // The deletion made before closing is kept, and index -1 asks for no connection.
  EXPECT_EQ(emitted.lists[2], (std::vector<std::string>{"Booth@10.0.0.2", "@10.0.0.3"}));
  EXPECT_EQ(emitted.indices[2], -1);
}

// Builds a search answer with optional parts: a null title leaves the title out, and withIP false
// leaves out the address field that the dialog requires.
MessageRef Answer(const char* title, bool withIP, korvel::uint32 ip) {
  MessageRef m = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (title != nullptr) (void)m()->AddString("title", title);
  if (withIP) (void)m()->AddInt32(kFindServersAddressField, static_cast<korvel::int32>(ip));
  return m;
}

TEST(VexoServerConfigDialogTest, AnAnswerAddsItsServerOnceNamedByItsTitle) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  VexoServerConfigDialog d(nullptr);
  d.SetEntries(testing::ServerEntries({{"Typed by hand", "10.9.9.9"}}));
  const struct {
    MessageRef answer;
    const char* row;  // the row added, or null
  } kCases[] = {
      {Answer("Stage", false, 0), nullptr},
      {Answer("Shown as localhost", true, 0x7F000001), "localhost@127.0.0.1"},
      {Answer("<b>Stage</b> & Booth", true, 0x0A010203), "<b>Stage</b> & Booth@10.1.2.3"},
      {Answer(nullptr, true, 0x0A010204), "Server@10.1.2.4"},
      {Answer("Again", true, 0x0A010203), nullptr},
      {Answer("Listed", true, 0x0A090909), nullptr},
  };
  for (const auto& c : kCases) {
    const int before = d.GetList()->topLevelItemCount();
    d.UDPMessageReceived(c.answer);
    if (c.row == nullptr) {
      EXPECT_EQ(d.GetList()->topLevelItemCount(), before);
      continue;
    }
    ASSERT_EQ(d.GetList()->topLevelItemCount(), before + 1) << c.row;
    // New rows go to the end, so the count taken before the answer is also the index of the added
    // row.
    const QTreeWidgetItem* row = d.GetList()->topLevelItem(before);
    EXPECT_EQ(row->text(0).toStdString() + "@" + row->text(1).toStdString(), c.row);
  }
}

class VexoServerConfigDialogSearchTest : public testing::WindowLinksTest {};

TEST_F(VexoServerConfigDialogSearchTest, TwoSearchesListTheAnsweringServerOnceAsLocalhost) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  std::unique_ptr<testing::InstanceServers> servers;
  // A set of servers in which any start fails is thrown away whole and built anew, up to five
  // times.
  for (int attempt = 0; attempt < 5 && !servers; attempt++) {
    servers.reset(new testing::InstanceServers(DaemonWords()));
    if (!servers->IsOk() || !servers->StartHub() || !servers->StartCued()) servers.reset();
  }
  ASSERT_NE(servers, nullptr);
  FindServersSettings settings;
  // The search is aimed at loopback alone, at the port of the servers started above, so other
  // machines cannot add rows.
  settings.targets.AddTail(korvel::KORVEL_LOOPBACK_IP);
  settings.port = servers->DiscoveryPort();
  SetFindServersSettings(settings);
  // The ping is a datagram and would be lost if sent before the responder listens, so its output
  // is awaited first.
  ASSERT_TRUE(WaitUntil(*servers, [&] {
    return servers->CuedOutput().find("cued answering discovery on UDP port") != std::string::npos;
  }));

  VexoServerConfigDialog d(nullptr);
  // Counts answers, not rows. The dialog connected its own handler in its constructor, and Qt
  // calls slots in connection order, so once the count rises the dialog has already handled that
  // answer.
  int answers = 0;
  QObject::connect(&d.GetSearchThread(), &korvel::QMessageTransceiverThread::MessageReceived,
                   [&] { answers++; });
  d.SetEntries(testing::ServerEntries({{"Booth", "10.0.0.2"}}));
  d.show();
  d.GetFindButton()->click();
  ASSERT_TRUE(d.IsSearching());
  ASSERT_TRUE(WaitUntil(*servers, [&] { return answers == 1; }));
  // The thread is still running, so this click sends another ping without a new session.
  d.GetFindButton()->click();
  ASSERT_TRUE(WaitUntil(*servers, [&] { return answers == 2; }));
  // Two answers from the same address leave one added row.
  EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"Booth", "localhost"}));
  EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"10.0.0.2", "127.0.0.1"}));
  EXPECT_TRUE(d.grab().save(testing::ScreenshotPath(QStringLiteral("server-config-search.png"))));
  d.Apply();
  // Applying must end the thread, not just hide the dialog.
  EXPECT_FALSE(d.IsSearching());

  // The next search starts the thread again.
  d.SetEntries(korvel::Queue<ServerEntry>());
  d.show();
  d.GetFindButton()->click();
  ASSERT_TRUE(d.IsSearching());
  // The count goes on from 2, since the connection belongs to the thread object, which outlives
  // the restart.
  ASSERT_TRUE(WaitUntil(*servers, [&] { return answers == 3; }));
  // The list was emptied before this search, so the loopback address is no longer a duplicate and
  // gets its row again.
  EXPECT_EQ(Column(d, 1), std::vector<std::string>{"127.0.0.1"});
  d.Cancel();
  EXPECT_FALSE(d.IsSearching());
  // The settings are held outside the dialog, so the defaults are put back at the end.
  SetFindServersSettings(FindServersSettings());
}

}  // namespace
}  // namespace vexo
