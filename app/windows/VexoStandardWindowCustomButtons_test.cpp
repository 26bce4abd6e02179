/*
 * Drives the utility bar through real windows and checks that its button list, its layout and its
 * upload requests stay in step. Each test runs in its own process and builds the application
 * before any window. Buttons are mostly made from small archives, then changed through button
 * signals, a drag between two windows, a keyed command or a saved state. Two readers, one over the
 * bar's list and one over its layout, return labels in order so that the two can be compared. A
 * signal spy counts the upload requests that each change causes.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoCustomUtilityButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace {

using testing::MakeApplication;
using testing::ProgramArguments;
using testing::RunInOwnProcess;

// A window with the standard bar behaviour (no hooks replaced).
class PlainWindow : public VexoStandardWindow {
 public:
  PlainWindow()
      : VexoStandardWindow(WindowTypeCode('9'), ProgramArguments(), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags()) {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
  }
};

CustomUtilityButtonsWidget* Bar(VexoStandardWindow& w) { return w.GetCustomUtilityButtonsRow(); }

// A button archive with that label and key.
korvel::Message Archive(const char* label, const char* key) {
  // The label comes back as labels[0] and the key as keyString. An empty key makes a button that
  // the tests tell apart by label alone.
  korvel::Message m;
  (void)m.AddString("cub_lab0", label);
  (void)m.AddString("cub_key", key);
  return m;
}

// Reads the bar's own list, which changes as soon as a button is moved or removed; the layout can
// lag behind after a removal.
std::vector<std::string> Labels(CustomUtilityButtonsWidget* bar) {
  std::vector<std::string> out;
  for (uint32 i = 0; i < bar->GetButtons().GetNumItems(); i++) {
    out.push_back(bar->GetButtons()[i]->labels[0].toStdString());
  }
  return out;
}

// The labels in the order the bar's layout shows them.
std::vector<std::string> LaidOut(CustomUtilityButtonsWidget* bar) {
  std::vector<std::string> out;
  QLayout* l = bar->layout();
  for (int i = 0; i < l->count(); i++) {
    QWidget* c = l->itemAt(i)->widget();
    // findChild searches descendants and not the widget itself, so a button counts only when it
    // sits inside the widget the layout holds. Items without a widget, or without a button inside,
    // are skipped.
    auto* b = (c != nullptr) ? c->findChild<VexoCustomUtilityButtonWidget*>() : nullptr;
    if (b != nullptr) out.push_back(b->labels[0].toStdString());
  }
  return out;
}

// Runs the event loop until done() holds or the bound passes.
template <class F>
bool WaitFor(F done) {
  // The bound is 500 rounds, not a fixed time: 10 ms is the most a round spends on events, and
  // processEvents returns sooner when none are pending.
  for (int i = 0; i < 500 && !done(); i++) {
    // processEvents does not deliver deleteLater requests made outside a running event loop, so
    // they are sent explicitly. Without this, removed buttons would stay in the layout and the
    // waits for it would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The condition is evaluated once more after the loop, so it must be cheap to repeat and free of
  // side effects.
  return done();
}

TEST(CustomUtilityBarTest, AddsMovesAndRemovesButtonsAndAsksForUploads) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  PlainWindow w;
  w.show();
  CustomUtilityButtonsWidget* bar = Bar(w);
  QSignalSpy uploads(bar, &CustomUtilityButtonsWidget::StateUploadRequested);
  EXPECT_TRUE(bar->isHidden());

  // From the Layout menu: a new button with its editor open.
  w.AddCustomUtilityButton();
  EXPECT_FALSE(bar->isHidden());
  ASSERT_EQ(1u, bar->GetButtons().GetNumItems());
  VexoCustomUtilityButtonWidget* first = bar->GetButtons()[0];
  EXPECT_NE(nullptr, first->GetEditor());
  EXPECT_EQ(16, first->font().pixelSize());
  EXPECT_EQ(1, uploads.count());
  first->labels[0] = QStringLiteral("A");
  for (const char* l : {"B", "C"}) {
    const korvel::Message a = Archive(l, "");
    ASSERT_NE(nullptr, bar->AddButton(&a));
  }
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), LaidOut(bar));

  // Past either end nothing moves and nothing is asked.
  uploads.clear();
  // From A, B, C, moving C left gives A, C, B, and moving A right then gives C, A, B. Only these
  // two moves ask for an upload, one each; the two attempts past the ends add none.
  VexoCustomUtilityButtonWidget* last = bar->GetButtons()[2];
  emit first->MoveButtonLeft();
  emit last->MoveButtonRight();
  EXPECT_EQ(0, uploads.count());
  emit last->MoveButtonLeft();
  EXPECT_EQ((std::vector<std::string>{"A", "C", "B"}), Labels(bar));
  EXPECT_EQ(Labels(bar), LaidOut(bar));
  emit first->MoveButtonRight();
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), Labels(bar));
  EXPECT_EQ(Labels(bar), LaidOut(bar));
  EXPECT_EQ(2, uploads.count());
  // A settings change asks too.
  first->SettingsChanged(true);
  EXPECT_EQ(3, uploads.count());

  // A button removes itself from within its own signal; the last one hides the bar.
  uploads.clear();
  emit first->RemoveButton();
  EXPECT_EQ((std::vector<std::string>{"C", "B"}), Labels(bar));
  EXPECT_EQ(1, uploads.count());
  // The list is checked at once but the layout is waited for: a button cannot be deleted while its
  // own signal is still being emitted, so its widget goes later.
  EXPECT_TRUE(WaitFor([&] { return LaidOut(bar).size() == 2; }));
  bar->RemoveButtonAux(first, false);  // no longer there
  EXPECT_EQ(1, uploads.count());
  // Two buttons are left here, yet removing them together asks for one upload, taking the count
  // from 1 to 2.
  emit bar->GetButtons()[0]->RemoveAllButtons();
  EXPECT_TRUE(bar->GetButtons().IsEmpty());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(2, uploads.count());
  EXPECT_TRUE(WaitFor([&] { return LaidOut(bar).empty(); }));
  const korvel::Message again = Archive("D", "");
  ASSERT_NE(nullptr, bar->AddButton(&again));
  EXPECT_FALSE(bar->isHidden());
}

// Window a's buttons One and Two are dropped on window b, which already has Own. The drop appends
// them after Own with their keys, leaves a's bar unchanged and asks for one upload for the whole
// drop, not one per button.
TEST(CustomUtilityBarTest, DraggingTheBarOntoAnotherWindowAppendsCopies) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  testing::DragRecorder drags;
  PlainWindow a;
  PlainWindow b;
  EXPECT_EQ(-1, a.StartCustomUtilityButtonsDrag(Bar(a))) << "no buttons, no drag";
  for (const char* l : {"One", "Two"}) {
    const korvel::Message m = Archive(l, l);
    ASSERT_NE(nullptr, Bar(a)->AddButton(&m));
  }
  const korvel::Message own = Archive("Own", "own");
  ASSERT_NE(nullptr, Bar(b)->AddButton(&own));
  ASSERT_EQ(0, a.StartCustomUtilityButtonsDrag(Bar(a)));
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_EQ(Bar(a), drags.sources[0]);
  // The spy starts after b's own button was added, so it counts only what the drops cause.
  QSignalSpy uploads(Bar(b), &CustomUtilityButtonsWidget::StateUploadRequested);
  EXPECT_EQ(korvel::B_NO_ERROR, b.PutCustomUtilityButtonsDragObject(*drags.drags[0]));
  EXPECT_EQ((std::vector<std::string>{"Own", "One", "Two"}), Labels(Bar(b)));
  EXPECT_EQ((std::vector<std::string>{"One", "Two"}), Labels(Bar(a)));
  EXPECT_EQ("Two", Bar(b)->GetButtons()[2]->keyString.toStdString());
  EXPECT_EQ(1, uploads.count());

  // Data that is not a flattened message adds nothing but still asks for an upload; data of
  // another type is not taken.
  QMimeData garbage;
  garbage.setData(QString::fromLatin1(kCustomUtilityButtonsMimeType), QByteArray("not a message"));
  EXPECT_EQ(korvel::B_NO_ERROR, b.PutCustomUtilityButtonsDragObject(garbage));
  EXPECT_EQ(3u, Bar(b)->GetButtons().GetNumItems());
  EXPECT_EQ(2, uploads.count());
  QMimeData text;
  text.setText(QStringLiteral("One"));
  EXPECT_EQ(korvel::B_ERROR, b.PutCustomUtilityButtonsDragObject(text));
  EXPECT_EQ(2, uploads.count());
}

TEST(CustomUtilityBarTest, TheFramesCommandUpdatesCreatesAndRemovesByKey) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  PlainWindow w;
  CustomUtilityButtonsWidget* bar = Bar(w);
  // Every case starts from the same four buttons, because the previous case may have relabelled,
  // added or removed some.
  const auto reset = [&]() {
    bar->ClearButtonsAux(false);
    for (const char* k : {"stage/1", "house", "stage/2", "stage/3"}) {
      korvel::Message m = Archive(k, k);
      (void)m.AddInt32("cub_col1", 0x123456);
      // A failed ASSERT here leaves only the lambda, not the test, so the case would still go on
      // with fewer buttons.
      ASSERT_NE(nullptr, bar->AddButton(&m));
    }
  };
  const struct {
    const char* name;
    const char* key;
    int8 winaction;
    std::vector<std::string> labels;  // after the command
    bool created = false;             // the last button is new
  } cases[] = {
      {"update three", "stage/*", 1, {"X", "house", "X", "X"}},
      {"update or create, matched", "house", 0, {"stage/1", "X", "stage/2", "stage/3"}},
      {"update only, no match", "foyer", 1, {"stage/1", "house", "stage/2", "stage/3"}},
      {"create", "foyer", 0, {"stage/1", "house", "stage/2", "stage/3", "X"}, true},
      {"remove three", "stage/*", 2, {"house"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    korvel::MessageRef command = korvel::GetMessageFromPool(kCustomUtilityButtonCommandCode);
    (void)command->AddString("btnkey", c.key);
    (void)command->AddInt8("winaction", c.winaction);
    (void)command->AddString("cub_lab0", "X");
    w.CustomUtilityButtonCommandReceived(command);
    EXPECT_EQ(c.labels, Labels(bar));
    for (uint32 i = 0; i < bar->GetButtons().GetNumItems(); i++) {
      const VexoCustomUtilityButtonWidget* b = bar->GetButtons()[i];
      if (b->labels[0] != QStringLiteral("X")) continue;
      // A created button is appended, so it is the last one: in the "create" case, index 4 of
      // five.
      if (c.created && (i + 1 == bar->GetButtons().GetNumItems())) {
        EXPECT_EQ(QString::fromUtf8(c.key), b->keyString);
        // The command carries no colour, so a new button shows the default light gray, while the
        // buttons made by reset have 0x123456.
        EXPECT_EQ(QColor(Qt::lightGray), b->colors[1]) << "made from the command alone";
      } else {
        EXPECT_EQ(QColor(0x12, 0x34, 0x56), b->colors[1]) << "its other settings kept";
        // The command changes the label to X but must leave the key as it was, or later commands
        // could no longer find the button.
        EXPECT_NE(QStringLiteral("X"), b->keyString);
      }
    }
  }
}

TEST(CustomUtilityBarTest, ArchivedButtonsComeBackInOrder) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  PlainWindow a;
  PlainWindow b;
  for (const char* l : {"Go", "Stop", "Hold"}) {
    korvel::Message m = Archive(l, l);
    (void)m.AddInt8("cub_act", kCubRecall);
    (void)m.AddInt16("cub_iid", 40);
    ASSERT_NE(nullptr, Bar(a)->AddButton(&m));
  }
  // This button must be gone after the restore, which shows that restoring replaces the bar's
  // content and does not append to it.
  const korvel::Message stale = Archive("Stale", "");
  ASSERT_NE(nullptr, Bar(b)->AddButton(&stale));
  korvel::Message state;
  ASSERT_EQ(korvel::B_NO_ERROR, Bar(a)->SaveToArchive(state));
  QSignalSpy uploads(Bar(b), &CustomUtilityButtonsWidget::StateUploadRequested);
  ASSERT_EQ(korvel::B_NO_ERROR, Bar(b)->RestoreFromArchive(state));
  EXPECT_EQ((std::vector<std::string>{"Go", "Stop", "Hold"}), Labels(Bar(b)));
  EXPECT_EQ(Labels(Bar(b)), LaidOut(Bar(b)));
  korvel::Message again;
  ASSERT_EQ(korvel::B_NO_ERROR, Bar(b)->SaveToArchive(again));
  // Saving the restored bar must give an equal message, which also covers the action and id fields
  // that the label checks do not see.
  EXPECT_TRUE(state == again);
  // Restoring a state does not ask for an upload, unlike a change made by the user.
  EXPECT_EQ(0, uploads.count());
  // An empty state empties the bar.
  ASSERT_EQ(korvel::B_NO_ERROR, Bar(b)->RestoreFromArchive(korvel::Message()));
  EXPECT_TRUE(Bar(b)->GetButtons().IsEmpty());
  EXPECT_TRUE(Bar(b)->isHidden());
}

}  // namespace
}  // namespace vexo
