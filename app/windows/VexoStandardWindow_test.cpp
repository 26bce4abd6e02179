/*
 * Builds console windows, mostly through the window factory, and checks their menus, naming,
 * gateways, watchers, status bar, window table and log filing. Tests that need network traffic
 * install a recording subclass as the Log window's class; its send override stores messages by
 * link tag, and recursive helpers then unpack subscriptions or log entries from them. Each test
 * returns at once if RunInOwnProcess says so, and declares the application deleter ahead of its
 * windows so that reverse destruction removes the windows first. Showing, closing and posted
 * events take effect in the event loop, so the tests wait for them with WaitFor.
 */
#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/VexoStandardWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLayout>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/db/VexoLogEntry.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/util/ReleaseVersion.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/AppEventWatcher.h"
#include "app/windows/AuxAutomationWatcher.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/NetworkActivityIndicatorLabel.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::WaitFor;

// The single entry stands where a program finds its own path. Null gives an empty queue, which the
// program name test uses to reach the fallback name.
korvel::Queue<korvel::String> Arguments(const char* first) {
  korvel::Queue<korvel::String> args;
  if (first != nullptr) (void)args.AddTail(korvel::String(first));
  return args;
}

// Must be declared before the windows of a test: locals die in reverse order, so the windows still
// have their application while they are destroyed. Deleting a null instance does nothing.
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
    // PortableText spells keys the same way on each platform, so expected strings such as
    // "Ctrl+Shift+W" hold everywhere.
    const std::string keys = a->shortcut().toString(QKeySequence::PortableText).toStdString();
    if (!keys.empty()) line += "|" + keys;
    // The mark follows the shortcut, as in "Minimize Window|Ctrl+M [ ]". A plain entry gets no
    // mark, so an unchecked item differs in the list from one that cannot be checked.
    if (a->isCheckable()) line += a->isChecked() ? " [x]" : " [ ]";
    out.push_back(line);
  }
  return out;
}

// Collects the menus in menu bar order. Bar actions without a menu are skipped, so an index such
// as 5 for Windows counts menus and not actions.
std::vector<QMenu*> Menus(VexoStandardWindow& w) {
  std::vector<QMenu*> out;
  for (QAction* a : w.menuBar()->actions()) {
    if (a->menu() != nullptr) out.push_back(a->menu());
  }
  return out;
}

// The part of the Windows menu that stays whatever the type mask holds. It ends in the separator
// that leads to the window types, so tests copy it and append just the types they expect.
const std::vector<std::string> kFixedWindowsItems = {
    "&Clone Window",          "&Rename Window...",          "-",
    "Hide All Windows|Ctrl+H", "Close Window|Ctrl+W",       "Reset Window|Ctrl+Shift+W",
    "-",                      "Minimize Window|Ctrl+M [ ]", "Zoom Window|Ctrl+Shift+M [ ]",
    "Full Screen Mode|Ctrl+Shift+F [ ]", "-"};

