// DataNodeCallbacks.h: what a data node calls back on the storage session that changes it. The
// storage session implements this interface; a node never talks to clients itself, and every
// DataNode operation that takes a DataNodeCallbacks pointer reports its changes there (a null
// pointer makes the change quiet).
//
// The node calls these synchronously, from the thread that changes the tree, while the change is
// in progress (see each operation for the exact moment); an implementation must not change the
// node's children table or index from inside them.
#ifndef KORVEL_REFLECTOR_DATANODECALLBACKS_H
#define KORVEL_REFLECTOR_DATANODECALLBACKS_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

class DataNode;

class DataNodeCallbacks {
 public:
  DataNodeCallbacks() = default;
  virtual ~DataNodeCallbacks() = default;

  // NotifySubscribersOfNewNode: node has just been linked below a parent (its depth is set).
  virtual void NotifySubscribersOfNewNode(DataNode& node) = 0;

  // NotifySubscribersThatNodeChanged: after node's data changed or node was put below its parent
  // (oldData: the data before, null when there was none or the node is being created), and before
  // node leaves the tree (isBeingRemoved true, oldData: the data it has). oldData is shared.
  virtual void NotifySubscribersThatNodeChanged(DataNode& node, const MessageRef& oldData,
                                                bool isBeingRemoved) = 0;

  // NotifySubscribersThatNodeIndexChanged: after each change of node's ordered index: op 'i' (the
  // name childName was inserted at position) or 'r' (removed from position). childName is valid
  // only during the call.
  virtual void NotifySubscribersThatNodeIndexChanged(DataNode& node, char op, uint32 position,
                                                     const char* childName) = 0;

  // GetNewDataNode: a node named name and holding data (DataNode::Init), or null when none can be
  // had. The caller takes the node into a counted DataNodeRef at once. The default takes it from
  // the process-wide node pool (GetDataNodePool).
  virtual DataNode* GetNewDataNode(const char* name, const MessageRef& data);
};

}  // namespace korvel

#endif
