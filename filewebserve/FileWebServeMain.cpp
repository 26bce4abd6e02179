// The entry of filewebserve: its words, the port it serves, the daemon-mode workers and their
// record.
#include "filewebserve/FileWebServeMain.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/util/UtilityFunctions.h"
#include "filewebserve/WebServe.h"
#include "filewebserve/WebServePages.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace webserve {

using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LOG_LEVEL_INFO;
using korvel::LOG_LEVEL_WARNING;
using korvel::String;

namespace {

// Both overrides count as unset while empty; GetSupportFolder and GetLastRoot then fall back to
// their defaults.
String gSupportFolderOverride;
String gLastRootOverride;

// The record holds one decimal process id a line; it is never larger than this.
constexpr size_t MAX_RECORD_BYTES = 4096;

// Strips every trailing slash but never the last remaining character, so "/html//" becomes "/html"
// and "/" stays "/". If the shorter copy can't be made, the loop ends with what it has rather than
// spin.
String WithoutTrailingSlash(const String& folder) {
  String out = folder;
  while (out.Length() > 1 && out.CharAt(out.Length() - 1) == '/') {
    String shorter;
    if (shorter.SetFromString(out, 0, out.Length() - 1) != B_NO_ERROR) break;
    out = shorter;
  }
  return out;
}

// ParentFolder: the folder that holds the support folder, with a trailing "/".
String ParentFolder() {
  // Trailing slashes go first, or the last slash found would be the folder's own end.
  // "/a/support/" gives "/a/", "/support" gives "/", and a bare "support" has no slash and gives
  // "./".
  const String support = WithoutTrailingSlash(GetSupportFolder());
  const char* s = support.Cstr();
  const char* slash = strrchr(s, '/');
  if (slash == nullptr) return "./";
  String parent;
  (void)parent.SetFromString(support, 0, static_cast<uint32>(slash - s) + 1);
  return parent;
}

// ExecutableOf: the target of the /proc link, or false.
bool ExecutableOf(const char* link, char* out, size_t size) {
  const ssize_t n = readlink(link, out, size - 1);
  // readlink neither terminates its result nor reports truncation, so a result that fills the
  // space offered counts as cut off and is refused. With a 4096-byte buffer the longest accepted
  // target is 4094 bytes.
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
  out[n] = '\0';
  return true;
}

// RunsOurProgram: the process belongs to this user and runs this executable.
bool RunsOurProgram(pid_t pid) {
  // A recorded pid may since have been reused by an unrelated process, so both the owner and the
  // executable are compared. A process that has ended fails at the stat.
  char path[64];
  struct stat st;
  (void)snprintf(path, sizeof(path), "/proc/%d", static_cast<int>(pid));
  if (stat(path, &st) != 0 || st.st_uid != geteuid()) return false;
  char theirs[4096];
  char mine[4096];
  (void)snprintf(path, sizeof(path), "/proc/%d/exe", static_cast<int>(pid));
  return ExecutableOf(path, theirs, sizeof(theirs)) &&
         ExecutableOf("/proc/self/exe", mine, sizeof(mine)) && strcmp(theirs, mine) == 0;
}

// WriteWorkerRecord: the pids, one a line, written to a temporary file beside the record, synced
// and renamed over it (owner-only).
bool WriteWorkerRecord(const String& areaKey, const pid_t* pids, int count) {
  const String path = GetWorkerRecordPath(areaKey);
  // The temporary file sits in the record's own folder because rename replaces a file in one step
  // only within one file system. A reader therefore sees the old record or the new one, never half
  // of one.
  String temp = path + ".XXXXXX";
  char* name = const_cast<char*>(temp.Cstr());
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  char text[MAX_RECORD_BYTES];
  size_t used = 0;
  // Sixteen free bytes are more than one entry can take: ten digits, the newline and the
  // terminator make 12. This keeps snprintf from truncating, so its return value can be added to
  // the length as it is.
  for (int i = 0; i < count && used + 16 < sizeof(text); i++) {
    used += static_cast<size_t>(snprintf(text + used, sizeof(text) - used, "%d\n", pids[i]));
  }
  bool ok = fchmod(fd, 0600) == 0 && write(fd, text, used) == static_cast<ssize_t>(used) &&
            fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when an earlier
  // step failed.
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(name, path.Cstr()) != 0) {
    (void)unlink(name);
    return false;
  }
  return true;
}

