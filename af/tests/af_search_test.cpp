#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <ctype.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "af_algo_control.h"
#include "af_test_input.h"
#include "af_test_lens.h"
#include "camera_test_support.h"

namespace NS3A {

// Exposes the search state to the focus-driver tests.
class SearchProbe : public AfcAlgo {
 public:
  SearchProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  using AfAlgo::CurveFit;
  using AfAlgo::m_eAFMode;
  using AfAlgo::m_i4AFDir;
  using AfAlgo::m_i4AFState;
  using AfAlgo::m_i4AFStatus;
  using AfAlgo::m_i4CalibRecNum;
  using AfAlgo::m_i4LensCalPos;
  using AfAlgo::m_i4StepPos;
  using AfAlgo::m_i4TblNum;
  using AfAlgo::m_i4TblPos;
  using AfAlgo::m_sAF_Coef;
  using AfAlgo::m_sFvSecond;
  using AfAlgo::m_sNVRAM;
  using AfAlgo::oneDpolyFit;
  using AfcAlgo::BackJump;
  using AfcAlgo::calAFtable;
  using AfcAlgo::getStartIdx;
  using AfcAlgo::getTwoHat;
  using AfcAlgo::isVluChangeQuery;
  using AfcAlgo::isVluStableQuery;
  using AfcAlgo::m_i4FsRecord;
  using AfcAlgo::m_i4LdOn;
  using AfcAlgo::m_i4OtpMidPos;
  using AfcAlgo::m_i4SyncMac;
  using AfcAlgo::prepareSearchTable;
  using AfcAlgo::regenAfTable;
  using AfcAlgo::upDateCafCount;
  using AfAlgo::AFDebug;
  using AfAlgo::m_i4DbgCnt;
  using AfAlgo::m_i4FrameCount;
  using AfAlgo::m_sDbgBuf;
  using AfcAlgo::exif_addNvramTag;
  using AfcAlgo::exif_updateSearchFrameInfo;
  using AfcAlgo::m_i4PdOn;
  using AfcAlgo::m_i4SdOn;
  using AfAlgo::m_i4FDStatus;
  using AfAlgo::m_sFdExtParam;
  using AfAlgo::m_i4StatValid;
  using AfcAlgo::checkFDWin;
  using AfcAlgo::isFaceChg;
  using AfcAlgo::isFaceStb;
  using AfcAlgo::isFDChange;
  using AfcAlgo::m_i4FdKLimit;
  using AfcAlgo::m_sFdWin;
  using AfcAlgo::m_sLastFaceArea;
  using AfcAlgo::m_sHbParam;
  using AfcAlgo::m_i4PdScanModeCore;
  using AfcAlgo::m_sHbFvSubWin;
  using AfcAlgo::extendFDtoPDWin;
  using AfcAlgo::m_sFdafParam;
  using AfAlgo::_CalSyncPos;
  using AfAlgo::_LensFollowPos;
  using AfAlgo::m_i4SyncFollower;
  using AfAlgo::m_i4SyncRange;
  using AfAlgo::m_i4SyncRole;
  using AfAlgo::m_i4SyncMode;
  using AfAlgo::CheckMZConvergeOrReverse;
  using AfAlgo::doMultiZoneRangeSelection;
  using AfAlgo::m_bZoneStatus;
  using AfAlgo::m_i4MZFv;
  using AfAlgo::m_i4MZGridW;
  using AfAlgo::m_i4MZGridH;
  using AfAlgo::m_i4MZNumX;
  using AfAlgo::m_i4MZNumY;
  using AfAlgo::m_i4MZTune;
  using AfAlgo::m_i4MZWord0;
  using AfcAlgo::findMZMaxMin;
  using AfAlgo::m_i4ISO;
  using AfAlgo::m_sHwTuning;
  using AfcAlgo::getMIN_TH;
  using AfcAlgo::getInterpolation;
  using AfcAlgo::findMaxMin;
  using AfAlgo::m_sFvMain;
  using AfAlgo::m_i4HbMode;
  using AfAlgo::m_sHbCfgPD;
  using AfcAlgo::m_i4IsHybridAF;
  using AfAlgo::m_sHbTarget;
  using AfAlgo::m_i4SearchPos;
  using AfAlgo::m_i4SearchStand;
  using AfAlgo::findPeakMZ;
  using AfAlgo::m_i4BestPos;
  using AfAlgo::m_i4EdgePeak;
  using AfAlgo::m_i4TblIdx;
  using AfcAlgo::m_i4HbFsKeep;
  using AfcAlgo::m_i4FvStbCnt;
  using AfcAlgo::m_i4AFMark;
  using AfcAlgo::runVideoAFC_MoveToBest;
  using AfAlgo::m_i4PLSceneType;
  using AfAlgo::m_i4HbPdWinNumX;
  using AfAlgo::m_sFaceRect;
  using AfAlgo::m_i4FaceOrient;
  using AfAlgo::m_i4LBound;
  using AfAlgo::m_i4RBound;
  using AfAlgo::m_sAFOutput;
  using AfAlgo::m_i4HbPdWinNumY;
  using AfAlgo::m_i4FDAFEnable;
  using AfAlgo::m_sFvExtract;
  using AfAlgo::m_sZEExtract;
  using AfcAlgo::m_i4PreparePos;
  using AfAlgo::m_i4CurPos;
  using AfAlgo::m_i4FaceWinExtNum;
  using AfAlgo::m_i4SyncWaitCnt;
  using AfcAlgo::m_i4BackJumpIdx;
  using AfcAlgo::m_i4DoneDelayCnt;
  using AfcAlgo::runVideoAFC_Wait1;
  using AfAlgo::m_i4LensMoveComp;
  using AfAlgo::m_i4MultiZoneEnable;
  using AfAlgo::m_i4MZFitPos;
  using AfAlgo::m_i4MZZoneUnderTest;
  using AfAlgo::m_i4PostureOffset;
  using AfAlgo::m_i4SearchPosComp;
  using AfAlgo::m_i4ZEEnable;
  using AfAlgo::m_i4ZEGyroMark;
  using AfAlgo::m_i4ZEScale;
  using AfcAlgo::runAFSEEK;
  using AfAlgo::m_i4DirChgCnt;
  using AfAlgo::m_i4MZFinalPos;
  using AfcAlgo::m_i4DirSelect;
  using AfAlgo::m_i4PostureComp;
  using AfcAlgo::runMultiZoneAFC;
  using AfcAlgo::m_i4FaceChg;
  using AfcAlgo::m_i4FaceTrigCheck;
  using AfcAlgo::m_i4Votes;
  using AfcAlgo::m_i4WaitStable;
  using AfcAlgo::m_sFdCur;
  using AfAlgo::m_sHbStartTarget;
  using AfAlgo::m_i4AFWinX;
  using AfAlgo::m_i4AFWinY;
  using AfAlgo::m_i4AFWinW;
  using AfAlgo::m_i4AFWinH;
  using AfcAlgo::m_i4DbgScanProp;
  using AfcAlgo::m_i4TargetPos;
  using AfcAlgo::m_i4FpsRemap;
  using AfAlgo::m_i4FrameTime;
  using AfAlgo::m_i4ThermalCaliOn;
  using AfAlgo::m_i4ThermalOtpInf;
  using AfcAlgo::m_i4ThermalOffset;
  using AfcAlgo::m_i4DoneDelay;
  using AfcAlgo::m_sLocalScan;
  using AfcAlgo::runVideoAFC;
  using AfcAlgo::m_i4CAFWinFVextISO;
  using AfcAlgo::m_i4CAFWinFVextW;
  using AfcAlgo::m_i4CAFWinFVextH;
  using AfcAlgo::m_i4OwnZoom;
  using AfAlgo::m_i4ZoomWin;
  using AfcAlgo::m_i4FlatFVThr;
  using AfAlgo::m_i8StepRW;
  using AfAlgo::m_i8MinRW;
  using AfAlgo::m_i8MZGSumNow;
  using AfAlgo::m_i8MZGSumRef;
  using AfAlgo::m_i8MZSCntNow;
  using AfAlgo::m_i8MZSCntRef;
  using AfAlgo::m_i8MZMax;
  using AfAlgo::m_i8MZMinL;
  using AfAlgo::m_i8MZMinR;
  using AfAlgo::m_i4MZMaxIdx;
  using AfAlgo::m_i4MZMinIdx;
  using AfAlgo::m_i4CurLV;
  using AfcAlgo::m_i4MZStartOffset;
  using AfAlgo::m_u4AcceScale;
  using AfAlgo::m_sSceWin;
  using AfAlgo::m_i4SceWinNum;
  using AfAlgo::m_fProfileCorr;
  using AfcAlgo::isMZFVChg;
  using AfcAlgo::isMZFVStable;
  using AfcAlgo::isMZRGBSumStable;
  using AfcAlgo::m_sSceneThr;
  using AfcAlgo::m_i8WinRef;
  using AfcAlgo::m_i8WinLast;
  using AfcAlgo::m_i4PrevVafcState;
  using AfcAlgo::m_i4ReverseStepPct;
  using AfcAlgo::runVideoAFC_DirChg;
  using AfcAlgo::m_i4FdKeepCnt;
  using AfcAlgo::m_i4FdTracking;
  using AfcAlgo::m_i4FdShortStb;
  using AfcAlgo::m_sFdSet;
  using AfcAlgo::AF_FRAME_EXIF_DATA_T;
  using AfcAlgo::exif_updateFrameInfo;
  using AfcAlgo::m_i4HistChgCnt;
  using AfAlgo::CheckExtCurveAbnormal;
  using AfAlgo::getThreshold;
  using AfAlgo::calAdpCompEQPos;
  using AfAlgo::calAdpCompTiming;
  using AfAlgo::m_i4LensMovingTime;
  using AfAlgo::m_i4Shutter;
  using AfcAlgo::hb_movingSpeedConfig;
  using AfcAlgo::m_i4CurBV;
  using AfcAlgo::m_i4ExpRef;
  using AfcAlgo::m_i4ExpUnit;
  using AfcAlgo::m_sSceneGyro;
  // Values of the core's debug entries with identifier id, in buffer order.
  std::vector<uint32_t> DebugValues(uint32_t id) const {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < m_i4DbgCnt; ++i) {
      if ((m_sDbgBuf[i].u4FieldID & 0xFFFFu) == id) v.push_back(m_sDbgBuf[i].u4FieldValue);
    }
    return v;
  }
  int32_t LensTarget() const { return m_sAFOutput.i4LensTarget; }
};

namespace {

constexpr int kCols = 12;
constexpr int kRows = 12;
constexpr int kTblN = aftest::kTableCount;
constexpr int kTblStep = aftest::kTableStep;

// Values of every debug entry with identifier id, in buffer order.
std::vector<uint32_t> ValuesOf(const AF_DEBUG_INFO_T& info, uint32_t id) {
  std::vector<uint32_t> v;
  for (const AF_DEBUG_TAG_T& t : info.Tag) {
    if (t.u4FieldID != 0 && (t.u4FieldID & 0xFFFFu) == id) v.push_back(t.u4FieldValue);
  }
  return v;
}

// A lens and scene whose focus value peaks at one lens position.
class AfSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    a.reset(new SearchProbe());
    aftest::ContrastSearchWords(nv);
    nv.i4BackJump0 = 0;
    in = aftest::CentreAreaInput(300, kCols, kRows, kCols, 16, 16);
    in.i4IsAEStable = 1;
    in.i4LV = 100;
    stats.assign(kRows * kCols, AF_BLOCK_STAT_T{});
  }

  void Start() {
    ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
    Fill();
    ASSERT_EQ(0, a->initAF(in, out));
  }

  uint32_t Fv(int32_t pos) const {
    const int64_t d = pos - peak;
    const int64_t v = 200000 - fvSlope * d * d;
    return static_cast<uint32_t>(v > 1000 ? v : 1000);
  }

  void Fill() {
    for (auto& b : stats) {
      b.u4Fv2 = Fv(lensAt >= 0 ? lensAt : in.i4CurPos);
      b.u4Fv1 = b.u4Fv2;
      b.u4Fv0 = fv0;
      b.u4GSum = 1280;
      b.u4SCnt = 1;
    }
    in.pStat = stats.data();
  }

  // A phase-detection source with one window in the frame input.
  void OfferPd(uint16_t target, uint16_t conf) {
    in.i4HybridMode = 2;
    in.i4PdValid = 1;
    in.i4PdUpdate = 1;
    in.i4PdWinNum = 1;
    in.sPdWin[0].i4Type = 4;
    in.sPdWin[0].u2Target = target;
    in.sPdWin[0].u2Conf = conf;
  }

  // One frame: the lens has reached the last target before the frame is exposed.
  void Frame() {
    Fill();
    ASSERT_EQ(0, a->handleAF(in, out));
    targets.push_back(out.i4LensTarget);
    in.i4CurPos = out.i4LensTarget;
  }

  void RunUntilIdle(int maxFrames, int idleState) {
    for (int i = 0; i < maxFrames; ++i) {
      Frame();
      if (i > 2 && a->m_i4AFState == idleState && out.i4IsAfSearch == 0) return;
    }
  }

  // A fresh object with the lens at start and the whole lens range.
  void Fresh(int32_t start, int32_t multiZone) {
    a.reset(new SearchProbe());
    in.i4CurPos = start;
    in.i4LensLower = 0;
    in.i4LensUpper = 1023;
    in.i4MultiZoneEnable = multiZone;
    Start();
  }

  // Runs the search that was started (or triggers one in mode) until it is
  // back in Monitor, calling before(i) ahead of frame i; records the lens
  // position of each frame and the state after it. Returns the frame the
  // search ended on, or -1 when it had not ended after maxFrames.
  int RunSearch(LIBSOL_AF_MODE_T mode, const std::function<void(int)>& before, int maxFrames, bool start = true) {
    if (start) {
      a->setAFMode(mode);
      a->trigger();
    }
    framePos.clear();
    frameState.clear();
    for (int i = 0; i < maxFrames; ++i) {
      if (before) before(i);
      framePos.push_back(in.i4CurPos);
      Frame();
      frameState.push_back(a->m_i4AFState);
      if (a->m_i4AFState == AfAlgo::AF_STATE_MONITOR && out.i4IsAfSearch == 0) return i;
    }
    return -1;
  }

  // The search has ended with the focus mark of its result and the lens
  // inside the frame's lens range (at its upper bound when the bounds
  // cross); with atBest, at the best position as that range lets the lens
  // reach it.
  void ExpectEndedInRange(const std::string& at, bool atBest) {
    const int32_t lo = in.i4LensLower, hi = in.i4LensUpper;
    if (lo <= hi) {
      EXPECT_GE(in.i4CurPos, lo) << at;
      EXPECT_LE(in.i4CurPos, hi) << at;
    } else {
      EXPECT_EQ(hi, in.i4CurPos) << at;
    }
    if (atBest) {
      EXPECT_EQ(std::min(hi, std::max(out.i4BestPos, lo)), in.i4CurPos) << at;
    }
    EXPECT_EQ(0, out.i4IsAfSearch) << at;
    EXPECT_EQ(a->m_sFvSecond.i4PeakFound == 1 ? 2 : 3, a->m_i4AFMark) << at;
  }

  // The phase-detection source configured for the hybrid states: a target of
  // middle confidence is moved to and fine-searched, a high one tracked.
  void UsePdSource() {
    auto& pd = a->m_sHbCfgPD;
    pd.i4WeakThrCAF = 30;
    pd.i4StrongThrCAF = 90;
    pd.i4MoveMode[0] = pd.i4MoveMode[1] = 1;
    pd.i4TrackSpeed[0] = pd.i4TrackSpeed[1] = 100;
    pd.i4ConvThr[0] = pd.i4ConvThr[1] = 10;
    pd.i4ConvThrHighISO[0] = pd.i4ConvThrHighISO[1] = 10;
    pd.i4WaitMax = 5;
    for (int k = 0; k < 8; ++k) a->m_sHbParam.i4FsStepW[k][0] = 100;
    a->m_sHbParam.i4FsStep[0] = a->m_sHbParam.i4FsStep[1] = 50;
    a->m_sHbParam.i4FsTimeout = 30;
    a->m_sHbParam.i4FsSubWin = 100000;  // sub-window statistics not trusted: the spot focus value decides
  }

  std::unique_ptr<SearchProbe> a;
  AF_PARAM_T param{};
  AF_CONFIG_T cfg{};
  AF_NVRAM_T nv{};
  DUALCAM_NVRAM_T dual{};
  AF_INPUT_T in{};
  AF_OUTPUT_T out{};
  std::vector<AF_BLOCK_STAT_T> stats;
  std::vector<int32_t> targets;
  std::vector<int32_t> framePos, frameState;  // per frame of RunSearch
  int32_t peak = 437;
  int64_t fvSlope = 1;  // the focus curve falls to its floor this many times faster
  int32_t lensAt = -1;  // where a modelled lens stands; -1: where it reports
  uint32_t fv0 = 0;     // the blocks' first filter value, which the statistics gain scales
};

// Frames within which every search below ends: about three unhindered searches.
constexpr int kSearchFrames = 120;

TEST_F(AfSearch, FrameTakesInThePhaseDetectionSource) {
  nv.i4PdParam[1] = 1;
  Start();
  OfferPd(520, 90);
  Frame();
  EXPECT_EQ(2, a->m_i4HbMode);
  EXPECT_EQ(520, a->m_sHbTarget.i4Pos);
  EXPECT_EQ(90, a->m_sHbTarget.i4Conf);
  // Without the source on in the tuning the request is dropped.
  nv.i4PdParam[1] = 0;
  a.reset(new SearchProbe());
  Start();
  Frame();
  EXPECT_EQ(0, a->m_i4HbMode);
}

TEST_F(AfSearch, PhaseDetectionMoveThenFineSearchEndsAtTheContrastPeak) {
  nv.i4PdParam[1] = 1;
  peak = 520;
  Start();
  UsePdSource();
  in.i4HybridMode = 2;
  in.i4PdValid = 1;
  in.i4PdUpdate = 1;
  in.i4PdWinNum = 1;
  in.sPdWin[0].i4Type = 4;
  in.sPdWin[0].u2Target = 515;  // phase detection a little off the contrast peak
  in.sPdWin[0].u2Conf = 60;     // middle confidence: move, then fine search
  a->m_eAFMode = LIB3A_AF_MODE_AFC;
  a->m_i4AFState = 8;
  a->m_i4IsHybridAF = 1;
  std::vector<int> states;
  for (int i = 0; i < 40; ++i) {
    Frame();
    states.push_back(a->m_i4AFState);
    if (a->m_i4AFState == 7 || a->m_i4AFState == 0) break;
  }
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 10));
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 11));
  EXPECT_LE(std::abs(in.i4CurPos - peak), 2) << in.i4CurPos;
}

TEST_F(AfSearch, FittingOperations) {
  Start();
  double x0[3] = {0, 1, 2}, y0[3] = {1, 2, 1};
  EXPECT_EQ(1, a->oneDpolyFit(3, x0, y0));
  double x1[3] = {0, 1, 2}, y1[3] = {0, 0, 0};
  EXPECT_EQ(0, a->oneDpolyFit(3, x1, y1));
  double x2[3] = {10, 20, 30}, y2[3] = {100, 400, 300};
  EXPECT_EQ(23, a->oneDpolyFit(3, x2, y2));
  int32_t cx[3] = {10, 20, 30};
  int64_t flatLeft[3] = {5, 5, 1};
  int64_t flatRight[3] = {1, 5, 5};
  int64_t peaked[3] = {100, 400, 300};
  EXPECT_EQ(10, a->CurveFit(cx, flatLeft));
  EXPECT_EQ(30, a->CurveFit(cx, flatRight));
  EXPECT_EQ(23, a->CurveFit(cx, peaked));
}

TEST_F(AfSearch, SmallHelpers) {
  Start();
  EXPECT_EQ(0, a->BackJump(300, 300));
  EXPECT_EQ(4, a->BackJump(400, 100));
  EXPECT_EQ(2, a->BackJump(0, 101));
  EXPECT_FLOAT_EQ(1.0f, a->getTwoHat(0, 100));
  EXPECT_FLOAT_EQ(0.5f, a->getTwoHat(-100, 100));
  EXPECT_FLOAT_EQ(1.0f, a->getTwoHat(50, 0));
  // Packed frame counts by frame time.
  EXPECT_EQ(5, a->upDateCafCount(100305, 3, 30, 33));
  EXPECT_EQ(3, a->upDateCafCount(100305, 3, 60, 33));
  EXPECT_EQ(10, a->upDateCafCount(100305, 3, 100, 33));
  EXPECT_EQ(0, a->upDateCafCount(5, 1, 0, 33));
}

TEST_F(AfSearch, ChangeQueryHoldsUntilReset) {
  Start();
  AfAlgo::AF_SCENECHANGE_T q{};
  q.i4Limit = 3;
  q.i8Thr = 10;
  q.i8Ref = 100;
  const int64_t cur[5] = {200, 200, 200, 100, 100};
  const int32_t want[5] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    q.i8Cur = cur[i];
    EXPECT_EQ(want[i], a->isVluChangeQuery(q)) << "frame " << i;
  }
  q.i4Limit = 0;
  EXPECT_EQ(0, a->isVluChangeQuery(q));
  EXPECT_EQ(0, q.i4Cnt);
}

TEST_F(AfSearch, StableQueryNeedsAFullWindow) {
  Start();
  AfAlgo::AF_SCENESTABLE_T q{};
  for (int i = 0; i < 5; ++i) {
    q.i4Win = 5;
    q.i4Min = 5;
    q.i8Thr = 3;
    q.i8Cur = 50;
    EXPECT_EQ(0, a->isVluStableQuery(q)) << "sample " << i;
  }
  EXPECT_EQ(1, a->isVluStableQuery(q));
  EXPECT_EQ(50, q.i8Mean);
  q.i8Cur = 90;
  EXPECT_EQ(0, a->isVluStableQuery(q));
  q.i4Win = 0;
  EXPECT_EQ(1, a->isVluStableQuery(q));  // switched off counts as stable
}

TEST_F(AfSearch, ManualFocusBackJumpsDownward) {
  in.i4CurPos = 400;
  Start();
  a->setAFMode(LIB3A_AF_MODE_MF);
  a->setMFPos(100);
  a->m_i4AFStatus = 1;
  std::vector<int32_t> seen;
  for (int i = 0; i < 8 && (i == 0 || a->m_i4AFStatus != 0); ++i) {
    Frame();
    seen.push_back(out.i4LensTarget);
  }
  const std::vector<int32_t> want = {300, 250, 200, 150, 100, 100};
  EXPECT_EQ(want, seen);
  EXPECT_EQ(0, a->m_i4AFStatus);
  EXPECT_EQ(0, out.i4IsAfSearch);
}

