#include "io/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace io {

namespace {

// The most bytes a row may have before its line feed, a carriage return included.
constexpr std::size_t kMaxRowBytes = kLineBuffer - 1;

schema::Row withoutCarriageReturn(const char* start, std::size_t length) {
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, length};
}

Failure tooLong(std::string_view path, std::size_t line) {
  Failure text;
  text.append("read ").append(path).append(": line ").append(std::to_string(line));
  text.append(" does not fit the ").append(std::to_string(kLineBuffer)).append("-byte line buffer");
  return text;
}

// Makes room for at least one more byte. Growing may move the bytes; the rows found so far are
// then moved along with them.
void growBytes(Input& input) {
  const auto oldBase = reinterpret_cast<std::uintptr_t>(input.bytes.data());
  input.bytes.reserve(input.bytes.size() + 1);
  const auto newBase = reinterpret_cast<std::uintptr_t>(input.bytes.data());
  if (newBase == oldBase) return;
  for (schema::Row& row : input.lines) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(row.data()) - oldBase;
    row = schema::Row(input.bytes.data() + offset, row.size());
  }
}

}  // namespace

Failure openInput(std::string_view path, int& file) {
  const std::string name(path);
  do {
    file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  return file < 0 ? failure("open", path, errno) : Failure{};
}

CloseOnExit::~CloseOnExit() { ::close(file_); }

Failure readRows(const ReadSome& readSome, std::size_t sizeHint, std::string_view path, Input& input) {
  schema::PageArray<char>& bytes = input.bytes;
  // One byte more than expected, so that the read that finds the end needs no room of its own.
  bytes.reserve(sizeHint + 1);
  if (sizeHint > 0) bytes.prefault();
  // Room for rows averaging 32 bytes, so that schemas of ordinary width never move the row list.
  input.lines.reserve(sizeHint / 32 + 1);
  std::size_t rowStart = 0;  // where the row being read begins
  for (;;) {
    if (bytes.size() == bytes.capacity()) growBytes(input);
    const std::size_t scanFrom = bytes.size();
    const std::size_t most = std::min(bytes.capacity() - scanFrom, kReadPiece);
    bytes.resize(scanFrom + most);
    const long got = readSome(bytes.data() + scanFrom, most);
    bytes.resize(scanFrom + static_cast<std::size_t>(std::max(got, 0L)));
    if (got < 0) return failure("read", path, static_cast<int>(-got));
    if (got == 0) break;

    const char* const data = bytes.data();
    const char* const end = data + bytes.size();
    for (const char* at = data + scanFrom;;) {
      const auto* lineFeed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      if (lineFeed == nullptr) break;
      const auto length = static_cast<std::size_t>(lineFeed - data) - rowStart;
      if (length > kMaxRowBytes) return tooLong(path, input.lines.size() + 1);
      input.lines.push_back(withoutCarriageReturn(data + rowStart, length));
      rowStart += length + 1;
      at = lineFeed + 1;
    }
    if (bytes.size() - rowStart > kMaxRowBytes) return tooLong(path, input.lines.size() + 1);
  }
  if (bytes.size() > rowStart)
    input.lines.push_back(withoutCarriageReturn(bytes.data() + rowStart, bytes.size() - rowStart));
  return {};
}

Failure readRows(int file, std::string_view path, Input& input) {
  struct stat status {};
  const std::size_t sizeHint =
      ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) : 0;
  const ReadSome readFile = [file](char* into, std::size_t most) -> long {
    for (;;) {
      const ssize_t got = ::read(file, into, most);
      if (got >= 0) return got;
      if (errno != EINTR) return -errno;
    }
  };
  return readRows(readFile, sizeHint, path, input);
}

}  // namespace io
