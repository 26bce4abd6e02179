// Support files between the disk and their project form, 50 MB: an import (the file read whole
// and compressed at level 9 into its "sfd" message) and an export (the stored block inflated
// piece by piece into a temporary file renamed into place), each timed and with its peak
// memory measured in a child process of its own; beside them a plain copy of the same file and
// an inflate of the whole block into one buffer, the peaks they set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <functional>
#include <string>

#include "app/widgets/SupportFileTransfer.h"
#include "bench/BenchSupport.h"
#include "korvel/zlib/ZLibCodec.h"

namespace {

constexpr size_t kFileBytes = 50u * 1000u * 1000u;

std::string Scratch() {
  const char* tmp = getenv("TMPDIR");
  static const std::string folder = [&] {
    std::string f = std::string((tmp != nullptr) ? tmp : "/tmp") + "/vantrel-bench-sfiles-" +
                    std::to_string(getpid());
    (void)mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder;
}

// A 50 MB file of log-like text (compresses about as a controller layout does), made once.
const std::string& SourceFile() {
  static const std::string path = [] {
    const std::string p = Scratch() + "/source.txt";
    FILE* f = fopen(p.c_str(), "wb");
    if (f == nullptr) return std::string();
    std::string line;
    uint32_t x = 1;
    for (size_t n = 0; n < kFileBytes;) {
      x = x * 1103515245u + 12345u;
      line = "control " + std::to_string(x % 100000) + " value " + std::to_string(x >> 8) + "\n";
      const size_t take = std::min(line.size(), kFileBytes - n);
      (void)fwrite(line.data(), 1, take, f);
      n += take;
    }
    fclose(f);
    return p;
  }();
  return path;
}

korvel::MessageRef& StoredData() {
  static korvel::MessageRef sfd;
  if (!sfd.IsValid()) {
    uint32_t n = 0;
    (void)vexo::ReadSupportFileForImport(QString::fromStdString(SourceFile()), sfd, n);
  }
  return sfd;
}

long MaxRSSBytes() {
  rusage u;
  return (getrusage(RUSAGE_SELF, &u) == 0) ? u.ru_maxrss * 1024L : 0;
}

// The growth of the peak memory that work causes, measured in a child process (a process's
// peak never comes down); -1 when work failed.
long PeakGrowth(const std::function<bool()>& prepare, const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    long result = -1;
    if (prepare()) {
      const long before = MaxRSSBytes();
      result = work() ? MaxRSSBytes() - before : -1;
    }
    (void)!write(fds[1], &result, sizeof(result));
    _exit(0);
  }
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof(growth)) != sizeof(growth)) growth = -1;
  close(fds[0]);
  (void)waitpid(child, nullptr, 0);
  return growth;
}

bool Import() {
  korvel::MessageRef sfd;
  uint32_t n = 0;
  return vexo::ReadSupportFileForImport(QString::fromStdString(SourceFile()), sfd, n) == 0;
}

bool Export() {
  return vexo::WriteExportedSupportFile(
             *StoredData(), kFileBytes, QString::fromStdString(Scratch() + "/"),
             QStringLiteral("exported.txt")) == vexo::ExportResult::kWritten;
}

bool PlainCopy() {
  FILE* in = fopen(SourceFile().c_str(), "rb");
  FILE* out = fopen((Scratch() + "/copied.txt").c_str(), "wb");
  bool ok = in != nullptr && out != nullptr;
  static char buf[64 * 1024];
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof(buf), in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  if (in) fclose(in);
  if (out) ok = (fclose(out) == 0) && ok;
  return ok;
}

// The stored block copied into a buffer of its own, made once (before any peak is measured).
const korvel::ByteBufferRef& StoredBlock() {
  static korvel::ByteBufferRef block;
  const void* data = nullptr;
  uint32_t size = 0;
  if (!block.IsValid() && StoredData().IsValid() &&
      StoredData()->FindData("filedata", korvel::FourCC("RAWT"), &data, &size) == 0) {
    block = korvel::GetByteBufferFromPool(size, static_cast<const korvel::uint8*>(data));
  }
  return block;
}

bool WholeBlockInflate() {
  if (!StoredBlock().IsValid()) return false;
  korvel::ZLibCodec codec(9);
  return codec.Inflate(*StoredBlock()).IsValid();
}

void Run(benchmark::State& state, const std::function<bool()>& work, const char* timeKey,
         const char* peakKey, bool needsStored) {
  if (SourceFile().empty() || (needsStored && !StoredData().IsValid())) {
    state.SkipWithError("no source file");
    return;
  }
  for (auto _ : state) {
    if (!work()) state.SkipWithError("failed");
  }
  state.counters[timeKey] = benchmark::Counter(static_cast<double>(kFileBytes) * state.iterations(),
                                               benchmark::Counter::kIsRate);
  const long peak = PeakGrowth([&] { return !needsStored || StoredBlock().IsValid(); }, work);
  state.counters[peakKey] = static_cast<double>(peak);
}

void BM_Import50MB(benchmark::State& state) {
  Run(state, Import, "fig:import_bytes_per_s", "fig:import_peak_growth_bytes", false);
}
BENCHMARK(BM_Import50MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Export50MB(benchmark::State& state) {
  Run(state, Export, "fig:export_bytes_per_s", "fig:export_peak_growth_bytes", true);
}
BENCHMARK(BM_Export50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainCopy50MB(benchmark::State& state) {
  Run(state, PlainCopy, "lim:copy_bytes_per_s", "lim:copy_peak_growth_bytes", false);
}
BENCHMARK(BM_PlainCopy50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeBlockInflate50MB(benchmark::State& state) {
  Run(state, WholeBlockInflate, "lim:inflate_bytes_per_s", "lim:inflate_peak_growth_bytes", true);
}
BENCHMARK(BM_WholeBlockInflate50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const int ret = vexo::bench::RunBenchmarkMain(argc, argv);
  QDir(QString::fromStdString(Scratch())).removeRecursively();
  return ret;
}
