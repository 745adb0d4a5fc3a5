// Local-contrast object: factory, lifecycle, feature control and records.
#include "lce_core.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "lce_util.h"
#include "qvn_property.h"

using lce_util::kIdentityCurve;
using lce_util::kIdentitySlope;

namespace {

// Copies the identity curve into both the input and the output array, so each array must hold at
// least as many entries as kIdentityCurve.
void SetIdentity(int32_t* p, int32_t* o) {
  memcpy(p, kIdentityCurve, sizeof(kIdentityCurve));
  memcpy(o, kIdentityCurve, sizeof(kIdentityCurve));
}

}  // namespace

// Each of the four device values gets its own LceCoreDev instantiation. Because the allocation
// uses nothrow new, a failed allocation returns null just as an unknown device does.
LceCore* LceCore::getInstance(eLCESensorDev_T dev) {
  LceCore* obj = nullptr;
  switch (dev) {
    case LCE_SENSOR_DEV_MAIN:
      obj = new (std::nothrow) LceCoreDev<LCE_SENSOR_DEV_MAIN>(dev);
      break;
    case LCE_SENSOR_DEV_SUB:
      obj = new (std::nothrow) LceCoreDev<LCE_SENSOR_DEV_SUB>(dev);
      break;
    case LCE_SENSOR_DEV_MAIN_2:
      obj = new (std::nothrow) LceCoreDev<LCE_SENSOR_DEV_MAIN_2>(dev);
      break;
    case LCE_SENSOR_DEV_SUB_2:
      obj = new (std::nothrow) LceCoreDev<LCE_SENSOR_DEV_SUB_2>(dev);
      break;
    default:
      return nullptr;
  }
  if (obj == nullptr) return nullptr;
  LCE_LOG("[%s] LceCoreDev getInstance, address:%p, sensor dev:%d\n", "getInstance", static_cast<void*>(obj),
          static_cast<int>(dev));
  return obj;
}

// The object is deleted through its QVNLce pointer. The base LceCore::destroyInstance does
// nothing, so only these instantiations free memory.
template <eLCESensorDev_T N>
void LceCoreDev<N>::destroyInstance(QVNLce* obj) {
  LCE_LOG("[%s] LceCoreDev destructor \n", "destroyInstance");
  if (obj != nullptr) delete obj;
}

// These explicit instantiations are needed because the template's destroyInstance is defined only
// in this file, and getInstance names all four.
template class LceCoreDev<LCE_SENSOR_DEV_MAIN>;
template class LceCoreDev<LCE_SENSOR_DEV_SUB>;
template class LceCoreDev<LCE_SENSOR_DEV_MAIN_2>;
template class LceCoreDev<LCE_SENSOR_DEV_SUB_2>;

// The lce_hist arrays are module-wide, so constructing any object also clears the statistics that
// every other live object reads.
LceCore::LceCore(eLCESensorDev_T dev) {
  ResetCurves();
  memset(lce_hist::m_u4LCSLumaHist, 0, sizeof(lce_hist::m_u4LCSLumaHist));
  memset(lce_hist::m_u4Act30Hist, 0, sizeof(lce_hist::m_u4Act30Hist));
  memset(lce_hist::m_u4ActFlatHist, 0, sizeof(lce_hist::m_u4ActFlatHist));
  memset(lce_hist::u4AccuLCSLumaHist, 0, sizeof(lce_hist::u4AccuLCSLumaHist));
  memset(lce_hist::u4AccuReverseLCSLumaHist, 0, sizeof(lce_hist::u4AccuReverseLCSLumaHist));
  memset(lce_hist::m_u4LCSLumaHistGma, 0, sizeof(lce_hist::m_u4LCSLumaHistGma));
  memset(lce_hist::u4AccuLCSLumaHistGma, 0, sizeof(lce_hist::u4AccuLCSLumaHistGma));
  memset(lce_hist::m_u4AccuFlatHist, 0, sizeof(lce_hist::m_u4AccuFlatHist));
  LCE_LOG("[%s] constructor, sensor dev:%d\n", "LceCore", static_cast<int>(dev));
}

