// The test program of cued: the daemon's entry, run with the words the test passes.
#include "app/cued/CuedMain.h"

int main(int argc, char** argv) { return cuedmain(argc, argv); }
