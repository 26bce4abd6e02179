/*
 * Turns drags and axis values on a curve into channels, pixels, labels and sent values, using free
 * functions that keep no state between calls. ForEachFanOutChannel reports channels through a
 * callback, AddSettableAddress filters addresses into a queue, and SendDraggedValue sends one
 * value to that queue. The queue and the value table belong to the caller.
 */
#include "app/widgets/CurveScales.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"

namespace vexo {

QString GetFrequencyScaleLabel(int hertz) {
  if (hertz <= 999) return QString::number(hertz);
  // Adding 50 before dividing by 100 rounds to the nearest tenth: 1280 gives 1 and (280 + 50) /
  // 100 = 3, so "1.3K".
  return QStringLiteral("%1.%2K").arg(hertz / 1000).arg((hertz % 1000 + 50) / 100);
}

namespace {

bool ListHolds(const StripIndexList& list, int16 channel) {
  for (uint32 j = 0; j < list.GetNumItems(); j++) {
    if (static_cast<int16>(list[j]) == channel) return true;
  }
  return false;
}

}  // namespace

void ForEachFanOutChannel(const IndexedPageController* controller, int16 shown, bool shift,
                          bool control, bool askSelection, bool allWithoutShown,
                          const std::function<void(int16)>& add) {
  if ((controller == nullptr) || !(shift || control)) return;
  const StripIndexList* list = controller->GetControllerIndex(askSelection);
  if (askSelection) {
    if (allWithoutShown) {
      if (list == nullptr) return;
      // An empty selection, or one that lacks the shown channel, is swapped for the full index.
      if ((list->GetNumItems() == 0) || !ListHolds(*list, shown)) {
        list = controller->GetControllerIndex(false);
      }
    } else if ((list != nullptr) && !ListHolds(*list, shown)) {
      list = nullptr;
    }
  }
  for (uint32 j = 0; (list != nullptr) && (j < list->GetNumItems()); j++) {
    const int16 u = static_cast<int16>((*list)[j]);
    const bool pair = shift && (u == shown);
    if (control || pair) add(u);
    if (pair) {
      // Positions 0 and 1 pair up, as do 2 and 3. Subtracting happens at odd j alone, so it cannot
      // wrap below zero; the last entry of an odd-length list has no partner and goes alone.
      const uint32 partner = ((j % 2) == 0) ? j + 1 : j - 1;
      if (partner < list->GetNumItems()) add(static_cast<int16>((*list)[partner]));
      return;
    }
  }
}

// The lower bound is applied last, so lo wins when lo exceeds hi.
int ClampPixel(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

int ToPixel(double v) {
  // Casting NaN or an out-of-range double to int is undefined, hence this test and the pinning
  // before the cast.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::max(-1.0e6, std::min(1.0e6, std::trunc(v))));
}

status_t AddSettableAddress(const IControlPointValueUpdateGateway& gateway,
                            korvel::Queue<ControlPointAddress>& queue, bool requireSubscribed,
                            const ControlPointAddress& address) {
  // The right "Set Control Points".
  if (!gateway.IsAccessAllowed(0, &address)) return korvel::B_ERROR;
  if (requireSubscribed && (gateway.GetSubscribedLocalValue(address) == nullptr)) {
    return korvel::B_ERROR;
  }
  return queue.AddTail(address);
}

void SendDraggedValue(IControlPointValueUpdateGateway& gateway,
                      korvel::Queue<ControlPointAddress>& list, const ControlPointAddress& own,
                      float value, korvel::Hashtable<ControlPointAddress, ControlPointValue>& values,
                      IControlPointValueSubscriber* originator) {
  // An own address added here stays in the caller's list; if it is refused, the list stays empty
  // and nothing is sent.
  if (list.GetNumItems() == 0) (void)AddSettableAddress(gateway, list, false, own);
  ControlPointValue v;
  v.SetFloat(value);
  if (gateway.IsAccessAllowed(0, &own)) (void)values.Put(own, v);
  if (list.GetNumItems() == 0) return;
  ListAddressSet addresses(&list);
  ListValueSet sent(v);
  (void)gateway.SetControlPointValues(addresses, sent, originator, 0);
}

bool ShowCurveToolTip(QWidget* widget, QEvent* e,
                      const std::function<QString(const QPoint&)>& text) {
  if (e->type() != QEvent::ToolTip) return false;
  const QHelpEvent* he = static_cast<QHelpEvent*>(e);
  QToolTip::showText(he->globalPos(), text(he->pos()), widget);
  return true;
}

}  // namespace vexo
