/*
 * Runs one sensor device's gamma curve engine. GmaCoreSetEnvInfo loads the tuning and
 * 10-bit-decodes four base curves, and GmaCoreSetProcInfo stores each frame's AE data.
 * GmaCoreProcess then outputs either tuning table 0 unchanged or, in adaptive mode, a blended
 * curve, and records an EXIF word block. The adaptive path rebuilds the AE histogram and reduces
 * it to a dark share and a dark mean. Those values and scene LV become percent weights by table
 * lookup, and the weights blend the bases into m_i4TargetGM. m_i4SynGM follows that target, either
 * at once or smoothed, and is the curve that results report.
 */
#include "gma_core.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <cstdint>

#include "checked_math.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

namespace {

const char kTag[] = "gma_core";
const int32_t kPlatformId = 0x47010001;
const int32_t kExifVersion = 20180203;
// Cap on the histogram total; 100 times it (2,400,000,000) still fits in uint32, which getHistInfo
// relies on when forming the dark share.
const uint32_t kHistTotalMax = 24000000u;

// Usable only inside member functions, since it reads m_i4DbgEnable; the do/while makes it a
// single statement after an if.
#define GMA_DBG(...)                                            \
  do {                                                          \
    if (m_i4DbgEnable) platform_log_print('D', kTag, __VA_ARGS__); \
  } while (0)

using camera_math::SaturatingCast;
using camera_math::SaturatingTruncate;

// Clamps in 64 bits first, so the narrowing cast never wraps; every caller shown passes lo <= hi.
int32_t Clamp32(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// Exposure ratio in use: 1.0 when unset, else within 196..4095.
int32_t ClampEVRatio(int32_t r) {
  // 1024 is unity on the 1/1024 scale that the >> 10 in HistogramRebuild and getHistInfo divides
  // back out.
  if (r == 0) return 1024;
  return Clamp32(r, 196, 4095);
}

// Weight (percent, rounded) at position `pos` of a table whose entry k sits at
// k * step; lo and hi are the entries around pos.
int32_t TableWeight(const int32_t* tbl, int32_t lo, int32_t hi, int32_t pos, int32_t step) {
  // Linear interpolation from tbl[lo] toward tbl[hi]; with hi == lo (a clamped end) the entry
  // itself is returned. E.g. tbl[3]=40, tbl[4]=60, pos=35, step=10: dx=5, dy=20, w=40+5*20/10=50.
  float w = static_cast<float>(tbl[lo]);
  if (hi != lo) {
    float dx = static_cast<float>(static_cast<int64_t>(pos) - static_cast<int64_t>(lo) * step);
    float dy = static_cast<float>(tbl[hi]) - static_cast<float>(tbl[lo]);
    w += dx * dy / static_cast<float>(step * (hi - lo));
  }
  // Adding 0.5 before truncation rounds non-negative weights to the nearest integer.
  return SaturatingTruncate<int32_t>(static_cast<double>(w) + 0.5);
}

// (a * wa + b * (100 - wa) + 50) / 100, formed in 64 bits.
int32_t Blend100(int32_t a, int32_t wa, int32_t b) {
  // E.g. a=200, wa=30, b=100: 6000+7000+50=13050, and /100 gives 130. The +50 rounds non-negative
  // sums half up; 64-bit terms keep products of two int32 values from overflowing.
  int64_t n = static_cast<int64_t>(a) * wa + static_cast<int64_t>(100 - static_cast<int64_t>(wa)) * b + 50;
  return SaturatingCast<int32_t>(n / 100);
}

}  // namespace

#include "gma_tables.inc"

// Each device gets its own function-local static, built on first request and kept until program
// exit; C++ runs that construction once even if first calls race. Any other device value yields
// null.
GmaCore* GmaCore::getInstance(eGMASensorDev_T dev) {
  switch (dev) {
    case GMA_SENSOR_DEV_MAIN: {
      static GmaCoreDev<GMA_SENSOR_DEV_MAIN> obj;
      return &obj;
    }
    case GMA_SENSOR_DEV_SUB: {
      static GmaCoreDev<GMA_SENSOR_DEV_SUB> obj;
      return &obj;
    }
    case GMA_SENSOR_DEV_MAIN_2: {
      static GmaCoreDev<GMA_SENSOR_DEV_MAIN_2> obj;
      return &obj;
    }
    case GMA_SENSOR_DEV_SUB_2: {
      static GmaCoreDev<GMA_SENSOR_DEV_SUB_2> obj;
      return &obj;
    }
    default:
      return nullptr;
  }
}

// m_i4EVRatio starts at unity (1024) and m_i4LowContrastBins at 8 until the first histogram
// rebuild recomputes them.
GmaCore::GmaCore(eGMASensorDev_T dev)
    : m_eSensorDev(dev),
      m_u4HistTotal(0),
      m_i4DbgEnable(0),
      m_bSmoothEnable(1),
      m_bFaceEnable(1),
      m_bFaceApplied(0),
      m_bFirstRun(1),
      m_bEnvUpdated(0),
      m_i4LowContrastBins(8),
      m_i4EVRatio(1024),
      m_i4Contrast(0),
      m_i4ContrastIdxL(0),
      m_i4ContrastIdxH(0),
      m_i4ContrastWeight(0),
      m_i4EVContrastY(0),
      m_i4NightContrastIdxL(0),
      m_i4NightContrastIdxH(0),
      m_i4NightContrastWeight(0),
      m_i4LVIdxL(0),
      m_i4LVIdxH(0),
      m_i4LVWeight(0),
      m_i4NightLVWeight(0) {
  platform_log_print('D', kTag, "[%s] constructor, sensor dev:%d\n", "GmaCore", static_cast<int>(dev));
  memset(&m_rEnv, 0, sizeof(m_rEnv));
  memset(&m_rProc, 0, sizeof(m_rProc));
  memset(&m_rResult, 0, sizeof(m_rResult));
  memset(&m_rExif, 0, sizeof(m_rExif));
  memset(m_u4Hist, 0, sizeof(m_u4Hist));
  // Seeds every curve buffer with the default curve and arms m_bFirstRun, so the first adaptive
  // environment load reseeds m_i4SynGM.
  ResetCurves();
}

GmaCore::~GmaCore() { platform_log_print('D', kTag, "[%s] destructor\n", "~GmaCore"); }

void GmaCore::destroyInstance(QVNGma* /*obj*/) {}

// Shared by construction, reset and exit: it discards decoded tuning and smoothing state but
// leaves m_rEnv and m_rProc as they are, so the next adaptive GmaCoreSetEnvInfo starts m_i4SynGM
// from table 0 again.
void GmaCore::ResetCurves() {
  memcpy(m_i4GMBase0, m_i4DefGmaBase0, sizeof(m_i4GMBase0));
  memcpy(m_i4GMBase1, m_i4DefGmaBase0, sizeof(m_i4GMBase1));
  memcpy(m_i4GMBase2, m_i4DefGmaBase0, sizeof(m_i4GMBase2));
  memcpy(m_i4GMBase3, m_i4DefGmaBase0, sizeof(m_i4GMBase3));
  memcpy(m_i4GMBase1Src, m_i4DefGmaBase0, sizeof(m_i4GMBase1Src));
  memcpy(m_i4TargetGM, m_i4DefGmaBase0, sizeof(m_i4TargetGM));
  memcpy(m_i4SynGM, m_i4DefGmaBase0, sizeof(m_i4SynGM));
  m_bFirstRun = 1;
}

// Rejects a null block or an eGMAMode of 2 or more before anything is copied; on success it acts
// like a SET_ENV_INFO feature call.
QVN_ALGO_STATUS_ENUM GmaCore::GmaInit(void* initData, void* /*reserved*/) {
  if (initData == nullptr) {
    platform_log_print('D', kTag, "[%s] NULL Init data!\n", "GmaInit");
    return E_QVN_INVALID_PARAM;
  }
  const auto* env = static_cast<const QVN_GMA_ENV_INFO_STRUCT*>(initData);
  if (static_cast<int32_t>(env->eGMAMode) >= 2) {
    platform_log_print('D', kTag, "[%s][Error] Do not support GMAMode:%d \n", "GmaInit",
                       static_cast<int>(env->eGMAMode));
    return E_QVN_INVALID_PARAM;
  }
  GmaCoreSetEnvInfo(env);
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM GmaCore::GmaMain() {
  GmaCoreProcess();
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM GmaCore::GmaExit() {
  GmaCoreExit();
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM GmaCore::GmaReset() {
  GmaCoreReset();
  return S_QVN_OK;
}

void GmaCore::GmaCoreReset() { ResetCurves(); }

void GmaCore::GmaCoreExit() { ResetCurves(); }

// Each feature checks only the pointer it reads or writes. The four CONFIG features read one int32
// from `in` and write it straight into m_rEnv. DECODE and ENCODE need both buffers to hold
// GMA_CURVE_SIZE entries, and unknown ids return E_QVN_UNSUPPORTED_FEATURE.
QVN_ALGO_STATUS_ENUM GmaCore::GmaFeatureCtrl(unsigned int featureId, void* in, void* out) {
  static const char kFn[] = "GmaFeatureCtrl";
  switch (featureId) {
    case QVNGMA_FEATURE_SET_ENV_INFO:
      GMA_DBG("[%s][QVNGMA_FEATURE_SET_ENV_INFO] \n", kFn);
      if (in == nullptr) return E_QVN_INVALID_PARAM;
      GmaCoreSetEnvInfo(static_cast<const QVN_GMA_ENV_INFO_STRUCT*>(in));
      return S_QVN_OK;
    case QVNGMA_FEATURE_SET_PROC_INFO:
      GMA_DBG("[%s][QVNGMA_FEATURE_SET_PROC_INFO] \n", kFn);
      if (in == nullptr) return E_QVN_INVALID_PARAM;
      GmaCoreSetProcInfo(static_cast<const QVN_GMA_PROC_INFO_STRUCT*>(in));
      return S_QVN_OK;
    case QVNGMA_FEATURE_GET_RESULT:
      GMA_DBG("[%s][QVNGMA_FEATURE_GET_RESULT] \n", kFn);
      if (out == nullptr) return E_QVN_INVALID_PARAM;
      GmaCoreGetResult(static_cast<QVN_GMA_RESULT_INFO_STRUCT*>(out));
      return S_QVN_OK;
    case QVNGMA_FEATURE_GET_EXIF:
      GMA_DBG("[%s][QVNGMA_FEATURE_GET_EXIF] \n", kFn);
      if (out == nullptr) return E_QVN_INVALID_PARAM;
      GmaCoreGetEXIF(static_cast<QVN_GMA_EXIF_INFO_STRUCT*>(out));
      return S_QVN_OK;
    case QVNGMA_FEATURE_CONFIG_SMOOTH:
    case QVNGMA_FEATURE_CONFIG_FLARE:
    case QVNGMA_FEATURE_CONFIG_ENHANCE_FACTOR:
    case QVNGMA_FEATURE_CONFIG_MODE: {
      if (in == nullptr) return E_QVN_INVALID_PARAM;
      const int32_t v = *static_cast<const int32_t*>(in);
      if (featureId == QVNGMA_FEATURE_CONFIG_SMOOTH) {
        GMA_DBG("[%s][QVNGMA_FEATURE_CONFIG_SMOOTH] %d\n", kFn, static_cast<int>(v));
        GmaCoreConfigSmooth(v);
      } else if (featureId == QVNGMA_FEATURE_CONFIG_FLARE) {
        GMA_DBG("[%s][QVNGMA_FEATURE_CONFIG_FLARE] %d\n", kFn, static_cast<int>(v));
        GmaCoreConfigFlare(v);
      } else if (featureId == QVNGMA_FEATURE_CONFIG_ENHANCE_FACTOR) {
        GMA_DBG("[%s][QVNGMA_FEATURE_CONFIG_ENHANCE_FACTOR] %d\n", kFn, static_cast<int>(v));
        GmaCoreConfigEnhanceFactor(v);
      } else {
        GMA_DBG("[%s][QVNGMA_FEATURE_CONFIG_MODE] %d\n", kFn, static_cast<int>(v));
        GmaCoreConfigMode(v);
      }
      return S_QVN_OK;
    }
    case QVNGMA_FEATURE_GET_DECODEDATA:
      GMA_DBG("[%s][QVNGMA_FEATURE_GET_DECODEDATA] \n", kFn);
      if (in == nullptr || out == nullptr) return E_QVN_INVALID_PARAM;
      GmaFormatDecode(static_cast<const int32_t*>(in), static_cast<int32_t*>(out));
      return S_QVN_OK;
    case QVNGMA_FEATURE_GET_ENCODEDATA:
      GMA_DBG("[%s][QVNGMA_FEATURE_GET_ENCODEDATA] \n", kFn);
      if (in == nullptr || out == nullptr) return E_QVN_INVALID_PARAM;
      GmaFormatEncode(static_cast<const int32_t*>(in), static_cast<int32_t*>(out));
      return S_QVN_OK;
    default:
      return E_QVN_UNSUPPORTED_FEATURE;
  }
}

// Copies out the whole result struct as the last process call left it; before any process call it
// is all zero.
void GmaCore::GmaCoreGetResult(QVN_GMA_RESULT_INFO_STRUCT* out) const { memcpy(out, &m_rResult, sizeof(m_rResult)); }

void GmaCore::GmaCoreGetEXIF(QVN_GMA_EXIF_INFO_STRUCT* out) const { memcpy(out, &m_rExif, sizeof(m_rExif)); }

// These four setters write m_rEnv directly, and the next GmaCoreSetEnvInfo copies a whole new
// environment over them. They do not set m_bEnvUpdated, so they force no recompute.
void GmaCore::GmaCoreConfigSmooth(int32_t enable) { m_rEnv.GmaSmooth.Enable = enable; }

void GmaCore::GmaCoreConfigFlare(int32_t enable) { m_rEnv.rGMAFlare.Enable = enable; }

// Setting this does not reshape m_i4GMBase1 by itself; GmaCurveSynthesis runs only inside
// GmaCoreSetEnvInfo.
void GmaCore::GmaCoreConfigEnhanceFactor(int32_t enable) { m_rEnv.rGMACurve.Enable = enable; }

void GmaCore::GmaCoreConfigMode(int32_t mode) { m_rEnv.eGMAMode = static_cast<GMA_MODE_T>(mode); }

void GmaCore::GmaFormatDecode(const int32_t* in, int32_t* out) {
  // Keeps the low 10 bits of each entry, so outputs land in 0..1023; e.g. 1030 becomes 6.
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) out[i] = in[i] & 0x3FF;
}

void GmaCore::GmaFormatEncode(const int32_t* in, int32_t* out) {
  // Copies each entry unchanged.
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) out[i] = in[i];
}

void GmaCore::GmaCoreSetEnvInfo(const QVN_GMA_ENV_INFO_STRUCT* env) {
  static const char kFn[] = "GmaCoreSetEnvInfo";
  // Copies the whole environment, replacing any values the CONFIG features set earlier.
  memcpy(&m_rEnv, env, sizeof(m_rEnv));
  if (m_i4DbgEnable) {
    const int32_t* tbls[4] = {m_rEnv.NVRAMTbl0, m_rEnv.NVRAMTbl1, m_rEnv.NVRAMTbl2, m_rEnv.NVRAMTbl3};
    static const char* const kFmt[4] = {"[%s] NVRAMTbl0[%d]:%d\n", "[%s] NVRAMTbl1[%d]:%d\n",
                                        "[%s] NVRAMTbl2[%d]:%d\n", "[%s] NVRAMTbl3[%d]:%d\n"};
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        platform_log_print('D', kTag, kFmt[t], kFn, i, static_cast<int>(tbls[t][i]));
#pragma GCC diagnostic pop
      }
    }
    platform_log_print('D', kTag, "[%s] eGMAMode:%d\n", kFn, static_cast<int>(m_rEnv.eGMAMode));
    platform_log_print('D', kTag, "[%s] i4LowContrastThr:%d\n", kFn, static_cast<int>(m_rEnv.i4LowContrastThr));
    platform_log_print('D', kTag, "[%s] i4LowContrastRatio:%d\n", kFn, static_cast<int>(m_rEnv.i4LowContrastRatio));
    platform_log_print('D', kTag, "[%s] i4LowContrastSeg:%d\n", kFn, static_cast<int>(m_rEnv.i4LowContrastSeg));
    for (int i = 0; i < GMA_CONTRAST_TBL_SIZE; ++i)
      platform_log_print('D', kTag, "[%s] ContrastTbl[%d]:%d\n", kFn, i, static_cast<int>(m_rEnv.ContrastTbl[i]));
    for (int i = 0; i < GMA_LV_TBL_SIZE; ++i)
      platform_log_print('D', kTag, "[%s] LVTbl[%d]:%d\n", kFn, i, static_cast<int>(m_rEnv.LVTbl[i]));
    platform_log_print('D', kTag, "[%s] GmaSmooth.Enable:%d, i4WaitAEStable:%d, i4Speed:%d\n", kFn,
                       static_cast<int>(m_rEnv.GmaSmooth.Enable), static_cast<int>(m_rEnv.GmaSmooth.i4WaitAEStable),
                       static_cast<int>(m_rEnv.GmaSmooth.i4Speed));
    const GMA_CURVE_T& c = m_rEnv.rGMACurve;
    platform_log_print('D', kTag,
                       "[%s] rGMACurve.Enable:%d, CenterPt:%d, LowPercent:%d, LowCurve:%d, HighCurve:%d, "
                       "HighPercent:%d, SlopeH:%d, SlopeL:%d\n",
                       kFn, static_cast<int>(c.Enable), static_cast<int>(c.CenterPt), static_cast<int>(c.LowPercent),
                       static_cast<int>(c.LowCurve), static_cast<int>(c.HighCurve), static_cast<int>(c.HighPercent),
                       static_cast<int>(c.SlopeH), static_cast<int>(c.SlopeL));
    platform_log_print('D', kTag, "[%s] rGMAFlare.Enable:%d\n", kFn, static_cast<int>(m_rEnv.rGMAFlare.Enable));
  }

