/*
 * Turns raw control-point values into the text shown to a user and, for EQ types and indices,
 * turns typed text back into values. Each NormalizeValue first checks the value's type, then
 * formats, with the name lookups left to GetCardTypeName and GetEQTypeName. The getters at the end
 * hand out the instances: most are function-local statics, with one per verbosity where the text
 * depends on it, while fixed-decimal normalizers are created on demand and kept in a table. That
 * table and the statics are shared state, so the getters must stay on one thread.
 */
#include "app/util/DisplayNormalizers.h"

#include <cstdio>

#include "app/util/NormalizerText.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

namespace {

// Compared with an address's first slot to decide on the "A" prefix; it has to keep matching the
// value that addresses carry there.
constexpr int16 kAuxToken = -112;

// Frame indexes from this one up name the plug-ins pseudo-frame.
constexpr uint32 kPluginsFrame = 32;

// The row is the EQ type number and the column the verbosity. Row order matters twice: it fixes
// the meaning of stored numbers, and the earliest row wins when typed text fits several names. The
// last row doubles as the fallback for unknown types and is left out of parsing, so a new type
// belongs before it.
constexpr int32 kNumEQTypes = 14;
const char* const kEQTypeNames[kNumEQTypes][4] = {
    {"BNDPAS", "OldBnd", "OldBandPass", "Old Band Pass"},
    {"CLOSHF", "OldLo", "OldLowShelf", "Old Low Shelf"},
    {"CHISHF", "OldHi", "OldHighShelf", "Old High Shelf"},
    {"LOPASS", "LoPass", "LowPass", "Low Pass"},
    {"HIPASS", "HiPass", "HighPass", "High Pass"},
    {"CONSKT", "Const", "ConstSkirt", "Constant Skirt"},
    {"BANDPS", "Band", "BandPass", "Band Pass"},
    {"NOTCH", "Notch", "Notch", "Notch"},
    {"PARAMT", "Paramt", "Parametric", "Parametric"},
    {"LOSHLF", "LoShlf", "LowShelf", "Low Shelf"},
    {"HISHLF", "HiShlf", "HighShelf", "High Shelf"},
    {"1LOPSS", "1stLow", "1stLowPass", "1st Order Low Pass"},
    {"1HIPSS", "1stHi", "1stHighPass", "1st Order High Pass"},
    {"UNKNWN", "Unknwn", "Unknown", "Unknown EQ Type"},
};

// A printf precision beyond the 255 characters a text keeps can show nothing more, and a huge one
// would only make the formatter work for nothing.
constexpr uint32 kMaxPrintedDigits = 255;

}  // namespace

ControlPointValue ShowMegabytesDisplayNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return MakeStringValue("");
  // 1572864 bytes give 1 whole megabyte and a rest of 524288; 524288 * 10 / 1048576 is 5, hence
  // "1.5MB". The rest stays below 1048576, so ten times it still fits in 32 bits.
  const int32 b = raw.GetInt32();
  return MakeStringValue(FormatNormalizerText("%li.%liMB", static_cast<long>(b / 1048576),
                                              static_cast<long>(((b % 1048576) * 10) / 1048576)));
}

ControlPointValue LoopbackChannelNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_ADDRESS) return ControlPointValue();
  const ControlPointAddress& a = raw.GetAddress();
  // The third slot counts from 0: slots (-112, -94, 4) show as "A5", and another first slot gives
  // plain "5".
  return MakeStringValue(FormatNormalizerText("%s%i", (a.GetSlot(0) == kAuxToken) ? "A" : "",
                                              static_cast<int>(a.GetSlot(2)) + 1));
}

