// engine-schema: reads the engine schema at ./inputs/day03_input and prints the total of every
// number beside which a run of symbol bytes begins.

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>

#include "intake.h"
#include "io/failure.h"
#include "io/input.h"
#include "io/output.h"
#include "schema/summation.h"
#include "schema/total.h"

namespace {

constexpr std::string_view kInputPath = "./inputs/day03_input";
constexpr std::string_view kOutputName = "/dev/stdout";

using Operation = io::Failure::Operation;

// What check() throws to stop the run; main reports it, and the unwinding closes the input.
struct Stop {
  io::Failure failure;
};

// Returns when the operation that gave `failure` succeeded; otherwise stops the run.
void check(const io::Failure& failure) {
  if (failure.failed()) throw Stop{failure};
}

// Runs one step of the run, `operation` on `path`, with memory running out as its failure.
template <class Step>
io::Failure step(Operation operation, std::string_view path, const Step& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return io::Failure::system(operation, path, ENOMEM);
  }
}

}  // namespace

int main() {
  try {
    int file = -1;
    check(step(Operation::Open, kInputPath, [&] { return io::openInput(kInputPath, file); }));
    const io::CloseOnExit closeFile(file);

    // The rows are summed in one pass as they are read.
    schema::Total totalSum;
    check(step(Operation::Read, kInputPath, [&] {
      schema::Summation summation;
      const io::Failure failure = io::readFile(file, kInputPath, intake::takeInto(summation, kInputPath));
      totalSum = summation.totalSum();
      return failure;
    }));

    check(step(Operation::Write, kOutputName, [&] {
      return io::writeAll(STDOUT_FILENO, "The total sum is: " + totalSum.decimal() + "\n", kOutputName);
    }));
    return 0;
  } catch (const Stop& stop) {
    return io::panic(stop.failure);
  }
}
