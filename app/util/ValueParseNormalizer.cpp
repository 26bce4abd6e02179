/*
 * Picks, by category number, the normalizer that turns a raw value into text and typed text back
 * into a raw value. Many categories build a format with optional bounds inside Wrapped, which
 * deals with blanks first; others use a fixed table of pairs, a chain of stages, or a normalizer
 * obtained from another getter. The objects built here are function-local statics, so a category
 * costs nothing until it is first requested, and later requests share the same object.
 */
#include "app/util/ValueParseNormalizer.h"

#include <utility>

#include "app/controlpoints/LogarithmicFloatControlPointValueNormalizer.h"
#include "app/controlpoints/MultiStageControlPointValueNormalizer.h"
#include "app/controlpoints/StringControlPointValueNormalizer.h"
#include "app/util/DisplayNormalizers.h"
#include "app/util/LevelDisplayNormalizers.h"
#include "app/util/MapNormalizers.h"
#include "app/util/NormalizerText.h"
#include "app/util/StringNormalizers.h"
#include "app/util/TimeDisplayNormalizers.h"

namespace vexo {

namespace {

using Text = StringControlPointValueNormalizer;

// These makers fix the type of a value as well as its number: I(0) and F(0.0f) are different kinds
// of value, so bounds should use the one that fits the format.
ControlPointValue F(float f) { return MakeFloatValue(f); }
ControlPointValue I(int32 i) { return MakeInt32Value(i); }
ControlPointValue S(const char* s) { return MakeStringValue(s); }
ControlPointValue Unset() { return ControlPointValue(); }

// The blank wrapper: an unset raw value shows as the empty text and the empty text parses to an
// unset value; everything else goes to the inner normalizer. The wrapper is built after, and so
// destroyed before, the inner normalizer it refers to.
template <class Inner>
struct Wrapped {
  // The arguments go straight to Inner, so the same wrapper serves a format with bounds, a single
  // number, or no arguments at all.
  template <class... Args>
  explicit Wrapped(Args&&... args)
      : inner(std::forward<Args>(args)...),
        wrapper(SharedNormalizerRef(inner), Unset(), S(""), false) {}

  // Hands out the outer normalizer, so callers cannot bypass the blank handling.
  ControlPointValueNormalizerRef Ref() { return SharedNormalizerRef(wrapper); }

