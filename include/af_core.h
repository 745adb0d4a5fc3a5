// Autofocus records shared by the autofocus core, the autofocus object and
// the camera service: per-frame input and output, focus areas, tuning,
// statistics configuration and dual-camera synchronisation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "af_debug_info.h"

// One rectangle with an information word (statistics-image coordinates).
typedef struct {
  int32_t i4X;
  int32_t i4Y;
  int32_t i4W;
  int32_t i4H;
  int32_t i4Info;
} AREA_t;

// A focus-area set: a count and the first area with its face landmarks.
typedef struct {
  int32_t i4Count;       // number of valid areas; 0 = none
  int32_t i4Kind;        // selects the face parameter set; carried unchanged
  AREA_t sRect;          // first area
  int32_t i4Rsv0;
  int32_t i4Extra;       // extra word of the first face
  int32_t i4Rsv1[2];
  int32_t i4LeftEye[4];  // (x, y), (x, y)
  int32_t i4RightEye[4];
  int32_t i4Mouth[4];
  int32_t i4Cv;          // landmark confidence
  int32_t i4Rop;         // out-of-plane rotation
  int32_t i4Rip;         // in-plane rotation
  int32_t i4FaceWord[2];
  float f4Score[2];
} AF_AREA_T;

// One phase-detection window result as copied in by the camera service.
typedef struct {
  int32_t i4Type;
  int32_t i4X;
  int32_t i4Y;
  int32_t i4W;
  int32_t i4H;
  int32_t i4Word;
  uint16_t u2Target;  // lens target ("dac")
  uint16_t u2Conf;    // confidence 0..100
  int32_t i4Value;    // phase value
  int32_t i4Word2;    // percentage lowering the confidence in the merge
} AFPD_BLOCK_T;

// One focus window handed to phase detection.
typedef struct {
  int32_t i4Type;
  int32_t i4X;
  int32_t i4Y;
  int32_t i4W;
  int32_t i4H;
  int32_t i4Info;
} AFPD_BLOCK_ROI_t;

// One block of the hardware focus statistics (40 bytes, little-endian).
typedef struct {
  uint32_t u4Fv0;
  uint32_t u4Fv1;
  uint32_t u4Fv2;
  uint32_t u4GSum;
  uint32_t u4FvW;
  uint16_t u2Aux0;
  uint16_t u2Aux1;
  uint32_t u4RSum;
  uint32_t u4BSum;
  uint16_t u2Rsv0;
  uint16_t u2Rsv1;
  uint32_t u4SCnt;
} AF_BLOCK_STAT_T;

#define AF_STAT_MAX_X 128
#define AF_STAT_MAX_Y 128
#define AF_STAT_MAX_STRIDE 129
#define AF_STAT_MAX_BLOCKS 16384
#define AF_PD_WIN_MAX 64
#define AF_ROI_LIST_MAX 256

// Focus modes; any other 32-bit value is stored and reported as invalid.
typedef enum : int32_t {
  LIB3A_AF_MODE_OFF = 0,
  LIB3A_AF_MODE_AFS = 1,
  LIB3A_AF_MODE_AFC = 2,
  LIB3A_AF_MODE_AFC_VIDEO = 3,
  LIB3A_AF_MODE_MACRO = 4,
  LIB3A_AF_MODE_INFINITY = 5,
  LIB3A_AF_MODE_MF = 6,
  LIB3A_AF_MODE_CALIBRATION = 7,
  LIB3A_AF_MODE_FULLSCAN = 8,
  LIB3A_AF_MODE_AFC_ALIAS = 9,
  LIB3A_AF_MODE_ADVFULLSCAN = 10,
  LIB3A_AF_MODE_TEMP_CALI = 11,  // thermal calibration: one device at a time (af_algo.h)
} LIBSOL_AF_MODE_T;

