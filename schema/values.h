#pragma once

// The values of the numbers that count: read from their digits only once they are known to
// count, a 64-byte word of the chunk at a time.
//
// Like the row marking, the helpers that use no instruction of a target are static, so that each
// kernel file keeps a copy built for its own instruction set.

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "schema/tokens.h"
#include "schema/walk_state.h"

namespace schema::walk {

// How many digits run back from `last`, a digit, in a digit mask that begins kLeadWords words into
// `digits`. A number lies within one row of the chunk, so the run never reaches before the chunk.
static inline std::size_t digitsEndingAt(const std::uint64_t* digits, std::size_t last) {
  std::size_t w = kLeadWords + last / 64;
  // The bytes at and below `last` that are not digits, moved to the top of the word.
  const std::uint64_t gaps = ~digits[w] << (63 - last % 64);
  if (gaps != 0) return static_cast<std::size_t>(__builtin_clzll(gaps));
  std::size_t count = last % 64 + 1;
  while (digits[w - 1] == ~std::uint64_t{0}) {
    --w;
    count += 64;
  }
  return count + static_cast<std::size_t>(__builtin_clzll(~digits[w - 1]));
}

// The value of the `count` digits (1 to 8) that end just before `end`, read as one word; the 8
// bytes before `end` must be readable. Each byte & 0x0F is its digit; the bytes before the number
// are cleared, becoming leading zeros.
static inline std::uint64_t eightDigits(const char* end, std::size_t count) {
  return eightDigitValue(eightDigitBytes(end - 8) & (~std::uint64_t{0} << (8 * (8 - count))));
}

// The value of the `count` digits (1 to 19) that end just before `end`; with `roomBefore`, the
// 24 bytes before `end` are readable.
static inline std::uint64_t valueOf(const char* end, std::size_t count, bool roomBefore) {
  if (roomBefore) {
    if (count <= 8) return eightDigits(end, count);
    const std::uint64_t low = eightDigits(end, 8);
    if (count <= 16) return eightDigits(end - 8, count - 8) * 100000000 + low;
    return (eightDigits(end - 16, count - 16) * 100000000 + eightDigits(end - 8, 8)) * 100000000 + low;
  }
  std::uint64_t value = 0;
  for (const char* digit = end - count; digit != end; ++digit)
    value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
  return value;
}

// Adds the number whose last digit is byte `last` of the chunk, which begins at `chunk`, `offset`
// bytes into the text.
static inline void addNumber(WalkState& state, const char* chunk, std::size_t offset, std::size_t last) {
  const std::size_t count = digitsEndingAt(state.digits, last);
  const char* const after = chunk + last + 1;
  if (count > 19) [[unlikely]] {
    state.total.addDigits(std::string_view(after - count, count));
    return;
  }
  state.total.add(valueOf(after, count, offset + last + 1 >= 24));
}

// A target may also offer Target::shortSum64(p, noneBefore, lastDigits, digits): the total of the
// numbers of one to three digits whose last digits are the bits of `lastDigits`, among the 64
// bytes at p, all at once; `digits` is the digit mask of those bytes. It may read the two bytes
// before p, except with `noneBefore`, where there are none.
template <class Target>
concept HasShortSum = requires(const char* p, std::uint64_t bits) {
  { Target::shortSum64(p, true, bits, bits) } -> std::same_as<std::uint32_t>;
};

// Or a target may keep its sums in registers through a chunk: it declares Target::Sums and
// offers, each adding to the sums it is given rather than returning a total,
// - Target::weighDigits64(p, ones, tens, hundreds, sums): the digits among the 64 bytes at p
//   whose bits are set in `ones`, `tens` or `hundreds` (no bit in two of them), times 1, 10 or
//   100: the walk gives it the digits of the counted numbers of one to three digits, by place;
// - Target::sumCounted64(p, readable, lastDigits, longDigits, unvalued, sums): the numbers of
//   more digits whose last digits are the bits of `lastDigits`, of which those of `longDigits`
//   have nine digits or more, `readable` bytes (up to 64) before p being readable; it sets in
//   `unvalued` the last digits of the numbers it leaves to be read on their own;
// - Target::addSums(sums, total), which adds the sums to the total at the end of the chunk.
template <class Target>
concept KeepsSums = requires(const char* p, std::uint64_t bits, std::uint64_t& left, typename Target::Sums& sums,
                             Total& total) {
  Target::weighDigits64(p, bits, bits, bits, sums);
  Target::sumCounted64(p, std::size_t{0}, bits, bits, left, sums);
  Target::addSums(sums, total);
};

// The sums a target keeps through a chunk, or none.
struct NoSums {};
template <class Target>
struct SumsOf {
  using type = NoSums;
};
template <KeepsSums Target>
struct SumsOf<Target> {
  using type = typename Target::Sums;
};

// The values pass takes the words of a chunk in blocks of this many while it sums the short
// numbers only of the words that hold some, and from the end of the first block in which most
// words held some, sums those of every word to the chunk's end (addCounted).
inline constexpr std::size_t kValuedBlock = 64;

// Adds the values of the counted numbers that end in the words `firstWord` to `lastWord` of the chunk,
// which begins at `chunk`, `offset` bytes into the text. Meanwhile it asks for the `aheadBytes`
// bytes of text at `ahead`, which the next chunk's scan reads, a cache line a word: the text comes
// in from memory while this pass works on what is in the cache, rather than while the scan waits.
//
// A target that keeps its sums (KeepsSums) is given the digits of the counted numbers of one to
// three digits by place, the last, the tens and the hundreds, each in the word it lies in: the
// words are taken one ahead, so that the places of a word's last two columns come from the numbers
// that end in the next word's first two, with no branch on whether one does. And once most words
// of a block have held such numbers, the digits of every word after it in the chunk are weighed,
// with no branch on whether it holds any, nor a count of those that do: where a third of the words
// hold none at random, as in text like the sample's, that branch would be mispredicted once every
// few words, which costs more than such a target's weighing of a word of none. (A target whose
// short sum returns its total, as SSE2's, does more work a word than the mispredictions cost.)
template <class Target>
void addCounted(WalkState& state, const char* chunk, std::size_t offset, std::size_t firstWord, std::size_t lastWord,
                const char* ahead, std::size_t aheadBytes) {
  const std::uint64_t* const digits = state.digits + kLeadWords;
  const std::uint64_t* const ends = state.ends + kLeadWords;
  [[maybe_unused]] typename SumsOf<Target>::type sums{};
  // Digits with one, three and seven digits before them: the numbers of three digits or fewer end
  // at digits not of the second kind, those of nine or more at digits of the third kind with a
  // digit eight before them. The lead words are clear, so before the chunk's first word none are
  // set.
  auto runsOf = [](std::uint64_t run, std::uint64_t runBefore, int length) {
    return run & ((run << length) | (runBefore >> (64 - length)));
  };
  const std::uint64_t digitsBefore = state.digits[kLeadWords + firstWord - 1];
  const std::uint64_t twoBefore = runsOf(digitsBefore, state.digits[kLeadWords + firstWord - 2], 1);
  // The masks of the word being valued, made one word ahead: its digits, those with one and
  // three digits before them, and the last digits of its counted numbers.
  std::uint64_t word = digits[firstWord];
  std::uint64_t two = runsOf(word, digitsBefore, 1);
  std::uint64_t four = runsOf(two, twoBefore, 2);
  std::uint64_t lastDigits = (ends[firstWord] >> 1) | (ends[firstWord + 1] << 63);
  // Values the words [from, to), the short numbers of every one of them with `everyWord` (a
  // std::bool_constant); without it, returns how many held counted numbers of three digits or
  // fewer. Inlined in both its copies, so that the sums stay in registers through them.
  auto valueWords = [&](auto everyWord, std::size_t from, std::size_t to) __attribute__((always_inline)) {
    constexpr bool kEveryWord = decltype(everyWord)::value;
    std::size_t withShortOnes = 0;
    for (std::size_t w = from; w < to; ++w) {
      if (64 * (w - firstWord) < aheadBytes) __builtin_prefetch(ahead + 64 * (w - firstWord));
      const std::uint64_t wordAfter = digits[w + 1];
      const std::uint64_t twoAfter = runsOf(wordAfter, word, 1);
      const std::uint64_t fourAfter = runsOf(twoAfter, two, 2);
      const std::uint64_t lastDigitsAfter = (ends[w + 1] >> 1) | (ends[w + 2] << 63);
      // Made only where a longer number is counted, from the digits of the word before, read
      // again rather than kept through the loop: its runs of four that reach into this word end
      // in its last four columns, which have all of their four within it.
      auto nine = [&runsOf, digits, w, word = word, four = four] {
        const std::uint64_t before = digits[static_cast<std::ptrdiff_t>(w) - 1];
        return runsOf(four, before & (before << 1) & (before << 2) & (before << 3), 4) & runsOf(word, before, 8);
      };
      const std::uint64_t here = word;
      const std::uint64_t shortOnes = lastDigits & ~four;
      std::uint64_t left = lastDigits & four;
      word = wordAfter;
      two = twoAfter;
      four = fourAfter;
      lastDigits = lastDigitsAfter;
      const char* const p = chunk + 64 * w;
      const std::size_t at = offset + 64 * w;  // the bytes of text before p
      if constexpr (KeepsSums<Target>) {
        // Nothing to value: no counted number ends here, nor one in the next word's first two
        // columns that could begin here.
        if (!kEveryWord && (shortOnes | left | (lastDigitsAfter & 3)) == 0) continue;
        // The short numbers that end in the next word's first two columns, whose tens and hundreds
        // may be this word's last two.
        const std::uint64_t shortAfter = lastDigitsAfter & ~fourAfter;
        if (kEveryWord || (shortOnes | (shortAfter & 3)) != 0) {
          const std::uint64_t tens = ((shortOnes >> 1) | (shortAfter << 63)) & here;
          const std::uint64_t hundreds = ((tens >> 1) | (((shortAfter >> 1) & wordAfter) << 63)) & here;
          Target::weighDigits64(p, shortOnes, tens, hundreds, sums);
          if constexpr (!kEveryWord) withShortOnes += shortOnes != 0 ? 1 : 0;
        }
        if (left != 0) {
          std::uint64_t unvalued = 0;
          Target::sumCounted64(p, at < 64 ? at : 64, left, left & nine(), unvalued, sums);
          assert((unvalued & ~left) == 0);
          left = unvalued;
        }
      } else {
        if ((shortOnes | left) == 0) continue;
        if constexpr (HasShortSum<Target>) {
          if (shortOnes != 0) state.total.add(Target::shortSum64(p, at < 2, shortOnes, here));
        } else {
          left |= shortOnes;
        }
      }
      for (; left != 0; left &= left - 1)
        addNumber(state, chunk, offset, 64 * w + static_cast<std::size_t>(__builtin_ctzll(left)));
    }
    return withShortOnes;
  };
  if constexpr (KeepsSums<Target>) {
    for (std::size_t from = firstWord; from <= lastWord;) {
      const std::size_t blockEnd = std::min(lastWord + 1, from + kValuedBlock);
      const bool mostHeldSome = 2 * valueWords(std::false_type{}, from, blockEnd) >= blockEnd - from;
      from = blockEnd;
      if (mostHeldSome) {
        valueWords(std::true_type{}, from, lastWord + 1);
        break;
      }
    }
  } else {
    valueWords(std::false_type{}, firstWord, lastWord + 1);
  }
  if constexpr (KeepsSums<Target>) Target::addSums(sums, state.total);
}

}  // namespace schema::walk
