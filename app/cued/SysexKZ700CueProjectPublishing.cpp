// The frame session's part of change publishing: the checksum step after every change, and what
// follows a republish (the boot parameters, once the first republish of the process asked for
// them).
#include <atomic>

#include "app/cued/SysexKZ700CueProjectSession.h"

namespace vexo {

namespace {

// Whether this process has republished a project yet: one flag for every session.
std::atomic<bool> gRepublishedOnce{false};

constexpr uint8 kBootParametersFile = 0;

}  // namespace

void SysexKZ700CueProjectSession::NotifySubscribersThatNodeChanged(korvel::DataNode& node,
                                                                   const korvel::MessageRef& oldData,
                                                                   bool isBeingRemoved) {
  KZ700CueProjectSession::NotifySubscribersThatNodeChanged(node, oldData, isBeingRemoved);
  EnsureProjectChecksumSent();
}

void SysexKZ700CueProjectSession::RepublishProject(bool log) {
  KZ700CueProjectSession::RepublishProject(log);
  if (_flashCapture()) return;  // a flash save takes the output
  if (!gRepublishedOnce.exchange(true)) {
    (void)RequestFileFromFlash(kBootParametersFile);
  } else {
    SendPendingBootParamsPing();
  }
}

void SysexKZ700CueProjectSession::ForgetFirstRepublish() { gRepublishedOnce = false; }

}  // namespace vexo
