/*
 * Drives an early reflection damping display through a recording gateway and checks what comes
 * back out. Values delivered to the gateway feed the curve, the handle and its colour; simulated
 * mouse drags turn into sends that the gateway records. The fixture shows channel 2 of a
 * controller that knows channels 0 to 3, so a test that works on another channel has to switch the
 * widget before delivering values. Expected pixels follow from a scale of 45 dB over the height
 * and a frequency axis that starts at 20 Hz with one label per octave.
 */
#include "app/widgets/AMBRERDampingDisplayWidget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {


ControlPointAddress Damping(int16 parameter, int16 channel) {
  return ControlPointAddress(kz::AMBR, kz::EarlyReflection, parameter, channel);
}


// The widget is declared last and so destroyed first, while the gateway and the controller it was
// given pointers to still exist. The application reference comes first because a QWidget can't be
// created without one.
class ERDampingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned long c : {0ul, 1ul, 2ul, 3ul}) (void)controller.all.AddTail(c);
    widget = std::make_unique<AMBRERDampingDisplayWidget>(&gateway, &controller, nullptr);
    widget->resize(400, 180);
    widget->SetDisplayedChannel(2);
  }
  // Delivers both halves of the handle's position. The channel has to be the one shown, since the
  // widget subscribes to no other.
  void Values(float frequency, float attenuation, int16 channel = 2) {
    gateway.Deliver(Damping(kz::Frequency, channel), MakeFloatValue(frequency));
    gateway.Deliver(Damping(kz::Attenuation, channel), MakeFloatValue(attenuation));
  }
  // One press, one move and one release at the move's end point. Positive dy goes down, towards
  // more attenuation. With a single move, a plain drag gives one send per parameter.
  void Drag(int dx, int dy, Qt::KeyboardModifiers m = Qt::NoModifier) {
    const QPoint at(10, 10);
    SendMouse(widget.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, m);
    SendMouse(widget.get(), QEvent::MouseMove, at + QPoint(dx, dy), Qt::LeftButton, m);
    SendMouse(widget.get(), QEvent::MouseButtonRelease, at + QPoint(dx, dy), Qt::LeftButton, m);
  }

  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  SelectionIndexController controller;
  std::unique_ptr<AMBRERDampingDisplayWidget> widget;
};

// The two subscriptions are the frequency and the attenuation of the shown channel. Channel -1
// drops both, and without a channel there is no curve to compute.
TEST_F(ERDampingTest, SubscribesTheShownChannelOnly) {
  EXPECT_EQ(gateway.LiveCount(widget.get()), 2u);
  widget->SetDisplayedChannel(-1);
  EXPECT_EQ(gateway.LiveCount(widget.get()), 0u);
  std::vector<float> y;
  EXPECT_FALSE(widget->ComputeCurve(400, 180, y));
}

// Curve values are pixels below the 0 dB line. At a height of 180 one dB is 4 pixels, so a 20 dB
// shelf ends at 80 and passes 40, half its gain in dB, at its own frequency.
TEST_F(ERDampingTest, NoAttenuationIsFlatAndTheShelfPassesHalfItsGainAtItsFrequency) {
  const int h = widget->height();
  Values(640.0f, 0.0f);
  EXPECT_NEAR(widget->AttenuationToGain(0.0f), 0.0f, 1e-4f);
  std::vector<float> y;
  ASSERT_TRUE(widget->ComputeCurve(widget->width(), h, y));
  for (float v : y) EXPECT_NEAR(v, 0.0f, 0.05f);
  // Attenuation is the control point's own unit, not dB, so the test converts from the wanted gain
  // and checks the round trip.
  const float attenuation = widget->GainToAttenuation(-20.0f);
  EXPECT_NEAR(widget->AttenuationToGain(attenuation), -20.0f, 0.01f);
  Values(640.0f, attenuation);
  ASSERT_TRUE(widget->ComputeCurve(widget->width(), h, y));
  // 640 Hz is five octaves up: the middle point.
  EXPECT_NEAR(y.front(), 0.0f, 0.05f * h);
  EXPECT_NEAR(y[y.size() / 2], 10.0f * h / 45.0f, 1.0f);
  EXPECT_NEAR(y.back(), 20.0f * h / 45.0f, 1.0f);
  const QImage image = widget->grab().toImage();
  const int hx = AMBRERDampingDisplayWidget::GetXForFrequency(640.0f, widget->width());
  const int hy = AMBRERDampingDisplayWidget::GetYForGain(-20.0f, h);
  EXPECT_EQ(hy, 20 * h / 45);
  // Sampled two pixels off the centre, where the white handle has to cover whatever lies beneath
  // it.
  EXPECT_EQ(image.pixelColor(hx - 2, hy - 2), QColor(Qt::white));
  EXPECT_TRUE(image.save(ScreenshotPath("ambr-er-damping.png")));
}

