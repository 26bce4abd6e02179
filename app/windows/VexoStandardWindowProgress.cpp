// The console window's progress reporting: long operations on its links, each bracketed by two
// ping markers that carry its id, and the progress dialog that shows one bar per operation.
#include <QTimer>
#include <new>

#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Follows long operations on the window's links from start to finish. BeginProgressBarOperation
// sends a ping with the operation's id, EndProgressBarOperation sends a second one on the same
// link, and the pong to that second ping, handed to CheckForProgressReports, completes the
// operation. _pendingProgress maps each unfinished id to its link, and removing the id from it is
// what lets an operation complete only once. The dialog and its timer are display only.
constexpr int kProgressTickMs = 200;

// Marker: a ping with the operation's id under field; a null reference when it cannot be made.
korvel::MessageRef Marker(const char* field, int32 operationID) {
  korvel::MessageRef marker = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (!marker.IsValid() || marker()->AddInt32(field, operationID) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  return marker;
}

}  // namespace

long VexoStandardWindow::BeginProgressBarOperation(const QString& title, unsigned long linkTag,
                                                   bool incoming, long kind) {
  // The id is used up even if a later step fails, so ids can have gaps: when operation 4 cannot be
  // sent, the next one is 5. Callers see such a failure as -1.
  const int32 id = _progressCounter++;
  const korvel::MessageRef marker = Marker(kProgressBeginField, id);
  if (!marker.IsValid()) return -1;
  // Entered before the marker is sent and taken out again if sending fails, so no id stays pending
  // without its begin marker.
  if (_pendingProgress.Put(id, linkTag) != korvel::B_NO_ERROR) return -1;
  if (SendMessageToNetwork(marker, static_cast<NetworkLinkTag>(linkTag)) != korvel::B_NO_ERROR) {
    (void)_pendingProgress.Remove(id);
    return -1;
  }
  if (_progressDialog.isNull()) {
    _progressDialog = new (std::nothrow) ProgressBarDialog(this, _mixerGateway());
  }
  if (_progressDialog.isNull()) {
    // The operation goes on without a bar.
    KORVEL_WARN_OUT_OF_MEMORY;
  } else if (_progressDialog->AddProgressBar(id, title, static_cast<uint32>(linkTag), incoming,
                                             static_cast<int32>(kind)) == korvel::B_NO_ERROR) {
    ShowDialog(_progressDialog.data());
  }
  if (_progressTimer == nullptr) {
    _progressTimer = new QTimer(this);
    connect(_progressTimer, &QTimer::timeout, this, &VexoStandardWindow::UpdateProgressBarDialog);
  }
  // UpdateProgressBarDialog stops the timer once the dialog is hidden, so each new operation may
  // have to start it again.
  if (!_progressTimer->isActive()) _progressTimer->start(kProgressTickMs);
  return id;
}

korvel::status_t VexoStandardWindow::EndProgressBarOperation(long operationID) {
  // The id stays pending here; it is removed when the pong arrives or the operation is failed. An
  // id that has already completed gives B_ERROR and sends nothing.
  const unsigned long* linkTag = _pendingProgress.GetValue(operationID);
  if (linkTag == nullptr) return korvel::B_ERROR;
  const korvel::MessageRef marker = Marker(kProgressEndField, static_cast<int32>(operationID));
  if (!marker.IsValid()) return korvel::B_ERROR;
  return SendMessageToNetwork(marker, static_cast<NetworkLinkTag>(*linkTag));
}

// B_NO_ERROR means the pong belonged to a progress marker, even if its operation was no longer
// pending; B_ERROR means it carried neither field and is some other pong.
korvel::status_t VexoStandardWindow::CheckForProgressReports(const korvel::Message& pong,
                                                             bool success) {
  int32 id = 0;
  if (pong.FindInt32(kProgressBeginField, id) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  if (pong.FindInt32(kProgressEndField, id) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // An echo that a disconnect has already answered finds nothing pending.
  (void)ProgressBarCompleted(id, success);
  return korvel::B_NO_ERROR;
}

korvel::status_t VexoStandardWindow::ProgressBarCompleted(long operationID, bool success) {
  // Removal comes first and acts as the gate: a second call for the same id returns here, so the
  // hook below runs once per operation and finds the id already gone.
  if (_pendingProgress.Remove(operationID) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (!_progressDialog.isNull()) {
    ProgressBarDialog::ProgressBarItem* item =
        _progressDialog->GetItem(static_cast<int32>(operationID));
    if (item != nullptr) item->SetDone();
  }
  ProgressBarOperationComplete(operationID, success);
  return korvel::B_NO_ERROR;
}

void VexoStandardWindow::FailPendingProgressOperations() {
  // The hook may start new operations; only those pending now are failed.
  korvel::Queue<long> ids;
  // The ids are copied because each completion removes from the table being walked. With 3 and 4
  // pending, an operation 5 started by the hook for 3 is left running.
  for (auto it = _pendingProgress.GetIterator(); it.HasData();) {
    if (ids.AddTail(*it.GetNextKey()) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  for (uint32 i = 0; i < ids.GetNumItems(); i++) (void)ProgressBarCompleted(ids[i], false);
}

// The link tag selects whose transfer is measured; a tag other than these three reads as no
// progress.
float VexoStandardWindow::GetProgressFor(long operationID, unsigned long linkTag,
                                         bool incoming) const {
  const int32 id = static_cast<int32>(operationID);
  switch (linkTag) {
    case kMixerLinkTag:
      return _mixerLink.GetMessagePercentage(id, incoming);
    case kProjectServerLinkTag:
      return _projectLink.GetMessagePercentage(id, incoming);
    case kHostDaemonLinkTag:
      return _hostLink.GetMessagePercentage(id, incoming);
    default:
      return 0.0f;
  }
}

void VexoStandardWindow::SetExpectedTrackFromTopCounter(int32 counter) {
  // Stored before the dialog check, so the value is kept even when there are no bars to pass it
  // to.
  _expectedTrackFromTopCounter = counter;
  if (_progressDialog.isNull()) return;
  for (auto it = _progressDialog->GetItems().GetIterator(); it.HasData(); it.GetNextKey()) {
    (*it.GetNextValue())->SetExpectedTrackFromTopCounter(counter);
  }
}

ProgressBarDialog* VexoStandardWindow::GetProgressBarDialog() const {
  return _progressDialog.data();
}

void VexoStandardWindow::UpdateProgressBarDialog() {
  if (_progressDialog.isNull()) return;
  // Ending takes two ticks: one hides the dialog when no items are left, and the next finds it
  // hidden and stops the timer. A dialog hidden in some other way stops it too.
  if (_progressDialog->isHidden()) {
    if (_progressTimer != nullptr) _progressTimer->stop();
    return;
  }
  _progressDialog->UpdateProgress();
  if (_progressDialog->GetItems().IsEmpty()) _progressDialog->hide();
}

}  // namespace vexo
