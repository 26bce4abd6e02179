// The console's global preferences, offscreen: the "prefs" message applied with its defaults,
// the server entries, the save with and without the reload of the other windows, and (with a
// real host daemon) a change that reaches the console's other windows and the dark set that
// rebuilds every window of the layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowSwitchingTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::RecordingWindow;
using testing::WaitFor;

constexpr uint32 kType = WindowTypeCode('9');

RecordingWindow* NewWindow() { return testing::NewRecordingWindow(kType); }

MessageRef ServerArchive(const char* label, const char* host) {
  MessageRef a = korvel::GetMessageFromPool();
  if (label != nullptr) (void)a()->AddString("label", label);
  if (host != nullptr) (void)a()->AddString("host", host);
  return a;
}

TEST(ServerEntryTest, ArchivesLabelAndHostAndRefusesAnArchiveWithoutEither) {
  const ServerEntry e(QStringLiteral("Bühne"), korvel::String("127.0.0.1:3"));
  Message a;
  ASSERT_EQ(e.SaveToArchive(a), korvel::B_NO_ERROR);
  ServerEntry back;
  ASSERT_EQ(back.SetFromArchive(a), korvel::B_NO_ERROR);
  EXPECT_EQ(back, e);
  for (const MessageRef& bad : {ServerArchive(nullptr, "127.0.0.1"), ServerArchive("x", nullptr)}) {
    ServerEntry kept = e;
    EXPECT_EQ(kept.SetFromArchive(*bad()), korvel::B_ERROR);
    EXPECT_EQ(kept, e);
  }
}

TEST(VexoStandardWindowPreferencesTest, MissingFieldsTakeTheirDefaultsAndServersOnlyWhenPresent) {
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types({{kType, &testing::CreateRecordingWindow<kType>}});
  std::unique_ptr<RecordingWindow> w(NewWindow());
  ASSERT_NE(w, nullptr);
  std::vector<uint32> formats;
  QObject::connect(w.get(), &VexoStandardWindow::SMPTEDisplayFormatChanged,
                   [&](uint32 f) { formats.push_back(f); });
  const korvel::Queue<ServerEntry> two = [] {
    korvel::Queue<ServerEntry> q;
    (void)q.AddTail(ServerEntry(QStringLiteral("a"), korvel::String("127.0.0.1")));
    (void)q.AddTail(ServerEntry(QStringLiteral("b"), korvel::String("127.0.0.1:2")));
    return q;
  }();

  struct Case {
    const char* label;
    std::function<void(Message&)> fill;
    uint32 format;
    bool tips;
    bool dark;
    int servers;  // entries afterwards (the window starts each case with two)
  };
  const std::vector<Case> cases = {
      {"empty", [](Message&) {}, 5, true, false, 2},
      {"stored values",
       [](Message& m) {
         (void)m.AddInt32("smpte_format", 2);
         (void)m.AddBool("tooltips_enabled", false);
         (void)m.AddBool("dark_enabled", true);
         (void)m.AddString("layout_file", "/shows/Evening.okvLayout");
       },
       2, false, true, 2},
      {"servers without entries", [](Message& m) { (void)m.AddMessage("servers", korvel::GetMessageFromPool()); },
       5, true, false, 0},
      {"a server that does not restore is dropped",
       [](Message& m) {
         MessageRef servers = korvel::GetMessageFromPool();
         (void)servers()->AddMessage("server", ServerArchive("c", "127.0.0.1:3"));
         (void)servers()->AddMessage("server", ServerArchive(nullptr, "127.0.0.1:4"));
         (void)m.AddMessage("servers", servers);
       },
       5, true, false, 1},
  };
  for (const Case& c : cases) {
    w->SetServerEntries(two);
    w->SetSMPTEDisplayFormat(7);
    formats.clear();
    Message prefs(0);
    c.fill(prefs);
    ASSERT_EQ(w->SetGlobalPreferencesFromArchive(prefs), korvel::B_NO_ERROR) << c.label;
    EXPECT_EQ(w->GetSMPTEDisplayFormat(), c.format) << c.label;
    EXPECT_EQ(formats, std::vector<uint32>{c.format}) << c.label;
    EXPECT_EQ(VexoApplication::AreToolTipsGloballyEnabled(), c.tips) << c.label;
    EXPECT_EQ(w->GetMenuAction("ToolTips Enabled")->isChecked(), c.tips) << c.label;
    EXPECT_EQ(w->IsPreferenceChecked("Use Dark Color Scheme"), c.dark) << c.label;
    EXPECT_TRUE(w->IsPreferenceChecked("Use UDP Metering")) << c.label;
    EXPECT_EQ(w->GetServerEntries().GetNumItems(), static_cast<uint32>(c.servers)) << c.label;
  }
  EXPECT_STREQ(w->GetLayoutFileName().Cstr(), "/shows/Evening.okvLayout");

  // What is saved reads back into a fresh window; without a host link the key is still written.
  w->GetMenuAction("Follow Channel Selects")->trigger();
  w->SetServerEntries(two);
  ASSERT_EQ(w->SaveGlobalPreferencesToRegistry(false), korvel::B_NO_ERROR);
  std::unique_ptr<RecordingWindow> fresh(NewWindow());
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsPreferenceChecked("Follow Channel Selects"));
  ASSERT_EQ(fresh->GetServerEntries().GetNumItems(), 2u);
  EXPECT_EQ(fresh->GetServerEntries()[1], two[1]);
  EXPECT_STREQ(fresh->GetLayoutFileName().Cstr(), "/shows/Evening.okvLayout");
  EXPECT_EQ(fresh->GetSMPTEDisplayFormat(), 5u);
}

