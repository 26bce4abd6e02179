// Layout files and the pong queue, offscreen and without a host daemon: the layout a window
// writes and where, the save dialog instead of a write, the port settings put into every window
// archive, the pong queue's order, its layout data (compressed up to twice), its files (an
// unreadable one boxed, other kinds passed over) and the quit after an exclusive open.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/util/UtilTestSupport.h"
#include "app/windows/LayoutFileDialog.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowSwitchingTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::RecordingWindow;
using testing::WaitFor;

// Exercises a window's layout saving and its pong queue by feeding it built messages or files and
// observing which windows get restored. The creation function registered for kType makes windows
// that append their title to the process-wide gRestored, so a test reads that list to learn what
// was opened and in what order, and clears it before each new case. Opening is asynchronous: a
// test queues pongs or opens files, runs the event loop until the queue length, the list or the
// window's own state settles, and only then compares. Test bodies run only where RunInOwnProcess
// returns false.
constexpr uint32 kType = WindowTypeCode('9');

// The custom titles of the windows restored from archives, in the order restored.
std::vector<std::string> gRestored;

class TitleRecordingWindow : public RecordingWindow {
 public:
  using RecordingWindow::RecordingWindow;
  // Notes the title before the base class restores, so an entry exists whatever status the base
  // class returns. One call gives one entry, which lets tests use the list's size as the number of
  // windows restored.
  status_t SetFromArchive(const Message& archive, uint32& mode) override {
    // Stays empty when the archive has no title; the entry is still added and counted.
    korvel::String title;
    (void)archive.FindString("ctitle", title);
    gRestored.push_back(title.Cstr());
    return RecordingWindow::SetFromArchive(archive, mode);
  }
};

VexoStandardWindow* CreateTitleRecordingWindow(const korvel::Queue<korvel::String>& args,
                                               uint32 mask) {
  return new TitleRecordingWindow(kType, args, mask);
}

// WindowsDeleter: at the end of a test, the windows it left (opened by layouts, or quit and not
// yet deleted) go before the application.
struct WindowsDeleter {
  ~WindowsDeleter() {
    // Deletions requested with deleteLater normally wait for the event loop, which no longer runs
    // here, so they are delivered by hand before the remaining windows are collected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleting one window may take another with it. The guarded pointers then turn null, and
    // deleting null does nothing, so no window is deleted twice.
    std::vector<QPointer<VexoStandardWindow>> left;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (VexoStandardWindow* v = qobject_cast<VexoStandardWindow*>(w)) left.emplace_back(v);
    }
    for (const QPointer<VexoStandardWindow>& w : left) delete w.data();
  }
};

// Members are destroyed in reverse order of declaration: first the type registration, then the
// leftover windows, then the application deleter, and the setup with its home folder last. Keep
// this order when adding members, since widgets must not outlive the application.
struct Fixture {
  Fixture() { gRestored.clear(); }
  RecordingWindow* NewWindow() { return testing::NewRecordingWindow(kType); }
  std::string Path(const char* name) const { return setup.home.Path() + "/" + name; }
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  WindowsDeleter windows;
  testing::ScopedRecordingTypes types{{kType, &CreateTitleRecordingWindow}};
};

// The message's code is the window type to open. By default that is kType, whose restored windows
// are recorded; other codes let a test place archives that should be treated differently.
MessageRef WindowArchive(const char* title, uint32 type = kType) {
  MessageRef a = korvel::GetMessageFromPool(type);
  (void)a()->AddString("ctitle", title);
  return a;
}

// Archives are added under one field name in the order given, and that is the order in which the
// tests expect the windows to be restored.
MessageRef Layout(std::initializer_list<const char*> titles) {
  MessageRef layout = korvel::GetMessageFromPool(VexoStandardWindow::kLayoutFileCode);
  for (const char* t : titles) (void)layout()->AddMessage("_subs", WindowArchive(t));
  return layout;
}

MessageRef Pong(const std::function<void(Message&)>& fill) {
  MessageRef pong = korvel::GetMessageFromPool(korvel::PR_RESULT_PONG);
  fill(*pong());
  return pong;
}

// Counts message boxes anywhere below the window, including ones already hidden, so compare the
// counts before and after a step rather than expecting an absolute number.
int ErrorBoxes(const VexoStandardWindow& w) {
  return static_cast<int>(w.findChildren<VexoMessageBox*>().size());
}

