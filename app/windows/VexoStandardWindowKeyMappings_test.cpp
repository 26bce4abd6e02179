// The console window's key mappings against the simulator's cued run as a process: mappings
// written by a project client of the test's own, key presses delivered to widgets of two windows
// of the console, and the commands each window sends to cued.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/AccessPoliciesTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Bit;
using testing::CommandWindow;
using testing::KeyMappingArchive;
using testing::MappingPath;
using testing::MappingSpec;
using testing::PolicyHeaderArchive;
using testing::PolicyPath;
using testing::PolicyRightsArchive;
using testing::RightsPath;
using testing::SentCommand;

constexpr uint32 kRecall = korvel::FourCC("CueG");
constexpr uint32 kUpdate = korvel::FourCC("CueU");
constexpr uint32 kCtrl = VEXO_KEY_MODIFIER_CONTROL;
constexpr uint32 kShift = VEXO_KEY_MODIFIER_SHIFT;

// A widget inside a window that notes the keys that reach it.
class KeyProbe : public QWidget {
 public:
  explicit KeyProbe(QWidget* parent) : QWidget(parent) {}
  int keys = 0;

 protected:
  // Modifier keys pressed on their own do not count.
  void keyPressEvent(QKeyEvent* e) override {
    const int k = e->key();
    if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt && k != Qt::Key_Meta) keys++;
    e->accept();
  }
};

class KeyMappingsTest : public testing::ProjectClientTest {
 protected:
  // The window connected, and this console's address known.
  void StartAll() {
    ASSERT_NO_FATAL_FAILURE(ProjectClientTest::StartAll(true));
    ASSERT_TRUE(Wait([&] { return _w->GetConsoleAddress() != 0; }));
  }
  bool Mapping(int id, const MappingSpec& spec) {
    return _client.Set(MappingPath(id), KeyMappingArchive(spec));
  }
  // Press: the key delivered to probe; whether the window's handling took it, and what the
  // window of the probe sent meanwhile.
  static bool Press(KeyProbe& probe, CommandWindow& w, uint32 key, uint32 modifiers,
                    std::vector<SentCommand>& sent) {
    const size_t before = w.CueCommands().size();
    const int keysBefore = probe.keys;
    QKeyEvent press(QEvent::KeyPress, static_cast<int>(key),
                    Qt::KeyboardModifiers(static_cast<int>(modifiers)));
    (void)QApplication::sendEvent(&probe, &press);
    const std::vector<SentCommand> all = w.CueCommands();
    sent.assign(all.begin() + static_cast<long>(before), all.end());
    return probe.keys == keysBefore;
  }
};

