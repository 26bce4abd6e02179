/*
 * Checks the filter formulas, the EQ widget and the trace reader without a real mixer.
 * EQDisplayTest connects a widget of 400 by 200 pixels to a test gateway: Deliver pushes values in
 * as the mixer would, Curve, Picture and Drag exercise the widget, and the drag tests compare the
 * gateway's record of sends. Values have to be delivered after the channel is chosen, because
 * showing a channel empties the widget's table. EQTraceTest builds on the same fixture and adds a
 * temporary folder for trace files, while the mapping and parsing tests need no fixture.
 */
#include "app/widgets/EQDisplayWidget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <limits>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/FilterCollection.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

constexpr int16 kInput = kz::Input;

ControlPointAddress EQAddress(int16 parameter, int16 channel, int16 band) {
  return ControlPointAddress(kInput, kz::EQ, parameter, channel, band);
}


// Filters are tried at frequencies relative to their own: far below at 1e-4, at the band's
// frequency and far above at 1e4. With +6 dB, a is about 1.41 and a2, the linear gain, about 2.0.
// The tolerance of 2e-3 covers what is left of a slope at such finite distances.
TEST(FilterCollectionTest, ResponsesAtTheirTellingFrequencies) {
  const float a = std::pow(10.0f, 6.0f / 40.0f);  // +6 dB
  const float a2 = a * a;
  const Complex dc{0.0f, 1e-4f};
  const Complex centre{0.0f, 1.0f};
  const Complex high{0.0f, 1e4f};
  struct Case {
    int type;
    Complex s;
    float magnitude;
  } cases[] = {
      {3, dc, a2},        {3, high, 0.0f},   {4, high, a2},      {4, dc, 0.0f},
      {6, centre, a2},    {6, dc, 0.0f},     {7, centre, 0.0f},  {7, dc, a2},
      {8, centre, a2},    {8, dc, 1.0f},     {8, high, 1.0f},    {9, dc, a2},
      {9, high, 1.0f},    {10, high, a2},    {10, dc, 1.0f},     {11, dc, a2},
      {11, high, 0.0f},   {12, high, a2},    {12, dc, 0.0f},
  };
  for (const Case& c : cases) {
    const FilterCollection::Proc proc = FilterCollection::GetProc(c.type);
    ASSERT_NE(proc, nullptr) << c.type;
    EXPECT_NEAR(Magnitude(proc(c.s, 1.0f, a)), c.magnitude, 2e-3f) << "type " << c.type;
  }
  for (int type : {0, 1, 2, 5, 13, -1}) EXPECT_EQ(FilterCollection::GetProc(type), nullptr);
  // The first-order types do not read q.
  EXPECT_NEAR(Magnitude(FilterCollection::LowPass1stOrder(centre, 0.1f, 1.0f)),
              Magnitude(FilterCollection::LowPass1stOrder(centre, 10.0f, 1.0f)), 1e-6f);
}


class EQDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned long c : {0ul, 1ul, 2ul, 3ul, 4ul, 5ul}) (void)controller.all.AddTail(c);
    widget = std::make_unique<EQDisplayWidget>(&gateway, &controller, QColor(Qt::cyan), nullptr);
    // The pixel distances in the tests rest on this size: one octave is 40 pixels and 1 dB is 5
    // pixels.
    widget->resize(400, 200);
    // Three bands for every input.
    gateway.Deliver(ConfigBuilder::Address(),
                    ConfigBuilder().Double(ControlPointAddress(kInput, kz::EQ), {{"0-7", "0-2"}}).BuildValue());
    Show(2);
  }
  void Show(int16 channel) { widget->SetDisplayedChannel(kInput, channel); }
  // A channel of -1 means the one shown now, so the value lands where the widget looks it up.
  void Deliver(int16 parameter, int16 band, const ControlPointValue& v, int16 channel = -1) {
    gateway.Deliver(EQAddress(parameter, (channel < 0) ? widget->GetChannel() : channel, band), v);
  }
  // Turns on the EQ as well as the band, so a test that wants the EQ off has to switch it off
  // afterwards.
  void Band(int16 band, int32 type, float gain, float frequency, float q) {
    Deliver(kz::Enable, 0, MakeBoolValue(true));
    Deliver(kz::BandEnable, band, MakeBoolValue(true));
    Deliver(kz::Type, band, MakeInt32Value(type));
    Deliver(kz::Level, band, MakeFloatValue(gain));
    Deliver(kz::Frequency, band, MakeFloatValue(frequency));
    Deliver(kz::Q, band, MakeFloatValue(q));
  }
  bool Curve(std::vector<float>& gainY, std::vector<float>& phaseY) {
    return widget->ComputeCurve(widget->width(), widget->height(), gainY, phaseY);
  }
  QImage Picture() { return widget->grab().toImage(); }
  // The rows of column x whose pixel is c.
  static std::vector<int> RowsOf(const QImage& image, int x, QColor c) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); y++) {
      if (image.pixelColor(x, y) == c) rows.push_back(y);
    }
    return rows;
  }
  // A drag from the handle of band position k by (dx, dy).
  void Drag(int k, int dx, int dy, Qt::MouseButton button = Qt::LeftButton,
            Qt::KeyboardModifiers m = Qt::NoModifier) {
    // The band needs its gain and frequency delivered first, since the pointers are used
    // unchecked. The press lands exactly on the handle, so the right band is the nearest one
    // unless another handle shares its pixel.
    const float gain = widget->GetEQParameter(kz::Level, k)->GetFloat();
    const float freq = widget->GetEQParameter(kz::Frequency, k)->GetFloat();
    const QPoint at(EQDisplayWidget::GetXForFrequency(freq, widget->width()),
                    EQDisplayWidget::GetYForGain(gain, widget->height()));
    SendMouse(widget.get(), QEvent::MouseButtonPress, at, button, m);
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(widget->GetGrabbedBand(), k);
    SendMouse(widget.get(), QEvent::MouseMove, at + QPoint(dx, dy), button, m);
    SendMouse(widget.get(), QEvent::MouseButtonRelease, at + QPoint(dx, dy), button, m);
  }

  // Members are destroyed in reverse order, so the widget goes first, while the gateway and
  // controller it points to still exist.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  SelectionIndexController controller;
  std::unique_ptr<EQDisplayWidget> widget;
};

TEST_F(EQDisplayTest, SubscribesTheChannelsBandsFromTheConfiguration) {
  EXPECT_EQ(widget->GetBandList().GetNumItems(), 3u);
  // The enable, then five parameters per band.
  EXPECT_EQ(gateway.LiveCount(widget.get()), 1u + 1u + 15u);
  Show(-1);
  widget->SetDisplayedChannel(-1, 0);
  // An index type of -1 drops the channel's set, but the constructor's own subscription has to
  // survive, or no later configuration would reach the widget.
  EXPECT_EQ(gateway.LiveCount(widget.get()), 1u);  // the configuration only
}

TEST_F(EQDisplayTest, DisabledEQDrawsTheFlatLineWithoutHandles) {
  Band(0, 8, 6.0f, 1000.0f, 1.0f);
  Deliver(kz::Enable, 0, MakeBoolValue(false));
  std::vector<float> g, p;
  EXPECT_FALSE(Curve(g, p));
  const QImage image = Picture();
  const int x = EQDisplayWidget::GetXForFrequency(1000.0f, widget->width());
  for (int y : RowsOf(image, x, Qt::white)) EXPECT_NEAR(y, widget->height() / 2, 1);
  // Without this check the loop above would pass on a column with no white pixel at all.
  EXPECT_FALSE(RowsOf(image, x, Qt::white).empty());
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(x, 10), Qt::LeftButton);
  EXPECT_EQ(widget->GetGrabbedBand(), -1);
}

