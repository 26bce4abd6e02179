// LinkTestSupport.h: test helpers for everything that talks to a network link or logs: a
// recording transmitter and a log-line catcher. Shared by the tests of this folder and of the
// folders whose libraries build on it.
#ifndef VEXO_GATEWAYS_LINKTESTSUPPORT_H
#define VEXO_GATEWAYS_LINKTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/gateways/NetworkLink.h"
#include "korvel/system/Log.h"

namespace vexo {
namespace testing {

// Records every message and every batch name; the queue answers "empty" as told; sends fail
// while refusing.
class RecordingTransmitter : public INetworkTransmitter {
 public:
  void BeginNetworkSendBatch(NetworkLinkTag) override { beginBatches++; }
  void EndNetworkSendBatch(NetworkLinkTag) override { endBatches++; }
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    lastTag = tag;
    if (refuse) return korvel::B_ERROR;
    sent.push_back(msg);
    return korvel::B_NO_ERROR;
  }
  bool IsOutputQueueEmpty(NetworkLinkTag tag) const override {
    queueTags.push_back(tag);
    return queueEmpty;
  }
  void CurrentBatchNameChanged(const korvel::String& name) override {
    batchNames.push_back(name.Cstr());
  }

  // The what codes sent, in order.
  std::vector<uint32> Codes() const {
    std::vector<uint32> codes;
    for (const auto& m : sent) codes.push_back(m->what);
    return codes;
  }
  uint32 Count(uint32 code) const {
    uint32 n = 0;
    for (const auto& m : sent) n += (m->what == code) ? 1 : 0;
    return n;
  }

  std::vector<korvel::MessageRef> sent;
  std::vector<std::string> batchNames;
  mutable std::vector<NetworkLinkTag> queueTags;
  bool queueEmpty = true;
  bool refuse = false;
  NetworkLinkTag lastTag = 99;
  int beginBatches = 0;
  int endBatches = 0;
};

// Collects the log lines logged while it exists.
class LogCatcher : public korvel::LogLineCallback {
 public:
  void LogLine(long, int, const char* line) override { lines.push_back(line); }
  bool Saw(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

class ScopedLogCatcher {
 public:
  ScopedLogCatcher() : _catcher(new LogCatcher) { (void)korvel::PutLogCallback(_catcher); }
  ~ScopedLogCatcher() { (void)korvel::RemoveLogCallback(_catcher); }
  bool Saw(const std::string& text) const {
    korvel::LogFlush();
    return static_cast<const LogCatcher*>(_catcher())->Saw(text);
  }

 private:
  korvel::LogCallbackRef _catcher;
};

}  // namespace testing
}  // namespace vexo

#endif  // VEXO_GATEWAYS_LINKTESTSUPPORT_H
