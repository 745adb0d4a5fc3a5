// Per-frame pipeline: map check, statistics, curve stages, register words
// and the debug record.
#include <string.h>

#include "lce_core.h"
#include "lce_util.h"

namespace {

// Fixed register words; setHWLCEReg copies them unchanged every frame, whatever the input check
// found.
constexpr int32_t kHwLceReg[LCE_HW_REG_WORDS] = {0, 76, 76, 1, 10, 2, 10, 1950, 6, 10, 400, 800, 1200, 1600};
// Debug record words 0..3: platform identifier, 30, 1, 1.
constexpr int32_t kExifPlatformId = 0x4C010001;

}  // namespace

// A failed input check skips the statistics and both curve stages. The register words and the
// debug record are still written, so the record carries the values left from earlier frames.
// m_bEnvInfoChanged is cleared on every call, and the status returned is always S_QVN_OK.
QVN_ALGO_STATUS_ENUM LceCore::LceCoreProcess() {
  LCE_LOG("[%s] LCE patch:%d\n", "LceCoreProcess", lce_util::kPatchLevel);
  m_i4InputError = checkInput();
  if (m_i4InputError == 0) {
    getHistInfo();
    SWLCE_v3p0();
    SWDCE_v1p0();
  } else {
    LCE_LOG("bypass_LCE\n");
  }
  setHWLCEReg();
  backupLCEEXIF();
  m_bEnvInfoChanged = 0;
  return S_QVN_OK;
}

// Returns 1 at the first failure: a null map, a width or height outside the size range, a bad
// frame width, or any cell at or above LCE_LUMA_LEVELS. It returns 0 only after scanning every
// cell.
int LceCore::checkInput() {
  const LCE_LCS_INFO_T& lcs = m_rProcInfo.rLCSInfo;
  if (lcs.pLCSO == nullptr) {
    LCE_LOG("******************LCSO_NULL!!********************\n");
    return 1;
  }
  LCE_DBG("u4Width:%d u4Height:%d u4FrameWidth:%d, \n", static_cast<int>(lcs.u4Width),
          static_cast<int>(lcs.u4Height), static_cast<int>(lcs.u4FrameWidth));
  if (lcs.u4Width < LCE_LCSO_MIN_SIZE || lcs.u4Width > LCE_LCSO_MAX_SIZE) {
    LCE_LOG("******************LCSO_u4Width_ERROR!!********************\n");
    return 1;
  }
  if (lcs.u4Height < LCE_LCSO_MIN_SIZE || lcs.u4Height > LCE_LCSO_MAX_SIZE) {
    LCE_LOG("******************LCSO_u4Height_ERROR!!********************\n");
    return 1;
  }
  // The row stride must cover the width, so that indexing x within a row stays inside that row.
  if (lcs.u4FrameWidth < lcs.u4Width || lcs.u4FrameWidth > LCE_LCSO_MAX_SIZE) {
    LCE_LOG("******************LCSO_u4FrameWidth_ERROR!!********************\n");
    return 1;
  }
  const uint16_t* map = lcs.pLCSO;
  for (uint32_t y = 0; y < lcs.u4Height; ++y) {
    const uint16_t* row = map + static_cast<size_t>(y) * lcs.u4FrameWidth;
    for (uint32_t x = 0; x < lcs.u4Width; ++x) {
      if (row[x] >= LCE_LUMA_LEVELS) {
        LCE_LOG("******************LCSO_ExceedRange_ERROR!!********************\n");
        LCE_DBG("[%s] LCSO_h:%d, LCSO_w:%d, LightMapValue:%d\n", "checkInput", static_cast<int>(y),
                static_cast<int>(x), static_cast<int>(row[x]));
        return 1;
      }
    }
  }
  return 0;
}

void LceCore::setHWLCEReg() { memcpy(m_rResultInfo.i4HWLCEReg, kHwLceReg, sizeof(kHwLceReg)); }

