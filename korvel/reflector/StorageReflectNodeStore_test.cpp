// The node store, called on a real session on the server's thread.
#include <gtest/gtest.h>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectSessionFixture.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::Value;

// One attached session whose methods the tests call on the server's thread.
class OneSession : public testing::OneSessionTest {};

// Attaches its session under a node limit of 2. The limit has to be in the central state before
// the session attaches, because attachment is when it is read; hence the callback given to Start.
class LimitedSession : public OneSession {
 protected:
  void SetUp() override {
    Start([](Message& state) { ASSERT_EQ(B_NO_ERROR, state.AddInt32("!Mns", 2)); });
  }
};

// Storing at "a/b/c" makes the nodes a, a/b and a/b/c, so the count is 3: the session node above
// them is not counted.
TEST_F(OneSession, SetDataNodeCreatesTheMissingNodesWithBlankData) {
  With([](StorageReflectSession& s) {
    const MessageRef m = Value(1);
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode("a/b/c", m, true, true, false));
    EXPECT_EQ(3u, s.GetCurrentNodeCount());
    ASSERT_NE(nullptr, s.GetDataNode("a/b"));
    EXPECT_TRUE(s.GetDataNode("a/b")->GetData() == StorageReflectSession::GetBlankMessage());
    ASSERT_NE(nullptr, s.GetDataNode("a/b/c"));
    EXPECT_TRUE(s.GetDataNode("a/b/c")->GetData() == m);
  });
}

TEST_F(OneSession, ExistingNodeKeepsItsDataWithoutOverwrite) {
  With([](StorageReflectSession& s) {
    const MessageRef first = Value(1);
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("a", first, true, true, false));
    // With overwrite false the call fails and the first Message stays in place, even though create
    // is true.
    EXPECT_EQ(B_ERROR, s.SetDataNode("a", Value(2), false, true, false));
    EXPECT_TRUE(s.GetDataNode("a")->GetData() == first);
    // With create false, the lookup stops at the absent parent, and no filler node may be left
    // behind for it.
    EXPECT_EQ(B_ERROR, s.SetDataNode("missing/x", Value(2), true, false, false));
    EXPECT_EQ(nullptr, s.GetDataNode("missing"));
  });
}

TEST_F(LimitedSession, NodeLimitStopsCreationAfterTheLimit) {
  With([](StorageReflectSession& s) {
    EXPECT_EQ(2u, s.GetMaxNodeCount());
    // Of the three nodes needed, x and x/y use up the limit of 2 and z is refused. The call fails
    // as a whole, yet the two nodes already made stay.
    EXPECT_EQ(B_ERROR, s.SetDataNode("x/y/z", Value(1), true, true, false));
    EXPECT_NE(nullptr, s.GetDataNode("x/y"));
    EXPECT_EQ(nullptr, s.GetDataNode("x/y/z"));
    EXPECT_EQ(2u, s.GetCurrentNodeCount());
  });
}

TEST_F(OneSession, AbsoluteEmptyAndTooDeepPathsChangeNothing) {
  With([](StorageReflectSession& s) {
    // Empty and absolute paths report success although nothing is stored, so only the node count
    // further down proves that they had no effect.
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode("", Value(1), true, true, false));
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode("/abs/x", Value(1), true, true, false));
    String deep("n");
    // The string starts with one clause and the loop adds 63 more, giving exactly the permitted
    // 64.
    for (uint32 i = 1; i < KORVEL_MAX_NODE_PATH_CLAUSES; i++) deep += "/n";
    // With 65 clauses the depth must be refused before the first node is made; otherwise fillers
    // would show up in the count of 0 checked next.
    EXPECT_EQ(B_ERROR, s.SetDataNode(deep + "/n", Value(1), true, true, false));
    EXPECT_EQ(0u, s.GetCurrentNodeCount());
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode(deep, Value(1), true, true, false));
    EXPECT_EQ(KORVEL_MAX_NODE_PATH_CLAUSES, s.GetCurrentNodeCount());
  });
}

