/*
 * Checks one record by itself, without a gateway: subscription counts, delivery on adding, the
 * skipped originator and the state after reuse. The subscribers are built with a null gateway, so
 * whatever they receive comes from the record calls made here.
 */
#include "app/gateways/CallbackRecord.h"

#include <gtest/gtest.h>

#include "app/gateways/GatewaysTestSupport.h"

namespace vexo {
namespace {

using testing::Fader;
using testing::FloatValue;
using testing::RecordingSubscriber;

// The count runs 1, 2, 1, 0: the first removal leaves the subscriber in the table, the second
// takes it out, and a third finds nothing and fails.
TEST(CallbackRecord, CountsSubscriptionsPerSubscriber) {
  CallbackRecordRef record = GetCallbackRecordFromPool(Fader(1));
  ASSERT_TRUE(record());
  RecordingSubscriber s(nullptr);
  EXPECT_EQ(0, record->AddMixerSubscriber(&s, nullptr));
  EXPECT_EQ(0, record->AddMixerSubscriber(&s, nullptr));
  EXPECT_EQ(0, record->RemoveMixerSubscriber(&s));
  EXPECT_EQ(1u, record->GetNumSubscribers());
  EXPECT_EQ(0, record->RemoveMixerSubscriber(&s));
  EXPECT_EQ(0u, record->GetNumSubscribers());
  EXPECT_EQ(-1, record->RemoveMixerSubscriber(&s));
}

// The same call is made with the value unset and then set; only the second may deliver and turn
// the batch flag true.
TEST(CallbackRecord, AddingDeliversAKnownValueAtOnceAndFlagsTheBatch) {
  CallbackRecordRef record = GetCallbackRecordFromPool(Fader(1));
  RecordingSubscriber s(nullptr);
  BatchSubscriberTable batch;
  ASSERT_EQ(0, batch.Put(&s, false));
  EXPECT_EQ(0, record->AddMixerSubscriber(&s, &batch));
  EXPECT_TRUE(s.updates.empty());
  EXPECT_FALSE(*batch.GetValue(&s));

  record->SetValue(FloatValue(-3.0f));
  RecordingSubscriber t(nullptr);
  ASSERT_EQ(0, batch.Put(&t, false));
  EXPECT_EQ(0, record->AddMixerSubscriber(&t, &batch));
  ASSERT_EQ(1u, t.updates.size());
  EXPECT_EQ(FloatValue(-3.0f), t.updates[0].value);
  EXPECT_TRUE(*batch.GetValue(&t));
}

TEST(CallbackRecord, UpdateSkipsExactlyTheOriginator) {
  CallbackRecordRef record = GetCallbackRecordFromPool(Fader(2));
  RecordingSubscriber a(nullptr), b(nullptr), c(nullptr);
  for (auto* s : {&a, &b, &c}) ASSERT_EQ(0, record->AddMixerSubscriber(s, nullptr));
  record->SetValue(FloatValue(1.0f));
  record->ControlPointValueUpdated(&b, nullptr);
  EXPECT_EQ(1u, a.updates.size());
  EXPECT_EQ(0u, b.updates.size());
  EXPECT_EQ(1u, c.updates.size());
  EXPECT_EQ(Fader(2), a.updates[0].address);
}

TEST(CallbackRecord, AReusedRecordStartsEmpty) {
  RecordingSubscriber s(nullptr);
  // Kept only to compare addresses. The inner scope drops the last reference, which sends the
  // record back to the pool, and the next request is expected to get that same object.
  CallbackRecord* first;
  {
    CallbackRecordRef record = GetCallbackRecordFromPool(Fader(3));
    first = record();
    ASSERT_EQ(0, record->AddMixerSubscriber(&s, nullptr));
    record->SetValue(FloatValue(4.0f));
  }
  CallbackRecordRef again = GetCallbackRecordFromPool(Fader(4));
  EXPECT_EQ(first, again());
  EXPECT_EQ(0u, again->GetNumSubscribers());
  EXPECT_EQ(CPV_TYPE_UNSET, again->GetValue().GetType());
  EXPECT_EQ(Fader(4), again->GetAddress());
}

}  // namespace
}  // namespace vexo
