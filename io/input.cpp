#include "io/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "schema/kernels.h"

namespace io {

namespace {

// The read path hands the input over after each this many bytes (and at its end), not after
// every read: a pipe that delivers a byte at a time would otherwise have the row in progress
// looked at again for each byte.
constexpr std::size_t kTakeEvery = std::size_t{64} << 10;

// The read path's first buffer holds the expected size up to this much, and grows from there:
// a large file that turns out to be refused early needs no buffer of its size.
constexpr std::size_t kFirstRoom = std::size_t{64} << 20;

Failure shrank(std::string_view path) {
  Failure text;
  text.append("read ").append(path).append(": file shrank while it was read");
  return text;
}

// Whether `file` is now shorter than `size` bytes. Safe in a signal handler.
bool fileShrank(int file, std::size_t size) {
  struct stat status {};
  return ::fstat(file, &status) == 0 && status.st_size >= 0 && static_cast<std::size_t>(status.st_size) < size;
}

// What the SIGBUS handler needs to know of the mapping. A signal handler takes no arguments, so
// this is the one thing the program keeps outside the scope of main; it is set while a mapping
// is held and cleared with it.
struct BusGuard {
  const char* start = nullptr;  // the mapped file's pages
  std::size_t length = 0;
  int file = -1;
  std::size_t size = 0;  // the file's size when it was mapped
  char shrankMessage[256] = {};
  std::size_t shrankLength = 0;
  char ioMessage[256] = {};
  std::size_t ioLength = 0;
};
BusGuard busGuard;

// "panic: FAILURE\n", as panic() writes it, into a fixed buffer the handler can write from.
std::size_t composePanic(std::string_view failure, char (&into)[256]) {
  const std::string line = "panic: " + std::string(failure) + "\n";
  const std::size_t length = std::min(line.size(), sizeof into);
  std::memcpy(into, line.data(), length);
  return length;
}

// A SIGBUS at a page of the mapping is a page that cannot be read in: the file shrank under it,
// or the device failed. Anything else is left to the default action: SA_RESETHAND has restored
// it, so a fault happens again and a signal sent by a process is raised again.
void onBus(int signal, siginfo_t* info, void* /*context*/) {
  const auto* address = static_cast<const char*>(info->si_addr);
  if (info->si_code > 0 && busGuard.start != nullptr && address >= busGuard.start &&
      address < busGuard.start + busGuard.length) {
    const bool shrank = fileShrank(busGuard.file, busGuard.size);
    const char* message = shrank ? busGuard.shrankMessage : busGuard.ioMessage;
    std::size_t left = shrank ? busGuard.shrankLength : busGuard.ioLength;
    while (left > 0) {
      const ssize_t wrote = ::write(STDERR_FILENO, message, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      message += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    ::_exit(2);
  }
  if (info->si_code <= 0) ::raise(signal);
}

void guardMapping(const char* start, std::size_t length, int file, std::size_t size, std::string_view path) {
  busGuard.start = start;
  busGuard.length = length;
  busGuard.file = file;
  busGuard.size = size;
  busGuard.shrankLength = composePanic(shrank(path), busGuard.shrankMessage);
  busGuard.ioLength = composePanic(failure("read", path, EIO), busGuard.ioMessage);
  struct sigaction action {};
  action.sa_sigaction = onBus;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

void unguardMapping() {
  ::signal(SIGBUS, SIG_DFL);
  busGuard.start = nullptr;
}

// Pages in [at, at + length) of the mapping of `file`, so that a page that cannot be read in is
// reported here, in file order, rather than as SIGBUS later.
Failure pageIn(const char* at, std::size_t length, int file, std::size_t size, std::string_view path) {
#ifdef MADV_POPULATE_READ
  for (;;) {
    if (::madvise(const_cast<char*>(at), length, MADV_POPULATE_READ) == 0) return {};
    switch (errno) {
      case EINTR:
      case EAGAIN: continue;
      // A kernel without MADV_POPULATE_READ (before Linux 5.14): the pages come in as they are
      // read, and the SIGBUS guard reports a page that cannot.
      case EINVAL:
      case ENOSYS: return {};
      // A page that would raise SIGBUS.
      case EFAULT: return fileShrank(file, size) ? shrank(path) : failure("read", path, EIO);
      default: return failure("read", path, errno);
    }
  }
#else
  static_cast<void>(at);
  static_cast<void>(length);
  static_cast<void>(file);
  static_cast<void>(size);
  static_cast<void>(path);
  return {};
#endif
}

std::size_t roundUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

}  // namespace

Failure openInput(std::string_view path, int& file) {
  const std::string name(path);
  do {
    file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  return file < 0 ? failure("open", path, errno) : Failure{};
}

CloseOnExit::~CloseOnExit() { ::close(file_); }

Take takeInto(schema::Summation& summation, std::string_view path) {
  return [&summation, path](const char* text, std::size_t available, bool atEnd) {
    const std::size_t tooLong = summation.advance(text, available, atEnd);
    return tooLong == 0 ? Failure{} : rowTooLong(path, tooLong);
  };
}

HeldInput::~HeldInput() {
  if (mapping_ != nullptr) {
    unguardMapping();
    ::munmap(mapping_, mappedBytes_);
  }
}

Failure readInput(const ReadSome& readSome, std::size_t sizeHint, std::string_view path, PageArray<char>& bytes,
                  const Take& take) {
  bytes.reserve(std::min(sizeHint, kFirstRoom) + kReadPiece + schema::kReadPast);
  std::size_t held = 0;
  std::size_t taken = 0;
  for (;;) {
    bytes.resize(held + kReadPiece + schema::kReadPast);
    const long got = readSome(bytes.data() + held, kReadPiece);
    const std::size_t delivered = got > 0 ? static_cast<std::size_t>(got) : 0;
    held += delivered;
    bytes.resize(held + schema::kReadPast);
    if (got < 0) {
      // A row that does not fit, among the bytes that came before the failure, comes first.
      const Failure before = take(bytes.data(), held, false);
      return before.empty() ? failure("read", path, static_cast<int>(-got)) : before;
    }
    if (got == 0 || held - taken >= kTakeEvery) {
      Failure failed = take(bytes.data(), held, got == 0);
      if (!failed.empty() || got == 0) return failed;
      taken = held;
    }
  }
}

bool mapInput(int file, std::size_t size, std::string_view path, HeldInput& held) {
  // The file's pages, then zero pages for the bytes the walk may read past its end: the range is
  // reserved first and the file mapped over its start.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t fileBytes = roundUp(size, page);
  const std::size_t reserved = fileBytes + roundUp(schema::kReadPast, page);
  void* const base = ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return false;
  if (::mmap(base, fileBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, file, 0) == MAP_FAILED) {
    ::munmap(base, reserved);
    return false;
  }
  held.mapping_ = base;
  held.mappedBytes_ = reserved;
  guardMapping(static_cast<const char*>(base), fileBytes, file, size, path);
  return true;
}

Failure holdInput(int file, std::string_view path, HeldInput& held, const Take& take) {
  struct stat status {};
  const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  const auto size = regular && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  if (size > 0 && mapInput(file, size, path, held)) {
    const char* const text = static_cast<const char*>(held.mapping_);
    for (std::size_t paged = 0; paged < size;) {
      const std::size_t next = std::min(size, paged + kPageInPiece);
      Failure failed = pageIn(text + paged, next - paged, file, size, path);
      if (failed.empty()) failed = take(text, next, next == size);
      if (!failed.empty()) return failed;
      paged = next;
    }
    // A file that shrank within its last page reads as zeros there instead of faulting.
    return fileShrank(file, size) ? shrank(path) : Failure{};
  }

  // Anything that is not mapped is read.
  const ReadSome readFile = [file](char* into, std::size_t most) -> long {
    for (;;) {
      const ssize_t got = ::read(file, into, most);
      if (got >= 0) return got;
      if (errno != EINTR) return -errno;
    }
  };
  Failure failed = readInput(readFile, size, path, held.bytes, take);
  if (failed.empty() && regular && fileShrank(file, held.bytes.size() - schema::kReadPast)) return shrank(path);
  return failed;
}

}  // namespace io
