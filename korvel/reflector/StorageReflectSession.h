// StorageReflectSession.h: the session of every server that keeps shared data. All storage
// sessions of one ReflectServer share one tree of DataNodes: the root (depth 0), one node per
// client host (depth 1), one node per session (depth 2, the session node) and below it the
// session's own nodes. A client stores Messages in its own subtree, reads any node by path
// pattern, subscribes to changes, keeps ordered child lists and routes ordinary Messages to the
// sessions whose nodes match a path (the protocol codes are in StorageReflectConstants.h).
//
// The implementation is split by concern: StorageReflectSession.cpp (construction, dispatch,
// parameters, privileges), StorageReflectSessionData.cpp (the data commands and routing),
// StorageReflectNodeStore.cpp (setting, finding, removing and inserting nodes),
// StorageReflectSubscriptions.cpp (subscriber counts, update collection and delivery),
// StorageReflectTraversal.cpp (NodePathMatcher and the walk callbacks) and
// StorageReflectArchives.cpp (attachment, clean-up and node tree archives).
//
// Threads: a storage session, its server's tree and the shared record belong to the thread that
// runs the server's loop; nothing here locks. The node pool locks itself.
//
// Ownership: the tree's nodes are owned by their parents; the root is owned by the shared record
// (held without counted references) and handed back to the pool by the last session to detach.
// Every reply goes out through MessageReceivedFromSession(*this, reply, nullptr), so a subclass
// that overrides it sees, and may rewrite or drop, every reply.
#ifndef KORVEL_REFLECTOR_STORAGEREFLECTSESSION_H
#define KORVEL_REFLECTOR_STORAGEREFLECTSESSION_H

#include "korvel/message/Message.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/reflector/DataNodeCallbacks.h"
#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace korvel {

// The deepest node a session may own, counted in clauses below its session node. Removal and
// archiving recurse once per level, so the tree's depth is what bounds their stack.
constexpr uint32 KORVEL_MAX_NODE_PATH_CLAUSES = 64;

// StorageSharedData: what the storage sessions of one server share, stored in the server's central
// state as the pointer "srs_shared": the root node (not counted) and the updates-pending flag.
struct StorageSharedData {
  DataNode* root = nullptr;
  bool subscriptionsDirty = false;
  // Change events: each node change told to the subscribers gets the next serial; while the
  // subscribers hear of it, currentChange holds it (0 otherwise).
  uint64 changeSerial = 0;
  uint64 currentChange = 0;
  // The path of the node of change event changePathOf (made by its first subscriber).
  uint64 changePathOf = 0;
  String changePath;
  // Pending updates are shared between subscribers that heard of the same changes: for the
  // current event, which pending update (null: none yet) became which once the change (as data
  // or, for a subscriber whose filter the node has left, as a removal) was added. A later subscriber with the same pending update takes the result, so the update is
  // built (and later flattened) once. Cleared when the event ends and whenever updates are
  // pushed.
  struct Transition {
    const Message* from = nullptr;
    bool removal = false;
    MessageRef to;
  };
  static constexpr uint32 kMaxTransitions = 8;
  Transition transitions[kMaxTransitions];
  uint32 numTransitions = 0;
  void ClearTransitions() {
    for (uint32 i = 0; i < numTransitions; i++) transitions[i].to.Reset();
    numTransitions = 0;
  }
};

class StorageReflectSession : public DumbReflectSession, public DataNodeCallbacks {
 public:
  // NodePathMatcher: a PathMatcher that walks the node tree. Each entry's clause i is matched
  // against the name at depth (start depth + i + 1) of a walk that starts at a node of that depth.
  class NodePathMatcher : public PathMatcher {
   public:
    // A walk callback: called once for each matching node. Its result d: below the depth of the
    // node's parent, the walk abandons everything deeper than d and resumes with the next child of
    // the node at depth d on the current path; negative ends the walk; anything else goes on.
    using TraversalCallback = int (*)(StorageReflectSession* session, DataNode& node,
                                      void* userData);

