/*
 * Drives real faders with synthetic mouse events and delivered values, then checks pixel
 * positions, the values sent to the gateway, the repainted regions and the drawn pictures. The
 * fixture shares one gateway and one window between the faders it makes, which are bound to
 * Level(1). A typical test makes a fader, delivers a value so that a thumb is painted, sends
 * events and reads back the results. Many expected numbers rest on a length of 200, which gives a
 * thumb of 31, a travel of 169 and centres from 15 to 184.
 */
#include "app/widgets/VexoFaderWidget.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTest>
#include <algorithm>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/VexoDecibelFaderWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Level(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

template <class Fader>
using RecordingFader = RecordingPaints<Fader>;

class FaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // Pictures cached by an earlier test could otherwise be served without calling DrawPixmap.
    QPixmapCache::clear();
  }
  // A shown fader of the size on Level(1), normalized over 0..1.
  template <class Fader = VexoFaderWidget>
  Fader* Make(bool horizontal, int w, int h) {
    // The window owns the fader; a test deletes it early only to make room for another on the same
    // point.
    auto* f = new Fader(horizontal, &gateway, nullptr, &window);
    f->setGeometry(0, 0, w, h);
    // With this range raw and normalized values are equal, so a test can deliver 0.5 and expect
    // the middle.
    f->SetNormalizer(FloatRange(0.0f, 1.0f));
    f->SetBaseAddress(Level(1));
    window.resize(std::max(w, 60), std::max(h, 10));
    window.show();
    f->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return f;
  }
  // Delivers the value and paints at once, so the thumb is where a press finds it.
  void Value(VexoFaderWidget* f, float v) {
    gateway.Deliver(Level(1), FloatValue(v));
    // repaint() paints before it returns, whereas update() would leave the stored thumb centre
    // stale until the event loop runs.
    f->repaint();
  }
  QApplication& app = TestApplication();  // before any widget
  // Declared before the window, so it is destroyed after it: the window's child faders were given
  // a pointer to the gateway.
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(FaderTest, GeometryFollowsTheLength) {
  VexoFaderWidget v(false, &gateway, nullptr, nullptr);
  VexoFaderWidget h(true, &gateway, nullptr, nullptr);
  // At 145 the quotient 22 becomes 23, so the centres run from 11.5 to 11.5 + 122, cut to 11 and
  // 133. Length 1 has a thumb but no travel, and both ends coincide.
  struct Case {
    int length, extent, atOne, atZero;
  } cases[] = {{40, 7, 3, 36}, {200, 31, 15, 184}, {145, 23, 11, 133}, {1, 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.extent, v.GetThumbExtent(c.length));
    EXPECT_EQ(c.atOne, v.GetThumbCenter(1.0f, c.length)) << "1.0 is at the top";
    EXPECT_EQ(c.atZero, v.GetThumbCenter(0.0f, c.length));
    EXPECT_EQ(c.atOne, h.GetThumbCenter(0.0f, c.length)) << "0.0 is at the left";
    EXPECT_EQ(c.atZero, h.GetThumbCenter(1.0f, c.length));
  }
  EXPECT_EQ(QSize(21, 40), v.sizeHint());
  EXPECT_EQ(QSize(40, 21), h.minimumSizeHint());
  EXPECT_EQ(QRect(QPoint(9, 15), QPoint(11, 184)), v.GetGrooveRectangle(21, 200));
  EXPECT_EQ(QRect(QPoint(15, 9), QPoint(184, 11)), h.GetGrooveRectangle(200, 21));
}

