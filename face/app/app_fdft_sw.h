// The detection object behind QVNDetection: settings, the per-frame
// schedule, face-list maintenance, post-processing, results and dumps.
#pragma once

#include <cstdint>

#include "app/sw_fd_main.h"
#include "facedetect.h"
#include "fd_common.h"
#include "smile/sw_sd_main.h"

#define APP_FDFT_TAG "AppFDFT_SW"
#define QVN_DETECTION_TAG "QVNDetection"

// The object's switches ("vendor.debug.camera.fd.detail.log" and
// "vendor.debug.camera.fd.detail.dump"), read by every FDVTInit and shared
// by all detection objects.
extern FdLogSwitch g_fd_app_log;
extern FdLogSwitch g_fd_app_dump;

#define APP_LOGD(fmt, ...) FD_SWITCH_LOGD(g_fd_app_log, APP_FDFT_TAG, fmt, ##__VA_ARGS__)
// Lines written whatever the switch.
#define APP_LOGI(fmt, ...) platform_log_print('D', APP_FDFT_TAG, fmt, ##__VA_ARGS__)
#define APP_LOGW(fmt, ...) platform_log_print('W', APP_FDFT_TAG, fmt, ##__VA_ARGS__)
#define APP_LOGE(fmt, ...) platform_log_print('E', APP_FDFT_TAG, fmt, ##__VA_ARGS__)

constexpr uint32_t kFdLibraryVersion = 1837101;
constexpr int kFdToneCurveLevels = 4;
constexpr int kFdToneCurvePoints = 192;

// The fast phase's tone curves, one per brightness class LV 0..3, output
// 0..1023.  Only the first values and the last value of curves 0 and 3 are
// given (0, 215, 256, 283, 304 .. 1021 and 0, 33, 48, 61, 71 .. 1019); both
// follow y = round(1023 (x / 512)^g) at x = 0, 1, 2, 3, 4 and end at x = 508,
// with g = 0.25 for LV 0 and g = 0.55 for LV 3.  The table is that rule:
// g = 0.25 + 0.1 LV, and x = i for entries i = 0..63, then evenly spaced
// from 64 to 508 over entries 64..191.
const int32_t (&FdToneCurves())[kFdToneCurveLevels][kFdToneCurvePoints];

// Result file and frame images of the dump switch.
class FdDumper {
 public:
  FdDumper();
  ~FdDumper();
  FdDumper(const FdDumper&) = delete;
  FdDumper& operator=(const FdDumper&) = delete;

  // Reads the dump switch; when set, restarts the frame count and truncates
  // the result file.
  void Dumper_Initialize();
  void Log_synLogDetailProperty();
  // When the dump switch is set: counts the frame, writes the source image
  // and appends the list's block to the result file.
  void Dumper_DumpFdFrameAndResult(FdOptions* opt, FACEDETECT_INIT_DATA* init, FACEDETECT_FACEINFO* list);

  int32_t frameCount = 0;
  char fileName[256];
  char folder[256];
  char fullPath[100];
};

// Search frame and first-column offset of one full-detection frame.
struct FdStageEntry {
  uint8_t frame;
  uint8_t offset;
};

class AppFDFT_SW : public QVNDetection {
 public:
  static AppFDFT_SW* getInstance(DRVFDObject_s drv);

  void destroyInstance() override;
  ~AppFDFT_SW() override;

  using QVNDetection::FDVTInit;
  void FDVTInit(QVNFDFTInitInfo* info) override;
  void FDVTMain(FdOptions* opt) override;
  void* FDGetCalData() override;
  void FDVTMainPhase2() override;
  void FDVTMainFastPhase(int* gamma) override;
  void FDVTMainCropPhase(unsigned char (*slotBusy)[16], unsigned char (*faceSlot)[16], unsigned char** patches,
                         int* patchSide, int* patchCount) override;
  void FDVTMainPostPhase() override;
  void FDVTMainJoinPhase(unsigned char* slotState, short (*netOut)[1024], int netKind) override;
  int FDVTReset() override;
  int FDVTGetResultSize() override;
  int FDVTGetResult(unsigned char* buffer, FACEDETECT_TRACKING_RESULT_TYPE_ENUM which) override;
  void FDVTGetICSResult(unsigned char* out, unsigned char* faces, unsigned int width, unsigned int height,
                        unsigned int, unsigned int, unsigned int, unsigned int) override;
  unsigned char FDVTGetSDResult(unsigned int) override;
  void FDVTGetMode(FDVT_OPERATION_MODE_ENUM* mode) override;

