// Software detection driver: turns the application's records into the
// detection engine's, runs the two detection phases and the tracking frame,
// and carries the face-list operations between frames.
#pragma once

#include <cstdint>

#include "engine/fd_core.h"
#include "facedetect.h"
#include "tracking/ot_core.h"

#define SWFD_MAIN_TAG "SWFD_MAIN"

// Faces of a list: its face_num kept within 0..FACEDETECT_MAX_FACE_NUM.
inline int FdFaceCount(int32_t n) {
  return n < 0 ? 0 : (n > FACEDETECT_MAX_FACE_NUM ? FACEDETECT_MAX_FACE_NUM : n);
}

// Cost limit of the temporal matching.
constexpr int kFdMatchCostLimit = 1280;

// 1 software detection, 2 hardware-assisted detection, other values unknown.
enum SWFD_MAIN_DRV : uint32_t {};
constexpr SWFD_MAIN_DRV kSwFdDrvSoftware = static_cast<SWFD_MAIN_DRV>(1);
constexpr SWFD_MAIN_DRV kSwFdDrvHardware = static_cast<SWFD_MAIN_DRV>(2);
constexpr SWFD_MAIN_DRV kSwFdDrvUnknown = static_cast<SWFD_MAIN_DRV>(255);

// Settings the application hands the driver once.
struct FACEDETECT_INIT_DATA {
  uint16_t ImageSrcWidth;
  uint16_t ImageSrcHeight;
  uint16_t FDWidth;
  uint16_t FDHeight;
  uint16_t OTImageWidth;
  uint16_t OTImageHeight;
  uint8_t FDResized;  // FDWidth != OTImageWidth: face lists are rescaled for tracking
  uint8_t EngineFlag;
  uint8_t FDVersion;
  uint8_t EngineFlag2;  // non-zero: lock the tracking buffer around tracking
  uint8_t ModelVersion;
  uint8_t FDModel;
  uint8_t OTBndOverlap;
  uint8_t reserved0;
  uint32_t FDImageFormat;
  uint32_t FDImageFormat2;
  uint32_t CustomScaleNum;
  const uint32_t* ScaleWidths;
  const uint32_t* ScaleHeights;
  uint32_t ScaleStart;
  uint32_t ScaleEnd;
  uint32_t FDThreadNum;
  uint32_t FDThreshold;
  uint32_t DisLimit;
  uint32_t DecreaseStep;
  int32_t MajorFaceDecision;
  uint32_t EngineParam4;
  uint32_t EngineParam5;
  FD_OT_BUFFER_CALLBACK OtBufferLock;
  FD_OT_BUFFER_CALLBACK OtBufferUnlock;
  void* OtBufferCtx;
};

// Written by SWFDInit.
struct FACEDETECT_INIT_RESULT {
  uint32_t LevelWidth[FD_PYRAMID_LEVELS];
  uint32_t LevelHeight[FD_PYRAMID_LEVELS];
  uint32_t WorkingBufSize;
};

// The per-frame record of the driver.
struct FACEDETECT_MAIN_DATA {
  uint32_t FdMode;     // 0 full detection, 1 detection frame keeping the last search set-up, 2 tracking
  uint8_t* FdImage;    // detection image; below FD version 40 also the caller's level images, back to back
  uint8_t* FdImage2;   // detection image copied into FdImageCopy
  uint8_t* OtImage;    // tracking image (YUYV)
  uint32_t EngineParam0;
  uint32_t EngineParam1;
  uint32_t EngineParam2;
  uint32_t EngineParam3;
  uint8_t* FdImageCopy;      // engine working buffer; the detection image is copied to its start
  uint32_t FdImageCopySize;  // its bytes
  uint8_t ScaleStart;
  uint8_t ScaleEnd;
  uint8_t SearchFrame;  // 1..12
  uint8_t reserved0;
  const uint8_t* ScaleStep;  // 14 column steps
  int16_t ScanOffset;
  uint8_t reserved1[2];
  uint32_t fd_scale_count;
  uint32_t fd_scale_start_position;
  FACEDETECT_FACEINFO* LastResult;
};

// The level sizes and working size of an init result.
inline void FdFillInitResult(FACEDETECT_INIT_RESULT* r, const uint16_t* widths, const uint16_t* heights,
                             uint32_t working) {
  if (r == nullptr) return;
  for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
    r->LevelWidth[i] = widths[i];
    r->LevelHeight[i] = heights[i];
  }
  r->WorkingBufSize = working;
}

// Engine direction (search frame 0..12) to face-list direction.
extern const int32_t RIP_Fd2Ap[13];

