/*
 * Translates control point addresses between the keyword form and the legacy form of type,
 * parameter and two slots, in both directions. One table of rows, expanded from a compact channel
 * table and a list of other rows, describes both directions, so a change to a row affects both.
 * Two indexes over the rows, by first keywords and by legacy type and parameter, are worked out at
 * compile time, so no set-up call is needed and the lookups only read constant data. A lookup
 * walks the short list of rows in one bucket, takes the first that fits and fills in the match; it
 * returns the pattern length, or -1 with the match untouched.
 */
#include "app/kz700/LegacyAddressMap.h"

#include <array>
#include <initializer_list>

#include "app/controlpoints/KZTokens.h"

namespace vexo {

namespace {

using K = LegacyValueKind;

// A pattern slot that takes any value: an index, or a selector that a slot rule resolves.
constexpr int16 kAny = 1;
// Lies outside the 8 types and 128 parameters that the legacy index covers, so it can mark an
// empty cell or a missing second parameter.
constexpr uint8 kNoParam = 0xFF;

// How legacy slot 2 or 3 relates to the keyword address.
enum RuleKind : uint8 {
  kConst,     // a constant towards the frames, not read from them
  kKey,       // a constant both ways: from the frames it must match (label category, sub-parameter)
  kCopy,      // the index in address slot arg, both ways
  kCopyOut,   // address slot arg towards the frames; nothing comes back (TimeCode)
  kAxis,      // the axis keyword in address slot arg: X 0, Y 1, Z 2
  kSonoplot,  // the keyword in address slot arg: B 1, anything else 0; back: 0 A, else B
  kCategory,  // the channel category keyword in address slot arg
};

// The meaning of arg depends on kind: for kConst and kKey it is the value itself, for the others
// the number of an address slot. The default gives a plain 0.
struct SlotRule {
  uint8 kind = kConst;
  int16 arg = 0;
};

constexpr SlotRule Zero() { return SlotRule{kConst, 0}; }
constexpr SlotRule Key(int16 c) { return SlotRule{kKey, c}; }
// The slot number counts from the start of the whole keyword address, so for a channel row the
// category is slot 0 and the first index after one keyword is slot 2.
constexpr SlotRule At(int16 slot) { return SlotRule{kCopy, slot}; }
constexpr SlotRule Out(int16 slot) { return SlotRule{kCopyOut, slot}; }
constexpr SlotRule AxisAt(int16 slot) { return SlotRule{kAxis, slot}; }
constexpr SlotRule SonoplotAt(int16 slot) { return SlotRule{kSonoplot, slot}; }
constexpr SlotRule CategoryAt(int16 slot) { return SlotRule{kCategory, slot}; }

// Keyword tokens are negative and kAny is positive, so the sign alone tells a fixed slot from an
// open one. Only the first length entries count.
struct Pattern {
  int16 slots[kControlPointAddressSlots] = {};
  uint8 length = 0;
};

// A list longer than the slot array does not compile in the constant tables, because a write past
// the array is no constant expression.
constexpr Pattern P(std::initializer_list<int16> slots) {
  Pattern p;
  for (int16 s : slots) p.slots[p.length++] = s;
  return p;
}

// One pair of a keyword pattern and a legacy address, with the rules that join their slots. kind
// and the class tell the caller how to convert the value.
struct Row {
  Pattern pattern;
  uint8 type = 0;
  uint8 param = 0;
  // For the one row whose parameter depends on a slot (the AMBR VGroup slot): address slot
  // paramSlot 0 selects param, anything else altParam; from the frames they give 0 and 1.
  uint8 altParam = kNoParam;
  // -1 means that the parameter is fixed.
  int8 paramSlot = -1;
  SlotRule slot2;
  SlotRule slot3;
  K kind = K::LegacySwitch;
  // The class may differ by direction: classTo is given out towards the frames and classFrom for
  // an address that came from them.
  uint8 classTo = 0;
  uint8 classFrom = 0;
};

// Uses one class for both directions. The rare differences are added afterwards by the two
// wrappers below.
constexpr Row R(Pattern p, uint8 type, uint8 param, SlotRule s2, SlotRule s3, K kind, uint8 cls) {
  Row r;
  r.pattern = p;
  r.type = type;
  r.param = param;
  r.slot2 = s2;
  r.slot3 = s3;
  r.kind = kind;
  r.classTo = cls;
  r.classFrom = cls;
  return r;
}

// Used for the AMBR Type row, which has class 23 towards the frames and class 1 back.
constexpr Row WithClassFromFrames(Row r, uint8 cls) {
  r.classFrom = cls;
  return r;
}

// With slot 5 and altParam 24 on the AMBR VGroup row, address slot 5 chooses between parameter 23
// for 0 and 24 for anything else.
constexpr Row WithParamSlot(Row r, int8 slot, uint8 altParam) {
  r.paramSlot = slot;
  r.altParam = altParam;
  return r;
}

// The channel categories share their parameter patterns; one line gives the legacy type and
// parameter of each category (Input, Output, Aux, Bus, VGroup), or none.
constexpr int kNumChannelCategories = 5;
// The order must be that of the cells in each channel line, because the same number picks the
// category and its cell.
constexpr int16 kChannelCategories[kNumChannelCategories] = {kz::Input, kz::Output, kz::Aux,
                                                             kz::Bus, kz::VGroup};

// A default cell means that the category does not have this parameter and gets no row.
struct Cell {
  uint8 type = kNoParam;
  uint8 param = kNoParam;
};
constexpr Cell C(uint8 type, uint8 param) { return Cell{type, param}; }
constexpr Cell kNo = Cell{};

// One line stands for up to five rows. The line for Level and an index gives Input the legacy
// address type 0, parameter 14, and Output type 0, parameter 38, with the same slot rules, kind
// and class.
struct ChannelLine {
  Pattern after;  // the pattern behind the category; slot numbers below count the category
  // Cells are in the order Input, Output, Aux, Bus, VGroup.
  Cell cells[kNumChannelCategories];
  SlotRule slot2;
  SlotRule slot3;
  K kind;
  uint8 cls;
};

using namespace kz;  // NOLINT: the tables read as the patterns they spell

// clang-format off
// A keyword line stands before an index line of the same prefix (Delay Enable a before Delay a):
// the search takes the first line that matches.
constexpr ChannelLine kChannelLines[] = {
    {P({Level, kAny}), {C(0, 14), C(0, 38), C(0, 45), C(0, 30), C(0, 83)}, At(2), Zero(), K::LegacyFaderLevel, 12},
    {P({Trim, kAny}), {C(0, 112), C(0, 115), C(0, 116), C(0, 114), C(0, 6)}, At(2), Zero(), K::LegacyFaderLevel, 12},
    {P({Mute, kAny}), {C(0, 8), C(0, 35), C(0, 42), C(0, 27), C(0, 86)}, At(2), Zero(), K::LegacySwitch, 3},
    {P({Solo, kAny}), {C(0, 9), C(0, 36), C(0, 43), C(0, 28), C(0, 7)}, At(2), Zero(), K::LegacySwitch, 3},
    {P({Invert, kAny}), {C(0, 10), C(0, 37), C(0, 44), C(0, 29), C(0, 87)}, At(2), Zero(), K::LegacySwitch, 3},
    {P({Isolate, kAny, kAny}), {C(0, 97), C(0, 103), C(0, 105), C(0, 101), C(0, 123)}, At(2), At(3), K::LegacyInteger, 31},
    {P({VGroup, kAny, kAny}), {C(0, 88), C(0, 91), C(0, 92), C(0, 90), kNo}, At(2), At(3), K::LegacyOneBasedIndex, 25},
    {P({Listen, Enable, kAny, kAny}), {C(0, 124), C(0, 125), C(0, 126), kNo, C(6, 0)}, At(3), At(4), K::LegacySwitch, 3},
    {P({Listen, Hold}), {C(6, 1), kNo, kNo, kNo, C(6, 37)}, Zero(), Zero(), K::LegacySwitch, 3},
    {P({Meter, kAny}), {C(1, 14), C(1, 38), C(1, 45), kNo, kNo}, At(2), Zero(), K::LegacyMeter, 12},
    {P({Clip, kAny}), {C(2, 14), C(2, 38), C(2, 45), kNo, kNo}, At(2), Zero(), K::LegacySwitch, 3},
    {P({Delay, Enable, kAny}), {C(6, 38), C(6, 39), C(6, 40), kNo, kNo}, At(3), Zero(), K::LegacySwitch, 3},
    {P({Delay, kAny}), {C(0, 17), C(0, 41), C(0, 48), kNo, kNo}, At(2), Zero(), K::LegacyTenths, 24},
    {P({Patch, kAny}), {C(6, 23), C(6, 24), C(6, 25), kNo, kNo}, At(2), Zero(), K::LegacyOneBasedIndex, 25},
    {P({EQ, Enable, kAny}), {C(0, 106), C(0, 107), C(0, 108), kNo, kNo}, At(3), Zero(), K::LegacyInvertedSwitch, 3},
    {P({EQ, Status, kAny}), {C(6, 20), C(6, 21), C(6, 22), kNo, kNo}, At(3), Zero(), K::LegacyInteger, 1},
    {P({EQ, BandEnable, kAny, kAny}), {C(0, 109), C(0, 110), C(0, 111), kNo, kNo}, At(4), At(3), K::LegacyInvertedSwitch, 3},
    {P({EQ, Type, kAny, kAny}), {C(0, 61), C(0, 65), C(0, 69), kNo, kNo}, At(4), At(3), K::LegacyInteger, 33},
    {P({EQ, Level, kAny, kAny}), {C(0, 62), C(0, 66), C(0, 70), kNo, kNo}, At(4), At(3), K::LegacyEQGain, 11},
    {P({EQ, Frequency, kAny, kAny}), {C(0, 63), C(0, 67), C(0, 71), kNo, kNo}, At(4), At(3), K::LegacyHalfFrequency, 7},
    {P({EQ, Q, kAny, kAny}), {C(0, 64), C(0, 68), C(0, 72), kNo, kNo}, At(4), At(3), K::LegacyHundredths, 6},
    {P({EQ, Label, kAny, kAny}), {C(6, 47), C(6, 48), C(6, 49), kNo, kNo}, At(4), At(3), K::LegacyText, 16},
    {P({Dynamics, BandEnable, kAny, kAny}), {C(0, 18), C(0, 25), C(0, 98), kNo, kNo}, At(4), At(3), K::LegacySwitch, 3},
    {P({Dynamics, Type, kAny, kAny}), {C(0, 19), C(0, 26), C(0, 99), kNo, kNo}, At(4), At(3), K::LegacyInteger, 1},
    {P({Dynamics, Threshold, kAny, kAny}), {C(0, 20), C(0, 53), C(0, 113), kNo, kNo}, At(4), At(3), K::LegacyFaderLevel, 12},
    {P({Dynamics, AttackTime, kAny, kAny}), {C(0, 21), C(0, 54), C(0, 118), kNo, kNo}, At(4), At(3), K::LegacyInteger, 34},
    {P({Dynamics, ReleaseTime, kAny, kAny}), {C(0, 22), C(0, 58), C(0, 119), kNo, kNo}, At(4), At(3), K::LegacyInteger, 34},
    {P({Dynamics, Ratio, kAny, kAny}), {C(0, 23), C(0, 59), C(0, 120), kNo, kNo}, At(4), At(3), K::LegacyTenths, 5},
    {P({Dynamics, Level, kAny, kAny}), {C(0, 24), C(0, 89), C(0, 121), kNo, kNo}, At(4), At(3), K::LegacyDynamicsLevel, 42},
    {P({Dynamics, Hold, kAny, kAny}), {C(6, 30), C(6, 31), C(6, 32), kNo, kNo}, At(4), At(3), K::LegacyInteger, 44},
    {P({Dynamics, Meter, kAny, kAny}), {C(1, 23), C(1, 59), C(1, 120), kNo, kNo}, At(3), At(4), K::LegacyDynamicsMeter, 12},
    {P({Dynamics, Link, Channel, kAny, kAny}), {C(6, 41), C(6, 42), C(6, 43), kNo, kNo}, At(4), At(5), K::LegacyOneBasedIndex, 25},
    {P({Dynamics, Link, Enable, kAny, kAny}), {C(6, 44), C(6, 45), C(6, 46), kNo, kNo}, At(4), At(5), K::LegacySwitch, 3},
    {P({Pan, kAny}), {C(0, 11), kNo, kNo, kNo, kNo}, At(2), Zero(), K::LegacyPan, 4},
    {P({Aux, Level, kAny, kAny}), {C(0, 57), kNo, kNo, kNo, kNo}, At(4), At(3), K::LegacyFaderLevel, 12},
    {P({Aux, Pan, kAny, kAny}), {C(0, 127), kNo, kNo, kNo, kNo}, At(3), At(4), K::LegacyPan, 4},
    {P({Aux, EffectPre, kAny, kAny}), {C(0, 56), kNo, kNo, kNo, kNo}, At(4), At(3), K::LegacySwitch, 3},
    {P({Assign, Enable, kAny, kAny}), {C(0, 51), kNo, kNo, kNo, kNo}, At(4), At(3), K::LegacySwitch, 3},
    {P({Assign, Index, kAny, kAny}), {C(0, 52), kNo, kNo, kNo, kNo}, At(4), At(3), K::LegacyInteger, 25},
    {P({Channel, Enable, kAny}), {C(6, 12), kNo, kNo, kNo, kNo}, At(3), Zero(), K::LegacySwitch, 3},
    {P({Output, Level, kAny, kAny}), {kNo, kNo, kNo, C(0, 55), kNo}, At(3), At(4), K::LegacyFaderLevel, 12},
};
// clang-format on

// clang-format off
constexpr Row kOtherRows[] = {
    // Labels (slot 2 the category code) and channel sets (slot 2 the category, from slot 0).
    R(P({Input, Label, kAny}), 0, 1, Key(3), At(2), K::LegacyText, 16),
    R(P({Bus, Label, kAny}), 0, 1, Key(5), At(2), K::LegacyText, 16),
    R(P({Output, Label, kAny}), 0, 1, Key(7), At(2), K::LegacyText, 16),
    R(P({Aux, Label, kAny}), 0, 1, Key(8), At(2), K::LegacyText, 16),
    R(P({VGroup, Label, kAny}), 0, 1, Key(12), At(2), K::LegacyText, 16),
    R(P({AMBR, Label, kAny}), 0, 1, Key(21), At(2), K::LegacyText, 16),
    R(P({kAny, Active, Channel, Set, kAny}), 6, 35, CategoryAt(0), At(4), K::LegacyText, 16),
    R(P({kAny, Channel, Active, kAny}), 6, 36, CategoryAt(0), At(3), K::LegacySwitch, 3),

    // System, time code and analog.
    R(P({System, Level}), 0, 2, Zero(), Zero(), K::LegacyFaderLevel, 12),
    R(P({System, Trim}), 0, 5, Zero(), Zero(), K::LegacyFaderLevel, 12),
    R(P({System, Isolate, kAny, kAny}), 6, 2, At(2), At(3), K::LegacyInteger, 31),
    R(P({System, Mute}), 6, 3, Zero(), Zero(), K::LegacySwitch, 3),
    R(P({System, Aux, Mute}), 6, 6, Zero(), Zero(), K::LegacySwitch, 3),
    R(P({System, Unknown}), 6, 14, Zero(), Zero(), K::LegacyInteger, 1),
    R(P({System, LowLevel, FadeTime}), 6, 18, Zero(), Zero(), K::LegacyTenths, 41),
    R(P({System, TimeCode, Enable}), 6, 26, Zero(), Zero(), K::LegacySwitch, 3),
    R(P({System, LowLevel, Meter, Server}), 6, 29, Zero(), Zero(), K::LegacyText, 16),
    R(P({TimeCode}), 6, 5, Out(1), Zero(), K::LegacyInteger, 1),
    R(P({Sonoplot, TimeCode, Enable}), 6, 28, Zero(), Zero(), K::LegacySwitch, 3),
    R(P({Analog, Input, Scale, kAny}), 6, 7, At(3), Zero(), K::LegacyAnalogScale, 26),
    R(P({Analog, Output, Scale, kAny}), 6, 8, At(3), Zero(), K::LegacyAnalogScale, 26),
    R(P({Analog, Aux, Scale, kAny}), 6, 9, At(3), Zero(), K::LegacyAnalogScale, 26),
    R(P({Analog, Input, Phantom, Enable, kAny}), 6, 17, At(4), Zero(), K::LegacySwitch, 3),

    // Automation: type 6 switches, and parameter 117 with a sub-parameter in slot 2.
    R(P({Automation, Enable, kAny}), 6, 10, At(2), Zero(), K::LegacyInvertedSwitch, 3),
    R(P({Automation, Active, Duration, kAny}), 6, 16, At(3), Zero(), K::LegacyInteger, 1),
    R(P({Automation, TimeCode, Enable, kAny}), 6, 27, At(3), Zero(), K::LegacySwitch, 3),
    R(P({Automation, Active, CueEntry, Index, kAny}), 0, 117, Key(0), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Next, CueEntry, Index, kAny}), 0, 117, Key(1), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Active, CueList, Size, kAny}), 0, 117, Key(2), At(4), K::LegacyIdOrNone, 10),
    R(P({Minimum, Automation, TickTime, kAny}), 0, 117, Key(11), At(3), K::LegacyInteger, 2),
    R(P({Maximum, Automation, TickTime, kAny}), 0, 117, Key(13), At(3), K::LegacyInteger, 2),
    R(P({Automation, TickPeriod, kAny}), 0, 117, Key(14), At(2), K::LegacyInteger, 2),
    R(P({Automation, Active, CueList, ID, kAny}), 0, 117, Key(16), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Active, CueEntry, ID, kAny}), 0, 117, Key(17), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Next, CueEntry, ID, kAny}), 0, 117, Key(18), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Active, Cue, ID, kAny}), 0, 117, Key(19), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Active, Subcue, ID, kAny}), 0, 117, Key(20), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Next, Cue, ID, kAny}), 0, 117, Key(21), At(4), K::LegacyIdOrNone, 10),
    R(P({Automation, Status, CueEntry, ID, kAny}), 0, 117, Key(22), At(4), K::LegacyIdOrNone, 10),

    // DSPs and frames.
    R(P({DSP, Checksum, kAny}), 6, 15, At(2), Zero(), K::LegacyInteger, 1),
    R(P({DSP, Status, Label, kAny}), 6, 11, At(3), Zero(), K::LegacyText, 16),
    R(P({DSP, Track, Count, kAny}), 6, 33, At(3), Zero(), K::LegacyInteger, 1),
    R(P({Frame, Link, kAny, kAny}), 6, 13, At(2), At(3), K::LegacyInteger, 1),
    R(P({Frame, LowLevel, Voltage, kAny, kAny}), 6, 34, At(3), At(4), K::LegacyFiftieths, 14),
    R(P({Frame, LowLevel, Input, kAny, kAny}), 6, 50, At(3), At(4), K::LegacySwitch, 3),
    R(P({Frame, LowLevel, Output, kAny, kAny}), 6, 51, At(3), At(4), K::LegacySwitch, 3),
    R(P({Frame, Drive, Status, kAny, kAny}), 5, 7, At(3), At(4), K::LegacyText, 16),
    R(P({Frame, Drive, Size, kAny, kAny}), 5, 8, At(3), At(4), K::LegacyInt64, 38),
    R(P({Frame, Drive, Count, kAny, kAny}), 5, 9, At(3), At(4), K::LegacyInt64, 38),

    // Bus trajectories and the Sonoplot map (type 3); the settable points again as type 7.
    R(P({Bus, Position, kAny}), 3, 1, At(2), Zero(), K::LegacyBusPosition, 13),
    R(P({Bus, Trajectory, ID, kAny}), 3, 2, At(3), Zero(), K::LegacyOneBasedIndex, 10),
    R(P({Bus, Trajectory, Repetitions, kAny}), 3, 3, At(3), Zero(), K::LegacyRepetitions, 14),
    R(P({Bus, Trajectory, Duration, kAny}), 3, 4, At(3), Zero(), K::LegacyDurationTicks, 1),
    R(P({Bus, Trajectory, PositionPercent, kAny}), 3, 5, At(3), Zero(), K::LegacyPositionPercent, 15),
    R(P({Bus, Trajectory, Position, kAny}), 3, 6, At(3), Zero(), K::LegacyPositionTicks, 1),
    R(P({Bus, Trajectory, Rotation, kAny}), 3, 7, At(3), Zero(), K::LegacyOffsetTenThousandths, 9),
    R(P({Bus, Trajectory, Scale, kAny, kAny}), 3, 8, At(4), AxisAt(3), K::LegacyOffsetTenThousandths, 14),
    R(P({Bus, Trajectory, Offset, kAny, kAny}), 3, 9, At(4), AxisAt(3), K::LegacyOffsetTenThousandths, 14),
    R(P({Bus, Trajectory, Rate, kAny}), 3, 10, At(3), Zero(), K::LegacyPositiveTenThousandths, 8),
    R(P({Bus, Trajectory, Pan, kAny}), 3, 11, At(3), Zero(), K::LegacyTrajectoryPan, 32),
    R(P({Bus, Trajectory, Divergence, kAny}), 3, 12, At(3), Zero(), K::LegacyPositiveTenThousandths, 15),
    R(P({Bus, Trajectory, Level, kAny}), 3, 13, At(3), Zero(), K::LegacyPositiveTenThousandths, 45),
    R(P({Bus, Trajectory, Enable, kAny}), 3, 14, At(3), Zero(), K::LegacySwitch, 3),
    R(P({Bus, Sonoplot, kAny, kAny}), 3, 15, At(3), SonoplotAt(2), K::LegacyOneBasedIndex, 10),
    R(P({Bus, Trajectory, Hold, kAny}), 3, 16, At(3), Zero(), K::LegacySwitch, 3),
    R(P({Bus, Trajectory, Isolate, kAny}), 3, 17, At(3), Zero(), K::LegacyInteger, 31),
    R(P({Set, Bus, Trajectory, Repetitions, kAny}), 7, 3, At(4), Zero(), K::LegacyRepetitions, 14),
    R(P({Set, Bus, Trajectory, Duration, kAny}), 7, 4, At(4), Zero(), K::LegacyDurationTicks, 1),
    R(P({Set, Bus, Trajectory, PositionPercent, kAny}), 7, 5, At(4), Zero(), K::LegacyPositionPercent, 15),
    R(P({Set, Bus, Trajectory, Position, kAny}), 7, 6, At(4), Zero(), K::LegacyPositionTicks, 1),

    // AMBR (type 4).
    WithClassFromFrames(R(P({AMBR, Type, kAny}), 4, 1, At(2), Zero(), K::LegacyReverbType, 23), 1),
    R(P({AMBR, Reverb, Input, kz::Config, kAny}), 4, 2, At(4), Zero(), K::LegacyInteger, 1),
    R(P({AMBR, Reverb, Duration, kAny}), 4, 3, At(3), Zero(), K::LegacyThousandths, 19),
    R(P({AMBR, Reverb, Level, kAny}), 4, 4, At(3), Zero(), K::LegacyHundredths, 18),
    R(P({AMBR, Reverb, DeltaMax, kAny, kAny}), 4, 5, At(3), At(4), K::LegacyThousandths, 20),
    R(P({AMBR, Reverb, ShapeFactor, kAny, kAny}), 4, 6, At(3), At(4), K::LegacyFiveHundredths, 21),
    R(P({AMBR, Reverb, Damping, Frequency, kAny, kAny}), 4, 7, At(4), At(5), K::LegacyHalfFrequency, 7),
    R(P({AMBR, Reverb, Damping, Level, kAny, kAny}), 4, 8, At(4), At(5), K::LegacyHundredths, 18),
    R(P({AMBR, EarlyReflection, Input, kz::Config, kAny}), 4, 9, At(4), Zero(), K::LegacyInteger, 1),
    R(P({AMBR, EarlyReflection, Output, kz::Config, kAny}), 4, 10, At(4), Zero(), K::LegacyInteger, 1),
    R(P({AMBR, EarlyReflection, Frequency, kAny}), 4, 11, At(3), Zero(), K::LegacyHalfFrequency, 7),
    R(P({AMBR, EarlyReflection, Attenuation, kAny}), 4, 12, At(3), Zero(), K::LegacyHundredths, 18),
    R(P({AMBR, Channel, EarlyReflection, Delay, kAny, kAny}), 4, 13, At(4), At(5), K::LegacyInteger, 22),
    R(P({AMBR, Channel, Input, kAny, kAny}), 4, 14, At(3), At(4), K::LegacyOneBasedIndex, 25),
    R(P({AMBR, Channel, Delay, kAny, kAny}), 4, 15, At(3), At(4), K::LegacyInteger, 1),
    R(P({AMBR, Channel, Attenuation, kAny, kAny}), 4, 19, At(3), At(4), K::LegacyFaderLevel, 12),
    R(P({AMBR, Reverb, Damping, Type, kAny, kAny}), 4, 20, At(4), At(5), K::LegacyInteger, 30),
    R(P({AMBR, Channel, EarlyReflection, Level, kAny, kAny}), 4, 21, At(4), At(5), K::LegacyFaderLevel, 12),
    R(P({AMBR, Channel, Mute, kAny, kAny}), 4, 22, At(3), At(4), K::LegacySwitch, 3),
    WithParamSlot(R(P({AMBR, Channel, VGroup, kAny, kAny, kAny}), 4, 23, At(3), At(4), K::LegacyOneBasedIndex, 25), 5, 24),
    R(P({AMBR, Reverb, Channel, Count, kAny}), 4, 25, At(4), Zero(), K::LegacyInteger, 1),

    // Tapeloom and its two master rows (type 5).
    R(P({Tapeloom, Media, Path, kAny}), 5, 0, At(3), Zero(), K::LegacyText, 16),
    R(P({Tapeloom, Deck, Media, kAny, kAny}), 5, 1, At(3), At(4), K::LegacyMessageRef, 28),
    R(P({Tapeloom, Deck, Status, kAny, kAny}), 5, 2, At(3), At(4), K::LegacyInteger, 36),
    R(P({Tapeloom, Deck, Duration, kAny, kAny}), 5, 3, At(3), At(4), K::LegacyInt64, 29),
    R(P({Tapeloom, Deck, Position, kAny, kAny}), 5, 4, At(3), At(4), K::LegacyInt64, 29),
    R(P({Tapeloom, Track, Duration, kAny, kAny}), 5, 5, At(3), At(4), K::LegacyInt64, 29),
    R(P({Tapeloom, Track, Label, kAny, kAny}), 5, 6, At(3), At(4), K::LegacyText, 16),
    R(P({Tapeloom, Deck, Label, kAny, kAny}), 5, 10, At(3), At(4), K::LegacyText, 16),
    R(P({Tapeloom, Track, Count, kAny, kAny}), 5, 11, At(3), At(4), K::LegacyInteger, 1),
    R(P({Tapeloom, Track, Path, Media, kAny, kAny}), 5, 12, At(4), At(5), K::LegacyText, 16),
    R(P({Tapeloom, Memory, kAny}), 5, 13, At(2), Zero(), K::LegacyInteger, 1),
    R(P({Tapeloom, Maximum, Memory, kAny}), 5, 14, At(3), Zero(), K::LegacyInteger, 1),
    R(P({Tapeloom, Channel, Deck, kAny, kAny}), 5, 15, At(3), At(4), K::LegacyInteger, 1),
    R(P({Tapeloom, Channel, Count, kAny, kAny}), 5, 16, At(3), At(4), K::LegacyInteger, 1),
    R(P({Tapeloom, Deck, Isolate, kAny, kAny}), 5, 17, At(3), At(4), K::LegacySwitch, 3),
    R(P({Master, Tapeloom, Deck, Isolate, kAny}), 5, 18, At(4), Zero(), K::LegacySwitch, 3),
    R(P({Tapeloom, DSP, kAny}), 5, 19, At(2), Zero(), K::LegacyPercentFloor, 15),
    R(P({Tapeloom, Recording, Path, kAny}), 5, 20, At(3), Zero(), K::LegacyText, 16),
    R(P({Tapeloom, Track, Loopback, kAny, kAny}), 5, 21, At(3), At(4), K::LegacyInt64, 29),
    R(P({Tapeloom, TimeCode, Enable, kAny}), 5, 22, At(3), Zero(), K::LegacySwitch, 3),
    R(P({Tapeloom, Track, ShapeFactor, kAny, kAny}), 5, 23, At(3), At(4), K::LegacyMessageRef, 28),
    R(P({Tapeloom, ShapeFactor, Status, kAny}), 5, 24, At(3), Zero(), K::LegacyInteger, 1),
    R(P({Tapeloom, Deck, Hold, kAny, kAny}), 5, 25, At(3), At(4), K::LegacySwitch, 3),
    R(P({Master, Tapeloom, Deck, Hold, kAny}), 5, 26, At(4), Zero(), K::LegacySwitch, 3),
    R(P({Tapeloom, Media, Track, Path, Set, kAny}), 5, 27, At(5), Zero(), K::LegacyMessageRef, 28),
    R(P({Tapeloom, Media, Track, Path, ShapeFactor, kAny}), 5, 28, At(5), Zero(), K::LegacyMessageRef, 28),
    R(P({Tapeloom, Track, Path, Label, kAny}), 5, 29, At(4), Zero(), K::LegacyMessageRef, 28),
    R(P({Tapeloom, Track, Media, Status, kAny}), 5, 30, At(4), Zero(), K::LegacyMessageRef, 28),
};
// clang-format on

