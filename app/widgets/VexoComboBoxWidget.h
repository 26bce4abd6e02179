// VexoComboBoxWidget.h: a combo box whose items are fixed values of one control point. Choosing an
// item (or stepping with Page Up and Page Down) sends its value; an arriving value makes current
// the last item with that value, or none when no item has it.
#ifndef VEXO_WIDGETS_VEXOCOMBOBOXWIDGET_H
#define VEXO_WIDGETS_VEXOCOMBOBOXWIDGET_H

#include <vector>

#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoComboBoxWidget : public VexoStandardWrapper<VexoComboBox> {
  Q_OBJECT

 public:
  // placeholder is kept but not shown.
  VexoComboBoxWidget(const QString& placeholder, IControlPointValueUpdateGateway* gateway,
                     IPageController* pageController, QWidget* parent);

  void UpdateUserInterface() override;
  int32 GetDefaultDataTypeKey() const override;

  // Appends an item; a null tooltip gives the item none.
  void AddState(const QString& text, const ControlPointValue& value,
                const QString& tooltip = QString());
  const QString& GetPlaceholderText() const { return _placeholder; }
  size_t GetNumStates() const { return _states.size(); }

 public slots:
  void SelectionChanged(int index);

 private:
  std::vector<ControlPointValue> _states;
  QString _placeholder;
};

}  // namespace vexo

#endif
