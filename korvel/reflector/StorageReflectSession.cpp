// The storage session's construction, command dispatch, parameters and privileges.
#include "korvel/reflector/StorageReflectSession.h"

#include <cassert>
#include <cstring>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/message/MessageFields.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/system/Log.h"

namespace korvel {

namespace {

// Used by the constructor and again when a client removes its own setting, so both give the same
// limit.
constexpr uint32 kDefaultMaxUpdateItems = 50;

// Picks out the codes inside the command range that have no handler: the first one, '!PcB', and
// everything from '!PcE' to the last. A code given a handler in the dispatch switch must also
// leave this set, or it is bounced before it gets there.
bool IsReservedCommand(uint32 what) {
  return what == PR_COMMAND_FIRST || what == FourCC("!PcB") ||
         (what >= FourCC("!PcE") && what <= PR_COMMAND_LAST);
}

// The privilege a command needs, or -1 for none.
int GetRequiredPrivilege(uint32 what) {
  switch (what) {
    case PR_COMMAND_KICK:
      return PR_PRIVILEGE_KICK;
    case PR_COMMAND_ADDBANS:
    // Requirements have no privilege of their own; adding or removing them needs the same one as
    // the matching ban command.
    case PR_COMMAND_ADDREQUIRES:
      return PR_PRIVILEGE_ADDBANS;
    case PR_COMMAND_REMOVEBANS:
    case PR_COMMAND_REMOVEREQUIRES:
      return PR_PRIVILEGE_REMOVEBANS;
    default:
      return -1;
  }
}

}  // namespace

StorageReflectSession::StorageReflectSession()
    : _parameters(PR_RESULT_PARAMETERS),
      _sharedData(nullptr),
      _defaultMessageRouteMessage(0),
      _subscriptionsEnabled(true),
      _maxSubscriptionMessageItems(kDefaultMaxUpdateItems),
      _indexingPresent(false),
      _currentNodeCount(0),
      _maxNodeCount(0xFFFFFFFF) {}

StorageReflectSession::~StorageReflectSession() = default;

void StorageReflectSession::SendToClient(const MessageRef& reply) {
  MessageReceivedFromSession(*this, reply, nullptr);
}

// The refused Message travels inside the reply, so the client can see which request failed. If
// memory runs out, a warning is logged and the client gets no reply.
void StorageReflectSession::BounceMessage(uint32 code, const MessageRef& msg) {
  MessageRef reply = GetMessageFromPool(code);
  if (!reply.IsValid() || reply->AddMessage(PR_NAME_REJECTED_MESSAGE, msg) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  SendToClient(reply);
}

// Without the parameter no privilege is held. The bits are handled as unsigned so that bit 31 can
// be tested like the others, and priv wraps at 32: 33 tests bit 1, which is mask 2.
bool StorageReflectSession::HasPrivilege(int priv) const {
  int32 bits;
  if (_parameters.FindInt32(PR_NAME_PRIVILEGE_BITS, bits) != B_NO_ERROR) return false;
  return (static_cast<uint32>(bits) & (1u << (static_cast<uint32>(priv) % 32))) != 0;
}

// Runs after a Message has been handled, so the changes it made are gathered first and sent
// together.
void StorageReflectSession::AfterMessageReceivedFromGateway(const MessageRef&, void*) {
  PushSubscriptionMessages();
}

// Decides in a fixed order: codes outside the command range are routed to other sessions, then the
// privilege is checked, then reserved codes are bounced, and only the rest reach the handlers. A
// null Message is dropped. Handlers may therefore rely on the privilege having been checked
// already.
void StorageReflectSession::MessageReceivedFromGateway(const MessageRef& msgRef, void* userData) {
  Message* msg = msgRef.GetItemPointer();
  if (msg == nullptr) return;
  if (msg->what < PR_COMMAND_FIRST || msg->what > PR_COMMAND_LAST) {
    RouteOrdinaryMessage(msgRef, userData);
    return;
  }
  const int privilege = GetRequiredPrivilege(msg->what);
  // The sign test must come first: HasPrivilege would wrap the -1 that means "none needed" to bit
  // 31 and refuse ordinary commands.
  if (privilege >= 0 && !HasPrivilege(privilege)) {
    BounceMessage(PR_RESULT_ACCESSDENIED, msgRef);
    return;
  }
  // Must stay ahead of the switch, whose default branch asserts.
  if (IsReservedCommand(msg->what)) {
    BounceMessage(PR_RESULT_UNKNOWNCOMMAND, msgRef);
    return;
  }
  switch (msg->what) {
    case PR_COMMAND_SETPARAMETERS:
      HandleSetParameters(msgRef);
      break;
    case PR_COMMAND_GETPARAMETERS:
      HandleGetParameters();
      break;
    case PR_COMMAND_REMOVEPARAMETERS:
      HandleRemoveParameters(*msg);
      break;
    case PR_COMMAND_SETDATA:
      HandleSetData(*msg);
      break;
    case PR_COMMAND_GETDATA:
      DoGetData(*msg);
      break;
    case PR_COMMAND_REMOVEDATA:
      HandleRemoveData(*msg);
      break;
    case PR_COMMAND_JETTISONRESULTS:
      HandleJettisonResults(*msg);
      break;
    case PR_COMMAND_INSERTORDEREDDATA:
      (void)InsertOrderedData(msgRef, nullptr);
      break;
    case PR_COMMAND_PING:
      // The request itself becomes the reply, so the client gets its own fields back. Whoever else
      // holds this Message sees the changed code too.
      msg->what = PR_RESULT_PONG;
      SendToClient(msgRef);
      break;
    case PR_COMMAND_KICK:
      HandleKick(*msg);
      break;
    case PR_COMMAND_ADDBANS:
    case PR_COMMAND_REMOVEBANS:
    case PR_COMMAND_ADDREQUIRES:
    case PR_COMMAND_REMOVEREQUIRES: {
      // Bans and requirements are kept by the factory for this session's port, not by the session.
      // Without such a factory the command is dropped with no reply.
      ReflectSessionFactoryRef factory = GetFactory(GetPort());
      if (factory.IsValid()) factory->MessageReceivedFromSession(*this, msgRef, nullptr);
      break;
    }
    case PR_COMMAND_BATCH:
      HandleBatch(*msg, userData);
      break;
    case PR_COMMAND_NOOP:
      break;
    case PR_COMMAND_REORDERDATA:
      HandleReorderData(*msg);
      break;
    case PR_COMMAND_GETSUBTREES:
      HandleGetSubtrees(*msg);
      break;
    case PR_COMMAND_JETTISONSUBTREES:
      HandleJettisonSubtrees(*msg);
      break;
    default:
      assert(false && "every command code is handled, reserved or privileged");
      break;
  }
}

void StorageReflectSession::HandleBatch(const Message& msg, void* userData) {
  // Each contained Message goes through the same delivery step as one from the gateway, so its
  // privileges are checked and its updates are pushed after it.
  MessageRef sub;
  for (uint32 i = 0; msg.FindMessage(PR_NAME_KEYS, i, sub) == B_NO_ERROR; i++) {
    // A null entry is skipped without ending the batch; the loop ends at the first index that
    // holds no Message.
    if (sub.IsValid()) DeliverMessage(sub, userData);
  }
}

void StorageReflectSession::SetGatewayEncoding(int32 encoding) {
  // The encoding is a setting of this gateway class only; with another kind of gateway, or none,
  // the call does nothing.
  MessageIOGateway* gateway = dynamic_cast<MessageIOGateway*>(GetGateway().GetItemPointer());
  if (gateway != nullptr) gateway->SetOutgoingEncoding(encoding);
}

// Applies each field as it is met and copies it into the stored parameters unless it is marked as
// not to be kept. Work that depends on several fields, namely rebuilding the route and fetching
// the initial data, waits until the loop is over and is then done once.
void StorageReflectSession::HandleSetParameters(const MessageRef& msgRef) {
  const Message& msg = *msgRef;
  // Looked up before the loop because this field may come after the subscriptions it affects.
  const bool quiet = msg.HasName(PR_NAME_SUBSCRIBE_QUIETLY);
  Message initialRequest(PR_COMMAND_GETDATA);
  bool routeChanged = false;

  const String subscribePrefix(PR_NAME_SUBSCRIBE_PREFIX);
  MessageFieldNameIterator names(msg);
  const String* namePtr;
  while ((namePtr = names.GetNextFieldNameString()) != nullptr) {
    const String name(*namePtr);
    bool store = true;
    if (name.StartsWith(subscribePrefix)) {
      String pattern;
      (void)pattern.SetFromString(name, subscribePrefix.Length());
      MessageRef archive;
      QueryFilterRef filter;
      if (msg.FindMessage(name, 0, archive) == B_NO_ERROR && archive.IsValid()) {
        filter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*archive);
      } else {
        // A field that holds no usable Message means a subscription without a filter, and the null
        // archive makes the code below choose the placeholder.
        archive.Reset();
      }
      SubscribeTo(pattern, filter);
      if (!quiet && initialRequest.AddString(PR_NAME_KEYS, pattern) == B_NO_ERROR) {
        MessageRef filterArchive = archive;
        // Every pattern gets an entry in the filter field, an empty Message when it has no filter,
        // so that the two fields stay in step. For "a" without a filter and "b" with one, the
        // filters are [empty, b's]; without the placeholder, b's filter would sit at a's index.
        if (!filterArchive.IsValid()) filterArchive = GetMessageFromPool();
        if (!filterArchive.IsValid() ||
            initialRequest.AddMessage(PR_NAME_FILTERS, filterArchive) != B_NO_ERROR) {
          KORVEL_WARN_OUT_OF_MEMORY;
        }
      }
    } else if (name == PR_NAME_REFLECT_TO_SELF) {
      SetReflectToSelf(true);
    } else if (name == PR_NAME_DISABLE_SUBSCRIPTIONS) {
      // The presence of the field is what counts; its value is not read.
      _subscriptionsEnabled = false;
    } else if (name == PR_NAME_KEYS || name == PR_NAME_FILTERS) {
      // Kept apart from the parameters as the source for the route. The rebuild waits for the end
      // of the loop, since keys and filters are separate fields and may both change in one
      // request.
      if (msg.CopyName(name, _defaultMessageRouteMessage) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      routeChanged = true;
    } else if (name == PR_NAME_SUBSCRIBE_QUIETLY || name == PR_NAME_PRIVILEGE_BITS) {
      // HasPrivilege reads the stored parameters, so keeping privilege bits sent by a client would
      // let it grant itself privileges. The quiet flag applies to this one request and is not kept
      // either.
      store = false;
    } else if (name == PR_NAME_MAX_UPDATE_MESSAGE_ITEMS) {
      int32 items;
      if (msg.FindInt32(name, items) == B_NO_ERROR) {
        _maxSubscriptionMessageItems = static_cast<uint32>(items);
      }
    } else if (name == PR_NAME_REPLY_ENCODING) {
      int32 encoding;
      // A value that is not an int32 selects the default encoding instead of leaving the current
      // one.
      if (msg.FindInt32(name, encoding) != B_NO_ERROR) encoding = MESSAGE_ENCODING_DEFAULT;
      SetGatewayEncoding(encoding);
    }
    if (store && msg.CopyName(name, _parameters) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  if (routeChanged) (void)UpdateDefaultMessageRoute();
  // One request covers all the new patterns, and it runs once every subscription of this Message
  // is in place.
  if (initialRequest.HasName(PR_NAME_KEYS)) DoGetData(initialRequest);
}

void StorageReflectSession::HandleGetParameters() {
  if (!_sessionNode.IsValid()) return;
  // The reply starts from the stored parameters, and the server's values are added to it alone.
  MessageRef reply = GetMessageFromPool(_parameters);
  String root;
  if (!reply.IsValid() || _sessionNode->GetNodePath(root) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  reply->what = PR_RESULT_PARAMETERS;
  const char* const replaced[] = {PR_NAME_SESSION_ROOT,         PR_NAME_SERVER_VERSION,
                                  PR_NAME_SERVER_MEM_AVAILABLE, PR_NAME_SERVER_MEM_USED,
                                  PR_NAME_SERVER_MEM_MAX,       PR_NAME_SERVER_UPTIME,
                                  PR_NAME_MAX_NODES_PER_SESSION};
  // A client can store parameters under these names. Adding appends to a field, so without the
  // removal the client's value would come first and the server's second.
  for (const char* name : replaced) (void)reply->RemoveName(name);
  const bool ok =
      reply->AddString(PR_NAME_SESSION_ROOT, root) == B_NO_ERROR &&
      reply->AddString(PR_NAME_SERVER_VERSION, KORVEL_VERSION_STRING) == B_NO_ERROR &&
      reply->AddInt64(PR_NAME_SERVER_MEM_AVAILABLE, static_cast<int64>(GetNumAvailableBytes())) ==
          B_NO_ERROR &&
      reply->AddInt64(PR_NAME_SERVER_MEM_USED, static_cast<int64>(GetNumUsedBytes())) ==
          B_NO_ERROR &&
      reply->AddInt64(PR_NAME_SERVER_MEM_MAX, static_cast<int64>(GetMaxNumBytes())) == B_NO_ERROR &&
      reply->AddInt64(PR_NAME_SERVER_UPTIME, static_cast<int64>(GetServerUptime())) == B_NO_ERROR &&
      reply->AddInt64(PR_NAME_MAX_NODES_PER_SESSION, static_cast<int64>(_maxNodeCount)) ==
          B_NO_ERROR;
  // The chain above stops at the first failed addition; an incomplete reply is dropped, not sent.
  if (!ok) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  SendToClient(reply);
}

// Works in two passes: first the names matching the patterns are collected, then they are removed
// and their effects undone. Removing at once would change the parameters while the iterator is
// walking them.
void StorageReflectSession::HandleRemoveParameters(const Message& msg) {
  Queue<String> doomed;
  const char* pattern;
  for (uint32 i = 0; msg.FindString(PR_NAME_KEYS, i, pattern) == B_NO_ERROR; i++) {
    StringMatcher matcher;
    if (matcher.SetPattern(pattern, true) != B_NO_ERROR) {
      LogTime(LOG_LEVEL_ERROR,
              "PR_COMMAND_REMOVEPARAMETERS:  Error, StringMatcher couldn't match on [%s]\n",
              pattern);
      // A pattern that cannot be parsed costs only itself; the remaining ones are still applied.
      continue;
    }
    MessageFieldNameIterator names(_parameters);
    const String* name;
    while ((name = names.GetNextFieldNameString()) != nullptr) {
      if (matcher.Match(name->Cstr()) && doomed.AddTail(*name) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }

  bool routeChanged = false;
  const String subscribePrefix(PR_NAME_SUBSCRIBE_PREFIX);
  for (uint32 i = doomed.GetNumItems(); i > 0; i--) {
    const String& name = doomed[i - 1];
    // A name matched by two patterns is in the list twice. For [A, B, A] the last A is removed,
    // then B, and the first A fails here, so each parameter's effects are undone once.
    if (_parameters.RemoveName(name) != B_NO_ERROR) continue;
    if (name.StartsWith(subscribePrefix)) {
      String pattern;
      if (pattern.SetFromString(name, subscribePrefix.Length()) == B_NO_ERROR) {
        // Called after the parameter is gone, which is the state ForgetSubscription expects.
        ForgetSubscription(pattern);
      }
    } else if (name == PR_NAME_REFLECT_TO_SELF) {
      SetReflectToSelf(false);
    } else if (name == PR_NAME_DISABLE_SUBSCRIPTIONS) {
      _subscriptionsEnabled = true;
    } else if (name == PR_NAME_MAX_UPDATE_MESSAGE_ITEMS) {
      _maxSubscriptionMessageItems = kDefaultMaxUpdateItems;
    } else if (name == PR_NAME_REPLY_ENCODING) {
      SetGatewayEncoding(MESSAGE_ENCODING_DEFAULT);
    } else if (name == PR_NAME_KEYS || name == PR_NAME_FILTERS) {
      (void)_defaultMessageRouteMessage.RemoveName(name);
      // Rebuilding is left until after the loop, so removing both keys and filters costs one
      // rebuild.
      routeChanged = true;
    }
  }
  if (routeChanged) (void)UpdateDefaultMessageRoute();
}

status_t StorageReflectSession::UpdateDefaultMessageRoute() {
  // The paths are added to whatever the route holds, so without clearing it the entries of
  // replaced or removed keys would go on matching.
  _defaultMessageRoute.Clear();
  return _defaultMessageRoute.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS,
                                                  _defaultMessageRouteMessage, "*/*");
}

bool StorageReflectSession::OwnsNode(const DataNode& node) const {
  // Below the session level the owner is the path's second clause: for /h/7/a/b, at depth 4, that
  // is "7". At depth 2 or less the node's own name is compared, so a session node is recognised by
  // its ID. No clause means not owned.
  const char* owner = (node.GetDepth() <= 2) ? node.GetName().Cstr() : node.GetPathClause(2);
  return owner != nullptr && std::strcmp(owner, GetSessionIDString()) == 0;
}

AbstractReflectSession* StorageReflectSession::GetOwnerSession(const DataNode& node) const {
  // Without an owning server there are no sessions to look up.
  if (GetOwner() == nullptr) return nullptr;
  const char* owner = (node.GetDepth() <= 2) ? node.GetName().Cstr() : node.GetPathClause(2);
  if (owner == nullptr) return nullptr;
  // The reference is temporary and the returned pointer is not counted, so it is good only while
  // something else keeps that session alive. An ID with no session gives null.
  return GetSession(owner).GetItemPointer();
}

}  // namespace korvel
