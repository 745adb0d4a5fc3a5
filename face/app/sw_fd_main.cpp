// Software detection driver: creation, engine set-up, the two detection
// phases, face copies, rescaling and the tracking-buffer lock.
#include "app/sw_fd_main.h"

#include <cstring>
#include <new>

// Re-read from the detail-log property each time a SwFdMain is constructed.
FdLogSwitch g_swfd_log;

// Maps an engine direction 0..12 to a face-list direction, with index 0 giving -1. For example,
// engine 3 gives 11 and engine 12 gives 6. PublishDirections indexes it only after checking the
// range 0..12.
const int32_t RIP_Fd2Ap[13] = {-1, 0, 1, 11, 2, 10, 3, 9, 4, 8, 5, 7, 6};

namespace {

// Engine pixels to eighth pixels.
inline int32_t ToEighths(int32_t v) { return WrappingCast<int32_t>(static_cast<int64_t>(v) * 8); }

// A face-list direction 0..11, or `fallback`.
inline int32_t DirOr(int32_t d, int32_t fallback) { return d >= 0 && d <= 11 ? d : fallback; }

}  // namespace

SwFdMain::SwFdMain(SWFD_MAIN_DRV drv) : DriverType(drv) { g_swfd_log.Read(kFdDetailLogProperty); }

SwFdMain* SwFdMain::getInstance(SWFD_MAIN_DRV drv) {
  // nothrow new makes an allocation failure return null instead of throwing.
  SwFdMain* m = new (std::nothrow) SwFdMain(drv);
  if (m == nullptr) return nullptr;
  // Driver values other than software and hardware reach the engine as 255.
  const FdCoreDrv core_drv = (drv == kSwFdDrvSoftware || drv == kSwFdDrvHardware)
                                 ? static_cast<FdCoreDrv>(drv)
                                 : static_cast<FdCoreDrv>(255);
  m->m_FdCoreObj = FdCore::getInstance(core_drv);
  m->m_OtCoreObj = OtCore::getInstance();
  // When either engine is missing, destroyInstance deletes m. Its destructor releases only the
  // non-null engine, so the half-built object is freed.
  if (m->m_FdCoreObj == nullptr || m->m_OtCoreObj == nullptr) {
    SWFD_LOGE("[%s] cannot create the detection engine or the tracker\n", __func__);
    m->destroyInstance();
    return nullptr;
  }
  return m;
}

void SwFdMain::destroyInstance() { delete this; }

SwFdMain::~SwFdMain() {
  if (m_FdCoreObj != nullptr) m_FdCoreObj->destroyInstance();
  if (m_OtCoreObj != nullptr) m_OtCoreObj->destroyInstance();
}

int SwFdMain::SWFDInit(FACEDETECT_INIT_DATA init, FACEDETECT_INIT_RESULT* result) {
  // gInitData is kept by value for later image-copy sizes, rescaling and the tracking-buffer lock
  // callbacks, so SWFDInit must run before SWFDMain.
  gInitData = init;
  FD_CORE_PARAM& p = FdCoreParam;
  p.ImageSrcWidth = init.ImageSrcWidth;
  p.ImageSrcHeight = init.ImageSrcHeight;
  p.fd_width = init.FDWidth;
  p.fd_height = init.FDHeight;
  p.model_slot_base = init.EngineFlag;
  p.FDThreadNum = init.FDThreadNum;
  p.FDThreshold = init.FDThreshold;
  p.DisLimit = init.DisLimit;
  p.DecreaseStep = init.DecreaseStep;
  p.ModelVersion = init.ModelVersion;
  p.fd_model = init.FDModel;
  p.aux_word = init.EngineParam5;
  p.fd_version = init.FDVersion;
  p.scale_widths = init.ScaleWidths;
  p.scale_heights = init.ScaleHeights;
  p.scale_num = init.CustomScaleNum;
  gOTWidth = init.OTImageWidth;
  gOTHeight = init.OTImageHeight;

  // The integral image is requested only for the software driver below version 40.
  p.run_integral = (init.FDVersion >= 40 || DriverType == kSwFdDrvHardware) ? 0 : 1;
  if (DriverType == kSwFdDrvHardware) {
    p.integral_mode = 13;
  } else if (DriverType == kSwFdDrvSoftware) {
    // Image format 3 selects integral mode 1, which doubles the bytes CopyDetectionImage copies.
    p.integral_mode = init.FDImageFormat == 3 ? 1 : 13;
  }
  // From version 40 on, these four fields keep whatever values they held before.
  if (init.FDVersion < 40) {
    p.merge_tuning[0] = 3;
    p.merge_tuning[8] = 30;
    p.internal_pyramid = init.EngineParam4;
    p.reserved2 = 0;
  }
  p.merge_tuning[1] = 0;
  p.merge_tuning[2] = 0;
  p.merge_tuning[3] = 1;
  p.merge_tuning[4] = 250;
  p.merge_tuning[7] = 3;
  p.tuning_word = 128;
  // C++ remainder keeps the sign of the dividend. A decision of 6 gives 2, and -3 gives -3, which
  // leaves priority_mode unchanged. A decision of -4 gives 0, which is stored.
  const int32_t rule = init.MajorFaceDecision % 4;
  if (rule >= 0) p.priority_mode = static_cast<uint8_t>(rule);

  FdSetInfo.param = &FdCoreParam;
  m_FdCoreObj->FdCoreSetInfo(&FdSetInfo);
  m_FdCoreObj->FdCoreGetInfo(&FdEnvInfo);
  // The init result reports the engine's pyramid level sizes and working-buffer size, read back
  // after the settings were applied.
  FdFillInitResult(result, FdEnvInfo.level_width, FdEnvInfo.level_height, FdEnvInfo.WorkingBufSize);
  return 0;
}

