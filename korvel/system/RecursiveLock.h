// RecursiveLock.h: the lock object behind every lock of the library (the global lock, each object
// pool, the run-time clock, the thread queues). It is a recursive mutex that can be switched off:
// a process set up as single-threaded builds its locks disabled, and a disabled lock costs nothing.
#ifndef KORVEL_SYSTEM_RECURSIVELOCK_H
#define KORVEL_SYSTEM_RECURSIVELOCK_H

#include <atomic>
#include <mutex>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// False until the first ThreadSetupSystem stores its argument here; true means the process promised
// to use the library from one thread only, so locks built from then on are disabled. Defined with
// the set-up objects.
extern bool _korvelSingleThreadOnly;

// RecursiveLock: a recursive mutex with an enabled flag. The flag is fixed at construction (enabled
// unless the process is single-threaded at that moment); a thread may lock it again while holding
// it and must unlock it as many times.
class RecursiveLock {
 public:
  RecursiveLock() : _enabled(!_korvelSingleThreadOnly) {}

  // Clears the flag first, so that a late Unlock during teardown does not touch a dying mutex.
  ~RecursiveLock() { _enabled = false; }

  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  // Lock: blocks until this thread holds the mutex; does nothing when disabled. Returns 0.
  status_t Lock() const {
    if (_enabled) _mutex.lock();
    return B_NO_ERROR;
  }

  // Unlock: releases one hold of the mutex; does nothing when disabled. Returns 0.
  status_t Unlock() const {
    if (_enabled) _mutex.unlock();
    return B_NO_ERROR;
  }

  bool IsEnabled() const { return _enabled; }

  // SetEnabled: only the set-up code turns a lock off, before any thread can hold it.
  void SetEnabled(bool enabled) { _enabled = enabled; }

 private:
  std::atomic<bool> _enabled;
  mutable std::recursive_mutex _mutex;
};

// RecursiveLockGuard: holds a lock for one scope. A null lock pointer is allowed and means "no
// lock", which is what callers of the global lock see before the process is set up.
class RecursiveLockGuard {
 public:
  explicit RecursiveLockGuard(const RecursiveLock* lock) : _lock(lock) {
    if (_lock) _lock->Lock();
  }
  explicit RecursiveLockGuard(const RecursiveLock& lock) : RecursiveLockGuard(&lock) {}
  ~RecursiveLockGuard() {
    if (_lock) _lock->Unlock();
  }
  RecursiveLockGuard(const RecursiveLockGuard&) = delete;
  RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

 private:
  const RecursiveLock* _lock;
};

}  // namespace korvel

#endif
