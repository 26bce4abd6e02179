#include "kz700/prax/PraxPlayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace prax {
namespace {

struct Log {
  std::vector<std::pair<int32, intptr_t>> fired;  // (time base, data)
};
Log* s_log = nullptr;

void Record(PV44Scheduler* s, void* data) { s_log->fired.push_back({s->timeBase, (intptr_t)data}); }

TEST(PraxScheduler, HoldsAtMost1024Events) {
  auto s = std::make_unique<PV44Scheduler>();
  for (uint32 i = 0; i < 1024; i++) ASSERT_GT(s->Schedule(1 + (int32)(i % 7), Record, nullptr), 0) << i;
  EXPECT_EQ(-1, s->Schedule(5, Record, nullptr));
  EXPECT_EQ(1024u, s->Count());
  s->enabled = 0;
  s->Clear();
  EXPECT_EQ(-1, s->Schedule(5, Record, nullptr));  // disabled: dropped
}

// Events fire in time order; a delay scheduled from a callback counts from that event's time,
// not from the late tick that fired it; a zero delay calls back at once.
TEST(PraxScheduler, OrderAndTimeBase) {
  Log log;
  s_log = &log;
  auto s = std::make_unique<PV44Scheduler>();
  s->DoEvents(90);
  for (int32 d : {30, 10, 20, 10}) s->Schedule(d, Record, (void*)(intptr_t)d);
  s->Schedule(10, [](PV44Scheduler* sch, void*) { sch->Schedule(10, Record, (void*)(intptr_t)99); },
              nullptr);
  EXPECT_EQ(-1, s->Schedule(0, Record, (void*)(intptr_t)7));
  s->DoEvents(103);
  s->DoEvents(109);
  ASSERT_EQ(3u, log.fired.size());  // 7 at once, then the two due at 100
  EXPECT_EQ(std::make_pair(90, (intptr_t)7), log.fired[0]);
  EXPECT_EQ(std::make_pair(100, (intptr_t)10), log.fired[1]);
  s->DoEvents(125);
  ASSERT_EQ(6u, log.fired.size());
  // Equal times fire in heap order: both at 110, the one scheduled from the callback too.
  const std::vector<std::pair<int32, intptr_t>> at110 = {log.fired[3], log.fired[4]};
  EXPECT_NE(at110.end(), std::find(at110.begin(), at110.end(), std::make_pair(110, (intptr_t)20)));
  EXPECT_NE(at110.end(), std::find(at110.begin(), at110.end(), std::make_pair(110, (intptr_t)99)));
  EXPECT_EQ(std::make_pair(120, (intptr_t)30), log.fired[5]);
  EXPECT_EQ(125, s->timeBase);
  s_log = nullptr;
}

TEST(PraxScheduler, CancellingByHandleDataAndGeneration) {
  Log log;
  s_log = &log;
  auto s = std::make_unique<PV44Scheduler>();
  int a = 0, b = 0;
  const int32 h = s->Schedule(5, Record, &a);
  s->Schedule(6, Record, &b);
  s->Schedule(7, Record, &b);
  s->Unschedule(h);
  s->Unschedule(5000);  // names no record
  s->UnscheduleData(&b);
  s->DoEvents(10);
  EXPECT_TRUE(log.fired.empty());
  EXPECT_EQ(0u, s->Count());

  // Only events of earlier generations go.
  s->Schedule(5, Record, &a);
  s->BeginRecall();
  s->Schedule(5, Record, &b);
  s->FlushNoteOffsAndClear(false);
  s->EndRecall();
  s->DoEvents(20);
  ASSERT_EQ(1u, log.fired.size());
  EXPECT_EQ((intptr_t)&b, log.fired[0].second);
  s_log = nullptr;
}

}  // namespace
}  // namespace prax
