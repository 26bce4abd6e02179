/*
 * Feeds hand-made drag, drop and mouse events to a bar in a recording window and checks which ones
 * reach the window. The events go through SourcedBar, which opens the protected handlers and
 * supplies the drag's source. What the window was asked to do is then read from the recording
 * window's lists. A last test looks at the container and bar that a window builds itself. Each
 * test body runs behind RunInOwnProcess.
 */
#include "app/windows/CustomUtilityButtonsWidget.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::HookRecordingWindow;
using testing::MakeApplication;
using testing::RunInOwnProcess;

// A bar that reads the drag's source from the test: outside a running drag the toolkit reports
// none, as for a drag from another process.
class SourcedBar : public CustomUtilityButtonsWidget {
 public:
  SourcedBar(bool dragSource, VexoStandardWindow* window, QWidget* parent)
      : CustomUtilityButtonsWidget(dragSource, window, parent) {}
  const QObject* source = nullptr;

  // The event starts out ignored, so the result tells whether dragEnterEvent itself accepted it.
  // Drop works the same way.
  bool Enter(const QMimeData& data) {
    QDragEnterEvent e(QPoint(2, 2), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    e.ignore();
    dragEnterEvent(&e);
    return e.isAccepted();
  }
  bool Drop(const QMimeData& data) {
    QDropEvent e(QPointF(2, 2), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    e.ignore();
    dropEvent(&e);
    return e.isAccepted();
  }
  void Press(Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button,
                  Qt::NoModifier);
    mousePressEvent(&e);
  }

 protected:
  // Handing back the test's pointer lets one bar play every kind of drag without a running one.
  const QObject* GetDragSource(const QDropEvent*) const override { return source; }
};

// The checks below compare the format of a drop, not its bytes, so the content need not be a
// readable message.
std::unique_ptr<QMimeData> ButtonData() {
  std::unique_ptr<QMimeData> d(new QMimeData);
  d->setData(QString::fromLatin1(kCustomUtilityButtonsMimeType), QByteArray("flattened"));
  return d;
}

TEST(CustomUtilityButtonsWidgetTest, ButtonsDraggedFromAnotherWindowAreTakenAndOwnOnesLeftAlone) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // Declared after the application and so destroyed before it, as Qt widgets require.
  HookRecordingWindow a;
  HookRecordingWindow b;
  // The bar and sourceInA share the top-level window of a, while sourceInB lies in that of b; this
  // alone makes a drag "own" or foreign. The parents own all three.
  SourcedBar* bar = new SourcedBar(true, &a, a.GetContentArea());
  QWidget* sourceInA = new QWidget(a.GetContentArea());
  QWidget* sourceInB = new QWidget(b.GetContentArea());
  const std::unique_ptr<QMimeData> buttons = ButtonData();
  std::unique_ptr<QMimeData> text(new QMimeData);
  text->setText(QStringLiteral("not buttons"));

  // Two flags are needed because a drop can be offered and still end up not accepted: the refusing
  // case has put true and accepted false.
  struct Case {
    const char* name;
    const QObject* source;
    const QMimeData* data;
    korvel::status_t putResult;
    bool accepted;  // both the enter and the drop
    bool put;       // the window was offered the drop
  };
  const Case cases[] = {
      {"from another window", sourceInB, buttons.get(), korvel::B_NO_ERROR, true, true},
      {"from another process", nullptr, buttons.get(), korvel::B_NO_ERROR, true, true},
      {"from its own window", sourceInA, buttons.get(), korvel::B_NO_ERROR, false, false},
      {"the bar itself", bar, buttons.get(), korvel::B_NO_ERROR, false, false},
      {"other data", sourceInB, text.get(), korvel::B_NO_ERROR, false, false},
      {"the window refuses it", sourceInB, buttons.get(), korvel::B_ERROR, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so the count below is 0 or 1 for this case alone.
    a.droppedFormats.clear();
    a.putResult = c.putResult;
    bar->source = c.source;
    // The refusal comes from putResult, which matters when the data is dropped, so the refusing
    // case says nothing about the enter event.
    if (c.putResult == korvel::B_NO_ERROR) {
      EXPECT_EQ(bar->Enter(*c.data), c.accepted);
    }
    EXPECT_EQ(bar->Drop(*c.data), c.accepted);
    EXPECT_EQ(a.droppedFormats.size(), c.put ? 1u : 0u);
    if (c.put && !a.droppedFormats.empty()) {
      EXPECT_EQ(a.droppedFormats[0], kCustomUtilityButtonsMimeType);
    }
  }
  // Window b only lends a source widget; a drop belongs to the window of the bar it lands on.
  EXPECT_TRUE(b.droppedFormats.empty());
}

TEST(CustomUtilityButtonsWidgetTest, ARightClickOnTheBarStartsTheDrag) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  HookRecordingWindow w;
  SourcedBar* bar = new SourcedBar(true, &w, w.GetContentArea());
  SourcedBar* container = new SourcedBar(false, &w, w.GetContentArea());
  // The two presses that must do nothing come first, so the empty list covers both before the one
  // valid press fills it.
  bar->Press(Qt::LeftButton);
  container->Press(Qt::RightButton);
  EXPECT_TRUE(w.dragSources.empty());
  bar->Press(Qt::RightButton);
  // Comparing the whole list checks the number of drags as well as the widget passed as their
  // source.
  EXPECT_EQ(w.dragSources, (std::vector<QWidget*>{bar}));
}

TEST(CustomUtilityButtonsWidgetTest, TheWindowBuildsItsContainerAndHiddenBarFromTheseWidgets) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  HookRecordingWindow w;
  // The cast gives null for a widget of another class, so the null checks below also check the
  // type.
  auto* bar = qobject_cast<CustomUtilityButtonsWidget*>(w.GetCustomUtilityButtonsRow());
  auto* container = qobject_cast<CustomUtilityButtonsWidget*>(w.centralWidget());
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(bar->IsDragSource());
  EXPECT_FALSE(container->IsDragSource());
  EXPECT_EQ(bar->GetWindow(), &w);
  EXPECT_EQ(container->GetWindow(), &w);
  EXPECT_TRUE(bar->acceptDrops());
  EXPECT_TRUE(container->acceptDrops());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->parentWidget(), container);
}

}  // namespace
}  // namespace vexo
