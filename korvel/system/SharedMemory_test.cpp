/*
 * Runs SharedMemory against the kernel's real System V segments and semaphores, within one process
 * and between a parent and a forked child. The tests look up the semaphore by key and read its
 * value from the kernel, so they see the lock itself and not just the flags an object keeps. A
 * child reports through its exit code, which Reap hands to the parent. Where order matters, the
 * parent waits until the kernel counts a blocked process before it changes the shared bytes or
 * lets go of the lock.
 */
#include "korvel/system/SharedMemory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Every test works on areas with names of its own process, so parallel runs never meet, and
// removes them from the system afterwards.
class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Probe with a private semaphore: some containers have no System V IPC at all.
    const int probe = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (probe < 0) {
      // The skip returns from SetUp with _name still empty, which is how TearDown knows that there
      // is nothing to remove.
      GTEST_SKIP() << "System V semaphores refused by this kernel: " << strerror(errno);
    }
    // System V objects outlive the process, so the probe has to be removed by hand.
    semctl(probe, 0, IPC_RMID);
    static int counter = 0;
    _name = "korvel-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }

  void TearDown() override {
    if (_name.empty()) return;
    SharedMemory cleaner;
    // Size 0 keeps the cleanup from creating a segment. SetArea still makes a semaphore when none
    // exists, and if it then fails for want of a segment, the removal by key below takes that
    // semaphore away.
    if (cleaner.SetArea(_name.c_str(), 0) == B_NO_ERROR) cleaner.DeleteArea();
    // A test that made only the semaphore (no segment) leaves it; remove it by key.
    const int semID = semget(static_cast<key_t>(SharedMemory::GetKeyForName(_name.c_str())), 1, 0);
    // Asking semget for no permission bits finds the set even when SharedMemory refuses its owner.
    if (semID >= 0) semctl(semID, 0, IPC_RMID);
  }

  // Reads semaphore 0, the lock: 10000 is free, 0 is held by a writer. Asking for 1 semaphore also
  // finds a set of 2, since only a request for more than the set holds is refused. Returns -1 when
  // there is no set.
  int SemaphoreValue(const SharedMemory& area) const {
    const int semID = semget(static_cast<key_t>(area.GetAreaKey()), 1, 0);
    return (semID >= 0) ? semctl(semID, 0, GETVAL) : -1;
  }

  // WaitForWaiters: whether a process is blocked on the area's semaphore within tries × 1 ms.
  bool WaitForWaiters(const SharedMemory& area, int tries = 5000) const {
    // GETNCNT counts the processes waiting for semaphore 0 to rise, whether they block in LockArea
    // or in the writer lock that SetArea takes.
    const int semID = semget(static_cast<key_t>(area.GetAreaKey()), 1, 0);
    for (int i = 0; i < tries; i++) {
      if ((semID >= 0) && (semctl(semID, 0, GETNCNT) > 0)) return true;
      usleep(1000);
    }
    return false;
  }

  // A child ended by a signal, such as a crash or an alarm, gives -1 and so cannot pass for exit
  // code 0.
  static int Reap(pid_t child) {
    int status = -1;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string _name;
};

TEST(SharedMemoryKey, IsTheNameHashAndTheSimulatorAreaKeyIsFixed) {
  // Pins the exact key: a changed hash would keep programs using the old one from meeting at the
  // same area.
  EXPECT_EQ(0x0B3E06B0u, SharedMemory::GetKeyForName("VirtualKZ-0"));
  EXPECT_EQ(1u, SharedMemory::GetKeyForName(""));  // a hash of 0 becomes 1
}

TEST(SharedMemoryObject, StartsWithoutAnArea) {
  SharedMemory area;
  EXPECT_EQ(nullptr, area.GetAreaPointer());
  EXPECT_EQ(0u, area.GetAreaSize());
  EXPECT_EQ(0u, area.GetAreaKey());
  EXPECT_TRUE(area.GetAreaName().IsEmpty());
  EXPECT_FALSE(area.IsLocked());
  // With no semaphore AdjustSemaphore fails, and LockArea takes back the flags it had set in
  // advance.
  EXPECT_EQ(B_ERROR, area.LockArea(true));
  EXPECT_EQ(B_ERROR, area.DeleteArea());
  EXPECT_EQ(B_ERROR, area.AdjustSemaphore(1));
  EXPECT_EQ(B_ERROR, area.SetArea(nullptr, 100));
}

