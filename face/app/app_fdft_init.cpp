// Detection object: construction, the search schedule tables, FDVTInit with
// every setting of the init record, FDVTReset and destruction.
#include <cstring>
#include <new>

#include "app/app_fdft_sw.h"

FdLogSwitch g_fd_app_log;
FdLogSwitch g_fd_app_dump;

namespace {

// Copies the entries in order into t, starting at index 0; t must have room for every entry,
// because no bound is checked.
void SetTable(FdStageEntry* t, std::initializer_list<FdStageEntry> entries) {
  int i = 0;
  for (const FdStageEntry& e : entries) t[i++] = e;
}

// Fills four entries that all share the first value frame, with second values in the order 0, 2,
// 1, 3.
void SetSchedule(FdStageEntry* t, uint8_t frame) {
  SetTable(t, {{frame, 0}, {frame, 2}, {frame, 1}, {frame, 3}});
}

}  // namespace

// Picks the engine variant from the driver kind. An unknown kind is logged and still asks for an
// instance with the unknown kind. The values set here are defaults until FDVTInit runs. CurOptions
// uses a nothrow new and may be null, which getInstance checks for.
AppFDFT_SW::AppFDFT_SW(DRVFDObject_s drv) : DriverType(drv) {
  APP_LOGI(
      "[AppFDFT_SW] library version %u, built-in models: cascades and verifiers untrained, smile model "
      "untrained\n",
      kFdLibraryVersion);
  if (drv == DRVFDObject_HW) {
    FdMain = SwFdMain::getInstance(kSwFdDrvHardware);
  } else if (drv == DRVFDObject_SW) {
    FdMain = SwFdMain::getInstance(kSwFdDrvSoftware);
  } else {
    APP_LOGE("[Error]Unknown drv enum! \n");
    FdMain = SwFdMain::getInstance(kSwFdDrvUnknown);
  }
  SdMain = SwSdMain::getInstance();
  GSensorMode = 0;
  FRAME_COUNT_TH = 70;
  // memset writes 4 into every byte of ScaleStep. FDVTInit later refills it the same way with the
  // caller's step.
  std::memset(ScaleStep, 4, sizeof(ScaleStep));
  SmileImageWidth = 640;
  FillStageTables();
  // -1 marks a vote slot with no face. FacialLandmarkDetection resets slots that were not seen
  // back to -1.
  for (int32_t& id : VoteId) id = -1;  // no face's id
  CurOptions = new (std::nothrow) FdOptions();
}

