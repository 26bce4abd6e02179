// DisplayNormalizers.h: the text normalizers that show sizes, channel names and positions, EQ
// filter types, fixed-decimal numbers and one-based indices. NormalizeValue gives the shown text
// as a string value; DenormalizeValue reads typed text (a value that is not a string reads as the
// empty text); the classes that only display give an unset value when asked to parse.
//
// The getters hand out shared instances (static, built on first use, returned by references that
// do not count) or instances cached per argument (counted references into a static table). They
// take no lock: one thread per process uses them (the GUI thread in the console).
#ifndef VEXO_UTIL_DISPLAYNORMALIZERS_H
#define VEXO_UTIL_DISPLAYNORMALIZERS_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// ShowMegabytesDisplayNormalizer: a 32-bit byte count shown "%li.%liMB" (one decimal,
// truncated); other types show the empty text. Display only.
class ShowMegabytesDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue&) const override {
    return ControlPointValue();
  }
};

// LoopbackChannelNormalizer: an address shown as its third slot plus 1, prefixed "A" when its
// first slot is the Aux keyword; other types give unset. Display only.
class LoopbackChannelNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue&) const override {
    return ControlPointValue();
  }
};

// ChannelPositionNormalizer: a packed channel position (card type code in bits 24-31, frame index
// in 16-23 with 32 and above the plug-ins pseudo-frame, slot index in 8-15, channel index in 0-7)
// shown at verbosity 0 "3/B/6", 1 "UX8/3/B/6", 2 "Frame 3, Slot B, Chan 6 (Analog Input)", 3 the
// same with a line break before the card name. Other types give unset. Display only.
class ChannelPositionNormalizer : public IControlPointValueNormalizer {
 public:
  explicit ChannelPositionNormalizer(uint32 verbosity) : _verbosity(verbosity) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue&) const override {
    return ControlPointValue();
  }

 private:
  uint32 _verbosity;
};

// The long name (longForm) or the short name of a card type code; "Unknown" / "???" for codes
// without a card.
const char* GetCardTypeName(uint32 cardTypeCode, bool longForm);

// EQTypeDisplayNormalizer: an EQ filter type number (0 to 13; others show as 13) shown by its name
// at the instance's verbosity; typed text parses to the first type 0 to 12 whose name begins with
// it (any case), -1 when none does, unset for blank text.
class EQTypeDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  explicit EQTypeDisplayNormalizer(uint32 verbosity) : _verbosity(verbosity) {}

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;

 private:
  uint32 _verbosity;
};

// The name of EQ type number type (0 to 13) at verbosity 0 to 3 (others as 3); a type outside
// 0 to 13 gives the name of 13.
const char* GetEQTypeName(int32 type, uint32 verbosity);

// NDigitFloatDisplayNormalizer: a float printed with a fixed number of decimals; other types
// print as -1.0 with the same format. Display only.
class NDigitFloatDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  explicit NDigitFloatDisplayNormalizer(uint32 digits);

  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue&) const override {
    return ControlPointValue();
  }

  const char* GetFormat() const { return _format; }

 private:
  char _format[32];
  uint32 _digits;
};

// IndexDisplayNormalizer: an index counted from 0 shown counted from 1 (negative or other types:
// the empty text); typed text minus 1 (empty text gives -1).
class IndexDisplayNormalizer : public IControlPointValueNormalizer {
 public:
  ControlPointValue NormalizeValue(const ControlPointValue& raw) const override;
  ControlPointValue DenormalizeValue(const ControlPointValue& text) const override;
};

ControlPointValueNormalizerRef GetMegabytesDisplayNormalizer();
ControlPointValueNormalizerRef GetLoopbackChannelNormalizer();
// Verbosity 0 to 3; a larger number gives the verbosity-3 instance.
ControlPointValueNormalizerRef GetChannelPositionNormalizer(uint32 verbosity);
// Above 3 gives the verbosity-3 instance; negative when read as signed, the verbosity-0 one.
ControlPointValueNormalizerRef GetEQTypeDisplayNormalizer(uint32 verbosity);
// Cached per digit count; a null reference when the instance cannot be kept (logged).
ControlPointValueNormalizerRef GetNDigitFloatDisplayNormalizer(uint32 digits);
// GetNDigitFloatDisplayNormalizer(0).
ControlPointValueNormalizerRef GetEQFrequencyDisplayNormalizer();
ControlPointValueNormalizerRef GetIndexDisplayNormalizer();

}  // namespace vexo

#endif
