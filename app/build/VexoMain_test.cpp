// The console's start-up decisions: the program path and folder, the window types a program name
// allows, the default window's archive from the registry, and, each in a process of its own with
// the console's application object, which windows a command line opens, in which order, and
// which of them is handed the project.
#include "app/build/VexoMain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "app/build/HostDaemon.h"
#include "app/build/VantrelTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/util/SettingsTestSupport.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

constexpr uint32 kTransport = WindowTypeCode('D');
constexpr uint32 kCapture = WindowTypeCode('E');
constexpr uint32 kCueList = WindowTypeCode(':');
constexpr uint32 kMatrix = WindowTypeCode('<');
// What codes that mark a file's message as a layout or a project. The start-up tests below depend
// on the code and not on the file's extension: other.okvLayout, written with the code "zzzz",
// opens no window.
constexpr uint32 kLayout = korvel::FourCC("qgui");
constexpr uint32 kProject = korvel::FourCC("qprj");

// The expected paths come from this process itself: getcwd for names with a relative folder, and
// /proc/self/exe for a bare name or null.
TEST(ProgramPath, IsMadeAbsoluteWithoutResolvingLinks) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // In the root folder the prefix has to be empty, or "/" followed by "/bin/VantrelTransport"
  // would make an expected path with two slashes.
  const std::string here = (std::string(cwd) == "/") ? "" : cwd;
  char self[4096];
  // readlink writes no terminating zero. One byte is held back for it, so n is at most 4095 and
  // self[n] stays inside the array.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // A leading "./" is dropped but "../" is kept as written, because removing a ".." from the text
  // can name another file when the folder before it is a link. A bare name may have been found
  // through the search path, so it gives the running executable and not a file in the current
  // folder.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"/opt/vt/Vantrel", "/opt/vt/Vantrel"},
      {"bin/VantrelTransport", here + "/bin/VantrelTransport"},
      {"./Vantrel", here + "/Vantrel"},
      {"../x/Vantrel", here + "/../x/Vantrel"},
      {"Vantrel", self},
      {nullptr, self},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, GetAbsoluteProgramPath(c.first).Cstr()) << (c.first ? c.first : "null");
  }
  // The root has to give "/" and not "", since main takes an empty folder to mean that there is
  // nothing to change to.
  const std::vector<std::pair<const char*, const char*>> folders = {
      {"/opt/vt/Vantrel", "/opt/vt"}, {"/Vantrel", "/"}, {"Vantrel", ""}};
  for (const auto& f : folders) {
    EXPECT_STREQ(f.second, GetProgramFolder(korvel::String(f.first)).Cstr()) << f.first;
  }
}