LceCore::~LceCore() { LCE_LOG("[%s] destructor\n", "~LceCore"); }

void LceCore::destroyInstance(QVNLce* /*obj*/) {}

// Sets both the target and the published record to the identity curve and slope. Clearing the
// cycle watch stops a hold or a stored cycle curve from outliving a reset.
void LceCore::ResetCurves() {
  for (QVN_LCE_RESULT_INFO_STRUCT* r : {&m_rTargetInfo, &m_rResultInfo}) {
    SetIdentity(r->TC_P, r->TC_O);
    r->CenSlopeMax = kIdentitySlope;
    r->CenSlopeMin = kIdentitySlope;
    SetIdentity(r->DCE_TC_P, r->DCE_TC_O);
  }
  m_rCycleWatch = CurveCycleWatch{};
}

// This takes the same path as QVNLCE_FEATURE_SET_ENV_INFO. A null record is rejected before it is
// dereferenced.
QVN_ALGO_STATUS_ENUM LceCore::LceInit(void* pInitData, void* /*pReserved*/) {
  if (pInitData == nullptr) {
    LCE_LOG("[%s] NULL Init data!\n", "LceInit");
    return E_QVN_INVALID_PARAM;
  }
  return LceCoreSetEnvInfo(*static_cast<const QVN_LCE_ENV_INFO_STRUCT*>(pInitData));
}

QVN_ALGO_STATUS_ENUM LceCore::LceMain() { return LceCoreProcess(); }

QVN_ALGO_STATUS_ENUM LceCore::LceExit() { return LceCoreExit(); }

QVN_ALGO_STATUS_ENUM LceCore::LceReset() { return LceCoreReset(); }

// Only the curves are reset. The tuning record, frame record and face parameters keep their last
// values.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreReset() {
  ResetCurves();
  return S_QVN_OK;
}

// Exit does the same work as a reset. Nothing is freed here.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreExit() {
  ResetCurves();
  return S_QVN_OK;
}

// Set cases read pIn and get cases write pOut. Each is checked for null before it is cast to the
// record type that its feature id implies.
QVN_ALGO_STATUS_ENUM LceCore::LceFeatureCtrl(uint32_t featureId, void* pIn, void* pOut) {
  static const char kFn[] = "LceFeatureCtrl";
  switch (featureId) {
    case QVNLCE_FEATURE_SET_ENV_INFO:
      if (pIn == nullptr) {
        LCE_LOG("[%s]***************[QVNLCE_FEATURE_SET_ENV_INFO] NULL!**********\n", kFn);
        return E_QVN_INVALID_PARAM;
      }
      LCE_DBG("[%s][QVNLCE_FEATURE_SET_ENV_INFO] \n", kFn);
      return LceCoreSetEnvInfo(*static_cast<const QVN_LCE_ENV_INFO_STRUCT*>(pIn));
    case QVNLCE_FEATURE_SET_PROC_INFO:
      if (pIn == nullptr) return E_QVN_INVALID_PARAM;
      LCE_DBG("[%s][QVNLCE_FEATURE_SET_PROC_INFO] \n", kFn);
      return LceCoreSetProcInfo(*static_cast<const QVN_LCE_PROC_INFO_STRUCT*>(pIn));
    case QVNLCE_FEATURE_GET_RESULT:
      LCE_DBG("[%s][QVNLCE_FEATURE_GET_RESULT] \n", kFn);
      if (pOut == nullptr) {
        LCE_LOG("[%s][QVNLCE_FEATURE_GET_RESULT] NULL output!\n", kFn);
        return E_QVN_INVALID_PARAM;
      }
      // Copies m_rResultInfo, the published curve, not the target curve.
      return LceCoreGetResult(*static_cast<QVN_LCE_RESULT_INFO_STRUCT*>(pOut));
    case QVNLCE_FEATURE_GET_EXIF:
      LCE_DBG("[%s][QVNLCE_FEATURE_GET_EXIF] \n", kFn);
      if (pOut == nullptr) {
        LCE_LOG("[%s][QVNLCE_FEATURE_GET_EXIF] NULL output!\n", kFn);
        return E_QVN_INVALID_PARAM;
      }
      return LceCoreGetEXIF(*static_cast<QVN_LCE_EXIF_INFO_STRUCT*>(pOut));
    case QVNLCE_FEATURE_CONFIG_SMOOTH:
    case QVNLCE_FEATURE_CONFIG_FLARE:
    // These cases do not call the LceCoreConfig* methods. m_i4DebugEnable is only read from a
    // property in LceCoreSetProcInfo, so before the first frame record these calls log nothing.
    case QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR: {
      // Nothing is stored; the value is only logged.
      if (!m_i4DebugEnable) return S_QVN_OK;
      const char* name = featureId == QVNLCE_FEATURE_CONFIG_SMOOTH ? "QVNLCE_FEATURE_CONFIG_SMOOTH"
                         : featureId == QVNLCE_FEATURE_CONFIG_FLARE ? "QVNLCE_FEATURE_CONFIG_FLARE"
                                                                    : "QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR";
      if (pIn == nullptr) {
        platform_log_print('D', lce_util::kTag, "[%s][%s] NULL input\n", kFn, name);
      } else {
        // pIn is read as an int, so the caller must pass a pointer to an int for these ids.
        platform_log_print('D', lce_util::kTag, "[%s][%s] %d\n", kFn, name, *static_cast<const int*>(pIn));
      }
      return S_QVN_OK;
    }
    default:
      return E_QVN_UNSUPPORTED_FEATURE;
  }
}

