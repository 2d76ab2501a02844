// A library preloaded into the program under test (LD_PRELOAD) that stands between it and the
// system calls it makes on its input and its standard output. Only the input is affected: the
// descriptors past the standard three, which for this program are the input alone, and the path
// of the input. Set by the test through the environment of the child:
//   FAULT_OPEN=EACCES|EOPNOTSUPP|EINTR  opening the input fails with EACCES or EOPNOTSUPP, or
//                                   once with EINTR
//   FAULT_READ_MOST=N               deliver at most N bytes per read: rows arrive split
//   FAULT_READ_EINTR=1              fail every other read with EINTR, before any byte is read
//   FAULT_READ_EIO_AFTER=N          fail reads with EIO once N bytes have been delivered
//   FAULT_TRUNCATE_AFTER_READ=N     truncate the input to N bytes right after its first read
//   FAULT_MMAP_FAIL=1               mapping the input fails (ENODEV): it is read instead
//   FAULT_MMAP_FAIL_AFTER=N         mapping the input fails with ENOMEM after its first N mappings
//   FAULT_TRUNCATE_AFTER_MAP=N      truncate the input to N bytes right after it is first mapped
//   FAULT_PAGE_IN_FAIL_AFTER=N      paging in the input's bytes past byte N fails as a bad page would
//   FAULT_PAGE_IN_UNSUPPORTED=1     paging in ahead fails with EINVAL, as on kernels before 5.14
//   FAULT_TRUNCATE_AFTER_PAGE_IN=N  truncate the input to N bytes right after its first bytes are
//                                   paged in, so that pages are lost while they are read
//   FAULT_PAGE_IN_RAISE=N           paging in the input sends the program signal N, as another
//                                   process would, while the input is mapped
//   FAULT_WRITE_MOST=N              standard output takes at most N bytes per write
//   FAULT_WRITE_EINTR=1             every other write to standard output fails with EINTR
//   FAULT_WRITE_ENOSPC=1            writes to standard output fail with ENOSPC
//   FAULT_WRITE_RAISE=N             writing to standard output raises signal N instead
//   FAULT_STDERR_EINTR=1            the first write to standard error fails with EINTR

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

long setting(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text == nullptr ? otherwise : std::strtol(text, nullptr, 10);
}

bool isSetting(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Truncates the file open as `fd` to the size that the setting `name` gives, if it gives one, the
// first time only: `done` keeps that it was.
void truncateOnce(const char* name, bool& done, int fd) {
  const long size = setting(name, -1);
  if (size < 0 || done) return;
  done = true;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0) std::abort();
  path[length] = '\0';
  if (::truncate(path, size) != 0) std::abort();
}

std::size_t delivered = 0;
bool interruptRead = true;
bool interruptWrite = true;
bool stderrInterrupted = false;
int mappings = 0;
bool openInterrupted = false;
bool truncatedAfterRead = false;
bool truncatedAfterMap = false;
bool truncatedAfterPageIn = false;
// The input's descriptor, kept when it is mapped.
int mappedFd = -1;
// The input's last mapping: where it is, and the file offset it begins at.
const char* mappedAt = nullptr;
long mappedFrom = 0;

}  // namespace

// The C library declares these with reserved parameter names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int open(const char* path, int flags, ...) {
  static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));  // NOLINT(clang-analyzer-valist.Uninitialized): set above
    va_end(arguments);
  }
  if (std::strstr(path, "day03_input") != nullptr) {
    for (const auto& [name, error] : {std::pair{"EACCES", EACCES}, std::pair{"EOPNOTSUPP", EOPNOTSUPP}}) {
      if (isSetting("FAULT_OPEN", name)) {
        errno = error;
        return -1;
      }
    }
    if (isSetting("FAULT_OPEN", "EINTR") && !openInterrupted) {
      openInterrupted = true;
      errno = EINTR;
      return -1;
    }
  }
  return realOpen(path, flags, mode);
}

