/*
 * Runs a byte-at-a-time state machine over a MIDI stream. Parse first stores the byte in a history
 * ring, then treats status bytes by their value and data bytes by the current state. When it
 * returns true, a short message is in the caller's struct, or a whole sysex is in the parser's
 * buffer. That buffer is reused, so a finished frame must be taken out before a later F0 is fed.
 * Stream errors are alerted and parsing goes on.
 */
#include "kz700/subsys/MIDIParser.h"

#include <stdio.h>
#include <string.h>

#include "kz700/subsys/SysSub.h"

MIDIParser::MIDIParser(const char* name)
    : state_(MIDIPARSER_WAIT_STATUS), status_(0), data1_(0), data2_(0), time_(0), historyIndex_(0) {
  // Slots that have not been written yet show as ff when the history is logged.
  memset(history_, 0xFF, sizeof(history_));
  SetName(name);
  Clear();
}

void MIDIParser::SetName(const char* name) {
  snprintf(name_, sizeof(name_), "%s", name ? name : "Unnamed Sysex Parser");
}

void MIDIParser::Clear() {
  state_ = MIDIPARSER_WAIT_STATUS;
  status_ = data1_ = data2_ = 0;
  sysex_.Empty();
}

// Counts from the current length, so a sysex left open by an earlier batch keeps its bytes and
// gets room for the next ones.
bool MIDIParser::EnsureHasRoomForMoreBytes(int n) {
  if (n < 0) return false;
  int want = sysex_.length + n;
  // The buffer never holds more than its largest size: a sysex that would pass it is abandoned by
  // Parse, so a batch only needs the room that is left below that size.
  if (want > MIDISYSEX_MAX_SIZE) want = MIDISYSEX_MAX_SIZE;
  return sysex_.ReallocBuffer(want);
}

void MIDIParser::Complete(MIDITimedMsg* out) const {
  if (out == nullptr) return;
  out->status = status_;
  out->data1 = data1_;
  out->data2 = data2_;
  out->time = time_;
}

