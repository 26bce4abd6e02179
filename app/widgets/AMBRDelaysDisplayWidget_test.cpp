/*
 * Drives a four-tap delay widget through a test gateway and checks its subscriptions, axis growth,
 * scale labels and tap dragging. The fixture shows a 500 x 200 widget; tests that need taps
 * deliver their values through the gateway and then close the batch on the widget itself, since
 * the axes are checked per batch. Mouse events go straight to the widget, and the sends recorded
 * by the gateway show what a drag would change.
 */
#include "app/widgets/AMBRDelaysDisplayWidget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Tap(int16 parameter, int16 tap) {
  return ControlPointAddress(kz::AMBR, kz::Channel, kz::EarlyReflection, parameter, 0, tap);
}

// Taps 8 to 11 of channel 0, 500 x 200 pixels, shown.
class DelaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget = std::make_unique<AMBRDelaysDisplayWidget>(8, 4, &gateway, nullptr, nullptr);
    widget->resize(500, 200);
    widget->show();
  }
  // Leaves the batch open, so several taps can be set before one EndBatch().
  void SetTap(int16 t, int32 delay, float level) {
    gateway.Deliver(Tap(kz::Delay, t), MakeInt32Value(delay));
    gateway.Deliver(Tap(kz::Level, t), MakeFloatValue(level));
  }
  void EndBatch() { widget->ControlPointValueUpdateBatchCompleted(); }

  QApplication& app = TestApplication();
  // Declared before the widget and so destroyed after it, because the widget is built with a
  // pointer to this gateway.
  WidgetTestGateway gateway;
  std::unique_ptr<AMBRDelaysDisplayWidget> widget;
};

TEST_F(DelaysTest, StartsWithTheDefaultAxesAndSubscribesItsTaps) {
  // Four taps with a level and a delay each make 8 subscriptions.
  EXPECT_EQ(gateway.LiveCount(widget.get()), 8u);
  EXPECT_EQ(widget->GetDelayAxisEnd(), 4800);
  EXPECT_FLOAT_EQ(widget->GetLevelAxisBottom(), -10.0f);
  EXPECT_FLOAT_EQ(widget->GetLevelAxisTop(), 0.0f);
  EXPECT_EQ(widget->GetXForDelay(4800, 500), 500);  // 100 ms ends the grid
  EXPECT_EQ(widget->GetYForAttenuation(-10.0f, 200), 200);
  // A level above the axis top is not clamped; it maps above the widget, to a negative y.
  EXPECT_LT(widget->GetYForAttenuation(5.0f, 200), 0);
  // x 250 of 500 is 2400 of 4800 samples, which is 50 ms at 48000 samples per second.
  EXPECT_TRUE(widget->GetToolTipText(QPoint(250, 100)).startsWith(QStringLiteral("50ms ")));
  EXPECT_TRUE(widget->grab().save(ScreenshotPath("ambr-delays-empty.png")));
}

TEST_F(DelaysTest, AxesGrowOnceToKeepTheTapsInView) {
  QSignalSpy horizontal(widget.get(), &AMBRDelaysDisplayWidget::HorizontalAxisChanged);
  QSignalSpy vertical(widget.get(), &AMBRDelaysDisplayWidget::VerticalAxisChanged);
  QSignalSpy state(widget.get(), &AMBRDelaysDisplayWidget::DelaysStateChanged);
  SetTap(8, 9600, -3.0f);
  EndBatch();
  EXPECT_EQ(widget->GetDelayAxisEnd(), 9600);
  EXPECT_EQ(horizontal.count(), 1);
  EXPECT_EQ(vertical.count(), 0);
  // Repeated values leave the axis alone, yet the batch still announces the tap state: two state
  // signals against one axis signal.
  SetTap(8, 9600, -3.0f);
  EndBatch();
  EXPECT_EQ(horizontal.count(), 1);
  EXPECT_EQ(state.count(), 2);
  // Both levels lie past the limits, so the axis stops at 10 and -90. The two ends move in one
  // batch and share one signal.
  SetTap(9, 100, 12.0f);
  SetTap(10, 200, -100.0f);
  EndBatch();
  EXPECT_FLOAT_EQ(widget->GetLevelAxisTop(), 10.0f);
  EXPECT_FLOAT_EQ(widget->GetLevelAxisBottom(), -90.0f);
  EXPECT_EQ(vertical.count(), 1);
  // Taps of another channel or outside the shown ones do not count.
  gateway.Deliver(ControlPointAddress(kz::AMBR, kz::Channel, kz::EarlyReflection, kz::Delay, 1, 8),
                  MakeInt32Value(99999));
  EndBatch();
  EXPECT_EQ(widget->GetDelayAxisEnd(), 9600);
  // The widest axis: positions in 64 bits.
  SetTap(11, 40000000, 0.0f);
  EndBatch();
  EXPECT_EQ(widget->GetDelayAxisEnd(), 32784000);
  // 32784000 * 500 is 16392000000, far beyond the 32-bit maximum of 2147483647.
  EXPECT_EQ(widget->GetXForDelay(32784000, 500), 500);
  EXPECT_EQ(widget->GetDelayForX(500, 500), 32784000);
  EXPECT_TRUE(widget->grab().save(ScreenshotPath("ambr-delays.png")));
}

