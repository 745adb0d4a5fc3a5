// Colour-ratio observations of a frame: validity maps, log-ratio gradients,
// map cleaning and the Q14 plane multiply.
#include "tsf_core.h"

using tsf::WrapMul;

// Bit 3 of HIGH_THRE - 4, taken modulo 2^32 for words near INT32_MIN.
bool TsfCore::wide_mode() const { return ((static_cast<uint32_t>(m_rTuning.HIGH_THRE) - 4u) & 8u) != 0; }

// A cell is valid for cr (or cb) only when both G and R (or B) lie strictly between lo and hi; an
// out-of-range G clears both maps. In wide mode, lo is the low six bits of LOW_THRE times 64 and
// hi is (HIGH_THRE >> 4) times 1024; otherwise the factors are 16 and 256, so LOW_THRE 5 gives lo
// 320 in wide mode and 80 otherwise.
void TsfCore::init_crcb_map(int* R, int* G, int* B, int* map_cr, int* map_cb, int w, int h) {
  const unsigned low = static_cast<unsigned>(m_rTuning.LOW_THRE);
  const long long high = m_rTuning.HIGH_THRE >> 4;
  long long lo, hi;
  if (wide_mode()) {
    lo = (low << 6) & 0xFC0u;
    hi = high * 1024;
  } else {
    lo = (low << 4) & 0x3F0u;
    hi = high * 256;
  }
  for (int k = 0; k < w * h; ++k) {
    if (lo < G[k] && G[k] < hi) {
      map_cr[k] = (lo < R[k] && R[k] < hi) ? 1 : 0;
      map_cb[k] = (lo < B[k] && B[k] < hi) ? 1 : 0;
    } else {
      map_cr[k] = 0;
      map_cb[k] = 0;
    }
  }
  // R and B come with the applied table's colour ratio divided out (and the
  // OTP correction applied when the estimation applies it).  A cell measured
  // saturated stays out however far the table's ratio divides it down:
  // otherwise each new table lets it in or out.  Levels here are 16 (wide
  // mode) or 4 times the block means and the upper limit spans 16 bits (up
  // to 63 << 10 or 255 << 8), so full-scale statistics read in the top 256th
  // (a saturated 12-bit cell 65480..65520 in wide mode).  A limit beyond
  // that range keeps its cells as they are.
  constexpr long long kSaturated = 255 << 8;
  const bool otp = m_i4AlgoVersion > 19 && m_i4WithOtp == 1;
  // The level is multiplied back by the table ratio over Q14 unity, or over the cell's OTP gain
  // inside the grid at the channel offset. For example, R 40000 with ratio 26112 restores 63750,
  // which is below 65280, so the cell stays.
  auto saturated = [&](int v, const int32_t* ratio, int plane, int k) {
    if (hi > kSaturated || ratio == nullptr || ratio[k] <= 0) return false;
    long long den = 16384;
    const int row = m_i4ChOffsetY + k / w, col = m_i4ChOffsetX + k % w;
    if (otp && row >= 0 && row < tsf::kGridH && col >= 0 && col < tsf::kGridW) {
      den = m_i4OtpCorrGain[plane][row * tsf::kGridW + col];
      if (den <= 0) return false;
    }
    return (static_cast<long long>(v) * ratio[k] + den / 2) / den >= kSaturated;
  };
  for (int k = 0; k < w * h; ++k) {
    if (map_cr[k] != 0 && saturated(R[k], m_pi4TblCrGain, 0, k)) map_cr[k] = 0;
    if (map_cb[k] != 0 && saturated(B[k], m_pi4TblCbGain, 1, k)) map_cb[k] = 0;
  }
  // The last column and last row lose their flags because gradients compare each cell with its
  // right and lower neighbours.
  for (int y = 0; y < h; ++y) {
    map_cr[y * w + w - 1] = 0;
    map_cb[y * w + w - 1] = 0;
  }
  for (int x = 0; x < w && h > 0; ++x) {
    map_cr[(h - 1) * w + x] = 0;
    map_cb[(h - 1) * w + x] = 0;
  }
}

