/*
 * Feeds reverb parameters to the display through a test gateway and checks what comes out: the
 * loop design and its decay times, the painted pixels, the values a drag sends and the scale
 * labels. The fixture shows the widget on channel 2, because it subscribes while shown. Set() then
 * delivers nine values and completes the batch, which makes the widget redesign its loop. Picture
 * checks grab the widget and look for blue rows, while drag checks read the sends the gateway
 * recorded.
 */
#include "app/widgets/AMBRDisplayWidget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <cmath>
#include <memory>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/IndexedPageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

constexpr float kPi = 3.14159265f;


ControlPointAddress Reverb(int16 parameter, int16 channel) {
  return ControlPointAddress(kz::AMBR, kz::Reverb, parameter, channel);
}
ControlPointAddress Band(int16 parameter, int16 channel, int16 band) {
  return ControlPointAddress(kz::AMBR, kz::Reverb, kz::Damping, parameter, channel, band);
}

// A display paged to channel 2 of the index {0, 1, 2, 3}, shown so that it subscribes.
class AMBRDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned long c : {0ul, 1ul, 2ul, 3ul}) (void)index.AddTail(c);
    (void)controller.SetIndex(&index, 2);
    widget = std::make_unique<AMBRDisplayWidget>(&gateway, &controller, nullptr);
    controller.UpdateSubscribers();
    // The drag test relies on the height of 100: its moves of 100 pixels are meant as one full
    // widget height.
    widget->resize(300, 100);
    widget->show();
  }
  // The defaults give a valid loop: band 0 damps by 50 % above 8000 Hz and band 1 by 25 % below
  // 200 Hz. A type1 of 0 makes band 1 a low shelf, 1 a high shelf; band 0 is sent as type 1 by
  // Set().
  struct Loop {
    float rt = 2.0f, dm = 0.5f, sf = 1.0f;
    float f0 = 8000.0f, d0 = 50.0f, f1 = 200.0f, d1 = 25.0f;
    int32 type1 = 0;
  };
  void Set(const Loop& l) {
    gateway.Deliver(Reverb(kz::Duration, 2), MakeFloatValue(l.rt));
    gateway.Deliver(Reverb(kz::DeltaMax, 2), MakeFloatValue(l.dm));
    gateway.Deliver(Reverb(kz::ShapeFactor, 2), MakeFloatValue(l.sf));
    gateway.Deliver(Band(kz::Frequency, 2, 0), MakeFloatValue(l.f0));
    gateway.Deliver(Band(kz::Level, 2, 0), MakeFloatValue(l.d0));
    gateway.Deliver(Band(kz::Type, 2, 0), MakeInt32Value(1));
    gateway.Deliver(Band(kz::Frequency, 2, 1), MakeFloatValue(l.f1));
    gateway.Deliver(Band(kz::Level, 2, 1), MakeFloatValue(l.d1));
    gateway.Deliver(Band(kz::Type, 2, 1), MakeInt32Value(l.type1));
    // Delivering values does not redesign the loop, so without this call the getters would still
    // answer for the previous parameters.
    widget->ControlPointValueUpdateBatchCompleted();
  }
  // The rows of the picture holding a blue pixel.
  std::vector<int> BlueRows() {
    const QImage image = widget->grab().toImage();
    std::vector<int> rows;
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        // The match is exact, so pixels blended with the background do not count as curve.
        if (image.pixelColor(x, y).rgb() == QColor(Qt::blue).rgb()) {
          rows.push_back(y);
          // One hit is enough for a row. Rows are therefore unique and ascending, and rows.back()
          // is the lowest row the curve touches.
          break;
        }
      }
    }
    return rows;
  }

  // Members are built in this order and destroyed in reverse: the application must exist before
  // any widget, and the widget must go before the gateway and controller it was given.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  StripIndexList index;
  IndexedPageController controller{PageIndexOffsets(1, 0, 0)};
  std::unique_ptr<AMBRDisplayWidget> widget;
};

