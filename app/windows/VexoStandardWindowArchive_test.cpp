// The console window's archive, offscreen: its fields written and read back (mistyped ones give
// the defaults), the initial message handled once from the event loop, a restore into a window
// connected to the simulator's daemons (links and pending reconnection dropped, even for the same
// server), Clone's titles and visible copies, and Rename.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/VexoLineEdit.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowSwitchingTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::RecordingWindow;
using testing::WaitFor;

// Archives handed to these windows must carry this code as their type; the end of the first test
// shows one made with '1' being refused.
constexpr uint32 kType = WindowTypeCode('9');

// The cast gives a window only if the factory makes a RecordingWindow for kType, so a
// ScopedRecordingTypes naming kType has to be alive at the call. Anything else comes back as null,
// which the tests check before using the window.
std::unique_ptr<RecordingWindow> MakeRecordingWindow() {
  return std::unique_ptr<RecordingWindow>(dynamic_cast<RecordingWindow*>(
      CreateVexoWindow(testing::ConsoleArguments(), kType, kAllWindowTypesMask)));
}

// Each case takes one fresh window through a whole round: restore from a hand-made archive, two
// event loop passes for the initial message, then a save that is read field by field. A fresh
// window per case matters because a missing or mistyped server leaves the window's server text as
// it was, so the expected empty text holds only if nothing was set earlier.
TEST(VexoStandardWindowArchiveTest, FieldsAreReadAndWrittenAndMistypedOnesGiveTheDefaults) {
  // A true result ends the body here; the rest runs only where the call returns false.
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  // Locals are destroyed in reverse order, so this registration goes before the deleter and the
  // setup it was declared after.
  testing::ScopedRecordingTypes types({{kType, &testing::CreateRecordingWindow<kType>}});
  const uint32 kInitCode = korvel::FourCC("Tst1");
  struct Case {
    const char* label;
    std::function<void(Message&)> fill;
    std::string server;
    std::string upload;
    int buttons;
    bool initial;
  };
  // SetFromArchive calls ConnectTo only when connected is true and the server has characters. The
  // second and third rows each miss one of the two, so they end in NoteServerText and no link
  // starts.
  const std::vector<Case> cases = {
      {"nothing", [](Message&) {}, "", "", 0, false},
      {"server kept without connecting",
       [](Message& a) {
         (void)a.AddString("server", "127.0.0.1:77");
         (void)a.AddBool("connected", false);
       },
       "127.0.0.1:77", "", 0, false},
      {"connected without a server",
       [](Message& a) {
         (void)a.AddString("server", "");
         (void)a.AddBool("connected", true);
       },
       "", "", 0, false},
      {"mistyped",
       [](Message& a) {
         (void)a.AddInt32("server", 5);
         (void)a.AddString("connected", "yes");
         (void)a.AddInt32("uploadproject", 1);
         (void)a.AddString("cub", "button");
         (void)a.AddString("vxsw_initmsg", "hello");
       },
       "", "", 0, false},
      {"project, buttons and initial message",
       [&](Message& a) {
         (void)a.AddString("uploadproject", "/shows/Opening.okvProject");
         // The first button gets no label and the second gets "Go", so finding "Go" at index 1
         // after the save proves the order; swapped buttons would put it at index 0.
         MessageRef first = korvel::GetMessageFromPool(korvel::FourCC("cub1"));
         MessageRef second = korvel::GetMessageFromPool(korvel::FourCC("cub2"));
         (void)second()->AddString("cub_lab0", "Go");
         (void)a.AddMessage("cub", first);
         (void)a.AddMessage("cub", second);
         (void)a.AddMessage("vxsw_initmsg", korvel::GetMessageFromPool(kInitCode));
       },
       "", "/shows/Opening.okvProject", 2, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RecordingWindow> w = MakeRecordingWindow();
    ASSERT_NE(w, nullptr);
    Message archive(kType);
    c.fill(archive);
    // Starts at a value no case expects, so the 0 checked below must have been written by the
    // restore.
    uint32 mode = 99;
    ASSERT_EQ(0, w->SetFromArchive(archive, mode)) << c.label;
    EXPECT_EQ(mode, 0u) << c.label;
    EXPECT_EQ(std::string(w->GetCurrentServerText().Cstr()), c.server) << c.label;
    EXPECT_FALSE(w->IsLinkConnecting(kMixerLinkTag) || w->IsLinkConnecting(kProjectServerLinkTag))
        << c.label;
    EXPECT_FALSE(w->IsConnectedOrConnecting()) << c.label;
    EXPECT_EQ(std::string(w->GetProjectFileToUpload().Cstr()), c.upload) << c.label;
    ASSERT_NE(w->GetCustomUtilityButtonsRow(), nullptr) << c.label;
    EXPECT_EQ(w->GetCustomUtilityButtonsRow()->GetButtons().GetNumItems(),
              static_cast<uint32>(c.buttons))
        << c.label;
    // The initial message waits for the event loop, and comes once.
    EXPECT_EQ(w->GetInitialMessage().IsValid(), c.initial) << c.label;
    EXPECT_EQ(w->Received(kInitCode), 0) << c.label;
    ASSERT_TRUE(testing::RunEventLoopPass());
    // A second pass gives a wrongly repeated delivery the chance to show up in the count.
    ASSERT_TRUE(testing::RunEventLoopPass());
    EXPECT_EQ(w->Received(kInitCode), c.initial ? 1 : 0) << c.label;
    EXPECT_FALSE(w->GetInitialMessage().IsValid()) << c.label;
    // HandleInitMessage clears the stored message before passing it on, so a direct call now finds
    // nothing and the count must stay the same.
    w->HandleInitMessage();
    EXPECT_EQ(w->Received(kInitCode), c.initial ? 1 : 0) << c.label;

    // Written back: the server, not connected, the buttons in order; the one-shot fields not.
    Message saved;
    ASSERT_EQ(0, w->SaveToArchive(saved)) << c.label;
    korvel::String server;
    // Starts true so that the false expected below can come only from the saved field.
    bool connected = true;
    EXPECT_EQ(0, saved.FindString("server", server)) << c.label;
    EXPECT_EQ(std::string(server.Cstr()), c.server) << c.label;
    EXPECT_EQ(0, saved.FindBool("connected", connected)) << c.label;
    EXPECT_FALSE(connected) << c.label;
    EXPECT_FALSE(saved.HasName("uploadproject")) << c.label;
    EXPECT_FALSE(saved.HasName("vxsw_initmsg")) << c.label;
    std::vector<std::string> labels;
    MessageRef b;
    // The index walks the values of the repeated "cub" field and the loop ends at the first index
    // without one. The label is declared inside the loop, so a button without "cub_lab0" adds an
    // empty string, not the label before it.
    for (uint32 i = 0; saved.FindMessage("cub", i, b) == 0; i++) {
      korvel::String label;
      (void)b()->FindString("cub_lab0", label);
      labels.push_back(label.Cstr());
    }
    EXPECT_EQ(labels.size(), static_cast<size_t>(c.buttons)) << c.label;
    if (c.buttons == 2) {
      EXPECT_EQ(labels[1], "Go");
    }
    // Comes before the unique_ptr destroys the window at the end of the pass; keep that order for
    // windows added here.
    w->AboutToDelete();
  }

  // An archive of another type is refused and changes nothing.
  std::unique_ptr<RecordingWindow> w = MakeRecordingWindow();
  ASSERT_NE(w, nullptr);
  // A server text is set first so that a change would be visible. The base class refuses the
  // archive before the links are dropped or any field here is read, so port 12 stays and 13 is
  // never taken.
  w->NoteServerText("127.0.0.1:12");
  Message other(WindowTypeCode('1'));
  (void)other.AddString("server", "127.0.0.1:13");
  uint32 mode = 0;
  EXPECT_EQ(-1, w->SetFromArchive(other, mode));
  EXPECT_STREQ(w->GetCurrentServerText().Cstr(), "127.0.0.1:12");
  w->AboutToDelete();
}

class VexoStandardWindowArchiveLinksTest : public testing::WindowLinksTest {};

TEST_F(VexoStandardWindowArchiveLinksTest,
       ARestoreDropsTheLinksAndAPendingReconnectionEvenForTheSameServer) {
  if (testing::RunInOwnProcess()) return;
  StartServers();
  StartWindow(true);
  ConnectAndWait();
  const std::string server = testing::Text(_servers->Instance());

  // The running window's archive says connected, to its server.
  Message archive;
  // The connected field is true when the window is connected or connecting, or when either link is
  // still being set up.
  ASSERT_EQ(0, _w->SaveToArchive(archive));
  korvel::String saved;
  bool connected = false;
  ASSERT_EQ(0, archive.FindString("server", saved));
  ASSERT_EQ(0, archive.FindBool("connected", connected));
  EXPECT_EQ(std::string(saved.Cstr()), server);
  EXPECT_TRUE(connected);

  // The same server, not connected: both links go and nothing comes back.
  Message notConnected(archive);
  // Changes a copy, because the last step of the test needs archive still saying connected.
  ASSERT_EQ(0, notConnected.ReplaceBool(false, "connected", false));
  uint32 mode = 0;
  // The restore disconnects before it reads the server, then takes the NoteServerText branch. The
  // text is therefore kept while both links are down.
  ASSERT_EQ(0, _w->SetFromArchive(notConnected, mode));
  EXPECT_FALSE(testing::BothConnected(*_w));
  EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag) || _w->IsLinkConnecting(kProjectServerLinkTag));
  EXPECT_EQ(std::string(_w->GetCurrentServerText().Cstr()), server);

  // A window waiting to reconnect to a server that went away forgets that on a restore.
  _w->ConnectTo(server.c_str());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return testing::BothConnected(*_w); }));
  ASSERT_TRUE(_servers->StopCued());
  // The restore below proves something only if a reconnection is really pending, so the test waits
  // for that state first.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsReconnectPending(); }));
  ASSERT_EQ(0, _w->SetFromArchive(notConnected, mode));
  // The restore clears the pending flag and the attempt count and stops the timer separately. Each
  // is checked, since a timer left running could still bring the links back.
  EXPECT_FALSE(_w->IsReconnectPending());
  EXPECT_EQ(_w->GetReconnectAttempts(), 0u);
  EXPECT_FALSE(_w->GetReconnectTimer()->isActive());
  EXPECT_FALSE(_w->IsLinkConnecting(kMixerLinkTag) || _w->IsLinkConnecting(kProjectServerLinkTag));

  // Connected and the server back: the restore connects.
  ASSERT_TRUE(_servers->StartCued());
  // With connected true and a server named, this restore goes through ConnectTo.
  ASSERT_EQ(0, _w->SetFromArchive(archive, mode));
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w, *_batches)) << _servers->Outputs();
  EXPECT_EQ(std::string(_w->GetCurrentServerText().Cstr()), server);
}

