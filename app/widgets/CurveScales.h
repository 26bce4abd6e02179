// CurveScales.h: what the curve displays share: their frequency scale (ten octaves from 20 Hz,
// labelled "20" up to 999 Hz and "1.3K" above) and the channels a drag with Shift or Ctrl
// reaches through the page controller's index.
#ifndef VEXO_WIDGETS_CURVESCALES_H
#define VEXO_WIDGETS_CURVESCALES_H

#include <QString>
#include <functional>

#include "app/gateways/IndexedPageController.h"

namespace vexo {

// The frequency of scale line n (20 Hz doubled n times).
inline int GetOctaveScaleFrequency(unsigned long n) { return 20 << n; }
// "%1" up to 999 Hz, else thousands with one rounded decimal ("1.3K", "20.5K").
QString GetFrequencyScaleLabel(int hertz);

// Calls add for each channel a drag of shown reaches besides (or with) itself: with Shift the
// shown channel and its pair partner (the next list entry at an even position, the one before at
// an odd one), with Ctrl every channel of the list. The list is the controller's selection when
// askSelection is set, else all its channels. A selection without the shown channel (or null, or
// empty) yields nothing, or, with allWithoutShown, the whole index. Nothing without a controller
// or without both modifiers off.
void ForEachFanOutChannel(const IndexedPageController* controller, int16 shown, bool shift,
                          bool control, bool askSelection, bool allWithoutShown,
                          const std::function<void(int16)>& add);

}  // namespace vexo

#endif
