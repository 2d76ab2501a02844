/*
 * Runs the built program as a child process and holds its standard output, standard error and exit
 * status to exact expected values. Input bytes go into a scratch directory made for one run, the
 * program starts there, and the collected result ends in one shared comparison. Plain inputs take
 * the short path through runOn; the table of failures to open, read and write prepares its own
 * directory, standard output and injected faults. Expected totals come from the reference model,
 * from the hand-checked files or from literals in the tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "grids.h"
#include "program.h"
#include "reference.h"

namespace {

using program::Result;
using program::ScratchDir;

// The three checks are non-fatal, so one failed run shows its output, message and status together,
// each with `why` to name the case.
void expectRun(const Result& got, const std::string& out, const std::string& err, int status, const char* why = "") {
  EXPECT_EQ(got.out, out) << why;
  EXPECT_EQ(got.err, err) << why;
  EXPECT_EQ(got.status, status) << why;
}

// A file that can't be opened gives an empty string and no error, so the caller has to check for
// that.
std::string sampleSchema() {
  std::ifstream in(ENGINE_SCHEMA_SAMPLE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Program, PrintsTheTotalOfTheSample) {
  const std::string sample = sampleSchema();
  // Without this stop, a missing sample would have the program and the reference model both run on
  // empty text, and their agreement would prove nothing about the sample.
  ASSERT_FALSE(sample.empty());
  const Result got = program::runOn(sample);
  expectRun(got, reference::runOn(sample).out, "", 0);
  // Position 0 means the output begins with this text, which pins the wording apart from what the
  // reference model prints.
  EXPECT_EQ(got.out.find("The total sum is: "), 0U);
}

TEST(Program, IgnoresItsArguments) {
  program::Options options;
  options.arguments = {"--help", "-v", "other/file"};
  expectRun(program::runOn("12*\n", options), "The total sum is: 12\n", "", 0);
}

TEST(Program, HandCheckedFiles) {
  // The exact output of the whole program, on every hand-checked file.
  for (const FileCase& c : handCheckedFiles()) {
    expectRun(program::runOn(c.bytes), "The total sum is: " + c.total + "\n", "", 0, c.why);
  }
}

TEST(Program, RefusesRowsThatDoNotFitTheLineBuffer) {
  const std::string row(65535, '.');
  const std::string message = " does not fit the 65536-byte line buffer\n";
  expectRun(program::runOn("1*\n" + row + "\r\n2*\n"), "", "panic: read ./inputs/day03_input: line 2" + message, 2);
  expectRun(program::runOn(row + ".\n"), "", "panic: read ./inputs/day03_input: line 1" + message, 2);
  expectRun(program::runOn("1*\n\n" + row + "."), "", "panic: read ./inputs/day03_input: line 3" + message, 2);
}

// A run's setting and what it must give. Without `faults`, the program runs as it is; with them,
// with the fault library preloaded (tests/fault_io.cpp) and those settings.
struct RunCase {
  const char* why;
  std::function<void(const ScratchDir&)> setUp;  // makes the input, or what stands for it
  // Only File creates the file that the output is read back from, so with the other modes `out`
  // has to be empty.
  program::Stdout stdoutMode;
  std::vector<std::string> faults;
  std::string out;
  std::string err;
  // An end by a signal counts as 128 plus its number: SIGPIPE, 13, gives 141.
  int status;
};

TEST(Program, OpenAndOutput) {
  const auto input = [](const ScratchDir& dir) { dir.writeInput("12*\n"); };
  const std::string sum = "The total sum is: 12\n";
  const auto file = program::Stdout::File;
  const std::vector<RunCase> cases = {
      {"no input",
       [](const ScratchDir&) {},
       file,
       {},
       "",
       "panic: open ./inputs/day03_input: no such file or directory\n",
       2},
      {"inputs is a file",
       [](const ScratchDir& dir) { std::ofstream(dir.path() + "/inputs") << "not a directory"; },
       file,
       {},
       "",
       "panic: open ./inputs/day03_input: not a directory\n",
       2},
      {"the input is a directory",
       [](const ScratchDir& dir) { std::filesystem::create_directories(dir.path() + "/inputs/day03_input"); },
       file,
       {},
       "",
       "panic: read ./inputs/day03_input: is a directory\n",
       2},
      {"a loop of symbolic links",
       [](const ScratchDir& dir) {
         std::filesystem::create_directories(dir.path() + "/inputs");
         // The relative target is looked up inside inputs/, so the link names itself and opening
         // it can never reach a file.
         std::filesystem::create_symlink("day03_input", dir.path() + "/inputs/day03_input");
       },
       file,
       {},
       "",
       "panic: open ./inputs/day03_input: too many levels of symbolic links\n",
       2},
      {"the input may not be read",
       input,
       file,
       {"FAULT_OPEN=EACCES"},
       "",
       "panic: open ./inputs/day03_input: permission denied\n",
       2},
      {"an open interrupted by a signal is retried", input, file, {"FAULT_OPEN=EINTR"}, sum, "", 0},
      {"a cause without a text of its own keeps its number",
       input,
       file,
       {"FAULT_OPEN=EOPNOTSUPP"},
       "",
       "panic: open ./inputs/day03_input: unknown error " + std::to_string(EOPNOTSUPP) + "\n",
       2},
      {"an interrupted write of the message is retried, whole",
       [](const ScratchDir&) {},
       file,
       {"FAULT_STDERR_EINTR=1"},
       "",
       "panic: open ./inputs/day03_input: no such file or directory\n",
       2},
      {"standard output is full",
       input,
       program::Stdout::DevFull,
       {},
       "",
       "panic: write /dev/stdout: no space left on device\n",
       2},
      {"standard output finds no space",
       input,
       file,
       {"FAULT_WRITE_ENOSPC=1"},
       "",
       "panic: write /dev/stdout: no space left on device\n",
       2},
      {"standard output is closed",
       input,
       program::Stdout::Closed,
       {},
       "",
       "panic: write /dev/stdout: bad file descriptor\n",
       2},
      {"short writes", input, file, {"FAULT_WRITE_MOST=1"}, sum, "", 0},
      {"interrupted writes", input, file, {"FAULT_WRITE_EINTR=1", "FAULT_WRITE_MOST=5"}, sum, "", 0},
      {"the reader has gone: the broken-pipe signal", input, program::Stdout::ReaderGone, {}, "", "", 128 + SIGPIPE},
      {"a raised SIGBUS ends the run by its default action",
       input,
       file,
       {"FAULT_WRITE_RAISE=" + std::to_string(SIGBUS)},
       "",
       "",
       128 + SIGBUS},
      {"and so does one sent while the input is mapped",
       input,
       file,
       {"FAULT_PAGE_IN_RAISE=" + std::to_string(SIGBUS)},
       "",
       "",
       128 + SIGBUS},
  };
  for (const RunCase& c : cases) {
    const ScratchDir dir;
    c.setUp(dir);
    // withFaults builds a whole new Options, so the output mode is set after it; set earlier, it
    // would be lost.
    program::Options options = c.faults.empty() ? program::Options{} : program::withFaults(c.faults);
    options.stdoutMode = c.stdoutMode;
    expectRun(program::run(dir, options), c.out, c.err, c.status, c.why);
  }
}

TEST(Program, LeavesTheActionsOfSignalsAsItFoundThem) {
  if (ENGINE_SCHEMA_EMULATED) GTEST_SKIP() << "qemu-user does not hand on a SIGBUS ignored when it starts";
  // A signal ignored when the program starts stays ignored to its end: SIGBUS raised at the write
  // changes nothing.
  program::Options options = program::withFaults({"FAULT_WRITE_RAISE=" + std::to_string(SIGBUS)});
  // An ignored signal stays ignored across exec, whereas a handler would be reset, so the program
  // really starts with SIGBUS ignored. The same raise under the default action ends the run with
  // 128 + SIGBUS in the table above.
  options.ignoredSignals = {SIGBUS};
  expectRun(program::runOn("12*\n", options), "The total sum is: 12\n", "", 0);
}

}  // namespace
