// Chroma-correction engine: gain on chroma by luma, saturation and hue.
#include "ccr2_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checked_math.h"
#include "nr_common.h"
#if CPU_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif
#include "qvn_platform_log.h"

#define CCR_TAG "CCR2Core"
// Each message begins with "[%s]", which is filled by CCR_TAG because the tag is passed before the
// caller's own arguments.
#define CCR_LOGD(fmt, ...) platform_log_print('D', CCR_TAG, fmt, CCR_TAG, ##__VA_ARGS__)
#define CCR_LOGE(fmt, ...) platform_log_print('E', CCR_TAG, fmt, CCR_TAG, ##__VA_ARGS__)

const uint16_t* NRHueAngleTable() {
  // A function-local static, so the table is built once on the first call, and every later call
  // returns the same array.
  static const std::vector<uint16_t> table = [] {
    // Two zero entries past the end: 32-bit gathers of the last entry stay inside.
    std::vector<uint16_t> t(256 * 256 + 2, 0);
    const double kDegrees = 180.0 / 3.14159265358979323846;
    // The loops stop at 254. For (u, v) = (128, 128), atan2(0, 0) gives 0, so the neutral grey
    // point maps to angle 0.
    for (int v = 0; v < 255; ++v) {
      for (int u = 0; u < 255; ++u) {
        // For example, u = 118 and v = 128 give atan2(0, -10) = 180 degrees, and u = 128 and v =
        // 118 give -90, which the next line turns into 270.
        long a = std::lround(std::atan2(static_cast<double>(v - 128), static_cast<double>(u - 128)) * kDegrees);
        if (a < 0) a += 360;
        if (a >= 360) a -= 360;
        t[v * 256 + u] = static_cast<uint16_t>(a);
      }
    }
    return t;  // row 255 and column 255 stay 0
  }();
  // The constructor calls this only to force the build, so the cost falls on engine creation
  // rather than on a band worker during the first frame.
  return table.data();
}

namespace {

// Negative values become 0, and any other value keeps only its low byte, so 300 gives 44.
inline uint8_t LutByte(int64_t v) { return v < 0 ? 0 : static_cast<uint8_t>(v & 0xFF); }

}  // namespace

CCR2Core::CCR2Core() { NRHueAngleTable(); }

CCR2Core::~CCR2Core() { Uninit(); }

CCR2Core* CCR2Core::getInstance() {
  // Each call makes a new engine; there is no shared instance.
  CCR2Core* e = new CCR2Core();
  CCR_LOGD("[%s] CCR Multicore support is : %d, Version(%s,%s,%s)\n", 1, "1", "0", "1");
  return e;
}

void CCR2Core::destroyInstance(CCR2Core* obj) { delete obj; }

// Geometry, plane pointers and a copy of the tuning are taken from the caller; the planes are
// written in place later by CCRMain, so they must stay valid until then.
QVN_ALGO_STATUS_ENUM CCR2Core::Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer) {
  width = static_cast<int32_t>(image->width);
  height = static_cast<int32_t>(image->height);
  planeY = image->planeY;
  planeU = image->planeU;
  planeV = image->planeV;
  coreNumber = info->coreNumber;
  tuning = *info->ccrTuning;

  if (UtlTrcTagInit() < 0) {
    CCR_LOGE("[%s] Error:Cannot init trctag libs\n");
    return E_QVN_RESOURCE_FAIL;
  }
  // The three byte tables need 256 + 256 + 360 = 872 bytes of the caller's buffer; the buffer
  // stays owned by the caller and must outlive the engine's use of it.
  if (buffer->size < kTableBytes) {
    CCR_LOGE("[%s] excess working buffer size (used: %d, allocate: %d)\n", static_cast<int>(kTableBytes),
             static_cast<int>(buffer->size));
    return E_QVN_WORKBUF_OR_FORMAT;
  }
  // The layout is the luma table at offset 0, the saturation table at 256, and the hue table at
  // 512 through 871.
  yGainLut = buffer->address;
  uvGainLut = yGainLut + 256;
  hueGainLut = uvGainLut + 256;

  // This also makes repeated Init calls on one engine leave a single pool.
  Uninit();  // a pool left from an earlier frame
  pool = tpq_create(coreNumber, "MultiCCR_Thread");
  if (pool == nullptr) {
    CCR_LOGE("[%s] Cannot create worker pool\n");
    return E_QVN_RESOURCE_FAIL;
  }
  // The job count is fixed at 64 whatever the worker count; each job takes its share of the chroma
  // rows.
  rowBands = 64;
  CCR_LOGD("[%s] Process core number = %d, partition = %d\n", coreNumber, rowBands);
  return S_QVN_OK;
}