// The whole record is copied first, and the face fields are then taken from the stored copy. A
// later call replaces everything, including any flare value set by LceCoreConfigFlare.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreSetEnvInfo(const QVN_LCE_ENV_INFO_STRUCT& env) {
  static const char kFn[] = "LceCoreSetEnvInfo";
  memcpy(&m_rEnvInfo, &env, sizeof(m_rEnvInfo));
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  LCE_DBG("[%s] Auto HistCCLB:%d, HistCCUB:%d, LCESeg:%d, LCEContrastRatio:%d, LCEHistYThr: %d\n", kFn,
          t.i4HistCCLB, t.i4HistCCUB, t.i4LCESeg, t.i4LCEContrastRatio, t.i4LCEHistYThr);
  LCE_DBG("[%s] Auto SlopeLow:%d, SlopeHigh:%d, SlopeTop:%d, DetailRangeRatio:%d, CenSlopeMin: %d\n", kFn,
          t.i4SlopeLow, t.i4SlopeHigh, t.i4SlopeTop, t.i4DetailRangeRatio, t.i4CenSlopeMin);
  LCE_DBG("[%s] BlacKeep:%d, FixedPt1:%d, FixedPt2:%d, FixedPt3:%d, FixedPt4: %d\n", kFn, t.i4BlacKeep,
          t.i4FixedPt1, t.i4FixedPt2, t.i4FixedPt3, t.i4FixedPt4);

  m_i4FaceLceEnable = t.i4FaceLceEnable;
  m_i4FaceAlgoSel = t.i4FaceAlgoSel;
  m_i4FaceAux = t.i4FaceAux;
  m_i4FaceLoGainRatio = t.i4FaceLoGainRatio;
  m_i4FaceHiGainRatio = t.i4FaceHiGainRatio;
  // The threshold indexes the 128-bin face histogram.
  const int32_t brightTH = static_cast<int32_t>(lce_util::Clamp64(t.i4FaceBrightTH, 0, 127));
  // For example, a FaceBrightTH of 200 is stored as 127, and -5 is stored as 0. Each such change
  // is logged.
  if (brightTH != t.i4FaceBrightTH) {
    LCE_LOG("[%s] FaceBrightTH:%d out of range 0..127, using %d\n", kFn, t.i4FaceBrightTH, brightTH);
  }
  m_u4BrightTH = static_cast<uint32_t>(brightTH);
  m_u4FaceMaxGainLowLV = static_cast<uint32_t>(t.i4FaceMaxGainLowLV);
  m_u4FaceMaxGainHighLV = static_cast<uint32_t>(t.i4FaceMaxGainHighLV);
  m_u4FaceLVLow = static_cast<uint32_t>(t.i4FaceLVLow);
  m_u4FaceLVHigh = static_cast<uint32_t>(t.i4FaceLVHigh);
  m_u4FaceProbWeight = static_cast<uint32_t>(t.i4FaceProbWeight);
  m_u4FaceBrightRatio = static_cast<uint32_t>(t.i4FaceBrightRatio);

  // This uses the debug flag from the last LceCoreSetProcInfo call, so the dump stays off until a
  // frame record has been set.
  if (m_i4DebugEnable) {
    for (int i = 0; i < LCE_SLOPE_IDX_SIZE; ++i)
      LCE_LOG("[%s] CenSlopeEnhance[%d] = %d\n", kFn, i, t.i4CenSlopeEnhance[i]);
    // Only row 5 of the LCE table is dumped, 18 entries.
    for (int i = 0; i < 18; ++i) LCE_LOG("[%s][%d] i4LCETbl:%d\n", kFn, i, t.i4LCETbl[5][i]);
    for (int i = 0; i < LCE_LV_TBL_SIZE; ++i)
      LCE_LOG("[%s][%d] rDCELuts:%d\n", kFn, i, m_rEnvInfo.rDCETuning.rDCELuts[0][i]);
    LCE_LOG("[%s] FlareEnable:%d\n", kFn, t.i4FlareEnable);
  }
  // Marks that a new tuning record has arrived.
  m_bEnvInfoChanged = 1;
  return S_QVN_OK;
}

