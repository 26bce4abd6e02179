/*
 * Supplies ready-made normalizers, each a law over a fixed or requested range with its step,
 * centre, rounding and data type key. A plain getter builds a function-local static on its first
 * call, lets SetUp fill in the settings and returns a reference that does not count. The delay
 * getters can also allocate an instance per call, and the wait and fade getter keeps one per step
 * in a table; both hand out counted references that may be null when memory runs out.
 * GetNormalizerForValueCategory sits on top and picks a getter by number. Callers share the static
 * instances, so a setting changed on one is seen by every holder.
 */
#include "app/util/NormalizerCatalogue.h"

#include "app/controlpoints/ExponentialFloatControlPointValueNormalizer.h"
#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/controlpoints/LogarithmicFloatControlPointValueNormalizer.h"
#include "app/util/NormalizerText.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

namespace {

// Shared by the four decibel laws; changing it moves positions such as 0 dB, which now lies at
// about 0.735 of the -90 to +10 range.
constexpr float kDecibelCurve = 80.0f;
constexpr float kDefaultDelayMaximum = 1360.0f;

// The type picked for the bounds is the type that denormalizing gives back: with I(0) and I(32767)
// position 0.5 returns int32 16384, while bounds made with B return a bool.
ControlPointValue F(float f) { return MakeFloatValue(f); }
ControlPointValue I(int32 i) { return MakeInt32Value(i); }
ControlPointValue B(bool b) { return MakeBoolValue(b); }
ControlPointValue None() { return ControlPointValue(); }

// The settings a getter makes: unset step and centre and 20 decimals keep the defaults. Returns
// true so that it can initialise a once-only static flag.
bool SetUp(FloatControlPointValueNormalizer& n, int32 key, const ControlPointValue& step = None(),
           const ControlPointValue& centre = None(), uint32 decimals = kNoNormalizerRounding) {
  // All four settings are written each time, so a repeated call on the same instance resets
  // whatever was changed in between.
  n.SetStepValue(step);
  n.SetCenterValue(centre);
  n.SetPrecision(decimals);
  n.SetDataTypeKey(key);
  return true;
}

// The body of a shared getter: the instance is built and set up on the first call only and is
// handed out by a reference that does not count.
#define VEXO_SHARED_NORMALIZER(Class, ctorArgs, ...)          \
  static Class s_instance ctorArgs;                           \
  static const bool s_setUp = SetUp(s_instance, __VA_ARGS__); \
  (void)s_setUp;                                              \
  return SharedNormalizerRef(s_instance)

using Linear = LinearFloatControlPointValueNormalizer;
using Exponential = ExponentialFloatControlPointValueNormalizer;
using Logarithmic = LogarithmicFloatControlPointValueNormalizer;

// A new linear delay instance over 0.0 .. maximum, or the shared one for a negative maximum.
ControlPointValueNormalizerRef GetDelayAux(float maximum, float step, Linear& shared) {
  // Written as a negated >= so that NaN, for which the comparison is false, also takes the shared
  // instance. A maximum of 0.0 passes and gets an instance of its own.
  if (!(maximum >= 0.0f)) return SharedNormalizerRef(shared);
  Linear* n = korvel::TryNew<Linear>(F(0.0f), F(maximum), 0.0f, 1.0f);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  (void)SetUp(*n, 24, F(step));
  // The counted reference takes ownership here; no path returns earlier with a live n, so nothing
  // has to be freed by hand.
  return ControlPointValueNormalizerRef(n);
}

}  // namespace

ControlPointValueNormalizerRef GetAMBRShapeFactorNormalizer() {
  // In the macro s_setUp is declared after s_instance, so the object exists when its settings are
  // written, and both initialisers run on the first call only.
  VEXO_SHARED_NORMALIZER(Linear, (F(2.0f), F(20.0f), 0.0f, 1.0f), 21);
}

ControlPointValueNormalizerRef GetAMBRDeltaMaxNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(0.7f), F(0.99f), 0.0f, 1.0f), 20);
}

ControlPointValueNormalizerRef GetAMBRReverbChannelCountNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (I(0), I(14), 0.0f, 1.0f), 1);
}

ControlPointValueNormalizerRef GetAMBRReverbTimeNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(0.2f), F(10.0f), 0.0f, 1.0f), 19);
}

ControlPointValueNormalizerRef GetRotationNormalizer() {
  // The key is written on every call, so it stays right whatever a caller did to it.
  static Linear s_instance(F(-360.0f), F(360.0f), 0.0f, 1.0f);
  s_instance.SetDataTypeKey(9);
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetPageGroupOffsetNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (I(-512), I(512), 0.0f, 1.0f), 37);
}

ControlPointValueNormalizerRef GetSonoplotDistanceNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(-10000.0f), F(10000.0f), 0.0f, 1.0f), 14);
}

