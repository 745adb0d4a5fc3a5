// Autofocus object: hybrid source input, source parameters, target history
// and the per-frame hybrid update checks.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

// Turns each frame's autofocus input into per-source results for stereo depth (SD), phase
// detection (PD) and laser (LD), then runs the hybrid merge, selection and target chain and
// records the target in a history ring. hb_inputModeHandle sets which sources are active, and
// hb_inputSourceHandle is the per-frame entry that feeds them. PD input goes through
// hbInputPdWindows, then hbInputPdGrid, then hbInputPdRegion, and that order matters because they
// share the window arrays and the per-ROI wait counters. hb_sourceHisotry owns the ring of target
// positions and confidences that hb_isSceneChange reads. hb_checkHWConfigUpdate waits for
// statistics to catch up after a hardware reconfiguration.
#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Status returned by the hb_ methods; hbInputPdGrid compares the select and merge results against
// it to decide whether to use their output.
constexpr int32_t kHbOk = 100;
// Upper bound on the number of AF table positions read from i4NormalNum.
constexpr int32_t kTblMax = 30;

}  // namespace

// Bit 0 enables SD, bit 1 PD and bit 2 LD; bit 3 is always cleared here. Example: input 11 with SD
// disabled drops bit 3 to give 3, then drops bit 0 to give 2, so only m_i4HbPdOn is 1. Returns the
// final mask.
int32_t AfcAlgo::hb_inputModeHandle(int32_t mask) {
  const int32_t arg = mask;
  if (mask & 8) {
    mask &= ~8;
    if (m_i4FrameCount < 20) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "set stack mode to normal PD mode %d\n", mask);
    }
  }
  if (m_i4SdOn == 0) mask &= ~1;
  if (m_i4PdOn == 0) mask &= ~(2 | 8);
  if (m_i4LdOn == 0) mask &= ~4;
  // The property is applied after the enable masks, so a value of 1 or more replaces the mask
  // outright and can enable a source whose m_i4*On flag is zero.
  const int32_t forced = my_proporty_get_int32("debug.hybrid.mode", 0);
  if (forced >= 1) {
    mask = forced;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB] DafIO in. manual set to mode %d", mask);
  }
  m_i4HbMergedMode = mask;
  m_i4HbSdOn = mask & 1;
  m_i4HbPdOn = (mask >> 1) & 1;
  m_i4HbLdOn = (mask >> 2) & 1;
  if (m_i4FrameCount < 20) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[HB] DafIO in: mode %d(in:%d), (PD,LD,SD) cus(%d,%d,%d) input(%d,%d,%d) Que %d\n", mask, arg,
                       m_i4PdOn, m_i4LdOn, m_i4SdOn, m_i4HbPdOn, m_i4HbLdOn, m_i4HbSdOn, m_i4HbQNum);
  }
  return mask;
}

// Sorts PD windows by i4Type: the last type-1 window becomes the AP window and the last type-3
// window the FD window, type-4 windows fill m_sHbPdWin in order, and all other types are ignored.
// When i4PdValid is zero all counts stay 0, so the selected ROI's wait counter still grows.
void AfcAlgo::hbInputPdWindows(const AF_INPUT_T& in) {
  int32_t cen = 0, fd = 0, ap = 0;
  if (in.i4PdValid != 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB] DafIO in PD:");
    // The caller's window count is bounded by the input block.
    const int32_t num = clipValue(in.i4PdWinNum, 0, AF_PD_WIN_MAX);
    for (int32_t i = 0; i < num; ++i) {
      const AFPD_BLOCK_T& w = in.sPdWin[i];
      if (w.i4Type == 1) {
        m_sHbPdWinAP = w;
        m_sHbPdWinAP.i4Type = 1;
        ++ap;
      } else if (w.i4Type == 3) {
        // The brace order must match the FD struct's members; u2Target lands in the field later
        // read as i4Dac.
        m_sHbPdWinFD = {w.u2Conf, w.u2Target, w.i4Value, w.i4X, w.i4Y, w.i4W, w.i4H, w.i4Word};
        ++fd;
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "#%d(%d)(%4d,%4d)", i, w.i4Type, w.u2Target, w.u2Conf);
        // FD windows log their own shorter line and skip the common log below.
        continue;
      } else if (w.i4Type == 4) {
        // Grid windows beyond the 25 grid slots are dropped.
        if (cen >= AF_MULWIN_MAX) continue;
        m_sHbPdWin[cen] = w;
        m_sHbPdWin[cen].i4Type = 4;
        ++cen;
      } else {
        continue;
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "#%d(%d)(%4d,%4d,%4d)(%d,%d,%d,%d)", i, w.i4Type, w.u2Target,
                           w.u2Conf, w.i4Word2, w.i4X, w.i4Y, w.i4W, w.i4H);
      }
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " num %d CEN %d FD %d AP %d, ", in.i4PdWinNum, cen, fd, ap);
    }
  }
  const int32_t roi = m_sAFOutput.i4ROISel;
  // Only the counter of the current ROI changes. It rises, saturating, on each frame with no
  // window of that type and returns to 0 when one arrives, so a value above 1 means at least two
  // missing frames in a row. hbInputPdRegion then zeroes the AP or FD result.
  if (roi == 1) m_i4HbWaitCntAP = ap == 0 ? m_i4HbWaitCntAP + (m_i4HbWaitCntAP < INT32_MAX) : 0;
  if (roi == 3) m_i4HbWaitCntFD = fd == 0 ? m_i4HbWaitCntFD + (m_i4HbWaitCntFD < INT32_MAX) : 0;
  if (roi == 4) m_i4HbWaitCntCen = cen == 0 ? m_i4HbWaitCntCen + (m_i4HbWaitCntCen < INT32_MAX) : 0;
  if (m_i4HbWaitCntCen > 1 || m_i4HbWaitCntAP > 1 || m_i4HbWaitCntFD > 1) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[HB] DafIO in PD: Input source invalid, skip update Cen %d AP %d FD %d", m_i4HbWaitCntCen,
                       m_i4HbWaitCntAP, m_i4HbWaitCntFD);
  }
}

