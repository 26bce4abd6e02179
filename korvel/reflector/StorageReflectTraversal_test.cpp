// The walks of NodePathMatcher over a real session's tree, run on the server's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectSessionFixture.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

using testing::ConnectClient;
using testing::FramedTestClient;
using testing::Value;

class WalkSession : public testing::OneSessionTest {};

// Paths visited by a walk, relative to the session node.
int RecordPath(StorageReflectSession*, DataNode& node, void* userData) {
  // The session node is at depth 2, so a path taken from depth 3 starts at its child and reads
  // like the patterns in the matcher.
  String path;
  (void)node.GetNodePath(path, 3);
  static_cast<std::vector<std::string>*>(userData)->push_back(path.Cstr());
  return static_cast<int>(node.GetDepth());
}

int StopAtFirst(StorageReflectSession*, DataNode& node, void* userData) {
  (void)RecordPath(nullptr, node, userData);
  // Below any node's depth, so each level of the walk unwinds and DoTraversal returns it.
  return -1;
}

// Nodes a/y and x/b each fit the last clause of one entry while lying under the first clause of
// the other; the check of the whole path has to turn them away.
TEST_F(WalkSession, WalkWithTwoPatternsVisitsOnlyTheirPaths) {
  With([](StorageReflectSession& s) {
    for (const char* p : {"a/b", "a/y", "x/b", "x/y"}) {
      ASSERT_EQ(B_NO_ERROR, s.SetDataNode(p, Value(1), true, true, false));
    }
    StorageReflectSession::NodePathMatcher matcher;
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("a/b", QueryFilterRef()));
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("x/y", QueryFilterRef()));
    std::vector<std::string> visited;
    // 2 is the session node's depth, the result of a walk that no callback cut short.
    EXPECT_EQ(2, matcher.DoTraversal(RecordPath, &s, *s.GetSessionNode(), false, &visited));
    EXPECT_EQ((std::vector<std::string>{"a/b", "x/y"}), visited);
  });
}

// The entries a and a* both end at node a, yet it must be called back just once. a/b must still
// lead down from it, although a has already had its callback.
TEST_F(WalkSession, WalkCallsBackForAnEntryAndItsChildEntry) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("a/b", Value(1), true, true, false));
    StorageReflectSession::NodePathMatcher matcher;
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("a", QueryFilterRef()));
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("a*", QueryFilterRef()));
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("a/b", QueryFilterRef()));
    std::vector<std::string> visited;
    (void)matcher.DoTraversal(RecordPath, &s, *s.GetSessionNode(), false, &visited);
    EXPECT_EQ((std::vector<std::string>{"a", "a/b"}), visited);
  });
}

// Both nodes fit the star, so a single visit shows that the sibling was skipped. -1 is below the
// start depth 2 and so comes back as the result.
TEST_F(WalkSession, CallbackReturningMinusOneEndsTheWalk) {
  With([](StorageReflectSession& s) {
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("a", Value(1), true, true, false));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("b", Value(1), true, true, false));
    StorageReflectSession::NodePathMatcher matcher;
    ASSERT_EQ(B_NO_ERROR, matcher.PutPathString("*", QueryFilterRef()));
    std::vector<std::string> visited;
    EXPECT_EQ(-1, matcher.DoTraversal(StopAtFirst, &s, *s.GetSessionNode(), false, &visited));
    EXPECT_EQ(1u, visited.size());
  });
}

// The walk that uses filters has to check the child's data even though there is just one entry;
// the other walk goes by the path alone, and so also visits q.
TEST_F(WalkSession, FiltersApplyOnlyWhenTheWalkUsesThem) {
  With([](StorageReflectSession& s) {
    MessageRef withX = GetMessageFromPool(1);
    ASSERT_EQ(B_NO_ERROR, withX->AddInt32("x", 1));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("p", withX, true, true, false));
    ASSERT_EQ(B_NO_ERROR, s.SetDataNode("q", Value(1), true, true, false));
    StorageReflectSession::NodePathMatcher matcher;
    ASSERT_EQ(B_NO_ERROR,
              matcher.PutPathString("*", QueryFilterRef(new ValueExistsQueryFilter("x"))));
    std::vector<std::string> filtered, unfiltered;
    (void)matcher.DoTraversal(RecordPath, &s, *s.GetSessionNode(), true, &filtered);
    (void)matcher.DoTraversal(RecordPath, &s, *s.GetSessionNode(), false, &unfiltered);
    EXPECT_EQ((std::vector<std::string>{"p"}), filtered);
    EXPECT_EQ((std::vector<std::string>{"p", "q"}), unfiltered);
  });
}

TEST_F(WalkSession, StarPatternsFromTheRootVisitHostsAndSessionNodes) {
  FramedTestClient second;
  ASSERT_TRUE(ConnectClient(server, second).HasChars());
  With([](StorageReflectSession& s) {
    // Climbs from the session node over its host node to the root, which makes the start depth 0.
    DataNode* root = s.GetDataNode(s.GetSessionRootPath())->GetParent()->GetParent();
    ASSERT_NE(nullptr, root);
    for (const char* pattern : {"*", "*/*"}) {
      StorageReflectSession::NodePathMatcher matcher;
      ASSERT_EQ(B_NO_ERROR, matcher.PutPathString(pattern, QueryFilterRef()));
      std::vector<std::string> visited;
      (void)matcher.DoTraversal(RecordPath, &s, *root, false, &visited);
      // Both clients' session nodes lie under one host node, so one clause gives 1 visit and two
      // clauses give 2.
      EXPECT_EQ(std::string(pattern) == "*" ? 1u : 2u, visited.size()) << pattern;
    }
  });
}

}  // namespace
}  // namespace korvel
