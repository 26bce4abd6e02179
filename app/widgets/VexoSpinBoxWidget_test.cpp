/*
 * Tests the spin box against a recording gateway: which state an arriving value shows, which keys
 * step and send, and what a read-only box does with a step. Delivered values set the starting
 * index, and the list of sends tells operator changes from mere display changes.
 */
#include "app/widgets/VexoSpinBoxWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Gain(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

class SpinBoxWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window owns the box and deletes it.
    box = new VexoSpinBoxWidget(QStringLiteral("none"), &gateway, nullptr, &window);
    box->SetBaseAddress(Gain(1));
  }
  void AddThree() {
    box->AddState(QStringLiteral("+6"), FloatValue(6));
    box->AddState(QStringLiteral("+16"), FloatValue(16));
    box->AddState(QStringLiteral("+26"), FloatValue(26));
  }
  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
  // Declared after the gateway, so it is destroyed first and the box goes while its gateway still
  // exists.
  QWidget window;
  VexoSpinBoxWidget* box = nullptr;
};

TEST_F(SpinBoxWidgetTest, ShowsTheMatchingStateTheFirstOrTheNoStateText) {
  window.show();
  EXPECT_EQ(QStringLiteral("none"), box->text()) << "a box without states";
  AddThree();
  EXPECT_EQ(2, box->maximum());
  struct Case {
    ControlPointValue value;
    QString text;
  };
  // The order matters: each fallback to the first state follows a delivery that showed another
  // one, so the text has to change for the check to pass.
  const Case cases[] = {{FloatValue(26), QStringLiteral("+26")},
                        {FloatValue(16), QStringLiteral("+16")},
                        {FloatValue(7), QStringLiteral("+6")},  // no match: the first state
                        {FloatValue(26), QStringLiteral("+26")},
                        {ControlPointValue("x"), QStringLiteral("+6")}};
  for (const auto& c : cases) {
    gateway.Deliver(Gain(1), c.value);
    EXPECT_EQ(c.text, box->text());
  }
  EXPECT_TRUE(gateway.Sends().empty()) << "shown values are never sent back";

  box->ClearStates();
  box->UpdateUserInterface();
  EXPECT_EQ(QStringLiteral("none"), box->text());
}

TEST_F(SpinBoxWidgetTest, PageKeysStepAndSendArrowsAreLeftToTheParent) {
  AddThree();
  window.show();
  gateway.Deliver(Gain(1), FloatValue(6));

  SendKey(box, Qt::Key_PageDown);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(FloatValue(16), gateway.Sends()[0].values.at(0));
  // Moves the box to index 2 without a send, leaving the count at 1 for the next check.
  gateway.Deliver(Gain(1), FloatValue(26));
  SendKey(box, Qt::Key_PageDown);
  EXPECT_EQ(1u, gateway.Sends().size()) << "Page Down at the last state sends nothing";
  EXPECT_EQ(2, box->value());
  for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab}) {
    SendKey(box, key);
  }
  EXPECT_EQ(2, box->value());
  EXPECT_EQ(1u, gateway.Sends().size());
  SendKey(box, Qt::Key_PageUp);
  ASSERT_EQ(2u, gateway.Sends().size());
  EXPECT_EQ(FloatValue(16), gateway.Sends()[1].values.at(0));
}

TEST_F(SpinBoxWidgetTest, ReadOnlyBoxSendsNothingAndSnapsBack) {
  AddThree();
  window.show();
  gateway.Deliver(Gain(1), FloatValue(16));
  // This is the inherited subscriber setting, not Qt's setReadOnly, which the constructor has
  // already applied to the box.
  box->SetReadOnly(true);
  EXPECT_FALSE(box->isEnabled());
  // The index goes from 1 to 2, SelectionChanged finds input refused, and UpdateUserInterface
  // matches 16 again and returns it to 1.
  box->MoveSelection(1);
  EXPECT_TRUE(gateway.Sends().empty());
  EXPECT_EQ(1, box->value()) << "the box goes back to the current value";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
