// Subscriptions, get-data replies, index updates, jettisoning and data trees over loopback TCP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::StorageServer;
using testing::Value;

// A server with two clients: a subscriber (a) and a writer (b), both attached.
class TwoClients : public ::testing::Test {
 protected:
  // Each ID comes from a get-parameters reply, so both sessions are attached before either is
  // looked up by ID. An empty ID means the connection failed, and the fixture then stops before
  // bRoot is read.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    aID = ConnectClient(server, a);
    bID = ConnectClient(server, b);
    ASSERT_TRUE(aID.HasChars() && bID.HasChars());
    ASSERT_TRUE(
        server.WithSession(bID, [&](StorageReflectSession& s) { bRoot = s.GetSessionRootPath(); }));
  }
  // Subscribe: a subscribes quietly to pattern (with an optional filter archive).
  void Subscribe(const char* pattern, const MessageRef& optFilter = MessageRef()) {
    // The call waits for a pong, so the subscription is in place before b writes anything.
    // Messages that arrive ahead of that pong are discarded and never show up in Collected.
    ASSERT_TRUE(testing::SubscribeQuietly(a, pattern, optFilter));
  }
  // Returns once the command is sent, without waiting for the server to apply it. Commands a
  // client sends later on the same connection are handled after it.
  void SetParameter(FramedTestClient& client, const char* name, int32 value) {
    Message set(PR_COMMAND_SETPARAMETERS);
    ASSERT_EQ(B_NO_ERROR, set.AddInt32(name, value));
    ASSERT_TRUE(client.Send(set));
  }
  // Collected: what a has received before a pong.
  std::vector<MessageRef> Collected() {
    // The pong only bounds what was queued for a before the ping was handled, so tests sync b
    // first to be sure its write has been processed. EXPECT is used because a fatal assertion
    // cannot appear in a function that returns a value.
    std::vector<MessageRef> got;
    EXPECT_TRUE(a.Sync(&got));
    return got;
  }

  // Members are destroyed in reverse order, so both clients close their sockets before the server
  // is stopped and its thread joined.
  StorageServer server;
  FramedTestClient a;
  FramedTestClient b;
  String aID;
  String bID;
  // Full path of b's session node. Clients write with paths relative to their own root, but
  // results name nodes by full path, so expected names are built as bRoot plus the relative path.
  String bRoot;
};

// Several values for one node in a single command stay together: the update has one field, named
// by the node's path, that holds all three values in the order written rather than just the last.
TEST_F(TwoClients, OneSetDataWithThreeValuesArrivesAsOneUpdate) {
  Subscribe("a/b");
  Message set(PR_COMMAND_SETDATA);
  // Adding under the same name appends, so the command carries one field "a/b" with the values 0,
  // 1 and 2.
  for (int32 i = 0; i < 3; i++) ASSERT_EQ(B_NO_ERROR, set.AddMessage("a/b", Value(i)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(PR_RESULT_NODEDATA, got[0]->what);
  const String path = bRoot + "/a/b";
  ASSERT_EQ(3u, got[0]->GetNumValuesInName(path, TYPE_CODE_MESSAGE));
  for (uint32 i = 0; i < 3; i++) {
    MessageRef v;
    ASSERT_EQ(B_NO_ERROR, got[0]->FindMessage(path, i, v));
    EXPECT_TRUE(*v == *Value(static_cast<int32>(i)));
  }
}

// The same three values as separate commands: even inside one batch each command yields its own
// update, so the subscriber sees three Messages with one value each.
TEST_F(TwoClients, ThreeSetDataCommandsInOneBatchArriveAsThreeUpdates) {
  Subscribe("a/b");
  Message batch(PR_COMMAND_BATCH);
  for (int32 i = 0; i < 3; i++) {
    MessageRef set = GetMessageFromPool(PR_COMMAND_SETDATA);
    ASSERT_EQ(B_NO_ERROR, set->AddMessage("a/b", Value(i)));
    ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, set));
  }
  ASSERT_TRUE(b.Send(batch));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(3u, got.size());
  for (const MessageRef& m : got) EXPECT_EQ(1u, m->GetNumValuesInName(bRoot + "/a/b"));
}

