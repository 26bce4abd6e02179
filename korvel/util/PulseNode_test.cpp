/*
 * Drives small pulse trees by hand with made-up times, so that caching, ordering and relinking can
 * be checked without waiting for a clock. A test sets the time a node wants, asks the root for the
 * earliest time, then runs the root at a chosen moment and looks at which nodes recorded a pulse.
 * Asking must come before running, because a run pulses only from times cached by an earlier ask,
 * and a pulsed node stays stale until the next ask.
 */
#include "korvel/util/PulseNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/system/Time.h"

namespace korvel {
namespace {

constexpr uint64 kNever = KORVEL_TIME_NEVER;

// A node that wants the time it is told, and records its pulses in a log shared with others.
class TestNode : public PulseNode {
 public:
  explicit TestNode(std::string name, std::vector<std::string>* log = nullptr)
      : name_(std::move(name)), log_(log) {}

  uint64 GetPulseTime(uint64 /*now*/, uint64 prevResult) override {
    asks++;
    lastPrevResult = prevResult;
    return wanted;
  }
  void Pulse(uint64 /*now*/, uint64 scheduledTime) override {
    pulses.push_back(scheduledTime);
    if (log_ != nullptr) log_->push_back(name_);
  }
  using PulseNode::GetCycleStartTime;

  // Changing this alone has no effect on the tree: the node is asked again only after a pulse, an
  // invalidation or a removal from its parent.
  uint64 wanted = kNever;
  int asks = 0;
  uint64 lastPrevResult = 0;
  std::vector<uint64> pulses;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Drives trees the way the server loop does.
class Loop : public PulseNodeManager {
 public:
  static uint64 Ask(PulseNode& root, uint64 now) {
    // The call only ever lowers min, so it has to start at the largest value.
    uint64 min = kNever;
    CallGetPulseTimeAux(root, now, min);
    return min;
  }
  static void Run(PulseNode& root, uint64 now) { CallPulseAux(root, now); }
  static void Start(PulseNode& node, uint64 when) { SetCycleStartTime(node, when); }
};

TEST(PulseNode, ParentTakesItsChildsEarlierTimeUntilTheChildIsDone) {
  TestNode parent("parent"), child("child");
  parent.wanted = 200;
  child.wanted = 100;
  ASSERT_EQ(B_NO_ERROR, parent.PutPulseChild(&child));
  EXPECT_EQ(100u, Loop::Ask(parent, 0));
  EXPECT_EQ(100u, parent.GetAggregatePulseTime());

  // Set before the run, yet the child is still pulsed, because the run uses the cached 100. The
  // new value counts at the next ask, which moves the child to the idle list and leaves the
  // parent's own 200 as the earliest.
  child.wanted = kNever;
  Loop::Run(parent, 150);
  EXPECT_EQ(std::vector<uint64>{100}, child.pulses);
  EXPECT_TRUE(parent.pulses.empty());

  EXPECT_EQ(200u, Loop::Ask(parent, 150));
  EXPECT_EQ(200u, parent.GetAggregatePulseTime());
  Loop::Run(parent, 200);
  EXPECT_EQ(std::vector<uint64>{200}, parent.pulses);
  EXPECT_EQ(1u, child.pulses.size());
}

TEST(PulseNode, NodeThatWantsNeverIsNeverPulsed) {
  TestNode root("root"), idle("idle");
  ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&idle));
  uint64 min = 500;
  // Loop::Ask starts from never, so a separate driver is needed to pass in a min that is already
  // lower and show that an idle tree leaves it alone.
  struct Probe : PulseNodeManager {
    static void Ask(PulseNode& n, uint64& m) { CallGetPulseTimeAux(n, 0, m); }
  };
  Probe::Ask(root, min);
  EXPECT_EQ(500u, min);
  // A node is due when now >= its time, so this is the latest moment at which a wanted time of
  // never is not yet reached.
  Loop::Run(root, kNever - 1);
  EXPECT_TRUE(idle.pulses.empty());
  EXPECT_TRUE(root.pulses.empty());
}

TEST(PulseNode, DueChildrenArePulsedInTimeOrderAndEqualTimesTogether) {
  std::vector<std::string> log;
  TestNode root("root", &log), late("late", &log), early("early", &log), mid("mid", &log),
      twin("twin", &log);
  late.wanted = 300;
  early.wanted = 100;
  mid.wanted = 200;
  twin.wanted = 200;
  for (TestNode* n : {&late, &early, &mid, &twin}) ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(n));
  EXPECT_EQ(100u, Loop::Ask(root, 0));
  // At 250 the walk takes 100 and both 200s from the head of the sorted list and stops at 300. The
  // order between mid and twin is left open; only their scheduled times are checked.
  Loop::Run(root, 250);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("early", log[0]);
  EXPECT_TRUE(mid.pulses == std::vector<uint64>{200});
  EXPECT_TRUE(twin.pulses == std::vector<uint64>{200});
  EXPECT_TRUE(late.pulses.empty());
  EXPECT_EQ(100u, Loop::Ask(root, 250));  // the pulsed ones still want their old times
}

