// TapeloomDeckEntry.h: one entry of a multitrack deck subcue: what it does (play a file, record
// one, generate a test signal ...), its argument (the file name for playing and recording), the
// play channels, its timing (start, file offset, play length, loop points, loop count, a
// file-length hint), the format of a recorded file and a gain envelope per play channel, with its
// archive, text forms and the channel and timing rules that the deck editor and the multitrack
// display use.
//
// Positions and lengths are 64-bit sample counts. An entry is shared by korvel::Ref between copies
// of its payload (freed with its last reference) and so is its envelope list; make a new entry
// before changing one that others may hold. Fields are public: editors change them directly. Not
// locked: one thread uses an entry at a time.
#ifndef VEXO_DB_TAPELOOMDECKENTRY_H
#define VEXO_DB_TAPELOOMDECKENTRY_H

#include "app/db/TapeloomGainEnvelopeList.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int16;
using korvel::int32;
using korvel::int8;

// Archive field names of an entry.
extern const char* const TAPELOOM_ENTRY_FIELD_SAVED_ARGUMENTS;  // "tle_saa" (string, repeated)
extern const char* const TAPELOOM_ENTRY_FIELD_ENABLED;          // "tle_act" (bool)
extern const char* const TAPELOOM_ENTRY_FIELD_CHANNELS;         // "tle_chn" (int16, repeated)
extern const char* const TAPELOOM_ENTRY_FIELD_ARGUMENT;         // "tle_fn" (string)
extern const char* const TAPELOOM_ENTRY_FIELD_PLAY_AT;          // "tle_so" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_FILE_OFFSET;      // "tle_fso" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_PLAY_LENGTH;      // "tle_frl" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_LOOPS;            // "tle_loo" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_LOOP_START;       // "tle_lsp" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_LOOP_END;         // "tle_lep" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_LENGTH_HINT;      // "tle_flh" (int64)
extern const char* const TAPELOOM_ENTRY_FIELD_ACTION;           // "tle_acn" (int8)
extern const char* const TAPELOOM_ENTRY_FIELD_FILE_FORMAT;      // "tle_fft" (int8)
extern const char* const TAPELOOM_ENTRY_FIELD_BIT_WIDTH;        // "tle_biw" (int8)
extern const char* const TAPELOOM_ENTRY_FIELD_CHANNEL_MODE;     // "tle_ccm" (int32)
extern const char* const TAPELOOM_ENTRY_FIELD_ENVELOPES;        // "tle_dbe" ('TLge', repeated)
extern const char* const TAPELOOM_ENTRY_FIELD_SIMPLE_GAINS;     // "tle_db" (float dB, repeated)
// Read only, from older archives.
extern const char* const TAPELOOM_ENTRY_FIELD_LINEAR_GAINS;  // "tle_gn" (float, linear power)
extern const char* const TAPELOOM_ENTRY_FIELD_FIXED_SENDS;   // "tle_usp" (bool): mode 1 when true

// Action codes.
enum : uint8 {
  TAPELOOM_ACTION_PLAYBACK = 0,
  TAPELOOM_ACTION_RECORD = 1,
  TAPELOOM_ACTION_VOICE_DETECT = 2,
  TAPELOOM_ACTION_TRAIN_SPEECH = 3,
  TAPELOOM_ACTION_TRAIN_MUSIC = 4,
  TAPELOOM_ACTION_SINE_WAVE = 5,
  TAPELOOM_ACTION_PINK_NOISE = 6,
  TAPELOOM_ACTION_WHITE_NOISE = 7,
  TAPELOOM_ACTION_SQUARE_WAVE = 8,
  TAPELOOM_ACTION_TRAIN_SILENCE = 11,
  TAPELOOM_ACTION_TRIANGLE_WAVE = 12,
  TAPELOOM_ACTION_SAWTOOTH_WAVE = 13,
};

// Channel modes: how the play channels are chosen.
enum : int32 {
  TAPELOOM_CHANNEL_MODE_AUTOMATIC = 0,  // 'p': assigned automatically
  TAPELOOM_CHANNEL_MODE_FIXED = 1,      // 'U': the channels stay as they are
  TAPELOOM_CHANNEL_MODE_BLOCK = 2,      // 'b': one consecutive block from the first channel
};

