/*
 * Drives the labelled meter by delivering level, label and clip values through a test gateway,
 * then checks its state and the colours of pixels in grabbed images. The fixture shows one meter
 * for channel index 4, and Make builds further meters with the same font and colours. Pixel counts
 * are compared with loose minimums, because glyph shapes depend on the fonts installed.
 */
#include "app/widgets/LabelledDecibelsMeterWidget.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTest>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/AxisLabelsWidget.h"
#include "app/widgets/MeterTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The three addresses share token and index, which is how the meter finds its label. Index 4 is
// displayed as channel 5.
const ControlPointAddress kMeter(kInputToken, kz::Level, 4);
const ControlPointAddress kLabel(kInputToken, kz::Label, 4);
const ControlPointAddress kClip(kInputToken, kz::Clip, 4);
// A width of 20 gives an automatic label size of 17, and the pixel rows run from 0 to 199.
constexpr int kW = 20;
constexpr int kH = 200;

ControlPointValue Text(const char* s) { return ControlPointValue(s); }

class LabelledDecibelsMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QPixmapCache is shared by the whole application, so pictures left there by an earlier test
    // could otherwise be reused.
    QPixmapCache::clear();
    m = Make(kMeter, &window);
    m->setGeometry(0, 0, kW, kH);
    window.resize(kW + 10, kH + 10);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // The parent owns the returned meter. A fixed 10 pixel font keeps the expected label sizes
  // independent of the desktop's default font.
  LabelledDecibelsMeterWidget* Make(const ControlPointAddress& address, QWidget* parent) {
    auto* w = new LabelledDecibelsMeterWidget(true, &gateway, nullptr, parent);
    QFont f = w->font();
    f.setPixelSize(10);
    w->setFont(f);
    w->SetNormalizer(GetMeterDecibelsNormalizer());
    w->SetColorRangeInfo(GetDecibelColorRangeInfo());
    w->SetBaseAddress(address);
    return w;
  }
  // The lower part of the meter where the label runs.
  static QRect LabelArea() { return QRect(0, kH - 90, kW, 90); }
  // The first lit row, counted from the top: a normalized level of 0.25 would give 200 - 50 = 150.
  static int LevelTop(float db) {
    return kH - static_cast<int>(std::lround(NormalizedMeterDecibels(db) * kH));
  }

  QApplication& app = TestApplication();  // before any widget
  // Declared before window because members are destroyed in reverse order: the meters owned by
  // window go while the gateway still exists.
  WidgetTestGateway gateway;
  QWidget window;
  LabelledDecibelsMeterWidget* m = nullptr;
};

TEST_F(LabelledDecibelsMeterTest, ShowsChannelNumberAndNameUpTheBar) {
  QSignalSpy text(m, &LabelledDecibelsMeterWidget::TextChanged);
  EXPECT_EQ(kLabel, m->GetLabelSubscriber().GetSubscribedAddress());
  gateway.Deliver(kMeter, FloatValue(-60.0f));
  EXPECT_EQ(QColor(150, 150, 150).rgb(), m->grab().toImage().pixel(5, kH - 1))
      << "grey until the label is known";
  gateway.Deliver(kLabel, Text("Kick"));
  EXPECT_EQ(1, text.count());
  EXPECT_EQ(QStringLiteral("5  Kick"), m->GetMeterLabelText());

  const QImage shot = m->grab().toImage();
  EXPECT_GT(CountPixels(shot, LabelArea(), IsWhitish), 20) << "the text";
  // Rows 0 to 109 lie above the label area and must stay free of text.
  EXPECT_EQ(0, CountPixels(shot, QRect(0, 0, kW, kH - 90), IsWhitish));
  // Lit up to the level, unlit above it, inside the label area as outside.
  const int top = LevelTop(-60.0f);
  // The level has to light fewer than 60 rows, or row 140, checked below, would not lie above it.
  ASSERT_GT(top, kH - 60);
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(0, kH - 1));
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(0, top));
  EXPECT_EQ(QColor(Qt::black).rgb(), shot.pixel(0, top - 1));
  EXPECT_EQ(QColor(Qt::black).rgb(), shot.pixel(0, kH - 60));

  m->SetShowLabel(false);
  // Switching the label off must also end its subscription, not just hide the text.
  EXPECT_EQ(0u, gateway.LiveCount(&m->GetLabelSubscriber()));
  EXPECT_EQ(0, CountPixels(m->grab().toImage(), m->rect(), IsWhitish));
  m->SetShowLabel(true);
  EXPECT_EQ(1u, gateway.LiveCount(&m->GetLabelSubscriber()));
}

