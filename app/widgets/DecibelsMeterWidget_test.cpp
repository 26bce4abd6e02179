/*
 * Drives a real, visible meter through a recording test gateway and checks positions, grabbed
 * pixels, signals, sent values and live subscriptions. The fixture builds a vertical meter of 10
 * by 100 pixels, so a normalized position maps directly to a row. Time in the peak history comes
 * from a hand-advanced clock, while the peak timer runs in real time; tests therefore advance the
 * clock first and then wait for the timer to notice.
 */
#include "app/widgets/DecibelsMeterWidget.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/MeterTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kMeter(kInputToken, kz::Level, 4);
// The addresses the meter should derive from kMeter: the Dynamics token goes in after the first
// slot, and the last slot numbers the meter.
const ControlPointAddress kDynamics0(kInputToken, kz::Dynamics, kz::Level, 4, 0);
const ControlPointAddress kDynamics1(kInputToken, kz::Dynamics, kz::Level, 4, 1);
const ControlPointAddress kClip4(kInputToken, kz::Clip, 4);
// These repeat entries of the colour table in paintEvent, for meter 0 in reduction and meter 1 in
// gain, and must change with it.
const QColor kReductionColor0(255, 0, 180);
const QColor kGainColor1(205, 130, 0);

class DecibelsMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = Make(true, &window);
    m->setGeometry(0, 0, 10, 100);
    m->SetBaseAddress(kMeter);
    window.resize(20, 110);
    window.show();
    // Subscriptions are held while the meter is shown, so deliveries in the tests depend on the
    // window being up.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // A parent takes ownership of the meter; with a null parent the caller must delete it.
  DecibelsMeterWidget* Make(bool vertical, QWidget* parent) {
    auto* w = new DecibelsMeterWidget(vertical, &gateway, nullptr, parent);
    w->SetNormalizer(GetMeterDecibelsNormalizer());
    w->SetColorRangeInfo(GetDecibelColorRangeInfo());
    w->SetClock([this] { return clock.Now(); });
    return w;
  }
  static float Norm(float db) { return NormalizedMeterDecibels(db); }
  // Grabbing renders the widget at once, so pixel checks need not wait for a paint event.
  QRgb At(int x, int y) { return m->grab().toImage().pixel(x, y); }
  // The top row of the 4-pixel band of position v on the 100-pixel meter.
  static int BandTop(float v) { return 100 - static_cast<int>(std::lround(v * 100.0f)); }

  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
  TestClock clock;
  // Declared after the gateway and the clock, so it is destroyed before them, and its child meters
  // can still reach both while they go.
  QWidget window;
  DecibelsMeterWidget* m = nullptr;
};

TEST_F(DecibelsMeterTest, PeakHoldsInItsBandColourForTheWindowThenFalls) {
  clock.now = 5000000;
  m->SetPeakHoldIndicatorDuration(1000000);
  QSignalSpy peaks(m, &DecibelsMeterWidget::PeakValueChanged);
  gateway.Deliver(kMeter, FloatValue(-3.0f));
  ASSERT_EQ(1, peaks.count());
  EXPECT_FLOAT_EQ(Norm(-3.0f), m->GetPeakPosition());
  EXPECT_EQ(QColor(Qt::yellow), m->GetPeakColor());
  EXPECT_TRUE(m->IsPeakTimerActive());

  clock.Advance(200000);
  gateway.Deliver(kMeter, FloatValue(-40.0f));
  EXPECT_FLOAT_EQ(-3.0f, m->GetPeakLevel()) << "held within the window";
  EXPECT_EQ(1, peaks.count());
  const int top = BandTop(Norm(-3.0f));
  // Makes sure the four indicator rows end above the bar; otherwise the pixel checks below could
  // hit the bar instead.
  ASSERT_LT(top + 3, BandTop(Norm(-40.0f)));
  EXPECT_EQ(QColor(Qt::yellow).rgb(), At(5, top + 2)) << "the indicator above the bar";
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, top - 1));

  // Past the window of the -3 dB event the timer lets it go; the later level is the peak.
  clock.Advance(900000);
  // The clock stands at 6.1 s: the -3 dB event is 1.1 s old and outside the 1 s window, the -40 dB
  // event is 0.9 s old and still inside.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->GetPeakLevel() == -40.0f; }, 5000));
  ASSERT_EQ(2, peaks.count());
  EXPECT_FLOAT_EQ(-40.0f, peaks.last().at(0).toFloat());
  EXPECT_EQ(QColor(Qt::green), m->GetPeakColor());
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, top + 2)) << "the old indicator is gone";
  clock.Advance(2000000);
  // With the history empty the peak falls back to the raw level, still -40, so no third signal is
  // emitted and the count below stays at 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m->IsPeakTimerActive(); }, 5000))
      << "no events left: the timer stops";

  m->SetShowPeakHold(false);
  gateway.Deliver(kMeter, FloatValue(-1.5f));
  EXPECT_EQ(2, peaks.count());
  // The timer stays off because levels enter the history only while peak hold is on.
  EXPECT_FALSE(m->IsPeakTimerActive());
}

