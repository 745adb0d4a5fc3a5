// Output table of the temporal engine: colour gains resampled to the table's
// grid and merged into the table in effect, SL2 values, the spline fit, luma
// merge and the forward and backward conversions of the table in effect.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qvn_platform_log.h"
#include "shading_internal.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core";
constexpr const char* kTblTag = "tsf_core_tbl";

}  // namespace

// Resamples one colour-gain map of w x h cells onto the gx x gy table grid by handing it to
// upsample_gain_tsf_lsc with the kx/ky tables and their counts nx and ny. The two unnamed ints and
// cfg are not used.
void TsfCore::resample_tsf_lsc_rint(int* src, int w, int h, int, int, int gx, int gy, const shading_config& /*cfg*/,
                                    int* dst, int* kx, int* ky, int nx, int ny) {
  upsample_gain_tsf_lsc(src, w, h, dst, gx, gy, kx, ky, nx, ny);
}

// Packs four ints per grid point into two words. Word 2p takes g[0] in its low half and g[1] in
// its high half, and word 2p+1 takes g[2] and g[3]. Each value is shifted up one bit, so a gain of
// 4096 lands as 8192 in its 16-bit field. Only the low 15 bits of each value survive, by mask or
// by the shift.
int TsfCore::copy_cali_src(unsigned* packed, int* gridGain, LSC_PARAM_T* param) {
  const int n = param->grid_x * param->grid_y;
  for (int p = 0; p < n; ++p) {
    const unsigned* g = reinterpret_cast<const unsigned*>(gridGain + 4 * p);
    packed[2 * p] = ((g[0] & 0x7FFFu) << 1) | (g[1] << 17);
    packed[2 * p + 1] = ((g[2] & 0x7FFFu) << 1) | (g[3] << 17);
  }
  // The dump is optional. A name that cannot be formatted or a file that cannot be opened only
  // skips it, and the function returns 1 either way.
  if (m_i4FileDump) {
    char name[512];
    if (std::snprintf(name, sizeof(name), "%s_log_copy_cali_src.dat", m_szDumpPrefix) >= 0) {
      if (FILE* f = shading_open_dump(name)) {
        for (int p = 0; p < n; ++p) std::fprintf(f, "%4d: %5d, %5d\n", p, packed[2 * p], packed[2 * p + 1]);
        std::fclose(f);
      }
    }
  }
  return 1;
}

// The source is already in the two-word packed layout, so 8 bytes per grid point of param's grid
// are copied unchanged.
int TsfCore::copy_cali_packed_src(unsigned* packed, int* src, LSC_PARAM_T* param) {
  std::memcpy(packed, src, 8u * param->grid_x * param->grid_y);
  return 1;
}