bool SwFdMain::CopyDetectionImage(const FACEDETECT_MAIN_DATA& data) {
  uint64_t bytes;
  // For example, a software 320x240 image in integral mode 1 is 153600 bytes, and in mode 13 it is
  // 76800. An unknown driver copies nothing yet reports success.
  if (DriverType == kSwFdDrvSoftware) {
    bytes = static_cast<uint64_t>(gInitData.FDWidth) * gInitData.FDHeight *
            (FdCoreParam.integral_mode == 1 ? 2 : 1);
  } else if (DriverType == kSwFdDrvHardware) {
    bytes = static_cast<uint64_t>(gInitData.FDWidth) * gInitData.FDHeight;
  } else {
    return true;
  }
  if (data.FdImageCopy == nullptr) {
    SWFD_LOGE("[%s] no image-copy buffer (reset, or not given): detection image not copied\n", __func__);
    return false;
  }
  if (data.FdImage2 == nullptr) {
    SWFD_LOGE("[%s] no detection image: nothing copied\n", __func__);
    return false;
  }
  // The size check comes before memcpy, so an undersized buffer is refused rather than overrun.
  if (bytes > data.FdImageCopySize) {
    SWFD_LOGE("[%s] detection image of %llu bytes exceeds the %u-byte copy buffer: not copied\n", __func__,
              static_cast<unsigned long long>(bytes), data.FdImageCopySize);
    return false;
  }
  std::memcpy(data.FdImageCopy, data.FdImage2, static_cast<size_t>(bytes));
  return true;
}

