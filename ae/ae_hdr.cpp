// HDR scene detection, auto-enhance ratio and smoothing, HDR statistics and
// convergence, the two-exposure split and the companding curves.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::iabs;

// Logs only while m_bAEAlgoLogEnable is set, so it can be used only inside AeAlgoIp members; the
// do-while(0) wrapper lets it stand as one statement under an if or else.
#define HDR_LOGD(fmt, ...)                                                        \
  do {                                                                            \
    if (m_bAEAlgoLogEnable) platform_log_print('D', HDR_AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

namespace {

// Clamped two-point curve with halves rounded away from zero.
int32_t segment(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The x2 test comes first, so a curve with x1 >= x2 gives y2 from x2 upward and y1 below it, and
  // the interpolation below runs only with a positive span.
  if (x >= x2) return y2;
  if (x <= x1) return y1;
  // Here x1 < x < x2: the span is positive and the product takes the sign of y2 - y1.
  const int64_t dy = static_cast<int64_t>(y2) - y1, dx = static_cast<int64_t>(x) - x1;
  const int64_t span = static_cast<int64_t>(x2) - x1;
  const int64_t s = dy > 0 ? 1 : -1;
  // Adding half the span, signed like dy, before dividing by the span gives the rounding: y from 0
  // to 3 over x from 0 to 10 at x = 5 gives (15 + 5) / 10 = 2.
  return static_cast<int32_t>(y1 + aeint::mulAddDiv(dy, dx, s * (span >> 1), span));
}

// LV table rule over entries at LV 0, 10, ... with n entries.
int32_t lvTable(int32_t L, const ExtTuning& x, size_t first, int n) {
  // The index is clamped into [0, n - 1], so the neighbour j = i + 1 at the top of the table reads
  // the last entry again and never reads past it.
  auto e = [&](int i) { return x.word(first + static_cast<size_t>(std::max(0, std::min(i, n - 1)))); };
  if (L <= -10) return e(0);
  if (L >= 10 * (n - 1)) return e(n - 1);
  // For example, at L = 37 with entries 100 and 140 at LV 30 and 40, i = 3 and the result is 100 +
  // (40 * 7 + 5) / 10 = 128.
  const int i = L / 10, j = i + 1;
  const int32_t ti = e(i), tj = e(j);
  if (ti == tj) return ti;
  // Entries are tuning values: the blend in 64 bits (it lies between them).
  const int64_t a = ti, b = tj;
  // Both cases blend upward from the lower entry, so the numerator is never negative and +5 rounds
  // halves the same way. Entries 140 and 100 at L = 37 give 100 + (40 * 3 + 5) / 10 = 112.
  if (b < a) return static_cast<int32_t>(b + ((a - b) * (10 * j - L) + 5) / 10);
  return static_cast<int32_t>(a + ((b - a) * (L - 10 * i) + 5) / 10);
}
}  // namespace

// ---------------- detection ----------------

void AeAlgoIp::calHdrHistProb() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // HdrLV feeds the LV tables here and in calAutoEnhanceInfo, and the night-scene LV probability
  // below.
  HdrLV = m_i4RealBV + 50;
  const uint32_t* h = m_rRGBHist.RGB;
  // With tuning word 1779 not equal to 1, histogram detection is off. The probabilities are
  // zeroed, while the percentile Y means, BrightEnhanceProb and FDBrightone keep their values from
  // the last enabled frame.
  if (x.word(1779) != 1) {
    NSProb = 0;
    HdrHistTotal = DarkHdrProb = BrightHdrProb = EqvHdrProb = 0;
  } else {
    // Runs calHistSts over the 256-bin RGB histogram with m_u4RGBCount as the total and returns
    // the mean of the selected range. Direction and percent come from tuning; cHdrLECurrY uses
    // mode 1 with a position from tuning instead of a percent.
    auto mean = [&](uint32_t dir, uint32_t mode, uint32_t pct, int32_t pos) {
      AE_HIST_SPEC s{};
      s.u4Dir = dir;
      s.u4Mode = mode;
      s.u4Percent = pct;
      s.i4Position = pos;
      calHistSts(s, h, 256, static_cast<int32_t>(m_u4RGBCount));
      return s.u4Mean;
    };
    m_u4HdrNightDarkY = mean(0, 0, x.uword(1800), 0);
    m_u4HdrNightLowY = mean(0, 0, x.uword(1799), 0);
    m_u4HdrNightHighY = mean(1, 0, x.uword(1798), 0);
    m_u4HdrContrastLowY = mean(0, 0, x.uword(1797), 0);
    m_u4HdrContrastHighY = mean(1, 0, x.uword(1796), 0);
    RMGtCurrY = mean(1, 0, x.uword(1855), 0);
    cHdrLECurrY = mean(0, 1, 0, x.word(2032));
    cHdrSECurrY = mean(1, 0, x.uword(2033), 0);
    // Weighted ramp sums: flat weight on one side of `edge`, a ramp between `r0` and `r1`.
    // Bins, edges and weights are tuning values: in 64 bits, the product in
    // 128 (b lies between the edges, so the ramp lies between the weights).
    auto ramp = [&](int b, int r0, int r1, int32_t w0, int32_t w1) -> int64_t {
      // A zero-length ramp returns w0, so no division by zero occurs. Example: bin 20 on a ramp
      // from 10 to 30 with weights 0 to 100 gives 0 + 10 * 100 / 20 = 50.
      const int64_t len = static_cast<int64_t>(r1) - r0;
      return len != 0 ? w0 + aeint::MulDivSaturating(static_cast<int64_t>(b) - r0,
                                                     static_cast<int64_t>(w1) - w0, len)
                      : w0;
    };
    // Each block of four words holds ramp start, flat start, ramp weight and flat weight. Bins
    // from the flat start upward get the flat weight, bins from the ramp start up to it get the
    // ramp, and lower bins add nothing.
    auto brightSum = [&](size_t w) {
      const int rs = x.word(w), st = x.word(w + 1);
      const int32_t w0 = x.word(w + 2), w1 = x.word(w + 3);
      int64_t sum = 0;
      for (int b = 0; b < 256; ++b) {
        if (b >= st) {
          sum = aeint::SaturatingAdd<int64_t>(sum, static_cast<int64_t>(w1) * h[b]);
        } else if (b >= rs) {
          sum = aeint::SaturatingAdd<int64_t>(sum, ramp(b, rs, st, w0, w1) * h[b]);
        }
      }
      return sum;
    };
    // The dark sum mirrors the bright one. Bins below de get weight dw, bins from de up to dr ramp
    // from dw toward drw, and brighter bins add nothing.
    const int de = x.word(1780), dr = x.word(1781);
    const int32_t dw = x.word(1782), drw = x.word(1783);
    int64_t D = 0;
    for (int b = 0; b < 256; ++b) {
      if (b < de) {
        D = aeint::SaturatingAdd<int64_t>(D, static_cast<int64_t>(dw) * h[b]);
      } else if (b < dr) {
        D = aeint::SaturatingAdd<int64_t>(D, ramp(b, de, dr, dw, drw) * h[b]);
      }
    }
    const int64_t B = brightSum(1784), E = brightSum(1788), F = brightSum(1792);
    int64_t N = 0;
    // N counts the histogram itself, not m_u4RGBCount, so the probabilities are normalised by the
    // bins that were read.
    for (int b = 0; b < 256; ++b) N += h[b];
    const int64_t Np = N > 1 ? N : 1;
    // Fewer than 16 pixels leave no sixteenth to divide by: no histogram evidence.
    if (Np > 3 && Np / 16 != 0) {
      const uint64_t Dp = static_cast<uint64_t>(std::max<int64_t>(D, 1)), Bp = static_cast<uint64_t>(std::max<int64_t>(B, 1));
      // The weighted sums are divided by a sixteenth of the pixel count, with a thirty-second
      // added to round. With N = 3200 and D = 1000, q = 200 and (1000 + 100) / 200 = 5. Sums at or
      // below zero count as 1.
      const uint64_t q = static_cast<uint64_t>(Np) / 16, r = static_cast<uint64_t>(Np) / 32;
      DarkHdrProb = static_cast<int64_t>((Dp + r) / q);
      BrightHdrProb = static_cast<int64_t>((Bp + r) / q);
      EqvHdrProb = static_cast<int64_t>((Dp + Bp + r) / q);
      // E and F are scaled by 1/4096 only and are not divided by the pixel count, unlike the three
      // sums above.
      BrightEnhanceProb = static_cast<int32_t>(E >> 12);
      FDBrightone = static_cast<int32_t>(F >> 12);
    } else {
      DarkHdrProb = BrightHdrProb = EqvHdrProb = 0;
      BrightEnhanceProb = FDBrightone = 0;
    }
    HdrContrastEVDiff = iabs(Lum(m_u4HdrContrastHighY) - Lum(m_u4HdrContrastLowY));
    NSEVDiff = iabs(Lum(m_u4HdrNightHighY) - Lum(m_u4HdrNightLowY));
    NSEVDiffProb = getTargetProbs(NSEVDiff, static_cast<AE_TARGET>(15));
    NSHistProb = getTargetProbs(static_cast<int32_t>(m_u4HdrNightDarkY), static_cast<AE_TARGET>(16));
    NSLVProb = getTargetProbs(HdrLV, static_cast<AE_TARGET>(17));
    // The three night-scene probabilities are multiplied and scaled down by 2^20 with half added
    // to round. For example, 512 * 512 * 4096 = 2^30 gives 1024.
    const int64_t ns =
        aeint::SaturatingMultiply<int64_t>(static_cast<int64_t>(NSEVDiffProb) * NSLVProb, NSHistProb);
    NSProb = aeint::SaturatingCast<int32_t>(aeint::SaturatingAdd<int64_t>(ns, 1 << 19) >> 20);
    // The count is stored clamped to at least 1.
    HdrHistTotal = Np;
  }
  HDR_LOGD("[%s] DarkHdrProb:%lld, BrightHdrProb:%lld, EqvHdrProb:%lld, BrightEnhanceProb:%d, NSEVDiff:%d, "
           "NSEVDiffProb:%d, NSHistProb:%d, NSLVProb:%d, NSProb:%d, NSPercentL:%d, NSPercentH:%d, cHdrLECurrY:%d, "
           "cHdrSECurrY:%d\n",
           "calHdrHistProb", static_cast<long long>(DarkHdrProb), static_cast<long long>(BrightHdrProb),
           static_cast<long long>(EqvHdrProb), BrightEnhanceProb, NSEVDiff, NSEVDiffProb, NSHistProb, NSLVProb, NSProb,
           x.word(1799), x.word(1798), cHdrLECurrY, cHdrSECurrY);
}

void AeAlgoIp::calHdrGeometryProb() {
  const ExtTuning x = ext(m_pAEExtTuning);
  const int32_t w = x.word(1814);
  if (x.word(1813) == 1) {
    COEDiffProb = getTargetProbs(iabs(m_sSceneSts.m_i4COEDiff), static_cast<AE_TARGET>(12));
    // Both weighted probabilities scale by w/1024 with rounding: w = 512 and a probability of 100
    // give (51200 + 512) >> 10 = 50. When word 1813 is off, the weighted values keep their earlier
    // results.
    COEDiffWeightProb = (w * COEDiffProb + 512) >> 10;
    COEOuterProb = getTargetProbs(static_cast<int32_t>(m_sSceneSts.m_u4COEOuterY), static_cast<AE_TARGET>(11));
    COEOuterWeightProb = (w * COEOuterProb + 512) >> 10;
  } else {
    COEDiffProb = COEOuterProb = 0;
  }
  if (x.word(1823) == 1) {
    // The larger of the two EV differences is taken, each through its own target curve; a tie uses
    // MaxEVDiff with curve 14.
    ABLDiffProb = m_sSceneSts.absMaxEVDiff > m_sSceneSts.MaxEVDiff
                      ? getTargetProbs(m_sSceneSts.absMaxEVDiff, static_cast<AE_TARGET>(13))
                      : getTargetProbs(m_sSceneSts.MaxEVDiff, static_cast<AE_TARGET>(14));
  } else {
    ABLDiffProb = 0;
  }
  HDR_LOGD("[%s] COEDiffProb:%d, COEWeight:%d, COEDiffWeightProb:%d, COEOuterProb:%d COEWeight:%d, "
           "COEOuterWeightProb:%d, ABLDiffProb:%d\n",
           "calHdrGeometryProb", COEDiffProb, w, COEDiffWeightProb, COEOuterProb, w, COEOuterWeightProb, ABLDiffProb);
}

void AeAlgoIp::calHdrLVProb() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // With the table off, LVProb is 100, which leaves FinalProb equal to TotalProb. Otherwise it is
  // read from 20 entries starting at word 1834, covering LV 0 to 190.
  LVProb = x.word(1833) != 1 ? 100 : lvTable(HdrLV, x, 1834, 20);
  HDR_LOGD("[%s] LV:%d, LVProb:%d\n", "calHdrLVProb", HdrLV, LVProb);
}

