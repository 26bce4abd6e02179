// The console window's Mixer menu: the show-wide commands to the mixer control server (stop,
// fades, trajectories, silence, time code) and the track from top, which asks the mixer for the
// player's active cue list and next entry, confirms with the user and has the project server
// compute the track inside a progress bar.
#include <QMessageBox>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

// The mixer server's commands without fields.
constexpr uint32 kStopPlayersCommand = korvel::FourCC("vxt8");
constexpr uint32 kFinishFadesCommand = korvel::FourCC("vxtA");
constexpr uint32 kCancelFadesCommand = korvel::FourCC("vxt@");
constexpr uint32 kClearSchedulerCommand = korvel::FourCC("vxtB");
// The project server's track-from-top request ("cuelistid", "clplayerid", "cueentryidx").
constexpr uint32 kTrackFromTopCommand = korvel::FourCC("Cuej");

// The rights are the codes IsAccessAllowed takes. In this code kRightSetControlPoints is the only
// one checked together with a control point address; the others are checked with a null address.
constexpr int32 kRightSetControlPoints = 0;
constexpr int32 kRightAffectFades = 5;
constexpr int32 kRightCancelTrajectories = 6;
constexpr int32 kRightStopAllPlayers = 7;
constexpr int32 kRightMasterStop = 9;
constexpr int32 kRightTrackFromTop = 10;

// The upper corner of the block CancelTrajectories writes; the lower corner is bus 0.
constexpr int32 kLastBus = 255;
// The counter a track-from-top bar expects before the project server has named one.
constexpr int32 kNoTrackFromTopCounter = -666;

// Pause and resume share this one switch: PauseFades writes false to it, ResumeFades writes true.
const ControlPointAddress kFadesEnableAddress(kz::Automation, kz::Enable);
const ControlPointAddress kTimeCodeAddress(kz::System, kz::TimeCode, kz::Enable);
const ControlPointAddress kSystemMuteAddress(kz::System, kz::Mute);

// The flag is combined with the button code in one int. HandleTrackFromTopResult compares with
// plain QMessageBox::Yes, so it counts on getting the button without the flag.
constexpr int kButtonYesDefault = QMessageBox::Yes | kMessageBoxDefaultFlag;
constexpr int kButtonNoEscape = QMessageBox::No | kMessageBoxEscapeFlag;

ControlPointValue BoolValue(bool b) {
  ControlPointValue v;
  v.SetBool(b);
  return v;
}

}  // namespace

// Returns true only if the user holds the right, a message could be had from the pool and the
// gateway took it. True says nothing about whether the mixer has carried out the command.
bool VexoStandardWindow::SendMixerCommand(int32 right, uint32 what) {
  if (!IsAccessAllowed(right, nullptr)) return false;
  MessageRef msg = korvel::GetMessageFromPool(what);
  if (!msg.IsValid()) return false;
  return GetMixerGateway()->SendMessageToGateway(msg, nullptr) == korvel::B_NO_ERROR;
}

bool VexoStandardWindow::WriteMixerValue(int32 right, const ControlPointAddress& address,
                                         const ControlPointValue& value) {
  // The address goes into the check only for kRightSetControlPoints, where access can depend on
  // the point being written. PauseFades, for example, needs just kRightAffectFades, whatever
  // address it writes.
  if (!IsAccessAllowed(right, (right == kRightSetControlPoints) ? &address : nullptr)) {
    return false;
  }
  SingleValueSet values(value);
  return GetMixerGateway()->SetControlPointValues(SingleAddressSet(address), values, nullptr, 0) ==
         korvel::B_NO_ERROR;
}

void VexoStandardWindow::UpdateShowControlMenuItems() {
  // Pause, Resume and the time-code check follow the reported states (UpdateWindowStatus).
  GetMenuAction("Finish Fades")->setEnabled(IsAccessAllowed(kRightAffectFades, nullptr));
  GetMenuAction("Cancel Fades")->setEnabled(IsAccessAllowed(kRightAffectFades, nullptr));
  GetMenuAction("Cancel Trajectories")
      ->setEnabled(IsAccessAllowed(kRightCancelTrajectories, nullptr));
  GetMenuAction("Stop All Cue List Players")
      ->setEnabled(IsAccessAllowed(kRightStopAllPlayers, nullptr));
  GetMenuAction("Track from Top")->setEnabled(IsAccessAllowed(kRightTrackFromTop, nullptr));
  // Silence writes a control point, so its item is checked with that address, exactly as
  // WriteMixerValue will check it. An item and its command must use the same right, or an enabled
  // item would do nothing when picked.
  GetMenuAction("Silence!")->setEnabled(IsAccessAllowed(kRightSetControlPoints, &kSystemMuteAddress));
  GetMenuAction("Master Stop")->setEnabled(IsAccessAllowed(kRightMasterStop, nullptr));
}

void VexoStandardWindow::PauseFades() {
  (void)WriteMixerValue(kRightAffectFades, kFadesEnableAddress, BoolValue(false));
}

void VexoStandardWindow::ResumeFades() {
  (void)WriteMixerValue(kRightAffectFades, kFadesEnableAddress, BoolValue(true));
}

void VexoStandardWindow::FinishFades() { (void)SendMixerCommand(kRightAffectFades, kFinishFadesCommand); }

void VexoStandardWindow::CancelFades() { (void)SendMixerCommand(kRightAffectFades, kCancelFadesCommand); }

