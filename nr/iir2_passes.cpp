// IIR chroma engine jobs: neighbour weights, luma downsample and the four recursions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cpu_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if CPU_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

#include "iir2_core.h"
#include "nr_common.h"

namespace {

// Running value a (chroma scaled by 16) updated from byte x with weight w:
// ((256 - w) * p + w * a + 128) >> 8 with p = 16x - 2048, written as p plus
// the rounded weighted difference, which is the same value in 16-bit terms.
CPU_INLINE int16_t IirStep(int16_t a, uint8_t x, uint8_t w) {
  const int16_t p = static_cast<int16_t>(16 * x - 2048);
  const int16_t d = static_cast<int16_t>(a - p);
  return static_cast<int16_t>(p + ((static_cast<int32_t>(w) * d + 128) >> 8));
}
CPU_INLINE uint8_t IirOut(int32_t a) { return static_cast<uint8_t>(((a + 8) >> 4) + 128); }
CPU_INLINE int16_t IirStart(uint8_t x) { return static_cast<int16_t>((x - 128) * 16); }

CPU_INLINE int32_t BlendIndex(int32_t d) { return d < 1 ? 1 : (d > 511 ? 511 : d); }

// ---------------------------------------------------------------------------
// Row recursions (passes 1 and 3): eight rows of U and the same eight rows
// of V recurse together, one lane each, over blocks of 16 columns moved
// into column-major order.

constexpr int32_t kLaneRows = 8;
constexpr int32_t kLanes = 2 * kLaneRows;  // U rows, then V rows
constexpr int32_t kBlock = 16;             // columns of one block

#if defined(__SSE2__)
// Transposes 16 x 16 bytes in place: four rounds of interleaving register
// i with register i + 8.
CPU_INLINE void Transpose16(__m128i* x) {
  for (int round = 0; round < 4; ++round) {
    __m128i y[16];
    for (int i = 0; i < 8; ++i) {
      y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
      y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
    }
    for (int i = 0; i < 16; ++i) x[i] = y[i];
  }
}
#endif

// Block of the 16 lanes x 16 columns (lane k at rows[k] + c) into
// column-major order: out[j * kLanes + k] = rows[k][c + j]. Whole 16-byte
// stores, so that the recursion's loads of a column are served by one store.
CPU_INLINE void LoadBlock(uint8_t* const* rows, int32_t c, uint8_t* out) {
#if defined(__SSE2__)
  __m128i x[kLanes];
  for (int k = 0; k < kLanes; ++k) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + c));
  Transpose16(x);
  for (int j = 0; j < kBlock; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(out + j * kLanes), x[j]);
#else
  for (int k = 0; k < kLanes; ++k)
    for (int j = 0; j < kBlock; ++j) out[j * kLanes + k] = rows[k][c + j];
#endif
}

// The reverse of LoadBlock for the first `valid` rows of each plane's lanes.
CPU_INLINE void StoreBlock(const uint8_t* in, uint8_t* const* rows, int32_t c, int32_t valid) {
#if defined(__SSE2__)
  __m128i x[kLanes];
  for (int j = 0; j < kBlock; ++j) x[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + j * kLanes));
  Transpose16(x);
  for (int k = 0; k < valid; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k] + c), x[k]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[kLaneRows + k] + c), x[kLaneRows + k]);
  }
#else
  for (int k = 0; k < kLanes; ++k) {
    if (k % kLaneRows >= valid) continue;
    for (int j = 0; j < kBlock; ++j) rows[k][c + j] = in[j * kLanes + k];
  }
#endif
}

// Lane pointers of a group of rows: rows past the band repeat its last row
// (computed, never stored).
struct RowGroup {
  uint8_t* x[kLanes];
  uint8_t* w[kLanes];
  int32_t valid;
};

CPU_INLINE void GroupOf(RowGroup& g, uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t r,
                        int32_t rows) {
  g.valid = std::min(kLaneRows, rows - r);
  for (int32_t k = 0; k < kLaneRows; ++k) {
    const size_t off = static_cast<size_t>(r + std::min(k, g.valid - 1)) * static_cast<size_t>(w2);
    g.x[k] = u + off;
    g.x[kLaneRows + k] = v + off;
    g.w[k] = wu + off;
    g.w[kLaneRows + k] = wv + off;
  }
}

// One column of every lane; lanes past `valid` are not stored.
CPU_INLINE void LaneColumn(int16_t* a, const RowGroup& g, int32_t c, int32_t wc) {
  for (int32_t k = 0; k < kLanes; ++k) {
    a[k] = IirStep(a[k], g.x[k][c], g.w[k][wc]);
    if ((k % kLaneRows) < g.valid) g.x[k][c] = IirOut(a[k]);
  }
}

