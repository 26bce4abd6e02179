// SharedMemory.h: a named block of memory shared by cooperating processes on this machine, with a
// lock over it that many readers or one writer hold at a time.
#ifndef KORVEL_SYSTEM_SHAREDMEMORY_H
#define KORVEL_SYSTEM_SHAREDMEMORY_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// SharedMemory: one System V shared-memory segment and one System V semaphore, both found again by
// every process from the same name (the IPC key is a hash of the name, see GetKeyForName), so
// unrelated programs meet without exchanging identifiers.
//
// Locking rule: the first semaphore of the set is the lock across processes. It starts at 10000
// (free), set so by whoever first finds it unset (the second semaphore marks that it was), so a
// creator that ends between making the set and setting it free leaves no lock taken for ever. A
// reader takes 1, a writer takes all 10000, and a request waits while fewer are left than it
// takes. So up to 10000 readers hold it together and a writer excludes everyone. Every take is recorded with
// SEM_UNDO, so the system gives back what a process still holds when it ends. Finding or creating
// the segment runs under the writer lock, so two processes creating one area do not race. One
// object holds at most one lock at a time; an object has no lock of its own and belongs to one
// thread.
//
// Access: the segment and the semaphore are created readable and writable by their owner only
// (0600), or by the owner and one group (0660) when SetAccessGroup named one. An existing segment
// or semaphore whose owner is not this process's effective user (nor, when a group is configured,
// whose group is not that group) is refused, so another user cannot plant an area for us to trust.
//
// The segment and the semaphore outlive every process until one calls DeleteArea.
class SharedMemory {
 public:
  // A new object has no area.
  SharedMemory();
  // Detaches (UnsetArea); the area stays in the system.
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // SetArea: detaches from any current area, then finds or creates the semaphore and the segment
  // of name. createSize is the byte size of a segment to create when none exists yet (0: only
  // attach to an existing one); an existing segment keeps its size. With returnLocked the call
  // returns holding the writer lock, otherwise unlocked. -1, with no area set, on any failure,
  // including a null name (no private areas) and an area owned by someone else.
  status_t SetArea(const char* name, uint32 createSize = 0, bool returnLocked = false);

  // UnsetArea: releases the lock if held, detaches the segment and forgets the area. The segment
  // and the semaphore stay in the system for other processes.
  void UnsetArea();

  // DeleteArea: takes the writer lock, removes the segment and the semaphore from the system and
  // forgets the area. -1 when there is no area or the writer lock cannot be taken.
  status_t DeleteArea();

  // LockArea: takes the reader lock (readOnly) or the writer lock, waiting as long as needed. -1
  // when this object already holds a lock (the lock held is kept) or the system call fails.
  status_t LockArea(bool readOnly);
  status_t LockAreaReadOnly() { return LockArea(true); }
  status_t LockAreaReadWrite() { return LockArea(false); }

  // UnlockArea: gives back the lock this object holds; nothing when it holds none.
  void UnlockArea();

  // AdjustSemaphore: one SEM_UNDO operation on the semaphore by delta, retried while interrupted
  // by a signal. -1 when there is no semaphore or the operation fails.
  status_t AdjustSemaphore(int16 delta);

  // The attached area: its address (null when none), size in bytes as the system reports it, name
  // and IPC key (0 when none).
  uint8* GetAreaPointer() const { return _area; }
  uint32 GetAreaSize() const { return _areaSize; }
  const String& GetAreaName() const { return _areaName; }
  uint32 GetAreaKey() const { return _key; }
  bool IsLocked() const { return _isLocked; }
  bool IsLockedReadOnly() const { return _isLockedReadOnly; }
  // IsCreatedLocally: this object created the segment (it was filled with zeros by the system).
  bool IsCreatedLocally() const { return _createdLocally; }

  // SetAccessGroup: a group ID (>= 0) whose members share the areas this object creates or
  // attaches to (mode 0660); -1, the default, means owner only. Takes effect at the next SetArea.
  void SetAccessGroup(int64 groupID) { _groupID = groupID; }
  int64 GetAccessGroup() const { return _groupID; }

  // GetKeyForName: the IPC key of an area name: CStringHashFunc(name), or 1 when that is 0.
  static uint32 GetKeyForName(const char* name);

 private:
  // IsAcceptableOwner: whether an IPC object with that owner and group may be used.
  bool IsAcceptableOwner(uint32 ownerUID, uint32 groupID) const;
  int CreationMode() const;
  status_t FindOrCreateSemaphore();
  // InitializeSemaphore: sets the lock of semID free unless someone did so before.
  static status_t InitializeSemaphore(int semID);
  status_t FindOrCreateSegment(uint32 createSize);

  uint32 _key;
  int32 _areaID;
  int32 _semID;
  String _areaName;
  uint8* _area;
  uint32 _areaSize;
  bool _isLocked;
  bool _isLockedReadOnly;
  bool _createdLocally;
  int64 _groupID;
};

}  // namespace korvel

#endif