int SwFdMain::SWFDMain(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out) {
  FACEDETECT_FACEINFO* last = data.LastResult;
  // Mode 2 only tracks: without previous faces it returns with out untouched. Otherwise the
  // previous boxes are moved to tracker size and the results moved back when the images are
  // resized.
  if (data.FdMode == 2) {
    if (last == nullptr || last->face_num <= 0) return 0;
    if (gInitData.FDResized != 0) FDSizeToOTSize(last);
    OTCall(data, out);
    if (gInitData.FDResized != 0) OTSizeToFDSize(out);
    return 0;
  }
  // Any other mode above 1 does nothing.
  if (data.FdMode > 1) return 0;

  const bool known = DriverType == kSwFdDrvSoftware || DriverType == kSwFdDrvHardware;
  // The cap is written into the caller's previous list itself.
  if (known && last != nullptr && last->face_num > FACEDETECT_MAX_FACE_NUM)
    last->face_num = FACEDETECT_MAX_FACE_NUM;
  const int prev_faces = last != nullptr ? FdFaceCount(last->face_num) : 0;
  const uint8_t version = gInitData.FDVersion;

  FD_SET_PROC_INFO_STRUCT& proc = gFdSetProcInfo;
  // A refused copy leaves the engine without a working buffer for this frame.
  const bool copied = CopyDetectionImage(data);
  // For an unknown driver the copy reports success, so the engine gets the copy buffer even though
  // nothing was copied into it.
  proc.image = copied ? data.FdImageCopy : nullptr;
  proc.image_size = copied ? data.FdImageCopySize : 0;
  proc.reserved0 = 13;
  proc.frame_info = data.EngineParam0;
  proc.aux0 = data.EngineParam1;
  proc.aux1 = data.EngineParam2;
  proc.aux2 = data.EngineParam3;
  proc.aux3 = data.fd_scale_count;
  proc.aux4 = data.fd_scale_start_position;

  // Below version 40, pyramid levels lie back to back in FdImage, each width times height bytes.
  // With levels of 320x240 and 160x120, the second starts at byte 76800. A null FdImage leaves
  // every level null.
  if (version < 40) {
    uint8_t* level = data.FdImage;
    for (int k = 0; k < FD_PYRAMID_LEVELS; ++k) {
      proc.level_image[k] = level;
      if (level != nullptr)
        level += static_cast<size_t>(FdEnvInfo.level_width[k]) * FdEnvInfo.level_height[k];
    }
  }

  proc.operation = data.FdMode;
  // A full detection scans the whole detection image. level_end is one past ScaleEnd.
  if (data.FdMode == 0) {
    proc.level_start = data.ScaleStart;
    proc.level_end = static_cast<uint16_t>(data.ScaleEnd + 1);
    proc.roi_top = 0;
    proc.roi_bottom = gInitData.FDHeight;
    proc.roi_left = 0;
    proc.roi_right = gInitData.FDWidth;
    if (data.ScaleStep != nullptr) {
      std::memcpy(proc.level_step, data.ScaleStep, sizeof(proc.level_step));
    } else {
      SWFD_LOGE("[%s] no scale-step table: the column steps stay as they were\n", __func__);
    }
    // The low byte of ScanOffset is repeated into every level's offset.
    std::memset(proc.level_offset, static_cast<uint8_t>(data.ScanOffset & 0xFF), sizeof(proc.level_offset));
    proc.pose = data.SearchFrame;
  }

  if (version < 40) {
    proc.face_track_num = static_cast<uint8_t>(prev_faces);
    SWFD_LOGD("gFdSetProcInfo.face_track_num: %d\n", prev_faces);
    for (int i = 0; i < prev_faces; ++i) {
      // Face-list eighth pixels become engine pixels by shifting right 3, which truncates: 803
      // gives 100.
      proc.track_x1[i] = last->pos_x0[i] >> 3;
      proc.track_y1[i] = last->pos_y0[i] >> 3;
      proc.track_x2[i] = last->pos_x1[i] >> 3;
      proc.track_y2[i] = last->pos_y1[i] >> 3;
      proc.track_level[i] = static_cast<uint8_t>(last->det_attr[i]);
      proc.track_pose[i] = static_cast<uint8_t>(last->dir[i]);
      // Track type 0 stays 0, 1 stays 1, and any other type is sent as 3.
      proc.face_track_type[i] = last->type[i] == 0 ? 0 : (last->type[i] == 1 ? 1 : 3);
    }
  }
  m_FdCoreObj->FdCoreSetProcInfo(&proc);
  if (version < 40) gFdProcIn.OperationMode = 0;

  // Real positions are rounded to engine pixels: (803 + 4) >> 3 = 100 and (804 + 4) >> 3 = 101.
  // The sum is taken in 64 bits, so the +4 cannot overflow.
  for (int i = 0; i < prev_faces; ++i) {
    FdResult.x1[i] =
        static_cast<int16_t>(WrappingCast<int32_t>(static_cast<int64_t>(last->realpos_x0[i][0]) + 4) >> 3);
    FdResult.y1[i] =
        static_cast<int16_t>(WrappingCast<int32_t>(static_cast<int64_t>(last->realpos_y0[i][0]) + 4) >> 3);
    FdResult.x2[i] =
        static_cast<int16_t>(WrappingCast<int32_t>(static_cast<int64_t>(last->realpos_x1[i][0]) + 4) >> 3);
    FdResult.y2[i] =
        static_cast<int16_t>(WrappingCast<int32_t>(static_cast<int64_t>(last->realpos_y1[i][0]) + 4) >> 3);
  }
  FdResult.face_num = static_cast<uint8_t>(prev_faces);
  // This is only the first engine phase; SWFDMainPhase2 finishes the frame and reads FdResult.
  m_FdCoreObj->FdCoreMain(&gFdProcIn, &FdResult);
  return 0;
}

