// SysexKZ700CueProjectIOGateway.h: the gateway on cued's link to the hub. Outgoing, it frames the
// raw items of a 'CPrd' Message as checksummed sysexes (the session's own sending queues finished
// buffers directly). Incoming, it reads every message the frames, the hub or the simulated frame
// send to cued and turns it into an action of the frame session: the frames' log lines, their
// hardware description, flash file transfers, batch checksum failures, project-check answers,
// window, layout, selection and custom-button requests for the consoles, voice-training values,
// multitrack daemon messages, track-from-top requests and the console alias table.
//
// Byte n of a received message is the n-th byte after F0 (byte 0 the manufacturer 0x1F, byte 1
// 0x7E, byte 2 the subsystem, byte 3 the target); the framing has checked and removed the
// checksum. Numbers: 14 bits are two bytes, low 7 bits first; "5 groups" is a 32-bit value in
// five 7-bit groups, least significant first. Texts end at their NUL or at the message end.
// Anything too short, of another mode, subsystem or command is ignored without a word.
//
// One thread, the server loop's. The session owns the gateway and outlives it.
#ifndef VEXO_CUED_SYSEXKZ700CUEPROJECTIOGATEWAY_H
#define VEXO_CUED_SYSEXKZ700CUEPROJECTIOGATEWAY_H

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/message/Message.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

class SysexKZ700CueProjectSession;

// The kinds of file a frame keeps in its flash.
constexpr korvel::int32 FLASH_KIND_BOOT_SCRIPT = 0;
constexpr korvel::int32 FLASH_KIND_PROJECT = 1;
constexpr korvel::int32 FLASH_KIND_HTML_ARCHIVE = 2;
constexpr korvel::int32 FLASH_KIND_UNMANAGED_PROJECT = 3;
// The largest flash file taken: a bigger announcement is refused before anything is allocated.
constexpr korvel::uint32 FLASH_FILE_MAX_BYTES = 16 * 1024 * 1024;

// GetFlashKindName: "Boot Script", "Project File", "HTML ZIP File" or "Unknown File".
const char* GetFlashKindName(korvel::int32 kind);
// GetFlashKindCode: the what code a file of that kind must hold ('CdIu', 'CueJ', 'CdIw'); 0 for
// a kind whose content cued does not take.
korvel::uint32 GetFlashKindCode(korvel::int32 kind);

// The host-protocol commands the frames send to cued.
enum : korvel::uint8 {
  CUE_FRAME_UPDATE_CUE_SUBCUES = 'P',
  CUE_FRAME_UPDATE_SUBCUE = 'Q',
  CUE_FRAME_WINDOW_BY_TYPE = 'R',
  CUE_FRAME_WINDOW_BY_NAME = 'S',
  CUE_FRAME_SELECTION = 'T',
  CUE_FRAME_CAPTURE_WINDOW = 'U',
  CUE_FRAME_FLASH_BEGINS = 'V',
  CUE_FRAME_FLASH_LOW_BITS = 'W',
  CUE_FRAME_FLASH_HIGH_BITS = 'X',
  CUE_FRAME_FLASH_ENDS = 'Y',
  CUE_FRAME_BATCH_CHECKSUM_FAILED = 'Z',
  CUE_FRAME_VOICE_TRAINING = '[',
  CUE_FRAME_SAVE_TO_FLASH = '\\',
  CUE_FRAME_LOAD_FROM_FLASH = ']',
  CUE_FRAME_PROJECT_PONG = '^',
  CUE_FRAME_TAPELOOM_MESSAGE = '_',
  CUE_FRAME_TRACK_FROM_TOP = '`',
  CUE_FRAME_TAPELOOM_PONG = 'a',
  CUE_FRAME_OPEN_LAYOUT = 'b',
  CUE_FRAME_ALIASES = 'c',
  CUE_FRAME_CUSTOM_BUTTON = 'd',
};
// The system-subsystem commands: log lines (debug, info) and the hardware description.
constexpr korvel::uint8 CUE_FRAME_LOG_DEBUG = 0;
constexpr korvel::uint8 CUE_FRAME_LOG_INFO = 1;
constexpr korvel::uint8 CUE_FRAME_HARDWARE_INFO = 0x25;

