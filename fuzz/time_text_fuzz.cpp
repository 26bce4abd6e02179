// Fuzz target: the time and text helpers: ParseHumanReadableTimeString in UTC and local time,
// Atoll and Atoull, and the nybble text decoder.
#include "fuzz/FuzzSupport.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/String.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const uint64 times[] = {0, 1234567890ull * 1000000, 4102444799ull * 1000000};
  for (uint64 t : times) {
    seeds.Add(std::string(GetHumanReadableTimeString(t, 1).Cstr()));
    seeds.Add(std::string(GetHumanReadableTimeString(t, 0).Cstr()));
  }
  seeds.Add("2001/05/06");
  seeds.Add("1970:01:01:01");
  seeds.Add(std::string(NybbleizeString(String("fader 12")).Cstr()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const String s(text.c_str());

  const uint64 utc = ParseHumanReadableTimeString(s, 1);
  (void)ParseHumanReadableTimeString(s, 0);
  // A time from a plain calendar year formats to a text that parses back to the same time.
  const uint64 year9999 = 253402300799ull * 1000000;
  if (utc <= year9999) {
    const String shown = GetHumanReadableTimeString(utc, 1);
    FUZZ_CHECK(ParseHumanReadableTimeString(shown, 1) == utc);
  }

  (void)Atoll(s.Cstr());
  (void)Atoull(s.Cstr());
  ByteBuffer bytes;
  if (DenybbleizeData(s, bytes) == B_NO_ERROR) {
    String again;
    FUZZ_CHECK(NybbleizeData(bytes, again) == B_NO_ERROR);
    FUZZ_CHECK(again.Length() == (s.Length() & ~1u));
  }
  return 0;
}