// Multiplies all four channels of every point by a radial factor from the polynomial poly and
// returns the largest resulting channel value, which merge_gain_cali_src compares with its limit.
// The factor map is built in m_pi4CaliBuf[0] and src is only read, so rounds can be retried from
// the same source with other polynomials.
int TsfCore::attenuate_gain(unsigned* src, unsigned* dst, int gx, int gy, int W, int H, int* poly) {
  // This is the squared half-diagonal of the raw image, (W*W + H*H) / 4. For 4000 x 3000 it is
  // 6250000.
  const unsigned long long N_int = (static_cast<unsigned long long>(static_cast<unsigned>(W)) * static_cast<unsigned>(W) +
                                    static_cast<unsigned long long>(static_cast<unsigned>(H)) * static_cast<unsigned>(H)) >>
                                   2;
  const float N = static_cast<float>(static_cast<unsigned>(N_int));
  for (int c = 0; c < gx; ++c) {
    // Squared horizontal distance of grid column c from the image centre. With W = 4000, column 0
    // lies at -2000, giving 4000000.
    const float d = (static_cast<float>(c) / static_cast<float>(gx - 1) - 0.5f) * static_cast<float>(W);
    m_f4AttenDx2[c] = d * d;
  }
  for (int r = 0; r < gy; ++r) {
    const float d = (static_cast<float>(r) / static_cast<float>(gy - 1) - 0.5f) * static_cast<float>(H);
    m_f4AttenDy2[r] = d * d;
  }
  int* f = m_pi4CaliBuf[0];
  // Only the top-left quadrant, rounded up, is evaluated. The distances are symmetric about the
  // centre, so the mirror pass below fills the rest.
  for (int r = 0; r < (gy + 1) / 2; ++r) {
    for (int c = 0; c < (gx + 1) / 2; ++c) {
      // q is the point's squared radius in 1024ths of the squared half-diagonal, so a corner gives
      // 1024. It becomes 0 when N is 0 or q falls outside the unsigned range.
      const float q = N > 0.0f ? (m_f4AttenDx2[c] + m_f4AttenDy2[r]) * 1024.0f / N : 0.0f;
      const unsigned d = q > 0.0f && q < 4294967040.0f ? static_cast<unsigned>(q) : 0u;
      const double u = utilSqrt(d, 10) / 1024.0;
      // Fifth-order polynomial in u, with poly[5] as the constant and poly[0] on u^5. The
      // coefficients are in millionths and the result in 1024ths, so poly[5] = 1000000 with the
      // rest zero gives 1024, a 1x factor.
      const double v = (poly[4] * u + poly[5] + poly[3] * u * u + poly[2] * u * u * u + poly[1] * u * u * u * u +
                        poly[0] * u * u * u * u * u) *
                       1e-6 * 1024.0;
      f[r * gx + c] = static_cast<int>(std::trunc(v));
    }
  }
  for (int r = 0; r < gy; ++r) {
    for (int c = 0; c < gx; ++c) {
      // Each point copies its mirror in the computed quadrant. With gx = 17, columns 0..8 are
      // computed, column 9 copies column 7 and column 16 copies column 0. Sources always lie
      // inside the quadrant, so the in-place copy never reads an overwritten value.
      const int sc = c >= (gx + 1) / 2 ? gx - 1 - c : c, sr = r >= (gy + 1) / 2 ? gy - 1 - r : r;
      f[r * gx + c] = f[sr * gx + sc];
    }
  }
  unsigned largest = 0;
  for (int p = 0; p < gx * gy; ++p) {
    for (int ch = 0; ch < 4; ++ch) {
      const long long v = (static_cast<long long>(packed_channel(src, p, ch)) * f[p] + 512) >> 10;
      const unsigned out = static_cast<unsigned>(v) & 0xFFFFu;
      set_packed_channel(dst, p, ch, out);
      if (out > largest) largest = out;
    }
  }
  return static_cast<int>(largest);
}

