/*
 * Holds one sysex message in a buffer that starts as storage inside the object and moves to the
 * heap when it outgrows that. The Put methods append bytes and keep a running sum in accum, from
 * which Finish derives the checksum before closing the frame. Growth goes through ReallocBuffer;
 * when it fails, an append returns 0 and leaves the message as it was. Text is read back as
 * separately allocated strings.
 */
#include "kz700/subsys/MIDISysEx.h"

#include <string.h>

#include "kz700/subsys/SysSub.h"
#include "korvel/system/KorvelAlloc.h"

MIDISysEx::MIDISysEx()
    : length(0), accum(0), flag(0), data(inlineBytes), capacity(MIDISYSEX_INLINE_SIZE) {}

MIDISysEx::~MIDISysEx() {
  // data points at inlineBytes until the first growth; only a heap block may be freed.
  if (data != inlineBytes) korvel::korvelFree(data);
}

bool MIDISysEx::ReallocBuffer(int size) {
  if (size <= capacity) return true;
  if (size > MIDISYSEX_MAX_SIZE) {
    SYSSUB_MsgAlertPrint("&cMIDISysEx::ReallocBuffer:  requested size of %lu was too large!\n",
                         (unsigned long)size);
    return false;
  }
  int newCap = capacity;
  while (newCap < size) newCap *= 2;
  // Doubling may overshoot the maximum; clamping still leaves room, as size was checked against it
  // above.
  if (newCap > MIDISYSEX_MAX_SIZE) newCap = MIDISYSEX_MAX_SIZE;
  uint8_t* grown = static_cast<uint8_t*>(korvel::korvelAlloc((uint32_t)newCap, false));
  if (grown == nullptr) {
    SYSSUB_MsgAlertPrint("&cMIDISysEx::ReallocBuffer:  couldn't allocate %lu bytes!\n",
                         (unsigned long)newCap);
    return false;
  }
  if (length > 0) memcpy(grown, data, (size_t)length);
  // The old block is released only after its bytes are copied, so a failed allocation keeps the
  // message usable.
  if (data != inlineBytes) korvel::korvelFree(data);
  data = grown;
  capacity = newCap;
  return true;
}

int MIDISysEx::PutBytes(const uint8_t* bytes, int n) {
  if (n < 1) return length;
  if (length + n > capacity && !ReallocBuffer(length + n)) return 0;
  for (int i = 0; i < n; i++) {
    data[length++] = bytes[i];
    accum = (uint8_t)(accum + bytes[i]);
  }
  return length;
}

int MIDISysEx::PutBytesStripped(const uint8_t* bytes, int n) {
  if (n < 1) return length;
  if (length + n > capacity && !ReallocBuffer(length + n)) return 0;
  for (int i = 0; i < n; i++) {
    const uint8_t b = bytes[i] & 0x7F;
    data[length++] = b;
    accum = (uint8_t)(accum + b);
  }
  return length;
}

// Writes value in 7-bit groups, lowest first: 300 with count 2 gives 2C 02. Bits beyond 7 * count
// are dropped.
int MIDISysEx::PutN(uint32_t value, int count) {
  if (count < 1) return length;
  if (length + count > capacity && !ReallocBuffer(length + count)) return 0;
  for (int i = 0; i < count; i++) {
    const uint8_t b = (uint8_t)(value & 0x7F);
    data[length++] = b;
    accum = (uint8_t)(accum + b);
    value >>= 7;
  }
  return length;
}

int MIDISysEx::Finish() {
  if (length + 2 > capacity && !ReallocBuffer(length + 2)) return 0;
  // Makes the summed bytes plus checksum a multiple of 128: accum 0x14 gives 0x6C. The 8-bit wrap
  // of accum does no harm, since 256 is itself a multiple of 128.
  data[length++] = (uint8_t)(-accum & 0x7F);
  data[length++] = 0xF7;
  accum = 0;
  return length;
}

bool MIDISysEx::Assign(const MIDISysEx& from) {
  if (&from == this) return true;
  if (from.length > capacity && !ReallocBuffer(from.length)) {
    // Emptied so that the old message cannot be mistaken for the copy.
    Empty();
    return false;
  }
  if (from.length > 0) memcpy(data, from.data, (size_t)from.length);
  length = from.length;
  // The sum travels with the bytes, so an unfinished message can be continued in the copy.
  accum = from.accum;
  flag = from.flag;
  return true;
}

// With len >= 0, takes that many bytes, cut at limit; with a negative len, reads up to a zero and
// steps past it. From 41 42 00 at position 0, len -1 returns "AB" and sets position to 3. A
// negative limit means the whole message. On a null return, position is unchanged; otherwise the
// caller owns the korvelAlloc'd text.
char* MIDISysEx::ReadStringFromSysex(int* position, int len, int limit) const {
  if (limit < 0 || limit > length) limit = length;
  const int start = *position;
  if (start < 0 || start > limit) return nullptr;
  int n = 0;
  bool sawZero = false;
  if (len >= 0) {
    n = (start + len <= limit) ? len : limit - start;
  } else {
    while (start + n < limit && data[start + n] != 0) n++;
    sawZero = (start + n < limit);
  }
  char* text = static_cast<char*>(korvel::korvelAlloc((uint32_t)n + 1, false));
  if (text == nullptr) {
    SYSSUB_MsgAlertPrint("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return nullptr;
  }
  if (n > 0) memcpy(text, data + start, (size_t)n);
  text[n] = '\0';
  *position = start + n + (sawZero ? 1 : 0);
  return text;
}
