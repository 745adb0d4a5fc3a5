// Sums of whole focus-statistics block records in 16-bit halves and the
// per-row reduction of a frame: a plain, a baseline-vector and a
// wider-vector build of each, the widest the processor runs chosen at run
// time. Every build gives the same results.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cpu_dispatch.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "af_algo_core.h"

namespace NS3A {
namespace afsums {

// Half sums of block records: s[2k] adds up the low and s[2k + 1] the high
// 16-bit halves of word k. Up to 65537 records add up in 32 bits without
// carrying out, so any rectangle of a grid does.
constexpr int kHalves = 2 * AF_BLOCK_WORDS;
static_assert(static_cast<uint64_t>(AF_STAT_MAX_BLOCKS) * 0xFFFFu <= UINT32_MAX, "a grid adds up in halves");
static_assert(offsetof(AF_BLOCK_STAT_T, u4GSum) == 3 * sizeof(uint32_t), "green word");

// Exact division of 32-bit numerators by a fixed divisor d >= 1 through a
// multiply and two shifts (Granlund and Montgomery, unsigned, N = 32).
struct GreenDivisor {
  uint32_t mul = 1;
  uint32_t shift1 = 0;
  uint32_t shift2 = 0;

  explicit GreenDivisor(uint32_t d) {
    if (d == 0) d = 1;
    uint32_t l = 0;
    while (l < 32 && (uint64_t{1} << l) < d) ++l;  // ceil(log2 d)
    mul = static_cast<uint32_t>((((uint64_t{1} << l) - d) << 32) / d + 1);
    shift1 = l < 1 ? l : 1;
    shift2 = l > 0 ? l - 1 : 0;
  }
  uint32_t Div(uint32_t n) const {
    const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(mul) * n) >> 32);
    return (t + ((n - t) >> shift1)) >> shift2;
  }
};

// ---- Half sums of a rectangle ----
// Adds the half sums of the records of a w x h rectangle (rows `stride`
// records apart) to s[kHalves].

inline void AddRectHalvesPlain(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* s) {
  uint32_t acc[kHalves];  // local: the records cannot alias it
  memcpy(acc, s, sizeof(acc));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t i = 0; i < w; ++i) {
      uint16_t v[kHalves];
      memcpy(v, first + static_cast<ptrdiff_t>(y) * stride + i, sizeof(v));
      for (int k = 0; k < kHalves; ++k) acc[k] += v[k];
    }
  }
  memcpy(s, acc, sizeof(acc));
}

#if defined(__SSE2__)
inline void AddRectHalvesSse2(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* s) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero, a4 = zero;
  for (int32_t y = 0; y < h; ++y) {
    const char* p = reinterpret_cast<const char*>(first + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t i = 0; i < w; ++i, p += sizeof(AF_BLOCK_STAT_T)) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 32));
      a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(a, zero));
      a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(a, zero));
      a2 = _mm_add_epi32(a2, _mm_unpacklo_epi16(b, zero));
      a3 = _mm_add_epi32(a3, _mm_unpackhi_epi16(b, zero));
      a4 = _mm_add_epi32(a4, _mm_unpacklo_epi16(c, zero));
    }
  }
  __m128i* out = reinterpret_cast<__m128i*>(s);
  _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), a0));
  _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), a1));
  _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), a2));
  _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), a3));
  _mm_storeu_si128(out + 4, _mm_add_epi32(_mm_loadu_si128(out + 4), a4));
}
#endif

#if CPU_HAVE_AVX2_BUILD
// The half sums of one record added to three accumulators: words 0-3, 4-7
// and 8-9.
CPU_INLINE_AVX2 void AddRecordAvx2(const char* p, __m256i& a0, __m256i& a1, __m128i& a2) {
  a0 = _mm256_add_epi32(a0, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  a1 = _mm256_add_epi32(a1, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
  a2 = _mm_add_epi32(a2, _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 32))));
}

CPU_INLINE_AVX2 void LoadHalvesAvx2(const uint32_t* s, __m256i& a0, __m256i& a1, __m128i& a2) {
  a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8));
  a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
}

CPU_INLINE_AVX2 void StoreHalvesAvx2(uint32_t* s, __m256i a0, __m256i a1, __m128i a2) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), a0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 8), a1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 16), a2);
}

__attribute__((target("avx2"))) inline void AddRectHalvesAvx2(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w,
                                                              int32_t h, uint32_t* s) {
  __m256i a0, a1;
  __m128i a2;
  LoadHalvesAvx2(s, a0, a1, a2);
  for (int32_t y = 0; y < h; ++y) {
    const char* p = reinterpret_cast<const char*>(first + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t i = 0; i < w; ++i, p += sizeof(AF_BLOCK_STAT_T)) AddRecordAvx2(p, a0, a1, a2);
  }
  StoreHalvesAvx2(s, a0, a1, a2);
}
#endif

// The baseline build: any processor of the target.
inline void AddRectHalvesBase(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* s) {
#if defined(__SSE2__)
  AddRectHalvesSse2(first, stride, w, h, s);
#else
  AddRectHalvesPlain(first, stride, w, h, s);
#endif
}

