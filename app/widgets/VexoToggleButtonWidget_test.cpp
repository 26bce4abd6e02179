/*
 * Drives toggle buttons, and one flip button, with simulated mouse, key and drag events and checks
 * both the widget's state and what reached the gateway. Values enter through gateway.Deliver and
 * outgoing ones are read back from gateway.Sends(), which keeps growing within a test, so the
 * expected counts are running totals. GoogleTest builds a new fixture for each test, so those
 * totals start again from zero.
 */
#include "app/widgets/VexoToggleButtonWidget.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMimeData>
#include <functional>

#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/FlipButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Varies only the channel, so ch alone tells two toggles apart, as 3 and 4 do in the drag test.
ControlPointAddress Mute(int16 ch) { return ControlPointAddress(kInputToken, kz::Mute, ch); }

class ToggleButtonTest : public ::testing::Test {
 protected:
  // The application is made before the window.
  const bool appReady = (TestApplication(), true);
  // A shown toggle on Mute(ch) inside window.
  VexoToggleButtonWidget* MakeToggle(int16 ch) {
    // The window is the Qt parent and deletes the toggle, so tests keep the raw pointer and must
    // not delete it.
    auto* t = new VexoToggleButtonWidget(QStringLiteral("Off"), QStringLiteral("On"), &gateway,
                                         nullptr, &window);
    // The size must contain QPoint(5, 5), where the tests press, because a Qt button reacts only
    // to hits inside its area.
    t->resize(60, 24);
    t->SetBaseAddress(Mute(ch));
    window.show();
    return t;
  }
  // Declared before window and so destroyed after it: the toggles die with the window while the
  // gateway they point to still exists.
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(ToggleButtonTest, ShowsCheckedOnlyForABoolTrueAndNeverEchoes) {
  auto* t = MakeToggle(1);
  EXPECT_EQ(1u, gateway.LiveCount(t));
  EXPECT_EQ(QStringLiteral("Off"), t->text()) << "the off label stands until the first toggle";
  struct Case {
    const char* what;
    ControlPointValue value;
    bool checked;
  };
  // The float and the int32 are both 1 and each follows a bool true, so the button has to go from
  // checked to unchecked because of the type alone. Without the second true, the int32 case would
  // start unchecked and prove nothing.
  const Case cases[] = {
      {"bool true", Bool(true), true},       {"float", FloatValue(1.0f), false},
      {"bool true again", Bool(true), true}, {"int32", Int32Value(1), false},
      {"bool false", Bool(false), false},    {"unset", ControlPointValue(), false},
  };
  for (const Case& c : cases) {
    // The unset state is reached by clearing the widget's own value, not by a delivery, so the
    // display update is called by hand.
    if (c.value.GetType() == CPV_TYPE_UNSET) {
      t->UnsetValue();
      t->UpdateUserInterface();
    } else {
      gateway.Deliver(Mute(1), c.value);
    }
    EXPECT_EQ(c.checked, t->isChecked()) << c.what;
    EXPECT_EQ(c.checked ? QStringLiteral("On") : QStringLiteral("Off"), t->text()) << c.what;
  }
  EXPECT_TRUE(gateway.Sends().empty()) << "values from the mixer are never sent back";
}

TEST_F(ToggleButtonTest, ClicksAndMiddlePressesSendTheNewState) {
  auto* t = MakeToggle(2);
  SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_TRUE(gateway.Sends().empty()) << "a left press acts on release";
  SendMouse(t, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  // ASSERT rather than EXPECT, because the next lines index the list and must not run when it is
  // empty.
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Mute(2), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Bool(true), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(t, gateway.Sends()[0].originator);

  SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  ASSERT_EQ(2u, gateway.Sends().size()) << "a middle press acts at once";
  EXPECT_EQ(Bool(false), gateway.Sends()[1].values.at(0));
  EXPECT_FALSE(t->isChecked());
  // The press has already sent false, so the release must not add another send; the total stays at
  // 2.
  SendMouse(t, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::MiddleButton);
  EXPECT_EQ(2u, gateway.Sends().size());

  // A Qt button goes down on the space press and clicks on the release, so the release has to
  // follow. The state was false after the middle press, hence true is sent here.
  SendKey(t, Qt::Key_Space, QStringLiteral(" "));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(t, &release);
  ASSERT_EQ(3u, gateway.Sends().size()) << "space presses the button";
  EXPECT_EQ(Bool(true), gateway.Sends()[2].values.at(0));
}

TEST_F(ToggleButtonTest, RightPressDragsTheValueAndChangesNothing) {
  DragRecorder drags;
  auto* t = MakeToggle(3);
  // Starting from true makes an unwanted toggle visible and gives the drag a value that differs
  // from an unchecked button.
  gateway.Deliver(Mute(3), Bool(true));
  SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  SendMouse(t, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_EQ(t, drags.sources[0]);
  DragOpData op(kDragOpEnter, *drags.drags[0]);
  EXPECT_STREQ("s3", op.typeKey.Cstr()) << "buttons carry the button type key";
  EXPECT_TRUE(t->isChecked());
  EXPECT_FALSE(t->isDown());
  EXPECT_TRUE(gateway.Sends().empty());

  // The drag drops on another button and sets its point.
  auto* other = MakeToggle(4);
  // Reuses the recorded data of the first drag, so the true from point 3 arrives at point 4.
  // Nothing was sent before, so the drop is entry 0.
  EXPECT_TRUE(SendDragEnter(other, drags.drags[0].get()));
  EXPECT_TRUE(SendDrop(other, drags.drags[0].get()));
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Mute(4), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Bool(true), gateway.Sends()[0].values.at(0));
}

TEST_F(ToggleButtonTest, ARefusedSubscriberIgnoresPressesAndKeys) {
  DragRecorder drags;
  auto* t = MakeToggle(5);
  struct Case {
    const char* what;
    std::function<void()> refuse, allow;
  };
  // Each refusal is paired with its undo, so that the next one is tested alone on an enabled
  // button.
  const Case cases[] = {
      {"read-only", [&] { t->SetReadOnly(true); }, [&] { t->SetReadOnly(false); }},
      {"disabled", [&] { t->SetDisableBit(4); }, [&] { t->ClearDisableBit(4); }},
      {"no right", [&] { gateway.SetRight(kAccessRightSetControlPoints, Mute(5), false); },
       [&] { gateway.SetRight(kAccessRightSetControlPoints, Mute(5), true); }},
  };
  for (const Case& c : cases) {
    c.refuse();
    EXPECT_FALSE(t->isEnabled()) << c.what;
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
      SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), b);
      SendMouse(t, QEvent::MouseButtonRelease, QPoint(5, 5), b);
    }
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // QObject::event is public while QWidget declares it protected, hence the cast; the call is
    // virtual and still runs the button's own handling.
    static_cast<QObject*>(t)->event(&space);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    static_cast<QObject*>(t)->event(&spaceUp);
    EXPECT_TRUE(gateway.Sends().empty()) << c.what;
    EXPECT_TRUE(drags.drags.empty()) << c.what;
    EXPECT_FALSE(t->isChecked()) << c.what;
    c.allow();
    EXPECT_TRUE(t->isEnabled()) << c.what;
  }
}

