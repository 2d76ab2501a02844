// engine-schema: reads the engine schema at ./inputs/day03_input and prints the total of every
// number beside which a run of symbol bytes begins.

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>

#include "io/failure.h"
#include "io/input.h"
#include "io/output.h"
#include "schema/summation.h"
#include "schema/total.h"

namespace {

constexpr std::string_view kInputPath = "./inputs/day03_input";

// What check() throws to stop the run; main reports it, and the unwinding closes the input.
struct Stop {
  io::Failure failure;
};

// Returns when the operation that gave `failure` succeeded; otherwise stops the run.
void check(const io::Failure& failure) {
  if (failure.failed()) throw Stop{failure};
}

}  // namespace

int main() {
  try {
    int file = -1;
    check(io::openInput(kInputPath, file));
    const io::CloseOnExit closeFile(file);

    // The rows are summed in one pass as they are read.
    schema::Summation summation;
    check(io::readFile(file, kInputPath, io::takeInto(summation, kInputPath)));
    const schema::Total totalSum = summation.totalSum();

    check(io::writeAll(STDOUT_FILENO, "The total sum is: " + totalSum.decimal() + "\n", "/dev/stdout"));
    return 0;
  } catch (const Stop& stop) {
    return io::panic(stop.failure);
  } catch (const std::bad_alloc&) {
    return io::panic(io::Failure::system("read", kInputPath, ENOMEM));
  }
}
