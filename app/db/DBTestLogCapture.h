// DBTestLogCapture.h: for tests of this folder: records the log lines written while it is alive.
#ifndef VEXO_DB_DBTESTLOGCAPTURE_H
#define VEXO_DB_DBTESTLOGCAPTURE_H

#include <string>
#include <vector>

#include "korvel/system/Log.h"

namespace vexo {
namespace testing {

class DBTestLogCapture {
 public:
  struct Line {
    int level;
    std::string text;
  };

  DBTestLogCapture() : _cb(new Recorder) { korvel::PutLogCallback(_cb); }
  ~DBTestLogCapture() { korvel::RemoveLogCallback(_cb); }
  DBTestLogCapture(const DBTestLogCapture&) = delete;
  DBTestLogCapture& operator=(const DBTestLogCapture&) = delete;

  const std::vector<Line>& Lines() const { return Get()->lines; }

  // Whether a line at that level contains text.
  bool Contains(int level, const std::string& text) const {
    for (const Line& l : Lines()) {
      if (l.level == level && l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  class Recorder : public korvel::LogLineCallback {
   public:
    void LogLine(long, int level, const char* line) override { lines.push_back({level, line}); }
    std::vector<Line> lines;
  };
  Recorder* Get() const { return static_cast<Recorder*>(_cb.GetItemPointer()); }

  korvel::LogCallbackRef _cb;
};

}  // namespace testing
}  // namespace vexo

#endif
