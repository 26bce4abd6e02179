// BenchSupport.h: what the bench programs share: a transmitter that drops every send, the keyword
// translator install, a console reporter that keeps each run's time for ratios printed at the
// end, and the body of main.
#ifndef VEXO_BENCH_BENCHSUPPORT_H
#define VEXO_BENCH_BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/gateways/NetworkLink.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace bench {

// A transmitter whose links are always connected and always drained: every send succeeds and
// goes nowhere, so a bench times only the gateway side.
class NullTransmitter : public INetworkTransmitter {
 public:
  void BeginNetworkSendBatch(NetworkLinkTag) override {}
  void EndNetworkSendBatch(NetworkLinkTag) override {}
  status_t SendMessageToNetwork(const korvel::MessageRef&, NetworkLinkTag) override { return 0; }
  bool IsOutputQueueEmpty(NetworkLinkTag) const override { return true; }
};

// Makes the keyword translator the default one of every ControlPointAddress, for benches that
// parse or print addresses by name.
inline void UseKeywordTranslator() {
  static const KZ700AddressProtocolTranslator translator;
  ControlPointAddress::_defaultTranslator = &translator;
}

// A console reporter that also keeps the adjusted real time of each run by benchmark name, so a
// subclass can print ratios between runs from Finalize().
class TimeKeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  const std::map<std::string, double>& Times() const { return times_; }
  bool HasTime(const std::string& name) const { return times_.count(name) != 0; }
  // The time of the run called name (or name + "/real_time", as a run measured in real time is
  // reported), or 0 when no such run was reported.
  double TimeOf(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end()) it = times_.find(name + "/real_time");
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

// Whether main fails on command-line arguments that the benchmark library does not know.
enum class UnknownArguments { kReject, kIgnore };

// The body of a bench main: sets the system up for the whole run, hands the command line to the
// benchmark library, calls prepare() (set-up that must stay out of the timings), then runs the
// benchmarks selected, printing through reporter when one is given and the console otherwise.
template <typename Prepare>
int RunBenchmarkMain(int argc, char** argv, UnknownArguments unknown,
                     benchmark::BenchmarkReporter* reporter, Prepare&& prepare) {
  korvel::CompleteSetupSystem setup;
  benchmark::Initialize(&argc, argv);
  if (unknown == UnknownArguments::kReject && benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  prepare();
  if (reporter != nullptr) {
    benchmark::RunSpecifiedBenchmarks(reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

inline int RunBenchmarkMain(int argc, char** argv,
                            UnknownArguments unknown = UnknownArguments::kReject,
                            benchmark::BenchmarkReporter* reporter = nullptr) {
  return RunBenchmarkMain(argc, argv, unknown, reporter, [] {});
}

}  // namespace bench
}  // namespace vexo

#endif  // VEXO_BENCH_BENCHSUPPORT_H
