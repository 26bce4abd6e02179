/*
 * Runs the diagnostic routines that a command word can name: clocks, processor and memory load,
 * views of an instance's shared memory, and the allowed clients. RunSpecialRoutine looks the word
 * up in kRoutines, installs the signal handler and calls the routine, which runs to its end or
 * until a stop. SIGTERM and SIGINT only set a flag, so the long loops have to ask for it, mostly
 * through SleepMicros, which returns false after a stop. mem, waitforprocs and trace attach to the
 * areas the daemons use and find them by the same area key.
 */
#include "kzgrxd/ExecutiveRoutines.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/Log.h"
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"
#include "korvel/system/Time.h"
#include "korvel/util/ExecutionTrace.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "kzgrxd/AllowedClients.h"
#include "kzgrxd/LocalDaemons.h"

namespace kzgrxd {

using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::LogTime;
using korvel::uint64;

namespace {

constexpr uint64 kSecond = 1000000;
// A double, so that byte counts divided by it keep their fraction: 1572864 bytes print as 1.5.
constexpr double kMegabyte = 1048576.0;

// Set by the handler and never cleared, so after a stop each further SleepMicros returns false at
// once.
std::atomic<bool> gStopRequested{false};

void StopHandler(int) { gStopRequested.store(true); }

// Word: the first value of the word key (the empty text when it is missing).
const char* Word(const korvel::Message& args, const char* key) {
  const char* value = nullptr;
  return (args.FindString(key, value) == korvel::B_NO_ERROR && value != nullptr) ? value : "";
}

// Tells a missing word from one whose value is empty or 0, which Word with a number conversion
// cannot do.
bool HasWord(const korvel::Message& args, const char* key) { return args.HasName(key); }

uint64 Number64(const char* text) { return korvel::Atoull(text); }

void AnnounceRoutine(const char* name) {
  LogTime(LOG_LEVEL_INFO, "Running special routine %s\n", name);
}

// ---- allowed clients --------------------------------------------------------------------------

void RunListAllowedClients(const korvel::Message&, const korvel::String& key, uint32) {
  ListAllowedClients((key + ALLOWED_CLIENTS_AREA_SUFFIX).Cstr());
}

void RunSetAllowedClients(const korvel::Message& args, const korvel::String& key, uint32) {
  // The number comes from the word instance= alone, not from the area key, and keeps its low 16
  // bits: 65538 becomes 2.
  SetAllowedClients((key + ALLOWED_CLIENTS_AREA_SUFFIX).Cstr(), args,
                    static_cast<uint16>(LeadingNumber(Word(args, "instance")) & 0xFFFF));
}

// ---- clocks -----------------------------------------------------------------------------------

void RunClock(const korvel::Message& args, const korvel::String&, uint32) {
  uint64 period = Number64(Word(args, "period"));
  // The period is in microseconds. Left at 0, it would make the loop below log without pause.
  if (period == 0) period = kSecond;
  LogTime(LOG_LEVEL_INFO, "Display Period=%lluus\n", static_cast<unsigned long long>(period));
  while (SleepMicros(period)) {
    LogTime(LOG_LEVEL_INFO, "clock: GetCurrentTime64()=%llu GetRunTime64()=%llu\n",
            static_cast<unsigned long long>(korvel::GetCurrentTime64()),
            static_cast<unsigned long long>(korvel::GetRunTime64()));
  }
}

void RunTestClock(const korvel::Message&, const korvel::String&, uint32) {
  uint64 lastPrinted = 0;
  // The clock is read without any sleep; only the printing is held to once a second. The line
  // shows the first reading of a pair, while the second starts the next interval.
  while (!RoutineStopRequested()) {
    const uint64 first = korvel::GetRunTime64();
    const uint64 second = korvel::GetRunTime64();
    if (second >= lastPrinted + kSecond) {
      lastPrinted = second;
      printf("testclock:  now=%llu\n", static_cast<unsigned long long>(first));
      fflush(stdout);
    }
  }
}

// ---- processor --------------------------------------------------------------------------------

void RunEatCPU(const korvel::Message& args, const korvel::String&, uint32) {
  // Without percent= atof gives 0 for the empty text, which GetEatCPUTimes turns into 99 percent.
  const EatCPUTimes t = GetEatCPUTimes(atof(Word(args, "percent")));
  LogTime(LOG_LEVEL_WARNING,
          "eatcpu: Will spin-loop for %lluus, then Snooze64() for %lluus, then "
          "repeat\n",
          static_cast<unsigned long long>(t.spinMicros),
          static_cast<unsigned long long>(t.restMicros));
  fflush(stdout);
  if (!SleepMicros(kSecond)) return;
  LogTime(LOG_LEVEL_WARNING,
          "eatcpu: Beginning debug/stress loop in one second:  I'm chewing up %.02f%% of the "
          "CPU!\n",
          t.fraction * 100.0);
  while (!RoutineStopRequested()) {
    const uint64 until = korvel::GetRunTime64() + t.spinMicros;
    // The spin watches for a stop as the rest does, so a signal need not wait for the cycle to
    // end. At 100 percent the rest is 0 and is skipped.
    while (korvel::GetRunTime64() < until && !RoutineStopRequested()) {
    }
    if (t.restMicros > 0 && !SleepMicros(t.restMicros)) return;
  }
}

void RunTestFloat(const korvel::Message&, const korvel::String&, uint32) {
  float s1 = 0.0f;
  float s2 = 0.0f;
  // c and d add the same pair in either order, which IEEE addition answers alike, so "ACK!" tells
  // of faulty arithmetic. The running sums are different: s1 takes b then a, s2 takes a then b,
  // and as each step rounds they can drift apart, which MISMATCH reports.
  while (!RoutineStopRequested()) {
    for (int i = 0; i < 100; i++) {
      const float a = static_cast<float>(rand());
      const float b = static_cast<float>(rand());
      const float c = b + a;
      s1 = (s1 + b) + a;
      const float d = a + b;
      s2 = (s2 + a) + b;
      if (d != c) printf("ACK! %i\n", i);
    }
    if (s1 != s2) printf("MISMATCH %f vs %f\n", static_cast<double>(s1), static_cast<double>(s2));
  }
  fflush(stdout);
}

// ---- memory -----------------------------------------------------------------------------------

void RunTestMem(const korvel::Message& args, const korvel::String&, uint32) {
  uint32 megs = LeadingNumber(Word(args, "megs"));
  if (megs == 0) megs = 75;
  const uint32 count = LeadingNumber(Word(args, "count"));
  LogTime(LOG_LEVEL_INFO, "Running memory-test routine on %lu megs of RAM\n",
          static_cast<unsigned long>(megs));
  if (count == 0) {
    LogTime(LOG_LEVEL_INFO, "This test will run indefinitely.  Press CTRL-C to stop the test.\n");
  } else {
    LogTime(LOG_LEVEL_INFO, "This test will run for %lu cycle(s).\n",
            static_cast<unsigned long>(count));
  }
  // 64 bits wide, since megs=4096 gives 4294967296, one more than uint32 holds. The size is
  // checked against the allocator's maximum before it is cast, so a request that is too large
  // fails instead of testing a smaller block.
  const uint64 bytes = static_cast<uint64>(megs) * 1048576;
  korvel::uint8* block =
      (bytes <= korvel::KORVEL_ALLOC_MAX_SIZE)
          ? static_cast<korvel::uint8*>(korvel::korvelAlloc(static_cast<uint32>(bytes)))
          : nullptr;
  if (block == nullptr) {
    LogTime(LOG_LEVEL_CRITICAL, "Unable to allocate %lu megs of RAM for testing!\n",
            static_cast<unsigned long>(megs));
    return;
  }
  for (uint32 k = 0; (count == 0 || k < count) && !RoutineStopRequested(); k++) {
    // The pattern is the low byte of k + j: with k = 3, byte 254 holds 257 - 256 = 1. It moves on
    // by one each cycle, so 256 cycles take each byte through all values. The block is filled
    // completely before checking, so a write that disturbs a byte elsewhere can show up.
    for (uint64 j = 0; j < bytes; j++) block[j] = static_cast<korvel::uint8>(k + j);
    bool passed = true;
    for (uint64 j = 0; j < bytes && passed; j++) {
      const korvel::uint8 expected = static_cast<korvel::uint8>(k + j);
      if (block[j] != expected) {
        LogTime(LOG_LEVEL_CRITICAL,
                "Memory error detected, expected %02x, got %02x at byte index %lu!  Aborting!\n",
                expected, block[j], static_cast<unsigned long>(j));
        passed = false;
      }
    }
    // Leaves the loop and not the function, so that the block is still freed.
    if (!passed) break;
    LogTime(LOG_LEVEL_INFO, "Memory test cycle #%lu passed.\n", static_cast<unsigned long>(k + 1));
  }
  korvel::korvelFree(block);
}

void RunEatMem(const korvel::Message& args, const korvel::String&, uint32) {
  uint32 chunk = LeadingNumber(Word(args, "chunksize"));
  if (chunk == 0) chunk = 1024;
  // The delay is in microseconds and max in megabytes; 0 means no pause and no limit.
  const uint64 delay = Number64(Word(args, "delay"));
  const uint64 maxMegs = Number64(Word(args, "max"));
  if (maxMegs > 0) {
    LogTime(LOG_LEVEL_WARNING,
            "eatmem: Eating up %lu megs of memory, in chunks of %lu bytes "
            "(delay=%lluus)\n",
            static_cast<unsigned long>(maxMegs), static_cast<unsigned long>(chunk),
            static_cast<unsigned long long>(delay));
  } else {
    LogTime(LOG_LEVEL_WARNING,
            "eatmem: Eating up all available memory, in chunks of %lu bytes (delay=%lluus)\n",
            static_cast<unsigned long>(chunk), static_cast<unsigned long long>(delay));
  }
  // The chunks come straight from the C library, outside the accounting; they are kept so that
  // the routine gives them back when it is stopped.
  std::vector<void*> chunks;
  uint64 total = 0;
  uint64 lastReported = 0;
  while (!RoutineStopRequested()) {
    korvel::uint8* p = static_cast<korvel::uint8*>(malloc(chunk));
    if (p == nullptr) {
      LogTime(LOG_LEVEL_ERROR, "malloc(%lu) failed!\n", static_cast<unsigned long>(chunk));
      break;
    }
    // Writing the bytes makes the system back the chunk with real memory, where malloc alone may
    // only reserve addresses.
    for (uint32 j = 0; j < chunk; j++) p[j] = static_cast<korvel::uint8>(j);
    chunks.push_back(p);
    total += chunk;
    if (total - lastReported >= 1048576) {
      lastReported = total;
      LogTime(LOG_LEVEL_INFO, "Total allocation is now %lu (in chunks of %lu bytes)\n",
              static_cast<unsigned long>(total), static_cast<unsigned long>(chunk));
    }
    if (maxMegs > 0 && total >= maxMegs * 1048576) {
      LogTime(LOG_LEVEL_INFO,
              "Reached maximum allocation count (%lu megs), now going to sleep forever. (Press "
              "ctrl-c to quit)\n",
              static_cast<unsigned long>(maxMegs));
      fflush(stdout);
      // Holds the memory until a stop, ten seconds at a time, then leaves the outer loop so that
      // the chunks are freed.
      while (SleepMicros(10 * kSecond)) {
      }
      break;
    }
    fflush(stdout);
    if (delay > 0 && !SleepMicros(delay)) break;
  }
  for (void* c : chunks) free(c);
}

void RunMem(const korvel::Message&, const korvel::String& key, uint32 limit) {
  // Uses the daemons' key to reach their counters. A daemon passes its slot here; this process
  // holds none and passes -1.
  korvel::SharedUsageLimitProxyMemoryAllocator usage(key.Cstr(), -1, EXECUTION_AREA_SLOTS,
                                                     korvel::MemoryAllocatorRef(), limit);
  do {
    uint32 counts[EXECUTION_AREA_SLOTS];
    if (usage.GetCurrentMemoryUsage(counts) != korvel::B_NO_ERROR) {
      LogTime(LOG_LEVEL_CRITICAL, "Couldn't get memory stats!\n");
      return;
    }
    char line[512];
    int used = 0;
    for (uint32 i = 0; i < EXECUTION_AREA_SLOTS; i++) {
      // Only two letters of a name are printed, so slots 0 and 4 both show as "kz" and are told
      // apart by position. A 32-bit count prints as 4096.0 at most, so an entry takes up to ten
      // characters and the six slots fit easily.
      used += snprintf(line + used, sizeof(line) - used, "%.2s:%02.1f ", GetDaemonName(i),
                       counts[i] / kMegabyte);
    }
    const uint32 available = usage.GetNumAvailableBytes(korvel::GetNumAllocatedBytes());
    // With a limit of 512 megabytes and 300 available this prints "ttl:212.0/512.0 free:300.0".
    // The limit is the one this process was given. Subtracting as double avoids a wrapped result
    // should available exceed limit.
    snprintf(line + used, sizeof(line) - used, "| ttl:%02.1f/%02.1f free:%02.1f\n",
             (static_cast<double>(limit) - available) / kMegabyte, limit / kMegabyte,
             available / kMegabyte);
    LogTime(LOG_LEVEL_INFO, "%s", line);
    fflush(stdout);
  } while (SleepMicros(kSecond));
}

// ---- daemons ----------------------------------------------------------------------------------

void RunWaitForProcs(const korvel::Message& args, const korvel::String& key, uint32) {
  // Each daemon name given as a word joins the list; without one the default three are awaited. A
  // stop or a failed attachment also ends the routine, and the exit status is 0 in those cases
  // too.
  std::vector<uint32> slots;
  for (uint32 i = 0; i < EXECUTION_AREA_SLOTS; i++) {
    if (HasWord(args, GetDaemonName(i))) slots.push_back(i);
  }
  if (slots.empty()) slots = {SLOT_MIXERD, SLOT_CUED, SLOT_KZPRAXEMU};
  korvel::Log(LOG_LEVEL_INFO, "Waiting for all of the following daemon processes to register:");
  for (uint32 s : slots) korvel::Log(LOG_LEVEL_INFO, " %s", GetDaemonName(s));
  korvel::Log(LOG_LEVEL_INFO, "\n");
  korvel::SharedMemory area;
  // Creates the area when it does not exist yet, so the wait can begin before the first daemon. It
  // is left unlocked, as the daemons need the lock to register.
  if (SetupExecutionArea((key + EXECUTION_AREA_SUFFIX).Cstr(), area, false) != korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "waitforprocs:  Couldn't set up shared memory area!  Aborting...\n");
    return;
  }
  do {
    bool all = true;
    for (uint32 s : slots) {
      // Other processes write these words, so volatile makes each poll read memory again. A
      // process id other than 0 counts as registered; whether that process still runs is not
      // checked.
      const volatile uint32* words = ExecutionSlotWords(area, s);
      all = all && (words != nullptr) && (words[0] != 0);
    }
    if (all) {
      LogTime(LOG_LEVEL_INFO, "All necessary daemons are registered, so I'm done waiting.\n");
      return;
    }
  } while (SleepMicros(200000));
}

void RunTrace(const korvel::Message& args, const korvel::String& key, uint32) {
  std::vector<uint32> slots;
  const bool chosen = HasWord(args, "daemons");
  const char* which = Word(args, "daemons");
  for (uint32 i = 0; i < EXECUTION_AREA_SLOTS; i++) {
    // The names are searched for inside the value, so the separator does not matter:
    // daemons=mixerd,cued picks slots 1 and 2.
    if (!chosen || strstr(which, GetDaemonName(i)) != nullptr) {
      slots.push_back(i);
      LogTime(LOG_LEVEL_INFO, "Printing execution trace for daemon: [%s]\n", GetDaemonName(i));
    }
  }
  // In milliseconds, unlike the microseconds of eatmem's delay, and multiplied by 1000 below. An
  // explicit delay=0 is kept and samples without pause; only a missing word gives 100.
  const uint64 delay = HasWord(args, "delay") ? Number64(Word(args, "delay")) : 100;
  LogTime(LOG_LEVEL_INFO, "Delay between samples will be %llums\n",
          static_cast<unsigned long long>(delay));
  const korvel::String name = key + EXECUTION_AREA_SUFFIX;
  korvel::SharedMemory area;
  if (SetupExecutionArea(name.Cstr(), area, false) != korvel::B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "Couldn't open execution shared memory area [%s]!\n", name.Cstr());
    return;
  }
  do {
    for (uint32 s : slots) {
      const uint32* words = ExecutionSlotWords(area, s);
      if (words == nullptr) continue;
      // The daemon keeps writing while it is watched. Copying first lets the formatter find the
      // marker and print the entries from one set of values, though the words can still stem from
      // slightly different moments.
      uint32 copy[EXECUTION_AREA_SLOT_WORDS];
      for (uint32 i = 0; i < EXECUTION_AREA_SLOT_WORDS; i++) {
        copy[i] = static_cast<const volatile uint32*>(words)[i];
      }
      const std::string sample = FormatTraceSample(GetDaemonName(s), copy);
      // Written by length, because a ring entry of 0 puts zero characters into the text, which
      // would end a C string early.
      fwrite(sample.data(), 1, sample.size(), stdout);
    }
    fflush(stdout);
    if (!SleepMicros(delay * 1000)) break;
    if (slots.size() > 1) {
      printf("-----------------------------------------------------\n");
      fflush(stdout);
    }
  } while (!RoutineStopRequested());
}