// Reduces the grid windows to one PD DAC, confidence and value. A 1x1 grid takes window 0 and
// picks an FV sub-window only when the FV grid has several windows. Larger grids use
// m_i4PdMergeSel: 1 runs select, 2 runs merge, and 3 runs both and lets hb_DynamicMergedSelect
// choose. For any other value m_i4HbMultiWin keeps its earlier value, and if that is neither 1 nor
// 2 the PD results stay as they were.
void AfcAlgo::hbInputPdGrid() {
  const int32_t nx = m_i4HbPdWinNumX;
  const int32_t ny = m_i4HbPdWinNumY;
  if (nx == 1 && ny == 1) {
    m_i4HbPdDac = m_sHbPdWin[0].u2Target;
    m_i4HbPdConf = m_sHbPdWin[0].u2Conf;
    m_i4HbPdValue = m_sHbPdWin[0].i4Value;
    if (m_i4HbFvWinNumX == 1 && m_i4HbFvWinNumY == 1) {
      m_i4HbFvSubWin = 0;
      m_i4HbPdSubWin = 0;
      m_i4HbFsSubWin = 0;
      if (m_i4FrameCount < 20) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "PDMUL/PDSEL Single window, skip PD merge/select.\n");
      }
    } else {
      m_i4HbPdSubWin = 0;
      hb_fsROISelect(m_i4HbFvSubWin);
      if (m_i4FrameCount < 20) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "PDMUL/PDSEL PD Single window, FV multi-win, select %d\n",
                           m_i4HbFvSubWin);
      }
    }
  } else {
    const int32_t mode = m_i4PdMergeSel;
    int32_t selRet = kHbOk, mrgRet = kHbOk;
    if (mode == 1 || mode == 3) {
      selRet = hb_doPdSelect(m_i4AFState, m_i4HbSelOut[0], m_i4HbSelOut[1], m_i4HbSelOut[2], m_i4HbSelOut[3]);
    }
    if (mode == 2 || mode == 3) {
      int32_t size = 0, spare = 0;
      // Merge needs the AF table step at the current lens position; the index output is not used.
      hb_getCurAFTableSize(getCurPos(), size, spare, 0);
      mrgRet = hb_doPdMerge(m_i4AFState, size, m_i4HbMrgOut[0], m_i4HbMrgOut[1], m_i4HbMrgOut[2], m_i4HbMrgOut[3]);
    }
    if (mode == 3) {
      const int32_t idx = m_i4HbSelOut[3];
      // Takes the target of the window named by select's sub-window output as signed 16-bit, or 0
      // when the index is out of range.
      const int32_t t = (idx >= 0 && idx < AF_MULWIN_MAX) ? static_cast<int16_t>(m_sHbPdWin[idx].u2Target) : 0;
      hb_DynamicMergedSelect(m_i4AFState, t, m_i4HbMultiWin);
    } else if (mode == 2) {
      m_i4HbMultiWin = 2;
    } else if (mode == 1) {
      m_i4HbMultiWin = 1;
    }
    // Fallback window when the chosen algorithm fails: for a 3x3 grid this is index 9/2 = 4.
    const int32_t c = clipValue((nx * ny) / 2, 0, AF_MULWIN_MAX - 1);
    const int32_t* res = m_i4HbMultiWin == 2 ? m_i4HbMrgOut : m_i4HbMultiWin == 1 ? m_i4HbSelOut : nullptr;
    // Only the status of the algorithm whose output is used decides between that output and the
    // fallback window.
    const int32_t ret = m_i4HbMultiWin == 2 ? mrgRet : selRet;
    if (res != nullptr) {
      if (ret == kHbOk) {
        m_i4HbPdDac = res[0];
        m_i4HbPdConf = res[1];
        m_i4HbPdValue = res[2];
      } else {
        m_i4HbPdDac = m_sHbPdWin[c].u2Target;
        m_i4HbPdConf = m_sHbPdWin[c].u2Conf;
        m_i4HbPdValue = m_sHbPdWin[c].i4Value;
      }
      m_i4HbPdSubWin = res[3];
      m_i4HbFvSubWin = res[3];
    }
  }
  // Records every grid window's target, bounded by the array size.
  const int32_t n = clipValue(nx * ny, 0, AF_MULWIN_MAX);
  for (int32_t i = 0; i < n; ++i) m_i4HbPdWinDac[i] = m_sHbPdWin[i].u2Target;
}

