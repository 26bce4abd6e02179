// Fuzz target: the sets command, in which address and value sets travel together (mixer protocol
// messages, subcue values in project files). The input is a flattened Message; its sets are
// rebuilt, unpacked into address/value pairs, and its nested subcue values are collected.
#include "app/controlpoints/ControlPointSamples.h"
#include "app/util/SetsCommand.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  const std::vector<ControlPointAddressSetRef> addresses = testing::SampleAddressSets();
  const std::vector<ControlPointValueSetRef> values = testing::SampleValueSets();
  korvel::MessageRef outer = korvel::GetMessageFromPool(korvel::FourCC("subc"));
  for (size_t i = 0; i < addresses.size(); i++) {
    korvel::MessageRef cmd =
        MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, addresses[i](), values[i % values.size()]());
    if (!cmd()) continue;
    seeds.AddFlattened(*cmd);
    (void)outer->AddMessage("scd", cmd);
  }
  seeds.AddFlattened(*outer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  korvel::Message msg;
  if (msg.Unflatten(data, static_cast<korvel::uint32>(size)) != korvel::B_NO_ERROR) return 0;
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  ControlPointAddressSetRef addresses = GetAddressSet(msg);
  ControlPointValueSetRef values = GetValueSet(msg);
  if (addresses() && values()) {
    ControlPointAddress a;
    ControlPointValue v;
    (void)UnpackAddressValuePair(*addresses(), *values(), a, v);
    AddressValueTable pairs;
    (void)UnpackAddressValuePairs(*addresses(), *values(), pairs, 1024);
    FUZZ_CHECK(pairs.GetNumItems() <= 1024);
    korvel::MessageRef again = MakeSetsCommand(msg.what, addresses(), values());
    if (again()) {
      ControlPointAddressSetRef a2 = GetAddressSet(*again);
      ControlPointValueSetRef v2 = GetValueSet(*again);
      FUZZ_CHECK(a2() && v2());
    }
  }
  AddressValueTable collected;
  GetAddressesFromSubcueValuesMessage(msg, collected);
  return 0;
}
