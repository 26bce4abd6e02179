/*
 * Gives tests two ways to exercise the frame. FrameProcess runs the test main as a child process
 * and gathers its output, while PeerSocket and Listener exchange byte streams with it over
 * loopback TCP. TestFrame instead builds the subsystems inside the test's own process, and
 * CaptureSender appends what they send to its vector. Both ways share the F0 ... F7 message
 * format, which Frame builds and ToSysEx, SplitFrames and ReadFrame take in. Waits work against a
 * deadline from NowMs, so nested waits share one time limit.
 */
#include "kz700/prax/testmain/FrameTestSupport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/ExtSub.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/MIDISysEx.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"
#include "korvel/system/PortTestSupport.h"

namespace kz700test {

// The monotonic clock keeps deadlines right when the wall clock is set during a test.
static long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The checksum makes the low 7 bits of the sum of everything between F0 and F7 zero. Subsystem
// 0x12, target 0x3E, command 1 and no data add up to 238 with 0x1F and 0x7E; the checksum is then
// 0x12, since 238 + 18 = 256. The data must already be 7-bit, because nothing is masked here.
Bytes Frame(int subsystem, int target, int command, const Bytes& data) {
  Bytes f;
  f.reserve(data.size() + 8);
  for (int b : {0xF0, 0x1F, 0x7E, subsystem, target, command}) f.push_back((uint8_t)b);
  for (uint8_t b : data) f.push_back(b);
  unsigned sum = 0;
  for (size_t i = 1; i < f.size(); i++) sum += f[i];
  f.push_back((uint8_t)(-(int)sum & 0x7F));
  f.push_back(0xF7);
  return f;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); i++) {
    snprintf(b, sizeof(b), i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// Sets accum itself to the 8-bit sum of the bytes between the first and the last, checksum
// included, so a message from Frame ends with its low 7 bits zero. Writing i + 1 < size rather
// than i < size - 1 keeps empty input from wrapping around.
void ToSysEx(const Bytes& bytes, MIDISysEx* out) {
  out->Empty();
  out->PutBytes(bytes.data(), (int)bytes.size());
  uint8_t accum = 0;
  for (size_t i = 1; i + 1 < bytes.size(); i++) accum = (uint8_t)(accum + bytes[i]);
  out->accum = accum;
}

// Bytes outside a frame are dropped, an F0 inside one starts it afresh, and an unfinished frame at
// the end is not returned.
std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<Bytes> frames;
  Bytes cur;
  bool in = false;
  for (uint8_t b : stream) {
    if (b == 0xF0) {
      cur.assign(1, b);
      in = true;
    } else if (in) {
      cur.push_back(b);
      if (b == 0xF7) {
        frames.push_back(cur);
        in = false;
      }
    }
  }
  return frames;
}

// The user pointer must be a vector of Bytes that outlives the sender. A SysEx is stored whole;
// any other message is stored as three bytes, even if its status takes fewer.
void CaptureSender(void* user, const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  auto* sent = static_cast<std::vector<Bytes>*>(user);
  if ((msg == nullptr || msg->status == 0xF0) && sysex != nullptr)
    sent->push_back(Bytes(sysex->data, sysex->data + sysex->length));
  else if (msg != nullptr)
    sent->push_back(Bytes{msg->status, msg->data1, msg->data2});
}

int FreePort() { return korvel::testing::UnusedPortBase(); }

// ---- FrameProcess -----------------------------------------------------------------------------

FrameProcess::~FrameProcess() {
  if (pid_ > 0 && !exited_) {
    // The supervisor ends its worker on SIGTERM; SIGKILL after that leaves nothing behind.
    kill(pid_, SIGTERM);
    // WaitExit also keeps reading the pipe, so a child that is still writing can't block on a full
    // one and miss the signal.
    if (WaitExit(3000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (outFd_ >= 0) close(outFd_);
}

bool FrameProcess::Start(const std::vector<std::string>& words) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The copies made by dup2 don't inherit close-on-exec, so stdout and stderr survive execv
    // while both original pipe ends close.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> argv;
    static char exe[] = KZPRAXEMU_TESTMAIN;
    argv.push_back(exe);
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execv(exe, argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  close(fds[1]);
  outFd_ = fds[0];
  // Pump reads until nothing is left, which would block without this.
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  return true;
}

void FrameProcess::Pump(int ms) {
  if (outFd_ < 0) return;
  struct pollfd p = {outFd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(outFd_, buf, sizeof(buf));
    if (n <= 0) break;
    out_.append(buf, (size_t)n);
  }
}

// Output gathered earlier is searched first, from offset from. The offset stored in at lies just
// past the match, so passing it as the next from checks that texts appear in order.
bool FrameProcess::WaitForOutput(const std::string& text, int timeoutMs, size_t from, size_t* at) {
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    const size_t pos = out_.size() > from ? out_.find(text, from) : std::string::npos;
    if (pos != std::string::npos) {
      if (at) *at = pos + text.size();
      return true;
    }
    const long long left = end - NowMs();
    if (left <= 0) return false;
    Pump((int)(left < 50 ? left : 50));
  }
}

int FrameProcess::CountOutput(const std::string& text) {
  Pump(0);
  int n = 0;
  for (size_t pos = out_.find(text); pos != std::string::npos; pos = out_.find(text, pos + 1)) n++;
  return n;
}

// Returns the raw wait status, not the exit code: _exit(127) gives 127 * 256 = 32512. A timeout
// gives -1. The status is kept, because a child can be reaped only once.
int FrameProcess::WaitExit(int timeoutMs) {
  if (exited_) return status_;
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      Pump(0);
      return status_;
    }
    if (NowMs() >= end) return -1;
    Pump(20);
  }
}

void FrameProcess::Signal(int sig) {
  // Once reaped, the pid may belong to another process, hence the check of exited_.
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

// ---- PeerSocket -------------------------------------------------------------------------------

PeerSocket::~PeerSocket() { Close(); }

PeerSocket& PeerSocket::operator=(PeerSocket&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    pending_ = std::move(o.pending_);
    // Without this both objects would close the same descriptor.
    o.fd_ = -1;
  }
  return *this;
}

void PeerSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.clear();
}

