// String.h: the library's text type, the free functions that hash and compare texts, and the
// typed three-way compare functions that the containers' sort operations take.
#ifndef KORVEL_UTIL_STRING_H
#define KORVEL_UTIL_STRING_H

#include "korvel/util/Flattenable.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Type code of a String's byte form: FourCC("CSTR").
constexpr uint32 KORVEL_TYPE_CODE_STRING = 0x43535452;

// String: an owned, NUL-terminated text of 8-bit characters with a cached length. Texts of up to
// 7 characters live in an inline buffer inside the object; longer texts in one heap block that the
// String owns and frees. Copies never share a buffer. A String holds no NUL inside its length:
// every setter stops at the first NUL of its source. A null C text is accepted everywhere as the
// empty text.
//
// Every growth goes through EnsureBufferSize. When memory runs out it logs the out-of-memory line
// and the String keeps its previous text: status operations return B_ERROR, the in-place
// appenders leave the String unchanged, and the const operations that build a new String return an
// empty String.
//
// Flattened form: the characters followed by a single 0 byte (Length() + 1 bytes).
//
// A String is not locked; one thread uses it at a time.
class String : public Flattenable {
 public:
  // String: a null text gives an empty String that owns no buffer; otherwise as
  // SetCstr(text, maxLength). On allocation failure the String is empty.
  String(const char* text = nullptr, uint32 maxLength = 0xFFFFFFFF);
  String(const String& other);
  // Takes over other's text; other is left empty (a heap block changes owner without copying).
  String(String&& other) noexcept;
  ~String() override;

  // Assignment copies the whole text (SetFromString(other)); on allocation failure this String
  // is unchanged.
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  // As SetCstr(text).
  String& operator=(const char* text);

  // Cstr: the text; never null (a String without a buffer reads as a static empty text). The
  // pointer is valid until this String is next changed or destroyed.
  const char* Cstr() const { return (buffer_ != nullptr) ? buffer_ : kEmptyText; }
  uint32 Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  bool HasChars() const { return length_ > 0; }
  // CharAt: the character at index, or '\0' when index is not below Length().
  char CharAt(uint32 index) const { return (index < length_) ? buffer_[index] : '\0'; }
  char operator[](uint32 index) const { return CharAt(index); }
  // GetBufferSize: the bytes available at the buffer: 0 without a buffer, 8 for the inline one.
  uint32 GetBufferSize() const { return bufferSize_; }

  // Equality: the same object, or equal lengths and byte-identical texts.
  bool operator==(const String& other) const;
  bool operator!=(const String& other) const { return !(*this == other); }
  // Equality with a C text (null reads as empty).
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  // Ordering: strcmp of the two texts.
  int CompareTo(const String& other) const;
  bool operator<(const String& other) const { return CompareTo(other) < 0; }
  bool operator>(const String& other) const { return CompareTo(other) > 0; }
  bool operator<=(const String& other) const { return CompareTo(other) <= 0; }
  bool operator>=(const String& other) const { return CompareTo(other) >= 0; }

  // HashCode: CStringHashFunc of the text; what a String key hashes to.
  uint32 HashCode() const;

  // SetCstr: sets the text to at most maxLength characters of text, stopping at its first NUL.
  // text may point into this String's own buffer. B_ERROR, String unchanged, when memory runs out.
  status_t SetCstr(const char* text, uint32 maxLength = 0xFFFFFFFF);

  // SetFromString: sets the text to source's characters from first up to (not including) end;
  // end is cut to source's length, and first >= end gives the empty text. source may be this
  // String (never reallocates then). B_ERROR, String unchanged, when memory runs out.
  status_t SetFromString(const String& source, uint32 first = 0, uint32 end = 0xFFFFFFFF);

  // EnsureBufferSize: makes room for size bytes (text plus NUL). keepText false leaves the text
  // to the caller, which writes the new text and length next. The first heap block of a String
  // that had no buffer is exactly size bytes; later growth allocates twice the asked size.
  // B_ERROR, buffer and text unchanged, when memory runs out.
  status_t EnsureBufferSize(uint32 size, bool keepText);

