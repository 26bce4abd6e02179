/*
 * Checks the window type table, the start-up message in both directions, single windows made and
 * restored, and layouts opened in process or through real child shells. A recording window class,
 * installed as a creator, writes the factory's calls into globals that the fixture resets, and a
 * log callback collects the error lines. Tests that need an application object begin with
 * RunInOwnProcess and then declare an ApplicationDeleter ahead of their other locals; locals are
 * destroyed in reverse order, so the windows they own go before the application.
 */
#include "app/windows/VexoWindowFactory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::WaitFor;

// Keeps the order of the words, which matters because the launcher runs item 0 as the program and
// passes on the rest.
korvel::Queue<korvel::String> Arguments(const std::vector<std::string>& words) {
  korvel::Queue<korvel::String> args;
  for (const std::string& w : words) (void)args.AddTail(korvel::String(w.c_str()));
  return args;
}

const korvel::Queue<korvel::String> kArgs = Arguments({"vexo_windows_test"});

// Collects complete log lines with their levels.
class LineCollector : public korvel::LogLineCallback {
 public:
  // The level number goes in front, so the expected strings for LOG_LEVEL_ERROR lines begin with
  // "2 ".
  void LogLine(long, int level, const char* line) override {
    lines.push_back(std::to_string(level) + " " + line);
  }
  std::vector<std::string> lines;
};

// Registers its collector for as long as the object lives, so it has to be declared before the
// calls whose log lines a test looks for.
class LogCapture {
 public:
  LogCapture() : _ref(new LineCollector) { EXPECT_EQ(0, korvel::PutLogCallback(_ref)); }
  ~LogCapture() { (void)korvel::RemoveLogCallback(_ref); }
  bool Has(const std::string& line) { return HasPrefix(line, true); }
  bool HasPrefix(const std::string& start, bool whole = false) {
    // Flushed before the search, because LogLine is given complete lines only.
    _ref()->Flush();
    for (const std::string& l : static_cast<LineCollector*>(_ref())->lines) {
      // rfind with position 0 can match only at the start of the line, which makes it a prefix
      // test.
      if (whole ? (l == start) : (l.rfind(start, 0) == 0)) return true;
    }
    return false;
  }

 private:
  korvel::LogCallbackRef _ref;
};

// The application object made by the factory, deleted at the end of a test.
struct ApplicationDeleter {
  // Deleting null does nothing, so a test may end before any application has been made.
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// A window class that notes the order of the factory's calls and what it was restored from.
std::vector<std::string> gCalls;
// One copy per SetFromArchive call, in call order, including archives that are then refused.
std::vector<korvel::Message> gRestoredFrom;

// Stands in for a real window class through MakeRecording. ReadyToRun and AboutToDelete only
// record, while the restore and the mode also go on to the base class, so visibility can be
// checked for real.
class RecordingWindow : public VexoStandardWindow {
 public:
  RecordingWindow(uint32 type, const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(type, args, mask, nullptr, Qt::WindowFlags()) {
    gCalls.push_back("construct");
  }
  ~RecordingWindow() override { gCalls.push_back("destroy"); }
  void ReadyToRun() override { gCalls.push_back("ReadyToRun"); }
  void AboutToDelete() override { gCalls.push_back("AboutToDelete"); }
  status_t SetFromArchive(const korvel::Message& archive, uint32& mode) override {
    gCalls.push_back("SetFromArchive");
    gRestoredFrom.push_back(archive);
    // A "broken" field of any type makes the restore fail, which drives the factory's clean-up
    // path.
    if (archive.HasName("broken")) return -1;
    return VexoStandardWindow::SetFromArchive(archive, mode);
  }
  void SetWindowMode(uint32 bits) override {
    // Records the bits as the factory passed them, before the base class acts on them.
    gCalls.push_back("SetWindowMode " + std::to_string(bits));
    VexoStandardWindow::SetWindowMode(bits);
  }
};

// A creator is a plain function pointer and is not told the type, so the last character of the
// code is fixed at compile time, giving one function per type.
template <char kLast>
VexoStandardWindow* MakeRecording(const korvel::Queue<korvel::String>& args, uint32 mask) {
  return new RecordingWindow(WindowTypeCode(kLast), args, mask);
}

// The smallest archive the tests use: the what code carries the window type and "wmode" the mode
// bits.
korvel::Message Archive(uint32 type, korvel::int32 mode = 0) {
  korvel::Message m(type);
  (void)m.AddInt32("wmode", mode);
  return m;
}

class VexoWindowFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gRestoredFrom.clear();
  }
  void TearDown() override {
    gRestoredFrom.clear();  // before the program's set-up ends
    // Puts every type back to the bare window, so a recording creator does not reach the next
    // test.
    for (uint32 t = kFirstWindowType; t <= kLastWindowType; t++) (void)SetVexoWindowCreator(t, nullptr);
  }
};