// Retries every 20 ms so that a test may connect while the frame is still starting. Each try takes
// a new socket, as one whose connect failed can't be reused portably. An existing connection is
// replaced only on success.
bool PeerSocket::Connect(int port, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0) {
      Close();
      fd_ = fd;
      return true;
    }
    close(fd);
    if (NowMs() >= end) return false;
    struct timespec ts = {0, 20 * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

bool PeerSocket::Send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test.
    const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

bool PeerSocket::Fill(int timeoutMs) {
  struct pollfd p = {fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
  uint8_t buf[4096];
  const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n <= 0) return false;
  pending_.insert(pending_.end(), buf, buf + n);
  return true;
}

// Drops bytes before the first F0 and takes all up to the next F7; the rest stays in pending_ for
// the next call. With 01 F0 10 F7 F0 20 pending, out gets F0 10 F7 and F0 20 remains.
bool PeerSocket::ReadFrame(Bytes* out, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    size_t start = 0;
    while (start < pending_.size() && pending_[start] != 0xF0) start++;
    pending_.erase(pending_.begin(), pending_.begin() + (long)start);
    for (size_t i = 1; i < pending_.size(); i++) {
      if (pending_[i] == 0xF7) {
        out->assign(pending_.begin(), pending_.begin() + (long)i + 1);
        pending_.erase(pending_.begin(), pending_.begin() + (long)i + 1);
        return true;
      }
    }
    const long long left = end - NowMs();
    if (left <= 0) return false;
    Fill((int)left);
  }
}

// Frames that don't match are consumed and lost, so wait for replies in the order they arrive.
// After a failure out may hold the last frame that didn't match.
bool PeerSocket::ReadFrameMatching(const Bytes& prefix, Bytes* out, int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    const long long left = end - NowMs();
    if (left <= 0 || !ReadFrame(out, (int)left)) return false;
    if (out->size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), out->begin()))
      return true;
  }
}

