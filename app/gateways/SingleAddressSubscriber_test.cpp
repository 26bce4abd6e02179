/*
 * Tests the life of a control that follows one address: paging, subscribing, receiving and sending
 * values, accepting input and describing itself. Most tests use a recording gateway and compare
 * the exact sequence of batch, add, remove and set calls. Others connect the complete gateway to a
 * recording transmitter and look at the messages that leave, including page changes across 320
 * strips. A base address plus the page offsets gives the subscribed address. Incoming values must
 * match that address, and a normalizer converts between the raw value on the wire and the display
 * value. The proxy variant passes display values on to another subscriber.
 */
#include "app/gateways/SingleAddressSubscriber.h"

#include <gtest/gtest.h>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/gateways/SimplePageController.h"
#include "app/gateways/SingleAddressTestSupport.h"
#include "app/util/ValueParseNormalizer.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::CountingSubscriber;
using testing::Fader;
using testing::FloatValue;
using testing::GatewayCall;
using testing::RecordingMixerGateway;
using testing::RecordingTransmitter;
using testing::ScopedModifiers;
using testing::StripDelta;

using Names = std::vector<std::string>;

// Raw 0.0 .. 10.0 onto 0.0 .. 1.0, linear.
ControlPointValueNormalizerRef TenToOne() {
  // The mapping is used both ways: raw 5.0 is displayed as 0.5, and a display value of 0.2 is
  // stored as raw 2.0.
  return ControlPointValueNormalizerRef(
      new LinearFloatControlPointValueNormalizer(FloatValue(0.0f), FloatValue(10.0f), 0.0f, 1.0f));
}

class SubscriberTest : public ::testing::Test {
 protected:
  SubscriberTest() : subscriber(&gateway, &pages, 0, false) {
    // With this delta, the first page offset is added to the strip slot of the base address.
    subscriber.SetPageDelta(0, StripDelta());
  }
  // Subscribes (Input, Level, i) and forgets the calls that took.
  void SubscribeFader(int16 i) {
    subscriber.SetBaseAddress(Fader(i));
    gateway.calls.clear();
  }

  // The gateway and the page controller come before the subscriber so that they are still alive
  // when it is destroyed.
  RecordingMixerGateway gateway;
  SimplePageController pages;
  CountingSubscriber subscriber;
};

TEST_F(SubscriberTest, AnEmptyBaseAddressSubscribesNothingWhateverThePages) {
  // A zero in the first slot makes the base count as empty, even though the other slots are filled
  // and a page offset would add to them.
  subscriber.SetBaseAddress(ControlPointAddress(0, -94, 3));
  pages.PagesChanged(PageIndexOffsets(4, 0, 0));
  EXPECT_TRUE(gateway.CallsNamed("add").empty());
  EXPECT_FALSE(subscriber.IsSubscribed());
}

TEST_F(SubscriberTest, PageOffsetsAddTheirDeltasAndTheMissingMarkerUnsubscribes) {
  subscriber.SetBaseAddress(Fader(0));
  pages.PagesChanged(PageIndexOffsets(2, 0, 0));
  EXPECT_EQ(Fader(2), subscriber.GetSubscribedAddress());
  subscriber.ControlPointValueUpdated(Fader(2), FloatValue(-3.0f));
  gateway.calls.clear();
  // A nonzero third offset marks the page as missing. The other offsets still point at strip 2,
  // but the control must unsubscribe and drop both its raw and its display value, so that no old
  // value stays visible.
  pages.PagesChanged(PageIndexOffsets(2, 0, 1));
  EXPECT_EQ((Names{"begin", "remove", "end"}), gateway.Names());
  EXPECT_FALSE(subscriber.IsSubscribed());
  EXPECT_EQ(ControlPointAddress(), subscriber.GetSubscribedAddress());
  EXPECT_EQ(CPV_TYPE_UNSET, subscriber.GetRawValue().GetType());
  EXPECT_EQ(CPV_TYPE_UNSET, subscriber.GetDisplayValue().GetType());
}