TEST_F(LabelledDecibelsMeterTest, LabelStaysWhenTheMeterMovesWithinItsChannel) {
  gateway.Deliver(kLabel, Text("Kick"));
  const ControlPointAddress trim(kInputToken, kz::Trim, 4);
  // Level and Trim at index 4 lead to the same label address, so UpdateLabelProxy keeps the name
  // although it is not delivered again.
  m->SetBaseAddress(trim);
  gateway.Deliver(trim, FloatValue(-60.0f));
  EXPECT_TRUE(m->HasAllNecessaryValueData());
  EXPECT_EQ(QStringLiteral("5  Kick"), m->GetMeterLabelText());
  EXPECT_EQ(QColor(Qt::green).rgb(), m->grab().toImage().pixel(0, kH - 1));

  // A new channel drops the old name until its own arrives.
  m->SetBaseAddress(ControlPointAddress(kInputToken, kz::Level, 6));
  // Number and spacing come from the address alone, so they are there before any name is.
  EXPECT_EQ(QStringLiteral("7  "), m->GetMeterLabelText());
  EXPECT_FALSE(m->HasAllNecessaryValueData());
}

TEST_F(LabelledDecibelsMeterTest, OverrideAndUnassignedLabels) {
  m->SetOverrideLabel(QStringLiteral("Vox"));
  // An override leaves the label subscription without an address, so nothing is live for it.
  EXPECT_EQ(0u, gateway.LiveCount(&m->GetLabelSubscriber()));
  gateway.Deliver(kMeter, FloatValue(-80.0f));
  EXPECT_TRUE(m->HasAllNecessaryValueData()) << "no channel label to wait for";
  EXPECT_EQ(QStringLiteral("Vox"), m->GetMeterLabelText());
  EXPECT_GT(CountPixels(m->grab().toImage(), LabelArea(), IsWhitish), 10);

  // With neither an override nor an address there is no channel to number, so the text is empty
  // rather than "1  ".
  LabelledDecibelsMeterWidget* unassigned = Make(ControlPointAddress(), &window);
  unassigned->setGeometry(0, 0, kW, kH);
  unassigned->show();
  EXPECT_EQ(QString(), unassigned->GetMeterLabelText());
  EXPECT_EQ(0, CountPixels(unassigned->grab().toImage(), unassigned->rect(), IsWhitish));
}

TEST_F(LabelledDecibelsMeterTest, NarrowMetersAndSmallFontsDrawNoText) {
  struct Case {
    int width;
    int fixedSize;
    // A width of 8 does not exceed the font's line spacing, so no pictures are made and the plain
    // bar is drawn. Sizes 8 and 9 do give pictures, but without text, as text starts above 9.
    bool text;
  } cases[] = {{8, -1, false}, {kW, 8, false}, {kW, 9, false}, {kW, 12, true}};
  gateway.Deliver(kLabel, Text("Kick"));
  gateway.Deliver(kMeter, FloatValue(-80.0f));
  for (const auto& c : cases) {
    // Packs the case into one number: width 20 with size 9 reads 2009, and width 8 with size -1
    // reads 799.
    SCOPED_TRACE(c.width * 100 + c.fixedSize);
    // In the first case the size is already -1, so the resize alone marks the labels dirty. In the
    // later ones the changed size does so as well.
    m->resize(c.width, kH);
    m->SetFixedLabelFontSize(c.fixedSize);
    const QImage shot = m->grab().toImage();
    EXPECT_EQ(c.text, CountPixels(shot, LabelArea(), IsWhitish) > 0);
    EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(0, kH - 1)) << "the bar is drawn regardless";
  }
  QPixmap none;
  // The foreign prefix is refused before anything is painted, so the null pixmap is never touched.
  EXPECT_NE(korvel::B_NO_ERROR, m->DrawPixmap(korvel::String("other_1_1"), none));
}

