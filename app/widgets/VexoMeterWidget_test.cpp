/*
 * Drives a shown meter through a test gateway and checks its pixels, repaint regions, signals and
 * subscriptions. The fixture's vertical meter is 10 by 100 pixels with a 0.0 to 1.0 normalizer, so
 * levels map straight to rows: 0.3 fills the 30 rows from 70 to 99. Pixel checks use grab, which
 * renders the widget at once, while the repaint test waits for real paint events.
 */
#include "app/widgets/VexoMeterWidget.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kMeter(kInputToken, kz::Level, 4);

// Keeps the region of every paint.
class RecordingMeter : public VexoMeterWidget {
 public:
  using VexoMeterWidget::VexoMeterWidget;
  std::vector<QRegion> regions;
  std::vector<float> levels;  // the level at each paint

 protected:
  void paintEvent(QPaintEvent* e) override {
    regions.push_back(e->region());
    // Lets a test wait for the paint that shows a certain level.
    levels.push_back(GetLevel());
    VexoMeterWidget::paintEvent(e);
  }
};

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = new RecordingMeter(true, &gateway, nullptr, &window);
    m->setGeometry(0, 0, 10, 100);
    m->SetNormalizer(FloatRange(0.0f, 1.0f));
    m->SetBaseAddress(kMeter);
    window.resize(20, 110);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QRgb At(int x, int y) { return m->grab().toImage().pixel(x, y); }
  QApplication& app = TestApplication();  // before any widget
  // Members are destroyed in reverse order, so the window deletes its child meter while the
  // gateway still exists.
  WidgetTestGateway gateway;
  QWidget window;
  RecordingMeter* m = nullptr;
};

// At level 0.5 green takes rows 70 to 99, yellow rows 50 to 69 and the background rows 0 to 49;
// the checked pixels sit on both sides of each border.
TEST_F(MeterTest, HalfLevelFillsTheLowerHalfWithBands) {
  auto ranges = ColorRangeInfoRef(new ColorRangeInfo(QColor(1, 2, 3)));
  ranges()->AddRange(0.3f, Qt::green);
  ranges()->AddRange(0.8f, Qt::yellow);
  m->SetColorRangeInfo(ranges);
  gateway.Deliver(kMeter, FloatValue(0.5f));
  const QImage shot = m->grab().toImage();
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(5, 99));
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(5, 70));
  EXPECT_EQ(QColor(Qt::yellow).rgb(), shot.pixel(5, 69));
  EXPECT_EQ(QColor(Qt::yellow).rgb(), shot.pixel(5, 50));
  EXPECT_EQ(QColor(1, 2, 3).rgb(), shot.pixel(5, 49));
  EXPECT_EQ(QColor(1, 2, 3).rgb(), shot.pixel(5, 0));
  EXPECT_EQ(QRect(QPoint(0, 50), QPoint(9, 99)), m->GetRangeRect(0.0f, 0.5f, 10, 100));
  VexoMeterWidget h(false, &gateway, nullptr, nullptr);
  EXPECT_EQ(QRect(QPoint(20, 0), QPoint(29, 9)), h.GetRangeRect(0.2f, 0.3f, 100, 10));

  // Without bands: one green band on black.
  m->SetColorRangeInfo(ColorRangeInfoRef());
  EXPECT_EQ(QColor(Qt::green).rgb(), At(5, 60));
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, 40));
  EXPECT_EQ(QColor(Qt::white).rgb(), m->GetColorForNormalizedValue(0.5f).rgb());
}

// DrawBands stops at the second band although the level is 0.8 and a third band follows, so green
// ends at row 70. GetColorForNormalizedValue stops at the same band but returns its colour, hence
// yellow.
TEST_F(MeterTest, ANegativeBandEndEndsTheBands) {
  auto ranges = ColorRangeInfoRef(new ColorRangeInfo(QColor(1, 2, 3)));
  ranges()->AddRange(0.3f, Qt::green);
  ranges()->AddRange(-1.0f, Qt::yellow);
  ranges()->AddRange(0.9f, Qt::red);
  m->SetColorRangeInfo(ranges);
  gateway.Deliver(kMeter, FloatValue(0.8f));
  const QImage shot = m->grab().toImage();
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(5, 75));
  EXPECT_EQ(QColor(1, 2, 3).rgb(), shot.pixel(5, 65)) << "above the broken band: background";
  EXPECT_EQ(QColor(Qt::yellow).rgb(), m->GetColorForNormalizedValue(0.5f).rgb());
}