// Steps through the block's columns j = 0..15 (forward) or 15..0 (backward).
struct RecursePlain {
  template <bool kForward>
  CPU_INLINE static void Block(int16_t* __restrict a, uint8_t* __restrict xt, const uint8_t* __restrict wt) {
    for (int32_t s = 0; s < kBlock; ++s) {
      const int32_t j = kForward ? s : kBlock - 1 - s;
      uint8_t* xj = xt + j * kLanes;
      const uint8_t* wj = wt + j * kLanes;
      for (int32_t k = 0; k < kLanes; ++k) {
        a[k] = IirStep(a[k], xj[k], wj[k]);
        xj[k] = IirOut(a[k]);
      }
    }
  }
};

#if CPU_HAVE_AVX2_BUILD
// The same step on all 16 lanes in one register: with d = a - p, the
// rounded (w * d + 128) >> 8 is exactly the rounding high product of d and
// w * 128.
struct RecurseAvx2 {
  // Not forced inline: the generic pass body that calls it is built without
  // AVX2 until it is inlined into the AVX2 build.
  template <bool kForward>
  NR_TARGET_AVX2 static void Block(int16_t* a, uint8_t* xt, const uint8_t* wt) {
    const __m256i k2048 = _mm256_set1_epi16(2048), k8 = _mm256_set1_epi16(8), k128 = _mm256_set1_epi16(128);
    __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    for (int32_t s = 0; s < kBlock; ++s) {
      const int32_t j = kForward ? s : kBlock - 1 - s;
      const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xt + j * kLanes)));
      const __m256i w = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + j * kLanes)));
      const __m256i p = _mm256_sub_epi16(_mm256_slli_epi16(x, 4), k2048);
      acc = _mm256_add_epi16(p, _mm256_mulhrs_epi16(_mm256_sub_epi16(acc, p), _mm256_slli_epi16(w, 7)));
      const __m256i o = _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(acc, k8), 4), k128);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(o, o), _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(xt + j * kLanes), _mm256_castsi256_si128(packed));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), acc);
  }
};
#endif

// Asks for the line at `col` of every lane's pixel and weight rows: a group
// walks 32 rows at once, more streams than the hardware prefetcher follows.
// The row passes ask every fourth block, kAheadColumns ahead.
CPU_INLINE void PrefetchGroup(const RowGroup& g, int32_t col) {
  for (int32_t k = 0; k < kLanes; ++k) {
    __builtin_prefetch(g.x[k] + col, 1, 3);
    __builtin_prefetch(g.w[k] + col, 0, 3);
  }
}
constexpr int32_t kAheadColumns = 256;

// Pass 1 (forward) or pass 3 (backward) over `rows` rows from the band's
// first pixel of each plane.
template <bool kForward, class Recurse>
CPU_INLINE void RowPassBody(uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows) {
  alignas(16) uint8_t xt[kBlock * kLanes];
  alignas(16) uint8_t wt[kBlock * kLanes];
  alignas(32) int16_t a[kLanes];
  RowGroup g;
  for (int32_t r = 0; r < rows; r += kLaneRows) {
    GroupOf(g, u, v, wu, wv, w2, r, rows);
    const int32_t start = kForward ? 0 : w2 - 1;
    for (int32_t k = 0; k < kLanes; ++k) a[k] = IirStart(g.x[k][start]);
    if (kForward) {
      int32_t c = 1;
      for (; c + kBlock <= w2; c += kBlock) {
        if (((c - 1) & 63) == 0 && c + kAheadColumns < w2) PrefetchGroup(g, c + kAheadColumns);
        LoadBlock(g.x, c, xt);
        LoadBlock(g.w, c, wt);
        Recurse::template Block<true>(a, xt, wt);
        StoreBlock(xt, g.x, c, g.valid);
      }
      for (; c < w2; ++c) LaneColumn(a, g, c, c);
    } else {
      int32_t c = w2 - 2;  // last column of the next block, walking left
      for (; c + 1 >= kBlock; c -= kBlock) {
        const int32_t first = c + 1 - kBlock;
        if (((w2 - 2 - c) & 63) == 0 && first - kAheadColumns >= 0) PrefetchGroup(g, first - kAheadColumns);
        LoadBlock(g.x, first, xt);
        LoadBlock(g.w, first + 1, wt);  // column c couples with c + 1
        Recurse::template Block<false>(a, xt, wt);
        StoreBlock(xt, g.x, first, g.valid);
      }
      for (; c >= 0; --c) LaneColumn(a, g, c, c + 1);
    }
  }
}