// OpenAlertsSlotsFile: an unnamed owner-only file beside the support folder for the alerts
// pages' slots, or -1.
int OpenAlertsSlotsFile() {
  const String folder = ParentFolder();
  // O_TMPFILE makes a file that never has a name. Where that open fails, a named file is created
  // and unlinked at once; the open descriptor keeps it alive, and it vanishes when the last
  // descriptor closes.
  int fd = open(folder.Cstr(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  String temp = folder + "filewebserve-slots.XXXXXX";
  char* name = const_cast<char*>(temp.Cstr());
  fd = mkstemp(name);
  if (fd >= 0) (void)unlink(name);
  return fd;
}

// The context's admit callback: true lets the client in, false refuses it. userData is the allow
// list's name, a local String of filewebservemain, which must outlive the serving.
bool AdmitAllowedClient(uint32 hostIP, void* userData) {
  const String& areaName = *static_cast<const String*>(userData);
  if (korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(areaName, hostIP, true, true)) {
    return true;
  }
  korvel::LogTime(LOG_LEVEL_INFO, "Refused HTTP connection from %s (not an allowed client)\n",
                  korvel::Inet_NtoA(hostIP).Cstr());
  return false;
}

}  // namespace

// Turns the parsed words into options, with a default for whatever is absent. It reads "daemon"
// too, so it has to run before that word is taken out of args.
void ParseFileWebServeOptions(const korvel::Message& args, FileWebServeOptions& out) {
  const char* const portWords[] = {"httpport", "port"};
  for (const char* word : portWords) {
    const char* value = nullptr;
    // Each word may occur several times, and all "httpport" values come before all "port" values
    // whatever their order on the command line: port=81 httpport=82 is tried as 82, then 81. Text
    // that isn't a number parses as 0 and is skipped.
    for (uint32 i = 0; args.FindString(word, i, value) == B_NO_ERROR; i++) {
      const uint16 port = static_cast<uint16>(strtol(value, nullptr, 10));
      if (port != 0) (void)out.ports.AddTail(port);
    }
  }
  if (out.ports.IsEmpty()) {
    (void)out.ports.AddTail(80);
    (void)out.ports.AddTail(8080);
  }
  uint32 instance = 0;
  const char* value = nullptr;
  if (args.FindString("instance", value) == B_NO_ERROR) {
    // The number is cut to 16 bits and then capped, so 300 becomes 100.
    instance = static_cast<uint32>(strtoul(value, nullptr, 10)) & 0xFFFF;
    if (instance > 100) instance = 100;
  }
  // Instances lie 100 ports apart: instance 3 gives the base port plus 300. This is the value in
  // place when "hubport" is looked up next.
  out.hubPort = static_cast<uint16>(WEBSERVE_HUB_BASE_PORT + 100 * instance);
  (void)korvel::ParsePortArg(args, "hubport", out.hubPort);
  // A non-empty "shmem" replaces the key derived from the instance, which would be "VirtualKZ-3"
  // for instance 3. The key names both the worker record and the allow list, so starting and
  // stopping must use the same one.
  if (args.FindString("shmem", value) == B_NO_ERROR && value[0] != '\0') {
    out.areaKey = value;
  } else {
    char key[32];
    (void)snprintf(key, sizeof(key), "VirtualKZ-%u", static_cast<unsigned>(instance));
    out.areaKey = key;
  }
  out.daemon = args.HasName("daemon");
  if (out.daemon && args.FindString("daemon", value) == B_NO_ERROR) out.logFile = value;
  out.catchSignals = args.HasName("catchsignals");
}

void SetSupportFolderOverride(const char* folder) { gSupportFolderOverride = folder; }
void SetLastRootOverride(const char* folder) { gLastRootOverride = folder; }

String GetSupportFolder() {
  return gSupportFolderOverride.HasChars() ? gSupportFolderOverride
                                           : vexo::GetSupportFilesDirectoryPath();
}

String GetFlashFilesFolder() { return ParentFolder() + "flashfiles/"; }

String GetLastRoot() { return gLastRootOverride.HasChars() ? gLastRootOverride : "/html/"; }

// With the support folder "/a/support" and the key "VirtualKZ-3" this is
// "/a/VirtualKZ-3_filewebserve.pids".
String GetWorkerRecordPath(const String& areaKey) {
  return ParentFolder() + areaKey + "_filewebserve.pids";
}

// Returns how many pids it stored, at most maxPids. A missing, unreadable or empty record gives 0,
// as does one that fails the ownership and mode checks.
int ReadWorkerRecord(const String& areaKey, pid_t* pids, int maxPids) {
  const String path = GetWorkerRecordPath(areaKey);
  const int fd = open(path.Cstr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  char text[MAX_RECORD_BYTES + 1];
  ssize_t got = -1;
  // The checks use the open descriptor, not the path, so they hold for the very file that is read.
  // It must be a regular file of this user that neither group nor others can write.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    got = read(fd, text, MAX_RECORD_BYTES);
  }
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  int count = 0;
  for (const char* p = text; *p != '\0' && count < maxPids;) {
    char* end = nullptr;
    const long pid = strtol(p, &end, 10);
    // strtol consumed nothing, so one character is stepped over; without this the loop would stand
    // still on the final newline or on stray text.
    if (end == p) {
      p++;
      continue;
    }
    p = end;
    // Zero and negative numbers must not get through, since kill would take them as process
    // groups. The caller's own pid is left out so that StopWorkers can't signal itself.
    if (pid > 0 && pid <= 0x7FFFFFFF && static_cast<pid_t>(pid) != getpid() &&
        RunsOurProgram(static_cast<pid_t>(pid))) {
      pids[count++] = static_cast<pid_t>(pid);
    }
  }
  return count;
}

// Counts the workers that could be signalled; it does not wait for them to end. The record is
// removed whatever the count.
int StopWorkers(const String& areaKey) {
  pid_t pids[64];
  const int count = ReadWorkerRecord(areaKey, pids, 64);
  int signalled = 0;
  for (int i = 0; i < count; i++) {
    if (kill(pids[i], SIGTERM) == 0) signalled++;
  }
  (void)unlink(GetWorkerRecordPath(areaKey).Cstr());
  return signalled;
}

}  // namespace webserve

