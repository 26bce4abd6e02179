// SelectWatcherTextWidget.h: a value field whose background shows whether its channel is
// selected: darker while a watched channel is selected, lighter as soon as either watched channel
// reports not selected, the plain colour while master select is off. The two watchers follow the
// select points on the select gateway (the owner sets their bases) and the widget's visibility.
// It lives beside the select watchers it is made of. GUI thread only.
#ifndef VEXO_WINDOWS_SELECTWATCHERTEXTWIDGET_H
#define VEXO_WINDOWS_SELECTWATCHERTEXTWIDGET_H

#include "app/widgets/VexoTextWidget.h"
#include "app/windows/VexoSelectWatcher.h"

namespace vexo {

class SelectWatcherTextWidget : public VexoTextWidget, public ISelectWatcher {
  Q_OBJECT

 public:
  SelectWatcherTextWidget(IControlPointValueUpdateGateway* valueGateway,
                          IControlPointValueUpdateGateway* selectGateway,
                          IPageController* pageController, QWidget* parent);

  // which 0 or 1.
  ProxySelectWatcher& GetSelectWatcher(int which) { return (which == 0) ? _first : _second; }

  void GetPaintColors(QColor& foreground, QColor& background) const override;
  void SelectStateUpdated() override;
  // 2 when either watcher reports not selected, else 1 when either reports selected, else 0.
  int GetSelectState() const;
  QColor ModifyColorWithSelectState(const QColor& color) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  ProxySelectWatcher _first;
  ProxySelectWatcher _second;
};

}  // namespace vexo

#endif
