#include "korvel/util/String.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace korvel {

namespace {

constexpr uint64 kMaxBufferSize = 0xFFFFFFFF;

// Placeholder values and short numbers are formatted into a fixed buffer of this size; snprintf
// cuts longer output at 255 characters.
constexpr size_t kArgBufferSize = 256;

bool IsTrimmedChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int Sign(int v) { return (v > 0) ? 1 : ((v < 0) ? -1 : 0); }

template <typename T>
int ThreeWay(const T& a, const T& b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

// MapChars: replaces each of the n chars at buf with mapChar of it (taken as an unsigned char).
template <typename MapChar>
void MapChars(char* buf, uint32 n, MapChar mapChar) {
  for (uint32 i = 0; i < n; i++) {
    buf[i] = static_cast<char>(mapChar(static_cast<unsigned char>(buf[i])));
  }
}

}  // namespace

const char String::kEmptyText[1] = {'\0'};

String::String(const char* text, uint32 maxLength) : buffer_(nullptr), bufferSize_(0), length_(0) {
  inline_[0] = '\0';
  if (text != nullptr) (void)SetCstr(text, maxLength);
}

String::String(const String& other) : buffer_(nullptr), bufferSize_(0), length_(0) {
  inline_[0] = '\0';
  (void)SetFromString(other);
}

String::String(String&& other) noexcept : buffer_(nullptr), bufferSize_(0), length_(0) {
  inline_[0] = '\0';
  SwapContents(other);
}

String::~String() {
  if (buffer_ != nullptr && !IsInline()) TryFree(buffer_);
}

String& String::operator=(const String& other) {
  (void)SetFromString(other);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (&other != this) {
    SwapContents(other);
    other.SetEmpty();
  }
  return *this;
}

String& String::operator=(const char* text) {
  (void)SetCstr(text);
  return *this;
}

bool String::operator==(const String& other) const {
  if (&other == this) return true;
  return length_ == other.length_ && std::memcmp(Cstr(), other.Cstr(), length_) == 0;
}

bool String::operator==(const char* text) const {
  return std::strcmp(Cstr(), (text != nullptr) ? text : "") == 0;
}

int String::CompareTo(const String& other) const { return std::strcmp(Cstr(), other.Cstr()); }

uint32 String::HashCode() const { return CStringHashFunc(Cstr()); }

void String::SetEmpty() {
  if (buffer_ != nullptr) buffer_[0] = '\0';
  length_ = 0;
}

bool String::PointsIntoText(const char* p) const {
  if (buffer_ == nullptr || p == nullptr) return false;
  std::less_equal<const char*> le;
  return le(buffer_, p) && le(p, buffer_ + length_);
}

status_t String::EnsureBufferSize(uint32 size, bool keepText) {
  if (size <= bufferSize_) return B_NO_ERROR;
  if (size <= sizeof(inline_)) {
    // Every buffer holds at least 8 bytes, so only a String without a buffer gets here.
    buffer_ = inline_;
    bufferSize_ = sizeof(inline_);
    return B_NO_ERROR;
  }
  // Doubling once a String has a buffer makes repeated appends cheap; a String's first block is
  // exactly as large as asked, since most texts are set once and never grow.
  uint64 wanted = (buffer_ != nullptr) ? static_cast<uint64>(size) * 2 : size;
  uint32 newSize = static_cast<uint32>(std::min(wanted, kMaxBufferSize));
  char* block;
  if (keepText && buffer_ != nullptr && !IsInline()) {
    block = static_cast<char*>(TryRealloc(buffer_, newSize));
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  } else {
    block = static_cast<char*>(TryMalloc(newSize));
    if (block == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    block[0] = '\0';
    if (keepText) {
      if (buffer_ != nullptr) std::memcpy(block, buffer_, length_ + 1);
    } else if (buffer_ != nullptr && !IsInline()) {
      TryFree(buffer_);
    }
  }
  buffer_ = block;
  bufferSize_ = newSize;
  return B_NO_ERROR;
}

status_t String::SetCstr(const char* text, uint32 maxLength) {
  size_t n = (text != nullptr) ? strnlen(text, maxLength) : 0;
  if (n == 0) {
    SetEmpty();
    return B_NO_ERROR;
  }
  if (n >= kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // A text inside this String's own buffer never needs a larger buffer, so it is never freed
  // before the copy below.
  if (EnsureBufferSize(static_cast<uint32>(n) + 1, false) != B_NO_ERROR) return B_ERROR;
  std::memmove(buffer_, text, n);
  buffer_[n] = '\0';
  length_ = static_cast<uint32>(n);
  return B_NO_ERROR;
}

status_t String::SetFromString(const String& source, uint32 first, uint32 end) {
  end = std::min(end, source.length_);
  if (first >= end) {
    SetEmpty();
    return B_NO_ERROR;
  }
  uint32 n = end - first;
  if (EnsureBufferSize(n + 1, false) != B_NO_ERROR) return B_ERROR;
  std::memmove(buffer_, source.buffer_ + first, n);
  buffer_[n] = '\0';
  length_ = n;
  return B_NO_ERROR;
}

void String::SwapContents(String& other) {
  if (&other == this) return;
  const bool mineInline = IsInline();
  const bool theirsInline = other.IsInline();
  if (mineInline && theirsInline) {
    uint32 n = std::max(length_, other.length_) + 1;
    std::swap_ranges(inline_, inline_ + n, other.inline_);
  } else if (mineInline) {
    std::memcpy(other.inline_, inline_, length_ + 1);
    buffer_ = other.buffer_;
    bufferSize_ = other.bufferSize_;
    other.buffer_ = other.inline_;
    other.bufferSize_ = sizeof(other.inline_);
  } else if (theirsInline) {
    std::memcpy(inline_, other.inline_, other.length_ + 1);
    other.buffer_ = buffer_;
    other.bufferSize_ = bufferSize_;
    buffer_ = inline_;
    bufferSize_ = sizeof(inline_);
  } else {
    std::swap(buffer_, other.buffer_);
    std::swap(bufferSize_, other.bufferSize_);
  }
  std::swap(length_, other.length_);
}

String& String::operator+=(const String& tail) {
  const uint32 tailLength = tail.length_;  // tail may be this String
  if (tailLength == 0) return *this;
  uint64 needed = static_cast<uint64>(length_) + tailLength + 1;
  if (needed > kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return *this;
  }
  if (EnsureBufferSize(static_cast<uint32>(needed), true) != B_NO_ERROR) return *this;
  std::memmove(buffer_ + length_, tail.buffer_, tailLength);  // read after the growth
  length_ += tailLength;
  buffer_[length_] = '\0';
  return *this;
}

String& String::operator+=(const char* tail) {
  if (tail == nullptr || tail[0] == '\0') return *this;
  // The growth may move or free the block that tail points into.
  if (PointsIntoText(tail)) return *this += String(tail);
  size_t tailLength = std::strlen(tail);
  uint64 needed = static_cast<uint64>(length_) + tailLength + 1;
  if (needed > kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return *this;
  }
  if (EnsureBufferSize(static_cast<uint32>(needed), true) != B_NO_ERROR) return *this;
  std::memcpy(buffer_ + length_, tail, tailLength + 1);
  length_ += static_cast<uint32>(tailLength);
  return *this;
}

String& String::operator+=(char c) {
  if (c == '\0') return *this;
  if (static_cast<uint64>(length_) + 2 > kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return *this;
  }
  if (EnsureBufferSize(length_ + 2, true) != B_NO_ERROR) return *this;
  buffer_[length_++] = c;
  buffer_[length_] = '\0';
  return *this;
}

String& String::operator<<(bool b) { return *this += (b ? "true" : "false"); }

String& String::operator<<(int i) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%d", i);
  return *this += buf;
}

String& String::operator<<(float f) {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(f));
  return *this += buf;
}

String String::Joined(const char* chunk, uint32 chunkLength, uint32 count, bool inFront) const {
  String result;
  uint64 needed = static_cast<uint64>(length_) + static_cast<uint64>(count) * chunkLength + 1;
  if (needed > kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return result;
  }
  if (result.EnsureBufferSize(static_cast<uint32>(needed), true) != B_NO_ERROR) return result;
  // chunk may lie in this String's text: it is only read, and result has its own buffer.
  char* out = result.buffer_;
  if (!inFront) {
    std::memcpy(out, Cstr(), length_);
    out += length_;
  }
  for (uint32 i = 0; i < count; i++) {
    std::memcpy(out, chunk, chunkLength);
    out += chunkLength;
  }
  if (inFront) {
    std::memcpy(out, Cstr(), length_);
    out += length_;
  }
  *out = '\0';
  result.length_ = static_cast<uint32>(needed - 1);
  return result;
}

String String::Append(const String& tail, uint32 count) const {
  return Joined(tail.Cstr(), tail.length_, count, false);
}

String String::Append(const char* tail, uint32 count) const {
  if (tail == nullptr) tail = "";
  return Joined(tail, static_cast<uint32>(std::strlen(tail)), count, false);
}

String String::Prepend(const String& head, uint32 count) const {
  return Joined(head.Cstr(), head.length_, count, true);
}

String String::Prepend(const char* head, uint32 count) const {
  if (head == nullptr) head = "";
  return Joined(head, static_cast<uint32>(std::strlen(head)), count, true);
}

String String::Pad(uint32 minLength, bool padOnRight, char padChar) const {
  // A NUL pad character would put a NUL inside the length.
  if (length_ >= minLength || padChar == '\0') return *this;
  String result;
  if (static_cast<uint64>(minLength) + 1 > kMaxBufferSize) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return result;
  }
  if (result.EnsureBufferSize(minLength + 1, true) != B_NO_ERROR) return result;
  const uint32 padCount = minLength - length_;
  char* out = result.buffer_;
  if (padOnRight) {
    std::memcpy(out, Cstr(), length_);
    std::memset(out + length_, padChar, padCount);
  } else {
    std::memset(out, padChar, padCount);
    std::memcpy(out + padCount, Cstr(), length_);
  }
  out[minLength] = '\0';
  result.length_ = minLength;
  return result;
}

