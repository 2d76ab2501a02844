#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "program.h"
#include "reference.h"

namespace {

using program::Result;
using program::ScratchDir;

void expectRun(const Result& got, const std::string& out, const std::string& err, int status, const char* why = "") {
  EXPECT_EQ(got.out, out) << why;
  EXPECT_EQ(got.err, err) << why;
  EXPECT_EQ(got.status, status) << why;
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
  // Files whose size is a whole number of pages end with no byte of the mapping after them.
  const std::string pageRows = std::string(4094, '.') + "7*" + std::string(4095, '.') + "\n";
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
      {std::string(4093, '.') + "*12", "The total sum is: 12\n", "a page-sized file ending in a number"},
      {pageRows, "The total sum is: 7\n", "two pages"},
  };
  for (const FileCase& c : cases) {
    expectRun(program::runOn(c.bytes), c.out, "", 0, c.why);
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

struct FailureCase {
  const char* why;
  std::function<void(const ScratchDir&)> setUp;  // makes the input, or what stands for it
  program::Stdout stdoutMode;
  std::string err;
  int status;
};

TEST(Program, OpenAndOutputFailures) {
  const auto input = [](const ScratchDir& dir) { dir.writeInput("1*\n"); };
  const std::vector<FailureCase> cases = {
      {"no input", [](const ScratchDir&) {}, program::Stdout::File,
       "panic: open ./inputs/day03_input: no such file or directory\n", 2},
      {"inputs is a file", [](const ScratchDir& dir) { std::ofstream(dir.path() + "/inputs") << "not a directory"; },
       program::Stdout::File, "panic: open ./inputs/day03_input: not a directory\n", 2},
      {"the input is a directory",
       [](const ScratchDir& dir) { std::filesystem::create_directories(dir.path() + "/inputs/day03_input"); },
       program::Stdout::File, "panic: read ./inputs/day03_input: is a directory\n", 2},
      {"a loop of symbolic links",
       [](const ScratchDir& dir) {
         std::filesystem::create_directories(dir.path() + "/inputs");
         std::filesystem::create_symlink("day03_input", dir.path() + "/inputs/day03_input");
       },
       program::Stdout::File, "panic: open ./inputs/day03_input: too many levels of symbolic links\n", 2},
      {"standard output is full", input, program::Stdout::DevFull,
       "panic: write /dev/stdout: no space left on device\n", 2},
      {"standard output is closed", input, program::Stdout::Closed, "panic: write /dev/stdout: bad file descriptor\n",
       2},
      {"the reader has gone: the broken-pipe signal", input, program::Stdout::ReaderGone, "", 128 + SIGPIPE},
  };
  for (const FailureCase& c : cases) {
    const ScratchDir dir;
    c.setUp(dir);
    program::Options options;
    options.stdoutMode = c.stdoutMode;
    expectRun(program::run(dir, options), "", c.err, c.status, c.why);
  }
}

}  // namespace
