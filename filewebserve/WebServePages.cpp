/*
 * Builds HTML pages out of an exchange with a sysex hub. A page handler writes its page head to
 * the browser's socket, evaluates the query, connects to the hub and sends framed messages through
 * WriteSysex. For status and alerts, the bytes that come back run through a SysexSplitter, whose
 * callback receives the page's struct as userData, filters by message code and frame bit, and
 * writes the formatted text to the browser at once. The send page reads nothing back. The hub
 * address and the slots descriptor are process-wide and are read when a page connects or takes a
 * slot, so they must be set before that.
 */
#include "filewebserve/WebServePages.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace webserve {

using korvel::String;

namespace {

uint32 gHubIP = 0x7F000001;
uint16 gHubPort = 2980;
int gAlertsSlotsFile = -1;

// The hub's frame id of the frame simulator, whose status shows values 2 to 12 only.
constexpr uint32 SIMULATOR_FRAME = 56;
// The time the status pages wait for their frames.
constexpr uint64 STATUS_WAIT_MICROS = 5000000;

// Bodies only: WriteSysex adds F0, the checksum and F7. The status and alerts pages send this one
// first on a new hub connection.
const uint8 kClientTypeCommand[] = {0x1F, 0x7E, 0x30, 0x3F, 0x00, 0x01, 0x00, 0x00};
// The last byte, 21, is also the code that HandleStatusMessage looks for at m[5] of a reply.
const uint8 kStatusRequest[] = {0x1F, 0x7E, 0x00, 0x3F, 0x21};

void Write(int sock, const String& text) {
  (void)web_socket_write(sock, text.Cstr(), text.Length());
}

// Formats into a 256-byte buffer, so a piece longer than 255 characters is cut; text of unknown
// length, such as the path or an alert's text, goes through AppendHtmlEscaped instead.
void AppendFormat(String& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(String& out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  (void)vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  out += buf;
}

int ConnectToHub() { return korvel::Connect(gHubIP, gHubPort); }

// IsReplyFrom: whether message begins 1F 7E 00 3E k <code> and is longer than minLength.
bool IsFrameMessage(const uint8* m, uint32 length, uint8 code, uint32 minLength) {
  // The length test comes first and short-circuits the rest: the callers pass 5 or 6, so m[5] is
  // read only when it exists.
  return length > minLength && m[0] == 0x1F && m[1] == 0x7E && m[2] == 0x00 && m[3] == 0x3E &&
         m[5] == code;
}

struct ValueStyle {
  const char* longLabel;
  const char* shortLabel;  // null: not on the short page
  char kind;               // '%' percent, 'l' link, 'm' latency, 'u' count, 't' temperature,
                           // '+' and '-' voltages, 'h' hidden
};

// A row's index is the value's position in a status reply, so moving or removing a row shifts the
// labels of the values after it. The simulator's range 2 to 12 counts these rows too: Prev Link to
// Dcc2.
const ValueStyle kValueStyles[] = {
    {"DSP  Usage", "DSP", '%'},
    {"DMEM Usage", "DMEM", '%'},
    {"Prev Link", "Prev", 'l'},
    {"Next Link", "Next", 'l'},
    {"Control Latency", "Latency", 'm'},
    {"Mix Points Used", "MixPoints", 'u'},
    {"Front Temperature", "Front", 't'},
    {"Back  Temperature", "Back", 't'},
    {"Vcc1", nullptr, '+'},
    {"Vcc2", nullptr, '+'},
    {"Vcc3", nullptr, '-'},
    {"Dcc1", nullptr, '+'},
    {"Dcc2", nullptr, '+'},
    {"Project Checksum", nullptr, 'h'},
    {"Config Checksum", nullptr, 'u'},
    {"Boot ID", nullptr, 'u'},
    {"Subscription Count", nullptr, 'u'},
};
constexpr uint32 NUM_VALUE_STYLES = sizeof(kValueStyles) / sizeof(kValueStyles[0]);

// Scales a raw value by its kind: latency 60 / 6.0 gives 10.00ms, temperature 2512 / 100.0 gives
// 25.12. As v is unsigned, the minus of a '-' voltage comes from the format: 1200 prints as
// -12.00.
void AppendValue(String& out, char kind, unsigned v, bool shortForm) {
  switch (kind) {
    case '%':
      AppendFormat(out, "%u%%", v);
      break;
    case 'l': {
      static const char* const kLong[] = {"No Link (black)", "Trouble (red)", "Working (green)",
                                          "Syncing (orange)"};
      static const char* const kShort[] = {"NoLink!", "Trouble", "Working", "Syncing"};
      if (v < 4) {
        out += shortForm ? kShort[v] : kLong[v];
      } else {
        AppendFormat(out, "%u???", v);
      }
      break;
    }
    case 'm':
      AppendFormat(out, "%.02fms", v / 6.0);
      break;
    case 't':
      AppendFormat(out, "%.02f&deg;C", v / 100.0);
      break;
    case '+':
      AppendFormat(out, "+%.2f", v / 100.0);
      break;
    case '-':
      AppendFormat(out, "-%.2f", v / 100.0);
      break;
    default:
      AppendFormat(out, "%u", v);
      break;
  }
}

// StatusPage: what one status page (long or short) needs while it receives.
struct StatusPage {
  int sock;
  bool shortForm;
  // Bits of the frames that have yet to answer; the receive loop ends when none is left.
  uint32 awaited;
};

void HandleStatusMessage(const uint8* m, uint32 length, void* userData) {
  StatusPage& page = *static_cast<StatusPage*>(userData);
  if (!IsFrameMessage(m, length, 0x21, 5)) return;
  // The reply's number k is one less than the frame's number in the query: k = 4 gives bit 4,
  // which "?5" sets, and the page prints it as Frame 5.
  const uint32 bit = FrameBit(m[4]);
  if ((page.awaited & bit) == 0) return;
  // Clearing the bit lets a frame print once: a second reply, or another k with the same remainder
  // by 32 (24 and 56), is ignored from here on.
  page.awaited &= ~bit;
  String out;
  const bool simulator = m[4] == SIMULATOR_FRAME;
  if (page.shortForm) {
    if (simulator) {
      out += "<b>kzpraxemu:</b>";
    } else {
      AppendFormat(out, "<b>Frame %i:</b>", m[4] + 1);
    }
  } else if (simulator) {
    out += "<pre><hr><b>Data for kzpraxemu:</b><p>";
  } else {
    AppendFormat(out, "<pre><hr><b>Data for Frame %i:</b><p>", m[4] + 1);
  }
  FormatStatusValues(m, length, page.shortForm, out);
  out += page.shortForm ? "<br>" : "</pre>\r\n";
  Write(page.sock, out);
}

// WriteFrameChoice: the page's opening text for its frames; the chosen frames' mask.
uint32 WriteFrameChoice(int sock, const char* path, const char* allText, const char* someText) {
  bool all = false;
  String list;
  const uint32 mask = ChooseFrames(path, all, list);
  if (all) {
    (void)web_socket_write_string(sock, allText);
  } else {
    String out(someText);
    out += list;
    out += "</i>";
    Write(sock, out);
  }
  return mask;
}

void RunStatusPage(int sock, const char* path, bool shortForm) {
  String head(
      "Content-type: text/html\r\n\r\n"
      "<head><title>KZ-700 System Status</title>\r\n"
      "<meta http-equiv=\"Refresh\" content=\"30;");
  // The refresh target is the request's own path, so the reload keeps the same choice of frames.
  // Escaping turns its quotes into entities, so they can't end the attribute.
  AppendHtmlEscaped(head, path, static_cast<uint32>(strlen(path)));
  head += "\">\r\n</head>\r\n<body>\r\n";
  Write(sock, head);
  // Building page already writes to the socket, because WriteFrameChoice sends the notice; this
  // must therefore stay after the head. A query that chooses nothing gives mask 0, and the loop
  // below then reads nothing.
  StatusPage page = {sock, shortForm,
                     WriteFrameChoice(sock, path, "<i>Getting status of all frames...</i>",
                                      "<i>Getting status of frame")};
  if (shortForm) (void)web_socket_write_string(sock, "<br>");
  const int hub = ConnectToHub();
  if (hub < 0) {
    (void)web_socket_write_string(sock,
                                  "<i>Error, couldn't connect to kztcpcomd!</i></body>\r\n");
    return;
  }
  WriteSysex(hub, kClientTypeCommand, sizeof(kClientTypeCommand), -1);
  WriteSysex(hub, kStatusRequest, sizeof(kStatusRequest), -1);
  // One deadline covers the whole wait, so a stream of replies can't extend it. With all frames
  // chosen the mask starts as FFFFFFFF, so unless 32 different bits are answered, the loop runs
  // until the deadline, a stop request or the loss of the hub.
  const uint64 deadline = korvel::GetRunTime64() + STATUS_WAIT_MICROS;
  SysexSplitter splitter;
  uint8 buf[2048];
  while (page.awaited != 0 && !WEBSERVE_StopRequested()) {
    const uint64 now = korvel::GetRunTime64();
    if (now >= deadline) break;
    pollfd p = {hub, POLLIN, 0};
    // Rounded up to whole milliseconds: 1 microsecond left gives 1, while rounding down would give
    // 0 and make poll return at once.
    const int ready = poll(&p, 1, static_cast<int>((deadline - now + 999) / 1000));
    // A signal leads back to the loop's head, where the stop request is checked and the remaining
    // time computed anew.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const int32 got = web_socket_read(hub, buf, sizeof(buf));
    if (got <= 0) break;
    // One read can hold part of a message or several; the splitter keeps the partial one for the
    // next turn, so it must live outside the loop.
    splitter.Feed(buf, static_cast<uint32>(got), HandleStatusMessage, &page);
  }
  (void)web_socket_write_string(sock, shortForm ? "<i>End of Report</i>"
                                                : "<p><hr><i>End of Report</i>");
  korvel::CloseSocket(hub);
  (void)web_socket_write_string(sock, "</body>\r\n");
}

// AlertsPage: what one alerts page needs while it receives.
struct AlertsPage {
  int sock;
  uint32 chosen;
};

void HandleAlertMessage(const uint8* m, uint32 length, void* userData) {
  AlertsPage& page = *static_cast<AlertsPage*>(userData);
  String line;
  uint32 bit = 0;
  // FormatAlert sets bit only when it returns true, so it has to stand on the left of the &&.
  if (FormatAlert(m, length, korvel::GetCurrentTime64(0), line, bit) && (page.chosen & bit) != 0) {
    Write(page.sock, line);
  }
}

// TakeAlertsSlot: locks a free slot byte of the shared file; the slot, -1 when all are held,
// or MAX_ALERTS_PAGES when there is no limit.
int TakeAlertsSlot() {
  if (gAlertsSlotsFile < 0) return static_cast<int>(MAX_ALERTS_PAGES);
  // F_SETLK doesn't wait: a byte locked by another process fails at once and the next one is
  // tried. POSIX record locks belong to the process, so the limit works between processes.
  for (uint32 i = 0; i < MAX_ALERTS_PAGES; i++) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(i);
    // Exactly one byte: a length of 0 would lock from l_start to the end of the file and take the
    // later slots with it.
    lock.l_len = 1;
    if (fcntl(gAlertsSlotsFile, F_SETLK, &lock) == 0) return static_cast<int>(i);
  }
  return -1;
}

void ReleaseAlertsSlot(int slot) {
  // MAX_ALERTS_PAGES is the slot number for running without a limit and -1 means that none was
  // taken; neither has a lock to give back.
  if (gAlertsSlotsFile < 0 || slot < 0 || slot >= static_cast<int>(MAX_ALERTS_PAGES)) return;
  struct flock lock = {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  (void)fcntl(gAlertsSlotsFile, F_SETLK, &lock);
}

void WatchAlerts(int sock, int hub, uint32 chosen) {
  AlertsPage page = {sock, chosen};
  SysexSplitter splitter;
  uint8 buf[2048];
  while (!WEBSERVE_StopRequested()) {
    pollfd p[2] = {{sock, POLLIN, 0}, {hub, POLLIN, 0}};
    // No timeout: a quiet page sleeps here, and a stop request is noticed when data or a signal
    // wakes the poll.
    const int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Any event counts, not just POLLIN: a hang-up or an error can come without it, and the read
    // then reports the end. Testing POLLIN alone could leave poll returning at once, over and
    // over.
    if (p[0].revents != 0) {
      // The browser sends nothing more that matters: its bytes are dropped; its end ends the page.
      if (web_socket_read(sock, buf, sizeof(buf)) <= 0) break;
    }
    if (p[1].revents != 0) {
      const int32 got = web_socket_read(hub, buf, sizeof(buf));
      if (got <= 0) break;
      splitter.Feed(buf, static_cast<uint32>(got), HandleAlertMessage, &page);
    }
  }
}

}  // namespace

void SetHubAddress(uint32 hostIP, uint16 port) {
  gHubIP = hostIP;
  gHubPort = port;
}

uint16 GetHubPort() { return gHubPort; }

void SetAlertsSlotsFile(int fd) { gAlertsSlotsFile = fd; }

void WriteSysex(int hubSock, const uint8* body, uint32 count, int echoSock) {
  // A longer body is cut, not refused; both buffers below are sized for the cut count.
  if (count > MAX_SENT_SYSEX) count = MAX_SENT_SYSEX;
  const uint8 checksum = tqserverd::TQSysexMessageIOGateway::CalculateChecksum(body, count);
  if (echoSock >= 0) {
    // Three characters a byte: in a full body F0 and its comma take 3, the 2,048 bytes 6,144, and
    // the checksum with F7 5, so 6,152 and the terminator fit into 6,154. That is why n can add
    // snprintf's results unchecked.
    char echo[(MAX_SENT_SYSEX + 3) * 3 + 1];
    uint32 n = 0;
    n += static_cast<uint32>(snprintf(echo + n, sizeof(echo) - n, "F0,"));
    for (uint32 i = 0; i < count; i++) {
      n += static_cast<uint32>(snprintf(echo + n, sizeof(echo) - n, "%02X,", body[i]));
    }
    n += static_cast<uint32>(snprintf(echo + n, sizeof(echo) - n, "%02X,F7", checksum));
    (void)web_socket_write(echoSock, echo, n);
  }
  uint8 framed[MAX_SENT_SYSEX + 3];
  framed[0] = 0xF0;
  memcpy(framed + 1, body, count);
  framed[count + 1] = checksum;
  framed[count + 2] = 0xF7;
  (void)web_socket_write(hubSock, framed, count + 3);
}

// Walks the query with q on the separator before a number. For "?2,5" it steps onto 2, sets bit 1,
// skips to the comma, steps onto 5 and sets bit 4, which gives the mask 12 hex.
uint32 ChooseFrames(const char* path, bool& all, String& listText) {
  const char* q = strchr(path, '?');
  all = q == nullptr || strncmp(q + 1, "all", 3) == 0;
  if (all) return 0xFFFFFFFF;
  uint32 mask = 0;
  while (*q != '\0') {
    // Moves off the "?" or the comma, or just one character on when the last attempt gave no
    // frame: in "(3)" the bracket reads as 0 and the next step finds 3.
    q++;
    // A decimal number as the C library reads one: blanks, a sign, digits (held below overflow).
    const char* p = q;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    while (*p >= '0' && *p <= '9') {
      // Further digits are consumed but no longer added, so value stays below ten million.
      if (value < 1000000) value = value * 10 + (*p - '0');
      p++;
    }
    if (negative) value = -value;
    if (value >= 1 && value <= 32) {
      const uint32 bit = 1u << (value - 1);
      // A repeated frame stays out of the list as well, which keeps the query's order: "5,2,5"
      // lists " 5, 2". The mask is still 0 at the first entry, which therefore gets no comma.
      if ((mask & bit) == 0) {
        AppendFormat(listText, "%s %i", (mask == 0) ? "" : ",", static_cast<int>(value));
        mask |= bit;
      }
      while (*q != '\0' && *q != ',') q++;
    }
  }
  return mask;
}

uint32 ParseSysexQuery(const char* query, uint8* out) {
  uint32 count = 0;
  const char* p = query;
  // The count test also keeps the writes inside out, which must have room for MAX_SENT_SYSEX
  // bytes.
  while (*p != '\0' && count < MAX_SENT_SYSEX) {
    if (!isxdigit(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    uint32 value = 0;
    for (; isxdigit(static_cast<unsigned char>(*p)); p++) {
      const char c = *p;
      const uint32 digit = (c <= '9') ? static_cast<uint32>(c - '0')
                                      : static_cast<uint32>((c | 0x20) - 'a' + 10);
      // Only the last two digits of a run survive: 1234 ends as 34.
      value = ((value << 4) | digit) & 0xFF;
    }
    // What was collected before a new start is thrown away, and the start byte itself isn't
    // stored, since WriteSysex adds its own F0: 11,F3,22,33 leaves 22 33.
    if (value >= 0xF0 && value <= 0xF6) {
      count = 0;
    } else {
      out[count++] = static_cast<uint8>(value);
    }
  }
  // The byte before a final F7 is taken for the checksum and goes with it, as WriteSysex computes
  // a new one. A lone F7 has no such byte and is kept as body.
  if (count >= 2 && out[count - 1] == 0xF7) count -= 2;
  return count;
}

// State is kept between calls, so a message may be split anywhere across reads. The callback gets
// a pointer into _message, which the next message overwrites; it must use or copy the bytes before
// it returns.
void SysexSplitter::Feed(const uint8* bytes, uint32 count, Callback callback, void* userData) {
  for (uint32 i = 0; i < count; i++) {
    const uint8 b = bytes[i];
    if (!_inMessage) {
      if (b == 0xF0) {
        _inMessage = true;
        _length = 0;
      }
      continue;
    }
    if (b != 0xF7) _message[_length++] = b;
    // Tested right after storing, so _length never passes MAX_MESSAGE.
    if (b == 0xF7 || _length == MAX_MESSAGE) {
      _inMessage = false;
      callback(_message, _length, userData);
    }
  }
}

void FormatStatusValues(const uint8* m, uint32 length, bool shortForm, String& out) {
  // Keeps the unsigned length - 6 below from wrapping round to a huge count.
  if (length < 6) return;
  const bool simulator = m[4] == SIMULATOR_FRAME;
  // Two bytes a value; the checksum is the odd byte that the division drops: two values make 6 + 4
  // + 1 = 11 bytes, and 5 / 2 = 2.
  const uint32 count = (length - 6) / 2;
  for (uint32 i = 0; i < count; i++) {
    if (simulator && (i < 2 || i > 12)) continue;
    const ValueStyle* style = (i < NUM_VALUE_STYLES) ? &kValueStyles[i] : nullptr;
    // Low seven bits first: 300 arrives as 44 and 2, and 44 + 128 * 2 = 300.
    const unsigned v = m[6 + 2 * i] + 128u * m[7 + 2 * i];
    if (shortForm) {
      if (style == nullptr || style->shortLabel == nullptr) continue;
      AppendFormat(out, " %s=", style->shortLabel);
      AppendValue(out, style->kind, v, true);
    } else {
      if (style != nullptr && style->kind == 'h') continue;
      AppendFormat(out, "   %s = ", (style != nullptr) ? style->longLabel : "???");
      AppendValue(out, (style != nullptr) ? style->kind : 'u', v, false);
      out += "\r\n";
    }
  }
}

bool FormatAlert(const uint8* m, uint32 length, uint64 whenMicros, String& out,
                 uint32& frameBit) {
  // More than 6 bytes are required because m[6], the text's length, is read below.
  if (!IsFrameMessage(m, length, 0x01, 6)) return false;
  frameBit = FrameBit(m[4]);
  const time_t seconds = static_cast<time_t>(whenMicros / 1000000);
  struct tm local = {};
  (void)localtime_r(&seconds, &local);
  AppendFormat(out, "%02i:%02i:%02i KZ %d ALERT: ", local.tm_hour, local.tm_min, local.tm_sec,
               m[4]);
  // The text is n characters from byte 7 on, never into the checksum or past the message's end.
  const uint32 available = (length >= 8) ? length - 8 : 0;
  uint32 n = m[6];
  if (n > available) n = available;
  AppendHtmlEscaped(out, reinterpret_cast<const char*>(m + 7), n);
  out += "\r\n";
  return true;
}

void cgi_frames_status(int sock, const char* path) { RunStatusPage(sock, path, false); }

void cgi_frames_small_status(int sock, const char* path) { RunStatusPage(sock, path, true); }

void cgi_watch_alerts(int sock, const char* path) {
  (void)web_socket_write_string(sock,
                                "Content-type: text/html\r\n\r\n"
                                "<head><title>KZ-700 System Alerts</title></head>\r\n"
                                "<body>\r\n");
  // Taken before connecting, so a refused page opens no hub connection. Once a slot is held, every
  // way out of this function has to release it.
  const int slot = TakeAlertsSlot();
  if (slot < 0) {
    (void)web_socket_write_string(
        sock,
        "<i>Too many alerts pages are open; close one and try again.</i></body>\r\n");
    return;
  }
  const uint32 chosen = WriteFrameChoice(sock, path, "<i>Monitoring alerts from all frames...</i>",
                                         "<p><i>Monitoring alerts from frame ");
  (void)web_socket_write_string(sock, "<hr>");
  const int hub = ConnectToHub();
  if (hub < 0) {
    (void)web_socket_write_string(sock,
                                  "<i>Error, couldn't connect to kztcpcomd!</i></body>\r\n");
    ReleaseAlertsSlot(slot);
    return;
  }
  WriteSysex(hub, kClientTypeCommand, sizeof(kClientTypeCommand), -1);
  (void)web_socket_write_string(sock, "<pre>");
  WatchAlerts(sock, hub, chosen);
  (void)web_socket_write_string(sock, "</pre>");
  korvel::CloseSocket(hub);
  (void)web_socket_write_string(sock, "</body>\r\n");
  ReleaseAlertsSlot(slot);
}

void cgi_send_sysex(int sock, const char* path) {
  (void)web_socket_write_string(sock,
                                "Content-type: text/html\r\n\r\n"
                                "<head><title>KZ-700 Send Sysex</title>\r\n"
                                "</head>\r\n"
                                "<body>\r\n");
  const char* query = strchr(path, '?');
  if (query == nullptr) {
    (void)web_socket_write_string(sock, "<i>Error, no sysex specified!</i></body>\r\n");
    return;
  }
  uint8 body[MAX_SENT_SYSEX];
  const uint32 count = ParseSysexQuery(query, body);
  const int hub = ConnectToHub();
  if (hub < 0) {
    (void)web_socket_write_string(sock, "<i>Error, couldn't connect to kztcpcomd!</i>");
  } else {
    (void)web_socket_write_string(sock, "<i>Sent Sysex:</i>&nbsp;<b>");
    // count is 0 when the query holds no hexadecimal digit; F0, a checksum and F7 are sent even
    // then.
    WriteSysex(hub, body, count, sock);
    (void)web_socket_write_string(sock, "</b>");
    korvel::CloseSocket(hub);
  }
  (void)web_socket_write_string(sock, "</body>\r\n");
}

}  // namespace webserve
