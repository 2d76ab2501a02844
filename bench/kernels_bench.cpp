// Google Benchmark targets for the kernels: classifying rows, building the number table and the
// summation, for every kernel this CPU supports, beside a plain pass that only finds the line
// feeds. Inputs are seeded schemas held in memory; throughput is bytes of schema per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "generator.h"
#include "io/input.h"
#include "schema/kernels.h"
#include "schema/summation.h"
#include "schema/tokens.h"

namespace {

// Large enough that the passes stream from memory, as they do on real inputs.
constexpr std::uint64_t kSchemaBytes = std::uint64_t{64} << 20;
// Small enough to stay in the cache: the kernels' own cost, without memory in the way.
constexpr std::uint64_t kCachedBytes = std::uint64_t{1} << 20;

struct Schema {
  std::string bytes;
  io::Input input;
};

const Schema& schemaOf(bench::Kind kind, bool cached = false) {
  static Schema schemas[6];
  Schema& schema = schemas[static_cast<int>(kind) + (cached ? 3 : 0)];
  if (schema.bytes.empty()) {
    bench::generate(kind, cached ? kCachedBytes : kSchemaBytes, 140, 1, schema.bytes);
    std::size_t at = 0;
    const io::ReadSome fromMemory = [&](char* into, std::size_t most) -> long {
      const std::size_t size = std::min(most, schema.bytes.size() - at);
      std::copy_n(schema.bytes.data() + at, size, into);
      at += size;
      return static_cast<long>(size);
    };
    if (!io::readRows(fromMemory, schema.bytes.size(), "schema", schema.input).empty()) std::abort();
  }
  return schema;
}

void setBytes(benchmark::State& state, const Schema& schema) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * schema.bytes.size()));
}

// The plain baseline: a pass over the same bytes that only counts line feeds.
void plainLineCount(benchmark::State& state, bench::Kind kind) {
  const Schema& schema = schemaOf(kind);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    std::size_t lines = 0;
    const char* at = schema.bytes.data();
    const char* end = at + schema.bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
      ++lines;
      ++at;
    }
    benchmark::DoNotOptimize(lines);
  }
  setBytes(state, schema);
}

void classifyRows(benchmark::State& state, bench::Kind kind, const schema::Kernel& kernel) {
  const Schema& schema = schemaOf(kind);
  std::vector<std::uint64_t> nums(schema::maskWords(65536));
  std::vector<std::uint64_t> symbols(nums.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    for (const schema::Row row : schema.input.lines)
      kernel.classify(row.data(), row.size(), nums.data(), symbols.data());
    benchmark::DoNotOptimize(nums.data());
    benchmark::DoNotOptimize(symbols.data());
  }
  setBytes(state, schema);
}

void buildNumbers(benchmark::State& state, bench::Kind kind, const schema::Kernel& kernel) {
  const Schema& schema = schemaOf(kind);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    const schema::Numbers numbers = schema::buildNumbers(schema.input.lines, kernel);
    benchmark::DoNotOptimize(numbers.size());
  }
  setBytes(state, schema);
}

void sumAdjacent(benchmark::State& state, bench::Kind kind, const schema::Kernel& kernel) {
  const Schema& schema = schemaOf(kind);
  const schema::Numbers numbers = schema::buildNumbers(schema.input.lines, kernel);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    const schema::Total total = schema::sumAdjacent(schema.input.lines, numbers, kernel);
    benchmark::DoNotOptimize(&total);
  }
  setBytes(state, schema);
}

// The per-row kernel work alone, on a schema that stays in the cache: writing the codes of each
// row's numbers, and the summation's test of each row against its neighbours.
void rowCodesCached(benchmark::State& state, bench::Kind kind, const schema::Kernel& kernel) {
  const Schema& schema = schemaOf(kind, true);
  std::vector<schema::NumberCode> codes(schema::codeSlots(65536));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    std::size_t total = 0;
    for (const schema::Row row : schema.input.lines) {
      const std::size_t cutAt = row.size();
      std::size_t count = 0;
      total += kernel.textCodes(row.data(), row.size(), &cutAt, 1, &count, codes.data());
    }
    benchmark::DoNotOptimize(total);
  }
  setBytes(state, schema);
}

void sumCached(benchmark::State& state, bench::Kind kind, const schema::Kernel& kernel) {
  const Schema& schema = schemaOf(kind, true);
  const schema::Numbers numbers = schema::buildNumbers(schema.input.lines, kernel);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop protocol
    const schema::Total total = schema::sumAdjacent(schema.input.lines, numbers, kernel);
    benchmark::DoNotOptimize(&total);
  }
  setBytes(state, schema);
}

const char* kindName(bench::Kind kind) {
  switch (kind) {
    case bench::Kind::Typical: return "typical";
    case bench::Kind::Dense: return "dense";
    case bench::Kind::Wild: return "wild";
  }
  return "?";
}

int registerAll() {
  for (const bench::Kind kind : {bench::Kind::Typical, bench::Kind::Dense, bench::Kind::Wild}) {
    const std::string suffix = std::string("/") + kindName(kind);
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): the library keeps what it registers
    benchmark::RegisterBenchmark(("plain_line_count" + suffix).c_str(), plainLineCount, kind);
    for (const schema::Kernel& kernel : schema::supportedKernels()) {
      const std::string name = suffix + "/" + std::string(kernel.name);
      benchmark::RegisterBenchmark(("classify" + name).c_str(), classifyRows, kind, kernel);
      benchmark::RegisterBenchmark(("build_numbers" + name).c_str(), buildNumbers, kind, kernel);
      benchmark::RegisterBenchmark(("sum_adjacent" + name).c_str(), sumAdjacent, kind, kernel);
      benchmark::RegisterBenchmark(("cached_row_codes" + name).c_str(), rowCodesCached, kind, kernel);
      benchmark::RegisterBenchmark(("cached_sum_adjacent" + name).c_str(), sumCached, kind, kernel);
    }
    // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
  }
  return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