// The same under its other name, which some callers use.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto realRead = real<ssize_t (*)(int, void*, size_t)>("read");
  if (fd <= STDERR_FILENO) return realRead(fd, buf, nbytes);
  if (setting("FAULT_READ_EINTR", 0) != 0) {
    interruptRead = !interruptRead;
    if (!interruptRead) {
      errno = EINTR;
      return -1;
    }
  }
  const long eioAfter = setting("FAULT_READ_EIO_AFTER", -1);
  if (eioAfter >= 0 && delivered >= static_cast<std::size_t>(eioAfter)) {
    errno = EIO;
    return -1;
  }
  const long most = setting("FAULT_READ_MOST", 0);
  if (most > 0 && nbytes > static_cast<size_t>(most)) nbytes = static_cast<size_t>(most);
  if (eioAfter >= 0 && delivered + nbytes > static_cast<std::size_t>(eioAfter)) {
    nbytes = static_cast<std::size_t>(eioAfter) - delivered;
  }
  const ssize_t got = realRead(fd, buf, nbytes);
  if (got > 0) delivered += static_cast<std::size_t>(got);
  truncateOnce("FAULT_TRUNCATE_AFTER_READ", truncatedAfterRead, fd);
  return got;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static const auto realMmap = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  if (fd <= STDERR_FILENO) return realMmap(addr, length, prot, flags, fd, offset);
  if (setting("FAULT_MMAP_FAIL", 0) != 0) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  if (const long after = setting("FAULT_MMAP_FAIL_AFTER", -1); after >= 0 && mappings++ >= after) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* const mapped = realMmap(addr, length, prot, flags, fd, offset);
  if (mapped != MAP_FAILED) {
    mappedAt = static_cast<const char*>(mapped);
    mappedFrom = offset;
    mappedFd = fd;
    truncateOnce("FAULT_TRUNCATE_AFTER_MAP", truncatedAfterMap, fd);
  }
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, length, prot, flags, fd, offset);
}

int madvise(void* addr, size_t length, int advice) {
  static const auto realMadvise = real<int (*)(void*, size_t, int)>("madvise");
#ifdef MADV_POPULATE_READ
  if (advice == MADV_POPULATE_READ && mappedAt != nullptr) {
    if (const long signal = setting("FAULT_PAGE_IN_RAISE", 0); signal != 0)
      ::kill(::getpid(), static_cast<int>(signal));
    if (setting("FAULT_PAGE_IN_UNSUPPORTED", 0) != 0) {
      errno = EINVAL;
      return -1;
    }
    const long failAfter = setting("FAULT_PAGE_IN_FAIL_AFTER", -1);
    const long end = mappedFrom + (static_cast<const char*>(addr) + length - mappedAt);
    if (failAfter >= 0 && end > failAfter) {
      errno = EFAULT;
      return -1;
    }
  }
  const int result = realMadvise(addr, length, advice);
  if (advice == MADV_POPULATE_READ && mappedAt != nullptr && result == 0) {
    truncateOnce("FAULT_TRUNCATE_AFTER_PAGE_IN", truncatedAfterPageIn, mappedFd);
  }
  return result;
#else
  return realMadvise(addr, length, advice);
#endif
}

ssize_t write(int fd, const void* buf, size_t nbytes) {
  static const auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd != STDOUT_FILENO) return realWrite(fd, buf, nbytes);
  if (const long signal = setting("FAULT_WRITE_RAISE", 0); signal != 0) ::raise(static_cast<int>(signal));
  if (setting("FAULT_WRITE_ENOSPC", 0) != 0) {
    errno = ENOSPC;
    return -1;
  }
  if (setting("FAULT_WRITE_EINTR", 0) != 0) {
    interruptWrite = !interruptWrite;
    if (!interruptWrite) {
      errno = EINTR;
      return -1;
    }
  }
  const long most = setting("FAULT_WRITE_MOST", 0);
  if (most > 0 && nbytes > static_cast<size_t>(most)) nbytes = static_cast<size_t>(most);
  return realWrite(fd, buf, nbytes);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  static const auto realWritev = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (fd == STDERR_FILENO && setting("FAULT_STDERR_EINTR", 0) != 0 && !stderrInterrupted) {
    stderrInterrupted = true;
    errno = EINTR;
    return -1;
  }
  return realWritev(fd, iov, iovcnt);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