constexpr int CountChannelRows() {
  // Counts the cells in use, since the array of rows needs its size before it can be filled. The
  // test must stay the same as the one in BuildRows, or the rows would not fit the array exactly.
  int n = 0;
  for (const ChannelLine& line : kChannelLines) {
    for (const Cell& cell : line.cells) {
      if (cell.type != kNoParam) n++;
    }
  }
  return n;
}

constexpr int kNumOtherRows = static_cast<int>(sizeof(kOtherRows) / sizeof(kOtherRows[0]));
// A new line in either table changes this size by itself.
constexpr int kNumRows = CountChannelRows() + kNumOtherRows;

// The channel lines expanded per category, then the other rows.
constexpr std::array<Row, kNumRows> BuildRows() {
  std::array<Row, kNumRows> rows{};
  int n = 0;
  // The category is the outer loop, so the lines of one category keep their order from the table.
  // The searches depend on that order, as they take the first row that fits.
  for (int c = 0; c < kNumChannelCategories; c++) {
    for (const ChannelLine& line : kChannelLines) {
      const Cell& cell = line.cells[c];
      if (cell.type == kNoParam) continue;
      Row& r = rows[n++];
      r.pattern.slots[0] = kChannelCategories[c];
      // Everything moves up by one to make room for the category: Level and an index become Input,
      // Level and an index.
      for (int i = 0; i < line.after.length; i++) r.pattern.slots[i + 1] = line.after.slots[i];
      // The category counts as a pattern slot too.
      r.pattern.length = static_cast<uint8>(line.after.length + 1);
      r.type = cell.type;
      r.param = cell.param;
      r.slot2 = line.slot2;
      r.slot3 = line.slot3;
      r.kind = line.kind;
      r.classTo = line.cls;
      r.classFrom = line.cls;
    }
  }
  // The other rows follow the channel rows and so lose against a channel row that fits the same
  // address.
  for (const Row& other : kOtherRows) rows[n++] = other;
  return rows;
}