// The limit counts items per Message, so 120 matching nodes at a limit of 50 come back as 50, 50
// and 20.
TEST_F(TwoClients, GetDataRepliesAreSplitAtMaxUpdateItems) {
  Message set(PR_COMMAND_SETDATA);
  for (int32 i = 0; i < 120; i++) {
    ASSERT_EQ(B_NO_ERROR, set.AddMessage(String("x/n%1").Arg(i), Value(i)));
  }
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  // Sent on the same connection ahead of the request, so the limit already applies when the reply
  // is built.
  SetParameter(a, PR_NAME_MAX_UPDATE_MESSAGE_ITEMS, 50);
  Message get(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get.AddString(PR_NAME_KEYS, "x/*"));
  ASSERT_TRUE(a.Send(get));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(50u, got[0]->CountNames());
  EXPECT_EQ(50u, got[1]->CountNames());
  EXPECT_EQ(20u, got[2]->CountNames());
}

// The same limit also splits subscription updates: five changed nodes from one command at a limit
// of 2 arrive as 2, 2 and 1.
TEST_F(TwoClients, FiveChangesAtMaxUpdateItemsTwoArriveAsTwoTwoOne) {
  SetParameter(a, PR_NAME_MAX_UPDATE_MESSAGE_ITEMS, 2);
  Subscribe("y/*");
  Message set(PR_COMMAND_SETDATA);
  for (int32 i = 0; i < 5; i++) {
    // Each value goes to a node of its own, y/0 to y/4, because the counts below are of field
    // names and repeated values for one path would share a name.
    ASSERT_EQ(B_NO_ERROR, set.AddMessage(String("y/%1").Arg(i), Value(i)));
  }
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(2u, got[0]->CountNames());
  EXPECT_EQ(2u, got[1]->CountNames());
  EXPECT_EQ(1u, got[2]->CountNames());
}

// Node f holds only a field "x", so it matches the unfiltered subscription but not the new filter,
// which requires "y". It leaves a's view and is reported as removed even though the node still
// exists.
TEST_F(TwoClients, FilterChangeSendsRemovedPathBeforeItsPong) {
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("f", Value(1, "x")));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  Subscribe("f");
  Message filter;
  ASSERT_EQ(B_NO_ERROR, ValueExistsQueryFilter("y").SaveToArchive(filter));
  Message change(PR_COMMAND_SETPARAMETERS);
  // Setting the parameter name that is already in use replaces the filter of the existing
  // subscription instead of adding a second one.
  ASSERT_EQ(B_NO_ERROR, change.AddMessage("SUBSCRIBE:f", GetMessageFromPool(filter)));
  // The quiet flag holds back current data, not the notice that a path has left the view.
  ASSERT_EQ(B_NO_ERROR, change.AddBool(PR_NAME_SUBSCRIBE_QUIETLY, true));
  ASSERT_TRUE(a.Send(change));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  String removed;
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(PR_NAME_REMOVED_DATAITEMS, removed));
  EXPECT_STREQ((bRoot + "/f").Cstr(), removed.Cstr());

  // This value has no "y" either, so the node is outside the view both before and after the write,
  // and nothing is sent.
  Message again(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, again.AddMessage("f", Value(2, "x")));
  ASSERT_TRUE(b.Send(again));
  ASSERT_TRUE(b.Sync());
  EXPECT_TRUE(Collected().empty());  // no longer in the filtered view
}

// A write replaces the node's whole value, so the fields x, y, x make the node match, stop
// matching and match again: data, then a removal, then data.
TEST_F(TwoClients, FilteredSubscriptionReportsLeavingAndReturning) {
  Message filter;
  ASSERT_EQ(B_NO_ERROR, ValueExistsQueryFilter("x").SaveToArchive(filter));
  Subscribe("g", GetMessageFromPool(filter));
  const char* const fields[] = {"x", "y", "x"};
  for (const char* field : fields) {
    Message set(PR_COMMAND_SETDATA);
    ASSERT_EQ(B_NO_ERROR, set.AddMessage("g", Value(1, field)));
    ASSERT_TRUE(b.Send(set));
    ASSERT_TRUE(b.Sync());
  }
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(3u, got.size());
  EXPECT_TRUE(got[0]->HasName(bRoot + "/g"));
  EXPECT_TRUE(got[1]->HasName(PR_NAME_REMOVED_DATAITEMS));
  EXPECT_TRUE(got[2]->HasName(bRoot + "/g"));
}

