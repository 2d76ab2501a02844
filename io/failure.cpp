/*
 * Renders a structured failure as one line of text inside a fixed buffer. The constructor appends
 * the operation, the path and then the cause, and both append overloads end in the same bounded
 * copy, so no step allocates or writes past the buffer. System codes get their wording from a
 * table of literals, whose views stay valid for the whole run.
 */
#include "io/failure.h"

#include <algorithm>
#include <cerrno>

#include "schema/limits.h"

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

std::string_view operationName(Failure::Operation operation) {
  switch (operation) {
    case Failure::Operation::Open: return "open";
    case Failure::Operation::Read: return "read";
    case Failure::Operation::Write: return "write";
  }
  // Reached only by a value that is none of the enumerators; without a default case, compilers can
  // warn when a new operation is not handled above.
  return "";
}

Message::Message(const Failure& failure) {
  append(operationName(failure.operation));
  append(" ");
  append(failure.path);
  append(": ");
  switch (failure.cause) {
    case Failure::Cause::None: append("no error"); break;
    case Failure::Cause::System:
      append(causeText(failure.error));
      if (causeText(failure.error) == "unknown error") {
        append(" ");
        // The number is printed by its magnitude, since the overload takes an unsigned value: -5
        // gives "unknown error 5".
        append(static_cast<std::size_t>(failure.error < 0 ? -failure.error : failure.error));
      }
      break;
    case Failure::Cause::Shrank: append("file shrank while it was read"); break;
    case Failure::Cause::RowTooLong:
      append("line ");
      append(failure.line);
      append(" does not fit the ");
      append(schema::kLineBuffer);
      append("-byte line buffer");
      break;
  }
}

void Message::append(std::string_view part) {
  // Copies only what still fits: with 4350 of 4352 bytes used, a 5-byte part adds 2, and later
  // parts add nothing.
  const std::size_t length = std::min(part.size(), sizeof bytes_ - size_);
  std::copy_n(part.data(), length, bytes_ + size_);
  size_ += length;
}

void Message::append(std::size_t number) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615.
  char digits[20];
  std::size_t count = 0;
  // Digits come out lowest first, so they are stored from the back: 305 fills indexes 19, 18 and
  // 17, and the view starts at 20 - 3 = 17. Testing after the first digit makes zero print as "0".
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  append(std::string_view(digits + sizeof digits - count, count));
}

}  // namespace io
