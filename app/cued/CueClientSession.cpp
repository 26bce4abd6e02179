// The console session of cued: rewriting and handing on of project commands, batch markers, GUI
// client registration, reply suppression and the leaving notice.
#include "app/cued/CueClientSession.h"

#include <new>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/util/ReleaseVersion.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::PR_NAME_KEYS;
using korvel::String;
using korvel::uint32;

namespace {

// The code range of the internal notices of cued; none may come from a console.
constexpr uint32 kInternalCodeMask = 0xFFFFFF00;
// The mask drops the last character, so on the way in all 256 codes that start with 'CdI' count as
// internal. The filter on the way out, IsCueInternalCode, is narrower and lets 'CdIm' and 'CdIy'
// through.
constexpr uint32 kInternalCodeBase = korvel::FourCC("CdI\x01") & kInternalCodeMask;

// Built on the first call and then shared, so prefixing a path does not construct the prefix
// string again.
const String& ProjectPrefix() {
  static const String prefix(CUE_PATH_PROJECT_PREFIX);
  return prefix;
}

// The walk step that finds the project session: the owner of a matching "vtproj" node, when it
// is a CueProjectSession. User data: the PassOnArgs.
struct PassOnArgs {
  const MessageRef* msg;
  CueProjectSession* target;
};

// The return value steers the walk: the node's own depth lets it go on to the next match, -1 ends
// it. A "vtproj" node whose owner is some other kind of session therefore only costs one more
// step.
int FindProjectSessionCallback(korvel::StorageReflectSession* self, DataNode& node, void* ud) {
  PassOnArgs& args = *static_cast<PassOnArgs*>(ud);
  // Clause 0 is the root, 1 the host and 2 the session ID, which is what GetSession looks up.
  const char* sessionID = node.GetPathClause(2);
  if (sessionID == nullptr) return static_cast<int>(node.GetDepth());
  AbstractReflectSessionRef owner = self->GetSession(sessionID);
  CueProjectSession* project = dynamic_cast<CueProjectSession*>(owner.GetItemPointer());
  if (project == nullptr) return static_cast<int>(node.GetDepth());
  args.target = project;
  return -1;  // one project session per server: the walk ends here
}

}  // namespace

CueClientSession::CueClientSession()
    : _lastMessageTime(0),
      _batchTime(0),
      _inInputBatch(false),
      _suppressionDepth(0),
      _suppressionOverride(0),
      _currentContext(nullptr),
      _clock(&korvel::GetRunTime64) {}

CueClientSession::~CueClientSession() = default;

String CueClientSession::GetVersionString(int32 version) {
  if (version <= 0) return String("(Unspecified)");
  char buf[64];
  // Each part is one byte: 263681 is 0x040601 and gives "v4.6.1". Bits 24 and up are ignored.
  snprintf(buf, sizeof(buf), "v%li.%li.%li", static_cast<long>((version >> 16) & 0xFF),
           static_cast<long>((version >> 8) & 0xFF), static_cast<long>(version & 0xFF));
  return String(buf);
}

// The notice goes out before the base class detaches, so receivers handle it while this session is
// still attached. When no message can be had, the failure is logged and the session detaches
// without a notice.
void CueClientSession::AboutToDetachFromServer() {
  MessageRef leaving = korvel::GetMessageFromPool(CUE_INTERNAL_SESSION_LEAVING);
  if (leaving.IsValid()) {
    BroadcastToAllSessions(leaving, this, true);
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  CueSession::AboutToDetachFromServer();
}

void CueClientSession::BeginMessageReceivedFromGatewayBatch() {
  CueSession::BeginMessageReceivedFromGatewayBatch();
  _batchTime = _clock();
  _inInputBatch = true;
}

void CueClientSession::EndMessageReceivedFromGatewayBatch() {
  _inInputBatch = false;
  CueSession::EndMessageReceivedFromGatewayBatch();
}

void CueClientSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                  const MessageRef& msg, void* userData) {
  if (!msg.IsValid() || IsCueInternalCode(msg->what)) return;
  CueSession::MessageReceivedFromSession(from, msg, userData);
}

void CueClientSession::NodeChanged(DataNode& node, const MessageRef& oldData, bool isBeingRemoved) {
  // The depth is above zero only while MessageReceivedFromGateway is handling a suppressed
  // request, so only changes made during that call are held back. A raised override wins over any
  // depth.
  if (_suppressionDepth > 0 && _suppressionOverride == 0) return;
  CueSession::NodeChanged(node, oldData, isBeingRemoved);
}