inline void AddRectHalves(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* s) {
#if CPU_HAVE_AVX2_BUILD
  if (CpuHasAvx2()) {
    AddRectHalvesAvx2(first, stride, w, h, s);
    return;
  }
#endif
  AddRectHalvesBase(first, stride, w, h, s);
}

// ---- Half sums of tiles side by side ----
// The half sums of `count` tiles of w x h records side by side, the first at
// `first` (rows `stride` records apart): tile t into s[t * kHalves ...].

inline void TileHalvesBase(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, int32_t count,
                           uint32_t* s) {
  for (int32_t t = 0; t < count; ++t) {
    uint32_t* out = s + static_cast<ptrdiff_t>(t) * kHalves;
    memset(out, 0, sizeof(uint32_t) * kHalves);
    AddRectHalvesBase(first + static_cast<ptrdiff_t>(t) * w, stride, w, h, out);
  }
}

#if CPU_HAVE_AVX2_BUILD
__attribute__((target("avx2"))) inline void TileHalvesAvx2(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w,
                                                           int32_t h, int32_t count, uint32_t* s) {
  for (int32_t t = 0; t < count; ++t) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0;
    __m128i a2 = _mm_setzero_si128();
    const AF_BLOCK_STAT_T* tile = first + static_cast<ptrdiff_t>(t) * w;
    for (int32_t y = 0; y < h; ++y) {
      const char* p = reinterpret_cast<const char*>(tile + static_cast<ptrdiff_t>(y) * stride);
      for (int32_t i = 0; i < w; ++i, p += sizeof(AF_BLOCK_STAT_T)) AddRecordAvx2(p, a0, a1, a2);
    }
    StoreHalvesAvx2(s + static_cast<ptrdiff_t>(t) * kHalves, a0, a1, a2);
  }
}
#endif

inline void TileHalves(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, int32_t count,
                       uint32_t* s) {
#if CPU_HAVE_AVX2_BUILD
  if (CpuHasAvx2()) {
    TileHalvesAvx2(first, stride, w, h, count, s);
    return;
  }
#endif
  TileHalvesBase(first, stride, w, h, count, s);
}

// ---- Greens of a row ----
// Adds u4GSum / d of each of n blocks to cols[x]; returns the sum of those
// quotients (both wrap at 32 bits).

inline uint32_t AddGreensPlain(const AF_BLOCK_STAT_T* row, int32_t n, const GreenDivisor& d, uint32_t* cols) {
  uint32_t sum = 0;
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t q = d.Div(row[x].u4GSum);
    cols[x] += q;
    sum += q;
  }
  return sum;
}

#if defined(__SSE2__)
inline uint32_t AddGreensSse2(const AF_BLOCK_STAT_T* row, int32_t n, const GreenDivisor& d, uint32_t* cols) {
  const __m128i mul = _mm_set1_epi32(static_cast<int32_t>(d.mul));
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i sh1 = _mm_cvtsi32_si128(static_cast<int32_t>(d.shift1));
  const __m128i sh2 = _mm_cvtsi32_si128(static_cast<int32_t>(d.shift2));
  __m128i acc = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const AF_BLOCK_STAT_T* r = row + x;
    const auto lane = [r](int k) { return _mm_cvtsi32_si128(static_cast<int32_t>(r[k].u4GSum)); };
    const __m128i g = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lane(0), lane(1)), _mm_unpacklo_epi32(lane(2), lane(3)));
    // High words of the products by mul: even lanes, then odd lanes.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(g, mul), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(g, 32), mul);
    const __m128i t = _mm_or_si128(even, _mm_and_si128(odd, oddLanes));
    const __m128i q = _mm_srl_epi32(_mm_add_epi32(t, _mm_srl_epi32(_mm_sub_epi32(g, t), sh1)), sh2);
    __m128i* col = reinterpret_cast<__m128i*>(cols + x);
    _mm_storeu_si128(col, _mm_add_epi32(_mm_loadu_si128(col), q));
    acc = _mm_add_epi32(acc, q);
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) + AddGreensPlain(row + x, n - x, d, cols + x);
}
#endif

#if CPU_HAVE_AVX2_BUILD
__attribute__((target("avx2"))) inline uint32_t AddGreensAvx2(const AF_BLOCK_STAT_T* row, int32_t n,
                                                              const GreenDivisor& d, uint32_t* cols) {
  const __m256i mul = _mm256_set1_epi32(static_cast<int32_t>(d.mul));
  const __m128i sh1 = _mm_cvtsi32_si128(static_cast<int32_t>(d.shift1));
  const __m128i sh2 = _mm_cvtsi32_si128(static_cast<int32_t>(d.shift2));
  __m256i acc = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    // Each green broadcast from its record into its lane.
    const AF_BLOCK_STAT_T* r = row + x;
    __m256i g = _mm256_set1_epi32(static_cast<int32_t>(r[0].u4GSum));
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[1].u4GSum)), 0x02);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[2].u4GSum)), 0x04);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[3].u4GSum)), 0x08);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[4].u4GSum)), 0x10);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[5].u4GSum)), 0x20);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[6].u4GSum)), 0x40);
    g = _mm256_blend_epi32(g, _mm256_set1_epi32(static_cast<int32_t>(r[7].u4GSum)), 0x80);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(g, mul), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(g, 32), mul);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i q = _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(g, t), sh1)), sh2);
    __m256i* col = reinterpret_cast<__m256i*>(cols + x);
    _mm256_storeu_si256(col, _mm256_add_epi32(_mm256_loadu_si256(col), q));
    acc = _mm256_add_epi32(acc, q);
  }
  __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
  s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s4)) + AddGreensPlain(row + x, n - x, d, cols + x);
}
#endif