// Compares whole lists, so an entry that is added, moved, renamed or given another shortcut or
// first check state fails here and has to be changed in the tables too.
TEST(VexoStandardWindowTest, TheMenusHoldTheirEntriesShortcutsAndCheckMarks) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  // The window's own type is '9', the Cue Library. This is why that entry is the one type expected
  // with a check mark further down.
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("/opt/console/bin/vantrel"), WindowTypeCode('9'), kAllWindowTypesMask));
  ASSERT_NE(w, nullptr);
  const std::vector<QMenu*> menus = Menus(*w);
  // A fatal check, because the code below indexes the menus by position up to 5.
  ASSERT_EQ(menus.size(), 6u);
  std::vector<std::string> titles;
  for (QMenu* m : menus) titles.push_back(m->title().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&Network", "&Projects", "&Edit", "&Mixer", "&Layout",
                                              "&Windows"}));
  // Holds the first five menus by position. The sixth, Windows, is put together separately below
  // because its shortcuts are computed from the position of each type.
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
  // Select Server starts with the entries a new window has, then the fixed ones.
  QMenu* servers = menus[0]->actions()[0]->menu();
  // The last character comes from GetSpecialChar with the submenu's own font metrics, so the
  // expected text follows the font in use and no literal is fixed here.
  const std::string specify =
      "&Specify Servers" + GetSpecialChar(11, servers->fontMetrics()).toStdString();
  EXPECT_EQ(Items(servers), (std::vector<std::string>{"localhost (127.0.0.1) [ ]", "-",
                                                      "&This Window Only", "-", specify}));

  // The Windows menu: its fixed entries, then the types in menu order with digits by modifier
  // group, then the shared shortcut; separators as the type list gives them.
  std::vector<std::string> windows = kFixedWindowsItems;
  // Seven groups with 10, 10, 3, 2, 2, 2 and 2 names, 31 in all. That is one more than three
  // modifiers with ten digits can serve, so the last name, Access Policies, takes the shared
  // shortcut.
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
  // Counts types across all groups and is not reset at a separator, since the digits run on from
  // one group to the next.
  int n = 0;
  for (size_t g = 0; g < 7; g++) {
    // The fixed entries already end in a separator, so the first group adds none; with the full
    // mask nothing follows the last group either.
    if (g > 0) windows.push_back("-");
    for (const std::string& name : groups[g]) {
      // The tens of n choose the modifier and the units the digit, with 0 as the tenth. So n = 0
      // gives Ctrl+1, n = 9 gives Ctrl+0, n = 11 (Cue Library) gives Alt+2 and n = 29 gives
      // Ctrl+Alt+0. From n = 30 on the index would leave kModifiers, hence the fixed "Ctrl+Alt+-".
      const std::string keys = (n < 30) ? std::string(kModifiers[n / 10]) +
                                              std::to_string(((n % 10) + 1) % 10)
                                        : "Ctrl+Alt+-";
      windows.push_back(name + "|" + keys + ((name == "Cue Library") ? " [x]" : " [ ]"));
      n++;
    }
  }
  // Brings the check marks up to date first; the comparison includes them.
  w->RefreshWindowMenu();
  EXPECT_EQ(Items(menus[5]), windows);

  // Status bar present, button row hidden.
  EXPECT_NE(w->statusBar(), nullptr);
  EXPECT_TRUE(w->GetCustomUtilityButtonsRow()->isHidden());
  EXPECT_EQ(w->GetCustomUtilityButtonsHeight(), 0);
  // Two levels up: the content area sits in an inner widget, and that widget's parent is the
  // window.
  EXPECT_EQ(w->GetContentArea()->parentWidget()->parentWidget(), w.get());

  // Screenshots: the window and each menu opened.
  w->resize(640, 360);
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  EXPECT_TRUE(w->grab().save(QDir::current().filePath("VexoStandardWindow_window.png")));
  for (size_t i = 0; i < menus.size(); i++) {
    EXPECT_FALSE(w->AreWindowMenusActive());
    // popup returns at once, unlike exec, so the test has to wait until the menu is visible. Each
    // menu is hidden again and seen to be inactive before the next round, which starts by
    // expecting no active menu.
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
  // Mask 0x2 selects none of the types that the menu lists, so just the fixed entries remain.
  std::unique_ptr<VexoStandardWindow> none(
      CreateVexoWindow(Arguments("vantrel"), kInputMastersWindowType, 0x2));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(Items(none->GetWindowsMenu()), kFixedWindowsItems);
  // With no type in the menu there is no position to add, and the session number 7 comes back
  // unchanged.
  EXPECT_EQ(none->GetWindowSessionOrderTag(kLogWindowType, 7), 7);

  // Just Log, Chat and Matrix: a separator after each group that has one, never two in a row.
  const uint32 mask = WindowTypeMaskBit(kLogWindowType) | WindowTypeMaskBit(WindowTypeCode('A')) |
                      WindowTypeMaskBit(WindowTypeCode('<')) | WindowTypeMaskBit(kInputMastersWindowType);
  std::unique_ptr<VexoStandardWindow> some(
      CreateVexoWindow(Arguments("vantrel"), kInputMastersWindowType, mask));
  ASSERT_NE(some, nullptr);
  std::vector<std::string> expected = kFixedWindowsItems;
  // Entries keep the menu's order, not the order of the mask expression, and digits go to the
  // types present: Matrix is Ctrl+5 in the full menu but Ctrl+1 here. The group of Input Meters
  // and the later ones have no member and so add no separator.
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
  // The tag is the type's position in this menu times 100000, plus the session: Matrix at 0 gives
  // 3, Chat at 1 gives 100003, Log at 2 gives 200000. A type without an entry gives the bare
  // session, be it in the mask without an entry (12) or not in the mask at all (5).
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
  // Slashes and backslashes both end a folder. For an application bundle the name comes from the
  // ".app" folder, hence the capital letter, and not from the executable inside it. In
  // "tools/vantrel.exe --stdin" the text after the extension is dropped with it. An empty list
  // gives the fallback name.
  const Case cases[] = {
      {"/usr/local/bin/vantrel", "vantrel"},
      {"vantrel", "vantrel"},
      {"/Applications/Vantrel.app/Contents/MacOS/vantrel", "Vantrel"},
      {"C:\\Program Files\\Vantrel\\vantrel.exe", "vantrel"},
      {"tools/vantrel.exe --stdin", "vantrel"},
      {nullptr, "This Program"},
  };
  // Comes before the windows that are constructed directly below. Qt needs an application object
  // before the first widget, and this test creates none by itself, so keep this order.
  std::unique_ptr<VexoStandardWindow> first(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  for (const Case& c : cases) {
    VexoStandardWindow w(kLogWindowType, Arguments(c.first), kAllWindowTypesMask, nullptr,
                         Qt::WindowFlags());
    EXPECT_EQ(w.GetProgramName().toStdString(), c.name) << (c.first ? c.first : "(none)");
  }

  VexoStandardWindow w(kLogWindowType, Arguments("/opt/bin/vantrel"), kAllWindowTypesMask,
                       nullptr, Qt::WindowFlags());
  // About returns while its box is still open. The test can therefore look the box up among the
  // window's children and close it itself.
  w.About();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = w.findChild<QMessageBox*>();
    return (box != nullptr) && box->isVisible();
  }));
  EXPECT_EQ(box->windowTitle().toStdString(), "About vantrel");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  const std::string text = box->text().toStdString();
  // rfind with position 0 can match only at the start, so this demands that the text opens with
  // the release title and a line break.
  EXPECT_EQ(text.rfind(std::string(GetKZReleaseVersionTitle("vantrel", false)) + "\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Copyright"), std::string::npos);
  // Compares two truth values, so the check holds for both kinds of build: the pre-release wording
  // must be there when the release is not fully qualified and absent when it is.
  EXPECT_EQ(text.find("pre-release") != std::string::npos, !IsReleaseFullyQualified());
  EXPECT_TRUE(box->grab().save(QDir::current().filePath("VexoStandardWindow_about.png")));
  box->close();
}