struct Routine {
  const char* name;
  void (*run)(const korvel::Message& args, const korvel::String& key, uint32 limit);
  bool standardWords;  // the standard process words are applied first
  bool announced;      // "Running special routine" is logged
};

// A new routine needs only a row here. Its name must not contain a daemon's name or
// "filewebserve", nor begin with "start", because RunExecutive tests for those first.
const Routine kRoutines[] = {
    {"listallowedclients", RunListAllowedClients, false, false},
    {"setallowedclients", RunSetAllowedClients, false, false},
    {"clock", RunClock, true, true},
    {"testclock", RunTestClock, true, true},
    {"eatcpu", RunEatCPU, true, true},
    {"waitforprocs", RunWaitForProcs, false, false},
    {"testfloat", RunTestFloat, false, false},
    {"testmem", RunTestMem, true, false},
    {"eatmem", RunEatMem, true, true},
    {"mem", RunMem, true, true},
    {"trace", RunTrace, true, true},
};

}  // namespace

// slotWords is a whole slot, the process id and then the ring. The line starts with a label such
// as "mixerd #1234 (@3)", padded to 22 columns, and nine entries follow; the position at p is left
// out. Without a marker p stays 0.
std::string FormatTraceSample(const char* name, const uint32* slotWords) {
  const uint32* ring = slotWords + 1;
  int32 p = 0;
  for (uint32 i = 0; i < korvel::KORVEL_TRACE_RING_SIZE; i++) {
    if (ring[i] == korvel::KORVEL_TRACE_END_MARKER) {
      p = static_cast<int32>(i);
      break;
    }
  }
  char label[64];
  snprintf(label, sizeof(label), "%s #%lu (@%i)", name, static_cast<unsigned long>(slotWords[0]),
           static_cast<int>(p));
  char padded[80];
  snprintf(padded, sizeof(padded), "%-22s", label);
  std::string out = padded;
  for (int32 k = 1; k < static_cast<int32>(korvel::KORVEL_TRACE_RING_SIZE); k++) {
    // Goes backwards from the entry before the marker: p = 3 gives 2, 1, 0, 9 and so on down to 4.
    // Adding 10 keeps the index from going negative, as p = 0 and k = 1 give 9. The literal has to
    // equal KORVEL_TRACE_RING_SIZE.
    const uint32 v = ring[(p - k + 10) % 10];
    out += ' ';
    // The two upper bytes are characters and the low 16 bits a number: 0x41420007 prints as
    // "AB00007".
    out += static_cast<char>(v >> 24);
    out += static_cast<char>((v >> 16) & 0xFF);
    char digits[8];
    snprintf(digits, sizeof(digits), "%05lu", static_cast<unsigned long>(v & 0xFFFF));
    out += digits;
  }
  out += '\n';
  return out;
}

