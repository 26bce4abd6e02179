// HttpTestSupport.h: for the web server's tests and benchmark only: a scratch folder tree and a
// plain HTTP client over loopback.
#ifndef FILEWEBSERVE_HTTPTESTSUPPORT_H
#define FILEWEBSERVE_HTTPTESTSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvel/system/Time.h"
#include "korvel/util/KorvelSupport.h"

namespace webserve {
namespace testing {

using korvel::uint16;
using korvel::uint64;

// ScratchTree: a new owner-only folder with "supportfiles", "flashfiles" and "html" in it,
// removed with everything in it at the end.
class ScratchTree {
 public:
  ScratchTree() {
    std::string pattern = "/tmp/filewebserve-test-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    for (const char* sub : {"/supportfiles", "/flashfiles", "/html"}) {
      (void)mkdir((path + sub).c_str(), 0700);
    }
  }
  ~ScratchTree() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  void Write(const std::string& relative, const std::string& content) const {
    std::ofstream(path + "/" + relative, std::ios::binary) << content;
  }
  std::string Support() const { return path + "/supportfiles/"; }
  std::string Html() const { return path + "/html/"; }

  std::string path;
};

// ConnectLoopback: a blocking TCP connection to 127.0.0.1:port, or -1; a receiveBuffer other
// than 0 fixes the socket's receive buffer (a browser that takes little at a time).
inline int ConnectLoopback(uint16 port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && receiveBuffer > 0) {
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// HttpConnection: one client connection; reads what the server sends, with a bound.
class HttpConnection {
 public:
  explicit HttpConnection(uint16 port, int receiveBuffer = 0)
      : fd(ConnectLoopback(port, receiveBuffer)) {}
  ~HttpConnection() { Close(); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool Send(const std::string& bytes) {
    return fd >= 0 && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(bytes.size());
  }
  // ReadUntil: reads until text has arrived (true), the server closed, or ms passed.
  bool ReadUntil(const std::string& text, int ms = 15000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(ms) * 1000;
    while (received.find(text) == std::string::npos) {
      if (!ReadSome(end)) return received.find(text) != std::string::npos;
    }
    return true;
  }
  // ReadToEnd: everything until the server closes (true) or ms pass (false).
  bool ReadToEnd(int ms = 15000) {
    const uint64 end = korvel::GetRunTime64() + static_cast<uint64>(ms) * 1000;
    while (ReadSome(end)) {
    }
    return closed;
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  int fd;
  bool closed = false;
  std::string received;

 private:
  bool ReadSome(uint64 end) {
    const uint64 now = korvel::GetRunTime64();
    if (fd < 0 || closed || now >= end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((end - now) / 1000) + 1) <= 0) return false;
    char buf[8192];
    const ssize_t r = recv(fd, buf, sizeof(buf), 0);
    if (r <= 0) {
      closed = true;
      return false;
    }
    received.append(buf, static_cast<size_t>(r));
    return true;
  }
};

// Fetch: sends the request text and answers everything the server sent before it closed
// ("<no close>" appended when it did not close within 15 s).
inline std::string Fetch(uint16 port, const std::string& request) {
  HttpConnection c(port);
  if (!c.Send(request)) return "<no connection>";
  return c.ReadToEnd() ? c.received : c.received + "<no close>";
}
inline std::string Get(uint16 port, const std::string& path) {
  return Fetch(port, "GET " + path + " HTTP/1.0\r\nUser-Agent: test\r\n\r\n");
}

}  // namespace testing
}  // namespace webserve

#endif
