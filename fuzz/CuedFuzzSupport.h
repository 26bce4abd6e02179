// CuedFuzzSupport.h: for cued's fuzz targets: a project session and one plain session (the
// requester) on a server without sockets.
#ifndef VANTREL_FUZZ_CUEDFUZZSUPPORT_H
#define VANTREL_FUZZ_CUEDFUZZSUPPORT_H

#include "app/cued/CueProjectSession.h"

namespace vantrel_fuzz {

struct CuedRig {
  vexo::CueServer server;
  korvel::Message projectState;
  korvel::Message logState;
  korvel::Ref<vexo::CueProjectSession> project;
  korvel::AbstractReflectSessionRef requester;
  bool ok = false;
  CuedRig() {
    project.SetRef(new vexo::CueProjectSession("", nullptr, 1, projectState, logState, "default",
                                               vexo::CUE_DEFAULT_OPTIONS));
    requester.SetRef(new vexo::CueSession);
    ok = server.AddNewSession(project, -1) == 0 && server.AddNewSession(requester, -1) == 0;
  }
  ~CuedRig() { server.Cleanup(); }
};

}  // namespace vantrel_fuzz

#endif
