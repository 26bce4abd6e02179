// VexoAssignableButtonWidget.h: a toggle that also carries a second control point holding an
// index (which bus or target it is assigned to, -1 for none). Its text is that index + 1; a
// numeric keypad (on a right press, or on any press when the owner asks) picks the index; the
// keypad's arrow starts a ripple that assigns consecutive indices, modulo the target count, to a
// row of such buttons chained through SequencingSignal -> SequencingSlot, all in one operation
// batch. A third, display-only point gives the assigned target's name for the tooltip.
//
// Without a target count of at least 1 there is no keypad and no ripple. Its value archive holds
// the toggle's own archive and, as "abw_idx", the assignment's.
#ifndef VEXO_WIDGETS_VEXOASSIGNABLEBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOASSIGNABLEBUTTONWIDGET_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoToggleButtonWidget.h"

namespace vexo {

class VexoNumericMenu;

// The archive field of the assignment's value archive.
extern const char* const kAssignableButtonArchiveFieldIndex;  // "abw_idx"

class VexoAssignableButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  VexoAssignableButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                             IPageController* pageController, QWidget* parent);

  // The assignment (an integer point, paged with the button) and the target name (a string
  // point whose first page delta steps over the targets); their owners set the addresses.
  SingleAddressSubscriber& GetAssignmentSubscriber() { return _assignment; }
  SingleAddressSubscriber& GetTargetNameSubscriber() { return _targetName; }

  // The keypad offers 1 to the target count.
  void SetTargetCount(int count) { _targetCount = count; }
  int GetTargetCount() const { return _targetCount; }
  // The keypad on every press, not only on a right press.
  void SetKeypadOnAnyPress(bool any) { _keypadOnAnyPress = any; }
  // The keypad's font pixel size (0: its default); a change rebuilds the keypad.
  void SetBingoFontSize(int size);
  // The keypad made by the last keypad press (null before one or after a rebuild).
  VexoNumericMenu* GetKeypad() const { return _keypad; }

  // The text from the assignment (its index + 1, empty without one), and the target-name point
  // following the assigned target.
  void UpdateLabel();
  // Hides the keypad; for an index of 0 or more sets the assignment, with ripple inside one
  // operation batch that goes on down the chain.
  void ValueSelectedAux(long index, bool ripple);

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  bool HasAllNecessaryValueData() const override;
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override;
  // The base text, then the target's name in parentheses on a new line.
  QString GetToolTipText(const QPoint& pos) const override;

 signals:
  void SequencingSignal(int from);

 public slots:
  // The assignment becomes from, and the next button gets from + 1 (modulo the target count).
  void SequencingSlot(int from);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private slots:
  void ValueSelected(int number);
  void RippleSelected(int number);

 private:
  void SetAssignment(long index);

  int _targetCount = 0;
  VexoNumericMenu* _keypad = nullptr;
  // The target count the cached keypad was made for.
  int _keypadTargetCount = 0;
  ProxySingleAddressSubscriber _assignment;
  ProxySingleAddressSubscriber _targetName;
  bool _keypadOnAnyPress = false;
  int _bingoFontSize = 0;
};

}  // namespace vexo

#endif