TEST(VexoStandardWindowTest, AWindowIsAnApplicationTaskUntilDestroyed) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  // The application is created explicitly so that its task count can be read before a window
  // exists.
  VexoApplication* app = VexoApplication::CreateVexoApplication(Arguments("vantrel"));
  ASSERT_NE(app, nullptr);
  const int before = app->GetTaskCount();
  // A QPointer and not a unique_ptr, because the window deletes itself once closed. An owning
  // pointer would delete it a second time, while the QPointer just turns null.
  QPointer<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(app->GetTaskCount(), before + 1);
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  w->close();
  // The deletion happens in the event loop after close has returned, so it has to be waited for
  // before the task count is read again.
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  EXPECT_EQ(app->GetTaskCount(), before);
}

// A window whose links record what the gateways send on them instead of needing a server.
class RecordingWindow : public VexoStandardWindow {
 public:
  RecordingWindow(const korvel::Queue<korvel::String>& arguments, uint32 mask)
      : VexoStandardWindow(kLogWindowType, arguments, mask, nullptr, Qt::WindowFlags()) {
    // Lets a test reach the recorder when a factory hands back just a base class pointer. The
    // newest window takes the place of an earlier one.
    last = this;
  }
  ~RecordingWindow() override {
    // Clears the pointer only if it still means this window, so that destroying an older recorder
    // does not forget a newer one.
    if (last == this) last = nullptr;
  }
  // Stores the message under its tag and reports success, so the sender carries on as if it had
  // gone out. The base version is not called, which is why no link is needed.
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    sent[tag].push_back(msg);
    // Logged inside the send, after the message is stored, so that the new line arises while the
    // caller is still busy sending.
    if (logWhileSending) korvel::LogTime(korvel::LOG_LEVEL_ERROR, "logged while sending\n");
    return korvel::B_NO_ERROR;
  }
  // Connect: the link counts as up and its gateways are told.
  void Connect(NetworkLinkTag tag) {
    // The state is set before the gateways are told, so whatever they ask or send in response
    // finds the link up. For the host tag just the state changes; neither gateway call below
    // applies to it.
    SetLinkState(tag, false, true);
    if (tag == kProjectServerLinkTag) GetProjectGateway()->ConnectedToNetwork(tag);
    if (tag == kMixerLinkTag) GetMixerControlPointGateway()->ConnectedToNetwork(tag);
  }
  // Changes the link state and, unlike Connect, makes no gateway call of its own.
  void Disconnect(NetworkLinkTag tag) { SetLinkState(tag, false, false); }
  void ReadyToRun() override {
    // Counts the call and then lets the real start-up run, so a recorder is as ready as a normal
    // window.
    readyToRunCalls++;
    VexoStandardWindow::ReadyToRun();
  }
  void AuxAutomationWatcherEntryUpdated(const korvel::String& path, const korvel::MessageRef&,
                                        void* tag) override {
    // Records in place of the window's own handling; the node itself is not kept. The tag is a
    // small number carried in a pointer, so it is printed as an integer: tag 1 with path
    // "default/kmaps/k1" gives "1:default/kmaps/k1".
    entries.push_back(std::to_string(reinterpret_cast<uintptr_t>(tag)) + ":" + path.Cstr());
  }

  // Has the form of a window creator, so that its address can be given to SetVexoWindowCreator.
  // The caller owns the result.
  static VexoStandardWindow* Create(const korvel::Queue<korvel::String>& arguments, uint32 mask) {
    return new RecordingWindow(arguments, mask);
  }

  // The most recently constructed recorder that is still alive, or null. It does not own the
  // window.
  static RecordingWindow* last;
  // Messages in sending order for each link. Reading with [] adds an empty list for a tag that was
  // never used, so tests may ask for its size directly.
  std::map<NetworkLinkTag, std::vector<korvel::MessageRef>> sent;
  std::vector<std::string> entries;
  int readyToRunCalls = 0;
  bool logWhileSending = false;
};
RecordingWindow* RecordingWindow::last = nullptr;

// Installs the recording window as the Log window's class for one test.
struct ScopedRecordingLogWindow {
  ScopedRecordingLogWindow() { (void)SetVexoWindowCreator(kLogWindowType, &RecordingWindow::Create); }
  // Null withdraws the recording creator. Being in the destructor, this also happens when a fatal
  // assertion leaves the test early, so the recorder does not stay installed for later windows.
  ~ScopedRecordingLogWindow() { (void)SetVexoWindowCreator(kLogWindowType, nullptr); }

  // A recording Log window made through the factory (its ReadyToRun has run), or null.
  static std::unique_ptr<RecordingWindow> CreateReadyWindow() {
    VexoStandardWindow* w = CreateVexoWindow(Arguments("vantrel"), kLogWindowType,
                                             kAllWindowTypesMask);
    // The cast gives null both when there is no window and when it is of another class, so callers
    // assert the result before they use it.
    return std::unique_ptr<RecordingWindow>(dynamic_cast<RecordingWindow*>(w));
  }
};