TEST_F(DecibelsMeterTest, FirstLevelAlwaysEmitsAndUnsetEmitsOnce) {
  QSignalSpy peaks(m, &DecibelsMeterWidget::PeakValueChanged);
  gateway.Deliver(kMeter, FloatValue(-90.0f));
  // The peak starts at 666, so a first level of -90 counts as a change.
  ASSERT_EQ(1, peaks.count()) << "even the floor differs from the initial peak";
  gateway.Deliver(kMeter, FloatValue(-12.0f));
  ASSERT_EQ(2, peaks.count());
  m->UnsetValue();
  ASSERT_EQ(3, peaks.count());
  EXPECT_FLOAT_EQ(-90.0f, peaks.last().at(0).toFloat());
  EXPECT_EQ(2.0f, m->GetPeakPosition());
  m->UnsetValue();
  // The peak is already -90 after the first unset, so a second one has nothing to report.
  EXPECT_EQ(3, peaks.count());
}

TEST_F(DecibelsMeterTest, DynamicsReadingsDrawOverTheMeter) {
  EXPECT_EQ(kDynamics0, m->GetDynamicsAddress(0));
  EXPECT_EQ(kDynamics1, m->GetDynamicsAddress(1));
  // The clip latch has a subscriber of its own and is not part of this count.
  EXPECT_EQ(3u, gateway.LiveCount(m)) << "the level and both dynamics meters";
  gateway.Deliver(kMeter, FloatValue(-20.0f));

  // Level shown: a gain reading is a 4-pixel marker.
  gateway.Deliver(kDynamics1, FloatValue(-10.0f));
  EXPECT_FALSE(m->IsReductionMode());
  EXPECT_FLOAT_EQ(Norm(-10.0f), m->GetDynamicsPosition(1));
  // Row 1 of the band lies inside the marker, above the bar, which ends at the lower -20 dB level.
  EXPECT_EQ(kGainColor1.rgb(), At(5, BandTop(Norm(-10.0f)) + 1));

  // Level hidden: a reduction of 6 dB fills from the bottom to 1 - normalized(-6 dB).
  m->SetShowLevel(false);
  EXPECT_EQ(kDynamics0, m->GetDynamicsAddress(0)) << "kept under the stand-in address";
  gateway.Deliver(kDynamics0, FloatValue(6.0f));
  EXPECT_TRUE(m->IsReductionMode());
  const float v = 1.0f - Norm(-6.0f);
  EXPECT_FLOAT_EQ(v, m->GetDynamicsPosition(0));
  const QImage shot = m->grab().toImage();
  EXPECT_EQ(kReductionColor0.rgb(), shot.pixel(5, 99));
  // The fill is checked at both ends: the bottom row and the top row have the colour, and the row
  // above is black.
  EXPECT_EQ(kReductionColor0.rgb(), shot.pixel(5, BandTop(v)));
  EXPECT_EQ(QColor(Qt::black).rgb(), shot.pixel(5, BandTop(v) - 1));

  // 89 dB of reduction or more hides that meter.
  gateway.Deliver(kDynamics0, FloatValue(95.0f));
  // A hidden reading is stored as 1.5, which tells it apart from the 2.0 of a meter without a
  // reading.
  EXPECT_EQ(1.5f, m->GetDynamicsPosition(0));
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, 99));

  m->SetShowCompression(false);
  EXPECT_EQ(ControlPointAddress(), m->GetDynamicsAddress(0));
  EXPECT_EQ(1u, gateway.LiveCount(m));
}