TEST_F(AMBRDisplayTest, SubscribesTheNineParametersOfItsChannel) {
  EXPECT_EQ(widget->GetSubscribedAddress(), Reverb(kz::Duration, 2));
  EXPECT_EQ(gateway.LiveCount(widget.get()), 9u);
  widget->hide();
  EXPECT_EQ(gateway.LiveCount(widget.get()), 0u);
}

TEST_F(AMBRDisplayTest, LoopLengthIsTheNextPrimeAndBadParametersAreInvalid) {
  struct Case {
    float rt, dm, sf;
    bool valid;
    float length;
  } cases[] = {
      {2.0f, 0.1f, 1.0f, true, 32003.0f},  // 32000 samples
      {2.0f, 0.01f, 1.0f, false, 0.0f},    // 64000: past the prime table
      {2.0f, 1.0f, 1.0f, true, 1.0f},      // log10(1) = 0
      {2.0f, 5.0f, 1.0f, true, 1.0f},      // a negative length becomes 0
      {2.0f, 0.0f, 1.0f, true, 1.0f},      // no delta max: λ = 1, length negative
      {2.0f, -1.0f, 1.0f, true, 1.0f},
      {0.0f, 0.5f, 1.0f, false, 1.0f},
      {-1.0f, 0.5f, 1.0f, false, 1.0f},    // absent time
      {2.0f, 0.5f, 0.0f, false, 1.0f},
      {2.0f, 0.5f, -1.0f, false, 1.0f},    // absent shape factor
  };
  for (const Case& c : cases) {
    Loop l;
    l.rt = c.rt;
    l.dm = c.dm;
    l.sf = c.sf;
    Set(l);
    EXPECT_EQ(widget->IsValid(), c.valid) << c.rt << " " << c.dm << " " << c.sf;
    // A length of 0 in the table means that the length is not checked for that case.
    if (c.length > 0) {
      EXPECT_FLOAT_EQ(widget->GetLoopLength(), c.length) << c.dm;
    }
    if (!c.valid) {
      EXPECT_FLOAT_EQ(widget->GetCalculatedGraph(1.0f), 0.0f);
    }
    // Invalid designs are included: a zero or absent parameter must not surface as infinity or
    // NaN.
    for (float f : {20.0f, 1000.0f, 20000.0f}) {
      EXPECT_TRUE(std::isfinite(widget->GetReverbTimeForFrequency(f)));
    }
  }
}

TEST_F(AMBRDisplayTest, DecayTimesFollowTheBandsAndTheirTypes) {
  Loop flat;
  flat.d0 = flat.d1 = 0.0f;
  flat.dm = 0.1f;
  Set(flat);
  ASSERT_TRUE(widget->IsValid());
  for (float f : {20.0f, 500.0f, 5000.0f, 20000.0f}) {
    EXPECT_NEAR(widget->GetReverbTimeForFrequency(f), 2.0f, 0.01f) << f;
  }
  EXPECT_EQ(widget->GetMidBandText(), QStringLiteral("=2.00s"));
  // Band 1 as a low shelf: RT1 at 0, RT0 at half the sample rate.
  Loop low;
  Set(low);
  // Omega 0 is DC and pi is half the sample rate. Damping d leaves RT * (1 - d / 100): 25 % of 2 s
  // leaves 1.5 s at DC, 50 % leaves 1.0 s at the top.
  EXPECT_NEAR(widget->GetCalculatedGraph(0.0f), 2.0f * 0.75f, 0.02f);
  EXPECT_NEAR(widget->GetCalculatedGraph(kPi), 2.0f * 0.5f, 0.02f);
  Loop high;
  high.type1 = 1;
  Set(high);
  // With band 1 as a high shelf nothing damps the low end, so DC keeps the full 2 s, while the top
  // still follows band 0's 50 %.
  EXPECT_NEAR(widget->GetCalculatedGraph(0.0f), 2.0f, 0.02f);
  EXPECT_NEAR(widget->GetCalculatedGraph(kPi), 2.0f * 0.5f, 0.02f);
  // 12000 Hz is a quarter of the sample rate, where the pole is zero. The result is also exactly
  // zero 10 Hz below, but no longer 1000 Hz below.
  EXPECT_FLOAT_EQ(AMBRDisplayWidget::P(12000.0f), 0.0f);
  EXPECT_FLOAT_EQ(AMBRDisplayWidget::P(11990.0f), 0.0f);
  EXPECT_NE(AMBRDisplayWidget::P(11000.0f), 0.0f);
}

