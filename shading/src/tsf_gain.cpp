// Colour-shading gain stage: the applied table's colour ratios per cell, and
// the frame's estimated coefficients turned into the cr and cb gain maps.
#include "qvn_platform_log.h"
#include "tsf_core.h"

using tsf::WrapAdd;
using tsf::WrapMul;

namespace {

// Turns a packed per-block coefficient table into four per-cell gain planes and then into cr and
// cb ratio maps against the summed greens. It also runs the frame's coefficients through prior
// adjustment, day-weight merge, strength merge and bounds into the cr and cb gain maps, recording
// each stage in EXIF words. decode_tsf_blocks must fill m_prShadingBlk before eval_tsf_cells reads
// it. In tsf_coef_in_tsf_gain_out, m_i4AdaResult[0..15] holds the frame's coefficients and
// [16..31] the prior, eight for cr and then eight for cb.
constexpr const char* kTag = "tsf_core";
constexpr const char* kTblTag = "tsf_core_tbl";

// Rounded Q12 product, (a * b + 2048) >> 12; for example P12(4096, 2048) = 2048.
inline int P12(int a, int b) { return WrapAdd(WrapMul(a, b), 2048) >> 12; }

}  // namespace

// Each block takes 24 words, six per channel, and each word carries two 16-bit coefficients, low
// half first. Channel ch is stored reversed in coef[3 - ch], and eval_tsf_cells reads coef[3 - k],
// so output plane k is table channel k.
void TsfCore::decode_tsf_blocks(const uint32_t* table, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    for (int ch = 0; ch < 4; ++ch) {
      int32_t* c = m_prShadingBlk[b].coef[3 - ch];
      const uint32_t* w = table + 24 * b + 6 * ch;
      for (int j = 0; j < 6; ++j) {
        c[2 * j] = static_cast<int32_t>(w[j] & 0xFFFFu);
        c[2 * j + 1] = static_cast<int32_t>(w[j] >> 16);
      }
      // The constant term is raised to at least 4096 before the sign pass, so the sign test sees
      // the raised value.
      if (c[11] <= 4096) c[11] = 4096;
      for (int j = 0; j < 12; ++j) {
        // Coefficients 0-5, 6-8, 9-10 and 11 each have their own threshold S, and a value at or
        // above S becomes S - value; with S = 32768, a stored 32770 reads as -2.
        const int S = m_i4CoefSignBit[j < 6 ? 0 : (j < 9 ? 1 : (j < 11 ? 2 : 3))];
        if (c[j] >= S) c[j] = S - c[j];
      }
    }
  }
}

void TsfCore::eval_tsf_cells(int cols, int rows, int* gain_out) {
  // m_pi4TsfXY holds four column arrays (u, u^2, u^3, block column) followed by four row arrays
  // (v, v^2, v^3, block row).
  const int* X = m_pi4TsfXY;
  const int *X2 = X + cols, *X3 = X + 2 * cols, *BX = X + 3 * cols;
  const int* Y = X + 4 * cols;
  const int *Y2 = Y + rows, *Y3 = Y + 2 * rows, *BY = Y + 3 * rows;
  const int bcols = m_rLscParam.grid_x - 1;
  const int plane = cols * rows;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const _ShadingBlock& blk = m_prShadingBlk[BY[j] * bcols + BX[i]];
      const int u = X[i], u2 = X2[i], u3 = X3[i], v = Y[j], v2 = Y2[j], v3 = Y3[j];
      for (int k = 0; k < 4; ++k) {
        const int32_t* c = blk.coef[3 - k];
        int32_t s = WrapMul(c[10], v);
        s = WrapAdd(s, WrapMul(c[9], u));
        s = WrapAdd(s, WrapMul(c[8], v2));
        // Mixed terms go through P12 to stay on the axis tables' Q12 scale.
        s = WrapAdd(s, WrapMul(c[7], P12(u, v)));
        s = WrapAdd(s, WrapMul(c[6], u2));
        s = WrapAdd(s, WrapMul(c[5], v3));
        s = WrapAdd(s, WrapMul(c[4], P12(u, v2)));
        s = WrapAdd(s, WrapMul(c[3], P12(u2, v)));
        s = WrapAdd(s, WrapMul(c[2], u3));
        s = WrapAdd(s, WrapMul(c[0], P12(u3, v)));
        s = WrapAdd(s, WrapMul(c[1], P12(u, v3)));
        // The constant enters as c[11] * 2048 and the sum is rounded by +256 >> 9, so a block
        // whose other terms are zero and whose c[11] is 4096 gives 16384 in every cell.
        s = WrapAdd(s, WrapMul(2048, c[11]));
        s = WrapAdd(s, 256);
        gain_out[k * plane + j * cols + i] = s >> 9;
      }
    }
  }
}

