// Fuzz target: the bytes of a virtual drive file (.okvDisk) read by the scheduler's simulated
// decks, then file look-ups walked through the listing they hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/controlpoints/KZTokens.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using korvel::uint32;
using korvel::uint8;

namespace {

// Does nothing in each callback it overrides, so a run needs no frames, cues or pulse timer behind
// the scheduler.
class FuzzScheduler : public vexo::KZ700SubscriptionScheduler {
 public:
  void SendCommandToDSPs(uint8, uint32, const vexo::IControlPointAddressSet&, uint8) override {}
  void ClearCachedValues(const vexo::IControlPointAddressSet&) override {}
  void ControlPointsChangedLocally(const vexo::IControlPointAddressSet&,
                                   const vexo::IControlPointValueSet&) override {}
  void RecallCue(korvel::int16, uint32) override {}
  void RecallSubcue(korvel::int16, uint32) override {}
  void InvalidateSchedulerPulseTime() override {}
  bool IsInVirtualSubcueRecall() const override { return false; }
};

// Sizes the string first, then flattens straight into its storage. The reference is dereferenced
// unchecked, so it must not be empty.
std::string Flattened(const korvel::MessageRef& msg) {
  std::string out(msg()->FlattenedSize(), '\0');
  msg()->Flatten(reinterpret_cast<uint8*>(&out[0]));
  return out;
}

}  // namespace

// Seeds: a listing with a file at the top and one in a folder, plain and deflated.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // Each entry is a sub-Message whose field name is the file or folder name. The two files carry
  // ".s", while the folder "show" holds only its nested entry; "intro.wav" has no ".c", so a
  // listing without that field is covered too.
  korvel::MessageRef root = korvel::GetMessageFromPool();
  korvel::MessageRef song = korvel::GetMessageFromPool();
  (void)song()->AddInt64(".s", 96000);
  (void)song()->AddInt8(".c", 2);
  (void)root()->AddMessage("song.wav", song);
  korvel::MessageRef show = korvel::GetMessageFromPool();
  korvel::MessageRef intro = korvel::GetMessageFromPool();
  (void)intro()->AddInt64(".s", 1000);
  (void)show()->AddMessage("intro.wav", intro);
  (void)root()->AddMessage("show", show);
  seeds.Add(Flattened(root));
  korvel::MessageRef deflated = korvel::DeflateMessage(root, 9);
  // Flattened needs a valid reference, so a failed deflate just leaves this seed out.
  if (deflated()) seeds.Add(Flattened(deflated));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)FuzzScheduler::ParseOKVDiskBytes(data, static_cast<uint32>(size));

  const std::string file = vantrel_fuzz::ScratchPath("tplm-1-scsi-0.okvDisk");
  // Mode "wb" truncates, so a short input leaves no tail of a longer earlier one.
  FILE* f = fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) (void)fwrite(data, 1, size, f);
  // Closing flushes the bytes to disk, which must happen before the scheduler reads the file.
  fclose(f);

  FuzzScheduler s;
  vexo::ControlPointValue type;
  type.SetInt32(2);
  s.SetVirtualControlPoint(vexo::ControlPointAddress(vexo::kz::System, vexo::kz::Type), type,
                           false);
  // Keeps the path up to and including its last slash: "/tmp/a/x.okvDisk" gives "/tmp/a/".
  s.SetOKVDiskFolder(korvel::String(file.substr(0, file.rfind('/') + 1).c_str()));
  s.EnsureOKVDiskUpToDate(0);
  // One drive file was written, so there is one listing at most, and none when its bytes do not
  // parse.
  FUZZ_CHECK(s.GetNumDiskListings() <= 1);
  // Against the plain seed, the first name is its top-level file and the second has the shape of
  // "show/intro.wav".
  const char* const names[] = {"song.wav", "*/*", "*", "/mnt/scsi0/tplmaudio/*/*/*"};
  for (const char* name : names) {
    vexo::TapeloomDeckEntry entry;
    entry.action = 0;
    (void)entry.argument.SetCstr(name);
    korvel::int64 length = -1;
    korvel::String found;
    // Starts within the range checked below, so a look-up that leaves it untouched passes.
    uint32 channels = 1;
    s.GetVirtualFileInfo(0, entry, length, found, channels);
    // Catches a negative 8-bit count that was widened with its sign: -1 would arrive as
    // 4294967295.
    FUZZ_CHECK(channels <= 255);
  }
  return 0;
}
