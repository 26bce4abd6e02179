// AnalogScaleSpinBoxWidget.h: the spin box of an analog input's scale in dBu, bound to
// {Analog, type, Scale, index}. Its states are +6, +16 and +26, or with the extended range every
// step from -57 to +15 and then +16 and +26; the extended range is on for the channels that the
// mixer configuration ({System, Config}, which the box follows on its own) lists under
// {Analog, Analog, type}. The box takes input only on channels of a known configuration's
// {Analog, type} mapping. Typed texts are a sign and up to two digits; a typed number picks the
// nearest state; an empty text or a lone sign restores the shown state and sends nothing.
#ifndef VEXO_WIDGETS_ANALOGSCALESPINBOXWIDGET_H
#define VEXO_WIDGETS_ANALOGSCALESPINBOXWIDGET_H

#include "app/controlpoints/Config.h"
#include "app/widgets/VexoSpinBoxWidget.h"

namespace vexo {

class AnalogScaleSpinBoxWidget : public VexoSpinBoxWidget {
  Q_OBJECT

 public:
  AnalogScaleSpinBoxWidget(IControlPointValueUpdateGateway* gateway,
                           IPageController* pageController, QWidget* parent);

  // A state "+v" (v >= 1) or "v" whose value is the float v.
  void AddValue(int v);
  // Rebuilds the states when b differs from the current range; sends nothing while doing so.
  void SetHasExtraValues(bool b);
  bool HasExtraValues() const { return _extraValues; }

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Also switches the extended range for the channel shown.
  bool ShouldAcceptUserInput() const override;
  void PagesChanged(const PageIndexOffsets& offsets) override;

  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;

 private:
  void BuildStates(bool extra);

  ConfigRef _config;
  bool _extraValues = false;
};

}  // namespace vexo

#endif