TEST_F(FaderTest, PressOnTheThumbKeepsItsOffsetPressOffItJumps) {
  auto* f = Make(false, 21, 200);
  Value(f, 0.5f);
  // 15.5 + 0.5 * 169 is exactly 100, so the thumb covers 85 to 115.
  ASSERT_EQ(100, f->GetThumbCenter(200));
  // On the thumb, 5 pixels above its centre: the thumb follows at that offset.
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 95), Qt::LeftButton);
  EXPECT_TRUE(f->IsDragging());
  SendMouse(f, QEvent::MouseMove, QPoint(10, 45), Qt::LeftButton);
  // One pixel of float round trip is allowed; a jump would put the centre at 45.
  EXPECT_NEAR(45 + 6, f->GetThumbCenter(200), 1);
  SendMouse(f, QEvent::MouseButtonRelease, QPoint(10, 45), Qt::LeftButton);
  EXPECT_FALSE(f->IsDragging());

  // Off the thumb: its centre lands under the pointer at once.
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 150), Qt::LeftButton);
  EXPECT_NEAR(150, f->GetThumbCenter(200), 1);
  SendMouse(f, QEvent::MouseButtonRelease, QPoint(10, 150), Qt::LeftButton);
  // Two presses and one move; the first press counts too, as its offset of 6 shifts the centre by
  // one pixel.
  EXPECT_EQ(3u, gateway.Sends().size());
  for (const auto& c : gateway.Sends()) EXPECT_EQ(0u, c.flags);
}

// Runs both orientations, since 1.0 lies at pixel 0 on a vertical fader and at the far end on a
// horizontal one.
TEST_F(FaderTest, DraggingPastTheEndsHoldsTheLimits) {
  for (bool horizontal : {false, true}) {
    SCOPED_TRACE(horizontal);
    gateway.calls.clear();
    auto* f = Make(horizontal, horizontal ? 200 : 21, horizontal ? 21 : 200);
    Value(f, 0.5f);
    auto at = [&](int along) { return horizontal ? QPoint(along, 10) : QPoint(10, along); };
    SendMouse(f, QEvent::MouseButtonPress, at(100), Qt::LeftButton);
    SendMouse(f, QEvent::MouseMove, at(-80), Qt::LeftButton);
    SendMouse(f, QEvent::MouseMove, at(-300), Qt::LeftButton);
    SendMouse(f, QEvent::MouseMove, at(500), Qt::LeftButton);
    SendMouse(f, QEvent::MouseButtonRelease, at(500), Qt::LeftButton);
    const float start = horizontal ? 0.0f : 1.0f;
    const std::vector<float> sent = SentFloats(gateway);
    ASSERT_EQ(3u, sent.size()) << "press, first move past the end, the move past the other end";
    // The press lands one pixel of the 169 away from 0.5, hence the tolerance.
    EXPECT_NEAR(0.5f, sent[0], 1.0f / 169.0f);
    EXPECT_EQ(start, sent[1]);
    EXPECT_EQ(1.0f - start, sent[2]);
    delete f;
  }
}