TEST_F(AfSearch, ManualFocusUpwardGoesStraight) {
  in.i4CurPos = 100;
  Start();
  a->setAFMode(LIB3A_AF_MODE_MF);
  a->setMFPos(400);
  a->m_i4AFStatus = 1;
  Frame();
  EXPECT_EQ(400, out.i4LensTarget);
  EXPECT_EQ(1, out.i4IsAfSearch);
  Frame();
  EXPECT_EQ(0, a->m_i4AFStatus);
  EXPECT_EQ(400, out.i4LensTarget);
}

TEST_F(AfSearch, FullScanSweepsTheRangeAndEndsAtThePeak) {
  in.i4LensUpper = 800;
  in.i4FullScanStep = 16;  // step 16, no wait frames
  Start();
  a->setAFMode(LIB3A_AF_MODE_FULLSCAN);
  a->m_i4AFStatus = 1;
  a->m_i4FsRecord = 1;
  for (int i = 0; i < 200 && (i == 0 || a->m_i4AFStatus != 0); ++i) Frame();
  EXPECT_EQ(0, a->m_i4AFStatus);
  // Every step position from the lower end was requested in order.
  std::vector<int32_t> sweep;
  for (int32_t p : targets) {
    if (sweep.empty() || p > sweep.back()) sweep.push_back(p);
    if (p >= 800 - 16) break;
  }
  ASSERT_GE(sweep.size(), 40u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(static_cast<int32_t>(i) * 16, sweep[i]);
  EXPECT_NEAR(peak, out.i4LensTarget, 2);
  EXPECT_EQ(1, a->m_sFvSecond.i4PeakFound);
  EXPECT_EQ(-1, a->m_i4FsRecord);
  // The record holds the sweep in order and the peak last.
  int64_t cell = -1;
  EXPECT_EQ(1, a->getCaliData(1, &cell, 0, 0));
  EXPECT_EQ(0, cell);
  EXPECT_EQ(1, a->getCaliData(1, &cell, 1, 0));
  EXPECT_EQ(16, cell);
  EXPECT_EQ(1, a->getCaliData(1, &cell, 1, 1));
  EXPECT_GT(cell, 0);
  int64_t nearPeak = 0;
  EXPECT_EQ(1, a->getCaliData(1, &nearPeak, 27, 1));  // position 432
  EXPECT_GT(nearPeak, cell);
  const int32_t rows = a->m_i4CalibRecNum;
  ASSERT_EQ(52, rows);  // 0..800 step 16 plus the peak row
  EXPECT_EQ(1, a->getCaliData(1, &cell, rows - 1, 0));
  EXPECT_NEAR(peak, cell, 2);
}

TEST_F(AfSearch, FullScanStepByModeAndProperty) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_CALIBRATION);
  a->m_i4AFStatus = 1;
  Frame();
  Frame();
  Frame();
  Frame();  // two wait frames after the start, then the first sample
  EXPECT_EQ(2, out.i4LensTarget);
  camtest::ScopedProperty step("debug.af.fullscan.step", "16");
  a->m_i4AFStatus = 1;
  Frame();
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(16, out.i4LensTarget);
}

TEST_F(AfSearch, CalibrationTableBounds) {
  Start();
  int32_t rows = 7, cols = 8;
  EXPECT_EQ(0, a->getCaliDataSize(3, &rows, &cols));
  EXPECT_EQ(7, rows);
  EXPECT_EQ(8, cols);
  EXPECT_EQ(0, a->getCaliDataSize(1, &rows, &cols));
  EXPECT_EQ(1050, rows);
  EXPECT_EQ(3, cols);
  EXPECT_EQ(0, a->getCaliDataSize(2, &rows, &cols));
  EXPECT_EQ(90, rows);
  EXPECT_EQ(65, cols);
  int64_t v = 5;
  EXPECT_EQ(0, a->getCaliData(1, &v, 1050, 0));
  EXPECT_EQ(0, v);
  v = 5;
  EXPECT_EQ(0, a->getCaliData(1, &v, -1, 0));
  EXPECT_EQ(0, v);
  v = 5;
  EXPECT_EQ(0, a->getCaliData(2, &v, 0, 65));
  EXPECT_EQ(0, v);
  v = 5;
  EXPECT_EQ(1, a->getCaliData(2, &v, 89, 64));
  EXPECT_EQ(0, v);
  v = 5;
  EXPECT_EQ(0, a->getCaliData(3, &v, 0, 0));
  EXPECT_EQ(0, v);
  v = 5;
  EXPECT_EQ(1, a->getCaliData(9, &v, 0, 0));
  EXPECT_EQ(5, v);
  EXPECT_EQ(0, a->getCaliData(1, nullptr, 0, 0));
  EXPECT_NE(0, a->getCaliDataSize(1, nullptr, &cols));
}

TEST_F(AfSearch, CoreInfoFileListsTheLastSearch) {
  camtest::ScopedStorageRoot root;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  RunUntilIdle(200, 0);
  EXPECT_EQ(0, a->SaveAfCoreInfo("/sdcard/af/"));
  FILE* f = fopen(root.Map("/sdcard/af/af_log.txt").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char line[256];
  ASSERT_NE(nullptr, fgets(line, sizeof(line), f));
  EXPECT_EQ(0, strncmp(line, "[IDX]0, [POS]", 13)) << line;
  bool sawPeak = false;
  while (fgets(line, sizeof(line), f) != nullptr) sawPeak = sawPeak || strncmp(line, "[PeakFound]1", 12) == 0;
  fclose(f);
  EXPECT_TRUE(sawPeak);
  std::string longPrefix(600, 'a');
  EXPECT_EQ(0, a->SaveAfCoreInfo(longPrefix.c_str()));
}

TEST_F(AfSearch, TableRegenerationForLowFrameRate) {
  nv.i4FpsThres[0] = 40;  // 40 x 33 ms >= 1000
  nv.i4TableRemapPt[0] = 50;
  nv.i4TableClipPt[0] = 2;
  Start();
  int32_t code = 0;
  a->prepareSearchTable(code);
  EXPECT_EQ(99999, code);
  ASSERT_EQ(kTblN, a->m_i4TblNum);
  const int32_t last = a->m_i4TblPos[27];
  a->regenAfTable(33);
  EXPECT_EQ(15, a->m_i4TblNum);
  EXPECT_EQ(last, a->m_i4TblPos[14]);
  EXPECT_EQ(10, a->m_i4TblPos[0]);
  for (int i = 1; i < 15; ++i) EXPECT_GT(a->m_i4TblPos[i], a->m_i4TblPos[i - 1]);
  // A remap percentage below the floor keeps the table.
  a->prepareSearchTable(code);
  a->m_sNVRAM.i4TableRemapPt[0] = 13;
  a->regenAfTable(33);
  EXPECT_EQ(kTblN, a->m_i4TblNum);
  // A negative clip from tuning would index past the table: refused.
  a->m_sNVRAM.i4TableRemapPt[0] = 50;
  a->m_sNVRAM.i4TableClipPt[0] = -5;
  a->regenAfTable(33);
  EXPECT_EQ(kTblN, a->m_i4TblNum);
}

TEST_F(AfSearch, StartIndexAtTheLastEntry) {
  Start();
  int32_t code = 0;
  a->prepareSearchTable(code);
  a->m_i4StepPos = a->m_i4TblPos[kTblN - 1];
  a->m_i4AFDir = 1;
  EXPECT_EQ(kTblN - 1, a->getStartIdx(0, kTblN));
  a->m_i4AFDir = -1;
  EXPECT_EQ(kTblN - 1, a->getStartIdx(0, kTblN));
  a->m_i4StepPos = a->m_i4TblPos[3] + 1;
  EXPECT_EQ(4, a->getStartIdx(0, kTblN));
  a->m_i4AFDir = 1;
  EXPECT_EQ(3, a->getStartIdx(0, kTblN));
}

TEST_F(AfSearch, TableBoundaryFromModuleData) {
  nv.sAF_Coef.sTABLE.i4NormalNum = 5;
  const int32_t tuning[5] = {0, 100, 200, 300, 400};
  for (int i = 0; i < 5; ++i) nv.sAF_Coef.sTABLE.i4Pos[i] = tuning[i];
  nv.sAF_Coef.sTABLE.i4InfIdx = 1;
  nv.sAF_Coef.sTABLE.i4MacroTail = 1;
  ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
  a->m_i4LdOn = 1;
  EXPECT_EQ(0, a->updateAFtableBoundary(200, 250 * 10000 + 600));
  EXPECT_EQ(250, a->m_i4OtpMidPos);
  EXPECT_EQ(600, a->m_i4SyncMac);
  EXPECT_EQ(200, a->m_i4LensCalPos[0]);
  EXPECT_EQ(600, a->m_i4LensCalPos[1]);
  const NVRAM_AF_COEF& c = a->m_sNVRAM.sAF_Coef;
  // The infinity and macro entries land on the module's positions.
  EXPECT_EQ(200, c.i4Offset + c.sTABLE.i4Pos[1]);
  EXPECT_EQ(600, c.i4Offset + c.sTABLE.i4Pos[3]);
  EXPECT_EQ(0, c.sTABLE.i4Pos[0]);
  EXPECT_EQ(400, c.i4Offset + c.sTABLE.i4Pos[2]);
  EXPECT_EQ(200, a->m_sNVRAM.i4InfPos);

  EXPECT_EQ(0, a->updateAFtableBoundary(300, 0));
  EXPECT_EQ(300, a->m_sNVRAM.sAF_Coef.i4Offset);
  EXPECT_EQ(300, a->m_sNVRAM.i4InfPos);
  EXPECT_EQ(0, a->m_i4SyncMac);
}

TEST_F(AfSearch, CalTableRejectsBadAnchors) {
  Start();
  camtest::LogCapture logs;
  NVRAM_AF_COEF c{};
  c.sTABLE.i4NormalNum = 0;
  a->calAFtable(100, 500, c);
  EXPECT_TRUE(logs.Contains("Sample num is zero"));
  c.sTABLE.i4NormalNum = 5;
  c.sTABLE.i4InfIdx = 9;  // beyond the table
  for (int i = 0; i < 5; ++i) c.sTABLE.i4Pos[i] = i * 10;
  a->calAFtable(100, 500, c);
  EXPECT_EQ(0, c.i4Offset);
  EXPECT_EQ(40, c.sTABLE.i4Pos[4]);
}

TEST_F(AfSearch, CalTableRejectsMacroTailsOutsideTheTable) {
  // A macro tail near INT32_MIN put the macro index past the int range
  // (found by the frame fuzzer); every tail outside the table is refused.
  Start();
  const int32_t tails[] = {INT32_MIN, INT32_MIN + 1, -1, 5, INT32_MAX};
  for (const int32_t tail : tails) {
    camtest::LogCapture logs;
    NVRAM_AF_COEF c{};
    c.sTABLE.i4NormalNum = 5;
    c.sTABLE.i4MacroTail = tail;
    for (int i = 0; i < 5; ++i) c.sTABLE.i4Pos[i] = i * 10;
    a->calAFtable(100, 500, c);
    EXPECT_TRUE(logs.Contains("outside 5 entries")) << tail;
    EXPECT_EQ(0, c.i4Offset) << tail;
    EXPECT_EQ(40, c.sTABLE.i4Pos[4]) << tail;
  }
}

TEST_F(AfSearch, TouchSearchConvergesToThePeak) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  RunUntilIdle(200, 0);
  EXPECT_EQ(0, a->m_i4AFState);
  EXPECT_EQ(0, out.i4IsAfSearch);
  EXPECT_EQ(1, out.i4IsFocused);
  EXPECT_NEAR(peak, out.i4LensTarget, 6);
  EXPECT_NEAR(peak, out.i4BestPos, 6);
  // The search moved through the table in both directions before it stopped.
  int32_t lo = 1023, hi = 0;
  for (int32_t p : targets) {
    lo = p < lo ? p : lo;
    hi = p > hi ? p : hi;
  }
  EXPECT_LT(lo, peak);
  EXPECT_GT(hi, peak);
}

TEST_F(AfSearch, TouchSearchFromBelowThePeak) {
  peak = 700;
  in.i4CurPos = 20;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  RunUntilIdle(200, 0);
  EXPECT_EQ(1, out.i4IsFocused);
  EXPECT_NEAR(peak, out.i4LensTarget, 6);
}

TEST_F(AfSearch, FlatSceneEndsWithoutAPeak) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  peak = 100000;  // far outside the lens range: the value only rises
  a->trigger();
  RunUntilIdle(200, 0);
  EXPECT_EQ(0, a->m_i4AFState);
  EXPECT_EQ(0, out.i4IsFocused);
}

TEST_F(AfSearch, ContinuousSearchFollowsASceneChange) {
  nv.i4SceneDet[9] = 120;   // focus-value drop that counts as a change
  nv.i4SceneDet[10] = 70;   // focus-value rise that counts as a change
  nv.i4SceneDet[11] = 2;    // change frames
  nv.i4SceneDet[13] = 10;   // stable percentage
  nv.i4SceneDet[14] = 2;    // stable frames
  nv.i4SceneDet[2] = 1000;  // frame-time limit of low light
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(200, AfAlgo::AF_STATE_MONITOR);
  ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  EXPECT_NEAR(peak, out.i4LensTarget, 6);
  EXPECT_EQ(1, out.i4IsFocused);
  // A steady scene does not restart the search.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  const int32_t settled = out.i4LensTarget;
  EXPECT_EQ(settled, in.i4CurPos);
  // The subject moves: the monitor sees the change once the scene is steady
  // again and the search converges on the new peak.
  peak = 650;
  bool searched = false;
  for (int i = 0; i < 300; ++i) {
    Frame();
    searched = searched || a->m_i4AFState != AfAlgo::AF_STATE_MONITOR;
    if (searched && a->m_i4AFState == AfAlgo::AF_STATE_MONITOR && out.i4IsAfSearch == 0) break;
  }
  EXPECT_TRUE(searched);
  EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  EXPECT_NEAR(650, out.i4LensTarget, 6);
}

TEST_F(AfSearch, LockedContinuousFocusIgnoresSceneChanges) {
  nv.i4SceneDet[9] = 120;
  nv.i4SceneDet[10] = 70;
  nv.i4SceneDet[11] = 2;
  nv.i4SceneDet[13] = 10;
  nv.i4SceneDet[14] = 2;
  nv.i4SceneDet[2] = 1000;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(200, AfAlgo::AF_STATE_MONITOR);
  ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  a->lock();
  const int32_t held = out.i4LensTarget;
  peak = 650;
  for (int i = 0; i < 40; ++i) Frame();
  EXPECT_EQ(held, out.i4LensTarget);
}

AF_AREA_T OneFace(int32_t x, int32_t y, int32_t w, int32_t h) {
  AF_AREA_T f{};
  f.i4Count = 1;
  f.sRect = {x, y, w, h, 1};
  return f;
}

TEST_F(AfSearch, LostFaceIsKeptUpToTheTimeout) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  Start();
  a->m_sFdExtParam.portTimeout = 5;
  camtest::LogCapture logs;
  AF_AREA_T f = OneFace(100, 120, 200, 220);
  f.i4FaceWord[0] = 1;
  a->extendFDWin(f);
  int kept = 0;
  for (int i = 0; i < 6; ++i) {
    AF_AREA_T lost{};
    lost.i4FaceWord[0] = 1;
    lost.i4FaceWord[1] = 1;
    a->extendFDWin(lost);
    if (lost.i4Count == 1 && lost.sRect.i4X == 100) ++kept;
  }
  EXPECT_EQ(5, kept);
  EXPECT_EQ(1, logs.Count("drop"));
}

TEST_F(AfSearch, LandmarkWindowFollowsTheFaceRotation) {
  in.i4HwW = 4000;
  in.i4HwH = 3000;
  Start();
  Frame();  // takes the image size
  a->m_sFdExtParam.extMode = 2;
  struct Case {
    int32_t rip;
    AREA_t want;
  };
  const Case cases[] = {
      {0, {900, 1000, 400, 600, 1}},
      {-80, {1000, 900, 600, 400, 1}},
      {80, {600, 900, 600, 400, 1}},
      {170, {900, 600, 400, 600, 1}},
  };
  for (const Case& c : cases) {
    AF_AREA_T f = OneFace(1000, 1000, 200, 200);
    f.i4Rip = c.rip;
    a->extendFDWin(f);
    EXPECT_EQ(c.want.i4X, f.sRect.i4X) << c.rip;
    EXPECT_EQ(c.want.i4Y, f.sRect.i4Y) << c.rip;
    EXPECT_EQ(c.want.i4W, f.sRect.i4W) << c.rip;
    EXPECT_EQ(c.want.i4H, f.sRect.i4H) << c.rip;
  }
  // At the image corner the window stops 32 pixels from the border.
  AF_AREA_T edge = OneFace(10, 10, 200, 200);
  a->extendFDWin(edge);
  EXPECT_EQ(32, edge.sRect.i4X);
  EXPECT_EQ(32, edge.sRect.i4Y);
  EXPECT_EQ(278, edge.sRect.i4W);  // left edge -90 clipped, right edge 309 kept
  EXPECT_EQ(578, edge.sRect.i4H);
}

TEST_F(AfSearch, FaceHistoryTests) {
  Start();
  AREA_t hist[30] = {};
  for (int i = 0; i < 5; ++i) hist[i] = {100, 100, 50, 50, 1};
  const AREA_t same = {100, 100, 50, 50, 1};
  EXPECT_EQ(1, a->isFaceStb(same, hist, 5, 5, 100, 0));
  const AREA_t moved = {300, 300, 50, 50, 1};
  EXPECT_EQ(0, a->isFaceChg(moved, hist, 5, 1, 50, 0));  // same size: mode 0 counts no change
  EXPECT_EQ(1, a->isFaceChg(moved, hist, 5, 5, 50, 1));
  const AREA_t bigger = {100, 100, 200, 200, 1};
  EXPECT_EQ(1, a->isFaceChg(bigger, hist, 5, 5, 50, 0));
  // An empty entry ends the walk.
  EXPECT_EQ(0, a->isFaceChg(moved, hist, 10, 1, 50, 1));
  EXPECT_EQ(1, a->isFaceStb(moved, hist, 10, 10, 100, 0));
  EXPECT_EQ(1, a->isFaceStb(same, hist, 0, 0, 100, 0));
  // Huge faces with a huge tuning percentage compare without overflow.
  AREA_t huge[1] = {{0, 0, INT32_MAX, INT32_MAX, 1}};
  const AREA_t huge_moved = {INT32_MAX / 2, 0, INT32_MAX, INT32_MAX, 1};
  EXPECT_EQ(1, a->isFaceChg(huge_moved, huge, 1, 1, INT32_MAX, 1));
  EXPECT_EQ(0, a->isFaceChg(huge_moved, huge, 1, 1, 0, 1));
  EXPECT_EQ(0, a->isFaceStb(huge_moved, huge, 1, 1, INT32_MAX, 0));
  EXPECT_EQ(1, a->isFaceStb(huge[0], huge, 1, 1, 100, 0));
  // checkFDWin never writes past the history.
  a->isFDChange(0);
  for (int i = 0; i < 3; ++i) a->checkFDWin();
  EXPECT_EQ(1, a->m_sLastFaceArea[2].i4Info);
  EXPECT_EQ(0, a->m_sLastFaceArea[3].i4Info);
}

TEST_F(AfSearch, FaceLossDropsFaceStatus) {
  Start();
  a->m_i4StatValid = 1;
  a->m_i4FDStatus = 1;
  AF_AREA_T f = OneFace(100, 100, 50, 50);
  a->extendFDWin(f);
  a->isFDChange(1);
  int fired = 0;
  for (int i = 0; i < a->m_i4FdKLimit + 3; ++i) fired += a->isFDChange(1);
  EXPECT_EQ(1, fired);
  EXPECT_EQ(0, a->m_i4FDStatus);
  a->m_i4StatValid = 0;
  a->m_i4FDStatus = 1;
  for (int i = 0; i < a->m_i4FdKLimit + 3; ++i) a->isFDChange(1);
  EXPECT_EQ(1, a->m_i4FDStatus);
}

TEST_F(AfSearch, NewFaceStartsAFaceSearch) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(200, AfAlgo::AF_STATE_MONITOR);
  ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  bool faceSearch = false;
  for (int i = 0; i < 60 && !faceSearch; ++i) {
    AF_AREA_T f = OneFace(1800, 1300, 400, 400);
    a->extendFDWin(f);
    Frame();
    faceSearch = a->m_i4FDStatus == 1 && a->m_i4AFState != AfAlgo::AF_STATE_MONITOR;
  }
  EXPECT_TRUE(faceSearch);
  EXPECT_EQ(3, out.i4ROISel);
}

TEST_F(AfSearch, GridRegionGivesSubWindowsInRowOrder) {
  Start();
  AFPD_BLOCK_ROI_t reg[1] = {{4, 300, 600, 900, 600, 0}};
  AFPD_BLOCK_ROI_t out[16] = {};
  int32_t n = -1;
  EXPECT_EQ(0, a->getFocusWindows(reg, 1, 16, out, &n));
  ASSERT_EQ(9, n);
  for (int j = 0; j < 3; ++j) {
    for (int c = 0; c < 3; ++c) {
      const AFPD_BLOCK_ROI_t& w = out[j * 3 + c];
      EXPECT_EQ(4, w.i4Type);
      EXPECT_EQ(300 + c * 300, w.i4X);
      EXPECT_EQ(600 + j * 200, w.i4Y);
      EXPECT_EQ(300, w.i4W);
      EXPECT_EQ(200, w.i4H);
    }
  }
}

TEST_F(AfSearch, PhaseWindowExtensionStaysInsideTheRegion) {
  Start();
  a->m_sHbParam.i4ExtPdX = 120;
  AFPD_BLOCK_ROI_t reg[1] = {{4, 0, 0, 300, 300, 0}};
  AFPD_BLOCK_ROI_t out[16] = {};
  int32_t n = 0;
  a->getFocusWindows(reg, 1, 16, out, &n);
  ASSERT_EQ(9, n);
  EXPECT_EQ(0, out[0].i4X);  // widening left would leave the region
  EXPECT_EQ(120, out[0].i4W);
  EXPECT_EQ(90, out[1].i4X);
  EXPECT_EQ(180, out[2].i4X);  // last column: twice the extension
  EXPECT_EQ(100, out[0].i4H);
}