// Record file formats and sample formats.
enum : uint8 { TAPELOOM_FILE_FORMAT_WAV = 0, TAPELOOM_FILE_FORMAT_AIFF = 1 };
enum : uint8 {
  TAPELOOM_BIT_WIDTH_FLOAT = 0,
  TAPELOOM_BIT_WIDTH_32 = 1,
  TAPELOOM_BIT_WIDTH_24 = 2,
  TAPELOOM_BIT_WIDTH_16 = 3,
  TAPELOOM_BIT_WIDTH_8 = 4,
};

// Play channels are counted from 0 and lie below this.
constexpr int16 TAPELOOM_NUM_PLAY_CHANNELS = 512;

// DoesTapeloomActionUsePlayChannels: false for codes 9 and 10, true for every other code.
bool DoesTapeloomActionUsePlayChannels(uint32 action);
// DoesTapeloomActionGenerateSound: true for 0, 5, 6, 7, 8, 12 and 13.
bool DoesTapeloomActionGenerateSound(uint32 action);

class TapeloomDeckEntry : public korvel::RefCountable {
 public:
  // As InitValues().
  TapeloomDeckEntry();
  // Copies every field; the envelope list is shared.
  TapeloomDeckEntry(const TapeloomDeckEntry& other) = default;
  TapeloomDeckEntry& operator=(const TapeloomDeckEntry& other) = default;
  ~TapeloomDeckEntry() override;

  // InitValues: releases the envelope list, empties the saved arguments, the play channels and
  // the argument; enabled, play at 0, file offset 0, play length -1, loops 1, loop start 0, loop
  // end -1, length hint -1, action 0, file format 0, bit width 0, channel mode 0.
  void InitValues();

  // SetFromArchive: InitValues(), then every field present with its archive type (older forms
  // included: int8 channels, "tle_gn" linear gains, "tle_db" simple gains, "tle_usp"). Bad
  // envelope items are logged and skipped. B_ERROR only when memory for the envelope list or an
  // envelope runs out (logged); the entry is then partly read.
  status_t SetFromArchive(const korvel::Message& archive);

  // SaveToArchive: adds the saved arguments, the gains (nothing for a single default envelope;
  // "tle_db" when every envelope is a simple gain of type 1; else "tle_dbe"), the channels and
  // every other field that differs from its default to archive. A null item of the envelope list
  // is written as a default envelope. B_ERROR at the first add that fails.
  status_t SaveToArchive(korvel::Message& archive) const;

  // ImportFlatGains: replaces the envelopes by one envelope per float of fieldName (the gain in
  // dB, or with linear a power ratio converted with 10 × log10, -90 dB for 0 or less); a gain of
  // exactly 0.0 gives an envelope without points. Returns the number of floats found (0 changes
  // nothing; 0 too when the list cannot be had, logged).
  uint32 ImportFlatGains(const korvel::Message& archive, const korvel::String& fieldName,
                         bool linear);

  // GetGainEnvelopes: a new reference to the envelope list (null when there is none).
  TapeloomGainEnvelopeListRef GetGainEnvelopes() const { return gainEnvelopes; }
  void SetGainEnvelopes(const TapeloomGainEnvelopeListRef& list) { gainEnvelopes = list; }

  // GetActionDescription: the text of the entry's action; "Record <format> <width>" for 1.
  korvel::String GetActionDescription() const;

  // Texts of the codes; "???" for codes without one. Constants of the program.
  static const char* GetActionString(uint32 action);  // "Record %1 %2" for 1
  static const char* GetFileFormatString(uint8 format);
  static const char* GetBitWidthString(uint8 width);

  // Codes from text (case-insensitive containment): bit width "fl" 0, "32" 1, "24" 2, "16" 3,
  // "8" 4; file format "aiff" 1, "wav" 0; defaultCode when none matches.
  static uint8 GetBitWidthFromString(const korvel::String& text, uint8 defaultCode);
  static uint8 GetFileFormatFromString(const korvel::String& text, uint8 defaultCode);