// Logged: how many lines of the log hold text.
int Logged(testing::CollectedLog& log, const char* text) {
  int n = 0;
  for (const std::string& line : log.Lines()) n += (line.find(text) != std::string::npos) ? 1 : 0;
  return n;
}

// Compressed: the flattened message, deflated times times over.
MessageRef FileData(const Message& layout, int times) {
  korvel::ByteBufferRef bytes = korvel::GetByteBufferFromPool(layout.FlattenedSize());
  layout.Flatten(bytes()->GetData());
  // Each pass replaces the bytes with their deflated form. With 0 the carrier holds the plain
  // flattened message; with 2 it holds deflated data deflated again, so a reader must inflate
  // twice to reach the message.
  for (int i = 0; i < times; i++) {
    korvel::ZLibCodec codec(9);
    bytes = codec.Deflate(*bytes(), true);
  }
  MessageRef carrier = korvel::GetMessageFromPool();
  (void)carrier()->AddData("filedata", korvel::TYPE_CODE_RAW, bytes()->GetData(),
                           bytes()->GetSize());
  return carrier;
}

TEST(VexoStandardWindowLayoutsTest, SaveWritesThisWindowFirstThenTheOtherWindowsTable) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  // Guarded so that the assertion below and the explicit delete at the end work on a pointer that
  // turns null once the window is gone.
  QPointer<RecordingWindow> w = f.NewWindow();
  ASSERT_TRUE(w);
  w->SetCustomWindowTitle(QStringLiteral("Mine"));
  // The table keeps its order of sessions, whatever the order of arrival.
  MessageRef seventh = WindowArchive("Seventh");
  (void)seventh()->AddInt32(kWindowSessionIDField, 7);
  MessageRef third = WindowArchive("Third");
  (void)third()->AddInt32(kWindowSessionIDField, 3);
  (void)w->GetOtherWindows().Put("/127.0.0.1/7/vexo", seventh);
  (void)w->GetOtherWindows().Put("/127.0.0.1/3/vexo", third);

  // No name, and a name that is a project file: the save dialog, and nothing written.
  const std::string project = f.Path("Show.okvProject");
  // Both names must lead to the dialog: the empty one because there is nowhere to write, the
  // project one because saving a layout there would overwrite a project.
  for (const std::string& name : {std::string(), project}) {
    w->SetLayoutFileName(korvel::String(name.c_str()), false);
    w->SaveLayout();
    ASSERT_NE(w->GetLayoutDialog(0), nullptr) << name;
    EXPECT_TRUE(w->GetLayoutDialog(0)->isVisible()) << name;
    // Hidden again so that the second pass proves the dialog was shown anew and not merely left
    // open by the first.
    w->GetLayoutDialog(0)->hide();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(project)));
  }

  // A chosen name gains the extension, is written and kept in the preferences.
  w->SaveLayoutAs(QStringList() << QString::fromStdString(f.Path("Evening")));
  const std::string path = f.Path("Evening.okvLayout");
  EXPECT_STREQ(w->GetLayoutFileName().Cstr(), path.c_str());
  Message prefs;
  ASSERT_EQ(LoadMessageFromRegistry("prefs", prefs), korvel::B_NO_ERROR);
  korvel::String kept;
  EXPECT_EQ(prefs.FindString("layout_file", kept), korvel::B_NO_ERROR);
  EXPECT_STREQ(kept.Cstr(), path.c_str());
  Message layout;
  ASSERT_EQ(ReadSettingsFile(path.c_str(), layout), korvel::B_NO_ERROR);
  EXPECT_EQ(layout.what, VexoStandardWindow::kLayoutFileCode);
  std::vector<std::string> titles;
  Message sub;
  // The index runs until the lookup fails, so the list holds the archives exactly in file order.
  for (uint32 i = 0; layout.FindMessage("_subs", i, sub) == korvel::B_NO_ERROR; i++) {
    korvel::String t;
    (void)sub.FindString("ctitle", t);
    titles.push_back(t.Cstr());
  }
  // The saving window comes first. The others follow by session, 3 before 7, although they were
  // put into the table as 7 and then 3.
  EXPECT_EQ(titles, (std::vector<std::string>{"Mine", "Third", "Seventh"}));
  // Written compressed: the file's bytes are not the flattened message.
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_LT(file.size(), static_cast<qint64>(layout.FlattenedSize()));

  // The default layout goes to the settings folder and keeps the name.
  w->SaveLayoutAsDefault();
  const korvel::String folder = GetSettingsFolder(nullptr, false);
  Message def;
  EXPECT_EQ(ReadSettingsFile((std::string(folder.Cstr()) + "/Default.okvLayout").c_str(), def),
            korvel::B_NO_ERROR);
  // Three archives: this window's own and the two from the table.
  EXPECT_EQ(def.GetNumValuesInName("_subs"), 3u);
  EXPECT_STREQ(w->GetLayoutFileName().Cstr(), path.c_str());

  // A write that fails leaves no file and shows one box.
  const int boxes = ErrorBoxes(*w);
  // The folder named here was never created, so the file cannot be opened for writing.
  w->SetLayoutFileName(korvel::String(f.Path("missing/Evening.okvLayout").c_str()), false);
  w->SaveLayout();
  EXPECT_EQ(ErrorBoxes(*w), boxes + 1);
  delete w;
}