CPU_INLINE void ForwardRowsBody(uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows) {
  RowPassBody<true, RecursePlain>(u, v, wu, wv, w2, rows);
}
CPU_INLINE void BackwardRowsBody(uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows) {
  RowPassBody<false, RecursePlain>(u, v, wu, wv, w2, rows);
}
#if CPU_HAVE_AVX2_BUILD
NR_INLINE_AVX2 void ForwardRowsAvx2Body(uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows) {
  RowPassBody<true, RecurseAvx2>(u, v, wu, wv, w2, rows);
}
NR_INLINE_AVX2 void BackwardRowsAvx2Body(uint8_t* u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2,
                                          int32_t rows) {
  RowPassBody<false, RecurseAvx2>(u, v, wu, wv, w2, rows);
}
#endif

NR_DISPATCH2(ForwardRows, ForwardRowsBody, ForwardRowsAvx2Body,
             (uint8_t * u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows), (u, v, wu, wv, w2, rows))
NR_DISPATCH2(BackwardRows, BackwardRowsBody, BackwardRowsAvx2Body,
             (uint8_t * u, uint8_t* v, uint8_t* wu, uint8_t* wv, int32_t w2, int32_t rows), (u, v, wu, wv, w2, rows))

// ---------------------------------------------------------------------------
// Neighbour weights and the luma downsample.

struct DiffView {
  const uint8_t* u;
  const uint8_t* v;
  const uint8_t* table;
  int32_t segments;  // 16-entry runs of the table up to its last non-zero entry
  uint8_t* hu;
  uint8_t* hv;
  uint8_t* vu;
  uint8_t* vv;
  uint8_t* origU;
  uint8_t* origV;
  int32_t w2;
  bool keep;
};

// Columns `from`..n - 1 of the row starting at pixel `row` by table
// look-up (horizontal weights of columns 1..n, vertical weights of the row
// below, columns 0..n - 1), then the row's copy when the originals are kept.
CPU_INLINE void PixelDiffRow(const DiffView& e, size_t row, int32_t from, int32_t n) {
  const int32_t w2 = e.w2;
  const uint8_t* __restrict d = e.table;
  const uint8_t* __restrict u = e.u + row;
  const uint8_t* __restrict v = e.v + row;
  uint8_t* __restrict hu = e.hu + row + 1;
  uint8_t* __restrict hv = e.hv + row + 1;
  uint8_t* __restrict vu = e.vu + row + w2;
  uint8_t* __restrict vv = e.vv + row + w2;
  for (int32_t c = from; c < n; ++c) {
    hu[c] = d[std::abs(u[c + 1] - u[c])];
    hv[c] = d[std::abs(v[c + 1] - v[c])];
    vu[c] = d[std::abs(u[c + w2] - u[c])];
    vv[c] = d[std::abs(v[c + w2] - v[c])];
  }
  if (e.keep) {
    std::memcpy(e.origU + row, u, static_cast<size_t>(w2));
    std::memcpy(e.origV + row, v, static_cast<size_t>(w2));
  }
}

// Rows of a band from pixel `offset`, columns 0..n - 1.
CPU_INLINE void PixelDiffBody(const DiffView& e, int32_t offset, int32_t n, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    PixelDiffRow(e, static_cast<size_t>(offset) + static_cast<size_t>(r) * static_cast<size_t>(e.w2), 0, n);
  }
}
#if CPU_HAVE_AVX2_BUILD
// 32 table look-ups at once: each 16-entry run of the table is one byte
// shuffle; an index outside the run gets its top bit set and reads 0. The
// runs past the last non-zero entry are all 0 and are left out.
NR_INLINE_AVX2 __m256i DiffLookup(__m256i d, const __m256i* runs, int32_t segments) {
  const __m256i bias = _mm256_set1_epi8(0x70);
  __m256i r = _mm256_setzero_si256();
  for (int32_t h = 0; h < segments; ++h) {
    const __m256i idx = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi8(static_cast<char>(16 * h))), bias);
    r = _mm256_or_si256(r, _mm256_shuffle_epi8(runs[h], idx));
  }
  return r;
}

