// Flatten and unflatten of a typical 20-field Message (strings, numbers, one nested Message),
// printed beside a memcpy of the same number of bytes in the same run (the physical limit) and,
// where protobuf is installed, beside a protobuf encode and decode of the same record with the
// same values (a compiled schema): both into new objects and into reused ones. Before the timed
// runs it counts the allocations and lock acquisitions of one round trip per field.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/message/Message.h"

#ifdef VANTREL_BENCH_PROTOBUF
#include "MessageBenchRecord.pb.h"
#endif

// ----- Counting: this program's own malloc family and pthread_mutex_lock count the calls made
// while counting is on, then pass them on to the C library's.

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {
std::atomic<bool> gCounting{false};
std::atomic<unsigned long> gAllocations{0};
std::atomic<unsigned long> gLocks{0};
using LockFunction = int (*)(pthread_mutex_t*);
std::atomic<LockFunction> gRealLock{nullptr};
}  // namespace

extern "C" void* malloc(size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations++;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations++;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations++;
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (gCounting.load(std::memory_order_relaxed)) gLocks++;
  LockFunction real = gRealLock.load(std::memory_order_relaxed);
  if (real == nullptr) {
    real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    gRealLock.store(real, std::memory_order_relaxed);
  }
  return real(mutex);
}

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

constexpr unsigned kSampleFields = 20;

// One round trip of the Message code as sender and receiver pay it: size, flatten, unflatten.
korvel::status_t MessageRoundTrip(const Message& source, std::vector<uint8>& buffer,
                                  Message& target) {
  const korvel::uint32 n = source.FlattenedSize();
  if (buffer.size() < n) buffer.resize(n);
  source.Flatten(buffer.data());
  return target.Unflatten(buffer.data(), n);
}

#ifdef VANTREL_BENCH_PROTOBUF
vexo_bench::BenchRecord BuildSampleRecord() {
  vexo_bench::BenchRecord r;
  r.set_name("Main stage opening cue");
  r.set_description("House lights to half, walk-in music fades, stage wash up");
  r.set_operator_("desk-a");
  r.set_scene("Act 1 / Scene 1");
  r.set_notes("Hold for the director's go; standby on channel 2");
  r.set_path("/show/acts/1/scenes/1/cues/17");
  r.set_number(17);
  r.set_channel(2);
  r.set_universe(1);
  r.set_priority(100);
  r.set_timestamp(1766311234567890LL);
  r.set_fade(2.5f);
  r.set_tempo(120.0);
  r.set_armed(true);
  r.set_level(255);
  r.mutable_position()->set_x(10.0f);
  r.mutable_position()->set_y(20.0f);
  r.mutable_frame()->set_left(0.0f);
  r.mutable_frame()->set_top(0.0f);
  r.mutable_frame()->set_right(1920.0f);
  r.mutable_frame()->set_bottom(1080.0f);
  for (int i = 0; i < 16; i++) r.add_levels(i * 16);
  for (const char* tag : {"house", "music", "wash", "standby"}) r.add_tags(tag);
  vexo_bench::BenchTrigger* t = r.mutable_trigger();
  t->set_source("timecode");
  t->set_hours(1);
  t->set_minutes(2);
  t->set_frames(24);
  t->set_rate(29.97);
  return r;
}

const vexo_bench::BenchRecord& SampleRecord() {
  static const vexo_bench::BenchRecord sample = BuildSampleRecord();
  return sample;
}

// One protobuf round trip: encode (sizing included) and decode into target.
bool ProtobufRoundTrip(const vexo_bench::BenchRecord& source, std::vector<uint8>& buffer,
                       vexo_bench::BenchRecord& target) {
  const size_t n = source.ByteSizeLong();
  if (buffer.size() < n) buffer.resize(n);
  source.SerializeWithCachedSizesToArray(buffer.data());
  return target.ParseFromArray(buffer.data(), static_cast<int>(n));
}
#endif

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

// ----- Round trips beside a compiled schema: FlattenedSize, Flatten and Unflatten of the record.

