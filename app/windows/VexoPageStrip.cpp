#include "app/windows/VexoPageStrip.h"

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"

namespace vexo {

VexoPageStrip::VexoPageStrip(IControlPointValueUpdateGateway* stripGateway,
                             IControlPointValueUpdateGateway* ownGateway,
                             IPageController* pageController, QWidget* parent)
    : QWidget(parent),
      IControlPointValueSubscriber(ownGateway, false),
      _stripGateway((stripGateway != nullptr) ? stripGateway : GetDummyMixerGateway()),
      _pageController(pageController) {}

bool VexoPageStrip::UpdateCells(const StripIndexList*, uint32, uint32, bool&) { return false; }

}  // namespace vexo