NR_INLINE_AVX2 __m256i AbsDiff(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

NR_INLINE_AVX2 __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
NR_INLINE_AVX2 void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

NR_INLINE_AVX2 void PixelDiffAvx2Body(const DiffView& e, int32_t offset, int32_t n, int32_t rows) {
  const int32_t w2 = e.w2;
  __m256i runs[16];
  for (int32_t h = 0; h < e.segments; ++h) {
    runs[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e.table + 16 * h)));
  }
  for (int32_t r = 0; r < rows; ++r) {
    const size_t row = static_cast<size_t>(offset) + static_cast<size_t>(r) * static_cast<size_t>(w2);
    const uint8_t* __restrict u = e.u + row;
    const uint8_t* __restrict v = e.v + row;
    uint8_t* __restrict hu = e.hu + row + 1;
    uint8_t* __restrict hv = e.hv + row + 1;
    uint8_t* __restrict vu = e.vu + row + w2;
    uint8_t* __restrict vv = e.vv + row + w2;
    int32_t c = 0;
    for (; c + 32 <= n; c += 32) {  // reads up to column c + 32 <= n of this row and the next
      const __m256i u0 = Load32(u + c), v0 = Load32(v + c);
      Store32(hu + c, DiffLookup(AbsDiff(Load32(u + c + 1), u0), runs, e.segments));
      Store32(hv + c, DiffLookup(AbsDiff(Load32(v + c + 1), v0), runs, e.segments));
      Store32(vu + c, DiffLookup(AbsDiff(Load32(u + c + w2), u0), runs, e.segments));
      Store32(vv + c, DiffLookup(AbsDiff(Load32(v + c + w2), v0), runs, e.segments));
    }
    PixelDiffRow(e, row, c, n);
  }
}
#endif

NR_DISPATCH2(PixelDiffRows, PixelDiffBody, PixelDiffAvx2Body,
             (const DiffView& e, int32_t offset, int32_t n, int32_t rows), (e, offset, n, rows))

CPU_INLINE void DownBody(const uint8_t* __restrict y, uint8_t* __restrict out, int32_t w2, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* __restrict in = y + static_cast<size_t>(2 * r) * static_cast<size_t>(2 * w2);
    uint8_t* __restrict o = out + static_cast<size_t>(r) * static_cast<size_t>(w2);
    for (int32_t c = 0; c < w2; ++c) o[c] = in[2 * c];
  }
}
NR_DISPATCH(DownRows, DownBody, (const uint8_t* y, uint8_t* out, int32_t w2, int32_t rows), (y, out, w2, rows))

// ---------------------------------------------------------------------------
// Column recursions (passes 2 and 4): columns in chunks whose running values
// stay in local arrays over all rows; each column recurses on its own.

constexpr int32_t kColumnChunk = 256;

struct ColumnView {
  uint8_t* u;
  uint8_t* v;
  const uint8_t* weightVU;
  const uint8_t* weightVV;
  const uint8_t* origU;
  const uint8_t* origV;
  const uint8_t* blendTable;
  const uint8_t* downY;
  const uint8_t* maxYTable;
  const uint8_t* neutralUVTable;
  uint8_t* accU;
  uint8_t* accV;
  uint8_t* seedRow;
  int32_t w2, h2;
  int32_t dither;  // limited to +-2^26: beyond, every non-zero step saturates anyway
  bool blend, neutral;
};

CPU_INLINE void StoreAccumulators(const ColumnView& e, int32_t c0, int32_t n, const int16_t* au, const int16_t* av) {
  for (int32_t c = 0; c < n; ++c) {
    NRStoreI16(e.accU + 2 * (c0 + c), au[c]);
    NRStoreI16(e.accV + 2 * (c0 + c), av[c]);
  }
}

// Rows this many ahead of the recursion are fetched early.
constexpr int32_t kAhead = 8;

// The lines of one row piece of every plane a column pass reads (the
// unfiltered planes only when kOrig), at pixel offset `row`.
template <bool kOrig>
CPU_INLINE void PrefetchRows(const ColumnView& e, size_t row, int32_t n) {
  NRPrefetchRun<1>(e.u + row, n);
  NRPrefetchRun<1>(e.v + row, n);
  NRPrefetchRun<0>(e.weightVU + row, n);
  NRPrefetchRun<0>(e.weightVV + row, n);
  if (kOrig) {
    NRPrefetchRun<0>(e.origU + row, n);
    NRPrefetchRun<0>(e.origV + row, n);
  }
}

CPU_INLINE void ForwardChunk(const ColumnView& e, int32_t c0, int32_t n) {
  const size_t w2 = static_cast<size_t>(e.w2);
  alignas(32) int16_t aU[kColumnChunk];
  alignas(32) int16_t aV[kColumnChunk];
  for (int32_t c = 0; c < n; ++c) {
    aU[c] = IirStart(e.u[c0 + c]);
    aV[c] = IirStart(e.v[c0 + c]);
  }
  for (int32_t r = 1; r < e.h2; ++r) {
    const size_t row = static_cast<size_t>(r) * w2 + static_cast<size_t>(c0);
    uint8_t* __restrict u = e.u + row;
    uint8_t* __restrict v = e.v + row;
    const uint8_t* __restrict wu = e.weightVU + row;
    const uint8_t* __restrict wv = e.weightVV + row;
    if (r + kAhead < e.h2) PrefetchRows<false>(e, row + kAhead * w2, n);
    for (int32_t c = 0; c < n; ++c) {
      aU[c] = IirStep(aU[c], u[c], wu[c]);
      aV[c] = IirStep(aV[c], v[c], wv[c]);
      u[c] = IirOut(aU[c]);
      v[c] = IirOut(aV[c]);
    }
  }
  StoreAccumulators(e, c0, n, aU, aV);
}

