// One change fanned out to many subscribers: subscribers that heard of the same changes share
// one update message (and so one flattened frame), a subscriber with a filter or other changes
// gets its own, and thinning one subscriber's queue leaves the others' updates whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::StorageServer;
using testing::Value;

// A writer (w) and three subscribers: a and c subscribe alike to "f/*", d only to "f/2".
class FanOut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    for (FramedTestClient* client : {&a, &c, &d, &w}) {
      ids.push_back(ConnectClient(server, *client));
      ASSERT_TRUE(ids.back().HasChars());
    }
    Subscribe(a, "f/*");
    Subscribe(c, "f/*");
    Subscribe(d, "f/2");
    ASSERT_TRUE(server.WithSession(ids[3], [&](StorageReflectSession& s) {
      root = s.GetSessionRootPath();
    }));
  }
  void Subscribe(FramedTestClient& client, const char* pattern,
                 const MessageRef& optFilter = MessageRef()) {
    ASSERT_TRUE(testing::SubscribeQuietly(client, pattern, optFilter));
  }
  // Queued: the last message waiting in the gateway of the session called id (on the server's
  // thread only).
  static MessageRef Queued(StorageReflectSession& caller, const String& id) {
    AbstractReflectSessionRef ref = caller.GetSession(id.Cstr());
    if (!ref.IsValid() || !ref->GetGateway().IsValid()) return MessageRef();
    const Queue<MessageRef>& q = ref->GetGateway()->GetOutgoingMessageQueue();
    return q.HasItems() ? q[q.GetNumItems() - 1] : MessageRef();
  }
  // Sets f/1 and f/2 on the writer's session and pushes the updates; fn then sees the queues
  // before the server writes them.
  void ChangeAndLook(const std::function<void(StorageReflectSession&)>& fn) {
    ASSERT_TRUE(server.WithSession(ids[3], [&](StorageReflectSession& s) {
      ASSERT_EQ(B_NO_ERROR, s.SetDataNode("f/1", Value(1), true, true, false));
      ASSERT_EQ(B_NO_ERROR, s.SetDataNode("f/2", Value(2), true, true, false));
      s.PushSubscriptionMessages();
      fn(s);
    }));
  }

  StorageServer server;
  FramedTestClient a, c, d, w;
  std::vector<String> ids;
  String root;
};

TEST_F(FanOut, SubscribersAlikeShareOneUpdateAndOthersGetTheirOwn) {
  MessageRef ma, mc, md;
  ChangeAndLook([&](StorageReflectSession& s) {
    ma = Queued(s, ids[0]);
    mc = Queued(s, ids[1]);
    md = Queued(s, ids[2]);
  });
  ASSERT_TRUE(ma.IsValid() && mc.IsValid() && md.IsValid());
  EXPECT_EQ(ma.GetItemPointer(), mc.GetItemPointer());
  EXPECT_NE(ma.GetItemPointer(), md.GetItemPointer());
  EXPECT_TRUE(ma->HasName(root + "/f/1") && ma->HasName(root + "/f/2"));
  EXPECT_FALSE(md->HasName(root + "/f/1"));
  EXPECT_TRUE(md->HasName(root + "/f/2"));

  // What arrives is the same either way.
  std::vector<MessageRef> gotA, gotC, gotD;
  ASSERT_TRUE(a.Sync(&gotA));
  ASSERT_TRUE(c.Sync(&gotC));
  ASSERT_TRUE(d.Sync(&gotD));
  ASSERT_EQ(1u, gotA.size());
  ASSERT_EQ(1u, gotC.size());
  ASSERT_EQ(1u, gotD.size());
  EXPECT_TRUE(*gotA[0]() == *gotC[0]());
  EXPECT_TRUE(*gotA[0]() == *ma());
  EXPECT_TRUE(*gotD[0]() == *md());
}