ControlPointValueNormalizerRef GetSonoplotRateNormalizer() {
  static Linear s_instance(F(0.0f), F(10000.0f), 0.0f, 1.0f);
  // As for rotation, the key is rewritten on each call; step, centre and precision are left as the
  // constructor set them.
  s_instance.SetDataTypeKey(8);
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetPercentNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(0.0f), F(100.0f), 0.0f, 1.0f), 18);
}

ControlPointValueNormalizerRef GetPanNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(-1.0f), F(1.0f), 0.0f, 1.0f), 4);
}

ControlPointValueNormalizerRef GetBoolNormalizer() {
  // Positions above 0.5 denormalize to true; exactly 0.5 still gives false.
  VEXO_SHARED_NORMALIZER(Linear, (B(false), B(true), 0.0f, 1.0f), 3);
}

ControlPointValueNormalizerRef GetNormFloatNormalizer(bool topAt099) {
  // The macro declares statics and returns, so its two uses need separate scopes. Each branch thus
  // owns its own instance, built when that branch is first taken.
  if (topAt099) {
    VEXO_SHARED_NORMALIZER(Linear, (F(0.0f), F(0.99f), 0.0f, 1.0f), 15, None(), None(), 2);
  }
  VEXO_SHARED_NORMALIZER(Linear, (F(0.0f), F(1.0f), 0.0f, 1.0f), 15, None(), None(), 2);
}

ControlPointValueNormalizerRef GetSonoplotRepetitionsNormalizer() {
  // SetUp is not guarded by a static flag here and rewrites the settings on each call. The lower
  // bound lies one step of 0.1 below zero.
  static Linear s_instance(F(-0.1f), F(1000.0f), 0.0f, 1.0f);
  (void)SetUp(s_instance, 27, F(0.1f), None(), 2);
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetWaitFadeNormalizer(uint32 step) {
  static korvel::Hashtable<uint32, ControlPointValueNormalizerRef> s_table;
  const ControlPointValueNormalizerRef* found = s_table.GetValue(step);
  // The reference is copied out of the table before any later Put could move the entry that found
  // points to.
  if (found != nullptr) return *found;
  Linear* n = korvel::TryNew<Linear>(I(0), I(999990), 0.0f, 1.0f);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  (void)SetUp(*n, 17, I(static_cast<int32>(step)));
  // The reference is made before the Put so that n has an owner even if caching fails. Once
  // cached, the table's own count keeps the instance alive after the caller lets go.
  ControlPointValueNormalizerRef ref(n);
  // An instance that cannot be cached still works; the next call simply builds another.
  if (s_table.Put(step, ref) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  return ref;
}

ControlPointValueNormalizerRef GetDynamicsExpandOnlyRatioNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(0.1f), F(1.0f), 0.0f, 1.0f), 5, F(0.1f));
}

ControlPointValueNormalizerRef GetDynamicsCompressOnlyRatioNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(1.0f), F(20.0f), 0.0f, 1.0f), 5, F(0.1f));
}

ControlPointValueNormalizerRef GetDynamicsRatioNormalizer() {
  // The three ratio getters share key 5 and step 0.1 and differ in range, so the key alone does
  // not tell which range an instance has.
  VEXO_SHARED_NORMALIZER(Linear, (F(0.1f), F(20.0f), 0.0f, 1.0f), 5, F(0.1f));
}

ControlPointValueNormalizerRef GetDynamicsHoldTimeNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (I(0), I(30000), 0.0f, 1.0f), 44, I(1));
}

ControlPointValueNormalizerRef GetDynamicsTimeNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (I(2), I(30000), 0.0f, 1.0f), 34, I(1));
}

ControlPointValueNormalizerRef GetFineGrainDelayNormalizer(float maximum) {
  // Built on the first call even when maximum asks for a new instance, because GetDelayAux takes
  // it by reference.
  static Linear s_instance(F(0.0f), F(kDefaultDelayMaximum), 0.0f, 1.0f);
  static const bool s_setUp = SetUp(s_instance, 24, F(0.1f));
  (void)s_setUp;
  return GetDelayAux(maximum, 0.1f, s_instance);
}

ControlPointValueNormalizerRef GetDelayNormalizer(float maximum) {
  // A separate static from the fine-grain one: a negative maximum gives two different instances
  // over the same range, with steps 1.0 and 0.1.
  static Linear s_instance(F(0.0f), F(kDefaultDelayMaximum), 0.0f, 1.0f);
  static const bool s_setUp = SetUp(s_instance, 24, F(1.0f));
  (void)s_setUp;
  return GetDelayAux(maximum, 1.0f, s_instance);
}

