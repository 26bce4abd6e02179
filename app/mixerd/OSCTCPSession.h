// OSCTCPSession.h: OSC over TCP. Every accepted connection on mixerd's OSC port gets one
// OSCTCPSession from an OSCTCPSessionFactory. On the stream each packet, in both directions, is
// its length as a big-endian 32-bit word followed by that many bytes (at most 2048) of one OSC
// message or bundle. Received packets go into the shared receive library; their method calls are
// carried out on the session that received them (the packet carries the session's numeric ID as
// its ip and 0 as its port), so replies go back on the same stream. Subscriptions are the
// session's own: changed values are collected per control point and sent as "/got" messages
// whenever the stream has nothing else queued, so a slow reader gets fewer, fresher values.
//
// A length above 2048 or of 0 ends the session. At most kOSCTCPMaxQueuedBytes of packets wait
// for the stream; past that the session is ended (a client that never reads cannot make the
// server hold unbounded memory).
//
// One thread, mixerd's server loop.
#ifndef VEXO_MIXERD_OSCTCPSESSION_H
#define VEXO_MIXERD_OSCTCPSESSION_H

#include "app/mixerd/OSCSession.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// The most packet bytes one TCP session may have waiting to be written.
constexpr uint32 kOSCTCPMaxQueuedBytes = 1024 * 1024;

// OSCTCPFramer: the length-word framing of the input side, fed bytes from any source (the
// session's stream, a fuzzer). One packet at a time.
class OSCTCPFramer {
 public:
  // The result of Feed.
  enum Result { kNeedMore, kPacket, kTooLarge, kEmpty, kNoBuffer };

  // Takes bytes from data (at most size), stopping after a complete packet or an error; used
  // receives how many were taken. kPacket: TakePacket holds it, with ip as its ip and port 0.
  // After an error the framer must be Reset before it is fed again.
  Result Feed(const char* data, uint32 size, uint32 ip, uint32& used);
  // The completed packet; the framer starts on the next length word.
  OSCPacketBufferRef TakePacket();
  // Drops a partial packet and starts on a new length word.
  void Reset();
  // The length word received last, and the body bytes of it received (for log lines).
  uint32 GetLength() const { return _length; }
  uint32 GetBodyReceived() const { return _bodyReceived; }

 private:
  uint8 _lengthBytes[4] = {0, 0, 0, 0};
  uint32 _lengthReceived = 0;
  uint32 _length = 0;
  uint32 _bodyReceived = 0;
  OSCPacketBufferRef _packet;
};

class OSCTCPSession : public OSCSession {
 public:
  OSCTCPSession();
  ~OSCTCPSession() override;

  // ---- Session
  bool HasBytesToOutput() const override;
  int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;
  int32 DoOutput(uint32 maxBytes) override;
  const char* GetTypeName() const override { return "OSC/TCP"; }
  const char* GetTargetName() const { return "OSC/TCP"; }

  // ---- The transport's operations: the session subscribes for itself.
  status_t OSCSubscribe(const ControlPointAddressSetRef& set, uint32 ip, uint16 port) override;
  status_t OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32 ip, uint16 port) override;
  status_t OSCUnsubscribeAll(uint32 ip, uint16 port) override;
  void HeardFromClient(uint32, uint16) override {}
  IControlPointValueSubscriber* GetClientSubscriber(uint32, uint16) override { return this; }

  // The latest value of every subscribed point that changed since the last "/got" went out.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  uint32 GetNumericID() const { return _numericID; }
  uint32 GetNumPendingUpdates() const { return _pending.GetNumItems(); }
  uint32 GetQueuedBytes() const { return _queuedBytes; }

 protected:
  // Counts the packet against kOSCTCPMaxQueuedBytes; past it, logs once and ends the session.
  void QueuePacket(const OSCPacketBufferRef& packet) override;

 private:
  uint32 _numericID;
  OSCTCPFramer _framer;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _pending;
  // Output: how much of the head packet's length word and body has been written.
  uint8 _outLength[4] = {0, 0, 0, 0};
  uint32 _outLengthSent = 0;
  uint32 _outBodySent = 0;
  uint32 _queuedBytes = 0;
  bool _overflowed = false;
};

// OSCTCPSessionFactory: a new OSCTCPSession for every accepted connection.
class OSCTCPSessionFactory : public korvel::ReflectSessionFactory {
 public:
  // Null after the out-of-memory line (the server then refuses the connection).
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostIP) override;
};

// PutOSCTCPSessionFactory: an OSCTCPSessionFactory on port (not 0) of server, behind the
// allow-list area areaName when that is not empty. 0 or -1 (the caller logs).
status_t PutOSCTCPSessionFactory(korvel::ReflectServer& server, uint16 port,
                                 const korvel::String& areaName);

}  // namespace vexo

#endif
