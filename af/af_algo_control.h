// Autofocus object of one sensor device: the interface of af_algo.h on top of
// the autofocus core.  Internal to libafcontrol and its tests.
#pragma once

#include <stdint.h>

#include "af_algo.h"
#include "af_algo_core.h"
#include "isp_sensor_dev.h"

namespace NS3A {

class AfcAlgo : public IAfAlgo, protected AfAlgo {
 public:
  explicit AfcAlgo(NSIspTuning::ESensorDev_T dev);
  ~AfcAlgo() override;

  static AfcAlgo* getInstance(int32_t sensorDev);

  // IAfAlgo
  int32_t destroyInstance() override;
  int32_t trigger() override;
  int32_t cancel() override;
  int32_t lock() override;
  int32_t unlock() override;
  int32_t setAFMode(LIBSOL_AF_MODE_T mode) override;
  int32_t initAF(AF_INPUT_T in, AF_OUTPUT_T& out) override;
  int32_t handleAF(const AF_INPUT_T& in, AF_OUTPUT_T& out) override;
  int32_t setAFParam(AF_PARAM_T param, AF_CONFIG_T config, AF_NVRAM_T nvram, DUALCAM_NVRAM_T dual) override;
  int32_t getDebugInfo(AF_DEBUG_INFO_T& info) override;
  void setMFPos(int32_t pos) override;
  int32_t updateAFtableBoundary(int32_t inf, int32_t macro) override;
  int32_t updateMiddleAFPos(int32_t middle) override;
  int32_t updatePosturedPos(int32_t& pos, int32_t* acc, uint32_t scale) override;
  int32_t setFDWin(AF_AREA_T area) override;
  int32_t extendFDWin(AF_AREA_T& area) override;
  int32_t setAcceSensorInfo(int32_t* acc, uint32_t scale) override;
  int32_t setGyroSensorInfo(int32_t* gyro, uint32_t scale) override;
  int32_t setAEBlockInfo(uint8_t* blocks, uint8_t count) override;
  int32_t doAFFlash(int32_t a, int32_t b) override;
  int32_t getCaliDataSize(int32_t kind, int32_t* rows, int32_t* cols) override;
  int32_t getCaliData(int32_t kind, int64_t* data, int32_t rows, int32_t cols) override;
  int32_t getFocusWindows(AFPD_BLOCK_ROI_t* in, int32_t inNum, int32_t outMax, AFPD_BLOCK_ROI_t* out,
                          int32_t* outNum) override;
  int32_t targetAssistMove() override;
  int32_t MotorRange(AF_SyncInfo_T& info) override;
  int32_t GetSyncInfo(AF_SyncInfo_T& info) override;
  int32_t GetMain2CalibPos(AF_SyncInfo_T& info) override;
  int32_t CalibAFPos(AF_SyncInfo_T& info) override;
  DUALCAM_NVRAM_T getPosRecBuf() override;
  int32_t SetSyncInfo(int32_t cmd, AF_SyncInfo_T& info) override;
  int32_t SetSyncMode(int32_t mode) override;

  // Types of the own operations.
  struct AF_INTERP0LATE {
    int64_t x, y, x1, x2, y1, y2, v11, v21, v12, v22;
  };
  enum RW_MODE_T { RW_MODE_0 = 0 };
  struct AF_FRAME_EXIF_DATA_T {
    int32_t d[40];
  };
  static constexpr int32_t kExifRing = 30;
  struct SCENE_MONITOR_T {
    int32_t i4Word[AF_SCENE_MONITOR_WORDS];
  };

