// Projection of the module's OTP calibration against the golden module's onto
// the 40 x 30 grid as red and blue correction planes, and the 1-D filters.
#include <algorithm>

#include "qvn_platform_log.h"
#include "shading_internal.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";
// The widened line must fit this buffer: a 40-value line with 9 taps needs 48 entries.
constexpr int kExtMax = 100;

// Each tap set sums to 1024 (113 × 2 + 114 × 7, and 146 × 6 + 148), so with shift 10 a flat plane
// passes unchanged.
const int kOtpHorTaps[9] = {113, 114, 114, 114, 114, 114, 114, 114, 113};
const int kOtpVerTaps[7] = {146, 146, 146, 148, 146, 146, 146};

// One line of w values with the edges repeated, filtered into dst (stride
// `step` for both).
bool FilterLine(const int* src, int* dst, int w, int step, const int* taps, int n, int shift) {
  // Returns false, leaving dst untouched, when w + n - 1 exceeds kExtMax.
  if (w + n - 1 > kExtMax) return false;
  int e[kExtMax];
  const int half = (n - 1) / 2;
  // Clamping the index j - half to the line repeats the end values: with n = 9, e[0..3] all hold
  // src[0].
  for (int j = 0; j < w + n - 1; ++j) e[j] = src[std::clamp(j - half, 0, w - 1) * step];
  const long long r = shift > 0 ? 1LL << (shift - 1) : 0;
  for (int x = 0; x < w; ++x) {
    long long s = r;
    for (int t = 0; t < n; ++t) s += static_cast<long long>(taps[t]) * e[x + t];
    dst[x * step] = static_cast<int>(s >> shift);
  }
  return true;
}

}  // namespace

int TsfCore::ReorderCaliGain(unsigned* tbl, int words, int bayer) {
  // Bayer orders outside 0..3 return 0 without touching the table; otherwise half the word count
  // is passed on and 1 is returned.
  if (bayer < 0 || bayer > 3) return 0;
  shading_to_bayer0(tbl, words / 2, bayer);
  return 1;
}

void TsfCore::unpack_cali_gain(unsigned* packed, int gx, int gy, int* planes) {
  LSC_PARAM_T grid{};
  grid.grid_x = gx;
  grid.grid_y = gy;
  ::unpack_cali_gain(&grid, packed, planes);
}

int TsfCore::filter_1d_ext(int* src, int* dst, int w, int* taps, int n, int shift) {
  if (!FilterLine(src, dst, w, 1, taps, n, shift)) {
    platform_log_print('D', kTag, "Array out of bound in function filter_1d_ext.\n");
    return 1;
  }
  return 0;
}

void TsfCore::filter_hor(int* src, int* dst, int w, int h, int* taps, int n, int shift) {
  // Each row is filtered on its own; a row too long for the buffer is logged and left unwritten in
  // dst.
  for (int y = 0; y < h; ++y) filter_1d_ext(src + y * w, dst + y * w, w, taps, n, shift);
}

void TsfCore::filter_ver(int* src, int* dst, int w, int h, int* taps, int n, int shift) {
  for (int x = 0; x < w; ++x) {
    if (!FilterLine(src + x, dst + x, h, w, taps, n, shift)) {
      platform_log_print('D', kTag, "Array out of bound in function filter_1d_ext.\n");
    }
  }
}

void TsfCore::filter_separable(int* src, int* dst, int w, int h, int* tapsH, int nH, int shiftH, int* tapsV, int nV,
                               int shiftV) {
  // The horizontal result passes through m_pi4OrBuf[5], so w × h must fit that buffer, and its
  // earlier content is lost.
  filter_hor(src, m_pi4OrBuf[5], w, h, tapsH, nH, shiftH);
  filter_ver(m_pi4OrBuf[5], dst, w, h, tapsV, nV, shiftV);
}

