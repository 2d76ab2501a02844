#pragma once

#include <string_view>

#include "io/failure.h"

namespace io {

// Writes all of `text` to `file`, retrying short and interrupted writes; a failure reads
// "write NAME: cause".
Failure writeAll(int file, std::string_view text, std::string_view name);

// Writes "panic: MESSAGE" and a line feed to standard error in one write and returns the exit
// status of a stopped run, 2. Allocates nothing, so it also serves when memory has run out.
int panic(const Failure& failure);

}  // namespace io
