// FuzzLibFuzzerInit.cpp: the set-up of a fuzz target linked with libFuzzer, which calls
// LLVMFuzzerInitialize before it reads its own flags. "--write-seeds=FOLDER" writes the target's
// seeds and exits, so scripts/fuzz can start each corpus from them.
//
// libFuzzer ends the process with exit(), never returning to a main of ours; the target is linked
// with --wrap=exit so that the set-up ends (and the pools empty) before static objects go.
#include <cstring>

#include "fuzz/FuzzSupport.h"

extern "C" void __real_exit(int status) __attribute__((noreturn));

extern "C" void __wrap_exit(int status) {
  vantrel_fuzz::Shutdown();
  __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vantrel_fuzz::Init();
  for (int i = 1; i < *argc; i++) {
    const char* arg = (*argv)[i];
    if (strncmp(arg, "--write-seeds=", 14) == 0)
      exit(vantrel_fuzz::WriteSeeds(arg + 14) == 0 ? 0 : 1);
  }
  return 0;
}