// Safe to call repeatedly: the pointer is cleared after destroy, and the destructor calls it too.
QVN_ALGO_STATUS_ENUM CCR2Core::Uninit() {
  if (pool != nullptr) {
    tpq_destroy(pool);
    pool = nullptr;
  }
  return S_QVN_OK;
}

// The gains are piecewise-linear curves with slopes in 1/32 per step; division truncates toward
// zero. For example, CPY0 32, SP0 64 and CPX1 16 give yGainLut[16] = 32 + 64 * 16 / 32 = 64.
void CCR2Core::BuildTables() {
  // 64-bit so that no tuning value can overflow.
  struct {
    int64_t CCR_Y_CPX1, CCR_Y_CPX2, CCR_Y_CPX3, CCR_Y_CPY0, CCR_Y_CPY1, CCR_Y_CPY2, CCR_Y_SP0, CCR_Y_SP1, CCR_Y_SP2;
    int64_t CCR_UV_X1, CCR_UV_X2, CCR_UV_X3, CCR_UV_GAIN1, CCR_UV_GAIN2, CCR_UV_GAIN_SP1, CCR_UV_GAIN_SP2;
  } const t = {tuning.CCR_Y_CPX1, tuning.CCR_Y_CPX2,   tuning.CCR_Y_CPX3,   tuning.CCR_Y_CPY0,      tuning.CCR_Y_CPY1,
               tuning.CCR_Y_CPY2, tuning.CCR_Y_SP0,    tuning.CCR_Y_SP1,    tuning.CCR_Y_SP2,       tuning.CCR_UV_X1,
               tuning.CCR_UV_X2,  tuning.CCR_UV_X3,    tuning.CCR_UV_GAIN1, tuning.CCR_UV_GAIN2,    tuning.CCR_UV_GAIN_SP1,
               tuning.CCR_UV_GAIN_SP2};
  for (int64_t i = 0; i < 256; ++i) {
    int64_t y;
    if (i <= t.CCR_Y_CPX1) {
      y = t.CCR_Y_CPY0 + t.CCR_Y_SP0 * i / 32;
    } else if (i <= t.CCR_Y_CPX2) {
      y = t.CCR_Y_CPY1 + t.CCR_Y_SP1 * (i - t.CCR_Y_CPX1) / 32;
    } else {
      y = t.CCR_Y_CPY2;
      if (i > t.CCR_Y_CPX3) y -= t.CCR_Y_SP2 * (i - t.CCR_Y_CPX3) / 32;
    }
    yGainLut[i] = LutByte(y);

    // The index here is the chroma distance m from CcrChunk. GAIN1 holds flat up to X1, then falls
    // by SP1/32 per step up to X2, then falls from GAIN2 by SP2/32 per step, and holds flat past
    // X3. For example, GAIN2 40, SP2 16, X2 100 and X3 120 give 40 - 16 * 20 / 32 = 30 for every i
    // of 120 or more.
    int64_t uv;
    if (i <= t.CCR_UV_X1) {
      uv = t.CCR_UV_GAIN1;
    } else if (i <= t.CCR_UV_X2) {
      uv = t.CCR_UV_GAIN1 - t.CCR_UV_GAIN_SP1 * (i - t.CCR_UV_X1) / 32;
    } else {
      uv = t.CCR_UV_GAIN2 - t.CCR_UV_GAIN_SP2 * ((i < t.CCR_UV_X3 ? i : t.CCR_UV_X3) - t.CCR_UV_X2) / 32;
    }
    uvGainLut[i] = LutByte(uv);
  }

  // The widened copies are refreshed on every frame from the byte tables above.
  for (int i = 0; i < 256; ++i) {
    yGain32[i] = yGainLut[i];
    uvGain32[i] = uvGainLut[i];
  }
  // 64 is unity gain (gains are applied as g * x >> 6). With both hue gains at 64 the hue table is
  // not rebuilt, and CcrChunk uses 64 for every pixel instead.
  hueOn = !(tuning.CCR_HUE_GAIN1 == 64 && tuning.CCR_HUE_GAIN2 == 64);
  if (!hueOn) return;
  // Break points move down by 360 until ordered; 64-bit so no value overflows.
  int64_t x1 = tuning.CCR_HUE_X1, x2 = tuning.CCR_HUE_X2, x3 = tuning.CCR_HUE_X3, x4 = tuning.CCR_HUE_X4;
  const int64_t gain1 = tuning.CCR_HUE_GAIN1, gain2 = tuning.CCR_HUE_GAIN2;
  const int64_t sp1 = tuning.CCR_HUE_SP1, sp2 = tuning.CCR_HUE_SP2;
  for (int64_t a = 0; a < 360; ++a) {
    if (x3 > x4) x3 -= 360;
    if (x2 > x3) x2 -= 360;
    if (x1 > x2) x1 -= 360;
    // There are four regions: gain1 before X1, a ramp from gain1 by SP1/32 per degree up to X2,
    // gain2 up to X3, a ramp from gain2 by SP2/32 up to X4, then gain1 again. For example, gain1
    // 64, SP1 -32 and X1 100 give 64 - 32 * 10 / 32 = 54 at 110 degrees.
    int64_t g;
    if (a < x1) {
      g = gain1;
    } else if (a < x2) {
      g = gain1 + sp1 * (a - x1) / 32;
    } else if (a < x3) {
      g = gain2;
    } else if (a < x4) {
      g = gain2 + sp2 * (a - x3) / 32;
    } else {
      g = gain1;
    }
    // The result is clamped to 0..64, so the hue term can only weaken the correction.
    hueGainLut[a] = static_cast<uint8_t>(g < 0 ? 0 : (g > 64 ? 64 : g));
  }
  // The engine keeps the adjusted break points, so a range may wrap through 0.
  for (int i = 0; i < 360; ++i) hueGain32[i] = hueGainLut[i];
  // They only move down from int values: held at the bottom of the int range.
  tuning.CCR_HUE_X1 = camera_math::SaturatingCast<int32_t>(x1);
  tuning.CCR_HUE_X2 = camera_math::SaturatingCast<int32_t>(x2);
  // X4 never moves, so it is not written back.
  tuning.CCR_HUE_X3 = camera_math::SaturatingCast<int32_t>(x3);
}

