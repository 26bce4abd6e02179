/*
 * Checks the settings folder paths, the settings file reader and writer, and registry saves and
 * loads on a real file system. A test makes a ScopedHome before it touches any settings, because
 * the paths and the lock name follow HOME at the time of the call. Prefs and BigPrefs supply the
 * messages; the helpers then read bytes, modes and folder listings straight from disk, apart from
 * the code under test. Where processes or process limits matter, RunChild forks a child that
 * inherits HOME and reports through its exit status.
 */
#include "app/util/SettingsFolder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "app/util/SettingsTestSupport.h"
#include "app/util/UtilTestSupport.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using testing::WaitChild;

using testing::FlattenForTest;
using testing::ScopedHome;
using testing::WriteFileBytes;

korvel::Message Prefs() {
  korvel::Message msg(korvel::FourCC("pref"));
  (void)msg.AddString("name", "Alice");
  (void)msg.AddInt32("size", 12);
  return msg;
}

// The settings file forms of Prefs(): plain, and compressed at level 9.
std::vector<std::vector<uint8_t>> PrefsForms() {
  const std::vector<uint8_t> flat = FlattenForTest(Prefs());
  korvel::ByteBuffer raw;
  if (raw.SetBuffer(static_cast<korvel::uint32>(flat.size()), flat.data()) != 0) return {};
  korvel::ZLibCodec codec(9);
  const korvel::Ref<korvel::ByteBuffer> packed = codec.Deflate(raw, true);
  if (!packed()) return {};
  return {flat, std::vector<uint8_t>(packed->GetData(), packed->GetData() + packed->GetSize())};
}

