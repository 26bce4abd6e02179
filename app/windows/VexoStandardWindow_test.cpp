#include "app/windows/VexoStandardWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/util/ReleaseVersion.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::WaitFor;

korvel::Queue<korvel::String> Arguments(const char* first) {
  korvel::Queue<korvel::String> args;
  if (first != nullptr) (void)args.AddTail(korvel::String(first));
  return args;
}

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// One line per menu item: "-" for a separator, else the text, then "|" and the shortcut as the
// user reads it, then " [ ]" or " [x]" for a check item.
std::vector<std::string> Items(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.push_back("-");
      continue;
    }
    std::string line = a->text().toStdString();
    const std::string keys = a->shortcut().toString(QKeySequence::PortableText).toStdString();
    if (!keys.empty()) line += "|" + keys;
    if (a->isCheckable()) line += a->isChecked() ? " [x]" : " [ ]";
    out.push_back(line);
  }
  return out;
}

std::vector<QMenu*> Menus(VexoStandardWindow& w) {
  std::vector<QMenu*> out;
  for (QAction* a : w.menuBar()->actions()) {
    if (a->menu() != nullptr) out.push_back(a->menu());
  }
  return out;
}

const std::vector<std::string> kFixedWindowsItems = {
    "&Clone Window",          "&Rename Window...",          "-",
    "Hide All Windows|Ctrl+H", "Close Window|Ctrl+W",       "Reset Window|Ctrl+Shift+W",
    "-",                      "Minimize Window|Ctrl+M [ ]", "Zoom Window|Ctrl+Shift+M [ ]",
    "Full Screen Mode|Ctrl+Shift+F [ ]", "-"};

