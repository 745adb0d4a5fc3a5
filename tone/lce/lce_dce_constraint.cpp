// Dynamic-contrast constraints: sky protection, linear-light slope limit and
// the increasing fix of the working curve.
#include <cmath>
#include <limits>

#include "lce_core.h"
#include "lce_util.h"

namespace {

constexpr int kN = LCE_CURVE_POINTS;

// Blend of a and b at weight `w` percent of b, rounded: (a(100-w) + bw + 50)/100.
uint32_t Blend(int64_t a, int64_t b, int64_t w) {
  return lce_util::SaturatingCast<uint32_t>((a * (100 - w) + b * w + 50) / 100);
}

}  // namespace

void LceCore::dceIncreasingFix() {
  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  for (int k = 0; k < kN - 1; ++k) {
    if (P[k + 1] <= P[k]) {
      if (P[k] >= 3693u + k) P[k] = 3692u + k;
      P[k + 1] = P[k] + 1;
      LCE_DBG("DCE_TC_P[%d] is changed to %d !!!\n", k + 1, static_cast<int>(P[k + 1]));
    }
    if (O[k + 1] <= O[k]) {
      if (O[k] >= 3693u + k) O[k] = 3692u + k;
      O[k + 1] = O[k] + 1;
      LCE_DBG("DCE_TC_O[%d] is changed to %d !!!\n", k + 1, static_cast<int>(O[k + 1]));
    }
  }
}

void LceCore::setSkyConstraint(int limit, uint32_t share, int on, int off) {
  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  const int64_t sh = share;
  if (sh < off) return;

  // The curve point nearest to the sky limit (the lower one on a tie).
  int i = 7;
  if (static_cast<int64_t>(P[7]) > limit) {
    for (int k = 6; k >= 0; --k) {
      if (static_cast<int64_t>(P[k]) <= limit) {
        i = (limit - static_cast<int64_t>(P[k]) > static_cast<int64_t>(P[k + 1]) - limit) ? k + 1 : k;
        break;
      }
    }
  }

  if (sh >= on) {
    for (int j = i; j < kN; ++j) O[j] = P[j];
    if (i >= 6) {
      for (int j = 5; j < i; ++j) {
        if (O[j] < O[i]) continue;
        // Onto the line from point j-1 to point i.  The inputs may not be
        // increasing yet: an empty or reversed span puts the point on j-1.
        const int64_t span = static_cast<int64_t>(P[i]) - P[j - 1];
        int64_t w = 0;
        if (span > 0) w = lce_util::Clamp64((static_cast<int64_t>(P[j]) - P[j - 1]) * 100 / span, 0, 100);
        O[j] = Blend(O[j - 1], O[i], w);
      }
    }
  } else if (sh > off) {
    const int64_t s = (on == off || sh == off)
                          ? 0
                          : lce_util::RoundDiv((lce_util::Clamp64(sh, off, on) - off) * 100,
                                               static_cast<int64_t>(on) - off);
    for (int j = i; j < kN; ++j) O[j] = Blend(O[j], P[j], s);
    if (i >= 5) {
      uint32_t above = O[i];
      for (int j = i - 1; j >= 4; --j) {
        if (O[j] >= above) O[j] = Blend(O[j], P[j], s);
        above = O[j];
      }
    }
  }
  LCE_DBG("[%s] Sky Protection On\n", "setSkyConstraint");
}

void LceCore::setSlopeConstraint(float maxSlope) {
  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  dceIncreasingFix();

  float lp[kN] = {0};
  float lo[kN] = {0};
  float out[kN];
  for (int k = 0; k < kN; ++k) out[k] = static_cast<float>(O[k]);
  for (int k = 1; k < kN; ++k) {
    lp[k] = static_cast<float>(std::pow(10.0, P[k] / 1024.0) + 0.5);
    lo[k] = static_cast<float>(std::pow(10.0, O[k] / 1024.0) + 0.5);
  }
  // Slope of a segment in linear light; a segment of no width that rises is
  // steeper than any limit.
  auto tooSteep = [&](int a, int b) {
    const float dp = lp[b] - lp[a];
    const float dl = lo[b] - lo[a];
    if (!(dp > 0.0f)) return dl > 0.0f;
    return dl / dp > maxSlope;
  };
  // Log position of a corrected point, held at the top of the scale.  A
  // negative limit, or a segment whose inputs the fix left reversed near the
  // top, puts the point above its neighbour, possibly past the top; the fix
  // below does not bring it back when the next point lies higher still.
  auto corrected = [](float l) {
    if (!(l > 0.0f)) return 0.0f;
    const float v = 1024.0f * std::log10(l);
    return v < static_cast<float>(lce_util::kMaxLuma) ? v : static_cast<float>(lce_util::kMaxLuma);
  };
  for (int k = 3; k >= 1; --k) {
    if (tooSteep(k, k + 1)) {
      lo[k] = lp[k] * maxSlope + (lo[k + 1] - lp[k + 1] * maxSlope);
      out[k] = corrected(lo[k]);
    }
  }
  for (int k = 5; k <= 7; ++k) {
    if (tooSteep(k - 1, k)) {
      lo[k] = lp[k] * maxSlope + (lo[k - 1] - lp[k - 1] * maxSlope);
      out[k] = corrected(lo[k]);
    }
  }
  for (int k = 0; k < kN; ++k)
    O[k] = lce_util::SaturatingTruncate<uint32_t>(static_cast<double>(out[k]) + 0.5);

  // The last segment, extended, must reach (3699, 3699).
  const uint64_t a = 3699u - (P[6] < 3699u ? P[6] : 3699u);
  const uint64_t b = P[7] > P[6] ? P[7] - P[6] : 0;
  if (a > 0 && b > 0 && O[7] >= O[6] && O[6] < 3699u && a * (O[7] - O[6]) / b + O[6] < 3699u) {
    O[7] = static_cast<uint32_t>(b * (3699u - O[6]) / a + O[6]);
    LCE_DBG("change O999 output point\n");
  }
  dceIncreasingFix();
}
