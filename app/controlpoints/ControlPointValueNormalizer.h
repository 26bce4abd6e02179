// ControlPointValueNormalizer.h: the interface of the converters between a control point's raw
// value (in the frames' units: decibels, hertz, samples, indices) and what a user-interface
// element works with (a fader position, a line of text).
//
// Ownership: normalizers are shared by korvel::Ref and never changed after they are set up, so
// every operation is read-only and may run on any thread once set-up is over.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTVALUENORMALIZER_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTVALUENORMALIZER_H

#include "app/controlpoints/ControlPointValue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

class IControlPointValueNormalizer : public korvel::RefCountable {
 public:
  IControlPointValueNormalizer() = default;
  // A copy starts with the default data type key.
  IControlPointValueNormalizer(const IControlPointValueNormalizer&) : korvel::RefCountable() {}
  IControlPointValueNormalizer& operator=(const IControlPointValueNormalizer&) = delete;
  ~IControlPointValueNormalizer() override = default;

  // NormalizeValue: raw value -> normalized value. DenormalizeValue: the way back. Both return a
  // new value; an unset value (type 0) means the input could not be converted.
  virtual ControlPointValue NormalizeValue(const ControlPointValue& raw) const = 0;
  virtual ControlPointValue DenormalizeValue(const ControlPointValue& normalized) const = 0;

  // True when this normalizer is meant for values of kind key (the default: key equals the data
  // type key).
  virtual bool AcceptsDataTypeKey(int32 key) const { return key == _dataTypeKey; }

  // Lets a text normalizer vet or rewrite a typed character into textSoFar; 0 when it did. The
  // default offers no input filtering and returns -1.
  virtual status_t FilterInputCharacter(korvel::String& textSoFar, char typed) const {
    (void)textSoFar;
    (void)typed;
    return korvel::B_ERROR;
  }

  // The kind of value this normalizer is meant for; -1 by default. Set up once, before sharing.
  int32 GetDataTypeKey() const { return _dataTypeKey; }
  void SetDataTypeKey(int32 key) { _dataTypeKey = key; }

 private:
  int32 _dataTypeKey = -1;
};

using ControlPointValueNormalizerRef = korvel::Ref<IControlPointValueNormalizer>;

// A value rounded to the nearest whole number, halves away from zero; the rounding of every
// normalizer.
double RoundHalfAwayFromZero(double x);

}  // namespace vexo

#endif
