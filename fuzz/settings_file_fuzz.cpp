// Fuzz target: the settings-file reader (registry keys, layouts and projects are such files), fed
// the bytes as a file. A file that reads must hold a message that flattens and reads back the
// same; any other file is refused with -1.
#include "app/util/SettingsFolder.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/zlib/ZLibCodec.h"

using namespace vexo;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message prefs(korvel::FourCC("pref"));
  (void)prefs.AddString("name", "Alice");
  (void)prefs.AddInt32("size", 12);
  korvel::Message inner(korvel::FourCC("qgui"));
  (void)inner.AddFloat("x", 1.5f);
  (void)prefs.AddMessage("window", korvel::GetMessageFromPool(inner));
  seeds.AddFlattened(prefs);
  const std::string flat = vantrel_fuzz::Flattened(prefs);
  korvel::ByteBuffer raw;
  if (raw.SetBuffer(static_cast<korvel::uint32>(flat.size()),
                    reinterpret_cast<const korvel::uint8*>(flat.data())) != korvel::B_NO_ERROR) {
    return;
  }
  korvel::ZLibCodec codec(9);
  const korvel::Ref<korvel::ByteBuffer> packed = codec.Deflate(raw, true);
  if (packed()) seeds.Add(packed->GetData(), packed->GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string path = vantrel_fuzz::ScratchPath("settings");
  FUZZ_CHECK(vantrel_fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size)));
  korvel::Message msg;
  const korvel::status_t result = ReadSettingsFile(path.c_str(), msg);
  FUZZ_CHECK(result == korvel::B_NO_ERROR || result == korvel::B_ERROR);
  if (result == korvel::B_NO_ERROR) vantrel_fuzz::CheckMessageRoundTrip(msg);
  return 0;
}
