/*
 * Checks the knob's geometry, its mouse handling and its drawn faces. The mouse tests deliver a
 * raw value through the fake gateway, send synthetic events to an enlarged knob and compare the
 * floats the gateway received. The raw range is -1 to 1, so a position p is expected as 2p - 1.
 * The face tests ask for pixmaps by key and look at single pixels.
 */
#include "app/widgets/VexoKnobWidget.h"

#include <gtest/gtest.h>

#include <QPixmapCache>
#include <QTest>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Pan(int16 ch) { return ControlPointAddress(kInputToken, kz::Pan, ch); }

// Members are destroyed in reverse order, so the window deletes its child knobs while the gateway
// they point to still exists.
class KnobTest : public ::testing::Test {
 protected:
  // The cache is shared by the whole process, so a pixmap left by an earlier test could otherwise
  // turn up in this one.
  void SetUp() override { QPixmapCache::clear(); }
  // A shown 101 x 101 knob (large for exact angles) on Pan(1), -1..1 raw.
  VexoKnobWidget* Make() {
    auto* k = new VexoKnobWidget(&gateway, nullptr, &window);
    EXPECT_EQ(19, k->maximumHeight());
    // The constructor's limit of 19 would otherwise cut the height set on the next line.
    k->setMaximumHeight(QWIDGETSIZE_MAX);
    k->setGeometry(0, 0, 101, 101);
    k->SetNormalizer(FloatRange(-1.0f, 1.0f));
    k->SetBaseAddress(Pan(1));
    window.resize(120, 120);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return k;
  }
  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
  PressCountingParent window;
};

TEST_F(KnobTest, TurnsClockwiseOverItsArc) {
  auto* k = Make();
  // The knob's centre is at 50.5, so x = 50 and x = 52 near the bottom lie on opposite sides of
  // straight down. They are two pixels apart but read as about -1/6 and 7/6.
  struct Case {
    QPoint at;
    float position;
  } cases[] = {{{22, 79}, 0.0f},  {{10, 50}, 1.0f / 6.0f}, {{50, 10}, 0.5f},
               {{91, 50}, 5.0f / 6.0f}, {{79, 79}, 1.0f}, {{50, 95}, -1.0f / 6.0f},
               {{52, 95}, 7.0f / 6.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_NEAR(c.position, k->GetPositionAt(c.at), 0.02f);
  }
  EXPECT_EQ(QSize(19, 19), k->sizeHint());
  EXPECT_EQ(QRect(0, 0, 101, 101), k->GetKnobRect(101, 101));
  EXPECT_EQ(QRect(QPoint(20, 0), QPoint(38, 18)), k->GetKnobRect(59, 19));
  EXPECT_TRUE(k->IsPointInKnobArea(QPoint(50, 50)));
  EXPECT_FALSE(k->IsPointInKnobArea(QPoint(3, 3)));

  gateway.Deliver(Pan(1), FloatValue(0.0f));
  SendMouse(k, QEvent::MouseButtonPress, QPoint(91, 50), Qt::LeftButton);
  // This move goes from the right half to just left of straight up, about 0.497. It is accepted
  // because it crosses above the centre.
  SendMouse(k, QEvent::MouseMove, QPoint(50, 10), Qt::LeftButton);
  SendMouse(k, QEvent::MouseButtonRelease, QPoint(50, 10), Qt::LeftButton);
  SendMouse(k, QEvent::MouseMove, QPoint(10, 50), Qt::LeftButton);
  const std::vector<float> sent = SentFloats(gateway);
  ASSERT_EQ(2u, sent.size()) << "the move after the release sends nothing";
  EXPECT_NEAR(2.0f * 5.0f / 6.0f - 1.0f, sent[0], 0.02f);
  EXPECT_NEAR(0.0f, sent[1], 0.03f);
}

TEST_F(KnobTest, DeadZonePressRestoresTheCentreOrOnlyClamps) {
  auto* k = Make();
  gateway.Deliver(Pan(1), FloatValue(0.6f));
  // Without a centre value the press only clamps to the nearer end.
  SendMouse(k, QEvent::MouseButtonPress, QPoint(50, 95), Qt::LeftButton);
  SendMouse(k, QEvent::MouseButtonRelease, QPoint(50, 95), Qt::LeftButton);
  SendMouse(k, QEvent::MouseButtonPress, QPoint(52, 95), Qt::LeftButton);
  SendMouse(k, QEvent::MouseButtonRelease, QPoint(52, 95), Qt::LeftButton);
  // The two positions, about -0.16 and 1.16, clamp to 0.0 and 1.0, which are -1 and 1 in raw
  // terms.
  EXPECT_EQ((std::vector<float>{-1.0f, 1.0f}), SentFloats(gateway));

  gateway.calls.clear();
  k->SetCenterValue(FloatValue(0.0f));
  for (const QPoint& p : {QPoint(50, 95), QPoint(52, 95)}) {
    // Moves the value away from the centre again, so each press has something to restore.
    gateway.Deliver(Pan(1), FloatValue(0.6f));
    SendMouse(k, QEvent::MouseButtonPress, p, Qt::LeftButton);
    SendMouse(k, QEvent::MouseButtonRelease, p, Qt::LeftButton);
  }
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), SentFloats(gateway));
  for (const auto& c : gateway.Sends()) EXPECT_EQ(0u, c.flags);
}