const char* GetCardTypeName(uint32 code, bool longForm) {
  // Codes that match no case, such as 20, 21, 29, 33 and those above 37, keep these two defaults.
  // Both names are set together in each case so that the long and short forms cannot disagree; the
  // results are literals and must not be freed.
  const char* longName = "Unknown";
  const char* shortName = "???";
  switch (code) {
    case 0:
      longName = "Empty", shortName = "EMP";
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      longName = "CobraNet", shortName = "KDN";
      break;
    case 9:
      longName = "Link Card", shortName = "BZG";
      break;
    case 10:
    case 36:
    case 37:
      longName = "ADAT Light Pipe", shortName = "QZX";
      break;
    case 11:
    case 34:
    case 35:
      longName = "AES Card", shortName = "AES";
      break;
    case 12:
      longName = "Analog Input", shortName = "UX8";
      break;
    case 13:
      longName = "Analog Output", shortName = "UY8";
      break;
    case 14:
      longName = "DSP Card", shortName = "DSP";
      break;
    case 15:
      longName = "EXP Card", shortName = "EXP";
      break;
    case 16:
    case 17:
    case 31:
    case 32:
      longName = "Tape Loom", shortName = "GRX";
      break;
    case 18:
    case 19:
    case 28:
      longName = "AMBR", shortName = "RVX";
      break;
    case 22:
      longName = "Loopback", shortName = "LOO";
      break;
    case 23:
      longName = "Comm/Sync Module", shortName = "OQX";
      break;
    case 24:
    case 25:
    case 26:
    case 27:
      longName = "Diagnostic", shortName = "DIA";
      break;
    case 30:
      longName = "Mic/Line Input", shortName = "JW8";
      break;
    default:
      break;
  }
  return longForm ? longName : shortName;
}

ControlPointValue ChannelPositionNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return ControlPointValue();
  // A card code of 128 or more makes the int32 negative, so the fields are taken from an unsigned
  // copy. For example 0x0C020105 splits into card 12, frame 2, slot 1 and channel 5, which is
  // shown as 6.
  const uint32 v = static_cast<uint32>(raw.GetInt32());
  const uint32 card = (v >> 24) & 0xFF;
  const uint32 frame = (v >> 16) & 0xFF;
  const uint32 slot = (v >> 8) & 0xFF;
  const unsigned long chan = (v & 0xFF) + 1;
  const bool plugins = (frame >= kPluginsFrame);
  const bool verbose = (_verbosity >= 2);

  korvel::String frameText;
  if (plugins) {
    frameText = verbose ? "Plugins" : "PL";
  } else {
    frameText =
        FormatNormalizerText(verbose ? "Frame %lu" : "%lu", static_cast<unsigned long>(frame + 1));
  }
  // Slots 0 to 3 of a real frame are lettered A to D, and from slot 4 the count restarts at 1, so
  // slot 5 shows as "2". The plug-ins frame has no lettered slots and counts them all from 1.
  korvel::String slotText;
  if (plugins) {
    slotText = FormatNormalizerText("%lu", static_cast<unsigned long>(slot + 1));
  } else if (slot < 4) {
    slotText = FormatNormalizerText("%c", static_cast<char>('A' + slot));
  } else {
    slotText = FormatNormalizerText("%lu", static_cast<unsigned long>(slot - 3));
  }
  // The same parts are arranged by verbosity: the card name is absent at 0, a short prefix at 1
  // and a long name at the end from 2 up. Verbosity 3 lands in the default case.
  switch (_verbosity) {
    case 0:
      return MakeStringValue(
          FormatNormalizerText("%s/%s/%lu", frameText.Cstr(), slotText.Cstr(), chan));
    case 1:
      return MakeStringValue(FormatNormalizerText("%s/%s/%s/%lu", GetCardTypeName(card, false),
                                                  frameText.Cstr(), slotText.Cstr(), chan));
    case 2:
      return MakeStringValue(FormatNormalizerText("%s, Slot %s, Chan %lu (%s)", frameText.Cstr(),
                                                  slotText.Cstr(), chan,
                                                  GetCardTypeName(card, true)));
    default:
      return MakeStringValue(FormatNormalizerText("%s, Slot %s, Chan %lu\n%s", frameText.Cstr(),
                                                  slotText.Cstr(), chan,
                                                  GetCardTypeName(card, true)));
  }
}

const char* GetEQTypeName(int32 type, uint32 verbosity) {
  // Both indexes are brought into range before the table is read: types -1 and 99 become 13, and a
  // verbosity above 3 becomes 3.
  if ((type < 0) || (type >= kNumEQTypes)) type = kNumEQTypes - 1;
  return kEQTypeNames[type][(verbosity > 3) ? 3 : verbosity];
}

ControlPointValue EQTypeDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return ControlPointValue();
  return MakeStringValue(GetEQTypeName(raw.GetInt32(), _verbosity));
}

// Text is matched against the names of this instance's own verbosity, so "low" at verbosity 3
// finds type 3, "Low Pass", ahead of type 9, "Low Shelf". Blank text is caught first because an
// empty prefix would fit the first name. The loop stops short of the last row, so typing "Unknown"
// gives -1.
ControlPointValue EQTypeDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = text.GetString().Trim();
  if (t.IsEmpty()) return ControlPointValue();
  for (int32 type = 0; type < kNumEQTypes - 1; type++) {
    if (StartsWithNoCase(GetEQTypeName(type, _verbosity), t.Cstr())) return MakeInt32Value(type);
  }
  return MakeInt32Value(-1);
}