// The focus rectangle defaults to the FS window. For ROI 1 the AP window replaces the PD result,
// and for ROI 3 the FD window replaces it and also supplies the rectangle. Any other ROI keeps the
// grid result. A wait counter above 1 zeroes the replaced result.
void AfcAlgo::hbInputPdRegion() {
  m_i4HbFocusRect[0] = m_i4HbFsWin[0];
  m_i4HbFocusRect[1] = m_i4HbFsWin[1];
  m_i4HbFocusRect[2] = m_i4HbFsWin[2];
  m_i4HbFocusRect[3] = m_i4HbFsWin[3];
  m_i4HbFocusRect[4] = m_i4HbFsWin[4];
  const int32_t roi = m_sAFOutput.i4ROISel;
  if (roi == 1) {
    m_i4HbPdDac = m_sHbPdWinAP.u2Target;
    m_i4HbPdConf = m_sHbPdWinAP.u2Conf;
    m_i4HbPdValue = m_sHbPdWinAP.i4Value;
    if (m_i4HbWaitCntAP > 1) m_i4HbPdDac = m_i4HbPdConf = m_i4HbPdValue = 0;
  } else if (roi == 3) {
    // The value on entry is what hbInputPdGrid chose, or an earlier value if it chose nothing.
    const int32_t before = m_i4HbPdDac;
    m_i4HbPdDac = m_sHbPdWinFD.i4Dac;
    m_i4HbPdConf = m_sHbPdWinFD.i4Conf;
    m_i4HbPdValue = m_sHbPdWinFD.i4Value;
    if (m_i4HbWaitCntFD > 1) m_i4HbPdDac = m_i4HbPdConf = m_i4HbPdValue = 0;
    if (m_i4FaceAFOn != 0 && m_sFdafParam.i4FaceCount > 0) {
      const AREA_t& cur = m_sLastFaceArea[0];
      const AREA_t& prev = m_sLastFaceArea[1];
      // 32-bit wrap-around as the product is defined on 32-bit words.
      const uint32_t area = static_cast<uint32_t>(cur.i4W) * static_cast<uint32_t>(cur.i4H) -
                            static_cast<uint32_t>(prev.i4W) * static_cast<uint32_t>(prev.i4H);
      const uint32_t dac = static_cast<uint32_t>(m_sHbPdWinFD.i4Dac) - static_cast<uint32_t>(before);
      // Only the sign is used: a face that grows while the DAC falls gives a negative product.
      // Example: 100x100 to 120x120 is +4400 and DAC 300 to 280 is -20, so the product is negative
      // and the confidence is zeroed when m_i4FaceChg[0] is 0.
      const int32_t prod = static_cast<int32_t>(area * dac);
      const int32_t stb = m_i4FaceChg[0];
      if (stb == 0 && prod < 0) m_i4HbPdConf = 0;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "dafconfA FDstb %d cosync %d(%d %d) ; fdWH %4d->%4d %4d->%4d, dac %3d->%3d\n", stb,
                           prod >= 0 ? 1 : 0, static_cast<int32_t>(area), static_cast<int32_t>(dac), prev.i4W, cur.i4W,
                           prev.i4H, cur.i4H, before, m_sHbPdWinFD.i4Dac);
      }
    }
    m_i4HbFocusRect[0] = m_sHbPdWinFD.i4X;
    m_i4HbFocusRect[1] = m_sHbPdWinFD.i4Y;
    m_i4HbFocusRect[2] = m_sHbPdWinFD.i4W;
    m_i4HbFocusRect[3] = m_sHbPdWinFD.i4H;
    m_i4HbFocusRect[4] = m_sHbPdWinFD.i4Word;
  }
}