int32_t AeAlgoIp::calHdrFinalProb() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // Probabilities of tuning curves may take any value: the products saturate.
  const int64_t p = aeint::SaturatingMultiply<int64_t>(
      aeint::SaturatingMultiply<int64_t>(EqvHdrProb, static_cast<int64_t>(COEDiffProb) + 1024),
      static_cast<int64_t>(ABLDiffProb) + 1024);
  TotalProb = aeint::SaturatingCast<int32_t>(aeint::SaturatingAdd<int64_t>(p, 1024) >> 20);
  FinalProb = aeint::SaturatingCast<int32_t>((static_cast<int64_t>(LVProb) * TotalProb + 50) / 100);
  // The threshold is inclusive: FinalProb equal to word 1778 turns HDR on.
  HdrOnOff = FinalProb >= x.word(1778) ? 1 : 0;
  HDR_LOGD("[%s] HdrOnOff:%d, FinalProb:%d, HdrConfidence:%d, TotalProb:%d, EqvProb:%d, CoeDiffProb:%d, "
           "ABLDiffProb:%d\n",
           "calHdrFinalProb", HdrOnOff, FinalProb, x.word(1778), TotalProb, static_cast<int32_t>(EqvHdrProb),
           COEDiffProb, ABLDiffProb);
  return HdrOnOff;
}