TEST_F(AfSearch, GridCellsOfRegionsAtTheIntLimit) {
  // A region width near INT32_MAX (found by the frame fuzzer): the cell
  // sizes are rounded in 64 bits.
  struct Case {
    int32_t ext;  // phase-detection extension, up to the tuning's 200 %
    int32_t x, w;  // first cell
  } cases[] = {
      {0, 0, 715827882},     // (INT32_MAX + 1) / 3
      {200, 0, 1431655764},  // the cell and half a cell on either side
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_sHbParam.i4ExtPdX = k.ext;
    a->m_sHbParam.i4ExtPdY = k.ext;
    a->m_sHbParam.i4FsWinX = a->m_sHbParam.i4FsWinY = 3;
    AFPD_BLOCK_ROI_t reg[1] = {{4, 0, 0, INT32_MAX, INT32_MAX, 0}};
    AFPD_BLOCK_ROI_t out[16] = {};
    int32_t n = 0;
    EXPECT_EQ(0, a->getFocusWindows(reg, 1, 16, out, &n));
    ASSERT_EQ(9, n) << k.ext;
    EXPECT_EQ(k.x, out[0].i4X) << k.ext;
    EXPECT_EQ(k.w, out[0].i4W) << k.ext;
    EXPECT_EQ(k.w, out[0].i4H) << k.ext;
    EXPECT_EQ(715827882, a->m_sHbFvSubWin[0].i4W) << k.ext;
  }
}

TEST_F(AfSearch, FocusWindowEdgeCases) {
  Start();
  AFPD_BLOCK_ROI_t out[80] = {};
  int32_t n = -1;
  // Count bound, empty region, and scan mode.
  std::vector<AFPD_BLOCK_ROI_t> many(100, AFPD_BLOCK_ROI_t{1, 10, 10, 100, 100, 0});
  EXPECT_EQ(0, a->getFocusWindows(many.data(), 100, 80, out, &n));
  EXPECT_EQ(64, n);
  AFPD_BLOCK_ROI_t empty[1] = {{1, 10, 10, 0, 50, 0}};
  a->getFocusWindows(empty, 1, 80, out, &n);
  ASSERT_EQ(1, n);
  EXPECT_EQ(512, out[0].i4W);
  EXPECT_EQ(384, out[0].i4H);
  a->getFocusWindows(empty, 0, 80, out, &n);
  EXPECT_EQ(0, n);
  AFPD_BLOCK_ROI_t scan[1] = {{4, 0, 0, 800, 600, 1}};
  a->getFocusWindows(scan, 1, 80, out, &n);
  EXPECT_EQ(48, n);
  EXPECT_EQ(1, a->m_i4PdScanModeCore);
  // Capacity: the last slot takes the overflow.
  camtest::LogCapture logs;
  AFPD_BLOCK_ROI_t grid[1] = {{4, 0, 0, 300, 300, 0}};
  AFPD_BLOCK_ROI_t small[4] = {};
  a->getFocusWindows(grid, 1, 4, small, &n);
  EXPECT_EQ(3, n);
  EXPECT_EQ(6, logs.Count("PDAF--mul_win ERROR"));
  EXPECT_EQ(200, small[3].i4X);
  EXPECT_EQ(200, small[3].i4Y);
  EXPECT_NE(0, a->getFocusWindows(grid, 1, 0, small, &n));
  EXPECT_EQ(0, n);
}

TEST_F(AfSearch, FaceToPhaseWindow) {
  Start();
  Frame();
  a->m_sFdafParam.i4Comp41b = 50;   // faces above half the image are not widened
  a->m_sFdafParam.i4Comp42[1] = 200;  // width percentage
  a->m_sFdafParam.i4Comp43[1] = 300;  // height percentage
  a->m_sFdafParam.i4Comp42[0] = 10;   // shift percentage
  AREA_t r{};
  AF_AREA_T f = OneFace(1000, 1000, 200, 200);
  a->extendFDtoPDWin(r, f);
  EXPECT_EQ(900, r.i4X);
  EXPECT_EQ(400, r.i4W);
  EXPECT_EQ(980, r.i4Y);
  EXPECT_EQ(600, r.i4H);
  AF_AREA_T big = OneFace(0, 0, 3000, 2000);
  a->extendFDtoPDWin(r, big);
  EXPECT_EQ(3000, r.i4W);
  EXPECT_EQ(2000, r.i4H);
}

TEST_F(AfSearch, LensMappingBetweenCameras) {
  Start();
  EXPECT_EQ(500, a->_LensFollowPos(500, 0, 1000, 100, 900));
  EXPECT_EQ(65535, a->_LensFollowPos(500, 300, 300, 100, 900));
  EXPECT_EQ(65535, a->_LensFollowPos(500, 0, 1024, 100, 900));
  a->m_i4SyncRange[0] = 0;
  a->m_i4SyncRange[1] = 1000;
  a->m_i4SyncRange[2] = 65535;
  AF_SyncInfo_T s{};
  s.i4Word[3] = 100;
  s.i4Word[4] = 900;
  s.i4Word[7] = 500;
  s.i4Word[77] = 560;  // within 10 % of the 800-wide peer range
  EXPECT_EQ(560, a->_CalSyncPos(s));
  s.i4Word[77] = 700;
  EXPECT_EQ(500, a->_CalSyncPos(s));
}

TEST_F(AfSearch, SyncModeAndLensCommand) {
  Start();
  AF_SyncInfo_T s{};
  EXPECT_EQ(0, a->SetSyncInfo(300, s));
  EXPECT_EQ(300, a->LensTarget());
  s.i4Word[5] = 77;
  EXPECT_EQ(0, a->SetSyncInfo(65535, s));
  EXPECT_EQ(300, a->LensTarget());
  EXPECT_EQ(0, a->SetSyncMode(1));
  EXPECT_EQ(LIB3A_AF_MODE_MF, a->m_eAFMode);
  EXPECT_EQ(2, a->m_i4SyncRole);
  EXPECT_EQ(0, a->SetSyncMode(255));
  EXPECT_EQ(0, a->m_i4SyncRole);
  EXPECT_EQ(0, a->m_i4SyncMode);
}

TEST_F(AfSearch, FollowerShortSearchEndsAtTheFittedPeak) {
  peak = 452;
  in.i4CurPos = 200;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->SetSyncMode(3);  // a follower that monitors afterwards
  AF_SyncInfo_T s{};
  s.i4Word[78] = 2;   // short search requested
  s.i4Word[16] = 2;
  s.i4Word[10] = 440;  // the leading camera's target mapped onto this lens
  s.i4Word[81] = 1;
  s.i4Word[83] = 1;
  a->GetMain2CalibPos(s);
  ASSERT_EQ(1, a->m_i4SyncFollower);
  Frame();  // builds the short table, lens to the prepare position
  EXPECT_EQ(AfAlgo::AF_STATE_PREPARE, a->m_i4AFState);
  const int32_t prepare = out.i4LensTarget;
  Frame();
  EXPECT_EQ(AfAlgo::AF_STATE_SEEK, a->m_i4AFState);
  EXPECT_GT(out.i4LensTarget, prepare);
  for (int i = 0; i < 10 && a->m_i4SyncFollower == 1; ++i) Frame();
  EXPECT_EQ(0, a->m_i4SyncFollower);
  EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  EXPECT_NEAR(peak, out.i4LensTarget, 3);
}

TEST_F(AfSearch, MultiZoneSearchConvergesToThePeak) {
  in.i4MultiZoneEnable = 1;
  nv.i4MZParam[0] = 0;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(300, AfAlgo::AF_STATE_MONITOR);
  ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  EXPECT_NEAR(peak, out.i4LensTarget, 8);
  EXPECT_EQ(1, a->m_sFvSecond.i4PeakFound);
  EXPECT_EQ(1, a->m_bZoneStatus[0]);
  EXPECT_GE(out.i4ROINum, 1);  // the focused zones are reported
  // The search's record: windows of the start and the curves of every step.
  static AF_DEBUG_INFO_T info;
  a->getDebugInfo(info);
  EXPECT_EQ((std::vector<uint32_t>{99999}), ValuesOf(info, 91));  // no posture compensation
  // The focus window in statistics pixels, not the focus area it comes from.
  const int32_t win[4] = {a->m_i4AFWinX, a->m_i4AFWinY, a->m_i4AFWinW, a->m_i4AFWinH};
  EXPECT_NE(1000, win[0]);
  EXPECT_NE(1500, win[3]);
  for (uint32_t i = 0; i < 4; ++i) {
    const std::vector<uint32_t> want{static_cast<uint32_t>(win[i])};
    EXPECT_EQ(want, ValuesOf(info, 86 + i)) << i;
    // The search's own group comes first; the frame records add theirs.
    const std::vector<uint32_t> second = ValuesOf(info, 116 + i);
    ASSERT_FALSE(second.empty()) << i;
    EXPECT_EQ(want[0], second.front()) << i;
  }
  EXPECT_EQ(1u, ValuesOf(info, 97).size());
  const size_t steps = ValuesOf(info, 281).size() / 3;
  ASSERT_GE(steps, 2u);
  const size_t zones = static_cast<size_t>(a->m_i4MZNumX * a->m_i4MZNumY);
  EXPECT_EQ(steps * zones, ValuesOf(info, 275).size());
}

// A multi-zone search starts from clean extraction records, as a single-zone
// one does: the zoom-effect record always, the face record when face focus
// is on.
TEST_F(AfSearch, MultiZonePrepareClearsTheExtractionRecords) {
  in.i4MultiZoneEnable = 1;
  struct Case {
    int32_t faceOn;
    int32_t faceLenAfter;
  } cases[] = {{0, 7}, {1, 0}};
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->setAFMode(LIB3A_AF_MODE_AFC);
    a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
    a->m_i4PreparePos = -1;
    a->m_i4FDAFEnable = k.faceOn;
    a->m_sZEExtract.i4Len = 5;
    a->m_sZEExtract.i4MaxIdx = 3;
    a->m_sZEExtract.i8Ext[3] = 123456;
    a->m_sFvExtract.i4Len = 7;
    Frame();
    ASSERT_NE(-1, a->m_i4PreparePos) << "the search was set up";
    const auto& z = a->m_sZEExtract;
    EXPECT_EQ(0, z.i4Len) << k.faceOn;
    EXPECT_EQ(0, z.i4MaxIdx) << k.faceOn;
    EXPECT_EQ(0, z.i8Ext[3]) << k.faceOn;
    EXPECT_EQ(k.faceLenAfter, a->m_sFvExtract.i4Len) << k.faceOn;
  }
}

// The search set-up reports the confidence of the hybrid start target in
// the output; the frames that follow leave it as it was.
TEST_F(AfSearch, MultiZonePrepareReportsTheStartConfidence) {
  in.i4MultiZoneEnable = 1;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
  a->m_i4PreparePos = -1;
  a->m_sHbStartTarget.i4Conf = 77;
  Frame();
  ASSERT_NE(-1, a->m_i4PreparePos) << "the search was set up";
  EXPECT_EQ(77, out.i4StartConf);
  a->m_sHbStartTarget.i4Conf = 12;
  Frame();
  EXPECT_EQ(77, out.i4StartConf);
}

// With "debug.af.dumpdata" 4 the end of a continuous search appends every
// face sub-window's value at every step, whichever state ends it: Wait1, or
// MoveToBest in the smooth-move mode.
TEST_F(AfSearch, SearchEndAppendsTheWindowDumpInEveryMode) {
  camtest::ScopedProperty dump("debug.af.dumpdata", "4");
  struct Case {
    LIBSOL_AF_MODE_T mode;
    int32_t state;
  } cases[] = {{LIB3A_AF_MODE_AFC, AfAlgo::AF_STATE_WAIT1}, {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST}};
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = k.mode;
    a->m_i4AFState = k.state;
    a->m_i4CurPos = 300;
    a->m_i4BestPos = 300;
    a->m_i4BackJumpIdx = 0;
    a->m_i4DoneDelayCnt = 0;
    a->m_i4SyncWaitCnt = 49;  // no pair left to wait for
    a->m_sFvSecond.i4PeakFound = 1;
    a->m_sFvSecond.i4Done = 1;
    a->m_i4FaceWinExtNum = 2;
    a->m_sFvExtract.i4Len = 3;
    std::vector<uint32_t> hi, lo;
    for (int w = 0; w < 2; ++w) {
      for (int st = 0; st < 3; ++st) {
        const int64_t v = (int64_t{w + 1} << 32) + 1000 * w + st;
        a->m_sFvExtract.sSub[w].i8Val[st] = v;
        hi.push_back(Hi32(v));
        lo.push_back(Lo32(v));
      }
    }
    a->clearAfDebugInfo();
    if (k.state == AfAlgo::AF_STATE_WAIT1) a->runVideoAFC_Wait1();
    else a->runVideoAFC_MoveToBest();
    EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState) << k.mode;
    EXPECT_EQ(hi, a->DebugValues(10)) << k.mode;
    EXPECT_EQ(lo, a->DebugValues(11)) << k.mode;
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), a->DebugValues(124)) << k.mode;
  }
}

// While the multi-zone search is on, the peak fit keeps the three positions
// of its first and of its adjusted fit for the zone under test, without the
// posture offset.
TEST_F(AfSearch, PeakFitKeepsTheZoneFitPositions) {
  struct Case {
    int32_t multiZone;
    int32_t lensComp;
    int32_t first[3];
    int32_t adjusted[3];
  } cases[] = {
      {1, 0, {143, 193, 243}, {143, 193, 243}},
      {1, 1, {143, 193, 243}, {148, 198, 248}},
      {0, 1, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4LBound = 0;
    a->m_i4RBound = 1023;
    a->m_i4MultiZoneEnable = k.multiZone;
    a->m_i4MZZoneUnderTest = 4;
    a->m_i4PostureOffset = 7;
    a->m_i4LensMoveComp = k.lensComp;
    const uint64_t fv[5] = {10, 50, 100, 60, 20};
    for (int i = 0; i < 5; ++i) {
      a->m_i4SearchPos[i] = 100 + 50 * i;
      a->m_i4SearchPosComp[i] = 105 + 50 * i;
      a->m_sFvMain.u8Fv[i] = fv[i];
    }
    a->m_sFvMain.i4StepNum = 4;
    a->findMaxMin();
    const int32_t best = a->findPeak(FV_MODE_1);
    EXPECT_GT(best, 150);
    EXPECT_LT(best, 250);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(k.first[i], a->m_i4MZFitPos[0][4][i]) << k.multiZone << k.lensComp << " point " << i;
      EXPECT_EQ(k.adjusted[i], a->m_i4MZFitPos[1][4][i]) << k.multiZone << k.lensComp << " point " << i;
    }
  }
}

// Steps that the lens range clipped to one position (a limit of 913 under
// steps at 928 and 962): the three samples around the best one stand at two
// positions, and a fit through them has no vertex. It sent the lens to
// either end of the table (1571 clipped to 996, or -192 to 10) reporting
// focused; the best sample's position stands, in the single-zone fit and the
// multi-zone one.
TEST_F(AfSearch, PeakFitOverStepsAtOnePositionTakesTheBestStep) {
  const int32_t pos[5] = {860, 894, 913, 913, 913};
  const uint64_t fv[5] = {20, 60, 100, 100, 90};
  for (int32_t multiZone : {0, 1}) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4LBound = 10;
    a->m_i4RBound = 996;
    a->m_i4MultiZoneEnable = multiZone;
    for (int i = 0; i < 5; ++i) {
      a->m_i4SearchPos[i] = pos[i];
      a->m_i4SearchStand[i] = pos[i];
      a->m_sFvMain.u8Fv[i] = fv[i];
    }
    a->m_sFvMain.i4StepNum = 4;
    a->findMaxMin();
    ASSERT_EQ(2, a->m_sFvMain.i4MaxIdx);
    EXPECT_EQ(913, multiZone ? a->findPeakMZ(FV_MODE_1) : a->findPeak(FV_MODE_1))
        << "multi-zone " << multiZone;
    EXPECT_EQ(0, a->m_i4EdgePeak) << "multi-zone " << multiZone;
  }
}

// A search step marks the search as moved when the gyro magnitude is above
// the first zoom-effect scale word, whether zoom-effect compensation is on
// or not; the mark then stays.
TEST_F(AfSearch, SearchStepSetsTheGyroMarkAboveTheThreshold) {
  struct Case {
    int32_t zeEnable;
    int32_t gyroY;  // magnitude with x = 30: 50 for 40, 30 for 0
    int32_t mark;
  } cases[] = {{0, 40, 1}, {1, 40, 1}, {0, 0, 0}, {1, 0, 0}};
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_i4ZEEnable = k.zeEnable;
    a->m_i4ZEScale[0] = 40;
    a->m_i4ZEGyroMark[0] = 0;
    int32_t gyro[3] = {30, k.gyroY, 0};
    ASSERT_EQ(0, a->setGyroSensorInfo(gyro, 1));
    a->runAFSEEK();
    EXPECT_EQ(k.mark, a->m_i4ZEGyroMark[0]) << k.zeEnable << " " << k.gyroY;
    gyro[1] = 0;
    a->setGyroSensorInfo(gyro, 1);
    a->runAFSEEK();
    EXPECT_EQ(k.mark, a->m_i4ZEGyroMark[0]) << "kept " << k.zeEnable << " " << k.gyroY;
  }
}

// True when text is the printf format fmt (integer conversions only; the
// trailing newlines dropped, as the log sink does) filled with some integers.
bool FillsFormat(const std::string& text, std::string fmt) {
  while (!fmt.empty() && fmt.back() == '\n') fmt.pop_back();
  size_t t = 0;
  for (size_t f = 0; f < fmt.size(); ++f) {
    if (fmt[f] == '%' && f + 1 < fmt.size() && fmt[f + 1] != '%') {
      f = fmt.find('d', f);  // past width and length
      while (t < text.size() && text[t] == ' ') ++t;
      if (t < text.size() && text[t] == '-') ++t;
      const size_t digits = t;
      while (t < text.size() && isdigit(static_cast<unsigned char>(text[t]))) ++t;
      if (t == digits) return false;
      continue;
    }
    if (fmt[f] == '%') ++f;
    if (t >= text.size() || text[t] != fmt[f]) return false;
    ++t;
  }
  return t == text.size();
}

bool Printed(const camtest::LogCapture& logs, const char* fmt) {
  for (const auto& l : logs.Lines()) {
    if (l.priority == 'D' && l.tag == "AfAlgoC" && FillsFormat(l.text, fmt)) return true;
  }
  return false;
}

// Every multi-zone message prints with "debug.af.enable", in the text it has:
// a whole search prints the common ones, single driver calls from set states
// the rest.
TEST_F(AfSearch, MultiZoneMessagesWithTheDebugSwitch) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  in.i4MultiZoneEnable = 1;
  {
    Start();
    camtest::LogCapture logs;
    a->setAFMode(LIB3A_AF_MODE_AFC);
    a->trigger();
    RunUntilIdle(300, AfAlgo::AF_STATE_MONITOR);
    ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
    const char* whole[] = {
        "[MZ][%d]: state %d FV %lld GS %lld ms %d AEstbl %d ISO %d AfArea %d %d %d %d FdArea %d %d %d %d\n",
        "[MZ] SAT : %d\n",
        "[MZ] i4TotIdx %d!!!  \n",
        "[MZ]Dir in prepare0 %d\n",
        "[MZ]Dir in prepare1 %d\n",
        "[MZ][Step without comp]%d\n",
        "[MZ]Dir in prepare4 %d  m_i4StepPos %d  m_i4LBound  %d\n",
        "[MZ]Dir in prepare3 %d\n",
        "[MZ]m_i4PreparePos %d\n",
        "[MZ] Scan Sample [%d] %d\n",
        "[MZ]Set AF prepare pos = curr pos to %d \n",
        "[MZ]Set prepare Pos without back jump to %d \n",
        "[MZ]Set AF Pos with reverse to %d\n",
        "[MZ][Change Direction]\n",
        "[MZ][PosIdx]%d [Cur]%d [Target]%d\n",
        "[MZ][Speed] AFing move to %d\n",
    };
    for (const char* f : whole) EXPECT_TRUE(Printed(logs, f)) << f;
  }
  struct Case {
    const char* fmt;
    std::function<void(SearchProbe&)> set;
    int calls;
  } cases[] = {
      {"[MZ][Step with comp]%d\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
         p.m_i4PostureComp = 1;
       },
       1},
      {"[MZ]Dir in prepare2 %d  m_i4StepPos %d  m_i4LBound  %d\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
         p.m_i4DirSelect = 1;
       },
       1},
      {"[MZ]Set prepare Pos with back jump to %d  from %d\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = 100;
       },
       1},
      {"[MZ][No peak stop] ChangeDir too much m_i4DirChgCnt %d m_sAF_Coef %d m_i4ShortCnt %d \n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_DIRCHG;
         p.m_i4DirChgCnt = 3;
       },
       1},
      {"[MZ][FAIL_POS] moveFailPosTo=%d\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_sFvSecond.i4PeakFound = 0;
         p.m_sAF_Coef.i4FAIL_POS = 20;
       },
       1},
      {"[MZ][inClinePeak] bPeakIsFound1=%d\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_sFvSecond.i4PeakFound = 1;
         p.m_sNVRAM.i4InClineEnable = 1;
         p.m_i4EdgePeak = 1;
       },
       1},
      {"[MZ][i4BestPos]%4d\n",
       [](SearchProbe& p) {
         p.m_eAFMode = LIB3A_AF_MODE_AFC_VIDEO;
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_i4MZFinalPos = p.m_i4CurPos;
         p.m_i4DoneDelayCnt = 0;
       },
       1},
      {"[MZ][Speed] AFing move to %d with back jump\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_i4MZFinalPos = p.m_i4CurPos - 250;
       },
       1},
      {"[MZ][Speed] AFing move to %d in wait1 status\n",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_i4MZFinalPos = p.m_i4CurPos - 250;
       },
       2},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4CurPos = 400;
    k.set(*a);
    camtest::LogCapture logs;
    for (int i = 0; i < k.calls; ++i) a->runMultiZoneAFC();
    EXPECT_TRUE(Printed(logs, k.fmt)) << k.fmt;
  }
  // Without the switch the driver prints none of them.
  camtest::ScopedProperty off("debug.af.enable", "0");
  a.reset(new SearchProbe());
  in.i4CurPos = 300;
  Start();
  camtest::LogCapture logs;
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(300, AfAlgo::AF_STATE_MONITOR);
  EXPECT_EQ(0u, logs.Count("[MZ]"));
}

