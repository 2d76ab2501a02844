#pragma once

// The walk over the rows of the schema, written once for every kernel. It goes through the text
// in one pass and classifies every byte once into bit masks, 64 at a time. Rows of one width go
// as one stream of bits (gridChunk); any other row goes through a ring of the last three rows
// (classifyRow, sumRow), which finds the row's end as it classifies it and sums the row once the
// row below it is classified. Either way a number's value is read from its digits only when it
// counts.
//
// What a target provides, as static functions of a type declared in an unnamed namespace of its
// kernel file (so that every instantiation has internal linkage and keeps the instruction set its
// file is compiled for; for the same reason this file calls compiler builtins of GCC and Clang
// rather than the inline functions of <bit> and <algorithm>):
//
// | hook                                                | needed | kernels            |
// |-----------------------------------------------------|--------|--------------------|
// | classify64(p, digits, symbols, lineFeeds, returns)  | yes    | scalar, sse2, avx2 |
// | shortSum64(p, first, lastDigits, digits)            | no     | sse2, avx2         |
//
// classify64 sets one bit per byte of the 64 at p, bit i for p[i]: in `digits` for '0' to '9', in
// `symbols` for the symbol bytes (schema/tokens.h), in `lineFeeds` for '\n', in `returns` for '\r'.
// shortSum64 is described where the walk takes it, at HasShortSum; without it, every counted
// number is read on its own.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "schema/kernels.h"
#include "schema/tokens.h"

namespace schema::walk {

// The window rule: a number counts when a symbol run starts at a column from one left of the
// number to one right of it, in its own row or the row above or below. So a run that starts at
// column c makes the columns c - 1, c and c + 1 near, and a number counts when one of its digits
// is near. `starts` are the run starts of one word of the three rows together, `before` and
// `after` those of the words beside it.
template <class Target>
inline std::uint64_t nearColumns(std::uint64_t before, std::uint64_t starts, std::uint64_t after) {
  return starts | (starts << 1) | (starts >> 1) | (before >> 63) | (after << 63);
}

// The classes of the 64 bytes at p (see classify64), of which only the first `left` are the
// text's: the line feeds past them are not taken, and `inText` marks the rest.
struct Block {
  std::uint64_t digits = 0;
  std::uint64_t symbols = 0;
  std::uint64_t lineFeeds = 0;
  std::uint64_t returns = 0;
  std::uint64_t inText = 0;
};

template <class Target>
inline Block classifyBlock(const char* p, std::size_t left) {
  Block block;
  Target::classify64(p, block.digits, block.symbols, block.lineFeeds, block.returns);
  block.inText = left < 64 ? (std::uint64_t{1} << left) - 1 : ~std::uint64_t{0};
  block.lineFeeds &= block.inText;
  return block;
}

// How many digits run back from column `last`, a digit, in a digit mask.
template <class Target>
inline std::size_t digitsEndingAt(const std::uint64_t* digits, std::size_t last) {
  std::size_t w = last / 64;
  // The columns at and below `last` that are not digits, moved to the top of the word.
  const std::uint64_t gaps = ~digits[w] << (63 - last % 64);
  if (gaps != 0) return static_cast<std::size_t>(__builtin_clzll(gaps));
  std::size_t count = last % 64 + 1;
  while (w > 0 && digits[w - 1] == ~std::uint64_t{0}) {
    --w;
    count += 64;
  }
  if (w > 0) count += static_cast<std::size_t>(__builtin_clzll(~digits[w - 1]));
  return count;
}

// The value of the `count` digits (1 to 8) that end just before `end`, read as one word; the 8
// bytes before `end` must be readable. Each byte & 0x0F is its digit; the bytes before the
// number are cleared, becoming leading zeros.
template <class Target>
inline std::uint64_t eightDigits(const char* end, std::size_t count) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, end - 8, 8);
  bytes &= 0x0F0F0F0F0F0F0F0FULL;
  bytes &= ~std::uint64_t{0} << (8 * (8 - count));
  return eightDigitValue(bytes);
}

