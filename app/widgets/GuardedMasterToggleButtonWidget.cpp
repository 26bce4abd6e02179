/*
 * Guards a master toggle with two independent flags. Permission is computed from the mixer
 * configuration, the subscribed address and the access rights, is recomputed when one of them
 * changes, and feeds ShouldAcceptUserInput. The lock is set from the context menu or by the owner
 * and is tested in the mouse press handler. A left press therefore has to pass the lock before it
 * reaches the base class.
 */
#include "app/widgets/GuardedMasterToggleButtonWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/widgets/MasterAddressing.h"

namespace vexo {

// Menu ids: the item's id is the new lock state.
static constexpr int kMenuUnlock = 0;
static constexpr int kMenuLock = 1;

GuardedMasterToggleButtonWidget::GuardedMasterToggleButtonWidget(
    const QString& label, IControlPointValueUpdateGateway* gateway,
    IPageController* pageController, QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pageController, parent),
      _lockConfigSubscriber(this, gateway, nullptr, kDisableBitHidden) {
  Init();
}

GuardedMasterToggleButtonWidget::GuardedMasterToggleButtonWidget(
    const QString& offLabel, const QString& onLabel, IControlPointValueUpdateGateway* gateway,
    IPageController* pageController, QWidget* parent)
    : VexoToggleButtonWidget(offLabel, onLabel, gateway, pageController, parent),
      _lockConfigSubscriber(this, gateway, nullptr, kDisableBitHidden) {
  Init();
}

void GuardedMasterToggleButtonWidget::Init() {
  _lockConfigSubscriber.SetBaseAddress(ControlPointAddress(kz::System, kz::Config));
}

// Drops the Master slot, then puts each configured index of the category into the first index slot
// and asks for the set right. With indices 0 to 2 it asks about 2, 1 and 0 and stops at the first
// refusal. A missing mapping or index slot refuses; an empty index list passes.
bool GuardedMasterToggleButtonWidget::ComputeIsMasterToggleAllowed() const {
  const ControlPointAddress& subscribed = GetSubscribedAddress();
  if (subscribed[0] != kz::Master) return true;
  const ControlPointValue& cv = _lockConfigSubscriber.GetRawValue();
  if ((cv.GetType() != CPV_TYPE_CONFIG) || !cv.GetConfig()()) return false;
  ControlPointAddress channel = WithoutFirstSlot(subscribed);
  const int32 indexSlot = channel.GetNthIndexSlot(0);
  if (indexSlot < 0) return false;
  const IndexRangeSet* ranges = cv.GetConfig()->GetSingleMapping(ControlPointAddress(subscribed[1]));
  if (ranges == nullptr) return false;
  korvel::Queue<int16> indices;
  if (ranges->UnpackValues(indices) != korvel::B_NO_ERROR) return false;
  IControlPointValueUpdateGateway* g = GetMixerGateway();
  for (int32 i = static_cast<int32>(indices.GetNumItems()) - 1; i >= 0; i--) {
    // The same address object is reused, since only its index slot differs between channels.
    channel.SetSlot(static_cast<uint32>(indexSlot), indices[static_cast<uint32>(i)]);
    if (!g->IsAccessAllowed(kAccessRightSetControlPoints, &channel)) return false;
  }
  return true;
}

void GuardedMasterToggleButtonWidget::UpdateIsMasterToggleAllowed() {
  // The flag must be stored first, because ShouldAcceptUserInput reads it.
  _masterToggleAllowed = ComputeIsMasterToggleAllowed();
  UpdateIsAcceptingUserInput();
}

bool GuardedMasterToggleButtonWidget::ShouldAcceptUserInput() const {
  return _masterToggleAllowed && VexoToggleButtonWidget::ShouldAcceptUserInput();
}

void GuardedMasterToggleButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                               const ControlPointValue& value) {
  // Configuration updates end here and are not passed to the base class as a button value. The
  // recomputation reads the subscriber's stored value, not the argument.
  if ((address[0] == kz::System) && (address[1] == kz::Config)) {
    UpdateIsMasterToggleAllowed();
    return;
  }
  VexoToggleButtonWidget::ControlPointValueUpdated(address, value);
}

void GuardedMasterToggleButtonWidget::ChangeSubscribedAddressTo(
    const ControlPointAddress& address) {
  // The base class goes first so that the recomputation sees the new address.
  VexoToggleButtonWidget::ChangeSubscribedAddressTo(address);
  UpdateIsMasterToggleAllowed();
}

void GuardedMasterToggleButtonWidget::AccessPoliciesChanged() {
  VexoToggleButtonWidget::AccessPoliciesChanged();
  UpdateIsMasterToggleAllowed();
}

void GuardedMasterToggleButtonWidget::SetMasterLocked(bool locked, bool byUser) {
  // An unchanged state returns early, so setting the same lock again emits no signal and causes no
  // repaint.
  if (locked == _masterLocked) return;
  _masterLocked = locked;
  if (byUser) emit UserChangedMasterLockState(locked);
  UpdateUserInterface();
  update();
}

void GuardedMasterToggleButtonWidget::PopupMenuItemSelected(int, int, int menuID) {
  // Without this test a negative id would count as unlock, since it differs from kMenuLock.
  if (menuID < 0) return;
  SetMasterLocked(menuID == kMenuLock, true);
}

void GuardedMasterToggleButtonWidget::mousePressEvent(QMouseEvent* e) {
  // The right button is handled before the lock test; otherwise a locked master could not be
  // unlocked from its menu.
  if (e->button() == Qt::RightButton) {
    e->accept();
    const QString what = QString::fromUtf8(WithoutFirstSlot(GetSubscribedAddress()).ToString(true).Cstr());
    auto* menu = new VexoPopupMenu(true, this, SLOT(PopupMenuItemSelected(int, int, int)), this);
    menu->InsertItem(QStringLiteral("Lock %1 Buttons").arg(what), kMenuLock, !_masterLocked);
    menu->InsertItem(QStringLiteral("Unlock %1 Buttons").arg(what), kMenuUnlock, _masterLocked);
    menu->Go(0, 0, -1);
    return;
  }
  if (_masterLocked) {
    // Accepting the event keeps the swallowed press from propagating to the parent widget.
    e->accept();
    return;
  }
  VexoToggleButtonWidget::mousePressEvent(e);
}

void GuardedMasterToggleButtonWidget::paintEvent(QPaintEvent* e) {
  VexoToggleButtonWidget::paintEvent(e);
  if (!_masterLocked) return;
  QPainter p(this);
  p.setPen(Qt::yellow);
  // Drawn after the base class so the frame lies on top. A one pixel pen paints one column beyond
  // the given width: at width 40 the outer frame spans columns 0 to 39, the inner 1 to 38.
  p.drawRect(0, 0, width() - 1, height() - 1);
  p.drawRect(1, 1, width() - 3, height() - 3);
}

void GuardedMasterToggleButtonWidget::showEvent(QShowEvent* e) {
  VexoToggleButtonWidget::showEvent(e);
  // Must pair with hideEvent, which sets the same bit, or the configuration subscriber would stay
  // disabled after the button is shown again.
  _lockConfigSubscriber.ClearDisableBit(kButtonHiddenBitIndex);
}

void GuardedMasterToggleButtonWidget::hideEvent(QHideEvent* e) {
  VexoToggleButtonWidget::hideEvent(e);
  _lockConfigSubscriber.SetDisableBit(kButtonHiddenBitIndex);
}

}  // namespace vexo