  if (m_rEnv.eGMAMode == GMA_MODE_ADAPTIVE) {
    // Only the first load after construction or reset seeds m_i4SynGM from table 0; later loads
    // leave it alone, so the output keeps moving from where it is.
    if (m_bFirstRun) {
      GmaFormatDecode(m_rEnv.NVRAMTbl0, m_i4SynGM);
      m_bFirstRun = 0;
    }
    GmaFormatDecode(m_rEnv.NVRAMTbl0, m_i4GMBase0);
    GmaFormatDecode(m_rEnv.NVRAMTbl1, m_i4GMBase1);
    GmaFormatDecode(m_rEnv.NVRAMTbl2, m_i4GMBase2);
    GmaFormatDecode(m_rEnv.NVRAMTbl3, m_i4GMBase3);
    // Keeps an unreshaped copy, so GmaCurveSynthesis always starts from decoded table 1 and not
    // from its own earlier output.
    memcpy(m_i4GMBase1Src, m_i4GMBase1, sizeof(m_i4GMBase1Src));
    if (m_rEnv.rGMACurve.Enable == 1) GmaCurveSynthesis();
  } else {
    // Outside adaptive mode m_i4SynGM is replaced on every load, while FixedGAMMA reports raw
    // table 0 rather than this decoded copy.
    GmaFormatDecode(m_rEnv.NVRAMTbl0, m_i4SynGM);
  }
  // Forces the next AdaptiveGAMMA to rebuild the histogram and the blend, even when AE is stable.
  m_bEnvUpdated = 1;
}

