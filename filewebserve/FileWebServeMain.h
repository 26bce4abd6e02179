// FileWebServeMain.h: the entry of the status web server filewebserve, the reading of its words,
// its folders, and the record of its daemon-mode workers that stopall reads.
#ifndef FILEWEBSERVE_FILEWEBSERVEMAIN_H
#define FILEWEBSERVE_FILEWEBSERVEMAIN_H

#include <sys/types.h>

#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace webserve {

using korvel::uint16;
using korvel::uint32;

constexpr uint16 WEBSERVE_HUB_BASE_PORT = 2980;
constexpr uint32 WEBSERVE_DAEMON_WORKERS = 5;
// The listening backlog of the HTTP port.
constexpr int WEBSERVE_BACKLOG = 20;

// FileWebServeOptions: what filewebserve's words decide.
struct FileWebServeOptions {
  korvel::Queue<uint16> ports;  // the httpport values, then the port values; else 80, 8080
  uint16 hubPort = WEBSERVE_HUB_BASE_PORT;
  korvel::String areaKey = "VirtualKZ-0";
  bool daemon = false;
  korvel::String logFile;  // daemon mode's output; empty: "/dev/null"
  bool catchSignals = false;
};

// ParseFileWebServeOptions: every httpport value in order, then every port value, each cut to
// its low 16 bits and passed over when 0 (none: 80, then 8080); the hub port 2980 + 100 x the
// instance (the word instance, cut to 16 bits and limited to 100) unless hubport names one; the
// area key from shmem, else "VirtualKZ-<instance>"; daemon[=logfile] and catchsignals.
void ParseFileWebServeOptions(const korvel::Message& args, FileWebServeOptions& out);

// The support folder (vexo::GetSupportFilesDirectoryPath(), unless a test program set another)
// and the last root ("/html", likewise). The flash-files folder and the worker record lie beside
// the support folder, in its parent folder.
void SetSupportFolderOverride(const char* folder);
void SetLastRootOverride(const char* folder);
korvel::String GetSupportFolder();
korvel::String GetFlashFilesFolder();
korvel::String GetLastRoot();

// GetWorkerRecordPath: the owner-only file that lists the daemon-mode workers' process ids of
// the instance with that area key: "<key>_filewebserve.pids" beside the support folder.
korvel::String GetWorkerRecordPath(const korvel::String& areaKey);

// ReadWorkerRecord: the process ids in the record of areaKey that still run this executable
// under this user (checked through /proc/<pid>/exe and the owner of /proc/<pid>), at most
// maxPids of them, stored in pids; answers the count. A missing record, one that is not a
// regular file of this user or that others may write, gives 0.
int ReadWorkerRecord(const korvel::String& areaKey, pid_t* pids, int maxPids);

// StopWorkers: sends SIGTERM to every checked process of the record of areaKey and removes the
// record; answers the number of signals delivered. For the executive's stopall.
int StopWorkers(const korvel::String& areaKey);

}  // namespace webserve

// filewebservemain: runs the status web server with the executive's whole command line. 0 when
// it served and ended (in daemon mode, once the workers are started), 1 when no port could be
// bound (another web server of the instance holds it), 10 when no context could be made.
int filewebservemain(int argc, char** argv);

#endif
