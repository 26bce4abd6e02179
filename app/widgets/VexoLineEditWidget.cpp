/*
 * Ties the text of a line edit to a control point value in both directions. Incoming values are
 * formatted into the text; a finished edit is parsed, brought into range and sent, and then the
 * text is rebuilt from the raw value whatever came of the edit. The display normalizer takes part
 * in formatting and parsing, while the main one sets the limits. Setting either recomputes the
 * width template behind the size hints.
 */
#include "app/widgets/VexoLineEditWidget.h"

#include <QContextMenuEvent>

#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/ValueTexts.h"

namespace vexo {

static const char kContext[] = "vexo::VexoLineEditWidget";

VexoLineEditWidget::VexoLineEditWidget(const QString& text,
                                       IControlPointValueUpdateGateway* gateway,
                                       IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<VexoLineEdit>(gateway, pageController, parent, false, false) {
  setText(text);
  Init();
}

VexoLineEditWidget::VexoLineEditWidget(IControlPointValueUpdateGateway* gateway,
                                       IPageController* pageController, QWidget* parent)
    : VexoStandardWrapper<VexoLineEdit>(gateway, pageController, parent, false, false) {
  Init();
}

void VexoLineEditWidget::Init() {
  connect(this, &VexoLineEdit::TextUpdated, this, &VexoLineEditWidget::FinalizeEditsAux);
}

// Null when there is no float normalizer; FinalizeEdits then skips the scaling and
// UpdateDefaultTemplate keeps the template it has.
const FloatControlPointValueNormalizer* VexoLineEditWidget::Range() const {
  return dynamic_cast<const FloatControlPointValueNormalizer*>(GetNormalizer().GetItemPointer());
}

int32 VexoLineEditWidget::GetDefaultDataTypeKey() const { return 16; }

QString VexoLineEditWidget::GetStringFromValue(const ControlPointValue& raw) const {
  return FormatValueText(raw, _display.GetItemPointer(), kContext);
}

ControlPointValue VexoLineEditWidget::GetValueFromString(const QString& text) const {
  return ParseValueText(text, _display.GetItemPointer(), Range(), kContext);
}

korvel::String VexoLineEditWidget::GetValueDescription() const {
  return korvel::String(GetStringFromValue(GetRawValue()).toUtf8().constData());
}

status_t VexoLineEditWidget::FinalizeValue(ControlPointValue& value) const {
  ClampToRawRange(value, Range());
  return korvel::B_NO_ERROR;
}

void VexoLineEditWidget::UpdateUserInterface() {
  setText(GetStringFromValue(GetRawValue()));
  setEnabled(IsAcceptingUserInput());
}

void VexoLineEditWidget::FinalizeEditsAux() { FinalizeEdits(true); }

void VexoLineEditWidget::FinalizeEdits(bool byUser) {
  const FloatControlPointValueNormalizer* range = Range();
  ControlPointValue v = GetValueFromString(text());
  // An unset value means the text did not parse, so it must not reach the normalizer.
  if ((range != nullptr) && (v.GetType() != CPV_TYPE_UNSET)) {
    v = range->DenormalizeValue(range->NormalizeValue(v));
  }
  // FinalizeValue is virtual and may change the value, so finiteness is tested again on its
  // result.
  if ((v.GetType() != CPV_TYPE_UNSET) && IsFiniteValue(v) &&
      (FinalizeValue(v) == korvel::B_NO_ERROR) && IsFiniteValue(v)) {
    SetValueRaw(v, byUser ? 0 : kSetValueFlagNoResend);
  }
  // Also runs after a rejected edit, to bring the shown value back. QLineEdit's setText clears the
  // modified flag too, so a later page change does not commit the same text again.
  UpdateUserInterface();
}

void VexoLineEditWidget::CancelEdits() { UpdateUserInterface(); }

void VexoLineEditWidget::PagesChanged(const PageIndexOffsets& offsets) {
  // Only a modified text is an edit in progress: re-reading a shown (rounded) text would send it.
  if (isModified()) FinalizeEdits(false);
  // The address may move only now; moved earlier, the edit would be sent to the new page.
  SingleAddressSubscriber::PagesChanged(offsets);
}

void VexoLineEditWidget::SetNormalizer(const ControlPointValueNormalizerRef& normalizer) {
  SingleAddressSubscriber::SetNormalizer(normalizer);
  UpdateDefaultTemplate();
}

void VexoLineEditWidget::SetDisplayNormalizer(const ControlPointValueNormalizerRef& normalizer) {
  _display = normalizer;
  UpdateDefaultTemplate();
  UpdateUserInterface();
}

void VexoLineEditWidget::UpdateDefaultTemplate() {
  const FloatControlPointValueNormalizer* range = Range();
  if (range == nullptr) return;
  ControlPointValue lo;
  ControlPointValue hi;
  lo.SetFloat(0.0f);
  hi.SetFloat(1.0f);
  const QString a = GetStringFromValue(range->DenormalizeValue(lo));
  const QString b = GetStringFromValue(range->DenormalizeValue(hi));
  // A range of 0 to 10 gives "0.00" and "10.00", and the wider "10.00" is kept.
  _defaultTemplate = (GetStringWidth(font(), a) > GetStringWidth(font(), b)) ? a : b;
  updateGeometry();
}

void VexoLineEditWidget::SetWidthTemplate(const QString& t) {
  _explicitTemplate = t;
  updateGeometry();
}

QSize VexoLineEditWidget::minimumSizeHint() const {
  // Setting an empty explicit template returns the size to the default one.
  const QString& t = _explicitTemplate.isEmpty() ? _defaultTemplate : _explicitTemplate;
  return QSize(GetStringWidth(font(), t) + 6, fontMetrics().height() + 6);
}

QSize VexoLineEditWidget::sizeHint() const { return minimumSizeHint(); }

void VexoLineEditWidget::contextMenuEvent(QContextMenuEvent* e) { e->ignore(); }

}  // namespace vexo