// Each offset multiplies its own delta: 3 steps of the strip slot and 2 steps of the fourth slot
// turn (0, 0) into (3, 2). The flag is not part of the address comparison, so it has its own
// check. The pages are set before the base here, which shows that offsets are kept until there is
// an address to apply them to.
TEST_F(SubscriberTest, SecondDeltaFollowsOffsetOneAndThePagedAddressKeepsTheFlag) {
  subscriber.SetPageDelta(1, ControlPointAddress(0, 0, 0, 1));
  ControlPointAddress base(-114, -94, 0, 0);
  base.SetFlag(5);
  subscriber.SetPages(PageIndexOffsets(3, 2, 0));
  subscriber.SetBaseAddress(base);
  const ControlPointAddress paged = subscriber.GetPagedAddress(base, false);
  EXPECT_EQ(ControlPointAddress(-114, -94, 3, 2), paged);
  EXPECT_EQ(5, paged.GetFlag());
  EXPECT_EQ(paged, subscriber.GetSubscribedAddress());
}

TEST_F(SubscriberTest, SettingTheSameBaseAddressTwiceSubscribesOnce) {
  subscriber.SetBaseAddress(Fader(1));
  // The second call finds the address unchanged and must reach the gateway with nothing at all,
  // not even an empty batch.
  subscriber.SetBaseAddress(Fader(1));
  EXPECT_EQ((Names{"begin", "add", "end"}), gateway.Names());
  EXPECT_EQ(AddressesOf(testing::Faders(1, 1)), gateway.CallsNamed("add")[0].addresses);
}

// No outer batch is open here, so each change opens and closes one itself. The base address
// survives the hidden period, which is why clearing the bit is enough to get Fader(1) back.
TEST_F(SubscriberTest, HideThenShowUnsubscribesAndSubscribesEachInItsOwnBatch) {
  SubscribeFader(1);
  subscriber.SetDisableBit(1);
  EXPECT_FALSE(subscriber.IsSubscribed());
  subscriber.ClearDisableBit(1);
  EXPECT_EQ((Names{"begin", "remove", "end", "begin", "add", "end"}), gateway.Names());
  EXPECT_EQ(Fader(1), subscriber.GetSubscribedAddress());
}

// Both steps share one batch. Call 0 is the begin, so calls 1 and 2 are the removal of the old
// address and the addition of the new one.
TEST_F(SubscriberTest, AMovedSubscriptionRemovesTheOldAddressBeforeAddingTheNew) {
  SubscribeFader(1);
  subscriber.SetBaseAddress(Fader(2));
  ASSERT_EQ((Names{"begin", "remove", "add", "end"}), gateway.Names());
  EXPECT_EQ(std::vector<ControlPointAddress>{Fader(1)}, gateway.calls[1].addresses);
  EXPECT_EQ(std::vector<ControlPointAddress>{Fader(2)}, gateway.calls[2].addresses);
}

// After a refusal the control must not believe that it is subscribed, and it redraws once to show
// the unset state. The failure is not remembered: the next change of address tries again and
// succeeds.
TEST_F(SubscriberTest, ARefusedSubscriptionLeavesTheControlUnsubscribedUnsetAndRedrawn) {
  gateway.addResult = korvel::B_ERROR;
  subscriber.SetBaseAddress(Fader(1));
  EXPECT_FALSE(subscriber.IsSubscribed());
  EXPECT_EQ(CPV_TYPE_UNSET, subscriber.GetRawValue().GetType());
  EXPECT_EQ(1, subscriber.redraws);
  gateway.addResult = korvel::B_NO_ERROR;
  subscriber.SetBaseAddress(Fader(2));
  EXPECT_TRUE(subscriber.IsSubscribed());
}

TEST_F(SubscriberTest, AValueKnownToTheGatewayArrivesDuringTheSubscription) {
  // The gateway hands over this value while the add call is still running. Since values for other
  // addresses are ignored, the control must already hold the new address when it makes that call,
  // or this first value would be lost.
  gateway.deliverOnAdd = FloatValue(-12.0f);
  subscriber.SetBaseAddress(Fader(1));
  EXPECT_EQ(FloatValue(-12.0f), subscriber.GetRawValue());
  EXPECT_EQ(1, subscriber.redraws);
}

