// FakeProjectGatewayTestSupport.h: for the tests of the project tables (this folder's and the
// table folders'): a project gateway over an in-memory tree that behaves as the project server
// does towards one console: subscriptions with their current nodes, node ids generated for
// uploads to a path ending in "/", ordered indexes, operation batches applied as one server
// message, pings answered after everything sent before them, subtree replies, an access table and
// a record of every call.
//
// Nothing is delivered while the table calls: what the server would send waits in an outbox
// until the test calls Deliver(), each server message bracketed by the batch callbacks of every
// subscriber it reaches. GUI (test) thread only.
#ifndef VEXO_QTSUPPORT_FAKEPROJECTGATEWAYTESTSUPPORT_H
#define VEXO_QTSUPPORT_FAKEPROJECTGATEWAYTESTSUPPORT_H

#include <fnmatch.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/gateways/AutomationUpdateGateway.h"

namespace vexo {
namespace testing {

class FakeProjectGateway : public IAutomationUpdateGateway {
 public:
  FakeProjectGateway() { IncrementRefCount(); }  // lives on the test's stack

  // --- what the test arranges -------------------------------------------------------------

  // The server side changes, each call one server message unless inside Begin/EndServerMessage.
  void BeginServerMessage() { _serverDepth++; }
  void EndServerMessage() {
    if (--_serverDepth == 0) FlushServerMessage();
  }
  void SetNode(const std::string& path, const korvel::MessageRef& msg) {
    _nodes[path] = msg;
    Emit(path, msg);
    if (_serverDepth == 0) FlushServerMessage();
  }
  // Removes the node (and its index entry in its parent, announced first).
  void RemoveNode(const std::string& path) {
    const std::string parent = Parent(path);
    auto idx = _indices.find(parent);
    if (idx != _indices.end()) {
      auto& names = idx->second;
      auto it = std::find(names.begin(), names.end(), Leaf(path));
      if (it != names.end()) {
        const uint32 pos = static_cast<uint32>(it - names.begin());
        names.erase(it);
        EmitIndex(parent, [=](IAutomationSubscriber* s) {
          s->NodeIndexEntryRemoved(korvel::String(parent.c_str()), pos,
                                   korvel::String(Leaf(path).c_str()));
        });
      }
    }
    _nodes.erase(path);
    Emit(path, korvel::MessageRef());
    if (_serverDepth == 0) FlushServerMessage();
  }
  void InsertIndexEntry(const std::string& parent, uint32 pos, const std::string& name) {
    auto& names = _indices[parent];
    names.insert(names.begin() + std::min<size_t>(pos, names.size()), name);
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexEntryInserted(korvel::String(parent.c_str()), pos, korvel::String(name.c_str()));
    });
    if (_serverDepth == 0) FlushServerMessage();
  }
  // Announces an index change as the server might, without changing the tree (bad input).
  void AnnounceIndexRemoved(const std::string& parent, uint32 pos, const std::string& name) {
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexEntryRemoved(korvel::String(parent.c_str()), pos, korvel::String(name.c_str()));
    });
    if (_serverDepth == 0) FlushServerMessage();
  }
  void AnnounceIndexInserted(const std::string& parent, uint32 pos, const std::string& name) {
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexEntryInserted(korvel::String(parent.c_str()), pos, korvel::String(name.c_str()));
    });
    if (_serverDepth == 0) FlushServerMessage();
  }
  void ClearIndex(const std::string& parent) {
    _indices[parent].clear();
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexCleared(korvel::String(parent.c_str()));
    });
    if (_serverDepth == 0) FlushServerMessage();
  }
  void SetServerID(korvel::int64 id) {
    korvel::MessageRef m(new korvel::Message(korvel::FourCC("root")));
    (void)m->AddInt64("serverid", id);
    SetNode("default", m);
  }

  // Connection: a change is told to every registered subscriber; reconnecting renews the
  // subscriptions, whose current nodes come again with the next Deliver().
  void SetConnected(bool up) {
    if (up == _connected) return;
    _connected = up;
    for (IAutomationSubscriber* s : Registered()) s->AutomationGatewayConnectionStateChanged();
    if (up) {
      for (const Sub& sub : _subs) QueueCurrentState(sub);
    }
  }

  // Access table: a right refused for every object (id -1) or for one object id.
  void Deny(korvel::int32 right, korvel::int32 id = -1) { _denied.insert({right, id}); }
  void Allow(korvel::int32 right, korvel::int32 id = -1) { _denied.erase({right, id}); }
  void NotifyPoliciesChanged() {
    for (IAutomationSubscriber* s : Registered()) s->AccessPoliciesChanged();
  }

  // A subscription to a pattern in this set is refused.
  std::set<std::string> refusedPatterns;

  // Runs the outbox: every server message queued so far, in order, and any they queue.
  void Deliver() {
    while (!_outbox.empty()) {
      std::function<void()> f = std::move(_outbox.front());
      _outbox.pop_front();
      f();
    }
  }
  bool HasUndelivered() const { return !_outbox.empty(); }

  const korvel::MessageRef* Node(const std::string& path) const {
    auto it = _nodes.find(path);
    return (it == _nodes.end()) ? nullptr : &it->second;
  }
  const std::vector<std::string>& Index(const std::string& parent) { return _indices[parent]; }

  // The calls with the given first word.
  std::vector<std::string> Only(const std::string& word) const {
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& c) { return c.rfind(word, 0) == 0; });
    return out;
  }

  // Every call, one line each ("add default/cues/* filter", "upload default/cues/ ...").
  std::vector<std::string> calls;
  // Every message sent with SendMessageToGateway and every uploaded node value, in order.
  std::vector<korvel::MessageRef> sent;
  // The flags and the before node ("" for none) of each UploadAutomationNodeValue, in order.
  std::vector<uint32> uploadFlags;
  std::vector<std::string> uploadBefore;
  // The copy-on-write key ("" for none) of each UploadAutomationNodeValue, in order.
  std::vector<std::string> uploadCOWKeys;
  // The batch name of each closed outermost batch.
  std::vector<std::string> batchNames;
  korvel::int32 nextID = 1;

  // --- the gateway ---------------------------------------------------------------------------

  void BeginGatewayOperationBatch(const korvel::String& name) override {
    calls.push_back(std::string("begin ") + name.Cstr());
    if (_batchDepth++ == 0) _batchName = name.Cstr();
  }
  status_t EndGatewayOperationBatch() override {
    calls.push_back("end");
    if (_batchDepth == 0) return korvel::B_NO_ERROR;
    if (--_batchDepth == 0) {
      batchNames.push_back(_batchName);
      ApplyClientOps();
    }
    return korvel::B_NO_ERROR;
  }
  status_t SendMessageToGateway(const korvel::MessageRef& msg, IUpdateGatewaySubscriber*) override {
    if (!_connected) return korvel::B_ERROR;
    calls.push_back("send " + std::to_string(msg.IsValid() ? msg->what : 0));
    sent.push_back(msg);
    return korvel::B_NO_ERROR;
  }
  void GatewayShutdown() override { calls.push_back("shutdown"); }
  bool IsConnected() const override { return _connected; }
  bool IsAccessAllowed(korvel::int32 right, const ControlPointAddress* address) const override {
    if (_denied.count({right, -1})) return false;
    return !(address != nullptr && _denied.count({right, address->GetSlot(0)}));
  }

  status_t AddAutomationSubscription(const korvel::String& path,
                                     const korvel::QueryFilterRef& filter,
                                     IAutomationSubscriber* subscriber, bool quiet) override {
    calls.push_back(std::string("add ") + path.Cstr() + (filter.IsValid() ? " filter" : ""));
    if (refusedPatterns.count(path.Cstr())) return korvel::B_ERROR;
    _subs.push_back({path.Cstr(), filter, subscriber});
    if (!quiet && _connected) QueueCurrentState(_subs.back());
    return korvel::B_NO_ERROR;
  }
  status_t RemoveAutomationSubscription(const korvel::String& path,
                                        const korvel::QueryFilterRef& filter,
                                        IAutomationSubscriber* subscriber) override {
    calls.push_back(std::string("remove ") + path.Cstr());
    for (auto it = _subs.begin(); it != _subs.end(); ++it) {
      if (it->pattern == path.Cstr() && it->filter.GetItemPointer() == filter.GetItemPointer() &&
          it->sub == subscriber) {
        _subs.erase(it);
        return korvel::B_NO_ERROR;
      }
    }
    return korvel::B_ERROR;
  }
  status_t RemoveAllAutomationSubscriptions(IAutomationSubscriber* subscriber) override {
    calls.push_back("removeall");
    _subs.erase(std::remove_if(_subs.begin(), _subs.end(),
                               [&](const Sub& s) { return s.sub == subscriber; }),
                _subs.end());
    return korvel::B_NO_ERROR;
  }
  status_t RequestAutomationNodeValues(const korvel::String& path,
                                       const korvel::QueryFilterRef&) override {
    calls.push_back(std::string("values ") + path.Cstr());
    return korvel::B_NO_ERROR;
  }
  // The reply holds one field per matching node, named by its path: "data", "kids" (down to
  // maxDepth) and "index".
  status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>& paths,
                                         const korvel::Queue<korvel::QueryFilterRef>& filters,
                                         const korvel::String& tag, uint32 maxDepth,
                                         IAutomationSubscriber* subscriber) override {
    calls.push_back(std::string("subtrees ") + tag.Cstr());
    if (!_connected) return korvel::B_ERROR;
    korvel::MessageRef reply(new korvel::Message(korvel::FourCC("sres")));
    for (uint32 i = 0; i < paths.GetNumItems(); i++) {
      const korvel::QueryFilterRef filter =
          (i < filters.GetNumItems()) ? filters[i] : korvel::QueryFilterRef();
      for (const auto& n : _nodes) {
        if (!PathMatches(paths[i].Cstr(), n.first)) continue;
        if (filter.IsValid() && !filter->Matches(*n.second, nullptr)) continue;
        (void)reply->AddMessage(n.first.c_str(), Subtree(n.first, maxDepth));
      }
    }
    const std::string t = tag.Cstr();
    _outbox.push_back([=] {
      if (IsRegistered(subscriber)) {
        subscriber->AutomationNodesRequestReturned(korvel::String(t.c_str()), reply);
      }
    });
    return korvel::B_NO_ERROR;
  }
  status_t CancelAutomationNodeSubtreesRequest(const korvel::String& tag,
                                               IAutomationSubscriber*) override {
    calls.push_back(std::string("cancel ") + tag.Cstr());
    return korvel::B_NO_ERROR;
  }
  status_t UploadAutomationNodeValues(const korvel::String& path,
                                      const korvel::MessageRef& values) override {
    calls.push_back(std::string("uploadvalues ") + path.Cstr());
    sent.push_back(values);
    return _connected ? korvel::B_NO_ERROR : korvel::B_ERROR;
  }
  status_t UploadAutomationNodeValue(const korvel::String& path, const korvel::MessageRef& value,
                                     uint32 flags, const char* before, const char* cowKey) override {
    if (!_connected) return korvel::B_ERROR;
    calls.push_back(std::string("upload ") + path.Cstr());
    sent.push_back(value);
    uploadFlags.push_back(flags);
    uploadBefore.push_back(before ? before : "");
    uploadCOWKeys.push_back(cowKey ? cowKey : "");
    _clientOps.push_back({path.Cstr(), value, flags, before ? before : "", nullptr});
    if (_batchDepth == 0) ApplyClientOps();
    return korvel::B_NO_ERROR;
  }
  status_t UpdateLastInsertedNodes(const korvel::MessageRef&) override {
    calls.push_back("lastinserted");
    return korvel::B_NO_ERROR;
  }
  // Moves the entry path names (parent index + "/" + node) before the entry before (null: to
  // the end), applied with the batch's other uploads.
  status_t MoveIndexEntry(const korvel::String& path, const char* before) override {
    calls.push_back(std::string("move ") + path.Cstr() + " " + (before ? before : "-"));
    if (!_connected) return korvel::B_ERROR;
    ClientOp op{path.Cstr(), korvel::MessageRef(), 0, before ? before : "", nullptr};
    op.move = true;
    _clientOps.push_back(op);
    if (_batchDepth == 0) ApplyClientOps();
    return korvel::B_NO_ERROR;
  }
  // The pong comes after every server message queued before it; inside a batch, in its place
  // among the batch's uploads (the batch travels as one message that the server works through).
  status_t PingServer(const korvel::String& tag, IAutomationSubscriber* subscriber) override {
    if (!_connected) return korvel::B_ERROR;
    calls.push_back(std::string("ping ") + tag.Cstr());
    const std::string t = tag.Cstr();
    std::function<void()> pong = [=] {
      if (IsRegistered(subscriber)) subscriber->ServerPonged(korvel::String(t.c_str()));
    };
    if (_batchDepth > 0) {
      _clientOps.push_back({std::string(), korvel::MessageRef(), 0, std::string(), pong});
    } else {
      _outbox.push_back(pong);
    }
    return korvel::B_NO_ERROR;
  }
  void RegisterSubscriber(IAutomationSubscriber* subscriber) override {
    if (!IsRegistered(subscriber)) _registered.push_back(subscriber);
  }
  void UnregisterSubscriber(IAutomationSubscriber* subscriber) override {
    _registered.erase(std::remove(_registered.begin(), _registered.end(), subscriber),
                      _registered.end());
    (void)RemoveAllAutomationSubscriptions(subscriber);
  }

  // Clause-wise wildcard match of a subscription pattern against a concrete path.
  static bool PathMatches(const std::string& pattern, const std::string& path) {
    size_t p = 0, q = 0;
    while (true) {
      const size_t pe = pattern.find('/', p);
      const size_t qe = path.find('/', q);
      const std::string pc = pattern.substr(p, pe == std::string::npos ? std::string::npos : pe - p);
      const std::string qc = path.substr(q, qe == std::string::npos ? std::string::npos : qe - q);
      if (fnmatch(pc.c_str(), qc.c_str(), 0) != 0) return false;
      if ((pe == std::string::npos) != (qe == std::string::npos)) return false;
      if (pe == std::string::npos) return true;
      p = pe + 1;
      q = qe + 1;
    }
  }

 private:
  struct Sub {
    std::string pattern;
    korvel::QueryFilterRef filter;
    IAutomationSubscriber* sub;
  };
  struct ClientOp {
    std::string path;
    korvel::MessageRef value;
    uint32 flags;
    std::string before;
    std::function<void()> pong;  // a ping's answer in its place among the uploads
    bool move = false;           // an index move of path before the entry before
  };
  using Event = std::function<void(IAutomationSubscriber*)>;

  static std::string Parent(const std::string& path) {
    const size_t s = path.rfind('/');
    return (s == std::string::npos) ? std::string() : path.substr(0, s);
  }
  static std::string Leaf(const std::string& path) {
    const size_t s = path.rfind('/');
    return (s == std::string::npos) ? path : path.substr(s + 1);
  }
  bool IsRegistered(IAutomationSubscriber* s) const {
    return std::find(_registered.begin(), _registered.end(), s) != _registered.end();
  }
  std::vector<IAutomationSubscriber*> Registered() const { return _registered; }

  bool SubMatches(const Sub& s, const std::string& path, const korvel::MessageRef& msg) const {
    if (!PathMatches(s.pattern, path)) return false;
    return !msg.IsValid() || !s.filter.IsValid() || s.filter->Matches(*msg, nullptr);
  }

  // Queues a node change for every subscriber with a matching subscription (once each).
  void Emit(const std::string& path, const korvel::MessageRef& msg) {
    std::set<IAutomationSubscriber*> seen;
    for (const Sub& s : _subs) {
      if (!SubMatches(s, path, msg) || !seen.insert(s.sub).second) continue;
      _pending.push_back({s.sub, [path, msg](IAutomationSubscriber* t) {
                            t->AutomationEntryUpdated(korvel::String(path.c_str()), msg);
                          }});
    }
  }
  void EmitIndex(const std::string& parent, const Event& e) {
    std::set<IAutomationSubscriber*> seen;
    for (const Sub& s : _subs) {
      if (s.pattern == parent && seen.insert(s.sub).second) _pending.push_back({s.sub, e});
    }
  }
  // Turns the events gathered so far into one server message in the outbox.
  void FlushServerMessage() {
    if (_pending.empty()) return;
    std::vector<std::pair<IAutomationSubscriber*, Event>> events;
    events.swap(_pending);
    _outbox.push_back([this, events] {
      std::vector<IAutomationSubscriber*> order;
      for (const auto& e : events) {
        if (std::find(order.begin(), order.end(), e.first) == order.end()) order.push_back(e.first);
      }
      for (IAutomationSubscriber* s : order) {
        if (!IsRegistered(s)) continue;
        s->AutomationUpdateBatchBeginning();
        for (const auto& e : events) {
          if (e.first == s && IsRegistered(s)) e.second(s);
        }
        if (IsRegistered(s)) s->AutomationUpdateBatchEnding();
      }
    });
  }
  void QueueCurrentState(const Sub& sub) {
    std::vector<std::pair<IAutomationSubscriber*, Event>> events;
    for (const auto& n : _nodes) {
      if (!SubMatches(sub, n.first, n.second)) continue;
      const std::string path = n.first;
      const korvel::MessageRef msg = n.second;
      events.push_back({sub.sub, [path, msg](IAutomationSubscriber* t) {
                          t->AutomationEntryUpdated(korvel::String(path.c_str()), msg);
                        }});
    }
    auto idx = _indices.find(sub.pattern);
    if (idx != _indices.end()) {
      const std::string parent = sub.pattern;
      for (uint32 i = 0; i < idx->second.size(); i++) {
        const std::string name = idx->second[i];
        events.push_back({sub.sub, [parent, i, name](IAutomationSubscriber* t) {
                            t->NodeIndexEntryInserted(korvel::String(parent.c_str()), i,
                                                      korvel::String(name.c_str()));
                          }});
      }
    }
    _pending.insert(_pending.end(), events.begin(), events.end());
    FlushServerMessage();
  }
  // Applies the uploads of one client batch as one server message.
  void ApplyClientOps() {
    std::vector<ClientOp> ops;
    ops.swap(_clientOps);
    if (ops.empty()) return;
    _serverDepth++;
    for (const ClientOp& op : ops) {
      if (op.pong) {
        FlushServerMessage();
        _outbox.push_back(op.pong);
      } else if (op.move) {
        MoveEntry(Parent(op.path), Leaf(op.path), op.before);
      } else if (!op.path.empty() && op.path.back() == '/') {
        const korvel::int32 id = nextID++;
        const bool ordered = (op.flags & kUploadFlagInsertIntoIndex) != 0;
        const std::string name = (ordered ? "I" : "") + std::to_string(id);
        const std::string parent = op.path.substr(0, op.path.size() - 1);
        SetNode(op.path + name, op.value);
        if (ordered) {
          const auto& names = _indices[parent];
          auto it = std::find(names.begin(), names.end(), op.before);
          InsertIndexEntry(parent, static_cast<uint32>(it - names.begin()), name);
        }
      } else if (op.value.IsValid()) {
        SetNode(op.path, op.value);
      } else {
        RemoveNode(op.path);
      }
    }
    EndServerMessage();
  }
  void MoveEntry(const std::string& parent, const std::string& name, const std::string& before) {
    auto& names = _indices[parent];
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end() || name == before) return;
    const uint32 from = static_cast<uint32>(it - names.begin());
    names.erase(it);
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexEntryRemoved(korvel::String(parent.c_str()), from, korvel::String(name.c_str()));
    });
    auto at = std::find(names.begin(), names.end(), before);
    const uint32 to = static_cast<uint32>(at - names.begin());
    names.insert(at, name);
    EmitIndex(parent, [=](IAutomationSubscriber* s) {
      s->NodeIndexEntryInserted(korvel::String(parent.c_str()), to, korvel::String(name.c_str()));
    });
  }
  korvel::MessageRef Subtree(const std::string& path, uint32 depth) const {
    korvel::MessageRef out(new korvel::Message);
    (void)out->AddMessage("data", _nodes.at(path));
    if (depth > 0) {
      korvel::MessageRef kids(new korvel::Message);
      for (const auto& n : _nodes) {
        if (Parent(n.first) == path) (void)kids->AddMessage(Leaf(n.first).c_str(), Subtree(n.first, depth - 1));
      }
      (void)out->AddMessage("kids", kids);
    }
    auto idx = _indices.find(path);
    if (idx != _indices.end()) {
      for (const auto& name : idx->second) (void)out->AddString("index", korvel::String(name.c_str()));
    }
    return out;
  }

  std::map<std::string, korvel::MessageRef> _nodes;
  std::map<std::string, std::vector<std::string>> _indices;
  std::vector<Sub> _subs;
  std::vector<IAutomationSubscriber*> _registered;
  std::set<std::pair<korvel::int32, korvel::int32>> _denied;
  std::vector<ClientOp> _clientOps;
  std::vector<std::pair<IAutomationSubscriber*, Event>> _pending;
  std::deque<std::function<void()>> _outbox;
  bool _connected = true;
  int _batchDepth = 0;
  int _serverDepth = 0;
  std::string _batchName;
};

}  // namespace testing
}  // namespace vexo

#endif