int32_t AeAlgoIp::calHdrDetector() {
  // The order matters: the histogram step sets HdrLV and EqvHdrProb, the LV step reads HdrLV, and
  // the final step combines all of them.
  calHdrHistProb();
  calHdrGeometryProb();
  calHdrLVProb();
  return calHdrFinalProb();
}

void AeAlgoIp::calHdrFaceProb(unsigned int& prob) {
  const ExtTuning x = ext(m_pAEExtTuning);
  // The EV-difference curve's output becomes y1 of the brightness curve, so FDBrightone at or
  // below word 2028 passes the EV probability through unchanged.
  m_i4HdrFaceEVProb = segment(HdrContrastEVDiff, x.word(2024), x.word(2025), x.word(2026), x.word(2027));
  m_i4HdrFaceBrightProb = segment(FDBrightone, x.word(2028), m_i4HdrFaceEVProb, x.word(2030), x.word(2031));
  // The brightness probability is scaled by m_bFaceModeGate / 1024 with rounding.
  prob = (static_cast<uint32_t>(m_bFaceModeGate) * static_cast<uint32_t>(m_i4HdrFaceBrightProb) + 512) >> 10;
  HDR_LOGD("[%s] HdrFaceProb:%d/%d/%d/%d FDEVDiff:%d FDBrightone:%d\n", "calHdrFaceProb", prob, m_bFaceModeGate,
           m_i4HdrFaceBrightProb, m_i4HdrFaceEVProb, HdrContrastEVDiff, FDBrightone);
}

