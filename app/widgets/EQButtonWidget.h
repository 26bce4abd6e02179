// EQButtonWidget.h: the small button of a masters strip that opens the channel's processing
// window. Its text names the processing the mixer configuration gives the channel ("EQ", else
// "DY" for dynamics, else "DL" for a delay, else nothing), its face shows the channel's EQ
// status bits, and a click emits the channel index. It changes no control point, so the access
// policy does not matter to it; without any processing it is disabled.
//
// Its subscribed address is (category, EQ, Status, channel); it also follows the mixer
// configuration at {System, Config} for as long as it exists.
#ifndef VEXO_WIDGETS_EQBUTTONWIDGET_H
#define VEXO_WIDGETS_EQBUTTONWIDGET_H

#include "app/controlpoints/Config.h"
#include "app/widgets/VexoButtonWidget.h"

namespace vexo {

class EQButtonWidget : public VexoButtonWidget {
  Q_OBJECT

 public:
  EQButtonWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                 QWidget* parent);

  // Recomputes which processing the channel has, then input acceptance, face and text.
  void CheckConfig();
  // True when the configuration maps address's category and one of the mapping's source ranges
  // holds channel.
  static bool HasDoubleMap(const Config& config, const ControlPointAddress& address, int16 channel);

  void UpdateUserInterface() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // The button contributes no value to a capture.
  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  bool ShouldAcceptUserInput() const override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;
  // "Jump to" and the sections it has, or "Jump to EQ (disabled)".
  QString GetToolTipText(const QPoint& pos) const override;

  bool HasEQ() const { return _hasEQ; }
  bool HasDynamics() const { return _hasDynamics; }
  bool HasDelay() const { return _hasDelay; }
  // The face for a status bit mask in the current colour set; null without any processing.
  static QColor StatusColor(int32 status);

 signals:
  void UserClickedEQ(int16 which);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private slots:
  void Clicked();

 private:
  bool AnySection() const { return _hasEQ || _hasDynamics || _hasDelay; }

  ConfigRef _config;
  bool _hasEQ = false;
  bool _hasDynamics = false;
  bool _hasDelay = false;
};

}  // namespace vexo

#endif
