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
  // Six steps of 1 to 32 lanes, in each of which a lane takes the greater (or lesser) of itself
  // and the lane that many before (or after) it, by a permute across the register.
  static Avx512WordBytes runningMax(Avx512WordBytes a) {
    for (int step = 1; step < 64; step *= 2) {
      const __m512i before =
          _mm512_mask_permutexvar_epi8(a.lanes, ~std::uint64_t{0} << step, (columns() - splat(step)).lanes, a.lanes);
      a.lanes = _mm512_max_epu8(a.lanes, before);
    }
    return a;
  }
  static Avx512WordBytes runningMin(Avx512WordBytes a) {
    for (int step = 1; step < 64; step *= 2) {
      const __m512i after =
          _mm512_mask_permutexvar_epi8(a.lanes, ~std::uint64_t{0} >> step, (columns() + splat(step)).lanes, a.lanes);
      a.lanes = _mm512_min_epu8(a.lanes, after);
    }
    return a;
  }
  // Any offset below 128: one permute across both registers.
  static Avx512WordBytes pickAhead(Avx512WordBytes first, Avx512WordBytes offsets, Avx512WordBytes second) {
    return {_mm512_permutex2var_epi8(first.lanes, offsets.lanes, second.lanes)};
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
};

}  // namespace

}  // namespace schema
