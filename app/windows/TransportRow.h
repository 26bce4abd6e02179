// TransportRow.h: one cue list player's strip of the transport view. A frame "Cue List Player"
// holds the active cue display, the cue-on-deck display, the player's cue list as a transport
// table, the time code panel (time code triggers box, "Stab >" and a time-code display), the cue
// list chooser and the five transport buttons (STOP, |<-, <<, >>, GO). The row learns its player
// from the view's paging (page offset 0), follows the player's five Automation points, fires,
// stops and moves the addressed players through the mixer gateway and puts entries on deck by
// writing the player's next-entry point.
//
// Display bits (handed down by the view; the view's own bits 2, 8 and 10 mean more to the window):
//  0 table shown, 1 position prefixes on the cue displays, 2 time code panel, 3 active display,
//  4 on-deck display, 5 / 6 enlarged active / on-deck display, 7 transport buttons, 9 chooser,
//  11 / 12 coloured active / on-deck display, 13 transport controls enabled.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_TRANSPORTROW_H
#define VEXO_WINDOWS_TRANSPORTROW_H

#include <QColor>
#include <QModelIndex>
#include <functional>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/widgets/TransportPlayerState.h"
#include "app/widgets/TransportTableWidget.h"
#include "app/windows/VexoPageStrip.h"

class QFrame;
class QLabel;
class QToolButton;

namespace vexo {

class TimeLeftButton;
class TransportView;
class VexoCheckBoxWidget;
class VexoChooserWidget;
class VexoPageLabelToggleButtonWidget;
class VexoTextWidget;

// Display bit numbers of the transport rows and window.
enum TransportDisplayBit : uint32 {
  kTransportShowTable = 0,
  kTransportShowPrefixes = 1,
  kTransportShowTimeCode = 2,
  kTransportShowActiveDisplay = 3,
  kTransportShowOnDeckDisplay = 4,
  kTransportEnlargeActiveDisplay = 5,
  kTransportEnlargeOnDeckDisplay = 6,
  kTransportShowButtons = 7,
  kTransportShowPageGroups = 8,
  kTransportShowChooser = 9,
  kTransportShowMasterStop = 10,
  kTransportColorActiveDisplay = 11,
  kTransportColorOnDeckDisplay = 12,
  kTransportEnableControls = 13,
};
// Every bit set but 6, 8, 11 and 12.
constexpr uint32 kTransportDefaultDisplayBits = 0xFFFFE6BF;

// A local move is not scrolled to for this long after a double click (microseconds).
constexpr uint64 kDoubleClickScrollPauseMicros = 200000;

class TransportRow : public VexoPageStrip, public IPageChangeSubscriber, public TransportTableOwner {
  Q_OBJECT

 public:
  // view may be null (no cue mirror, no layout uploads). mixerGateway null: the dummy gateway.
  TransportRow(TransportView* view, IControlPointValueUpdateGateway* selectGateway,
               IControlPointValueUpdateGateway* mixerGateway,
               IAutomationUpdateGateway* hostProjectGateway,
               IAutomationUpdateGateway* projectGateway, IPageController* pageController,
               QWidget* parent);
  ~TransportRow() override;

  bool IsHorizontal() const override { return true; }
  // The strip's handling, then the select button's width from the widest channel number.
  void MixerConfigurationUpdated(const Config& config) override;
  // The table's column layout.
  status_t SaveToArchive(korvel::Message& archive) const;
  status_t SetFromArchive(const korvel::Message& archive);
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void PagesChanged(const PageIndexOffsets& offsets) override;
  void AccessPoliciesChanged() override;

  void SetVisibleBits(uint32 bits);
  uint32 GetVisibleBits() const { return _bits; }
  // Moves the addressed players by delta entries: one move command when the held modifiers
  // widen the row to other players, else the own player's on-deck entry locally.
  void SendMoveCommand(long delta);
  // Writes the player's next-entry point to entryID of the list shown.
  void SetUpcomingCueEntryID(long entryID);
  // player, the list shown, and the active cue when there is one (else cueID is left alone).
  void GetCurrentCaptureIDs(long& player, long& cueListID, long& cueID) const;
  // A mirrored cue of the view changed or went away.
  void CueUpdated(long cueID);
  int16 GetPlayer() const { return _state.GetPlayer(); }
  const TransportPlayerState& GetPlayerState() const { return _state; }