    NodePathMatcher() = default;
    ~NodePathMatcher() override;

    // DoTraversal: walks below start, calling cb(session, node, userData) for every matching node
    // (filters applied to the nodes' data when useFilters). Returns start's depth when the walk
    // went through, or the depth at which a callback ended it.
    int DoTraversal(TraversalCallback cb, StorageReflectSession* session, DataNode& start,
                    bool useFilters, void* userData);

    // PathMatches: whether entry matches node for a walk from startDepth; with optData the entry's
    // filter (if any) must accept optData as well.
    bool PathMatches(const DataNode& node, const Message* optData, const PathMatcherEntry& entry,
                     int startDepth) const;
    // GetMatchCount: the number of entries for which PathMatches is true.
    uint32 GetMatchCount(const DataNode& node, const Message* optData, int startDepth) const;
    // MatchesNode: whether any entry matches (entries tried in table order).
    bool MatchesNode(const DataNode& node, const Message* optData, int startDepth) const;

   private:
    struct TraversalContext {
      TraversalCallback callback;
      StorageReflectSession* session;
      bool useFilters;
      void* userData;
      int startDepth;
    };
    // CheckChildForTraversal: the walk's step for one child (callback and descent); true when the
    // walk is being ended or unwound, with depth holding the result that does it.
    bool CheckChildForTraversal(TraversalContext& ctx, DataNode* child, int& depth);
    // DoTraversalAux: the walk's step for one node's children; the node's depth, or the unwinding
    // depth.
    int DoTraversalAux(TraversalContext& ctx, DataNode& node);
  };

  using NewNodeTable = Hashtable<String, DataNodeRef>;
  // A pruner for CloneDataNodeSubtree: the data to store at path instead of data (data itself to
  // keep it, a null reference to fail the clone there).
  using PruneFunc = MessageRef (*)(const String& path, const MessageRef& data, void* arg);

  // Parameters '!Pr1' without fields, 50 update items, subscriptions enabled, no node limit, not
  // attached.
  StorageReflectSession();
  // Releases the members; does not detach (the server detaches first).
  ~StorageReflectSession() override;

  // ---- Life cycle (StorageReflectArchives.cpp).
  // AttachedToServer: joins the tree: shared record, host node, session node, privileges from the
  // central state's "priv0".."priv3", node limit from its "!Mns". -1 (cleaned up) on failure.
  status_t AttachedToServer() override;
  // AboutToDetachFromServer: Cleanup(), then the base class's.
  void AboutToDetachFromServer() override;
  const char* GetTypeName() const override { return "Session"; }

  // ---- Client input (StorageReflectSession.cpp).
  // MessageReceivedFromGateway: dispatches a command ('!Pc0'..'!PcQ') or routes an ordinary
  // Message. msg is shared; a ping or a routed Message with a "session" field is changed in place.
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override;
  // AfterMessageReceivedFromGateway: pushes every storage session's pending updates.
  void AfterMessageReceivedFromGateway(const MessageRef& msg, void* userData) override;

