// LevelDisplayNormalizers.h: the text normalizers of levels and positions: EQ gain, the acoustic
// enhancement early-reflection delay, pan, and decibel levels with their infinity text at the
// floor. NormalizeValue gives the shown text as a string value; DenormalizeValue reads typed text
// (a value that is not a string reads as the empty text).
//
// The getters hand out shared instances (static, built on first use, returned by references that
// do not count) or instances cached per format text; they take no lock and are meant for one
// thread per process (the GUI thread in the console).
#ifndef VEXO_UTIL_LEVELDISPLAYNORMALIZERS_H
#define VEXO_UTIL_LEVELDISPLAYNORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "korvel/util/String.h"

namespace vexo {

// EQGainDisplayNormalizer: a float gain shown "%.01f" with "+" for a boost; a number typed
// without "+" is a cut; held to -20 .. +20 dB. Blank text parses to unset.
class EQGainDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

// AMBRERDelayDisplayNormalizer: a sample count at 48 kHz shown in milliseconds with five
// decimals; typed milliseconds parse back to samples, held to 0 .. 32767. One '.' may be typed.
class AMBRERDelayDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;
};

// PanDisplayNormalizer: a pan -1.0 .. 1.0 shown as a side label and a percent ("L25", "C",
// "R100"); a bare typed number is taken as left. Typing a side label or a sign switches sides and
// keeps the number.
class PanDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  PanDisplayNormalizer(const char* leftLabel, const char* rightLabel, const char* centreLabel);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
  status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const override;

 private:
  korvel::String _left;
  korvel::String _right;
  korvel::String _centre;
};

// DecibelsDisplayNormalizer: a level in dB printed with the format ("+" for positive levels) and
// shown as the infinity text at -90 dB and below; a number typed without "+" is a cut; parsed
// levels are held between -90 and the maximum.
class DecibelsDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  // format: printf text for one double (the caller's own constant); maximum: the top of parsing.
  DecibelsDisplayNormalizer(const korvel::String& format, float maximum)
      : _format(format), _maximum(maximum) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

  const korvel::String& GetFormat() const { return _format; }
  float GetMaximum() const { return _maximum; }

 private:
  korvel::String _format;
  float _maximum;
};

// The widget layer's answer to whether an application object exists and its default font has the
// infinity sign (U+221E). The widgets install it before the first level is shown; until then (and
// in processes without widgets) the answer is no.
using InfinityGlyphProbe = bool (*)();
void SetInfinityGlyphProbe(InfinityGlyphProbe probe);

// The text shown for the decibel floor: "-" and the infinity sign (UTF-8) when the probe says the
// font has it, else "-oo". Fixed by the first call for the life of the process.
const korvel::String& GetDecibelsInfinityText();

ControlPointValueNormalizerRef GetEQGainDisplayNormalizer();
ControlPointValueNormalizerRef GetAMBRERDelayDisplayNormalizer();
// Labels "L", "R", "C".
ControlPointValueNormalizerRef GetPanDisplayNormalizer();
// Labels "A", "B", "C".
ControlPointValueNormalizerRef GetSonoplotPanDisplayNormalizer();
// Format "%.0<digits>f<suffix>" (suffix may be null), maximum 10.0; cached per format text, so
// equal arguments give the same instance. A null reference when it cannot be kept (logged).
ControlPointValueNormalizerRef GetDecibelsDisplayNormalizer(uint32 digits, const char* suffix);
// "%.1fdB", maximum 0.0.
ControlPointValueNormalizerRef GetMeterLevelsDisplayNormalizer();
// "%.1fdB", maximum 50.0.
ControlPointValueNormalizerRef GetMakeupGainDisplayNormalizer();

}  // namespace vexo

#endif