void TsfCore::Shading_TSF_int_gain(void* lsc_param, int w, int h, int* gain_out, int* table) {
  const auto* p = static_cast<const LSC_PARAM_T*>(lsc_param);
  decode_tsf_blocks(reinterpret_cast<const uint32_t*>(table), (p->grid_x - 1) * (p->grid_y - 1));
  eval_tsf_cells(w, h, gain_out);
}

int TsfCore::tsf_tbl_crcb_gain(int* table, int lsc_ra) {
  const int w = m_i4ChGridW, h = m_i4ChGridH, n = w * h;
  Shading_TSF_int_gain(&m_rLscParam, w, h, m_pi4TblChGain, table);
  // Bayer orders above 3 fall back to 2. With b = 0, R is plane 3, the greens are planes 1 and 2,
  // and B is plane 0.
  const int b = m_u4BayerOrder <= 3 ? static_cast<int>(m_u4BayerOrder) : 2;
  const int* Rp = m_pi4TblChGain + (3 - b) * n;
  const int* Bp = m_pi4TblChGain + b * n;
  const int* G1 = m_pi4TblChGain + (1 ^ b) * n;
  const int* G2 = m_pi4TblChGain + (2 ^ b) * n;
  for (int k = 0; k < n; ++k) {
    long long R = Rp[k], B = Bp[k], Gs = static_cast<long long>(G1[k]) + G2[k];
    // Any lsc_ra other than 32 scales the distance from unity by lsc_ra / 32 with rounding. Unity
    // is 16384 for R and B and 32768 for the green sum. For example, lsc_ra 16 and R 20000 give
    // 16384 + ((3616 * 16 + 16) >> 5) = 18192.
    if (lsc_ra != 32) {
      Gs = (((Gs - 32768) * lsc_ra + 16) >> 5) + 32768;
      R = (((R - 16384) * lsc_ra + 16) >> 5) + 16384;
      B = (((B - 16384) * lsc_ra + 16) >> 5) + 16384;
      if (m_i4LogEnable && (k == 0 || k == n - n / 2 || k == n - n / 4)) {
        platform_log_print('D', kTag, "[Debug] LSC original gain (%d): [%d %d %d]\n", n - k, Rp[k], G1[k] + G2[k],
                           Bp[k]);
        platform_log_print('D', kTag, "[Debug] LSC RA (%d), new gain (%d): [%d %d %d]\n", lsc_ra, n - k,
                           static_cast<int>(R), static_cast<int>(Gs), static_cast<int>(B));
      }
    }
    // A zero green sum returns -1 with earlier cells already written and no dumps made.
    if (Gs == 0) return -1;
    // This is R over half the green sum in Q14, so R 16384 against Gs 32768 gives 16384.
    m_pi4TblCrGain[k] = static_cast<int32_t>((R * 32768 + (Gs >> 1)) / Gs);
    m_pi4TblCbGain[k] = static_cast<int32_t>((B * 32768 + (Gs >> 1)) / Gs);
  }
  dump_ints("%s_log_init_tsf_gain.dat", m_pi4TblChGain, 4 * n);
  dump_ints("%s_log_init_cr_gain.dat", m_pi4TblCrGain, n);
  dump_ints("%s_log_init_cb_gain.dat", m_pi4TblCbGain, n);
  return 0;
}