bool MIDIParser::Parse(uint8_t byte, MIDITimedMsg* out) {
  history_[historyIndex_] = byte;
  historyIndex_ = (historyIndex_ + 1) % MIDIPARSER_HISTORY_SIZE;

  // A channel status is accepted in any state, so it also ends an unfinished sysex, without an
  // alert. It is kept as running status; C0 and D0 take one data byte, the others two.
  if (byte >= 0x80 && byte <= 0xEF) {
    const uint8_t hi = byte & 0xF0;
    status_ = byte;
    state_ = (hi == 0xC0 || hi == 0xD0) ? MIDIPARSER_ONE_DATA : MIDIPARSER_FIRST_OF_TWO;
    return false;
  }
  if (byte >= 0xF0) {
    if (state_ == MIDIPARSER_IN_SYSEX && byte == 0xF0) {
      SYSSUB_MsgAlertPrint("&w%s: While getting data bytes, got System byte 0x%X", name_, byte);
      LogRecentHistory();
    }
    switch (byte) {
      case 0xF0:
        state_ = MIDIPARSER_IN_SYSEX;
        sysex_.BeginFrame();
        return false;
      case 0xF1:
        status_ = 0xF1;
        state_ = MIDIPARSER_QUARTER_FRAME;
        return false;
      case 0xF2:
        status_ = 0xF2;
        state_ = MIDIPARSER_FIRST_OF_TWO;
        return false;
      case 0xF3:
        status_ = 0xF3;
        state_ = MIDIPARSER_ONE_DATA;
        return false;
      // These return without touching state_ or status_, so an F8 inside a sysex or between two
      // data bytes leaves the unfinished message intact.
      case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
        if (out != nullptr) {
          out->status = byte;
          out->data1 = out->data2 = 0;
          out->time = time_;
        }
        return true;
      case 0xF7:
        if (state_ == MIDIPARSER_IN_SYSEX) {
          if (sysex_.length >= sysex_.capacity && !sysex_.ReallocBuffer(sysex_.length + 1)) {
            // Only reachable when the caller skipped EnsureHasRoomForMoreBytes.
            Clear();
            return false;
          }
          // F7 is stored in the frame but not added to accum, which Parse updates for data bytes
          // alone.
          sysex_.data[sysex_.length++] = 0xF7;
          state_ = MIDIPARSER_WAIT_STATUS;
          status_ = 0xF0;
          Complete(out);
          return true;
        }
        if (state_ == MIDIPARSER_SKIP_SYSEX) {  // the end of an abandoned sysex
          state_ = MIDIPARSER_WAIT_STATUS;
          return false;
        }
        SYSSUB_MsgAlertPrint("&w%s: Unexpected EOX", name_);
        LogRecentHistory();
        return false;
      case 0xF4: case 0xF5: case 0xFD:
        SYSSUB_MsgAlertPrint("&w%s: Got unknown System byte 0x%X", name_, byte);
        LogRecentHistory();
        state_ = MIDIPARSER_WAIT_STATUS;
        return false;
      default:  // FF
        state_ = MIDIPARSER_WAIT_STATUS;
        return false;
    }
  }

  switch (state_) {
    case MIDIPARSER_WAIT_STATUS:
      SYSSUB_MsgAlertPrint("&w%s: While waiting for Status, got 0x%X", name_, byte);
      LogRecentHistory();
      return false;
    case MIDIPARSER_ONE_DATA:
      data1_ = byte;
      data2_ = 0;
      Complete(out);
      return true;
    case MIDIPARSER_FIRST_OF_TWO:
      data1_ = byte;
      state_ = MIDIPARSER_SECOND_OF_TWO;
      return false;
    case MIDIPARSER_SECOND_OF_TWO:
      data2_ = byte;
      // Going back to the first data byte instead of to waiting is what gives running status: 90
      // 3C 40 3E 00 yields two messages.
      state_ = MIDIPARSER_FIRST_OF_TWO;
      Complete(out);
      return true;
    case MIDIPARSER_QUARTER_FRAME:
      data1_ = byte;
      data2_ = 0;
      state_ = MIDIPARSER_WAIT_STATUS;
      Complete(out);
      return true;
    // The length + 2 in the test counts this byte and the closing F7, so the longest frame
    // accepted is exactly MIDISYSEX_MAX_SIZE.
    case MIDIPARSER_IN_SYSEX:
      // One byte is always kept free for the closing F7.
      if (sysex_.length + 2 > MIDISYSEX_MAX_SIZE ||
          (sysex_.length + 1 >= sysex_.capacity && !sysex_.ReallocBuffer(sysex_.length + 2))) {
        SYSSUB_MsgAlertPrint("&w%s: sysex longer than %d bytes abandoned", name_,
                             MIDISYSEX_MAX_SIZE);
        Clear();
        // Must follow Clear, which sets the state to waiting; left like that, each leftover data
        // byte would raise its own alert.
        state_ = MIDIPARSER_SKIP_SYSEX;
        return false;
      }
      sysex_.data[sysex_.length++] = byte;
      sysex_.accum = (uint8_t)(sysex_.accum + byte);
      return false;
    case MIDIPARSER_SKIP_SYSEX:
      return false;
    default:
      SYSSUB_MsgAlertPrint("&e%s: Unknown state %d. Input byte = 0x%X", name_, state_, byte);
      LogRecentHistory();
      state_ = MIDIPARSER_WAIT_STATUS;
      return false;
  }
}

void MIDIParser::LogRecentHistory() {
  SYSSUB_MsgAlertPrint("%s:  The most recently received %d incoming MIDI bytes were as follows:\n",
                       name_, MIDIPARSER_HISTORY_SIZE);
  for (int line = 0; line < MIDIPARSER_HISTORY_SIZE; line += 24) {
    // Three characters for each of 24 bytes, plus the terminator. The 64 bytes make lines of 24,
    // 24 and 16.
    char text[24 * 3 + 1];
    int pos = 0;
    // historyIndex_ is the slot to be overwritten next and so holds the oldest byte; counting from
    // it gives the order of arrival.
    for (int i = line; i < line + 24 && i < MIDIPARSER_HISTORY_SIZE; i++) {
      pos += snprintf(text + pos, sizeof(text) - (size_t)pos, " %02x",
                      history_[(historyIndex_ + i) % MIDIPARSER_HISTORY_SIZE]);
    }
    SYSSUB_MsgAlertPrint("@%02d:%s\n", line, text);
  }
}