void GmaCore::GmaCoreSetProcInfo(const QVN_GMA_PROC_INFO_STRUCT* proc) {
  // The debug property is re-read on every call, so logging can be switched at runtime; every
  // GMA_DBG reads this value.
  m_i4DbgEnable = property_get_int("debug.gma.core.enable", 0);
  memcpy(&m_rProc, proc, sizeof(m_rProc));
  GMA_DBG("[%s] m_bSmoothEnable:%d, eGMAMode:%d, CurveEn:%d, CurveRatio:%d\n", "GmaCoreSetProcInfo",
          static_cast<int>(m_bSmoothEnable), static_cast<int>(m_rEnv.eGMAMode),
          static_cast<int>(m_rEnv.rGMACurve.Enable), static_cast<int>(m_rEnv.rGMACurve.LowCurve));
  if (m_i4DbgEnable) {
    for (int i = 0; i < GMA_CURVE_SIZE - 1; ++i)
      platform_log_print('D', kTag, "[%s] CurrGMA[%d]:%d\n", "GmaCoreSetProcInfo", i,
                         static_cast<int>(m_rProc.CurrGMA[i]));
  }
}

void GmaCore::GmaCoreProcess() {
  if (m_rEnv.eGMAMode == GMA_MODE_ADAPTIVE) {
    AdaptiveGAMMA();
  } else {
    FixedGAMMA();
  }
  if (m_i4DbgEnable) {
    for (int i = 0; i < GMA_CURVE_SIZE; ++i)
      platform_log_print('D', kTag, "Syn_GM[%d]:%d\n", i, static_cast<int>(m_i4SynGM[i]));
  }
  // EXIF is captured after the output so it records this call's weights; clearing m_bEnvUpdated
  // afterwards limits the forced recompute to one process call.
  backupGMAEXIF();
  m_bEnvUpdated = 0;
}