// Three updates lead to one redraw: the first is for another address, the second changes the value
// and the third repeats it.
TEST_F(SubscriberTest, ValuesOfOtherAddressesAndEqualValuesAreIgnored) {
  SubscribeFader(1);
  subscriber.ControlPointValueUpdated(Fader(2), FloatValue(1.0f));
  EXPECT_EQ(CPV_TYPE_UNSET, subscriber.GetRawValue().GetType());
  subscriber.ControlPointValueUpdated(Fader(1), FloatValue(1.0f));
  subscriber.ControlPointValueUpdated(Fader(1), FloatValue(1.0f));
  EXPECT_EQ(1, subscriber.redraws);
  EXPECT_EQ(FloatValue(1.0f), subscriber.GetRawValue());
}

// Waits for a second part before it draws.
class TwoPartSubscriber : public CountingSubscriber {
 public:
  using CountingSubscriber::CountingSubscriber;
  bool HasAllNecessaryValueData() const override { return complete; }
  // Stays false in the test below, so a redraw there can come only from the unset value.
  bool complete = false;
};

TEST(SingleAddressSubscriber, ASetValueWaitsForAllDataButAnUnsetValueAlwaysRedraws) {
  RecordingMixerGateway gateway;
  TwoPartSubscriber subscriber(&gateway, nullptr, 0, false);
  subscriber.SetBaseAddress(Fader(1));
  // Counted after subscribing, because only the redraws caused by the two updates matter here.
  const int before = subscriber.redraws;
  subscriber.ControlPointValueUpdated(Fader(1), FloatValue(2.0f));
  EXPECT_EQ(FloatValue(2.0f), subscriber.GetRawValue());
  EXPECT_EQ(before, subscriber.redraws);
  subscriber.ControlPointValueUpdated(Fader(1), ControlPointValue());
  EXPECT_EQ(before + 1, subscriber.redraws);
}

// Normally a value equal to the current one is not sent again. While a gang modifier is held it
// is, because the change may reach other strips whose values differ from this control's.
// kSetValueFlagNoResend turns that off again, for display and raw values alike, so the count stays
// at 2.
TEST_F(SubscriberTest, AnUnchangedValueIsResentOnlyWhileAGangBitIsHeld) {
  SubscribeFader(1);
  subscriber.SetValue(FloatValue(-6.0f), 0);
  EXPECT_EQ(1u, gateway.CallsNamed("set").size());
  subscriber.SetValue(FloatValue(-6.0f), 0);
  EXPECT_EQ(1u, gateway.CallsNamed("set").size());
  {
    ScopedModifiers held(kModifierIgnoreMembership);
    subscriber.SetValue(FloatValue(-6.0f), 0);
    EXPECT_EQ(2u, gateway.CallsNamed("set").size());
    subscriber.SetValue(FloatValue(-6.0f), kSetValueFlagNoResend);
    subscriber.SetValueRaw(FloatValue(-6.0f), kSetValueFlagNoResend);
    EXPECT_EQ(2u, gateway.CallsNamed("set").size());
  }
  const GatewayCall set = gateway.CallsNamed("set")[0];
  EXPECT_EQ(std::vector<ControlPointAddress>{Fader(1)}, set.addresses);
  EXPECT_EQ(std::vector<ControlPointValue>{FloatValue(-6.0f)}, set.values);
  EXPECT_EQ(&subscriber, set.originator);
}

TEST_F(SubscriberTest, ASendLeavesInABatchOfItsOwn) {
  SubscribeFader(1);
  subscriber.SetValueRaw(FloatValue(1.0f), 0);
  EXPECT_EQ((Names{"begin", "set", "end"}), gateway.Names());
}

