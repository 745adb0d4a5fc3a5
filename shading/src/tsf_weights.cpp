// Frame weights: flatness and entropy of the colour ratios, the white-balance
// and flat weights, and the day weight of the daylight merge.
#include <cstdlib>

#include "qvn_platform_log.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core_tbl";

inline int Byte(long long v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// A white-balance gain (512 = 1x) as a byte, 64 = 1x.
inline int GainByte(int gain) { return Byte((static_cast<long long>(gain) + 4) >> 3); }

}  // namespace

// Ramps from y0 at x0 to y1 at x1, rounding to nearest on a rising ramp. With x0 = 0, x1 = 10, y0
// = 0, y1 = 16 and x = 3, it returns (48 + 5) / 10 = 5. When x1 <= x0, it steps from y0 to y1 just
// above x0.
int TsfCore::linear_weight(int x, int x0, int x1, int y0, int y1) {
  if (x <= x0) return y0;
  if (x < x1) {
    const long long span = static_cast<long long>(x1) - x0;
    return static_cast<int>(y0 + ((static_cast<long long>(y1) - y0) * (static_cast<long long>(x) - x0) + span / 2) /
                                     span);
  }
  return y1;
}

int TsfCore::TSF_right_shift(int v, unsigned n) { return right_shift(v, n); }