// Per-frame entry that always returns kHbOk. SD and LD outputs are reset to DAC -1 and confidence
// 0 every frame, so a disabled or invalid source reports -1. PD outputs are not reset and carry
// over when no PD branch sets them.
int32_t AfcAlgo::hb_inputSourceHandle(const AF_INPUT_T& in) {
  const int32_t postComp = m_i4PostureOffset;
  const int32_t lower = m_sAFOutput.i4SearchLow;
  const int32_t upper = m_sAFOutput.i4SearchHigh;
  // 1. Book-keeping.
  m_i4HbPrevAcc[0] = m_i4HbCurAcc[0];
  m_i4HbPrevAcc[1] = m_i4HbCurAcc[1];
  m_i4HbPrevAcc[2] = m_i4HbCurAcc[2];
  m_i4HbCurAcc[0] = m_i4AcceX;
  m_i4HbCurAcc[1] = m_i4AcceY;
  m_i4HbCurAcc[2] = m_i4AcceZ;
  m_i4HbP1Num = in.i4P1Num;
  // Runs before this frame's merge chain, so it sees the mode and target as they stood before that
  // chain.
  hb_isUpdateCurFrame(m_i4HbIsUpdate);
  m_i4HbSdDac = -1;
  m_i4HbSdConf = 0;
  m_i4HbSdDepth = 0;

  // 2. Stereo depth.
  if (m_i4HbSdOn != 0) {
    // hb_isUpdateCurFrame sets m_i4HbQNum to -1 when it accepts an SD update and to the P1 number
    // when it starts a queue, so SD input is read only while a queue is pending.
    if (m_i4HbQNum != -1) {
      // A zero DAC marks SD as invalid. This uses the centre wait counter, which LD and the grid
      // ROI also use.
      if (in.u2SdDac == 0) {
        if (m_i4HbWaitCntCen < INT32_MAX) ++m_i4HbWaitCntCen;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB] DafIO in SD: Input source invalid, skip update %d",
                             m_i4HbWaitCntCen);
        }
      } else {
        m_i4HbWaitCntCen = 0;
        // The posture offset is added with saturation and the sum clipped to the search range.
        // Example: offset 10 plus DAC 500 in range 100..900 gives 510, and a sum of 950 gives 900.
        m_i4HbSdDac = clipValue(SaturatingAdd<int32_t>(postComp, in.u2SdDac), lower, upper);
        m_i4HbSdConf = in.u2SdConf;
        m_i4HbSdDepth = in.i4SdDepth;
      }
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[HB] DafIO in SD: mode %d p1Num %d dafdac %d dafconf %d Depth %d postComp %d\n", m_i4HbMode,
                         m_i4HbP1Num, m_i4HbSdDac, m_i4HbSdConf, m_i4HbSdDepth, postComp);
    }
  }

  // 3. Phase detection.
  if (m_i4HbPdOn != 0) {
    // In AF state 1 with no face status and m_i4AFSTrigger zero, multi-zone selection replaces
    // window, grid and region processing, so the PD DAC and confidence are not refreshed this
    // frame.
    if (m_i4MultiZoneEnable != 0 && m_i4AFState == 1 && m_i4FDStatus == 0 && m_i4AFSTrigger == 0) {
      m_i4MZNearGroupCenter = 0;
      m_i4MZIsRelieable = 0;
      const int32_t r = doMultiZoneRangeSelection(in.sPdWin, m_i4MZNearGroupCenter, m_i4MZIsRelieable);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ] m_i4MZNearGroupCenter %d m_i4MZIsRelieable %d MZRangeSelRet %d\n",
                           m_i4MZNearGroupCenter, m_i4MZIsRelieable, r);
      }
    } else {
      // Order matters: windows fill the arrays and wait counters that grid and region then read.
      hbInputPdWindows(in);
      hbInputPdGrid();
      hbInputPdRegion();
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "[HB] DafIO in PD: mode %d p1Num %d dac %d conf %d PD value %d isUpdate %d(%d) dynamic %d, "
                           "sub-win %d(PD)%d(FV)\n",
                           m_i4HbMode, m_i4HbP1Num, m_i4HbPdDac, m_i4HbPdConf, m_i4HbPdValue, m_i4HbIsUpdate,
                           m_i4HbPdInUpdate, m_i4HbMultiWin, m_i4HbPdSubWin, m_i4HbFvSubWin);
      }
    }
  }

  // 4. Laser.
  m_i4HbLdDac = -1;
  m_i4HbLdConf = 0;
  m_i4HbLdDist = 0;
  if (m_i4HbLdOn != 0) {
    // A zero laser DAC marks LD as invalid, and m_i4HbLdDist then stays 0, which lets the infinity
    // fallback below apply.
    if (in.i4LdDac == 0) {
      if (m_i4HbWaitCntCen < INT32_MAX) ++m_i4HbWaitCntCen;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB] DafIO in LD:Input source invalid, skip update %d",
                           m_i4HbWaitCntCen);
      }
    } else {
      m_i4HbWaitCntCen = 0;
      m_i4HbLdDac = clipValue(SaturatingAdd(postComp, in.i4LdDac), lower, upper);
      m_i4HbLdConf = in.i4LdConf;
      m_i4HbLdDist = in.i4LdDist;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[HB] DafIO in LD: mode %d p1Num %d dafdac %d dafconf %d Laser dist %d postComp %d\n",
                         m_i4HbMode, m_i4HbP1Num, m_i4HbLdDac, m_i4HbLdConf, m_i4HbLdDist, postComp);
    }
    // m_i4LdInfDist of 1 means use the OTP mid position with confidence one below the weak
    // threshold. Larger values pack confidence times 10000 plus position: 450320 gives confidence
    // 45 and position 320. The fallback is applied only with no laser distance and a position
    // below the current lens position.
    const int32_t v = m_i4LdInfDist;
    const int32_t p = m_i4OtpMidPos;
    if (v > 0 && p != 0) {
      int32_t conf, pos;
      if (v == 1) {
        conf = SaturatingSub(m_sHbCfgLD.i4WeakThr, 1);
        pos = p;
      } else {
        conf = v / 10000;
        pos = v % 10000;
      }
      if (pos < 1) pos = lower;
      if (m_i4HbLdDist == 0 && pos < getCurPos()) {
        m_i4HbLdDac = clipValue(SaturatingAdd(postComp, pos), lower, upper);
        // A negative confidence, such as a weak threshold of 0 minus 1, is clamped to 0.
        m_i4HbLdConf = conf < 0 ? 0 : conf;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB] LaserInf dafdac %d dafconf %d dist %d\n", m_i4HbLdDac,
                             m_i4HbLdConf, m_i4HbLdDist);
        }
      }
    }
  }

  // 5. Merge chain.
  m_i4HbIsL = 0;
  m_i4HbIsQ = 0;
  // AF state 7 is passed on as monitor mode, which also enables the config logs.
  const int32_t isMonitor = m_i4AFState == 7 ? 1 : 0;
  hb_multiSourceMerge();
  hb_multiSourceSelection(m_i4HbMode, isMonitor);
  hb_getCurHybridModeCfg(m_i4HbMode, m_sHbSourceCfg, isMonitor);
  hb_multiSourceTarget(m_i4HbMode, m_sHbSourceCfg, m_sHbTarget, isMonitor);
  int32_t scratch = 0;
  // Command 2 appends the new target to the history; the count and floor arguments are not used by
  // it.
  hb_sourceHisotry(2, m_sHbTarget, 0, 0, scratch);
  return kHbOk;
}