QVN_ALGO_STATUS_ENUM CCR2Core::CCRMain(int bits) {
  // For example, bits 8 gives half 128 and maxValue 255, and bits 6 gives 32 and 63.
  if (bits < 1 || bits > 8) bits = 8;  // the tables cover 8-bit samples only
  half = 1 << (bits - 1);
  maxValue = (1 << bits) - 1;
  CCR_LOGD("[%s] CCR + \n");
  BuildTables();
  // Without a pool (Init failed or was not called), the planes are left untouched but S_QVN_OK is
  // still returned.
  if (pool != nullptr) {
    // Every queued job gets the same record; jobs tell themselves apart only by the job id in
    // rtinfo.
    job = {0, this};
    // Each job finds its band from its job id, so a job that cannot be
    // queued is simply covered by the others.
    for (int32_t i = 0; i < rowBands; ++i) tpq_add_work(pool, ProcessThread, &job);
    tpq_exec(pool, 0);
  }
  CCR_LOGD("[%s] CCR - \n");
  return S_QVN_OK;
}

void* CCR2Core::ProcessThread(void* record, rtinfo* info) {
  JobRecord* rec = static_cast<JobRecord*>(record);
  if (rec->function != 0) {
    CCR_LOGD("[%s] Illegal function number\n");
    return nullptr;
  }
  CCR2Core* e = rec->engine;
  // The band is carved from the height / 2 chroma rows by job id and job count.
  if (info->job_count < 1) return nullptr;
  const NRBand band = NRBandOf(info->job_id, info->job_count, e->height >> 1);
  const int32_t w2 = e->width >> 1;
  CCR_ITERATION_STRUCT it;
  it.chromaWidth = w2;
  it.rowCount = band.count;
  // Chroma row r pairs with luma row 2r of the 4:2:0 frame. For example, width 1920 and first 10
  // put the luma start at 20 * 1920 = 38400 and the chroma start at 10 * 960 = 9600.
  it.lumaRow = e->planeY + static_cast<size_t>(band.first) * 2 * static_cast<size_t>(e->width);
  it.uRow = e->planeU + static_cast<size_t>(band.first) * static_cast<size_t>(w2);
  it.vRow = e->planeV + static_cast<size_t>(band.first) * static_cast<size_t>(w2);
  e->Process_UV(&it);
  return nullptr;
}

