// Tests of the failover stream over scripted children.
#include "kztcpcomd/FailoverDataIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ScriptedDataIO;

// Notes how many children remain at each callback, so one vector shows both the number of
// failovers and their order.
class Recorder : public IFailoverNotifyTarget {
 public:
  void DataIOFailover(const FailoverDataIO& s) override {
    left.push_back(s.GetChildIOs().GetNumItems());
  }
  std::vector<uint32> left;
};

// Fills the stream with n scripted children and keeps raw pointers for steering them. The pointers
// hold no reference, so one must not be used after the stream has dropped its child.
struct Children {
  explicit Children(FailoverDataIO& f, int n) {
    for (int i = 0; i < n; i++) {
      io.push_back(new ScriptedDataIO);
      EXPECT_EQ(B_NO_ERROR, f.AddChild(DataIORef(io.back())));
    }
  }
  std::vector<ScriptedDataIO*> io;  // owned by the failover stream
};

TEST(FailoverDataIO, AFailedReadFailsOverAndIsRetriedOnTheNextChild) {
  testing::ScopedLogCollector log;
  FailoverDataIO f;
  Recorder target;
  f.SetNotifyTarget(&target);
  Children c(f, 3);
  c.io[0]->FailReads();
  c.io[1]->AddChunk("from b");
  char buf[16];
  ASSERT_EQ(6, f.Read(buf, sizeof(buf)));
  EXPECT_EQ("from b", std::string(buf, 6));
  EXPECT_EQ(c.io[1], f.GetHead());
  // Three children less the failed head leaves 2, which also shows that the callback runs after
  // the removal.
  EXPECT_EQ(std::vector<uint32>{2}, target.left);
  EXPECT_EQ(1, log->CountLinesContaining(
                   "FailoverDataIO:  Child IO errored out, failing over to next child (2 children "
                   "left)!"));

  // The second child is the head by now, so a single Write uses up both remaining children and
  // reports 1, then 0.
  c.io[1]->FailWrites();
  c.io[2]->FailWrites();
  EXPECT_EQ(-1, f.Write("x", 1));  // both fail: no child is left
  EXPECT_EQ((std::vector<uint32>{2, 1, 0}), target.left);
  EXPECT_EQ(1, log->CountLinesContaining(
                   "FailoverDataIO:  Child IO errored out, no backup children left!"));
  EXPECT_EQ(nullptr, f.GetHead());
}

TEST(FailoverDataIO, WithoutChildrenEveryOperationFailsOrDoesNothing) {
  testing::ScopedLogCollector log;
  FailoverDataIO f;
  char buf[4];
  // The 7 is a marker: it must survive the failing GetReadByteTimeStamp call below.
  uint64 stamp = 7;
  EXPECT_EQ(-1, f.Read(buf, sizeof(buf)));
  EXPECT_EQ(-1, f.Write(buf, sizeof(buf)));
  EXPECT_EQ(B_ERROR, f.Seek(0, 0));
  EXPECT_EQ(-1, f.GetPosition());
  EXPECT_EQ(-1, f.GetSelectSocket());
  EXPECT_EQ(B_ERROR, f.GetReadByteTimeStamp(0, stamp));
  EXPECT_EQ(7u, stamp);
  EXPECT_FALSE(f.HasBufferedOutput());
  EXPECT_EQ(KORVEL_TIME_NEVER, f.GetOutputStallLimit());
  f.FlushOutput();
  f.WriteBufferedOutput();
  EXPECT_EQ(B_ERROR, f.AddChild(DataIORef()));
  // The count of one also proves that Read, Write and Seek on an empty stream did not call
  // Failover themselves.
  f.Failover();  // nothing to drop: still logs, as an exhausted stream
  EXPECT_EQ(1, log->CountLinesContaining("no backup children left"));
}

TEST(FailoverDataIO, WritesGoToTheHeadOnlyAndShutdownReleasesAll) {
  FailoverDataIO f;
  Children c(f, 2);
  // The head takes only "abc" of the six bytes. That is a success, so no failover happens and the
  // second child sees nothing.
  c.io[0]->SetWriteLimit(3);
  EXPECT_EQ(3, f.Write("abcdef", 6));
  EXPECT_EQ("abc", c.io[0]->GetWritten());
  EXPECT_EQ("", c.io[1]->GetWritten());
  f.FlushOutput();
  EXPECT_EQ(1u, c.io[0]->GetFlushCount());
  EXPECT_EQ(0u, c.io[1]->GetFlushCount());
  f.Shutdown();
  EXPECT_EQ(0u, f.GetChildIOs().GetNumItems());
  EXPECT_EQ(-1, f.Write("x", 1));
}

}  // namespace
}  // namespace korvel
