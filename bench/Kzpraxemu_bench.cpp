// The simulated frame: its MIDI parser alone and parser plus dispatch through the subsystem
// manager, in MB/s, beside a plain byte sum over the same bytes (the limit of one pass over
// memory); then the spacing of the frame's ticks while a stand-in hub streams 1 MB/s of sysex
// into its loop (mean and worst, beside the 40 ms the loop aims at); and one mixer tick with 128
// inputs each on 64 buses into 32 local outputs (µs per tick, beside the 40 ms tick); the cue list
// player's scheduler (events per second, beside std::priority_queue doing the same), and the
// recall of a mixer subcue of 10,000 values through the fill procedures; host get requests served
// per second beside the rate the output throttle allows, and the reply bytes per value of a get
// over 400 equal levels beside 400 different ones; Show Control messages handled per second,
// filtered out, skipping and recalling beside each other. The SixPack codec's MB/s each way on
// 1 MB of text and 1 MB of random bytes, beside zlib level 6 on the same bytes (with the sizes
// each makes).
// The serial gateway's messages per second between two gateways through an in-memory line, with
// error correction and plain, beside what a 38,400 bit/s line carries of the same packets.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <string>

#include "korvel/system/SetupSystem.h"
#include "korvel/system/Time.h"
#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxParams.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxExtended.h"
#include "kz700/prax/PraxSpatial.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/ExtSub.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIParser.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/NetDriver.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SerialGateway.h"
#include "kz700/subsys/SixPack.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace {

// 64 KiB of 20-byte frames for the system subsystem's memory-status command (answers nothing).
std::vector<uint8_t> MakeStream() {
  std::vector<uint8_t> out;
  while (out.size() < 64 * 1024) {
    uint8_t f[20] = {0xF0, 0x1F, 0x7E, 0x00, 0x38, 0x03, 12};
    for (int i = 7; i < 18; i++) f[i] = (uint8_t)(i * 3);
    unsigned sum = 0;
    for (int i = 1; i < 18; i++) sum += f[i];
    f[18] = (uint8_t)(-(int)sum & 0x7F);
    f[19] = 0xF7;
    out.insert(out.end(), f, f + 20);
  }
  return out;
}

void NullSender(void*, const MIDISysEx*, const MIDITimedMsg*) {}

struct BenchFrame {
  MIDISubSystemManager mgr;
  MTC time;
  IOPoints& points = *new IOPoints;  // too large for the stack
  BenchFrame() {
    MIDISubSystemManager_Create(&mgr, 56, nullptr, NullSender, &time, nullptr);
    mgr.velmor = Velmor_Create(&mgr);
    SYSSUB_Init(&mgr, 57);
    MIDISubSystemManager_Enable(&mgr, 0, true);
    PRAXSUB_Init(&mgr);
    EXTSUB_Init(&mgr);
    DSPSUB_Init(&mgr, &points);
    VT4SUB_Init(&mgr);
  }
  ~BenchFrame() {
    DSPPlugInManager_Delete();
    SYSSUB_Free();
    Velmor_Free(mgr.velmor);
    delete &points;
  }
};

void BM_MixerTick(benchmark::State& state) {
  BenchFrame f;
  PRAX_pretend_frame = 3;
  f.points.Start();
  IOPointDescription d;
  for (int o = 0; o < 32; o++) {
    IOPointDescription_Empty(&d);
    d.frame = 3, d.slot = 0, d.channel = (uint8_t)o, d.kind = 1, d.number = (int16_t)o;
    f.points.Add(d);
  }
  for (int i = 0; i < 96; i++) {
    IOPointDescription_Empty(&d);
    d.frame = 3, d.slot = (uint8_t)(1 + i / 32), d.channel = (uint8_t)(i % 32), d.kind = 0;
    d.number = (int16_t)i;
    f.points.Add(d);
  }
  f.points.End();
  DSPPlugInManager_Create(&f.points);
  std::vector<int32_t> config(15, 0);
  config[1] = 128, config[2] = 64, config[3] = 64, config[10] = 1000, config[11] = 32,
  config[14] = 1;
  prax::PRAX_MixerConfig(config.data());
  prax::BusAssignPair pairs[64];
  for (int b = 0; b < 64; b++) pairs[b] = {b, b & 1};
  for (int i = 0; i < 128; i++) prax::BusAssign_Set(i, pairs, 64);
  prax::PRAX_FillFadeLevelValue(prax::cpvInputLevel, 1000);
  prax::PRAX_FillFadeLevelValue(prax::cpvBusLevel, 1000);
  prax::PRAX_FillFadeLevelValue(prax::cpvOutputLevel, 1000);
  prax::PRAX_FillFadeLevelValue(prax::cpvSystemLevel, 1000);
  for (int b = 0; b < 64; b++) prax::PRAX_FillFadeLevelValue(&prax::cpvMatrixLevel[b], 1000);
  for (auto _ : state) {
    KUDOR_PRAX_Tick += 4;
    prax::DoPRAXTick();
  }
  state.SetLabel("time per tick; the tick comes every 40 ms");
  prax::PRAX_MixerFree();
  prax::PRAX_MixerClear();
}
BENCHMARK(BM_MixerTick)->Unit(benchmark::kMicrosecond);

