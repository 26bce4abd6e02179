// GuardedMasterToggleButtonWidget.h: a master toggle (address Master, category, ...) that acts on
// every configured channel of its category. It takes input only once the mixer configuration has
// arrived and only while the set right is granted for every configured channel; the operator can
// lock it from its context menu, and a locked master ignores presses and wears a yellow frame.
// Toggles whose address does not start with Master are never guarded.
#ifndef VEXO_WIDGETS_GUARDEDMASTERTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_GUARDEDMASTERTOGGLEBUTTONWIDGET_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class GuardedMasterToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  GuardedMasterToggleButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                                  IPageController* pageController, QWidget* parent);
  GuardedMasterToggleButtonWidget(const QString& offLabel, const QString& onLabel,
                                  IControlPointValueUpdateGateway* gateway,
                                  IPageController* pageController, QWidget* parent);

  // Stores a changed lock, tells the window when the operator changed it, and redraws.
  void SetMasterLocked(bool locked, bool byUser);
  bool IsMasterLocked() const { return _masterLocked; }
  // Recomputes whether the master may be toggled, then whether the button takes input.
  void UpdateIsMasterToggleAllowed();
  bool IsMasterToggleAllowed() const { return _masterToggleAllowed; }

  void AccessPoliciesChanged() override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  bool ShouldAcceptUserInput() const override;

 signals:
  void UserChangedMasterLockState(bool isMasterLocked);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private slots:
  void PopupMenuItemSelected(int a, int b, int menuID);

 private:
  void Init();
  bool ComputeIsMasterToggleAllowed() const;

  ProxySingleAddressSubscriber _lockConfigSubscriber;
  bool _masterToggleAllowed = false;
  bool _masterLocked = false;
};

}  // namespace vexo

#endif
