// ValueParseNormalizer.h: for a value category, the normalizer through which a control point's
// raw value is shown as editable text and typed text becomes a raw value again (value
// descriptions, address-set tables, the batch edit of mixer-settings subcue entries, custom
// buttons, EQ columns, bus strips; in the simulator the OSC ranges and control-surface texts).
//
// Instances are shared: each is built on the first request for its category (and variant), never
// changed afterwards and destroyed at process exit; the references returned for them do not
// count. No lock is taken: one thread per process uses this (the GUI thread in the console, the
// server thread in a daemon).
#ifndef VEXO_UTIL_VALUEPARSENORMALIZER_H
#define VEXO_UTIL_VALUEPARSENORMALIZER_H

#include "app/controlpoints/ControlPointValueNormalizer.h"

namespace vexo {

// GetValueParseNormalizer: the text normalizer of category 0 to 45; a null reference for 0, 28,
// 38, 39 and every other number. timeCodeFormat (cut to 6) matters only for category 29; asTyped
// only for the decibel categories 12, 42 and 45 (on: a number typed without "+" is taken as
// typed rather than as a cut, and only the text range holds it).
ControlPointValueNormalizerRef GetValueParseNormalizer(int32 category, uint32 timeCodeFormat,
                                                       bool asTyped);

}  // namespace vexo

#endif
