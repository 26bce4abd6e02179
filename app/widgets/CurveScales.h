// CurveScales.h: what the curve displays share of their frequency scale: ten octaves from 20 Hz,
// labelled "20" up to 999 Hz and "1.3K" above.
#ifndef VEXO_WIDGETS_CURVESCALES_H
#define VEXO_WIDGETS_CURVESCALES_H

#include <QString>

namespace vexo {

// The frequency of scale line n (20 Hz doubled n times).
inline int GetOctaveScaleFrequency(unsigned long n) { return 20 << n; }
// "%1" up to 999 Hz, else thousands with one rounded decimal ("1.3K", "20.5K").
QString GetFrequencyScaleLabel(int hertz);

}  // namespace vexo

#endif
