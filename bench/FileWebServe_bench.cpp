// The status web server's static files: requests per second over loopback TCP, each a new
// connection that asks for a 2 KiB index.html and reads the answer to the server's close, with
// eight clients at once; served by five worker processes on one listening socket (daemon mode)
// beside one worker alone. Each worker is a child process running WEBSERVE_Run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "filewebserve/HttpTestSupport.h"
#include "filewebserve/WebServe.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace {

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 25;

std::string gRoot;

// Workers: n child processes serving the root on one loopback listening socket.
class Workers {
 public:
  explicit Workers(int n) {
    _listen = korvel::CreateAcceptingSocket(0, 128, &port, korvel::Inet_AtoN("127.0.0.1"));
    if (_listen < 0) return;
    for (int i = 0; i < n; i++) {
      const pid_t pid = fork();
      if (pid == 0) {
        webserve::WebServeContext* context = webserve::WEBSERVE_Create();
        webserve::WEBSERVE_SetRoot(context, 0, gRoot.c_str());
        webserve::WEBSERVE_Run(context, _listen, false);
        _exit(0);
      }
      if (pid > 0) _pids.push_back(pid);
    }
  }
  ~Workers() {
    for (pid_t pid : _pids) kill(pid, SIGKILL);
    for (pid_t pid : _pids) waitpid(pid, nullptr, 0);
    if (_listen >= 0) korvel::CloseSocket(_listen);
  }
  bool Ok() const { return _listen >= 0 && !_pids.empty(); }
  korvel::uint16 port = 0;

 private:
  int _listen = -1;
  std::vector<pid_t> _pids;
};

void BM_StaticRequests(benchmark::State& state) {
  Workers workers(static_cast<int>(state.range(0)));
  if (!workers.Ok()) {
    state.SkipWithError("no workers");
    return;
  }
  std::atomic<int> failures{0};
  int64_t requests = 0;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; c++) {
      clients.emplace_back([&] {
        for (int i = 0; i < kRequestsPerClient; i++) {
          const std::string got = webserve::testing::Get(workers.port, "/index.html");
          if (got.compare(0, 15, "HTTP/1.0 200 OK") != 0) failures++;
        }
      });
    }
    for (std::thread& t : clients) t.join();
    requests += kClients * kRequestsPerClient;
  }
  if (failures > 0) state.SkipWithError("a request failed");
  state.SetItemsProcessed(requests);
}
BENCHMARK(BM_StaticRequests)->Arg(1)->Arg(5)->ArgName("workers")->Unit(benchmark::kMillisecond)
    ->UseRealTime();

class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    const double one = TimeOf("BM_StaticRequests/workers:1/real_time");
    const double five = TimeOf("BM_StaticRequests/workers:5/real_time");
    if (one > 0 && five > 0) {
      printf("five workers serve %.2fx the requests per second of one worker\n", one / five);
    }
    TimeKeepingReporter::Finalize();
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  webserve::testing::ScratchTree tree;
  gRoot = tree.Support();
  tree.Write("supportfiles/index.html", std::string(2048, 'x'));
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       &reporter, [] {});
}
