// KorvelSupport.h: the handful of definitions every part of the messaging library shares: the
// integer names, status results, four-character codes, little-endian byte access, the
// out-of-memory report and the allocation hook that tests use to make allocations fail.
#ifndef KORVEL_UTIL_KORVELSUPPORT_H
#define KORVEL_UTIL_KORVELSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace korvel {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// Result of every operation that can fail: 0 for success, -1 for failure.
using status_t = int32;
constexpr status_t B_NO_ERROR = 0;
constexpr status_t B_ERROR = -1;

// A time value with all bits set means "never" and compares above every real time.
constexpr uint64 KORVEL_TIME_NEVER = ~static_cast<uint64>(0);

// FourCC("RAWT") == 0x52415754: the first character is the most significant byte.
constexpr uint32 FourCC(const char (&c)[5]) {
  return (static_cast<uint32>(static_cast<uint8>(c[0])) << 24) |
         (static_cast<uint32>(static_cast<uint8>(c[1])) << 16) |
         (static_cast<uint32>(static_cast<uint8>(c[2])) << 8) |
         static_cast<uint32>(static_cast<uint8>(c[3]));
}

// Little-endian access to unaligned bytes. Every byte form of the library is little-endian and
// unpadded, so these are the only way flatten and unflatten code touches multi-byte values.
inline uint16 ReadLE16(const uint8* p) { return static_cast<uint16>(p[0] | (p[1] << 8)); }
inline uint32 ReadLE32(const uint8* p) {
  return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
         (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}
inline uint64 ReadLE64(const uint8* p) {
  return static_cast<uint64>(ReadLE32(p)) | (static_cast<uint64>(ReadLE32(p + 4)) << 32);
}
inline void WriteLE16(uint8* p, uint16 v) {
  p[0] = static_cast<uint8>(v);
  p[1] = static_cast<uint8>(v >> 8);
}
// On a little-endian host the writes are single stores (the byte loops are not merged into one).
inline void WriteLE32(uint8* p, uint32 v) {
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
  std::memcpy(p, &v, sizeof(v));
#else
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8>(v >> (8 * i));
#endif
}
inline void WriteLE64(uint8* p, uint64 v) {
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
  std::memcpy(p, &v, sizeof(v));
#else
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8>(v >> (8 * i));
#endif
}
inline float ReadLEFloat(const uint8* p) {
  uint32 u = ReadLE32(p);
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}
inline double ReadLEDouble(const uint8* p) {
  uint64 u = ReadLE64(p);
  double d;
  std::memcpy(&d, &u, sizeof(d));
  return d;
}
inline void WriteLEFloat(uint8* p, float f) {
  uint32 u;
  std::memcpy(&u, &f, sizeof(u));
  WriteLE32(p, u);
}
inline void WriteLEDouble(uint8* p, double d) {
  uint64 u;
  std::memcpy(&u, &d, sizeof(u));
  WriteLE64(p, u);
}

// WarnOutOfMemory: logs "ERROR--OUT OF MEMORY!  (%s:%i)\n" at the critical level with the given
// source file and line. Defined with the logging code; call it through KORVEL_WARN_OUT_OF_MEMORY.
void WarnOutOfMemory(const char* file, int line);
#define KORVEL_WARN_OUT_OF_MEMORY ::korvel::WarnOutOfMemory(__FILE__, __LINE__)

// Allocation hook. Every heap block the library sizes by itself (string buffers, queue arrays,
// hash tables, byte buffers, scratch areas) comes from TryMalloc/TryRealloc/TryFree, which go
// through the accounting allocation routine (korvelAlloc, korvel/system/KorvelAlloc.h: counted,
// asked of the installed policy, retried once after a clean-up) and otherwise behave like
// malloc/realloc/free (a size of 0 gives a valid block); a block from them is freed with TryFree
// only, never with free(). A test can make the next allocations fail:
// SetFailingAllocations(n) makes the next n calls of TryMalloc/TryRealloc return null (0 turns
// failing off). TryNew<T>(args) is the same for objects: null instead of an exception.
void* TryMalloc(size_t numBytes);
void* TryRealloc(void* block, size_t numBytes);
void TryFree(void* block);
void SetFailingAllocations(uint32 count);
bool ShouldFailAllocation();  // consumes one failure when some are pending

template <typename T, typename... Args>
T* TryNew(Args&&... args) {
  if (ShouldFailAllocation()) return nullptr;
  return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

}  // namespace korvel

#endif