namespace {

// What one band needs of the engine, with the tuning centre limited to
// +-1024 (beyond, the distance saturates at the table end either way).
struct CcrView {
  const uint8_t* yLut;
  const uint8_t* uvLut;
  const uint8_t* hueLut;
  const int32_t* yLut32;  // the same tables widened
  const int32_t* uvLut32;
  const int32_t* hueLut32;
  const uint16_t* angle;
  int32_t cenU, cenV, mLimit, half, maxValue;
  bool maxMode, orMode, uvGainMode, hueOn;
};

constexpr int32_t kCcrChunk = 256;

// Columns [x0, x0 + n) of one chroma row: distances and look-ups first,
// then the gain and the output in lane-wise arithmetic.
CPU_INLINE void CcrChunk(const CcrView& e, const uint8_t* __restrict luma, uint8_t* __restrict uRow,
                         uint8_t* __restrict vRow, int32_t n) {
  // Scratch arrays sized for one chunk of 256 columns, on the stack of each worker.
  alignas(32) int32_t m[kCcrChunk];
  alignas(32) int32_t yg[kCcrChunk];
  alignas(32) int32_t uvg[kCcrChunk];
  alignas(32) int32_t hg[kCcrChunk];
  const int32_t half = e.half, maxValue = e.maxValue, cenU = e.cenU, cenV = e.cenV, mLimit = e.mLimit;
  const bool maxMode = e.maxMode, orMode = e.orMode, uvGainMode = e.uvGainMode;
  for (int32_t x = 0; x < n; ++x) {
    // The distance is taken from the tuning centre, relative to half. In max mode, du 10 and dv 4
    // give (14 + 20) >> 1 = 17 rather than 14.
    const int32_t du = std::abs(uRow[x] - half - cenU), dv = std::abs(vRow[x] - half - cenV);
    const int32_t sum = du + dv;
    const int32_t d = maxMode ? (sum + 2 * (du > dv ? du : dv)) >> 1 : sum;
    // mLimit is at most 255, so the index into the 256-entry saturation table stays in range.
    m[x] = d > mLimit ? mLimit : d;
  }
  const uint8_t* __restrict yLut = e.yLut;
  const uint8_t* __restrict uvLut = e.uvLut;
  for (int32_t x = 0; x < n; ++x) {
    // Only the even luma sample of each pair sets the luma gain.
    yg[x] = yLut[luma[2 * x]];
    uvg[x] = uvLut[m[x]];
  }
  if (e.hueOn) {
    const uint8_t* __restrict hueLut = e.hueLut;
    const uint16_t* __restrict angle = e.angle;
    // The angle table is indexed by the raw samples, not by samples relative to half.
    for (int32_t x = 0; x < n; ++x) hg[x] = hueLut[angle[vRow[x] * 256 + uRow[x]]];
  } else {
    for (int32_t x = 0; x < n; ++x) hg[x] = 64;
  }
  // Both gain branches are formed and one is taken, so the loop has no jumps.
  const int32_t highMask = uvGainMode ? -1 : 0;
  const int32_t orSel = orMode ? -1 : 0;
  for (int32_t x = 0; x < n; ++x) {
    const int32_t y = yg[x];
    // In OR mode the gain is the luma gain scaled by (64 - uvg) / 64, and the hue gain is ignored.
    const int32_t gOr = ((64 - uvg[x]) * y + 32) >> 6;
    // For example, y 48, hg 64 and uvg 32 give (64 * 16 + 32) >> 6 = 16, then (16 * 32 + 32) >> 6
    // = 8, so low = 56.
    const int32_t low = 64 - ((((hg[x] * (64 - y) + 32) >> 6) * uvg[x] + 32) >> 6);
    // For example, y 80, hg 64 and uvg 64 give 80 - 16 = 64 when UV_GAIN_MODE is set; otherwise
    // high stays at y = 80.
    const int32_t high = y - (((((hg[x] * (y - 64) + 32) >> 6) * uvg[x] + 32) >> 6) & highMask);
    const int32_t gBand = y <= 64 ? low : high;
    const int32_t g = (gOr & orSel) | (gBand & ~orSel);
    const int32_t u = uRow[x] - half, v = vRow[x] - half;
    // The magnitude is capped at half below and half - 1 above, matching 0..2 * half - 1. For
    // example, sample 200 with half 128 and g 80 gives (80 * 72 + 32) >> 6 = 90, so the output is
    // 218.
    const int32_t nu = std::min((g * std::abs(u) + 32) >> 6, u < 0 ? half : half - 1);
    const int32_t nv = std::min((g * std::abs(v) + 32) >> 6, v < 0 ? half : half - 1);
    // A negative gain must not carry the sample out of range.
    const int32_t outU = std::min(std::max(u < 0 ? half - nu : half + nu, 0), maxValue);
    const int32_t outV = std::min(std::max(v < 0 ? half - nv : half + nv, 0), maxValue);
    uRow[x] = static_cast<uint8_t>(outU);
    vRow[x] = static_cast<uint8_t>(outV);
  }
}

CPU_INLINE void CcrRowsBody(const CcrView& e, const CCR_ITERATION_STRUCT& band, size_t lumaStride) {
  const int32_t w2 = band.chromaWidth;
  for (int32_t r = 0; r < band.rowCount; ++r) {
    const uint8_t* luma = band.lumaRow + static_cast<size_t>(2 * r) * lumaStride;
    uint8_t* uRow = band.uRow + static_cast<size_t>(r) * static_cast<size_t>(w2);
    uint8_t* vRow = band.vRow + static_cast<size_t>(r) * static_cast<size_t>(w2);
    // Rows are cut into chunks of 256 so the scratch arrays above suffice; the last chunk takes
    // the remainder.
    for (int32_t x0 = 0; x0 < w2; x0 += kCcrChunk) {
      CcrChunk(e, luma + 2 * x0, uRow + x0, vRow + x0, std::min(kCcrChunk, w2 - x0));
    }
  }
}
#if CPU_HAVE_AVX2_BUILD
// Eight pixels at a time in 32-bit lanes with the look-ups gathered from
// widened copies of the tables; the columns past the last whole eight go
// the plain way (every pixel is independent).
// A chroma sample (signed around half) moved by gain g, kept in 0..maxValue.
NR_INLINE_AVX2 __m256i CcrOut8(__m256i s, __m256i g, __m256i half, __m256i halfLess, __m256i maxValue) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i negative = _mm256_cmpgt_epi32(zero, s);
  // Lane for lane, this is the scalar nu / outU formula of CcrChunk.
  __m256i n = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(g, _mm256_abs_epi32(s)), _mm256_set1_epi32(32)), 6);
  n = _mm256_min_epi32(n, _mm256_blendv_epi8(halfLess, half, negative));
  const __m256i o = _mm256_blendv_epi8(_mm256_add_epi32(half, n), _mm256_sub_epi32(half, n), negative);
  return _mm256_min_epi32(_mm256_max_epi32(o, zero), maxValue);
}

