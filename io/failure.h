#pragma once

// Failures as data: what went wrong is kept as the operation, the path and a cause until it is
// reported, and Message alone turns it into text.

#include <cstddef>
#include <string_view>

namespace io {

struct Failure {
  enum class Operation { Open, Read, Write };
  enum class Cause {
    None,        // the operation succeeded
    System,      // a system error code, in `error`
    Shrank,      // the file ended before the size it had when it was opened
    RowTooLong,  // row `line` (counted from 1) does not fit the line buffer
  };

  Operation operation = Operation::Read;
  std::string_view path;  // must outlive the failure
  Cause cause = Cause::None;
  int error = 0;
  std::size_t line = 0;

  [[nodiscard]] bool failed() const { return cause != Cause::None; }

  static Failure system(Operation operation, std::string_view path, int error) {
    return {operation, path, Cause::System, error, 0};
  }
  static Failure shrank(std::string_view path) { return {Operation::Read, path, Cause::Shrank, 0, 0}; }
  static Failure rowTooLong(std::string_view path, std::size_t line) {
    return {Operation::Read, path, Cause::RowTooLong, 0, line};
  }
};

// The cause text of a system error code: fixed lower-case wording of this program's own, so that
// messages read the same whatever C library the program runs on.
std::string_view causeText(int error);

// The name of an operation in a failure's text: "open", "read" or "write".
std::string_view operationName(Failure::Operation operation);

// A failure's text, "operation path: cause", held in place: making it allocates nothing, so a
// failure can be reported when memory has run out. A path too long for it is cut short.
class Message {
 public:
  static constexpr std::size_t kCapacity = 4352;  // a path of PATH_MAX bytes and the longest cause

  explicit Message(const Failure& failure);
  [[nodiscard]] std::string_view text() const { return {bytes_, size_}; }

 private:
  void append(std::string_view part);
  void append(std::size_t number);

  char bytes_[kCapacity];
  std::size_t size_ = 0;
};

}  // namespace io
