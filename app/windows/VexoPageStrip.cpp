#include "app/windows/VexoPageStrip.h"

#include <map>
#include <string>

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"

namespace vexo {

VexoPageStrip::VexoPageStrip(const ControlPointAddress& selectBase, int position,
                             IControlPointValueUpdateGateway* stripGateway,
                             IControlPointValueUpdateGateway* ownGateway,
                             IPageController* pageController, QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(ownGateway, false),
      _stripGateway((stripGateway != nullptr) ? stripGateway : GetDummyMixerGateway()),
      _pageController(pageController),
      _selectWatcher(_stripGateway, pageController, 0, this) {
  (void)_selectWatcher.SetSelectBase(selectBase, position);
}

VexoPageLabelToggleButtonWidget* VexoPageStrip::CreateStripSelectButton(QWidget* parent,
                                                                        bool patchable,
                                                                        short indexType) {
  const ControlPointAddress& base = _selectWatcher.GetBaseAddress();
  const int32 n = static_cast<int32>(base.GetSignificantLength());
  VexoPageLabelToggleButtonWidget* button =
      patchable ? new VexoPatchablePageLabelToggleButtonWidget(indexType, n, GetMixerGateway(),
                                                               _stripGateway, _pageController,
                                                               parent)
                : new VexoPageLabelToggleButtonWidget(indexType, n, _stripGateway,
                                                      _pageController, parent);
  button->setObjectName(QStringLiteral("stripsel"));
  // The watcher refused a base without room for the channel: the button binds nothing either.
  if (n < static_cast<int32>(kControlPointAddressSlots)) {
    button->SetPageDelta(0, _selectWatcher.GetPageDelta(0));
    button->SetPageDelta(1, _selectWatcher.GetPageDelta(1));
    button->SetBaseAddress(base);
  }
  button->SetColors(QColor(Qt::green), GetSelectButtonBackgroundColor());
  connect(button, &VexoPageLabelToggleButtonWidget::PageLabelContextMenuRequested, this,
          &VexoPageStrip::PageLabelContextMenuRequested);
  return button;
}

void VexoPageStrip::CheckFocusTraversalLinks(VexoPageStrip* previous) {
  if (!_focusLinksPending || (previous == nullptr)) return;
  LinkWidgetsTabFocusTo(*previous, *this);
  _focusLinksPending = false;
}

void VexoPageStrip::LinkWidgetsTabFocusTo(QWidget& from, QWidget& to) {
  auto tabbable = [](QWidget* w) {
    const Qt::FocusPolicy p = w->focusPolicy();
    return ((p == Qt::TabFocus) || (p == Qt::StrongFocus)) ? dynamic_cast<SingleAddressSubscriber*>(w)
                                                           : nullptr;
  };
  std::map<std::string, QWidget*> targets;
  for (QWidget* w : to.findChildren<QWidget*>()) {
    SingleAddressSubscriber* s = tabbable(w);
    if (s == nullptr) continue;
    const ControlPointAddress key = s->GetCategoryKey();
    if (key.GetSlot(0) != 0) targets[key.ToString().Cstr()] = w;
  }
  for (QWidget* w : from.findChildren<QWidget*>()) {
    SingleAddressSubscriber* s = tabbable(w);
    if (s == nullptr) continue;
    const auto it = targets.find(s->GetCategoryKey().ToString().Cstr());
    if (it != targets.end()) QWidget::setTabOrder(w, it->second);
  }
}

bool VexoPageStrip::UpdateCells(const StripIndexList*, uint32, uint32, bool&) { return false; }

}  // namespace vexo