TEST(VexoStandardWindowTest, TheMenusHoldTheirEntriesShortcutsAndCheckMarks) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("/opt/console/bin/vantrel"), WindowTypeCode('9'), kAllWindowTypesMask));
  ASSERT_NE(w, nullptr);
  const std::vector<QMenu*> menus = Menus(*w);
  ASSERT_EQ(menus.size(), 6u);
  std::vector<std::string> titles;
  for (QMenu* m : menus) titles.push_back(m->title().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&Network", "&Projects", "&Edit", "&Mixer", "&Layout",
                                              "&Windows"}));
  const std::vector<std::vector<std::string>> expected = {
      {"&Select Server", "Disconnect", "Disconnect All", "-", "Use UDP Metering [x]", "-",
       "&About...", "-", "&Quit|Ctrl+Q"},
      {"Clear Project", "Open Default Project...", "&Open Project...|Ctrl+O", "&Merge Project...",
       "-", "&Backup Project|Ctrl+B", "&Save Project|Ctrl+S", "S&ave Project As...|Ctrl+Shift+S",
       "Save Project As &Default", "-", "Open Project From Flash", "Save Project To Flash", "-",
       "Set Project Title...", "Generate Project Report...", "-", "Save GRX Troubleshooting Info"},
      {"Undo|Ctrl+Z", "Redo|Ctrl+Y", "-", "Clear Undo History", "-", "New|Ctrl+N",
       "Duplicate|Ctrl+D", "-", "Delete|Ctrl+Del", "-", "Cut|Ctrl+X", "Copy|Ctrl+C",
       "Paste|Ctrl+V", "-", "Select All|Ctrl+A", "Select...|Ctrl+F", "-", "Lock|Ctrl+Shift+>",
       "Unlock|Ctrl+Shift+<", "-", "Enable|Ctrl+,", "Disable|Ctrl+.", "-",
       "Individualize Subcues|Ctrl+Shift+I", "Share Subcues|Ctrl+Shift+O", "-",
       "Batch Modify Control Point Entries...|Ctrl+Shift+C"},
      {"Pause Fades|Ctrl+P", "Resume Fades|Ctrl+Shift+P", "Finish Fades|Ctrl+;",
       "Cancel Fades|Ctrl+/", "-", "Cancel Trajectories|Ctrl+\\",
       "Stop All Cue List Players|Ctrl+Shift+/", "-", "Follow Channel Selects [ ]", "-",
       "Time Code Processing Enabled [ ]", "-", "Track from Top|Ctrl+Alt+Shift+T", "-",
       "Silence!|Ctrl+Alt+Shift+S", "Master Stop|Ctrl+Alt+Shift+M"},
      {"ToolTips Enabled [x]", "-", "&Open Layout...|Ctrl+-", "&Open More Layout...|Ctrl+_", "-",
       "&Save Layout", "S&ave Layout As...", "Save Layout As &Default", "-",
       "Add Custom Utility Button...|Ctrl+'", "-", "Launch Windows in Separate Processes [ ]", "-",
       "Use Dark Color Scheme [ ]"},
  };
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(Items(menus[i]), expected[i]) << titles[i];
  }
  EXPECT_EQ(menus[0]->actions()[0]->menu()->actions().size(), 0);  // Select Server starts empty

  // The Windows menu: its fixed entries, then the types in menu order with digits by modifier
  // group, then the shared shortcut; separators as the type list gives them.
  std::vector<std::string> windows = kFixedWindowsItems;
  const std::vector<std::string> groups[] = {
      {"System Level", "Inputs", "Input Processing", "Bus Masters", "Matrix", "Output Masters",
       "Output Processing", "Aux Masters", "Aux Processing", "Virtual Groups"},
      {"Subcue Library", "Cue Library", "Cue List", "Capture", "Sonoplot", "Transport",
       "Frame Control", "System Status", "Chat", "Log"},
      {"Input Meters", "Output Meters", "Aux Meters"},
      {"Tape Loom", "AMBR"},
      {"Support Files", "Script Execution"},
      {"Key Mappings", "Project Notes"},
      {"Mixer Configuration", "Access Policies"}};
  const char* const kModifiers[] = {"Ctrl+", "Alt+", "Ctrl+Alt+"};
  int n = 0;
  for (size_t g = 0; g < 7; g++) {
    if (g > 0) windows.push_back("-");
    for (const std::string& name : groups[g]) {
      const std::string keys = (n < 30) ? std::string(kModifiers[n / 10]) +
                                              std::to_string(((n % 10) + 1) % 10)
                                        : "Ctrl+Alt+-";
      windows.push_back(name + "|" + keys + ((name == "Cue Library") ? " [x]" : " [ ]"));
      n++;
    }
  }
  w->RefreshWindowMenu();
  EXPECT_EQ(Items(menus[5]), windows);

  // Status bar present, button row hidden.
  EXPECT_NE(w->statusBar(), nullptr);
  EXPECT_TRUE(w->GetCustomUtilityButtonsRow()->isHidden());
  EXPECT_EQ(w->GetCustomUtilityButtonsHeight(), 0);
  EXPECT_EQ(w->GetContentArea()->parentWidget()->parentWidget(), w.get());

  // Screenshots: the window and each menu opened.
  w->resize(640, 360);
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  EXPECT_TRUE(w->grab().save(QDir::current().filePath("VexoStandardWindow_window.png")));
  for (size_t i = 0; i < menus.size(); i++) {
    EXPECT_FALSE(w->AreWindowMenusActive());
    menus[i]->popup(w->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(WaitFor([&] { return menus[i]->isVisible(); }));
    EXPECT_TRUE(w->AreWindowMenusActive());
    const QString name = QStringLiteral("VexoStandardWindow_menu_%1.png").arg(i);
    EXPECT_TRUE(menus[i]->grab().save(QDir::current().filePath(name)));
    menus[i]->hide();
    ASSERT_TRUE(WaitFor([&] { return !w->AreWindowMenusActive(); }));
  }
}