NR_TARGET_AVX2 void CcrRowAvx2(const CcrView& e, const int32_t* yLut, const int32_t* uvLut,
                                                const int32_t* hueLut, const uint8_t* luma, uint8_t* uRow,
                                                uint8_t* vRow, int32_t n) {
  const __m256i half = _mm256_set1_epi32(e.half), maxValue = _mm256_set1_epi32(e.maxValue);
  const __m256i halfLess = _mm256_set1_epi32(e.half - 1);
  const __m256i cenU = _mm256_set1_epi32(e.cenU), cenV = _mm256_set1_epi32(e.cenV);
  const __m256i mLimit = _mm256_set1_epi32(e.mLimit), zero = _mm256_setzero_si256();
  const __m256i k32 = _mm256_set1_epi32(32), k64 = _mm256_set1_epi32(64);
  const __m128i kByte = _mm_set1_epi16(0xFF);
  const __m256i k16Bits = _mm256_set1_epi32(0xFFFF);
  const __m256i highMask = _mm256_set1_epi32(e.uvGainMode ? -1 : 0);
  const __m256i gatherOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int32_t n8 = n & ~7;
  for (int32_t x = 0; x < n8; x += 8) {
    const __m256i U = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow + x)));
    const __m256i V = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow + x)));
    // Sixteen luma bytes hold eight pairs; masking each 16-bit word to its low byte keeps the even
    // samples.
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * x));
    const __m256i Y = _mm256_cvtepu16_epi32(_mm_and_si128(pairs, kByte));  // the even bytes
    const __m256i u = _mm256_sub_epi32(U, half), v = _mm256_sub_epi32(V, half);
    const __m256i du = _mm256_abs_epi32(_mm256_sub_epi32(u, cenU));
    const __m256i dv = _mm256_abs_epi32(_mm256_sub_epi32(v, cenV));
    __m256i d = _mm256_add_epi32(du, dv);
    if (e.maxMode) d = _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_slli_epi32(_mm256_max_epi32(du, dv), 1)), 1);
    const __m256i m = _mm256_min_epi32(d, mLimit);
    const __m256i yg = _mm256_i32gather_epi32(yLut, Y, 4);
    const __m256i uvg = _mm256_i32gather_epi32(uvLut, m, 4);
    __m256i hg = k64;
    if (e.hueOn) {
      const __m256i at = _mm256_add_epi32(_mm256_slli_epi32(V, 8), U);
      const __m256i angle = _mm256_and_si256(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(e.angle), at, 2), k16Bits);
      hg = _mm256_i32gather_epi32(hueLut, angle, 4);
    }
    __m256i g;
    if (e.orMode) {
      g = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(k64, uvg), yg), k32), 6);
    } else {
      const __m256i lowHue = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hg, _mm256_sub_epi32(k64, yg)), k32), 6);
      const __m256i low = _mm256_sub_epi32(
          k64, _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lowHue, uvg), k32), 6));
      const __m256i highHue = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hg, _mm256_sub_epi32(yg, k64)), k32), 6);
      const __m256i high = _mm256_sub_epi32(
          yg, _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(highHue, uvg), k32), 6), highMask));
      // yg < 65 selects low, which is the same test as y <= 64 in CcrChunk.
      g = _mm256_blendv_epi8(high, low, _mm256_cmpgt_epi32(_mm256_add_epi32(k64, _mm256_set1_epi32(1)), yg));
    }
    // Each 128-bit half packs to bytes as U0-3, V0-3, zeros (and U4-7, V4-7, zeros). The dword
    // order 0,4,1,5 puts all eight U bytes in the low 8 bytes and all eight V bytes in the next 8.
    // The values are already in 0..255, so the saturating packs do not alter them.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(CcrOut8(u, g, half, halfLess, maxValue), CcrOut8(v, g, half, halfLess, maxValue)), zero);
    const __m128i bytes = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, gatherOrder));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(uRow + x), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vRow + x), _mm_srli_si128(bytes, 8));
  }
  // Columns past the last whole eight go through the scalar chunk.
  if (n8 < n) CcrChunk(e, luma + 2 * n8, uRow + n8, vRow + n8, n - n8);
}