// Spells a code from its highest byte down: 0x76787736 becomes "vxw6".
std::string Code(uint32 type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((type >> shift) & 0xFF);
  return s;
}

// The rows stand in code order, so a row's index gives both its code and its mask bit. Menu
// positions count from 1, and 0 marks a type that menus leave out.
TEST_F(VexoWindowFactoryTest, TheTypeTableNamesEveryCodeAndGivesTheMenuOrder) {
  struct Row {
    char last;
    const char* name;
    int menuPosition;  // 0: not in the menu
  };
  const Row rows[] = {
      {'1', "Log", 20},           {'2', "Input Masters", 0},      {'3', "Output Masters", 6},
      {'4', "Aux Masters", 8},    {'5', "Input Processing", 3},   {'6', "Output Processing", 7},
      {'7', "Aux Processing", 9}, {'8', "Subcue Library", 11},    {'9', "Cue Library", 12},
      {':', "Cue List", 13},      {';', "Sonoplot", 15},          {'<', "Matrix", 5},
      {'=', "AMBR", 25},          {'>', "Mixer Configuration", 30}, {'?', "System Status", 18},
      {'@', "Inputs", 2},         {'A', "Chat", 19},              {'B', "Bus Masters", 4},
      {'C', "System Level", 1},   {'D', "Transport", 16},         {'E', "Capture", 14},
      {'F', "Virtual Groups", 10}, {'G', "Project Notes", 29},    {'H', "Input Meters", 21},
      {'I', "Output Meters", 22}, {'J', "Aux Meters", 23},        {'K', "Tape Loom", 24},
      {'L', "Frame Control", 17}, {'M', "Key Mappings", 28},      {'N', "Support Files", 26},
      {'O', "Script Execution", 27}, {'P', "Access Policies", 31},
  };
  ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), kNumWindowTypes);
  // 32 types less Input Masters, the only row with position 0, leaves 31 places.
  std::vector<uint32> expectedTypes(31, 0);
  for (uint32 i = 0; i < kNumWindowTypes; i++) {
    const uint32 type = WindowTypeCode(rows[i].last);
    SCOPED_TRACE(Code(type));
    EXPECT_EQ(type, kFirstWindowType + i);
    // Bit 0 belongs to '1' and bit 31 to 'P', so the 32 types fill a uint32 exactly.
    EXPECT_EQ(WindowTypeMaskBit(type), 1u << i);
    EXPECT_EQ(GetVexoWindowTypeName(type).toStdString(), rows[i].name);
    EXPECT_EQ(GetWindowTypeMenuPosition(type), rows[i].menuPosition);
    EXPECT_EQ(IsWindowTypeAvailable(type), rows[i].menuPosition > 0);
    if (rows[i].menuPosition > 0) expectedTypes[rows[i].menuPosition - 1] = type;
  }
  // '0' and 'Q' are the neighbours just outside '1' ... 'P', which catches a range check that is
  // off by one.
  for (uint32 other : {0u, WindowTypeCode('0'), WindowTypeCode('Q'), 0x71677569u /* qgui */}) {
    EXPECT_EQ(GetVexoWindowTypeName(other).toStdString(), "Unknown");
    EXPECT_FALSE(IsWindowTypeAvailable(other));
  }

  korvel::Queue<uint32> menu;
  (void)menu.AddTail(7);  // appended after what is there
  GetNewWindowMenuTypes(menu);
  // The item already there, 31 types and 6 separators: 38 in all.
  ASSERT_EQ(menu.GetNumItems(), 1u + 31u + 6u);
  EXPECT_EQ(menu[0], 7u);
  std::vector<uint32> types;
  std::vector<uint32> separatorsAfter;  // how many types precede each separator
  for (uint32 i = 1; i < menu.GetNumItems(); i++) {
    // A zero item is a separator. Noting how many types came before it lets the order and the
    // grouping be compared separately.
    if (menu[i] == 0) {
      separatorsAfter.push_back(static_cast<uint32>(types.size()));
    } else {
      types.push_back(menu[i]);
    }
  }
  EXPECT_EQ(types, expectedTypes);
  // The first separator follows the tenth type, Virtual Groups, and so stands before Subcue
  // Library at position 11.
  EXPECT_EQ(separatorsAfter, (std::vector<uint32>{10, 20, 23, 25, 27, 29}));
}

