// The mixer control protocol end to end: a complete gateway on a real loopback TCP link to a
// small mixer server of the test's own, which answers subscriptions, writes and requests the
// way the mixer server does.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Fader;
using testing::Faders;
using testing::FloatValue;
using testing::RecordingSubscriber;

// Answers 'vxt1' with the values it knows (0 dB for the others), echoes 'vxt4' as 'vxr1' and
// answers 'vxt7' with 'vxr2' under the tag unchanged.
class MixerTestSession : public korvel::AbstractReflectSession {
 public:
  const char* GetTypeName() const override { return "MixerTestSession"; }
  // Runs on the server loop's thread. Replies are queued with AddOutgoingMessage in the order the
  // commands came in, which the test relies on when it expects the echo of a write before the
  // answer to a later request.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void*) override {
    switch (msg->what) {
      case MIXER_COMMAND_ADD_SUBSCRIPTION:
      case MIXER_COMMAND_REQUEST_VALUES: {
        ControlPointAddressSetRef addresses = GetAddressSet(*msg);
        if (!addresses()) return;
        ListValueSet values;
        ControlPointAddressSetIterator it;
        if (addresses->GetIterator(it) != 0) return;
        for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
          // One value is added per address, known or not, because the two sets of the reply are
          // matched by position.
          const ControlPointValue* known = _values.GetValue(*a);
          (void)values.AddValue(known ? *known : FloatValue(0.0f));
        }
        // Both commands get the same address and value sets back; the reply code and the copied
        // tag are what tell a request's answer from a subscription's first values.
        const bool isRequest = (msg->what == MIXER_COMMAND_REQUEST_VALUES);
        korvel::MessageRef reply =
            MakeSetsCommand(isRequest ? MIXER_REPLY_REQUEST_RESULTS : MIXER_REPLY_VALUES_UPDATED,
                            addresses(), &values);
        korvel::String tag;
        if (isRequest && msg->FindString(MIXER_FIELD_TAG, tag) == 0)
          (void)reply->AddString("k", tag);
        (void)AddOutgoingMessage(reply);
        break;
      }
      case MIXER_COMMAND_SET_VALUES: {
        // The values are stored before the echo is queued, so a later request in this session
        // reads what was written.
        ControlPointAddressSetRef addresses = GetAddressSet(*msg);
        ControlPointValueSetRef values = GetValueSet(*msg);
        if (!addresses() || !values()) return;
        (void)UnpackAddressValuePairs(*addresses, *values, _values, 1000);
        (void)AddOutgoingMessage(
            MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, addresses(), values()));
        break;
      }
      default:
        commandsSeen++;
        break;
    }
  }
  std::atomic<int> commandsSeen{0};

 private:
  // Belongs to one session, so a new connection starts again with 0 dB everywhere.
  AddressValueTable _values;
};

class MixerTestFactory : public korvel::ReflectSessionFactory {
 public:
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String&) override {
    return korvel::AbstractReflectSessionRef(new MixerTestSession);
  }
};

// Ends its loop at the first pulse after Stop.
class TestServer : public korvel::ReflectServer {
 public:
  // Asking for another pulse shortly after now keeps the loop waking up without traffic, so that
  // Pulse gets to see _stop.
  uint64 GetPulseTime(uint64 now, uint64) override { return now + 10000; }
  void Pulse(uint64, uint64) override {
    if (_stop) EndServer();
  }
  // Set by the test thread and read by the server loop's thread, hence atomic.
  std::atomic<bool> _stop{false};
};