// Statistics configuration exchanged with the camera service (576 bytes).
typedef struct {
  int32_t i4ConfigNum;      // frame number of the configuration
  int32_t i4AFExtMode;      // extended statistics mode
  int32_t i4Rsv0[2];
  int32_t i4RoiX;           // 16
  int32_t i4RoiY;
  int32_t i4RoiW;
  int32_t i4RoiH;
  int32_t i4RoiInfo;        // 32
  int32_t i4BlkNumX;        // 36
  int32_t i4BlkNumY;        // 40
  int32_t i4Rsv1;
  int32_t i4GMR[7];         // 48
  int32_t i4Rsv2;
  int32_t i4BlkModeH;       // 80
  int32_t i4BlkModeV;       // 84
  int32_t i4Rsv3[4];
  int32_t i4HwTh[3];        // 104
  int32_t i4GSatTh;         // 116
  int32_t i4Rsv4[12];
  int32_t i4FilterCoef[12]; // 168
  int32_t i4Rsv5[16];
  int32_t i4WFV[4];         // 280
  int32_t i4Rsv6[70];
} AF_CONFIG_T;

// Per-frame autofocus input.
typedef struct {
  int32_t i4FirstStart;
  int32_t i4Rsv0[2];
  int32_t i4MultiZoneEnable;
  int32_t i4IsAEStable;
  int32_t i4DeltaBV;
  int32_t i4SceneWordA;
  int32_t i4SceneWordB;
  int32_t i4CurBV;
  int32_t i4Rsv1;
  int32_t i4CafWord[2];
  int32_t i4ISO;
  int32_t i4LV;
  int32_t i4Shutter;
  int32_t i4FullScanStep;   // step in the low 16 bits, wait frames in the high 16 bits
  int32_t i4IsFlashOn;
  int32_t i4Rsv2[2];
  // The position the lens reports for the position it was last sent (the
  // last output's lens target). Each frame's target starts at the position
  // last sent, not at this one, so a report that differs (late, a few codes
  // off, quantised, noisy, a stuck actuator) does not move the lens; the
  // first frame after initAF starts at this one, which moves a lens whose
  // report is off by that much. The lens stands where it was last sent once
  // it has answered it: it reports it within two codes, or its report has
  // moved by as much as the target did and stands (within two codes of the
  // frame before and no closer to the target); else it stands where it
  // reports. Focus samples are paired with this report, so a step of a
  // contrast search (single- or multi-zone) or of the hybrid fine search
  // takes its sample only once the lens stands at the step, or has stopped
  // short of it as below; a lens that stopped short of the last step and has
  // not moved since is not waited for again. The searches' decisions against
  // a position they sent, a table entry or a table end (the search start and
  // the approach to it, the turn and the stops at the table ends, the
  // multi-zone table-start and table-end tests, an edge peak, the final
  // move) take the lens where it stands, so a lens whose report is a code or
  // two off takes the branch an exact lens takes and ends where it ends,
  // moved by what its report adds: within 4 codes of the exact lens's end in
  // 98 % or more of 3000 drawn contrast-search scenes where that ends
  // focused (af/bench/af_lens_measure). A lens that reports a frame or two
  // late or takes frames to get there thus ends on the peak (with what its
  // report adds) as one that reports at once does, a step taking the frames
  // until it reports the step; the frames waited count towards no frame
  // limit of the fine search. The waits take a lens that moves a code a
  // frame or more and whose report follows it: at 1 and 2 codes a frame a lens
  // reporting a code high ends where the exact lens ends in 98 % of 600
  // drawn scenes (af_lens_measure with AF_MEASURE_SPEED). A report quantised
  // to q codes stands still while the lens travels less than q codes a frame
  // and is taken for a lens that stands: rounded to even it needs 2 codes a
  // frame (73 % at 1, 99 % at 2), floored to 4 it needs 3 (74 % at 1, 76 % at
  // 2, 96 % at 3). The contrast search's peak fit places three steps that
  // the lens reported within two codes of one error (their median) at the
  // positions they were sent to, moved by that error, so report noise on
  // table steps a code or two apart does not swap them; three steps at two
  // positions (the lens range clipped two to one place) have no vertex, and
  // the best step's position stands. A search that waits for the
  // lens to reach a position waits until it reports that position, clipped
  // to this frame's lens range, or until the lens has stopped coming closer
  // to it: 6 frames with no closer report, the reports within one code
  // either way and not moving towards it, or 30 frames with no closer
  // report; frames in which the lens reports the position it was last sent
  // do not count. It then goes on from the reported position, and a debug
  // line ("[LensWait]") names the wait. Phase-detection moves and tracking
  // follow a target that may move every frame: a lens that keeps following
  // it has not stopped. Phase detection measures against this report, so
  // tracking that takes the target of every frame (update per time, i4PdParam
  // words 9 and 10) takes a new one only once the lens has answered its last
  // step: it reports it (within two codes), its report has moved by as much
  // (a lens a few codes off), or it has moved and reports as in the frame
  // before (so a lens that travels a code or two a frame counts as answered
  // while it travels), or has not moved for 6 frames (30 while it keeps
  // moving); a lens that reports a frame or two late tracks a step every two
  // or three frames instead of swinging across the range. Converged tracking
  // takes this report as the best position and the search ends by sending
  // the lens there: a lens whose report is k codes high, led by phase
  // detection (which measures against the report) k codes past the subject,
  // ends 2k codes past it (2 codes high: 274 against a subject at 270),
  // reported focused; with a tracking convergence below k codes tracking
  // does not converge and hands the search to the move and fine search.
  int32_t i4CurPos;
  int32_t i4LensUpper;      // highest lens position allowed; every target is clipped to it
  int32_t i4LensLower;      // lowest lens position allowed (the upper bound wins when they cross)
  int32_t i4LensWord[3];
  int32_t i4LdConf;
  int32_t i4LdDac;
  int32_t i4LdDist;
  int32_t i4LdRsv[3];
  int32_t i4ZoomWin[5];     // x, y, w, h, further word
  int32_t i4HybridMode;
  int32_t i4P1Num;
  uint16_t u2SdDac;
  uint16_t u2SdConf;
  int32_t i4SdDepth;
  int32_t i4PdValid;
  int32_t i4PdRsv;
  int32_t i4PdUpdate;
  int32_t i4PdWinNum;
  AFPD_BLOCK_T sPdWin[AF_PD_WIN_MAX];
  AF_AREA_T sAFArea;
  int32_t i4TgW;
  int32_t i4TgH;
  int32_t i4HwW;
  int32_t i4HwH;
  uint32_t u4StatBlkNumX;   // at most 128
  uint32_t u4StatBlkNumY;   // at most 128
  uint32_t u4StatStride;    // at most 129
  uint32_t u4StatBlkW;      // block width in pixels
  uint32_t u4StatBlkH;      // block height in pixels
  const AF_BLOCK_STAT_T* pStat;  // rows x stride records; read during handleAF only
  int32_t i4StatExtMode;
  int32_t i4StatCfgNum;
  int32_t i4StatValid;
  int32_t i4Tmpv;
  int32_t i4Rsv3;
  int32_t i4DirWord;
  int32_t i4ExtMode;
  int32_t i4Rsv4;
  uint64_t u8TS_AFDone;
  uint64_t u8TS_MLStart;
  int32_t i4PixelInLine;
  int32_t i4PixelClk;
} AF_INPUT_T;