// The message is one flag byte, then the low nibbles of all the bytes, then all the high nibbles,
// each written as a letter from 'A' to 'P'.
TEST_F(VexoWindowFactoryTest, AStartupMessageSpellsTheArchiveInNibblesAndDecodesBack) {
  korvel::Message archive(WindowTypeCode('9'));
  (void)archive.AddString("title", "Cue Library M");  // 'M' is 0x4D
  (void)archive.AddInt32("wmode", 3);
  const uint32 size = archive.FlattenedSize();
  std::vector<korvel::uint8> flat(size);
  archive.Flatten(flat.data());

  for (bool show : {false, true}) {
    const QByteArray message = EncodeWindowStartupMessage(archive, show);
    // Each flattened byte takes two letters and the flag takes one, so the length is odd.
    ASSERT_EQ(message.size(), static_cast<qsizetype>(2 * size + 1));
    EXPECT_EQ(message[0], show ? 1 : 0);
    for (uint32 i = 0; i < size; i++) {
      ASSERT_EQ(message[1 + i], 'A' + (flat[i] & 0x0F));
      ASSERT_EQ(message[1 + size + i], 'A' + (flat[i] >> 4));
    }
    // 0x4D splits into low nibble 13, 'A' + 13 = 'N', in the first half and high nibble 4, 'A' + 4
    // = 'E', in the second.
    const auto m = std::find(flat.begin(), flat.end(), korvel::uint8{0x4D}) - flat.begin();
    EXPECT_EQ(message[static_cast<qsizetype>(1 + m)], 'N');
    EXPECT_EQ(message[static_cast<qsizetype>(1 + size + m)], 'E');

    korvel::Message decoded;
    // Starts as the opposite of the expected value, so a decoder that leaves it alone fails the
    // check.
    bool decodedShow = !show;
    ASSERT_EQ(DecodeWindowStartupMessage(message, decoded, decodedShow), 0);
    EXPECT_EQ(decodedShow, show);
    // Encoding the decoded message again compares the whole content byte for byte.
    EXPECT_EQ(EncodeWindowStartupMessage(decoded, show), message);
  }

  // Each bad message breaks one rule: no content, a missing letter, a flag other than 0 or 1, and
  // a letter past 'P'. The last one is well spelled, eight bytes of 0xFF, but is no flattened
  // message.
  const QByteArray good = EncodeWindowStartupMessage(archive, false);
  QByteArray badFlag = good;
  badFlag[0] = 2;
  QByteArray badChar = good;
  badChar[5] = 'Q';
  QByteArray notAnArchive(1, '\0');
  notAnArchive += QByteArray(8, 'P') + QByteArray(8, 'P');
  const QByteArray bad[] = {QByteArray(), good.left(good.size() - 1), badFlag, badChar, notAnArchive};
  for (const QByteArray& b : bad) {
    // 1234 and true are markers: a failed decode has to leave both outputs as they were.
    korvel::Message out(1234);
    bool show = true;
    EXPECT_EQ(DecodeWindowStartupMessage(b, out, show), -1) << b.size();
    EXPECT_EQ(out.what, 1234u);
    EXPECT_TRUE(show);
  }
}

