/*
 * Checks with GoogleTest how tree nodes link to children, keep an ordered index, report changes
 * and get recycled. A callback object turns each report into a line of text, so comparing one
 * vector checks which events came, in what order and with which old data. Several cases keep their
 * setup quiet with null callbacks, or clear the events first, so that the list holds just what the
 * step under test reported. Generated names such as I0 can be spelled out only when the parent's
 * counter starts at 0, so those cases build the parent outside the pool.
 */
#include "korvel/reflector/DataNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Records every callback as one line of text.
class RecordingCallbacks : public DataNodeCallbacks {
 public:
  void NotifySubscribersOfNewNode(DataNode& node) override {
    events.push_back("new " + std::string(node.GetName().Cstr()));
  }
  void NotifySubscribersThatNodeChanged(DataNode& node, const MessageRef& oldData,
                                        bool isBeingRemoved) override {
    // Old data is shown only by its what code; a null reference becomes "none", which keeps
    // missing data apart from a message with code 0.
    std::string old = oldData.IsValid() ? std::to_string(oldData->what) : "none";
    events.push_back((isBeingRemoved ? "removed " : "changed ") +
                     std::string(node.GetName().Cstr()) + " old=" + old);
  }
  void NotifySubscribersThatNodeIndexChanged(DataNode& node, char op, uint32 position,
                                             const char* childName) override {
    // Inserting I0 first below p gives "index p i0:I0". The text of childName is copied here, so
    // the record outlives the call.
    events.push_back("index " + std::string(node.GetName().Cstr()) + " " + op +
                     std::to_string(position) + ":" + childName);
  }
  std::vector<std::string> events;
};

MessageRef Data(uint32 what) { return GetMessageFromPool(what); }

// A node made without a number still holds a message with code 0, so its removal is recorded as
// "old=0" and not "old=none".
DataNodeRef Node(const char* name, uint32 what = 0) {
  DataNodeRef n = GetDataNodeFromPool(name, Data(what));
  EXPECT_TRUE(n.IsValid());
  return n;
}

// Fresh: a node made outside the pool, so that its ordered-name counter starts at 0 (pooled
// nodes keep theirs).
DataNodeRef Fresh(const char* name) {
  DataNodeRef n(new DataNode);
  EXPECT_EQ(0, n->Init(name, MessageRef()));
  return n;
}

// Copies the names, so a result stays usable after entries leave the index. A node without an
// index and one with an empty index both give an empty vector.
std::vector<std::string> IndexOf(const DataNode& node) {
  std::vector<std::string> names;
  if (node.GetIndex() != nullptr) {
    for (uint32 i = 0; i < node.GetIndex()->GetNumItems(); i++)
      names.push_back((*node.GetIndex())[i]);
  }
  return names;
}

// A small tree: root (nameless) / a / b / c.
class DataNodeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = Node("");
    a = Node("a");
    b = Node("b");
    c = Node("c");
    // Null callbacks keep the building of the tree quiet, so cb starts each test without events.
    ASSERT_EQ(0, root->PutChild(a, nullptr, nullptr));
    ASSERT_EQ(0, a->PutChild(b, nullptr, nullptr));
    ASSERT_EQ(0, b->PutChild(c, nullptr, nullptr));
  }
  // These references keep the nodes alive after a removal, so a test can still read the parent and
  // depth of a detached node.
  DataNodeRef root, a, b, c;
  RecordingCallbacks cb;
};

TEST_F(DataNodeTree, DepthsAndParentsFollowTheTree) {
  EXPECT_EQ(0u, root->GetDepth());
  EXPECT_EQ(3u, c->GetDepth());
  EXPECT_EQ(b.GetItemPointer(), c->GetParent());
  EXPECT_EQ(c.GetItemPointer(), b->GetChild("c"));
  EXPECT_EQ(nullptr, b->GetChild("x"));
}

