// MasterSelectToggleButtonWidget.h: the master select of a channel category (address Master,
// category, Select, ...). Switched on, it switches off the select of every configured channel of
// its category in one call right after its own change; switched off it sends only its own value.
#ifndef VEXO_WIDGETS_MASTERSELECTTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_MASTERSELECTTOGGLEBUTTONWIDGET_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class MasterSelectToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  // configGateway carries the mixer configuration (null: the dummy gateway).
  MasterSelectToggleButtonWidget(IControlPointValueUpdateGateway* configGateway,
                                 const QString& label, IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent);

  status_t SendValuesToServer(const IControlPointAddressSet& addresses,
                              IControlPointValueSet& values) override;

  const SingleAddressSubscriber& GetConfigSubscriber() const { return _configSubscriber; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // Switches off the selects of every configured channel of the category.
  void DeselectChannels();

  ProxySingleAddressSubscriber _configSubscriber;
};

}  // namespace vexo

#endif
