/*
 * Adapts the summation to the reader's callback: the closure holds `summation` by reference and
 * `path` as a view, so both must outlive it.
 */
#include "intake.h"

namespace intake {

io::Take takeInto(schema::Summation& summation, std::string_view path) {
  return [&summation, path](const char* text, std::size_t available, bool atEnd) -> io::Taken {
    const std::size_t tooLong = summation.advance(text, available, atEnd);
    if (tooLong != 0) return {0, io::Failure::rowTooLong(path, tooLong)};
    return {summation.release(), {}};
  };
}

}  // namespace intake
