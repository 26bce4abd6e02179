// CueUndo.cpp: the project session's command batches and its shared undo and redo history.
#include <new>

#include "app/cued/CueProjectSession.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

constexpr uint32 kUndoHistoryLimit = 102400;
constexpr uint32 kUndoStepCode = korvel::FourCC("Undo");

}  // namespace

// ---- Records and steps.

status_t CueProjectSession::UndoOp::SaveToArchive(Message& archive) const {
  // The three fields are read back by one shared index, so a record without a message still has to
  // write one, or the messages of later records would move up a place. SetFromArchive reads a
  // message without fields as no message.
  MessageRef m = message.IsValid() ? message : korvel::GetMessageFromPool();
  if (!m.IsValid()) return -1;
  if (archive.AddInt32("opc", opcode) != 0 || archive.AddString("opp", path) != 0 ||
      archive.AddMessage("opm", m) != 0) {
    return -1;
  }
  return 0;
}

// Reads into locals first, so a failed read leaves the record as it was. LoadUndoStack relies on
// the -1 for an index past the last record to end its loop.
status_t CueProjectSession::UndoOp::SetFromArchive(const Message& archive, uint32 index) {
  int32 code = 0;
  String p;
  MessageRef m;
  if (archive.FindInt32("opc", index, code) != 0 || archive.FindString("opp", index, p) != 0 ||
      archive.FindMessage("opm", index, m) != 0) {
    return -1;
  }
  opcode = code;
  path = p;
  message = (m.IsValid() && m->HasNames()) ? m : MessageRef();
  return 0;
}

// The step adds its size to the session's running total through the reference and takes it off
// again in the destructor, so the counter must outlive the step. With countSelf false it starts at
// 0 and grows through AddOp.
CueProjectSession::UndoOperation::UndoOperation(int32 tok, const String& own, const String& tit,
                                                uint32& byteTotal, bool countSelf)
    : token(tok), owner(own), title(tit), _byteSize(0), _byteTotal(byteTotal) {
  if (countSelf) _byteSize = sizeof(*this) + owner.Length() + title.Length();
  _byteTotal += _byteSize;
}

CueProjectSession::UndoOperation::~UndoOperation() { _byteTotal -= _byteSize; }

// Counts the record after it is stored, so a failed append leaves the totals unchanged. A record
// without a message adds 0, and its path is not counted.
status_t CueProjectSession::UndoOperation::AddOp(const UndoOp& op) {
  if (records.AddTail(op) != 0) return -1;
  const uint32 size = op.message.IsValid() ? op.message->FlattenedSize() : 0;
  _byteSize += size;
  _byteTotal += size;
  return 0;
}

// Takes back the whole size, including the base counted by the constructor, so a loaded step
// counts its messages alone.
void CueProjectSession::UndoOperation::ResetSize() {
  records.Clear();
  _byteTotal -= _byteSize;
  _byteSize = 0;
}

// ---- Batches.

korvel::uint64 CueProjectSession::GetBatchChangeTime() const {
  return (_batchTime != 0) ? _batchTime : korvel::GetCurrentTime64(1);
}

void CueProjectSession::BeginCommandBatch(const String& owner, const char* optTitle) {
  // The outermost begin opens the step; a nested one raises the depth, and its owner and title are
  // dropped.
  if (_batchDepth++ > 0) return;
  _batchTime = korvel::GetCurrentTime64(1);
  // Undone steps were recorded against the state before this batch, so they can't be replayed
  // after it. They go even if the batch then changes nothing.
  if (_redoStack.HasItems()) {
    _redoStack.Clear();
    UpdateUndoStatus(true);
  }
  if (optTitle != nullptr) _batchTitle = optTitle;
  UndoOperationRef step(
      new (std::nothrow) UndoOperation(_nextUndoToken++, owner, _batchTitle, _undoByteTotal, true));
  if (!step.IsValid() || _undoStack.AddTail(step) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n",
                    "CueProjectSession", __LINE__);
  }
  OperationsBatchBegins();
}

void CueProjectSession::EndCommandBatch() {
  if (_batchDepth != 1) {
    if (_batchDepth > 0) _batchDepth--;
    return;
  }
  // Both calls run while the depth is still 1, so the date touches held back during the batch are
  // recorded in its step and undone with it.
  OperationsBatchEnds();
  FlushPendingModificationDateTouches();
  _batchDepth = 0;
  _lastGeneratedIDs.Clear();
  if (_batchTitle.Length() > 0) {
    // An empty step goes before the status is written, or clients would be offered an undo that
    // does nothing.
    if (_undoStack.HasItems() && _undoStack.Tail()->records.IsEmpty()) {
      (void)_undoStack.RemoveTail();
    }
    FlushUseCountChanges();
    LimitUndoStackSize();
    UpdateUndoStatus(false);
    _batchTitle = "";
  }
  _batchTime = 0;
}

// ---- The history.

void CueProjectSession::LimitUndoStackSize() {
  while (_undoStack.GetNumItems() > 1 && _undoByteTotal > kUndoHistoryLimit) {
    (void)_undoStack.RemoveHead();
  }
}

void CueProjectSession::ClearUndoStacks() {
  _undoStack.Clear();
  _redoStack.Clear();
  _undoByteTotal = 0;
}