TEST_F(KnobTest, DraggingThroughTheBottomStopsAtTheEnd) {
  auto* k = Make();
  gateway.Deliver(Pan(1), FloatValue(0.9f));
  // This point lies at exactly 45 degrees below the horizontal, which is position 1.0.
  SendMouse(k, QEvent::MouseButtonPress, QPoint(79, 79), Qt::LeftButton);
  // The first move reads about 1.12 and clamps to 1.0. The other three read 0.0 or less, in the
  // other half and below the centre, so MouseUpdate() drops them.
  for (const QPoint& p : {QPoint(60, 96), QPoint(50, 96), QPoint(30, 90), QPoint(22, 79)}) {
    SendMouse(k, QEvent::MouseMove, p, Qt::LeftButton);
  }
  std::vector<float> sent = SentFloats(gateway);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(1.0f, sent.back()) << "the moves past the bottom toward 0.0 are ignored";
  // Once above the centre the drag follows again.
  SendMouse(k, QEvent::MouseMove, QPoint(10, 50), Qt::LeftButton);
  sent = SentFloats(gateway);
  // Row 50 equals height() / 2 and so does not count as below the centre, which lets the change of
  // halves through.
  EXPECT_NEAR(2.0f / 6.0f - 1.0f, sent.back(), 0.02f);
}

TEST_F(KnobTest, PressesOutsideTheFaceOrWithoutInputChangeNothing) {
  DragRecorder drags;
  auto* k = Make();
  gateway.Deliver(Pan(1), FloatValue(0.0f));
  SendMouse(k, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton);
  EXPECT_EQ(1, window.presses) << "a press off the face goes to the parent";
  EXPECT_FALSE(k->IsDragging());
  SendMouse(k, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton);
  // The right press reaches the base class, which starts a drag instead of setting a value.
  EXPECT_EQ(1u, drags.drags.size());
  EXPECT_TRUE(gateway.Sends().empty());

  gateway.SetRight(kAccessRightSetControlPoints, Pan(1), false);
  k->SetCenterValue(FloatValue(0.5f));
  // One press on the arc and one in the dead zone: without the right to set the value, neither the
  // position nor the centre value may be sent.
  for (const QPoint& p : {QPoint(10, 50), QPoint(50, 95)}) {
    SendMouse(k, QEvent::MouseButtonPress, p, Qt::LeftButton);
    SendMouse(k, QEvent::MouseMove, QPoint(91, 50), Qt::LeftButton);
    SendMouse(k, QEvent::MouseButtonRelease, p, Qt::LeftButton);
  }
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(KnobTest, FacesFollowTheirKeys) {
  // This knob is never shown and has no address, so the faces depend on the key and size alone.
  VexoKnobWidget k(&gateway, nullptr, nullptr);
  QPixmap pm;
  EXPECT_NE(0, k.GetPixmap("xknob_1_192_192_192_1_2_3_0", 19, 19, pm));
  ASSERT_EQ(0, k.GetPixmap("rknob_1_192_192_192_1_2_3_0", 19, 19, pm));
  const QImage plain = pm.toImage();
  EXPECT_EQ(QColor(1, 2, 3).rgb(), plain.pixel(0, 0)) << "the background outside the face";
  EXPECT_EQ(QColor(Qt::black).rgb(), plain.pixel(9, 1)) << "the active outline";
  ASSERT_EQ(0, k.GetPixmap("rknob_1_192_192_192_1_2_3_1", 19, 19, pm));
  EXPECT_NE(plain, pm.toImage()) << "the dead-zone wedge is part of the picture";
  // Pixel (9, 15) lies straight below the centre, inside the wedge.
  EXPECT_EQ(QColor(Qt::white).rgb(), pm.toImage().pixel(9, 15));
  ASSERT_EQ(0, k.GetPixmap("cknob_1_192_192_192_1_2_3_1", 19, 19, pm));
  EXPECT_EQ(QColor(Qt::lightGray).rgb(), pm.toImage().pixel(9, 15)) << "at the centre value";
  ASSERT_EQ(0, k.GetPixmap("rknob_0", 19, 19, pm));
  EXPECT_EQ(QColor(Qt::gray).rgb(), pm.toImage().pixel(9, 1)) << "the inactive outline";
}

TEST_F(KnobTest, Screenshot) {
  QWidget row;
  row.setGeometry(0, 0, 130, 25);
  // These raw values stand for positions 0, 0.25, 0.5, 0.75 and 1. The middle knob is at its
  // centre value and so gets the light gray wedge.
  const float values[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 5; i++) {
    auto* k = new VexoKnobWidget(&gateway, nullptr, &row);
    k->setGeometry(3 + 25 * i, 3, 19, 19);
    k->SetNormalizer(FloatRange(-1.0f, 1.0f));
    k->SetCenterValue(FloatValue(0.0f));
    k->SetBaseAddress(Pan(static_cast<int16>(i)));
  }
  row.show();
  for (int i = 0; i < 5; i++) gateway.Deliver(Pan(static_cast<int16>(i)), FloatValue(values[i]));
  // Only the saving is checked; the picture itself is for a person to look at.
  EXPECT_TRUE(row.grab().toImage().save(ScreenshotPath(QStringLiteral("knobs.png"))));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
