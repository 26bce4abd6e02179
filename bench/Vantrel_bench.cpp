// The console executable: the time from its start to its first window shown (offscreen, with the
// host daemon it starts), from a host daemon's start to its listening, and of 100 probes of a
// running daemon's liveness port. Beside them: the same executable started for "help" until it
// has exited (the floor of any start), and 100 connections to a plain listener of this process
// that accepts and closes them.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <atomic>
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
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

RunOptions Options(const ConsoleHome& home, std::vector<std::string> words, bool display) {
  RunOptions o;
  o.words = std::move(words);
  o.env = home.Environment(display);
  return o;
}

void BM_StartUntilHelpExited(benchmark::State& state) {
  ConsoleHome home;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VantrelRun run(Options(home, {"help"}, false));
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

void BM_StartUntilFirstWindowShown(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    ConsoleHome home;
    const auto start = std::chrono::steady_clock::now();
    VantrelRun run(Options(home, {"display=debug"}, true));
    if (!run.WaitForOutput("Opened window [")) {
      state.SkipWithError("no window opened");
      return;
    }
    const double us = MicrosSince(start);
    total += us;
    state.SetIterationTime(us / 1e6);
  }
  state.counters["fig:first_window_us"] = total / static_cast<double>(state.iterations());
}

void BM_HostdStartUntilListening(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    ConsoleHome home;
    const auto start = std::chrono::steady_clock::now();
    VantrelRun run(Options(home, {"hostd"}, false));
    if (!vexo::testing::WaitUntil([&] { return vexo::testing::Accepts(home.TestPort()); })) {
      state.SkipWithError("hostd did not listen");
      return;
    }
    const double us = MicrosSince(start);
    total += us;
    state.SetIterationTime(us / 1e6);
    run.Signal(SIGTERM);
    (void)run.WaitExit();
  }
  state.counters["fig:hostd_listening_us"] = total / static_cast<double>(state.iterations());
}

constexpr int kProbes = 100;

// Probes: kProbes connections to port, each closed at once; the time taken, in microseconds.
double Probes(korvel::uint16 port, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kProbes; i++) {
    const int s = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port);
    if (s < 0) ok = false;
    korvel::CloseSocket(s);
  }
  return MicrosSince(start);
}

void BM_100ProbesOfTheLivenessPort(benchmark::State& state) {
  ConsoleHome home;
  VantrelRun daemon(Options(home, {"hostd"}, false));
  if (!daemon.WaitForOutput("hostd serving")) {
    state.SkipWithError("hostd did not start");
    return;
  }
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    const double us = Probes(home.TestPort(), ok);
    total += us;
    state.SetIterationTime(us / 1e6);
  }
  if (!ok) state.SkipWithError("a probe failed");
  state.counters["fig:probes100_us"] = total / static_cast<double>(state.iterations());
}

void BM_100ConnectionsToAPlainListener(benchmark::State& state) {
  korvel::uint16 port = 0;
  const int listener = korvel::CreateAcceptingSocket(0, 20, &port, korvel::KORVEL_LOOPBACK_IP);
  std::atomic<bool> stop{false};
  std::thread acceptor([&] {
    while (!stop) {
      const int s = korvel::Accept(listener);
      if (s >= 0) korvel::CloseSocket(s);
    }
  });
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    const double us = Probes(port, ok);
    total += us;
    state.SetIterationTime(us / 1e6);
  }
  stop = true;
  korvel::CloseSocket(korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port));
  acceptor.join();
  korvel::CloseSocket(listener);
  if (!ok) state.SkipWithError("a connection failed");
  state.counters["lim:probes100_us"] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_StartUntilHelpExited)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUntilFirstWindowShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostdStartUntilListening)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_100ProbesOfTheLivenessPort)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_100ConnectionsToAPlainListener)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
