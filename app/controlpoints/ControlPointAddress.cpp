/*
 * Implements the eight-slot address: equality, hash, several sort orders, rearrangements of the
 * slots, shifts and the text form. Nearly everything turns on the sign of a slot, negative for a
 * keyword token and otherwise an index, and a trailing index 0 looks the same as an unused slot.
 * Text conversion picks a translator (the argument, else the default, else the null one), whose
 * shared loops ask it about each slot or word and fall back to decimal numbers. The default
 * translator is shared, unlocked state that user-friendly comparison reads too, so changing it
 * changes that order.
 */
#include "app/controlpoints/ControlPointAddress.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "app/controlpoints/AddressProtocolTranslator.h"
#include "app/controlpoints/WordTokenizer.h"

namespace vexo {

namespace {

constexpr uint32 kSlots = kControlPointAddressSlots;

// A different factor per slot makes the position count: (1, 2) gives 1 + 2 * 1009 = 2019, while
// (2, 1) gives 2 + 1009 = 1011.
const uint32 kHashMultipliers[kSlots] = {1, 1009, 1013, 1019, 1021, 1031, 1033, 1039};

// Tokens from here to -116 stand in front of an address of another kind (Minimum ... FadeTime).
constexpr int16 kLowestPrefixToken = -128;
constexpr int16 kHighestPrefixToken = -116;

const NullAddressProtocolTranslator _nullTranslator;
const ControlPointAddress _nullAddress;

bool SlotsEqual(const ControlPointAddress& a, const ControlPointAddress& b, uint32 count) {
  for (uint32 i = 0; i < count; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Returns exactly -1, 0 or 1, which the comparisons built on it pass straight on as their own
// result.
int CompareSigned(int32 a, int32 b) { return (a < b) ? -1 : ((a > b) ? 1 : 0); }

int CompareSlotsLexicographically(const ControlPointAddress& a, const ControlPointAddress& b) {
  for (uint32 i = 0; i < kSlots; i++) {
    const int c = CompareSigned(a[i], b[i]);
    if (c != 0) return c;
  }
  return 0;
}

// Clamps a caller's slot count: below 0 means the significant length, above 8 means 8.
uint32 ResolveSlotCount(const ControlPointAddress& a, int32 numSlots) {
  // The negative case must be handled before the cast below, which would turn -1 into a huge
  // unsigned count.
  if (numSlots < 0) return a.GetSignificantLength();
  return (numSlots > static_cast<int32>(kSlots)) ? kSlots : static_cast<uint32>(numSlots);
}

}  // namespace

// The address of a static object is a constant, so this pointer is set before any constructor
// runs, whatever the order of static initialization.
const IAddressProtocolTranslator* ControlPointAddress::_defaultTranslator = &_nullTranslator;

ControlPointAddress::ControlPointAddress() : _flag(0) {}

ControlPointAddress::ControlPointAddress(int16 s0, int16 s1, int16 s2, int16 s3, int16 s4, int16 s5,
                                         int16 s6, int16 s7)
    : _flag(0) {
  const int16 slots[kSlots] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (uint32 i = 0; i < kSlots; i++) (*this)[i] = slots[i];
}

int16 ControlPointAddress::GetSlot(uint32 index) const {
  // The assert disappears in builds with NDEBUG, so keeping the index below 8 is the caller's
  // duty.
  assert(index < kSlots && "ControlPointAddress slot index out of range");
  return (*this)[index];
}

void ControlPointAddress::SetSlot(uint32 index, int16 value) {
  assert(index < kSlots && "ControlPointAddress slot index out of range");
  (*this)[index] = value;
}

// Calls the tuple's comparison by name; the flag lies outside the tuple and so stays out. HashCode
// reads the slots alone as well, which keeps equal addresses at equal hashes.
bool ControlPointAddress::operator==(const ControlPointAddress& other) const {
  return korvel::Tuple<kControlPointAddressSlots, int16>::operator==(other);
}

uint32 ControlPointAddress::HashCode() const {
  uint32 sum = 0;
  for (uint32 i = 0; i < kSlots; i++) {
    // The step through int32 extends the sign before the unsigned arithmetic: a slot of -1
    // subtracts its multiplier from the sum, modulo 2^32.
    sum += static_cast<uint32>(static_cast<int32>((*this)[i])) * kHashMultipliers[i];
  }
  return sum;
}

uint32 ControlPointAddress::GetSignificantLength() const {
  // i runs one above the slot it tests, so the unsigned counter ends at 0 without wrapping. Zeros
  // between used slots count: (-114, 0, 3) has length 3, but (-114, -94, 0) has length 2.
  for (uint32 i = kSlots; i > 0; i--) {
    if ((*this)[i - 1] != 0) return i;
  }
  return 0;
}

// Counting stops at the first index, so a token behind one is not included: (-114, 3, -94) has one
// leading token.
uint32 ControlPointAddress::GetNumLeadingTokens() const {
  uint32 n = 0;
  while (n < kSlots && (*this)[n] < 0) n++;
  return n;
}

bool ControlPointAddress::CategoryMatches(const ControlPointAddress& other) const {
  // Indices take no part. Two addresses that both start with an index have no leading tokens and
  // therefore match.
  const uint32 n = GetNumLeadingTokens();
  if (n != other.GetNumLeadingTokens()) return false;
  for (uint32 i = 0; i < n; i++) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

int ControlPointAddress::SmartCompare(const ControlPointAddress& other) const {
  const uint32 i = GetNumLeadingTokens();
  // The limit of 6 keeps slot i + 1 inside the address. With seven or eight leading tokens there
  // is no second index, and the plain slot order below decides.
  if (i <= 6 && other.GetNumLeadingTokens() == i && SlotsEqual(*this, other, i)) {
    // Example: (-114, -94, 5, 0) sorts before (-114, -94, 2, 1), because the second index 0 is
    // below 1 and the first index is looked at only on a tie.
    const int bySecondIndex = CompareSigned((*this)[i + 1], other[i + 1]);
    if (bySecondIndex != 0) return bySecondIndex;
    return CompareSigned((*this)[i], other[i]);
  }
  return CompareSlotsLexicographically(*this, other);
}

int ControlPointAddress::UserFriendlyCompare(const ControlPointAddress& other) const {
  const IAddressProtocolTranslator* t = _defaultTranslator;
  if (t == nullptr) return CompareSlotsLexicographically(*this, other);
  for (uint32 i = 0; i < kSlots; i++) {
    korvel::String mine, theirs;
    // A failed conversion means the slot is shown as a number. With the null translator both sides
    // fail for every slot, which leaves plain numeric order.
    const bool haveMine = (t->ConvertTokenToString((*this)[i], mine) == korvel::B_NO_ERROR);
    const bool haveTheirs = (t->ConvertTokenToString(other[i], theirs) == korvel::B_NO_ERROR);
    int c;
    if (haveMine && haveTheirs) {
      c = std::strcmp(mine.Cstr(), theirs.Cstr());
      // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
      c = (c < 0) ? -1 : ((c > 0) ? 1 : 0);
    } else if (haveMine) {
      c = -1;
    } else if (haveTheirs) {
      c = 1;
    } else {
      c = CompareSigned((*this)[i], other[i]);
    }
    if (c != 0) return c;
  }
  return 0;
}

int ControlPointAddress::IndicesFirstUserFriendlyCompare(const ControlPointAddress& other) const {
  return MakeIndicesPrimary().UserFriendlyCompare(other.MakeIndicesPrimary());
}

int16 ControlPointAddress::GetNthIndexValue(uint8 n, int16 defaultValue) const {
  const int32 slot = GetNthIndexSlot(n);
  return (slot < 0) ? defaultValue : (*this)[slot];
}

// Unused zero slots count as indices: in (-114, 3), n = 0 finds slot 1 and n = 1 finds slot 2. For
// n of 8 or more the loop finds nothing and the result is -1.
int32 ControlPointAddress::GetNthIndexSlot(uint8 n) const {
  uint32 seen = 0;
  for (uint32 i = 0; i < kSlots; i++) {
    if ((*this)[i] >= 0) {
      if (seen == n) return static_cast<int32>(i);
      seen++;
    }
  }
  return -1;
}

// The product replaces the slot and is not added to it: slot 5 with delta 2 and multiplier 3
// becomes 6, not 11. A delta of 0 leaves the slot alone, so an overlay cannot set a slot to zero
// through a zero delta.
ControlPointAddress ControlPointAddress::GetDeltaOverlay(const ControlPointAddress& delta,
                                                         uint32 multiplier) const {
  ControlPointAddress result(*this);
  for (uint32 i = 0; i < kSlots; i++) {
    if (delta[i] != 0) {
      // Unsigned arithmetic wraps where signed would overflow; the cast keeps the low 16 bits.
      const uint32 product = static_cast<uint32>(static_cast<int32>(delta[i])) * multiplier;
      result[i] = static_cast<int16>(static_cast<uint16>(product));
    }
  }
  return result;
}

// The unused zeros move ahead of the tokens too: (-114, 3) becomes (3, 0, 0, 0, 0, 0, 0, -114).
// Every slot is taken by exactly one of the two loops, so out ends at 8.
ControlPointAddress ControlPointAddress::MakeIndicesPrimary() const {
  ControlPointAddress result;
  uint32 out = 0;
  for (uint32 i = 0; i < kSlots; i++) {
    if ((*this)[i] >= 0) result[out++] = (*this)[i];
  }
  for (uint32 i = 0; i < kSlots; i++) {
    if ((*this)[i] < 0) result[out++] = (*this)[i];
  }
  return result;
}

// The slot count matters when indices are 0. For (-114, -94, 0, 0), numSlots 4 gives (-114, 0,
// -94, 0), but -1 means length 2 and gives (-114, -94), with no index between the tokens.
ControlPointAddress ControlPointAddress::ToUserFriendly(int32 numSlots) const {
  const uint32 n = ResolveSlotCount(*this, numSlots);
  int16 tokens[kSlots], indices[kSlots];
  uint32 numTokens = 0, numIndices = 0;
  for (uint32 i = 0; i < n; i++) {
    if ((*this)[i] < 0) {
      tokens[numTokens++] = (*this)[i];
    } else {
      indices[numIndices++] = (*this)[i];
    }
  }

  ControlPointAddress result;
  uint32 out = 0, t = 0, x = 0;
  // The prefix goes out alone so that the first index lands behind the category after it: (-128,
  // -114, 3) stays as it is instead of becoming (-128, 3, -114).
  if (numTokens > 0 && tokens[0] >= kLowestPrefixToken && tokens[0] <= kHighestPrefixToken) {
    result[out++] = tokens[t++];
  }
  // Alternates token and index; once one list is used up, the rest of the other follows in order.
  // At most eight slots were collected, so out cannot pass the end.
  while (t < numTokens || x < numIndices) {
    if (t < numTokens) result[out++] = tokens[t++];
    if (x < numIndices) result[out++] = indices[x++];
  }
  return result;
}

// A prefix token needs no special case, being the first negative slot already. Here the
// significant length loses nothing: zeros cut from the end would be the last indices, and the
// result is filled with zeros there anyway.
ControlPointAddress ControlPointAddress::FromUserFriendly(int32 numSlots) const {
  const uint32 n = ResolveSlotCount(*this, numSlots);
  ControlPointAddress result;
  uint32 out = 0;
  for (uint32 i = 0; i < n; i++) {
    if ((*this)[i] < 0) result[out++] = (*this)[i];
  }
  for (uint32 i = 0; i < n; i++) {
    if ((*this)[i] >= 0) result[out++] = (*this)[i];
  }
  return result;
}

korvel::String ControlPointAddress::ToString(bool userFriendly,
                                             const IAddressProtocolTranslator* translator) const {
  const IAddressProtocolTranslator* t = translator ? translator : _defaultTranslator;
  // The default pointer may itself be null, hence the last fallback to the null translator.
  return (t ? t : &_nullTranslator)->ConvertAddressToString(userFriendly, *this);
}

status_t ControlPointAddress::FromString(const korvel::String& text, bool userFriendly,
                                         const IAddressProtocolTranslator* translator) {
  const IAddressProtocolTranslator* t = translator ? translator : _defaultTranslator;
  return (t ? t : &_nullTranslator)->ConvertStringToAddress(userFriendly, text, *this);
}

void ControlPointAddress::PrintToStream(bool userFriendly,
                                        const IAddressProtocolTranslator* translator) const {
  std::printf("CPA %p: %s\n", static_cast<const void*>(this),
              ToString(userFriendly, translator).Cstr());
}

void ControlPointAddress::ShiftValuesLeft(int32 n) {
  if (n < 0) {
    // -n cannot overflow a caller's int32 except for INT32_MIN, which empties the address anyway.
    ShiftValuesRight((n == INT32_MIN) ? static_cast<int32>(kSlots) : -n);
    return;
  }
  if (n == 0) return;
  const uint32 shift = static_cast<uint32>(n);
  // Goes upwards because each slot reads from a higher one, which must not have been overwritten
  // yet.
  for (uint32 i = 0; i < kSlots; i++) {
    (*this)[i] = (i + shift < kSlots) ? (*this)[i + shift] : 0;
  }
}

void ControlPointAddress::ShiftValuesRight(int32 n) {
  if (n < 0) {
    // Negating INT32_MIN would overflow, so a shift by all eight slots stands in for it. The other
    // function then gets a positive count and does not call back.
    ShiftValuesLeft((n == INT32_MIN) ? static_cast<int32>(kSlots) : -n);
    return;
  }
  if (n == 0) return;
  const uint32 shift = static_cast<uint32>(n);
  // Goes downwards, since each slot reads from a lower one; upwards, slot 0 would be copied over
  // and over.
  for (uint32 i = kSlots; i > 0; i--) {
    const uint32 dst = i - 1;
    (*this)[dst] = (dst >= shift) ? (*this)[dst - shift] : 0;
  }
}

const IAddressProtocolTranslator& ControlPointAddress::GetNullTranslator() {
  return _nullTranslator;
}

const ControlPointAddress& GetNullAddress() { return _nullAddress; }

// Returns 0 exactly when operator== is true, since both look at all eight slots and ignore the
// flag.
int CompareControlPointAddresses(const ControlPointAddress& a, const ControlPointAddress& b,
                                 void* /*cookie*/) {
  return CompareSlotsLexicographically(a, b);
}

int CompareControlPointAddressPointers(const ControlPointAddress* const& pa,
                                       const ControlPointAddress* const& pb, void* /*cookie*/) {
  return CompareSlotsLexicographically(*pa, *pb);
}

// ---- shared translator implementations ----

korvel::String IAddressProtocolTranslator::ConvertAddressToString(
    bool userFriendly, const ControlPointAddress& address) const {
  korvel::String result;
  // Trailing zeros are not printed, so (-114, -94, 0) reads like (-114, -94) and the all-zero
  // address gives an empty string. Parsing fills the missing slots with zeros again.
  const uint32 length = address.GetSignificantLength();
  for (uint32 i = 0; i < length; i++) {
    if (i > 0) result += " ";
    korvel::String word;
    if (ConvertTokenToString(address[i], word) == korvel::B_NO_ERROR) {
      result += word;
    } else {
      char buf[16];
      // The sum is an int, so slot 32767 prints as 32768 in the user-friendly form. A token
      // without a keyword is raised too: -114 prints as -113, and parsing takes the 1 off again.
      std::snprintf(buf, sizeof(buf), "%i", address[i] + (userFriendly ? 1 : 0));
      result += buf;
    }
  }
  return result;
}

namespace {

// Reads a word that begins with a digit or '-' as a decimal number. Reading stops at the first
// character that is not part of the number; "-" alone is 0. The value is kept to its low 16
// bits, which accumulating modulo 2^16 gives exactly whatever the number of digits.
int16 ParseSlotNumber(const char* word, uint32 length) {
  uint32 i = 0;
  bool negative = false;
  if (i < length && word[i] == '-') {
    negative = true;
    i++;
  }
  uint16 value = 0;
  for (; i < length && word[i] >= '0' && word[i] <= '9'; i++) {
    value = static_cast<uint16>(value * 10u + static_cast<uint16>(word[i] - '0'));
  }
  // For "-114" the digits give 114, which becomes 65422 and, read as signed, -114. By the same
  // wrap "65535" gives -1.
  if (negative) value = static_cast<uint16>(0u - value);
  return static_cast<int16>(value);
}

}  // namespace

status_t IAddressProtocolTranslator::ConvertStringToAddress(bool userFriendly,
                                                            const korvel::String& text,
                                                            ControlPointAddress& address) const {
  // Filled in place of the target, so an unknown word halfway through leaves the caller's address
  // untouched.
  ControlPointAddress parsed;
  WordTokenizer words(text.Cstr(), ", \t");
  const char* start;
  uint32 length;
  // The slot limit is tested first, so words after the eighth are ignored without an error. Text
  // without words succeeds and gives the all-zero address.
  for (uint32 slot = 0; slot < kSlots && words.GetNextWord(start, length); slot++) {
    korvel::String word(start, length);
    int16 token;
    // The translator is asked before the number branch, so a keyword may begin with a digit. A
    // copy shorter than the word is not offered to it, as a cut-off word could match the wrong
    // keyword.
    if (word.Length() == length && ConvertStringToToken(word, token) == korvel::B_NO_ERROR) {
      parsed[slot] = token;
    } else if ((start[0] >= '0' && start[0] <= '9') || start[0] == '-') {
      const int16 value = ParseSlotNumber(start, length);
      // Unsigned subtraction wraps as the printing side needs: 32768 is read as -32768, and taking
      // 1 off gives 32767 back.
      parsed[slot] = userFriendly ? static_cast<int16>(static_cast<uint16>(value) - 1u) : value;
    } else {
      return korvel::B_ERROR;
    }
  }
  address = parsed;
  return korvel::B_NO_ERROR;
}

// Refusing every token sends the shared loop to its number branch, so each slot prints in decimal.
status_t NullAddressProtocolTranslator::ConvertTokenToString(int16 /*token*/,
                                                             korvel::String& /*out*/) const {
  return korvel::B_ERROR;
}

// Refusing every word leaves numbers as the only accepted text: "-114" parses, "Input" makes the
// whole conversion fail.
status_t NullAddressProtocolTranslator::ConvertStringToToken(const korvel::String& /*text*/,
                                                             int16& /*out*/) const {
  return korvel::B_ERROR;
}

}  // namespace vexo