TEST_F(SharedMemoryTest, TwoObjectsOfOneNameShareBytes) {
  SharedMemory a, b;
  ASSERT_EQ(B_NO_ERROR, a.SetArea(_name.c_str(), 4096));
  EXPECT_TRUE(a.IsCreatedLocally());
  EXPECT_FALSE(a.IsLocked());
  EXPECT_EQ(10000, SemaphoreValue(a));  // a fresh semaphore starts free
  ASSERT_EQ(B_NO_ERROR, b.SetArea(_name.c_str(), 0));
  EXPECT_FALSE(b.IsCreatedLocally());
  EXPECT_STREQ(_name.c_str(), b.GetAreaName().Cstr());
  EXPECT_EQ(0, a.GetAreaPointer()[100]);  // a new segment is filled with zeros
  strcpy(reinterpret_cast<char*>(a.GetAreaPointer()), "hello");
  // Each object attaches the segment for itself, so the text written through one mapping is read
  // through another.
  EXPECT_STREQ("hello", reinterpret_cast<const char*>(b.GetAreaPointer()));
}

TEST_F(SharedMemoryTest, AttachingOnlyFailsWhenNoAreaExists) {
  SharedMemory area;
  // The semaphore is made and locked before the segment is looked for, so this failure leaves a
  // free semaphore behind for TearDown.
  EXPECT_EQ(B_ERROR, area.SetArea(_name.c_str(), 0));
  EXPECT_EQ(nullptr, area.GetAreaPointer());
  EXPECT_EQ(0u, area.GetAreaKey());
}

TEST_F(SharedMemoryTest, AnExistingAreaKeepsItsSize) {
  SharedMemory a, b;
  ASSERT_EQ(B_NO_ERROR, a.SetArea(_name.c_str(), 1000));
  EXPECT_EQ(1000u, a.GetAreaSize());
  // The existing segment is looked up first, with size 0, so 50000 never reaches the kernel.
  ASSERT_EQ(B_NO_ERROR, b.SetArea(_name.c_str(), 50000));
  EXPECT_EQ(1000u, b.GetAreaSize());
}

TEST_F(SharedMemoryTest, AreasAreCreatedForTheOwnerOnly) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  const int shmID = shmget(static_cast<key_t>(area.GetAreaKey()), 0, 0);
  ASSERT_GE(shmID, 0);
  struct shmid_ds shmInfo;
  ASSERT_EQ(0, shmctl(shmID, IPC_STAT, &shmInfo));
  // The mask drops the status bits that the kernel keeps in the same mode field.
  EXPECT_EQ(0600, shmInfo.shm_perm.mode & 0777);
  const int semID = semget(static_cast<key_t>(area.GetAreaKey()), 1, 0);
  ASSERT_GE(semID, 0);
  struct semid_ds semInfo;
  ASSERT_EQ(0, semctl(semID, 0, IPC_STAT, &semInfo));
  EXPECT_EQ(0600, semInfo.sem_perm.mode & 0777);
}

TEST_F(SharedMemoryTest, AConfiguredGroupSharesTheArea) {
  SharedMemory area;
  // Must come before SetArea, which reads the group both for the creation mode and for the step
  // that assigns the new objects to it.
  area.SetAccessGroup(static_cast<int64>(getegid()));
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  const int shmID = shmget(static_cast<key_t>(area.GetAreaKey()), 0, 0);
  ASSERT_GE(shmID, 0);
  struct shmid_ds shmInfo;
  ASSERT_EQ(0, shmctl(shmID, IPC_STAT, &shmInfo));
  EXPECT_EQ(0660, shmInfo.shm_perm.mode & 0777);
  EXPECT_EQ(getegid(), shmInfo.shm_perm.gid);
  const int semID = semget(static_cast<key_t>(area.GetAreaKey()), 1, 0);
  ASSERT_GE(semID, 0);
  struct semid_ds semInfo;
  ASSERT_EQ(0, semctl(semID, 0, IPC_STAT, &semInfo));
  EXPECT_EQ(0660, semInfo.sem_perm.mode & 0777);
  EXPECT_EQ(10000, SemaphoreValue(area));
}

TEST_F(SharedMemoryTest, ReturnLockedHoldsTheWriterLock) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64, true));
  EXPECT_TRUE(area.IsLocked());
  EXPECT_FALSE(area.IsLockedReadOnly());
  EXPECT_EQ(0, SemaphoreValue(area));
  area.UnlockArea();
  EXPECT_EQ(10000, SemaphoreValue(area));
}

