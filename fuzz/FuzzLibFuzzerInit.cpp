// FuzzLibFuzzerInit.cpp: the set-up of a fuzz target linked with libFuzzer, which calls
// LLVMFuzzerInitialize before it reads its own flags. "--write-seeds=FOLDER" writes the target's
// seeds and exits, so scripts/fuzz can start each corpus from them.
#include <cstring>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vantrel_fuzz::Init();
  for (int i = 1; i < *argc; i++) {
    const char* arg = (*argv)[i];
    if (strncmp(arg, "--write-seeds=", 14) == 0)
      exit(vantrel_fuzz::WriteSeeds(arg + 14) == 0 ? 0 : 1);
  }
  return 0;
}
