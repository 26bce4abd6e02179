// Fuzz target: control-point values, address lists and value lists as peers send them. The first
// input byte picks the reader (a value, an address list, a value list); the rest is its body.
// Whatever reads must flatten to bytes that read back and flatten to the same bytes.
#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/ControlPointSamples.h"
#include "app/controlpoints/ControlPointValueList.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;
using korvel::Queue;

namespace {

// The buffer is sized by one function and filled by another, and the check holds the two to the
// same count, so a size that disagrees with the writer stops the run here and not in a later
// comparison. &bytes[0] is valid even for a size of 0, where it points at the string's terminator.
std::string FlattenAddresses(const Queue<ControlPointAddress>& list) {
  std::string bytes(GetControlPointAddressesFlattenedSize(list), '\0');
  FUZZ_CHECK(FlattenControlPointAddressesToBuffer(
                 list, reinterpret_cast<korvel::uint8*>(&bytes[0])) == bytes.size());
  return bytes;
}

std::string FlattenValues(const Queue<ControlPointValue>& list) {
  std::string bytes(GetFlattenedControlPointValuesSize(list), '\0');
  FUZZ_CHECK(FlattenControlPointValuesToBuffer(list, reinterpret_cast<korvel::uint8*>(&bytes[0])) ==
             bytes.size());
  return bytes;
}

const korvel::uint8* Data(const std::string& s) {
  return reinterpret_cast<const korvel::uint8*>(s.data());
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  using namespace vexo::testing;
  Queue<ControlPointValue> values;
  for (const ControlPointValue& v : testing::SampleValues()) {
    // The selector is built with the count constructor because a plain "\0" literal would convert
    // to an empty string and lose the byte.
    seeds.Add(std::string(1, '\0') + vantrel_fuzz::Flattened(v));
    (void)values.AddTail(v);
  }
  // Copied out of the queue first, so the value added does not depend on storage that AddTail may
  // move. The list then ends in three equal values, which seeds a run of repeats.
  const ControlPointValue repeated = values.Tail();
  (void)values.AddTail(repeated);
  (void)values.AddTail(repeated);
  // Selector 2 lands in the default branch, since 2 % 3 is neither 0 nor 1.
  seeds.Add(std::string(1, '\2') + FlattenValues(values));

  Queue<ControlPointAddress> addresses;
  (void)addresses.AddTail(ControlPointAddress(kInput, kLevel, 3));
  (void)addresses.AddTail(ControlPointAddress(kAux, kMute, 300, 2, 1));
  (void)addresses.AddTail(ControlPointAddress(kInput, kLevel, 4));
  (void)addresses.AddTail(ControlPointAddress(-1, -2, -3, -4, -5, -6, -7, -8));
  // The list mixes neighbours (input level 3 and 4, with an aux address between them) with an
  // address whose eight fields are all negative.
  seeds.Add(std::string(1, '\1') + FlattenAddresses(addresses));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte is needed for the selector, which also keeps size - 1 from wrapping; the
  // upper bound makes the cast to 32 bits lossless.
  if (size < 1 || size > 256 * 1024) return 0;
  const korvel::uint8* body = data + 1;
  const korvel::uint32 n = static_cast<korvel::uint32>(size - 1);
  // The remainder gives every byte a reader: 5 % 3 is 2, so a first byte of 5 reads a value list.
  switch (data[0] % 3) {
    case 0: {
      ControlPointValue v;
      korvel::uint32 used = 0;
      if (v.Unflatten(body, n, used) != korvel::B_NO_ERROR) break;
      // A single value may end before the body does, so used can be less than n but must not pass
      // it.
      FUZZ_CHECK(used <= n);
      // The first flattening is the reference, not the input, because the body may carry bytes
      // after the value.
      const std::string once = vantrel_fuzz::Flattened(v);
      ControlPointValue again;
      FUZZ_CHECK(again.Unflatten(Data(once), static_cast<korvel::uint32>(once.size())) ==
                 korvel::B_NO_ERROR);
      FUZZ_CHECK(vantrel_fuzz::Flattened(again) == once);
      break;
    }
    case 1: {
      Queue<ControlPointAddress> list;
      if (UnflattenControlPointAddressesFromBuffer(list, body, n) != korvel::B_NO_ERROR) break;
      // A list that reads must respect the cap, however many entries the body claims.
      FUZZ_CHECK(list.GetNumItems() <= kMaxAddressesPerList);
      const std::string once = FlattenAddresses(list);
      Queue<ControlPointAddress> again;
      FUZZ_CHECK(UnflattenControlPointAddressesFromBuffer(
                     again, Data(once), static_cast<korvel::uint32>(once.size())) ==
                 korvel::B_NO_ERROR);
      FUZZ_CHECK(FlattenAddresses(again) == once);
      break;
    }
    default: {
      Queue<ControlPointValue> list;
      if (UnflattenControlPointValuesFromBuffer(list, body, n) != korvel::B_NO_ERROR) break;
      FUZZ_CHECK(list.GetNumItems() <= kMaxValuesPerList);
      const std::string once = FlattenValues(list);
      Queue<ControlPointValue> again;
      FUZZ_CHECK(UnflattenControlPointValuesFromBuffer(again, Data(once),
                                                       static_cast<korvel::uint32>(once.size())) ==
                 korvel::B_NO_ERROR);
      // Comparing bytes avoids needing an equality test on the lists themselves.
      FUZZ_CHECK(FlattenValues(again) == once);
      break;
    }
  }
  return 0;
}