// The multi-zone set-up builds its own working table: in scan mode the
// fixed test table around the last target, announced in the log and without
// the posture entry; otherwise the tuning table, logged before the
// frame-rate reshaping and recorded after it. The thermal offset is left to
// the single-zone set-up.
TEST_F(AfSearch, MultiZonePrepareBuildsItsTable) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  camtest::ScopedProperty log("debug.af.log.enable", "1");
  std::vector<int32_t> tuning, scan;
  for (int i = 0; i < kTblN; ++i) tuning.push_back(10 + i * kTblStep);
  for (int i = 0; i < 30; ++i) scan.push_back(570 + 2 * i);
  struct Case {
    const char* name;
    std::function<void(SearchProbe&)> set;
    std::vector<int32_t> stepLines;  // "[MZ][Step without comp]" values
    std::vector<int32_t> scanLines;  // "%d " values after the scan-mode header
    size_t entries;                  // the table recorded as entries 90
    int32_t first, last;
    std::vector<uint32_t> posture;  // entry 91
  } cases[] = {
      {"tuning", [](SearchProbe&) {}, tuning, {}, 30, 10, 10 + 29 * kTblStep, {99999}},
      {"reshaped",
       [](SearchProbe& p) {
         p.m_i4FpsRemap = 1;
         p.m_i4FrameTime = 50;
         p.m_sNVRAM.i4FpsThres[0] = 20;
         p.m_sNVRAM.i4TableRemapPt[0] = 50;
         p.m_sNVRAM.i4TableClipPt[0] = 2;
       },
       tuning, {}, 15, 10, 10 + 27 * kTblStep, {99999}},
      {"scan",
       [](SearchProbe& p) {
         p.m_i4DbgScanProp = 1;
         p.m_i4TargetPos = 600;
       },
       {}, scan, 30, 570, 628, {}},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
    a->m_i4PreparePos = -1;
    a->m_i4ThermalCaliOn = 1;
    a->m_i4ThermalOtpInf = 100;
    a->m_i4ThermalOffset = 7;
    k.set(*a);
    camtest::LogCapture logs;
    a->runMultiZoneAFC();
    std::vector<int32_t> steps, values;
    bool header = false;
    for (const auto& l : logs.Lines()) {
      if (l.tag != "AfAlgoC") continue;
      if (FillsFormat(l.text, "[MZ][Step without comp]%d")) steps.push_back(atoi(l.text.c_str() + 23));
      if (l.text == "[AppVAFC][AF_SCANMODE][Step] ") header = true;
      if (FillsFormat(l.text, "%d ")) values.push_back(atoi(l.text.c_str()));
    }
    EXPECT_EQ(k.stepLines, steps) << k.name;
    EXPECT_EQ(!k.scanLines.empty(), header) << k.name;
    EXPECT_EQ(k.scanLines, values) << k.name;
    const std::vector<uint32_t> table = a->DebugValues(90);
    ASSERT_EQ(k.entries, table.size()) << k.name;
    EXPECT_EQ(static_cast<uint32_t>(k.first), table.front()) << k.name;
    EXPECT_EQ(static_cast<uint32_t>(k.last), table.back()) << k.name;
    ASSERT_EQ(static_cast<int32_t>(k.entries), a->m_i4TblNum) << k.name;
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], static_cast<uint32_t>(a->m_i4TblPos[i])) << k.name;
    EXPECT_EQ(k.first, a->m_i4LBound) << k.name;
    EXPECT_EQ(k.last, a->m_i4RBound) << k.name;
    EXPECT_EQ(k.posture, a->DebugValues(91)) << k.name;
    EXPECT_EQ(7, a->m_i4ThermalOffset) << k.name;
  }
}

// The end of a multi-zone search: the lens stands at the best position
// when the search is done, whatever the done delay; a negative delay counts
// as none.
TEST_F(AfSearch, MultiZoneStartIndexWithWordsAtTheIntLimits) {
  // Table positions and start offsets near INT32_MIN (found by the frame
  // fuzzer): the distances to the neighbouring entries and the start index
  // are taken in 64 bits, and the index is then kept inside the table.
  struct Case {
    const char* name;
    int32_t firstPos;  // first table entry; the others as the fixture's
    int32_t offset;    // start offset word
    int32_t lens;
    int32_t dirBefore;
    int32_t prepare;  // the position the search starts from
  } cases[] = {
      {"first entry at INT32_MIN", INT32_MIN, 0, 20, -1, 10 + kTblStep},
      {"offset INT32_MIN upwards", 10, INT32_MIN, 300, -1, 10 + 29 * kTblStep},
      {"offset INT32_MIN downwards", 10, INT32_MIN, 300, 1, 10},
      {"plain table", 10, 0, 300, -1, 10 + 9 * kTblStep},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    in.i4CurPos = k.lens;
    nv.sAF_Coef.i4Offset = 0;
    for (int i = 0; i < kTblN; ++i) nv.sAF_Coef.sTABLE.i4Pos[i] = 10 + i * kTblStep;
    nv.sAF_Coef.sTABLE.i4Pos[0] = k.firstPos;
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
    a->m_i4PreparePos = -1;
    a->m_i4MZStartOffset = k.offset;
    a->m_i4AFDir = k.dirBefore;
    a->runMultiZoneAFC();
    EXPECT_EQ(k.prepare, a->m_i4PreparePos) << k.name;
  }
}

TEST_F(AfSearch, MultiZoneSearchEndsWithTheLensAtTheBest) {
  struct Case {
    LIBSOL_AF_MODE_T mode;
    int32_t state;
    int32_t cur;    // best is 500, the smooth step 10
    int32_t delay;  // done delay and its count
    int calls;      // calls up to the end of the search
  } cases[] = {
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 505, 0, 2},
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 495, 0, 2},
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 525, 0, 4},
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 505, 2, 3},
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 500, -1, 1},
      {LIB3A_AF_MODE_AFC_VIDEO, AfAlgo::AF_STATE_MOVETOBEST, 520, -1, 3},
      {LIB3A_AF_MODE_AFC, AfAlgo::AF_STATE_MOVETOBEST, 520, -1, 2},
      {LIB3A_AF_MODE_AFC, AfAlgo::AF_STATE_WAIT1, 500, -1, 1},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = k.mode;
    a->m_i4AFState = k.state;
    a->m_i4CurPos = k.cur;
    a->m_sAFOutput.i4LensTarget = k.cur;
    a->m_i4LBound = 0;
    a->m_i4RBound = 1000;
    a->m_sNVRAM.i4SmoothMovePct = 1;
    a->m_i4MZFinalPos = 500;
    a->m_i4TargetPos = 500;
    a->m_i4BackJumpIdx = 0;
    a->m_sFvSecond.i4PeakFound = 1;
    a->m_i4DoneDelay = k.delay;
    a->m_i4DoneDelayCnt = k.delay;
    int calls = 0;
    while (calls < 10 && (a->m_i4AFState == AfAlgo::AF_STATE_MOVETOBEST || a->m_i4AFState == AfAlgo::AF_STATE_WAIT1)) {
      a->runMultiZoneAFC();
      a->m_i4CurPos = a->LensTarget();
      ++calls;
    }
    EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState) << k.mode << " " << k.cur << " " << k.delay;
    EXPECT_EQ(k.calls, calls) << k.mode << " " << k.cur << " " << k.delay;
    EXPECT_EQ(500, a->m_i4CurPos) << k.mode << " " << k.cur << " " << k.delay;
    EXPECT_EQ(2, a->m_i4AFMark) << k.mode << " " << k.cur << " " << k.delay;
  }
}

// With a hybrid source selected the set-up chooses no start index; it
// prepares at the current position and the search starts on the next frame
// instead of setting up again frame after frame.
TEST_F(AfSearch, MultiZonePrepareWithAHybridSourceStarts) {
  Start();
  a->m_eAFMode = LIB3A_AF_MODE_AFC;
  a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
  a->m_i4PreparePos = -1;
  a->m_i4HbMode = 2;
  a->m_i4CurPos = 400;
  a->m_sAFOutput.i4LensTarget = 400;
  std::vector<int32_t> states;
  for (int i = 0; i < 4 && a->m_i4AFState == AfAlgo::AF_STATE_PREPARE; ++i) {
    a->runMultiZoneAFC();
    a->m_i4CurPos = a->LensTarget();
    states.push_back(a->m_i4AFState);
  }
  EXPECT_EQ(1u, states.size());
  EXPECT_TRUE(a->m_i4AFState == AfAlgo::AF_STATE_SEEK || a->m_i4AFState == AfAlgo::AF_STATE_PRERUN) << a->m_i4AFState;
  EXPECT_EQ(400, a->m_i4PreparePos);
}

// Scene and face detectors that vote what the test sets, leaving the face
// record as the test left it.
class VoteProbe : public SearchProbe {
 public:
  int32_t isSceneChange(int32_t run) override { return run != 0 ? scene : 0; }
  int32_t isFDChange(int32_t trigger) override { return trigger != 0 ? face : 0; }
  int32_t scene = 0;
  int32_t face = 0;
};

// The multi-zone driver's other messages: each prints with its own switch
// ('D' "debug.af.enable", 'L' "debug.af.log.enable") in the text it has,
// and neither with the other switch nor with none.
TEST_F(AfSearch, MultiZoneSharedMessagesWithTheirSwitch) {
  struct Case {
    const char* fmt;
    char sw;
    std::function<void(VoteProbe&)> set;
    int calls;
  } cases[] = {
      {"SCD_R: monitor, TAF -> CAF %d/%d\n", 'D', [](VoteProbe& p) { p.m_sAFOutput.i4ROISel = 1; }, 1},
      {"SCD_R: monitor, CAF %d/%d\n", 'D', [](VoteProbe& p) { p.scene = 1; }, 1},
      {"SCD_R: monitor, getFD %d and CAF %d/%d->0\n", 'D', [](VoteProbe& p) { p.m_sFdCur.i4Count = 1; }, 1},
      {"SCD_R: monitor, FD-changed pauseCAF to monitor face-trigger\n", 'D',
       [](VoteProbe& p) {
         p.m_sFdCur.i4Count = 1;
         p.m_i4FaceChg[1] = 1;
       },
       1},
      {"SCD_R: monitor, FaceAF %d/%d\n", 'D', [](VoteProbe& p) { p.face = 1; }, 1},
      {"SCD_R: monitor, non-caf mode, reset\n", 'D', [](VoteProbe& p) { p.m_eAFMode = LIB3A_AF_MODE_AFS; }, 1},
      {"FDAF-start B\n", 'D',
       [](VoteProbe& p) {
         p.face = 1;
         p.m_i4AFState = AfAlgo::AF_STATE_SEEK;
       },
       1},
      {"monitor, HIST trigger at %d\n", 'D',
       [](VoteProbe& p) {
         p.scene = 1;
         p.m_i4Votes[5] = 1;
         p.m_i4AFState = AfAlgo::AF_STATE_PRERUN;
       },
       1},
      {"monitor_state just after initAF, set RoiSel from %d to %d\n", 'D',
       [](VoteProbe& p) { p.m_sAFOutput.i4ROISel = 0; }, 1},
      {"[INIT] -> PREPARE status. AP no waiting stable.", 'D',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_INIT;
         p.m_sAFOutput.i4ROISel = 1;
       },
       1},
      {"[INIT] -> INIT status. Keep and postpone for roi sel %d->%d", 'D',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_INIT;
         p.m_sAFOutput.i4ROISel = 0;
       },
       1},
      {"[INIT] -> INIT status. FDAF-start A. isTrigCheckFDWin, Keep and postpone for roi sel %d->%d", 'D',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_INIT;
         p.m_i4WaitStable = 0;
         p.m_i4FaceTrigCheck = 1;
         p.m_sFdCur.i4Count = 1;
       },
       1},
      {"AFv4 prepare, isHybridAF %d\n", 'D',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
       },
       1},
      {"AFv4 nextStatus %d, zec %d\n", 'D', [](VoteProbe& p) { p.m_i4AFState = AfAlgo::AF_STATE_PREPARE; }, 1},
      {"[Idx]%2d:[Pos]%4d,[Vlu]%lld\n", 'L', [](VoteProbe& p) { p.m_i4AFState = AfAlgo::AF_STATE_PRERUN; }, 1},
      {"[AppVAFC][ZoomO]%4d%4d%4d%4d [Zoom]%4d%4d%4d%4d", 'L',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
       },
       1},
      {"[AFMODE]%2d [FDStatus]%2d[LV]%4d\n", 'L',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
       },
       1},
      {"[MAIN_THRES]%d [SUB_THRES]%d [HWTH]%d %d %d [FV_DC]%lld [MINTH]%lld\n", 'L',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
       },
       1},
      {"[Speed] [AppVAFC][StepPos]%d [StepIdx]%d [Dir]%d [AF_FRAMEMODE]=%d\n", 'L',
       [](VoteProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
         p.m_i4PreparePos = -1;
       },
       2},
      {"[Speed] [Dirchg]AFing[DirchgPos]%d\n", 'L', [](VoteProbe& p) { p.m_i4AFState = AfAlgo::AF_STATE_DIRCHG; },
       1},
  };
  for (const Case& k : cases) {
    // The case's own switch, the other one, none.
    const char* own = k.sw == 'D' ? "debug.af.enable" : "debug.af.log.enable";
    const char* other = k.sw == 'D' ? "debug.af.log.enable" : "debug.af.enable";
    const char* runs[3] = {own, other, nullptr};
    for (const char* on : runs) {
      std::unique_ptr<camtest::ScopedProperty> prop;
      if (on != nullptr) prop.reset(new camtest::ScopedProperty(on, "1"));
      auto* p = new VoteProbe();
      a.reset(p);
      Start();
      p->m_eAFMode = LIB3A_AF_MODE_AFC;
      p->m_i4CurPos = 400;
      p->m_i4AFState = AfAlgo::AF_STATE_MONITOR;
      p->m_sAFOutput.i4ROISel = 4;
      k.set(*p);
      camtest::LogCapture logs;
      for (int i = 0; i < k.calls; ++i) {
        p->runMultiZoneAFC();
        p->m_i4CurPos = p->LensTarget();  // the lens gets where it was sent
      }
      EXPECT_EQ(on == own, Printed(logs, k.fmt)) << k.fmt << " with " << (on != nullptr ? on : "no switch");
    }
  }
}

// A camera that is not paired ends a continuous search on the frame its lens
// reaches the best position; a paired one waits for the other camera, at
// most 48 counted frames, and ends on the 50th call.
TEST_F(AfSearch, SearchEndWaitsForTheOtherCameraOnlyWhenPaired) {
  struct Case {
    LIBSOL_AF_MODE_T mode;
    std::vector<int32_t> syncModes;  // SetSyncMode calls, in order
    int calls;                       // handler calls up to the end
  } cases[] = {
      {LIB3A_AF_MODE_AFC, {}, 1},           {LIB3A_AF_MODE_AFC_VIDEO, {}, 1},
      {LIB3A_AF_MODE_AFC, {3}, 50},         {LIB3A_AF_MODE_AFC_VIDEO, {3}, 50},
      {LIB3A_AF_MODE_AFC_VIDEO, {2}, 50},   {LIB3A_AF_MODE_AFC_VIDEO, {3, 255}, 1},
      {LIB3A_AF_MODE_AFC, {2, 254}, 1},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    for (int32_t m : k.syncModes) a->SetSyncMode(m);
    a->m_eAFMode = k.mode;
    const bool wait1 = k.mode != LIB3A_AF_MODE_AFC_VIDEO;
    a->m_i4AFState = wait1 ? AfAlgo::AF_STATE_WAIT1 : AfAlgo::AF_STATE_MOVETOBEST;
    a->m_i4CurPos = 437;
    a->m_i4BestPos = 437;
    a->m_i4BackJumpIdx = 0;
    a->m_i4DoneDelayCnt = 0;
    a->m_i4SyncWaitCnt = 0;
    a->m_sFvSecond.i4PeakFound = 1;
    a->m_sFvSecond.i4Done = 1;
    int calls = 0;
    while (calls < 100 && (a->m_i4AFState == AfAlgo::AF_STATE_WAIT1 || a->m_i4AFState == AfAlgo::AF_STATE_MOVETOBEST)) {
      if (wait1) a->runVideoAFC_Wait1();
      else a->runVideoAFC_MoveToBest();
      ++calls;
    }
    EXPECT_EQ(k.calls, calls) << k.mode << " paired by " << k.syncModes.size() << " calls";
    EXPECT_EQ(2, a->m_i4AFMark) << k.mode;
    EXPECT_EQ(0, a->m_i4SyncWaitCnt) << k.mode;
  }
}

// The same through whole searches: frames in which the lens already sits at
// its final position while the search has not ended.
TEST_F(AfSearch, SingleCameraSearchEndsWhenTheLensSettles) {
  nv.i4SmoothMovePct = 5;  // mode 3 approaches in steps of 49
  struct Case {
    LIBSOL_AF_MODE_T mode;
    int32_t syncMode;  // -1: never paired
    int minWait, maxWait;
  } cases[] = {
      {LIB3A_AF_MODE_AFC, -1, 0, 0},
      {LIB3A_AF_MODE_AFC_VIDEO, -1, 0, 0},
      {LIB3A_AF_MODE_AFC, 3, 45, 49},  // the count starts with the move
      {LIB3A_AF_MODE_AFC_VIDEO, 3, 45, 49},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    in.i4CurPos = 300;
    Start();
    if (k.syncMode >= 0) a->SetSyncMode(k.syncMode);
    a->setAFMode(k.mode);
    a->trigger();
    std::vector<int32_t> pos, state;
    for (int i = 0; i < 300; ++i) {
      pos.push_back(in.i4CurPos);
      Frame();
      state.push_back(a->m_i4AFState);
      if (i > 2 && a->m_i4AFState == AfAlgo::AF_STATE_MONITOR) break;
    }
    ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, state.back()) << k.mode << " " << k.syncMode;
    const int32_t final = in.i4CurPos;
    EXPECT_NEAR(peak, final, 6);
    int waited = 0;
    for (size_t i = 0; i < pos.size(); ++i) {
      const bool ending = state[i] == AfAlgo::AF_STATE_MOVETOBEST || state[i] == AfAlgo::AF_STATE_WAIT1;
      if (ending && pos[i] == final) ++waited;
    }
    EXPECT_GE(waited, k.minWait) << k.mode << " " << k.syncMode;
    EXPECT_LE(waited, k.maxWait) << k.mode << " " << k.syncMode;
  }
}

// In the smooth-move mode a smooth step of 0 (no smooth-move percentage in the
// tuning) sends the lens straight to the best position, and the search ends
// there, in both drivers.
TEST_F(AfSearch, SmoothMoveWithoutAStepGoesStraightToTheBest) {
  nv.i4SmoothMovePct = 0;
  for (int32_t multiZone : {0, 1}) {
    a.reset(new SearchProbe());
    in.i4CurPos = 300;
    in.i4MultiZoneEnable = multiZone;
    Start();
    a->setAFMode(LIB3A_AF_MODE_AFC_VIDEO);
    a->trigger();
    RunUntilIdle(200, AfAlgo::AF_STATE_MONITOR);
    EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState) << multiZone;
    EXPECT_NEAR(peak, in.i4CurPos, 8) << multiZone;
    EXPECT_EQ(2, a->m_i4AFMark) << multiZone;
  }
}

// The caller lowers the lens's upper limit below the peak (960) at any frame
// of a search, in both drivers and both continuous modes: the search ends
// within a bounded number of frames with the lens at the best position as
// the range lets it reach it, at the range end when the best lies beyond.
TEST_F(AfSearch, SearchEndsWhenTheUpperLimitDropsBelowThePeak) {
  nv.i4SmoothMovePct = 5;  // mode 3 approaches in steps of 49
  peak = 960;
  for (int32_t multiZone : {0, 1}) {
    for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
      Fresh(300, multiZone);
      const int frames = RunSearch(mode, nullptr, kSearchFrames);
      ASSERT_GT(frames, 0) << multiZone << " " << mode;
      for (int32_t upper : {940, 900}) {
        for (int f = 0; f <= frames; ++f) {
          const std::string at = "multi-zone " + std::to_string(multiZone) + " mode " + std::to_string(mode) +
                                 " upper " + std::to_string(upper) + " from frame " + std::to_string(f);
          Fresh(300, multiZone);
          const int end = RunSearch(mode, [&](int i) { if (i == f) in.i4LensUpper = upper; }, kSearchFrames);
          EXPECT_GE(end, 0) << at << ": state " << a->m_i4AFState << " mark " << a->m_i4AFMark << " lens "
                            << in.i4CurPos;
          ExpectEndedInRange(at, true);
        }
      }
    }
  }
}

// Other changes of the lens range in the middle of a search, at any frame of
// it: every search ends within a bounded number of frames with the lens at
// the best position as the range lets it reach it.
TEST_F(AfSearch, SearchEndsWhateverTheRangeDoes) {
  nv.i4SmoothMovePct = 5;
  struct Change {
    const char* name;
    int32_t peak;
    void (*apply)(int frame, int from, AF_INPUT_T& in);
  } changes[] = {
      {"lower limit raised above the peak", 437,
       [](int i, int f, AF_INPUT_T& in) { if (i == f) in.i4LensLower = 600; }},
      {"upper limit lowered below the lens and the peak", 437,
       [](int i, int f, AF_INPUT_T& in) { if (i == f) in.i4LensUpper = 200; }},
      {"upper limit lowered below the peak for three frames", 960,
       [](int i, int f, AF_INPUT_T& in) { in.i4LensUpper = i >= f && i < f + 3 ? 900 : 1023; }},
      {"upper limit lowered below the peak for one frame", 960,
       [](int i, int f, AF_INPUT_T& in) { in.i4LensUpper = i == f ? 900 : 1023; }},
      {"bounds crossed", 437,
       [](int i, int f, AF_INPUT_T& in) {
         if (i == f) {
           in.i4LensLower = 600;
           in.i4LensUpper = 400;
         }
       }},
  };
  for (const Change& c : changes) {
    peak = c.peak;
    for (int32_t multiZone : {0, 1}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
        Fresh(300, multiZone);
        const int frames = RunSearch(mode, nullptr, kSearchFrames);
        ASSERT_GT(frames, 0) << c.name;
        for (int f = 0; f <= frames; ++f) {
          const std::string at = std::string(c.name) + ", multi-zone " + std::to_string(multiZone) + " mode " +
                                 std::to_string(mode) + " from frame " + std::to_string(f);
          Fresh(300, multiZone);
          const int end = RunSearch(mode, [&](int i) { c.apply(i, f, in); }, kSearchFrames);
          EXPECT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << in.i4CurPos;
          // Mode 3 ends with the lens standing at the best position it can
          // reach; mode 2 ends where its last move went, clipped to the
          // range of that frame.
          ExpectEndedInRange(at, mode == LIB3A_AF_MODE_AFC_VIDEO);
        }
      }
    }
  }
}