  // Per-frame pieces.
  void Main_GfdFrame();
  void Main_SetFdMainDataBasic(FACEDETECT_MAIN_DATA* data);
  void Main_SetRipStatus();
  void Main_OtFrame();
  void Main_SdFrame();
  void GenerateGammaCurve(int* gamma);

  // Face-list maintenance.
  void Main_GfdFramePhase2(bool skipTracking);
  void Main_MergeLastAndOtFacesIntoFdResult();
  void Main_PickNewFacesInTmpResults();
  void Main_HandleNewFaceCandidatesInTracking();
  void Main_HanldeWholeNewFaceCandidates();
  void Main_ComputeNextFrameTargetOtHistogram();
  void Main_CleanUpMatchingResult(int option);
  // Runs the tracker on a copy of LastResult (each face box replaced by its
  // history entry 0 when `from_history`) into `out`.
  void Main_OtCall(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out, bool from_history);
  void PreserveOrderRemove4FDResult(const uint8_t* keep);

  // Post-processing.
  void FDPostProcess();
  void FDAssignIDandOrder();
  void FDPostFLDandCS();
  void FDPostUpdateandDump();
  void UpdateFaceId();
  void Main_RemoveBoundaryFdResult();
  void PrioritySorting();
  void FacialLandmarkDetection();
  void ColorStatistics(int ratioX, int ratioY);
  void Main_SetDetectionType();
  void Main_UpdateRealPosition();
  void printFLD(int);

  // Caller-run networks.  CropPatches cuts the square YUYV patch of a face
  // box (face-list eighth pixels), num / den times its larger side, out of
  // YuyvImage into `dst` (at most FD_CROP_PATCH_MAX_SIDE pixels a side,
  // scaled towards `size`); returns the side, 0 when no patch was written.
  int CropPatches(unsigned char* dst, int x0, int y0, int x1, int y1, int num, int den, int size);
  // out[i] = the largest of in[i step] .. in[i step + step - 1], i < count;
  // count x step may not exceed one output row (FD_NET_OUT_VALUES).
  static void MaxPooling(short* in, int count, int step, short* out);
  // Pooled network outputs (6 gender, 10 pose channels) into face `face`
  // of FDResult.
  void MergeGender2FDResult(short* pooled, int count, int face);
  void MergePose2FDResult(short* pooled, int count, int face);

  // Coordinates of the results.
  int Convert2UnpaddedXBnd(int x);
  int Convert2UnpaddedYBnd(int y);
  void Convert2Square(int& x0, int& y0, int& x1, int& y1);
  void restoreAspectRatio(int x0, int x1, int y0, int y1, int& bx0, int& bx1, int& by0, int& by1);
  // Face-list eighth pixels to source pixels and back, as the fraction
  // ImageSrcWidth / (8 FDWidth).
  int32_t ListToSource(int32_t v) const;
  int32_t SourceToList(int32_t v) const;