TEST_F(ToggleButtonTest, ArrowKeysAreNeverConsumed) {
  auto* t = MakeToggle(6);
  for (int key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
    // A key event starts out accepted, so isAccepted() turns false only if the handling ignores it
    // explicitly.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    static_cast<QObject*>(t)->event(&e);
    EXPECT_FALSE(e.isAccepted()) << key;
  }
  EXPECT_TRUE(gateway.Sends().empty());
  EXPECT_FALSE(t->isChecked());
}

TEST_F(ToggleButtonTest, CustomColoursFollowTheState) {
  auto* t = MakeToggle(7);
  t->SetColors(Qt::green, Qt::darkGray);
  // Dark grey shows at once, before any value arrives, because SetColors applies the face for the
  // current unchecked state.
  EXPECT_EQ(QColor(Qt::darkGray), t->palette().color(QPalette::Button));
  gateway.Deliver(Mute(7), Bool(true));
  EXPECT_EQ(QColor(Qt::green), t->palette().color(QPalette::Button));
}

TEST_F(ToggleButtonTest, FlipButtonTakesInputOnlyAtANonEmptyPosition) {
  auto* f = new FlipButtonWidget(QStringLiteral("Flip"), nullptr, &window);
  f->resize(40, 20);
  window.show();
  EXPECT_FALSE(f->acceptDrops());
  EXPECT_EQ(QStringLiteral("Swap trim and level controls"), f->GetToolTipText(QPoint()));
  struct Case {
    PageIndexOffsets pages;
    bool readOnly;
    bool accepts;
  };
  // The third offset decides here: 1 refuses the click and 0 accepts it. Read-only does not block
  // this button, unlike the toggles above.
  const Case cases[] = {
      {PageIndexOffsets(3, 0, 0), false, true},
      {PageIndexOffsets(3, 0, 1), false, false},
      {PageIndexOffsets(3, 0, 0), true, true},
  };
  for (const Case& c : cases) {
    f->SetReadOnly(c.readOnly);
    f->SetPages(c.pages);
    f->UpdateIsAcceptingUserInput();
    EXPECT_EQ(c.accepts, f->IsAcceptingUserInput());
    // Read afresh in each round because an accepted click leaves the state flipped for the next
    // one; the test compares change, not a fixed state.
    const bool before = f->isChecked();
    SendMouse(f, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(f, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(c.accepts, f->isChecked() != before);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
