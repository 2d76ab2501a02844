#pragma once

// Where the reader meets the walk: the input, as it is read, taken into the summation.

#include <string_view>

#include "io/reader.h"
#include "schema/summation.h"

namespace intake {

// Takes the input into `summation`, as far as it has come: a row that does not fit the line
// buffer stops it with "read PATH: line N does not fit the 65536-byte line buffer".
io::Take takeInto(schema::Summation& summation, std::string_view path);

}  // namespace intake