// An archive that yields no filter does not void the subscription; the update for h arrives as if
// none had been given.
TEST_F(TwoClients, UnknownFilterArchiveMeansNoFilter) {
  Subscribe("h", GetMessageFromPool(FourCC("zzzz")));
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("h", Value(1)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_TRUE(got[0]->HasName(bRoot + "/h"));
}

TEST_F(TwoClients, UnquietSubscriptionSendsCurrentData) {
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("c", Value(3)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  // Built by hand because Subscribe would add the quiet flag. Without that flag the value b stored
  // earlier is sent at once, with no further write.
  Message sub(PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, sub.AddBool("SUBSCRIBE:c", true));
  ASSERT_TRUE(a.Send(sub));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_TRUE(got[0]->HasName(bRoot + "/c"));
}

TEST_F(TwoClients, DetachingWriterReportsItsNodesRemoved) {
  Subscribe("d/*");
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("d/1", Value(1)));
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("d/2", Value(2)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  // This also empties a's queue. ReceiveWhat below looks at the next Message only, so a leftover
  // data update would make it return a null reference.
  ASSERT_EQ(1u, Collected().size());
  b.Close();
  // The server notices the closed connection in its own time, so this blocks for the Message
  // itself; a pong could arrive before the removal did.
  MessageRef removal = a.ReceiveWhat(PR_RESULT_NODEDATA);
  ASSERT_TRUE(removal.IsValid());
  EXPECT_EQ(2u, removal->GetNumValuesInName(PR_NAME_REMOVED_DATAITEMS));
}

// The write made while subscriptions are disabled brings a nothing, and after they are enabled
// again the next write of the same node brings exactly one update.
TEST_F(TwoClients, DisabledSubscriptionsResumeWithCorrectCounts) {
  Subscribe("e");
  SetParameter(a, PR_NAME_DISABLE_SUBSCRIPTIONS, 1);
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("e", Value(1)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  EXPECT_TRUE(Collected().empty());
  Message enable(PR_COMMAND_REMOVEPARAMETERS);
  ASSERT_EQ(B_NO_ERROR, enable.AddString(PR_NAME_KEYS, PR_NAME_DISABLE_SUBSCRIPTIONS));
  ASSERT_TRUE(a.Send(enable));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  EXPECT_EQ(1u, Collected().size());
}

TEST_F(TwoClients, RemovingSubscribeParametersEndsSubscriptions) {
  Subscribe("k");
  Message remove(PR_COMMAND_REMOVEPARAMETERS);
  // The key is a pattern over parameter names, so it takes in every subscription without listing
  // them.
  ASSERT_EQ(B_NO_ERROR, remove.AddString(PR_NAME_KEYS, "SUBSCRIBE:*"));
  ASSERT_TRUE(a.Send(remove));
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("k", Value(1)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  EXPECT_TRUE(Collected().empty());
  // Looks at the node itself: its subscriber table must be empty, which shows that the
  // subscription is gone from the tree and not merely silent.
  ASSERT_TRUE(server.WithSession(bID, [&](StorageReflectSession& s) {
    EXPECT_EQ(0u, s.GetDataNode("k")->GetSubscribers().GetNumItems());
  }));
}

TEST_F(TwoClients, OrderedInsertsReportIndexEntriesAndGetDataListsThem) {
  // A pooled node continues its earlier child numbering; a fresh one starts at I0.
  ASSERT_TRUE(
      server.RunOnServer([](ReflectServer&) { (void)GetDataNodePool().FlushCachedObjects(); }));
  Message set(PR_COMMAND_SETDATA);
  // The parent is created first, since an ordered insert adds children to nodes that its keys
  // match.
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("list", Value(0)));
  ASSERT_TRUE(a.Send(set));
  // The pattern names the parent and not its children, so the inserts below reach a as one index
  // update without the children's data.
  Subscribe("list");
  Message insert(PR_COMMAND_INSERTORDEREDDATA);
  ASSERT_EQ(B_NO_ERROR, insert.AddString(PR_NAME_KEYS, "list"));
  // The keys select the parent, and each Message value in another field becomes a new ordered
  // child.
  ASSERT_EQ(B_NO_ERROR, insert.AddMessage("v", Value(1)));
  ASSERT_EQ(B_NO_ERROR, insert.AddMessage("v", Value(2)));
  ASSERT_TRUE(a.Send(insert));
  std::vector<MessageRef> got = Collected();
  String aRoot;
  ASSERT_TRUE(
      server.WithSession(aID, [&](StorageReflectSession& s) { aRoot = s.GetSessionRootPath(); }));
  const String path = aRoot + "/list";
  ASSERT_EQ(1u, got.size());
  ASSERT_EQ(PR_RESULT_INDEXCHANGED, got[0]->what);
  ASSERT_EQ(2u, got[0]->GetNumValuesInName(path, TYPE_CODE_STRING));
  String e0, e1;
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(path, 0, e0));
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(path, 1, e1));
  // An entry is an operation letter, a position, a colon and a child name: "i1:I1" says that child
  // I1 was inserted at position 1.
  EXPECT_STREQ("i0:I0", e0.Cstr());
  EXPECT_STREQ("i1:I1", e1.Cstr());

  Message get(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get.AddString(PR_NAME_KEYS, "list"));
  ASSERT_TRUE(a.Send(get));
  got = Collected();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(PR_RESULT_NODEDATA, got[0]->what);  // own node: indexing is present
  ASSERT_EQ(PR_RESULT_INDEXCHANGED, got[1]->what);
  // The reply to a get lists the whole index: a leading "c", then one insert entry per child in
  // order, where the update above held only the new entries.
  const char* const expected[] = {"c", "i0:I0", "i1:I1"};
  ASSERT_EQ(3u, got[1]->GetNumValuesInName(path));
  for (uint32 i = 0; i < 3; i++) {
    String entry;
    ASSERT_EQ(B_NO_ERROR, got[1]->FindString(path, i, entry));
    EXPECT_STREQ(expected[i], entry.Cstr());
  }
}

TEST_F(TwoClients, JettisonDropsQueuedResultsThatMatch) {
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("j/1", Value(1)));
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("j/2", Value(2)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  // Replies queued while one batch runs are not written yet, so the jettison finds them.
  Message batch(PR_COMMAND_BATCH);
  MessageRef get = GetMessageFromPool(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get->AddString(PR_NAME_KEYS, "j/*"));
  MessageRef jettison = GetMessageFromPool(PR_COMMAND_JETTISONRESULTS);
  // Only j/1 is named, so the queued reply loses that one item and is still delivered with j/2.
  ASSERT_EQ(B_NO_ERROR, jettison->AddString(PR_NAME_KEYS, "j/1"));
  ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, get));
  // The jettison has to follow the get in the batch, because it acts on replies that are already
  // queued.
  ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, jettison));
  ASSERT_TRUE(a.Send(batch));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_FALSE(got[0]->HasName(bRoot + "/j/1"));
  EXPECT_TRUE(got[0]->HasName(bRoot + "/j/2"));

  Message all(PR_COMMAND_BATCH);
  ASSERT_EQ(B_NO_ERROR, all.AddMessage(PR_NAME_KEYS, get));
  // With no keys the jettison matches every queued data result, so nothing arrives before the
  // pong.
  ASSERT_EQ(B_NO_ERROR,
            all.AddMessage(PR_NAME_KEYS, GetMessageFromPool(PR_COMMAND_JETTISONRESULTS)));
  ASSERT_TRUE(a.Send(all));
  EXPECT_TRUE(Collected().empty());
}

