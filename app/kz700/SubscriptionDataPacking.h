// SubscriptionDataPacking.h: a list of small unsigned numbers, each optionally tied to an
// ascending index, packed into 7-bit sysex data bytes as runs of consecutive indices (common bit
// width, optional base) and back.
//
// Bit stream, every field most significant bit first; per run: width (4), long gap (1), gap (4
// or 14), has base (1), [long base (1), base (7 or 14)], per value a 1 bit and value - base in
// width bits, then a 0 bit. Cut into 7-bit groups, the first bit of each in bit 6 of its byte.
#ifndef VEXO_KZ700_SUBSCRIPTIONDATAPACKING_H
#define VEXO_KZ700_SUBSCRIPTIONDATAPACKING_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::int32;
using korvel::uint32;

// Values, bases and gaps stay below this.
constexpr uint32 TQ_SUBSCRIPTION_VALUE_LIMIT = 16384;
// The longest bit stream, and the bytes it takes.
constexpr uint32 TQ_SUBSCRIPTION_MAX_BITS = 2048;
constexpr uint32 TQ_SUBSCRIPTION_MAX_BYTES = (TQ_SUBSCRIPTION_MAX_BITS + 6) / 7;  // 293

// A bit cursor over a byte array of 7-bit groups.
struct TQBitCursor {
  unsigned char* bytes;  // null for reading
  const unsigned char* in;
  uint32 bitPos;
  uint32 bitLimit;
};

// TQPutBits: appends the low len bits of value, most significant first; false (nothing written)
// when they would pass the cursor's limit.
bool TQPutBits(uint32 value, uint32 len, TQBitCursor& cursor);

// TQGetBits: reads len bits; false (cursor unmoved) when fewer remain.
bool TQGetBits(TQBitCursor& cursor, uint32 len, uint32& value);

// TQGetBitLength: the number of significant bits among the low 16 bits of value (0 for 0).
uint32 TQGetBitLength(uint32 value);

// TQPackSubscriptionData: writes the packed bytes of count values (indices may be null: the
// values are then indices 0 to count - 1) to out, which holds TQ_SUBSCRIPTION_MAX_BYTES bytes,
// and returns their number (0 for count 0). -1 when a value, base or gap reaches 16384, indices
// do not ascend, or the stream would pass 2048 bits.
int32 TQPackSubscriptionData(const uint32* values, const uint32* indices, uint32 count, char* out);

// TQUnpackSubscriptionData: fills values (and indices when not null) from numBytes packed bytes
// and returns the number of values read, at most maxValues. Only the first 2048 bits are read;
// a run header or value cut off by the end of the data ends the unpacking.
int32 TQUnpackSubscriptionData(const char* data, uint32 numBytes, uint32* values, uint32* indices,
                               uint32 maxValues);

}  // namespace vexo

#endif
