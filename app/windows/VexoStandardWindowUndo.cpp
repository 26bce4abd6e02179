// The console window's undo and redo: the records of the project server's next undo and redo
// step (from its "default/undo" and "default/redo" nodes) and the commands that undo, redo and
// clear the history. Only the console that made a step may take it back or do it again (the
// status update enables the entries by owner).
#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

constexpr uint32 kUndoCommand = korvel::FourCC("CueR");
constexpr uint32 kRedoCommand = korvel::FourCC("CueS");
constexpr uint32 kClearUndoCommand = korvel::FourCC("Cue[");

const char* const kUndoTitleField = "undotitle";
const char* const kUndoTokenField = "undotoken";
const char* const kUndoOwnerField = "undoowner";

}  // namespace

void VexoStandardWindow::HandleUndoUpdate(long& token, QString& title, String& owner,
                                          const korvel::Message* node) {
  token = -1;
  if (node != nullptr) {
    const char* text = nullptr;
    if (node->FindString(kUndoTitleField, text) == korvel::B_NO_ERROR) {
      title = EscapeMenuChars(QString::fromUtf8(text));
    }
    int32 t = 0;
    if (node->FindInt32(kUndoTokenField, t) == korvel::B_NO_ERROR) token = t;
    if (node->FindString(kUndoOwnerField, owner) != korvel::B_NO_ERROR) owner = String();
  }
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::HandleUndoUpdate(const MessageRef& node, bool isRedo) {
  if (isRedo) {
    HandleUndoUpdate(_redoToken, _redoName, _redoHost, node());
  } else {
    HandleUndoUpdate(_undoToken, _undoName, _undoHost, node());
  }
}

namespace {

// SendUndoCommand: what with the token as "undotoken"; nothing for a negative token.
void SendUndoCommand(IUpdateGateway* gateway, uint32 what, long token) {
  if (token < 0) return;
  MessageRef msg = korvel::GetMessageFromPool(what);
  if (!msg.IsValid() ||
      msg()->AddInt32(kUndoTokenField, static_cast<int32>(token)) != korvel::B_NO_ERROR) {
    return;
  }
  (void)gateway->SendMessageToGateway(msg, nullptr);
}

}  // namespace

void VexoStandardWindow::Undo() { SendUndoCommand(GetAutomationGateway(), kUndoCommand, _undoToken); }

void VexoStandardWindow::Redo() { SendUndoCommand(GetAutomationGateway(), kRedoCommand, _redoToken); }

void VexoStandardWindow::ClearUndoStack() {
  MessageRef msg = korvel::GetMessageFromPool(kClearUndoCommand);
  if (msg.IsValid()) (void)GetAutomationGateway()->SendMessageToGateway(msg, nullptr);
}

}  // namespace vexo