// Into a new pooled Message each time, released afterwards.
void BM_RoundTripMessageNew(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer;
  for (auto _ : state) {
    MessageRef target = korvel::GetMessageFromPool();
    const korvel::status_t r = MessageRoundTrip(msg, buffer, *target);
    benchmark::DoNotOptimize(r);
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_RoundTripMessageNew);

// Into the same Message each time.
void BM_RoundTripMessageReused(benchmark::State& state) {
  const Message& msg = *Sample();
  std::vector<uint8> buffer;
  Message target;
  for (auto _ : state) {
    const korvel::status_t r = MessageRoundTrip(msg, buffer, target);
    benchmark::DoNotOptimize(r);
  }
  if (!(target == msg)) state.SkipWithError("unflattened Message differs");
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_RoundTripMessageReused);

#ifdef VANTREL_BENCH_PROTOBUF
// ByteSizeLong, serialize and parse into a new record each time.
void BM_RoundTripProtobufNew(benchmark::State& state) {
  const vexo_bench::BenchRecord& record = SampleRecord();
  std::vector<uint8> buffer;
  for (auto _ : state) {
    vexo_bench::BenchRecord target;
    const bool ok = ProtobufRoundTrip(record, buffer, target);
    benchmark::DoNotOptimize(ok);
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_RoundTripProtobufNew);

// The same, parsing into one record again and again.
void BM_RoundTripProtobufReused(benchmark::State& state) {
  const vexo_bench::BenchRecord& record = SampleRecord();
  std::vector<uint8> buffer;
  vexo_bench::BenchRecord target;
  for (auto _ : state) {
    const bool ok = ProtobufRoundTrip(record, buffer, target);
    benchmark::DoNotOptimize(ok);
  }
  if (target.SerializeAsString() != record.SerializeAsString()) {
    state.SkipWithError("parsed record differs");
  }
  SetCounters(state, buffer.size());
}
BENCHMARK(BM_RoundTripProtobufReused);
#endif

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

// ----- Counts per field of one round trip, taken before the timed runs (single-threaded).

struct Counts {
  double allocations = 0;
  double locks = 0;
};

template <typename RoundTrip>
Counts CountPerField(RoundTrip&& roundTrip) {
  constexpr int kRounds = 1000;
  for (int i = 0; i < 10; i++) roundTrip();  // warm: pools, caches and buffers filled
  gAllocations = 0;
  gLocks = 0;
  gCounting = true;
  for (int i = 0; i < kRounds; i++) roundTrip();
  gCounting = false;
  Counts c;
  c.allocations = static_cast<double>(gAllocations.load()) / (kRounds * kSampleFields);
  c.locks = static_cast<double>(gLocks.load()) / (kRounds * kSampleFields);
  return c;
}

std::vector<std::pair<std::string, Counts>>& CountTable() {
  static std::vector<std::pair<std::string, Counts>> table;
  return table;
}

void CountEveryRoundTrip() {
  std::vector<uint8> buffer;
  Message reused;
  CountTable().emplace_back("Message, reused", CountPerField([&] {
                              (void)MessageRoundTrip(*Sample(), buffer, reused);
                            }));
  CountTable().emplace_back("Message, new pooled", CountPerField([&] {
                              MessageRef target = korvel::GetMessageFromPool();
                              (void)MessageRoundTrip(*Sample(), buffer, *target);
                            }));
#ifdef VANTREL_BENCH_PROTOBUF
  vexo_bench::BenchRecord record;
  CountTable().emplace_back("protobuf, reused", CountPerField([&] {
                              (void)ProtobufRoundTrip(SampleRecord(), buffer, record);
                            }));
  CountTable().emplace_back("protobuf, new", CountPerField([&] {
                              vexo_bench::BenchRecord fresh;
                              (void)ProtobufRoundTrip(SampleRecord(), buffer, fresh);
                            }));
#endif
}

// Prints the usual table, then each benchmark's time as a multiple of the memcpy, the round trips
// beside protobuf's, and the counts per field.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = TimeOf("BM_MemcpySameBytes");
    std::printf("\nFlattened size: %u bytes, %u fields\n",
                static_cast<unsigned>(Sample()->FlattenedSize()),
                static_cast<unsigned>(Sample()->CountNames()));
    if (copy > 0) {
      for (const auto& entry : Times()) {
        if (entry.first == "BM_MemcpySameBytes") continue;
        std::printf("%-28s %8.1f x memcpy of the same bytes\n", entry.first.c_str(),
                    entry.second / copy);
      }
    }
    PrintBeside("BM_RoundTripMessageNew", "BM_RoundTripProtobufNew", "new objects");
    PrintBeside("BM_RoundTripMessageReused", "BM_RoundTripProtobufReused", "reused objects");
    std::printf("\nPer field of one round trip (%u fields):\n", kSampleFields);
    for (const auto& entry : CountTable()) {
      std::printf("  %-22s %6.2f allocations %6.2f locks\n", entry.first.c_str(),
                  entry.second.allocations, entry.second.locks);
    }
  }

 private:
  void PrintBeside(const char* mine, const char* theirs, const char* what) {
    if (!HasTime(mine)) return;
    if (!HasTime(theirs)) {
      std::printf("%s: no protobuf in this build, nothing to compare with\n", what);
      return;
    }
    std::printf("Round trip, %s: Message takes %.2f x protobuf's time\n", what,
                TimeOf(mine) / TimeOf(theirs));
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter, CountEveryRoundTrip);
}
