// TimeDisplayNormalizers.h: the text normalizers of times: sample positions shown as time code,
// the frames' packed time code with its format, millisecond counts shown as H:MM:SS.mmm, and
// wait and fade times in seconds. NormalizeValue gives the shown text as a string value;
// DenormalizeValue reads typed text (a value that is not a string reads as the empty text).
//
// The getters hand out shared instances (static, built on first use, returned by references that
// do not count); they take no lock and are meant for one thread per process.
#ifndef VEXO_UTIL_TIMEDISPLAYNORMALIZERS_H
#define VEXO_UTIL_TIMEDISPLAYNORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// SampleSMPTEDisplayNormalizer: a 64-bit sample position (negative shown with "-") as the time
// code of one time-code format: "HH:MM:SS.sssss" for format 0 (samples), "HH:MM:SS:FF.ss" (';'
// for the drop-frame formats) otherwise. Typed time code parses back to a sample position.
class SampleSMPTEDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  // format: 0 to 6; larger numbers are taken as 6.
  explicit SampleSMPTEDisplayNormalizer(uint32 format);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
  // Digits, blanks, ':' and ';', and one '.', are appended (0); anything else is the caller's.
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;

  uint32 GetFormat() const { return _format; }

 private:
  uint32 _format;
};

// SMPTEDisplayNormalizer: the frames' time code (hours in bits 25-31, minutes 19-24, seconds
// 13-18, frames 8-12, format code 3-7, bit 2 drop-frame display) shown as "01:02:03.04 (24fps)",
// as the time alone, as the format alone, or as nothing; values that are not 32-bit integers show
// "N/A". Typed text parses back to the packed form, clamped to a valid clock.
class SMPTEDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  SMPTEDisplayNormalizer(bool showTime, bool showFormat)
      : _showTime(showTime), _showFormat(showFormat) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

 private:
  bool _showTime;
  bool _showFormat;
};

// TimeCodeMillisecondsDisplayNormalizer: a millisecond count shown "%li:%02li:%02li.%03li"; with
// trim the leading zero fields are dropped (500 shows 0.500). Typed "H:M:S.mmm" parses back.
class TimeCodeMillisecondsDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  explicit TimeCodeMillisecondsDisplayNormalizer(bool trim) : _trim(trim) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

 private:
  bool _trim;
};

// WaitFadeDisplayNormalizer: milliseconds shown as seconds with two (truncated) decimals; typed
// seconds parse back to milliseconds. Only one '.' may be typed.
class WaitFadeDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;
};

// Seven instances, key 29; a format above 6 gives the format-6 instance.
ControlPointValueNormalizerRef GetSampleSMPTEDisplayNormalizer(uint32 format);
// Four instances, key 39.
ControlPointValueNormalizerRef GetSMPTEDisplayNormalizer(bool showTime, bool showFormat);
ControlPointValueNormalizerRef GetTimeCodeMillisecondsNormalizer(bool trim);
ControlPointValueNormalizerRef GetWaitFadeDisplayNormalizer();

}  // namespace vexo

#endif