CPU_INLINE void ForwardColumnsBody(const ColumnView& e, int32_t first, int32_t count) {
  for (int32_t c0 = first; c0 < first + count; c0 += kColumnChunk)
    ForwardChunk(e, c0, std::min(kColumnChunk, first + count - c0));
}
NR_DISPATCH(ForwardColumns, ForwardColumnsBody, (const ColumnView& e, int32_t first, int32_t count),
            (e, first, count))

// Neutral restoration of `n` pixels whose filtered values are already in u, v.
CPU_INLINE void NeutralRow(const ColumnView& e, size_t row, int32_t n, const int32_t* __restrict ou,
                           const int32_t* __restrict ov, int32_t* __restrict g) {
  const uint8_t* __restrict down = e.downY + row;
  const uint8_t* __restrict maxY = e.maxYTable;
  const uint8_t* __restrict ntrl = e.neutralUVTable;
  for (int32_t c = 0; c < n; ++c) {
    const int32_t sum = std::abs(ou[c]) + std::abs(ov[c]);
    g[c] = maxY[down[c]] * ntrl[sum > 255 ? 255 : sum];
  }
  uint8_t* __restrict u = e.u + row;
  uint8_t* __restrict v = e.v + row;
  for (int32_t c = 0; c < n; ++c) {
    u[c] = NRClampByte(((g[c] * ou[c] + (64 - g[c]) * (u[c] - 128) + 32) >> 6) + 128);
    v[c] = NRClampByte(((g[c] * ov[c] + (64 - g[c]) * (v[c] - 128) + 32) >> 6) + 128);
  }
}

// The last row of a chunk: running values from it and, in blend mode, its
// blend with the unfiltered chroma (and neutral restoration).
template <bool kBlend, bool kNeutral>
CPU_INLINE void BackwardStart(const ColumnView& e, int32_t c0, int32_t n, int16_t* __restrict aU,
                              int16_t* __restrict aV, int32_t* __restrict ou, int32_t* __restrict ov,
                              int32_t* __restrict scratch) {
  const size_t row = static_cast<size_t>(e.h2 - 1) * static_cast<size_t>(e.w2) + static_cast<size_t>(c0);
  uint8_t* __restrict u = e.u + row;
  uint8_t* __restrict v = e.v + row;
  const uint8_t* __restrict blendTable = e.blendTable;
  for (int32_t c = 0; c < n; ++c) {
    aU[c] = IirStart(u[c]);
    aV[c] = IirStart(v[c]);
    if (!kBlend) continue;
    const int32_t su = u[c] - 128, sv = v[c] - 128;
    ou[c] = e.origU[row + c] - 128;
    ov[c] = e.origV[row + c] - 128;
    const int32_t bw = blendTable[BlendIndex(std::abs(su - ou[c]) + std::abs(sv - ov[c]))];
    u[c] = NRClampByte((((64 - bw) * su + bw * ou[c] + 32) >> 6) + 128);
    v[c] = NRClampByte((((64 - bw) * sv + bw * ov[c] + 32) >> 6) + 128);
  }
  if (kBlend && kNeutral) NeutralRow(e, row, n, ou, ov, scratch);
}

