#include "korvel/system/SetupSystem.h"

#include <signal.h>

#include "korvel/util/ObjectPool.h"

namespace korvel {

bool _korvelSingleThreadOnly = false;

namespace {
// Set-up objects are made and destroyed on the main thread before and after any other thread
// exists, so plain counters are enough.
int gThreadSetupCount = 0;
int gNetworkSetupCount = 0;
RecursiveLock* gGlobalLock = nullptr;
}  // namespace

RecursiveLock* GetGlobalKorvelLock() { return gGlobalLock; }

SetupSystem::~SetupSystem() = default;

ThreadSetupSystem::ThreadSetupSystem(bool singleThreadOnly) {
  if (++gThreadSetupCount == 1) {
    _korvelSingleThreadOnly = singleThreadOnly;
    if (singleThreadOnly) _lock.SetEnabled(false);
    gGlobalLock = &_lock;
  }
}

ThreadSetupSystem::~ThreadSetupSystem() {
  if (--gThreadSetupCount == 0) gGlobalLock = nullptr;
}

NetworkSetupSystem::NetworkSetupSystem() {
  if (++gNetworkSetupCount == 1) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  }
}

NetworkSetupSystem::~NetworkSetupSystem() { --gNetworkSetupCount; }

MathSetupSystem::~MathSetupSystem() = default;

CompleteSetupSystem::CompleteSetupSystem(bool singleThreadOnly) : _threads(singleThreadOnly) {}

CompleteSetupSystem::~CompleteSetupSystem() {
  AbstractObjectRecycler::GlobalFlushAllCachedObjects();
}

}  // namespace korvel
