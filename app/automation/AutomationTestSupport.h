// AutomationTestSupport.h: helpers for the tests of this folder only: a recording automation
// subscriber, a recording upstream gateway and node filters, beside the recording transmitter and
// log catcher of app/gateways/LinkTestSupport.h.
#ifndef VEXO_AUTOMATION_AUTOMATIONTESTSUPPORT_H
#define VEXO_AUTOMATION_AUTOMATIONTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/gateways/LinkTestSupport.h"
#include "app/gateways/NetworkLink.h"
#include "korvel/regex/NumericQueryFilter.h"

namespace vexo {
namespace testing {

// Records every callback as one line of text ("begin", "update default/cues/3", "end" ...).
class RecordingSubscriber : public IAutomationSubscriber {
 public:
  // Without a gateway argument the subscriber must be attached to one before the connection-state
  // callback runs, because that callback asks the gateway for its state.
  explicit RecordingSubscriber(IAutomationUpdateGateway* gateway = nullptr)
      : IAutomationSubscriber(gateway) {}

  void AutomationUpdateBatchBeginning() override { events.push_back("begin"); }
  // An invalid data reference stands for a removed node. The reference is stored in both cases, so
  // data_[i] belongs to the i-th "update" or "removed" line, counted without the other events.
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override {
    events.push_back(std::string(data.IsValid() ? "update " : "removed ") + path.Cstr());
    data_.push_back(data);
  }
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& results) override {
    events.push_back(std::string("results ") + tag.Cstr());
    lastResults = results;
  }
  void AutomationUpdateBatchEnding() override { events.push_back("end"); }
  void AutomationGatewayConnectionStateChanged() override {
    // The state is read at the moment of the callback, so the line shows what the gateway reports
    // then, not what caused the call.
    events.push_back(GetAutomationGateway()->IsConnected() ? "state up" : "state down");
  }
  void AutomationGatewayShuttingDown() override {
    // The line is recorded before the base class does its own shutdown work, so it is present
    // whatever that work leads to.
    events.push_back("shutdown");
    IAutomationSubscriber::AutomationGatewayShuttingDown();
  }
  void NodeIndexCleared(const korvel::String& path) override {
    events.push_back(std::string("cleared ") + path.Cstr());
  }
  void NodeIndexEntryInserted(const korvel::String& path, uint32 index,
                              const korvel::String& name) override {
    events.push_back(std::string("inserted ") + path.Cstr() + " " + std::to_string(index) + " " +
                     name.Cstr());
  }
  void NodeIndexEntryRemoved(const korvel::String& path, uint32 index,
                             const korvel::String& name) override {
    // The word differs from the "removed" of a node, so the two kinds of removal can be told apart
    // in the list.
    events.push_back(std::string("removedindex ") + path.Cstr() + " " + std::to_string(index) +
                     " " + name.Cstr());
  }
  void ServerPonged(const korvel::String& tag) override {
    events.push_back(std::string("pong ") + tag.Cstr());
  }
  void AccessPoliciesChanged() override { events.push_back("policies"); }
  status_t MiscMessageReceivedFromGateway(const korvel::MessageRef& msg) override {
    events.push_back("misc");
    lastMisc = msg;
    // Success tells the calling gateway that the message was taken, and
    // BasicAutomationUpdateGateway passes this result on to its own caller.
    return korvel::B_NO_ERROR;
  }

  // The events with the given first word.
  std::vector<std::string> Only(const std::string& word) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      // Only the first word.size() characters are compared. Only("removed ") with the trailing
      // space leaves out the "removedindex" lines, while Only("state") gives both "state up" and
      // "state down".
      if (e.compare(0, word.size(), word) == 0) out.push_back(e);
    }
    return out;
  }

  // Holds all callbacks in the order they came, so a test can check that updates lie between
  // "begin" and "end".
  std::vector<std::string> events;
  std::vector<korvel::MessageRef> data_;
  // Only the latest results are kept, and the reference stays invalid until the first answer
  // arrives.
  korvel::MessageRef lastResults;
  korvel::MessageRef lastMisc;
};