  // Own virtual operations, in table order after the interface's (the core
  // part keeps the core's table; only get1DInterpolation is overridden
  // there). A new one goes after the last.
  virtual int32_t initAF_param_fdaf();  // 34
  virtual int32_t initAF_param_pd();  // 35
  virtual int32_t initAF_param_ld();
  virtual int32_t initAF_param_sd();
  virtual int32_t initAF_param_hb();
  virtual void updateAFOTPInfo(const uint8_t* otpRecord);
  virtual int32_t setOTPInfo(int32_t* data, int32_t ver);  // 40
  virtual int32_t isSceneChange(int32_t run);
  virtual int32_t UpdateMultizoneROI();
  virtual int32_t isMZRGBSumChg();
  virtual int32_t isMZRGBSumStable(int32_t n);
  virtual int32_t isMZFVChg();  // 45
  virtual int32_t isMZFVStable(int32_t n);
  virtual int32_t isSceneCus1Stable();
  virtual int32_t isSceneChangeCustom();
  virtual int32_t resetVluStableQuery(AF_SCENESTABLE_T& q);
  virtual int32_t resetVluChangeQuery(AF_SCENECHANGE_T& q);  // 50
  virtual int32_t isVluStableQuery(AF_SCENESTABLE_T& q);
  virtual int32_t isVluChangeQuery(AF_SCENECHANGE_T& q);
  virtual int32_t adbSetParam(int32_t code);
  virtual void runMultiZoneAFC();
  virtual void runVideoAFC();  // 55
  virtual void runVideoAFC_Monitor(int32_t hybridVote, int32_t sceneVote);
  virtual void runVideoAFC_Init();
  virtual void runVideoAFC_Prepare();
  virtual void runVideoAFC_Seek();
  virtual void runVideoAFC_PreRun();  // 60
  virtual void runVideoAFC_DirChg();
  virtual void runVideoAFC_MoveToBest();
  virtual void runVideoAFC_Wait1();
  virtual int32_t runMiniAFC();
  virtual void runAFSEEK();  // 65
  virtual void runMF();
  virtual void runAFCalibration();
  virtual void runAFFullScan();
  virtual int64_t getMIN_TH(FV_MODE_T mode);
  virtual int64_t getFV_DC(FV_MODE_T mode);  // 70
  int32_t get1DInterpolation(int32_t x, int32_t x1, int32_t x2, int32_t y1, int32_t y2) override;
  virtual int64_t getInterpolation(AF_INTERP0LATE p);
  virtual int32_t isVluStable(int32_t n, int32_t m, int64_t value, int64_t pct, int64_t reserved, int64_t minTh);
  virtual void findMZMaxMin(int32_t zones, FV_MODE_T set);
  virtual int32_t findPeak(FV_MODE_T mode);  // 75
  virtual void dumpFdafData(uint32_t phase);
  virtual int32_t extendFDtoPDWin(AREA_t& out, AF_AREA_T area);
  virtual int32_t checkFDWin();
  virtual int32_t isFaceStb(AREA_t ref, const AREA_t* hist, int32_t count, int32_t minimum, int32_t pct, int32_t mode);
  virtual int32_t isFaceChg(AREA_t ref, const AREA_t* hist, int32_t count, int32_t minimum, int32_t pct,
                            int32_t mode);  // 80
  virtual int32_t isFDChange(int32_t trigger);
  virtual int32_t setFocusAreas(AF_AREA_T area);
  virtual int32_t getMaxNumFocusAreas();
  virtual bool isFocused();
  virtual int32_t BackJump(int32_t a, int32_t b);  // 85
  virtual void calAFtable(int32_t inf, int32_t mac, NVRAM_AF_COEF& coef);
  virtual int32_t parseSceneParas(AF_SCENEPARAMETERS_T& out, SCENE_MONITOR_T in, int32_t level);
  virtual int32_t updateScenceChangeReference();
  virtual int32_t isFlatSky();
  virtual int32_t getSeekDir(int32_t pos, int32_t dir);  // 90
  virtual int32_t getSeekDirCus(int32_t pos, int32_t dir);
  virtual int32_t getStartIdx(int32_t idx, int32_t n);
  virtual int32_t getStartIdxCus(int32_t idx, int32_t n);
  virtual void regenAfTable(int32_t frameTime);
  virtual void prepareSearchTable(int32_t& code);  // 95
  virtual int32_t getFvConfidence();
  virtual int32_t updateSceneChangeParam();
  virtual float getTwoHat(int32_t x, int32_t n);
  virtual void runVideoAFC_DafTracking();
  virtual void runVideoAFC_DafMov();  // 100
  virtual void runVideoAFC_DafFS();
  virtual void runVideoAFC_DafTafPrepare();
  virtual void runVideoAFC_DafPreRun();
  virtual void runVideoAFC_DafTouchAssit();
  virtual void hb_dafPrepare();  // 105
  virtual int32_t hb_inputModeHandle(int32_t mask);
  virtual int32_t hb_inputSourceHandle(const AF_INPUT_T& in);
  virtual int32_t hb_getCurHybridModeCfg(int32_t mode, HYBRID_SOURCE_CFG_T& cfg, int32_t isMonitor);
  virtual int32_t hb_isUpdateCurFrame(int32_t& isUpdate);
  virtual int32_t isPDChange(int32_t target, int32_t conf, int32_t valid, int32_t& chg, int32_t& stb);  // 110
  virtual int32_t isLDChange(int32_t target, int32_t& chg, int32_t& stb);
  virtual int32_t isSDChange(int32_t target, uint32_t status, int32_t& chg);
  virtual int32_t hb_DynamicMergedSelect(int32_t state, int32_t dac, int32_t& choice);
  virtual int32_t hb_isSceneChange(int32_t& isChange, int32_t& isStable);
  virtual int32_t hb_checkHWConfigUpdate(int32_t isoNew, int32_t isoOld);  // 115
  virtual int32_t hb_move(int32_t frame, int32_t cur, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& tgt, int64_t gsum,
                          int64_t scnt, int32_t& st, int32_t& next);
  virtual int32_t hb_getCurAFTableSize(int32_t pos, int32_t& size, int32_t& index, int32_t log);
  virtual int32_t hb_getCurConvergeThr(int32_t pos, int32_t thrInf, int32_t thrMac, int32_t& thr);
  virtual int32_t hb_getCurFineSearchStep(int32_t pos, int32_t conf, int32_t& step, int32_t& tableStep,
                                          int32_t& index, int32_t log);
  virtual int32_t hb_movingSpeedConfig(int32_t cur, HYBRID_TARGET_T& tgt, int32_t isTouch, HYBRID_SOURCE_CFG_T cfg,
                                       int32_t a, int32_t b, int32_t& dir, int32_t& size, int32_t& speed,
                                       int32_t& mode);  // 120
  virtual int32_t hb_predictFsDirection(int32_t cur, int32_t tgt, int32_t& dir);
  virtual int32_t hb_fineSearch(int32_t frame, int32_t cur, int32_t eqPos, HYBRID_TARGET_T& tgt, int32_t fsStep,
                                int64_t fv, int64_t gsum, int64_t scnt, int32_t& next, int32_t& st, int64_t stat1,
                                int64_t stat2, int64_t stat3, int64_t stat4);
  virtual int32_t hb_sourceHisotry(int32_t cmd, HYBRID_TARGET_T t, int32_t n, int32_t floor, int32_t& out);
  virtual bool hb_checkSceneStable(int32_t mask);
  virtual bool hb_checkSceneChange(int32_t mask);  // 125
  virtual int32_t hb_getISOStep(int32_t iso, int32_t type);
  virtual bool hb_lowConfidenceCheck(int32_t conf, int32_t low, int32_t& pos);
  virtual bool hb_midConfidenceCheck(int32_t conf, int32_t low, int32_t high, int32_t& pos);
  virtual bool hb_highConfidenceCheck(int32_t level);
  virtual int32_t hb_tracking(int32_t frame, int32_t cur, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& tgt, int32_t& st,
                              int32_t& next);  // 130
  virtual int32_t exif_updateFrameInfo(AF_FRAME_EXIF_DATA_T* rec);
  virtual int32_t exif_updateSearchFrameInfo();
  virtual int32_t exif_addHbSearchTag(int32_t state, int32_t frame, int32_t cur, int32_t b, HYBRID_TARGET_T target,
                                      int32_t next, int64_t s1, int64_t s2, int64_t s3, int64_t s4, int64_t s5,
                                      int64_t s6, int64_t s7);
  virtual int32_t exif_addPerFrameTag(AF_FRAME_EXIF_DATA_T* rec);
  virtual int32_t exif_addSearchStartTag(uint32_t step);  // 135
  virtual int32_t exif_addVersionTag();
  virtual int32_t exif_addNvramTag();
  virtual int32_t exif_clearSearchFrameInfo();
  virtual int32_t exif_updatePerFrameInfo();
  virtual int32_t exif_clearPerFrameInfo();  // 140
  virtual int32_t exif_snapshotPerFrameInfo();
  virtual int32_t exif_updateFdafInfo();
  virtual void pl_resetStats();
  virtual int32_t pl_findPeak(int32_t idx, const int64_t* curve);
  virtual int32_t pl_getBestPos();  // 145
  virtual void pl_printLog(uint32_t mode);
  virtual int32_t ZE_CheckROICompCondition();
  virtual int64_t getRWValue(int32_t mode);
  virtual void findMaxMin();  // 149, the last