template <bool kBlend, bool kDither, bool kNeutral>
CPU_INLINE void BackwardChunk(const ColumnView& e, int32_t c0, int32_t n) {
  const size_t w2 = static_cast<size_t>(e.w2);
  const int32_t last = e.h2 - 1;
  const int32_t dither = e.dither;
  const uint8_t* __restrict blendTable = e.blendTable;
  alignas(32) int16_t aU[kColumnChunk];
  alignas(32) int16_t aV[kColumnChunk];
  alignas(32) uint32_t seed[kColumnChunk];
  alignas(32) int32_t fu[kColumnChunk];
  alignas(32) int32_t fv[kColumnChunk];
  alignas(32) int32_t ou[kColumnChunk];
  alignas(32) int32_t ov[kColumnChunk];
  alignas(32) int32_t b[kColumnChunk];
  if (kDither) std::memcpy(seed, e.seedRow + 4 * c0, 4 * static_cast<size_t>(n));
  BackwardStart<kBlend, kNeutral>(e, c0, n, aU, aV, ou, ov, b);

  // Per row: the recursion, dither and blend index (vector work), then the
  // blend-table look-ups, then the mix, then neutral restoration.
  for (int32_t r = last - 1; r >= 0; --r) {
    const size_t row = static_cast<size_t>(r) * w2 + static_cast<size_t>(c0);
    if (r >= kAhead) PrefetchRows<kBlend || kNeutral>(e, row - kAhead * w2, n);
    uint8_t* __restrict u = e.u + row;
    uint8_t* __restrict v = e.v + row;
    const uint8_t* __restrict wu = e.weightVU + row + w2;
    const uint8_t* __restrict wv = e.weightVV + row + w2;
    const uint8_t* __restrict origU = e.origU + row;
    const uint8_t* __restrict origV = e.origV + row;
    for (int32_t c = 0; c < n; ++c) {
      aU[c] = IirStep(aU[c], u[c], wu[c]);
      aV[c] = IirStep(aV[c], v[c], wv[c]);
      int32_t t = 8;
      if (kDither) {
        seed[c] = NRMwcStep(seed[c]);
        t = 8 + (((static_cast<int32_t>(seed[c] & 31u) - 16) * dither + 128) >> 8);
      }
      fu[c] = (aU[c] + t) >> 4;
      fv[c] = (aV[c] + t) >> 4;
      if (kBlend || kNeutral) {
        ou[c] = origU[c] - 128;
        ov[c] = origV[c] - 128;
      }
      if (kBlend) b[c] = BlendIndex(std::abs(fu[c] - ou[c]) + std::abs(fv[c] - ov[c]));
    }
    if (kBlend) {
      for (int32_t c = 0; c < n; ++c) b[c] = blendTable[b[c]];
    }
    for (int32_t c = 0; c < n; ++c) {
      if (kBlend) {
        u[c] = NRClampByte(((ou[c] * b[c] + fu[c] * (64 - b[c]) + 32) >> 6) + 128);
        v[c] = NRClampByte(((ov[c] * b[c] + fv[c] * (64 - b[c]) + 32) >> 6) + 128);
      } else {
        u[c] = NRClampByte(fu[c] + 128);
        v[c] = NRClampByte(fv[c] + 128);
      }
    }
    if (kNeutral) NeutralRow(e, row, n, ou, ov, b);
  }
  if (kDither) std::memcpy(e.seedRow + 4 * c0, seed, 4 * static_cast<size_t>(n));
  StoreAccumulators(e, c0, n, aU, aV);
}

template <bool kBlend, bool kDither, bool kNeutral>
CPU_INLINE void BackwardChunks(const ColumnView& e, int32_t first, int32_t count) {
  for (int32_t c0 = first; c0 < first + count; c0 += kColumnChunk)
    BackwardChunk<kBlend, kDither, kNeutral>(e, c0, std::min(kColumnChunk, first + count - c0));
}

CPU_INLINE void BackwardColumnsBody(const ColumnView& e, int32_t first, int32_t count) {
  const bool dither = e.dither != 0;
  switch ((e.blend ? 4 : 0) + (dither ? 2 : 0) + (e.neutral ? 1 : 0)) {
    case 0: BackwardChunks<false, false, false>(e, first, count); break;
    case 1: BackwardChunks<false, false, true>(e, first, count); break;
    case 2: BackwardChunks<false, true, false>(e, first, count); break;
    case 3: BackwardChunks<false, true, true>(e, first, count); break;
    case 4: BackwardChunks<true, false, false>(e, first, count); break;
    case 5: BackwardChunks<true, false, true>(e, first, count); break;
    case 6: BackwardChunks<true, true, false>(e, first, count); break;
    default: BackwardChunks<true, true, true>(e, first, count); break;
  }
}

#if CPU_HAVE_AVX2_BUILD
// Pass 4 on eight columns at a time in 32-bit lanes, without neutral
// restoration; the blend weights are gathered from a widened copy of the
// table.
NR_INLINE_AVX2 __m256i Bytes8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// IirStep in 32-bit lanes.
NR_INLINE_AVX2 __m256i Step8(__m256i a, __m256i x, __m256i w) {
  const __m256i p = _mm256_sub_epi32(_mm256_slli_epi32(x, 4), _mm256_set1_epi32(2048));
  const __m256i d = _mm256_mullo_epi32(w, _mm256_sub_epi32(a, p));
  return _mm256_add_epi32(p, _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_set1_epi32(128)), 8));
}