TEST_F(VexoWindowFactoryTest, TheFactoryMakesReadyWindowsAndRefusesWhatItMayNot) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  LogCapture log;
  EXPECT_EQ(CreateVexoWindow(korvel::Queue<korvel::String>(), kLogWindowType, kAllWindowTypesMask),
            nullptr);
  // The empty argument list is refused before the factory makes an application.
  EXPECT_EQ(VexoApplication::GetInstance(), nullptr);
  for (uint32 outside : {0u, WindowTypeCode('0'), WindowTypeCode('Q')}) {
    EXPECT_EQ(CreateVexoWindow(kArgs, outside, kAllWindowTypesMask), nullptr) << Code(outside);
  }

  // A bare window of a type without its own class: titled by its type, with the shared icon.
  QPointer<VexoStandardWindow> bare(CreateVexoWindow(kArgs, kMixerConfigurationWindowType, 0x2000));
  // Held by QPointer because this window is closed below and deletes itself; the pointer then
  // turns null.
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(VexoApplication::GetInstance(), nullptr);
  EXPECT_EQ(bare->TypeCode(), kMixerConfigurationWindowType);
  // 0x2000 is bit 13, and '>' is 13 places after '1', so this mask allows the mixer window and
  // nothing else.
  EXPECT_EQ(bare->GetAvailableTypesMask(), 0x2000u);
  EXPECT_EQ(bare->GetArguments().GetNumItems(), 1u);
  // "[*]" is Qt's placeholder for the modified mark; windowTitle() returns it unreplaced.
  EXPECT_EQ(bare->windowTitle().toStdString(), "[*]Mixer Configuration - VT4");
  EXPECT_FALSE(bare->isVisible());
  // The class name shows that no subclass was made for this type.
  EXPECT_STREQ(bare->metaObject()->className(), kStandardWindowClassName);
  const QPixmap icon = PerAppCreateWindowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(16, 16));
  // Equal cache keys mean that both calls returned the same pixmap data, not a picture built
  // twice.
  EXPECT_EQ(PerAppCreateWindowIcon().cacheKey(), icon.cacheKey());
  EXPECT_FALSE(bare->windowIcon().isNull());
  bare->show();
  ASSERT_TRUE(WaitFor([&] { return bare->isVisible(); }));
  EXPECT_TRUE(bare->grab().save(QDir::current().filePath("VexoStandardWindow_bare.png")));
  bare->close();
  ASSERT_TRUE(WaitFor([&] { return bare.isNull(); }));  // it deletes itself

  // The input masters type is made by type although no menu lists it.
  std::unique_ptr<VexoStandardWindow> masters(
      CreateVexoWindow(kArgs, kInputMastersWindowType, kAllWindowTypesMask));
  // This window is not closed in the test, so the unique_ptr is what deletes it.
  ASSERT_NE(masters, nullptr);

  // Installed before the denied call, so the empty call list further down shows that the mask
  // stops the creator from running.
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('5'), MakeRecording<'5'>), 0);
  EXPECT_EQ(SetVexoWindowCreator(WindowTypeCode('Q'), MakeRecording<'5'>), -1);
  EXPECT_EQ(CreateVexoWindow(kArgs, WindowTypeCode('5'), ~WindowTypeMaskBit(WindowTypeCode('5'))),
            nullptr);
  EXPECT_TRUE(log.Has("2 Couldn't open window of type [Input Processing], permission denied!"));
  EXPECT_TRUE(gCalls.empty());
  std::unique_ptr<VexoStandardWindow> made(
      CreateVexoWindow(kArgs, WindowTypeCode('5'), kAllWindowTypesMask));
  ASSERT_NE(made, nullptr);
  // No restore and no mode here: those two steps belong to the overload that takes an archive.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"construct", "ReadyToRun"}));
}

