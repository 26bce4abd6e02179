/*
 * Keeps one deck entry's values, moves them to and from an archive message and names its codes for
 * display. Loading resets every value and then overwrites those found in the message; saving
 * leaves out single values equal to these defaults, so both directions depend on the same set.
 * Gains come in three forms, tried in order: full envelopes, linear gains, then plain dB gains;
 * saving writes the first or the last. Two free functions sort actions by whether they use play
 * channels or make sound, and the payload's channel rules depend on the latter.
 */
#include "app/db/TapeloomDeckEntry.h"

#include <cmath>

#include "app/db/ArchiveFields.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

// These names are the keys inside stored archives. Changing one makes existing archives read as if
// the value were absent.
const char* const TAPELOOM_ENTRY_FIELD_SAVED_ARGUMENTS = "tle_saa";
const char* const TAPELOOM_ENTRY_FIELD_ENABLED = "tle_act";
const char* const TAPELOOM_ENTRY_FIELD_CHANNELS = "tle_chn";
const char* const TAPELOOM_ENTRY_FIELD_ARGUMENT = "tle_fn";
const char* const TAPELOOM_ENTRY_FIELD_PLAY_AT = "tle_so";
const char* const TAPELOOM_ENTRY_FIELD_FILE_OFFSET = "tle_fso";
const char* const TAPELOOM_ENTRY_FIELD_PLAY_LENGTH = "tle_frl";
const char* const TAPELOOM_ENTRY_FIELD_LOOPS = "tle_loo";
const char* const TAPELOOM_ENTRY_FIELD_LOOP_START = "tle_lsp";
const char* const TAPELOOM_ENTRY_FIELD_LOOP_END = "tle_lep";
const char* const TAPELOOM_ENTRY_FIELD_LENGTH_HINT = "tle_flh";
const char* const TAPELOOM_ENTRY_FIELD_ACTION = "tle_acn";
const char* const TAPELOOM_ENTRY_FIELD_FILE_FORMAT = "tle_fft";
const char* const TAPELOOM_ENTRY_FIELD_BIT_WIDTH = "tle_biw";
const char* const TAPELOOM_ENTRY_FIELD_CHANNEL_MODE = "tle_ccm";
const char* const TAPELOOM_ENTRY_FIELD_ENVELOPES = "tle_dbe";
const char* const TAPELOOM_ENTRY_FIELD_SIMPLE_GAINS = "tle_db";
// This field and the next are read for older archives but not written by SaveToArchive.
const char* const TAPELOOM_ENTRY_FIELD_LINEAR_GAINS = "tle_gn";
const char* const TAPELOOM_ENTRY_FIELD_FIXED_SENDS = "tle_usp";