// A range change that leaves the best position reachable (upper limit 980,
// peak 960) ends a search as before: at the best position, not a step short;
// an unpaired camera on the frame its lens settles there, a paired one after
// waiting for the other camera (the count starts with the move).
TEST_F(AfSearch, ReachableBestEndsAsBeforeWhenTheRangeChanges) {
  nv.i4SmoothMovePct = 5;
  peak = 960;
  struct Case {
    int32_t multiZone;
    LIBSOL_AF_MODE_T mode;
    int32_t syncMode;  // -1: never paired
    int minWait, maxWait;
  } cases[] = {
      {0, LIB3A_AF_MODE_AFC, -1, 0, 0},  {0, LIB3A_AF_MODE_AFC_VIDEO, -1, 0, 0},
      {1, LIB3A_AF_MODE_AFC, -1, 0, 0},  {1, LIB3A_AF_MODE_AFC_VIDEO, -1, 0, 0},
      {0, LIB3A_AF_MODE_AFC, 3, 45, 49}, {0, LIB3A_AF_MODE_AFC_VIDEO, 3, 45, 49},
  };
  for (const Case& k : cases) {
    Fresh(300, k.multiZone);
    if (k.syncMode >= 0) a->SetSyncMode(k.syncMode);
    const int frames = RunSearch(k.mode, nullptr, kSearchFrames);
    ASSERT_GT(frames, 0) << k.multiZone << " " << k.mode << " " << k.syncMode;
    for (int f = 0; f <= frames; ++f) {
      const std::string at = "multi-zone " + std::to_string(k.multiZone) + " mode " + std::to_string(k.mode) +
                             " sync " + std::to_string(k.syncMode) + " from frame " + std::to_string(f);
      Fresh(300, k.multiZone);
      if (k.syncMode >= 0) a->SetSyncMode(k.syncMode);
      const int end = RunSearch(k.mode, [&](int i) { if (i == f) in.i4LensUpper = 980; }, kSearchFrames);
      ASSERT_GE(end, 0) << at;
      const int32_t final = in.i4CurPos;
      EXPECT_EQ(out.i4BestPos, final) << at;
      EXPECT_NEAR(peak, final, 6) << at;
      EXPECT_EQ(2, a->m_i4AFMark) << at;
      int waited = 0;
      for (size_t i = 0; i < framePos.size(); ++i) {
        const bool ending = frameState[i] == AfAlgo::AF_STATE_MOVETOBEST || frameState[i] == AfAlgo::AF_STATE_WAIT1;
        if (ending && framePos[i] == final) ++waited;
      }
      EXPECT_GE(waited, k.minWait) << at;
      EXPECT_LE(waited, k.maxWait) << at;
    }
  }
}

// A non-zero final back-jump offset: the approach to the prepare position
// ends where its last step (prepare position plus or minus that offset)
// puts the lens, from below and from above, in both drivers and modes; the
// search then ends near the peak.
TEST_F(AfSearch, PrepareEndsAtTheFinalBackJumpOffset) {
  nv.i4SmoothMovePct = 5;
  for (int32_t j0 : {10, -10, 30}) {
    nv.i4BackJump0 = j0;
    for (int32_t multiZone : {0, 1}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
        for (int32_t start : {100, 300, 900}) {
          const std::string at = "offset " + std::to_string(j0) + " multi-zone " + std::to_string(multiZone) +
                                 " mode " + std::to_string(mode) + " from " + std::to_string(start);
          Fresh(start, multiZone);
          const int end = RunSearch(mode, nullptr, kSearchFrames);
          EXPECT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << in.i4CurPos;
          EXPECT_EQ(2, a->m_i4AFMark) << at;
          EXPECT_NEAR(peak, in.i4CurPos, 8 + std::abs(j0)) << at;
        }
      }
    }
  }
}

// A hybrid search towards a phase-detection target (960) that the lens range
// stops reaching at any frame of it (upper limit 900): the move, fine search
// and tracking states end within a bounded number of frames, the lens
// inside the range.
TEST_F(AfSearch, HybridSearchEndsWhenItsTargetLeavesTheRange) {
  nv.i4PdParam[1] = 1;
  nv.i4SmoothMovePct = 5;
  peak = 960;
  struct Case {
    const char* name;
    uint16_t conf;
    int32_t stableMask;  // scene bits the fine search waits for
    int32_t state;       // hybrid state the search passes
  } cases[] = {
      {"move and fine search", 60, 0, 10},
      {"tracking", 100, 0, 14},
      // A scene bit that is never set: the move ends by its time-out.
      {"move without fine search", 60, 0x200, 10},
  };
  for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
    for (const Case& k : cases) {
      auto start = [&]() {
        Fresh(300, 0);
        UsePdSource();
        a->m_sHbParam.i4StableMask = k.stableMask;
        a->m_sHbParam.i4MovTimeout = 3;
        OfferPd(960, k.conf);
        a->m_eAFMode = mode;
        a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
        a->m_i4IsHybridAF = 1;
      };
      start();
      const int frames = RunSearch(mode, nullptr, kSearchFrames, false);
      ASSERT_GT(frames, 0) << mode << " " << k.name;
      ASSERT_NE(frameState.end(), std::find(frameState.begin(), frameState.end(), k.state)) << mode << " " << k.name;
      for (int f = 0; f <= frames; ++f) {
        const std::string at = "mode " + std::to_string(mode) + " " + k.name + " from frame " + std::to_string(f);
        start();
        const int end = RunSearch(mode, [&](int i) { if (i == f) in.i4LensUpper = 900; }, kSearchFrames, false);
        EXPECT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << in.i4CurPos;
        ExpectEndedInRange(at, mode == LIB3A_AF_MODE_AFC_VIDEO);
      }
    }
  }
}

// The local full scan (debug.af.localfullscan) samples every position from
// 100 below to 100 above the last best one; when the lens range ends before
// that, the scan ends at the range end and the lens goes to the best sample.
TEST_F(AfSearch, LocalFullScanEndsAtTheRangeEnd) {
  camtest::ScopedProperty scan("debug.af.localfullscan", "1");
  for (int32_t upper : {1023, 60}) {
    Fresh(300, 0);
    in.i4LensUpper = upper;
    int32_t highest = 0;
    int frames = 0;
    while (frames < 400 && a->m_sLocalScan.i4State != 5) {
      Frame();
      highest = std::max(highest, in.i4CurPos);
      ++frames;
    }
    EXPECT_EQ(5, a->m_sLocalScan.i4State) << upper << ": lens " << in.i4CurPos;
    EXPECT_EQ(std::min(101, upper), highest) << upper;  // the last best position is 0 after initAF
    EXPECT_EQ(a->m_sLocalScan.i4BestPos, in.i4CurPos) << upper;
    EXPECT_LE(in.i4CurPos, upper);
  }
}

// The single-zone driver's lines of the search set-up and of the flat-curve
// check print with "debug.af.enable" in the text they have, and neither with
// "debug.af.log.enable" nor with no switch.
TEST_F(AfSearch, SingleZoneSetUpAndEndLinesWithTheDebugSwitch) {
  auto prepare = [](SearchProbe& p) {
    p.m_i4AFState = AfAlgo::AF_STATE_PREPARE;
    p.m_i4PreparePos = -1;
  };
  struct Case {
    const char* text;
    std::function<void(SearchProbe&)> set;
  } cases[] = {
      {"[AppVAFC][ZoomO]   1   2   3   4 [Zoom]   5   6   7   8",
       [&](SearchProbe& p) {
         prepare(p);
         for (int i = 0; i < 4; ++i) {
           p.m_i4OwnZoom[i] = 1 + i;
           p.m_i4ZoomWin[i] = 5 + i;
         }
       }},
      {"[Speed] [Prepare] CAF ROI extend (20,30) iso 400(100)",
       [&](SearchProbe& p) {
         prepare(p);
         p.m_i4CAFWinFVextISO = 100;
         p.m_i4CAFWinFVextW = 20;
         p.m_i4CAFWinFVextH = 30;
         p.m_i4ISO = 400;
       }},
      {"[Speed] [Prepare] CAF ROI extend (0,0) iso 100(100)",
       [&](SearchProbe& p) {
         prepare(p);
         p.m_i4CAFWinFVextISO = 100;
         p.m_i4CAFWinFVextW = 20;
         p.m_i4CAFWinFVextH = 30;
         p.m_i4ISO = 100;
       }},
      // One step of the flat-curve check: value, focus value and RW value.
      {"(0) 1000(2000,4) ",
       [](SearchProbe& p) {
         p.m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
         p.m_sFvSecond.i4PeakFound = 1;
         p.m_i4FlatFVThr = 10;
         p.m_sFvMain.i4StepNum = 0;
         p.m_sFvMain.u8Fv[0] = 2000;
         p.m_i8StepRW[0] = 4;
         p.m_i8MinRW = 2;
       }},
  };
  for (const Case& k : cases) {
    const char* runs[3] = {"debug.af.enable", "debug.af.log.enable", nullptr};
    for (const char* on : runs) {
      std::unique_ptr<camtest::ScopedProperty> prop;
      if (on != nullptr) prop.reset(new camtest::ScopedProperty(on, "1"));
      a.reset(new SearchProbe());
      Start();
      a->m_eAFMode = LIB3A_AF_MODE_AFC;
      a->m_i4CurPos = 400;
      a->m_sAFOutput.i4ROISel = 4;
      k.set(*a);
      camtest::LogCapture logs;
      a->runVideoAFC();
      bool printed = false;
      for (const auto& l : logs.Lines()) {
        printed = printed || (l.priority == 'D' && l.tag == "AfAlgoC" && l.text == k.text);
      }
      EXPECT_EQ(on == runs[0], printed) << k.text << " with " << (on != nullptr ? on : "no switch");
    }
  }
}

// In scan mode the single-zone set-up lays the fixed test table around the
// last target, kept within the lens range.
TEST_F(AfSearch, SingleZoneScanTableLiesAroundTheLastTarget) {
  struct Case {
    int32_t target, first, last;
  } cases[] = {
      {600, 570, 628},
      {10, 0, 38},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_eAFMode = LIB3A_AF_MODE_AFC;
    a->m_i4CurPos = 400;
    a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
    a->m_i4PreparePos = -1;
    a->m_i4DbgScanProp = 1;
    a->m_i4TargetPos = k.target;
    a->runVideoAFC();
    ASSERT_EQ(30, a->m_i4TblNum) << k.target;
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(std::max(0, k.target - 30 + 2 * i), a->m_i4TblPos[i]) << k.target << " " << i;
    }
    EXPECT_EQ(k.first, a->m_i4LBound) << k.target;
    EXPECT_EQ(k.last, a->m_i4RBound) << k.target;
    const std::vector<uint32_t> table = a->DebugValues(90);
    ASSERT_EQ(30u, table.size()) << k.target;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(static_cast<uint32_t>(a->m_i4TblPos[i]), table[i]) << k.target << " " << i;
  }
}

TEST_F(AfSearch, MultiZoneAbnormalCurveWithThreePeaks) {
  Start();
  a->m_i4MZNumX = 1;
  a->m_i4MZNumY = 1;
  const int32_t curve[7] = {100, 50, 300, 100, 400, 100, 500};
  for (int i = 0; i < 7; ++i) a->m_i4MZFv[2][i][0] = curve[i];
  a->CheckMZConvergeOrReverse(6, 1, FV_MODE_1);
  EXPECT_EQ(5, a->m_bZoneStatus[0]);
}

TEST_F(AfSearch, MultiZoneRatiosOverAWordOfMinusOne) {
  // Sums and focus values are kept as 32-bit words; one that reads -1 is a
  // zero divisor for the ratios against it plus one (found by the frame fuzzer).
  struct Case {
    const char* name;
    std::function<void(SearchProbe&)> set;
    int32_t status;
  } cases[] = {
      {"green sum", [](SearchProbe& p) { p.m_i8MZGSumRef[0] = -1; }, 5},
      {"saturation count",
       [](SearchProbe& p) {
         p.m_i8MZSCntRef[0] = -1;
         p.m_i4MZTune[15] = -1;
       },
       5},
      {"concave curve",
       [](SearchProbe& p) {
         const int32_t f[5] = {5, 5, -1, 5, 5};
         for (int i = 0; i < 5; ++i) p.m_i4MZFv[2][i][0] = f[i];
       },
       5},
      {"increasing curve",
       [](SearchProbe& p) {
         const int32_t f[3] = {-3, -1, 7};
         for (int i = 0; i < 3; ++i) p.m_i4MZFv[2][i][0] = f[i];
         p.m_i8MZMax[0] = 7;
         p.m_i8MZMinL[0] = -3;
         p.m_i4MZMaxIdx[0] = 2;
         p.m_i4MZMinIdx[0] = 1;  // no peak between the ends: not a boundary stop
         p.m_i4MZTune[10] = -200;
       },
       2},
      {"flat curve",
       [](SearchProbe& p) {
         p.m_i8MZMinL[0] = -1;
         p.m_i4MZTune[12] = 101;
       },
       4},
      {"decreasing curve",
       [](SearchProbe& p) {
         const int32_t f[3] = {5, -1, -9};
         for (int i = 0; i < 3; ++i) p.m_i4MZFv[2][i][0] = f[i];
         p.m_i4MZMinIdx[0] = 2;
         p.m_i4MZTune[10] = 50;
         p.m_i4MZTune[20] = -100;
       },
       3},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_i4MZNumX = 1;
    a->m_i4MZNumY = 1;
    a->m_i4CurLV = 100;
    k.set(*a);
    const int32_t s = a->m_i4MZFv[2][4][0] != 0 ? 4 : 2;
    a->CheckMZConvergeOrReverse(s, 1, FV_MODE_1);
    EXPECT_EQ(k.status, a->m_bZoneStatus[0]) << k.name;
  }
}

TEST_F(AfSearch, RangeSelectionSplitsNearAndFar) {
  Start();
  a->m_i4MZNumX = 2;
  a->m_i4MZNumY = 1;
  a->m_i4MZGridW = 2;
  a->m_i4MZGridH = 1;
  for (int i = 21; i <= 23; ++i) a->m_i4MZTune[i] = 1;
  a->m_i4MZWord0 = 1;
  AFPD_BLOCK_T blocks[AF_PD_WIN_MAX] = {};
  blocks[0].u2Target = 400;
  blocks[0].u2Conf = 50;
  blocks[1].u2Target = 100;
  blocks[1].u2Conf = 60;
  int32_t nearC = 0, reliable = -1;
  EXPECT_EQ(0, a->doMultiZoneRangeSelection(blocks, nearC, reliable));
  EXPECT_EQ(400, nearC);
  EXPECT_EQ(1, a->m_i4AFDir);  // the lens at 300 is below the near group
  AFPD_BLOCK_T zero[AF_PD_WIN_MAX] = {};
  EXPECT_EQ(static_cast<int32_t>(0x80000203u), a->doMultiZoneRangeSelection(zero, nearC, reliable));
  EXPECT_EQ(static_cast<int32_t>(0x80000202u), a->doMultiZoneRangeSelection(nullptr, nearC, reliable));
}

TEST_F(AfSearch, ThermalCalibrationFocusesAndRecords) {
  in.i4Tmpv = 45;
  Start();
  a->setAFMode(LIB3A_AF_MODE_TEMP_CALI);
  a->trigger();
  for (int i = 0; i < 200; ++i) {
    Frame();
    if (i > 5 && a->m_i4AFState == 0 && out.i4IsAfSearch == 0 && a->m_i4CalibRecNum >= 2) break;
  }
  EXPECT_NEAR(peak, out.i4LensTarget, 6);
  ASSERT_EQ(2, a->m_i4CalibRecNum);
  int64_t v = -1;
  a->getCaliData(1, &v, 0, 1);
  EXPECT_EQ(45, v);
  a->getCaliData(1, &v, 1, 0);
  EXPECT_NEAR(peak, v, 6);
  a->getCaliData(1, &v, 1, 1);
  EXPECT_EQ(45, v);
  // The same temperature within two minutes only waits.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(2, a->m_i4CalibRecNum);
  EXPECT_EQ(1, a->m_i4AFStatus);
}

TEST_F(AfSearch, MinimumThresholdFollowsIso) {
  Start();
  NVRAM_AF_THRES& t = a->m_sHwTuning;
  t.i4ISONum = 3;
  t.i4ISO[0] = 100;
  t.i4ISO[1] = 400;
  t.i4ISO[2] = 1600;
  t.i4MinThFv1[0] = 10;
  t.i4MinThFv1[1] = 40;
  t.i4MinThFv1[2] = 160;
  a->m_i4ISO = 250;
  EXPECT_EQ(25, a->getMIN_TH(FV_MODE_1));
  a->m_i4ISO = 3200;  // beyond the last point: the last segment extends
  EXPECT_EQ(320, a->getMIN_TH(FV_MODE_1));
  a->m_i4ISO = 50;  // below the first point: the first segment, rounding half towards its slope
  EXPECT_EQ(6, a->getMIN_TH(FV_MODE_1));
  t.i4ISONum = 1;
  EXPECT_EQ(0, a->getMIN_TH(FV_MODE_1));
  t.i4ISONum = 99;  // a count above the table is limited to it
  t.i4ISO[3] = 0;
  EXPECT_NO_FATAL_FAILURE(a->getMIN_TH(FV_MODE_1));
}

TEST_F(AfSearch, BilinearInterpolation) {
  Start();
  SearchProbe::AF_INTERP0LATE p{5, 5, 0, 10, 0, 10, 0, 100, 100, 200};
  EXPECT_EQ(100, a->getInterpolation(p));
  p.x1 = p.x2 = 0;
  EXPECT_EQ(50, a->getInterpolation(p));  // equal ends in x take the x1 values
  p.y1 = p.y2 = 0;
  EXPECT_EQ(0, a->getInterpolation(p));
}

TEST_F(AfSearch, ExtremaKeepFirstMaximumAndMinimum) {
  Start();
  const uint64_t fv[5] = {10, 30, 30, 5, 5};
  for (int i = 0; i < 5; ++i) {
    a->m_sFvMain.u8Fv[i] = fv[i];
    a->m_i4SearchPos[i] = 100 + 10 * i;
  }
  a->m_sFvMain.i4StepNum = 4;
  a->findMaxMin();
  EXPECT_EQ(1, a->m_sFvMain.i4MaxIdx);
  EXPECT_EQ(0, a->m_sFvMain.i4MinLIdx);
  EXPECT_EQ(3, a->m_sFvMain.i4MinRIdx);
  EXPECT_EQ(3, a->m_sFvMain.i4MinIdx);
}

TEST_F(AfSearch, DebugRecordLeavesTheBufferAsItWas) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  RunUntilIdle(200, 0);
  const int32_t cnt = a->m_i4DbgCnt;
  std::vector<AF_DEBUG_TAG_T> before(a->m_sDbgBuf, a->m_sDbgBuf + AF_DEBUG_TAG_SIZE);
  std::unique_ptr<AF_DEBUG_INFO_T> r1(new AF_DEBUG_INFO_T{});
  std::unique_ptr<AF_DEBUG_INFO_T> r2(new AF_DEBUG_INFO_T{});
  EXPECT_EQ(0, a->getDebugInfo(*r1));
  EXPECT_EQ(0, a->getDebugInfo(*r2));
  EXPECT_EQ(0, memcmp(r1.get(), r2.get(), sizeof(AF_DEBUG_INFO_T)));
  EXPECT_EQ(cnt, a->m_i4DbgCnt);
  EXPECT_EQ(0, memcmp(before.data(), a->m_sDbgBuf, sizeof(AF_DEBUG_TAG_T) * AF_DEBUG_TAG_SIZE));
  // The search left its version, start and stop entries; the record adds the frame counter.
  EXPECT_FALSE(ValuesOf(*r1, 1).empty());
  EXPECT_EQ(8203061u, ValuesOf(*r1, 1)[0]);
  EXPECT_FALSE(ValuesOf(*r1, 17).empty());
  ASSERT_FALSE(ValuesOf(*r1, 7).empty());
  EXPECT_EQ(static_cast<uint32_t>(a->m_i4FrameCount), ValuesOf(*r1, 7).back());
  ASSERT_EQ(50u, ValuesOf(*r1, 60).size());  // the scene tuning block
}

TEST_F(AfSearch, DebugRecordKeepsTheLastThirtySearchFrames) {
  Start();
  for (int f = 0; f < 35; ++f) {
    a->m_i4FrameCount = 100 + f;
    a->exif_updateSearchFrameInfo();
  }
  a->m_i4FrameCount = 500;
  std::unique_ptr<AF_DEBUG_INFO_T> r(new AF_DEBUG_INFO_T{});
  a->getDebugInfo(*r);
  const std::vector<uint32_t> v = ValuesOf(*r, 6);
  ASSERT_EQ(31u, v.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(static_cast<uint32_t>((105 + i) * 10000 + 300), v[i]) << i;
  EXPECT_EQ(500u * 10000 + 300, v[30]);
}

TEST_F(AfSearch, FullDebugBufferIsNotZeroFilled) {
  Start();
  for (int i = 0; i < AF_DEBUG_TAG_SIZE + 5; ++i) a->AFDebug(900, static_cast<uint32_t>(i), 1);
  ASSERT_EQ(AF_DEBUG_TAG_SIZE - 1, a->m_i4DbgCnt);
  std::unique_ptr<AF_DEBUG_INFO_T> r(new AF_DEBUG_INFO_T{});
  a->getDebugInfo(*r);
  EXPECT_NE(0u, r->Tag[AF_DEBUG_TAG_SIZE - 2].u4FieldID);
  EXPECT_NE(0u, r->Tag[AF_DEBUG_TAG_SIZE - 1].u4FieldID);
  EXPECT_EQ(AF_DEBUG_TAG_SIZE - 1, a->m_i4DbgCnt);
}

TEST_F(AfSearch, TuningTagsFollowTheSources) {
  for (int i = 0; i < 64; ++i) {
    nv.i4LdParam[i] = 4000 + i;
    nv.i4PdParam[i] = 5000 + i;
  }
  Start();
  a->m_i4LdOn = 1;
  a->m_i4PdOn = 0;
  a->m_i4SdOn = 0;
  std::unique_ptr<AF_DEBUG_INFO_T> r(new AF_DEBUG_INFO_T{});
  a->getDebugInfo(*r);
  const std::vector<uint32_t> v = ValuesOf(*r, 55);
  ASSERT_EQ(40u, v.size());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<uint32_t>(4000 + i), v[i]);
}

// A named lens for the tables below (the model is af_test_lens.h's): one that
// does not always report the position it was sent, off by a few codes,
// quantised, noisy, late, slow or stuck.
struct LensModel {
  const char* name;
  int32_t offset;  // added to the report
  int32_t quant;   // 4: floored to a multiple of 4; 2: rounded to even
  bool noisy;      // one code either way, a fixed sequence
  int32_t late;    // frames the report lags the lens
  bool stuck;      // the actuator never moves
  int32_t speed;   // codes a frame; 0: at once
};

const LensModel kExactLens = {"exact", 0, 0, false, 0, false, 0};

