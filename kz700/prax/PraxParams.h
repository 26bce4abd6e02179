// PraxParams.h: the frame's parameter hub. Every read of a control point goes through
// PV44GetValue and every write through PV44SetValue or PV44SetValueWithFade: a spec space (0
// parameters, 1 meters, 2 clip indicators, 4 and 6 the acoustic-enhancement and extended values)
// and a control-point spec {category, index0, index1}. Before the mixer is configured only the
// points OKAY_TO_CHECK_PARAM_AUX lets through are reached. This file also keeps the category
// and space labels, the isolate map and the fill-procedure map that PRAX_Init builds, the
// string parameters (short labels), the low-level fade time, the analog input settings and the
// project checksum, and the row fills and fill procedures that recall ranges of channels.
#ifndef KZ700_PRAX_PRAXPARAMS_H
#define KZ700_PRAX_PRAXPARAMS_H

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/prax/PraxMixerVectors.h"

namespace prax {

// Labels: the category's or space's name, "<unknown>" out of range or without one.
const char* GetCategoryLabel(int32 category);
const char* GetSpecSpaceLabel(int32 space);

// PRAX_Init: the fill-procedure map (fourteen procedures under space 0), the isolate map and
// the low-level fade time 106; the argument is ignored.
void PRAX_Init(int32 ignored);

// The isolate map: per category the manual-isolate category that guards it (255 none) and
// whether its channel is index1 (1) or index0 (0).
extern uint8 IsolateMap_isoCat[256];
extern uint8 IsolateMap_channelIndex[256];

// The fill procedures, by space and category (null where none).
using PRAX_FillProc = void (*)(const FillProcInfo& info);
constexpr int PRAX_FILLPROC_SPACES = 8;
constexpr int PRAX_FILLPROC_CATEGORIES = 128;
extern PRAX_FillProc prax_fillproc_map[PRAX_FILLPROC_SPACES][PRAX_FILLPROC_CATEGORIES];

// Reads: true when the point exists and *value (and *text, when given and the point has one;
// at least 32 bytes, PRAX_EXTENDED_TEXT_BYTES for space 6) was written.
bool PV44GetValue(int32 space, const PV44ControlPointSpec& spec, float* value, char* text = nullptr);
bool PV44GetParamValue(const PV44ControlPointSpec& spec, float* value, char* text = nullptr);
bool KZGetMeterValue(const PV44ControlPointSpec& spec, float* value);
bool KZGetClipValue(const PV44ControlPointSpec& spec, float* value);
// KZSetClipValue: value 0 clears the clip indicator of an input, output or aux output level
// point; any other value does nothing. KZSetAllClipValues: value 0 clears channels 0..511.
void KZSetClipValue(const PV44ControlPointSpec& spec, int32 value);
void KZSetAllClipValues(int32 type, int32 value);
// The extended values (PraxExtended.cpp); a text pointer given has room for
// PRAX_EXTENDED_TEXT_BYTES.
bool PV44GetParamValueEx(const PV44ControlPointSpec& spec, uint32* value, char* text = nullptr);
void PV44SetParamValueEx(const PV44ControlPointSpec& spec, int32 value, const char* text = nullptr);

// Writes: out-of-range indices and missing vectors are ignored, as are writes the configuration
// check refuses. The float forms truncate toward zero.
void PV44SetValue(int32 space, const PV44ControlPointSpec& spec, float value,
                  const char* text = nullptr);
void PV44SetValueWithFade(int32 space, const PV44ControlPointSpec& spec, float value,
                          const char* text, uint32 wait, uint32 fade, int32 owner);
void PV44SetParamValue(const PV44ControlPointSpec& spec, int32 value, const char* text = nullptr);
// PV44SetParamValueWithFade: levels, matrix and aux-send levels and pans fade; every other
// category is written at once.
void PV44SetParamValueWithFade(const PV44ControlPointSpec& spec, int32 value, int32 wait,
                               int32 fade, const char* text, int32 owner);
// PV44FillParamRow: one value for every channel of a category.
void PV44FillParamRow(const PV44ControlPointSpec& spec, int32 value);

// FillRangeFix: a copy of info with its ranges lowered to the counts; false when a count is 0,
// else whether rangeA (or else rangeB) of info is non-empty.
bool FillRangeFix(const FillProcInfo& in, FillProcInfo* out, uint32 countA, uint32 countB);
// SetPFLBit: one bit of a PFL set; without hold a new PFL is exclusive.
void SetPFLBit(int32 index, int32 on, BoolVector* v, int32 hold, int32* count);

// The string parameters: key (category, a, b); no text removes the record.
void SetStringParam(int32 category, int32 a, int32 b, const char* text);
bool GetStringParam(int32 category, int32 a, int32 b, float* value, char* text);

// The low-level fade time in tenths of a millisecond (106 at start).
void SetLowLevelFadeTime(int32 tenthsOfMs);
int32 GetLowLevelFadeTime();

void UpdateInputMeterPlugInTrims(int32 input);
bool GetAnalogAttenuation(int32 type, int32 index, float* value);
void SetAnalogAttenuation(int32 type, int32 index, float value);
bool GetAnalogInputPhantomPowerEnabled(int32 index, float* value);
void SetAnalogInputPhantomPowerEnabled(int32 index, float value);

void SetProjectCounter(uint32 counter);
// GetProjectChecksum: 0 while there is no show document.
uint32 GetProjectChecksum();

// The PRAX subsystem's poll statistics (timer counts) that misc items 11 to 13 report; nothing
// fills them in the simulated frame.
extern uint32 prax_poll_stats[4];

// The fill procedures.
void PRAX_FillProc_cpMetaTrim(const FillProcInfo& info);
void PRAX_FillProc_cpPan(const FillProcInfo& info);
void PRAX_FillProc_cpInputLevel(const FillProcInfo& info);
void PRAX_FillProc_cpBusLevel(const FillProcInfo& info);
void PRAX_FillProc_cpOutputLevel(const FillProcInfo& info);
void PRAX_FillProc_cpAuxOutLevel(const FillProcInfo& info);
void PRAX_FillProc_cpMatrixlevel(const FillProcInfo& info);
void PRAX_FillProc_cpAuxLevel(const FillProcInfo& info);
void PRAX_FillProc_cpMetaFaderLevel(const FillProcInfo& info);
void PRAX_FillProc_cpInputTrim(const FillProcInfo& info);
void PRAX_FillProc_cpGroupTrim(const FillProcInfo& info);
void PRAX_FillProc_cpOutputTrim(const FillProcInfo& info);
void PRAX_FillProc_cpAuxOutTrim(const FillProcInfo& info);
void PRAX_FillProc_cpAuxOutPan(const FillProcInfo& info);

}  // namespace prax

#endif
