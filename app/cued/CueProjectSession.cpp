// The project session core: attach and detach, requester stack and replies, the pulse with its
// log lines, log trim and dirty marks, messages to consoles, clearing the project.
#include "app/cued/CueProjectSession.h"

#include <new>

#include "app/cued/CueClientSession.h"
#include "app/cued/CueProtocol.h"
#include "app/kz700/TQSysexMessageIOGateway.h"
#include "app/util/TemplatesFolderVersion.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/RegexTokens.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint64;

// LogForwarder: the registered log-line callback. The session cannot be registered itself: it is
// counted through its session base, and a second counted base would be a second owner.
class CueProjectSession::LogForwarder : public korvel::LogLineCallback {
 public:
  // The owner is a plain pointer that keeps nothing alive, so the session has to call Forget
  // before it goes away.
  explicit LogForwarder(CueProjectSession* owner) : _owner(owner) {}
  // A line that arrives after Forget is dropped, which matters when another holder of the counted
  // reference outlives the session.
  void LogLine(long when, int level, const char* line) override {
    if (_owner != nullptr) _owner->LogLine(when, level, line);
  }
  void Forget() { _owner = nullptr; }

 private:
  CueProjectSession* _owner;
};

// HubLinkGateway: the sysex framing of the hub link, handing each message to the session.
class CueProjectSession::HubLinkGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  // The gateway knows its receiver only by the general receiver interface, so a cast finds the
  // project session. With another kind of receiver the message is swallowed, and the result is
  // success in both cases.
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver,
                         const korvel::uint8* data, uint32 length, int32 mode,
                         uint64* /*timeStamp*/) override {
    CueProjectSession* session = dynamic_cast<CueProjectSession*>(&receiver);
    if (session != nullptr) session->HubSysexReceived(data, length, mode);
    return B_NO_ERROR;
  }
  // Nothing queues Messages on the hub link (replies go to the requesters); one that arrives
  // anyway is logged and dropped by the base.
  status_t ParseMessage(const MessageRef&) override { return B_ERROR; }
};

// The two state Messages are kept by reference, so what the detach writes lands directly in the
// caller's objects. A null project name becomes an empty string here, and the depth counters start
// at 0 because no override or date hold is open yet.
CueProjectSession::CueProjectSession(const String& name,
                                     IControlPointValueUpdateGateway* mixerGateway, uint64 serverID,
                                     Message& projectState, Message& logState,
                                     const char* projectName, uint32 options)
    : IControlPointValueSubscriber(mixerGateway, false),
      _name(name),
      _serverID(serverID),
      _projectState(projectState),
      _logState(logState),
      _projectName(projectName != nullptr ? projectName : ""),
      _options(options),
      _logTrimNeeded(false),
      _overrideDepth(0),
      _dateTouchHold(0) {
  SetReflectToSelf(true);
}

// Repeats the removal of the callback for a session destroyed without a detach; after a normal
// detach its result does not matter. The static cast relies on AttachedToServer putting nothing
// but a LogForwarder into _logForwarder.
CueProjectSession::~CueProjectSession() {
  LogForwarder* forwarder = static_cast<LogForwarder*>(_logForwarder.GetItemPointer());
  if (forwarder != nullptr) {
    (void)korvel::RemoveLogCallback(_logForwarder);
    // Cuts the way back to this object, since the reference count and not this destructor decides
    // when the forwarder dies.
    forwarder->Forget();
  }
}

