// Flatten and unflatten of a typical 20-field Message (strings, numbers, one nested Message),
// printed beside a memcpy of the same number of bytes in the same run: the physical limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/message/Message.h"

namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;

MessageRef BuildSampleMessage() {
  MessageRef msg = korvel::GetMessageFromPool(korvel::FourCC("cue!"));
  msg->AddString("name", "Main stage opening cue");
  msg->AddString("description", "House lights to half, walk-in music fades, stage wash up");
  msg->AddString("operator", "desk-a");
  msg->AddString("scene", "Act 1 / Scene 1");
  msg->AddString("notes", "Hold for the director's go; standby on channel 2");
  msg->AddString("path", "/show/acts/1/scenes/1/cues/17");
  msg->AddInt32("number", 17);
  msg->AddInt32("channel", 2);
  msg->AddInt32("universe", 1);
  msg->AddInt32("priority", 100);
  msg->AddInt64("timestamp", 1766311234567890LL);
  msg->AddFloat("fade", 2.5f);
  msg->AddDouble("tempo", 120.0);
  msg->AddBool("armed", true);
  msg->AddInt16("level", 255);
  msg->AddPoint("position", korvel::Point(10.0f, 20.0f));
  msg->AddRect("frame", korvel::Rect(0.0f, 0.0f, 1920.0f, 1080.0f));
  for (int i = 0; i < 16; i++) msg->AddInt32("levels", i * 16);
  for (const char* tag : {"house", "music", "wash", "standby"}) msg->AddString("tags", tag);
  MessageRef child = korvel::GetMessageFromPool(korvel::FourCC("trgr"));
  child->AddString("source", "timecode");
  child->AddInt32("hours", 1);
  child->AddInt32("minutes", 2);
  child->AddInt32("frames", 24);
  child->AddDouble("rate", 29.97);
  msg->AddMessage("trigger", child);
  return msg;
}

const MessageRef& Sample() {
  static const MessageRef sample = BuildSampleMessage();
  return sample;
}

void SetCounters(benchmark::State& state, size_t bytesPerIteration) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

void BM_MessageFlatten(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer(msg.FlattenedSize());
  for (auto _ : state) {
    msg.Flatten(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_MessageFlatten);

// FlattenedSize then Flatten: what a sender pays per message.
void BM_MessageSizeAndFlatten(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer(msg.FlattenedSize());
  for (auto _ : state) {
    const korvel::uint32 n = msg.FlattenedSize();
    benchmark::DoNotOptimize(n);
    msg.Flatten(buffer.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_MessageSizeAndFlatten);

// Into the same Message again and again: the fields are refilled in place.
void BM_MessageUnflatten(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer(msg.FlattenedSize());
  msg.Flatten(buffer.data());
  Message target;
  for (auto _ : state) {
    const korvel::status_t r =
        target.Unflatten(buffer.data(), static_cast<korvel::uint32>(buffer.size()));
    benchmark::DoNotOptimize(r);
  }
  if (!(target == msg)) state.SkipWithError("unflattened Message differs");
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_MessageUnflatten);

// Into a fresh pooled Message each time, as a gateway receiving a new Message does: every field
// array comes from its pool and the Message goes back to the pool afterwards.
void BM_MessageUnflattenIntoPooledMessage(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer(msg.FlattenedSize());
  msg.Flatten(buffer.data());
  for (auto _ : state) {
    MessageRef target = korvel::GetMessageFromPool();
    const korvel::status_t r =
        target->Unflatten(buffer.data(), static_cast<korvel::uint32>(buffer.size()));
    benchmark::DoNotOptimize(r);
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_MessageUnflattenIntoPooledMessage);

void BM_MemcpySameBytes(benchmark::State& state) {
  const size_t n = Sample()->FlattenedSize();
  std::vector<uint8> source(n, 0x5A), target(n);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), n);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, n);
}
BENCHMARK(BM_MemcpySameBytes);

// Prints the usual table, then each Message benchmark's time as a multiple of the memcpy.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = TimeOf("BM_MemcpySameBytes");
    std::printf("\nFlattened size: %u bytes, %u fields\n",
                static_cast<unsigned>(Sample()->FlattenedSize()),
                static_cast<unsigned>(Sample()->CountNames()));
    if (copy <= 0) return;
    for (const auto& entry : Times()) {
      if (entry.first == "BM_MemcpySameBytes") continue;
      std::printf("%-28s %8.1f x memcpy of the same bytes\n", entry.first.c_str(),
                  entry.second / copy);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter);
}