// Mode 4 copies the LD config, 2 the PD config and 1 the SD config; any other mode keeps whatever
// cfg already holds. The stored m_sHbCfg* configs are only copied, never changed here.
int32_t AfcAlgo::hb_getCurHybridModeCfg(int32_t mode, HYBRID_SOURCE_CFG_T& cfg, int32_t isMonitor) {
  const bool log = isMonitor != 0 && m_i4DbgEnable != 0;
  if (mode == 4) {
    cfg = m_sHbCfgLD;
    if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS3 source config to LD, TAF %d", m_i4AFSTrigger);
  } else if (mode == 2) {
    cfg = m_sHbCfgPD;
    if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS3 source config to PD, TAF %d", m_i4AFSTrigger);
  } else if (mode == 1) {
    cfg = m_sHbCfgSD;
    if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS3 source config to SD, TAF %d", m_i4AFSTrigger);
  }
  const int32_t l0 = cfg.i4WeakLv[0], l1 = cfg.i4WeakLv[1], l2 = cfg.i4WeakLv[2];
  // Only when all three LV levels are nonzero: LV is clipped to [l2, l0] and above l1 is
  // interpolated on the upper pair of thresholds, otherwise on the lower pair. Both CAF and TAF
  // weak thresholds are overwritten.
  if (l0 != 0 && l1 != 0 && l2 != 0) {
    const int32_t lv = clipValue(m_i4CurLV, l2, l0);
    const int32_t w = lv > l1 ? get1DInterpolation(lv, l1, l0, cfg.i4WeakThrLv[1], cfg.i4WeakThrLv[0])
                              : get1DInterpolation(lv, l2, l1, cfg.i4WeakThrLv[2], cfg.i4WeakThrLv[1]);
    cfg.i4WeakThrCAF = w;
    cfg.i4WeakThrTAF = w;
    if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS3 weak thr:%d by LV:%d(%d)", w, lv, m_i4CurLV);
  }
  // The trigger flag picks the TAF thresholds and update rate over the CAF ones.
  const bool taf = m_i4AFSTrigger != 0;
  cfg.i4WeakThr = taf ? cfg.i4WeakThrTAF : cfg.i4WeakThrCAF;
  cfg.i4StrongThr = taf ? cfg.i4StrongThrTAF : cfg.i4StrongThrCAF;
  cfg.i4UpdatePerTime = taf ? cfg.i4UpdatePerTimeTAF : cfg.i4UpdatePerTimeCAF;
  return kHbOk;
}

// Finds the first table entry j of 1 or more whose position plus offset is at or beyond pos, or
// the last entry if none is. Size is the raw step to the entry before it. Example: positions
// 0,100,250,400 with zero offset and pos 180 give index 2 and size 150. With fewer than two
// entries, index is 0.
int32_t AfcAlgo::hb_getCurAFTableSize(int32_t pos, int32_t& size, int32_t& index, int32_t log) {
  const AF_TABLE_T& t = m_sAF_Coef.sTABLE;
  const int32_t k = clipValue(t.i4NormalNum, 0, kTblMax);
  const int64_t base = static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_i4PostureOffset;
  index = 0;
  if (k > 1) {
    index = k - 1;
    for (int32_t j = 1; j < k; ++j) {
      if (pos <= base + t.i4Pos[j]) {
        index = j;
        break;
      }
    }
  }
  // A table of fewer than two positions has no step.
  size = index >= 1 ? AbsDiff(t.i4Pos[index], t.i4Pos[index - 1]) : 0;
  if (log != 0 && m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[get af table sz] ");
    for (int32_t j = 0; j < k; ++j) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%d ", t.i4Pos[j]);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " pick idx %d, sz %d", index, size);
  }
  return kHbOk;
}

// The percentage blends thrInf and thrMac by table index. Example: k=10, index 3, inf 40, mac 20
// gives (7*40+3*20)/10 = 34%, so a step of 150 yields 51. With index 0 the size is 0, so thr is 0.
int32_t AfcAlgo::hb_getCurConvergeThr(int32_t pos, int32_t thrInf, int32_t thrMac, int32_t& thr) {
  int32_t size = 0, index = 0;
  hb_getCurAFTableSize(pos, size, index, 0);
  const int32_t k = clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 0, kTblMax);
  int64_t pct = thrInf;
  if (index > 0 && index < k) pct = (static_cast<int64_t>(k - index) * thrInf + static_cast<int64_t>(index) * thrMac) / k;
  thr = SaturatingCast<int32_t>(static_cast<int64_t>(size) * pct / 100);
  return kHbOk;
}

