/*
 * Lets a toggle button carry an assignment index that is picked on a keypad or handed on by a
 * neighbouring button. A pick runs from the keypad's signals through ValueSelectedAux to
 * SetAssignment, which writes the assignment point and refreshes the label. Values arriving from
 * the gateway refresh it through ControlPointValueUpdated. Each refresh also turns the target-name
 * point to the assigned target, from which the tooltip takes its name.
 */
#include "app/widgets/VexoAssignableButtonWidget.h"

#include <QMouseEvent>

#include "app/qtsupport/VexoNumericMenu.h"

namespace vexo {

const char* const kAssignableButtonArchiveFieldIndex = "abw_idx";

VexoAssignableButtonWidget::VexoAssignableButtonWidget(const QString& label,
                                                       IControlPointValueUpdateGateway* gateway,
                                                       IPageController* pageController,
                                                       QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pageController, parent),
      _assignment(this, gateway, pageController, kDisableBitHidden),
      _targetName(nullptr, gateway, nullptr, kDisableBitHidden) {
  // Replaces the label handed to the base class by the assignment's number or an empty text.
  UpdateLabel();
}

void VexoAssignableButtonWidget::SetBingoFontSize(int size) {
  if (size == _bingoFontSize) return;
  _bingoFontSize = size;
  // The size is a constructor argument of the keypad, so the old one is dropped and the next
  // keypad press builds another.
  delete _keypad;
  _keypad = nullptr;
}

void VexoAssignableButtonWidget::UpdateLabel() {
  const ControlPointValue& v = _assignment.GetRawValue();
  // An unset value counts as unassigned, just like a negative index.
  const bool assigned = (v.GetType() == CPV_TYPE_INT32) && (v.GetInt32() >= 0);
  // Widened before adding 1, so the largest int32 does not overflow. Index 4 shows as 5.
  setText(assigned ? QString::number(static_cast<qlonglong>(v.GetInt32()) + 1) : QString());
  // Without an assignment the name point follows no target: a negative index would land on
  // a keyword slot, another control point altogether.
  const int16 missing = GetPages().GetIndexOffset(kMissingPageIndexPosition);
  // The index becomes the first page offset: index 4 moves the name point on by four targets. The
  // third offset is taken over from the button's own pages.
  _targetName.SetPages(assigned ? PageIndexOffsets(static_cast<int16>(v.GetInt32()), 0, missing)
                                : PageIndexOffsets(0, 0, 1));
}

void VexoAssignableButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                          const ControlPointValue& value) {
  // The assignment's values end here and are not passed to the base class, which handles the
  // remaining addresses.
  if (address == _assignment.GetSubscribedAddress()) {
    UpdateLabel();
    if (HasAllNecessaryValueData()) UpdateUserInterface();
    return;
  }
  VexoToggleButtonWidget::ControlPointValueUpdated(address, value);
}

bool VexoAssignableButtonWidget::HasAllNecessaryValueData() const {
  // The target name is left out, as only the tooltip uses it; a name that has not arrived does not
  // hold the button back.
  return VexoToggleButtonWidget::HasAllNecessaryValueData() &&
         _assignment.HasAllNecessaryValueData();
}

void VexoAssignableButtonWidget::mousePressEvent(QMouseEvent* e) {
  const bool keypadPress = _keypadOnAnyPress || (e->button() == Qt::RightButton);
  // Whenever the keypad cannot be used, the press goes to the toggle as usual.
  if (!keypadPress || !_assignment.IsAcceptingUserInput() || (_targetCount < 1)) {
    VexoToggleButtonWidget::mousePressEvent(e);
    return;
  }
  e->accept();
  // SetTargetCount leaves an existing keypad alone, and a keypad's range is fixed when it is made,
  // so an outdated one is replaced here.
  if ((_keypad != nullptr) && (_keypadTargetCount != _targetCount)) {
    delete _keypad;
    _keypad = nullptr;
  }
  if (_keypad == nullptr) {
    _keypad = new VexoNumericMenu(1, _targetCount, true, this, nullptr, 0, _bingoFontSize);
    _keypadTargetCount = _targetCount;
    connect(_keypad, SIGNAL(NumberSelected(int)), this, SLOT(ValueSelected(int)));
    connect(_keypad, SIGNAL(ArrowSelected(int)), this, SLOT(RippleSelected(int)));
  }
  const ControlPointValue& v = _assignment.GetRawValue();
  // The keypad counts from 1: index 4 opens it at 5, and an unset assignment at 1.
  _keypad->Show((v.GetType() == CPV_TYPE_INT32) ? v.GetInt32() + 1 : 1);
}

