#pragma once

// Runs the built program as a child process in a scratch directory and collects what it did.

#include <string>
#include <vector>

// Whether a run's memory is the program's own to limit and to measure: not in sanitized builds,
// whose runtimes reserve more address space than any limit here, nor under an emulator, whose own
// memory counts too.
#if ENGINE_SCHEMA_SANITIZED || ENGINE_SCHEMA_EMULATED
#define ENGINE_SCHEMA_MEMORY_MEASURED 0
#else
#define ENGINE_SCHEMA_MEMORY_MEASURED 1
#endif

namespace program {

enum class Stdout { File, Closed, DevFull, ReaderGone };

struct Options {
  std::vector<std::string> arguments;
  Stdout stdoutMode = Stdout::File;
  long addressSpaceLimit = 0;            // bytes; 0 for none
  std::string preload;                   // a library for LD_PRELOAD, or empty
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::vector<int> ignoredSignals;       // ignored when the program starts, as a shell's trap '' does
};

// Options that preload the fault library (tests/fault_io.cpp) with the given settings.
Options withFaults(std::vector<std::string> settings);

struct Result {
  std::string out;
  std::string err;
  int status = -1;   // exit status, or 128 + signal when a signal ended it
  long peakKiB = 0;  // the most memory it held resident
};

// A fresh directory that is removed with everything in it when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes inputs/day03_input with `bytes`, creating inputs/.
  void writeInput(const std::string& bytes) const;

 private:
  std::string path_;
};

Result run(const ScratchDir& dir, const Options& options = {});

// The program run on an input file holding `bytes`.
Result runOn(const std::string& bytes, const Options& options = {});

}  // namespace program
