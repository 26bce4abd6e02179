// TimeCodeLabelWidget.h: the transport window's live time code. It shows (TimeCode), the
// frames' packed time code, through the time-code display normalizer with the frame rate, and
// dims its text unless time-code processing, (System, TimeCode, Enable), is on. While shown it
// keeps (TimeCode) subscribed on its gateway, which is also what holds that value locally for
// the transport strips that copy the running time code. GUI thread only.
#ifndef VEXO_WIDGETS_TIMECODELABELWIDGET_H
#define VEXO_WIDGETS_TIMECODELABELWIDGET_H

#include "app/widgets/VexoLabelWidget.h"

namespace vexo {

class TimeCodeLabelWidget : public VexoLabelWidget {
  Q_OBJECT

 public:
  // gateway null: the dummy mixer gateway. No page controller.
  TimeCodeLabelWidget(IControlPointValueUpdateGateway* gateway, QWidget* parent);
  ~TimeCodeLabelWidget() override;

  void UpdateUserInterface() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  int32 GetTimeCode() const { return _timeCode; }
  bool IsTimeCodeEnabled() const { return _timeCodeEnabled; }
  bool IsDimmed() const { return _dimmed; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  bool BaseIsEnableAddress() const;

  int32 _timeCode = 0;
  bool _timeCodeEnabled = false;
  bool _dimmed = false;
  ControlPointValueNormalizerRef _normalizer;
};

}  // namespace vexo

#endif
