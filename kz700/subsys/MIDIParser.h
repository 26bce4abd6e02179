// MIDIParser.h: turns the frame's incoming MIDI byte stream into complete messages: short channel
// and system messages, and whole sysex frames collected in the parser's own buffer with their
// running checksum. Stream errors are alerted with the parser's name and its last 64 bytes, and
// the parser resynchronises; it never stops.
#ifndef KZ700_SUBSYS_MIDIPARSER_H
#define KZ700_SUBSYS_MIDIPARSER_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

// Parser states.
enum {
  MIDIPARSER_WAIT_STATUS = 1,
  MIDIPARSER_ONE_DATA = 2,
  MIDIPARSER_FIRST_OF_TWO = 3,
  MIDIPARSER_SECOND_OF_TWO = 4,
  MIDIPARSER_QUARTER_FRAME = 5,
  MIDIPARSER_IN_SYSEX = 6,
  MIDIPARSER_SKIP_SYSEX = 7,  // the rest of an abandoned, overlong sysex is dropped quietly
};

constexpr int MIDIPARSER_HISTORY_SIZE = 64;

class MIDIParser {
 public:
  explicit MIDIParser(const char* name = nullptr);
  MIDIParser(const MIDIParser&) = delete;
  MIDIParser& operator=(const MIDIParser&) = delete;

  // SetName: the name used in alerts (none gives "Unnamed Sysex Parser"); cut at 63 characters.
  void SetName(const char* name);
  const char* GetName() const { return name_; }

  // Clear: waiting for a status byte, status and data bytes 0, sysex buffer empty.
  void Clear();

  // EnsureHasRoomForMoreBytes: grows the sysex buffer so that n more bytes fit after its current
  // length, up to the buffer's largest size; false when it cannot. Call before a batch of n bytes:
  // Parse itself never allocates.
  bool EnsureHasRoomForMoreBytes(int n);

  // Parse: feeds one byte; true when a message is complete. For a sysex the message's status is
  // F0 and the frame (F0 and F7 included) is in GetSysEx(). A sysex that would pass the buffer's
  // largest size is abandoned with one alert: its remaining data bytes are dropped quietly and
  // parsing resumes at the next status byte.
  bool Parse(uint8_t byte, MIDITimedMsg* out);

  // LogRecentHistory: alerts the last 64 bytes received, oldest first, 24 a line.
  void LogRecentHistory();

  MIDISysEx& GetSysEx() { return sysex_; }
  int GetState() const { return state_; }

 private:
  void Complete(MIDITimedMsg* out) const;

  int state_;
  uint8_t status_;
  uint8_t data1_;
  uint8_t data2_;
  uint32_t time_;
  MIDISysEx sysex_;
  char name_[64];
  uint8_t history_[MIDIPARSER_HISTORY_SIZE];
  int historyIndex_;
};

#endif
