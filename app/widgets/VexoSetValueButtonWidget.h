// VexoSetValueButtonWidget.h: a button that writes one stored value to its control point
// (transport commands, mode buttons). With disable-when-set it greys out while the point holds
// the value; without, every click sends the value again. Its value archive (a right-press drag)
// carries the stored value, and it takes part in no other archive, so a capture of a whole
// widget group leaves it out.
#ifndef VEXO_WIDGETS_VEXOSETVALUEBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOSETVALUEBUTTONWIDGET_H

#include "app/widgets/VexoButtonWidget.h"

namespace vexo {

// The addresses holder's own subcue values would give, each put into table with value (a value
// button's stored value instead of the current one); -1 when one cannot be collected or put.
status_t PutOwnAddressesWithValue(const SingleAddressSubscriber& holder, uint32 flags,
                                  const ControlPointValue& value, AddressValueTable& table);

class VexoSetValueButtonWidget : public VexoButtonWidget {
  Q_OBJECT

 public:
  VexoSetValueButtonWidget(bool disableWhenSet, const QString& label,
                           const ControlPointValue& value, IControlPointValueUpdateGateway* gateway,
                           IPageController* pageController, QWidget* parent);

  bool ShouldAcceptUserInput() const override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Only during a press on the button: the addresses with the stored value.
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  // Only during a press on the button the subscriber's archive; else 0 and nothing written.
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;

  const ControlPointValue& GetStoredValue() const { return _value; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private slots:
  void Clicked();

 private:
  ControlPointValue _value;
  bool _pressing = false;
  bool _disableWhenSet;
};

}  // namespace vexo

#endif
