// Flash debug record: the estimation and flash white-balance entries.
#include <string.h>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// Each entry's tag is this base plus its index.
constexpr int32_t kDbgTagBase = 0x03000000;
// The first 32 entries belong to the caller; getDbgData copies only the entries after them.
constexpr int kCallerEntries = 32;

// Packing arithmetic of the record wraps in 32 bits.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
// a + b * scale, wrapping.
int32_t Pack(int32_t a, int32_t b, uint32_t scale) { return WrappingCast<int32_t>(U(a) + U(b) * scale); }

// Fixed point with six decimals, saturating; 0.25 gives 250000.
int32_t X1e6(double v) { return SaturatingTruncate<int32_t>(v * 1000000.0); }

}  // namespace

// Clears the whole record before writing, so this must run before fillDbgDataFWB, which writes
// into the record without clearing it. Indices outside the record are skipped.
void FlashAlgM::fillDbgDataEstimate() {
  FLASH_DEBUG_TAG_T* e = m_dbgInfo.Tag;
  memset(&m_dbgInfo, 0, sizeof(m_dbgInfo));
  auto set = [&](int k, int32_t v) {
    if (k < 0 || k >= FLASH_DEBUG_TAG_NUM) return;
    e[k].tag = kDbgTagBase + k;
    e[k].value = v;
  };
  const int32_t* p = preferences;
  set(32, 71001);
  set(33, m_result[0]);
  set(34, m_result[1]);
  set(37, m_result[2]);
  set(38, m_result[3]);
  // Three error slots and three warning slots, each stored as a (time, code, line) triple: errors
  // at 39–47 and warnings at 48–56.
  for (int i = 0; i < 3; ++i) {
    set(39 + 3 * i, m_errTime[i]);
    set(40 + 3 * i, m_errCode[i]);
    set(41 + 3 * i, m_errLine[i]);
    set(48 + 3 * i, m_warnTime[i]);
    set(49 + 3 * i, m_warnCode[i]);
    set(50 + 3 * i, m_warnLine[i]);
  }
  set(57, Pack(Pack(p[kPrefAmbientRefAccuracyRatio], p[kPrefFlashRefAccuracyRatio], 1000),
               p[kPrefBacklightAccuracyRatio], 1000000));
  set(58, Pack(p[kPrefBacklightUnderY], p[kPrefBacklightWeakRefRatio], 10000));
  {
    int32_t v =
        Pack(p[kPrefFlashReflectanceWeight], WrappingCast<int32_t>(U(p[kPrefFgSizeShiftRatio]) + 256u), 1000);
    v = Pack(v, WrappingCast<int32_t>(U(p[kPrefFgWIncreaseLevelbySize]) + 10u), 1000000);
    set(59, Pack(v, WrappingCast<int32_t>(U(p[kPrefFgWIncreaseLevelbyRef]) + 10u), 100000000));
  }
  set(60, Pack(Pack(p[kPrefYTarget], p[kPrefYTargetWeight], 10000), p[kPrefBacklitMinYTarget], 10000000));
  set(61, Pack(p[kPrefHistStretchMaxFgYTarget], p[kPrefHistStretchBrightestYTarget], 10000));
  set(62, Pack(p[kPrefBgSuppressMaxDecreaseEV], p[kPrefBgSuppressMaxOverExpRatio], 100));
  set(63, Pack(p[kPrefMaxUsableISO], p[kPrefSafetyExp] / 1000, 100000));
  set(64, Pack(p[kPrefFgEnhanceMaxIncreaseEV], p[kPrefFgEnhanceMaxOverExpRatio], 100));
  set(65, Pack(p[kPrefLowReflectanceThreshold], p[kPrefIsFollowCapPline], 1000));
  set(66, SaturatingTruncate<int32_t>(static_cast<double>(m_evComp) * 100));
  set(67, Pack(Pack(m_sceneLV, m_backlitTriggerLV, 1000), m_backlitTrigger, 1000000));
  // Writes the first 16 calibration points whatever m_caliNum is, two per entry: voltages at 68–75
  // and currents at 76–83.
  for (int k = 0; k < 8; ++k) {
    set(68 + k, Pack(SaturatingTruncate<int32_t>(vflash2[2 * k]),
                     SaturatingTruncate<int32_t>(vflash2[2 * k + 1]), 10000));
    set(76 + k, Pack(SaturatingTruncate<int32_t>(iflash2[2 * k]),
                     SaturatingTruncate<int32_t>(iflash2[2 * k + 1]), 10000));
  }
  set(84, m_defaultPreDuty);
  set(85, m_defaultPreStep);
  set(86, m_capMaxDuty);
  set(87, m_capMaxStep);
  set(88, Pack(m_preflashBaseIso, m_captureBaseIso, 10000));
  set(89, m_aeFrameNum);
  set(90, m_pureFrameNum);
  set(91, m_firstAeExp);
  set(92, m_firstAeIso);
  // Packs the means of three frames, each divided by 4, in base 1000, with 0 for frames not
  // stored. Means 400 and 800 with count 2 give 200100.
  auto means = [&](const FlashAlgFrame* frames, int count, int first) {
    int32_t v = 0;
    uint32_t scale = 1;
    for (int f = first; f < first + 3; ++f, scale *= 1000u) {
      const int32_t m = f < count ? frames[f].mean / 4 : 0;
      v = Pack(v, m, scale);
    }
    return v;
  };
  set(93, means(m_aeFrame, m_aeFrameNum, 0));
  set(94, means(m_aeFrame, m_aeFrameNum, 3));
  set(95, means(m_pureFrame, m_pureFrameNum, 0));
  set(96, means(m_pureFrame, m_pureFrameNum, 3));
  set(97, m_aeMinOverCnt);
  set(98, m_pureMinOverCnt);
  {
    const int32_t size = SaturatingTruncate<int32_t>(static_cast<double>(m_fbSizeFactor) * 100);
    const int32_t ref = SaturatingTruncate<int32_t>(static_cast<double>(m_fbRefFactor) * 100);
    const int32_t last = SaturatingTruncate<int32_t>(m_fbTabY[4] * 100);
    set(99, Pack(Pack(size, ref, 1000), last, 1000000));
  }
  set(100, m_frameActionCode);
  set(101, m_resultCopy.exp);
  set(102, m_resultCopy.iso);
  set(103, m_resultCopy.step);
  set(104, m_resultCopy.duty);
  set(105, m_aeFrame[0].stTime);
  set(106, m_pureFrameNum > 0 ? m_pureFrame[m_pureFrameNum - 1].edTime : 0);
  set(107, m_estimateStartTime);
  set(108, m_estimateEndTime);

  const FlashAlgStrobeProfile& pf = strobeProfile.pf;
  if (pf.dutyTickNum > 0 && pf.stepTickNum > 0 && pf.engTab != nullptr && pf.stepTick != nullptr) {
    const int dtn = pf.dutyTickNum, stn = pf.stepTickNum;
    set(109, pf.stepTick[stn - 1]);
    // Each energy-table row holds one step's dtn duties. The scale maps the highest step at the
    // highest duty to 800.
    const double scale = 800.0 / pf.engTab[dtn * stn - 1];
    // Energies of the last step row, then of the highest duty at every step,
    // three to an entry; entries past the record are not written.
    int k = 110;
    int32_t v = 0;
    int inEntry = 0;
    auto put = [&](float energy) {
      static const uint32_t kScale[3] = {1, 1000, 1000000};
      v = Pack(v, SaturatingTruncate<int32_t>(energy * scale), kScale[inEntry]);
      if (++inEntry == 3) {
        set(k++, v);
        v = 0;
        inEntry = 0;
      }
    };
    for (int d = 0; d < dtn; ++d) put(pf.engTab[(stn - 1) * dtn + d]);
    // Writes out a partly filled entry. With dtn=4, the row fills 110 and 111, and the step column
    // starts at 112.
    if (inEntry != 0) set(k++, v);
    v = 0;
    inEntry = 0;
    for (int s = 0; s < stn; ++s) put(pf.engTab[s * dtn + dtn - 1]);
    if (inEntry != 0) set(k++, v);
  }

  const int n = GridBlocks();
  set(127, m_errorNum);
  set(128, m_warningNum);
  set(129, n);
  set(130, m_lowRefValue);
  set(131, m_minOverBlkNum);
  // Sums the block statistics of a stored frame, truncated to 32 bits; a frame that is not stored
  // gives 0.
  auto frameSum = [&](const FlashAlgFrame& f, bool stored) {
    int64_t sum = 0;
    if (stored && f.sta.data != nullptr) {
      for (int i = 0; i < n; ++i) sum += f.sta.data[i];
    }
    return static_cast<int32_t>(static_cast<uint32_t>(sum));
  };
  set(132, frameSum(m_aeFrame[0], m_aeFrameNum > 0));
  set(133, frameSum(m_pureFrame[0], m_pureFrameNum > 0));
  set(134, m_bestDEVx10);
  set(135, m_finalDEVx10);
  set(136, Pack(m_estBgY, m_estFgY, 10000));
  set(137, Pack(m_aeFgOverCnt, m_aeBgOverCnt, 1000));
  set(138, Pack(m_estFgOverCnt, m_estBgOverCnt, 1000));
  {
    // A negative safety EV contributes its magnitude times 1000; the base EV and
    // background-suppression terms are subtracted with wrapping.
    const uint32_t safety = m_safetyEVx10 < 0 ? 1000u * (0u - U(m_safetyEVx10)) : 0u;
    set(139, WrappingCast<int32_t>(safety - U(m_baseEVx10) - 1000000u * U(m_bgSuppressEVx10)));
  }
  set(140, Pack(m_baseEvOverCnt, m_baseEvBgY, 1000));
  {
    // Packs the magnitude, 1000 as a sign flag and the state times 10000. For example, -25 with
    // state 3 gives 25+1000+30000 = 31025.
    const uint32_t mag = m_finalDEVx10 < 0 ? 0u - U(m_finalDEVx10) : U(m_finalDEVx10);
    set(141, WrappingCast<int32_t>(mag + (m_finalDEVx10 < 0 ? 1000u : 0u) + U(m_estState) * 10000u));
  }
  set(142, Pack(Pack(m_fgMinTargetY, m_fgHistStretchTargetY, 1000), m_fgTargetY, 1000000));
  set(143, m_underDarkSum);
  set(144, X1e6(m_fbTabX[0]));
  set(145, X1e6(m_fbTabX[2]));
  set(146, X1e6(m_fbTabX[4]));
  if (m_FB_Coef != nullptr) {
    for (int i = 0; i < n; ++i) set(246 + i, X1e6(m_FB_Coef[i]));
  }
  for (int i = 0; i < kDualCount; ++i) set(1542 + i, mDualFLPreference[i]);
  for (int c = 0; c < kDualCandidates; ++c) {
    set(1560 + 3 * c, m_candidates[c].rGain);
    set(1561 + 3 * c, m_candidates[c].gGain);
    set(1562 + 3 * c, m_candidates[c].bGain);
  }
  const FlashAlgInputInfoStruct& info = m_flashInfo;
  set(1575, info.awbGain.i4R);
  set(1576, info.awbGain.i4G);
  set(1577, info.awbGain.i4B);
  set(1578, info.awbPrefGain.i4R);
  set(1579, info.awbPrefGain.i4G);
  set(1580, info.awbPrefGain.i4B);
  set(1581, info.infoWord6);
  set(1582, info.rotCos);
  set(1583, info.rotSin);
  set(1584, info.rotUnit);
  set(1585, m_Y_UpperBound);
  set(1586, m_Y_LowerBound);
  set(1587, SaturatingTruncate<int32_t>(m_flashMeanChosen));
  set(1588, SaturatingTruncate<int32_t>(m_flashMean));
  const DUAL_FL_XY_COORDINATE_T* pts[3] = {&m_prefXrYr, &m_awbXrYr, &m_targetXrYr};
  for (int i = 0; i < 3; ++i) {
    set(1589 + 2 * i, SaturatingTruncate<int32_t>(pts[i]->dfXr));
    set(1590 + 2 * i, SaturatingTruncate<int32_t>(pts[i]->dfYr));
  }
  set(1595, SaturatingTruncate<int32_t>(m_minDistance[0]));
  set(1596, SaturatingTruncate<int32_t>(m_lastCandidate.dfXr));
  set(1597, SaturatingTruncate<int32_t>(m_lastCandidate.dfYr));
  set(1598, m_lastCandidate.rGain);
  set(1599, m_lastCandidate.gGain);
  set(1600, m_lastCandidate.bGain);
  set(1601, m_FlashIndex);
  set(1602, m_decideDuty);
  static const int32_t kRevisions[6] = {7511001, 5462001, 7521001, 7521001, 7512001, kFlashCalibrationRevision};
  for (int i = 0; i < 6; ++i) set(1603 + i, kRevisions[i]);
  set(1609, getFlashAwb_revision());
  set(1610, 5363001);
  set(1611, getDualFlashDecider_revision());
  set(1612, getFlashCalibration_revision());
}

