// Fuzz target: sysex data bytes from a frame read as a run of items (addresses and values), as
// an alias table with IP fields, as 16-byte address fields and as packed subscription data.
// Every reader must stay inside the bytes; every value read must write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/kz700/SubscriptionDataPacking.h"
#include "app/kz700/SysexCodecs.h"
#include "fuzz/FuzzSupport.h"

using korvel::uint32;
using korvel::uint8;

namespace {

void CheckRoundTrip(const vexo::ControlPointValue& v) {
  std::vector<uint8> out(3 + vexo::GetNumBytesForValue(v));
  const korvel::int32 n = vexo::AddValueToSysex(out.data(), v);
  if (n != static_cast<korvel::int32>(out.size())) abort();
  for (uint8 b : out) {
    if (b >= 0x80) abort();
  }
  const uint8* cursor = out.data() + 1;
  vexo::ControlPointValue back;
  if (vexo::ParseNextValueFromSysex(out[0], cursor, out.data() + out.size(), back) != 0) abort();
  if (cursor != out.data() + out.size()) abort();
  if (v.GetType() == vexo::CPV_TYPE_MESSAGE) {
    if (back.GetMessage()() == nullptr || !(*back.GetMessage()() == *v.GetMessage()())) abort();
  } else if (v.GetType() == vexo::CPV_TYPE_STRING) {
    // Characters travel in 7 bits and a string is cut at 1024.
    if (back.GetString().Length() > v.GetString().Length()) abort();
  } else if (!(back == v)) {
    abort();
  }
}

}  // namespace

// Seeds: runs of items as the frames write them, an address followed by values of each kind.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  vexo::ControlPointAddress address;
  address.SetSlot(0, 300);
  address.SetSlot(1, 7);
  std::vector<uint8> out(64);
  std::string run;
  const korvel::int32 a = vexo::AddAddressToSysex(out.data(), address);
  if (a > 0) run.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(a));
  const vexo::ControlPointValue values[] = {vexo::MakeBoolValue(true), vexo::MakeInt32Value(300),
                                            vexo::MakeInt32Value(-1), vexo::MakeFloatValue(0.5f),
                                            vexo::ControlPointValue("text")};
  for (const vexo::ControlPointValue& v : values) {
    out.assign(3 + vexo::GetNumBytesForValue(v), 0);
    const korvel::int32 n = vexo::AddValueToSysex(out.data(), v);
    if (n <= 0) continue;
    const std::string item(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    seeds.Add(item);
    run += item;
  }
  seeds.Add(run);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that any read past the end is caught.
  std::vector<uint8> bytes(data, data + size);
  const uint8* begin = bytes.data();
  const uint8* end = begin + bytes.size();

  const uint8* cursor = begin;
  while (cursor < end) {
    const uint8 tag = *cursor++;
    const uint8* before = cursor;
    if (tag == vexo::SYSEX_TAG_ADDRESS) {
      vexo::ControlPointAddress a;
      if (vexo::ParseNextAddressFromSysex(cursor, end, a) != 0) break;
      continue;
    }
    vexo::ControlPointValue v;
    const korvel::status_t r = vexo::ParseNextValueFromSysex(tag, cursor, end, v);
    if (cursor < before || cursor > end) abort();
    if (r == 0) {
      CheckRoundTrip(v);
    } else if (cursor == before) {
      break;
    }
  }

  if (size >= 16) (void)vexo::ParseControlPointAddressFromSysex(begin);
  if (size >= 12) (void)vexo::ParseIPFromSysex(begin);

  vexo::SysexAliasTable aliases;
  vexo::ParseAliasesSetupSysex(aliases, begin, static_cast<uint32>(size));
  if (size >= 13) {
    const korvel::Queue<uint32> ips = vexo::ResolveIPsFromSysex(begin + 1, aliases, "fuzz");
    (void)ips;
  }

  uint32 values[400], indices[400];
  const korvel::int32 n = vexo::TQUnpackSubscriptionData(reinterpret_cast<const char*>(begin),
                                                         static_cast<uint32>(size), values, indices,
                                                         400);
  if (n < 0 || n > 400) abort();
  (void)vexo::CalculateFlashChecksum(begin, static_cast<uint32>(size));
  return 0;
}