// Rebuilds channels 0 and 3 of each point from the sum of its channels 1 and 2, times gainB and
// gainR, over 2048 with rounding, clamped to 0..65535. With both middle channels at 8192 and a
// gain of 1024, the result is 8192. Returns 0 only when the smallest rebuilt value is 0; otherwise
// it returns 1, possibly after normalising and attenuating the table.
int TsfCore::merge_gain_cali_src(int* gainR, int* gainB, unsigned* packed, LSC_PARAM_T* param) {
  const int n = param->grid_x * param->grid_y;
  // Largest channel value allowed after normalisation, chosen by the coefficient precision and the
  // 8x mode.
  const unsigned limit = m_i4CoefHighPrec ? 0x1FE66u : (m_i4Shading8x ? 0xFE66u : 0x7E66u);
  unsigned mn = 0xFFFFu;
  int at_r = 0, at_b = 0;
  unsigned at_g2 = 0, at_g1 = 0;
  FILE* dump = nullptr;
  if (m_i4FileDump) {
    char name[512];
    if (std::snprintf(name, sizeof(name), "%s_log_final_rgb_gain.dat", m_szDumpPrefix) >= 0) {
      dump = shading_open_dump(name);
    }
  }
  for (int p = 0; p < n; ++p) {
    const long long S = static_cast<long long>(packed_channel(packed, p, 1)) + packed_channel(packed, p, 2);
    const long long b = (S * gainB[p] + 1024) >> 11, r = (S * gainR[p] + 1024) >> 11;
    const unsigned c0 = b > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(b < 0 ? 0 : b) & 0xFFFFu;
    const unsigned c3 = r > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(r < 0 ? 0 : r) & 0xFFFFu;
    set_packed_channel(packed, p, 0, c0);
    set_packed_channel(packed, p, 3, c3);
    // The minimum is taken over the two rebuilt channels only. The gains and middle channels at
    // that point are kept for the debug log.
    for (unsigned v : {c0, c3}) {
      if (v < mn) {
        mn = v;
        at_r = gainR[p];
        at_b = gainB[p];
        at_g2 = packed_channel(packed, p, 2);
        at_g1 = packed_channel(packed, p, 1);
      }
    }
    if (dump != nullptr) {
      const long long s = static_cast<long long>(packed_channel(packed, p, 3)) + packed_channel(packed, p, 1);
      std::fprintf(dump, "%4d: %5d, %5d, %5d, %5d, %5d, %5d\n", p, gainB[p], gainR[p],
                   static_cast<int>((s * gainB[p] + 1024) >> 11), static_cast<int>(packed_channel(packed, p, 1)),
                   static_cast<int>(packed_channel(packed, p, 3)), static_cast<int>((s * gainR[p] + 1024) >> 11));
    }
  }
  if (dump != nullptr) std::fclose(dump);
  if (m_i4LogEnable) {
    platform_log_print('D', kTblTag, "[Debug] min {gain,cr,cb,gr,gb} = {%d,%d,%d,%d,%d}\n", static_cast<int>(mn), at_r,
                       at_b, static_cast<int>(at_g2), static_cast<int>(at_g1));
  }
  // A minimum of at least 8160 with bit 0x20 of CR_DEF[7] clear leaves the table as merged and
  // m_i4CaliMergeFlag unset. Otherwise the whole table is scaled so that its minimum reaches about
  // 8192.
  if (mn >= 0x1FE0u && (m_rTuning.CR_DEF[7] & 0x20) == 0) return 1;
  m_i4CaliMergeFlag = 1;
  if (mn == 0) {
    platform_log_print('D', kTblTag, "[Error] min_gain is 0!\n");
    return 0;
  }
  // Scale factor in 1024ths. For a minimum of 6144, k = 1366, and 6144 becomes (6144 * 1366 + 512)
  // >> 10 = 8196.
  const long long k = 8388608 / mn + 1;
  unsigned largest = 0;
  for (int p = 0; p < n; ++p) {
    for (int ch = 0; ch < 4; ++ch) {
      long long v = (packed_channel(packed, p, ch) * k + 512) >> 10;
      if (v > 0xFFFF) v = 0xFFFF;
      set_packed_channel(packed, p, ch, static_cast<unsigned>(v));
      if (static_cast<unsigned>(v) > largest) largest = static_cast<unsigned>(v);
    }
  }
  if (largest > limit) {
    platform_log_print('D', kTblTag, "[Warning] Gain overflow (%d > %d)! Auto attenuate gain to fit max gain.\n",
                       static_cast<int>(largest), static_cast<int>(limit));
    // The attenuated copy goes to m_pi4CaliBuf[1] because attenuate_gain keeps its factor map in
    // m_pi4CaliBuf[0]. Each round starts again from packed with the next poly_ratio row, 1 up to
    // 10, and the loop stops at the first round whose maximum fits the limit.
    unsigned* att = reinterpret_cast<unsigned*>(m_pi4CaliBuf[1]);
    int m = 0;
    for (int r = 1; r <= 10; ++r) {
      m = attenuate_gain(packed, att, param->grid_x, param->grid_y, param->raw_width, param->raw_height,
                         const_cast<int*>(poly_ratio[r]));
      if (m_i4LogEnable) platform_log_print('D', kTblTag, "[Debug] Round %d, max_gain = %d\n", r, m);
      if (static_cast<unsigned>(m) <= limit) break;
    }
    // The last round's output replaces the table even when no round fit, so the clip below works
    // on the most attenuated version.
    std::memcpy(packed, att, 8u * n);
    if (static_cast<unsigned>(m) > limit) {
      platform_log_print('D', kTblTag, "[Warning] Reach the most atteunated index, force to clip.\n");
      for (int p = 0; p < n; ++p)
        for (int ch = 0; ch < 4; ++ch) {
          unsigned v = packed_channel(packed, p, ch);
          v = v < 8160 ? 8160 : (v > limit ? limit : v);
          set_packed_channel(packed, p, ch, v);
        }
    }
  }
  return 1;
}