// NewWindowsOfType: the windows of type that are not in before.
std::vector<RecordingWindow*> NewWindowsOfType(uint32 type,
                                               const std::vector<RecordingWindow*>& before) {
  std::vector<RecordingWindow*> found;
  for (RecordingWindow* w : testing::RecordingWindowsOfType(type)) {
    // Windows are told apart by address, so before has to be taken right before the step that
    // opens the new ones. A window deleted in between could have its address reused, and the new
    // window would be missed.
    if (std::find(before.begin(), before.end(), w) == before.end()) found.push_back(w);
  }
  return found;
}

// SaveScreenshot: the windows side by side under their titles, into the screenshot folder.
void SaveScreenshot(const std::vector<VexoStandardWindow*>& windows, const QString& name) {
  int width = 0;
  int height = 0;
  for (VexoStandardWindow* w : windows) {
    // Leaves a 10 pixel gap after each window and a 24 pixel title strip above. Two windows of 320
    // by 200 give an image of 660 by 224.
    width += w->width() + 10;
    height = std::max(height, w->height() + 24);
  }
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QPainter painter(&image);
  int x = 0;
  for (VexoStandardWindow* w : windows) {
    painter.setPen(Qt::white);
    // The "[*]" is Qt's placeholder for the modified mark and would be drawn as it stands; it is
    // removed from a copy, so the window's title is unchanged.
    painter.drawText(QRect(x, 0, w->width(), 24), Qt::AlignCenter,
                     w->windowTitle().remove(QStringLiteral("[*]")));
    painter.drawPixmap(x, 24, w->grab());
    x += w->width() + 10;
  }
  painter.end();
  // The folder is relative to the working directory. A failed ASSERT leaves only this function:
  // the calling test is marked failed but carries on.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("widget-screenshots")));
  ASSERT_TRUE(image.save(QStringLiteral("widget-screenshots/") + name));
}