String String::Substring(const char* marker) const {
  const size_t markerLength = (marker != nullptr) ? std::strlen(marker) : 0;
  if (markerLength == 0 || markerLength > length_) return *this;
  int32 index = LastIndexOf(marker, length_ - static_cast<uint32>(markerLength));
  if (index < 0) return *this;
  String result;
  (void)result.SetFromString(*this, static_cast<uint32>(index) + static_cast<uint32>(markerLength));
  return result;
}

String String::ToUpperCase() const {
  String result(*this);
  MapChars(result.buffer_, result.length_, [](int c) { return std::toupper(c); });
  return result;
}

String String::ToLowerCase() const {
  String result(*this);
  MapChars(result.buffer_, result.length_, [](int c) { return std::tolower(c); });
  return result;
}

String String::Trim() const {
  uint32 first = 0;
  while (first < length_ && IsTrimmedChar(buffer_[first])) first++;
  uint32 end = length_;
  while (end > first && IsTrimmedChar(buffer_[end - 1])) end--;
  String result;
  (void)result.SetFromString(*this, first, end);
  return result;
}

String String::ArgAux(const char* text) const {
  long lowest = 0;
  bool found = false;
  for (const char* p = std::strchr(Cstr(), '%'); p != nullptr; p = std::strchr(p, '%')) {
    if (std::isdigit(static_cast<unsigned char>(p[1]))) {
      char* end;
      long n = std::strtol(p + 1, &end, 10);
      if (!found || n < lowest) lowest = n;
      found = true;
      p = end;
    } else {
      p++;
    }
  }
  if (!found) return *this;
  char tag[32];
  std::snprintf(tag, sizeof(tag), "%%%li", lowest);
  String result(*this);
  (void)result.Replace(String(tag), String(text));
  return result;
}

