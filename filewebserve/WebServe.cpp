/*
 * Answers one HTTP request per connection and relies on closing the socket to mark the end of the
 * reply. The accept loop hands each admitted socket to a chain: the request is read and parsed
 * under a deadline, then offered to the registered handlers, the in-memory pages and the folder
 * roots in that order. A link in the chain returns 0 once it has taken the request, and the first
 * 0 ends the search; if none does, the 404 page goes out. A process-wide stop flag, set from the
 * signal handler, ends the accept loop and cuts short waits that a signal interrupts.
 */
#include "filewebserve/WebServe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace webserve {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_WARNING;

namespace {

// Shared by every context in the process and never cleared here, so once a stop signal has arrived
// a later WEBSERVE_Run returns without accepting.
volatile sig_atomic_t gStopRequested = 0;

void StopHandler(int) { gStopRequested = 1; }

// The block size of file answers: one send per block.
constexpr uint32 FILE_BLOCK_BYTES = 16384;

// RemainingMillis: the poll time left before deadline (0 for none: -1, wait for ever).
int RemainingMillis(uint64 deadline) {
  if (deadline == 0) return -1;
  const uint64 now = korvel::GetRunTime64();
  if (now >= deadline) return 0;
  // Rounds up, so that 1 microsecond left gives (1 + 999) / 1000 = 1 ms; rounding down would give
  // 0 and report a timeout before the deadline.
  const uint64 ms = (deadline - now + 999) / 1000;
  return (ms > INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

void WriteNotFoundPage(int sock, const char* path) {
  korvel::String page(
      "HTTP/1.0 404 File Not Found\r\n"
      "Content-type: text/html\r\n\r\n"
      "<html><head><title>Netspool</title><H1>File/Command [");
  // The path is text chosen by the client, so it must be escaped before it goes into the page.
  AppendHtmlEscaped(page, path, static_cast<uint32>(strlen(path)));
  page +=
      "] Not Found</H1></head>"
      "<body>Available special Netspool commands include:<ol>"
      "<li>status?[all|(id,id,...)]       (check frame(s) status)</li>"
      "<li>smallstatus?[all|(id,id,...)]  (as above, but smaller format)</li>"
      "<li>sysex?[F0],1F,7E,...,[CK],[F7] (send a sysex to frame(s))</li>"
      "<li>:8000                          (show current contents of system log)</li>"
      "</ol></body></html>";
  (void)web_socket_write(sock, page.Cstr(), page.Length());
}

// IsBelow: whether the real path lies inside the real folder (not the folder itself).
bool IsBelow(const char* real, const char* folder) {
  // A matching prefix is not enough: with folder "/srv/web", the file "/srv/website/a" matches the
  // first 8 characters, but the next one is "s" and not "/", so it is refused. A folder that
  // itself ends in "/", such as the file system root, already holds the separator and only needs
  // something after it.
  const size_t n = strlen(folder);
  if (strncmp(real, folder, n) != 0) return false;
  if (n > 0 && folder[n - 1] == '/') return real[n] != '\0';
  return real[n] == '/' && real[n + 1] != '\0';
}

}  // namespace

WebServeContext* WEBSERVE_Create() {
  WebServeContext* context = new (std::nothrow) WebServeContext;
  if (context == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return context;
}

void WEBSERVE_Destroy(WebServeContext* context) { delete context; }

bool WEBSERVE_AddCGI(WebServeContext* context, const char* name, CGIHandler handler) {
  if (context == nullptr || name == nullptr || handler == nullptr) return false;
  // Names are not checked for duplicates; the lookup runs from index 0, so the earliest
  // registration of a name wins.
  return context->cgis.AddTail(WebServeCGI{name, handler}) == B_NO_ERROR;
}

status_t WEBSERVE_AddFile(WebServeContext* context, const char* name, const char* contentType,
                          const uint8* bytes, uint32 length) {
  if (context == nullptr || name == nullptr || contentType == nullptr ||
      (bytes == nullptr && length > 0)) {
    return B_ERROR;
  }
  return context->files.AddTail(WebServeFile{name, contentType, bytes, length});
}

void WEBSERVE_SetRoot(WebServeContext* context, uint32 index, const char* root) {
  if (context != nullptr && index < WEBSERVE_NUM_ROOTS) context->roots[index] = root;
}

void WEBSERVE_InstallStopHandler(bool withHangUp) {
  struct sigaction action = {};
  action.sa_handler = StopHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked accept or poll returns at once
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGINT signal handler\n");
  }
  if (sigaction(SIGTERM, &action, nullptr) != 0) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGTERM signal handler\n");
  }
  if (withHangUp && sigaction(SIGHUP, &action, nullptr) != 0) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGHUP signal handler\n");
  }
}

