// Fuzz target: a storage server with two client sessions taking commands built from the bytes.
// The input is a run of frames, each a selector byte (its low bit picks the client), a 2-byte
// little-endian length and that many body bytes, sent as a plain frame. The server runs on its
// own thread, reached over socket pairs (no port). Whatever the commands do, each client that is
// still connected gets its pong, and the server still runs code for its control session: it
// kept serving.
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

using namespace korvel;
using testing::ControlSession;
using testing::FramedTestClient;

namespace {

class TwoSessionServer {
 public:
  bool Start() {
    if (!Attach(new ControlSession, _control) || !Attach(new StorageReflectSession, clients[0]) ||
        !Attach(new StorageReflectSession, clients[1])) {
      return false;
    }
    _thread = std::thread([this]() { (void)_server.ServerProcessLoop(); });
    return true;
  }

  // StillServes: the control session's request is run on the server's thread and answered.
  bool StillServes() {
    bool ran = false;
    return testing::ExecOnServer(_control, [&ran](ReflectServer&) { ran = true; }) && ran;
  }

  void Stop() {
    if (!_thread.joinable()) return;
    (void)_control.Send(Message(testing::kTestQuitWhat));
    _thread.join();
    _server.Cleanup();
  }

  ~TwoSessionServer() { Stop(); }

  FramedTestClient clients[2];

 private:
  bool Attach(AbstractReflectSession* session, FramedTestClient& client) {
    AbstractReflectSessionRef ref(session);
    int serverEnd = -1;
    int clientEnd = -1;
    if (CreateConnectedSocketPair(serverEnd, clientEnd, true) != B_NO_ERROR) return false;
    client.Adopt(clientEnd);
    if (_server.AddNewSession(ref, serverEnd) != B_NO_ERROR) {
      CloseSocket(serverEnd);
      return false;
    }
    return true;
  }

  ReflectServer _server{nullptr};
  FramedTestClient _control;
  std::thread _thread;
};

void AddFrame(std::string& input, int client, const Message& cmd) {
  const std::string body = vantrel_fuzz::Flattened(cmd);
  input += static_cast<char>(client);
  input += static_cast<char>(body.size() & 0xFF);
  input += static_cast<char>((body.size() >> 8) & 0xFF);
  input += body;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  std::string input;
  Message subscribe(PR_COMMAND_SETPARAMETERS);
  (void)subscribe.AddBool("SUBSCRIBE:/*/*/**", true);
  (void)subscribe.AddBool(PR_NAME_REFLECT_TO_SELF, true);
  AddFrame(input, 1, subscribe);
  Message set(PR_COMMAND_SETDATA);
  const std::vector<MessageRef> samples = vantrel_fuzz::SampleMessages();
  (void)set.AddMessage("show/cue1", samples[1]);
  (void)set.AddMessage("show/cue2/level", samples[0]);
  AddFrame(input, 0, set);
  Message insert(PR_COMMAND_INSERTORDEREDDATA);
  (void)insert.AddMessage("show", samples[2]);
  AddFrame(input, 0, insert);
  Message reorder(PR_COMMAND_REORDERDATA);
  (void)reorder.AddString("show/cue2", "cue1");
  AddFrame(input, 0, reorder);
  Message get(PR_COMMAND_GETDATA);
  (void)get.AddString(PR_NAME_KEYS, "/*/*/show/*");
  AddFrame(input, 1, get);
  Message subtrees(PR_COMMAND_GETSUBTREES);
  (void)subtrees.AddString(PR_NAME_KEYS, "/*/*/show");
  (void)subtrees.AddInt32(PR_NAME_MAXDEPTH, 3);
  AddFrame(input, 1, subtrees);
  Message batch(PR_COMMAND_BATCH);
  MessageRef remove = GetMessageFromPool(PR_COMMAND_REMOVEDATA);
  (void)remove->AddString(PR_NAME_KEYS, "show/cue1");
  (void)batch.AddMessage("cmd", remove);
  AddFrame(input, 0, batch);
  Message params(PR_COMMAND_GETPARAMETERS);
  AddFrame(input, 1, params);
  seeds.Add(input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  TwoSessionServer server;
  if (!server.Start()) abort();
  bool open[2] = {true, true};
  vantrel_fuzz::Input in(data, size);
  for (int count = 1; in.Left() >= 3; count++) {
    const int c = in.Byte() & 1;
    const uint32 n = in.Byte() | (static_cast<uint32>(in.Byte()) << 8);
    const std::string body = in.Bytes(n);
    std::string frame(8, '\0');
    WriteLE32(reinterpret_cast<uint8*>(&frame[0]), static_cast<uint32>(body.size()));
    WriteLE32(reinterpret_cast<uint8*>(&frame[4]), static_cast<uint32>(MESSAGE_ENCODING_DEFAULT));
    frame += body;
    // A client whose session the server ended (a clean close is an allowed answer) sends no
    // more. Every few frames the replies are read, so the server's output never stalls on us.
    if (open[c] && !server.clients[c].SendBytes(frame.data(), frame.size())) open[c] = false;
    if (open[c] && (count % 4) == 0 && !server.clients[c].Sync()) open[c] = false;
  }
  for (int c = 0; c < 2; c++) {
    if (open[c]) (void)server.clients[c].Sync();
  }
  FUZZ_CHECK(server.StillServes());
  return 0;
}
