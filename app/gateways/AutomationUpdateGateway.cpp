/*
 * Manages the tie between a subscriber and its automation gateway, and supplies a dummy gateway so
 * that callers never have to test for null. A subscriber registers when it attaches and
 * unregisters when it detaches or dies, unless the gateway announced its shutdown first. While
 * nothing is attached, GetAutomationGateway returns the shared dummy, whose requests fail at once.
 */
#include "app/gateways/AutomationUpdateGateway.h"

namespace vexo {

namespace {

// Refuses everything: the stand-in for "no gateway".
class DummyAutomationUpdateGateway : public IAutomationUpdateGateway {
 public:
  status_t SendMessageToGateway(const korvel::MessageRef&, IUpdateGatewaySubscriber*) override {
    return korvel::B_ERROR;
  }
  void GatewayShutdown() override {}
  bool IsConnected() const override { return false; }
  status_t AddAutomationSubscription(const korvel::String&, const korvel::QueryFilterRef&,
                                     IAutomationSubscriber*, bool) override {
    return korvel::B_ERROR;
  }
  status_t RemoveAutomationSubscription(const korvel::String&, const korvel::QueryFilterRef&,
                                        IAutomationSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t RequestAutomationNodeValues(const korvel::String&,
                                       const korvel::QueryFilterRef&) override {
    return korvel::B_ERROR;
  }
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>&,
                                         const korvel::Queue<korvel::QueryFilterRef>&,
                                         const korvel::String&, uint32,
                                         IAutomationSubscriber*) override {
    // Nothing is queued, so no AutomationNodesRequestReturned follows. The returned error is the
    // only answer, and a caller that waits for the callback must check it.
    return korvel::B_ERROR;
  }
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String&,
                                               IAutomationSubscriber*) override {
    return korvel::B_ERROR;
  }
  status_t UploadAutomationNodeValues(const korvel::String&, const korvel::MessageRef&) override {
    return korvel::B_ERROR;
  }
  status_t UploadAutomationNodeValue(const korvel::String&, const korvel::MessageRef&, uint32,
                                     const char*, const char*) override {
    return korvel::B_ERROR;
  }
  status_t UpdateLastInsertedNodes(const korvel::MessageRef&) override { return korvel::B_ERROR; }
  status_t MoveIndexEntry(const korvel::String&, const char*) override { return korvel::B_ERROR; }
  status_t PingServer(const korvel::String&, IAutomationSubscriber*) override {
    return korvel::B_ERROR;
  }
  // The dummy records no subscribers, so one attached to it gets no callbacks from it.
  void RegisterSubscriber(IAutomationSubscriber*) override {}
  void UnregisterSubscriber(IAutomationSubscriber*) override {}
  status_t EndGatewayOperationBatch() override { return korvel::B_NO_ERROR; }
};

}  // namespace

IAutomationUpdateGateway* GetDummyAutomationGateway() {
  // A function-local object: made on first use, destroyed at exit; never counted away.
  // The extra count keeps counted references from ever deleting the static object.
  static DummyAutomationUpdateGateway* const dummy = [] {
    // The initializer runs once, so the extra count is added a single time however often the
    // function is called.
    static DummyAutomationUpdateGateway object;
    object.IncrementRefCount();
    return &object;
  }();
  return dummy;
}

IAutomationSubscriber::IAutomationSubscriber(IAutomationUpdateGateway* gateway)
    : _gateway(gateway) {
  // The derived part is not built yet: a callback made during registration would reach this
  // class's defaults, not the overrides.
  if (_gateway != nullptr) _gateway->RegisterSubscriber(this);
}

IAutomationSubscriber::~IAutomationSubscriber() {
  // The gateway must drop its pointer before this object is gone. The derived part is already
  // destroyed, so overrides can no longer be reached here.
  if (_gateway != nullptr) _gateway->UnregisterSubscriber(this);
  _gateway = nullptr;
}

void IAutomationSubscriber::AutomationUpdateBatchBeginning() {}
void IAutomationSubscriber::AutomationEntryUpdated(const korvel::String&,
                                                   const korvel::MessageRef&) {}
void IAutomationSubscriber::AutomationNodesRequestReturned(const korvel::String&,
                                                           const korvel::MessageRef&) {}
void IAutomationSubscriber::AutomationUpdateBatchEnding() {}
void IAutomationSubscriber::AutomationGatewayConnectionStateChanged() {}
// The pointer is dropped without unregistering, so neither the destructor nor a later
// SetAutomationGateway calls into the departing gateway. An override must call this version to
// keep that true.
void IAutomationSubscriber::AutomationGatewayShuttingDown() { _gateway = nullptr; }
void IAutomationSubscriber::NodeIndexCleared(const korvel::String&) {}
void IAutomationSubscriber::NodeIndexEntryInserted(const korvel::String&, uint32,
                                                   const korvel::String&) {}
void IAutomationSubscriber::NodeIndexEntryRemoved(const korvel::String&, uint32,
                                                  const korvel::String&) {}
void IAutomationSubscriber::ServerPonged(const korvel::String&) {}
void IAutomationSubscriber::AccessPoliciesChanged() {}

IAutomationUpdateGateway* IAutomationSubscriber::GetAutomationGateway() const {
  return (_gateway != nullptr) ? _gateway : GetDummyAutomationGateway();
}

void IAutomationSubscriber::SetAutomationGateway(IAutomationUpdateGateway* gateway) {
  // Attaching the same gateway again must do nothing, because unregistering would remove the
  // subscriptions already made there.
  if (gateway == _gateway) return;
  if (_gateway != nullptr) _gateway->UnregisterSubscriber(this);
  // The switch comes before registering, so a callback during RegisterSubscriber already finds the
  // new gateway through GetAutomationGateway.
  _gateway = gateway;
  if (_gateway != nullptr) _gateway->RegisterSubscriber(this);
}

bool IAutomationSubscriber::IsAutomationGatewayValid() const {
  // Attaching the dummy explicitly counts the same as attaching null. The connection is not asked
  // about, so a real gateway that is offline still gives true.
  return _gateway != nullptr && _gateway != GetDummyAutomationGateway();
}

}  // namespace vexo