TEST(ProgramName, NamesTheWindowTypesItAllows) {
  const uint32 kCueLibrary = WindowTypeCode('9');
  struct Case {
    const char* name;
    uint32 mask;
    uint32 defaultType;
  };
  const std::vector<Case> cases = {
      {"/opt/vt/Vantrel", kAllWindowTypesMask, 0},
      {"", kAllWindowTypesMask, 0},
      {"/opt/vt/VantrelTRANSPORT", WindowTypeMaskBit(kTransport), kTransport},
      // Two types: exactly those, the lower code by default.
      {"/opt/vt/vt-capture+transport", WindowTypeMaskBit(kTransport) | WindowTypeMaskBit(kCapture),
       kTransport},
      // A name with a blank also matches without it; a folder of a type's name does not count.
      {"/opt/cuelist/VantrelInputMasters", WindowTypeMaskBit(kInputMastersWindowType),
       kInputMastersWindowType},
      {"C:\\Programs\\cue library.exe", WindowTypeMaskBit(kCueLibrary), kCueLibrary},
  };
  for (const Case& c : cases) {
    uint32 mask = 0;
    // Some rows expect type 0, so the variable starts at 1; otherwise a call that never set it
    // would pass them.
    uint32 type = 1;
    GetWindowTypesOfProgramName(c.name, mask, type);
    EXPECT_EQ(c.mask, mask) << c.name;
    EXPECT_EQ(c.defaultType, type) << c.name;
  }
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so can't stand in a
// function that returns one. The same holds for the file-writing helpers below.
korvel::Message WithString(uint32 what, const char* name, const char* value) {
  korvel::Message m(what);
  EXPECT_EQ(0, m.AddString(name, value));
  return m;
}

// The type has to be written in decimal, the spelling that MakeDefaultWindowArchive looks up.
std::string RegistryKeyOf(uint32 type) { return "wintype_" + std::to_string(type); }

// Each row saves some of three registry keys and checks the archive made from them. In the row
// "saved window and server", the type comes from "defaultwintype", the title from the saved window
// and "srv:3" from "defaultserver", while the saved "connected" of false has to come out true.
TEST(DefaultWindowArchive, FollowsTheRegistryWithFallbacks) {
  struct Case {
    const char* what;
    uint32 programType;
    bool defaultType;     // "defaultwintype" names the Cue List
    bool savedWindow;     // its "wintype_%lu" key holds a saved window
    bool savedOwnServer;  // ... with a server of its own
    bool defaultServer;   // "defaultserver" is saved
    uint32 type;
    const char* server;  // null: none, and no "connected"
  };
  const std::vector<Case> cases = {
      {"empty registry", 0, false, false, false, false, kMixerConfigurationWindowType, nullptr},
      {"default type only", 0, true, false, false, false, kCueList, nullptr},
      {"default server only", 0, false, false, false, true, kMixerConfigurationWindowType, "srv:3"},
      {"saved window and server", 0, true, true, false, true, kCueList, "srv:3"},
      {"saved window with its own server", 0, true, true, true, true, kCueList, "own"},
      {"the program's type first", kTransport, true, false, false, false, kTransport, nullptr},
  };
  for (const Case& c : cases) {
    // A home for each row keeps the saved keys apart: the third row expects the fallback type,
    // which a "defaultwintype" left by the second would spoil.
    testing::ScopedHome home;
    if (c.defaultType) {
      // Only the what code of this key carries the default type, so the message needs no fields.
      ASSERT_EQ(0, SaveMessageToRegistry("defaultwintype", korvel::Message(kCueList)));
    }
    if (c.defaultServer) {
      ASSERT_EQ(0, SaveMessageToRegistry("defaultserver", WithString(0, "defaultserver", "srv:3")));
    }
    if (c.savedWindow) {
      // Saved under another what code: the archive takes the type's again.
      korvel::Message saved = WithString(korvel::FourCC("junk"), "ctitle", "Mine");
      ASSERT_EQ(0, saved.AddInt32("desktop", 2));
      ASSERT_EQ(0, saved.AddString("title", "Cue List 1"));
      // Saved as false, so that a true found afterwards can only have been set by
      // MakeDefaultWindowArchive.
      ASSERT_EQ(0, saved.AddBool("connected", false));
      if (c.savedOwnServer) {
        ASSERT_EQ(0, saved.AddString("server", "own"));
      }
      ASSERT_EQ(0, SaveMessageToRegistry(RegistryKeyOf(kCueList).c_str(), saved));
    }
    korvel::Message archive;
    MakeDefaultWindowArchive(c.programType, archive);
    EXPECT_EQ(c.type, archive.what) << c.what;
    EXPECT_FALSE(archive.HasName("ctitle")) << c.what;
    EXPECT_FALSE(archive.HasName("desktop")) << c.what;
    // The title shows that the rest of the saved window survives when "ctitle" and "desktop" are
    // taken out.
    EXPECT_EQ(c.savedWindow, archive.HasName("title")) << c.what;
    korvel::String server;
    bool connected = false;
    // Without a server the archive must not ask for a connection either, so "connected" has to be
    // absent and not merely false.
    if (c.server == nullptr) {
      EXPECT_FALSE(archive.HasName("server")) << c.what;
      EXPECT_FALSE(archive.HasName("connected")) << c.what;
    } else {
      EXPECT_EQ(0, archive.FindString("server", server)) << c.what;
      EXPECT_STREQ(c.server, server.Cstr()) << c.what;
      EXPECT_EQ(0, archive.FindBool("connected", connected)) << c.what;
      EXPECT_TRUE(connected) << c.what;
      EXPECT_EQ(1u, archive.CountNames(korvel::TYPE_CODE_BOOL)) << c.what;
    }
  }
}

// ---- Whole start-ups in a process of their own ----------------------------------------------

struct Opened {
  // Taken from the window's own TypeCode(), so the tests check which window was made and not only
  // what its archive says.
  uint32 type;
  korvel::Message archive;
};
// Global because the window creators are plain functions that can't be handed a test object. The
// records stand in the order in which the windows were restored, which is what the tests compare.
std::vector<Opened> gOpened;

// A window that notes what it was restored from and closes as soon as the event loop runs, so
// that the start-up's loop ends by itself once every window has gone.
class RecordingWindow : public VexoStandardWindow {
 public:
  RecordingWindow(uint32 type, const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(type, args, mask, nullptr, Qt::WindowFlags()) {}
  // A zero timer fires only from the event loop, so no window closes while the start-up is still
  // opening others. With this as the receiver, Qt drops the call if the window is destroyed first.
  void ReadyToRun() override { QTimer::singleShot(0, this, &QWidget::close); }
  status_t SetFromArchive(const korvel::Message& archive, uint32& mode) override {
    // Noted before the base class restores the window, so the record is there even if that fails.
    gOpened.push_back({TypeCode(), archive});
    return VexoStandardWindow::SetFromArchive(archive, mode);
  }
};

template <uint32 I>
VexoStandardWindow* MakeRecordingWindow(const korvel::Queue<korvel::String>& args, uint32 mask) {
  return new RecordingWindow(kFirstWindowType + I, args, mask);
}

template <uint32... I>
void InstallRecordingWindows(std::integer_sequence<uint32, I...>) {
  (void)std::initializer_list<int>{
      SetVexoWindowCreator(kFirstWindowType + I, &MakeRecordingWindow<I>)...};
}

// StartUp: VexoMain with the words after the program name; the program name is the built
// executable unless given. A listener on the liveness port stands in for a running host daemon.
int StartUp(const std::vector<std::string>& words,
            const std::string& program = VANTREL_EXECUTABLE) {
  // Has to come before VexoMain, which makes its windows through these creators; every type from
  // kFirstWindowType on is replaced, so a wrongly opened window is recorded too.
  InstallRecordingWindows(std::make_integer_sequence<uint32, kNumWindowTypes>());
  gOpened.clear();
  // The setting names the first port of the pair and the listener takes the second: with port
  // 5000, the liveness listener is on 5001.
  const korvel::uint16 port = testing::FreePortPair();
  const int liveness = korvel::CreateAcceptingSocket(static_cast<korvel::uint16>(port + 1), 5,
                                                     nullptr, korvel::KORVEL_LOOPBACK_IP);
  setenv(HOSTD_PORT_VARIABLE, std::to_string(port).c_str(), 1);
  // All the words have to be in place before any pointer is taken, since a later insert could move
  // the strings and leave argv pointing at freed memory.
  std::vector<std::string> all = {program};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : all) argv.push_back(&w[0]);
  // As for a real main, argv ends with a null pointer that the count passed to VexoMain leaves
  // out.
  argv.push_back(nullptr);
  const int result = VexoMain(static_cast<int>(all.size()), argv.data());
  korvel::CloseSocket(liveness);
  return result;
}

std::string WriteFile(const korvel::Message& msg, const std::string& name) {
  const std::string path = QDir::homePath().toStdString() + "/" + name;
  EXPECT_EQ(0, WriteSettingsFile(path.c_str(), msg, 6));
  return path;
}

std::string WriteLayout(const std::vector<uint32>& types, const std::string& name) {
  korvel::Message layout(kLayout);
  // A layout entry here is a message with nothing but the window's type as its what code.
  for (uint32 t : types) EXPECT_EQ(0, layout.AddMessage("_subs", korvel::GetMessageFromPool(t)));
  return WriteFile(layout, name);
}

std::vector<uint32> OpenedTypes() {
  std::vector<uint32> types;
  for (const Opened& o : gOpened) types.push_back(o.type);
  return types;
}

// Gives one element per window, empty where no project was handed over, so that the positions
// match those of OpenedTypes.
std::vector<std::string> Uploads() {
  std::vector<std::string> uploads;
  for (const Opened& o : gOpened) {
    korvel::String p;
    uploads.push_back((o.archive.FindString("uploadproject", p) == 0) ? p.Cstr() : "");
  }
  return uploads;
}

// The records go before the test's library set-up does.
class ConsoleStartUp : public ::testing::Test {
 protected:
  void TearDown() override { gOpened.clear(); }
};

// The project is named after two layouts and before another, yet only the Log window receives it:
// the closed layout opened nothing, so the first window of first.okvLayout is the first one
// opened.
TEST_F(ConsoleStartUp, LayoutsOpenInOrderAndTheProjectGoesToTheFirstWindowOpened) {
  if (testing::RunInOwnProcess()) return;
  // A layout whose entries menus may not open launches nothing and does not take the project.
  const std::string closed =
      WriteLayout({kInputMastersWindowType, korvel::FourCC("abcd")}, "closed.okvLayout");
  const std::string first = WriteLayout({kLogWindowType, kCueList}, "first.okvLayout");
  const std::string second = WriteLayout({kMatrix}, "second.okvLayout");
  const std::string project = WriteFile(korvel::Message(kProject), "show.okvProject");
  const std::string other = WriteFile(korvel::Message(korvel::FourCC("zzzz")), "other.okvLayout");
  const std::string garbage = QDir::homePath().toStdString() + "/garbage.okvLayout";
  ASSERT_TRUE(testing::WriteFileBytes(garbage, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // The result is 0 and not VEXO_EXIT_HELP, so the word "help" in this place doesn't stop the
  // layouts from opening. The missing file, the wrong what code and the unreadable bytes are
  // passed over as well.
  EXPECT_EQ(0, StartUp({closed, first, "no-such-file", other, garbage, project, second, "help"}));
  EXPECT_EQ((std::vector<uint32>{kLogWindowType, kCueList, kMatrix}), OpenedTypes());
  EXPECT_EQ((std::vector<std::string>{project, "", ""}), Uploads());
}

TEST_F(ConsoleStartUp, AProjectAloneOpensTheDefaultWindowWithoutIt) {
  if (testing::RunInOwnProcess()) return;
  const std::string project = WriteFile(korvel::Message(kProject), "show.okvProject");
  EXPECT_EQ(0, StartUp({project}));
  ASSERT_EQ(std::vector<uint32>{kMixerConfigurationWindowType}, OpenedTypes());
  // The default window isn't opened from a layout, so it doesn't get the project.
  EXPECT_EQ(std::vector<std::string>{""}, Uploads());
  EXPECT_FALSE(gOpened[0].archive.HasName("server"));
  EXPECT_FALSE(gOpened[0].archive.HasName("connected"));
}

TEST_F(ConsoleStartUp, LayoutsOfNoOpenableTypeFallBackToTheDefaultLayout) {
  if (testing::RunInOwnProcess()) return;
  const std::string closed = WriteLayout({korvel::FourCC("abcd")}, "closed.okvLayout");
  const std::string folder = GetSettingsFolder("", true).Cstr();
  // Built here and not with WriteLayout, which writes to the home folder; the fallback is looked
  // for in the settings folder.
  korvel::Message layout(kLayout);
  for (uint32 t : {kMatrix, kLogWindowType}) {
    ASSERT_EQ(0, layout.AddMessage("_subs", korvel::GetMessageFromPool(t)));
  }
  ASSERT_EQ(0, WriteSettingsFile((folder + "/Default.okvLayout").c_str(), layout, 0));
  EXPECT_EQ(0, StartUp({closed}));
  EXPECT_EQ((std::vector<uint32>{kMatrix, kLogWindowType}), OpenedTypes());
}

// Checks the registry rules of MakeDefaultWindowArchive again, this time on the archive that a
// window really receives through VexoMain.
TEST_F(ConsoleStartUp, TheSavedDefaultWindowOpensRestoredAndConnecting) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_EQ(0, SaveMessageToRegistry("defaultwintype", korvel::Message(kCueList)));
  korvel::Message saved = WithString(kCueList, "ctitle", "Mine");
  ASSERT_EQ(0, saved.AddInt32("desktop", 2));
  ASSERT_EQ(0, SaveMessageToRegistry(RegistryKeyOf(kCueList).c_str(), saved));
  ASSERT_EQ(0, SaveMessageToRegistry("defaultserver", WithString(0, "defaultserver", "stage:2")));
  EXPECT_EQ(0, StartUp({}));
  ASSERT_EQ(std::vector<uint32>{kCueList}, OpenedTypes());
  const korvel::Message& a = gOpened[0].archive;
  korvel::String server;
  bool connected = false;
  EXPECT_EQ(0, a.FindString("server", server));
  EXPECT_STREQ("stage:2", server.Cstr());
  EXPECT_EQ(0, a.FindBool("connected", connected));
  EXPECT_TRUE(connected);
  EXPECT_FALSE(a.HasName("ctitle"));
  EXPECT_FALSE(a.HasName("desktop"));
}

// The name contains "capture" and "transport", so the Log entry of the layout is left out. The
// other two open in the layout's order, Capture first, although Transport has the lower code.
TEST_F(ConsoleStartUp, AProgramNamedAfterTwoTypesOpensOnlyThoseAndTheLowerByDefault) {
  if (testing::RunInOwnProcess()) return;
  const std::string program = "/opt/vt/VantrelCaptureTransport";
  const std::string layout = WriteLayout({kLogWindowType, kCapture, kTransport}, "three.okvLayout");
  EXPECT_EQ(0, StartUp({layout}, program));
  EXPECT_EQ((std::vector<uint32>{kCapture, kTransport}), OpenedTypes());
  // Without a layout, and with another type saved as the default: the program's own.
  ASSERT_EQ(0, SaveMessageToRegistry("defaultwintype", korvel::Message(kCueList)));
  // StartUp empties the records first, so only this second run is seen. The program name's own
  // default, Transport, wins over the saved Cue List.
  EXPECT_EQ(0, StartUp({}, program));
  EXPECT_EQ(std::vector<uint32>{kTransport}, OpenedTypes());
}

}  // namespace
}  // namespace vexo
