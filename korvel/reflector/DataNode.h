// DataNode.h: one node of the tree of named nodes that the storage sessions of a server share.
// A node has a name, a parent, a depth, a data Message, named children kept in insertion order, an
// optional ordered index of child names whose order clients control, and a table of the sessions
// subscribed to it with a count per session.
//
// Ownership: a parent owns its children through its children table (counted DataNodeRefs); a
// child points at its parent without owning it. The children table's keys and the index entries
// point at the children's own name texts, so a child's name is never changed while it is in a
// tree: entries are removed by the child's identity when the child leaves, and a child replaced
// under the same name re-keys the table and the index to the name text of the new child.
//
// Every change that subscribers must hear of is reported to the DataNodeCallbacks given to the
// operation (the storage session); none makes it quiet. Nodes belong to the thread of the server
// that shares them and lock nothing; the node pool locks itself.
#ifndef KORVEL_REFLECTOR_DATANODE_H
#define KORVEL_REFLECTOR_DATANODE_H

#include "korvel/message/Message.h"
#include "korvel/reflector/DataNodeCallbacks.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

class DataNode;
using DataNodeRef = Ref<DataNode>;

class DataNode : public RefCountable {
 public:
  // Children: child name text (the child's own) -> child, in insertion order.
  using ChildTable = Hashtable<const char*, DataNodeRef>;
  // Subscribers: session ID -> number of that session's patterns that match this node.
  using SubscriberTable = Hashtable<String, uint32>;

  DataNode();
  ~DataNode() override;
  DataNode(const DataNode&) = delete;
  DataNode& operator=(const DataNode&) = delete;

  // Init: names the node and sets its data; no parent, depth 0. Children, index, subscribers and
  // the ordered-name counter are left as they are (a pooled node arrives empty). -1, nothing
  // changed, when the name cannot be stored.
  status_t Init(const char* name, const MessageRef& data);

  // Reset: empties the node for reuse: children (released, and detached first so that a child
  // held elsewhere keeps no pointer to this node), index, subscribers, parent, depth and data. The
  // table and index storage and the ordered-name counter stay. Nothing is reported.
  void Reset();

  const MessageRef& GetData() const { return _data; }
  // SetData: stores data, then reports NotifySubscribersThatNodeChanged(this, previous data or
  // null when isBeingCreated, false) to optNotify.
  void SetData(const MessageRef& data, DataNodeCallbacks* optNotify, bool isBeingCreated);

  // SetParent: links the node below parent (null detaches it and empties its subscribers) and
  // sets its depth, and its descendants' depths, from the parent chain. Re-parenting a node that
  // has a parent logs a warning and goes on. With a parent, reports NotifySubscribersOfNewNode.
  void SetParent(DataNode* parent, DataNodeCallbacks* optNotify);

  // PutChild: links child below this node and puts it into the children table under its name,
  // replacing (and detaching) a child of the same name; then reports
  // NotifySubscribersThatNodeChanged(child, previous child's data or null, false) to
  // optNotifyChanged. SetParent's report goes to optNotifyNewNode. -1 for a null child or when
  // memory runs out (the child is then detached again).
  status_t PutChild(const DataNodeRef& child, DataNodeCallbacks* optNotifyNewNode,
                    DataNodeCallbacks* optNotifyChanged);

  // RemoveChild: removes the child called name; with recurse its subtree first, bottom-up, each
  // node's children in insertion order. The child's index entries leave this node's index
  // (reported 'r'), the child is reported as being removed, detached, and released (destroyed
  // unless held elsewhere). optNodeCount is lowered by one per removed node. -1 when there is no
  // such child.
  status_t RemoveChild(const char* name, DataNodeCallbacks* optNotify, bool recurse,
                       uint32* optNodeCount);

  // InsertOrderedChild: makes a child with data through notifyNewNode->GetNewDataNode (required),
  // named optName or, when null, "I%lu" from the ordered-name counter (raised after each try until
  // the name is free), puts it (PutChild with both callbacks) and enters it in the ordered index
  // before optInsertBefore (only a name beginning with "I" found in the index counts; otherwise at
  // the end). The new child is added under its absolute path to optNewChildren when given, then
  // 'i' is reported to notifyNewNode. -1 when memory runs out (a child already put is removed
  // again) or notifyNewNode is null.
  status_t InsertOrderedChild(const MessageRef& data, const char* optInsertBefore,
                              const char* optName, DataNodeCallbacks* notifyNewNode,
                              DataNodeCallbacks* optNotifyChanged,
                              Hashtable<String, DataNodeRef>* optNewChildren);