TEST_F(DataNodeTree, GetNodePathAtEveryStartDepth) {
  // The position in this array is the start depth. Depth 0 takes in the nameless root and gives
  // the leading slash; 4 lies below c's depth of 3, which gives an empty path and still counts as
  // success.
  const char* expected[] = {"/a/b/c", "a/b/c", "b/c", "c", ""};
  for (uint32 start = 0; start < 5; start++) {
    // The text put in beforehand shows that the path replaces the string and is not appended to
    // it.
    String path("junk");
    ASSERT_EQ(0, c->GetNodePath(path, start));
    EXPECT_EQ(String(expected[start]), path) << start;
  }
  String path;
  ASSERT_EQ(0, root->GetNodePath(path));
  EXPECT_EQ(String("/"), path);
  ASSERT_EQ(0, root->GetNodePath(path, 1));
  EXPECT_EQ(String(""), path);
}

TEST_F(DataNodeTree, GetNodePathOfALongPathLeavesTheLocalBuffer) {
  // The whole path has 307 characters, 7 for "/a/b/c/" and 300 for the name.
  std::string longName(300, 'x');
  DataNodeRef deep = Node(longName.c_str());
  ASSERT_EQ(0, c->PutChild(deep, nullptr, nullptr));
  String path;
  ASSERT_EQ(0, deep->GetNodePath(path));
  EXPECT_EQ(String(("/a/b/c/" + longName).c_str()), path);
}

TEST_F(DataNodeTree, GetNodePathThatCannotGetItsBufferLeavesTheOutputAlone) {
  std::string longName(300, 'x');
  DataNodeRef deep = Node(longName.c_str());
  ASSERT_EQ(0, c->PutChild(deep, nullptr, nullptr));
  String path("before");
  // Failing is switched on only after the nodes and the output string exist, and off again before
  // the comparison builds another String, so the failure falls inside GetNodePath.
  SetFailingAllocations(1);
  EXPECT_EQ(-1, deep->GetNodePath(path));
  SetFailingAllocations(0);
  EXPECT_EQ(String("before"), path);
}

TEST_F(DataNodeTree, GetPathClauseNamesTheAncestorAtADepth) {
  // Depth 0 gives the root's empty name, a valid answer; null is kept for depths below the node
  // itself, here 4 for a node at depth 3.
  EXPECT_STREQ("", c->GetPathClause(0));
  EXPECT_STREQ("a", c->GetPathClause(1));
  EXPECT_STREQ("c", c->GetPathClause(3));
  EXPECT_EQ(nullptr, c->GetPathClause(4));
}

TEST_F(DataNodeTree, RecursiveRemoveReportsBottomUpAndCountsEveryNode) {
  DataNodeRef b2 = Node("b2");
  ASSERT_EQ(0, a->PutChild(b2, nullptr, nullptr));
  DataNodeRef c2 = Node("c2", 7);
  ASSERT_EQ(0, b->PutChild(c2, nullptr, nullptr));
  // Starts at 10 to show that the count goes down from the caller's value: five nodes leave, so 5
  // is left.
  uint32 count = 10;
  ASSERT_EQ(0, root->RemoveChild("a", &cb, true, &count));
  // Children go before their parent, and siblings in the order they were put: c and c2, then b,
  // then b2, and a last.
  const std::vector<std::string> expected = {"removed c old=0", "removed c2 old=7",
                                             "removed b old=0", "removed b2 old=0",
                                             "removed a old=0"};
  EXPECT_EQ(expected, cb.events);
  EXPECT_EQ(5u, count);
  EXPECT_EQ(nullptr, root->GetChild("a"));
  EXPECT_EQ(nullptr, a->GetParent());
  EXPECT_EQ(0u, a->GetDepth());
  // The recursive form takes the subtree apart, so c has lost its parent too, not only a.
  EXPECT_EQ(nullptr, c->GetParent());
  EXPECT_EQ(-1, root->RemoveChild("a", &cb, true, &count));
}