int SwFdMain::SWFDMainPhase2(FACEDETECT_MAIN_DATA, FACEDETECT_FACEINFO* out) {
  // Continues from the processing state and FdResult left by SWFDMain in the same frame, then
  // converts the engine faces to the face list.
  m_FdCoreObj->FdCoreMainPhase2(&gFdProcIn, &FdResult);
  if (out == nullptr) {
    SWFD_LOGE("[%s] null face list\n", __func__);
    return 0;
  }
  const int faces = FdFaceCount(FdResult.face_num);
  out->face_num = faces;
  SWFD_LOGD("[SWFDMainPhase2] face_out->face_num = %d\n", out->face_num);
  int status = 0;
  // Every slot up to FACEDETECT_MAX_FACE_NUM is visited, so slots past the last face are cleared
  // too.
  for (int i = 0; i < FACEDETECT_MAX_FACE_NUM; ++i) {
    if (i < faces && status == 0) {
      out->pos_x0[i] = ToEighths(FdResult.x1[i]);
      out->pos_y0[i] = ToEighths(FdResult.y1[i]);
      out->pos_x1[i] = ToEighths(FdResult.x2[i]);
      out->pos_y1[i] = ToEighths(FdResult.y2[i]);
      out->eng_x0[i] = FdResult.orig_x1[i];
      out->eng_y0[i] = FdResult.orig_y1[i];
      out->eng_x1[i] = FdResult.orig_x2[i];
      out->eng_y1[i] = FdResult.orig_y2[i];
      out->dir[i] = FdResult.featureidx[i];
      out->rip_dir[i] = static_cast<int8_t>(FdResult.rip[i]);
      out->rop_dir[i] = static_cast<int8_t>(FdResult.rop[i]);
      out->det_attr[i] = FdResult.level[i];
      out->cv[i] = FdResult.cv[i];
      out->cv2[i] = FdResult.svm_score[i];
      FACEDETECT_POINT* points[7] = {&out->leftEye[0][i],  &out->leftEye[1][i], &out->rightEye[0][i],
                                     &out->rightEye[1][i], &out->nose[i],       &out->mouth[0][i],
                                     &out->mouth[1][i]};
      // face_stat rows 2p and 2p + 1 hold the x and y of the seven points, in the order of the
      // array above.
      for (int p = 0; p < 7; ++p) {
        points[p]->x = ToEighths(FdResult.face_stat[2 * p][i]);
        points[p]->y = ToEighths(FdResult.face_stat[2 * p + 1][i]);
      }
      const uint8_t track = FdResult.track_type[i];
      // Track type 3 becomes face type 2, and 0 stays 0; a valid face skips the clearing below.
      if (track == 3 || track == 0) {
        out->type[i] = track == 3 ? 2 : 0;
        continue;
      }
      // An unknown track type ends the list here: no stale face may stay
      // behind it.
      SWFD_LOGE("[%s] face %d has unknown track type %u: the list ends before it\n", __func__, i, track);
      status = 1;
      out->face_num = i;
    }
    // The clearing below runs for slots past the faces and for the slot that ended the list. type,
    // cv2 and the engine box are cleared only after an unknown track type; otherwise trailing
    // slots keep their old values.
    out->pos_x0[i] = out->pos_y0[i] = out->pos_x1[i] = out->pos_y1[i] = 0;
    out->dir[i] = out->rip_dir[i] = out->rop_dir[i] = out->det_attr[i] = out->cv[i] = out->id[i] = 0;
    if (status != 0) {
      out->type[i] = 0;
      out->cv2[i] = 0;
      out->eng_x0[i] = out->eng_y0[i] = out->eng_x1[i] = out->eng_y1[i] = 0;
    }
  }
  if (g_swfd_log.On()) {
    SWFD_LOGD("SWFDMain face num is %d\n", out->face_num);
    for (int i = 0; i < FdFaceCount(out->face_num); ++i) {
      SWFD_LOGD("SWFDMain is %d, %d, %d, %d, %d. [%d, %d]\n", out->pos_x0[i], out->pos_x1[i], out->pos_y0[i],
                out->pos_y1[i], out->dir[i], out->cv[i], out->cv2[i]);
    }
  }
  // An unknown driver keeps the engine's direction codes unmapped.
  if (DriverType != kSwFdDrvSoftware && DriverType != kSwFdDrvHardware) return status;
  PublishDirections(out);
  return status;
}

