// Exposure object: construction, property reader, per-frame input and the
// interpolation helpers shared by the whole library.
#include "ae_algo.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ae_log.h"
#include "ae_record.h"
#include "ae_tables.h"
#include "qvn_property.h"

using namespace NS3A::aerec;

namespace {
// Eight-entry moving-ratio tables as read by getEvRatio: entry 1 is a percent scale on the result,
// entries 2 and 3 bound the bright and dark luminance bands, entries 4/5 are the bright-band end
// ratios and 6/7 the dark-band ones. kTuningFallbackMeterTbl serves metering smoothing when the
// tuning's own table is empty.
const int32_t kTuningFallbackMeterTbl[8] = {100, 100, 190, 20, 90, 70, 40, 90};
const int32_t kMeteringTbl[8] = {100, 100, 190, 10, 80, 40, 30, 60};
const int32_t kFaceTbl[8] = {100, 100, 190, 10, 80, 40, 30, 60};
const int32_t kExactTbl[8] = {100, 100, 190, 20, 80, 30, 20, 80};
const int32_t kPreviewTbl[8] = {100, 100, 190, 20, 90, 70, 40, 90};
}  // namespace

namespace NS3A {
namespace aetbl {

// Builds the table once, as a function-local static, holding lround(1000·log2(i)) for i in
// 1..1023, so 64 gives 6000 and 128 gives 7000. Entry 0 is set to 0 because log2(0) has no finite
// value.
const uint32_t* lumLog2x1000() {
  static const struct Table {
    uint32_t v[1024];
    Table() {
      v[0] = 0;
      for (int i = 1; i < 1024; ++i) v[i] = static_cast<uint32_t>(lround(1000.0 * log2(static_cast<double>(i))));
    }
  } table;
  return table.v;
}

}  // namespace aetbl

AeAlgoIp::AeAlgoIp(NSIspTuning::ESensorDev_T /*eSensorDev*/) {
  // Every data member is plain data; clear them all from the first one on.
  unsigned char* first = reinterpret_cast<unsigned char*>(&m_pAETuning);
  unsigned char* end = reinterpret_cast<unsigned char*>(this) + sizeof(AeAlgoIp);
  // The clear must come before the defaults below, or it would wipe them. Members declared ahead
  // of m_pAETuning are outside the cleared range.
  memset(first, 0, static_cast<size_t>(end - first));
  // Each object keeps its own copy of the shared table, and Lum indexes that copy.
  memcpy(LumLog2x1000, aetbl::lumLog2x1000(), sizeof(LumLog2x1000));
  // 1024 stands for a fractional gain of 1.0. getDeltaIndex_v2p0 computes it as 2^fraction·1024
  // and resets it to 1024 at a boundary.
  m_u4FracGain = 1024;
  m_u4EVBase = 100;
  m_u4AEFinerEVIdxBase = 1;
  m_doConvergeCycle = 1;
  m_i4FaceInitWord = -1;
  u4Y_Target = 47;
  PrvCW = 47;
  m_u4ExpUnit = 100000;
  i4AOEOE_Percent = 25;
  i4AOELow_Percent = 950;
  i4LEBound = 40;
  m_u4AOELowPercentY = 1;
  m_i4AOELVLow = 145;
  m_i4AOELVHigh = 180;
  AOE_OEBound = 210;
  m_u4AOEDarkY = 10;
  // Preview table until getMovingRatioTbl picks one by mode.
  m_pMovingRatioTbl = kPreviewTbl;
  AE_LOGD("AeAlgoIp()\n");
}

AeAlgoIp::~AeAlgoIp() { AE_LOGD("~AeAlgoIp()\n"); }

// Leaves the raw text in m_szPropValue and its strtol value in m_i4PropLastValue even when the
// default is returned. A null key, or an empty or unset property, yields the default. Non-numeric
// text is not empty, so it returns 0.
int AeAlgoIp::my_property_get_int32(const char* key, int defaultValue) {
  if (key == nullptr) return defaultValue;
  m_szPropValue[0] = '\0';
  int len = property_get(key, m_szPropValue, "");
  // Forces termination whatever property_get wrote.
  m_szPropValue[sizeof(m_szPropValue) - 1] = '\0';
  m_i4PropLastValue = static_cast<int32_t>(strtol(m_szPropValue, nullptr, 10));
  return len > 0 && m_szPropValue[0] != '\0' ? m_i4PropLastValue : defaultValue;
}

void AeAlgoIp::parserAEInput(strAEInput* in) { parseInput(in, false); }

void AeAlgoIp::parserHdrAEInput(strAEInput* in) { parseInput(in, true); }

// Shared by the ordinary and the HDR input step; only the log gates and tag differ.
void AeAlgoIp::parseInput(strAEInput* in, bool hdr) {
  const char* fn = hdr ? "parserHdrAEInput" : "parserAEInput";
  const char* tag = hdr ? HDR_AE_TAG : AE_TAG;
  if (in == nullptr) {
    platform_log_print('E', tag, "Err: %5d: [%s] null input\n", __LINE__, fn);
    return;
  }
  // Per-frame timing holds only after the first frame and only when all three PreEV entries report
  // bApplied == 1.
  m_bPerFrameETFlag = (in->FrameCnt > 1 && in->PreEV[0].bApplied == 1 && in->PreEV[1].bApplied == 1 &&
                       in->PreEV[2].bApplied == 1)
                          ? 1
                          : 0;
  const bool on = m_bAEAlgoLogEnable != 0;
  const bool lvIn = on && (hdr ? (AE_LV(5) || AE_LV(9)) : (AE_LV(5) || AE_LV(8) || AE_LV(9)));
  for (int i = 0; i < 3; ++i) {
    if (lvIn)
      platform_log_print('D', tag, "[%s] PreEV[%d] Exp:%d AFE:%d ISP:%d Flag:%d\n", fn, i,
                         in->PreEV[i].EvSetting.u4ExposureTime, in->PreEV[i].EvSetting.u4AfeGain,
                         in->PreEV[i].EvSetting.u4IspGain, in->PreEV[i].bApplied);
  }
  if (hdr ? lvIn : on)
    platform_log_print('D', tag, "[%s] CycleInfo CycleVD:%d ShtterDelay:%d GainDelay:%d ISPDelay:%d FrameCnt:%d\n", fn,
                       in->CycleVD, in->ShtterDelay, in->GainDelay, in->ISPDelay, in->FrameCnt);
  u4ISPGainDelay = in->ISPDelay;
  // The smaller of the gain and ISP delays, compared as signed values.
  MinGainDelay = static_cast<int32_t>(in->GainDelay) < static_cast<int32_t>(in->ISPDelay)
                     ? static_cast<int32_t>(in->GainDelay)
                     : static_cast<int32_t>(in->ISPDelay);
  const uint32_t d = in->ShtterDelay;
  // Entries d, d-1 and d-2 must all exist.
  if (m_bPerFrameETFlag == 1 && d != 2) {
    platform_log_print('E', tag, "Err: %5d: [%s] shutter delay %u leaves the PreEV entries, per-frame input ignored\n",
                       __LINE__, fn, d);
    m_bPerFrameETFlag = 0;
  }
  if (m_bPerFrameETFlag == 1) {
    // With d == 2, entry 2 is the exposure acting now, entry 0 the one acting next, and entry 1
    // the one already applied.
    CurActExp = in->PreEV[d].EvSetting.u4ExposureTime;
    CurActAfe = in->PreEV[d].EvSetting.u4AfeGain;
    NextActExp = in->PreEV[d - 2].EvSetting.u4ExposureTime;
    NextActAfe = in->PreEV[d - 2].EvSetting.u4AfeGain;
    CurAplAfe = in->PreEV[d - 1].EvSetting.u4AfeGain;
    m_u4PrevAplExp = in->PreEV[1].EvSetting.u4ExposureTime;
    m_u4PrevAplAfe = in->PreEV[1].EvSetting.u4AfeGain;
    // With an ISP delay of 1, PreEV[0]'s ISP gain is kept as the delayed gain and the previous
    // applied ISP gain comes from PreEV[2]. Otherwise it comes from PreEV[1].
    if (in->ISPDelay == 1) m_u4DelayedIsp = in->PreEV[0].EvSetting.u4IspGain;
    m_u4PrevAplIsp = in->ISPDelay == 1 ? in->PreEV[2].EvSetting.u4IspGain : in->PreEV[1].EvSetting.u4IspGain;
  }
  const bool pf = m_bPerFrameETFlag == 1;
  // The logged indices read 0 whenever per-frame input is off.
  if (hdr ? on : lvIn)
    platform_log_print('D', tag,
                       "[%s] m_bPerFrameETFlag:%d CurActExp:%d NextActExp:%d CurActExpIdx:%d NextActExpIdx:%d "
                       "MinGainDelay:%d CurActAfe:%d NextActAfe:%d CurAplExpIdx:%d CurAplAfe:%d u4ISPGainDelay:%d\n",
                       fn, m_bPerFrameETFlag, CurActExp, NextActExp, pf ? static_cast<int>(d) : 0,
                       pf ? static_cast<int>(d) - 2 : 0, MinGainDelay, CurActAfe, NextActAfe,
                       pf ? static_cast<int>(d) - 1 : 0, CurAplAfe, in->ISPDelay);
}

bool AeAlgoIp::isFaceMode() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t localSizeCheck = t.uword(tw::kLocalSizeCheck);
  const uint32_t keepMaxCnt = t.uword(tw::kKeepMaxCnt);
  // Face mode holds while a face luminance exists and either the size check is off or the gate is
  // set. After the face is lost, it stays on while the face frame count exceeds keepMaxCnt and the
  // lost count has not passed it.
  return (m_u4FDY != 0 && (localSizeCheck == 0 || m_bFaceModeGate != 0)) ||
         (m_u4FDY == 0 && FaceFrmCnt > keepMaxCnt && m_u4FaceLostCount <= keepMaxCnt);
}

