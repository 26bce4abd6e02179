// DaemonProcess.cpp: detaching a process as a daemon (MiscUtilityFunctions.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace korvel {

namespace {

// RedirectTo: makes targetFd a duplicate of fd (nothing when they are the same descriptor).
void RedirectTo(int fd, int targetFd) {
  if (fd == targetFd) return;
  dup2(fd, targetFd);
}

}  // namespace

status_t SpawnDaemonProcess(bool& isParent, const char* workDir, const char* outputFile,
                            bool createOutput) {
  // Unwritten buffered output would otherwise be written twice: once by this process, once by
  // the daemon that inherits a copy of the buffers.
  fflush(stdout);
  fflush(stderr);

  const pid_t first = fork();
  if (first < 0) return B_ERROR;
  if (first > 0) {
    // The intermediate process leaves right after its own fork: collected here, it does not
    // stay behind as a zombie of a caller that goes on running.
    (void)waitpid(first, nullptr, 0);
    isParent = true;
    return B_NO_ERROR;
  }

  isParent = false;
  setsid();
  signal(SIGHUP, SIG_IGN);
  const pid_t second = fork();
  if (second < 0) return B_ERROR;
  // The intermediate process leaves at once, so the daemon is not a session leader and can never
  // acquire a controlling terminal. _exit: this copy must not run the parent's exit handlers.
  if (second > 0) _exit(0);

  if (workDir != nullptr) {
    if (chdir(workDir) != 0) {
      LogTime(LOG_LEVEL_ERROR, "BecomeDaemonProcess():  Couldn't change to folder %s\n", workDir);
    }
  }

  // A daemon keeps the creation mask it inherited; a mask of 0 would leave every file it creates
  // writable by everyone, so that case gets the usual 022.
  const mode_t inherited = umask(022);
  if (inherited != 0) umask(inherited);

  const int nullFd = open("/dev/null", O_RDWR);
  if (nullFd >= 0) {
    RedirectTo(nullFd, STDIN_FILENO);
    if (nullFd > STDERR_FILENO) close(nullFd);
  }

  if (outputFile != nullptr) {
    // Appending keeps what an earlier run wrote; O_NOFOLLOW keeps a planted symbolic link from
    // sending the output (and its truncation or creation) somewhere else.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | (createOutput ? O_CREAT : 0);
    const int outFd = open(outputFile, flags, 0644);
    if (outFd < 0) {
      LogTime(LOG_LEVEL_ERROR,
              "BecomeDaemonProcess():  Couldn't open %s to redirect stdout, stderr\n", outputFile);
    } else {
      RedirectTo(outFd, STDOUT_FILENO);
      RedirectTo(outFd, STDERR_FILENO);
      if (outFd > STDERR_FILENO) close(outFd);
    }
  }
  return B_NO_ERROR;
}

status_t BecomeDaemonProcess(const char* workDir, const char* outputFile, bool createOutput) {
  bool isParent = false;
  if (SpawnDaemonProcess(isParent, workDir, outputFile, createOutput) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (isParent) exit(0);
  return B_NO_ERROR;
}

}  // namespace korvel
