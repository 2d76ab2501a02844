#include "io/output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace io {

Failure writeAll(int file, std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(file, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing and reports no error would repeat forever.
    if (wrote <= 0) return Failure::system(Failure::Operation::Write, name, wrote < 0 ? errno : EIO);
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

int panic(const Failure& failure) {
  constexpr std::string_view prefix = "panic: ";
  const Message message(failure);
  iovec parts[3] = {{const_cast<char*>(prefix.data()), prefix.size()},
                    {const_cast<char*>(message.text().data()), message.text().size()},
                    {const_cast<char*>("\n"), 1}};
  // Nothing more can be done if standard error cannot take the message either.
  while (::writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
  }
  return 2;
}

}  // namespace io
