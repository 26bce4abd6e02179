// StorageReflectTestSupport.h: what the storage session tests share: a blocking framed client on a
// loopback socket, and a server run on its own thread with a storage factory and a control session
// through which a test runs code on the server's thread (to look at the tree or call the session
// directly) and ends the loop.
#ifndef KORVEL_REFLECTOR_STORAGEREFLECTTESTSUPPORT_H
#define KORVEL_REFLECTOR_STORAGEREFLECTTESTSUPPORT_H

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectSessionFactory.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace testing {

constexpr uint32 kTestExecWhat = FourCC("exec");
constexpr uint32 kTestDoneWhat = FourCC("done");
constexpr uint32 kTestQuitWhat = FourCC("quit");
constexpr int kTestTimeoutMs = 5000;

// FramedTestClient: writes plain 'Enc0' frames and reads frames of any encoding (decoded by a
// gateway's own codec, so compressed replies are read as the library writes them).
class FramedTestClient {
 public:
  FramedTestClient() = default;
  ~FramedTestClient() { Close(); }
  FramedTestClient(const FramedTestClient&) = delete;
  FramedTestClient& operator=(const FramedTestClient&) = delete;

  bool Connect(uint16 port) {
    _sock = korvel::Connect(Inet_AtoN("127.0.0.1"), port);
    return _sock >= 0;
  }
  // Adopt: takes over a connected socket (closed by Close).
  void Adopt(int sock) {
    Close();
    _sock = sock;
  }
  void Close() {
    if (_sock >= 0) CloseSocket(_sock);
    _sock = -1;
  }

  bool SendBytes(const void* bytes, size_t n) {
    const uint8* p = static_cast<const uint8*>(bytes);
    while (n > 0) {
      const int32 w = SendData(_sock, p, static_cast<uint32>(n), true);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  bool Send(const Message& msg) {
    std::vector<uint8> frame(8 + msg.FlattenedSize());
    WriteLE32(frame.data(), msg.FlattenedSize());
    WriteLE32(frame.data() + 4, static_cast<uint32>(MESSAGE_ENCODING_DEFAULT));
    msg.Flatten(frame.data() + 8);
    return SendBytes(frame.data(), frame.size());
  }

  // Receive: the next Message, or a null reference on time-out, close or a bad frame. The frame's
  // encoding goes to optEncoding.
  MessageRef Receive(int timeoutMs = kTestTimeoutMs, uint32* optEncoding = nullptr) {
    uint8 header[8];
    if (!ReadExactly(header, 8, timeoutMs)) return MessageRef();
    const uint32 length = ReadLE32(header);
    if (length > 64 * 1024 * 1024) return MessageRef();
    ByteBufferRef body = GetByteBufferFromPool(length);
    if (!body.IsValid() || !ReadExactly(body->GetData(), length, timeoutMs)) return MessageRef();
    if (optEncoding != nullptr) *optEncoding = ReadLE32(header + 4);
    return _decoder.UnflattenMessage(body, header);
  }

  // ReceiveWhat: the next Message when it has what code what, else a null reference.
  MessageRef ReceiveWhat(uint32 what, int timeoutMs = kTestTimeoutMs) {
    MessageRef msg = Receive(timeoutMs);
    return (msg.IsValid() && msg->what == what) ? msg : MessageRef();
  }

  // Sync: pings and collects everything that arrives before the pong (replies keep their order,
  // so this is all that was queued for this client before the ping was handled). False when the
  // pong does not come.
  bool Sync(std::vector<MessageRef>* optBefore = nullptr) {
    Message ping(PR_COMMAND_PING);
    if (ping.AddString("sync", "sync") != B_NO_ERROR || !Send(ping)) return false;
    while (true) {
      MessageRef msg = Receive();
      if (!msg.IsValid()) return false;
      if (msg->what == PR_RESULT_PONG && msg->HasName("sync")) return true;
      if (optBefore != nullptr) optBefore->push_back(msg);
    }
  }

  // WaitForClose: true when the server closes the connection within the time.
  bool WaitForClose(int timeoutMs = kTestTimeoutMs) {
    uint8 byte;
    while (true) {
      pollfd p = {_sock, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      const ssize_t r = recv(_sock, &byte, 1, 0);
      if (r <= 0) return true;
    }
  }

  int GetSocket() const { return _sock; }

 private:
  bool ReadExactly(uint8* buf, uint32 n, int timeoutMs) {
    while (n > 0) {
      pollfd p = {_sock, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      const ssize_t r = recv(_sock, buf, n, 0);
      if (r <= 0) return false;
      buf += r;
      n -= static_cast<uint32>(r);
    }
    return true;
  }

  int _sock = -1;
  MessageIOGateway _decoder;
};

// ControlSession: runs the function whose address an 'exec' Message carries (in "fn", int64) on
// the server's thread and answers 'done'; a 'quit' Message ends the server. Test programs only:
// the address is trusted because the client is the same process.
class ControlSession : public AbstractReflectSession {
 public:
  using ServerFunction = std::function<void(ReflectServer&)>;
  const char* GetTypeName() const override { return "Control Session"; }
  void MessageReceivedFromGateway(const MessageRef& msg, void*) override {
    if (!msg.IsValid()) return;
    if (msg->what == kTestQuitWhat) {
      EndServer();
      return;
    }
    int64 address;
    if (msg->what != kTestExecWhat || msg->FindInt64("fn", address) != B_NO_ERROR) return;
    (*reinterpret_cast<ServerFunction*>(static_cast<intptr_t>(address)))(*GetOwner());
    (void)AddOutgoingMessage(GetMessageFromPool(kTestDoneWhat));
  }
};

// ExecOnServer: runs fn on the server's thread through the control session that control talks
// to, and waits until it has run. fn, and whatever it refers to, lives on the caller's stack, so
// this never returns while the server could still run it: a loop that is merely slow (a loaded
// machine, a sanitizer build) is waited for; one that closed the control connection will not run
// it (false); one that stays silent for two minutes ends the test program.
inline bool ExecOnServer(FramedTestClient& control, const ControlSession::ServerFunction& fn) {
  ControlSession::ServerFunction copy = fn;
  Message exec(kTestExecWhat);
  if (exec.AddInt64("fn", static_cast<int64>(reinterpret_cast<intptr_t>(&copy))) != B_NO_ERROR ||
      !control.Send(exec)) {
    return false;
  }
  for (int waited = 0; waited < 120; waited++) {
    pollfd p = {control.GetSocket(), POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    MessageRef reply = control.Receive();
    if (!reply.IsValid()) return false;
    if (reply->what == kTestDoneWhat) return true;
  }
  fprintf(stderr, "The server's loop did not run a test function within two minutes.\n");
  abort();
}

// StorageServer: a ReflectServer with a storage factory (the given one, or a plain
// StorageReflectSessionFactory) on a port the system chooses and a control session on a socket
// pair, run on its own thread between Start and Stop.
class StorageServer {
 public:
  StorageServer() = default;
  ~StorageServer() { Stop(); }

  // Start: configureState (when given) fills the central state before the loop runs.
  bool Start(const ReflectSessionFactoryRef& optFactory = ReflectSessionFactoryRef(),
             const std::function<void(Message&)>& configureState = nullptr) {
    if (configureState) configureState(_server.GetCentralState());
    ReflectSessionFactoryRef storage = optFactory;
    if (!storage.IsValid()) storage.SetRef(new StorageReflectSessionFactory);
    if (_server.PutAcceptFactory(0, storage) != B_NO_ERROR) return false;
    _storagePort = storage->GetPort();
    // The control session sits on one end of a socket pair, so it needs no port of its own.
    int serverEnd = -1;
    int testEnd = -1;
    if (CreateConnectedSocketPair(serverEnd, testEnd, true) != B_NO_ERROR) return false;
    _control.Adopt(testEnd);
    if (_server.AddNewSession(AbstractReflectSessionRef(new ControlSession), serverEnd) !=
        B_NO_ERROR) {
      CloseSocket(serverEnd);
      return false;
    }
    _thread = std::thread([this]() { (void)_server.ServerProcessLoop(); });
    _running = true;
    return true;
  }

  // RunOnServer: runs fn on the server's thread and waits until it has run.
  bool RunOnServer(const ControlSession::ServerFunction& fn) { return ExecOnServer(_control, fn); }

  // WithSession: runs fn on the server's thread with the storage session of that ID; false when
  // there is none.
  bool WithSession(const String& id, const std::function<void(StorageReflectSession&)>& fn) {
    bool found = false;
    const bool ran = RunOnServer([&](ReflectServer& server) {
      AbstractReflectSessionRef ref = server.GetSession(id.Cstr());
      StorageReflectSession* s = dynamic_cast<StorageReflectSession*>(ref.GetItemPointer());
      if (s == nullptr) return;
      found = true;
      fn(*s);
    });
    return ran && found;
  }

  void Stop() {
    if (!_running) return;
    Message quit(kTestQuitWhat);
    (void)_control.Send(quit);
    _thread.join();
    _running = false;
    _server.Cleanup();
  }

  // After Stop, the server's state can be read from the test's thread.
  ReflectServer& GetServer() { return _server; }
  uint16 GetStoragePort() const { return _storagePort; }

 private:
  ReflectServer _server{nullptr};
  std::thread _thread;
  bool _running = false;
  uint16 _storagePort = 0;
  FramedTestClient _control;
};

// Value: a 'data' Message holding v as the int32 field of that name.
inline MessageRef Value(int32 v, const char* field = "v") {
  MessageRef msg = GetMessageFromPool(FourCC("data"));
  if (msg.IsValid()) (void)msg->AddInt32(field, v);
  return msg;
}

// ConnectClient: connects client to server's storage port and returns the session's ID (the last
// clause of "!Root" in its get-parameters reply), empty on failure.
inline String ConnectClient(StorageServer& server, FramedTestClient& client) {
  if (!client.Connect(server.GetStoragePort())) return String();
  Message get(PR_COMMAND_GETPARAMETERS);
  if (!client.Send(get)) return String();
  MessageRef reply = client.ReceiveWhat(PR_RESULT_PARAMETERS);
  const char* root;
  if (!reply.IsValid() || reply->FindString(PR_NAME_SESSION_ROOT, root) != B_NO_ERROR) {
    return String();
  }
  return String(root).Substring("/");
}

// SubscribeQuietly: client subscribes to pattern (with a filter archive when given) without
// being sent the current data, and waits until the server has taken it. False on failure.
inline bool SubscribeQuietly(FramedTestClient& client, const char* pattern,
                             const MessageRef& optFilter = MessageRef()) {
  Message set(PR_COMMAND_SETPARAMETERS);
  const String name = String(PR_NAME_SUBSCRIBE_PREFIX) + pattern;
  const status_t added =
      optFilter.IsValid() ? set.AddMessage(name, optFilter) : set.AddBool(name, true);
  return added == B_NO_ERROR && set.AddBool(PR_NAME_SUBSCRIBE_QUIETLY, true) == B_NO_ERROR &&
         client.Send(set) && client.Sync();
}

// ConnectSubscribers: count new clients connected to server, each subscribed quietly to
// pattern, appended to out. False when one fails.
inline bool ConnectSubscribers(StorageServer& server, int count, const char* pattern,
                               std::vector<std::unique_ptr<FramedTestClient>>& out) {
  for (int i = 0; i < count; i++) {
    out.emplace_back(new FramedTestClient);
    if (!out.back()->Connect(server.GetStoragePort()) || !SubscribeQuietly(*out.back(), pattern)) {
      return false;
    }
  }
  return true;
}

}  // namespace testing
}  // namespace korvel

#endif