// Writes the debug record in fixed blocks. Words 0..20 hold the head, 21..36 the published curve
// and 37..38 the slopes. Then come the face block at 39..54, the pre-face and face curves at
// 55..86, tuning and DCE values at 87..106 and the DCE curve at 107..122. Each curve takes eight
// words.
void LceCore::backupLCEEXIF() {
  int32_t* e = m_rExifInfo.i4Value;
  const LCE_AE_INFO_T& ae = m_rProcInfo.rAEInfo;
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  const QVN_LCE_RESULT_INFO_STRUCT& r = m_rResultInfo;
  const int32_t head[] = {kExifPlatformId,
                          30,
                          1,
                          1,
                          m_i4LV,
                          m_i4LVIdx_L,
                          m_i4LVIdx_H,
                          m_i4CenSlopeIdx_L,
                          m_i4CenSlopeIdx_H,
                          m_i4Scene,
                          m_i4LVTarget,
                          m_i4LumaTarget,
                          m_i4BrightAvg,
                          m_i4DarkLumaProb,
                          m_i4DarkAdjLuma,
                          m_i4LumaProb,
                          m_i4FlatTarget,
                          m_i4FlatProb,
                          m_i4Target,
                          m_i4Dsth,
                          m_i4Bsth};
  memcpy(e, head, sizeof(head));
  memcpy(e + 21, r.TC_P, sizeof(r.TC_P));
  memcpy(e + 29, r.TC_O, sizeof(r.TC_O));
  e[37] = r.CenSlopeMax;
  e[38] = r.CenSlopeMin;
  const int32_t face[] = {m_i4FaceLceEnable,
                          ae.i4FaceNum,
                          static_cast<int32_t>(m_u4LCSXLow),
                          static_cast<int32_t>(m_u4LCSXHi),
                          static_cast<int32_t>(m_u4LCSYLow),
                          static_cast<int32_t>(m_u4LCSYHi),
                          static_cast<int32_t>(m_u4FaceLoBound),
                          static_cast<int32_t>(m_u4FaceHiBound),
                          m_i4ctrlPoint_f0,
                          m_i4ctrlPoint_f1,
                          static_cast<int32_t>(ae.u4FDY),
                          static_cast<int32_t>(ae.u4FDT),
                          static_cast<int32_t>(ae.u4FaceProb),
                          static_cast<int32_t>(m_u4AEGain),
                          m_i4FaceAlgoSel,
                          static_cast<int32_t>(m_u4FaceMaxGain)};
  memcpy(e + 39, face, sizeof(face));
  memcpy(e + 55, m_i4OriTC_P, sizeof(m_i4OriTC_P));
  memcpy(e + 63, m_i4OriTC_O, sizeof(m_i4OriTC_O));
  memcpy(e + 71, m_i4FaceTC_P, sizeof(m_i4FaceTC_P));
  memcpy(e + 79, m_i4FaceTC_O, sizeof(m_i4FaceTC_O));
  const DceParam& d = m_rDCEParam;
  const int32_t tail[] = {t.i4LCEPosSpeed,     t.i4LCENegSpeed, t.i4LCESpeed4AEStable,
                          t.i4FlareEnable,     lce_util::kPatchLevel,
                          m_i4DceLVIdx_L,      m_i4DceLVIdx_H,  m_i4DR,
                          m_i4DRidx_L,         m_i4DRidx_H,     m_bFaceFlag,
                          d.i4DarkHEWt,        d.i4BrightHEWt,  d.i4SkyThr,
                          d.i4DceSkyLimitThr,  d.i4SkyOn,       d.i4SkyOff,
                          d.fDCESlopeMax,      m_i4DceSpeed,    m_bLittleDetail};
  memcpy(e + 87, tail, sizeof(tail));
  memcpy(e + 107, r.DCE_TC_P, sizeof(r.DCE_TC_P));
  memcpy(e + 115, r.DCE_TC_O, sizeof(r.DCE_TC_O));
  // These checks tie the head, face and tail block sizes to the offsets the memcpy calls use.
  static_assert(87 + sizeof(tail) / sizeof(tail[0]) == 107, "debug record layout");
  static_assert(39 + sizeof(face) / sizeof(face[0]) == 55, "debug record layout");
  static_assert(sizeof(head) / sizeof(head[0]) == 21, "debug record layout");
}
