/*
 * Turns a command line into one action: running a daemon, starting or stopping all daemons of an
 * instance, handing over to the web server or the interpreter, or running a diagnostic routine.
 * RunExecutive settles the threading mode, area key, skew threshold and memory limit, then scans
 * the words from left to right for one that names an action. A daemon goes through RunDaemon,
 * whose DaemonRun object registers the process id in shared memory and sets up tracing and memory
 * accounting around the entry. StopAll reads those process ids back, so it must be given words
 * that lead to the same area key.
 */
#include "kzgrxd/Executive.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/util/ReleaseVersion.h"
#include "app/util/SupportFilesFolder.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"
#include "korvel/util/ExecutionTrace.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/ObjectPool.h"
#include "kzgrxd/ExecutiveRoutines.h"
#include "kzgrxd/LocalDaemons.h"
#include "kzgrxd/SkewDetection.h"

namespace kzgrxd {

using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LogTime;

namespace {

constexpr uint32 kMegabyte = 1048576;

bool StartsWith(const char* word, const char* prefix) {
  return word != nullptr && strncmp(word, prefix, strlen(prefix)) == 0;
}

// WordValue: the text after "<key>=" of the last such word, or null.
const char* WordValue(int argc, char** argv, const char* key) {
  const size_t n = strlen(key);
  const char* found = nullptr;
  for (int i = 0; i < argc; i++) {
    // argv[i][n] is read only when the first n characters match, so at most the word's terminator
    // is reached. The test also keeps longer keys apart: "instance" finds "instance=3" but not
    // "instances=3". Later matches replace earlier ones, and "instance=" gives an empty text, not
    // null.
    if (strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') found = argv[i] + n + 1;
  }
  return found;
}

void LogUsage(const char* program) {
  LogTime(LOG_LEVEL_INFO, "%s\n", vexo::GetKZReleaseVersionTitle("kzgrxd", true));
  LogTime(LOG_LEVEL_INFO, "Usage:  %s <whichdaemon> [args] [daemon] [shmem=area_key_string]\n",
          program);
  LogTime(LOG_LEVEL_INFO, "Where <whichdaemon> should be one of the following strings:\n");
  LogTime(LOG_LEVEL_INFO, "filewebserve, kztcpcomd, tqd, mixerd, cued, kzpraxemu, clock, mem,\n");
  LogTime(LOG_LEVEL_INFO, "edebug, testmem, python, stopall, startall, listallowedclients, or\n");
  LogTime(LOG_LEVEL_INFO, "setallowedclients.\n");
  LogTime(LOG_LEVEL_INFO, "Additional args specified will passed through to the sub-daemon.\n");
}

// ApplySupportFolder: chooses the support folder from the word supportdir=, the environment or
// the default of the command line's instance; false (its reason logged) when it is refused.
bool ApplySupportFolder(int argc, char** argv, const korvel::String& key) {
  korvel::Message words;
  (void)korvel::ParseArgs(argc, argv, words);
  korvel::String error;
  // With only shmem=VirtualKZ-3 given, InstanceOf takes the instance from the digits of the key,
  // here 3.
  if (vexo::SelectSupportFilesDirectory(WordValue(argc, argv, "supportdir"), InstanceOf(words, key),
                                        error) == korvel::B_NO_ERROR) {
    return true;
  }
  LogTime(LOG_LEVEL_CRITICAL, "%s", error.Cstr());
  return false;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// StartDaemonChild: runs the executable with the words, the support folder, the area key and
// "daemon" (with logDir, "daemon=<logDir>/<name>.log") as a child, and waits until it ends (at
// once, since it goes into the background).
void StartDaemonChild(const char* executable, const std::vector<std::string>& words,
                      const korvel::String& key, const char* logDir) {
  std::vector<std::string> list;
  list.push_back(executable);
  list.insert(list.end(), words.begin(), words.end());
  // These follow the caller's words because WordValue and GetAreaKey take the last match, so the
  // folder and key settled here win over earlier ones.
  list.push_back(std::string("supportdir=") + vexo::GetSupportFilesDirectoryPath().Cstr());
  list.push_back(std::string("shmem=") + key.Cstr());
  // The background word must come last, since RunDaemon looks for it only there. With logDir
  // "/tmp/kz", mixerd gets "daemon=/tmp/kz/mixerd.log".
  list.push_back((logDir != nullptr && logDir[0] != '\0')
                     ? std::string("daemon=") + logDir + "/" + words[0] + ".log"
                     : std::string("daemon"));
  LogTime(LOG_LEVEL_INFO, "  Running:  [%s]\n", Joined(list).c_str());
  fflush(stdout);
  std::vector<char*> childArgv;
  // The pointers lead into the strings of list, which must stay unchanged until execvp has read
  // them.
  for (std::string& w : list) childArgv.push_back(&w[0]);
  childArgv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    LogTime(LOG_LEVEL_ERROR, "Couldn't start [%s]: %s\n", words[0].c_str(), strerror(errno));
    return;
  }
  if (pid == 0) {
    execvp(executable, childArgv.data());
    // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the parent then logs 127 as the status.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child's foreground ends at once with 0 when the daemon went into the background.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    LogTime(LOG_LEVEL_ERROR, "  [%s] did not start (status %d)\n", words[0].c_str(),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}

// Words after startall are passed on to the daemons; those before it count only where they are
// looked up by name, such as instance= or logdir=. The children run one after another, each
// finished in the foreground before the next begins. The result is 0 even when a child fails, so a
// failure shows only in the log.
int StartAll(int argc, char** argv, int at, const ProgramTable& programs,
             const korvel::String& key) {
  LogTime(LOG_LEVEL_INFO, "Starting all daemons...\n");
  korvel::Message args;
  (void)korvel::ParseArgs(argc, argv, args);
  std::vector<std::string> hubExtra;
  for (int i = at + 1; i < argc; i++) hubExtra.push_back(argv[i]);
  for (const std::vector<std::string>& words : StartAllWords(hubExtra, args)) {
    if (programs.Find(words[0].c_str()) == nullptr) {
      LogTime(LOG_LEVEL_INFO, "  Not built, skipped:  [%s]\n", Joined(words).c_str());
      continue;
    }
    StartDaemonChild(argv[0], words, key, WordValue(argc, argv, "logdir"));
  }
  return 0;
}

// StopAll: SIGTERM to every process registered in the instance's execution area that runs this
// executable under our user, then a cleared area. Never by program name: other instances and
// other users' daemons stay.
int StopAll(const korvel::String& key) {
  LogTime(LOG_LEVEL_INFO, "Killing all daemons...\n");
  korvel::SharedMemory area;
  // The lock is kept until UnsetArea. Daemons register through the same locked setup, so none can
  // write its process id between the signals and the clearing, which would wipe it unsignalled.
  if (SetupExecutionArea((key + EXECUTION_AREA_SUFFIX).Cstr(), area, true) != korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "killall failed!\n");
    return 1;
  }
  int result = 0;
  for (uint32 slot = 0; slot < EXECUTION_AREA_SLOTS; slot++) {
    const uint32* words = ExecutionSlotWords(area, slot);
    if (words == nullptr || words[0] == 0) continue;
    const pid_t pid = static_cast<pid_t>(words[0]);
    // A stored number beyond the range of pid_t turns negative, and kill would then address a
    // process group, or for -1 every process it may signal. The number may also have passed to an
    // unrelated process, hence the last test.
    if (pid <= 0 || pid == getpid() || !IsProcessOfThisProgram(pid)) continue;
    // ESRCH means the process has already ended, which is no failure here. Other errors set the
    // result, but the remaining slots are still signalled.
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH) {
      LogTime(LOG_LEVEL_ERROR, "killall failed!\n");
      result = 1;
    }
  }
  // Clears the trace rings along with the process ids. Nothing here waits for the signalled
  // daemons to end.
  memset(area.GetAreaPointer(), 0, area.GetAreaSize());
  area.UnsetArea();
  return result;
}

// Only the words before "python" are handled as process words, as the later ones belong to the
// interpreter. The support folder is still chosen from the whole command line.
int RunPython(int argc, char** argv, int at, const ProgramTable& programs,
              const korvel::String& key) {
  korvel::Message before;
  (void)korvel::ParseArgs(at, argv, before);
  korvel::HandleStandardDaemonArgs(before);
  const ProgramMain python = programs.Find("python");
  if (python == nullptr) {
    LogNotBuilt("python");
    return EXECUTIVE_FAILED;
  }
  if (!ApplySupportFolder(argc, argv, key)) return EXECUTIVE_FAILED;
  // The program path replaces the word "python", so that the interpreter gets an ordinary argv:
  // [exe, instance=1, python, a.py] with at 2 becomes the two words [exe, a.py].
  argv[at] = argv[0];
  return python(argc - at, argv + at);
}

// DaemonRun: the accounting chain, the registration and the trace ring around one daemon's
// entry; everything is undone when it goes.
class DaemonRun {
 public:
  DaemonRun(const korvel::String& key, uint32 slot, uint32 limit, bool singleThread) : _slot(slot) {
    LogTime(LOG_LEVEL_INFO,
            (limit == korvel::KORVEL_NO_MEMORY_LIMIT)
                ? "kzgrxd: Allowing unlimited RAM usage.\n"
                : "kzgrxd: Total memory usage limited to %uMB\n",
            limit / kMegabyte);
    BuildAllocatorChain(key, limit, singleThread);
    const korvel::String areaName = key + EXECUTION_AREA_SUFFIX;
    SetExecutionAreaName(areaName.Cstr());
    {
      // This attachment holds the lock only while the process id is written and ends with the
      // block. Held any longer, it would keep StopAll and other registering daemons waiting.
      korvel::SharedMemory registration;
      if (SetupExecutionArea(areaName.Cstr(), registration, true) == korvel::B_NO_ERROR) {
        uint32* words = ExecutionSlotWords(registration, slot);
        if (words != nullptr) words[0] = static_cast<uint32>(getpid());
      }
    }
    // The second attachment stays mapped but unlocked for the life of the object, because the
    // trace ring is written into it. Word 0 is the process id, so the ring takes words 1 to 10.
    // Without the area the daemon runs on, untraced.
    uint32* words = (SetupExecutionArea(areaName.Cstr(), _area, false) == korvel::B_NO_ERROR &&
                     _area.GetAreaSize() >= EXECUTION_AREA_BYTES)
                        ? ExecutionSlotWords(_area, slot)
                        : nullptr;
    if (words == nullptr) {
      LogTime(LOG_LEVEL_ERROR, "Couldn't set up execution trace area in shared memory!\n");
    } else {
      korvel::SetTraceValuesLocation(words + 1);
    }
  }
  ~DaemonRun() {
    // Tracing has to lose its pointer before the area is detached, or the next trace call would
    // write to unmapped memory. The global allocator is likewise reset before this object gives up
    // its own reference to the chain.
    korvel::SetTraceValuesLocation(nullptr);
    _area.UnsetArea();
    korvel::SetCPlusPlusGlobalMemoryAllocator(korvel::MemoryAllocatorRef());
    _usage.Reset();
  }
  DaemonRun(const DaemonRun&) = delete;
  DaemonRun& operator=(const DaemonRun&) = delete;

 private:
  // Puts the usage allocator, which counts this slot's bytes against the limit, in front of the
  // cleanup allocator, which flushes cached objects when memory runs out. An early return leaves
  // _usage empty, and the daemon then runs without accounting.
  void BuildAllocatorChain(const korvel::String& key, uint32 limit, bool singleThread) {
    korvel::Ref<korvel::AutoCleanupProxyMemoryAllocator> cleanup(
        new (std::nothrow) korvel::AutoCleanupProxyMemoryAllocator());
    korvel::OutOfMemoryCallbackRef flush(new (std::nothrow) korvel::FunctionOutOfMemoryCallback(
        korvel::AbstractObjectRecycler::GlobalFlushAllCachedObjects));
    if (!cleanup.IsValid() || !flush.IsValid() ||
        cleanup()->GetCallbacksQueue().AddTail(flush) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    korvel::SharedUsageLimitProxyMemoryAllocator* usage = new (std::nothrow)
        korvel::SharedUsageLimitProxyMemoryAllocator(key.Cstr(), static_cast<int32>(_slot),
                                                     EXECUTION_AREA_SLOTS,
                                                     korvel::MemoryAllocatorRef(cleanup), limit);
    if (usage == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    _usage = korvel::MemoryAllocatorRef(usage);
    // Without single-threaded operation or attached counters, the chain is kept but allocations
    // are not routed through it.
    if (singleThread && usage->IsAreaAttached()) korvel::SetCPlusPlusGlobalMemoryAllocator(_usage);
  }

  uint32 _slot;
  korvel::SharedMemory _area;
  korvel::MemoryAllocatorRef _usage;
};

// RunDaemon: the daemon word at position at (0: the program path) has named slot; its entry runs
// with that word taken out of the command line and the background word handled.
int RunDaemon(int argc, char** argv, int at, uint32 slot, const ProgramTable& programs,
              const korvel::String& key, uint32 limit, bool singleThread) {
  const char* name = GetDaemonName(slot);
  const ProgramMain entry = programs.Find(name);
  if (slot != SLOT_TPLMD && entry == nullptr) {
    LogNotBuilt(name);
    return EXECUTIVE_FAILED;
  }
  // Done before going into the background, so that a refused folder still reaches the shell, or
  // StartDaemonChild, as exit status 10.
  if (!ApplySupportFolder(argc, argv, key)) return EXECUTIVE_FAILED;

  std::vector<char*> words(argv, argv + argc);
  // At 0 the program path itself named the daemon and stays as argv[0]. Otherwise [exe, mixerd,
  // mean, daemon] becomes [exe, mean, daemon] here, and [exe, mean] once the background word is
  // handled.
  if (at > 0) words.erase(words.begin() + at);
  // The size check keeps the program path from being taken for the background word. Plain "daemon"
  // sends the output to /dev/null, "daemon=/tmp/m.log" to that file.
  if (words.size() > 1 && StartsWith(words.back(), "daemon")) {
    LogTime(LOG_LEVEL_INFO, "Spawning off a %s daemon-child...\n", name);
    const char* eq = strchr(words.back(), '=');
    fflush(stdout);
    if (korvel::BecomeDaemonProcess(nullptr, (eq != nullptr) ? eq + 1 : "/dev/null", true) !=
        korvel::B_NO_ERROR) {
      LogTime(LOG_LEVEL_CRITICAL, "Couldn't spawn!\n");
      exit(EXECUTIVE_FAILED);
    }
    words.pop_back();
  }
  const int count = static_cast<int>(words.size());
  words.push_back(nullptr);

  // Built only now, because going into the background changes the process id that it registers. It
  // lasts until the entry has returned.
  DaemonRun run(key, slot, limit, singleThread);
  // The null check above lets tplmd through, so this return has to stay ahead of the call through
  // entry.
  if (slot == SLOT_TPLMD) {
    LogTime(LOG_LEVEL_CRITICAL, "Can't launch tplmd because tplmd wasn't compiled in!\n");
    return EXECUTIVE_FAILED;
  }
  return entry(count, words.data());
}

}  // namespace

// The first entry of that name decides, even with a null main, so a program listed but not built
// looks the same as an unknown one.
ProgramMain ProgramTable::Find(const char* name) const {
  for (uint32 i = 0; name != nullptr && i < count; i++) {
    if (strcmp(entries[i].name, name) == 0) return entries[i].main;
  }
  return nullptr;
}

void LogNotBuilt(const char* name) {
  LogTime(LOG_LEVEL_CRITICAL, "Can't launch %s because %s wasn't compiled in!\n", name, name);
}

// A shmem= word beats instance= wherever either stands. instance=3 gives "VirtualKZ-3"; a value
// without leading digits counts as 0. The 6 skips the text "shmem=".
korvel::String GetAreaKey(int argc, char** argv) {
  const char* key = nullptr;
  for (int i = 0; i < argc; i++) {
    if (StartsWith(argv[i], "shmem=")) key = argv[i] + 6;
  }
  if (key != nullptr) return korvel::String(key);
  const char* instance = WordValue(argc, argv, "instance");
  return (instance != nullptr) ? GetInstanceAreaKey(LeadingNumber(instance))
                               : korvel::String(DEFAULT_AREA_KEY);
}

uint32 GetSkewThresholdWord(int argc, char** argv) {
  // Searching from the end lets the last word win: "logskew=250" gives 250, "logskew" and
  // "logskew=0" give 100.
  for (int i = argc - 1; i >= 1; i--) {
    if (!StartsWith(argv[i], "logskew")) continue;
    const char* eq = strchr(argv[i], '=');
    const uint32 ms = (eq != nullptr) ? LeadingNumber(eq + 1) : 0;
    return (ms == 0) ? 100 : ms;
  }
  return SKEW_DETECTION_DISABLED;
}

uint32 GetMemoryLimit(bool singleThread) {
  const char* megs = getenv("MAX_DAEMON_MEM");
  if (!singleThread || megs == nullptr) return korvel::KORVEL_NO_MEMORY_LIMIT;
  uint32 n = LeadingNumber(megs);
  if (n == 0) n = 1;
  // 4095 megabytes are 4293918720 bytes, which still fit in 32 bits, while 4096 would wrap to 0.
  if (n > 4095) n = 4095;
  return n * kMegabyte;
}

namespace {

bool IsCuedServiceWord(const std::string& word) {
  for (const char* key : {"discoveryport=", "lemurport=", "lemuruploadport=", "lemurpingto="}) {
    if (word.compare(0, strlen(key), key) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::vector<std::string>> StartAllWords(const std::vector<std::string>& hubExtra,
                                                    const korvel::Message& args) {
  const char* instanceWord = nullptr;
  std::vector<std::vector<std::string>> all;
  if (args.FindString("instance", instanceWord) != korvel::B_NO_ERROR) {
    all = {{"kztcpcomd", "mean", "master"},
           {"kzpraxemu", "mean"},
           {"mixerd", "mean"},
           {"tqd", "mean"},
           {"cued", "nice"},
           {"filewebserve", "nice"}};
  } else {
    const uint32 n = LeadingNumber(instanceWord);
    // Instance 2 moves each base port up by 200, so the hub serves on 3180, mixerd on 14201 and
    // the web server on 8280. The word instance= still carries n itself, although GetInstancePorts
    // cuts and limits the number it uses.
    const InstancePorts p = GetInstancePorts(n);
    const std::string hub = "host=127.0.0.1:" + std::to_string(p.hub);
    const std::string instance = "instance=" + std::to_string(n);
    auto port = [](const char* key, uint16 value) {
      return std::string(key) + "=" + std::to_string(value);
    };
    all = {
        {"kztcpcomd", "mean", "master", port("port", p.hub), instance},
        {"kzpraxemu", "mean", hub, instance},
        {"mixerd", "mean", hub, port("port", p.mixerd), port("cuedport", p.cued),
         port("udpport", p.modulesUDP), port("oscport", p.osc), instance},
        {"tqd", "mean", hub, port("cuedport", p.cued), port("mixerdport", p.mixerd),
         port("udpport", p.modulesUDP), instance},
        {"cued", "nice", hub, "mixerd=127.0.0.1:" + std::to_string(p.mixerd), port("port", p.cued),
         port("httpport", p.cuedHTTP), instance},
        {"filewebserve", "nice", port("httpport", p.web), instance},
    };
  }
  // The words that move cued's discovery and Lemur ports are cued's; the others go to the hub.
  std::vector<std::string>* cued = &all[0];
  // cued points into all, so all itself must not grow or shrink from here on; only the daemons'
  // own word lists may. The hub has to stay at index 0.
  for (std::vector<std::string>& words : all) {
    if (words[0] == "cued") cued = &words;
  }
  for (const std::string& word : hubExtra) {
    (IsCuedServiceWord(word) ? *cued : all[0]).push_back(word);
  }
  return all;
}

korvel::String GetPythonModuleSearchPath() {
  const korvel::String templates = vexo::GetTemplatesDirectoryPath();
  korvel::String path;
  for (const char* part : {"_support", "_okv", "_korvel", "_python"}) {
    if (!path.IsEmpty()) path += ":";
    // The pieces are joined without a slash, so the templates path has to end in one: "/t/" gives
    // "/t/_support:/t/_okv" and so on.
    path += templates;
    path += part;
  }
  path += ":";
  path += vexo::GetSupportFilesDirectoryPath();
  return path;
}

int RunExecutive(int argc, char** argv, const ProgramTable& programs) {
  bool singleThread = true;
  // A pass of its own, because the setup below already needs the threading mode. A word naming
  // tplmd anywhere on the line switches it.
  for (int i = 0; i < argc; i++) {
    if (ParseDaemonName(argv[i]) == static_cast<int32>(SLOT_TPLMD)) singleThread = false;
  }
  korvel::CompleteSetupSystem setup(singleThread);
  const korvel::String key = GetAreaKey(argc, argv);
  const uint32 skew = GetSkewThresholdWord(argc, argv);
  if (skew != SKEW_DETECTION_DISABLED) SetMinimumSkewDetectionMillis(skew);
  const uint32 limit = GetMemoryLimit(singleThread);

  korvel::Message args;
  bool argsParsed = false;
  int daemonAt = -1;
  int32 slot = -1;
  // Starting at 0 lets a link named after a daemon or routine select it through the program path.
  // ParseDaemonName matches inside words, so order counts: in "trace daemons=mixerd" the routine
  // is met first, while the reverse order would run mixerd.
  for (int i = 0; i < argc; i++) {
    const char* word = argv[i];
    const int32 s = ParseDaemonName(word);
    if (s >= 0) {
      if (daemonAt < 0) {
        daemonAt = i;
        slot = s;
      }
      // A daemon name in the program path is provisional: the scan goes on, and a word such as
      // stopall can still take over. If none does, the path's daemon runs, even when a later word
      // names another.
      if (i > 0) break;
      continue;
    }
    if (StartsWith(word, "start")) {
      if (!ApplySupportFolder(argc, argv, key)) return EXECUTIVE_FAILED;
      return StartAll(argc, argv, i, programs, key);
    }
    if (strcmp(word, "stopall") == 0) {
      // The web server's workers find their record beside the instance's support folder.
      if (programs.stopWorkers != nullptr && ApplySupportFolder(argc, argv, key)) {
        (void)programs.stopWorkers(key);
      }
      // Reached even when the support folder was refused, since the registered daemons are found
      // by the area key alone.
      return StopAll(key);
    }
    // The web server gets the whole command line and no DaemonRun, so the executive gives it no
    // slot in the execution area; stopall reaches its workers through stopWorkers instead.
    if (strstr(word, "filewebserve") != nullptr) {
      const ProgramMain web = programs.Find("filewebserve");
      if (web == nullptr) {
        LogNotBuilt("filewebserve");
        return EXECUTIVE_FAILED;
      }
      if (!ApplySupportFolder(argc, argv, key)) return EXECUTIVE_FAILED;
      return web(argc, argv);
    }
    if (strcmp(word, "python") == 0) return RunPython(argc, argv, i, programs, key);
    if (!argsParsed) {
      (void)korvel::ParseArgs(argc, argv, args);
      argsParsed = true;
    }
    // A result other than 0 means the word is no routine, and the scan moves on, so unknown words
    // ahead of a daemon name do no harm.
    if (RunSpecialRoutine(word, args, key.Cstr(), limit) == 0) return 0;
  }
  if (daemonAt < 0) {
    LogUsage(argv[0]);
    return EXECUTIVE_FAILED;
  }
  return RunDaemon(argc, argv, daemonAt, static_cast<uint32>(slot), programs, key, limit,
                   singleThread);
}

}  // namespace kzgrxd