// A configured mixer of 400 inputs, 32 buses, 32 outputs, 32 aux sends and 8 metas for the
// parameter hub.
struct ParamBench : BenchFrame {
  ParamBench() {
    std::vector<int32_t> config(15, 0);
    config[1] = 400, config[2] = 32, config[3] = 8, config[6] = 8, config[10] = 1000;
    config[11] = 32, config[12] = 32, config[14] = 4;
    prax::PRAX_MixerConfig(config.data());
  }
  ~ParamBench() {
    prax::PRAX_MixerFree();
    prax::PRAX_MixerClear();
  }
};

// Reads of every parameter category (index 3, 1) in turn; items per second are reads.
void BM_ParamReads(benchmark::State& state) {
  ParamBench f;
  float v;
  int64_t reads = 0;
  for (auto _ : state) {
    for (int32_t c = 0; c < 128; c++) {
      benchmark::DoNotOptimize(prax::PV44GetValue(0, PV44ControlPointSpec{c, 3, 1, 0}, &v));
      reads++;
    }
  }
  state.SetItemsProcessed(reads);
  state.SetLabel("PV44GetValue over all 128 categories");
}
BENCHMARK(BM_ParamReads);

// The signal-path text (extended 35) with 128 inputs each on 64 buses into 32 outputs: every
// input's text ("I1;B1-64;O1-32") and every bus's (traced back through all 128 inputs), read
// outside a host subscription poll (arg 0: worked out at every read) beside inside one (arg 1:
// the cache answers nine reads of ten); items per second are reads.
void BM_SignalPathText(benchmark::State& state) {
  BenchFrame f;
  std::vector<int32_t> config(15, 0);
  config[1] = 128, config[2] = 64, config[3] = 64, config[10] = 1000, config[11] = 32,
  config[14] = 1;
  prax::PRAX_MixerConfig(config.data());
  for (int32_t i = 0; i < 128; i++)
    for (int32_t b = 0; b < 64; b++) prax::PV44SetValue(0, PV44ControlPointSpec{51, b, i, 0}, 1);
  for (int b = 0; b < 64; b++) prax::PRAX_FillFadeLevelValue(&prax::cpvMatrixLevel[b], 1000);
  const bool cached = state.range(0) != 0;
  if (cached) _isInVT4SubscriptionPollCount++;
  char text[prax::PRAX_EXTENDED_TEXT_BYTES];
  uint32_t v = 0;
  int64_t reads = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 128; i++)
      benchmark::DoNotOptimize(
          prax::PV44GetParamValueEx(PV44ControlPointSpec{35, 14, i, 0}, &v, text));
    for (int32_t b = 0; b < 64; b++)
      benchmark::DoNotOptimize(
          prax::PV44GetParamValueEx(PV44ControlPointSpec{35, 30, b, 0}, &v, text));
    reads += 192;
  }
  if (cached) _isInVT4SubscriptionPollCount--;
  state.SetItemsProcessed(reads);
  state.SetLabel(cached ? "inside a subscription poll (cached)"
                        : "outside a poll (traced every read)");
  prax::PRAX_MixerFree();
  prax::PRAX_MixerClear();
}
BENCHMARK(BM_SignalPathText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A range recall of 400 input levels: through the fill procedure (fast) or point by point.
void BM_RangeRecall(benchmark::State& state) {
  ParamBench f;
  prax::prax_fast_recall = state.range(0) != 0;
  prax::MixerParameterValueTarget t;
  t.category = 14;
  t.rawValue = 1000;
  for (auto _ : state) prax::RecallVT4Entry(&t, prax::IndexRange{0, 399}, prax::IndexRange{0, 0}, true, 0);
  prax::prax_fast_recall = true;
  state.SetLabel(state.range(0) != 0 ? "fill procedure" : "point by point");
}
BENCHMARK(BM_RangeRecall)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The spatial engine: the render of a source on a map of 64 speakers for 64 buses (renders per
// second, beside the 6,000 a second that 64 buses at 93.75 ticks a second need) and one
// trajectory step of 64 playing buses (µs, beside the 10.7 ms between ticks). The mixer has 8
// inputs, 64 buses and 64 outputs; its map 1 is an 8 x 8 grid of speakers (one per output, 10
// apart) cut into 98 triangles, shared by every bus.
struct SpatialBench : BenchFrame {
  SpatialBench() {
    std::vector<int32_t> config(15, 0);
    config[1] = 8, config[2] = 64, config[3] = 1, config[10] = 1000, config[11] = 64, config[14] = 1;
    prax::PRAX_InitCues();
    prax::PRAX_MixerConfig(config.data());
    prax::PV44Sonoplot* map = prax::PraxNew<prax::PV44Sonoplot>(1u);
    for (uint32_t k = 0; k < 64; k++)
      map->PutSpeaker(prax::PraxNew<prax::PV44Speaker>(k + 1, 1u, (int32_t)k, (float)(k % 8) * 10, (float)(k / 8) * 10, 1.0f));
    uint32_t id = 1;
    for (uint32_t r = 0; r < 7; r++) {
      for (uint32_t c = 0; c < 7; c++) {
        const int32_t a = (int32_t)(r * 8 + c + 1), b = a + 1, d = a + 8, e = a + 9;
        map->PutTriset(prax::PraxNew<prax::PV44Triset>(id++, a, b, e));
        map->PutTriset(prax::PraxNew<prax::PV44Triset>(id++, a, e, d));
      }
    }
    prax::Doc_PutMapByID(1, map);
  }
  ~SpatialBench() {
    prax::PRAX_MixerFree();
    prax::PRAX_MixerClear();
    prax::PRAX_FreeCues();
  }
};

// Renders of every bus, each source stepping along its own path across the grid (most steps
// stay in the triangle found last; some cross into the next).
void BM_SpaceOut(benchmark::State& state) {
  SpatialBench f;
  int64_t renders = 0;
  float t = 0;
  for (auto _ : state) {
    for (int32_t b = 0; b < 64; b++) {
      prax::PV44TrajectoryPlayer& p = prax::gTrajectoryPlayers[b];
      p.x = 1 + (float)((b * 7) % 68) + t;
      p.y = 1 + (float)((b * 13) % 68) * 0.5f + t * 0.5f;
      p.divergenceBase = (b & 3) * 0.1f;
      p.SpaceOut();
      renders++;
    }
    t = t >= 1 ? 0 : t + 0.01f;
  }
  state.SetItemsProcessed(renders);
  state.SetLabel("renders of 64 buses on a map of 64 speakers; 64 buses need 6000 a second");
}
BENCHMARK(BM_SpaceOut);

// One tick's trajectory step for 64 buses playing a 16-node trajectory across the grid.
void BM_TrajectoryTick(benchmark::State& state) {
  SpatialBench f;
  prax::PV44Trajectory* t = prax::PraxNew<prax::PV44Trajectory>(1u);
  for (int k = 0; k < 16; k++) t->AddNode((float)(k % 8) * 9 + 2, (float)(k / 2) * 8 + 2, 0, 0, 1, 500, -1);
  prax::Doc_PutTrajectoryByID(1, t);
  for (int32_t b = 0; b < 64; b++) {
    prax::gTrajectoryPlayers[b].StartFromTop(prax::Doc_FindSonoplotByID(1), t, -1);
    prax::gTrajectoryPlayers[b].Run((float)b * 125);
  }
  for (auto _ : state)
    for (int32_t b = 0; b < 64; b++) prax::PRAX_RunTrajectoryStep(b, 1);
  state.SetLabel("time per tick of 64 playing buses; the tick comes every 10.7 ms");
}
BENCHMARK(BM_TrajectoryTick)->Unit(benchmark::kMicrosecond);

void CountEvent(prax::PV44Scheduler*, void* data) { ++*static_cast<int64_t*>(data); }

// 1024 events at scattered delays scheduled, then fired by one DoEvents per tick.
void BM_SchedulerEvents(benchmark::State& state) {
  auto s = std::make_unique<prax::PV44Scheduler>();
  int64_t fired = 0;
  int32_t now = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 1024; i++) s->Schedule(1 + (i * 7919) % 97, CountEvent, &fired);
    for (int32_t t = 1; t <= 97; t++) s->DoEvents(now + t);
    now += 97;
  }
  state.SetItemsProcessed(fired);
  state.SetLabel("PV44Scheduler, 1024 events over 97 ticks");
}
BENCHMARK(BM_SchedulerEvents);

