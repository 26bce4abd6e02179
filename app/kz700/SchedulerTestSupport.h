// SchedulerTestSupport.h: a scheduler owner that records what the scheduler asks of it: the
// commands to DSPs, the cleared caches and the values reported as changed locally.
#ifndef VEXO_KZ700_SCHEDULERTESTSUPPORT_H
#define VEXO_KZ700_SCHEDULERTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"

namespace vexo {
namespace testing {

// Captures the outgoing virtual calls of a KZ700 subscription scheduler in plain vectors and
// counters, so that a test can drive the scheduler and then compare what it asked for. Address
// sets are walked into lists during the call itself, so the records do not depend on the sets
// afterwards. Records pile up in call order until Forget empties them, which lets a test separate
// its setup from the step it checks.
struct SentCommand {
  uint8 dsp;
  uint32 command;
  Addresses addresses;
};

struct ReportedValue {
  ControlPointAddress address;
  ControlPointValue value;
};

class RecordingScheduler : public KZ700SubscriptionScheduler {
 public:
  void SendCommandToDSPs(uint8 dsp, uint32 command, const IControlPointAddressSet& addresses,
                         uint8) override {
    sent.push_back({dsp, command, Walk(addresses)});
  }
  void BatchSendBeginning() override { batches++; }
  void ClearCachedValues(const IControlPointAddressSet& addresses) override {
    for (const ControlPointAddress& a : Walk(addresses)) cleared.push_back(a);
  }
  void ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                   const IControlPointValueSet& values) override {
    // Counted before the iterators are obtained, so a report whose sets cannot be iterated still
    // shows up in reports while adding nothing to reported.
    reports++;
    ControlPointAddressSetIterator ait;
    ControlPointValueSetIterator vit;
    if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
        values.GetIterator(vit) != korvel::B_NO_ERROR) {
      return;
    }
    for (const ControlPointAddress* a = ait.GetNextAddress(); a; a = ait.GetNextAddress()) {
      // Addresses and values are paired by position. When the value set runs out first, the
      // remaining addresses are recorded with a default-constructed value.
      const ControlPointValue* v = vit.GetNextValue();
      reported.push_back({*a, v ? *v : ControlPointValue()});
    }
  }
  void RecallCue(int16 player, uint32 id) override { recalls.push_back({player, id}); }
  // Stored as the complement to tell a subcue from a cue in the same list: subcue 5 is recorded as
  // 0xFFFFFFFA, cue 5 as 5.
  void RecallSubcue(int16 player, uint32 id) override { recalls.push_back({player, ~id}); }
  void InvalidateSchedulerPulseTime() override { pulseInvalidations++; }
  bool IsInVirtualSubcueRecall() const override { return inSubcueRecall; }

  // Leaves recalls, pulseInvalidations and inSubcueRecall as they are; a test that reuses the
  // object must allow for their earlier contents.
  void Forget() {
    sent.clear();
    cleared.clear();
    reported.clear();
    reports = 0;
    batches = 0;
  }
  // The last value reported for address, or null.
  const ControlPointValue* Reported(const ControlPointAddress& address) const {
    // Searched from the back because an address may be reported repeatedly. The returned pointer
    // points into reported, so the next report or Forget can invalidate it.
    for (auto it = reported.rbegin(); it != reported.rend(); ++it) {
      if (it->address == address) return &it->value;
    }
    return nullptr;
  }

  using KZ700SubscriptionScheduler::ExecutePlannedMoves;
  using KZ700SubscriptionScheduler::PlanMove;

  std::vector<SentCommand> sent;
  Addresses cleared;
  std::vector<ReportedValue> reported;
  std::vector<std::pair<int16, uint32>> recalls;
  int reports = 0;
  int batches = 0;
  int pulseInvalidations = 0;
  bool inSubcueRecall = false;
};

}  // namespace testing
}  // namespace vexo

#endif