// Estimates the shading centre as the mean of grid positions, each weighted by the largest inverse
// gain of its four channels, that is by its smallest gain. It then sets three squared radii.
// Returns 0, or -1 with m_rSl2Info untouched when the weights do not sum to a positive finite
// value.
int TsfCore::SL2_th_extract_from_destination(unsigned* packed) {
  const LSC_PARAM_T& p = m_rLscParam;
  const int gx = p.grid_x, R = p.grid_y;
  float* g = m_pf4GridGainF;
  for (int i = 0; i < gx * R; ++i)
    for (int c = 0; c < 4; ++c) g[4 * i + c] = 1.0f / static_cast<float>(packed_channel(packed, i, c));
  double S = 0, Sx = 0, Sy = 0;
  // Grid positions are in raw pixels, and one at 0 or exactly at the far edge is moved 16 pixels
  // inward. For raw_height 3000 and 13 rows, ystep is 250, so the rows sit at 16, 250, ..., 2750,
  // 2984.
  const int ystep = R > 1 ? p.raw_height / (R - 1) : 0, xstep = gx > 1 ? p.raw_width / (gx - 1) : 0;
  for (int i = 0; i < R; ++i) {
    int y = i * ystep;
    y = y == 0 ? 16 : (y == p.raw_height ? p.raw_height - 16 : y);
    for (int j = 0; j < gx; ++j) {
      int x = j * xstep;
      x = x == 0 ? 16 : (x == p.raw_width ? p.raw_width - 16 : x);
      const float* q = g + 4 * (i * gx + j);
      float m = q[0] > q[1] ? q[0] : q[1];
      m = q[2] > m ? q[2] : m;
      m = q[3] > m ? q[3] : m;
      S += m;
      Sx += static_cast<double>(m) * x;
      Sy += static_cast<double>(m) * y;
    }
  }
  // A zero gain makes its inverse infinite: no centre either.
  if (!(S > 0.0) || !std::isfinite(S)) {
    platform_log_print('D', kTag, "[Error] sum_max_gain_inverse is 0!\n");
    return -1;
  }
  m_rSl2Info.i4CenterX = static_cast<int>(Sx / S);
  m_rSl2Info.i4CenterY = static_cast<int>(Sy / S);
  const float hx = static_cast<float>(p.raw_width) * 0.5f, hy = static_cast<float>(p.raw_height) * 0.5f;
  const float r[3] = {0.3f, 0.6f, 0.8f};
  // The radii are written through a pointer to i4Radius0Sq, so i4Radius1Sq and i4Radius2Sq must
  // follow it in m_rSl2Info. Each radius is the squared length of 0.3, 0.6 or 0.8 of the half-size
  // vector: for 4000 x 3000 the first is 600^2 + 450^2 = 562500.
  int32_t* radii = &m_rSl2Info.i4Radius0Sq;
  for (int k = 0; k < 3; ++k) radii[k] = static_cast<int>((r[k] * hx) * (r[k] * hx) + (r[k] * hy) * (r[k] * hy));
  return 0;
}

// Chooses the SL2 centre and radii by m_i4EnableSL2. Mode 1 derives them from the current packed
// table, and a failure there keeps the previous values. Mode 2 uses the image centre with radii at
// 0.3, 0.6 and 0.8 of the half size. Any other value uses the image centre with i4Radius0Sq at
// 0x1FFFFFF and the other two radii at 0.
void TsfCore::sl2_from_param(const LSC_PARAM_T* param) {
  if (m_i4EnableSL2 == 1) {
    SL2_th_extract_from_destination(m_pu4LscPacked);
    return;
  }
  m_rSl2Info.i4CenterX = param->raw_width / 2;
  m_rSl2Info.i4CenterY = param->raw_height / 2;
  if (m_i4EnableSL2 == 2) {
    const float cx = static_cast<float>(param->raw_width / 2), cy = static_cast<float>(param->raw_height / 2);
    const float r[3] = {0.3f, 0.6f, 0.8f};
    int32_t* radii = &m_rSl2Info.i4Radius0Sq;
    for (int k = 0; k < 3; ++k) radii[k] = static_cast<int>((r[k] * cx) * (r[k] * cx) + (r[k] * cy) * (r[k] * cy));
  } else {
    m_rSl2Info.i4Radius0Sq = 0x1FFFFFF;
    m_rSl2Info.i4Radius1Sq = 0;
    m_rSl2Info.i4Radius2Sq = 0;
  }
}

