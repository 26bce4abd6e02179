// HostSupport.h: small helpers of the host protocol: the capture nesting, stepping a control-point
// spec, the flash-file checksum and the bit packing of subscription reports.
#ifndef KZ700_SUBSYS_HOSTSUPPORT_H
#define KZ700_SUBSYS_HOSTSUPPORT_H

#include <stdint.h>

#include "kz700/prax/PV44ControlPointSpec.h"

// The capture nesting count, kept by the host protocol's value reads.
extern int vt4_capture_nesting;
// IsInCapture: true while the capture nesting count is above 0.
bool IsInCapture();

// StepControlPointSpec: direction 1 adds 1 to the first index, 2 subtracts 1 from it, 3 adds 1 to
// the second index, 4 subtracts 1 from it; other directions leave the spec.
void StepControlPointSpec(PV44ControlPointSpec* spec, int direction);

// VT4FileChecksum: the sum of the length ÷ 4 little-endian 32-bit words plus each remaining byte.
uint32_t VT4FileChecksum(const uint8_t* data, uint32_t length);

// SubscriptionPutBits: writes the low n bits of value as n bytes of 0 or 1, most significant
// first, and advances *cursor.
void SubscriptionPutBits(uint32_t value, int n, uint8_t** cursor);
// SubscriptionGetBits: reads n such bytes back into a value and advances *cursor.
uint32_t SubscriptionGetBits(const uint8_t** cursor, int n);
// SubscriptionBitLength: the bit length (1–16) of the low 16 bits of value, 0 for 0.
int SubscriptionBitLength(uint32_t value);

#endif
