#include "app/widgets/CurveScales.h"

namespace vexo {

QString GetFrequencyScaleLabel(int hertz) {
  if (hertz <= 999) return QString::number(hertz);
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
      const uint32 partner = ((j % 2) == 0) ? j + 1 : j - 1;
      if (partner < list->GetNumItems()) add(static_cast<int16>((*list)[partner]));
      return;
    }
  }
}

}  // namespace vexo