void CueClientSession::NodeIndexChanged(DataNode& node, char op, uint32 index, const char* key) {
  if (_suppressionDepth > 0 && _suppressionOverride == 0) return;
  CueSession::NodeIndexChanged(node, op, index, key);
}

// The project session is looked up anew on each call and no pointer to it is kept, so it may come
// and go between requests. Without one the message is dropped silently.
void CueClientSession::PassOnToProjectSession(const MessageRef& msg, CueRequestContext* context) {
  korvel::StorageReflectSession::NodePathMatcher matcher;
  DataNode* root = (GetSharedData() != nullptr) ? GetSharedData()->root : nullptr;
  if (root == nullptr ||
      matcher.PutPathString("*/*/vtproj", korvel::QueryFilterRef()) != B_NO_ERROR) {
    return;
  }
  PassOnArgs args = {&msg, nullptr};
  (void)matcher.DoTraversal(FindProjectSessionCallback, this, *root, false, &args);
  if (args.target == nullptr) return;
  // Held for the call: the project session may end this session while it handles the request.
  AbstractReflectSessionRef keepTarget(args.target);
  // The call below may drop the last other reference to this session, and _currentContext is
  // written after it returns.
  AbstractReflectSessionRef keepSelf(this);
  // Saved and put back rather than set to null, so a request handled inside another one leaves the
  // outer context in force. The context lives on the caller's stack, so the pointer must not
  // outlast this call.
  CueRequestContext* const outer = _currentContext;
  _currentContext = context;
  args.target->MessageReceivedFromSession(*this, msg, nullptr);
  _currentContext = outer;
}

void CueClientSession::MessageReceivedFromGateway(const MessageRef& msgRef, void* userData) {
  Message* msg = msgRef.GetItemPointer();
  if (msg == nullptr) return;
  // Stamped before the filters below, so even a message that is then dropped counts as the console
  // talking.
  _lastMessageTime = _inInputBatch ? _batchTime : _clock();

  // This test comes before both routes below, so an internal code reaches neither the storage
  // session nor the project session.
  if ((msg->what & kInternalCodeMask) == kInternalCodeBase) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Dropped an internal code from the console at %s.\n",
                    GetHostName().Cstr());
    return;
  }

  if (!IsCueCommand(msg->what)) {
    if (msg->what == korvel::PR_COMMAND_BATCH &&
        msg->HasName(CUE_NAME_UNDO_TITLE, korvel::TYPE_CODE_STRING)) {
      (void)msg->RemoveName(CUE_NAME_LAST_INSERTED_POINTER);
      // One message object serves as begin marker, batch and end marker; only its code changes, so
      // the project session finds the undo title in both markers. The code must be a batch again
      // before the base class runs it, and the commands inside come back through this method
      // between the markers.
      msg->what = CUE_INTERNAL_BATCH_BEGINS;
      PassOnToProjectSession(msgRef, nullptr);
      msg->what = korvel::PR_COMMAND_BATCH;
      CueSession::MessageReceivedFromGateway(msgRef, userData);
      msg->what = CUE_INTERNAL_BATCH_ENDS;
      PassOnToProjectSession(msgRef, nullptr);
      msg->what = korvel::PR_COMMAND_BATCH;
    } else {
      CueSession::MessageReceivedFromGateway(msgRef, userData);
    }
    return;
  }

  bool suppress = false;
  if (msg->FindBool(CUE_NAME_SUPPRESS_REPLY, suppress) != B_NO_ERROR) suppress = false;
  if (suppress) _suppressionDepth++;

  // Whatever a console puts under the hand-over field, it never reaches the project session.
  (void)msg->RemoveName(CUE_NAME_LAST_INSERTED_POINTER);
  CueRequestContext context;
  RewriteProjectCommand(*msg, context);
  PassOnToProjectSession(msgRef, &context);

  // Uses the local flag, not the message, which the rewriting may have cleared, so each raise gets
  // exactly one lowering.
  if (suppress) _suppressionDepth--;
}

