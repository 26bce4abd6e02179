// LZRW1.cpp: block compression and decompression.
#include "app/support/LZRW1.h"

#include <cstring>

namespace vexo {

namespace {

// The 12-bit mask in Hash3 keeps every slot below this size, so the two must change together.
constexpr uint32 kHashSize = 4096;
// A copy item stores length - 3 in four bits, which allows 3 + 15 = 18, and its offset in twelve
// bits, which allows 4095.
constexpr uint32 kMaxItem = 18;
constexpr uint32 kMaxOffset = 4095;
constexpr uint32 kNoPosition = 0xFFFFFFFFu;
constexpr uint32 kTopWord = 0xFFFF0000u;

inline uint32 Hash3(const uint8* p) {
  const uint32 v = ((static_cast<uint32>(p[0]) << 4) ^ p[1]) << 4 ^ p[2];
  return ((40543u * v) >> 4) & 0xFFF;
}

int32 CopiedForm(const uint8* src, uint32 srcLength, uint8* dst, uint32 dstCapacity) {
  // Subtracting 4 from the capacity, instead of adding it to srcLength, keeps a huge srcLength
  // from wrapping.
  if (dstCapacity < 4 || dstCapacity - 4 < srcLength) return -1;
  dst[0] = 1;
  dst[1] = dst[2] = dst[3] = 0;
  if (srcLength > 0) memcpy(dst + 4, src, srcLength);
  return static_cast<int32>(srcLength + 4);
}

}  // namespace

int32 lzrw_compress(const uint8* src, uint32 srcLength, uint8* dst, uint32 dstCapacity) {
  if (dstCapacity < 4) return CopiedForm(src, srcLength, dst, dstCapacity);
  // Compression stops once the output passes the mark: it would no longer be shorter than the
  // source. A pass writes at most 34 bytes beyond its start, so the mark also stays that far
  // inside a small destination.
  uint32 mark = srcLength;
  // Output starts at 6 bytes, so a capacity below 40 gives up at the first check.
  const uint32 roomMark = (dstCapacity > LZRW_COMPRESS_SLACK) ? dstCapacity - LZRW_COMPRESS_SLACK : 0;
  if (roomMark < mark) mark = roomMark;

  // Keeps the latest item start for each hash and takes 16 KB of stack.
  uint32 hash[kHashSize];
  for (uint32 i = 0; i < kHashSize; i++) hash[i] = kNoPosition;

  dst[0] = dst[1] = dst[2] = dst[3] = 0;
  uint32 out = 4;
  uint32 controlAt = out;
  out += 2;
  // Sixteen marker bits fill the top word. Each item shifts one out, so a zero top word means the
  // group is full.
  uint32 control = kTopWord;
  uint32 pos = 0;

  while (true) {
    // The copied form starts again at dst[0], over the partial output, so src and dst must not
    // overlap.
    if (out > mark) return CopiedForm(src, srcLength, dst, dstCapacity);
    const uint32 remaining = srcLength - pos;
    uint32 items = 16;
    bool literalOnly = false;
    // Sixteen copies can use up 288 source bytes. With fewer left, the end is checked before each
    // item, and below 18 bytes only literals are written, because hashing and matching read ahead
    // without a check.
    if (remaining < 16 * kMaxItem) {
      items = 1;
      if (remaining < kMaxItem) {
        if (remaining == 0) break;
        literalOnly = true;
      }
    }
    for (uint32 k = 0; k < items; k++) {
      bool copied = false;
      if (!literalOnly) {
        const uint32 slot = Hash3(src + pos);
        const uint32 candidate = hash[slot];
        hash[slot] = pos;
        // Different bytes can share a slot, so the three bytes themselves are compared.
        if (candidate != kNoPosition && candidate < pos && pos - candidate <= kMaxOffset &&
            src[candidate] == src[pos] && src[candidate + 1] == src[pos + 1] &&
            src[candidate + 2] == src[pos + 2]) {
          uint32 len = 3;
          while (len < kMaxItem && src[candidate + len] == src[pos + len]) len++;
          const uint32 offset = pos - candidate;
          // Offset 18 with length 18 becomes 0x0F 0x12.
          dst[out++] = static_cast<uint8>(((offset & 0xF00) >> 4) | (len - 3));
          dst[out++] = static_cast<uint8>(offset & 0xFF);
          pos += len;
          copied = true;
        }
      }
      if (!copied) {
        dst[out++] = src[pos++];
        // Bit 16 is still a marker, which reads as a copy, so only a literal has to clear it
        // before the shift.
        control &= ~0x10000u;
      }
      control >>= 1;
    }
    if ((control & kTopWord) == 0) {
      dst[controlAt] = static_cast<uint8>(control & 0xFF);
      dst[controlAt + 1] = static_cast<uint8>((control >> 8) & 0xFF);
      controlAt = out;
      out += 2;
      control = kTopWord;
    }
  }
  while (control & kTopWord) control >>= 1;
  dst[controlAt] = static_cast<uint8>(control & 0xFF);
  dst[controlAt + 1] = static_cast<uint8>((control >> 8) & 0xFF);
  // A group opened but left without items gives its control word back.
  if (controlAt + 2 == out) out -= 2;
  return static_cast<int32>(out);
}

int32 lzrw_decompress(const uint8* src, uint32 srcLength, uint8* dst, uint32 dstCapacity) {
  if (srcLength < 4 || src[0] > 1) return -1;
  if (src[0] == 1) {
    const uint32 n = srcLength - 4;
    if (dstCapacity < n) return -1;
    if (n > 0) memcpy(dst, src + 4, n);
    return static_cast<int32>(n);
  }
  uint32 in = 4;
  uint32 out = 0;
  while (in < srcLength) {
    if (srcLength - in < 2) return -1;
    uint32 control = static_cast<uint32>(src[in]) | (static_cast<uint32>(src[in + 1]) << 8);
    in += 2;
    // The end of the source also ends the group, so spare control bits are ignored.
    for (uint32 k = 0; k < 16 && in < srcLength; k++, control >>= 1) {
      if ((control & 1) == 0) {
        if (out >= dstCapacity) return -1;
        dst[out++] = src[in++];
        continue;
      }
      if (srcLength - in < 2) return -1;
      const uint32 offset = ((static_cast<uint32>(src[in]) & 0xF0) << 4) | src[in + 1];
      const uint32 len = (src[in] & 0x0F) + 3u;
      in += 2;
      // out never passes dstCapacity, so the subtraction cannot wrap.
      if (offset == 0 || offset > out || len > dstCapacity - out) return -1;
      // Byte by byte: a copy may overlap its own output.
      for (uint32 i = 0; i < len; i++, out++) dst[out] = dst[out - offset];
    }
  }
  return static_cast<int32>(out);
}

}  // namespace vexo
