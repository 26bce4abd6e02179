// ConsoleWindow.h: the "Inputs" console window ('vxw@'): a masters window of the input channels
// laid out as a matrix with the auxes. Every column adds, on top of the masters column, the
// channel's bus assigns, a pan section with its wait and fade times, an extra label line and one
// aux send cell per aux.
//
// The aux flip: picking an aux (double-clicking its header label, F9 and F10, the window's
// flip-row command) flips every column so that its fader moves that aux's send level and, for the
// left aux of a stereo pair, its pan controls move the send's pan; the cell under the picked aux
// then shows the channel's own level (or pan) instead. Two flip indexes say what was picked:
// index 0 the aux whose send level the fader takes (a mono or right aux), index 1 the left aux of
// the stereo pair whose send pan the pan controls take.
//
// The aux table keeps per aux its kind (1 mono or other, 2 left of a stereo pair, 3 right) in the
// low 16 bits and its colour category (4 to 7; a pair shares one) in the high 16 bits; an aux
// not in the table reads kind 4, colour 4.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_CONSOLEWINDOW_H
#define VEXO_WINDOWS_CONSOLEWINDOW_H

#include <QMap>

#include "app/widgets/ChannelLabelTextWidget.h"
#include "app/widgets/FlipButtonWidget.h"
#include "app/windows/MastersWindow.h"
#include "app/windows/SelectWatcherTextWidget.h"

class QLabel;

namespace vexo {

class ConsoleHeaderStrip;
class ConsoleMastersColumn;
class VexoKnobWidget;
class VexoSetValueButtonWidget;

constexpr uint32 kConsoleWindowType = WindowTypeCode('@');
// Every masters row but the second listen button.
constexpr uint32 kConsoleOptions = 0xfffdffff;
// The masters defaults, the phantom power row and the five console rows.
constexpr uint32 kConsoleDefaultVisibleRegions = 0xf800077f;

// The console's own display rows.
enum ConsoleRegionBit : uint32 {
  kShowExtraLabels = 27,
  kShowPanWaitFades = 28,
  kShowPans = 29,
  kShowBusAssigns = 30,
  kShowAuxSends = 31,
};

// Aux kinds of the aux table.
constexpr uint16 kAuxKindMono = 1;
constexpr uint16 kAuxKindLeft = 2;
constexpr uint16 kAuxKindRight = 3;
constexpr uint16 kAuxKindUnknown = 4;

// Subtypes of the configuration's {Aux, Type} ranges: left and right halves of stereo pairs.
bool IsLeftAuxSubtype(int32 subtype);
bool IsRightAuxSubtype(int32 subtype);

class ConsoleMastersView : public MastersView {
  Q_OBJECT

 public:
  ConsoleMastersView(IControlPointValueUpdateGateway* stripGateway,
                     IControlPointValueUpdateGateway* ownGateway, uint32 regionOptions,
                     uint32 visibleRegions, QWidget* parent);

  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive) override;
  uint32 GetDefaultVisibleRegions() const override { return kConsoleDefaultVisibleRegions; }
  // The flip index which when its aux kind fits its role (0: mono or right, 1: left), else -1.
  int GetFlipIndex(unsigned long which) const override;
  QMenu* CreateRegionDisplayMenu() override;
  VexoToggleButtonWidget* CreateFlipButtonWidget(QWidget* parent, IPageController* pc) override;

  // The raw flip index (-1 when none), whether or not its kind fits.
  int16 GetRawFlipIndex(int which) const { return _flip[which & 1]; }
  // The aux's subtype from the configuration (-1 when unknown); partner, when given, gets the
  // other aux of a stereo pair (-1 when none).
  int32 GetChannelSubtype(int16 aux, int16* partner) const;
  uint16 GetAuxKind(int16 aux) const;
  uint32 GetAuxColor(int16 aux) const;
  const QMap<int16, uint32>& GetAuxTable() const { return _auxTable; }
  // Moves the pick to the next (+1) or previous (-1) configured aux.
  void MoveFlipFocus(int direction);
  // Any column flipped / every configured channel's column flipped.
  bool AnyFlipped() const { return CheckAllFlipped(true); }
  bool AllFlipped() const { return CheckAllFlipped(false); }
  QList<ConsoleMastersColumn*> GetConsoleColumns() const;
  ConsoleHeaderStrip* GetConsoleHeader() const;

 public slots:
  void AuxLabelDoubleClicked();
  void AuxLabelDoubleClicked(int16 aux);
  void FlipAllToTrims() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void MixerConfigurationUpdated() override;
  MastersColumn* CreateMastersColumn(QWidget* parent) override;
  MastersHeaderStrip* CreateMastersHeaderStrip(QWidget* parent) override;

 private:
  void RebuildAuxTable();
  // The sorted aux indices of the {Aux, Type} ranges.
  korvel::Queue<int16> GetTypedAuxes() const;

  QMap<int16, uint32> _auxTable;
  int16 _flip[2] = {-1, -1};
};

// One aux send of a column: the send's level (or, for the left aux of a pair, its pan), with a
// pre/post indicator on the right that switches the send's pre-fader point.
class ConsoleAuxWidget : public SelectWatcherTextWidget {
  Q_OBJECT

 public:
  ConsoleAuxWidget(ConsoleMastersColumn* column, IControlPointValueUpdateGateway* gateway,
                   IControlPointValueUpdateGateway* selectGateway, IPageController* pc,
                   QWidget* parent);
  ~ConsoleAuxWidget() override;

