// The console executable: the time from its start to its first window shown (offscreen, with the
// host daemon it starts), from a host daemon's start to its listening, and of 100 probes of a
// running daemon's liveness port. Beside them: the same executable started for "help" until it
// has exited (the floor of any start), and 100 connections to a plain listener of this process.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/build/VantrelTestSupport.h"
#include "bench/BenchSupport.h"

namespace {

using vexo::testing::ConsoleHome;
using vexo::testing::RunOptions;
using vexo::testing::VantrelRun;

double MicrosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_StartUntilHelpExited(benchmark::State& state) {
  ConsoleHome home;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VantrelRun run(vexo::testing::Run(home, {"help"}, false));
    if (run.WaitExit() != 5) {
      state.SkipWithError("help did not exit with 5");
      return;
    }
    const double us = MicrosSince(start);
    total += us;
    state.SetIterationTime(us / 1e6);
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["lim:first_window_us"] = mean;
  state.counters["lim:hostd_listening_us"] = mean;
}

// TimeStarts: each iteration starts the executable with words in a fresh home and times it until
// ready(run, home) holds (checked every millisecond); the mean goes out as the figure key. The
// run is then stopped with SIGTERM.
template <typename Ready>
void TimeStarts(benchmark::State& state, const std::vector<std::string>& words, bool display,
                const char* key, Ready ready) {
  double total = 0;
  for (auto _ : state) {
    ConsoleHome home;
    const auto start = std::chrono::steady_clock::now();
    VantrelRun run(vexo::testing::Run(home, words, display));
    while (!ready(run, home)) {
      if (!run.Running() || MicrosSince(start) > 60e6) {
        state.SkipWithError("the start did not get ready");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double us = MicrosSince(start);
    total += us;
    state.SetIterationTime(us / 1e6);
    run.Signal(SIGTERM);
    (void)run.WaitExit();
  }
  state.counters[key] = total / static_cast<double>(state.iterations());
}

void BM_StartUntilFirstWindowShown(benchmark::State& state) {
  TimeStarts(state, {"display=debug"}, true, "fig:first_window_us",
             [](VantrelRun& run, const ConsoleHome&) { return run.Count("Opened window [") > 0; });
}

void BM_HostdStartUntilListening(benchmark::State& state) {
  TimeStarts(
      state, {"hostd"}, false, "fig:hostd_listening_us",
      [](VantrelRun&, const ConsoleHome& home) { return vexo::testing::Accepts(home.TestPort()); });
}

constexpr int kProbes = 100;

// Probes: kProbes connections to port one after the other, each closed at once (withAnswer: once
// the listener has closed it, as the daemon does with every probe); the time taken, in
// microseconds.
double Probes(korvel::uint16 port, bool withAnswer, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kProbes; i++) {
    const int s = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port);
    if (s < 0) ok = false;
    if (withAnswer && s >= 0) {
      pollfd p = {s, POLLIN, 0};
      char byte;
      if (poll(&p, 1, 60000) != 1 || recv(s, &byte, 1, 0) > 0) ok = false;
    }
    korvel::CloseSocket(s);
  }
  return MicrosSince(start);
}

void BM_100ProbesOfTheLivenessPort(benchmark::State& state) {
  ConsoleHome home;
  VantrelRun daemon(vexo::testing::Run(home, {"hostd"}, false));
  if (!daemon.WaitForOutput("hostd serving")) {
    state.SkipWithError("hostd did not start");
    return;
  }
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    const double us = Probes(home.TestPort(), true, ok);
    total += us;
    state.SetIterationTime(us / 1e6);
  }
  if (!ok) state.SkipWithError("a probe failed");
  state.counters["fig:probes100_us"] = total / static_cast<double>(state.iterations());
}

// The floor of a probe: the system's own connect and close, to a listener whose backlog holds a
// whole batch, accepted and closed after the batch outside the timing.
void BM_100ConnectionsToAPlainListener(benchmark::State& state) {
  korvel::uint16 port = 0;
  const int listener =
      korvel::CreateAcceptingSocket(0, 2 * kProbes, &port, korvel::KORVEL_LOOPBACK_IP);
  double total = 0;
  bool ok = (listener >= 0);
  for (auto _ : state) {
    const double us = Probes(port, false, ok);
    total += us;
    state.SetIterationTime(us / 1e6);
    for (int i = 0; i < kProbes; i++) korvel::CloseSocket(korvel::Accept(listener));
  }
  korvel::CloseSocket(listener);
  if (!ok) state.SkipWithError("a connection failed");
  state.counters["lim:probes100_us"] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_StartUntilHelpExited)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUntilFirstWindowShown)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostdStartUntilListening)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_100ProbesOfTheLivenessPort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_100ConnectionsToAPlainListener)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
