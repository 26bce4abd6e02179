// ChildProcessDataIO.cpp: a child process on a pseudo-terminal (ChildProcessDataIO.h).
#include "korvel/util/ChildProcessDataIO.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ttydefaults.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "korvel/system/Log.h"
#include "korvel/util/ExecutionTrace.h"
#include "korvel/util/FileDescriptorDataIO.h"

namespace korvel {

namespace {

// The byte that stands for a quoted blank while a command text is split.
constexpr char kQuotedBlank = 1;

// ChildLog: a log line from the forked child. The library's logging takes locks that another
// thread of the parent may have held at the fork, so the child formats on its stack and writes
// straight to its standard error (the terminal, once it is set up, which the parent reads).
void ChildLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ChildLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n > 0)
    (void)!write(STDERR_FILENO, line, (n < static_cast<int>(sizeof(line))) ? n : sizeof(line) - 1);
}

// The system's default terminal settings, for a caller whose standard input is no terminal.
void DefaultTerminalSettings(termios& t) {
  memset(&t, 0, sizeof(t));
  t.c_iflag = TTYDEF_IFLAG;
  t.c_oflag = TTYDEF_OFLAG;
  t.c_lflag = TTYDEF_LFLAG;
  t.c_cflag = TTYDEF_CFLAG;
  cfsetispeed(&t, TTYDEF_SPEED);
  cfsetospeed(&t, TTYDEF_SPEED);
  t.c_cc[VEOF] = CEOF;
  t.c_cc[VEOL] = CEOL;
  t.c_cc[VERASE] = CERASE;
  t.c_cc[VINTR] = CINTR;
  t.c_cc[VKILL] = CKILL;
  t.c_cc[VMIN] = CMIN;
  t.c_cc[VQUIT] = CQUIT;
  t.c_cc[VSUSP] = CSUSP;
  t.c_cc[VTIME] = CTIME;
  t.c_cc[VSTART] = CSTART;
  t.c_cc[VSTOP] = CSTOP;
  t.c_cc[VLNEXT] = CLNEXT;
  t.c_cc[VDISCARD] = CDISCARD;
  t.c_cc[VWERASE] = CWERASE;
  t.c_cc[VREPRINT] = CREPRINT;
}

// ArgvHolder: the child's argument array, built in the parent before the fork (allocating in a
// forked child of a threaded process is not safe).
class ArgvHolder {
 public:
  ArgvHolder() : _argv(nullptr) {}
  ~ArgvHolder() { TryFree(_argv); }
  ArgvHolder(const ArgvHolder&) = delete;
  ArgvHolder& operator=(const ArgvHolder&) = delete;

  status_t Set(const Queue<String>& words) {
    _words = words;
    if ((_words.GetNumItems() != words.GetNumItems()) || (_words.GetNumItems() == 0)) {
      return B_ERROR;
    }
    _argv = static_cast<char**>(TryMalloc((_words.GetNumItems() + 1) * sizeof(char*)));
    if (_argv == nullptr) return B_ERROR;
    for (uint32 i = 0; i < _words.GetNumItems(); i++)
      _argv[i] = const_cast<char*>(_words[i].Cstr());
    _argv[_words.GetNumItems()] = nullptr;
    return B_NO_ERROR;
  }
  char** Get() const { return _argv; }

 private:
  Queue<String> _words;
  char** _argv;
};

}  // namespace

ChildProcessDataIO::ChildProcessDataIO(bool blocking)
    : _blocking(blocking),
      _killChildOnClose(true),
      _waitForChildOnClose(true),
      _masterFD(-1),
      _childPID(-1) {}

ChildProcessDataIO::~ChildProcessDataIO() { (void)Close(); }

void ChildProcessDataIO::ChildProcessReadyToRun() {}

int32 ChildProcessDataIO::Read(void* buffer, uint32 size) {
  return ReadDescriptor(_masterFD, buffer, size, _blocking);
}

int32 ChildProcessDataIO::Write(const void* buffer, uint32 size) {
  if (_masterFD < 0) return -1;
  const ssize_t n = write(_masterFD, buffer, size);
  if (!_blocking) return NonBlockingDescriptorResult(n, size);
  return ((n <= 0) && (size > 0)) ? -1 : static_cast<int32>(n);
}

int ChildProcessDataIO::Close() {
  int ret = 0;
  if (_masterFD >= 0) {
    ret = close(_masterFD);
    _masterFD = -1;
  }
  if (_childPID >= 0) {
    if (_killChildOnClose) ret = kill(_childPID, SIGKILL);
    if (_waitForChildOnClose) ret = waitpid(_childPID, nullptr, 0);
    _childPID = -1;
  }
  return ret;
}

