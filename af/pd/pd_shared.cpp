// Computations shared by both phase-detection classes.
#include "pd_shared.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "cpu_dispatch.h"
#include "qvn_property.h"

namespace NS3A {
namespace pd {

namespace {

// Switch read by PdWideKernels. It starts true, so the wide kernels are used whenever the CPU
// reports AVX2. The relaxed atomic makes a change from another thread visible without ordering any
// other memory.
std::atomic<bool> g_wideAllowed{true};

// Header placed just before every buffer that AllocSamples returns. FreeSamples and SampleCount
// step back one header from the caller's pointer and check the magic before they use count.
struct SampleHeader {
  uint64_t magic;
  uint64_t count;
};
// Marker written by AllocSamples and compared by FreeSamples and SampleCount. FreeSamples zeroes
// it before releasing the block.
constexpr uint64_t kSampleMagic = 0x50444d504c534d50ull;

// Used entry by entry by CheckTuning wherever the matching i4CurvThd value is zero or less.
const float kDefCurvThd[6] = {0.0005f, 0.006f, 0.012f, 0.024f, 0.036f, 0.048f};
// Used entry by entry wherever the matching i4GradThd value is zero or less.
const int32_t kDefGradThd[6] = {10, 40, 80, 160, 320, 640};
// Used entry by entry wherever the matching i4R2FX value is zero or less.
const float kDefR2FX[5] = {0.02f, 0.08f, 0.1f, 0.3f, 1.0f};
// Replaces the whole i4ConfIdx1 array as soon as any one entry fails its range check.
const int32_t kDefConfIdx1[5] = {30, 100, 200, 300, 400};
// Replaces the whole i4ConfIdx2 array as soon as any one entry fails its range check.
const int32_t kDefConfIdx2[5] = {384, 410, 435, 461, 486};
// Replaces the whole confidence table when any entry lies outside 0..100.
const int32_t kDefConfTbl[6][6] = {{0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},
                                   {0, 20, 20, 20, 20, 20},  {0, 20, 60, 60, 60, 60},
                                   {0, 20, 60, 60, 60, 60},  {0, 20, 60, 60, 60, 100}};

// Text of up to `n` values, each formatted with `fmt`.
template <typename T>
void JoinValues(char* out, size_t size, const T* v, int n, const char* fmt) {
  // An empty text is left when n is 0.
  out[0] = '\0';
  size_t used = 0;
  // snprintf returns the length it would have written, so after a truncated item `used` reaches or
  // passes `size` and the loop ends.
  for (int i = 0; i < n && used < size; ++i) {
    // Each value is first formatted into 16 bytes, so any one value's text is cut to 15
    // characters.
    char item[16];
    snprintf(item, sizeof(item), fmt, v[i]);
    int w = snprintf(out + used, size - used, "%s", item);
    if (w < 0) break;
    used += static_cast<size_t>(w);
  }
}

// Index of the first node in `x` (n nodes) that lies above v, or n.
int FirstAbove(const int32_t* x, int n, int32_t v) {
  // Equal values are not above v. With x = {0, 10, 20} and v = 10 the scan stops at index 2. The
  // nodes must be ascending for the result to mean a position between nodes.
  int i = 0;
  while (i < n && !(v < x[i])) ++i;
  return i;
}

// Single-precision sums are kept in this many independent partial sums.
constexpr int kLanes = 8;

#if defined(__GNUC__)
// A GCC vector of four floats. LoadF4 copies through memcpy, so the source pointer needs no vector
// alignment.
typedef float F4 __attribute__((vector_size(16)));
inline F4 LoadF4(const float* p) {
  F4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}
#endif

// Single-precision sum of n values (already converted or converted here);
// the order of the additions is fixed by the lanes.
template <typename T>
float SumF(const T* v, int n) {
  // Lane k adds the values at indices k, k + 8, k + 16 and so on. The eight lanes are then added
  // in order, and the remaining tail values after them. For n = 10, s = v[0] + … + v[7], then +
  // v[8], then + v[9].
  float acc[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int k = 0; k < kLanes; ++k) acc[k] += static_cast<float>(v[i + k]);
  float s = 0.0f;
  for (int k = 0; k < kLanes; ++k) s += acc[k];
  for (; i < n; ++i) s += static_cast<float>(v[i]);
  return s;
}

// Index of the reported centre cell of a grid; kept inside the grid.
int CentreIndex(int rows, int cols) {
  // With rows = 2 and cols = 4 this gives 4 + 2 = 6, row 1 column 2. With rows = 1 and cols = 2 it
  // gives 2, which equals n, so the index is pulled back to 1. An empty grid gives 0.
  int idx = rows * cols / 2 + cols / 2;
  int n = rows * cols;
  return idx < n ? idx : (n > 0 ? n - 1 : 0);
}

}  // namespace

// True only when the CPU has AVX2 and PdAllowWideKernels has not turned the wide kernels off.
bool PdWideKernels() { return CpuHasAvx2() && g_wideAllowed.load(std::memory_order_relaxed); }

void PdAllowWideKernels(bool allow) { g_wideAllowed.store(allow, std::memory_order_relaxed); }

// Returns zeroed storage for count values plus one more zero value, placed behind a header that
// records count. Only this returned pointer may be passed to FreeSamples and SampleCount.
uint16_t* AllocSamples(size_t count) {
  // Rejects any count for which header + (count + 1) * 2 bytes would not fit in size_t. The bound
  // is rearranged so that the check itself cannot wrap.
  if (count > (SIZE_MAX - sizeof(SampleHeader)) / sizeof(uint16_t) - 1) return nullptr;
  void* raw = calloc(1, sizeof(SampleHeader) + (count + 1) * sizeof(uint16_t));
  if (raw == nullptr) return nullptr;
  SampleHeader* h = static_cast<SampleHeader*>(raw);
  h->magic = kSampleMagic;
  h->count = count;
  return reinterpret_cast<uint16_t*>(h + 1);
}

// Null is ignored. A pointer whose header lacks the magic is left alone. The magic is cleared
// before the block is released.
void FreeSamples(uint16_t* p) {
  if (p == nullptr) return;
  SampleHeader* h = reinterpret_cast<SampleHeader*>(p) - 1;
  if (h->magic != kSampleMagic) return;
  h->magic = 0;
  free(h);
}

// Both buffers or neither: if one allocation fails, the one that succeeded is released
// (FreeSamples ignores null) and both outputs are set to null. a and b must point at writable
// pointers.
bool AllocSamplePair(uint16_t** a, uint16_t** b, size_t count) {
  *a = AllocSamples(count);
  *b = AllocSamples(count);
  if (*a != nullptr && *b != nullptr) return true;
  FreeSamples(*a);
  FreeSamples(*b);
  *a = *b = nullptr;
  return false;
}

// The same both-or-neither rule for plain calloc'd words, count + 1 zeroed each. These carry no
// sample header, so they are released with free.
bool AllocWordPair(uint32_t** a, uint32_t** b, size_t count) {
  *a = static_cast<uint32_t*>(calloc(count + 1, sizeof(uint32_t)));
  *b = static_cast<uint32_t*>(calloc(count + 1, sizeof(uint32_t)));
  if (*a != nullptr && *b != nullptr) return true;
  free(*a);
  free(*b);
  *a = *b = nullptr;
  return false;
}

// Gives 0 for null and for a pointer whose header lacks the magic.
size_t SampleCount(const uint16_t* p) {
  if (p == nullptr) return 0;
  const SampleHeader* h = reinterpret_cast<const SampleHeader*>(p) - 1;
  return h->magic == kSampleMagic ? static_cast<size_t>(h->count) : 0;
}

// Returns the x of the vertex of the parabola through three points, but only when the middle value
// is strictly the largest; otherwise it returns the larger end's shift. D equals (x0 − x1)(x1 −
// x2)(x0 − x2), so it is zero when two shifts coincide. Example: shifts −1, 0, 1 with values 0.5,
// 0.9, 0.7 give D = −2, A = −0.3 and B = 0.1, so the vertex is 0.1 / 0.6 ≈ 0.167.
float calParabolaVertex(const int32_t* shift, const float* value) {
  float x0 = static_cast<float>(shift[0]), x1 = static_cast<float>(shift[1]), x2 = static_cast<float>(shift[2]);
  float y0 = value[0], y1 = value[1], y2 = value[2];
  if (y0 >= y1) return x0;
  if (y2 >= y1) return x2;
  float D = x0 * x0 * x1 + x1 * x1 * x2 + x2 * x2 * x0 - x0 * x0 * x2 - x1 * x1 * x0 - x2 * x2 * x1;
  if (D == 0.0f) return x1;
  double an = static_cast<double>(y0) * (x1 - x2) - static_cast<double>(y1) * (x0 - x2) +
              static_cast<double>(y2) * (x0 - x1);
  float A = static_cast<float>(an / D);
  if (A == 0.0f) return x1;
  double bn = static_cast<double>(y1) * (x0 * x0 - x2 * x2) - static_cast<double>(y0) * (x1 * x1 - x2 * x2) -
              static_cast<double>(y2) * (x0 * x0 - x1 * x1);
  float B = static_cast<float>(bn / D);
  return B / (-2.0f * A);
}

// Linear up-sampling by the whole factor f = outLen / inLen. Each pair (a, b) fills f outputs with
// (f·a + t(b − a) + f/2) / f in 64 bits. Example: in = {10, 20, 30} with outLen = 6 gives {10, 15,
// 20, 25, 30, 30}, the last two from the tail fill. Always returns 0.
int32_t interpVecImpl(uint32_t* out, int outLen, const uint32_t* in, int inLen) {
  if (out == nullptr || in == nullptr || outLen < 1 || inLen < 1) return 0;
  int f = outLen / inLen;
  if (f < 1) {
    // Fewer outputs than inputs: keep the leading inputs.
    for (int i = 0; i < outLen; ++i) out[i] = in[i];
    return 0;
  }
  int p = 0;
  for (; p < outLen - f; p += f) {
    int i = p / f;
    // Needed when outLen is well above f·inLen. For inLen = 2 and outLen = 5, f = 2, and at p = 2
    // there is no in[2], so out[2..4] take in[1].
    if (i + 1 >= inLen) break;
    uint32_t a = in[i], b = in[i + 1];
    for (int t = 0; t < f; ++t) {
      int64_t v = static_cast<int64_t>(f) * a + static_cast<int64_t>(t) * (static_cast<int64_t>(b) - a) + f / 2;
      out[p + t] = static_cast<uint32_t>(v / f);
    }
  }
  int last = p / f;
  if (last >= inLen) last = inLen - 1;
  for (int q = p; q < outLen; ++q) out[q] = in[last];
  return 0;
}

// Squared correlation coefficient of two integer rows. Means are rounded to integers and
// deviations are taken in 64 bits. The sign of the covariance is lost by the squaring. Returns 0
// for n < 1, for null input, or when either row has no spread.
float corrCoefImpl(const uint32_t* a, const uint32_t* b, int n) {
  if (n < 1 || a == nullptr || b == nullptr) return 0.0f;
  uint64_t sa = 0, sb = 0;
  for (int i = 0; i < n; ++i) {
    sa += a[i];
    sb += b[i];
  }
  int64_t mA = static_cast<int64_t>((sa + n / 2) / n), mB = static_cast<int64_t>((sb + n / 2) / n);
  uint64_t sab = 0, saa = 0, sbb = 0;
  for (int i = 0; i < n; ++i) {
    int64_t da = static_cast<int64_t>(a[i]) - mA, db = static_cast<int64_t>(b[i]) - mB;
    sab += static_cast<uint64_t>(da) * static_cast<uint64_t>(db);
    saa += static_cast<uint64_t>(da * da);
    sbb += static_cast<uint64_t>(db * db);
  }
  if (saa == 0 || sbb == 0) return 0.0f;
  uint64_t prod = saa * sbb;
  // t is the bit length of saa·sbb. Example: a 40-bit product gives sh = (40 − 32 + 1) / 2 = 4, so
  // each factor loses 4 bits and the product lands near 32 bits for the 32-bit den.
  int t = prod == 0 ? 0 : 64 - __builtin_clzll(prod);
  int sh = t <= 32 ? 0 : (t - 32 + 1) / 2;
  saa >>= sh;
  sbb >>= sh;
  // sab is shifted by the same sh, so sab² keeps the same scale as saa·sbb and num / den still
  // estimates r².
  int64_t sabs = static_cast<int64_t>(sab) >> sh;
  uint32_t num = static_cast<uint32_t>(static_cast<uint64_t>(sabs) * static_cast<uint64_t>(sabs));
  uint32_t den = static_cast<uint32_t>(saa * sbb);
  return FDiv(static_cast<float>(num), static_cast<float>(den));
}

namespace {
// Segments of InterpLine for positions p0, p0 + D, p0 + 2D, ... that all lie
// inside the row: the same values as the general loop, with a fixed length.
template <int D, int SH>
CPU_INLINE void RampRun(uint16_t* out, const uint16_t* val, int n) {
  // Spacing D = 2^SH: segment i − 1 fills D outputs from val[i − 1] toward val[i] as (v0·D + D/2 +
  // t·step) >> SH. Example: D = 4, v0 = 100, v1 = 108 gives base 402 and step 8, so the outputs
  // are 100, 102, 104, 106. This writes (n − 1)·D values; the last position itself is left to
  // InterpLine's tail fill.
  for (int i = 1; i < n; ++i) {
    const int32_t v0 = val[i - 1];
    const int32_t base = v0 * D + D / 2, step = static_cast<int32_t>(val[i]) - v0;
    uint16_t* o = out + static_cast<size_t>(i - 1) * D;
    for (int t = 0; t < D; ++t) o[t] = static_cast<uint16_t>((base + t * step) >> SH);
  }
}

// Only spacings of 1, 2, 4, 8 and 16 are handled, which are the values EvenSpacing can return; any
// other value writes nothing.
CPU_INLINE void EvenRunBody(uint16_t* run, const uint16_t* val, int n, int even) {
  switch (even) {
    case 1: RampRun<1, 0>(run, val, n); break;
    case 2: RampRun<2, 1>(run, val, n); break;
    case 4: RampRun<4, 2>(run, val, n); break;
    case 8: RampRun<8, 3>(run, val, n); break;
    case 16: RampRun<16, 4>(run, val, n); break;
    default: break;
  }
}
PD_DISPATCH(EvenRun, EvenRunBody, (uint16_t * run, const uint16_t* val, int n, int even), (run, val, n, even))

// Spacing of positions that step evenly by a power of two up to 16 and
// stay inside 0..outLen - 1, or 0.
template <typename Pos>
int EvenSpacing(Pos p, int n, int outLen) {
  if (n < 2) return 0;
  const int64_t d = p(1) - p(0);
  if (d < 1 || d > 16 || (d & (d - 1)) != 0 || p(0) < 0 || p(0) + d * (n - 1) >= outLen) return 0;
  for (int i = 2; i < n; ++i)
    if (p(i) - p(i - 1) != d) return 0;
  return static_cast<int>(d);
}
}  // namespace

// Places val[i] at position pos[i] − offset (or outLen − 1 minus that when mirrored) and fills
// between neighbours by rounded linear steps. out gets val[0] before the first position and val[n
// − 1] from the last position on. Pairs whose later position is not larger, or that start at or
// past outLen, are skipped; other parts are clipped to the row.
void InterpLine(uint16_t* out, int outLen, const uint16_t* pos, const uint16_t* val, int n, int offset, bool mirrored) {
  if (out == nullptr || pos == nullptr || val == nullptr || n < 1 || outLen < 1) return;
  auto p = [&](int i) -> int64_t {
    const int64_t q = static_cast<int64_t>(pos[i]) - offset;
    return mirrored ? outLen - 1 - q : q;
  };
  const int even = EvenSpacing(p, n, outLen);
  // With even spacing, the whole interior is written at once starting at p(0); the general loop
  // below then does not run.
  if (even != 0) EvenRun(out + p(0), val, n, even);
  for (int i = 1; i < n && even == 0; ++i) {
    const int64_t a = p(i - 1), b = p(i);
    if (!(a < b) || a >= outLen) continue;
    const int64_t jEnd = std::min<int64_t>(b, outLen);
    const int64_t d = b - a;
    const uint32_t v0 = val[i - 1], v1 = val[i];
    // Here num(t) ≤ d·65535 < 2^31, so 32-bit steps are exact. t0 skips the part left of the row.
    // Example: a = −3, b = 5 gives t0 = 3, so writing starts at out[0] with the value for t = 3.
    if (d < 32768) {
      // num(t) = (d - t) v0 + t v1 + d / 2 stays within 31 bits here, and is
      // stepped by v1 - v0; a power-of-two span divides by a shift.
      const int32_t id = static_cast<int32_t>(d);
      const int32_t step = static_cast<int32_t>(v1) - static_cast<int32_t>(v0);
      const int32_t t0 = static_cast<int32_t>(std::max<int64_t>(a, 0) - a);
      const int32_t tEnd = static_cast<int32_t>(jEnd - a);
      const int32_t base = static_cast<int32_t>(v0) * id + id / 2;
      uint16_t* o = out + (a + t0);
      // num is never negative, so for a power-of-two span the shift equals the division.
      if ((id & (id - 1)) == 0) {
        const int sh = __builtin_ctz(static_cast<uint32_t>(id));
        for (int32_t t = t0; t < tEnd; ++t) o[t - t0] = static_cast<uint16_t>((base + t * step) >> sh);
      } else {
        for (int32_t t = t0; t < tEnd; ++t) o[t - t0] = static_cast<uint16_t>((base + t * step) / id);
      }
    } else {
      // Spans of 32768 or more use 64-bit products for each position.
      for (int64_t j = std::max<int64_t>(a, 0); j < jEnd; ++j) {
        out[j] = static_cast<uint16_t>(((j - a) * v1 + (b - j) * v0 + d / 2) / d);
      }
    }
  }
  // Also writes the last position itself.
  for (int64_t j = std::max<int64_t>(0, p(n - 1)); j < outLen; ++j) out[j] = val[n - 1];
  // Positions of 0 or less leave no head. The head is written last, so it wins wherever it
  // overlaps the tail.
  const int64_t head = std::min<int64_t>(p(0), outLen);
  for (int64_t j = 0; j < head; ++j) out[j] = val[0];
}

// Gradients are |col[c] − col[c + 2]| for c < n − 2. gMean is their rounded mean and sVar the
// rounded mean absolute deviation from gMean. Example: col = {0, 5, 10, 10, 10} gives gradients
// 10, 5, 0, so gMean = 5, dev = 10 and sVar = (10 + 1) / 3 = 3. Both outputs are 0 when n < 3.
// grad receives at most gradCap values, saturated to 32 bits.
void ProfileGradients(const int64_t* col, int n, int32_t& gMean, int32_t& sVar, int32_t* grad, int gradCap) {
  gMean = 0;
  sVar = 0;
  int m = n - 2;
  if (m < 1) return;
  int64_t sum = 0;
  for (int c = 0; c < m; ++c) {
    int64_t g = col[c] - col[c + 2];
    if (g < 0) g = -g;
    sum += g;
    if (grad != nullptr && c < gradCap) grad[c] = SaturatingCast<int32_t>(g);
  }
  int64_t mean = (sum + m / 2) / m;
  int64_t dev = 0;
  for (int c = 0; c < m; ++c) {
    int64_t g = col[c] - col[c + 2];
    if (g < 0) g = -g;
    dev += g > mean ? g - mean : mean - g;
  }
  gMean = SaturatingCast<int32_t>(mean);
  sVar = SaturatingCast<int32_t>((dev + m / 2) / m);
}

// fmt must take either the scene and then six ints (year, month, day, hour, minute, second in
// UTC), or only those six, matching withScene.
void FormatUtcName(char* out, size_t size, const char* fmt, int scene, bool withScene) {
  time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  if (withScene) {
    snprintf(out, size, fmt, scene, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    snprintf(out, size, fmt, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  }
}

PdShared::PdShared(int32_t dev) : m_i4SensorDev(dev) {}

// Reads rows at byte 0 and cols at byte 2, then rows·cols ratio values in units of 1/1024, then
// extraGrids further grids of the same size. Every check runs before any member is changed, so on
// PD_E_FAIL the stored grid stays as it was.
int32_t PdShared::ParseRatioGrid(const uint8_t* p, int size, bool logAlways, bool logEn, int extraGrids,
                                 uint16_t* extra, size_t extraCap) {
  if (size < 4) {
    PD_ERR("[parseStep1] payload of %d bytes is too short\n", size);
    return PD_E_FAIL;
  }
  int rows = Le16(p), cols = Le16(p + 2);
  if (cols < 1 || cols > 40 || rows < 1 || rows > 40) {
    PD_ERR("[parseStep1] grid size (%d, %d) is out of range\n", cols, rows);
    return PD_E_FAIL;
  }
  int n = rows * cols;
  if (n > 80) {
    PD_ERR("[parseStep1] grid size (%d, %d) is more than the %d cells held\n", cols, rows, 80);
    return PD_E_FAIL;
  }
  // A 4-byte header plus 2 bytes for each cell of the main grid and of each extra grid. Example: a
  // 3 × 4 grid with 2 extra grids needs 4 + 2·12·3 = 76 bytes.
  int64_t need = 4 + 2LL * n * (1 + extraGrids);
  if (need > size) {
    PD_ERR("[parseStep1] payload of %d bytes is too short for %d bytes\n", size, static_cast<int>(need));
    return PD_E_FAIL;
  }
  // Staged locally, so m_fRatio is written only after every value passes the range check.
  float ratio[80];
  for (int i = 0; i < n; ++i) ratio[i] = Le16(p + 4 + 2 * i) / 1024.0f;
  bool lg = logAlways || logEn;
  int ci = CentreIndex(rows, cols);
  PD_LOGD(lg, "[parseStep1] grid x = %d, grid y = %d, center (%d,%d) = %f\n", cols, rows, cols / 2, rows / 2,
          ratio[ci]);
  PD_LOGD(lg, "[parseStep1] corner (%d,%d) = %f, corner (%d,%d) = %f\n", 0, 0, ratio[0], cols - 1, 0,
          ratio[cols - 1]);
  PD_LOGD(lg, "[parseStep1] corner (%d,%d) = %f, corner (%d,%d) = %f\n", 0, rows - 1, ratio[(rows - 1) * cols],
          cols - 1, rows - 1, ratio[n - 1]);
  for (int i = 0; i < n; ++i) {
    // Raw values outside 256..3072 (0.25 to 3.0 after the scale) reject the whole grid.
    if (ratio[i] < 0.25f || ratio[i] > 3.0f) {
      PD_ERR("[parseStep1] L/R ratio at (%d, %d) is %f, which is out of range\n", i % cols, i / cols, ratio[i]);
      return PD_E_FAIL;
    }
  }
  m_i4RatioGridX = cols;
  m_i4RatioGridY = rows;
  memcpy(m_fRatio, ratio, sizeof(float) * n);
  // Extra grids are copied raw without range checks, and at most extraCap values are written.
  if (extra != nullptr) {
    size_t m = static_cast<size_t>(n) * extraGrids;
    for (size_t i = 0; i < m && i < extraCap; ++i) extra[i] = Le16(p + 4 + 2 * n + 2 * i);
  }
  return PD_S_OK;
}

// Replaces out-of-range tuning values and derives the members used by the searches. dual selects
// the bounded checks for the confidence indices; otherwise only negative values are rejected
// there. The face, touch and curve-point settings are set only when dual.
void PdShared::CheckTuning(bool dual, bool logEn) {
  PD_TUNING_DATA_T& t = m_tuningData;
  const bool lg = dual || logEn;
  char line[128];
  PD_LOGD(lg, "m_tuningData.X = %d, m_tuningData.Y = %d\n", t.i4FocusPDSizeX, t.i4FocusPDSizeY);
  if (t.i4FocusPDSizeX < 20) {
    PD_ERR("m_tuningData.i4FocusPDSizeX = %d, reset to 20\n", t.i4FocusPDSizeX);
    t.i4FocusPDSizeX = 20;
  }
  if (t.i4FocusPDSizeY < 4) {
    PD_ERR("m_tuningData.i4FocusPDSizeY = %d, reset to 4\n", t.i4FocusPDSizeY);
    t.i4FocusPDSizeY = 4;
  }
  bool bad = false;
  for (int k = 0; k < 5; ++k) {
    int32_t v = t.i4ConfIdx1[k];
    // The unsigned comparison also catches negative values, since −1 becomes a huge number above
    // 1000.
    if (dual ? static_cast<uint32_t>(v) > 1000u : v < 0) {
      PD_ERR("m_tuningData.i4ConfIdx1[%d] = %d, reset all i4ConfIdx1\n", k, v);
      bad = true;
    }
  }
  // The line is logged before any reset, so the log shows the values that were rejected.
  JoinValues(line, sizeof(line), t.i4ConfIdx1, 5, "%d ");
  PD_LOGD(lg, "m_tuningData.Cidx1 = %s\n", line);
  if (bad) memcpy(t.i4ConfIdx1, kDefConfIdx1, sizeof(kDefConfIdx1));
  bad = false;
  for (int k = 0; k < 5; ++k) {
    int32_t v = t.i4ConfIdx2[k];
    if (dual ? static_cast<uint32_t>(v) > 512u : v < 0) {
      PD_ERR("m_tuningData.i4ConfIdx2[%d] = %d, reset all i4ConfIdx2\n", k, v);
      bad = true;
    }
  }
  JoinValues(line, sizeof(line), t.i4ConfIdx2, 5, "%d ");
  PD_LOGD(lg, "m_tuningData.CIdx2 = %s\n", line);
  if (bad) memcpy(t.i4ConfIdx2, kDefConfIdx2, sizeof(kDefConfIdx2));
  bad = false;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      if (static_cast<uint32_t>(t.i4ConfTbl[r][c]) > 100u) {
        PD_ERR("m_tuningData.i4ConfTbl[%d][%d] = %d, reset all i4ConfTbl\n", r, c, t.i4ConfTbl[r][c]);
        bad = true;
      }
    }
    JoinValues(line, sizeof(line), t.i4ConfTbl[r], 6, "%d ");
    PD_LOGD(lg, "m_tuningData.CT[%d] = %s\n", r, line);
  }
  if (bad) memcpy(t.i4ConfTbl, kDefConfTbl, sizeof(kDefConfTbl));
  PD_LOGD(lg, "m_tuningData.SL = %d, m_tuningData.ST = %d\n", t.i4SaturateLevel, t.i4SaturateThr);
  if (static_cast<uint32_t>(t.i4SaturateLevel) > 255u) {
    PD_ERR("m_tuningData.i4SaturateLevel = %d, reset to 230", t.i4SaturateLevel);
    t.i4SaturateLevel = 230;
  }
  if (static_cast<uint32_t>(t.i4SaturateThr) > 512u) {
    PD_ERR("m_tuningData.i4SaturateThr = %d, reset to 8", t.i4SaturateThr);
    t.i4SaturateThr = 8;
  }
  PD_LOGD(lg, "m_tuningData.CT = %d\n", t.i4ConfThr);
  if (static_cast<uint32_t>(t.i4ConfThr) > 100000u) {
    PD_ERR("m_tuningData.i4ConfThr = %d, reset to 10", t.i4ConfThr);
    t.i4ConfThr = 10;
  }

  // The hundreds of i4KenrCfg give the group height and the last two digits give SmplFctr, held to
  // 1..32 by Clamp. Example: 412 gives DZFctr 4 (if FocusPDSizeY ≥ 4) and SmplFctr 12. Values
  // below 300, 0 included, give DZFctr 2.
  const int32_t v = t.i4KenrCfg;
  m_i4KenrEn = v > 0 ? 1 : 0;
  int32_t dz = v < 300 ? 2 : v / 100;
  if (dz > t.i4FocusPDSizeY) dz = t.i4FocusPDSizeY;
  // An odd height left after the cap falls back to 2. Example: 500 with FocusPDSizeY = 5 gives 5,
  // which becomes 2.
  if (dz % 2 != 0) dz = 2;
  m_i4DZFctr = dz;
  m_i4SmplFctr = Clamp(v % 100, 1, 32);
  PD_LOGD(lg, "KenrEn = %d, DZFctr = %d, SmplFctr = %d\n", m_i4KenrEn, m_i4DZFctr, m_i4SmplFctr);

  // Tuning values are in units of 1/100000; each entry that is zero or less takes its default.
  for (int k = 0; k < 6; ++k) m_fCurvThd[k] = t.i4CurvThd[k] > 0 ? t.i4CurvThd[k] / 100000.0f : kDefCurvThd[k];
  JoinValues(line, sizeof(line), m_fCurvThd, 6, "%.5f ");
  PD_LOGD(lg, "CurvThd = %s\n", line);
  for (int k = 0; k < 6; ++k) m_i4GradThd[k] = t.i4GradThd[k] > 0 ? t.i4GradThd[k] : kDefGradThd[k];
  JoinValues(line, sizeof(line), m_i4GradThd, 6, "%d ");
  PD_LOGD(lg, "GradThd = %s\n", line);
  m_i4DSREn = Clamp(t.i4DSREn, 0, 1);
  PD_LOGD(lg, "[DSR] En=%d\n", m_i4DSREn);
  // Units of 1/1000. R2FY entries that are zero or less become 1.0.
  for (int k = 0; k < 5; ++k) m_fR2FX[k] = t.i4R2FX[k] > 0 ? t.i4R2FX[k] / 1000.0f : kDefR2FX[k];
  JoinValues(line, sizeof(line), m_fR2FX, 5, "%.3f ");
  PD_LOGA("R2F X = %s\n", line);
  for (int k = 0; k < 5; ++k) m_fR2FY[k] = t.i4R2FY[k] > 0 ? t.i4R2FY[k] / 1000.0f : 1.0f;
  JoinValues(line, sizeof(line), m_fR2FY, 5, "%.3f ");
  PD_LOGA("R2F Y = %s\n", line);
  if (!dual) return;

  // Entries 0 and 2 are widths, 1 and 3 heights. A value below 1 takes the focus size, and the
  // result is floored at 20 for widths and 4 for heights. Example: {0, 2, 50, 8} with FocusPDSizeX
  // = 40 gives {40, 4, 50, 8}.
  auto limits = [&](const int32_t* src, int32_t* dst) {
    for (int k = 0; k < 4; ++k) {
      bool width = (k % 2) == 0;
      int32_t x = src[k] < 1 ? (width ? t.i4FocusPDSizeX : t.i4FocusPDSizeY) : src[k];
      int32_t lo = width ? 20 : 4;
      dst[k] = x < lo ? lo : x;
    }
  };
  m_i4FaceBlkSzEn = Clamp(t.i4FaceBlkSzEn, 0, 1);
  const int32_t face[4] = {t.i4FaceMinBlkW, t.i4FaceMinBlkH, t.i4FaceMaxBlkW, t.i4FaceMaxBlkH};
  limits(face, m_i4FaceBlk);
  PD_LOGA("FaceBlkSzEn = %d, FaceMinBlkW = %d, FaceMinBlkH = %d, FaceMaxBlkW = %d, FaceMaxBlkH = %d\n",
          m_i4FaceBlkSzEn, m_i4FaceBlk[0], m_i4FaceBlk[1], m_i4FaceBlk[2], m_i4FaceBlk[3]);
  m_i4TouchBlkSzEn = t.i4TouchBlkSzEn > 0 ? 1 : 0;
  const int32_t touch[4] = {t.i4TouchMinBlkW, t.i4TouchMinBlkH, t.i4TouchMaxBlkW, t.i4TouchMaxBlkH};
  limits(touch, m_i4TouchBlk);
  PD_LOGA("TouchBlkSzEn = %d, TouchMinBlkW = %d, TouchMinBlkH = %d, TouchMaxBlkW = %d, TouchMaxBlkH = %d\n",
          m_i4TouchBlkSzEn, m_i4TouchBlk[0], m_i4TouchBlk[1], m_i4TouchBlk[2], m_i4TouchBlk[3]);
  // Below 1 gives 3; above 10 is capped at 10.
  m_i4CurvPntNum = t.i4CurvPntNum < 1 ? 3 : (t.i4CurvPntNum > 10 ? 10 : t.i4CurvPntNum);
  PD_LOGA("CurvPntNum = %d\n", m_i4CurvPntNum);
}

// Bilinear slope at (cx, cy). Each grid row is interpolated along the X nodes, then those row
// values along the Y nodes. Outside the node range the nearest two nodes are extended linearly. A
// single node in a direction gives a constant. Grids larger than 8 in either direction, or empty,
// give 0.
float PdShared::SlopeAt(int32_t cx, int32_t cy) const {
  const int nx = m_i4SlopeGridX, ny = m_i4SlopeGridY;
  if (nx < 1 || ny < 1 || nx > 8 || ny > 8) return 0.0f;
  const int32_t* X = m_i4SlopeCentreX;
  const int32_t* Y = m_i4SlopeCentreY;
  auto along = [](const int32_t* node, int cnt, int32_t c, auto value) -> float {
    if (cnt == 1) return value(0);
    int i = FirstAbove(node, cnt, c);
    // c lies below the first node, so the value is extended from the first two nodes.
    if (i == 0) {
      return value(0) + FDiv(value(1) - value(0), static_cast<float>(node[1] - node[0])) *
                            static_cast<float>(c - node[0]);
    }
    if (i == cnt) {
      return value(cnt - 2) + FDiv(value(cnt - 1) - value(cnt - 2), static_cast<float>(node[cnt - 1] - node[cnt - 2])) *
                                  static_cast<float>(c - node[cnt - 2]);
    }
    // Example: nodes {0, 100}, values {2, 4}, c = 25 give 2·75/100 + 4·25/100 = 2.5.
    float d = static_cast<float>(node[i] - node[i - 1]);
    return FDiv(value(i - 1) * static_cast<float>(node[i] - c), d) + FDiv(value(i) * static_cast<float>(c - node[i - 1]), d);
  };
  auto rowValue = [&](int r) -> float {
    return along(X, nx, cx, [&](int j) { return m_fSlope[r * nx + j]; });
  };
  return along(Y, ny, cy, rowValue);
}

// The table row comes from corr against i4ConfIdx2 (below 1000, in units of 1/512) and the column
// from sVar against i4ConfIdx1. Example with default indices: corr 0.8 passes 384/512 but not
// 410/512, so row 1; sVar 150 passes 30 and 100, so column 2. The level is then zeroed by
// saturation or by a low corrVar.
int32_t PdShared::ConfidenceLevel(float corr, float corrVar, int sVar, int satCnt, float satArea, bool logEn,
                                  PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) {
  const PD_TUNING_DATA_T& t = m_tuningData;
  int ci = 0;
  while (ci < 5 && (t.i4ConfIdx2[ci] % 1000) / 512.0f <= corr) ++ci;
  int si = 0;
  while (si < 5 && (t.i4ConfIdx1[si] % 1000) <= sVar) ++si;
  int32_t level = t.i4ConfTbl[ci][si];
  PD_LOGD(logEn, "[calC] r = %f, rVar = %f, gVar = %d, idx = (%d,%d), l = %d\n", corr, corrVar, sVar, ci, si, level);
  float ratio = FDiv(static_cast<float>(satCnt), satArea);
  float satThr = t.i4SaturateThr / 512.0f;
  if (ratio > satThr) {
    level = 0;
    PD_LOGD(logEn, "[calC] conf. level = 0 due to satCnt = %d, satRatio = %f > Thr (%f)\n", satCnt, ratio, satThr);
  }
  float thr;
  // When i4ConfIdx1[0] is 1000 or more, the thousands of both index arrays form a curve of corrVar
  // thresholds over sVar, read by linear interpolation and held flat past either end.
  if (t.i4ConfIdx1[0] < 1000) {
    thr = t.i4ConfThr / 100000.0f;
  } else {
    int32_t x[5], y[5];
    for (int k = 0; k < 5; ++k) {
      x[k] = t.i4ConfIdx1[k] / 1000;
      y[k] = t.i4ConfIdx2[k] / 1000;
    }
    int32_t tv, kk, xa = 0, xb = 0, ya = 0, yb = 0;
    if (sVar < x[0]) {
      tv = y[0];
      kk = 0;
    } else {
      kk = 1;
      while (kk < 5 && !(sVar < x[kk])) ++kk;
      if (kk == 5) {
        tv = y[4];
      } else {
        xa = x[kk - 1];
        xb = x[kk];
        ya = y[kk - 1];
        yb = y[kk];
        if (xb == xa) {
          tv = yb;
          PD_LOGD(logEn, "[calC] error parameter\n");
        } else {
          // A rounded interpolation between (xa, ya) and (xb, yb). Example: x = (2, 4), y = (10,
          // 20), sVar = 3 give num = 20 + 10 + 1 = 31, which is then divided by 2.
          int64_t num = static_cast<int64_t>(yb) * (sVar - xa) + static_cast<int64_t>(xb - sVar) * ya + (xb - xa) / 2;
          tv = Div(num, xb - xa);
        }
      }
    }
    thr = tv / 100000.0f;
    PD_LOGD(logEn, "[calC] corrVar Thr = %f .%d %d, %d %d %d %d\n", thr, kk, tv, xa, xb, ya, yb);
  }
  if (corrVar < thr) {
    level = 0;
    PD_LOGD(logEn, "[calC] conf. level = 0 due to corrVar = %f < Thr (%f)\n", corrVar, thr);
  }
  if (exif != nullptr) exif->i4Conf = level;
  if (rec != nullptr) rec->i4Conf = level;
  return level;
}

// The default is −20..20. With DSR on and cur within [m_i4SearchLow, m_i4SearchHigh], the lens
// distances to both ends, divided by slope, become shifts a and b (NaN gives 0). The 40-wide
// window moves toward an end that lies past 20. Example: slope 10, limits 0..300, cur 50 give a =
// 5, b = −25, half = 5, so the window is −30..10.
void PdShared::SearchRange(float slope, int cur, int& start, int& end, bool logEn) const {
  start = -20;
  end = 20;
  if (slope == 0.0f) return;
  if (m_i4DSREn == 1 && m_i4SearchLow <= cur && cur <= m_i4SearchHigh) {
    auto toInt = [](float f) -> int32_t {
      if (!(f == f)) return 0;
      if (f > 1e9f) return 1000000000;
      if (f < -1e9f) return -1000000000;
      return static_cast<int32_t>(f);
    };
    int32_t a = toInt((cur - m_i4SearchLow) / slope);
    int32_t b = toInt((cur - m_i4SearchHigh) / slope);
    int32_t n = b - a + 40;
    int32_t half = n / 2;
    if (b <= -21 && n >= 2) {
      start = b - half;
      end = start + 40;
      if (end < 10) {
        start = -30;
        end = 10;
      }
    } else if (a >= 21 && n >= 2) {
      end = a + half;
      start = end - 40;
      if (end < 10) {
        start = -30;
        end = 10;
      }
    }
  }
  // Any window starting at −9 or above becomes −10..30.
  if (start >= -9) {
    start = -10;
    end = 30;
  }
  PD_LOGD(logEn, "[calSrchRng] Start=%d, End=%d, En=%d, MinPos=%d, MaxPos=%d\n", start, end, m_i4DSREn,
          m_i4SearchLow, m_i4SearchHigh);
}

// The right window R[20 .. 20 + m) stays fixed while the left window starts at 20 + s for each
// shift s from −20 to 20, with m = n − 40. Each score is r² of the two mean-removed windows, and 1
// when m < 1 or either window is flat. L and R must each hold n values.
void PdShared::Correlate1D(const uint32_t* L, const uint32_t* R, int n, float& pd, float& corr, float& corrVar,
                           PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) const {
  const int m = n - 40;
  int32_t shift[41];
  float c[41];
  // The zero-mean right window, then the left signal converted once.
  std::vector<float> work(m > 0 ? static_cast<size_t>(m) + n : 0);
  float* const rw = work.data();
  float* const lf = rw + (m > 0 ? m : 0);
  float sbb = 0.0f;
  if (m > 0) {
    for (int i = 0; i < n; ++i) lf[i] = static_cast<float>(L[i]);
    const float mean = SumF(R + 20, m) / static_cast<float>(m);
    for (int i = 0; i < m; ++i) {
      rw[i] = static_cast<float>(R[20 + i]) - mean;
      sbb += rw[i] * rw[i];
    }
  }
  for (int s = -20; s <= 20; ++s) {
    shift[s + 20] = s;
    if (m < 1) {
      c[s + 20] = 1.0f;
      continue;
    }
    const float* l = lf + 20 + s;
    const float mean = SumF(l, m) / static_cast<float>(m);
    float saa[kLanes] = {}, sab[kLanes] = {};
    int i = 0;
#if defined(__GNUC__)
    // The same lanes held in two 4-wide vectors each.
    static_assert(kLanes == 8, "two vectors of four lanes");
    F4 aa0 = {}, aa1 = {}, ab0 = {}, ab1 = {};
    const F4 mv = {mean, mean, mean, mean};
    for (; i + kLanes <= m; i += kLanes) {
      const F4 a0 = LoadF4(l + i) - mv, a1 = LoadF4(l + i + 4) - mv;
      aa0 += a0 * a0;
      aa1 += a1 * a1;
      ab0 += a0 * LoadF4(rw + i);
      ab1 += a1 * LoadF4(rw + i + 4);
    }
    memcpy(saa, &aa0, sizeof(aa0));
    memcpy(saa + 4, &aa1, sizeof(aa1));
    memcpy(sab, &ab0, sizeof(ab0));
    memcpy(sab + 4, &ab1, sizeof(ab1));
#else
    for (; i + kLanes <= m; i += kLanes) {
      for (int k = 0; k < kLanes; ++k) {
        const float a = l[i + k] - mean;
        saa[k] += a * a;
        sab[k] += a * rw[i + k];
      }
    }
#endif
    float sa = 0.0f, sb = 0.0f;
    for (int k = 0; k < kLanes; ++k) {
      sa += saa[k];
      sb += sab[k];
    }
    for (; i < m; ++i) {
      const float a = l[i] - mean;
      sa += a * a;
      sb += a * rw[i];
    }
    c[s + 20] = (sbb == 0.0f || sa == 0.0f) ? 1.0f : sb * sb / (sbb * sa);
  }
  int best = 0;
  for (int i = 1; i < 41; ++i) {
    if (c[i] > c[best]) best = i;
  }
  // The three-point fit needs a neighbour on each side, so the centre is kept at 1..39. When the
  // best score is at an end, calParabolaVertex then returns that end's shift, since the end value
  // is not below the middle one.
  int centre = best == 0 ? 1 : (best == 40 ? 39 : best);
  pd = calParabolaVertex(&shift[centre - 1], &c[centre - 1]);
  corr = c[best];
  if (best == 0) {
    // At either end there is only one neighbour, so corrVar is the drop to it; inside it is the
    // mean drop to both neighbours.
    corrVar = fabsf(corr - c[1]);
  } else if (best == 40) {
    corrVar = fabsf(corr - c[39]);
  } else {
    corrVar = (fabsf(corr - c[best - 1]) + fabsf(corr - c[best + 1])) / 2.0f;
  }
  if (exif != nullptr) {
    exif->fPd = pd;
    exif->fCorr = corr;
    exif->fCorrVar = corrVar;
  }
  if (rec != nullptr) {
    memcpy(rec->i4Shift, shift, sizeof(shift));
    memcpy(rec->fCorrCurve, c, sizeof(c));
    rec->fPd = pd;
    rec->fCorr = corr;
    rec->fCorrDiff = corrVar;
  }
}

// Rows are G groups of W = w·m_i4UpSmplFctr values. Shifts run from start to end (n + 1 of them)
// over windows of M values. The right window sits at offset −start and the left one at offset off
// = d − start. Requires 2 ≤ n ≤ 40, start ≤ 0 ≤ end and M ≥ 1; otherwise all outputs are 0 and
// PD_E_FAIL is returned.
int32_t PdShared::Correlate2D(const uint32_t* L, const uint32_t* R, int w, int start, int end, float& pd,
                              float& corr, float& corrVar, float& range, int curvPnt, bool logEn,
                              PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) const {
  const int W = w * m_i4UpSmplFctr;
  const int G = m_i4GroupNum;
  const int S = m_i4SmplFctr;
  const int n = end - start;
  const int M = Div(W - n - 1 + S, S);
  if (M < 1 || G < 1 || n < 2 || n > 40 || start > 0 || -start > n) {
    pd = 0.0f;
    corr = 0.0f;
    corrVar = 0.0f;
    range = 0.0f;
    PD_LOGD(logEn, "[cPD2D] rows of %d values are too short for %d shifts\n", W, n + 1);
    return PD_E_FAIL;
  }
  const float N = static_cast<float>(G) * static_cast<float>(M);
  int32_t shift[41];
  float score[41];
  uint64_t win[4], cross[41];
  // Gives the right window's sums and sums of squares, the same for the left window at off 0, and
  // the cross sums for off 0..n.
  CorrelationSums(L, R, W, G, M, start, n, win, cross);
  const uint64_t SR = win[0], QR = win[1];
  uint64_t SL = win[2], QL = win[3];
  // QR − SR²/N is N times the variance of the right window.
  const float VR = static_cast<float>(QR) - (static_cast<float>(SR) / N) * static_cast<float>(SR);
  for (int d = start; d <= end; ++d) {
    const int off = d - start;
    // The left window slides by one value: l[off − 1] leaves and l[off + M − 1] enters in each
    // group. The unsigned steps may wrap, but the running totals stay equal to the true window
    // sums.
    if (off > 0) {
      for (int g = 0; g < G; ++g) {
        const uint32_t* l = L + static_cast<size_t>(g) * W;
        uint64_t out = l[off - 1], in = l[off + M - 1];
        SL += in - out;
        QL += in * in - out * out;
      }
    }
    const uint64_t P = cross[off];
    const float VL = static_cast<float>(QL) - (static_cast<float>(SL) / N) * static_cast<float>(SL);
    const float C = static_cast<float>(P) - (static_cast<float>(SL) / N) * static_cast<float>(SR);
    shift[off] = d;
    // r² over all G·M pairs; 1 when either window is flat.
    score[off] = (VR != 0.0f && VL != 0.0f) ? C * C / (VR * VL) : 1.0f;
  }
  int b = 0;
  float rmax = -1.0f, minCrr = 1.0f;
  for (int i = 0; i <= n; ++i) {
    if (score[i] > rmax) {
      rmax = score[i];
      b = i;
    }
    if (score[i] < minCrr) minCrr = score[i];
  }
  // The three fit points start one before the best and stay within 0..n − 2. Example: best 0 gives
  // 0, and best n gives n − 2.
  const int i0 = Clamp(b - 1 < 0 ? 0 : b - 1, 0, n - 2);
  pd = calParabolaVertex(&shift[i0], &score[i0]);
  corr = rmax;
  range = rmax - minCrr;
  // A negative or NaN range becomes 0, and the result is held at or below 1.
  if (!(range > 0.0f)) range = 0.0f;
  if (range >= 1.0f) range = 1.0f;
  // Without a point count, the best score minus the larger of the means of three scores on each
  // side, with indices clamped to the curve ends; this result is not clamped.
  if (curvPnt <= 0) {
    float lm = (score[b - 3 < 0 ? 0 : b - 3] + score[b - 2 < 0 ? 0 : b - 2] + score[b - 1 < 0 ? 0 : b - 1]) / 3.0f;
    float rm = (score[b + 1 > n ? n : b + 1] + score[b + 2 > n ? n : b + 2] + score[b + 3 > n ? n : b + 3]) / 3.0f;
    corrVar = rmax - (lm > rm ? lm : rm);
  } else {
    // Only a best shift strictly inside the range gets a curvature. Example: curvPnt 2, start −10,
    // b = 5 use the scores at 3, 4 and 6, 7. The result is held to 0..1.
    const int bs = b + start;
    if (start < bs && bs < end) {
      float lm = 0.0f, rm = 0.0f;
      for (int i = bs - curvPnt; i <= bs - 1; ++i) lm += score[i - start < 0 ? 0 : i - start];
      for (int i = bs + 1; i <= bs + curvPnt; ++i) rm += score[i - start > n ? n : i - start];
      lm /= static_cast<float>(curvPnt);
      rm /= static_cast<float>(curvPnt);
      corrVar = rmax - (lm + rm) / 2.0f;
    } else {
      corrVar = 0.0f;
    }
    if (corrVar < 0.0f) corrVar = 0.0f;
    if (corrVar > 1.0f) corrVar = 1.0f;
  }
  PD_LOGD(logEn, "[cPD2D] pd=%.5f, r.=%.5f, r var.=%.5f, minCrr=%.5f, rng=%.5f\n", pd, corr, corrVar, minCrr, range);
  if (rec != nullptr) {
    // n is at most 40, so every index read from shift and score is valid; entries past n are
    // zeroed.
    for (int i = 0; i < PD_DBG_SHIFT_NUM; ++i) {
      rec->fCorrCurve[i] = i <= n ? score[i] : 0.0f;
      rec->i4Shift[i] = i <= n ? shift[i] : 0;
    }
    rec->fCorr = corr;
    rec->fPd = pd;
    rec->fCorrDiff = corrVar;
  }
  if (exif != nullptr) {
    exif->fPd = pd;
    exif->fCorr = corr;
    exif->fCorrVar = corrVar;
  }
  return PD_S_OK;
}

// f is the piecewise-linear map of range through R2FX → R2FY, flat outside, held to 0..1. curv =
// f·corrVar and grad select a cell of i4ConfTbl between the curvature and gradient thresholds.
// Inside the cell the value is bilinear; outside the thresholds the edge row or column is used.
// Saturation above the threshold gives 0; otherwise the value is held to 0..100.
int32_t PdShared::Conf2D(float corrVar, int grad, float range, int satCnt, int w, int h, int& satPercent,
                         bool logEn, PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) const {
  const float* X = m_fR2FX;
  const float* Y = m_fR2FY;
  const float* T = m_fCurvThd;
  const int32_t* Gt = m_i4GradThd;
  const int32_t(*Tb)[6] = m_tuningData.i4ConfTbl;
  float f;
  if (range < X[0]) {
    f = Y[0];
  } else {
    int i = 1;
    while (i <= 4 && !(X[i] > range)) ++i;
    if (i > 4) {
      f = Y[4];
    } else if (X[i] > X[i - 1]) {
      f = ((X[i] - range) * Y[i - 1] + (range - X[i - 1]) * Y[i]) / (X[i] - X[i - 1]);
    } else {
      f = Y[i - 1];
    }
  }
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  const float curv = f * corrVar;
  // ci counts the thresholds at or below curv. Example with default CurvThd: curv 0.01 passes
  // 0.0005 and 0.006 but not 0.012, so ci = 2 and rows 1 and 2 are blended.
  int ci = 0;
  while (ci < 6 && !(curv < T[ci])) ++ci;
  int gi = 0;
  while (gi < 6 && !(grad < Gt[gi])) ++gi;
  auto toInt = [](float v) -> int32_t {
    if (!(v == v)) return 0;
    if (v > 1e9f) return 1000000000;
    if (v < -1e9f) return -1000000000;
    return static_cast<int32_t>(v);
  };
  const bool ciEdge = ci == 0 || ci == 6;
  const bool giEdge = gi == 0 || gi == 6;
  int32_t conf;
  if (ciEdge && giEdge) {
    conf = Tb[ci == 6 ? 5 : 0][gi == 6 ? 5 : 0];
  } else if (ciEdge) {
    const int r = ci == 6 ? 5 : 0;
    const int32_t d = Gt[gi] - Gt[gi - 1];
    conf = d >= 1 ? toInt((static_cast<float>(Gt[gi] - grad) * Tb[r][gi - 1] +
                           static_cast<float>(grad - Gt[gi - 1]) * Tb[r][gi]) /
                          static_cast<float>(d))
                  : Tb[r][gi - 1];
  } else if (giEdge) {
    const int c = gi == 6 ? 5 : 0;
    conf = T[ci] > T[ci - 1]
               ? toInt(((T[ci] - curv) * Tb[ci - 1][c] + (curv - T[ci - 1]) * Tb[ci][c]) / (T[ci] - T[ci - 1]))
               : Tb[ci - 1][c];
  } else {
    const float dc = T[ci] - T[ci - 1];
    const float dg = static_cast<float>(Gt[gi] - Gt[gi - 1]);
    const float D = dc * dg;
    if (D > 0.0f) {
      const float a = T[ci] - curv, b = curv - T[ci - 1];
      const float p = static_cast<float>(Gt[gi] - grad), q = static_cast<float>(grad - Gt[gi - 1]);
      conf = toInt((a * p * Tb[ci - 1][gi - 1] + a * q * Tb[ci - 1][gi] + b * p * Tb[ci][gi - 1] +
                    b * q * Tb[ci][gi]) /
                   D);
    } else {
      conf = Tb[ci - 1][gi - 1];
    }
  }
  // The saturated count as a fraction of the w × h block.
  const float satRatio = FDiv(static_cast<float>(satCnt), static_cast<float>(w) * static_cast<float>(h));
  PD_LOGD(logEn, "[calConf] conf=%d, curv=%.5f (=%.3f*%.5f), grad=%d, idx=(%d,%d), sat=%.5f\n", conf, curv, f,
          corrVar, grad, ci, gi, satRatio);
  satPercent = toInt(satRatio * 100.0f);
  const float thr = m_tuningData.i4SaturateThr / 512.0f;
  int32_t result;
  if (satRatio <= thr) {
    result = Clamp(conf, 0, 100);
  } else {
    PD_LOGD(logEn, "[calConf] conf=0 (satCnt=%d, satRatio=%.4f > Thr (%.4f))\n", satCnt, satRatio, thr);
    result = 0;
  }
  if (rec != nullptr) rec->i4Conf = result;
  if (exif != nullptr) exif->i4Conf = result;
  return result;
}

// GradientSpread adds, over m_i4GroupNum rows, each row's sum of |d − rounded mean| with d = |s[c]
// − s[c + 2]|. The total is scaled by 16 and divided by h·(w − 2) with rounding. Example: A = 300,
// h = 4, w = 12 give (4800 + 20) / 40 = 120.
int32_t PdShared::GroupGradient(const int32_t* sums, int w, int h) const {
  const int n = w - 2;
  if (n < 1 || m_i4GroupNum < 1 || sums == nullptr) return 0;
  const int64_t A = static_cast<int64_t>(GradientSpread(sums, w, m_i4GroupNum));
  const int64_t hn = static_cast<int64_t>(h) * n;
  return hn == 0 ? 0 : SaturatingCast<int32_t>((A * 16 + hn / 2) / hn);
}

void PdShared::GaussRows(uint32_t* rows, int W) const {
  if (rows == nullptr || W < 1) return;
  // The buffer holds one row with 7 padding values on each side and only grows. SmoothRows'
  // weights sum to 128, so (acc + 64) >> 7 keeps a flat row unchanged, and the edges repeat the
  // first and last values.
  if (m_gaussBuf.size() < static_cast<size_t>(W) + 14) m_gaussBuf.resize(static_cast<size_t>(W) + 14);
  SmoothRows(rows, m_gaussBuf.data(), W, m_i4GroupNum);
}

// Fixes the group height g (at least 1, at most h), the group count, the sample factor (capped at
// smplLimit) and the up-sampling factor, and stores them for Correlate2D and the others. *sums
// gets w values per group plus one, zeroed by calloc; the caller releases it with free. Only the
// in-bounds part of the block is summed, and the rest stays zero.
int32_t PdShared::GroupSums(int32_t** sums, const uint16_t* samples, int w, int h, int stride, int ox, int oy,
                            int availRows, int smplLimit, int upSmpl) {
  int g = m_i4DZFctr < 1 ? 1 : m_i4DZFctr;
  if (g > h) g = h;
  m_i4DZFctr = g;
  // Example: h = 10, g = 4 give 3 groups. In SumRowGroups the last group is moved up to end at the
  // last row, so the groups cover rows 0–3, 4–7 and 6–9.
  int groups = Div(h - 1 + g, g);
  m_i4GroupNum = groups < 1 ? 1 : groups;
  int s = m_i4SmplFctr < 1 ? 1 : m_i4SmplFctr;
  m_i4SmplFctr = s > smplLimit ? smplLimit : s;
  m_i4UpSmplFctr = upSmpl < 1 ? 1 : upSmpl;
  size_t count = static_cast<size_t>(w > 0 ? w : 0) * m_i4GroupNum;
  *sums = static_cast<int32_t*>(calloc(count + 1, sizeof(int32_t)));
  if (*sums == nullptr) return PD_E_FAIL;
  // Only the part of the block that lies inside the sample array is read.
  const int cw = std::min(w, stride - ox), ch = std::min(h, availRows - oy);
  if (g >= 1 && cw > 0 && ch > 0 && ox >= 0 && oy >= 0 && samples != nullptr) {
    SumRowGroups(*sums, w, samples, cw, ch, g, m_i4GroupNum, stride, ox, oy);
  }
  return PD_S_OK;
}

// A shared scratch area of 2·cells + 2 words that only grows. A returned pointer is invalidated
// when a later, larger request resizes the buffer. Null means the size would overflow or the
// allocation failed.
uint32_t* PdShared::GroupRowsWork(size_t cells) {
  if (cells > (SIZE_MAX - 2) / 2) return nullptr;
  const size_t need = 2 * cells + 2;
  if (m_groupRows.size() < need) {
    try {
      m_groupRows.resize(need);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return m_groupRows.data();
}

// step is slope·pd plus 0.5, truncated toward zero, with NaN giving 0 and the value held to ±1e9.
// The target cur − step is held to 0..1023. Example: slope 10, pd 1.26 give 13.1, so step 13, and
// cur 500 gives 487.
int32_t PdShared::LensTarget(float slope, float pd, int cur) const {
  double v = static_cast<double>(slope * pd) + 0.5;
  int64_t step = 0;
  if (v == v) step = v > 1e9 ? 1000000000 : (v < -1e9 ? -1000000000 : static_cast<int64_t>(v));
  return Clamp(SaturatingCast<int32_t>(static_cast<int64_t>(cur) - step), 0, 1023);
}

}  // namespace pd
}  // namespace NS3A
