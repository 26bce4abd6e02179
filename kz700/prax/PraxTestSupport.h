// PraxTestSupport.h: what the tests of this folder share: a scope that makes korvel's
// accounting routine refuse every allocation, and one that collects the alerts raised.
#ifndef KZ700_PRAX_PRAXTESTSUPPORT_H
#define KZ700_PRAX_PRAXTESTSUPPORT_H

#include <string>

#include "korvel/system/AllocatorTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "kz700/prax/PraxAlert.h"

namespace prax {
namespace testing {

// RefusingScope: while it lives, the installed policy refuses every accounting allocation.
class RefusingScope {
 public:
  RefusingScope() : policy_(new korvel::testing::RecordingAllocator), installed_(policy_) {
    policy_->refuse = true;
  }
  korvel::uint32 NumRefused() const { return policy_->numAllocateCalls; }

 private:
  korvel::Ref<korvel::testing::RecordingAllocator> policy_;
  korvel::testing::ScopedGlobalAllocator installed_;
};

// AlertCollector: while it lives, alerts are appended to Texts() instead of being printed.
class AlertCollector {
 public:
  AlertCollector() { old_ = PRAX_SetAlertFunc(&AlertCollector::Collect); }
  ~AlertCollector() {
    PRAX_SetAlertFunc(old_);
    Texts().clear();
  }
  static std::string& Texts() {
    static std::string texts;
    return texts;
  }

 private:
  static void Collect(const char* text) { Texts() += text; }
  PraxAlertFunc old_;
};

}  // namespace testing
}  // namespace prax

#endif
