#pragma once

// Holds a target's layer to the portable one: its group of words to the portable group of as many
// words, every operation of schema/word_group.h and schema/rule.h on the same random masks,
// compared word by word; and its byte lanes to the portable ones, every operation of
// schema/word_bytes.h (and those of ranks, where it offers them) on the same random bytes,
// compared lane by lane; and its lanes of numbers to the portable ones, every operation of
// schema/number_lanes.h or schema/wide_number_lanes.h on the same random text.
//
// It is included by files compiled for a target's features, so it uses nothing but plain code
// and the C library: an inline function of the C++ library or of GoogleTest compiled there could
// be the copy the linker keeps for every file, and run on a CPU without those features.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "schema/number_lanes.h"
#include "schema/rule.h"
#include "schema/wide_number_lanes.h"
#include "schema/word_bytes.h"
#include "schema/word_group.h"

namespace layer_check {

namespace {

// A seeded generator of masks: random words, and now and then words of all ones or none, which
// carries pass through or stop at.
struct Masks {
  std::uint64_t state;

  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t word() {
    switch (next() % 8) {
      case 0: return ~std::uint64_t{0};
      case 1: return 0;
      case 2: return std::uint64_t{1} << (next() % 64);
      case 3: return ~std::uint64_t{0} << (next() % 64);
      default: return next();
    }
  }
};

// The words of a group, by orInto on clear words.
template <class Group>
void wordsOf(const Group& group, std::uint64_t* words) {
  for (std::size_t k = 0; k < Group::kWords; ++k) words[k] = 0;
  group.orInto(words);
}

// Whether `Group` gives what the portable group of its size gives, for `rounds` rounds of masks
// from `seed`; else false, with the first difference written to `why`.
template <class Group>
bool matchesPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  using Portable = schema::walk::PortableWords<Group::kWords>;
  constexpr std::size_t kWords = Group::kWords;
  constexpr std::size_t kMaskWords = 3 * kWords;
  Masks masks{seed};
  for (int round = 0; round < rounds; ++round) {
    std::uint64_t a[kMaskWords];
    std::uint64_t b[kMaskWords];
    for (std::size_t k = 0; k < kMaskWords; ++k) {
      a[k] = masks.word();
      b[k] = masks.word();
    }
    const std::uint64_t before = masks.word();
    const std::uint64_t after = masks.word();
    const std::size_t bit = masks.next() % (64 * (kMaskWords - kWords - 1) + 1);
    const std::size_t first = masks.next() % (64 * kWords + 64);
    const std::size_t count = masks.next() % 4 == 0 ? 64 * kWords + 64 : masks.next() % (64 * kWords + 64);
    const bool carryIn = masks.next() % 2 == 0;
    const Group ga = Group::load(a);
    const Group gb = Group::load(b);
    const Portable pa = Portable::load(a);
    const Portable pb = Portable::load(b);
    bool carry = carryIn;
    bool portableCarry = carryIn;
    const Group sum = ga.plus(gb, carry);
    const Portable portableSum = pa.plus(pb, portableCarry);
    bool rule = carryIn;
    bool portableRule = carryIn;
    const Group ends = schema::walk::countedEnds(ga, gb, before, after, rule);
    const Portable portableEnds = schema::walk::countedEnds(pa, pb, before, after, portableRule);
    const char* const names[] = {"load",   "from",      "columns",     "|",    "&",
                                 "andNot", "shiftedUp", "shiftedDown", "plus", "countedEnds"};
    constexpr std::size_t kOperations = sizeof names / sizeof names[0];
    std::uint64_t target[kOperations][kWords];
    std::uint64_t portable[kOperations][kWords];
    wordsOf(ga, target[0]);
    wordsOf(pa, portable[0]);
    wordsOf(Group::from(a, bit), target[1]);
    wordsOf(Portable::from(a, bit), portable[1]);
    wordsOf(Group::columns(first, count), target[2]);
    wordsOf(Portable::columns(first, count), portable[2]);
    wordsOf(ga | gb, target[3]);
    wordsOf(pa | pb, portable[3]);
    wordsOf(ga & gb, target[4]);
    wordsOf(pa & pb, portable[4]);
    wordsOf(andNot(ga, gb), target[5]);
    wordsOf(andNot(pa, pb), portable[5]);
    wordsOf(ga.shiftedUp(before), target[6]);
    wordsOf(pa.shiftedUp(before), portable[6]);
    wordsOf(ga.shiftedDown(after), target[7]);
    wordsOf(pa.shiftedDown(after), portable[7]);
    wordsOf(sum, target[8]);
    wordsOf(portableSum, portable[8]);
    wordsOf(ends, target[9]);
    wordsOf(portableEnds, portable[9]);
    for (std::size_t operation = 0; operation < kOperations; ++operation) {
      for (std::size_t k = 0; k < kWords; ++k) {
        if (target[operation][k] == portable[operation][k]) continue;
        std::snprintf(why, size, "round %d: %s, word %zu: %016llx, portable %016llx (bit %zu, columns %zu+%zu)", round,
                      names[operation], k, static_cast<unsigned long long>(target[operation][k]),
                      static_cast<unsigned long long>(portable[operation][k]), bit, first, count);
        return false;
      }
    }
    const bool carries[][2] = {{carry, portableCarry}, {rule, portableRule}};
    for (const auto& pair : carries) {
      if (pair[0] == pair[1]) continue;
      std::snprintf(why, size, "round %d: the carry out of %s: %d, portable %d", round,
                    &pair == &carries[0] ? "plus" : "countedEnds", pair[0], pair[1]);
      return false;
    }
    if (ga.last() != pa.last()) {
      std::snprintf(why, size, "round %d: last", round);
      return false;
    }
  }
  return true;
}

// The operations of byte lanes that give lanes, in this order, on the same inputs.
inline constexpr const char* kByteOperations[] = {"columns",
                                                  "splat",
                                                  "+",
                                                  "-",
                                                  "keep",
                                                  "max",
                                                  "runningMax",
                                                  "runningMin",
                                                  "pickAhead",
                                                  "pickAhead<0, 32>",
                                                  "pickAhead<48, 32>",
                                                  "pickAhead<0, 48>",
                                                  "pickAhead<32, 48>"};
inline constexpr std::size_t kOperations = sizeof kByteOperations / sizeof kByteOperations[0];

template <class Lanes>
struct ByteResults {
  Lanes of[kOperations];
};

// `windows` holds offsets within the windows of the picks: of pickAhead, pickAhead<0, 32>,
// pickAhead<48, 32>, pickAhead<0, 48> and pickAhead<32, 48>.
template <class Lanes>
ByteResults<Lanes> byteOperations(const Lanes& a, const Lanes& b, const Lanes& c, const Lanes (&windows)[5],
                                  std::uint64_t mask, int value) {
  return {{Lanes::columns(), Lanes::splat(value), a + b, a - b, Lanes::keep(mask, a, b), Lanes::max(a, b),
           Lanes::runningMax(a), Lanes::runningMin(b), Lanes::pickAhead(a, windows[0], c),
           Lanes::template pickAhead<0, 32>(a, windows[1], c), Lanes::template pickAhead<48, 32>(a, windows[2], c),
           Lanes::template pickAhead<0, 48>(a, windows[3], c), Lanes::template pickAhead<32, 48>(a, windows[4], c)}};
}

// Whether `Bytes` gives what the portable byte lanes give, for `rounds` rounds of random bytes
// from `seed`; else false, with the first difference written to `why`.
template <class Bytes>
bool wordBytesMatchPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  using Portable = schema::walk::PortableWordBytes;
  Masks masks{seed};
  for (int round = 0; round < rounds; ++round) {
    std::uint8_t raw[3][64];
    for (auto& lanes : raw) {
      for (std::size_t i = 0; i < 64; i += 8) {
        const std::uint64_t bits = masks.next();
        for (std::size_t k = 0; k < 8; ++k) lanes[i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
      }
      // Now and then small values, like the positions and indices the walk uses.
      if (masks.next() % 2 == 0) {
        for (std::uint8_t& lane : lanes) lane = static_cast<std::uint8_t>(lane % 200);
      }
    }
    // Offsets within the windows of the picks: lane i's from 16 x (i / 16) to 79 more, from there
    // to 31 more, from 48 more than there to 31 more, from there to 47 more, and from 32 more than
    // there to 47 more.
    std::uint8_t offsets[5][64];
    for (std::size_t i = 0; i < 64; ++i) {
      offsets[0][i] = static_cast<std::uint8_t>(16 * (i / 16) + masks.next() % 80);
      offsets[1][i] = static_cast<std::uint8_t>(16 * (i / 16) + masks.next() % 32);
      offsets[2][i] = static_cast<std::uint8_t>(16 * (i / 16) + 48 + masks.next() % 32);
      offsets[3][i] = static_cast<std::uint8_t>(16 * (i / 16) + masks.next() % 48);
      offsets[4][i] = static_cast<std::uint8_t>(16 * (i / 16) + 32 + masks.next() % 48);
    }
    const std::uint64_t mask = masks.word();
    const int value = static_cast<int>(masks.next() % 256);
    const Bytes a = Bytes::load(raw[0]);
    const Bytes b = Bytes::load(raw[1]);
    const Bytes c = Bytes::load(raw[2]);
    const Portable pa = Portable::load(raw[0]);
    const Portable pb = Portable::load(raw[1]);
    const Portable pc = Portable::load(raw[2]);
    // Whether the lanes of an operation agree; else false, with the first difference in `why`.
    auto sameLanes = [&](const char* operation, const Bytes& got, const auto& expected) {
      std::uint8_t lanes[64];
      got.store(lanes);
      for (std::size_t i = 0; i < 64; ++i) {
        if (lanes[i] == expected.lanes[i]) continue;
        std::snprintf(why, size, "round %d: %s, lane %zu: %u, portable %u", round, operation, i, lanes[i],
                      expected.lanes[i]);
        return false;
      }
      return true;
    };
    const Bytes windows[] = {Bytes::load(offsets[0]), Bytes::load(offsets[1]), Bytes::load(offsets[2]),
                             Bytes::load(offsets[3]), Bytes::load(offsets[4])};
    const Portable portableWindows[] = {Portable::load(offsets[0]), Portable::load(offsets[1]),
                                        Portable::load(offsets[2]), Portable::load(offsets[3]),
                                        Portable::load(offsets[4])};
    const ByteResults<Bytes> target = byteOperations(a, b, c, windows, mask, value);
    const ByteResults<Portable> portable = byteOperations(pa, pb, pc, portableWindows, mask, value);
    for (std::size_t operation = 0; operation < kOperations; ++operation) {
      if (!sameLanes(kByteOperations[operation], target.of[operation], portable.of[operation])) return false;
    }
    if constexpr (schema::walk::RankingBytes<Bytes>) {
      using Ranking = schema::walk::PortableRankingBytes;
      const Ranking ra = Ranking::load(raw[0]);
      const Ranking rb = Ranking::load(raw[1]);
      if (!sameLanes("rankBelow", Bytes::rankBelow(mask), Ranking::rankBelow(mask)) ||
          !sameLanes("compress", Bytes::compress(mask, a, b), Ranking::compress(mask, ra, rb)) ||
          !sameLanes("lookup", Bytes::lookup(a, b), Ranking::lookup(ra, rb))) {
        return false;
      }
    }
    const std::uint64_t masksOf[][2] = {{Bytes::below(a, b), Portable::below(pa, pb)},
                                        {Bytes::equal(a, b), Portable::equal(pa, pb)},
                                        {Bytes::equal(a, a), Portable::equal(pa, pa)},
                                        {Bytes::bitsAt(Bytes::bitTable(mask), a, Bytes::bitTable(~mask)),
                                         Portable::bitsAt(Portable::bitTable(mask), pa, Portable::bitTable(~mask))}};
    const char* const maskNames[] = {"below", "equal", "equal to itself", "bitsAt"};
    for (std::size_t k = 0; k < sizeof maskNames / sizeof maskNames[0]; ++k) {
      if (masksOf[k][0] == masksOf[k][1]) continue;
      std::snprintf(why, size, "round %d: %s: %016llx, portable %016llx", round, maskNames[k],
                    static_cast<unsigned long long>(masksOf[k][0]), static_cast<unsigned long long>(masksOf[k][1]));
      return false;
    }
  }
  return true;
}

// Random text for lanes of numbers: the 64 bytes at text + 64 and the 64 before them, mostly
// digits, so that runs of every length up to past a lane come up.
inline void numberText(Masks& masks, char (&text)[128]) {
  const std::uint64_t digitOdds = masks.next() % 8;
  for (char& byte : text) {
    const std::uint64_t pick = masks.next();
    byte = pick % 8 < 7 - digitOdds / 2 ? static_cast<char>('0' + (pick >> 8) % 10) : static_cast<char>(pick >> 16);
  }
}

// Whether the weighted digits of `Lanes` and `Portable`, a few words of them added up, each byte
// weighted once at most, come to the same sum; else false, with the sums written to `why`.
template <class Lanes, class Portable>
bool weightedDigitsMatch(Masks& masks, const char (&text)[128], int round, char* why, std::size_t size) {
  typename Lanes::Shorts shorts = Lanes::noShorts();
  typename Portable::Shorts portableShorts = Portable::noShorts();
  for (std::size_t word = 0; word < 4; ++word) {
    const std::uint64_t ones = masks.word();
    const std::uint64_t tens = masks.word() & ~ones;
    const std::uint64_t hundreds = masks.word() & ~(ones | tens);
    const char* const at = text + 16 * word;
    shorts = Lanes::addWeighted(shorts, at, ones, tens, hundreds);
    portableShorts = Portable::addWeighted(portableShorts, at, ones, tens, hundreds);
  }
  if (Lanes::sum(shorts) == Portable::sum(portableShorts)) return true;
  std::snprintf(why, size, "round %d: addWeighted: %llu, portable %llu", round,
                static_cast<unsigned long long>(Lanes::sum(shorts)),
                static_cast<unsigned long long>(Portable::sum(portableShorts)));
  return false;
}

// Lane k of `values`, by the lanes' own operations.
template <class Lanes>
std::uint64_t laneOf(const typename Lanes::Values& values, std::size_t k) {
  return Lanes::sum(Lanes::keep(values, 1U << k));
}

// Whether the lanes of numbers `Lanes` give what the portable ones give, for `rounds` rounds of
// random text from `seed`; else false, with the first difference written to `why`.
template <class Lanes>
bool numberLanesMatchPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  using Portable = schema::walk::PortableNumberLanes;
  Masks masks{seed};
  for (int round = 0; round < rounds; ++round) {
    char text[128];
    numberText(masks, text);
    const char* const p = text + 64;
    std::size_t columns[4];
    for (std::size_t& column : columns) column = masks.next() % 64;
    const auto lanes = static_cast<unsigned>(masks.next() % 16);
    unsigned full = 0;
    unsigned portableFull = 0;
    const typename Lanes::Values bytes = Lanes::eightBytesEndingAt(p, columns);
    const Portable::Values portableBytes = Portable::eightBytesEndingAt(p, columns);
    const typename Lanes::Values values = Lanes::trailingValues(bytes, full);
    const Portable::Values portableValues = Portable::trailingValues(portableBytes, portableFull);
    const typename Lanes::Values results[] = {bytes, values, bytes + values, Lanes::keep(values, lanes)};
    const Portable::Values portableResults[] = {portableBytes, portableValues, portableBytes + portableValues,
                                                Portable::keep(portableValues, lanes)};
    const char* const names[] = {"eightBytesEndingAt", "trailingValues", "+", "keep"};
    for (std::size_t operation = 0; operation < 4; ++operation) {
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint64_t lane = laneOf<Lanes>(results[operation], k);
        if (lane == portableResults[operation].lanes[k]) continue;
        std::snprintf(why, size, "round %d: %s, lane %zu (column %zu): %llu, portable %llu", round, names[operation], k,
                      columns[k], static_cast<unsigned long long>(lane),
                      static_cast<unsigned long long>(portableResults[operation].lanes[k]));
        return false;
      }
    }
    if (full != portableFull) {
      std::snprintf(why, size, "round %d: trailingValues, full lanes %x, portable %x", round, full, portableFull);
      return false;
    }
    // fourOrMoreValues, on the lanes whose last four bytes are digits.
    unsigned fourFull = 0;
    const typename Lanes::Values fourOrMore = Lanes::fourOrMoreValues(bytes, fourFull);
    for (std::size_t k = 0; k < 4; ++k) {
      bool endsInFour = true;
      for (std::size_t i = 4; i < 8; ++i)
        endsInFour = endsInFour && schema::isDigit(static_cast<unsigned char>(portableBytes.lanes[k] >> (8 * i)));
      if (!endsInFour) continue;
      const std::uint64_t lane = laneOf<Lanes>(fourOrMore, k);
      if (lane == portableValues.lanes[k] && ((fourFull ^ portableFull) >> k & 1) == 0) continue;
      std::snprintf(why, size, "round %d: fourOrMoreValues, lane %zu (column %zu): %llu, portable %llu", round, k,
                    columns[k], static_cast<unsigned long long>(lane),
                    static_cast<unsigned long long>(portableValues.lanes[k]));
      return false;
    }
    if (!weightedDigitsMatch<Lanes, Portable>(masks, text, round, why, size)) return false;
  }
  return true;
}