TEST_F(FanOut, ThinningOneQueueLeavesTheSharedUpdateOfTheOthersWhole) {
  ChangeAndLook([&](StorageReflectSession& s) {
    AbstractReflectSessionRef ref = s.GetSession(ids[0].Cstr());
    StorageReflectSession* sa = dynamic_cast<StorageReflectSession*>(ref.GetItemPointer());
    ASSERT_NE(nullptr, sa);
    StorageReflectSession::NodePathMatcher matcher;
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString(String(root.Cstr() + 1) + "/f/1", QueryFilterRef()));
    sa->JettisonOutgoingResults(&matcher);
    EXPECT_NE(Queued(s, ids[0]).GetItemPointer(), Queued(s, ids[1]).GetItemPointer());
  });
  std::vector<MessageRef> gotA, gotC;
  ASSERT_TRUE(a.Sync(&gotA));
  ASSERT_TRUE(c.Sync(&gotC));
  ASSERT_EQ(1u, gotA.size());
  ASSERT_EQ(1u, gotC.size());
  EXPECT_FALSE(gotA[0]->HasName(root + "/f/1"));
  EXPECT_TRUE(gotA[0]->HasName(root + "/f/2"));
  EXPECT_TRUE(gotC[0]->HasName(root + "/f/1"));
  EXPECT_TRUE(gotC[0]->HasName(root + "/f/2"));
}

TEST_F(FanOut, ASubscriberWhoseFilterTheNodeLeavesGetsARemovalNotTheSharedData) {
  Message filter;
  ASSERT_EQ(B_NO_ERROR, ValueExistsQueryFilter("x").SaveToArchive(filter));
  Subscribe(a, "g");
  Subscribe(d, "g", GetMessageFromPool(filter));
  for (const char* field : {"x", "y"}) {
    Message set(PR_COMMAND_SETDATA);
    ASSERT_EQ(B_NO_ERROR, set.AddMessage("g", Value(1, field)));
    ASSERT_TRUE(w.Send(set));
    ASSERT_TRUE(w.Sync());
  }
  std::vector<MessageRef> gotA, gotD;
  ASSERT_TRUE(a.Sync(&gotA));
  ASSERT_TRUE(d.Sync(&gotD));
  ASSERT_EQ(2u, gotA.size());
  ASSERT_EQ(2u, gotD.size());
  EXPECT_TRUE(gotA[1]->HasName(root + "/g", TYPE_CODE_MESSAGE));
  EXPECT_FALSE(gotD[1]->HasName(root + "/g"));
  String removed;
  ASSERT_EQ(B_NO_ERROR, gotD[1]->FindString(PR_NAME_REMOVED_DATAITEMS, removed));
  EXPECT_STREQ((root + "/g").Cstr(), removed.Cstr());
}

TEST_F(FanOut, ASubscriberThatStopsReadingIsDroppedAloneAtTheOutputCap) {
  // d never reads: its queue passes the default 64 MiB cap and only d goes; a and c, reading as
  // the updates come (in rounds, as consoles do), get every update whole.
  constexpr int kRounds = 20;
  constexpr int kPerRound = 8;
  const std::string bulk(512 * 1024, 'm');
  MessageRef value = GetMessageFromPool(FourCC("bulk"));
  ASSERT_EQ(B_NO_ERROR, value->AddData("b", TYPE_CODE_RAW, bulk.data(),
                                       static_cast<uint32>(bulk.size())));
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("f/2", value));
  int received[2] = {0, 0};
  FramedTestClient* readers[2] = {&a, &c};
  for (int r = 0; r < kRounds; r++) {
    for (int i = 0; i < kPerRound; i++) ASSERT_TRUE(w.Send(set));
    for (int k = 0; k < 2; k++) {
      while (received[k] < (r + 1) * kPerRound) {
        MessageRef msg = readers[k]->Receive();
        ASSERT_TRUE(msg.IsValid()) << "reader " << k << " after " << received[k];
        MessageRef got;
        ASSERT_EQ(B_NO_ERROR, msg->FindMessage(root + "/f/2", got));
        ASSERT_TRUE(*got() == *value());
        received[k]++;
      }
    }
  }
  bool dGone = false;
  for (int tries = 0; tries < 200 && !dGone; tries++) {
    dGone = !server.WithSession(ids[2], [](StorageReflectSession&) {});
    if (!dGone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(dGone);
  EXPECT_TRUE(a.Sync());
  EXPECT_TRUE(c.Sync());
}

}  // namespace
}  // namespace korvel
