// CueProjectMessage.cpp: the project as one Message (saving and loading it), and the commands
// that act on the project as a whole or on the connected sessions: save, load, merge, evict,
// relay to consoles, a console leaving, log entries relayed from the mixer server.
#include "app/cued/CueClientSession.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

constexpr int32 kProjectFormat = 9;
constexpr const char* kFieldFormat = "proj_format";
constexpr const char* kFieldUndos = "proj_undos";
constexpr const char* kFieldRedos = "proj_redos";
constexpr const char* kAllowListSuffix = "_allowedips";

// The format a project Message declares; 0 without "proj_format".
int32 FormatOf(const Message& msg) {
  int32 format = 0;
  return (msg.FindInt32(kFieldFormat, format) == 0) ? format : 0;
}

}  // namespace

status_t CueProjectSession::SaveProjectToMessage(Message& msg, bool includeUndo) const {
  const korvel::DataNode* root = GetDataNode(CUE_PATH_PROJECT);
  if (root == nullptr) return -1;
  // A request saved into may already hold a project (a console echoing an earlier reply): the
  // project fields are replaced, so a later load reads this project and not the older one.
  for (const char* name : {korvel::PR_NAME_NODECHILDREN, korvel::PR_NAME_NODEINDEX, kFieldUndos,
                           kFieldRedos}) {
    (void)msg.RemoveName(name);
  }
  if (SaveNodeTreeToMessage(msg, root, CUE_PATH_PROJECT, false, 0xFFFFFFFF) != 0) return -1;
  if (includeUndo && (SaveUndoStack(_undoStack, msg, kFieldUndos) != 0 ||
                      SaveUndoStack(_redoStack, msg, kFieldRedos) != 0)) {
    return -1;
  }
  return (msg.ReplaceInt32(true, kFieldFormat, 0, kProjectFormat) == 0) ? 0 : -1;
}

status_t CueProjectSession::LoadProjectFromMessage(const String& owner, const Message& msg,
                                                   bool replace) {
  if (replace) {
    ClearProject();
    ClearUndoStacks();
  }
  const int32 format = FormatOf(msg);
  if (format < kProjectFormat) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Importing old project file format v%li (current file format version is "
                    "v%li)\n",
                    static_cast<long>(format), static_cast<long>(kProjectFormat));
  } else if (format > kProjectFormat) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Unknown project file format version v%li!!  This server was built to expect "
                    "versions up to v%li.  You may be running out-of-date servers, beware of data "
                    "loss!\n",
                    static_cast<long>(format), static_cast<long>(kProjectFormat));
  }
  // A negative number in the file must not read as "no load running".
  _loadFormat = (format < 0) ? 0 : format;
  _keptHighIDObjects.Clear();
  AboutToStartLoadingProject();
  const bool batchSend = (GetOptions() & CUE_OPTION_BATCH_SEND) != 0;
  if (batchSend) BeginBatchSendMode(true);
  const status_t result = RestoreNodeTreeFromMessage(msg, CUE_PATH_PROJECT, false);
  if (batchSend) EndBatchSendMode();
  if (replace && result == 0 && owner.Length() > 0 &&
      (LoadUndoStack(_undoStack, msg, kFieldUndos, owner) != 0 ||
       LoadUndoStack(_redoStack, msg, kFieldRedos, owner) != 0)) {
    ClearUndoStacks();
  }
  DoneLoadingProject();
  _loadFormat = -1;
  _keptHighIDObjects.Clear();
  if (replace) {
    LimitUndoStackSize();
    UpdateUndoStatus(false);
    UpdateUndoStatus(true);
  }
  return result;
}

status_t CueProjectSession::LoadProjectState(Message& state) {
  // An empty state (no project kept yet) leaves the tree as it is.
  if (!state.HasNames()) return 0;
  return LoadProjectFromMessage(String(), state, true);
}

status_t CueProjectSession::SaveProjectState(Message& state) {
  return SaveProjectToMessage(state, true);
}

