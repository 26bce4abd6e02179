/*
 * Feeds the widget values through a recording gateway and checks the shown text, the installed
 * range and the integers sent back. The widgets are children of one window, so showing or hiding
 * it switches both of their subscriptions.
 */
#include "app/widgets/CurrentMaxTextWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kCurrent(kz::Input, kz::Level, 1);
const ControlPointAddress kMaximum(kz::Input, kz::Size, 1);

class CurrentMaxTest : public ::testing::Test {
 protected:
  CurrentMaxTextWidget* Make(bool current, bool maximum) {
    auto* w = new CurrentMaxTextWidget(current, maximum, &gateway, nullptr, &window);
    w->SetBaseAddress(kCurrent);
    w->GetMaximumSubscriber().SetBaseAddress(kMaximum);
    w->resize(60, 20);
    return w;
  }

  // Member order matters: the application must exist before the window, and the gateway must
  // outlive the window, whose destructor deletes the widgets that point to the gateway.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(CurrentMaxTest, ShowsCurrentAndMaximumAndSendsWhatIsTyped) {
  auto* w = Make(true, true);
  EXPECT_EQ(0u, gateway.LiveCount(&w->GetMaximumSubscriber())) << "hidden: nothing subscribed";
  window.show();
  EXPECT_EQ(1u, gateway.LiveCount(w));
  EXPECT_EQ(1u, gateway.LiveCount(&w->GetMaximumSubscriber()));

  gateway.Deliver(kCurrent, Int32Value(3));
  EXPECT_EQ(QStringLiteral("3"), w->GetShownText()) << "the value alone while the maximum is unset";
  gateway.Deliver(kMaximum, Int32Value(10));
  EXPECT_EQ(QStringLiteral("3 / 10"), w->GetShownText());
  ASSERT_NE(nullptr, w->GetRangeNormalizer());
  EXPECT_EQ(Int32Value(0), w->GetRangeNormalizer()->GetRawMinimum());
  EXPECT_EQ(Int32Value(10), w->GetRangeNormalizer()->GetRawMaximum());

  w->setFocus();
  Type(w, QStringLiteral("7"));
  SendKey(w, Qt::Key_Return);
  // Puts the field back to 3, so that the next 7 is a change again.
  gateway.Deliver(kCurrent, Int32Value(3));
  w->SimulateUserEnteredString(QStringLiteral("7/20"), true);
  w->SimulateUserEnteredString(QStringLiteral("25"), true);
  // The first 7 was typed by key, the second is "7/20" cut at the slash, and 25 is held to the
  // maximum of 10.
  EXPECT_EQ(std::vector<int32>({7, 7, 10}), SentInt32s(gateway))
      << "typed values keep to the range";

  window.hide();
  EXPECT_EQ(0u, gateway.LiveCount(&w->GetMaximumSubscriber())) << "the maximum follows visibility";
}

TEST_F(CurrentMaxTest, AZeroMaximumKeepsTheOwnersRange) {
  auto* w = Make(true, true);
  const ControlPointValueNormalizerRef owners = TypedRange(Int32Value(0), Int32Value(1000));
  // Has to be set before the first maximum arrives, because that is when the widget keeps it for
  // later.
  w->SetNormalizer(owners);
  window.show();
  gateway.Deliver(kCurrent, Int32Value(3));
  gateway.Deliver(kMaximum, Int32Value(10));
  EXPECT_NE(owners.GetItemPointer(), w->GetRangeNormalizer());
  gateway.Deliver(kMaximum, Int32Value(0));
  EXPECT_EQ(owners.GetItemPointer(), w->GetRangeNormalizer())
      << "a 0..0 range would pin every value";
  // A zero maximum gives no range but is still shown as text.
  EXPECT_EQ(QStringLiteral("3 / 0"), w->GetShownText());
  w->SimulateUserEnteredString(QStringLiteral("25"), true);
  // 25 goes out unchanged because 0 to 1000 is back in force; under the earlier 0 to 10 it would
  // have been 10.
  EXPECT_EQ(std::vector<int32>({25}), SentInt32s(gateway));
  // A float zero, a string and an unset value give no range; "12" is not read as a number.
  for (const ControlPointValue& v :
       {FloatValue(0.0f), ControlPointValue("12"), ControlPointValue()}) {
    EXPECT_FALSE(w->GetNormalizerFor(v)()) << v.ToString().Cstr();
  }
  EXPECT_TRUE(w->GetNormalizerFor(FloatValue(2.5f))());
}

TEST_F(CurrentMaxTest, FlagsChooseThePartsShown) {
  struct Case {
    bool current, maximum;
    const char* shown;
  };
  const Case cases[] = {
      {true, true, "4 / 9"}, {true, false, "4"}, {false, true, "9"}, {false, false, ""}};
  for (const auto& c : cases) {
    auto* w = Make(c.current, c.maximum);
    window.show();
    // From the second round on the window is already visible, and Qt does not show a child added
    // to a visible parent by itself.
    w->show();
    gateway.Deliver(kCurrent, Int32Value(4));
    gateway.Deliver(kMaximum, Int32Value(9));
    EXPECT_EQ(QString::fromLatin1(c.shown), w->GetShownText()) << c.current << c.maximum;
    // Removed in each round so that no earlier widget keeps following the same two points.
    delete w;
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
