// Faults of the file system and hostile inputs, each run through the built program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "generator.h"
#include "program.h"
#include "reference.h"

namespace {

using program::Result;

const std::string kOutOfMemory = "panic: read ./inputs/day03_input: cannot allocate memory\n";

program::Options withFaults(std::vector<std::string> settings) {
  program::Options options;
  options.preload = ENGINE_SCHEMA_FAULT_READ;
  options.environment = std::move(settings);
  return options;
}

std::string someSchema(std::uint64_t size) {
  std::string bytes;
  bench::generate(bench::Kind::Wild, size, 140, 11, bytes);
  return bytes;
}

TEST(Faults, AReadThatFailsPartWay) {
  const std::string bytes = someSchema(50000);
  for (const char* after : {"0", "1", "4096", "40000"}) {
    const Result got = program::runOn(bytes, withFaults({std::string("FAULT_READ_EIO_AFTER=") + after}));
    EXPECT_EQ(got.out, "") << after;
    EXPECT_EQ(got.err, "panic: read ./inputs/day03_input: input/output error\n") << after;
    EXPECT_EQ(got.status, 2) << after;
  }
}

TEST(Faults, InterruptedAndShortReadsLoseNothing) {
  const std::string bytes = someSchema(50000) + "12\r";  // a carriage return at the very end
  const reference::Run expected = reference::runOn(bytes);
  for (const char* most : {"1", "2", "7", "4096"}) {
    const Result got =
        program::runOn(bytes, withFaults({"FAULT_READ_EINTR=1", std::string("FAULT_READ_MOST=") + most}));
    EXPECT_EQ(got.out, expected.out) << most;
    EXPECT_EQ(got.err, "") << most;
    EXPECT_EQ(got.status, 0) << most;
  }
}

TEST(Faults, RunningOutOfMemoryIsReportedAtEveryStage) {
#if ENGINE_SCHEMA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  // Limits that stop the run while the buffer, the rows or the number table are being made; at
  // each the run either fails cleanly or prints the whole, right total.
  const std::string bytes = someSchema(std::uint64_t{48} << 20);
  const reference::Run expected = reference::runOn(bytes);
  bool failed = false;
  for (long megabytes : {16, 40, 64, 72, 80, 96, 128, 256}) {
    program::Options options;
    options.addressSpaceLimit = megabytes << 20;
    const Result got = program::runOn(bytes, options);
    if (got.status == 2) {
      failed = true;
      EXPECT_EQ(got.out, "") << megabytes;
      EXPECT_EQ(got.err, kOutOfMemory) << megabytes;
    } else {
      EXPECT_EQ(got.status, 0) << megabytes;
      EXPECT_EQ(got.out, expected.out) << megabytes;
      EXPECT_EQ(got.err, "") << megabytes;
    }
  }
  EXPECT_TRUE(failed) << "no limit was tight enough";
}

TEST(Faults, AnEndlessRowStopsAtTheLineBuffer) {
  const program::ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/inputs");
  std::filesystem::create_symlink("/dev/zero", dir.path() + "/inputs/day03_input");
  program::Options options;
#if !ENGINE_SCHEMA_SANITIZED
  options.addressSpaceLimit = long{64} << 20;  // bounded memory: far less than an endless read
#endif
  const Result got = program::run(dir, options);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "panic: read ./inputs/day03_input: line 1 does not fit the 65536-byte line buffer\n");
  EXPECT_EQ(got.status, 2);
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
  EXPECT_EQ(got.out, reference::runOn(bytes).out);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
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
    const reference::Run expected = reference::runOn(bytes);
    const Result got = program::runOn(bytes);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
  EXPECT_EQ(program::runOn(longest).out,
            "The total sum is: " + reference::addDecimal(std::string(65534, '9'), std::string(65534, '7')) + "\n");
}

}  // namespace
