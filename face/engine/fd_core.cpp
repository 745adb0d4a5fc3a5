// Detection engine object: creation, configuration, per-frame set-up and reset.
#include <cstring>
#include <new>

#include "engine/fd_core.h"
#include "fd_common.h"

namespace {

// The default pyramid has eleven levels from 320x240 downwards, each about 0.8 of the one before.
// The last three levels are zero-sized, and their face sizes are 65535.
constexpr uint32_t kDefaultLevelWidth[FD_PYRAMID_LEVELS] = {320, 256, 204, 160, 128, 102, 80, 64, 50, 40, 32, 0, 0, 0};
constexpr uint32_t kDefaultLevelHeight[FD_PYRAMID_LEVELS] = {240, 192, 152, 120, 96, 76, 60, 48, 38, 30, 24, 0, 0, 0};
constexpr uint32_t kDefaultFaceSize[FD_PYRAMID_LEVELS] = {24,  30,  38,  48,    60,    76,    96,
                                                          120, 152, 192, 240, 65535, 65535, 65535};
constexpr int32_t kSignType0[13] = {1, 1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, -1};
constexpr int32_t kSignType1[13] = {1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, -1};
constexpr int32_t kSignType6[13] = {1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1, -1, -1};
constexpr int32_t kSignType7[13] = {1, 1, 1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1};
constexpr uint32_t kFrameTable40[13] = {0, 2, 8, 7, 9, 1, 5, 4, 6, 3, 11, 10, 12};

}  // namespace

// Each core gets its own copies of the default tables, so FdCoreSetInfo can overwrite them without
// touching another instance. cal.face_size_tbl points into this object, so it is valid only while
// the core lives.
FdCore::FdCore(FdCoreDrv d) : drv(d) {
  FdReadDetailLogProperty();
  std::memcpy(level_width_tbl, kDefaultLevelWidth, sizeof(level_width_tbl));
  std::memcpy(level_height_tbl, kDefaultLevelHeight, sizeof(level_height_tbl));
  std::memcpy(face_size_tbl, kDefaultFaceSize, sizeof(face_size_tbl));
  std::memcpy(sign_type0, kSignType0, sizeof(sign_type0));
  std::memcpy(sign_type1, kSignType1, sizeof(sign_type1));
  std::memcpy(sign_type6, kSignType6, sizeof(sign_type6));
  std::memcpy(sign_type7, kSignType7, sizeof(sign_type7));
  thread_attr = thread_attr_copy;
  cal.face_size_tbl = face_size_tbl;
  // Each worker's context carries this core and the worker's index.
  for (uint32_t t = 0; t < kFdMaxWorkers; ++t) workers[t].ctx = {this, t};
  // Only the hardware driver resets detect_count at construction.
  if (drv == kFdDrvHardware) detect_count = 0;
}

// Allocation uses nothrow new, so failure returns null instead of throwing. If any helper cannot
// be created, destroyInstance runs the destructor, which releases only the helpers that are
// non-null.
FdCore* FdCore::getInstance(FdCoreDrv drv) {
  FdCore* core = new (std::nothrow) FdCore(drv);
  if (core == nullptr) return nullptr;
  core->rotator = UtlSwRotator::getInstance();
  core->classifier = FdSvmClassify::getInstance();
  core->hog = FdSvmHog::getInstance();
  core->utl = FdUtlCore::getInstance();
  if (core->rotator == nullptr || core->classifier == nullptr || core->hog == nullptr || core->utl == nullptr) {
    FD_LOGE("[%s] cannot create the engine's helpers\n", __func__);
    core->destroyInstance();
    return nullptr;
  }
  return core;
}

void FdCore::destroyInstance() { delete this; }

FdCore::~FdCore() {
  // A core destroyed without a reset still joins its workers first.
  StopWorkers();
  if (rotator != nullptr) rotator->destroyInstance();
  if (classifier != nullptr) classifier->destroyInstance();
  if (hog != nullptr) hog->destroyInstance();
  if (utl != nullptr) utl->destroyInstance();
}

// Called by FdCoreSetInfo after the tuning fields are stored, because tuning9_plus1 and cfg_flag
// are taken from them. It also sets the current frame back to 1 and empties both candidate counts.
void FdCore::ResetCandidateHeader() {
  std::memset(cal.reserved4, 3, sizeof(cal.reserved4));
  cal.reserved3 = 1;
  cal.track_enable = 1;
  cal.tuning9_plus1 = static_cast<uint8_t>(tuning.tuning9 + 1);
  cal.cfg_flag = tuning.merge_tuning[3];
  cal.cur_frame = 1;
  cal.cand_num = 0;
  cal.extra_num = 0;
}

