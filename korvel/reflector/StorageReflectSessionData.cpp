// The storage session's data commands (set, get, remove, reorder, data trees, kick) and the routing
// of ordinary Messages to the sessions whose nodes match a path.
#include <cstdio>
#include <cstring>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/Log.h"

namespace korvel {

namespace {

// The pattern prefix of the server-wide reading: below every session node of every host.
constexpr const char* kServerWidePrefix = "*/*";

// Filled by GetDataCallback during a single DoGetData walk. Both references start out null, and
// each is given a pooled Message only when a matching node first needs it.
struct GetDataReplies {
  MessageRef data;
  MessageRef index;
};

// Here reply is a borrowed pointer: HandleGetSubtrees holds the owning reference on its stack
// until the walk is over.
struct SubtreeRequest {
  Message* reply;
  uint32 maxDepth;
};

// Built on the caller's stack for one walk; msg points at the caller's own reference, so the
// struct must not outlive that call.
struct SendMessageArgs {
  const MessageRef* msg;
  bool includeSelf;
};

// A callback's return value only steers the walk, so a failed insertion is reported through
// status. A maxResults of 0 means no limit.
struct FindSessionsArgs {
  Hashtable<String, AbstractReflectSessionRef>* results;
  status_t status;
  uint32 maxResults;
  bool includeSelf;
};

}  // namespace

// Only fields of type Message are looked at; the field name is the node path, and the values
// stored under it are set in index order. The result of each SetDataNode call is dropped, so one
// refused node does not stop the rest of the command.
void StorageReflectSession::HandleSetData(const Message& msg) {
  const bool quiet = msg.HasName(PR_NAME_SET_QUIETLY);
  MessageFieldNameIterator names(msg, TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    MessageRef value;
    for (uint32 i = 0; msg.FindMessage(*name, i, value) == B_NO_ERROR; i++) {
      (void)SetDataNode(*name, value, true, true, quiet, false, nullptr);
    }
  }
}

void StorageReflectSession::HandleRemoveData(const Message& msg) {
  // The patterns get a null prefix here, whereas getting, kicking and jettisoning results use
  // kServerWidePrefix.
  NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, msg, nullptr);
  DoRemoveData(matcher, msg.HasName(PR_NAME_REMOVE_QUIETLY));
}

void StorageReflectSession::HandleJettisonResults(const Message& msg) {
  // The type is part of the test, so a keys field that holds anything but strings counts as absent
  // and takes the null-matcher branch too.
  if (!msg.HasName(PR_NAME_KEYS, TYPE_CODE_STRING)) {
    JettisonOutgoingResults(nullptr);
    return;
  }
  NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, msg, kServerWidePrefix);
  JettisonOutgoingResults(&matcher);
}

void StorageReflectSession::HandleKick(const Message& msg) {
  // Unlike jettisoning, a kick without string keys does nothing; a missing pattern must not be
  // read as everybody.
  if (!msg.HasName(PR_NAME_KEYS, TYPE_CODE_STRING) || _sharedData == nullptr) return;
  NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, msg, kServerWidePrefix);
  (void)matcher.DoTraversal(KickClientCallbackFunc, this, *_sharedData->root, true, nullptr);
}

// User data: none.
int StorageReflectSession::KickClientCallback(DataNode& node, void*) {
  AbstractReflectSession* victim = GetOwnerSession(node);
  // The caller is passed over, so a broad pattern such as "*" does not end the session that issued
  // the command.
  if (victim != nullptr && victim != this) {
    LogTime(LOG_LEVEL_DEBUG, "Session [%s/%s] is kicking session [%s/%s] off the server.\n",
            GetHostName().Cstr(), GetSessionIDString(), victim->GetHostName().Cstr(),
            victim->GetSessionIDString());
    victim->EndSession();
  }
  // Session nodes lie at depth 2 (root 0, host 1, session 2), so returning 2 leaves this session's
  // subtree and goes on with the next session. If three nodes of one victim match, only the first
  // gets here.
  return 2;
}

void StorageReflectSession::HandleReorderData(const Message& msg) {
  // The walk below starts at this node and the patterns get no prefix, so a client can reorder
  // only nodes under its own session.
  if (!_sessionNode.IsValid()) return;
  MessageFieldNameIterator names(msg, TYPE_CODE_STRING);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    const char* before;
    // The field name is the pattern of the nodes to move and its first string names the sibling: a
    // field "list/c" holding "a" puts c in front of a. A field that cannot be read or parsed is
    // skipped and the next one is still handled.
    if (msg.FindString(*name, 0, before) != B_NO_ERROR) continue;
    // A new matcher for each field, because each pattern has its own target sibling; a shared one
    // would move all matches before the same name.
    NodePathMatcher matcher;
    if (matcher.PutPathFromString(*name, QueryFilterRef(), nullptr) != B_NO_ERROR) continue;
    // A copy: the command's text must stay valid whatever the walk's notifications do.
    String beforeName(before);
    (void)matcher.DoTraversal(ReorderDataCallbackFunc, this, *_sessionNode, true, &beforeName);
  }
}

