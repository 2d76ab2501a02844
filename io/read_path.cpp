#include "io/read_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "io/address_sanitizer.h"
#include "schema/limits.h"

namespace io {

namespace {

// The input is handed over after each this many bytes (and at its end), not after every read: a
// pipe that delivers a byte at a time would otherwise have the row in progress looked at again
// for each byte.
constexpr std::size_t kTakeEvery = std::size_t{64} << 10;

// What the buffer may hold before a read: the bytes the taker keeps (the walk keeps at most three
// rows) and up to kTakeEvery not yet handed over; then room for one more piece, and for the bytes
// the walk may read past the end.
constexpr std::size_t kKept = 3 * schema::kLineBuffer + kTakeEvery;
constexpr std::size_t kCapacity = kKept + kReadPiece + schema::kReadPast;

// The read buffer. In AddressSanitizer builds every byte past the input and its kReadPast
// readable bytes is marked out of bounds while the input is taken, so a read past them is
// reported like a heap overflow; the bytes before the front are outside the allocation anyway.
class ReadBuffer {
 public:
  [[nodiscard]] char* data() { return bytes_.get(); }

  // Clears the kReadPast bytes from `end`, which the walk may read past the input, and marks the
  // rest out of bounds.
  void guardFrom(std::size_t end) {
    std::memset(bytes_.get() + end, 0, schema::kReadPast);
    markOutOfBounds(bytes_.get() + end + schema::kReadPast, kCapacity - end - schema::kReadPast);
  }
  void unguard() { markInBounds(bytes_.get(), kCapacity); }

  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer() { unguard(); }

 private:
  // Not cleared: each byte is written by a read before it is taken, but for the kReadPast after
  // the input, which guardFrom clears.
  std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(kCapacity);
};

}  // namespace

Failure readInput(const ReadSome& readSome, const Take& take) {
  ReadBuffer buffer;
  std::size_t held = 0;   // the bytes in the buffer, from its front
  std::size_t fresh = 0;  // of them, the ones not yet handed over
  for (;;) {
    const Piece piece = readSome(buffer.data() + held, std::min(kReadPiece, kCapacity - schema::kReadPast - held));
    held += piece.bytes;
    fresh += piece.bytes;
    const bool atEnd = piece.bytes == 0 && !piece.failure.failed();
    if (!atEnd && !piece.failure.failed() && fresh < kTakeEvery) continue;

    buffer.guardFrom(held);
    const Taken taken = take(buffer.data(), held, atEnd);
    buffer.unguard();
    // A row that does not fit, among the bytes that came before a failed read, comes first.
    if (taken.failure.failed()) return taken.failure;
    if (piece.failure.failed() || atEnd) return piece.failure;
    held -= taken.done;
    std::memmove(buffer.data(), buffer.data() + taken.done, held);
    fresh = 0;
  }
}

Failure readStream(int file, std::size_t sizeAtOpen, std::string_view path, const Take& take) {
  std::size_t read = 0;
  const ReadSome readSome = [&](char* into, std::size_t most) -> Piece {
    for (;;) {
      const ssize_t got = ::read(file, into, most);
      if (got > 0) {
        read += static_cast<std::size_t>(got);
        return {static_cast<std::size_t>(got), {}};
      }
      if (got == 0) return {0, read < sizeAtOpen && fileShrank(file, sizeAtOpen) ? Failure::shrank(path) : Failure{}};
      if (errno != EINTR) return {0, Failure::system(Failure::Operation::Read, path, errno)};
    }
  };
  return readInput(readSome, take);
}

}  // namespace io
