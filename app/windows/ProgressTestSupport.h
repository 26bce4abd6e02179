// ProgressTestSupport.h: for the tests of the progress reporting and the project file dialogs, a
// standard window that records what it sends on its links (or passes it on to the real links),
// answers the transfer fractions the test sets, records its completed operations, and a clock
// the test moves by hand.
#ifndef VEXO_WINDOWS_PROGRESSTESTSUPPORT_H
#define VEXO_WINDOWS_PROGRESSTESTSUPPORT_H

#include <map>
#include <utility>
#include <vector>

#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/ProgressBarDialog.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

class ProgressRecordingWindow : public VexoStandardWindow {
 public:
  // passThrough: sends go to the real links (and fractions come from them) instead of being
  // recorded.
  explicit ProgressRecordingWindow(bool passThrough = false)
      : VexoStandardWindow(WindowTypeCode('9'), ProgramArguments(), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags()),
        passThrough(passThrough) {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
  }

  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    if (passThrough) return VexoStandardWindow::SendMessageToNetwork(msg, tag);
    if (tag > kHostDaemonLinkTag || !linkUp[tag]) return korvel::B_ERROR;
    sent.emplace_back(tag, msg);
    return korvel::B_NO_ERROR;
  }
  float GetProgressFor(long operationID, unsigned long linkTag, bool incoming) const override {
    if (passThrough) return VexoStandardWindow::GetProgressFor(operationID, linkTag, incoming);
    const auto it = fractions.find(operationID);
    return (it != fractions.end()) ? it->second : 0.0f;
  }
  void ProgressBarOperationComplete(long operationID, bool success) override {
    completed.emplace_back(operationID, success);
  }

  // The what codes of everything sent on tag, batches opened up.
  std::vector<uint32> SentCodes(NetworkLinkTag tag) const {
    std::vector<uint32> codes;
    for (const auto& s : sent) {
      if (s.first == tag) AddCodes(*s.second(), codes);
    }
    return codes;
  }
  // The markers sent: (link, begin or end field, operation id).
  struct Marker {
    NetworkLinkTag link;
    bool begin;
    int32 id;
  };
  std::vector<Marker> Markers() const {
    std::vector<Marker> out;
    for (const auto& s : sent) {
      int32 id = 0;
      if (s.second()->what != korvel::PR_COMMAND_PING) continue;
      if (s.second()->FindInt32(kProgressBeginField, id) == korvel::B_NO_ERROR) {
        out.push_back({s.first, true, id});
      } else if (s.second()->FindInt32(kProgressEndField, id) == korvel::B_NO_ERROR) {
        out.push_back({s.first, false, id});
      }
    }
    return out;
  }
  // Echo: what the server answers a marker with: the same fields in a pong.
  static korvel::MessageRef Echo(const char* field, int32 id) {
    korvel::MessageRef pong(new korvel::Message(korvel::PR_RESULT_PONG));
    (void)pong()->AddInt32(field, id);
    return pong;
  }

  bool passThrough;
  bool linkUp[3] = {true, true, true};
  std::vector<std::pair<NetworkLinkTag, korvel::MessageRef>> sent;
  std::map<long, float> fractions;
  std::vector<std::pair<long, bool>> completed;

 private:
  static void AddCodes(const korvel::Message& m, std::vector<uint32>& codes) {
    if (m.what != korvel::PR_COMMAND_BATCH) {
      codes.push_back(m.what);
      return;
    }
    korvel::MessageRef sub;
    for (uint32 i = 0; m.FindMessage(korvel::PR_NAME_KEYS, i, sub) == korvel::B_NO_ERROR; i++) {
      AddCodes(*sub(), codes);
    }
  }
};

// The dialogs' clock, moved by hand while the scope lasts.
inline korvel::uint64 gProgressNow = 0;
struct ScopedProgressClock {
  ScopedProgressClock() {
    gProgressNow = 1000000;
    ProgressBarDialog::SetClockFunction([] { return gProgressNow; });
  }
  ~ScopedProgressClock() { ProgressBarDialog::SetClockFunction(nullptr); }
  void Advance(korvel::uint64 micros) { gProgressNow += micros; }
};

}  // namespace testing
}  // namespace vexo

#endif