namespace {

// Used both for the reset and to decide what saving may leave out. A changed default would give a
// new meaning to archives in which the value is absent.
constexpr int64 kDefaultPlayLength = -1;
constexpr int64 kDefaultLoops = 1;
constexpr int64 kDefaultLoopEnd = -1;
constexpr int64 kDefaultLengthHint = -1;

// A fresh empty list, or null (logged) when memory runs out.
TapeloomGainEnvelopeList* MakeList() {
  TapeloomGainEnvelopeList* list = korvel::TryNew<TapeloomGainEnvelopeList>();
  if (list == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return list;
}

// A value equal to the default counts as success without a write, which lets the caller chain
// these calls and test for errors only.
status_t AddInt64IfNot(korvel::Message& msg, const char* name, int64 value, int64 dflt) {
  return (value == dflt) ? B_NO_ERROR : msg.AddInt64(name, value);
}

}  // namespace

// GetActionString has no name for the two codes excluded here.
bool DoesTapeloomActionUsePlayChannels(uint32 action) { return action != 9 && action != 10; }

// UpdateSends takes the channels away from an unfixed entry whose action is not listed here.
// Recording and unknown codes are among those, so a new sound action must be added to this list to
// get any.
bool DoesTapeloomActionGenerateSound(uint32 action) {
  switch (action) {
    case TAPELOOM_ACTION_PLAYBACK:
    case TAPELOOM_ACTION_SINE_WAVE:
    case TAPELOOM_ACTION_PINK_NOISE:
    case TAPELOOM_ACTION_WHITE_NOISE:
    case TAPELOOM_ACTION_SQUARE_WAVE:
    case TAPELOOM_ACTION_TRIANGLE_WAVE:
    case TAPELOOM_ACTION_SAWTOOTH_WAVE:
      return true;
    default:
      return false;
  }
}

TapeloomDeckEntry::TapeloomDeckEntry() { InitValues(); }

TapeloomDeckEntry::~TapeloomDeckEntry() {}

// Must cover every archived member, because loading calls it on entries already in use and a value
// absent from the message would otherwise keep its old state.
void TapeloomDeckEntry::InitValues() {
  // Lets go of the list rather than emptying it, so another holder of the same list keeps its
  // gains.
  gainEnvelopes.Reset();
  savedArguments.Clear();
  playChannels.Clear();
  argument.SetCstr("");
  enabled = true;
  playAt = 0;
  fileOffset = 0;
  playLength = kDefaultPlayLength;
  loops = kDefaultLoops;
  loopStart = 0;
  loopEnd = kDefaultLoopEnd;
  lengthHint = kDefaultLengthHint;
  action = TAPELOOM_ACTION_PLAYBACK;
  fileFormat = TAPELOOM_FILE_FORMAT_WAV;
  bitWidth = TAPELOOM_BIT_WIDTH_FLOAT;
  channelMode = TAPELOOM_CHANNEL_MODE_AUTOMATIC;
}

// A missing field is no error and leaves its default. B_ERROR means that memory ran out for the
// gains or the argument; the entry may then be partly filled.
status_t TapeloomDeckEntry::SetFromArchive(const korvel::Message& archive) {
  InitValues();

  const char* saved = nullptr;
  for (uint32 i = 0;
       archive.FindString(TAPELOOM_ENTRY_FIELD_SAVED_ARGUMENTS, i, saved) == B_NO_ERROR; i++) {
    // An empty item has no key character to read.
    if (saved[0] == '\0') continue;
    // The first character carries the key as an offset from '0' and the rest is the text: "2abc"
    // is key 2 with "abc". The inner cast makes the result independent of whether char is signed,
    // and the outer one wraps it back to eight bits.
    const uint8 key = static_cast<uint8>(static_cast<uint8>(saved[0]) - '0');
    // A table that cannot grow loses the argument, not the entry.
    (void)savedArguments.Put(key, korvel::String(saved + 1));
  }

  // Older archives hold the channels as int8 values; only one of the two forms can match.
  int8 c8;
  for (uint32 i = 0; archive.FindInt8(TAPELOOM_ENTRY_FIELD_CHANNELS, i, c8) == B_NO_ERROR; i++) {
    if (playChannels.AddTail(c8) != B_NO_ERROR) break;
  }
  int16 c16;
  for (uint32 i = 0; archive.FindInt16(TAPELOOM_ENTRY_FIELD_CHANNELS, i, c16) == B_NO_ERROR; i++) {
    if (playChannels.AddTail(c16) != B_NO_ERROR) break;
  }

  status_t result = B_NO_ERROR;
  // Full envelopes take precedence: if there is even one, both plain gain fields are ignored.
  const uint32 numEnvelopes =
      archive.GetNumValuesInName(TAPELOOM_ENTRY_FIELD_ENVELOPES, TAPELOOM_GAIN_ENVELOPE_TYPE_CODE);
  if (numEnvelopes > 0) {
    TapeloomGainEnvelopeList* list = MakeList();
    if (list == nullptr) return B_ERROR;
    // Handed over before it is filled, so the list has an owner on every way out of the loop.
    gainEnvelopes.SetRef(list);
    for (uint32 i = 0; i < numEnvelopes; i++) {
      TapeloomGainEnvelope* env = korvel::TryNew<TapeloomGainEnvelope>();
      if (env == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        result = B_ERROR;
        break;
      }
      // Takes ownership at once, so the envelope is released if it cannot be read or added.
      TapeloomGainEnvelopeRef ref(env);
      if (archive.FindFlat(TAPELOOM_ENTRY_FIELD_ENVELOPES, i, *env) != B_NO_ERROR) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "TapeloomDeckEntry: Error unflattening TapeloomGainEnvelope!\n");
        continue;
      }
      if (list->AddTail(ref) != B_NO_ERROR) {
        result = B_ERROR;
        break;
      }
    }
  } else {
    // The import returns 0 both for an absent field and for a list that could not be made. The
    // flag tells them apart, so the dB field is tried only when there really are no linear gains.
    bool outOfMemory = false;
    if (ImportFlatGainsAux(archive, TAPELOOM_ENTRY_FIELD_LINEAR_GAINS, true, outOfMemory) == 0 &&
        !outOfMemory) {
      (void)ImportFlatGainsAux(archive, TAPELOOM_ENTRY_FIELD_SIMPLE_GAINS, false, outOfMemory);
    }
    if (outOfMemory) result = B_ERROR;
  }

  int32 mode;
  // The mode replaces an older yes-or-no field, which is consulted only when the mode is absent:
  // true reads as fixed, false or missing as automatic.
  if (archive.FindInt32(TAPELOOM_ENTRY_FIELD_CHANNEL_MODE, mode) == B_NO_ERROR) {
    channelMode = mode;
  } else {
    channelMode = FindBoolOr(archive, TAPELOOM_ENTRY_FIELD_FIXED_SENDS, false)
                      ? TAPELOOM_CHANNEL_MODE_FIXED
                      : TAPELOOM_CHANNEL_MODE_AUTOMATIC;
  }

  (void)archive.FindBool(TAPELOOM_ENTRY_FIELD_ENABLED, enabled);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_PLAY_AT, playAt);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_FILE_OFFSET, fileOffset);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_PLAY_LENGTH, playLength);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_LOOPS, loops);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_LOOP_START, loopStart);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_LOOP_END, loopEnd);
  (void)archive.FindInt64(TAPELOOM_ENTRY_FIELD_LENGTH_HINT, lengthHint);
  if (FindStringOrEmpty(archive, TAPELOOM_ENTRY_FIELD_ARGUMENT, argument) != B_NO_ERROR) {
    result = B_ERROR;
  }
  int8 code;
  // Codes are stored as int8, so one above 127 comes back negative. The cast restores it: 200 is
  // stored as -56 and becomes 200 again.
  if (archive.FindInt8(TAPELOOM_ENTRY_FIELD_ACTION, code) == B_NO_ERROR) {
    action = static_cast<uint8>(code);
  }
  if (archive.FindInt8(TAPELOOM_ENTRY_FIELD_FILE_FORMAT, code) == B_NO_ERROR) {
    fileFormat = static_cast<uint8>(code);
  }
  if (archive.FindInt8(TAPELOOM_ENTRY_FIELD_BIT_WIDTH, code) == B_NO_ERROR) {
    bitWidth = static_cast<uint8>(code);
  }
  return result;
}