// Builds a layout with a nested container and types at and beyond the edges of the window type
// range, then checks which archives gained the server text and the connected flag.
TEST(VexoStandardWindowLayoutsTest, PortSettingsReachEveryWindowArchiveAtAnyDepth) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  std::unique_ptr<RecordingWindow> w(f.NewWindow());
  ASSERT_NE(w, nullptr);
  MessageRef inner = korvel::GetMessageFromPool(korvel::FourCC("nest"));
  // Kept as a reference so the test still holds the original message after the replacement. The
  // last check looks at this one, which shows that the nested archive was replaced by a changed
  // copy instead of being edited in place.
  const MessageRef deep = WindowArchive("deep");
  (void)inner()->AddMessage("_subs", deep);
  (void)inner()->AddMessage("_subs", WindowArchive("below", kFirstWindowType - 1));
  // The types one below the first and one above the last window type are expected to gain the
  // settings too; only the archive with the code vxx1 must stay without them.
  MessageRef layout = Layout({"top"});
  (void)layout()->AddMessage("_subs", inner);
  (void)layout()->AddMessage("_subs", WindowArchive("above", kLastWindowType + 1));
  (void)layout()->AddMessage("_subs", WindowArchive("other", korvel::FourCC("vxx1")));
  w->ReplacePortSettings(*layout(), "127.0.0.1:4", true);

  struct Seen {
    std::string title;
    bool hasServer;
  };
  std::vector<Seen> seen;
  // Visits a message before its children. The container has no title and adds no entry itself, so
  // the five results come out as top, deep, below, above, other, which the indexes further down
  // rely on.
  std::function<void(const Message&)> walk = [&](const Message& m) {
    korvel::String title, server;
    bool connected = false;
    if (m.FindString("ctitle", title) == korvel::B_NO_ERROR) {
      // An archive counts as changed only when both fields are present; one of them alone would be
      // reported as missing.
      const bool has = m.FindString("server", server) == korvel::B_NO_ERROR &&
                       m.FindBool("connected", connected) == korvel::B_NO_ERROR;
      if (has) {
        EXPECT_STREQ(server.Cstr(), "127.0.0.1:4") << title.Cstr();
        EXPECT_TRUE(connected) << title.Cstr();
      }
      seen.push_back({title.Cstr(), has});
    }
    Message sub;
    for (uint32 i = 0; m.FindMessage("_subs", i, sub) == korvel::B_NO_ERROR; i++) walk(sub);
  };
  walk(*layout());
  // Fatal on purpose: the lines below index the list up to 4.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(seen[0].hasServer);   // top
  EXPECT_TRUE(seen[1].hasServer);   // deep
  EXPECT_TRUE(seen[2].hasServer);   // below
  EXPECT_TRUE(seen[3].hasServer);   // above
  EXPECT_FALSE(seen[4].hasServer);  // other
  // The shared archive itself was not changed.
  EXPECT_FALSE(deep()->HasName("server"));
}