inline uint32_t AddGreensBase(const AF_BLOCK_STAT_T* row, int32_t n, const GreenDivisor& d, uint32_t* cols) {
#if defined(__SSE2__)
  return AddGreensSse2(row, n, d, cols);
#else
  return AddGreensPlain(row, n, d, cols);
#endif
}

// ---- One row of a frame ----
// Copies n blocks from src to dst (src may be dst), adds the half sums of
// the row's chunks of AF_CHUNK_W blocks to the running sums of the rows
// above (prev, one kHalves entry per chunk) into pre, and the row's greens
// to cols (see AddGreens). Returns the row's green sum.

inline uint32_t ScanRowBase(const AF_BLOCK_STAT_T* src, AF_BLOCK_STAT_T* dst, int32_t n, const uint32_t* prev,
                            uint32_t* pre, const GreenDivisor& d, uint32_t* cols) {
  if (dst != src) memcpy(dst, src, sizeof(AF_BLOCK_STAT_T) * static_cast<size_t>(n));
  for (int32_t x0 = 0, c = 0; x0 < n; x0 += AF_CHUNK_W, ++c) {
    uint32_t* s = pre + static_cast<ptrdiff_t>(c) * kHalves;
    memcpy(s, prev + static_cast<ptrdiff_t>(c) * kHalves, sizeof(uint32_t) * kHalves);
    AddRectHalvesBase(src + x0, 0, n - x0 < AF_CHUNK_W ? n - x0 : AF_CHUNK_W, 1, s);
  }
  return AddGreensBase(src, n, d, cols);
}

#if CPU_HAVE_AVX2_BUILD
// Copies and sums in one pass, four records (five vectors) at a time.
__attribute__((target("avx2"))) inline uint32_t ScanRowAvx2(const AF_BLOCK_STAT_T* src, AF_BLOCK_STAT_T* dst,
                                                            int32_t n, const uint32_t* prev, uint32_t* pre,
                                                            const GreenDivisor& d, uint32_t* cols) {
  static_assert(4 * sizeof(AF_BLOCK_STAT_T) == 5 * sizeof(__m256i), "four records copy as five vectors");
  for (int32_t x0 = 0, c = 0; x0 < n; x0 += AF_CHUNK_W, ++c) {
    __m256i a0, a1;
    __m128i a2;
    LoadHalvesAvx2(prev + static_cast<ptrdiff_t>(c) * kHalves, a0, a1, a2);
    const int32_t x1 = n - x0 < AF_CHUNK_W ? n : x0 + AF_CHUNK_W;
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) {
      const __m256i* from = reinterpret_cast<const __m256i*>(src + x);
      __m256i* to = reinterpret_cast<__m256i*>(dst + x);
      const __m256i v0 = _mm256_loadu_si256(from);
      const __m256i v1 = _mm256_loadu_si256(from + 1);
      const __m256i v2 = _mm256_loadu_si256(from + 2);
      const __m256i v3 = _mm256_loadu_si256(from + 3);
      const __m256i v4 = _mm256_loadu_si256(from + 4);
      _mm256_storeu_si256(to, v0);
      _mm256_storeu_si256(to + 1, v1);
      _mm256_storeu_si256(to + 2, v2);
      _mm256_storeu_si256(to + 3, v3);
      _mm256_storeu_si256(to + 4, v4);
      const char* p = reinterpret_cast<const char*>(from);
      for (int k = 0; k < 4; ++k) AddRecordAvx2(p + k * sizeof(AF_BLOCK_STAT_T), a0, a1, a2);
    }
    for (; x < x1; ++x) {
      const char* p = reinterpret_cast<const char*>(src + x);
      char* q = reinterpret_cast<char*>(dst + x);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 32), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 32)));
      AddRecordAvx2(p, a0, a1, a2);
    }
    StoreHalvesAvx2(pre + static_cast<ptrdiff_t>(c) * kHalves, a0, a1, a2);
  }
  return AddGreensAvx2(src, n, d, cols);
}
#endif

inline uint32_t ScanRow(const AF_BLOCK_STAT_T* src, AF_BLOCK_STAT_T* dst, int32_t n, const uint32_t* prev,
                        uint32_t* pre, const GreenDivisor& d, uint32_t* cols) {
#if CPU_HAVE_AVX2_BUILD
  if (CpuHasAvx2()) return ScanRowAvx2(src, dst, n, prev, pre, d, cols);
#endif
  return ScanRowBase(src, dst, n, prev, pre, d, cols);
}

}  // namespace afsums
}  // namespace NS3A
