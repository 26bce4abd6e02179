// MastersView.h: the bank of fader columns of one channel category (inputs, outputs, auxes,
// buses, virtual groups).
//
// - MastersView: the paged view of columns. It owns the display state (which rows show), the
//   per-channel trim/level flip modes, the lock chord of the header's master buttons, the
//   phantom power lock and the meters' peak hold time, and saves them in the window archive.
// - MastersColumn: one channel's column, top to bottom phantom power, analog scale, trim area,
//   button grid, fader area (meter, fader, channel number, EQ, listen, virtual groups, loopback)
//   and the level, wait and fade texts. Which rows exist is fixed by the region options.
// - MastersHeaderStrip: the strip left of the columns; it labels every row at the height of an
//   example column and carries the category's master buttons, the flip labels, "CLEAR" and
//   "Unlock +48v".
// - PhantomPowerToggleButtonWidget, SoloToggleButtonWidget: the column's guarded buttons.
//
// Region option bits (constant per window type) say which rows exist; visible region bits (the
// operator's display set) say which of them show. GUI thread only.
#ifndef VEXO_WINDOWS_MASTERSVIEW_H
#define VEXO_WINDOWS_MASTERSVIEW_H

#include <QHash>
#include <QList>
#include <QPointer>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/VexoToggleButtonWidget.h"
#include "app/windows/MatrixView.h"

class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vexo {

class GuardedMasterToggleButtonWidget;
class VexoClickLabel;
class VexoDecibelFaderWidget;
class VexoKnobWidget;
class VexoSetValueButtonWidget;
class MastersColumn;
class MastersHeaderStrip;

// Region options: which rows a window type's columns have.
constexpr uint32 kMastersTrimArea = 0x1;
constexpr uint32 kMastersFader = 0x2;
constexpr uint32 kMastersMeter = 0x4;
constexpr uint32 kMastersMute = 0x8;
constexpr uint32 kMastersInvert = 0x10;
constexpr uint32 kMastersFlip = 0x20;
constexpr uint32 kMastersSolo = 0x40;
constexpr uint32 kMastersEQBypass = 0x80;
constexpr uint32 kMastersIsolate = 0x100;
constexpr uint32 kMastersVGroupA = 0x200;
constexpr uint32 kMastersVGroupB = 0x400;
constexpr uint32 kMastersEQButton = 0x800;
constexpr uint32 kMastersListen1 = 0x1000;
constexpr uint32 kMastersHeaderButtons = 0x2000;
constexpr uint32 kMastersChannelNumber = 0x4000;
constexpr uint32 kMastersAnalogScale = 0x8000;
constexpr uint32 kMastersLoopback = 0x10000;
constexpr uint32 kMastersListen2 = 0x20000;
constexpr uint32 kMastersChannelEnable = 0x40000;
constexpr uint32 kMastersPageGroups = 0x80000;
constexpr uint32 kMastersPhantom = 0x100000;
constexpr uint32 kMastersPatchableSelect = 0x200000;
constexpr uint32 kMastersCategorySelect = 0x400000;
constexpr uint32 kMastersLabelPosition = 0x800000;
// Any of these makes a button grid.
constexpr uint32 kMastersAnyButtons = 0x21f8;

// Visible region bit numbers (the "&Display" menu's action ids).
enum MastersRegionBit : uint32 {
  kShowTrims = 0,
  kShowButtons = 1,
  kShowFaders = 2,
  kShowWaitFades = 3,
  kShowMeters = 4,
  kShowAnalogScale = 5,
  kShowCompression = 6,
  kShowPageGroups = 7,
  kShowLevels = 8,
  kShowPeakHold = 9,
  kShowPhantom = 10,
};
constexpr uint32 kMastersDefaultVisibleRegions = 0x37f;
constexpr uint64 kDefaultPeakHoldMicros = 1200000;
constexpr uint64 kMaxPeakHoldMicros = 604800000;

// Peak hold text in milliseconds to microseconds: the leading decimal integer of the trimmed
// text (0 when there is none); negative or above a week gives the maximum.
uint64 ParsePeakHoldMillis(const QString& text);
// Opens the non-modal peak hold dialog over parent showing the current duration; its result goes
// to parent's slot (int button, const QString& text). The dialog deletes itself when done.
QWidget* OpenPeakHoldDialog(QWidget* parent, const char* slot, uint64 currentMicros);

class PhantomPowerToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  PhantomPowerToggleButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                                 IPageController* pageController, QWidget* parent);

  // Remembers the configuration from {System, Config}, then the toggle's handling.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Only with a configuration whose {Analog, Analog, c} mapping holds the channel.
  bool ShouldAcceptUserInput() const override;
  void PagesChanged(const PageIndexOffsets& offsets) override;

  const ConfigRef& GetKnownConfig() const { return _config; }

 private:
  ConfigRef _config;
};

