/*
 * Calls the hybrid focus methods one at a time on a probe that exposes them, without running whole
 * frames, and checks their results and the state they leave. HybridProbe presets a 0..1023 search
 * range, no previous merge bin, lens position 300 and 65535 in every calibration slot. The Hybrid
 * fixture adds PD thresholds of 30 and 70, class and select weights, and a ten-step table.
 * HybridMove, HybridFs, FaceExtract and HybridPl layer movement, fine-search, face-extraction and
 * point-light settings over it. Selection hysteresis, the history ring and the fine-search record
 * persist across calls, so looping tests call in frame order and re-run SetUp between independent
 * cases.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "af_algo_control.h"
#include "camera_test_support.h"

namespace NS3A {

// Exposes the hybrid state to the tests.
class HybridProbe : public AfcAlgo {
 public:
  // Seeds the state the hybrid methods read before any frame: a 0..1023 search range, -1 for no
  // merge bin yet, and 65535 in each calibration slot.
  HybridProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {
    m_sAFOutput.i4SearchLow = 0;
    m_sAFOutput.i4SearchHigh = 1023;
    m_i4HbMergePreBin = -1;
    m_i4CurPos = 300;
    for (auto& c : m_i4LensCalPos) c = 65535;
  }
  using AfAlgo::hb_doPdMerge;
  using AfAlgo::hb_doPdSelect;
  using AfAlgo::hb_fsROISelect;
  using AfAlgo::hb_multiSourceMerge;
  using AfAlgo::hb_multiSourceSelection;
  using AfAlgo::hb_multiSourceTarget;
  using AfAlgo::hb_PDResultClassify;
  using AfAlgo::hb_updatePdSelSpatialTbl;
  using AfAlgo::HYBRID_SOURCE_CFG_T;
  using AfAlgo::HYBRID_TARGET_T;
  using AfAlgo::m_eAFMode;
  using AfAlgo::m_i4AFState;
  using AfAlgo::m_i4AFSTrigger;
  using AfAlgo::m_i4CurPos;
  using AfAlgo::m_i4FrameCount;
  using AfAlgo::m_i4HbClassNear;
  using AfAlgo::m_i4HbConf;
  using AfAlgo::m_i4HbFvWinNumX;
  using AfAlgo::m_i4HbFvWinNumY;
  using AfAlgo::m_i4HbHistIdx;
  using AfAlgo::m_i4HbIsQ;
  using AfAlgo::m_i4HbIsUpdate;
  using AfAlgo::m_i4HbLdConf;
  using AfAlgo::m_i4HbLdDac;
  using AfAlgo::m_i4HbLdOn;
  using AfAlgo::m_i4HbMergePreBin;
  using AfAlgo::m_i4HbMergedMode;
  using AfAlgo::m_i4HbMode;
  using AfAlgo::m_i4HbMultiSrc;
  using AfAlgo::m_i4HbPdClassW;
  using AfAlgo::m_i4HbPdConf;
  using AfAlgo::m_i4HbPdDac;
  using AfAlgo::m_i4HbPdInUpdate;
  using AfAlgo::m_i4HbPdOn;
  using AfAlgo::m_i4HbPdValue;
  using AfAlgo::m_i4HbPdWinDac;
  using AfAlgo::m_i4HbPdWinNumX;
  using AfAlgo::m_i4HbPdWinNumY;
  using AfAlgo::m_i4HbPreMode;
  using AfAlgo::m_i4HbP1Num;
  using AfAlgo::m_i4HbQNum;
  using AfAlgo::m_i4HbSdOn;
  using AfAlgo::m_i4HbSelSpatial;
  using AfAlgo::m_i4HbWaitCntCen;
  using AfAlgo::m_i4HbWaitCntFD;
  using AfAlgo::m_i4HwCfgNum;
  using AfAlgo::m_i4ISO;
  using AfAlgo::m_i4ISOTbl;
  using AfAlgo::m_i4PdMergeFrames;
  using AfAlgo::m_i4PdSelSmooth;
  using AfAlgo::m_i4PdSelW;
  using AfAlgo::m_i4PdWeightTbl;
  using AfAlgo::m_i4StatCfgNum;
  using AfAlgo::m_sAF_Coef;
  using AfAlgo::m_sAFOutput;
  using AfAlgo::m_sHbCfgLD;
  using AfAlgo::m_sHbCfgPD;
  using AfAlgo::m_sHbPdWin;
  using AfAlgo::m_sHbSourceCfg;
  using AfAlgo::m_sHbTarget;
  using AfAlgo::m_sMulWin;
  using AfcAlgo::hb_checkHWConfigUpdate;
  using AfcAlgo::hb_DynamicMergedSelect;
  using AfcAlgo::hb_getCurAFTableSize;
  using AfcAlgo::hb_getCurConvergeThr;
  using AfcAlgo::hb_getCurHybridModeCfg;
  using AfcAlgo::hb_inputModeHandle;
  using AfcAlgo::hb_inputSourceHandle;
  using AfcAlgo::hb_isUpdateCurFrame;
  using AfcAlgo::hb_sourceHisotry;
  using AfcAlgo::m_i4HbMultiWin;
  using AfcAlgo::m_i4LdInfDist;
  using AfcAlgo::m_i4LdOn;
  using AfcAlgo::m_i4OtpMidPos;
  using AfcAlgo::m_i4PdMergeSel;
  using AfcAlgo::m_i4PdOn;
  using AfcAlgo::m_i4SdOn;
  using AfcAlgo::m_sHbParam;
  using AfcAlgo::hb_move;
  using AfcAlgo::hb_tracking;
  using AfcAlgo::hb_movingSpeedConfig;
  using AfcAlgo::hb_fineSearch;
  using AfcAlgo::hb_getCurFineSearchStep;
  using AfcAlgo::hb_predictFsDirection;
  using AfcAlgo::pl_resetStats;
  using AfcAlgo::hb_dafPrepare;
  using AfcAlgo::runVideoAFC_DafPreRun;
  using AfcAlgo::runVideoAFC_DafMov;
  using AfcAlgo::runVideoAFC_DafTracking;
  using AfcAlgo::m_i4IsHybridAF;
  using AfcAlgo::m_i4HbSmoothNext;
  using AfAlgo::m_i4HbSmoothCnt;
  using AfAlgo::m_i4HbSmoothPos;
  using AfAlgo::m_sHbTrigTarget;
  using AfAlgo::m_sHbStartTarget;
  using AfAlgo::m_i4HbMovFrame;
  using AfAlgo::m_i4HbTrkFrame;
  using AfAlgo::m_i4BestPos;
  using AfAlgo::initFvExtract;
  using AfAlgo::updateFvExtract;
  using AfAlgo::getLmMap;
  using AfAlgo::getFDAFValue;
  using AfAlgo::getMinMax;
  using AfAlgo::CheckGSumCurve;
  using AfAlgo::AF_FDLM_EXTRACT_T;
  using AfAlgo::m_sFvExtract;
  using AfAlgo::m_sFaceWin;
  using AfAlgo::m_sFdExtParam;
  using AfAlgo::m_i4StatW;
  using AfAlgo::m_i4StatH;
  using AfAlgo::m_sSpotWin;
  using AfAlgo::m_sNVRAM;
  using AfcAlgo::pl_findPeak;
  using AfcAlgo::pl_printLog;
  using AfcAlgo::m_i4PLPeakAtEnd;
  using AfAlgo::m_i4SearchPos;
  using AfAlgo::m_i4TblPos;
  using AfAlgo::m_i4TblNum;
  using AfAlgo::m_sFvMain;
  using AfAlgo::m_pPLLog;
  using AfAlgo::pl_getSceneType;
  using AfAlgo::pl_setGSAT;
  using AfAlgo::pl_updateStats;
  using AfAlgo::m_sPLStats;
  using AfAlgo::m_u8PLWAreaMax;
  using AfAlgo::m_i4ZoomWin;
  using AfAlgo::m_sAFArea;
  using AfAlgo::m_i4StatXNum;
  using AfAlgo::m_i4StatYNum;
  using AfAlgo::m_i4StatBlkNum;
  using AfAlgo::m_sStatBlk;
  using AfAlgo::m_i4SensorW;
  using AfAlgo::m_i4SensorH;
  using AfAlgo::m_sInArea;
  using AfAlgo::pl_checkAFWinOverY;
  using AfAlgo::m_i4FvBlkMask;
  using AfAlgo::m_i4PLUsable;
  using AfAlgo::updateCentralZEFvExtract;
  using AfAlgo::m_sZEExtract;
  using AfAlgo::m_i4ZEGyroMark;
  using AfAlgo::m_i4ExtBlkNum;
  using AfAlgo::m_i4HbFineSearchDir;
  using AfAlgo::m_i4PLSceneType;
  using AfAlgo::m_i4LensLower;
  using AfAlgo::m_i4LensUpper;
  using AfAlgo::m_i4HbFsDivider;
  using AfAlgo::m_u8PLWAreaMin;
  using AfAlgo::hb_isFsOnPL;
  using AfAlgo::hb_isPLScene;
  using AfAlgo::hb_isPLFitting;
  using AfAlgo::hb_isPLFindPeak;
  using AfAlgo::m_sPLParam;
  using AfAlgo::m_sHbStepRec;
  using AfAlgo::m_i4PlTurnIdx;
  using AfAlgo::m_i4PlPeakDefault;
  using AfAlgo::m_i4PlEqPosMax;
  using AfAlgo::m_i4PlEqPosMin;
  using AfAlgo::m_i4HbSubStepDest;
  using AfAlgo::m_i4HbSpeedCnt;
  using AfAlgo::m_i4CurLV;
  using AfcAlgo::m_u4SceneStbMask;
  using AfAlgo::m_i4LogEnable;
  using AfAlgo::m_i4HbHighCnt;
  using AfAlgo::m_i4HbMidCnt;
  using AfcAlgo::m_u4LensFrame;
  using AfcAlgo::m_i4SentPos;
  using AfcAlgo::m_i4SentValid;

  // Sets only the grid size. Windows written earlier by SetWin stay in place, and a smaller grid
  // simply leaves the later ones out.
  void SetGrid(int x, int y) {
    m_i4HbPdWinNumX = x;
    m_i4HbPdWinNumY = y;
  }
  // Fills PD window i as type 4. Target and confidence are cut to 16 bits, so callers keep them
  // within 0..65535.
  void SetWin(int i, int target, int conf, int value = 0) {
    m_sHbPdWin[i].i4Type = 4;
    m_sHbPdWin[i].u2Target = static_cast<uint16_t>(target);
    m_sHbPdWin[i].u2Conf = static_cast<uint16_t>(conf);
    m_sHbPdWin[i].i4Value = value;
  }
};

namespace {

// Builds an input PD block of the given type, 100 by 100, for AF_INPUT_T::sPdWin.
AFPD_BLOCK_T Win(int type, int target, int conf, int value = 0) {
  AFPD_BLOCK_T b{};
  b.i4Type = type;
  b.i4W = 100;
  b.i4H = 100;
  b.u2Target = static_cast<uint16_t>(target);
  b.u2Conf = static_cast<uint16_t>(conf);
  b.i4Value = value;
  return b;
}

class Hybrid : public ::testing::Test {
 protected:
  // Class weights of 1, 2 and 4 and select weights of 1, 0, 1 and 0 are what the classify, select
  // and merge expectations below rely on.
  void SetUp() override {
    a.reset(new HybridProbe());
    a->m_sHbCfgPD.i4SrcWeakThr = 30;
    a->m_sHbCfgPD.i4SrcStrongThr = 70;
    a->m_sHbCfgPD.i4WeakThr = 30;
    a->m_sHbCfgPD.i4WeakThrCAF = 30;
    a->m_sHbCfgPD.i4StrongThrCAF = 70;
    a->m_i4HbPdClassW[0] = 1;
    a->m_i4HbPdClassW[1] = 2;
    a->m_i4HbPdClassW[2] = 4;
    a->m_i4PdSelW[0] = 1;
    a->m_i4PdSelW[1] = 0;
    a->m_i4PdSelW[2] = 1;
    a->m_i4PdSelW[3] = 0;
    // Ten-step table from 100 to 1000.
    a->m_sAF_Coef.i4Offset = 0;
    a->m_sAF_Coef.sTABLE.i4NormalNum = 10;
    for (int i = 0; i < 10; ++i) a->m_sAF_Coef.sTABLE.i4Pos[i] = 100 + i * 100;
  }
  std::unique_ptr<HybridProbe> a;
};

// ---- Classification, select, merge, sub-window and source merge ----

TEST_F(Hybrid, ClassifyNeedsTwoConfidentWindows) {
  // A 1 x 1 grid returns -102 and leaves the outputs as they were. A 3 x 3 grid whose windows all
  // have confidence 0 also returns -102.
  a->SetGrid(1, 1);
  a->SetWin(0, 400, 90);
  int n = -5, f = -5, d = -5, c = -5;
  EXPECT_EQ(-102, a->hb_PDResultClassify(n, f, d, c));
  EXPECT_EQ(-5, n);
  a->SetGrid(3, 3);
  for (int i = 0; i < 9; ++i) a->SetWin(i, 100 + i, 0);
  EXPECT_EQ(-102, a->hb_PDResultClassify(n, f, d, c));
}

// Targets near 200 and near 800 form two groups, all at confidence 80. The flags in
// m_i4HbClassNear run over the targets in ascending order, not window order: the four low targets
// come first and are marked 0.
TEST_F(Hybrid, ClassifySplitsNearAndFarGroups) {
  a->SetGrid(3, 3);
  const int tar[9] = {200, 800, 210, 790, 805, 205, 795, 810, 215};
  for (int i = 0; i < 9; ++i) a->SetWin(i, tar[i], 80);
  int n = 0, f = 0, d = 0, c = 0;
  ASSERT_EQ(100, a->hb_PDResultClassify(n, f, d, c));
  EXPECT_EQ(800, n);  // (790 + 795 + 800 + 805 + 810) / 5
  EXPECT_EQ(207, f);  // (200 + 205 + 210 + 215) / 4
  EXPECT_EQ(80, c);
  EXPECT_EQ(6, d);  // (10 + 5 + 0 + 5 + 10) / 5
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, a->m_i4HbClassNear[i]) << i;
  for (int i = 4; i < 9; ++i) EXPECT_EQ(1, a->m_i4HbClassNear[i]) << i;
}

// The centre cell gets weight 100 and every other cell 60. The cases fit centre = (y / 2) * x + (x
// - 1) / 2; for example, 4 x 3 gives 1 * 4 + 1 = 5, and 2 x 2 gives 2.
TEST_F(Hybrid, SpatialTableMarksTheCentreCell) {
  struct Case { int x, y, centre; } cases[] = {{1, 1, 0}, {3, 3, 4}, {2, 2, 2}, {5, 5, 12}, {4, 3, 5}};
  for (const Case& k : cases) {
    a->SetGrid(k.x, k.y);
    a->hb_updatePdSelSpatialTbl();
    for (int i = 0; i < k.x * k.y; ++i) EXPECT_EQ(i == k.centre ? 100 : 60, a->m_i4HbSelSpatial[i]) << k.x << "x" << k.y << " #" << i;
  }
}

// With equal confidence 50 everywhere, the centre wins on its spatial weight of 100 against 60.
// When window 7 becomes stronger, smoothing 2 holds the old index for two calls and switches on
// the third, so the count carries across calls.
TEST_F(Hybrid, SelectPicksTheHeaviestWindowWithHysteresis) {
  a->SetGrid(3, 3);
  for (int i = 0; i < 9; ++i) a->SetWin(i, 300 + i, 50, i);
  int dac = 0, conf = 0, pd = 0, idx = -1;
  // Equal confidence: the centre wins on the spatial weight.
  ASSERT_EQ(100, a->hb_doPdSelect(0, dac, conf, pd, idx));
  EXPECT_EQ(4, idx);
  EXPECT_EQ(304, dac);
  // Window 7 becomes the strongest; with smooth = 2 it is adopted on the third frame.
  a->m_i4PdSelSmooth = 2;
  a->SetWin(7, 600, 100, 77);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(100, a->hb_doPdSelect(0, dac, conf, pd, idx));
    EXPECT_EQ(4, idx) << frame;
  }
  ASSERT_EQ(100, a->hb_doPdSelect(0, dac, conf, pd, idx));
  EXPECT_EQ(7, idx);
  EXPECT_EQ(600, dac);
  EXPECT_EQ(100, conf);
  EXPECT_EQ(77, pd);
}

// Both calls return 0x80000203 and leave the outputs as given, first when no window has a target
// and again for a 6 x 5 grid of 30 cells.
TEST_F(Hybrid, SelectAndMergeRefuseUnusableGrids) {
  int dac = 1, conf = 2, pd = 3, idx = 4;
  a->SetGrid(3, 3);
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->hb_doPdSelect(0, dac, conf, pd, idx));  // no targets
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->hb_doPdMerge(0, 100, dac, conf, pd, idx));
  a->SetWin(0, 300, 90);
  a->SetGrid(6, 5);
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->hb_doPdSelect(0, dac, conf, pd, idx));  // 30 cells
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->hb_doPdMerge(0, 100, dac, conf, pd, idx));
  EXPECT_EQ(1, dac);
  EXPECT_EQ(4, idx);
}

// Index 20, left from a larger grid, is clamped into the 2 x 2 grid and ends at 3. The result
// reports target 400 while smoothing 5 still holds off the switch to window 0.
TEST_F(Hybrid, SelectIndexOutsideTheGridIsClamped) {
  a->SetGrid(2, 2);
  for (int i = 0; i < 4; ++i) a->SetWin(i, 400, 60);
  a->SetWin(0, 400, 90);
  a->m_i4PdSelSmooth = 5;
  int dac = 0, conf = 0, pd = 0, idx = 20;  // left from a larger grid
  ASSERT_EQ(100, a->hb_doPdSelect(0, dac, conf, pd, idx));
  EXPECT_EQ(3, idx);
  EXPECT_EQ(400, dac);
}

// Six targets lie between 410 and 435, with outliers at 150, 160 and 900. With the previous
// targets equal to the current ones, the merge lands inside the cluster and records its bin.
// Passing state 11 keeps the caller's window index; other states replace it with the merged
// window.
TEST_F(Hybrid, MergeFindsTheCommonTargetAndKeepsTheWindowDuringFineSearch) {
  a->SetGrid(3, 3);
  const int tar[9] = {150, 420, 430, 425, 410, 900, 415, 435, 160};
  for (int i = 0; i < 9; ++i) {
    a->SetWin(i, tar[i], 90, i * 10);
    a->m_i4HbPdWinDac[i] = tar[i];  // same targets as the frame before
  }
  int dac = 0, conf = 0, pd = 0, idx = -1;
  ASSERT_EQ(100, a->hb_doPdMerge(0, 100, dac, conf, pd, idx));
  EXPECT_GE(dac, 410);
  EXPECT_LE(dac, 435);
  EXPECT_EQ(90, conf);
  EXPECT_NE(-1, a->m_i4HbMergePreBin);
  const int first = idx;
  EXPECT_LE(std::abs(tar[first] - dac), 15);
  // In the fine-search state the window stays; elsewhere it follows the merge.
  idx = 8;
  ASSERT_EQ(100, a->hb_doPdMerge(11, 100, dac, conf, pd, idx));
  EXPECT_EQ(8, idx);
  ASSERT_EQ(100, a->hb_doPdMerge(0, 100, dac, conf, pd, idx));
  EXPECT_EQ(first, idx);
}

// With the search range collapsed to 500 and every target at 1000, the merge returns 0x80000203
// and the previous bin stays at -1.
TEST_F(Hybrid, MergeWithFarJumpingWindowsStaysDefined) {
  // Targets far from the previous ones shift the weight by a large count.
  a->SetGrid(2, 2);
  a->m_sAFOutput.i4SearchLow = 500;
  a->m_sAFOutput.i4SearchHigh = 500;
  for (int i = 0; i < 4; ++i) a->SetWin(i, 1000, 90);
  int dac = 0, conf = 0, pd = 0, idx = -1;
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->hb_doPdMerge(0, 100, dac, conf, pd, idx));
  EXPECT_EQ(-1, a->m_i4HbMergePreBin);
}

// Windows with a saturation count of 0 compete on focus value. When every window is saturated, the
// least saturated one is picked.
TEST_F(Hybrid, FineSearchSubWindowAvoidsSaturation) {
  a->m_i4HbFvWinNumX = 3;
  a->m_i4HbFvWinNumY = 3;
  for (int i = 0; i < 9; ++i) {
    a->m_sMulWin.u8SCnt[i] = 5 + i;
    a->m_sMulWin.u8Fv2[i] = 1000 + i;
  }
  a->m_sMulWin.u8SCnt[6] = 2;
  int idx = -1;
  a->hb_fsROISelect(idx);
  EXPECT_EQ(6, idx);  // every window saturated: the least saturated
  a->m_sMulWin.u8SCnt[4] = 0;
  a->hb_fsROISelect(idx);
  EXPECT_EQ(4, idx);  // the centre is clean
  a->m_sMulWin.u8SCnt[4] = 3;
  a->m_sMulWin.u8SCnt[1] = 0;
  a->m_sMulWin.u8SCnt[7] = 0;
  a->m_sMulWin.u8Fv2[1] = 5009;
  a->m_sMulWin.u8Fv2[7] = 5001;  // same value after rounding: the higher index wins
  a->hb_fsROISelect(idx);
  EXPECT_EQ(7, idx);
  // A grid larger than the window sums keeps the centre inside them.
  a->m_i4HbFvWinNumX = 7;
  a->m_i4HbFvWinNumY = 7;
  a->hb_fsROISelect(idx);
  // Only checks that the index stays within the 25 sums when the grid claims 7 x 7.
  EXPECT_GE(idx, 0);
  EXPECT_LT(idx, 25);
}

// With all ranks at 5 the laser wins the tie and the merged mode is 4. Raising entry [0][2] to 6
// gives mode 2 and returns 100. Once selection has taken mode 2, a higher laser rank no longer
// changes the merged mode, and the merge returns 0.
TEST_F(Hybrid, MultiSourceMergeRanksAndThenKeepsTheSource) {
  a->m_i4HbLdOn = 1;
  a->m_i4HbPdOn = 1;
  a->m_sHbCfgLD.i4SrcWeakThr = 30;
  a->m_sHbCfgLD.i4SrcStrongThr = 70;
  a->m_i4HbLdConf = 80;
  a->m_i4HbPdConf = 80;
  for (auto& row : a->m_i4HbMultiSrc) row[0] = row[1] = row[2] = 5;
  EXPECT_EQ(100, a->hb_multiSourceMerge());
  EXPECT_EQ(4, a->m_i4HbMergedMode);  // tie goes to the laser
  a->m_i4HbMultiSrc[0][2] = 6;
  EXPECT_EQ(100, a->hb_multiSourceMerge());
  EXPECT_EQ(2, a->m_i4HbMergedMode);
  int mode = 0;
  a->m_sAFOutput.i4ROISel = 4;
  a->hb_multiSourceSelection(mode, 0);
  EXPECT_EQ(2, mode);
  a->m_i4HbMultiSrc[0][0] = 9;  // the laser ranks higher now, but the source stays
  EXPECT_EQ(0, a->hb_multiSourceMerge());
  EXPECT_EQ(2, a->m_i4HbMergedMode);
}

// Selection keeps the previous mode 4 while the centre wait count of 3 is above the wait maximum
// of 2. It takes the merged mode 2 once the count is down to 2.
TEST_F(Hybrid, SelectionKeepsThePreviousModeWhileTheRegionWindowIsMissing) {
  a->m_sAFOutput.i4ROISel = 4;
  a->m_sHbSourceCfg.i4WaitMax = 2;
  a->m_i4HbPreMode = 4;
  a->m_i4HbMergedMode = 2;
  a->m_i4HbWaitCntCen = 3;
  int mode = 0;
  a->hb_multiSourceSelection(mode, 0);
  EXPECT_EQ(4, mode);
  a->m_i4HbWaitCntCen = 2;
  a->hb_multiSourceSelection(mode, 0);
  EXPECT_EQ(2, mode);
}

// Mode 0 gives the current position 300 with zero confidence. For mode 2 the PD target of 950 is
// clipped to the search high of 900, and the clipped value is written back into m_i4HbPdDac.
// Confidence 50 lies between the weak 30 and strong 70 thresholds, which gives level 2.
TEST_F(Hybrid, TargetRecordPerMode) {
  HybridProbe::HYBRID_SOURCE_CFG_T cfg{};
  cfg.i4WeakThr = 30;
  cfg.i4StrongThr = 70;
  a->m_sAFOutput.i4SearchLow = 100;
  a->m_sAFOutput.i4SearchHigh = 900;
  HybridProbe::HYBRID_TARGET_T t{};
  a->hb_multiSourceTarget(0, cfg, t, 0);
  EXPECT_EQ(300, t.i4Pos);
  EXPECT_EQ(0, t.i4Conf);
  EXPECT_EQ(0, t.i4ConfLevel);
  a->m_i4HbPdDac = 950;
  a->m_i4HbPdConf = 50;
  a->m_i4HbPdValue = -12;
  a->hb_multiSourceTarget(2, cfg, t, 0);
  EXPECT_EQ(900, t.i4Pos);
  EXPECT_EQ(900, a->m_i4HbPdDac);
  EXPECT_EQ(-12, t.i4Value);
  EXPECT_EQ(2, t.i4ConfLevel);
  EXPECT_EQ(2, t.i4Source);
}

// ---- Source input ----

TEST_F(Hybrid, ModeMaskFollowsAvailabilityAndProperty) {
  // Each case lists the source switches, the requested mask, the property value and the expected
  // mask. A request is cut to the available sources, so 7 with only PD on gives 2, and 8 gives 0.
  // A property of 5 replaces the request even with every source off, while -3 is ignored.
  struct Case { int sd, pd, ld, in, prop, out; } cases[] = {
      {1, 1, 1, 8, 0, 0}, {1, 0, 1, 2 | 8, 0, 0}, {0, 1, 0, 7, 0, 2}, {0, 0, 0, 2, 5, 5}, {1, 1, 1, 6, -3, 6},
  };
  for (const Case& k : cases) {
    a->m_i4SdOn = k.sd;
    a->m_i4PdOn = k.pd;
    a->m_i4LdOn = k.ld;
    camtest::ScopedProperty p("debug.hybrid.mode", std::to_string(k.prop).c_str());
    EXPECT_EQ(k.out, a->hb_inputModeHandle(k.in)) << k.in;
    EXPECT_EQ(k.out & 1, a->m_i4HbSdOn);
    EXPECT_EQ((k.out >> 1) & 1, a->m_i4HbPdOn);
    EXPECT_EQ((k.out >> 2) & 1, a->m_i4HbLdOn);
  }
  camtest::LogCapture log;
  a->m_i4FrameCount = 3;
  // At frame 3 a request of 8 logs the switch to normal PD mode exactly once.
  a->hb_inputModeHandle(8);
  EXPECT_EQ(1, log.Count("set stack mode to normal PD mode 0"));
}

// A single window with confidence 95 becomes the hybrid target as it is. It is level 3, above the
// strong threshold of 70, and the history index advances to 1.
TEST_F(Hybrid, HighConfidencePdWindowBecomesTheTarget) {
  a->m_i4PdOn = 1;
  a->hb_inputModeHandle(2);
  a->SetGrid(1, 1);
  a->m_i4HbFvWinNumX = a->m_i4HbFvWinNumY = 1;
  a->m_sAFOutput.i4ROISel = 4;
  AF_INPUT_T in{};
  in.i4PdValid = 1;
  in.i4PdWinNum = 1;
  in.sPdWin[0] = Win(4, 640, 95, 33);
  EXPECT_EQ(100, a->hb_inputSourceHandle(in));
  EXPECT_EQ(2, a->m_i4HbMode);
  EXPECT_EQ(640, a->m_sHbTarget.i4Pos);
  EXPECT_EQ(95, a->m_sHbTarget.i4Conf);
  EXPECT_EQ(33, a->m_sHbTarget.i4Value);
  EXPECT_EQ(3, a->m_sHbTarget.i4ConfLevel);
  EXPECT_EQ(1, a->m_i4HbHistIdx);
}

// With merge selector 2 and every window at confidence 0, the handler falls back to the fixed
// centre cell's target and value: 4 for 3 x 3 and 3 for 2 x 3.
TEST_F(Hybrid, FailedMergeFallsBackToTheCentreCell) {
  a->m_i4PdOn = 1;
  a->hb_inputModeHandle(2);
  a->m_i4PdMergeSel = 2;
  struct Case { int x, y, centre; } cases[] = {{3, 3, 4}, {2, 3, 3}};
  for (const Case& k : cases) {
    a->SetGrid(k.x, k.y);
    AF_INPUT_T in{};
    in.i4PdValid = 1;
    in.i4PdWinNum = k.x * k.y;
    // Every window is targeted but none is confident: no bin gathers weight.
    for (int i = 0; i < in.i4PdWinNum; ++i) in.sPdWin[i] = Win(4, 200 + 10 * i, 0, i);
    a->hb_inputSourceHandle(in);
    EXPECT_EQ(200 + 10 * k.centre, a->m_i4HbPdDac) << k.x << "x" << k.y;
    EXPECT_EQ(k.centre, a->m_i4HbPdValue);
    EXPECT_EQ(2, a->m_i4HbMultiWin);
  }
}

// With ROI selection 3, only type-3 windows count. After the face window disappears, the previous
// target is kept for one frame and cleared on the next, when the wait count reaches 2.
TEST_F(Hybrid, MissingFaceWindowClearsThePdResult) {
  a->m_i4PdOn = 1;
  a->hb_inputModeHandle(2);
  a->SetGrid(1, 1);
  a->m_i4HbFvWinNumX = a->m_i4HbFvWinNumY = 1;
  a->m_sAFOutput.i4ROISel = 3;
  AF_INPUT_T in{};
  in.i4PdValid = 1;
  in.i4PdWinNum = 1;
  in.sPdWin[0] = Win(3, 500, 80, 7);
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(500, a->m_i4HbPdDac);
  in.sPdWin[0] = Win(4, 600, 80, 7);  // no face window from now on
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(500, a->m_i4HbPdDac);
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(2, a->m_i4HbWaitCntFD);
  EXPECT_EQ(0, a->m_i4HbPdDac);
  EXPECT_EQ(0, a->m_i4HbPdConf);
  EXPECT_EQ(0, a->m_i4HbPdValue);
}

// A window count of 100000 is cut to AF_PD_WIN_MAX, so reading stops at the end of the filled
// block array.
TEST_F(Hybrid, WindowCountIsBoundedByTheInputBlock) {
  a->m_i4PdOn = 1;
  a->hb_inputModeHandle(2);
  a->SetGrid(5, 5);
  a->m_i4PdMergeSel = 2;
  AF_INPUT_T in{};
  in.i4PdValid = 1;
  in.i4PdWinNum = 100000;  // more than the block holds
  for (int i = 0; i < AF_PD_WIN_MAX; ++i) in.sPdWin[i] = Win(4, 300, 90);
  EXPECT_EQ(100, a->hb_inputSourceHandle(in));
  EXPECT_EQ(300, a->m_i4HbPdDac);
}

// An all-zero input counts one missed laser frame, with zero confidence at level 1. A reading with
// a distance resets the wait count and gives the laser DAC of 500.
TEST_F(Hybrid, LaserMissAndLaserInfinity) {
  a->m_i4LdOn = 1;
  a->hb_inputModeHandle(4);
  AF_INPUT_T in{};
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(1, a->m_i4HbWaitCntCen);
  EXPECT_EQ(0, a->m_i4HbLdConf);
  EXPECT_EQ(4, a->m_sHbTarget.i4Source);
  EXPECT_EQ(1, a->m_sHbTarget.i4ConfLevel);
  in.i4LdDac = 500;
  in.i4LdConf = 60;
  in.i4LdDist = 400;
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(0, a->m_i4HbWaitCntCen);
  EXPECT_EQ(500, a->m_i4HbLdDac);
  // No object seen: the laser-infinity value gives confidence 80 at position 300.
  a->m_i4LdInfDist = 800300;
  a->m_i4OtpMidPos = 250;
  a->m_i4CurPos = 400;
  in.i4LdDist = 0;
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(300, a->m_i4HbLdDac);
  EXPECT_EQ(80, a->m_i4HbLdConf);
  // An infinity value of 1 falls back to the mid position of 250. The confidence is set one below
  // the weak threshold: 40 - 1 = 39.
  a->m_i4LdInfDist = 1;
  a->m_sHbCfgLD.i4WeakThr = 40;
  a->hb_inputSourceHandle(in);
  EXPECT_EQ(250, a->m_i4HbLdDac);
  EXPECT_EQ(39, a->m_i4HbLdConf);
}

// ---- History and update checks ----

TEST_F(Hybrid, HistoryRingAndCommands) {
  HybridProbe::HYBRID_TARGET_T t{};
  int out = 0;
  // Sixteen adds with command 2 leave the write index back at 1.
  for (int i = 0; i < 16; ++i) {
    t.i4Pos = 100 + i;
    t.i4Conf = 50;
    a->hb_sourceHisotry(2, t, 0, 0, out);
  }
  EXPECT_EQ(1, a->m_i4HbHistIdx);
  a->hb_sourceHisotry(3, t, 2, 0, out);
  EXPECT_EQ(114, out);  // (115 + 114) / 2 truncated with equal confidences
  // A jump of 150 keeps the history; 151 with the same confidence clears it.
  t.i4ConfLevel = 2;
  t.i4Pos = 265;
  a->hb_sourceHisotry(1, t, 0, 0, out);
  EXPECT_EQ(1, a->m_i4HbHistIdx);
  t.i4Pos = 266;
  a->hb_sourceHisotry(1, t, 0, 0, out);
  EXPECT_EQ(0, a->m_i4HbHistIdx);
  // Clearing the history also sets the output to -1.
  EXPECT_EQ(-1, out);
}

// Command 5 weighs the history by the table row chosen from the latest confidence. The
// zero-confidence entry picks row 0, whose single weight lands on a confidence of 0, so out keeps
// its preset value.
TEST_F(Hybrid, HistoryTableWeightedTargetUsesTheRowOfTheLatestConfidence) {
  HybridProbe::HYBRID_TARGET_T t{};
  int out = 0;
  for (int r = 0; r < 5; ++r) {
    for (int k = 0; k < 5; ++k) a->m_i4PdWeightTbl[r][k] = 0;
  }
  a->m_i4PdWeightTbl[4][1] = 1;  // row 4 looks only at the entry before the latest
  a->m_i4PdWeightTbl[0][0] = 1;  // row 0 only at the latest
  t = {200, 0, 90, 3, 2};
  a->hb_sourceHisotry(2, t, 0, 0, out);
  t = {400, 0, 95, 3, 2};
  a->hb_sourceHisotry(2, t, 0, 0, out);
  a->hb_sourceHisotry(5, t, 0, 0, out);
  EXPECT_EQ(200, out);
  out = -7;
  t = {600, 0, 0, 1, 2};
  a->hb_sourceHisotry(2, t, 0, 0, out);
  a->hb_sourceHisotry(5, t, 0, 0, out);
  EXPECT_EQ(-7, out);  // row 0 with a zero confidence: nothing to weigh
}

TEST_F(Hybrid, HistoryOfTargetsAtTheIntLimits) {
  // Laser targets take the caller's confidence word as it is, and the
  // range may span the int range: weighted sums in 128 bits and the spread
  // squared without overflow.
  HybridProbe::HYBRID_TARGET_T t{};
  int out = 0;
  auto fill = [&](std::initializer_list<std::pair<int32_t, int32_t>> entries) {
    // Command 0 clears the history before each fill, so only the listed entries are weighed.
    a->hb_sourceHisotry(0, t, 0, 0, out);
    for (const auto& e : entries) {
      t.i4Pos = e.first;
      t.i4Conf = e.second;
      a->hb_sourceHisotry(2, t, 0, 0, out);
    }
  };
  // Weighted mean of the last entries.
  fill({{INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}});
  a->hb_sourceHisotry(3, t, 3, 0, out);
  EXPECT_EQ(INT32_MAX, out);
  // Weight-table mean: the row of a confidence of 100 or more weighs only the latest entry.
  fill({{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX}});
  a->hb_sourceHisotry(5, t, 0, 0, out);
  EXPECT_EQ(INT32_MAX, out);
  // Standard deviation of fourteen entries at INT32_MIN and one at
  // INT32_MAX, per thousand of the (clipped) 1023-code range: the last
  // entry lies about 2^32 from the mean.
  a->m_sAFOutput.i4SearchLow = INT32_MIN;
  a->m_sAFOutput.i4SearchHigh = INT32_MAX;
  a->hb_sourceHisotry(0, t, 0, 0, out);
  t.i4Conf = 50;
  for (int i = 0; i < 15; ++i) {
    t.i4Pos = i < 14 ? INT32_MIN : INT32_MAX;
    a->hb_sourceHisotry(2, t, 0, 0, out);
  }
  // With command 4 the output is the spread per thousand of the 1023-code range: 1071353073 * 1000
  // / 1023 = 1047265956, truncated.
  a->hb_sourceHisotry(4, t, 15, 0, out);
  EXPECT_EQ(1047265956, out);  // sd 1071353073
  // Entries 1000 and 1200 have mean 1100 and spread 100, so the output is 100 * 1000 / 1023 = 97.
  fill({{1000, 50}, {1200, 50}});
  a->hb_sourceHisotry(4, t, 2, 0, out);
  EXPECT_EQ(100 * 1000 / 1023, out);
}

// In mode 1 the frame number is queued once and not replaced while the target confidence is 0.
// Confidence 60 releases it, reports an update and resets the queue to -1. In mode 2 with no PD
// input update, nothing is updated.
TEST_F(Hybrid, StereoRequestStaysPendingUntilAConfidentTarget) {
  a->m_i4HbMode = 1;
  a->m_i4HbP1Num = 42;
  int upd = -1;
  a->hb_isUpdateCurFrame(upd);
  EXPECT_EQ(0, upd);
  EXPECT_EQ(42, a->m_i4HbQNum);
  EXPECT_EQ(1, a->m_i4HbIsQ);
  a->m_i4HbP1Num = 43;
  a->m_sHbTarget.i4Conf = 0;
  a->hb_isUpdateCurFrame(upd);
  EXPECT_EQ(0, upd);
  EXPECT_EQ(42, a->m_i4HbQNum);
  a->m_sHbTarget.i4Conf = 60;
  a->hb_isUpdateCurFrame(upd);
  EXPECT_EQ(1, upd);
  EXPECT_EQ(-1, a->m_i4HbQNum);
  a->m_i4HbMode = 2;
  a->m_i4HbPdInUpdate = 0;
  a->hb_isUpdateCurFrame(upd);
  EXPECT_EQ(0, upd);
}

// Position 50, below the first entry, maps to index 1 with a step of 100, and 5000 maps to the
// last index, 9. With one entry there is no step, so index, size and threshold all come out as 0.
TEST_F(Hybrid, TableSizeAndConvergeThreshold) {
  int size = -1, idx = -1, thr = -1;
  a->hb_getCurAFTableSize(50, size, idx, 0);
  EXPECT_EQ(1, idx);
  EXPECT_EQ(100, size);
  a->hb_getCurAFTableSize(5000, size, idx, 0);
  EXPECT_EQ(9, idx);
  a->hb_getCurConvergeThr(350, 10, 50, thr);  // index 3 of 10: (7 * 10 + 3 * 50) / 10 = 22 percent
  EXPECT_EQ(22, thr);
  a->m_sAF_Coef.sTABLE.i4NormalNum = 1;
  a->hb_getCurAFTableSize(350, size, idx, 0);
  EXPECT_EQ(0, idx);
  EXPECT_EQ(0, size);
  a->hb_getCurConvergeThr(350, 10, 50, thr);
  EXPECT_EQ(0, thr);
}

// Without a trigger the continuous thresholds 30 and 70 are returned. Once the trigger flag is
// set, the touch thresholds 20 and 60 are returned instead.
TEST_F(Hybrid, SourceConfigTakesTouchOrContinuousThresholds) {
  a->m_sHbCfgPD.i4WeakThrTAF = 20;
  a->m_sHbCfgPD.i4StrongThrTAF = 60;
  HybridProbe::HYBRID_SOURCE_CFG_T cfg{};
  a->hb_getCurHybridModeCfg(2, cfg, 0);
  EXPECT_EQ(30, cfg.i4WeakThr);
  EXPECT_EQ(70, cfg.i4StrongThr);
  a->m_i4AFSTrigger = 1;
  a->hb_getCurHybridModeCfg(2, cfg, 0);
  EXPECT_EQ(20, cfg.i4WeakThr);
  EXPECT_EQ(60, cfg.i4StrongThr);
}

// ISO 1600 is above the first dynamic threshold of 800, so the choice changes from 1 to the merge,
// 2.
TEST_F(Hybrid, DynamicChoiceMergesAtHighIso) {
  a->m_sHbParam.i4DynMergeSel[0] = 800;
  a->m_i4ISO = 1600;
  int32_t choice = 1;
  a->hb_DynamicMergedSelect(0, 0, choice);
  EXPECT_EQ(2, choice);
}

// The ISO axis is 100..800 in steps of 100. With the ISO check on, the jump from 150 to 750 sets a
// new configuration number above the statistics' 10. The method keeps reporting a wait until the
// statistics number reaches or passes the one in force.
TEST_F(Hybrid, HwConfigWaitDoesNotStallOnWrappedNumbers) {
  for (int k = 0; k < 8; ++k) a->m_i4ISOTbl[k] = 100 * (k + 1);
  a->m_i4StatCfgNum = 10;
  a->m_i4HwCfgNum = 12;
  EXPECT_EQ(0, a->hb_checkHWConfigUpdate(150, 120));  // no ISO level change, no wait
  a->m_sHbParam.i4MovCheckIso = 1;
  a->m_i4FrameCount = 50;
  EXPECT_EQ(1, a->hb_checkHWConfigUpdate(750, 150));  // new configuration, statistics still old
  const int32_t set = a->m_i4HwCfgNum;
  ASSERT_GT(set, 10);
  EXPECT_EQ(1, a->hb_checkHWConfigUpdate(150, 150));
  a->m_i4StatCfgNum = set + 5;  // number wrapped past the one in force
  EXPECT_EQ(0, a->hb_checkHWConfigUpdate(150, 150));
  EXPECT_EQ(0, a->hb_checkHWConfigUpdate(150, 150));
}

// ---- Movement and tracking ----

class HybridMove : public Hybrid {
 protected:
  // Every move and tracking test starts at speed 100, move mode 1, a stable scene, LV 100 and lens
  // limits of 0..1023. The config is also copied into the object for methods that read the stored
  // one, and the tests re-copy it after changing cfg.
  void SetUp() override {
    Hybrid::SetUp();
    cfg.i4TrackSpeed[0] = cfg.i4TrackSpeed[1] = 100;
    cfg.i4MoveMode[0] = cfg.i4MoveMode[1] = 1;
    cfg.i4ConvThr[0] = cfg.i4ConvThr[1] = 10;  // percent of the local table step
    cfg.i4ConvThrHighISO[0] = cfg.i4ConvThrHighISO[1] = 10;
    cfg.i4WeakThr = 30;
    cfg.i4StrongThr = 70;
    cfg.i4WaitMax = 5;
    a->m_sHbSourceCfg = cfg;
    a->m_sHbParam.i4ConfCheckLow = 3;
    a->m_sHbParam.i4ConfCheckMid = 3;
    a->m_sHbParam.i4ConfCheckHigh = 3;
    a->m_sHbParam.i4MovTimeout = 10;
    a->m_sHbParam.i4StableMask = 0x1;
    a->m_u4SceneStbMask = 0x1FF;
    a->m_i4CurLV = 100;
    a->m_sPLParam.LVTH = 0;  // never a point-light scene
    a->m_i4LensLower = 0;
    a->m_i4LensUpper = 1023;
  }
  HybridProbe::HYBRID_SOURCE_CFG_T cfg{};
};

// A target of 600 from 300 at speed 100 is reached in one step. A second call already at the
// target makes no step and also reports converged.
TEST_F(HybridMove, ConfidentTargetIsReachedInOneMoveThenFineSearch) {
  HybridProbe::HYBRID_TARGET_T t{600, 0, 90, 3, 2};
  int st = 0, next = 0;
  ASSERT_EQ(100, a->hb_move(1, 300, cfg, t, 1000, 10, st, next));
  EXPECT_EQ(600, next);
  EXPECT_EQ(6, st);  // converged on the target: go to the fine search
  // Target equal to the current position: no step, converged.
  ASSERT_EQ(100, a->hb_move(2, 600, cfg, t, 1000, 10, st, next));
  EXPECT_EQ(600, next);
  EXPECT_EQ(6, st);
}

// With no stable-scene bits the move stays in state 5.
TEST_F(HybridMove, UnstableSceneKeepsMovingAndHighConfidenceGoesToTracking) {
  a->m_u4SceneStbMask = 0;
  HybridProbe::HYBRID_TARGET_T t{600, 0, 90, 3, 2};
  int st = 0, next = 0;
  a->hb_move(1, 300, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(5, st);
  a->hb_move(2, next, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(5, st);
  a->hb_move(3, next, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(19, st);  // the third level-3 target in a row
}

// Three level-1 targets in a row end the move in state 8.
TEST_F(HybridMove, LowConfidenceStopsTheMove) {
  HybridProbe::HYBRID_TARGET_T t{600, 0, 10, 1, 2};
  int st = 0, next = 0;
  int cur = 300;
  for (int f = 1; f <= 3; ++f) {
    t = {600, 0, 10, 1, 2};
    a->hb_move(f, cur, cfg, t, 1000, 10, st, next);
    cur = next;
  }
  EXPECT_EQ(8, st);
}

// A slow move whose step rounds to nothing short of the threshold (5 % of
// 12 codes, threshold 10) goes on a code a frame until it converges.
TEST_F(HybridMove, SlowMoveShortOfTheThresholdStillConverges) {
  cfg.i4TrackSpeed[0] = cfg.i4TrackSpeed[1] = 5;
  int st = 0, next = 0;
  int cur = 600;
  int frames = 0;
  for (int f = 1; f <= 10 && st != 6; ++f, ++frames) {
    HybridProbe::HYBRID_TARGET_T t{612, 0, 60, 2, 2};
    ASSERT_EQ(100, a->hb_move(f, cur, cfg, t, 1000, 10, st, next));
    EXPECT_EQ(cur + 1, next) << f;
    cur = next;
  }
  EXPECT_EQ(6, st);  // converged on the third: 9 codes off after its step
  EXPECT_EQ(3, frames);
  EXPECT_EQ(603, cur);
}

// A target beyond the search range (taken before the range moved): the move
// stops at the range end and hands over to the fine search there.
TEST_F(HybridMove, MoveStoppedByTheSearchRangeConverges) {
  a->m_sAFOutput.i4SearchHigh = 700;
  int st = 0, next = 0;
  HybridProbe::HYBRID_TARGET_T t{800, 0, 60, 2, 2};
  a->hb_move(1, 300, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(700, next);
  EXPECT_EQ(5, st);
  t = {800, 0, 60, 2, 2};
  // The second call starts at the range end, so no step is left and the move converges there.
  a->hb_move(2, 700, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(700, next);
  EXPECT_EQ(6, st);
}

// Lens reports at the int limits, split into sub-steps, with the lens sent
// to the target: every position the move sends lies between the report and
// the target.
TEST_F(HybridMove, ReportsAtTheIntLimitsStayDefined) {
  // Two sub-steps, with the lens already sent to 600, while the reports alternate between both int
  // limits on each new lens frame.
  a->m_sHbParam.i4SubStepCnt = 2;
  a->m_i4SentPos = 600;
  a->m_i4SentValid = 1;
  const int32_t reports[] = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  int st = 0, next = 0;
  for (int f = 0; f < 5; ++f) {
    ++a->m_u4LensFrame;
    a->m_i4CurPos = reports[f];
    HybridProbe::HYBRID_TARGET_T t{600, 0, 60, 2, 2};
    ASSERT_EQ(100, a->hb_move(f + 1, reports[f], cfg, t, 1000, 10, st, next));
    EXPECT_GE(next, std::min(reports[f], 600)) << f;
    EXPECT_LE(next, std::max(reports[f], 600)) << f;
  }
}

// Two sub-steps split the 10-code move: half of it, 305, is sent first, state 9 marks the pending
// half, and the destination 310 is kept.
TEST_F(HybridMove, SubStepsSplitTheMove) {
  a->m_sHbParam.i4SubStepCnt = 2;
  a->m_u4SceneStbMask = 0;
  HybridProbe::HYBRID_TARGET_T t{310, 0, 90, 2, 2};
  int st = 0, next = 0;
  a->hb_move(1, 300, cfg, t, 1000, 10, st, next);
  EXPECT_EQ(305, next);
  EXPECT_EQ(9, st);
  EXPECT_EQ(310, a->m_i4HbSubStepDest);
}

// Mode 6 moves in shares across calls. For the 400-code gap from 300 to 700, the sizes are 400
// divided by 4, 3, 2 and 1, and the fifth call keeps 400 at speed 25.
TEST_F(HybridMove, SplittingModeMovesShareByShare) {
  cfg.i4MoveMode[1] = 6;
  cfg.i4TrackSpeed[1] = 4;
  HybridProbe::HYBRID_TARGET_T t{700, 0, 90, 2, 2};
  int dir = 0, size = 0, speed = 0, mode = 0;
  a->m_i4HbSpeedCnt = 0;
  const int expect[5][2] = {{100, 100}, {133, 100}, {200, 100}, {400, 100}, {400, 25}};
  for (int k = 0; k < 5; ++k) {
    a->hb_movingSpeedConfig(300, t, 0, cfg, 0, 0, dir, size, speed, mode);
    EXPECT_EQ(1, dir);
    EXPECT_EQ(6, mode);
    EXPECT_EQ(expect[k][0], size) << k;
    EXPECT_EQ(expect[k][1], speed) << k;
  }
}

// After the first step, three level-2 targets with middle confidence 50 take tracking out to state
// 22.
TEST_F(HybridMove, TrackingFollowsAndLeavesOnMiddleConfidence) {
  cfg.i4Tracking = 10;  // at most a tenth of the range per frame
  cfg.i4TrackConvNum = 1;
  cfg.i4TrackConvVar = 1000;
  cfg.i4TrackConvDac = 100;
  HybridProbe::HYBRID_TARGET_T t{600, 0, 90, 3, 2};
  int st = 0, next = 0;
  a->hb_tracking(1, 300, cfg, t, st, next);
  EXPECT_EQ(402, next);  // 1023 / 10 = 102 steps
  EXPECT_EQ(20, st);
  for (int f = 2; f <= 4; ++f) {
    t = {600, 0, 50, 2, 2};
    a->hb_tracking(f, next, cfg, t, st, next);
  }
  EXPECT_EQ(22, st);
}

// ---- Fine search ----

class HybridFs : public HybridMove {
 protected:
  // Adds a 30-frame timeout and a stored level-3 target at 440, which Run hands to each call.
  void SetUp() override {
    HybridMove::SetUp();
    a->m_i4LensLower = 0;
    a->m_i4LensUpper = 1023;
    a->m_sHbParam.i4FsTimeout = 30;
    a->m_sHbTarget = {440, 0, 90, 3, 2};
    a->m_sHbSourceCfg.i4WeakThr = 30;
  }
  // A parabola with its maximum of 100000 at 437; for example, Fv(400) = 100000 - 37 * 37 = 98631.
  static int64_t Fv(int pos) { return 100000 - static_cast<int64_t>(pos - 437) * (pos - 437); }

  // Runs the search from start with a fixed step until it leaves the searching states.
  int Run(int start, int fsStep, int& st, int maxFrames = 40) {
    // Feeds each proposed position back as the next current position. It returns that proposal
    // once the state leaves 1 and 4, or the current position after maxFrames.
    int cur = start, next = 0;
    HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
    for (int f = 1; f <= maxFrames; ++f) {
      a->hb_fineSearch(f, cur, cur, t, fsStep, Fv(cur), 1000, 10, next, st, 0, 0, 0, 0);
      if (st != 1 && st != 4) return next;
      cur = next;
    }
    return cur;
  }
};

// From 400 in steps of 20, the search ends on the contrast peak at 437 in state 2.
TEST_F(HybridFs, FindsTheContrastPeak) {
  int st = 0;
  const int end = Run(400, 20, st);
  EXPECT_EQ(2, st);
  EXPECT_EQ(437, end);
}

// Starting at 480, the search must reverse before it can reach 437; it ends within one code of it.
TEST_F(HybridFs, TurnsBackAfterTwoFallingValues) {
  int st = 0;
  a->m_sHbTarget = {600, 0, 90, 3, 2};  // predicted direction points away from the peak
  const int end = Run(480, 20, st);
  EXPECT_EQ(2, st);
  EXPECT_NEAR(437, end, 1);
}

// Smooth-peak 3 ends in state 10, a third of the way from the last position 460 towards the peak:
// 460 + (-23 / 3) = 453.
TEST_F(HybridFs, SmoothPeakApproachesInSteps) {
  a->m_sHbParam.i4FsSmoothPeak = 3;
  int st = 0;
  const int end = Run(400, 20, st);
  EXPECT_EQ(10, st);
  EXPECT_EQ(460 + (437 - 460) / 3, end);
}

// With search high 420, the curve is still rising at the range end, so the search stops at 420 in
// state 13.
TEST_F(HybridFs, RisingCurveAtTheRangeEndStopsThere) {
  a->m_sAFOutput.i4SearchHigh = 420;  // peak lies beyond the range
  a->m_sHbTarget = {420, 0, 90, 3, 2};
  int st = 0;
  const int end = Run(380, 20, st);
  EXPECT_EQ(13, st);
  EXPECT_EQ(420, end);
}

// Inter-step 2 halves the 20-code step. The first frame sends 410 and reports the pending half
// with state 4.
TEST_F(HybridFs, SplitStepsReportPendingHalves) {
  a->m_sHbParam.i4FsInterStep = 2;
  HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
  int st = 0, next = 0;
  a->hb_fineSearch(1, 400, 400, t, 20, Fv(400), 1000, 10, next, st, 0, 0, 0, 0);
  EXPECT_EQ(410, next);
  EXPECT_EQ(4, st);
}

// Confidence 5 is below the weak threshold of 30, and on the third frame the search ends in state
// 18.
TEST_F(HybridFs, LowConfidenceEndsTheSearch) {
  a->m_sHbTarget = {440, 0, 5, 1, 2};
  for (int k = 0; k < 3; ++k) {
    HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
    int st = 0, next = 0;
    a->hb_fineSearch(k + 1, 400 + 20 * k, 400 + 20 * k, t, 20, Fv(400 + 20 * k), 1000, 10, next, st, 0, 0, 0, 0);
    if (k == 2) {
      EXPECT_EQ(18, st);
    }
  }
}

// On the first frame, a gap of 15 between the reported position and the one given next to it makes
// the method store divider 4.
TEST_F(HybridFs, FirstFrameFarFromTheEquivalentPositionDividesTheStep) {
  HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
  int st = 0, next = 0;
  a->hb_fineSearch(1, 400, 385, t, 20, Fv(400), 1000, 10, next, st, 0, 0, 0, 0);
  EXPECT_EQ(405, next);  // 20 / 4
  EXPECT_EQ(4, a->m_i4HbFsDivider);
}

// Every ISO weight is 100, so only the table step of 100 and the step word of 50 set the result.
TEST_F(HybridFs, StepSizeFollowsTheTableAndIso) {
  for (int k = 0; k < 8; ++k) {
    a->m_i4ISOTbl[k] = 100 * (1 << k);
    a->m_sHbParam.i4FsStepW[k][0] = 100;
  }
  a->m_sHbParam.i4FsStep[0] = 50;
  a->m_sHbParam.i4FsStep[1] = 50;
  a->m_i4ISO = 400;
  int step = 0, tbl = 0, idx = 0;
  a->hb_getCurFineSearchStep(350, 90, step, tbl, idx, 0);
  EXPECT_EQ(3, idx);
  EXPECT_EQ(100, tbl);
  EXPECT_EQ(50, step);  // 100 % x 50 % x 100
}

TEST_F(HybridFs, StepSizeSaturatesForAnIsoFarBeyondTheTable) {
  // An ISO far beyond the tuning axis extrapolates the step weight towards
  // the int limits; with a table step near INT32_MAX the product is formed
  // in 128 bits and the step saturates.
  for (int k = 0; k < 8; ++k) a->m_i4ISOTbl[k] = 100 * (1 << k);
  a->m_sHbParam.i4FsStep[0] = a->m_sHbParam.i4FsStep[1] = 100;
  a->m_sAF_Coef.sTABLE.i4Pos[3] = INT32_MAX;
  a->m_i4ISO = INT32_MAX;
  const struct {
    int32_t lastWeight;
    int32_t step;
  } cases[] = {{999, INT32_MAX}, {-999, INT32_MIN}};
  for (const auto& k : cases) {
    // Weights of 1 and then +999 or -999 on the last two ISO points send the extrapolation towards
    // one int limit or the other.
    a->m_sHbParam.i4FsStepW[6][0] = 1;
    a->m_sHbParam.i4FsStepW[7][0] = k.lastWeight;
    int step = 0, tbl = 0, idx = 0;
    a->hb_getCurFineSearchStep(350, 90, step, tbl, idx, 0);
    EXPECT_EQ(3, idx) << k.lastWeight;
    // The table step at index 3 is INT32_MAX minus the 300 of the entry before it.
    EXPECT_EQ(INT32_MAX - 300, tbl) << k.lastWeight;
    EXPECT_EQ(k.step, step) << k.lastWeight;
  }
}

TEST_F(HybridFs, StepsFromWordsAtTheIntLimitsSaturate) {
  // A step size at INT32_MIN turned round, and a lens reported at INT32_MIN
  // stepped to the peak or the range end: the steps saturate and the lens
  // stays inside its range.
  struct Frame {
    int32_t cur;
    int64_t fv;
    int32_t fsStep;
  };
  // Focus values of 2^40 and more keep the V-curve comparisons beyond the 32-bit range.
  constexpr int64_t kFv = int64_t{1} << 40;
  // Each case lists frames of reported position, focus value and step size, then the state and
  // next position expected after its last frame. set adjusts the fresh fixture before the frames
  // run.
  struct Case {
    const char* name;
    std::function<void(HybridProbe&)> set;
    std::vector<Frame> frames;
    int32_t st, next;
  } cases[] = {
      {"keep direction", nullptr, {{500, 100, INT32_MIN}}, 1, 1023},
      {"turn after two falling values", nullptr, {{400, 300, 20}, {420, 200, 20}, {440, 100, INT32_MIN}}, 1, 1023},
      {"turn after one falling value",
       [](HybridProbe& p) {
         p.m_sHbParam.i4FsDirMode = 1;
         p.m_sHbParam.i4FsDamp = 0;
       },
       {{400, 300, 20}, {420, 200, INT32_MIN}}, 1, 1023},
      {"peak", nullptr, {{400, 100, 20}, {420, 300, 20}, {INT32_MIN, 200, 20}}, 2, 0},
      {"smoothed peak", [](HybridProbe& p) { p.m_sHbParam.i4FsSmoothPeak = 3; },
       {{400, 100, 20}, {420, 300, 20}, {INT32_MIN, 200, 20}}, 10, 0},
      {"range end", nullptr, {{400, 100, 20}, {420, 200, 20}, {INT32_MIN, 300, 20}}, 13, 0},
      // Half way from the reported position to the clipped target.
      {"split step",
       [](HybridProbe& p) {
         p.m_sHbParam.i4FsInterStep = 2;
         p.m_i4LensLower = 6;
       },
       {{INT32_MIN, 100, 20}}, 4, INT32_MIN + (6 - static_cast<int64_t>(INT32_MIN)) / 2},
      {"V curve against a falling percentage at INT32_MAX",
       [](HybridProbe& p) { p.m_sHbParam.i4FsVCurve[0] = INT32_MAX; },
       {{400, 2 * kFv, 20}, {420, kFv, 20}, {440, 4 * kFv, 20}}, 1, 460},
      {"V curve against a rising percentage at INT32_MAX",
       [](HybridProbe& p) {
         p.m_sHbParam.i4FsVCurve[0] = 1;
         p.m_sHbParam.i4FsVCurve[1] = INT32_MAX;
       },
       {{400, 2 * kFv, 20}, {420, kFv, 20}, {440, 4 * kFv, 20}}, 17, 440},
  };
  for (const Case& k : cases) {
    // SetUp builds a new probe for each case, so no fine-search record carries from one case to
    // the next.
    SetUp();
    if (k.set) k.set(*a);
    HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
    int st = 0, next = 0, f = 0;
    for (const Frame& fr : k.frames) {
      a->hb_fineSearch(++f, fr.cur, fr.cur, t, fr.fsStep, fr.fv, 1000, 10, next, st, 0, 0, 0, 0);
    }
    EXPECT_EQ(k.st, st) << k.name;
    EXPECT_EQ(k.next, next) << k.name;
  }
}

TEST_F(HybridFs, PointLightStepsFromWordsAtTheIntLimits) {
  // Point-light fine search: an infinity position at INT32_MAX widened by
  // the search range, a step size at INT32_MIN turned round, and a lens at
  // INT32_MIN sent to the infinity position.
  struct Case {
    const char* name;
    std::function<void(HybridProbe&)> set;
    int32_t lastCur;
    int32_t lastStep;
    int32_t next;
  } cases[] = {
      {"range above the infinity position",
       [](HybridProbe& p) {
         p.m_sAF_Coef.sTABLE.i4Pos[1] = INT32_MAX;
         p.m_sPLParam.PDCntTH = 1;
         p.m_sPLParam.PDconfTH = 200;
         p.m_sPLParam.SearchRange_Inf = 50;
       },
       440, 20, 440},
      {"step at INT32_MIN turned round",
       [](HybridProbe& p) {
         p.m_sPLParam.FsStepRto = 100;
         p.m_sPLParam.SearchRange_PD = 200;
         p.m_i4HbFineSearchDir = -1;
       },
       440, INT32_MIN, 1023},
      {"step at INT32_MIN inside the window",
       [](HybridProbe& p) {
         p.m_sPLParam.FsStepRto = 100;
         p.m_sPLParam.SearchRange_PD = 200;
         p.m_i4HbPdDac = 440;
       },
       440, INT32_MIN, 1023},
      {"lens at INT32_MIN sent to infinity",
       [](HybridProbe& p) { p.m_sPLParam.CtrlBit = 1 << 9; },
       INT32_MIN, 20, 0},
      {"lens at INT32_MIN smoothed towards the peak",
       [](HybridProbe& p) {
         p.m_sPLParam.PDCntTH = 1;
         p.m_sPLParam.PDconfTH = 200;
         p.m_sPLParam.SearchRange_Inf = 50;
         p.m_sHbParam.i4FsSmoothPeak = 3;
       },
       INT32_MIN, 20, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    k.set(*a);
    HybridProbe::HYBRID_TARGET_T t = a->m_sHbTarget;
    int st = 0, next = 0;
    // The first two frames rise from 400 to 420. Point-light scene type 2 is set just before the
    // third frame, which uses the case's position and step.
    const int32_t cur[3] = {400, 420, k.lastCur};
    const int64_t fv[3] = {100, 200, 300};
    for (int f = 1; f <= 3; ++f) {
      if (f == 3) {
        a->m_i4PLSceneType = 2;
        if (k.lastStep == INT32_MIN) a->m_i4HbFineSearchDir = -1;
      }
      a->hb_fineSearch(f, cur[f - 1], cur[f - 1], t, f == 3 ? k.lastStep : 20, fv[f - 1], 1000, 10, next, st, 0, 0, 0,
                       0);
    }
    EXPECT_EQ(k.next, next) << k.name;
  }
}

// With the first argument above the second, the direction is -1. Equal arguments give -1 at 1023
// and 1 at 300.
TEST_F(HybridFs, DirectionPrediction) {
  int dir = 0;
  a->hb_predictFsDirection(500, 400, dir);
  EXPECT_EQ(-1, dir);
  a->hb_predictFsDirection(1023, 1023, dir);
  EXPECT_EQ(-1, dir);
  a->hb_predictFsDirection(300, 300, dir);
  EXPECT_EQ(1, dir);
}

// Reset puts the white-area minimum at UINT64_MAX and the equivalent-position extremes at 1023 and
// 0.
TEST_F(HybridFs, PointLightResetRestoresTheTrackers) {
  a->m_u8PLWAreaMin = 5;
  a->m_i4PlEqPosMin = 3;
  a->pl_resetStats();
  EXPECT_EQ(UINT64_MAX, a->m_u8PLWAreaMin);
  EXPECT_EQ(1023, a->m_i4PlEqPosMin);
  EXPECT_EQ(0, a->m_i4PlEqPosMax);
}

// ---- Hybrid states ----

TEST_F(HybridMove, StartFollowsTheTriggerConfidence) {
  // Trigger levels 3, 2 and 1 start states 14, 10 and 8. The trigger target is copied into the
  // start target.
  struct Case { int level, state; } cases[] = {{3, 14}, {2, 10}, {1, 8}};
  for (const Case& k : cases) {
    a->m_sHbTrigTarget = {500, 0, 50, k.level, 2};
    // Set again on each round, because the prepare step clears it, as the check after the loop
    // confirms.
    a->m_i4IsHybridAF = 1;
    a->hb_dafPrepare();
    EXPECT_EQ(k.state, a->m_i4AFState) << k.level;
    EXPECT_EQ(500, a->m_sHbStartTarget.i4Pos);
    EXPECT_EQ(0, a->m_sHbTrigTarget.i4Conf);  // taken
  }
  EXPECT_EQ(0, a->m_i4IsHybridAF);
}

// Starting from 300 with two smoothing frames left, the first call sends 330 and stays in state
// 12. The second lands on 390 and moves to the stored next state, 5.
TEST_F(HybridMove, SmoothedMoveLandsOnItsDestination) {
  a->m_i4AFState = 12;
  a->m_i4HbSmoothCnt = 2;
  a->m_i4HbSmoothPos = 390;
  a->m_i4HbSmoothNext = 5;
  a->m_i4CurPos = 300;
  a->runVideoAFC_DafPreRun();
  EXPECT_EQ(330, a->m_sAFOutput.i4LensTarget);
  EXPECT_EQ(12, a->m_i4AFState);
  a->m_i4CurPos = 330;
  a->runVideoAFC_DafPreRun();
  EXPECT_EQ(390, a->m_sAFOutput.i4LensTarget);
  EXPECT_EQ(5, a->m_i4AFState);
}

// A level-2 start target at 600 is reached from 300 in one frame. The move then enters state 11
// and reports search flag 2.
TEST_F(HybridMove, MoveStateHandsOverToTheFineSearch) {
  a->m_sHbStartTarget = {600, 0, 60, 2, 2};
  a->m_sHbSourceCfg = cfg;
  a->m_i4AFState = 10;
  a->m_i4HbMovFrame = 0;
  a->m_i4CurPos = 300;
  a->runVideoAFC_DafMov();
  EXPECT_EQ(600, a->m_sAFOutput.i4LensTarget);
  EXPECT_EQ(11, a->m_i4AFState);
  EXPECT_EQ(2, a->m_sAFOutput.i4IsAfSearch);
}

// Tracking 100 lets one frame reach 600 while the state stays 14. Once the lens reports 600,
// tracking converges, ending in state 5 with best position 600.
TEST_F(HybridMove, TrackingStateEndsOnTheConvergedTarget) {
  cfg.i4Tracking = 100;
  cfg.i4TrackConvNum = 1;
  cfg.i4TrackConvVar = 1000;
  cfg.i4TrackConvDac = 100;
  a->m_sHbSourceCfg = cfg;
  a->m_sHbStartTarget = {600, 0, 95, 3, 2};
  a->m_i4AFState = 14;
  a->m_i4HbTrkFrame = 0;
  a->m_i4CurPos = 300;
  a->runVideoAFC_DafTracking();
  EXPECT_EQ(600, a->m_sAFOutput.i4LensTarget);
  EXPECT_EQ(14, a->m_i4AFState);
  a->m_i4CurPos = 600;
  a->runVideoAFC_DafTracking();
  EXPECT_EQ(5, a->m_i4AFState);
  EXPECT_EQ(600, a->m_i4BestPos);
}

// ---- Face extraction ----

class FaceExtract : public Hybrid {
 protected:
  // Sub-block k peaks at step peakOf(k) over steps 0..5.
  template <typename F>
  void RunSteps(F peakOf, int steps = 6) {
    // Each step writes one curve per sub-block, 1000 at the sub-block's peak step and 50 times the
    // squared distance less elsewhere: two steps away gives 1000 - 200 = 800. The curves are fed
    // with no face area in mode 3.
    a->initFvExtract();
    AF_AREA_T none{};
    for (int s = 0; s < steps; ++s) {
      for (int k = 0; k < 36; ++k) {
        const int d = s - peakOf(k);
        a->m_sFaceWin.u8Fv2[k] = static_cast<uint64_t>(1000 - 50 * d * d);
        a->m_sFaceWin.u8Fv0[k] = 0;
      }
      a->updateFvExtract(none, s, FV_MODE_3);
    }
  }
};

// When every sub-block peaks at step 3, all of them agree at 100, window 3 is chosen, and the
// extracted curve equals the original at every step.
TEST_F(FaceExtract, AgreeingSubBlocksGiveTheWholeCurve) {
  RunSteps([](int) { return 3; });
  EXPECT_EQ(100, a->m_sFvExtract.i4FitCnt);
  EXPECT_EQ(3, a->m_sFvExtract.i4Win);
  EXPECT_EQ(3, a->m_sFvExtract.i4MaxIdx);
  for (int s = 0; s < 6; ++s) EXPECT_EQ(a->m_sFvExtract.i8Org[s], a->m_sFvExtract.i8Ext[s]) << s;
}

// Of the 36 sub-blocks, those with column index k % 6 below 3 peak at step 2 and the rest at step
// 5. The vote of 50 is below the threshold of 60, so no fit is made, and the maximum follows the
// winning step.
TEST_F(FaceExtract, VoteTieGoesToTheLaterStepAndTheThresholdGatesTheFit) {
  a->m_sFdExtParam.i4FvExtractThr = 60;
  RunSteps([](int k) { return (k % 6) < 3 ? 2 : 5; });  // left and right halves weigh 50 each
  EXPECT_EQ(5, a->m_sFvExtract.i4Win);
  EXPECT_EQ(50, a->m_sFvExtract.i4FitCnt);
  EXPECT_EQ(0, a->m_sFvExtract.fitFlag);
  EXPECT_EQ(5, a->m_sFvExtract.i4MaxIdx);
}

// A 100 x 100 face in a 1000 x 1000 statistics area, with small-face ratio 15, is extended at
// rotations 0 and -80 but not at 45.
TEST_F(FaceExtract, SmallFaceExtensionFollowsTheAngles) {
  a->m_i4StatW = 1000;
  a->m_i4StatH = 1000;
  auto& fp = a->m_sFdExtParam;
  fp.extMode = 1;
  fp.smallFaceR = 15;
  fp.ropThr = 20;
  fp.ripThr = 30;
  AF_AREA_T f{};
  f.i4Count = 1;
  f.sRect = {400, 400, 100, 100, 0};
  HybridProbe::AF_FDLM_EXTRACT_T rec;
  const AREA_t bound{0, 0, 1000, 1000, 0};
  struct Case { int rip, ext; } cases[] = {{0, 1}, {45, 0}, {-80, 1}};
  for (const Case& k : cases) {
    f.i4Rip = k.rip;
    a->getLmMap(rec, bound, 0, f);
    EXPECT_EQ(k.ext, rec.isExt) << k.rip;
  }
}

// Angle 30 makes both the face area and its extension take the bound. Angle 0 with every ratio at
// 100 keeps the face itself. For steps 30 and -1, getFDAFValue returns the spot value of 4242 at
// gain 1.
TEST_F(FaceExtract, OddAngleUsesTheBoundAndOutOfRangeStepUsesTheSpotValue) {
  a->m_sFdExtParam.extMode = 2;
  for (auto& v : a->m_sFdExtParam.fdextR) v = 100;
  for (auto& v : a->m_sFdExtParam.lmextR) v = 100;
  AF_AREA_T f{};
  f.i4Count = 1;
  f.sRect = {400, 400, 100, 100, 0};
  HybridProbe::AF_FDLM_EXTRACT_T rec;
  const AREA_t bound{10, 20, 900, 800, 0};
  a->getLmMap(rec, bound, 30, f);
  EXPECT_EQ(10, rec.fd.i4X);
  EXPECT_EQ(900, rec.fd.i4W);
  EXPECT_EQ(800, rec.fdext.i4H);
  a->getLmMap(rec, bound, 0, f);
  EXPECT_EQ(400, rec.fd.i4X);  // percentages of 100 keep the face itself
  EXPECT_EQ(100, rec.fd.i4W);
  a->m_sSpotWin.u8Fv2 = 4242;
  a->m_sNVRAM.i4StatGain = 1;
  EXPECT_EQ(4242, a->getFDAFValue(30, rec));
  EXPECT_EQ(4242, a->getFDAFValue(-1, rec));
}

TEST_F(FaceExtract, LandmarkAreaOfAFaceAtTheIntLimit) {
  // A face of INT32_MAX by INT32_MAX codes: the landmark and face areas are
  // compared in 128 bits.
  a->m_i4StatW = INT32_MAX;
  a->m_i4StatH = INT32_MAX;
  auto& fp = a->m_sFdExtParam;
  fp.extMode = 2;
  for (auto& v : fp.fdextR) v = 100;
  for (auto& v : fp.lmextR) v = 100;
  fp.lmCvThr = 30;
  fp.lmCnThr = 25;
  AF_AREA_T f{};
  f.i4Count = 1;
  f.i4Cv = 50;
  f.sRect = {0, 0, INT32_MAX, INT32_MAX, 0};
  const int32_t eyes[4] = {0, 0, INT32_MAX - 1, INT32_MAX - 1};
  memcpy(f.i4LeftEye, eyes, sizeof(eyes));
  memcpy(f.i4RightEye, eyes, sizeof(eyes));
  memcpy(f.i4Mouth, eyes, sizeof(eyes));
  HybridProbe::AF_FDLM_EXTRACT_T rec;
  const AREA_t bound{0, 0, INT32_MAX, INT32_MAX, 0};
  a->getLmMap(rec, bound, 0, f);
  EXPECT_EQ(INT32_MAX, rec.fd.i4W);
  EXPECT_EQ(INT32_MAX, rec.lm.i4W);
  EXPECT_EQ(1, rec.isLmv);  // landmarks cover the whole face
}

// getMinMax on an empty input sets the minimum to 999999 and the maximum to 0. CheckGSumCurve on
// two points returns false with a last argument of 0 and true with 1.
TEST_F(FaceExtract, HelpersOnEmptyAndShortInput) {
  int mn = 0, mx = 5;
  a->getMinMax(mn, mx, nullptr, 0);
  EXPECT_EQ(999999, mn);
  EXPECT_EQ(0, mx);
  const int64_t g[2] = {100, 100000}, s[2] = {0, 0};
  EXPECT_FALSE(a->CheckGSumCurve(nullptr, nullptr, g, s, 2, 0));
  EXPECT_TRUE(a->CheckGSumCurve(nullptr, nullptr, g, s, 2, 1));
}

// ---- Point-light tests ----

class HybridPl : public Hybrid {
 protected:
  // Point-light thresholds for the scene and variation checks. With LV threshold 50, LV 49 counts
  // as dark and LV 50 does not.
  void SetUp() override {
    Hybrid::SetUp();
    AfAlgo::AF_PL_PARAM_T& p = a->m_sPLParam;
    p.PLParam45b = 2500; p.PLParam44b = 120;
    p.PLParam43b = 5000; p.PLParam42b = 100;
    p.PLParam43a = 15000; p.PLParam42a = 100;
    p.PLParam45a = 30000; p.PLParam44a = 50;
    p.PLParam49b = 10000; p.PLParam48b = 120;
    p.PLParam47b = 20000; p.PLParam46b = 100;
    p.PLParam47a = 80000000; p.PLParam46a = 100;
    p.PLParam49a = 100000000; p.PLParam48a = 50;
    p.PLParam50 = 50; p.PLParam51 = 24; p.PLParam52 = 100; p.PLParam53 = 48;
    p.PLParam59a = 1200;
    p.LVTH = 50;
  }
};

// At LV 49, a count of 201 is a point-light scene and 200 is not. At LV 50, even 5000 is not.
TEST_F(HybridPl, SceneNeedsDarknessAndSaturation) {
  a->m_i4CurLV = 49;
  EXPECT_EQ(1, a->hb_isPLScene(201));
  EXPECT_EQ(0, a->hb_isPLScene(200));
  a->m_i4CurLV = 50;
  EXPECT_EQ(0, a->hb_isPLScene(5000));
}

// Of the three calls, only the one whose last argument is 10 returns the middle position, 200. The
// others return 0.
TEST_F(HybridPl, FittingNeedsAnInteriorPeak) {
  EXPECT_EQ(0, a->hb_isPLFitting(100, 200, 300, 0, 0, 0, 10, 20, 20));
  EXPECT_EQ(0, a->hb_isPLFitting(0, 200, 300, 0, 0, 0, 10, 20, 5));
  EXPECT_EQ(200, a->hb_isPLFitting(100, 200, 300, 0, 0, 0, 10, 20, 10));
}

TEST_F(HybridPl, VariationThresholdsFollowTheCurves) {
  camtest::LogCapture log;
  a->m_i4LogEnable = 1;
  int64_t g[2] = {1000, 1000}, s[2] = {10000, 10000};
  int64_t gMax = 1000, gMin = 1000, sMax = 10000, sMin = 10000;
  // Equal counts show no variation; the logged thresholds are 150 and 120.
  EXPECT_EQ(0, a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 3));
  EXPECT_TRUE(log.Contains("PDAF_pl: ScntTH(150) GsumTH(120)"));
  sMin = 3750;
  a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 3);
  EXPECT_TRUE(log.Contains("ScntTH(165)"));
  // Count spread of 20 percent of the maximum: a point light.
  sMin = 8000;
  EXPECT_EQ(1, a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 3));
  // Too few saturated pixels: never a point light.
  sMin = 100;
  EXPECT_EQ(0, a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 3));
}

TEST_F(HybridPl, EquivalentPositionSpreadOverTheIntRange) {
  // The spread of the equivalent positions seen in the search is taken in
  // 64 bits: positions at both ends of the int range are a wide spread,
  // which keeps the thresholds at their far-search factor.
  camtest::LogCapture log;
  a->m_i4LogEnable = 1;
  a->m_i4ISO = 2000;
  a->m_i4PlEqPosMax = INT32_MAX;
  a->m_i4PlEqPosMin = INT32_MIN;
  int64_t g[2] = {1000, 1000}, s[2] = {10000, 10000};
  int64_t gMax = 1000, gMin = 1000, sMax = 10000, sMin = 10000;
  a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 3);
  EXPECT_TRUE(log.Contains("small Pos reduce TH (100)"));
}

// Doubled values on the second step reset all four extremes to the first step's values and report
// no point light.
TEST_F(HybridPl, JumpBetweenTheFirstStepsResetsTheExtremes) {
  int64_t g[2] = {1000, 2000}, s[2] = {10000, 20000};
  int64_t gMax = 2000, gMin = 1000, sMax = 20000, sMin = 10000;
  EXPECT_EQ(0, a->hb_isFsOnPL(g, s, gMax, gMin, sMax, sMin, 2));
  EXPECT_EQ(1000, gMax);
  EXPECT_EQ(1000, gMin);
  EXPECT_EQ(10000, sMax);
  EXPECT_EQ(10000, sMin);
}

// A white-area dip at step 2 gives peak 300, that step's position. A curve rising from the first
// step has its extreme there and yields the default of 777.
TEST_F(HybridPl, PeakComesFromTheWhiteAreaMinimum) {
  auto& r = a->m_sHbStepRec;
  r.i4Count = 5;
  const int64_t warea[5] = {500, 300, 100, 300, 500};
  for (int i = 0; i < 5; ++i) {
    r.i4Pos[i] = 200 + 50 * i;
    r.i8CoreFv[i] = warea[i];
    r.i8Scnt[i] = 100;
    r.i8Stat1[i] = 10;
    r.i8Fv[i] = 1000;
  }
  a->m_i4PlTurnIdx = 10;  // never reversed: segment 2 empty
  a->m_i4PlPeakDefault = 777;
  EXPECT_EQ(300, a->hb_isPLFindPeak());
  for (int i = 0; i < 5; ++i) r.i8CoreFv[i] = 100 * (i + 1);  // extreme on the first step: no peak
  EXPECT_EQ(777, a->hb_isPLFindPeak());
}

// ---- Point-light search control ----

TEST_F(HybridPl, PeakFitAndItsFloor) {
  a->m_i4TblNum = 5;
  for (int i = 0; i < 5; ++i) a->m_i4TblPos[i] = 100 * (i + 1);
  for (int i = 0; i < 5; ++i) a->m_i4SearchPos[i] = 100 * (i + 1);
  a->m_sFvMain.i4StepNum = 4;
  const int64_t curve[5] = {500, 300, 100, 300, 500};  // a dip at step 2: mirrored into a peak
  EXPECT_EQ(300, a->pl_findPeak(2, curve));
  EXPECT_EQ(0, a->m_i4PLPeakAtEnd);
  a->m_sPLParam.TempErr = 150;  // the fit lies below the second table position plus TempErr
  // The floor is the second table position plus TempErr: 200 + 150 = 350.
  EXPECT_EQ(350, a->pl_findPeak(2, curve));
  // A peak index of 0 gives the first position, 100, and marks the peak as lying at the end.
  EXPECT_EQ(100, a->pl_findPeak(0, curve));
  EXPECT_EQ(1, a->m_i4PLPeakAtEnd);
}

// The storage root maps the list path into a test directory. Without the file switch, nothing is
// opened and no list appears. With it and scene type 2, call 0 opens the log and call 1 closes it,
// leaving text that contains "AF = 2 ".
TEST_F(HybridPl, TextLogsOnlyWithTheSwitch) {
  camtest::ScopedStorageRoot root;
  a->pl_printLog(0);
  EXPECT_EQ(nullptr, a->m_pPLLog);
  FILE* probe = fopen(root.Map("sdcard/DCIM/Camera/pl_list.txt").c_str(), "r");
  EXPECT_EQ(nullptr, probe);
  if (probe != nullptr) fclose(probe);
  a->m_sPLParam.PLWFile = 1;
  a->m_i4PLSceneType = 2;
  a->pl_printLog(0);
  ASSERT_NE(nullptr, a->m_pPLLog);
  a->pl_printLog(1);
  EXPECT_EQ(nullptr, a->m_pPLLog);
  FILE* list = fopen(root.Map("sdcard/DCIM/Camera/pl_list.txt").c_str(), "r");
  ASSERT_NE(nullptr, list);
  char buf[256] = {};
  const size_t got = fread(buf, 1, sizeof(buf) - 1, list);
  fclose(list);
  ASSERT_GT(got, 0u);
  EXPECT_NE(nullptr, strstr(buf, "AF = 2 ")) << buf;  // date_time label = scene type and areas
}

// At ISO 2000 with LV 10, a white-area minimum of 50 gives type 1. Area 1500 with LV 60, above the
// threshold of 50, also gives 1. Back at LV 10, ratio 400, above Rmax 300, gives 2, and ratio 200
// gives 0.
TEST_F(HybridPl, SceneTypeByAreaLightAndRatio) {
  auto& p = a->m_sPLParam;
  p.IsoLow = 100;
  p.IsoHigh = 1600;
  p.AreaLow = 500;
  p.AreaHigh = 100;
  p.LVTH = 50;
  p.BLimit = 100;
  p.Rmax = 300;
  p.Amax = 1000;
  p.Rtop = p.Sr = p.Br = p.Rmin1 = 1000000;
  p.Amin1 = p.Sa = p.Ba = 2000000;
  p.CtrlNibble4 = -1000;
  a->m_i4ISO = 2000;
  a->m_i4CurLV = 10;
  a->m_i4ZoomWin[2] = 1000;
  a->m_i4ZoomWin[3] = 1000;
  a->m_sAFArea.sRect = {400, 400, 200, 200, 0};
  a->m_u8PLWAreaMin = 50;  // below 100 at high ISO: not decidable
  EXPECT_EQ(1, a->pl_getSceneType());
  a->m_u8PLWAreaMin = 1500;
  a->m_i4CurLV = 60;
  EXPECT_EQ(1, a->pl_getSceneType());
  a->m_i4CurLV = 10;
  a->m_sPLStats.u8Ratio = 400;
  EXPECT_EQ(2, a->pl_getSceneType());
  a->m_sPLStats.u8Ratio = 200;
  EXPECT_EQ(0, a->pl_getSceneType());
}

// Sixteen blocks of 100 x 100 pixels all sit at green level 200. After a reset and one update, the
// ratio matches max * 100 / (min + 1). pl_setGSAT then moves the saturation threshold with the
// WinOverY word.
TEST_F(HybridPl, WhiteAreaRatioAndSaturationThreshold) {
  a->m_i4StatXNum = a->m_i4StatYNum = 4;
  a->m_i4StatBlkNum = 16;
  a->m_i4StatW = a->m_i4SensorW = 400;
  a->m_i4StatH = a->m_i4SensorH = 400;
  a->m_sInArea.sRect = {0, 0, 400, 400, 0};  // 100 x 100 pixels per block, 5000 green pixels
  a->m_sPLParam.IsoHigh = 100;
  a->m_i4ISO = 400;
  for (int i = 0; i < 16; ++i) a->m_sStatBlk[i].u4GSum = 5000 * 200;  // every block at level 200
  a->pl_resetStats();
  a->pl_updateStats(0);
  EXPECT_GT(a->m_u8PLWAreaMax, 0u);
  EXPECT_EQ(a->m_u8PLWAreaMax * 100 / (a->m_u8PLWAreaMin + 1), a->m_sPLStats.u8Ratio);
  a->m_sPLParam.PLParam18 = 160;
  a->m_sPLParam.WinOverY[0] = 0;  // no block counted: the lower bound
  a->pl_setGSAT();
  EXPECT_EQ(160, a->m_sAFOutput.sAFStatConfig.i4GSatTh);
  a->m_sPLParam.WinOverY[0] = 100;
  a->pl_setGSAT();
  EXPECT_EQ(202, a->m_sAFOutput.sAFStatConfig.i4GSatTh);  // bin 50 centre
}

// One block at level 250 with a large saturated count, among blocks at level 20, masks its 3 x 3
// neighbourhood, leaving 144 - 9 = 135 usable blocks. Block 0, far away, stays unmasked.
TEST_F(HybridPl, BrightSaturatedBlockIsMaskedWithItsNeighbours) {
  a->m_i4StatXNum = a->m_i4StatYNum = 12;
  a->m_i4StatBlkNum = 144;
  a->m_i4StatW = a->m_i4SensorW = 400;
  a->m_i4StatH = a->m_i4SensorH = 400;
  a->m_sInArea.sRect = {0, 0, 400, 400, 0};
  // Green pixels per block: 400 / 12 gives 33-pixel blocks, and half of 33 x 33 is counted as
  // green, matching the 5000 of a 100 x 100 block above.
  const int blkG = (33 * 33) / 2;
  for (int i = 0; i < 144; ++i) {
    a->m_sStatBlk[i].u4GSum = 20u * blkG;
    a->m_sStatBlk[i].u4SCnt = 0;
  }
  a->m_sStatBlk[5 * 12 + 5].u4GSum = 250u * blkG;
  a->m_sStatBlk[5 * 12 + 5].u4SCnt = 10000;
  const int32_t wp[5] = {5, 20, 200, 42, 256};
  memcpy(a->m_sPLParam.WinOverY, wp, sizeof(wp));
  a->m_sPLParam.PLParam13 = 50;
  a->m_sPLParam.IsoHigh = 100;
  a->m_i4ISO = 400;
  a->pl_resetStats();
  a->pl_updateStats(0);
  a->pl_checkAFWinOverY();
  EXPECT_EQ(135, a->m_i4PLUsable);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(0, a->m_i4FvBlkMask[(5 + dy) * 12 + 5 + dx]);
  EXPECT_EQ(1, a->m_i4FvBlkMask[0]);
}

// With no extraction blocks, the zoom-effect curve copies the plain one, marks gyro entry 1, and
// puts the maximum at the last step, 1300.
TEST_F(HybridPl, ZoomEffectExtractionWithoutBlocksFallsBackToThePlainCurve) {
  for (int t = 0; t < 4; ++t) {
    a->m_i4SearchPos[t] = 100 + 50 * t;
    a->m_sFvMain.u8Fv[t] = static_cast<uint64_t>(1000 + 100 * t);
  }
  a->m_i4ExtBlkNum = 0;
  a->updateCentralZEFvExtract(3, FV_MODE_1);
  EXPECT_EQ(1, a->m_i4ZEGyroMark[1]);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(a->m_sZEExtract.i8Org[t], a->m_sZEExtract.i8Ext[t]);
  EXPECT_EQ(3, a->m_sZEExtract.i4MaxIdx);
  EXPECT_EQ(1300, a->m_sZEExtract.i8Ext[3]);
}

}  // namespace

}  // namespace NS3A