bool WEBSERVE_StopRequested() { return gStopRequested != 0; }

void WEBSERVE_Run(WebServeContext* context, int listenSocket, bool catchSignals) {
  if (catchSignals) {
    korvel::LogTime(LOG_LEVEL_WARNING, "Controlled shutdowns (via Control-C) enabled.\n");
    WEBSERVE_InstallStopHandler(true);
  }
  while (!WEBSERVE_StopRequested()) {
    const int sock = korvel::Accept(listenSocket);
    if (sock < 0) {
      // With signals caught, any failure of accept ends the loop, not just an interrupted one.
      // Without, the loop goes on unless a handler installed separately has set the stop flag.
      if (catchSignals || WEBSERVE_StopRequested()) break;
      if (errno != EINTR) (void)korvel::Snooze64(10000);  // e.g. out of descriptors
      continue;
    }
    const uint32 peer = korvel::GetPeerIPAddress(sock);
    if (context->admit == nullptr || context->admit(peer, context->admitData)) {
      WEBSERVE_ServeConnection(context, sock);
    }
    // Reached for served, unanswered and refused connections alike, so WEBSERVE_ServeConnection
    // must not close the socket itself.
    korvel::CloseSocket(sock);
  }
}

void WEBSERVE_ServeConnection(WebServeContext* context, int sock) {
  char method[WEBSERVE_METHOD_SIZE];
  char path[WEBSERVE_PATH_SIZE];
  if (WEBSERVE_GetRequest(sock, method, path, context->requestMicros) != 0) return;
  if (WEBSERVE_Cgi(context, sock, method, path) == 0) return;
  if (WEBSERVE_InternalFile(context, sock, method, path) == 0) return;
  for (uint32 i = 0; i < WEBSERVE_NUM_ROOTS; i++) {
    // A 0 here means bytes may already have been sent, so neither another root nor the 404 page
    // may write to the socket after it.
    if (context->roots[i] != nullptr &&
        WEBSERVE_FileSystem(context, sock, method, path, context->roots[i]) == 0) {
      return;
    }
  }
  WriteNotFoundPage(sock, path);
}

HttpRequestReader::Result HttpRequestReader::EndLine() {
  // The buffer has one byte more than WEBSERVE_MAX_LINE, so the zero fits even after a line cut at
  // full length.
  _line[_lineLength] = '\0';
  const uint32 length = _lineLength;
  _lineLength = 0;
  // Header lines are dropped unread; only the empty line that closes them matters.
  if (_haveRequestLine) return (length == 0) ? COMPLETE : NEED_MORE;
  // "GET /a HTTP/1.0" has its blanks at 3 and 6, which gives the method "GET" and the path "/a".
  // "GET /a" alone has no second blank and is rejected, as is an empty first line.
  const char* first = strchr(_line, ' ');
  const char* second = (first != nullptr) ? strchr(first + 1, ' ') : nullptr;
  if (second == nullptr) return BAD_REQUEST;
  size_t n = static_cast<size_t>(first - _line);
  if (n >= WEBSERVE_METHOD_SIZE) n = WEBSERVE_METHOD_SIZE - 1;
  memcpy(_method, _line, n);
  _method[n] = '\0';
  n = static_cast<size_t>(second - (first + 1));
  if (n >= WEBSERVE_PATH_SIZE) n = WEBSERVE_PATH_SIZE - 1;
  memcpy(_path, first + 1, n);
  _path[n] = '\0';
  _haveRequestLine = true;
  return NEED_MORE;
}

HttpRequestReader::Result HttpRequestReader::Feed(const char* bytes, uint32 count, uint32& used) {
  used = 0;
  // Once the result is COMPLETE or BAD_REQUEST, further calls consume nothing and repeat that
  // result, so a reader serves for one request only.
  while (_result == NEED_MORE && used < count) {
    const char c = bytes[used++];
    if (c == '\r') continue;
    if (c == '\n') {
      _result = EndLine();
      continue;
    }
    _line[_lineLength++] = c;
    if (_lineLength == WEBSERVE_MAX_LINE) _result = EndLine();
  }
  return _result;
}