TEST_F(FaderTest, EndZonesOffTheThumbAndRefusedInputDoNothing) {
  auto* f = Make(false, 21, 200);
  Value(f, 0.5f);
  // At length 200 a press off the thumb is accepted from 16 to 184; these lie outside and miss the
  // thumb at 85 to 115.
  for (int y : {2, 12, 190, 198}) {
    SCOPED_TRACE(y);
    SendMouse(f, QEvent::MouseButtonPress, QPoint(10, y), Qt::LeftButton);
    EXPECT_FALSE(f->IsDragging());
    SendMouse(f, QEvent::MouseMove, QPoint(10, 100), Qt::LeftButton);
    SendMouse(f, QEvent::MouseButtonRelease, QPoint(10, 100), Qt::LeftButton);
  }
  EXPECT_TRUE(gateway.Sends().empty());

  gateway.SetRight(kAccessRightSetControlPoints, Level(1), false);
  EXPECT_FALSE(f->isEnabled());
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 150), Qt::LeftButton);
  EXPECT_FALSE(f->IsDragging());
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(FaderTest, RightReleaseKeepsTheDragAndEveryChangeIsSentOnce) {
  auto* f = Make(true, 200, 21);
  Value(f, 0.5f);
  SendMouse(f, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
  SendMouse(f, QEvent::MouseButtonRelease, QPoint(100, 10), Qt::RightButton);
  EXPECT_TRUE(f->IsDragging());
  // Repeats of 110 and 120 are there to show that an unchanged value is not sent again.
  for (int x : {110, 110, 120, 120, 120, 115}) {
    SendMouse(f, QEvent::MouseMove, QPoint(x, 10), Qt::LeftButton);
  }
  // The press and three distinct positions; a move that keeps the value sends nothing.
  ASSERT_EQ(4u, gateway.Sends().size());
  // The press fixed the offset at one pixel: the leading edge is pointer + 1 - 15.5.
  EXPECT_FLOAT_EQ((110 + 1 - 15.5f) / 169.0f, SentFloats(gateway)[1]);
  EXPECT_FLOAT_EQ((115 + 1 - 15.5f) / 169.0f, SentFloats(gateway)[3]);
  SendMouse(f, QEvent::MouseButtonRelease, QPoint(115, 10), Qt::LeftButton);
  SendMouse(f, QEvent::MouseMove, QPoint(150, 10), Qt::LeftButton);
  EXPECT_EQ(4u, gateway.Sends().size());
}

TEST_F(FaderTest, NoTravelNoFloatNoThumb) {
  // Length 1: the thumb fills the fader and there is no travel to divide.
  auto* tiny = Make(false, 21, 1);
  Value(tiny, 0.5f);
  SendMouse(tiny, QEvent::MouseButtonPress, QPoint(10, 0), Qt::LeftButton);
  EXPECT_FALSE(tiny->IsDragging());
  EXPECT_TRUE(gateway.Sends().empty());
  delete tiny;

  // A new fader with no value delivered to it: the centre is -1 and the offset of the press
  // becomes 0.
  auto* f = Make(false, 21, 200);
  EXPECT_EQ(-1, f->GetThumbCenter(200)) << "no value yet";
  (void)f->grab();
  EXPECT_EQ(-1, f->GetStoredThumbCenter()) << "no thumb is drawn for a value that is no float";
  SendMouse(f, QEvent::MouseButtonPress, QPoint(10, 150), Qt::LeftButton);
  EXPECT_NEAR(150, f->GetThumbCenter(200), 1) << "without a thumb a press puts it under the pointer";
}

TEST_F(FaderTest, ValueUpdateRepaintsOnlyTheOldAndNewThumbBands) {
  auto* f = Make<RecordingFader<VexoFaderWidget>>(false, 21, 200);
  // Delivered without Value(), whose repaint() would paint the whole widget and hide the path
  // through update().
  gateway.Deliver(Level(1), FloatValue(0.5f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f->GetStoredThumbCenter() == 100; }, 5000));
  f->regions.clear();
  gateway.Deliver(Level(1), FloatValue(0.75f));
  // 0.75 gives 15.5 + 0.25 * 169 = 57.75, so c is 57 and its band, rows 42 to 72, is apart from
  // the old one at 85 to 115.
  const int c = f->GetThumbCenter(200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->regions.empty(); }, 5000));
  const QRegion expected = QRegion(QRect(0, 100 - 15, 21, 31)) + QRect(0, c - 15, 21, 31);
  EXPECT_EQ(expected, f->regions.back());
  EXPECT_EQ(c, f->GetStoredThumbCenter());

  // An equal position paints nothing.
  f->regions.clear();
  // 0.7501 gives 57.73, still pixel 57.
  gateway.Deliver(Level(1), FloatValue(0.7501f));
  // Gives a paint that was wrongly scheduled the chance to run and be recorded.
  QApplication::processEvents();
  EXPECT_TRUE(f->regions.empty());
}

TEST_F(FaderTest, DecibelGrooveHasTicksOnlyWithANormalizer) {
  auto* with = Make<VexoDecibelFaderWidget>(false, 21, 200);
  with->SetNormalizer(FloatRange(-100.0f, 10.0f));
  Value(with, -100.0f);  // the thumb rests at the bottom, out of the ticks' way
  // Never given a normalizer, so its key holds "-" for all ten ticks.
  auto* without = new VexoDecibelFaderWidget(false, &gateway, nullptr, &window);
  without->setGeometry(30, 0, 21, 200);
  without->show();

  const QImage a = with->grab().toImage();
  const QImage b = without->grab().toImage();
  const QColor scale = with->palette().color(QPalette::Text);
  const QColor background = with->palette().color(QPalette::Window);
  // 0 dB is at 100/110 of the normalized range.
  const int zero = with->GetThumbCenter(100.0f / 110.0f, 200);
  EXPECT_EQ(scale.rgb(), a.pixel(3, zero) | 0xff000000u);
  EXPECT_EQ(scale.rgb(), a.pixel(17, zero) | 0xff000000u);
  EXPECT_EQ(background.rgb(), a.pixel(3, zero + 3) | 0xff000000u);
  EXPECT_EQ(background.rgb(), b.pixel(3, zero) | 0xff000000u);
  // Bound to no point, it takes no input: its line is drawn in the inactive shade.
  EXPECT_EQ(background.darker(125).rgb(), b.pixel(10, zero) | 0xff000000u)
      << "the centre line is still drawn";

  // The thumb is narrowed to the middle half across the travel.
  EXPECT_EQ(QRect(QPoint(5, 184 - 15), QPoint(15, 184 + 15)), with->GetThumbRectangle(21, 200));
}

