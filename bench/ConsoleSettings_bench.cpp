// The console's settings store and text measuring: a 20 MB message written and read back as a
// level-9 settings file (time, and peak memory beside the message's own size), beside the same
// message written plain; and lookups in the text-width cache beside measuring every time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <string>
#include <vector>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "bench/BenchSupport.h"
#include "korvel/message/Message.h"

namespace {

constexpr size_t kMessageBytes = 20u * 1024 * 1024;

// 20 MB of show-like data: numbered lines of text, which compress about as layouts do.
korvel::Message BigMessage() {
  korvel::Message msg(korvel::FourCC("qgui"));
  std::string text;
  text.reserve(kMessageBytes + 64);
  for (unsigned i = 0; text.size() < kMessageBytes; i++) {
    text += "cue ";
    text += std::to_string(i * 2654435761u % 100000);
    text += " fade 00:00:0";
    text += static_cast<char>('0' + i % 10);
    text += '\n';
  }
  text.resize(kMessageBytes);
  (void)msg.AddString("text", text.c_str());
  return msg;
}

std::string ScratchFile(const char* name) {
  const char* tmp = getenv("TMPDIR");
  return std::string((tmp != nullptr) ? tmp : "/tmp") + "/vantrel-bench-" +
         std::to_string(getpid()) + "-" + name;
}

void RunWrite(benchmark::State& state, int level, const char* key) {
  const korvel::Message msg = BigMessage();
  const std::string path = ScratchFile(key);
  for (auto _ : state) {
    if (vexo::WriteSettingsFile(path.c_str(), msg, level) != 0) state.SkipWithError("write failed");
  }
  state.counters[std::string("fig:write_") + key + "_bytes_per_s"] = benchmark::Counter(
      static_cast<double>(msg.FlattenedSize()) * state.iterations(), benchmark::Counter::kIsRate);
  (void)unlink(path.c_str());
}

void BM_WriteLevel9(benchmark::State& state) { RunWrite(state, 9, "20MB"); }
BENCHMARK(BM_WriteLevel9)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor: the same message written plain (flatten, write, sync, rename).
void BM_WritePlain(benchmark::State& state) {
  const korvel::Message msg = BigMessage();
  const std::string path = ScratchFile("plain");
  for (auto _ : state) {
    if (vexo::WriteSettingsFile(path.c_str(), msg, 0) != 0) state.SkipWithError("write failed");
  }
  state.counters["lim:write_20MB_bytes_per_s"] = benchmark::Counter(
      static_cast<double>(msg.FlattenedSize()) * state.iterations(), benchmark::Counter::kIsRate);
  (void)unlink(path.c_str());
}
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadLevel9(benchmark::State& state) {
  const korvel::Message msg = BigMessage();
  const std::string path = ScratchFile("read");
  if (vexo::WriteSettingsFile(path.c_str(), msg, 9) != 0) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    korvel::Message read;
    if (vexo::ReadSettingsFile(path.c_str(), read) != 0) state.SkipWithError("read failed");
  }
  state.counters["fig:read_20MB_bytes_per_s"] = benchmark::Counter(
      static_cast<double>(msg.FlattenedSize()) * state.iterations(), benchmark::Counter::kIsRate);
  (void)unlink(path.c_str());
}
BENCHMARK(BM_ReadLevel9)->Unit(benchmark::kMillisecond)->Iterations(3);

long MaxRSSBytes() {
  rusage u;
  return (getrusage(RUSAGE_SELF, &u) == 0) ? u.ru_maxrss * 1024L : 0;
}

// Peak memory of one level-9 write and one read, in a child process of its own (the peak of a
// process never comes down): growth of the peak over what holding the message took.
void BM_PeakMemoryLevel9(benchmark::State& state) {
  long growth = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const korvel::Message msg = BigMessage();
      const std::string path = ScratchFile("peak");
      const long before = MaxRSSBytes();
      korvel::Message read;
      const bool ok = vexo::WriteSettingsFile(path.c_str(), msg, 9) == 0 &&
                      vexo::ReadSettingsFile(path.c_str(), read) == 0;
      long result = ok ? MaxRSSBytes() - before : -1;
      (void)unlink(path.c_str());
      (void)!write(fds[1], &result, sizeof(result));
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &growth, sizeof(growth)) != sizeof(growth)) growth = -1;
    close(fds[0]);
    (void)waitpid(child, nullptr, 0);
  }
  if (growth < 0) state.SkipWithError("child failed");
  state.counters["fig:peak_growth_bytes"] = static_cast<double>(growth);
  state.counters["lim:peak_growth_bytes"] = static_cast<double>(BigMessage().FlattenedSize());
}
BENCHMARK(BM_PeakMemoryLevel9)->Unit(benchmark::kMillisecond)->Iterations(1);

QApplication& App() { return vexo::testing::TestApplication(); }

// Texts as channel labels and value fields hold them: a few hundred distinct ones.
std::vector<QString> Labels() {
  std::vector<QString> labels;
  for (int i = 0; i < 400; i++) labels.push_back(QString("Input %1 -%2.5 dB").arg(i).arg(i % 60));
  return labels;
}

void BM_WidthCacheLookup(benchmark::State& state) {
  (void)App();
  const QFont font(QStringLiteral("DejaVu Sans"), 10);
  const std::vector<QString> labels = Labels();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vexo::GetStringWidth(font, labels[i++ % labels.size()]));
  state.counters["fig:width_lookups_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WidthCacheLookup);

void BM_WidthUncached(benchmark::State& state) {
  (void)App();
  const QFontMetrics fm(QFont(QStringLiteral("DejaVu Sans"), 10));
  const std::vector<QString> labels = Labels();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(fm.horizontalAdvance(labels[i++ % labels.size()]));
  state.counters["lim:width_lookups_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WidthUncached);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