  // ---- Node store (StorageReflectNodeStore.cpp). Paths are relative to the session node.
  // SetDataNode: stores data at nodePath, creating the missing nodes when create (blank data for
  // the ones above it); an existing final node gets the data only when overwrite. With
  // addToIndex the final node is made an ordered child of its parent, before optInsertBefore.
  // quiet tells no subscriber. 0 for an empty or absolute path (nothing changed); -1 when not
  // attached, a node is missing and may not be created, the node limit is reached, the path is
  // deeper than KORVEL_MAX_NODE_PATH_CLAUSES or memory runs out (nodes made before stay).
  virtual status_t SetDataNode(const String& nodePath, const MessageRef& data, bool overwrite,
                               bool create, bool quiet, bool addToIndex = false,
                               const char* optInsertBefore = nullptr);
  // RemoveDataNodes: removes this session's nodes (depth 3 and more) matching the pattern (read
  // below the session node) and its filter, with their subtrees. -1 when the pattern is refused.
  virtual status_t RemoveDataNodes(const String& nodePath,
                                   const QueryFilterRef& filter = QueryFilterRef(),
                                   bool quiet = false);
  // InsertOrderedData: for every parent matched by insertMsg's "!SnKy"/"!SnFl" below the session
  // node, inserts each value of each Message field of insertMsg as a new ordered child before the
  // sibling named by the field (or at the end). New children also go into optNewNodes. -1 when not
  // attached or without a Message.
  virtual status_t InsertOrderedData(const MessageRef& insertMsg, NewNodeTable* optNewNodes);
  // GetDataNode: the node at nodePath (relative, or absolute from the root with a leading "/"),
  // matched by exact names; the session node for ""; null when absent.
  DataNode* GetDataNode(const String& nodePath) const;
  // DoRemoveData: removes the session's own nodes that matcher selects (depth 3 and more).
  void DoRemoveData(NodePathMatcher& matcher, bool quiet);
  // ReleaseDataNode: for a node held without references: emptied and handed back to the pool (or
  // destroyed when the pool is full). Null is ignored.
  static void ReleaseDataNode(DataNode* node);
  // GetBlankMessage: the process-wide empty Message held by the root, host, session and filler
  // nodes (an uncounted reference; never change it).
  static const MessageRef& GetBlankMessage();

  // ---- Privileges (StorageReflectSession.cpp).
  // HasPrivilege: whether bit (priv modulo 32) of the int32 parameter "!Priv" is set.
  virtual bool HasPrivilege(int priv) const;

  // ---- Subscriptions (StorageReflectSubscriptions.cpp).
  // NotifySubscribersThatNodeChanged: NodeChanged on each subscriber of node (this session only
  // with reflect-to-self).
  void NotifySubscribersThatNodeChanged(DataNode& node, const MessageRef& oldData,
                                        bool isBeingRemoved) override;
  // NotifySubscribersThatNodeIndexChanged: NodeIndexChanged on each subscriber of node, this
  // session included.
  void NotifySubscribersThatNodeIndexChanged(DataNode& node, char op, uint32 index,
                                             const char* key) override;
  // NodeChanged: queues the change for this session's client as its filters decide.
  virtual void NodeChanged(DataNode& node, const MessageRef& oldData, bool isBeingRemoved);
  // NodeIndexChanged: queues the index operation for this session's client.
  virtual void NodeIndexChanged(DataNode& node, char op, uint32 index, const char* key);
  // NotifySubscribersOfNewNode: NodeCreated on every storage session of the server.
  void NotifySubscribersOfNewNode(DataNode& node) override;
  // NodeCreated: adds this session's matching subscription count to node's subscriber table.
  void NodeCreated(DataNode& node);
  // PushSubscriptionMessages: sends the pending updates of every storage session of the server,
  // again and again until none are left.
  void PushSubscriptionMessages();
  // JettisonOutgoingResults: thins the '!Pr2' Messages still in the gateway's outgoing queue:
  // everything without a matcher, else what the matcher matches.
  void JettisonOutgoingResults(const NodePathMatcher* optMatcher);
  // JettisonOutgoingSubtrees: drops queued '!Pr7' replies whose "!TRid" matches optTag (a simple
  // pattern), or, without a tag, those without "!TRid".
  void JettisonOutgoingSubtrees(const char* optTag);

  // ---- Routing (StorageReflectSessionData.cpp).
  // SendMessageToMatchingSessions: msg to the owners of the nodes matching nodePath (server-wide
  // reading) and filter; every session for an empty path. -1 when the pattern is refused.
  status_t SendMessageToMatchingSessions(const MessageRef& msg, const String& nodePath,
                                         const QueryFilterRef& filter, bool includeSelf);
  // FindMatchingSessions: the owners of the nodes matching nodePath and filter into results,
  // keyed by session ID, at most maxResults (0: no limit). -1 for a refused pattern or a failed
  // insertion.
  status_t FindMatchingSessions(const String& nodePath, const QueryFilterRef& filter,
                                Hashtable<String, AbstractReflectSessionRef>& results,
                                bool includeSelf, uint32 maxResults) const;
  // FindMatchingSession: the first such session, or a null reference.
  AbstractReflectSessionRef FindMatchingSession(const String& nodePath,
                                                const QueryFilterRef& filter,
                                                bool includeSelf) const;