// The subscription patterns of a setparameters command ("SUBSCRIBE:" fields), in field order;
// of a batch command, those of its commands in turn.
std::vector<std::string> SubscribedPatterns(const korvel::Message& msg) {
  std::vector<std::string> out;
  const std::string prefix = korvel::PR_NAME_SUBSCRIBE_PREFIX;
  // A batch holds its commands as messages in one field. Each is handled by the same function, so
  // a batch inside a batch is flattened as well, still in order.
  if (msg.what == korvel::PR_COMMAND_BATCH) {
    korvel::MessageRef part;
    // FindMessage fails at the first index past the last command, which ends the loop; an empty
    // batch gives an empty list.
    for (uint32 i = 0; msg.FindMessage(korvel::PR_NAME_KEYS, i, part) == korvel::B_NO_ERROR; i++) {
      for (const std::string& p : SubscribedPatterns(*part)) out.push_back(p);
    }
    return out;
  }
  korvel::MessageFieldNameIterator it(msg);
  for (const korvel::String* field; (field = it.GetNextFieldNameString()) != nullptr;) {
    const std::string name = field->Cstr();
    if (name.rfind(prefix, 0) == 0) out.push_back(name.substr(prefix.size()));
  }
  return out;
}

TEST(VexoStandardWindowTest, ReadyToRunSendsTheOpenProjectBatchAndSubscribesTheWindowControlPoints) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ScopedRecordingLogWindow recording;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments("vantrel")), nullptr);
  // Leaves ReadyToRun to the test, whereas CreateVexoWindow has already run it on return.
  // Otherwise the state with the batch still open could not be seen.
  std::unique_ptr<VexoStandardWindow> w(
      PerAppCreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  ASSERT_NE(w, nullptr);
  RecordingWindow* r = RecordingWindow::last;
  ASSERT_EQ(r, w.get());

  // The gateways are the window's, on its three link tags, with their policy provider.
  EXPECT_EQ(w->GetMixerControlPointGateway()->GetNetworkGateway().GetSubscribeLimit(), 100u);
  // The two control point gateways have different limits: 100 for the mixer above, none for the
  // host here.
  EXPECT_EQ(w->GetHostControlPointGateway()->GetNetworkGateway().GetSubscribeLimit(),
            kNoSubscribeLimit);
  EXPECT_EQ(w->GetMixerGateway(), w->GetMixerControlPointGateway());
  EXPECT_EQ(w->GetAutomationGateway(), w->GetProjectGateway());
  EXPECT_EQ(w->GetProjectWatcher()->GetAutomationGateway(), w->GetProjectGateway());
  EXPECT_EQ(w->GetHostWatcher()->GetAutomationGateway(), w->GetHostProjectGateway());
  EXPECT_EQ(w->GetProjectWatcher()->GetTag(), VexoStandardWindow::kProjectWatcherTag);
  EXPECT_EQ(w->GetHostWatcher()->GetTag(), VexoStandardWindow::kHostWatcherTag);

  // The links come up before ReadyToRun: the project subscriptions wait in the open batch, the
  // host one goes out at once, the mixer has nothing yet.
  w->GetProjectGateway()->ConnectedToNetwork(kProjectServerLinkTag);
  w->GetHostProjectGateway()->ConnectedToNetwork(kHostDaemonLinkTag);
  w->GetMixerControlPointGateway()->ConnectedToNetwork(kMixerLinkTag);
  EXPECT_EQ(r->sent[kProjectServerLinkTag].size(), 0u);
  EXPECT_EQ(r->sent[kMixerLinkTag].size(), 0u);
  ASSERT_EQ(r->sent[kHostDaemonLinkTag].size(), 1u);
  EXPECT_EQ(SubscribedPatterns(*r->sent[kHostDaemonLinkTag][0]),
            (std::vector<std::string>{"/*/*/vexo"}));

  // The call that separates the zero counts above from the traffic below: it releases the waiting
  // project subscriptions and makes those for the mixer.
  w->ReadyToRun();
  // One batch command carrying the four subscriptions, in order.
  ASSERT_EQ(r->sent[kProjectServerLinkTag].size(), 1u);
  const korvel::Message& batch = *r->sent[kProjectServerLinkTag][0];
  EXPECT_EQ(batch.what, korvel::PR_COMMAND_BATCH);
  EXPECT_EQ(SubscribedPatterns(batch), (std::vector<std::string>{
                          "vtproj/default/policies/*", "vtproj/default/policies/*/apdata",
                          "vtproj/default/(title,deftitle,undo,redo)", "vtproj/default/kmaps/*"}));

  // The mixer gateway asks for the three control points of the window.
  std::vector<ControlPointAddress> subscribed;
  // The addresses may come in one command or in several, so they are gathered from all of them
  // before anything is compared.
  for (const korvel::MessageRef& m : r->sent[kMixerLinkTag]) {
    ASSERT_EQ(m->what, MIXER_COMMAND_ADD_SUBSCRIPTION);
    for (const ControlPointAddress& a : testing::AddressesOf(*m)) subscribed.push_back(a);
  }
  const ControlPointAddress automationEnable(kz::Automation, kz::Enable);
  const ControlPointAddress timeCodeEnable(kz::System, kz::TimeCode, kz::Enable);
  const ControlPointAddress meterServer(kz::System, kz::LowLevel, kz::Meter, kz::Server);
  // With exactly three addresses, finding each of the three expected ones below also rules out
  // extras and duplicates, while their order stays free.
  ASSERT_EQ(subscribed.size(), 3u);
  for (const ControlPointAddress& a : {automationEnable, timeCodeEnable, meterServer}) {
    EXPECT_NE(std::find(subscribed.begin(), subscribed.end(), a), subscribed.end())
        << a.ToString().Cstr();
  }

  // Their values reach the window's state; a value of another type counts as false or empty.
  auto deliver = [&](const ControlPointAddress& a, const ControlPointValue& v) {
    // Enters at the gateway as a value from the mixer would, so it reaches the window only through
    // the subscriptions made by ReadyToRun.
    w->GetMixerControlPointGateway()->ControlPointsUpdated(SingleAddressSet(a), SingleValueSet(v));
  };
  ControlPointValue on;
  on.SetBool(true);
  ControlPointValue number;
  number.SetInt32(1);
  // Paused is the opposite of the Automation Enable value. Before a value arrives the window
  // reports not paused; the integer 1 is no bool, counts as false and therefore pauses; true
  // resumes.
  EXPECT_FALSE(w->AreFadesPaused());
  deliver(automationEnable, number);
  EXPECT_TRUE(w->AreFadesPaused());
  deliver(automationEnable, on);
  EXPECT_FALSE(w->AreFadesPaused());
  // Here the value is taken without inversion, so the integer 1, again counted as false, turns
  // time code off.
  deliver(timeCodeEnable, on);
  EXPECT_TRUE(w->IsTimeCodeEnabled());
  deliver(timeCodeEnable, number);
  EXPECT_FALSE(w->IsTimeCodeEnabled());
  deliver(meterServer, ControlPointValue("192.168.1.255"));
  EXPECT_STREQ(w->GetMeteringBroadcastAddress().Cstr(), "192.168.1.255");
  // A number is no text, so the stored address is emptied and does not keep its last value.
  deliver(meterServer, number);
  EXPECT_STREQ(w->GetMeteringBroadcastAddress().Cstr(), "");

  // The links themselves are down: the window's own transmitter refuses every tag.
  VexoStandardWindow plain(kLogWindowType, Arguments("vantrel"), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags());
  const korvel::MessageRef msg(new korvel::Message(1));
  for (NetworkLinkTag tag : {kMixerLinkTag, kProjectServerLinkTag, kHostDaemonLinkTag,
                             NetworkLinkTag(3)}) {
    // The plain window is not a recorder, so these calls reach the window's own transmitter. With
    // no link up a send gives an error, and the output queue counts as empty.
    EXPECT_FALSE(plain.IsLinkConnected(tag)) << tag;
    EXPECT_EQ(plain.SendMessageToNetwork(msg, tag), korvel::B_ERROR) << tag;
    EXPECT_TRUE(plain.IsOutputQueueEmpty(tag));
  }
}

