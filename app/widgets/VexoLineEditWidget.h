// VexoLineEditWidget.h: a line edit that shows one control point's raw value as text and sends
// what the operator types when editing finishes (Return or focus loss). Typed numbers are brought
// onto a float normalizer's scale and clamped to its range; a numeric text that is empty or does
// not parse (a lone sign, letters) restores the shown value and sends nothing. A page change
// first commits an edit in progress to the address it was typed for (without resending an equal
// value). The size follows a width template: the explicit one, else the wider text of the
// normalizer's two ends. The right button drags the value (there is no context menu).
#ifndef VEXO_WIDGETS_VEXOLINEEDITWIDGET_H
#define VEXO_WIDGETS_VEXOLINEEDITWIDGET_H

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/widgets/VexoStandardWrapper.h"

namespace vexo {

class VexoLineEditWidget : public VexoStandardWrapper<VexoLineEdit> {
  Q_OBJECT

 public:
  VexoLineEditWidget(const QString& text, IControlPointValueUpdateGateway* gateway,
                     IPageController* pageController, QWidget* parent);
  VexoLineEditWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                     QWidget* parent);

  void UpdateUserInterface() override;
  void SetNormalizer(const ControlPointValueNormalizerRef& normalizer) override;
  virtual void SetDisplayNormalizer(const ControlPointValueNormalizerRef& normalizer);
  korvel::String GetValueDescription() const override;
  virtual QString GetStringFromValue(const ControlPointValue& raw) const;
  virtual ControlPointValue GetValueFromString(const QString& text) const;
  // Clamps to the float normalizer's raw range; always 0.
  virtual status_t FinalizeValue(ControlPointValue& value) const;
  int32 GetDefaultDataTypeKey() const override;
  void PagesChanged(const PageIndexOffsets& offsets) override;

  // Sends the typed value (flags 0 by the user, else 2) and shows the current value again.
  void FinalizeEdits(bool byUser);
  void CancelEdits();

  void SetWidthTemplate(const QString& t);
  const QString& GetDefaultWidthTemplate() const { return _defaultTemplate; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  void FinalizeEditsAux();

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void Init();
  void UpdateDefaultTemplate();
  const FloatControlPointValueNormalizer* Range() const;

  ControlPointValueNormalizerRef _display;
  QString _explicitTemplate;
  QString _defaultTemplate;
};

}  // namespace vexo

#endif
