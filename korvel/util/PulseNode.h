// PulseNode.h: the tree of objects that want to be called at times of their own choosing, and the
// manager base through which the server loop drives it.
#ifndef KORVEL_UTIL_PULSENODE_H
#define KORVEL_UTIL_PULSENODE_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

class PulseNodeManager;

// PulseNode: the base of every object that wants timed calls. A subclass overrides GetPulseTime
// to say when it next wants Pulse; times are run-time microseconds (GetRunTime64), and
// KORVEL_TIME_NEVER means never.
//
// Nodes form a tree through PutPulseChild. Each node caches its own wanted time and the earliest
// time wanted anywhere in its subtree (the aggregate time), and keeps its children in three
// lists: scheduled (aggregate time real, ascending, so the head is the earliest), idle (never)
// and dirty (to be recomputed). A cycle of the server loop recomputes only dirty subtrees and
// pulses only nodes that are due. A subclass calls InvalidatePulseTime whenever its wanted time
// may have changed.
//
// A parent does not own its children: destroying either node only unlinks them. A pulse tree
// belongs to the thread that runs its server loop; nothing here locks.
class PulseNode {
 public:
  // PulseNode: no parent, no children, own and aggregate time never, time slicing off.
  PulseNode();
  // ~PulseNode: leaves its parent, then removes all its children (which keep living, unparented).
  virtual ~PulseNode();
  PulseNode(const PulseNode&) = delete;
  PulseNode& operator=(const PulseNode&) = delete;

  // GetPulseTime: when this node next wants Pulse, at or after now; prevResult is what it
  // returned last time (never after InvalidatePulseTime(true)). The default is never.
  virtual uint64 GetPulseTime(uint64 now, uint64 prevResult);

  // Pulse: the wanted time has come; scheduledTime is the time that was asked for. The default
  // does nothing.
  virtual void Pulse(uint64 now, uint64 scheduledTime);

  // PutPulseChild: makes child (not owned; must not be null, this node or an ancestor of it) a
  // pulse child of this node, taking it from its previous parent. Returns B_NO_ERROR, or
  // B_ERROR for a null child or this node itself.
  status_t PutPulseChild(PulseNode* child);

  // RemovePulseChild: unlinks child from this node; B_ERROR, nothing changed, when this node is
  // not its parent. The child's own time becomes not valid.
  status_t RemovePulseChild(PulseNode* child);

  // ClearPulseChildren: removes every child.
  void ClearPulseChildren();

  // InvalidatePulseTime: marks the cached own time stale so that GetPulseTime is asked again in
  // the next cycle; with clearPrevResult the next call sees never as its previous result. Does
  // nothing when the own time is already stale.
  void InvalidatePulseTime(bool clearPrevResult = true);

  // ReschedulePulseChild: moves child into list whichList (0 scheduled, 1 idle, 2 dirty) or out
  // of all lists (-1). Ignored when child is not a child of this node. The tree calls it itself;
  // a subclass rarely needs to.
  void ReschedulePulseChild(PulseNode* child, int32 whichList);

  PulseNode* GetPulseParent() const { return parent_; }

  // GetAggregatePulseTime: the earliest time wanted by this node or a descendant, as computed by
  // the last cycle (never before the first).
  uint64 GetAggregatePulseTime() const { return aggregateTime_; }

  // SetMaxTimeSlice: the microseconds one cycle of this node's work may take; switches time
  // slicing on. ClearMaxTimeSlice switches it off.
  void SetMaxTimeSlice(uint64 maxSlice) {
    maxTimeSlice_ = maxSlice;
    timeSlicing_ = true;
  }
  void ClearMaxTimeSlice() {
    maxTimeSlice_ = KORVEL_TIME_NEVER;
    timeSlicing_ = false;
  }
  uint64 GetMaxTimeSlice() const { return maxTimeSlice_; }
  bool IsTimeSlicing() const { return timeSlicing_; }

  // IsTimeSliceExpired: true when time slicing is on and now (the run-time clock in the first
  // form) is at or past the cycle start time plus the maximum time slice; false with time
  // slicing off. Long-running steps ask it between passes and stop early when it is true.
  bool IsTimeSliceExpired() const;
  bool IsTimeSliceExpired(uint64 now) const;

 protected:
  // GetCycleStartTime: the run time at which the current pulse cycle of this node began, as set
  // by the server loop (0 before the first cycle).
  uint64 GetCycleStartTime() const { return cycleStartTime_; }

 private:
  friend class PulseNodeManager;

  enum : int32 { kNoList = -1, kScheduled = 0, kIdle = 1, kDirty = 2, kNumLists = 3 };

  // Only a PulseNodeManager drives a tree: these three are reached through its forwarders.
  void GetPulseTimeAux(uint64 now, uint64& min);
  void PulseAux(uint64 now);
  void SetCycleStartTime(uint64 when) { cycleStartTime_ = when; }

  void Unlink(PulseNode* child);
  void LinkAtFront(PulseNode* child, int32 whichList);
  void LinkSorted(PulseNode* child);

  PulseNode* parent_;
  uint64 aggregateTime_;
  uint64 ownTime_;
  uint64 cycleStartTime_;
  bool ownTimeValid_;
  int32 listIndex_;
  PulseNode* prevSibling_;
  PulseNode* nextSibling_;
  PulseNode* heads_[kNumLists];
  PulseNode* tails_[kNumLists];
  uint64 maxTimeSlice_;
  bool timeSlicing_;
};

// PulseNodeManager: the base of the one class that drives pulse trees (the server loop, which
// derives from it privately). It asks nodes for their next time, sets their cycle start time and
// pulses them; no other class calls these operations. No data.
class PulseNodeManager {
 protected:
  // CallGetPulseTimeAux: brings node's aggregate time up to date (recomputing dirty subtrees) and
  // lowers min to it when it is earlier. Called on each top-level node with the same min,
  // starting from never.
  static void CallGetPulseTimeAux(PulseNode& node, uint64 now, uint64& min) {
    node.GetPulseTimeAux(now, min);
  }
  // CallPulseAux: pulses node when it is due, and every due descendant.
  static void CallPulseAux(PulseNode& node, uint64 now) { node.PulseAux(now); }
  // SetCycleStartTime: the run time at which node's current cycle begins.
  static void SetCycleStartTime(PulseNode& node, uint64 when) { node.SetCycleStartTime(when); }
};

}  // namespace korvel

#endif