  // SwapContents: exchanges the two texts; never allocates, cannot fail.
  void SwapContents(String& other);

  // Appending in place; each returns this String. On allocation failure it is unchanged.
  String& operator+=(const String& tail);
  String& operator+=(const char* tail);  // null appends nothing; may point into this String
  String& operator+=(char c);            // '\0' appends nothing
  String& operator<<(const String& tail) { return *this += tail; }
  String& operator<<(const char* tail) { return *this += tail; }
  String& operator<<(char c) { return *this += c; }  // the character, not its number
  String& operator<<(bool b);                        // "true" or "false"
  String& operator<<(int i);                         // "%d"
  String& operator<<(float f);                       // "%.2f"

  // Append: this text followed by count copies of tail. Prepend: count copies of head followed
  // by this text. An empty String when memory runs out.
  String Append(const String& tail, uint32 count = 1) const;
  String Append(const char* tail, uint32 count = 1) const;
  String Prepend(const String& head, uint32 count = 1) const;
  String Prepend(const char* head, uint32 count = 1) const;

  // Pad: when Length() < minLength, the text extended to exactly minLength characters with
  // padChar, after the text when padOnRight is true, in front of it otherwise; else a copy.
  String Pad(uint32 minLength, bool padOnRight = false, char padChar = ' ') const;
  // Pad: padChar in front of the text (right-aligned), as Pad(minLength, false, padChar).
  String Pad(uint32 minLength, char padChar) const { return Pad(minLength, false, padChar); }

  // Substring: the part of the text after the last occurrence of marker (which must not be
  // null); the whole text when marker does not occur.
  String Substring(const char* marker) const;

  // Copies with every byte mapped by toupper / tolower.
  String ToUpperCase() const;
  String ToLowerCase() const;

  // Trim: a copy without leading and trailing space, tab, CR and LF (no other character counts).
  String Trim() const;

  // Arg: a copy in which every occurrence of the lowest-numbered placeholder ("%1", "%2", ...: a
  // '%' followed by decimal digits) is replaced by the value's text; an unchanged copy when there
  // is no placeholder. Numbers are formatted with the given printf conversion into a 256-byte
  // buffer; longer output is cut at 255 characters. The format must consume exactly one
  // argument of the overload's type (the 8-, 16- and 32-bit values are passed widened: int for 8
  // and 16 bits, long for 32 bits, long long for 64 bits).
  String Arg(const char* text) const;
  String Arg(const String& text) const;
  String Arg(double value, const char* format = "%f") const;
  String Arg(int64 value, const char* format = "%lli") const;
  String Arg(uint64 value, const char* format = "%llu") const;
  String Arg(int32 value, const char* format = "%li") const;
  String Arg(uint32 value, const char* format = "%lu") const;
  String Arg(int16 value, const char* format = "%i") const;
  String Arg(uint16 value, const char* format = "%u") const;
  String Arg(int8 value, const char* format = "%i") const;
  String Arg(uint8 value, const char* format = "%u") const;

  // Replace: replaces every replaceMe by withMe in place; returns the number replaced (0 when
  // the String has no buffer or the two are equal).
  int32 Replace(char replaceMe, char withMe);
  // Replace: replaces every non-overlapping occurrence of pattern (from the front) by
  // replacement; returns the number replaced, or -1 (String unchanged) when pattern is empty or
  // memory runs out.
  int32 Replace(const String& pattern, const String& replacement);

  // Reverse: reverses the characters in place.
  void Reverse();

  // operator-=: removes the last occurrence of s (or of c). s equal to the whole text empties it.
  String& operator-=(const String& s);
  String& operator-=(char c);

  // GetNumInstancesOf: occurrences of c; non-overlapping occurrences of s counted from the front
  // (0 for an empty or null s).
  uint32 GetNumInstancesOf(char c) const;
  uint32 GetNumInstancesOf(const char* s) const;
  uint32 GetNumInstancesOf(const String& s) const;