// Per-frame autofocus output.
typedef struct {
  int32_t i4IsAfSearch;
  int32_t i4IsFocused;
  int32_t i4ROISel;
  int32_t i4IsSelROI;
  int32_t i4BestPos;
  int32_t i4LensTarget;
  int32_t i4FDStatus;
  int32_t i4Rsv0;
  int64_t i8FocusValue;
  uint8_t u1IsL;
  uint8_t u1IsQ;
  uint8_t u1IsV;
  uint8_t u1Spare;
  uint16_t u2AfDac;
  uint16_t u2AfConf;
  int32_t i4QNum;
  int32_t i4ClrWord[4];
  int32_t i4ClrWord2;
  int32_t i4Rsv1;
  int32_t i4StartConf;
  AF_CONFIG_T sAFStatConfig;
  int32_t i4ROINum;
  AREA_t sROI[AF_ROI_LIST_MAX];
  int32_t i4SceneChgResult;
  int32_t i4SceneChgFlag;
  int32_t i4HybridResult;
  int32_t i4SceneState;
  int32_t i4TermalPos;
  int32_t i4PostureDac;
  int32_t i4FollowerWord;
  int32_t i4Rsv2[5];
  int32_t i4DafState;
  int32_t i4SearchWord;
  int32_t i4SearchLow;
  int32_t i4SearchHigh;
  int32_t i4Rsv3[3];
} AF_OUTPUT_T;

