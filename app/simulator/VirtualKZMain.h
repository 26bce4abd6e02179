// VirtualKZMain.h: the simulator executable's entry. Its first word names a mode: an executive
// word, a routine's name or a daemon's name runs the daemon executive over the programs built
// into this executable, "faketq" the software control surface; any other word, or none, is the
// simulator window.
#ifndef VEXO_SIMULATOR_VIRTUALKZMAIN_H
#define VEXO_SIMULATOR_VIRTUALKZMAIN_H

#include "kzgrxd/Executive.h"

namespace vexo {

// GetVirtualKZPrograms: the programs built into the simulator, by mode word.
const kzgrxd::ProgramTable& GetVirtualKZPrograms();

// IsExecutiveWord: "python", "trace", "startall", "stopall", "waitforprocs", "filewebserve",
// "setallowedclients" or "listallowedclients", whole and case-sensitive.
bool IsExecutiveWord(const char* word);

// VirtualKZMain: the process entry; its result is the exit status.
int VirtualKZMain(int argc, char** argv);

}  // namespace vexo

// kzgrxdmain: the daemon executive over the simulator's programs (argv[0] included).
int kzgrxdmain(int argc, char** argv);

#endif
