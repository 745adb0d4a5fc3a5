// Colour-ratio correction of the cr gain map: strength per window cell from
// blue dominance, a correction gain from the red fraction, and its application.
#include <algorithm>
#include <cstdint>

#include "qvn_platform_log.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core";

}  // namespace

// The two scene weights are multiplied and scaled by 1/64 with rounding. Two weights of 16 give
// (256 + 32) >> 6 = 4. A zero from either weight gives 0, which both callers treat as no
// correction.
int TsfCore::or_scene_strength() const {
  const int lvw = linear_weight(m_i4LV, m_rTuning.OR_LV1, m_rTuning.OR_LV2, 0, 16);
  const int cctw = linear_weight(m_i4CCT, m_rTuning.OR_CCT1, m_rTuning.OR_CCT2, 0, 16);
  return (cctw * lvw + 32) >> 6;
}

void TsfCore::compute_or_str_map(int* r, int* g, int* b, int* out, int w, int h, int* awb_gain) {
  const int str = or_scene_strength();
  const int cells = w * h;
  // At zero strength the map is cleared and the window cells are never read.
  if (str == 0) {
    for (int k = 0; k < cells; ++k) out[k] = 0;
    return;
  }
  const bool wide = wide_mode();
  const long long th[4] = {m_rTuning.OR_B_TH0, m_rTuning.OR_B_TH1, m_rTuning.OR_B_TH2, m_rTuning.OR_B_TH3};
  for (int k = 0; k < cells; ++k) {
    long long rr = static_cast<long long>(r[k]) * awb_gain[0];
    long long gg = static_cast<long long>(g[k]) * awb_gain[1];
    long long bb = static_cast<long long>(b[k]) * awb_gain[2];
    if (wide) {
      rr = (rr + 32) >> 6;
      gg = (gg + 32) >> 6;
      bb = (bb + 32) >> 6;
    }
    // The level counts how many thresholds, taken in order, the blue excess d meets, each scaled
    // as th/64 of bb. For example bb = 1000, rr = 600, gg = 500 gives d = 400; that meets th0 = 16
    // (250) but not th1 = 32 (500), so the level is 1.
    const long long d = bb - std::max(rr, gg);
    // A gain and a threshold at the int limits pass 64 bits.
    int level = 0;
    while (level < 4 && d >= ((static_cast<__int128>(bb) * th[level] + 32) >> 6)) ++level;
    // With strength 4 the top level gives 16, which apply_or_color_gain reads as full correction.
    out[k] = level * str;
  }
}

void TsfCore::predict_or_corr_gain(int* r, int* g, int* b, int w, int h, int x0, int y0, int* base, int* slope,
                                   int* out) {
  const bool wide = wide_mode();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int k = y * w + x;
      const int p = (y0 + y) * tsf::kGridW + x0 + x;
      long long R = r[k], G = g[k], B = b[k];
      if (wide) {
        R = (R + 32) >> 6;
        G = (G + 32) >> 6;
        B = (B + 32) >> 6;
      }
      // 1024 is unity: cells with too little signal, or with a ratio at or above the base, keep
      // it.
      int gain = 1024;
      const long long sum = R + G + B;
      if (sum > m_rTuning.OR_Y_TH) {
        // Means near the int limits: the ratio of halved terms whose sum fits.
        long long num = R, den = sum;
        while (den > INT32_MAX || den < INT32_MIN) {
          num /= 2;
          den /= 2;
        }
        const int q = utilxdiv(static_cast<int>(num), static_cast<int>(den), 10);
        const long long e = static_cast<long long>(q) - base[p];
        if (e < 0) {
          const long long prod = static_cast<long long>(slope[p]) * e;  // |e| < 2^32: within 2^63
          // The magnitude is rounded so that negative products round half away from zero, as
          // positive ones do: -100 gives -2 and 100 gives 2.
          long long t = (prod < 0 ? -((-prod + 32) >> 6) : (prod + 32) >> 6);
          if (t < -8192 || t > 8192) {
            platform_log_print('D', kTag, "temp_y overflow! (%d,%d,%d),(%d,%d,%d),(%d,%d,%d),%d\n", h - y,
                               w - x, k, static_cast<int>(R), static_cast<int>(G), static_cast<int>(B),
                               base[p], slope[p], tsf::SaturatingCast<int>(e), tsf::SaturatingCast<int>(t));
            t = std::min(8192LL, std::max(-8192LL, t));
          }
          gain = exp_gain(static_cast<int>(t));
        }
      }
      out[k] = gain;
    }
  }
}

// Works on a copy of the full cr grid in m_pi4OrBuf[5], the same scratch that filter_separable
// uses, and ends by filtering it back into m_pi4TsfGainR.
void TsfCore::apply_or_color_gain(int* or_gain, int* str_map, int w, int h, int x0, int y0) {
  if (or_scene_strength() == 0) return;
  int* V = m_pi4OrBuf[5];
  for (int i = 0; i < tsf::kCells; ++i) V[i] = m_pi4TsfGainR[i];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int k = y * w + x;
      const int p = (y0 + y) * tsf::kGridW + x0 + x;
      const int s = str_map[k], g = or_gain[k];
      if (s == 0 || g >= 1024) continue;
      // Blends the gain toward unity by s/16: g = 768 with s = 8 gives 1024 - ((256 * 8 + 8) >> 4)
      // = 896, while s = 16 keeps g itself.
      const long long f = 1024 - (((1024LL - g) * s + 8) >> 4);
      V[p] = static_cast<int>((m_pi4TsfGainR[p] * f + 512) >> 10);
    }
  }
  // Cells outside the window take the value of the nearest window cell. Window cells map to
  // themselves and are never overwritten, so the copy can be done in place.
  for (int r = 0; r < tsf::kGridH; ++r) {
    for (int c = 0; c < tsf::kGridW; ++c) {
      const int cc = std::min(std::max(c, x0), x0 + w - 1), rr = std::min(std::max(r, y0), y0 + h - 1);
      V[r * tsf::kGridW + c] = V[rr * tsf::kGridW + cc];
    }
  }
  simple_3x3_filter(V, m_pi4TsfGainR, tsf::kGridW, tsf::kGridH);
}

void TsfCore::simple_3x3_filter(int* src, int* dst, int W, int H) { ::simple_3x3_filter(src, dst, W, H); }