// The value of the `count` digits (1 to 19) that end just before `end`; with `roomBefore`, the
// 24 bytes before `end` are readable.
template <class Target>
inline std::uint64_t valueOf(const char* end, std::size_t count, bool roomBefore) {
  if (std::endian::native == std::endian::little && roomBefore) {
    if (count <= 8) return eightDigits<Target>(end, count);
    const std::uint64_t low = eightDigits<Target>(end, 8);
    if (count <= 16) return eightDigits<Target>(end - 8, count - 8) * 100000000 + low;
    return (eightDigits<Target>(end - 16, count - 16) * 100000000 + eightDigits<Target>(end - 8, 8)) * 100000000 + low;
  }
  std::uint64_t value = 0;
  for (const char* digit = end - count; digit != end; ++digit) {
    value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
  }
  return value;
}

// A row's total of the numbers of up to 19 digits, as a 128-bit pair of words kept in registers.
struct RowSum {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

// Adds the number whose last digit is at bit `end` - 1 of `digits`, a mask of the columns at
// `columns`, which lie `offset` bytes into the text.
template <class Target>
inline void addNumber(WalkState& state, const char* columns, std::size_t offset, const std::uint64_t* digits,
                      std::size_t end, RowSum& sum) {
  const std::size_t count = digitsEndingAt<Target>(digits, end - 1);
  const char* const after = columns + end;
  if (count > 19) [[unlikely]] {
    state.wide.addDigits(std::string_view(after - count, count));
    return;
  }
  const std::uint64_t value = valueOf<Target>(after, count, offset + end >= 24);
  sum.low += value;
  sum.high += sum.low < value ? 1 : 0;
}

// A target may also offer Target::shortSum64(p, first, lastDigits, digits): the total of the
// numbers of one to three digits whose last digits are the bits of `lastDigits`, among the 64
// columns at p, all at once; `digits` is the digit mask of those columns. It may read the two
// bytes before p, except with `first`, where none are.
template <class Target>
concept HasShortSum = requires(const char* p, std::uint64_t bits) {
  { Target::shortSum64(p, true, bits, bits) } -> std::same_as<std::uint32_t>;
};

// Adds the numbers that count among consecutive 64-column words, a row's or a stream's, taken in
// order. All of a word is decided at once: adding a number's near digits to its digits carries
// out of it exactly when it has one, so the sum marks the column just past each number that
// counts. The carry runs on into the next word, through a number that crosses words; the caller
// gives one more word, of no digits, after the last that has any.
template <class Target>
class WordWalk {
 public:
  // `all` is the whole digit mask of the columns at `columns`, `offset` bytes into the text.
  WordWalk(WalkState& state, const char* columns, std::size_t offset, const std::uint64_t* all)
      : state_(state), columns_(columns), offset_(offset), all_(all) {}

  // Word w: `digits`, the digits of the numbers it may add, and `near` (nearColumns).
  [[gnu::always_inline]] void word(std::size_t w, std::uint64_t digits, std::uint64_t near) {
    std::uint64_t carried = 0;
    const bool carryOut = __builtin_add_overflow(digits, digits & near, &carried);
    const bool carryOn = __builtin_add_overflow(carried, std::uint64_t{carry_ ? 1U : 0U}, &carried);
    carry_ = carryOut || carryOn;
    const std::uint64_t ends = carried & ~digits;
    if constexpr (HasShortSum<Target>) {
      // One word behind: the last digits of a word's counted numbers are the columns just before
      // their ends, which may lie in the next word.
      if (started_) shortWord(w - 1, (endsBefore_ >> 1) | (ends << 63));
      started_ = true;
      endsBefore_ = ends;
    } else {
      for (std::uint64_t left = ends; left != 0; left &= left - 1) {
        addNumber<Target>(state_, columns_, offset_, all_, w * 64 + static_cast<std::size_t>(__builtin_ctzll(left)),
                          sum_);
      }
    }
  }

  // Adds what the words added to the walk's total.
  void finish() {
    state_.low += sum_.low;
    state_.high += sum_.high + (state_.low < sum_.low ? 1 : 0);
  }