TEST_F(DataNodeTree, PutChildReportsTheNewNodeThenTheChange) {
  DataNodeRef d = Node("d", 5);
  ASSERT_EQ(0, c->PutChild(d, &cb, &cb));
  // The node is announced before its data, and the old data is none although d already holds code
  // 5, since the tree had nothing there before.
  const std::vector<std::string> expected = {"new d", "changed d old=none"};
  EXPECT_EQ(expected, cb.events);
  EXPECT_EQ(4u, d->GetDepth());
  EXPECT_EQ(-1, c->PutChild(DataNodeRef(), &cb, &cb));
}

TEST_F(DataNodeTree, SubtreePutBelowANewParentGetsItsDepthsFixed) {
  // Without recursion only the link between root and a is cut; b and c stay below a, so the later
  // PutChild moves a whole subtree.
  ASSERT_EQ(0, root->RemoveChild("a", nullptr, false, nullptr));
  DataNodeRef top = Node("top");
  ASSERT_EQ(0, root->PutChild(top, nullptr, nullptr));
  ASSERT_EQ(0, top->PutChild(a, nullptr, nullptr));
  // top stands at depth 1, so a becomes 2, b 3 and c 4.
  EXPECT_EQ(2u, a->GetDepth());
  EXPECT_EQ(4u, c->GetDepth());
}

TEST(DataNode, SetDataBeingCreatedReportsNoPreviousData) {
  RecordingCallbacks cb;
  DataNodeRef n = Node("n", 1);
  // The node already holds code 1, yet the last argument makes the report say none. The next call
  // reports the 2 it replaces, and the third changes the data without a report.
  n->SetData(Data(2), &cb, true);
  n->SetData(Data(3), &cb, false);
  n->SetData(Data(4), nullptr, false);
  const std::vector<std::string> expected = {"changed n old=none", "changed n old=2"};
  EXPECT_EQ(expected, cb.events);
  EXPECT_EQ(4u, n->GetData()->what);
}

TEST(DataNode, OrderedInsertsAreNamedFromTheCounter) {
  RecordingCallbacks cb;
  DataNodeRef parent = Fresh("p");
  ASSERT_EQ(0, parent->InsertOrderedChild(Data(1), nullptr, nullptr, &cb, &cb, nullptr));
  EXPECT_EQ(std::vector<std::string>({"I0"}), IndexOf(*parent));
  EXPECT_EQ(1u, parent->GetOrderedNameCounter());
  // The child and its data are reported before the index entry, so a listener already knows the
  // child when its name turns up in the index.
  const std::vector<std::string> expected = {"new I0", "changed I0 old=none", "index p i0:I0"};
  EXPECT_EQ(expected, cb.events);
}

TEST(DataNode, GeneratedNamesSkipTakenNames) {
  RecordingCallbacks cb;
  DataNodeRef parent = Fresh("p");
  ASSERT_EQ(0, parent->PutChild(Node("I0"), nullptr, nullptr));
  ASSERT_EQ(0, parent->PutChild(Node("I1"), nullptr, nullptr));
  // I0 and I1 are children already, though not in the index, so the search from 0 passes both,
  // takes I2 and leaves the counter at 3.
  ASSERT_EQ(0, parent->InsertOrderedChild(Data(1), nullptr, nullptr, &cb, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::string>({"I2"}), IndexOf(*parent));
  EXPECT_EQ(3u, parent->GetOrderedNameCounter());
}

TEST(DataNode, InsertBeforeOnlyFindsIndexNamesBeginningWithI) {
  RecordingCallbacks cb;
  DataNodeRef p = Fresh("p");
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));  // I0
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));  // I1
  // I1 stands at position 1, so I2 goes in there and pushes it to 2.
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), "I1", nullptr, &cb, nullptr, nullptr));     // I2
  // Ixx has the right first letter but is not in the index, so the child goes to the end. A given
  // name leaves the counter alone, which is why the next generated one is I3.
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), "Ixx", "named", &cb, nullptr, nullptr));
  // The index does hold "named", but a name with another first letter is not looked up, so I3 is
  // appended.
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), "named", nullptr, &cb, nullptr, nullptr));  // I3
  EXPECT_EQ(std::vector<std::string>({"I0", "I2", "I1", "named", "I3"}), IndexOf(*p));
  EXPECT_NE(cb.events.end(), std::find(cb.events.begin(), cb.events.end(), "index p i1:I2"));
}

