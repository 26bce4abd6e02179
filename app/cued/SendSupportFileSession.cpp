// Support-file transfers over TCP, UDP or as a Lemur project upload.
#include "app/cued/SendSupportFileSession.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cued/LemurRebootDetectSession.h"
#include "app/cued/LogClientSession.h"
#include "app/cued/UDPBroadcastSession.h"
#include "korvel/iogateway/RawDataMessageIOGateway.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::ByteBufferRef;
using korvel::int32;
using korvel::LOG_LEVEL_ERROR;
using korvel::status_t;
using korvel::String;
using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

namespace {

// Stores the high byte first whatever the machine's own byte order, one byte at a time, so the
// target needs no alignment but must have four bytes of room. For example, 268 becomes 00 00 01
// 0C.
void PutBigEndian32(uint8* at, uint32 value) {
  at[0] = static_cast<uint8>(value >> 24);
  at[1] = static_cast<uint8>(value >> 16);
  at[2] = static_cast<uint8>(value >> 8);
  at[3] = static_cast<uint8>(value);
}

}  // namespace

// Layout: bytes 0-3 the length of what follows, 4-11 the zero-padded address, 12-15 the type tag,
// 16-19 the blob size, and from 20 the elements and file bytes, zero-filled to a multiple of four.
// With 151 bytes of elements and a 100-byte file the blob is 251, the sum 271, the packet 272 and
// the leading length 268.
ByteBufferRef BuildLemurProjectPacket(const String& name, const uint8* data, uint32 size,
                                      uint32 oscIP, uint16 oscPort) {
  std::string elements("<RESET/><OSC request=\"1\">");
  if (oscIP != 0 && oscPort != 0) {
    // The longest text, with a 15-character address and a five-digit port, is 95 characters, so it
    // is not cut. Longer attributes need this size checked again.
    char target[160];
    (void)std::snprintf(target, sizeof(target),
                        "<OSC target=\"0\" name=\"Default\" ip=\"%s\" port=\"%u\" "
                        "flags=\"0\"/><SYNCHRO mode=\"0\"/>",
                        korvel::Inet_NtoA(oscIP).Cstr(), static_cast<unsigned>(oscPort));
    elements += target;
  }
  std::string title(name.Cstr());
  // The first match counts: "Stage.jzml" gives "Stage", "a.jzml.jzml" gives "a", and a name
  // without the suffix is kept whole.
  const size_t cut = title.find(".jzml");
  if (cut != std::string::npos) title.resize(cut);
  elements += "<PROJECT title=\"";
  // The title sits inside an attribute: a quote or bracket in a file name must not end it.
  AppendHtmlEscaped(title.c_str(), elements);
  elements += "\" version=\"1620\">\n";

  // The sums are made in 64 bits because a size close to the 32-bit limit would otherwise wrap to
  // a small number and pass the check below.
  const uint64_t blob = elements.size() + static_cast<uint64_t>(size);
  const uint64_t unpadded = 20 + blob;
  // Rounds up to the next multiple of four: 271 becomes 272, while 272 stays as it is.
  const uint64_t padded = (unpadded + 3) & ~static_cast<uint64_t>(3);
  if (padded > 0xFFFFFFFFu) return ByteBufferRef();
  ByteBufferRef packet = korvel::GetByteBufferFromPool(static_cast<uint32>(padded));
  if (!packet.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return packet;
  }
  uint8* out = packet->GetData();
  // These zeros are part of the format: they fill the address up to eight bytes, the type tag up
  // to four and the tail after the file. The writes below skip those places.
  std::memset(out, 0, static_cast<size_t>(padded));
  PutBigEndian32(out, static_cast<uint32>(padded - 4));
  std::memcpy(out + 4, "/jzml", 5);
  out[12] = ',';
  out[13] = 'b';
  // The blob size leaves out the tail padding, which lets the receiver tell the file's last byte
  // from the fill.
  PutBigEndian32(out + 16, static_cast<uint32>(blob));
  std::memcpy(out + 20, elements.data(), elements.size());
  // data may be null when size is 0, and memcpy must not be given a null pointer even for no
  // bytes.
  if (size > 0) std::memcpy(out + 20 + elements.size(), data, size);
  return packet;
}

