/*
 * Drives the label through a test gateway and checks its subscriptions, text and dimming. Values
 * are delivered only after the window is shown, because that is when the label subscribes to the
 * time code.
 */
#include "app/widgets/TimeCodeLabelWidget.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kEnable(kz::System, kz::TimeCode, kz::Enable);
const ControlPointAddress kTimeCode(kz::TimeCode);
// 01:02:03.04 at 24 frames per second.
constexpr int32 kOneTwoThreeFour = 34628640;


class TimeCodeLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  WidgetTestGateway gateway;
};

TEST_F(TimeCodeLabelTest, SubscribesTheTimeCodeOnlyWhileShown) {
  QWidget window;
  // The window is the label's parent and deletes it. The gateway belongs to the fixture, so it
  // outlives both.
  auto* label = new TimeCodeLabelWidget(&gateway, &window);
  EXPECT_EQ(0u, gateway.LiveCount(label));
  window.show();
  EXPECT_EQ(2u, gateway.LiveCount(label)) << "the enable point and the time code";
  EXPECT_EQ(kEnable, label->GetSubscribedAddress());
  label->hide();
  EXPECT_EQ(0u, gateway.LiveCount(label));
  // Showing the label again must restore both subscriptions, not just the first time.
  label->show();
  EXPECT_EQ(2u, gateway.LiveCount(label));
}

TEST_F(TimeCodeLabelTest, ShowsTheTimeCodeAndDimsUnlessProcessingIsOn) {
  QWidget window;
  auto* label = new TimeCodeLabelWidget(&gateway, &window);
  window.show();
  const QColor disabledText = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
  gateway.Deliver(kTimeCode, MakeInt32Value(kOneTwoThreeFour));
  EXPECT_EQ(QStringLiteral("01:02:03.04 (24fps)"), label->text());
  EXPECT_TRUE(label->IsDimmed()) << "processing has not been reported on";
  struct Case {
    ControlPointValue enable;
    bool dimmed;
  };
  // A true value comes before each value that should dim, so every dimming is a real change and
  // not left over from the row before. The int32 of 1 and the empty value show that only a bool
  // counts as on.
  const Case cases[] = {{Bool(true), false}, {Bool(false), true}, {Bool(true), false},
                        {MakeInt32Value(1), true},      {Bool(true), false}, {ControlPointValue(), true}};
  for (const Case& c : cases) {
    gateway.Deliver(kEnable, c.enable);
    EXPECT_EQ(c.dimmed, label->IsDimmed());
    EXPECT_EQ(c.dimmed, label->palette().color(QPalette::WindowText) == disabledText);
    EXPECT_EQ(QStringLiteral("01:02:03.04 (24fps)"), label->text()) << "dimmed keeps the time";
  }
  gateway.Deliver(kEnable, Bool(true));
  label->grab().save(ScreenshotPath(QStringLiteral("time-code-label-on.png")));
  // A time code of another type counts as 0.
  gateway.Deliver(kTimeCode, ControlPointValue("01:00:00:00"));
  EXPECT_EQ(0, label->GetTimeCode());
  // A time code of the wrong type resets the time but has no effect on the enable state.
  EXPECT_FALSE(label->IsDimmed());
}

// A null gateway is replaced by the dummy one, so the label shows its starting state: dimmed, with
// the text for time code 0.
TEST_F(TimeCodeLabelTest, WithoutAGatewayItStillBuilds) {
  QWidget window;
  auto* label = new TimeCodeLabelWidget(nullptr, &window);
  window.show();
  EXPECT_TRUE(label->IsDimmed());
  EXPECT_FALSE(label->text().isEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
