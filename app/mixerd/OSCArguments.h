// OSCArguments.h: bounded readers of OSC arguments for mixerd's OSC session. Each reads at a
// cursor, never at or past end, advances the cursor on success and leaves it alone on failure.
// Numbers are big-endian.
#ifndef VEXO_MIXERD_OSCARGUMENTS_H
#define VEXO_MIXERD_OSCARGUMENTS_H

#include <cstring>

#include "app/osc/OSCTimeTag.h"

namespace vexo {

// True when the type-tag string at arguments (argumentLength bytes in all) begins with prefix.
inline bool OSCTagsBeginWith(const char* arguments, int argumentLength, const char* prefix) {
  const size_t n = strlen(prefix);
  return argumentLength >= 0 && static_cast<size_t>(argumentLength) >= n &&
         memcmp(arguments, prefix, n) == 0;
}

inline bool HasOSCBytes(const char* cursor, const char* end, uint32 n) {
  return cursor != nullptr && cursor <= end && static_cast<uint64>(end - cursor) >= n;
}

inline uint32 PeekOSCBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32>(u[0]) << 24) | (static_cast<uint32>(u[1]) << 16) |
         (static_cast<uint32>(u[2]) << 8) | static_cast<uint32>(u[3]);
}

inline bool ReadOSCUint32(const char*& cursor, const char* end, uint32& out) {
  if (!HasOSCBytes(cursor, end, 4)) return false;
  out = PeekOSCBE32(cursor);
  cursor += 4;
  return true;
}

inline bool ReadOSCInt32(const char*& cursor, const char* end, int32& out) {
  uint32 u = 0;
  if (!ReadOSCUint32(cursor, end, u)) return false;
  out = static_cast<int32>(u);
  return true;
}

inline bool ReadOSCUint64(const char*& cursor, const char* end, uint64& out) {
  if (!HasOSCBytes(cursor, end, 8)) return false;
  out = (static_cast<uint64>(PeekOSCBE32(cursor)) << 32) | PeekOSCBE32(cursor + 4);
  cursor += 8;
  return true;
}

inline bool ReadOSCFloat(const char*& cursor, const char* end, float& out) {
  uint32 u = 0;
  if (!ReadOSCUint32(cursor, end, u)) return false;
  memcpy(&out, &u, sizeof(out));
  return true;
}

// A text argument: up to its NUL, or up to end when it has none; the cursor moves past the text
// and its padding, kept at end.
inline bool ReadOSCText(const char*& cursor, const char* end, const char*& text,
                        uint32& length) {
  if (!HasOSCBytes(cursor, end, 1)) return false;
  const size_t room = static_cast<size_t>(end - cursor);
  const void* nul = memchr(cursor, '\0', room);
  length = static_cast<uint32>((nul != nullptr) ? static_cast<const char*>(nul) - cursor : room);
  text = cursor;
  const size_t padded = (static_cast<size_t>(length) + 4) & ~static_cast<size_t>(3);
  cursor += (padded < room) ? padded : room;
  return true;
}

// A blob: its size word and that many bytes (the padding may be cut by the end of the message).
inline bool ReadOSCBlob(const char*& cursor, const char* end, const char*& bytes,
                        uint32& size) {
  const char* p = cursor;
  if (!ReadOSCUint32(p, end, size) || !HasOSCBytes(p, end, size)) return false;
  bytes = p;
  const uint64 padded = (static_cast<uint64>(size) + 3) & ~static_cast<uint64>(3);
  const uint64 room = static_cast<uint64>(end - p);
  cursor = p + ((padded < room) ? padded : room);
  return true;
}

}  // namespace vexo

#endif