// With a maximum depth of 1 the archive of t (depth 0) includes its child c (depth 1), but c's own
// child g (depth 2) is left out, so c carries no children field.
TEST_F(TwoClients, GetSubtreesAnswersWithTaggedArchivesToTheDepthAsked) {
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("t/c/g", Value(3)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  Message get(PR_COMMAND_GETSUBTREES);
  ASSERT_EQ(B_NO_ERROR, get.AddString(PR_NAME_KEYS, "t"));
  ASSERT_EQ(B_NO_ERROR, get.AddString(PR_NAME_TREE_REQUEST_ID, "tag1"));
  ASSERT_EQ(B_NO_ERROR, get.AddInt32(PR_NAME_MAXDEPTH, 1));
  ASSERT_TRUE(a.Send(get));
  MessageRef reply = a.ReceiveWhat(PR_RESULT_SUBTREES);
  ASSERT_TRUE(reply.IsValid());
  String tag;
  ASSERT_EQ(B_NO_ERROR, reply->FindString(PR_NAME_TREE_REQUEST_ID, tag));
  EXPECT_STREQ("tag1", tag.Cstr());
  MessageRef archive, kids, child;
  ASSERT_EQ(B_NO_ERROR, reply->FindMessage(bRoot + "/t", archive));
  EXPECT_TRUE(archive->HasName(PR_NAME_NODEDATA));
  ASSERT_EQ(B_NO_ERROR, archive->FindMessage(PR_NAME_NODECHILDREN, kids));
  ASSERT_EQ(B_NO_ERROR, kids->FindMessage("c", child));
  EXPECT_TRUE(child->HasName(PR_NAME_NODEDATA));
  EXPECT_FALSE(child->HasName(PR_NAME_NODECHILDREN));

  // A request without keys is still answered, with an empty Message, so a client waiting for a
  // reply is not left hanging.
  Message untagged(PR_COMMAND_GETSUBTREES);
  ASSERT_TRUE(a.Send(untagged));
  reply = a.ReceiveWhat(PR_RESULT_SUBTREES);
  ASSERT_TRUE(reply.IsValid());
  EXPECT_EQ(0u, reply->CountNames());
}

// The tag is matched as a pattern: "t*" drops the reply tagged t1 and keeps both u1 and the
// untagged one, in the order requested.
TEST_F(TwoClients, JettisonSubtreesDropsQueuedRepliesByTag) {
  auto request = [](const char* optTag) {
    MessageRef get = GetMessageFromPool(PR_COMMAND_GETSUBTREES);
    if (optTag != nullptr) (void)get->AddString(PR_NAME_TREE_REQUEST_ID, optTag);
    return get;
  };
  MessageRef dropTagged = GetMessageFromPool(PR_COMMAND_JETTISONSUBTREES);
  ASSERT_EQ(B_NO_ERROR, dropTagged->AddString(PR_NAME_TREE_REQUEST_ID, "t*"));
  Message batch(PR_COMMAND_BATCH);
  for (const MessageRef& m : {request("t1"), request("u1"), request(nullptr), dropTagged}) {
    ASSERT_EQ(B_NO_ERROR, batch.AddMessage(PR_NAME_KEYS, m));
  }
  ASSERT_TRUE(a.Send(batch));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(2u, got.size());
  String tag;
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(PR_NAME_TREE_REQUEST_ID, tag));
  EXPECT_STREQ("u1", tag.Cstr());
  EXPECT_FALSE(got[1]->HasName(PR_NAME_TREE_REQUEST_ID));

  // A jettison without a tag drops only untagged replies, so t1 survives. This differs from
  // jettisoning data results, where leaving out the keys drops everything.
  Message untaggedOnly(PR_COMMAND_BATCH);
  for (const MessageRef& m :
       {request("t1"), request(nullptr), GetMessageFromPool(PR_COMMAND_JETTISONSUBTREES)}) {
    ASSERT_EQ(B_NO_ERROR, untaggedOnly.AddMessage(PR_NAME_KEYS, m));
  }
  ASSERT_TRUE(a.Send(untaggedOnly));
  got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_TRUE(got[0]->HasName(PR_NAME_TREE_REQUEST_ID));
}