// Data arriving before the close is kept for ReadFrame. A receive error, such as a reset, counts
// as closed too.
bool PeerSocket::WaitClosed(int timeoutMs) {
  const long long end = NowMs() + timeoutMs;
  for (;;) {
    struct pollfd p = {fd_, POLLIN, 0};
    const long long left = end - NowMs();
    if (left <= 0) return false;
    if (poll(&p, 1, (int)left) > 0) {
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
      if (n <= 0) return true;
      pending_.insert(pending_.end(), buf, buf + n);
    }
  }
}

// ---- Listener ---------------------------------------------------------------------------------

Listener::Listener(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons((uint16_t)port);
  bind(fd_, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
  listen(fd_, 4);
  // With port 0 the system picks the port, so the real one is read back.
  socklen_t len = sizeof(sa);
  getsockname(fd_, reinterpret_cast<struct sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Listener::Accept(PeerSocket* out, int timeoutMs) {
  struct pollfd p = {fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
  const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  *out = PeerSocket(c);
  return true;
}

// The number goes out as two 7-bit halves, low first: 300 becomes 44 and 2. The base is 20 bytes,
// and extra appends up to ten more, the first being subKind.
Bytes IOPointData(int frame, int slot, int channel, int kind, int number, int subKind, int extra) {
  Bytes d = {(uint8_t)frame,
             (uint8_t)slot,
             (uint8_t)channel,
             5,
             1,
             (uint8_t)kind,
             2,
             (uint8_t)(number & 0x7F),
             (uint8_t)(number >> 7),
             9,
             1,
             2,
             3,
             4,
             5,
             6,
             7,
             8,
             9,
             10};
  const Bytes tail = {(uint8_t)subKind, 0, 5, 33, 100, 2, 0, 0, 0, 0};
  for (int i = 0; i < extra && i < (int)tail.size(); i++) d.push_back(tail[i]);
  return d;
}

// ---- TestFrame --------------------------------------------------------------------------------

static MTC s_testTime;

TestFrame::TestFrame(int frameId) {
  mgr = new MIDISubSystemManager;
  MIDISubSystemManager_Create(mgr, frameId, &sent, CaptureSender, &s_testTime, nullptr);
  velmor = Velmor_Create(mgr);
  mgr->velmor = velmor;
  mdsubsys_mgr = mgr;
  static IOPoints points;
  // The chain stops at the first failure, leaving ok false and later subsystems uninitialised, so
  // tests should check ok first. Enable is expected to return -1 for 0, 125 and 49, but 0 for 16
  // and 37.
  ok = SYSSUB_Init(mgr, frameId + 1) && MIDISubSystemManager_Enable(mgr, 0, true) == -1 &&
       PRAXSUB_Init(mgr) && MIDISubSystemManager_Enable(mgr, 16, true) == 0 && EXTSUB_Init(mgr) &&
       MIDISubSystemManager_Enable(mgr, 37, true) == 0 && DSPSUB_Init(mgr, &points) &&
       MIDISubSystemManager_Enable(mgr, 125, true) == -1 && VT4SUB_Init(mgr) &&
       MIDISubSystemManager_Enable(mgr, 49, true) == -1;
}

TestFrame::~TestFrame() {
  DSPPlugInManager_Delete();
  SYSSUB_Free();
  mdsubsys_mgr = nullptr;
  // The manager goes last, since velmor was created on it.
  Velmor_Free(velmor);
  delete mgr;
}

// Replies sent while the message is handled are in sent when this returns.
int TestFrame::Dispatch(const Bytes& frame, int source, int port) {
  MIDISysEx s;
  ToSysEx(frame, &s);
  MIDITimedMsg m = {0xF0, 0, 0, 0, 0};
  MIDISubSystemManager_HandleMsg(mgr, &s, &m, source, port);
  return MIDISubSystemManager_LastResult(mgr);
}

void TestFrame::Short(uint8_t status, uint8_t d1, uint8_t d2) {
  MIDISysEx s;
  MIDITimedMsg m = {status, d1, d2, 0, 0};
  MIDISubSystemManager_HandleMsg(mgr, &s, &m, -1, -1);
}

}  // namespace kz700test
