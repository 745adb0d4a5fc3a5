// State and computations shared by the pixel-pair and dual-pixel
// phase-detection objects.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "checked_math.h"
#include "cpu_dispatch.h"
#include "pd_algo.h"
#include "qvn_platform_log.h"

#define PD_LOG_TAG "AAA"

// Debug line printed only when `en` is set.
#define PD_LOGD(en, ...)                                           \
  do {                                                             \
    if (en) platform_log_print('D', PD_LOG_TAG, __VA_ARGS__);      \
  } while (0)
// Debug line printed always.
#define PD_LOGA(...) platform_log_print('D', PD_LOG_TAG, __VA_ARGS__)
// Error line with the function name and source line.
#define PD_ERR(fmt, ...) \
  platform_log_print('E', PD_LOG_TAG, "[%s()] Err: %5d:, " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace NS3A {
namespace pd {

using camera_math::SaturatingCast;

// Integer division truncating toward zero, limited to 32 bits; a zero
// divisor gives 0.
inline int32_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : SaturatingCast<int32_t>(a / b); }
inline int32_t Mod(int64_t a, int64_t b) { return b == 0 ? 0 : static_cast<int32_t>(a % b); }
inline float FDiv(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
// v << s with a negative shift taken as a right shift and 32 or more giving 0.
inline int32_t Shl(int32_t v, int32_t s) {
  if (s >= 32 || s <= -32) return 0;
  if (s < 0) return v >> -s;
  return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The next value of an EXIF ring count (entries written since initPD): past
// INT32_MAX it goes on at the smallest count above the ring size that gives
// the slot counting on would, so the writer and the reader of the ring keep
// their places.
inline int32_t NextExifCount(int32_t n) {
  if (n < INT32_MAX) return n + 1;
  return PD_DBG_EXIF_ENTRY_NUM + (INT32_MAX % PD_DBG_EXIF_ENTRY_NUM + 1) % PD_DBG_EXIF_ENTRY_NUM;
}
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Whether the kernels run their AVX2 builds: the processor has AVX2 and
// they were not switched off.
bool PdWideKernels();
// Switches the AVX2 builds off (false) or back on where the processor has
// them; both builds give the same results (used by the tests).
void PdAllowWideKernels(bool allow);
// A kernel built for the baseline and for AVX2, chosen by PdWideKernels().
#define PD_DISPATCH(name, body, params, args) CPU_DISPATCH_IF(PdWideKernels(), name, body, params, args)

// The part of a block that extraction reads: its width and height at most
// those of the image (w x h) and not below 0. A block larger than the image
// keeps its size in the result record, so handlePD refuses it.
inline PD_AREA_T ImagePart(PD_AREA_T a, int32_t w, int32_t h) {
  if (a.i4W > w) a.i4W = w;
  if (a.i4H > h) a.i4H = h;
  if (a.i4W < 0) a.i4W = 0;
  if (a.i4H < 0) a.i4H = 0;
  return a;
}

// Sample arrays handed from extractPD to handlePD. Each carries its element
// count so that handlePD can check a caller-given area against it.
uint16_t* AllocSamples(size_t count);
void FreeSamples(uint16_t* p);
// Two zeroed sample arrays; on failure both are released and null.
bool AllocSamplePair(uint16_t** a, uint16_t** b, size_t count);
// Two zeroed word arrays released with free(); on failure both are null.
bool AllocWordPair(uint32_t** a, uint32_t** b, size_t count);
// Element count of an array from AllocSamples, or 0 for null or a foreign
// pointer.
size_t SampleCount(const uint16_t* p);

// Vertex of the parabola through three consecutive points.
float calParabolaVertex(const int32_t* shift, const float* value);
// Linear up-sampling of `in` (inLen values) into `out` (outLen values).
int32_t interpVecImpl(uint32_t* out, int outLen, const uint32_t* in, int inLen);
// Integer form of the squared correlation coefficient.
float corrCoefImpl(const uint32_t* a, const uint32_t* b, int n);
// Sums `rows` rows of `width` 16-bit values (rows `stride` apart, from
// column x0 of row y0) into groups of `g` rows, the last group moved back to
// end at the last row: group k into out + k x outStride, every value of the
// group's row written (sums wrap at 32 bits). Nothing is written when rows,
// width or g is below 1.
void SumRowGroups(uint32_t* out, int outStride, const uint16_t* data, int width, int rows, int g, int groups,
                  int stride, int x0, int y0);
inline void SumRowGroups(int32_t* out, int outStride, const uint16_t* data, int width, int rows, int g, int groups,
                         int stride, int x0, int y0) {
  SumRowGroups(reinterpret_cast<uint32_t*>(out), outStride, data, width, rows, g, groups, stride, x0, y0);
}
// Counts over h rows of w pairs (rows `stride` apart): the strange pairs (one
// side at least hi while the other is at most lo) and the pairs where either
// side reaches `over`; either output may be null.
void CountPairs(const uint16_t* L, const uint16_t* R, int w, int h, size_t stride, int32_t hi, int32_t lo,
                int32_t over, int* strange, int* high);
// Sum over `rows` rows of w sums of |d(c) - mean|, d(c) = |s(c) - s(c + 2)|
// for c < w - 2 and mean their rounded mean in the row; 0 when w < 3.
uint64_t GradientSpread(const int32_t* sums, int w, int rows);
// Up-samples `lines` rows of n values by `factor` as interpPDLineUpSample
// does, when the factor is 2, 4 or 8 and every value lies below 2^27;
// otherwise writes nothing and returns false.
bool UpSampleRows(uint32_t* out, const uint32_t* in, int n, unsigned lines, int factor);
// 15-tap smoothing (1, 2, 4, 7, 11, 14, 16, 18, 16, 14, 11, 7, 4, 2, 1; sum
// 128) of `groups` rows of length W in place, the ends repeated; `buf`
// holds a padded row (W + 14 values).
void SmoothRows(uint32_t* rows, uint32_t* buf, int W, int groups);

// Truncating quotients (a + k * pitch) / div for k = 0, 1, ...: stepped
// without a division when pitch is a multiple of div and a is not negative
// (all numerators are then non-negative and the two agree), divided
// otherwise. div must not be 0.
struct SteppedDiv {
  int64_t a = 0, pitch = 0, div = 1, q0 = 0, qs = 0;
  bool even = false;
  SteppedDiv() = default;
  SteppedDiv(int64_t a_, int64_t pitch_, int64_t div_) : a(a_), pitch(pitch_), div(div_) {
    even = div > 0 && a >= 0 && pitch >= 0 && pitch % div == 0;
    q0 = a / div;
    qs = pitch / div;
  }
  int64_t operator()(int64_t k) const { return even ? q0 + k * qs : (a + k * pitch) / div; }
};

// Walks the calibration sections named by `tags`: the first at offset 0,
// each later one after the previous payload or at the first later match of
// its tag. `versionOk(sec, ver)` judges a version; `parse(sec, payload, size)`
// parses one payload. Returns the status of the last parser, or PD_E_FAIL.
template <typename VersionOk, typename Parse>
int32_t WalkSections(unsigned char* p, int n, const char* const* tags, int count, VersionOk versionOk, Parse parse) {
  static const char kFn[] = "parseCaliData";
  if (p == nullptr || n < 0) n = 0;
  auto needs = [&](int64_t k) {
    if (k > n) {
      platform_log_print('E', PD_LOG_TAG, "[%s()] Err: %5d:, ParseCaliData error size (nvram, read)=(%d, %d)\n", kFn,
                         __LINE__, n, static_cast<int>(k));
      return false;
    }
    return true;
  };
  if (!needs(4)) return PD_E_FAIL;
  if (memcmp(p, tags[0], 4) != 0) {
    platform_log_print('E', PD_LOG_TAG, "[%s()] Err: %5d:, ParseCaliData error No %s: %c%c%c%c\n", kFn, __LINE__,
                       tags[0], p[0], p[1], p[2], p[3]);
    return PD_E_FAIL;
  }
  int64_t h = 0;
  int32_t status = PD_E_FAIL;
  for (int sec = 0; sec < count; ++sec) {
    if (sec > 0) {
      if (!needs(h + 4)) return PD_E_FAIL;
      if (memcmp(p + h, tags[sec], 4) != 0) {
        int64_t q = h;
        for (;; ++q) {
          if (!needs(q + 5)) return PD_E_FAIL;
          if (memcmp(p + q + 1, tags[sec], 4) == 0) break;
        }
        h = q + 1;
      }
    }
    if (!needs(h + 8) || !needs(h + 12)) return PD_E_FAIL;
    const int32_t ver = Le32(p + h + 4);
    const int32_t size = Le32(p + h + 8);
    platform_log_print('D', PD_LOG_TAG, "[parseCaliData] %s version = %d, size = %d\n", tags[sec], ver, size);
    if (!versionOk(sec, ver)) {
      platform_log_print('E', PD_LOG_TAG, "[%s()] Err: %5d:, ParseCaliData error ver. in %s: %d\n", kFn, __LINE__,
                         tags[sec], ver);
      return PD_E_FAIL;
    }
    if (size < 0 && !needs(static_cast<int64_t>(n) + 1)) return PD_E_FAIL;
    if (!needs(h + 12 + static_cast<int64_t>(size))) return PD_E_FAIL;
    status = parse(sec, p + h + 12, size);
    if (status != PD_S_OK) return PD_E_FAIL;
    h += 12 + size;
  }
  return status;
}

// One dense row from samples at positions pos[i] - offset (mirrored to
// outLen - 1 - position when `mirrored`): linear between neighbours, the
// first value before the first position and the last from the last one.
// Nothing outside 0..outLen - 1 is written.
void InterpLine(uint16_t* out, int outLen, const uint16_t* pos, const uint16_t* val, int n, int offset, bool mirrored);
// Gradient statistics of a column profile: mean of |p(c) - p(c + 2)| and the
// mean deviation from it (both rounded). Writes the gradients when `grad`
// is given (at most gradCap).
void ProfileGradients(const int64_t* col, int n, int32_t& gMean, int32_t& sVar, int32_t* grad, int gradCap);

// Timestamped dump file names.
void FormatUtcName(char* out, size_t size, const char* prefixFmt, int scene, bool withScene);

// Members and operations common to both phase-detection classes.
class PdShared {
 public:
  explicit PdShared(int32_t dev);

  int32_t m_eOrientation = 0;
  int32_t m_i4SensorDev = 0;

  // L/R ratio calibration grid.
  int32_t m_i4RatioGridX = 0;
  int32_t m_i4RatioGridY = 0;
  float m_fRatio[80] = {};

  // Slope calibration.
  int32_t m_i4SlopeGridX = 0;
  int32_t m_i4SlopeGridY = 0;
  int32_t m_i4SlopeCapNum = 0;
  float m_fSlope[64] = {};
  int32_t m_i4SlopeCentreX[8] = {};
  int32_t m_i4SlopeCentreY[8] = {};
  int32_t m_i4InFocusPos = 0;
  int32_t m_i4Step3FocusPos = 0;

  PD_TUNING_DATA_T m_tuningData = {};
  PD_CONFIG_T m_rPDConfig = {};

  // Two-dimensional search settings.
  int32_t m_i4KenrEn = 0;
  int32_t m_i4DZFctr = 0;
  int32_t m_i4SmplFctr = 0;
  int32_t m_i4GroupNum = 0;
  int32_t m_i4UpSmplFctr = 0;
  int32_t m_i4GradThd[6] = {};
  float m_fCurvThd[6] = {};
  float m_fR2FX[5] = {};
  float m_fR2FY[5] = {};
  int32_t m_i4DSREn = 0;
  int32_t m_i4SearchLow = 0;
  int32_t m_i4SearchHigh = 0;
  int32_t m_i4CurvPntNum = 0;
  int32_t m_i4FaceBlkSzEn = 0;
  int32_t m_i4FaceBlk[4] = {};  // min w, min h, max w, max h
  int32_t m_i4TouchBlkSzEn = 0;
  int32_t m_i4TouchBlk[4] = {};

 protected:
  // Reads one "PD01"/"DP01" grid; commits it only when it passes.
  int32_t ParseRatioGrid(const uint8_t* p, int size, bool logAlways, bool logEn, int extraGrids,
                         uint16_t* extra, size_t extraCap);
  // Validates the tuning block and derives the search settings.
  void CheckTuning(bool dual, bool logEn);
  // Slope at (cx, cy) from the slope grid and its cell centres.
  float SlopeAt(int32_t cx, int32_t cy) const;
  // Confidence of the one-dimensional path.
  int32_t ConfidenceLevel(float corr, float corrVar, int sVar, int satCnt, float satArea, bool logEn,
                          PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec);
  // Shift window of the two-dimensional search.
  void SearchRange(float slope, int cur, int& start, int& end, bool logEn) const;
  // One-dimensional correlation over shifts -20..20.
  void Correlate1D(const uint32_t* L, const uint32_t* R, int n, float& pd, float& corr, float& corrVar,
                   PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) const;
  // Two-dimensional correlation of grouped rows; returns PD_E_FAIL when
  // the rows are too short for the shift window.
  int32_t Correlate2D(const uint32_t* L, const uint32_t* R, int w, int start, int end, float& pd, float& corr,
                      float& corrVar, float& range, int curvPnt, bool logEn, PD_DBG_EXIF_T* exif,
                      PD_DBG_DATA_T* rec) const;
  // Confidence of the two-dimensional path.
  int32_t Conf2D(float corrVar, int grad, float range, int satCnt, int w, int h, int& satPercent, bool logEn,
                 PD_DBG_EXIF_T* exif, PD_DBG_DATA_T* rec) const;
  // Gradient variation of `m_i4GroupNum` group rows of width w.
  int32_t GroupGradient(const int32_t* sums, int w, int h) const;
  // 15-tap smoothing of every group row of length W, in place.
  void GaussRows(uint32_t* rows, int W) const;
  // Group sums of one side: (w x h) block inside rows of `stride`.
  // Rows outside `availRows` and columns outside `stride` are not read.
  int32_t GroupSums(int32_t** sums, const uint16_t* samples, int w, int h, int stride, int ox, int oy, int availRows,
                    int smplLimit, int upSmpl);
  // Lens target from the slope and the phase difference.
  int32_t LensTarget(float slope, float pd, int cur) const;
  // Two work arrays of `cells` values each (the second `cells` after the
  // first) for the grouped rows of a window, kept for later windows; null
  // when the memory is not there.
  uint32_t* GroupRowsWork(size_t cells);

 private:
  // Sums of the two-dimensional correlation over the G rows (length W):
  // win[0], win[1] the sum and the sum of squares of R[-start + i] and
  // win[2], win[3] those of L[i], i < M; P[o] for o = 0..n the sum of
  // L[o + i] x R[-start + i], i < M.
  void CorrelationSums(const uint32_t* L, const uint32_t* R, int W, int G, int M, int start, int n, uint64_t* win,
                       uint64_t* P) const;
  // 16-bit copies of the grouped rows; grows to the largest block seen.
  mutable std::vector<int16_t> m_rows16;
  // Padded row of the smoothing; grows to the longest row seen.
  mutable std::vector<uint32_t> m_gaussBuf;
  // Grouped rows of both sides; grows to the largest block seen.
  std::vector<uint32_t> m_groupRows;
};

}  // namespace pd
}  // namespace NS3A
