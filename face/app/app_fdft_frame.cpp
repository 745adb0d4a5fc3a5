// Detection object, per-frame control: the frame schedule, the search
// schedule, tracking and smile frames, the second phases, the tone curve.
#include <cmath>
#include <cstring>

#include "app/app_fdft_sw.h"

namespace {

// Search frame of a face whose direction index is d (0..11).
constexpr uint8_t kDirToSearchFrame[12] = {1, 2, 4, 6, 8, 10, 12, 11, 9, 7, 5, 3};

}  // namespace

// The table is built once, on the first call, from a function-local static. Level lv uses exponent
// g = 0.25 + 0.1 x lv. Point i sits at x = i for the first 64 points and then advances 444/127 per
// point. Its value is 1023 x (x / 512)^g, rounded. For example, lv 0 and i 32 give (1/16)^0.25 =
// 0.5, and 511.5 rounds to 512. The struct exists only so the lambda can return the array.
const int32_t (&FdToneCurves())[kFdToneCurveLevels][kFdToneCurvePoints] {
  static const auto curves = [] {
    struct Table {
      int32_t v[kFdToneCurveLevels][kFdToneCurvePoints];
    } t{};
    for (int lv = 0; lv < kFdToneCurveLevels; ++lv) {
      const double g = 0.25 + 0.1 * lv;
      for (int i = 0; i < kFdToneCurvePoints; ++i) {
        const double x = i < 64 ? i : 64.0 + (i - 64) * (444.0 / 127.0);
        t.v[lv][i] = static_cast<int32_t>(std::lround(1023.0 * std::pow(x / 512.0, g)));
      }
    }
    return t;
  }();
  return curves.v;
}

// Works on a copy of the options in CurOptions and writes only the three Gfd flags back to the
// caller. Detection, local detection and tracking modes clear this frame's results and then choose
// between a full-detection frame and a tracking frame. Smile mode runs the smile pass. Any other
// mode only copies back the flags it was given.
void AppFDFT_SW::FDVTMain(FdOptions* opt) {
  APP_LOGD("[FDVTMain] FDVTMainPhase1 Start...\n");
  if (opt == nullptr) {
    APP_LOGE("[%s] null options\n", __func__);
    return;
  }
  *CurOptions = *opt;
  FdOptions& o = *CurOptions;
  const uint32_t mode = o.OperationMode;
  if (mode == FDVT_GFD_MODE || mode == FDVT_LFD_MODE || mode == FDVT_OT_MODE) {
    std::memset(&OtResult, 0, sizeof(OtResult));
    std::memset(&FDResult, 0, sizeof(FDResult));
    std::memset(&TMPResult, 0, sizeof(TMPResult));
    APP_LOGD("AppFDFT G Sensor Direction is %d\n", o.direction);
    const uint8_t ae_prev = AeStablePrev;
    // Keeping the previous frame's AE state means the frame right after AE settles still counts as
    // unstable and asks for detection.
    AeStablePrev = o.ae_stable != 0 ? 1 : 0;

    // May a full detection run now?  Without faces it runs less and less
    // often.
    bool wait_face;
    // While faces were seen last frame, detection may run on every frame. Without faces, a
    // saturating counter allows every frame up to 40, even frame counts from 41 to 80, and after
    // that every (SilentModeFDSkipNum + 1)-th frame; a skip number of 3 gives every fourth frame.
    if (LastResult.face_num > 0) {
      wait_face = true;
      NoFaceCount = 0;
    } else {
      if (NoFaceCount < 255) ++NoFaceCount;
      const uint16_t n = NoFaceCount;
      if (n <= 40) {
        wait_face = true;
      } else if (n <= 80) {
        wait_face = FrameCount % 2 == 0;
      } else {
        wait_face = FrameCount % (SilentModeFDSkipNum + 1) == 0;
      }
    }
    APP_LOGD("g_FrameCount: %d\n", FrameCount);
    APP_LOGD("gfd_fast_mode: %d, ForceGfdMode: %d, ae_stable: %d, waitFace %d\n", o.gfd_fast_mode,
             o.ForceGfdMode, o.ae_stable, wait_face ? 1 : 0);

    // Detection is wanted on each FRAME_COUNT_TH-th frame, while AE is unstable now or was last
    // frame, or when forced. It runs only if wait_face also allows it.
    const bool want =
        FrameCount % FRAME_COUNT_TH == 0 || ae_prev == 0 || o.ae_stable == 0 || o.ForceGfdMode == 1;
    GfdFrameFlag = want && wait_face ? 1 : 0;
    if (want && wait_face) {
      APP_LOGD("GFD Frame\n");
      SkipTrackingOnce = 0;
      Main_GfdFrame();
      o.GfdStarted = o.GfdFrame = o.GfdFrame2 = 1;
    } else {
      APP_LOGD("OT Frame\n");
      Main_OtFrame();
      o.GfdStarted = o.GfdFrame = o.GfdFrame2 = 0;
      bool restarted = false;
      // Below version 40, a tracker that loses every face it had triggers a detection in the same
      // call. That detection replaces post-processing, and SkipTrackingOnce then carries into
      // phase 2.
      if (FDVersion < 40) {
        if (LastResult.face_num == 0) {
          SkipTrackingOnce = 0;
        } else {
          SkipTrackingOnce = FDResult.face_num == 0 ? 1 : 0;
          if (FDResult.face_num == 0) {
            // The tracker lost every face: detect at once.
            Main_GfdFrame();
            o.GfdStarted = 1;
            restarted = true;
          }
        }
      }
      if (!restarted) FDPostProcess();
    }
  } else if (mode == FDVT_SD_MODE) {
    Main_SdFrame();
    o.GfdStarted = 0;
  }
  opt->GfdStarted = o.GfdStarted;
  opt->GfdFrame = o.GfdFrame;
  opt->GfdFrame2 = o.GfdFrame2;
}

