#pragma once

// The AVX-512 target's byte lanes (schema/word_bytes.h): one register, with VBMI's permutes
// across its 64 bytes. Only a file compiled for the AVX-512 target's features may include it:
// schema/avx512.cpp, and the test that holds it to the portable lanes. In an unnamed namespace, so
// that each such file keeps its own copy.

#include <immintrin.h>

#include <cstdint>

namespace schema {

namespace {

struct Avx512WordBytes {
  __m512i lanes;

  static Avx512WordBytes load(const std::uint8_t* from) { return {_mm512_loadu_si512(from)}; }
  void store(std::uint8_t* to) const { _mm512_storeu_si512(to, lanes); }
  static Avx512WordBytes columns() {
    return {_mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
                            40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                            17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)};
  }
  static Avx512WordBytes splat(int value) { return {_mm512_set1_epi8(static_cast<char>(value))}; }
  friend Avx512WordBytes operator+(Avx512WordBytes a, Avx512WordBytes b) { return {_mm512_add_epi8(a.lanes, b.lanes)}; }
  friend Avx512WordBytes operator-(Avx512WordBytes a, Avx512WordBytes b) { return {_mm512_sub_epi8(a.lanes, b.lanes)}; }
  static Avx512WordBytes keep(std::uint64_t mask, Avx512WordBytes a, Avx512WordBytes otherwise) {
    return {_mm512_mask_mov_epi8(otherwise.lanes, mask, a.lanes)};
  }
  static Avx512WordBytes max(Avx512WordBytes a, Avx512WordBytes b) { return {_mm512_max_epu8(a.lanes, b.lanes)}; }
  // Six steps of 1 to 32 lanes, in each of which a lane takes the greater (or lesser) of itself
  // and the lane that many before (or after) it.
  static Avx512WordBytes runningMax(Avx512WordBytes a) {
    __m512i lanes = a.lanes;
    lanes = _mm512_max_epu8(lanes, movedUp<1>(lanes));
    lanes = _mm512_max_epu8(lanes, movedUp<2>(lanes));
    lanes = _mm512_max_epu8(lanes, movedUp<4>(lanes));
    lanes = _mm512_max_epu8(lanes, movedUp<8>(lanes));
    lanes = _mm512_max_epu8(lanes, movedUp<16>(lanes));
    return {_mm512_max_epu8(lanes, movedUp<32>(lanes))};
  }
  static Avx512WordBytes runningMin(Avx512WordBytes a) {
    __m512i lanes = a.lanes;
    lanes = _mm512_min_epu8(lanes, movedDown<1>(lanes));
    lanes = _mm512_min_epu8(lanes, movedDown<2>(lanes));
    lanes = _mm512_min_epu8(lanes, movedDown<4>(lanes));
    lanes = _mm512_min_epu8(lanes, movedDown<8>(lanes));
    lanes = _mm512_min_epu8(lanes, movedDown<16>(lanes));
    return {_mm512_min_epu8(lanes, movedDown<32>(lanes))};
  }
  // Any offset below 128, whatever the window: one permute across both registers.
  template <int kFrom = 0, int kSpan = 80>
  static Avx512WordBytes pickAhead(Avx512WordBytes first, Avx512WordBytes offsets, Avx512WordBytes second) {
    return {_mm512_permutex2var_epi8(first.lanes, offsets.lanes, second.lanes)};
  }
  // The operations of ranks (RankingBytes), with VBMI2's compress and the population counts of
  // BITALG and VPOPCNTDQ.
  static Avx512WordBytes compress(std::uint64_t mask, Avx512WordBytes a, Avx512WordBytes fill) {
    return {_mm512_mask_compress_epi8(fill.lanes, mask, a.lanes)};
  }
  // (Masked, every lane kept, for the reason alignDwords gives.)
  static Avx512WordBytes lookup(Avx512WordBytes table, Avx512WordBytes index) {
    return {_mm512_mask_permutexvar_epi8(table.lanes, ~__mmask64{0}, index.lanes, table.lanes)};
  }
  // Lane 8q + j: the bits set below byte q of the mask, from a count of each 64-bit lane's bytes
  // below q, and those below bit j of byte q, from a count of each byte.
  static Avx512WordBytes rankBelow(std::uint64_t mask) {
    const __m512i bits = _mm512_set1_epi64(static_cast<long long>(mask));
    const __m512i byteQ =
        _mm512_set_epi64(0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
                         0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
    const __m512i bitsBelowJ = _mm512_set1_epi64(0x7F3F1F0F07030100);
    const __m512i inByte = _mm512_popcnt_epi8(_mm512_and_si512(_mm512_shuffle_epi8(bits, byteQ), bitsBelowJ));
    const __m512i bytesBelowQ =
        _mm512_set_epi64(0x00FFFFFFFFFFFFFF, 0x0000FFFFFFFFFFFF, 0x000000FFFFFFFFFF, 0x00000000FFFFFFFF,
                         0x0000000000FFFFFF, 0x000000000000FFFF, 0x00000000000000FF, 0);
    const __m512i belowByte = _mm512_popcnt_epi64(_mm512_and_si512(bits, bytesBelowQ));
    // Each 64-bit lane's count, in its lowest byte, to every byte of the lane.
    const __m512i lowestByte =
        _mm512_set_epi64(0x0808080808080808, 0, 0x0808080808080808, 0, 0x0808080808080808, 0, 0x0808080808080808, 0);
    return {_mm512_add_epi8(inByte, _mm512_shuffle_epi8(belowByte, lowestByte))};
  }
  static std::uint64_t below(Avx512WordBytes a, Avx512WordBytes b) { return _mm512_cmplt_epu8_mask(a.lanes, b.lanes); }
  static std::uint64_t equal(Avx512WordBytes a, Avx512WordBytes b) { return _mm512_cmpeq_epi8_mask(a.lanes, b.lanes); }
  // A mask for bitsAt as bytes of 0xFF or 0, which a permute picks from and a test reads.
  struct BitTable {
    __m512i bytes;
  };
  static BitTable bitTable(std::uint64_t mask) { return {_mm512_movm_epi8(mask)}; }
  static std::uint64_t bitsAt(BitTable low, Avx512WordBytes index, BitTable high) {
    const __m512i picked = _mm512_permutex2var_epi8(low.bytes, index.lanes, high.bytes);
    return _mm512_test_epi8_mask(picked, picked);
  }

 private:
  // Lane i holds lane i - kBytes, the lanes below kBytes 0, which takes nothing from a maximum
  // (movedUp); or lane i + kBytes, the lanes past 63 - kBytes 0xFF, which takes nothing from a
  // minimum (movedDown). A 32-bit align across the register moves the lanes by 16 or 32 bytes,
  // and a byte align within each 16 bytes takes the rest of a smaller step from that: no mask to
  // make, as a masked permute would need.
  template <int kBytes>
  static __m512i movedUp(__m512i lanes) {
    const __m512i none = _mm512_setzero_si512();
    if constexpr (kBytes % 16 == 0) {
      return alignDwords<16 - kBytes / 4>(lanes, none);
    } else {
      return _mm512_alignr_epi8(lanes, alignDwords<12>(lanes, none), 16 - kBytes);
    }
  }
  template <int kBytes>
  static __m512i movedDown(__m512i lanes) {
    const __m512i none = _mm512_set1_epi8(-1);
    if constexpr (kBytes % 16 == 0) {
      return alignDwords<kBytes / 4>(none, lanes);
    } else {
      return _mm512_alignr_epi8(alignDwords<4>(none, lanes), lanes, kBytes);
    }
  }
  // The 16 dwords from dword kDwords of `low` then `high`. (GCC 12's _mm512_alignr_epi32 starts
  // from an undefined register, which -Wuninitialized warns of; with every lane kept, the masked
  // form is the same instruction.)
  template <int kDwords>
  static __m512i alignDwords(__m512i high, __m512i low) {
    return _mm512_mask_alignr_epi32(low, 0xFFFF, high, low, kDwords);
  }
};

}  // namespace

}  // namespace schema