TEST_F(EQDisplayTest, ParametricBandPeaksAtItsGainWhereItsHandleSits) {
  Band(0, 8, 6.0f, 1000.0f, 1.0f);
  std::vector<float> g, p;
  ASSERT_TRUE(Curve(g, p));
  const int h = widget->height();
  // Rows count downwards, so the highest gain is the smallest y. At height 200, +6 dB is row 70,
  // and with 200 points 1 kHz lies at 200 * 5.644 / 10, about 112.9; one point of tolerance covers
  // the rounding to a whole index.
  const size_t peak = std::min_element(g.begin(), g.end()) - g.begin();
  EXPECT_NEAR(g[peak], EQDisplayWidget::GetYForGain(6.0f, h), 1.0f);
  // Point i stands for 20·2^(10i/n): 1 kHz at i = n·log2(50)/10.
  EXPECT_NEAR(static_cast<double>(peak), g.size() * std::log2(50.0) / 10.0, 1.0);
  const int hx = EQDisplayWidget::GetXForFrequency(1000.0f, widget->width());
  EXPECT_EQ(hx, static_cast<int>(widget->width() * std::log2(50.0) / 10.0));
  const int hy = EQDisplayWidget::GetYForGain(6.0f, h);
  EXPECT_EQ(widget->FindClosestBandAt(0, 0), 0);
  // Pressed 30 pixels away on both axes, because a grab needs no hit on the handle. The grab turns
  // the handle red, and the pixel tested next is the top left corner of its 4 by 4 square.
  SendMouse(widget.get(), QEvent::MouseButtonPress, QPoint(hx + 30, hy + 30), Qt::LeftButton);
  EXPECT_EQ(widget->GetGrabbedBand(), 0);
  const QImage image = Picture();
  EXPECT_EQ(image.pixelColor(hx - 2, hy - 2), QColor(Qt::red));
  const QImage shot = Picture();
  EXPECT_TRUE(shot.save(ScreenshotPath("eq-display-parametric.png")));
}

TEST_F(EQDisplayTest, BandsThatDrawNothingOrBadValuesLeaveTheFlatLine) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row spoils one value of a +6 dB band at 1 kHz that would otherwise draw a curve; the
  // first rows use types that have no filter.
  struct Case {
    ControlPointValue type, gain, frequency, q;
  } cases[] = {
      {MakeInt32Value(0), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},   {MakeInt32Value(1), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},
      {MakeInt32Value(2), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},   {MakeInt32Value(5), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},
      {MakeInt32Value(13), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},  {MakeInt32Value(-3), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},
      {MakeBoolValue(true), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(1)},  // another type: type 0
      {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(0), MakeFloatValue(1)},      {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(-5), MakeFloatValue(1)},
      {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(inf), MakeFloatValue(1)},    {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(nan), MakeFloatValue(1)},
      {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(0)},   {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(-1)},
      {MakeInt32Value(8), MakeFloatValue(6), MakeFloatValue(1000), MakeFloatValue(nan)}, {MakeInt32Value(8), MakeFloatValue(nan), MakeFloatValue(1000), MakeFloatValue(1)},
      {MakeInt32Value(8), MakeFloatValue(inf), MakeFloatValue(1000), MakeFloatValue(1)},
      {MakeInt32Value(8), MakeBoolValue(false), MakeFloatValue(1000), MakeFloatValue(1)},  // -1 dB gain is drawn, a bool frequency not:
  };
  const int h = widget->height();
  for (size_t c = 0; c < std::size(cases); c++) {
    Deliver(kz::Enable, 0, MakeBoolValue(true));
    Deliver(kz::BandEnable, 0, MakeBoolValue(true));
    Deliver(kz::Type, 0, cases[c].type);
    Deliver(kz::Level, 0, cases[c].gain);
    Deliver(kz::Frequency, 0, cases[c].frequency);
    Deliver(kz::Q, 0, cases[c].q);
    std::vector<float> g, p;
    // The curve is reported as present even for unusable values, since ComputeCurve sets up its
    // table as soon as it meets a shown band; the band then just leaves the points at the middle
    // row.
    ASSERT_TRUE(Curve(g, p)) << c;
    if (c == std::size(cases) - 1) {
      // A gain of another type counts as -1 dB, which is a real curve.
      EXPECT_NEAR(*std::max_element(g.begin(), g.end()), EQDisplayWidget::GetYForGain(-1, h), 1);
      continue;
    }
    for (float y : g) ASSERT_FLOAT_EQ(y, h / 2.0f) << "case " << c;
    (void)Picture();  // painting such values must not fail
  }
}