// Parameter record of setAFParam; only word 0 is interpreted.
typedef struct {
  int32_t i4PLStepSwitch;
  int32_t i4Rsv[48];
} AF_PARAM_T;

// Focus table and search words: the first 184 bytes of the tuning record.
typedef struct {
  int32_t i4NormalNum;  // number of table entries; 0 = no table: a contrast search ends at once, unfocused
  int32_t i4Rsv0;
  int32_t i4InfIdx;
  int32_t i4MacroTail;
  int32_t i4Pos[30];
} AF_TABLE_T;

typedef struct {
  int32_t i4Offset;
  AF_TABLE_T sTABLE;
  int32_t i4BaseRatioMain;
  int32_t i4BaseRatioSub;
  int32_t i4AFC_FAIL_CNT;
  int32_t i4FAIL_POS;
  int32_t i4Rsv0;
  int32_t i4SearchWord[5];  // words 1..4 are the lens-move thresholds t1..t4
  int32_t i4Rsv1;
} NVRAM_AF_COEF;

// Statistics-hardware tuning: the 452 bytes after NVRAM_AF_COEF.
typedef struct {
  int32_t i4ISONum;
  int32_t i4ISO[8];
  int32_t i4GMR[7][8];
  int32_t i4MinThFv1[8];
  int32_t i4HwThFv1[8];
  int32_t i4Rsv0[16];
  int32_t i4MinTh[8];
  int32_t i4HwTh[8];
} NVRAM_AF_THRES;

#define AF_SCENE_MONITOR_WORDS 17

