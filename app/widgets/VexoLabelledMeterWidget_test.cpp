/*
 * Checks the labelled meter by painting it into images and sampling pixels, so fill width, colours
 * and the grey state are compared as drawn. The fixture puts an 80 by 20 meter with a 0 to 100
 * normalizer into an exposed window. A test then delivers a value through the test gateway and
 * grabs the widget. A subclass with its own colours also serves for the drag and for what hiding
 * does to the subscription.
 */
#include "app/widgets/VexoLabelledMeterWidget.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/MeterTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kLoad(kz::System, kz::Level, 2);

// A load figure coloured by its own threshold.
class ThresholdMeter : public VexoLabelledMeterWidget {
 public:
  using VexoLabelledMeterWidget::VexoLabelledMeterWidget;
  // The level is normalized, so 90 on a 0 to 100 scale is 0.9 and gives red; exactly 0.8 stays
  // cyan.
  void GetColors(QColor& background, QColor& bar) const override {
    background = Qt::darkBlue;
    bar = (GetLevel() > 0.8f) ? Qt::red : Qt::cyan;
  }
};

class LabelledMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = new VexoLabelledMeterWidget(QStringLiteral("CPU"), &gateway, nullptr, &window);
    m->setGeometry(0, 0, 80, 20);
    m->SetNormalizer(FloatRange(0.0f, 100.0f));
    m->SetBaseAddress(kLoad);
    window.resize(100, 30);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QApplication& app = TestApplication();  // before any widget
  // Members are destroyed in reverse order, so the window deletes its child meter while the
  // gateway still exists.
  WidgetTestGateway gateway;
  QWidget window;
  VexoLabelledMeterWidget* m = nullptr;
};

TEST_F(LabelledMeterTest, FillsItsBarToTheLevelBehindTheCentredText) {
  EXPECT_EQ(Qt::AlignCenter, m->alignment());
  gateway.Deliver(kLoad, FloatValue(25.0f));
  const QImage shot = m->grab().toImage();
  // 25 of 100 fills a quarter of the 80 pixels: columns 0 to 19 are green and column 20 is the
  // first black one.
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(0, 0));
  EXPECT_EQ(QColor(Qt::green).rgb(), shot.pixel(19, 19));
  EXPECT_EQ(QColor(Qt::black).rgb(), shot.pixel(20, 0));
  EXPECT_EQ(QColor(Qt::black).rgb(), shot.pixel(79, 19));
  // The text is drawn over the bar, in the middle.
  const QColor text = m->palette().color(QPalette::WindowText);
  auto isText = [&](const QColor& c) { return c == text; };
  EXPECT_GT(CountPixels(shot, QRect(25, 0, 30, 20), isText), 0);
  EXPECT_EQ(0, CountPixels(shot, QRect(0, 0, 12, 20), isText));

  AddressValueTable subcue;
  EXPECT_EQ(korvel::B_NO_ERROR, m->AddValuesForSubcue(subcue, 0));
  EXPECT_EQ(0u, subcue.GetNumItems()) << "never captured into subcues";
}

TEST_F(LabelledMeterTest, GreyWithoutALevel) {
  EXPECT_EQ(QColor(150, 150, 150).rgb(), m->grab().toImage().pixel(2, 2)) << "no value";
  gateway.Deliver(kLoad, ControlPointValue("busy"));
  EXPECT_EQ(QColor(150, 150, 150).rgb(), m->grab().toImage().pixel(2, 2)) << "not a float";
  gateway.Deliver(kLoad, FloatValue(50.0f));
  EXPECT_EQ(QColor(Qt::green).rgb(), m->grab().toImage().pixel(2, 2));
  // The value of 50 is still delivered; the bit alone takes the level away.
  m->SetDisableBit(3);
  EXPECT_EQ(QColor(150, 150, 150).rgb(), m->grab().toImage().pixel(2, 2)) << "a disable bit";
}

TEST_F(LabelledMeterTest, SubclassColoursAndRightPressDrag) {
  auto* t = new ThresholdMeter(&gateway, nullptr, &window);
  t->setGeometry(0, 0, 80, 20);
  t->SetNormalizer(FloatRange(0.0f, 100.0f));
  t->SetBaseAddress(kLoad);
  t->show();
  gateway.Deliver(kLoad, FloatValue(90.0f));
  QImage shot = t->grab().toImage();
  EXPECT_EQ(QColor(Qt::red).rgb(), shot.pixel(1, 1));
  EXPECT_EQ(QColor(Qt::darkBlue).rgb(), shot.pixel(79, 1));

  DragRecorder drags;
  SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_EQ(t, drags.sources[0]);
  // The count stays at one because a left press starts no drag.
  SendMouse(t, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_EQ(1u, drags.drags.size());

  // Hiding the window hides its child meter too, which ends the meter's subscription.
  window.hide();
  EXPECT_EQ(0u, gateway.LiveCount(t)) << "hidden: unsubscribed";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
