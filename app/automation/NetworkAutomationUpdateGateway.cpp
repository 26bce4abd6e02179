/*
 * Turns automation calls into storage or cue commands for a network transmitter, and incoming
 * replies into callbacks on one registered subscriber. Outgoing commands pass through
 * SendMessageToGateway, which sends at once or collects them while a batch is open; _plainStorage
 * selects the command set and whether paths carry the project root. Requests that expect an answer
 * have their tag decorated by _handles, and the Decode methods resolve it again to find the
 * subscriber. The first delivery of a receive round announces an update batch, which
 * EndNetworkReceiveBatch closes. Callbacks may unregister the subscriber, so the pointer is tested
 * again before use.
 */
#include "app/automation/NetworkAutomationUpdateGateway.h"

#include <cstdlib>
#include <cstring>

#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/RegexTokens.h"
#include "korvel/system/Log.h"

namespace vexo {

const char* const kProjectRootClause = "vtproj";

namespace {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Carries the decorated tag of PingServer out and back. Its presence also decides whether a
// message of an unlisted kind is passed to the subscriber.
constexpr const char* kPingTagField = "pingtag";
// Marks the ping sent after a named batch, so that DecodePong can tell its answer from that of a
// subscriber's ping.
constexpr const char* kBatchMarkerField = "_natbt";
constexpr const char* kUndoTitleField = "undotitle";
constexpr const char* kSuppressReplyField = "suppressreply";
constexpr const char* kCowKeyField = "cowkey";
constexpr const char* kNoDirtyField = "nodirty";
// Stands in for the name of a sibling when an entry is to go to the end of the index, both on
// insertion and on a move.
constexpr const char* kAppendField = "append";

// A new pooled command; logs when the pool yields none.
MessageRef NewCommand(uint32 what) {
  MessageRef msg = korvel::GetMessageFromPool(what);
  if (!msg.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  return msg;
}

// The archive of filter in a new message (what set by the filter); null when it cannot be made.
MessageRef ArchiveFilter(const korvel::QueryFilter& filter) {
  MessageRef archive = korvel::GetMessageFromPool(0);
  if (!archive.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return MessageRef();
  }
  // The filter itself sets the what code, by which the receiver can tell which kind to rebuild. A
  // failed save gives null, so a half-written archive is never sent.
  if (filter.SaveToArchive(*archive) != B_NO_ERROR) return MessageRef();
  return archive;
}

// Reads "<op><decimal index>:<name>" as written by the storage server. -1 when the index has no
// digit or does not fit 32 bits.
status_t ParseIndexEntry(const char* text, uint32& index, String& name) {
  const char* digits = text + 1;
  // strtoull would accept leading blanks and a sign, and -1 would wrap to a huge value, so the
  // first character has to be a digit. The caller guarantees a non-empty text by testing its first
  // character.
  if (*digits < '0' || *digits > '9') return B_ERROR;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, 10);
  // strtoull returns its largest value on overflow, so an index too long even for 64 bits is
  // caught here too.
  if (value > 0xFFFFFFFFull) return B_ERROR;
  index = static_cast<uint32>(value);
  const char* colon = std::strchr(text, ':');
  // For an entry whose text after the operation is 12:intro, the index is 12 and the name intro.
  // Without a colon the name is empty and the entry is still accepted.
  name = (colon != nullptr) ? colon + 1 : "";
  return B_NO_ERROR;
}

}  // namespace

NetworkAutomationUpdateGateway::NetworkAutomationUpdateGateway(bool plainStorage, bool trackBatches,
                                                               INetworkTransmitter* transmitter,
                                                               NetworkLinkTag linkTag)
    : _connected(false),
      _subscriberInBatch(false),
      _plainStorage(plainStorage),
      _transmitter(transmitter),
      _linkTag(linkTag),
      _batchDepth(0),
      _subscriber(nullptr) {
  // One marker message is built here and sent again after each named batch. If it cannot be made,
  // _batchMarkerPing stays null and batches are sent without tracking.
  if (trackBatches) {
    MessageRef marker = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
    if (marker.IsValid() && marker->AddBool(kBatchMarkerField, true) == B_NO_ERROR) {
      _batchMarkerPing = marker;
    } else {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
}

// ---- Paths and registration --------------------------------------------------------------------

String NetworkAutomationUpdateGateway::DecoratePath(const String& path) const {
  // On plain storage the path is used unchanged. Otherwise cues/3 becomes vtproj/cues/3;
  // ConvertPathToUserSpace takes the root clause off again on receipt.
  if (_plainStorage) return path;
  String decorated(kProjectRootClause);
  decorated += '/';
  decorated += path;
  return decorated;
}

status_t NetworkAutomationUpdateGateway::ConvertPathToUserSpace(const String& path,
                                                                String& userPath) const {
  if (_plainStorage) {
    userPath = path;
    return B_NO_ERROR;
  }
  // "/host/session/vtproj/...": the fourth clause counts the empty one before the leading "/".
  const char* text = path.Cstr();
  const char* clause = text;
  // Each round moves past one slash. For /h/s/vtproj/cues/3 the clause starts in turn at h, at s
  // and at vtproj; a path with fewer slashes is refused.
  for (int i = 0; i < 3; i++) {
    clause = std::strchr(clause, '/');
    if (clause == nullptr) return B_ERROR;
    clause++;
  }
  // Just these six characters are compared, so a longer clause that begins with them is accepted
  // too.
  if (std::strncmp(clause, kProjectRootClause, 6) != 0) return B_ERROR;
  const char* rest = std::strchr(clause, '/');
  if (rest == nullptr) return B_ERROR;
  // Copying starts after the slash that ends the root clause, so /h/s/vtproj/cues/3 gives cues/3.
  // A path that stops at the root has no such slash and was refused above.
  return userPath.SetCstr(rest + 1);
}

bool NetworkAutomationUpdateGateway::IsRegistered(const IAutomationSubscriber* subscriber) const {
  // Null is refused explicitly, because it would equal _subscriber while nobody is registered.
  return subscriber != nullptr && subscriber == _subscriber;
}

void NetworkAutomationUpdateGateway::RegisterSubscriber(IAutomationSubscriber* subscriber) {
  // Registering the same subscriber again changes nothing, so its handle and any open update batch
  // survive.
  if (subscriber == _subscriber) return;
  // The previous subscriber's handle goes first, so replies to its outstanding requests are not
  // credited to the new one.
  if (_subscriber != nullptr) _handles.Remove(_subscriber);
  _subscriber = subscriber;
  // The new subscriber has not been told of a batch, so its first delivery must announce one.
  _subscriberInBatch = false;
  if (_subscriber != nullptr && _handles.Add(_subscriber) != B_NO_ERROR) {
    // Without a handle its tagged requests fail; everything else still reaches it.
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

void NetworkAutomationUpdateGateway::UnregisterSubscriber(IAutomationSubscriber* subscriber) {
  // A subscriber that has already been replaced may still call this; it must not remove its
  // successor.
  if (subscriber == nullptr || subscriber != _subscriber) return;
  _handles.Remove(_subscriber);
  _subscriber = nullptr;
  _subscriberInBatch = false;
}

void NetworkAutomationUpdateGateway::GatewayShutdown() {
  // The pointer is kept in a local and the gateway detached before the callback, so a subscriber
  // that unregisters from within it finds nothing left to do.
  IAutomationSubscriber* subscriber = _subscriber;
  if (subscriber == nullptr) return;
  _handles.Remove(subscriber);
  _subscriber = nullptr;
  _subscriberInBatch = false;
  subscriber->AutomationGatewayShuttingDown();
}

// ---- Sending -----------------------------------------------------------------------------------

status_t NetworkAutomationUpdateGateway::SendMessageToGateway(const MessageRef& msg,
                                                              IUpdateGatewaySubscriber*) {
  if (!msg.IsValid()) return B_ERROR;
  // The depth alone decides between sending and collecting. EndGatewayOperationBatch relies on
  // this: it lowers the depth to 0 first, so the finished batch goes out directly.
  if (_batchDepth == 0) {
    return (_transmitter != nullptr) ? _transmitter->SendMessageToNetwork(msg, _linkTag) : B_ERROR;
  }
  // The container is created with the first command, so a batch in which nothing was sent costs no
  // message.
  if (!_batchMessage.IsValid()) {
    _batchMessage = NewCommand(korvel::PR_COMMAND_BATCH);
    if (!_batchMessage.IsValid()) return B_ERROR;
  }
  if (_batchMessage->AddMessage(korvel::PR_NAME_KEYS, msg) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    // The command is not part of the batch after this failure, while those added earlier remain
    // and will still be sent.
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t NetworkAutomationUpdateGateway::SendCommand(const MessageRef& msg) {
  return SendMessageToGateway(msg, nullptr);
}

void NetworkAutomationUpdateGateway::BeginGatewayOperationBatch(const String& name) {
  // The outermost name wins, and names given by nested calls are ignored.
  if (_batchDepth == 0) _batchName = name;
  _batchDepth++;
}

status_t NetworkAutomationUpdateGateway::EndGatewayOperationBatch() {
  // An unmatched end is logged and otherwise has no effect; in particular the depth never falls
  // below zero.
  if (_batchDepth <= 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "%s", kNoOpenBatchLogLine);
    return B_NO_ERROR;
  }
  // Inner ends merely reduce the depth. The outermost one also stops here when no command was
  // collected, and the name left behind is overwritten by the next outermost begin.
  if (--_batchDepth > 0 || !_batchMessage.IsValid()) return B_NO_ERROR;

  MessageRef batch = _batchMessage;
  const String name = _batchName;
  // The members are cleared before sending, so the next batch starts empty whether or not this one
  // gets through.
  _batchMessage.Reset();
  _batchName = String();
  if (name.HasChars() && batch->AddString(kUndoTitleField, name) != B_NO_ERROR) {
    // The edits matter more than their undo title: send them without it.
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  const status_t result = SendCommand(batch);
  // Only a named batch that was sent is tracked, because the marker serves no purpose but
  // reporting that name.
  if (result != B_NO_ERROR || !_batchMarkerPing.IsValid() || name.IsEmpty()) return result;
  // The batch itself is already on its way, so trouble with the marker is not reported as a
  // failure of the batch.
  if (SendCommand(_batchMarkerPing) != B_NO_ERROR) return B_NO_ERROR;
  if (_pendingBatchNames.AddTail(name) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_NO_ERROR;
  }
  // The head of the queue is the name currently reported. Ending A and then B reports A at once
  // and leaves B waiting; A's pong then reports B, and B's pong reports an empty name.
  if (_pendingBatchNames.GetNumItems() == 1) NotifyBatchNameChanged(name);
  return B_NO_ERROR;
}

void NetworkAutomationUpdateGateway::NotifyBatchNameChanged(const String& name) {
  if (_transmitter != nullptr) _transmitter->CurrentBatchNameChanged(name);
}

status_t NetworkAutomationUpdateGateway::AddAutomationSubscription(
    const String& path, const korvel::QueryFilterRef& filter, IAutomationSubscriber* subscriber,
    bool quiet) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_SETPARAMETERS);
  if (!msg.IsValid()) return B_ERROR;
  String field(korvel::PR_NAME_SUBSCRIBE_PREFIX);
  field += DecoratePath(path);
  // The subscription is the field name, and its value is either the archived filter or a plain
  // true when all matching nodes are wanted.
  if (filter.IsValid()) {
    MessageRef archive = ArchiveFilter(*filter);
    if (!archive.IsValid() || msg->AddMessage(field, archive) != B_NO_ERROR) return B_ERROR;
  } else if (msg->AddBool(field, true) != B_NO_ERROR) {
    return B_ERROR;
  }
  // The quiet flag is a separate field of the same message, so it arrives together with the
  // subscription.
  if (quiet && msg->AddBool(korvel::PR_NAME_SUBSCRIBE_QUIETLY, true) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::RemoveAutomationSubscription(
    const String& path, const korvel::QueryFilterRef&, IAutomationSubscriber* subscriber) {
  // The filter argument is not needed: the subscription is found by its path alone.
  if (!IsRegistered(subscriber)) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_REMOVEPARAMETERS);
  if (!msg.IsValid()) return B_ERROR;
  // Escaped, so that the server removes exactly this pattern and not the paths it matches.
  String pattern = DecoratePath(path);
  korvel::EscapeRegexTokens(pattern);
  String key(korvel::PR_NAME_SUBSCRIBE_PREFIX);
  key += pattern;
  if (msg->AddString(korvel::PR_NAME_KEYS, key) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::RemoveAllAutomationSubscriptions(
    IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_REMOVEPARAMETERS);
  if (!msg.IsValid()) return B_ERROR;
  String key(korvel::PR_NAME_SUBSCRIBE_PREFIX);
  // Here the star is left unescaped so that it acts as a wildcard over the subscriptions instead
  // of naming a single one.
  key += DecoratePath("*");
  if (msg->AddString(korvel::PR_NAME_KEYS, key) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::RequestAutomationNodeValues(
    const String& path, const korvel::QueryFilterRef& filter) {
  MessageRef msg = NewCommand(korvel::PR_COMMAND_GETDATA);
  if (!msg.IsValid()) return B_ERROR;
  if (msg->AddString(korvel::PR_NAME_KEYS, DecoratePath(path)) != B_NO_ERROR) return B_ERROR;
  // There is no tag on this request, so the values come back through the normal node data
  // callbacks and no registered subscriber is required.
  if (filter.IsValid()) {
    MessageRef archive = ArchiveFilter(*filter);
    if (!archive.IsValid() || msg->AddMessage(korvel::PR_NAME_FILTERS, archive) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::RequestAutomationNodeSubtrees(
    const korvel::Queue<String>& paths, const korvel::Queue<korvel::QueryFilterRef>& filters,
    const String& tag, uint32 maxDepth, IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  const String decorated = _handles.Decorate(subscriber, tag);
  // An empty result means that no tag could be built for this subscriber. Sending anyway would
  // produce a reply that DecodeSubtrees could not assign.
  if (decorated.IsEmpty()) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_GETSUBTREES);
  if (!msg.IsValid()) return B_ERROR;
  for (uint32 i = 0; i < paths.GetNumItems(); i++) {
    if (msg->AddString(korvel::PR_NAME_KEYS, DecoratePath(paths[i])) != B_NO_ERROR) return B_ERROR;
  }
  // Filters belong to paths by position, so a null filter is sent as an empty message to hold its
  // place. With filters null and F, the list is an empty message and then F, and F stays with the
  // second path. Surplus filters are ignored, and paths beyond the last filter get none.
  for (uint32 i = 0; i < paths.GetNumItems() && i < filters.GetNumItems(); i++) {
    MessageRef archive =
        filters[i].IsValid() ? ArchiveFilter(*filters[i]) : korvel::GetMessageFromPool(0);
    if (!archive.IsValid() || msg->AddMessage(korvel::PR_NAME_FILTERS, archive) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  // The field is left out when there is no limit, so the receiver sees a depth only if the caller
  // set one.
  if (maxDepth != kNoSubtreeDepthLimit &&
      msg->AddInt32(korvel::PR_NAME_MAXDEPTH, static_cast<korvel::int32>(maxDepth)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (msg->AddString(korvel::PR_NAME_TREE_REQUEST_ID, decorated) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::CancelAutomationNodeSubtreesRequest(
    const String& tag, IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  // Must give the same text as in the original request, since the tag is all that identifies the
  // request to be dropped.
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_JETTISONSUBTREES);
  if (!msg.IsValid()) return B_ERROR;
  if (msg->AddString(korvel::PR_NAME_TREE_REQUEST_ID, decorated) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::PingServer(const String& tag,
                                                    IAutomationSubscriber* subscriber) {
  if (!IsRegistered(subscriber)) return B_ERROR;
  // The decorated form is what DecodePong resolves; the subscriber gets its own tag back without
  // the decoration.
  const String decorated = _handles.Decorate(subscriber, tag);
  if (decorated.IsEmpty()) return B_ERROR;
  MessageRef msg = NewCommand(korvel::PR_COMMAND_PING);
  if (!msg.IsValid()) return B_ERROR;
  if (msg->AddString(kPingTagField, decorated) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::UploadAutomationNodeValues(const String& path,
                                                                    const MessageRef& values) {
  // The host daemon knows only the storage commands; a 'Cue?' command would be lost there.
  if (_plainStorage) return B_ERROR;
  MessageRef msg = NewCommand(CUE_COMMAND_UPLOAD_VALUES);
  if (!msg.IsValid()) return B_ERROR;
  // The path becomes the field name and the values travel as a single nested message.
  if (msg->AddMessage(path, values) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::UploadAutomationNodeValue(const String& path,
                                                                   const MessageRef& value,
                                                                   uint32 flags, const char* before,
                                                                   const char* cowKey) {
  const bool quiet = (flags & kUploadFlagQuiet) != 0;
  MessageRef msg;
  // A null value means removal. This branch ignores the insert flag and before, while the quiet,
  // cow key and modified options still apply.
  if (!value.IsValid()) {
    msg = NewCommand(_plainStorage ? korvel::PR_COMMAND_REMOVEDATA : CUE_COMMAND_REMOVE_DATA);
    if (!msg.IsValid()) return B_ERROR;
    if (msg->AddString(korvel::PR_NAME_KEYS, path) != B_NO_ERROR) return B_ERROR;
    if (quiet && msg->AddBool(_plainStorage ? korvel::PR_NAME_REMOVE_QUIETLY : kSuppressReplyField,
                              true) != B_NO_ERROR) {
      return B_ERROR;
    }
  } else {
    // Insertion needs both the flag and a path that ends in a slash. With the flag alone the call
    // falls back to an ordinary set at that path.
    const bool insert = (flags & kUploadFlagInsertIntoIndex) != 0 && path.EndsWith("/");
    if (insert) {
      msg = NewCommand(_plainStorage ? korvel::PR_COMMAND_INSERTORDEREDDATA
                                     : CUE_COMMAND_INSERT_DATA);
      if (!msg.IsValid()) return B_ERROR;
      String parent;
      // Cutting off the final slash leaves the parent, so cues/ becomes cues. The value is then
      // filed under the name of the entry it should precede, or under append.
      if (parent.SetFromString(path, 0, path.Length() - 1) != B_NO_ERROR ||
          msg->AddString(korvel::PR_NAME_KEYS, parent) != B_NO_ERROR ||
          msg->AddMessage((before != nullptr) ? before : kAppendField, value) != B_NO_ERROR) {
        return B_ERROR;
      }
    } else {
      msg = NewCommand(_plainStorage ? korvel::PR_COMMAND_SETDATA : CUE_COMMAND_SET_DATA);
      if (!msg.IsValid()) return B_ERROR;
      if (msg->AddMessage(path, value) != B_NO_ERROR) return B_ERROR;
    }
    // The two command sets use different field names for the same wish, and on plain storage the
    // name also depends on whether data is set or removed.
    if (quiet && msg->AddBool(_plainStorage ? korvel::PR_NAME_SET_QUIETLY : kSuppressReplyField,
                              true) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  // Added after the branches so that removals, insertions and sets can all carry it.
  if (cowKey != nullptr && msg->AddString(kCowKeyField, DecoratePath(cowKey)) != B_NO_ERROR) {
    return B_ERROR;
  }
  if ((flags & kUploadFlagDoNotMarkModified) != 0 &&
      msg->AddBool(kNoDirtyField, true) != B_NO_ERROR) {
    return B_ERROR;
  }
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::UpdateLastInsertedNodes(const MessageRef& data) {
  // This operation exists as a cue command only, so there is no storage command to fall back on.
  if (_plainStorage) return B_ERROR;
  MessageRef msg = NewCommand(CUE_COMMAND_UPDATE_LAST_INSERTED);
  if (!msg.IsValid()) return B_ERROR;
  if (msg->AddMessage(korvel::PR_NAME_KEYS, data) != B_NO_ERROR) return B_ERROR;
  return SendCommand(msg);
}

status_t NetworkAutomationUpdateGateway::MoveIndexEntry(const String& path, const char* before) {
  MessageRef msg =
      NewCommand(_plainStorage ? korvel::PR_COMMAND_REORDERDATA : CUE_COMMAND_REORDER_DATA);
  if (!msg.IsValid()) return B_ERROR;
  // The field name says which entry moves and the value where to: before the named sibling, or to
  // the end when before is null.
  if (msg->AddString(DecoratePath(path), (before != nullptr) ? before : kAppendField) !=
      B_NO_ERROR) {
    return B_ERROR;
  }
  return SendCommand(msg);
}

// ---- Receiving ---------------------------------------------------------------------------------

void NetworkAutomationUpdateGateway::EnsureSubscriberInBatch() {
  if (_subscriberInBatch || _subscriber == nullptr) return;
  // Set ahead of the callback, so that a nested call from inside it does not announce the batch
  // twice. The callback may also unregister the subscriber, which is why callers test _subscriber
  // afterwards.
  _subscriberInBatch = true;
  _subscriber->AutomationUpdateBatchBeginning();
}

void NetworkAutomationUpdateGateway::EndNetworkReceiveBatch(NetworkLinkTag) {
  // A round that delivered nothing never announced a batch, so there is none to close.
  if (!_subscriberInBatch) return;
  _subscriberInBatch = false;
  if (_subscriber != nullptr) _subscriber->AutomationUpdateBatchEnding();
}

void NetworkAutomationUpdateGateway::ConnectedToNetwork(NetworkLinkTag) {
  // Updated before the callback, so the subscriber is told when the new state already holds.
  _connected = true;
  if (_subscriber != nullptr) _subscriber->AutomationGatewayConnectionStateChanged();
}

void NetworkAutomationUpdateGateway::DisconnectedFromNetwork(NetworkLinkTag) {
  if (_pendingBatchNames.HasItems()) {
    // The pongs that would take these names off the queue belong to the lost connection. Left in
    // place, the names would be matched with the pongs of later batches.
    _pendingBatchNames.Clear();
    NotifyBatchNameChanged(String());
  }
  _connected = false;
  if (_subscriber != nullptr) _subscriber->AutomationGatewayConnectionStateChanged();
}

status_t NetworkAutomationUpdateGateway::MessageReceivedFromNetwork(const MessageRef& msgRef,
                                                                    NetworkLinkTag) {
  // B_ERROR tells the caller that the message was not taken, and the same answer is given below
  // for kinds that are not recognised.
  if (_subscriber == nullptr || !msgRef.IsValid()) return B_ERROR;
  const Message& msg = *msgRef;
  switch (msg.what) {
    case korvel::PR_RESULT_NODEDATA:
      DecodeNodeData(msg);
      return B_NO_ERROR;
    case korvel::PR_RESULT_INDEXCHANGED:
      DecodeIndexUpdates(msg);
      return B_NO_ERROR;
    case korvel::PR_RESULT_PONG:
      DecodePong(msg);
      return B_NO_ERROR;
    case korvel::PR_RESULT_SUBTREES:
      DecodeSubtrees(msg);
      return B_NO_ERROR;
    default:
      if (!msg.HasName(kPingTagField, korvel::TYPE_CODE_STRING)) return B_ERROR;
      // Opening the batch runs a callback, so the subscriber tested at the top may be gone by the
      // next line.
      EnsureSubscriberInBatch();
      return (_subscriber != nullptr) ? _subscriber->MiscMessageReceivedFromGateway(msgRef)
                                      : B_ERROR;
  }
}

void NetworkAutomationUpdateGateway::DecodeNodeData(const Message& msg) {
  String userPath;
  const char* removed;
  for (uint32 i = 0; msg.FindString(korvel::PR_NAME_REMOVED_DATAITEMS, i, removed) == B_NO_ERROR;
       i++) {
    // A path outside the project root is skipped, and the remaining items are still delivered.
    if (ConvertPathToUserSpace(removed, userPath) != B_NO_ERROR) continue;
    EnsureSubscriberInBatch();
    // A callback may unregister the subscriber; nothing more is then delivered.
    if (_subscriber == nullptr) return;
    // Removals are reported through the same callback as values, with a null message in place of
    // the data. They come before the values in the same reply.
    _subscriber->AutomationEntryUpdated(userPath, MessageRef());
  }
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    if (ConvertPathToUserSpace(*name, userPath) != B_NO_ERROR) continue;
    MessageRef value;
    // One path can hold several values, and each is delivered separately in the order stored.
    for (uint32 i = 0; msg.FindMessage(*name, i, value) == B_NO_ERROR; i++) {
      EnsureSubscriberInBatch();
      if (_subscriber == nullptr) return;
      _subscriber->AutomationEntryUpdated(userPath, value);
    }
  }
}

void NetworkAutomationUpdateGateway::DecodeIndexUpdates(const Message& msg) {
  String userPath;
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_STRING);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    if (ConvertPathToUserSpace(*name, userPath) != B_NO_ERROR) continue;
    const char* value;
    // Order matters here: each index refers to the state left by the operations before it, so the
    // entries must be delivered one by one as they come.
    for (uint32 i = 0; msg.FindString(*name, i, value) == B_NO_ERROR; i++) {
      const char op = value[0];
      uint32 index = 0;
      String child;
      // A clear carries neither index nor name, so it bypasses ParseIndexEntry. Operation
      // characters other than the three tested here are passed over in silence.
      if (op == korvel::INDEX_OP_CLEARED) {
        EnsureSubscriberInBatch();
        if (_subscriber == nullptr) return;
        _subscriber->NodeIndexCleared(userPath);
      } else if (op == korvel::INDEX_OP_ENTRYINSERTED || op == korvel::INDEX_OP_ENTRYREMOVED) {
        if (ParseIndexEntry(value, index, child) != B_NO_ERROR) {
          korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                          "NetworkAutomationUpdateGateway:  bad index entry [%s] for [%s]\n", value,
                          name->Cstr());
          // A malformed entry is logged and skipped while the rest of the list is still applied.
          continue;
        }
        EnsureSubscriberInBatch();
        if (_subscriber == nullptr) return;
        if (op == korvel::INDEX_OP_ENTRYINSERTED) {
          _subscriber->NodeIndexEntryInserted(userPath, index, child);
        } else {
          _subscriber->NodeIndexEntryRemoved(userPath, index, child);
        }
      }
    }
  }
}

void NetworkAutomationUpdateGateway::DecodePong(const Message& msg) {
  String decorated;
  if (msg.FindString(kPingTagField, decorated) == B_NO_ERROR) {
    String tag;
    // The tag must belong to the current subscriber; a pong meant for an earlier one falls through
    // and is dropped unless it carries the batch marker.
    if (_handles.Resolve(decorated, tag) == _subscriber && _subscriber != nullptr) {
      EnsureSubscriberInBatch();
      if (_subscriber != nullptr) _subscriber->ServerPonged(tag);
      return;
    }
  }
  // A marker pong with no name waiting, for example after a disconnect cleared the queue, changes
  // nothing and is not reported.
  if (!msg.HasName(kBatchMarkerField) || _pendingBatchNames.RemoveHead() != B_NO_ERROR) return;
  // The finished name was removed just above, so the new head is the batch still under way. An
  // empty name reports that none is left.
  NotifyBatchNameChanged(_pendingBatchNames.HasItems() ? _pendingBatchNames.Head() : String());
}

void NetworkAutomationUpdateGateway::DecodeSubtrees(const Message& msg) {
  String decorated;
  if (msg.FindString(korvel::PR_NAME_TREE_REQUEST_ID, decorated) != B_NO_ERROR) return;
  String tag;
  // Checked before the copying below, so a reply for a subscriber that has since left costs no
  // further work.
  if (_subscriber == nullptr || _handles.Resolve(decorated, tag) != _subscriber) return;
  MessageRef results = korvel::GetMessageFromPool(0);
  if (!results.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // The reply is shared: its fields are copied (nested messages shared), not moved out of it.
  String userPath;
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    if (ConvertPathToUserSpace(*name, userPath) != B_NO_ERROR) continue;
    MessageRef value;
    for (uint32 i = 0; msg.FindMessage(*name, i, value) == B_NO_ERROR; i++) {
      // Keys are stored in user space, and repeated values of one path stay together in their
      // order.
      if (results->AddMessage(userPath, value) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        // A partial result is not delivered, because the subscriber could not tell it from a
        // complete one.
        return;
      }
    }
  }
  EnsureSubscriberInBatch();
  // The callback also runs when no field was taken over, so the requester learns from an empty
  // message that its request has been answered.
  if (_subscriber != nullptr) _subscriber->AutomationNodesRequestReturned(tag, results);
}

}  // namespace vexo