void BM_PriorityQueueEvents(benchmark::State& state) {
  using Event = std::pair<int32_t, int64_t*>;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> q;
  int64_t fired = 0;
  int32_t now = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 1024; i++) q.push({now + 1 + (i * 7919) % 97, &fired});
    for (int32_t t = 1; t <= 97; t++)
      while (!q.empty() && q.top().first <= now + t) {
        ++*q.top().second;
        q.pop();
      }
    now += 97;
  }
  state.SetItemsProcessed(fired);
  state.SetLabel("std::priority_queue, the same events");
}
BENCHMARK(BM_PriorityQueueEvents);

// A mixer subcue of 10,000 stored values, each over a range of 4 input levels, recalled at once.
void BM_SubcueRecall(benchmark::State& state) {
  ParamBench f;
  prax::MixerParameterSubcue* s = prax::NewMixerSubcue(27, 1, 10000, 0, 0);
  if (s == nullptr) {
    state.SkipWithError("no subcue");
    return;
  }
  for (int i = 0; i < 10000; i++) {
    prax::SingleMixerParameterEntry e;
    e.target.category = 14;
    e.target.rawValue = (uint32_t)(500 + i % 1000);
    e.index0Range = prax::IndexRange{(uint16_t)(i % 396), (uint16_t)(i % 396 + 3)};
    s->singles.AddTail(e);
  }
  prax::pv44subcueentry entry;
  entry.subcueID = 1;
  prax::PV44CueListPlayer* player = prax::GetCueListPlayerByIndex(0);
  for (auto _ : state) prax::Subcue_InstantRecall(player, &entry);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel("values per second through the fill procedures");
  prax::Doc_PutSubcueByID(1, nullptr);
}
BENCHMARK(BM_SubcueRecall)->Unit(benchmark::kMillisecond);