int TsfCore::tsf_coef_in_tsf_gain_out(int w, int h) {
  int* U = m_i4AdaResult;
  int* P = m_i4AdaResult + 16;
  int32_t* exif = m_rExif.i4Data;
  auto log_pairs = [&](const char* fmt, bool with_prior) {
    if (!m_i4LogEnable) return;
    for (int i = 0; i < 8; ++i) {
      if (with_prior) {
        platform_log_print('D', kTblTag, fmt, i, i + 8, U[i], U[8 + i], P[i], P[8 + i]);
      } else {
        platform_log_print('D', kTblTag, fmt, i, i + 8, U[i], U[8 + i]);
      }
    }
  };
  log_pairs("[Debug] UC/Prior coef [%d,%d] = [%d,%d]/[%d,%d]\n", true);
  // With bit 0 of DL_BLV1, prior coefficients 2 to 7 of each channel take the frame's value when
  // its magnitude is smaller. Magnitudes are taken in long long so that INT_MIN cannot overflow.
  if (m_rTuning.DL_BLV1 & 1) {
    for (int ch = 0; ch < 2; ++ch) {
      for (int i = 2; i < 8; ++i) {
        const int u = U[8 * ch + i];
        int& p = P[8 * ch + i];
        if ((u < 0 ? -static_cast<long long>(u) : u) < (p < 0 ? -static_cast<long long>(p) : p)) p = u;
      }
    }
    log_pairs("[Debug] UC/Adjusted prior coef [%d,%d] = [%d,%d]/[%d,%d]\n", true);
  }
  exif[0] = ncount_cr_;
  exif[1] = ncount_cb_;
  for (int i = 0; i < 32; ++i) exif[2 + i] = m_i4AdaResult[i];

  int awb[3] = {m_i4AwbGainR, m_i4AwbGainG, m_i4AwbGainB};
  int entropy = 0, mean_cr = 0, mean_cb = 0;
  check_flat(m_rBlkRgb.R, m_rBlkRgb.G, m_rBlkRgb.B, w, h, awb, m_rConfig, P, &entropy, &mean_cr, &mean_cb);
  const int fluo = m_i4FluoIdx < m_i4DayFluoIdx ? m_i4FluoIdx : m_i4DayFluoIdx;
  const int frame[10] = {m_i4LV, m_i4CCT, m_i4AwbGainR, m_i4AwbGainG, m_i4AwbGainB, m_i4FluoIdx, m_i4DayFluoIdx,
                         entropy, mean_cr, mean_cb};
  for (int i = 0; i < 10; ++i) exif[tsf::kExifFrame + i] = frame[i];

  const int day_wt = compute_day_wt(0, 0, 0, m_i4LV, m_i4CCT, fluo, mean_cr, mean_cb, entropy);
  // From here on the chain works on U alone; P is recorded at words 34-49 and then overwritten.
  dl_merge_coef(U, P, 8, day_wt);
  if (m_i4LogEnable) platform_log_print('D', kTblTag, "[Debug] day_wt = %d\n", day_wt);
  log_pairs("[Debug] DL-merged coef [%d,%d] = [%d,%d]\n", false);
  for (int i = 0; i < 16; ++i) {
    exif[34 + i] = P[i];
    exif[50 + i] = U[i];
  }

  const int s = comp_tsf_str(ncount_cr_, ncount_cb_, m_rConfig);
  // A strength of 16 or more leaves U as it is.
  if (s < 16) merge_coef(U, nullptr, U, 16, s, 16 - s, 4);
  if (m_i4LogEnable) platform_log_print('D', kTblTag, "[Debug] TSF strength = %d\n", s);
  log_pairs("[Debug] Strength-merged coef [%d,%d] = [%d,%d]\n", false);
  for (int i = 0; i < 16; ++i) exif[66 + i] = U[i];

  // P now holds the defaults, so the prior in m_i4AdaResult[16..31] is lost.
  for (int i = 0; i < 8; ++i) {
    P[i] = m_rTuning.CR_DEF[i];
    P[8 + i] = m_rTuning.CB_DEF[i];
  }
  // Debug switch: with EXIF debug on, word 216 holds the prior in use rather
  // than the default coefficient, so mode 2 of the bounds follows it.
  const int m = m_rTuning.HIGH_THRE & 3;
  // Bounds always apply in mode 0, apply in mode 2 only when the prior-in-use word is positive,
  // and never apply in modes 1 and 3.
  if (m == 0 || (m == 2 && exif[tsf::kExifPriorInUse] > 0)) check_coef(U);
  for (int i = 0; i < 16; ++i) exif[82 + i] = U[i];
  log_pairs("[Debug] Final coef [%d,%d] = [%d,%d]\n", false);

  shading_coef_to_shading_gain(m_pi4TsfGainR, tsf::kGridW, tsf::kGridH, U, 1);
  shading_coef_to_shading_gain(m_pi4TsfGainB, tsf::kGridW, tsf::kGridH, U + 8, 2);
  dump_ints("%s_log_gain_cr.dat", m_pi4TsfGainR, tsf::kCells);
  dump_ints("%s_log_gain_cb.dat", m_pi4TsfGainB, tsf::kCells);
  // Only with OTP data on version 20 and above, each map is scaled cell by cell by its OTP
  // correction in Q14.
  if (m_i4AlgoVersion > 19 && m_i4WithOtp == 1) {
    mul_pixel_gain(m_pi4TsfGainR, tsf::kGridW, tsf::kGridH, 0, 0, m_i4OtpCorrGain[0], tsf::kGridW, 0);
    mul_pixel_gain(m_pi4TsfGainB, tsf::kGridW, tsf::kGridH, 0, 0, m_i4OtpCorrGain[1], tsf::kGridW, 0);
  }
  dump_ints("%s_log_gain_cr_norm.dat", m_pi4TsfGainR, tsf::kCells);
  dump_ints("%s_log_gain_cb_norm.dat", m_pi4TsfGainB, tsf::kCells);
  return 0;
}

