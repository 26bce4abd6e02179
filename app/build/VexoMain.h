// VexoMain.h: the console executable's program body. One program, four ways of running, chosen
// by the command line: the black-box collection (main handles it before anything else), the host
// daemon (last word "hostd"), one window in a process of its own that reads its start-up message
// from standard input (last word "stdin"), or the console: the windows of the layout files named
// on the command line, else of "Default.okvLayout" in the settings folder, else the saved default
// window. A project file named with the layouts goes to the first window of the first layout that
// opened one.
//
// The host daemon mode makes no toolkit object, so it runs without a display. Main thread only.
#ifndef VEXO_BUILD_VEXOMAIN_H
#define VEXO_BUILD_VEXOMAIN_H

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;

// The exit code after "help".
constexpr int VEXO_EXIT_HELP = 5;
// The exit code when a window's start-up message cannot be read, or the black-box collection
// failed.
constexpr int VEXO_EXIT_STARTUP_ERROR = 10;
// The black-box collection's shell port setting (the controller's port 24 when unset).
extern const char* const VEXO_BLACKBOX_PORT_VARIABLE;  // "VANTREL_BLACKBOX_PORT"

// GetAbsoluteProgramPath: argv0 made absolute against the current folder without resolving links
// (so that the name a copy or link was started by is kept); the running executable's path when
// argv0 names no folder (or is null); argv0 as it is when neither can be had.
korvel::String GetAbsoluteProgramPath(const char* argv0);

// GetProgramFolder: everything before the path's last '/'; "/" for a file in the root, "" when
// there is no '/'.
korvel::String GetProgramFolder(const korvel::String& path);

// GetWindowTypesOfProgramName: the types the executable's name allows. The name (without folders)
// is lower-cased; each type whose lower-cased display name, or that name without its last blank,
// it contains sets its bit in mask, and the first (lowest code) becomes defaultType. With no
// match, every bit and type 0.
void GetWindowTypesOfProgramName(const char* programName, uint32& mask, uint32& defaultType);

// MakeDefaultWindowArchive: the archive of the default window: type is the program name's default
// type, else the what code of registry key "defaultwintype", else Mixer Configuration. The
// registry key "wintype_<type in decimal>" restores it (without "ctitle" and "desktop"); a
// missing "server" comes from the key "defaultserver"; with a server, "connected" is true.
void MakeDefaultWindowArchive(uint32 type, korvel::Message& archive);

// ReadMultiprocessSetting: the bool "multiprocess_enabled" of registry key "prefs"; false when
// either is missing.
bool ReadMultiprocessSetting();

// VexoMain: the program body after main's set-up; the process's exit code: 5 after help, the
// daemon's result in host daemon mode, 10 when a start-up message is unreadable, 0 when no
// window was made, else the event loop's result.
int VexoMain(int argc, char** argv);

}  // namespace vexo

#endif