// Frames of a search with a modelled lens, through the per-frame interface.
class AfLens : public AfSearch {
 protected:
  // A fresh object, the lens standing at start. A slow lens gets the frame
  // waits of its speed unless frameWaits is false: k frames for a move above
  // k times the codes it makes in a frame.
  void FreshLens(const LensModel& m, int32_t start, int32_t multiZone, bool frameWaits = true) {
    model = m;
    for (int k = 1; k <= 4; ++k) nv.sAF_Coef.i4SearchWord[k] = m.speed > 0 && frameWaits ? k * m.speed : 1000;
    aftest::Lens l{m.offset, m.late, m.noisy, m.speed};
    l.quant = m.quant;
    l.stuck = m.stuck;
    lens.Start(l, start);
    lensAt = start;
    Fresh(start, multiZone);
  }

  int32_t Report() { return lens.Report(); }

  // One frame: the lens reports, the object answers, the lens moves towards
  // the target before the next frame.
  void LensFrame() {
    in.i4CurPos = Report();
    if (measurePd) measurePd();
    Fill();
    ASSERT_EQ(0, a->handleAF(in, out));
    targets.push_back(out.i4LensTarget);
    lens.Send(out.i4LensTarget);
    lensAt = lens.At();
  }

  // Runs a search (triggered in mode unless start is false) until it is back
  // in Monitor; returns the frame it ended on or -1.
  int RunLensSearch(LIBSOL_AF_MODE_T mode, int maxFrames, bool start = true) {
    if (start) {
      a->setAFMode(mode);
      a->trigger();
    }
    targets.clear();
    for (int i = 0; i < maxFrames; ++i) {
      LensFrame();
      if (a->m_i4AFState == AfAlgo::AF_STATE_MONITOR && out.i4IsAfSearch == 0) return i;
    }
    return -1;
  }

  // After the end: the lens is sent nowhere else, and it stays where it went.
  void ExpectStill(const std::string& at) {
    const int32_t sent = out.i4LensTarget;
    const int32_t was = lensAt;
    for (int i = 0; i < 40; ++i) LensFrame();
    const std::vector<int32_t> after(targets.end() - 40, targets.end());
    EXPECT_EQ(std::vector<int32_t>(40, sent), after) << at;
    EXPECT_EQ(model.stuck ? was : sent, lensAt) << at;
  }

  // The phase-detection source of a touch search that takes the live target
  // every frame, and the target offered in the touch and centre windows.
  void UseTouchPdSource() {
    UsePdSource();
    a->m_sHbCfgPD.i4UpdatePerTimeTAF = 1;
    a->m_sHbCfgPD.i4WeakThrTAF = 30;
    a->m_sHbCfgPD.i4StrongThrTAF = 90;
  }
  void OfferTouchPd(int32_t target, uint16_t conf) {
    OfferPd(static_cast<uint16_t>(target), conf);
    in.i4PdWinNum = 2;
    in.sPdWin[1] = in.sPdWin[0];
    in.sPdWin[0].i4Type = 1;
  }

  LensModel model = kExactLens;
  aftest::LensModel lens;
  // Run once the frame's report is known: phase detection measures against it.
  std::function<void()> measurePd;
};

const LensModel kLensModels[] = {
    {"1 code high", 1, 0, false, 0, false, 0},     {"1 code low", -1, 0, false, 0, false, 0},
    {"2 codes high", 2, 0, false, 0, false, 0},    {"8 codes high", 8, 0, false, 0, false, 0},
    {"floored to 4", 0, 4, false, 0, false, 0},    {"rounded to even", 0, 2, false, 0, false, 0},
    {"noisy by 1 code", 0, 0, true, 0, false, 0},  {"1 frame late", 0, 0, false, 1, false, 0},
    {"2 frames late", 0, 0, false, 2, false, 0},   {"stuck", 0, 0, false, 0, true, 0},
    {"20 codes a frame", 0, 0, false, 0, false, 20},
};

// Every search ends, in both drivers and both continuous modes, whatever the
// lens reports; a lens that works ends focused near the peak (shifted by what
// its report adds), a stuck one ends not focused; after the end the lens is
// not moved again.
TEST_F(AfLens, SearchesEndWhateverTheLensReports) {
  nv.i4SmoothMovePct = 5;
  for (const LensModel& m : kLensModels) {
    for (int32_t multiZone : {0, 1}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
        const std::string at = std::string(m.name) + ", multi-zone " + std::to_string(multiZone) + " mode " +
                               std::to_string(mode);
        FreshLens(m, 300, multiZone);
        const int end = RunLensSearch(mode, kSearchFrames);
        ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt << " reports " << in.i4CurPos;
        EXPECT_EQ(m.stuck ? 3 : 2, a->m_i4AFMark) << at;
        ExpectStill(at);
        if (!m.stuck) {
          // Samples are paired with the reports, so the peak moves with them;
          // a late report is waited for.
          EXPECT_NEAR(peak + m.offset, lensAt, 6) << at;
        }
      }
    }
  }
}

// A focus table with steps a code apart past the peak (452 and 453 with the
// table offset): one code of report noise put the two steps' reports in
// the wrong order, and the fit through them sent the lens far off the
// subject reporting focused. A lens that reports each step with the same
// error within two codes ends on the peak (moved by that error).
TEST_F(AfLens, StepsACodeApartEndOnThePeak) {
  nv.i4SmoothMovePct = 5;
  nv.sAF_Coef.sTABLE.i4Pos[14] = 443;
  const LensModel lenses[] = {
      {"noisy by 1 code", 0, 0, true, 0, false, 0},
      {"2 codes high, noisy", 2, 0, true, 0, false, 0},
      {"2 codes high, 1 frame late, noisy", 2, 0, true, 1, false, 0},
  };
  for (const LensModel& m : lenses) {
    for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
      for (int32_t start : {300, 320, 340}) {
        const std::string at =
            std::string(m.name) + " mode " + std::to_string(mode) + " from " + std::to_string(start);
        FreshLens(m, start, 0);
        const int end = RunLensSearch(mode, kSearchFrames);
        ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
        EXPECT_EQ(2, a->m_i4AFMark) << at;
        EXPECT_NEAR(peak + m.offset, lensAt, 2) << at;
      }
    }
  }
}

// A slow lens starting outside the table span with a negative final
// back-jump offset, and a lens reporting 1 code off: the approach to the
// prepare position keeps the target it chose, the lens lands and the search
// starts and ends at the peak.
TEST_F(AfLens, ApproachKeepsItsTarget) {
  nv.i4SmoothMovePct = 5;
  struct Case {
    LensModel lens;
    int32_t j0, start;
  } cases[] = {
      {{"39 codes a frame", 0, 0, false, 0, false, 39}, -23, 1016},
      {{"39 codes a frame", 0, 0, false, 0, false, 39}, -40, 1023},
      {{"13 codes a frame", 0, 0, false, 0, false, 13}, -23, 2},
      {{"1 code high", 1, 0, false, 0, false, 0}, -23, 1016},
      {{"1 code low", -1, 0, false, 0, false, 0}, 33, 60},
  };
  for (const Case& k : cases) {
    nv.i4BackJump0 = k.j0;
    for (int32_t multiZone : {0, 1}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
        const std::string at = std::string(k.lens.name) + " offset " + std::to_string(k.j0) + " from " +
                               std::to_string(k.start) + ", multi-zone " + std::to_string(multiZone) + " mode " +
                               std::to_string(mode);
        FreshLens(k.lens, k.start, multiZone);
        const int end = RunLensSearch(mode, kSearchFrames);
        ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
        EXPECT_EQ(2, a->m_i4AFMark) << at;
        ExpectStill(at);
        EXPECT_NEAR(peak + k.lens.offset, lensAt, 6 + std::abs(k.j0)) << at;
      }
    }
  }
}

// Lenses whose report is a code or two off where they stand, rounded to even
// or noisy, moving at once or a few codes a frame, with no frame waits: each search
// ends focused within 4 codes of where the exact lens of that speed ends, on
// subjects near either end of the table (10 to 996) and in the middle, from
// either side, single- and multi-zone, continuous and touch. The turn at a
// table end, the search start and the final move compared the report with
// the position sent: a lens reporting 11 at the table's first entry (10)
// took samples there until the path was full and ended failed, one
// reporting 995 at its last entry turned a step early.
TEST_F(AfLens, OffLensesEndWhereTheExactLensEnds) {
  nv.i4SmoothMovePct = 5;
  struct Scene {
    int32_t peak, start;
    int64_t slope;  // 31: the focus value falls to its floor 80 codes either side
    int32_t backJump0;
  } scenes[] = {
      {60, 600, 31, 0},  {60, 0, 31, 0},     {500, 300, 1, 0},   {500, 800, 1, 0},
      {960, 700, 31, 0}, {960, 1023, 31, 0}, {733, 146, 31, 30},
  };
  const LensModel lenses[] = {
      {"1 code high", 1, 0, false, 0, false, 0},     {"1 code low", -1, 0, false, 0, false, 0},
      {"2 codes high", 2, 0, false, 0, false, 0},    {"2 codes low", -2, 0, false, 0, false, 0},
      {"rounded to even", 0, 2, false, 0, false, 0}, {"noisy by 1 code", 0, 0, true, 0, false, 0},
  };
  struct End {
    int32_t at, focused;
  };
  // The search's end: where the lens comes to rest, and the focus flag.
  auto run = [&](const LensModel& m, const Scene& sc, int32_t multiZone, LIBSOL_AF_MODE_T mode,
                 const std::string& at) -> End {
    peak = sc.peak;
    fvSlope = sc.slope;
    nv.i4BackJump0 = sc.backJump0;
    FreshLens(m, sc.start, multiZone, false);
    a->setAFMode(mode);
    a->trigger();
    int f = 0;
    for (; f < 300; ++f) {
      LensFrame();
      if (f > 0 && out.i4IsAfSearch == 0) break;
    }
    EXPECT_LT(f, 300) << at << ": the search never ended, state " << a->m_i4AFState;
    for (int i = 0; i < 20; ++i) {
      LensFrame();
      EXPECT_EQ(0, out.i4IsAfSearch) << at << ": another search started";
    }
    return End{lensAt, out.i4IsFocused};
  };
  for (const Scene& sc : scenes) {
    for (int32_t multiZone : {0, 1}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFS}) {
        for (int32_t speed : {0, 7}) {
          const std::string where = "subject " + std::to_string(sc.peak) + " from " +
                                    std::to_string(sc.start) + ", multi-zone " + std::to_string(multiZone) +
                                    " mode " + std::to_string(mode) + ", " + std::to_string(speed) +
                                    " codes a frame";
          LensModel exact = kExactLens;
          exact.speed = speed;
          const End ref = run(exact, sc, multiZone, mode, "exact lens, " + where);
          ASSERT_EQ(1, ref.focused) << "exact lens, " << where;
          for (LensModel m : lenses) {
            m.speed = speed;
            const std::string at = std::string(m.name) + ", " + where;
            const End e = run(m, sc, multiZone, mode, at);
            EXPECT_EQ(1, e.focused) << at << ": at " << e.at;
            EXPECT_NEAR(ref.at, e.at, 4) << at;
          }
        }
      }
    }
  }
}

// Slow lenses with no frame waits: one that travels a code or two a frame
// came closer by so little that it counted as standing where it answered
// the step, so a search from 300 with the subject at 500 ended at 282 to
// 287 reporting focused. A step now waits until the lens reports it, or its
// report has moved by as much as the step and stands. Each search ends where
// an exact lens ends (with what the report adds): on the subject, focused,
// and with the subject at 22, between the table's first entries (10 and
// 44), at the first entry: the best step is the table's end, which the
// single-zone search reports not focused and the multi-zone one focused.
TEST_F(AfLens, SlowLensesEndOnTheSubject) {
  nv.i4SmoothMovePct = 5;
  struct Case {
    LensModel lens;
    int32_t subject;
    int32_t endsAt, focused[2];  // single-, multi-zone
  } cases[] = {
      {{"1 code a frame", 0, 0, false, 0, false, 1}, 500, 500, {1, 1}},
      {{"2 codes a frame", 0, 0, false, 0, false, 2}, 500, 500, {1, 1}},
      {{"2 codes a frame, noisy", 0, 0, true, 0, false, 2}, 500, 500, {1, 1}},
      {{"2 codes a frame, 1 code high", 1, 0, false, 0, false, 2}, 500, 501, {1, 1}},
      {{"8 codes a frame, 8 codes high", 8, 0, false, 0, false, 8}, 22, 10, {0, 1}},
      {{"7 codes a frame, rounded to even", 0, 2, false, 0, false, 7}, 752, 752, {1, 1}},
  };
  for (const Case& k : cases) {
    for (int32_t multiZone : {0, 1}) {
      const std::string at = std::string(k.lens.name) + ", subject " + std::to_string(k.subject) +
                             ", multi-zone " + std::to_string(multiZone);
      peak = k.subject;
      FreshLens(k.lens, 300, multiZone, false);
      const int end = RunLensSearch(LIB3A_AF_MODE_AFC, 3000);
      ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
      EXPECT_EQ(k.focused[multiZone], out.i4IsFocused) << at << ": lens " << lensAt;
      EXPECT_NEAR(k.endsAt, lensAt, 3) << at;
    }
  }
}

// An exact lens runs every frame as before: the targets and states of whole
// searches, with a final back-jump offset, a lens range lowered and restored
// during the approach and the search, and a retrigger. (Recorded from the
// object before lenses that report another position were handled.)
TEST_F(AfLens, ExactLensRunsAsBefore) {
  nv.i4SmoothMovePct = 5;
  nv.i4BackJump0 = 10;
  struct Case {
    int32_t multiZone;
    LIBSOL_AF_MODE_T mode;
    int32_t start;
    const char* trace;  // target/state of each frame
  } cases[] = {
      {0, LIB3A_AF_MODE_AFC, 990,
       "980/8 700/8 700/3 860/3 758/3 750/6 710/6 710/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 "
       "700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 690/8 724/3 "
       "758/3 792/3 826/4 792/3 690/3 588/3 486/3 384/3 437/6 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
      {0, LIB3A_AF_MODE_AFC_VIDEO, 990,
       "980/8 700/8 700/3 860/3 758/3 709/5 700/5 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 "
       "700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 700/7 690/8 724/3 "
       "758/3 792/3 826/4 792/3 690/3 588/3 486/3 384/3 433/5 437/5 437/7 437/7 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
      {1, LIB3A_AF_MODE_AFC, 990,
       "990/1 700/8 690/3 656/3 622/3 588/3 554/3 520/3 486/3 452/3 418/3 437/6 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/1 437/8 "
       "452/8 452/3 486/3 520/3 554/4 520/3 486/3 452/3 418/3 437/6 437/7 437/7 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
      {1, LIB3A_AF_MODE_AFC_VIDEO, 990,
       "990/1 700/8 690/3 656/3 622/3 588/3 554/3 520/3 486/3 452/3 418/3 437/5 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/1 437/8 "
       "452/8 452/3 486/3 520/3 554/4 520/3 486/3 452/3 418/3 437/5 437/7 437/7 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
      {0, LIB3A_AF_MODE_AFC_VIDEO, 120,
       "110/8 112/3 10/3 0/4 10/3 44/3 78/3 112/3 146/3 180/3 214/3 248/3 282/3 316/3 350/3 384/3 418/3 "
       "452/3 486/3 437/5 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 427/8 418/3 316/3 "
       "214/3 180/4 214/3 248/3 282/3 316/3 350/3 384/3 418/3 452/3 486/3 437/5 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
      {1, LIB3A_AF_MODE_AFC, 120,
       "120/1 120/8 122/8 112/3 78/3 44/3 10/4 44/3 78/3 112/3 146/3 180/3 214/3 248/3 282/3 316/3 "
       "350/3 384/3 418/3 452/3 486/3 437/6 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/1 437/8 "
       "452/8 452/3 418/3 384/3 350/3 316/4 350/3 384/3 418/3 452/3 486/3 437/6 437/7 437/7 437/7 437/7 "
       "437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 437/7 "},
  };
  for (const Case& k : cases) {
    FreshLens(kExactLens, k.start, k.multiZone);
    a->setAFMode(k.mode);
    a->trigger();
    std::string trace;
    for (int i = 0; i < 60; ++i) {
      in.i4LensUpper = (i >= 1 && i <= 2) || (i >= 8 && i <= 9) ? 700 : 1023;
      if (i == 30) a->trigger();
      LensFrame();
      trace += std::to_string(out.i4LensTarget) + "/" + std::to_string(a->m_i4AFState) + " ";
    }
    EXPECT_EQ(k.trace, trace) << k.multiZone << " " << k.mode << " " << k.start;
  }
  // The hybrid roads of a touch search, with a subject that moves for 45
  // frames: tracking (confidence 100), and a move at half the distance a
  // frame then the fine search (confidence 60). (Recorded from the object
  // before any lens wait was added.)
  nv.i4PdParam[1] = 1;
  struct HybridCase {
    uint16_t conf;
    int32_t step;
    const char* trace;
  } hybrid[] = {
      {100, 5,
       "500/9 500/14 515/14 520/14 525/14 530/14 535/14 540/14 545/14 550/14 555/14 560/14 565/14 570/14 "
       "575/14 580/14 585/14 590/14 595/14 600/14 605/14 610/14 615/14 620/14 625/14 630/14 635/14 640/14 "
       "645/14 650/14 655/14 660/14 665/14 670/14 675/14 680/14 685/14 690/14 695/14 700/14 705/14 710/14 "
       "715/14 720/14 725/14 725/6 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 "
       "725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 725/0 "},
      {60, -7,
       "500/9 500/10 490/10 481/10 473/10 466/10 459/10 452/10 445/10 438/10 431/10 424/10 417/10 410/10 "
       "403/10 396/10 389/10 382/10 375/10 368/10 361/10 354/10 347/10 340/10 333/10 326/10 319/10 312/10 "
       "305/10 298/10 291/10 284/10 277/10 270/10 263/10 256/10 249/10 242/10 235/10 228/10 221/10 214/10 "
       "207/10 200/10 193/10 189/10 187/11 179/11 145/11 111/11 145/11 179/11 213/11 185/6 185/0 185/0 "
       "185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 185/0 "},
  };
  for (const HybridCase& k : hybrid) {
    FreshLens(kExactLens, 500, 0);
    UseTouchPdSource();
    a->m_sHbCfgPD.i4TrackSpeed[0] = a->m_sHbCfgPD.i4TrackSpeed[1] = 50;
    peak = 500;
    a->setAFMode(LIB3A_AF_MODE_AFS);
    a->trigger();
    std::string trace;
    for (int i = 0; i < 70; ++i) {
      if (i < 45) peak += k.step;
      OfferTouchPd(peak, k.conf);
      LensFrame();
      trace += std::to_string(out.i4LensTarget) + "/" + std::to_string(a->m_i4AFState) + " ";
    }
    EXPECT_EQ(k.trace, trace) << k.conf;
  }
}

// The debug line of a wait that ends because the lens stopped off its
// target names the wait, the target, the report and the frames waited; a
// lens that is still travelling, or reports two frames late, ends no wait
// that way. Nor does one whose report is 8 codes off once it has been sent
// somewhere: it moves by as much as it is sent and stands where it was sent.
// The first frame sends it to where it reports, 8 codes away, which the
// single-zone search takes as its start and waits for.
TEST_F(AfLens, StoppedLensIsLogged) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  nv.i4SmoothMovePct = 5;
  struct Case {
    LensModel lens;
    const char* wait[2];  // the wait that ends by the rule, single- and multi-zone; nullptr: none
  } cases[] = {
      {{"8 codes high", 8, 0, false, 0, false, 0}, {"prepare", nullptr}},
      {{"stuck", 0, 0, false, 0, true, 0}, {"table end", "table end"}},
      {{"2 frames late", 0, 0, false, 2, false, 0}, {nullptr, nullptr}},
      {{"5 codes a frame, 2 frames late", 0, 0, false, 2, false, 5}, {nullptr, nullptr}},
      {{"20 codes a frame, 1 frame late", 0, 0, false, 1, false, 20}, {nullptr, nullptr}},
  };
  for (const Case& k : cases) {
    for (int32_t multiZone : {0, 1}) {
      const std::string at = std::string(k.lens.name) + ", multi-zone " + std::to_string(multiZone);
      camtest::LogCapture logs;
      FreshLens(k.lens, 300, multiZone);
      ASSERT_GE(RunLensSearch(LIB3A_AF_MODE_AFC_VIDEO, 300), 0) << at;
      const char* wait = k.wait[multiZone];
      if (wait == nullptr) {
        EXPECT_EQ(0u, logs.Count("[LensWait]")) << at;
        continue;
      }
      // "[LensWait] <wait>: lens stopped off its target <t>, reports <r> after <n> frames"
      const std::string head = std::string("[LensWait] ") + (multiZone ? "multi-zone " : "") + wait +
                               ": lens stopped off its target ";
      int matched = 0;
      for (const camtest::LogLine& l : logs.Lines()) {
        if (l.text.compare(0, head.size(), head) != 0) continue;
        int t = -1, r = -1, n = -1;
        ASSERT_EQ(3, sscanf(l.text.c_str() + head.size(), "%d, reports %d after %d frames", &t, &r, &n)) << l.text;
        EXPECT_EQ('D', l.priority) << at;
        EXPECT_GE(n, 4) << at;
        if (k.lens.stuck) {
          EXPECT_EQ(300, r) << at;  // where the lens stands
        } else {
          EXPECT_EQ(300 + k.lens.offset, t) << at;  // its first report
          EXPECT_EQ(t + k.lens.offset, r) << at;
        }
        ++matched;
      }
      EXPECT_EQ(1, matched) << at << ": one line per wait";
    }
  }
}

// Hybrid moves and tracking towards a phase-detection target end whatever the
// lens reports; a stuck lens ends not focused, and after the end the lens is
// not moved again.
TEST_F(AfLens, HybridSearchesEndWhateverTheLensReports) {
  nv.i4PdParam[1] = 1;
  nv.i4SmoothMovePct = 5;
  peak = 600;
  const LensModel lenses[] = {
      {"stuck", 0, 0, false, 0, true, 0},          {"8 codes high", 8, 0, false, 0, false, 0},
      {"floored to 4", 0, 4, false, 0, false, 0},  {"2 frames late", 0, 0, false, 2, false, 0},
      {"noisy by 1 code", 0, 0, true, 0, false, 0},
  };
  for (const LensModel& m : lenses) {
    for (uint16_t conf : {60, 100}) {  // move and fine search; tracking
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
        const std::string at = std::string(m.name) + " conf " + std::to_string(conf) + " mode " + std::to_string(mode);
        FreshLens(m, 300, 0);
        UsePdSource();
        a->m_sHbCfgPD.i4ConvThr[0] = a->m_sHbCfgPD.i4ConvThr[1] = 4;
        a->m_sHbCfgPD.i4ConvThrHighISO[0] = a->m_sHbCfgPD.i4ConvThrHighISO[1] = 4;
        a->m_sHbParam.i4MovTimeout = 3;
        // The phase-detection target in the lens's own report.
        OfferPd(static_cast<uint16_t>(peak + m.offset), conf);
        a->m_eAFMode = mode;
        a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
        a->m_i4IsHybridAF = 1;
        const int end = RunLensSearch(mode, kSearchFrames, false);
        ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt << " reports " << in.i4CurPos;
        EXPECT_EQ(m.stuck ? 3 : 2, a->m_i4AFMark) << at;
        ExpectStill(at);
        if (!m.stuck && m.late == 0) {
          EXPECT_NEAR(peak + m.offset, lensAt, 6) << at;
        }
      }
    }
  }
}

// The local full scan steps on from the position it sent, so a lens that
// reports another one, or none, does not hold it.
TEST_F(AfLens, LocalFullScanEndsWhateverTheLensReports) {
  camtest::ScopedProperty scan("debug.af.localfullscan", "1");
  for (const LensModel& m : kLensModels) {
    FreshLens(m, 300, 0);
    int frames = 0;
    while (frames < 600 && a->m_sLocalScan.i4State != 5) {
      LensFrame();
      ++frames;
    }
    EXPECT_EQ(5, a->m_sLocalScan.i4State) << m.name << ": lens " << lensAt << " reports " << in.i4CurPos;
    EXPECT_LE(frames, 2 * 101 + 4) << m.name;  // a sample every other frame from 0 to 101
  }
}

// A subject that moves while a touch search tracks it with phase detection
// (confidence 100, the live target every frame): the search follows it for
// as long as it moves, whatever the lens, and ends on it, within the lens's
// offset, once it stops; an exact lens ends on it with no lens-wait line.
TEST_F(AfLens, TrackingFollowsAMovingSubject) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  nv.i4PdParam[1] = 1;
  nv.i4SmoothMovePct = 5;
  struct Motion {
    int32_t from, step, frames;
  } motions[] = {{300, 5, 90}, {200, 7, 90}, {800, -5, 90}, {150, 5, 150}};
  const LensModel lenses[] = {
      kExactLens,
      {"1 code high", 1, 0, false, 0, false, 0},
      {"1 frame late", 0, 0, false, 1, false, 0},
      {"20 codes a frame", 0, 0, false, 0, false, 20},
      {"3 codes a frame, slower than the subject", 0, 0, false, 0, false, 3},
  };
  for (const LensModel& m : lenses) {
    for (const Motion& mv : motions) {
      const std::string at = std::string(m.name) + ", subject from " + std::to_string(mv.from) + " by " +
                             std::to_string(mv.step) + " for " + std::to_string(mv.frames) + " frames";
      camtest::LogCapture logs;
      FreshLens(m, mv.from, 0);  // focused on the subject when it starts to move
      UseTouchPdSource();
      peak = mv.from;
      // The subject in the lens's own report.
      auto offer = [&]() { OfferTouchPd(peak + m.offset, 100); };
      a->setAFMode(LIB3A_AF_MODE_AFS);
      a->trigger();
      int tracked = 0;
      for (int f = 0; f < mv.frames; ++f) {
        peak += mv.step;
        offer();
        LensFrame();
        if (a->m_i4AFState == 14) ++tracked;
      }
      EXPECT_GE(tracked, mv.frames - 3) << at << ": tracking stopped while the subject moved";
      int end = -1;
      for (int f = 0; f < 200 && end < 0; ++f) {
        offer();
        LensFrame();
        if (out.i4IsAfSearch == 0) end = f;
      }
      ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
      EXPECT_NEAR(peak + m.offset, lensAt, 3) << at;
      if (m.offset == 0 && m.late == 0 && m.speed == 0) {
        EXPECT_EQ(peak, lensAt) << at;
        EXPECT_EQ(0u, logs.Count("[LensWait]")) << at;
      }
      const int32_t sent = out.i4LensTarget;
      for (int f = 0; f < 40; ++f) {
        offer();
        LensFrame();
      }
      EXPECT_EQ(std::vector<int32_t>(40, sent), std::vector<int32_t>(targets.end() - 40, targets.end())) << at;
    }
  }
}

// Continuous tracking that takes the phase-detection target of every frame,
// which phase detection measures against the lens's report: with a lens
// that reports late, the target of a frame lagged the lens's last step by
// that step, and tracking, following it, swung the lens further each frame
// until it went from one end of the range to the other. Tracking now waits
// for the lens to report its last step: the lens stays between where it
// started and the subject, and ends on the subject (with what its report
// adds), reported focused, as an exact lens does.
TEST_F(AfLens, PerFrameTrackingWithALateLensEndsOnTheSubject) {
  nv.i4PdParam[1] = 1;
  nv.i4SmoothMovePct = 5;
  const LensModel lenses[] = {
      kExactLens,
      {"1 frame late", 0, 0, false, 1, false, 0},
      {"2 codes high, 1 frame late, noisy", 2, 0, true, 1, false, 0},
      {"2 frames late", 0, 0, false, 2, false, 0},
      {"1 code high, 1 frame late, noisy, 20 codes a frame", 1, 0, true, 1, false, 20},
      {"2 frames late, 10 codes a frame", 0, 0, false, 2, false, 10},
  };
  for (const LensModel& m : lenses) {
    for (int32_t subject : {700, 150}) {
      const std::string at = std::string(m.name) + ", subject at " + std::to_string(subject);
      FreshLens(m, 437, 0);
      UseTouchPdSource();
      a->m_sHbCfgPD.i4UpdatePerTimeCAF = 1;
      peak = subject;
      measurePd = [&]() { OfferTouchPd(std::min(1023, std::max(0, in.i4CurPos + peak - lensAt)), 100); };
      a->setAFMode(LIB3A_AF_MODE_AFC);
      a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
      a->m_i4IsHybridAF = 1;
      int end = -1, tracked = 0;
      int32_t lo = lensAt, hi = lensAt;
      for (int f = 0; f < 200 && end < 0; ++f) {
        LensFrame();
        lo = std::min(lo, lensAt);
        hi = std::max(hi, lensAt);
        if (a->m_i4AFState == 14) ++tracked;
        if (f > 0 && out.i4IsAfSearch == 0) end = f;
      }
      EXPECT_GT(tracked, 0) << at;
      ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
      EXPECT_GE(lo, std::min(437, subject) - 10) << at;
      EXPECT_LE(hi, std::max(437, subject) + 10) << at;
      EXPECT_EQ(1, out.i4IsFocused) << at;
      EXPECT_NEAR(peak + 2 * m.offset, lensAt, 3) << at;
      ExpectStill(at);
    }
  }
}

// Tracking a moving subject with a lens that cannot follow it (stuck, or
// reporting 8 codes high, the move at the tuning's 65 % a frame): the lens
// wait hands the search to the move and fine search, which do not hand it
// back, and the search ends; the lens is sent nowhere else after.
TEST_F(AfLens, TrackingEndsWhenTheLensCannotFollow) {
  nv.i4PdParam[1] = 1;
  nv.i4SmoothMovePct = 5;
  const LensModel lenses[] = {
      {"stuck", 0, 0, false, 0, true, 0},
      {"8 codes high", 8, 0, false, 0, false, 0},
  };
  for (const LensModel& m : lenses) {
    for (int32_t step : {8, -8}) {
      for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFS, LIB3A_AF_MODE_AFC}) {
        const std::string at = std::string(m.name) + " subject by " + std::to_string(step) + " mode " +
                               std::to_string(mode);
        FreshLens(m, 500, 0);
        UseTouchPdSource();
        a->m_sHbCfgPD.i4TrackSpeed[0] = a->m_sHbCfgPD.i4TrackSpeed[1] = 65;
        a->m_sHbCfgPD.i4UpdatePerTimeCAF = 1;
        peak = 500;
        a->setAFMode(mode);
        if (mode == LIB3A_AF_MODE_AFC) {
          // Continuous focus starts on the target it has in hand.
          a->m_i4AFState = AfAlgo::AF_STATE_PREPARE;
          a->m_i4IsHybridAF = 1;
        } else {
          a->trigger();
        }
        int end = -1;
        for (int f = 0; f < 300 && end < 0; ++f) {
          if (f < 60) peak += step;
          OfferTouchPd(peak + m.offset, 100);
          LensFrame();
          if (f >= 60 && out.i4IsAfSearch == 0) end = f;
        }
        ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
        const int32_t sent = out.i4LensTarget;
        for (int f = 0; f < 40; ++f) {
          OfferTouchPd(peak + m.offset, 100);
          LensFrame();
        }
        EXPECT_EQ(std::vector<int32_t>(40, sent), std::vector<int32_t>(targets.end() - 40, targets.end())) << at;
      }
    }
  }
}

