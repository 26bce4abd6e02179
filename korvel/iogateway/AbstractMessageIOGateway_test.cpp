/*
 * Exercises the gateway base class through a minimal subclass and receivers that record or queue
 * what they are given. The cases cover batch opening and closing across nested input steps, the
 * outgoing queue under the broken flag, and the counted reference to the data stream. The last
 * ones check the raw buffer helpers, including a failed allocation and the size at which a buffer
 * is kept.
 */
#include "korvel/iogateway/AbstractMessageIOGateway.h"

#include <gtest/gtest.h>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::RecordingReceiver;
using testing::ScriptedDataIO;

// A gateway whose input step delivers the messages it was given, and can run another gateway's
// input step from inside its own, as a session that relays between links would.
class ListGateway : public AbstractMessageIOGateway {
 public:
  bool HasBytesToOutput() const override { return false; }
  int32 DoOutputImplementation(uint32) override { return 0; }
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32) override {
    // The list is not emptied, so running the step again would deliver the same messages again.
    for (const MessageRef& m : toDeliver) receiver.DeliverMessage(m, nullptr);
    // Runs while this gateway's own step is still open, so the receiver's depth is 2 inside the
    // nested step.
    if (nested) nested->DoInput(receiver);
    return static_cast<int32>(toDeliver.size());
  }
  using AbstractMessageIOGateway::EnsureBufferSize;
  using AbstractMessageIOGateway::FreeLargeBuffer;

  std::vector<MessageRef> toDeliver;
  // Not owned; the gateway it points to must outlive the input step.
  ListGateway* nested = nullptr;
};

TEST(AbstractMessageIOGateway, DeliveryOutsideAnInputStepOpensNoBatch) {
  RecordingReceiver rx;
  rx.DeliverMessage(GetMessageFromPool(1), nullptr);
  // At depth 0 DeliverMessage skips the begin call, so neither B nor E appears.
  EXPECT_EQ("MA", rx.calls);
  EXPECT_FALSE(rx.IsInBatch());
}

TEST(AbstractMessageIOGateway, NestedInputStepsShareOneBatch) {
  ListGateway outer, inner;
  outer.toDeliver = {GetMessageFromPool(1)};
  inner.toDeliver = {GetMessageFromPool(2), GetMessageFromPool(3)};
  outer.nested = &inner;
  RecordingReceiver rx;
  // Counts the outer gateway's own message only; the two from the nested step are not added.
  EXPECT_EQ(1, outer.DoInput(rx));
  // B and the first MA come from the outer step, then MAMA from the inner one. The inner step's
  // end lowers the depth from 2 to 1, which closes nothing; E comes when the outer step reaches 0.
  EXPECT_EQ("BMAMAMAE", rx.calls);
  EXPECT_EQ(0u, rx.GetBatchDepth());
  EXPECT_FALSE(rx.IsInBatch());
}

TEST(AbstractMessageIOGateway, InputStepWithoutMessagesOpensNoBatch) {
  ListGateway gw;
  RecordingReceiver rx;
  // Raising the depth alone calls nothing, because the batch opens with the first delivered
  // message.
  EXPECT_EQ(0, gw.DoInput(rx));
  EXPECT_EQ("", rx.calls);
}

TEST(AbstractMessageIOGateway, QueueReceiverKeepsMessagesInOrder) {
  ListGateway gw;
  gw.toDeliver = {GetMessageFromPool(1), GetMessageFromPool(2)};
  QueueGatewayMessageReceiver q;
  EXPECT_EQ(2, gw.DoInput(q));
  ASSERT_EQ(2u, q.GetNumItems());
  EXPECT_EQ(1u, q[0]()->what);
  EXPECT_EQ(2u, q[1]()->what);
}

TEST(AbstractMessageIOGateway, ResetEmptiesTheQueueAndClearsTheBrokenFlag) {
  ListGateway gw;
  ASSERT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(GetMessageFromPool(1)));
  gw.SetStreamBroken();
  EXPECT_EQ(B_ERROR, gw.AddOutgoingMessage(GetMessageFromPool(2)));
  // The refused message was not queued, and breaking the stream did not discard the earlier one.
  EXPECT_EQ(1u, gw.GetOutgoingMessageQueue().GetNumItems());
  gw.Reset();
  EXPECT_FALSE(gw.IsStreamBroken());
  EXPECT_TRUE(gw.GetOutgoingMessageQueue().IsEmpty());
  EXPECT_EQ(B_NO_ERROR, gw.AddOutgoingMessage(GetMessageFromPool(3)));
}

TEST(AbstractMessageIOGateway, StallLimitAndShutdownGoToTheDataStream) {
  ListGateway gw;
  EXPECT_EQ(KORVEL_TIME_NEVER, gw.GetOutputStallLimit());
  gw.Shutdown();  // nothing to shut down: no crash
  EXPECT_TRUE(gw.IsReadyForInput());
  Ref<ScriptedDataIO> io(new ScriptedDataIO);
  gw.SetDataIO(io);
  EXPECT_EQ(io, gw.GetDataIO());
  // One reference is held by io here and one by the gateway.
  EXPECT_EQ(2, io()->GetRefCount());
  gw.SetDataIO(DataIORef());
  EXPECT_EQ(1, io()->GetRefCount());
}

TEST(AbstractMessageIOGateway, EnsureBufferSizeGrowsKeepingTheFirstBytes) {
  ListGateway gw;
  uint8* buf = nullptr;
  uint32 size = 0;
  ASSERT_EQ(B_NO_ERROR, gw.EnsureBufferSize(&buf, &size, 4, 0));
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ(4u, size);
  memcpy(buf, "abcd", 4);
  uint8* const before = buf;
  // 3 bytes fit in the existing 4, so the same buffer comes back and its size is not reduced.
  EXPECT_EQ(B_NO_ERROR, gw.EnsureBufferSize(&buf, &size, 3, 0));
  EXPECT_EQ(before, buf);
  // Needs a new buffer, and only the 3 requested bytes are carried over, so the check below leaves
  // out the d.
  ASSERT_EQ(B_NO_ERROR, gw.EnsureBufferSize(&buf, &size, 20000, 3));
  EXPECT_EQ(20000u, size);
  EXPECT_EQ(0, memcmp(buf, "abc", 3));

  SetFailingAllocations(1);
  uint8* const kept = buf;
  // The old buffer is freed only after the new one is allocated, so a failure leaves pointer and
  // size usable.
  EXPECT_EQ(B_ERROR, gw.EnsureBufferSize(&buf, &size, 40000, 3));
  SetFailingAllocations(0);
  EXPECT_EQ(kept, buf);
  EXPECT_EQ(20000u, size);

  // 20000 is over the 10240 threshold, so this also releases the test's buffer.
  gw.FreeLargeBuffer(&buf, &size);
  EXPECT_EQ(nullptr, buf);
  EXPECT_EQ(0u, size);
}

TEST(AbstractMessageIOGateway, FreeLargeBufferKeepsSmallOnes) {
  ListGateway gw;
  uint8* buf = nullptr;
  uint32 size = 0;
  ASSERT_EQ(B_NO_ERROR, gw.EnsureBufferSize(&buf, &size, 10240, 0));
  gw.FreeLargeBuffer(&buf, &size);
  EXPECT_NE(nullptr, buf);
  EXPECT_EQ(10240u, size);
  // The helper kept the buffer, so the caller still owns it and must free it.
  TryFree(buf);
}

}  // namespace
}  // namespace korvel