class SoloToggleButtonWidget : public VexoToggleButtonWidget {
  Q_OBJECT

 public:
  SoloToggleButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                         IPageController* pageController, QWidget* parent);
  ~SoloToggleButtonWidget() override;

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Refused while the channel's source lies on the loopback card.
  bool ShouldAcceptUserInput() const override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;

  bool IsOnLoopback() const { return _loopback; }
  const ProxySingleAddressSubscriber& GetPositionSubscriber() const { return _position; }

 protected:
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // Recomputes the loopback flag from the position's value; true when it changed.
  bool UpdateLoopback(const ControlPointValue& value);

  ProxySingleAddressSubscriber _position;
  bool _loopback = false;
};

class MastersView : public MatrixView {
  Q_OBJECT

 public:
  MastersView(const ControlPointAddress& category, IControlPointValueUpdateGateway* stripGateway,
              IControlPointValueUpdateGateway* ownGateway, uint32 regionOptions,
              uint32 visibleRegions, QWidget* parent);
  ~MastersView() override;

  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive) override;
  bool AreSideBarsFullySetUp() const override;

  virtual uint32 GetDefaultVisibleRegions() const { return kMastersDefaultVisibleRegions; }
  // No flip index here (-1); views with a flip row answer otherwise.
  virtual int GetFlipIndex(unsigned long) const { return -1; }
  virtual QMenu* CreateRegionDisplayMenu();
  virtual QWidget* CreateButtonGrid(QWidget* parent, MatrixStrip* strip, unsigned long options,
                                    VexoToggleButtonWidget** flipButtonOut, short category,
                                    bool isHeader);
  virtual VexoToggleButtonWidget* CreateFlipButtonWidget(QWidget* parent, IPageController* pc);
  VexoToggleButtonWidget* AddGridButton(const QString& label, const QString& onLabel,
                                        IControlPointValueUpdateGateway* gateway,
                                        IPageController* pc, QWidget* parent, QGridLayout* grid,
                                        const ControlPointAddress& address, bool isHeader,
                                        const QColor& onColor, int position);

  // Flip state: a channel's mode is its table entry, else the default.
  uint16 GetFlipMode(int16 channel) const;
  void SetFlipMode(MastersColumn* column, uint16 mode);
  // b as soon as one configured channel's flipped state equals b, else !b.
  bool CheckAllFlipped(bool b) const;
  uint16 GetDefaultFlipMode() const { return _defaultFlip; }
  const QHash<int16, uint16>& GetFlipModes() const { return _flipModes; }

  void SetPhantomPowerLocked(bool locked);
  bool IsPhantomPowerLocked() const { return _phantomLocked; }
  void UpdatePeakHoldDurations();
  uint64 GetPeakHoldDuration() const { return _peakHold; }
  uint32 GetVisibleRegions() const { return _visible; }
  uint32 GetRegionOptions() const { return _options; }
  uint32 GetMasterGridLockChord() const { return _chord; }
  GuardedMasterToggleButtonWidget* GetMasterButton(int position) const;
  int GetMinimumColumnWidth() const { return _minColumnWidth; }
  int GetColumnWidthMeasurements() const { return _widthMeasurements; }
  const FloatControlPointValueNormalizerRef& GetVGroupNormalizer() const { return _vgroupNorm; }
  short GetCategory() const { return GetHeaderBaseAddress()[0]; }
  MastersHeaderStrip* GetMastersHeader() const { return _header; }
  // The columns, in strip order.
  QList<MastersColumn*> GetColumns() const;
  // The peak hold dialog (while open).
  QWidget* GetPeakHoldDialog() const { return _peakDialog; }
  // The keyboard modifiers and mouse buttons a flip click goes by; tests inject them.
  void SetInputStateProvider(std::function<void(Qt::KeyboardModifiers&, Qt::MouseButtons&)> p);

 public slots:
  void SetVisibleRegions(uint32 regions);
  void ClickMasterFlipButton();
  void FlipModeUpdated();
  void SetAllFlipModes(uint16 mode);
  void UnflipAll();
  virtual void FlipAllToTrims();
  void ChangePeakHoldDuration();
  void ChangePeakHoldDuration(int button, const QString& text);

 signals:
  void LaunchEQWindow(int16 index);
  void MixerConfigurationUpdatedSignal();
  void FlipModeChanged();
  void UserChangedRegionDisplaySet();
  void MasterLockStateChanged();
  void VisibleRegionsChanged(uint32 regionBits);
  void PhantomPowerLockToggled(bool isLocked);

 protected:
  void MixerConfigurationUpdated() override;
  VexoPageStrip* CreateStrip(QWidget* parent) override;
  VexoPageStrip* CreateHeaderStrip(QWidget* parent) override;
  virtual MastersColumn* CreateMastersColumn(QWidget* parent);
  virtual MastersHeaderStrip* CreateMastersHeaderStrip(QWidget* parent);
  // The header flags the options ask for.
  uint32 GetHeaderFlags() const;

 protected slots:
  void NumStripsChangedAux() override;
  virtual void UpdateVisibleRegions();
  void RegionDisplayToggled();

 private slots:
  void FlipButtonClicked();
  void UserChangedMasterLockState();
  void PhantomPowerLockToggledSlot(bool locked);

 private:
  void MeasureColumnWidth();
  MastersColumn* Partner(MastersColumn* column) const;
  void BeginBatches();
  void EndBatches();

  FloatControlPointValueNormalizerRef _vgroupNorm;
  uint32 _options;
  QHash<int16, uint16> _flipModes;
  uint16 _defaultFlip = 0;
  uint32 _visible;
  QList<QPointer<QMenu>> _menus;
  int _minColumnWidth = -1;
  int _widthMeasurements = 0;
  GuardedMasterToggleButtonWidget* _masters[6] = {};
  uint32 _chord = 0;
  uint64 _peakHold = kDefaultPeakHoldMicros;
  bool _phantomLocked = true;
  MastersHeaderStrip* _header = nullptr;
  QPointer<QWidget> _peakDialog;
  std::function<void(Qt::KeyboardModifiers&, Qt::MouseButtons&)> _inputState;
};

