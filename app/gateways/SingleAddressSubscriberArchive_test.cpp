/*
 * Exercises saving a single-address subscriber's value into an archive message and applying such a
 * message again, judging the outcome by the message fields and by the calls a recording gateway
 * collected. The fixture puts one control on Fader(2) and clears the recorded calls, so each test
 * counts just what it causes itself. Restores take one of three routes: a user edit on a
 * subscribed control, a direct server write for an unsubscribed one, or a server-side copy when
 * the archive holds an address. The last test stands outside the fixture and makes allocations
 * fail while saving.
 */
#include <gtest/gtest.h>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/gateways/SingleAddressTestSupport.h"
#include "app/gateways/TableAddressSet.h"

namespace vexo {
namespace {

using testing::CountingSubscriber;
using testing::Fader;
using testing::FloatValue;
using testing::GatewayCall;
using testing::RecordingMixerGateway;

using Addresses = std::vector<ControlPointAddress>;
using Values = std::vector<ControlPointValue>;

ControlPointValue AddressValue(const ControlPointAddress& a) {
  ControlPointValue v;
  v.SetAddress(a);
  return v;
}

// A 'vt4v' holding value under "values".
korvel::Message Archive(const ControlPointValue& value) {
  korvel::Message msg(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  EXPECT_EQ(korvel::B_NO_ERROR, msg.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, value));
  return msg;
}

// A missing field is reported as a test failure but does not stop the test, and the default value
// is returned.
ControlPointValue ValuesField(const korvel::Message& msg) {
  ControlPointValue v;
  EXPECT_EQ(korvel::B_NO_ERROR, msg.FindFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, v));
  return v;
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() {
    (void)InstallTableAddressSetPool();
    control.SetBaseAddress(Fader(2));
    // Whatever was recorded while the address was being set would otherwise be counted by the
    // tests.
    gateway.calls.clear();
  }
  // Hides the control: it unsubscribes but keeps its paged address.
  void Hide() {
    // The archive code masks the hidden bit out of its disable checks, so a control hidden this
    // way still contributes subcue values and can still be restored on the server.
    control.SetDisableBit(1);
    gateway.calls.clear();
  }

