#pragma once

// The 64 bytes of a word as lanes of a vector, the unit the marking of a chunk of narrow rows all
// at once (schema/narrow_permutes.h) is written over: a target offers these operations over its
// own registers (schema/avx512_bytes.h, schema/avx2_bytes.h, schema/neon_bytes.h), and the
// portable form below offers them in plain code, so that the algorithm runs in the tests on every
// machine. Lane i of a mask is its bit i; positions and indices are bytes, and wrap.
//
// - load(bytes), b.store(bytes): the 64 lanes from and to memory;
// - columns(): lane i holds i; splat(v): every lane v; a + b, a - b;
// - keep(mask, a, otherwise): a's lanes where `mask` is set, else `otherwise`'s;
// - max(a, b): lane by lane, the greater; runningMax(a): lane i holds the greatest of a's lanes 0
//   to i; runningMin(a): the least of its lanes i to 63;
// - pickAhead(first, offsets, second): lane i holds byte offsets[i] of the 128 bytes of `first`
//   then `second`, where offsets[i] lies from 16 x (i / 16) to 79 more (the window a narrow row's
//   neighbours lie in; elsewhere the byte is unspecified); pickAhead<kFrom, kSpan>, the same where
//   it lies in the kSpan bytes (32 or 48) from 16 x (i / 16) + kFrom (a multiple of 16, up to 80 -
//   kSpan), two or three pieces of 16 where five may cost more;
// - below(a, b): the lanes where a < b (unsigned); equal(a, b);
// - BitTable, a mask in the form the target looks its bits up in: bitTable(mask);
//   bitsAt(low, index, high), the lanes where bit index[i] % 64 of the mask of `low` is set, or of
//   `high`'s where bit 6 of index[i] is set.
//
// A target whose permutes reach across the 64 lanes may also offer (RankingBytes):
// - rankBelow(mask): lane i holds how many bits of `mask` are set below bit i;
// - compress(mask, a, fill): a's lanes whose bits are set in `mask`, in order from lane 0, then
//   fill's lanes from the lane after them;
// - lookup(table, index): lane i holds lane index[i] % 64 of `table`.
//
// Like the row marking, it is in an unnamed namespace, so that each kernel file keeps its own copy.

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace schema::walk {

// What byte lanes offer, as listed above.
template <class Bytes>
concept WordBytes = requires(const Bytes a, const Bytes b, std::uint64_t mask, int value, std::uint8_t* to,
                             const std::uint8_t* from) {
  { Bytes::load(from) } -> std::same_as<Bytes>;
  a.store(to);
  { Bytes::columns() } -> std::same_as<Bytes>;
  { Bytes::splat(value) } -> std::same_as<Bytes>;
  { a + b } -> std::same_as<Bytes>;
  { a - b } -> std::same_as<Bytes>;
  { Bytes::keep(mask, a, b) } -> std::same_as<Bytes>;
  { Bytes::max(a, b) } -> std::same_as<Bytes>;
  { Bytes::runningMax(a) } -> std::same_as<Bytes>;
  { Bytes::runningMin(a) } -> std::same_as<Bytes>;
  { Bytes::pickAhead(a, b, a) } -> std::same_as<Bytes>;
  { Bytes::template pickAhead<48, 32>(a, b, a) } -> std::same_as<Bytes>;
  { Bytes::template pickAhead<32, 48>(a, b, a) } -> std::same_as<Bytes>;
  { Bytes::below(a, b) } -> std::same_as<std::uint64_t>;
  { Bytes::equal(a, b) } -> std::same_as<std::uint64_t>;
  { Bytes::bitsAt(Bytes::bitTable(mask), a, Bytes::bitTable(mask)) } -> std::same_as<std::uint64_t>;
};

// Byte lanes that also offer the operations of ranks.
template <class Bytes>
concept RankingBytes = WordBytes<Bytes> && requires(const Bytes a, std::uint64_t mask) {
  { Bytes::rankBelow(mask) } -> std::same_as<Bytes>;
  { Bytes::compress(mask, a, a) } -> std::same_as<Bytes>;
  { Bytes::lookup(a, a) } -> std::same_as<Bytes>;
};

namespace {

// The portable byte lanes, with the operations of ranks where `kRanking` (PortableRankingBytes),
// so that the tests run the algorithms over both kinds of lanes.
template <bool kRanking>
struct PortableBytesOf {
  std::uint8_t lanes[64];

  template <class Make>
  static PortableBytesOf each(const Make& make) {
    PortableBytesOf bytes{};
    for (std::size_t i = 0; i < 64; ++i) bytes.lanes[i] = static_cast<std::uint8_t>(make(i));
    return bytes;
  }
  static bool in(std::uint64_t mask, std::size_t i) { return ((mask >> i) & 1) != 0; }

  static PortableBytesOf load(const std::uint8_t* from) {
    return each([&](std::size_t i) { return from[i]; });
  }
  void store(std::uint8_t* to) const {
    for (std::size_t i = 0; i < 64; ++i) to[i] = lanes[i];
  }
  static PortableBytesOf columns() {
    return each([](std::size_t i) { return i; });
  }
  static PortableBytesOf splat(int value) {
    return each([&](std::size_t) { return value; });
  }
  friend PortableBytesOf operator+(const PortableBytesOf& a, const PortableBytesOf& b) {
    return each([&](std::size_t i) { return a.lanes[i] + b.lanes[i]; });
  }
  friend PortableBytesOf operator-(const PortableBytesOf& a, const PortableBytesOf& b) {
    return each([&](std::size_t i) { return a.lanes[i] - b.lanes[i]; });
  }
  static PortableBytesOf keep(std::uint64_t mask, const PortableBytesOf& a, const PortableBytesOf& otherwise) {
    return each([&](std::size_t i) { return in(mask, i) ? a.lanes[i] : otherwise.lanes[i]; });
  }
  static PortableBytesOf runningMax(PortableBytesOf a) {
    for (std::size_t i = 1; i < 64; ++i) a.lanes[i] = a.lanes[i] > a.lanes[i - 1] ? a.lanes[i] : a.lanes[i - 1];
    return a;
  }
  static PortableBytesOf max(const PortableBytesOf& a, const PortableBytesOf& b) {
    return each([&](std::size_t i) { return a.lanes[i] > b.lanes[i] ? a.lanes[i] : b.lanes[i]; });
  }
  static PortableBytesOf runningMin(PortableBytesOf a) {
    for (std::size_t i = 63; i > 0; --i) a.lanes[i - 1] = a.lanes[i - 1] < a.lanes[i] ? a.lanes[i - 1] : a.lanes[i];
    return a;
  }
  // An offset outside the window is taken at its place within it, modulo its span: an algorithm
  // that gives a window too small for its offsets then picks wrong bytes here too.
  template <int kFrom = 0, int kSpan = 80>
  static PortableBytesOf pickAhead(const PortableBytesOf& first, const PortableBytesOf& offsets,
                                   const PortableBytesOf& second) {
    return each([&](std::size_t i) {
      const std::size_t from = 16 * (i / 16) + kFrom;
      const std::size_t at = from + (offsets.lanes[i] + 256 - from) % 256 % kSpan;
      return at < 64 ? first.lanes[at] : second.lanes[at - 64];
    });
  }
  template <class Test>
  static std::uint64_t lanesWhere(const Test& test) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(test(i) ? 1 : 0) << i;
    return mask;
  }
  static std::uint64_t below(const PortableBytesOf& a, const PortableBytesOf& b) {
    return lanesWhere([&](std::size_t i) { return a.lanes[i] < b.lanes[i]; });
  }
  static std::uint64_t equal(const PortableBytesOf& a, const PortableBytesOf& b) {
    return lanesWhere([&](std::size_t i) { return a.lanes[i] == b.lanes[i]; });
  }
  struct BitTable {
    std::uint64_t mask;
  };
  static BitTable bitTable(std::uint64_t mask) { return {mask}; }
  static std::uint64_t bitsAt(BitTable low, const PortableBytesOf& index, BitTable high) {
    return lanesWhere(
        [&](std::size_t i) { return in((index.lanes[i] & 64) != 0 ? high.mask : low.mask, index.lanes[i] % 64); });
  }

  static PortableBytesOf rankBelow(std::uint64_t mask) requires kRanking {
    return each([&](std::size_t i) { return __builtin_popcountll(mask & ((std::uint64_t{1} << i) - 1)); });
  }
  static PortableBytesOf compress(std::uint64_t mask, const PortableBytesOf& a,
                                  const PortableBytesOf& fill) requires kRanking {
    PortableBytesOf packed = fill;
    std::size_t to = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      if (in(mask, i)) packed.lanes[to++] = a.lanes[i];
    }
    return packed;
  }
  static PortableBytesOf lookup(const PortableBytesOf& table, const PortableBytesOf& index) requires kRanking {
    return each([&](std::size_t i) { return table.lanes[index.lanes[i] % 64]; });
  }
};

using PortableWordBytes = PortableBytesOf<false>;
using PortableRankingBytes = PortableBytesOf<true>;

}  // namespace

}  // namespace schema::walk
