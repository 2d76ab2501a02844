// engine-schema: reads the engine schema at ./inputs/day03_input and prints the total of every
// number beside which a run of symbol bytes begins.

#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "io/input.h"
#include "io/output.h"
#include "schema/summation.h"
#include "schema/total.h"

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

    // The rows are summed in one pass as the input arrives; the input stays held to the end.
    schema::Summation summation;
    io::HeldInput input;
    check(io::holdInput(file, kInputPath, input, io::takeInto(summation, kInputPath)));
    const schema::Total totalSum = summation.totalSum();

    check(io::writeAll(STDOUT_FILENO, "The total sum is: " + totalSum.decimal() + "\n", "/dev/stdout"));
    return 0;
  } catch (const Stop& stop) {
    return io::panic(stop.failure);
  } catch (const std::bad_alloc&) {
    return io::panic(kOutOfMemory);
  }
}
