// WebServe.h: a small HTTP/1.0 server as a layer of plain functions: a context holds in-memory
// pages, CGI handlers and up to three folder roots; WEBSERVE_Run serves one connection after
// another on a listening socket, each to its end. Standard library and POSIX only.
#ifndef FILEWEBSERVE_WEBSERVE_H
#define FILEWEBSERVE_WEBSERVE_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace webserve {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Request limits: a line is read up to WEBSERVE_MAX_LINE characters (a longer one continues as
// the next line); the method and the path are kept up to their buffers' size - 1; a joined file
// path is limited to WEBSERVE_MAX_FILE_PATH characters.
constexpr uint32 WEBSERVE_MAX_LINE = 1023;
constexpr uint32 WEBSERVE_METHOD_SIZE = 64;
constexpr uint32 WEBSERVE_PATH_SIZE = 128;
constexpr uint32 WEBSERVE_MAX_FILE_PATH = 1023;
constexpr uint32 WEBSERVE_NUM_ROOTS = 3;
// The time a request has to arrive in whole, from its connection's accept on.
constexpr uint64 WEBSERVE_DEFAULT_REQUEST_MICROS = 10000000;
// The time a write waits for a peer that takes no bytes, so that a browser that stops reading
// lets its worker go.
constexpr uint32 WEBSERVE_SEND_STALL_MILLIS = 10000;

// CGIHandler: writes the rest of the answer (after "HTTP/1.0 200 OK\r\n") to the connection; the
// path is the whole request path with its query.
using CGIHandler = void (*)(int sock, const char* path);
// AdmitFunc: whether a connection from the host-order IPv4 address may be served.
using AdmitFunc = bool (*)(uint32 hostIP, void* userData);

struct WebServeFile {
  const char* name;
  const char* contentType;
  const uint8* bytes;
  uint32 length;
};

struct WebServeCGI {
  const char* name;
  CGIHandler handler;
};

// WebServeContext: the names, types, bytes and roots are the caller's, not copied, and must
// outlive the context.
struct WebServeContext {
  korvel::Queue<WebServeFile> files;
  korvel::Queue<WebServeCGI> cgis;
  const char* roots[WEBSERVE_NUM_ROOTS] = {nullptr, nullptr, nullptr};
  AdmitFunc admit = nullptr;  // null: every peer is served
  void* admitData = nullptr;
  uint64 requestMicros = WEBSERVE_DEFAULT_REQUEST_MICROS;
};

// WEBSERVE_Create: a new context, or null when memory runs out (logged).
WebServeContext* WEBSERVE_Create();
// WEBSERVE_Destroy: frees the registrations and the context; null is allowed.
void WEBSERVE_Destroy(WebServeContext* context);
// WEBSERVE_AddCGI: whether the registration was made.
bool WEBSERVE_AddCGI(WebServeContext* context, const char* name, CGIHandler handler);
status_t WEBSERVE_AddFile(WebServeContext* context, const char* name, const char* contentType,
                          const uint8* bytes, uint32 length);
// WEBSERVE_SetRoot: the folder root at index (0 to 2), tried in order; null or a missing folder
// is passed over. A trailing "/" is allowed.
void WEBSERVE_SetRoot(WebServeContext* context, uint32 index, const char* root);

// WEBSERVE_Run: accepts and serves connections until accepting fails while signals are caught
// (a termination signal, noted by WEBSERVE_StopRequested), trying again otherwise. With
// catchSignals SIGINT, SIGTERM and SIGHUP are caught without restarting interrupted calls. A
// peer the context's admit function refuses is closed unanswered.
void WEBSERVE_Run(WebServeContext* context, int listenSocket, bool catchSignals);
// WEBSERVE_InstallStopHandler: the handler WEBSERVE_Run installs with catchSignals (SIGHUP only
// when withHangUp); also for callers that serve in their own way.
void WEBSERVE_InstallStopHandler(bool withHangUp);
bool WEBSERVE_StopRequested();

// WEBSERVE_ServeConnection: one request on a connected socket: read, served by the first CGI,
// in-memory page or root that takes it, else the 404 page. A request that breaks off, lies or
// does not arrive in time is left unanswered. The caller closes the socket.
void WEBSERVE_ServeConnection(WebServeContext* context, int sock);

// WEBSERVE_GetRequest: reads a request line and its headers up to the empty line within the
// time limit (microseconds; 0 for none). 0 with the method and path stored (zero-ended, cut to
// their sizes), -1 when the connection ended, the time ran out or the request line lacks two
// blanks. method holds WEBSERVE_METHOD_SIZE bytes, path WEBSERVE_PATH_SIZE.
int WEBSERVE_GetRequest(int sock, char* method, char* path,
                        uint64 timeLimitMicros = WEBSERVE_DEFAULT_REQUEST_MICROS);

// Each answers 0 when it served the request, -1 when not.
int WEBSERVE_Cgi(WebServeContext* context, int sock, const char* method, const char* path);
int WEBSERVE_InternalFile(WebServeContext* context, int sock, const char* method,
                          const char* path);
// WEBSERVE_FileSystem: serves a regular file below root whose real path stays below the root's
// real path, opened without following a final symbolic link; a path with ".." or "//", or a
// joined path over WEBSERVE_MAX_FILE_PATH characters, is not served.
int WEBSERVE_FileSystem(WebServeContext* context, int sock, const char* method, const char* path,
                        const char* root);
// WEBSERVE_ContentType: the content type of a request path by its text after the last ".".
const char* WEBSERVE_ContentType(const char* path);

// HttpRequestReader: the request reader on its own, fed the bytes as they arrive. A line ends at
// a line feed (carriage returns are dropped) or after WEBSERVE_MAX_LINE characters. Allocates
// nothing.
class HttpRequestReader {
 public:
  enum Result { NEED_MORE, COMPLETE, BAD_REQUEST };
  // Feed: consumes bytes up to the end of the request (used := how many); the result so far.
  Result Feed(const char* bytes, uint32 count, uint32& used);
  const char* GetMethod() const { return _method; }
  const char* GetPath() const { return _path; }

 private:
  Result EndLine();

  char _line[WEBSERVE_MAX_LINE + 1];
  uint32 _lineLength = 0;
  bool _haveRequestLine = false;
  Result _result = NEED_MORE;
  char _method[WEBSERVE_METHOD_SIZE] = {0};
  char _path[WEBSERVE_PATH_SIZE] = {0};
};

// Connection operations. Writes never raise SIGPIPE.
// web_socket_read: one receive, repeated while interrupted; the count, 0 at the end, or -1.
int32 web_socket_read(int sock, void* buf, uint32 size);
// web_socket_read_string: reads one byte at a time, skipping bytes in ignore, stopping before a
// byte in terminators (which is consumed) or when size - 1 characters are stored; zero-ends the
// text and answers the count, or -1 when a byte cannot be read.
int32 web_socket_read_string(int sock, char* buf, uint32 size, const char* terminators,
                             const char* ignore);
// web_socket_write: sends every byte, repeating on interruption and partial sends; the length, or
// the negative error (-ETIMEDOUT when the peer took nothing for WEBSERVE_SEND_STALL_MILLIS).
int32 web_socket_write(int sock, const void* buf, uint32 length);
int32 web_socket_write_string(int sock, const char* text);

// AppendHtmlEscaped: text appended with &, <, >, " and ' as HTML entities (zero bytes dropped).
void AppendHtmlEscaped(korvel::String& out, const char* text, uint32 length);

}  // namespace webserve

#endif