// ---------------- auto-enhance ratio and smoothing ----------------

namespace {
// While stable with fewer than `frames` samples, it accumulates: mode 0 keeps a running maximum
// against the previous output, mode 1 a running minimum, and other modes take the input. Each
// value is added to sum. Mode 2 with frames 3 and inputs 10, 20, 30 then yields 20.
void stableAverage(int32_t stable, int32_t mode, int32_t frames, int32_t input, int32_t& value, int32_t& stableVal,
                   int32_t& sum, int32_t& cnt) {
  if (stable == 1 && cnt < frames) {
    ++cnt;
    if (mode == 0) {
      value = std::max(value, input);
    } else if (mode == 1) {
      value = std::min(value, input);
    } else {
      value = input;
    }
    sum = aeint::SaturatingAdd<int32_t>(sum, value);
  } else if (stable == 1) {
    // Once the count is full, every further stable frame re-emits the rounded mean. With frames 0
    // or below, cnt stays 0 and the output is 0.
    value = stableVal = cnt > 0 ? static_cast<int32_t>((static_cast<int64_t>(sum) + cnt / 2) / cnt) : 0;
  } else {
    cnt = 0;
    sum = 0;
    // Leaving stability restarts collection and outputs the mean of the last stable value and the
    // input, floored by the shift: 20 and 31 give 25.
    value = static_cast<int32_t>((static_cast<int64_t>(stableVal) + input) >> 1);
  }
}
}  // namespace