TEST(DataNode, InsertOrderedChildAddsTheNewChildUnderItsPath) {
  RecordingCallbacks cb;
  DataNodeRef root = Node("");
  DataNodeRef p = Fresh("p");
  ASSERT_EQ(0, root->PutChild(p, nullptr, nullptr));
  Hashtable<String, DataNodeRef> added;
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, &added));
  ASSERT_EQ(1u, added.GetNumItems());
  EXPECT_EQ(String("/p/I0"), *added.GetKeyAt(0));
  // The fourth argument supplies the new node and takes the index report, so unlike the fifth it
  // may not be null.
  EXPECT_EQ(-1, p->InsertOrderedChild(Data(0), nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(DataNode, ReorderChildMovesWithinTheIndex) {
  RecordingCallbacks cb;
  DataNodeRef p = Fresh("p");
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
  }
  DataNode* i0 = p->GetChild("I0");
  ASSERT_NE(nullptr, i0);
  // A child can't be moved before itself; the call fails and leaves the order as it was.
  EXPECT_EQ(-1, p->ReorderChild(*i0, "I0", &cb));
  EXPECT_EQ(std::vector<std::string>({"I0", "I1", "I2"}), IndexOf(*p));
  cb.events.clear();
  ASSERT_EQ(0, p->ReorderChild(*i0, nullptr, &cb));
  EXPECT_EQ(std::vector<std::string>({"I1", "I2", "I0"}), IndexOf(*p));
  // The insert position is counted after the entry was taken out: two names are left, so the end
  // is 2 and not 3.
  EXPECT_EQ(std::vector<std::string>({"index p r0:I0", "index p i2:I0"}), cb.events);
  ASSERT_EQ(0, p->ReorderChild(*i0, "I1", &cb));
  EXPECT_EQ(std::vector<std::string>({"I0", "I1", "I2"}), IndexOf(*p));
  DataNodeRef stranger = Node("I1");
  EXPECT_EQ(-1, p->ReorderChild(*stranger, nullptr, &cb));  // not in the index by identity
}

TEST(DataNode, IndexEntriesCanBeInsertedAndRemovedByPosition) {
  RecordingCallbacks cb;
  DataNodeRef p = Node("p");
  ASSERT_EQ(0, p->PutChild(Node("x"), nullptr, nullptr));
  EXPECT_EQ(-1, p->InsertIndexEntryAt(0, &cb, "missing"));
  EXPECT_EQ(-1, p->InsertIndexEntryAt(1, &cb, "x"));  // past the end
  ASSERT_EQ(0, p->InsertIndexEntryAt(0, &cb, "x"));
  // EXPECT_EQ on two char pointers compares addresses, not text. The index borrows the child's
  // name, so an entry must not outlast the child.
  EXPECT_EQ((*p->GetIndex())[0], p->GetChild("x")->GetName().Cstr());  // the child's own text
  EXPECT_EQ(-1, p->RemoveIndexEntry("x", &cb));  // only names beginning with "I"
  EXPECT_EQ(-1, p->RemoveIndexEntryAt(1, &cb));
  ASSERT_EQ(0, p->RemoveIndexEntryAt(0, &cb));
  EXPECT_EQ(std::vector<std::string>({"index p i0:x", "index p r0:x"}), cb.events);
  EXPECT_EQ(-1, Node("q")->RemoveIndexEntryAt(0, &cb));
}

TEST(DataNode, RemovingAChildTakesEveryIndexEntryOfItOut) {
  RecordingCallbacks cb;
  DataNodeRef p = Fresh("p");
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, "named", &cb, nullptr, nullptr));
  ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
  // Position 2 equals the number of entries, which is allowed and appends: the index is now named,
  // I0, named.
  ASSERT_EQ(0, p->InsertIndexEntryAt(2, &cb, "named"));
  cb.events.clear();
  ASSERT_EQ(0, p->RemoveChild("named", &cb, false, nullptr));
  EXPECT_EQ(std::vector<std::string>({"I0"}), IndexOf(*p));
  // Entries are taken out from the back, so the removal at 2 leaves position 0 valid, and both
  // index reports come before the child's own removal.
  const std::vector<std::string> expected = {"index p r2:named", "index p r0:named",
                                             "removed named old=0"};
  EXPECT_EQ(expected, cb.events);
}