// Publishes the newest step, whose token a client must send back to ApplyUndoRedo; an empty
// history is shown by having no node.
void CueProjectSession::UpdateUndoStatus(bool redo) {
  const char* path = redo ? "vtproj/default/redo" : "vtproj/default/undo";
  const UndoStack& stack = redo ? _redoStack : _undoStack;
  if (stack.IsEmpty()) {
    if (GetDataNode(path) != nullptr) (void)RemoveDataNodes(path);
    return;
  }
  const UndoOperation& newest = *stack[stack.GetNumItems() - 1];
  MessageRef status = korvel::GetMessageFromPool();
  if (!status.IsValid() || status->AddString("undotitle", newest.title) != 0 ||
      status->AddInt32("undotoken", newest.token) != 0 ||
      status->AddString("undoowner", newest.owner) != 0) {
    return;
  }
  (void)SetProjectItem(path, status);
}

// Steps are written oldest first with title and records; token and owner are left out, since
// LoadUndoStack assigns new ones. A failure partway leaves the earlier steps in msg.
status_t CueProjectSession::SaveUndoStack(const UndoStack& stack, Message& msg,
                                          const char* fieldName) const {
  for (uint32 i = 0; i < stack.GetNumItems(); i++) {
    const UndoOperation& step = *stack[i];
    MessageRef archive = korvel::GetMessageFromPool(kUndoStepCode);
    if (!archive.IsValid()) return -1;
    for (uint32 j = 0; j < step.records.GetNumItems(); j++) {
      if (step.records[j].SaveToArchive(*archive) != 0) return -1;
    }
    if (archive->AddString("uop_lab", step.title) != 0) return -1;
    if (msg.AddMessage(fieldName, archive) != 0) return -1;
  }
  return 0;
}

status_t CueProjectSession::LoadUndoStack(UndoStack& stack, const Message& msg,
                                          const char* fieldName, const String& owner) {
  MessageRef archive;
  for (uint32 i = 0; msg.FindMessage(fieldName, i, archive) == 0; i++) {
    String title;
    if (!archive.IsValid() || archive->what != kUndoStepCode ||
        archive->FindString("uop_lab", title) != 0) {
      return -1;
    }
    UndoOperationRef step(new (std::nothrow)
                              UndoOperation(_nextUndoToken++, owner, title, _undoByteTotal, true));
    if (!step.IsValid()) return -1;
    step->ResetSize();
    UndoOp op;
    for (uint32 j = 0; op.SetFromArchive(*archive, j) == 0; j++) {
      if (step->AddOp(op) != 0) return -1;
    }
    if (stack.AddTail(step) != 0) return -1;
  }
  return 0;
}

void CueProjectSession::ApplyUndoRedo(const korvel::AbstractReflectSession& requester,
                                      const Message& msg, bool redo) {
  if (_batchDepth > 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Can't undo or redo from within a batch!\n");
    return;
  }
  UndoStack& source = redo ? _redoStack : _undoStack;
  UndoStack& dest = redo ? _undoStack : _redoStack;
  if (source.IsEmpty()) return;
  UndoOperationRef s = source[source.GetNumItems() - 1];
  int32 token = 0;
  // The token ties the request to the step the client saw: if another step has become the newest
  // since, the tokens differ and nothing happens.
  if (s->owner != requester.GetHostName() || msg.FindInt32("undotoken", token) != 0 ||
      token != s->token) {
    return;
  }
  (void)source.RemoveTail();

  // The new step collects the records that reverse this replay. It sits on the undo stack
  // meanwhile, even for an undo, because recording goes to that stack's tail.
  UndoOperationRef n(new (std::nothrow) UndoOperation(_nextUndoToken++, requester.GetHostName(),
                                                      s->title, _undoByteTotal, true));
  if (!n.IsValid() || _undoStack.AddTail(n) != 0) return;

  BeginDateTouchHold();
  // Raised by hand, since BeginCommandBatch would clear the redo stack and push a step of its own.
  _batchDepth++;
  // Newest record first, so that a change is reversed from the state it left. For a cue created
  // and then edited, the edit record restores the old data, then the creation record, which has no
  // message, removes the node.
  for (uint32 i = s->records.GetNumItems(); i-- > 0;) {
    const UndoOp& op = s->records[i];
    if (op.opcode == 0) {
      if (op.message.IsValid()) {
        (void)SetDataNode(op.path, op.message, true, true, false);
      } else if (GetDataNode(op.path) != nullptr) {
        (void)RemoveDataNodes(op.path);
      }
    } else if ((op.opcode == 1 || op.opcode == 2) && op.message.IsValid()) {
      // Field names are child entries and their values index positions: a record {1, list, I5 = 3}
      // inserts I5 at 3, and {2, list, I5 = 3} removes position 3.
      korvel::DataNode* node = GetDataNode(op.path);
      korvel::MessageFieldNameIterator it(*op.message);
      const String* key;
      while (node != nullptr && (key = it.GetNextFieldNameString()) != nullptr) {
        int32 index = 0;
        if (op.message->FindInt32(*key, index) != 0 || index < 0) continue;
        if (op.opcode == 1) {
          (void)node->InsertIndexEntryAt(index, this, key->Cstr());
        } else {
          (void)node->RemoveIndexEntryAt(index, this);
        }
      }
    }
  }
  // UpdateUseCount holds its flush back while the depth is above 0, so the counts changed by the
  // replay are written here.
  FlushUseCountChanges();
  _batchDepth--;
  EndDateTouchHold();

  // N is the newest undo step; it moves to the destination (after a redo it stays where it is).
  (void)_undoStack.RemoveTail();
  (void)dest.AddTail(n);
  UpdateUndoStatus(false);
  UpdateUndoStatus(true);
}

}  // namespace vexo
