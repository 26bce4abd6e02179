// WebServePages.h: the status web server's built-in pages, which talk to the sysex hub: the
// frames' status in a long and a short form, a live list of the frames' alerts, and a way to
// send one system-exclusive message to the frames, with the pieces they are made of.
#ifndef FILEWEBSERVE_WEBSERVEPAGES_H
#define FILEWEBSERVE_WEBSERVEPAGES_H

#include "filewebserve/WebServe.h"
#include "korvel/util/String.h"

namespace webserve {

using korvel::uint16;

// The hub the pages connect to (host-order address and port); 127.0.0.1:2980 at the start.
void SetHubAddress(uint32 hostIP, uint16 port);
uint16 GetHubPort();

// The most alerts pages that run at once over every process that shares the slots.
constexpr uint32 MAX_ALERTS_PAGES = 3;
// SetAlertsSlotsFile: a descriptor of an open file on whose first MAX_ALERTS_PAGES bytes the
// running alerts pages hold record locks (released by the system when a process ends); shared
// by the workers that inherit it. -1 (the start): the pages run without a limit.
void SetAlertsSlotsFile(int fd);

// The handlers, registered as "/status", "/smallstatus", "/alerts" and "/sysex".
void cgi_frames_status(int sock, const char* path);
void cgi_frames_small_status(int sock, const char* path);
void cgi_watch_alerts(int sock, const char* path);
void cgi_send_sysex(int sock, const char* path);

// WriteSysex: F0, the body, its checksum and F7 to the hub in one write; when echoSock is not
// -1, first F0, each body byte and the checksum as "%02X," and then F7 to it.
void WriteSysex(int hubSock, const uint8* body, uint32 count, int echoSock);

// ChooseFrames: the frames a page's query chooses, bit f - 1 for frame f (1 to 32), with the
// list of the chosen numbers appended to listText (" 2, 5"). all := whether the query chose every
// frame (no "?", or a query that begins with "all"), with no list.
uint32 ChooseFrames(const char* path, bool& all, korvel::String& listText);
// FrameBit: the chosen-frame bit that frame number k of a reply counts for.
inline uint32 FrameBit(uint32 k) { return 1u << (k % 32); }

// ParseSysexQuery: the body the send page sends for the path's query (from its "?" on): runs of
// hexadecimal digits as bytes (low 8 bits), F0 to F6 restarting the body, at most
// MAX_SENT_SYSEX bytes, a trailing checksum and F7 dropped. Answers the count.
constexpr uint32 MAX_SENT_SYSEX = 2048;
uint32 ParseSysexQuery(const char* query, uint8* out);

// SysexSplitter: the hub's bytes as messages: bytes before an F0 are dropped; after it, the
// bytes up to the next F7 (not kept) or up to MAX_MESSAGE bytes form one message, whose bytes are
// the body and the checksum. Allocates nothing.
class SysexSplitter {
 public:
  static constexpr uint32 MAX_MESSAGE = 1024;
  using Callback = void (*)(const uint8* message, uint32 length, void* userData);
  void Feed(const uint8* bytes, uint32 count, Callback callback, void* userData);

 private:
  uint8 _message[MAX_MESSAGE];
  uint32 _length = 0;
  bool _inMessage = false;
};

// FormatStatusValues: the values of a status reply message as the long (or short) page shows
// them, appended to out. message: the reply as SysexSplitter gives it (1F 7E 00 3E k 21 ...).
void FormatStatusValues(const uint8* message, uint32 length, bool shortForm, korvel::String& out);

// FormatAlert: the line of an alert message of a chosen frame ("HH:MM:SS KZ k ALERT: text\r\n",
// the text HTML-escaped) for the local time whenMicros, appended to out; false when the message
// is no alert. frameBit := the bit of its frame.
bool FormatAlert(const uint8* message, uint32 length, uint64 whenMicros, korvel::String& out,
                 uint32& frameBit);

}  // namespace webserve

#endif
