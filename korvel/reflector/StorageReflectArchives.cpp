// The storage session's life cycle in the shared tree (attachment, clean-up) and node tree
// archives (saving, restoring, cloning subtrees).
#include <cstdio>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/regex/StringMatcher.h"
#include "korvel/system/Log.h"

namespace korvel {

// Keeps one node tree for the whole server and turns parts of it into Messages and back. The first
// session to attach makes the shared record and stores its pointer in the central state, where
// later sessions find it; each session hangs its own node below a node for its host. Cleanup
// undoes this and frees the record once the root has no children left. Saving writes nested
// Messages of data, index and children, which restoring reads in the same layout, while cloning
// copies from node to node. Restoring and cloning both write through SetDataNode, so its path and
// node count limits apply to them.
StorageSharedData* StorageReflectSession::InitSharedData() {
  Message& state = GetCentralState();
  void* existing;
  if (state.FindPointer(PR_NAME_SHARED_DATA, existing) == B_NO_ERROR && existing != nullptr) {
    return static_cast<StorageSharedData*>(existing);
  }
  DataNode* root = GetDataNodePool().ObtainObject();
  if (root == nullptr) return nullptr;
  // Until the record takes it over, root is a raw pointer with no other holder, so each failure
  // path below must release it by hand.
  if (root->Init("", GetBlankMessage()) != B_NO_ERROR) {
    ReleaseDataNode(root);
    return nullptr;
  }
  StorageSharedData* shared = TryNew<StorageSharedData>();
  if (shared == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    ReleaseDataNode(root);
    return nullptr;
  }
  shared->root = root;
  // Published last, when the record already has its root, so the central state never leads to a
  // half-made tree. If it can't be stored, the record and root are both given back.
  if (state.AddPointer(PR_NAME_SHARED_DATA, shared) != B_NO_ERROR) {
    delete shared;
    ReleaseDataNode(root);
    return nullptr;
  }
  return shared;
}

// Order matters: the shared tree comes first, then the host node, the root path, the privileges
// and at last the session's own node. Once _sharedData is set, a failure that ends the attachment
// goes through Cleanup, which also frees the shared tree if nothing else is in it.
status_t StorageReflectSession::AttachedToServer() {
  if (DumbReflectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  _sharedData = InitSharedData();
  if (_sharedData == nullptr) return B_ERROR;

  const String host = GetHostName();
  DataNode* root = _sharedData->root;
  DataNode* hostNode = root->GetChild(host.Cstr());
  if (hostNode == nullptr) {
    DataNodeRef newHost(GetNewDataNode(host.Cstr(), GetBlankMessage()));
    if (!newHost.IsValid() || root->PutChild(newHost, this, this) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      Cleanup();
      return B_ERROR;
    }
    // newHost goes out of scope here; the node lives on through the reference in the root's child
    // table.
    hostNode = newHost.GetItemPointer();
  }
  const char* id = GetSessionIDString();
  if (hostNode->GetChild(id) != nullptr) {
    LogTime(LOG_LEVEL_WARNING, "WARNING:  Non-unique session id [%s] being overwritten!\n", id);
  }

  // Host "h" and id "7" give "/h/7", the same path that the two PutChild calls build in the tree.
  String rootPath("/");
  rootPath += host;
  rootPath += '/';
  rootPath += id;
  SetSessionRootPath(rootPath);

  DataNodeRef sessionNode(GetNewDataNode(id, GetBlankMessage()));
  if (!sessionNode.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    Cleanup();
    return B_ERROR;
  }

  int32 privileges = 0;
  const Message& state = GetCentralState();
  // Tries the keys "priv0" to "priv3". Each may hold several host patterns, and the first match
  // settles that privilege.
  for (int i = 0; i < PR_NUM_PRIVILEGES; i++) {
    char key[16];
    std::snprintf(key, sizeof(key), PR_NAME_PRIVILEGE_PATTERN_FORMAT, i);
    const char* pattern;
    for (uint32 j = 0; state.FindString(key, j, pattern) == B_NO_ERROR; j++) {
      StringMatcher matcher(pattern, true);
      if (matcher.Match(host.Cstr())) {
        // Index 1 sets bit 1 (value 2), while PR_PRIVILEGE_ALL, index 3, sets all 32 bits rather
        // than bit 3.
        privileges |=
            (i == PR_PRIVILEGE_ALL) ? static_cast<int32>(0xFFFFFFFF) : static_cast<int32>(1u << i);
        break;
      }
    }
  }
  if (privileges != 0 &&
      _parameters.ReplaceInt32(true, PR_NAME_PRIVILEGE_BITS, privileges) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }

  // Set before PutChild, which gets this session as its callback target, so a callback made during
  // the insertion already finds the member. Cleanup resets it if the insertion fails.
  _sessionNode = sessionNode;
  if (hostNode->PutChild(_sessionNode, this, this) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    Cleanup();
    return B_ERROR;
  }
  PushSubscriptionMessages();

  int32 maxNodes;
  // Without this key the session keeps the limit it already has. The cast turns a negative value
  // into a huge one: -1 becomes 4294967295, in effect no limit.
  if (state.FindInt32(PR_NAME_MAX_NODES_PER_SESSION, maxNodes) == B_NO_ERROR) {
    _maxNodeCount = static_cast<uint32>(maxNodes);
  }
  return B_NO_ERROR;
}

// Cleanup needs the host name, the session id and the central state, so it runs before the base
// class detaches.
void StorageReflectSession::AboutToDetachFromServer() {
  Cleanup();
  DumbReflectSession::AboutToDetachFromServer();
}

// Also called from a half-finished attachment, so it takes the host node as optional. A second
// call finds _sharedData null and skips the tree work.
void StorageReflectSession::Cleanup() {
  if (_sharedData != nullptr) {
    DataNode* root = _sharedData->root;
    const String host = GetHostName();
    DataNode* hostNode = root->GetChild(host.Cstr());
    if (hostNode != nullptr) {
      (void)hostNode->RemoveChild(GetSessionIDString(), this, true, nullptr);
      if (!hostNode->HasChildren()) (void)root->RemoveChild(host.Cstr(), this, true, nullptr);
    }
    // Sends out the removals just made while the tree and this session's shared pointer still
    // exist.
    PushSubscriptionMessages();

    if (root->HasChildren()) {
      int32 delta = -2147483647;
      (void)_subscriptions.DoTraversal(DoSubscribeRefCallbackFunc, this, *root, false, &delta);
    } else {
      (void)GetCentralState().RemoveName(PR_NAME_SHARED_DATA);
      // The pointer has already left the central state, so no later InitSharedData can pick up the
      // freed record.
      ReleaseDataNode(root);
      delete _sharedData;
    }
    _sharedData = nullptr;
  }
  _sessionNode.Reset();
  _nextSubscriptionMessage.Reset();
  _nextIndexSubscriptionMessage.Reset();
}

namespace {

// An empty path yields the bare name, without a leading slash: "" and "x" give "x", "dst" and "x"
// give "dst/x". SetDataNode silently ignores paths that begin with '/', so "/x" would restore
// nothing.
String ExtendPath(const String& path, const String& name) {
  if (path.IsEmpty()) return name;
  String out(path);
  out += '/';
  out += name;
  return out;
}

}  // namespace

// withData governs the top node alone; the recursion passes true for everything below. The path is
// only handed down and never enters the archive. After an error the archive may be partly filled.
status_t StorageReflectSession::SaveNodeTreeToMessage(Message& archive, const DataNode* node,
                                                      const String& path, bool withData,
                                                      uint32 maxDepth) const {
  if (node == nullptr) return B_ERROR;
  if (withData && archive.AddMessage(PR_NAME_NODEDATA, node->GetData()) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (!node->HasChildren() || maxDepth == 0) return B_NO_ERROR;

  const Queue<const char*>* index = node->GetIndex();
  if (index != nullptr && index->HasItems()) {
    MessageRef indexMsg = GetMessageFromPool();
    // Added while still empty and filled afterwards through the same reference; the children's
    // Messages below rely on this too.
    if (!indexMsg.IsValid() || archive.AddMessage(PR_NAME_NODEINDEX, indexMsg) != B_NO_ERROR) {
      return B_ERROR;
    }
    for (uint32 i = 0; i < index->GetNumItems(); i++) {
      if (indexMsg->AddString(PR_NAME_KEYS, (*index)[i]) != B_NO_ERROR) return B_ERROR;
    }
  }

  MessageRef kids = GetMessageFromPool();
  if (!kids.IsValid() || archive.AddMessage(PR_NAME_NODECHILDREN, kids) != B_NO_ERROR) {
    return B_ERROR;
  }
  // 0xFFFFFFFF means no limit and is passed on unchanged. A depth of 1 becomes 0, so the children
  // are saved with their data but without their own children.
  const uint32 childDepth = (maxDepth == 0xFFFFFFFF) ? maxDepth : maxDepth - 1;
  DataNode::ChildTable::Iterator iter =
      node->GetChildren()->GetIterator(DataNode::ChildTable::Iterator::HTIT_FLAG_NOREGISTER);
  const DataNodeRef* child;
  while ((child = iter.GetNextValue()) != nullptr) {
    if (!child->IsValid()) continue;
    MessageRef childArchive = GetMessageFromPool();
    if (!childArchive.IsValid() ||
        kids->AddMessage((*child)->GetName(), childArchive) != B_NO_ERROR ||
        SaveNodeTreeToMessage(*childArchive, child->GetItemPointer(),
                              ExtendPath(path, (*child)->GetName()), true,
                              childDepth) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

// Works in two passes: indexed children first, in index order, then the rest. Nodes restored
// before an error stay in the tree.
status_t StorageReflectSession::RestoreNodeTreeFromMessage(const Message& archive,
                                                           const String& path, bool withData,
                                                           bool appendToIndex, uint32 maxDepth) {
  // The tree a session may own is bounded; an archive nested deeper is refused there.
  if (static_cast<uint32>(GetPathDepth(path.Cstr())) > KORVEL_MAX_NODE_PATH_CLAUSES) {
    return B_ERROR;
  }
  MessageRef data;
  // Missing data is no error, and the children are still restored. With an empty path SetDataNode
  // does nothing and reports success, so the children land directly below the session node.
  if (withData && archive.FindMessage(PR_NAME_NODEDATA, data) == B_NO_ERROR &&
      SetDataNode(path, data, true, true, false, appendToIndex, nullptr) != B_NO_ERROR) {
    return B_ERROR;
  }
  MessageRef kids;
  if (maxDepth == 0 || archive.FindMessage(PR_NAME_NODECHILDREN, kids) != B_NO_ERROR ||
      !kids.IsValid()) {
    return B_NO_ERROR;
  }
  const uint32 childDepth = (maxDepth == 0xFFFFFFFF) ? maxDepth : maxDepth - 1;

  // Names done by the index pass, so that the second pass doesn't set them again.
  Hashtable<String, bool> restored;
  MessageRef indexMsg;
  if (archive.FindMessage(PR_NAME_NODEINDEX, indexMsg) == B_NO_ERROR && indexMsg.IsValid()) {
    const char* name;
    // Each child is appended to the index, so this order becomes the restored order. An index
    // entry without a matching child is skipped.
    for (uint32 i = 0; indexMsg->FindString(PR_NAME_KEYS, i, name) == B_NO_ERROR; i++) {
      MessageRef childArchive;
      if (kids->FindMessage(name, childArchive) != B_NO_ERROR || !childArchive.IsValid()) continue;
      if (RestoreNodeTreeFromMessage(*childArchive, ExtendPath(path, name), true, true,
                                     childDepth) != B_NO_ERROR ||
          restored.Put(name, true) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
  }

  MessageFieldNameIterator names(*kids, TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    if (restored.ContainsKey(*name)) continue;
    MessageRef childArchive;
    if (kids->FindMessage(*name, childArchive) != B_NO_ERROR || !childArchive.IsValid()) continue;
    if (RestoreNodeTreeFromMessage(*childArchive, ExtendPath(path, *name), true, false,
                                   childDepth) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

// The overwrite, addToIndex and optInsertBefore arguments apply to the top node only. Nodes copied
// before an error stay in place.
status_t StorageReflectSession::CloneDataNodeSubtree(const DataNode& sourceNode,
                                                     const String& destPath, bool overwrite,
                                                     bool create, bool quiet, bool addToIndex,
                                                     const char* optInsertBefore,
                                                     PruneFunc optPruner, void* prunerArg) {
  // The pruner may replace the data of each node. An invalid reference from it fails the whole
  // clone instead of leaving out one branch.
  const MessageRef data = (optPruner != nullptr)
                              ? optPruner(destPath, sourceNode.GetData(), prunerArg)
                              : sourceNode.GetData();
  if (!data.IsValid()) return B_ERROR;
  if (SetDataNode(destPath, data, overwrite, create, quiet, addToIndex, optInsertBefore) !=
      B_NO_ERROR) {
    return B_ERROR;
  }

  if (sourceNode.GetChildren() != nullptr) {
    // Registered: the destination may lie inside the source's subtree.
    DataNode::ChildTable::Iterator iter = sourceNode.GetChildren()->GetIterator();
    const DataNodeRef* child;
    while ((child = iter.GetNextValue()) != nullptr) {
      if (!child->IsValid()) continue;
      // Keeps the child alive through the recursion, whose writes may change the table being
      // walked.
      const DataNodeRef hold(*child);
      // With overwrite false, a child of that name already at the destination makes the clone
      // fail.
      if (CloneDataNodeSubtree(*hold, ExtendPath(destPath, hold->GetName()), false, true, quiet,
                               false, nullptr, optPruner, prunerArg) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
  }

  // The children were copied without index entries, so the order is rebuilt here, once the nodes
  // it names are in place.
  const Queue<const char*>* index = sourceNode.GetIndex();
  if (index != nullptr && index->HasItems()) {
    DataNode* dest = GetDataNode(destPath);
    if (dest == nullptr) return B_ERROR;
    for (uint32 i = 0; i < index->GetNumItems(); i++) {
      if (dest->InsertIndexEntryAt(i, this, (*index)[i]) != B_NO_ERROR) return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

}  // namespace korvel
