/*
 * Prints raw values as text through a printf-style format and parses typed text back.
 * NormalizeValue scales and offsets the value, wraps it as a FormatArgument and lets
 * FormatWithOneArgument walk the format; that hands the first conversion to PrintConversion and
 * gathers the output in a BoundedText. DenormalizeValue parses by the value type and undoes the
 * same steps in reverse. Both directions depend on the value type, which the constructor derives
 * from the format and which a setter may replace.
 */
#include "app/controlpoints/StringControlPointValueNormalizer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexo {

namespace {

bool IsSet(const ControlPointValue& v) { return v.GetType() != CPV_TYPE_UNSET; }

// The one argument a value prints with, in each of the forms a conversion may read.
struct FormatArgument {
  // Tells which of the members below is filled in; the others keep their defaults and must not be
  // read as the value.
  enum Kind { kNothing, kInteger, kReal, kText } kind = kNothing;
  long long integer = 0;
  double real = 0.0;
  const char* text = "";
};

// Appends at most what still fits into a text of kMaxNormalizedTextLength characters.
class BoundedText {
 public:
  BoundedText() { _buffer[0] = '\0'; }
  void Append(const char* s, size_t n) {
    // _length never passes the maximum, so this cannot wrap, and the buffer's extra byte is kept
    // for the terminator. With 250 characters held, appending 10 keeps the first 5.
    const size_t room = kMaxNormalizedTextLength - _length;
    if (n > room) n = room;
    memcpy(_buffer + _length, s, n);
    _length += n;
    _buffer[_length] = '\0';
  }
  void Append(char c) { Append(&c, 1); }
  const char* Cstr() const { return _buffer; }

 private:
  char _buffer[kMaxNormalizedTextLength + 1];
  size_t _length = 0;
};

// Casting a double outside the integer's range is undefined, so such values saturate first and NaN
// becomes 0. The upper literal rounds to 2^63 as a double, which is why the test is >= and not >.
long long RealToInteger(double d) {
  if (!(d == d)) return 0;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<long long>(d);
}

// Prints one conversion (head holds "%", the flags, width and precision, without a length
// modifier) of the argument into out, converted to what the conversion letter reads.
void PrintConversion(const char* head, char conversion, const FormatArgument& arg,
                     BoundedText& out) {
  // A head has at most 31 characters; with "ll", the letter and the terminator that makes 35,
  // which fits.
  char full[48];
  char printed[kMaxNormalizedTextLength + 1];
  // Stays negative when the letter and the kind of argument do not go together, such as "%s" with
  // an integer, and then nothing is appended.
  int n = -1;
  if (strchr("diouxX", conversion) != nullptr && arg.kind != FormatArgument::kText) {
    const long long v = (arg.kind == FormatArgument::kReal) ? RealToInteger(arg.real) : arg.integer;
    // The argument is passed as long long whatever length the format asked for, so "ll" is added
    // here; the caller has dropped the format's own modifiers.
    snprintf(full, sizeof(full), "%sll%c", head, conversion);
    n = snprintf(printed, sizeof(printed), full, v);
  } else if (conversion == 'c' && arg.kind == FormatArgument::kInteger) {
    snprintf(full, sizeof(full), "%sc", head);
    // Just the low byte is printed: 321 becomes 65, the character 'A' in ASCII.
    n = snprintf(printed, sizeof(printed), full,
                 static_cast<int>(static_cast<unsigned char>(arg.integer)));
  } else if (strchr("eEfFgGaA", conversion) != nullptr && arg.kind != FormatArgument::kText) {
    const double v =
        (arg.kind == FormatArgument::kReal) ? arg.real : static_cast<double>(arg.integer);
    snprintf(full, sizeof(full), "%s%c", head, conversion);
    n = snprintf(printed, sizeof(printed), full, v);
  } else if (conversion == 's' && arg.kind == FormatArgument::kText) {
    snprintf(full, sizeof(full), "%ss", head);
    n = snprintf(printed, sizeof(printed), full, arg.text);
  }
  // snprintf returns the length it would have liked to write, which may exceed the buffer. For
  // "%300i" it returns 300 while printed holds 255 characters, so the length is measured instead.
  if (n > 0) out.Append(printed, strlen(printed));
}

// printf of format with the one argument, made safe for any format: a format is set up in code,
// but its letters decide what printf would read, so the argument is handed over in the form the
// first value conversion reads, and nothing is read for a second conversion, a "*" width or
// precision, or "%n".
void FormatWithOneArgument(const char* format, const FormatArgument& arg, BoundedText& out) {
  bool argumentUsed = false;
  for (const char* p = format; *p != '\0'; p++) {
    if (*p != '%') {
      out.Append(*p);
      continue;
    }
    char head[40] = "%";
    size_t headLength = 1;
    bool headTooLong = false;
    const char* q = p + 1;
    // Collects flags, width and precision up to 31 characters including the '%'. A longer head is
    // not cut short, which could change its meaning; its conversion is dropped.
    auto keep = [&](char c) {
      if (headLength + 1 < 32) {
        head[headLength++] = c;
        head[headLength] = '\0';
      } else {
        headTooLong = true;
      }
    };
    while (*q != '\0' && strchr("-+ #0", *q) != nullptr) keep(*q++);
    // The star is skipped without being kept, so no extra argument is read: "%*.*f" is printed as
    // "%f".
    if (*q == '*') q++;
    while (isdigit(static_cast<unsigned char>(*q))) keep(*q++);
    if (*q == '.' && q[1] == '*') {
      q += 2;
    } else if (*q == '.') {
      keep(*q++);
      while (isdigit(static_cast<unsigned char>(*q))) keep(*q++);
    }
    while (*q != '\0' && strchr("hlLqjzt", *q) != nullptr) q++;
    // A format that ends inside a conversion prints nothing for it. The check also protects the
    // strchr calls in PrintConversion, since strchr finds the terminating zero in every string.
    if (*q == '\0') break;
    const char conversion = *q;
    // Moves onto the conversion letter; the loop's own step then goes past it.
    p = q;
    if (conversion == '%') {
      out.Append('%');
    } else if (!argumentUsed) {
      // Set before printing, so a first conversion that prints nothing, for its letter or its long
      // head, still uses the argument up.
      argumentUsed = true;
      if (!headTooLong) PrintConversion(head, conversion, arg, out);
    }
  }
}

// Blanks inside the text are kept. The casts to unsigned char are needed because isspace is
// undefined for negative values other than EOF, which bytes above 127 can be where char is signed.
korvel::String TrimmedText(const ControlPointValue& t) {
  const char* s = (t.GetType() == CPV_TYPE_STRING) ? t.GetString().Cstr() : "";
  while (isspace(static_cast<unsigned char>(*s))) s++;
  size_t n = strlen(s);
  while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) n--;
  korvel::String text;
  text.SetCstr(s, static_cast<uint32>(n));
  return text;
}

}  // namespace