// m_i4HbHistIdx is one past the newest slot and 0 after a reset. Commands: 0 clears, 1 clears on a
// large confident jump, 2 appends, 3 gives a confidence-weighted mean, 4 a normalised spread and 5
// a table-weighted mean. Some paths leave out unchanged.
int32_t AfcAlgo::hb_sourceHisotry(int32_t cmd, HYBRID_TARGET_T t, int32_t n, int32_t floor, int32_t& out) {
  constexpr int32_t H = kHbHistMax;
  // k-th newest slot, with the double modulo keeping negatives in range: with H of 5 and index 2,
  // k=0 gives slot 1 and k=2 gives slot 4.
  auto slot = [&](int32_t k) { return ((m_i4HbHistIdx - 1 - k) % H + H) % H; };
  switch (cmd) {
    case 0:
      memset(m_i4HbHistPos, 0, sizeof(m_i4HbHistPos));
      memset(m_i4HbHistConf, 0, sizeof(m_i4HbHistConf));
      m_i4HbHistIdx = 0;
      out = -1;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HBAF History] reset.");
      break;
    case 1: {
      // Clears only when the new target is 151 or more away from the newest entry and its
      // confidence is not lower. Example: newest 300 at confidence 60, new 500 at 70 clears the
      // history.
      if (t.i4ConfLevel == 1 || m_i4HbHistIdx == 0) break;
      const int32_t s = slot(0);
      if (AbsDiff(m_i4HbHistPos[s], t.i4Pos) < 151 || t.i4Conf < m_i4HbHistConf[s]) break;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HBAF History] reset (%d,%d).", m_i4HbHistPos[s], t.i4Pos);
      }
      memset(m_i4HbHistPos, 0, sizeof(m_i4HbHistPos));
      memset(m_i4HbHistConf, 0, sizeof(m_i4HbHistConf));
      m_i4HbHistIdx = 0;
      out = -1;
      break;
    }
    case 2: {
      // The index stays within 1..H, so after a wrap it no longer counts entries.
      const int32_t s = ((m_i4HbHistIdx % H) + H) % H;
      m_i4HbHistPos[s] = t.i4Pos;
      m_i4HbHistConf[s] = t.i4Conf;
      m_i4HbHistIdx = s + 1;
      break;
    }
    case 3: {
      // n of 0 means use the current index. An empty history gives m=1 on a zeroed slot, the sum
      // of weights is 0 and out keeps its input.
      const int32_t m = clipValue(n != 0 ? n : m_i4HbHistIdx, 1, H);
      // Positions and confidences are any 32-bit words: 128-bit sums.
      __int128 num = 0, den = 0;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HBAF History] ");
      for (int32_t k = 0; k < m; ++k) {
        const int32_t s = slot(k);
        num += static_cast<__int128>(m_i4HbHistPos[s]) * m_i4HbHistConf[s];
        den += m_i4HbHistConf[s];
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%d(%d), ", m_i4HbHistPos[s], m_i4HbHistConf[s]);
      }
      if (den != 0) out = SaturatingCast<int32_t>(num / den);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "wTarget %d", out);
      break;
    }
    case 4: {
      // Returns the population standard deviation of the newest m positions in per-mille of the
      // search range, or -2 if any of their confidences is below floor. Example: 300,310,320 over
      // range 1000 give a mean of 310 and 200/3=66, so sqrt gives 8 and out is 8.
      const int32_t m = clipValue(n, 1, H);
      const int32_t r = clipValue(AbsDiff(m_sAFOutput.i4SearchHigh, m_sAFOutput.i4SearchLow), 1, 1023);
      int64_t sum = 0;
      int32_t minConf = 101;
      for (int32_t k = 0; k < m; ++k) {
        const int32_t s = slot(k);
        sum += m_i4HbHistPos[s];
        if (m_i4HbHistConf[s] < minConf) minConf = m_i4HbHistConf[s];
      }
      const int64_t mean = sum / m;
      if (floor <= minConf) {
        unsigned __int128 sq = 0;
        for (int32_t k = 0; k < m; ++k) {
          const int64_t d = m_i4HbHistPos[slot(k)] - mean;
          const uint64_t a = static_cast<uint64_t>(d < 0 ? -d : d);
          sq += static_cast<unsigned __int128>(a) * a;
        }
        const int64_t sd = static_cast<int64_t>(sqrt(static_cast<double>(sq / static_cast<uint64_t>(m))));
        out = SaturatingCast<int32_t>(sd * 1000 / r);
      } else {
        out = -2;
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "avg tar %d, num %d, afTblsz %d, std %d",
                           static_cast<int32_t>(mean), m, r, out);
      }
      break;
    }
    case 5: {
      const int32_t c = m_i4HbHistConf[slot(0)];
      // The newest confidence picks the row: 0-19 gives row 0 and 45 gives row 2, while 80-99, 100
      // or more, and negatives all give row 4. Always five newest slots.
      const int32_t row = (c >= 0 && c < 100) ? c / 20 : 4;
      __int128 num = 0, den = 0;
      for (int32_t k = 0; k < 5; ++k) {
        const int32_t s = slot(k);
        const int64_t wc = static_cast<int64_t>(m_i4PdWeightTbl[row][k]) * m_i4HbHistConf[s];
        num += static_cast<__int128>(wc) * m_i4HbHistPos[s];
        den += wc;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%d(%dx%dx%d), ", k, m_i4HbHistPos[s], m_i4PdWeightTbl[row][k],
                             m_i4HbHistConf[s]);
        }
      }
      if (den != 0) out = SaturatingCast<int32_t>(num / den);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "wTarget %d(%lld/%lld)", out, static_cast<long long>(num),
                           static_cast<long long>(den));
      }
      break;
    }
    default:
      break;
  }
  return kHbOk;
}