// The first change enters by the raw side and the second by the display side, and each time the
// other value is derived through the normalizer. Neither these changes nor UnsetValue may open a
// batch, so the call list stays entirely empty.
TEST_F(SubscriberTest, LocalOnlyChangesStoreBothValuesWithoutAnyGatewayCall) {
  SubscribeFader(1);
  subscriber.SetNormalizer(TenToOne());
  subscriber.SetValueRaw(FloatValue(5.0f), kSetValueFlagLocalOnly);
  EXPECT_TRUE(gateway.calls.empty());
  EXPECT_EQ(FloatValue(5.0f), subscriber.GetRawValue());
  EXPECT_EQ(FloatValue(0.5f), subscriber.GetDisplayValue());
  subscriber.SetValue(FloatValue(0.2f), kSetValueFlagLocalOnly);
  EXPECT_EQ(FloatValue(2.0f), subscriber.GetRawValue());
  EXPECT_TRUE(gateway.calls.empty());
  subscriber.UnsetValue();
  EXPECT_EQ(CPV_TYPE_UNSET, subscriber.GetRawValue().GetType());
  EXPECT_TRUE(gateway.calls.empty());
}

// No base address was set, so there is no address to send to, and the change causes no gateway
// call.
TEST_F(SubscriberTest, AnUnsubscribedControlNeverSends) {
  subscriber.SetValueRaw(FloatValue(1.0f), 0);
  EXPECT_TRUE(gateway.calls.empty());
}

TEST_F(SubscriberTest, ReadOnlyDisabledOrDeniedControlsRefuseInput) {
  SubscribeFader(1);
  EXPECT_TRUE(subscriber.ShouldAcceptUserInput());
  subscriber.SetReadOnly(true);
  EXPECT_FALSE(subscriber.IsAcceptingUserInput());
  subscriber.SetReadOnly(false);
  EXPECT_TRUE(subscriber.IsAcceptingUserInput());
  subscriber.SetDisableBit(5);
  EXPECT_FALSE(subscriber.IsAcceptingUserInput());
  subscriber.ClearDisableBit(5);
  // Denying the address does not change the answer at once, because the control keeps its last
  // result. It asks again when AccessPoliciesChanged tells it to, so code that changes a policy
  // has to send that notice.
  gateway.denied.push_back(Fader(1));
  EXPECT_TRUE(subscriber.IsAcceptingUserInput());
  subscriber.AccessPoliciesChanged();
  EXPECT_FALSE(subscriber.IsAcceptingUserInput());
}

// The first call works out acceptance again and gets the same answer, so nothing is drawn. Turning
// read-only on changes the answer and costs exactly one full redraw.
TEST_F(SubscriberTest, OnlyAChangeOfAcceptanceRedrawsInFull) {
  SubscribeFader(1);
  const int before = subscriber.fullRedraws;
  subscriber.AccessPoliciesChanged();
  EXPECT_EQ(before, subscriber.fullRedraws);
  subscriber.SetReadOnly(true);
  EXPECT_EQ(before + 1, subscriber.fullRedraws);
}

// With no gateway there is nothing to subscribe to, so the missing subscription does not block
// input and only the disable bit does. The next test shows the opposite: once a gateway exists, an
// unsubscribed control refuses input.
TEST(SingleAddressSubscriber, WithoutAGatewayAControlAcceptsInputButNeverSubscribes) {
  CountingSubscriber subscriber;
  subscriber.SetBaseAddress(Fader(1));
  EXPECT_FALSE(subscriber.IsSubscribed());
  EXPECT_TRUE(subscriber.ShouldAcceptUserInput());
  subscriber.SetDisableBit(0);
  EXPECT_FALSE(subscriber.ShouldAcceptUserInput());
}

TEST(SingleAddressSubscriber, AnUnsubscribedControlWithAGatewayRefusesInput) {
  RecordingMixerGateway gateway;
  CountingSubscriber subscriber(&gateway, nullptr, 0, false);
  EXPECT_FALSE(subscriber.ShouldAcceptUserInput());
}

TEST_F(SubscriberTest, ChangingToTheEmptyAddressClearsEverySlot) {
  SubscribeFader(1);
  // The empty address means no subscription, so the batch holds a removal and no addition.
  subscriber.ChangeSubscribedAddressTo(ControlPointAddress());
  EXPECT_EQ(ControlPointAddress(), subscriber.GetSubscribedAddress());
  EXPECT_EQ((Names{"begin", "remove", "end"}), gateway.Names());
}

