/*
 * Converts pointers, counts and names to and from text, builds folder paths, prints timed traces
 * and searches primes. Several functions work as pairs: ASCIIToPointer undoes PointerToASCII for
 * the low 32 bits, AddStringToCountsTable reads what CountsTableToString writes, and
 * FindNextPrimeAfter searches the entries that FindNthPrime indexes. ProfilePrint depends on the
 * switch and start time stored by the two functions above it; nothing else here keeps changing
 * state.
 */
#include "app/util/UtilityFunctions.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "korvel/system/SystemInfo.h"
#include "korvel/system/Time.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

bool gProfilePrintingEnabled = false;
uint64 gProfileStartTime = 0;

constexpr uint32 kNumPrimes = 3513;
constexpr uint32 kLargestPrime = 32749;

struct PrimeTable {
  uint32 entries[kNumPrimes];
};

// The table is computed by the compiler (a sieve below 32768), so it is a constant of the program
// that cannot be mistyped.
constexpr PrimeTable MakePrimeTable() {
  PrimeTable table{};
  bool composite[32768] = {};
  uint32 n = 0;
  table.entries[n++] = 1;
  for (uint32 i = 2; i < 32768; i++) {
    if (composite[i]) continue;
    table.entries[n++] = i;
    // Starting at i * i is enough, because a smaller multiple has a smaller prime factor and is
    // already marked. The largest i, 32749, squares to about 1.07 billion, which still fits 32
    // bits.
    for (uint32 j = i * i; j < 32768; j += i) composite[j] = true;
  }
  return table;
}

constexpr PrimeTable kPrimes = MakePrimeTable();
// Guards the hand-written count: one too small makes the sieve write out of bounds, which a
// constant expression rejects, and one too large leaves a 0 in the last entry.
static_assert(kPrimes.entries[kNumPrimes - 1] == kLargestPrime, "prime table must end at 32749");

bool IsDigit(char c) { return (c >= '0') && (c <= '9'); }

// The decimal number of the leading digits of text, 0 when there are none (32-bit wrap).
uint32 LeadingNumber(const char* text) {
  uint32 v = 0;
  while (IsDigit(*text)) v = v * 10 + static_cast<uint32>(*text++ - '0');
  return v;
}

}  // namespace

korvel::String PointerToASCII(const void* pointer) {
  const uint32 v = static_cast<uint32>(reinterpret_cast<uintptr_t>(pointer));
  char text[9];
  for (int i = 0; i < 8; i++) text[i] = static_cast<char>('A' + ((v >> (4 * i)) & 0x0F));
  text[8] = '\0';
  return korvel::String(text);
}

