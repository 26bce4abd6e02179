/*
 * Tests the link between the fixed items of a combo box and one control point. A fake gateway
 * delivers values, which must select an item without being sent back, and records the sends that
 * choices and keys cause. A read-only box has to be disabled and start no drag.
 */
#include "app/widgets/VexoComboBoxWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Mode(int16 ch) { return ControlPointAddress(kInputToken, kz::Mute, ch); }

class ComboBoxWidgetTest : public ::testing::Test {
 protected:
  // Low and Also low share the value 1, so the search order shows in the results. The box belongs
  // to the window, its Qt parent, so the raw pointer needs no delete.
  void SetUp() override {
    box = new VexoComboBoxWidget(QStringLiteral("mode"), &gateway, nullptr, &window);
    box->AddState(QStringLiteral("Off"), Int32Value(0), QStringLiteral("no processing"));
    box->AddState(QStringLiteral("Low"), Int32Value(1));
    box->AddState(QStringLiteral("Also low"), Int32Value(1));
    box->AddState(QStringLiteral("High"), Int32Value(2));
    box->SetBaseAddress(Mode(4));
    window.show();
  }
  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
  QWidget window;
  VexoComboBoxWidget* box = nullptr;
};

TEST_F(ComboBoxWidgetTest, ShowsTheLastStateWithTheArrivingValue) {
  EXPECT_EQ(1u, gateway.LiveCount(box));
  EXPECT_EQ("s1", std::string(box->GetDataTypeKeyString().Cstr()));
  EXPECT_EQ(QStringLiteral("no processing"), box->itemData(0, Qt::ToolTipRole).toString());
  // AddState got no tooltip for this item and must leave the role unset.
  EXPECT_FALSE(box->itemData(1, Qt::ToolTipRole).isValid());
  EXPECT_GE(box->font().pixelSize(), 12);

  struct Case {
    ControlPointValue value;
    int index;
  };
  const Case cases[] = {{Int32Value(2), 3},
                        {Int32Value(1), 2},  // two states with one value: the later
                        {Int32Value(0), 0},
                        {Int32Value(7), -1},           // no state has it
                        {ControlPointValue("1"), -1}};  // nor a value of another type
  for (const auto& c : cases) {
    gateway.Deliver(Mode(4), c.value);
    EXPECT_EQ(c.index, box->currentIndex());
  }
  EXPECT_TRUE(gateway.Sends().empty()) << "shown values are never sent back";
}

TEST_F(ComboBoxWidgetTest, ChoosingAndPagingSendTheStateValue) {
  gateway.Deliver(Mode(4), Int32Value(0));
  // The signal carries the item index 3; what is sent is that item's value, 2.
  emit box->activated(3);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Int32Value(2), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(Mode(4), gateway.Sends()[0].addresses.at(0));

  // Back to index 0 first; Page Down then steps to index 1, Low, and sends its 1.
  gateway.Deliver(Mode(4), Int32Value(0));
  SendKey(box, Qt::Key_PageDown);
  ASSERT_EQ(2u, gateway.Sends().size());
  EXPECT_EQ(Int32Value(1), gateway.Sends()[1].values.at(0));
}

TEST_F(ComboBoxWidgetTest, ReadOnlyBoxIsDisabledAndStartsNoDrag) {
  DragRecorder drags;
  gateway.Deliver(Mode(4), Int32Value(2));
  SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(1u, drags.drags.size());
  box->SetReadOnly(true);
  EXPECT_FALSE(box->isEnabled());
  SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  // Still the one drag from before; the second press added none.
  EXPECT_EQ(1u, drags.drags.size());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