TEST_F(VexoWindowFactoryTest, ARestoredWindowIsReadyBeforeItsArchiveAndTakesItsModeLast) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  LogCapture log;
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('6'), MakeRecording<'6'>), 0);

  struct Case {
    korvel::int32 mode;
    bool show;
    uint32 appliedMode;
  };
  // With show false the stored mode is applied unchanged, hidden bit included. With show true the
  // hidden and minimized bits go and the maximized bit stays.
  const Case cases[] = {
      {0, false, 0},
      {kWindowModeHidden | kWindowModeMaximized, false, kWindowModeHidden | kWindowModeMaximized},
      {kWindowModeHidden | kWindowModeMinimized | kWindowModeMaximized, true, kWindowModeMaximized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    gCalls.clear();
    std::unique_ptr<VexoStandardWindow> w(
        CreateVexoWindow(kArgs, Archive(WindowTypeCode('6'), c.mode), kAllWindowTypesMask, c.show));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"construct", "ReadyToRun", "SetFromArchive",
                                                "SetWindowMode " + std::to_string(c.appliedMode)}));
    // Follows the applied mode, not the archived one, so the third case is visible although its
    // archive says hidden.
    EXPECT_EQ(w->isVisible(), (c.appliedMode & kWindowModeHidden) == 0);
  }

  gCalls.clear();
  korvel::Message broken = Archive(WindowTypeCode('6'));
  (void)broken.AddBool("broken", true);
  EXPECT_EQ(CreateVexoWindow(kArgs, broken, kAllWindowTypesMask, true), nullptr);
  // The log prints the type in decimal: 1987606326 is 0x76787736, 'vxw6'.
  EXPECT_TRUE(log.Has("2 Error unpacking VexoWindow! (type=1987606326)"));
  // The window is told before it is destroyed, and no SetWindowMode appears, so a window that
  // failed to restore is not shown.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"construct", "ReadyToRun", "SetFromArchive",
                                              "AboutToDelete", "destroy"}));

  // An archive of no window type is refused before any window exists.
  gCalls.clear();
  // This code has its top bit set and lies outside the window type range, so the type check
  // refuses it before a creator runs.
  EXPECT_EQ(CreateVexoWindow(kArgs, Archive(0x80000001u), kAllWindowTypesMask, true), nullptr);
  EXPECT_TRUE(gCalls.empty());
}

// A layout entry of each kind the launcher meets.
korvel::Message Layout(const std::vector<korvel::Message>& entries) {
  // Takes copies of the entries, so one archive can be used in several layouts.
  korvel::Message layout(0x71677569);  // 'qgui'
  for (const korvel::Message& e : entries) {
    (void)layout.AddMessage("_subs", korvel::MessageRef(new korvel::Message(e)));
  }
  return layout;
}

// Gives the type code, followed by a space and the project when the archive carries one, so a
// single comparison covers order and hand-over.
std::vector<std::string> TypesOf(const std::vector<korvel::Message>& archives) {
  std::vector<std::string> out;
  for (const korvel::Message& m : archives) {
    korvel::String project;
    out.push_back(Code(m.what) +
                  ((m.FindString("uploadproject", 0, project) == 0) ? std::string(" ") + project.Cstr()
                                                                    : std::string()));
  }
  return out;
}