TEST_F(KeyMappingsTest, MappedKeysSendTheirCommandsFromEveryWindowOfTheConsole) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::unique_ptr<VexoStandardWindow> second = testing::MakeWindow(true);
  ASSERT_NE(second, nullptr);
  second->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(Wait([&] { return second->IsAccessPingAnswered(); }));
  CommandWindow& a = W();
  CommandWindow& b = static_cast<CommandWindow&>(*second);
  KeyProbe probeA(a.GetContentArea());
  KeyProbe probeB(b.GetContentArea());

  const uint32 elsewhere = korvel::Inet_AtoN("10.1.2.3");
  const uint32 F5 = VEXO_KEY_F1 + 4;
  const uint32 F6 = F5 + 1, F7 = F5 + 2, F8 = F5 + 3, F9 = F5 + 4;
  using A = MappingSpec;
  ASSERT_TRUE(
      Mapping(401, A{F5, kCtrl, VEXO_KEY_MAPPING_ACTION_RECALL, VEXO_KEY_MAPPING_TARGET_CUE, 12}));
  ASSERT_TRUE(Mapping(
      402, A{F6, kCtrl, VEXO_KEY_MAPPING_ACTION_UPDATE, VEXO_KEY_MAPPING_TARGET_SUBCUE, 7}));
  ASSERT_TRUE(
      Mapping(403, A{F6, kCtrl, VEXO_KEY_MAPPING_ACTION_UPDATE, VEXO_KEY_MAPPING_TARGET_CUE, 8}));
  ASSERT_TRUE(Mapping(
      404, A{F7, 0, VEXO_KEY_MAPPING_ACTION_RECALL, VEXO_KEY_MAPPING_TARGET_CUE, 3, false}));
  ASSERT_TRUE(Mapping(405, A{F8,
                             kCtrl,
                             VEXO_KEY_MAPPING_ACTION_RECALL,
                             VEXO_KEY_MAPPING_TARGET_CUE,
                             5,
                             true,
                             {elsewhere}}));
  ASSERT_TRUE(Mapping(
      406, A{F9, kCtrl, VEXO_KEY_MAPPING_ACTION_RECALL, VEXO_KEY_MAPPING_TARGET_SUBCUE, 30}));
  ASSERT_TRUE(Mapping(
      407, A{0x7FFFFFF0u, kCtrl, VEXO_KEY_MAPPING_ACTION_RECALL, VEXO_KEY_MAPPING_TARGET_CUE, 31}));
  // Subcue 30 may not be recalled here.
  const testing::PatternSlots id30 = {{{30, 30}}};
  ASSERT_TRUE(_client.Set(PolicyPath(450), PolicyHeaderArchive({"No Subcue 30"})));
  ASSERT_TRUE(_client.Set(RightsPath(450), PolicyRightsArchive({0, Bit(23), {{23, id30}}})));
  ASSERT_TRUE(Wait([&] {
    return a.GetKeyMappings().GetNumItems() == 7 && b.GetKeyMappings().GetNumItems() == 7 &&
           a.IsPolicyActive(450) && b.IsPolicyActive(450);
  }));
  EXPECT_FALSE(a.IsKeyMappingHeld(405));
  EXPECT_TRUE(a.IsKeyMappingHeld(401));

  struct Case {
    CommandWindow* window;
    KeyProbe* probe;
    uint32 key, modifiers;
    bool taken;
    std::vector<SentCommand> sent;
  };
  const Case cases[] = {
      {&a, &probeA, F5, kCtrl, true, {{kRecall, "default/cues/12"}}},
      {&b, &probeB, F5, kCtrl, true, {{kRecall, "default/cues/12"}}},
      {&a, &probeA, F5, kCtrl | kShift, false, {}},
      {&a, &probeA, F5, 0, false, {}},
      // Keypad and other bits beyond the four modifiers do not count.
      {&a,
       &probeA,
       F5,
       kCtrl | static_cast<uint32>(Qt::KeypadModifier),
       true,
       {{kRecall, "default/cues/12"}}},
      {&a, &probeA, F6, kCtrl, true, {{kUpdate, "default/subcues/7"}, {kUpdate, "default/cues/8"}}},
      {&a, &probeA, F7, 0, false, {}},      // disabled
      {&a, &probeA, F8, kCtrl, false, {}},  // for another computer
      {&a, &probeA, F9, kCtrl, true, {}},   // right denied for its ID: taken, nothing sent
  };
  for (const Case& c : cases) {
    QKeyEvent ask(QEvent::KeyPress, static_cast<int>(c.key),
                  Qt::KeyboardModifiers(static_cast<int>(c.modifiers)));
    const size_t before = c.window->CueCommands().size();
    EXPECT_EQ(c.window->ExecuteKeyMappingEvent(&ask, false), c.taken)
        << c.key << " " << c.modifiers;
    EXPECT_EQ(c.window->CueCommands().size(), before);  // asking runs nothing
    std::vector<SentCommand> sent;
    EXPECT_EQ(Press(*c.probe, *c.window, c.key, c.modifiers, sent), c.taken)
        << c.key << " " << c.modifiers;
    EXPECT_EQ(sent, c.sent) << c.key << " " << c.modifiers;
  }

  // Its IP list changed to name this computer too, the mapping is held and runs.
  ASSERT_TRUE(Mapping(405, A{F8,
                             kCtrl,
                             VEXO_KEY_MAPPING_ACTION_RECALL,
                             VEXO_KEY_MAPPING_TARGET_CUE,
                             5,
                             true,
                             {elsewhere, a.GetConsoleAddress()}}));
  ASSERT_TRUE(Wait([&] { return a.IsKeyMappingHeld(405); }));
  std::vector<SentCommand> sent;
  EXPECT_TRUE(Press(probeA, a, F8, kCtrl, sent));
  EXPECT_EQ(sent, (std::vector<SentCommand>{{kRecall, "default/cues/5"}}));

  // Updates are checked under the edit rights of their IDs.
  const testing::PatternSlots id7 = {{{7, 7}}};
  ASSERT_TRUE(_client.Set(PolicyPath(451), PolicyHeaderArchive({"No Edit Subcue 7"})));
  ASSERT_TRUE(_client.Set(RightsPath(451), PolicyRightsArchive({0, Bit(24), {{24, id7}}})));
  ASSERT_TRUE(Wait([&] { return a.IsPolicyActive(451); }));
  EXPECT_TRUE(Press(probeA, a, F6, kCtrl, sent));
  EXPECT_EQ(sent, (std::vector<SentCommand>{{kUpdate, "default/cues/8"}}));
  ASSERT_TRUE(_client.Set(RightsPath(451), PolicyRightsArchive({0, Bit(25)})));
  ASSERT_TRUE(Wait([&] { return !a.IsAccessAllowed(25, nullptr); }));
  EXPECT_TRUE(Press(probeA, a, F6, kCtrl, sent));
  EXPECT_EQ(sent, (std::vector<SentCommand>{{kUpdate, "default/subcues/7"}}));

  // A node that does not read drops its mapping; a removed one goes too.
  korvel::MessageRef junk = korvel::GetMessageFromPool(korvel::FourCC("junk"));
  ASSERT_TRUE(_client.Set(MappingPath(401), junk));
  ASSERT_TRUE(_client.Remove(MappingPath(403)));
  ASSERT_TRUE(Wait([&] {
    return a.GetKeyMappings().GetValue(401) == nullptr &&
           a.GetKeyMappings().GetValue(403) == nullptr;
  }));
  EXPECT_FALSE(Press(probeA, a, F5, kCtrl, sent));
  EXPECT_TRUE(sent.empty());

  // The project link down: the mappings are gone and keys reach the window's widgets.
  a.DisconnectFromServers();
  EXPECT_TRUE(a.GetKeyMappings().IsEmpty());
  EXPECT_FALSE(Press(probeA, a, F6, kCtrl, sent));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(Press(probeB, b, F6, kCtrl, sent));
}