TEST_F(SharedMemoryTest, ReadersShareTheLockAndASecondLockOnOneObjectFails) {
  SharedMemory a, b;
  ASSERT_EQ(B_NO_ERROR, a.SetArea(_name.c_str(), 64));
  ASSERT_EQ(B_NO_ERROR, b.SetArea(_name.c_str(), 0));
  ASSERT_EQ(B_NO_ERROR, a.LockArea(true));
  ASSERT_EQ(B_NO_ERROR, b.LockArea(true));
  // Two readers took 1 each: 10000 - 1 - 1 = 9998. The semaphore counts holds, so two objects in
  // one process weigh as much as two processes.
  EXPECT_EQ(9998, SemaphoreValue(a));
  // Refused by the _isLocked check before the semaphore is touched; otherwise the object would
  // wait for its own reader lock for ever.
  EXPECT_EQ(B_ERROR, a.LockArea(false));  // no counting: the reader lock stays
  EXPECT_TRUE(a.IsLockedReadOnly());
  a.UnlockArea();
  b.UnlockArea();
  EXPECT_EQ(10000, SemaphoreValue(a));
}

TEST_F(SharedMemoryTest, AReaderInAnotherProcessWaitsForTheWriter) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  // attached tells the parent that the child has its area, and go tells the child that the parent
  // holds the writer lock.
  int attached[2], go[2];
  ASSERT_EQ(0, pipe(attached));
  ASSERT_EQ(0, pipe(go));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory mine;
    // Each failing step has its own exit code, so the value from Reap shows where the child
    // stopped.
    if (mine.SetArea(_name.c_str(), 0) != B_NO_ERROR) _exit(2);
    char c = 'a';
    if ((write(attached[1], &c, 1) != 1) || (read(go[0], &c, 1) != 1)) _exit(4);
    if (mine.LockArea(true) != B_NO_ERROR) _exit(3);
    // The writer finished its update before letting go, so the reader sees all of it.
    _exit((strcmp(reinterpret_cast<const char*>(mine.GetAreaPointer()), "written") == 0) ? 0 : 1);
  }
  char c = 0;
  // SetArea takes the writer lock itself. Locking before the child is through it could block the
  // child there, and the test would then not exercise the reader's LockArea.
  ASSERT_EQ(1, read(attached[0], &c, 1));
  ASSERT_EQ(B_NO_ERROR, area.LockArea(false));
  ASSERT_EQ(1, write(go[1], &c, 1));
  // The text is written only once the child is blocked, so a reader that failed to wait would find
  // zeros and exit with 1.
  ASSERT_TRUE(WaitForWaiters(area));
  strcpy(reinterpret_cast<char*>(area.GetAreaPointer()), "written");
  area.UnlockArea();
  EXPECT_EQ(0, Reap(child));
  for (int fd : {attached[0], attached[1], go[0], go[1]}) close(fd);
}

TEST_F(SharedMemoryTest, AWriterWaitsForAReaderInAnotherProcess) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  ASSERT_EQ(B_NO_ERROR, area.LockArea(true));
  // The child inherits a copy of area that is flagged as locked. Leaving by _exit skips its
  // destructor, which would otherwise give back a hold that belongs to the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory mine;
    // SetArea takes the writer lock, so it waits here for the reader.
    if (mine.SetArea(_name.c_str(), 0) != B_NO_ERROR) _exit(2);
    _exit((strcmp(reinterpret_cast<const char*>(mine.GetAreaPointer()), "reader done") == 0) ? 0
                                                                                             : 1);
  }
  // The reader leaves 9999, fewer than the 10000 a writer takes, so the child has to wait.
  ASSERT_TRUE(WaitForWaiters(area));
  // The lock is advisory and does not stop a reader from writing; the test uses this to leave a
  // mark before it lets go.
  strcpy(reinterpret_cast<char*>(area.GetAreaPointer()), "reader done");
  area.UnlockArea();
  EXPECT_EQ(0, Reap(child));
}

TEST_F(SharedMemoryTest, ALockHeldByAProcessThatEndsIsGivenBack) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory mine;
    if (mine.SetArea(_name.c_str(), 0, true) != B_NO_ERROR) _exit(2);
    _exit(0);  // ends holding the writer lock, without unlocking
  }
  ASSERT_EQ(0, Reap(child));
  // The child's exit made the kernel undo its take of 10000, bringing the value from 0 back to
  // 10000 without any call from the parent.
  EXPECT_EQ(10000, SemaphoreValue(area));
  EXPECT_EQ(B_NO_ERROR, area.LockArea(false));
}

