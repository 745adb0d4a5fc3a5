// Three-exposure HDR ratio: target ratio, hold, smoothing and the split into
// long, middle and short exposure settings.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

namespace {
// NSegIntp over a caller table of at most eight points.
int tbl(const int32_t* X, const int32_t* Y, int32_t count, int32_t x) {
  // The point count is held to 1..8 before the call, so a zero or negative count passes one point
  // and a longer table passes only its first eight.
  const unsigned n = static_cast<unsigned>(std::max(1, std::min(count, 8)));
  return NSegIntp(const_cast<int*>(X), const_cast<int*>(Y), x, n);
}
// Division rounded half up, with 0 for a zero divisor; for example rdiv(7, 2) = (7 + 1) / 2 = 4.
inline uint64_t rdiv(uint64_t a, uint64_t b) { return b != 0 ? (a + b / 2) / b : 0; }
// A weight of the new ratio, held to 0..1024: outside it the blend with the
// previous ratio would extrapolate beyond both.
inline int64_t weight(int w) { return std::max(0, std::min(w, 1024)); }
}  // namespace

#define MV_LOGD(cond, fmt, ...)                                                          \
  do {                                                                                   \
    if (m_bAEAlgoLogEnable && (cond)) platform_log_print('D', HDR_AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)
#define MV_LV89 (m_u4AELogLevel == 8 || m_u4AELogLevel == 9)

void AeAlgoIp::getMVHDRRatio() {
  // Ratios are in percent (100 = 1x), so each early return below leaves the ratio at 1x.
  m_u4MVHdrRatio = 100;
  const AE_MVHDR_RATIO_T* r = m_pMVHdrTuning != nullptr ? m_pMVHdrTuning->pRatio : nullptr;
  if (r == nullptr) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] no three-exposure ratio record\n", __LINE__, __func__);
    return;
  }
  // Case 43 of FaceCaseNum takes the face maximum; both caps keep only their low 16 bits, and the
  // smaller one becomes the final upper limit.
  const uint32_t maxR = static_cast<uint32_t>(FaceCaseNum == 43 ? r->i4FaceMaxRatio : r->i4MaxRatio) & 0xFFFF;
  const uint32_t bvMax = static_cast<uint32_t>(tbl(r->i4BV, r->i4BVMaxRatio, r->i4BVCount, m_i4mHdrLEBV)) & 0xFFFF;
  const uint32_t limit = std::min(maxR, bvMax);
  uint32_t total = 0;
  for (int i = 0; i < 256; ++i) total += m_u4MHdrFullYHist[i];
  // A total of 0 is replaced by 1 so that the over-exposure percentage below never divides by
  // zero.
  if (total == 0) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] Err : m_pu4mHdrFullYHist Total Count = %d", 3741,
                       "getMVHDRRatio", 1);
    total = 1;
  }
  // A spec with u4Dir 1, u4Mode 0 and the tuning's highlight percent; calHistSts fills u4Mean,
  // which is used as the highlight level hl, and an hl of 0 leaves the ratio at 100.
  AE_HIST_SPEC s{};
  s.u4Dir = 1;
  s.u4Mode = 0;
  s.u4Percent = static_cast<uint32_t>(r->i4HLPercent);
  calHistSts(s, m_u4MHdrFullYHist, 256, static_cast<int32_t>(total));
  const uint32_t hl = s.u4Mean;
  if (hl == 0) return;
  const uint32_t T = static_cast<uint32_t>(r->i4HdrTarget);
  if (T != 0) {
    // hl is passed as a percent of the target, and 25600 / T is the full level 256 on the same
    // scale; for example T = 128 and hl = 192 give x = 150 against an end point of 200.
    m_u4MVHdrRatio = static_cast<uint32_t>(OneSegIntp(100, static_cast<int>(25600 / T), 100, static_cast<int>(maxR),
                                                      static_cast<int>((hl * 100 / T) & 0xFFFF)));
  } else {
    MV_LOGD(true, "[%s] Err : HDRTarget = %d", __func__, 0);
  }
  MV_LOGD(MV_LV89, "[%s] HdrRatioB4Dec=[%d] HLAvg[%d(%d)] MaxR[%d(%d)]", __func__, m_u4MVHdrRatio, hl, T, maxR,
          FaceCaseNum);
  uint32_t oe = 0;
  if (r->i4OEBins >= 1 && r->i4OEBins <= 256) {
    uint32_t top = 0;
    // Sums the top i4OEBins bins counted down from 255 (4 bins means bins 252..255); the 64-bit
    // product keeps top * 100 from wrapping before it becomes a percent of all pixels.
    for (int b = 255; b >= 256 - r->i4OEBins; --b) top += m_u4MHdrFullYHist[b];
    oe = static_cast<uint32_t>(static_cast<uint64_t>(top) * 100 / total);
  }
  const uint32_t decOE = r->bOEDecEnable != 0
                             ? static_cast<uint32_t>(tbl(r->i4OEDecX, r->i4OEDecY, r->i4OEDecCount,
                                                         static_cast<int32_t>(oe & 0xFFFF))) & 0xFFFF
                             : 0;
  const uint32_t decBV = r->bBVDecEnable != 0
                             ? static_cast<uint32_t>(tbl(r->i4BVDecX, r->i4BVDecY, r->i4BVDecCount, m_i4mHdrLEBV)) &
                                   0xFFFF
                             : 0;
  // Both decline factors are percentages applied together; for example decBV 100, decOE 80 and a
  // ratio of 400 give 320.
  const uint32_t q = decBV * decOE * m_u4MVHdrRatio / 10000;
  // The ratio is clamped to [100, limit], and a limit below 100 still allows 100.
  m_u4MVHdrRatio = std::max(100u, std::min(q, std::max(100u, limit)));
  MV_LOGD(MV_LV89, "[%s] HdrRatio=[%d] Dec[OE=%d(%d) BV=%d(%d)] FaceCaseNum=%d", __func__, m_u4MVHdrRatio, decOE, oe,
          decBV, m_i4mHdrLEBV, FaceCaseNum);
}