NR_INLINE_AVX2 void CcrRowsAvx2Body(const CcrView& e, const CCR_ITERATION_STRUCT& band, size_t lumaStride) {
  const int32_t w2 = band.chromaWidth;
  for (int32_t r = 0; r < band.rowCount; ++r) {
    CcrRowAvx2(e, e.yLut32, e.uvLut32, e.hueLut32, band.lumaRow + static_cast<size_t>(2 * r) * lumaStride,
               band.uRow + static_cast<size_t>(r) * static_cast<size_t>(w2),
               band.vRow + static_cast<size_t>(r) * static_cast<size_t>(w2), w2);
  }
}
#endif

NR_DISPATCH2(CcrRows, CcrRowsBody, CcrRowsAvx2Body,
             (const CcrView& e, const CCR_ITERATION_STRUCT& band, size_t lumaStride), (e, band, lumaStride))

int32_t LimitCentre(int32_t c) { return c < -1024 ? -1024 : (c > 1024 ? 1024 : c); }

}  // namespace

void CCR2Core::Process_UV(CCR_ITERATION_STRUCT* band) {
  // The view is rebuilt for each band from member state, and the luma stride is the full frame
  // width.
  const CcrView view{yGainLut,
                     uvGainLut,
                     hueGainLut,
                     yGain32,
                     uvGain32,
                     hueGain32,
                     NRHueAngleTable(),
                     LimitCentre(tuning.CCR_CEN_U),
                     LimitCentre(tuning.CCR_CEN_V),
                     maxValue < 255 ? maxValue : 255,
                     half,
                     maxValue,
                     tuning.CCR_MODE == 1,
                     tuning.CCR_OR_MODE == 1,
                     tuning.CCR_UV_GAIN_MODE != 0,
                     hueOn};
  CcrRows(view, *band, static_cast<size_t>(width));
}