TEST_F(SharedMemoryTest, ASemaphoreItsCreatorNeverSetFreeIsSetFreeByTheNextUser) {
  // As a creator leaves it when it ends between making the semaphore and setting it free.
  const key_t key = static_cast<key_t>(SharedMemory::GetKeyForName(_name.c_str()));
  // On Linux both new semaphores start at 0: the lock looks taken, and the mark says that it was
  // never set free.
  ASSERT_GE(semget(key, 2, IPC_CREAT | IPC_EXCL | 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // a lock that is never free would otherwise hold the test for ever
    SharedMemory area;
    _exit((area.SetArea(_name.c_str(), 64) == B_NO_ERROR) ? 0 : 1);
  }
  EXPECT_EQ(0, Reap(child));
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 0));
  // The child raised the mark to 1 and the lock to 10000, without undo, so both outlive it. The
  // SetArea above then found the mark raised and added nothing; a second round would have given
  // 20000.
  EXPECT_EQ(10000, SemaphoreValue(area));
  // Set free once only: a writer's hold is not undone by a later user.
  ASSERT_EQ(B_NO_ERROR, area.LockAreaReadWrite());
  const pid_t reader = fork();
  if (reader == 0) {
    SharedMemory late;
    _exit((late.SetArea(_name.c_str(), 0, false) == B_NO_ERROR) ? 0 : 1);
  }
  EXPECT_TRUE(WaitForWaiters(area)) << "a later user waits for the writer";
  // Still 0, so the late process added nothing while the writer holds the lock.
  EXPECT_EQ(0, SemaphoreValue(area));
  area.UnlockArea();
  EXPECT_EQ(0, Reap(reader));
}

TEST_F(SharedMemoryTest, DeleteAreaRemovesItAndANewSetAreaCreatesAFreshOne) {
  SharedMemory area;
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  area.GetAreaPointer()[0] = 42;
  ASSERT_EQ(B_NO_ERROR, area.LockArea(true));  // a reader lock is traded for the writer lock
  ASSERT_EQ(B_NO_ERROR, area.DeleteArea());
  EXPECT_EQ(nullptr, area.GetAreaPointer());
  EXPECT_FALSE(area.IsLocked());

  SharedMemory attachOnly;
  // This failed attach makes a new semaphore under the same key, which the next SetArea finds and
  // uses.
  EXPECT_EQ(B_ERROR, attachOnly.SetArea(_name.c_str(), 0));
  ASSERT_EQ(B_NO_ERROR, area.SetArea(_name.c_str(), 64));
  EXPECT_TRUE(area.IsCreatedLocally());
  // Zero instead of 42 shows a new segment, not the old one found again.
  EXPECT_EQ(0, area.GetAreaPointer()[0]);
  EXPECT_EQ(10000, SemaphoreValue(area));
}

TEST_F(SharedMemoryTest, UnsetAreaLeavesTheAreaForOthers) {
  SharedMemory a;
  // Detaches while holding the writer lock: UnsetArea has to unlock before it forgets the
  // semaphore ID, or the value below would not be back at 10000.
  ASSERT_EQ(B_NO_ERROR, a.SetArea(_name.c_str(), 64, true));
  a.GetAreaPointer()[0] = 7;
  a.UnsetArea();
  EXPECT_EQ(nullptr, a.GetAreaPointer());
  EXPECT_FALSE(a.IsLocked());
  SharedMemory b;
  ASSERT_EQ(B_NO_ERROR, b.SetArea(_name.c_str(), 0));
  // No object is attached between the two, yet the byte stays, because a segment lasts until it is
  // removed explicitly.
  EXPECT_EQ(7, b.GetAreaPointer()[0]);
  EXPECT_EQ(10000, SemaphoreValue(b));
}

TEST_F(SharedMemoryTest, ASemaphoreOfAnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant an area owned by another user";
  // Plant the semaphore as if another user had made it, world-accessible.
  const key_t key = static_cast<key_t>(SharedMemory::GetKeyForName(_name.c_str()));
  const int semID = semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(semID, 0);
  struct semid_ds info;
  ASSERT_EQ(0, semctl(semID, 0, IPC_STAT, &info));
  info.sem_perm.uid = 12345;
  ASSERT_EQ(0, semctl(semID, 0, IPC_SET, &info));
  // Sets the lock free, so that the call below does not fail or wait because of a taken lock: what
  // refuses it is the owner check, made before any locking.
  semctl(semID, 0, SETVAL, 10000);
  SharedMemory area;
  EXPECT_EQ(B_ERROR, area.SetArea(_name.c_str(), 64));
  EXPECT_EQ(nullptr, area.GetAreaPointer());
}

}  // namespace
}  // namespace korvel