// The position in this array is the row number that the lookups hand out in the match.
constexpr std::array<Row, kNumRows> kRows = BuildRows();

// Rows whose slot 0 is the category selector stand in the groups of the four categories it knows.
constexpr int16 kSelectorCategories[] = {kz::Input, kz::Output, kz::Aux, kz::Bus};

// True for the two channel set rows, whose slot 0 is open. They have no keyword of their own to be
// filed under, so they are filed under each category that the selector can stand for.
constexpr bool StartsWithCategorySelector(const Row& r) {
  return r.pattern.slots[0] == kAny && r.slot2.kind == kCategory && r.slot2.arg == 0;
}

// Towards the frames the rows are found by the first two slots of the address: a bucket per pair
// of slot 0 token and slot 1 token, plus one per slot 0 token for an index in slot 1. A row whose
// pattern ends after slot 0 (TimeCode) stands in every bucket of its slot 0 token.
constexpr int kNumTokens = 128;
// The additional bucket, number 128 of each group, takes addresses whose slot 1 is an index.
constexpr int kSecondSlotBuckets = kNumTokens + 1;
constexpr int kNumKeywordBuckets = kNumTokens * kSecondSlotBuckets;

// Tokens from -128 to -1 become 0 to 127. A first slot of -128 with an index behind it gives
// bucket 128, and -1 followed by -1 gives 127 * 129 + 127 = 16510. All indexes share one bucket,
// whatever their value.
constexpr int KeywordBucket(int16 first, int16 second) {
  return (first + kNumTokens) * kSecondSlotBuckets +
         ((second < 0) ? second + kNumTokens : kNumTokens);
}

