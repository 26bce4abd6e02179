/*
 * Runs the fader in a real, exposed window against a recording gateway that plays the mixer.
 * Values are delivered to the addresses the widget has subscribed to, and the results are read
 * from its accessors, from grabbed pixels and from the sends the gateway recorded. Stored bar
 * positions change only when the widget paints, so the tests grab it before reading them.
 */
#include "app/widgets/VexoVGroupBarDecibelFaderWidget.h"

#include <gtest/gtest.h>

#include <QPixmapCache>
#include <QTest>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kLevel(kInputToken, kz::Level, 1);
const ControlPointAddress kClip(kInputToken, kz::Clip);
// The channel slot is 0 although kLevel is on channel 1, because SetBaseAddress takes only the
// category from the level's address.
ControlPointAddress Assign(int16 i) { return ControlPointAddress(kInputToken, kz::VGroup, 0, i); }
ControlPointAddress Group(int16 row, int16 g) { return ControlPointAddress(kz::VGroup, row, g); }

class VGroupFaderTest : public ::testing::Test {
 protected:
  // The window has to be shown before a test delivers anything: the gateway passes values only to
  // live subscriptions, and a hidden fader has none.
  void SetUp() override {
    // The pixmap cache is shared by the whole process, so it is emptied to keep drawings cached by
    // an earlier test out of this one.
    QPixmapCache::clear();
    f = new VexoVGroupBarDecibelFaderWidget(false, &gateway, nullptr, &window);
    f->setGeometry(0, 0, 21, 200);
    f->SetNormalizer(FloatRange(-100.0f, 10.0f));
    f->SetBaseAddress(kLevel);
    window.resize(40, 210);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Assigns group g (or none for -1) to column i.
  void AssignGroup(int16 i, int32 g) { gateway.Deliver(Assign(i), Int32Value(g)); }
  QRgb BarPixel() {
    // The grab has to come first, since painting is what updates the stored centre. Column x = 2
    // lies beside the groove, where the bar is visible.
    const QImage shot = f->grab().toImage();
    return (f->GetStoredBarCenter() < 0) ? 0 : shot.pixel(2, f->GetStoredBarCenter());
  }
  QApplication& app = TestApplication();  // before any widget
  // Declared before the window so that it is destroyed after it: the window deletes the fader,
  // whose subscribers still refer to the gateway.
  WidgetTestGateway gateway;
  QWidget window;
  VexoVGroupBarDecibelFaderWidget* f = nullptr;
};

TEST_F(VGroupFaderTest, BarShowsWhereTheLevelLandsWithItsGroups) {
  gateway.Deliver(kLevel, FloatValue(-10.0f));
  AssignGroup(0, -1);
  AssignGroup(1, -1);
  (void)f->grab();
  EXPECT_EQ(-1, f->GetStoredBarCenter()) << "no group assigned: no bar";
  EXPECT_EQ(46, f->GetStoredThumbCenter());

  AssignGroup(0, 3);
  EXPECT_EQ(Group(kz::Trim, 3), f->GetAssignmentSubscriber(0, 1).GetSubscribedAddress());
  EXPECT_EQ(Group(kz::Mute, 3), f->GetAssignmentSubscriber(0, 3).GetSubscribedAddress());
  // With the channel at -10 the sums are -10, 0.09, 0.1 and -30. The middle two lie on either side
  // of the yellow threshold, and the last shows that mute decides the colour whatever the sum.
  struct Case {
    float level, trim;
    bool mute;
    QColor color;
  } cases[] = {{0.0f, 0.0f, false, Qt::green},
               {5.0f, 5.09f, false, Qt::green},
               {10.0f, 0.1f, false, Qt::yellow},
               {-20.0f, 0.0f, true, Qt::red}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + c.trim);
    gateway.Deliver(Group(kz::Level, 3), FloatValue(c.level));
    gateway.Deliver(Group(kz::Trim, 3), FloatValue(c.trim));
    gateway.Deliver(Group(kz::Mute, 3), Bool(c.mute));
    EXPECT_EQ(c.color.rgb(), BarPixel());
    bool muted = false;
    float sum = 0.0f;
    // Added in the same order as in GetBarCenter. In the third case -10 + 10 gives exactly 0, so
    // the float sum is exactly 0.1f and counts as yellow.
    const float expected = -10.0f + c.level + c.trim;
    EXPECT_EQ(f->GetThumbCenter((expected + 100.0f) / 110.0f, 200),
              f->GetBarCenter(200, muted, sum));
    EXPECT_FLOAT_EQ(expected, sum);
    EXPECT_EQ(c.mute, muted);
  }

  // Unassigning drops the group's subscriptions and the bar.
  AssignGroup(0, -1);
  EXPECT_FALSE(f->GetAssignmentSubscriber(0, 2).IsSubscribed());
  (void)f->grab();
  EXPECT_EQ(-1, f->GetStoredBarCenter());
}