void AeAlgoIp::calAutoEnhanceInfo(strEvSetting ev) {
  const ExtTuning x = ext(m_pAEExtTuning);
  RMGk = x.word(1854);
  m_i4RMGtCur = getTargetProbs(static_cast<int32_t>(RMGtCurrY), static_cast<AE_TARGET>(10));
  // The target value is stabilised against this frame's histogram-based curve value before the
  // ratios are computed.
  stableAverage(m_bAEStable, x.word(1944), x.word(1945), m_i4RMGtCur, RMGt, m_i4RMGtStable, m_i4RMGtSum, m_i4RMGtCnt);
  HDR_LOGD("[%s] AEStable:%d, Mode:%d RMGtStableCnt(%d/%d) AutoRMGt: %d/%d/%d/%d\n", "calAutoEnhanceInfo", m_bAEStable,
           x.word(1944), m_i4RMGtCnt, x.word(1945), RMGt, m_i4RMGtCur, m_i4RMGtStable, m_i4RMGtSum);
  // FlickerMode 0, or mode 2 with AutoFlickerMode 1, selects the table at word 1863; any other
  // combination uses the one at 1882.
  const bool is60 = FlickerMode == 0 || (FlickerMode == 2 && AutoFlickerMode == 1);
  // The ratio tables hold 19 entries (LV 0 to 180); higher LV takes the last one.
  AutoLV_R = lvTable(HdrLV, x, is60 ? 1863 : 1882, 19);
  // Each ratio below becomes y1 of the next curve, so a stage passes the previous ratio through
  // when its input is at or below its first x. The contrast curve's end value is capped at
  // AutoLV_R.
  AutoContrast_R = segment(HdrContrastEVDiff, x.word(1901), x.word(1902), x.word(1903), std::min(x.word(1904), AutoLV_R));
  AutoBrightRaw_R = segment(BrightEnhanceProb, x.word(1905), AutoContrast_R, x.word(1907), x.word(1908));
  stableAverage(m_bAEStable, x.word(1946), x.word(1947), AutoBrightRaw_R, AutoBright_R, m_i4BrightStable,
                m_i4BrightSum, m_i4BrightCnt);
  HDR_LOGD("[%s] AEStable:%d, Mode:%d RatioStableCnt(%d/%d) AutoBright_R: %d/%d/%d/%d\n", "calAutoEnhanceInfo",
           m_bAEStable, x.word(1946), m_i4BrightCnt, x.word(1947), AutoBright_R, AutoBrightRaw_R, m_i4BrightStable,
           m_i4BrightSum);
  AutoNS_R = segment(NSProb, x.word(1909), AutoBright_R, x.word(1911), x.word(1912));
  // The total gain is the product of AFE and ISP gain over 1024, rounded, and computed in 64 bits.
  // For example, 2048 and 1536 give 3072.
  const uint32_t G = static_cast<uint32_t>((static_cast<uint64_t>(ev.u4AfeGain) * ev.u4IspGain + 512) >> 10);
  AutoISO_R = segment(static_cast<int32_t>(G), x.word(1934), AutoNS_R, x.word(1936), x.word(1937));
  // calMotionRatio reads AutoISO_R as its starting ratio, so it must run after AutoISO_R is set.
  AutoGyro_R = calMotionRatio();
  AutoAlg_R = AutoGyro_R;
  HDR_LOGD("[%s] RMGt:%d, RMGk:%d, AutoAlg_R:%d, AutoGyro_R:%d, AutoISO_R:%d, AutoNS_R:%d, AutoBright_R:%d, "
           "AutoContrast_R:%d, AutoLV_R:%d, NightProb:%d, FlickerMode:%d, AutoFlickerMode:%d, RMGtCurrY:%d, "
           "HdrContrastEVDiff:%d\n",
           "calAutoEnhanceInfo", RMGt, RMGk, AutoAlg_R, AutoGyro_R, AutoISO_R, AutoNS_R, AutoBright_R, AutoContrast_R,
           AutoLV_R, NSProb, FlickerMode, AutoFlickerMode, RMGtCurrY, HdrContrastEVDiff);
}