void CueClientSession::RewriteProjectCommand(Message& msg, CueRequestContext& context) {
  // Cases that break go on to the loop at the end, which prefixes the "!SnKy" strings; cases that
  // return leave those strings alone.
  switch (msg.what) {
    case CUE_COMMAND_SET_ITEMS:
    case CUE_COMMAND_RESTORE_NODE_TREES:
      (void)PrefixFieldNames(msg, korvel::TYPE_CODE_MESSAGE);
      return;
    case CUE_COMMAND_REORDER_ITEMS:
      // The reorder names its nodes by its string fields' names (the value names the sibling to
      // stand before): they are paths below the project's root like "!SnKy".
      if (PrefixFieldNames(msg, korvel::TYPE_CODE_STRING) != B_NO_ERROR) return;
      break;
    case CUE_COMMAND_UPDATE_LAST_INSERTED: {
      MessageRef update;
      if (msg.FindMessage(PR_NAME_KEYS, update) != B_NO_ERROR) return;
      // The update reference keeps the template alive through the clearing. Everything else in the
      // command goes, including "suppressreply", which the caller has already read.
      msg.Clear();
      msg.what = CUE_COMMAND_SET_ITEMS;
      auto it = _lastInsertedNodes.GetIterator();
      const String* key;
      while ((key = it.GetNextKey()) != nullptr) {
        // The table's keys are full paths; from clause 3 on, "/host/id/vtproj/default/cues/7"
        // gives "vtproj/default/cues/7". The prefix is already there, so this case must not reach
        // the loop below.
        const char* tail = korvel::GetPathClause(3, key->Cstr());
        if (tail == nullptr) continue;
        if (msg.AddMessage(tail, update) != B_NO_ERROR) return;
      }
      return;
    }
    case CUE_COMMAND_HELLO:
      HandleHello(msg);
      return;
    case CUE_COMMAND_WANT_HW_CONFIG:
      (void)SetDataNode(CUE_NODE_WANT_HW_CONFIG, korvel::GetMessageFromPool(), true, true, false);
      return;
    case CUE_COMMAND_NO_HW_CONFIG:
      (void)RemoveDataNodes(CUE_NODE_WANT_HW_CONFIG);
      return;
    case CUE_COMMAND_INSERT_ITEMS:
      // Emptied before the project session handles the insert, so an insert that adds nothing
      // leaves nothing to update, rather than the nodes of an earlier one.
      _lastInsertedNodes.Clear();
      context.lastInsertedNodes = &_lastInsertedNodes;
      break;
    default:
      break;
  }
  String path;
  // Each string is replaced at its own index, so the count stays the same and the loop ends at the
  // first index without a string. "log" becomes "vtproj/log".
  for (uint32 i = 0; msg.FindString(PR_NAME_KEYS, i, path) == B_NO_ERROR; i++) {
    const String moved = path.Prepend(ProjectPrefix());
    if (moved.IsEmpty() || msg.ReplaceString(false, PR_NAME_KEYS, i, moved) != B_NO_ERROR) return;
  }
}

korvel::status_t CueClientSession::PrefixFieldNames(Message& msg, uint32 typeCode) {
  // Renaming moves a field to the end, so the names are taken first; the renamed fields keep
  // their order among themselves.
  korvel::Queue<String> names;
  korvel::MessageFieldNameIterator it(msg, typeCode);
  const String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    // "!SnKy" holds paths as values and is found under that fixed name, so it must not be renamed.
    if (*name != PR_NAME_KEYS && names.AddTail(*name) != B_NO_ERROR) return korvel::B_ERROR;
  }
  for (uint32 i = 0; i < names.GetNumItems(); i++) {
    const String renamed = names[i].Prepend(ProjectPrefix());
    if (renamed.IsEmpty() || msg.Rename(names[i], renamed) != B_NO_ERROR) return korvel::B_ERROR;
  }
  return B_NO_ERROR;
}

void CueClientSession::HandleHello(const Message& msg) {
  (void)SetDataNode(CUE_NODE_GUI_CLIENT, korvel::GetMessageFromPool(), true, true, false);
  int32 version = 0;
  if (msg.FindInt32(CUE_NAME_VERSION, version) != B_NO_ERROR) version = 0;
  // The GUI client node is already set here, so a console with another version is registered too;
  // the mismatch is only logged. A missing version counts as 0.
  if (static_cast<uint32>(version) == GetKZReleaseVersion()) return;
  const String server(GetKZReleaseVersionTitle("", false));
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "CLIENT/SERVER VERSION MISMATCH:  Client at %s is running %s, Server is running "
                  "%s\n",
                  GetHostName().Cstr(), GetVersionString(version).Cstr(), server.Cstr());
}

korvel::AbstractReflectSessionRef CueClientSessionFactory::CreateSession(const String&) {
  CueClientSession* session = new (std::nothrow) CueClientSession;
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return AbstractReflectSessionRef();
  }
  return AbstractReflectSessionRef(session);
}

}  // namespace vexo