template <bool kBlend, bool kDither>
NR_TARGET_AVX2 void BackwardChunkAvx2(const ColumnView& e, int32_t c0, int32_t n) {
  const size_t w2 = static_cast<size_t>(e.w2);
  const int32_t last = e.h2 - 1;
  alignas(32) int16_t aU[kColumnChunk];
  alignas(32) int16_t aV[kColumnChunk];
  alignas(32) uint32_t seed[kColumnChunk];
  alignas(32) int32_t scratch[3][kColumnChunk];
  alignas(32) int32_t blend[512];
  if (kBlend) {
    for (int32_t i = 0; i < 512; ++i) blend[i] = e.blendTable[i];
  }
  if (kDither) std::memcpy(seed, e.seedRow + 4 * c0, 4 * static_cast<size_t>(n));
  BackwardStart<kBlend, false>(e, c0, n, aU, aV, scratch[0], scratch[1], scratch[2]);

  const __m256i k128 = _mm256_set1_epi32(128), k8 = _mm256_set1_epi32(8);
  const __m256i k32 = _mm256_set1_epi32(32), k64 = _mm256_set1_epi32(64), k1 = _mm256_set1_epi32(1);
  const __m256i k511 = _mm256_set1_epi32(511), k255 = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set1_epi32(16), k31 = _mm256_set1_epi32(31), kLow = _mm256_set1_epi32(0xFFFF);
  const __m256i kMwc = _mm256_set1_epi32(18000), dither = _mm256_set1_epi32(e.dither);
  const __m256i gatherOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t r = last - 1; r >= 0; --r) {
    const size_t row = static_cast<size_t>(r) * w2 + static_cast<size_t>(c0);
    if (r >= kAhead) PrefetchRows<kBlend>(e, row - kAhead * w2, n);
    uint8_t* u = e.u + row;
    uint8_t* v = e.v + row;
    const uint8_t* wu = e.weightVU + row + w2;
    const uint8_t* wv = e.weightVV + row + w2;
    for (int32_t c = 0; c < n; c += 8) {
      __m256i au = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(aU + c)));
      __m256i av = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(aV + c)));
      au = Step8(au, Bytes8(u + c), Bytes8(wu + c));
      av = Step8(av, Bytes8(v + c), Bytes8(wv + c));
      _mm_store_si128(reinterpret_cast<__m128i*>(aU + c), _mm256_castsi256_si128(_mm256_packs_epi32(au, _mm256_permute2x128_si256(au, au, 1))));
      _mm_store_si128(reinterpret_cast<__m128i*>(aV + c), _mm256_castsi256_si128(_mm256_packs_epi32(av, _mm256_permute2x128_si256(av, av, 1))));
      __m256i t = k8;
      if (kDither) {
        __m256i sd = _mm256_load_si256(reinterpret_cast<const __m256i*>(seed + c));
        sd = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(sd, kLow), kMwc), _mm256_srli_epi32(sd, 16));
        _mm256_store_si256(reinterpret_cast<__m256i*>(seed + c), sd);
        const __m256i noise = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_and_si256(sd, k31), k16), dither);
        t = _mm256_add_epi32(k8, _mm256_srai_epi32(_mm256_add_epi32(noise, k128), 8));
      }
      const __m256i fu = _mm256_srai_epi32(_mm256_add_epi32(au, t), 4);
      const __m256i fv = _mm256_srai_epi32(_mm256_add_epi32(av, t), 4);
      __m256i ru, rv;
      if (kBlend) {
        const __m256i ou = _mm256_sub_epi32(Bytes8(e.origU + row + c), k128);
        const __m256i ov = _mm256_sub_epi32(Bytes8(e.origV + row + c), k128);
        __m256i d = _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(fu, ou)), _mm256_abs_epi32(_mm256_sub_epi32(fv, ov)));
        d = _mm256_min_epi32(_mm256_max_epi32(d, k1), k511);
        const __m256i b = _mm256_i32gather_epi32(blend, d, 4);
        const __m256i rest = _mm256_sub_epi32(k64, b);
        ru = _mm256_add_epi32(_mm256_mullo_epi32(ou, b), _mm256_mullo_epi32(fu, rest));
        rv = _mm256_add_epi32(_mm256_mullo_epi32(ov, b), _mm256_mullo_epi32(fv, rest));
        ru = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(ru, k32), 6), k128);
        rv = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(rv, k32), 6), k128);
      } else {
        ru = _mm256_add_epi32(fu, k128);
        rv = _mm256_add_epi32(fv, k128);
      }
      ru = _mm256_min_epi32(_mm256_max_epi32(ru, zero), k255);
      rv = _mm256_min_epi32(_mm256_max_epi32(rv, zero), k255);
      // Bytes of u (dwords 0 and 4) and v (dwords 1 and 5) after the packs.
      const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(ru, rv), zero);
      const __m128i out = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, gatherOrder));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(u + c), out);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(v + c), _mm_srli_si128(out, 8));
    }
  }
  if (kDither) std::memcpy(e.seedRow + 4 * c0, seed, 4 * static_cast<size_t>(n));
  StoreAccumulators(e, c0, n, aU, aV);
}

