/*
 * Drives a TimeLeftButton in a real window and checks what it subscribes to, counts, shows and
 * paints. Values go in through gateway.Deliver() at the address Remaining() builds, and come out
 * through the button's text, GetLargestTime(), GetGreenWidth() and grabbed images. The largest
 * time carries over from one delivery to the next, so the order of deliveries within a test
 * matters.
 */
#include "app/widgets/TimeLeftButton.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QToolButton>
#include <climits>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Remaining(int16 player) {
  return ControlPointAddress(kz::Automation, kz::Active, kz::Duration, player);
}


class TimeLeftButtonTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  // Fixture members outlive the window in each test body, and so the button it owns, which refers
  // to both of them.
  WidgetTestGateway gateway;
  SimplePageController pages;
};

TEST_F(TimeLeftButtonTest, FollowsThePagedPlayersRemainingTimeOnlyWhileShown) {
  QWidget window;
  auto* go = new TimeLeftButton(&gateway, &pages, QStringLiteral("GO"), &window);
  EXPECT_EQ(0u, gateway.LiveCount(go)) << "nothing is subscribed before the button is shown";
  pages.PagesChanged(PageIndexOffsets(3, 0, 0));
  window.show();
  EXPECT_EQ(Remaining(3), go->GetSubscribedAddress());
  EXPECT_EQ(1u, gateway.LiveCount(go));
  go->hide();
  EXPECT_EQ(0u, gateway.LiveCount(go));
  go->show();
  EXPECT_EQ(1u, gateway.LiveCount(go));
}

TEST_F(TimeLeftButtonTest, CountsFromTheLargestRemainingTimeAndEndsAtZero) {
  QWidget window;
  auto* go = new TimeLeftButton(&gateway, &pages, QStringLiteral("GO"), &window);
  pages.PagesChanged(PageIndexOffsets(0, 0, 0));
  window.show();
  struct Case {
    ControlPointValue value;
    int32 largest;
    QString text;
  };
  ControlPointValue text("12");
  // Each row starts from the count the row before left. 8 keeps the largest at 10, 12 raises it
  // and 5 keeps it at 12; 0 ends the count, so 7 starts again from 7. The string "12" reads as a
  // number but is no int32, so it ends the count as well.
  const Case cases[] = {
      {MakeInt32Value(10), 10, QStringLiteral("10")}, {MakeInt32Value(8), 10, QStringLiteral("8")},
      {MakeInt32Value(12), 12, QStringLiteral("12")}, {MakeInt32Value(5), 12, QStringLiteral("5")},
      {MakeInt32Value(0), 0, QStringLiteral("GO")},   {MakeInt32Value(7), 7, QStringLiteral("7")},
      {text, 0, QStringLiteral("GO")},     {MakeInt32Value(3), 3, QStringLiteral("3")},
      {MakeInt32Value(-4), 0, QStringLiteral("GO")},
  };
  for (const Case& c : cases) {
    gateway.Deliver(Remaining(0), c.value);
    EXPECT_EQ(c.largest, go->GetLargestTime()) << c.text.toStdString();
    EXPECT_EQ(c.text, go->text());
  }
}

TEST_F(TimeLeftButtonTest, SplitsItsFaceByTheRemainingShare) {
  QWidget window;
  auto* go = new TimeLeftButton(&gateway, &pages, QStringLiteral("GO"), &window);
  go->setGeometry(0, 0, 130, 40);
  window.resize(200, 60);
  window.show();
  // 12 has to come first: 5 on its own would be the largest time as well as the remaining one.
  gateway.Deliver(Remaining(0), MakeInt32Value(12));
  gateway.Deliver(Remaining(0), MakeInt32Value(5));
  // 130 x 5 / 13 = 50 white on the right, 80 green on the left.
  EXPECT_EQ(80, go->GetGreenWidth());
  const QImage face = go->grab().toImage();
  // The plain button with the same text in each palette.
  QToolButton plain(&window);
  // plain is declared after window, so it is destroyed first and window does not delete it too.
  plain.setText(go->text());
  plain.setGeometry(0, 0, 130, 40);
  plain.setPalette(go->palette());
  const QImage green = plain.grab().toImage();
  plain.setPalette(go->GetWhitePalette());
  const QImage white = plain.grab().toImage();
  ASSERT_EQ(face.size(), green.size());
  // Images are in device pixels and the positions in logical ones, so at a ratio of 2 logical x 40
  // is read at 80.
  const qreal dpr = face.devicePixelRatio();
  const int y = static_cast<int>(20 * dpr);
  // If both palettes gave the same pixel, the comparisons below would pass wherever the split lay.
  ASSERT_NE(green.pixel(static_cast<int>(40 * dpr), y), white.pixel(static_cast<int>(40 * dpr), y));
  for (int x : {2, 40, 78}) {
    EXPECT_EQ(green.pixel(static_cast<int>(x * dpr), y), face.pixel(static_cast<int>(x * dpr), y))
        << x;
  }
  for (int x : {81, 100, 127}) {
    EXPECT_EQ(white.pixel(static_cast<int>(x * dpr), y), face.pixel(static_cast<int>(x * dpr), y))
        << x;
  }
  go->grab().save(ScreenshotPath(QStringLiteral("time-left-button-5-of-12.png")));
  // At 0 the button paints itself again, plain green.
  gateway.Deliver(Remaining(0), MakeInt32Value(0));
  EXPECT_EQ(QStringLiteral("GO"), go->text());
  plain.setText(go->text());
  plain.setPalette(go->palette());
  EXPECT_EQ(go->grab().toImage(), plain.grab().toImage());
}

TEST_F(TimeLeftButtonTest, HugeRemainingTimesSplitWithoutOverflow) {
  QWidget window;
  auto* go = new TimeLeftButton(&gateway, &pages, QStringLiteral("GO"), &window);
  go->setGeometry(0, 0, 130, 40);
  window.show();
  struct Case {
    int32 value;
    int green;
  };
  // A 32-bit product of width and time wraps for these.
  const Case cases[] = {{INT_MAX, 1}, {INT_MAX / 2, 65}, {40000000, 128}, {1, 130}};
  // Sets the largest time all the cases are measured against; 40000000 is then 130 x 40000000 /
  // 2^31 = 2.4 pixels of white, which leaves about 128 green.
  gateway.Deliver(Remaining(0), MakeInt32Value(INT_MAX));
  for (const Case& c : cases) {
    gateway.Deliver(Remaining(0), MakeInt32Value(c.value));
    EXPECT_EQ(INT_MAX, go->GetLargestTime());
    EXPECT_NEAR(c.green, go->GetGreenWidth(), 1) << c.value;
  }
  // A height of 0 draws nothing and does not fail.
  go->setGeometry(0, 0, 130, 0);
  go->repaint();
}

TEST_F(TimeLeftButtonTest, WithoutAGatewayItStillBuilds) {
  QWidget window;
  auto* go = new TimeLeftButton(nullptr, nullptr, QStringLiteral("GO"), &window);
  window.show();
  // QWidget::setEnabled() is not virtual: a call through a QWidget pointer would bypass the
  // button's own version.
  go->setEnabled(false);
  EXPECT_FALSE(go->isEnabled());
  EXPECT_EQ(QStringLiteral("GO"), go->text());
  EXPECT_EQ(0, go->GetLargestTime());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