// Fits m_pu4LscPacked into dst with the fixed-point spline, using the core's knot counts and
// spline buffers, and passes all_channels through. The aggregate initialiser must follow
// SPLINE_STRUCT's member order.
int TsfCore::fit_table(LSC_PARAM_T* param, unsigned* dst, int all_channels) {
  SPLINE_STRUCT s{m_i4KnotY,          m_i4KnotX,          m_rSplineBuf.gain_planes, m_rSplineBuf.d2x,
                  m_rSplineBuf.d2y,   m_rSplineBuf.fx_start, m_rSplineBuf.fx_end,   m_rSplineBuf.fy_start,
                  m_rSplineBuf.fy_end};
  return FixedPoint_shadingSplineFromGainData(param, m_pu4LscPacked, dst, m_pi4SplineWork, &s, all_channels);
}

// Checks the grid against the environment's, then resamples the R and B gain maps, packs the
// calibration grid gain, merges, sets SL2 values and fits into m_pu4OutTbl. On any failure it
// returns kCoreFail, and m_i4State is not set to kStateTable.
int TsfCore::TsfCoreGenTbl(LSC_PARAM_T* param) {
  if (param == nullptr || param->grid_x != m_rLscParam.grid_x || param->grid_y != m_rLscParam.grid_y ||
      m_pu4LscPacked == nullptr) {
    platform_log_print('E', kTag, "[%s] table geometry differs from the environment's\n", "TsfCoreGenTbl");
    return tsf::kCoreFail;
  }
  const int gx = param->grid_x, gy = param->grid_y, n = gx * gy;
  resample_tsf_lsc_rint(m_pi4TsfGainR, m_i4ChGridW, m_i4ChGridH, 0, 0, gx, gy, m_rConfig, m_pi4LscGainR, m_pi4RfkX,
                        m_pi4RfkY, m_i4RfkCountX, m_i4RfkCountY);
  resample_tsf_lsc_rint(m_pi4TsfGainB, m_i4ChGridW, m_i4ChGridH, 0, 0, gx, gy, m_rConfig, m_pi4LscGainB, m_pi4RfkX,
                        m_pi4RfkY, m_i4RfkCountX, m_i4RfkCountY);
  dump_ints("%s_log_lsc_gain_r_before_merge.dat", m_pi4LscGainR, n);
  dump_ints("%s_log_lsc_gain_b_before_merge.dat", m_pi4LscGainB, n);
  // The packed table is rebuilt from m_pi4LscGridGain on every call, so each merge starts from the
  // calibration gains that TsfCoreForwardConversion converts, not from the previous result.
  copy_cali_src(m_pu4LscPacked, m_pi4LscGridGain, param);
  if (merge_gain_cali_src(m_pi4LscGainR, m_pi4LscGainB, m_pu4LscPacked, param) == 0) {
    platform_log_print('D', kTag, "[Error] min_gain is 0!\n");
    return tsf::kCoreFail;
  }
  dump_ints("%s_log_lsc_gain_r_after_merge.dat", m_pi4LscGainR, n);
  dump_ints("%s_log_lsc_gain_b_after_merge.dat", m_pi4LscGainB, n);
  // This runs after the merge because mode 1 reads the merged packed table.
  sl2_from_param(param);
  if (fit_table(param, m_pu4OutTbl, 0) != SHADING_FIT_OK) {
    platform_log_print('D', kTag, "[%s]HW Bit overflow!\n", "TsfCoreGenTbl");
    return tsf::kCoreFail;
  }
  m_i4State = tsf::kStateTable;
  if (m_i4DebugFlag && m_pu4DebugBuf != nullptr) {
    m_pu4DbgTbl = reinterpret_cast<uint32_t*>(static_cast<char*>(m_pu4DebugBuf) + 4 * tsf::kDbgTblWord);
    std::memcpy(m_pu4DbgTbl, m_pu4OutTbl, 4u * m_i4TblWords);
  }
  return tsf::kCoreOk;
}

