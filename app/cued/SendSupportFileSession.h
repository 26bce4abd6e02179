// SendSupportFileSession.h: one transfer of a project's support file to a device, in one of three
// forms: plain TCP (the bytes as they are), UDP (datagrams of at most 1,500 bytes to the device's
// address and port) or TCP wrapped as a Lemur project upload (one OSC message "/jzml" holding a
// blob: the reset, OSC target and project elements, then the file's bytes). The session lives
// until its bytes are out (or its connection fails); the server then ends it. When a wrapped
// upload with real data closes, the reboot monitor is asked to have mixerd resend its OSC state to
// the controller two seconds later.
//
// One thread, the server loop's; the sessions find each other by their nodes ("lemurreboot").
#ifndef VEXO_CUED_SENDSUPPORTFILESESSION_H
#define VEXO_CUED_SENDSUPPORTFILESESSION_H

#include "app/cued/CueServer.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

// The transfer forms.
constexpr korvel::uint32 SUPPORT_FILE_PROTOCOL_TCP = 0;
constexpr korvel::uint32 SUPPORT_FILE_PROTOCOL_UDP = 1;
constexpr korvel::uint32 SUPPORT_FILE_PROTOCOL_LEMUR = 2;
// The largest datagram of a UDP transfer.
constexpr korvel::uint32 SUPPORT_FILE_UDP_CHUNK = 1500;
// How long after a Lemur upload closes its OSC state is resent, in microseconds.
constexpr korvel::uint64 LEMUR_OSC_RESEND_DELAY = 2000000;

// BuildLemurProjectPacket: the upload packet for a Lemur project called name (its title is the
// name up to its first ".jzml") holding the size file bytes at data (may be null when size is 0).
// The OSC target and SYNCHRO elements are written only when oscIP and oscPort are both non-zero.
// A null reference when memory runs out.
korvel::ByteBufferRef BuildLemurProjectPacket(const korvel::String& name, const korvel::uint8* data,
                                              korvel::uint32 size, korvel::uint32 oscIP,
                                              korvel::uint16 oscPort);

class SendSupportFileSession : public CueSession {
 public:
  // protocol: one of the SUPPORT_FILE_PROTOCOL codes; ip and port: the device (host order); data
  // may be null (no data); oscIP and oscPort: the OSC target a Lemur project is given;
  // notifyWhenSent: report the controller as back online once every byte is out.
  SendSupportFileSession(const korvel::String& name, unsigned long protocol, unsigned long ip,
                         unsigned short port, const korvel::ByteBufferRef& data,
                         unsigned long oscIP, unsigned short oscPort, bool notifyWhenSent);
  ~SendSupportFileSession() override = default;

  // AttachedToServer: the storage attach; for TCP and Lemur uploads the bytes (wrapped first for
  // a Lemur) queued as one raw-data message. -1 (logged) when they cannot be queued.
  korvel::status_t AttachedToServer() override;
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}
  // ClientConnectionClosed: marks the session closed; a Lemur upload of real data that had
  // connected schedules the OSC-state resend. Then the base (true: the session goes).
  bool ClientConnectionClosed() override;
  void AsyncConnectCompleted() override;
  bool HasBytesToOutput() const override;
  bool IsReadyForInput() const override { return false; }
  // DoOutput: writes; -1 once everything is out (the session then ends), on a write error and
  // for an unknown protocol (both logged).
  korvel::int32 DoOutput(korvel::uint32 maxBytes) override;
  // CreateGateway: a raw-data gateway without chunk limits.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  // CreateDataIO: a non-blocking UDP stream for UDP transfers, TCP for the rest.
  korvel::DataIORef CreateDataIO(int socket) override;
  const char* GetTypeName() const override { return "Send Support File"; }

  const korvel::String& GetName() const { return _name; }
  korvel::uint32 GetProtocol() const { return _protocol; }
  korvel::uint32 GetDestinationIP() const { return _ip; }
  korvel::uint16 GetDestinationPort() const { return _port; }
  // The bytes to send: after AttachedToServer, for a Lemur upload, the wrapped packet.
  const korvel::ByteBufferRef& GetData() const { return _data; }
  bool WasConnected() const { return _connected; }
  bool IsClosed() const { return _closed; }
  korvel::uint32 GetBytesSent() const { return _bytesSent; }

 private:
  korvel::int32 DoOutputUDP();
  void CountSent(korvel::int32 count);
  korvel::String DestinationText() const;

  korvel::String _name;
  korvel::uint32 _protocol;
  korvel::uint32 _ip;
  korvel::uint16 _port;
  korvel::ByteBufferRef _data;
  korvel::uint32 _oscIP;
  korvel::uint16 _oscPort;
  bool _notifyWhenSent;
  bool _noData;
  bool _connected;
  bool _closed;
  korvel::uint32 _bytesSent;
};

using SendSupportFileSessionRef = korvel::Ref<SendSupportFileSession>;

}  // namespace vexo

#endif