// ---- The commands.

void CueProjectSession::HandleSaveProject(AbstractReflectSession& from, const Message& request) {
  MessageRef reply = korvel::GetMessageFromPool(request);
  if (reply.IsValid()) {
    reply->what = CUE_REPLY_PROJECT;
    if (SaveProjectToMessage(*reply, true) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't save the project for %s!\n",
                      from.GetHostName().Cstr());
    }
    (void)AddOutgoingMessage(reply);
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  SetDirty(&from, false);
}

void CueProjectSession::HandleLoadProject(AbstractReflectSession& from, const Message& request) {
  // Older projects need converting that this server does not do yet: refused whole, so a load is
  // never left half converted.
  const int32 format = FormatOf(request);
  if (format < kProjectFormat) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Can't load project file format v%li: projects older than v%li can't be "
                    "converted by this server!\n",
                    static_cast<long>(format), static_cast<long>(kProjectFormat));
    return;
  }
  (void)LoadProjectFromMessage(from.GetHostName(), request, true);
  SetDirty(nullptr, false);
}

void CueProjectSession::HandleMergeProject(AbstractReflectSession& /*from*/,
                                           const Message& request) {
  if (FormatOf(request) != kProjectFormat) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Merging old projects isn't supported -- please load in the old project to "
                    "update it, save the updated version, and merge that instead!\n");
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Merging projects isn't supported by this server yet; the project stays as "
                    "it is.\n");
  }
  MessageRef refusal = korvel::GetMessageFromPool(CUE_REPLY_MERGE_REFUSED);
  if (refusal.IsValid()) (void)AddOutgoingMessage(refusal);
}

void CueProjectSession::HandleEvictSessions() {
  if (GetName().Length() == 0) return;
  String listName = GetName();
  listName += kAllowListSuffix;
  // Ended sessions leave the table: the ones to end are collected first.
  korvel::Queue<AbstractReflectSessionRef> doomed;
  auto it = GetSessions();
  const char* id;
  AbstractReflectSessionRef session;
  while (it.GetNextKeyAndValue(id, session) == korvel::B_NO_ERROR) {
    if (!session.IsValid() || session->GetPort() == 0) continue;
    const uint32 ip = korvel::Inet_AtoN(session->GetHostName().Cstr());
    if (!korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(listName, ip, true, true)) {
      (void)doomed.AddTail(session);
    }
  }
  for (uint32 i = 0; i < doomed.GetNumItems(); i++) doomed[i]->EndSession();
}

void CueProjectSession::HandleRelayToConsoles(const Message& request) {
  MessageRef relayed;
  if (request.FindMessage("msgs", relayed) != 0 || !relayed.IsValid()) return;
  int32 ip = 0;
  for (uint32 i = 0; request.FindInt32("ip", i, ip) == 0; i++) {
    (void)SendMessageToGUIClients(static_cast<uint32>(ip), relayed);
  }
}

void CueProjectSession::HandleSessionLeaving(AbstractReflectSession& from) {
  uint32 windows = 0;
  auto it = GetSessions();
  const char* id;
  AbstractReflectSessionRef session;
  while (windows < 2 && it.GetNextKeyAndValue(id, session) == korvel::B_NO_ERROR) {
    if (dynamic_cast<CueClientSession*>(session.GetItemPointer()) != nullptr &&
        session->GetHostName() == from.GetHostName()) {
      windows++;
    }
  }
  if (windows < 2) SetDirty(&from, false);
}

void CueProjectSession::HandleRelayedLogEntries(const Message& request) {
  _logRelayDepth++;
  MessageRef archive;
  for (uint32 i = 0; request.FindMessage("logmessage", i, archive) == 0; i++) {
    VexoLogEntry entry;
    if (archive.IsValid() && entry.SetFromArchive(*archive) == 0) (void)AddLogEntry(entry);
  }
  _logRelayDepth--;
}

}  // namespace vexo
