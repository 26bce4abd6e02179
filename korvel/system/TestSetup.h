// TestSetup.h: the set-up every test program of the library needs, since logging refuses to run
// without a CompleteSetupSystem. A test file includes this header; however many files of one
// program include it, one gtest environment is registered, and it holds one CompleteSetupSystem
// from before the first test until after the last.
//
// A death test that must run without set-up calls korvel::testing::ReleaseTestSetup() inside the
// death statement, where it only affects the child process.
#ifndef KORVEL_SYSTEM_TESTSETUP_H
#define KORVEL_SYSTEM_TESTSETUP_H

#include <gtest/gtest.h>

#include "korvel/system/SetupSystem.h"

namespace korvel {
namespace testing {

class SetupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (_setup == nullptr) _setup = new CompleteSetupSystem;
  }
  void TearDown() override { Release(); }
  void Release() {
    delete _setup;
    _setup = nullptr;
  }

 private:
  CompleteSetupSystem* _setup = nullptr;
};

// The one environment of the program; gtest owns and deletes it.
inline SetupEnvironment* const gSetupEnvironment =
    static_cast<SetupEnvironment*>(::testing::AddGlobalTestEnvironment(new SetupEnvironment));

// ReleaseTestSetup: destroys the program's CompleteSetupSystem (only for death tests).
inline void ReleaseTestSetup() { gSetupEnvironment->Release(); }

}  // namespace testing
}  // namespace korvel

#endif