int TsfCore::proj_log(int x, int* lut) {
  if (x <= 0 || lut == nullptr) return 0;
  int s = 0;
  // Brings x into 512..2047 by powers of two, adding lut[0] for each doubling and lut[96] for each
  // halving. For example 100 doubles three times to 800, giving 3 × lut[0] plus exactly lut[18],
  // since 800 & 15 is 0.
  while (x < 511) {
    x *= 2;
    s += lut[0];
  }
  while (x >= 2048) {
    x /= 2;
    s += lut[96];
  }
  // 511 is left below the table's first argument: it takes the first value.
  if (x < 512) x = 512;
  // Sixteen steps per entry over 512..2047 read up to lut[96], so the table needs 97 entries.
  const int i = (x - 512) >> 4, f = x & 15;
  const int v = lut[i] * (16 - f) + lut[i + 1] * f;
  return s + (v < 0 ? -((-v + 8) >> 4) : (v + 8) >> 4);
}

void TsfCore::proj_unit_golden() {
  // M is a bit set. Bits 4, 2 and 1 choose the smoothed input of stages 1, 2 and 3; 8 replaces the
  // division by a shift; 64 and 32 flatten plane 0 or 1; 16 divides by a fixed 262144 instead of
  // the centre sum. Versions below 25 use bit 2 alone.
  const int M = m_i4AlgoVersion < 25 ? 2 : m_rTuning.CR_DEF[7];
  const int gx = static_cast<int>(m_rOtpGolden.GridX), gy = static_cast<int>(m_rOtpGolden.GridY);
  const int n = gx * gy;
  const int nu = static_cast<int>(m_rOtpUnit.GridX * m_rOtpUnit.GridY);
  auto log = [this](const char* line) {
    if (m_i4LogEnable) platform_log_print('D', kTag, "%s", line);
  };
  // Buffer roles: 8 and 9 hold the packed tables, 0 and 3 their planes, 1 and 4 the colour ratios,
  // 2 and 5 the smoothed ratios, 6 and 7 unit against golden, and 10 and 11 the grid-sized planes
  // before and after filtering.
  int** B = m_pi4OtpBuf;
  unpack_cali_gain(reinterpret_cast<unsigned*>(B[8]), gx, gy, B[0]);
  unpack_cali_gain(reinterpret_cast<unsigned*>(B[9]), static_cast<int>(m_rOtpUnit.GridX),
                   static_cast<int>(m_rOtpUnit.GridY), B[3]);
  upsample_coef_1d(static_cast<int>(m_rSensorCrop.full_width), gx, tsf::kGridW, m_i4OtpKernelX, m_i4OtpTapsX);
  upsample_coef_1d(static_cast<int>(m_rSensorCrop.full_height), gy, tsf::kGridH, m_i4OtpKernelY, m_i4OtpTapsY);

  // Colour over the mean of the greens, Q14, placed by the table orientation.
  auto ratios = [&](const int* planes, int plane, int* out) {
    for (int y = 0; y < gy; ++y) {
      for (int x = 0; x < gx; ++x) {
        const int i = y * gx + x;
        const int c0 = planes[i], c1 = planes[plane + i], c2 = planes[2 * plane + i], c3 = planes[3 * plane + i];
        int tx = x, ty = y;
        // Mode 0 keeps the layout, 1 mirrors x, 2 mirrors y, and any other value mirrors both.
        if (m_i4TsfMode == 1 || (m_i4TsfMode != 0 && m_i4TsfMode != 2)) tx = gx - 1 - x;
        if (m_i4TsfMode == 2 || (m_i4TsfMode != 0 && m_i4TsfMode != 1)) ty = gy - 1 - y;
        const int at = ty * gx + tx;
        out[at] = utilxdiv(2 * c3, c1 + c2, 14);
        out[n + at] = utilxdiv(2 * c0, c1 + c2, 14);
      }
    }
  };
  ratios(B[0], n, B[1]);
  ratios(B[3], nu, B[4]);
  for (int c = 0; c < 2; ++c) {
    ::simple_3x3_filter(B[1] + c * n, B[2] + c * n, gx, gy);
    ::simple_3x3_filter(B[4] + c * n, B[5] + c * n, gx, gy);
  }

  const bool s1 = (M & 4) != 0;
  log(s1 ? "[OTP] Stage-1 smoothed\n" : "[OTP] Stage-1 non-smoothed\n");
  const int* golden = s1 ? B[2] : B[1];
  const int* unit = s1 ? B[5] : B[4];
  if (M & 8) {
    if (m_i4LogEnable) platform_log_print('D', kTag, "[OTP] Unity denominator; bit diff = %d\n", 2);
    // 16384, unity in the Q14 ratios, shifted by 2 gives 65536, matching the shift of 16 in the
    // division branch.
    for (int i = 0; i < 2 * n; ++i) B[6][i] = TSF_round_left_shift(unit[i], 2);
  } else {
    for (int i = 0; i < 2 * n; ++i) B[6][i] = utilxdiv(unit[i], golden[i], 16);
  }
  // The smoothed delta is always computed; bit 2 only chooses which delta is used.
  for (int c = 0; c < 2; ++c) ::simple_3x3_filter(B[6] + c * n, B[7] + c * n, gx, gy);

  const bool s2 = (M & 2) != 0;
  log(s2 ? "[OTP] Stage-2 smoothed\n" : "[OTP] Stage-2 non-smoothed\n");
  int* src = s2 ? B[7] : B[6];
  for (int c = 0; c < 2; ++c) {
    upsample_gain_tsf_lsc(src + c * n, gx, gy, B[10] + c * tsf::kCells, tsf::kGridW, tsf::kGridH, m_i4OtpKernelX,
                          m_i4OtpKernelY, m_i4OtpTapsX, m_i4OtpTapsY);
  }

  int hor[9], ver[7];
  for (int t = 0; t < 9; ++t) hor[t] = kOtpHorTaps[t];
  for (int t = 0; t < 7; ++t) ver[t] = kOtpVerTaps[t];
  for (int c = 0; c < 2; ++c) {
    filter_separable(B[10] + c * tsf::kCells, B[11] + c * tsf::kCells, tsf::kGridW, tsf::kGridH, hor, 9, 10, ver, 7,
                     10);
  }
  const bool s3 = (M & 1) != 0;
  log(s3 ? "[OTP] Stage-3 smoothed\n" : "[OTP] Stage-3 non-smoothed\n");
  const int* final_src = s3 ? B[11] : B[10];
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < tsf::kCells; ++i) m_i4OtpCorrGain[c][i] = final_src[c * tsf::kCells + i];
  if (M & 64)
    for (int i = 0; i < tsf::kCells; ++i) m_i4OtpCorrGain[0][i] = 16384;
  if (M & 32)
    for (int i = 0; i < tsf::kCells; ++i) m_i4OtpCorrGain[1][i] = 16384;

  if (M & 16) log("[OTP] No WB in the final stage\n");
  // The four summed cells form the central 2 × 2 block: on a 40 × 30 grid c = 580 (row 14, column
  // 20), and the cells are 579, 580, 619 and 620.
  constexpr int c = (tsf::kCells - tsf::kGridW) / 2;
  for (auto& plane : m_i4OtpCorrGain) {
    // The divisor is the sum of the four centre values, so each plane is divided by four times its
    // centre mean; the fixed 262144 is 4 × 65536.
    const int s = (M & 16) ? 262144
                           : static_cast<int>(static_cast<uint32_t>(plane[c - 1]) + static_cast<uint32_t>(plane[c]) +
                                              static_cast<uint32_t>(plane[c - 1 + tsf::kGridW]) +
                                              static_cast<uint32_t>(plane[c + tsf::kGridW]));
    for (int& v : plane) v = utilxdiv(v, s, 16);
  }

  // The dumps run after all stages, so they show each buffer as last written.
  dump_ints("%s_cali_delta.dat", B[6], 2 * n);
  dump_ints("%s_corr_delta.dat", B[10], 2 * tsf::kCells);
  dump_ints("%s_color_golden_smth.dat", B[2], 2 * n);
  dump_ints("%s_color_unit_smth.dat", B[5], 2 * n);
  dump_ints("%s_gain_delta.dat", &m_i4OtpCorrGain[0][0], 2 * tsf::kCells);
  dump_ints("%s_corr_delta_smth_.dat", B[11], 2 * tsf::kCells);
  dump_ints("%s_color_unit_smth.dat", B[5], 2 * n);
  dump_ints("%s_cali_delta_smth.dat", B[7], 2 * n);
  dump_ints("%s_color_golden.dat", B[1], 2 * n);
  dump_ints("%s_color_unit.dat", B[4], 2 * n);
  dump_ints("%s_golden_cali.dat", B[0], 4 * n);
  dump_ints("%s_unit_cali.dat", B[3], 4 * nu);
}
