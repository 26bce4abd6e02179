// MixerdTestSupport.h: what the tests of the mixer server classes share: a mixer server run on its
// own thread with a client factory on a free loopback port and a control session through which a
// test runs code on the loop's thread, message builders of the mixer protocol, and readers of the
// replies. For test programs only.
#ifndef VEXO_MIXERD_MIXERDTESTSUPPORT_H
#define VEXO_MIXERD_MIXERDTESTSUPPORT_H

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/mixerd/HostMixerSession.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServer.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/util/SetsCommand.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace testing {

using korvel::testing::FramedTestClient;

// A mixer server whose mixer session a test may choose.
class TestMixerServer : public MixerServer {
 public:
  using SessionMaker = std::function<korvel::AbstractReflectSessionRef()>;
  TestMixerServer(int frameSocket, SessionMaker maker)
      : MixerServer(korvel::String(), korvel::String("test"), frameSocket, 0, 0, 0, 0, 0),
        _maker(std::move(maker)) {}

 protected:
  korvel::AbstractReflectSessionRef CreateMixerSession() override {
    return _maker ? _maker() : MixerServer::CreateMixerSession();
  }

 private:
  SessionMaker _maker;
};

// The mixer server of a test, on its own thread between Start and Stop, with a client factory on
// 127.0.0.1 and a port the system chooses.
class MixerServerThread {
 public:
  struct Options {
    bool hostMode = true;
    uint64 serverID = 4242;
    MixerServerTimings timings;
    int frameSocket = -1;
    TestMixerServer::SessionMaker maker;
    uint32 maxOutputQueueBytes = korvel::KORVEL_DEFAULT_MAX_OUTPUT_QUEUE_BYTES;
  };

  MixerServerThread() = default;
  ~MixerServerThread() { Stop(); }

  bool Start() { return Start(Options()); }
  bool Start(const Options& options) {
    korvel::SetLocalHostIPOverride(korvel::KORVEL_LOOPBACK_IP);
    _server.reset(new TestMixerServer(options.frameSocket, options.maker));
    _server->SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
    _factory = new MixerClientSessionFactory(options.hostMode, options.serverID, options.timings);
    _factory->SetMaxOutputQueueBytes(options.maxOutputQueueBytes);
    if (_server->PutAcceptFactory(0, korvel::ReflectSessionFactoryRef(_factory)) !=
        korvel::B_NO_ERROR) {
      return false;
    }
    _port = _factory->GetPort();
    int serverEnd = -1;
    int testEnd = -1;
    if (korvel::CreateConnectedSocketPair(serverEnd, testEnd, true) != korvel::B_NO_ERROR) {
      return false;
    }
    _control.Adopt(testEnd);
    if (_server->AddNewSession(
            korvel::AbstractReflectSessionRef(new korvel::testing::ControlSession), serverEnd) !=
        korvel::B_NO_ERROR) {
      korvel::CloseSocket(serverEnd);
      return false;
    }
    _thread = std::thread([this] {
      _result = _server->ServerProcessLoop();
      _finished = true;
    });
    _running = true;
    return true;
  }

  // RunOnServer: fn on the loop's thread; false when the loop did not run it.
  bool RunOnServer(const std::function<void(korvel::ReflectServer&)>& fn) {
    return korvel::testing::ExecOnServer(_control, fn);
  }

  // The number of sessions of a type, counted on the loop's thread (-1 when that failed).
  template <typename T>
  int CountSessions() {
    int n = 0;
    if (!RunOnServer([&](korvel::ReflectServer& server) {
          auto it = server.GetSessions();
          for (const korvel::AbstractReflectSessionRef* s; (s = it.GetNextValue()) != nullptr;) {
            if (dynamic_cast<T*>(s->GetItemPointer()) != nullptr) n++;
          }
        })) {
      return -1;
    }
    return n;
  }

  // WaitForLoopEnd: whether the loop ended by itself within the time.
  bool WaitForLoopEnd(int timeoutMs = 5000) {
    return korvel::testing::WaitFor([this] { return _finished.load(); }, timeoutMs / 10, 10);
  }

  void Stop() {
    if (!_running) return;
    if (!_finished) {
      korvel::Message quit(korvel::testing::kTestQuitWhat);
      (void)_control.Send(quit);
    }
    _thread.join();
    _running = false;
    _server->Cleanup();
    _control.Close();
  }

  uint16 GetPort() const { return _port; }
  MixerClientSessionFactory* GetFactory() const { return _factory; }
  MixerServer& GetServer() { return *_server; }
  status_t GetResult() const { return _result; }

 private:
  std::unique_ptr<TestMixerServer> _server;
  MixerClientSessionFactory* _factory = nullptr;
  std::thread _thread;
  std::atomic<bool> _finished{false};
  bool _running = false;
  uint16 _port = 0;
  status_t _result = korvel::B_ERROR;
  FramedTestClient _control;
};

// (Input, Level, i) and its neighbours of the test tables.
inline ControlPointAddress Level(int16 i) { return Fader(i); }
inline ControlPointAddress Select(int16 i) { return ControlPointAddress(kz::Input, kz::Select, i); }

inline ListAddressSet Addresses(std::initializer_list<ControlPointAddress> list) {
  ListAddressSet set;
  for (const ControlPointAddress& a : list) (void)set.AddAddress(a);
  return set;
}
inline ListValueSet Values(std::initializer_list<ControlPointValue> list) {
  ListValueSet set;
  for (const ControlPointValue& v : list) (void)set.AddValue(v);
  return set;
}

// A sets command of the mixer protocol (either set may be null).
inline korvel::MessageRef Command(uint32 what, const IControlPointAddressSet* addresses,
                                  const IControlPointValueSet* values = nullptr) {
  korvel::MessageRef msg = MakeSetsCommand(what, addresses, values);
  return msg.IsValid() ? msg : korvel::GetMessageFromPool(what);
}

inline korvel::MessageRef Request(const char* tag, const IControlPointAddressSet* addresses) {
  korvel::MessageRef msg = Command(MIXER_COMMAND_REQUEST_VALUES, addresses);
  (void)msg->AddString(MIXER_FIELD_TAG, tag);
  return msg;
}

// A client of the test server: the framed client with the waits the mixer tests need.
class MixerTestClient : public FramedTestClient {
 public:
  bool Send(const korvel::MessageRef& msg) { return FramedTestClient::Send(*msg); }
  using FramedTestClient::Send;

  // ConnectFrom: connects to 127.0.0.1:port from the local address from (host order), with a
  // receive buffer of receiveBuffer bytes when that is not 0.
  bool ConnectFrom(uint16 port, uint32 from, uint32 receiveBuffer = 0) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return false;
    Adopt(sock);
    if (receiveBuffer != 0) (void)korvel::SetSocketReceiveBufferSize(sock, receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(korvel::KORVEL_LOOPBACK_IP);
    return bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
  }

  // NextWhat: the next message of code what, dropping the others; null on time-out.
  korvel::MessageRef NextWhat(uint32 what, int timeoutMs = korvel::testing::kTestTimeoutMs) {
    while (true) {
      korvel::MessageRef msg = Receive(timeoutMs);
      if (!msg.IsValid() || msg->what == what) return msg;
    }
  }

  // Subscribe: 'vxt1' and the first 'vxr1' that follows.
  korvel::MessageRef Subscribe(const IControlPointAddressSet& addresses) {
    if (!Send(Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &addresses))) return korvel::MessageRef();
    return NextWhat(MIXER_REPLY_VALUES_UPDATED);
  }

  // Ask: 'vxt7' under tag and its 'vxr2'.
  korvel::MessageRef Ask(const IControlPointAddressSet& addresses, const char* tag = "t") {
    if (!Send(Request(tag, &addresses))) return korvel::MessageRef();
    return NextWhat(MIXER_REPLY_REQUEST_RESULTS);
  }
};

// The values that a reply pairs with its addresses (a value set may repeat without end).
inline std::vector<ControlPointValue> AllValuesOf(const korvel::Message& msg) {
  return ValuesOf(msg, static_cast<uint32>(AddressesOf(msg).size()));
}

// The value a reply gives address, unset when it names no such address.
inline ControlPointValue ValueAt(const korvel::Message& msg, const ControlPointAddress& address) {
  const std::vector<ControlPointAddress> addresses = AddressesOf(msg);
  const std::vector<ControlPointValue> values = AllValuesOf(msg);
  for (size_t i = 0; i < addresses.size() && i < values.size(); i++) {
    if (addresses[i] == address) return values[i];
  }
  return ControlPointValue();
}

}  // namespace testing
}  // namespace vexo

#endif