TEST(VexoStandardWindowTest, TheWatchersHandNodesToTheWindowWithTheirNumbers) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ScopedRecordingLogWindow recording;
  std::unique_ptr<RecordingWindow> w = ScopedRecordingLogWindow::CreateReadyWindow();
  ASSERT_NE(w, nullptr);
  RecordingWindow* r = w.get();
  // The factory has run ReadyToRun once; a second run would show here.
  EXPECT_EQ(r->readyToRunCalls, 1);
  const korvel::MessageRef node(new korvel::Message(2));
  // The watchers are called directly, without a server. The numbers expected in front of the
  // paths, 1 for the project and 2 for the host, are their tags.
  w->GetProjectWatcher()->AutomationEntryUpdated("default/kmaps/k1", node);
  w->GetHostWatcher()->AutomationEntryUpdated("/host/3/vexo", node);
  EXPECT_EQ(r->entries, (std::vector<std::string>{"1:default/kmaps/k1", "2:/host/3/vexo"}));

  // Shut down the way a close does; destruction afterwards touches no gateway.
  w->AboutToDelete();
  // After shutdown the watcher is left on the dummy gateway and not on null, while the window's
  // attached mixer gateway does become null.
  EXPECT_EQ(w->GetProjectWatcher()->GetAutomationGateway(), GetDummyAutomationGateway());
  EXPECT_EQ(w->GetAttachedMixerGateway(), nullptr);
}