NDigitFloatDisplayNormalizer::NDigitFloatDisplayNormalizer(uint32 digits) : _digits(digits) {
  const uint32 shown = (digits > kMaxPrintedDigits) ? kMaxPrintedDigits : digits;
  // Builds a format to be used later: the doubled percent sign becomes a single one, and the count
  // is padded to two digits, so 2 gives "%.02f" and 0 gives "%.00f". The cap keeps the result well
  // within _format.
  snprintf(_format, sizeof(_format), "%%.%02luf", static_cast<unsigned long>(shown));
}

ControlPointValue NDigitFloatDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  const double x = (raw.GetType() == CPV_TYPE_FLOAT) ? raw.GetFloat() : -1.0;
  char buf[256];
  // snprintf cuts text longer than 255 characters and still terminates it, which matters for large
  // values with many decimals.
  snprintf(buf, sizeof(buf), _format, x);
  return MakeStringValue(buf);
}

ControlPointValue IndexDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if ((raw.GetType() != CPV_TYPE_INT32) || (raw.GetInt32() < 0)) return MakeStringValue("");
  return MakeStringValue(FormatNormalizerText("%li", static_cast<long>(raw.GetInt32()) + 1));
}

ControlPointValue IndexDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String& t = text.GetString();
  if (t.IsEmpty()) return MakeInt32Value(-1);
  // The subtraction is done in 64 bits so that one below INT32_MIN can be seen and clamped instead
  // of wrapping. "12" gives 11.
  const int64 v = static_cast<int64>(ReadLeadingInteger(t.Cstr())) - 1;
  return MakeInt32Value((v < INT32_MIN) ? INT32_MIN : static_cast<int32>(v));
}

ControlPointValueNormalizerRef GetMegabytesDisplayNormalizer() {
  static ShowMegabytesDisplayNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetLoopbackChannelNormalizer() {
  static LoopbackChannelNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetChannelPositionNormalizer(uint32 verbosity) {
  static ChannelPositionNormalizer s_instances[4] = {
      ChannelPositionNormalizer(0), ChannelPositionNormalizer(1), ChannelPositionNormalizer(2),
      ChannelPositionNormalizer(3)};
  return SharedNormalizerRef(s_instances[(verbosity > 3) ? 3 : verbosity]);
}

ControlPointValueNormalizerRef GetEQTypeDisplayNormalizer(uint32 verbosity) {
  static EQTypeDisplayNormalizer s_instances[4] = {
      EQTypeDisplayNormalizer(0), EQTypeDisplayNormalizer(1), EQTypeDisplayNormalizer(2),
      EQTypeDisplayNormalizer(3)};
  uint32 v = verbosity;
  // A negative number passed as unsigned arrives as a huge one: 0xFFFFFFFF is -1 and selects
  // verbosity 0. This test must come before the one for values above 3, which would otherwise
  // choose the most verbose names.
  if (static_cast<int32>(verbosity) < 0) {
    v = 0;
  } else if (verbosity > 3) {
    v = 3;
  }
  return SharedNormalizerRef(s_instances[v]);
}

// The table is keyed by the count as requested, not the capped one, so 255 and 300 get separate
// instances with equal formats. Nothing is stored when creation fails, so a later call with the
// same count tries again.
ControlPointValueNormalizerRef GetNDigitFloatDisplayNormalizer(uint32 digits) {
  static korvel::Hashtable<uint32, ControlPointValueNormalizerRef> s_table;
  const ControlPointValueNormalizerRef* found = s_table.GetValue(digits);
  if (found != nullptr) return *found;
  NDigitFloatDisplayNormalizer* n = korvel::TryNew<NDigitFloatDisplayNormalizer>(digits);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  // The reference owns the instance before Put is tried, so a failed Put cannot leak it.
  ControlPointValueNormalizerRef ref(n);
  if (s_table.Put(digits, ref) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();  // drops the instance
  }
  return ref;
}

ControlPointValueNormalizerRef GetEQFrequencyDisplayNormalizer() {
  return GetNDigitFloatDisplayNormalizer(0);
}

ControlPointValueNormalizerRef GetIndexDisplayNormalizer() {
  static IndexDisplayNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

}  // namespace vexo