TEST_F(FaderTest, PicturesFollowTheirKeys) {
  VexoDecibelFaderWidget f(false, &gateway, nullptr, nullptr);
  QPixmap pm;
  EXPECT_NE(0, f.GetPixmap("xfaderthumb_1_1_2_3", 7, 21, pm));
  EXPECT_NE(0, f.GetPixmap("vfaderthumb_1", 0, 21, pm));
  ASSERT_EQ(0, f.GetPixmap("vfaderthumb_1_100_0_0", 21, 7, pm));
  EXPECT_EQ(QColor(100, 0, 0).rgb(), pm.toImage().pixel(0, 0));
  // Row 3 is (7 - 1) / 2; red 100 is below 160, so an active thumb gets white.
  EXPECT_EQ(QColor(Qt::white).rgb(), pm.toImage().pixel(5, 3)) << "the centre line";
  ASSERT_EQ(0, f.GetPixmap("vfaderthumb_0_100_0_0", 21, 7, pm));
  EXPECT_EQ(QColor(100, 0, 0).lighter(150).rgb(), pm.toImage().pixel(0, 0));
  ASSERT_EQ(0, f.GetPixmap("vfaderthumb_", 21, 7, pm)) << "missing pieces take their defaults";
  EXPECT_EQ(QColor(255, 255, 255).rgb(), pm.toImage().pixel(0, 0));
  ASSERT_EQ(0, f.GetPixmap("vfaderdbgroove_1_1_2_3", 21, 40, pm));
  EXPECT_EQ(QColor(1, 2, 3).rgb(), pm.toImage().pixel(0, 0));
  // The key ends after the background, so the scale falls back to 128 and there are no ticks;
  // column 10 lies on the centre line, 9 to 11.
  EXPECT_EQ(QColor(128, 128, 128).rgb(), pm.toImage().pixel(10, 20));
}

// Compares no pixels: it lays out faders at their ends and in between and fails only if the image
// cannot be saved.
TEST_F(FaderTest, Screenshot) {
  QWidget strip;
  strip.setGeometry(0, 0, 260, 220);
  struct Spec {
    bool decibel, horizontal;
    float value;
    QRect at;
  } specs[] = {{false, false, 0.0f, QRect(5, 5, 21, 200)},
               {false, false, 0.5f, QRect(30, 5, 21, 200)},
               {false, false, 1.0f, QRect(55, 5, 21, 200)},
               {true, false, -100.0f, QRect(80, 5, 21, 200)},
               {true, false, 0.0f, QRect(105, 5, 21, 200)},
               {true, false, 10.0f, QRect(130, 5, 21, 200)},
               {false, true, 0.25f, QRect(155, 5, 100, 21)},
               {true, true, -10.0f, QRect(155, 30, 100, 21)}};
  int ch = 0;
  for (const auto& s : specs) {
    VexoFaderWidget* f = s.decibel ? new VexoDecibelFaderWidget(s.horizontal, &gateway, nullptr, &strip)
                                   : new VexoFaderWidget(s.horizontal, &gateway, nullptr, &strip);
    f->setGeometry(s.at);
    f->SetNormalizer(s.decibel ? FloatRange(-100.0f, 10.0f) : FloatRange(0.0f, 1.0f));
    // A point of its own for each fader keeps the delivered values apart; the index also selects
    // the value below.
    f->SetBaseAddress(Level(static_cast<int16>(ch)));
    ch++;
  }
  strip.show();
  for (int i = 0; i < ch; i++) gateway.Deliver(Level(static_cast<int16>(i)), FloatValue(specs[i].value));
  const QImage shot = strip.grab().toImage();
  EXPECT_TRUE(shot.save(ScreenshotPath(QStringLiteral("faders.png"))));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