EatCPUTimes GetEatCPUTimes(double percent) {
  if (percent < 0.0) percent = 0.0;
  if (percent > 100.0) percent = 100.0;
  double fraction = percent / 100.0;
  // Negative input has been raised to 0 above and so ends up at 99 percent as well.
  if (fraction == 0.0) fraction = 0.99;
  // Rounded to the nearest microsecond: 25 percent gives 250000 of spin and 750000 of rest. As
  // fraction is at most 1, the unsigned subtraction cannot wrap.
  const uint64 spin = static_cast<uint64>(fraction * kSecond + 0.5);
  return EatCPUTimes{fraction, spin, kSecond - spin};
}

// Replaces the default action, which would end the process at once. From then on Ctrl-C takes
// effect only where a loop checks the flag, which lets testmem and eatmem free their memory.
void InstallRoutineStopHandler() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = StopHandler;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT}) (void)sigaction(sig, &action, nullptr);
}

bool RoutineStopRequested() { return gStopRequested.load(); }

bool SleepMicros(uint64 micros) {
  // Working to a deadline means that a nanosleep cut short by a signal only leads to another round
  // with the remaining time. The flag is checked before the time, so even a wait of 0 reports a
  // stop. A wait of 250000 sleeps about 100000, 100000 and 50000.
  const uint64 until = korvel::GetRunTime64() + micros;
  for (;;) {
    if (RoutineStopRequested()) return false;
    const uint64 now = korvel::GetRunTime64();
    if (now >= until) return true;
    // At most a tenth of a second at a time, so that a stop that lands just before the sleep
    // is still seen soon.
    const uint64 left = (until - now < kSecond / 10) ? (until - now) : (kSecond / 10);
    struct timespec ts = {static_cast<time_t>(left / kSecond),
                          static_cast<long>((left % kSecond) * 1000)};
    (void)nanosleep(&ts, nullptr);
  }
}