status_t ChildProcessDataIO::SplitCommandLine(const char* commandLine, Queue<String>& words) {
  const String text = String(commandLine ? commandLine : "").Trim();
  // The copy is never longer than the text: quotes are dropped, everything else kept one for one.
  char* copy = static_cast<char*>(TryMalloc(text.Length() + 1));
  if (copy == nullptr) return B_ERROR;
  uint32 n = 0;
  bool inQuotes = false;
  char previous = 0;
  for (const char* p = text.Cstr(); *p != '\0'; p++) {
    const char c = *p;
    if ((c == '"') && (previous != '\\')) {
      inQuotes = !inQuotes;
    } else {
      copy[n++] = ((c == ' ') && inQuotes) ? kQuotedBlank : c;
    }
    previous = c;
  }
  copy[n] = '\0';

  status_t ret = B_NO_ERROR;
  const char* p = copy;
  while ((ret == B_NO_ERROR) && (*p != '\0')) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    const char* end = p;
    while ((*end != '\0') && (*end != ' ')) end++;
    String word;
    if (word.SetCstr(p, static_cast<uint32>(end - p)) != B_NO_ERROR) {
      ret = B_ERROR;
    } else {
      word.Replace(kQuotedBlank, ' ');
      ret = words.AddTail(word);
    }
    p = end;
  }
  TryFree(copy);
  return ret;
}

status_t ChildProcessDataIO::LaunchChildProcess(int argc, const char* const* argv) {
  return LaunchChildProcessAux((argc < 0) ? 0 : argc, argv);
}

status_t ChildProcessDataIO::LaunchChildProcess(const char* commandLine) {
  return LaunchChildProcessAux(-1, commandLine);
}

status_t ChildProcessDataIO::LaunchChildProcessAux(int argc, const void* args) {
  KORVEL_TRACE_CHECKPOINT;
  (void)Close();

  Queue<String> words;
  if (argc < 0) {
    if (SplitCommandLine(static_cast<const char*>(args), words) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  } else {
    const char* const* texts = static_cast<const char* const*>(args);
    for (int i = 0; i < argc; i++) {
      String s;
      if ((texts == nullptr) || (s.SetCstr(texts[i] ? texts[i] : "") != B_NO_ERROR) ||
          (words.AddTail(s) != B_NO_ERROR)) {
        return B_ERROR;
      }
    }
  }
  ArgvHolder argv;
  if (argv.Set(words) != B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "ChildProcessDataIO:  no program to launch\n");
    return B_ERROR;
  }

  termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) DefaultTerminalSettings(settings);
  winsize size;
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) memset(&size, 0, sizeof(size));

  // Linux has no classic pty names: the master comes from the multiplexer, which also gives the
  // slave its owner (the real user), group tty and mode 0620 through grantpt.
  const char* const masterName = "/dev/ptmx";
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slaveName[128];
  if ((master < 0) || (grantpt(master) != 0) || (unlockpt(master) != 0) ||
      (ptsname_r(master, slaveName, sizeof(slaveName)) != 0)) {
    const int err = errno;
    if (master >= 0) (void)close(master);
    LogTime(LOG_LEVEL_ERROR, "ChildProcessDataIO:  pty_fork() can't open master pty %s: (%s)\n",
            masterName, strerror(err));
    return B_ERROR;
  }

  // Echo and the newline translation go off before the fork too, on the pair through the master
  // side: bytes the parent writes right after the launch must not be echoed back while the child
  // is still setting its terminal up.
  settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  settings.c_oflag &= ~ONLCR;
  (void)tcsetattr(master, TCSANOW, &settings);

  const pid_t pid = fork();
  if (pid < 0) {
    LogTime(LOG_LEVEL_ERROR, "ChildProcessDataIO:  fork() failed: %s\n", strerror(errno));
    (void)close(master);
    return B_ERROR;
  }

  if (pid == 0) {
    if (setsid() < 0)
      ChildLog("ChildProcessDataIO:  pty_fork() setsid error: %s\n", strerror(errno));
    const int slave = open(slaveName, O_RDWR);
    if (slave < 0) {
      ChildLog("ChildProcessDataIO:  pty_fork() can't open slave pty: %s on [%i, %s]\n",
               strerror(errno), master, slaveName);
    }
    (void)close(master);
    if (slave >= 0) {
      if (tcsetattr(slave, TCSANOW, &settings) != 0) {
        ChildLog("ChildProcessDataIO:  pty_fork() tcsetattr error on slave pty: %s\n",
                 strerror(errno));
      }
      if (ioctl(slave, TIOCSWINSZ, &size) != 0) {
        ChildLog("ChildProcessDataIO:  TIOCSWINSZ error on slave pty: %s\n", strerror(errno));
      }
      if (dup2(slave, STDIN_FILENO) != STDIN_FILENO) {
        ChildLog("ChildProcessDataIO:  dup2 error to stdin: %s\n", strerror(errno));
      }
      if (dup2(slave, STDOUT_FILENO) != STDOUT_FILENO) {
        ChildLog("ChildProcessDataIO:  dup2 error to stdout: %s\n", strerror(errno));
      }
      if (slave > STDERR_FILENO) (void)close(slave);
    }
    signal(SIGHUP, SIG_DFL);
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
      t.c_oflag &= ~ONLCR;
      if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0)
        ChildLog("tcsetattr error: %s\n", strerror(errno));
    } else {
      ChildLog("tcgetattr error: %s\n", strerror(errno));
    }
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ChildLog("dup2() error: %s\n", strerror(errno));
    ChildProcessReadyToRun();
    execvp(argv.Get()[0], argv.Get());
    _exit(255);
  }

  _childPID = pid;
  if (SetDescriptorBlocking(master, _blocking) != B_NO_ERROR) {
    LogTime(LOG_LEVEL_ERROR, "ChildProcessDataIO:  couldn't set the blocking mode: %s\n",
            strerror(errno));
  }
  _masterFD = master;
  return B_NO_ERROR;
}

}  // namespace korvel
