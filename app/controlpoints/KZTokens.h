// KZTokens.h: the keyword tokens of the frames' keyword table by name, for code that decides on
// the address grammar. The values are fixed by the table (token = position - 128) and travel in
// flattened addresses, so they never change.
#ifndef VEXO_CONTROLPOINTS_KZTOKENS_H
#define VEXO_CONTROLPOINTS_KZTOKENS_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {
namespace kz {
// These values are written out by hand, and nothing in this header ties them to _kztokens. Both
// must agree: Level is -94 here because it stands at position 34 there. If they differ, code would
// decide on another keyword than the one that is parsed and printed.
constexpr korvel::int16 Minimum = -128;
constexpr korvel::int16 Maximum = -127;
constexpr korvel::int16 Analog = -126;
constexpr korvel::int16 Set = -125;
constexpr korvel::int16 Average = -124;
constexpr korvel::int16 Master = -123;
constexpr korvel::int16 WaitTime = -122;
constexpr korvel::int16 FadeTime = -121;
// The first token that is not a prefix. The five values from -120 to -116 have no keyword but
// still fall in the prefix range, so a comparison with kLastPrefixToken covers them too.
constexpr korvel::int16 System = -115;
constexpr korvel::int16 Input = -114;
constexpr korvel::int16 Output = -113;
constexpr korvel::int16 Aux = -112;
constexpr korvel::int16 VGroup = -111;
constexpr korvel::int16 Bus = -110;
constexpr korvel::int16 Sonoplot = -109;
constexpr korvel::int16 TimeCode = -108;
constexpr korvel::int16 Automation = -107;
constexpr korvel::int16 Frame = -106;
constexpr korvel::int16 AMBR = -105;
constexpr korvel::int16 Tapeloom = -104;
constexpr korvel::int16 PageGroup = -103;
// The values -102 to -96 between PageGroup and Config are unused, and the translator refuses them.
// From here to Command at -68 the tokens follow each other without a gap.
constexpr korvel::int16 Config = -95;
constexpr korvel::int16 Level = -94;
constexpr korvel::int16 Trim = -93;
constexpr korvel::int16 Solo = -92;
constexpr korvel::int16 Mute = -91;
constexpr korvel::int16 Invert = -90;
constexpr korvel::int16 Pan = -89;
constexpr korvel::int16 Meter = -88;
constexpr korvel::int16 Clip = -87;
constexpr korvel::int16 EffectPre = -86;
constexpr korvel::int16 Isolate = -85;
constexpr korvel::int16 EQ = -84;
constexpr korvel::int16 Dynamics = -83;
constexpr korvel::int16 Assign = -82;
constexpr korvel::int16 Trajectory = -81;
constexpr korvel::int16 Label = -80;
constexpr korvel::int16 Select = -79;
constexpr korvel::int16 Reverb = -78;
constexpr korvel::int16 EarlyReflection = -77;
constexpr korvel::int16 Listen = -76;
constexpr korvel::int16 Deck = -75;
constexpr korvel::int16 Drive = -74;
constexpr korvel::int16 Loopback = -73;
constexpr korvel::int16 Count = -72;
constexpr korvel::int16 Phantom = -71;
constexpr korvel::int16 LowLevel = -70;
constexpr korvel::int16 Script = -69;
constexpr korvel::int16 Command = -68;
// -67 and -66 are unused. The run from here to Patch at -6 has no gap, so a value put in between
// would push the later ones off their table positions.
constexpr korvel::int16 Position = -65;
constexpr korvel::int16 PositionPercent = -64;
constexpr korvel::int16 Repetitions = -63;
constexpr korvel::int16 Duration = -62;
constexpr korvel::int16 Offset = -61;
constexpr korvel::int16 Scale = -60;
constexpr korvel::int16 Divergence = -59;
constexpr korvel::int16 Rotation = -58;
constexpr korvel::int16 Rate = -57;
constexpr korvel::int16 X = -56;
constexpr korvel::int16 Y = -55;
constexpr korvel::int16 Z = -54;
constexpr korvel::int16 Delay = -53;
constexpr korvel::int16 Timeout = -52;
constexpr korvel::int16 Active = -51;
constexpr korvel::int16 Next = -50;
constexpr korvel::int16 A = -49;
constexpr korvel::int16 B = -48;
constexpr korvel::int16 ID = -47;
// Names as general as Index, Size and Type are best written with kz:: in front, as the tests do
// with kz::Input, to keep them from clashing with other names.
constexpr korvel::int16 Index = -46;
constexpr korvel::int16 Size = -45;
constexpr korvel::int16 Hold = -44;
constexpr korvel::int16 TickTime = -43;
constexpr korvel::int16 TickPeriod = -42;
constexpr korvel::int16 Enable = -41;
constexpr korvel::int16 Channel = -40;
constexpr korvel::int16 BandEnable = -39;
constexpr korvel::int16 Type = -38;
constexpr korvel::int16 Frequency = -37;
constexpr korvel::int16 Q = -36;
constexpr korvel::int16 Threshold = -35;
constexpr korvel::int16 AttackTime = -34;
constexpr korvel::int16 ReleaseTime = -33;
constexpr korvel::int16 Ratio = -32;
constexpr korvel::int16 OutputGain = -31;
constexpr korvel::int16 DSP = -30;
constexpr korvel::int16 Memory = -29;
constexpr korvel::int16 Link = -28;
constexpr korvel::int16 ControlLag = -27;
constexpr korvel::int16 MixPoints = -26;
constexpr korvel::int16 Temperature = -25;
constexpr korvel::int16 Voltage = -24;
constexpr korvel::int16 Checksum = -23;
constexpr korvel::int16 Damping = -22;
constexpr korvel::int16 DeltaMax = -21;
constexpr korvel::int16 ShapeFactor = -20;
constexpr korvel::int16 Attenuation = -19;
// CueList, CueEntry and Cue are separate tokens, -18, -17 and -16. Parsing compares whole words,
// so the shorter name never stands in for the longer ones.
constexpr korvel::int16 CueList = -18;
constexpr korvel::int16 CueEntry = -17;
constexpr korvel::int16 Cue = -16;
constexpr korvel::int16 SubcueEntry = -15;
constexpr korvel::int16 Subcue = -14;
constexpr korvel::int16 Server = -13;
constexpr korvel::int16 Subscription = -12;
constexpr korvel::int16 Path = -11;
constexpr korvel::int16 Media = -10;
constexpr korvel::int16 Track = -9;
constexpr korvel::int16 Status = -8;
constexpr korvel::int16 Recording = -7;
constexpr korvel::int16 Patch = -6;
// A keyword of its own, which the word "unknown" parses to; a failed lookup is reported by the
// status, not by this value. It is the last token, at position 127, after the unused values -5 to
// -2. From 0 upwards the values are indices, so a test for a negative value tells keywords from
// indices.
constexpr korvel::int16 Unknown = -1;

// Tokens from -128 to -116 are prefixes that stand in front of an address of another kind.
constexpr korvel::int16 kLastPrefixToken = -116;

}  // namespace kz
}  // namespace vexo

#endif