  SMILEDETECT_SMILEINFO SmileInfo{};
  FdOptions* CurOptions = nullptr;
  FACEDETECT_MAIN_DATA MainData{};
  int32_t VoteCountA[15] = {}, VoteCountB[15] = {};
  int32_t VoteSumA[15] = {}, VoteSumB[15] = {};
  int32_t VoteMeanA[15] = {}, VoteMeanB[15] = {};
  uint8_t VoteLabel[15] = {};
  int32_t VoteId[15] = {};
  uint8_t VoteSeen[15] = {};
  int32_t LastToTmp[15] = {}, TmpToLast[15] = {}, FdToLast[15] = {};
  int32_t NewFaceReliabilityThreshold = 0;
  int32_t ReliableFaceFrameCount = 0;
  int32_t NewFaceFrameCountSpec = 0;
  int32_t LandmarkFaceNum = 0;
  int32_t GenderPatchMax = 0;
  int32_t PosePatchMax = 0;
  int32_t FRAME_COUNT_TH = 70;
  int32_t SmoothLevel = 0;
  int32_t MomentumLevel = 0;
  int32_t MAX_TRACK_COUNT = 0;
  int32_t HalfTrackCount = 0;
  int32_t GSensorMode = 0;
  uint8_t FDVersion = 0;
  uint8_t SilentModeFDSkipNum = 0;
  uint8_t GenderTracking = 0;
  int32_t SmoothWeight = 0;
  uint8_t SmoothMode = 0;
  int32_t HistoryLength = 0;
  uint32_t FDMINSZ = 0;
  uint8_t SortTrigger = 0;
  uint16_t NextId = 0;
  int32_t RoundXYPercent = 0;
  int32_t RoundSZPercent = 0;
  FdStageEntry StageTableDir0[12] = {}, StageTableDir1[12] = {}, StageTableDir2[12] = {},
               StageTableDir3[12] = {}, StageTableDir4[12] = {};
  const FdStageEntry* CurStageTable = nullptr;
  FdStageEntry OffsetSchedule1[4] = {}, OffsetSchedule2[4] = {}, OffsetSchedule6[4] = {},
               OffsetSchedule12[4] = {}, OffsetSchedule7[4] = {}, OffsetSchedule3[4] = {};
  const FdStageEntry* OffsetScheduleByFrame[13] = {};
  const FdStageEntry* StageTableByDirection[5] = {};
  uint8_t ScaleStep[14] = {};
  uint16_t SmileImageWidth = 640;
  uint8_t MatchResult = 0;
  uint8_t GsStageIdx = 0;
  uint8_t NoGsStageIdx = 0;
  uint16_t FrameCount = 0;
  uint8_t* FdImageCopy = nullptr;
  uint32_t FdImageCopySize = 0;
  FACEDETECT_INIT_DATA InitData{};
  FACEDETECT_INIT_RESULT InitResult{};
  FACEDETECT_FACEINFO FDResult{};
  FACEDETECT_FACEINFO TMPResult{};
  FACEDETECT_FACEINFO NewFaceCandidates{};
  // Full detections in a row that did not find each waiting candidate.
  uint8_t CandidateMisses[FACEDETECT_MAX_FACE_NUM] = {};
  FACEDETECT_FACEINFO OtResult{};
  FACEDETECT_FACEINFO PublishedResult{};
  FACEDETECT_FACEINFO LastResult{};
  int32_t FdStatus = 0;
  uint8_t AeStablePrev = 0;
  uint8_t SkipTrackingOnce = 0;
  uint8_t GfdFrameFlag = 0;
  uint16_t NoFaceCount = 0;
  SMILEDETECT_INIT_DATA SdInitData{};
  SMILEDETECT_INIT_RESULT SdInitResult{};
  SMILEDETECT_MAIN_DATA SdMainData{};
  int32_t SdStatus = 0;
  uint8_t FaceScoreValid[15] = {};
  uint8_t FacePresent[15] = {};
  uint16_t CropSlotFaceId[16] = {};
  uint16_t CropSlotFrame[16] = {};
  SwFdMain* FdMain = nullptr;
  SwSdMain* SdMain = nullptr;
  DRVFDObject_s DriverType = DRVFDObject_SW;
  FdDumper Dumper;
  uint32_t OTHistOffset = 0;  // colour distance handed to every target computation
  // Scratch list for the tracker's input (a copy of LastResult).
  FACEDETECT_FACEINFO OtInput{};

 private:
  explicit AppFDFT_SW(DRVFDObject_s drv);
  void FillStageTables();
  // Post-processing steps 1 to 3, and 6 to 9 (the per-face trace always,
  // or only with the detail log).
  void AssignIdsAndOrder();
  void UpdateAndDump(bool trace_always);
  // Face i of FDResult moves to slot j (through CopyFDResult), its target
  // histogram with it.
  void MoveFace(int i, int j);
  // Keeps every face box and its history entry 0 (the box as detected,
  // published in list 1) inside the detection image.
  void ClampBoxes(FACEDETECT_FACEINFO* list);
  // Raw per-face entry for a face record.
  void FillRecord(const FACEDETECT_FACEINFO& src, int j, bool padded, FACEDETECT_RESULT_RECORD* r);
  int32_t Unpad(int32_t v, uint32_t pad, uint32_t source, uint32_t fd) const;
  bool PaddedX() const;
  bool PaddedY() const;
};

// The shared object handed out for any other driver value: every call only
// logs, destroyInstance does nothing.
class AppFDTmp : public QVNDetection {
 public:
  static QVNDetection* getInstance();
  void destroyInstance() override {}
  ~AppFDTmp() override {}
};
