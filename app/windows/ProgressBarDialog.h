// ProgressBarDialog.h: the small dialog in which a console window shows its long operations, one
// bar per operation side by side. A bar follows the transfer fraction that the window reports for
// its operation (link and direction), and for operations that end in the frames it lists one row
// per DSP of the mixer configuration (the emulator's row first) that says whether that DSP has
// taken the data: in DSP mode 1 a row compares the DSP's checksum with the server's, in mode 2
// the DSP's track-from-top counter with the window's expected counter. The window's timer drives
// the dialog: each tick refreshes every bar and removes the finished ones.
//
// A bar's life: running (the bar follows the transfer) -> done (the window saw the operation's
// end marker come back) -> in DSP modes 1 and 2, waiting for every row -> lingering
// kProgressLingerMicros -> removed. Mode 0 goes at the first tick after it is done, and so does
// mode 2 while the window expects no counter (-1). A mode-1 or mode-2 bar whose configuration
// never arrived is only removed when the dialog closes.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_PROGRESSBARDIALOG_H
#define VEXO_WINDOWS_PROGRESSBARDIALOG_H

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QString>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QBoxLayout;

namespace vexo {

class ProjectChecksumWidget;
class VexoStandardWindow;

// The DSP modes of a bar.
constexpr int32 kProgressPlain = 0;          // no DSP rows
constexpr int32 kProgressChecksums = 1;      // rows compare (DSP, Checksum, n) with the server's
constexpr int32 kProgressTrackFromTop = 2;   // rows compare (DSP, Track, Count, n) with the window's
// The index of the emulator's row, shown first.
constexpr int16 kEmulatorDSPIndex = 56;
// How long a finished bar stays before it goes, in run-time microseconds.
constexpr uint64 kProgressLingerMicros = 250000;
// The removal time of a bar not yet found removable.
constexpr uint64 kNoRemovalTime = ~static_cast<uint64>(0);

class ProgressBarDialog : public QDialog, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  class ProgressBarItem;
  using ItemTable = korvel::Hashtable<int32, ProgressBarItem*>;

  // window (may be null: every fraction is 0 and no counter is expected) is the owner and the
  // dialog's parent; gateway (not owned; null: the process-wide dummy) is where the bars
  // subscribe.
  ProgressBarDialog(VexoStandardWindow* window, IControlPointValueUpdateGateway* gateway);
  // The bars go with the dialog's children; the dialog leaves its gateway.
  ~ProgressBarDialog() override;

  // AddProgressBar: replaces any bar of that id with a new one, shown at the end of the row of
  // bars. -1 when it cannot be made or recorded (nothing shown then).
  status_t AddProgressBar(int32 operationID, const QString& title, uint32 linkTag, bool incoming,
                          int32 dspMode);
  // UpdateProgress: the tick: activation and shrinking when due, every bar's value, then the
  // removable bars go.
  void UpdateProgress();
  // RemoveItems: every bar (all) or the removable ones; each removal shrinks the dialog at the
  // next tick.
  void RemoveItems(bool all);

  ProgressBarItem* GetItem(int32 operationID) const;
  const ItemTable& GetItems() const { return _items; }
  VexoStandardWindow* GetWindow() const { return _window; }
  // What the bars ask of the window: the transfer fraction (0 without a window) and the expected
  // track-from-top counter (-666 without a window).
  float GetFraction(int32 operationID, uint32 linkTag, bool incoming) const;
  int32 GetExpectedTrackFromTopCounter() const;

  // The run-time clock of the lingering (microseconds); null restores the window's clock.
  using ClockFunction = uint64 (*)();
  static void SetClockFunction(ClockFunction f);
  static uint64 Now();

  bool NeedsResize() const { return _needsResize; }
  bool NeedsActivation() const { return _needsActivation; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void DeleteItem(ProgressBarItem* item);

  VexoStandardWindow* _window;
  QBoxLayout* _itemsLayout;
  ItemTable _items;
  bool _needsResize;
  bool _needsActivation;
};

// ProgressBarItem: one operation's bar, its title above it and, in DSP modes 1 and 2, its DSP
// rows below once the configuration has arrived.
class ProgressBarDialog::ProgressBarItem : public QWidget, public IControlPointValueSubscriber {
 public:
  // In DSP modes other than 0 it subscribes to (System, Config) and (System, Type).
  ProgressBarItem(ProgressBarDialog* dialog, IControlPointValueUpdateGateway* gateway,
                  int32 operationID, const QString& title, uint32 linkTag, bool incoming,
                  int32 dspMode);

  // (System, Config) rebuilds the rows; (System, Type) decides whether only the emulator's row
  // must match (system type 0, or no 32-bit integer). Other addresses are ignored.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // SetExpectedTrackFromTopCounter: in DSP mode 2 only: the title becomes "Sending Data to DSPs"
  // and every row expects the counter.
  void SetExpectedTrackFromTopCounter(int32 expected);
  // SetDone: what the window does when the end marker came back: done, and every row's forced
  // invalid state off.
  void SetDone();

  // RowMatches: whether row i's point holds its expected value (no value: no).
  bool RowMatches(uint32 i) const;
  uint32 CountMatchingRows() const;
  // IsRemovable: the rules of the tick at time now (starts the linger when first due).
  bool IsRemovable(uint64 now);
  // The value the bar shows for fraction (0 to 1): rows done over rows once done with rows.
  float GetShownFraction(float fraction) const;

  int32 GetOperationID() const { return _operationID; }
  uint32 GetLinkTag() const { return _linkTag; }
  bool IsIncoming() const { return _incoming; }
  int32 GetDSPMode() const { return _dspMode; }
  bool IsDone() const { return _done; }
  bool IsFirstRowOnly() const { return _firstRowOnly; }
  bool AreRowsValid() const { return _rowsValid; }
  uint64 GetRemovalTime() const { return _removalTime; }
  const korvel::Queue<ProjectChecksumWidget*>& GetRows() const { return _rows; }
  const korvel::Queue<QLabel*>& GetRowLabels() const { return _rowLabels; }
  QProgressBar* GetProgressBar() const { return _bar; }
  QLabel* GetTitleLabel() const { return _title; }
  QWidget* GetDSPPanel() const { return _dspPanel; }

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void BuildRows(const ControlPointValue& config);

  QProgressBar* _bar;
  ProgressBarDialog* _dialog;
  int32 _operationID;
  uint32 _linkTag;
  bool _incoming;
  int32 _dspMode;
  bool _done;
  bool _firstRowOnly;
  korvel::Queue<ProjectChecksumWidget*> _rows;
  korvel::Queue<QLabel*> _rowLabels;
  QWidget* _dspPanel;
  bool _rowsValid;
  uint64 _removalTime;
  QBoxLayout* _layout;
  QLabel* _title;
};

}  // namespace vexo

#endif
