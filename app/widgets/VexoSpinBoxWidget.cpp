/*
 * Binds a spin box index to a list of fixed control point values. Operator steps go through
 * MoveSelection and setValue to SelectionChanged, which sends the chosen state's value; arriving
 * values go through UpdateUserInterface, which moves the index the other way. The _updating
 * counter separates the two directions: while it is above zero, index changes send nothing.
 */
#include "app/widgets/VexoSpinBoxWidget.h"

#include <QKeyEvent>

#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

VexoSpinBoxWidget::VexoSpinBoxWidget(const QString& noStateText,
                                     IControlPointValueUpdateGateway* gateway,
                                     IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<QSpinBox>(gateway, pageController, parent, true),
      _noStateText(noStateText) {
  setRange(0, 0);
  // Blocks typing and Qt's own stepping; setValue still works, so the index can be moved from
  // code.
  setReadOnly(true);
  setAcceptDrops(true);
  connect(this, qOverload<int>(&QSpinBox::valueChanged), this,
          &VexoSpinBoxWidget::SelectionChanged);
}

int32 VexoSpinBoxWidget::GetDefaultDataTypeKey() const { return 1; }

QString VexoSpinBoxWidget::textFromValue(int index) const {
  return ((index >= 0) && (index < _stateTexts.size())) ? _stateTexts[index] : _noStateText;
}

void VexoSpinBoxWidget::AddState(const QString& text, const ControlPointValue& value) {
  // Both lists must stay the same length, and the text must be in place before setRange, which can
  // make Qt ask for it.
  _stateTexts.append(text);
  _stateValues.push_back(value);
  _updating++;  // re-ranging is no choice of the operator's
  setRange(0, GetNumStates() - 1);
  _updating--;
}

void VexoSpinBoxWidget::ClearStates() {
  _stateTexts.clear();
  _stateValues.clear();
  _updating++;
  setRange(0, 0);
  _updating--;
}

void VexoSpinBoxWidget::MoveSelection(int delta) {
  if (_stateValues.empty()) return;
  // With three states at index 2, a delta of 1 gives 3, bounded to 2, so nothing is emitted. The
  // empty check above keeps the upper bound from being -1.
  const int to = qBound(0, value() + delta, GetNumStates() - 1);
  if (to != value()) setValue(to);  // emits valueChanged
}

void VexoSpinBoxWidget::keyPressEvent(QKeyEvent* e) {
  if (IsNavigationKey(e->key())) {
    e->ignore();  // the parent moves between fields
    return;
  }
  switch (e->key()) {
    case Qt::Key_PageUp:
      MoveSelection(-1);
      return;
    case Qt::Key_PageDown:
      MoveSelection(1);
      return;
    default:
      QSpinBox::keyPressEvent(e);
  }
}

void VexoSpinBoxWidget::SelectionChanged(int index) {
  if (_updating != 0) return;
  if (_sendingAllowed && IsAcceptingUserInput()) {
    const bool inside = (index >= 0) && (index < GetNumStates());
    SetValue(inside ? _stateValues[static_cast<size_t>(index)] : ControlPointValue(), 0);
  } else {
    // Refused input: the index is put back to the state of the current value.
    UpdateUserInterface();
  }
}

void VexoSpinBoxWidget::UpdateUserInterface() {
  _updating++;
  const ControlPointValue& v = GetDisplayValue();
  int found = -1;
  // Searches from the end, so among states with equal values the last one is shown.
  for (size_t i = _stateValues.size(); i-- > 0;) {
    if (_stateValues[i] == v) {
      found = static_cast<int>(i);
      break;
    }
  }
  setValue(found);  // -1 is clamped to the first state
  setEnabled(IsAcceptingUserInput());
  _updating--;
}

}  // namespace vexo