  int32_t clearAfDebugInfo();
  int32_t SaveAfCoreInfo(const char* prefix) override;
  // Frame count of a packed scene-monitor count word at this frame time.
  int32_t upDateCafCount(int32_t value, int32_t mode, int32_t frameTime, int32_t refTime);

 protected:
  // Hybrid parameters unpacked from the hybrid tuning block.
  struct AF_HB_PARAM_T {
    int32_t i4TrackW;
    int32_t i4TrackH;
    int32_t i4SubWinX;
    int32_t i4SubWinY;
    int32_t i4ExtPdX;
    int32_t i4ExtPdY;
    int32_t i4FsWinX;
    int32_t i4FsWinY;
    int32_t i4FsSmoothPeak;
    int32_t i4FsStep[2];
    int32_t i4FaceStep[2];
    int32_t i4TouchStep[2];
    int32_t i4FsSubWin;
    int32_t i4ConvTrigCnt[2];
    int32_t i4ConfCheckLow;
    int32_t i4MovTimeout;
    int32_t i4FsTimeout;
    int32_t i4MovCheckIso;
    int32_t i4ConfCheckMid;
    int32_t i4ConfCheckHigh;
    int32_t i4FsDamp;
    int32_t i4FsDirPre;
    int32_t i4FsLockAE;
    int32_t i4FsTimeOutCAF;
    int32_t i4MovTimeOutFs;
    int32_t i4MovLowConfBack;
    int32_t i4MovLimitInf;
    int32_t i4FsInterStep;
    int32_t i4SubStepCnt;
    int32_t i4MultiSrc[3][3];  // high, mid, low x (laser, stereo, PD)
    int32_t i4StableMask;
    int32_t i4StbCnt[5];       // FV, GS, GHist, ACCE, GYRO
    int32_t i4SStable;
    int32_t i4FsDirMode;
    int32_t i4FsFlat[2];
    int32_t i4PLFsLevel;
    int32_t i4PLGSumTH;
    int32_t i4PLSCntTH;
    int32_t i4PLSCntMin;
    int32_t i4PLSatHWTH;
    int32_t i4PLAbnormalGSumTH;
    int32_t i4PLAbnormalSCntTH;
    int32_t i4PLSample;
    int32_t i4FsVCurve[2];
    int32_t i4FsPreDirProbe;
    int32_t i4FsGyro;
    int32_t i4HbOnFlash;
    int32_t i4MidLowConf;
    int32_t i4FsStepW[8][3];   // normal, touch, face
    int32_t i4TrigStbCnt;
    int32_t i4MovWeak[2];
    int32_t i4ExtIsoThr;
    int32_t i4ExtFv[2];
    int32_t i4PdClassW[3];
    int32_t i4DynMergeSel[3];
  };