// Values above 1023 read the last entry, so every y ≥ 1023 maps to the same log.
int32_t AeAlgoIp::Lum(uint32_t y) const { return static_cast<int32_t>(LumLog2x1000[y > 1023 ? 1023 : y]); }

int AeAlgoIp::getAppMode() {
  // Priority is metering (3), then face (2), then exact convergence (1), then preview (0). These
  // codes choose the ratio table and the convergence test.
  if (m_bAEMeteringEnable == 1) return 3;
  if (isFaceMode()) return 2;
  if (m_bExactConvergeMode == 1) return 1;
  return 0;
}

void AeAlgoIp::getMovingRatioTbl() {
  const int mode = getAppMode();
  // The per-object tables count only when all four have a nonzero entry 1. Otherwise every mode
  // falls back to its constant table.
  const bool own = m_i4PreviewMovingRatio[1] != 0 && m_i4ExactMovingRatio[1] != 0 && m_i4FaceMovingRatio[1] != 0 &&
                   m_i4MeteringMovingRatio[1] != 0;
  if (!own) AE_LOGE("No AE match ratio table, Mode: %d \n", mode);
  switch (mode) {
    case 3: {
      const Tuning t = tuning(m_pAETuning);
      // Smoothing for metering needs a nonzero meter luminance and the tuning's smoothing switch.
      // Without both, the metering table is used.
      if (m_u4MeterY != 0 && t.word(tw::kMeterSmoothEnByte / 4) == 1) {
        // The tuning's own table lives inside the caller's record.
        if (m_pAETuning != nullptr && t.word(tw::kOwnMovingRatioByte / 4 + 1) != 0) {
          // A copy of the tuning's own table: the record is read by typed words only.
          for (size_t i = 0; i < 8; ++i) m_i4TuningMovingRatio[i] = t.word(tw::kOwnMovingRatioByte / 4 + i);
          m_pMovingRatioTbl = m_i4TuningMovingRatio;
        } else {
          m_pMovingRatioTbl = kTuningFallbackMeterTbl;
        }
      } else {
        m_pMovingRatioTbl = own ? m_i4MeteringMovingRatio : kMeteringTbl;
      }
      break;
    }
    case 2:
      m_pMovingRatioTbl = own ? m_i4FaceMovingRatio : kFaceTbl;
      break;
    case 1:
      m_pMovingRatioTbl = own ? m_i4ExactMovingRatio : kExactTbl;
      break;
    default:
      m_pMovingRatioTbl = own ? m_i4PreviewMovingRatio : kPreviewTbl;
      break;
  }
}

}  // namespace NS3A

