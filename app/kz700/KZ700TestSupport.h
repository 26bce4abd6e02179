// KZ700TestSupport.h: for the tests of the sysex wire layer: byte vectors from builders and
// buffers, and a search of collected log lines.
#ifndef VEXO_KZ700_KZ700TESTSUPPORT_H
#define VEXO_KZ700_KZ700TESTSUPPORT_H

#include <string>
#include <vector>

#include "app/kz700/LegacySysex.h"
#include "korvel/system/Log.h"

namespace vexo {
namespace testing {

using Bytes = std::vector<uint8>;

inline Bytes BytesOf(const LegacySysex& sx) {
  return Bytes(sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
}

inline Bytes BytesOf(const uint8* p, uint32 n) { return Bytes(p, p + n); }

// SysexLogLines: while alive, keeps the text of every log line with its level.
class SysexLogLines : public korvel::LogLineCallback {
 public:
  struct Line {
    int level;
    std::string text;
  };
  static korvel::Ref<SysexLogLines> Install() {
    korvel::Ref<SysexLogLines> ref(new SysexLogLines);
    (void)korvel::PutLogCallback(ref);
    return ref;
  }
  void Uninstall() { (void)korvel::RemoveLogCallback(korvel::LogCallbackRef(this)); }
  void LogLine(long, int level, const char* line) override { lines.push_back({level, line}); }
  // How many lines contain text.
  size_t Count(const std::string& text) {
    Flush();
    size_t n = 0;
    for (const Line& l : lines) n += (l.text.find(text) != std::string::npos) ? 1 : 0;
    return n;
  }
  std::vector<Line> lines;
};

// ScopedSysexLog: installs a SysexLogLines for the scope.
class ScopedSysexLog {
 public:
  ScopedSysexLog() : _lines(SysexLogLines::Install()) {}
  ~ScopedSysexLog() { _lines()->Uninstall(); }
  ScopedSysexLog(const ScopedSysexLog&) = delete;
  ScopedSysexLog& operator=(const ScopedSysexLog&) = delete;
  size_t Count(const std::string& text) { return _lines()->Count(text); }
  const std::vector<SysexLogLines::Line>& Lines() { return _lines()->lines; }

 private:
  korvel::Ref<SysexLogLines> _lines;
};

}  // namespace testing
}  // namespace vexo

#endif