// Stops at the first failed write, and what was added before it remains in the message.
status_t TapeloomDeckEntry::SaveToArchive(korvel::Message& archive) const {
  for (korvel::Hashtable<uint8, korvel::String>::Iterator it =
           savedArguments.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    const uint8* key = it.GetNextKey();
    const korvel::String* text = it.GetNextValue();
    korvel::String item;
    // Counterpart of the reading side: key 2 with the text "abc" is stored as "2abc".
    item += static_cast<char>('0' + *key);
    item += *text;
    if (archive.AddString(TAPELOOM_ENTRY_FIELD_SAVED_ARGUMENTS, item) != B_NO_ERROR) return B_ERROR;
  }

  const TapeloomGainEnvelopeList* list = gainEnvelopes.GetItemPointer();
  const uint32 numEnvelopes = (list != nullptr) ? list->GetNumItems() : 0;
  // A single default or null envelope means the same as no gains at all, so nothing is written,
  // and after loading the entry has no list.
  const bool singleDefault =
      numEnvelopes == 1 && (!(*list)[0].IsValid() || (*list)[0]->IsDefault());
  if (numEnvelopes > 0 && !singleDefault) {
    // One form has to serve the whole list, because the reader takes gains from a single field.
    // Plain dB values do if every envelope is a looping one with a simple gain; a single exception
    // sends them all in full form.
    bool allSimple = true;
    for (uint32 i = 0; i < numEnvelopes && allSimple; i++) {
      const TapeloomGainEnvelope* env = (*list)[i].GetItemPointer();
      allSimple = (env == nullptr) || (env->GetType() == TAPELOOM_ENVELOPE_TYPE_LOOPING &&
                                       env->IsSimpleGain(false, nullptr));
    }
    // A null item stands for the default envelope (0 dB), so that the envelopes behind it keep
    // their channels.
    const TapeloomGainEnvelope defaultEnvelope;
    for (uint32 i = 0; i < numEnvelopes; i++) {
      const TapeloomGainEnvelope* env = (*list)[i].GetItemPointer();
      // Skipping the null item instead would move each later gain one channel down when the list
      // is read back.
      if (env == nullptr) env = &defaultEnvelope;
      status_t r;
      if (allSimple) {
        // Starts at 0 dB, the value of the default envelope that replaces a null item.
        float g = 0.0f;
        (void)env->IsSimpleGain(false, &g);
        r = archive.AddFloat(TAPELOOM_ENTRY_FIELD_SIMPLE_GAINS, g);
      } else {
        r = archive.AddFlat(TAPELOOM_ENTRY_FIELD_ENVELOPES, *env);
      }
      if (r != B_NO_ERROR) return B_ERROR;
    }
  }

  // Written in list order and as int16. Order carries meaning, since a block entry is anchored at
  // its first channel.
  for (uint32 i = 0; i < playChannels.GetNumItems(); i++) {
    if (archive.AddInt16(TAPELOOM_ENTRY_FIELD_CHANNELS, playChannels[i]) != B_NO_ERROR) {
      return B_ERROR;
    }
  }

  // Only false needs a record, as the reset before loading sets true.
  if (!enabled && archive.AddBool(TAPELOOM_ENTRY_FIELD_ENABLED, false) != B_NO_ERROR) {
    return B_ERROR;
  }
  // The value at the end of each call must be the one InitValues sets, or a value left out here
  // would load as something else.
  if (AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_PLAY_AT, playAt, 0) != B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_FILE_OFFSET, fileOffset, 0) != B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_PLAY_LENGTH, playLength, kDefaultPlayLength) !=
          B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_LOOPS, loops, kDefaultLoops) != B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_LOOP_START, loopStart, 0) != B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_LOOP_END, loopEnd, kDefaultLoopEnd) !=
          B_NO_ERROR ||
      AddInt64IfNot(archive, TAPELOOM_ENTRY_FIELD_LENGTH_HINT, lengthHint, kDefaultLengthHint) !=
          B_NO_ERROR) {
    return B_ERROR;
  }
  if (argument.HasChars() &&
      archive.AddString(TAPELOOM_ENTRY_FIELD_ARGUMENT, argument) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (action != TAPELOOM_ACTION_PLAYBACK &&
      archive.AddInt8(TAPELOOM_ENTRY_FIELD_ACTION, static_cast<int8>(action)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // When nothing is written, the reader falls back to the older field, finds none in a new archive
  // and arrives at automatic too.
  if (channelMode != TAPELOOM_CHANNEL_MODE_AUTOMATIC &&
      archive.AddInt32(TAPELOOM_ENTRY_FIELD_CHANNEL_MODE, channelMode) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (fileFormat != TAPELOOM_FILE_FORMAT_WAV &&
      archive.AddInt8(TAPELOOM_ENTRY_FIELD_FILE_FORMAT, static_cast<int8>(fileFormat)) !=
          B_NO_ERROR) {
    return B_ERROR;
  }
  if (bitWidth != TAPELOOM_BIT_WIDTH_FLOAT &&
      archive.AddInt8(TAPELOOM_ENTRY_FIELD_BIT_WIDTH, static_cast<int8>(bitWidth)) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// For callers that need just the count; whether memory ran out is not passed on.
uint32 TapeloomDeckEntry::ImportFlatGains(const korvel::Message& archive,
                                          const korvel::String& fieldName, bool linear) {
  bool outOfMemory = false;
  return ImportFlatGainsAux(archive, fieldName, linear, outOfMemory);
}

// Replaces the gains with one envelope per float. The return value is the number of floats in the
// field, even if memory ran out for some of them; 0 means that the field had none or no list could
// be made. The flag is set on failure but never cleared, so the caller must start it at false.
uint32 TapeloomDeckEntry::ImportFlatGainsAux(const korvel::Message& archive,
                                             const korvel::String& fieldName, bool linear,
                                             bool& outOfMemory) {
  const uint32 n = archive.GetNumValuesInName(fieldName, korvel::TYPE_CODE_FLOAT);
  if (n == 0) return 0;
  // Reached only when there are new values, so an absent field leaves the present gains alone.
  if (gainEnvelopes.IsValid()) {
    gainEnvelopes->Clear();
  } else {
    TapeloomGainEnvelopeList* list = MakeList();
    if (list == nullptr) {
      outOfMemory = true;
      return 0;
    }
    gainEnvelopes.SetRef(list);
  }
  for (uint32 i = 0; i < n; i++) {
    float g = 0.0f;
    (void)archive.FindFloat(fieldName, i, g);
    // A ratio of 1 gives 0 dB and 0.5 about -3 dB. Zero and negative ratios have no logarithm and
    // become -90 dB.
    if (linear) {
      // Old archives kept power ratios: 10 × log10 is what they were written with.
      g = (g > 0.0f) ? 10.0f * std::log10(g) : -90.0f;
    }
    TapeloomGainEnvelope* env = korvel::TryNew<TapeloomGainEnvelope>();
    if (env == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      outOfMemory = true;
      continue;
    }
    TapeloomGainEnvelopeRef ref(env);
    // A gain of 0 dB needs no point, as an envelope without points already means that.
    if (g != 0.0f && env->PutPoint(0, 0, g) != B_NO_ERROR) {
      outOfMemory = true;
      continue;
    }
    if (gainEnvelopes->AddTail(ref) != B_NO_ERROR) outOfMemory = true;
  }
  return n;
}

// The record text has two placeholders, which GetActionDescription fills; direct callers get them
// as they are. Codes without a name, such as 9 and 10, give question marks, never null.
const char* TapeloomDeckEntry::GetActionString(uint32 code) {
  switch (code) {
    case 0:
      return "Playback";
    case 1:
      return "Record %1 %2";
    case 2:
      return "Voice Detect";
    case 3:
      return "Train Speech";
    case 4:
      return "Train Music";
    case 5:
      return "Sine Wave";
    case 6:
      return "Pink Noise";
    case 7:
      return "White Noise";
    case 8:
      return "Square Wave";
    case 11:
      return "Train Silence";
    case 12:
      return "Triangle Wave";
    case 13:
      return "Sawtooth Wave";
    default:
      return "???";
  }
}

const char* TapeloomDeckEntry::GetFileFormatString(uint8 format) {
  switch (format) {
    case TAPELOOM_FILE_FORMAT_WAV:
      return "WAV";
    case TAPELOOM_FILE_FORMAT_AIFF:
      return "AIFF";
    default:
      return "???";
  }
}

const char* TapeloomDeckEntry::GetBitWidthString(uint8 width) {
  switch (width) {
    case TAPELOOM_BIT_WIDTH_FLOAT:
      return "float";
    case TAPELOOM_BIT_WIDTH_32:
      return "32bit";
    case TAPELOOM_BIT_WIDTH_24:
      return "24bit";
    case TAPELOOM_BIT_WIDTH_16:
      return "16bit";
    case TAPELOOM_BIT_WIDTH_8:
      return "8bit";
    default:
      return "???";
  }
}

// The format goes into the first placeholder and the bit width into the second, so a recording
// with default settings reads "Record WAV float". Other actions have nothing to fill in.
korvel::String TapeloomDeckEntry::GetActionDescription() const {
  const korvel::String text(GetActionString(action));
  if (action != TAPELOOM_ACTION_RECORD) return text;
  return text.Arg(GetFileFormatString(fileFormat)).Arg(GetBitWidthString(bitWidth));
}

// Every caller gets the same entry, so it must not be changed through the reference.
const TapeloomDeckEntryRef& GetEmptyDeckEntry() {
  // The entry is never freed through the reference, which does not count.
  static TapeloomDeckEntry entry;
  // Declared after the entry, so at program end the reference goes away before the entry it points
  // to.
  static const TapeloomDeckEntryRef ref(&entry, false);
  return ref;
}

namespace {
// Makes the shared empty entry at program start, before any thread can ask for it.
const TapeloomDeckEntryRef& kEmptyDeckEntryAtStartup = GetEmptyDeckEntry();
}  // namespace

}  // namespace vexo