// Unlike fillDbgDataEstimate, its set does no bounds check. It writes the repaired tuning at
// 147–237, the algorithm's scalars at 238–245, and per-block luma from 678 and 1110.
void FlashAlgM::fillDbgDataFWB() {
  FLASH_DEBUG_TAG_T* e = m_dbgInfo.Tag;
  auto set = [&](int k, int32_t v) {
    e[k].tag = kDbgTagBase + k;
    e[k].value = v;
  };
  const uint32_t* words = &m_flashAwbInit.flash_awb_tuning_param.ForeGroundPercentage;
  static_assert(sizeof(FLASH_AWB_TUNING_PARAM_T) == 34 * 4, "flash white-balance tuning is 34 words");
  static_assert(sizeof(FLASH_AWB_INIT_T) == (34 + 57) * 4, "flash white-balance record is 91 words");
  for (int i = 0; i < 34; ++i) set(147 + i, static_cast<int32_t>(words[i]));
  const float* f = &m_flashAwbInit.groupValues[0][0];
  for (int i = 0; i < 57; ++i) {
    int32_t bits;
    // The group values are stored as raw float bit patterns, not converted.
    memcpy(&bits, &f[i], sizeof(bits));
    set(181 + i, bits);
  }
  set(238, static_cast<int32_t>(m_Hr));
  set(239, static_cast<int32_t>(m_Lr));
  set(240, 0);
  set(241, m_avgFlashContribute);
  set(242, SaturatingTruncate<int32_t>(m_flashEng));
  set(243, m_FgWeight);
  set(244, m_Final_Weight);
  set(245, static_cast<int32_t>(m_flashAwbErr));
  // Limited to kMaxBlocks even if the block count were larger.
  for (int i = 0; i < m_awbBlockNum && i < kMaxBlocks; ++i) {
    set(678 + i, static_cast<int32_t>(m_Y_flash[i]));
    set(1110 + i, static_cast<int32_t>(m_Y_Noflash[i]));
  }
}

// Copies the entries after the caller's first 32, leaving those 32 untouched. A null record is
// logged and ignored.
void FlashAlgM::getDbgData(FLASH_DEBUG_INFO_T* info) {
  if (info == nullptr) {
    FLASH_LOGE("getDbgData() null record");
    return;
  }
  memcpy(&info->Tag[kCallerEntries], &m_dbgInfo.Tag[kCallerEntries],
         sizeof(FLASH_DEBUG_TAG_T) * (FLASH_DEBUG_TAG_NUM - kCallerEntries));
}

}  // namespace NS3A