// User data: the name (String) of the sibling before which node is to stand.
int StorageReflectSession::ReorderDataCallback(DataNode& node, void* userData) {
  DataNode* parent = node.GetParent();
  if (parent != nullptr) {
    (void)parent->ReorderChild(node, static_cast<const String*>(userData)->Cstr(), this);
  }
  // Returning the node's own depth continues the walk normally, so further matches in the same
  // session are visited as well.
  return static_cast<int>(node.GetDepth());
}

void StorageReflectSession::DoGetData(const Message& request) {
  if (_sharedData == nullptr) return;
  NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, request, kServerWidePrefix);
  // GetDataCallback sends a reply itself once it is large enough; the two calls after the walk
  // deal with what is left, data before index.
  GetDataReplies replies;
  (void)matcher.DoTraversal(GetDataCallbackFunc, this, *_sharedData->root, true, &replies);
  SendGetDataResults(replies.data);
  SendGetDataResults(replies.index);
}

// User data: GetDataReplies (the '!Pr2' and '!Pr4' replies being filled).
int StorageReflectSession::GetDataCallback(DataNode& node, void* userData) {
  GetDataReplies& replies = *static_cast<GetDataReplies*>(userData);
  // When the session does not reflect to itself and _indexingPresent is false, its first matching
  // node ends the visit to its whole subtree, as 2 is the session level.
  if (!GetReflectToSelf() && !_indexingPresent && OwnsNode(node)) return 2;

  String path;
  if (node.GetNodePath(path) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // Depth 0 is the root, so this gives up the rest of the walk; DoGetData still passes on what
    // was collected before.
    return 0;
  }
  // Created even for a node without data, in which case the node adds no field to it. A failure in
  // this step is logged but does not stop the walk, so the node's index is still tried.
  if (!replies.data.IsValid()) replies.data = GetMessageFromPool(PR_RESULT_NODEDATA);
  if (!replies.data.IsValid() ||
      (node.GetData().IsValid() && replies.data->AddMessage(path, node.GetData()) != B_NO_ERROR)) {
    KORVEL_WARN_OUT_OF_MEMORY;
  } else if (replies.data->CountNames() >= _maxSubscriptionMessageItems) {
    // The limit is compared with the number of field names, that is paths: with a limit of 50, the
    // reply goes out when the fiftieth path has been added, which keeps a wide pattern from
    // building one huge Message.
    SendGetDataResults(replies.data);
  }

  const Queue<const char*>* index = node.GetIndex();
  if (index != nullptr && index->HasItems()) {
    if (!replies.index.IsValid()) replies.index = GetMessageFromPool(PR_RESULT_INDEXCHANGED);
    Message* reply = replies.index.GetItemPointer();
    // The path's strings describe the whole index in order: first "c", then an entry per child. An
    // index of x and y gives "c", then the insert character followed by "0:x", then the same with
    // "1:y". The order matters, since positions count from the start.
    bool ok = (reply != nullptr) && reply->AddString(path, "c") == B_NO_ERROR;
    for (uint32 i = 0; ok && i < index->GetNumItems(); i++) {
      // Enough room: the operation character, at most 10 digits for a uint32, the colon and the
      // terminator take 13 bytes. The child's name is appended to the String afterwards, so its
      // length does not matter here.
      char prefix[32];
      std::snprintf(prefix, sizeof(prefix), "%c%lu:", INDEX_OP_ENTRYINSERTED,
                    static_cast<unsigned long>(i));
      String entry(prefix);
      entry += (*index)[i];
      ok = (reply->AddString(path, entry) == B_NO_ERROR);
    }
    // A null reply also leaves ok false, which is what makes the dereference in the other branch
    // valid.
    if (!ok) {
      KORVEL_WARN_OUT_OF_MEMORY;
    } else if (reply->CountNames() >= _maxSubscriptionMessageItems) {
      SendGetDataResults(replies.index);
    }
  }
  return static_cast<int>(node.GetDepth());
}