void GmaCore::FixedGAMMA() {
  GMA_DBG("[%s]\n", "FixedGAMMA");
  // Reports NVRAMTbl0 as stored, without the 10-bit mask.
  memcpy(m_rResult.i4Curve, m_rEnv.NVRAMTbl0, sizeof(m_rResult.i4Curve));
}

void GmaCore::DynamicGAMMA() {
  GMA_DBG("[%s]\n", "DynamicGAMMA");
  memcpy(m_rResult.i4Curve, m_rProc.CurrGMA, sizeof(m_rResult.i4Curve));
}

void GmaCore::AdaptiveGAMMA() {
  GMA_DBG("[%s]\n", "AdaptiveGAMMA");
  const GMA_AE_INFO_T& ae = m_rProc.rAEInfo;
  // With AE stable, no update flag and no new environment, the histogram statistics and
  // m_i4TargetGM from the last recompute are kept. The weights are still recomputed from those
  // kept statistics and the new LV, which feeds EXIF.
  const bool recompute = ae.bAEStable == 0 || ae.bGmaUpdate != 0 || m_bEnvUpdated != 0;

  if (recompute) {
    HistogramRebuild();
    getHistInfo();
  }

  // Dark share -> contrast weight.
  const int32_t c = m_i4Contrast;
  // Contrast is a percent, so c/10 selects table slots 0..10. E.g. c=37 gives lo=3, hi=4 and a
  // weight 7/10 of the way from ContrastTbl[3] to ContrastTbl[4]. At c=100 both indices are 10, so
  // the last entry is used.
  int32_t lo = c < -9 ? 0 : (c > 109 ? 10 : c / 10);
  int32_t hi = lo + 1 > 10 ? 10 : lo + 1;
  m_i4ContrastIdxL = lo;
  m_i4ContrastIdxH = hi;
  m_i4ContrastWeight = TableWeight(m_rEnv.ContrastTbl, lo, hi, c, 10);
  GMA_DBG("[%s] i4Contrast:%d, i4ContrastWeight:%d\n", "AdaptiveGAMMA", static_cast<int>(c),
          static_cast<int>(m_i4ContrastWeight));

  if (recompute) {
    const int32_t cw = m_i4ContrastWeight;
    for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
      GMA_DBG("GM0[%d]:%d, GM1[%d]:%d\n", i, static_cast<int>(m_i4GMBase0[i]), i, static_cast<int>(m_i4GMBase1[i]));
      // E.g. cw=30 takes 30% of m_i4GMBase1 and 70% of m_i4GMBase0 for each entry.
      m_i4TargetGM[i] = Blend100(m_i4GMBase1[i], cw, m_i4GMBase0[i]);
      GMA_DBG("C_GM[%d]:%d\n", i, static_cast<int>(m_i4TargetGM[i]));
    }
  }

  // Scene brightness -> brightness weight.  Below LV 0 the first entry holds.
  const int32_t lv = ae.i4LV_x10;
  // LV is in tenths: 125 gives lo=12, hi=13 and a weight halfway between LVTbl[12] and LVTbl[13];
  // 190 and above use LVTbl[19].
  lo = lv < -9 ? 0 : (lv > 199 ? 19 : lv / 10);
  hi = lo + 1 > 19 ? 19 : lo + 1;
  const int32_t lvPos = lv < 0 ? 0 : lv;
  m_i4LVIdxL = lo;
  m_i4LVIdxH = hi;
  m_i4LVWeight = TableWeight(m_rEnv.LVTbl, lo, hi, lvPos, 10);
  GMA_DBG("[%s] i4LV_x10:%d, i4LV:%d, i4LVWeight:%d\n", "AdaptiveGAMMA", static_cast<int>(lv), static_cast<int>(lv),
          static_cast<int>(m_i4LVWeight));

  if (recompute) {
    const int32_t lw = m_i4LVWeight;
    for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
      // Blends on top of the contrast result, so the LV weight sets how much of that result
      // survives against base 0.
      m_i4TargetGM[i] = Blend100(m_i4TargetGM[i], lw, m_i4GMBase0[i]);
      GMA_DBG("i4LVWeight:%d, GMBase0[%d]:%d, L_GM:%d\n", static_cast<int>(lw), i, static_cast<int>(m_i4GMBase0[i]),
              static_cast<int>(m_i4TargetGM[i]));
    }
  }

  // Dark mean -> night contrast weight.
  const int32_t y = m_i4EVContrastY;
  // Each night table slot spans i4LowContrastSeg*10 levels, held to 1..300, and the product is
  // formed in 64 bits. E.g. seg=3 gives a step of 30, and y=75 lands halfway between slots 2 and
  // 3.
  int64_t step = static_cast<int64_t>(m_rEnv.i4LowContrastSeg) * 10;
  if (m_rEnv.i4LowContrastSeg < 1) step = 1;
  if (step > 300) step = 300;
  const int32_t s = static_cast<int32_t>(step);
  lo = Clamp32(y / s, 0, 10);
  hi = lo + 1 > 10 ? 10 : lo + 1;
  m_i4NightContrastIdxL = lo;
  m_i4NightContrastIdxH = hi;
  m_i4NightContrastWeight = TableWeight(m_rEnv.NightContrastTbl, lo, hi, y, s);
  GMA_DBG("[%s] i4EVContrastY:%d, i4NightContrastWeight:%d\n", "AdaptiveGAMMA", static_cast<int>(y),
          static_cast<int>(m_i4NightContrastWeight));

  // Reuses the LV slots found above, this time on the night LV table.
  m_i4NightLVWeight = TableWeight(m_rEnv.NightLVTbl, m_i4LVIdxL, m_i4LVIdxH, lvPos, 10);
  GMA_DBG("[%s] i4LV_x10:%d, i4LV:%d, i4LVWeight:%d\n", "AdaptiveGAMMA", static_cast<int>(lv), static_cast<int>(lv),
          static_cast<int>(m_i4NightLVWeight));

  if (recompute) {
    // The night gain is the product of the two night weights as a percent. E.g. 80 and 50 give
    // (4000+50)/100=40, so 40% of base 2 enters the curve.
    const int64_t gain64 =
        (static_cast<int64_t>(m_i4NightLVWeight) * m_i4NightContrastWeight + 50) / 100;
    const int32_t g = SaturatingCast<int32_t>(gain64);
    for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
      m_i4TargetGM[i] = Blend100(m_i4GMBase2[i], g, m_i4TargetGM[i]);
      GMA_DBG("i4NightContrastWeight:%d, i4NightLVWeight:%d, i4NightFinalGain:%d, GMBase2[%d]:%d, L_GM[%d]:%d\n",
              static_cast<int>(m_i4NightContrastWeight), static_cast<int>(m_i4NightLVWeight), static_cast<int>(g), i,
              static_cast<int>(m_i4GMBase2[i]), i, static_cast<int>(m_i4TargetGM[i]));
    }
  }

  // Faces: the face curve replaces the blend.
  if (m_bFaceEnable && ae.FaceNum >= 1 && ae.FaceNum <= 9) {
    if (recompute) {
      for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
        // A weight of 100 with b=0 returns the m_i4GMBase3 entry itself when it is non-negative,
        // discarding the blend above.
        m_i4TargetGM[i] = Blend100(m_i4GMBase3[i], 100, 0);
        GMA_DBG("Face_GM[%d]:%d\n", i, static_cast<int>(m_i4TargetGM[i]));
      }
      m_bFaceApplied = 1;
      GMA_DBG("FaceGMAEnable = %d, Face Detected = %d, FaceNum: %d, FaceProb: %d\n", 1, 1,
              static_cast<int>(ae.FaceNum), 100);
    } else {
      // Without a recompute the target keeps whatever the last recompute made; m_bFaceApplied
      // reports only a face curve applied in this call.
      m_bFaceApplied = 0;
      if (m_i4DbgEnable) {
        for (int i = 0; i < GMA_CURVE_SIZE; ++i)
          platform_log_print('D', kTag, "Target_GM[%d]:%d\n", i, static_cast<int>(m_i4TargetGM[i]));
      }
      GMA_DBG("FaceGMAEnable = %d, Face Detected = %d, FaceNum: %d, FaceProb: %d\n", 1, 1,
              static_cast<int>(ae.FaceNum), static_cast<int>(ae.FaceProb));
    }
  } else {
    m_bFaceApplied = 0;
    GMA_DBG("FaceGMAEnable = %d, Face Detected = %d, FaceNum: %d, FaceProb: %d\n", 1, 0,
            static_cast<int>(ae.FaceNum), static_cast<int>(ae.FaceProb));
  }

  // Output: follow the target unless waiting for exposure to settle.
  if (m_rEnv.GmaSmooth.i4WaitAEStable == 0 || ae.bAEStable != 0) {
    if (m_rEnv.GmaSmooth.Enable != 0 && m_bSmoothEnable != 0) {
      GMA_DBG("[%s]\n", "SmoothGAMMA");
      SmoothGAMMA(m_i4TargetGM, m_i4SynGM, m_rEnv.GmaSmooth.i4Speed);
    } else {
      memcpy(m_i4SynGM, m_i4TargetGM, sizeof(m_i4SynGM));
    }
  }
  // The reported curve is m_i4SynGM, even when it was not moved in this call.
  memcpy(m_rResult.i4Curve, m_i4SynGM, sizeof(m_rResult.i4Curve));
}