// The properties are read again with every frame record, so debug and enable switches take effect
// from the next frame. Each value falls back to the default shown when its property is unset.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreSetProcInfo(const QVN_LCE_PROC_INFO_STRUCT& proc) {
  m_i4DebugEnable = property_get_int("debug.lce.core.enable", 0);
  m_i4SmoothEnable = property_get_int("lce.smooth.enable", 1);
  m_i4LceCurveEnable = property_get_int("lce.curve.enable", 1);
  m_i4DceCurveEnable = property_get_int("dce.curve.enable", 1);
  m_i4DceDarkWtDebug = property_get_int("dce.dw.enable", 0);
  m_i4DceBrightWtDebug = property_get_int("dce.bw.enable", 0);
  // Read here rather than in the face stage, so that LceMain never reaches
  // the property store.
  m_i4FaceNewAlgoProp = property_get_int("debug.lce.facetest.newalgo", -1);
  memcpy(&m_rProcInfo, &proc, sizeof(m_rProcInfo));
  const LCE_AE_INFO_T& ae = m_rProcInfo.rAEInfo;
  LCE_DBG("[%s] LV:%d, Flare:%d, AEStable:%d, EVRatio:%d, LCE_Patch:%d\n", "LceCoreSetProcInfo", ae.i4LV,
          static_cast<int>(ae.i2FlareOffset), ae.i4AEStable, ae.i4EVRatio, lce_util::kPatchLevel);
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM LceCore::LceCoreGetResult(QVN_LCE_RESULT_INFO_STRUCT& out) const {
  // The whole published record is copied into the caller's buffer.
  memcpy(&out, &m_rResultInfo, sizeof(out));
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM LceCore::LceCoreGetEXIF(QVN_LCE_EXIF_INFO_STRUCT& out) const {
  memcpy(&out, &m_rExifInfo, sizeof(out));
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM LceCore::LceCoreConfigSmooth(int /*v*/) { return S_QVN_OK; }

QVN_ALGO_STATUS_ENUM LceCore::LceCoreConfigEnhanceFactor(int /*v*/) { return S_QVN_OK; }

// This writes straight into the stored tuning record, so the value lasts only until the next
// LceCoreSetEnvInfo.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreConfigFlare(int v) {
  m_rEnvInfo.rLCETuning.i4FlareEnable = v;
  return S_QVN_OK;
}
