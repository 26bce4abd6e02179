/*
 * Tests the lookup of configured delay maxima and the way both delay widgets follow it. The
 * fixture binds widgets to an input channel through a page controller, and the tests then deliver
 * configurations through a fake gateway or change the page, checking the maximum, the normalizer's
 * range and whether the normalizer object was replaced. One test types values to see them limited,
 * and the last calls the lookup function without any widget.
 */
#include "app/widgets/DelayWidgets.h"

#include <gtest/gtest.h>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kDelayBase(kz::Input, kz::Delay);

// A negative maximum leaves the field out, giving a settings message that exists but has no
// "delay".
korvel::MessageRef DelaySettings(int32 maximum) {
  korvel::MessageRef m(new korvel::Message(0));
  if (maximum >= 0) (void)m()->AddInt32("delay", maximum);
  return m;
}

// Channels 0-7 allow 1360 ms, 8-15 680 ms, 20 has an entry without "delay"; the outputs have
// entries of their own, which an input field never reads.
ControlPointValue TwoRangeConfig() {
  // The set "30,8-15" puts two ranges in one entry, so channel 30 shares the 680 ms of channels 8
  // to 15. The output entry covers 0 to 31 with 5 ms, so a lookup that ignored the base address
  // would show up as a maximum of 5.
  return ConfigBuilder()
      .RangeSettings(ControlPointAddress(kz::Output, kz::Delay), "0-31", DelaySettings(5))
      .RangeSettings(kDelayBase, "0-7", DelaySettings(1360))
      .RangeSettings(kDelayBase, "30,8-15", DelaySettings(680))
      .RangeSettings(kDelayBase, "20", DelaySettings(-1))
      .BuildValue();
}

// Gives -1 when the normalizer is missing or is not a float one, a value that none of the expected
// ranges has.
float RangeMaximum(const SingleAddressSubscriber& s) {
  const auto* n =
      dynamic_cast<const FloatControlPointValueNormalizer*>(s.GetNormalizer().GetItemPointer());
  return (n == nullptr) ? -1.0f : n->GetRawMaximum().GetFloat();
}

class DelayWidgetsTest : public ::testing::Test {
 protected:
  // Binds w to {Input, Delay, channel} through the page controller and shows it.
  void Bind(SingleAddressSubscriber& w, int16 channel) {
    // The delta is 1 in slot 2, so the first page offset becomes the channel: an offset of 5
    // subscribes {Input, Delay, 5}. The base address stays {Input, Delay}, which is the key the
    // configuration is searched with.
    ControlPointAddress delta;
    delta.SetSlot(2, 1);
    w.SetBaseAddress(kDelayBase);
    w.SetPageDelta(0, delta);
    pages.PagesChanged(PageIndexOffsets(channel, 0, 0));
    window.show();
  }

  // Declared ahead of the window because Qt needs the application object before any widget is
  // constructed, and members are initialised in declaration order.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  SimplePageController pages;
  QWidget window;
};

TEST_F(DelayWidgetsTest, RangeFollowsTheMaximumOfTheChannelShown) {
  auto* field = new DelayTextWidget(2, &gateway, &pages, &window);
  auto* fader = new DelayFaderWidget(false, 2, &gateway, &pages, &window);
  Bind(*field, 5);
  Bind(*fader, 5);
  EXPECT_EQ(1360.0f, RangeMaximum(*field)) << "the default range before any configuration";
  // Here -1 rather than the initial -2 shows that the constructor has already installed the
  // default range.
  EXPECT_EQ(-1, field->GetLastMaximum());
  EXPECT_EQ(QStringLiteral("1360.0ms"), field->GetMaxString());
  EXPECT_EQ(24, field->GetDefaultDataTypeKey());

  // The default range also ends at 1360, so only the object's identity can show the change from -1
  // to a configured 1360.
  const void* shared = field->GetNormalizer().GetItemPointer();
  gateway.Deliver(ConfigBuilder::Address(), TwoRangeConfig());
  EXPECT_EQ(1360, field->GetLastMaximum()) << "the configuration's maximum for channel 5";
  EXPECT_NE(shared, field->GetNormalizer().GetItemPointer());
  EXPECT_EQ(1360, fader->GetLastMaximum());
  struct Step {
    int16 channel;
    int32 maximum;
    bool newNormalizer;
  };
  // Each step starts from the state the one before it left. Moving from 5 to 10 changes 1360 to
  // 680 and needs a new normalizer; 11 and 30 keep 680 and the same object. Channel 20 has an
  // entry without "delay" and 16 has none, so both give -1 and only the first of them is a change.
  // Returning to 0 brings back 1360.
  const Step steps[] = {{5, 1360, false}, {10, 680, true}, {11, 680, false}, {30, 680, false},
                        {20, -1, true},   {16, -1, false}, {-1, -1, false},  {0, 1360, true}};
  for (const auto& s : steps) {
    const void* before = field->GetNormalizer().GetItemPointer();
    const void* faderBefore = fader->GetNormalizer().GetItemPointer();
    pages.PagesChanged(PageIndexOffsets(s.channel, 0, 0));
    SCOPED_TRACE(s.channel);
    EXPECT_EQ(s.maximum, field->GetLastMaximum());
    EXPECT_EQ(s.maximum, fader->GetLastMaximum());
    // With no configured maximum the range shown is the default one, up to 1360, while
    // GetLastMaximum still reports -1.
    const float shown = (s.maximum < 0) ? 1360.0f : static_cast<float>(s.maximum);
    EXPECT_EQ(shown, RangeMaximum(*field));
    EXPECT_EQ(shown, RangeMaximum(*fader));
    EXPECT_EQ(shown, field->GetRangeNormalizer()->GetRawMaximum().GetFloat())
        << "the field's range follows its normalizer";
    EXPECT_EQ(s.newNormalizer, before != field->GetNormalizer().GetItemPointer());
    EXPECT_EQ(s.newNormalizer, faderBefore != fader->GetNormalizer().GetItemPointer());
  }
}