void GmaCore::SmoothGAMMA(const int32_t* target, int32_t* current, int32_t speed) {
  // Each entry moves by speed/10 of its gap to the target, rounded. E.g. current 100, target 200,
  // speed 3 gives (300+1000+5)/10=130. A speed of 10 or more jumps straight to the target.
  const int64_t v = Clamp32(speed, 0, 10);
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) {
    const int64_t s = current[i];
    const int64_t d = (static_cast<int64_t>(target[i]) - s) * v;
    // A zero step leaves the entry untouched, so speed 0 never changes the curve.
    if (d == 0) continue;
    int64_t n = d + 10 * s;
    n = n < 10 ? n - 5 : n + 5;
    current[i] = SaturatingCast<int32_t>(n / 10);
  }
}

// x is clamped to the range between x0 and x1, so the result never extrapolates, and equal ends
// return y0. E.g. (3, 0, 10, 0, 100): span 10, d=300, n=300, h=5, giving 305/10=30.
int32_t GmaCore::GMA_INTERPOLATE(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x0 == x1) return y0;
  const int64_t lo = x0 < x1 ? x0 : x1;
  const int64_t hi = x0 < x1 ? x1 : x0;
  const int64_t xc = x < lo ? lo : (x > hi ? hi : x);
  // Spans and rises of any ints reach 2^32: their products need 128 bits.
  // The quotient lies between y0 and y1 (rounded).
  const __int128 span = static_cast<int64_t>(x1) - x0;
  const __int128 d = static_cast<__int128>(xc - x0) * (static_cast<int64_t>(y1) - y0);
  if (d == 0) return y0;
  const __int128 n = span * y0 + d;
  __int128 h = span / 2;
  if (n / span < 1) h = -h;
  return SaturatingCast<int32_t>(static_cast<int64_t>((n + h) / span));
}

