// Messages through a pair of framed gateways over a socketpair, at 'Enc0' and 'Enc6', for
// messages of about 100 bytes and 10 KB, printed beside a raw write/read of the same frame bytes
// over the same socketpair in the same run: the physical limit of the link.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace {

using korvel::MessageRef;
using korvel::uint32;

constexpr int kMessagesPerIteration = 64;

// A non-blocking stream over one end of the pair (not owned).
class SocketDataIO : public korvel::DataIO {
 public:
  explicit SocketDataIO(int fd) : _fd(fd) {}
  korvel::int32 Read(void* b, uint32 n) override { return korvel::ReceiveData(_fd, b, n, false); }
  korvel::int32 Write(const void* b, uint32 n) override {
    return korvel::SendData(_fd, b, n, false);
  }
  korvel::status_t Seek(korvel::int64, int) override { return korvel::B_ERROR; }
  korvel::int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override {}
  int GetSelectSocket() const override { return _fd; }

 private:
  int _fd;
};

class Receiver : public korvel::AbstractGatewayMessageReceiver {
 public:
  void MessageReceivedFromGateway(const MessageRef&, void*) override { count++; }
  int count = 0;
};

// A mixer-state message of roughly targetBytes flattened bytes: names, levels and routing text,
// compressible the way real traffic is.
MessageRef MakeMessage(uint32 targetBytes) {
  MessageRef msg = korvel::GetMessageFromPool(korvel::FourCC("cpvu"));
  msg->AddInt32("ch", 12);
  int i = 0;
  while (msg->FlattenedSize() < targetBytes) {
    if (targetBytes < 200) {
      msg->AddFloat("lv", -10.5f + static_cast<float>(i));
    } else {
      msg->AddString("route", korvel::String("input ") << i << " -> bus " << (i * 7) % 24);
      msg->AddFloat("lv", -10.5f + static_cast<float>(i % 40) * 0.25f);
    }
    i++;
  }
  return msg;
}

struct Pair {
  int a = -1, b = -1;
  Pair() {
    korvel::CreateConnectedSocketPair(a, b, false);
    const int size = 1 << 20;
    setsockopt(a, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(b, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  ~Pair() {
    korvel::CloseSocket(a);
    korvel::CloseSocket(b);
  }
};

void BM_Gateways(benchmark::State& state) {
  const uint32 size = static_cast<uint32>(state.range(0));
  const korvel::int32 encoding =
      korvel::MESSAGE_ENCODING_DEFAULT + static_cast<int>(state.range(1));
  Pair pair;
  korvel::MessageIOGateway sender(encoding), receiver;
  sender.SetDataIO(korvel::DataIORef(new SocketDataIO(pair.a)));
  receiver.SetDataIO(korvel::DataIORef(new SocketDataIO(pair.b)));
  const MessageRef msg = MakeMessage(size);
  Receiver rx;
  for (auto _ : state) {
    rx.count = 0;
    for (int i = 0; i < kMessagesPerIteration; i++) sender.AddOutgoingMessage(msg);
    while (rx.count < kMessagesPerIteration) {
      if (sender.HasBytesToOutput() && sender.DoOutput() < 0) state.SkipWithError("send failed");
      if (receiver.DoInput(rx) < 0) state.SkipWithError("receive failed");
      if (sender.IsStreamBroken() || receiver.IsStreamBroken()) break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * msg->FlattenedSize());
  state.counters["flat_bytes"] = msg->FlattenedSize();
  // For scripts/bench: message bytes moved per second, beside the raw run's figure.
  const std::string key = "stream_" + std::to_string(size) + "B_z" +
                          std::to_string(state.range(1)) + "_bytes_per_s";
  state.counters["fig:" + key] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kMessagesPerIteration * msg->FlattenedSize(),
      benchmark::Counter::kIsRate);
  if (state.range(1) == 0) state.counters["min:" + key] = (size < 1000) ? 0.3 : 0.8;
}
BENCHMARK(BM_Gateways)
    ->ArgNames({"bytes", "level"})
    ->Args({100, 0})
    ->Args({100, 6})
    ->Args({10000, 0})
    ->Args({10000, 6});

// The same frame bytes written and read raw over the same kind of pair.
void BM_RawSocketPair(benchmark::State& state) {
  const uint32 size = static_cast<uint32>(state.range(0));
  Pair pair;
  const MessageRef msg = MakeMessage(size);
  const uint32 frame = msg->FlattenedSize() + 8;
  std::vector<korvel::uint8> out(frame * kMessagesPerIteration, 0x5A), in(out.size());
  for (auto _ : state) {
    size_t sent = 0, got = 0;
    while (got < out.size()) {
      if (sent < out.size()) {
        const korvel::int32 w = korvel::SendData(pair.a, out.data() + sent,
                                                 static_cast<uint32>(out.size() - sent), false);
        if (w > 0) sent += static_cast<size_t>(w);
      }
      const korvel::int32 r =
          korvel::ReceiveData(pair.b, in.data() + got, static_cast<uint32>(in.size() - got), false);
      if (r > 0) got += static_cast<size_t>(r);
      if (r < 0) {
        state.SkipWithError("receive failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * msg->FlattenedSize());
  for (const char* level : {"0", "6"}) {
    state.counters["lim:stream_" + std::to_string(size) + "B_z" + level + "_bytes_per_s"] =
        benchmark::Counter(
            static_cast<double>(state.iterations()) * kMessagesPerIteration * msg->FlattenedSize(),
            benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_RawSocketPair)->ArgNames({"bytes"})->Arg(100)->Arg(10000);

// Prints the usual table, then each gateway run's time as a multiple of the raw run of its size.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const char* bytes : {"100", "10000"}) {
      const double raw = TimeOf(std::string("BM_RawSocketPair/bytes:") + bytes);
      if (raw <= 0) continue;
      for (const char* level : {"0", "6"}) {
        const std::string name = std::string("BM_Gateways/bytes:") + bytes + "/level:" + level;
        if (!HasTime(name)) continue;
        std::printf("%-34s %6.1f x raw write/read of the same bytes\n", name.c_str(),
                    TimeOf(name) / raw);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter);
}