// GetTypeFromFormat reads its parameter and no member, so it may be called here before the
// remaining members are built.
StringControlPointValueNormalizer::StringControlPointValueNormalizer(const korvel::String& format)
    : _format(format), _valueType(GetTypeFromFormat(format)), _clamp(false) {}

StringControlPointValueNormalizer::StringControlPointValueNormalizer(
    const korvel::String& format, const ControlPointValue& minimum,
    const ControlPointValue& maximum)
    : _format(format),
      _valueType(GetTypeFromFormat(format)),
      _minimum(minimum),
      _maximum(maximum),
      _clamp(true) {}

// Characters without a case, such as digits, '.' and 'g', leave the conversion open. So "%.1fdB"
// is decided at 'f', while "%g dB" runs on to the 'd' of "dB" and gives a 32-bit integer. In "%%d"
// the second '%' closes the conversion and the 'd' is plain text.
int32 StringControlPointValueNormalizer::GetTypeFromFormat(const korvel::String& format) const {
  bool inConversion = false;
  for (const char* p = format.Cstr(); *p != '\0'; p++) {
    if (!inConversion) {
      inConversion = (*p == '%');
      continue;
    }
    switch (*p) {
      case '%':
        inConversion = false;
        break;
      case 'L':
        return CPV_TYPE_INT64;
      case 'd':
      case 'i':
      case 'l':
      case 'u':
      case 'x':
        // Looks one character ahead: at the first 'l' of "%lli" the next is another 'l', giving 64
        // bits; in "%li" it is 'i', giving 32.
        return (p[1] == 'l') ? CPV_TYPE_INT64 : CPV_TYPE_INT32;
      case 'f':
        return CPV_TYPE_FLOAT;
      case 's':
        return CPV_TYPE_STRING;
      default:
        break;
    }
  }
  return CPV_TYPE_UNSET;
}

