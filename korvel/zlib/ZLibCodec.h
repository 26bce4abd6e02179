// ZLibCodec.h: one deflate stream and one inflate stream at one compression level, turning byte
// buffers into self-describing compressed blocks and back.
#ifndef KORVEL_ZLIB_ZLIBCODEC_H
#define KORVEL_ZLIB_ZLIBCODEC_H

#include <zlib.h>

#include "korvel/util/ByteBuffer.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Block magics, read little-endian from the first 4 bytes of a block.
constexpr uint32 ZLIB_CODEC_HEADER_DEPENDENT = 0x7A6C6962;    // 'zlib': continues the stream
constexpr uint32 ZLIB_CODEC_HEADER_INDEPENDENT = 0x7A6C6963;  // 'zlic': stands alone

// Bytes before the deflate data of a block: the magic, then the inflated size.
constexpr uint32 ZLIB_CODEC_BLOCK_HEADER_SIZE = 8;

// The largest number of bytes one byte of deflate data can inflate to (a 258-byte match coded in
// two bits); a block stating more than this ratio allows cannot be genuine.
constexpr uint32 ZLIB_MAX_INFLATE_RATIO = 1032;

// ZLibCodec: a block is 8 header bytes (magic, inflated size, both little-endian) and zlib data
// ending in a sync flush. A standalone block ('zlic') starts a fresh stream; a continuing block
// ('zlib') carries on the codec's stream and inflates only on a codec that has inflated every
// earlier block of that stream, in order. The first block of a new codec is a fresh stream either
// way. Inflated sizes of 0x80000000 and above are refused.
//
// Not locked: one thread uses a codec at a time. A failed stream reset makes that side (deflate or
// inflate) unusable for good. Returned buffers come from the ByteBuffer pool and belong to the
// caller's reference.
class ZLibCodec {
 public:
  // ZLibCodec: level clamped to 0 .. 9; both streams initialised (a side whose initialisation
  // fails stays unusable).
  explicit ZLibCodec(int32 level);

  // Ends both streams.
  ~ZLibCodec();

  ZLibCodec(const ZLibCodec&) = delete;
  ZLibCodec& operator=(const ZLibCodec&) = delete;

  // Deflate: a compressed block of raw's valid bytes; standalone when independent, else
  // continuing. A null reference when raw has no block, the deflater is unusable, or memory or
  // zlib fails.
  Ref<ByteBuffer> Deflate(const ByteBuffer& raw, bool independent);

  // Inflate: the bytes of block, exactly the stated inflated size of them; a null reference when
  // block is no block, states more than its data could hold, does not inflate to exactly the
  // stated size, or the inflater is unusable. A failed continuing block leaves the inflate stream
  // as zlib left it; the next standalone block resets it.
  Ref<ByteBuffer> Inflate(const ByteBuffer& block);

  // GetInflatedSize: the stated inflated size of block, or -1 when it has fewer than 8 bytes, a
  // wrong magic or a stated size of 0x80000000 or more. When independent is not null it receives
  // whether the block stands alone.
  int32 GetInflatedSize(const ByteBuffer& block, bool* independent) const;

  int32 GetCompressionLevel() const { return _level; }

  // InitStream: zeroes the stream's input and output pointers and counters and clears its
  // allocation hooks, so that zlib uses its own allocator.
  static void InitStream(z_stream& stream);

 private:
  int32 _level;
  bool _inflateOkay;
  z_stream _inflater;
  bool _deflateOkay;
  z_stream _deflater;
};

}  // namespace korvel

#endif