bool AfcAlgo::hb_checkSceneChange(int32_t mask) {
  // True when any bit of mask is also set in the low nine bits of the change mask.
  return (static_cast<uint32_t>(mask) & m_u4SceneChgMask & 0x1FFu) != 0;
}

bool AfcAlgo::hb_checkSceneStable(int32_t mask) {
  // True only when every bit of mask is present in the stable mask. A mask with bits above bit 8
  // is always false, and a mask of 0 is always true.
  return (static_cast<uint32_t>(mask) & m_u4SceneStbMask & 0x1FFu) == static_cast<uint32_t>(mask);
}

// Stable needs a history spread below i4TrigVar, a target other than 0 or 1023, and a
// lens-to-target gap within the converge threshold. A change needs change bits 0-7 and target
// confidence level 2 or 3.
int32_t AfcAlgo::hb_isSceneChange(int32_t& isChange, int32_t& isStable) {
  const bool chg = hb_checkSceneChange(0xFF);
  const int32_t cur = getCurPos();
  // A nonzero m_i4HbConfFloor overrides the weak threshold as the spread floor; a spread of -2
  // from a failed floor makes varOk false.
  const int32_t confThr = m_i4HbConfFloor != 0 ? m_i4HbConfFloor : m_sHbSourceCfg.i4WeakThr;
  const int32_t varThr = m_sHbSourceCfg.i4TrigVar;
  int32_t var = -99;
  hb_sourceHisotry(4, m_sHbTarget, m_sHbSourceCfg.i4TrigNum, confThr, var);
  int32_t thr = 0;
  hb_getCurConvergeThr(cur, m_sHbSourceCfg.i4TrigThr[0], m_sHbSourceCfg.i4TrigThr[1], thr);
  const int32_t t = m_sHbTarget.i4Pos;
  const int32_t diff = AbsDiff(cur, t);
  const bool varOk = varThr > 0 && var >= 0 && var < varThr;
  isStable = (varOk && t != 0 && t != 1023 && diff <= thr) ? 1 : 0;
  isChange = 0;
  const int32_t nTrig = m_sHbParam.i4ConvTrigCnt[0];
  if (chg && (m_sHbTarget.i4ConfLevel == 2 || m_sHbTarget.i4ConfLevel == 3)) {
    if (varOk && diff > thr) {
      isChange = 1;
    } else if (nTrig >= 1 && m_i4HbSceneChgCnt <= nTrig) {
      ++m_i4HbSceneChgCnt;
    } else if (nTrig >= 1) {
      isChange = 1;
    } else if (m_i4HbSceneChgCnt < INT32_MAX) {
      ++m_i4HbSceneChgCnt;
    }
  }
  // The triggering target is kept for later use.
  if (isChange == 1) m_sHbTrigTarget = m_sHbTarget;
  if (m_i4DbgEnable) {
    const uint32_t c = m_u4SceneChgMask, s = m_u4SceneStbMask;
    auto b = [](uint32_t w, int k) { return static_cast<int32_t>((w >> k) & 1u); };
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "HBTrackS3 m %d scene %d->%d, trig %d, chg(%d %d%d%d%d %d%d%d%d) stb(%d %d%d%d%d %d%d%d%d), var "
                       "%d(%d) confThr %d, cnt %d(%d), pd diff %d(%d) pd stb conv %d\n",
                       m_i4HbMode, chg ? 1 : 0, isChange, m_i4TrigMark, b(c, 8), b(c, 7), b(c, 6), b(c, 5), b(c, 4),
                       b(c, 3), b(c, 2), b(c, 1), b(c, 0), b(s, 8), b(s, 7), b(s, 6), b(s, 5), b(s, 4), b(s, 3), b(s, 2),
                       b(s, 1), b(s, 0), var, varThr, confThr, m_i4HbSceneChgCnt, nTrig, diff, thr, isStable);
  }
  return kHbOk;
}

// Mode bits are tested 4, then 1, then 2, and later ones overwrite earlier ones. With none set,
// isUpdate is unchanged. Returns 0 rather than kHbOk.
int32_t AfcAlgo::hb_isUpdateCurFrame(int32_t& isUpdate) {
  if (m_i4HbMode & 4) isUpdate = 1;
  if (m_i4HbMode & 1) {
    // Starts an SD queue by recording the P1 number and holds the update until a target with
    // nonzero confidence appears.
    if (m_i4HbQNum == -1) {
      m_i4HbIsQ = 1;
      m_i4HbQNum = m_i4HbP1Num;
      isUpdate = 0;
    } else if (m_sHbTarget.i4Conf == 0) {
      m_i4HbIsQ = 1;
      isUpdate = 0;
    } else {
      m_i4HbQNum = -1;
      m_i4HbIsQ = 0;
      isUpdate = 1;
    }
  }
  if (m_i4HbMode & 2) {
    isUpdate = m_i4HbPdInUpdate == 1 ? 1 : 0;
    // In PD scan mode only frames 1, 5, 9 and so on update.
    if (m_i4PdScanModeCore > 0) isUpdate = (m_i4FrameCount % 4 == 1) ? 1 : 0;
  }
  return 0;
}

