// libFuzzer target: the input on arbitrary bytes, read in arbitrary pieces and read from a file.
// The first bytes of the input choose the piece sizes, whether the first row starts with a run of
// dots just short of, at or past the line-buffer limit, and whether reading ends in a failure;
// the rest is the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "in_memory.h"
#include "intake.h"
#include "io/input.h"
#include "reference.h"
#include "schema/summation.h"

namespace {

constexpr const char* kPath = "./inputs/day03_input";

void expect(bool holds) {
  if (!holds) std::abort();
}

std::string messageOf(const io::Failure& failure) { return std::string(io::Message(failure).text()); }

// The total the summation made, or the message of the failure that stopped it.
std::string outcome(const io::Failure& failure, const schema::Summation& summation) {
  return failure.failed() ? messageOf(failure) : summation.totalSum().decimal();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::vector<std::size_t> pieces = {1u + data[0] % 17u, 1u + data[1], 1u + data[2] * 97u};
  const std::uint8_t options = data[3];
  std::string file;
  if ((options & 1) != 0) file.assign(65530 + (options >> 4), '.');
  file.append(reinterpret_cast<const char*>(data) + 4, size - 4);
  const io::Failure end =
      (options & 2) != 0 ? io::Failure::system(io::Failure::Operation::Read, kPath, EIO) : io::Failure{};
  const reference::Rows split = reference::splitRows(file);
  const std::string expected = split.tooLongLine != 0 ? messageOf(io::Failure::rowTooLong(kPath, split.tooLongLine))
                               : end.failed()         ? messageOf(end)
                                                      : reference::totalOf(split.rows);

  // Read in pieces, ending as chosen.
  schema::Summation read;
  expect(outcome(io::readInput(in_memory::reader(file, pieces, end), intake::takeInto(read, kPath)), read) == expected);

  // Read from a file in memory.
  if (end.failed()) return 0;
  const int fd = ::memfd_create("schema", MFD_CLOEXEC);
  expect(fd >= 0);
  expect(::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()));
  expect(::lseek(fd, 0, SEEK_SET) == 0);
  schema::Summation fromFile;
  expect(outcome(io::readFile(fd, kPath, intake::takeInto(fromFile, kPath)), fromFile) == expected);
  ::close(fd);
  return 0;
}