// A lens range narrower than the table, set before a retrigger: with a lens
// that reports off its target, a quantised one or a stuck one, every search
// ends, as the exact lens's does, and the lens is sent nowhere else after.
TEST_F(AfLens, NarrowedRangeSearchesEnd) {
  nv.i4SmoothMovePct = 5;
  const int32_t ranges[][2] = {{954, 1023}, {297, 1023}, {1019, 1023}, {1023, 1023}};
  const LensModel lenses[] = {
      kExactLens,
      {"1 code high", 1, 0, false, 0, false, 0},
      {"1 code low", -1, 0, false, 0, false, 0},
      {"8 codes high", 8, 0, false, 0, false, 0},
      {"floored to 4", 0, 4, false, 0, false, 0},
      {"rounded to even", 0, 2, false, 0, false, 0},
      {"stuck", 0, 0, false, 0, true, 0},
  };
  for (const LensModel& m : lenses) {
    for (const auto& r : ranges) {
      for (int32_t multiZone : {0, 1}) {
        for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
          const std::string at = std::string(m.name) + ", range " + std::to_string(r[0]) + ".." +
                                 std::to_string(r[1]) + ", multi-zone " + std::to_string(multiZone) + " mode " +
                                 std::to_string(mode);
          FreshLens(m, m.stuck ? 1023 : 600, multiZone);
          ASSERT_GE(RunLensSearch(mode, kSearchFrames), 0) << at;
          in.i4LensLower = r[0];
          in.i4LensUpper = r[1];
          const int end = RunLensSearch(mode, 300);
          ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt << " reports "
                            << in.i4CurPos;
          ExpectStill(at);
          EXPECT_GE(out.i4LensTarget, r[0]) << at;
          EXPECT_LE(out.i4LensTarget, r[1]) << at;
        }
      }
    }
  }
}

// A lens that travels 1 code a frame and reports two frames late (or is
// also floored to 4 codes) reports moving away for a few frames after it
// turns round: no wait takes it to have stopped while it travels, so every
// lens-wait line names the target the lens stands at.
TEST_F(AfLens, SlowLateLensIsNotStoppedWhileItTravels) {
  camtest::ScopedProperty dbg("debug.af.enable", "1");
  nv.i4SmoothMovePct = 5;
  const LensModel lenses[] = {
      {"1 code a frame, 2 frames late", 0, 0, false, 2, false, 1},
      {"2 codes a frame, 2 frames late", 0, 0, false, 2, false, 2},
      {"1 code a frame, 2 frames late, floored to 4", 0, 4, false, 2, false, 1},
  };
  for (const LensModel& m : lenses) {
    for (int32_t start : {120, 300, 700}) {
      for (int32_t multiZone : {0, 1}) {
        for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
          const std::string at = std::string(m.name) + " from " + std::to_string(start) + ", multi-zone " +
                                 std::to_string(multiZone) + " mode " + std::to_string(mode);
          camtest::LogCapture logs;
          FreshLens(m, start, multiZone);
          a->setAFMode(mode);
          a->trigger();
          bool ended = false;
          size_t waits = 0;
          for (int f = 0; f < 3000 && !ended; ++f) {
            LensFrame();
            ended = a->m_i4AFState == AfAlgo::AF_STATE_MONITOR && out.i4IsAfSearch == 0;
            for (const camtest::LogLine& l : logs.Lines()) {
              const size_t k = l.text.find("lens stopped off its target ");
              if (l.text.compare(0, 11, "[LensWait] ") != 0 || k == std::string::npos) continue;
              ++waits;
              // The lens stood at that target when the wait ended (the report
              // is floored below it).
              EXPECT_EQ(atoi(l.text.c_str() + k + 28), lens.Stood(1))
                  << at << ", frame " << f << ": " << l.text;
            }
            logs.Clear();
          }
          EXPECT_TRUE(ended) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
          if (m.quant == 0) {
            EXPECT_EQ(0u, waits) << at;
          }
        }
      }
    }
  }
}

// A lens that stops off an intermediate stage of the approach to the
// prepare position (1 code high) goes on to the next stage, as the exact
// lens does: the approach sends the same targets after the first (the
// multi-zone one from 70 goes 60, 20, then the first step at 10).
TEST_F(AfLens, StoppedApproachGoesThroughEveryStage) {
  nv.i4BackJump0 = 10;
  nv.i4SmoothMovePct = 5;
  const LensModel offLens = {"1 code high", 1, 0, false, 0, false, 0};
  for (int32_t multiZone : {0, 1}) {
    for (LIBSOL_AF_MODE_T mode : {LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO}) {
      for (int32_t start : {70, 80, 90}) {
        const std::string at = "multi-zone " + std::to_string(multiZone) + " mode " + std::to_string(mode) +
                               " from " + std::to_string(start);
        // Targets of the approach and the first search step, repeats folded.
        auto approach = [&](const LensModel& m) {
          FreshLens(m, start, multiZone);
          a->setAFMode(mode);
          a->trigger();
          std::vector<int32_t> sent;
          for (int f = 0; f < kSearchFrames; ++f) {
            LensFrame();
            const int32_t st = a->m_i4AFState;
            const bool searching = st == AfAlgo::AF_STATE_SEEK || st == AfAlgo::AF_STATE_PRERUN;
            if ((searching || st == AfAlgo::AF_STATE_PREPARE) && (sent.empty() || sent.back() != out.i4LensTarget)) {
              sent.push_back(out.i4LensTarget);
            }
            if (searching) break;
          }
          return sent;
        };
        // The first target is chosen from the first report, by design.
        std::vector<int32_t> exact = approach(kExactLens), off = approach(offLens);
        ASSERT_GE(exact.size(), multiZone ? 3u : 2u) << at;
        ASSERT_FALSE(off.empty()) << at;
        EXPECT_EQ(exact[0] + 1, off[0]) << at;
        exact.erase(exact.begin());
        off.erase(off.begin());
        EXPECT_EQ(exact, off) << at;
      }
    }
  }
}

// The move's tuning: mode and speed in both directions, convergence
// threshold (per cent of the table step), sub-steps and mode 5's extension.
struct MoveTuning {
  int32_t mode, speed, convPct, subSteps, ext;
};

// A touch search towards a still subject with phase detection of middle
// confidence (the move, then the fine search), the live target every frame,
// on a 30-entry table over 10..lastPos. Returns the frame it ended on, or -1.
class AfMove : public AfLens {
 protected:
  int RunStillMove(const LensModel& m, const MoveTuning& k, int32_t start, int32_t subject, int32_t lastPos = 967) {
    nv.i4PdParam[1] = 1;
    nv.sAF_Coef.i4Offset = 10;
    for (int i = 0; i < kTblN; ++i) nv.sAF_Coef.sTABLE.i4Pos[i] = (lastPos - 10) * i / (kTblN - 1);
    FreshLens(m, start, 0);
    UseTouchPdSource();
    auto& pd = a->m_sHbCfgPD;
    pd.i4MoveMode[0] = pd.i4MoveMode[1] = k.mode;
    pd.i4TrackSpeed[0] = pd.i4TrackSpeed[1] = k.speed;
    pd.i4ConvThr[0] = pd.i4ConvThr[1] = k.convPct;
    pd.i4ConvThrHighISO[0] = pd.i4ConvThrHighISO[1] = k.convPct;
    pd.i4Ext[0] = pd.i4Ext[1] = k.ext;
    a->m_sHbParam.i4SubStepCnt = k.subSteps;
    peak = subject;
    a->setAFMode(LIB3A_AF_MODE_AFS);
    a->trigger();
    moveTargets.clear();
    for (int f = 0; f < 600; ++f) {
      OfferTouchPd(peak + m.offset, 60);
      const int32_t state = a->m_i4AFState;
      LensFrame();
      if (state == 10 && (moveTargets.empty() || moveTargets.back() != out.i4LensTarget)) {
        moveTargets.push_back(out.i4LensTarget);
      }
      if (f > 0 && out.i4IsAfSearch == 0 && a->m_i4AFState == AfAlgo::AF_STATE_IDLE) return f;
    }
    return -1;
  }
  std::vector<int32_t> moveTargets;  // targets the move sent, repeats folded
};

// Moves that stood still off the subject for ever: a convergence threshold
// that rounds to 0 on a fine table, a sub-step split that rounds the last
// one-code steps away, and mode 5 aiming one table step short. Each move
// goes as far as its tuning lets it, the fine search ends the search at the
// subject, and the lens stays there after.
TEST_F(AfMove, MovesEndWhereTheirTuningLetsThem) {
  struct Case {
    const char* name;
    MoveTuning tuning;
    int32_t lastPos, subject;
    int32_t lastMove;  // the move's last target
  } cases[] = {
      // Table step 8: a threshold of 10 % is 0 codes.
      {"threshold 0", {1, 100, 10, 0, 0}, 250, 150, 150},
      // Step 5 at 30 % is 1 code, halved to 0 with the lens at 495.
      {"sub-steps", {1, 30, 10, 2, 0}, 967, 500, 498},
      // Aims a whole table step (33) short of the subject.
      {"mode 5 extension", {5, 100, 10, 0, 100}, 967, 500, 467},
      // No speed: the move stays where it starts.
      {"speed 0", {1, 0, 10, 0, 0}, 967, 500, 200},
  };
  for (const Case& k : cases) {
    const int end = RunStillMove(kExactLens, k.tuning, 200, k.subject, k.lastPos);
    EXPECT_GE(end, 0) << k.name << ": state " << a->m_i4AFState << " lens " << lensAt;
    if (end < 0 || moveTargets.empty()) continue;
    EXPECT_EQ(k.lastMove, moveTargets.back()) << k.name;
    EXPECT_EQ(2, a->m_i4AFMark) << k.name;
    EXPECT_NEAR(k.subject, lensAt, 2) << k.name;
    ExpectStill(k.name);
  }
}

// Every move mode, with and without sub-steps, ends a touch search with an
// exact lens, at the subject, and with one that reports a frame late; the
// lens stays where the search left it.
TEST_F(AfMove, EveryMoveModeEnds) {
  const LensModel lenses[] = {kExactLens, {"1 frame late", 0, 0, false, 1, false, 0}};
  for (const LensModel& m : lenses) {
    for (int32_t mode = 1; mode <= 9; ++mode) {
      for (int32_t subSteps : {0, 2}) {
        for (int32_t subject : {150, 800}) {
          const std::string at = std::string(m.name) + " mode " + std::to_string(mode) + " sub-steps " +
                                 std::to_string(subSteps) + " to " + std::to_string(subject);
          const int end = RunStillMove(m, {mode, 30, 10, subSteps, 100}, 500, subject);
          EXPECT_GE(end, 0) << at << ": state " << a->m_i4AFState << " lens " << lensAt;
          if (end < 0) continue;
          if (m.late == 0) {
            // A late report pairs the fine search's samples with the wrong
            // positions, so only the exact lens is sure to end focused.
            EXPECT_EQ(2, a->m_i4AFMark) << at;
            EXPECT_NEAR(subject, lensAt, 2) << at;
          }
          ExpectStill(at);
        }
      }
    }
  }
}

}  // namespace
// The end of a search that a hybrid fine search ended, set up by hand:
// curve found or not, the fine search's keep word, the best position.
class AfMoveToBest : public AfSearch {
 protected:
  void Arrange(int32_t peakFound, int32_t keep, int32_t hybrid) {
    nv.sAF_Coef.i4FAIL_POS = 0;
    nv.i4InClineEnable = 1;
    Start();
    a->setAFMode(LIB3A_AF_MODE_AFS);
    a->m_i4HbMode = hybrid;
    a->m_i4HbFsKeep = keep;
    a->m_sFvSecond.i4PeakFound = peakFound;
    a->m_sFvSecond.i4Done = 1;
    a->m_i4BestPos = 555;
    a->m_i4AFState = AfAlgo::AF_STATE_MOVETOBEST;
  }
};

TEST_F(AfMoveToBest, TimedOutFineSearchKeepsItsResult) {
  Arrange(0, 1, 2);
  a->runVideoAFC_MoveToBest();
  EXPECT_EQ(555, a->m_i4BestPos);
  EXPECT_EQ(555, a->LensTarget());
  EXPECT_EQ(AfAlgo::AF_STATE_WAIT1, a->m_i4AFState);
}

TEST_F(AfMoveToBest, FailedContrastSearchGoesToTheFailPosition) {
  // Without a hybrid source, or without the keep word, the fail position holds.
  for (int32_t hybrid : {0, 2}) {
    Arrange(0, hybrid == 0 ? 1 : 0, hybrid);
    a->runVideoAFC_MoveToBest();
    // Table offset + second table position + fail position 0.
    EXPECT_EQ(10 + kTblStep, a->m_i4BestPos) << hybrid;
  }
}

TEST_F(AfMoveToBest, InClinePeakCountsAsNoPeakAfterAFineSearch) {
  Arrange(1, 1, 2);
  a->m_i4EdgePeak = 1;
  a->runVideoAFC_MoveToBest();
  EXPECT_EQ(0, a->m_sFvSecond.i4PeakFound);
  EXPECT_EQ(555, a->m_i4BestPos);  // and the fine search's result stays
}

TEST_F(AfMoveToBest, SmallFaceKeepsTheLensInsideItsLimit) {
  struct Case {
    int32_t faceW, faceH, best, expect;
  };
  // Limit 40 % up the range; a face below 10 % of the frame in both sizes.
  const Case cases[] = {
      {300, 200, 100, -1},   // small face, far best position: raised to the limit
      {300, 200, 800, 800},  // small face, best position inside: kept
      {600, 200, 100, 100},  // wide face: no clamp
  };
  for (const Case& k : cases) {
    Arrange(1, 0, 0);
    a->m_sFdafParam.i4Comp44[0] = 40;
    a->m_sFdafParam.i4Comp44[1] = 10;
    a->m_sAFOutput.i4ROISel = 3;
    a->m_sFaceRect = {1800, 1400, k.faceW, k.faceH, 0};
    a->m_i4BestPos = k.best;
    a->m_i4LBound = 10;
    a->m_i4RBound = 1010;
    a->runVideoAFC_MoveToBest();
    EXPECT_EQ(k.expect < 0 ? 410 : k.expect, a->m_i4BestPos) << k.faceW << " " << k.best;
  }
}