// Each case clones a window and then clones the clone, so both the first number and its
// continuation are checked. The source's mode must not carry over: a hidden or minimised window
// still gives a visible clone.
TEST(VexoStandardWindowArchiveTest, CloneOpensAVisibleCopyTitledWithTheNextNumber) {
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types({{kType, &testing::CreateRecordingWindow<kType>}});
  struct Case {
    const char* label;
    const char* customTitle;  // null: none
    uint32 mode;
    bool linksUp;
    std::string clone;
    std::string cloneOfClone;
  };
  const std::string base = GetVexoWindowTypeName(kType).toStdString();
  // The clone's title comes from GetUniqueName with 2 as the number to start from. A title without
  // digits gets " #2", "Notes #7" goes on to "Notes #8", and "Take5" loses its bare digit and
  // becomes "Take #6".
  const std::vector<Case> cases = {
      {"default title, shown", nullptr, 0, false, base + " #2", base + " #3"},
      {"numbered, hidden", "Notes #7", kWindowModeHidden, false, "Notes #8", "Notes #9"},
      {"digits without #, minimised", "Take5", kWindowModeMinimized, false, "Take #6", "Take #7"},
      {"title with the server text", "Desk", 0, true, "Desk #2", "Desk #3"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RecordingWindow> w = MakeRecordingWindow();
    ASSERT_NE(w, nullptr);
    // A size set by hand lets the later size check show that the clone took it from the archive.
    w->resize(320, 200);
    if (c.customTitle != nullptr) w->SetCustomWindowTitle(QString::fromUtf8(c.customTitle));
    if (c.linksUp) {
      // Both links count as up (the title shows the server), with no server to connect to.
      w->NoteServerText("");
      w->SetLinkState(kMixerLinkTag, false, true);
      w->SetLinkState(kProjectServerLinkTag, false, true);
      // Confirms that the title bar really shows the server part, here empty. CloneThisWindow uses
      // the base class's title instead, so the clone must be "Desk #2" with no trace of " ()". The
      // empty server also sends the clone's restore to NoteServerText, so it does not try to
      // connect.
      ASSERT_TRUE(w->GetWindowTitleToDisplay().endsWith(QStringLiteral(" ()")));
    } else {
      w->NoteServerText("127.0.0.1:99");
    }
    w->SetWindowMode(c.mode);
    std::vector<RecordingWindow*> before = testing::RecordingWindowsOfType(kType);
    // The window is looked for in this process, which relies on separate-process launching being
    // off, its initial value.
    w->CloneThisWindow();
    std::vector<RecordingWindow*> made = NewWindowsOfType(kType, before);
    ASSERT_EQ(made.size(), 1u) << c.label;
    // The test takes ownership of the window that the clone opened, and of the second one below.
    std::unique_ptr<RecordingWindow> clone(made[0]);
    ASSERT_TRUE(WaitFor([&] { return clone->isVisible() && !clone->isMinimized(); })) << c.label;
    EXPECT_EQ(clone->GetCustomWindowTitle().toStdString(), c.clone) << c.label;
    // The clone keeps the server and the connection state, and this one connects nowhere.
    EXPECT_EQ(std::string(clone->GetCurrentServerText().Cstr()),
              std::string(w->GetCurrentServerText().Cstr()))
        << c.label;
    EXPECT_FALSE(clone->IsLinkConnecting(kMixerLinkTag)) << c.label;
    EXPECT_EQ(clone->size(), QSize(320, 200)) << c.label;
    if (c.customTitle == nullptr) {
      w->show();
      ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
      SaveScreenshot({w.get(), clone.get()}, QStringLiteral("VexoStandardWindow_clone.png"));
    }

    before = testing::RecordingWindowsOfType(kType);
    // Counts on from the clone's own title, so "Take #6" gives "Take #7".
    clone->CloneThisWindow();
    made = NewWindowsOfType(kType, before);
    ASSERT_EQ(made.size(), 1u) << c.label;
    std::unique_ptr<RecordingWindow> second(made[0]);
    EXPECT_EQ(second->GetCustomWindowTitle().toStdString(), c.cloneOfClone) << c.label;
    for (RecordingWindow* r : {w.get(), clone.get(), second.get()}) r->AboutToDelete();
  }
}

TEST(VexoStandardWindowArchiveTest, RenameSetsAndUploadsOnlyANewName) {
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types({{kType, &testing::CreateRecordingWindow<kType>}});
  // Never shown, so that no show or resize asks for an upload of its own.
  std::unique_ptr<RecordingWindow> w = MakeRecordingWindow();
  ASSERT_NE(w, nullptr);
  const std::string key = "wintype_" + std::to_string(kType);
  const std::string file =
      GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr() + std::string("/key_") + key;
  // Reports whether the window's state was stored since the last call. It deletes the file each
  // time, since otherwise one upload would also be counted for the cases after it.
  auto takeUpload = [&] {
    Message m;
    const bool uploaded = LoadMessageFromRegistry(key.c_str(), m) == korvel::B_NO_ERROR;
    (void)unlink(file.c_str());
    return uploaded;
  };
  const QString defaultTitle = w->GetDefaultWindowTitle();

  // The dialog asks with the default title filled in; OK with a new name sets and uploads it.
  w->RenameThisWindow();
  // The dialog is found because RenameThisWindow makes the window its parent.
  VexoInputDialog* dialog = w->findChild<VexoInputDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename Window"));
  EXPECT_EQ(dialog->GetPromptLabel()->text(),
            QStringLiteral("Please enter a name for this window."));
  EXPECT_EQ(dialog->GetLineEdit()->text(), defaultTitle);
  EXPECT_FALSE(dialog->isModal());
  dialog->GetLineEdit()->setText(QStringLiteral("Front of House"));
  // The click has to reach RenameThisWindowComplete directly, as the title is checked on the next
  // line with no event loop pass between.
  dialog->GetOkayButton()->click();
  EXPECT_EQ(w->GetCustomWindowTitle(), QStringLiteral("Front of House"));
  EXPECT_TRUE(takeUpload());
  QPointer<VexoInputDialog> gone(dialog);
  ASSERT_TRUE(WaitFor([&] {
    // An object released with deleteLater goes only when its DeferredDelete event is delivered, so
    // the wait sends those itself; the QPointer turns null once the dialog is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
  }));

  struct Case {
    const char* label;
    int result;
    std::string text;
    QString custom;  // null: none
    bool uploaded;
  };
  // The rows share one window and depend on their order, each starting from the title the row
  // before left. "Monitors" replaces "Front of House", the empty text then clears it to a null
  // title, and the last row enters the default that is now showing, which counts as no change and
  // uploads nothing.
  const std::vector<Case> cases = {
      {"the shown name again", 1, "Front of House", QStringLiteral("Front of House"), false},
      {"cancelled", 0, "Monitors", QStringLiteral("Front of House"), false},
      {"another name", 1, "Monitors", QStringLiteral("Monitors"), true},
      {"empty: the default title", 1, "", QString(), true},
      {"the default title while it shows", 1, defaultTitle.toStdString(), QString(), false},
  };
  for (const Case& c : cases) {
    w->RenameThisWindowComplete(c.result, QString::fromStdString(c.text));
    EXPECT_EQ(w->GetCustomWindowTitle(), c.custom) << c.label;
    // QString compares null and empty as equal, so the line above cannot tell them apart. The
    // difference matters because the rename code falls back to the default title only when the
    // custom one is null.
    EXPECT_EQ(w->GetCustomWindowTitle().isNull(), c.custom.isNull()) << c.label;
    EXPECT_EQ(takeUpload(), c.uploaded) << c.label;
  }
  EXPECT_EQ(w->GetWindowTitleToDisplay(), defaultTitle);
  w->AboutToDelete();
}

}  // namespace
}  // namespace vexo