// ---- SixPack beside zlib ------------------------------------------------------------------------

// 1 MB of show-file-like text (arg 0) or of random bytes (arg 1).
std::vector<uint8_t> CodecInput(bool random) {
  std::vector<uint8_t> out;
  uint32_t g = 12345;
  auto next = [&g]() {
    g = g * 1664525u + 1013904223u;
    return g >> 24;
  };
  static const char* const kWords[] = {"cue ", "fade ", "bus ", "matrix ", "level ", "the ",
                                       "frame ", "speaker ", "wait ", "go\n", "list ", "12 "};
  while (out.size() < 1000000) {
    if (random) {
      out.push_back((uint8_t)next());
    } else {
      const char* w = kWords[next() % 12];
      out.insert(out.end(), w, w + strlen(w));
    }
  }
  out.resize(1000000);
  return out;
}

void BM_SixPackCompress(benchmark::State& state) {
  const std::vector<uint8_t> in = CodecInput(state.range(0) != 0);
  std::vector<uint8_t> out(in.size() * 2 + 16);
  int32_t n = 0;
  for (auto _ : state) {
    n = SixPackCompressBuffer(in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["out_bytes"] = n;
}
BENCHMARK(BM_SixPackCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SixPackUncompress(benchmark::State& state) {
  const std::vector<uint8_t> in = CodecInput(state.range(0) != 0);
  std::vector<uint8_t> packed(in.size() * 2 + 16);
  const int32_t c = SixPackCompressBuffer(in.data(), (uint32_t)in.size(), packed.data(),
                                          (uint32_t)packed.size());
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    const int32_t n = SixPackUncompressBuffer(packed.data(), (uint32_t)(c > 0 ? c : 0), out.data(),
                                              (uint32_t)out.size());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_SixPackUncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress6(benchmark::State& state) {
  const std::vector<uint8_t> in = CodecInput(state.range(0) != 0);
  std::vector<uint8_t> out(compressBound((uLong)in.size()));
  uLongf n = 0;
  for (auto _ : state) {
    n = (uLongf)out.size();
    benchmark::DoNotOptimize(compress2(out.data(), &n, in.data(), (uLong)in.size(), 6));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["out_bytes"] = (double)n;
}
BENCHMARK(BM_ZlibCompress6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress6(benchmark::State& state) {
  const std::vector<uint8_t> in = CodecInput(state.range(0) != 0);
  std::vector<uint8_t> packed(compressBound((uLong)in.size()));
  uLongf c = (uLongf)packed.size();
  compress2(packed.data(), &c, in.data(), (uLong)in.size(), 6);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    uLongf n = (uLongf)out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &n, packed.data(), c));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_ZlibUncompress6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Serial gateway -----------------------------------------------------------------------------

// A gateway whose line is one byte buffer with the end of every write, reused batch to batch.
class BenchLineGateway : public SerialGateway {
 public:
  void SendSerialBytes(const uint8_t* bytes, uint32_t length) override {
    line.insert(line.end(), bytes, bytes + length);
    ends.push_back((uint32_t)line.size());
  }
  void ProcessIncomingSysex(const uint8_t*, uint32_t length, bool) override {
    delivered++;
    deliveredBytes += length;
  }
  // Hands every write to peer, then forgets them.
  void CarryTo(SerialGateway& peer) {
    uint32_t start = 0;
    for (uint32_t end : ends) {
      peer.SysexReceived(line.data() + start, end - start);
      start = end;
    }
    line.clear();
    ends.clear();
  }
  std::vector<uint8_t> line;
  std::vector<uint32_t> ends;
  uint64_t delivered = 0;
  uint64_t deliveredBytes = 0;
};

void BM_SerialGatewayMessages(benchmark::State& state) {
  const bool corrected = state.range(0) != 0;
  BenchLineGateway a, b;
  a.SetErrorCorrectionEnabled(corrected);
  a.SetThrottleEnabled(false);
  b.SetErrorCorrectionEnabled(corrected);
  uint8_t message[24] = {0xF0, 0x1F, 0x7E, 0x31};
  for (int i = 4; i < 23; i++) message[i] = (uint8_t)i;
  message[23] = 0xF7;
  const uint32_t kBatch = 64;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; i++) a.AddOutgoingSysex(message, sizeof(message));
    do {
      a.CarryTo(b);
      b.CarryTo(a);
    } while (a.GetNumQueued() > 0 || a.GetNumInTransit() > 0);
  }
  state.SetItemsProcessed((int64_t)b.delivered);
  const double wire = corrected ? sizeof(message) - 2 + SERIAL_PACKET_OVERHEAD : sizeof(message);
  state.counters["line_allows_per_s"] = 38400.0 / 10.0 / wire;
}
BENCHMARK(BM_SerialGatewayMessages)->Arg(1)->Arg(0);

void BM_ByteSum(benchmark::State& state) {
  const std::vector<uint8_t> in = MakeStream();
  for (auto _ : state) {
    unsigned sum = 0;
    for (uint8_t b : in) sum += b;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_ByteSum);

void BM_Parse(benchmark::State& state) {
  const std::vector<uint8_t> in = MakeStream();
  MIDIParser parser("bench");
  MIDITimedMsg msg;
  for (auto _ : state) {
    int n = 0;
    for (size_t off = 0; off < in.size(); off += 256) {
      parser.EnsureHasRoomForMoreBytes(256);
      const size_t end = off + 256 < in.size() ? off + 256 : in.size();
      for (size_t i = off; i < end; i++) n += parser.Parse(in[i], &msg);
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_Parse);

void BM_ParseAndDispatch(benchmark::State& state) {
  const std::vector<uint8_t> in = MakeStream();
  BenchFrame frame;
  MIDIParser parser("bench");
  MIDITimedMsg msg;
  for (auto _ : state) {
    for (size_t off = 0; off < in.size(); off += 256) {
      parser.EnsureHasRoomForMoreBytes(256);
      const size_t end = off + 256 < in.size() ? off + 256 : in.size();
      for (size_t i = off; i < end; i++) {
        if (parser.Parse(in[i], &msg))
          MIDISubSystemManager_HandleMsg(&frame.mgr, &parser.GetSysEx(), &msg, -1, -1);
      }
    }
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_ParseAndDispatch);

// Host get requests (command 4): a frame of n input-level addresses, one commit each.
void GetRequest(MIDISysEx* s, int n, uint16_t tag) {
  s->ReallocBuffer(12 + 8 * n);
  s->BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, 0x31, 0x38, 4, 0, (uint8_t)(tag & 0x7F), (uint8_t)(tag >> 7)};
  s->PutBytes(head, (int)sizeof head);
  for (int i = 0; i < n; i++) {
    const uint8_t a[] = {0, 14, (uint8_t)(i & 0x7F), (uint8_t)(i >> 7), 0, 0, 0, 0x7F};
    s->PutBytes(a, (int)sizeof a);
  }
  s->Finish();
}

void CountingSender(void* user, const MIDISysEx* sysex, const MIDITimedMsg*) {
  if (sysex != nullptr) *static_cast<int64_t*>(user) += sysex->length;
}

// ServeGets: the request handed to the host protocol once per iteration, its replies counted
// through the frame's manager; the throttle is reset before each, so that the processing alone
// is timed. Answers the requests served; *bytes gets the reply bytes.
int64_t ServeGets(benchmark::State& state, ParamBench& f, const MIDISysEx& request, int64_t* bytes) {
  f.mgr.sender = CountingSender;
  f.mgr.senderUser = bytes;
  mdsubsys_mgr = &f.mgr;  // the replies leave through the frame's manager
  MIDISysEx copy;
  copy.Assign(request);
  int64_t served = 0;
  for (auto _ : state) {
    MDSERIAL_ResetThrottle();
    VT4SUB_Sysex(&vt4sub_subsystem->header, &f.mgr, &copy, -1);
    served++;
  }
  f.mgr.sender = NullSender;
  mdsubsys_mgr = nullptr;
  MDSERIAL_ResetThrottle();
  return served;
}

// Get requests of 16 different input levels served per second, beside the rate the port-1
// throttle (14,400 bytes a second) lets their replies out at.
void BM_HostGetRequests(benchmark::State& state) {
  ParamBench f;
  for (int i = 0; i < 16; i++) prax::PV44SetParamValue(PV44ControlPointSpec{14, i, 0, 0}, 100 * i);
  MIDISysEx request;
  GetRequest(&request, 16, 7);
  int64_t bytes = 0;
  const int64_t served = ServeGets(state, f, request, &bytes);
  state.SetItemsProcessed(served);
  const double perReply = served > 0 ? (double)bytes / (double)served : 0;
  state.counters["reply_bytes"] = perReply;
  state.counters["throttle_allows_per_s"] = perReply > 0 ? 14400.0 / perReply : 0;
  state.SetLabel("requests served per second of processing; the throttle's rate beside it");
}
BENCHMARK(BM_HostGetRequests);

// Reply bytes per value of a get over 400 input levels: all equal (one run) or all different.
void BM_HostGetBytesPerValue(benchmark::State& state) {
  ParamBench f;
  const bool different = state.range(0) != 0;
  for (int i = 0; i < 400; i++)
    prax::PV44SetParamValue(PV44ControlPointSpec{14, i, 0, 0}, different ? (i % 2000) + 1 : 1000);
  MIDISysEx request;
  GetRequest(&request, 400, 9);
  int64_t bytes = 0;
  const int64_t requests = ServeGets(state, f, request, &bytes);
  state.SetItemsProcessed(requests * 400);
  state.counters["bytes_per_value"] = requests > 0 ? (double)bytes / (double)(requests * 400) : 0;
  state.SetLabel(different ? "400 different levels" : "400 equal levels");
}
BENCHMARK(BM_HostGetBytesPerValue)->Arg(0)->Arg(1);

// Host frames of the bench: F0 1F 7E 31 38 command, the data, the checksum and F7.
void HostFrame(MIDISysEx* s, int command, const uint8_t* data, int n) {
  s->ReallocBuffer(n + 10);
  s->BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, 0x31, 0x38, (uint8_t)command};
  s->PutBytes(head, (int)sizeof head);
  s->PutBytes(data, n);
  s->Finish();
}

void Groups5(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 5; i++) out[i] = (uint8_t)((v >> (7 * i)) & 0x7F);
}

// 10,000 subscriptions (25 of each of 400 input levels), all changed before each sweep: the time
// the poll takes to report every one, and the bytes a report costs, beside the reports a second
// the port-1 throttle (14,400 bytes a second) lets out.
void BM_HostSubscriptionPoll(benchmark::State& state) {
  ParamBench f;
  int64_t bytes = 0;
  f.mgr.sender = CountingSender;
  f.mgr.senderUser = &bytes;
  mdsubsys_mgr = &f.mgr;
  for (int i0 = 0; i0 < 400; i0 += 40) {  // frames of 1,000 points
    std::vector<uint8_t> list = {0};
    for (int i = i0; i < i0 + 40; i++)
      for (int i1 = 0; i1 < 25; i1++) {
        const uint8_t a[] = {0, 14, (uint8_t)(i & 0x7F), (uint8_t)(i >> 7), (uint8_t)i1, 0, 0, 0x7F};
        list.insert(list.end(), a, a + sizeof a);
      }
    MIDISysEx subscribe;
    HostFrame(&subscribe, 0, list.data(), (int)list.size());
    VT4SUB_Sysex(&vt4sub_subsystem->header, &f.mgr, &subscribe, -1);
  }
  prax::VT4Hashtable& table = vt4sub_subsystem->subscriptions;
  int64_t reports = 0;
  bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 0; i < table.GetNumItems(); i++) {
      prax::VT4SubscriptionRecord* r = table.GetValue(table.GetEntryAt(i)->key);
      r->lastValue = -7;
      r->lastReportTime = TIMER_GET_COUNT(0) - 10000000u;
    }
    state.ResumeTiming();
    int64_t before = bytes;
    int sweeps = 0;
    // One sweep reports every subscription once; the throttle is emptied between polls.
    do {
      before = bytes;
      MDSERIAL_ResetThrottle();
      VT4SUB_Poll(&vt4sub_subsystem->header, &f.mgr);
    } while (bytes != before && ++sweeps < 100000);
    reports += table.GetNumItems();
  }
  f.mgr.sender = NullSender;
  mdsubsys_mgr = nullptr;
  MDSERIAL_ResetThrottle();
  state.SetItemsProcessed(reports);
  const double perReport = reports > 0 ? (double)bytes / (double)reports : 0;
  state.counters["bytes_per_report"] = perReport;
  state.counters["throttle_allows_per_s"] = perReport > 0 ? 14400.0 / perReport : 0;
  state.SetLabel("reports per second of processing; the throttle's rate beside it");
}
BENCHMARK(BM_HostSubscriptionPoll)->Unit(benchmark::kMillisecond);

// A 2 MB flash file uploaded (begin, 480-byte low-bit frames, high-bit frames of 3,360 bytes,
// end) and downloaded again through the poll, in a home folder of its own: seconds each
// unthrottled (the bench's time), and the download's seconds at the port-1 throttle.
void BM_HostFlashTransfer(benchmark::State& state) {
  const bool download = state.range(0) != 0;
  char home[256];
  const char* tmp = getenv("TMPDIR");
  snprintf(home, sizeof home, "%s/flash-bench-XXXXXX", tmp != nullptr ? tmp : "/tmp");
  if (mkdtemp(home) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home, 1);
  ParamBench f;
  int64_t bytes = 0;
  f.mgr.sender = CountingSender;
  f.mgr.senderUser = &bytes;
  mdsubsys_mgr = &f.mgr;
  constexpr uint32_t kSize = 2u << 20;
  std::vector<uint8_t> file(kSize);
  for (uint32_t i = 0; i < kSize; i++) file[i] = (uint8_t)(i * 2654435761u >> 13);
  std::vector<MIDISysEx*> frames;
  auto add = [&](int command, uint32_t number, const uint8_t* data, int n) {
    std::vector<uint8_t> d(6 + n);
    d[0] = 5;
    Groups5(&d[1], number);
    if (n > 0) memcpy(&d[6], data, n);
    MIDISysEx* s = new MIDISysEx;
    HostFrame(s, command, d.data(), (int)d.size());
    frames.push_back(s);
  };
  add(12, kSize, nullptr, 0);
  uint8_t chunk[480];
  for (uint32_t at = 0; at < kSize; at += 480) {
    const int n = (int)std::min<uint32_t>(480, kSize - at);
    for (int i = 0; i < n; i++) chunk[i] = file[at + i] & 0x7F;
    add(13, at, chunk, n);
  }
  for (uint32_t at = 0; at < kSize; at += 3360) {
    const uint32_t k = std::min<uint32_t>(3360, kSize - at);
    memset(chunk, 0, sizeof chunk);
    for (uint32_t i = 0; i < k; i++)
      if (file[at + i] & 0x80) chunk[i / 7] |= (uint8_t)(1 << (i % 7));
    add(14, at, chunk, (int)((k + 6) / 7));
  }
  add(15, VT4FileChecksum(file.data(), kSize), nullptr, 0);
  auto upload = [&]() {
    for (MIDISysEx* s : frames) VT4SUB_Sysex(&vt4sub_subsystem->header, &f.mgr, s, -1);
  };
  if (download) upload();
  MIDISysEx request;
  const uint8_t id = 5;
  HostFrame(&request, 16, &id, 1);
  int64_t charged = 0;
  for (auto _ : state) {
    if (!download) {
      upload();
      continue;
    }
    VT4SUB_Sysex(&vt4sub_subsystem->header, &f.mgr, &request, -1);
    while (!vt4sub_subsystem->downloads.IsEmpty()) {
      MDSERIAL_ResetThrottle();
      VT4SUB_Poll(&vt4sub_subsystem->header, &f.mgr);
      charged += MDSERIAL_ThrottleCount(1);
    }
  }
  const double perRun = state.iterations() > 0 ? (double)charged / (double)state.iterations() : 0;
  if (download) state.counters["throttle_seconds"] = perRun / 14400.0;
  state.counters["wire_bytes"] = state.iterations() > 0 ? (double)bytes / (double)state.iterations() : 0;
  state.SetLabel(download ? "2 MB download, unthrottled; throttle_seconds at the port-1 rate"
                          : "2 MB upload, unthrottled");
  for (MIDISysEx* s : frames) delete s;
  f.mgr.sender = NullSender;
  mdsubsys_mgr = nullptr;
  MDSERIAL_ResetThrottle();
  std::string path = std::string(home) + "/Vantrel_Settings/VirtualKZ_Flash";
  unlink((path + "/vantrel_flash_5.bin").c_str());
  rmdir(path.c_str());
  rmdir((std::string(home) + "/Vantrel_Settings").c_str());
  rmdir(home);
  if (oldHome != nullptr) setenv("HOME", savedHome.c_str(), 1);
}
BENCHMARK(BM_HostFlashTransfer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The frame's own loop (INITMAIN_HandleMIDI) against a stand-in hub that writes 40 KB every
// 40 ms (1 MB/s) for three seconds.
void TickSpacingUnderLoad() {
  const int lfd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(lfd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
  listen(lfd, 1);
  socklen_t len = sizeof(sa);
  getsockname(lfd, reinterpret_cast<struct sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);

  std::atomic<bool> done(false);
  std::thread hub([&] {
    const int c = accept(lfd, nullptr, nullptr);
    const std::vector<uint8_t> stream = MakeStream();
    size_t off = 0;
    const uint64_t start = korvel::GetRunTime64();
    uint64_t sent = 0;
    while (!done) {
      const uint64_t due = (korvel::GetRunTime64() - start);  // µs since start: 1 byte per µs
      while (sent + 40000 <= due) {
        size_t left = 40000;
        while (left > 0) {
          const size_t n = std::min(left, stream.size() - off);
          if (send(c, stream.data() + off, n, MSG_NOSIGNAL) <= 0) left = 0;
          off = (off + n) % stream.size();
          left -= n;
        }
        sent += 40000;
      }
      struct timespec ts = {0, 5 * 1000000L};
      nanosleep(&ts, nullptr);
    }
    close(c);
  });

  char host[32];
  snprintf(host, sizeof(host), "127.0.0.1");
  INITMAIN_SetPorts(port, 0);
  INITMAIN_Initialize(host);

  std::vector<uint64_t> gaps;
  uint64_t last = 0;
  const uint64_t end = korvel::GetRunTime64() + 3000000;
  while (korvel::GetRunTime64() < end) {
    INITMAIN_HandleMIDI(main_sock, host);
    const uint64_t t = INITMAIN_LastTickMicros();
    if (t != last) {
      if (last != 0) gaps.push_back(t - last);
      last = t;
    }
  }
  done = true;
  hub.join();
  close(lfd);
  uint64_t sum = 0, worst = 0;
  for (uint64_t g : gaps) {
    sum += g;
    worst = g > worst ? g : worst;
  }
  printf(
      "\nTick spacing under a 1 MB/s sysex load: %zu ticks, mean %.2f ms, worst %.2f ms "
      "(the loop aims at 40 ms)\n",
      gaps.size(), gaps.empty() ? 0.0 : sum / 1000.0 / gaps.size(), worst / 1000.0);
}

}  // namespace

namespace {

// Frame: F0 1F 7E subsystem 38 command data… checksum F7, as the parser hands it on.
void Frame(MIDISysEx* s, int subsystem, int command, std::initializer_list<uint8_t> data) {
  s->ReallocBuffer((int)data.size() + 10);
  s->BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, (uint8_t)subsystem, 0x38, (uint8_t)command};
  s->PutBytes(head, (int)sizeof head);
  for (uint8_t b : data) s->PutByte(b);
  s->Finish();
}

// Show Control messages handled per second through the manager, on a show of one list of 16
// entries (empty cues) on player 0: messages for another device (the filter alone), STANDBY +
// and − in turn (parsing and a skip), and GO of an entry by its index (parsing and a recall).
void BM_MSCMessages(benchmark::State& state) {
  BenchFrame f;
  mdsubsys_mgr = &f.mgr;
  MIDISubSystemManager_Enable(&f.mgr, 16, true);
  MIDISubSystemManager_Enable(&f.mgr, 49, true);
  std::vector<int32_t> config(15, 0);
  config[1] = 8, config[2] = 4, config[3] = 3, config[10] = 1000, config[11] = 4, config[14] = 1;
  prax::PRAX_MixerConfig(config.data());
  MIDISysEx s;
  MIDITimedMsg m = {0xF0, 0, 0, 0, 0};
  auto send = [&]() { MIDISubSystemManager_HandleMsg(&f.mgr, &s, &m, -1, -1); };
  Frame(&s, 17, 0, {}), send();
  Frame(&s, 17, 2, {1, 0, 0}), send();
  Frame(&s, 17, 1, {4, 0}), send();
  for (uint8_t k = 0; k < 16; k++) {
    Frame(&s, 17, 106, {4, 0, (uint8_t)(40 + k), 0, 1, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0}), send();
    Frame(&s, 17, 108, {4, 0, (uint8_t)(40 + k), 0, 'i', k, 0}), send();
  }
  Frame(&s, 17, 36, {4, 0, 0}), send();
  Frame(&s, 49, 62, {1, 5, 127}), send();

  const int which = (int)state.range(0);
  MIDISysEx msc[2];
  auto put = [](MIDISysEx* x, std::initializer_list<uint8_t> bytes) {
    x->Empty();
    for (uint8_t b : bytes) x->PutByte(b);
  };
  if (which == 0) {
    put(&msc[0], {0xF0, 0x7F, 6, 0x02, 1, 0x01, '3', '.', '2', 0xF7});
    put(&msc[1], {0xF0, 0x7F, 6, 0x02, 1, 0x11, '0', 0xF7});
  } else if (which == 1) {
    put(&msc[0], {0xF0, 0x7F, 5, 0x02, 1, 0x11, '0', 0xF7});
    put(&msc[1], {0xF0, 0x7F, 5, 0x02, 1, 0x12, '0', 0xF7});
  } else {
    put(&msc[0], {0xF0, 0x7F, 5, 0x02, 1, 0x01, '3', '.', '2', 0, '0', 0xF7});
    put(&msc[1], {0xF0, 0x7F, 5, 0x02, 1, 0x01, '3', '.', '5', 0, '0', 0xF7});
  }
  int64_t n = 0;
  for (auto _ : state) {
    MIDISubSystemManager_HandleMsg(&f.mgr, &msc[n & 1], &m, -1, -1);
    n++;
  }
  state.SetItemsProcessed(n);
  static const char* const kLabels[] = {"another device: filtered out", "STANDBY + and -", "GO of a list entry"};
  state.SetLabel(kLabels[which]);
  prax::PRAX_FreeCues();
  prax::PRAX_MixerFree();
  prax::PRAX_MixerClear();
  prax::FreeCueListPlayers();
  mdsubsys_mgr = nullptr;
}
BENCHMARK(BM_MSCMessages)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  korvel::CompleteSetupSystem css;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  TickSpacingUnderLoad();
  benchmark::Shutdown();
  return 0;
}