void SwFdMain::PublishDirections(FACEDETECT_FACEINFO* out) {
  out->face_num = FdFaceCount(out->face_num);
  for (int i = 0; i < out->face_num; ++i) {
    const int32_t engine_dir = out->dir[i];
    // An engine direction outside 0..12, such as 13, becomes 0. rip_dir then keeps its code if it
    // is in 0..11, else becomes 0.
    if (engine_dir > 12 || engine_dir < 0) {
      out->dir[i] = 0;
      // The raw code stays unless it is no direction at all.
      out->rip_dir[i] = DirOr(out->rip_dir[i], 0);
      continue;
    }
    SWFD_LOGD("FD_LM_DBG face_out->dir[i] = %d\n", engine_dir);
    out->dir[i] = RIP_Fd2Ap[engine_dir];
    const int32_t rip = out->rip_dir[i];
    // At version 40 or above, engine direction 4 gives 2 and rotation 5 gives 10. At version 39,
    // rotation 5 is replaced by the direction, 2.
    if (gInitData.FDVersion >= 40 && rip >= 1 && rip <= 12) {
      out->rip_dir[i] = RIP_Fd2Ap[rip];
    } else {
      // An engine rotation outside 1..12, and every rotation below version
      // 40, takes the face's direction (upright when it has none).
      out->rip_dir[i] = DirOr(out->dir[i], 0);
    }
    SWFD_LOGD("FD_LM_DBG RIP_Fd2Ap[face_out->dir[i]] = %d, FD_LM_DBG face_out->rip_dir[i] = %d\n",
              out->dir[i], out->rip_dir[i]);
  }
}

void* SwFdMain::SWFDGetCalData() { return m_FdCoreObj->FdCoreGetCalData(); }

int SwFdMain::SWFDExit() {
  // Only the engine is reset; gInitData and the driver value stay for the next SWFDInit or frame.
  m_FdCoreObj->FdCoreReset();
  return 0;
}

void SwFdMain::CheckIfLockOtBuffer() {
  // The lock callback runs only when EngineFlag2 is set and a callback was given.
  // CheckIfUnLockOtBuffer tests the same two conditions, so the two calls pair.
  if (gInitData.EngineFlag2 != 0 && gInitData.OtBufferLock != nullptr)
    gInitData.OtBufferLock(gInitData.OtBufferCtx);
}

void SwFdMain::CheckIfUnLockOtBuffer() {
  if (gInitData.EngineFlag2 != 0 && gInitData.OtBufferUnlock != nullptr) {
    gInitData.OtBufferUnlock(gInitData.OtBufferCtx);
  }
}

void SwFdMain::RescaleBoxes(FACEDETECT_FACEINFO* list, uint32_t numX, uint32_t denX, uint32_t numY,
                            uint32_t denY) {
  // Without FDResized nothing is scaled, so the FD-to-OT conversions do nothing.
  if (list == nullptr || gInitData.FDResized == 0) return;
  if (denX == 0 || denY == 0) {
    SWFD_LOGE("[%s] image size %ux%u has a zero side: boxes not rescaled\n", __func__, denX, denY);
    return;
  }
  // The product is taken in 64 bits and the division truncates. With an FD width of 320 and an OT
  // width of 640, x = 641 gives 1282, but 1282 back gives 641 while 641 back from 1281 gives 640:
  // odd round trips can lose a unit.
  auto scale = [](int32_t v, uint32_t num, uint32_t den) {
    return WrappingCast<int32_t>(static_cast<int64_t>(v) * num / static_cast<int64_t>(den));
  };
  // Only the pos boxes are rescaled; real positions and landmarks keep their scale.
  for (int i = 0; i < FdFaceCount(list->face_num); ++i) {
    list->pos_x0[i] = scale(list->pos_x0[i], numX, denX);
    list->pos_x1[i] = scale(list->pos_x1[i], numX, denX);
    list->pos_y0[i] = scale(list->pos_y0[i], numY, denY);
    list->pos_y1[i] = scale(list->pos_y1[i], numY, denY);
  }
}

