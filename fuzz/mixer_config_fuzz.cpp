// Fuzz target: the mixer configuration mapping of a hardware configuration read from a flattened
// Message (consoles send it to the mixer server), and the sysex stream that configures the frames
// from it. Whatever the fields hold, the pass ends with a mapping or an empty reference; a mapping
// always has its 32 scripts and channel indices inside the 14-bit index space; every sysex of the
// stream is framed, 7-bit clean and checksummed.
#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "fuzz/FuzzSupport.h"

using korvel::Message;
using korvel::MessageRef;

namespace {

// Checks every sysex of the configuration stream.
class CheckingSender : public vexo::ISysexSender {
 public:
  korvel::status_t SendSysex(const vexo::LegacySysex& sx) override {
    const korvel::uint8* b = sx.GetBytes();
    const korvel::uint32 n = sx.GetNumBytes();
    FUZZ_CHECK(n >= 8 && b[0] == vexo::SYSEX_START && b[n - 1] == vexo::SYSEX_END);
    for (korvel::uint32 i = 1; i + 1 < n; i++) FUZZ_CHECK(b[i] < 0x80);
    FUZZ_CHECK(vexo::CalculateSysexChecksum(b + 1, n - 3) == b[n - 2]);
    return korvel::B_NO_ERROR;
  }
};

MessageRef Child(Message& parent, const char* name) {
  MessageRef m = korvel::GetMessageFromPool();
  parent.AddMessage(name, m);
  return m;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  Message config;
  config.AddInt32("numbuses", 4);
  config.AddInt32("numvgroups", 2);
  config.AddInt32("numassigns", 2);
  config.AddInt32("numplayers", 3);
  const int32_t cardTypes[] = {12, 17, 18, 22};
  for (int f = 0; f < 2; f++) {
    MessageRef frame = Child(config, "frame");
    frame()->AddBool("enabled", true);
    MessageRef state = Child(*frame(), "state");
    for (int s = 0; s < 4; s++) {
      MessageRef card = Child(*Child(*state(), "slot")(), "card");
      card()->AddInt32("cardType", cardTypes[s]);
      card()->AddInt32("tplmid", f);
      card()->AddInt32("ambrid", f);
      card()->AddString("ip", "10.0.0.5");
      card()->AddString("netmask", "255.255.255.0");
      for (int r = 0; r < 2; r++) {
        MessageRef row = Child(*card(), "row");
        MessageRef plugins = Child(*row(), "plugins");
        plugins()->AddBool("eq", true);
        plugins()->AddInt32("numeqs", 4);
        plugins()->AddBool("dynamics", true);
        plugins()->AddInt32("comptype", 2);
        plugins()->AddBool("delay", true);
        plugins()->AddInt32("delayms", r);
        for (int c = 0; c < 2; c++) {
          MessageRef ch = Child(*row(), "channel");
          ch()->AddInt32("cdx", 16 * f + 4 * s + 2 * r + c);
          if (r == 1) ch()->AddInt32("stp", c + 1);
        }
      }
    }
  }
  seeds.AddFlattened(config);
  // The golden configurations of the generator's tests: remote rows, network audio, room
  // acoustics, CobraNet cards and the host entry; the first also names its network card.
  MessageRef three = vexo::testing::GoldenThreeFrames();
  three()->AddBool("grx-send-0-0", true);
  seeds.AddFlattened(*three());
  seeds.AddFlattened(*vexo::testing::GoldenOneFrame()());
  seeds.AddFlattened(*vexo::testing::GoldenThirtyTwoFrames()());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  Message config;
  if (config.Unflatten(data, static_cast<korvel::uint32>(size)) != korvel::B_NO_ERROR) return 0;
  CheckingSender sender;
  vexo::KZ700ConfigGenerator gen(sender);
  korvel::uint8 networkFrame = 127;
  gen.ConfigureMixer(gen.GetAllDSPsInConfig(config), config, &config, true, true, &networkFrame);
  vexo::KZ700ConfigGenerator::AffinityMap affinity;
  vexo::KZ700ConfigGenerator::UnitMap units;
  vexo::KZ700ConfigGenerator::VirtualValueTable virtuals;
  korvel::uint32 n[7] = {0, 0, 0, 0, 0, 0, 0};
  const vexo::ConfigRef result = gen.GetMixerConfig(config, affinity, units, virtuals, n[0], n[1],
                                                    n[2], n[3], n[4], n[5], n[6]);
  if (!result()) return 0;
  FUZZ_CHECK(n[4] == 32);
  for (korvel::int16 cat : {vexo::kz::Input, vexo::kz::Output, vexo::kz::Aux}) {
    const vexo::IndexRangeSet* set = result()->GetSingleMapping(vexo::ControlPointAddress(cat));
    if (set == nullptr) continue;
    for (korvel::uint32 i = 0; i < set->GetNumRanges(); i++) {
      FUZZ_CHECK(set->GetRangeAt(i).first >= 0 && set->GetRangeAt(i).last < vexo::kMaxConfigCount);
    }
  }
  return 0;
}
