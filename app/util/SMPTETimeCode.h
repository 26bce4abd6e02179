// SMPTETimeCode.h: the packed SMPTE time that cue and sync-map entries store, its text form, the
// seven time-code formats and their names, the frames' own format numbering, and the conversion
// between a time code and a sample position at 48000 samples per second. Nothing here keeps state
// or locks; every function may run on any thread.
#ifndef VEXO_UTIL_SMPTETIMECODE_H
#define VEXO_UTIL_SMPTETIMECODE_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Time-code format numbers.
enum : uint32 {
  SMPTE_FORMAT_SAMPLES = 0,
  SMPTE_FORMAT_24FPS,
  SMPTE_FORMAT_25FPS,
  SMPTE_FORMAT_2997,
  SMPTE_FORMAT_2997_DROP,
  SMPTE_FORMAT_30FPS,
  SMPTE_FORMAT_30_DROP,
  NUM_SMPTE_FORMATS
};

// Sample positions count at this rate.
constexpr uint32 kSMPTESampleRate = 48000;

// PackSMPTE: hours * 108000 + minutes * 1800 + seconds * 30 + frames: a frame count at a nominal
// 30 frames per second whatever the show's rate. No field is limited to its clock range.
int32 PackSMPTE(uint8 hours, uint8 minutes, uint8 seconds, uint8 frames);

// UnpackSMPTE: the inverse for a non-negative value, hours wrapping at 24. A negative value (no
// time) writes all four fields as 0.
void UnpackSMPTE(int32 value, uint8& hours, uint8& minutes, uint8& seconds, uint8& frames);

// StringToSMPTE: reads up to four decimal numbers separated by any non-digit bytes (each cut to its
// low 8 bits, missing trailing ones 0) and packs them; -1 for null or blank text (only bytes 1 to
// 32). Text that is not blank but holds no digit gives 0.
int32 StringToSMPTE(const char* text);

// SMPTEToString: "%02u:%02u:%02u:%02u" of the unpacked fields; empty for a negative value.
korvel::String SMPTEToString(int32 value);

// GetSMPTEFormatDescription: the format's long name, or its short name when shortForm is true;
// "Unknown" for a number above 6. The text is a constant of the program.
const char* GetSMPTEFormatDescription(uint32 format, bool shortForm);

// GetSMPTEFormatForOKVFormat: the format number for the frames' own time-code format code; any
// unknown code gives 30fps.
uint32 GetSMPTEFormatForOKVFormat(uint32 code);

// SMPTEToSamples: the sample position of a time code (subframes are hundredths of a frame) in the
// given format. Drop-frame formats subtract the skipped frame numbers; the 29.97 formats stretch
// by 1000/999. A format number above 6 gives 0.
uint64 SMPTEToSamples(uint32 format, uint32 hours, uint32 minutes, uint32 seconds, uint32 frames,
                      uint32 subframes);

// SamplesToSMPTE: the time code of a sample position, subframes rounded to the nearest hundredth
// (a half step that reaches the next frame carries into it); hours are not wrapped. The inverse of
// SMPTEToSamples for every valid time code. A format number above 6 writes all fields as 0.
void SamplesToSMPTE(uint64 samples, uint32 format, uint32& hours, uint32& minutes, uint32& seconds,
                    uint32& frames, uint32& subframes);

}  // namespace vexo

#endif