// Turns each cell into log-domain colour ratios through kLogByteTbl, corrected by the AWB gains
// and then by the prior's shading. It returns their means over valid cells and an entropy of the
// cb ratios. A cell with any 8-bit channel below 2 or above 237 is left out of the means but still
// counted in the histogram.
void TsfCore::check_flat(int* R, int* G, int* B, int w, int h, int* awb, shading_config& /*cfg*/, int* prior,
                         int* entropy, int* mean_cr, int* mean_cb) {
  const int* L = tsf::kLogByteTbl;
  const int gr = GainByte(awb[0]), gg = GainByte(awb[1]), gb = GainByte(awb[2]);
  const int lr = L[gr] - L[gg], lb = L[gb] - L[gg];
  const bool wide = wide_mode();
  int* cr = m_pi4GradXCb;
  int* cb = m_pi4GradXCr;
  int* valid = m_pi4MapCr;
  const int cells = w * h;
  for (int k = 0; k < cells; ++k) {
    // Reduces a sample to 8 bits with rounding, dividing by 256 in wide mode and by 4 otherwise.
    auto to8 = [wide](long long v) { return Byte(wide ? (v + 128) >> 8 : (v + 2) >> 2); };
    const int r8 = to8(R[k]), g8 = to8(G[k]), b8 = to8(B[k]);
    cr[k] = L[r8] + lr - L[g8];
    cb[k] = L[b8] + lb - L[g8];
    valid[k] = r8 >= 2 && r8 <= 237 && g8 >= 2 && g8 <= 237 && b8 >= 2 && b8 <= 237;
  }
  // The prior's log maps, read with the channel grid centred in the grid.
  const int ox = (tsf::kGridW - w) >> 1, oy = (tsf::kGridH - h) >> 1;
  int* ratios[2] = {cr, cb};
  for (int ch = 0; ch < 2; ++ch) {
    comp_shading(m_pi4TsfCoef, tsf::kGridW, tsf::kGridH, 8, prior + 8 * ch, m_pi4GainWork0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ratios[ch][y * w + x] += right_shift(m_pi4GainWork0[(oy + y) * tsf::kGridW + ox + x], 4);
  }
  long long scr = 0, scb = 0;
  int n = 0;
  for (int k = 0; k < cells; ++k) {
    if (!valid[k]) continue;
    scr += cr[k];
    scb += cb[k];
    ++n;
  }
  *mean_cr = n > 0 ? static_cast<int>((scr + n / 2) / n) : 0;
  *mean_cb = n > 0 ? static_cast<int>((scb + n / 2) / n) : 0;

  int hist[41] = {};
  for (int k = 0; k < cells; ++k) {
    const int y = cb[k];
    int bin = 0;
    if (y > -1000) {
      // cb is sorted into 41 bins. A value of 0 falls in bin 20 (42024 >> 11), values at or below
      // -1000 go to bin 0, and large values are held at bin 40.
      bin = static_cast<int>((41LL * y + 42024) >> 11);
      if (bin > 40) bin = 40;
    }
    ++hist[bin];
  }
  const bool wide_grid = m_i4Raw16_9Mode == 1;
  const int* F = wide_grid ? tsf::kEntropy880 : tsf::kEntropy1200;
  int e = wide_grid ? 1736 : 1815;
  for (int c : hist) {
    if (c <= 0) continue;
    // Each non-empty bin subtracts F interpolated at its count, in steps of 32 counts with the low
    // 5 bits as the fraction. The step index stops at 37.
    const int i = c >> 5 < 37 ? c >> 5 : 37;
    const int f = c & 31;
    e -= (F[i + 1] * f + F[i] * (32 - f) + 16) >> 5;
  }
  *entropy = e;
}

// Blends three 0..16 ramps. A CCT-fluorescence product under 8 keeps the LV weight, one of 248 or
// more gives 16, and anything between moves the LV weight toward 16. With w_lv 8, w_fi 16 and
// w_cct 8, p is 136 and wt = 8 + (8 * 8 + 8) / 16 = 12. The parts are kept in EXIF words 116..119.
int TsfCore::compute_wb_wt(int cct, int fluo, int lv) {
  const int w_cct = linear_weight(cct, m_rTuning.DL_CCT_ST, m_rTuning.DL_CCT_UC, 0, 16);
  const int w_fi = linear_weight(fluo, m_rTuning.DL_FI_ST, m_rTuning.DL_FI_UC, 0, 16);
  const int w_lv = linear_weight(lv, m_rTuning.DL_LV_ST, m_rTuning.DL_LV_UC, 0, 16);
  const int p = w_fi * w_cct + 8;
  int wt;
  if (p < 16) {
    wt = w_lv;
  } else if (p >= 256) {
    wt = 16;
  } else {
    wt = w_lv + ((16 - w_lv) * (p >> 4) + 8) / 16;
  }
  int32_t* e = m_rExif.i4Data;
  e[116] = w_cct;
  e[117] = w_fi;
  e[118] = w_lv;
  e[119] = wt;
  return wt;
}

// The larger of the blue and saturation weights, each scaled by its own LV ramp, sets where the
// entropy ramp starts. At entropy DL_H2 or above the weight is 16, and the parts go to EXIF words
// 108..115.
int TsfCore::compute_flat_wt(int mean_cr, int mean_cb, int entropy, int lv) {
  const int w_b = linear_weight(mean_cb - mean_cr, m_rTuning.DL_B1, m_rTuning.DL_B2, 0, 16);
  const int w_blv = linear_weight(lv, m_rTuning.DL_BLV1, m_rTuning.DL_BLV2, 0, 16);
  const int w_bl = (w_blv * w_b + 8) >> 4;
  const int w_s = linear_weight(std::abs(mean_cr) + std::abs(mean_cb), m_rTuning.DL_S1, m_rTuning.DL_S2, 0, 16);
  const int w_slv = linear_weight(lv, m_rTuning.DL_SLV1, m_rTuning.DL_SLV2, 0, 16);
  const int w_sl = (w_slv * w_s + 8) >> 4;
  const int w_m = w_sl > w_bl ? w_sl : w_bl;
  const int wt = linear_weight(entropy, m_rTuning.DL_H1, m_rTuning.DL_H2, w_m, 16);
  int32_t* e = m_rExif.i4Data;
  e[108] = w_b;
  e[109] = w_blv;
  e[110] = w_bl;
  e[111] = w_s;
  e[112] = w_slv;
  e[113] = w_sl;
  e[114] = w_m;
  e[115] = wt;
  return wt;
}

// The day weight is the rounded product of two 0..16 weights over 16, so 16 and 12 give 12. The
// first three arguments are not used.
int TsfCore::compute_day_wt(int, int, int, int lv, int cct, int fluo, int mean_cr, int mean_cb, int entropy) {
  const int f_wb = compute_wb_wt(cct, fluo, lv);
  const int f_flat = compute_flat_wt(mean_cr, mean_cb, entropy, lv);
  const int day = (f_flat * f_wb + 8) >> 4;
  m_rExif.i4Data[120] = day;
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "[Debug] (cct,fluo_index,lv,wb_wt) = (%d,%d,%d,%d)\n", cct, fluo, lv, f_wb);
    platform_log_print('D', kTag, "[Debug] (mean_cr,mean_cb,cb_en,flat_wt) = (%d,%d,%d,%d)\n", mean_cr, mean_cb,
                       entropy, f_flat);
  }
  return day;
}
