// Fuzz target: the texts of playback decks: gain envelopes, times, channel lists, file formats and
// bit widths, and SMPTE times. The first input byte picks the time format; the rest is the text.
// A text that reads must print to a text that reads back and prints the same.
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelope.h"
#include "app/db/TapeloomTimeText.h"
#include "app/util/SMPTETimeCode.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;
using korvel::String;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  TapeloomGainEnvelope env;
  for (korvel::uint32 s = 0; s < 3; s++) {
    for (korvel::int64 p = 0; p < 4; p++) (void)env.PutPoint(s, p * 48000 + s, -6.0f * p);
  }
  for (korvel::int32 format = 0; format <= 6; format++) {
    seeds.Add(std::string(1, static_cast<char>(format)) + env.ToString(format).Cstr());
    seeds.Add(std::string(1, static_cast<char>(format)) +
              TapeloomTimeToString(48000 * 3723 + 17, format).Cstr());
  }
  seeds.Add(std::string("\x00", 1) + "(-6.0dB)");
  seeds.Add(std::string("\x00", 1) + "1-4,7 L R");
  seeds.Add(std::string("\x02", 1) + SMPTEToString(PackSMPTE(1, 2, 3, 4)).Cstr());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const korvel::int32 format = static_cast<korvel::int8>(data[0]);
  const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const String text(raw.c_str());

  TapeloomGainEnvelope env;
  if (env.FromString(text, format) == korvel::B_NO_ERROR) {
    // Gains print to a tenth of a dB, so the first print may round.
    vantrel_fuzz::CheckTextSettles(
        env,
        [&](const std::string& t, TapeloomGainEnvelope& out) {
          return out.FromString(String(t.c_str()), format) == korvel::B_NO_ERROR;
        },
        [&](const TapeloomGainEnvelope& e) { return std::string(e.ToString(format).Cstr()); });
    const std::string flat = vantrel_fuzz::Flattened(env);
    TapeloomGainEnvelope unflattened;
    FUZZ_CHECK(unflattened.Unflatten(reinterpret_cast<const korvel::uint8*>(flat.data()),
                                     static_cast<korvel::uint32>(flat.size())) ==
               korvel::B_NO_ERROR);
    FUZZ_CHECK(vantrel_fuzz::Flattened(unflattened) == flat);
  }

  korvel::int64 samples = 0;
  if (TapeloomTimeFromString(text, format, samples) == korvel::B_NO_ERROR) {
    vantrel_fuzz::CheckTextSettles(
        samples,
        [&](const std::string& t, korvel::int64& out) {
          return TapeloomTimeFromString(String(t.c_str()), format, out) == korvel::B_NO_ERROR;
        },
        [&](korvel::int64 v) { return std::string(TapeloomTimeToString(v, format).Cstr()); });
  }

  TapeloomDeckEntry entry;
  entry.SetPlayChannelsFromString(text, static_cast<korvel::uint32>(data[0] & 3));
  (void)entry.ToString(2);
  (void)TapeloomDeckEntry::GetBitWidthFromString(text, 0);
  (void)TapeloomDeckEntry::GetFileFormatFromString(text, 0);

  const korvel::int32 smpte = StringToSMPTE(text.Cstr());
  if (smpte >= 0) {
    const String once = SMPTEToString(smpte);
    FUZZ_CHECK(SMPTEToString(StringToSMPTE(once.Cstr())) == once);
    korvel::uint8 h, m, s, f;
    UnpackSMPTE(smpte, h, m, s, f);
    const korvel::uint32 smpteFormat = static_cast<korvel::uint32>(data[0]) % 8;
    const korvel::uint64 at = SMPTEToSamples(smpteFormat, h, m, s, f, f % 100);
    korvel::uint32 hh, mm, ss, ff, sub;
    SamplesToSMPTE(at, smpteFormat, hh, mm, ss, ff, sub);
  }
  return 0;
}