TEST_F(MeterTest, RiseRepaintsOnlyTheBandBetweenTheLevels) {
  auto paintedAt = [&](float level) {
    return QTest::qWaitFor(
        [&] { return !m->levels.empty() && (m->levels.back() == level); }, 5000);
  };
  gateway.Deliver(kMeter, FloatValue(0.2f));
  // The first value has no earlier level and repaints more than a strip. It must be painted before
  // the records are cleared, or Qt could merge its region with that of the second value.
  ASSERT_TRUE(paintedAt(0.2f));
  m->regions.clear();
  m->levels.clear();
  gateway.Deliver(kMeter, FloatValue(0.3f));
  ASSERT_TRUE(paintedAt(0.3f));
  ASSERT_EQ(1u, m->regions.size());
  // Level 0.3 has its top at row 70 and level 0.2 at row 80, so just the ten rows between them are
  // repainted.
  EXPECT_EQ(QRegion(QRect(QPoint(0, 70), QPoint(9, 79))), m->regions.back());
}

TEST_F(MeterTest, NoDataGreyNonFloatBackground) {
  EXPECT_EQ(QColor(150, 150, 150).rgb(), At(5, 90)) << "no value yet";
  gateway.Deliver(kMeter, Int32Value(5));
  // The float normalizer may turn an integer into a level; a string never is one.
  gateway.Deliver(kMeter, ControlPointValue("x"));
  // A string counts as data, so the meter is not grey, but its level is -1.0 and no band is drawn.
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, 90));
  gateway.Deliver(kMeter, FloatValue(0.5f));
  m->SetDisableBit(3);
  EXPECT_EQ(QColor(150, 150, 150).rgb(), At(5, 90)) << "a disable bit";
}

TEST_F(MeterTest, LevelOffUnsubscribesAndShowsBackground) {
  gateway.Deliver(kMeter, FloatValue(0.5f));
  ASSERT_EQ(kMeter, m->GetSubscribedAddress());
  m->SetShowLevel(false);
  // The real address moved up by one slot, with kz::Unknown in front.
  EXPECT_EQ(ControlPointAddress(kz::Unknown, kInputToken, kz::Level, 4),
            m->GetSubscribedAddress());
  EXPECT_EQ(QColor(Qt::black).rgb(), At(5, 90));
  m->SetShowLevel(true);
  EXPECT_EQ(kMeter, m->GetSubscribedAddress());
  // A count of 1 shows that switching off and on did not leave a second subscription behind.
  EXPECT_EQ(1u, gateway.LiveCount(m));
}

TEST_F(MeterTest, LeftPressEmitsMeterClicked) {
  DragRecorder drags;
  QSignalSpy clicked(m, &VexoMeterWidget::MeterClicked);
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_EQ(1, clicked.count());
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(1, clicked.count());
}

TEST_F(MeterTest, SharedDecibelBands) {
  ColorRangeInfoRef db = GetDecibelColorRangeInfo();
  ASSERT_EQ(3u, db()->GetNumRanges());
  EXPECT_EQ(db(), GetDecibelColorRangeInfo()()) << "one table, filled once";
  EXPECT_EQ(3u, GetDecibelColorRangeInfo()()->GetNumRanges());
  EXPECT_FLOAT_EQ(1.0f, db()->GetRangeEnd(2));
  m->SetNormalizer(GetMeterDecibelsNormalizer());
  m->SetColorRangeInfo(db);
  // 0 dB normalizes to 1.0, the end of the red band, so the bar fills the meter up to row 0.
  gateway.Deliver(kMeter, FloatValue(0.0f));
  const QImage full = m->grab().toImage();
  EXPECT_EQ(QColor(Qt::green).rgb(), full.pixel(5, 99));
  EXPECT_EQ(QColor(Qt::red).rgb(), full.pixel(5, 0));
  // Band ends are exclusive: a value exactly at the green end is already yellow, and 0.001 below
  // it is still green.
  EXPECT_EQ(QColor(Qt::yellow).rgb(), m->GetColorForNormalizedValue(db()->GetRangeEnd(0)).rgb());
  EXPECT_EQ(QColor(Qt::green).rgb(),
            m->GetColorForNormalizedValue(db()->GetRangeEnd(0) - 0.001f).rgb());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