String String::Arg(const char* text) const { return ArgAux((text != nullptr) ? text : ""); }

String String::Arg(const String& text) const { return ArgAux(text.Cstr()); }

String String::Arg(double value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%f", value);
  return ArgAux(buf);
}

String String::Arg(int64 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%lli",
                static_cast<long long>(value));
  return ArgAux(buf);
}

String String::Arg(uint64 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%llu",
                static_cast<unsigned long long>(value));
  return ArgAux(buf);
}

String String::Arg(int32 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%li", static_cast<long>(value));
  return ArgAux(buf);
}

String String::Arg(uint32 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%lu",
                static_cast<unsigned long>(value));
  return ArgAux(buf);
}

String String::Arg(int16 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%i", static_cast<int>(value));
  return ArgAux(buf);
}

String String::Arg(uint16 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%u", static_cast<int>(value));
  return ArgAux(buf);
}

String String::Arg(int8 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%i", static_cast<int>(value));
  return ArgAux(buf);
}

String String::Arg(uint8 value, const char* format) const {
  char buf[kArgBufferSize];
  std::snprintf(buf, sizeof(buf), (format != nullptr) ? format : "%u", static_cast<int>(value));
  return ArgAux(buf);
}

int32 String::Replace(char replaceMe, char withMe) {
  // A NUL replacement would put a NUL inside the length.
  if (buffer_ == nullptr || replaceMe == withMe || withMe == '\0') return 0;
  int32 count = 0;
  for (uint32 i = 0; i < length_; i++) {
    if (buffer_[i] == replaceMe) {
      buffer_[i] = withMe;
      count++;
    }
  }
  return count;
}

