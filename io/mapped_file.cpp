#include "io/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "io/output.h"
#include "schema/limits.h"

namespace io {

namespace {

// Mappings begin on this boundary, in the file and in memory, so that the kernel can map the
// page cache's large pieces whole.
constexpr std::size_t kMappingAlign = std::size_t{2} << 20;

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
std::size_t roundUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

// What a page of the mapping that cannot be read in means: the file shrank under it, or the
// device failed. Safe in a signal handler.
Failure badPage(int file, std::size_t size, std::string_view path) {
  return fileShrank(file, size) ? Failure::shrank(path) : Failure::system("read", path, EIO);
}

// What the SIGBUS handler needs to know of the mapping. A signal handler takes no arguments, so
// this is the one thing the program keeps outside the scope of main; it is set while a file is
// mapped and cleared with it.
struct BusGuard {
  const char* start = nullptr;  // the pages of the window mapped now
  std::size_t length = 0;
  int file = -1;
  std::size_t size = 0;  // the file's size when it was opened
  std::string_view path;
  struct sigaction previous {};
};
BusGuard busGuard;

// A SIGBUS at a page of the mapping is a page that cannot be read in: the file shrank under it,
// or the device failed. Any other is left to the action SIGBUS had before: restored here, it
// takes the fault when the instruction runs again, or the signal raised again by a process.
void onBus(int signal, siginfo_t* info, void* /*context*/) {
  const auto* address = static_cast<const char*>(info->si_addr);
  if (info->si_code > 0 && busGuard.start != nullptr && address >= busGuard.start &&
      address < busGuard.start + busGuard.length) {
    // panic() makes its message in place and writes it with writev(2): both safe here.
    panic(badPage(busGuard.file, busGuard.size, busGuard.path));
    ::_exit(2);
  }
  ::sigaction(SIGBUS, &busGuard.previous, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

// Installs the handler while the file is mapped, and puts back the action it found.
class Guard {
 public:
  Guard(int file, std::size_t size, std::string_view path) {
    busGuard.file = file;
    busGuard.size = size;
    busGuard.path = path;
    struct sigaction action {};
    action.sa_sigaction = onBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &busGuard.previous);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() {
    ::sigaction(SIGBUS, &busGuard.previous, nullptr);
    busGuard.start = nullptr;
  }
};

// One window: file bytes [from, to) mapped at a 2 MiB boundary, and zero pages after them.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { unmap(); }

  // Maps file bytes [from, to), `from` on the mapping boundary; returns 0, or the error code of
  // the mapping that failed.
  int map(int file, std::size_t from, std::size_t to) {
    unmap();
    const std::size_t fileBytes = roundUp(to - from, pageSize());
    length_ = fileBytes + roundUp(schema::kReadPast, pageSize()) + kMappingAlign;
    reserved_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved_ == MAP_FAILED) {
      reserved_ = nullptr;
      return errno;
    }
    char* const reserved = static_cast<char*>(reserved_);
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(reserved) % kMappingAlign;
    char* const aligned = misaligned == 0 ? reserved : reserved + (kMappingAlign - misaligned);
    if (::mmap(aligned, fileBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, file, static_cast<off_t>(from)) == MAP_FAILED) {
      const int error = errno;
      unmap();
      return error;
    }
    bytes_ = aligned;
    from_ = from;
    busGuard.start = aligned;
    busGuard.length = fileBytes;
    return 0;
  }

  // The mapped byte at file offset `at`.
  [[nodiscard]] const char* at(std::size_t offset) const { return bytes_ + (offset - from_); }

 private:
  void unmap() {
    if (reserved_ != nullptr) ::munmap(reserved_, length_);
    reserved_ = nullptr;
    busGuard.start = nullptr;
  }

  void* reserved_ = nullptr;
  std::size_t length_ = 0;
  const char* bytes_ = nullptr;
  std::size_t from_ = 0;
};

// What paging in found.
enum class PageIn { Done, Unsupported, Fault, Failed };

PageIn pageIn(const char* at, std::size_t length, int& error) {
#ifdef MADV_POPULATE_READ
  for (;;) {
    if (::madvise(const_cast<char*>(at), length, MADV_POPULATE_READ) == 0) return PageIn::Done;
    switch (errno) {
      case EINTR:
      case EAGAIN: continue;
      // A kernel without MADV_POPULATE_READ (before Linux 5.14): the pages come in as they are
      // read, and the SIGBUS guard reports a page that cannot.
      case EINVAL:
      case ENOSYS: return PageIn::Unsupported;
      case EFAULT: return PageIn::Fault;  // a page that would raise SIGBUS
      default: error = errno; return PageIn::Failed;
    }
  }
#else
  static_cast<void>(at);
  static_cast<void>(length);
  static_cast<void>(error);
  return PageIn::Unsupported;
#endif
}

}  // namespace

Failure takeMapped(int file, std::size_t size, std::string_view path, const Take& take, bool& mapped) {
  const Guard guard(file, size, path);
  Window window;
  mapped = false;
  std::size_t from = 0;    // the first byte the taker still needs
  bool pagesFault = true;  // false where paging in ahead is not supported
  while (true) {
    const std::size_t start = from / kMappingAlign * kMappingAlign;
    const std::size_t end = std::min(size, start + kWindowBytes);
    if (const int error = window.map(file, start, end); error != 0) {
      // The first window may fail, and the file is then read instead; a later one stops the run.
      return mapped ? Failure::system("read", path, error) : Failure{};
    }
    mapped = true;
    std::size_t paged = start;  // the window's bytes paged in so far
    for (;;) {
      const std::size_t next = std::min(end, paged + kPageInBytes);
      int error = 0;
      PageIn result = pagesFault ? pageIn(window.at(paged), next - paged, error) : PageIn::Unsupported;
      if (result == PageIn::Unsupported) pagesFault = false;
      std::size_t upTo = next;
      if (result == PageIn::Fault || result == PageIn::Failed) {
        // The first page that cannot be read in: the bytes before it are taken first, so that a
        // row too long among them is the problem reported.
        upTo = paged;
        while (upTo < next && pageIn(window.at(upTo), std::min(pageSize(), next - upTo), error) == PageIn::Done) {
          upTo += std::min(pageSize(), next - upTo);
        }
      }
      const Taken taken =
          take(window.at(from), upTo - from, upTo == size && result != PageIn::Fault && result != PageIn::Failed);
      if (taken.failure.failed()) return taken.failure;
      if (result == PageIn::Failed) return Failure::system("read", path, error);
      if (result == PageIn::Fault) return badPage(file, size, path);
      from += taken.done;
      paged = next;
      if (next == size) {
        // A file that shrank within its last page reads as zeros there instead of faulting.
        return fileShrank(file, size) ? Failure::shrank(path) : Failure{};
      }
      if (next == end) break;  // on to the next window, from where the taker stands
    }
  }
}

}  // namespace io