int TsfCore::upsample_gain_tsf_lsc(int* src, int W, int /*H*/, int* dst, int w_out, int h_out, int* tab_x,
                                   int* tab_y, int taps_x, int taps_y) {
  // Separable Q7 x Q7 kernels; the two sums are exact, so the row pass is
  // folded into the column pass and no scratch of the source's height is needed.
  for (int j = 0; j < h_out; ++j) {
    // Each output index owns taps + 1 table words: the source start offset, then the weights.
    const int* ky = tab_y + (taps_y + 1) * j;
    for (int i = 0; i < w_out; ++i) {
      const int* kx = tab_x + (taps_x + 1) * i;
      int32_t acc = 0;
      for (int ty = 0; ty < taps_y; ++ty) {
        const int* row = src + (ky[0] + ty) * W;
        int32_t t = 0;
        for (int tx = 0; tx < taps_x; ++tx) t = WrapAdd(t, WrapMul(row[kx[0] + tx], kx[1 + tx]));
        acc = WrapAdd(acc, WrapMul(t, ky[1 + ty]));
      }
      // If both weight sets sum to 128, a flat source keeps its level: 100 gives 100 * 128 * 128 =
      // 1638400, and (1638400 + 8192) >> 14 = 100.
      dst[j * w_out + i] = WrapAdd(acc, 8192) >> 14;
    }
  }
  return 0;
}

int TsfCore::interp_log_lut(int x) {
  if (x > 4095) return 8517;
  if (x <= 0) return 0;
  // This interpolates linearly between entries spaced 32 apart, so x 100 gives i 3 and f 4. Index
  // i can reach 127, which means entry 128 is also read.
  const int i = x >> 5, f = x & 31;
  return (tsf::kLog32Tbl[i] * (32 - f) + tsf::kLog32Tbl[i + 1] * f + 16) >> 5;
}