int32 String::Replace(const String& pattern, const String& replacement) {
  if (pattern.length_ == 0) return -1;
  if (&pattern == &replacement || pattern == replacement) {
    return static_cast<int32>(GetNumInstancesOf(pattern));
  }
  // The in-place rewrite below must not read a pattern or replacement that it is overwriting.
  if (&pattern == this || &replacement == this) {
    String patternCopy, replacementCopy;
    if (patternCopy.SetFromString(pattern) != B_NO_ERROR ||
        replacementCopy.SetFromString(replacement) != B_NO_ERROR) {
      return -1;
    }
    return Replace(patternCopy, replacementCopy);
  }

  const int64 delta = static_cast<int64>(replacement.length_) - pattern.length_;
  String grown;
  if (delta > 0) {
    uint32 count = GetNumInstancesOf(pattern);
    if (count == 0) return 0;
    uint64 needed = static_cast<uint64>(count) * static_cast<uint64>(delta) + length_ + 1;
    if (needed > kMaxBufferSize) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return -1;
    }
    if (grown.EnsureBufferSize(static_cast<uint32>(needed), true) != B_NO_ERROR) return -1;
  }

  const char* read = Cstr();
  const char* match = std::strstr(read, pattern.buffer_);
  if (match == nullptr) return 0;
  char* const base = (delta > 0) ? grown.buffer_ : buffer_;
  char* write = base;
  if (delta <= 0) {
    // Text before the first match stays where it is.
    write = buffer_ + (match - buffer_);
    read = match;
  }
  int32 count = 0;
  while (match != nullptr) {
    const size_t gap = static_cast<size_t>(match - read);
    if (write != read) std::memmove(write, read, gap);
    write += gap;
    std::memcpy(write, replacement.Cstr(), replacement.length_);
    write += replacement.length_;
    read = match + pattern.length_;
    count++;
    match = std::strstr(read, pattern.buffer_);
  }
  const size_t rest = static_cast<size_t>(buffer_ + length_ - read);
  std::memmove(write, read, rest);
  write += rest;
  *write = '\0';
  const uint32 newLength = static_cast<uint32>(write - base);
  if (delta > 0) {
    grown.length_ = newLength;
    SwapContents(grown);
  } else {
    length_ = newLength;
  }
  return count;
}

void String::Reverse() {
  if (length_ > 1) std::reverse(buffer_, buffer_ + length_);
}

String& String::operator-=(const String& s) {
  if (s.length_ == 0) return *this;
  if (&s == this) {
    SetEmpty();
    return *this;
  }
  if (s.length_ > length_) return *this;
  int32 index = LastIndexOf(s, length_ - s.length_);
  if (index < 0) return *this;
  const uint32 at = static_cast<uint32>(index);
  std::memmove(buffer_ + at, buffer_ + at + s.length_, length_ - at - s.length_ + 1);
  length_ -= s.length_;
  return *this;
}

String& String::operator-=(char c) {
  int32 index = LastIndexOf(c);
  if (index < 0) return *this;
  const uint32 at = static_cast<uint32>(index);
  std::memmove(buffer_ + at, buffer_ + at + 1, length_ - at);
  length_--;
  return *this;
}

uint32 String::GetNumInstancesOf(char c) const {
  if (c == '\0') return 0;
  uint32 count = 0;
  for (uint32 i = 0; i < length_; i++) {
    if (buffer_[i] == c) count++;
  }
  return count;
}

uint32 String::GetNumInstancesOf(const char* s) const {
  if (s == nullptr || s[0] == '\0' || length_ == 0) return 0;
  const size_t sLength = std::strlen(s);
  uint32 count = 0;
  for (const char* p = std::strstr(buffer_, s); p != nullptr; p = std::strstr(p + sLength, s)) {
    count++;
  }
  return count;
}

uint32 String::GetNumInstancesOf(const String& s) const { return GetNumInstancesOf(s.Cstr()); }

int32 String::IndexOf(char c, uint32 fromIndex) const {
  if (c == '\0' || fromIndex >= length_) return -1;
  const void* p = std::memchr(buffer_ + fromIndex, c, length_ - fromIndex);
  return (p != nullptr) ? static_cast<int32>(static_cast<const char*>(p) - buffer_) : -1;
}