TEST_F(DecibelsMeterTest, ToolTipReadsTheLevelUnderThePointer) {
  const QString text = m->GetToolTipText(QPoint(5, 25));
  // Row 25 of 100 is a quarter of the way down, so the pointer reads position 0.75.
  const float db = GetMeterDecibelsNormalizer()()->DenormalizeValue(FloatValue(0.75f)).GetFloat();
  EXPECT_TRUE(text.endsWith(QString::asprintf(" (%.1fdB)", db))) << text.toStdString();
  EXPECT_TRUE(text.startsWith(m->GetToolTipTextForAddress(kMeter))) << text.toStdString();

  // Level hidden: no real address, so the first dynamics meter's tooltip, or none at all.
  m->SetShowLevel(false);
  EXPECT_EQ(m->GetToolTipTextForAddress(kDynamics0), m->GetToolTipText(QPoint(5, 25)));
  m->SetShowCompression(false);
  EXPECT_EQ(QStringLiteral("(Unassigned meter)"), m->GetToolTipText(QPoint(5, 25)));

  // Has no base address, so its first slot is 0 and it takes the unassigned branch although its
  // level is shown.
  DecibelsMeterWidget* unassigned = Make(true, &window);
  unassigned->show();
  EXPECT_EQ(QStringLiteral("(Unassigned meter)"), unassigned->GetToolTipText(QPoint(1, 1)));
}

TEST_F(DecibelsMeterTest, ScaleLabelsOnlyOnTheMetersOwnAxis) {
  QString text;
  // An arbitrary start value that shows a refused call leaves the position untouched.
  int pos = -7;
  EXPECT_NE(korvel::B_NO_ERROR, m->GetNthLabelInfoAux(0, 0, 100, text, pos)) << "vertical: x";
  EXPECT_EQ(-7, pos);
  struct Case {
    unsigned long n;
    const char* text;
    float db;
  } cases[] = {{0, "0", 0.0f}, {4, "-20", -20.0f}, {8, "-45", -45.0f}, {10, "-80", -80.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(korvel::B_NO_ERROR, m->GetNthLabelInfoAux(1, c.n, 200, text, pos));
    EXPECT_EQ(QString::fromLatin1(c.text), text);
    // Truncates as the meter does, so the comparison is exact to the pixel.
    EXPECT_EQ(200 - static_cast<int>(200.0f * Norm(c.db)), pos);
  }
  // The scale has eleven labels, 0 to 10, which makes 11 the first index past the end.
  EXPECT_NE(korvel::B_NO_ERROR, m->GetNthLabelInfoAux(1, 11, 200, text, pos));

  // Built without a parent, so the unique_ptr is its sole owner.
  std::unique_ptr<DecibelsMeterWidget> h(Make(false, nullptr));
  ASSERT_EQ(korvel::B_NO_ERROR, h->GetNthLabelInfoAux(0, 4, 200, text, pos));
  EXPECT_EQ(static_cast<int>(200.0f * Norm(-20.0f)), pos);
  EXPECT_NE(korvel::B_NO_ERROR, h->GetNthLabelInfoAux(1, 4, 200, text, pos));
  h->SetNormalizer(ControlPointValueNormalizerRef());
  EXPECT_NE(korvel::B_NO_ERROR, h->GetNthLabelInfoAux(0, 0, 200, text, pos)) << "no normalizer";
}

TEST_F(DecibelsMeterTest, PressResetsTheClipLatchOnlyWithTheRight) {
  EXPECT_EQ(kClip4, m->GetClipSubscriber().GetSubscribedAddress()) << "the meter's own channel";
  QSignalSpy clicked(m, &VexoMeterWidget::MeterClicked);
  gateway.Deliver(kClip4, Bool(true));
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 50), Qt::LeftButton);
  EXPECT_EQ(1, clicked.count());
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(kClip4, gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Bool(false), gateway.Sends()[0].values.at(0));

  // The right is taken away for the latch address alone, so the meter itself still reports the
  // click.
  gateway.SetRight(kAccessRightSetControlPoints, kClip4, false);
  // Sets the latch again, so that a reset would have something to clear.
  gateway.Deliver(kClip4, Bool(true));
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 50), Qt::LeftButton);
  EXPECT_EQ(2, clicked.count());
  EXPECT_EQ(1u, gateway.Sends().size()) << "no right to set control points: the latch stays";
}