// Every slot gets face_order NONE and keep_orig 1. All other per-slot values are zeroed, while
// box, level and track type are left untouched.
void FdCore::ResetCandidateSlots() {
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    cal.face_order[i] = FD_FACE_ORDER_NONE;
    cal.valid[i] = 0;
    cal.keep_orig[i] = 1;
    cal.featureidx[i] = 0;
    cal.mean_y[i] = 0;
    cal.skin_mark[i] = 0;
    cal.mean_r[i] = 0;
    cal.mean_g[i] = 0;
    cal.mean_b[i] = 0;
    cal.recheck[i] = 0;
    cal.reserved5[i] = 0;
    cal.rg_ratio[i] = 0.0f;
    cal.cv[i] = 0;
  }
}

// A model number above 1 is logged and treated as 0. The frame offsets are recomputed from the
// chosen section sizes, so they always match the selected cascade.
void FdCore::SelectModel(uint32_t fd_model) {
  // Per fd model: verifier row limit, the two verification biases and the
  // built-in tables.
  struct ModelChoice {
    uint32_t svm_row_limit;
    float rip00_bias;
    float rip30_bias;
    const FD_CASCADE_MODEL* cascade;
    const fd_ensemble_svm_model_int* svm_upright;
    const fd_ensemble_svm_model_int* svm_tilted;
  };
  static const ModelChoice kChoices[2] = {
      {170, -1.2f, 0.5f, &kFdBuiltinCascade0, &kFdBuiltinSvmUpright0, &kFdBuiltinSvmTilted0},
      {200, -0.8f, -0.3f, &kFdBuiltinCascade1, &kFdBuiltinSvmUpright1, &kFdBuiltinSvmTilted1},
  };
  if (fd_model > 1) {
    FD_LOGE("[ERROR] Fd model only support 0/1 !!!");
    FD_LOGE("model set to 0\n");
    fd_model = 0;
  }
  const FdCascadeShape shape = FdCascadeShapeOf(fd_model);
  upright_count = shape.upright_count;
  tilted_count = shape.tilted_count;
  const ModelChoice& m = kChoices[fd_model];
  svm_row_limit = m.svm_row_limit;
  tuning.rip00_bias = m.rip00_bias;
  tuning.rip30_bias = m.rip30_bias;
  cal.cascade = m.cascade;
  cal.svm_upright = m.svm_upright;
  cal.svm_tilted = m.svm_tilted;
  FdCascadeFrameOffsets(upright_count, tilted_count, frame_offset);
}

