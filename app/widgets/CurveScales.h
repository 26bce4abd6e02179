// CurveScales.h: what the curve displays share: their frequency scale (ten octaves from 20 Hz,
// labelled "20" up to 999 Hz and "1.3K" above) and the channels a drag with Shift or Ctrl
// reaches through the page controller's index, pixel conversions, the settable-address check of
// their drags, the local store and send of a dragged value, and their tooltips.
#ifndef VEXO_WIDGETS_CURVESCALES_H
#define VEXO_WIDGETS_CURVESCALES_H

#include <QPoint>
#include <QString>
#include <functional>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QEvent;
class QWidget;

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

int ClampPixel(int v, int lo, int hi);
// trunc(v) as a pixel, pinned to +-1e6; 0 for a value that is not finite.
int ToPixel(double v);

// Appends address unless the gateway refuses right 0 ("Set Control Points") on it, or
// requireSubscribed is set and the gateway holds no subscribed value for it; -1 when refused.
status_t AddSettableAddress(const IControlPointValueUpdateGateway& gateway,
                            korvel::Queue<ControlPointAddress>& queue, bool requireSubscribed,
                            const ControlPointAddress& address);
// Sends value to every address of list (own alone when the list is empty and own is settable),
// as one value with originator and flags 0; stores it in values under own first when own may be
// set.
void SendDraggedValue(IControlPointValueUpdateGateway& gateway,
                      korvel::Queue<ControlPointAddress>& list, const ControlPointAddress& own,
                      float value, korvel::Hashtable<ControlPointAddress, ControlPointValue>& values,
                      IControlPointValueSubscriber* originator);
// For a tooltip event: shows text(position) at its global position and returns true; false for
// any other event.
bool ShowCurveToolTip(QWidget* widget, QEvent* e,
                      const std::function<QString(const QPoint&)>& text);

}  // namespace vexo

#endif