class MastersColumn : public MatrixStrip {
  Q_OBJECT

 public:
  MastersColumn(MastersView* view, bool hasHead, const FloatControlPointValueNormalizerRef& vgroup,
                uint32 regionOptions, QWidget* parent);

  void ReadyToRun() override;
  bool IsHorizontal() const override { return false; }
  QWidget* CreateCell(QWidget*) override { return nullptr; }
  bool DataHasBorder() const override { return true; }
  void PagesChanged(const PageIndexOffsets& offsets) override;

  virtual void FlipModeUpdated();
  virtual void UpdateVisibleRegions();
  virtual QWidget* CreateTopContent(QWidget*) { return nullptr; }
  virtual QWidget* CreateAboveButtonsContent(QWidget*) { return nullptr; }
  virtual QWidget* CreateBelowButtonsContent(QWidget*) { return nullptr; }
  virtual SingleAddressSubscriber* CreateFader(unsigned long options, IPageController* pc,
                                               QWidget* parent);
  // For the channel's mode: [0] trim area, [1] fader area, [2] wait text, [3] fade text.
  virtual void GetFlipModeParameters(ControlPointAddress* addresses, ControlPointAddress* deltas,
                                     unsigned long* kinds);

  // Base address, page delta 0 (1 in slot deltaSlot, or right after the address's last
  // non-zero slot for -1; none when that slot lies outside the address) and normalizer.
  static void SetupItem(SingleAddressSubscriber* item, const ControlPointAddress& address,
                        const ControlPointValueNormalizerRef& normalizer, int deltaSlot);
  void AddItem(QBoxLayout* layout, SingleAddressSubscriber* item,
               const ControlPointAddress& address, int stretch,
               const ControlPointValueNormalizerRef& normalizer, int deltaSlot,
               Qt::Alignment alignment);
  void AddItem(QGridLayout* layout, SingleAddressSubscriber* item,
               const ControlPointAddress& address, int row, int column, int rowSpan,
               int columnSpan, const ControlPointValueNormalizerRef& normalizer, int deltaSlot);
  QWidget* CreateFaderArea(IPageController* pc, QWidget* parent, short category,
                           unsigned long options, const char* name);
  status_t SetWidgetVisible(const char* name, bool visible);
  void SetFaderThumbColor(const QColor& color);
  void SetMasterGridLockChord(uint32 chord);
  void SetPhantomPowerLocked(bool locked);
  void UpdatePeakHoldDuration();

