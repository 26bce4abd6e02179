// PFLToggleButtonWidget.h: a channel's pre-fade (or after-fade) listen toggle. It takes input only
// when the mixer configuration has listen outputs enough for its listen index, and, when asked to
// watch it, shows "*" in yellow while virtual-group listen is on.
#ifndef VEXO_WIDGETS_PFLTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_PFLTOGGLEBUTTONWIDGET_H

#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class PFLToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  PFLToggleButtonWidget(const QString& label, bool watchListenEnable, bool afterFade,
                        int16 listenIndex, IControlPointValueUpdateGateway* gateway,
                        IPageController* pageController, QWidget* parent);

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  bool ShouldAcceptUserInput() const override;

  bool IsListenAllowed() const { return _listenAllowed; }

 private:
  // Whether the configuration's listen outputs of this button's kind count more than twice the
  // listen index (a mono output counts 2, a side of a stereo pair 1).
  bool CountsEnoughListenOutputs(const ControlPointValue& config) const;

  bool _afterFade;
  bool _listenAllowed = false;
  int16 _listenIndex;
  QString _defaultLabel;
};

}  // namespace vexo

#endif