template <bool kBlend, bool kDither>
NR_INLINE_AVX2 void BackwardChunksAvx2(const ColumnView& e, int32_t first, int32_t count) {
  for (int32_t c0 = first; c0 < first + count; c0 += kColumnChunk) {
    const int32_t n = std::min(kColumnChunk, first + count - c0);
    const int32_t whole = n & ~7;  // columns are independent: the rest goes the plain way
    if (whole > 0) BackwardChunkAvx2<kBlend, kDither>(e, c0, whole);
    if (whole < n) BackwardChunk<kBlend, kDither, false>(e, c0 + whole, n - whole);
  }
}

NR_INLINE_AVX2 void BackwardColumnsAvx2Body(const ColumnView& e, int32_t first, int32_t count) {
  if (e.neutral) {
    BackwardColumnsBody(e, first, count);
    return;
  }
  const bool dither = e.dither != 0;
  switch ((e.blend ? 2 : 0) + (dither ? 1 : 0)) {
    case 0: BackwardChunksAvx2<false, false>(e, first, count); break;
    case 1: BackwardChunksAvx2<false, true>(e, first, count); break;
    case 2: BackwardChunksAvx2<true, false>(e, first, count); break;
    default: BackwardChunksAvx2<true, true>(e, first, count); break;
  }
}
#endif

NR_DISPATCH2(BackwardColumns, BackwardColumnsBody, BackwardColumnsAvx2Body,
             (const ColumnView& e, int32_t first, int32_t count), (e, first, count))

ColumnView ColumnViewOf(const IIR2Core* e) {
  const int32_t d = e->tuning.ANR_FASTSWNR_DITHER_S;
  return {e->planeU,     e->planeV,    e->weightVU,  e->weightVV, e->origU,   e->origV,
          e->blendTable, e->downY,     e->maxYTable, e->neutralUVTable,       e->accU,
          e->accV,       e->seedRow,   e->halfWidth, e->halfHeight,
          std::max(-(1 << 26), std::min(1 << 26, d)), e->BlendMode(), e->neutralOn};
}

}  // namespace

void* IIR2Core::PixelDiff(void* record, rtinfo*) {
  const DiffJob* job = static_cast<const DiffJob*>(record);
  const IIR2Core* e = job->engine;
  const DiffView view{e->planeU,   e->planeV, e->diffTable, e->diffSegments, e->weightHU,    e->weightHV,
                      e->weightVU, e->weightVV, e->origU,    e->origV,        e->halfWidth, e->KeepOriginal()};
  PixelDiffRows(view, job->offset, job->columns, job->rows);
  return nullptr;
}

void* IIR2Core::IIR_DOWN(void* record, rtinfo*) {
  const DownJob* job = static_cast<const DownJob*>(record);
  const size_t w2 = static_cast<size_t>(job->halfWidth);
  const size_t first = static_cast<size_t>(job->firstRow);
  DownRows(job->planeY + 2 * first * 2 * w2, job->downY + first * w2, job->halfWidth, job->rows);
  return nullptr;
}

void* IIR2Core::IIR_PASS1(void* record, rtinfo*) {
  const RowJob* job = static_cast<const RowJob*>(record);
  IIR2Core* e = job->engine;
  if (e->halfWidth <= 1) return nullptr;
  ForwardRows(e->planeU + job->offset, e->planeV + job->offset, e->weightHU + job->offset, e->weightHV + job->offset,
              e->halfWidth, job->rows);
  return nullptr;
}

void* IIR2Core::IIR_PASS3(void* record, rtinfo*) {
  const RowJob* job = static_cast<const RowJob*>(record);
  IIR2Core* e = job->engine;
  if (e->halfWidth < 2) return nullptr;
  BackwardRows(e->planeU + job->offset, e->planeV + job->offset, e->weightHU + job->offset, e->weightHV + job->offset,
               e->halfWidth, job->rows);
  return nullptr;
}

void* IIR2Core::IIR_PASS2(void* record, rtinfo*) {
  const ColumnJob* job = static_cast<const ColumnJob*>(record);
  ForwardColumns(ColumnViewOf(job->engine), job->firstColumn, job->columns);
  return nullptr;
}

void* IIR2Core::IIR_PASS4(void* record, rtinfo*) {
  const ColumnJob* job = static_cast<const ColumnJob*>(record);
  BackwardColumns(ColumnViewOf(job->engine), job->firstColumn, job->columns);
  return nullptr;
}