// FdImage2 is filled from FdImage as well. LastResult points at the member, so it stays valid for
// the whole detection call.
void AppFDFT_SW::Main_SetFdMainDataBasic(FACEDETECT_MAIN_DATA* d) {
  APP_LOGD("Main_SetFdMainDataBasic Start...\n");
  const FdOptions& o = *CurOptions;
  d->FdMode = 0;
  d->FdImage = o.FdImage;
  d->FdImage2 = o.FdImage;
  d->OtImage = o.OtImage;
  d->EngineParam0 = o.EngineParam0;
  d->EngineParam1 = o.EngineParam1;
  d->EngineParam2 = o.EngineParam2;
  d->EngineParam3 = o.EngineParam3;
  d->FdImageCopy = FdImageCopy;
  d->FdImageCopySize = FdImageCopySize;
  d->ScaleStart = static_cast<uint8_t>(InitData.ScaleStart);
  d->ScaleEnd = static_cast<uint8_t>(InitData.ScaleEnd);
  d->ScaleStep = ScaleStep;
  d->fd_scale_count = o.fd_scale_count;
  d->fd_scale_start_position = o.fd_scale_start_position;
  d->LastResult = &LastResult;
}

void AppFDFT_SW::Main_GfdFrame() {
  APP_LOGD("Main_GfdFrame Start...\n");
  Main_SetFdMainDataBasic(&MainData);
  Main_SetRipStatus();
  FdStatus = FdMain->SWFDMain(MainData, &TMPResult);
}

// With faces and no g-sensor use (mode 0 or direction 4), the search frame follows the first
// face's direction through kDirToSearchFrame. An out-of-range direction uses entry 0, and the
// stage index cycles 0..3. Otherwise a per-direction table (direction capped at 4) or the
// direction-4 table is used, with an index that cycles 0..11. For example, direction 6 gives
// search frame 12.
void AppFDFT_SW::Main_SetRipStatus() {
  const uint32_t direction = CurOptions->direction;
  if (LastResult.face_num > 0 && (GSensorMode == 0 || direction == 4)) {
    APP_LOGD("AppFDFT Support No Gsensor Version\n");
    uint8_t k = NoGsStageIdx > 3 ? 0 : NoGsStageIdx;
    const int32_t d = LastResult.dir[0];
    const uint8_t c = kDirToSearchFrame[d >= 0 && d <= 11 ? d : 0];
    APP_LOGD("[Main_SetRipStatus] rip = %d , g_ucFTFDStageIdx = %d.\n", c, k);
    MainData.SearchFrame = c;
    MainData.ScanOffset = OffsetScheduleByFrame[c][k].offset;
    NoGsStageIdx = static_cast<uint8_t>(k + 1);
    return;
  }
  const FdStageEntry* table =
      GSensorMode == 1 ? StageTableByDirection[direction > 4 ? 4 : direction] : StageTableDir4;
  CurStageTable = table;
  const uint8_t k = GsStageIdx > 11 ? 0 : GsStageIdx;
  MainData.SearchFrame = table[k].frame;
  MainData.ScanOffset = table[k].offset;
  APP_LOGD("[Main_SetRipStatus] rip = %d (Use GSensor or No face).\n", MainData.SearchFrame);
  GsStageIdx = static_cast<uint8_t>(k + 1);
}

