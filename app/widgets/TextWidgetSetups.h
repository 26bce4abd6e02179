// TextWidgetSetups.h: ready-made set-ups of a text widget for one kind of value: wait and fade
// times, pan and decibels. Each gives the widget its normalizer and display normalizer, the mouse
// travel that sweeps its range, and where stated its bar style, width template and alignment,
// and returns the widget. GUI thread only.
#ifndef VEXO_WIDGETS_TEXTWIDGETSETUPS_H
#define VEXO_WIDGETS_TEXTWIDGETSETUPS_H

#include "app/widgets/VexoTextWidget.h"

namespace vexo {

VexoTextWidget* SetupTextWidgetForWaitFade(VexoTextWidget* w);
// Centred, sized for "-88.88", tinted at its minimum.
VexoTextWidget* SetupTextWidgetForPan(VexoTextWidget* w);
// decimals 0, 1 or 2 set the width template "+88", "+88.8" or "+88.88" (and the suffix); other
// decimals keep the template the widget has. signedStyle tints at the minimum, else a vertical
// bar.
VexoTextWidget* SetupTextWidgetForDecibels(VexoTextWidget* w, bool signedStyle, uint32 decimals,
                                           const char* suffix);

}  // namespace vexo

#endif
