// Attachment and clean-up of sessions in the shared tree, and node tree archives and clones.
#include <gtest/gtest.h>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectSessionFixture.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::StorageServer;
using testing::Value;

// WaitForSessions: polls the server until it has n sessions (the control session included).
bool WaitForSessions(StorageServer& server, uint32 n) {
  // Gives up after 500 rounds, or at once if the call on the server can't be run. The count must
  // match exactly, so a test has to name the final number.
  for (int i = 0; i < 500; i++) {
    uint32 count = 0;
    if (!server.RunOnServer([&](ReflectServer& s) { count = s.GetNumSessions(); })) return false;
    if (count == n) return true;
    (void)Snooze64(10000);
  }
  return false;
}

TEST(StorageReflectArchives, TreeLivesFromFirstAttachToLastDetach) {
  StorageServer server;
  ASSERT_TRUE(server.Start());
  FramedTestClient a;
  FramedTestClient b;
  const String aID = ConnectClient(server, a);
  const String bID = ConnectClient(server, b);
  ASSERT_TRUE(aID.HasChars() && bID.HasChars());
  String host;
  // The host name is kept for the later checks, which look up the same host node after b has gone.
  ASSERT_TRUE(server.WithSession(aID, [&](StorageReflectSession& s) {
    host = s.GetHostName();
    EXPECT_STREQ(("/" + host + "/" + aID).Cstr(), s.GetSessionRootPath().Cstr());
    EXPECT_TRUE(s.GetCentralState().HasName(PR_NAME_SHARED_DATA, TYPE_CODE_POINTER));
    ASSERT_NE(nullptr, s.GetDataNode("/" + host));
    // Both clients come from the same host, so they share one host node with a child for each
    // session.
    EXPECT_EQ(2u, s.GetDataNode("/" + host)->CountChildren());
  }));
  b.Close();
  // Two means the control session and a. The wait is needed because the server handles the closed
  // connection in its own time, after Close.
  ASSERT_TRUE(WaitForSessions(server, 2));
  ASSERT_TRUE(server.WithSession(aID, [&](StorageReflectSession& s) {
    EXPECT_EQ(1u, s.GetDataNode("/" + host)->CountChildren());
  }));
  a.Close();
  // Only the control session is left, and the check below shows that it doesn't keep the shared
  // tree alive.
  ASSERT_TRUE(WaitForSessions(server, 1));
  // Starts as true, so the final check can pass only if the lambda really ran and found the key
  // gone.
  bool shared = true;
  ASSERT_TRUE(server.RunOnServer(
      [&](ReflectServer& s) { shared = s.GetCentralState().HasName(PR_NAME_SHARED_DATA); }));
  EXPECT_FALSE(shared);
}

// One attached session for the archive tests.
class ArchiveSession : public testing::OneSessionTest {};

// IndexNames: the node's ordered index as texts.
std::vector<std::string> IndexNames(const DataNode* node) {
  // A null node or one without an index gives an empty list, which then shows up as a mismatch in
  // the comparisons.
  std::vector<std::string> names;
  if (node != nullptr && node->GetIndex() != nullptr) {
    for (uint32 i = 0; i < node->GetIndex()->GetNumItems(); i++) {
      names.push_back((*node->GetIndex())[i]);
    }
  }
  return names;
}

// Mixes two ordered children with one unordered child, so that both passes of the restore are
// used.
TEST_F(ArchiveSession, ArchiveWithIndexAndUnorderedChildRoundTrips) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("src", Value(0), true, true, false));
    // The trailing slash leaves an empty last clause, so SetDataNode passes no name and the parent
    // names the ordered child itself.
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("src/", Value(1), true, true, false, true));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("src/", Value(2), true, true, false, true));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("src/x", Value(3), true, true, false));
    const std::vector<std::string> order = IndexNames(s.GetDataNode("src"));
    // Must stop the test on failure, since order[1] is read further down.
    ASSERT_EQ(2u, order.size());

    Message archive;
    ASSERT_EQ(B_NO_ERROR,
              s.SaveNodeTreeToMessage(archive, s.GetDataNode("src"), "", true, 0xFFFFFFFF));
    MessageRef index, kids;
    ASSERT_EQ(B_NO_ERROR, archive.FindMessage(PR_NAME_NODEINDEX, index));
    EXPECT_EQ(2u, index->GetNumValuesInName(PR_NAME_KEYS));
    ASSERT_EQ(B_NO_ERROR, archive.FindMessage(PR_NAME_NODECHILDREN, kids));
    // Two indexed children and "x": the index lists only the ordered ones, but the children's
    // Message holds all three.
    EXPECT_EQ(3u, kids->CountNames());

    ASSERT_EQ(B_NO_ERROR, s.RestoreNodeTreeFromMessage(archive, "dst", true));
    const DataNode* dst = s.GetDataNode("dst");
    ASSERT_NE(nullptr, dst);
    EXPECT_EQ(order, IndexNames(dst));  // the children keep their saved names and order
    EXPECT_TRUE(*dst->GetData() == *Value(0));
    ASSERT_NE(nullptr, dst->GetChild("x"));
    EXPECT_TRUE(*dst->GetChild("x")->GetData() == *Value(3));
    // The second ordered child was set with Value(2), so this ties the saved name to its data as
    // well as to its position.
    EXPECT_TRUE(*dst->GetChild(order[1].c_str())->GetData() == *Value(2));
  });
}