TEST(VexoStandardWindowTest, TheWindowsMenuFollowsTheMaskAndGivesTheOrderTags) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> none(
      CreateVexoWindow(Arguments("vantrel"), kInputMastersWindowType, 0x2));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(Items(none->GetWindowsMenu()), kFixedWindowsItems);
  EXPECT_EQ(none->GetWindowSessionOrderTag(kLogWindowType, 7), 7);

  // Just Log, Chat and Matrix: a separator after each group that has one, never two in a row.
  const uint32 mask = WindowTypeMaskBit(kLogWindowType) | WindowTypeMaskBit(WindowTypeCode('A')) |
                      WindowTypeMaskBit(WindowTypeCode('<')) | WindowTypeMaskBit(kInputMastersWindowType);
  std::unique_ptr<VexoStandardWindow> some(
      CreateVexoWindow(Arguments("vantrel"), kInputMastersWindowType, mask));
  ASSERT_NE(some, nullptr);
  std::vector<std::string> expected = kFixedWindowsItems;
  expected.insert(expected.end(),
                  {"Matrix|Ctrl+1 [ ]", "-", "Chat|Ctrl+2 [ ]", "Log|Ctrl+3 [ ]", "-"});
  EXPECT_EQ(Items(some->GetWindowsMenu()), expected);
  some->RefreshWindowMenu();  // its own type has no entry: nothing is checked
  EXPECT_EQ(Items(some->GetWindowsMenu()), expected);

  struct Case {
    uint32 type;
    korvel::int32 session;
    korvel::int32 tag;
  };
  const Case cases[] = {{WindowTypeCode('<'), 3, 3},
                        {WindowTypeCode('A'), 3, 100003},
                        {kLogWindowType, 0, 200000},
                        {kInputMastersWindowType, 12, 12},
                        {WindowTypeCode('P'), 5, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(some->GetWindowSessionOrderTag(c.type, c.session), c.tag) << c.type;
  }
}

TEST(VexoStandardWindowTest, TheProgramNameLosesFoldersAndExtensionsAndAboutShowsTheTitle) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  struct Case {
    const char* first;  // null: empty argument list
    const char* name;
  };
  const Case cases[] = {
      {"/usr/local/bin/vantrel", "vantrel"},
      {"vantrel", "vantrel"},
      {"/Applications/Vantrel.app/Contents/MacOS/vantrel", "Vantrel"},
      {"C:\\Program Files\\Vantrel\\vantrel.exe", "vantrel"},
      {"tools/vantrel.exe --stdin", "vantrel"},
      {nullptr, "This Program"},
  };
  std::unique_ptr<VexoStandardWindow> first(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  for (const Case& c : cases) {
    VexoStandardWindow w(kLogWindowType, Arguments(c.first), kAllWindowTypesMask, nullptr,
                         Qt::WindowFlags());
    EXPECT_EQ(w.GetProgramName().toStdString(), c.name) << (c.first ? c.first : "(none)");
  }

  VexoStandardWindow w(kLogWindowType, Arguments("/opt/bin/vantrel"), kAllWindowTypesMask,
                       nullptr, Qt::WindowFlags());
  w.About();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = w.findChild<QMessageBox*>();
    return (box != nullptr) && box->isVisible();
  }));
  EXPECT_EQ(box->windowTitle().toStdString(), "About vantrel");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  const std::string text = box->text().toStdString();
  EXPECT_EQ(text.rfind(std::string(GetKZReleaseVersionTitle("vantrel", false)) + "\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Copyright"), std::string::npos);
  EXPECT_EQ(text.find("pre-release") != std::string::npos, !IsReleaseFullyQualified());
  EXPECT_TRUE(box->grab().save(QDir::current().filePath("VexoStandardWindow_about.png")));
  box->close();
}

TEST(VexoStandardWindowTest, AWindowIsAnApplicationTaskUntilDestroyed) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  VexoApplication* app = VexoApplication::CreateVexoApplication(Arguments("vantrel"));
  ASSERT_NE(app, nullptr);
  const int before = app->GetTaskCount();
  QPointer<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(app->GetTaskCount(), before + 1);
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  w->close();
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  EXPECT_EQ(app->GetTaskCount(), before);
}

}  // namespace
}  // namespace vexo