ControlPointValueNormalizerRef GetLinearEQFrequencyNormalizer() {
  // The centre is a raw value, not the middle of travel: on this linear law 1000 lies at (1000 -
  // 20) / 19980, about 0.049, against about 0.566 on the exponential one.
  VEXO_SHARED_NORMALIZER(Linear, (F(20.0f), F(20000.0f), 0.0f, 1.0f), 7, F(1.0f), F(1000.0f));
}

ControlPointValueNormalizerRef GetEQGainNormalizer() {
  VEXO_SHARED_NORMALIZER(Linear, (F(-20.0f), F(20.0f), 0.0f, 1.0f), 11, F(1.0f), F(0.0f));
}

ControlPointValueNormalizerRef GetAMBRERDelayNormalizer() {
  // The centre is the top of the range here, not its midpoint.
  VEXO_SHARED_NORMALIZER(Linear, (I(0), I(32767), 0.0f, 1.0f), 22, I(1), I(32767));
}

ControlPointValueNormalizerRef GetEQQNormalizer() {
  VEXO_SHARED_NORMALIZER(Exponential, (F(0.5f), F(100.0f), 0.0f, 1.0f), 6);
}

ControlPointValueNormalizerRef GetEQFrequencyNormalizer() {
  VEXO_SHARED_NORMALIZER(Exponential, (F(20.0f), F(20000.0f), 0.0f, 1.0f), 7, F(10.0f), F(1000.0f));
}

ControlPointValueNormalizerRef GetFineGrainDecibelsNormalizer() {
  VEXO_SHARED_NORMALIZER(Logarithmic, (kDecibelCurve, F(-90.0f), F(10.0f), 0.0f, 1.0f), 12, F(0.1f),
                         F(0.0f), 3);
}

ControlPointValueNormalizerRef GetMakeupGainDecibelsNormalizer() {
  VEXO_SHARED_NORMALIZER(Logarithmic, (kDecibelCurve, F(-90.0f), F(50.0f), 0.0f, 1.0f), 42, F(1.0f),
                         F(0.0f), 3);
}

ControlPointValueNormalizerRef GetDecibelsNormalizer() {
  // Differs from the fine-grain getter in the step alone; range, curve, centre, rounding and key
  // are the same.
  VEXO_SHARED_NORMALIZER(Logarithmic, (kDecibelCurve, F(-90.0f), F(10.0f), 0.0f, 1.0f), 12, F(1.0f),
                         F(0.0f), 3);
}

ControlPointValueNormalizerRef GetMeterDecibelsNormalizer() {
  // No precision is passed, so meter values are not rounded to three decimals as in the other
  // decibel laws. The centre 0.0 is also the maximum.
  VEXO_SHARED_NORMALIZER(Logarithmic, (kDecibelCurve, F(-90.0f), F(0.0f), 0.0f, 1.0f), 12, F(1.0f),
                         F(0.0f));
}

ControlPointValueNormalizerRef GetNormalizerForValueCategory(int32 category) {
  // The case numbers equal the data type key of the instance returned, except 32, which shares the
  // pan instance and its key 4.
  switch (category) {
    case 3:
      return GetBoolNormalizer();
    case 4:
    case 32:
      return GetPanNormalizer();
    case 5:
      return GetDynamicsRatioNormalizer();
    case 6:
      return GetEQQNormalizer();
    case 7:
      return GetEQFrequencyNormalizer();
    case 8:
      return GetSonoplotRateNormalizer();
    case 9:
      return GetRotationNormalizer();
    case 11:
      return GetEQGainNormalizer();
    case 12:
      // Three getters use key 12; the category stands for the one reaching +10 with a step of 1.0.
      return GetDecibelsNormalizer();
    case 15:
      return GetNormFloatNormalizer(false);
    case 17:
      // Goes through the same table as a direct call with step 100, so both give the same cached
      // instance.
      return GetWaitFadeNormalizer(100);
    case 18:
      return GetPercentNormalizer();
    case 19:
      return GetAMBRReverbTimeNormalizer();
    case 20:
      return GetAMBRDeltaMaxNormalizer();
    case 21:
      return GetAMBRShapeFactorNormalizer();
    case 22:
      return GetAMBRERDelayNormalizer();
    case 24:
      // The negative maximum selects the shared instance, so a lookup by category does not
      // allocate a new one each time.
      return GetDelayNormalizer(-1.0f);
    case 27:
      return GetSonoplotRepetitionsNormalizer();
    case 31:
      return GetIsolateNormalizer();
    case 34:
      return GetDynamicsTimeNormalizer();
    case 42:
      return GetMakeupGainDecibelsNormalizer();
    case 44:
      return GetDynamicsHoldTimeNormalizer();
    default:
      // Having a getter is not enough to be reachable: keys 1, 14 and 37 are used above but have
      // no case, so those categories give a null reference.
      return ControlPointValueNormalizerRef();
  }
}

#undef VEXO_SHARED_NORMALIZER

}  // namespace vexo