  // ---- Archives (StorageReflectArchives.cpp).
  // SaveNodeTreeToMessage: fills archive with node's "data" (when withData), "index" and "kids"
  // down to maxDepth levels (0: the node alone; 0xFFFFFFFF: all). -1 at the first field that
  // cannot be added (what was added stays).
  status_t SaveNodeTreeToMessage(Message& archive, const DataNode* node, const String& path,
                                 bool withData, uint32 maxDepth) const;
  // RestoreNodeTreeFromMessage: rebuilds the archived subtree at path below the session node,
  // indexed children first in their saved order. -1 at the first node that cannot be restored.
  status_t RestoreNodeTreeFromMessage(const Message& archive, const String& path, bool withData,
                                      bool appendToIndex = false, uint32 maxDepth = 0xFFFFFFFF);
  // CloneDataNodeSubtree: copies sourceNode's subtree to destPath below the session node (data
  // passed through optPruner when given), keeping ordered indices. -1 at the first failure.
  status_t CloneDataNodeSubtree(const DataNode& sourceNode, const String& destPath,
                                bool overwrite = true, bool create = true, bool quiet = false,
                                bool addToIndex = false, const char* optInsertBefore = nullptr,
                                PruneFunc optPruner = nullptr, void* prunerArg = nullptr);

  // ---- State accessors.
  const Message& GetParameters() const { return _parameters; }
  DataNode* GetSessionNode() const { return _sessionNode.GetItemPointer(); }
  StorageSharedData* GetSharedData() const { return _sharedData; }
  const NodePathMatcher& GetSubscriptions() const { return _subscriptions; }
  bool GetSubscriptionsEnabled() const { return _subscriptionsEnabled; }
  uint32 GetMaxSubscriptionMessageItems() const { return _maxSubscriptionMessageItems; }
  bool GetIndexingPresent() const { return _indexingPresent; }
  uint32 GetCurrentNodeCount() const { return _currentNodeCount; }
  uint32 GetMaxNodeCount() const { return _maxNodeCount; }

 protected:
  // Cleanup: leaves the tree (session subtree removed with notices, subscriptions dropped from the
  // nodes, the tree freed by the last session); pending updates are dropped.
  void Cleanup();
  // InitSharedData: the server's shared record, created (with a pooled root) when missing; null
  // on failure.
  StorageSharedData* InitSharedData();
  // BounceMessage: replies with a new Message of code holding msg under "!Rjct".
  void BounceMessage(uint32 code, const MessageRef& msg);
  // DoGetData: answers a get-data request with '!Pr2' and '!Pr4' replies.
  void DoGetData(const Message& request);
  // UpdateDefaultMessageRoute: rebuilds the default route from the default route fields.
  status_t UpdateDefaultMessageRoute();
  // SendToClient: hands reply to the reply path (MessageReceivedFromSession on this session).
  void SendToClient(const MessageRef& reply);
  // PushSubscriptionMessage: hands the pending update in ref (if any) to the reply path and
  // leaves ref null.
  void PushSubscriptionMessage(MessageRef& ref);
  // SendGetDataResults: the same for a get-data reply.
  void SendGetDataResults(MessageRef& ref) { PushSubscriptionMessage(ref); }
  // NodeChangedAux: queues one change (or a removal) of node for this session's client.
  void NodeChangedAux(DataNode& node, bool isBeingRemoved);

