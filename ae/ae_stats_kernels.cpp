// Block loops of the statistics entries, built for the baseline instruction
// set and for a wider one that the processor is asked for at run time.
#include <string.h>

#include "ae_internal.h"
#include "cpu_dispatch.h"

namespace NS3A {
namespace aeint {

namespace {

// The 32-byte vector helpers are always inlined, so no call passes such a
// vector and the note about its calling convention does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// A block is four 16-bit words, so a vector of N 32-bit lanes holds N / 2
// blocks; lane 2i holds words 0 and 1 of block i in its low and high half,
// lane 2i + 1 words 2 and 3.  The loops work on the two halves of each lane
// and sort the lanes back into block words only when a run ends.  Lanes4 is
// the baseline width, Lanes8 the wider build.
typedef uint32_t V8 __attribute__((vector_size(32)));
typedef int32_t V8i __attribute__((vector_size(32)));
typedef uint16_t V8u16 __attribute__((vector_size(16)));
typedef uint16_t V4u16b __attribute__((vector_size(8)));

struct Lanes4 {
  typedef V4 V;
  typedef V4i Vi;
  typedef V4u16b Half;  // N 16-bit words
};
struct Lanes8 {
  typedef V8 V;
  typedef V8i Vi;
  typedef V8u16 Half;
};

template <typename L>
struct Vec {
  typedef typename L::V V;
  typedef typename L::Vi Vi;
  static constexpr uint32_t kLanes = sizeof(V) / 4;
  static constexpr uint32_t kBlocks = kLanes / 2;