// Checks the right itself because the write covers a block of addresses and so can't go through
// WriteMixerValue, which takes a single one.
void VexoStandardWindow::CancelTrajectories() {
  if (!IsAccessAllowed(kRightCancelTrajectories, nullptr)) return;
  // One block over every bus, all set to the same duration.
  const BlockAddressSet buses(ControlPointAddress(kz::Bus, kz::Trajectory, kz::Duration, 0),
                              ControlPointAddress(kz::Bus, kz::Trajectory, kz::Duration, kLastBus));
  ControlPointValue zero;
  zero.SetInt32(0);
  SingleValueSet values(zero);
  (void)GetMixerGateway()->SetControlPointValues(buses, values, nullptr, 0);
}

void VexoStandardWindow::StopAllCueListPlayers() {
  (void)SendMixerCommand(kRightStopAllPlayers, kClearSchedulerCommand);
}

void VexoStandardWindow::ToggleEnableTimeCode() {
  // Checked before the flip, although WriteMixerValue checks again: without this a refused user
  // would still see the check mark change.
  if (!IsAccessAllowed(kRightSetControlPoints, &kTimeCodeAddress)) return;
  // The check mark shows what was asked for until the mixer reports its own state.
  _timeCodeEnabled = !_timeCodeEnabled;
  (void)WriteMixerValue(kRightSetControlPoints, kTimeCodeAddress, BoolValue(_timeCodeEnabled));
  ScheduleUpdateWindowStatus();
}

// This only ever sets the mute. Picking it a second time writes true again and doesn't lift the
// silence.
void VexoStandardWindow::Silence() {
  (void)WriteMixerValue(kRightSetControlPoints, kSystemMuteAddress, BoolValue(true));
}

void VexoStandardWindow::MasterStop() { (void)SendMixerCommand(kRightMasterStop, kStopPlayersCommand); }

// First step of the track from top: asks the mixer for two values of the current player and
// returns at once. The answer comes back to this window under the tag.
void VexoStandardWindow::GetTrackFromTopInfo() {
  if (!IsAccessAllowed(kRightTrackFromTop, nullptr)) return;
  const int16 player = static_cast<int16>(GetCurrentCueListPlayerID());
  ListAddressSet* set = new ListAddressSet;
  // The reference owns the set from here on, so the early return below frees it; the raw pointer
  // serves only to add the addresses.
  const ControlPointAddressSetRef addresses(set);
  if (set->AddAddress(ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::Index, player)) != korvel::B_NO_ERROR ||
      set->AddAddress(ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID, player)) != korvel::B_NO_ERROR) {
    return;
  }
  // The tag carries the player's number, so player 3 asks under "trackfromtop3" and replies for
  // different players can be told apart.
  const String tag(QStringLiteral("trackfromtop%1").arg(player).toUtf8().constData());
  (void)GetMixerGateway()->RequestControlPointValues(tag, addresses, 0, this);
}

void VexoStandardWindow::ShowTrackFromTopDialog(int32 player, int32 cueListID,
                                                int32 nextEntryIndex, const QString& prefix) {
  // A negative index means there is no entry to track to, so no question is asked.
  if (nextEntryIndex < 0) return;
  // The box hands back two ints, taken by the cue list and the index, so the player travels as the
  // carrier's what code. Player 3 gives a message with what 3, which HandleTrackFromTopResult
  // casts back to int32.
  MessageRef carrier = korvel::GetMessageFromPool(static_cast<uint32>(player));
  if (!carrier.IsValid()) return;
  VexoMessageBox* box = new VexoMessageBox(
      true, this, SLOT(HandleTrackFromTopResult(int, const MessageRef&, int, int)),
      tr("Track from Top Confirmation"),
      prefix + tr("Are you sure you want to Track from Top to index %1 of Cue List %2?")
                   .arg(nextEntryIndex)
                   .arg(cueListID),
      QMessageBox::Question, kButtonYesDefault, kButtonNoEscape, 0, this);
  // The window stays usable while the question is open. The answer therefore works on the values
  // given to Go, not on whichever player is current by then.
  box->setModal(false);
  box->Go(cueListID, nextEntryIndex, carrier);
}

void VexoStandardWindow::HandleTrackFromTopResult(int button, const MessageRef& carrier,
                                                  int cueListID, int index) {
  if (button != QMessageBox::Yes || !carrier.IsValid()) return;
  // Reset before the request goes out, so that a counter left from an earlier track isn't taken
  // for this one's.
  SetExpectedTrackFromTopCounter(kNoTrackFromTopCounter);
  const long operation =
      BeginProgressBarOperation(tr("Computing Track-From-Top Data") + QStringLiteral("..."),
                                kProjectServerLinkTag, false, kProgressTrackFromTop);
  // A negative number means no operation was begun, so nothing is sent and there is nothing to
  // end.
  if (operation < 0) return;
  // The user counts entries from 1, the project server from 0.
  MessageRef request = korvel::GetMessageFromPool(kTrackFromTopCommand);
  // With index 5 confirmed in the box, "cueentryidx" is sent as 4. If any field can't be added the
  // request isn't sent, but the operation begun above is still ended below.
  if (request.IsValid() && request()->AddInt32("cuelistid", cueListID) == korvel::B_NO_ERROR &&
      request()->AddInt32("clplayerid", static_cast<int32>(carrier()->what)) ==
          korvel::B_NO_ERROR &&
      request()->AddInt32("cueentryidx", index - 1) == korvel::B_NO_ERROR) {
    (void)GetAutomationGateway()->SendMessageToGateway(request, nullptr);
  }
  (void)EndProgressBarOperation(operation);
}

}  // namespace vexo