 private:
  [[gnu::always_inline]] void shortWord(std::size_t v, std::uint64_t lastDigits) {
    // Digits with at least three digits before them: the last digits of the longer numbers.
    const std::uint64_t digits = all_[v];
    const std::uint64_t two = digits & ((digits << 1) | (digitsBefore_ >> 63));
    const std::uint64_t four = two & ((two << 2) | (twoBefore_ >> 62));
    digitsBefore_ = digits;
    twoBefore_ = two;
    if (lastDigits == 0) return;
    const std::uint64_t shortSum =
        Target::shortSum64(columns_ + v * 64, offset_ + v * 64 < 2, lastDigits & ~four, digits);
    sum_.low += shortSum;
    sum_.high += sum_.low < shortSum ? 1 : 0;
    for (std::uint64_t longs = lastDigits & four; longs != 0; longs &= longs - 1) {
      addNumber<Target>(state_, columns_, offset_, all_, v * 64 + static_cast<std::size_t>(__builtin_ctzll(longs)) + 1,
                        sum_);
    }
  }

  WalkState& state_;
  const char* columns_;
  std::size_t offset_;
  const std::uint64_t* all_;
  RowSum sum_;
  bool carry_ = false;
  bool started_ = false;
  std::uint64_t endsBefore_ = 0;
  std::uint64_t digitsBefore_ = 0;
  std::uint64_t twoBefore_ = 0;
};

// Adds the numbers of `row` that count, `above` and `below` being the rows beside it (the clear
// slot where there is none). The word after the row's last takes the carry of a number that ends
// the row.
template <class Target>
inline void sumRow(WalkState& state, const char* text, const ClassifiedRow& above, const ClassifiedRow& row,
                   const ClassifiedRow& below) {
  auto startsAt = [&](std::size_t w) { return above.starts[w] | row.starts[w] | below.starts[w]; };
  WordWalk<Target> walk(state, text + row.start, row.start, row.digits);
  std::uint64_t before = 0;
  std::uint64_t starts = startsAt(0);
  for (std::size_t w = 0; w <= row.words; ++w) {
    const std::uint64_t after = startsAt(w + 1);
    walk.word(w, row.digits[w], nearColumns<Target>(before, starts, after));
    before = starts;
    starts = after;
  }
  walk.finish();
}

// Rows of one width, each ended by a line feed alone (the usual schema), walked as one stream:
// column c of row i, counted from the row at `base`, is bit i x stride + c of the stream, where
// stride is the width and its line feed, so the rows above and below a bit are the same stream
// one stride before and after it. Classifies the rows from `base` while they are complete rows of
// `width` in text[0, available), at most `most` of them; then adds the numbers of all but the
// first and the last, which are there as their neighbours. Returns how many were complete.
template <class Target>
std::size_t gridChunk(WalkState& state, const char* text, std::size_t available, std::size_t base, std::size_t width,
                      std::size_t most) {
  const std::size_t stride = width + 1;
  std::uint64_t* const digits = state.gridDigits + 2;
  std::uint64_t* const stream = state.gridStarts;  // word w of the stream's run starts is stream[w + 2]
  const char* const columns = text + base;
  const std::size_t bytes = most * stride < available - base ? most * stride : available - base;
  // The line feeds of a word whose first one is at bit `phase`: one every stride. From one word
  // to the next the phase moves back by 64 bits, modulo the stride.
  std::uint64_t lineFeedsFrom[64];
  for (std::size_t phase = 64; phase-- > 0;) {
    lineFeedsFrom[phase] = (std::uint64_t{1} << phase) | (phase + stride < 64 ? lineFeedsFrom[phase + stride] : 0);
  }
  const std::size_t back = 64 % stride;
  std::size_t phase = width;  // the first row's line feed; 64 or more: none in this word
  std::size_t complete = 0;
  std::uint64_t symbolBefore = 0;
  std::uint64_t returnBefore = 0;  // bit 63: the byte before the word is a carriage return
  for (std::size_t w = 0; w * 64 < bytes; ++w) {
    const Block block = classifyBlock<Target>(columns + w * 64, bytes - w * 64);
    const std::uint64_t expected = (phase < 64 ? lineFeedsFrom[phase] : 0) & block.inText;
    // A row of another width, or one that ends in a carriage return, ends the stretch.
    const std::uint64_t wrong =
        (block.lineFeeds ^ expected) | ((expected >> 1) & block.returns) | (expected & (returnBefore >> 63));
    // A line feed parts rows: it starts no run, nor does the byte after it follow one.
    const std::uint64_t symbols = block.symbols & ~block.lineFeeds;
    digits[w] = block.digits;
    stream[w + 2] = symbols & ~((symbols << 1) | symbolBefore);
    symbolBefore = symbols >> 63;
    returnBefore = block.returns;
    if (wrong != 0) {
      const auto first = static_cast<std::size_t>(__builtin_ctzll(wrong));
      complete += static_cast<std::size_t>(__builtin_popcountll(expected & ((std::uint64_t{1} << first) - 1)));
      break;
    }
    complete += static_cast<std::size_t>(__builtin_popcountll(expected));
    phase = phase >= back ? phase - back : phase + stride - back;
  }
  if (complete < 3) return complete;

  // The run starts of each word with those of the rows above and below it, the words one stride
  // before and after: `strideWords` whole words and `strideBits` bits, reached from the two clear
  // words before the first. The shifts by 63 - bits after a shift by 1 are shifts by 64 - bits
  // that stay defined when bits is 0.
  const std::size_t strideWords = stride / 64;
  const std::size_t strideBits = stride % 64;
  auto startsNear = [&](std::size_t w) {
    const std::size_t up = w + 2 - strideWords;  // at least 1: w is never before the second row's word
    const std::size_t down = w + 2 + strideWords;
    const std::uint64_t above = ((stream[up - 1] >> 1) >> (63 - strideBits)) | (stream[up] << strideBits);
    const std::uint64_t below = (stream[down] >> strideBits) | ((stream[down + 1] << 1) << (63 - strideBits));
    return stream[w + 2] | above | below;
  };
  // The rows added: from the second row's first bit to the last but one's line feed.
  const std::size_t from = stride;
  const std::size_t to = (complete - 1) * stride;
  WordWalk<Target> walk(state, columns, base, digits);
  const std::size_t first = from / 64;
  const std::size_t last = (to - 1) / 64;
  std::uint64_t before = first > 0 ? startsNear(first - 1) : 0;
  std::uint64_t near = startsNear(first);
  auto step = [&](std::size_t w, std::uint64_t inRows) __attribute__((always_inline)) {
    const std::uint64_t after = startsNear(w + 1);
    walk.word(w, digits[w] & inRows, nearColumns<Target>(before, near, after));
    before = near;
    near = after;
  };
  // Only the first and the last word hold bits of the rows that are not added.
  const std::uint64_t fromFirst = ~std::uint64_t{0} << (from % 64);
  const std::uint64_t toLast = to % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to % 64)) - 1;
  if (first == last) {
    step(first, fromFirst & toLast);
  } else {
    step(first, fromFirst);
    for (std::size_t w = first + 1; w < last; ++w) step(w, ~std::uint64_t{0});
    step(last, toLast);
  }
  walk.word(last + 1, 0, 0);
  walk.finish();
  return complete;
}