void AeAlgoIp::getMVHDRTarget() {
  const AE_MVHDR_TARGET_T* t = m_pMVHdrTuning != nullptr ? m_pMVHdrTuning->pTarget : nullptr;
  if (t == nullptr) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] no three-exposure target record\n", __LINE__, __func__);
    return;
  }
  const uint32_t bvTarget = static_cast<uint32_t>(tbl(t->i4BV, t->i4BVTarget, t->i4BVCount, m_i4mHdrLEBV));
  // Scales the BV target by m_u4CWValue / m_u4mHdrCWValue with rounding; for example CW 500, HDR
  // CW 1000 and target 60 give (30000 + 500) / 1000 = 30, and an HDR CW of 0 gives 0.
  mVHDRTarget = m_u4mHdrCWValue != 0 ? (m_u4CWValue * bvTarget + m_u4mHdrCWValue / 2) / m_u4mHdrCWValue : 0;
  // The blend weight is looked up from the ratio the caller supplied, not from the ratio computed
  // in this pass.
  TargetWeight = static_cast<uint32_t>(
      tbl(t->i4Ratio, t->i4Weight, t->i4RatioCount, static_cast<int32_t>(m_u4MVHdrInputRatio)));
  MV_LOGD(MV_LV89, "[%s]  BVTarget:%d, mHdrCWValue:%d, mVHDRTarget:%d, TargetWeight:%d\n", __func__, bvTarget,
          m_u4mHdrCWValue, mVHDRTarget, TargetWeight);
}

void AeAlgoIp::checkMVHDRStable(unsigned int& ratio, eMVHDR_STATE& state) {
  const AE_MVHDR_RATIO_T* r = m_pMVHdrTuning != nullptr ? m_pMVHdrTuning->pRatio : nullptr;
  if (r == nullptr) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] no three-exposure ratio record\n", __LINE__, __func__);
    return;
  }
  // The distance is taken in 64 bits so that a ratio below pre_Ratio cannot wrap as an unsigned
  // subtraction.
  auto diff = [&]() { return static_cast<uint64_t>(std::llabs(static_cast<int64_t>(ratio) - static_cast<int64_t>(pre_Ratio))); };
  if (state == MVHDR_STATE_UNSTABLE) {
    // While unstable, each frame within StableThd of pre_Ratio adds to the count and a frame
    // outside it resets the count; once the count reaches i4StableFrames, the ratio snaps to
    // pre_Ratio and the state becomes stable.
    if (diff() <= static_cast<uint64_t>(static_cast<uint32_t>(r->i4StableThd))) {
      ++RatioStableCount;
      if (static_cast<int64_t>(RatioStableCount) >= r->i4StableFrames) {
        ratio = pre_Ratio;
        state = MVHDR_STATE_STABLE;
      }
    } else {
      RatioStableCount = 0;
    }
    m_u4MVHdrRatio = ratio;
  } else if (state == MVHDR_STATE_STABLE) {
    // While stable, any ratio within HoldThd is replaced by pre_Ratio; a larger jump passes
    // through, clears the count and returns the state to unstable.
    if (diff() <= static_cast<uint64_t>(static_cast<uint32_t>(r->i4HoldThd))) {
      ratio = pre_Ratio;
    } else {
      RatioStableCount = 0;
      state = MVHDR_STATE_UNSTABLE;
    }
    m_u4MVHdrRatio = ratio;
  } else {
    m_u4MVHdrRatio = 100;
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] Error : UNKNOWN HDR STATE = [%d]", 3897, "checkMVHDRStable",
                       static_cast<int>(state));
  }
  // Both the caller's ratio and the state are rewritten in place; pre_Ratio itself is not changed
  // here.
  i4HdrRatio = static_cast<int32_t>(m_u4MVHdrRatio);
  MV_LOGD(MV_LV89, "[%s]  Ratio Diff:%d, Ratio State:%d RatioStableCount:%d\n", __func__, static_cast<int32_t>(diff()),
          static_cast<int>(state), RatioStableCount);
}