TEST(VexoStandardWindowLayoutsTest, PongsQueuedBeforeADrainAreHandledInArrivalOrder) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  std::unique_ptr<RecordingWindow> w(f.NewWindow());
  ASSERT_NE(w, nullptr);
  w->QueueHostPong(Pong([](Message& m) { (void)m.AddMessage("layoutdata", Layout({"first"})); }));
  // A null pong takes a place in the queue like the others, so the length is 3, but it must
  // restore nothing and must not stop the pong behind it.
  w->QueueHostPong(MessageRef());
  w->QueueHostPong(Pong([](Message& m) { (void)m.AddMessage("layoutdata", Layout({"second"})); }));
  // Checked before the event loop runs: queuing alone handles nothing.
  EXPECT_EQ(w->GetPongQueueLength(), 3);
  ASSERT_TRUE(WaitFor([&] { return gRestored.size() >= 2; }));
  // One further pass gives an unwanted extra restore the chance to show up before the list is
  // compared.
  ASSERT_TRUE(testing::RunEventLoopPass());
  EXPECT_EQ(gRestored, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(w->GetPongQueueLength(), 0);
}

TEST(VexoStandardWindowLayoutsTest, LayoutDataLoadsCompressedAtMostTwiceAndWithinTheCap) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  std::unique_ptr<RecordingWindow> w(f.NewWindow());
  ASSERT_NE(w, nullptr);
  const MessageRef layout = Layout({"data"});
  // A layout inflating to more than a message may hold.
  MessageRef huge = Layout({"huge"});
  // 65 MiB of zeros deflate to a tiny fraction of that, so the data sent is small and it is the
  // inflated size that has to be refused.
  std::vector<korvel::uint8> padding(65 * 1024 * 1024, 0);
  (void)huge()->AddData("padding", korvel::TYPE_CODE_RAW, padding.data(),
                        static_cast<uint32>(padding.size()));
  struct Case {
    const char* label;
    MessageRef data;
    bool loads;
  };
  // The first entry passes the layout message directly, the others wrap bytes in a carrier. After
  // three deflations, two inflations still leave deflated bytes, which are no message, so that
  // case fails. The last entry inflates well but carries the wrong code.
  const std::vector<Case> cases = {
      {"layout itself", layout, true},
      {"flattened", FileData(*layout(), 0), true},
      {"compressed once", FileData(*layout(), 1), true},
      {"compressed twice", FileData(*layout(), 2), true},
      {"compressed three times", FileData(*layout(), 3), false},
      {"beyond the cap", FileData(*huge(), 1), false},
      {"not a layout", FileData(Message(korvel::FourCC("junk")), 1), false},
  };
  for (const Case& c : cases) {
    gRestored.clear();
    testing::CollectedLog log;
    const MessageRef data = c.data;
    w->QueueHostPong(Pong([&](Message& m) {
      (void)m.AddMessage("layoutdata", data);
      (void)m.AddBool("dieafter", false);
    }));
    ASSERT_TRUE(WaitFor([&] { return w->GetPongQueueLength() == 0; })) << c.label;
    ASSERT_TRUE(testing::RunEventLoopPass());
    // Each case has exactly one outcome: one window restored and no error line, or nothing
    // restored and one error line.
    EXPECT_EQ(gRestored.size(), c.loads ? 1u : 0u) << c.label;
    EXPECT_EQ(Logged(log, "Error loading .okvLayout data from server!"), c.loads ? 0 : 1) << c.label;
  }
}

