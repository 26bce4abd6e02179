// Fuzz target: the status web server's readers of peer bytes. The first byte picks how the rest
// is fed to the HTTP request reader (in pieces of 1 to 256 bytes); the request's path then goes
// through the pages' query readers (frame choice, sysex bytes). The same bytes are also read as
// the hub's sysex stream, every message going through the status and alert formatters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "filewebserve/WebServe.h"
#include "filewebserve/WebServePages.h"
#include "fuzz/FuzzSupport.h"

namespace {

void FormatMessage(const uint8_t* m, uint32_t length, void*) {
  FUZZ_CHECK(length <= webserve::SysexSplitter::MAX_MESSAGE);
  korvel::String out;
  webserve::FormatStatusValues(m, length, (length & 1) != 0, out);
  korvel::String line;
  uint32_t bit = 0;
  if (webserve::FormatAlert(m, length, 0, line, bit)) FUZZ_CHECK(bit != 0);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const char* const requests[] = {
      "GET / HTTP/1.0\r\nHost: x\r\n\r\n",
      "GET /status?2,5 HTTP/1.0\r\n\r\n",
      "HEAD /smallstatus?(3) HTTP/1.0\n\n",
      "GET /sysex?F0,1F,7E,30,3F,12,45,F7 HTTP/1.0\r\n\r\n",
      "GET /alerts?all HTTP/1.0\r\nA: b\r\n\r\n",
      "GET /\r\n\r\n",
  };
  for (const char* r : requests) {
    for (char piece : {'\0', '\7', '\xFF'}) seeds.Add(std::string(1, piece) + r);
  }
  seeds.Add(std::string("\x01\xF0\x1F\x7E\x00\x3E\x01\x21\x2A\x00\x07\x00\x55\xF7", 14));
  seeds.Add(std::string("\x01\xF0\x1F\x7E\x00\x3E\x38\x01\x03" "abc\x11\xF7", 14));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t piece = static_cast<uint32_t>(data[0]) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const uint32_t count = static_cast<uint32_t>(size - 1);

  webserve::HttpRequestReader pieces;
  webserve::HttpRequestReader whole;
  webserve::HttpRequestReader::Result r = webserve::HttpRequestReader::NEED_MORE;
  uint32_t at = 0;
  while (at < count && r == webserve::HttpRequestReader::NEED_MORE) {
    const uint32_t n = (count - at < piece) ? count - at : piece;
    uint32_t used = 0;
    r = pieces.Feed(bytes + at, n, used);
    FUZZ_CHECK(used <= n);
    at += used;
  }
  uint32_t usedWhole = 0;
  FUZZ_CHECK(whole.Feed(bytes, count, usedWhole) == r);
  FUZZ_CHECK(usedWhole == at);
  if (r == webserve::HttpRequestReader::COMPLETE) {
    FUZZ_CHECK(strcmp(pieces.GetPath(), whole.GetPath()) == 0);
    FUZZ_CHECK(strlen(pieces.GetMethod()) < webserve::WEBSERVE_METHOD_SIZE);
    FUZZ_CHECK(strlen(pieces.GetPath()) < webserve::WEBSERVE_PATH_SIZE);
    bool all = false;
    korvel::String list;
    const uint32_t mask = webserve::ChooseFrames(pieces.GetPath(), all, list);
    FUZZ_CHECK(!all || mask == 0xFFFFFFFF);
    const char* query = strchr(pieces.GetPath(), '?');
    if (query != nullptr) {
      uint8_t sysex[webserve::MAX_SENT_SYSEX];
      FUZZ_CHECK(webserve::ParseSysexQuery(query, sysex) <= webserve::MAX_SENT_SYSEX);
    }
    (void)webserve::WEBSERVE_ContentType(pieces.GetPath());
  }

  webserve::SysexSplitter splitter;
  for (uint32_t i = 0; i < count; i += piece) {
    const uint32_t n = (count - i < piece) ? count - i : piece;
    splitter.Feed(data + 1 + i, n, FormatMessage, nullptr);
  }
  return 0;
}