TEST(PulseNode, PulsedNodeIsAskedAgainWithItsPreviousResult) {
  TestNode node("node");
  node.wanted = 50;
  EXPECT_EQ(50u, Loop::Ask(node, 0));
  // The field starts at 0, so seeing never here proves that GetPulseTime received the initial own
  // time.
  EXPECT_EQ(kNever, node.lastPrevResult);
  EXPECT_EQ(50u, Loop::Ask(node, 10));
  EXPECT_EQ(1, node.asks);  // cached while valid
  Loop::Run(node, 60);
  // The pulse made the own time stale but kept its value, so the next ask passes 50 as the
  // previous result and caches 80.
  node.wanted = 80;
  EXPECT_EQ(80u, Loop::Ask(node, 60));
  EXPECT_EQ(2, node.asks);
  EXPECT_EQ(50u, node.lastPrevResult);
}

TEST(PulseNode, InvalidatePulseTimeAsksAgain) {
  TestNode parent("parent"), child("child");
  ASSERT_EQ(B_NO_ERROR, parent.PutPulseChild(&child));
  child.wanted = 500;
  EXPECT_EQ(500u, Loop::Ask(parent, 0));
  child.wanted = 300;
  EXPECT_EQ(500u, Loop::Ask(parent, 0));  // still cached
  // Passing false keeps the cached 500 as the previous result; passing true below replaces it with
  // never.
  child.InvalidatePulseTime(false);
  EXPECT_EQ(300u, Loop::Ask(parent, 0));
  EXPECT_EQ(500u, child.lastPrevResult);
  child.InvalidatePulseTime(true);
  child.InvalidatePulseTime(true);  // already stale: nothing more happens
  EXPECT_EQ(300u, Loop::Ask(parent, 0));
  EXPECT_EQ(kNever, child.lastPrevResult);
  EXPECT_EQ(3, child.asks);
}

TEST(PulseNode, ChangeBelowTheTopTwoLevelsReachesTheRoot) {
  TestNode root("root"), middle("middle"), leaf("leaf"), late("late");
  ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&middle));
  ASSERT_EQ(B_NO_ERROR, middle.PutPulseChild(&leaf));
  leaf.wanted = 500;
  EXPECT_EQ(500u, Loop::Ask(root, 0));
  leaf.wanted = 100;
  // Marks leaf dirty in middle, which in turn marks middle dirty in root. Without that second step
  // root would not descend and would still answer 500.
  leaf.InvalidatePulseTime();
  EXPECT_EQ(100u, Loop::Ask(root, 0));
  late.wanted = 50;
  ASSERT_EQ(B_NO_ERROR, middle.PutPulseChild(&late));
  EXPECT_EQ(50u, Loop::Ask(root, 0));
  // Root reaches both nodes through middle's aggregate time of 50; leaf, wanting exactly 100,
  // counts as due.
  Loop::Run(root, 100);
  EXPECT_EQ(std::vector<uint64>{50}, late.pulses);
  EXPECT_EQ(std::vector<uint64>{100}, leaf.pulses);
}

TEST(PulseNode, PutPulseChildMovesANodeFromItsOldParent) {
  TestNode oldParent("old"), newParent("new"), child("child");
  child.wanted = 40;
  ASSERT_EQ(B_NO_ERROR, oldParent.PutPulseChild(&child));
  EXPECT_EQ(40u, Loop::Ask(oldParent, 0));
  // Leaving the old parent makes the child's own time stale, so the new parent's ask fetches 40
  // afresh, while the old parent has no scheduled child left and falls back to never.
  ASSERT_EQ(B_NO_ERROR, newParent.PutPulseChild(&child));
  EXPECT_EQ(&newParent, child.GetPulseParent());
  EXPECT_EQ(kNever, Loop::Ask(oldParent, 0));
  EXPECT_EQ(40u, Loop::Ask(newParent, 0));
  EXPECT_EQ(B_ERROR, oldParent.RemovePulseChild(&child));
}