TEST_F(VexoWindowFactoryTest, ALayoutOpensItsWindowsInProcessAndHandsTheProjectToTheFirstOnly) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  LogCapture log;
  // Types not given a recorder below are bare windows, whatever was installed earlier.
  for (uint32 t = kFirstWindowType; t <= kLastWindowType; t++) {
    ASSERT_EQ(SetVexoWindowCreator(t, nullptr), 0);
  }
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('3'), MakeRecording<'3'>), 0);
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('4'), MakeRecording<'4'>), 0);
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('7'), MakeRecording<'7'>), 0);
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('8'), MakeRecording<'8'>), 0);
  ASSERT_EQ(SetVexoWindowCreator(WindowTypeCode('9'), MakeRecording<'9'>), 0);

  // All bits set except that of '3', the Output Masters window.
  const uint32 noOutputMasters = ~WindowTypeMaskBit(WindowTypeCode('3'));
  const korvel::Message nested = Layout({Archive(WindowTypeCode('8')), Archive(WindowTypeCode('9'))});
  korvel::Message unknownWithoutSubs(0x71677569);
  (void)unknownWithoutSubs.AddInt32("wmode", 0);
  const korvel::Message layout = Layout({
      Archive(kInputMastersWindowType),  // not for layouts: skipped
      Archive(WindowTypeCode('3')),      // excluded by the mask: carries the project, not made
      Archive(WindowTypeCode('4')),
      unknownWithoutSubs,  // neither a window type nor a layout: skipped
      nested,              // opened in turn
      Archive(WindowTypeCode('7')),
  });
  EXPECT_EQ(ExecuteVexoSettings(false, kArgs, layout, "/shows/opening.vxp", false, true,
                                noOutputMasters),
            4);
  EXPECT_TRUE(log.Has("2 Couldn't open window of type [Output Masters], permission denied!"));
  // The nested layout's '8' and '9' come between '4' and '7', because a nested layout is opened
  // completely before the next entry.
  EXPECT_EQ(TypesOf(gRestoredFrom), (std::vector<std::string>{"vxw4", "vxw8", "vxw9", "vxw7"}));

  // With every type allowed the project goes to the first window made.
  gRestoredFrom.clear();
  EXPECT_EQ(ExecuteVexoSettings(false, kArgs, Layout({Archive(kInputMastersWindowType),
                                                      Archive(WindowTypeCode('3')),
                                                      Archive(WindowTypeCode('4')),
                                                      Archive(WindowTypeCode('7'))}),
                                "/shows/opening.vxp", false, false, kAllWindowTypesMask),
            3);
  // The Input Masters entry is skipped before the project is handed out, so the project goes to
  // '3'.
  EXPECT_EQ(TypesOf(gRestoredFrom),
            (std::vector<std::string>{"vxw3 /shows/opening.vxp", "vxw4", "vxw7"}));

  // Layouts that open nothing.
  korvel::Message subsNotMessages(0x71677569);
  (void)subsNotMessages.AddString("_subs", "vxw4");
  // Three ways to open nothing: an empty argument list, a message without "_subs", and a "_subs"
  // field that holds a string instead of messages.
  gRestoredFrom.clear();
  EXPECT_EQ(ExecuteVexoSettings(false, korvel::Queue<korvel::String>(), layout, nullptr, false,
                                false, kAllWindowTypesMask),
            0);
  EXPECT_EQ(ExecuteVexoSettings(false, kArgs, Archive(WindowTypeCode('4')), nullptr, false, false,
                                kAllWindowTypesMask),
            0);
  EXPECT_EQ(ExecuteVexoSettings(false, kArgs, subsNotMessages, nullptr, false, false,
                                kAllWindowTypesMask),
            0);
  EXPECT_TRUE(gRestoredFrom.empty());
  // The windows opened above have no owner in this test and must go before the application. They
  // are gathered first, and QPointer turns null should deleting one window take another with it.
  std::vector<QPointer<VexoStandardWindow>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (VexoStandardWindow* sw = qobject_cast<VexoStandardWindow*>(w)) windows.emplace_back(sw);
  }
  for (QPointer<VexoStandardWindow>& w : windows) delete w.data();
}

