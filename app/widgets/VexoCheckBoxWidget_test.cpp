/*
 * Checks a check box widget against a recording gateway: its subscription follows its visibility,
 * delivered values and clicks change its state, its colour target follows that state, and a right
 * press drags without toggling. In each test the box is a child of a local window, which is
 * destroyed before the fixture's gateway. Delivering a value plays the console, while Sends()
 * holds what the box itself wrote.
 */
#include "app/widgets/VexoCheckBoxWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Mute(int16 ch) { return ControlPointAddress(kInputToken, kz::Mute, ch); }

class CheckBoxWidgetTest : public ::testing::Test {
 protected:
  // Early enough here, since the fixture has no widget members; the tests create their windows in
  // the test body, after SetUp.
  void SetUp() override { TestApplication(); }
  WidgetTestGateway gateway;
};

TEST_F(CheckBoxWidgetTest, SubscribesWhileShownShowsValuesAndSendsClicks) {
  QWidget window;
  auto* box = new VexoCheckBoxWidget(QStringLiteral("Mute"), &gateway, nullptr, &window);
  box->SetBaseAddress(Mute(2));
  EXPECT_EQ(0u, gateway.LiveCount(box)) << "a box never shown subscribes nothing";
  window.show();
  ASSERT_EQ(1u, gateway.LiveCount(box));
  // The string ends in the widget's default data type key, 3.
  EXPECT_EQ("s3", std::string(box->GetDataTypeKeyString().Cstr()));

  struct Case {
    ControlPointValue value;
    bool checked;
  };
  // The int32 case follows a true one, so the box must actively uncheck; a non-zero number does
  // not count as true.
  const Case cases[] = {{Bool(true), true},
                        {Bool(false), false},
                        {Bool(true), true},
                        {Int32Value(1), false},  // a type the box cannot show
                        {ControlPointValue("yes"), false}};
  for (const auto& c : cases) {
    gateway.Deliver(Mute(2), c.value);
    EXPECT_EQ(c.checked, box->isChecked());
  }

  // The last case left the box unchecked, so the click sends true. It is also the first send,
  // which shows that the deliveries above sent nothing back.
  box->click();
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Mute(2), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Bool(true), gateway.Sends()[0].values.at(0));

  box->hide();
  EXPECT_EQ(0u, gateway.LiveCount(box));
}

TEST_F(CheckBoxWidgetTest, ColoursItsTargetByItsState) {
  QWidget window;
  // Declared after window and so destroyed first; it then leaves the window's list of children and
  // is not deleted twice.
  QWidget target(&window);
  auto* box = new VexoCheckBoxWidget(QString(), &gateway, nullptr, &window);
  box->SetBaseAddress(Mute(0));
  window.show();
  box->SetColors(Qt::green, Qt::gray, &target);
  EXPECT_TRUE(target.autoFillBackground());
  EXPECT_EQ(QColor(Qt::gray), target.palette().color(QPalette::Window));
  gateway.Deliver(Mute(0), Bool(true));
  EXPECT_EQ(QColor(Qt::green), target.palette().color(QPalette::Window));
  // No value is delivered here: the colour must follow the click itself.
  box->click();  // unchecks
  EXPECT_EQ(QColor(Qt::gray), target.palette().color(QPalette::Window));
}

TEST_F(CheckBoxWidgetTest, RightPressDragsOnlyWhileInputIsAccepted) {
  DragRecorder drags;
  QWidget window;
  auto* box = new VexoCheckBoxWidget(QStringLiteral("On"), &gateway, nullptr, &window);
  box->SetBaseAddress(Mute(1));
  window.show();
  gateway.Deliver(Mute(1), Bool(true));

  SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_TRUE(box->isChecked()) << "a right press does not toggle the box";
  SendMouse(box, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::RightButton);

  // The count below stays at the one drag from before, and the box keeps its state although it is
  // disabled.
  box->SetReadOnly(true);
  EXPECT_FALSE(box->isEnabled());
  SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(1u, drags.drags.size()) << "a read-only box starts no drag";
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(gateway.Sends().empty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