TEST(VexoStandardWindowLayoutsTest, FilesAreReadInOrderAndTheLastLoadDecidesTheQuit) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  const std::string good = f.Path("Good.okvLayout");
  const std::string project = f.Path("Show.okvProject");
  const std::string bare = f.Path("Bare.okvProject");
  const std::string other = f.Path("Other.okvLayout");
  const std::string unavailable = f.Path("Unavailable.okvLayout");
  const std::string missing = f.Path("Missing.okvLayout");
  ASSERT_EQ(WriteSettingsFile(good.c_str(), *Layout({"good"})(), 9), korvel::B_NO_ERROR);
  Message projectFile(VexoStandardWindow::kProjectFileCode);
  (void)projectFile.AddMessage("layout", Layout({"from project"}));
  ASSERT_EQ(WriteSettingsFile(project.c_str(), projectFile, 9), korvel::B_NO_ERROR);
  ASSERT_EQ(WriteSettingsFile(bare.c_str(), Message(VexoStandardWindow::kProjectFileCode), 9),
            korvel::B_NO_ERROR);
  {
    // The extension says layout but the message code does not, which shows that the content
    // decides whether a file is passed over.
    Message m(korvel::FourCC("abcd"));
    (void)m.AddMessage("_subs", WindowArchive("ignored"));
    ASSERT_EQ(WriteSettingsFile(other.c_str(), m, 0), korvel::B_NO_ERROR);
  }
  // A proper layout file whose only archive has a code that opens no window. It is read without an
  // error, yet it does not count as a load.
  Message none(VexoStandardWindow::kLayoutFileCode);
  (void)none.AddMessage("_subs", WindowArchive("nowhere", korvel::FourCC("vxx1")));
  ASSERT_EQ(WriteSettingsFile(unavailable.c_str(), none, 9), korvel::B_NO_ERROR);

  // The boxes field is compared with the number of logged load errors, not with message box
  // widgets.
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> restored;
    int boxes;
    bool quits;
  };
  // In the first case the missing file gives one error, the next two are passed over silently, and
  // the project at the end loads, so the window quits. In the second the good layout opens its
  // window, but the last file loads nothing, so the opener stays.
  const std::vector<Case> cases = {
      {"unreadable, other kind, bare project, then a project",
       {missing, other, bare, project}, {"from project"}, 1, true},
      {"loaded then nothing to load", {good, unavailable}, {"good"}, 0, false},
      {"nothing loads", {missing, missing}, {}, 2, false},
      {"a layout file", {good}, {"good"}, 0, true},
  };
  for (const Case& c : cases) {
    gRestored.clear();
    testing::CollectedLog log;
    // A new opener for each case, since one that quits deletes itself; the guarded pointer lets
    // the waits below notice that.
    QPointer<RecordingWindow> w = f.NewWindow();
    ASSERT_TRUE(w);
    QStringList files;
    for (const std::string& s : c.files) files << QString::fromStdString(s);
    // No host link: the opening window is the only one replaced.
    w->ExclusiveOpenLayout(files, true);
    // The name is kept only when a single file was opened. With several files no one name fits,
    // and it is empty.
    EXPECT_STREQ(w->GetLayoutFileName().Cstr(), (c.files.size() == 1) ? c.files[0].c_str() : "")
        << c.label;
    // A window that quits may be gone as soon as its pong has been handled.
    ASSERT_TRUE(WaitFor([&] { return w.isNull() || w->GetPongQueueLength() == 0; })) << c.label;
    ASSERT_TRUE(testing::RunEventLoopPass());
    EXPECT_EQ(gRestored, c.restored) << c.label;
    EXPECT_EQ(Logged(log, "Error loading Layout settings file"), c.boxes) << c.label;
    if (c.quits) {
      EXPECT_TRUE(WaitFor([&] { return w.isNull() || w->IsQuitting(); })) << c.label;
    } else {
      EXPECT_FALSE(w->IsQuitting()) << c.label;
      delete w;
    }
  }
}

TEST(VexoStandardWindowLayoutsTest, OpenMoreKeepsTheWindowAndTheStoredServersWithLoadPorts) {
  if (testing::RunInOwnProcess()) return;
  Fixture f;
  std::unique_ptr<RecordingWindow> w(f.NewWindow());
  ASSERT_NE(w, nullptr);
  const std::string path = f.Path("Stored.okvLayout");
  MessageRef layout = Layout({"stored"});
  MessageRef sub;
  // The reference shares the message inside the layout, so the server text added through it ends
  // up in the file written below.
  ASSERT_EQ(layout()->FindMessage("_subs", sub), korvel::B_NO_ERROR);
  (void)sub()->AddString("server", "127.0.0.9:3");
  ASSERT_EQ(WriteSettingsFile(path.c_str(), *layout(), 9), korvel::B_NO_ERROR);
  w->NoteServerText(korvel::String("127.0.0.1:5"));
  // Without load ports the opened window takes the opener's server, ending in port 5; with them it
  // keeps the one stored in the file, ending in port 3.
  for (bool loadPorts : {false, true}) {
    gRestored.clear();
    w->OpenLayout(QStringList() << QString::fromStdString(path), loadPorts);
    ASSERT_TRUE(WaitFor([&] { return gRestored.size() == 1; }));
    std::vector<RecordingWindow*> all = testing::RecordingWindowsOfType(kType);
    RecordingWindow* opened = nullptr;
    for (RecordingWindow* r : all) {
      // The opener has the same type, so it is ruled out by pointer before the title is compared.
      if (r != w.get() && r->GetCustomWindowTitle() == QStringLiteral("stored")) opened = r;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->GetCurrentServerText().Cstr(), loadPorts ? "127.0.0.9:3" : "127.0.0.1:5");
    EXPECT_FALSE(w->IsQuitting());
    // Removed before the next pass, which would otherwise find two windows with this title.
    delete opened;
  }
  EXPECT_EQ(w->MigrateWindows(nullptr, nullptr), korvel::B_ERROR);  // no host link
}