// Autofocus tuning record (10,216 bytes, a stored format).
typedef struct {
  NVRAM_AF_COEF sAF_Coef;                                    // 0
  NVRAM_AF_THRES sAF_TH;                                     // 184
  int32_t i4Rsv636;
  int32_t i4StatGain;                                        // 640
  // Low-light limit: a contrast search in a scene whose LV is below it ends
  // at its first step, a table step from where it started, not focused.
  // With the phase-detection scene monitor on (i4PdParam word 21) the
  // monitor starts such a search again while phase detection sees the
  // subject farther than its change threshold: the lens gets a table step
  // closer each time and stays, not focused, once within the threshold. The
  // search starts and ends where the lens stands (i4CurPos), so a lens whose
  // report is a few codes off goes the same way.
  int32_t i4LV_THRES;
  int32_t i4InfPos;
  int32_t i4FrameTime;                                       // 652
  int32_t i4BackJump0;
  int32_t i4BackJump[4];  // back-jump distances in codes; below 0 read as 0
  int32_t i4Rsv676;
  int32_t i4SmoothMovePct;  // 680: smooth final move of the video searches, percent of the search range a
                            // frame; 0 or below: straight to the best position
  int32_t i4PercentW;
  int32_t i4PercentH;
  int32_t i4Rsv692[5];
  int32_t i4FvStableThr[2];                                  // 712
  int32_t i4StableWaitCnt[2];
  int32_t i4Rsv728[8];
  int32_t i4FD_NONE_CNT;                                     // 760
  int32_t i4LeftSearchEnable;
  int32_t i4LeftJumpStep;
  int32_t i4Rsv772;
  int32_t i4AfDoneDelay;                                     // 776
  int32_t i4Rsv780[2];
  int32_t i4PostureComp;                                     // 788
  int32_t i4SceneMonitorLevel;
  int32_t i4SceneMon3[AF_SCENE_MONITOR_WORDS];               // 796
  int32_t i4Rsv864[34];
  int32_t i4SceneMonGyro[AF_SCENE_MONITOR_WORDS];            // 1000
  int32_t i4SceneMonAcce[AF_SCENE_MONITOR_WORDS];            // 1068
  int32_t i4FvExtractEnable;                                 // 1136
  int32_t i4FvExtractThr;
  int32_t i4DampingCompEnable;
  int32_t i4Rsv1148[15];
  int32_t i4DirSelectEnable;                                 // 1208
  int32_t i4InfDir;
  int32_t i4MidDir;
  int32_t i4MacDir;
  int32_t i4RatioInf;
  int32_t i4RatioMac;
  int32_t i4StartBoundEnable;                                // 1232
  int32_t i4StartCamCAF;
  int32_t i4StartCamTAF;
  int32_t i4FpsRemapTblEnable;                               // 1244
  int32_t i4FpsThres[2];
  int32_t i4TableClipPt[2];
  int32_t i4TableRemapPt[2];
  int32_t i4Rsv1272[600];
  int32_t i4InClineEnable;                                   // 3672
  int32_t i4Rsv3676;
  int32_t i4StableWaitTimeout;                               // 3680
  int32_t i4Rsv3684[2];
  int32_t i4FlatFVThr;                                       // 3692
  int32_t i4FlatFVActiveIdx;
  int32_t i4Rsv3700[5];
  int32_t i4SkySceneAngle;                                   // 3720
  int32_t i4SkySceneLV;
  int32_t i4NightScenceLV;
  int32_t i4CAFWinFVextISO;                                  // 3732
  int32_t i4CAFWinFVextW;
  int32_t i4CAFWinFVextH;
  int32_t i4Rsv3744[12];
  int32_t i4DynThWord[5];                                    // 3792
  int32_t i4Rsv3812[65];
  int32_t i4SceneDet[50];                                    // 4072
  int32_t i4FirstStepDropPct;                                // 4272
  int32_t i4ReverseStepPct;
  int32_t i4ExpDetSwitch;
  int32_t i4Rsv4284[11];
  int32_t i4PLTune[63];                                      // 4328
  int32_t i4Rsv4580;
  int32_t i4HybridParam[128];                                // 4584
  int32_t i4PdParam[64];                                     // 5096
  int32_t i4LdParam[64];                                     // 5352
  int32_t i4SdParam[64];                                     // 5608
  int32_t i4FdafParam[64];                                   // 5864
  int32_t i4Rsv6120[64];
  int32_t i4MZParam[60];                                     // 6376
  int32_t i4Rsv6616[4];
  int32_t i4ThermalCtrl;                                     // 6632
  int32_t i4ThermalSlope;
  int32_t i4ThermalIntercept;
  int32_t i4ThermalTempLow;
  int32_t i4ThermalTempHigh;
  int32_t i4ThermalGain;
  int32_t i4Rsv6656[4];
  int32_t i4ThermalOffsetUpper;                              // 6672
  int32_t i4ThermalOffsetLower;
  int32_t i4ThermalTempMin;
  int32_t i4Rsv6684[51];
  int32_t i4ZEEnable;                                        // 6888
  int32_t i4ZEExtract;
  int32_t i4ZEScale[3];
  int32_t i4ZEScaleNum;                                      // 6908
  int32_t i4Rsv6912[58];
  int32_t i4SyncWord;                                        // 7144
  int32_t i4Rsv7148[19];
  int32_t i4SyncParamVer;                                    // 7224
  int32_t i4Rsv7228[79];
  int32_t i4FollowStartShift;                                // 7544
  int32_t i4FollowStepNum;
  int32_t i4FollowStepSize;
  int32_t i4MonitorFaceSwitch;
  int32_t i4Rsv7560[408];
  int32_t i4TuningVersion;                                   // 9192
  int32_t i4Rsv9196[255];
} AF_NVRAM_T;