// The console's side of the link: a framed message stream on a non-blocking socket that the
// test thread pumps, handing what arrives to the gateway in received batches.
class ClientLink : public INetworkTransmitter, public korvel::AbstractGatewayMessageReceiver {
 public:
  status_t Connect(uint16 port) {
    _socket = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port);
    if (_socket < 0) return -1;
    _io.SetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(_socket, false)));
    return 0;
  }
  void Attach(CompleteControlPointValueUpdateGateway* gateway) { _gateway = gateway; }

  void BeginNetworkSendBatch(NetworkLinkTag) override {}
  void EndNetworkSendBatch(NetworkLinkTag) override {}
  // Only queues the message; its bytes leave when PumpUntil calls DoOutput. A foreign tag or a
  // closed link is refused.
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    if (tag != kMixerLinkTag || _socket < 0) return -1;
    return _io.AddOutgoingMessage(msg);
  }
  bool IsOutputQueueEmpty(NetworkLinkTag) const override { return !_io.HasBytesToOutput(); }

  // The begin and end calls are passed on so that the gateway can treat the messages of one
  // DoInput as one received batch.
  void BeginMessageReceivedFromGatewayBatch() override {
    _gateway->BeginNetworkReceiveBatch(kMixerLinkTag);
  }
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void*) override {
    (void)_gateway->MessageReceivedFromNetwork(msg, kMixerLinkTag);
  }
  void EndMessageReceivedFromGatewayBatch() override {
    _gateway->EndNetworkReceiveBatch(kMixerLinkTag);
  }

  // Pumps the link until cond holds; false after about five seconds.
  bool PumpUntil(const std::function<bool()>& cond) {
    // 500 rounds of at most 10 ms each. Pending gateway data is generated before the poll, so that
    // messages it queues are already counted when the poll flags are chosen.
    for (int i = 0; i < 500; i++) {
      if (cond()) return true;
      if (_gateway->HasPendingData()) _gateway->GeneratePendingData();
      // POLLOUT is requested only while bytes wait. An idle socket is nearly always writable, so
      // asking for it each time would end the polls at once and use up the 500 rounds long before
      // five seconds.
      pollfd p{_socket, static_cast<short>(POLLIN | (_io.HasBytesToOutput() ? POLLOUT : 0)), 0};
      (void)poll(&p, 1, 10);
      if (_io.HasBytesToOutput() && _io.DoOutput() < 0) return false;
      if ((p.revents & POLLIN) != 0 && _io.DoInput(*this) < 0) return false;
    }
    // One last look, since the final round may have brought what cond waits for.
    return cond();
  }

  // Resetting _socket makes SendMessageToNetwork refuse whatever is sent after this.
  void Close() {
    if (_io.GetDataIO()()) _io.GetDataIO()->Shutdown();
    _socket = -1;
  }

 private:
  korvel::MessageIOGateway _io;
  int _socket = -1;
  CompleteControlPointValueUpdateGateway* _gateway = nullptr;
};

class MixerLoopbackTest : public ::testing::Test {
 protected:
  // The factory is in place before the loop thread starts, and the port is read back from it
  // because 0 was passed in. The link gets its gateway before ConnectedToNetwork, as received
  // messages are handed on through that pointer.
  void SetUp() override {
    server.SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
    korvel::ReflectSessionFactoryRef factory(new MixerTestFactory);
    ASSERT_EQ(0, server.PutAcceptFactory(0, factory));
    port = factory->GetPort();
    ASSERT_NE(0, port);
    loop = std::thread([this] { (void)server.ServerProcessLoop(); });
    ASSERT_EQ(0, link.Connect(port));
    link.Attach(&gateway);
    gateway.ConnectedToNetwork(kMixerLinkTag);
  }
  // The gateway shuts down while its link is still open. The server is cleaned up only after the
  // join, when no other thread uses it; joinable is false if SetUp failed before it started the
  // thread.
  void TearDown() override {
    gateway.GatewayShutdown();
    link.Close();
    server._stop = true;
    if (loop.joinable()) loop.join();
    server.Cleanup();
  }

  TestServer server;
  std::thread loop;
  uint16 port = 0;
  ClientLink link;
  // Declared after link, whose address it takes, so it is destroyed first.
  CompleteControlPointValueUpdateGateway gateway{nullptr, &link, kMixerLinkTag, 100};
};

// Follows fader 7 through a whole session: first value from the server, local write, tagged
// request, then loss of the link. The update counts run 150, 151, 152, one more for the local
// write and one for its echo.
TEST_F(MixerLoopbackTest, SubscriptionsWritesAndRequestsTravelTheRealLink) {
  RecordingSubscriber meter(&gateway), writer(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 150), &meter));
  ASSERT_TRUE(link.PumpUntil([&] { return meter.updates.size() == 150; }));
  EXPECT_EQ(FloatValue(0.0f), meter.updates[0].value);
  EXPECT_GE(meter.completions, 1);

  SingleValueSet level(FloatValue(-12.0f));
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(7, 1), level, &writer, 0));
  // No pumping happened since the write, so this update was delivered inside SetControlPointValues
  // and not by the server.
  ASSERT_EQ(151u, meter.updates.size());
  EXPECT_TRUE(meter.updates.back().fromLocal);

  ASSERT_EQ(0,
            gateway.RequestControlPointValues(
                "level of 7", ControlPointAddressSetRef(new ListAddressSet(Fader(7))), 0, &writer));
  ASSERT_TRUE(link.PumpUntil([&] { return writer.results.size() == 1; }));
  EXPECT_EQ("level of 7", writer.results[0].tag);
  EXPECT_TRUE(writer.results[0].hasSets);
  // The server's echo of the write arrived as a server update, flushed before the answer.
  ASSERT_EQ(152u, meter.updates.size());
  // Write and request share one TCP stream, so the echo has arrived by the time the answer is in.
  EXPECT_FALSE(meter.updates.back().fromLocal);
  EXPECT_EQ(FloatValue(-12.0f), *gateway.GetSubscribedLocalValue(Fader(7)));

  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  // Losing the link reaches the subscriber as an unset value, so it does not go on showing the
  // last level.
  EXPECT_EQ(CPV_TYPE_UNSET, meter.updates.back().value.GetType());
  EXPECT_FALSE(gateway.IsConnected());
}

}  // namespace
}  // namespace vexo