TEST_F(AfSearch, SummedFocusValueStabilityCountsUp) {
  nv.i4SceneDet[13] = 10;  // stable percentage
  nv.i4SceneDet[14] = 20;  // stable frames
  nv.i4SceneDet[11] = 50;  // change frames
  nv.i4SceneDet[2] = 1000;
  nv.i4SceneDet[37] = 1;   // focus-value sum switch
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  RunUntilIdle(200, AfAlgo::AF_STATE_MONITOR);
  ASSERT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  // A steady scene: the counter restarts at most once, then rises by one a frame.
  Frame();
  const int32_t c0 = a->m_i4FvStbCnt;
  for (int i = 1; i <= 3; ++i) {
    Frame();
    EXPECT_EQ(c0 + i, a->m_i4FvStbCnt) << i;
  }
  EXPECT_GE(c0, 1);
}

// A night scene: a few bright saturated blocks in the dark whose white area
// is smallest where the point lights are sharp, while the focus value peaks
// elsewhere.
class AfNightScene : public AfSearch {
 protected:
  void SetUp() override {
    AfSearch::SetUp();
    peak = 700;         // the focus value's peak
    in.i4CurPos = 250;
    in.i4ISO = 1600;
    in.i4LV = 20;
    in.i4ZoomWin[2] = 4000;
    in.i4ZoomWin[3] = 3000;
    param.i4PLStepSwitch = 1;  // statistics follow the search states
    nv.i4PLTune[0] = 1;        // point-light detection
  }
  // Bright blocks: one where the lights are sharp, growing with the blur.
  void FillNight() {
    Fill();
    const int32_t d = in.i4CurPos > plPos ? in.i4CurPos - plPos : plPos - in.i4CurPos;
    const int32_t n = std::min(1 + d / 50, 36);
    for (int k = 0; k < n; ++k) {
      AF_BLOCK_STAT_T& b = stats[(3 + k / 6) * kCols + 3 + k % 6];
      b.u4GSum = 2600000;  // green average about 250 per pixel
      b.u4SCnt = 100;
    }
    // A halo that brightens and saturates steadily with the blur.
    AF_BLOCK_STAT_T& h = stats[10 * kCols + 10];
    h.u4GSum = static_cast<uint32_t>(std::min(160 + d / 4, 255)) * 10375u;
    h.u4SCnt = static_cast<uint32_t>(d / 4);
  }
  void NightFrame() {
    FillNight();
    ASSERT_EQ(0, a->handleAF(in, out));
    in.i4CurPos = out.i4LensTarget;
  }
  int32_t plPos = 400;
};

TEST_F(AfNightScene, ContrastSearchEndsWhereTheWhiteAreaIsSmallest) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  int32_t plType = 0;
  for (int i = 0; i < 200; ++i) {
    NightFrame();
    plType = std::max(plType, a->m_i4PLSceneType);
    if (i > 2 && a->m_i4AFState == 0 && out.i4IsAfSearch == 0) break;
  }
  EXPECT_EQ(2, plType);
  EXPECT_EQ(0, a->m_i4AFState);
  EXPECT_NEAR(plPos, out.i4LensTarget, 20);
  EXPECT_NEAR(plPos, out.i4BestPos, 20);
  // The end of the search records the point-light scene and its measures.
  static AF_DEBUG_INFO_T info;
  a->getDebugInfo(info);
  const std::vector<uint32_t> type = ValuesOf(info, 202);
  ASSERT_EQ(1u, type.size());
  EXPECT_EQ(2u, type[0]);
  const std::vector<uint32_t> ratio = ValuesOf(info, 203);
  ASSERT_EQ(1u, ratio.size());
  EXPECT_GT(ratio[0], 300u);  // largest over smallest white area, percent
  const std::vector<uint32_t> minArea = ValuesOf(info, 204);
  ASSERT_EQ(1u, minArea.size());
  EXPECT_GT(minArea[0], 0u);
}

TEST_F(AfNightScene, WithoutDetectionTheFocusValuePeakWins) {
  nv.i4PLTune[0] = 0;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  for (int i = 0; i < 200; ++i) {
    NightFrame();
    if (i > 2 && a->m_i4AFState == 0 && out.i4IsAfSearch == 0) break;
  }
  EXPECT_NEAR(peak, out.i4LensTarget, 6);
}

// A face in front of a sharper background: the background's focus value
// peaks at one lens position, the face's blocks at another.
class AfFaceScene : public AfSearch {
 protected:
  static constexpr int kN = 36;
  void SetUp() override {
    AfSearch::SetUp();
    in.u4StatBlkNumX = kN;
    in.u4StatBlkNumY = kN;
    in.u4StatStride = kN;
    stats.assign(kN * kN, AF_BLOCK_STAT_T{});
    nv.i4FvExtractEnable = 1;
    nv.i4FvExtractThr = 50;
    peak = 700;  // background
  }
  static uint32_t Curve(int32_t pos, int32_t at, int64_t amp) {
    const int64_t d = pos - at;
    const int64_t v = amp - d * d * amp / 200000;
    return static_cast<uint32_t>(v > 1000 ? v : 1000);
  }
  void FillFace() {
    Fill();  // the background
    // The face covers the middle of the face statistics window.
    for (int y = 2; y <= 9; ++y) {
      for (int x = 12; x <= 23; ++x) {
        AF_BLOCK_STAT_T& b = stats[y * kN + x];
        b.u4Fv2 = Curve(in.i4CurPos, facePeak, 40000);
        b.u4Fv1 = b.u4Fv2;
      }
    }
  }
  void FaceFrame() {
    FillFace();
    AF_AREA_T f{};
    f.i4Count = 1;
    f.sRect = {1400, 1000, 1200, 1000, 1};
    a->extendFDWin(f);
    ASSERT_EQ(0, a->handleAF(in, out));
    in.i4CurPos = out.i4LensTarget;
  }
  int32_t facePeak = 300;
};

TEST_F(AfFaceScene, FaceSearchEndsOnTheFacePeak) {
  ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
  FillFace();
  ASSERT_EQ(0, a->initAF(in, out));
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  bool faceSearch = false;
  for (int i = 0; i < 300; ++i) {
    FaceFrame();
    faceSearch = faceSearch || (out.i4ROISel == 3 && a->m_i4AFState != AfAlgo::AF_STATE_MONITOR);
    if (faceSearch && a->m_i4AFState == AfAlgo::AF_STATE_MONITOR && out.i4IsAfSearch == 0) break;
  }
  ASSERT_TRUE(faceSearch);
  EXPECT_EQ(3, out.i4ROISel);
  EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, a->m_i4AFState);
  EXPECT_NEAR(facePeak, out.i4LensTarget, 20);
  // The debug record names the face window in use: the plain face window.
  static AF_DEBUG_INFO_T info;
  a->getDebugInfo(info);
  auto id = [&](int32_t i) { return info.Tag[i].u4FieldID & 0xFFFFu; };
  int32_t at = -1;
  for (int32_t i = 0; i + 12 < AF_DEBUG_TAG_SIZE && at < 0; ++i) {
    if (id(i) == 58 && id(i + 1) == 214) at = i;
  }
  ASSERT_GE(at, 0);
  EXPECT_EQ(900u, info.Tag[at].u4FieldValue);  // neither landmarks nor an extended window
  std::vector<uint32_t> sel;
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(214u, id(at + 1 + 3 * w));
    EXPECT_EQ(212u, id(at + 2 + 3 * w));
    EXPECT_EQ(213u, id(at + 3 + 3 * w));
    sel.push_back(info.Tag[at + 1 + 3 * w].u4FieldValue);
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1}), sel);
  // The face curve's fit count and the refit points of the final peak.
  EXPECT_FALSE(ValuesOf(info, 107).empty());
}

TEST_F(AfSearch, DebugRecordListsThePhaseWindowsOfAHybridFrame) {
  nv.i4PdParam[1] = 1;
  Start();
  OfferPd(520, 90);
  in.sPdWin[0].i4Value = -7;
  Frame();
  ASSERT_EQ(2, a->m_i4HbMode);
  a->m_i4HbPdWinNumX = 1;
  a->m_i4HbPdWinNumY = 1;
  static AF_DEBUG_INFO_T info;
  a->getDebugInfo(info);
  // The focus window, then the window's index, target and value words.
  EXPECT_EQ((std::vector<uint32_t>{1000}), ValuesOf(info, 116));
  EXPECT_EQ((std::vector<uint32_t>{1500}), ValuesOf(info, 119));
  EXPECT_EQ((std::vector<uint32_t>{520}), ValuesOf(info, 125));
  const std::vector<uint32_t> v = ValuesOf(info, 126);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(static_cast<uint32_t>(-7), v.back());
  // Without a grid nothing is listed.
  a->m_i4HbPdWinNumX = 0;
  a->getDebugInfo(info);
  EXPECT_TRUE(ValuesOf(info, 125).empty());
}

TEST_F(AfSearch, FaceRotationOfAnyAngleGivesAnOrientation) {
  Start();
  // The extreme angles were found by the frame fuzzer.
  const struct {
    int32_t rip, orient;
  } cases[] = {{0, 0}, {-100, -90}, {100, 90}, {180, -180}, {INT32_MAX, -180}, {INT32_MIN, -180}};
  for (const auto& k : cases) {
    AF_AREA_T f = OneFace(1800, 1300, 400, 400);
    f.i4Rip = k.rip;
    a->extendFDWin(f);
    a->isFDChange(0);
    EXPECT_EQ(k.orient, a->m_i4FaceOrient) << k.rip;
  }
}

TEST_F(AfSearch, TableAtTheIntLimitsStepsWithoutOverflow) {
  // Found by the frame fuzzer: table positions at the ends of the int range.
  nv.sAF_Coef.i4Offset = 0;
  nv.sAF_Coef.sTABLE.i4NormalNum = 3;
  nv.sAF_Coef.sTABLE.i4Pos[0] = INT32_MIN;
  nv.sAF_Coef.sTABLE.i4Pos[1] = 500;
  nv.sAF_Coef.sTABLE.i4Pos[2] = INT32_MAX;
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  for (int i = 0; i < 40; ++i) {
    Frame();
    ASSERT_GE(out.i4LensTarget, 0);
    ASSERT_LE(out.i4LensTarget, 1023);
  }
}

TEST_F(AfSearch, PostureCodeOfAnyOffset) {
  // The table's posture code is 10000 plus the size of a negative offset;
  // an offset near INT32_MIN saturates it.
  Start();
  a->m_i4PostureComp = 1;
  a->m_u4AcceScale = 1;
  const struct {
    int32_t offset, code;
  } cases[] = {{7, 7}, {-5, 10005}, {-INT32_MAX, INT32_MAX}};
  for (const auto& k : cases) {
    a->m_i4PostureOffset = k.offset;
    int32_t code = 0;
    a->prepareSearchTable(code);
    EXPECT_EQ(k.code, code) << k.offset;
  }
}

TEST_F(AfSearch, SceneChangeOfLargeSumsAgainstAnyPercentage) {
  // Window sums of about 2^46 against percentage words up to INT32_MAX: the
  // products are formed in 128 bits.
  constexpr int64_t kBig = int64_t{1} << 46;
  struct Case {
    const char* name;
    std::function<void(SearchProbe&)> set;
    std::function<int32_t(SearchProbe&)> test;
    int32_t result;
  } cases[] = {
      {"focus value fell by less than the low percentage",
       [](SearchProbe& p) {
         p.m_i8WinRef[3][0] = kBig;
         p.m_sSceWin.u8Fv1[0] = kBig;
         p.m_sSceneThr.i4FvChgLow = INT32_MAX;
       },
       [](SearchProbe& p) { return p.isMZFVChg(); }, 0},
      {"focus value rose by more than the high percentage",
       [](SearchProbe& p) {
         p.m_i8WinRef[3][0] = kBig / 2;
         p.m_sSceWin.u8Fv1[0] = kBig;
         p.m_sSceneThr.i4FvChgHigh = INT32_MAX;
       },
       [](SearchProbe& p) { return p.isMZFVChg(); }, 1},
      {"focus value within the stable percentage",
       [](SearchProbe& p) {
         p.m_i8WinLast[3][0] = kBig;
         p.m_sSceWin.u8Fv1[0] = kBig / 2;
         p.m_sSceneThr.i4FvStbPct = INT32_MAX;
       },
       [](SearchProbe& p) { return p.isMZFVStable(0); }, 1},
      {"green sum within the stable percentage",
       [](SearchProbe& p) {
         p.m_i8WinLast[0][0] = kBig;
         p.m_sSceWin.u8GSum[0] = kBig / 2;
         p.m_sSceneThr.i4GsStbPct = INT32_MAX;
       },
       [](SearchProbe& p) { return p.isMZRGBSumStable(1); }, 1},
      {"focus value fell below half: changed",
       [](SearchProbe& p) {
         p.m_i8WinRef[3][0] = kBig;
         p.m_sSceWin.u8Fv1[0] = kBig / 4;
         p.m_sSceneThr.i4FvChgLow = 200;
       },
       [](SearchProbe& p) { return p.isMZFVChg(); }, 1},
  };
  for (const Case& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_i4SceWinNum = 1;
    a->m_sSceneThr = {};
    k.set(*a);
    EXPECT_EQ(k.result, k.test(*a)) << k.name;
  }
}

TEST_F(AfSearch, ReverseStepBetweenEntriesAtTheIntLimits) {
  // A turn back from the search goes the reverse percentage of the way to
  // the previous entry; entries and percentage at the int limits saturate
  // the position, which the lens range then bounds.
  const struct {
    int32_t pct, from, to;
    int32_t target;
  } cases[] = {{50, 200, 100, 250}, {INT32_MIN, INT32_MAX, INT32_MIN, 1023}, {INT32_MIN, INT32_MIN, INT32_MAX, 0}};
  for (const auto& k : cases) {
    a.reset(new SearchProbe());
    Start();
    a->m_i4PrevVafcState = AfAlgo::AF_STATE_SEEK;
    a->m_i4AFDir = 1;
    a->m_i4TblNum = kTblN;
    a->m_i4TblIdx = 5;
    a->m_i4TblPos[5] = k.from;
    a->m_i4TblPos[4] = k.to;
    a->m_i4ReverseStepPct = k.pct;
    a->runVideoAFC_DirChg();
    EXPECT_EQ(k.target, a->LensTarget()) << k.pct;
  }
}

TEST_F(AfSearch, FaceWordsAtTheIntLimits) {
  Start();
  a->m_sFdExtParam.portTimeout = 5;
  // A lost face is kept while the previous score is at least the current
  // one less 3; scores of any float value convert with saturation.
  const struct {
    float prev, cur;
    int32_t kept;
  } scores[] = {{0.5f, 0.4f, 1}, {1e30f, 1e30f, 1}, {-1e30f, 1e30f, 0}, {NAN, NAN, 0}};
  for (const auto& k : scores) {
    a->m_i4FdKeepCnt = 0;
    AF_AREA_T lost{};
    lost.i4FaceWord[0] = 1;
    lost.f4Score[0] = k.cur;
    lost.f4Score[1] = k.prev;
    a->extendFDWin(lost);
    EXPECT_EQ(k.kept, a->m_i4FdKeepCnt) << k.prev << " " << k.cur;
  }
  // The short stable count of a tracked face is the stable count less 3,
  // at least 1, whatever the count word.
  a->m_sFdSet[0].i4StbCnt = INT32_MIN;
  a->m_sFdSet[1].i4StbCnt = INT32_MIN;
  a->m_i4FdTracking = 1;
  a->m_i4FdShortStb = -1;
  AF_AREA_T f = OneFace(1800, 1300, 400, 400);
  a->extendFDWin(f);
  a->isFDChange(0);
  EXPECT_EQ(1, a->m_i4FdShortStb);
}

TEST_F(AfSearch, FrameRecordOfLongSceneCountsAndAnyCorrelation) {
  // The frame record packs the histogram counts and the profile
  // correlation as one float; a count of a few thousand frames or a
  // correlation of no number saturates instead of overflowing the int.
  Start();
  const struct {
    int32_t chg;
    float corr;
    int32_t word;
  } cases[] = {{3, 0.5f, 3000500}, {3000, 1.0f, INT32_MAX}, {0, NAN, 0}};
  for (const auto& k : cases) {
    a->m_i4HistChgCnt = k.chg;
    a->m_fProfileCorr = k.corr;
    SearchProbe::AF_FRAME_EXIF_DATA_T rec{};
    a->exif_updateFrameInfo(&rec);
    EXPECT_EQ(k.word, rec.d[10]) << k.chg;
  }
}

// Tuning and caller words at values the set-up accepts, in the steps of the
// per-frame loop that use them: the arithmetic stays defined, and each
// result is the one the word's meaning gives (a percentage of the int limits
// is a percentage too large or too small for any sum).
TEST_F(AfSearch, LoopStepsWithWordsAtTheirLimits) {
  constexpr int64_t k62 = int64_t{1} << 62;
  struct Case {
    const char* name;
    std::function<void()> arrange;  // tuning and input before the start
    std::function<int64_t()> run;   // after the start
    int64_t want;
  };
  const Case cases[] = {
      {"multi-zone zones judged from a step word of INT32_MIN",
       [this] { nv.i4MZParam[AF_MZ_WORD_TUNE + 19] = INT32_MIN; },
       [this] {
         a->m_i4MZNumX = 1;
         a->m_i4MZNumY = 1;
         const int32_t curve[7] = {100, 50, 300, 100, 400, 100, 500};
         for (int i = 0; i < 7; ++i) a->m_i4MZFv[2][i][0] = curve[i];
         a->CheckMZConvergeOrReverse(6, 1, FV_MODE_1);
         return a->m_bZoneStatus[0];  // judged: too many peaks
       },
       5},
      {"hybrid move of mode 9 with a confidence weight of INT32_MIN", [] {},
       [this] {
         AfAlgo::HYBRID_SOURCE_CFG_T cfg{};
         cfg.i4MoveMode[0] = cfg.i4MoveMode[1] = 9;
         cfg.i4TrackSpeed[0] = cfg.i4TrackSpeed[1] = 50;
         cfg.i4Ext[0] = cfg.i4Ext[1] = 50;
         cfg.i4ConfW = INT32_MIN;
         AfAlgo::HYBRID_TARGET_T tgt{};
         tgt.i4Pos = 600;
         int32_t dir = 0, size = 0, speed = -1, mode = 0;
         a->hb_movingSpeedConfig(300, tgt, 0, cfg, 0, 0, dir, size, speed, mode);
         return speed;  // all weight on the interpolated speed, then clipped
       },
       100},
      {"green-sum change of sums near 2^62 against a percentage of INT32_MAX", [] {},
       [this] {
         a->m_i4SceWinNum = 1;
         a->m_i8WinRef[0][0] = k62;
         a->m_sSceWin.u8GSum[0] = k62 / 2;
         a->m_sSceneThr.i4GsChgPct = INT32_MAX;
         a->m_sSceneThr.i4GsChgCnt = 1;
         return a->isMZRGBSumChg();
       },
       0},
      {"equivalent position after a shutter of -1 with no lens moving time", [] {},
       [this] {
         a->m_i4LensMovingTime = 0;
         a->m_i4Shutter = -1;
         int32_t after = 0, during = 0, before = 0;
         EXPECT_EQ(0, a->calAdpCompTiming(1000, 0, 1, INT32_MAX, after, during, before));
         EXPECT_EQ((std::vector<int32_t>{-1, 0, 0}), (std::vector<int32_t>{before, during, after}));
         return a->calAdpCompEQPos(100, 200, before, during, after);
       },
       200},
      {"equivalent position before a move of no length", [] {},
       [this] {
         a->m_i4LensMovingTime = 0;
         return a->calAdpCompEQPos(100, 200, 1, -2, 0);
       },
       200},
      {"equivalent position after a move of no length", [] {},
       [this] {
         a->m_i4LensMovingTime = 0;
         return a->calAdpCompEQPos(100, 200, 0, -2, 1);
       },
       200},
      {"threshold of 2^40 at a percentage of INT32_MIN", [] {},
       [this] { return a->getThreshold(int64_t{1} << 40, INT32_MIN, 0, 0); }, 0},
      {"threshold above an offset of the 64-bit minimum", [] {},
       [this] { return a->getThreshold(INT64_MAX, 100, INT64_MIN, 0); }, INT64_MAX},
      {"extracted curves near 2^62", [] {},
       [this] {
         AfAlgo::AF_ZE_EXTRACT_T& r = a->m_sZEExtract;
         r.i4Last = 3;
         const int64_t ext[4] = {k62, k62 + k62 / 2, k62, k62 + k62 / 2};
         for (int i = 0; i < 4; ++i) {
           r.i8Ext[i] = ext[i];
           r.i8Org[i] = 1;
         }
         return a->CheckExtCurveAbnormal(1) ? 1 : 0;  // a valley the original curve has not
       },
       1},
      {"exposure normalisation of a green sum of 2^55 after a drop of 10000", [] {},
       [this] {
         a->m_sSceneThr.i4ExpNorm = 1;
         a->m_i4ExpRef = 10000;
         a->m_i4CurBV = 0;
         a->m_i4ExpUnit = 1;
         a->m_i4SceWinNum = 1;
         a->m_sSceWin.u8GSum[0] = uint64_t{1} << 55;
         a->isSceneChange(1);
         return static_cast<int64_t>(a->m_sSceWin.u8GSum[0]);  // 512 times the sum saturates
       },
       INT64_MAX},
      {"scene monitor level INT32_MIN",
       [this] {
         nv.i4SceneMonitorLevel = INT32_MIN;
         nv.i4SceneMonGyro[0] = 1;
       },
       [this] { return a->m_sSceneGyro.i4Enable; }, 0},
      {"touch search on large focus values with a first-step drop of INT32_MAX",
       [this] {
         nv.i4StatGain = INT32_MAX;
         nv.i4FirstStepDropPct = INT32_MAX;
         fv0 = 1000;
         in.i4CurPos = peak;
       },
       [this] {
         a->setAFMode(LIB3A_AF_MODE_AFS);
         a->trigger();
         RunUntilIdle(kSearchFrames, AfAlgo::AF_STATE_IDLE);
         return a->m_i4AFState == AfAlgo::AF_STATE_IDLE && out.i4IsAfSearch == 0 ? 1 : 0;  // ended
       },
       1},
      {"multi-zone search from a table entry near INT32_MIN",
       [this] {
         in.i4MultiZoneEnable = 1;
         nv.sAF_Coef.sTABLE.i4Pos[12] = INT32_MIN + 1;
       },
       [this] { return RunSearch(LIB3A_AF_MODE_AFC, nullptr, kSearchFrames) >= 0 ? 1 : 0; }, 1},
  };
  const AF_NVRAM_T nv0 = nv;
  const AF_INPUT_T in0 = in;
  for (const Case& k : cases) {
    nv = nv0;
    in = in0;
    fv0 = 0;
    peak = 437;
    a.reset(new SearchProbe());
    k.arrange();
    Start();
    EXPECT_EQ(k.want, k.run()) << k.name;
  }
}

}  // namespace NS3A