int32_t AeAlgoIp::calMotionRatio() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // Each square is below 2^62, their sum below 2^64: summed unsigned.
  auto mag = [](const int32_t* v) {
    auto sq = [](int32_t c) { return static_cast<uint64_t>(static_cast<int64_t>(c) * c); };
    // Magnitudes are truncated toward zero: (3, 4, 0) gives 5.
    return static_cast<int64_t>(sqrt(static_cast<double>(sq(v[0]) + sq(v[1]) + sq(v[2]))));
  };
  const int64_t A = mag(m_i4Acce), W = mag(m_i4Gyro);
  const int32_t a32 = aeint::SaturatingCast<int32_t>(A);
  const int32_t w32 = aeint::SaturatingCast<int32_t>(W);
  i4MotionProb =
      aeint::SaturatingAdd<int32_t>(segment(a32, x.word(1913), x.word(1914), x.word(1915), x.word(1916)),
                                    segment(w32, x.word(1917), x.word(1918), x.word(1919), x.word(1920)));
  // The motion threshold is strict, so a probability equal to word 1925 leaves motion off.
  MotionOnOff = i4MotionProb > x.word(1925) ? 1 : 0;
  AutoGyro_R = segment(i4MotionProb, x.word(1921), AutoISO_R, x.word(1923), x.word(1924));
  HDR_LOGD("[%s] i8AcceValue:%d, i8GyroValue:%d, i4MotionProb:%d, i4MotionOnThr:%d, i4AutoGyroRatio:%d\n",
           "calMotionRatio", a32, w32, i4MotionProb, x.word(1925), AutoGyro_R);
  return AutoGyro_R;
}

void AeAlgoIp::calHdrOnOffSmooth() {
  const ExtTuning x = ext(m_pAEExtTuning);
  const int32_t H = HdrOnOff;
  const char* fn = "calHdrOnOffSmooth";
  // With word 1938 at zero, smoothing is off: the output follows the raw decision.
  if (x.word(1938) == 0) {
    m_i4HdrOnOffCnt = 0;
    m_i4HdrOnOffSmooth = H;
    return;
  }
  // Unstable AE holds the output and restarts the count.
  if (m_bAEStable == 0) {
    HDR_LOGD("[%s] bAEStable(%d) HdrOnOff(%d)\n", fn, m_bAEStable, H);
    m_i4HdrOnOffCnt = 0;
    return;
  }
  // A raw decision first differs from the stable one and is recorded in PvHdrOnOff. Each following
  // matching frame counts up; once the count exceeds word 1939, it becomes the stable value, and
  // the next matching frame copies it to the output and clears the count.
  if (H == PvHdrStableOnOff) {
    HDR_LOGD("[%s] bAEStable(%d) PvHdrStableOnOff(%d) == HdrOnOff(%d)\n", fn, m_bAEStable, PvHdrStableOnOff, H);
    m_i4HdrOnOffSmooth = H;
    PvHdrOnOff = H;
    m_i4HdrOnOffCnt = 0;
  } else if (H != PvHdrOnOff) {
    HDR_LOGD("[%s] bAEStable(%d) PvHdrOnOff(%d) != HdrOnOff(%d)\n", fn, m_bAEStable, PvHdrOnOff, H);
    PvHdrOnOff = H;
  } else {
    aeint::countUp(m_i4HdrOnOffCnt);
    HDR_LOGD("[%s] bAEStable(%d) PvHdrOnOff(%d) == HdrOnOff(%d) (%d,%d)\n", fn, m_bAEStable, PvHdrOnOff, H,
             m_i4HdrOnOffCnt, x.word(1939));
    if (m_i4HdrOnOffCnt > x.word(1939)) PvHdrStableOnOff = H;
  }
}