TEST_F(DelayWidgetsTest, ConfigurationsOfAnotherTypeOrWithoutEntryGiveTheDefaultRange) {
  auto* field = new DelayTextWidget(2, &gateway, &pages, &window);
  Bind(*field, 10);
  struct Case {
    const char* what;
    ControlPointValue config;
    int32 maximum;
  };
  // The cases run in order on one field showing channel 10. Repeating the two-range configuration
  // sets 680 again, so the following -1 has to come from the missing entry and cannot be left over
  // from the value that was no configuration.
  const Case cases[] = {
      {"two ranges", TwoRangeConfig(), 680},
      {"not a configuration", FloatValue(3.0f), -1},
      {"again", TwoRangeConfig(), 680},
      {"no entry for the base",
       ConfigBuilder()
           .RangeSettings(ControlPointAddress(kz::Aux, kz::Delay), "0-15", DelaySettings(100))
           .BuildValue(),
       -1},
      {"no range with the channel",
       ConfigBuilder().RangeSettings(kDelayBase, "0-7", DelaySettings(100)).BuildValue(), -1},
      {"the later entry holds it",
       ConfigBuilder()
           .RangeSettings(kDelayBase, "0-7", DelaySettings(100))
           .RangeSettings(kDelayBase, "9-12", DelaySettings(250))
           .BuildValue(),
       250},
  };
  for (const auto& c : cases) {
    gateway.Deliver(ConfigBuilder::Address(), c.config);
    EXPECT_EQ(c.maximum, field->GetLastMaximum()) << c.what;
    EXPECT_EQ((c.maximum < 0) ? 1360.0f : static_cast<float>(c.maximum), RangeMaximum(*field))
        << c.what;
  }
}

TEST_F(DelayWidgetsTest, TypedDelaysAreLimitedToTheChannelsMaximum) {
  auto* field = new DelayTextWidget(2, &gateway, &pages, &window);
  Bind(*field, 9);
  gateway.Deliver(ConfigBuilder::Address(), TwoRangeConfig());
  gateway.Deliver(ControlPointAddress(kz::Input, kz::Delay, 9), FloatValue(12.0f));
  // Channel 9 lies in 8-15, so its limit is 680: the typed 900 is sent as 680, while 300 is within
  // the range and is sent unchanged.
  field->SimulateUserEnteredString(QStringLiteral("900"), true);
  field->SimulateUserEnteredString(QStringLiteral("300"), true);
  const std::vector<GatewayCall> sends = gateway.Sends();
  ASSERT_EQ(2u, sends.size());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Delay, 9), sends[0].addresses.at(0));
  EXPECT_EQ(std::vector<float>({680.0f, 300.0f}), SentFloats(gateway));
}

TEST(DelayRangeTest, LooksUpTheFirstEntryHoldingTheIndex) {
  // The entries overlap at 3 and 10, where the earlier one wins with 40. Index 4 lies between the
  // first entry's two ranges and falls through to 50, 12 is the last index of the second entry,
  // and 13 is past both.
  const ConfigRef config = ConfigBuilder()
                               .RangeSettings(kDelayBase, "0-3,10", DelaySettings(40))
                               .RangeSettings(kDelayBase, "3-12", DelaySettings(50))
                               .Build();
  struct Case {
    int16 index;
    int32 maximum;
  };
  const Case cases[] = {{0, 40}, {3, 40}, {10, 40}, {4, 50}, {12, 50}, {13, -1}, {-1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.maximum, FindConfiguredDelayMaximum(config(), kDelayBase, c.index)) << c.index;
  }
  EXPECT_EQ(-1, FindConfiguredDelayMaximum(nullptr, kDelayBase, 0));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
