// The sysex wire layer: framed sysexes of 20 bytes through a pair of framing gateways over a
// socketpair, beside 20-byte payloads through the message stream gateway over the same kind of
// pair; and LZRW1-A on 128 KiB of collected sysexes beside zlib level 1 on the same bytes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/kz700/LegacySysex.h"
#include "app/kz700/TQSysexMessageIOGateway.h"
#include "app/support/LZRW1.h"
#include "bench/BenchSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace {

using korvel::int32;
using korvel::uint32;
using korvel::uint8;

// Times two gateways and two codecs, each with its setup outside the timed loop, and compares them
// in the reporter. In the gateway runs one thread queues a batch on the sender, then alternates
// sending and receiving until a counter reaches the batch size. The codec runs read one shared
// block of generated sysexes, built by the first caller. The reporter finds results by benchmark
// name, so functions and lookup strings must be renamed together.
constexpr int kPerIteration = 256;
constexpr uint32 kSysexBytes = 20;
constexpr uint32 kBlockBytes = 128 * 1024;

// Two connected non-blocking streams with large socket buffers; the streams own the sockets.
struct StreamPair {
  korvel::DataIORef a, b;
  StreamPair() {
    int fa = -1, fb = -1;
    korvel::CreateConnectedSocketPair(fa, fb, false);
    // Traffic runs from a to b, so only the send buffer of fa and the receive buffer of fb are
    // raised. A sysex batch is 256 * 20 = 5120 bytes, far below the 1 MiB requested.
    const int size = 1 << 20;
    setsockopt(fa, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(fb, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    a.SetRef(new korvel::testing::SocketTestDataIO(fa));
    b.SetRef(new korvel::testing::SocketTestDataIO(fb));
  }
};

// Counts sysexes on the receiving side. ParseMessage refuses each Message, as the sender here is
// handed finished buffers through AddOutgoingSysex.
class CountingSysexGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  korvel::status_t SysexReceived(korvel::AbstractGatewayMessageReceiver&, const uint8*, uint32,
                                 int32, korvel::uint64*) override {
    count++;
    return korvel::B_NO_ERROR;
  }
  korvel::status_t ParseMessage(const korvel::MessageRef&) override { return korvel::B_ERROR; }
  int count = 0;
};

// The message benchmark waits on this count; the sysex benchmark passes a receiver to DoInput but
// watches the gateway's count.
class NullReceiver : public korvel::AbstractGatewayMessageReceiver {
 public:
  void MessageReceivedFromGateway(const korvel::MessageRef&, void*) override { count++; }
  int count = 0;
};

// Framed sysexes of 20 bytes on the wire (17 payload bytes, checksum and F0/F7), each built into
// a pooled buffer and checksummed, written, read, cut and verified.
void BM_SysexGateway(benchmark::State& state) {
  StreamPair pair;
  CountingSysexGateway sender, receiver;
  sender.SetDataIO(pair.a);
  receiver.SetDataIO(pair.b);
  NullReceiver rx;
  uint8 payload[kSysexBytes - 3] = {0x1F, 0x7E, 0x31, 0x3E, 0x21};
  for (uint32 i = 5; i < sizeof(payload); i++) payload[i] = static_cast<uint8>(i);
  for (auto _ : state) {
    receiver.count = 0;
    for (int i = 0; i < kPerIteration; i++) {
      tqserverd::SysexBufferRef b =
          tqserverd::GetSysexBufferFromPool(sizeof(payload), tqserverd::SYSEX_MODE_CHECKSUMMED);
      // A data byte inside a sysex must keep its top bit clear, hence the mask: i = 200 gives 72.
      // The byte is set before the copy and the copy precedes Finalize, so the finished frame
      // holds this round's value.
      payload[5] = static_cast<uint8>(i & 0x7F);
      memcpy(b()->GetPayload(), payload, sizeof(payload));
      b()->Finalize();
      sender.AddOutgoingSysex(b, false);
    }
    // Both ends share this thread, so the loop alternates between them. It relies on non-blocking
    // sockets: waiting inside DoInput would keep the sender from going on.
    while (receiver.count < kPerIteration) {
      if (sender.HasBytesToOutput() && sender.DoOutput() < 0) state.SkipWithError("send failed");
      if (receiver.DoInput(rx) < 0) state.SkipWithError("receive failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_SysexGateway);

// The same 20 bytes as a raw field of a Message through the message stream gateway.
void BM_MessageGateway20Bytes(benchmark::State& state) {
  StreamPair pair;
  korvel::MessageIOGateway sender, receiver;
  sender.SetDataIO(pair.a);
  receiver.SetDataIO(pair.b);
  NullReceiver rx;
  const uint8 bytes[kSysexBytes] = {0xF0, 0x1F, 0x7E, 0x31, 0x3E, 0x21};
  for (auto _ : state) {
    rx.count = 0;
    for (int i = 0; i < kPerIteration; i++) {
      korvel::MessageRef m = korvel::GetMessageFromPool(korvel::FourCC("vxt6"));
      m()->AddData("sx", korvel::TYPE_CODE_RAW, bytes, sizeof(bytes));
      sender.AddOutgoingMessage(m);
    }
    while (rx.count < kPerIteration) {
      if (sender.HasBytesToOutput() && sender.DoOutput() < 0) state.SkipWithError("send failed");
      if (receiver.DoInput(rx) < 0) state.SkipWithError("receive failed");
      // A broken stream delivers nothing more, so rx.count could not reach 256 and the wait has to
      // end here.
      if (sender.IsStreamBroken() || receiver.IsStreamBroken()) break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_MessageGateway20Bytes);

// 128 KiB of collected value sysexes: headers repeat, values drift, as in a configuration batch.
const std::vector<uint8>& BatchBytes() {
  static std::vector<uint8> bytes;
  // Later calls return the filled vector unchanged, so both codecs get identical bytes.
  if (!bytes.empty()) return bytes;
  vexo::LegacySysex sx;
  uint32 n = 0;
  while (bytes.size() < kBlockBytes) {
    sx.PutHead(static_cast<uint8>(n % 8), vexo::VT4SUB, 0x03);
    // The counter n is spread over two 7-bit bytes, low part first: n = 200 gives 72 and 1. Masks
    // and remainders keep the varying bytes below 0x80.
    const uint8 data[] = {0x00, static_cast<uint8>(n % 40), static_cast<uint8>(n & 0x7F),
                          static_cast<uint8>((n >> 7) & 0x7F), 0x02, 0x02, 0x00,
                          static_cast<uint8>((n * 37) & 0x7F), static_cast<uint8>((n * 11) & 0x0F)};
    sx.PutData(data, sizeof(data));
    sx.PutTail();
    bytes.insert(bytes.end(), sx.GetBytes(), sx.GetBytes() + sx.GetNumBytes());
    n++;
  }
  // The loop can end past the limit; this cut may split the last sysex, which the codecs treat as
  // plain bytes.
  bytes.resize(kBlockBytes);
  return bytes;
}

void BM_LZRW1Compress(benchmark::State& state) {
  const std::vector<uint8>& src = BatchBytes();
  std::vector<uint8> dst(2 * src.size() + 2048);
  int32 n = 0;
  for (auto _ : state) {
    n = vexo::lzrw_compress(src.data(), kBlockBytes, dst.data(), static_cast<uint32>(dst.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
  // Compressed size over raw size, so smaller is better: 32768 of 131072 bytes give 0.25.
  state.counters["ratio"] = static_cast<double>(n) / kBlockBytes;
}
BENCHMARK(BM_LZRW1Compress);

void BM_LZRW1Decompress(benchmark::State& state) {
  const std::vector<uint8>& src = BatchBytes();
  std::vector<uint8> block(2 * src.size() + 2048), out(kBlockBytes);
  // Compression runs once, untimed. The buffer is larger than its result, so decompression is
  // given n and not block.size().
  const int32 n = vexo::lzrw_compress(src.data(), kBlockBytes, block.data(),
                                      static_cast<uint32>(block.size()));
  for (auto _ : state) {
    const int32 r = vexo::lzrw_decompress(block.data(), static_cast<uint32>(n), out.data(), kBlockBytes);
    if (r != static_cast<int32>(kBlockBytes)) state.SkipWithError("decompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_LZRW1Decompress);

void BM_ZlibLevel1Compress(benchmark::State& state) {
  const std::vector<uint8>& src = BatchBytes();
  std::vector<uint8> dst(compressBound(kBlockBytes));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 takes the capacity in n and overwrites it with the compressed length. Without this
    // reset the next pass would be offered a buffer only as large as the last result.
    n = static_cast<uLongf>(dst.size());
    if (compress2(dst.data(), &n, src.data(), kBlockBytes, 1) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
  state.counters["ratio"] = static_cast<double>(n) / kBlockBytes;
}
BENCHMARK(BM_ZlibLevel1Compress);

void BM_ZlibLevel1Decompress(benchmark::State& state) {
  const std::vector<uint8>& src = BatchBytes();
  std::vector<uint8> block(compressBound(kBlockBytes)), out(kBlockBytes);
  uLongf n = static_cast<uLongf>(block.size());
  compress2(block.data(), &n, src.data(), kBlockBytes, 1);
  for (auto _ : state) {
    // Also capacity on entry and output length on return, hence set anew each pass.
    uLongf got = kBlockBytes;
    if (uncompress(out.data(), &got, block.data(), n) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_ZlibLevel1Decompress);

// The usual table, then the sysex gateway beside the message gateway and LZRW1 beside zlib.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    const double sysex = TimeOf("BM_SysexGateway");
    const double msg = TimeOf("BM_MessageGateway20Bytes");
    // Times are taken as nanoseconds per iteration: 256 items in 64000 ns print as 4.00 M/s. The
    // factor is message time over sysex time, so above 1 the sysex gateway is faster. The test for
    // positive times also prevents a division by zero.
    if (sysex > 0 && msg > 0) {
      std::printf("20-byte framed sysexes: %.2f M/s; message stream gateway: %.2f M/s (%.1f x)\n",
                  kPerIteration / sysex * 1e3, kPerIteration / msg * 1e3, msg / sysex);
    }
    for (const char* dir : {"Compress", "Decompress"}) {
      const double lz = TimeOf(std::string("BM_LZRW1") + dir);
      const double zl = TimeOf(std::string("BM_ZlibLevel1") + dir);
      if (lz <= 0 || zl <= 0) continue;
      // One block is 0.125 units of 1048576 bytes, so 125000 ns per pass prints as 1000.
      const double mib = kBlockBytes / 1048576.0;
      std::printf("%-10s LZRW1 %.0f MB/s; zlib level 1 %.0f MB/s (%.1f x)\n", dir,
                  mib / lz * 1e9, mib / zl * 1e9, zl / lz);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter);
}
