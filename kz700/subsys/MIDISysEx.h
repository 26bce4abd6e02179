// MIDISysEx.h: the frame's MIDI message records and its growable sysex buffer, in which every
// frame the control layer receives or builds is held together with its running checksum.
#ifndef KZ700_SUBSYS_MIDISYSEX_H
#define KZ700_SUBSYS_MIDISYSEX_H

#include <stdint.h>

// A short MIDI message (status, up to two data bytes, one spare byte).
struct MIDIMsg {
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t spare;
};

// The same with a time stamp (the parser leaves it as it found it).
struct MIDITimedMsg {
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t spare;
  uint32_t time;
};

// Bytes every buffer holds inline, and the most it ever grows to.
constexpr int MIDISYSEX_INLINE_SIZE = 512;
constexpr int MIDISYSEX_MAX_SIZE = 16384;

// MIDISysEx: length bytes at data (the leading F0 included) and the 8-bit sum of every byte the
// put operations added. Starts on its 512 inline bytes; growing doubles the capacity up to 16,384
// bytes through korvelAlloc, and a grown block is freed when replaced or when the buffer goes.
// Not copyable but by Assign, which copies flag, length, accumulator and bytes.
struct MIDISysEx {
  int length;
  uint8_t accum;
  uint8_t flag;
  uint8_t* data;
  int capacity;
  uint8_t inlineBytes[MIDISYSEX_INLINE_SIZE];

  MIDISysEx();
  ~MIDISysEx();
  MIDISysEx(const MIDISysEx&) = delete;
  MIDISysEx& operator=(const MIDISysEx&) = delete;

  // Empty: length and accumulator 0; the capacity stays.
  void Empty() {
    length = 0;
    accum = 0;
  }

  // BeginFrame: empty, then F0, with the accumulator left at 0 (the checksum covers the bytes
  // after F0).
  void BeginFrame() {
    data[0] = 0xF0;  // the capacity is never below the inline size
    length = 1;
    accum = 0;
  }

  // ReallocBuffer: capacity of at least size bytes, keeping the contents. Beyond 16,384 it fails
  // with the "requested size ... was too large!" alert, a failed allocation with the "couldn't
  // allocate" alert; either way the buffer keeps what it had and false is returned.
  bool ReallocBuffer(int size);

  // PutBytes: appends n bytes (nothing for n < 1), adding each to the accumulator; the new length,
  // or 0 when the buffer could not grow (nothing is appended then).
  int PutBytes(const uint8_t* bytes, int n);
  // PutBytesStripped: the same with each byte masked to 7 bits.
  int PutBytesStripped(const uint8_t* bytes, int n);
  int PutByte(uint8_t b) { return PutBytes(&b, 1); }
  // PutN: count groups of 7 bits of value, least significant first.
  int PutN(uint32_t value, int count);

  // Finish: appends the checksum from the accumulator and F7, and resets the accumulator.
  int Finish();

  // Assign: a copy of from (false, this one emptied, when it cannot grow to from's length).
  bool Assign(const MIDISysEx& from);

  // ReadStringFromSysex: a new zero-terminated copy (korvelAlloc; the caller frees it with
  // korvelFree) of length bytes at *position, or, with a negative length, of the bytes up to the
  // next zero; *position moves past them (and past that zero). Never reads at or past
  // limit (the buffer's length when negative): a text without its zero stops there. Null when
  // the position is outside the buffer or memory runs out.
  char* ReadStringFromSysex(int* position, int length, int limit = -1) const;
};

#endif