void AeAlgoIp::calHdrMotionSmooth() {
  const ExtTuning x = ext(m_pAEExtTuning);
  const int32_t M = MotionOnOff;
  const char* fn = "calHdrMotionSmooth";
  // Works like the on/off hysteresis but with no enable or stability gate and threshold word 1926.
  // PvMotionStableOnOff is its result and selects the tuning set in calHdrRatioSmooth.
  if (M == PvMotionStableOnOff) {
    HDR_LOGD("[%s] bAEStable(%d) PvMotionStableOnOff(%d) == MotionOnOff(%d)\n", fn, m_bAEStable, PvMotionStableOnOff, M);
    m_i4MotionCnt = 0;
    PvMotionOnOff = M;
  } else if (M != PvMotionOnOff) {
    HDR_LOGD("[%s] bAEStable(%d) PvMotionOnOff(%d) != MotionOnOff(%d)\n", fn, m_bAEStable, PvMotionOnOff, M);
    PvMotionOnOff = M;
  } else {
    aeint::countUp(m_i4MotionCnt);
    HDR_LOGD("[%s] bAEStable(%d) PvMotionOnOff(%d) == MotionOnOff(%d) (%d,%d)\n", fn, m_bAEStable, PvMotionOnOff, M,
             m_i4MotionCnt, x.word(1926));
    if (m_i4MotionCnt > x.word(1926)) PvMotionStableOnOff = M;
  }
}

