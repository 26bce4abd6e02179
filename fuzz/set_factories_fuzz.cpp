// Fuzz target: both set factories, as sets commands and archives bring address and value sets.
// The first input byte picks the factory (low bit) and the class (the rest of it), and the input
// after it is the set's body. A set that reads must save to an archive that the factory rebuilds
// into a set saving the same archive, and its walk must stay within the size it states.
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointSamples.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

const korvel::uint32 kAddressCodes[] = {
    LIST_ADDRESS_SET_TYPE_CODE,  BLOCK_ADDRESS_SET_TYPE_CODE,         TABLE_ADDRESS_SET_TYPE_CODE,
    MULTI_ADDRESS_SET_TYPE_CODE, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, SINGLE_ADDRESS_SET_TYPE_CODE,
    FILTER_ADDRESS_SET_TYPE_CODE};
const korvel::uint32 kValueCodes[] = {LIST_VALUE_SET_TYPE_CODE, TABLE_VALUE_SET_TYPE_CODE,
                                      MULTI_VALUE_SET_TYPE_CODE, SINGLE_VALUE_SET_TYPE_CODE,
                                      FILTER_VALUE_SET_TYPE_CODE};
constexpr size_t kNumAddressCodes = sizeof(kAddressCodes) / sizeof(kAddressCodes[0]);
constexpr size_t kNumValueCodes = sizeof(kValueCodes) / sizeof(kValueCodes[0]);

// The raw body of field in archive.
std::string BodyOf(const korvel::Message& archive, const char* field) {
  const void* p = nullptr;
  korvel::uint32 n = 0;
  if (archive.FindData(field, korvel::TYPE_CODE_RAW, &p, &n) != korvel::B_NO_ERROR) return "";
  return std::string(static_cast<const char*>(p), n);
}

template <class Codes>
char Selector(const Codes& codes, size_t count, korvel::uint32 code, int factory) {
  for (size_t i = 0; i < count; i++) {
    if (codes[i] == code) return static_cast<char>((i << 1) | factory);
  }
  return static_cast<char>(factory);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  for (const ControlPointAddressSetRef& set : testing::SampleAddressSets()) {
    korvel::Message archive;
    if (set->SaveToArchive(archive) != korvel::B_NO_ERROR) continue;
    seeds.Add(std::string(1, Selector(kAddressCodes, kNumAddressCodes, archive.what, 0)) +
              BodyOf(archive, "cpas"));
  }
  for (const ControlPointValueSetRef& set : testing::SampleValueSets()) {
    korvel::Message archive;
    if (set->SaveToArchive(archive) != korvel::B_NO_ERROR) continue;
    seeds.Add(std::string(1, Selector(kValueCodes, kNumValueCodes, archive.what, 1)) +
              BodyOf(archive, "cpvs"));
  }
}

// Reads the body into a fresh set of the class for code; a set that reads must save an archive
// that rebuild turns into a set saving the same archive. The set that read, or null.
template <class SetRef, class Make, class Rebuild>
SetRef ReadAndRoundTrip(const uint8_t* body, korvel::uint32 n, const Make& make,
                        const Rebuild& rebuild) {
  SetRef set = make();
  if (!set() || set->Unflatten(body, n) != korvel::B_NO_ERROR) return SetRef();
  korvel::Message saved;
  if (set->SaveToArchive(saved) != korvel::B_NO_ERROR) return set;
  SetRef rebuilt = rebuild(saved);
  FUZZ_CHECK(rebuilt());
  korvel::Message savedAgain;
  FUZZ_CHECK(rebuilt->SaveToArchive(savedAgain) == korvel::B_NO_ERROR);
  FUZZ_CHECK(vantrel_fuzz::Flattened(savedAgain) == vantrel_fuzz::Flattened(saved));
  return set;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  const size_t pick = data[0] >> 1;
  const korvel::uint32 n = static_cast<korvel::uint32>(size - 1);
  if ((data[0] & 1) == 0) {
    ControlPointAddressSetFactory& factory = GetDefaultAddressSetFactory();
    ControlPointAddressSetRef set = ReadAndRoundTrip<ControlPointAddressSetRef>(
        data + 1, n,
        [&] { return factory.GetControlPointAddressSet(kAddressCodes[pick % kNumAddressCodes]); },
        [&](const korvel::Message& m) { return factory.GetControlPointAddressSet(m); });
    if (!set()) return 0;
    const korvel::uint64 walkSize = set->GetWalkSize();
    ControlPointAddressSetIterator iter;
    if (walkSize <= 4096 && set->GetIterator(iter) == korvel::B_NO_ERROR) {
      korvel::uint64 walked = 0;
      while (iter.GetNextAddress() != nullptr && walked <= walkSize) walked++;
      FUZZ_CHECK(walked <= walkSize);
    }
  } else {
    ControlPointValueSetFactory& factory = GetDefaultValueSetFactory();
    ControlPointValueSetRef set = ReadAndRoundTrip<ControlPointValueSetRef>(
        data + 1, n,
        [&] { return factory.GetControlPointValueSet(kValueCodes[pick % kNumValueCodes]); },
        [&](const korvel::Message& m) { return factory.GetControlPointValueSet(m); });
    ControlPointValueSetIterator iter;
    if (set() && set->GetIterator(iter) == korvel::B_NO_ERROR) {
      // A value set may repeat its last value for ever; a bounded walk is enough.
      for (int i = 0; i < 256 && iter.GetNextValue() != nullptr; i++) {
      }
    }
  }
  return 0;
}
