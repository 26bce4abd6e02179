// Executive.h: the daemon executive, through which the simulator executable runs one of its
// server daemons or starts, stops and inspects all of them from a shell.
//
// For a daemon it sets up the messaging library, the optional background mode, the memory
// accounting on the instance's usage counters, the support folder, and the daemon's slot in the
// instance's execution area (its process id and its trace ring), then runs the daemon's own
// entry. The words startall and stopall start and stop every daemon of an instance (startall's
// word logdir=<folder> sends each daemon's output to <folder>/<name>.log instead of nowhere);
// the other executive words run the routines of ExecutiveRoutines.h.
//
// Which daemons are built into the executable is the caller's table (ProgramTable), so that the
// executive itself links none of them: a daemon without an entry answers that it is not built.
#ifndef KZGRXD_EXECUTIVE_H
#define KZGRXD_EXECUTIVE_H

#include <string>
#include <vector>

#include "korvel/message/Message.h"
#include "kzgrxd/DaemonSlots.h"

namespace kzgrxd {

// The exit status of the usage text, a daemon that is not built or refused, a failed spawn and
// a refused support folder.
constexpr int EXECUTIVE_FAILED = 10;

// The entry of a program built into the executable, called with the daemon's words (argv[0] the
// executable's path).
using ProgramMain = int (*)(int argc, char** argv);

// ProgramEntry: a mode word ("cued", "filewebserve", "python", ...) and its entry; a null entry
// stands for a program that is not built yet.
struct ProgramEntry {
  const char* name;
  ProgramMain main;
};

// ProgramTable: the programs built into the executable.
struct ProgramTable {
  const ProgramEntry* entries;
  uint32 count;
  // stopWorkers: ends the processes a built program keeps outside the execution area (the web
  // server's workers, through their record for the area key); returns how many were signalled.
  // Null when no such program is built.
  int (*stopWorkers)(const korvel::String& areaKey) = nullptr;
  // Find: the entry of the program of that name, or null (not built, or unknown).
  ProgramMain Find(const char* name) const;
};

// RunExecutive: the executive's entry over the whole command line (argv[0] included). Returns the
// process's exit status: the daemon's result, 0 after startall and after a routine, the result of
// stopall, the result of the web server or the interpreter, or EXECUTIVE_FAILED.
int RunExecutive(int argc, char** argv, const ProgramTable& programs);

// LogNotBuilt: logs (critical) "Can't launch <name> because <name> wasn't compiled in!".
void LogNotBuilt(const char* name);

// GetAreaKey: the text after "shmem=" of the last word that begins with it; without one
// "VirtualKZ-<n>" for a word instance=<n>, else DEFAULT_AREA_KEY.
korvel::String GetAreaKey(int argc, char** argv);

// GetSkewThresholdWord: the threshold that the last "logskew" word (argv[0] excluded) asks for:
// its number, or 100 when it has none or it is 0; SKEW_DETECTION_DISABLED without such a word.
uint32 GetSkewThresholdWord(int argc, char** argv);

// GetMemoryLimit: MAX_DAEMON_MEM megabytes (0 counts as 1) in bytes, at most 4095 megabytes;
// KORVEL_NO_MEMORY_LIMIT when the variable is not set or the process is not single-threaded.
uint32 GetMemoryLimit(bool singleThread);

// StartAllWords: the words of each daemon that startall starts, in order, for the words that
// follow startall (which go to the hub, but for cued's discoveryport, lemurport, lemuruploadport
// and lemurpingto, which go to cued). With the word instance=<n>, each daemon gets the ports of
// instance n and the word itself; without it the fixed words of instance 0. Discovery and the
// Lemur monitor stay on their fixed ports in every instance unless those words move them.
std::vector<std::vector<std::string>> StartAllWords(const std::vector<std::string>& hubExtra,
                                                    const korvel::Message& args);

// GetPythonModuleSearchPath: the interpreter's module path: the templates folder's "_support",
// "_okv", "_korvel" and "_python" folders, then the support folder last, so that a support file
// named like a module never shadows it.
korvel::String GetPythonModuleSearchPath();

}  // namespace kzgrxd

#endif
