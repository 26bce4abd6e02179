// GRXFrameIdentity.cpp: frame identity from the kernel command line.
#include "app/kz700/GRXFrameIdentity.h"

#include <cstdio>
#include <cstring>

namespace vexo {

const char* const GRX_COMMAND_LINE_PATH = "/proc/cmdline";

korvel::String GetGRXCommandLine(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) return korvel::String();
  char line[512];
  korvel::String result;
  while (fgets(line, sizeof(line), f) != nullptr) {
    if (strstr(line, "ip=") != nullptr) {
      // When the copy fails, result stays empty, so callers see the same answer as for a file
      // without the argument.
      if (result.SetCstr(line) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
  }
  fclose(f);
  return result;
}

korvel::String GetGRXIPSegment(uint32 n, const char* path) {
  const korvel::String line = GetGRXCommandLine(path);
  const char* p = strstr(line.Cstr(), "ip=");
  if (p == nullptr) return korvel::String();
  p += 3;
  // The argument ends at a blank or the line end: the later arguments are no part of its fields.
  const char* end = p + strcspn(p, " \t\r\n");
  uint32 token = 0;
  while (p < end) {
    while (p < end && *p == ':') p++;
    if (p == end) break;
    const char* stop = p;
    while (stop < end && *stop != ':') stop++;
    if (token++ == n) {
      korvel::String out;
      if (out.SetCstr(p, static_cast<uint32>(stop - p)) != korvel::B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
      return out;
    }
    p = stop;
  }
  return korvel::String();
}

korvel::String GetGRXFrameIPAddress(const char* path) { return GetGRXIPSegment(0, path); }

korvel::String GetGRXFrameNetmask(const char* path) { return GetGRXIPSegment(2, path); }

int32 GetGRXFrameID(const char* path) {
  const korvel::String line = GetGRXCommandLine(path);
  const char* p = strstr(line.Cstr(), "okv_frameid=");
  if (p == nullptr) return -1;
  p += strlen("okv_frameid=");
  int32 number = 0;
  bool any = false;
  while (*p >= '0' && *p <= '9') {
    number = 10 * number + (*p++ - '0');
    any = true;
    // Checked after each digit, so number is at most 100000 when it is next multiplied: 10 *
    // 100000 + 9 still fits an int32, however many digits follow.
    if (number > 100000) return -1;
  }
  // "okv_frameid=4" gives 3; "okv_frameid=0" gives -1, as does a word followed by no digit.
  return (any && number >= 1) ? number - 1 : -1;
}

}  // namespace vexo
