// MetersWindow.h: the meters windows: one labelled decibel meter per channel of a category, side
// by side, each with a peak readout above it, for the inputs ('vxwH'), the outputs ('vxwI') and
// the auxes ('vxwJ', aux sends, listen buses or both). A header strip on the left carries the
// decibel scale. Below the meters sit the tablet controls, which decide what a click on a meter
// does (open the channel's processing window, toggle its mute, open its strip window, toggle its
// isolate), and the page group row. While the tablet controls show, each meter's rim reports the
// channel's mute (red), isolate (yellow) or both (white). All meter labels share one font size,
// recomputed 100 ms after the layout changes.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_METERSWINDOW_H
#define VEXO_WINDOWS_METERSWINDOW_H

#include <QLabel>
#include <QPointer>
#include <functional>

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPageView.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

class QAction;
class QMenu;
class QToolButton;

namespace vexo {

class AxisLabelsWidget;
class LabelledDecibelsMeterWidget;
class MetersColumn;
class MetersView;
class PageGroupView;

constexpr uint32 kInputMetersWindowType = WindowTypeCode('H');
constexpr uint32 kOutputMetersWindowType = WindowTypeCode('I');
constexpr uint32 kAuxMetersWindowType = WindowTypeCode('J');

// The peak readout above a meter; its size hint is set by the column.
class PeakValueLabel : public QLabel {
  Q_OBJECT

 public:
  explicit PeakValueLabel(QWidget* parent);
  void SetHint(const QSize& s) { _hint = s; }
  QSize sizeHint() const override { return _hint; }
  QSize minimumSizeHint() const override { return _hint; }

 private:
  QSize _hint{0, 0};
};

class MetersView : public VexoPageView {
  Q_OBJECT

 public:
  MetersView(const ControlPointAddress& category, IControlPointValueUpdateGateway* stripGateway,
             IControlPointValueUpdateGateway* viewGateway, QWidget* parent);

  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive) override;

  void SetShowFlags(bool levels, bool compression, bool peakHold, bool peakValueText, bool labels,
                    bool tabletFeedback);
  // A changed category rebuilds the strips from the held configuration.
  void SetCategory(const ControlPointAddress& category);
  const ControlPointAddress& GetCategory() const { return _category; }
  void SetPeakHoldDuration(uint64 micros);
  uint64 GetPeakHoldDuration() const { return _peakHold; }
  void UpdatePeakHoldDurations();
  bool IsShowLevels() const { return _show[0]; }
  bool IsShowCompression() const { return _show[1]; }
  bool IsShowPeakHold() const { return _show[2]; }
  bool IsShowPeakValue() const { return _show[3]; }
  bool IsShowLabels() const { return _show[4]; }
  bool IsShowTabletFeedback() const { return _show[5]; }
  QList<MetersColumn*> GetColumns() const;
  // The strips' holder width (0 before the first strip).
  int GetStripsHolderWidth() const;
  IControlPointValueUpdateGateway* GetMetersStripGateway() const { return _stripGateway; }
  IControlPointValueUpdateGateway* GetMetersViewGateway() const { return _viewGateway; }
  bool IsLabelSizeCheckPending() const { return _deadline != kNoDeadline; }
  // The run-time clock of the label size check (microseconds); null restores the real one.
  void SetLabelClock(std::function<uint64()> clock) { _clock = std::move(clock); }

 public slots:
  void MeterClickedSlot();
  void InvalidateCellFontSize();
  void DoCellResizeCheckTimer();

 signals:
  void MeterClicked(int16 index);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  ControlPointAddress GetIndexKey(unsigned long which, long& category) const override;
  VexoPageStrip* CreateStrip(QWidget* parent) override;
  VexoPageStrip* CreateHeaderStrip(QWidget* parent) override;
  QLayout* CreateStripsLayout(QWidget* parent, bool horizontalStrips) override;
  virtual MetersColumn* CreateMetersColumn(QWidget* parent);

 protected slots:
  void NumStripsChangedAux() override;

 private:
  static constexpr uint64 kNoDeadline = ~static_cast<uint64>(0);
  uint64 Now() const;
  void DoCellResizeCheck();
  void RepaintHeader();

  ControlPointAddress _category;
  IControlPointValueUpdateGateway* _stripGateway;
  IControlPointValueUpdateGateway* _viewGateway;
  // levels, compression, peak hold, peak value text, labels, tablet feedback
  bool _show[6] = {true, true, true, true, true, false};
  uint64 _peakHold = 1200000;
  uint64 _deadline = kNoDeadline;
  bool _timerArmed = false;
  QPointer<QWidget> _holder;
  std::function<uint64()> _clock;
};

class MetersColumn : public VexoPageStrip {
  Q_OBJECT

 public:
  MetersColumn(MetersView* view, QWidget* parent);
  ~MetersColumn() override;

