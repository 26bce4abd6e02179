// ChildProcessTestSupport.h: for tests that run a program as a real child process: its words,
// environment, program name, starting folder and standard input chosen by the test, its standard
// output and error collected together, bounded waits on that output and on its exit; and the
// bounded wait on a condition that such tests share.
#ifndef KORVEL_SYSTEM_CHILDPROCESSTESTSUPPORT_H
#define KORVEL_SYSTEM_CHILDPROCESSTESTSUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvel {
namespace testing {

inline long long NowMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ReadProcFile: the bytes of a file under /proc; empty when it cannot be read. Read with plain
// calls: a process that ends while its file is read fails the read, which a stream buffer would
// throw.
inline std::string ReadProcFile(const std::string& path) {
  std::string all;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  return all;
}

// Eventually: whether cond became true within timeoutMs, checked every 20 ms.
template <typename Cond>
bool Eventually(Cond cond, int timeoutMs = 15000) {
  const long long end = NowMillis() + timeoutMs;
  for (;;) {
    if (cond()) return true;
    if (NowMillis() >= end) return false;
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

// ChildOptions: how a child is started.
struct ChildOptions {
  std::string executable;
  std::vector<std::string> words;  // after the program name
  std::vector<std::string> env;    // in order: "NAME=value" sets, "NAME" removes
  std::string programName;         // argv[0]; the executable's path when empty
  std::string folder;              // where it starts; the test's own folder when empty
  enum class Input { kInherit, kNull, kClosed, kBytes } input = Input::kInherit;
  std::string bytes;  // standard input for kBytes, then end of file
};

// ChildProcess: one run of a program, killed when it goes and still runs.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& o) {
    int out[2];
    int in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (o.input == ChildOptions::Input::kBytes && pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    std::vector<std::string> list = {o.programName.empty() ? o.executable : o.programName};
    list.insert(list.end(), o.words.begin(), o.words.end());
    // Everything the child needs is made before the fork: a test may run other threads, and
    // between fork and exec only async-signal-safe calls are allowed (no allocation).
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; e++) vars.emplace_back(*e);
    for (const std::string& e : o.env) {
      const std::string name = e.substr(0, e.find('=')) + "=";
      vars.erase(std::remove_if(vars.begin(), vars.end(),
                                [&name](const std::string& v) {
                                  return v.compare(0, name.size(), name) == 0;
                                }),
                 vars.end());
      if (e.find('=') != std::string::npos) vars.push_back(e);
    }
    std::vector<char*> argv;
    for (std::string& w : list) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      if (o.input == ChildOptions::Input::kBytes) {
        dup2(in[0], 0);
      } else if (o.input == ChildOptions::Input::kClosed) {
        close(0);
      } else if (o.input == ChildOptions::Input::kNull) {
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
      }
      if (!o.folder.empty() && chdir(o.folder.c_str()) != 0) _exit(126);
      execve(o.executable.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    _out = out[0];
    fcntl(_out, F_SETFL, O_NONBLOCK);
    if (in[0] >= 0) {
      close(in[0]);
      WriteAll(in[1], o.bytes);
      close(in[1]);
    }
  }
  ~ChildProcess() {
    if (_pid > 0 && !_exited) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return _pid; }
  const std::string& Output() {
    Pump(0);
    return _text;
  }
  // Count: how often text stands in the output so far.
  int Count(const std::string& text) {
    int n = 0;
    const std::string& all = Output();
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
  }
  // WaitForOutput: whether the output holds text (from offset from on) within timeoutMs; *at gets
  // the offset just past it.
  bool WaitForOutput(const std::string& text, int timeoutMs = 15000, size_t from = 0,
                     size_t* at = nullptr) {
    const long long end = NowMillis() + timeoutMs;
    for (;;) {
      const size_t pos = (_text.size() > from) ? _text.find(text, from) : std::string::npos;
      if (pos != std::string::npos) {
        if (at != nullptr) *at = pos + text.size();
        return true;
      }
      const long long left = end - NowMillis();
      if (left <= 0 || (_exited && !Pump(0))) return false;
      Pump(static_cast<int>(left < 50 ? left : 50));
      if (!_exited) (void)TryReap();
    }
  }
  // WaitExit: the exit status once the process ended within timeoutMs; -1 when it did not, -2
  // when a signal ended it.
  int WaitExit(int timeoutMs = 15000) {
    const long long end = NowMillis() + timeoutMs;
    while (!TryReap()) {
      if (NowMillis() >= end) return -1;
      Pump(20);
    }
    while (Pump(0)) {
    }
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : -2;
  }
  // Running: whether it has not ended yet.
  bool Running() { return !TryReap(); }
  void Signal(int sig) {
    if (_pid > 0 && !_exited) kill(_pid, sig);
  }

 private:
  static void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Pump: reads what is there, waiting up to ms for the first bytes; whether any came. At most
  // 64 KiB a call: a child that writes without a pause (a daemon logging the same failure over
  // and over) must not keep the caller reading for ever.
  bool Pump(int ms) {
    if (_out < 0) return false;
    struct pollfd p = {_out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    bool any = false;
    char buf[4096];
    for (int i = 0; i < 16; i++) {
      const ssize_t n = read(_out, buf, sizeof(buf));
      if (n <= 0) break;
      _text.append(buf, static_cast<size_t>(n));
      any = true;
    }
    return any;
  }
  bool TryReap() {
    if (_exited) return true;
    if (_pid <= 0) return false;
    if (waitpid(_pid, &_status, WNOHANG) != _pid) return false;
    _exited = true;
    return true;
  }

  pid_t _pid = -1;
  int _out = -1;
  std::string _text;
  bool _exited = false;
  int _status = 0;
};

}  // namespace testing
}  // namespace korvel

#endif
