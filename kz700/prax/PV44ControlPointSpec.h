// PV44ControlPointSpec.h: the address of one frame control point (category, two indices and a
// reserved word), read and written together with a spec space number.
#ifndef KZ700_PRAX_PV44CONTROLPOINTSPEC_H
#define KZ700_PRAX_PV44CONTROLPOINTSPEC_H

#include <stdint.h>

struct PV44ControlPointSpec {
  int32_t category;
  int32_t index1;
  int32_t index2;
  int32_t reserved;
};

#endif