  void ReadyToRun() override;
  bool IsHorizontal() const override { return false; }
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  void SetShowTabletFeedback(bool on);
  void SetShowPeakValue(bool on);
  // Shows the readout exactly while the peak value text and the meter's peak hold are on.
  void UpdatePeakLabel();
  void UpdateLabelSize(int width);
  LabelledDecibelsMeterWidget* GetMeter() const { return _meter; }
  PeakValueLabel* GetPeakLabel() const { return _peakLabel; }
  const ProxySingleAddressSubscriber& GetMuteSubscriber() const { return _mute; }
  const ProxySingleAddressSubscriber& GetIsolateSubscriber() const { return _isolate; }

 public slots:
  void PeakValueChanged(float dB);

 signals:
  void TextChanged();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void UpdateRim();

  MetersView* _view;
  bool _showPeakValue = true;
  PeakValueLabel* _peakLabel = nullptr;
  LabelledDecibelsMeterWidget* _meter = nullptr;
  ProxySingleAddressSubscriber _mute;
  ProxySingleAddressSubscriber _isolate;
};

class MetersHeaderStrip : public VexoPageStrip {
  Q_OBJECT

 public:
  MetersHeaderStrip(IControlPointValueUpdateGateway* stripGateway,
                    IControlPointValueUpdateGateway* viewGateway, QWidget* parent);

  bool IsHorizontal() const override { return false; }
  void SetExample(MetersColumn* column);
  MetersColumn* GetExample() const { return _example; }
  AxisLabelsWidget* GetAxis() const { return _axis; }

 public slots:
  void ExampleDestroyed();

 private:
  AxisLabelsWidget* _axis = nullptr;
  MetersColumn* _example = nullptr;
};

// The four tablet modes; exactly one is chosen.
class TabletControlsView : public QWidget, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  TabletControlsView(IControlPointValueUpdateGateway* gateway, short category, QWidget* parent);

  void SetCurrentMode(uint32 mode);
  uint32 GetCurrentMode() const { return _mode; }
  QToolButton* GetButton(int mode) const { return _buttons[mode & 3]; }
  status_t SaveToArchive(korvel::Message& archive) const;
  void SetFromArchive(const korvel::Message& archive);
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
  // The processing and the strip window types of a category.
  static uint32 GetProcessingWindowType(short category);
  static uint32 GetStripWindowType(short category);

 public slots:
  void MeterClicked(int16 meterIndex);
  void ButtonToggled();

 signals:
  void CurrentModeChanged();
  void ShowWindowForTablet(uint32 winType, int16 colIdx);

 private:
  void ToggleControlPoint(const ControlPointAddress& address, bool asInteger);
  IControlPointValueUpdateGateway* Gateway() const;

  IControlPointValueUpdateGateway* _gateway;
  short _category;
  QToolButton* _buttons[4] = {};
  uint32 _mode = 0;
  int _reentry = 0;
};

class MetersWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  MetersWindow(uint32 typeCode, short category, const korvel::Queue<korvel::String>& arguments,
               uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags);
  ~MetersWindow() override;

  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  void SetViewColumn(uint32 column) override;

  MetersView* GetView() const { return _view; }
  TabletControlsView* GetTabletControls() const { return _tablet; }
  PageGroupView* GetPageGroupView() const { return _pageGroups; }
  QMenu* GetDisplayMenu() const { return _menu; }
  short GetCategory() const { return _category; }
  // The Display menu's action of an archive key ("mt_sl", ...); null when the window has none.
  QAction* GetDisplayAction(const char* key) const;
  void UpdateMeteringMode();

 public slots:
  void ToggleShowAuxEnabled();
  void ToggleShowPFLAFLEnabled();
  void ToggleShowLevelsEnabled();
  void ToggleShowCompressionEnabled();
  void ToggleShowPeakHoldEnabled();
  void ToggleShowPeakValueEnabled();
  void ToggleShowLabelsEnabled();
  void ToggleShowPageGroupsEnabled();
  void ToggleShowTabletControlsEnabled();
  void ShowWindowForTablet(uint32 winType, int16 colIdx);
  void ChangePeakHoldDuration();
  void ChangePeakHoldDuration(int which, const QString& s);

 protected:
  virtual MetersView* CreateMetersView(QWidget* parent);

 private:
  void Toggled();

  short _category;
  QMenu* _menu = nullptr;
  // aux, listen, levels, compression, peak hold, peak text, labels, tablet, page groups
  QAction* _actions[9] = {};
  MetersView* _view = nullptr;
  PageGroupView* _pageGroups = nullptr;
  TabletControlsView* _tablet = nullptr;
  QPointer<QWidget> _peakDialog;
};

template <uint32 kType, short kCategory>
class MetersWindowOf : public MetersWindow {
 public:
  MetersWindowOf(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                 QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
      : MetersWindow(kType, kCategory, arguments, availableTypesMask, parent, flags) {}
};

// Installs the three meters window types' classes in the window factory.
void InstallMetersWindowCreators();

}  // namespace vexo

#endif