  // Play channels as text counted from 1 ("1-3,6-4,8"; a placeholder -1 shows as 0), and back:
  // SetPlayChannelsFromString sets the channel mode, empties the channels and adds those of text
  // (numbers and runs "a-b", held within 0 ... 513, so channels -1 ... 512); never fails.
  korvel::String GetPlayChannelsAsString() const;
  void SetPlayChannelsFromString(const korvel::String& text, uint32 channelMode);

  // ToString: indent spaces, then "Enabled=1 Type=Playback Sends=p1-2 FileName=[...] Level=(...)
  // PlayAt=... FileOffset=... PlayLength=... Loops=... LoopStart=... LoopEnd=... LengthHint=...",
  // times in time format 0.
  korvel::String ToString(uint32 indent) const;

  // AddPlayChannel: appends channel; a channel of 0 or more that the list holds already is not
  // appended again (still B_NO_ERROR); a negative one always is. B_ERROR when the list cannot grow.
  status_t AddPlayChannel(int16 channel);
  // GetMinimumPlayChannel: the smallest channel (placeholders included), defaultChannel for none.
  int16 GetMinimumPlayChannel(int16 defaultChannel) const;
  // ComparePlayChannels: 1, 0 or -1 as this list orders after, with or before other's (position
  // by position, then the longer list after).
  int ComparePlayChannels(const TapeloomDeckEntry& other) const;

  // GetLoopingPlayLength: how long the entry plays, loops included, when one pass through the
  // part of the file that plays takes passLength; TAPELOOM_ENDLESS for an endless loop.
  int64 GetLoopingPlayLength(int64 passLength) const;

  // OverlapsWith: true when this entry and other (a different entry, both enabled and sounding)
  // play at the same time, with the given lengths (TAPELOOM_ENDLESS: without end), on a shared
  // channel of 0 or more. OverlapsWithAux: the time test alone.
  bool OverlapsWith(int64 length, const TapeloomDeckEntry& other, int64 otherLength) const;
  bool OverlapsWithAux(int64 length, const TapeloomDeckEntry& other, int64 otherLength) const;

  // IsEqualBase: true when both play the same material: enabled flag, argument, file offset,
  // loop start, loop end, action and, for recording, file format and bit width.
  bool IsEqualBase(const TapeloomDeckEntry& other) const;

  // GetFileLengthHintIndexKey: "n-action-offset-length-loops-loopstart-loopend-" followed by the
  // argument; the key of the multitrack display's cache of file lengths.
  korvel::String GetFileLengthHintIndexKey(uint8 n) const;

  // GetSuggestedTitle: for playing and recording the file name after the last "/", else the
  // action text.
  korvel::String GetSuggestedTitle() const;

  // The argument that each other action last had.
  korvel::Hashtable<uint8, korvel::String> savedArguments;
  bool enabled;
  korvel::Queue<int16> playChannels;  // counted from 0; negative: a placeholder for no channel
  korvel::String argument;            // for actions 0 and 1 the file name ("/" between folders)
  int64 playAt;                       // start on the deck's timeline
  int64 fileOffset;                   // where in the file playing begins
  int64 playLength;                   // negative: to the end of the file
  int64 loops;                        // negative: without end
  int64 loopStart;
  int64 loopEnd;     // negative: the end of the file
  int64 lengthHint;  // the file length last reported; negative: none known
  uint8 action;
  uint8 fileFormat;
  uint8 bitWidth;
  int32 channelMode;
  TapeloomGainEnvelopeListRef gainEnvelopes;  // may be null

 private:
  // ImportFlatGains with an out-of-memory report.
  uint32 ImportFlatGainsAux(const korvel::Message& archive, const korvel::String& fieldName,
                            bool linear, bool& outOfMemory);
};

using TapeloomDeckEntryRef = korvel::Ref<TapeloomDeckEntry>;

// GetEmptyDeckEntry: an entry with all defaults, made at program start and destroyed at exit;
// shared by everybody and never to be changed.
const TapeloomDeckEntryRef& GetEmptyDeckEntry();

}  // namespace vexo

#endif
