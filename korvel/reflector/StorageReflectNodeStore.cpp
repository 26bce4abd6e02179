// The storage session's node store: setting, finding, removing and inserting nodes of its own
// subtree, the node pool and the blank Message.
#include <cstring>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/Log.h"

namespace korvel {

const MessageRef& StorageReflectSession::GetBlankMessage() {
  // Made once and never freed: every tree of the process points at it from its filler nodes, and
  // trees may outlive static destruction order.
  static Message* const blank = new Message(0);
  static const MessageRef ref(blank, false);
  return ref;
}

void StorageReflectSession::ReleaseDataNode(DataNode* node) {
  if (node == nullptr) return;
  GetDataNodePool().RecycleObject(static_cast<RefCountable*>(node));
}

status_t StorageReflectSession::SetDataNode(const String& nodePath, const MessageRef& data,
                                            bool overwrite, bool create, bool quiet,
                                            bool addToIndex, const char* optInsertBefore) {
  if (!_sessionNode.IsValid()) return B_ERROR;
  if (nodePath.IsEmpty() || nodePath.CharAt(0) == '/') return B_NO_ERROR;
  if (nodePath.GetNumInstancesOf('/') >= KORVEL_MAX_NODE_PATH_CLAUSES) {
    LogTime(LOG_LEVEL_WARNING, "Session %s:  node path [%s] is deeper than %u levels, refused.\n",
            GetSessionIDString(), nodePath.Cstr(),
            static_cast<unsigned>(KORVEL_MAX_NODE_PATH_CLAUSES));
    return B_ERROR;
  }

  DataNodeCallbacks* const notify = quiet ? nullptr : this;
  DataNode* node = _sessionNode.GetItemPointer();
  const char* clauseStart = nodePath.Cstr();
  String clause;
  while (true) {
    const char* slash = std::strchr(clauseStart, '/');
    const bool isLast = (slash == nullptr);
    const uint32 clauseLength = isLast ? static_cast<uint32>(std::strlen(clauseStart))
                                       : static_cast<uint32>(slash - clauseStart);
    if (clause.SetCstr(clauseStart, clauseLength) != B_NO_ERROR) return B_ERROR;

    DataNode* child = node->GetChild(clause.Cstr());
    if (child != nullptr) {
      if (isLast) {
        if (addToIndex) return B_NO_ERROR;
        if (!overwrite) return B_ERROR;
        child->SetData(data, notify, false);
        return B_NO_ERROR;
      }
      node = child;
    } else {
      if (!create) return B_ERROR;
      if (_currentNodeCount >= _maxNodeCount) return B_ERROR;
      if (isLast && addToIndex) {
        // The parent makes (and names, for an empty clause) the ordered child itself.
        if (node->InsertOrderedChild(data, optInsertBefore,
                                     clause.HasChars() ? clause.Cstr() : nullptr, this, notify,
                                     nullptr) == B_NO_ERROR) {
          _indexingPresent = true;
          _currentNodeCount++;
        }
        return B_NO_ERROR;
      }
      DataNodeRef newNode(GetNewDataNode(clause.Cstr(), isLast ? data : GetBlankMessage()));
      if (!newNode.IsValid()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      if (node->PutChild(newNode, this, isLast ? nullptr : notify) != B_NO_ERROR) return B_ERROR;
      _currentNodeCount++;
      if (isLast) {
        newNode->SetData(data, notify, true);
        return B_NO_ERROR;
      }
      node = newNode.GetItemPointer();
    }
    clauseStart = slash + 1;
  }
}

DataNode* StorageReflectSession::GetDataNode(const String& nodePath) const {
  const char* p = nodePath.Cstr();
  DataNode* node;
  if (*p == '/') {
    if (_sharedData == nullptr) return nullptr;
    node = _sharedData->root;
    p++;
  } else {
    node = _sessionNode.GetItemPointer();
    if (*p == '\0') return node;
  }
  String clause;
  while (node != nullptr) {
    const char* slash = std::strchr(p, '/');
    const uint32 length =
        (slash != nullptr) ? static_cast<uint32>(slash - p) : static_cast<uint32>(std::strlen(p));
    if (clause.SetCstr(p, length) != B_NO_ERROR) return nullptr;
    node = node->GetChild(clause.Cstr());
    if (slash == nullptr) break;
    p = slash + 1;
  }
  return node;
}

status_t StorageReflectSession::RemoveDataNodes(const String& nodePath,
                                                const QueryFilterRef& filter, bool quiet) {
  NodePathMatcher matcher;
  if (matcher.PutPathString(nodePath, filter) != B_NO_ERROR) return B_ERROR;
  DoRemoveData(matcher, quiet);
  return B_NO_ERROR;
}

void StorageReflectSession::DoRemoveData(NodePathMatcher& matcher, bool quiet) {
  if (!_sessionNode.IsValid()) return;
  // Collected first and removed afterwards: a walk must not lose the nodes it is still to visit.
  Queue<DataNodeRef> doomed;
  (void)matcher.DoTraversal(RemoveDataCallbackFunc, this, *_sessionNode, true, &doomed);
  DataNodeCallbacks* const notify = quiet ? nullptr : this;
  for (uint32 i = doomed.GetNumItems(); i > 0; i--) {
    DataNodeRef node = doomed[i - 1];
    DataNode* parent = node->GetParent();
    // A node already taken away with an ancestor has no parent any more.
    if (parent != nullptr) {
      (void)parent->RemoveChild(node->GetName().Cstr(), notify, true, &_currentNodeCount);
    }
  }
}

// User data: the Queue<DataNodeRef> of nodes to remove.
int StorageReflectSession::RemoveDataCallback(DataNode& node, void* userData) {
  const int depth = static_cast<int>(node.GetDepth());
  if (depth < 3) return depth;
  DataNode* parent = node.GetParent();
  const DataNode::ChildTable* siblings = (parent != nullptr) ? parent->GetChildren() : nullptr;
  const DataNodeRef* ref =
      (siblings != nullptr) ? siblings->GetValue(node.GetName().Cstr()) : nullptr;
  if (ref == nullptr) return depth;
  if (static_cast<Queue<DataNodeRef>*>(userData)->AddTail(*ref) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return depth;
  }
  return depth - 1;
}

namespace {

struct InsertOrderedArgs {
  const Message* insertMsg;
  StorageReflectSession::NewNodeTable* optNewNodes;
};

}  // namespace

status_t StorageReflectSession::InsertOrderedData(const MessageRef& insertMsg,
                                                  NewNodeTable* optNewNodes) {
  if (!_sessionNode.IsValid() || !insertMsg.IsValid()) return B_ERROR;
  NodePathMatcher matcher;
  (void)matcher.PutPathsFromMessage(PR_NAME_KEYS, PR_NAME_FILTERS, *insertMsg, nullptr);
  InsertOrderedArgs args = {insertMsg.GetItemPointer(), optNewNodes};
  (void)matcher.DoTraversal(InsertOrderedDataCallbackFunc, this, *_sessionNode, true, &args);
  return B_NO_ERROR;
}

// User data: InsertOrderedArgs (the insert Message and the optional table of new nodes).
int StorageReflectSession::InsertOrderedDataCallback(DataNode& node, void* userData) {
  const InsertOrderedArgs& args = *static_cast<const InsertOrderedArgs*>(userData);
  const int depth = static_cast<int>(node.GetDepth());
  // A child of node would lie below the deepest level a session may own.
  if (node.GetDepth() >= KORVEL_MAX_NODE_PATH_CLAUSES + 2) return depth;

  MessageFieldNameIterator names(*args.insertMsg, TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    // The filter archives address the parents; they are no data to insert.
    if (*name == PR_NAME_FILTERS) continue;
    MessageRef value;
    for (uint32 i = 0; args.insertMsg->FindMessage(*name, i, value) == B_NO_ERROR; i++) {
      if (_currentNodeCount >= _maxNodeCount) continue;
      if (node.InsertOrderedChild(value, name->Cstr(), nullptr, this, this, args.optNewNodes) ==
          B_NO_ERROR) {
        _indexingPresent = true;
        _currentNodeCount++;
      }
    }
  }
  return depth;
}

}  // namespace korvel
