// SetupSystem.h: the objects a program creates first thing in main to make the library usable,
// and the process-wide lock they publish.
//
// Every program starts with
//   int main(int argc, char** argv) { korvel::CompleteSetupSystem css; ... }
// Logging refuses to run (and ends the process) while no CompleteSetupSystem exists.
#ifndef KORVEL_SYSTEM_SETUPSYSTEM_H
#define KORVEL_SYSTEM_SETUPSYSTEM_H

#include "korvel/system/RecursiveLock.h"

namespace korvel {

// GetGlobalKorvelLock: the recursive process-wide lock guarding the pool registry, logging and the
// other process-wide tables, or null while no ThreadSetupSystem exists. Callers lock it only when
// the pointer is not null (a disabled lock locks as a no-op).
RecursiveLock* GetGlobalKorvelLock();

// SetupSystem: the base of the set-up objects; it only gives them a virtual destructor.
class SetupSystem {
 public:
  SetupSystem() = default;
  virtual ~SetupSystem();
  SetupSystem(const SetupSystem&) = delete;
  SetupSystem& operator=(const SetupSystem&) = delete;
};

// ThreadSetupSystem: the first instance decides whether the process is single-threaded (true turns
// every lock built afterwards into a no-op) and publishes its own lock as the global lock; later
// instances change nothing global. When the last instance goes, the global lock pointer is null.
// Instances are made and destroyed on the main thread only.
class ThreadSetupSystem : public SetupSystem {
 public:
  explicit ThreadSetupSystem(bool singleThreadOnly = false);
  ~ThreadSetupSystem() override;

 private:
  RecursiveLock _lock;
};

// NetworkSetupSystem: the first instance ignores SIGPIPE, so that a write to a broken connection
// fails with an error instead of ending the process. SIGPIPE stays ignored afterwards.
class NetworkSetupSystem : public SetupSystem {
 public:
  NetworkSetupSystem();
  ~NetworkSetupSystem() override;
};

// MathSetupSystem: nothing to set up on this platform; kept so that programs read the same
// everywhere.
class MathSetupSystem : public SetupSystem {
 public:
  MathSetupSystem() = default;
  ~MathSetupSystem() override;
};

// CompleteSetupSystem: everything a program needs, built in the order network, threads, math. The
// destructor first empties every object pool, then tears the members down in reverse order.
class CompleteSetupSystem : public SetupSystem {
 public:
  explicit CompleteSetupSystem(bool singleThreadOnly = false);
  ~CompleteSetupSystem() override;

 private:
  NetworkSetupSystem _network;
  ThreadSetupSystem _threads;
  MathSetupSystem _math;
};

}  // namespace korvel

#endif