// Sets up the context and binds the port before any fork, so that the workers inherit one
// listening socket and a bind failure still reaches the caller as exit code 1. An unreadable
// command line also gives 1, and a context that can't be created gives 10.
int filewebservemain(int argc, char** argv) {
  using namespace webserve;
  korvel::CompleteSetupSystem setup(false);

  korvel::Message args;
  if (korvel::ParseArgs(argc, argv, args) != B_NO_ERROR) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "filewebserve: couldn't read the command line!\n");
    return 1;
  }
  FileWebServeOptions opts;
  ParseFileWebServeOptions(args, opts);
  // Daemon mode is this program's own: it forks its workers once the port is bound.
  (void)args.RemoveName("daemon");
  korvel::HandleStandardDaemonArgs(args);

  WebServeContext* context = WEBSERVE_Create();
  if (context == nullptr) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't create WebServeContext!\n");
    return 10;
  }
  const String roots[WEBSERVE_NUM_ROOTS] = {GetSupportFolder(), GetFlashFilesFolder(),
                                            GetLastRoot()};
  for (uint32 i = 0; i < WEBSERVE_NUM_ROOTS; i++) WEBSERVE_SetRoot(context, i, roots[i].Cstr());
  const String allowListName = opts.areaKey + "_allowedips";
  context->admit = AdmitAllowedClient;
  context->admitData = const_cast<String*>(&allowListName);
  // The chain stops at the first registration that fails, leaving the later pages unregistered;
  // the server still starts after the warning.
  const bool registered = WEBSERVE_AddCGI(context, "/status", cgi_frames_status) &&
                          WEBSERVE_AddCGI(context, "/sysex", cgi_send_sysex) &&
                          WEBSERVE_AddCGI(context, "/alerts", cgi_watch_alerts) &&
                          WEBSERVE_AddCGI(context, "/smallstatus", cgi_frames_small_status);
  if (!registered) KORVEL_WARN_OUT_OF_MEMORY;
  SetHubAddress(0x7F000001, opts.hubPort);

  int listenSocket = -1;
  // The ports are alternatives: the loop ends at the first that binds, so by default 8080 is tried
  // only when 80 fails.
  for (uint32 i = 0; i < opts.ports.GetNumItems() && listenSocket < 0; i++) {
    const unsigned port = opts.ports[i];
    korvel::LogTime(LOG_LEVEL_INFO, "Attempting to bind to port %u...\n", port);
    listenSocket = korvel::CreateAcceptingSocket(opts.ports[i], WEBSERVE_BACKLOG);
    if (listenSocket >= 0) {
      korvel::LogTime(LOG_LEVEL_INFO, "Listening for incoming HTTP connections on port %u\n",
                      port);
      korvel::LogTime(LOG_LEVEL_INFO, "filewebserve: pages talk to the hub at 127.0.0.1:%u\n",
                      static_cast<unsigned>(opts.hubPort));
    } else {
      korvel::LogTime(LOG_LEVEL_ERROR, "Couldn't bind to port %u!\n", port);
    }
  }
  if (listenSocket < 0) {
    korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't bind to socket on any ports!!\n");
    korvel::LogTime(LOG_LEVEL_CRITICAL,
                    "filewebserve: every port is in use (is another web server of this instance "
                    "running?); exiting.\n");
    korvel::LogTime(LOG_LEVEL_INFO, "Web server exiting.\n");
    WEBSERVE_Destroy(context);
    return 1;
  }

  WEBSERVE_InstallStopHandler(opts.catchSignals);
  // Stays true outside daemon mode. In daemon mode only the forked workers set it again, so the
  // daemon itself skips serving and goes on to the cleanup.
  bool serveHere = true;
  if (opts.daemon) {
    serveHere = false;
    korvel::LogTime(LOG_LEVEL_INFO, "Spawning %i filewebserve daemon-children...\n",
                    static_cast<int>(WEBSERVE_DAEMON_WORKERS));
    struct stat st;
    const char* workDir = (stat("/html", &st) == 0 && S_ISDIR(st.st_mode)) ? "/html" : "/";
    const String output = opts.logFile.HasChars() ? opts.logFile : String("/dev/null");
    // The starting process ends only once the workers are recorded (the daemon closes the
    // pipe then), so that a stopall right after the start finds them.
    int recorded[2] = {-1, -1};
    // Without a pipe both ends stay -1, and the starting process exits without waiting.
    if (pipe2(recorded, O_CLOEXEC) != 0) recorded[0] = recorded[1] = -1;
    bool isParent = false;
    const korvel::status_t spawned =
        korvel::SpawnDaemonProcess(isParent, workDir, output.Cstr(), true);
    if (spawned == B_NO_ERROR && isParent) {
      // The starting process must drop its own write end first, or its read would never see the
      // end of the pipe. No byte is ever sent: a read of 0 is the signal, and an interrupted read
      // is retried.
      if (recorded[1] >= 0) close(recorded[1]);
      for (char byte; recorded[0] >= 0;) {
        const ssize_t got = read(recorded[0], &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
      }
      exit(0);
    }
    if (recorded[0] >= 0) close(recorded[0]);
    if (spawned != B_NO_ERROR) {
      if (recorded[1] >= 0) close(recorded[1]);
      korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't spawn daemon process!\n");
    } else {
      // Opened before the forks so that all workers share this one file; having no name, it
      // couldn't be opened again by path.
      SetAlertsSlotsFile(OpenAlertsSlotsFile());
      pid_t pids[WEBSERVE_DAEMON_WORKERS];
      int started = 0;
      for (uint32 i = 0; i < WEBSERVE_DAEMON_WORKERS; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
          // A worker that kept this inherited write end would hold the starting process in its
          // read for as long as the worker runs.
          if (recorded[1] >= 0) close(recorded[1]);
          serveHere = true;
          break;
        }
        if (pid < 0) {
          korvel::LogTime(LOG_LEVEL_CRITICAL, "Couldn't spawn subprocess!\n");
          // A failed fork leaves no gap, because pids is filled by the count of workers started,
          // not by the loop index.
          continue;
        }
        korvel::LogTime(LOG_LEVEL_INFO, "Spawning pid %i\n", static_cast<int>(pid));
        pids[started++] = pid;
      }
      if (!serveHere && !WriteWorkerRecord(opts.areaKey, pids, started)) {
        korvel::LogTime(LOG_LEVEL_WARNING, "filewebserve: couldn't write the worker record %s\n",
                        GetWorkerRecordPath(opts.areaKey).Cstr());
      }
      // Closing the last write end releases the starting process, so this has to follow the
      // writing of the record.
      if (!serveHere && recorded[1] >= 0) close(recorded[1]);
    }
  } else {
    SetAlertsSlotsFile(OpenAlertsSlotsFile());
  }
  // Daemon-mode workers run without the signal notice of their own (the stop handler above is
  // theirs already).
  if (serveHere) WEBSERVE_Run(context, listenSocket, opts.catchSignals && !opts.daemon);

  korvel::LogTime(LOG_LEVEL_INFO, "Web server exiting.\n");
  korvel::CloseSocket(listenSocket);
  WEBSERVE_Destroy(context);
  return 0;
}