void StorageReflectSession::HandleGetSubtrees(const Message& msg) {
  MessageRef reply = GetMessageFromPool(PR_RESULT_SUBTREES);
  if (!reply.IsValid()) return;
  const char* tag;
  // The client's tag is echoed so that it can pair the reply with its request. A request without a
  // tag is still answered, but if a given tag cannot be copied no reply is sent, as the client
  // could not place it.
  if (msg.FindString(PR_NAME_TREE_REQUEST_ID, tag) == B_NO_ERROR &&
      reply->AddString(PR_NAME_TREE_REQUEST_ID, tag) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Without string keys the walk is skipped, yet the reply still goes out, holding at most the
  // tag.
  if (msg.HasName(PR_NAME_KEYS, TYPE_CODE_STRING) && _sharedData != nullptr) {
    int32 maxDepth;
    // A missing or negative depth becomes -1, which the cast to uint32 below turns into
    // 4294967295, in effect no limit: -5 and an absent field act alike.
    if (msg.FindInt32(PR_NAME_MAXDEPTH, maxDepth) != B_NO_ERROR || maxDepth < 0) maxDepth = -1;
    NodePathMatcher matcher;
    (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, msg, kServerWidePrefix);
    SubtreeRequest request = {reply.GetItemPointer(), static_cast<uint32>(maxDepth)};
    (void)matcher.DoTraversal(GetSubtreesCallbackFunc, this, *_sharedData->root, true, &request);
  }
  SendToClient(reply);
}

// User data: SubtreeRequest (the '!Pr7' reply and the archives' depth limit).
int StorageReflectSession::GetSubtreesCallback(DataNode& node, void* userData) {
  SubtreeRequest& request = *static_cast<SubtreeRequest*>(userData);
  if (!GetReflectToSelf() && !_indexingPresent && OwnsNode(node)) return 2;
  String path;
  MessageRef archive = GetMessageFromPool();
  // The steps run from left to right and the first failure ends the walk with 0. HandleGetSubtrees
  // does not see this and sends the reply with whatever it holds by then.
  if (!archive.IsValid() || node.GetNodePath(path) != B_NO_ERROR ||
      request.reply->AddMessage(path, archive) != B_NO_ERROR ||
      SaveNodeTreeToMessage(*archive, &node, "", true, request.maxDepth) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return 0;
  }
  return static_cast<int>(node.GetDepth());
}

void StorageReflectSession::HandleJettisonSubtrees(const Message& msg) {
  const char* tag;
  // Without a string tag, null is passed in place of a request ID; otherwise the loop below
  // handles the tags one by one.
  if (msg.FindString(PR_NAME_TREE_REQUEST_ID, 0, tag) != B_NO_ERROR) {
    JettisonOutgoingSubtrees(nullptr);
    return;
  }
  for (uint32 i = 0; msg.FindString(PR_NAME_TREE_REQUEST_ID, i, tag) == B_NO_ERROR; i++) {
    JettisonOutgoingSubtrees(tag);
  }
}

void StorageReflectSession::RouteOrdinaryMessage(const MessageRef& msgRef, void* userData) {
  Message& msg = *msgRef;
  // Whatever ID the sender wrote is overwritten with its real one, so receivers do not see a
  // claimed identity. The field is not added when absent, and the change is made in the shared
  // Message itself.
  if (msg.HasName(PR_NAME_SESSION, TYPE_CODE_STRING)) {
    (void)msg.ReplaceString(false, PR_NAME_SESSION, 0, GetSessionIDString());
  }
  // The Message's own keys take precedence over the default route, which is used only while the
  // parameters hold a keys entry; with neither, the base class decides.
  if (_sharedData != nullptr && msg.HasName(PR_NAME_KEYS, TYPE_CODE_STRING)) {
    NodePathMatcher matcher;
    (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, msg, kServerWidePrefix);
    (void)matcher.DoTraversal(PassMessageCallbackFunc, this, *_sharedData->root, true,
                              const_cast<MessageRef*>(&msgRef));
  } else if (_sharedData != nullptr && _parameters.HasName(PR_NAME_KEYS)) {
    (void)_defaultMessageRoute.DoTraversal(PassMessageCallbackFunc, this, *_sharedData->root, true,
                                           const_cast<MessageRef*>(&msgRef));
  } else {
    DumbReflectSession::MessageReceivedFromGateway(msgRef, userData);
  }
}

// User data: the MessageRef to pass on.
int StorageReflectSession::PassMessageCallback(DataNode& node, void* userData) {
  // For routed Messages the session's reflect-to-self setting decides whether the sender may
  // receive its own Message; SendMessageToMatchingSessions lets its caller decide instead.
  SendMessageArgs args = {static_cast<const MessageRef*>(userData), GetReflectToSelf()};
  return SendMessageCallback(node, &args);
}

// User data: SendMessageArgs (the Message and the include-self flag).
int StorageReflectSession::SendMessageCallback(DataNode& node, void* userData) {
  const SendMessageArgs& args = *static_cast<const SendMessageArgs*>(userData);
  AbstractReflectSession* target = GetOwnerSession(node);
  if (target != nullptr && (target != this || args.includeSelf)) {
    target->MessageReceivedFromSession(*this, *args.msg, &node);
  }
  // Back to the session level, so a session gets the Message once however many of its nodes match;
  // the node handed over is the first match.
  return 2;
}

status_t StorageReflectSession::SendMessageToMatchingSessions(const MessageRef& msg,
                                                              const String& nodePath,
                                                              const QueryFilterRef& filter,
                                                              bool includeSelf) {
  // An empty path means a broadcast, and filter plays no part in it.
  if (nodePath.IsEmpty()) {
    BroadcastToAllSessions(msg, nullptr, includeSelf);
    return B_NO_ERROR;
  }
  if (_sharedData == nullptr) return B_ERROR;
  NodePathMatcher matcher;
  if (matcher.PutPathFromString(nodePath, filter, kServerWidePrefix) != B_NO_ERROR) return B_ERROR;
  SendMessageArgs args = {&msg, includeSelf};
  (void)matcher.DoTraversal(SendMessageCallbackFunc, this, *_sharedData->root, true, &args);
  // Success means that the pattern was accepted and walked, not that any session matched.
  return B_NO_ERROR;
}

status_t StorageReflectSession::FindMatchingSessions(
    const String& nodePath, const QueryFilterRef& filter,
    Hashtable<String, AbstractReflectSessionRef>& results, bool includeSelf,
    uint32 maxResults) const {
  status_t status = B_NO_ERROR;
  if (GetOwner() == nullptr) return B_ERROR;
  if (nodePath.IsEmpty()) {
    auto iter = GetSessions();
    AbstractReflectSessionRef* ref;
    while ((ref = iter.GetNextValue()) != nullptr) {
      // A failed insertion is remembered but the loop goes on, so the caller may get B_ERROR
      // together with a partly filled table.
      if (ref->IsValid() && results.Put((*ref)->GetSessionIDString(), *ref) != B_NO_ERROR) {
        status = B_ERROR;
      }
    }
  } else {
    if (_sharedData == nullptr) return B_ERROR;
    NodePathMatcher matcher;
    if (matcher.PutPathFromString(nodePath, filter, kServerWidePrefix) != B_NO_ERROR) {
      return B_ERROR;
    }
    FindSessionsArgs args = {&results, B_NO_ERROR, maxResults, includeSelf};
    // The walk's callbacks take a non-const session; FindSessionsCallback changes nothing in it.
    StorageReflectSession* self = const_cast<StorageReflectSession*>(this);
    (void)matcher.DoTraversal(FindSessionsCallbackFunc, self, *_sharedData->root, true, &args);
    status = args.status;
  }
  // The callback already leaves this session out; this removal is needed for the empty-path
  // branch, which inserts all sessions, and for an entry the caller's table already held.
  if (!includeSelf) (void)results.Remove(GetSessionIDString());
  return status;
}

AbstractReflectSessionRef StorageReflectSession::FindMatchingSession(const String& nodePath,
                                                                     const QueryFilterRef& filter,
                                                                     bool includeSelf) const {
  // Asks for a single result and drops the status, so a malformed pattern and a pattern without a
  // match both give a null reference.
  Hashtable<String, AbstractReflectSessionRef> results;
  (void)FindMatchingSessions(nodePath, filter, results, includeSelf, 1);
  AbstractReflectSessionRef* first = results.GetFirstValue();
  return (first != nullptr) ? *first : AbstractReflectSessionRef();
}

// User data: FindSessionsArgs (the results table, the status, the maximum count, whether this
// session may be among the results).
int StorageReflectSession::FindSessionsCallback(DataNode& node, void* userData) {
  FindSessionsArgs& args = *static_cast<FindSessionsArgs*>(userData);
  AbstractReflectSession* found = GetOwnerSession(node);
  // This session is left out here already when it is not wanted, so that it takes no place
  // under the maximum count.
  if (found != nullptr && (found != this || args.includeSelf)) {
    // Keyed by session ID, so a session that is already in the table does not count twice.
    if (args.results->Put(found->GetSessionIDString(), AbstractReflectSessionRef(found)) !=
        B_NO_ERROR) {
      args.status = B_ERROR;
      return -1;
    }
    // The count covers the whole table, including entries that were there before the call. With a
    // maximum of 2 and an empty table, the second session found ends the walk through -1.
    if (args.maxResults > 0 && args.results->GetNumItems() >= args.maxResults) return -1;
  }
  return 2;
}

}  // namespace korvel