void GmaCore::HistogramRebuild() {
  const GMA_AE_INFO_T& ae = m_rProc.rAEInfo;
  // Starts from zero, so the top bins left empty by a flare shift stay 0.
  memset(m_u4Hist, 0, sizeof(m_u4Hist));
  m_u4HistTotal = 0;
  const int32_t offset = ae.i2FlareOffset;
  // Offsets beyond the histogram are held at its ends.
  const int32_t n = Clamp32(offset >> 4, 0, GMA_HIST_BINS - 1);

  uint64_t total = 0;
  if (m_rEnv.rGMAFlare.Enable == 0) {
    for (int k = 0; k < GMA_HIST_BINS; ++k) {
      m_u4Hist[k] = ae.u4Histogram[k];
      total += m_u4Hist[k];
    }
  } else {
    uint64_t merged = 0;
    // With flare on, bins 0..n collapse into bin 0 and the rest shift down n places. E.g. offset
    // 40 gives n=2: bin 0 = h0+h1+h2, bin 1 = h3, and the top 2 bins stay 0. A negative offset
    // gives n=0, which is a plain copy.
    for (int k = 0; k <= n; ++k) merged += ae.u4Histogram[k];
    m_u4Hist[0] = SaturatingCast<uint32_t>(merged);
    for (int k = 1; k <= GMA_HIST_BINS - 1 - n; ++k) m_u4Hist[k] = ae.u4Histogram[k + n];
    for (int k = 0; k < GMA_HIST_BINS; ++k) total += m_u4Hist[k];
  }
  // A floor of 1 keeps getHistInfo's divisions by the total defined for an empty histogram.
  if (total < 1) total = 1;
  if (total > kHistTotalMax) total = kHistTotalMax;
  m_u4HistTotal = static_cast<uint32_t>(total);

  m_i4EVRatio = ClampEVRatio(ae.i4EVRatio);
  GMA_DBG("[%s] FlareEn:%d, u4HistTotal:%d, i2FlareOffset:%d, i4FlareOffset:%d, rAEInfo.i4EVRatio:%d, i4EVRatio:%d\n",
          "HistogramRebuild", static_cast<int>(m_rEnv.rGMAFlare.Enable), static_cast<int>(m_u4HistTotal),
          static_cast<int>(offset), static_cast<int>(n), static_cast<int>(ae.i4EVRatio),
          static_cast<int>(m_i4EVRatio));
  // The dark range in bins scales with the exposure ratio: a threshold of 8 at ratio 2048 gives 16
  // bins.
  m_i4LowContrastBins =
      SaturatingCast<int32_t>((static_cast<int64_t>(m_rEnv.i4LowContrastThr) * m_i4EVRatio) >> 10);
}