TEST_F(EQDisplayTest, LowPassGainScalesItsPassBand) {
  Band(0, 3, -6.0f, 8000.0f, 0.707f);
  std::vector<float> g, p;
  ASSERT_TRUE(Curve(g, p));
  // The first point is 20 Hz, far below the 8 kHz corner, so the filter passes it with its gain
  // alone: (1 + 0.3) * 100 = 130.
  EXPECT_NEAR(g[0], (1.0 + 6.0 / 20.0) * widget->height() / 2.0, 0.5);
}

TEST_F(EQDisplayTest, MagnitudeIsClampedAndPhaseJumpsUnclamped) {
  // +30 dB would move the curve 150 pixels from the middle of a 200-pixel widget, so it must stop
  // at row 0, and -30 dB at row 200.
  Band(0, 8, 30.0f, 1000.0f, 1.0f);
  widget->SetShowPhase(true);
  std::vector<float> g, p;
  ASSERT_TRUE(Curve(g, p));
  EXPECT_FLOAT_EQ(*std::min_element(g.begin(), g.end()), 0.0f);
  Band(0, 8, -30.0f, 1000.0f, 1.0f);
  ASSERT_TRUE(Curve(g, p));
  EXPECT_FLOAT_EQ(*std::max_element(g.begin(), g.end()), static_cast<float>(widget->height()));
  // Two second-order low passes turn the phase through -360 degrees: it wraps at -180.
  Band(0, 3, 0.0f, 1000.0f, 1.0f);
  Band(1, 3, 0.0f, 1000.0f, 1.0f);
  ASSERT_TRUE(Curve(g, p));
  const int h = widget->height();
  // Going from -180 to +180 degrees is a jump of almost the full height between two neighbouring
  // points.
  float biggestStep = 0;
  for (size_t i = 1; i < p.size(); i++) biggestStep = std::max(biggestStep, std::fabs(p[i] - p[i - 1]));
  EXPECT_GT(biggestStep, 0.9f * h);
  for (float y : p) {
    EXPECT_GE(y, 0.0f);
    EXPECT_LE(y, static_cast<float>(h));
  }
}

