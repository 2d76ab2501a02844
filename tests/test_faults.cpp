// Faults of the file system, inputs that are not plain files, and hostile inputs, each run through
// the built program with the fault library preloaded (tests/fault_io.cpp) where a fault must be
// made.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "generator.h"
#include "program.h"
#include "reference.h"
#include "schema/limits.h"

namespace {

using program::Result;
using program::withFaults;

const std::string kShrank = "panic: read ./inputs/day03_input: file shrank while it was read\n";
const std::string kInputOutput = "panic: read ./inputs/day03_input: input/output error\n";
const std::string kOutOfMemory = "panic: read ./inputs/day03_input: cannot allocate memory\n";
const std::string kLine1 = "panic: read ./inputs/day03_input: line 1 does not fit the 65536-byte line buffer\n";

std::string someSchema(std::uint64_t size) {
  std::string bytes;
  bench::generate(bench::Kind::Wild, size, 140, 11, bytes);
  return bytes;
}

void expectRun(const Result& got, const std::string& out, const std::string& err, int status, const std::string& why) {
  EXPECT_EQ(got.out, out) << why;
  EXPECT_EQ(got.err, err) << why;
  EXPECT_EQ(got.status, status) << why;
}

void expectFailure(const Result& got, const std::string& err, const std::string& why) {
  expectRun(got, "", err, 2, why);
}

TEST(Faults, AReadFailsPartWay) {
  const std::string bytes = someSchema(50000);
  for (const char* after : {"0", "1", "4096", "40000"}) {
    expectFailure(
        program::runOn(bytes, withFaults({"FAULT_MMAP_FAIL=1", std::string("FAULT_READ_EIO_AFTER=") + after})),
        kInputOutput, after);
  }
}

TEST(Faults, InterruptedAndShortReadsLoseNothing) {
  const std::string bytes = someSchema(50000) + "12\r";  // a carriage return at the very end
  const reference::Run expected = reference::runOn(bytes);
  for (const char* most : {"1", "2", "7", "4096"}) {
    const Result got = program::runOn(
        bytes, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_READ_EINTR=1", std::string("FAULT_READ_MOST=") + most}));
    expectRun(got, expected.out, "", 0, most);
  }
}

TEST(Faults, AFileThatShrinksIsNeverSummed) {
  // Mapped: truncated right after it is mapped, to nothing, across pages, or within its last page
  // (which then reads as zeros rather than faulting); with paging in ahead, and without it, where
  // reading the mapping raises SIGBUS. Read: truncated right after its first read; where the
  // reads are short, the rest of the file is gone before it is read, and the file ends before the
  // size it had when it was opened; where the first read took the whole file, every byte was read
  // as it was, and the total stands.
  const std::string bytes = someSchema(50000);
  const reference::Run whole = reference::runOn(bytes);
  for (const std::string& to : {std::string("0"), std::string("20000"), std::to_string(bytes.size() - 3)}) {
    expectFailure(program::runOn(bytes, withFaults({"FAULT_TRUNCATE_AFTER_MAP=" + to})), kShrank, "mapped, " + to);
    expectFailure(program::runOn(bytes, withFaults({"FAULT_TRUNCATE_AFTER_MAP=" + to, "FAULT_PAGE_IN_UNSUPPORTED=1"})),
                  kShrank, "mapped without page-in, " + to);
    expectFailure(program::runOn(bytes, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_READ_MOST=4096",
                                                    "FAULT_TRUNCATE_AFTER_READ=" + to})),
                  kShrank, "short reads, truncated to " + to);
    expectRun(program::runOn(bytes, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_TRUNCATE_AFTER_READ=" + to})), whole.out,
              "", 0, "read whole, then truncated to " + to);
  }
}

TEST(Faults, TheFirstProblemInFileOrderIsReported) {
  // A row that does not fit, then a page that cannot be read in or a read that fails 1 MiB
  // later, within one piece; and the other way round.
  const std::string line2 = "panic: read ./inputs/day03_input: line 2 does not fit the 65536-byte line buffer\n";
  const std::string tooLong = "1*\n" + std::string(70000, '.') + "\n" + someSchema(12 << 20);
  expectFailure(program::runOn(tooLong, withFaults({"FAULT_PAGE_IN_FAIL_AFTER=1070000"})), line2, "row, then page");
  expectFailure(program::runOn(tooLong, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_READ_EIO_AFTER=1070000"})), line2,
                "row, then read");
  expectFailure(program::runOn(someSchema(9 << 20) + tooLong, withFaults({"FAULT_PAGE_IN_FAIL_AFTER=5000000"})),
                kInputOutput, "page first");
  expectFailure(
      program::runOn(someSchema(9 << 20) + tooLong, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_READ_EIO_AFTER=5000000"})),
      kInputOutput, "read first");
  expectFailure(program::runOn(someSchema(50000), withFaults({"FAULT_PAGE_IN_FAIL_AFTER=0"})), kInputOutput,
                "the first page");
}

TEST(Faults, AFileCutWhileItIsReadGivesTheFirstProblemInFileOrder) {
  // Each input has a row that starts at `rowStart`; a cut that leaves 65,536 bytes of it shows
  // that it cannot fit the line buffer, and any earlier cut leaves only a file that shrank. The
  // bytes past a cut are never part of a row: the page at the cut reads as zeros past it, and a
  // page past it cannot be read in. Each cut is made right after the input is mapped, with
  // paging in ahead and without, after its first pages are paged in, and after its first short
  // read.
  struct CutCase {
    std::string bytes;
    std::size_t rowStart;
    std::size_t line;  // the row's number, or 0 where it fits
    std::vector<std::size_t> cuts;
    const char* why;
  };
  std::string shortRows;
  for (int row = 0; row < 1400; ++row) shortRows += "1*\n";
  std::vector<std::size_t> everyPage;
  for (std::size_t page = 1; page <= 19; ++page) everyPage.insert(everyPage.end(), {4096 * page, 4096 * page + 1});
  const std::vector<CutCase> cases = {
      {shortRows + std::string(70000, '.') + "\n" + someSchema(300000), 4200, 1401, everyPage,
       "a row too long by byte 69,736, read ahead into the page after the cut"},
      {std::string(65100, '.') + "\n" + someSchema(150000),
       0,
       0,
       {61441, 65000},
       "a row that fits, cut within the page after its 65,535th byte"},
      {std::string(70000, '.') + "\n" + someSchema(300000),
       0,
       1,
       {135168, 200000},
       "a cut far past a row too long, in the piece the row is in"},
  };
  for (const CutCase& c : cases) {
    for (const std::size_t cut : c.cuts) {
      const bool tooLong = c.line != 0 && cut >= c.rowStart + schema::kLineBuffer;
      const std::string expected = tooLong ? "panic: read ./inputs/day03_input: line " + std::to_string(c.line) +
                                                 " does not fit the 65536-byte line buffer\n"
                                           : kShrank;
      const std::string to = std::to_string(cut);
      const std::string why = std::string(c.why) + ", cut at " + to;
      expectFailure(program::runOn(c.bytes, withFaults({"FAULT_TRUNCATE_AFTER_MAP=" + to})), expected,
                    why + ", mapped");
      expectFailure(
          program::runOn(c.bytes, withFaults({"FAULT_TRUNCATE_AFTER_MAP=" + to, "FAULT_PAGE_IN_UNSUPPORTED=1"})),
          expected, why + ", mapped without paging in");
      expectFailure(program::runOn(c.bytes, withFaults({"FAULT_MMAP_FAIL=1", "FAULT_READ_MOST=4096",
                                                        "FAULT_TRUNCATE_AFTER_READ=" + to})),
                    expected, why + ", read");
      // Cut after they are paged in, the pages past the cut are lost while the walk reads them.
      expectFailure(program::runOn(c.bytes, withFaults({"FAULT_TRUNCATE_AFTER_PAGE_IN=" + to})), expected,
                    why + ", lost while read");
    }
  }
}

TEST(Faults, AWindowThatCannotBeMappedStopsTheRun) {
  // The first window of a file that cannot be mapped has it read instead; any later one stops
  // the run, never taken as the end of the file.
  const std::string bytes = someSchema(9 << 20);
  expectRun(program::runOn(bytes, withFaults({"FAULT_MMAP_FAIL_AFTER=0"})), reference::runOn(bytes).out, "", 0,
            "the first window");
  expectFailure(program::runOn(bytes, withFaults({"FAULT_MMAP_FAIL_AFTER=1"})), kOutOfMemory, "the second window");
}

TEST(Faults, FilesWhoseSizeSaysNothingAreReadToTheirEnd) {
  // Files of /proc have size 0 and those of /sys a page, whatever they hold.
  for (const std::string target : {"/proc/version", "/sys/devices/system/cpu/online"}) {
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << target;
    const program::ScratchDir dir;
    std::filesystem::create_directories(dir.path() + "/inputs");
    std::filesystem::create_symlink(target, dir.path() + "/inputs/day03_input");
    expectRun(program::run(dir), reference::runOn(bytes).out, "", 0, target);
  }
}

#if ENGINE_SCHEMA_MEMORY_MEASURED
TEST(Faults, MemoryStaysBoundedWhateverTheSize) {
  // A schema three times the address space it is given is summed exactly, read or, with room
  // for a window, mapped; under a limit that leaves the program too little for its buffer, it
  // fails cleanly.
  const std::string bytes = someSchema(std::uint64_t{48} << 20);
  const reference::Run expected = reference::runOn(bytes);
  bool failed = false;
  for (const long megabytes : {3, 8, 16, 40}) {
    program::Options options;
    options.addressSpaceLimit = megabytes << 20;
    const Result got = program::runOn(bytes, options);
    const std::string why = std::to_string(megabytes) + " MiB";
    if (megabytes >= 16) {
      EXPECT_EQ(got.status, 0) << why;
    }
    if (got.status == 0) {
      expectRun(got, expected.out, "", 0, why);
    } else {
      failed = true;
      expectFailure(got, kOutOfMemory, why);
    }
  }
  EXPECT_TRUE(failed) << "no limit was tight enough";
}
#endif

TEST(Faults, EarlyErrorsStayCheap) {
  // A 12 GiB sparse file of zero bytes: its first row never ends. Only its first 64 KiB need to
  // be read, in a few MiB of memory, and under address-space limits far below its size.
  const program::ScratchDir dir;
  dir.writeInput("");
  ASSERT_EQ(::truncate((dir.path() + "/inputs/day03_input").c_str(), off_t{12} << 30), 0);
  for (const bool mapped : {true, false}) {
    const Result got = program::run(dir, withFaults({mapped ? "FAULT_NONE=1" : "FAULT_MMAP_FAIL=1"}));
    expectFailure(got, kLine1, mapped ? "mapped" : "read");
    // Under an emulator the peak counts the emulator's own memory.
    if (!ENGINE_SCHEMA_EMULATED) {
      EXPECT_LT(got.peakKiB, 16 << 10);
    }
  }
#if ENGINE_SCHEMA_MEMORY_MEASURED
  for (const long megabytes : {40, 70, 256}) {
    program::Options limited;
    limited.addressSpaceLimit = megabytes << 20;
    expectFailure(program::run(dir, limited), kLine1, std::to_string(megabytes) + " MiB");
  }
#endif
}

TEST(Faults, AnEndlessRowStopsAtTheLineBuffer) {
  const program::ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/inputs");
  std::filesystem::create_symlink("/dev/zero", dir.path() + "/inputs/day03_input");
  program::Options options;
#if ENGINE_SCHEMA_MEMORY_MEASURED
  options.addressSpaceLimit = long{128} << 20;  // bounded memory: far less than an endless read
#endif
  expectFailure(program::run(dir, options), kLine1, "/dev/zero");
}

TEST(Faults, ANamedPipeIsReadLikeAFile) {
  const program::ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/inputs");
  const std::string fifo = dir.path() + "/inputs/day03_input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = someSchema(300000);  // more than a pipe holds at once
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1000));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const Result got = program::run(dir);
  writer.join();
  expectRun(got, reference::runOn(bytes).out, "", 0, "fifo");
}

TEST(Faults, HostileBytesAreHandledExactly) {
  std::string nul = std::string("12\0", 3) + std::string("\0\0.7", 4) + "\n" + std::string(3, '\0') + "\n";
  std::string high =
      "\xFF\xFF"
      "5\xFF\n"
      "..\xFE"
      "9\n";
  std::string huge(65535, '9');
  huge[0] = '#';
  const std::string longest = huge + "\n" + std::string(65534, '7') + "*\n";
  for (const std::string& bytes : {nul, high, longest}) {
    expectRun(program::runOn(bytes), reference::runOn(bytes).out, "", 0, "hostile");
  }
  EXPECT_EQ(program::runOn(longest).out,
            "The total sum is: " + reference::addDecimal(std::string(65534, '9'), std::string(65534, '7')) + "\n");
}

}  // namespace