void VexoAssignableButtonWidget::ValueSelected(int number) { ValueSelectedAux(number - 1L, false); }

void VexoAssignableButtonWidget::RippleSelected(int number) { ValueSelectedAux(number - 1L, true); }

void VexoAssignableButtonWidget::SetAssignment(long index) {
  ControlPointValue v;
  v.SetInt32(static_cast<int32>(index));
  _assignment.SetValue(v, 0);
  // Brings the text and the name point up to date at once, without waiting for an update from the
  // gateway.
  UpdateLabel();
}

void VexoAssignableButtonWidget::ValueSelectedAux(long index, bool ripple) {
  if (_keypad != nullptr) _keypad->hide();
  // Keypad number 0 arrives as index -1: the keypad closes and the assignment stays.
  if (index < 0) return;
  // A count below 1 must not reach the modulo further down.
  if (!ripple || (_targetCount < 1)) {
    SetAssignment(index);
    return;
  }
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // Directly connected slots run inside the emit, so the whole chain's assignments fall between
  // the begin and the end of this batch. With 8 targets and index 6, the next buttons get 7 and
  // then 0.
  gateway->BeginGatewayOperationBatch(korvel::String());
  SetAssignment(index);
  emit SequencingSignal(static_cast<int>((index + 1) % _targetCount));
  (void)gateway->EndGatewayOperationBatch();
}

void VexoAssignableButtonWidget::SequencingSlot(int from) {
  SetAssignment(from);
  // Each button passes the signal on without a stop condition, so the chain has to end at a button
  // whose signal is not connected; a closed ring would never finish.
  if (_targetCount >= 1) emit SequencingSignal((from + 1) % _targetCount);
}

QString VexoAssignableButtonWidget::GetToolTipText(const QPoint& pos) const {
  QString text = VexoToggleButtonWidget::GetToolTipText(pos);
  const ControlPointValue& name = _targetName.GetRawValue();
  // An empty base text stays empty, so the name never makes a tooltip by itself.
  if (!text.isEmpty() && (name.GetType() == CPV_TYPE_STRING)) {
    text += QStringLiteral("\n(%1)").arg(QString::fromUtf8(name.GetString().Cstr()));
  }
  return text;
}

status_t VexoAssignableButtonWidget::SaveValueToArchive(korvel::Message& archive,
                                                        uint32 flags) const {
  if (VexoToggleButtonWidget::SaveValueToArchive(archive, flags) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  korvel::MessageRef index = korvel::GetMessageFromPool();
  // The assignment is saved into a message of its own, which keeps its fields apart from the
  // toggle's.
  if (!index() || (_assignment.SaveValueToArchive(*index(), flags) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  return archive.AddMessage(kAssignableButtonArchiveFieldIndex, index);
}

status_t VexoAssignableButtonWidget::SetValueFromArchive(const korvel::Message& archive,
                                                         uint32 flags) {
  korvel::MessageRef index;
  // If the field is absent or cannot be applied, the toggle's part is still restored, and the
  // returned status speaks for the toggle alone.
  if ((archive.FindMessage(kAssignableButtonArchiveFieldIndex, index) == korvel::B_NO_ERROR) &&
      index() && (_assignment.SetValueFromArchive(*index(), flags) == korvel::B_NO_ERROR)) {
    UpdateLabel();
  }
  return VexoToggleButtonWidget::SetValueFromArchive(archive, flags);
}

void VexoAssignableButtonWidget::showEvent(QShowEvent* e) {
  VexoToggleButtonWidget::showEvent(e);
  // These two points belong to this class, so their hidden bit is switched here in addition to the
  // base class's handling; hideEvent sets it again.
  _assignment.ClearDisableBit(kButtonHiddenBitIndex);
  _targetName.ClearDisableBit(kButtonHiddenBitIndex);
}

void VexoAssignableButtonWidget::hideEvent(QHideEvent* e) {
  VexoToggleButtonWidget::hideEvent(e);
  _assignment.SetDisableBit(kButtonHiddenBitIndex);
  _targetName.SetDisableBit(kButtonHiddenBitIndex);
}

}  // namespace vexo
