// The vtdo executable.
#include "app/vtdo/Vtdo.h"

int main(int argc, char** argv) { return vexo::VtdoMain(argc, argv); }
