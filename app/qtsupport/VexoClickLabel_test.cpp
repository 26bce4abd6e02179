/*
 * Drives the label with simulated mouse input and compares a text log of its signals, then checks
 * its size hint and frame on a grabbed image. The log keeps order as well as number, with "c7" for
 * a Clicked and "d7" for a DoubleClicked of id 7.
 */
#include "app/qtsupport/VexoClickLabel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

class ClickLabel : public ::testing::Test {
 protected:
  // Widgets cannot be created without an application object, so each test asks for the shared one
  // first.
  void SetUp() override { (void)testing::TestApplication(); }
};

TEST_F(ClickLabel, ReportsEveryPressAndADoubleClickInOrder) {
  VexoClickLabel label(7, "Input 1");
  label.resize(80, 20);
  label.show();
  std::string log;
  QObject::connect(&label, &VexoClickLabel::Clicked, [&](int id) { log += "c" + std::to_string(id) + " "; });
  QObject::connect(&label, &VexoClickLabel::DoubleClicked,
                   [&](int id) { log += "d" + std::to_string(id) + " "; });
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ("c7 ", log);
  QTest::mouseClick(&label, Qt::RightButton);
  EXPECT_EQ("c7 c7 ", log) << "a right click is a click too";
  log.clear();
  // Through the window, as the platform delivers a double click.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  // The expected log has a Clicked for each of the two presses and the DoubleClicked last.
  QTest::mouseDClick(label.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ("c7 c7 d7 ", log);
  EXPECT_EQ(7, label.GetID());
}

TEST_F(ClickLabel, IsFourPixelsWiderThanAPlainLabelAndFramed) {
  QLabel plain("Channel Name");
  VexoClickLabel label(1, "Channel Name");
  VexoClickLabel empty(2);
  EXPECT_EQ(plain.minimumSizeHint().width() + 4, label.minimumSizeHint().width());
  EXPECT_EQ(plain.minimumSizeHint().height(), label.minimumSizeHint().height());
  // The extra 4 pixels are added even when there is no text.
  EXPECT_EQ(QLabel().minimumSizeHint().width() + 4, empty.minimumSizeHint().width());

  label.resize(100, 24);
  const QImage shot = label.grab().toImage();
  const QColor frame = GetPaletteBackgroundColor(&label).darker(150);
  // The four corners and a point on the bottom edge; on a 100 by 24 label the last column is 99
  // and the last row 23.
  for (const QPoint& p : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 23), QPoint(99, 23), QPoint(50, 23)})
    EXPECT_EQ(frame.rgb(), shot.pixelColor(p).rgb()) << p.x() << "," << p.y();
  EXPECT_NE(frame.rgb(), shot.pixelColor(1, 12).rgb()) << "one pixel wide";
}

}  // namespace
}  // namespace vexo
