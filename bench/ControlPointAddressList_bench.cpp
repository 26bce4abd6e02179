// Round trips of one million addresses through the compact address list: flatten alone,
// unflatten alone, and both, each reported as addresses per second. The addresses are channel
// levels, EQ bands and some wide slots, the mix a large subscription carries.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointAddressList.h"
#include "bench/BenchSupport.h"
#include "korvel/util/Queue.h"

namespace {

using vexo::ControlPointAddress;
using AddressQueue = korvel::Queue<ControlPointAddress>;

// Times the encoding and decoding of one large address list. SampleAddresses fills a static queue
// on first use and the three benchmarks read that same queue, so their figures describe the same
// data. Each sizes its byte buffer before the timed loop, and the two that decode reuse one output
// queue and stop with an error as soon as decoding returns anything but 0.
constexpr korvel::uint32 kNumAddresses = 1000000;

const AddressQueue& SampleAddresses() {
  static AddressQueue addresses;
  // The first caller pays for the fill, before its own timed loop starts; later callers find the
  // queue filled and get it back unchanged.
  if (addresses.IsEmpty()) {
    (void)addresses.EnsureSize(kNumAddresses);
    for (korvel::uint32 i = 0; i < kNumAddresses; i++) {
      // 512 is a multiple of 4, so a case sees only every fourth channel: case 0 gets 0, 4, up to
      // 508, and the default case gets 3, 7, up to 511, which becomes 1003 to 1511.
      const korvel::int16 channel = static_cast<korvel::int16>(i % 512);
      switch (i % 4) {
        case 0:  // (Input, Level, c)
          (void)addresses.AddTail(ControlPointAddress(-114, -94, channel));
          break;
        case 1:  // (Input, EQ, Frequency, c, b)
          (void)addresses.AddTail(ControlPointAddress(-114, -84, -37, channel, i % 8));
          break;
        case 2:  // (Aux, Mute, c)
          (void)addresses.AddTail(ControlPointAddress(-112, -91, channel % 64));
          break;
        default:  // (Tapeloom, Deck, Position, d) with a wide index
          (void)addresses.AddTail(ControlPointAddress(-104, -75, -65, channel + 1000));
          break;
      }
    }
  }
  return addresses;
}

void BM_FlattenAddressList(benchmark::State& state) {
  const AddressQueue& addresses = SampleAddresses();
  std::vector<korvel::uint8> buffer(vexo::GetControlPointAddressesFlattenedSize(addresses));
  for (auto _ : state) {
    // The size is computed again in every pass, so the flatten figure includes one sizing call as
    // well as the writing.
    const korvel::uint32 size = vexo::GetControlPointAddressesFlattenedSize(addresses);
    benchmark::DoNotOptimize(vexo::FlattenControlPointAddressesToBuffer(addresses, buffer.data()));
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(state.iterations() * kNumAddresses);
  state.counters["bytes_per_address"] =
      static_cast<double>(buffer.size()) / static_cast<double>(kNumAddresses);
}
BENCHMARK(BM_FlattenAddressList)->Unit(benchmark::kMillisecond);

void BM_UnflattenAddressList(benchmark::State& state) {
  const AddressQueue& addresses = SampleAddresses();
  std::vector<korvel::uint8> buffer(vexo::GetControlPointAddressesFlattenedSize(addresses));
  (void)vexo::FlattenControlPointAddressesToBuffer(addresses, buffer.data());
  AddressQueue out;
  for (auto _ : state) {
    // Emptying the previous pass's million addresses is part of the timed work.
    out.Clear();
    if (vexo::UnflattenControlPointAddressesFromBuffer(
            out, buffer.data(), static_cast<korvel::uint32>(buffer.size())) != 0) {
      state.SkipWithError("unflatten failed");
      break;
    }
    benchmark::DoNotOptimize(out.GetNumItems());
  }
  state.SetItemsProcessed(state.iterations() * kNumAddresses);
}
BENCHMARK(BM_UnflattenAddressList)->Unit(benchmark::kMillisecond);

void BM_AddressListRoundTrip(benchmark::State& state) {
  const AddressQueue& addresses = SampleAddresses();
  std::vector<korvel::uint8> buffer(vexo::GetControlPointAddressesFlattenedSize(addresses));
  AddressQueue out;
  for (auto _ : state) {
    // The decoder gets the byte count the encoder returned, not the buffer's size, so the two
    // halves must agree on it.
    const korvel::uint32 size =
        vexo::FlattenControlPointAddressesToBuffer(addresses, buffer.data());
    out.Clear();
    if (vexo::UnflattenControlPointAddressesFromBuffer(out, buffer.data(), size) != 0) {
      state.SkipWithError("unflatten failed");
      break;
    }
    benchmark::DoNotOptimize(out.GetNumItems());
  }
  state.SetItemsProcessed(state.iterations() * kNumAddresses);
}
BENCHMARK(BM_AddressListRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