// The 4 must match the length of kSelectorCategories, which FirstSlotGroup reads with g.
constexpr int NumFirstSlotGroups(const Row& r) { return StartsWithCategorySelector(r) ? 4 : 1; }

// g runs from 0 to NumFirstSlotGroups - 1. For an ordinary row it is 0 and the row's own first
// keyword is the answer.
constexpr int16 FirstSlotGroup(const Row& r, int g) {
  return StartsWithCategorySelector(r) ? kSelectorCategories[g] : r.pattern.slots[0];
}

// An open second slot fits whatever stands there, keyword or index, so the row has to be found
// from every bucket of its group.
constexpr bool SecondSlotIsOpen(const Row& r) {
  return r.pattern.length < 2 || r.pattern.slots[1] >= 0;
}

// Sums how often the rows will be filed. An ordinary row counts once, a selector row four times
// and TimeCode 129 times. The rule repeats that of ForEachKeywordBucket, and the two must change
// together.
constexpr int CountKeywordEntries() {
  int n = 0;
  for (const Row& r : kRows) {
    n += NumFirstSlotGroups(r) * (SecondSlotIsOpen(r) ? kSecondSlotBuckets : 1);
  }
  return n;
}

constexpr int kNumKeywordEntries = CountKeywordEntries();

// Bucket b owns the entries from begin[b] up to, but not including, begin[b + 1]; equal values
// mean an empty bucket. The one additional element of begin closes the last bucket. The number of
// entries has to fit in 16 bits.
struct KeywordIndex {
  uint16 begin[kNumKeywordBuckets + 1] = {};
  uint16 rows[kNumKeywordEntries] = {};
};

