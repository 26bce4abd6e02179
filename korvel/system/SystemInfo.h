// SystemInfo.h: two small queries about the system the program runs on: its name and its standard
// folders.
#ifndef KORVEL_SYSTEM_SYSTEMINFO_H
#define KORVEL_SYSTEM_SYSTEMINFO_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// Folders that GetSystemPath knows.
enum {
  SYSTEM_PATH_CURRENT = 0,  // the current working folder
  SYSTEM_PATH_EXECUTABLE,   // the folder of the running program
  SYSTEM_PATH_TEMPFILES,    // "/tmp"
  SYSTEM_PATH_USERHOME,     // $HOME
  SYSTEM_PATH_DESKTOP,      // $HOME/Desktop
  SYSTEM_PATH_DOCUMENTS,    // $HOME/Documents
  SYSTEM_PATH_ROOT,         // "/"
  NUM_SYSTEM_PATHS
};

// GetOSName: "Linux".
const char* GetOSName();

// GetSystemPath: outPath := the folder numbered which (above), always ending with "/". -1 with
// outPath unchanged for an unknown number, when the folder cannot be found (getcwd or readlink
// fail, HOME is not set) or memory runs out.
status_t GetSystemPath(uint32 which, String& outPath);

}  // namespace korvel

#endif
