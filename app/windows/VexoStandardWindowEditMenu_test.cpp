// The console window's Edit menu against a real list widget as the clipboard target, offscreen:
// wording and states follow the target, focus that moves to a plain button leaves the list as
// the target, a closed list leaves the menu as it was, and the Paste text from the clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "app/db/DBObjectMessage.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoListWidget.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace {

using testing::WaitFor;

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// The list's items as the test sets them; records the requests that reach it.
class RecordingTarget : public IClipboardTarget {
 public:
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override {
    selectedCount += selected;
    markedCount += marked;
    return actions;
  }
  status_t NewRequested() override { return Note("new"); }
  status_t DuplicateRequested() override { return Note("duplicate"); }
  status_t DeleteRequested(bool byKey) override { return Note(byKey ? "delete-key" : "delete"); }
  status_t CopyRequested() override { return Note("copy"); }
  status_t PasteRequested() override { return Note("paste"); }
  status_t SelectAllRequested() override { return Note("selectall"); }
  status_t SelectRequested() override { return Note("select"); }
  QString GetClipboardItemTypeName(bool plural) const override {
    return plural ? QStringLiteral("Cues") : QStringLiteral("Cue");
  }
  status_t Note(const char* what) {
    calls.push_back(what);
    return korvel::B_NO_ERROR;
  }

  uint32 actions = 0;
  uint32 selected = 0;
  uint32 marked = 0;
  std::vector<std::string> calls;
};

struct EditWindow {
  EditWindow()
      : window(new VexoStandardWindow(WindowTypeCode('9'), testing::ProgramArguments(),
                                      kAllWindowTypesMask, nullptr, Qt::WindowFlags())) {
    auto* layout = new QVBoxLayout(window->GetContentArea());
    list = new VexoListWidget(false, 1, QStringList() << QStringLiteral("Name"), nullptr,
                              window->GetContentArea(), &target);
    button = new QPushButton(QStringLiteral("Plain"), window->GetContentArea());
    layout->addWidget(list);
    layout->addWidget(button);
    window->show();
    window->activateWindow();
  }
  std::string Text(const char* entry) const {
    return window->GetMenuAction(entry)->text().toStdString();
  }
  bool Enabled(const char* entry) const { return window->GetMenuAction(entry)->isEnabled(); }
  // FocusList: the list takes the focus (which asks for a menu update) and the update has run.
  bool FocusList() {
    list->setFocus(Qt::OtherFocusReason);
    return WaitFor(
        [&] { return list->hasFocus() && Text("Copy").find("Cue") != std::string::npos; });
  }

  RecordingTarget target;
  QPointer<VexoStandardWindow> window;
  QPointer<VexoListWidget> list;
  QPushButton* button;
};

struct WordingCase {
  uint32 selected;
  const char* copy;        // Copy, and Delete, Lock and the other item entries alike
  const char* edited;      // the Status line's item name
};

TEST(VexoStandardWindowEditMenuTest, EntriesReadWithTheTargetsItemNamesAndFollowItsActionBits) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  QApplication::clipboard()->clear();
  EditWindow e;
  ASSERT_TRUE(WaitFor([&] { return e.window->isActiveWindow(); }));

  ASSERT_TRUE(e.FocusList());

  const WordingCase cases[] = {{1, "Copy Cue", "Cue"}, {3, "Copy Cues", "Cues"},
                               {0, "Copy Cues", "Cues"}};
  for (const WordingCase& c : cases) {
    SCOPED_TRACE(c.selected);
    e.target.selected = c.selected;
    e.target.marked = 2;
    e.target.actions = kClipboardActionCopy | kClipboardActionDelete | kClipboardActionLock |
                       kClipboardActionFilter;
    e.list->UpdateEditMenu();
    ASSERT_TRUE(WaitFor([&] { return e.Text("Copy") == c.copy; }));
    const std::string item = c.edited;
    EXPECT_EQ(e.Text("Delete"), "Delete " + item);
    EXPECT_EQ(e.Text("Lock"), "Lock " + item);
    EXPECT_EQ(e.Text("Disable"), "Disable " + item);
    EXPECT_EQ(e.Text("New"), "New Cue");
    EXPECT_EQ(e.Text("Select All"), "Select All Cues");
    EXPECT_EQ(e.Text("Select"), "Select Cues...");
    EXPECT_EQ(e.Text("Paste"), "Paste Cues");
    // The subcue and batch entries keep their texts.
    EXPECT_EQ(e.Text("Individualize Subcues"), "Individualize Subcues");
    EXPECT_EQ(e.Text("Batch Modify Control Point Entries"), "Batch Modify Control Point Entries...");
    EXPECT_TRUE(e.Enabled("Copy"));
    EXPECT_TRUE(e.Enabled("Delete"));
    EXPECT_TRUE(e.Enabled("Lock"));
    EXPECT_TRUE(e.Enabled("Batch Modify Control Point Entries"));
    EXPECT_FALSE(e.Enabled("Paste"));
    EXPECT_FALSE(e.Enabled("New"));
    EXPECT_FALSE(e.Enabled("Unlock"));
    EXPECT_FALSE(e.Enabled("Share Subcues"));
    // The status line reads the counts of the update.
    ASSERT_TRUE(WaitFor([&] {
      return e.window->GetEditSelectStatusString().toStdString().find(item) != std::string::npos;
    }));
  }
}

