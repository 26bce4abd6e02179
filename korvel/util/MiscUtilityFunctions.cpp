// MiscUtilityFunctions.cpp: the text, byte and time helpers of MiscUtilityFunctions.h. Argument
// parsing lives in StandardDaemonArgs.cpp, detaching in DaemonProcess.cpp.
#include "korvel/util/MiscUtilityFunctions.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "korvel/util/ByteBuffer.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/String.h"

namespace korvel {

status_t GetHumanReadableTimeValues(uint64 timeMicros, int& year, int& month, int& day, int& hour,
                                    int& minute, int& second, uint32 timeType) {
  const time_t t = static_cast<time_t>(timeMicros / 1000000);
  struct tm fields;
  const struct tm* ok = (timeType != 0) ? gmtime_r(&t, &fields) : localtime_r(&t, &fields);
  if (ok == nullptr) return B_ERROR;
  year = fields.tm_year + 1900;
  month = fields.tm_mon;
  day = fields.tm_mday - 1;
  hour = fields.tm_hour;
  minute = fields.tm_min;
  second = fields.tm_sec;
  return B_NO_ERROR;
}

String GetHumanReadableTimeString(uint64 timeMicros, uint32 timeType) {
  int year, month, day, hour, minute, second;
  if (GetHumanReadableTimeValues(timeMicros, year, month, day, hour, minute, second, timeType) !=
      B_NO_ERROR) {
    return String();
  }
  char buf[64];
  snprintf(buf, sizeof(buf), "%02i/%02i/%02i %02i:%02i:%02i", year, month + 1, day + 1, hour,
           minute, second);
  return String(buf);
}

namespace {

// The seconds whose microseconds still fit in an int64.
constexpr int64 kMaxTimeSeconds = INT64_MAX / 1000000;
constexpr int64 kMinTimeSeconds = INT64_MIN / 1000000;

int64 ClampSeconds(int64 seconds) {
  return (seconds > kMaxTimeSeconds)   ? kMaxTimeSeconds
         : (seconds < kMinTimeSeconds) ? kMinTimeSeconds
                                       : seconds;
}

// The leading decimal number of text (as atoi reads it), clamped to the int range.
int ClampedLeadingInt(const char* text) {
  const long long v = strtoll(text, nullptr, 10);  // saturates at the long long range
  return (v > INT_MAX) ? INT_MAX : (v < INT_MIN) ? INT_MIN : static_cast<int>(v);
}

int ClampToInt(int64 v) {
  return (v > INT_MAX) ? INT_MAX : (v < INT_MIN) ? INT_MIN : static_cast<int>(v);
}

}  // namespace

uint64 ParseHumanReadableTimeString(const String& text, uint32 timeType) {
  // Words are read straight out of the text, so this parse needs no memory of its own.
  int values[6] = {0, 0, 0, 0, 0, 0};
  const char* p = text.Cstr();
  for (int w = 0; w < 6; w++) {
    while ((*p != '\0') && (strchr("/: ", *p) != nullptr)) p++;
    if (*p == '\0') break;
    values[w] = ClampedLeadingInt(p);
    while ((*p != '\0') && (strchr("/: ", *p) == nullptr)) p++;
  }

  struct tm fields;
  memset(&fields, 0, sizeof(fields));
  fields.tm_year = ClampToInt(static_cast<int64>(values[0]) - 1900);
  fields.tm_mon = ClampToInt(static_cast<int64>(values[1]) - 1);
  fields.tm_mday = values[2];
  fields.tm_hour = values[3];
  fields.tm_min = values[4];
  fields.tm_sec = values[5];
  fields.tm_isdst = 0;
  // A text far outside the calendar makes mktime fail (-1 with errno set) or give a time whose
  // microseconds do not fit: either way the result is the nearest time that fits, in the
  // direction of the year.
  const int64 outOfRange = (values[0] < 1970) ? kMinTimeSeconds : kMaxTimeSeconds;
  tzset();  // reads the zone now, so errno below tells only about this conversion
  errno = 0;
  int64 t = static_cast<int64>(mktime(&fields));
  if ((t == -1) && (errno != 0)) return static_cast<uint64>(outOfRange * 1000000);

  if (timeType == 1) {
    // mktime read the fields as local time; the distance between that reading and the UTC reading
    // of the same instant is the zone offset to take back out.
    const time_t asTime = static_cast<time_t>(t);
    struct tm utcFields;
    if (gmtime_r(&asTime, &utcFields) != nullptr) {
      utcFields.tm_isdst = 0;
      errno = 0;
      const int64 utcReading = static_cast<int64>(mktime(&utcFields));
      int64 corrected;
      if (((utcReading == -1) && (errno != 0)) || __builtin_mul_overflow(t, 2, &corrected) ||
          __builtin_sub_overflow(corrected, utcReading, &corrected)) {
        return static_cast<uint64>(outOfRange * 1000000);
      }
      t = corrected;
    }
  }
  return static_cast<uint64>(ClampSeconds(t) * 1000000);
}

uint64 Atoull(const char* text) {
  uint64 value = 0;
  for (const char* p = text; (*p >= '0') && (*p <= '9'); p++) {
    value = value * 10 + static_cast<uint64>(*p - '0');
  }
  return value;
}

int64 Atoll(const char* text) {
  bool negative = false;
  const char* p = text;
  while ((*p != '\0') && ((*p < '0') || (*p > '9'))) {
    if (*p == '-') negative = !negative;
    p++;
  }
  const uint64 magnitude = Atoull(p);
  return static_cast<int64>(negative ? (0 - magnitude) : magnitude);
}

const uint8* MemMem(const uint8* haystack, uint32 haystackLen, const uint8* needle,
                    uint32 needleLen) {
  if (needleLen > haystackLen) return nullptr;
  if (needleLen == 0) return haystack;
  const uint8* const lastStart = haystack + (haystackLen - needleLen);
  const uint8* p = haystack;
  while (p <= lastStart) {
    // memchr skips quickly to each candidate first byte; memcmp checks the rest.
    p = static_cast<const uint8*>(memchr(p, needle[0], static_cast<size_t>(lastStart - p) + 1));
    if (p == nullptr) return nullptr;
    if (memcmp(p + 1, needle + 1, needleLen - 1) == 0) return p;
    p++;
  }
  return nullptr;
}

namespace {

// AppendNybbles: appends the two letters of each byte; out must already have room for them.
void AppendNybbles(const uint8* data, uint32 numBytes, String& out) {
  for (uint32 i = 0; i < numBytes; i++) {
    out += static_cast<char>('A' + (data[i] & 0x0F));
    out += static_cast<char>('A' + ((data[i] >> 4) & 0x0F));
  }
}

uint8 DecodeNybblePair(const char* pair) {
  return static_cast<uint8>((static_cast<uint8>(pair[0] - 'A') & 0x0F) |
                            (static_cast<uint8>(pair[1] - 'A') << 4));
}

}  // namespace

status_t NybbleizeData(const ByteBuffer& data, String& out) {
  const uint32 numBytes = data.GetSize();
  if (numBytes > (0xFFFFFFFEu / 2)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  if (out.EnsureBufferSize(2 * numBytes + 1, true) != B_NO_ERROR) return B_ERROR;
  out.SetCstr("");
  AppendNybbles(data.GetData(), numBytes, out);
  return B_NO_ERROR;
}

String NybbleizeString(const String& s) {
  String result;
  if (result.EnsureBufferSize(2 * s.Length() + 1, true) != B_NO_ERROR) return String();
  AppendNybbles(reinterpret_cast<const uint8*>(s.Cstr()), s.Length(), result);
  return result;
}

status_t DenybbleizeData(const String& text, ByteBuffer& out) {
  const uint32 numBytes = text.Length() / 2;
  if (out.SetNumBytes(numBytes, false) != B_NO_ERROR) return B_ERROR;
  const char* letters = text.Cstr();
  uint8* bytes = out.GetData();
  for (uint32 i = 0; i < numBytes; i++) bytes[i] = DecodeNybblePair(letters + 2 * i);
  return B_NO_ERROR;
}

String DenybbleizeString(const String& text) {
  const uint32 numBytes = text.Length() / 2;
  String result;
  if (result.EnsureBufferSize(numBytes + 1, true) != B_NO_ERROR) return String();
  const char* letters = text.Cstr();
  for (uint32 i = 0; i < numBytes; i++) {
    const uint8 b = DecodeNybblePair(letters + 2 * i);
    if (b == 0) break;
    result += static_cast<char>(b);
  }
  return result;
}

void RemoveANSISequences(String& s) {
  static const char kIntroducer[] = "\x1b[";
  while (true) {
    const int32 start = s.IndexOf(kIntroducer);
    if (start < 0) return;
    const char* text = s.Cstr();
    const uint32 length = s.Length();
    uint32 end = static_cast<uint32>(start) + 2;
    if (end < length) {
      const char c = text[end];
      if ((c == 's') || (c == 'u') || (c == 'K')) {
        end++;
      } else {
        if (c == '=') end++;
        while ((end < length) &&
               (((text[end] >= '0') && (text[end] <= '9')) || (text[end] == ';'))) {
          end++;
        }
        if (end < length) end++;  // the final letter belongs to the sequence
      }
    }
    String rest;
    if (rest.SetFromString(s, end) != B_NO_ERROR) return;  // out of memory: keep what we have
    if (s.SetFromString(s, 0, static_cast<uint32>(start)) != B_NO_ERROR) return;
    s += rest;
  }
}

String Inet_NtoA(uint32 address) {
  char buf[16];
  Inet_NtoA(address, buf);
  return String(buf);
}

}  // namespace korvel