// The key is the letter s followed by the normalizer's number, or 0 when there is no normalizer. A
// drop needs the whole key to match: "s1" is the start of "s12" and is still refused.
TEST_F(SubscriberTest, TheDataTypeKeyComesFromTheNormalizerWhenItHasOne) {
  EXPECT_STREQ("s0", subscriber.GetDataTypeKeyString().Cstr());
  ControlPointValueNormalizerRef normalizer = TenToOne();
  normalizer->SetDataTypeKey(12);
  subscriber.SetNormalizer(normalizer);
  EXPECT_STREQ("s12", subscriber.GetDataTypeKeyString().Cstr());
  EXPECT_TRUE(subscriber.CanAcceptValueDrop("s12"));
  EXPECT_FALSE(subscriber.CanAcceptValueDrop("s1"));
}

TEST_F(SubscriberTest, DescriptionsShowTheUserFriendlyAddressAndTheParsedValue) {
  SubscribeFader(2);
  subscriber.ControlPointValueUpdated(Fader(2), FloatValue(-6.0f));
  int32 category = -1;
  const int32 length = GetAddressInfo(Fader(2), &category);
  // GetAddressInfo reports an unknown address with a negative result, so this makes sure the test
  // is on the path that has parsed text.
  ASSERT_GE(length, 0);
  const ControlPointValueNormalizerRef parse = GetValueParseNormalizer(category, 5, false);
  ASSERT_TRUE(parse());
  const korvel::String valueText = parse->NormalizeValue(FloatValue(-6.0f)).GetString();
  // Empty parsed text would make the control fall back to its debug text, and the comparison below
  // would then test the wrong path.
  ASSERT_GT(valueText.Length(), 0u);
  EXPECT_STREQ(valueText.Cstr(), subscriber.GetValueDescription().Cstr());
  // The expected text is built with the same formatting functions instead of being written out, so
  // the test pins the layout, address, colon, value, and not the wording of either part.
  korvel::String expected = Fader(2).ToUserFriendly(length).ToString(true);
  expected += ": ";
  expected += valueText;
  EXPECT_STREQ(expected.Cstr(), subscriber.GetTextDescription().Cstr());
}

TEST_F(SubscriberTest, AValueWithoutParsedTextIsDescribedByItsDebugText) {
  const ControlPointAddress unknown(-1, -1, -1);
  ASSERT_LT(GetAddressInfo(unknown), 0);
  // An empty delta keeps paging from altering the address, so the subscribed address is exactly
  // the unknown one.
  subscriber.SetPageDelta(0, ControlPointAddress());
  subscriber.SetBaseAddress(unknown);
  subscriber.ControlPointValueUpdated(unknown, FloatValue(0.5f));
  EXPECT_STREQ(FloatValue(0.5f).ToString().Cstr(), subscriber.GetValueDescription().Cstr());
  // The second half uses a known address but an unset value, which also has no parsed text and
  // ends in the same fallback.
  SubscribeFader(1);
  subscriber.UnsetValue();
  EXPECT_STREQ(ControlPointValue().ToString().Cstr(), subscriber.GetValueDescription().Cstr());
}

TEST(SingleAddressSubscriber, AnUnsubscribedControlHasNoTextDescriptionWhenItsAddressPrintsEmpty) {
  CountingSubscriber subscriber;
  const korvel::String text = ControlPointAddress().ToUserFriendly(-1).ToString(true);
  // Compares only whether both texts are empty, so the check holds whichever way an empty address
  // prints.
  EXPECT_EQ(text.Length() == 0, subscriber.GetTextDescription().Length() == 0);
}

TEST(SingleAddressSubscriber, DestructionLeavesTheGatewayAndThePageControllerClean) {
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  SimplePageController pages;
  {
    // The inner block ends the subscriber's life while the gateway and the page controller remain,
    // so that the counts afterwards show what its destructor removed from each of them.
    CountingSubscriber subscriber(&gateway, &pages, 0, true);
    subscriber.SetBaseAddress(Fader(3));
    EXPECT_EQ(1u, gateway.GetNumRecords());
    EXPECT_EQ(1u, pages.GetNumSubscribers());
  }
  EXPECT_EQ(0u, gateway.GetNumRecords());
  EXPECT_EQ(0u, gateway.GetNumRegisteredSubscribers());
  EXPECT_EQ(0u, pages.GetNumSubscribers());
  // Comes after the control is gone, as in the other tests with this gateway, so no subscriber is
  // left when it shuts down.
  gateway.GatewayShutdown();
}