// Calls f(bucket) for every bucket that row r stands in.
template <typename F>
constexpr void ForEachKeywordBucket(const Row& r, F&& f) {
  for (int g = 0; g < NumFirstSlotGroups(r); g++) {
    const int16 first = FirstSlotGroup(r, g);
    if (SecondSlotIsOpen(r)) {
      for (int b = 0; b < kSecondSlotBuckets; b++) {
        // Values of b from 0 to 127 are turned back into the tokens -128 to -1, and 128 into the
        // index 0, so that KeywordBucket gives each bucket of the group once.
        f(KeywordBucket(first, static_cast<int16>((b < kNumTokens) ? b - kNumTokens : 0)));
      }
    } else {
      f(KeywordBucket(first, r.pattern.slots[1]));
    }
  }
}

// A counting sort of the rows into their buckets, table order kept within each bucket.
constexpr KeywordIndex BuildKeywordIndex() {
  KeywordIndex index;
  for (const Row& r : kRows) {
    // Counts go one place higher than their bucket, so that the sums below turn them directly into
    // start positions.
    ForEachKeywordBucket(r, [&index](int b) { index.begin[b + 1]++; });
  }
  // Counts of 2, 0 and 3 for the first three buckets become starts of 0, 2 and 2 and an end of 5.
  // The middle bucket is then empty.
  for (int b = 0; b < kNumKeywordBuckets; b++) index.begin[b + 1] += index.begin[b];
  // The write positions are a copy, because the starts in index.begin must survive the filling.
  uint16 fill[kNumKeywordBuckets] = {};
  for (int b = 0; b < kNumKeywordBuckets; b++) fill[b] = index.begin[b];
  // Rows are filed in rising order, so within a bucket the earlier table line comes first and wins
  // the search.
  for (int i = 0; i < kNumRows; i++) {
    ForEachKeywordBucket(
        kRows[i], [&index, &fill, i](int b) { index.rows[fill[b]++] = static_cast<uint16>(i); });
  }
  return index;
}

