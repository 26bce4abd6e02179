// Every row of the legacy address map, written out here from the frames' parameter list rather
// than read from the map, converted to the frames and back.
#include "app/kz700/LegacyAddressMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "app/kz700/LegacyConversion.h"
#include "app/kz700/LegacyConversionTestSupport.h"

namespace vexo {
namespace {

using testing::Addr;
using testing::Legacy;
using testing::Text;
using K = LegacyValueKind;

// Pins the address map by data: each MapCase sets a keyword address in text beside the legacy
// address, value kind and value class expected for it. The first test takes every case through
// conversion and row search in both directions, then compares the rows reached with the size of
// the table. The later tests cover what plain round trips don't show: rows that share a prefix,
// selectors that lose detail on the way to the frames, codes that read as Unknown, and type 7
// falling back to type 3. A new table row needs a case here, or the final count fails.
struct MapCase {
  const char* text;  // every index written out, so the pattern length is the number of words
  // These fill legacy slots 0 to 3 in this order, whatever order the text has. "Input Isolate 3 5"
  // expects 3 and 5 in slots 2 and 3, but "Input EQ Level 3 5" expects 5 and 3, so the two indices
  // must differ for a swapped pair to be noticed.
  int16 type, param, slot2, slot3;
  // The kind is compared with the one the row search reports. This pins which conversion a row
  // names, not the numbers that conversion yields.
  K kind;
  // The class expected towards the frames, and also from them unless clsBack is set.
  int cls;
  // The default of -1 stands for "same as cls", so a case may leave it out. "AMBR Type 3" is the
  // one case that sets it: class 23 towards the frames and 1 back.
  int clsBack = -1;  // the class from the frames, where it differs
};

// Indices 3 and 5 (9 beside category codes) tell the index slots apart.
// clang-format off
const MapCase kCases[] = {
    // Channel parameters, category by category.
    {"Input Level 3", 0, 14, 3, 0, K::LegacyFaderLevel, 12},
    {"Output Level 3", 0, 38, 3, 0, K::LegacyFaderLevel, 12},
    {"Aux Level 3", 0, 45, 3, 0, K::LegacyFaderLevel, 12},
    {"Bus Level 3", 0, 30, 3, 0, K::LegacyFaderLevel, 12},
    {"VGroup Level 3", 0, 83, 3, 0, K::LegacyFaderLevel, 12},
    {"Input Trim 3", 0, 112, 3, 0, K::LegacyFaderLevel, 12},
    {"Output Trim 3", 0, 115, 3, 0, K::LegacyFaderLevel, 12},
    {"Aux Trim 3", 0, 116, 3, 0, K::LegacyFaderLevel, 12},
    {"Bus Trim 3", 0, 114, 3, 0, K::LegacyFaderLevel, 12},
    {"VGroup Trim 3", 0, 6, 3, 0, K::LegacyFaderLevel, 12},
    {"Input Mute 3", 0, 8, 3, 0, K::LegacySwitch, 3},
    {"Output Mute 3", 0, 35, 3, 0, K::LegacySwitch, 3},
    {"Aux Mute 3", 0, 42, 3, 0, K::LegacySwitch, 3},
    {"Bus Mute 3", 0, 27, 3, 0, K::LegacySwitch, 3},
    {"VGroup Mute 3", 0, 86, 3, 0, K::LegacySwitch, 3},
    {"Input Solo 3", 0, 9, 3, 0, K::LegacySwitch, 3},
    {"Output Solo 3", 0, 36, 3, 0, K::LegacySwitch, 3},
    {"Aux Solo 3", 0, 43, 3, 0, K::LegacySwitch, 3},
    {"Bus Solo 3", 0, 28, 3, 0, K::LegacySwitch, 3},
    {"VGroup Solo 3", 0, 7, 3, 0, K::LegacySwitch, 3},
    {"Input Invert 3", 0, 10, 3, 0, K::LegacySwitch, 3},
    {"Output Invert 3", 0, 37, 3, 0, K::LegacySwitch, 3},
    {"Aux Invert 3", 0, 44, 3, 0, K::LegacySwitch, 3},
    {"Bus Invert 3", 0, 29, 3, 0, K::LegacySwitch, 3},
    {"VGroup Invert 3", 0, 87, 3, 0, K::LegacySwitch, 3},
    {"Input Isolate 3 5", 0, 97, 3, 5, K::LegacyInteger, 31},
    {"Output Isolate 3 5", 0, 103, 3, 5, K::LegacyInteger, 31},
    {"Aux Isolate 3 5", 0, 105, 3, 5, K::LegacyInteger, 31},
    {"Bus Isolate 3 5", 0, 101, 3, 5, K::LegacyInteger, 31},
    {"VGroup Isolate 3 5", 0, 123, 3, 5, K::LegacyInteger, 31},
    {"Input VGroup 3 5", 0, 88, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Output VGroup 3 5", 0, 91, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Aux VGroup 3 5", 0, 92, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Bus VGroup 3 5", 0, 90, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Input Listen Enable 3 5", 0, 124, 3, 5, K::LegacySwitch, 3},
    {"Output Listen Enable 3 5", 0, 125, 3, 5, K::LegacySwitch, 3},
    {"Aux Listen Enable 3 5", 0, 126, 3, 5, K::LegacySwitch, 3},
    {"VGroup Listen Enable 3 5", 6, 0, 3, 5, K::LegacySwitch, 3},
    {"Input Listen Hold", 6, 1, 0, 0, K::LegacySwitch, 3},
    {"VGroup Listen Hold", 6, 37, 0, 0, K::LegacySwitch, 3},
    {"Input Meter 3", 1, 14, 3, 0, K::LegacyMeter, 12},
    {"Output Meter 3", 1, 38, 3, 0, K::LegacyMeter, 12},
    {"Aux Meter 3", 1, 45, 3, 0, K::LegacyMeter, 12},
    {"Input Clip 3", 2, 14, 3, 0, K::LegacySwitch, 3},
    {"Output Clip 3", 2, 38, 3, 0, K::LegacySwitch, 3},
    {"Aux Clip 3", 2, 45, 3, 0, K::LegacySwitch, 3},
    {"Input Delay 3", 0, 17, 3, 0, K::LegacyTenths, 24},
    {"Output Delay 3", 0, 41, 3, 0, K::LegacyTenths, 24},
    {"Aux Delay 3", 0, 48, 3, 0, K::LegacyTenths, 24},
    {"Input Delay Enable 3", 6, 38, 3, 0, K::LegacySwitch, 3},
    {"Output Delay Enable 3", 6, 39, 3, 0, K::LegacySwitch, 3},
    {"Aux Delay Enable 3", 6, 40, 3, 0, K::LegacySwitch, 3},
    {"Input Patch 3", 6, 23, 3, 0, K::LegacyOneBasedIndex, 25},
    {"Output Patch 3", 6, 24, 3, 0, K::LegacyOneBasedIndex, 25},
    {"Aux Patch 3", 6, 25, 3, 0, K::LegacyOneBasedIndex, 25},
    {"Input EQ Enable 3", 0, 106, 3, 0, K::LegacyInvertedSwitch, 3},
    {"Output EQ Enable 3", 0, 107, 3, 0, K::LegacyInvertedSwitch, 3},
    {"Aux EQ Enable 3", 0, 108, 3, 0, K::LegacyInvertedSwitch, 3},
    {"Input EQ Status 3", 6, 20, 3, 0, K::LegacyInteger, 1},
    {"Output EQ Status 3", 6, 21, 3, 0, K::LegacyInteger, 1},
    {"Aux EQ Status 3", 6, 22, 3, 0, K::LegacyInteger, 1},
    {"Input EQ BandEnable 3 5", 0, 109, 5, 3, K::LegacyInvertedSwitch, 3},
    {"Output EQ BandEnable 3 5", 0, 110, 5, 3, K::LegacyInvertedSwitch, 3},
    {"Aux EQ BandEnable 3 5", 0, 111, 5, 3, K::LegacyInvertedSwitch, 3},
    {"Input EQ Type 3 5", 0, 61, 5, 3, K::LegacyInteger, 33},
    {"Output EQ Type 3 5", 0, 65, 5, 3, K::LegacyInteger, 33},
    {"Aux EQ Type 3 5", 0, 69, 5, 3, K::LegacyInteger, 33},
    {"Input EQ Level 3 5", 0, 62, 5, 3, K::LegacyEQGain, 11},
    {"Output EQ Level 3 5", 0, 66, 5, 3, K::LegacyEQGain, 11},
    {"Aux EQ Level 3 5", 0, 70, 5, 3, K::LegacyEQGain, 11},
    {"Input EQ Frequency 3 5", 0, 63, 5, 3, K::LegacyHalfFrequency, 7},
    {"Output EQ Frequency 3 5", 0, 67, 5, 3, K::LegacyHalfFrequency, 7},
    {"Aux EQ Frequency 3 5", 0, 71, 5, 3, K::LegacyHalfFrequency, 7},
    {"Input EQ Q 3 5", 0, 64, 5, 3, K::LegacyHundredths, 6},
    {"Output EQ Q 3 5", 0, 68, 5, 3, K::LegacyHundredths, 6},
    {"Aux EQ Q 3 5", 0, 72, 5, 3, K::LegacyHundredths, 6},
    {"Input EQ Label 3 5", 6, 47, 5, 3, K::LegacyText, 16},
    {"Output EQ Label 3 5", 6, 48, 5, 3, K::LegacyText, 16},
    {"Aux EQ Label 3 5", 6, 49, 5, 3, K::LegacyText, 16},
    {"Input Dynamics BandEnable 3 5", 0, 18, 5, 3, K::LegacySwitch, 3},
    {"Output Dynamics BandEnable 3 5", 0, 25, 5, 3, K::LegacySwitch, 3},
    {"Aux Dynamics BandEnable 3 5", 0, 98, 5, 3, K::LegacySwitch, 3},
    {"Input Dynamics Type 3 5", 0, 19, 5, 3, K::LegacyInteger, 1},
    {"Output Dynamics Type 3 5", 0, 26, 5, 3, K::LegacyInteger, 1},
    {"Aux Dynamics Type 3 5", 0, 99, 5, 3, K::LegacyInteger, 1},
    {"Input Dynamics Threshold 3 5", 0, 20, 5, 3, K::LegacyFaderLevel, 12},
    {"Output Dynamics Threshold 3 5", 0, 53, 5, 3, K::LegacyFaderLevel, 12},
    {"Aux Dynamics Threshold 3 5", 0, 113, 5, 3, K::LegacyFaderLevel, 12},
    {"Input Dynamics AttackTime 3 5", 0, 21, 5, 3, K::LegacyInteger, 34},
    {"Output Dynamics AttackTime 3 5", 0, 54, 5, 3, K::LegacyInteger, 34},
    {"Aux Dynamics AttackTime 3 5", 0, 118, 5, 3, K::LegacyInteger, 34},
    {"Input Dynamics ReleaseTime 3 5", 0, 22, 5, 3, K::LegacyInteger, 34},
    {"Output Dynamics ReleaseTime 3 5", 0, 58, 5, 3, K::LegacyInteger, 34},
    {"Aux Dynamics ReleaseTime 3 5", 0, 119, 5, 3, K::LegacyInteger, 34},
    {"Input Dynamics Ratio 3 5", 0, 23, 5, 3, K::LegacyTenths, 5},
    {"Output Dynamics Ratio 3 5", 0, 59, 5, 3, K::LegacyTenths, 5},
    {"Aux Dynamics Ratio 3 5", 0, 120, 5, 3, K::LegacyTenths, 5},
    {"Input Dynamics Level 3 5", 0, 24, 5, 3, K::LegacyDynamicsLevel, 42},
    {"Output Dynamics Level 3 5", 0, 89, 5, 3, K::LegacyDynamicsLevel, 42},
    {"Aux Dynamics Level 3 5", 0, 121, 5, 3, K::LegacyDynamicsLevel, 42},
    {"Input Dynamics Hold 3 5", 6, 30, 5, 3, K::LegacyInteger, 44},
    {"Output Dynamics Hold 3 5", 6, 31, 5, 3, K::LegacyInteger, 44},
    {"Aux Dynamics Hold 3 5", 6, 32, 5, 3, K::LegacyInteger, 44},
    {"Input Dynamics Meter 3 5", 1, 23, 3, 5, K::LegacyDynamicsMeter, 12},
    {"Output Dynamics Meter 3 5", 1, 59, 3, 5, K::LegacyDynamicsMeter, 12},
    {"Aux Dynamics Meter 3 5", 1, 120, 3, 5, K::LegacyDynamicsMeter, 12},
    {"Input Dynamics Link Channel 3 5", 6, 41, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Output Dynamics Link Channel 3 5", 6, 42, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Aux Dynamics Link Channel 3 5", 6, 43, 3, 5, K::LegacyOneBasedIndex, 25},
    {"Input Dynamics Link Enable 3 5", 6, 44, 3, 5, K::LegacySwitch, 3},
    {"Output Dynamics Link Enable 3 5", 6, 45, 3, 5, K::LegacySwitch, 3},
    {"Aux Dynamics Link Enable 3 5", 6, 46, 3, 5, K::LegacySwitch, 3},
    {"Input Pan 3", 0, 11, 3, 0, K::LegacyPan, 4},
    {"Input Aux Level 3 5", 0, 57, 5, 3, K::LegacyFaderLevel, 12},
    {"Input Aux Pan 3 5", 0, 127, 3, 5, K::LegacyPan, 4},
    {"Input Aux EffectPre 3 5", 0, 56, 5, 3, K::LegacySwitch, 3},
    {"Input Assign Enable 3 5", 0, 51, 5, 3, K::LegacySwitch, 3},
    {"Input Assign Index 3 5", 0, 52, 5, 3, K::LegacyInteger, 25},
    {"Input Channel Enable 3", 6, 12, 3, 0, K::LegacySwitch, 3},
    {"Bus Output Level 3 5", 0, 55, 3, 5, K::LegacyFaderLevel, 12},

    // Labels and channel sets: slot 2 the category code.
    {"Input Label 9", 0, 1, 3, 9, K::LegacyText, 16},
    {"Bus Label 9", 0, 1, 5, 9, K::LegacyText, 16},
    {"Output Label 9", 0, 1, 7, 9, K::LegacyText, 16},
    {"Aux Label 9", 0, 1, 8, 9, K::LegacyText, 16},
    {"VGroup Label 9", 0, 1, 12, 9, K::LegacyText, 16},
    {"AMBR Label 9", 0, 1, 21, 9, K::LegacyText, 16},
    {"Input Active Channel Set 9", 6, 35, 14, 9, K::LegacyText, 16},
    {"Output Active Channel Set 9", 6, 35, 38, 9, K::LegacyText, 16},
    {"Aux Active Channel Set 9", 6, 35, 45, 9, K::LegacyText, 16},
    {"Bus Active Channel Set 9", 6, 35, 30, 9, K::LegacyText, 16},
    {"Input Channel Active 9", 6, 36, 14, 9, K::LegacySwitch, 3},
    {"Output Channel Active 9", 6, 36, 38, 9, K::LegacySwitch, 3},
    {"Aux Channel Active 9", 6, 36, 45, 9, K::LegacySwitch, 3},
    {"Bus Channel Active 9", 6, 36, 30, 9, K::LegacySwitch, 3},

    // System, time code and analog.
    {"System Level", 0, 2, 0, 0, K::LegacyFaderLevel, 12},
    {"System Trim", 0, 5, 0, 0, K::LegacyFaderLevel, 12},
    {"System Isolate 3 5", 6, 2, 3, 5, K::LegacyInteger, 31},
    {"System Mute", 6, 3, 0, 0, K::LegacySwitch, 3},
    {"System Aux Mute", 6, 6, 0, 0, K::LegacySwitch, 3},
    {"System Unknown", 6, 14, 0, 0, K::LegacyInteger, 1},
    {"System LowLevel FadeTime", 6, 18, 0, 0, K::LegacyTenths, 41},
    {"System TimeCode Enable", 6, 26, 0, 0, K::LegacySwitch, 3},
    {"System LowLevel Meter Server", 6, 29, 0, 0, K::LegacyText, 16},
    {"TimeCode", 6, 5, 0, 0, K::LegacyInteger, 1},
    {"Sonoplot TimeCode Enable", 6, 28, 0, 0, K::LegacySwitch, 3},
    {"Analog Input Scale 3", 6, 7, 3, 0, K::LegacyAnalogScale, 26},
    {"Analog Output Scale 3", 6, 8, 3, 0, K::LegacyAnalogScale, 26},
    {"Analog Aux Scale 3", 6, 9, 3, 0, K::LegacyAnalogScale, 26},
    {"Analog Input Phantom Enable 3", 6, 17, 3, 0, K::LegacySwitch, 3},

    // Automation.
    {"Automation Enable 3", 6, 10, 3, 0, K::LegacyInvertedSwitch, 3},
    {"Automation Active Duration 3", 6, 16, 3, 0, K::LegacyInteger, 1},
    {"Automation TimeCode Enable 3", 6, 27, 3, 0, K::LegacySwitch, 3},
    {"Automation Active CueEntry Index 3", 0, 117, 0, 3, K::LegacyIdOrNone, 10},
    {"Automation Next CueEntry Index 3", 0, 117, 1, 3, K::LegacyIdOrNone, 10},
    {"Automation Active CueList Size 3", 0, 117, 2, 3, K::LegacyIdOrNone, 10},
    {"Minimum Automation TickTime 3", 0, 117, 11, 3, K::LegacyInteger, 2},
    {"Maximum Automation TickTime 3", 0, 117, 13, 3, K::LegacyInteger, 2},
    {"Automation TickPeriod 3", 0, 117, 14, 3, K::LegacyInteger, 2},
    {"Automation Active CueList ID 3", 0, 117, 16, 3, K::LegacyIdOrNone, 10},
    {"Automation Active CueEntry ID 3", 0, 117, 17, 3, K::LegacyIdOrNone, 10},
    {"Automation Next CueEntry ID 3", 0, 117, 18, 3, K::LegacyIdOrNone, 10},
    {"Automation Active Cue ID 3", 0, 117, 19, 3, K::LegacyIdOrNone, 10},
    {"Automation Active Subcue ID 3", 0, 117, 20, 3, K::LegacyIdOrNone, 10},
    {"Automation Next Cue ID 3", 0, 117, 21, 3, K::LegacyIdOrNone, 10},
    {"Automation Status CueEntry ID 3", 0, 117, 22, 3, K::LegacyIdOrNone, 10},

    // DSPs and frames.
    {"DSP Checksum 3", 6, 15, 3, 0, K::LegacyInteger, 1},
    {"DSP Status Label 3", 6, 11, 3, 0, K::LegacyText, 16},
    {"DSP Track Count 3", 6, 33, 3, 0, K::LegacyInteger, 1},
    {"Frame Link 3 5", 6, 13, 3, 5, K::LegacyInteger, 1},
    {"Frame LowLevel Voltage 3 5", 6, 34, 3, 5, K::LegacyFiftieths, 14},
    {"Frame LowLevel Input 3 5", 6, 50, 3, 5, K::LegacySwitch, 3},
    {"Frame LowLevel Output 3 5", 6, 51, 3, 5, K::LegacySwitch, 3},
    {"Frame Drive Status 3 5", 5, 7, 3, 5, K::LegacyText, 16},
    {"Frame Drive Size 3 5", 5, 8, 3, 5, K::LegacyInt64, 38},
    {"Frame Drive Count 3 5", 5, 9, 3, 5, K::LegacyInt64, 38},

    // Bus trajectories and the Sonoplot map.
    {"Bus Position 3", 3, 1, 3, 0, K::LegacyBusPosition, 13},
    {"Bus Trajectory ID 3", 3, 2, 3, 0, K::LegacyOneBasedIndex, 10},
    {"Bus Trajectory Repetitions 3", 3, 3, 3, 0, K::LegacyRepetitions, 14},
    {"Bus Trajectory Duration 3", 3, 4, 3, 0, K::LegacyDurationTicks, 1},
    {"Bus Trajectory PositionPercent 3", 3, 5, 3, 0, K::LegacyPositionPercent, 15},
    {"Bus Trajectory Position 3", 3, 6, 3, 0, K::LegacyPositionTicks, 1},
    {"Bus Trajectory Rotation 3", 3, 7, 3, 0, K::LegacyOffsetTenThousandths, 9},
    {"Bus Trajectory Scale X 3", 3, 8, 3, 0, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Scale Y 3", 3, 8, 3, 1, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Scale Z 3", 3, 8, 3, 2, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Offset X 3", 3, 9, 3, 0, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Offset Y 3", 3, 9, 3, 1, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Offset Z 3", 3, 9, 3, 2, K::LegacyOffsetTenThousandths, 14},
    {"Bus Trajectory Rate 3", 3, 10, 3, 0, K::LegacyPositiveTenThousandths, 8},
    {"Bus Trajectory Pan 3", 3, 11, 3, 0, K::LegacyTrajectoryPan, 32},
    {"Bus Trajectory Divergence 3", 3, 12, 3, 0, K::LegacyPositiveTenThousandths, 15},
    {"Bus Trajectory Level 3", 3, 13, 3, 0, K::LegacyPositiveTenThousandths, 45},
    {"Bus Trajectory Enable 3", 3, 14, 3, 0, K::LegacySwitch, 3},
    {"Bus Sonoplot A 3", 3, 15, 3, 0, K::LegacyOneBasedIndex, 10},
    {"Bus Sonoplot B 3", 3, 15, 3, 1, K::LegacyOneBasedIndex, 10},
    {"Bus Trajectory Hold 3", 3, 16, 3, 0, K::LegacySwitch, 3},
    {"Bus Trajectory Isolate 3", 3, 17, 3, 0, K::LegacyInteger, 31},
    {"Set Bus Trajectory Repetitions 3", 7, 3, 3, 0, K::LegacyRepetitions, 14},
    {"Set Bus Trajectory Duration 3", 7, 4, 3, 0, K::LegacyDurationTicks, 1},
    {"Set Bus Trajectory PositionPercent 3", 7, 5, 3, 0, K::LegacyPositionPercent, 15},
    {"Set Bus Trajectory Position 3", 7, 6, 3, 0, K::LegacyPositionTicks, 1},

    // AMBR.
    {"AMBR Type 3", 4, 1, 3, 0, K::LegacyReverbType, 23, 1},
    {"AMBR Reverb Input Config 3", 4, 2, 3, 0, K::LegacyInteger, 1},
    {"AMBR Reverb Duration 3", 4, 3, 3, 0, K::LegacyThousandths, 19},
    {"AMBR Reverb Level 3", 4, 4, 3, 0, K::LegacyHundredths, 18},
    {"AMBR Reverb DeltaMax 3 5", 4, 5, 3, 5, K::LegacyThousandths, 20},
    {"AMBR Reverb ShapeFactor 3 5", 4, 6, 3, 5, K::LegacyFiveHundredths, 21},
    {"AMBR Reverb Damping Frequency 3 5", 4, 7, 3, 5, K::LegacyHalfFrequency, 7},
    {"AMBR Reverb Damping Level 3 5", 4, 8, 3, 5, K::LegacyHundredths, 18},
    {"AMBR EarlyReflection Input Config 3", 4, 9, 3, 0, K::LegacyInteger, 1},
    {"AMBR EarlyReflection Output Config 3", 4, 10, 3, 0, K::LegacyInteger, 1},
    {"AMBR EarlyReflection Frequency 3", 4, 11, 3, 0, K::LegacyHalfFrequency, 7},
    {"AMBR EarlyReflection Attenuation 3", 4, 12, 3, 0, K::LegacyHundredths, 18},
    {"AMBR Channel EarlyReflection Delay 3 5", 4, 13, 3, 5, K::LegacyInteger, 22},
    {"AMBR Channel Input 3 5", 4, 14, 3, 5, K::LegacyOneBasedIndex, 25},
    {"AMBR Channel Delay 3 5", 4, 15, 3, 5, K::LegacyInteger, 1},
    {"AMBR Channel Attenuation 3 5", 4, 19, 3, 5, K::LegacyFaderLevel, 12},
    {"AMBR Reverb Damping Type 3 5", 4, 20, 3, 5, K::LegacyInteger, 30},
    {"AMBR Channel EarlyReflection Level 3 5", 4, 21, 3, 5, K::LegacyFaderLevel, 12},
    {"AMBR Channel Mute 3 5", 4, 22, 3, 5, K::LegacySwitch, 3},
    {"AMBR Channel VGroup 3 5 0", 4, 23, 3, 5, K::LegacyOneBasedIndex, 25},
    {"AMBR Channel VGroup 3 5 1", 4, 24, 3, 5, K::LegacyOneBasedIndex, 25},
    {"AMBR Reverb Channel Count 3", 4, 25, 3, 0, K::LegacyInteger, 1},

    // Tapeloom, with its two master rows.
    {"Tapeloom Media Path 3", 5, 0, 3, 0, K::LegacyText, 16},
    {"Tapeloom Deck Media 3 5", 5, 1, 3, 5, K::LegacyMessageRef, 28},
    {"Tapeloom Deck Status 3 5", 5, 2, 3, 5, K::LegacyInteger, 36},
    {"Tapeloom Deck Duration 3 5", 5, 3, 3, 5, K::LegacyInt64, 29},
    {"Tapeloom Deck Position 3 5", 5, 4, 3, 5, K::LegacyInt64, 29},
    {"Tapeloom Track Duration 3 5", 5, 5, 3, 5, K::LegacyInt64, 29},
    {"Tapeloom Track Label 3 5", 5, 6, 3, 5, K::LegacyText, 16},
    {"Tapeloom Deck Label 3 5", 5, 10, 3, 5, K::LegacyText, 16},
    {"Tapeloom Track Count 3 5", 5, 11, 3, 5, K::LegacyInteger, 1},
    {"Tapeloom Track Path Media 3 5", 5, 12, 3, 5, K::LegacyText, 16},
    {"Tapeloom Memory 3", 5, 13, 3, 0, K::LegacyInteger, 1},
    {"Tapeloom Maximum Memory 3", 5, 14, 3, 0, K::LegacyInteger, 1},
    {"Tapeloom Channel Deck 3 5", 5, 15, 3, 5, K::LegacyInteger, 1},
    {"Tapeloom Channel Count 3 5", 5, 16, 3, 5, K::LegacyInteger, 1},
    {"Tapeloom Deck Isolate 3 5", 5, 17, 3, 5, K::LegacySwitch, 3},
    {"Master Tapeloom Deck Isolate 3", 5, 18, 3, 0, K::LegacySwitch, 3},
    {"Tapeloom DSP 3", 5, 19, 3, 0, K::LegacyPercentFloor, 15},
    {"Tapeloom Recording Path 3", 5, 20, 3, 0, K::LegacyText, 16},
    {"Tapeloom Track Loopback 3 5", 5, 21, 3, 5, K::LegacyInt64, 29},
    {"Tapeloom TimeCode Enable 3", 5, 22, 3, 0, K::LegacySwitch, 3},
    {"Tapeloom Track ShapeFactor 3 5", 5, 23, 3, 5, K::LegacyMessageRef, 28},
    {"Tapeloom ShapeFactor Status 3", 5, 24, 3, 0, K::LegacyInteger, 1},
    {"Tapeloom Deck Hold 3 5", 5, 25, 3, 5, K::LegacySwitch, 3},
    {"Master Tapeloom Deck Hold 3", 5, 26, 3, 0, K::LegacySwitch, 3},
    {"Tapeloom Media Track Path Set 3", 5, 27, 3, 0, K::LegacyMessageRef, 28},
    {"Tapeloom Media Track Path ShapeFactor 3", 5, 28, 3, 0, K::LegacyMessageRef, 28},
    {"Tapeloom Track Path Label 3", 5, 29, 3, 0, K::LegacyMessageRef, 28},
    {"Tapeloom Track Media Status 3", 5, 30, 3, 0, K::LegacyMessageRef, 28},
};
// clang-format on

int WordCount(const char* text) {
  // Counts the places where a word starts, so runs of spaces add nothing and an empty text gives
  // 0. "Input Isolate 3 5" has starts at I, I, 3 and 5 and gives 4. Only the space character
  // separates words, and an index counts like a keyword, which is why the texts must spell out
  // every index.
  int n = 0;
  for (const char* p = text; *p != '\0'; p++) {
    // The test for the start of the text must come first: it keeps p[-1] from being read before
    // the first character.
    if (*p != ' ' && (p == text || p[-1] == ' ')) n++;
  }
  return n;
}

// Each case goes through both layers, the Convert functions and the Match functions, because only
// a match reveals the row number and the kind, while only a conversion reports the class for its
// direction. The expected legacy address also serves as the input for the way back, so an error in
// one direction can't be cancelled by the same error in the other.
TEST(LegacyAddressMap, EveryRowConvertsToTheFramesAndBack) {
  // Row numbers reached by keyword search. The set holds a number once however many cases reach
  // it, so a row that no case reaches leaves it smaller than the table and fails the comparison
  // after the loop.
  std::set<int> rowsSeen;
  for (const MapCase& c : kCases) {
    // All cases share the same checks, so without this trace a failure would not say which address
    // it belongs to.
    SCOPED_TRACE(c.text);
    const ControlPointAddress address = Addr(c.text);
    // The legacy address is built from the numbers in the case, never from a result of the map.
    // For "Input Level 3" it is type 0, parameter 14, index 3 and 0.
    const ControlPointAddress legacy = Legacy(c.type, c.param, c.slot2, c.slot3);
    const int length = WordCount(c.text);

    // Starts from ones, not zeros, so that a slot the conversion forgets to write shows up: slots
    // 4 to 7 of a legacy address must be zero, and a leftover 1 there makes the comparison fail.
    ControlPointAddress out(1, 1, 1, 1, 1, 1, 1, 1);
    // No case expects -1, so a class that is never written can't pass by chance.
    int cls = -1;
    // The return value is the pattern length in keyword slots, not in legacy slots: "AMBR Channel
    // VGroup 3 5 0" gives 6 although its legacy address uses four. EXPECT rather than ASSERT lets
    // the address and class checks below still report when the length is wrong.
    EXPECT_EQ(length, ConvertToLegacy(address, out, nullptr, nullptr, &cls));
    EXPECT_EQ(legacy, out) << Text(out);
    EXPECT_EQ(c.cls, cls);

    LegacyAddressMatch match;
    // ASSERT, because the lines below read match, which a failed search leaves as it was. Going on
    // would put row -1 into the set and hide a missing row in the final count. The price is that
    // the first failure here ends the whole test, so later cases are not tried.
    ASSERT_EQ(length, MatchKeywordAddress(address, match));
    // Comparing names rather than enum values makes a failure print the two kinds in readable
    // form.
    EXPECT_STREQ(GetLegacyValueKindName(c.kind), GetLegacyValueKindName(match.kind));
    rowsSeen.insert(match.row);

    // Ones again, for the same reason: the keyword address must have zeros after its pattern, so
    // every slot past the last word has to be written on the way back too.
    ControlPointAddress back(1, 1, 1, 1, 1, 1, 1, 1);
    int clsBack = -1;
    // Takes the expected legacy address, not out, so this direction is still judged on its own
    // when the conversion above went wrong.
    EXPECT_EQ(length, ConvertFromLegacy(legacy, back, nullptr, nullptr, &clsBack));
    EXPECT_EQ(address, back) << Text(back);
    // For "AMBR Type 3" this expects 1 and not 23. For a case without its own clsBack, the class
    // must be the same in both directions.
    EXPECT_EQ((c.clsBack >= 0) ? c.clsBack : c.cls, clsBack);

    LegacyAddressMatch fromMatch;
    // ASSERT again guards the reads of fromMatch below. A fresh match object is used so that
    // nothing from the keyword search can stand in for a result of this one.
    ASSERT_EQ(length, MatchLegacyAddress(legacy, fromMatch));
    // Both searches must land on the same row, not merely on equal addresses. This also means the
    // rows found from the legacy side need no set of their own.
    EXPECT_EQ(match.row, fromMatch.row);
    EXPECT_EQ(match.kind, fromMatch.kind);
  }
  // Nothing in the map is left unchecked, and the list above names no row twice over.
  EXPECT_EQ(static_cast<size_t>(GetNumLegacyAddressRows()), rowsSeen.size());
}

// "Input Delay Enable 3" and "Input Delay 3" agree in their first two words and then differ: one
// row has the keyword Enable where the other has an index. An index slot is matched by any value,
// so the order in which the rows are tried decides the outcome.
TEST(LegacyAddressMap, KeywordRowsWinOverIndexRowsOfTheSamePrefix) {
  LegacyAddressMatch match;
  // Were the index row tried first, Enable would be taken for the index and the length could not
  // be 4. Expecting 4 together with type 6, parameter 38 shows that the longer keyword row was
  // chosen.
  ASSERT_EQ(4, MatchKeywordAddress(Addr("Input Delay Enable 3"), match));
  EXPECT_EQ(Legacy(6, 38, 3, 0), match.address);
  // The other side of the rule: 3 is not the keyword Enable, so the search must go on to the index
  // row. The match object is reused, and ASSERT stops the test before the address of the first
  // search could be compared as if it were new.
  ASSERT_EQ(3, MatchKeywordAddress(Addr("Input Delay 3"), match));
  EXPECT_EQ(Legacy(0, 17, 3, 0), match.address);
}

// Several keyword addresses can share one legacy address, so these don't return as they left. The
// test fixes which of them the way back picks, which matters because a reply from the frames may
// then carry another address than the one sent.
TEST(LegacyAddressMap, SelectorSlotsThatDifferBetweenTheDirections) {
  struct Case {
    const char* text;
    ControlPointAddress legacy;  // towards the frames
    const char* back;            // what the legacy address gives from the frames
  };
  // ID has no code of its own in slot 3 and goes out as 0, which reads back as A. A last VGroup
  // slot of 7 uses parameter 24 just as 1 does, so it returns as 1; only parameter 23 returns as
  // 0. The 9 after TimeCode lies beyond the pattern: it still reaches slot 2 on the way out, but
  // is dropped on the way back.
  const Case cases[] = {
      {"Bus Sonoplot ID 2", Legacy(3, 15, 2, 0), "Bus Sonoplot A 2"},
      {"AMBR Channel VGroup 3 5 7", Legacy(4, 24, 3, 5), "AMBR Channel VGroup 3 5 1"},
      {"TimeCode 9", Legacy(6, 5, 9, 0), "TimeCode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ControlPointAddress out;
    // Only success is asked for here; the addresses carry the point of these cases, and the exact
    // lengths are covered by the main table.
    EXPECT_LT(0, ConvertToLegacy(Addr(c.text), out, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.legacy, out) << Text(out);
    ControlPointAddress back;
    // Reads the legacy address from the case, so the way back is checked even if the conversion
    // above gave something else.
    EXPECT_LT(0, ConvertFromLegacy(c.legacy, back, nullptr, nullptr, nullptr));
    EXPECT_EQ(Addr(c.back), back) << Text(back);
  }
}

// The two directions treat unknown selector codes differently. From the frames the address is
// accepted with Unknown in the selector slot, so the other slots still come through; towards the
// frames the same address must be refused, since Unknown has no code to send.
TEST(LegacyAddressMap, UnknownCodesFromTheFramesComeBackAsUnknownAndGoNowhere) {
  struct Case {
    ControlPointAddress legacy;
    const char* text;
  };
  // Axis codes 0, 1 and 2 are X, Y and Z, so 3 is the first unknown one and 200 lies far outside.
  // The channel set and channel active rows know categories 14, 30, 38 and 45. Code 12 is a valid
  // category for labels, yet is unknown here, so the two sets of codes must not be merged.
  const Case cases[] = {
      {Legacy(3, 8, 4, 3), "Bus Trajectory Scale Unknown 4"},
      {Legacy(3, 9, 4, 200), "Bus Trajectory Offset Unknown 4"},
      {Legacy(6, 35, 12, 7), "Unknown Active Channel Set 7"},
      {Legacy(6, 36, 0, 7), "Unknown Channel Active 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ControlPointAddress back;
    // Success is required although the code is unknown; the index beside it, such as 4 in the
    // first case, must survive.
    EXPECT_LT(0, ConvertFromLegacy(c.legacy, back, nullptr, nullptr, nullptr));
    EXPECT_EQ(Addr(c.text), back) << Text(back);
    // Filled with four different values so that the last check can tell whether a refused
    // conversion wrote any of them.
    ControlPointAddress out = Legacy(1, 2, 3, 4);
    // Converts the address just received rather than one parsed from the text, so this follows the
    // path of something that came from the frames and is sent back.
    EXPECT_EQ(-1, ConvertToLegacy(back, out, nullptr, nullptr, nullptr));
    // A failed conversion must leave the output as the caller had it, with no half-written legacy
    // address.
    EXPECT_EQ(Legacy(1, 2, 3, 4), out);
  }
}

// Type 7 has rows of its own only for parameters 3 to 6. Other parameters are looked up under type
// 3, and the result is an ordinary keyword address that no longer shows it came in as type 7.
TEST(LegacyAddressMap, TypeSevenBeyondTheSetRowsReadsAsTypeThree) {
  ControlPointAddress back;
  // Parameter 2 has no Set row, so 7, 2 reads as 3, 2. The length is 4, that of "Bus Trajectory ID
  // 6", with no Set in front.
  EXPECT_EQ(4, ConvertFromLegacy(Legacy(7, 2, 6, 0), back, nullptr, nullptr, nullptr));
  EXPECT_EQ(Addr("Bus Trajectory ID 6"), back);
  EXPECT_EQ(3, ConvertFromLegacy(Legacy(7, 1, 5, 0), back, nullptr, nullptr, nullptr));
  EXPECT_EQ(Addr("Bus Position 5"), back);
  ControlPointAddress out;
  // The fallback works in one direction only: the address read from type 7 goes back out as type
  // 3.
  EXPECT_EQ(4, ConvertToLegacy(Addr("Bus Trajectory ID 6"), out, nullptr, nullptr, nullptr));
  EXPECT_EQ(Legacy(3, 2, 6, 0), out);
  // Parameter 3 exists under both types, and the Set row must win over the fallback. Falling back
  // too early would give "Bus Trajectory Repetitions 5" with length 4 instead of 5.
  EXPECT_EQ(5, ConvertFromLegacy(Legacy(7, 3, 5, 0), back, nullptr, nullptr, nullptr));
  EXPECT_EQ(Addr("Set Bus Trajectory Repetitions 5"), back);
  // Parameter 100 has no row under type 7 or type 3, so the fallback must end in failure and not
  // in some nearby row.
  EXPECT_EQ(-1, ConvertFromLegacy(Legacy(7, 100, 5, 0), back, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace vexo