// Both changes run in one function on the server's thread. Data and removal for the same path come
// as two Messages, so the receiver can tell which happened last.
TEST_F(TwoClients, NodeSetAndRemovedInOneTurnArrivesAsDataThenRemoval) {
  Subscribe("z");
  ASSERT_TRUE(server.WithSession(bID, [](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("z", Value(1), true, true, false));
    ASSERT_EQ(B_NO_ERROR, s.RemoveDataNodes("z"));
    // Pushes the pending updates before the function ends, so they are queued for a ahead of the
    // ping that Collected sends.
    s.PushSubscriptionMessages();
  }));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(2u, got.size());
  EXPECT_TRUE(got[0]->HasName(bRoot + "/z", TYPE_CODE_MESSAGE));
  EXPECT_FALSE(got[0]->HasName(PR_NAME_REMOVED_DATAITEMS));
  String removed;
  ASSERT_EQ(B_NO_ERROR, got[1]->FindString(PR_NAME_REMOVED_DATAITEMS, removed));
  EXPECT_STREQ((bRoot + "/z").Cstr(), removed.Cstr());
}

TEST_F(TwoClients, RemoveDataTellsSubscribersUnlessQuiet) {
  Subscribe("r/*");
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("r/1", Value(1)));
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("r/2", Value(2)));
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Sync());
  ASSERT_EQ(1u, Collected().size());
  Message quiet(PR_COMMAND_REMOVEDATA);
  // The node r/1 is removed without any notice to a, which also leaves r/2 as the only child for
  // the second removal.
  ASSERT_EQ(B_NO_ERROR, quiet.AddString(PR_NAME_KEYS, "r/1"));
  ASSERT_EQ(B_NO_ERROR, quiet.AddBool(PR_NAME_REMOVE_QUIETLY, true));
  ASSERT_TRUE(b.Send(quiet));
  ASSERT_TRUE(b.Sync());
  EXPECT_TRUE(Collected().empty());
  Message loud(PR_COMMAND_REMOVEDATA);
  // The key with a leading slash removes none of b's nodes; the relative key that follows matches
  // r/2, so exactly one path is reported.
  ASSERT_EQ(B_NO_ERROR, loud.AddString(PR_NAME_KEYS, "/ignored-slash/r/*"));
  ASSERT_EQ(B_NO_ERROR, loud.AddString(PR_NAME_KEYS, "r/*"));
  ASSERT_TRUE(b.Send(loud));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(1u, got[0]->GetNumValuesInName(PR_NAME_REMOVED_DATAITEMS));
  ASSERT_TRUE(server.WithSession(bID, [](StorageReflectSession& s) {
    EXPECT_EQ(1u, s.GetCurrentNodeCount());  // r itself stays
  }));
}