// The storage attach comes first because the later steps write into this session's tree. Only that
// attach and the server ID node can refuse the session; a failed log restore, project load or
// callback leaves it running with less.
status_t CueProjectSession::AttachedToServer() {
  if (CueSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;

  MessageRef root = korvel::GetMessageFromPool();
  if (!root.IsValid() ||
      root->AddInt64(CUE_NAME_SERVER_ID, static_cast<korvel::int64>(_serverID)) != B_NO_ERROR ||
      SetDataNode(CUE_PATH_PROJECT, root, true, true, false) != B_NO_ERROR) {
    CueSession::AboutToDetachFromServer();  // leave the tree again: the server refuses us
    return B_ERROR;
  }

  // Without a saved tree field, as when the previous detach found no log node, there is nothing to
  // restore and no error is logged.
  if (_logState.HasName(korvel::PR_NAME_NODEDATA) &&
      RestoreNodeTreeFromMessage(_logState, CUE_PATH_LOG, true) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't restore the project log!\n");
  }
  // Emptied even after a failed restore: from here on the tree holds the log, and the detach fills
  // this Message again.
  _logState.Clear();

  (void)LoadProjectState(_projectState);
  _projectState.Clear();

  // A forwarder left from an earlier attach of the same object is used again, since the detach
  // only unregisters it.
  if (!_logForwarder.IsValid()) {
    LogForwarder* forwarder = new (std::nothrow) LogForwarder(this);
    if (forwarder == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
    } else {
      _logForwarder.SetRef(forwarder);
    }
  }
  // Registered after the restores, so their error lines do not become log entries, but before the
  // templates check, so a line logged there can be queued for the project log.
  if (_logForwarder.IsValid()) (void)korvel::PutLogCallback(_logForwarder);

  (void)CheckTemplatesFolderVersion(true);
  return B_NO_ERROR;
}

// The order matters: the reset entry goes in before the log is saved, so the next attach brings it
// back, and the storage detach comes last because both saves read the tree. The entry is added
// directly rather than queued, as a queued line would need another pulse.
void CueProjectSession::AboutToDetachFromServer() {
  BeginDateTouchHold();
  (void)AddLogEntry(VexoLogEntry(1, CUE_RESET_LOG_TEXT, VEXO_LOG_SOURCE_CUED));
  if (_logForwarder.IsValid()) (void)korvel::RemoveLogCallback(_logForwarder);

  _projectState.Clear();
  (void)SaveProjectState(_projectState);

  // With no log node the state stays empty, which the next attach takes as nothing to restore.
  _logState.Clear();
  const korvel::DataNode* log = GetDataNode(CUE_PATH_LOG);
  if (log != nullptr &&
      SaveNodeTreeToMessage(_logState, log, String(), true, 0xFFFFFFFF) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't save the project log!\n");
  }
  CueSession::AboutToDetachFromServer();
  EndDateTouchHold();
}

void CueProjectSession::HubSysexReceived(const korvel::uint8*, uint32, int32) {}

korvel::AbstractMessageIOGatewayRef CueProjectSession::CreateGateway() {
  HubLinkGateway* gateway = new (std::nothrow) HubLinkGateway;
  if (gateway == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // An invalid reference is how the caller learns that no gateway could be made.
    return korvel::AbstractMessageIOGatewayRef();
  }
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

// The index is not checked, so i must be below the stack's size. A requester that is not a console
// gives null, which callers have to test.
CueClientSession* CueProjectSession::ConsoleOnStack(uint32 i) const {
  return dynamic_cast<CueClientSession*>(_requesters[i].GetItemPointer());
}

void CueProjectSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                   const MessageRef& msg, void* userData) {
  // The session's own requests, such as log entries, are not pushed. If console A's request logs
  // something, A stays on top of the stack and still gets the replies.
  const bool fromSelf = (&from == this);
  if (!fromSelf) {
    // The counted reference keeps the requester alive until the pop, even if the request removes
    // it from the server. If the push fails the request is dropped whole, because running it would
    // send replies to the wrong requester and the pop would take someone else's entry.
    if (_requesters.AddTail(AbstractReflectSessionRef(&from)) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    CueClientSession* console = ConsoleOnStack(_requesters.GetNumItems() - 1);
    // A console that arrives while an override is already in force missed the raise in
    // BeginOverrideReplySuppression, so it gets its own here.
    if (_overrideDepth > 0 && console != nullptr) console->RaiseSuppressionOverride();
  }
  if (msg.IsValid()) {
    DispatchProjectMessage(from, msg, userData);
    // Touches made outside a batch are flushed now; inside one at its outermost end.
    if (_batchDepth == 0) FlushPendingModificationDateTouches();
  }
  if (!fromSelf) {
    CueClientSession* console = ConsoleOnStack(_requesters.GetNumItems() - 1);
    // Matches the raise made at the push. This balances only because each Begin has its End within
    // one request, so the depth is the same at push and pop.
    if (_overrideDepth > 0 && console != nullptr) console->LowerSuppressionOverride();
    (void)_requesters.RemoveTail();
  }
}

// Expects a valid message, which the caller has checked. A command runs to its end inside this
// call, and replies sent meanwhile go to the requester on top of the stack.
void CueProjectSession::DispatchProjectMessage(AbstractReflectSession& from, const MessageRef& msg,
                                               void* userData) {
  Message& request = *msg.GetItemPointer();
  switch (request.what) {
    case CUE_INTERNAL_BATCH_BEGINS: {
      // Stays null when the request carries no title, which opens an untitled batch.
      const char* title = nullptr;
      (void)request.FindString(CUE_NAME_UNDO_TITLE, title);
      BeginCommandBatch(from.GetHostName(), title);
      break;
    }
    case CUE_INTERNAL_BATCH_ENDS:
      EndCommandBatch();
      break;
    case CUE_INTERNAL_SESSION_LEAVING:
      HandleSessionLeaving(from);
      break;
    case CUE_INTERNAL_RELAYED_LOG_ENTRIES:
      HandleRelayedLogEntries(request);
      break;
    case CUE_COMMAND_SET_ITEMS:
      HandleSetItems(from, request);
      break;
    case CUE_COMMAND_INSERT_ITEMS:
      HandleInsertItems(from, msg);
      break;
    case CUE_COMMAND_REORDER_ITEMS:
      // The code is changed in the shared Message itself, so every other holder of it sees the
      // storage command's code from now on.
      request.what = korvel::PR_COMMAND_REORDERDATA;
      RunAsStorageCommand(msg, userData);
      SetDirty(&from, true);
      break;
    case CUE_COMMAND_DUPLICATE:
      HandleDuplicate(from, request);
      break;
    case CUE_COMMAND_REMOVE:
      HandleRemove(from, msg, userData);
      break;
    case CUE_COMMAND_RESTORE_NODE_TREES: {
      // Each Message field is named by the path its trees go to. One name may carry several trees:
      // with a folder path ending in '/', two values become two new children, each with its own
      // free ID.
      korvel::MessageFieldNameIterator it(request, korvel::TYPE_CODE_MESSAGE);
      const String* path;
      while ((path = it.GetNextFieldNameString()) != nullptr) {
        MessageRef tree;
        for (uint32 i = 0; request.FindMessage(*path, i, tree) == B_NO_ERROR; i++) {
          SetProjectTree(*path, tree.GetItemPointer());
        }
      }
      SetDirty(&from, true);
      break;
    }
    case CUE_COMMAND_LOAD_PROJECT:
      HandleLoadProject(from, request);
      break;
    case CUE_COMMAND_SAVE_PROJECT:
      HandleSaveProject(from, request);
      break;
    case CUE_COMMAND_ADD_CUE_TO_LISTS:
      HandleAddCueToLists(from, request);
      break;
    case CUE_COMMAND_UNDO:
    case CUE_COMMAND_REDO:
      // Undo and redo share one routine; the last argument is true only for redo.
      ApplyUndoRedo(from, request, request.what == CUE_COMMAND_REDO);
      SetDirty(&from, true);
      break;
    case CUE_COMMAND_UPDATE_ITEMS:
      HandleUpdateItems(from, request);
      break;
    case CUE_COMMAND_RELAY_TO_CONSOLES:
      HandleRelayToConsoles(request);
      break;
    case CUE_COMMAND_CLEAR_UNDO:
      ClearUndoStacks();
      // With both stacks empty, these two calls remove the undo and redo status nodes, so consoles
      // no longer see a step to offer.
      UpdateUndoStatus(false);
      UpdateUndoStatus(true);
      break;
    case CUE_COMMAND_MERGE_PROJECT:
      HandleMergeProject(from, request);
      break;
    case CUE_COMMAND_EVICT_SESSIONS:
      HandleEvictSessions();
      break;
    // Subcue capture, queries, re-captures, shareify and uniquify: the capture commands
    // (CueCaptureCommands.cpp) take them in the default path.
    case CUE_COMMAND_ADD_CAPTURES:
    case CUE_COMMAND_QUERY_SUBCUE_TYPES:
    case CUE_COMMAND_OVERWRITE_CAPTURES:
    case CUE_COMMAND_RECAPTURE_BY_TYPE:
    case CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES:
    case CUE_COMMAND_CANCEL_RECAPTURES:
    case CUE_COMMAND_QUERY_SUBCUES:
    case CUE_COMMAND_REMOVE_KNOWN_MIXER_ENTRIES:
    case CUE_COMMAND_UNIQUIFY_SUBCUES:
    case CUE_COMMAND_SHAREIFY_SUBCUES:
    case CUE_COMMAND_FILTER_CONTROL_POINTS:
    default:
      // The subcue capture and query commands (CueCaptureCommands.cpp).
      if (DispatchCaptureCommand(from, msg)) break;
      // The storage session's default for a message from another session: queue it for "our
      // client", which AddOutgoingMessage turns into the requester.
      CueSession::MessageReceivedFromSession(from, msg, userData);
      break;
  }
}

// The storage code replies as if to its own client, and this override turns that into a call on
// the requester. Stack [A, B] means B gets it, since B's request is the one running.
status_t CueProjectSession::AddOutgoingMessage(const MessageRef& msg) {
  AbstractReflectSession* requester = GetCurrentRequester();
  if (requester != nullptr && msg.IsValid()) {
    // A reference of its own holds the requester during the delivery, whatever the call does to
    // the stack.
    AbstractReflectSessionRef keep(requester);
    requester->MessageReceivedFromSession(*this, msg, nullptr);
  }
  // Success even when the message was dropped, so callers cannot tell from the result that someone
  // received it.
  return B_NO_ERROR;
}

AbstractReflectSession* CueProjectSession::GetCurrentRequester() const {
  const uint32 n = _requesters.GetNumItems();
  // The test for an empty stack also keeps the unsigned n - 1 from wrapping around.
  return (n > 0) ? _requesters[n - 1].GetItemPointer() : nullptr;
}

CueRequestContext* CueProjectSession::GetCurrentRequestContext() {
  CueSession* requester = dynamic_cast<CueSession*>(GetCurrentRequester());
  return (requester != nullptr) ? requester->GetCurrentRequestContext() : nullptr;
}

bool CueProjectSession::ClientConnectionClosed() {
  const bool remove = CueSession::ClientConnectionClosed();
  // The pass ends only if the base agrees that this session is to be removed.
  if (remove) EndServer();
  return remove;
}

void CueProjectSession::BeginOverrideReplySuppression() {
  // Only the outermost Begin raises the consoles already on the stack; those pushed later are
  // raised by MessageReceivedFromSession. With A on the stack, Begin raises A, a nested request
  // raises and lowers B, and the last End lowers A.
  if (_overrideDepth++ == 0) {
    for (uint32 i = 0; i < _requesters.GetNumItems(); i++) {
      CueClientSession* console = ConsoleOnStack(i);
      if (console != nullptr) console->RaiseSuppressionOverride();
    }
  }
}

void CueProjectSession::EndOverrideReplySuppression() {
  // An End without its Begin would take the depth below 0, and the next Begin would then raise
  // nobody.
  if (--_overrideDepth == 0) {
    for (uint32 i = 0; i < _requesters.GetNumItems(); i++) {
      CueClientSession* console = ConsoleOnStack(i);
      if (console != nullptr) console->LowerSuppressionOverride();
    }
  }
}

void CueProjectSession::MixerGatewayConnectionStateChanged() { _outstandingRequests.Clear(); }

void CueProjectSession::ClearProject() {
  // Held around the removals alone, so that clearing does not renew modification dates.
  BeginDateTouchHold();
  (void)RemoveDataNodes("vtproj/default/*");
  EndDateTouchHold();
  // The removals took every reference away: what is left counted references to no object.
  const struct {
    UseCountTable& counts;
    const char* line;
  } leftovers[] = {
      {_cueUseCounts, "%lu cue use-count records remained after clearing database!\n"},
      {_subcueUseCounts, "%lu subcue use-count records remained after clearing database!\n"}};
  for (const auto& t : leftovers) {
    if (t.counts.IsEmpty()) continue;
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, t.line,
                    static_cast<unsigned long>(t.counts.GetNumItems()));
    // A leftover would add to the next project's counts: ID 12 left at 1 and then referenced once
    // would show 2 uses.
    t.counts.Clear();
  }
}

// Runs in the middle of a logging call, so it only queues. A failed append is passed over
// silently, since reporting it would log and lead back here.
void CueProjectSession::LogLine(long /*when*/, int level, const char* text) {
  if (level == korvel::LOG_LEVEL_DEBUG || level == korvel::LOG_LEVEL_TRACE) return;
  if (_logLines.AddTail(VexoLogEntry(static_cast<korvel::uint8>(level), String(text),
                                     VEXO_LOG_SOURCE_CUED)) == B_NO_ERROR) {
    // Makes the server ask GetPulseTime again, which now answers with the present time.
    InvalidatePulseTime();
  }
}

status_t CueProjectSession::AddLogEntry(const VexoLogEntry& entry) {
  MessageRef request;
  if (AddLogEntryToRequest(entry, request) != B_NO_ERROR) return B_ERROR;
  return AddLogEntries(request);
}

// Pass the same reference again to gather entries: the first call builds the request and later
// ones only append to it.
status_t CueProjectSession::AddLogEntryToRequest(const VexoLogEntry& entry, MessageRef& request) {
  if (!request.IsValid()) {
    request = korvel::GetMessageFromPool(CUE_COMMAND_INSERT_ITEMS);
    if (!request.IsValid() ||
        request->AddString(korvel::PR_NAME_KEYS, CUE_PATH_LOG) != B_NO_ERROR) {
      // A request without its key must not stay behind, or the next call would take it for a
      // finished one and append entries that have no destination.
      request.Reset();
      return B_ERROR;
    }
  }
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || entry.SaveToArchive(*archive) != B_NO_ERROR ||
      request->AddMessage("append", archive) != B_NO_ERROR) {
    // The request keeps the entries appended before this one and can still be handed over.
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t CueProjectSession::AddLogEntries(const MessageRef& request) {
  if (!request.IsValid()) return B_ERROR;
  // The sender is this session, so the requester stack is untouched. The dispatcher gives no
  // result, so the success below only says that the request was handed over.
  MessageReceivedFromSession(*this, request, nullptr);
  return B_NO_ERROR;
}

// The table is read in order at the pulse, so an existing entry is removed before the new one is
// put; otherwise the host would keep its old place and its change would be applied too early.
void CueProjectSession::SetDirty(const AbstractReflectSession* session, bool dirty) {
  const String host = (session != nullptr) ? session->GetHostName() : String();
  (void)_dirtyTable.Remove(host);
  if (_dirtyTable.Put(host, dirty) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  InvalidatePulseTime();
}

void CueProjectSession::MakeAllClientsDirty() {
  BeginOverrideReplySuppression();
  auto it = GetSessions();
  AbstractReflectSessionRef session;
  const char* id;
  while (it.GetNextKeyAndValue(id, session) == B_NO_ERROR) {
    // This session stands for the hub link and not for a console computer, so it gets no mark.
    if (session() == this || !session.IsValid()) continue;
    String path(CUE_PATH_DIRTY);
    path += "/";
    path += session->GetHostName();
    // Marks are kept per host, so the second of two sessions on one computer finds the first one's
    // mark and adds nothing.
    if (GetDataNode(path) != nullptr) continue;
    MessageRef mark = korvel::GetMessageFromPool();
    if (!mark.IsValid() || SetDataNode(path, mark, false, true, false) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't set dirty mark [%s]!\n", path.Cstr());
    }
  }
  EndOverrideReplySuppression();
}

void CueProjectSession::RemoveDirtyNode(const String& host) {
  String escaped = host;
  // The removal takes a pattern, so pattern characters in a host name are escaped to keep it from
  // matching other hosts' marks.
  korvel::EscapeRegexTokens(escaped);
  String path(CUE_PATH_DIRTY);
  path += "/";
  path += escaped;
  (void)RemoveDataNodes(path);
}

uint64 CueProjectSession::GetPulseTime(uint64 now, uint64 prevResult) {
  // Any waiting work asks for a pulse at once. Each of the three conditions has to be cleared by
  // the pulse, or the server would pulse without pause.
  if (!_logLines.IsEmpty() || _logTrimNeeded || !_dirtyTable.IsEmpty()) return now;
  return CueSession::GetPulseTime(now, prevResult);
}

void CueProjectSession::Pulse(uint64 now, uint64 scheduledTime) {
  CueSession::Pulse(now, scheduledTime);
  // Log lines go first because their inserts can set the trim flag, so a log that has grown too
  // long is cut in the same pulse.
  FlushLogLines();
  bool changed = false;
  if (_logTrimNeeded) {
    TrimLog();
    changed = true;
  }
  if (!_dirtyTable.IsEmpty()) {
    ApplyDirtyTable();
    changed = true;
  }
  if (changed) PushSubscriptionMessages();
}

void CueProjectSession::FlushLogLines() {
  // Only the lines queued before this pulse: adding an entry may log, and those lines wait for
  // the next pulse instead of keeping this loop going for ever.
  for (uint32 n = _logLines.GetNumItems(); n > 0 && !_logLines.IsEmpty(); n--) {
    // Copied out before the head is removed, since AddLogEntry may log and so append to this same
    // queue.
    const VexoLogEntry entry = _logLines.Head();
    (void)_logLines.RemoveHead();
    (void)AddLogEntry(entry);
  }
}

void CueProjectSession::TrimLog() {
  // Updates already pending go out before the first removal is made.
  PushSubscriptionMessages();
  while (true) {
    // Looked up afresh in every round, as a removal can change the node and its index.
    korvel::DataNode* log = GetDataNode(CUE_PATH_LOG);
    const korvel::Queue<const char*>* index = (log != nullptr) ? log->GetIndex() : nullptr;
    // The index lists the oldest entry first. A log of 1050 entries loses 50 from the head and
    // stops at 1000, leaving room for 49 more inserts before the next trim is due.
    if (index == nullptr || index->GetNumItems() <= CUE_LOG_KEEP_ENTRIES) break;
    String oldest(CUE_PATH_LOG);
    oldest += "/";
    oldest += index->Head();
    const uint32 before = index->GetNumItems();
    (void)RemoveDataNodes(oldest);
    if (index->GetNumItems() >= before) break;  // nothing removed: do not spin
  }
  // Reset after an early break too; a flag left set would ask for a new pulse at once, again and
  // again.
  _logTrimNeeded = false;
}

// Replays the changes in table order. Dirty changes are only noted, so a run of them costs one
// pass over the sessions. For A dirty, then B saved: every host is marked, then B's mark is
// removed, and A stays marked.
void CueProjectSession::ApplyDirtyTable() {
  bool makeAllDirty = false;
  auto it = _dirtyTable.GetIterator();
  String host;
  bool dirty;
  while (it.GetNextKeyAndValue(host, dirty) == B_NO_ERROR) {
    if (dirty) {
      makeAllDirty = true;
    } else if (host.HasChars()) {
      // Earlier dirty changes have to be applied before this host's mark goes, or they would put
      // it back afterwards.
      if (makeAllDirty) {
        MakeAllClientsDirty();
        makeAllDirty = false;
      }
      RemoveDirtyNode(host);
    } else {
      (void)RemoveDataNodes(CUE_PATH_DIRTY);
      // Saved for every computer also settles the dirty changes noted before it, while later ones
      // still count.
      makeAllDirty = false;
    }
  }
  if (makeAllDirty) MakeAllClientsDirty();
  _dirtyTable.Clear();
}

// Works in two passes: the first picks one console per computer, the second sends to those picked.
// A count of 0 means that the search worked but no console fitted.
uint32 CueProjectSession::SendMessageToGUIClients(uint32 address, const MessageRef& msg) {
  korvel::Hashtable<String, AbstractReflectSessionRef> found;
  if (FindMatchingSessions(CUE_NODE_GUI_CLIENT, korvel::QueryFilterRef(), found, false, 0) !=
      B_NO_ERROR) {
    return 0xFFFFFFFF;
  }
  korvel::Hashtable<uint32, CueClientSession*> chosen;
  auto it = found.GetIterator();
  AbstractReflectSessionRef ref;
  while (it.GetNextValue(ref) == B_NO_ERROR) {
    CueClientSession* console = dynamic_cast<CueClientSession*>(ref.GetItemPointer());
    if (console == nullptr) continue;
    const uint32 ip = korvel::Inet_AtoN(console->GetHostName().Cstr());
    if (address != 0xFFFFFFFF && ip != address) continue;
    // Two consoles of one computer with last message times 40 and 70 leave the second; with 70 and
    // 70 the first found stays, as only a later time replaces it.
    CueClientSession** held = chosen.GetValue(ip);
    if (held == nullptr) {
      if (chosen.Put(ip, console) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    } else if (console->GetLastMessageTime() > (*held)->GetLastMessageTime()) {
      *held = console;
    }
  }
  uint32 sent = 0;
  auto pick = chosen.GetIterator();
  CueClientSession* console;
  while (pick.GetNextValue(console) == B_NO_ERROR) {
    // Handed over by a direct call with this session as sender; all the consoles get the same
    // shared Message, not copies.
    console->MessageReceivedFromSession(*this, msg, nullptr);
    sent++;
  }
  return sent;
}

}  // namespace vexo
