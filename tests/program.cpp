#include "program.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace program {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "engine-schema-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::writeInput(const std::string& bytes) const {
  std::filesystem::create_directories(path_ + "/inputs");
  std::ofstream out(path_ + "/inputs/day03_input", std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Result run(const ScratchDir& dir, const Options& options) {
  const std::string outPath = dir.path() + "/stdout";
  const std::string errPath = dir.path() + "/stderr";
  int readerGone[2] = {-1, -1};
  if (options.stdoutMode == Stdout::ReaderGone) {
    if (::pipe(readerGone) != 0) throw std::runtime_error("pipe failed");
    ::close(readerGone[0]);
  }
  // A child's peak memory counts what it held as a copy of this process before its exec, so the
  // heap that earlier tests freed is handed back first.
  ::malloc_trim(0);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    switch (options.stdoutMode) {
      case Stdout::File: ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO); break;
      case Stdout::Closed: ::close(STDOUT_FILENO); break;
      case Stdout::DevFull: ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO); break;
      case Stdout::ReaderGone: ::dup2(readerGone[1], STDOUT_FILENO); break;
    }
    if (options.addressSpaceLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                         static_cast<rlim_t>(options.addressSpaceLimit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // In sanitized builds, the program's own signal actions are under test, not the sanitizer's.
    std::string sanitizerOptions = "handle_sigbus=0";
    if (!options.preload.empty()) {
      ::setenv("LD_PRELOAD", options.preload.c_str(), 1);
      // The sanitizer runtime then no longer loads first; that is harmless for a library that
      // only stands in for a few system calls.
      sanitizerOptions += ":verify_asan_link_order=0";
    }
    ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    for (const std::string& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
    // The default action for a broken pipe, whatever the test runner set.
    ::signal(SIGPIPE, SIG_DFL);
    for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
    // The emulator's words, split at blanks, then the program and its arguments.
    std::vector<std::string> words;
    std::istringstream emulator(ENGINE_SCHEMA_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.emplace_back(ENGINE_SCHEMA_BINARY);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (readerGone[1] >= 0) ::close(readerGone[1]);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
  }
  Result result;
  result.peakKiB = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  // An emulator says so when the program it runs dies by a signal; that line is not the program's.
  if (ENGINE_SCHEMA_EMULATED && result.err.starts_with("qemu: ")) result.err.erase(0, result.err.find('\n') + 1);
  return result;
}

Options withFaults(std::vector<std::string> settings) {
  Options options;
  options.preload = ENGINE_SCHEMA_FAULT_IO;
  options.environment = std::move(settings);
  return options;
}

Result runOn(const std::string& bytes, const Options& options) {
  const ScratchDir dir;
  dir.writeInput(bytes);
  return run(dir, options);
}

}  // namespace program
