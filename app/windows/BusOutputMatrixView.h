// BusOutputMatrixView.h: the bus-to-output matrix. One row per bus, one cell per output; every
// cell shows and sets the level, the wait time or the fade time of its crosspoint, as the view's
// mode selects ({Bus, Output, Level, b, o}, {WaitTime, Bus, Output, Level, b, o} or
// {FadeTime, ...}). A display menu switches the mode (all cells re-bind inside one batch per
// gateway); a control menu clears the matrix or the part on screen and sets diagonals, each in
// one request per block of crosspoints. All cells share one draw font, fitted once 250 ms after
// the last resize or change of rows or cells.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_BUSOUTPUTMATRIXVIEW_H
#define VEXO_WINDOWS_BUSOUTPUTMATRIXVIEW_H

#include <functional>

#include "app/controlpoints/IndexRange.h"
#include "app/windows/MatrixView.h"

class QAction;
class QMenu;

namespace vexo {

class IControlPointAddressSet;
class BusOutputMatrixHeaderStrip;

// The view's modes.
constexpr unsigned long kMatrixModeLevels = 0;
constexpr unsigned long kMatrixModeWaits = 1;
constexpr unsigned long kMatrixModeFades = 2;

// The archive field of the mode.
extern const char* const kMatrixModeField;  // "matmode"

class BusOutputMatrixView : public MatrixView {
  Q_OBJECT

 public:
  BusOutputMatrixView(IControlPointValueUpdateGateway* stripGateway,
                      IControlPointValueUpdateGateway* viewGateway, QWidget* parent);

  // The display menu (kept by the view) and a new control menu (not kept); both are children of
  // the view.
  QMenu* CreateDisplayMenu();
  QMenu* CreateControlMenu();

  // A mode outside levels, waits and fades is clamped into that range.
  void SetCurrentMode(unsigned long mode);
  unsigned long GetCurrentMode() const { return _mode; }

  // Writes the mode's cleared value to every listed crosspoint (only those on screen when
  // displayedOnly); with diagonal (levels only) then opens each crosspoint whose bus and output
  // share an index.
  void SetAllValues(bool diagonal, bool displayedOnly, unsigned long mode);
  // Writes 0 dB to {keyword, Level, i} for every listed index of the dimension.
  void SetLevels(int16 keyword, unsigned long dimension, bool displayedOnly);
  // One request on the view gateway giving value to every address of the set that the access
  // policies allow to set; nothing when the set cannot be walked.
  void SetMatrixValues(const IControlPointAddressSet& addresses, const ControlPointValue& value);
  // The indices of the dimension's list (0 the buses, 1 the outputs), only those on screen when
  // displayedOnly.
  IndexRangeSet MakeIndexRangeSet(unsigned long dimension, bool displayedOnly) const;
  bool IsDisplayedIndex(unsigned long dimension, int16 index) const;

  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive) override;

  QAction* GetModeAction(unsigned long mode) const {
    return (mode < 3) ? _modeActions[mode] : nullptr;
  }
  BusOutputMatrixHeaderStrip* GetHeader() const { return _header; }
  // How often the shared cell font was fitted.
  uint32 GetFontFitCount() const { return _fontFits; }
  // When it was last fitted (the font clock's microseconds).
  uint64 GetLastFontFitTime() const { return _lastFontFit; }
  // The clock of the font fit (microseconds); null restores the run-time clock.
  void SetFontClock(std::function<uint64()> clock) { _fontClock = std::move(clock); }

 signals:
  void ModeChanged();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  VexoPageStrip* CreateStrip(QWidget* parent) override;
  VexoPageStrip* CreateHeaderStrip(QWidget* parent) override;

 private slots:
  void InvalidateCellFontSize();
  void DoCellResizeCheck();
  void DoCellResizeCheckTimer();
  void ClearBusOutputMatrix();
  void ClearDisplayedRegion();
  void SetDiagonal();
  void SetDiagonalBusesOutputs();
  void ShowLevels() { SetCurrentMode(kMatrixModeLevels); }
  void ShowWaits() { SetCurrentMode(kMatrixModeWaits); }
  void ShowFades() { SetCurrentMode(kMatrixModeFades); }

 private:
  void ModeChangedAux();
  uint64 Now() const;
  IControlPointValueUpdateGateway* ViewGatewayOrDummy() const;
  IControlPointValueUpdateGateway* StripGatewayOrDummy() const;

  unsigned long _mode = kMatrixModeLevels;
  BusOutputMatrixHeaderStrip* _header = nullptr;
  QMenu* _displayMenu = nullptr;
  QAction* _modeActions[3] = {nullptr, nullptr, nullptr};
  uint64 _fontDeadline = ~uint64(0);
  bool _fontTimerPending = false;
  uint32 _fontFits = 0;
  uint64 _lastFontFit = 0;
  std::function<uint64()> _fontClock;
};

class BusOutputMatrixStrip : public MatrixStrip {
  Q_OBJECT

 public:
  BusOutputMatrixStrip(BusOutputMatrixView* view, QWidget* parent);

  bool IsHorizontal() const override { return true; }
  QWidget* CreateCell(QWidget* parent) override;
  // Binds every cell to the view's mode.
  void ReconfigureCells();
  void ReconfigureBusOutputMatrixCell(VexoTextWidget* cell) const;
  void SetCellDrawFonts(const QFont& font);

 private:
  BusOutputMatrixView* _matrix;
};

class BusOutputMatrixHeaderStrip : public MatrixHeaderStrip {
  Q_OBJECT

 public:
  BusOutputMatrixHeaderStrip(BusOutputMatrixView* view, QWidget* parent);

  void ReadyToRun() override;
  void MixerConfigurationUpdated(const Config& config) override;
  // The corner above the row heads: the two master select buttons.
  QWidget* GetCorner() const { return _corner; }

 private:
  QWidget* _corner = nullptr;
};

}  // namespace vexo

#endif
