// KZ700MixerSessionScripts.cpp: the way into a running script from outside (the OSC "python"
// method). The script engine is not built in, so every command is refused with a line of its own.
#include "app/mixerd/KZ700MixerSession.h"
#include "korvel/system/Log.h"

namespace vexo {

// The slot whose commands are run as scripts of their own.
constexpr uint16 kInlineScriptTarget = 16383;

status_t KZ700MixerSession::SendPythonCommandMessage(uint16 target, const korvel::String& text) {
  if (target == kInlineScriptTarget) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Script command for target %u (inline script, %lu bytes) refused: inline "
                    "scripts are off\n",
                    static_cast<unsigned>(target), static_cast<unsigned long>(text.Length()));
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Script command for target %u dropped: scripts are not available in this "
                    "build\n",
                    static_cast<unsigned>(target));
  }
  return korvel::B_ERROR;
}

}  // namespace vexo