// Whether the wide lanes of numbers `Lanes` give what the portable ones give, for `rounds`
// rounds of random text from `seed`; else false, with the first difference written to `why`.
template <class Lanes>
bool wideNumberLanesMatchPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  using Portable = schema::walk::PortableWideNumberLanes;
  Masks masks{seed};
  for (int round = 0; round < rounds; ++round) {
    char text[128];
    numberText(masks, text);
    const char* const p = text + 64;
    const std::size_t readable = masks.next() % 2 == 0 ? 64 : masks.next() % 65;
    const std::uint64_t lastDigits = masks.word();
    const std::size_t first = 8 * (masks.next() % 8);
    const std::size_t back = 8 * (masks.next() % 3);
    const auto lanes = static_cast<unsigned>(masks.next() % 256);
    const typename Lanes::Text at = Lanes::text(p, readable);
    const Portable::Text portableAt = Portable::text(p, readable);
    const typename Lanes::Values bytes = Lanes::eightBytesBefore(at, Lanes::ends(lastDigits), first, back);
    const Portable::Values portableBytes =
        Portable::eightBytesBefore(portableAt, Portable::ends(lastDigits), first, back);
    unsigned full[2];
    unsigned overThree[2];
    const typename Lanes::Values values = Lanes::trailingValues(bytes, full[0], overThree[0]);
    const Portable::Values portableValues = Portable::trailingValues(portableBytes, full[1], overThree[1]);
    const typename Lanes::Values results[] = {bytes, values, bytes + values, Lanes::add(bytes, lanes, values),
                                              Lanes::timesTenToEight(values)};
    const Portable::Values portableResults[] = {portableBytes, portableValues, portableBytes + portableValues,
                                                Portable::add(portableBytes, lanes, portableValues),
                                                Portable::timesTenToEight(portableValues)};
    const char* const names[] = {"eightBytesBefore", "trailingValues", "+", "add", "timesTenToEight"};
    for (std::size_t operation = 0; operation < sizeof names / sizeof names[0]; ++operation) {
      std::uint64_t stored[8];
      Lanes::store(results[operation], stored);
      for (std::size_t k = 0; k < 8; ++k) {
        if (stored[k] == portableResults[operation].lanes[k]) continue;
        std::snprintf(why, size, "round %d: %s, lane %zu (first %zu, back %zu, readable %zu): %llu, portable %llu",
                      round, names[operation], k, first, back, readable, static_cast<unsigned long long>(stored[k]),
                      static_cast<unsigned long long>(portableResults[operation].lanes[k]));
        return false;
      }
    }
    if (full[0] != full[1] || overThree[0] != overThree[1] || Lanes::sum(values) != Portable::sum(portableValues)) {
      std::snprintf(why, size, "round %d: full %x/%x, overThree %x/%x, sum (portable second)", round, full[0], full[1],
                    overThree[0], overThree[1]);
      return false;
    }
    if (!weightedDigitsMatch<Lanes, Portable>(masks, text, round, why, size)) return false;
  }
  return true;
}

}  // namespace

}  // namespace layer_check
