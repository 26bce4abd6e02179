/*
 * Turns a "key=typed value" text into an address and a value. The key has its placeholder letters
 * replaced by numbers before it is parsed as an address, and the value's first character picks how
 * the rest is read. The address is written before the value is looked at, so callers must check
 * the status before using either.
 */
#include "app/controlpoints/TapeloomDeckKey.h"

#include <cstdio>
#include <cstdlib>

namespace vexo {

namespace {

// What code of the message a key's 'r' letter stands for.
constexpr uint32 kReplyMessageWhat = 3;

// The slot index that every control-deck address carries in slot 0.
constexpr int16 kControlDeckSlotIndex = 5;

// A letter that does not occur is no error; just a negative result from Replace is. The buffer has
// room for the 20 characters of the longest int64.
status_t ReplaceByNumber(korvel::String& key, const char* letter, int64 number) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(number));
  return (key.Replace(korvel::String(letter), korvel::String(buf)) < 0) ? korvel::B_ERROR
                                                                        : korvel::B_NO_ERROR;
}

}  // namespace

status_t ParseTapeloomControlDeckKeyString(const korvel::String& text, ControlPointAddress& address,
                                           ControlPointValue& value, int32 u, int32 f, int32 d,
                                           int32 t) {
  const int32 equals = text.IndexOf('=');
  if (equals < 0) return korvel::B_ERROR;
  korvel::String key, rest;
  if (key.SetFromString(text, 0, static_cast<uint32>(equals)) != korvel::B_NO_ERROR ||
      rest.SetFromString(text, static_cast<uint32>(equals) + 1) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  key = key.Trim();
  // Replacement hits each lower-case occurrence, also inside words, so keywords in a key must
  // avoid these letters. The inserted text is digits and perhaps a minus sign, so no later step
  // can match it.
  if (ReplaceByNumber(key, "d", d) != korvel::B_NO_ERROR ||
      ReplaceByNumber(key, "u", u) != korvel::B_NO_ERROR ||
      ReplaceByNumber(key, "f", f) != korvel::B_NO_ERROR ||
      ReplaceByNumber(key, "t", t) != korvel::B_NO_ERROR ||
      ReplaceByNumber(key, "x", static_cast<int64>(t) + 128 * static_cast<int64>(d)) !=
          korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (address.FromString(key, false) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Shifting first frees slot 0; writing the index without it would overwrite the key's first
  // number.
  address.ShiftValuesRight(1);
  address[0] = kControlDeckSlotIndex;

  const korvel::String typed = rest.Trim();
  if (typed.IsEmpty()) return korvel::B_ERROR;
  const char* payload = typed.Cstr() + 1;
  switch (typed[0]) {
    case 'b':
      // Anything but a leading '0' is true, including an empty payload.
      value.SetBool(payload[0] != '0');
      break;
    case 'i':
      value.SetInt32(static_cast<int32>(std::strtoll(payload, nullptr, 10)));
      break;
    case 'I':
      value.SetInt64(static_cast<int64>(std::strtoll(payload, nullptr, 10)));
      break;
    case 'f':
      value.SetFloat(static_cast<float>(std::strtod(payload, nullptr)));
      break;
    case 'p': {
      const korvel::String p(payload);
      const int32 comma = p.IndexOf(',');
      // The comma's position in p is valid in payload too, as both hold the same text. "1.5,2"
      // gives x 1.5 and y 2; "3" gives y 0.
      const float y =
          (comma < 0) ? 0.0f : static_cast<float>(std::strtod(payload + comma + 1, nullptr));
      value.SetPoint(korvel::Point(static_cast<float>(std::strtod(payload, nullptr)), y));
      break;
    }
    case 's':
      if (value.SetString(korvel::String(payload)) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      break;
    case 'a': {
      ControlPointAddress a;
      // Unlike a bad key, a bad address payload does not fail the call; the value becomes a
      // default address.
      if (a.FromString(korvel::String(payload), false) != korvel::B_NO_ERROR) {
        a = ControlPointAddress();
      }
      value.SetAddress(a);
      break;
    }
    case 'm':
    case 'r': {
      const korvel::MessageRef message =
          korvel::GetMessageFromPool((typed[0] == 'r') ? kReplyMessageWhat : 0);
      if (!message.IsValid()) return korvel::B_ERROR;
      value.SetMessage(message);
      break;
    }
    default:
      break;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
