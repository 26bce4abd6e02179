// PageViewTestSupport.h: a page view for tests whose strips are all of one kind, over the inputs
// and a secondary key the test chooses, and the application of a test in its own process.
#ifndef VEXO_WINDOWS_PAGEVIEWTESTSUPPORT_H
#define VEXO_WINDOWS_PAGEVIEWTESTSUPPORT_H

#include <QApplication>

#include "app/controlpoints/KZTokens.h"
#include "app/windows/VexoPageView.h"

namespace vexo {
namespace testing {

// Strip is built with (gateway, page controller, parent). The primary pager shows 4 strips; the
// pager across them shows 2 cells.
template <typename Strip>
class OneKindPageView : public VexoPageView {
 public:
  OneKindPageView(IControlPointValueUpdateGateway* strip, IControlPointValueUpdateGateway* view,
                  bool horizontalStrips, const ControlPointAddress& secondaryKey)
      : VexoPageView(strip, view, horizontalStrips, true, horizontalStrips ? 2 : 4, 16,
                     horizontalStrips, 4, 16, nullptr),
        _gateway(strip),
        _secondaryKey(secondaryKey) {}
  ControlPointAddress GetIndexKey(unsigned long which, long&) const override {
    return (which == 0) ? ControlPointAddress(kz::Input) : _secondaryKey;
  }
  VexoPageStrip* CreateStrip(QWidget* parent) override {
    return new Strip(_gateway, this, parent);
  }

 private:
  IControlPointValueUpdateGateway* _gateway;
  ControlPointAddress _secondaryKey;
};

// The application of a test that runs in its own process.
struct OwnApplication {
  int argc = 1;
  char name[10] = "pagetest";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

}  // namespace testing
}  // namespace vexo

#endif
