// SubscriptionDataPacking.cpp: the bit-packed run encoding of subscription data.
#include "app/kz700/SubscriptionDataPacking.h"

#include <cstring>

namespace vexo {

// Turns lists of small numbers into a stream of 7-bit groups and back, working run by run. The
// packer finds a stretch of consecutive indices, picks the cheapest width and base for it, and
// writes a header, the flagged values and an end bit through a shared bit cursor. The unpacker
// reads the same fields in the same order, so a change to one side needs the matching change in
// the other. Both keep a running index from which the gaps are counted, and the cursor's limit is
// what ends an oversized or truncated stream.
bool TQPutBits(uint32 value, uint32 len, TQBitCursor& cursor) {
  if (len > cursor.bitLimit - cursor.bitPos || cursor.bitPos > cursor.bitLimit) return false;
  for (uint32 i = len; i > 0; i--) {
    if ((value >> (i - 1)) & 1) {
      const uint32 p = cursor.bitPos;
      // Only 1 bits are written, by OR, so the target must be zeroed beforehand. Bit 9 lands in
      // byte 1 under mask 0x10 (9 % 7 = 2, 6 - 2 = 4); bit 7 of a byte is never set.
      cursor.bytes[p / 7] |= static_cast<unsigned char>(1u << (6 - p % 7));
    }
    cursor.bitPos++;
  }
  return true;
}

bool TQGetBits(TQBitCursor& cursor, uint32 len, uint32& value) {
  if (cursor.bitPos > cursor.bitLimit || len > cursor.bitLimit - cursor.bitPos) return false;
  uint32 v = 0;
  for (uint32 i = 0; i < len; i++) {
    const uint32 p = cursor.bitPos++;
    v = (v << 1) | ((cursor.in[p / 7] >> (6 - p % 7)) & 1);
  }
  value = v;
  return true;
}

uint32 TQGetBitLength(uint32 value) {
  for (uint32 n = 16; n > 0; n--) {
    if (value & (1u << (n - 1))) return n;
  }
  return 0;
}

int32 TQPackSubscriptionData(const uint32* values, const uint32* indices, uint32 count, char* out) {
  if (count == 0) return 0;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
  memset(bytes, 0, TQ_SUBSCRIPTION_MAX_BYTES);
  TQBitCursor cursor{bytes, nullptr, 0, TQ_SUBSCRIPTION_MAX_BITS};
  uint32 position = 0;
  uint32 nextIndex = 0;
  while (position < count) {
    uint32 r = 1;
    if (indices == nullptr) {
      r = count - position;
    } else {
      while (position + r < count && indices[position + r] == indices[position + r - 1] + 1) r++;
    }
    uint32 lo = values[position], hi = values[position];
    for (uint32 i = position; i < position + r; i++) {
      if (values[i] >= TQ_SUBSCRIPTION_VALUE_LIMIT) return -1;
      if (values[i] < lo) lo = values[i];
      if (values[i] > hi) hi = values[i];
    }
    const uint32 maxBits = TQGetBitLength(hi);
    const uint32 rangeBits = TQGetBitLength(hi - lo);
    const bool longBase = TQGetBitLength(lo) > 7;
    // A base costs its long flag plus 7 or 14 bits, and saves maxBits - rangeBits per value. For
    // 5, 6, 7 it is 3*2 + 8 = 14 against 3*3 = 9, so no base; for 1000 to 1009 it is 10*4 + 15 =
    // 55 against 100, so base 1000. A minimum of 0 gives base 0 either way, which is why base != 0
    // can serve as the flag.
    const uint32 base =
        (static_cast<uint64_t>(r) * rangeBits + (longBase ? 15 : 8) < static_cast<uint64_t>(r) * maxBits)
            ? lo
            : 0;
    const uint32 w = (base != 0) ? rangeBits : maxBits;
    const uint32 start = (indices != nullptr) ? indices[position] : position;
    if (start < nextIndex) return -1;
    const uint32 gap = start - nextIndex;
    if (gap >= TQ_SUBSCRIPTION_VALUE_LIMIT) return -1;
    const bool longGap = gap > 15;
    bool ok = TQPutBits(w, 4, cursor) && TQPutBits(longGap ? 1 : 0, 1, cursor) &&
              TQPutBits(gap, longGap ? 14 : 4, cursor) && TQPutBits(base != 0 ? 1 : 0, 1, cursor);
    if (ok && base != 0) {
      ok = TQPutBits(longBase ? 1 : 0, 1, cursor) && TQPutBits(base, longBase ? 14 : 7, cursor);
    }
    for (uint32 i = position; ok && i < position + r; i++) {
      ok = TQPutBits(1, 1, cursor) && TQPutBits(values[i] - base, w, cursor);
    }
    if (!ok || !TQPutBits(0, 1, cursor)) return -1;
    nextIndex = start + r;
    position += r;
  }
  // Rounds up to whole groups: 5, 6, 7 take 10 + 3*4 + 1 = 23 bits, hence 4 bytes.
  return static_cast<int32>((cursor.bitPos + 6) / 7);
}

int32 TQUnpackSubscriptionData(const char* data, uint32 numBytes, uint32* values, uint32* indices,
                               uint32 maxValues) {
  if (numBytes > TQ_SUBSCRIPTION_MAX_BYTES) numBytes = TQ_SUBSCRIPTION_MAX_BYTES;
  // 293 bytes hold 2051 bits, so the last 3 are cut off here to match the packer's limit.
  const uint32 bits = (7 * numBytes < TQ_SUBSCRIPTION_MAX_BITS) ? 7 * numBytes : TQ_SUBSCRIPTION_MAX_BITS;
  TQBitCursor cursor{nullptr, reinterpret_cast<const unsigned char*>(data), 0, bits};
  uint32 index = 0;
  uint32 j = 0;
  if (maxValues == 0) return 0;
  while (cursor.bitPos < cursor.bitLimit) {
    uint32 w, longGap, gap, hasBase, longBase = 0, base = 0;
    // The zero padding after the last run ends up here too: at most 6 bits are left, fewer than
    // the 10 of the shortest header, so the read fails and the count so far is returned.
    if (!TQGetBits(cursor, 4, w) || !TQGetBits(cursor, 1, longGap) ||
        !TQGetBits(cursor, longGap ? 14 : 4, gap) || !TQGetBits(cursor, 1, hasBase)) {
      return static_cast<int32>(j);
    }
    if (hasBase && (!TQGetBits(cursor, 1, longBase) || !TQGetBits(cursor, longBase ? 14 : 7, base))) {
      return static_cast<int32>(j);
    }
    index += gap;
    while (true) {
      uint32 more, v;
      if (!TQGetBits(cursor, 1, more)) return static_cast<int32>(j);
      if (more == 0) break;
      // Width 0 is valid: the value then takes no bits beyond its flag and equals the base.
      if (!TQGetBits(cursor, w, v)) return static_cast<int32>(j);
      if (indices != nullptr) indices[j] = index;
      index++;
      values[j] = v + base;
      if (++j == maxValues) return static_cast<int32>(j);
    }
  }
  return static_cast<int32>(j);
}

}  // namespace vexo
