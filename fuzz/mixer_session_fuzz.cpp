// Fuzz target: a host-mode mixer server (the host store and two client sessions) taking mixer
// and storage commands built from the bytes. The input is a run of frames, each a selector byte
// (its low bit picks the client), a 2-byte little-endian length and that many body bytes, sent as
// a plain frame; a body holding a start-logging command anywhere is skipped, since that would
// reach for a resolver and another server. The server runs on its own thread, reached over socket
// pairs (no port). Whatever the commands do, each client still connected gets its pong and the
// server still runs code for its control session: it kept serving.
#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServer.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/util/SetsCommand.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

using namespace vexo;
using korvel::testing::ControlSession;
using korvel::testing::FramedTestClient;

namespace {

class HostServer {
 public:
  bool Start() {
    int serverEnd = -1, controlEnd = -1;
    if (korvel::CreateConnectedSocketPair(serverEnd, controlEnd, true) != korvel::B_NO_ERROR) {
      return false;
    }
    _control.Adopt(controlEnd);
    if (_server.AddNewSession(korvel::AbstractReflectSessionRef(new ControlSession), serverEnd) !=
        korvel::B_NO_ERROR) {
      korvel::CloseSocket(serverEnd);
      return false;
    }
    _thread = std::thread([this]() { (void)_server.ServerProcessLoop(); });
    // Client sessions find the store when they attach, so they join once the loop made it.
    bool attached = false;
    if (!Run([&](korvel::ReflectServer& server) {
          attached = Attach(server, clients[0]) && Attach(server, clients[1]);
        })) {
      return false;
    }
    return attached;
  }

  bool StillServes() {
    bool ran = false;
    return Run([&ran](korvel::ReflectServer&) { ran = true; }) && ran;
  }

  void Stop() {
    if (!_thread.joinable()) return;
    (void)_control.Send(korvel::Message(korvel::testing::kTestQuitWhat));
    _thread.join();
    _server.Cleanup();
  }

  ~HostServer() { Stop(); }

  FramedTestClient clients[2];

 private:
  bool Run(const ControlSession::ServerFunction& fn) {
    return korvel::testing::ExecOnServer(_control, fn);
  }

  static bool Attach(korvel::ReflectServer& server, FramedTestClient& client) {
    int serverEnd = -1, clientEnd = -1;
    if (korvel::CreateConnectedSocketPair(serverEnd, clientEnd, true) != korvel::B_NO_ERROR) {
      return false;
    }
    client.Adopt(clientEnd);
    if (server.AddNewSession(korvel::AbstractReflectSessionRef(new MixerClientSession(true, 1)),
                             serverEnd) != korvel::B_NO_ERROR) {
      korvel::CloseSocket(serverEnd);
      return false;
    }
    return true;
  }

  MixerServer _server{korvel::String(), korvel::String("fuzz"), -1, 0, 0, 0, 0, 0};
  FramedTestClient _control;
  std::thread _thread;
};

// Whether msg, or a Message nested in it (at most 64 levels), is a start-logging command.
bool HoldsStartLogging(const korvel::Message& msg, int depth = 0) {
  if (msg.what == MIXER_COMMAND_START_LOGGING) return true;
  if (depth >= 64) return true;
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_MESSAGE);
  for (const korvel::String* name; (name = names.GetNextFieldNameString()) != nullptr;) {
    korvel::MessageRef sub;
    for (korvel::uint32 i = 0; msg.FindMessage(*name, i, sub) == korvel::B_NO_ERROR; i++) {
      if (sub.IsValid() && HoldsStartLogging(*sub, depth + 1)) return true;
    }
  }
  return false;
}

