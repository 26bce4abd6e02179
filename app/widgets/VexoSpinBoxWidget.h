// VexoSpinBoxWidget.h: a spin box whose integer is the index of one of a list of fixed values of a
// control point; each state has its text. Page Up and Page Down step the index (and send the
// state's value), the arrow keys and Tab are left to the parent; an arriving value shows the last
// state with that value (the first state when none has it, the no-state text without states).
#ifndef VEXO_WIDGETS_VEXOSPINBOXWIDGET_H
#define VEXO_WIDGETS_VEXOSPINBOXWIDGET_H

#include <QSpinBox>
#include <QStringList>
#include <vector>

#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoSpinBoxWidget : public VexoStandardWrapper<QSpinBox> {
  Q_OBJECT

 public:
  VexoSpinBoxWidget(const QString& noStateText, IControlPointValueUpdateGateway* gateway,
                    IPageController* pageController, QWidget* parent);

  void UpdateUserInterface() override;
  int32 GetDefaultDataTypeKey() const override;

  void AddState(const QString& text, const ControlPointValue& value);
  void ClearStates();
  // The index + delta, kept within the states; valueChanged when it moved.
  void MoveSelection(int delta);
  int GetNumStates() const { return static_cast<int>(_stateValues.size()); }
  // The state's text, or the no-state text outside the states.
  QString textFromValue(int index) const override;

 public slots:
  void SelectionChanged(int index);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

  // Rebuilds of the states turn sending off for their duration.
  bool IsSendingAllowed() const { return _sendingAllowed; }
  void SetSendingAllowed(bool allowed) { _sendingAllowed = allowed; }
  const std::vector<ControlPointValue>& GetStateValues() const { return _stateValues; }

 private:
  QStringList _stateTexts;
  std::vector<ControlPointValue> _stateValues;
  QString _noStateText;
  bool _sendingAllowed = true;
  int _updating = 0;
};

}  // namespace vexo

#endif