void GmaCore::getHistInfo() {
  const uint32_t total = m_u4HistTotal;
  // Dark share in percent; the dark range never reaches past the histogram.
  const int32_t bins = m_i4LowContrastBins > GMA_HIST_BINS ? GMA_HIST_BINS : m_i4LowContrastBins;
  uint64_t dark = 0;
  for (int k = 0; k < bins; ++k) dark += m_u4Hist[k];
  uint32_t num;
  // E.g. 300 dark pixels out of 1000 give (30000+500)/1000=30. With no dark bins or pixels the
  // numerator is 100. Dark counts above kHistTotalMax use 100 times that cap, so num stays within
  // uint32.
  if (bins <= 0 || dark == 0) {
    num = 100;
  } else if (dark > kHistTotalMax) {
    num = 2400000000u;
  } else {
    num = static_cast<uint32_t>(100 * dark);
  }
  m_i4Contrast = static_cast<int32_t>((num + total / 2) / total);

  // Mean level of the darkest `i4LowContrastRatio` percent of the pixels.
  const int64_t threshold = static_cast<int64_t>(m_rEnv.i4LowContrastRatio) * total / 100;
  uint64_t count = 0;
  uint64_t wsum = 0;
  uint64_t mean = 0;
  bool reached = false;
  for (int k = 0; k < GMA_HIST_BINS; ++k) {
    const uint64_t weight = 10 + 20 * static_cast<uint64_t>(k);
    const uint64_t next = count + m_u4Hist[k];
    // The bin that reaches the threshold is left out of the mean. E.g. with threshold 100 and bins
    // 50, 40, 30 (weights 10, 30, 50), the third bin stops the walk and mean = (500+1200)/90 = 18.
    if (static_cast<int64_t>(next) >= threshold) {
      // next==0 means the threshold is 0 or below and no pixels have been seen, so this bin's own
      // weight is used. A first non-empty bin that reaches the threshold by itself gives 0.
      if (next == 0) {
        mean = weight;
      } else if (count != 0) {
        mean = wsum / count;
      } else {
        mean = 0;
      }
      reached = true;
      break;
    }
    count = next;
    wsum += static_cast<uint64_t>(m_u4Hist[k]) * weight;
  }
  // If the threshold is never reached, the raw weighted sum is kept rather than an average.
  if (!reached) mean = wsum;
  const int64_t r = ClampEVRatio(m_rProc.rAEInfo.i4EVRatio);
  // Scales the mean by the exposure ratio in 1/1024 units with rounding; at ratio 1024 the mean
  // passes through unchanged.
  const uint64_t y = (mean * static_cast<uint64_t>(r) + 512) >> 10;
  m_i4EVContrastY = SaturatingCast<int32_t>(y);
}

