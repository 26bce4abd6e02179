// AutomationUpdateGateway.h: the project-tree ("automation") gateway interface, its subscriber,
// and the process-wide dummy automation gateway that stands in wherever no real one is attached.
//
// Paths are project-tree paths below the project root ("default/cues/*"), each clause a wildcard
// pattern; a leading "/" is accepted. Tags are the subscriber's own text and come back unchanged.
// Filters are compared by identity. Everything runs on the thread of the window or server loop.
#ifndef VEXO_GATEWAYS_AUTOMATIONUPDATEGATEWAY_H
#define VEXO_GATEWAYS_AUTOMATIONUPDATEGATEWAY_H

#include "app/gateways/UpdateGateway.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/util/Queue.h"

namespace vexo {

class IAutomationSubscriber;

// Bits of UploadAutomationNodeValue's flags.
constexpr uint32 kUploadFlagInsertIntoIndex = 1;
constexpr uint32 kUploadFlagQuiet = 2;
constexpr uint32 kUploadFlagDoNotMarkModified = 4;

// The depth of RequestAutomationNodeSubtrees that means no limit.
constexpr uint32 kNoSubtreeDepthLimit = 0xFFFFFFFF;

class IAutomationUpdateGateway : public IUpdateGateway {
 public:
  ~IAutomationUpdateGateway() override = default;

  // Subscribes subscriber to the nodes matching path (and filter, when given); unless quiet the
  // current state of every match is reported first.
  virtual status_t AddAutomationSubscription(const korvel::String& path,
                                             const korvel::QueryFilterRef& filter,
                                             IAutomationSubscriber* subscriber, bool quiet) = 0;
  // Removes one subscription made with the same path text and the same filter object.
  virtual status_t RemoveAutomationSubscription(const korvel::String& path,
                                                const korvel::QueryFilterRef& filter,
                                                IAutomationSubscriber* subscriber) = 0;
  virtual status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* subscriber) = 0;
  // Asks once for the matching nodes; answers come as AutomationEntryUpdated.
  virtual status_t RequestAutomationNodeValues(const korvel::String& path,
                                               const korvel::QueryFilterRef& filter) = 0;
  // Asks once for whole subtrees (filter i belongs to path i), at most maxDepth levels; the
  // answer is one AutomationNodesRequestReturned(tag, results) to subscriber.
  virtual status_t RequestAutomationNodeSubtrees(
      const korvel::Queue<korvel::String>& paths,
      const korvel::Queue<korvel::QueryFilterRef>& filters, const korvel::String& tag,
      uint32 maxDepth, IAutomationSubscriber* subscriber) = 0;
  virtual status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                                       IAutomationSubscriber* subscriber) = 0;
  // Hands values to the project server for path in one command of its own.
  virtual status_t UploadAutomationNodeValues(const korvel::String& path,
                                              const korvel::MessageRef& values) = 0;
  // Stores (empty value: removes) one node; flags are the kUploadFlag bits; before names the
  // index entry to insert before (null: append); cowKey (may be null) a path to copy on write.
  virtual status_t UploadAutomationNodeValue(const korvel::String& path,
                                             const korvel::MessageRef& value, uint32 flags,
                                             const char* before, const char* cowKey) = 0;
  virtual status_t UpdateLastInsertedNodes(const korvel::MessageRef& data) = 0;
  virtual status_t MoveIndexEntry(const korvel::String& path, const char* before) = 0;
  // Asks for a pong: ServerPonged(tag) reaches subscriber once everything sent before is done.
  virtual status_t PingServer(const korvel::String& tag, IAutomationSubscriber* subscriber) = 0;
  virtual void RegisterSubscriber(IAutomationSubscriber* subscriber) = 0;
  // Removes every subscription of subscriber and stops delivering to it.
  virtual void UnregisterSubscriber(IAutomationSubscriber* subscriber) = 0;
};

using AutomationUpdateGatewayRef = korvel::Ref<IAutomationUpdateGateway>;

// IAutomationSubscriber: attached to at most one automation gateway (not owned), registered with
// it while attached. Every callback defaults to nothing, except AutomationGatewayShuttingDown,
// whose default forgets the gateway.
class IAutomationSubscriber : public IUpdateGatewaySubscriber {
 public:
  // Keeps gateway (may be null) and registers with it.
  explicit IAutomationSubscriber(IAutomationUpdateGateway* gateway = nullptr);
  // Unregisters from the attached gateway, if any.
  ~IAutomationSubscriber() override;
  IAutomationSubscriber(const IAutomationSubscriber&) = delete;
  IAutomationSubscriber& operator=(const IAutomationSubscriber&) = delete;

  virtual void AutomationUpdateBatchBeginning();
  // path is concrete; an empty data means the node was removed.
  virtual void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data);
  virtual void AutomationNodesRequestReturned(const korvel::String& tag,
                                              const korvel::MessageRef& results);
  virtual void AutomationUpdateBatchEnding();
  virtual void AutomationGatewayConnectionStateChanged();
  virtual void AutomationGatewayShuttingDown();
  virtual void NodeIndexCleared(const korvel::String& path);
  virtual void NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                                      const korvel::String& name);
  virtual void NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                                     const korvel::String& name);
  virtual void ServerPonged(const korvel::String& tag);
  virtual void AccessPoliciesChanged();

  // GetAutomationGateway: the attached gateway, or the dummy automation gateway when none.
  IAutomationUpdateGateway* GetAutomationGateway() const;
  // SetAutomationGateway: when gateway differs from the attached one, unregisters from the old
  // one, keeps the new one and registers with it (either may be null).
  void SetAutomationGateway(IAutomationUpdateGateway* gateway);
  // True when a gateway is attached and it is not the dummy one.
  bool IsAutomationGatewayValid() const;

 private:
  IAutomationUpdateGateway* _gateway;
};

// GetDummyAutomationGateway: the process-wide gateway that is never connected; every status
// operation returns -1 and the others do nothing. Created on first use, destroyed at exit.
IAutomationUpdateGateway* GetDummyAutomationGateway();

}  // namespace vexo

#endif
