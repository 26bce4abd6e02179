// ChildProcessDataIO.h: a byte stream to a child process that runs on a pseudo-terminal: what is
// written is the child's standard input, what is read its standard output and error.
#ifndef KORVEL_UTIL_CHILDPROCESSDATAIO_H
#define KORVEL_UTIL_CHILDPROCESSDATAIO_H

#include "korvel/util/DataIO.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace korvel {

// ChildProcessDataIO: idle until LaunchChildProcess; afterwards it owns the pseudo-terminal's
// master side and the child until Close (also from Shutdown and destruction), which kills the
// child with SIGKILL and waits for it (both switchable).
//
// The child runs in a session of its own with the terminal's slave side as its controlling
// terminal, standard input, output and error; it gets the terminal settings and window size of
// the caller's standard input (or the system's default settings and 0 x 0), with echo and the
// output newline translation switched off, so bytes pass as they are. Its program is looked up as
// the shell would (execvp); when it cannot be run the child ends at once with status 255, which
// the parent sees as the end of the stream on a later read.
//
// Read: blocking, the system call's result as it is; non-blocking, NonBlockingDescriptorResult.
// Write: blocking, -1 when the call gives 0 or less for a size above 0; non-blocking as Read. At
// the end of the child's output both read -1 on this platform (or 0). No position. Not locked:
// the object belongs to one session on one thread.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ChildProcessDataIO : public DataIO {
 public:
  // Nothing is started; blocking is the master side's mode once a child runs.
  explicit ChildProcessDataIO(bool blocking);
  ~ChildProcessDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(int64, int) override { return B_ERROR; }
  int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override { (void)Close(); }
  int GetSelectSocket() const override { return _masterFD; }

  // ChildProcessReadyToRun: called in the child process just before its program replaces it
  // (after fork): a subclass may only do there what is safe in a forked child. Does nothing.
  virtual void ChildProcessReadyToRun();

  // LaunchChildProcess: starts argv[0] with the words argv[0..argc-1] (argc above 0), or the
  // words of a command text (SplitCommandLine). 0 when the child was started, -1 otherwise
  // (no words, no pseudo-terminal left, a failed fork; each logged). A running child is closed
  // first.
  status_t LaunchChildProcess(int argc, const char* const* argv);
  status_t LaunchChildProcess(const char* commandLine);
  // LaunchChildProcessAux: with argc 0 or more args is an array of argc texts; with a negative
  // argc it is one command text.
  status_t LaunchChildProcessAux(int argc, const void* args);

  // Close: closes the master side; when a child is known, kills it (SIGKILL, unless switched off)
  // and waits for it to end (unless switched off), then forgets it. Answers the last system
  // call's result (0 when there was nothing to do).
  int Close();

  // IsChildProcessAvailable: whether the master side is open.
  bool IsChildProcessAvailable() const { return _masterFD >= 0; }
  // The child's process id, or -1.
  int GetChildProcessID() const { return _childPID; }
  void SetKillChildOnClose(bool kill) { _killChildOnClose = kill; }
  void SetWaitForChildOnClose(bool wait) { _waitForChildOnClose = wait; }

  // SplitCommandLine: the words of a command text: trimmed, split at runs of blanks; a double
  // quote that does not follow a backslash switches quoting on or off (blanks inside stay in the
  // word) and is dropped; a backslash and a quote that follows one are kept as they are. -1 when
  // a word cannot be stored.
  static status_t SplitCommandLine(const char* commandLine, Queue<String>& words);

 private:
  bool _blocking;
  bool _killChildOnClose;
  bool _waitForChildOnClose;
  int _masterFD;
  int _childPID;
};

}  // namespace korvel

#endif
