// The simulator executable: every server daemon and the simulator in one program.
#include "app/simulator/VirtualKZMain.h"

int main(int argc, char** argv) { return vexo::VirtualKZMain(argc, argv); }