// Rebuilds m_i4GMBase1 from m_i4GMBase1Src by scaling each entry by y/x. y follows a curve through
// CenterPt, bent below it by LowCurve% and above it by HighCurve%, and at x = CenterPt, y = x, so
// that entry is unchanged. E.g. CenterPt 512, LowCurve 50, x 256: t=0.5, y=512*(1-0.25/1.0)=384,
// so a source value of 300 becomes 450. Entry 0 is never changed.
void GmaCore::GmaCurveSynthesis() {
  const GMA_CURVE_T& cv = m_rEnv.rGMACurve;
  GMA_DBG("[%s] i4LowPt:%d, i4LowCurve:%d, i4HighCurve:%d, i4SlopeL:%d, i4SlopeH:%d\n", "GmaCurveSynthesis",
          static_cast<int>(cv.CenterPt), static_cast<int>(cv.LowCurve), static_cast<int>(cv.HighCurve),
          static_cast<int>(cv.SlopeL), static_cast<int>(cv.SlopeH));
  if (cv.CenterPt <= 0) {
    // No centre to reshape around: the contrast curve stays as tuned.
    platform_log_print('D', kTag, "[%s] CenterPt:%d out of range, contrast curve kept\n", "GmaCurveSynthesis",
                       static_cast<int>(cv.CenterPt));
    return;
  }
  const float c = static_cast<float>(cv.CenterPt);
  const float L = static_cast<float>(cv.LowCurve) / 100.0f;
  const float H = static_cast<float>(cv.HighCurve) / 100.0f;
  for (int i = 1; i < GMA_CURVE_SIZE; ++i) {
    const int32_t xi = m_i4GmaSection[i];
    if (xi <= 0) continue;  // the carried 193rd entry has no input node
    const float x = static_cast<float>(xi);
    const float t = std::fabs(x - c) / c;
    float y;
    if (x < c) {
      y = c * (1.0f - L * t / (L + 1.0f - t));
    } else {
      y = c * (1.0f + H * t / (H + 1.0f + t));
    }
    const double v = static_cast<double>(y) * m_i4GMBase1Src[i] / x + 0.5;
    // A non-finite result, such as one from a zero denominator, keeps the source entry.
    m_i4GMBase1[i] = std::isfinite(v) ? SaturatingTruncate<int32_t>(v) : m_i4GMBase1Src[i];
  }
}

// Fills words 0..32 of the EXIF block in fixed slots, which GmaCoreGetEXIF copies out as is, so
// moving a slot changes what that index reports. Slots 2 and 4..6 hold fixed values, and slots 3
// and 29 hold the kPlatformId and kExifVersion constants. w[7] stores the raw AE ratio, not the
// clamped m_i4EVRatio.
void GmaCore::backupGMAEXIF() {
  const GMA_AE_INFO_T& ae = m_rProc.rAEInfo;
  int32_t* w = m_rExif.u4Value;
  w[0] = m_rEnv.eGMAMode;
  w[1] = m_bFaceApplied;
  w[2] = 0;
  w[3] = kPlatformId;
  w[4] = 1;
  w[5] = 1;
  w[6] = 1;
  w[7] = ae.i4EVRatio;
  w[8] = m_rEnv.i4LowContrastThr;
  w[9] = m_rEnv.i4LowContrastRatio;
  w[10] = m_rEnv.i4LowContrastSeg;
  w[11] = m_i4Contrast;
  w[12] = m_i4ContrastIdxL;
  w[13] = m_i4ContrastIdxH;
  w[14] = m_i4ContrastWeight;
  w[15] = m_i4EVContrastY;
  w[16] = m_i4NightContrastIdxL;
  w[17] = m_i4NightContrastIdxH;
  w[18] = m_i4NightContrastWeight;
  w[19] = ae.i4LV_x10;
  w[20] = m_i4LVIdxL;
  w[21] = m_i4LVIdxH;
  w[22] = m_i4LVWeight;
  w[23] = m_i4NightLVWeight;
  w[24] = m_rEnv.GmaSmooth.Enable;
  w[25] = m_rEnv.GmaSmooth.i4Speed;
  w[26] = m_rEnv.GmaSmooth.i4WaitAEStable;
  w[27] = m_rEnv.rGMACurve.Enable;
  w[28] = m_rEnv.rGMACurve.CenterPt;
  w[29] = kExifVersion;
  w[30] = m_rEnv.rGMACurve.SlopeL;
  w[31] = m_rEnv.rGMAFlare.Enable;
  w[32] = ae.i2FlareOffset;
}