  // IndexOf: the lowest index >= fromIndex at which c (or s) begins, or -1. An empty or null s
  // is found at fromIndex when fromIndex <= Length().
  int32 IndexOf(char c, uint32 fromIndex = 0) const;
  int32 IndexOf(const char* s, uint32 fromIndex = 0) const;
  int32 IndexOf(const String& s, uint32 fromIndex = 0) const;

  // LastIndexOf: the highest index i <= fromIndex at which s begins wholly inside the text, or
  // -1. An empty or null s yields Length() - 1 whatever fromIndex; fromIndex >= Length() yields
  // -1.
  int32 LastIndexOf(const char* s, uint32 fromIndex) const;
  int32 LastIndexOf(const String& s, uint32 fromIndex) const;
  // LastIndexOf: the highest index of c, or -1.
  int32 LastIndexOf(char c) const;

  // StartsWith / EndsWith: whether the text begins / ends with s (always true for an empty s).
  bool StartsWith(const char* s) const;
  bool StartsWith(const String& s) const;
  bool EndsWith(const char* s) const;
  bool EndsWith(const String& s) const;

  // Flattenable.
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return KORVEL_TYPE_CODE_STRING; }
  uint32 FlattenedSize() const override { return length_ + 1; }
  void Flatten(uint8* buffer) const override;
  // Unflatten: SetCstr of the bytes up to the first 0 byte or numBytes, whichever comes first.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 private:
  static const char kEmptyText[1];

  // ArgAux: the copy that Arg returns, with text as the value's text.
  String ArgAux(const char* text) const;
  // Joined: this text with count copies of the chunkLength bytes at chunk behind it (inFront
  // false) or in front of it (inFront true); an empty String when memory runs out.
  String Joined(const char* chunk, uint32 chunkLength, uint32 count, bool inFront) const;
  // SetEmpty: length 0, buffer (if any) kept with a 0 first byte.
  void SetEmpty();
  bool IsInline() const { return buffer_ == inline_; }
  bool PointsIntoText(const char* p) const;

  char inline_[8];
  char* buffer_;
  uint32 bufferSize_;
  uint32 length_;
};

// GetEmptyString: one process-wide empty String, created on first use.
const String& GetEmptyString();

// Concatenations; an empty String when memory runs out.
String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);

// CStringHashFunc: the ELF (PJW) hash of the text's bytes (0 for null or empty). The top four
// bits of the result are always 0.
uint32 CStringHashFunc(const char* text);

// StringCompareFunc: 1 when a orders after b by strcmp, -1 when before, 0 when equal. The
// context is ignored.
int StringCompareFunc(const String& a, const String& b, void* context);

// CStringCompareFunc: the unchanged strcmp result (null reads as empty); context ignored.
int CStringCompareFunc(const char* const& a, const char* const& b, void* context);

// Typed compare functions: 1 when a > b, -1 when a < b, 0 otherwise; the context is ignored. A
// NaN compares equal to everything.
int IntCompareFunc(const int& a, const int& b, void* context);
int Int8CompareFunc(const int8& a, const int8& b, void* context);
int Int16CompareFunc(const int16& a, const int16& b, void* context);
int Int32CompareFunc(const int32& a, const int32& b, void* context);
int Int64CompareFunc(const int64& a, const int64& b, void* context);
int UIntCompareFunc(const unsigned int& a, const unsigned int& b, void* context);
int UInt8CompareFunc(const uint8& a, const uint8& b, void* context);
int UInt16CompareFunc(const uint16& a, const uint16& b, void* context);
int UInt32CompareFunc(const uint32& a, const uint32& b, void* context);
int UInt64CompareFunc(const uint64& a, const uint64& b, void* context);
int FloatCompareFunc(const float& a, const float& b, void* context);
int DoubleCompareFunc(const double& a, const double& b, void* context);

}  // namespace korvel

#endif