  // Face-AF parameters unpacked from the face-AF tuning block.
  struct AF_FDAF_PARAM_T {
    int32_t i4HybridMode;
    int32_t i4HybridConfLimit;
    int32_t i4FaceCount;
    int32_t i4Word[40];    // clipped copies of words 0..39
    int32_t i4Comp16[2];   // a, b
    int32_t i4Comp36[2];
    int32_t i4Comp41b;
    int32_t i4Comp42[2];
    int32_t i4Comp43[2];
    int32_t i4Comp44[2];
  };

  // Frames without coming closer, the reports within a code either way and
  // not moving towards the target, after which a wait takes the lens to have
  // stopped: above the longest run of such reports of a lens that still
  // travels at 1 code a frame, reports up to two frames late and is floored
  // to 4 codes, turning round included. A lens that keeps moving without
  // coming closer stops a wait after kLensRestlessFrames.
  static constexpr int32_t kLensStopFrames = 6;
  // Codes a report may be off the position the lens answered.
  static constexpr int32_t kLensReportError = 2;
  static constexpr int32_t kLensRestlessFrames = 30;
  enum LensWaitSite : int32_t {
    kLensWaitPrepare = 1,
    kLensWaitMZPrepare,
    kLensWaitBest,
    kLensWaitMZBest,
    kLensWaitHybrid,  // the hybrid move and tracking: one wait, the lens stops for both
    kLensWaitEnd,
    kLensWaitMZEnd,
    kLensWaitStep,    // a step of the contrast search: its sample waits for the lens
    kLensWaitFsStep,  // a step of the hybrid fine search, the same
    kLensWaitMZStep,  // a step of the multi-zone search, the same
  };
  // One wait for the lens to reach a position: the closest the reports have
  // come to it and the frames since they last came closer.
  struct AF_LENS_WAIT_T {
    int32_t i4Site;     // which wait (kLensWait...); 0 none
    int32_t i4Target;
    uint32_t u4Frame;   // frame of the last look
    int32_t i4Best;     // smallest distance so far
    int32_t i4Since;    // frames off the target since it last came closer
    int32_t i4Still;    // of those, frames with the reports within i4Lo..i4Hi
    int32_t i4Frames;   // frames waited
    int32_t i4Lo, i4Hi; // reports while still
    int32_t i4Last;     // the last report
    int32_t i4Stopped;  // the lens stopped off its target: the wait is over
  };

  // Local full-scan state of handleAF.
  struct AF_LOCAL_SCAN_T {
    int32_t i4Enable;
    int32_t i4Start;
    int32_t i4End;
    int32_t i4State;
    int32_t i4Wait;
    uint64_t u8BestFv;
    int32_t i4BestPos;
    int32_t i4SavedMode;
    AF_AREA_T sSavedArea[2];
  };