// Chooses 2 for merge or 1 for select. An ISO above a threshold of 1 or more forces merge at once
// without touching the counter.
int32_t AfcAlgo::hb_DynamicMergedSelect(int32_t state, int32_t dac, int32_t& choice) {
  (void)state;
  const int32_t isoThr = m_sHbParam.i4DynMergeSel[0];
  const int32_t distRaw = m_sHbParam.i4DynMergeSel[1];
  // Not being in merge lowers the threshold by 5, so select is easier to keep than to enter.
  const int32_t distThr = choice == 2 ? distRaw : SaturatingSub(distRaw, 5);
  int32_t reason = 1, next = choice, delta = 0, isNear = 0, nearC = 0, farC = 0, ret = 0;
  if (isoThr >= 1 && m_i4ISO > isoThr) {
    choice = 2;
    reason = 0;
    next = 2;
  } else {
    int32_t dist = 0, avg = 0;
    ret = hb_PDResultClassify(nearC, farC, dist, avg);
    if (ret == kHbOk && distRaw > 0) {
      const int32_t n = clipValue(m_i4HbPdWinNumX * m_i4HbPdWinNumY, 0, AF_MULWIN_MAX);
      for (int32_t i = 0; i < n; ++i) {
        if (m_i4HbClassTarget[i] == dac) {
          isNear = m_i4HbClassNear[i];
          break;
        }
      }
      const uint32_t range = static_cast<uint32_t>(AbsDiff(m_sAFOutput.i4SearchHigh, m_sAFOutput.i4SearchLow));
      delta = range == 0 ? 0
                         : static_cast<int32_t>(static_cast<uint32_t>(AbsDiff(nearC, farC)) * 100u / range);
      // Select needs the near/far gap, as a percent of the search range, to reach the threshold
      // and the DAC's window to be near. Example: near 300, far 460, range 800 gives 20.
      next = (delta >= distThr && isNear) ? 1 : 2;
      if (next == choice) m_i4HbDynChgCnt = 0;
      else if (m_i4HbDynChgCnt < INT32_MAX) ++m_i4HbDynChgCnt;
    } else {
      next = choice;
      m_i4HbDynChgCnt = 0;
      reason = 2;
    }
    // A new choice takes effect only after i4DynMergeSel[2] consecutive disagreeing frames; a
    // value of 0 or less switches at once.
    if (m_i4HbDynChgCnt < m_sHbParam.i4DynMergeSel[2]) {
      reason = 3;
    } else {
      choice = next;
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[Dynamic Merge/Select] classify result delta %d(%d)(F %d - N %d) isSel N %d, ISO %d(%d) , chg "
                       "%d, skip %d, cal %d res %d",
                       delta, distThr, farC, nearC, isNear, m_i4ISO, isoThr, m_i4HbDynChgCnt, reason, next, choice);
  }
  (void)ret;
  return kHbOk;
}

// The ISO level is k when the table's entry k is at or below the ISO and entry k+1 is above it, or
// -1 outside the table. Example: levels 2 to 5 with i4MovCheckIso 2 differ by 3, so the hardware
// is reconfigured and a wait of up to three frames starts.
int32_t AfcAlgo::hb_checkHWConfigUpdate(int32_t isoNew, int32_t isoOld) {
  auto level = [&](int32_t v) {
    for (int32_t k = 0; k < 7; ++k) {
      if (m_i4ISOTbl[k] <= v && v < m_i4ISOTbl[k + 1]) return k;
    }
    return -1;
  };
  const int32_t ln = level(isoNew), lo = level(isoOld);
  if (ln >= 0 && lo >= 0 && abs(ln - lo) > m_sHbParam.i4MovCheckIso) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB][AFHW] ISO change %d(%d) -> %d(%d)", isoOld, lo, isoNew, ln);
    }
    updateHwConfig();
    m_i4HbHwWaitCnt = 3;
  }
  // Returns 1 only while waiting for statistics made with the new config; 0 means ready or no
  // wait.
  if (m_i4HbHwWaitCnt <= 0) return 0;
  const int32_t set = m_i4HwCfgNum;
  const int32_t got = m_i4StatCfgNum;
  if (set == 0 || got == 0) {
    // Zero config numbers cannot be compared, so the wait is dropped.
    logCtrlErr(8421, "[HB][AFHW] Configure number should not be zero ");
    m_i4HbHwWaitCnt = 0;
    return 0;
  }
  // Compared on the counter's cycle: a number taken before the wrap is
  // behind one set after it.
  const int32_t behind = framesAhead(set, got);
  if (behind > 0 && behind < 4999) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[HB][AFHW] config not ready. config num: cur %d set %d , cnt %d\n",
                         got, set, m_i4HbHwWaitCnt);
    }
    --m_i4HbHwWaitCnt;
    return 1;
  }
  m_i4HbHwWaitCnt = 0;
  return 0;
}

}  // namespace NS3A