struct HostTest {
  HostTest() : setup(false) { started = setup.StartAndWait(); }
  testing::HostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types{{kType, &testing::CreateRecordingWindow<kType>}};
  bool started = false;
};

TEST(VexoStandardWindowPreferencesTest, AChangeReachesTheOtherWindowsAndTheDarkSetRebuildsThem) {
  if (testing::RunInOwnProcess()) return;
  HostTest host;
  ASSERT_TRUE(host.started);
  QPointer<RecordingWindow> a = NewWindow();
  QPointer<RecordingWindow> b = NewWindow();
  ASSERT_TRUE(a && b);
  a->SetCustomWindowTitle(QStringLiteral("Left"));
  b->SetCustomWindowTitle(QStringLiteral("Right"));
  a->ShowWindow();
  b->ShowWindow();
  ASSERT_TRUE(WaitFor([&] { return testing::AllOnHost({a.data(), b.data()}); }));

  // A save without the reload, then one with it, then a migration that matches no window as a
  // marker: b reloads once, and follows the changed check mark.
  ASSERT_EQ(a->SaveGlobalPreferencesToRegistry(false), korvel::B_NO_ERROR);
  // (The entry is disabled without the server links: its toggle as the menu would run it.)
  a->GetMenuAction("Follow Channel Selects")->setChecked(false);
  a->ToggleFollowChannelSelects();
  ASSERT_EQ(a->MigrateWindows("nowhere", "127.0.0.1:9"), korvel::B_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return b->Received(kWindowCommandMigrate) == 1; }));
  EXPECT_EQ(b->Received(kWindowCommandReloadPreferences), 1);
  EXPECT_FALSE(b->IsPreferenceChecked("Follow Channel Selects"));
  EXPECT_STREQ(b->GetCurrentServerText().Cstr(), "");

  // The dark set: both windows are rebuilt once from their saved places, in the dark set.
  ASSERT_TRUE(WaitFor([&] {
    // The table holds b's latest archive (its title) once its upload has come round.
    Message layout;
    if (a->SaveWindowPositionsToArchive(layout) != korvel::B_NO_ERROR) return false;
    Message sub;
    korvel::String title;
    return layout.FindMessage("_subs", 1, sub) == korvel::B_NO_ERROR &&
           sub.FindString("ctitle", title) == korvel::B_NO_ERROR && title == "Right";
  }));
  ASSERT_NO_FATAL_FAILURE(
      testing::SaveWindowsScreenshot({a.data(), b.data()}, QStringLiteral("before-dark.png")));
  a->GetMenuAction("Use Dark Color Scheme")->setChecked(true);
  a->ToggleDarkEnabled();
  ASSERT_TRUE(WaitFor([&] { return a.isNull() && b.isNull(); }));
  ASSERT_TRUE(WaitFor([&] { return testing::RecordingWindowsOfType(kType).size() == 2; }));
  EXPECT_EQ(GetVTColorSet(), 1);
  QStringList titles;
  for (RecordingWindow* r : testing::RecordingWindowsOfType(kType)) {
    titles << r->GetCustomWindowTitle();
    EXPECT_TRUE(r->IsPreferenceChecked("Use Dark Color Scheme"));
  }
  titles.sort();
  std::vector<VexoStandardWindow*> rebuilt;
  for (RecordingWindow* r : testing::RecordingWindowsOfType(kType)) rebuilt.push_back(r);
  ASSERT_NO_FATAL_FAILURE(testing::SaveWindowsScreenshot(rebuilt, QStringLiteral("dark.png")));
  EXPECT_EQ(titles, (QStringList() << QStringLiteral("Left") << QStringLiteral("Right")));

  // Back to the normal set: rebuilt once more.
  QPointer<RecordingWindow> first = testing::RecordingWindowsOfType(kType)[0];
  QPointer<RecordingWindow> second = testing::RecordingWindowsOfType(kType)[1];
  ASSERT_TRUE(WaitFor([&] { return testing::AllOnHost({first.data(), second.data()}); }));
  first->GetMenuAction("Use Dark Color Scheme")->setChecked(false);
  first->ToggleDarkEnabled();
  ASSERT_TRUE(WaitFor([&] { return first.isNull() && second.isNull(); }));
  ASSERT_TRUE(WaitFor([&] { return testing::RecordingWindowsOfType(kType).size() == 2; }));
  EXPECT_EQ(GetVTColorSet(), 0);
  for (RecordingWindow* r : testing::RecordingWindowsOfType(kType)) {
    EXPECT_FALSE(r->IsPreferenceChecked("Use Dark Color Scheme"));
    delete r;
  }
}

}  // namespace
}  // namespace vexo
