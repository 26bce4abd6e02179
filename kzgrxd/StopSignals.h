// StopSignals.h: how a daemon whose passes restart (cued, mixerd) ends in order on a termination
// signal. SIGINT and SIGTERM always, SIGHUP only when asked, set one process-wide flag and also
// end the server loop that is running. A server's own signal handling restores the default
// actions when it goes, so a daemon holds the signals back while a pass's server goes and
// catches them again right after.
#ifndef KZGRXD_STOPSIGNALS_H
#define KZGRXD_STOPSIGNALS_H

namespace kzgrxd {

// HoldStopSignals: blocks SIGINT, SIGTERM and SIGHUP; one that arrives waits for CatchStopSignals.
void HoldStopSignals();

// CatchStopSignals: installs the stop handler for SIGINT and SIGTERM, and for SIGHUP when
// withHangUp (else SIGHUP gets its default action), then lets the three signals through.
void CatchStopSignals(bool withHangUp);

// StopRequested: whether a stop signal came, to this handler or to a running server's.
bool StopRequested();

// NoteServerSignal: keeps a signal the running server caught, before that server's signal
// handling goes and forgets it.
void NoteServerSignal();

}  // namespace kzgrxd

#endif