TEST_F(AMBRDisplayTest, CurveAlongTheTopTheBottomOrNotAtAll) {
  Loop flat;
  flat.d0 = flat.d1 = 0.0f;
  Set(flat);
  EXPECT_TRUE(widget->grab().save(ScreenshotPath("ambr-display-flat.png")));
  std::vector<int> rows = BlueRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.back(), 1);  // RT everywhere: the top edge
  Loop shaped;
  Set(shaped);
  rows = BlueRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(rows.back(), widget->height() / 4);  // damped towards both ends
  EXPECT_TRUE(widget->grab().save(ScreenshotPath("ambr-display.png")));
  Loop tooLong = flat;
  tooLong.dm = 0.01f;
  Set(tooLong);
  // The parameters pass their own check although the loop is too long to design. That difference
  // decides between a curve at zero time and no curve.
  ASSERT_TRUE(widget->AreAMBRParametersValid());
  // Every point at no time at all: y = h, just below the last row.
  for (float omega : {0.0f, 1.0f, kPi}) EXPECT_FLOAT_EQ(widget->GetCalculatedGraph(omega), 0.0f);
  rows = BlueRows();
  // Height h lies outside the picture, so a pen edge in the last two rows is accepted, and so is
  // no blue at all.
  for (int y : rows) EXPECT_GE(y, widget->height() - 2);
  EXPECT_EQ(widget->GetMidBandText(), QStringLiteral("=0.00s"));
  // A high-shelf band 1 damping no less than band 0: no curve, grid and markers only.
  Loop invalid = flat;
  invalid.type1 = 1;
  Set(invalid);
  EXPECT_FALSE(widget->AreAMBRParametersValid());
  EXPECT_TRUE(BlueRows().empty());
  Loop swapped;
  // Band 0 now lies at 100 Hz, below band 1's 200 Hz; this order of the bands also suppresses the
  // curve.
  swapped.f0 = 100.0f;
  Set(swapped);
  EXPECT_TRUE(BlueRows().empty());
}

TEST_F(AMBRDisplayTest, ANewTimeAloneChangesTheAxis) {
  Loop l;
  Set(l);
  QSignalSpy spy(widget.get(), &AMBRDisplayWidget::VerticalAxisChanged);
  // Set() delivered the same 2 s before the spy existed, so this repeat is no change. The spy's
  // counts below are cumulative.
  gateway.Deliver(Reverb(kz::Duration, 2), MakeFloatValue(2.0f));
  EXPECT_EQ(spy.count(), 0);
  gateway.Deliver(Reverb(kz::Duration, 2), MakeFloatValue(3.0f));
  EXPECT_EQ(spy.count(), 1);
  gateway.Deliver(Reverb(kz::Duration, 2), MakeInt32Value(3));  // another type: absent
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FLOAT_EQ(widget->GetReverbTime(), -1.0f);
}

