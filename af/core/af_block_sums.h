// Sums of whole focus-statistics block records in 16-bit halves, with a
// wider-vector build chosen at run time where the processor has it.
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

// Adds the low and the high 16-bit halves of the ten words of the block
// records of a w x h rectangle (rows `stride` records apart) to lo[10] and
// hi[10].
#if defined(__SSE2__)
inline void AddRectHalvesSse2(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* lo,
                              uint32_t* hi) {
  const __m128i mask = _mm_set1_epi32(0xFFFF);
  __m128i l0 = _mm_setzero_si128(), l1 = l0, l2 = l0, h0 = l0, h1 = l0, h2 = l0;
  for (int32_t y = 0; y < h; ++y) {
    const char* p = reinterpret_cast<const char*>(first + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t i = 0; i < w; ++i, p += sizeof(AF_BLOCK_STAT_T)) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 32));
      l0 = _mm_add_epi32(l0, _mm_and_si128(a, mask));
      l1 = _mm_add_epi32(l1, _mm_and_si128(b, mask));
      l2 = _mm_add_epi32(l2, _mm_and_si128(c, mask));
      h0 = _mm_add_epi32(h0, _mm_srli_epi32(a, 16));
      h1 = _mm_add_epi32(h1, _mm_srli_epi32(b, 16));
      h2 = _mm_add_epi32(h2, _mm_srli_epi32(c, 16));
    }
  }
  uint32_t l[12];
  uint32_t hs[12];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(l), l0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 4), l1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 8), l2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hs), h0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hs + 4), h1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hs + 8), h2);
  for (int k = 0; k < AF_BLOCK_WORDS; ++k) {
    lo[k] += l[k];
    hi[k] += hs[k];
  }
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// One record per step: words 0-7 in one 8-lane vector, words 8-9 in the low
// lanes of a 4-lane one.
__attribute__((target("avx2"))) inline void AddRectHalvesAvx2(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w,
                                                       int32_t h, uint32_t* lo, uint32_t* hi) {
  const __m256i mask = _mm256_set1_epi32(0xFFFF);
  const __m128i mask4 = _mm_set1_epi32(0xFFFF);
  __m256i la = _mm256_setzero_si256(), ha = la;
  __m128i lb = _mm_setzero_si128(), hb = lb;
  for (int32_t y = 0; y < h; ++y) {
    const char* p = reinterpret_cast<const char*>(first + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t i = 0; i < w; ++i, p += sizeof(AF_BLOCK_STAT_T)) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 32));
      la = _mm256_add_epi32(la, _mm256_and_si256(a, mask));
      ha = _mm256_add_epi32(ha, _mm256_srli_epi32(a, 16));
      lb = _mm_add_epi32(lb, _mm_and_si128(b, mask4));
      hb = _mm_add_epi32(hb, _mm_srli_epi32(b, 16));
    }
  }
  uint32_t l[12];
  uint32_t hs[12];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(l), la);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(l + 8), lb);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(hs), ha);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hs + 8), hb);
  for (int k = 0; k < AF_BLOCK_WORDS; ++k) {
    lo[k] += l[k];
    hi[k] += hs[k];
  }
}
#endif

// Plain build: any processor.
inline void AddRectHalvesPlain(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* lo,
                               uint32_t* hi) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t i = 0; i < w; ++i) {
      uint32_t v[AF_BLOCK_WORDS];
      memcpy(v, first + static_cast<ptrdiff_t>(y) * stride + i, sizeof(v));
      for (int k = 0; k < AF_BLOCK_WORDS; ++k) {
        lo[k] += v[k] & 0xFFFFu;
        hi[k] += v[k] >> 16;
      }
    }
  }
}

// The widest build the processor runs; all give the same sums.
inline void AddRectHalves(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h, uint32_t* lo,
                          uint32_t* hi) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (CpuHasAvx2()) {
    AddRectHalvesAvx2(first, stride, w, h, lo, hi);
    return;
  }
#endif
#if defined(__SSE2__)
  AddRectHalvesSse2(first, stride, w, h, lo, hi);
#else
  AddRectHalvesPlain(first, stride, w, h, lo, hi);
#endif
}

}  // namespace afsums
}  // namespace NS3A