TEST_F(VGroupFaderTest, ClipLatchBlinksUntilAPermittedPressClearsIt) {
  gateway.Deliver(kLevel, FloatValue(-10.0f));
  AssignGroup(0, -1);
  AssignGroup(1, -1);
  gateway.Deliver(kClip, Bool(true));
  ASSERT_TRUE(f->IsClipActive());
  ASSERT_TRUE(f->IsBlinkOn());
  // The thumb (narrowed to x 5..15) is red while the blink is on.
  EXPECT_EQ(QColor(Qt::red).rgb(), f->grab().toImage().pixel(6, 40));
  // The limit is far longer than the 500 ms blink period, so a slow machine does not fail the
  // test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->IsBlinkOn(); }, 5000));
  EXPECT_NE(QColor(Qt::red).rgb(), f->grab().toImage().pixel(6, 40));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f->IsBlinkOn(); }, 5000)) << "it alternates";

  // Without the right a press leaves the latch alone.
  gateway.SetRight(kAccessRightSetControlPoints, kClip, false);
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 150), Qt::LeftButton);
  SendMouse(f, QEvent::MouseButtonRelease, QPoint(10, 150), Qt::LeftButton);
  EXPECT_TRUE(f->IsClipActive());
  gateway.SetRight(kAccessRightSetControlPoints, kClip, true);
  // Drops the calls made so far, so that the search below sees only what the permitted press
  // sends.
  gateway.calls.clear();
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 150), Qt::LeftButton);
  // The gateway does not echo sends here, so the latch state can only have been ended by the
  // widget itself.
  EXPECT_FALSE(f->IsClipActive());
  EXPECT_FALSE(f->IsBlinkOn());
  bool reset = false;
  // The reset may stand anywhere among the sends, as the same press also goes to the fader.
  for (const auto& c : gateway.Sends()) {
    if ((c.addresses.at(0) == kClip) && (c.values.at(0) == Bool(false))) reset = true;
  }
  EXPECT_TRUE(reset) << "the press sends false to the latch";

  // The mixer clearing the latch ends it as well.
  gateway.Deliver(kClip, Bool(true));
  EXPECT_TRUE(f->IsClipActive());
  gateway.Deliver(kClip, Bool(false));
  EXPECT_FALSE(f->IsClipActive());
}

TEST_F(VGroupFaderTest, HiddenHoldsNoSubscriptions) {
  // Column 1 gets no assignment, so its three group rows have no address and add nothing to the
  // counts.
  AssignGroup(0, 2);
  // The level, two assignments, the trim, level and mute of group 2, the clip latch.
  EXPECT_EQ(7u, gateway.live.size());
  window.hide();
  EXPECT_TRUE(gateway.live.empty());
  window.show();
  // Until the mixer sends the assignment again no group is watched.
  EXPECT_EQ(4u, gateway.live.size());
  AssignGroup(0, 2);
  EXPECT_EQ(7u, gateway.live.size());
  EXPECT_EQ(1u, gateway.LiveCount(&f->GetClipSubscriber()));
}

// The assignment addresses carry no channel, so a single delivery reaches all three faders. With
// group level 0 and trim 3 their sums are -27, -2 and 8, which gives two green bars and a yellow
// one. Only the saving of the picture is checked.
TEST_F(VGroupFaderTest, Screenshot) {
  QWidget row;
  row.setGeometry(0, 0, 80, 210);
  const float levels[] = {-30.0f, -5.0f, 5.0f};
  for (int i = 0; i < 3; i++) {
    auto* g = new VexoVGroupBarDecibelFaderWidget(false, &gateway, nullptr, &row);
    g->setGeometry(5 + 25 * i, 5, 21, 200);
    g->SetNormalizer(FloatRange(-100.0f, 10.0f));
    g->SetBaseAddress(ControlPointAddress(kInputToken, kz::Level, static_cast<int16>(10 + i)));
  }
  // Shown before the deliveries, as the new faders subscribe only once they are visible.
  row.show();
  for (int i = 0; i < 3; i++) {
    gateway.Deliver(ControlPointAddress(kInputToken, kz::Level, static_cast<int16>(10 + i)),
                    FloatValue(levels[i]));
  }
  AssignGroup(0, 1);
  AssignGroup(1, -1);
  gateway.Deliver(Group(kz::Level, 1), FloatValue(0.0f));
  gateway.Deliver(Group(kz::Trim, 1), FloatValue(3.0f));
  gateway.Deliver(Group(kz::Mute, 1), Bool(false));
  EXPECT_TRUE(row.grab().toImage().save(ScreenshotPath(QStringLiteral("vgroup-faders.png"))));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