  // InsertIndexEntryAt: enters the existing child called name in the index at position, then
  // reports 'i'. -1 when name is no child or position is past the end of the index.
  status_t InsertIndexEntryAt(uint32 position, DataNodeCallbacks* optNotify, const char* name);

  // RemoveIndexEntry: removes the last index entry equal to name, which must begin with "I",
  // reporting 'r'. -1 without index, for another name, or when no entry matches.
  status_t RemoveIndexEntry(const char* name, DataNodeCallbacks* optNotify);

  // RemoveIndexEntryAt: removes the entry at position, reporting 'r'; -1 when there is none.
  status_t RemoveIndexEntryAt(uint32 position, DataNodeCallbacks* optNotify);

  // ReorderChild: moves child's index entry (the last one, found by identity) before the entry of
  // the child called optMoveBefore, or to the end when that is null or not in the index; reports
  // 'r' then 'i'. -1 without index, when optMoveBefore is child's own name, or when child is not in
  // the index.
  status_t ReorderChild(const DataNode& child, const char* optMoveBefore,
                        DataNodeCallbacks* optNotify);

  // GetNodePath: out := the names from depth startDepth (1 when it is 0) down to this node joined
  // by "/", with a leading "/" only for startDepth 0 ("/" for a node without parent); empty when
  // startDepth is above the depth. -1, out unchanged, when memory runs out.
  status_t GetNodePath(String& out, uint32 startDepth = 0) const;

  // GetPathClause: the name of the ancestor at depth (this node at its own depth), or null when
  // depth is above this node's depth.
  const char* GetPathClause(uint32 depth) const;

  // IncrementSubscriptionRefCount: adds delta to the count of sessionID (an absent session counts
  // as 0); a count that would drop to 0 or below removes the entry.
  void IncrementSubscriptionRefCount(const char* sessionID, int32 delta);

  const String& GetName() const { return _name; }
  DataNode* GetParent() const { return _parent; }
  uint32 GetDepth() const { return _depth; }

  // GetChild: the child called name, or null.
  DataNode* GetChild(const char* name) const;
  uint32 CountChildren() const { return (_children != nullptr) ? _children->GetNumItems() : 0; }
  bool HasChildren() const { return CountChildren() > 0; }
  // The children table, or null before the first PutChild.
  const ChildTable* GetChildren() const { return _children; }
  // The ordered index (entries are the children's name texts), or null before first use.
  const Queue<const char*>* GetIndex() const { return _index; }
  const SubscriberTable& GetSubscribers() const { return _subscribers; }
  uint32 GetOrderedNameCounter() const { return _orderedNameCounter; }

 private:
  status_t EnsureIndex();
  // RemoveIndexEntriesOf: removes every index entry that points at nameText, reporting each, the
  // last first. While no child stands in the index twice it looks from both ends at once, so that
  // removing a whole ordered subtree, first child first, costs no scan of the index per child.
  void RemoveIndexEntriesOf(const char* nameText, DataNodeCallbacks* optNotify);
  void ReportIndexChange(DataNodeCallbacks* optNotify, char op, uint32 position, const char* name);
  void UpdateDepth();
  void DetachChildren();

  DataNode* _parent;
  MessageRef _data;
  ChildTable* _children;
  Queue<const char*>* _index;
  // Whether a child may stand in the index more than once (only InsertIndexEntryAt enters a
  // child that is there already); until then a removal stops at the first entry it finds.
  bool _indexMayRepeat;
  uint32 _orderedNameCounter;
  String _name;
  uint32 _depth;
  SubscriberTable _subscribers;
};

// GetDataNodePool: the process-wide pool of nodes (at most 100 idle); a node handed back is
// emptied with Reset first.
ObjectPool<DataNode>& GetDataNodePool();

// GetDataNodeFromPool: a pooled node initialised with name and data, or a null reference.
DataNodeRef GetDataNodeFromPool(const char* name, const MessageRef& data);

}  // namespace korvel

#endif
