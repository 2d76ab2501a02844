// Google Benchmark targets for the kernels: the one pass of the summation over seeded schemas
// held in memory, for every kernel this CPU supports, beside a plain pass that only finds the line
// feeds. Each runs on a schema that streams from memory, as real inputs do, and on one that stays
// in the cache, which shows the kernel's own cost. Throughput is bytes of schema per second.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "generator.h"
#include "in_memory.h"
#include "schema/kernels.h"
#include "schema/summation.h"

namespace {

constexpr std::uint64_t kStreamedBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kCachedBytes = std::uint64_t{1} << 20;

struct Case {
  const char* name;
  bench::Kind kind;
  std::uint32_t width;
};

constexpr Case kCases[] = {
    {"typical", bench::Kind::Typical, 140}, {"dense", bench::Kind::Dense, 140},
    {"wild", bench::Kind::Wild, 140},       {"large", bench::Kind::Large, 140},
    {"counted", bench::Kind::Counted, 140}, {"counted_long_rows", bench::Kind::Counted, 65534},
};

const in_memory::Padded& schemaOf(const Case& c, std::uint64_t size) {
  static std::vector<std::pair<std::string, in_memory::Padded>> made;
  const std::string key = std::string(c.name) + std::to_string(size);
  for (const auto& [name, text] : made) {
    if (name == key) return text;
  }
  std::string bytes;
  bench::generate(c.kind, size, c.width, 1, bytes);
  return made.emplace_back(key, in_memory::Padded(bytes)).second;
}

void setBytes(benchmark::State& state, const in_memory::Padded& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The plain baseline: a pass over the same bytes that only counts line feeds.
void plainLineCount(benchmark::State& state, const Case& c, std::uint64_t size) {
  const in_memory::Padded& text = schemaOf(c, size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    std::size_t lines = 0;
    const char* at = text.data();
    const char* end = at + text.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
      ++lines;
      ++at;
    }
    benchmark::DoNotOptimize(lines);
  }
  setBytes(state, text);
}

void summation(benchmark::State& state, const Case& c, std::uint64_t size, const schema::Kernel& kernel) {
  const in_memory::Padded& text = schemaOf(c, size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    schema::Summation sum(kernel);
    benchmark::DoNotOptimize(sum.advance(text.data(), text.size(), true));
    benchmark::DoNotOptimize(sum.totalSum());
  }
  setBytes(state, text);
}

int registerAll() {
  for (const Case& c : kCases) {
    for (const std::uint64_t size : {kStreamedBytes, kCachedBytes}) {
      const std::string suffix = std::string("/") + c.name + (size == kCachedBytes ? "/cached" : "");
      // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): the library keeps what it registers
      benchmark::RegisterBenchmark(("plain_line_count" + suffix).c_str(), plainLineCount, c, size);
      for (const schema::Kernel& kernel : schema::supportedKernels()) {
        benchmark::RegisterBenchmark(("summation" + suffix + "/" + std::string(kernel.name)).c_str(), summation, c,
                                     size, kernel);
      }
      // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
    }
  }
  return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