// Both meters have the same size, label and label font size, so only the style piece of the key
// can tell their pictures apart.
TEST_F(LabelledDecibelsMeterTest, LabelPicturesDependOnTheFont) {
  gateway.Deliver(kLabel, Text("Kick"));
  gateway.Deliver(kMeter, FloatValue(-80.0f));
  LabelledDecibelsMeterWidget* bold = Make(kMeter, &window);
  QFont f = bold->font();
  f.setBold(true);
  f.setItalic(true);
  bold->setFont(f);
  bold->setGeometry(0, 0, kW, kH);
  bold->show();
  gateway.Deliver(kLabel, Text("Kick"));
  EXPECT_EQ(m->GetMeterLabelText(), bold->GetMeterLabelText());
  EXPECT_NE(m->grab().toImage(), bold->grab().toImage())
      << "equal size, level and text, but another font: another picture";
}

TEST_F(LabelledDecibelsMeterTest, ClipLatchBlinksTheLabelUntilAPermittedPress) {
  gateway.Deliver(kLabel, Text("Kick"));
  gateway.Deliver(kMeter, FloatValue(-85.0f));
  gateway.Deliver(kClip, Bool(true));
  ASSERT_TRUE(m->IsBlinkingLabelActive());
  // Blinking starts in its red half, which the first grab relies on.
  ASSERT_TRUE(m->IsBlinkOn());
  QImage shot = m->grab().toImage();
  EXPECT_GT(CountPixels(shot, LabelArea(), IsReddish), 10);
  EXPECT_EQ(0, CountPixels(shot, LabelArea(), IsWhitish));
  // Waits for the phase itself rather than a fixed time, so a slow machine does not break the
  // test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m->IsBlinkOn(); }, 5000));
  shot = m->grab().toImage();
  EXPECT_GT(CountPixels(shot, LabelArea(), IsWhitish), 10) << "white in the other half";
  ASSERT_TRUE(QTest::qWaitFor([&] { return m->IsBlinkOn(); }, 5000)) << "it alternates";

  // The latch clears on the mixer: the blinking stops.
  gateway.Deliver(kClip, Bool(false));
  EXPECT_FALSE(m->IsBlinkingLabelActive());

  gateway.Deliver(kClip, Bool(true));
  // Without the right, a press must neither send anything nor stop the blinking.
  gateway.SetRight(kAccessRightSetControlPoints, kClip, false);
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_TRUE(m->IsBlinkingLabelActive()) << "no right: nothing reset";
  EXPECT_TRUE(gateway.Sends().empty());
  gateway.SetRight(kAccessRightSetControlPoints, kClip, true);
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  // The gateway has not delivered a cleared latch here: the press itself stops the blinking, and
  // the reset goes out as a single send of false.
  EXPECT_FALSE(m->IsBlinkingLabelActive());
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Bool(false), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(0, CountPixels(m->grab().toImage(), LabelArea(), IsReddish));
}

