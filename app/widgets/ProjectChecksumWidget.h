// ProjectChecksumWidget.h: a label that compares one 32-bit control point (normally a DSP's
// project checksum) with an expected value and shows the valid text in green, the invalid text in
// red, or the unknown text in the palette's text colour while no value has arrived. The expected
// value is given by the owner, or with 0xFFFFFFFF follows the server's own checksum point
// {Server, Checksum}, which the widget then subscribes to whether shown or not. Values that are
// not 32-bit integers compare as 0.
#ifndef VEXO_WIDGETS_PROJECTCHECKSUMWIDGET_H
#define VEXO_WIDGETS_PROJECTCHECKSUMWIDGET_H

#include "app/widgets/VexoLabelWidget.h"

namespace vexo {

// The expected value that makes the widget follow the server's checksum.
constexpr uint32 kFollowServerChecksum = 0xFFFFFFFF;

class ProjectChecksumWidget : public VexoLabelWidget {
  Q_OBJECT

 public:
  ProjectChecksumWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                        const QString& validText, const QString& invalidText,
                        const QString& unknownText, QWidget* parent,
                        uint32 expected = kFollowServerChecksum);

  void UpdateUserInterface() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // The point's tooltip, then " is <value>, expected <expected>".
  QString GetToolTipText(const QPoint& pos) const override;

  void SetExpectedValue(uint32 v);
  uint32 GetExpectedValue() const { return _expected; }
  // While on, a value shows the invalid text even when it matches.
  void SetForceInvalid(bool b);

 private:
  uint32 _expected;
  QString _validText;
  QString _invalidText;
  QString _unknownText;
  bool _forceInvalid = false;
};

}  // namespace vexo

#endif
