/*
 * Checks which addresses and values one control yields once held modifiers widen its own address
 * to a pair or to the whole strip list. The fixture puts the control on a strip through an indexed
 * page controller. A test then holds modifier bits in a scope and either asks for the expansion
 * directly or makes a raw change and reads the set call recorded by the gateway. Later tests swap
 * in other sources of strips, such as an overriding modifier provider, a plain page controller or
 * an outer index provider, and end with the category key and the subcue table built on the same
 * paging.
 */
#include <gtest/gtest.h>

#include "app/gateways/IndexedPageController.h"
#include "app/gateways/SimplePageController.h"
#include "app/gateways/SingleAddressTestSupport.h"

namespace vexo {
namespace {

using testing::CountingSubscriber;
using testing::Fader;
using testing::FloatValue;
using testing::GatewayCall;
using testing::InputPan;
using testing::RecordingMixerGateway;
using testing::ScopedModifiers;
using testing::StripDelta;

using Addresses = std::vector<ControlPointAddress>;
using Values = std::vector<ControlPointValue>;

Addresses FaderList(std::initializer_list<int16> strips) {
  Addresses out;
  for (int16 s : strips) out.push_back(Fader(s));
  return out;
}

// One control on strip `slot` of a view over an index list, paged in slot 2.
class ExpansionTest : public ::testing::Test {
 protected:
  // The list holds strips 0 to 7 and is shown from position 0, so slot i shows strip i in the
  // tests that keep this setup.
  ExpansionTest() : controller(PageIndexOffsets(1, 0, 0)), list(testing::IndexRange(0, 8)) {}

  // Puts the control on strip slot, showing base with the list from position 0.
  void Place(uint32 slot, const ControlPointAddress& base = Fader(0)) {
    // Detached first: attaching to the current controller again would keep the old slot.
    control.SetPageController(nullptr);
    // The slot must be set before the attach below, because the control takes the slot that is
    // current when it registers.
    controller.SetRegistrationSlot(slot);
    control.SetPageController(&controller);
    control.SetPageDelta(0, StripDelta());
    control.SetBaseAddress(base);
    (void)controller.SetIndex(&list, 0);
    controller.UpdateSubscribers();
    // Forgets the subscribe and unsubscribe traffic of the move, so that SendRaw later finds just
    // the calls of the change under test.
    gateway.calls.clear();
  }
  // The addresses and values of one expansion with flags.
  void Expand(uint32 flags, Addresses& addresses, Values& values) const {
    ListAddressSet a;
    ListValueSet v;
    // Addresses and values come back as two separate sets that match by position: the first value
    // belongs to the first address, and so on.
    control.GetExpandedAddressesAndValues(a, v, flags);
    addresses = testing::AddressesOf(a);
    values.clear();
    ControlPointValueSetIterator it;
    ASSERT_EQ(korvel::B_NO_ERROR, v.GetIterator(it));
    // Reads one value for each address, so a value set that is too short fails here instead of
    // shifting the pairs. An ASSERT leaves this helper but not the calling test, which then sees a
    // shorter values list.
    for (size_t i = 0; i < addresses.size(); i++) {
      const ControlPointValue* value = it.GetNextValue();
      ASSERT_NE(nullptr, value);
      values.push_back(*value);
    }
  }
  // The one set-values call that a raw change sends.
  GatewayCall SendRaw(const ControlPointValue& value) {
    control.SetValueRaw(value, 0);
    // Collects the set calls since the last clear, so a test that sends twice has to clear in
    // between. EXPECT is needed here because ASSERT cannot be used in a function that returns a
    // value, and an empty call is returned so that a failure does not index an empty list.
    const auto sets = gateway.CallsNamed("set");
    EXPECT_EQ(1u, sets.size());
    return sets.empty() ? GatewayCall() : sets[0];
  }