  // Must stay declared before wrapper: members are initialized in declaration order, whatever the
  // order in the constructor's list.
  Inner inner;
  MapControlPointValueNormalizer wrapper;
};

// A map normalizer with no inner normalizer, filled once with its listed pairs.
struct FixedMapping {
  FixedMapping(std::initializer_list<std::pair<ControlPointValue, const char*>> pairs)
      : map(ControlPointValueNormalizerRef(), Unset(), S(""), false) {
    // Pairs are entered in the order listed, which Category3 depends on to choose the text shown.
    for (const auto& p : pairs) (void)map.PutMapping(p.first, S(p.second));
  }
  MapControlPointValueNormalizer map;
};

korvel::String Fmt(const char* f) { return korvel::String(f); }

// Lists three texts for each truth value. "true" and "false" stand last in their groups so that
// they are the ones displayed; a new alias belongs before them.
ControlPointValueNormalizerRef Category3() {
  // A raw value listed with several texts shows the last of them.
  static FixedMapping s({{MakeBoolValue(true), "t"},
                         {MakeBoolValue(true), "1"},
                         {MakeBoolValue(true), "true"},
                         {MakeBoolValue(false), "f"},
                         {MakeBoolValue(false), "0"},
                         {MakeBoolValue(false), "false"}});
  return SharedNormalizerRef(s.map);
}

// Only 0 is listed, as "false". Other non-blank values fall through to the inner constant, built
// from 1 and "true", so this is not a plain two-entry table.
ControlPointValueNormalizerRef Category31() {
  struct Isolate {
    Isolate()
        : constant(I(1), S("true")),
          map(ControlPointValueNormalizerRef(&constant, false), Unset(), S(""), false) {
      (void)map.PutMapping(I(0), S("false"));
    }
    // Declared ahead of map because map's constructor is given a reference to it.
    ConstantControlPointValueNormalizer constant;
    MapControlPointValueNormalizer map;
  };
  static Isolate s;
  return SharedNormalizerRef(s.map);
}

ControlPointValueNormalizerRef Category45(bool asTyped) {
  // The decibel stages differ by variant; the inverse law before them is shared.
  struct Stages {
    // inverse refers to law, so law has to be the first member. It is built with the limits -90
    // and 0 and the limits 0 and 1.
    Stages() : law(20.0f, F(-90.0f), F(0.0f), 0.0f, 1.0f), inverse(SharedNormalizerRef(law)) {}
    LogarithmicFloatControlPointValueNormalizer law;
    InverseControlPointValueNormalizer inverse;
  };
  struct Variant {
    Variant(Stages& shared, bool typed) : decibels(Fmt("%.1fdB"), -100.0f, 100.0f, 0.0f, typed) {
      // The order of the calls is the order of the chain: the inverse law comes first, then the
      // decibel text. The second stage is not attempted when the first cannot be added.
      if ((chain.AddStage(SharedNormalizerRef(shared.inverse)) != korvel::B_NO_ERROR) ||
          (chain.AddStage(SharedNormalizerRef(decibels)) != korvel::B_NO_ERROR)) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
    DecibelStringNormalizer decibels;
    MultiStageControlPointValueNormalizer chain;
  };
  // Built before either variant and therefore destroyed after both, which matters because their
  // chains refer to its inverse stage.
  static Stages s_shared;
  if (asTyped) {
    // A static in each branch means that a variant is built only when it is first asked for.
    static Variant s_typed(s_shared, true);
    return SharedNormalizerRef(s_typed.chain);
  }
  static Variant s_cut(s_shared, false);
  return SharedNormalizerRef(s_cut.chain);
}

}  // namespace

// The references returned do not keep their objects alive, so whatever a case returns must have
// static lifetime. The braces around the cases let them reuse the name s for different types.
ControlPointValueNormalizerRef GetValueParseNormalizer(int32 category, uint32 timeCodeFormat,
                                                       bool asTyped) {
  switch (category) {
    case 1: {
      // No bounds are given here, unlike the integer categories 2, 10, 25 and 37.
      static Wrapped<Text> s(Fmt("%i"));
      return s.Ref();
    }
    case 2: {
      // The arguments after the format are the lowest and highest raw value.
      static Wrapped<Text> s(Fmt("%ims"), I(0), I(100000));
      return s.Ref();
    }
    case 3:
      return Category3();
    case 4:
      // Passed on as the getter returns it, with no blank wrapper added here.
      return GetPanDisplayNormalizer();
    case 5: {
      static Wrapped<Text> s(Fmt("%.2f"), F(1.0f), F(200.0f));
      return s.Ref();
    }
    case 6: {
      // In printf notation a precision of "02" is the same as 2.
      static Wrapped<Text> s(Fmt("%.02f"), F(0.5f), F(100.0f));
      return s.Ref();
    }
    case 7: {
      // Typed frequencies may go a little past the fader's 20 kHz top.
      static Wrapped<Text> s(Fmt("%.0fHz"), F(20.0f), F(20480.0f));
      return s.Ref();
    }
    case 8: {
      static Wrapped<Text> s(Fmt("%.0f%%"), F(0.0f), F(10000.0f));
      return s.Ref();
    }
    case 9: {
      static Wrapped<Text> s(Fmt("%.2f"), F(-360.0f), F(360.0f));
      return s.Ref();
    }
    case 10: {
      static Wrapped<Text> s(Fmt("%i"), I(-1), I(9999));
      return s.Ref();
    }
    case 11:
      return GetEQGainDisplayNormalizer();
    case 12: {
      // The flag is fixed when the object is constructed, so each setting needs its own static.
      // With a single one, the first caller's choice would hold for all later callers.
      if (asTyped) {
        static Wrapped<DecibelStringNormalizer> s(Fmt("%.1fdB"), -100.0f, 100.0f, 10.0f, true);
        return s.Ref();
      }
      static Wrapped<DecibelStringNormalizer> s(Fmt("%.1fdB"), -100.0f, 100.0f, 10.0f, false);
      return s.Ref();
    }
    case 13: {
      static PointStringNormalizer s;
      return SharedNormalizerRef(s);
    }
    case 14: {
      static Wrapped<Text> s(Fmt("%.2f"), F(-10000.0f), F(10000.0f));
      return s.Ref();
    }
    case 15: {
      static Wrapped<Text> s(Fmt("%.2f%%"), F(0.0f), F(1.0f));
      // Initializing this second static runs SetScale exactly once, since the comma expression
      // yields true. The raw range is 0 to 1 but the text is a percentage, hence the scale of 100;
      // category 18 has the same format over 0 to 100 and needs none.
      static const bool s_scaled = (s.inner.SetScale(F(100.0f)), true);
      (void)s_scaled;
      return s.Ref();
    }
    case 16: {
      static Wrapped<Text> s(Fmt("%s"));
      return s.Ref();
    }
    case 17: {
      static Wrapped<Text> s(Fmt("%.2fs"), F(0.0f), F(1000.0f));
      return s.Ref();
    }
    case 18: {
      static Wrapped<Text> s(Fmt("%.2f%%"), F(0.0f), F(100.0f));
      return s.Ref();
    }
    case 19: {
      static Wrapped<Text> s(Fmt("%.2fs"), F(0.2f), F(10.0f));
      return s.Ref();
    }
    case 20: {
      static Wrapped<Text> s(Fmt("%.2f"), F(0.7f), F(0.99f));
      return s.Ref();
    }
    case 21: {
      static Wrapped<Text> s(Fmt("%.2f"), F(2.0f), F(20.0f));
      return s.Ref();
    }
    case 22:
      return GetAMBRERDelayDisplayNormalizer();
    case 23: {
      static CategoryControlPointValueNormalizer s;
      return SharedNormalizerRef(s);
    }
    case 24: {
      static Wrapped<Text> s(Fmt("%.1fms"), F(0.0f), F(1360.0f));
      return s.Ref();
    }
    case 25: {
      static Wrapped<Text> s(Fmt("%i"), I(-1), I(512));
      // The same run-once device as in category 15, here setting an offset of 1 on the inner
      // normalizer before the first reference is returned.
      static const bool s_offset = (s.inner.SetOffset(I(1)), true);
      (void)s_offset;
      return s.Ref();
    }
    case 26: {
      static Wrapped<AnalogScaleNormalizer> s;
      return s.Ref();
    }
    case 27: {
      static Wrapped<RepetitionsDisplayNormalizer> s(Fmt("%.02f"), -1.0f, 1000.0f);
      return s.Ref();
    }
    case 29:
      // The format is unsigned, so one upper limit is enough: 9 becomes 6, and so would a negative
      // number converted by the caller.
      return GetSampleSMPTEDisplayNormalizer((timeCodeFormat > 6) ? 6 : timeCodeFormat);
    case 30: {
      // A fixed table has no inner normalizer to take over for raw values other than the listed 0
      // and 1.
      static FixedMapping s({{I(0), "Low"}, {I(1), "Mid"}});
      return SharedNormalizerRef(s.map);
    }
    case 31:
      return Category31();
    case 32:
      return GetSonoplotPanDisplayNormalizer();
    case 33:
      return GetEQTypeDisplayNormalizer(1);
    case 34: {
      // Category 44 uses the same class with 0 in place of 2.
      static Wrapped<DynamicsTimeDisplayNormalizer> s(2);
      return s.Ref();
    }
    case 35: {
      static Wrapped<TPLMTrackStringNormalizer> s;
      return s.Ref();
    }
    case 36: {
      static FixedMapping s({{I(0), "Stop"}, {I(1), "Pause"}, {I(2), "Play"}, {I(3), "Record"}});
      return SharedNormalizerRef(s.map);
    }
    case 37: {
      static Wrapped<Text> s(Fmt("%ims"), I(-512), I(512));
      return s.Ref();
    }
    case 40: {
      static FixedMapping s({{I(0), "Stop"}, {I(1), "Run"}, {I(2), "Restart"}});
      return SharedNormalizerRef(s.map);
    }
    case 41: {
      static Wrapped<Text> s(Fmt("%.01fms"), F(10.6f), F(1638.3f));
      return s.Ref();
    }
    case 42: {
      // Two statics for the same reason as in category 12.
      if (asTyped) {
        static Wrapped<MakeupGainDecibelStringNormalizer> s(Fmt("%.1fdB"), -100.0f, 100.0f, true);
        return s.Ref();
      }
      static Wrapped<MakeupGainDecibelStringNormalizer> s(Fmt("%.1fdB"), -100.0f, 100.0f, false);
      return s.Ref();
    }
    case 43: {
      static Wrapped<IPAddressNormalizer> s;
      return s.Ref();
    }
    case 44: {
      static Wrapped<DynamicsTimeDisplayNormalizer> s(0);
      return s.Ref();
    }
    case 45:
      return Category45(asTyped);
    // Unassigned numbers end here, so callers must be ready for a null reference.
    default:
      return ControlPointValueNormalizerRef();
  }
}

}  // namespace vexo
