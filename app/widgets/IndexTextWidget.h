// IndexTextWidget.h: a channel number field. The control point counts channels from 0, the
// operator from 1: index 0 shows as "1", typing 12 sends 11, and a negative or unset index (no
// channel) shows as a blank. An entry that is no number restores the shown value and sends
// nothing. GUI thread only.
#ifndef VEXO_WIDGETS_INDEXTEXTWIDGET_H
#define VEXO_WIDGETS_INDEXTEXTWIDGET_H

#include "app/widgets/VexoTextWidget.h"

namespace vexo {

// The data type key of index fields.
constexpr int32 kIndexDataTypeKey = 10;

class IndexTextWidget : public VexoTextWidget {
  Q_OBJECT

 public:
  using VexoTextWidget::VexoTextWidget;

  QString GetStringFromValue(const ControlPointValue& raw) const override;
  ControlPointValue GetValueFromString(const QString& text) const override;
  // The centre (0) is taken as the minimum, as -1 is.
  void MoveToExtreme(int which) override;
  int32 GetDefaultDataTypeKey() const override { return kIndexDataTypeKey; }
};

}  // namespace vexo

#endif
