/*
 * Builds failure messages as owned strings, from a system error code or from the number of a row
 * that is too long. The cause wording is looked up in a fixed table of literals, and the callers
 * append it after the operation and the path. An empty string means success for this type, so both
 * builders always return some text.
 */
#include "io/causes.h"

#include <cerrno>

#include "schema/kernels.h"

namespace io {

std::string_view causeText(int error) {
  switch (error) {
    // Opening a file for reading.
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    case ENOTDIR: return "not a directory";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "file name too long";
    case EMFILE: return "too many open files";
    case ENFILE: return "too many open files in system";
    case ENOMEM: return "cannot allocate memory";
    case EIO: return "input/output error";
    case EPERM: return "operation not permitted";
    // Reading it, and writing the result.
    case EISDIR: return "is a directory";
    case EINVAL: return "invalid argument";
    case EBADF: return "bad file descriptor";
    case EFAULT: return "bad address";
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a case for it as well would not
    // compile.
    case EAGAIN: return "resource temporarily unavailable";
    case ENXIO: return "no such device or address";
    case ENODEV: return "no such device";
    case EOVERFLOW: return "value too large for defined data type";
    case ETXTBSY: return "text file busy";
    case EROFS: return "read-only file system";
    case ENOSPC: return "no space left on device";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EPIPE: return "broken pipe";
    case ECONNRESET: return "connection reset by peer";
    case ETIMEDOUT: return "connection timed out";
    case ESTALE: return "stale file handle";
    default: return "unknown error";
  }
}

Failure failure(std::string_view operation, std::string_view path, int error) {
  Failure text;
  text.append(operation).append(" ").append(path).append(": ").append(causeText(error));
  // The comparison relies on the exact text of the default case above, so the two must change
  // together. A code outside the table, say 9999, ends in "unknown error 9999", which keeps the
  // number for diagnosis.
  if (causeText(error) == "unknown error") text.append(" ").append(std::to_string(error));
  return text;
}

Failure rowTooLong(std::string_view path, std::size_t line) {
  Failure text;
  text.append("read ").append(path).append(": line ").append(std::to_string(line));
  text.append(" does not fit the ").append(std::to_string(schema::kLineBuffer)).append("-byte line buffer");
  return text;
}

}  // namespace io