class SwFdMain {
 public:
  static SwFdMain* getInstance(SWFD_MAIN_DRV drv);
  virtual void destroyInstance();
  virtual ~SwFdMain();

  int SWFDInit(FACEDETECT_INIT_DATA init, FACEDETECT_INIT_RESULT* result);
  // Mode 0 or 1: first phase of a full detection (`out` untouched); mode 2:
  // tracking frame into `out`.
  int SWFDMain(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out);
  // Second phase into `out`.  Returns 1 when a face of unknown track type
  // ends the list there (the faces before it are kept, it and the later
  // slots are cleared), else 0.
  int SWFDMainPhase2(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out);
  void* SWFDGetCalData();
  int SWFDExit();
  void CheckIfLockOtBuffer();
  void CheckIfUnLockOtBuffer();
  void FDSizeToOTSize(FACEDETECT_FACEINFO* list);
  void OTSizeToFDSize(FACEDETECT_FACEINFO* list);
  static void CopyFDResult(FACEDETECT_FACEINFO* src, int srcIdx, FACEDETECT_FACEINFO* dst, int dstIdx, int histLen);
  // The attributes a tracked face carries over from the face it continues:
  // the engine box, directions, level, confidence, the seven landmark
  // points and fld_rop.
  static void CopyTrackedAttributes(const FACEDETECT_FACEINFO& src, int s, FACEDETECT_FACEINFO* dst, int d);
  // Tracking frame: the faces of data.LastResult (tracking-image eighth
  // pixels) followed on data.OtImage into `out`.
  int OTCall(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out);

  // Pairs faces of `a` with faces of `b` greedily by centre distance;
  // writes aToB[i] = j and bToA[j] = i for every pair (the caller presets
  // both 15-entry arrays to -1).  Returns 1 when some face of `a` is left
  // unpaired, else 0.  The last argument is not read.
  static int TemporalMatching(FACEDETECT_FACEINFO* a, FACEDETECT_FACEINFO* b, int* aToB, int* bToA, unsigned short);
  // Greedy assignment on a cost matrix of up to 15 x 15: min(rows, cols)
  // when every round paired, else the cost that stopped it (0 when no free
  // pair was left).
  static int greedyassignf_solve(int* rowToCol, int* colToRow, int rows, int cols, int cost[][15], int maxCost);
  // Smooths every face of `cur` against its match in `prev` (curToPrev[j],
  // -1 for none): the raw box goes into history entry 0, the smoothed box
  // into the face box, the older history entries shift.  Returns the face
  // count of `cur`.  The second argument is not read.
  static int TemporalSmoothing(unsigned char SmoothMode, int, FACEDETECT_FACEINFO* prev, FACEDETECT_FACEINFO* cur,
                               int* curToPrev, int RoundXYPercent, int RoundSZPercent, int SmoothWeight,
                               int SmoothLevel, int MomentumLevel, int HistoryLength);

  OtCore* m_OtCoreObj = nullptr;
  FD_RESULT_STRUCT FdResult{};
  FD_CORE_PARAM FdCoreParam{};
  FD_GET_ENV_INFO_STRUCT FdEnvInfo{};
  FD_SET_INFO_STRUCT FdSetInfo{};
  FD_SET_PROC_INFO_STRUCT gFdSetProcInfo{};
  struct {
    uint32_t OperationMode;
  } gFdProcIn{};
  FACEDETECT_INIT_DATA gInitData{};
  uint32_t gOTWidth = 0;
  uint32_t gOTHeight = 0;
  uint32_t gOTReserved = 0;  // not used
  FdCore* m_FdCoreObj = nullptr;
  SWFD_MAIN_DRV DriverType{};

 private:
  explicit SwFdMain(SWFD_MAIN_DRV drv);
  // Rescales the boxes of a list by num / den per axis.
  void RescaleBoxes(FACEDETECT_FACEINFO* list, uint32_t numX, uint32_t denX, uint32_t numY, uint32_t denY);
  // Copies the detection image into the caller's copy buffer; false when
  // the copy is refused.
  bool CopyDetectionImage(const FACEDETECT_MAIN_DATA& data);
  void PublishDirections(FACEDETECT_FACEINFO* out);
};

// The driver's detail-log switch (read whenever a driver is built).
extern FdLogSwitch g_swfd_log;
#define SWFD_LOGD(fmt, ...) FD_SWITCH_LOGD(g_swfd_log, SWFD_MAIN_TAG, fmt, ##__VA_ARGS__)
#define SWFD_LOGE(fmt, ...) platform_log_print('E', SWFD_MAIN_TAG, fmt, ##__VA_ARGS__)
