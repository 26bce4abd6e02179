// AllocationCounting.h: replaces the process's operator new and delete so that a bench can count
// every heap allocation a call makes (vexo::bench::gAllocations). Include it in exactly one file
// of a bench program: the replacements are definitions.
#ifndef VEXO_BENCH_ALLOCATIONCOUNTING_H
#define VEXO_BENCH_ALLOCATIONCOUNTING_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace vexo {
namespace bench {

inline std::atomic<unsigned long> gAllocations{0};

}  // namespace bench
}  // namespace vexo

// The replacements are kept out of line: inlined, the compiler would pair the standard new of a
// caller with this free and warn of a mismatch that is not there.
__attribute__((noinline)) void* operator new(std::size_t n) {
  vexo::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc((n == 0) ? 1 : n);
  if (p == nullptr) std::abort();  // a benchmark has no use for a process out of memory
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#endif  // VEXO_BENCH_ALLOCATIONCOUNTING_H
