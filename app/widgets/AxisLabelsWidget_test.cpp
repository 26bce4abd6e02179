/*
 * Checks which labels the axis widget draws, where it puts them and how large it asks to be. A
 * provider with fixed labels makes the expected rectangles computable and records the lengths it
 * is asked with; a real decibels meter then serves as provider for the horizontal case. Drawn
 * labels are known only after a paint, so the tests grab the widget before reading them back.
 */
#include "app/widgets/AxisLabelsWidget.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <utility>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/DecibelsMeterWidget.h"
#include "app/widgets/MeterTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Labels at fixed positions of one axis; remembers the lengths it is asked with.
class FixedLabels : public ILabelInfoProvider {
 public:
  FixedLabels(const QWidget* owner, std::vector<std::pair<QString, int>> labels)
      : ILabelInfoProvider(owner), _labels(std::move(labels)) {}
  status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length, QString& label,
                              int& position) const override {
    // Recorded before the check, so the refused call that ends a loop is logged too. After a paint
    // the last entry is therefore the length that paint used, even though measuring the width has
    // logged entries of 1 before it.
    lengths.push_back(length);
    // Answers for axis 1 alone, so a widget on axis 0 gets no labels from it.
    if ((axis != 1) || (n >= _labels.size())) return korvel::B_ERROR;
    label = _labels[n].first;
    position = _labels[n].second;
    return korvel::B_NO_ERROR;
  }
  mutable std::vector<int> lengths;

 private:
  std::vector<std::pair<QString, int>> _labels;
};

class AxisLabelsTest : public ::testing::Test {
 protected:
  QApplication& app = TestApplication();  // before any widget
};

TEST_F(AxisLabelsTest, DropsOverlapsAndKeepsTheEndsInside) {
  QWidget window;
  window.resize(60, 120);
  auto* axis = new AxisLabelsWidget(nullptr, false, 1, &window);
  axis->setGeometry(0, 0, 40, 100);
  // Each label stands for one case in a widget 100 high: "top" is shifted down, "near" overlaps
  // it, "mid" fits as it is, "gone" lies wholly outside and "end" is shifted up.
  FixedLabels labels(nullptr, {{"top", 0},
                               {"near", 4},
                               {"mid", 50},
                               {"gone", 300},
                               {"end", 100}});
  axis->SetProvider(&labels);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  (void)axis->grab();
  // The height of a label's rectangle as the widget computes it: the font's height plus 4.
  const int l = axis->fontMetrics().height() + 4;
  ASSERT_EQ(QStringList({"top", "mid", "end"}), axis->GetDrawnTexts())
      << "the one overlapping the first and the one off the widget are left out";
  const auto& rects = axis->GetDrawnRects();
  EXPECT_EQ(QRect(0, 0, 40, l), rects[0]) << "shifted down inside";
  // The one label that isn't shifted, so it stays centred on its position.
  EXPECT_EQ(QRect(0, 50 - l / 2, 40, l), rects[1]);
  EXPECT_EQ(QRect(0, 100 - l, 40, l), rects[2]) << "shifted up inside";
  EXPECT_EQ(100, labels.lengths.back());

  // A shown companion takes its share of the length; a hidden one none.
  QWidget companion(&window);
  companion.setGeometry(0, 0, 10, 30);
  // Passed as the trailing companion; the leading one stays null and takes nothing.
  AxisLabelsWidget withCompanion(&labels, false, 1, &window, nullptr, &companion);
  withCompanion.setGeometry(0, 0, 40, 100);
  // A child created after its window was shown starts hidden, so it has to be shown before it
  // takes its 30 pixels: 100 - 30 = 70.
  companion.show();
  (void)withCompanion.grab();
  EXPECT_EQ(70, labels.lengths.back());
  companion.hide();
  (void)withCompanion.grab();
  EXPECT_EQ(100, labels.lengths.back());

  QSignalSpy clicked(axis, &AxisLabelsWidget::Clicked);
  SendMouse(axis, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton);
  EXPECT_EQ(1, clicked.count());
}

// Width is the widest text plus a margin of 1 on either side, hence the 2 without a provider. The
// provider is set after construction, so the minimum width has to follow the change.
TEST_F(AxisLabelsTest, SizeFollowsTheWidestLabel) {
  FixedLabels labels(nullptr, {{"-5", 10}, {"-100000", 20}});
  AxisLabelsWidget vertical(nullptr, false, 1, nullptr);
  EXPECT_EQ(2, vertical.sizeHint().width()) << "no provider: the margins";
  vertical.SetProvider(&labels);
  const int widest = vertical.fontMetrics().horizontalAdvance(QStringLiteral("-100000"));
  EXPECT_EQ(widest, vertical.GetMaxLabelWidth());
  EXPECT_EQ(QSize(widest + 2, 0), vertical.sizeHint());
  EXPECT_EQ(widest + 2, vertical.minimumWidth());
  EXPECT_EQ(QSizePolicy::Fixed, vertical.sizePolicy().horizontalPolicy());

  AxisLabelsWidget horizontal(&labels, true, 0, nullptr);
  // A horizontal axis asks for one line of text plus its margins and leaves the width open,
  // whatever its labels are.
  EXPECT_EQ(QSize(0, horizontal.fontMetrics().lineSpacing() + 2), horizontal.sizeHint());
  EXPECT_EQ(QSizePolicy::Fixed, horizontal.sizePolicy().verticalPolicy());
}

TEST_F(AxisLabelsTest, HorizontalLabelsOfAMeterBelowIt) {
  WidgetTestGateway gateway;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* meter = new DecibelsMeterWidget(false, &gateway, nullptr, &window);
  meter->SetNormalizer(GetMeterDecibelsNormalizer());
  // Meter and axis get the same width, so that a position on the meter is the same position on the
  // axis.
  meter->setFixedSize(300, 12);
  auto* axis = new AxisLabelsWidget(meter, true, 0, &window);
  axis->setFixedWidth(300);
  layout->addWidget(meter);
  layout->addWidget(axis);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  (void)axis->grab();
  const QStringList texts = axis->GetDrawnTexts();
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(QStringLiteral("0"), texts.front());
  const auto& rects = axis->GetDrawnRects();
  // Centred on the right end, the label would stick out by half its width; shifted inside, its
  // right edge is the last pixel, 300 - 1 = 299.
  EXPECT_EQ(299, rects.front().right()) << "0 dB sits at the right end, kept inside";
  // Labels run from 0 dB at the right towards the left, so each one has to end before the previous
  // one begins.
  for (int i = 1; i < rects.size(); i++) {
    EXPECT_LT(rects[i].right(), rects[i - 1].left()) << "no two labels overlap";
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