void AddFrame(std::string& input, int client, const korvel::MessageRef& cmd) {
  if (!cmd.IsValid()) return;
  const std::string body = vantrel_fuzz::Flattened(*cmd);
  input += static_cast<char>(client);
  input += static_cast<char>(body.size() & 0xFF);
  input += static_cast<char>((body.size() >> 8) & 0xFF);
  input += body;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const BlockAddressSet faders(ControlPointAddress(kz::Input, kz::Level, 0),
                               ControlPointAddress(kz::Input, kz::Level, 15));
  ControlPointValue level;
  level.SetInt32(-12);
  const SingleValueSet values(level);
  std::string input;
  AddFrame(input, 1, MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &faders, nullptr));
  AddFrame(input, 0, MakeSetsCommand(MIXER_COMMAND_SET_VALUES, &faders, &values));
  korvel::MessageRef request = MakeSetsCommand(MIXER_COMMAND_REQUEST_VALUES, &faders, nullptr);
  if (request.IsValid()) (void)request->AddString(MIXER_FIELD_TAG, "t");
  AddFrame(input, 1, request);
  korvel::MessageRef add = MakeSetsCommand(MIXER_COMMAND_ADD_VALUES, &faders, &values);
  korvel::Message bound;
  if (add.IsValid() && values.SaveToArchive(bound) == korvel::B_NO_ERROR) {
    (void)add->AddMessage(MIXER_FIELD_MAXIMUMS, korvel::GetMessageFromPool(bound));
  }
  AddFrame(input, 0, add);
  korvel::MessageRef copy = MakeSetsCommand(MIXER_COMMAND_COPY_VALUES, &faders, nullptr);
  korvel::Message destination;
  if (copy.IsValid() && faders.SaveToArchive(destination) == korvel::B_NO_ERROR) {
    (void)copy->AddMessage(SETS_COMMAND_ADDRESS_FIELD, korvel::GetMessageFromPool(destination));
  }
  AddFrame(input, 1, copy);
  AddFrame(input, 0, MakeSetsCommand(MIXER_COMMAND_RECALL_VALUES, &faders, &values));
  korvel::MessageRef logLevel = korvel::GetMessageFromPool(MIXER_COMMAND_SET_LOG_LEVEL);
  if (logLevel.IsValid()) (void)logLevel->AddInt32(MIXER_FIELD_LOG_LEVEL, 3);
  AddFrame(input, 1, logLevel);
  AddFrame(input, 0, korvel::GetMessageFromPool(MIXER_COMMAND_CUE_REPORTS_ON));
  AddFrame(input, 1, korvel::GetMessageFromPool(MIXER_REPLY_CUE_REPORT));
  AddFrame(input, 1, korvel::GetMessageFromPool(MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS));
  seeds.Add(input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  HostServer server;
  if (!server.Start()) abort();
  bool open[2] = {true, true};
  vantrel_fuzz::Input in(data, size);
  for (int count = 1; in.Left() >= 3; count++) {
    const int c = in.Byte() & 1;
    const korvel::uint32 n = in.Byte() | (static_cast<korvel::uint32>(in.Byte()) << 8);
    const std::string body = in.Bytes(n);
    korvel::Message probe;
    if (probe.Unflatten(reinterpret_cast<const korvel::uint8*>(body.data()),
                        static_cast<korvel::uint32>(body.size())) == korvel::B_NO_ERROR &&
        HoldsStartLogging(probe)) {
      continue;
    }
    std::string frame(8, '\0');
    korvel::WriteLE32(reinterpret_cast<korvel::uint8*>(&frame[0]),
                      static_cast<korvel::uint32>(body.size()));
    korvel::WriteLE32(reinterpret_cast<korvel::uint8*>(&frame[4]),
                      static_cast<korvel::uint32>(korvel::MESSAGE_ENCODING_DEFAULT));
    frame += body;
    // A client whose session the server ended sends no more. Every few frames the replies are
    // read, so the server's output never stalls on us.
    if (open[c] && !server.clients[c].SendBytes(frame.data(), frame.size())) open[c] = false;
    if (open[c] && (count % 4) == 0 && !server.clients[c].Sync()) open[c] = false;
  }
  for (int c = 0; c < 2; c++) {
    if (open[c]) (void)server.clients[c].Sync();
  }
  FUZZ_CHECK(server.StillServes());
  return 0;
}
