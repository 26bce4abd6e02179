// SharedMemory.cpp: the System V area and its reader/writer semaphore (SharedMemory.h).
#include "korvel/system/SharedMemory.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>

namespace korvel {

namespace {

// The semaphore's value when nobody holds the lock, and what a writer takes.
constexpr int kFreeSemaphoreValue = 10000;

// Linux leaves this union to the caller of semctl.
union SemaphoreArgument {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

}  // namespace

SharedMemory::SharedMemory()
    : _key(0),
      _areaID(-1),
      _semID(-1),
      _area(nullptr),
      _areaSize(0),
      _isLocked(false),
      _isLockedReadOnly(false),
      _createdLocally(false),
      _groupID(-1) {}

SharedMemory::~SharedMemory() { UnsetArea(); }

uint32 SharedMemory::GetKeyForName(const char* name) {
  const uint32 hash = CStringHashFunc(name);
  return (hash != 0) ? hash : 1;
}

bool SharedMemory::IsAcceptableOwner(uint32 ownerUID, uint32 groupID) const {
  if (ownerUID == static_cast<uint32>(geteuid())) return true;
  return (_groupID >= 0) && (groupID == static_cast<uint32>(_groupID));
}

int SharedMemory::CreationMode() const { return (_groupID >= 0) ? 0660 : 0600; }

status_t SharedMemory::FindOrCreateSemaphore() {
  const key_t key = static_cast<key_t>(_key);
  int semID = semget(key, 2, IPC_CREAT | IPC_EXCL | CreationMode());
  if (semID >= 0) {
    if (_groupID >= 0) {
      SemaphoreArgument arg;
      struct semid_ds info;
      arg.buf = &info;
      if (semctl(semID, 0, IPC_STAT, arg) == 0) {
        info.sem_perm.gid = static_cast<gid_t>(_groupID);
        info.sem_perm.mode = 0660;
        arg.buf = &info;
        (void)semctl(semID, 0, IPC_SET, arg);
      }
    }
    if (InitializeSemaphore(semID) != B_NO_ERROR) {
      SemaphoreArgument unused;
      unused.val = 0;
      (void)semctl(semID, 0, IPC_RMID, unused);
      return B_ERROR;
    }
    _semID = semID;
    return B_NO_ERROR;
  }

  semID = semget(key, 2, CreationMode());
  if (semID < 0) return B_ERROR;
  struct semid_ds info;
  SemaphoreArgument arg;
  arg.buf = &info;
  if ((semctl(semID, 0, IPC_STAT, arg) != 0) ||
      (!IsAcceptableOwner(info.sem_perm.uid, info.sem_perm.gid))) {
    return B_ERROR;
  }
  // Its creator may have ended before it set the lock free: whoever comes first does it.
  if (InitializeSemaphore(semID) != B_NO_ERROR) return B_ERROR;
  _semID = semID;
  return B_NO_ERROR;
}

status_t SharedMemory::InitializeSemaphore(int semID) {
  // One atomic operation: only while the second semaphore (the "set free once" mark) is still 0,
  // raise it and set the lock free. Neither is recorded for undo, so they stay after this process.
  struct sembuf ops[3];
  ops[0].sem_num = 1;
  ops[0].sem_op = 0;
  ops[0].sem_flg = IPC_NOWAIT;
  ops[1].sem_num = 1;
  ops[1].sem_op = 1;
  ops[1].sem_flg = 0;
  ops[2].sem_num = 0;
  ops[2].sem_op = static_cast<short>(kFreeSemaphoreValue);
  ops[2].sem_flg = 0;
  while (semop(semID, ops, 3) != 0) {
    if (errno == EAGAIN) return B_NO_ERROR;  // set free before
    if (errno != EINTR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t SharedMemory::FindOrCreateSegment(uint32 createSize) {
  const key_t key = static_cast<key_t>(_key);
  int areaID = shmget(key, 0, CreationMode());
  if ((areaID < 0) && (createSize > 0)) {
    areaID = shmget(key, createSize, IPC_CREAT | IPC_EXCL | CreationMode());
    if (areaID >= 0) {
      _createdLocally = true;
      if (_groupID >= 0) {
        struct shmid_ds info;
        if (shmctl(areaID, IPC_STAT, &info) == 0) {
          info.shm_perm.gid = static_cast<gid_t>(_groupID);
          info.shm_perm.mode = 0660;
          (void)shmctl(areaID, IPC_SET, &info);
        }
      }
    }
  }
  if (areaID < 0) return B_ERROR;
  _areaID = areaID;

  struct shmid_ds info;
  if ((shmctl(areaID, IPC_STAT, &info) != 0) ||
      (!IsAcceptableOwner(info.shm_perm.uid, info.shm_perm.gid))) {
    return B_ERROR;
  }
  void* address = shmat(areaID, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return B_ERROR;
  _area = static_cast<uint8*>(address);
  _areaSize = static_cast<uint32>(info.shm_segsz);
  return B_NO_ERROR;
}

status_t SharedMemory::SetArea(const char* name, uint32 createSize, bool returnLocked) {
  UnsetArea();
  // A private (unnamed) area could never be found again by another process, and its semaphore
  // would stay behind in the system; no caller wants one, so it is refused.
  if (name == nullptr) return B_ERROR;

  _key = GetKeyForName(name);
  if (_areaName.SetCstr(name) != B_NO_ERROR) {
    UnsetArea();
    return B_ERROR;
  }
  if ((FindOrCreateSemaphore() != B_NO_ERROR) || (LockArea(false) != B_NO_ERROR) ||
      (FindOrCreateSegment(createSize) != B_NO_ERROR)) {
    UnsetArea();
    return B_ERROR;
  }
  if (!returnLocked) UnlockArea();
  return B_NO_ERROR;
}

void SharedMemory::UnsetArea() {
  UnlockArea();
  if (_area != nullptr) (void)shmdt(_area);
  _key = 0;
  _areaID = -1;
  _semID = -1;
  _areaName.SetCstr("");
  _area = nullptr;
  _areaSize = 0;
  _createdLocally = false;
}

status_t SharedMemory::DeleteArea() {
  if (_semID < 0) return B_ERROR;
  if ((_isLocked) && (_isLockedReadOnly)) UnlockArea();
  if ((!_isLocked) && (LockArea(false) != B_NO_ERROR)) return B_ERROR;
  if (_areaID >= 0) (void)shmctl(_areaID, IPC_RMID, nullptr);
  SemaphoreArgument unused;
  unused.val = 0;
  (void)semctl(_semID, 0, IPC_RMID, unused);
  // The semaphore is gone, so there is nothing to give back.
  _isLocked = false;
  _isLockedReadOnly = false;
  UnsetArea();
  return B_NO_ERROR;
}

status_t SharedMemory::LockArea(bool readOnly) {
  if (_isLocked) return B_ERROR;
  _isLocked = true;
  _isLockedReadOnly = readOnly;
  if (AdjustSemaphore(static_cast<int16>(readOnly ? -1 : -kFreeSemaphoreValue)) != B_NO_ERROR) {
    _isLocked = false;
    _isLockedReadOnly = false;
    return B_ERROR;
  }
  return B_NO_ERROR;
}

void SharedMemory::UnlockArea() {
  if (!_isLocked) return;
  (void)AdjustSemaphore(static_cast<int16>(_isLockedReadOnly ? 1 : kFreeSemaphoreValue));
  _isLocked = false;
  _isLockedReadOnly = false;
}

status_t SharedMemory::AdjustSemaphore(int16 delta) {
  if (_semID < 0) return B_ERROR;
  struct sembuf op;
  op.sem_num = 0;
  op.sem_op = delta;
  op.sem_flg = SEM_UNDO;
  while (semop(_semID, &op, 1) != 0) {
    if (errno != EINTR) return B_ERROR;
  }
  return B_NO_ERROR;
}

}  // namespace korvel