// An upstream gateway that records every call as a line of text ("add default/cues/* F quiet")
// and lets a test drive its one registered subscriber. Filters are named by the names table.
class RecordingGateway : public IAutomationUpdateGateway {
 public:
  void BeginGatewayOperationBatch(const korvel::String& name) override {
    calls.push_back(std::string("begin ") + name.Cstr());
  }
  status_t EndGatewayOperationBatch() override {
    calls.push_back("end");
    // Has its own result, so a test can let the calls inside a batch succeed and only the closing
    // of the batch fail.
    return endResult;
  }
  status_t SendMessageToGateway(const korvel::MessageRef& msg, IUpdateGatewaySubscriber*) override {
    calls.push_back("send");
    // Keeps a reference to the message as it was handed over, so a test can look at fields a
    // gateway added on the way, such as the routing tag.
    lastSent = msg;
    return result;
  }
  void GatewayShutdown() override { calls.push_back("shutdown"); }
  bool IsConnected() const override { return connected; }
  status_t AddAutomationSubscription(const korvel::String& path,
                                     const korvel::QueryFilterRef& filter,
                                     IAutomationSubscriber* sub, bool quiet) override {
    // A caller other than the registered subscriber is refused before anything is recorded, so
    // such a call shows up as a missing line. The same check guards the other calls that record a
    // line and take an automation subscriber.
    if (sub != subscriber) return korvel::B_ERROR;
    // The call is recorded before the result is returned. With result set to an error the line is
    // still there, and the caller goes through its own rollback.
    calls.push_back(std::string("add ") + path.Cstr() + " " + Name(filter) +
                    (quiet ? " quiet" : ""));
    lastFilter = filter;
    return result;
  }
  status_t RemoveAutomationSubscription(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter,
                                        IAutomationSubscriber* sub) override {
    if (sub != subscriber) return korvel::B_ERROR;
    calls.push_back(std::string("remove ") + path.Cstr() + " " + Name(filter));
    return result;
  }
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* sub) override {
    if (sub != subscriber) return korvel::B_ERROR;
    calls.push_back("removeall");
    return result;
  }
  // No subscriber is passed here, so there is nothing to check and the call is recorded whoever
  // makes it.
  status_t RequestAutomationNodeValues(const korvel::String& path,
                                       const korvel::QueryFilterRef&) override {
    calls.push_back(std::string("values ") + path.Cstr());
    return result;
  }
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>&,
                                         const korvel::Queue<korvel::QueryFilterRef>&,
                                         const korvel::String& tag, uint32,
                                         IAutomationSubscriber* sub) override {
    if (sub != subscriber) return korvel::B_ERROR;
    // Only the tag is recorded, in the form it arrives in: from a BasicAutomationUpdateGateway it
    // already carries the subscriber's handle.
    calls.push_back(std::string("subtrees ") + tag.Cstr());
    return result;
  }
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                               IAutomationSubscriber* sub) override {
    if (sub != subscriber) return korvel::B_ERROR;
    calls.push_back(std::string("cancel ") + tag.Cstr());
    return result;
  }
  status_t UploadAutomationNodeValues(const korvel::String& path,
                                      const korvel::MessageRef&) override {
    calls.push_back(std::string("uploadvalues ") + path.Cstr());
    return result;
  }
  status_t UploadAutomationNodeValue(const korvel::String& path, const korvel::MessageRef&, uint32,
                                     const char*, const char*) override {
    calls.push_back(std::string("upload ") + path.Cstr());
    return result;
  }
  status_t UpdateLastInsertedNodes(const korvel::MessageRef&) override {
    calls.push_back("lastinserted");
    return result;
  }
  status_t MoveIndexEntry(const korvel::String& path, const char*) override {
    calls.push_back(std::string("move ") + path.Cstr());
    return result;
  }
  status_t PingServer(const korvel::String& tag, IAutomationSubscriber* sub) override {
    if (sub != subscriber) return korvel::B_ERROR;
    calls.push_back(std::string("ping ") + tag.Cstr());
    // The bare tag is kept beside the call line, so a test can pass it back unchanged as the
    // server's pong.
    lastTag = tag.Cstr();
    return result;
  }
  // There is room for one subscriber, and a later registration replaces the earlier one.
  void RegisterSubscriber(IAutomationSubscriber* sub) override { subscriber = sub; }
  void UnregisterSubscriber(IAutomationSubscriber* sub) override {
    // A subscriber that has already been replaced may still unregister without detaching the
    // current one.
    if (sub == subscriber) subscriber = nullptr;
  }

  // Flips the connection and tells the subscriber.
  void SetConnected(bool up) {
    // The flag changes before the callback, because the subscriber calls IsConnected from inside
    // it and would otherwise see the old state.
    connected = up;
    if (subscriber != nullptr) subscriber->AutomationGatewayConnectionStateChanged();
  }
  // Gives filter a name in the call lines.
  void NameFilter(const korvel::QueryFilterRef& filter, const std::string& name) {
    // Filters are known by address and no reference is held here. The test must keep the filter
    // alive, or a later filter at the same address would take over its name.
    names.push_back({filter.GetItemPointer(), name});
  }
  // Gives "-" for no filter, the given name for a known one and "?" for the rest. A combined
  // filter built by the gateway under test is a new object and so shows as "?". If a filter was
  // named twice, the first name wins.
  std::string Name(const korvel::QueryFilterRef& filter) const {
    if (!filter.IsValid()) return "-";
    for (const auto& n : names) {
      if (n.first == filter.GetItemPointer()) return n.second;
    }
    return "?";
  }
  // The calls with the given first word.
  std::vector<std::string> Only(const std::string& word) const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      // A prefix comparison: "remove " with its trailing space leaves out "removeall", and "upload
      // " leaves out "uploadvalues".
      if (c.compare(0, word.size(), word) == 0) out.push_back(c);
    }
    return out;
  }

  std::vector<std::string> calls;
  std::vector<std::pair<const korvel::QueryFilter*, std::string>> names;
  IAutomationSubscriber* subscriber = nullptr;
  korvel::QueryFilterRef lastFilter;
  korvel::MessageRef lastSent;
  std::string lastTag;
  bool connected = false;
  // Returned by the recorded calls that yield a status, except the end of a batch, which returns
  // endResult.
  status_t result = korvel::B_NO_ERROR;
  status_t endResult = korvel::B_NO_ERROR;
};

// An int32 "n" == value filter.
inline korvel::QueryFilterRef NumberFilter(korvel::int32 value) {
  // Each call makes a new object, so two filters for the same value have different addresses and
  // need separate names in RecordingGateway.
  return korvel::QueryFilterRef(new korvel::Int32QueryFilter("n", korvel::NQF_OP_EQUAL_TO, value));
}

// A message with int32 "n" = value.
inline korvel::MessageRef NumberMessage(korvel::int32 value) {
  // Uses the field that NumberFilter tests: NumberMessage(3) passes NumberFilter(3) but not
  // NumberFilter(4).
  korvel::MessageRef msg = korvel::GetMessageFromPool(korvel::FourCC("node"));
  (void)msg->AddInt32("n", value);
  return msg;
}

}  // namespace testing
}  // namespace vexo

#endif
