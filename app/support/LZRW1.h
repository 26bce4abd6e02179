// LZRW1.h: the block compression of sysex batches (an LZ77 variant with a 4-byte flag header).
// Block: flag byte (0 compressed, 1 copied), three zero bytes, then the source unchanged or
// groups of a 16-bit control word (low byte first; bit k set = item k is a copy) and up to 16
// items: a literal byte, or a copy of two bytes b0 b1 meaning length (b0 & 0x0F) + 3 bytes from
// ((b0 & 0xF0) << 4) | b1 bytes back in the output.
#ifndef VEXO_SUPPORT_LZRW1_H
#define VEXO_SUPPORT_LZRW1_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

using korvel::int32;
using korvel::uint32;
using korvel::uint8;

// The destination size with which compression never falls back for lack of room:
// srcLength + LZRW_COMPRESS_SLACK.
constexpr uint32 LZRW_COMPRESS_SLACK = 34;

// lzrw_compress: writes the block for srcLength bytes of src to dst (dstCapacity bytes) and
// returns its length. Falls back to the copied form when the compressed one would not be
// shorter than the source or would not fit; -1 when even that (srcLength + 4) does not fit.
// Never writes past dst + dstCapacity. No state between calls.
int32 lzrw_compress(const uint8* src, uint32 srcLength, uint8* dst, uint32 dstCapacity);

// lzrw_decompress: writes the bytes of the block to dst and returns their number; -1 when they
// would not fit in dstCapacity or the block is malformed (shorter than its flags, an unknown
// flag, an item cut off by the end, a copy reaching before the start of the output). Never reads
// past src + srcLength nor writes past dst + dstCapacity.
int32 lzrw_decompress(const uint8* src, uint32 srcLength, uint8* dst, uint32 dstCapacity);

}  // namespace vexo

#endif
