/*
 * Maintains a tree of named nodes in which parent links, depths, the children table, the ordered
 * index and the subscriber counts have to change together. PutChild and RemoveChild link and
 * unlink children through SetParent, which recomputes the depths; InsertOrderedChild builds on
 * PutChild and adds an index entry. The table and the index hold pointers to the children's own
 * name texts, so an entry has to be repointed or removed before its child goes away. Reports go
 * straight to the callbacks in the middle of an operation, so their place among the table and
 * index changes matters.
 */
#include "korvel/reflector/DataNode.h"

#include <cstdio>

#include "korvel/system/Log.h"

namespace korvel {

// The node comes back as a plain pointer with no counted reference yet, so a failed Init has to
// hand it back to the pool explicitly. On success the caller takes it over, as InsertOrderedChild
// does by wrapping it in a DataNodeRef.
DataNode* DataNodeCallbacks::GetNewDataNode(const char* name, const MessageRef& data) {
  DataNode* node = GetDataNodePool().ObtainObject();
  if (node != nullptr && node->Init(name, data) != B_NO_ERROR) {
    GetDataNodePool().RecycleObject(static_cast<RefCountable*>(node));
    node = nullptr;
  }
  return node;
}

DataNode::DataNode()
    : _parent(nullptr),
      _children(nullptr),
      _index(nullptr),
      _indexMayRepeat(false),
      _orderedNameCounter(0),
      _depth(0) {}

// The children are detached while the table can still reach them; one that is also held elsewhere
// would otherwise keep a pointer to this destroyed node.
DataNode::~DataNode() {
  DetachChildren();
  delete _children;
  delete _index;
}

status_t DataNode::Init(const char* name, const MessageRef& data) {
  // The name is stored first because it is the step that can fail; returning here leaves the other
  // fields untouched.
  if (_name.SetCstr(name) != B_NO_ERROR) return B_ERROR;
  _parent = nullptr;
  _depth = 0;
  _data = data;
  return B_NO_ERROR;
}

void DataNode::DetachChildren() {
  if (_children == nullptr) return;
  ChildTable::Iterator iter = _children->GetIterator(ChildTable::Iterator::HTIT_FLAG_NOREGISTER);
  DataNodeRef* child;
  while ((child = iter.GetNextValue()) != nullptr) {
    // A child that has since been linked below another node may still stand in this table. Its
    // parent link belongs to that other node and must not be cleared here.
    if (child->IsValid() && (*child)->_parent == this) {
      (*child)->_parent = nullptr;
      (*child)->_depth = 0;
    }
  }
}

void DataNode::Reset() {
  DetachChildren();
  if (_index != nullptr) _index->Clear();  // first, so that no entry outlives its child's name
  _indexMayRepeat = false;
  if (_children != nullptr) _children->Clear();
  _subscribers.Clear();
  _parent = nullptr;
  _depth = 0;
  _data.Reset();
}

void DataNode::SetData(const MessageRef& data, DataNodeCallbacks* optNotify, bool isBeingCreated) {
  MessageRef previous;
  // The old data is saved before it is overwritten, and the report follows the store, so a
  // callback sees the new data in the node and the old data in its argument.
  if (!isBeingCreated) previous = _data;
  _data = data;
  if (optNotify != nullptr) optNotify->NotifySubscribersThatNodeChanged(*this, previous, false);
}

// Counts the links up to the top instead of trusting the parent's stored depth: a node whose
// parent is the root gets 1, and that node's child gets 2. It then recurses, so the cost grows
// with the size of the subtree being moved.
void DataNode::UpdateDepth() {
  _depth = 0;
  for (const DataNode* p = _parent; p != nullptr; p = p->_parent) _depth++;
  // A subtree put below a new parent keeps the invariant that a child is one deeper than its
  // parent.
  if (_children != nullptr) {
    ChildTable::Iterator iter = _children->GetIterator(ChildTable::Iterator::HTIT_FLAG_NOREGISTER);
    DataNodeRef* child;
    while ((child = iter.GetNextValue()) != nullptr) {
      if (child->IsValid() && (*child)->_parent == this) (*child)->UpdateDepth();
    }
  }
}

void DataNode::SetParent(DataNode* parent, DataNodeCallbacks* optNotify) {
  if (_parent != nullptr && parent != nullptr) {
    LogTime(LOG_LEVEL_WARNING, "Warning, overwriting previous parent of node [%s]\n", _name.Cstr());
  }
  // Only the upward link changes here; the children table of a previous parent is not touched. The
  // depths are updated before the report, so a callback can already build the node's path.
  _parent = parent;
  if (parent == nullptr) _subscribers.Clear();
  UpdateDepth();
  if (parent != nullptr && optNotify != nullptr) optNotify->NotifySubscribersOfNewNode(*this);
}

status_t DataNode::PutChild(const DataNodeRef& child, DataNodeCallbacks* optNotifyNewNode,
                            DataNodeCallbacks* optNotifyChanged) {
  if (!child.IsValid()) return B_ERROR;
  if (_children == nullptr) {
    _children = TryNew<ChildTable>();
    if (_children == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  // The new-node report goes out from here, before the table is changed. A callback that looks the
  // name up in this node finds nothing yet, or still the child about to be replaced.
  child->SetParent(this, optNotifyNewNode);

  const char* key = child->_name.Cstr();
  MessageRef previousData;
  DataNodeRef* existing = _children->GetValue(key);
  if (existing == nullptr) {
    if (_children->Put(key, child) != B_NO_ERROR) {
      child->SetParent(nullptr, nullptr);
      return B_ERROR;
    }
  } else if (*existing == child) {
    // The same node is put again: table and index already point at its name text, so only the
    // report remains, with the current data as the previous data.
    previousData = child->_data;
  } else {
    // The table's key and any index entries point at the name text of the child being replaced:
    // they are moved to the new child's text before that child is released.
    DataNodeRef previous = *existing;
    previousData = previous->_data;
    const char* oldKey = previous->_name.Cstr();
    // Put appends, so the old place is remembered through the key that follows it. Replacing b in
    // a, b, c gives a, c, b after the put, and moving it before c restores a, b, c. With no
    // following key the end is already right. The anchor is copied out because nextKey points into
    // the table that is about to change.
    int32 position = _children->IndexOfKey(key);
    const char* const* nextKey = _children->GetKeyAt(static_cast<uint32>(position + 1));
    const char* anchor = (nextKey != nullptr) ? *nextKey : nullptr;
    (void)_children->Remove(key);
    // A removal leaves a free entry, so this put cannot fail for lack of memory.
    (void)_children->Put(key, child);
    if (anchor != nullptr) (void)_children->MoveToBefore(key, anchor);
    if (_index != nullptr) {
      // Both texts read the same, so only the pointer tells an old entry from a new one. Each
      // match is repointed, as a child may stand in the index more than once.
      for (uint32 i = 0; i < _index->GetNumItems(); i++) {
        if ((*_index)[i] == oldKey) (*_index)[i] = key;
      }
    }
    // A replaced child that already belongs to another parent keeps that link and its subscribers.
    if (previous->_parent == this) previous->SetParent(nullptr, nullptr);
  }
  if (optNotifyChanged != nullptr) {
    optNotifyChanged->NotifySubscribersThatNodeChanged(*child, previousData, false);
  }
  return B_NO_ERROR;
}

status_t DataNode::RemoveChild(const char* name, DataNodeCallbacks* optNotify, bool recurse,
                               uint32* optNodeCount) {
  if (_children == nullptr) return B_ERROR;
  DataNodeRef child;
  if (_children->GetValue(name, child) != B_NO_ERROR || !child.IsValid()) return B_ERROR;
  // child holds the node (and so the name text that name may point at) until the end.

  if (recurse) {
    // Removal changes the table, so each round takes the first key afresh instead of iterating.
    // The break keeps a child that cannot be removed from causing an endless loop.
    while (child->_children != nullptr && child->_children->HasItems()) {
      const char* first = *child->_children->GetFirstKey();
      if (child->RemoveChild(first, optNotify, true, optNodeCount) != B_NO_ERROR) break;
    }
  }
  // The index entries go first, then the removal is reported while the child is still linked, so a
  // callback can still obtain its full path. Only then is it detached and taken out of the table.
  // SetParent reports nothing for a null parent.
  RemoveIndexEntriesOf(child->_name.Cstr(), optNotify);
  if (optNotify != nullptr) optNotify->NotifySubscribersThatNodeChanged(*child, child->_data, true);
  child->SetParent(nullptr, optNotify);
  // The check for zero keeps the caller's unsigned count from wrapping when it is lower than the
  // number of nodes removed.
  if (optNodeCount != nullptr && *optNodeCount > 0) (*optNodeCount)--;
  (void)_children->Remove(child->_name.Cstr());
  return B_NO_ERROR;
}

status_t DataNode::EnsureIndex() {
  if (_index != nullptr) return B_NO_ERROR;
  _index = TryNew<Queue<const char*>>();
  if (_index == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return B_NO_ERROR;
}

// Called after the index has changed: for 'i' the position is where the entry now stands, for 'r'
// where it stood before.
void DataNode::ReportIndexChange(DataNodeCallbacks* optNotify, char op, uint32 position,
                                 const char* name) {
  if (optNotify != nullptr)
    optNotify->NotifySubscribersThatNodeIndexChanged(*this, op, position, name);
}

// Entries are matched by pointer, so nameText must be the child's own name text; an equal copy
// would match nothing.
void DataNode::RemoveIndexEntriesOf(const char* nameText, DataNodeCallbacks* optNotify) {
  if (_index == nullptr) return;
  if (!_indexMayRepeat) {
    uint32 front = 0;
    uint32 back = _index->GetNumItems();
    // Each round tests the last and then the first entry of the range still open, and narrows it
    // by one at both ends. In A, B, C, D, E, looking for B tests E, A and D before finding it at
    // 1. A first or last entry is found in the first round.
    while (front < back) {
      uint32 at = back - 1;
      if ((*_index)[at] != nameText) {
        if ((*_index)[front] != nameText) {
          front++;
          back--;
          continue;
        }
        at = front;
      }
      (void)_index->RemoveItemAt(at);
      ReportIndexChange(optNotify, 'r', at, nameText);
      return;
    }
    return;
  }
  // Going backwards keeps the positions still to be visited valid after a removal: for X, Y, X the
  // reports are 'r' at 2 and then at 0.
  for (uint32 i = _index->GetNumItems(); i > 0; i--) {
    if ((*_index)[i - 1] == nameText) {
      (void)_index->RemoveItemAt(i - 1);
      ReportIndexChange(optNotify, 'r', i - 1, nameText);
    }
  }
}

status_t DataNode::InsertOrderedChild(const MessageRef& data, const char* optInsertBefore,
                                      const char* optName, DataNodeCallbacks* notifyNewNode,
                                      DataNodeCallbacks* optNotifyChanged,
                                      Hashtable<String, DataNodeRef>* optNewChildren) {
  if (notifyNewNode == nullptr) return B_ERROR;
  // The index is made before the child, so running out of memory here leaves no child to take
  // back.
  if (EnsureIndex() != B_NO_ERROR) return B_ERROR;

  // An "I", at most 20 digits for a 64-bit number and the terminator need 22 bytes.
  char generated[24];
  const char* name = optName;
  if (name == nullptr) {
    // The counter goes up on each try, also when the name is taken: with the counter at 0 and a
    // child I0 present, the name becomes I1 and the counter ends at 2.
    do {
      std::snprintf(generated, sizeof(generated), "I%lu",
                    static_cast<unsigned long>(_orderedNameCounter++));
    } while (GetChild(generated) != nullptr);
    name = generated;
  }

  DataNodeRef child(notifyNewNode->GetNewDataNode(name, data));
  if (!child.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }

  // The end is the default. With I0, I1, I2 and optInsertBefore "I1", the position is 1 and the
  // new entry lands between I0 and I1. The text is compared because the caller's string is not the
  // child's own.
  uint32 position = _index->GetNumItems();
  if (optInsertBefore != nullptr && optInsertBefore[0] == 'I') {
    for (uint32 i = _index->GetNumItems(); i > 0; i--) {
      if (std::strcmp((*_index)[i - 1], optInsertBefore) == 0) {
        position = i - 1;
        break;
      }
    }
  }

  if (PutChild(child, notifyNewNode, optNotifyChanged) != B_NO_ERROR) return B_ERROR;
  // The index must get the child's own text: name may point at the local buffer, which is gone
  // after the return.
  const char* key = child->_name.Cstr();
  if (_index->InsertItemAt(position, key) != B_NO_ERROR) {
    (void)RemoveChild(key, notifyNewNode, false, nullptr);
    return B_ERROR;
  }
  // The path entry is an extra for the caller; if it cannot be made, the insertion still counts as
  // done.
  if (optNewChildren != nullptr) {
    String path;
    if (child->GetNodePath(path) == B_NO_ERROR) (void)optNewChildren->Put(path, child);
  }
  ReportIndexChange(notifyNewNode, 'i', position, key);
  return B_NO_ERROR;
}

status_t DataNode::InsertIndexEntryAt(uint32 position, DataNodeCallbacks* optNotify,
                                      const char* name) {
  if (_children == nullptr) return B_ERROR;
  // The caller's name serves only for the lookup; the pointer stored is the table's key, which is
  // the child's own text.
  const char* const* key = _children->GetKey(name);
  if (key == nullptr) return B_ERROR;
  if (EnsureIndex() != B_NO_ERROR) return B_ERROR;
  if (_index->InsertItemAt(position, *key) != B_NO_ERROR) return B_ERROR;
  // Nothing checked whether the child was in the index already, so from now until Reset a removal
  // has to scan the whole index.
  _indexMayRepeat = true;
  ReportIndexChange(optNotify, 'i', position, *key);
  return B_NO_ERROR;
}

status_t DataNode::RemoveIndexEntry(const char* name, DataNodeCallbacks* optNotify) {
  if (_index == nullptr || name == nullptr || name[0] != 'I') return B_ERROR;
  // Takes out one matching entry at most and leaves the child itself in the children table.
  for (uint32 i = _index->GetNumItems(); i > 0; i--) {
    if (std::strcmp((*_index)[i - 1], name) == 0) {
      (void)_index->RemoveItemAt(i - 1);
      ReportIndexChange(optNotify, 'r', i - 1, name);
      return B_NO_ERROR;
    }
  }
  return B_ERROR;
}

status_t DataNode::RemoveIndexEntryAt(uint32 position, DataNodeCallbacks* optNotify) {
  if (_index == nullptr || position >= _index->GetNumItems()) return B_ERROR;
  // The entry's text belongs to a child that stays, but a copy keeps the report independent of
  // what the callback does to the tree.
  String name((*_index)[position]);
  (void)_index->RemoveItemAt(position);
  ReportIndexChange(optNotify, 'r', position, name.Cstr());
  return B_NO_ERROR;
}

status_t DataNode::ReorderChild(const DataNode& child, const char* optMoveBefore,
                                DataNodeCallbacks* optNotify) {
  if (_index == nullptr) return B_ERROR;
  const char* key = child._name.Cstr();
  // This is refused before anything changes, since the entry named as the target would be the one
  // taken out.
  if (optMoveBefore != nullptr && std::strcmp(optMoveBefore, key) == 0) return B_ERROR;

  bool removed = false;
  for (uint32 i = _index->GetNumItems(); i > 0; i--) {
    if ((*_index)[i - 1] == key) {
      (void)_index->RemoveItemAt(i - 1);
      ReportIndexChange(optNotify, 'r', i - 1, key);
      removed = true;
      break;
    }
  }
  if (!removed) return B_ERROR;

  // The target is looked up after the removal, so it is a position in the shortened index. Moving
  // A before C in A, B, C leaves B, C, finds C at 1 and gives B, A, C, reported as 'r' at 0 and
  // 'i' at 1.
  uint32 target = _index->GetNumItems();
  if (optMoveBefore != nullptr && GetChild(optMoveBefore) != nullptr) {
    for (uint32 i = _index->GetNumItems(); i > 0; i--) {
      if (std::strcmp((*_index)[i - 1], optMoveBefore) == 0) {
        target = i - 1;
        break;
      }
    }
  }
  if (_index->InsertItemAt(target, key) != B_NO_ERROR) return B_ERROR;
  ReportIndexChange(optNotify, 'i', target, key);
  return B_NO_ERROR;
}

status_t DataNode::GetNodePath(String& out, uint32 startDepth) const {
  if (_parent == nullptr) return out.SetCstr((startDepth == 0) ? "/" : "");
  if (startDepth > _depth) return out.SetCstr("");

  // The top node's name, at depth 0, is never part of a path. For c below ab below the top node,
  // startDepth 0 gives 1 + 2 + 2 = 5 characters, "/ab/c", and startDepth 1 gives "ab/c". As
  // firstDepth is at least 1, the loops end before d could wrap below 0.
  const uint32 firstDepth = (startDepth == 0) ? 1 : startDepth;
  uint64 length = (startDepth == 0) ? 1 : 0;
  const DataNode* node = this;
  for (uint32 d = _depth; d >= firstDepth && node != nullptr; d--, node = node->_parent) {
    length += node->_name.Length() + ((d > firstDepth) ? 1 : 0);
  }
  // The sum is kept in 64 bits so that it can be tested before it is narrowed to the 32-bit length
  // passed to SetCstr.
  if (length >= 0xFFFFFFFF) return B_ERROR;

  char localBuffer[256];
  char* buffer = localBuffer;
  // The terminator needs a byte too: 255 characters still fit the local buffer, 256 go to the
  // heap.
  if (length >= sizeof(localBuffer)) {
    buffer = static_cast<char*>(TryMalloc(static_cast<size_t>(length) + 1));
    if (buffer == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  // Assembled backwards, from this node up.
  char* p = buffer + length;
  *p = '\0';
  node = this;
  // This walk must use the same bounds and separator rule as the one that measured the length, or
  // p would not end exactly at the start of the buffer.
  for (uint32 d = _depth; d >= firstDepth && node != nullptr; d--, node = node->_parent) {
    p -= node->_name.Length();
    std::memcpy(p, node->_name.Cstr(), node->_name.Length());
    if (d > firstDepth) *--p = '/';
  }
  if (startDepth == 0) *--p = '/';
  status_t result = out.SetCstr(buffer, static_cast<uint32>(length));
  if (buffer != localBuffer) TryFree(buffer);
  return result;
}

// Climbs one parent per level: from depth 3, asking for depth 1 takes two steps. The result is the
// ancestor's own name text, so it lasts no longer than that name does.
const char* DataNode::GetPathClause(uint32 depth) const {
  if (depth > _depth) return nullptr;
  const DataNode* node = this;
  for (uint32 d = _depth; d > depth && node != nullptr; d--) node = node->_parent;
  return (node != nullptr) ? node->_name.Cstr() : nullptr;
}

void DataNode::IncrementSubscriptionRefCount(const char* sessionID, int32 delta) {
  if (delta == 0) return;
  const String id(sessionID);
  uint32* count = _subscribers.GetValue(id);
  if (delta > 0) {
    if (count != nullptr) {
      *count += static_cast<uint32>(delta);
    } else {
      (void)_subscribers.Put(id, static_cast<uint32>(delta));
    }
    return;
  }
  if (count == nullptr) return;
  // The widening comes before the negation because the lowest int32 has no positive counterpart in
  // 32 bits.
  const uint64 magnitude = static_cast<uint64>(-static_cast<int64>(delta));
  // With a count of 3, a delta of -2 leaves 1, while -3 or -5 removes the entry, so a lowered
  // count is never stored as 0.
  if (magnitude >= *count) {
    (void)_subscribers.Remove(id);
  } else {
    *count -= static_cast<uint32>(magnitude);
  }
}

// The pointer returned carries no reference; a caller that needs the node beyond its removal must
// hold a DataNodeRef of its own.
DataNode* DataNode::GetChild(const char* name) const {
  if (_children == nullptr) return nullptr;
  const DataNodeRef* child = _children->GetValue(name);
  return (child != nullptr) ? child->GetItemPointer() : nullptr;
}

namespace {

void ResetDataNode(DataNode* node, void*) { node->Reset(); }

}  // namespace

// The pool is created on the first call, and the language makes that initialisation happen once
// even if several threads arrive together.
ObjectPool<DataNode>& GetDataNodePool() {
  static ObjectPool<DataNode> pool(KORVEL_DEFAULT_POOL_MAX_CACHE, ResetDataNode);
  return pool;
}

DataNodeRef GetDataNodeFromPool(const char* name, const MessageRef& data) {
  DataNodeRef node(GetDataNodePool().ObtainObject());
  // Here a counted reference holds the node from the start, so after a failed Init dropping the
  // reference is enough and the caller gets null.
  if (node.IsValid() && node->Init(name, data) != B_NO_ERROR) node.Reset();
  return node;
}

}  // namespace korvel