void AeAlgoIp::setmVHDRRatioSmooth(strEvSetting le, unsigned int target) {
  const char* fn = "setmVHDRRatioSmooth";
  const ExtTuning x = ext(m_pAEExtTuning);
  const int32_t manual = my_property_get_int32("debug.hdr.ratio", 0);
  // All three exposures start as copies of the long one, and only the stages reached below
  // overwrite the short and middle settings.
  m_sLEEvSetting = m_sMEEvSetting = m_sSEEvSetting = le;
  const uint64_t dR = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(pre_Ratio) - static_cast<int64_t>(target)));
  // The cycle-0 full delta is used only when tuning word 616 is 1 and the mode is not per-frame.
  const int32_t D =
      (tuning(m_pAETuning).word(616) == 1 && m_bAENotPerFrameMode == 0) ? m_i4Cycle0FullDeltaIdx : m_i4deltaIndex;
  const bool is60 = FlickerMode == 0 || (FlickerMode == 2 && AutoFlickerMode == 1);
  MV_LOGD(MV_LV89, "[%s] Target Hdr Ratio:%d, EvSetting(Time/Afe/Isp) :%d/%d/%d, i4FlickerIdx :%d\n", fn, target,
          le.u4ExposureTime, le.u4AfeGain, le.u4IspGain, is60);
  uint32_t r;
  // A non-zero debug.hdr.ratio value replaces the target and skips both blends.
  if (manual != 0) {
    r = static_cast<uint32_t>(manual);
    MV_LOGD(true, "[%s] manual_ratio=%d", fn, manual);
  } else {
    r = std::max(target, 100u);
    const AE_MVHDR_SMOOTH_T* sm = m_pMVHdrTuning != nullptr ? m_pMVHdrTuning->pSmooth : nullptr;
    if (sm != nullptr && sm->bSmoothEnable == 1) {
      const int64_t w =
          weight(tbl(sm->i4SmoothX, sm->i4SmoothW, sm->i4SmoothCount, aeint::SaturatingCast<int32_t>(dR)));
      // A 10-bit blend with rounding; for example w = 256, r = 400 and pre_Ratio = 200 give
      // (102400 + 204800 + 512) >> 10 = 300.
      r = static_cast<uint32_t>((w * r + (1024 - w) * static_cast<int64_t>(pre_Ratio) + 512) >> 10);
      MV_LOGD(MV_LV89, "[%s] SmoothRatioTbl: Smooth Ratio:%d, pre_Ratio:%d, u4HdrdeltaRatio:%d, u4RatioSmoothWeight:%d\n",
              fn, r, pre_Ratio, static_cast<uint32_t>(dR), static_cast<int32_t>(w));
    }
    if (sm != nullptr && sm->bLimitEnable == 1) {
      // D / 8 truncates toward zero before the magnitude is taken, so D = -20 gives 2 EV bases;
      // the second blend is still against the previous ratio, not against the first blend's
      // result.
      const int32_t xs = aeint::SaturatingCast<int32_t>(static_cast<int64_t>(std::abs(D / 8)) * m_u4EVBase);
      const int64_t w2 = weight(tbl(sm->i4LimitX, sm->i4LimitW, sm->i4LimitCount, xs));
      r = static_cast<uint32_t>((w2 * r + (1024 - w2) * static_cast<int64_t>(pre_Ratio) + 512) >> 10);
      MV_LOGD(MV_LV89,
              "[%s] LimitRatioTbl :Smooth Ratio:%d, pre_Ratio:%d, u4DeltaIndex(EVBase):%d/%d, "
              "u4HdrRatioConvergeLimit:%d\n",
              fn, r, pre_Ratio, xs, m_u4EVBase, static_cast<int32_t>(w2));
    }
  }
  checkMVHDRStable(r, m_eMVHdrState);
  const uint64_t E = le.u4ExposureTime, G = le.u4AfeGain, Gmin = x.uword(1);
  const int64_t P = is60 ? m_i4FlkrExpoBase[1] : m_i4FlkrExpoBase[0];
  const uint32_t U = m_u4ExpUnit;
  uint32_t m = 100;
  // A zero input would divide by zero in shrink, so the function returns with all three settings
  // equal to the long one.
  if (E == 0 || G == 0 || Gmin == 0) {
    m_u4MVHdrRatio = 100;
    MV_LOGD(true, "[%s] Error: exposure=%d, AfeGain=%d, minGain=%d", fn, le.u4ExposureTime, le.u4AfeGain,
            static_cast<uint32_t>(Gmin));
    return;
  }
  // This is the long exposure's time × gain × 100, and each shrunk exposure keeps E100 / ratio of
  // it.
  const uint64_t E100 = 100 * E * G;
  bool done = false;
  if (r <= 100) {
    i4HdrRatio = 100;
    m_u4MVHdrRatio = r;
    done = true;
  }
  // One exposure shrunk by `ratio`; `shortest` reports the shortest-exposure case.
  auto shrink = [&](uint32_t ratio, strEvSetting& out, bool* shortest) {
    *shortest = false;
    // This first tries to keep the long exposure time and lower only the gain: G × 100 / ratio, so
    // a gain of 1024 at ratio 400 becomes 256.
    const uint64_t g = rdiv(E100, static_cast<uint64_t>(ratio) * E);
    if (g >= Gmin) {
      out.u4AfeGain = static_cast<uint32_t>(g);
      out.u4ExposureTime = static_cast<uint32_t>(E);
      return;
    }
    // If the gain would fall below Gmin, the gain is held at Gmin and the exposure time is
    // shortened instead.
    uint64_t s = rdiv(E100, static_cast<uint64_t>(ratio) * Gmin);
    out.u4ExposureTime = static_cast<uint32_t>(s);
    // A flicker period of 0 leaves the exposure off the grid.
    if (P > 0 && static_cast<int64_t>(s) > P) {
      // Rounds the time down to a whole number of flicker periods and raises the gain to keep the
      // product; for example E 20000, G 1024, Gmin 256, ratio 1000 and P 3333 give s 8000 → 6666
      // and a gain of 307.
      s -= s % static_cast<uint64_t>(P);
      out.u4ExposureTime = static_cast<uint32_t>(s);
      out.u4AfeGain = static_cast<uint32_t>(rdiv(E100, static_cast<uint64_t>(ratio) * s));
    } else if (U != 0 && U / 1000 > s) {
      // The time cannot drop below U / 1000, so the exposure ends up brighter than asked and the
      // caller is told.
      out.u4ExposureTime = U / 1000;
      out.u4AfeGain = static_cast<uint32_t>(Gmin);
      *shortest = true;
    } else {
      out.u4AfeGain = static_cast<uint32_t>(Gmin);
    }
  };
  if (!done) {
    bool shortest = false;
    shrink(r, m_sSEEvSetting, &shortest);
    if (shortest) {
      // The short ratio is recomputed as the one the floor exposure actually gives; if that is at
      // most 1x, the middle setting stays a copy of the long one.
      r = static_cast<uint32_t>(rdiv(E100, static_cast<uint64_t>(U / 1000) * Gmin));
      if (r <= 100) {
        m_u4MVHdrRatio = r;
        done = true;
      }
    }
  }
  if (!done) {
    // The middle ratio is the geometric mean of 1x and r; for example r = 400 gives sqrt(40000) =
    // 200.
    m = static_cast<uint32_t>(floor(sqrt(static_cast<double>(r * 100u))));
    bool shortest = false;
    shrink(m, m_sMEEvSetting, &shortest);
    if (shortest) m = static_cast<uint32_t>(rdiv(E100, static_cast<uint64_t>(U / 1000) * Gmin));
    // The stored ratio is the short-exposure ratio; m only feeds the log line.
    m_u4MVHdrRatio = r;
  }
  MV_LOGD(true,
          "[%s] Flicker base:%d, SE/ME Hdr Ratio:(%d,%d), LE EvSetting(Time/Afe/Isp) :%d/%d/%d, ME EvSetting(Time/Afe/Isp) "
          ":%d/%d/%d, SE EvSetting(Time/Afe/Isp) :%d/%d/%d\n",
          fn, static_cast<int32_t>(P), r, m, m_sLEEvSetting.u4ExposureTime, m_sLEEvSetting.u4AfeGain,
          m_sLEEvSetting.u4IspGain, m_sMEEvSetting.u4ExposureTime, m_sMEEvSetting.u4AfeGain, m_sMEEvSetting.u4IspGain,
          m_sSEEvSetting.u4ExposureTime, m_sSEEvSetting.u4AfeGain, m_sSEEvSetting.u4IspGain);
}

}  // namespace NS3A