// Walks rows of one width with gridChunk from the row at `base` for as long as they last, a
// chunk after another, each chunk's last two rows the next one's first two. Returns the last row
// added, counted from `base`'s, which is never added itself: 0 when none was.
template <class Target>
std::size_t gridRows(WalkState& state, const char* text, std::size_t available, std::size_t base, std::size_t width) {
  const std::size_t stride = width + 1;
  const std::size_t most = kGridBytes / stride;
  std::size_t walked = 0;  // rows from base, the last of them added
  for (;;) {
    const std::size_t complete = gridChunk<Target>(state, text, available, base + walked * stride, width, most);
    if (complete < 3) return walked;
    walked += complete - 2;
    if (complete < most) return walked;
  }
}

// What classifying the row at state.next found.
enum class RowEnd { Found, NeedMore, TooLong, NoRow };

// Classifies the row that begins at state.next into `row`, 64 bytes at a time, up to its line
// feed, or to `available` when `atEnd`. A row ends at its line feed; one carriage return before
// it is not part of the row, nor is one at the end of the input. Moves state.next past the row.
template <class Target>
RowEnd classifyRow(WalkState& state, const char* text, std::size_t available, bool atEnd, ClassifiedRow& row) {
  const std::size_t start = state.next;
  if (start >= available) return atEnd ? RowEnd::NoRow : RowEnd::NeedMore;
  const char* const bytes = text + start;
  const std::size_t have = available - start;
  std::uint64_t symbolBefore = 0;  // bit 0: the byte before the block is a symbol byte
  std::size_t raw = 0;             // the row's bytes, a carriage return that ends it included
  bool byLineFeed = false;
  std::size_t w = 0;
  for (;; ++w) {
    const std::size_t left = have - w * 64;
    const Block block = classifyBlock<Target>(bytes + w * 64, left);
    row.digits[w] = block.digits;
    row.starts[w] = block.symbols & ~((block.symbols << 1) | symbolBefore);
    symbolBefore = block.symbols >> 63;
    if (block.lineFeeds != 0) {
      raw = w * 64 + static_cast<std::size_t>(__builtin_ctzll(block.lineFeeds));
      if (raw > kMaxRowBytes) return RowEnd::TooLong;
      state.next = start + raw + 1;
      byLineFeed = true;
      break;
    }
    if (left <= 64) {  // no line feed in what there is
      raw = have;
      if (raw > kMaxRowBytes) return RowEnd::TooLong;
      if (!atEnd) return RowEnd::NeedMore;
      state.next = available;
      break;
    }
    // 65,536 bytes without a line feed: the row cannot fit, wherever it ends.
    if (w * 64 + 64 > kMaxRowBytes) return RowEnd::TooLong;
  }
  const std::size_t length = raw > 0 && bytes[raw - 1] == '\r' ? raw - 1 : raw;
  const std::size_t words = (length + 63) / 64;
  if (length % 64 != 0) {
    const std::uint64_t inRow = (std::uint64_t{1} << (length % 64)) - 1;
    row.digits[words - 1] &= inRow;
    row.starts[words - 1] &= inRow;
  }
  // Clear what this row did not fill: the block past its end, and what a longer row left.
  for (std::size_t i = words; i < row.words || i <= w; ++i) row.digits[i] = row.starts[i] = 0;
  row.start = start;
  row.words = words;
  row.width = byLineFeed && length == raw ? raw : kNoWidth;
  return RowEnd::Found;
}