void TsfCore::comp_grad_indir(int* R, int* G, int* B, int w, int h) {
  const bool wide = wide_mode();
  const int one = 1 << m_rConfig.i4RatioFracBits;
  struct Channel {
    int* C;
    int* map;
    int* gx;
    int* gy;
    int T;
    int upper, lower;
  } channels[2] = {
      {R, m_pi4MapCr, m_pi4GradXCr, m_pi4GradYCr, m_rTuning.THRE_CR, m_rConfig.i4CrUpper, m_rConfig.i4CrLower},
      {B, m_pi4MapCb, m_pi4GradXCb, m_pi4GradYCb, m_rTuning.THRE_CB, m_rConfig.i4CbUpper, m_rConfig.i4CbLower},
  };
  auto halve = [wide](int32_t v) -> int {
    return wide ? static_cast<int>((static_cast<uint32_t>(v) + 1u) >> 1) : v;
  };
  for (const Channel& ch : channels) {
    // A channel whose ratio limits do not straddle unity is switched off, with every flag and
    // gradient zeroed.
    if (!(ch.upper > one && ch.lower < one)) {
      for (int k = 0; k < w * h; ++k) ch.map[k] = ch.gx[k] = ch.gy[k] = 0;
      continue;
    }
    // The 8-bit threshold is raised to map precision, and it is compared squared against the
    // squared gradient magnitude.
    const int thr = (ch.T & 0xFF) << (m_rConfig.i4MapFracBits - m_rConfig.i4RatioFracBits);
    const uint32_t thr2 = static_cast<uint32_t>(thr) * static_cast<uint32_t>(thr);
    for (int y = 0; y + 1 < h; ++y) {
      for (int x = 0; x + 1 < w; ++x) {
        const int k = y * w + x;
        if (ch.map[k] != 1) {
          ch.gx[k] = ch.gy[k] = 0;
          continue;
        }
        // a / b compares the right neighbour's ratio to G with this cell's ratio, and c / d does
        // the same with the cell below, cross-multiplied to avoid dividing. In wide mode each
        // product is halved, unsigned and rounded.
        const int a = halve(WrapMul(G[k], ch.C[k + 1]));
        const int b = halve(WrapMul(ch.C[k], G[k + 1]));
        const int c = halve(WrapMul(G[k], ch.C[k + w]));
        const int d = halve(WrapMul(ch.C[k], G[k + w]));
        const int gx = appro_grad_slim(a, b, &ch.gx[k]);
        const int gy = appro_grad_slim(c, d, &ch.gy[k]);
        const uint32_t mag2 = static_cast<uint32_t>(gx) * static_cast<uint32_t>(gx) +
                              static_cast<uint32_t>(gy) * static_cast<uint32_t>(gy);
        // A step that is not below the threshold clears the flag and both gradients.
        if (!(mag2 < thr2)) {
          ch.map[k] = 0;
          ch.gx[k] = ch.gy[k] = 0;
        }
      }
      if (w > 0) ch.gx[y * w + w - 1] = ch.gy[y * w + w - 1] = 0;
    }
    for (int x = 0; x < w && h > 0; ++x) ch.gx[(h - 1) * w + x] = ch.gy[(h - 1) * w + x] = 0;
  }
}

// Returns roughly ln(a / b) in Q14: t = (a - b) / b by restoring division, then t - t^2 / 2. For a
// 18432 and b 16384, t is 2048 and the result is 2048 - 128 = 1920, near ln 1.125 (1930). A b
// below 2 divides by 1.
int TsfCore::appro_grad_slim(int a, int b, int* out) {
  const uint32_t den = b >= 2 ? static_cast<uint32_t>(b) : 1u;
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - den);
  uint32_t rem = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  uint32_t q = 0;
  // The integer bit is tested only once, so when |d| reaches twice den every later bit is set and
  // q stays below 32768.
  if (rem >= den) {
    q = 1u << 14;
    rem -= den;
  }
  for (int bit = 13; bit >= 0; --bit) {
    rem <<= 1;
    if (rem >= den) {
      q |= 1u << bit;
      rem -= den;
    }
  }
  const int t = d < 0 ? -static_cast<int>(q) : static_cast<int>(q);
  const uint32_t sq = static_cast<uint32_t>(t) * static_cast<uint32_t>(t);
  const int v = t - static_cast<int>(sq >> 15);
  if (out != nullptr) *out = v;
  return v;
}

// Border cells copy through unchanged, and interior decisions read the unmodified map, so scan
// order does not matter. An isolated 1 with four zero neighbours is dropped, and a 0 with four
// nonzero neighbours is filled. The return value is the sum of the cleaned map.
int TsfCore::clean_map(int* map, int w, int h) {
  for (int k = 0; k < w * h; ++k) m_pi4MapScratch[k] = map[k];
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const int k = y * w + x;
      const int l = map[k - 1], r = map[k + 1], u = map[k - w], d = map[k + w];
      if (map[k] == 1 && l == 0 && r == 0 && u == 0 && d == 0) {
        m_pi4MapScratch[k] = 0;
      } else if (map[k] == 0 && l != 0 && r != 0 && u != 0 && d != 0) {
        m_pi4MapScratch[k] = 1;
      }
    }
  }
  int sum = 0;
  for (int k = 0; k < w * h; ++k) {
    map[k] = m_pi4MapScratch[k];
    sum += map[k];
  }
  return sum;
}

int TsfCore::mul_pixel_gain(int* p, int w, int h, int x0, int y0, int* gain, int stride, int /*ignored*/) {
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const long long g = gain[(y0 + row) * stride + x0 + col];
      int& v = p[row * w + col];
      // Q14 gain with rounding: 16384 leaves a value unchanged and 24576 scales it by 1.5. The
      // gain window starts at (x0, y0) and uses its own stride.
      v = static_cast<int>((v * g + 8192) >> 14);
    }
  }
  return 0;
}

// Produces n quotient bits of |a| / |b|, n - 1 of them fractional, with the sign taken from a and
// b; a 3, b 4 and n 3 give 3, which is 0.75 in Q2. An n of 0 or above 32 returns 0, and a b of 0
// sets every bit.
int TsfCore::xdiv_st1_slim(int a, int b, unsigned n) {
  if (n == 0 || n > 32) return 0;
  const uint32_t A = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  const uint32_t D = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  uint64_t rem = A;
  uint32_t q = 0;
  for (int bit = static_cast<int>(n) - 1; bit >= 0; --bit) {
    if (bit != static_cast<int>(n) - 1) rem <<= 1;
    if (rem >= D) {
      q |= 1u << bit;
      rem -= D;
    }
  }
  return static_cast<int>((a < 0) != (b < 0) ? 0u - q : q);
}
