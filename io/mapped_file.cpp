#include "io/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "schema/limits.h"

namespace io {

namespace {

// Mappings begin on this boundary, in the file and in memory, so that the kernel can map the
// page cache's large pieces whole.
constexpr std::size_t kMappingAlign = std::size_t{2} << 20;

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
std::size_t roundUp(std::size_t bytes, std::size_t step) { return (bytes + step - 1) / step * step; }

// What a page of the mapping that cannot be read in means: the file shrank under it, or the
// device failed.
Failure badPage(int file, std::size_t size, std::string_view path) {
  return fileShrank(file, size) ? Failure::shrank(path) : Failure::system(Failure::Operation::Read, path, EIO);
}

// What the SIGBUS handler needs to know of the mapping, and the first page it found lost. A
// signal handler takes no arguments, so this is the one thing the program keeps outside the scope
// of main; it is set while a file is mapped and cleared with it.
struct BusGuard {
  char* start = nullptr;  // the pages of the window mapped now
  std::size_t length = 0;
  std::size_t page = 0;  // the page size, which sysconf does not promise to give in a handler
  std::atomic<char*> lost{nullptr};
  struct sigaction previous {};
};
BusGuard busGuard;
static_assert(std::atomic<char*>::is_always_lock_free, "the handler sets `lost` with a plain store");

// A SIGBUS at a page of the mapping is a page that cannot be read in: the file shrank under it,
// or the device failed. The handler maps zero pages of the program's own over it and the rest of
// the window, notes the page and lets the read go on; the reader reports it once the taker is
// back. mmap(2) is not on POSIX's list of calls safe in a handler, but on Linux it is the bare
// system call. Any other SIGBUS is left to the action SIGBUS had before: restored here, it takes
// the fault when the instruction runs again, or the signal raised again by a process.
void onBus(int signal, siginfo_t* info, void* /*context*/) {
  char* const address = static_cast<char*>(info->si_addr);
  BusGuard& guard = busGuard;
  if (info->si_code > 0 && guard.start != nullptr && address >= guard.start && address < guard.start + guard.length) {
    char* const page = guard.start + static_cast<std::size_t>(address - guard.start) / guard.page * guard.page;
    const std::size_t bytes = static_cast<std::size_t>(guard.start + guard.length - page);
    if (::mmap(page, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      char* const before = guard.lost.load(std::memory_order_relaxed);
      if (before == nullptr || page < before) guard.lost.store(page, std::memory_order_relaxed);
      return;
    }
  }
  ::sigaction(SIGBUS, &guard.previous, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

// Whether text[0, bytes), from the start of a row, holds a row that cannot fit the line buffer:
// more than kMaxRowBytes bytes before a line feed, or before the end.
bool holdsRowTooLong(const char* text, std::size_t bytes) {
  const char* const end = text + bytes;
  for (const char* row = text; row < end;) {
    const void* lineFeed = std::memchr(row, '\n', static_cast<std::size_t>(end - row));
    const char* const rowEnd = lineFeed != nullptr ? static_cast<const char*>(lineFeed) : end;
    if (static_cast<std::size_t>(rowEnd - row) > schema::kMaxRowBytes) return true;
    row = rowEnd + 1;
  }
  return false;
}

// Installs the handler while the file is mapped, and puts back the action it found.
class Guard {
 public:
  Guard() {
    busGuard.page = pageSize();
    busGuard.lost = nullptr;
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

  // The mapped byte at file offset `offset`, and the file offset of a mapped byte.
  [[nodiscard]] const char* at(std::size_t offset) const { return bytes_ + (offset - from_); }
  [[nodiscard]] std::size_t offsetOf(const char* byte) const { return from_ + static_cast<std::size_t>(byte - bytes_); }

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
      // A kernel without MADV_POPULATE_READ (before Linux 5.14).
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

// The first page of file bytes [from, to) that cannot be read in, or `to`; `error` is set where
// paging in failed for a cause other than a lost page.
std::size_t firstBadPage(const Window& window, std::size_t from, std::size_t to, int& error) {
  for (std::size_t at = from; at < to; at += pageSize()) {
    if (pageIn(window.at(at), std::min(pageSize(), to - at), error) != PageIn::Done) return at;
  }
  return to;
}

}  // namespace

Failure takeMapped(int file, std::size_t size, std::string_view path, const Take& take, bool& mapped) {
  const Guard guard;
  Window window;
  mapped = false;
  std::size_t from = 0;  // the first byte the taker still needs
  bool pagesIn = true;   // false where paging in ahead is not supported
  for (;;) {
    const std::size_t start = from / kMappingAlign * kMappingAlign;
    const std::size_t end = std::min(size, start + kWindowBytes);
    if (const int error = window.map(file, start, end); error != 0) {
      // The first window may fail, and the file is then read instead; a later one stops the run.
      if (!mapped) return {};
      return Failure::system(Failure::Operation::Read, path, error);
    }
    mapped = true;
    for (std::size_t paged = start; paged < end;) {
      const std::size_t next = std::min(end, paged + kPageInBytes);
      int error = 0;
      // Without paging in ahead (kernels before 5.14), the pages come in as the taker reads them,
      // and the guard notes one that cannot, as it does a page lost after it was paged in.
      const PageIn result = pagesIn ? pageIn(window.at(paged), next - paged, error) : PageIn::Unsupported;
      pagesIn = result != PageIn::Unsupported;
      // The bytes up to the first page that cannot be read in are taken first, so that a row
      // too long among them is the problem reported; none past the file's end as it stands now,
      // since the page at the cut reads as zeros there.
      std::size_t upTo = next;
      if (result == PageIn::Fault || result == PageIn::Failed) {
        error = 0;
        upTo = firstBadPage(window, paged, next, error);
        if (upTo < next) upTo = std::clamp(sizeNow(file), from, upTo);
      }
      const Taken taken = take(window.at(from), upTo - from, upTo == size && busGuard.lost == nullptr);
      if (char* const lost = busGuard.lost; lost != nullptr) {
        // A page was lost while the taker read: the bytes from it on, and those past the file's
        // end as it stands now, were zeros of no file, so a row too long that the taker found
        // stands only if the bytes before them hold one.
        const std::size_t kept = std::clamp(std::min(window.offsetOf(lost), sizeNow(file)), from, upTo);
        const bool rowTooLong = taken.failure.failed() && holdsRowTooLong(window.at(from), kept - from);
        return rowTooLong ? taken.failure : badPage(file, size, path);
      }
      if (taken.failure.failed()) return taken.failure;
      if (error != 0) return Failure::system(Failure::Operation::Read, path, error);
      if (upTo < next) return badPage(file, size, path);
      from += taken.done;
      paged = next;
    }
    if (end == size) {
      // A file that shrank within its last page reads as zeros there instead of faulting.
      return fileShrank(file, size) ? Failure::shrank(path) : Failure{};
    }
  }
}

}  // namespace io