// data is taken by value, so setting the tracking mode and input here leaves the caller's copy
// untouched. With from_history, the tracker starts from history entry 0 instead of the published
// boxes.
void AppFDFT_SW::Main_OtCall(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out, bool from_history) {
  std::memcpy(&OtInput, &LastResult, sizeof(OtInput));
  if (from_history) {
    for (int i = 0; i < FACEDETECT_MAX_FACE_NUM; ++i) {
      OtInput.pos_x0[i] = LastResult.realpos_x0[i][0];
      OtInput.pos_y0[i] = LastResult.realpos_y0[i][0];
      OtInput.pos_x1[i] = LastResult.realpos_x1[i][0];
      OtInput.pos_y1[i] = LastResult.realpos_y1[i][0];
    }
  }
  data.FdMode = 2;
  data.LastResult = &OtInput;
  FdStatus = FdMain->SWFDMain(data, out);
}

// Coordinates are clamped to 0..8 x FDWidth - 1 horizontally and 0..8 x FDHeight - 1 vertically,
// with a bound below 0 treated as 0. Only the first face_num entries are touched.
void AppFDFT_SW::ClampBoxes(FACEDETECT_FACEINFO* l) {
  const int32_t xmax = 8 * static_cast<int32_t>(InitData.FDWidth) - 1;
  const int32_t ymax = 8 * static_cast<int32_t>(InitData.FDHeight) - 1;
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? (hi < 0 ? 0 : hi) : v); };
  // History entry 0 (the box as detected) is published too.
  for (int i = 0; i < FACEDETECT_MAX_FACE_NUM && i < l->face_num; ++i) {
    l->pos_x0[i] = clamp(l->pos_x0[i], xmax);
    l->pos_x1[i] = clamp(l->pos_x1[i], xmax);
    l->pos_y0[i] = clamp(l->pos_y0[i], ymax);
    l->pos_y1[i] = clamp(l->pos_y1[i], ymax);
    l->realpos_x0[i][0] = clamp(l->realpos_x0[i][0], xmax);
    l->realpos_x1[i][0] = clamp(l->realpos_x1[i][0], xmax);
    l->realpos_y0[i][0] = clamp(l->realpos_y0[i][0], ymax);
    l->realpos_y1[i][0] = clamp(l->realpos_y1[i][0], ymax);
  }
}

// Found faces are packed in order, and FdToLast maps each new index back to its last-frame index,
// or -1. For example, with three last faces where face 1 is lost, FDResult 0 comes from 0,
// FDResult 1 comes from 2, and FdToLast is {0, 2, -1, ...}.
void AppFDFT_SW::Main_OtFrame() {
  for (int c = 0; c < NewFaceCandidates.face_num && c < FACEDETECT_MAX_FACE_NUM; ++c) {
    ++NewFaceCandidates.tracked_frame_count[c];
  }
  FACEDETECT_MAIN_DATA data{};
  data.OtImage = CurOptions->OtImage;
  Main_OtCall(data, &FDResult, true);

  for (int& v : FdToLast) v = -1;
  int lost = 0;
  for (int k = 0; k < LastResult.face_num && k < FACEDETECT_MAX_FACE_NUM; ++k) {
    if (FDResult.ot_found[k] != 1) {
      ++lost;
      continue;
    }
    const int i = k - lost;
    FdToLast[i] = k;
    FDResult.tracked_frame_count[i] = LastResult.tracked_frame_count[k] + 1;
    FDResult.nonzero[i] = LastResult.nonzero[k];
  }
  SwFdMain::TemporalSmoothing(SmoothMode, FRAME_COUNT_TH, &LastResult, &FDResult, FdToLast, RoundXYPercent,
                              RoundSZPercent, SmoothWeight, SmoothLevel, MomentumLevel, HistoryLength);
  ClampBoxes(&FDResult);
}