  RecordingMixerGateway gateway;
  IndexedPageController controller;
  StripIndexList list;
  // Declared last so that it is destroyed first, while the gateway and the page controller it
  // points to still exist.
  CountingSubscriber control{&gateway, nullptr, 0, false};
};

TEST_F(ExpansionTest, WithoutModifiersTheControlWritesItsOwnAddress) {
  Place(3);
  ASSERT_EQ(Fader(3), control.GetSubscribedAddress());
  const GatewayCall set = SendRaw(FloatValue(-4.0f));
  EXPECT_EQ(FaderList({3}), set.addresses);
  EXPECT_EQ(Values{FloatValue(-4.0f)}, set.values);
}

// Without kExpandFlagOwnValue the values come from what the gateway holds for each address. Only
// strip 4 has one, so the pair of 3 and 2 gives two unset values, while the pair of 4 and 5 gives
// 1.0 and then an unset value. An address with no known value still keeps its place in the result.
TEST_F(ExpansionTest, WithoutOwnValueTheGatewaysCurrentValuesAreUsed) {
  Place(3);
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Put(Fader(4), FloatValue(1.0f)));
  ScopedModifiers held(kModifierPair);
  Addresses addresses;
  Values values;
  Expand(0, addresses, values);
  EXPECT_EQ(FaderList({3, 2}), addresses);
  EXPECT_EQ((Values{ControlPointValue(), ControlPointValue()}), values);
  Place(4);
  Expand(0, addresses, values);
  EXPECT_EQ(FaderList({4, 5}), addresses);
  EXPECT_EQ((Values{FloatValue(1.0f), ControlPointValue()}), values);
}

TEST_F(ExpansionTest, PairGivesTheStripAndItsPartnerInThatOrder) {
  struct Case {
    uint32 slot;
    uint32 listLength;
    Addresses expected;
  };
  // Partners are an even strip and the odd one above it, so 4 goes with 5 and 5 goes with 4, with
  // the control's own strip first each time. In the last case the list ends at strip 6, so partner
  // 7 is missing and strip 6 stands alone.
  const Case cases[] = {
      {4, 8, FaderList({4, 5})},
      {5, 8, FaderList({5, 4})},
      {0, 8, FaderList({0, 1})},
      {6, 7, FaderList({6})},
  };
  ScopedModifiers held(kModifierPair);
  for (const Case& c : cases) {
    // The list is refilled in place, so its address is the same for each case. The index is
    // therefore taken away first, and Place hands the controller the new contents as a fresh
    // index.
    list = testing::IndexRange(0, c.listLength);
    (void)controller.SetIndex(nullptr, 0);
    Place(c.slot);
    Addresses addresses;
    Values values;
    Expand(kExpandFlagOwnValue, addresses, values);
    EXPECT_EQ(c.expected, addresses) << "strip " << c.slot << " of " << c.listLength;
  }
}

// Both sides of the pair move apart by the same amount: the changed strip 4 gets 0.25 and its
// partner 5 gets -0.25. Faders do not get this sign change, as the plain change over all strips
// shows.
TEST_F(ExpansionTest, APanChangeOnAPairIsMirroredOnThePartner) {
  Place(4, InputPan(0));
  ScopedModifiers held(kModifierPair);
  const GatewayCall set = SendRaw(FloatValue(0.25f));
  EXPECT_EQ((Addresses{InputPan(4), InputPan(5)}), set.addresses);
  EXPECT_EQ((Values{FloatValue(0.25f), FloatValue(-0.25f)}), set.values);
}

TEST_F(ExpansionTest, APanChangeOverAllStripsWithPairAlternatesFromTheOddStrip) {
  // The touched strip keeps the sign that was entered, and strips of the same parity share it.
  // From strip 2 the values start 0.25, -0.25 at strip 0; from strip 3 they start -0.25, 0.25, so
  // that strip 3 itself gets 0.25.
  for (uint32 slot : {2u, 3u}) {
    Place(slot, InputPan(0));
    ScopedModifiers held(kModifierPair | kModifierAll);
    gateway.calls.clear();
    const GatewayCall set = SendRaw(FloatValue(0.25f));
    ASSERT_EQ(8u, set.addresses.size());
    EXPECT_EQ(InputPan(0), set.addresses[0]);
    const float first = (slot % 2 == 1) ? -0.25f : 0.25f;
    for (size_t i = 0; i < set.values.size(); i++) {
      EXPECT_EQ(FloatValue((i % 2 == 0) ? first : -first), set.values[i]) << slot << " " << i;
    }
  }
}

TEST_F(ExpansionTest, APlainChangeOverAllStripsSendsTheSameValueEverywhere) {
  Place(2);
  ScopedModifiers held(kModifierAll);
  const GatewayCall set = SendRaw(FloatValue(-1.0f));
  EXPECT_EQ(FaderList({0, 1, 2, 3, 4, 5, 6, 7}), set.addresses);
  EXPECT_EQ(Values(8, FloatValue(-1.0f)), set.values);
}

TEST_F(ExpansionTest, AStripOutsideTheListExpandsOnlyWithIgnoreMembershipOrASelectToken) {
  struct Case {
    ControlPointAddress base;
    uint32 bits;
    size_t expected;
  };
  // A select address is widened to the full list even when its own strip is not in that list,
  // where a fader needs the ignore-membership bit for the same result.
  const ControlPointAddress select(testing::kInputToken, kz::Select, 0);
  const Case cases[] = {
      {Fader(0), kModifierAll, 1},
      {Fader(0), kModifierAll | kModifierIgnoreMembership, 8},
      {select, kModifierAll, 8},
  };
  for (const Case& c : cases) {
    Place(0, c.base);
    // Moves the control to strip 20 directly, past the list of 0 to 7. The ASSERT below proves the
    // move took effect, since otherwise the control would still sit on a list member and the cases
    // would show nothing.
    control.SetPages(PageIndexOffsets(20, 0, 0));
    ASSERT_EQ(20, control.GetSubscribedAddress()[2]);
    ScopedModifiers held(c.bits);
    Addresses addresses;
    Values values;
    Expand(kExpandFlagOwnValue, addresses, values);
    EXPECT_EQ(c.expected, addresses.size()) << c.bits;
    if (c.expected == 1) {
      EXPECT_EQ(control.GetSubscribedAddress(), addresses[0]);
    }
  }
}

// The filter looks at the gateway's stored values, not at the control. Strip 4 passes with a
// stored 0.0, because zero is still a value, and strip 5 has none. Once the entry for 4 is
// removed, even the control's own strip drops out and the result is empty.
TEST_F(ExpansionTest, ShownOnlyLeavesOutStripsWithoutASubscribedValue) {
  Place(4);
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Put(Fader(4), FloatValue(0.0f)));
  ScopedModifiers held(kModifierPair | kModifierShownOnly);
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_EQ(FaderList({4}), addresses);
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Remove(Fader(4)));
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_TRUE(addresses.empty());
}