// The first call only computes the path and must leave nothing behind. With create, the same path
// comes back and both levels exist; both modes are checked because each level is made separately.
TEST(SettingsFolder, IsMadeOwnerOnlyInsideTheHomeFolderOnlyWhenAsked) {
  ScopedHome home;
  const std::string expected = home.Path() + "/Vantrel_Settings/OKV_Logs";
  EXPECT_STREQ(expected.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, false).Cstr());
  EXPECT_FALSE(IsExistingFolder(GetSettingsFolder(nullptr, false)));

  EXPECT_STREQ(expected.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, true).Cstr());
  struct stat st;
  ASSERT_EQ(0, stat(expected.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((home.Path() + "/Vantrel_Settings").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// A home that does not exist gets no settings path appended and is not created, even with create,
// so a caller testing the returned path finds no folder.
TEST(SettingsFolder, AMissingHomeFolderIsReturnedAsItIs) {
  ScopedHome home;
  const std::string missing = home.Path() + "/gone";
  home.Set(missing);
  EXPECT_STREQ(missing.c_str(), GetSettingsFolder(SETTINGS_LOGS_FOLDER, true).Cstr());
  EXPECT_FALSE(IsExistingFolder(missing.c_str()));
}

TEST(SettingsFile, ReadsThePlainAndTheCompressedForm) {
  ScopedHome home;
  const std::vector<std::vector<uint8_t>> forms = PrefsForms();
  ASSERT_EQ(2u, forms.size());
  for (size_t i = 0; i < forms.size(); i++) {
    const std::string path = home.Path() + "/form" + std::to_string(i);
    ASSERT_TRUE(WriteFileBytes(path, forms[i]));
    korvel::Message read;
    ASSERT_EQ(0, ReadSettingsFile(path.c_str(), read)) << i;
    EXPECT_TRUE(read == Prefs()) << i;
  }
}

TEST(SettingsFile, DamagedOrMissingFilesAreRefused) {
  ScopedHome home;
  std::vector<uint8_t> truncated = FlattenForTest(Prefs());
  truncated.resize(truncated.size() / 2);
  // The four bytes after the magic are a little-endian size, as the level test below reads them.
  // The lying one is 0x7FFFFFFF, about 2 GB claimed over two bytes of data; the next case claims
  // 16.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"compressed magic, too short", {'c', 'i', 'l', 'z', 4}},
      {"compressed magic, lying size", {'c', 'i', 'l', 'z', 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C}},
      {"compressed header over data that does not inflate",
       {'c', 'i', 'l', 'z', 16, 0, 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"foreign", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
  };
  for (const auto& c : cases) {
    const std::string path = home.Path() + "/bad";
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    korvel::Message read;
    EXPECT_EQ(-1, ReadSettingsFile(path.c_str(), read)) << c.what;
  }
  korvel::Message read;
  EXPECT_EQ(-1, ReadSettingsFile((home.Path() + "/none").c_str(), read));
  EXPECT_EQ(-1, ReadSettingsFile(home.Path().c_str(), read));
}

// A flip may hit only a character of the text, or be zero and change nothing, so both 0 and -1
// pass. What fails the test is a crash or another status. The fixed seed makes a failure
// repeatable.
TEST(SettingsFile, RandomlyDamagedFilesReadOrFailCleanly) {
  ScopedHome home;
  const std::vector<std::vector<uint8_t>> forms = PrefsForms();
  ASSERT_EQ(2u, forms.size());
  std::mt19937 rng(6103);
  const std::string path = home.Path() + "/damaged";
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> bytes = forms[i % 2];
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; f++) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    korvel::Message read;
    const korvel::status_t r = ReadSettingsFile(path.c_str(), read);
    EXPECT_TRUE(r == 0 || r == -1);
  }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing file gives 0xFFFFFFFF, which no mode masked with 07777 can equal, so a comparison with
// 0600 or 0700 fails.
uint32_t FileMode(const std::string& path) {
  struct stat st;
  return (stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0xFFFFFFFF;
}

// The names in folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process; the child's exit status is body's result (0 passes).
pid_t RunChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // The child must end here. Returning would unwind into its copy of the test and run the
  // ScopedHome destructor, deleting the home folder and the lock that the parent still uses.
  if (pid == 0) _exit(body());
  return pid;
}

// The fill letter follows the writer ('b' for 1, 'c' for 2), so a file mixing two writers cannot
// equal the message rebuilt from its own writer and round. The 20000 characters also exceed the
// 4096-byte file limit used further down.
korvel::Message BigPrefs(int writer, int round) {
  korvel::Message msg(korvel::FourCC("pref"));
  (void)msg.AddInt32("writer", writer);
  (void)msg.AddInt32("round", round);
  (void)msg.AddString("fill", std::string(20000, static_cast<char>('a' + writer)).c_str());
  return msg;
}

TEST(SettingsFile, WritesLevelNineCompressedAndLevelZeroPlainAndReadsBoth) {
  ScopedHome home;
  const std::vector<uint8_t> flat = FlattenForTest(Prefs());
  const struct {
    int level;
    bool compressed;
  } cases[] = {{9, true}, {0, false}, {-3, false}, {42, true}};
  for (const auto& c : cases) {
    const std::string path = home.Path() + "/level" + std::to_string(c.level);
    ASSERT_EQ(0, WriteSettingsFile(path.c_str(), Prefs(), c.level)) << c.level;
    EXPECT_EQ(0600u, FileMode(path)) << c.level;
    const std::vector<uint8_t> bytes = FileBytes(path);
    if (c.compressed) {
      ASSERT_GT(bytes.size(), 8u);
      EXPECT_EQ((std::vector<uint8_t>{'c', 'i', 'l', 'z'}),
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
      // This is the size before compression, low byte first. The top byte is widened to unsigned
      // first, since a value above 127 shifted by 24 does not fit an int.
      const uint32_t size =
          bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (uint32_t(bytes[7]) << 24);
      EXPECT_EQ(flat.size(), size) << c.level;
    } else {
      EXPECT_EQ(flat, bytes) << c.level;
    }
    korvel::Message read;
    ASSERT_EQ(0, ReadSettingsFile(path.c_str(), read)) << c.level;
    EXPECT_TRUE(read == Prefs()) << c.level;
  }
  EXPECT_EQ(4u, FolderEntries(home.Path()).size());  // no temporary file stays behind
}

TEST(SettingsFile, TheReaderAlsoTakesTheDependentBlockMagic) {
  ScopedHome home;
  const std::string path = home.Path() + "/dependent";
  ASSERT_EQ(0, WriteSettingsFile(path.c_str(), Prefs(), 9));
  // One changed byte swaps the magic and leaves the data alone. It still inflates because the
  // block was written with no stream before it.
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes[0] = 'b';  // 'zlib' little-endian: the magic of a block that continues a stream
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  korvel::Message read;
  ASSERT_EQ(0, ReadSettingsFile(path.c_str(), read));
  EXPECT_TRUE(read == Prefs());
}

TEST(SettingsFile, AWriteThatCannotBeDoneLeavesNoFile) {
  ScopedHome home;
  EXPECT_EQ(-1, WriteSettingsFile((home.Path() + "/none/file").c_str(), Prefs(), 0));
  EXPECT_EQ(-1, WriteSettingsFile(home.Path().c_str(), Prefs(), 0));  // a folder stays a folder
  EXPECT_EQ(-1, WriteSettingsFile(nullptr, Prefs(), 0));
  EXPECT_EQ(-1, WriteSettingsFile("", Prefs(), 0));
  EXPECT_TRUE(FolderEntries(home.Path()).empty());
}

TEST(SettingsRegistry, SavingCreatesOwnerOnlyFoldersAndOneFilePerKey) {
  ScopedHome home;
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", Prefs()));
  ASSERT_EQ(0, SaveMessageToRegistry("defaultserver", BigPrefs(1, 2)));
  const std::string settings = home.Path() + "/Vantrel_Settings";
  EXPECT_EQ(0700u, FileMode(settings));
  EXPECT_EQ(0700u, FileMode(settings + "/OKV_Registry"));
  EXPECT_EQ((std::vector<std::string>{"key_defaultserver", "key_prefs"}),
            FolderEntries(settings + "/OKV_Registry"));
  EXPECT_EQ(0600u, FileMode(settings + "/OKV_Registry/key_prefs"));
  EXPECT_EQ(FlattenForTest(Prefs()), FileBytes(settings + "/OKV_Registry/key_prefs"));
  korvel::Message read;
  ASSERT_EQ(0, LoadMessageFromRegistry("defaultserver", read));
  EXPECT_TRUE(read == BigPrefs(1, 2));
}

TEST(SettingsRegistry, AnUnusableHomeLogsTheFailingStep) {
  ScopedHome home;
  // A save takes the lock before it looks for the folder, and the lock name falls back to the path
  // as given when it does not resolve. GetSettingsFolder is therefore the first step to fail.
  home.Set(home.Path() + "/gone");
  testing::CollectedLog log;
  EXPECT_EQ(-1, SaveMessageToRegistry("prefs", Prefs()));
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_NE(std::string::npos,
            log.Lines()[0].find("SaveMessageToRegistry:  Couldn't save registry key [key_prefs], "
                                "function GetSettingsFolder failed!"));
  EXPECT_FALSE(IsExistingFolder((home.Path() + "/gone").c_str()));
}

TEST(SettingsRegistry, AKeyThatIsAFolderOrNamesAnotherFolderIsRefused) {
  ScopedHome home;
  const std::string entry =
      std::string(GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, true).Cstr()) + "/key_prefs";
  // A folder at the key's path can neither be read as a file nor be replaced by renaming a file
  // over it.
  ASSERT_EQ(0, mkdir(entry.c_str(), 0700));
  korvel::Message read;
  EXPECT_EQ(-1, LoadMessageFromRegistry("prefs", read));
  testing::CollectedLog log;
  EXPECT_EQ(-1, SaveMessageToRegistry("prefs", Prefs()));
  // The key is only a suffix: the path runs through a folder called "key_..", which does not
  // exist, so the save fails there instead of climbing to the parent.
  EXPECT_EQ(-1, SaveMessageToRegistry("../escape", Prefs()));
  EXPECT_EQ(-1, LoadMessageFromRegistry("../escape", read));
  ASSERT_EQ(2u, log.Lines().size());
  EXPECT_NE(std::string::npos, log.Lines()[0].find("function WriteSettingsFile failed"));
  EXPECT_TRUE(IsExistingFolder(entry.c_str()));
  EXPECT_EQ((std::vector<std::string>{"Vantrel_Settings"}), FolderEntries(home.Path()));
}

// Two children save 1000 messages each under one key while this process keeps loading it. Each
// load must equal the message rebuilt from its own writer and round.
TEST(SettingsRegistry, TwoProcessesSavingOneKeyNeverLeaveAMixedFile) {
  ScopedHome home;
  // The key has to exist before the loop starts, because a load that finds nothing counts as a
  // failure.
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", BigPrefs(0, 0)));
  std::vector<pid_t> writers;
  for (int w = 1; w <= 2; w++) {
    writers.push_back(RunChild([w] {
      for (int i = 0; i < 1000; i++) {
        if (SaveMessageToRegistry("prefs", BigPrefs(w, i)) != 0) return 1;
      }
      return 0;
    }));
  }
  std::vector<int> statuses(writers.size(), -1);  // -1 while a writer runs
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  int reads = 0, failures = 0;
  for (size_t done = 0; done < writers.size() && std::chrono::steady_clock::now() < deadline;
       reads++) {
    korvel::Message read;
    int32_t writer = -1, round = -1;
    if (LoadMessageFromRegistry("prefs", read) != 0 || read.FindInt32("writer", 0, writer) != 0 ||
        read.FindInt32("round", 0, round) != 0 || !(read == BigPrefs(writer, round))) {
      failures++;
    }
    // Polls without blocking so that the loads go on. The -1 check keeps a reaped child from being
    // waited for again; one ended by a signal gets 128 and fails below.
    for (size_t w = 0; w < writers.size(); w++) {
      int st = 0;
      if (statuses[w] == -1 && waitpid(writers[w], &st, WNOHANG) == writers[w]) {
        statuses[w] = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        done++;
      }
    }
  }
  EXPECT_EQ(0, failures) << "of " << reads << " reads";
  for (size_t w = 0; w < writers.size(); w++) {
    // A writer still running at the deadline gets about one more second; WaitChild then kills it
    // and returns -1, which fails the check.
    if (statuses[w] == -1) statuses[w] = WaitChild(writers[w], 1);
    EXPECT_EQ(0, statuses[w]) << "writer " << w + 1;
  }
  EXPECT_EQ((std::vector<std::string>{"key_prefs"}),
            FolderEntries(GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr()));
}

// Waiters on the registry lock of the current home (0 when there is no such lock).
int LockWaiters() {
  // With no create flag semget only finds an existing semaphore, so asking changes nothing.
  // GETNCNT counts the processes blocked until its value rises.
  const int sem = semget(
      static_cast<key_t>(korvel::SharedMemory::GetKeyForName(GetRegistryLockName().Cstr())), 1, 0);
  return (sem < 0) ? 0 : semctl(sem, 0, GETNCNT);
}

TEST(SettingsRegistry, HomesOfTheirOwnNeverWaitOnEachOther) {
  ScopedHome first;
  ASSERT_EQ(0, mkdir((first.Path() + "/other").c_str(), 0700));
  // Declared after the ScopedHome, so it is destroyed first, before the lock area is removed.
  korvel::SharedMemory held;
  ASSERT_EQ(0, held.SetArea(GetRegistryLockName().Cstr(), 1, false));
  ASSERT_EQ(0, held.LockAreaReadWrite());

  first.Set(first.Path() + "/other");
  // The child takes HOME as it stands at the fork. If both homes shared a lock it would block, and
  // WaitChild would kill it after about 60 seconds and return -1.
  EXPECT_EQ(
      0, WaitChild(RunChild([] { return SaveMessageToRegistry("prefs", Prefs()) == 0 ? 0 : 1; })));

  // The same home waits for the lock and saves once it is given back.
  first.Set(first.Path());
  const pid_t waiter =
      RunChild([] { return SaveMessageToRegistry("prefs", Prefs()) == 0 ? 0 : 1; });
  // Gives the child about 10 seconds (2000 times 5 ms) to reach the semaphore; unlocking before
  // that would not show that it waits.
  for (int i = 0; i < 2000 && LockWaiters() == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(1, LockWaiters());
  // The lock comes before any folder is made, so a blocked save has left nothing on disk.
  EXPECT_FALSE(IsExistingFolder(GetSettingsFolder(nullptr, false)));
  held.UnlockArea();
  EXPECT_EQ(0, WaitChild(waiter));
  korvel::Message read;
  EXPECT_EQ(0, LoadMessageFromRegistry("prefs", read));
}

TEST(SettingsRegistry, ASaveCutShortByAFileSizeLimitKeepsThePreviousFile) {
  ScopedHome home;
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", Prefs()));
  // The limit applies to a whole process, so it is set in a child. Exit status 2 means it could
  // not be set, 1 that the save went through, 0 that the save failed as expected.
  const int status = WaitChild(RunChild([] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return SaveMessageToRegistry("prefs", BigPrefs(1, 1)) == -1 ? 0 : 1;
  }));
  EXPECT_EQ(0, status);
  korvel::Message read;
  ASSERT_EQ(0, LoadMessageFromRegistry("prefs", read));
  EXPECT_TRUE(read == Prefs());
  EXPECT_EQ((std::vector<std::string>{"key_prefs"}),
            FolderEntries(GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr()));
}

TEST(SettingsRegistry, ASaveIntoAReadOnlyFolderKeepsThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScopedHome home;
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", Prefs()));
  const std::string folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr();
  // Without write permission on the folder no temporary file can be made in it, although key_prefs
  // itself stays writable for its owner.
  ASSERT_EQ(0, chmod(folder.c_str(), 0500));
  // An EXPECT, not an ASSERT: the mode must be restored below even when this fails, so that the
  // folder can be emptied afterwards.
  EXPECT_EQ(-1, SaveMessageToRegistry("prefs", BigPrefs(1, 1)));
  ASSERT_EQ(0, chmod(folder.c_str(), 0700));
  korvel::Message read;
  ASSERT_EQ(0, LoadMessageFromRegistry("prefs", read));
  EXPECT_TRUE(read == Prefs());
}

TEST(SettingsRegistry, LoadsAKeyTheConsoleSaved) {
  ScopedHome home;
  // Writes the key file directly, without the save routine or its lock, so that loading is tested
  // on its own.
  ASSERT_TRUE(testing::WriteRegistryKey("prefs", Prefs()));
  korvel::Message read;
  ASSERT_EQ(0, LoadMessageFromRegistry("prefs", read));
  EXPECT_TRUE(read == Prefs());
  EXPECT_EQ(-1, LoadMessageFromRegistry("other", read));
}

TEST(SettingsRegistry, AMissingSettingsFolderFailsAndCreatesNothing) {
  ScopedHome home;
  korvel::Message read;
  EXPECT_EQ(-1, LoadMessageFromRegistry("prefs", read));
  EXPECT_FALSE(IsExistingFolder(GetSettingsFolder(nullptr, false)));
  // Such an area would outlive the process. semget without a create flag returns a negative value
  // when the key has no semaphore.
  const key_t key =
      static_cast<key_t>(korvel::SharedMemory::GetKeyForName(GetRegistryLockName().Cstr()));
  EXPECT_GT(0, semget(key, 1, 0));  // no lock area either
}

}  // namespace
}  // namespace vexo
