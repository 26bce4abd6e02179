// Fuzz target: the reader of a separate-process window's start-up message (what the console reads
// from its standard input). A message that reads must be a window archive that encodes back to a
// message reading the same; one that does not read leaves the outputs untouched.
#include "app/windows/VexoWindowTypes.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message archive(kLogWindowType);
  (void)archive.AddString("title", "Log 2");
  (void)archive.AddInt32("wmode", 1);
  for (bool show : {true, false}) {
    const QByteArray bytes = EncodeWindowStartupMessage(archive, show);
    seeds.Add(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  seeds.Add(std::string("\x01", 1));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024 * 1024) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  korvel::Message archive(korvel::FourCC("mark"));
  bool show = false;
  if (DecodeWindowStartupMessage(bytes, archive, show) != 0) {
    FUZZ_CHECK(archive.what == korvel::FourCC("mark") && !archive.HasNames());
    return 0;
  }
  vantrel_fuzz::CheckMessageRoundTrip(archive);
  korvel::Message again;
  bool showAgain = !show;
  FUZZ_CHECK(
      DecodeWindowStartupMessage(EncodeWindowStartupMessage(archive, show), again, showAgain) == 0);
  FUZZ_CHECK(showAgain == show && again.FlattenedSize() == archive.FlattenedSize());
  return 0;
}