// Builds n controls on one indexed controller (strip i registered with slot i) showing
// (Input, Level, list entry).
class PagedStrips {
 public:
  // The list has 2n entries, so showing it from 0 and then from n gives two pages without a common
  // strip. With n = 320 these are strips 0 to 319 and 320 to 639, and each control has to move.
  PagedStrips(IControlPointValueUpdateGateway* gateway, uint32 n)
      : controller(PageIndexOffsets(1, 0, 0)), list(testing::IndexRange(0, 2 * n)) {
    for (uint32 i = 0; i < n; i++) {
      // Set before each control is built, because the constructor attaches to the controller and
      // registers with the slot that is current then.
      controller.SetRegistrationSlot(i);
      strips.push_back(
          std::make_unique<NullSingleAddressSubscriber>(gateway, &controller, 0, false));
      strips.back()->SetPageDelta(0, StripDelta());
      strips.back()->SetBaseAddress(Fader(0));
    }
  }
  // The control in slot i shows list entry position + i, so position plus the number of controls
  // must stay within the list for all of them to have a strip.
  void ShowFrom(uint32 position) {
    (void)controller.SetIndex(&list, position);
    controller.UpdateSubscribers();
  }

  IndexedPageController controller;
  StripIndexList list;
  // Declared after the controller and the list so that the controls are destroyed before the two
  // objects they depend on.
  std::vector<std::unique_ptr<NullSingleAddressSubscriber>> strips;
};

// Counts the addresses of the messages with code, and the largest message.
void CountSent(const RecordingTransmitter& t, uint32 code, uint32& messages, uint32& addresses,
               uint32& largest) {
  // All three results are reset first, so callers may pass variables that have no value yet, and a
  // code that was never sent gives zeros.
  messages = addresses = largest = 0;
  for (const auto& m : t.sent) {
    if (m->what != code) continue;
    // The cast gives std::max below two arguments of the same type, which it needs in order to
    // compile.
    const uint32 n = static_cast<uint32>(AddressesOf(*m).size());
    messages++;
    addresses += n;
    largest = std::max(largest, n);
  }
}

// The 320 controls each change their address in a batch of their own, nested in the one opened
// here. Nothing may leave before the outer batch ends. Then all removals travel in one message and
// all additions in another, instead of 640 separate ones.
TEST(SingleAddressSubscriber, APageChangeInOneOwnerBatchGivesOneRemovalAndOneAddition) {
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kHostDaemonLinkTag,
                                                 0xFFFFFFFF);
  gateway.ConnectedToNetwork(kHostDaemonLinkTag);
  {
    PagedStrips view(&gateway, 320);
    view.ShowFrom(0);
    transmitter.sent.clear();
    gateway.BeginGatewayOperationBatch("page");
    view.ShowFrom(320);
    EXPECT_TRUE(transmitter.sent.empty());
    EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
    EXPECT_EQ(
        (std::vector<uint32>{MIXER_COMMAND_REMOVE_SUBSCRIPTION, MIXER_COMMAND_ADD_SUBSCRIPTION}),
        transmitter.Codes());
    uint32 messages, addresses, largest;
    CountSent(transmitter, MIXER_COMMAND_ADD_SUBSCRIPTION, messages, addresses, largest);
    EXPECT_EQ(320u, addresses);
    // Message 1 is the addition, and its first address belongs to the control in slot 0, which now
    // shows list entry 320.
    EXPECT_EQ(Fader(320), AddressesOf(*transmitter.sent[1]).front());
  }
  gateway.GatewayShutdown();
}

