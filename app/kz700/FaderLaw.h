// FaderLaw.h: the frames' fader law between a level in dB and a fader position in tenths of a
// millimetre (0 at the bottom of the 100 mm travel, 1000 at +10 dB, 760 at 0 dB). Pure functions.
#ifndef VEXO_KZ700_FADERLAW_H
#define VEXO_KZ700_FADERLAW_H

namespace vexo {

// ConvertDBtoMM: the fader position of a level. Four straight segments from the top (+10 dB,
// 2.4 mm per dB down to -10 dB, 1.2 to -40, 0.6 to -60, 0.1 to -90); -90 dB and below, and NaN,
// give 0. There is no upper clamp short of the int32 range: +20 dB gives 1240, which the frames
// take as a fader pushed past the top. The bool is not read; it stands beside ConvertMMtoDB's.
long ConvertDBtoMM(float db, bool clampToTop);

// ConvertMMtoDB: the level of a fader position, the inverse of ConvertDBtoMM on its four
// segments (within float precision). With clampToTop, positions at or above 1000 give exactly
// +10 dB; without it, positions above the top extend the first segment (1240 gives +20 dB).
// Positions between 0 and 10 (exclusive) read as -100 to -90 dB; 0 and below read as -90 dB.
float ConvertMMtoDB(long mm, bool clampToTop);

}  // namespace vexo

#endif