void* ASCIIToPointer(const korvel::String& text) {
  if (text.Length() < 8) return nullptr;
  const char* s = text.Cstr();
  uint32 v = 0;
  for (int i = 0; i < 8; i++) {
    // The mask confines any character to its own four bits, so a stray one cannot disturb its
    // neighbours. 'I' minus 'A' is 8, placed in bits 0 to 3 when it comes first.
    v |= (static_cast<uint32>(static_cast<unsigned char>(s[i]) - 'A') & 0x0F) << (4 * i);
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

void SetProfilePrintingEnabled(bool enabled) { gProfilePrintingEnabled = enabled; }

void ResetProfileTimer() { gProfileStartTime = korvel::GetCurrentTime64(); }

void ProfilePrint(const char* format, ...) {
  if (!gProfilePrintingEnabled) return;
  const uint64 now = korvel::GetCurrentTime64();
  // The clock counts microseconds, hence the division by 1000. Until ResetProfileTimer has run,
  // the start time is 0 and the clock's own value is printed.
  std::printf("@ %llums: ", static_cast<unsigned long long>((now - gProfileStartTime) / 1000));
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void AddStringToCountsTable(const korvel::String& text, CountsTable& table) {
  if (!text.StartsWith(",")) return;
  // Both separators are treated alike, so position alone tells a key from a count: ",3:10,3:5"
  // yields 3, 10, 3, 5.
  korvel::StringTokenizer tok(text.Cstr(), ",:");
  while (true) {
    const char* key = tok.GetNextToken();
    if (key == nullptr) return;
    const char* count = tok.GetNextToken();
    if (count == nullptr) return;
    uint32* entry = table.GetValue(LeadingNumber(key));
    // A new key starts at 0, so the addition below serves new and existing entries alike.
    if (entry == nullptr) entry = table.PutAndGet(LeadingNumber(key), 0);
    if (entry != nullptr) *entry += LeadingNumber(count);
  }
}

korvel::String CountsTableToString(const CountsTable& table) {
  korvel::String result;
  CountsTable::Iterator it(table);
  const uint32* key;
  const uint32* count;
  while (it.GetNextKeyAndValue(key, count) == korvel::B_NO_ERROR) {
    // The longest item has two ten-digit numbers, two separators and the terminator, 23 bytes in
    // all.
    char item[32];
    std::snprintf(item, sizeof(item), ",%lu:%lu", static_cast<unsigned long>(*key),
                  static_cast<unsigned long>(*count));
    result += item;
  }
  return result;
}

korvel::String GetTemplatesDirectoryPath() {
  korvel::String path;
  if ((korvel::GetSystemPath(korvel::SYSTEM_PATH_EXECUTABLE, path) != korvel::B_NO_ERROR) &&
      (korvel::GetSystemPath(korvel::SYSTEM_PATH_CURRENT, path) != korvel::B_NO_ERROR)) {
    path = "./";
  }
  // No separator is added here, so the path found above must already end in "/", as the fallback
  // does.
  path += "templates";
  if (!path.EndsWith("/")) path += "/";
  return path;
}

korvel::String GetSupportFilePath(const korvel::String& name) {
  if (name.IsEmpty() || name.StartsWith("/")) return name;
  return GetSupportFilesDirectoryPath() + name;
}

korvel::String RemoveSubcueTypeStringSuffix(const korvel::String& typeString) {
  if (!typeString.EndsWith(")")) return typeString;
  const char* s = typeString.Cstr();
  // Walks back from the character before the final ")". In "Mute (12)" it passes '2' and '1',
  // finds '(' at i = 6 and keeps the first five characters, "Mute ", which Trim shortens to
  // "Mute".
  for (uint32 i = typeString.Length() - 1; i > 0; i--) {
    const char c = s[i - 1];
    if (IsDigit(c) || (c == '-') || (c == ',') || (c == '*')) continue;
    if (c == '(') {
      korvel::String head;
      if (head.SetFromString(typeString, 0, i - 1) != korvel::B_NO_ERROR) return typeString;
      return head.Trim();
    }
    break;
  }
  return typeString;
}

korvel::String GetUniqueName(const korvel::String& name, uint32 minNumber) {
  korvel::String base = name.Trim();
  // 64 bits wide, so that one more than 4294967295 does not wrap to 0.
  uint64 number = minNumber;
  if (base.HasChars()) {
    uint32 digitsStart = base.Length();
    while ((digitsStart > 0) && IsDigit(base[digitsStart - 1])) digitsStart--;
    // A run of digits too long for 32 bits reads as the largest 32-bit number.
    uint64 trailing = 0;
    for (uint32 i = digitsStart; i < base.Length(); i++) {
      trailing = trailing * 10 + static_cast<uint64>(base[i] - '0');
      // Capping at each digit also keeps the multiplication by ten within 64 bits, however long
      // the run.
      if (trailing > 0xFFFFFFFFull) trailing = 0xFFFFFFFFull;
    }
    if (trailing + 1 > number) number = trailing + 1;
    (void)base.SetFromString(base, 0, digitsStart);
  }
  // "Cue 9" has become "Cue " by now, which does not end in " #", so the result has two spaces:
  // "Cue  #10".
  if (!base.EndsWith(" #")) base += " #";
  char digits[32];
  std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(number));
  base += digits;
  return base;
}

uint32 GetNumPrimes() { return kNumPrimes; }

status_t FindNthPrime(uint32 n, uint32& retValue) {
  if (n >= kNumPrimes) return korvel::B_ERROR;
  retValue = kPrimes.entries[n];
  return korvel::B_NO_ERROR;
}

status_t FindNextPrimeAfter(uint32& inOutValue) {
  // Without this check the search below would settle on the last entry even though it is not above
  // the value.
  if (inOutValue >= kLargestPrime) return korvel::B_ERROR;
  uint32 lo = 0;
  uint32 hi = kNumPrimes - 1;  // kPrimes.entries[hi] > inOutValue holds throughout
  // Entries below lo are at most inOutValue, so the loop ends on the first larger one. For 8,
  // entries 0 to 4 (1, 2, 3, 5, 7) are ruled out and entry 5, which is 11, remains.
  while (lo < hi) {
    const uint32 mid = lo + (hi - lo) / 2;
    if (kPrimes.entries[mid] > inOutValue) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  inOutValue = kPrimes.entries[lo];
  return korvel::B_NO_ERROR;
}

Complex operator/(Complex a, Complex b) {
  // Multiplies by the conjugate of b and divides by its squared magnitude, so one reciprocal
  // serves both parts. For (1+7i)/(1+2i), k is 1/5 and the parts are 15/5 and 5/5.
  const float k = 1.0f / (b.real * b.real + b.imaginary * b.imaginary);
  return Complex{(a.real * b.real + a.imaginary * b.imaginary) * k,
                 (a.imaginary * b.real - a.real * b.imaginary) * k};
}

}  // namespace vexo
