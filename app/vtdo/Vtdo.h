// Vtdo.h: the entry of the vtdo command tool: one command line, one request handed to the relay,
// or the black-box collection.
#ifndef VEXO_VTDO_VTDO_H
#define VEXO_VTDO_VTDO_H

#include <cstdio>

namespace vexo {

// PrintVtdoUsage: the release title for "vtdo" with its maker line, a blank line and the usage
// lines, to out.
void PrintVtdoUsage(FILE* out);

// VtdoMain: the whole program; returns its exit status.
int VtdoMain(int argc, char** argv);

}  // namespace vexo

#endif
