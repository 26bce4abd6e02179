/*
 * Holds small helpers of the host protocol and one shared counter; the Put and Get bit routines
 * mirror each other, so a reader must ask for the same widths in the same order as the writer
 * used.
 */
#include "kz700/subsys/HostSupport.h"

int vt4_capture_nesting = 0;

bool IsInCapture() { return vt4_capture_nesting > 0; }

void StepControlPointSpec(PV44ControlPointSpec* spec, int direction) {
  switch (direction) {
    case 1:
      spec->index0++;
      break;
    case 2:
      spec->index0--;
      break;
    case 3:
      spec->index1++;
      break;
    case 4:
      spec->index1--;
      break;
    default:
      break;
  }
}

uint32_t VT4FileChecksum(const uint8_t* data, uint32_t length) {
  uint32_t sum = 0;
  const uint32_t words = length / 4;
  for (uint32_t i = 0; i < words; i++) {
    const uint8_t* w = data + 4 * i;
    // The casts come before the shifts so that a top byte of 0x80 or more is not shifted into an
    // int's sign bit.
    sum += (uint32_t)w[0] | ((uint32_t)w[1] << 8) | ((uint32_t)w[2] << 16) | ((uint32_t)w[3] << 24);
  }
  for (uint32_t i = words * 4; i < length; i++) sum += data[i];
  return sum;
}

void SubscriptionPutBits(uint32_t value, int n, uint8_t** cursor) {
  for (int i = n - 1; i >= 0; i--) *(*cursor)++ = (uint8_t)((value >> i) & 1);
}

uint32_t SubscriptionGetBits(const uint8_t** cursor, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 1) | (*(*cursor)++ & 1);
  return v;
}

int SubscriptionBitLength(uint32_t value) {
  // Masking first makes 0x10000 count as 0 and caps the result at 16.
  value &= 0xFFFF;
  int n = 0;
  while (value != 0) {
    n++;
    value >>= 1;
  }
  return n;
}