// Indices inside the blocks of AF_NVRAM_T.
// Phase-detection scene words 21 to 25 (enable, change count, change
// threshold, stable count, stable threshold): the change test compares the
// phase-detection target with the lens's report, so a change threshold
// (word 23, codes) below the report's offset from where the lens stands
// counts every frame as a change and starts the search again and again.
#define AF_PD_WORD_PLSRC0 18
#define AF_PD_WORD_PLSRC1 19
// Multi-zone tune words (AF_MZ_WORD_TUNE + k): a stop threshold (k = 0, 1,
// 5, 6, 8, 9) of 100 % or more lets no stop rule fire while it applies, and
// steps before evaluation (k = 19) beyond the focus table judge no zone; the
// search then sweeps the table until the direction-change limit
// (i4AFC_FAIL_CNT) ends it at the fail position (unless the low-light stop
// ends it first), each pass taking the table's steps times the frames a step
// waits for the lens.
#define AF_MZ_WORD_TUNE 2      // 24 words
#define AF_MZ_WORD_0 26
#define AF_MZ_WORD_RANGE 27
#define AF_MZ_WORD_TOL_LOW 28
#define AF_MZ_WORD_TOL_HIGH 29
#define AF_MZ_WORD_DEBUG 48
#define AF_MZ_WORD_SATURATION 49
#define AF_MZ_WORD_START_OFFSET 50
#define AF_MZ_WORD_2 51
#define AF_MZ_WORD_3 52
#define AF_FDAF_WORD_EXTMODE 6
#define AF_FDAF_WORD_EXTPARAM 7
#define AF_FDAF_WORD_LMEXTRATIO 8
#define AF_FDAF_WORD_FDEXTRATIO 9
#define AF_FDAF_WORD_LMTHR 10
// Words of i4SceneDet (byte offset in the record) that the scene-change
// monitor reads. A "count" pair is the normal-light value and, in the next
// word, the one used while the frame time is above the frame-time threshold.
// Focus values are per scene window, in the statistics' own units.
#define AF_SCENE_WORD_RELIABLE 0       // 4072: focus value; at or below it a window compares by difference
#define AF_SCENE_WORD_4076 1           // 4076: copied and logged only
#define AF_SCENE_WORD_FRAMETIME_THR 2  // 4080: ms; a longer frame time selects the low-light counts
#define AF_SCENE_WORD_GS_CHG 3         // 4084: mod 10000 percent of the reference green sum
#define AF_SCENE_WORD_GS_CHG_CNT 4     // 4088, 4092: changed frames the colour-sum change needs
#define AF_SCENE_WORD_GS_STB_PCT 6     // 4096: percent of the last green sum that still counts as stable
#define AF_SCENE_WORD_GS_STB_CNT 7     // 4100, 4104: stable frames in a row the colour sums need
#define AF_SCENE_WORD_FV_CHG_LOW 9     // 4108: percent, see below
#define AF_SCENE_WORD_FV_CHG_HIGH 10   // 4112: percent, see below
#define AF_SCENE_WORD_FV_CHG_CNT 11    // 4116, 4120: the change holds once more frames than this changed
#define AF_SCENE_WORD_FV_STB_PCT 13    // 4124: percent of the last focus value that still counts as stable
#define AF_SCENE_WORD_FV_STB_CNT 14    // 4128, 4132: stable once more frames in a row than this were stable
#define AF_SCENE_WORD_HIST_CHG_THR 31  // 4196: mod 10000, thousandths of histogram correlation
#define AF_SCENE_WORD_HIST_CHG_CNT 32  // 4200, 4204
#define AF_SCENE_WORD_HIST_STB_THR 34  // 4208: mod 10000 as 4196; / 10000 the flat deviation limit
#define AF_SCENE_WORD_HIST_STB_CNT 35  // 4212, 4216
#define AF_SCENE_WORD_FV_SUM 37        // 4220: 1 tests the sum of the windows' focus values for stability
#define AF_SCENE_WORD_LENS_COMP 38
#define AF_SCENE_WORD_LENS_TIME 39
#define AF_SCENE_WORD_FLAT_LEVELS 43   // 4244: packed flatness levels
// Focus-value change: a window whose focus value C fell from its reference
// R counts as changed when C x low / 100 < R, one that rose when
// R < C x high / 100; C = R never counts. A frame counts when over half the
// windows changed (any window in multi-zone mode), and the count builds up
// until the references are renewed: a still subject stays still only with
// the low percentage above 100 and the high one below 100, since at 100 or
// beyond every frame whose value moved by a code that way counts. Measured
// (AfSceneMonitor.DISABLED_SceneMonitorFigures, continuous search on a still
// subject for 4000 frames, tests' tuning with change and stable counts 2
// and stable percentage 10): with block focus values noisy by up to 1, 3, 5
// and 10 % the search restarts 100, 136, 85 and 132 times at low 80 or 100,
// 0, 0, 2 and 14 times at 101 and never at 105 to 150; 118, 126, 132 and
// 107 times at high 100 or 120, 0, 0, 0 and 2 times at 99 and never at 95
// or below. On an exact lens every low percentage (0 to 150) and high one
// settles after the first search.

// Dual-camera tuning, kept whole and returned by getPosRecBuf.
typedef struct {
  uint8_t u1Data[4104];
} DUALCAM_NVRAM_T;

// Dual-camera synchronisation record moved between two autofocus objects.
typedef struct {
  int32_t i4Word[84];
} AF_SyncInfo_T;