// Each child stands in the index once: whichever child goes, its one entry goes, at the position
// it held, and the others keep their order.
TEST(DataNode, RemovingAnOrderedChildTakesItsEntryFromWhereverItStands) {
  for (const char* gone : {"I0", "I1", "I2", "I3", "I4"}) {
    RecordingCallbacks cb;
    // A new parent on each pass restarts the names at I0, so the same expected list serves every
    // value of gone.
    DataNodeRef p = Fresh("p");
    for (int i = 0; i < 5; i++) {
      ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
    }
    // I3 moved to the front: I3 I0 I1 I2 I4.
    ASSERT_EQ(0, p->ReorderChild(*p->GetChild("I3"), "I0", &cb));
    std::vector<std::string> expected = {"I3", "I0", "I1", "I2", "I4"};
    // Taken before the erase, because the report gives the position the entry held: 0 for I3, 1
    // for I0, 4 for I4.
    const size_t at = std::find(expected.begin(), expected.end(), gone) - expected.begin();
    expected.erase(expected.begin() + static_cast<long>(at));
    cb.events.clear();
    ASSERT_EQ(0, p->RemoveChild(gone, &cb, false, nullptr));
    EXPECT_EQ(expected, IndexOf(*p)) << gone;
    const std::vector<std::string> events = {
        "index p r" + std::to_string(at) + ":" + gone, "removed " + std::string(gone) + " old=0"};
    EXPECT_EQ(events, cb.events) << gone;
  }
}

// A whole ordered subtree goes first child first, each reported at the front of what is left.
TEST(DataNode, RemovingAnOrderedSubtreeReportsEachEntryAtTheFront) {
  RecordingCallbacks cb;
  DataNodeRef root = Node("");
  DataNodeRef p = Fresh("p");
  ASSERT_EQ(0, root->PutChild(p, nullptr, nullptr));
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
  }
  cb.events.clear();
  ASSERT_EQ(0, root->RemoveChild("p", &cb, true, nullptr));
  // The children hold code 0 and p holds no message, hence "old=0" and "old=none".
  const std::vector<std::string> expected = {
      "index p r0:I0", "removed I0 old=0", "index p r0:I1", "removed I1 old=0",
      "index p r0:I2", "removed I2 old=0", "removed p old=none"};
  EXPECT_EQ(expected, cb.events);
}

TEST(DataNode, ReplacedChildReKeysTheTableAndTheIndex) {
  RecordingCallbacks cb;
  DataNodeRef p = Fresh("p");
  // With neighbours on both sides, a replacement that was removed and added again would show up at
  // position 2 of the table instead of 1.
  ASSERT_EQ(0, p->PutChild(Node("first"), nullptr, nullptr));
  ASSERT_EQ(0, p->InsertOrderedChild(Data(1), nullptr, nullptr, &cb, nullptr, nullptr));
  ASSERT_EQ(0, p->PutChild(Node("last"), nullptr, nullptr));
  DataNodeRef old(p->GetChild("I0"));
  DataNodeRef replacement = Node("I0", 2);
  cb.events.clear();
  ASSERT_EQ(0, p->PutChild(replacement, &cb, &cb));
  // The report carries the data of the node pushed out, code 1. There is no removal or index
  // event, since the name and its positions stay.
  EXPECT_EQ(std::vector<std::string>({"new I0", "changed I0 old=1"}), cb.events);
  EXPECT_EQ(nullptr, old->GetParent());
  old.Reset();  // the replaced node goes back to the pool; nothing may point at its name now
  EXPECT_EQ(replacement.GetItemPointer(), p->GetChild("I0"));
  // This compares addresses: the table key and the index entry must both point at the
  // replacement's own name text, not at an equal text in the old node.
  EXPECT_EQ(replacement->GetName().Cstr(), *p->GetChildren()->GetKeyAt(1));  // position kept
  EXPECT_EQ(replacement->GetName().Cstr(), (*p->GetIndex())[0]);
  EXPECT_EQ(String("last"), String(*p->GetChildren()->GetKeyAt(2)));
}