TEST(VexoStandardWindowTest, TheStatusBarHoldsTheAlertsAndTheHiddenIndicators) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  ASSERT_NE(w, nullptr);
  QStatusBar* bar = w->statusBar();
  // Permanent widgets, left to right: log alert, page alert, indicator group.
  std::vector<QWidget*> order = {w->GetLogAlert(), w->GetPageAlert(), w->GetNetworkIndicators()};
  // Being children of the status bar, these widgets are owned by it through Qt's parent rule; the
  // test must not delete them.
  for (QWidget* widget : order) {
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), bar);
  }
  w->resize(640, 360);
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  // The positions are meaningful only once the shown window has been laid out, hence the wait
  // before this comparison.
  EXPECT_LT(w->GetLogAlert()->x(), w->GetPageAlert()->x());
  EXPECT_TRUE(w->GetNetworkIndicators()->isHidden());
  EXPECT_EQ(w->GetUploadIndicator()->parentWidget(), w->GetNetworkIndicators());
  QLayout* indicators = w->GetNetworkIndicators()->layout();
  EXPECT_EQ(indicators->indexOf(w->GetUploadIndicator()), 0);
  EXPECT_EQ(indicators->indexOf(w->GetDownloadIndicator()), 1);
  EXPECT_EQ(w->GetUploadIndicator()->GetKind(), NetworkActivityIndicatorLabel::kUpload);
  EXPECT_EQ(w->GetDownloadIndicator()->GetKind(), NetworkActivityIndicatorLabel::kDownload);
  EXPECT_FALSE(w->GetLogAlert()->IsBlinking());
  EXPECT_FALSE(w->GetPageAlert()->IsBlinking());
  EXPECT_NE(w->GetLogAlert()->toolTip().indexOf(QStringLiteral("Log Alert indicator")), -1);
  EXPECT_NE(w->GetPageAlert()->toolTip().indexOf(QStringLiteral("Page Alert indicator")), -1);

  // ReadyToRun showed the indicators: nothing wrong on either link, but not connected.
  EXPECT_EQ(w->GetUploadIndicatorState(), 0);
  EXPECT_EQ(w->GetDownloadIndicatorState(), 0);
  // State 4 means that the two links are not both connected. It is separate from the trouble
  // states 0 to 3, so it appears here although both indicators report no trouble.
  EXPECT_EQ(w->GetContentAreaState(), 4);
  EXPECT_EQ(w->GetUploadIndicator()->toolTip().toStdString(),
            "Upload: Data is being sent normally");
  // An indicator is enabled while data moves in its direction, so an idle window has both disabled
  // even though its tooltip reports normal sending.
  EXPECT_FALSE(w->GetUploadIndicator()->isEnabled());
  EXPECT_FALSE(w->GetDownloadIndicator()->isEnabled());

  // The window's other parts: the ping timer is there but idle; the preferences have their
  // first values.
  ASSERT_NE(w->GetPingTimer(), nullptr);
  EXPECT_FALSE(w->GetPingTimer()->isActive());
  EXPECT_EQ(w->GetSMPTEDisplayFormat(), 5u);
  EXPECT_EQ(w->GetLogAlertThreshold(), 3u);
  EXPECT_EQ(w->GetUnseenLogSeverity(), 4u);
  // No server has been contacted, so the numbers are still -1 and the server and client texts are
  // empty.
  EXPECT_EQ(w->GetSessionNumber(), -1);
  EXPECT_EQ(w->GetWindowID(), -1);
  EXPECT_EQ(w->GetServerID(), -1);
  EXPECT_EQ(w->GetVirtualDesktop(), -1);
  EXPECT_STREQ(w->GetCurrentServerText().Cstr(), "");
  EXPECT_STREQ(w->GetClientHostText().Cstr(), "");
  EXPECT_TRUE(bar->grab().save(QDir::current().filePath("VexoStandardWindow_statusbar.png")));
}

TEST(VexoStandardWindowTest, TheIndicatorsFollowTheLinksActivityBits) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ScopedRecordingLogWindow recording;
  std::unique_ptr<RecordingWindow> w = ScopedRecordingLogWindow::CreateReadyWindow();
  ASSERT_NE(w, nullptr);
  // The mixer link stays up for the whole test. The rows switch only the project link, which is
  // enough to make "both links up" true or false.
  w->Connect(kMixerLinkTag);
  struct Case {
    uint32 mixer;    // activity bits of the mixer link
    uint32 project;  // and of the project link
    bool connected;  // both links up
    // Trouble adds up from 1 for the mixer and 2 for the project, so 3 is both. The content state
    // can also be 4, for not connected.
    int upload, download, content;
    const char* uploadTip;
    const char* downloadTip;
    bool uploading, downloading;
  };
  // The rows show how the bits act: 0x01 is receiving, 0x02 sending, 0x04 download trouble, 0x08
  // upload trouble, and 0x10 or 0x20 colours the content area. In the fifth row the mixer's 0x08
  // gives upload 1, while the project's 0x15 gives download 2, content 2 and receiving. Movement
  // on either link is enough to enable an indicator. In the last row the missing connection
  // outranks content trouble on both links.
  const Case cases[] = {
      {0x03, 0x00, true, 0, 0, 0, "Upload: Data is being sent normally",
       "Download: Server is responding normally", true, true},
      {0x0C, 0x00, true, 1, 1, 0, "Upload: Trouble sending data to Mixer daemon!",
       "Download: Mixer daemon is not responding!", false, false},
      {0x00, 0x0C, true, 2, 2, 0, "Upload: Trouble sending data to Automation daemon!",
       "Download: Automation daemon is not responding!", false, false},
      {0x3C, 0x1C, true, 3, 3, 3, "Upload: Trouble sending data to both daemons!",
       "Download: Neither daemon is responding!", false, false},
      {0x08, 0x15, true, 1, 2, 2, "Upload: Trouble sending data to Mixer daemon!",
       "Download: Automation daemon is not responding!", false, true},
      {0x00, 0x2A, true, 2, 0, 2, "Upload: Trouble sending data to Automation daemon!",
       "Download: Server is responding normally", true, false},
      {0x3C, 0x3C, false, 3, 3, 4, "Upload: Trouble sending data to both daemons!",
       "Download: Neither daemon is responding!", false, false},
  };
  // One window serves all rows, so each row sets the project link and both sets of bits anew and
  // nothing carries over from the row before.
  for (const Case& c : cases) {
    if (c.connected) {
      w->Connect(kProjectServerLinkTag);
    } else {
      w->Disconnect(kProjectServerLinkTag);
    }
    // Through the handlers, as the I/O threads report the bits.
    w->GetMixerLink().GetTransferState()->activityBits.store(c.mixer);
    w->GetProjectLink().GetTransferState()->activityBits.store(c.project);
    // Both links' bits are stored before either handler runs, so the second update works on the
    // complete pair.
    w->GetMixerLink().HandleUpdateActivityIndicators();
    w->GetProjectLink().HandleUpdateActivityIndicators();
    const std::string label = std::to_string(c.mixer) + "/" + std::to_string(c.project);
    EXPECT_EQ(w->GetUploadIndicatorState(), c.upload) << label;
    EXPECT_EQ(w->GetDownloadIndicatorState(), c.download) << label;
    EXPECT_EQ(w->GetContentAreaState(), c.content) << label;
    EXPECT_EQ(w->GetUploadIndicator()->toolTip().toStdString(), c.uploadTip) << label;
    EXPECT_EQ(w->GetDownloadIndicator()->toolTip().toStdString(), c.downloadTip) << label;
    EXPECT_EQ(w->GetUploadIndicator()->isEnabled(), c.uploading) << label;
    EXPECT_EQ(w->GetDownloadIndicator()->isEnabled(), c.downloading) << label;
    // Trouble shows in red (mixer), blue (project), magenta (both); dark gray while not connected.
    const QColor kColors[] = {QColor(), QColor(Qt::red), QColor(Qt::blue), QColor(Qt::magenta),
                              QColor(Qt::darkGray)};
    auto background = [](QWidget* widget) { return widget->palette().color(QPalette::Window); };
    // Only trouble states are checked for colour. Entry 0 of kColors is a placeholder that keeps
    // state and index equal and is never compared.
    if (c.upload > 0) {
      EXPECT_EQ(background(w->GetUploadIndicator()), kColors[c.upload]) << label;
    }
    if (c.content > 0) {
      EXPECT_EQ(background(w->GetContentArea()), kColors[c.content]) << label;
    }
  }
}