int WEBSERVE_GetRequest(int sock, char* method, char* path, uint64 timeLimitMicros) {
  // Fixed once for the whole request: a client that sends a byte now and then does not gain more
  // time, since each poll gets only what remains.
  const uint64 deadline = (timeLimitMicros > 0) ? korvel::GetRunTime64() + timeLimitMicros : 0;
  HttpRequestReader reader;
  char buf[1024];
  for (;;) {
    pollfd p = {sock, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMillis(deadline));
    if (ready < 0 && errno == EINTR && !WEBSERVE_StopRequested()) continue;
    if (ready <= 0) return -1;
    const int32 got = web_socket_read(sock, buf, sizeof(buf));
    if (got <= 0) return -1;
    uint32 used = 0;
    const HttpRequestReader::Result r = reader.Feed(buf, static_cast<uint32>(got), used);
    if (r == HttpRequestReader::BAD_REQUEST) return -1;
    if (r == HttpRequestReader::COMPLETE) {
      // The reader has already cut both texts to the buffer sizes the caller must provide, so the
      // copies with their zero fit. Bytes received after the empty line are discarded with buf.
      memcpy(method, reader.GetMethod(), strlen(reader.GetMethod()) + 1);
      memcpy(path, reader.GetPath(), strlen(reader.GetPath()) + 1);
      return 0;
    }
  }
}

int WEBSERVE_Cgi(WebServeContext* context, int sock, const char* /*method*/, const char* path) {
  // The query is left out of the comparison but still passed to the handler: "/status?all" is
  // looked up as the 7 characters "/status".
  size_t n = strcspn(path, "?");
  if (n > 255) n = 255;
  for (uint32 i = 0; i < context->cgis.GetNumItems(); i++) {
    const WebServeCGI& cgi = context->cgis[i];
    // Comparing lengths first keeps "/stat" from matching a handler named "/status".
    if (strlen(cgi.name) == n && strncmp(cgi.name, path, n) == 0) {
      (void)web_socket_write_string(sock, "HTTP/1.0 200 OK\r\n");
      cgi.handler(sock, path);
      return 0;
    }
  }
  return -1;
}

int WEBSERVE_InternalFile(WebServeContext* context, int sock, const char* /*method*/,
                          const char* path) {
  for (uint32 i = 0; i < context->files.GetNumItems(); i++) {
    const WebServeFile& f = context->files[i];
    // Unlike the handler lookup, this compares the whole path, so a request with a query matches
    // only a page registered with that same query.
    if (strcmp(f.name, path) != 0) continue;
    (void)web_socket_write_string(sock, "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-type: ");
    (void)web_socket_write_string(sock, f.contentType);
    (void)web_socket_write_string(sock, "\r\n\r\n");
    (void)web_socket_write(sock, f.bytes, f.length);
    return 0;
  }
  return -1;
}

// The comparison is case-sensitive and takes everything from the last dot on, so "/a.HTML" and
// "/a.b/c" both get the general binary type. A path ending in "/" is HTML because
// WEBSERVE_FileSystem adds "index.html" to it.
const char* WEBSERVE_ContentType(const char* path) {
  const size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '/') return "text/html";
  const char* dot = strrchr(path, '.');
  if (dot == nullptr) return "application/octet-stream";
  static const struct {
    const char* suffix;
    const char* type;
  } kTypes[] = {
      {".jpeg", "image/jpeg"},    {".jpg", "image/jpeg"},
      {".gif", "image/gif"},      {".txt", "text/plain"},
      {".html", "text/html"},     {".htm", "text/html"},
      {".zip", "application/zip"}, {".jar", "application/java-archive"},
  };
  for (const auto& t : kTypes) {
    if (strcmp(dot, t.suffix) == 0) return t.type;
  }
  return "application/octet-stream";
}