// Steps run in this order: stop the workers, store the parameters, rebuild the scale tables and
// the work size, reset the candidate table, start the workers and finally select the model.
void FdCore::FdCoreSetInfo(FD_SET_INFO_STRUCT* info) {
  if (info == nullptr || info->param == nullptr) {
    FD_LOGE("[%s] null configuration record\n", __func__);
    return;
  }
  const FD_CORE_PARAM& p = *info->param;
  // A second configuration without a reset in between replaces the workers.
  StopWorkers();

  fd_version = p.fd_version;
  DisLimit = p.DisLimit;
  DecreaseStep = p.DecreaseStep;
  ModelVersion = p.ModelVersion;
  if (fd_version < 40) {
    work_width = static_cast<uint16_t>(base_width);
    work_height = static_cast<uint16_t>(base_height);
    source_size.ImageSrcWidth = p.ImageSrcWidth;
    source_size.ImageSrcHeight = p.ImageSrcHeight;
  } else {
    std::memcpy(frame_table_40, kFrameTable40, sizeof(frame_table_40));
  }

  model_slot_base = p.model_slot_base;
  cal.aux_word = p.aux_word;
  cal.src_width = p.ImageSrcWidth;
  cal.src_height = p.ImageSrcHeight;

  // Scale list: an entry of 0 (or one that does not fit the 16-bit level
  // tables) ends it.
  if (p.scale_num >= 1 && p.scale_num <= FD_PYRAMID_LEVELS && p.scale_widths != nullptr &&
      p.scale_heights != nullptr && p.scale_widths[0] != 0 && p.scale_heights[0] != 0 &&
      p.scale_widths[0] <= 0xFFFF && p.scale_heights[0] <= 0xFFFF) {
    // The list is used only when its first entry is non-zero and fits 16 bits; otherwise the
    // tables keep their current contents, which are the defaults on a first configuration. Level
    // 0's face size is fixed at 24.
    level_width_tbl[0] = p.scale_widths[0];
    level_height_tbl[0] = p.scale_heights[0];
    face_size_tbl[0] = 24;
    uint32_t levels = 1;
    for (uint32_t i = 1; i < p.scale_num; ++i) {
      const uint32_t w = p.scale_widths[i], h = p.scale_heights[i];
      if (w == 0 || h == 0) break;
      if (w > 0xFFFF || h > 0xFFFF) {
        FD_LOGE("[%s] scale %u size %ux%u exceeds 65535, list ends there\n", __func__, i, w, h);
        break;
      }
      level_width_tbl[i] = w;
      level_height_tbl[i] = h;
      // Each face size grows by the ratio of the previous width to this width, computed in 64
      // bits. For example, widths 320 then 256 give 24 * 320 / 256 = 30, the same as the default
      // table.
      face_size_tbl[i] = static_cast<uint32_t>(static_cast<uint64_t>(face_size_tbl[i - 1]) *
                                               level_width_tbl[i - 1] / w);
      levels = i + 1;
    }
    // Levels after the last accepted entry get zero size and the filler face size.
    for (uint32_t i = levels; i < FD_PYRAMID_LEVELS; ++i) {
      level_width_tbl[i] = 0;
      level_height_tbl[i] = 0;
      face_size_tbl[i] = face_size_filler;
    }
  }

  if (fd_version < 40) internal_pyramid = p.internal_pyramid;
  run_integral = p.run_integral;
  integral_mode = p.integral_mode;
  std::memcpy(tuning.merge_tuning, p.merge_tuning, sizeof(tuning.merge_tuning));
  tuning.priority_mode = p.priority_mode;
  tuning.tuning_word = p.tuning_word;
  thread_num = p.FDThreadNum;
  // Thread counts above kFdMaxWorkers are clamped to it; 0 is passed through unchanged.
  if (thread_num > kFdMaxWorkers) {
    FD_LOGE("[%s] FDThreadNum %u out of range 0~4, set 4\n", __func__, thread_num);
    thread_num = kFdMaxWorkers;
  }
  tuning.FDThreshold = p.FDThreshold;
  tuning.DisLimit = p.DisLimit;
  tuning.DecreaseStep = p.DecreaseStep;
  tuning.ModelVersion = p.ModelVersion;

  // The base size is level 0's size, and the two area values are 32-bit products of it.
  base_width = level_width_tbl[0];
  base_height = level_height_tbl[0];
  base_area4 = base_width * base_height * 4;
  base_area2 = base_width * base_height * 2;

  // Fit the detection image's aspect into the base size.
  const uint64_t bw = base_width, bh = base_height, fw = p.fd_width, fh = p.fd_height;
  // A zero side leaves the work size at the base size. For a wide image, with base 320x240 and
  // image 640x360, 320*360 <= 240*640 gives 320x180; with image 640x520, 320*520 > 240*640 gives
  // 295x240. Square and taller images take the portrait flag.
  if (fw == 0 || fh == 0) {
    FD_LOGE("[%s] detection image size %ux%u has a zero side, work size = base size\n", __func__,
            p.fd_width, p.fd_height);
    work_width = static_cast<uint16_t>(bw);
    work_height = static_cast<uint16_t>(bh);
    cal.orient_flag = tuning.landscape_flag;
  } else if (fh < fw) {
    if (bw * fh <= bh * fw) {
      work_width = static_cast<uint16_t>(bw);
      work_height = static_cast<uint16_t>(bw * fh / fw);
    } else {
      work_width = static_cast<uint16_t>(bh * fw / fh);
      work_height = static_cast<uint16_t>(bh);
    }
    cal.orient_flag = tuning.landscape_flag;
  } else {
    if (bw * fw <= bh * fh) {
      work_width = static_cast<uint16_t>(bw * fw / fh);
      work_height = static_cast<uint16_t>(bw);
    } else {
      work_width = static_cast<uint16_t>(bh);
      work_height = static_cast<uint16_t>(bh * fh / fw);
    }
    cal.orient_flag = tuning.portrait_flag;
  }

  // cal receives 16-bit copies of the level sizes, which the scale-list check kept within 0xFFFF.
  for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
    cal.level_width[i] = static_cast<uint16_t>(level_width_tbl[i]);
    cal.level_height[i] = static_cast<uint16_t>(level_height_tbl[i]);
  }

  // The size is summed in 64 bits so it cannot wrap. With the default pyramid and a mode other
  // than 13, the level areas total 207940, giving 831760 + 307200 + 153600 = 1292560 bytes. A
  // clamped UINT32_MAX later makes FdCoreSetProcInfo mark the buffer unusable.
  uint64_t size = 0;
  for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
    const uint64_t area = static_cast<uint64_t>(level_width_tbl[i]) * level_height_tbl[i];
    size += area * 4 + (integral_mode == 13 ? area : 0);
  }
  size += static_cast<uint64_t>(base_width) * base_height * 4 +
          static_cast<uint64_t>(level_width_tbl[0]) * level_height_tbl[0] * 2;
  if (size > UINT32_MAX) {
    FD_LOGE("[%s] working buffer of %llu bytes exceeds 32 bits\n", __func__, static_cast<unsigned long long>(size));
    size = UINT32_MAX;
  }
  WorkingBufSize = static_cast<uint32_t>(size);

  cal.rotate_flag = info->rotate_flag;
  ResetCandidateHeader();
  ResetCandidateSlots();
  StartWorkers();
  SelectModel(p.fd_model);
}