void AeAlgoIp::calHdrRatioSmooth() {
  const ExtTuning x = ext(m_pAEExtTuning);
  const int32_t R = AutoAlg_R;
  // m selects the second word of each tuning pair (cntThr, rough, step2) while motion is stably
  // on.
  const int m = PvMotionStableOnOff == 1 ? 1 : 0;
  const char* fn = "calHdrRatioSmooth";
  if (x.word(1938) == 0) {
    SmoothCount = 0;
    SmoothTrigger = 1;
    HdrRatioCount = 0;
    HdrStableRatio = R;
    return;
  }
  // Without AE stability or stable motion, the stable and smoothed ratios hold.
  if (m_bAEStable == 0 && m == 0) {
    HDR_LOGD("[%s] bAEStable(%d) AlgRatio(%d)\n", fn, m_bAEStable, R);
    return;
  }
  const int32_t cntThr = x.word(1948 + m), step2 = x.word(1952 + m);
  // A negative rough step reads as 0: an exact match is steady.
  const int32_t rough = std::max(0, x.word(1950 + m));
  // A step of 0 or below sets no limit: no jump restarts the count and the
  // output takes a new stable ratio at once.
  const bool limited = step2 > 0;
  if (!limited) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] ratio step %d below 1, no limit\n", __LINE__, fn,
                       step2);
  }
  HDR_LOGD("[%s] bAEStable(%d) [%d] ABS(PvHdrStableRatio(%d) - AlgRatio(%d)) > RoughRatioStep(%d)\n", fn, m_bAEStable,
           m, PvHdrStableRatio, R, rough);
  // Ratios and steps are tuning values: differences in 64 bits, sums saturate.
  auto dist = [R](int32_t a) { return std::llabs(static_cast<int64_t>(a) - R); };
  // A raw ratio differing from the stable ratio by more than `rough` starts collection. A jump of
  // step2 or more from the raw ratio that last restarted the count begins the collection again
  // from this frame.
  if (dist(PvHdrStableRatio) > rough) {
    if (limited && dist(i4PvHdrRatio) >= step2) {
      HDR_LOGD("[%s] bAEStable(%d) ABS(i4PvHdrRatio(%d) - AlgRatio(%d)) >= Step2(%d) (%d,%d)\n", fn, m_bAEStable,
               i4PvHdrRatio, R, step2, HdrRatioCount, cntThr);
      i4PvHdrRatio = R;
      HdrRatioCount = 0;
      m_i4HdrRatioSum = 0;
      return;
    }
    aeint::countUp(HdrRatioCount);
    m_i4HdrRatioSum = aeint::SaturatingAdd<int32_t>(m_i4HdrRatioSum, R);
    HDR_LOGD("[%s] bAEStable(%d) ABS(PvHdrRatio(%d) - AlgRatio(%d)) < Step2(%d) (%d,%d)\n", fn, m_bAEStable,
             i4PvHdrRatio, R, step2, HdrRatioCount, cntThr);
    // After more than cntThr collected frames, the stable ratio becomes their truncated mean. With
    // stable ratio 100, rough 5, cntThr 2 and raws 110, 112, 114, the third frame sets it to 336 /
    // 3 = 112.
    if (HdrRatioCount <= cntThr) return;
    // The first change ramps from the old stable ratio; a change during an unfinished ramp
    // restarts it from the current smoothed output.
    if (SmoothTrigger == 0) {
      m_i4SmoothStart = PvHdrStableRatio;
      SmoothTrigger = 1;
    } else {
      m_i4SmoothStart = HdrSmoothRatio;
    }
    SmoothCount = 0;
    PvHdrStableRatio = m_i4HdrRatioSum / HdrRatioCount;
    m_i4HdrRatioSum = PvHdrStableRatio;
    HDR_LOGD("[%s] bAEStable(%d) SmoothTrigger(%d) HdrRatioCount(%d) > Thr(%d) (%d)\n", fn, m_bAEStable, SmoothTrigger,
             HdrRatioCount, cntThr, PvHdrStableRatio);
    // The average stands for one frame of the next count: a ratio still off
    // it is averaged with it, not divided away by the whole count.
    HdrRatioCount = 1;
    return;
  }
  // Once the raw ratio is within `rough`, the stable ratio is published, collection is cleared,
  // and the output steps toward it.
  const int32_t S = PvHdrStableRatio;
  HdrStableRatio = S;
  m_i4HdrRatioSum = 0;
  HdrRatioCount = 0;
  HdrSmoothRatio = S;
  if (SmoothTrigger == 1) {
    aeint::countUp(SmoothCount);
    if (!limited) {
      SmoothTrigger = 0;  // at S already
    } else if (m_i4SmoothStart < S) {
      // The output moves by step2 per frame from the previous output and clamps at the target.
      // Example: from 100 toward 130 with step 20, it gives 120, then 130, and the ramp ends.
      HdrSmoothRatio = aeint::SaturatingAdd<int32_t>(PvSmoothRatio, step2);
      if (HdrSmoothRatio >= S) {
        HdrSmoothRatio = S;
        SmoothTrigger = 0;
      }
    } else {
      HdrSmoothRatio = aeint::SaturatingSub<int32_t>(PvSmoothRatio, step2);
      if (HdrSmoothRatio <= S) {
        HdrSmoothRatio = S;
        SmoothTrigger = 0;
      }
    }
  }
  // The output is kept as the base for the next frame's step.
  PvSmoothRatio = HdrSmoothRatio;
  HDR_LOGD("[%s] [%d] HdrSmoothRatio:%d, MediumHdrRatio:%d, PvSmoothRatio:%d, SmoothCount:%d, i4RatioStep2:%d, "
           "HdrStableRatio:%d\n",
           fn, m, HdrSmoothRatio, m_i4SmoothStart, PvSmoothRatio, SmoothCount, step2, HdrStableRatio);
}

void AeAlgoIp::calHdrSmooth() {
  // Motion smoothing runs before ratio smoothing, because the ratio step reads
  // PvMotionStableOnOff.
  calHdrOnOffSmooth();
  calHdrMotionSmooth();
  calHdrRatioSmooth();
}

void AeAlgoIp::calHdrTargetBlending(int& target) {
  // Target A gets weight w/1024 and B the rest, rounded. For example, w = 256, A = 1000, B = 2000
  // gives (256000 + 1536000 + 512) >> 10 = 1750.
  const uint32_t w = std::min<uint32_t>(m_u4HdrAutoWeight, 1024);
  target = static_cast<int>((m_u4HdrBlendTargetA * w + m_u4HdrBlendTargetB * (1024 - w) + 512) >> 10);
}

}  // namespace NS3A