int WEBSERVE_FileSystem(WebServeContext* /*context*/, int sock, const char* /*method*/,
                        const char* path, const char* root) {
  if (root == nullptr || strstr(path, "..") != nullptr || strstr(path, "//") != nullptr) {
    return -1;
  }
  size_t rootLength = strlen(root);
  while (rootLength > 1 && root[rootLength - 1] == '/') rootLength--;
  const size_t pathLength = strlen(path);
  const bool addIndex = pathLength > 0 && path[pathLength - 1] == '/';
  const bool addSlash = path[0] != '/';
  // Root "/srv/html/" with path "/docs/" counts 9 + 0 + 6 + 10 = 25, the length of
  // "/srv/html/docs/index.html". The limit check below makes sure that snprintf cannot cut the
  // name and open a different file.
  const size_t total = rootLength + (addSlash ? 1 : 0) + pathLength + (addIndex ? 10 : 0);
  if (total > WEBSERVE_MAX_FILE_PATH) return -1;
  char joined[WEBSERVE_MAX_FILE_PATH + 1];
  (void)snprintf(joined, sizeof(joined), "%.*s%s%s%s", static_cast<int>(rootLength), root,
                 addSlash ? "/" : "", path, addIndex ? "index.html" : "");

  char realRoot[PATH_MAX];
  // The root may itself be reached through links, so its resolved form is needed for comparison
  // with the file's resolved path.
  if (realpath(root, realRoot) == nullptr) return -1;
  // O_NOFOLLOW covers only the last name in the path; links in the folders before it are caught by
  // the IsBelow check. O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = open(joined, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // What was opened, wherever the folders on the way led: it must stay below the root.
  struct stat st;
  char fdLink[64];
  char realFile[PATH_MAX];
  (void)snprintf(fdLink, sizeof(fdLink), "/proc/self/fd/%d", fd);
  // Asks the kernel what the descriptor refers to, so the check holds for the file actually opened
  // even if names change in the meantime. readlink adds no zero, hence the spare byte.
  const ssize_t linkLength = readlink(fdLink, realFile, sizeof(realFile) - 1);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || linkLength <= 0) {
    close(fd);
    return -1;
  }
  realFile[linkLength] = '\0';
  if (!IsBelow(realFile, realRoot)) {
    close(fd);
    return -1;
  }
  char header[160];
  const int headerLength =
      snprintf(header, sizeof(header), "HTTP/1.0 200 OK\r\nContent-type: %s\r\n\r\n",
               WEBSERVE_ContentType(path));
  // A failed send still returns 0: the request was taken, and -1 would make the caller try the
  // next root on the same broken connection.
  if (web_socket_write(sock, header, static_cast<uint32>(headerLength)) < 0) {
    close(fd);
    return 0;
  }
  char block[FILE_BLOCK_BYTES];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof(block));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (web_socket_write(sock, block, static_cast<uint32>(got)) < 0) break;
  }
  close(fd);
  return 0;
}

int32 web_socket_read(int sock, void* buf, uint32 size) {
  for (;;) {
    const ssize_t got = recv(sock, buf, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int32>(got);
  }
}

int32 web_socket_read_string(int sock, char* buf, uint32 size, const char* terminators,
                             const char* ignore) {
  if (size == 0) return -1;
  uint32 count = 0;
  // Reading single bytes leaves everything after the terminator in the socket for the next read. A
  // size of 1 yields an empty text without reading.
  while (count + 1 < size) {
    char c;
    if (web_socket_read(sock, &c, 1) != 1) {
      buf[count] = '\0';
      return -1;
    }
    // strchr also finds the closing zero of its list, so without the test for '\0' a received zero
    // byte would count as listed.
    if (c != '\0' && ignore != nullptr && strchr(ignore, c) != nullptr) continue;
    if (c != '\0' && terminators != nullptr && strchr(terminators, c) != nullptr) break;
    buf[count++] = c;
  }
  buf[count] = '\0';
  return static_cast<int32>(count);
}

int32 web_socket_write(int sock, const void* buf, uint32 length) {
  const char* bytes = static_cast<const char*>(buf);
  uint32 done = 0;
  while (done < length) {
    // MSG_DONTWAIT turns a full send buffer into EAGAIN even on a blocking socket, which moves the
    // waiting into the poll below, where it is limited. The limit starts afresh after each wait
    // that ends in progress, so a slow but steady peer is served to the end.
    const ssize_t sent = send(sock, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR && !WEBSERVE_StopRequested()) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A peer that takes nothing for the stall time is given up on.
      pollfd p = {sock, POLLOUT, 0};
      const int ready = poll(&p, 1, static_cast<int>(WEBSERVE_SEND_STALL_MILLIS));
      if (ready > 0 || (ready < 0 && errno == EINTR && !WEBSERVE_StopRequested())) continue;
      return (ready == 0) ? -ETIMEDOUT : -errno;
    }
    if (sent <= 0) return (sent < 0) ? -errno : -1;
    done += static_cast<uint32>(sent);
  }
  return static_cast<int32>(length);
}

int32 web_socket_write_string(int sock, const char* text) {
  return web_socket_write(sock, text, static_cast<uint32>(strlen(text)));
}

void AppendHtmlEscaped(korvel::String& out, const char* text, uint32 length) {
  // A single pass over the input, so the "&" of an entity just written is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (uint32 i = 0; i < length; i++) {
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i]; break;  // a zero byte appends nothing
    }
  }
}

}  // namespace webserve