// The console messages the frame requests become.
constexpr korvel::uint32 CUE_CONSOLE_OPEN_WINDOW = korvel::FourCC("Cret");
constexpr korvel::uint32 CUE_CONSOLE_OPEN_WINDOW_BY_NAME = korvel::FourCC("Creu");
constexpr korvel::uint32 CUE_CONSOLE_SELECT = korvel::FourCC("Crev");
constexpr korvel::uint32 CUE_CONSOLE_WINDOW_DETAILS = korvel::FourCC("Crew");
constexpr korvel::uint32 CUE_CONSOLE_CAPTURE_DETAILS = korvel::FourCC("Crex");
constexpr korvel::uint32 CUE_CONSOLE_HARDWARE_INFO = korvel::FourCC("Cre{");
constexpr korvel::uint32 CUE_CONSOLE_CUSTOM_BUTTON = 0x43726582;  // 'Cre' and the byte 0x82
// The capture window's type code and the action that opens it.
constexpr korvel::int32 CUE_CAPTURE_WINDOW_TYPE = 0x76787745;  // 'vxwE'
constexpr korvel::int8 CUE_CAPTURE_WINDOW_ACTION = 3;
// The only outgoing Message the gateway frames: raw sysex bodies under "rd".
constexpr korvel::uint32 CUE_RAW_SYSEX_MESSAGE = korvel::FourCC("CPrd");
constexpr const char* CUE_NAME_RAW_SYSEX = "rd";

class SysexKZ700CueProjectIOGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  // session: the owner every message is handed to (not owned; may be null for a bare gateway,
  // which then acts on nothing).
  explicit SysexKZ700CueProjectIOGateway(SysexKZ700CueProjectSession* session);
  // Drops the flash file being received.
  ~SysexKZ700CueProjectIOGateway() override;

  // SysexReceived: one message from the hub link, acted on as the file comment says. Always 0.
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* bytes,
                         uint32 count, int32 mode, uint64* timeStamp) override;

  // ParseMessage: a 'CPrd' Message: each 'RAWT' item of "rd", in order, becomes one checksummed
  // sysex (the item is the body between F0 and the checksum) on the normal queue. -1 at once when
  // queuing fails; a buffer that cannot be had is remembered as -1 and the rest still go. Every
  // other Message is dropped (0).
  status_t ParseMessage(const korvel::MessageRef& msg) override;

  // EndSysexReceivedBatch: the base's end; then the log lines of the read go into the project
  // log as one insert, and, when there were any, one push of the subscription updates of every
  // storage session.
  void EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver& receiver) override;

  // IsPushPending: whether this read has log lines, so that its end pushes.
  bool IsPushPending() const { return _pushPending || _logRequest.IsValid(); }
  korvel::int32 GetFlashKind() const { return _flashKind; }
  const korvel::ByteBuffer& GetFlashBuffer() const { return _flashBuffer; }

 private:
  // LogLineReceived: the line's entry joins the read's log insert (FlushLogLines runs it).
  void LogLineReceived(const uint8* bytes, uint32 count);
  void FlushLogLines();
  void HostCommandReceived(uint8 command, const uint8* bytes, uint32 count);
  // The console-bound requests: each builds one message and sends it to every address the
  // client alias at bytes 5 to 16 resolves to; nothing when a field cannot be added.
  void WindowByTypeRequested(const uint8* bytes, uint32 count);
  void WindowByNameRequested(const uint8* bytes, uint32 count);
  void SelectionRequested(const uint8* bytes, uint32 count);
  void CaptureWindowRequested(const uint8* bytes, uint32 count);
  void CustomButtonRequested(const uint8* bytes, uint32 count);
  void LayoutRequested(const uint8* bytes, uint32 count);
  void SendToAliasedConsoles(const uint8* alias, const korvel::MessageRef& msg);
  void BatchChecksumFailed(uint8 frame, uint8 batch);
  // The flash file transfer, one file at a time from 'V' to 'Y'.
  void FlashFileBegins(uint8 kind, uint32 size);
  void FlashLowBits(uint8 kind, uint32 offset, const uint8* data, uint32 n);
  void FlashHighBits(uint8 kind, uint32 offset, const uint8* data, uint32 n);
  void FlashFileEnds(uint8 kind, uint32 checksum);
  void DispatchFlashFile(korvel::int32 kind);
  void EndFlashTransfer();

  SysexKZ700CueProjectSession* _session;
  bool _pushPending;
  korvel::MessageRef _logRequest;
  korvel::ByteBuffer _flashBuffer;
  korvel::int32 _flashKind;
};

using SysexKZ700CueProjectIOGatewayRef = korvel::Ref<SysexKZ700CueProjectIOGateway>;

}  // namespace vexo

#endif