// Compares the word as it stands, while RunSpecialRoutine drops a leading path, so
// "/usr/bin/clock" is a routine only there.
bool IsRoutineName(const char* word) {
  for (const Routine& r : kRoutines) {
    if (word != nullptr && strcmp(word, r.name) == 0) return true;
  }
  return false;
}

int RunSpecialRoutine(const char* word, const korvel::Message& args, const char* areaKey,
                      uint32 memoryLimit) {
  if (word == nullptr) return -1;
  // Only the part after the last slash counts, so a link to the executable named "clock" runs that
  // routine.
  const char* slash = strrchr(word, '/');
  const char* base = (slash != nullptr) ? slash + 1 : word;
  for (const Routine& r : kRoutines) {
    if (strcmp(base, r.name) != 0) continue;
    // The process words are applied before the announcement, so that whatever they set already
    // holds for it. The handler must be in place before run, whose loops rely on the flag. As run
    // returns nothing, the result is 0 even when the routine failed.
    if (r.standardWords) korvel::HandleStandardDaemonArgs(args);
    if (r.announced) AnnounceRoutine(base);
    InstallRoutineStopHandler();
    r.run(args, korvel::String(areaKey), memoryLimit);
    fflush(stdout);
    return 0;
  }
  return -1;
}

}  // namespace kzgrxd
