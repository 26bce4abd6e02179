/*
 * Drives the scheduler through a recording owner, which keeps the DSP commands, cleared addresses
 * and reported values so that a test can compare them. An address first gets an affinity; it is
 * placed, and a subscribe command goes out, only once that DSP is active. The tests follow this
 * path from the affinity rules through placement, batching, DSPs coming and going, and full
 * resubscription to the status list that arrives with a DSP. Each test builds its own scheduler,
 * but steps within a test build on the placements left by earlier ones.
 */
#include "app/kz700/KZ700SubscriptionScheduler.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/kz700/KZ700TestSupport.h"
#include "app/kz700/SchedulerTestSupport.h"

namespace vexo {
namespace {

using namespace kz;
using testing::Addresses;
using testing::RecordingScheduler;

// Empty but not null: a pointer to it marks a DSP online without supplying status elements,
// whereas a null pointer would mean offline.
const korvel::Queue<uint16> kNoStatus;

// Failures of AddAddress are dropped here, so a lost address would show up only as a mismatch in
// the caller's later comparisons.
ListAddressSet ListOf(const Addresses& addresses) {
  ListAddressSet set;
  for (const ControlPointAddress& a : addresses) (void)set.AddAddress(a);
  return set;
}

// With no entry in the affinity map both of these go to the default DSP, 56. Tests that need
// another DSP put an entry in the map themselves.
const ControlPointAddress kFader(Input, Level, 3);
const ControlPointAddress kMute(Input, Mute, 4);

// No DSP is active in this test: an affinity says where an address belongs, not whether it can be
// placed there now. Unit 2 is mapped to frame 5, so its multitrack addresses expect 64 + 5 = 69,
// while units 3 and 8 have no entry and fall through to 56.
TEST(SchedulerAffinity, RulesInOrder) {
  RecordingScheduler s;
  (void)s.GetUnitMap().Put(2, 5);
  (void)s.GetAffinityMap().Put(ControlPointAddress(Output, Level, 7), 12);
  struct Case {
    const char* what;
    ControlPointAddress address;
    bool pureVirtual;
    uint8 affinity;
  };
  // The expected codes show which rule wins. A drive frame uses only the low byte of its slot:
  // 0x102 gives 2, hence 64 + 2 = 66. Pure-virtual mode outranks the unit map, so the same unit 2
  // address changes from 69 to 254. Frame Link matches no Frame rule, is not in the map either,
  // and so ends at 56.
  const Case cases[] = {
      {"Select in slot 1", ControlPointAddress(Input, Select, 1), false, 254},
      {"Select in slot 2", ControlPointAddress(Input, Level, Select), false, 254},
      {"Frame Drive", ControlPointAddress(Frame, Drive, 0, 3), false, 67},
      {"Frame Drive low byte", ControlPointAddress(Frame, Drive, 0, 0x102), false, 66},
      {"Frame LowLevel", ControlPointAddress(Frame, LowLevel, 0, 9), false, 9},
      {"Frame Enable", ControlPointAddress(Frame, Enable, 4), false, 254},
      {"Frame Link goes on to the map", ControlPointAddress(Frame, Link, 4), false, 56},
      {"WaitTime", ControlPointAddress(WaitTime, Bus, Output, Level, 1, 2), false, 254},
      {"FadeTime", ControlPointAddress(FadeTime, Input, Aux, Level, 1, 2), false, 254},
      {"Master Tapeloom by unit", ControlPointAddress(Master, Tapeloom, Deck, Status, 2), false,
       69},
      {"Master Tapeloom unknown unit", ControlPointAddress(Master, Tapeloom, Deck, Status, 3),
       false, 56},
      {"Master Tapeloom pure-virtual", ControlPointAddress(Master, Tapeloom, Deck, Status, 2),
       true, 254},
      {"System Label", ControlPointAddress(System, Label, 1), false, 254},
      {"System Type", ControlPointAddress(System, Type), false, 254},
      {"System Config", ControlPointAddress(System, kz::Config), false, 254},
      {"System other", ControlPointAddress(System, Level), false, 56},
      {"Script", ControlPointAddress(Script, Status, 1), false, 254},
      {"PageGroup", ControlPointAddress(PageGroup, Size, 1), false, 254},
      {"Server", ControlPointAddress(Server, Status), false, 254},
      {"Tapeloom Label", ControlPointAddress(Tapeloom, Label, 9), false, 254},
      {"Tapeloom by unit", ControlPointAddress(Tapeloom, Deck, Status, 2, 0), false, 69},
      {"Tapeloom pure-virtual", ControlPointAddress(Tapeloom, Deck, Status, 2, 0), true, 254},
      {"Tapeloom unknown unit", ControlPointAddress(Tapeloom, Deck, Status, 8, 0), false, 56},
      {"DSP Checksum", ControlPointAddress(DSP, Checksum, 7), false, 7},
      {"DSP Track Count", ControlPointAddress(DSP, Track, Count, 11), false, 11},
      {"DSP Status Label", ControlPointAddress(DSP, Status, Label, 13), false, 13},
      {"DSP other", ControlPointAddress(DSP, Level, 1), false, 56},
      {"Channel Position", ControlPointAddress(Input, Channel, Position, 1), false, 254},
      {"Channel Loopback", ControlPointAddress(Output, Channel, Loopback, 1), false, 254},
      {"affinity map", ControlPointAddress(Output, Level, 7), false, 12},
      {"default", ControlPointAddress(Output, Level, 8), false, 56},
  };
  for (const Case& c : cases) {
    // The mode is read from the stored System Type point and would carry over from one case to the
    // next, so it is written before every check, 2 for pure-virtual and 0 for not. The write takes
    // effect because System Type itself has affinity 254.
    s.SetVirtualControlPoint(ControlPointAddress(System, Type), MakeInt32Value(c.pureVirtual ? 2 : 0),
                             false);
    EXPECT_EQ(c.pureVirtual, s.IsPureVirtualKZ()) << c.what;
    EXPECT_EQ(c.affinity, s.GetControlPointAddressAffinity(c.address)) << c.what;
  }
}

TEST(SchedulerPlacement, AddressOnActiveDSPGetsOneSubscribe) {
  RecordingScheduler s;
  EXPECT_EQ(0, s.SetDSPActive(56, &kNoStatus, false));
  EXPECT_EQ(0, s.AddDSPSubscription(ListOf({kFader, kMute})));
  // Both addresses belong to DSP 56, so they share one command; moves are grouped per DSP, not
  // sent per address.
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(56, s.sent[0].dsp);
  EXPECT_EQ(SCHEDULER_COMMAND_SUBSCRIBE, s.sent[0].command);
  EXPECT_EQ((Addresses{kFader, kMute}), s.sent[0].addresses);
  // The owner is also told to drop its cached values for the newly placed addresses.
  EXPECT_EQ((Addresses{kFader, kMute}), s.cleared);
  EXPECT_EQ(56, s.GetCurrentLocationOf(kFader));
  EXPECT_EQ(2u, s.GetDSPSubscriptionSet(56)->GetNumItems());

  // A second subscription of the same address changes nothing.
  s.Forget();
  // Placement is not counted per subscriber: adding a placed address again succeeds without a
  // command, and a single removal is enough to end the subscription.
  EXPECT_EQ(0, s.AddDSPSubscription(SingleAddressSet(kFader)));
  EXPECT_TRUE(s.sent.empty());

  EXPECT_EQ(0, s.RemoveDSPSubscription(SingleAddressSet(kMute)));
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(SCHEDULER_COMMAND_UNSUBSCRIBE, s.sent[0].command);
  EXPECT_EQ((Addresses{kMute}), s.sent[0].addresses);
  EXPECT_EQ(255, s.GetCurrentLocationOf(kMute));
  EXPECT_EQ(1u, s.GetNumSubscriptions());
}

TEST(SchedulerPlacement, BatchedAddAndRemoveSendNothing) {
  RecordingScheduler s;
  (void)s.SetDSPActive(56, &kNoStatus, false);
  s.BeginSchedulerOperationBatch();
  // Inside the batch this is only a planned move. The removal that follows replaces the plan with
  // 253, and as the address was never placed, closing the batch leaves nothing to unsubscribe.
  EXPECT_EQ(0, s.AddDSPSubscription(SingleAddressSet(kFader)));
  EXPECT_EQ(0, s.RemoveDSPSubscription(SingleAddressSet(kFader)));
  EXPECT_EQ(253, s.GetPlannedLocationOf(kFader)) << "the removal is planned";
  s.EndSchedulerOperationBatch();
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(0u, s.GetNumSubscriptions());

  // Subscribing again after a removal planned inside a batch cancels the removal.
  (void)s.AddDSPSubscription(SingleAddressSet(kFader));
  // Drops the record of the subscribe just sent, so the empty check below covers the second batch
  // alone.
  s.Forget();
  s.BeginSchedulerOperationBatch();
  (void)s.RemoveDSPSubscription(SingleAddressSet(kFader));
  (void)s.AddDSPSubscription(SingleAddressSet(kFader));
  s.EndSchedulerOperationBatch();
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(56, s.GetCurrentLocationOf(kFader));
}

TEST(SchedulerPlacement, DSPOnlineAndOffline) {
  RecordingScheduler s;
  (void)s.GetAffinityMap().Put(kFader, 3);
  // Succeeds although the address cannot be placed: it stays subscribed with location 255, which
  // is what lets the later activation of DSP 3 pick it up.
  EXPECT_EQ(0, s.AddDSPSubscription(SingleAddressSet(kFader)));
  EXPECT_TRUE(s.sent.empty()) << "its DSP is not active";
  EXPECT_EQ(255, s.GetCurrentLocationOf(kFader));

  // The rethink argument is what makes the scheduler look at the waiting address again and place
  // it on the DSP that has just arrived.
  EXPECT_EQ(0, s.SetDSPActive(3, &kNoStatus, true));
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(3, s.sent[0].dsp);
  EXPECT_EQ(SCHEDULER_COMMAND_SUBSCRIBE, s.sent[0].command);
  EXPECT_EQ((Addresses{kFader}), s.sent[0].addresses);
  ASSERT_NE(nullptr, s.Reported(ControlPointAddress(Frame, Enable, 3)));
  EXPECT_EQ(MakeBoolValue(true), *s.Reported(ControlPointAddress(Frame, Enable, 3)));
  EXPECT_EQ(-1, s.SetDSPActive(3, &kNoStatus, true)) << "already active";

  s.Forget();
  // Going offline undoes the placement: the DSP is still sent an unsubscribe, the cached value is
  // cleared and an unset value is reported, so clients do not keep a stale reading.
  EXPECT_EQ(0, s.SetDSPActive(3, nullptr, true));
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(3, s.sent[0].dsp);
  EXPECT_EQ(SCHEDULER_COMMAND_UNSUBSCRIBE, s.sent[0].command);
  EXPECT_EQ((Addresses{kFader}), s.sent[0].addresses);
  EXPECT_EQ((Addresses{kFader}), s.cleared);
  ASSERT_NE(nullptr, s.Reported(kFader));
  EXPECT_EQ(CPV_TYPE_UNSET, s.Reported(kFader)->GetType());
  EXPECT_EQ(MakeBoolValue(false), *s.Reported(ControlPointAddress(Frame, Enable, 3)));
  // Status points of a lost DSP are reported as the boolean false, not as a number, so a reader of
  // these points must accept both types.
  EXPECT_EQ(MakeBoolValue(false), *s.Reported(ControlPointAddress(Frame, Voltage, 3, 4)));
  EXPECT_EQ(MakeBoolValue(false), *s.Reported(ControlPointAddress(Frame, Checksum, 3, 1)));
  EXPECT_EQ(255, s.GetCurrentLocationOf(kFader));
  EXPECT_FALSE(s.IsDSPActive(3));
  EXPECT_EQ(-1, s.SetDSPActive(3, nullptr, true)) << "not active";
}

TEST(SchedulerPlacement, RemoveAllSendsOneScd0AndKeepsDSPs) {
  RecordingScheduler s;
  (void)s.SetDSPActive(56, &kNoStatus, false);
  (void)s.AddDSPSubscription(ListOf({kFader, kMute}));
  s.Forget();
  // One command with an empty address set, sent to code 63, replaces an unsubscribe per DSP. The
  // set of DSP 56 is emptied but must still exist, as the test reads it afterwards.
  EXPECT_EQ(0, s.RemoveAllDSPSubscriptions());
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(63, s.sent[0].dsp);
  EXPECT_EQ(SCHEDULER_COMMAND_REMOVE_ALL, s.sent[0].command);
  EXPECT_TRUE(s.sent[0].addresses.empty());
  EXPECT_TRUE(s.IsDSPActive(56));
  EXPECT_EQ(0u, s.GetDSPSubscriptionSet(56)->GetNumItems());
  EXPECT_EQ(0u, s.GetNumSubscriptions());
}

TEST(SchedulerPlacement, ResubscribePlacesByNewAffinities) {
  RecordingScheduler s;
  (void)s.SetDSPActive(56, &kNoStatus, false);
  (void)s.SetDSPActive(2, &kNoStatus, false);
  // A virtual address: the scheduler supplies its value, so it adds no DSP command to the count
  // below.
  const ControlPointAddress label(System, Label, 1);
  (void)s.AddDSPSubscription(ListOf({kFader, kMute, label}));
  (void)s.GetAffinityMap().Put(kMute, 2);
  s.Forget();
  // Changing the affinity map does not move kMute by itself; this call does. Three commands
  // result: one remove-all, then one subscribe each for DSP 56 and DSP 2. The remove-all has to
  // come first, or it would wipe the new subscriptions.
  EXPECT_EQ(0, s.ResubscribeAllSubscriptions());
  ASSERT_EQ(3u, s.sent.size());
  EXPECT_EQ(SCHEDULER_COMMAND_REMOVE_ALL, s.sent[0].command);
  EXPECT_EQ(56, s.sent[1].dsp);
  EXPECT_EQ((Addresses{kFader}), s.sent[1].addresses);
  EXPECT_EQ(2, s.sent[2].dsp);
  EXPECT_EQ((Addresses{kMute}), s.sent[2].addresses);
  ASSERT_NE(nullptr, s.Reported(label)) << "virtual addresses report again";
  EXPECT_EQ(254, s.GetCurrentLocationOf(label));
}

TEST(SchedulerStatus, StatusListSetsTheTablePoints) {
  RecordingScheduler s;
  korvel::Queue<uint16> status;
  // Element i holds 100 + i, so an expected value reveals the element it came from: 107 is element
  // 7, for example.
  for (uint16 i = 0; i < 18; i++) (void)status.AddTail(static_cast<uint16>(100 + i));
  // Breaks the pattern for element 10, which is stored negated: 120 is read back as -120.
  status[10] = 120;
  EXPECT_EQ(0, s.SetDSPActive(5, &status, false));
  // Passing no default keeps the read from storing one, and a missing point becomes an unset value
  // that fails the comparison instead of a null dereference.
  auto value = [&s](const ControlPointAddress& a) {
    const ControlPointValue* v = s.GetVirtualControlPoint(a, nullptr);
    return v ? *v : ControlPointValue();
  };
  // Elements 0 and 1 are divided by 100, so 100 reads as 1.0 and 101 as 1.01; the later ones
  // checked here are not scaled.
  EXPECT_EQ(MakeFloatValue(1.0f), value(ControlPointAddress(Frame, DSP, 5)));
  EXPECT_EQ(MakeFloatValue(1.01f), value(ControlPointAddress(Frame, Memory, 5)));
  EXPECT_EQ(MakeFloatValue(104), value(ControlPointAddress(Frame, ControlLag, 5)));
  EXPECT_EQ(MakeInt32Value(105), value(ControlPointAddress(Frame, MixPoints, 5)));
  EXPECT_EQ(MakeFloatValue(107), value(ControlPointAddress(Frame, Temperature, 5, 1)));
  EXPECT_EQ(MakeFloatValue(109), value(ControlPointAddress(Frame, Voltage, 5, 1)));
  EXPECT_EQ(MakeFloatValue(-120), value(ControlPointAddress(Frame, Voltage, 5, 2)));
  EXPECT_EQ(MakeFloatValue(112), value(ControlPointAddress(Frame, Voltage, 5, 4)));
  EXPECT_EQ(MakeInt32Value(114), value(ControlPointAddress(Frame, Checksum, 5, 1)));
  EXPECT_EQ(MakeInt32Value(115), value(ControlPointAddress(Frame, ID, 5)));
  EXPECT_EQ(MakeInt32Value(116), value(ControlPointAddress(Frame, Subscription, Count, 5)));

  // Three elements set two points; element 2 is ignored. A known DSP gives -1.
  korvel::Queue<uint16> three;
  (void)three.AddTail(250);
  (void)three.AddTail(300);
  (void)three.AddTail(7);
  s.Forget();
  // The -1 says only that the DSP was already active; the status elements are applied all the
  // same.
  EXPECT_EQ(-1, s.SetDSPActive(5, &three, false));
  ASSERT_EQ(2u, s.reported.size());
  // Element 1 is reported before element 0, so these checks depend on the reporting order as well
  // as on the values.
  EXPECT_EQ(ControlPointAddress(Frame, Memory, 5), s.reported[0].address);
  EXPECT_EQ(MakeFloatValue(3.0f), s.reported[0].value);
  EXPECT_EQ(ControlPointAddress(Frame, DSP, 5), s.reported[1].address);
  EXPECT_EQ(MakeFloatValue(2.5f), s.reported[1].value);
}

TEST(SchedulerStatus, DSPIdOf128OrMoreIsRefused) {
  RecordingScheduler s;
  testing::ScopedSysexLog log;
  EXPECT_EQ(-1, s.SetDSPActive(128, &kNoStatus, true));
  EXPECT_EQ(-1, s.SetDSPActive(200, nullptr, true));
  // An inactive DSP going offline also returns -1, so the log count is what shows that both calls
  // were refused for their ID. 128 is the lowest refused ID.
  EXPECT_EQ(2u, log.Count("SetDSPActive(): Invalid DSP ID"));
  EXPECT_FALSE(s.IsDSPActive(128));
  EXPECT_TRUE(s.reported.empty());
}

TEST(SchedulerPlacement, UnplacedAddressesMoveWhenTheDefaultDSPArrives) {
  RecordingScheduler s;
  (void)s.AddDSPSubscription(ListOf({kFader, kMute}));
  EXPECT_TRUE(s.sent.empty());
  (void)s.SetDSPActive(56, &kNoStatus, true);
  // Both waiting addresses are gathered by the one rethink and leave in a single command.
  ASSERT_EQ(1u, s.sent.size());
  EXPECT_EQ(56, s.sent[0].dsp);
  EXPECT_EQ((Addresses{kFader, kMute}), s.sent[0].addresses);
}

}  // namespace
}  // namespace vexo
