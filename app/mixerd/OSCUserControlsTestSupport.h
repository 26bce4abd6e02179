// OSCUserControlsTestSupport.h: for the tests of the UDP session's user-mapped controls on a real
// server loop: a device is a loopback UDP socket, the frames' reports come in through the frame
// session, and a watcher on the frame session's client gateway sees every value the controls set
// (the gateway echoes each set to its other subscribers). For test programs only.
#ifndef VEXO_MIXERD_OSCUSERCONTROLSTESTSUPPORT_H
#define VEXO_MIXERD_OSCUSERCONTROLSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/mixerd/OSCTransportTestSupport.h"
#include "app/mixerd/OSCUserControls.h"

namespace vexo {
namespace testing {

constexpr uint32 kLoopbackIP = 0x7F000001;

inline ControlPointValue FloatCPV(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// The stored address of a user-facing address text.
inline ControlPointAddress AddressOf(const char* text) {
  IndexedBlockAddressSet set;
  if (set.FromString(text, true) != korvel::B_NO_ERROR) return ControlPointAddress();
  return set.FromUserFriendly().GetFirstAddress();
}

class OSCUserControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(osc.Start()); }
  void TearDown() override {
    // The watcher leaves its gateway on the loop's thread, before the server stops.
    (void)osc.frames.server.RunOnServer([&](korvel::ReflectServer&) { _watcher.reset(); });
  }

  status_t MapRange(const OSCPeer& to, const char* name, const char* addresses,
                    const char* deviceRange = "", const char* targetRange = "",
                    int32 kind = CPV_TYPE_FLOAT, uint32 outputTime = 0, uint32 inputTime = 0) {
    status_t r = korvel::B_ERROR;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      r = s.MapRangeControl(kLoopbackIP, to.port, name, addresses, deviceRange, outputTime, 0,
                            targetRange, inputTime, 0, kind);
    }));
    return r;
  }

  // The watcher follows address from now on.
  void Watch(const ControlPointAddress& address) {
    ASSERT_TRUE(osc.frames.OnSession([&](RecordingFrameSession& s) {
      if (!_watcher) _watcher.reset(new RecordingSubscriber(&s.GetClientGateway(), false));
      ASSERT_EQ(korvel::B_NO_ERROR,
                s.GetClientGateway().AddMixerSubscription(SingleAddressSet(address),
                                                          _watcher.get()));
    }));
  }
  // The values set on address so far, oldest first.
  std::vector<ControlPointValue> Seen(const ControlPointAddress& address) {
    std::vector<ControlPointValue> out;
    EXPECT_TRUE(osc.frames.OnSession([&](RecordingFrameSession&) {
      if (!_watcher) return;
      for (const auto& u : _watcher->updates) {
        if (u.address == address) out.push_back(u.value);
      }
    }));
    return out;
  }
  // The last value set on address once at least count have been, unset after the bound.
  ControlPointValue WaitSeen(const ControlPointAddress& address, size_t count = 1) {
    const uint64 end = korvel::GetRunTime64() + 10000000;
    while (korvel::GetRunTime64() < end) {
      const std::vector<ControlPointValue> seen = Seen(address);
      if (seen.size() >= count) return seen.back();
      usleep(2000);
    }
    return ControlPointValue();
  }
  void ForgetSeen() {
    ASSERT_TRUE(osc.frames.OnSession([&](RecordingFrameSession&) {
      if (_watcher) _watcher->updates.clear();
    }));
  }
  // Everything sent to the server before has been handled.
  void Sync() {
    ASSERT_TRUE(osc.Send(PingWith("sync")));
    ASSERT_EQ(PongWith("sync"), osc.peer.Receive());
  }
  // The methods of the device's mapped record (0 without one).
  uint32 NumMethods(const OSCPeer& of) {
    uint32 n = 0;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      const OSCUDPSession::MappedUDPClient* c = s.GetMappedClient(kLoopbackIP, of.port);
      n = (c != nullptr) ? c->GetNumMethods() : 0;
    }));
    return n;
  }

  // The commands of the device's method name.
  uint32 NumCommandsOf(const char* name) {
    uint32 n = 0;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      const OSCUDPSession::MappedUDPClient* c = s.GetMappedClient(kLoopbackIP, device.port);
      const OSCUDPSession::OSCPerClientUserMethod* m = (c != nullptr) ? c->GetMethod(name) : nullptr;
      n = (m != nullptr) ? m->GetNumCommands() : 0;
    }));
    return n;
  }

  ScopedDefaultTranslator keywords{&KeywordTranslator()};
  OSCTransportServer osc;
  OSCPeer device;

 private:
  std::unique_ptr<RecordingSubscriber> _watcher;
};

// Whether datagram holds needle.
inline bool HasBytes(const Bytes& datagram, const Bytes& needle) {
  return !needle.empty() && std::search(datagram.begin(), datagram.end(), needle.begin(),
                                        needle.end()) != datagram.end();
}

}  // namespace testing
}  // namespace vexo

#endif