 private:
  // PrepareSubscriptionMessage: makes sure there is a pending update Message to add to and marks
  // the subscriptions dirty; false when no Message could be had.
  bool PrepareSubscriptionMessage();
  // Command handlers (StorageReflectSession.cpp, StorageReflectSessionData.cpp).
  void HandleSetParameters(const MessageRef& msg);
  void HandleGetParameters();
  void HandleRemoveParameters(const Message& msg);
  void HandleSetData(const Message& msg);
  void HandleRemoveData(const Message& msg);
  void HandleJettisonResults(const Message& msg);
  void HandleKick(const Message& msg);
  void HandleBatch(const Message& msg, void* userData);
  void HandleReorderData(const Message& msg);
  void HandleGetSubtrees(const Message& msg);
  void HandleJettisonSubtrees(const Message& msg);
  void RouteOrdinaryMessage(const MessageRef& msg, void* userData);
  // Subscription management (StorageReflectSubscriptions.cpp), patterns as the client wrote them.
  // SubscribeTo: adds the pattern with filter, or replaces the filter of a pattern already held
  // (reporting the nodes whose filtered view changed).
  void SubscribeTo(const String& pattern, const QueryFilterRef& filter);
  // ForgetSubscription: the parameter SUBSCRIBE:<pattern> has been removed.
  void ForgetSubscription(const String& pattern);
  void SetGatewayEncoding(int32 encoding);
  // OwnsNode: whether node belongs to this session (its depth-2 ancestor is this session's).
  bool OwnsNode(const DataNode& node) const;
  // GetOwnerSession: the session named by node's depth-2 ancestor (node itself at depth 2 or
  // less), or null.
  AbstractReflectSession* GetOwnerSession(const DataNode& node) const;

 public:
  // The walk callbacks, each with its static adapter for NodePathMatcher::DoTraversal. They are
  // public so that subclasses can walk with them; their user data is described where they are
  // defined.
  int RemoveDataCallback(DataNode& node, void* userData);
  int ReorderDataCallback(DataNode& node, void* userData);
  int InsertOrderedDataCallback(DataNode& node, void* userData);
  int FindSessionsCallback(DataNode& node, void* userData);
  int PassMessageCallback(DataNode& node, void* userData);
  int SendMessageCallback(DataNode& node, void* userData);
  int GetSubtreesCallback(DataNode& node, void* userData);
  int GetDataCallback(DataNode& node, void* userData);
  int DoSubscribeRefCallback(DataNode& node, void* userData);
  int KickClientCallback(DataNode& node, void* userData);
  int ChangeQueryFilterCallback(DataNode& node, void* userData);
  static int RemoveDataCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->RemoveDataCallback(n, ud);
  }
  static int ReorderDataCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->ReorderDataCallback(n, ud);
  }
  static int InsertOrderedDataCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->InsertOrderedDataCallback(n, ud);
  }
  static int FindSessionsCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->FindSessionsCallback(n, ud);
  }
  static int PassMessageCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->PassMessageCallback(n, ud);
  }
  static int SendMessageCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->SendMessageCallback(n, ud);
  }
  static int GetSubtreesCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->GetSubtreesCallback(n, ud);
  }
  static int GetDataCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->GetDataCallback(n, ud);
  }
  static int DoSubscribeRefCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->DoSubscribeRefCallback(n, ud);
  }
  static int KickClientCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->KickClientCallback(n, ud);
  }
  static int ChangeQueryFilterCallbackFunc(StorageReflectSession* s, DataNode& n, void* ud) {
    return s->ChangeQueryFilterCallback(n, ud);
  }

 private:
  Message _parameters;
  // The pending update; other subscribers' sessions may hold the same one (see
  // StorageSharedData::transitions), so it is copied before a change of this session's own.
  MessageRef _nextSubscriptionMessage;
  MessageRef _nextIndexSubscriptionMessage;
  StorageSharedData* _sharedData;
  DataNodeRef _sessionNode;
  NodePathMatcher _subscriptions;
  NodePathMatcher _defaultMessageRoute;
  Message _defaultMessageRouteMessage;
  bool _subscriptionsEnabled;
  uint32 _maxSubscriptionMessageItems;
  bool _indexingPresent;
  uint32 _currentNodeCount;
  uint32 _maxNodeCount;
};

using StorageReflectSessionRef = Ref<StorageReflectSession>;

}  // namespace korvel

#endif