TEST(VexoStandardWindowTest, OtherWindowsStaySortedBySessionAndAreCheckedInTheWindowsMenu) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w(
      CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
  ASSERT_NE(w, nullptr);
  // Makes a table entry: the message code is the window type, and the session field is left out
  // when the pointer is null.
  auto archive = [](uint32 type, const korvel::int32* session) {
    korvel::MessageRef m(new korvel::Message(type));
    if (session != nullptr) (void)m->AddInt32(kWindowSessionIDField, *session);
    return m;
  };
  const korvel::int32 s7 = 7, s2 = 2, s5 = 5;
  auto& table = w->GetOtherWindows();
  // The entries go in as sessions 7, 2, none and 5, out of order on purpose, since the table has
  // to sort them itself.
  ASSERT_EQ(table.Put("/h/7/vexo", archive(WindowTypeCode('A'), &s7)), korvel::B_NO_ERROR);
  ASSERT_EQ(table.Put("/h/2/vexo", archive(WindowTypeCode('3'), &s2)), korvel::B_NO_ERROR);
  ASSERT_EQ(table.Put("/h/x/vexo", archive(0x12345678, nullptr)), korvel::B_NO_ERROR);
  ASSERT_EQ(table.Put("/h/5/vexo", archive(kAccessPoliciesWindowType, &s5)), korvel::B_NO_ERROR);
  std::vector<std::string> keys;
  for (auto it = table.GetIterator(); it.HasData();) keys.push_back(it.GetNextKey()->Cstr());
  // Sorted by the session inside each message and not by key text: "/h/x/vexo" would come last as
  // text but comes first because it has no session.
  EXPECT_EQ(keys, (std::vector<std::string>{"/h/x/vexo", "/h/2/vexo", "/h/5/vexo", "/h/7/vexo"}));

  // The checked types: this window's own and those in the table (a code that is no window type
  // checks nothing).
  w->RefreshWindowMenu();
  std::vector<int> checked;
  for (QAction* a : w->GetWindowsMenu()->actions()) {
    bool ok = false;
    const int type = a->data().toInt(&ok);
    // An action stands for a window type only if its data converts to a number that is not
    // negative. This leaves separators and fixed entries out of the list, even a checked one.
    if (ok && type >= 0 && a->isChecked()) checked.push_back(type);
  }
  // Both lists are sorted because the menu's order of types is not the order of their codes.
  std::sort(checked.begin(), checked.end());
  std::vector<int> expected = {int(kLogWindowType), int(WindowTypeCode('3')),
                               int(WindowTypeCode('A')), int(kAccessPoliciesWindowType)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(checked, expected);
}

// The log entries ('dbos') anywhere inside msg, as "severity:text".
void FindLogEntries(const korvel::Message& msg, std::vector<std::string>& out) {
  // A message that is itself an entry ends the descent; its own fields are not searched. One that
  // cannot be read back as an entry adds nothing to the list.
  if (msg.what == VEXO_DB_TYPE_LOG_ENTRY) {
    VexoLogEntry entry;
    if (entry.SetFromArchive(msg) == korvel::B_NO_ERROR) {
      out.push_back(std::to_string(entry.GetSeverity()) + ":" + entry.GetName().Cstr());
    }
    return;
  }
  // Visits only fields that hold messages, so entries are found however deeply batches and uploads
  // wrap them. A field may hold several messages, hence the inner loop over the index.
  korvel::MessageFieldNameIterator it(msg, korvel::TYPE_CODE_MESSAGE);
  for (const korvel::String* field; (field = it.GetNextFieldNameString()) != nullptr;) {
    korvel::MessageRef part;
    for (uint32 i = 0; msg.FindMessage(*field, i, part) == korvel::B_NO_ERROR; i++) {
      FindLogEntries(*part, out);
    }
  }
}

// Joins the entries of all messages in sending order, so the result does not depend on how many
// commands carried them.
std::vector<std::string> LogEntriesSent(const std::vector<korvel::MessageRef>& sent) {
  std::vector<std::string> out;
  for (const korvel::MessageRef& m : sent) FindLogEntries(*m, out);
  return out;
}

TEST(VexoStandardWindowTest, LogLinesAreFiledOnTheProjectServerOnceAndNeverReenter) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ScopedRecordingLogWindow recording;
  std::unique_ptr<RecordingWindow> w = ScopedRecordingLogWindow::CreateReadyWindow();
  ASSERT_NE(w, nullptr);
  RecordingWindow* r = w.get();
  // The window is in the process's log distribution from its construction on.
  ASSERT_TRUE(w->IsLoggingToServer());

  // Without the project link a line goes nowhere.
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "before the link\n");
  EXPECT_TRUE(LogEntriesSent(r->sent[kProjectServerLinkTag]).empty());

  r->Connect(kProjectServerLinkTag);
  // Drops what the gateways sent when the link came up, so the list holds just what follows from
  // the log lines.
  r->sent.clear();
  // Every send logs a line of its own, which is never filed in turn: neither when the line being
  // filed came through the log nor when it came from an I/O thread as an event (there the log
  // hands the new line straight back to the window while it is still filing).
  r->logWhileSending = true;
  // Expected below as "3:first line": the warning level is filed as severity 3 and the line break
  // at the end is gone.
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "first line\n");
  // postEvent takes ownership of the event, so it must be on the heap and is not deleted here. The
  // window receives it once WaitFor runs the event loop.
  QCoreApplication::postEvent(w.get(), new ThreadLogEvent(0, 2, "io: second line"));
  QCoreApplication::postEvent(w.get(), new ThreadLogEvent(0, 1, "io: third line"));
  // Waits for three or more and not for exactly three. An entry filed by re-entry would still end
  // the wait and then fail the exact comparison below, where the order counts too.
  ASSERT_TRUE(WaitFor([&] { return LogEntriesSent(r->sent[kProjectServerLinkTag]).size() >= 3; }));
  r->logWhileSending = false;
  EXPECT_EQ(LogEntriesSent(r->sent[kProjectServerLinkTag]),
            (std::vector<std::string>{"3:first line", "2:io: second line", "1:io: third line"}));
}

