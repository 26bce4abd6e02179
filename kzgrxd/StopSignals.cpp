/*
 * Turns termination signals into a flag that outlives any one server. The handler sets it
 * directly, and NoteServerSignal copies in what a server caught, so StopRequested still answers
 * true once that server is gone.
 */
#include "kzgrxd/StopSignals.h"

#include <signal.h>

#include "korvel/reflector/ReflectServer.h"

namespace kzgrxd {

namespace {

// Set by the stop handler; read between and after passes.
volatile sig_atomic_t gStopRequested = 0;

void OnStopSignal(int signalNumber) {
  gStopRequested = 1;
  korvel::KorvelSignalHandlerCallbackFunc(signalNumber);  // ends a running loop too
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

void HoldStopSignals() {
  const sigset_t set = StopSignalSet();
  (void)sigprocmask(SIG_BLOCK, &set, nullptr);
}

void CatchStopSignals(bool withHangUp) {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGINT, &action, nullptr);
  (void)sigaction(SIGTERM, &action, nullptr);
  if (withHangUp) {
    (void)sigaction(SIGHUP, &action, nullptr);
  } else {
    (void)signal(SIGHUP, SIG_DFL);
  }
  // Unblocking comes last: a signal held back since HoldStopSignals is delivered here and must
  // find the new handler, not the action that was in place before.
  const sigset_t set = StopSignalSet();
  (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopRequested() { return gStopRequested != 0 || korvel::WasSignalCaught(); }

void NoteServerSignal() {
  if (korvel::WasSignalCaught()) gStopRequested = 1;
}

}  // namespace kzgrxd