TEST(EQDisplayMappingsTest, PointsFollowTheWidthAndLabelsReadAsGiven) {
  struct {
    int w, n;
  } widths[] = {{0, 20}, {30, 20}, {41, 20}, {100, 50}, {1200, 600}, {2000, 600}};
  for (const auto& c : widths) EXPECT_EQ(EQDisplayWidget::GetNumCurvePoints(c.w), c.n) << c.w;

  QApplication& app = TestApplication();
  (void)app;
  EQDisplayWidget widget(nullptr, nullptr, Qt::cyan, nullptr);
  // Positions follow from the scales at length 1000: 640 Hz is 5 of 10 octaves, so 500; -5 dB is
  // (1 + 0.25) * 500 = 625; +45 degrees is (1 - 0.25) * 500 = 375.
  struct Label {
    unsigned long axis, n;
    const char* text;
    int position;  // at length 1000
  } labels[] = {
      {0, 0, "20", 0},      {0, 5, "640", 500},     {0, 6, "1.3K", 600},
      {0, 10, "20.5K", 1000}, {1, 0, "+20", 0},    {1, 4, "0", 500},
      {1, 5, "-5", 625},   {1, 8, "-20", 1000},    {2, 0, "+180", 0},
      {2, 3, "+45", 375},  {2, 8, "-180", 1000},
  };
  for (const Label& l : labels) {
    QString text;
    int position = -7;
    ASSERT_EQ(widget.GetNthLabelInfoAux(l.axis, l.n, 1000, text, position), korvel::B_NO_ERROR);
    EXPECT_EQ(text, QString::fromLatin1(l.text)) << l.axis << " " << l.n;
    EXPECT_EQ(position, l.position) << l.text;
  }
  QString text;
  int position = 0;
  EXPECT_EQ(widget.GetNthLabelInfoAux(0, 11, 100, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget.GetNthLabelInfoAux(1, 9, 100, text, position), korvel::B_ERROR);
  EXPECT_EQ(widget.GetNthLabelInfoAux(3, 0, 100, text, position), korvel::B_ERROR);
}

TEST_F(EQDisplayTest, DragsSendTheLimitsAndARightDragChangesQ) {
  Band(0, 8, 0.0f, 1000.0f, 2.0f);
  Drag(0, -1000, -1000);
  EXPECT_EQ(SentFloats(gateway), (std::vector<float>{20.0f, 20.0f}));
  EXPECT_EQ(gateway.Sends()[0].addresses[0], EQAddress(kz::Frequency, 2, 0));
  EXPECT_EQ(gateway.Sends()[1].addresses[0], EQAddress(kz::Level, 2, 0));
  EXPECT_EQ(gateway.Sends()[0].originator, widget.get());
  gateway.calls.clear();
  Drag(0, 5000, 5000);
  EXPECT_EQ(SentFloats(gateway), (std::vector<float>{20000.0f, -20.0f}));
  // The values were kept: the handle follows the drag.
  EXPECT_FLOAT_EQ(widget->GetEQParameter(kz::Frequency, 0)->GetFloat(), 20000.0f);
  gateway.calls.clear();
  Band(0, 8, 0.0f, 1000.0f, 2.0f);
  // 20 pixels are 0.1 of the normalised Q range at width 400. Gain is sent too, unchanged at 0 dB
  // because the pointer did not move vertically.
  Drag(0, 20, 0, Qt::RightButton);
  ASSERT_EQ(gateway.Sends().size(), 2u);
  EXPECT_EQ(gateway.Sends()[0].addresses[0], EQAddress(kz::Q, 2, 0));
  EXPECT_LT(gateway.Sends()[0].values[0].GetFloat(), 2.0f);  // dragging right lowers Q
  EXPECT_GT(gateway.Sends()[0].values[0].GetFloat(), 0.5f);
  EXPECT_FLOAT_EQ(gateway.Sends()[1].values[0].GetFloat(), 0.0f);
  gateway.calls.clear();
  // Left raises Q: -5000 pixels would add 25 to a range of 0..1, so it stops at 1, which is a Q of
  // 100.
  Drag(0, -5000, 0, Qt::RightButton);
  EXPECT_NEAR(gateway.Sends()[0].values[0].GetFloat(), 100.0f, 1e-3f);
}

TEST_F(EQDisplayTest, ShiftAndCtrlFanTheChangeOut) {
  struct Case {
    int16 shown;
    Qt::KeyboardModifiers m;
    std::vector<unsigned long> selection;
    std::vector<int16> channels;
  } cases[] = {
      {2, Qt::ShiftModifier, {}, {2, 3}},                // even position: the next one
      {3, Qt::ShiftModifier, {}, {3, 2}},                // odd position: the one before
      {5, Qt::ShiftModifier, {}, {5, 4}},
      {1, Qt::ControlModifier, {0, 1, 4}, {0, 1, 4}},    // the selection
      {2, Qt::ControlModifier, {0, 1, 4}, {2}},          // not selected: its own only
      {2, Qt::ControlModifier | Qt::AltModifier, {}, {0, 1, 2, 3, 4, 5}},
      {1, Qt::ShiftModifier | Qt::ControlModifier, {0, 1, 4}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Show(c.shown);
    controller.selection.Clear();
    for (unsigned long s : c.selection) (void)controller.selection.AddTail(s);
    // Has to follow Show, which empties the table; the press in Drag needs a handle of this
    // channel.
    Band(0, 8, 0.0f, 1000.0f, 1.0f);
    gateway.calls.clear();
    Drag(0, 10, 10, Qt::LeftButton, c.m);
    EXPECT_EQ(SentChannels(gateway, kz::Frequency), c.channels) << "shown " << c.shown;
    EXPECT_EQ(SentChannels(gateway, kz::Level), c.channels) << "shown " << c.shown;
  }
}

TEST_F(EQDisplayTest, RefusedAddressesAreLeftOutAndTheirHandleIsGrey) {
  Band(0, 8, 0.0f, 1000.0f, 1.0f);
  Band(1, 8, 3.0f, 4000.0f, 1.0f);
  // All three rights are refused for band 1 on channel 2, which is what makes a handle grey. On
  // channel 3 just the frequency of band 0 is refused, so a Shift drag from channel 2 sends
  // frequency to 2 alone and gain to both.
  for (int16 p : {kz::Level, kz::Frequency, kz::Q}) {
    gateway.SetRight(0, EQAddress(p, 2, 1), false);
  }
  gateway.SetRight(0, EQAddress(kz::Frequency, 3, 0), false);
  EXPECT_EQ(widget->GetHandleColor(1), QColor(Qt::lightGray));
  EXPECT_EQ(widget->GetHandleColor(0), QColor(Qt::white));
  const QImage image = Picture();
  const int x = EQDisplayWidget::GetXForFrequency(4000.0f, widget->width());
  const int y = EQDisplayWidget::GetYForGain(3.0f, widget->height());
  EXPECT_EQ(image.pixelColor(x - 2, y + 1), QColor(Qt::lightGray));
  Drag(0, 10, 10, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(SentChannels(gateway, kz::Frequency), (std::vector<int16>{2}));
  EXPECT_EQ(SentChannels(gateway, kz::Level), (std::vector<int16>{2, 3}));
  gateway.calls.clear();
  // A refused handle can still be grabbed, but the drag sends nothing and leaves the stored value
  // as it was.
  Drag(1, 10, 10);
  EXPECT_TRUE(gateway.Sends().empty());
  EXPECT_FLOAT_EQ(widget->GetEQParameter(kz::Frequency, 1)->GetFloat(), 4000.0f);
}

class EQTraceTest : public EQDisplayTest {
 protected:
  QString Write(const QString& name, const std::string& text) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
  }
  // No gain offset is set, so the entry also checks that a missing one counts as 0. The colour is
  // opaque green, which the picture can be searched for.
  korvel::MessageRef Trace(const QString& folder, const QString& file, float freq = 0.0f) {
    korvel::MessageRef entry(new korvel::Message);
    (void)entry()->AddBool("tv_en", true);
    (void)entry()->AddString("tv_dir", folder.toUtf8().constData());
    (void)entry()->AddString("tv_file", file.toUtf8().constData());
    (void)entry()->AddFloat("tv_freq", freq);
    (void)entry()->AddInt32("tv_color", static_cast<int32>(0xff00ff00u));
    return entry;
  }
  void Use(std::initializer_list<korvel::MessageRef> entries) {
    korvel::MessageRef state(new korvel::Message);
    for (const auto& e : entries) (void)state()->AddMessage("equt_sub", e);
    widget->SetUserTraceState(state);
  }
  QTemporaryDir dir;
};

// Line by line: a comma and a space act as one separator; the second is all comment; the third has
// a token too many, which is ignored; the last has one token and gives no point.
const char kFourLines[] = "100, -3.5\n# a comment 1 2\n1000; 0 ; extra\n5000\n";

TEST_F(EQTraceTest, TheFourLineFileGivesTwoPointsShiftedByTheOffset) {
  Write("t.txt", kFourLines);
  Use({Trace(dir.path() + "/", "/t.txt", 10.0f)});
  ASSERT_EQ(widget->GetUserTraces().size(), 1u);
  const auto& t = widget->GetUserTraces()[0];
  EXPECT_EQ(t.points, (std::vector<QPointF>{{100, -3.5}, {1000, 0}}));
  EXPECT_EQ(t.offset, QPointF(10, 0));
  EXPECT_EQ(t.color, QColor(Qt::green));
  EXPECT_FALSE(widget->TraceUsesChannel());
  Band(0, 8, 6.0f, 1000.0f, 1.0f);
  widget->SetShowPhase(true);
  const QImage image = Picture();
  // Drawn from 110 Hz to 1010 Hz at the trace's gains.
  const int x = (EQDisplayWidget::GetXForFrequency(110, widget->width()) +
                 EQDisplayWidget::GetXForFrequency(1010, widget->width())) / 2;
  EXPECT_FALSE(RowsOf(image, x, Qt::green).empty());
  EXPECT_TRUE(image.save(ScreenshotPath("eq-display-phase-trace.png")));
}

TEST_F(EQTraceTest, TheChannelPlaceholderIsTriedFirst) {
  // The two files differ in their number of points, which tells which one was read: 2 for the
  // numbered file, 1 for the path as written.
  Write("ch5.txt", "100 1\n200 2\n");
  Write("ch%chan%.txt", "100 1\n");
  Show(4);
  Use({Trace(dir.path(), "ch%chan%.txt")});
  EXPECT_TRUE(widget->TraceUsesChannel());
  ASSERT_EQ(widget->GetUserTraces().size(), 1u);
  EXPECT_EQ(widget->GetUserTraces()[0].points.size(), 2u);
  // Another channel reloads: no ch2.txt, so the path as written.
  Show(1);
  ASSERT_EQ(widget->GetUserTraces().size(), 1u);
  EXPECT_EQ(widget->GetUserTraces()[0].points.size(), 1u);
}

TEST_F(EQTraceTest, FilesThatCannotBeReadAddNoTraceAndLimitsHold) {
  const std::string fifo = (dir.path() + "/fifo").toStdString();
  // A FIFO without a writer would hold up an ordinary open for reading, so reaching the end of the
  // test shows it was turned away by its kind.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Write("garbage", std::string("\x01\xff,,;;\t\t 3e999999 nan\n\0\0\0 x y\n", 30));
  std::string many;
  // 150000 lines of 4 bytes are 600000 bytes, well under the file limit, so it is the point limit
  // that cuts this file.
  for (int i = 0; i < 150000; i++) many += "1 2\n";
  Write("many", many);
  // The comment fills the byte limit exactly, so the two points behind it are not read; the file
  // still counts as a trace, with no points.
  Write("huge", std::string(kEQTraceMaxBytes, '#') + "\n100 1\n200 2\n");
  korvel::MessageRef disabled = Trace(dir.path(), "many");
  (void)disabled()->ReplaceBool(false, "tv_en", false);
  // An empty name leaves the folder itself as the path, which is not a regular file. That entry,
  // the missing file, the FIFO and the disabled entry drop out, and the other three keep their
  // order.
  Use({Trace(dir.path(), "missing"), Trace(dir.path(), ""), Trace(dir.path(), "fifo"),
       Trace(dir.path(), "garbage"), Trace(dir.path(), "many"), Trace(dir.path(), "huge"),
       disabled});
  ASSERT_EQ(widget->GetUserTraces().size(), 3u);
  EXPECT_EQ(widget->GetUserTraces()[0].points.size(), 2u);  // garbage reads as numbers
  EXPECT_EQ(widget->GetUserTraces()[1].points.size(), kEQTraceMaxPoints);
  EXPECT_TRUE(widget->GetUserTraces()[2].points.empty());
  (void)Picture();
  widget->showUserTraces = false;
  widget->RecalculateUserTraceState();
  EXPECT_TRUE(widget->GetUserTraces().empty());
}

TEST(EQTraceParseTest, LongLinesAreReadInPieces) {
  std::vector<QPointF> points;
  // 250 spaces, 15 characters and the newline make 266, so the second piece has 11 characters and
  // starts at the space before the 4.
  const std::string line = std::string(250, ' ') + "1 2 3 4 5 6 7 8\n";
  ParseEQTraceText(line.data(), line.size(), points);
  // 255 characters end inside "3"; the rest of the line is a piece of its own.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], QPointF(1, 2));
  EXPECT_EQ(points[1], QPointF(4, 5));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
