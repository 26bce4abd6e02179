// Fuzz target: the text forms users and files give control points: an address, an index range
// set, a block of addresses and a value of each type. The first input byte picks user-friendly
// numbering (bit 0) and the keyword translator (bit 1); the rest is the text. Whatever reads
// must print to a text that reads back and prints the same.
#include "app/controlpoints/ControlPointSamples.h"
#include "app/controlpoints/IndexRange.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;
using korvel::String;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const char* const texts[] = {"Input 1-3,7 Level",
                               "Input 1-48 EQ 1-4 Frequency",
                               "Aux 2 Mute",
                               "none",
                               "*",
                               "1-4,9,12-10",
                               "Inputs 5 Level",
                               "-112 3 -94",
                               "Master Fade Time"};
  for (const char* t : texts) {
    seeds.Add(std::string("\x03") + t);
    seeds.Add(std::string("\x00", 1) + t);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool userFriendly = (data[0] & 1) != 0;
  const IAddressProtocolTranslator* translator =
      (data[0] & 2) ? &testing::KeywordTranslator() : nullptr;
  testing::ScopedDefaultTranslator keywords(translator);
  const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const String text(raw.c_str());

  ControlPointAddress address;
  if (address.FromString(text, userFriendly) == korvel::B_NO_ERROR) {
    vantrel_fuzz::CheckTextSettles(
        address,
        [&](const std::string& t, ControlPointAddress& out) {
          return out.FromString(String(t.c_str()), userFriendly) == korvel::B_NO_ERROR;
        },
        [&](const ControlPointAddress& a) { return std::string(a.ToString(userFriendly).Cstr()); });
  }

  // A number that fits no index and names no keyword prints as "???", which reads as something
  // else: so these texts are checked from their second print on.
  IndexRangeSet ranges;
  if (ranges.FromString(text, userFriendly) == korvel::B_NO_ERROR) {
    vantrel_fuzz::CheckTextSettles(
        ranges,
        [&](const std::string& t, IndexRangeSet& out) {
          return out.FromString(String(t.c_str()), userFriendly) == korvel::B_NO_ERROR;
        },
        [&](const IndexRangeSet& r) {
          return std::string(r.ToString(false, userFriendly).Cstr());
        });
  }

  IndexedBlockAddressSet block;
  if (block.FromString(text, userFriendly) == korvel::B_NO_ERROR) {
    vantrel_fuzz::CheckTextSettles(
        block,
        [&](const std::string& t, IndexedBlockAddressSet& out) {
          return out.FromString(String(t.c_str()), userFriendly) == korvel::B_NO_ERROR;
        },
        [&](const IndexedBlockAddressSet& b) {
          return std::string(b.ToString(true, userFriendly).Cstr());
        });
    (void)block.GetSize();
    (void)block.GetWalkSize();
    (void)block.GetFirstAddress();
  }

  for (int type = -1; type <= 10; type++) {
    ControlPointValue value;
    value.SetValueFromString(text, type);
    (void)value.SaveValueToString();
    (void)value.ToString();
  }
  return 0;
}