// Builds five 12-entry stage tables, one for each direction index 0..4, and six 4-entry offset
// schedules. It then points the lookup arrays at them; those arrays store only pointers, so the
// tables must live as long as the object.
void AppFDFT_SW::FillStageTables() {
  SetTable(StageTableDir0,
           {{1, 0}, {1, 2}, {2, 0}, {1, 1}, {1, 3}, {3, 0}, {1, 0}, {1, 2}, {2, 2}, {1, 1}, {1, 3}, {3, 2}});
  SetTable(StageTableDir1,
           {{6, 0}, {6, 2}, {8, 0}, {6, 1}, {6, 3}, {4, 0}, {6, 0}, {6, 2}, {8, 2}, {6, 1}, {6, 3}, {4, 2}});
  SetTable(StageTableDir2,
           {{7, 0}, {7, 2}, {5, 0}, {7, 1}, {7, 3}, {9, 0}, {7, 0}, {7, 2}, {5, 2}, {7, 1}, {7, 3}, {9, 2}});
  SetTable(StageTableDir3, {{12, 0},
                            {12, 2},
                            {11, 0},
                            {12, 1},
                            {12, 3},
                            {10, 0},
                            {12, 0},
                            {12, 2},
                            {11, 2},
                            {12, 1},
                            {12, 3},
                            {10, 2}});
  SetTable(
      StageTableDir4,
      {{1, 0}, {1, 2}, {6, 0}, {1, 1}, {12, 0}, {7, 0}, {1, 0}, {1, 2}, {6, 2}, {1, 3}, {12, 2}, {7, 2}});
  SetSchedule(OffsetSchedule1, 1);
  SetSchedule(OffsetSchedule2, 2);
  SetSchedule(OffsetSchedule6, 6);
  SetSchedule(OffsetSchedule12, 12);
  SetSchedule(OffsetSchedule7, 7);
  SetSchedule(OffsetSchedule3, 3);
  StageTableByDirection[0] = StageTableDir0;
  StageTableByDirection[1] = StageTableDir1;
  StageTableByDirection[2] = StageTableDir2;
  StageTableByDirection[3] = StageTableDir3;
  StageTableByDirection[4] = StageTableDir4;
  // All 13 indices start at OffsetSchedule1, and the next lines override only 2, 3, 6, 7 and 12.
  // For example, index 4 or 9 keeps OffsetSchedule1.
  for (int c = 0; c < 13; ++c) OffsetScheduleByFrame[c] = OffsetSchedule1;
  OffsetScheduleByFrame[2] = OffsetSchedule2;
  OffsetScheduleByFrame[3] = OffsetSchedule3;
  OffsetScheduleByFrame[6] = OffsetSchedule6;
  OffsetScheduleByFrame[7] = OffsetSchedule7;
  OffsetScheduleByFrame[12] = OffsetSchedule12;
  // The starting table is StageTableDir4, which mixes the first values 1, 6, 12 and 7.
  CurStageTable = StageTableDir4;
}

// Returns null if the allocation fails or if either engine or CurOptions is missing. The
// destructor copes with a partly built object because it checks each pointer.
AppFDFT_SW* AppFDFT_SW::getInstance(DRVFDObject_s drv) {
  AppFDFT_SW* app = new (std::nothrow) AppFDFT_SW(drv);
  if (app == nullptr) return nullptr;
  if (app->FdMain == nullptr || app->SdMain == nullptr || app->CurOptions == nullptr) {
    APP_LOGE("[%s] cannot create the detection object's parts\n", __func__);
    delete app;
    return nullptr;
  }
  return app;
}

// The object must have come from getInstance, and it must not be touched after this call.
void AppFDFT_SW::destroyInstance() { delete this; }

// Engines are released through their own destroyInstance and CurOptions through delete. Each is
// guarded or null-tolerant, so a partly built object can be destroyed.
AppFDFT_SW::~AppFDFT_SW() {
  if (FdMain != nullptr) FdMain->destroyInstance();
  if (SdMain != nullptr) SdMain->destroyInstance();
  delete CurOptions;
}