void SwFdMain::FDSizeToOTSize(FACEDETECT_FACEINFO* list) {
  RescaleBoxes(list, gInitData.OTImageWidth, gInitData.FDWidth, gInitData.OTImageHeight, gInitData.FDHeight);
}

void SwFdMain::OTSizeToFDSize(FACEDETECT_FACEINFO* list) {
  RescaleBoxes(list, gInitData.FDWidth, gInitData.OTImageWidth, gInitData.FDHeight, gInitData.OTImageHeight);
}

void SwFdMain::CopyFDResult(FACEDETECT_FACEINFO* src, int s, FACEDETECT_FACEINFO* dst, int d, int histLen) {
  // Both slot indices must lie in 0..FACEDETECT_FACE_SLOTS - 1. A bad index or null list copies
  // nothing.
  if (src == nullptr || dst == nullptr || s < 0 || s >= FACEDETECT_FACE_SLOTS || d < 0 ||
      d >= FACEDETECT_FACE_SLOTS) {
    SWFD_LOGE("[%s] bad face copy (%d -> %d)\n", __func__, s, d);
    return;
  }
  // The history length is clamped: -1 copies no entries, and anything above FACEDETECT_HISTORY_LEN
  // copies all of them.
  const int n = histLen < 0 ? 0 : (histLen > FACEDETECT_HISTORY_LEN ? FACEDETECT_HISTORY_LEN : histLen);
  for (int k = 0; k < n; ++k) {
    dst->realpos_x0[d][k] = src->realpos_x0[s][k];
    dst->realpos_y0[d][k] = src->realpos_y0[s][k];
    dst->realpos_x1[d][k] = src->realpos_x1[s][k];
    dst->realpos_y1[d][k] = src->realpos_y1[s][k];
  }
  for (int k = 0; k < 3; ++k) dst->motion[d][k] = src->motion[s][k];
  dst->tracked_frame_count[d] = src->tracked_frame_count[s];
  CopyTrackedAttributes(*src, s, dst, d);
  dst->type[d] = src->type[s];
  dst->pos_x0[d] = src->pos_x0[s];
  dst->pos_y0[d] = src->pos_y0[s];
  dst->pos_x1[d] = src->pos_x1[s];
  dst->pos_y1[d] = src->pos_y1[s];
  dst->fld_cv[d] = src->fld_cv[s];
  dst->face_size[d] = src->face_size[s];
  dst->id[d] = src->id[s];
  for (int k = 0; k < 5; ++k) dst->color_stat[d][k] = src->color_stat[s][k];
  dst->nonzero[d] = src->nonzero[s];
  dst->NetGenderLabel[d] = src->NetGenderLabel[s];
  dst->NetGenderConf[d] = src->NetGenderConf[s];
  dst->NetAttrClass[d] = src->NetAttrClass[s];
  for (int k = 0; k < 4; ++k) dst->NetAttrScore[d][k] = src->NetAttrScore[s][k];
}

void SwFdMain::CopyTrackedAttributes(const FACEDETECT_FACEINFO& src, int s, FACEDETECT_FACEINFO* dst, int d) {
  // Copies the engine box, directions, detection attribute, score, landmarks and fld_rop. Fields
  // not listed here, such as the dl_ points, keep dst's values.
  dst->eng_x0[d] = src.eng_x0[s];
  dst->eng_y0[d] = src.eng_y0[s];
  dst->eng_x1[d] = src.eng_x1[s];
  dst->eng_y1[d] = src.eng_y1[s];
  dst->dir[d] = src.dir[s];
  dst->rip_dir[d] = src.rip_dir[s];
  dst->rop_dir[d] = src.rop_dir[s];
  dst->det_attr[d] = src.det_attr[s];
  dst->cv[d] = src.cv[s];
  for (int p = 0; p < 2; ++p) {
    dst->leftEye[p][d] = src.leftEye[p][s];
    dst->rightEye[p][d] = src.rightEye[p][s];
    dst->mouth[p][d] = src.mouth[p][s];
  }
  dst->nose[d] = src.nose[s];
  dst->fld_rop[d] = src.fld_rop[s];
}