TEST(VexoStandardWindowLayoutsTest, AnExclusiveOpenQuitsTheOtherWindowsBeforeItsWindowsOpen) {
  if (testing::RunInOwnProcess()) return;
  // This test needs a host daemon and so does without the fixture; it clears the list itself and
  // declares its locals in the fixture's order, for the same order of destruction.
  gRestored.clear();
  testing::HostSetup setup(false);
  ASSERT_TRUE(setup.StartAndWait());
  testing::ApplicationDeleter deleter;
  WindowsDeleter windows;
  testing::ScopedRecordingTypes types{{kType, &CreateTitleRecordingWindow}};
  QPointer<RecordingWindow> a = testing::NewRecordingWindow(kType);
  QPointer<RecordingWindow> b = testing::NewRecordingWindow(kType);
  ASSERT_TRUE(a && b);
  a->SetCustomWindowTitle(QStringLiteral("Opener"));
  b->SetCustomWindowTitle(QStringLiteral("Other"));
  a->ShowWindow();
  b->ShowWindow();
  // The commands below travel through the host daemon, so both windows must be on it first or one
  // could miss them.
  ASSERT_TRUE(WaitFor([&] { return testing::AllOnHost({a.data(), b.data()}); }));

  // A migration with neither text: every other window leaves its servers.
  b->NoteServerText(korvel::String("127.0.0.1:6"));
  ASSERT_EQ(a->MigrateWindows(nullptr, nullptr), korvel::B_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return b->Received(kWindowCommandMigrate) == 1; }));
  EXPECT_STREQ(b->GetReconnectTarget().Cstr(), "");

  // A layout with two windows at their own places, one minimised.
  const std::string path = setup.home.Path() + "/Two.okvLayout";
  MessageRef layout = Layout({"North", "South"});
  MessageRef sub;
  // Index 1 is the second archive, South, the only one to be given the minimised mode.
  ASSERT_EQ(layout()->FindMessage("_subs", 1, sub), korvel::B_NO_ERROR);
  (void)sub()->AddInt32("wmode", static_cast<int32>(kWindowModeMinimized));
  ASSERT_EQ(WriteSettingsFile(path.c_str(), *layout(), 9), korvel::B_NO_ERROR);
  gRestored.clear();
  a->ExclusiveOpenLayout(QStringList() << QString::fromStdString(path), false);
  EXPECT_STREQ(a->GetLayoutFileName().Cstr(), path.c_str());
  // Only the host daemon's answer opens the layout; the daemon sent the other window its quit
  // first (the two links are read apart, so which arrives first here is not fixed).
  EXPECT_TRUE(gRestored.empty());
  ASSERT_TRUE(WaitFor([&] { return gRestored.size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return b.isNull() || b->IsQuitting(); }));
  // Both old windows must be gone before windows are listed by type, or they would be counted
  // along with the two from the layout.
  ASSERT_TRUE(WaitFor([&] { return a.isNull() && b.isNull(); }));
  std::vector<RecordingWindow*> opened = testing::RecordingWindowsOfType(kType);
  ASSERT_EQ(opened.size(), 2u);
  std::vector<VexoStandardWindow*> shots;
  for (RecordingWindow* r : opened) {
    const bool south = r->GetCustomWindowTitle() == QStringLiteral("South");
    EXPECT_EQ((r->GetWindowMode() & kWindowModeMinimized) != 0, south);
    shots.push_back(r);
  }
  // A fatal failure inside a helper only leaves the helper; this wrapper makes it end the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(testing::SaveWindowsScreenshot(shots, QStringLiteral("exclusive-open.png")));
  for (RecordingWindow* r : opened) delete r;
}

}  // namespace
}  // namespace vexo
