// The multitrack deck payload's hot paths: the level lookups of the multitrack display, which
// asks a looped envelope for its level at many play-time positions while it draws, and the
// archive of a full deck (127 entries), which the project server and the editors write whenever
// the subcue changes.
#include <benchmark/benchmark.h>

#include "app/db/TapeloomDeckData.h"
#include "app/db/TapeloomGainEnvelopeIterator.h"
#include "korvel/message/Message.h"

namespace {

using vexo::int64;
using vexo::TapeloomDeckData;
using vexo::TapeloomDeckEntry;
using vexo::TapeloomDeckEntryRef;
using vexo::TapeloomGainEnvelope;
using vexo::TapeloomGainEnvelopeIterator;
using vexo::TapeloomGainEnvelopeList;
using vexo::TapeloomGainEnvelopeListRef;
using vexo::TapeloomGainEnvelopeRef;
using vexo::uint32;

constexpr int64 kLoopStart = 300000;
constexpr int64 kLoopLength = 400000;
constexpr int64 kLoops = 50;
constexpr int kSteps = 1000000;

// 1000 points: 300 before the loop, 400 in one loop pass, 300 after the loops.
TapeloomGainEnvelope LoopedEnvelope() {
  TapeloomGainEnvelope env;
  for (int i = 0; i < 300; i++) (void)env.PutPoint(0, i * 1000, -static_cast<float>(i % 60));
  for (int i = 0; i < 400; i++) (void)env.PutPoint(1, i * 1000, -static_cast<float>(i % 40));
  for (int i = 0; i < 300; i++) (void)env.PutPoint(2, i * 1000, -static_cast<float>(i % 30));
  return env;
}

TapeloomDeckEntry LoopedEntry() {
  TapeloomDeckEntry e;
  e.loopStart = kLoopStart;
  e.loopEnd = kLoopStart + kLoopLength;
  e.loops = kLoops;
  return e;
}

// One million FindGainAt lookups at positions spread over the whole unrolled play time (before
// the loop, inside the passes, after the loops); one item is one lookup.
void BM_FindGainAtLoopedEnvelope(benchmark::State& state) {
  const TapeloomGainEnvelope env = LoopedEnvelope();
  const TapeloomDeckEntry entry = LoopedEntry();
  TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
  const int64 span = kLoopStart + kLoops * kLoopLength + 400000;
  const int64 stride = span / kSteps + 7;
  float sum = 0.0f;
  for (auto _ : state) {
    int64 p = 0;
    for (int i = 0; i < kSteps; i++) {
      it.position = p;
      env.FindGainAt(it);
      sum += it.gain;
      p += stride;
      if (p >= span) p -= span;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_FindGainAtLoopedEnvelope)->Unit(benchmark::kMillisecond);

// One million point-to-point steps along the same envelope, restarting at 0 at the end; one item
// is one step.
void BM_StepThroughLoopedEnvelope(benchmark::State& state) {
  const TapeloomGainEnvelope env = LoopedEnvelope();
  const TapeloomDeckEntry entry = LoopedEntry();
  for (auto _ : state) {
    TapeloomGainEnvelopeIterator it(env, 0, entry, -1);
    for (int i = 0; i < kSteps; i++) {
      env.FindNextGain(it);
      if (it.position == vexo::TAPELOOM_ENDLESS) {
        it.position = 0;
        env.FindGainAt(it);
      }
    }
    benchmark::DoNotOptimize(it.gain);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_StepThroughLoopedEnvelope)->Unit(benchmark::kMillisecond);

// A full deck: 127 entries, each with a file, two channels, loop settings and two envelopes of
// a few points.
TapeloomDeckData FullDeck() {
  TapeloomDeckData deck;
  (void)deck.units.AddRange(vexo::IndexRange(0, 1));
  (void)deck.decks.AddRange(vexo::IndexRange(3, 3));
  for (uint32 id = 0; id < vexo::TAPELOOM_NUM_ENTRY_IDS; id++) {
    TapeloomDeckEntryRef e(new TapeloomDeckEntry);
    e->argument = "show/act1/stems/track.wav";
    (void)e->playChannels.AddTail(static_cast<vexo::int16>(2 * id));
    (void)e->playChannels.AddTail(static_cast<vexo::int16>(2 * id + 1));
    e->playAt = 48000 * static_cast<int64>(id);
    e->loopStart = 4800;
    e->loopEnd = 96000;
    e->loops = 2;
    e->channelMode = vexo::TAPELOOM_CHANNEL_MODE_FIXED;
    TapeloomGainEnvelopeListRef list(new TapeloomGainEnvelopeList);
    for (int k = 0; k < 2; k++) {
      TapeloomGainEnvelopeRef env(new TapeloomGainEnvelope);
      (void)env->PutPoint(0, 0, -3.0f);
      (void)env->PutPoint(0, 2400, -6.0f);
      (void)env->PutPoint(1, 1000, -12.0f);
      (void)list->AddTail(env);
    }
    e->gainEnvelopes = list;
    (void)deck.entries.Put(static_cast<vexo::uint8>(id), e);
  }
  return deck;
}

// Archiving the full deck into a fresh Message; one item is one deck.
void BM_ArchiveFullDeck(benchmark::State& state) {
  const TapeloomDeckData deck = FullDeck();
  for (auto _ : state) {
    korvel::Message msg;
    if (deck.SaveToArchive(msg) != vexo::B_NO_ERROR) state.SkipWithError("archive failed");
    benchmark::DoNotOptimize(msg.CountNames());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveFullDeck)->Unit(benchmark::kMicrosecond);

// Reading the full deck's archive back into a payload; one item is one deck.
void BM_RestoreFullDeck(benchmark::State& state) {
  korvel::Message msg;
  if (FullDeck().SaveToArchive(msg) != vexo::B_NO_ERROR) state.SkipWithError("archive failed");
  for (auto _ : state) {
    TapeloomDeckData deck;
    if (deck.SetFromArchive(msg) != vexo::B_NO_ERROR) state.SkipWithError("restore failed");
    benchmark::DoNotOptimize(deck.entries.GetNumItems());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RestoreFullDeck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