TEST_F(VexoWindowFactoryTest, AMultiprocessLayoutStartsOneChildPerEntryAndQuitsWhenAllStarted) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  LogCapture log;
  QTemporaryDir dir;
  // The script runs under "sh -c", where the word after the script becomes $0, so "stdin" ends up
  // in the .args file. $$ is the shell's process id and keeps the children's files apart. The
  // message goes to a .tmp file that is renamed at the end, so a .msg file appears only when
  // complete.
  ASSERT_TRUE(dir.isValid());
  // Each child keeps its arguments and the start-up message it reads from standard input.
  const std::string script = "printf '%s\\n' \"$0\" > '" + dir.path().toStdString() +
                             "'/$$.args; cat > '" + dir.path().toStdString() + "'/$$.tmp && mv '" +
                             dir.path().toStdString() + "'/$$.tmp '" + dir.path().toStdString() +
                             "'/$$.msg";
  const korvel::Queue<korvel::String> args = Arguments({"/bin/sh", "-c", script});
  const korvel::Message layout =
      Layout({Archive(kInputMastersWindowType), Archive(WindowTypeCode('3'), kWindowModeHidden),
              Layout({Archive(WindowTypeCode('8'))}), Archive(WindowTypeCode('7'))});
  EXPECT_EQ(ExecuteVexoSettings(true, args, layout, "/shows/opening.vxp", true, true,
                                kAllWindowTypesMask),
            3);
  VexoApplication* app = VexoApplication::GetInstance();
  ASSERT_NE(app, nullptr);
  // Read before exec() runs, while the children's tasks are still open.
  EXPECT_EQ(app->GetTaskCount(), 4);  // the start-up task and the three children
  // A child that cannot start still completes its task, so the launcher does not wait for ever.
  EXPECT_EQ(ExecuteVexoSettings(true, Arguments({"/nonexistent/folder/console"}),
                                Layout({Archive(WindowTypeCode('4'))}), nullptr, true, false,
                                kAllWindowTypesMask),
            1);
  // From here only the children's tasks hold the application open; the last one to complete brings
  // AllDone, which quits exec() with 0.
  app->TaskCompleted();  // the start-up task: as when start-up enters its event loop
  // A time limit: exit code 99 makes the check on exec() fail instead of letting the test hang.
  QTimer::singleShot(30000, app, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(app->exec(), 0);
  EXPECT_EQ(app->GetTaskCount(), 0);
  EXPECT_TRUE(log.HasPrefix("2 Couldn't start window process [/nonexistent/folder/console]: "));

  // The launcher ends once its children have started: they go on, and get their whole message.
  delete app;
  // Deleting the application also deletes the child handles it owns, whose destructor writes out
  // what is left of each message.
  QDir folder(dir.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The children are no longer tied to this process, so their files are the only sign that they
  // have finished. The wait ends after 20 seconds at the latest.
  while ((folder.entryList({"*.msg"}).size() < 3) && (std::chrono::steady_clock::now() < deadline)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(folder.entryList({"*.msg"}).size(), 3);
  std::vector<korvel::Message> received;
  for (const QString& name : folder.entryList({"*.msg"})) {
    QFile f(folder.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    korvel::Message archive;
    // Starts false, so the check below proves that the flag came through the message.
    bool show = false;
    ASSERT_EQ(DecodeWindowStartupMessage(f.readAll(), archive, show), 0) << name.toStdString();
    EXPECT_TRUE(show);
    received.push_back(archive);
    // Both files of a child share its process id as base name, which pairs the arguments with the
    // message.
    QFile a(folder.filePath(QFileInfo(name).completeBaseName() + ".args"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll().toStdString(), "stdin\n");
  }
  std::vector<std::string> types = TypesOf(received);
  // The files are listed by process id, not in launch order, so the types are sorted before
  // comparing.
  std::sort(types.begin(), types.end());
  // The nested layout reached a single child whole, as "qgui", instead of being opened entry by
  // entry, and the project went to '3' alone.
  EXPECT_EQ(types, (std::vector<std::string>{"qgui", "vxw3 /shows/opening.vxp", "vxw7"}));
}

}  // namespace
}  // namespace vexo