ControlPointValue StringControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  ControlPointValue w = raw;
  // Scale comes before offset; DenormalizeValue must undo them in the opposite order, so change
  // both together.
  if (IsSet(_scale)) w *= _scale;
  if (IsSet(_offset)) w += _offset;
  BoundedText printed;
  // Types are not converted to match: an int32 under "%.1fdB" gives the empty text, without even
  // the "dB".
  if (w.GetType() == _valueType) {
    FormatArgument arg;
    // Declared outside the switch because arg.text points into it until the formatting below is
    // done.
    korvel::String addressText;
    switch (w.GetType()) {
      case CPV_TYPE_BOOL:
        arg.kind = FormatArgument::kInteger;
        arg.integer = w.GetBool() ? 1 : 0;
        break;
      case CPV_TYPE_FLOAT:
        arg.kind = FormatArgument::kReal;
        arg.real = w.GetFloat();
        break;
      case CPV_TYPE_INT32:
        arg.kind = FormatArgument::kInteger;
        arg.integer = w.GetInt32();
        break;
      case CPV_TYPE_INT64:
        arg.kind = FormatArgument::kInteger;
        arg.integer = w.GetInt64();
        break;
      case CPV_TYPE_STRING:
        arg.kind = FormatArgument::kText;
        arg.text = w.GetString().Cstr();
        break;
      case CPV_TYPE_ADDRESS:
        addressText = w.GetAddress().ToString(false, nullptr);
        arg.kind = FormatArgument::kText;
        arg.text = addressText.Cstr();
        break;
      default:
        break;
    }
    // A type without a case above prints nothing, literal text included.
    if (arg.kind != FormatArgument::kNothing) FormatWithOneArgument(_format.Cstr(), arg, printed);
  }
  ControlPointValue result;
  (void)result.SetString(korvel::String(printed.Cstr()));
  return result;
}

ControlPointValue StringControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& t) const {
  const korvel::String text = TrimmedText(t);
  ControlPointValue r;
  switch (_valueType) {
    case CPV_TYPE_BOOL:
      // Just the empty text and exactly "0" are false; "no" and "00" are both true.
      r.SetBool(!(text.Length() == 0 || strcmp(text.Cstr(), "0") == 0));
      break;
    case CPV_TYPE_FLOAT:
      r.SetFloat(static_cast<float>(strtod(text.Cstr(), nullptr)));
      break;
    case CPV_TYPE_INT32: {
      // strtoll stops at the first character it cannot use and gives 0 when there is no number.
      // Beyond 64 bits it saturates, and the clamp below then brings the result into the int32
      // range instead of letting the cast cut bits off.
      const long long v = strtoll(text.Cstr(), nullptr, 10);
      r.SetInt32(
          static_cast<int32>((v < INT32_MIN) ? INT32_MIN : ((v > INT32_MAX) ? INT32_MAX : v)));
      break;
    }
    case CPV_TYPE_STRING:
      (void)r.SetString(text);
      break;
    case CPV_TYPE_ADDRESS: {
      ControlPointAddress a;
      (void)a.FromString(text, false, nullptr);
      r.SetAddress(a);
      break;
    }
    case CPV_TYPE_INT64:
      r.SetInt64(static_cast<int64>(strtoll(text.Cstr(), nullptr, 10)));
      break;
    default:
      break;
  }
  // Snapping comes before the offset and scale are undone, so the quantum is in displayed units.
  // With a quantum of 0.5, 12.7 becomes 25.4, rounds to 25 and returns as 12.5.
  if (IsSet(_quantum)) {
    r /= _quantum;
    if (r.GetType() == CPV_TYPE_FLOAT)
      r.SetFloat(static_cast<float>(RoundHalfAwayFromZero(r.GetFloat())));
    r *= _quantum;
  }
  if (IsSet(_offset)) r -= _offset;
  if (IsSet(_scale)) r /= _scale;
  // Clamping comes last, so the range is in raw units, and a clamped result need not lie on a
  // quantum step.
  if (_clamp) {
    if (r < _minimum) {
      r = _minimum;
    } else if (r > _maximum) {
      r = _maximum;
    }
  }
  return r;
}

}  // namespace vexo
