// MasterAddressing.h: address helpers of the master buttons, whose addresses are a channel
// address behind the Master keyword (Master Input Mute stands for Input n Mute of every n).
#ifndef VEXO_WIDGETS_MASTERADDRESSING_H
#define VEXO_WIDGETS_MASTERADDRESSING_H

#include "app/controlpoints/ControlPointAddress.h"

namespace vexo {

// The address with its first slot removed: the slots shift left and the last becomes 0.
inline ControlPointAddress WithoutFirstSlot(const ControlPointAddress& a) {
  ControlPointAddress out;
  for (uint32 i = 1; i < kControlPointAddressSlots; i++) out.SetSlot(i - 1, a.GetSlot(i));
  return out;
}

}  // namespace vexo

#endif
