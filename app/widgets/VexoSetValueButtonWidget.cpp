/*
 * Sends one stored value on each accepted click and takes input only when the point has a value
 * and, if so configured, a different one. Value updates and clicks both lead back to that
 * decision, so the enabled state follows the point. A flag raised during the press handler lets
 * the button contribute its stored value to a drag and to no other capture.
 * PutOwnAddressesWithValue also serves the button that writes several points.
 */
#include "app/widgets/VexoSetValueButtonWidget.h"

#include <QMouseEvent>

namespace vexo {

// SetValue flags: skip an equal value and keep the change local.
static constexpr uint32 kMirrorFlags = 10;

VexoSetValueButtonWidget::VexoSetValueButtonWidget(bool disableWhenSet, const QString& label,
                                                   const ControlPointValue& value,
                                                   IControlPointValueUpdateGateway* gateway,
                                                   IPageController* pageController,
                                                   QWidget* parent)
    : VexoButtonWidget(label, gateway, pageController, parent),
      _value(value),
      _disableWhenSet(disableWhenSet) {
  connect(this, SIGNAL(clicked()), this, SLOT(Clicked()));
  setAcceptDrops(false);
  setFocusPolicy(Qt::TabFocus);
}

// Without a value the button stays disabled in both modes, as there is nothing yet to compare or
// replace.
bool VexoSetValueButtonWidget::ShouldAcceptUserInput() const {
  return VexoButtonWidget::ShouldAcceptUserInput() && HasAllNecessaryValueData() &&
         (!_disableWhenSet || (GetDisplayValue() != _value));
}

void VexoSetValueButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                        const ControlPointValue& value) {
  VexoButtonWidget::ControlPointValueUpdated(address, value);
  // Runs after the base class has taken in the value, because the decision reads the display
  // value.
  if (address == GetSubscribedAddress()) UpdateIsAcceptingUserInput();
}

void VexoSetValueButtonWidget::Clicked() {
  // Unset first, so that a value the point already holds is sent again.
  if (!_disableWhenSet && (GetDisplayValue() == _value)) SetValue(ControlPointValue(), kMirrorFlags);
  SetValue(_value, 0);
  // SetValue has already changed the display value, so with disable-when-set the button greys out
  // at once, before the mixer answers.
  UpdateIsAcceptingUserInput();
}

void VexoSetValueButtonWidget::mousePressEvent(QMouseEvent* e) {
  _pressing = true;
  VexoButtonWidget::mousePressEvent(e);
  _pressing = false;
}

// Only the keys of the collected table are used; its current values are replaced by value. Entries
// already in table stay, and so do those put before a failure.
status_t PutOwnAddressesWithValue(const SingleAddressSubscriber& holder, uint32 flags,
                                  const ControlPointValue& value, AddressValueTable& table) {
  AddressValueTable own;
  // The qualified name bypasses the virtual call. A plain call would reach the button's own
  // AddValuesForSubcue, which calls this function again without end.
  if (holder.SingleAddressSubscriber::AddValuesForSubcue(own, flags) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (auto it = own.GetIterator(); it.HasData();) {
    if (table.Put(*it.GetNextKey(), value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t VexoSetValueButtonWidget::AddValuesForSubcue(AddressValueTable& table,
                                                      uint32 flags) const {
  // Success with nothing added, so a capture that includes this button goes on undisturbed.
  if (!_pressing) return korvel::B_NO_ERROR;
  return PutOwnAddressesWithValue(*this, flags, _value, table);
}

status_t VexoSetValueButtonWidget::SaveValueToArchive(korvel::Message& archive,
                                                      uint32 flags) const {
  if (!_pressing) return korvel::B_NO_ERROR;
  return VexoButtonWidget::SaveValueToArchive(archive, flags);
}

}  // namespace vexo