  static CPU_INLINE V load(const uint8_t* p) {
    V v;
    memcpy(&v, p, sizeof(V));
    return v;
  }
  // kLanes 16-bit words widened to 32 bits.
  static CPU_INLINE V widen(const uint8_t* p) {
    typename L::Half w;
    memcpy(&w, p, sizeof(w));
    return __builtin_convertvector(w, V);
  }
  static CPU_INLINE V low(V w) { return w & 0xFFFF; }
  static CPU_INLINE V high(V w) { return w >> 16; }
  static CPU_INLINE V splat(uint32_t v) { return V{} + v; }
  static CPU_INLINE V pairs(uint32_t a, uint32_t b) {
    V v;
    for (uint32_t i = 0; i < kLanes; ++i) v[i] = (i & 1) == 0 ? a : b;
    return v;
  }
  static CPU_INLINE uint32_t sumEven(V v) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kLanes; i += 2) s += v[i];
    return s;
  }
  static CPU_INLINE uint32_t sumOdd(V v) {
    uint32_t s = 0;
    for (uint32_t i = 1; i < kLanes; i += 2) s += v[i];
    return s;
  }
  static CPU_INLINE uint32_t sumAll(V v) { return sumEven(v) + sumOdd(v); }
  // Low halves (block words 0, 2) and high halves (1, 3) as four block words.
  static CPU_INLINE V4 blockWords(V lo, V hi) { return V4{sumEven(lo), sumEven(hi), sumOdd(lo), sumOdd(hi)}; }
  // min((((v + 8) >> 4) * g + 256) >> 9, 255), products modulo 2^32.  After
  // the shift every lane is below 2^23, so a signed compare is exact (and the
  // baseline has no unsigned one).
  static CPU_INLINE V gained(V v, V g) {
    const V q = (((v + 8) >> 4) * g + 256) >> 9;
    const V lim = splat(255);
    return reinterpret_cast<Vi>(q) < reinterpret_cast<Vi>(lim) ? q : lim;
  }
  // Mask of the non-zero lanes.
  static CPU_INLINE V nonZero(V v) { return reinterpret_cast<V>(v != 0); }
  static CPU_INLINE V absDiff(V v, Vi m) {
    Vi d = reinterpret_cast<Vi>(v) - m;
    d = d < 0 ? -d : d;
    return reinterpret_cast<V>(d);
  }
};

CPU_INLINE uint32_t gained1(uint32_t v, uint32_t g) {
  const uint32_t q = (((v + 8) >> 4) * g + 256) >> 9;
  return q > 255 ? 255 : q;
}

// Sum of eight bytes: pairs of bytes into four 16-bit sums, then one
// multiply adds the four into the top 16 bits.
CPU_INLINE uint32_t sum8(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  w = (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
  return static_cast<uint32_t>((w * 0x0001000100010001ull) >> 48);
}

template <typename L>
CPU_INLINE void grid5Body(const Grid5In& in, uint32_t (&cells)[5][5]) {
  typedef Vec<L> X;
  memset(cells, 0, sizeof(cells));
  for (uint32_t y = in.Y0; y < in.yStop; ++y) {
    const uint32_t cr = (y - in.Y0) / in.yr;
    if (cr >= in.Ycount) break;
    const uint16_t* row = in.plane + static_cast<size_t>(y) * in.W;
    for (uint32_t cc = 0; cc < in.Xcount; ++cc) {
      const uint32_t xa = in.X0 + cc * in.xr;
      const uint32_t xb = xa + in.xr < in.xStop ? xa + in.xr : in.xStop;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(row);
      typename X::V acc = X::splat(0);
      uint32_t x = xa, sum = 0;
      for (; x + X::kLanes <= xb; x += X::kLanes) acc += X::widen(p + 2 * static_cast<size_t>(x));
      for (; x < xb; ++x) sum += row[x];
      cells[cr][cc] += sum + X::sumAll(acc);
    }
  }
}

// Vector sums of one cell over the lines of its cell row.
template <typename V>
struct CellAcc {
  V aLo, aHi;  // gained AAO words
  V pLo, pHi;  // halved PSO words
  V lum, ly;
};

// One line of the window: each cell's blocks into its vector sums, the
// blocks past a whole vector straight into the cell sums.
template <typename L, bool kAao, bool kPso>
CPU_INLINE void grid15Line(const Grid15In& in, uint32_t y, uint32_t rowCell, const typename Vec<L>::V gLo,
                           const typename Vec<L>::V gHi, CellAcc<typename Vec<L>::V>* acc, Grid15Sums& out) {
  typedef Vec<L> X;
  typedef typename X::V V;
  const uint32_t nb = X::kBlocks, nw = X::kLanes;
  const uint16_t* lumRow = in.plane + static_cast<size_t>(y) * in.W;
  const uint8_t* line = kAao ? in.aao + y * in.aaoLine : nullptr;
  const uint8_t* psoLine = kPso ? in.pso + y * in.psoLine : nullptr;
  for (uint32_t cc = 0; cc < 15; ++cc) {
    const uint32_t cell = rowCell + cc;
    const uint32_t xa = in.X0 + cc * in.x15;
    const uint32_t xb = xa + in.x15 < in.xEnd ? xa + in.x15 : in.xEnd;
    if (xa >= xb) break;
    const uint32_t n = xb - xa;
    CellAcc<V>& a = acc[cc];
    const uint8_t* lp = reinterpret_cast<const uint8_t*>(lumRow + xa);
    const uint8_t* blk = kAao ? line + in.seg1Start + 8 * static_cast<size_t>(xa - in.X0) : nullptr;
    const uint8_t* c4 = kAao ? line + in.seg4Off + xa : nullptr;
    const uint8_t* pb = kPso ? psoLine + in.psoStart + 8 * static_cast<size_t>(xa - in.X0) : nullptr;
    const uint8_t* py = kPso ? psoLine + in.psoSeg3 + 2 * static_cast<size_t>(xa) : nullptr;
    uint32_t i = 0;
    for (; i + nw <= n; i += nw) {
      a.lum += X::widen(lp + 2 * i);
      if (kPso) a.ly += (X::widen(py + 2 * i) + 1) >> 1;
    }
    for (; i < n; ++i) {
      out.lum[cell] += rd16(lp + 2 * i);
      if (kPso) out.ly[cell] += (rd16(py + 2 * i) + 1u) >> 1;
    }
    i = 0;
    for (; i + nb <= n; i += nb) {
      if (kAao) {
        const V w = X::load(blk + 8 * i);
        a.aLo += X::gained(X::low(w), gLo);
        a.aHi += X::gained(X::high(w), gHi);
      }
      if (kPso) {
        const V w = X::load(pb + 8 * i);
        a.pLo += (X::low(w) + 1) >> 1;
        a.pHi += (X::high(w) + 1) >> 1;
      }
    }
    for (; i < n; ++i) {
      if (kAao) {
        out.r[cell] += gained1(rd16(blk + 8 * i), in.gain[0]);
        out.g[cell] += gained1(rd16(blk + 8 * i + 2), in.gain[1]);
        out.b[cell] += gained1(rd16(blk + 8 * i + 4), in.gain[2]);
      }
      if (kPso) {
        out.lr[cell] += (rd16(pb + 8 * i) + 1u) >> 1;
        out.lg[cell] += (rd16(pb + 8 * i + 2) + 1u) >> 1;
        out.lgb[cell] += (rd16(pb + 8 * i + 4) + 1u) >> 1;
        out.lb[cell] += (rd16(pb + 8 * i + 6) + 1u) >> 1;
      }
    }
    if (kAao) {
      uint32_t k = 0, sc = 0;
      for (; k + 8 <= n; k += 8) sc += sum8(c4 + k);
      for (; k < n; ++k) sc += c4[k];
      out.cnt[cell] += sc;
    }
  }
}

template <typename L, bool kAao, bool kPso>
CPU_INLINE void grid15Rows(const Grid15In& in, Grid15Sums& out) {
  typedef Vec<L> X;
  typedef typename X::V V;
  const V gLo = X::pairs(in.gain[0], in.gain[2]), gHi = X::pairs(in.gain[1], 0);
  CellAcc<V> acc[15];
  for (uint32_t y = in.Y0; y < in.yEnd; ++y) {
    const uint32_t rowCell = ((y - in.Y0) / in.y15) * 15;
    if ((y - in.Y0) % in.y15 == 0) memset(acc, 0, sizeof(acc));
    grid15Line<L, kAao, kPso>(in, y, rowCell, gLo, gHi, acc, out);
    // End of a cell row: the vector sums go to their cells.
    if (y + 1 == in.yEnd || (y + 1 - in.Y0) % in.y15 == 0) {
      for (uint32_t cc = 0; cc < 15 && in.X0 + cc * in.x15 < in.xEnd; ++cc) {
        const uint32_t cell = rowCell + cc;
        const CellAcc<V>& a = acc[cc];
        out.lum[cell] += X::sumAll(a.lum);
        if (kAao) {
          const V4 aw = X::blockWords(a.aLo, a.aHi);
          out.r[cell] += aw[0];
          out.g[cell] += aw[1];
          out.b[cell] += aw[2];
        }
        if (kPso) {
          const V4 pw = X::blockWords(a.pLo, a.pHi);
          out.lr[cell] += pw[0];
          out.lg[cell] += pw[1];
          out.lgb[cell] += pw[2];
          out.lb[cell] += pw[3];
          out.ly[cell] += X::sumAll(a.ly);
        }
      }
    }
  }
}

template <typename L>
CPU_INLINE void grid15Body(const Grid15In& in, Grid15Sums& out) {
  if (in.aao != nullptr && in.pso != nullptr) {
    grid15Rows<L, true, true>(in, out);
  } else if (in.aao != nullptr) {
    grid15Rows<L, true, false>(in, out);
  } else if (in.pso != nullptr) {
    grid15Rows<L, false, true>(in, out);
  } else {
    grid15Rows<L, false, false>(in, out);
  }
}

template <typename L>
CPU_INLINE void blockSumsBody(const uint8_t* aao, uint32_t W, uint32_t H, size_t line, V4& sum, V4& cnt) {
  typedef Vec<L> X;
  typedef typename X::V V;
  V sLo = X::splat(0), sHi = sLo, cLo = sLo, cHi = sLo;
  V4 s4 = {0, 0, 0, 0}, c4 = s4;
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* p = aao + y * line;
    uint32_t x = 0;
    for (; x + X::kBlocks <= W; x += X::kBlocks, p += sizeof(V)) {
      const V w = X::load(p);
      const V lo = X::low(w), hi = X::high(w);
      sLo += (lo + 8) >> 4;
      sHi += (hi + 8) >> 4;
      cLo -= X::nonZero(lo);  // a true lane is all ones
      cHi -= X::nonZero(hi);
    }
    for (; x < W; ++x, p += 8) {
      const V4 v = load4(p);
      s4 += (v + 8) >> 4;
      c4 -= reinterpret_cast<V4>(v != 0);
    }
  }
  sum = X::blockWords(sLo, sHi) + s4;
  cnt = X::blockWords(cLo, cHi) + c4;
}

template <typename L>
CPU_INLINE V4 absDevBody(const uint8_t* aao, uint32_t W, uint32_t H, size_t line, const uint32_t* mean) {
  typedef Vec<L> X;
  typedef typename X::V V;
  typedef typename X::Vi Vi;
  const Vi mLo = reinterpret_cast<Vi>(X::pairs(mean[0], mean[2]));
  const Vi mHi = reinterpret_cast<Vi>(X::pairs(mean[1], 0));
  const V4i m4 = {static_cast<int32_t>(mean[0]), static_cast<int32_t>(mean[1]), static_cast<int32_t>(mean[2]), 0};
  // Sums modulo 2^32 in unsigned lanes.
  V dLo = X::splat(0), dHi = dLo;
  V4 d4 = {0, 0, 0, 0};
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* b = aao + y * line;
    uint32_t x = 0;
    for (; x + X::kBlocks <= W; x += X::kBlocks, b += sizeof(V)) {
      const V w = X::load(b);
      const V lo = X::low(w), hi = X::high(w);
      dLo += X::absDiff((lo + 8) >> 4, mLo) & X::nonZero(lo);
      dHi += X::absDiff((hi + 8) >> 4, mHi) & X::nonZero(hi);
    }
    for (; x < W; ++x, b += 8) {
      const V4 v = load4(b);
      V4i d = reinterpret_cast<V4i>((v + 8) >> 4) - m4;
      d = d < 0 ? -d : d;
      d4 += reinterpret_cast<V4>(d & reinterpret_cast<V4i>(v != 0));
    }
  }
  return X::blockWords(dLo, dHi) + d4;
}

