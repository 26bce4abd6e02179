// Until flash storage is built: the flash commands and the boot parameters only say that it is
// not there.
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

void LogNoFlash(const char* what) {
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s: flash storage is not available yet.\n", what);
}

}  // namespace

korvel::status_t SysexKZ700CueProjectSession::SaveProjectToFlash(bool managed) {
  LogNoFlash(managed ? "Saving the project to flash" : "Saving the unmanaged project to flash");
  return korvel::B_ERROR;
}

korvel::status_t SysexKZ700CueProjectSession::LoadProjectFromFlash() {
  LogNoFlash("Loading the project from flash");
  return korvel::B_ERROR;
}

void SysexKZ700CueProjectSession::BootParametersFromFlash(const korvel::MessageRef&) {
  LogNoFlash("Boot parameters from flash");
}

void SysexKZ700CueProjectSession::ExecuteBootParameters(const korvel::MessageRef&, bool) {
  LogNoFlash("Running the boot parameters");
}

}  // namespace vexo
