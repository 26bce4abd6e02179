/*
 * Checks the listen button against a fake gateway that delivers configurations and switch values.
 * AuxKinds builds a configuration from index ranges and subtypes; the first test runs it through a
 * table of counts and compares both the flag and the enabled state. The second test places a
 * watching and a plain button side by side to show that only the first reacts to virtual-group
 * listen.
 */
#include "app/widgets/PFLToggleButtonWidget.h"

#include <gtest/gtest.h>

#include <array>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kSystemConfig(kz::System, kz::Config);
const ControlPointAddress kVGroupListenEnable(kz::Master, kz::VGroup, kz::Listen, kz::Enable);
ControlPointAddress InputPFL(int16 ch) { return ControlPointAddress(kz::Input, kz::Listen, ch); }

// A configuration whose auxes have the given (first index, last index, subtype) kinds.
ControlPointValue AuxKinds(const std::vector<std::array<int16, 3>>& kinds) {
  ConfigRef config(new Config);
  DoubleValueRangeMappingRef mapping(new DoubleValueRangeMapping);
  for (const auto& k : kinds) {
    IndexRangeSet set;
    EXPECT_EQ(korvel::B_NO_ERROR, set.AddRange(vexo::IndexRange(k[0], k[1])));
    // The subtype travels as the message's what code, which is where the widget reads it.
    EXPECT_EQ(korvel::B_NO_ERROR, mapping->Put(set, korvel::GetMessageFromPool(k[2])));
  }
  EXPECT_EQ(korvel::B_NO_ERROR,
            config->GetDoubleValueRangeMappings().Put(ControlPointAddress(kz::Aux, kz::Type), mapping));
  ControlPointValue v;
  v.SetConfig(config);
  return v;
}

class PFLButtonTest : public ::testing::Test {
 protected:
  // Comes first so that the application exists before the window member is constructed.
  const bool appReady = (TestApplication(), true);
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(PFLButtonTest, EnabledOnlyWithListenOutputsEnoughForItsIndex) {
  struct Case {
    const char* what;
    bool afterFade;
    int16 index;
    std::vector<std::array<int16, 3>> kinds;
    bool allowed;
  };
  // A case passes when the sum exceeds twice the index. For the PAFL2 ranges with index 2, the
  // entries add 2, 2 and 1, and 5 is above 4. For PAFL with index 1, two mono outputs count 4,
  // above 2.
  const Case cases[] = {
      {"one mono PFL counts 2", false, 1, {{0, 0, 4}}, false},
      {"a mono and a left PFL count 3", false, 1, {{0, 0, 4}, {1, 1, 5}}, true},
      {"index 0 needs one side", false, 0, {{3, 3, 6}}, true},
      {"AFL does not count before the fader", false, 0, {{0, 3, 7}}, false},
      {"PFL does not count after the fader", true, 0, {{0, 3, 4}}, false},
      {"AFL2 counts after the fader", true, 1, {{0, 1, 16}, {2, 2, 17}}, true},
      {"PAFL counts for both", true, 1, {{0, 1, 10}}, true},
      {"PAFL2 ranges add up", false, 2, {{0, 1, 19}, {2, 3, 20}, {4, 4, 19}}, true},
      {"plain auxes never count", false, 0, {{0, 9, 1}, {10, 11, 0}}, false},
      {"no aux kinds", false, 0, {}, false},
  };
  for (const Case& c : cases) {
    // Lives on the stack although it has a parent: it is destroyed at the end of each round and
    // detaches from the window, so the window does not delete it again.
    PFLToggleButtonWidget b(QStringLiteral("PFL"), false, c.afterFade, c.index, &gateway, nullptr,
                            &window);
    b.SetBaseAddress(InputPFL(2));
    window.show();
    // From the second round on the window is already visible, and a child added to a visible
    // parent stays hidden until it is shown itself.
    b.show();
    EXPECT_FALSE(b.isEnabled()) << c.what << ": disabled until the configuration arrives";
    gateway.Deliver(kSystemConfig, AuxKinds(c.kinds));
    EXPECT_EQ(c.allowed, b.IsListenAllowed()) << c.what;
    EXPECT_EQ(c.allowed, b.isEnabled()) << c.what;
    // Input must be withdrawn again when the configuration is replaced by another type of value,
    // also in the cases that had enabled it.
    gateway.Deliver(kSystemConfig, Int32Value(1));
    EXPECT_FALSE(b.isEnabled()) << c.what << ": not a configuration";
  }
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(PFLButtonTest, VirtualGroupListenShowsAYellowStar) {
  auto* watching = new PFLToggleButtonWidget(QStringLiteral("PFL"), true, false, 0, &gateway,
                                             nullptr, &window);
  auto* plain = new PFLToggleButtonWidget(QStringLiteral("PFL"), false, false, 0, &gateway,
                                          nullptr, &window);
  // The buttons get different channels, so the listen value delivered below checks only the
  // watching one.
  watching->SetBaseAddress(InputPFL(0));
  plain->SetBaseAddress(InputPFL(1));
  window.show();
  gateway.Deliver(kSystemConfig, AuxKinds({{0, 0, 4}}));
  EXPECT_EQ(QColor(Qt::green), watching->GetCheckedColor());

  gateway.Deliver(kVGroupListenEnable, Bool(true));
  EXPECT_EQ(QStringLiteral("*"), watching->text());
  EXPECT_EQ(QColor(Qt::yellow), watching->GetCheckedColor());
  // The toggle is still off, so the palette shows the unchecked colour of the starred look.
  EXPECT_EQ(QColor(Qt::darkGray), watching->palette().color(QPalette::Button));
  EXPECT_EQ(QStringLiteral("PFL"), plain->text()) << "only a watching button follows it";
  // Checking the button brings out the other colour of the pair, yellow.
  gateway.Deliver(InputPFL(0), Bool(true));
  EXPECT_EQ(QColor(Qt::yellow), watching->palette().color(QPalette::Button));

  // An integer is not a boolean true, so it ends the starred look. The button is still checked and
  // therefore turns green rather than the plain button colour.
  gateway.Deliver(kVGroupListenEnable, Int32Value(1));
  EXPECT_EQ(QStringLiteral("PFL"), watching->text());
  EXPECT_EQ(QColor(Qt::green), watching->palette().color(QPalette::Button));
  EXPECT_TRUE(watching->isChecked()) << "the listen enable does not move the toggle";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