TEST_F(DecibelsMeterTest, ClipLatchFollowsThePagedChannel) {
  struct Case {
    int16 baseChannel;
    bool paged;
    int16 offset;
    // The expected channel is the base plus the page offset times the delta of 1: 0 + 3 and 1 + 2
    // both give 3, while the meter that is not paged keeps 4.
    int16 latch;
  } cases[] = {{4, false, 0, 4}, {0, true, 3, 3}, {1, true, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latch);
    // Declared before the meter so that it outlives it.
    SimplePageController pages;
    DecibelsMeterWidget meter(true, &gateway, &pages, nullptr);
    if (c.paged) meter.SetPageDelta(0, ControlPointAddress(0, 0, 1));
    meter.SetBaseAddress(ControlPointAddress(kInputToken, kz::Level, c.baseChannel));
    meter.show();
    pages.PagesChanged(PageIndexOffsets(c.offset, 0, 0));
    EXPECT_EQ(ControlPointAddress(kInputToken, kz::Level, c.latch), meter.GetSubscribedAddress());
    EXPECT_EQ(ControlPointAddress(kInputToken, kz::Clip, c.latch),
              meter.GetClipSubscriber().GetSubscribedAddress());
  }
}

TEST_F(DecibelsMeterTest, HidingDropsEverySubscription) {
  ASSERT_EQ(1u, gateway.LiveCount(&m->GetClipSubscriber()));
  window.hide();
  EXPECT_EQ(0u, gateway.LiveCount(m));
  EXPECT_EQ(0u, gateway.LiveCount(&m->GetClipSubscriber()));
  window.show();
  // Showing the window again restores the level and both dynamics subscriptions without setting
  // the address anew.
  EXPECT_EQ(3u, gateway.LiveCount(m));
  EXPECT_EQ(1u, gateway.LiveCount(&m->GetClipSubscriber()));
}


TEST_F(DecibelsMeterTest, PeakAndDynamicsMovesRepaintOnlyTheirBands) {
  auto* r = new RecordingPaints<DecibelsMeterWidget>(true, &gateway, nullptr, &window);
  r->SetNormalizer(GetMeterDecibelsNormalizer());
  r->SetColorRangeInfo(GetDecibelColorRangeInfo());
  r->SetClock([this] { return clock.Now(); });
  // Ten seconds of hold, with a clock that is not advanced here, keep the peak from falling and
  // adding repaints.
  r->SetPeakHoldIndicatorDuration(10000000);
  // Sits beside the fixture's meter, in the right half of the 20-pixel window.
  r->setGeometry(10, 0, 10, 100);
  r->SetBaseAddress(kMeter);
  r->show();
  gateway.Deliver(kMeter, FloatValue(-20.0f));
  gateway.Deliver(kDynamics0, FloatValue(-30.0f));
  // Waits for a fresh paint, so that repaints left over from the setup are flushed before a test
  // step is recorded.
  auto settled = [&] {
    r->regions.clear();
    return QTest::qWaitFor([&] { return !r->regions.empty(); }, 5000);
  };
  r->update();
  ASSERT_TRUE(settled());
  auto band = [](float db) { return QRect(0, BandTop(Norm(db)), 10, 4); };

  r->regions.clear();
  gateway.Deliver(kDynamics0, FloatValue(-40.0f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !r->regions.empty(); }, 5000));
  // Qt merges updates requested before the next paint into one region, so the old and new marker
  // bands arrive together.
  EXPECT_EQ(QRegion(band(-30.0f)) + band(-40.0f), r->regions.back());

  // A higher level: the band between the levels, the old peak's band and the new one's.
  r->regions.clear();
  gateway.Deliver(kMeter, FloatValue(-10.0f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !r->regions.empty(); }, 5000));
  // The base meter repaints the strip between the two levels; the peak follows the rise, which
  // adds its old and new bands.
  const QRect rise = r->GetRangeRect(Norm(-20.0f), Norm(-10.0f), 10, 100);
  EXPECT_EQ(QRegion(rise) + band(-20.0f) + band(-10.0f), r->regions.back());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
