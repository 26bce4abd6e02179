// VexoLabelWidget.h: a plain-text label that shows one string control point (other consoles'
// names could carry markup, so the text is never read as rich text). Labels add nothing to
// captured subcues.
#ifndef VEXO_WIDGETS_VEXOLABELWIDGET_H
#define VEXO_WIDGETS_VEXOLABELWIDGET_H

#include <QLabel>

#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoLabelWidget : public VexoStandardWrapper<QLabel> {
  Q_OBJECT

 public:
  VexoLabelWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                  QWidget* parent);

  status_t AddValuesForSubcue(AddressValueTable& table, uint32 flags) const override;
  // The value's text for a string, an empty text for every other type.
  void UpdateUserInterface() override;

 protected:
  // Shows v's text when it is a string, else an empty text.
  void SetTextFromValue(const ControlPointValue& v);
};

}  // namespace vexo

#endif
