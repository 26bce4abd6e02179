#include "app/simulator/VirtualKZMain.h"

#include <cstring>

#include "app/cued/CuedMain.h"
#include "app/mixerd/MixerdMain.h"
#include "filewebserve/FileWebServeMain.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "kz700/prax/InitMain.h"
#include "kzgrxd/ExecutiveRoutines.h"
#include "kztcpcomd/KZTCPComServer.h"

namespace vexo {

namespace {

// The programs of this executable. A program that lands gets its line here; until then its mode
// word answers that it is not built: tqd (tqdmain), faketq (faketqmain), python (the embedded
// interpreter's main).
const kzgrxd::ProgramEntry kPrograms[] = {
    {"kztcpcomd", kztcpcomdmain},
    {"mixerd", mixerdmain},
    {"cued", cuedmain},
    {"kzpraxemu", kzpraxemumain},
    {"filewebserve", filewebservemain},
};

const kzgrxd::ProgramTable kProgramTable = {kPrograms, sizeof(kPrograms) / sizeof(kPrograms[0]),
                                            webserve::StopWorkers};

const char* const kExecutiveWords[] = {
    "python",       "trace",        "startall",          "stopall",
    "waitforprocs", "filewebserve", "setallowedclients", "listallowedclients"};

int RunFakeTQ(int argc, char** argv) {
  const kzgrxd::ProgramMain faketq = kProgramTable.Find("faketq");
  if (faketq != nullptr) return faketq(argc, argv);
  korvel::CompleteSetupSystem setup;
  kzgrxd::LogNotBuilt("faketq");
  return kzgrxd::EXECUTIVE_FAILED;
}

// RunWindow: the simulator window, which comes later; until then the daemons run from a shell.
int RunWindow(const char* program) {
  korvel::CompleteSetupSystem setup;
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                  "%s: the simulator window is not built yet; run the daemons with \"%s "
                  "startall\" and end them with \"%s stopall\".\n",
                  program, program, program);
  return kzgrxd::EXECUTIVE_FAILED;
}

}  // namespace

const kzgrxd::ProgramTable& GetVirtualKZPrograms() { return kProgramTable; }

bool IsExecutiveWord(const char* word) {
  for (const char* w : kExecutiveWords) {
    if (strcmp(word, w) == 0) return true;
  }
  return false;
}

int VirtualKZMain(int argc, char** argv) {
  if (argc >= 2) {
    const char* word = argv[1];
    // The executive's routines (mem, clock, testmem, ...) are reached by their word too.
    if (IsExecutiveWord(word) || kzgrxd::ParseDaemonName(word) >= 0 ||
        kzgrxd::IsRoutineName(word)) {
      return kzgrxdmain(argc, argv);
    }
    if (strcmp(word, "faketq") == 0) return RunFakeTQ(argc, argv);
  }
  return RunWindow((argc > 0) ? argv[0] : "VirtualKZ");
}

}  // namespace vexo

int kzgrxdmain(int argc, char** argv) {
  return kzgrxd::RunExecutive(argc, argv, vexo::GetVirtualKZPrograms());
}