template <class Target>
std::size_t advance(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  const ClassifiedRow& none = state.rows[3];
  while (!state.done) {
    ClassifiedRow& row = state.rows[state.count % 3];
    const RowEnd end = classifyRow<Target>(state, text, available, atEnd, row);
    if (end == RowEnd::NeedMore) return 0;
    if (end == RowEnd::TooLong) return state.count + 1;
    const std::size_t count = state.count;
    const bool summed = state.summedAhead > 0;
    if (summed) --state.summedAhead;
    // The row before this one now has its row below, or, past the last row, none.
    const bool past = end == RowEnd::NoRow;
    if (count > 0 && !summed) {
      sumRow<Target>(state, text, count > 1 ? state.rows[(count - 2) % 3] : none, state.rows[(count - 1) % 3],
                     past ? none : row);
    }
    if (past) {
      state.done = true;
      return 0;
    }
    state.count = count + 1;
    if (count == 0) continue;
    const ClassifiedRow& above = state.rows[(count - 1) % 3];
    // Two rows of one width: the rows from them on go as one stream while they keep it. The walk
    // then goes on from the last row added, classified again to stand above the next.
    if (row.width == above.width && row.width != kNoWidth) {
      const std::size_t added = gridRows<Target>(state, text, available, above.start, row.width);
      if (added > 0) {
        const std::size_t last = count - 1 + added;
        state.next = above.start + added * (row.width + 1);
        state.count = last;
        state.summedAhead = 2;                        // the row before the last one added, and the last one
        state.rows[(last + 2) % 3].width = kNoWidth;  // the slot of the row before: not classified
      }
    }
  }
  return 0;
}

// The kernel made of the walk above for one target.
template <class Target>
constexpr Kernel kernelFor(std::string_view name) {
  return {name, &advance<Target>, &Target::classify64};
}

}  // namespace schema::walk
