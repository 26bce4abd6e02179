// The console executable Vantrel: the console, its separate-process windows, the host daemon and
// the black-box collection in one program.
#include <unistd.h>

#include <vector>

#include "app/build/HostDaemon.h"
#include "app/build/VexoMain.h"
#include "app/shell/BlackBox.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/MiscUtilityFunctions.h"

int main(int argc, char** argv) {
  // The program path is made absolute before the change of folder, so that the child window
  // processes and the host daemon are started from it wherever the console was started from.
  const korvel::String program = vexo::GetAbsoluteProgramPath((argc > 0) ? argv[0] : nullptr);
  std::vector<char*> words(argv, argv + ((argc > 0) ? argc : 0));
  if (words.empty()) words.push_back(nullptr);
  words[0] = const_cast<char*>(program.Cstr());
  const int count = static_cast<int>(words.size());
  words.push_back(nullptr);
  // Relative file names on the command line are found in the program's folder.
  const korvel::String folder = vexo::GetProgramFolder(program);
  const bool changed = folder.HasChars() && (chdir(folder.Cstr()) == 0);

  korvel::CompleteSetupSystem setup;
  if (folder.HasChars() && !changed) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Couldn't change to the program's folder [%s]\n",
                    folder.Cstr());
  }

  for (int i = 0; i + 2 < count; i++) {
    if (strcmp(words[i], "_blackbox_") != 0) continue;
    vexo::BlackBoxOptions options;
    options.shellPort =
        vexo::ReadPortSetting(vexo::VEXO_BLACKBOX_PORT_VARIABLE, vexo::BLACKBOX_DEFAULT_SHELL_PORT);
    return (vexo::DoBlackBox(words[i + 1], words[i + 2], nullptr, options) == 0)
               ? 0
               : vexo::VEXO_EXIT_STARTUP_ERROR;
  }

  korvel::Message args;
  if (korvel::ParseArgs(count, words.data(), args) == korvel::B_NO_ERROR) {
    if (args.HasName("profile")) {
      vexo::SetProfilePrintingEnabled(true);
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Note: Profile printing enabled!\n");
    }
    korvel::HandleStandardDaemonArgs(args);
  }
  return vexo::VexoMain(count, words.data());
}