TEST_F(DelaysTest, ScaleLabels) {
  struct {
    unsigned long axis, n;
    const char* text;
  } labels[] = {{0, 0, "0ms"},    {0, 1, "10ms"},  {0, 10, "100ms"}, {0, 11, "150ms"},
                {0, 18, "600ms"}, {1, 0, "10dB"},  {1, 2, "0dB"},    {1, 9, "-35dB"},
                {1, 10, "-45dB"}, {1, 11, "-60dB"}, {1, 12, "-80dB"}};
  for (const auto& l : labels) {
    QString text;
    int position;
    ASSERT_EQ(widget->GetNthLabelInfoAux(l.axis, l.n, 500, text, position), korvel::B_NO_ERROR);
    EXPECT_EQ(text, QString::fromLatin1(l.text));
  }
  QString text;
  int position;
  // The last valid labels are 18 on the delay axis and 12 on the level axis, and there is no axis
  // 2.
  EXPECT_EQ(widget->GetNthLabelInfoAux(0, 19, 500, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget->GetNthLabelInfoAux(1, 13, 500, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget->GetNthLabelInfoAux(2, 0, 500, text, position), korvel::B_ERROR);
}

TEST_F(DelaysTest, GrabsTheNearestTapWithValuesAndClampsItsDrag) {
  gateway.Deliver(Tap(kz::Level, 8), MakeFloatValue(-2.0f));  // no delay: not grabbable
  SetTap(9, 2400, -5.0f);
  SetTap(10, 2400, -5.0f);  // the same point: the later tap wins
  SetTap(11, 4800, -10.0f);
  EndBatch();
  // Taps 9 and 10 lie at (250, 100) and tap 11 at (500, 200), so the squared distances from here
  // are 72500 and 290000.
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton);
  EXPECT_EQ(widget->GetGrabbedTap(), 10);
  // The limits of a drag are not those of the axes: the delay stops at 32767 while the axis ends
  // at 4800, and the level at -90 while the axis bottom is -10.
  SendMouse(widget.get(), QEvent::MouseMove, QPoint(100000, 100000), Qt::LeftButton);
  ASSERT_EQ(gateway.Sends().size(), 1u);
  const auto send = gateway.Sends()[0];
  ASSERT_EQ(send.addresses.size(), 2u);
  EXPECT_EQ(send.addresses[0], Tap(kz::Delay, 10));
  EXPECT_EQ(send.values[0].GetInt32(), 32767);
  EXPECT_EQ(send.addresses[1], Tap(kz::Level, 10));
  EXPECT_FLOAT_EQ(send.values[1].GetFloat(), -90.0f);
  EXPECT_EQ(send.originator, nullptr);
  SendMouse(widget.get(), QEvent::MouseButtonRelease, QPoint(0, 0), Qt::LeftButton);
  EXPECT_EQ(widget->GetGrabbedTap(), -1);
  // A refused delay is left out.
  gateway.calls.clear();
  gateway.SetRight(0, Tap(kz::Delay, 11), false);
  // Tap 11 at (500, 200) is one pixel away in each direction.
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(499, 199), Qt::LeftButton);
  EXPECT_EQ(widget->GetGrabbedTap(), 11);
  SendMouse(widget.get(), QEvent::MouseMove, QPoint(0, 199), Qt::LeftButton);
  ASSERT_EQ(gateway.Sends().size(), 1u);
  EXPECT_EQ(gateway.Sends()[0].addresses, std::vector<ControlPointAddress>{Tap(kz::Level, 11)});
}

}  // namespace
}  // namespace testing
}  // namespace vexo
