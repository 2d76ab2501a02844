// A library preloaded into the program under test (LD_PRELOAD) that stands between it and read(2)
// for every descriptor past the standard three, which for this program is the input alone. Set
// by the test through the environment of the child:
//   FAULT_READ_MOST=N        deliver at most N bytes a call: rows arrive split across reads
//   FAULT_READ_EINTR=1       fail every other call with EINTR, before any byte is read
//   FAULT_READ_EIO_AFTER=N   fail with EIO once N bytes have been delivered

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

long setting(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text == nullptr ? otherwise : std::strtol(text, nullptr, 10);
}

std::size_t delivered = 0;
bool interruptNext = true;

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto realRead = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  if (fd <= STDERR_FILENO) return realRead(fd, buf, nbytes);
  if (setting("FAULT_READ_EINTR", 0) != 0) {
    interruptNext = !interruptNext;
    if (!interruptNext) {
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
  return got;
}