// A mapping on a key that is also a menu entry's shortcut runs instead of the entry; other
// shortcuts still reach their entries.
TEST_F(KeyMappingsTest, AMappedMenuShortcutRunsTheMappingInsteadOfTheEntry) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  CommandWindow& w = W();
  KeyProbe* probe = new KeyProbe(w.GetContentArea());
  probe->setFocusPolicy(Qt::StrongFocus);
  probe->show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  probe->setFocus();
  int cancels = 0, finishes = 0;
  QObject::connect(w.GetMenuAction("Cancel Fades"), &QAction::triggered, [&] { cancels++; });
  QObject::connect(w.GetMenuAction("Finish Fades"), &QAction::triggered, [&] { finishes++; });
  ASSERT_TRUE(w.GetMenuAction("Finish Fades")->isEnabled());

  ASSERT_TRUE(w.GetMenuAction("Cancel Fades")->isEnabled());
  QTest::keyClick(probe, Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_EQ(cancels, 1);  // not mapped yet: the entry runs
  ASSERT_TRUE(Mapping(408, MappingSpec(Qt::Key_Slash, kCtrl, VEXO_KEY_MAPPING_ACTION_RECALL,
                                       VEXO_KEY_MAPPING_TARGET_CUE, 44)));
  ASSERT_TRUE(Wait([&] { return w.IsKeyMappingHeld(408); }));
  const size_t before = w.CueCommands().size();
  QTest::keyClick(probe, Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_EQ(cancels, 1);
  const std::vector<SentCommand> all = w.CueCommands();
  EXPECT_EQ(std::vector<SentCommand>(all.begin() + static_cast<long>(before), all.end()),
            (std::vector<SentCommand>{{kRecall, "default/cues/44"}}));
  QTest::keyClick(probe, Qt::Key_Semicolon, Qt::ControlModifier);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(probe->keys, 0);
}

}  // namespace
}  // namespace vexo