  void logCtrlErr(int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void initSourceParam(int32_t* blk, int src, HYBRID_SOURCE_CFG_T& cfg, AF_SCENEPARAMETERS_T& scene);
  void copyStatistics(const AF_INPUT_T& in);
  void writeMultiZoneRoi();
  void readHwTuneProperties();
  void hbInputPdWindows(const AF_INPUT_T& in);
  void hbInputPdGrid();
  void hbInputPdRegion();
  void hbStepBack(int32_t& cnt);
  void hbRecordStep(int32_t pos, int64_t a, int64_t b, bool tracking);
  int32_t hbHistoryTarget();
  void hbFallBackToContrast();
  int32_t hbWaitCount() const;
  // The focus-value sub-window is trusted: the statistics measure
  // sub-windows this frame (a region without them has none to read) and
  // the sub-window ISO limit is 0, or the ISO and saturation pass it.
  bool hbSubWinReliable();
  void hbFsStartWindow();
  int32_t hbFsPointLight(int32_t frame, int32_t cur, int32_t eqPos, int32_t fsStep, int32_t& kind);

  int32_t defaultRoi() const;
  // Step of the smallest white area or total area, whichever lies at the
  // lower lens position (white: which one it was).
  int32_t plBestStep(bool* white) const;
  // One value line of the peak refinement logs: values as percentages of
  // the centre value, or the "(0)" form when it is 0.
  void logRefineTriple(const char* head, const char* valueTag, const int64_t* v);
  // Debug entries of a finished multi-zone search: range selection, the
  // curves of the zones that peaked at the result, every zone's curves.
  void dumpMultiZoneSearch(int32_t zones);
  // With "debug.af.dumpdata" 4: every face sub-window's value at every step.
  void dumpWindowSteps();
  // Back-jump distance i (0..3) of the tuning. A distance below 0 reads as
  // 0: a negative one would class even a lens at its target as far off and
  // put the approach on the target's other side, never coming closer.
  int32_t backJumpDistance(int32_t i) const;
  // Offset of back-jump class k: the final offset for 0, else distance k - 1.
  int32_t backJumpOffset(int32_t k) const;
  // Step of the smooth final move of the video searches: the smooth-move
  // percentage of the search range; a negative percentage is no step.
  int64_t smoothMoveStep() const;
  // The position the lens was last sent by handleAF (the reported one
  // before the first frame): each frame's target starts there.
  int32_t heldLensPos() const;
  // handleAF hands its lens target to the caller.
  void markLensSent();
  // A wait for the lens to reach a fixed target is over: the lens reports
  // target, or it has stopped coming closer to it (then logged once, and
  // the caller goes on from where the lens reports). Frames in which the
  // lens reports the position it was sent do not count towards a stop.
  bool lensSettled(int32_t site, int32_t target);
  // The same for a target that may move every frame: the lens reports
  // within near of it, or it has stopped short of it. A target that moved
  // is measured afresh, so a lens that keeps following it has not stopped;
  // one that reaches it starts the next wait afresh.
  bool lensFollowed(int32_t site, int32_t target, int32_t near);
  // The wait of both.
  bool lensWait(int32_t site, int32_t target, int32_t near, bool follow);
  // A new search forgets the waits of the last one.
  void clearLensWait();
  // The approach to the prepare position keeps the target it chose while the
  // lens travels to it (true: send it again). A lens that stops off it goes
  // on as if it stood there (cur becomes the target): the next stage of the
  // approach, or the search when that was the last one. One that stands
  // where it was sent (the range may have clipped it) chooses the next step
  // there.
  bool approachTravelling(int32_t site, int32_t& cur, bool& reached);
  // The search sent the lens to the end of its table in its direction (lo or
  // hi, not a position the range clipped short of it) and the lens stopped
  // short of it.
  bool lensStoppedAtEnd(int32_t site, int32_t lo, int32_t hi);
  // The search sent the lens to the end of its table in its direction (lo
  // or hi, not a position the range clipped short of it).
  bool tableEndSent(int32_t lo, int32_t hi) const;
  // The sample of a search step (contrast, multi-zone or fine search) pairs
  // the frame's focus value with the position the lens reports, so it waits
  // until the lens stands at the step (lensStandsAt), or has stopped short of
  // it (the wait of site). A lens that stopped short of the last step and
  // has not moved since is not waited for again. The wait is looked at every
  // frame of the step.
  bool lensAtStep(int32_t site);
  // The lens has answered the target last handed out: it reports it (within
  // two codes), or its report has moved by as much as the target did (a lens
  // a few codes off), or it has moved and reports as in the frame before (it
  // stopped short), or it has not moved for kLensStopFrames frames (or kept
  // moving for kLensRestlessFrames). A report that lags the move has not.
  bool lensAnsweredSend() const;
  // Where the lens stands as far as the object can tell: where it was last
  // sent when it has answered that (it reports it within kLensReportError
  // codes, or its report has moved by as much as the target did and stands:
  // within kLensReportError codes of the frame before and no closer to the
  // target), else where it reports. The decisions that compare the lens
  // with a position the search sent, a table entry or a table end take this,
  // so that a lens whose report is a few codes off takes the branch an exact
  // one takes.
  int32_t lensStandsAt() const;
  // The report has moved since the last send by as much as the target did,
  // within kLensReportError codes.
  bool lensMovedAsSent() const;
  // Lens positions of the three contrast-search steps from first for the
  // peak fit: the reports, or, when the lens reported each step within two
  // codes of the same error (the median of the three), the positions the
  // steps were sent to moved by that error. A code of report noise, or a
  // late report of the step before, swaps steps a code apart.
  void searchFitPositions(int32_t first, double px[3]) const;
  // The frame counter counts 1 .. kFrameCountWrap - 1 and then 1 again; the
  // statistics come back tagged with it as their configuration number.
  static constexpr int32_t kFrameCountWrap = 9999;
  // Frames from b on to a on the frame counter's cycle: 0 .. 9997.
  static int32_t framesAhead(int32_t a, int32_t b);
  // The next value of a count of frames that runs for ever: past INT32_MAX
  // it goes on at 1.
  static int32_t countOn(int32_t n) { return n < INT32_MAX ? n + 1 : 1; }
  // Lens target of a hybrid step: one that stays where the lens reports
  // keeps the lens where it was sent. A target other than m_i4HbRestPos
  // clears m_i4HbRestTrip.
  void setHybridStep(int32_t next, int32_t cur);
  // The approach to the prepare position is over: the lens stands at it, or
  // where the final back-jump step (the final offset on either side) puts
  // it, each as the lens can reach it.
  bool prepareReached(int32_t cur) const;
  int32_t tblAt(int32_t idx) const;
  void clearCurveRecords();
  // Scene and face votes of a continuous driver, after the lock: a touch
  // area keeps them, a face in view without a face vote holds them, a face
  // vote becomes both.
  void sceneFaceVotes(int32_t face, int32_t& scene, int32_t& hybridVote);
  // A vote restarts the search: a face vote goes to Monitor, a histogram
  // change stops a search in progress.
  void restartOnVote(int32_t face, int32_t scene);
  // Outside the continuous modes: no votes, the detectors start over.
  void resetVotes();
  // Monitor right after initAF: the default ROI.
  void monitorDefaultRoi();
  // First words of a search set-up: hardware configuration, fresh curves.
  void beginSearchSetup();
  // The search is over: its mark from whether it found a peak, the state it
  // rests in (monitor or idle), the pair's flags and the hybrid result.
  void closeSearch(bool toMonitor);
  // A search without a focus table has no step to take: it ends where the
  // lens stands, without a peak, as a failed search ends.
  void endSearchWithoutTable();
  void logNextStatus() const;
  // The configured and the frame's zoom windows of a search set-up, logged
  // when on is non-zero.
  void logZoomWindows(int32_t on) const;
  // Working table: the fixed test table of "debug.af.scan" around centre;
  // the tuning table with the posture offset (returns the offset added to
  // its positions); the search range from its ends; its entries as debug
  // entries 90, each also logged with "debug.af.log.enable" when logEach.
  void fillScanTable(int32_t centre);
  int64_t fillTuningTable();
  void boundsFromTable();
  void appendTableDebug(bool logEach);
  int32_t decodeCount(int32_t value, int32_t mode) { return upDateCafCount(value, mode, m_i4FrameTime, m_sNVRAM.i4FrameTime); }
  bool windowSkipped(int32_t w) const;

  static int32_t hookTrigger(void* owner);
  static int32_t hookRunVideoAFC(void* owner);

  // 1. hybrid multi-window choice
  int32_t m_i4HbMultiWin{};
  // 2. parameter copy
  AF_PARAM_T m_sAFParam{};
  // 3. previous call time of handleAF
  int64_t m_i8PrevSec{};
  int64_t m_i8PrevUsec{};
  // 4. control words
  int32_t m_i4AFMark{};
  int32_t m_i4AFMarkWord[3]{};
  int32_t m_i4SearchWord[4]{};
  int32_t m_i4CafCtrl{};
  int32_t m_i4TrigMark{};
  int32_t m_i4LockFlag{};
  // 5. debug-record save area
  int32_t m_i4DbgCntSave{};
  AF_DEBUG_TAG_T m_sDbgBufSave[AF_DEBUG_TAG_SIZE]{};
  // 6. per-frame words
  int32_t m_i4SceneWordA{};
  int32_t m_i4SceneWordB{};
  int32_t m_i4CurBV{};
  int32_t m_i4OwnZoom[5]{};
  int32_t m_i4FrameTimeSum{};
  int32_t m_i4FrameTimeCnt{};
  int32_t m_i4WaitStable{};
  int32_t m_i4FlashWord{};
  int32_t m_i4DoneDelay{};
  int32_t m_i4CafIn[2]{};
  int32_t m_i4PrevPos{};
  int32_t m_i4StateAtStart{};
  int32_t m_i4StateAtEnd{};
  int32_t m_i4HoldCnt{};
  int32_t m_i4CafFrameCnt{};
  int32_t m_i4PreparePos{};
  // Target the approach to the prepare position chose, and the prepare
  // position it belongs to; held until the lens gets there or stops.
  int32_t m_i4ApproachPos{};
  int32_t m_i4ApproachFor{-1};
  int32_t m_i4SentPos{};    // lens target handleAF last handed out
  int32_t m_i4SentValid{};  // 0 until the first frame after initAF
  int32_t m_i4SentFrom{};   // the lens report of the frame m_i4SentPos was first handed out
  int32_t m_i4SentFromAim{};  // the target held before m_i4SentPos
  uint32_t m_u4SentFrame{};   // m_u4LensFrame of the frame m_i4SentPos was first handed out
  int32_t m_i4StepStop{-1};  // report at which the lens stopped short of the last step; -1 none
  int32_t m_i4SearchAim[AF_CURVE_MAX]{};  // where the contrast search sent the lens for each step
  uint32_t m_u4LensFrame{}; // handleAF calls, for the lens waits
  AF_LENS_WAIT_T m_sLensWait{};
  int32_t m_i4MonitorRoi[2]{};
  int32_t m_i4FocusRoi[2]{};
  int32_t m_i4HbRoi[2]{};
  int32_t m_i4OwnRoi[2]{};
  int32_t m_i4FsRecord{};
  int32_t m_i4DumpData{};
  int32_t m_i4ExpDiffSum{};
  int32_t m_i4ExpRef{};
  int32_t m_i4RoleLast{};
  // 7. AE block values
  uint32_t m_u4AEBlock[25]{};
  // 8. scene-change parameter words and table start words
  int32_t m_i4SceneParamWord[4]{};
  int32_t m_i4FirstStepDropPct{};
  int32_t m_i4ReverseStepPct{};
  int32_t m_i4FpsRemap{};
  int32_t m_i4StartBound{};
  int32_t m_i4DirSelect{};
  int32_t m_i4SdOn{};
  int32_t m_i4PdOn{};
  int32_t m_i4LdOn{};
  // 9. sensor device
  int32_t m_eSensorDev{};
  // 10. AF-flash decision
  int32_t m_i4FlashFvTh{};
  int32_t m_i4FlashIsoTh{};
  int32_t m_i4FlashResTbl[4]{};
  // 11. value-stability buffers
  int32_t m_i4VluStable[8]{};
  // 12. face-window state
  AREA_t m_sLastFaceArea[30]{};
  int32_t m_i4FaceCnt[4]{};
  int32_t m_i4FaceWinWord[2]{};
  int32_t m_i4FaceTrigCheck{};
  int32_t m_i4FaceChg[2]{};
  // 13. face-AF parameters
  AF_FDAF_PARAM_T m_sFdafParam{};
  int32_t m_i4FdFilterModeOwn{};
  // 14. hybrid control words
  AF_HB_PARAM_T m_sHbParam{};
  AF_SCENEPARAMETERS_T m_sScenePD{};
  AF_SCENEPARAMETERS_T m_sSceneLD{};
  AF_SCENEPARAMETERS_T m_sSceneSD{};
  int32_t m_i4SrcSceneWord[3][3]{};  // per source: conf thr, word 27, word 28
  int32_t m_i4PdMergeSel{};
  int32_t m_i4LdInfDist{};
  // 15. debug-record rings
  int32_t m_i4SearchFrameCnt{};
  int32_t m_i4PerFrameIdx{};
  int32_t m_i4SnapshotCnt{};
  // 16. working values of handleAF
  int32_t m_i4DbgWord{};
  int32_t m_i4MotorDisable{};
  AF_LOCAL_SCAN_T m_sLocalScan{};
  int32_t m_i4LowLight{};
  int32_t m_i4LowLightFrameThr{};
  int32_t m_i4LastTrigProp{};
  int32_t m_i4LastInfProp{};
  int32_t m_i4DbgFrameProp{};
  int32_t m_i4DbgScanProp{};
  // 17. multi-zone ROI words
  int32_t m_i4MZRoiWord[4]{};
  AREA_t m_sMZZoneRoi[AF_MULWIN_MAX]{};
  // 18. configuration words
  int32_t m_i4FlatFVThr{};
  int32_t m_i4FlatFVActiveIdx{};
  int32_t m_i4SkySceneAngle{};
  int32_t m_i4SkySceneLV{};
  int32_t m_i4NightScenceLV{};
  int32_t m_i4CAFWinFVextISO{};
  int32_t m_i4CAFWinFVextW{};
  int32_t m_i4CAFWinFVextH{};
  int32_t m_i4MZTolerance[2]{};
  int32_t m_i4MZSaturation{};
  int32_t m_i4MZStartOffset{};
  // 19. manual focus and full scan
  int32_t m_i4MFBackCnt{};
  int32_t m_i4FsStep{};
  int32_t m_i4FsWinPos[3]{};
  int64_t m_i8FsWinVal[3]{};
  int32_t m_i4FsBestPos[3]{};
  int64_t m_i8FsBestVal[3]{};
  int64_t m_i8FsValByPos[1024]{};
  // 20. focus table and calibration words
  int32_t m_i4OtpMidPos{};
  int32_t m_i4ThermalOffset{};
  int32_t m_i4ThermalOffsetApplied{};
  int32_t m_i4OtpFlag{};
  int32_t m_i4SyncInf{};
  int32_t m_i4SyncMac{};
  int32_t m_i4SyncMid{};
  // 21. continuous-focus words
  int32_t m_i4TblLeftPos{};
  int32_t m_i4TblRightPos{};
  int32_t m_i4TblRevDist{};
  int32_t m_i4PrepareLV{};
  int32_t m_i4BackJumpIdx{};
  int32_t m_i4TargetPos{};
  int32_t m_i4FinalPos{};
  int32_t m_i4WaitStableCnt{};
  int32_t m_i4DoneDelayCnt{};
  int32_t m_i4MZTotIdx{};
  int32_t m_i4IsHybridAF{};
  int32_t m_i4LastSceneChg{};
  int32_t m_i4SearchDone{};
  int32_t m_i4SearchFvConf{};
  int32_t m_i4PrevVafcState{};
  int32_t m_i4FaceAFOn{};
  int32_t m_i4FaceChosenIdx[2]{};  // face curve maximum and minimum of a multi-zone step
  int32_t m_i4PLBestIdx{};   // step of the smallest point-light measure of the search
  int32_t m_i4PLContrast{};
  int32_t m_i4PLSkip{};      // point-light statistics skipped for the rest of the search
  int32_t m_i4PLRefPos{};    // point-light reference (far) position of the search
  int32_t m_i4ZECompWord{};
  int32_t m_i4ContrastFallback{};
  uint8_t m_u1FaceSubBlkMap[6][6]{};
  int32_t m_i4FirstCfgNum{};
  // 22. scene-change monitor
  struct AF_SCENE_THR_T {
    int64_t i8Reliable;
    int32_t i4GsChgPct, i4GsChgCnt, i4GsStbPct, i4GsStbCnt, i4ExpNorm;
    int32_t i4FvChgLow, i4FvChgHigh, i4FvChgCnt, i4FvStbPct, i4FvStbCnt;
    int32_t i4HistChgThr, i4HistChgCnt, i4HistStbThr, i4HistStbCnt;
    int32_t i4FlatDev, i4Flat[3];
    int32_t i4FvSum, i4ExpDet;
  };
  int32_t m_i4SceneLevel{};
  AF_SCENEPARAMETERS_T m_sSceneGyro{};
  AF_SCENEPARAMETERS_T m_sSceneAcce{};
  AF_SCENEPARAMETERS_T m_sScene3{};
  AF_SCENE_THR_T m_sSceneThr{};
  int64_t m_i8FvSumLast{};  // last frame's focus-value sum of the scene windows
  int32_t m_i4SceneWord4076{};
  uint32_t m_u4SceneStbMask{};
  int32_t m_i4Votes[11]{};  // stable/change of gyro, acce, hist, colour, FV; long FV stability
  AF_SCENECHANGE_T m_sGyroChg{};
  AF_SCENESTABLE_T m_sGyroStb{};
  AF_SCENESTABLE_T m_sAcceStb[3]{};
  AF_SCENECHANGE_T m_sAcceChg[3]{};
  int64_t m_i8AcceRef[3]{AF_MISSING_REF, AF_MISSING_REF, AF_MISSING_REF};
  AF_SCENECHANGE_T m_sPdChg{};
  AF_SCENESTABLE_T m_sPdStb{};
  int32_t m_i4PdRefPos{AF_MISSING_REF};
  AF_SCENECHANGE_T m_sLdChg{};
  AF_SCENECHANGE_T m_sLdConfChg{};
  AF_SCENESTABLE_T m_sLdStb{};
  int32_t m_i4LdRefTarget{AF_MISSING_REF};
  int32_t m_i4LdRefConf{AF_MISSING_REF};
  AF_SCENECHANGE_T m_sSdChg{};
  int32_t m_i4SdRefPos{AF_MISSING_REF};
  AF_SCENESTABLE_T m_sCusGyroStb{};
  AF_SCENESTABLE_T m_sCusAcceStb{};
  int32_t m_i4SceneCus1Stb{};
  int32_t m_i4HistChgCnt{};
  int32_t m_i4HistStbCnt{};
  int64_t m_i8WinRef[4][AF_SCEWIN_MAX]{};
  int64_t m_i8WinLast[4][AF_SCEWIN_MAX]{};
  int32_t m_i4GsStbCnt{};
  int32_t m_i4GsChgCnt{};
  int32_t m_i4FvStbCnt{};
  int32_t m_i4FvChgCnt{};
  int32_t m_i4HbPdChg{}, m_i4HbPdStb{1}, m_i4HbLdChg{}, m_i4HbLdStb{1}, m_i4HbSdChg{}, m_i4HbSdStb{1};
  int32_t m_i4ExpUnit{1};
  int32_t m_i4BvReset{};
  int32_t m_i4LdRangeLimit{};
  int32_t m_i4SdStatus{-1};
  int64_t m_i8VluHist[50]{};
  int32_t m_i4VluCnt{};
  int32_t m_i4MZZoneMark[AF_MULWIN_MAX]{};
  // 23. debug-record rings
  AF_FRAME_EXIF_DATA_T m_sExifSearch[kExifRing]{};
  AF_FRAME_EXIF_DATA_T m_sExifPerFrame[kExifRing]{};
  AF_FRAME_EXIF_DATA_T m_sExifSnapshot[kExifRing]{};
  AF_FRAME_EXIF_DATA_T m_sExifCurrent{};
  int32_t m_i4FaceHybrid{};
  // 24. face-window state
  struct AF_FACE_SET_T {
    int32_t i4ChgMode, i4ChgPct, i4ChgCnt, i4ChgMin, i4StbMode, i4StbPct, i4StbPct2, i4StbCnt, i4StbMin, i4BrkCnt;
  };
  int32_t m_i4FdKeepCnt{};
  int32_t m_i4FdNewCnt{};
  AF_AREA_T m_sFdSaved{};
  AREA_t m_sFdWin{};
  AF_AREA_T m_sFdCur{};
  AF_AREA_T m_sFdRef{};
  int32_t m_i4FdTrigState{};
  int32_t m_i4FdState2Cnt{};
  int32_t m_i4FdWeight{};
  int32_t m_i4FdKLimit{};
  int32_t m_i4FdDLimit{};
  int32_t m_i4FdNLimit{};
  int32_t m_i4FdDCnt{};
  int32_t m_i4FdNCnt{};
  int32_t m_i4FdKCnt{};
  int32_t m_i4FdTrigByCmd{};
  int32_t m_i4FdTracking{};
  int32_t m_i4FdShortStb{};
  AF_FACE_SET_T m_sFdSet[2]{};
  AF_AREA_T m_sFdSyncCopy{};
  // 25. phase-detection focus windows
  static constexpr int32_t kFvSubWinMax = 25;
  AFPD_BLOCK_ROI_t m_sHbFvSubWin[kFvSubWinMax]{};
  int32_t m_i4HbFvExtPct[2]{};
  // 26. hybrid input and update checks
  int32_t m_i4HbSelOut[4]{0, 0, 0, -1};  // select: target, confidence, phase value, window
  int32_t m_i4HbMrgOut[4]{0, 0, 0, -1};  // merge: target, confidence, phase value, window
  int32_t m_i4HbPrevAcc[3]{};
  int32_t m_i4HbCurAcc[3]{};
  int32_t m_i4HbFocusRect[5]{};
  int32_t m_i4HbFsWin[5]{};
  int32_t m_i4HbConfFloor{};
  int32_t m_i4HbDynChgCnt{};
  int32_t m_i4HbHwWaitCnt{};
  int32_t m_i4HbOutPos{};
  int32_t m_i4HbModeIn{};
  int32_t m_i4MZIsRelieable{};
  int32_t m_i4HbFsKeep{};
  int32_t m_i4HbFsResult{};
  // 1 once the move handed the search back to tracking with the lens at
  // rest, until a hybrid step sends the lens anywhere but m_i4HbRestPos, the
  // target it held then (or a new hybrid search starts).
  int32_t m_i4HbRestTrip{};
  int32_t m_i4HbRestPos{};
  int32_t m_eHbTrkStatus{};
  int32_t m_i4HbSmoothNext{};
  int32_t m_i4HbScStableCnt{};
  int32_t m_i4HbScStableThr{};
  int32_t m_i4HbTrigStable{};
  int32_t m_i4HbProbeGate{};
  int32_t m_i4PLPeakAtEnd{};
  AF_FDLM_EXTRACT_T m_sFdLmCtl{};  // face windows of the hybrid fine search  // no scene-monitor input raises it yet
};

// One object per sensor device value.
template <NSIspTuning::ESensorDev_T N>
class AfAlgoDev : public AfcAlgo {
 public:
  AfAlgoDev() : AfcAlgo(N) {}
  ~AfAlgoDev() override {}
};

}  // namespace NS3A
