#include "korvel/util/PulseNode.h"

#include <algorithm>

#include "korvel/system/Time.h"

namespace korvel {

PulseNode::PulseNode()
    : parent_(nullptr),
      aggregateTime_(KORVEL_TIME_NEVER),
      ownTime_(KORVEL_TIME_NEVER),
      cycleStartTime_(0),
      ownTimeValid_(false),
      listIndex_(kNoList),
      prevSibling_(nullptr),
      nextSibling_(nullptr),
      heads_{nullptr, nullptr, nullptr},
      tails_{nullptr, nullptr, nullptr},
      maxTimeSlice_(KORVEL_TIME_NEVER),
      timeSlicing_(false) {}

PulseNode::~PulseNode() {
  if (parent_ != nullptr) (void)parent_->RemovePulseChild(this);
  ClearPulseChildren();
}

uint64 PulseNode::GetPulseTime(uint64 /*now*/, uint64 /*prevResult*/) { return KORVEL_TIME_NEVER; }

void PulseNode::Pulse(uint64 /*now*/, uint64 /*scheduledTime*/) {}

status_t PulseNode::PutPulseChild(PulseNode* child) {
  if (child == nullptr) return B_ERROR;
  // A node under its own descendant would make every walk of the tree loop forever.
  for (const PulseNode* n = this; n != nullptr; n = n->parent_) {
    if (n == child) return B_ERROR;
  }
  if (child->parent_ != nullptr) (void)child->parent_->RemovePulseChild(child);
  child->parent_ = this;
  ReschedulePulseChild(child, kDirty);
  return B_NO_ERROR;
}

status_t PulseNode::RemovePulseChild(PulseNode* child) {
  if (child == nullptr || child->parent_ != this) return B_ERROR;
  const bool wasEarliest = (child == heads_[kScheduled]);
  ReschedulePulseChild(child, kNoList);
  child->parent_ = nullptr;
  child->ownTimeValid_ = false;
  // This node's aggregate time came from that child, so it must be recomputed.
  if (wasEarliest && parent_ != nullptr) parent_->ReschedulePulseChild(this, kDirty);
  return B_NO_ERROR;
}

void PulseNode::ClearPulseChildren() {
  for (int32 list = 0; list < kNumLists; list++) {
    while (heads_[list] != nullptr) (void)RemovePulseChild(heads_[list]);
  }
}

void PulseNode::InvalidatePulseTime(bool clearPrevResult) {
  if (!ownTimeValid_) return;
  ownTimeValid_ = false;
  if (clearPrevResult) ownTime_ = KORVEL_TIME_NEVER;
  if (parent_ != nullptr) parent_->ReschedulePulseChild(this, kDirty);
}

void PulseNode::ReschedulePulseChild(PulseNode* child, int32 whichList) {
  if (child == nullptr || child->parent_ != this) return;
  if (whichList < kNoList || whichList >= kNumLists) whichList = kNoList;
  // An unordered list needs no change; the scheduled list is always re-sorted.
  if (child->listIndex_ == whichList && whichList != kScheduled) return;
  if (child->listIndex_ != kNoList) Unlink(child);
  child->listIndex_ = whichList;
  switch (whichList) {
    case kScheduled:
      LinkSorted(child);
      break;
    case kIdle:
    case kDirty:
      LinkAtFront(child, whichList);
      break;
    default:
      break;
  }
  // A cycle only descends into dirty lists, so a node with a dirty child must itself be dirty in
  // its parent, or a change deeper than the top two levels would never be seen.
  if (whichList == kDirty && parent_ != nullptr && listIndex_ != kDirty) {
    parent_->ReschedulePulseChild(this, kDirty);
  }
}

void PulseNode::Unlink(PulseNode* child) {
  const int32 list = child->listIndex_;
  if (child->prevSibling_ != nullptr) {
    child->prevSibling_->nextSibling_ = child->nextSibling_;
  } else {
    heads_[list] = child->nextSibling_;
  }
  if (child->nextSibling_ != nullptr) {
    child->nextSibling_->prevSibling_ = child->prevSibling_;
  } else {
    tails_[list] = child->prevSibling_;
  }
  child->prevSibling_ = nullptr;
  child->nextSibling_ = nullptr;
  child->listIndex_ = kNoList;
}

void PulseNode::LinkAtFront(PulseNode* child, int32 whichList) {
  child->prevSibling_ = nullptr;
  child->nextSibling_ = heads_[whichList];
  if (heads_[whichList] != nullptr) {
    heads_[whichList]->prevSibling_ = child;
  } else {
    tails_[whichList] = child;
  }
  heads_[whichList] = child;
}

void PulseNode::LinkSorted(PulseNode* child) {
  PulseNode*& head = heads_[kScheduled];
  PulseNode*& tail = tails_[kScheduled];
  const uint64 t = child->aggregateTime_;
  if (head == nullptr) {
    child->prevSibling_ = nullptr;
    child->nextSibling_ = nullptr;
    head = child;
    tail = child;
  } else if (t >= tail->aggregateTime_) {
    child->prevSibling_ = tail;
    child->nextSibling_ = nullptr;
    tail->nextSibling_ = child;
    tail = child;
  } else {
    // The tail's time is above t, so the walk stops at the tail at the latest.
    PulseNode* n = head;
    while (n->aggregateTime_ < t) n = n->nextSibling_;
    child->prevSibling_ = n->prevSibling_;
    child->nextSibling_ = n;
    if (n->prevSibling_ != nullptr) {
      n->prevSibling_->nextSibling_ = child;
    } else {
      head = child;
    }
    n->prevSibling_ = child;
  }
}

void PulseNode::GetPulseTimeAux(uint64 now, uint64& min) {
  if (!ownTimeValid_) {
    ownTimeValid_ = true;
    ownTime_ = GetPulseTime(now, ownTime_);
  }
  // Each call moves that child into the scheduled or the idle list.
  while (heads_[kDirty] != nullptr) heads_[kDirty]->GetPulseTimeAux(now, min);

  const uint64 childTime =
      (heads_[kScheduled] != nullptr) ? heads_[kScheduled]->aggregateTime_ : KORVEL_TIME_NEVER;
  const uint64 previous = aggregateTime_;
  aggregateTime_ = std::min(ownTime_, childTime);
  if (parent_ != nullptr && (listIndex_ == kDirty || aggregateTime_ != previous)) {
    parent_->ReschedulePulseChild(this, (aggregateTime_ == KORVEL_TIME_NEVER) ? kIdle : kScheduled);
  }
  if (aggregateTime_ < min) min = aggregateTime_;
}

void PulseNode::PulseAux(uint64 now) {
  if (ownTimeValid_ && now >= ownTime_) {
    Pulse(now, ownTime_);
    ownTimeValid_ = false;
  }
  // Each call moves that child into the dirty list, so the head is read again every time.
  while (heads_[kScheduled] != nullptr && heads_[kScheduled]->aggregateTime_ <= now) {
    heads_[kScheduled]->PulseAux(now);
  }
  if (parent_ != nullptr) parent_->ReschedulePulseChild(this, kDirty);
}

bool PulseNode::IsTimeSliceExpired() const { return IsTimeSliceExpired(GetRunTime64()); }

bool PulseNode::IsTimeSliceExpired(uint64 now) const {
  if (!timeSlicing_) return false;
  const uint64 end = (maxTimeSlice_ > KORVEL_TIME_NEVER - cycleStartTime_)
                         ? KORVEL_TIME_NEVER
                         : cycleStartTime_ + maxTimeSlice_;
  return now >= end;
}

}  // namespace korvel
