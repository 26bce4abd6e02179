// NormalizerCatalogue.h: one getter for every kind of mixer value (levels, pan, EQ, dynamics,
// delays, wait and fade times, the acoustic-enhancement and spatial-map parameters, page-group
// offsets), each giving a ready-made normalizer with that value's range, law, step, centre,
// rounding and data type key; and the pick of a getter by value category.
//
// Kinds of instance: shared (a static instance built on the first call and handed out by a
// reference that does not count; it lives until the process exits), cached per argument (a
// counted reference into a static table) and per call (a new instance owned by the counted
// reference returned). A caller may keep any reference as long as it likes.
//
// The getters take no lock: one thread per process uses them (the GUI thread in the console, the
// server thread in a daemon); two threads calling a getter for the first time at once are not
// supported.
#ifndef VEXO_UTIL_NORMALIZERCATALOGUE_H
#define VEXO_UTIL_NORMALIZERCATALOGUE_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/util/MapNormalizers.h"

namespace vexo {

// Linear float/integer/bool laws over the catalogue ranges (shared instances).
ControlPointValueNormalizerRef GetAMBRShapeFactorNormalizer();         // 2.0 .. 20.0, key 21
ControlPointValueNormalizerRef GetAMBRDeltaMaxNormalizer();            // 0.7 .. 0.99, key 20
ControlPointValueNormalizerRef GetAMBRReverbChannelCountNormalizer();  // 0 .. 14, key 1
ControlPointValueNormalizerRef GetAMBRReverbTimeNormalizer();          // 0.2 .. 10.0, key 19
ControlPointValueNormalizerRef GetRotationNormalizer();                // -360 .. 360, key 9
ControlPointValueNormalizerRef GetPageGroupOffsetNormalizer();         // -512 .. 512, key 37
ControlPointValueNormalizerRef GetSonoplotDistanceNormalizer();        // +-10000.0, key 14
ControlPointValueNormalizerRef GetSonoplotRateNormalizer();            // 0 .. 10000.0, key 8
ControlPointValueNormalizerRef GetPercentNormalizer();                 // 0 .. 100.0, key 18
ControlPointValueNormalizerRef GetPanNormalizer();                     // -1.0 .. 1.0, key 4
ControlPointValueNormalizerRef GetBoolNormalizer();                    // false .. true, key 3
// 0.0 .. 1.0, or 0.0 .. 0.99 when topAt099 (two distinct instances); two decimals, key 15.
ControlPointValueNormalizerRef GetNormFloatNormalizer(bool topAt099);
// -0.1 .. 1000.0, step 0.1, two decimals, key 27.
ControlPointValueNormalizerRef GetSonoplotRepetitionsNormalizer();
// 0 .. 999990 ms with the given step, key 17; one cached instance per step.
ControlPointValueNormalizerRef GetWaitFadeNormalizer(uint32 step);
ControlPointValueNormalizerRef GetDynamicsExpandOnlyRatioNormalizer();    // 0.1 .. 1.0, key 5
ControlPointValueNormalizerRef GetDynamicsCompressOnlyRatioNormalizer();  // 1.0 .. 20.0, key 5
ControlPointValueNormalizerRef GetDynamicsRatioNormalizer();              // 0.1 .. 20.0, key 5
ControlPointValueNormalizerRef GetDynamicsHoldTimeNormalizer();           // 0 .. 30000, key 44
ControlPointValueNormalizerRef GetDynamicsTimeNormalizer();               // 2 .. 30000, key 34
// 0.0 .. maximum with step 0.1 (fine grain) or 1.0, key 24: a new instance for each call with a
// maximum of 0.0 or more (a null reference when it cannot be allocated, logged); a negative or
// NaN maximum gives the shared instance over 0.0 .. 1360.0.
ControlPointValueNormalizerRef GetFineGrainDelayNormalizer(float maximum);
ControlPointValueNormalizerRef GetDelayNormalizer(float maximum);
ControlPointValueNormalizerRef GetLinearEQFrequencyNormalizer();  // 20 .. 20000 Hz, key 7
ControlPointValueNormalizerRef GetEQGainNormalizer();             // -20 .. 20 dB, key 11
ControlPointValueNormalizerRef GetAMBRERDelayNormalizer();        // 0 .. 32767, key 22

// Exponential laws (floats only, not clamped).
ControlPointValueNormalizerRef GetEQQNormalizer();          // 0.5 .. 100.0, key 6
ControlPointValueNormalizerRef GetEQFrequencyNormalizer();  // 20 .. 20000 Hz, key 7

// Logarithmic decibel laws, curve 80.
ControlPointValueNormalizerRef GetFineGrainDecibelsNormalizer();   // -90 .. +10, step 0.1, key 12
ControlPointValueNormalizerRef GetMakeupGainDecibelsNormalizer();  // -90 .. +50, key 42
ControlPointValueNormalizerRef GetDecibelsNormalizer();            // -90 .. +10, key 12
ControlPointValueNormalizerRef GetMeterDecibelsNormalizer();       // -90 .. 0, key 12

// GetNormalizerForValueCategory: the catalogue normalizer of a value category (as
// GetAddressInfo reports it for an address); a null reference for a category without one.
ControlPointValueNormalizerRef GetNormalizerForValueCategory(int32 category);

}  // namespace vexo

#endif