TEST_F(LabelledDecibelsMeterTest, FontSizeReducedToFitAlongTheMeter) {
  m->SetOverrideLabel(QStringLiteral("12  A rather long channel name"));
  auto widthAt = [&](int px) {
    QFont f = m->font();
    f.setPixelSize(px);
    return QFontMetrics(f).horizontalAdvance(m->GetMeterLabelText());
  };
  // Makes sure that size 35 really is too large, otherwise the reduction would return at once and
  // prove nothing.
  ASSERT_GT(widthAt(35), kH);
  int size = 35;
  m->ReduceFontSizeIfNecessary(size);
  EXPECT_LE(widthAt(size), kH);
  // Together with the check above, this pins the result: one pixel more would no longer fit.
  EXPECT_GT(widthAt(size + 1), kH) << "the largest that fits";
  int fits = 9;
  m->ReduceFontSizeIfNecessary(fits);
  EXPECT_EQ(9, fits);
  // At a height of 20 even size 9 is too long, so the result falls to 8.
  m->resize(kW, 20);
  int none = 20;
  m->ReduceFontSizeIfNecessary(none);
  EXPECT_EQ(8, none);
}

TEST_F(LabelledDecibelsMeterTest, Screenshot) {
  // A local widget, so its meters are destroyed before the fixture's gateway.
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setSpacing(2);
  const char* names[] = {"Kick", "Snare", "Bass DI", "Guitar", "Keys L", "Lead Vox", "Choir", "FX"};
  const float levels[] = {-3.0f, -12.0f, -0.5f, -24.0f, -40.0f, -6.5f, -60.0f, -85.0f};
  std::vector<LabelledDecibelsMeterWidget*> meters;
  for (int16 i = 0; i < 8; i++) {
    auto* meter = Make(ControlPointAddress(kInputToken, kz::Level, i), &row);
    meter->setFixedSize(22, 240);
    meters.push_back(meter);
  }
  auto* axis = new AxisLabelsWidget(meters[0], false, 1, &row);
  layout->addWidget(axis);
  for (auto* meter : meters) layout->addWidget(meter);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  for (int16 i = 0; i < 8; i++) {
    gateway.Deliver(ControlPointAddress(kInputToken, kz::Label, i), Text(names[i]));
    gateway.Deliver(ControlPointAddress(kInputToken, kz::Level, i), FloatValue(levels[i]));
  }
  // Channel index 2 gets the clip latch, so the saved image also shows a label in its red phase.
  gateway.Deliver(ControlPointAddress(kInputToken, kz::Clip, 2), Bool(true));
  ASSERT_TRUE(meters[2]->IsBlinkOn());
  const QImage shot = row.grab().toImage();
  EXPECT_FALSE(axis->GetDrawnTexts().isEmpty());
  EXPECT_TRUE(shot.save(ScreenshotPath(QStringLiteral("labelled-decibel-meters.png"))));
}


// The picture size is that of the last paint, hence a grab before each check. The first name is
// short enough to set the picture's height, while the second is capped by the meter.
TEST_F(LabelledDecibelsMeterTest, ALongNameMakesNoPictureTallerThanTheMeter) {
  gateway.Deliver(kMeter, FloatValue(-80.0f));
  gateway.Deliver(kLabel, Text("Kick"));
  (void)m->grab();
  QFont f = m->font();
  // The automatic size for this width: 20 - 3 = 17, which is more than the font's own 10.
  f.setPixelSize(kW - 3);
  EXPECT_EQ(QSize(kW, QFontMetrics(f).horizontalAdvance(QStringLiteral("5  Kick"))),
            m->GetLabelPictureSize());

  // 20000 wide letters run far past 200 pixels at any drawn size, so the cap must apply.
  const std::string name(20000, 'W');
  gateway.Deliver(kLabel, ControlPointValue(name.c_str()));
  const QImage shot = m->grab().toImage();
  EXPECT_EQ(QSize(kW, kH), m->GetLabelPictureSize()) << "no taller than the meter";
  // The text starts at the bottom of the picture, so the cap cuts off the end of the name and not
  // its beginning.
  EXPECT_GT(CountPixels(shot, LabelArea(), IsWhitish), 10) << "the start of the name shows";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