// Merges src, a luma table already packed for the environment's grid, with the R and B gains
// currently in m_pi4LscGainR and m_pi4LscGainB, then fits all channels into dst. Unlike
// TsfCoreGenTbl, it leaves m_pu4OutTbl and m_i4State as they are.
int TsfCore::TsfCoreMergeLumaTbl(int* src, int* dst) {
  if (src == nullptr || dst == nullptr || m_pu4LscPacked == nullptr) {
    platform_log_print('E', kTag, "[%s] NULL table\n", "TsfCoreMergeLumaTbl");
    return tsf::kCoreFail;
  }
  copy_cali_packed_src(m_pu4LscPacked, src, &m_rLscParam);
  if (merge_gain_cali_src(m_pi4LscGainR, m_pi4LscGainB, m_pu4LscPacked, &m_rLscParam) == 0) {
    platform_log_print('D', kTag, "[Error] min_gain is 0!\n");
    return tsf::kCoreFail;
  }
  sl2_from_param(&m_rLscParam);
  if (fit_table(&m_rLscParam, reinterpret_cast<unsigned*>(dst), 1) != SHADING_FIT_OK) {
    platform_log_print('D', kTag, "[%s]HW Bit overflow!\n", "TsfCoreMergeLumaTbl");
    return tsf::kCoreFail;
  }
  return tsf::kCoreOk;
}

namespace {

// A conversion needs a set-up core and a table of the environment's grid.
bool ConversionFits(const TSF_CORE_TBL_STRUCT* tbl, const LSC_PARAM_T& env, const void* carved, const char* fn) {
  // carved is the core buffer that the conversion writes: m_pi4RfkX for the forward conversion and
  // m_pi4TsfXY for the backward one.
  if (tbl == nullptr || tbl->pLscParam == nullptr || tbl->pTbl == nullptr || carved == nullptr ||
      tbl->pLscParam->grid_x != env.grid_x || tbl->pLscParam->grid_y != env.grid_y) {
    platform_log_print('E', kTag, "[%s] table missing or its grid differs from the environment's\n", fn);
    return false;
  }
  return true;
}

}  // namespace

// Adopts tbl as the table in effect. It rebuilds the resampling tables for tbl's geometry,
// converts the table into grid gains in m_pi4LscGridGain, copies tbl's parameters and m_i4TblWords
// words into m_pu4OutTbl, and keeps tbl->pTbl as the base pointer.
int TsfCore::TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT* tbl) {
  if (!ConversionFits(tbl, m_rLscParam, m_pi4RfkX, "TsfCoreForwardConversion")) return tsf::kCoreFail;
  // The tables are cleared before resample_rfk_coef refills them, so entries it does not write
  // read as zero.
  std::memset(m_pi4RfkX, 0, 20 * 40);
  std::memset(m_pi4RfkY, 0, 20 * 30);
  resample_rfk_coef(m_i4ChGridW, m_i4ChGridH, tbl->pLscParam, m_pi4RfkX, m_i4RfkCountX, m_pi4RfkY, m_i4RfkCountY,
                    m_i4Raw16_9Mode);
  lsctbl_to_lscgrid_gain(tbl->pLscParam, reinterpret_cast<int*>(tbl->pTbl), m_pi4LscGridGain, m_prShadingBlk);
  m_rLscParam = *tbl->pLscParam;
  std::memcpy(m_pu4OutTbl, tbl->pTbl, 4u * m_i4TblWords);
  m_pu4BaseTbl = tbl->pTbl;
  return tsf::kCoreOk;
}

// Adopts tbl like the forward conversion, but leaves the resampling tables and grid gains alone
// and recomputes only the xy array for the channel grid.
int TsfCore::TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT* tbl) {
  if (!ConversionFits(tbl, m_rLscParam, m_pi4TsfXY, "TsfCoreBackwardConversion")) return tsf::kCoreFail;
  m_rLscParam = *tbl->pLscParam;
  std::memcpy(m_pu4OutTbl, tbl->pTbl, 4u * m_i4TblWords);
  m_pu4BaseTbl = tbl->pTbl;
  Shading_TSF_xy_array(m_i4ChGridW, m_i4ChGridH);
  return tsf::kCoreOk;
}
