// VexoToggleButtonWidget.h: a checkable button bound to a bool control point. It shows checked
// exactly while the point's value is a bool true, sends the new state only when the operator
// clicks (values from the mixer are never sent back), can show separate on and off labels and
// can take fixed colours for its two states.
#ifndef VEXO_WIDGETS_VEXOTOGGLEBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOTOGGLEBUTTONWIDGET_H

#include <QColor>

#include "app/widgets/VexoButtonWidget.h"

namespace vexo {

class VexoToggleButtonWidget : public VexoButtonWidget {
  Q_OBJECT

 public:
  VexoToggleButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                         IPageController* pageController, QWidget* parent);
  VexoToggleButtonWidget(const QString& offLabel, const QString& onLabel,
                         IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                         QWidget* parent);

  // The base update, then checked exactly when the display value is a bool true.
  void UpdateUserInterface() override;

  // Fixed faces for the checked and unchecked states.
  void SetColors(const QColor& checked, const QColor& unchecked);
  // The face for the current state, or the inherited palette without fixed colours.
  void UpdateColors();

  // The text colour the faces use; null (a readable one) here.
  virtual const QColor* GetCustomTextColor() const;

  const QString& GetOffLabel() const { return _offLabel; }
  const QString& GetOnLabel() const { return _onLabel; }
  bool HasCustomColors() const { return _customColors; }
  const QColor& GetCheckedColor() const { return _checkedColor; }
  const QColor& GetUncheckedColor() const { return _uncheckedColor; }

 private slots:
  void Clicked();
  void Toggled();

 private:
  void Connect();

  bool _customColors = false;
  bool _twoLabels = false;
  QString _offLabel;
  QString _onLabel;
  QColor _checkedColor;
  QColor _uncheckedColor;
};

}  // namespace vexo

#endif