TEST(DataNode, SubscriptionCountsRiseFallAndLeave) {
  DataNodeRef n = Node("n");
  n->IncrementSubscriptionRefCount("s1", 3);
  n->IncrementSubscriptionRefCount("s1", 2);
  EXPECT_EQ(5u, *n->GetSubscribers().GetValue("s1"));
  n->IncrementSubscriptionRefCount("s1", -1);
  EXPECT_EQ(4u, *n->GetSubscribers().GetValue("s1"));
  // Lowering the count of an unknown subscriber must not create an entry.
  n->IncrementSubscriptionRefCount("s2", -1);
  EXPECT_EQ(nullptr, n->GetSubscribers().GetValue("s2"));
  n->IncrementSubscriptionRefCount("s1", 0);
  EXPECT_EQ(4u, *n->GetSubscribers().GetValue("s1"));
  // 4 minus 5 would fall below zero; the entry is dropped instead of wrapping round.
  n->IncrementSubscriptionRefCount("s1", -5);
  EXPECT_EQ(nullptr, n->GetSubscribers().GetValue("s1"));
}

TEST(DataNode, LeavingTheTreeEmptiesTheSubscribers) {
  DataNodeRef p = Node("p");
  ASSERT_EQ(0, p->PutChild(Node("c"), nullptr, nullptr));
  DataNodeRef c(p->GetChild("c"));
  c->IncrementSubscriptionRefCount("s", 1);
  ASSERT_EQ(0, p->RemoveChild("c", nullptr, false, nullptr));
  EXPECT_EQ(0u, c->GetSubscribers().GetNumItems());
  // The one reference left is the test's own, so the former parent kept none.
  EXPECT_EQ(1, c->GetRefCount());
}

TEST(DataNodePool, RecycledNodeIsResetButKeepsItsCounter) {
  DataNode* first;
  uint32 counter;
  {
    DataNodeRef p = Node("p", 9);
    RecordingCallbacks cb;
    ASSERT_EQ(0, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
    p->IncrementSubscriptionRefCount("s", 1);
    // Kept as a bare address for the comparison below; the node goes back to the pool when this
    // block ends.
    first = p.GetItemPointer();
    counter = p->GetOrderedNameCounter();
  }
  DataNodeRef again = GetDataNodeFromPool("q", MessageRef());
  ASSERT_EQ(first, again.GetItemPointer());
  EXPECT_EQ(String("q"), again->GetName());
  EXPECT_EQ(0u, again->CountChildren());
  // The index is read without a null test because the recycled node keeps its index object,
  // emptied.
  EXPECT_EQ(0u, again->GetIndex()->GetNumItems());
  EXPECT_EQ(0u, again->GetSubscribers().GetNumItems());
  EXPECT_FALSE(again->GetData().IsValid());
  RecordingCallbacks cb;
  ASSERT_EQ(0, again->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
  // Naming goes on from the count reached in the node's earlier use, so the expected name is built
  // from counter.
  EXPECT_EQ(std::vector<std::string>({"I" + std::to_string(counter)}), IndexOf(*again));
}

TEST(DataNode, FailedChildAllocationReportsAnError) {
  class NoNodes : public RecordingCallbacks {
    DataNode* GetNewDataNode(const char*, const MessageRef&) override { return nullptr; }
  } cb;
  DataNodeRef p = Node("p");
  // Without a node nothing may be linked or reported, so the failure leaves no child and no event.
  EXPECT_EQ(-1, p->InsertOrderedChild(Data(0), nullptr, nullptr, &cb, nullptr, nullptr));
  EXPECT_EQ(0u, p->CountChildren());
  EXPECT_TRUE(cb.events.empty());
}

}  // namespace
}  // namespace korvel