// A length of 450 makes one dB 10 pixels, so labels 5 dB apart lie 50 pixels apart. The last label
// breaks the pattern: n = 8 is -45 at 450, and -40 has no label.
TEST_F(ERDampingTest, GainLabels) {
  const char* texts[] = {"0", "-5", "-10", "-15", "-20", "-25", "-30", "-35", "-45"};
  for (unsigned long n = 0; n < 9; n++) {
    QString text;
    // A start value that no label has, so a call that leaves the position unset fails the
    // comparison.
    int position = -7;
    ASSERT_EQ(widget->GetNthLabelInfoAux(1, n, 450, text, position), korvel::B_NO_ERROR);
    EXPECT_EQ(text, QString::fromLatin1(texts[n]));
    EXPECT_EQ(position, (n == 8) ? 450 : 50 * static_cast<int>(n));
  }
  QString text;
  int position;
  // Label 6 of the frequency axis is 20 Hz doubled six times, 1280 Hz, which is shown as 1.3K.
  EXPECT_EQ(widget->GetNthLabelInfoAux(0, 6, 1000, text, position), korvel::B_NO_ERROR);
  EXPECT_EQ(text, QStringLiteral("1.3K"));
  EXPECT_EQ(widget->GetNthLabelInfoAux(1, 9, 100, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget->GetNthLabelInfoAux(2, 0, 100, text, position), korvel::B_ERROR);
}

TEST_F(ERDampingTest, BadValuesDrawTheFlatLineAndAPressWithoutValuesDragsNothing) {
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_FALSE(widget->IsDragging());
  SendMouse(widget.get(), QEvent::MouseMove, QPoint(50, 50), Qt::LeftButton);
  EXPECT_TRUE(gateway.Sends().empty());
  // An attenuation of 50 would bend the curve, but a frequency that is zero, negative or not
  // finite has to give exactly 0 at every point, and painting is run with it too.
  for (float f : {0.0f, -1.0f, NAN, INFINITY}) {
    Values(f, 50.0f);
    std::vector<float> y;
    ASSERT_TRUE(widget->ComputeCurve(400, 180, y));
    for (float v : y) ASSERT_EQ(v, 0.0f) << f;
    (void)widget->grab();
  }
}

TEST_F(ERDampingTest, DragsClampAndFanOut) {
  Values(1000.0f, 20.0f);
  // Far past the left and bottom edges of a 400 by 180 widget, so both parameters stop at their
  // limits: 20 Hz and the attenuation for -45 dB. Frequency is sent before attenuation.
  Drag(-1000, 1000);
  ASSERT_EQ(gateway.Sends().size(), 2u);
  EXPECT_FLOAT_EQ(gateway.Sends()[0].values[0].GetFloat(), 20.0f);
  EXPECT_NEAR(gateway.Sends()[1].values[0].GetFloat(), widget->GainToAttenuation(-45.0f), 1e-4f);
  EXPECT_EQ(gateway.Sends()[0].originator, widget.get());

  // Shift adds the other channel of the pair 0/1 or 2/3, after the shown one: 2 gives 2, 3 and 1
  // gives 1, 0. Control takes the selection if the shown channel is in it.
  struct Case {
    int16 shown;
    Qt::KeyboardModifiers m;
    std::vector<unsigned long> selection;
    std::vector<int16> channels;
  } cases[] = {
      {2, Qt::ShiftModifier, {}, {2, 3}},
      {1, Qt::ShiftModifier, {}, {1, 0}},
      {1, Qt::ControlModifier, {1, 3}, {1, 3}},
      {2, Qt::ControlModifier, {1, 3}, {0, 1, 2, 3}},  // a selection without it: all channels
      {2, Qt::ControlModifier, {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    // The channel is switched first so that the values reach its subscriptions, and the recorded
    // calls are cleared last so that just this drag's sends are compared.
    widget->SetDisplayedChannel(c.shown);
    controller.selection.Clear();
    for (unsigned long s : c.selection) (void)controller.selection.AddTail(s);
    Values(1000.0f, 20.0f, c.shown);
    gateway.calls.clear();
    Drag(10, 10, c.m);
    EXPECT_EQ(SentChannels(gateway, kz::Frequency), c.channels) << c.shown;
    EXPECT_EQ(SentChannels(gateway, kz::Attenuation), c.channels) << c.shown;
  }
}

// Rights count per parameter. With the frequency refused, the drag still sends the attenuation and
// the frequency stays at 1000; the handle turns grey once both are refused.
TEST_F(ERDampingTest, RefusedPointsAreLeftOutAndGreyTheHandle) {
  Values(1000.0f, 20.0f);
  gateway.SetRight(0, Damping(kz::Frequency, 2), false);
  EXPECT_EQ(widget->GetHandleColor(), QColor(Qt::white));
  Drag(10, 10);
  EXPECT_EQ(SentChannels(gateway, kz::Frequency), std::vector<int16>{});
  EXPECT_EQ(SentChannels(gateway, kz::Attenuation), (std::vector<int16>{2}));
  EXPECT_FLOAT_EQ(widget->GetEQParameter(kz::Frequency)->GetFloat(), 1000.0f);
  gateway.SetRight(0, Damping(kz::Attenuation, 2), false);
  EXPECT_EQ(widget->GetHandleColor(), QColor(Qt::lightGray));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