// The policy is applied to each address by itself: denying 5 leaves 4, and denying 4 as well
// leaves nothing, so the control's own address gets no exception.
TEST_F(ExpansionTest, AddressesDeniedByTheAccessPolicyAreLeftOut) {
  Place(4);
  gateway.denied.push_back(Fader(5));
  ScopedModifiers held(kModifierPair);
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_EQ(FaderList({4}), addresses);
  gateway.denied.push_back(Fader(4));
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_TRUE(addresses.empty());
}

// Both routes keep the result at one address although the all-strips bit is held, which would
// otherwise give eight.
TEST_F(ExpansionTest, NoExpansionWithFlagTwoOrForAControlThatOptsOut) {
  struct OptOut : CountingSubscriber {
    using CountingSubscriber::CountingSubscriber;
    bool IsAllowExpandAddresses() const override { return false; }
  };
  Place(4);
  ScopedModifiers held(kModifierAll);
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue | kExpandFlagNoModifiers, addresses, values);
  EXPECT_EQ(FaderList({4}), addresses);
  OptOut optOut(&gateway, &controller, 0, false);
  optOut.SetPageDelta(0, StripDelta());
  optOut.SetBaseAddress(Fader(0));
  // The slot is still 4 from Place, so strip 6 is set directly to tell this control's address from
  // that of the fixture's control.
  optOut.SetPages(PageIndexOffsets(6, 0, 0));
  ListAddressSet a;
  ListValueSet v;
  optOut.GetExpandedAddressesAndValues(a, v, kExpandFlagOwnValue);
  EXPECT_EQ(FaderList({6}), testing::AddressesOf(a));
}

TEST_F(ExpansionTest, AProviderMayFillTheAddressListItself) {
  struct Filling : ScopedModifiers {
    Filling() : ScopedModifiers(kModifierPair) {}
    status_t ExpandAddressList(const SingleAddressSubscriber*,
                               ListAddressSet& addresses) const override {
      // Strip 40 is neither the control's own strip nor in the list, so finding it alone proves
      // that a provider's own list replaces both the control's address and the usual pair of 4 and
      // 5.
      return addresses.AddAddress(Fader(40));
    }
  };
  Place(4);
  Filling held;
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_EQ(FaderList({40}), addresses);
}

TEST_F(ExpansionTest, AControlWithoutAnIndexedControllerExpandsToItselfOnly) {
  SimplePageController simple;
  control.SetPageController(&simple);
  control.SetPageDelta(0, StripDelta());
  control.SetBaseAddress(Fader(0));
  control.SetPages(PageIndexOffsets(2, 0, 0));
  ScopedModifiers held(kModifierAll);
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_EQ(FaderList({2}), addresses);
  // An arbitrary start value: when there is no strip list the call returns null and must leave the
  // caller's position untouched.
  int32 position = 7;
  EXPECT_EQ(nullptr, control.GetChannelStripeIndex(0, position, nullptr, 0));
  EXPECT_EQ(7, position);
}

TEST_F(ExpansionTest, AMissingStripExpandsToNothing) {
  // Slot 9 lies past the eight list entries, so the control has no address to subscribe to or to
  // expand.
  Place(9);
  EXPECT_FALSE(control.IsSubscribed());
  Addresses addresses;
  Values values;
  Expand(kExpandFlagOwnValue, addresses, values);
  EXPECT_TRUE(addresses.empty());
}