constexpr KeywordIndex kKeywordIndex = BuildKeywordIndex();
// Compares the entries really filed with the number computed for the array size, so a difference
// between the two rules stops the build.
static_assert(kKeywordIndex.begin[kNumKeywordBuckets] == kNumKeywordEntries,
              "every row is indexed");

constexpr int kNumLegacyTypes = 8;
constexpr int kNumLegacyParams = 128;
// 8 types of 128 parameters make 1024 keys.
constexpr int kNumLegacyKeys = kNumLegacyTypes * kNumLegacyParams;

constexpr int CountLegacyEntries() {
  int n = 0;
  // A row with a second parameter is filed under both, since either one may arrive from the
  // frames.
  for (const Row& r : kRows) n += (r.altParam != kNoParam) ? 2 : 1;
  return n;
}

constexpr int kNumLegacyEntries = CountLegacyEntries();

// Rows by legacy type and parameter, in table order within each.
struct LegacyIndex {
  // Read in the same way as the keyword index: the rows of a key lie from begin[key] up to
  // begin[key + 1].
  uint16 begin[kNumLegacyKeys + 1] = {};
  uint16 rows[kNumLegacyEntries] = {};
};

// A counting sort over the rows (two passes over the table, one over the keys), so that the
// index stays a constant expression within every compiler's evaluation step limit.
constexpr int LegacyKey(int type, int param) { return type * kNumLegacyParams + param; }