// Without faces, the smile info is zeroed and the smile pass does not run. The box corners in
// every slot are shifted right by three, which divides them by 8, for the smile pass. The
// reference image counts two bytes per pixel, and its size is 0 when there is no image.
void AppFDFT_SW::Main_SdFrame() {
  if (LastResult.face_num <= 0) {
    std::memset(&SmileInfo, 0, sizeof(SmileInfo));
    return;
  }
  std::memcpy(&OtInput, &LastResult, sizeof(OtInput));
  for (int i = 0; i < FACEDETECT_FACE_SLOTS; ++i) {
    OtInput.pos_x0[i] >>= 3;
    OtInput.pos_y0[i] >>= 3;
    OtInput.pos_x1[i] >>= 3;
    OtInput.pos_y1[i] >>= 3;
  }
  const FdOptions& o = *CurOptions;
  SdMainData.SdLevelBase = o.FdImage;
  SdMainData.SdRefImage = o.OtImage;
  SdMainData.SdWorkBuffer = FdImageCopy;
  SdMainData.SdParam3 = FdImageCopySize;
  SdMainData.FaceList = &OtInput;
  SdMainData.SdRefImageSize =
      o.OtImage == nullptr ? 0 : static_cast<uint32_t>(InitData.OTImageWidth) * InitData.OTImageHeight * 2;
  SdStatus = SdMain->SWSDMain(SdMainData, &SmileInfo);
}

void AppFDFT_SW::FDVTMainPhase2() {
  APP_LOGD("[FDVTMain] FDVTMainPhase2 Start...\n");
  APP_LOGD("GFD Frame Phase2\n");
  Main_GfdFramePhase2(SkipTrackingOnce != 0);
  FDPostProcess();
}

// Unlike FDVTMainPhase2, this path assigns IDs and order and fills the tone curve instead of
// running the full post-processing.
void AppFDFT_SW::FDVTMainFastPhase(int* gamma) {
  APP_LOGD("[FDVTMain] FDVTMainFastPhase Start...\n");
  APP_LOGD("GFD Frame Phase2\n");
  Main_GfdFramePhase2(SkipTrackingOnce != 0);
  FDAssignIDandOrder();
  GenerateGammaCurve(gamma);
}

// Layout: gamma[0] is lv + 1, or 0 when no curve applies, followed by kFdToneCurvePoints values.
// The buffer must hold 1 + kFdToneCurvePoints ints. An LV past the last level writes only the 0.
void AppFDFT_SW::GenerateGammaCurve(int* gamma) {
  if (gamma == nullptr) {
    APP_LOGE("[%s] null tone-curve buffer\n", __func__);
    return;
  }
  const uint8_t lv = CurOptions->LV;
  if (lv >= kFdToneCurveLevels) {
    gamma[0] = 0;
    return;
  }
  const int32_t* curve = FdToneCurves()[lv];
  gamma[0] = lv + 1;
  std::memcpy(gamma + 1, curve, sizeof(int32_t) * kFdToneCurvePoints);
  APP_LOGD("Gamma controled by FD, LV: %d, gmm_tbl=[%d, %d, %d, %d, %d...]\n", lv, lv + 1, curve[0], curve[1],
           curve[2], curve[3]);
}

// Tracking is chosen only after a match, with faces present and off the periodic frame; every
// other case asks for detection. A null pointer is ignored.
void AppFDFT_SW::FDVTGetMode(FDVT_OPERATION_MODE_ENUM* mode) {
  if (mode == nullptr) return;
  *mode = (MatchResult == 1 && FDResult.face_num > 0 && FrameCount % FRAME_COUNT_TH != 0) ? FDVT_OT_MODE
                                                                                          : FDVT_GFD_MODE;
  APP_LOGD("FDVTGetMode end\n");
}
