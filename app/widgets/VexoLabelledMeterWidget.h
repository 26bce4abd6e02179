// VexoLabelledMeterWidget.h: a text label with a horizontal bar painted behind its text, filled
// from the left to the control point's normalized level (load and link figures of the status
// rows). It repaints whole on every update, shows grey while it has no level, and adds nothing to
// captured subcues. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOLABELLEDMETERWIDGET_H
#define VEXO_WIDGETS_VEXOLABELLEDMETERWIDGET_H

#include <QColor>
#include <QLabel>

#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoLabelledMeterWidget : public VexoStandardWrapper<QLabel> {
  Q_OBJECT

 public:
  VexoLabelledMeterWidget(const QString& text, IControlPointValueUpdateGateway* gateway,
                          IPageController* pageController, QWidget* parent);
  VexoLabelledMeterWidget(IControlPointValueUpdateGateway* gateway,
                          IPageController* pageController, QWidget* parent);

  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  // Black behind a green bar here; subclasses colour a figure by its own thresholds.
  virtual void GetColors(QColor& background, QColor& bar) const;
  void UpdateUserInterface() override;

  // The normalized level drawn: -1.0 with a disable bit set or without a float value.
  float GetLevel() const;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace vexo

#endif