  MastersView* GetMastersView() const { return _mview; }
  uint32 GetRegionOptions() const { return _options; }
  // The category the rows are built for (Aux for a Listen view).
  short GetColumnCategory() const;
  // The channel shown; -1 when the column stands past the list's end.
  int16 GetChannel() const;
  uint16 GetFlipMode() const;
  SingleAddressSubscriber* GetFader() const { return _fader; }
  VexoKnobWidget* GetTrimKnob() const { return _trimKnob; }
  VexoTextWidget* GetLevelText() const { return _levelText; }
  VexoTextWidget* GetWaitText() const { return _waitText; }
  VexoTextWidget* GetFadeText() const { return _fadeText; }
  VexoTextWidget* GetTrimText() const { return _trimText; }
  VexoToggleButtonWidget* GetFlipButton() const { return _flipButton; }
  PhantomPowerToggleButtonWidget* GetPhantomButton() const { return _phantomButton; }

 signals:
  void LaunchEQWindow(int16 index);
  void Resized();
  void FlipButtonClicked();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  MastersView* _mview;
  FloatControlPointValueNormalizerRef _vgroupNorm;
  uint32 _options;
  SingleAddressSubscriber* _fader = nullptr;
  VexoTextWidget* _levelText = nullptr;
  VexoTextWidget* _waitText = nullptr;
  VexoTextWidget* _fadeText = nullptr;
  VexoSetValueButtonWidget* _unity = nullptr;
  VexoSetValueButtonWidget* _infinity = nullptr;
  VexoKnobWidget* _trimKnob = nullptr;
  VexoTextWidget* _trimText = nullptr;
  VexoSetValueButtonWidget* _trimUnity = nullptr;
  VexoToggleButtonWidget* _flipButton = nullptr;
  PhantomPowerToggleButtonWidget* _phantomButton = nullptr;
};

class MastersHeaderStrip : public MatrixHeaderStrip {
  Q_OBJECT

 public:
  MastersHeaderStrip(MastersView* view, uint32 flags, QWidget* parent);

  void ReadyToRun() override;
  void SetExample(MastersColumn* column);
  void DoLabelUpdate(const QString& text, const char* name);
  void SetPhantomPowerLocked(bool locked);
  void UpdatePhantomPowerButton();
  virtual QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent);
  virtual QString GetLevelsLabelText() const;
  virtual QString GetTrimsLabelText() const;

  MastersView* GetMastersView() const { return _mview; }
  MastersColumn* GetExample() const { return _example; }
  VexoToggleButtonWidget* GetFlipButton() const { return _flipButton; }
  QToolButton* GetPhantomLockButton() const { return _phantomButton; }
  VexoClickLabel* GetTrimsLabel() const { return _trimsLabel; }
  VexoClickLabel* GetLevelsLabel() const { return _levelsLabel; }
  QWidget* GetLabelArea() const { return _labelArea; }
  QWidget* GetTopArea() const { return _topArea; }
  // The header's label (or control) of that element name; null before it is placed.
  QWidget* GetLabel(const char* name) const;
  bool IsPhantomPowerLocked() const { return _phantomLocked; }

 public slots:
  void ExampleResized();
  virtual void FlipModeUpdated();
  void ClickFlipButton();

 signals:
  void FlipButtonClicked(uint16 newFlipMode);
  void PhantomPowerLockToggled(bool isLocked);

 protected slots:
  virtual void DoLabelUpdates();
  void RequestDelayedLabelUpdates();

 private slots:
  void ExampleDestroyed();
  void FlipButtonClickedAux();
  void UserClickedLockPhantomPowerButton();

 private:
  MastersView* _mview;
  MastersColumn* _example = nullptr;
  VexoToggleButtonWidget* _flipButton = nullptr;
  QWidget* _topArea = nullptr;
  QBoxLayout* _topLayout = nullptr;
  QWidget* _labelArea = nullptr;
  VexoClickLabel* _trimsLabel = nullptr;
  VexoClickLabel* _levelsLabel = nullptr;
  QWidget* _masterSelect = nullptr;
  QToolButton* _phantomButton = nullptr;
  bool _phantomLocked = true;
  bool _labelUpdatePending = false;
};

}  // namespace vexo

#endif
