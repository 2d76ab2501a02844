#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace io {

// What a failed operation reports, as "operation path: cause"; empty when it succeeded.
using Failure = std::string;

// The cause text of a system error code: fixed lower-case wording of this program's own, so that
// messages read the same whatever C library the program runs on.
std::string_view causeText(int error);

// "operation path: cause" for a system error code.
Failure failure(std::string_view operation, std::string_view path, int error);

// "read PATH: line N does not fit the 65536-byte line buffer", for row `line` counted from 1.
Failure rowTooLong(std::string_view path, std::size_t line);

}  // namespace io