TEST(VexoStandardWindowTest, AWindowJoinsTheProcessServicesAndLeavesThemWhenDestroyed) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  LogCallbackMultiplexer& mux = LogCallbackMultiplexer::GetInstance();
  // Other windows of the process may already be counted, so the test compares with this number and
  // does not assume zero.
  const uint32 before = mux.GetWindowCount();
  // Serves only as a key for asking the multiplexer after the window is gone. It must not be
  // dereferenced once the block below has ended.
  VexoStandardWindow* address = nullptr;
  QPointer<AppEventWatcher> watcher;
  {
    std::unique_ptr<VexoStandardWindow> w(
        CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
    ASSERT_NE(w, nullptr);
    address = w.get();
    // Counted in once, with the multiplexer registered as a log callback.
    EXPECT_TRUE(w->IsLoggingToServer());
    EXPECT_EQ(mux.GetRegistrationCount(w.get()), 1u);
    EXPECT_EQ(mux.GetWindowCount(), before + 1);
    EXPECT_TRUE(mux.IsRegistered());
    // The application event watcher is the window's child and filters the application's events.
    watcher = w->GetAppEventWatcher();
    ASSERT_FALSE(watcher.isNull());
    EXPECT_EQ(watcher->parent(), w.get());

    // A second window shows that the count goes up per window and that each window has an event
    // watcher of its own.
    std::unique_ptr<VexoStandardWindow> second(
        CreateVexoWindow(Arguments("vantrel"), kLogWindowType, kAllWindowTypesMask));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mux.GetWindowCount(), before + 2);
    EXPECT_NE(second->GetAppEventWatcher(), w->GetAppEventWatcher());
  }
  // Destroyed, both windows are counted out and their watchers are gone.
  EXPECT_TRUE(watcher.isNull());
  EXPECT_EQ(mux.GetRegistrationCount(address), 0u);
  EXPECT_EQ(mux.GetWindowCount(), before);
  // Only when no window was counted at the start must the multiplexer have left the log again;
  // otherwise it still has windows to serve.
  if (before == 0) {
    EXPECT_FALSE(mux.IsRegistered());
  }
}

}  // namespace
}  // namespace vexo
