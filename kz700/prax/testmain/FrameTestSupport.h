// FrameTestSupport.h: helpers for the simulated frame's tests: frame builders, a sender that
// captures what the manager sends, the frame run as a child process with its standard output
// read line by line, and scripted peers over loopback TCP. Every wait is bounded and polls.
#ifndef KZ700_PRAX_TESTMAIN_FRAMETESTSUPPORT_H
#define KZ700_PRAX_TESTMAIN_FRAMETESTSUPPORT_H

#include <stdint.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kz700/subsys/MIDISysEx.h"

struct MIDISubSystemManager;
struct Velmor;

namespace kz700test {

using Bytes = std::vector<uint8_t>;

// Frame: F0 1F 7E subsystem target command data… checksum F7.
Bytes Frame(int subsystem, int target, int command, const Bytes& data);
// Hex: "F0 1F 7E …".
std::string Hex(const Bytes& bytes);
// IOPointData: the data of a DSP command 7 (I/O point definition): bytes 6 to 25 and, with
// extra > 0, that many of sub-kind, 0, mode 5, extra byte 33, maximum delay 100 + 2·128, 0…
Bytes IOPointData(int frame, int slot, int channel, int kind, int number, int subKind = 127,
                  int extra = 1);
// ToSysEx: the bytes in a MIDISysEx with the accumulator the parser would give it.
void ToSysEx(const Bytes& bytes, MIDISysEx* out);
// SplitFrames: the F0…F7 frames in a byte stream.
std::vector<Bytes> SplitFrames(const Bytes& stream);

// CaptureSender: a manager sender that appends each sent frame to *(std::vector<Bytes>*)user.
void CaptureSender(void* user, const MIDISysEx* sysex, const MIDITimedMsg* msg);

// FreePort: a loopback TCP port that was free a moment ago.
int FreePort();

// FrameProcess: kzpraxemu_testmain run with the given words; its standard output is read.
class FrameProcess {
 public:
  FrameProcess() = default;
  ~FrameProcess();
  FrameProcess(const FrameProcess&) = delete;
  FrameProcess& operator=(const FrameProcess&) = delete;

  bool Start(const std::vector<std::string>& words);
  // WaitForOutput: true once the output (from `from` on) holds text within timeoutMs; *at gets
  // the offset just past it.
  bool WaitForOutput(const std::string& text, int timeoutMs, size_t from = 0, size_t* at = nullptr);
  // CountOutput: occurrences of text in the output read so far.
  int CountOutput(const std::string& text);
  // WaitExit: the wait status once the process ended within timeoutMs, else −1.
  int WaitExit(int timeoutMs);
  void Signal(int sig);
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return out_; }
  void Pump(int ms);

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string out_;
  bool exited_ = false;
  int status_ = 0;
};

// PeerSocket: one loopback TCP connection with bounded reads of whole frames.
class PeerSocket {
 public:
  PeerSocket() = default;
  explicit PeerSocket(int fd) : fd_(fd) {}
  ~PeerSocket();
  PeerSocket(PeerSocket&& o) noexcept : fd_(o.fd_), pending_(std::move(o.pending_)) { o.fd_ = -1; }
  PeerSocket& operator=(PeerSocket&& o) noexcept;

  // Connect: to 127.0.0.1:port, retried until timeoutMs passes.
  bool Connect(int port, int timeoutMs);
  bool Send(const Bytes& bytes);
  // ReadFrame: the next whole F0…F7 frame within timeoutMs (bytes outside frames are dropped).
  bool ReadFrame(Bytes* out, int timeoutMs);
  // ReadFrameMatching: the next frame whose first bytes are prefix, skipping others.
  bool ReadFrameMatching(const Bytes& prefix, Bytes* out, int timeoutMs);
  // WaitClosed: true when the peer closed within timeoutMs.
  bool WaitClosed(int timeoutMs);
  void Close();
  int Fd() const { return fd_; }

 private:
  bool Fill(int timeoutMs);
  int fd_ = -1;
  Bytes pending_;
};

// Listener: a loopback TCP listener on a free port that plays the hub.
class Listener {
 public:
  explicit Listener(int port = 0);
  ~Listener();
  int Port() const { return port_; }
  bool Accept(PeerSocket* out, int timeoutMs);
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// TestFrame: a manager with the frame's five subsystems registered and enabled as at start-up,
// whose sender captures every frame into sent; the frame's manager (mdsubsys_mgr) while it lives.
class TestFrame {
 public:
  explicit TestFrame(int frameId = 56);
  ~TestFrame();
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  // Dispatch: the bytes as a sysex from the hub link (source −1, port −1); returns the result.
  int Dispatch(const Bytes& frame, int source = -1, int port = -1);
  // Short: a short message from the hub link.
  void Short(uint8_t status, uint8_t d1, uint8_t d2);

  ::MIDISubSystemManager* mgr;
  ::Velmor* velmor;
  std::vector<Bytes> sent;
  bool ok = false;
};

}  // namespace kz700test

#endif
