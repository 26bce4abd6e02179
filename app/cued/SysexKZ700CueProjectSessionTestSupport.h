// SysexKZ700CueProjectSessionTestSupport.h: for the tests of this folder only: the frame session
// attached to a server on one end of a socket pair (its hub link, read back from the other end),
// with its mixer gateway on a recording network side, and a subclass that records the operations
// the resend and firmware logic provide.
#ifndef VEXO_CUED_SYSEXKZ700CUEPROJECTSESSIONTESTSUPPORT_H
#define VEXO_CUED_SYSEXKZ700CUEPROJECTSESSIONTESTSUPPORT_H

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoTrajectory.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/gateways/LinkTestSupport.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace testing {

using Bytes = std::vector<korvel::uint8>;

// RecordingFrameSession: the frame session with the operations of the resend logic and those
// the frames' requests call recorded (as text, one entry a call), and the messages the session
// hands itself on behalf of its gateway (the flash files) kept instead of run.
class RecordingFrameSession : public SysexKZ700CueProjectSession {
 public:
  struct Resend {
    korvel::uint8 frame;
    bool sendVersion;
    bool force;
    korvel::uint32 onlineValue;
    bool operator==(const Resend& o) const {
      return frame == o.frame && sendVersion == o.sendVersion && force == o.force &&
             onlineValue == o.onlineValue;
    }
  };
  RecordingFrameSession(korvel::Message& projectState, korvel::Message& logState,
                        IControlPointValueUpdateGateway* gateway, korvel::uint32 options)
      : SysexKZ700CueProjectSession("", gateway, 42, projectState, logState, "default", options) {}

  void RequestLogFirmwareVersion(korvel::uint8 frame) override {
    firmwareRequests.push_back(frame);
    if (sendFirmwareRequests) SysexKZ700CueProjectSession::RequestLogFirmwareVersion(frame);
  }
  void ScheduleProjectResend(korvel::uint8 frame, bool sendVersion, bool force,
                             korvel::uint32 onlineValue) override {
    resends.push_back({frame, sendVersion, force, onlineValue});
  }
  void EnsureProjectChecksumSent() override { checksumCalls++; }

  // The frame requests' operations.
  korvel::status_t ScheduleProjectResend(korvel::uint8 frame) override {
    return Call("resend " + std::to_string(frame));
  }
  void CheckProjectPongReceived(korvel::uint8 frame, korvel::uint32 ping, bool matched) override {
    (void)Call("pong " + std::to_string(frame) + " " + std::to_string(ping) + " " +
               std::to_string(matched));
  }
  korvel::status_t UpdateAllSubcuesInCurrentCue(bool a, bool b, bool c, int player) override {
    return Call("current cue " + std::to_string(a) + std::to_string(b) + std::to_string(c) + " " +
                std::to_string(player));
  }
  korvel::status_t TellClientToOpenLayout(korvel::uint32 ip, bool more, bool ports,
                                          const korvel::String& name) override {
    char dotted[16];
    korvel::Inet_NtoA(ip, dotted);
    return Call("layout " + std::string(dotted) + " " + std::to_string(more) +
                std::to_string(ports) + " " + name.Cstr());
  }
  void UpdateVoiceTrainingExternal(korvel::uint16 subcue, korvel::uint8 type,
                                   const korvel::String& values) override {
    (void)Call("voice " + std::to_string(subcue) + " " + std::to_string(type) + " " +
               values.Cstr());
  }
  korvel::status_t ParseModifyCustomButtonsOptionsFromSysex(const korvel::uint8* bytes, int count,
                                                            korvel::Message* target) override {
    std::string text = "button options";
    for (int i = 0; i < count; i++) text += " " + std::to_string(bytes[i]);
    if (target != nullptr) (void)target->AddInt32("options", count);
    return Call(text);
  }
  korvel::status_t DoTrackFromTop(korvel::int32 player, korvel::int32 list,
                                  korvel::int32 entry) override {
    return Call("track " + std::to_string(player) + " " + std::to_string(list) + " " +
                std::to_string(entry));
  }
  void MessageReceivedFromTapeloomDaemon(korvel::uint8 unit,
                                         const korvel::MessageRef& msg) override {
    (void)Call("tapeloom " + std::to_string(unit) + " " + std::to_string(msg->what));
  }
  korvel::status_t SaveProjectToFlash(bool managed) override {
    return Call("save " + std::to_string(managed));
  }
  korvel::status_t LoadProjectFromFlash() override { return Call("load"); }

  std::vector<korvel::uint8> firmwareRequests;
  // With this set, a firmware request is also sent as the session sends it.
  bool sendFirmwareRequests = false;
  std::vector<Resend> resends;
  int checksumCalls = 0;
  std::vector<std::string> calls;
  // The messages handed over by the session's gateway (user data), not run while
  // keepFromGateway is set.
  std::vector<korvel::MessageRef> fromGateway;
  bool keepFromGateway = true;

  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override {
    void* gateway = dynamic_cast<SysexKZ700CueProjectIOGateway*>(GetGateway()());
    if (keepFromGateway && &from == this && userData != nullptr && userData == gateway) {
      fromGateway.push_back(msg);
      return;
    }
    SysexKZ700CueProjectSession::MessageReceivedFromSession(from, msg, userData);
  }

 private:
  korvel::status_t Call(const std::string& text) {
    calls.push_back(text);
    return korvel::B_NO_ERROR;
  }
};

// LevelLogCatcher: the lines logged while it is installed, with their levels.
class LevelLogCatcher : public korvel::LogLineCallback {
 public:
  void LogLine(long, int level, const char* line) override { lines.push_back({level, line}); }
  int Count(int level, const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += (l.first == level && l.second.find(text) != std::string::npos);
    return n;
  }
  std::vector<std::pair<int, std::string>> lines;
};

class ScopedLevelLogCatcher {
 public:
  ScopedLevelLogCatcher() : _ref(new LevelLogCatcher) { (void)korvel::PutLogCallback(_ref); }
  ~ScopedLevelLogCatcher() { (void)korvel::RemoveLogCallback(_ref); }
  int Count(int level, const std::string& text) const {
    korvel::LogFlush();
    return static_cast<const LevelLogCatcher*>(_ref())->Count(level, text);
  }

 private:
  korvel::LogCallbackRef _ref;
};

// The sysexes of a byte stream, each from F0 to F7 inclusive.
inline std::vector<Bytes> SplitSysexes(const Bytes& wire) {
  std::vector<Bytes> out;
  Bytes current;
  for (korvel::uint8 b : wire) {
    if (b == 0xF0) current.clear();
    current.push_back(b);
    if (b == 0xF7) out.push_back(current);
  }
  return out;
}

// The bytes a builder holds.
inline Bytes BytesOf(const LegacySysex& sx) {
  return Bytes(sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
}

// A finished single-target message: F0 1F 7E subsystem target command data checksum F7.
inline Bytes Framed(korvel::uint8 target, korvel::uint8 subsystem, korvel::uint8 command,
                    const Bytes& data) {
  LegacySysex sx;
  EXPECT_EQ(0, sx.PutHead(target, subsystem, command));
  if (!data.empty()) {
    EXPECT_EQ(0, sx.PutData(data.data(), static_cast<korvel::uint32>(data.size())));
  }
  EXPECT_EQ(0, sx.PutTail());
  return BytesOf(sx);
}

inline TargetDSPSet Targets(std::initializer_list<korvel::uint8> ids) {
  TargetDSPSet set;
  for (korvel::uint8 id : ids) set.SetDSPTargetted(id, true);
  return set;
}

// Archived: the object's archive, enabled or disabled.
inline korvel::Message Archived(VexoDBObject& object, bool enabled) {
  object.SetEnabled(enabled);
  korvel::Message m;
  EXPECT_EQ(0, object.SaveToArchive(m));
  return m;
}

// The archives of a map node, a map link and a trajectory node with these fields.
inline korvel::Message SpaceNodeArchive(float x, float y, korvel::int32 type,
                                        korvel::int16 output, float attenuation = 0) {
  VexoSpaceNode n;
  n.SetPosition(korvel::Point(x, y));
  n.SetNodeType(type);
  n.SetOutput(output);
  n.SetAttenuation(attenuation);
  return Archived(n, true);
}
inline korvel::Message SpaceLinkArchive(korvel::int32 type, korvel::int32 target, float weight) {
  VexoSpaceLink l;
  l.SetLinkType(type);
  l.SetTargetNodeID(target);
  l.SetWeight(weight);
  return Archived(l, true);
}
inline korvel::Message TrajectoryNodeArchive(float x, float y, float pan, float divergence,
                                             float level, float milliseconds) {
  VexoTrajectoryNode n;
  n.SetPosition(korvel::Point(x, y));
  n.SetPan(pan);
  n.SetDivergence(divergence);
  n.SetLevel(level);
  n.SetDuration(milliseconds);
  return Archived(n, true);
}

// FrameSessionFixture: the frame session on a server, its hub link a socket pair, its mixer
// gateway connected to a recording network side.
class FrameSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { Attach(CUE_DEFAULT_OPTIONS); }
  void TearDown() override { Detach(); }

  // Attach: (again) a session with these option bits on a new server; the one before goes.
  void Attach(korvel::uint32 options) {
    Detach();
    int ours = -1;
    ASSERT_EQ(0, korvel::CreateConnectedSocketPair(ours, _theirs, false));
    server.reset(new CueServer);
    project.SetRef(NewSession(options));
    ASSERT_EQ(0, server->AddNewSession(project, ours));
    gateway.ConnectedToNetwork(kMixerLinkTag);
    attachWire = Wire();
    attachCalls.swap(project->calls);
  }
  // NewSession: the session Attach puts on the server.
  virtual RecordingFrameSession* NewSession(korvel::uint32 options) {
    return new RecordingFrameSession(projectState, logState, &gateway, options);
  }
  void Detach() {
    if (server) server->Cleanup();
    if (project.IsValid()) project->SetMixerGateway(nullptr, false);
    project.Reset();
    server.reset();
    gateway.DisconnectedFromNetwork(kMixerLinkTag);
    if (_theirs >= 0) korvel::CloseSocket(_theirs);
    _theirs = -1;
  }

  // Wire: every byte the session has written to the hub link since the last call. Writes and
  // reads in turn until the gateway holds nothing and the socket is drained (bounded).
  Bytes Wire() {
    Bytes out;
    korvel::uint8 chunk[65536];
    for (int round = 0; round < 10000; round++) {
      const bool pending = project->GetGateway()->HasBytesToOutput();
      if (pending) (void)project->DoOutput(~0u);
      const ssize_t n = read(_theirs, chunk, sizeof(chunk));
      if (n > 0) {
        out.insert(out.end(), chunk, chunk + n);
        continue;
      }
      if (!pending) break;
      pollfd p = {_theirs, POLLIN, 0};
      (void)poll(&p, 1, 10);
    }
    return out;
  }
  std::vector<Bytes> WireSysexes() { return SplitSysexes(Wire()); }

  // Feed: bytes as the hub sends them, read by the session's gateway in as few reads as it takes
  // (one read for anything up to the gateway's input buffer); the number of reads.
  int Feed(const Bytes& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t w = write(_theirs, bytes.data() + written, bytes.size() - written);
      if (w <= 0) break;
      written += static_cast<size_t>(w);
    }
    int reads = 0;
    size_t taken = 0;
    for (int round = 0; round < 10000 && taken < written; round++) {
      const korvel::int32 r = project->DoInput(*project, ~0u);
      if (r < 0) break;
      if (r == 0) {
        pollfd p = {GetSocket(), POLLIN, 0};
        (void)poll(&p, 1, 10);
        continue;
      }
      reads++;
      taken += static_cast<size_t>(r);
    }
    EXPECT_EQ(written, taken);
    return reads;
  }
  int GetSocket() const {
    const korvel::AbstractMessageIOGatewayRef& g = project->GetGateway();
    return (g.IsValid() && g->GetDataIO().IsValid()) ? g->GetDataIO()->GetSelectSocket() : -1;
  }

  // Report: mixerd tells the gateway that (Frame, ID, frame) holds value.
  void Report(korvel::int16 frame, const ControlPointValue& value) {
    ListAddressSet addresses;
    ListValueSet values;
    ASSERT_EQ(0, addresses.AddAddress(ControlPointAddress(-106, -47, frame)));
    ASSERT_EQ(0, values.AddValue(value));
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(
        MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values), kMixerLinkTag);
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  }

  korvel::Message projectState;
  korvel::Message logState;
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway{nullptr, &transmitter, kMixerLinkTag, 100};
  std::unique_ptr<CueServer> server;
  korvel::Ref<RecordingFrameSession> project;
  // What the session wrote to the hub link, and the recorded calls it made, while it attached.
  Bytes attachWire;
  std::vector<std::string> attachCalls;

 private:
  int _theirs = -1;
};

}  // namespace testing
}  // namespace vexo

#endif
