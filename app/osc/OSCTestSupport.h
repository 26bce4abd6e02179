// OSCTestSupport.h: helpers for the tests of this folder only: packet building, stand-in methods
// under the eighteen built-in names, a log recorder and a receive-state fixture.
#ifndef VEXO_OSC_OSCTESTSUPPORT_H
#define VEXO_OSC_OSCTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/db/DBTestLogCapture.h"
#include "app/osc/OSCReceive.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace testing {

using Bytes = std::vector<uint8>;

// The eighteen built-in method names, in creation order.
inline const std::vector<std::string>& BuiltInNames() {
  static const std::vector<std::string> names = {
      "go",  "stop",     "moveby", "log",    "recall",    "set",
      "setwf", "setblock", "setblockwf", "get", "getblock", "ping",
      "python", "subscribe", "subscribeblock", "unsubscribe", "unsubscribeblock",
      "unsubscribeall"};
  return names;
}

inline void PutBE32(Bytes& b, uint32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8>(v >> shift));
}

inline void PutPadded(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  do {
    b.push_back(0);
  } while ((b.size() % 4) != 0);
}

// A message: the padded address, the padded type tags and the argument bytes as given.
inline Bytes Message(const std::string& address, const std::string& tags = ",",
                     const Bytes& data = {}) {
  Bytes b;
  PutPadded(b, address);
  PutPadded(b, tags);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A bundle of the given elements, each preceded by its size.
inline Bytes Bundle(OSCTimeTag tag, const std::vector<Bytes>& elements) {
  Bytes b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
  PutBE32(b, static_cast<uint32>(tag >> 32));
  PutBE32(b, static_cast<uint32>(tag));
  for (const Bytes& e : elements) {
    PutBE32(b, static_cast<uint32>(e.size()));
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

// Records every log line while it exists (the capture of the project-object tests), with the
// counts these tests ask for.
class OSCLogRecorder : public DBTestLogCapture {
 public:
  // How many lines at level equal text.
  int Count(int level, const std::string& text) const {
    int n = 0;
    for (const Line& l : Lines()) n += (l.level == level && l.text == text) ? 1 : 0;
    return n;
  }
  // How many lines contain text, at any level.
  int CountContaining(const std::string& text) const {
    int n = 0;
    for (const Line& l : Lines()) n += (l.text.find(text) != std::string::npos) ? 1 : 0;
    return n;
  }
};

// Sets the process's time zone (TZ, then tzset) for its lifetime and restores the old one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    _hadZone = (old != nullptr);
    if (_hadZone) _oldZone = old;
    EXPECT_EQ(0, setenv("TZ", zone, 1));
    tzset();
  }
  ~ScopedTimeZone() {
    if (_hadZone) {
      setenv("TZ", _oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool _hadZone = false;
  std::string _oldZone;
};

// UTC and a zone with an offset and daylight saving: time tags must read the same in both.
inline auto TestZones() { return ::testing::Values("UTC0", "NZST-12NZDT,M9.5.0,M4.1.0/3"); }

// One method call as a stand-in method saw it.
struct OSCCall {
  std::string method;
  Bytes arguments;
  OSCTimeTag timeTag;
  uint32 ip;
  uint16 port;
  uint32 queuedDuringCall;  // items in the time-tag queue while the method ran
};

// A receive state with its own clock and a container whose methods record every call.
class OSCReceiveFixture : public ::testing::Test {
 protected:
  struct StandIn {
    OSCReceiveFixture* fixture;
    std::string name;
  };

  OSCReceiveFixture() {
    state = AllocateOSCReceiveState();
    state->clock = &FakeClock;
    fakeNow = 10000000;
    for (const std::string& name : BuiltInNames()) AddStandIn(name);
  }
  ~OSCReceiveFixture() override { FreeOSCReceiveState(state); }

  void AddStandIn(const std::string& name) {
    _standIns.push_back(new StandIn{this, name});
    OSCMethodRef m(new OSCMethod(name.c_str(), &Record, _standIns.back(), "stand-in"));
    ASSERT_EQ(0, container.PutMethod(m));
  }

  // Feeds bytes as one packet from ip:port; tail is written into the buffer after the valid
  // bytes, where nothing may read it.
  void Feed(const Bytes& bytes, const Bytes& tail = {}, uint32 ip = 0x7F000001,
            uint16 port = 9000) {
    ASSERT_LE(bytes.size() + tail.size(), kOSCPacketBufferSize);
    OSCPacketBufferRef p = OSCAllocPacketBuffer(static_cast<uint32>(bytes.size()), ip, port);
    ASSERT_TRUE(p.IsValid());
    if (!bytes.empty()) std::memcpy(p->data, bytes.data(), bytes.size());
    if (!tail.empty()) std::memcpy(p->data + bytes.size(), tail.data(), tail.size());
    OSCAcceptPacket(state, &container, p);
  }

  std::vector<std::string> CalledNames() const {
    std::vector<std::string> names;
    for (const OSCCall& c : calls) names.push_back(c.method);
    return names;
  }

  static korvel::uint64 FakeClock() { return fakeNow; }

  OSCReceiveState* state;
  OSCContainer container;
  std::vector<OSCCall> calls;
  static inline korvel::uint64 fakeNow = 0;

 private:
  static void Record(void* context, int argumentLength, const char* arguments, OSCTimeTag tag,
                     uint32 ip, uint16 port) {
    StandIn* s = static_cast<StandIn*>(context);
    const uint8* a = reinterpret_cast<const uint8*>(arguments);
    s->fixture->calls.push_back({s->name, Bytes(a, a + argumentLength), tag, ip, port,
                                 s->fixture->state->queue.GetNumItems()});
  }

  struct StandInList : std::vector<StandIn*> {
    ~StandInList() {
      for (StandIn* s : *this) delete s;
    }
  } _standIns;
};

}  // namespace testing
}  // namespace vexo

#endif