TEST_F(TwoClients, ReorderMovesAnOrderedChildBeforeItsSibling) {
  Message insert(PR_COMMAND_INSERTORDEREDDATA);
  ASSERT_EQ(B_NO_ERROR, insert.AddString(PR_NAME_KEYS, "list"));
  ASSERT_EQ(B_NO_ERROR, insert.AddMessage("v", Value(1)));
  ASSERT_EQ(B_NO_ERROR, insert.AddMessage("v", Value(2)));
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("list", Value(0)));
  // The list node is sent first although it was built second, since the insert needs an existing
  // parent.
  ASSERT_TRUE(b.Send(set));
  ASSERT_TRUE(b.Send(insert));
  ASSERT_TRUE(b.Sync());
  std::vector<std::string> before;
  // Child names are read from the index because their numbering may continue from a pooled node.
  // They are copied into strings on the server's thread, as the index holds pointers into the live
  // tree.
  ASSERT_TRUE(server.WithSession(bID, [&](StorageReflectSession& s) {
    const Queue<const char*>& index = *s.GetDataNode("list")->GetIndex();
    for (uint32 i = 0; i < index.GetNumItems(); i++) before.push_back(index[i]);
  }));
  ASSERT_EQ(2u, before.size());
  Subscribe("list");
  Message reorder(PR_COMMAND_REORDERDATA);
  // The field name is the path of the child to move, and the value is the name of the sibling it
  // goes in front of.
  ASSERT_EQ(B_NO_ERROR, reorder.AddString(("list/" + before[1]).c_str(), before[0].c_str()));
  ASSERT_TRUE(b.Send(reorder));
  ASSERT_TRUE(b.Sync());
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  const String path = bRoot + "/list";
  String removed, inserted;
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(path, 0, removed));
  ASSERT_EQ(B_NO_ERROR, got[0]->FindString(path, 1, inserted));
  // A move is reported as a removal followed by an insertion, and positions hold only in that
  // order: from [A, B], "r1:B" leaves [A] and "i0:B" gives [B, A].
  EXPECT_STREQ(("r1:" + before[1]).c_str(), removed.Cstr());
  EXPECT_STREQ(("i0:" + before[1]).c_str(), inserted.Cstr());
}

// The same request is sent twice: first a's own node is left out and only the pong comes back,
// then, with reflection to self switched on, the node's data is returned.
TEST_F(TwoClients, GetDataSkipsOwnNodesUnlessReflectingToSelf) {
  Message set(PR_COMMAND_SETDATA);
  ASSERT_EQ(B_NO_ERROR, set.AddMessage("own", Value(1)));
  ASSERT_TRUE(a.Send(set));
  Message get(PR_COMMAND_GETDATA);
  ASSERT_EQ(B_NO_ERROR, get.AddString(PR_NAME_KEYS, "own"));
  ASSERT_TRUE(a.Send(get));
  EXPECT_TRUE(Collected().empty());
  SetParameter(a, PR_NAME_REFLECT_TO_SELF, 1);
  ASSERT_TRUE(a.Send(get));
  std::vector<MessageRef> got = Collected();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(PR_RESULT_NODEDATA, got[0]->what);
}

}  // namespace
}  // namespace korvel