// Copies and clamps the caller's record into three places: InitData for the detector, SdInitData
// for the smile engine, and the object's own tracking settings. Several clamped values
// (SmoothLevel, FDMINSZ, Momentum, DelayThreshold, DelayCount, MaxTrackCount, ScaleStep) are
// written back into *info, so the caller sees the adjusted values. A bad size or format is only
// logged; initialisation goes on.
void AppFDFT_SW::FDVTInit(QVNFDFTInitInfo* info) {
  if (info == nullptr) {
    APP_LOGE("[%s] null init record\n", __func__);
    return;
  }
  QVNFDFTInitInfo& in = *info;
  Dumper.Dumper_Initialize();
  Dumper.Log_synLogDetailProperty();
  APP_LOGI("[AppFDFT_SW] UtlTrcTagInit Fail \n");

  // Zero sizes and unequal aspect ratios are only logged. The ratios are compared by
  // cross-multiplying in 64 bits, with no division. For example, FD 320x240 against OT 640x480
  // gives 480*320 = 153600 = 640*240, so the ratios match.
  if (in.FDWidth == 0 || in.FDHeight == 0 || in.OTImageWidth == 0 || in.OTImageHeight == 0) {
    APP_LOGE("[AppFDFT_SW]image size is zero!\n");
  } else if (static_cast<uint64_t>(in.OTImageHeight) * in.FDWidth !=
             static_cast<uint64_t>(in.OTImageWidth) * in.FDHeight) {
    APP_LOGE("[AppFDFT_SW]FD and FDT w/h ratio is not the same!\n");
  }
  // Sizes beyond 16 bits do not fit the driver's records.
  auto size16 = [](uint32_t v, const char* name) {
    if (v <= 0xFFFF) return static_cast<uint16_t>(v);
    APP_LOGE("[AppFDFT_SW] %s %u out of range 0~65535, set 65535\n", name, v);
    return static_cast<uint16_t>(0xFFFF);
  };
  // Zeroing first means any field left unset below, such as a format of 4 or more, stays 0.
  std::memset(&InitData, 0, sizeof(InitData));
  InitData.ImageSrcWidth = size16(in.ImageSrcWidth, "ImageSrcWidth");
  InitData.ImageSrcHeight = size16(in.ImageSrcHeight, "ImageSrcHeight");
  InitData.FDWidth = size16(in.FDWidth, "FDWidth");
  InitData.FDHeight = size16(in.FDHeight, "FDHeight");
  InitData.OTImageWidth = size16(in.OTImageWidth, "OTImageWidth");
  InitData.OTImageHeight = size16(in.OTImageHeight, "OTImageHeight");
  // Only the widths are compared, and only after clamping.
  InitData.FDResized = InitData.FDWidth != InitData.OTImageWidth ? 1 : 0;
  InitData.EngineFlag = in.EngineFlag;
  InitData.EngineParam5 = in.EngineParam5;
  InitData.EngineFlag2 = in.EngineFlag2;
  InitData.FDVersion = in.FDVersion;
  InitData.OtBufferLock = in.OtBufferLock;
  InitData.OtBufferUnlock = in.OtBufferUnlock;
  InitData.OtBufferCtx = in.OtBufferCtx;

  // The expected formats are 2 and 3 for the software driver and 0 and 3 for the hardware one. A
  // mismatch is only logged, and the values are still copied if they are below 4.
  if (DriverType == DRVFDObject_SW && (in.FDImageFormat != 2 || in.FDImageFormat2 != 3)) {
    APP_LOGE("[AppFDFT_SW]FD input image format is incorrect!!!\n");
  } else if (DriverType == DRVFDObject_HW && (in.FDImageFormat != 0 || in.FDImageFormat2 != 3)) {
    APP_LOGE("[AppFDFT_HW]FD input image format is incorrect!!!\n");
  }
  if (in.FDImageFormat < 4) InitData.FDImageFormat = in.FDImageFormat;
  if (in.FDImageFormat2 < 4) InitData.FDImageFormat2 = in.FDImageFormat2;

  // A count above 14 is logged but still copied unchanged.
  if (in.CustomScaleNum > 14) APP_LOGE("[AppFDFT_SW]Custom Define scale number is too large!\n");
  InitData.CustomScaleNum = in.CustomScaleNum;
  InitData.ScaleWidths = in.ScaleWidths;
  InitData.ScaleHeights = in.ScaleHeights;
  // A valid range needs Start 0..12, End 1..13 and End >= Start; anything else falls back to the
  // full range 0..13. For example, Start 5 with End 3 becomes 0 and 13.
  if (in.ScaleStart > 12 || in.ScaleEnd < 1 || in.ScaleEnd > 13 || in.ScaleEnd < in.ScaleStart) {
    InitData.ScaleStart = 0;
    InitData.ScaleEnd = 13;
  } else {
    InitData.ScaleStart = in.ScaleStart;
    InitData.ScaleEnd = in.ScaleEnd;
  }

  // A thread count of 0 becomes 1 and anything above 4 becomes 4. The threshold is capped at 2048.
  InitData.FDThreadNum = in.FDThreadNum == 0 ? 1 : (in.FDThreadNum > 4 ? 4 : in.FDThreadNum);
  InitData.FDThreshold = in.FDThreshold > 2048 ? 2048 : in.FDThreshold;
  InitData.DisLimit = in.DisLimit;
  if (in.DisLimit > 20) {
    APP_LOGE("DisLimit shouldn't be %u (legal range:0~20), set as default value 4!\n", in.DisLimit);
    InitData.DisLimit = 4;
  }
  InitData.DecreaseStep = in.DecreaseStep;
  if (in.DecreaseStep > 1024) {
    APP_LOGE("DecreaseStep shouldn't be %u (legal range:0~1024), set as default value 384!\n",
             in.DecreaseStep);
    InitData.DecreaseStep = 384;
  }
  InitData.ModelVersion = in.ModelVersion;

  // The low two bits go to the engine, while the whole value picks SortTrigger: below 4 gives 0,
  // 4..7 gives 1, 8..31 gives v/8+4 (20 gives 6), and 32 or more gives v/32+32 (100 gives 35). The
  // uint8_t cast keeps only the low 8 bits.
  const int32_t v = in.MajorFaceDecision;
  if (v < 4) {
    SortTrigger = 0;
  } else if (v < 8) {
    SortTrigger = 1;
  } else if (v < 32) {
    SortTrigger = static_cast<uint8_t>(v / 8 + 4);
  } else {
    SortTrigger = static_cast<uint8_t>(v / 32 + 32);
  }
  InitData.MajorFaceDecision = v & 3;
  APP_LOGI("[AppFDFT_SW] MajorFaceDecision: %d (->%d) SortTrigger: %d\n", v, v & 3, SortTrigger);

  InitData.OTBndOverlap = in.OTBndOverlap;
  if (in.OTBndOverlap < 1 || in.OTBndOverlap > 10) {
    APP_LOGE("OTBndOverlap shouldn't be %u (legal range:1~10), set as default value 8!\n", in.OTBndOverlap);
    InitData.OTBndOverlap = 8;
  }
  // The histogram offset is capped at 1280. The downsampling factor accepts only 1 or 2; anything
  // else becomes 2.
  OTHistOffset = in.OTHistOffset > 1280 ? 1280 : in.OTHistOffset;
  uint32_t ds = in.OTds;
  if (ds != 1 && ds != 2) {
    APP_LOGE("OTds shouldn't be %u (legal range:1~2), set as default value 2!\n", ds);
    ds = 2;
  }
  // Relies on FdMain, which getInstance checked, exposing its tracker core.
  OtCore* ot = FdMain->m_OtCoreObj;
  ot->set_ot_ds(static_cast<int>(ds));
  // Any nonzero OTtype selects type 1 with 2048; zero selects type 0 with 1024.
  if (in.OTtype != 0) {
    ot->set_h_type(1, 2048);
  } else {
    ot->set_h_type(0, 1024);
  }
  APP_LOGI("[AppFDFT_SW]OTds: %u, OTtype: %u\n", ds, in.OTtype);
  InitData.EngineParam4 = in.EngineParam4;
  InitData.FDModel = in.FDModel;
  APP_LOGI("[AppFDFT_SW]fd model value is %d\n", in.FDModel);

  // Must run before the buffer check below, which reads InitResult.WorkingBufSize. FdStatus is
  // stored but not acted on here.
  FdStatus = FdMain->SWFDInit(InitData, &InitResult);
  const FdCore* engine = FdMain->m_FdCoreObj;
  if (DriverType == DRVFDObject_SW && engine != nullptr && engine->UsesBuiltinModels()) {
    APP_LOGW(
        "[AppFDFT_SW] software detection runs on the built-in placeholder face tables, which accept "
        "almost every window: point the cascade and verifiers of the FDGetCalData table at trained "
        "tables after FDVTInit\n");
  }

  // The smile engine expects formats 2 and 0; a mismatch is only logged.
  if (in.SDImageFormat != 2 || in.SDImageFormat2 != 0)
    APP_LOGE("[AppFDFT_SW]SD input image format is incorrect!!!\n");
  std::memset(&SdInitData, 0, sizeof(SdInitData));
  SdInitData.ImageWidth = SmileImageWidth;
  // Keeps the FD aspect ratio at a width of 640, using the clamped sizes. For example, FD 320x240
  // gives 640*240/320 = 480. An FD width of zero gives a height of 0.
  SdInitData.ImageHeight = static_cast<uint16_t>(
      InitData.FDWidth == 0 ? 0
                            : static_cast<uint32_t>(SmileImageWidth) * InitData.FDHeight / InitData.FDWidth);
  // SDThreshold is clamped to 56..72. MaxSDNum turns 0 into 1 and caps at 15. Only a MainFaceMust
  // of exactly 1 counts.
  SdInitData.SDThreshold = in.SDThreshold < 56 ? 56 : (in.SDThreshold > 72 ? 72 : in.SDThreshold);
  SdInitData.MainFaceMust = in.MainFaceMust == 1 ? 1 : 0;
  SdInitData.MaxSDNum = in.MaxSDNum == 0 ? 1 : (in.MaxSDNum > 15 ? 15 : in.MaxSDNum);
  SdInitData.SDImageWidthArray = in.ScaleWidths;
  SdInitData.SDImageHeightArray = in.ScaleHeights;
  SdInitData.SDImageArrayNum = in.CustomScaleNum;
  // The hardware driver gives 2; software and unknown give 1.
  SdInitData.SdFdDrv = DriverType == DRVFDObject_HW ? 2 : 1;
  SdStatus = SdMain->SWSDInit(SdInitData, &SdInitResult);

  // Clears the smile data and all six face lists, so the first frame starts empty.
  std::memset(&SmileInfo, 0, sizeof(SmileInfo));
  for (FACEDETECT_FACEINFO* l :
       {&FDResult, &TMPResult, &NewFaceCandidates, &OtResult, &PublishedResult, &LastResult}) {
    std::memset(l, 0, sizeof(*l));
  }
  FDVersion = in.FDVersion;
  GenderTracking = in.GenderTracking;
  AeStablePrev = 0;
  NoFaceCount = 0;
  NextId = 0;

  // Levels up to 8 keep weight 9 and history 3. Above 8, the weight is 17-L and the history is
  // 2L-13: L=9 gives 8 and 5, L=12 gives 5 and 11, and L=16 gives 1 and 19.
  if (in.SmoothLevel > 16) in.SmoothLevel = 16;
  SmoothLevel = static_cast<int32_t>(in.SmoothLevel);
  if (in.FDMINSZ > 72) {
    APP_LOGI("[FDVTInit] init_data->FDMINSZ should not be %u, set as default value 0!", in.FDMINSZ);
    in.FDMINSZ = 0;
  }
  FDMINSZ = in.FDMINSZ;
  SmoothWeight = 9;
  HistoryLength = 3;
  if (SmoothLevel > 8) {
    SmoothWeight = 17 - SmoothLevel;
    HistoryLength = 2 * SmoothLevel - 13;
  }

  // Bits 8..15 hold SmoothMode, bits 0..1 the momentum level, and bit 2 forces an XY rounding of
  // 4. Any bit in 12..15 replaces SmoothMode with 0 below version 50 and with 11 from version 50.
  // For example, 0x0306 gives mode 3, level 2 (XY 6, SZ 4), then bit 2 sets XY to 4. Since m & 3
  // is always 0..3, the tables below are indexed within bounds.
  const uint32_t m = in.Momentum;
  SmoothMode = static_cast<uint8_t>((m >> 8) & 0xFF);
  if ((m & 0xF000u) != 0) {
    APP_LOGI("[FDVTInit] init_data->Momentum should not be %u, set SmoothMode as default value 0!", m);
    SmoothMode = FDVersion < 50 ? 0 : 11;
  }
  MomentumLevel = static_cast<int32_t>(m & 3);
  in.Momentum = m & 3;
  static constexpr int32_t kRoundXY[4] = {4, 5, 6, 7};
  static constexpr int32_t kRoundSZ[4] = {2, 3, 4, 5};
  RoundXYPercent = kRoundXY[MomentumLevel];
  RoundSZPercent = kRoundSZ[MomentumLevel];
  if ((m & 4u) != 0) RoundXYPercent = 4;
  APP_LOGI("[AppFDFT_SW]SmoothMode: %d, RoundXYPercent: %d, RoundSZPercent: %d\n", SmoothMode, RoundXYPercent,
           RoundSZPercent);

  // The hardware driver at version 40 accepts 1..100 with default 83; every other case accepts
  // 1..511 with default 127. Zero counts as out of range in both.
  ReliableFaceFrameCount = 0;
  if (DriverType == DRVFDObject_HW && FDVersion == 40) {
    if (in.DelayThreshold < 1 || in.DelayThreshold > 100) {
      APP_LOGE("DelayThreshold shouldn't be %u (legal range:0~100), set as default value 83!\n",
               in.DelayThreshold);
      in.DelayThreshold = 83;
    }
  } else if (in.DelayThreshold < 1 || in.DelayThreshold > 511) {
    APP_LOGE("DelayThreshold shouldn't be %u (legal range:0~511), set as default value 127!\n",
             in.DelayThreshold);
    in.DelayThreshold = 127;
  }
  // An out-of-range count, zero included, becomes 3 below version 40 and 2 otherwise.
  if (in.DelayCount < 1 || in.DelayCount > 120) {
    if (FDVersion < 40) {
      APP_LOGE("DelayCount shouldn't be %u (legal range:0~120), set as default value 3!\n", in.DelayCount);
      in.DelayCount = 3;
    } else {
      APP_LOGE("DelayCount shouldn't be %u (legal range:0~120), set as default value 2!\n", in.DelayCount);
      in.DelayCount = 2;
    }
  }
  NewFaceFrameCountSpec = static_cast<int32_t>(in.DelayCount);
  const int32_t t = static_cast<int32_t>(in.DelayThreshold);
  // Below version 40 the raw value is used. Versions 40..49 scale it: the hardware default 83
  // gives 83*24+600 = 2592, or 83*16+2400 = 3728 with ModelVersion 117. Version 50 and up adds
  // 3344.
  if (FDVersion < 40) {
    NewFaceReliabilityThreshold = t;
  } else if (FDVersion < 50) {
    NewFaceReliabilityThreshold = InitData.ModelVersion == 117 ? t * 16 + 2400 : t * 24 + 600;
  } else {
    NewFaceReliabilityThreshold = t + 3344;
  }
  APP_LOGI("[AppFDFT_SW]ModelVersion: %d, NewFaceReliabilityThreshold: %d, NewFaceFrameCountSpec: %d\n",
           InitData.ModelVersion, NewFaceReliabilityThreshold, NewFaceFrameCountSpec);

  // Only the first 15 faces at most get landmarks.
  LandmarkFaceNum = static_cast<int32_t>(in.LandmarkFaceNum > 15 ? 15 : in.LandmarkFaceNum);
  GenderPatchMax = in.GenderPatchMax;
  PosePatchMax = in.PosePatchMax;
  FdImageCopySize = in.FdImageCopySize;
  FdImageCopy = in.FdImageCopy;
  // The buffer must hold at least the working size that SWFDInit reported. A shortfall is only
  // logged here.
  if (FdImageCopy == nullptr || FdImageCopySize < InitResult.WorkingBufSize) {
    APP_LOGE(
        "[AppFDFT_SW] image-copy buffer %p of %u bytes is smaller than the %u bytes of working memory the "
        "engine needs: detection frames that need it are skipped\n",
        static_cast<void*>(FdImageCopy), FdImageCopySize, InitResult.WorkingBufSize);
  }

  if (in.MaxTrackCount > 240) {
    APP_LOGE("MaxTrackCount shouldn't be %u (legal range:0~240), set 240!\n", in.MaxTrackCount);
    in.MaxTrackCount = 240;
  }
  // An odd count drops to the even value below it and halves into HalfTrackCount: 61 gives 60 and
  // 30. An even count sets both to the same value: 60 gives 60 and 60.
  const int32_t track = static_cast<int32_t>(in.MaxTrackCount);
  if ((track & 1) != 0) {
    MAX_TRACK_COUNT = track - 1;
    HalfTrackCount = (track - 1) / 2;
  } else {
    MAX_TRACK_COUNT = track;
    HalfTrackCount = track;
  }
  // Zero or anything above 240 becomes 240.
  FRAME_COUNT_TH = static_cast<int32_t>(in.FRAME_COUNT_TH);
  if (in.FRAME_COUNT_TH < 1 || in.FRAME_COUNT_TH > 240) {
    APP_LOGE("FRAME_COUNT_TH shouldn't be %u (legal range:0~240), set 240!\n", in.FRAME_COUNT_TH);
    FRAME_COUNT_TH = 240;
  }
  // For example, a track count of 60 with FRAME_COUNT_TH 70 becomes 80. HalfTrackCount is not
  // updated.
  if (MAX_TRACK_COUNT < FRAME_COUNT_TH) MAX_TRACK_COUNT = FRAME_COUNT_TH + 10;

  // Clamped to 2..240.
  SilentModeFDSkipNum = in.SilentModeFDSkipNum;
  if (in.SilentModeFDSkipNum < 2) {
    APP_LOGE("SilentModeFDSkipNum shouldn't be %u (legal range:2~240), set 2!\n", in.SilentModeFDSkipNum);
    SilentModeFDSkipNum = 2;
  } else if (in.SilentModeFDSkipNum > 240) {
    APP_LOGE("SilentModeFDSkipNum shouldn't be %u (legal range:2~240), set 240!\n", in.SilentModeFDSkipNum);
    SilentModeFDSkipNum = 240;
  }
  APP_LOGI("[AppFDFT_SW]FRAME_COUNT_TH: %d, MAX_TRACK_COUNT: %d, SilentModeFDSkipNum: %d\n", FRAME_COUNT_TH,
           MAX_TRACK_COUNT, SilentModeFDSkipNum);

  // The step is capped at 8. A step of 0 becomes 4, except on the hardware driver, where 0 is
  // kept. Every byte of ScaleStep gets this value.
  if (in.ScaleStep > 8) in.ScaleStep = 8;
  if (in.ScaleStep == 0 && DriverType != DRVFDObject_HW) in.ScaleStep = 4;
  std::memset(ScaleStep, static_cast<int>(in.ScaleStep), sizeof(ScaleStep));

  FrameCount = 0;
  MatchResult = 0;
  GsStageIdx = 0;
  NoGsStageIdx = 0;
  // Only 0 or 1 is kept; any other value becomes 0.
  GSensorMode = in.GSensorMode <= 1 ? static_cast<int32_t>(in.GSensorMode) : 0;
}

// Clears FDResult, LastResult, PublishedResult, the smile data and the counters, then exits both
// engines. TMPResult, NewFaceCandidates, OtResult and the vote slots are left as they are. Always
// returns 0.
int AppFDFT_SW::FDVTReset() {
  std::memset(&FDResult, 0, sizeof(FDResult));
  std::memset(&LastResult, 0, sizeof(LastResult));
  // Both result lists of a reset object are empty.
  std::memset(&PublishedResult, 0, sizeof(PublishedResult));
  std::memset(&SmileInfo, 0, sizeof(SmileInfo));
  FrameCount = 0;
  MatchResult = 0;
  GsStageIdx = 0;
  NoGsStageIdx = 0;
  // After a reset the object holds no pointer to the caller's buffer, so the next FDVTInit must
  // supply it again.
  FdImageCopy = nullptr;
  FdImageCopySize = 0;
  FdMain->SWFDExit();
  SdMain->SWSDExit();
  return 0;
}