template <typename L>
CPU_INLINE void lumPlaneBody(const uint8_t* q, uint32_t W, uint32_t H, size_t skip,
                             uint16_t* __restrict out) {
  for (uint32_t y = 0; y < H; ++y) {
    // (v + 8) >> 4 without leaving 16 bits: ((v >> 3) + 1) >> 1.
    for (uint32_t x = 0; x < W; ++x) {
      uint16_t v;
      memcpy(&v, q + 2 * static_cast<size_t>(x), 2);
      out[x] = static_cast<uint16_t>(((v >> 3) + 1) >> 1);
    }
    out += W;
    q += 2 * static_cast<size_t>(W) + skip;
  }
}

bool g_bWideAllowed = true;

}  // namespace

void allowWideVectors(bool allowed) { g_bWideAllowed = allowed; }

#if CPU_HAVE_AVX2_BUILD
namespace {
bool useWide() { return CpuHasAvx2() && g_bWideAllowed; }
}  // namespace
// Defines `ret name params` that runs the always-inline `body args`, built
// once for the baseline with 16-byte vectors and once with 32-byte vectors
// and wider instructions, and picks the build the processor can run.  Only
// integer work goes through it, so both builds give the same results.
#define AE_DISPATCH(ret, name, body, params, args)                                            \
  static ret name##Base params { return body<Lanes4> args; }                                  \
  static __attribute__((target("avx2"))) ret name##Avx2 params { return body<Lanes8> args; } \
  ret name params { return useWide() ? name##Avx2 args : name##Base args; }
#else
#define AE_DISPATCH(ret, name, body, params, args) \
  ret name params { return body<Lanes4> args; }
#endif

AE_DISPATCH(void, grid5Sums, grid5Body, (const Grid5In& in, uint32_t (&cells)[5][5]), (in, cells))
AE_DISPATCH(void, grid15Sums, grid15Body, (const Grid15In& in, Grid15Sums& out), (in, out))
AE_DISPATCH(void, blockSums, blockSumsBody,
            (const uint8_t* aao, uint32_t W, uint32_t H, size_t line, V4& sum, V4& cnt), (aao, W, H, line, sum, cnt))
AE_DISPATCH(V4, blockAbsDev, absDevBody,
            (const uint8_t* aao, uint32_t W, uint32_t H, size_t line, const uint32_t* mean), (aao, W, H, line, mean))
AE_DISPATCH(void, lumPlane, lumPlaneBody, (const uint8_t* q, uint32_t W, uint32_t H, size_t skip, uint16_t* out),
            (q, W, H, skip, out))

}  // namespace aeint
}  // namespace NS3A