TEST_F(ArchiveSession, DepthOneArchiveHoldsChildrenButNoGrandchildren) {
  With([](StorageReflectSession& s) {
    // Only "g" gets this value; "t" and "c" are created on the way as filler nodes with the blank
    // Message.
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("t/c/g", Value(1), true, true, false));
    Message archive;
    // Depth 1 lets "t" write its children and hands 0 to "c", which adds its data and returns
    // before it looks at "g".
    ASSERT_EQ(B_NO_ERROR, s.SaveNodeTreeToMessage(archive, s.GetDataNode("t"), "", true, 1));
    MessageRef kids, child;
    ASSERT_EQ(B_NO_ERROR, archive.FindMessage(PR_NAME_NODECHILDREN, kids));
    ASSERT_EQ(B_NO_ERROR, kids->FindMessage("c", child));
    // The blank Message of a filler node is archived like other data, so the field is present.
    EXPECT_TRUE(child->HasName(PR_NAME_NODEDATA));
    EXPECT_FALSE(child->HasName(PR_NAME_NODECHILDREN));
    Message alone;
    // Without data and at depth 0 both parts are skipped, and the archive stays empty though the
    // call succeeds.
    ASSERT_EQ(B_NO_ERROR, s.SaveNodeTreeToMessage(alone, s.GetDataNode("t"), "", false, 0));
    EXPECT_EQ(0u, alone.CountNames());
  });
}

// Counts its calls through arg, refuses paths that end in "/drop" and doubles "v" for the others.
// A missing "v" counts as 0.
MessageRef DoublePruner(const String& path, const MessageRef& data, void* arg) {
  ++*static_cast<int*>(arg);
  if (path.EndsWith("/drop")) return MessageRef();
  int32 v = 0;
  (void)data->FindInt32("v", v);
  return Value(v * 2);
}

TEST_F(ArchiveSession, CloneCopiesTheSubtreeThroughThePrunerAndKeepsTheIndex) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("from", Value(1), true, true, false));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("from/", Value(2), true, true, false, true));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("from/", Value(3), true, true, false, true));
    int calls = 0;
    ASSERT_EQ(B_NO_ERROR, s.CloneDataNodeSubtree(*s.GetDataNode("from"), "to", true, true, false,
                                                 false, nullptr, DoublePruner, &calls));
    // One call for "from" and one for each of its two children.
    EXPECT_EQ(3, calls);
    const DataNode* to = s.GetDataNode("to");
    ASSERT_NE(nullptr, to);
    EXPECT_TRUE(*to->GetData() == *Value(2));
    const std::vector<std::string> order = IndexNames(s.GetDataNode("from"));
    EXPECT_EQ(order, IndexNames(to));
    // The first ordered child held 2, so the pruner makes it 4; the top node went from 1 to 2 in
    // the same way.
    EXPECT_TRUE(*to->GetChild(order[0].c_str())->GetData() == *Value(4));

    // Added after the successful clone, so that only the second one meets a path the pruner
    // refuses.
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("from/drop", Value(9), true, true, false));
    EXPECT_EQ(B_ERROR, s.CloneDataNodeSubtree(*s.GetDataNode("from"), "other", true, true, false,
                                              false, nullptr, DoublePruner, &calls));
  });
}

// The copy is put under "loop" before the children of "loop" are walked, so the walk finds the
// copy and clones it into itself: "loop/copy", "loop/copy/copy" and so on. The recursion ends when
// SetDataNode refuses a path with too many clauses, and that error comes back up to the caller.
TEST_F(ArchiveSession, CloneIntoItsOwnSubtreeStopsAtTheDepthCap) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("loop/leaf", Value(1), true, true, false));
    EXPECT_EQ(B_ERROR, s.CloneDataNodeSubtree(*s.GetDataNode("loop"), "loop/copy"));
  });
}

}  // namespace
}  // namespace korvel