// Returns true when any one of the three model pointers refers to a built-in table, not only when
// all three do.
bool FdCore::UsesBuiltinModels() const {
  return cal.cascade == &kFdBuiltinCascade0 || cal.cascade == &kFdBuiltinCascade1 ||
         cal.svm_upright == &kFdBuiltinSvmUpright0 || cal.svm_upright == &kFdBuiltinSvmUpright1 ||
         cal.svm_tilted == &kFdBuiltinSvmTilted0 || cal.svm_tilted == &kFdBuiltinSvmTilted1;
}

// Reports the values of the last configuration, with level sizes cut to 16 bits.
void FdCore::FdCoreGetInfo(FD_GET_ENV_INFO_STRUCT* info) {
  if (info == nullptr) {
    FD_LOGE("[%s] null record\n", __func__);
    return;
  }
  info->work_width = work_width;
  info->work_height = work_height;
  info->WorkingBufSize = WorkingBufSize;
  info->integral_mode = integral_mode;
  for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
    info->level_width[i] = static_cast<uint16_t>(level_width_tbl[i]);
    info->level_height[i] = static_cast<uint16_t>(level_height_tbl[i]);
  }
  FD_LOGD("pFdGetInfo->WorkingBufSize: %d\n", WorkingBufSize);
}

void FdCore::FdCoreSetProcInfo(FD_SET_PROC_INFO_STRUCT* proc) {
  if (proc == nullptr) {
    FD_LOGE("[%s] null record\n", __func__);
    return;
  }
  cal.image = proc->image;
  cal.frame_info = proc->frame_info;
  cal.aux0 = proc->aux0;
  cal.aux1 = proc->aux1;
  cal.aux2 = proc->aux2;
  if (fd_version < 40) cal.legacy_word = proc->aux0;

  // Working-buffer layout.
  uint8_t* image = proc->image;
  // The buffer is accepted only when it is non-null, 4-byte aligned, its size was not clamped, and
  // image_size is either 0 or at least WorkingBufSize. The layout below is still built for any
  // non-null image, even when the check fails.
  work_buffer_ok = image != nullptr && (reinterpret_cast<uintptr_t>(image) % 4) == 0 &&
                   WorkingBufSize != UINT32_MAX && (proc->image_size == 0 || proc->image_size >= WorkingBufSize);
  if (image != nullptr) {
    // Layout: base*2 bytes at the start, then integral_tmp of base*2 bytes, then one 32-bit
    // integral image per level (a zero-sized level gets the same pointer as the next), then a
    // scratch area the size of level 0.
    const size_t base_bytes2 = static_cast<size_t>(base_width) * base_height * 2;
    integral_tmp = image + base_bytes2;
    uint8_t* at = integral_tmp + base_bytes2;
    for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
      cal.integral_image[i] = reinterpret_cast<uint32_t*>(at);
      at += static_cast<size_t>(level_width_tbl[i]) * level_height_tbl[i] * 4;
    }
    integral_end = at;
    scratch_image = integral_end + static_cast<size_t>(level_width_tbl[0]) * level_height_tbl[0];
  } else {
    integral_tmp = nullptr;
    for (auto& p : cal.integral_image) p = nullptr;
    integral_end = nullptr;
    scratch_image = nullptr;
  }

  // Level images.
  if (drv == kFdDrvHardware) {
    // The hardware driver always uses the caller's level images. It also clears internal_pyramid,
    // which stays cleared for later frames.
    internal_pyramid = 0;
    std::memcpy(cal.level_image, proc->level_image, sizeof(cal.level_image));
  } else if (internal_pyramid != 1) {
    std::memcpy(cal.level_image, proc->level_image, sizeof(cal.level_image));
  } else if (integral_mode == 13 && scratch_image != nullptr) {
    cal.level_image[0] = scratch_image + static_cast<size_t>(level_width_tbl[0]) * level_height_tbl[0];
    for (int i = 0; i + 1 < FD_PYRAMID_LEVELS; ++i) {
      cal.level_image[i + 1] = cal.level_image[i] + static_cast<size_t>(level_width_tbl[i]) * level_height_tbl[i];
    }
  }

  // Level range within the 14 levels.
  level_start = proc->level_start;
  level_end = proc->level_end;
  // For example, a range of 3..20 becomes 3..14, and 9..5 becomes 5..5.
  if (level_end > FD_PYRAMID_LEVELS || level_start > level_end) {
    FD_LOGE("[%s] level range %u..%u out of range 0~14, clamped\n", __func__, proc->level_start, proc->level_end);
    if (level_end > FD_PYRAMID_LEVELS) level_end = FD_PYRAMID_LEVELS;
    if (level_start > level_end) level_start = level_end;
  }
  roi_top = proc->roi_top;
  roi_bottom = proc->roi_bottom;
  roi_left = proc->roi_left;
  roi_right = proc->roi_right;
  cal.aux3 = proc->aux3;
  cal.aux4 = proc->aux4;
  // Operation 0 loads the per-level column steps, offsets and the search frame, and a step of 0 is
  // raised to 1. Operation 1 keeps the previous set-up. Any other value calls FdAssertError, and
  // the rest of the method still runs.
  if (proc->operation == 0) {
    for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
      cal.level_step[i] = proc->level_step[i];
      cal.level_offset[i] = proc->level_offset[i];
      if (cal.level_step[i] == 0) {
        FD_LOGE("[%s] level %d column step 0 out of range 1~255, set 1\n", __func__, i);
        cal.level_step[i] = 1;
      }
    }
    cal.cur_frame = proc->pose;
    search_frame = proc->pose;
    // An out-of-range search frame is only logged; the value is kept as given.
    if (search_frame < 1 || search_frame > 12) {
      FD_LOGE("[%s] search frame %u out of range 1~12, no window scan\n", __func__, search_frame);
    }
  } else if (proc->operation != 1) {
    FdAssertError();
  }

  {
    // The count is reset while holding cand_lock, so the reset is ordered with anything else that
    // holds that lock.
    std::lock_guard<std::mutex> g(cand_lock);
    detect_count = 0;
  }

  if (fd_version < 40) {
    // Below version 40, the caller's tracked faces fill the first n slots, with n clamped to 15,
    // and every slot after them is invalidated. From version 40 on, only slots 14 and above are
    // cleared.
    uint32_t n = proc->face_track_num;
    if (n > FD_MAX_RESULT_FACES) {
      FD_LOGE("[%s] face_track_num %u out of range 0~15, set 15\n", __func__, n);
      n = FD_MAX_RESULT_FACES;
    }
    for (uint32_t i = 0; i < n; ++i) {
      cal.valid[i] = 1;
      FdSetBox(&cal, static_cast<int>(i), {proc->track_x1[i], proc->track_y1[i], proc->track_x2[i], proc->track_y2[i]});
      cal.featureidx[i] = proc->track_pose[i];
      cal.level[i] = proc->track_level[i];
      cal.track_type[i] = proc->face_track_type[i];
    }
    for (uint32_t i = n; i < FD_CAL_SLOT_NUM; ++i) cal.valid[i] = 0;
  } else {
    for (int i = 14; i < FD_CAL_SLOT_NUM; ++i) cal.valid[i] = 0;
  }
  // The operation is stored last, after the set-up above has used proc->operation.
  operation = proc->operation;
}

fd_cal_struct* FdCore::FdCoreGetCalData() { return &cal; }

void FdCore::FdCoreReset() {
  // The ranking and the slots; the table's header stays as it is.
  ResetCandidateSlots();
  StopWorkers();
}

// A null pointer is ignored. Otherwise sizeof(thread_attr_copy) bytes are read from attr into the
// object's own buffer, so attr must point to at least that many bytes.
void FdCore::FdSetPthreadAttr(unsigned int* attr) {
  if (attr == nullptr) return;
  std::memcpy(thread_attr_copy, attr, sizeof(thread_attr_copy));
  thread_attr = thread_attr_copy;
}
