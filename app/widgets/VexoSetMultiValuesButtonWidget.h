// VexoSetMultiValuesButtonWidget.h: a button that writes one stored value to its control point
// and to further control points that follow its paging (for instance one that switches off every
// master solo at once). The further addresses are given relative to the base address and are
// moved by the page delta (the subscribed address minus the base address). With
// disable-when-satisfied the button takes input only while at least the minimum number of its
// points hold a value other than the stored one; it never takes input without a further address
// the access policy lets it set. Like the set-value button, it archives only while pressed.
#ifndef VEXO_WIDGETS_VEXOSETMULTIVALUESBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOSETMULTIVALUESBUTTONWIDGET_H

#include "app/widgets/VexoButtonWidget.h"

namespace vexo {

class VexoSetMultiValuesButtonWidget : public VexoButtonWidget {
  Q_OBJECT

 public:
  VexoSetMultiValuesButtonWidget(unsigned long minimumDifferingCount, bool disableWhenSatisfied,
                                 const QString& label, const ControlPointValue& value,
                                 IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent);

  // Adds a further address (relative to the base address), unset until its first value; 0, or
  // -1 when it cannot be stored.
  status_t PutAdditionalAddress(const ControlPointAddress& address);
  // Every further address moved by (address - base address), each with the stored value.
  status_t GetEffectiveAddressesFor(const ControlPointAddress& address,
                                    AddressValueTable& table) const;

  bool HasAllNecessaryValueData() const override;
  bool ShouldAcceptUserInput() const override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // The own address and the further ones are subscribed and unsubscribed together; the removal
  // drops the further addresses as they were subscribed.
  status_t AddMixerSubscription(const ControlPointAddress& address) override;
  status_t RemoveMixerSubscription(const ControlPointAddress& address) override;
  // Only during a press: the own and the further addresses, with the stored value.
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  // The base text, then one line block per further address.
  QString GetToolTipText(const QPoint& pos) const override;

  const ControlPointValue& GetStoredValue() const { return _value; }
  int GetDifferingCount() const { return _differingCount; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private slots:
  void Clicked();

 private:
  // The subscribed address minus the base address.
  ControlPointAddress PageDelta() const;
  bool Differs(const ControlPointValue& v) const;

  int _differingCount = 0;
  unsigned long _minimumDifferingCount;
  ControlPointValue _value;
  AddressValueTable _additional;
  // The further addresses as last subscribed.
  AddressValueTable _subscribedAdditional;
  bool _pressing = false;
  bool _disableWhenSatisfied;
};

}  // namespace vexo

#endif