// With the provider preferred, its list decides both the members and their order, giving 3, 2, 1,
// 0. Holding pair together with all turns the preference round: the controller's own eight strips
// are used and the provider is not asked again, so its record of levels stays at one entry.
TEST_F(ExpansionTest, TheOuterProviderAnswersWhenPreferredAndPairWithAllFlipsIt) {
  // An outer column whose index list is the reverse order.
  struct Outer : IChannelStripeIndexProvider {
    const StripIndexList* GetChannelStripeIndex(uint32 level, int32& position,
                                                const ControlPointAddress*, uint32) const override {
      levels.push_back(level);
      position = 0;
      return &reversed;
    }
    StripIndexList reversed = testing::IndexList({3, 2, 1, 0});
    mutable std::vector<uint32> levels;
  };
  Outer outer;
  Place(1);
  control.SetStripeIndexProvider(&outer);
  control.SetPreferProvider(true);
  {
    ScopedModifiers held(kModifierAll | kModifierIgnoreMembership);
    Addresses addresses;
    Values values;
    Expand(kExpandFlagOwnValue, addresses, values);
    EXPECT_EQ(FaderList({3, 2, 1, 0}), addresses);
    EXPECT_EQ(std::vector<uint32>{0}, outer.levels);
  }
  {
    ScopedModifiers held(kModifierAll | kModifierPair);
    Addresses addresses;
    Values values;
    Expand(kExpandFlagOwnValue, addresses, values);
    EXPECT_EQ(8u, addresses.size());
    EXPECT_EQ(1u, outer.levels.size());
  }
}

TEST_F(ExpansionTest, TheCategoryKeyLeavesOutTheStripIndex) {
  (void)controller.SetIndex(&list, 0);
  control.SetPageController(&controller);
  control.SetPageDelta(0, StripDelta());
  // Offset 1 now steps the fourth slot while offset 0 steps the third, so pages (3, 5) turn the
  // base into strip 3, sub-index 5.
  control.SetPageDelta(1, ControlPointAddress(0, 0, 0, 1));
  ControlPointAddress base(testing::kInputToken, testing::kLevelToken, 0, 0);
  base.SetFlag(3);
  control.SetBaseAddress(base);
  control.SetPages(PageIndexOffsets(3, 5, 0));
  ASSERT_EQ(ControlPointAddress(testing::kInputToken, testing::kLevelToken, 3, 5),
            control.GetSubscribedAddress());
  // The key is the subscribed address with the contribution of one delta taken out again. Here
  // that is the 5 from offset 1, and after SetStripeDeltaPosition(0) it is the 3 from offset 0.
  // The base's flag survives, and is checked separately.
  ControlPointAddress key = control.GetCategoryKey();
  EXPECT_EQ(ControlPointAddress(testing::kInputToken, testing::kLevelToken, 3, 0), key);
  EXPECT_EQ(3, key.GetFlag());
  control.SetStripeDeltaPosition(0);
  EXPECT_EQ(ControlPointAddress(testing::kInputToken, testing::kLevelToken, 0, 5),
            control.GetCategoryKey());
  control.SetCategoryMode(2);
  EXPECT_EQ(ControlPointAddress(), control.GetCategoryKey());
}

// Each half lacks one requirement: first there is an indexed controller but no delta, then a delta
// but a plain controller. Both give the empty address as the key.
TEST_F(ExpansionTest, NoCategoryKeyWithoutAStripDeltaOrAnIndexedController) {
  (void)controller.SetIndex(&list, 0);
  control.SetPageController(&controller);
  control.SetBaseAddress(Fader(1));
  EXPECT_EQ(ControlPointAddress(), control.GetCategoryKey());
  SimplePageController simple;
  control.SetPageController(&simple);
  control.SetPageDelta(0, StripDelta());
  EXPECT_EQ(ControlPointAddress(), control.GetCategoryKey());
}

TEST_F(ExpansionTest, SubcueValuesPairEachExpandedAddressWithItsValue) {
  Place(4);
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Put(Fader(4), FloatValue(-2.0f)));
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Put(Fader(5), FloatValue(-3.0f)));
  ScopedModifiers held(kModifierPair);
  AddressValueTable table;
  control.AddValuesForSubcue(table, 0);
  ASSERT_EQ(2u, table.GetNumItems());
  EXPECT_EQ(FloatValue(-2.0f), *table.GetValue(Fader(4)));
  EXPECT_EQ(FloatValue(-3.0f), *table.GetValue(Fader(5)));
  // Gives the control a value of its own that differs from both stored ones. With the own-value
  // flag, 9.0 is written for both strips and replaces the -2.0 and -3.0 already in the table.
  control.ControlPointValueUpdated(Fader(4), FloatValue(9.0f));
  control.AddValuesForSubcue(table, kExpandFlagOwnValue);
  EXPECT_EQ(FloatValue(9.0f), *table.GetValue(Fader(4)));
  EXPECT_EQ(FloatValue(9.0f), *table.GetValue(Fader(5)));
}

}  // namespace
}  // namespace vexo