// Linear interpolation clamped to [Y1, Y2] at the ends. If X1 == X2, the first clamp returns Y2
// before any division, and X2 < X1 logs and returns 0.
int OneSegIntp(int X1, int X2, int Y1, int Y2, int X) {
  if (X2 < X1) {
    platform_log_print('E', AE_TAG, "Err: %5d: [%s] X2 should be monotonically larger than X1!! X1/X2: %lld/%lld", 198,
                       "OneSegIntp", static_cast<long long>(X1), static_cast<long long>(X2));
    return 0;
  }
  if (X >= X2) return Y2;
  if (X <= X1) return Y1;
  const int64_t D = static_cast<int64_t>(X2) - X1;
  const int64_t dx = static_cast<int64_t>(X) - X1;
  // Both Y values lie in 0..31, so the step is taken in 1/256 units and rounded to nearest. For
  // example, X1=0, X2=10, Y1=0, Y2=1, X=4 gives r=(1024+5)/10=102, then (102+128)>>8=0.
  if (static_cast<uint32_t>(Y1 | Y2) <= 31u) {
    const int64_t r = ((static_cast<int64_t>(Y2) * 256 - static_cast<int64_t>(Y1) * 256) * dx + D / 2) / D;
    return static_cast<int>((r + static_cast<int64_t>(Y1) * 256 + 128) >> 8);
  }
  // Rounded integer slope plus Y1. For example, X1=0, X2=10, Y1=100, Y2=200, X=3 gives
  // (300+5)/10+100=130. A negative slope truncates toward zero.
  return static_cast<int>(((static_cast<int64_t>(Y2) - Y1) * dx + D / 2) / D + Y1);
}

// X must be ascending with n points, and x outside the range returns the end values. For example,
// X={0,10,20}, Y={0,100,300}, x=15 stops at i=2 and gives OneSegIntp(10,20,100,300,15)=200.
int NSegIntp(int* X, int* Y, int x, unsigned int n) {
  if (X == nullptr || Y == nullptr || n == 0) return 0;
  if (X[0] >= x) return Y[0];
  if (X[n - 1] <= x) return Y[n - 1];
  unsigned int i = 1;
  while (i < n && X[i] <= x) ++i;
  return OneSegIntp(X[i - 1], X[i], Y[i - 1], Y[i], x);
}
