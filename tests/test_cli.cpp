#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program.h"
#include "reference.h"

namespace {

using program::Result;
using program::ScratchDir;

void expectRun(const Result& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.status, status);
}

std::string sampleSchema() {
  std::ifstream in(ENGINE_SCHEMA_SAMPLE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Program, PrintsTheTotalOfTheSample) {
  const std::string sample = sampleSchema();
  ASSERT_FALSE(sample.empty());
  const Result got = program::runOn(sample);
  expectRun(got, reference::runOn(sample).out, "", 0);
  EXPECT_EQ(got.out.find("The total sum is: "), 0U);
}

TEST(Program, IgnoresItsArguments) {
  program::Options options;
  options.arguments = {"--help", "-v", "other/file"};
  expectRun(program::runOn("12*\n", options), "The total sum is: 12\n", "", 0);
}

struct FileCase {
  std::string bytes;
  std::string out;
  const char* why;
};

TEST(Program, OutputTable) {
  const std::string row(65535, '.');
  const std::vector<FileCase> cases = {
      {"", "The total sum is: 0\n", "an empty file totals zero"},
      {"..5\n.#.\n", "The total sum is: 5\n", "the small example"},
      {"..5\r\n.#.\r\n", "The total sum is: 5\n", "carriage returns before line feeds"},
      {"..5\n.#.", "The total sum is: 5\n", "no final line feed"},
      {"12\n\n", "The total sum is: 0\n", "an empty last row"},
      {"12\n\r", "The total sum is: 0\n", "an empty last row after a carriage return"},
      {"12\r\n", "The total sum is: 0\n", "a dropped carriage return is no symbol"},
      {"12\r\r\n", "The total sum is: 12\n", "but a second one is"},
      {"9223372036854775807*9223372036854775807\n.\n", "The total sum is: 18446744073709551614\n",
       "exact past 64 bits"},
      {row.substr(3) + "1*.\n", "The total sum is: 1\n", "a row of 65535 bytes is read"},
  };
  for (const FileCase& c : cases) {
    expectRun(program::runOn(c.bytes), c.out, "", 0);
    EXPECT_EQ(reference::runOn(c.bytes).out, c.out) << "reference model: " << c.why;
  }
}

TEST(Program, RefusesRowsThatDoNotFitTheLineBuffer) {
  const std::string row(65535, '.');
  const std::string message = " does not fit the 65536-byte line buffer\n";
  expectRun(program::runOn("1*\n" + row + "\r\n2*\n"), "", "panic: read ./inputs/day03_input: line 2" + message, 2);
  expectRun(program::runOn(row + ".\n"), "", "panic: read ./inputs/day03_input: line 1" + message, 2);
  expectRun(program::runOn("1*\n\n" + row + "."), "", "panic: read ./inputs/day03_input: line 3" + message, 2);
}

TEST(Program, MissingInput) {
  const ScratchDir dir;
  expectRun(program::run(dir), "", "panic: open ./inputs/day03_input: no such file or directory\n", 2);
}

TEST(Program, InputsIsAFile) {
  const ScratchDir dir;
  std::ofstream(dir.path() + "/inputs") << "not a directory";
  expectRun(program::run(dir), "", "panic: open ./inputs/day03_input: not a directory\n", 2);
}

TEST(Program, InputIsADirectory) {
  const ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/inputs/day03_input");
  expectRun(program::run(dir), "", "panic: read ./inputs/day03_input: is a directory\n", 2);
}

TEST(Program, InputIsASymbolicLinkLoop) {
  const ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/inputs");
  std::filesystem::create_symlink("day03_input", dir.path() + "/inputs/day03_input");
  expectRun(program::run(dir), "", "panic: open ./inputs/day03_input: too many levels of symbolic links\n", 2);
}

TEST(Program, InputIsNotReadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const ScratchDir dir;
  dir.writeInput("1*\n");
  std::filesystem::permissions(dir.path() + "/inputs/day03_input", std::filesystem::perms::none);
  expectRun(program::run(dir), "", "panic: open ./inputs/day03_input: permission denied\n", 2);
}

TEST(Program, StandardOutputFull) {
  program::Options options;
  options.stdoutMode = program::Stdout::DevFull;
  expectRun(program::runOn("1*\n", options), "", "panic: write /dev/stdout: no space left on device\n", 2);
}

TEST(Program, StandardOutputClosed) {
  program::Options options;
  options.stdoutMode = program::Stdout::Closed;
  expectRun(program::runOn("1*\n", options), "", "panic: write /dev/stdout: bad file descriptor\n", 2);
}

TEST(Program, ReaderGoneEndsByBrokenPipe) {
  program::Options options;
  options.stdoutMode = program::Stdout::ReaderGone;
  expectRun(program::runOn("1*\n", options), "", "", 128 + SIGPIPE);
}

}  // namespace