  // Re-applies the aux's kind, the focus of the flip and the address.
  void UpdateMode();
  uint16 GetMode() const { return _mode; }
  int16 GetAux() const;
  const ProxySingleAddressSubscriber& GetPrePostSubscriber() const { return _prePost; }
  // The indicator's picture key; empty in pan mode.
  korvel::String GetIndicatorKey() const;

  void SetBaseAddress(const ControlPointAddress& address) override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void PagesChanged(const PageIndexOffsets& offsets) override;
  bool HasAllNecessaryValueData() const override;
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override;
  QRect GetDrawRect() const override;
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  ConsoleMastersColumn* _column;
  ProxySingleAddressSubscriber _prePost;
  uint16 _mode = 0;
};

class ConsoleMastersColumn : public MastersColumn {
  Q_OBJECT

 public:
  ConsoleMastersColumn(ConsoleMastersView* view, uint32 regionOptions, QWidget* parent);

  QWidget* CreateCell(QWidget* parent) override;
  void MixerConfigurationUpdated(const Config& config) override;
  void FlipModeUpdated() override;
  void UpdateVisibleRegions() override;
  QWidget* CreateAboveButtonsContent(QWidget* parent) override;
  QWidget* CreateBelowButtonsContent(QWidget* parent) override;
  void GetFlipModeParameters(ControlPointAddress* addresses, ControlPointAddress* deltas,
                             unsigned long* kinds) override;

  ConsoleMastersView* GetConsoleView() const { return _cview; }
  void UpdateCellModes();
  VexoKnobWidget* GetPanKnob() const { return _panKnob; }
  VexoTextWidget* GetPanText() const { return _panText; }
  VexoSetValueButtonWidget* GetCentreButton() const { return _centre; }
  VexoTextWidget* GetPanWaitText() const { return _panWait; }
  VexoTextWidget* GetPanFadeText() const { return _panFade; }
  ExtraLabelTextWidget* GetExtraLabel() const { return _extraLabel; }

 private:
  ConsoleMastersView* _cview;
  VexoKnobWidget* _panKnob = nullptr;
  VexoTextWidget* _panText = nullptr;
  VexoSetValueButtonWidget* _centre = nullptr;
  VexoTextWidget* _panWait = nullptr;
  VexoTextWidget* _panFade = nullptr;
  ExtraLabelTextWidget* _extraLabel = nullptr;
};

// An aux's name in the header: in a per-aux header cell (cell label) or in one of the two
// flip-row cells. It reads "LEVELS" or "PANS" where it stands for the picked aux.
class ConsoleAuxLabel : public ChannelLabelTextWidget {
  Q_OBJECT

 public:
  ConsoleAuxLabel(ConsoleHeaderStrip* header, bool cellLabel,
                  IControlPointValueUpdateGateway* gateway, IPageController* pc, QWidget* parent);

  // 0 "LEVELS", 1 "PANS", 2 plain.
  int GetFlipCategory() const;
  // The colour and editing that the flip gives.
  void UpdateFlipLook();
  bool IsCellLabel() const { return _cellLabel; }

  QString GetStringFromValue(const ControlPointValue& raw) const override;
  void ChangeSubscribedAddressTo(const ControlPointAddress& address) override;

 signals:
  void DoubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  ConsoleMastersView* View() const;
  // Whether the label shows its flip text now.
  bool ShowsFlipText(int category) const;

  ConsoleHeaderStrip* _header;
  bool _cellLabel;
};

class ConsoleHeaderStrip : public MastersHeaderStrip {
  Q_OBJECT

 public:
  ConsoleHeaderStrip(ConsoleMastersView* view, uint32 flags, QWidget* parent);

  void ReadyToRun() override;
  ChannelLabelTextWidget* CreateLabelWidget(QWidget* parent) override;
  QWidget* CreateLabelWidget(const QString& text, const char* name, QWidget* parent) override;
  QString GetLevelsLabelText() const override;
  QString GetTrimsLabelText() const override;
  QString GetPansLabelText() const;

  ConsoleMastersView* GetConsoleView() const { return _cview; }
  // The flip-row label of flip index which (null before the "eq" row is made).
  ConsoleAuxLabel* GetFlipRowLabel(int which) const { return _flipLabels[which & 1]; }
  VexoPageLabelToggleButtonWidget* GetFlipRowSelect(int which) const {
    return _flipSelects[which & 1];
  }
  QLabel* GetPanLabel() const { return _panLabel; }
  QWidget* GetAuxMasterSelect() const { return _auxSelect; }

 public slots:
  void FlipModeUpdated() override;

 protected slots:
  void DoLabelUpdates() override;

 private:
  QWidget* CreateFlipRows(QWidget* parent);

  ConsoleMastersView* _cview;
  QLabel* _panLabel = nullptr;
  ConsoleAuxLabel* _flipLabels[2] = {};
  VexoPageLabelToggleButtonWidget* _flipSelects[2] = {};
  QWidget* _auxSelect = nullptr;
};

class ConsoleFlipButtonWidget : public FlipButtonWidget {
  Q_OBJECT

 public:
  using FlipButtonWidget::FlipButtonWidget;
  QString GetToolTipText(const QPoint& pos) const override;
};

class ConsoleWindow : public MastersWindow {
  Q_OBJECT

 public:
  ConsoleWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void SetViewRow(uint32 row) override;
  void SetFlipRow(int32 row) override;
  ConsoleMastersView* GetConsoleView() const;

 protected:
  MastersView* CreateMastersView(QWidget* parent) override;
};

// Installs the console window's class in the window factory.
void InstallConsoleWindowCreator();

}  // namespace vexo

#endif
