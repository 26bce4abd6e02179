// Fuzz target: Config, a control point's configuration read from a flattened archive (project
// files and peers carry it). A configuration that reads must save to an archive that reads back
// and saves to the same bytes.
#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointSamples.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.AddFlattened(testing::SampleConfigArchive());
  Config config;
  if (config.SetFromArchive(testing::SampleConfigArchive()) == korvel::B_NO_ERROR) {
    korvel::Message saved;
    if (config.SaveToArchive(saved) == korvel::B_NO_ERROR) seeds.AddFlattened(saved);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  korvel::Message archive;
  if (archive.Unflatten(data, static_cast<korvel::uint32>(size)) != korvel::B_NO_ERROR) return 0;
  Config config;
  if (config.SetFromArchive(archive) != korvel::B_NO_ERROR) return 0;
  korvel::Message saved;
  FUZZ_CHECK(config.SaveToArchive(saved) == korvel::B_NO_ERROR);
  Config back;
  FUZZ_CHECK(back.SetFromArchive(saved) == korvel::B_NO_ERROR);
  korvel::Message savedAgain;
  FUZZ_CHECK(back.SaveToArchive(savedAgain) == korvel::B_NO_ERROR);
  FUZZ_CHECK(vantrel_fuzz::Flattened(savedAgain) == vantrel_fuzz::Flattened(saved));
  return 0;
}