TEST_F(OneSession, IndexedSetAppendsOrderedChildrenNamedByTheParent) {
  With([](StorageReflectSession& s) {
    // The trailing slash leaves the final name empty, so the parent generates it; the last
    // argument puts the new child into the parent's index.
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode("list/", Value(1), true, true, false, true));
    EXPECT_EQ(B_NO_ERROR, s.SetDataNode("list/", Value(2), true, true, false, true));
    const DataNode* list = s.GetDataNode("list");
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->GetIndex());
    ASSERT_EQ(2u, list->GetIndex()->GetNumItems());
    // Only the leading letter of a generated name is checked, since the number after it can vary.
    EXPECT_EQ('I', (*list->GetIndex())[0][0]);
    EXPECT_EQ('I', (*list->GetIndex())[1][0]);
    EXPECT_TRUE(s.GetIndexingPresent());
    EXPECT_EQ(3u, s.GetCurrentNodeCount());
  });
}

TEST_F(OneSession, InsertOrderedDataNamedAfterAChildInsertsBeforeIt) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("list/", Value(1), true, true, false, true));
    DataNode* list = s.GetDataNode("list");
    // A pooled node continues its earlier numbering, so the generated name is read back.
    const String first((*list->GetIndex())[0]);
    MessageRef insert = GetMessageFromPool(PR_COMMAND_INSERTORDEREDDATA);
    ASSERT_EQ(B_NO_ERROR, insert->AddString(PR_NAME_KEYS, "list"));
    // The field's name is the sibling to insert before, and each of its values becomes a new
    // child.
    ASSERT_EQ(B_NO_ERROR, insert->AddMessage(first, Value(2)));
    ASSERT_EQ(B_NO_ERROR, insert->AddMessage(first, Value(3)));
    StorageReflectSession::NewNodeTable added;
    EXPECT_EQ(B_NO_ERROR, s.InsertOrderedData(insert, &added));
    EXPECT_EQ(2u, added.GetNumItems());
    const Queue<const char*>& index = *list->GetIndex();
    ASSERT_EQ(3u, index.GetNumItems());
    // Each insertion lands directly before the first child: [first] becomes [2, first], then [2,
    // 3, first], so the values keep their order. Contents are compared here, because Value is
    // called afresh.
    EXPECT_TRUE(*list->GetChild(index[0])->GetData() == *Value(2));
    EXPECT_TRUE(*list->GetChild(index[1])->GetData() == *Value(3));
    EXPECT_STREQ(first.Cstr(), index[2]);
    EXPECT_EQ(B_ERROR, s.InsertOrderedData(MessageRef(), nullptr));
  });
}

TEST_F(OneSession, RemovingStarTakesEveryOwnNodeAndKeepsTheSessionNode) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("a/b/c", Value(1), true, true, false));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("d", Value(1), true, true, false));
    // The pattern matches only a and d directly; b and c go because removal takes whole subtrees.
    EXPECT_EQ(B_NO_ERROR, s.RemoveDataNodes("*"));
    EXPECT_EQ(0u, s.GetCurrentNodeCount());
    ASSERT_NE(nullptr, s.GetSessionNode());
    EXPECT_FALSE(s.GetSessionNode()->HasChildren());
    EXPECT_EQ(B_ERROR, s.RemoveDataNodes(""));
  });
}

TEST_F(OneSession, GetDataNodeLooksUpExactNames) {
  With([&](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("a/b", Value(1), true, true, false));
    EXPECT_EQ(s.GetSessionNode(), s.GetDataNode(""));
    EXPECT_EQ(nullptr, s.GetDataNode("/"));
    EXPECT_EQ(nullptr, s.GetDataNode("a/x"));
    // A star is taken literally here, unlike in RemoveDataNodes, so it finds no child.
    EXPECT_EQ(nullptr, s.GetDataNode("a/*"));
    EXPECT_EQ(s.GetDataNode("a/b"), s.GetDataNode(s.GetSessionRootPath() + "/a/b"));
  });
}

}  // namespace
}  // namespace korvel