// _noData is fixed here, from the caller's reference, because AttachedToServer later replaces
// _data with the wrapped packet, after which a placeholder upload can no longer be told from a
// real one. A valid buffer of zero bytes counts as data.
SendSupportFileSession::SendSupportFileSession(const String& name, unsigned long protocol,
                                               unsigned long ip, unsigned short port,
                                               const ByteBufferRef& data, unsigned long oscIP,
                                               unsigned short oscPort, bool notifyWhenSent)
    : _name(name),
      _protocol(static_cast<uint32>(protocol)),
      _ip(static_cast<uint32>(ip)),
      _port(port),
      _data(data),
      _oscIP(static_cast<uint32>(oscIP)),
      _oscPort(oscPort),
      _notifyWhenSent(notifyWhenSent),
      _noData(!data.IsValid()),
      _connected(false),
      _closed(false),
      _bytesSent(0) {}

String SendSupportFileSession::DestinationText() const { return korvel::Inet_NtoA(_ip); }

status_t SendSupportFileSession::AttachedToServer() {
  if (CueSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  if (_protocol != SUPPORT_FILE_PROTOCOL_TCP && _protocol != SUPPORT_FILE_PROTOCOL_LEMUR) {
    return B_NO_ERROR;  // UDP is sent by DoOutput itself; unknown forms fail there
  }
  // The packet takes the place of the file in _data, so HasBytesToOutput and CountSent measure
  // against the wrapped size, not the file's.
  if (_protocol == SUPPORT_FILE_PROTOCOL_LEMUR) {
    _data = _noData ? BuildLemurProjectPacket(_name, nullptr, 0, _oscIP, _oscPort)
                    : BuildLemurProjectPacket(_name, _data->GetData(), _data->GetSize(), _oscIP,
                                              _oscPort);
  }
  korvel::MessageRef msg = korvel::GetMessageFromPool(korvel::PR_COMMAND_RAW_DATA);
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  // For a Lemur upload this means that the packet could not be built, since a built one has at
  // least its header; that ends in the error below. For plain TCP an empty file is allowed and
  // needs no message.
  const bool empty = !_data.IsValid() || _data->GetSize() == 0;
  const bool queued =
      (_protocol == SUPPORT_FILE_PROTOCOL_TCP && empty) ||
      (!empty && msg.IsValid() && gateway.IsValid() &&
       msg->AddData(korvel::PR_NAME_RAW_DATA, korvel::TYPE_CODE_RAW, _data->GetData(),
                    _data->GetSize()) == B_NO_ERROR &&
       gateway->AddOutgoingMessage(msg) == B_NO_ERROR);
  if (!queued) {
    korvel::LogTime(LOG_LEVEL_ERROR,
                    "SendSupportFileSession:  Error enqueueing outgoing data for %s to %s!\n",
                    _name.Cstr(), DestinationText().Cstr());
    return B_ERROR;
  }
  return B_NO_ERROR;
}

bool SendSupportFileSession::ClientConnectionClosed() {
  // Set before anything else, so that a later DoOutput call, such as the server's last flush, logs
  // no error for a session already closed.
  _closed = true;
  // _connected keeps a refused or failed connect from scheduling a resend to a controller that
  // received nothing.
  if (_protocol == SUPPORT_FILE_PROTOCOL_LEMUR && !_noData && _connected) {
    korvel::AbstractReflectSessionRef keep;
    LemurRebootDetectSession* monitor = FindRebootMonitor(*this, keep);
    if (monitor != nullptr) monitor->ScheduleOSCResend(_ip, LEMUR_OSC_RESEND_DELAY);
  }
  const bool goes = CueSession::ClientConnectionClosed();
  // The device must see the end now, not when the last reference to this session goes (the
  // reboot monitor keeps one to its placeholder uploads).
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  if (goes && gateway.IsValid() && gateway->GetDataIO().IsValid()) {
    gateway->GetDataIO()->Shutdown();
  }
  return goes;
}

void SendSupportFileSession::AsyncConnectCompleted() {
  _connected = true;
  CueSession::AsyncConnectCompleted();
}

// Decides whether DoOutput gets called, and only DoOutput's -1 ends a finished transfer. So the
// cases with nothing to send, and an unknown protocol, must answer true or the session would stay
// for good.
bool SendSupportFileSession::HasBytesToOutput() const {
  const uint32 size = _data.IsValid() ? _data->GetSize() : 0;
  switch (_protocol) {
    case SUPPORT_FILE_PROTOCOL_TCP:
    case SUPPORT_FILE_PROTOCOL_LEMUR: {
      // With nothing to send at all the session still gets one output call, which ends it.
      const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
      return size == 0 || (gateway.IsValid() && gateway->HasBytesToOutput());
    }
    case SUPPORT_FILE_PROTOCOL_UDP:
      return size == 0 || _bytesSent < size;
    default:
      return true;
  }
}

// Takes the result of a write as it is; errors and zero are ignored. As each counted write adds at
// least one byte, the total equals the size just once, and the monitor is told once. For a Lemur
// upload the size is that of the whole packet.
void SendSupportFileSession::CountSent(int32 count) {
  if (count <= 0) return;
  _bytesSent += static_cast<uint32>(count);
  if (_notifyWhenSent && _data.IsValid() && _bytesSent == _data->GetSize()) {
    korvel::AbstractReflectSessionRef keep;
    LemurRebootDetectSession* monitor = FindRebootMonitor(*this, keep);
    if (monitor != nullptr) monitor->LemurHasBecomeAvailable(_ip);
  }
}

// Sends one datagram per call. A file of 3,200 bytes goes out as 1500, 1500 and 200; the first two
// calls return 1500, the third -1. A send that takes nothing returns 0 and leaves _bytesSent
// alone, so the next call tries the same piece again.
int32 SendSupportFileSession::DoOutputUDP() {
  const uint32 size = _data.IsValid() ? _data->GetSize() : 0;
  if (_bytesSent >= size) return -1;
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  const uint32 left = size - _bytesSent;
  const uint32 piece = (left < SUPPORT_FILE_UDP_CHUNK) ? left : SUPPORT_FILE_UDP_CHUNK;
  const int32 sent =
      korvel::SendDataUDP(sock, _data->GetData() + _bytesSent, piece, false, _ip, _port);
  if (sent < 0) return -1;
  CountSent(sent);
  // The last datagram is reported as -1 instead of its length, since that is what ends the
  // session; its bytes have already been counted.
  return (_bytesSent >= size) ? -1 : sent;
}

int32 SendSupportFileSession::DoOutput(uint32 maxBytes) {
  switch (_protocol) {
    case SUPPORT_FILE_PROTOCOL_TCP:
    case SUPPORT_FILE_PROTOCOL_LEMUR: {
      const int32 written = CueSession::DoOutput(maxBytes);
      CountSent(written);
      const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
      // Asked after the write, so it tells whether this call emptied the queue.
      const bool waiting = gateway.IsValid() && gateway->HasBytesToOutput();
      if (written < 0) {
        if (waiting && !_closed) {
          korvel::LogTime(LOG_LEVEL_ERROR, "Error, couldn't send TCP data to %s\n",
                          GetHostName().Cstr());
        }
        return -1;
      }
      // While the connect is still under way an empty queue is no reason to end: an empty TCP file
      // would otherwise close the session before the device had seen a connection.
      return (IsConnectingAsync() || waiting) ? written : -1;
    }
    case SUPPORT_FILE_PROTOCOL_UDP:
      return DoOutputUDP();
    default:
      if (!_closed) {  // not again for the server's last flush
        korvel::LogTime(LOG_LEVEL_ERROR,
                        "SendSupportFileSession:  Unknown protocol %lu for %s to %s!\n",
                        static_cast<unsigned long>(_protocol), _name.Cstr(),
                        DestinationText().Cstr());
      }
      return -1;
  }
}

korvel::AbstractMessageIOGatewayRef SendSupportFileSession::CreateGateway() {
  korvel::AbstractMessageIOGateway* gateway = new (std::nothrow) korvel::RawDataMessageIOGateway;
  if (gateway == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

korvel::DataIORef SendSupportFileSession::CreateDataIO(int socket) {
  return (_protocol == SUPPORT_FILE_PROTOCOL_UDP) ? NewUDPDataIO(socket)
                                                  : CueSession::CreateDataIO(socket);
}

}  // namespace vexo
