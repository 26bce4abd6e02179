// Runs the simulated frame as the simulator's executive would: the program's set-up first, then
// kzpraxemumain with the whole argument list; its result is the exit status.
#include "korvel/system/SetupSystem.h"
#include "kz700/prax/InitMain.h"

int main(int argc, char** argv) {
  korvel::CompleteSetupSystem css;
  return kzpraxemumain(argc, argv);
}