TEST(PulseNode, RefusesNullSelfAndAncestorChildren) {
  TestNode root("root"), child("child");
  EXPECT_EQ(B_ERROR, root.PutPulseChild(nullptr));
  EXPECT_EQ(B_ERROR, root.PutPulseChild(&root));
  ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&child));
  EXPECT_EQ(B_ERROR, child.PutPulseChild(&root));
  EXPECT_EQ(nullptr, root.GetPulseParent());
}

TEST(PulseNode, RemovingANonChildChangesNothing) {
  TestNode root("root"), child("child"), stranger("stranger");
  child.wanted = 70;
  ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&child));
  EXPECT_EQ(B_ERROR, root.RemovePulseChild(&stranger));
  EXPECT_EQ(B_ERROR, root.RemovePulseChild(nullptr));
  EXPECT_EQ(70u, Loop::Ask(root, 0));
  EXPECT_EQ(B_NO_ERROR, root.RemovePulseChild(&child));
  EXPECT_EQ(nullptr, child.GetPulseParent());
  EXPECT_EQ(kNever, Loop::Ask(root, 0));
}

TEST(PulseNode, DestroyingEitherNodeUnlinksThem) {
  TestNode survivor("survivor"), other("other");
  survivor.wanted = 10;
  {
    TestNode parent("parent");
    ASSERT_EQ(B_NO_ERROR, parent.PutPulseChild(&survivor));
    ASSERT_EQ(B_NO_ERROR, parent.PutPulseChild(&other));
    // After this ask survivor is in the scheduled list and other in the idle list, so the parent's
    // destructor has to empty both.
    EXPECT_EQ(10u, Loop::Ask(parent, 0));
  }
  EXPECT_EQ(nullptr, survivor.GetPulseParent());
  EXPECT_EQ(nullptr, other.GetPulseParent());

  TestNode root("root");
  ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&survivor));
  EXPECT_EQ(10u, Loop::Ask(root, 0));
  {
    // Leaving the block destroys the head of root's scheduled list; its destructor unlinks it, and
    // the next ask finds survivor's 10 again.
    TestNode shortLived("short");
    shortLived.wanted = 5;
    ASSERT_EQ(B_NO_ERROR, root.PutPulseChild(&shortLived));
    EXPECT_EQ(5u, Loop::Ask(root, 0));
  }
  EXPECT_EQ(10u, Loop::Ask(root, 0));
}

TEST(PulseNode, TimeSliceExpiresAtCycleStartPlusMaximum) {
  TestNode node("node");
  Loop::Start(node, 1000000);
  EXPECT_EQ(1000000u, node.GetCycleStartTime());
  EXPECT_FALSE(node.IsTimeSliceExpired(kNever - 1));  // slicing off
  node.SetMaxTimeSlice(20000);
  EXPECT_TRUE(node.IsTimeSlicing());
  // The slice ends at 1000000 + 20000 = 1020000, and that moment itself already counts as expired.
  EXPECT_FALSE(node.IsTimeSliceExpired(1019999));
  EXPECT_TRUE(node.IsTimeSliceExpired(1020000));
  node.ClearMaxTimeSlice();
  EXPECT_FALSE(node.IsTimeSliceExpired(1020000));
}

TEST(PulseNode, TimeSliceReadsTheRunTimeClock) {
  TestNode node("node");
  // One hour in microseconds, long enough not to run out during the test; 3600 * 1000000 does not
  // fit a 32-bit int, hence the suffix.
  node.SetMaxTimeSlice(3600ULL * 1000000);
  Loop::Start(node, GetRunTime64());
  EXPECT_FALSE(node.IsTimeSliceExpired());
  // With no length the slice ends at its start, so it has already expired.
  node.SetMaxTimeSlice(0);
  EXPECT_TRUE(node.IsTimeSliceExpired());
  node.SetMaxTimeSlice(kNever);  // no overflow past never
  EXPECT_FALSE(node.IsTimeSliceExpired());
}

}  // namespace
}  // namespace korvel