int32 String::IndexOf(const char* s, uint32 fromIndex) const {
  if (fromIndex > length_) return -1;
  if (s == nullptr || s[0] == '\0') return static_cast<int32>(fromIndex);
  if (length_ == 0) return -1;
  const char* p = std::strstr(buffer_ + fromIndex, s);
  return (p != nullptr) ? static_cast<int32>(p - buffer_) : -1;
}

int32 String::IndexOf(const String& s, uint32 fromIndex) const {
  return IndexOf(s.Cstr(), fromIndex);
}

int32 String::LastIndexOf(const char* s, uint32 fromIndex) const {
  if (s == nullptr || s[0] == '\0') return static_cast<int32>(length_) - 1;
  if (fromIndex >= length_) return -1;
  const size_t sLength = std::strlen(s);
  if (sLength > length_) return -1;
  uint32 i = std::min(fromIndex, length_ - static_cast<uint32>(sLength));
  while (true) {
    if (std::strncmp(buffer_ + i, s, sLength) == 0) return static_cast<int32>(i);
    if (i == 0) return -1;
    i--;
  }
}

int32 String::LastIndexOf(const String& s, uint32 fromIndex) const {
  return LastIndexOf(s.Cstr(), fromIndex);
}

int32 String::LastIndexOf(char c) const {
  if (c == '\0') return -1;
  for (uint32 i = length_; i > 0; i--) {
    if (buffer_[i - 1] == c) return static_cast<int32>(i - 1);
  }
  return -1;
}

bool String::StartsWith(const char* s) const {
  if (s == nullptr) return true;
  const size_t sLength = std::strlen(s);
  return sLength <= length_ && std::memcmp(Cstr(), s, sLength) == 0;
}

bool String::StartsWith(const String& s) const { return StartsWith(s.Cstr()); }

bool String::EndsWith(const char* s) const {
  if (s == nullptr) return true;
  const size_t sLength = std::strlen(s);
  return sLength <= length_ && std::memcmp(Cstr() + length_ - sLength, s, sLength) == 0;
}

bool String::EndsWith(const String& s) const { return EndsWith(s.Cstr()); }

void String::Flatten(uint8* buffer) const { std::memcpy(buffer, Cstr(), length_ + 1); }

status_t String::Unflatten(const uint8* buffer, uint32 numBytes) {
  return SetCstr(reinterpret_cast<const char*>(buffer), numBytes);
}

const String& GetEmptyString() {
  static const String empty;
  return empty;
}

String operator+(const String& a, const String& b) { return a.Append(b); }

String operator+(const String& a, const char* b) { return a.Append(b); }

String operator+(const char* a, const String& b) { return b.Prepend(a); }

uint32 CStringHashFunc(const char* text) {
  if (text == nullptr) return 0;
  uint32 h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    h = (h << 4) + *p;
    uint32 g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

int StringCompareFunc(const String& a, const String& b, void* /*context*/) {
  if (&a == &b) return 0;
  return Sign(std::strcmp(a.Cstr(), b.Cstr()));
}

int CStringCompareFunc(const char* const& a, const char* const& b, void* /*context*/) {
  return std::strcmp((a != nullptr) ? a : "", (b != nullptr) ? b : "");
}

int IntCompareFunc(const int& a, const int& b, void*) { return ThreeWay(a, b); }
int Int8CompareFunc(const int8& a, const int8& b, void*) { return ThreeWay(a, b); }
int Int16CompareFunc(const int16& a, const int16& b, void*) { return ThreeWay(a, b); }
int Int32CompareFunc(const int32& a, const int32& b, void*) { return ThreeWay(a, b); }
int Int64CompareFunc(const int64& a, const int64& b, void*) { return ThreeWay(a, b); }
int UIntCompareFunc(const unsigned int& a, const unsigned int& b, void*) { return ThreeWay(a, b); }
int UInt8CompareFunc(const uint8& a, const uint8& b, void*) { return ThreeWay(a, b); }
int UInt16CompareFunc(const uint16& a, const uint16& b, void*) { return ThreeWay(a, b); }
int UInt32CompareFunc(const uint32& a, const uint32& b, void*) { return ThreeWay(a, b); }
int UInt64CompareFunc(const uint64& a, const uint64& b, void*) { return ThreeWay(a, b); }
// A NaN is neither above nor below anything, so ThreeWay yields 0 for it.
int FloatCompareFunc(const float& a, const float& b, void*) { return ThreeWay(a, b); }
int DoubleCompareFunc(const double& a, const double& b, void*) { return ThreeWay(a, b); }

}  // namespace korvel