// Type 4 with parameter 23 has the key 4 * 128 + 23 = 535, and the AMBR VGroup row is filed there
// and, for parameter 24, under 536.
constexpr LegacyIndex BuildLegacyIndex() {
  LegacyIndex index;
  uint16 count[kNumLegacyKeys] = {};
  for (const Row& r : kRows) {
    count[LegacyKey(r.type, r.param)]++;
    if (r.altParam != kNoParam) count[LegacyKey(r.type, r.altParam)]++;
  }
  int n = 0;
  for (int key = 0; key < kNumLegacyKeys; key++) {
    // The start is noted before the key's own count is added, so a key without rows starts where
    // the next one does. MatchLegacyAddress uses this to see that a key is empty.
    index.begin[key] = static_cast<uint16>(n);
    n += count[key];
  }
  // Closes the range of the last key.
  index.begin[kNumLegacyKeys] = static_cast<uint16>(n);
  uint16 next[kNumLegacyKeys] = {};
  for (int key = 0; key < kNumLegacyKeys; key++) next[key] = index.begin[key];
  // Rising row numbers keep the table order within each key, which decides between rows that share
  // a type and parameter.
  for (int i = 0; i < kNumRows; i++) {
    const Row& r = kRows[i];
    index.rows[next[LegacyKey(r.type, r.param)]++] = static_cast<uint16>(i);
    if (r.altParam != kNoParam)
      index.rows[next[LegacyKey(r.type, r.altParam)]++] = static_cast<uint16>(i);
  }
  return index;
}

constexpr LegacyIndex kLegacyIndex = BuildLegacyIndex();
// Both passes must treat a second parameter alike, and this stops the build when the counts
// differ.
static_assert(kLegacyIndex.begin[kNumLegacyKeys] == kNumLegacyEntries, "every row is indexed");

// The legacy slot value of a rule towards the frames, or -1 when the address's slot gives none.
int ResolveTowardsFrames(const SlotRule& rule, const ControlPointAddress& address) {
  switch (rule.kind) {
    case kKey:
    case kConst:
      // Both kinds of constant look the same in this direction. They differ only when an address
      // comes from the frames.
      return rule.arg;
    case kCopy:
    case kCopyOut: {
      // Keywords are negative, so a keyword in a place where the row wants an index is refused
      // here, as is an index above kMaxLegacyIndex. This check makes up for PatternMatches, which
      // accepts anything in an open slot.
      const int16 v = address[rule.arg];
      return (v < 0 || v > kMaxLegacyIndex) ? -1 : v;
    }
    case kAxis:
      return AxisToLegacy(address[rule.arg]);
    case kSonoplot:
      // Does not fail: every keyword other than B counts as the first map.
      return (address[rule.arg] == kz::B) ? 1 : 0;
    case kCategory:
      return CategoryToLegacy(address[rule.arg]);
    default:
      return -1;
  }
}