TEST(VexoStandardWindowEditMenuTest, RequestsGoToTheLastTargetAndAClosedTargetLeavesTheMenu) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  EditWindow e;
  ASSERT_TRUE(WaitFor([&] { return e.window->isActiveWindow(); }));
  e.target.selected = 1;
  e.target.actions = kClipboardActionCopy | kClipboardActionLock;

  // Without a target every request is dropped.
  e.window->CopyRequested();
  EXPECT_EQ(e.window->GetClipboardTarget(), nullptr);

  ASSERT_TRUE(e.FocusList());
  EXPECT_EQ(e.window->GetClipboardTarget(), static_cast<IClipboardTarget*>(e.list.data()));

  // The focus goes to a plain button: Copy still copies from the list.
  e.button->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(WaitFor([&] { return e.button->hasFocus(); }));
  EXPECT_EQ(e.window->GetClipboardTarget(), static_cast<IClipboardTarget*>(e.list.data()));
  e.window->GetMenuAction("Copy")->trigger();
  e.window->DeleteRequestedAux();
  e.window->DeleteRequested(true);
  EXPECT_EQ(e.target.calls, (std::vector<std::string>{"copy", "delete", "delete-key"}));

  // A target that refuses Lock (the default) gets the request, and the menu still follows it.
  e.target.selected = 3;
  e.target.actions = kClipboardActionPaste;
  e.window->LockItemsRequested();
  ASSERT_TRUE(WaitFor([&] { return e.Text("Copy") == "Copy Cues"; }));
  EXPECT_FALSE(e.Enabled("Copy"));
  EXPECT_TRUE(e.Enabled("Paste"));

  // Closing the list leaves the window without a target and the entries as they were.
  delete e.list.data();
  EXPECT_EQ(e.window->GetClipboardTarget(), nullptr);
  e.window->UpdateEditMenuFor(nullptr);
  e.window->CopyRequested();
  QApplication::processEvents();
  EXPECT_EQ(e.Text("Copy"), "Copy Cues");
  EXPECT_TRUE(e.Enabled("Paste"));
  EXPECT_EQ(e.target.calls.size(), 3u);
}

TEST(VexoStandardWindowEditMenuTest, PasteNamesTheProgramsClipboardObjectAndDefaultsOtherwise) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  EditWindow e;
  ASSERT_TRUE(WaitFor([&] { return e.window->isActiveWindow(); }));
  e.target.actions = kClipboardActionPaste;
  ASSERT_TRUE(e.FocusList());

  auto pasteTextWith = [&](QMimeData* mime) {
    QApplication::clipboard()->setMimeData(mime);
    e.window->GetMenuAction("Paste")->setText(QString());
    e.list->UpdateEditMenu();
    EXPECT_TRUE(WaitFor([&] { return !e.Text("Paste").empty(); }));
    return e.Text("Paste");
  };

  korvel::Message described(1);
  ASSERT_EQ(0, AddDBObjectDescription(described, "Cue 12", "Three Cues"));
  EXPECT_EQ(pasteTextWith(CreateMimeData(0, "cue", described, QStringLiteral("x"))),
            "Paste Three Cues");

  // The program's data without a description, another program's text, and a payload whose
  // message is cut short all leave the default wording.
  korvel::Message bare(1);
  ASSERT_EQ(0, bare.AddInt32("n", 5));
  EXPECT_EQ(pasteTextWith(CreateMimeData(0, "cue", bare, QStringLiteral("x"))), "Paste Cues");
  auto* text = new QMimeData;
  text->setText(QStringLiteral("plain words"));
  EXPECT_EQ(pasteTextWith(text), "Paste Cues");
  QMimeData* full = CreateMimeData(0, "cue", described, QStringLiteral("x"));
  ASSERT_NE(full, nullptr);
  QByteArray bytes = full->data(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE));
  delete full;
  bytes.chop(bytes.size() / 3);
  auto* cut = new QMimeData;
  cut->setData(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE), bytes);
  EXPECT_EQ(pasteTextWith(cut), "Paste Cues");
}

}  // namespace
}  // namespace vexo