  // ---- What the table asks of its row
  int32 GetActiveEntryReference() const override { return _state.GetActiveEntry(); }
  int32 GetOnDeckEntryReference() const override { return _state.GetOnDeckEntry(); }
  int32 GetStatusEntryReference() const override { return _state.GetStatusEntry(); }
  QColor GetActiveAndOnDeckColor() const override { return _activeAndOnDeckColor; }
  const VexoCue* GetViewMirroredCue(int32 cueID) const override;
  void CueEntryAddedToTable(int32 entryID, const VexoCueEntry& entry) override;
  void CueEntryTableUpdateBatchEnding() override;

  // ---- Parts
  TransportView* GetView() const { return _view; }
  TransportTableWidget* GetTable() const { return _table; }
  TimeLeftButton* GetGoButton() const { return _go; }
  QToolButton* GetStopButton() const { return _stop; }
  QToolButton* GetTopButton() const { return _top; }
  QToolButton* GetPrevButton() const { return _prev; }
  QToolButton* GetNextButton() const { return _next; }
  QToolButton* GetStabButton() const { return _stab; }
  VexoCheckBoxWidget* GetTimeCodeCheckBox() const { return _timeCodeBox; }
  VexoChooserWidget* GetChooser() const { return _chooser; }
  VexoTextWidget* GetTimeCodeDisplay() const { return _timeCodeDisplay; }
  QLabel* GetActiveLabel() const { return _activeLabel; }
  QLabel* GetOnDeckLabel() const { return _onDeckLabel; }
  QFrame* GetActiveFrame() const { return _activeFrame; }
  QFrame* GetOnDeckFrame() const { return _onDeckFrame; }
  VexoPageLabelToggleButtonWidget* GetSelectButton() const { return _select; }
  QWidget* GetControlsArea() const { return _controls; }
  QWidget* GetTimeCodePanel() const { return _timeCodePanel; }
  QWidget* GetButtonsBox() const { return _buttons; }
  int32 GetOnDeckCueID() const { return _onDeckCueID; }
  uint64 GetLastDoubleClickTime() const { return _lastDoubleClick; }
  // The run-time clock of the double-click pause (microseconds); null restores the real one.
  void SetClock(std::function<uint64()> clock) { _clock = std::move(clock); }

 public slots:
  void TopPressed();
  void BottomPressed();
  void PrevPressed();
  void NextPressed();
  void StopPressed();
  void GoPressed();
  void StabTimeCode();
  void TableRowDoubleClicked(const QModelIndex& idx);
  void UserSelectedCueList(int32 listID);
  void UpdateActiveCueDisplay();
  void UpdateCueOnDeckDisplay();

 private:
  QFrame* CreateCueDisplay(QWidget* parent, QLabel** label);
  QToolButton* CreateTransportButton(QWidget* parent, const QString& text, const QColor& colour,
                                     const QString& tip, const char* slot, bool isGo);
  void UpdateCueDisplay(QLabel* label, QFrame* frame, bool highlight, int32 entryRef, int32 cueID,
                        const QColor* colour);
  void CheckEnsureEntryIsVisible();
  void UpdateTransportButtonsEnabled();
  void UpdateTimeCodeTriggerButtonColor();
  bool MayOperate() const;
  uint64 Now() const;
  bool Bit(uint32 bit) const { return (_bits & (1u << bit)) != 0; }

  TransportView* _view;
  TransportPlayerState _state;
  int32 _onDeckCueID = -1;
  QColor _activeAndOnDeckColor;
  uint64 _lastDoubleClick = 0;
  bool _displaysDirty = false;
  uint32 _bits = kTransportDefaultDisplayBits;
  std::function<uint64()> _clock;

  VexoPageLabelToggleButtonWidget* _select = nullptr;
  QFrame* _activeFrame = nullptr;
  QLabel* _activeLabel = nullptr;
  QFrame* _onDeckFrame = nullptr;
  QLabel* _onDeckLabel = nullptr;
  TransportTableWidget* _table = nullptr;
  QWidget* _controls = nullptr;
  QWidget* _timeCodePanel = nullptr;
  QFrame* _timeCodeFrame = nullptr;
  VexoCheckBoxWidget* _timeCodeBox = nullptr;
  QToolButton* _stab = nullptr;
  VexoTextWidget* _timeCodeDisplay = nullptr;
  VexoChooserWidget* _chooser = nullptr;
  QWidget* _buttons = nullptr;
  QToolButton* _stop = nullptr;
  QToolButton* _top = nullptr;
  QToolButton* _prev = nullptr;
  QToolButton* _next = nullptr;
  TimeLeftButton* _go = nullptr;
};

}  // namespace vexo

#endif