// Writes into the keyword address what a legacy slot value tells under a rule.
void ApplyFromFrames(const SlotRule& rule, int16 legacy, ControlPointAddress& address) {
  switch (rule.kind) {
    case kCopy:
      // The legacy value is taken over as it is, without the range check of the other direction.
      address[rule.arg] = legacy;
      break;
    case kAxis:
      address[rule.arg] = AxisFromLegacy(legacy);
      break;
    case kSonoplot:
      // Any value but 0 means B.
      address[rule.arg] = (legacy == 0) ? kz::A : kz::B;
      break;
    case kCategory:
      address[rule.arg] = CategoryFromLegacy(legacy);
      break;
    // Constants have nothing to tell the address, and a key has been compared with its constant
    // before this call. For kCopyOut the slot keeps what a new address holds.
    default:
      break;
  }
}

// Only the fixed keywords are compared; the open slots are left to the slot rules. Slots behind
// the pattern are not looked at, so a longer address can match too, and the returned length tells
// the caller how much of it was used.
bool PatternMatches(const Pattern& p, const ControlPointAddress& address) {
  for (int i = 0; i < p.length; i++) {
    if (p.slots[i] < 0 && p.slots[i] != address[i]) return false;
  }
  return true;
}

}  // namespace

// Row numbers in a match are below this value.
int GetNumLegacyAddressRows() { return kNumRows; }

// Turns (Input, Level, 3) into type 0, parameter 14, slots 3 and 0. For (Output, EQ, Level, 1, 4)
// the rules swap the indexes: slot 2 comes from address slot 4 and slot 3 from address slot 3,
// which gives (0, 66, 4, 1).
int MatchKeywordAddress(const ControlPointAddress& address, LegacyAddressMatch& match) {
  const int16 first = address[0];
  // An address that starts with an index has no group in the keyword index, and its bucket number
  // would lie past the end.
  if (first >= 0) return -1;
  const int bucket = KeywordBucket(first, address[1]);
  for (int e = kKeywordIndex.begin[bucket]; e < kKeywordIndex.begin[bucket + 1]; e++) {
    const int i = kKeywordIndex.rows[e];
    const Row& r = kRows[i];
    // The bucket settles only the first two slots, so the keywords behind them still have to be
    // compared.
    if (!PatternMatches(r.pattern, address)) continue;
    const int s2 = ResolveTowardsFrames(r.slot2, address);
    const int s3 = ResolveTowardsFrames(r.slot3, address);
    // A slot value that the row cannot express rules out this row, not the address; a later row of
    // the bucket may still fit.
    if (s2 < 0 || s3 < 0) continue;
    uint8 param = r.param;
    // Applies to the AMBR VGroup row: with 1 in address slot 5 the parameter becomes 24, with 0 it
    // stays 23.
    if (r.paramSlot >= 0 && address[r.paramSlot] != 0) param = r.altParam;
    match.row = i;
    match.address =
        ControlPointAddress(r.type, param, static_cast<int16>(s2), static_cast<int16>(s3));
    match.kind = r.kind;
    match.valueClass = r.classTo;
    match.length = r.pattern.length;
    return r.pattern.length;
  }
  return -1;
}

// The way back: (0, 66, 4, 1) becomes (Output, EQ, Level, 1, 4), and (3, 8, 2, 1) becomes (Bus,
// Trajectory, Scale, Y, 2). The numbers come from outside the tables, so they are checked before
// they are used as an index.
int MatchLegacyAddress(const ControlPointAddress& legacyAddress, LegacyAddressMatch& match) {
  int type = legacyAddress[0];
  const int param = legacyAddress[1];
  if (type < 0 || type >= kNumLegacyTypes || param < 0 || param >= kNumLegacyParams) return -1;
  int key = type * kNumLegacyParams + param;
  // Type 7 has only the settable trajectory points; its other parameters are those of type 3.
  if (type == 7 && kLegacyIndex.begin[key] == kLegacyIndex.begin[key + 1]) {
    // Parameters 3 to 6 have rows of their own under type 7 and give addresses that start with
    // Set. Parameter 14, for example, has none and is read as type 3, which gives (Bus,
    // Trajectory, Enable, index).
    type = 3;
    key = type * kNumLegacyParams + param;
  }
  const int16 l2 = legacyAddress[2];
  const int16 l3 = legacyAddress[3];
  for (int e = kLegacyIndex.begin[key]; e < kLegacyIndex.begin[key + 1]; e++) {
    const int i = kLegacyIndex.rows[e];
    const Row& r = kRows[i];
    // Rows with the same type and parameter are told apart by their keys. Type 0, parameter 1 is a
    // label of Input when slot 2 is 3 and of Output when it is 7. A kConst slot is not compared,
    // so a stray value there does no harm to the match.
    if (r.slot2.kind == kKey && r.slot2.arg != l2) continue;
    if (r.slot3.kind == kKey && r.slot3.arg != l3) continue;
    ControlPointAddress out;
    for (int s = 0; s < r.pattern.length; s++) {
      // Only keywords are copied. An open slot holds the marker kAny in the pattern, which must
      // not reach the address as if it were an index; the rules below fill these slots.
      if (r.pattern.slots[s] < 0) out[s] = r.pattern.slots[s];
    }
    ApplyFromFrames(r.slot2, l2, out);
    ApplyFromFrames(r.slot3, l3, out);
    // Parameter 23 gives 0 and parameter 24 gives 1. Another non-zero value that was sent towards
    // the frames therefore comes back as 1.
    if (r.paramSlot >= 0) out[r.paramSlot] = (param == r.param) ? 0 : 1;
    match.row = i;
    match.address = out;
    match.kind = r.kind;
    // Here the two directions differ for the AMBR Type row, which gives class 1 and not 23.
    match.valueClass = r.classFrom;
    match.length = r.pattern.length;
    return r.pattern.length;
  }
  // Reached when no row is filed under the key or when no key constant agrees with the slots.
  return -1;
}

}  // namespace vexo
