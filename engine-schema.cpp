// engine-schema: reads the engine schema at ./inputs/day03_input and prints the total of every
// number beside which a run of symbol bytes begins.

#include <unistd.h>

#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "io/input.h"
#include "io/output.h"
#include "schema/summation.h"
#include "schema/tokens.h"

namespace {

constexpr std::string_view kInputPath = "./inputs/day03_input";
constexpr std::string_view kOutOfMemory = "read ./inputs/day03_input: cannot allocate memory";

// What check() throws to stop the run; main reports it, and the unwinding closes the input.
struct Stop {
  io::Failure failure;
};

// Returns when the operation that gave `failure` succeeded; otherwise stops the run.
void check(io::Failure failure) {
  if (!failure.empty()) throw Stop{std::move(failure)};
}

}  // namespace

int main() {
  try {
    int file = -1;
    check(io::openInput(kInputPath, file));
    const io::CloseOnExit closeFile(file);

    io::Input input;
    check(io::readRows(file, kInputPath, input));
    const std::span<const schema::Row> lines = input.lines;

    const schema::Numbers numbers = schema::buildNumbers(lines);
    const schema::Total totalSum = schema::sumAdjacent(lines, numbers);

    check(io::writeAll(STDOUT_FILENO, "The total sum is: " + totalSum.decimal() + "\n", "/dev/stdout"));
    return 0;
  } catch (const Stop& stop) {
    return io::panic(stop.failure);
  } catch (const std::bad_alloc&) {
    return io::panic(kOutOfMemory);
  }
}