#ifdef __cplusplus
static_assert(sizeof(AREA_t) == 20, "AREA_t is five words");
static_assert(sizeof(AF_AREA_T) == 120, "AF_AREA_T is 30 words");
static_assert(offsetof(AF_AREA_T, i4Cv) == 92, "landmark confidence is word 24");
static_assert(sizeof(AFPD_BLOCK_T) == 36, "AFPD_BLOCK_T layout");
static_assert(sizeof(AF_BLOCK_STAT_T) == 40, "statistics block record is 40 bytes");
static_assert(offsetof(AF_BLOCK_STAT_T, u4SCnt) == 36, "statistics block layout");
static_assert(sizeof(AF_CONFIG_T) == 576, "AF_CONFIG_T is 576 bytes");
static_assert(offsetof(AF_CONFIG_T, i4BlkNumX) == 36, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4GMR) == 48, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4BlkModeH) == 80, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4HwTh) == 104, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4GSatTh) == 116, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4FilterCoef) == 168, "AF_CONFIG_T layout");
static_assert(offsetof(AF_CONFIG_T, i4WFV) == 280, "AF_CONFIG_T layout");
static_assert(offsetof(AF_INPUT_T, sPdWin) == 176, "AF_INPUT_T layout");
static_assert(offsetof(AF_INPUT_T, sAFArea) == 2480, "AF_INPUT_T layout");
static_assert(offsetof(AF_INPUT_T, pStat) == (sizeof(void*) == 8 ? 2640 : 2636), "AF_INPUT_T layout");
static_assert(sizeof(AF_INPUT_T) == (sizeof(void*) == 8 ? 2704 : 2696), "AF_INPUT_T size");
static_assert(offsetof(AF_OUTPUT_T, i8FocusValue) == 32, "AF_OUTPUT_T layout");
static_assert(offsetof(AF_OUTPUT_T, sAFStatConfig) == 80, "AF_OUTPUT_T layout");
static_assert(offsetof(AF_OUTPUT_T, sROI) == 660, "AF_OUTPUT_T layout");
static_assert(sizeof(AF_OUTPUT_T) == 5856, "AF_OUTPUT_T size");
static_assert(sizeof(AF_PARAM_T) == 196, "AF_PARAM_T is 49 words");
static_assert(sizeof(NVRAM_AF_COEF) == 184, "focus table copy is 184 bytes");
static_assert(offsetof(NVRAM_AF_COEF, i4SearchWord) == 160, "lens-move thresholds at 164..176");
static_assert(sizeof(NVRAM_AF_THRES) == 452, "statistics tuning copy is 452 bytes");
static_assert(offsetof(AF_NVRAM_T, i4StatGain) == 640, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FrameTime) == 652, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4PercentW) == 684, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FD_NONE_CNT) == 760, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4AfDoneDelay) == 776, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4PostureComp) == 788, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SceneMonGyro) == 1000, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FvExtractEnable) == 1136, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4DirSelectEnable) == 1208, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4TableRemapPt) == 1264, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4InClineEnable) == 3672, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FlatFVThr) == 3692, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SkySceneAngle) == 3720, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4DynThWord) == 3792, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SceneDet) == 4072, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FirstStepDropPct) == 4272, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4PLTune) == 4328, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4HybridParam) == 4584, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4PdParam) == 5096, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4LdParam) == 5352, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SdParam) == 5608, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FdafParam) == 5864, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4MZParam) == 6376, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4ThermalCtrl) == 6632, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4ThermalOffsetUpper) == 6672, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4ZEEnable) == 6888, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4ZEScaleNum) == 6908, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SyncWord) == 7144, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4SyncParamVer) == 7224, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4FollowStartShift) == 7544, "AF_NVRAM_T layout");
static_assert(offsetof(AF_NVRAM_T, i4TuningVersion) == 9192, "AF_NVRAM_T layout");
static_assert(sizeof(AF_NVRAM_T) == 10216, "AF_NVRAM_T is 10,216 bytes");
static_assert(sizeof(DUALCAM_NVRAM_T) == 4104, "DUALCAM_NVRAM_T is 4,104 bytes");
static_assert(sizeof(AF_SyncInfo_T) == 336, "AF_SyncInfo_T is 84 words");
#endif