// The same page change with a limit of 100 addresses for each message. 320 addresses need at least
// four messages, such as three of 100 and one of 20. The test fixes the total and the largest size
// but leaves the exact split open. Removals still have to come first across all the pieces, not
// just within a pair of messages.
TEST(SingleAddressSubscriber, APageChangeOnTheMixerLinkIsChoppedAtOneHundredAddresses) {
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  {
    PagedStrips view(&gateway, 320);
    view.ShowFrom(0);
    transmitter.sent.clear();
    gateway.BeginGatewayOperationBatch("page");
    view.ShowFrom(320);
    EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
    for (uint32 code : {MIXER_COMMAND_REMOVE_SUBSCRIPTION, MIXER_COMMAND_ADD_SUBSCRIPTION}) {
      uint32 messages, addresses, largest;
      CountSent(transmitter, code, messages, addresses, largest);
      EXPECT_EQ(320u, addresses);
      EXPECT_GE(messages, 4u);
      EXPECT_LE(largest, 100u);
    }
    // Every removal leaves before the first addition.
    bool sawAdd = false;
    for (uint32 code : transmitter.Codes()) {
      if (code == MIXER_COMMAND_ADD_SUBSCRIPTION) sawAdd = true;
      if (code == MIXER_COMMAND_REMOVE_SUBSCRIPTION) {
        EXPECT_FALSE(sawAdd);
      }
    }
  }
  gateway.GatewayShutdown();
}

TEST(SingleAddressSubscriber, AChangeOnAConnectedLinkLeavesAsOneSetValuesMessage) {
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  {
    CountingSubscriber subscriber(&gateway, nullptr, 0, false);
    subscriber.SetBaseAddress(Fader(4));
    // Drops the subscription message, so that the one message expected below is the change itself.
    transmitter.sent.clear();
    subscriber.SetValueRaw(FloatValue(-10.0f), 0);
    ASSERT_EQ((std::vector<uint32>{MIXER_COMMAND_SET_VALUES}), transmitter.Codes());
    EXPECT_EQ(std::vector<ControlPointAddress>{Fader(4)}, AddressesOf(*transmitter.sent[0]));
    EXPECT_EQ(std::vector<ControlPointValue>{FloatValue(-10.0f)},
              testing::ValuesOf(*transmitter.sent[0], 1));
  }
  gateway.GatewayShutdown();
}

// Records what the proxy forwards.
class ForwardTarget : public IControlPointValueSubscriber {
 public:
  void ControlPointValueUpdated(const ControlPointAddress& a, const ControlPointValue& v) override {
    // Addresses and values grow together, so entries at the same index belong to one update.
    addresses.push_back(a);
    values.push_back(v);
  }
  void ControlPointValueUpdateBatchCompleted() override { completions++; }
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet*,
                                                const IControlPointValueSet*) override {
    // Keeps its own copy of the text. The two sets are ignored, which is why the test may pass
    // null for them.
    tags.push_back(tag.Cstr());
  }
  std::vector<ControlPointAddress> addresses;
  std::vector<ControlPointValue> values;
  std::vector<std::string> tags;
  int completions = 0;
};

TEST(ProxySingleAddressSubscriber, ForwardsItsDisplayValueAndCallbacksToTheTarget) {
  RecordingMixerGateway gateway;
  // Created before the proxy, which holds a pointer to it, and so destroyed after it.
  ForwardTarget target;
  ProxySingleAddressSubscriber proxy(&target, &gateway, nullptr, 0);
  proxy.SetBaseAddress(Fader(7));
  proxy.SetNormalizer(TenToOne());
  // The target must receive the display value: raw 5.0 arrives there as 0.5, under the proxy's own
  // address.
  proxy.ControlPointValueUpdated(Fader(7), FloatValue(5.0f));
  ASSERT_FALSE(target.values.empty());
  EXPECT_EQ(Fader(7), target.addresses.back());
  EXPECT_EQ(FloatValue(0.5f), target.values.back());
  proxy.ControlPointValueUpdateBatchCompleted();
  proxy.ControlPointValuesRequestResultsReturned("t1", nullptr, nullptr);
  EXPECT_EQ(1, target.completions);
  EXPECT_EQ(std::vector<std::string>{"t1"}, target.tags);
  // Without a target the proxy still takes updates but forwards nothing. Raw 6.0 would have
  // arrived as 0.6, so a last value of 0.5 shows that it was not passed on.
  proxy.SetTarget(nullptr);
  proxy.ControlPointValueUpdated(Fader(7), FloatValue(6.0f));
  EXPECT_EQ(FloatValue(0.5f), target.values.back());
}

}  // namespace
}  // namespace vexo