  // Declared before the control because members are destroyed in reverse order: the control holds
  // a pointer to the gateway, which therefore has to outlive it.
  RecordingMixerGateway gateway;
  CountingSubscriber control{&gateway, nullptr, 0, false};
};

TEST_F(ArchiveTest, ASubscribedControlArchivesItsRawValueAndItsSubcueValues) {
  control.ControlPointValueUpdated(Fader(2), FloatValue(-5.0f));
  // The update above sets only the raw value used for "values". With flags 0 the expansion looks
  // up subcue values through the gateway, so the value has to be stored there as well.
  ASSERT_EQ(korvel::B_NO_ERROR, gateway.local.Put(Fader(2), FloatValue(-5.0f)));
  korvel::Message msg;
  ASSERT_EQ(korvel::B_NO_ERROR, control.SaveValueToArchive(msg, 0));
  EXPECT_EQ(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE, msg.what);
  EXPECT_EQ(FloatValue(-5.0f), ValuesField(msg));
  korvel::MessageRef subval;
  ASSERT_EQ(korvel::B_NO_ERROR, msg.FindMessage(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL, subval));
  EXPECT_EQ(SUBCUE_VALUES_COMMAND_CODE, subval->what);
  EXPECT_EQ(Addresses{Fader(2)}, testing::AddressesOf(*subval));
  EXPECT_EQ(Values{FloatValue(-5.0f)}, testing::ValuesOf(*subval, 1));
  AddressValueTable pairs;
  // Takes the whole archive, not the nested command, and must find the same single pair in it.
  GetAddressesFromSubcueValuesMessage(msg, pairs);
  ASSERT_EQ(1u, pairs.GetNumItems());
  EXPECT_EQ(FloatValue(-5.0f), *pairs.GetValue(Fader(2)));
}

TEST_F(ArchiveTest, AnUnsubscribedControlArchivesWhereItsValueLives) {
  Hide();
  korvel::Message msg;
  ASSERT_EQ(korvel::B_NO_ERROR, control.SaveValueToArchive(msg, 0));
  const ControlPointValue values = ValuesField(msg);
  EXPECT_EQ(CPV_TYPE_ADDRESS, values.GetType());
  EXPECT_EQ(Fader(2), values.GetAddress());
  // Nothing was stored in the gateway for Fader(2), yet the field is there: the expansion pairs an
  // address without a local value with a default value instead of dropping it.
  EXPECT_TRUE(msg.HasName(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL));
  korvel::Message raw;
  // The raw flag skips the address substitution, so the raw value is written as it is, and it is
  // still unset because no update ever arrived.
  ASSERT_EQ(korvel::B_NO_ERROR, control.SaveValueToArchive(raw, kArchiveFlagRawValue));
  EXPECT_EQ(CPV_TYPE_UNSET, ValuesField(raw).GetType());
}

// Any disable bit other than the hidden one suppresses the subcue part. The "values" field is
// still written, as an address, since the control is not subscribed.
TEST_F(ArchiveTest, AControlThatDoesNotApplyArchivesNoSubcueValues) {
  control.SetDisableBit(0);
  korvel::Message msg;
  ASSERT_EQ(korvel::B_NO_ERROR, control.SaveValueToArchive(msg, 0));
  EXPECT_FALSE(msg.HasName(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL));
  EXPECT_EQ(CPV_TYPE_ADDRESS, ValuesField(msg).GetType());
}

// Covers three refusals that end before the control or gateway is touched: another message code,
// no "values" field, and a "values" field of another type, here an int32 that FindFlat cannot read
// as a control point value.
TEST_F(ArchiveTest, AForeignArchiveOrOneWithoutValuesIsRefusedAndChangesNothing) {
  control.ControlPointValueUpdated(Fader(2), FloatValue(1.0f));
  korvel::Message foreign = Archive(FloatValue(3.0f));
  foreign.what = korvel::FourCC("vt4w");
  EXPECT_EQ(korvel::B_ERROR, control.SetValueFromArchive(foreign, 0));
  korvel::Message empty(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  EXPECT_EQ(korvel::B_ERROR, control.SetValueFromArchive(empty, 0));
  korvel::Message wrongType(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  ASSERT_EQ(korvel::B_NO_ERROR, wrongType.AddInt32(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, 7));
  EXPECT_EQ(korvel::B_ERROR, control.SetValueFromArchive(wrongType, 0));
  EXPECT_TRUE(gateway.calls.empty());
  EXPECT_EQ(FloatValue(1.0f), control.GetRawValue());
}

TEST_F(ArchiveTest, AValueRestoredIntoASubscribedControlIsSentAsAUserEdit) {
  const int before = control.redraws;
  ASSERT_EQ(korvel::B_NO_ERROR, control.SetValueFromArchive(Archive(FloatValue(-8.0f)), 0));
  const auto sets = gateway.CallsNamed("set");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ(Addresses{Fader(2)}, sets[0].addresses);
  EXPECT_EQ(Values{FloatValue(-8.0f)}, sets[0].values);
  // The control itself is the originator here; the direct server write for a hidden control passes
  // null instead.
  EXPECT_EQ(&control, sets[0].originator);
  EXPECT_EQ(FloatValue(-8.0f), control.GetRawValue());
  EXPECT_EQ(before + 1, control.redraws);
}

// The value of Fader(9) never passes through the control: the gateway gets source 9 and
// destination 2 in one copy call, and no set call follows.
TEST_F(ArchiveTest, AnAddressValueAsksTheServerToCopyThatControlPointHere) {
  ASSERT_EQ(korvel::B_NO_ERROR, control.SetValueFromArchive(Archive(AddressValue(Fader(9))), 0));
  const auto copies = gateway.CallsNamed("copy");
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(Addresses{Fader(9)}, copies[0].addresses);
  EXPECT_EQ(Addresses{Fader(2)}, copies[0].destinations);
  EXPECT_TRUE(gateway.CallsNamed("set").empty());
}

TEST_F(ArchiveTest, SavingAnUnsubscribedControlAndRestoringElsewhereCopiesOnTheServer) {
  // Hidden from construction, so it is not subscribed when saved and archives the address Fader(6)
  // instead of a value.
  CountingSubscriber source(&gateway, nullptr, kDisableBitHidden, false);
  source.SetBaseAddress(Fader(6));
  korvel::Message msg;
  ASSERT_EQ(korvel::B_NO_ERROR, source.SaveValueToArchive(msg, 0));
  gateway.calls.clear();
  ASSERT_EQ(korvel::B_NO_ERROR, control.SetValueFromArchive(msg, 0));
  ASSERT_EQ(1u, gateway.CallsNamed("copy").size());
  EXPECT_EQ(Addresses{Fader(6)}, gateway.CallsNamed("copy")[0].addresses);
  EXPECT_EQ(Addresses{Fader(2)}, gateway.CallsNamed("copy")[0].destinations);
}

// With no base address there is no destination for the copy. That counts as success and is decided
// before the access check.
TEST_F(ArchiveTest, AnAddressValueIntoAControlWithoutAddressDoesNothing) {
  CountingSubscriber empty(&gateway, nullptr, 0, false);
  EXPECT_EQ(korvel::B_NO_ERROR, empty.SetValueFromArchive(Archive(AddressValue(Fader(9))), 0));
  EXPECT_TRUE(gateway.calls.empty());
}

// An unsubscribed control that has an address bypasses SetValue, so the archived value goes to the
// gateway unnormalized and without an originator.
TEST_F(ArchiveTest, AValueRestoredIntoAHiddenControlGoesStraightToTheServer) {
  Hide();
  ASSERT_EQ(korvel::B_NO_ERROR, control.SetValueFromArchive(Archive(FloatValue(-1.5f)), 0));
  const auto sets = gateway.CallsNamed("set");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ(Addresses{Fader(2)}, sets[0].addresses);
  EXPECT_EQ(Values{FloatValue(-1.5f)}, sets[0].values);
  EXPECT_EQ(nullptr, sets[0].originator);
}

TEST_F(ArchiveTest, ACopyOrServerWriteTheGatewayRefusesFailsTheRestore) {
  gateway.writeResult = korvel::B_ERROR;
  EXPECT_EQ(korvel::B_ERROR, control.SetValueFromArchive(Archive(AddressValue(Fader(9))), 0));
  EXPECT_EQ(1u, gateway.CallsNamed("copy").size());
  // Hiding also clears the recorded copy, and it moves the plain value from the user edit route to
  // the direct server write, whose result is returned to the caller.
  Hide();
  EXPECT_EQ(korvel::B_ERROR, control.SetValueFromArchive(Archive(FloatValue(-1.5f)), 0));
  EXPECT_EQ(1u, gateway.CallsNamed("set").size());
}

// Runs 3 guards, 2 visibilities and 2 kinds of value, 12 cases in all, each with a fresh gateway
// and control. Address values and unsubscribed controls are stopped by MayRestoreOnServer; a plain
// value for a control that is still subscribed has to be stopped by ShouldAcceptUserInput.
TEST_F(ArchiveTest, NothingIsSentOntoAReadOnlyDisabledOrDeniedControl) {
  enum Guard { kReadOnly, kNotApplicable, kDenied };
  for (Guard guard : {kReadOnly, kNotApplicable, kDenied}) {
    for (bool hidden : {false, true}) {
      for (const ControlPointValue& value : {FloatValue(2.0f), AddressValue(Fader(9))}) {
        RecordingMixerGateway g;
        CountingSubscriber c(&g, nullptr, hidden ? kDisableBitHidden : 0, false);
        c.SetBaseAddress(Fader(2));
        if (guard == kReadOnly) c.SetReadOnly(true);
        if (guard == kNotApplicable) c.SetDisableBit(0);
        if (guard == kDenied) g.denied.push_back(Fader(2));
        g.calls.clear();
        EXPECT_EQ(korvel::B_ERROR, c.SetValueFromArchive(Archive(value), 0))
            << guard << " " << hidden << " " << value.ToString().Cstr();
        EXPECT_TRUE(g.CallsNamed("set").empty() && g.CallsNamed("copy").empty())
            << guard << " " << hidden << " " << value.ToString().Cstr();
      }
    }
  }
}

// The first slot is -1 rather than 0, so this is not an empty address; it is refused because
// GetAddressInfo returns a negative result for it. The check comes before the access check and
// before any address set is made.
TEST_F(ArchiveTest, ACopyFromAnAddressThatNamesNoControlPointIsRefused) {
  testing::ScopedLogCatcher log;
  EXPECT_EQ(korvel::B_ERROR,
            control.SetValueFromArchive(Archive(AddressValue(ControlPointAddress(-1, -1, -1))), 0));
  EXPECT_TRUE(gateway.calls.empty());
  EXPECT_TRUE(log.Saw("names no control point"));
}

// The raw flag skips both server routes, so the address becomes the control's value and is sent
// with a set. A hidden control then has no route left: it does not accept user input, and the
// restore fails without a call.
TEST_F(ArchiveTest, FlagOneAppliesEvenAnAddressValueAsAUserEdit) {
  ASSERT_EQ(korvel::B_NO_ERROR,
            control.SetValueFromArchive(Archive(AddressValue(Fader(9))), kArchiveFlagRawValue));
  EXPECT_TRUE(gateway.CallsNamed("copy").empty());
  const auto sets = gateway.CallsNamed("set");
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ(Values{AddressValue(Fader(9))}, sets[0].values);
  Hide();
  EXPECT_EQ(korvel::B_ERROR,
            control.SetValueFromArchive(Archive(FloatValue(1.0f)), kArchiveFlagRawValue));
  EXPECT_TRUE(gateway.calls.empty());
}

TEST_F(ArchiveTest, ARestoredValueGoesThroughTheNormalizer) {
  // Maps 0 to 10 onto 0 to 1, so the archived 4.0 becomes 0.4 on display while the raw value stays
  // 4.0.
  control.SetNormalizer(ControlPointValueNormalizerRef(
      new LinearFloatControlPointValueNormalizer(FloatValue(0.0f), FloatValue(10.0f), 0.0f, 1.0f)));
  ASSERT_EQ(korvel::B_NO_ERROR, control.SetValueFromArchive(Archive(FloatValue(4.0f)), 0));
  EXPECT_EQ(FloatValue(4.0f), control.GetRawValue());
  EXPECT_EQ(FloatValue(0.4f), control.GetDisplayValue());
  ASSERT_EQ(1u, gateway.CallsNamed("set").size());
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// Saves repeatedly with a different failure setting from 1 to 39. A failed save must return
// B_ERROR without a "values" field, which is written last; a successful one must contain the
// subcue part, so losing it may not pass as success.
TEST(SingleAddressArchive, AnArchiveThatCannotBeBuiltFailsWithoutCrashing) {
  (void)InstallTableAddressSetPool();
  testing::RecordingMixerGateway gateway;
  testing::CountingSubscriber control(&gateway, nullptr, 0, false);
  control.SetBaseAddress(testing::Fader(2));
  control.ControlPointValueUpdated(testing::Fader(2), testing::FloatValue(1.0f));
  for (uint32 failures = 1; failures < 40; failures++) {
    korvel::Message msg;
    korvel::SetFailingAllocations(failures);
    // The own-value flag takes the subcue value from the control, as nothing was stored in the
    // gateway's local values.
    const status_t r = control.SaveValueToArchive(msg, kExpandFlagOwnValue);
    // Switched off before the checks, so that they do not run under the failure setting
    // themselves.
    korvel::SetFailingAllocations(0);
    if (r != korvel::B_NO_ERROR) {
      EXPECT_EQ(korvel::B_ERROR, r);
      EXPECT_FALSE(msg.HasName(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES)) << failures;
    } else {
      EXPECT_TRUE(msg.HasName(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL)) << failures;
    }
  }
  korvel::Message msg;
  EXPECT_EQ(korvel::B_NO_ERROR, control.SaveValueToArchive(msg, kExpandFlagOwnValue));
  EXPECT_TRUE(msg.HasName(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL));
}

}  // namespace
}  // namespace vexo
