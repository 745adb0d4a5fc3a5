// Inner loops of the two-dimensional search, built for the baseline and for
// AVX2: pair counts, row groups, gradients, up-sampling, smoothing and the
// sums of the correlation.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "pd_shared.h"

namespace NS3A {
namespace pd {

namespace {

// Counts over h rows of w pairs (rows `stride` apart): counts[0] the strange
// pairs (one side at least hi while the other is at most lo), counts[1] the
// pairs where either side reaches `over`.
CPU_INLINE void CountPairsBody(const uint16_t* L, const uint16_t* R, int w, int h, size_t stride, int32_t hi,
                               int32_t lo, int32_t over, int* counts) {
  int strange = 0, high = 0;
  for (int r = 0; r < h; ++r) {
    const uint16_t* l = L + r * stride;
    const uint16_t* q = R + r * stride;
    for (int x = 0; x < w; ++x) {
      const int32_t a = l[x], b = q[x];
      strange += ((a >= hi) & (b <= lo)) | ((a <= lo) & (b >= hi));
      high += (a >= over) | (b >= over);
    }
  }
  counts[0] = strange;
  counts[1] = high;
}
PD_DISPATCH(CountPairsAny, CountPairsBody,
            (const uint16_t* L, const uint16_t* R, int w, int h, size_t stride, int32_t hi, int32_t lo, int32_t over,
             int* counts),
            (L, R, w, h, stride, hi, lo, over, counts))

// Writes (First) or adds to dst the sum of the N rows from `row`, `stride`
// values apart.
template <int N, bool First>
CPU_INLINE void AddRows(uint32_t* __restrict dst, const uint16_t* row, size_t stride, int width) {
  const uint16_t* a = row;
  const uint16_t* b = row + (N > 1 ? stride : 0);
  const uint16_t* c = row + (N > 2 ? 2 * stride : 0);
  const uint16_t* d = row + (N > 3 ? 3 * stride : 0);
  for (int x = 0; x < width; ++x) {
    uint32_t v = a[x];
    if (N > 1) v += b[x];
    if (N > 2) v += c[x];
    if (N > 3) v += d[x];
    dst[x] = First ? v : dst[x] + v;
  }
}

// The sum of `count` (1 to 4) rows, written or added as AddRows.
template <bool First>
CPU_INLINE void AddRowRun(uint32_t* dst, const uint16_t* row, size_t stride, int width, int count) {
  switch (count) {
    case 1: AddRows<1, First>(dst, row, stride, width); break;
    case 2: AddRows<2, First>(dst, row, stride, width); break;
    case 3: AddRows<3, First>(dst, row, stride, width); break;
    default: AddRows<4, First>(dst, row, stride, width); break;
  }
}

CPU_INLINE void SumRowGroupsBody(uint32_t* out, int outStride, const uint16_t* data, int width, int rows, int g,
                                 int groups, int stride, int x0, int y0) {
  if (rows < 1 || width < 1 || g < 1) return;
  for (int k = 0; k < groups; ++k) {
    int r0 = k * g;
    if (r0 + g > rows) r0 = rows - g;
    if (r0 < 0) r0 = 0;
    const int r1 = std::min(r0 + g, rows);
    uint32_t* dst = out + static_cast<size_t>(k) * outStride;
    // Four rows at a time, the first four written, the others added.
    for (int r = r0; r < r1; r += 4) {
      const uint16_t* row = data + static_cast<size_t>(y0 + r) * stride + x0;
      const int count = std::min(4, r1 - r);
      if (r == r0) {
        AddRowRun<true>(dst, row, stride, width, count);
      } else {
        AddRowRun<false>(dst, row, stride, width, count);
      }
    }
  }
}
PD_DISPATCH(SumRowGroupsAny, SumRowGroupsBody,
            (uint32_t * out, int outStride, const uint16_t* data, int width, int rows, int g, int groups, int stride,
             int x0, int y0),
            (out, outStride, data, width, rows, g, groups, stride, x0, y0))

// |a - b| of two 32-bit values, exact in unsigned 32 bits.
CPU_INLINE uint32_t Distance(int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  return a > b ? ua - ub : ub - ua;
}

// Sum over `rows` rows of w sums of |d(c) - mean| with d(c) = |s(c) - s(c + 2)|,
// c < w - 2, and mean their rounded mean in the row (which lies between
// the smallest and the largest d, so its distance from each d is exact in
// unsigned 32 bits too).
CPU_INLINE uint64_t GradientSpreadBody(const int32_t* sums, int w, int rows) {
  const int n = w - 2;
  uint64_t A = 0;
  for (int k = 0; k < rows; ++k) {
    const int32_t* s = sums + static_cast<size_t>(k) * w;
    uint64_t sum = 0;
    for (int c = 0; c < n; ++c) sum += Distance(s[c], s[c + 2]);
    const uint32_t mean = static_cast<uint32_t>((sum + n / 2) / n);
    uint64_t dev = 0;
    for (int c = 0; c < n; ++c) {
      const uint32_t d = Distance(s[c], s[c + 2]);
      dev += d > mean ? d - mean : mean - d;
    }
    A += dev;
  }
  return A;
}
CPU_INLINE void GradientSpreadAnyBody(const int32_t* sums, int w, int rows, uint64_t* A) {
  *A = GradientSpreadBody(sums, w, rows);
}
PD_DISPATCH(GradientSpreadAny, GradientSpreadAnyBody, (const int32_t* sums, int w, int rows, uint64_t* A),
            (sums, w, rows, A))

// Up-sampling of `lines` rows of n values by F = 2^SH in 32-bit arithmetic,
// exact for values below 2^27.
template <int F, int SH>
CPU_INLINE void UpSampleLines(uint32_t* __restrict out, const uint32_t* in, int n, unsigned lines) {
  for (unsigned ln = 0; ln < lines; ++ln) {
    const uint32_t* src = in + static_cast<size_t>(ln) * n;
    uint32_t* __restrict dst = out + static_cast<size_t>(ln) * n * F;
    for (int i = 0; i + 1 < n; ++i) {
      const int32_t a = static_cast<int32_t>(src[i]), d = static_cast<int32_t>(src[i + 1]) - a;
      for (int t = 0; t < F; ++t) dst[i * F + t] = static_cast<uint32_t>(a + ((t * d + F / 2) >> SH));
    }
    for (int t = 0; t < F; ++t) dst[(n - 1) * F + t] = src[n - 1];
  }
}
CPU_INLINE void UpSampleBody(uint32_t* out, const uint32_t* in, int n, unsigned lines, int factor) {
  switch (factor) {
    case 2: UpSampleLines<2, 1>(out, in, n, lines); break;
    case 4: UpSampleLines<4, 2>(out, in, n, lines); break;
    case 8: UpSampleLines<8, 3>(out, in, n, lines); break;
    default: break;
  }
}
PD_DISPATCH(UpSampleAny, UpSampleBody, (uint32_t * out, const uint32_t* in, int n, unsigned lines, int factor),
            (out, in, n, lines, factor))

// OR of n values.
CPU_INLINE void OrBitsBody(const uint32_t* v, size_t n, uint32_t* bits) {
  uint32_t a = 0;
  for (size_t i = 0; i < n; ++i) a |= v[i];
  *bits = a;
}
PD_DISPATCH(OrBits, OrBitsBody, (const uint32_t* v, size_t n, uint32_t* bits), (v, n, bits))

// 16-bit copies of `cells` values of each side; bits[0] and bits[1] receive
// the OR of all values of L and of R, which tells whether they fit.
CPU_INLINE void NarrowBody(const uint32_t* __restrict L, const uint32_t* __restrict R, size_t cells,
                           int16_t* __restrict l16, int16_t* __restrict r16, uint32_t* bits) {
  uint32_t a = 0, b = 0;
  for (size_t i = 0; i < cells; ++i) {
    a |= L[i];
    b |= R[i];
    l16[i] = static_cast<int16_t>(L[i]);
    r16[i] = static_cast<int16_t>(R[i]);
  }
  bits[0] = a;
  bits[1] = b;
}
PD_DISPATCH(Narrow, NarrowBody,
            (const uint32_t* L, const uint32_t* R, size_t cells, int16_t* l16, int16_t* r16, uint32_t* bits),
            (L, R, cells, l16, r16, bits))

// Sums over the G rows (W values each) of 16-bit values below 2^15: s[0] and
// s[1] the sum and the sum of squares of the right windows (M values from
// -start), s[2] and s[3] those of the left windows at the first shift (M
// values from 0). Each run of `chunk` squares is summed in 32 bits; the
// caller keeps such a run below 2^32.
CPU_INLINE void WindowSums16Body(const int16_t* l16, const int16_t* r16, int W, int G, int M, int start, int chunk,
                                 uint64_t* s) {
  uint64_t sr = 0, qr = 0, sl = 0, ql = 0;
  for (int g = 0; g < G; ++g) {
    const int16_t* r = r16 + static_cast<size_t>(g) * W - start;
    const int16_t* l = l16 + static_cast<size_t>(g) * W;
    for (int i0 = 0; i0 < M; i0 += chunk) {
      const int i1 = std::min(M, i0 + chunk);
      uint32_t a = 0, b = 0, c = 0, d = 0;
      for (int i = i0; i < i1; ++i) {
        const int32_t x = r[i], y = l[i];
        a += static_cast<uint32_t>(x);
        b += static_cast<uint32_t>(x * x);
        c += static_cast<uint32_t>(y);
        d += static_cast<uint32_t>(y * y);
      }
      sr += a;
      qr += b;
      sl += c;
      ql += d;
    }
  }
  s[0] = sr;
  s[1] = qr;
  s[2] = sl;
  s[3] = ql;
}
PD_DISPATCH(WindowSums16, WindowSums16Body,
            (const int16_t* l16, const int16_t* r16, int W, int G, int M, int start, int chunk, uint64_t* s),
            (l16, r16, W, G, M, start, chunk, s))

// Cross sums P[off .. off + B - 1] of 16-bit rows (see PdShared::CorrelationSums):
// the B shifts share each right value. Each run of `chunk` products is summed
// in 32 bits; the caller keeps such a run below 2^32.
template <int B>
CPU_INLINE void CrossBlock16(const int16_t* l16, const int16_t* r16, int W, int G, int M, int start, int off,
                             int chunk, uint64_t* P) {
  uint64_t p[B] = {};
  for (int g = 0; g < G; ++g) {
    const int16_t* l = l16 + static_cast<size_t>(g) * W + off;
    const int16_t* r = r16 + static_cast<size_t>(g) * W - start;
    for (int i0 = 0; i0 < M; i0 += chunk) {
      const int i1 = std::min(M, i0 + chunk);
      uint32_t s[B] = {};
      for (int i = i0; i < i1; ++i) {
        const int32_t v = r[i];
        for (int j = 0; j < B; ++j) s[j] += static_cast<uint32_t>(l[i + j] * v);
      }
      for (int j = 0; j < B; ++j) p[j] += s[j];
    }
  }
  for (int j = 0; j < B; ++j) P[off + j] = p[j];
}

// Cross sums P[0 .. n] in blocks of eight, four and single shifts.
CPU_INLINE void CrossSums16Body(const int16_t* l16, const int16_t* r16, int W, int G, int M, int start, int n,
                                int chunk, uint64_t* P) {
  int off = 0;
  for (; off + 8 <= n + 1; off += 8) CrossBlock16<8>(l16, r16, W, G, M, start, off, chunk, P);
  for (; off + 4 <= n + 1; off += 4) CrossBlock16<4>(l16, r16, W, G, M, start, off, chunk, P);
  for (; off <= n; ++off) CrossBlock16<1>(l16, r16, W, G, M, start, off, chunk, P);
}
PD_DISPATCH(CrossSums16, CrossSums16Body,
            (const int16_t* l16, const int16_t* r16, int W, int G, int M, int start, int n, int chunk, uint64_t* P),
            (l16, r16, W, G, M, start, n, chunk, P))

// 15-tap smoothing of `groups` rows of length W in place; `buf` holds a
// padded row (W + 14 values).
CPU_INLINE void GaussRowsBody(uint32_t* rows, uint32_t* __restrict buf, int W, int groups) {
  for (int g = 0; g < groups; ++g) {
    uint32_t* __restrict row = rows + static_cast<size_t>(g) * W;
    for (int i = 0; i < 7; ++i) {
      buf[i] = row[0];
      buf[W + 7 + i] = row[W - 1];
    }
    memcpy(buf + 7, row, sizeof(uint32_t) * W);
    for (int c = 0; c < W; ++c) {
      const uint32_t* x = buf + c;
      const uint32_t acc = x[0] + x[14] + 2 * (x[1] + x[13]) + 4 * (x[2] + x[12]) + 7 * (x[3] + x[11]) +
                           11 * (x[4] + x[10]) + 14 * (x[5] + x[9]) + 16 * (x[6] + x[8]) + 18 * x[7];
      row[c] = (acc + 64) >> 7;
    }
  }
}
PD_DISPATCH(GaussRowsAny, GaussRowsBody, (uint32_t * rows, uint32_t* buf, int W, int groups), (rows, buf, W, groups))

// Exact sum of products of two rows.
uint64_t Dot(const uint32_t* a, const uint32_t* b, int n) {
  uint64_t acc[4] = {};
  int i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) acc[k] += static_cast<uint64_t>(a[i + k]) * b[i + k];
  uint64_t s = acc[0] + acc[1] + acc[2] + acc[3];
  for (; i < n; ++i) s += static_cast<uint64_t>(a[i]) * b[i];
  return s;
}

// Longest run (a multiple of 16 when it is shorter than M) of values whose
// products are at most `prod` that sums below 2^32; 0 when not even 16 do.
int RunLength(uint64_t prod, int M) {
  if (prod == 0 || static_cast<uint64_t>(UINT32_MAX) / prod >= static_cast<uint64_t>(M)) return M;
  return static_cast<int>(std::min<uint64_t>(UINT32_MAX / prod, INT32_MAX)) & ~15;
}

}  // namespace

void CountPairs(const uint16_t* L, const uint16_t* R, int w, int h, size_t stride, int32_t hi, int32_t lo,
                int32_t over, int* strange, int* high) {
  int counts[2] = {0, 0};
  if (w > 0 && h > 0) CountPairsAny(L, R, w, h, stride, hi, lo, over, counts);
  if (strange != nullptr) *strange = counts[0];
  if (high != nullptr) *high = counts[1];
}

void SumRowGroups(uint32_t* out, int outStride, const uint16_t* data, int width, int rows, int g, int groups,
                  int stride, int x0, int y0) {
  SumRowGroupsAny(out, outStride, data, width, rows, g, groups, stride, x0, y0);
}

uint64_t GradientSpread(const int32_t* sums, int w, int rows) {
  if (w < 3 || rows < 1) return 0;
  uint64_t A = 0;
  GradientSpreadAny(sums, w, rows, &A);
  return A;
}

bool UpSampleRows(uint32_t* out, const uint32_t* in, int n, unsigned lines, int factor) {
  if ((factor != 2 && factor != 4 && factor != 8) || n < 1) return false;
  uint32_t bits = 0;
  OrBits(in, static_cast<size_t>(n) * lines, &bits);
  if (bits >= (1u << 27)) return false;
  UpSampleAny(out, in, n, lines, factor);
  return true;
}

void SmoothRows(uint32_t* rows, uint32_t* buf, int W, int groups) {
  if (rows == nullptr || buf == nullptr || W < 1) return;
  GaussRowsAny(rows, buf, W, groups);
}

void PdShared::CorrelationSums(const uint32_t* L, const uint32_t* R, int W, int G, int M, int start, int n,
                               uint64_t* win, uint64_t* P) const {
  const size_t cells = static_cast<size_t>(G) * W;
  if (m_rows16.size() < 2 * cells) m_rows16.resize(2 * cells);
  int16_t* l16 = m_rows16.data();
  int16_t* r16 = l16 + cells;
  uint32_t bits[2];
  Narrow(L, R, cells, l16, r16, bits);
  // Values of at most 15 bits: products (and sums of two of them) fit 31
  // bits, and runs short enough stay below 2^32, so the sums are exact in
  // unsigned 32 bits per run.
  if (bits[0] <= INT16_MAX && bits[1] <= INT16_MAX) {
    const uint64_t top = std::max(bits[0], bits[1]);
    const int squares = RunLength(top * top, M);
    const int cross = RunLength(static_cast<uint64_t>(bits[0]) * bits[1], M);
    if (squares > 0 && cross > 0) {
      WindowSums16(l16, r16, W, G, M, start, squares, win);
      CrossSums16(l16, r16, W, G, M, start, n, cross, P);
      return;
    }
  }
  uint64_t SR = 0, QR = 0, SL = 0, QL = 0;
  for (int g = 0; g < G; ++g) {
    const uint32_t* r = R + static_cast<size_t>(g) * W - start;
    const uint32_t* l = L + static_cast<size_t>(g) * W;
    for (int i = 0; i < M; ++i) {
      SR += r[i];
      QR += static_cast<uint64_t>(r[i]) * r[i];
      SL += l[i];
      QL += static_cast<uint64_t>(l[i]) * l[i];
    }
  }
  win[0] = SR;
  win[1] = QR;
  win[2] = SL;
  win[3] = QL;
  for (int off = 0; off <= n; ++off) {
    uint64_t p = 0;
    for (int g = 0; g < G; ++g)
      p += Dot(L + static_cast<size_t>(g) * W + off, R + static_cast<size_t>(g) * W - start, M);
    P[off] = p;
  }
}

}  // namespace pd
}  // namespace NS3A
