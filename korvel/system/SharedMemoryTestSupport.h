// SharedMemoryTestSupport.h: helpers for tests that use real System V areas: whether the kernel
// offers them, names of the test process's own, and removal of an area and its semaphore.
#ifndef KORVEL_SYSTEM_SHAREDMEMORYTESTSUPPORT_H
#define KORVEL_SYSTEM_SHAREDMEMORYTESTSUPPORT_H

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "korvel/system/SharedMemory.h"

namespace korvel {
namespace testing {

// SystemVUnavailableReason: empty when System V semaphores can be made here (some containers
// have no System V IPC at all), else why not.
inline std::string SystemVUnavailableReason() {
  const int probe = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  if (probe < 0) return std::string("System V semaphores refused: ") + strerror(errno);
  semctl(probe, 0, IPC_RMID);
  return std::string();
}

// UniqueAreaName: prefix, this process's id and a running number.
inline std::string UniqueAreaName(const std::string& prefix) {
  static int counter = 0;
  return prefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// RemoveArea: deletes the area of that name and its semaphore (a test that made only the
// semaphore, or whose area cannot be attached, leaves it; it is removed by key).
inline void RemoveArea(const char* name) {
  SharedMemory cleaner;
  if (cleaner.SetArea(name, 0) == B_NO_ERROR) (void)cleaner.DeleteArea();
  const int semID = semget(static_cast<key_t>(SharedMemory::GetKeyForName(name)), 1, 0);
  if (semID >= 0) semctl(semID, 0, IPC_RMID);
}

}  // namespace testing
}  // namespace korvel

#endif