TEST_F(AMBRDisplayTest, DragsMoveTheNearerBandOrTheTime) {
  Loop l;
  Set(l);
  const int w = widget->width();
  const int h = widget->height();
  const QPoint c0(widget->GetXForFrequency(l.f0, w), widget->GetYForDamping(l.d0, h));
  const QPoint c1(widget->GetXForFrequency(l.f1, w), widget->GetYForDamping(l.d1, h));
  SendMouse(widget.get(), QEvent::MouseButtonPress, (c0 + c1) / 2, Qt::LeftButton);
  EXPECT_EQ(widget->GetSelectedBand(), 0);  // a tie goes to band 0
  // The release ends the first drag, so that the next press chooses its band afresh.
  SendMouse(widget.get(), QEvent::MouseButtonRelease, c1, Qt::LeftButton);
  SendMouse(widget.get(), QEvent::MouseButtonPress, c1 + QPoint(3, 3), Qt::LeftButton);
  ASSERT_EQ(widget->GetSelectedBand(), 1);
  // The move goes far outside the widget on both axes, so both values must stop at their limits:
  // 20 Hz at the left and 100 % damping at the bottom. Both travel in one send.
  SendMouse(widget.get(), QEvent::MouseMove, c1 + QPoint(-1000, 1000), Qt::LeftButton);
  ASSERT_EQ(gateway.Sends().size(), 1u);
  const auto send = gateway.Sends()[0];
  ASSERT_EQ(send.addresses.size(), 2u);
  EXPECT_EQ(send.addresses[0], Band(kz::Frequency, 2, 1));
  EXPECT_EQ(send.addresses[1], Band(kz::Level, 2, 1));
  EXPECT_FLOAT_EQ(send.values[0].GetFloat(), 20.0f);
  EXPECT_FLOAT_EQ(send.values[1].GetFloat(), 100.0f);
  EXPECT_EQ(send.originator, nullptr);
  SendMouse(widget.get(), QEvent::MouseButtonRelease, c1, Qt::LeftButton);
  EXPECT_EQ(widget->GetDragMode(), 0);

  struct Case {
    float rt;
    int dy;
    float sent;
  } cases[] = {{3.0f, 100, 6.0f}, {6.0f, 100, 10.0f}, {3.0f, -100, 0.2f}};
  for (const Case& c : cases) {
    // Earlier sends are dropped so that the count of one below belongs to this case.
    gateway.calls.clear();
    gateway.Deliver(Reverb(kz::Duration, 2), MakeFloatValue(c.rt));
    SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton);
    SendMouse(widget.get(), QEvent::MouseMove, QPoint(50, 50 + c.dy), Qt::RightButton);
    SendMouse(widget.get(), QEvent::MouseButtonRelease, QPoint(50, 50 + c.dy), Qt::RightButton);
    ASSERT_EQ(gateway.Sends().size(), 1u) << c.rt;
    EXPECT_EQ(gateway.Sends()[0].addresses[0], Reverb(kz::Duration, 2));
    EXPECT_FLOAT_EQ(gateway.Sends()[0].values[0].GetFloat(), c.sent) << c.rt << " " << c.dy;
  }
  // Refused addresses are left out; nothing is sent when all are.
  gateway.calls.clear();
  gateway.SetRight(0, Reverb(kz::Duration, 2), false);
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton);
  SendMouse(widget.get(), QEvent::MouseMove, QPoint(50, 60), Qt::RightButton);
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(AMBRDisplayTest, ScaleLabels) {
  Loop l;
  l.rt = 10.0f;
  Set(l);
  struct Label {
    unsigned long axis, n;
    const char* text;
    int position;
  } labels[] = {
      {0, 0, "20", 0},         {0, 6, "1.3K", 600},    {0, 10, "20.5K", 999},
      {1, 0, "0.0s", 1000},    {1, 5, "0.5s", 950},    {1, 10, "1.0s", 900},
      {1, 11, "1.5s", 850},    {1, 28, "10.0s", 0},
  };
  for (const Label& c : labels) {
    QString text;
    // No expected position is -7, so a call that leaves the position unwritten fails the
    // comparison.
    int position = -7;
    ASSERT_EQ(widget->GetNthLabelInfoAux(c.axis, c.n, 1000, text, position), korvel::B_NO_ERROR);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
    EXPECT_EQ(position, c.position) << c.text;
  }
  QString text;
  int position;
  EXPECT_EQ(widget->GetNthLabelInfoAux(1, 29, 100, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget->GetNthLabelInfoAux(0, 11, 100, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget->GetNthLabelInfoAux(2, 0, 100, text, position), korvel::B_ERROR);
}

}  // namespace
}  // namespace testing
}  // namespace vexo
