// PV44ControlPointSpec.h: the address of one frame control point (category, two indices and a
// reserved word), read and written together with a spec space number.
#ifndef KZ700_PRAX_PV44CONTROLPOINTSPEC_H
#define KZ700_PRAX_PV44CONTROLPOINTSPEC_H

#include <stdint.h>

struct PV44ControlPointSpec {
  int32_t category;
  int32_t index0;  // as a rule the channel, bus or player
  int32_t index1;  // the second dimension, 0 where a category has none
  int32_t reserved;
};

#endif
