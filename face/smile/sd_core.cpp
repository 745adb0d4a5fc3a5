// Smile core: creation, settings and environment, the frame's buffers, the
// per-frame run with its group decision, the result, reset and log.
#include <cstring>
#include <new>

#include "smile/sw_sd_main.h"

namespace {

// Runs smile detection over the faces of each frame, using a rotator for bilinear resizing and a
// utility core for integral images and classifier values. SdCoreSetInfo must come first: it takes
// the pyramid level sizes, the thresholds and the fitted work size, clears the smile state and
// computes the working buffer size. SdCoreSetProcInfo then takes the caller's work buffer and
// reference image and places the level images inside that buffer. SdCoreMain copies the frame's
// faces into cal, resizes the base image into the levels, cuts and integrates patches from the
// scratch area through Take, runs the search engine and turns the per-face flags into the group
// result and trigger. SdCoreGetResult, SdCoreReset and SdCoreSaveLog read or clear the same cal
// state. CeilDiv returns 0 for a zero divisor.
inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

}  // namespace

SdCore::SdCore() = default;

SdCore* SdCore::getInstance() {
  // Uses the nothrow form, so running out of memory returns nullptr instead of throwing. If either
  // helper cannot be created, the half-built core is destroyed.
  SdCore* core = new (std::nothrow) SdCore();
  if (core == nullptr) return nullptr;
  core->rotator = UtlSwRotator::getInstance();
  core->utl = FdUtlCore::getInstance();
  if (core->rotator == nullptr || core->utl == nullptr) {
    SWFD_LOGE("[%s] cannot create the smile core's helpers\n", __func__);
    core->destroyInstance();
    return nullptr;
  }
  return core;
}

void SdCore::destroyInstance() { delete this; }

SdCore::~SdCore() {
  // The core owns both helpers and releases them through their own destroyInstance.
  if (rotator != nullptr) rotator->destroyInstance();
  if (utl != nullptr) utl->destroyInstance();
}

void SdCore::SdCoreSetInfo(SD_SET_INFO_STRUCT* info) {
  if (info == nullptr || info->param == nullptr) {
    SWFD_LOGE("[%s] null settings\n", __func__);
    return;
  }
  const SD_CORE_PARAM& p = *info->param;
  internal_pyramid = 1;
  image_format = p.ImageFormat;

  const uint32_t* W = p.WidthArray;
  const uint32_t* H = p.HeightArray;
  // The level table is replaced only when LevelNum is in 1..kSdLevels and level 0 is a non-zero
  // size no larger than 65535 on each side. Otherwise the previous sizes stay in place.
  if (p.LevelNum >= 1 && p.LevelNum <= kSdLevels && W != nullptr && H != nullptr && W[0] != 0 && H[0] != 0 &&
      W[0] <= 0xFFFF && H[0] <= 0xFFFF) {
    level_width[0] = static_cast<int32_t>(W[0]);
    level_height[0] = static_cast<int32_t>(H[0]);
    uint32_t k = 1;
    for (; k < p.LevelNum; ++k) {
      // The levels end at the first zero or oversized level. The loop after this one zeroes every
      // slot from there on.
      if (W[k] == 0 || H[k] == 0) break;
      if (W[k] > 0xFFFF || H[k] > 0xFFFF) {
        SWFD_LOGE("[%s] smile level %u size %ux%u exceeds 65535, the levels end there\n", __func__, k, W[k],
                  H[k]);
        break;
      }
      level_width[k] = static_cast<int32_t>(W[k]);
      level_height[k] = static_cast<int32_t>(H[k]);
      // ScaleTab entries 3..12 receive the width of the level before each accepted level k from 1
      // to 10. The patch cutter uses these widths as its scales.
      if (k <= 10) ScaleTab[3 + k - 1] = static_cast<uint16_t>(W[k - 1]);
    }
    for (; k < kSdLevels; ++k) level_width[k] = level_height[k] = 0;
  }

  base_width = static_cast<uint32_t>(level_width[0]);
  base_height = static_cast<uint32_t>(level_height[0]);
  // The reference height keeps the base aspect. For example, a reference width of 1280 with a 320
  // x 240 base gives 960.
  ref_height = static_cast<uint32_t>(static_cast<uint64_t>(ref_width) * base_height / base_width);
  // Two bytes per base pixel. SdCoreSetProcInfo starts its scratch area at this offset.
  base_bytes2 = 2 * base_width * base_height;

  SmileFrames = p.SmileFrames;
  HoldFrames = p.HoldFrames;
  MaxSmileFaces = p.MaxSmileFaces;
  MainFaceMust = p.MainFaceMust;
  SDThreshold = p.SDThreshold;
  // Only zero is replaced. Any other value is used as given.
  if (SDThreshold == 0) {
    SWFD_LOGE("[%s] SDThreshold 0 out of range 56~72, set 64\n", __func__);
    SDThreshold = 64;
  }
  // New settings clear all smile and hold state from earlier frames.
  std::memset(cal.smile_flag, 0, sizeof(cal.smile_flag));
  std::memset(cal.smile_x0, 0, sizeof(cal.smile_x0));
  std::memset(cal.smile_y0, 0, sizeof(cal.smile_y0));
  std::memset(cal.smile_x1, 0, sizeof(cal.smile_x1));
  std::memset(cal.smile_y1, 0, sizeof(cal.smile_y1));
  cal.smile_num = cal.held_num = cal.smile_limit = 0;
  std::memset(cal.hold_flag, 0, sizeof(cal.hold_flag));
  std::memset(cal.hold_count, 0, sizeof(cal.hold_count));
  cal.model = info->model;
  flag = info->flag;

  // The image fitted into the base frame with its aspect kept.
  const uint64_t bw = base_width, bh = base_height, iw = p.ImageWidth, ih = p.ImageHeight;
  if (iw == 0 || ih == 0) {
    SWFD_LOGE("[%s] smile image size %ux%u has a zero side, work size = base size\n", __func__, p.ImageWidth,
              p.ImageHeight);
    work_width = base_width;
    work_height = base_height;
  } else if (ih < iw) {
    // A landscape image keeps its aspect inside the base. For example, a 320 x 240 base and a 1920
    // x 1080 image give a width of 320 and a height of 320 * 1080 / 1920 = 180.
    if (bw * ih <= bh * iw) {
      work_width = base_width;
      work_height = static_cast<uint32_t>(bw * ih / iw);
    } else {
      work_width = static_cast<uint32_t>(bh * iw / ih);
      work_height = base_height;
    }
  } else if (bw * iw <= bh * ih) {
    work_width = static_cast<uint32_t>(bw * iw / ih);
    work_height = base_width;
  } else {
    work_width = base_height;
    work_height = static_cast<uint32_t>(bh * ih / iw);
  }

  // Counts five bytes per level pixel for format 13 and four bytes otherwise.
  uint64_t levels = 0;
  for (int k = 0; k < kSdLevels; ++k) {
    levels += static_cast<uint64_t>(level_width[k]) * static_cast<uint64_t>(level_height[k]) *
              (image_format == 13 ? 5u : 4u);
  }
  // The total is multiplied by how many base frames it takes to cover the reference image. For
  // example, 1280 x 960 over 320 x 240 gives 4 * 4 = 16.
  const uint64_t size = CeilDiv(ref_width, bw) * CeilDiv(ref_height, bh) * (levels + 4 * bw * bh);
  if (size > UINT32_MAX) {
    SWFD_LOGE("[%s] smile working buffer of %llu bytes exceeds 32 bits\n", __func__,
              static_cast<unsigned long long>(size));
  }
  // A size above 32 bits is logged and then clamped to UINT32_MAX.
  WorkingBufSize = SaturatingCast<uint32_t>(size);
}

void SdCore::SdCoreGetInfo(SD_GET_ENV_INFO_STRUCT* info) {
  if (info == nullptr) return;
  // These narrowing casts keep all level sizes, because SdCoreSetInfo only accepts sizes up to
  // 65535.
  info->work_width = static_cast<uint16_t>(work_width);
  info->work_height = static_cast<uint16_t>(work_height);
  info->WorkingBufSize = WorkingBufSize;
  info->ImageFormat = image_format;
  for (int k = 0; k < kSdLevels; ++k) {
    info->level_width[k] = static_cast<uint16_t>(level_width[k]);
    info->level_height[k] = static_cast<uint16_t>(level_height[k]);
  }
}

void SdCore::SdCoreSetProcInfo(SD_SET_PROC_INFO_STRUCT* proc) {
  if (proc == nullptr) {
    SWFD_LOGE("[%s] null record\n", __func__);
    return;
  }
  work = proc->work;
  // A null pointer also zeroes its size, so every later bounds check fails instead of reading
  // through null.
  work_size = work != nullptr ? proc->work_size : 0;
  ref_image = proc->ref_image;
  ref_size = ref_image != nullptr ? proc->ref_size : 0;
  // The base image is expected at the very start of the work buffer. The pyramid resize in
  // SdCoreMain reads it from there.
  cal.image = work;
  scratch = base_bytes2;
  for (int k = 0; k < kSdLevels; ++k) {
    cal.level_width[k] = static_cast<uint16_t>(level_width[k]);
    cal.level_height[k] = static_cast<uint16_t>(level_height[k]);
  }
  // Without the internal pyramid, the caller's level images are taken as they are.
  if (internal_pyramid != 1) {
    std::memcpy(cal.level_image, proc->level_image, sizeof(cal.level_image));
    return;
  }
  if (image_format != 13) return;
  // Levels from the scratch offset: level 1 one level-0 size after level 0,
  // level k one level-(k-2) size after level k-1.
  auto area = [this](int k) { return static_cast<size_t>(cal.level_width[k]) * cal.level_height[k]; };
  // With areas A0, A1, ... and a start S, levels 0..3 land at S, S + A0, S + 2A0 and S + 2A0 + A1.
  // Any level that would overrun work_size gets nullptr.
  size_t at = scratch;
  for (int k = 0; k < kSdLevels; ++k) {
    if (k == 1) at += area(0);
    if (k >= 2) at += area(k - 2);
    cal.level_image[k] =
        (work != nullptr && at <= work_size && area(k) <= work_size - at) ? work + at : nullptr;
  }
  // Patches and integral images for the frame are taken from this offset onward.
  scratch = at + area(kSdLevels - 2);
}

uint8_t* SdCore::Take(size_t* at, uint64_t bytes, uint64_t advance, bool align4) {
  uint64_t a = *at;
  // Aligns the absolute address, not the offset, to 4 bytes. For example, an offset of 10 in a
  // buffer that starts on a multiple of 4 becomes 12.
  if (align4 && work != nullptr) a += (4 - (reinterpret_cast<uintptr_t>(work) + a) % 4) % 4;
  // On a shortage the cursor is pinned to work_size, so every later Take in the same frame fails
  // as well. The message is logged once per frame, because SdCoreMain clears buffer_short_.
  if (work == nullptr || a > work_size || bytes > work_size - a) {
    if (!buffer_short_) {
      SWFD_LOGE("[%s] the %zu-byte smile work buffer is too small: patches that do not fit are skipped\n",
                __func__, work_size);
    }
    buffer_short_ = true;
    *at = work_size;
    return nullptr;
  }
  // advance can be larger than bytes, which reserves room beyond the part returned. The cursor is
  // clamped to the end of the buffer.
  const uint64_t next = a + advance;
  *at = next > work_size ? work_size : static_cast<size_t>(next);
  return work + a;
}

void SdCore::SdCoreMain(void* in, void* out) {
  const auto* faces = static_cast<const FD_RESULT_STRUCT*>(in);
  auto* res = static_cast<SD_RESULT_STRUCT*>(out);
  if (faces == nullptr || res == nullptr) {
    SWFD_LOGE("[%s] null record\n", __func__);
    return;
  }
  buffer_short_ = false;
  for (int u = 0; u < kSdMaxFaces; ++u) {
    cal.pose[u] = faces->featureidx[u];
    cal.level[u] = faces->level[u];
    // Face boxes are narrowed to 16 bits. Only the first kSdMaxFaces faces are copied, and
    // clamped_num caps the loops that follow.
    cal.face_x0[u] = static_cast<uint16_t>(faces->orig_x1[u]);
    cal.face_y0[u] = static_cast<uint16_t>(faces->orig_y1[u]);
    cal.face_x1[u] = static_cast<uint16_t>(faces->orig_x2[u]);
    cal.face_y1[u] = static_cast<uint16_t>(faces->orig_y2[u]);
  }
  cal.face_num = faces->face_num;
  cal.clamped_num = static_cast<uint8_t>(MIN(cal.face_num, kSdMaxFaces));
  // With no faces the result is zeroed, except for the work size it reports.
  if (cal.face_num == 0) {
    std::memset(res, 0, sizeof(*res));
    res->work_width = static_cast<uint16_t>(work_width);
    res->work_height = static_cast<uint16_t>(work_height);
  }

  if (internal_pyramid == 1 && image_format == 13) {
    const uint64_t base_bytes = static_cast<uint64_t>(base_width) * base_height;
    // The pyramid is built only when the whole base image fits in the work buffer. Levels without
    // an image or size are skipped.
    if (work == nullptr || base_bytes > work_size) {
      if (cal.clamped_num != 0) {
        SWFD_LOGE("[%s] no base image in the %zu-byte smile work buffer: no pyramid\n", __func__, work_size);
      }
    } else {
      for (int k = 0; k < kSdLevels; ++k) {
        if (cal.level_image[k] == nullptr || cal.level_width[k] == 0 || cal.level_height[k] == 0) continue;
        const UTL_BILINEAR_Y_RESIZER_STRUCT r{work,
                                              static_cast<int32_t>(base_width),
                                              static_cast<int32_t>(base_height),
                                              cal.level_image[k],
                                              cal.level_width[k],
                                              cal.level_height[k]};
        rotator->swBilinearResizer(&r);
      }
    }
  }

  // All patches are cut before any integral image is made. Both come from the same scratch cursor.
  size_t at = scratch;
  for (int u = 0; u < cal.clamped_num; ++u) CutPatches(u, &at);
  for (int u = 0; u < cal.clamped_num; ++u) {
    for (SD_PATCH& patch : cal.block[u].patch) {
      if (patch.width == 0) continue;
      const uint64_t n = static_cast<uint64_t>(patch.width) * patch.height;
      // Reserves four bytes per patch pixel, aligned to 4, and moves the cursor sixteen bytes per
      // pixel.
      patch.integral = reinterpret_cast<uint32_t*>(Take(&at, 4 * n, 16 * n, true));
      if (patch.integral == nullptr) {
        // A patch with no integral image gets width 0, so the engine skips it.
        patch.width = 0;
        continue;
      }
      integral.src_format = image_format;
      integral.src = patch.pixels;
      integral.dst = patch.integral;
      integral.width = patch.width;
      integral.height = patch.height;
      utl->UtlCalIntegralImage(&integral);
    }
  }

  SmileFaceDetectionEngine_vga(&cal);

  uint32_t smiling = 0, held = 0;
  for (int u = 0; u < kSdMaxFaces; ++u) {
    smiling += cal.smile_flag[u] == 1 ? 1 : 0;
    held += cal.hold_flag[u] == 1 ? 1 : 0;
  }
  cal.smile_num = static_cast<uint8_t>(smiling);
  cal.held_num = static_cast<uint8_t>(held);

  // The result is filled first, and the group decision below then overwrites its counts and
  // trigger.
  SdCoreGetResult(res);
  res->smile_num = 0;
  res->SmileTrigger = 0;
  if (cal.clamped_num == 0) return;
  // In main-face mode, face count, limit, smile count and trigger are all reported as 1. The
  // streak counts consecutive frames with MainFaceSmile.
  if (MainFaceMust == 1) {
    res->face_num = 1;
    res->smile_limit = 1;
    res->smile_num = 1;
    res->SmileTrigger = 1;
    smile_streak = res->MainFaceSmile == 1 ? smile_streak + 1 : 0;
    return;
  }
  res->smile_limit = MaxSmileFaces;
  // Only the first MaxSmileFaces faces decide. The trigger fires once all of them have smiled for
  // more than SmileFrames frames in a row. For example, with SmileFrames = 2 it fires on the third
  // such frame.
  if (res->face_num > MaxSmileFaces) res->face_num = MaxSmileFaces;
  uint32_t n = 0;
  for (int u = 0; u < res->face_num && u < kSdMaxFaces; ++u) n += cal.smile_flag[u] == 1 ? 1 : 0;
  res->smile_num = static_cast<uint8_t>(n);
  // Any non-smiling face among them resets the streak. Frames with no faces return earlier and
  // leave the streak unchanged.
  if (n < res->face_num) {
    smile_streak = 0;
  } else {
    ++smile_streak;
    if (smile_streak > SmileFrames) res->SmileTrigger = 1;
  }
}

void SdCore::SdCoreGetResult(SD_RESULT_STRUCT* r) {
  if (r == nullptr) return;
  // Boxes are copied only for smiling faces, and the rest are zeroed. MainFaceSmile is set only
  // for face 0 in main-face mode.
  r->MainFaceSmile = 0;
  for (int u = 0; u < kSdMaxFaces; ++u) {
    if (cal.smile_flag[u] == 1) {
      r->face_x0[u] = static_cast<uint16_t>(cal.face_x0[u]);
      r->face_y0[u] = static_cast<uint16_t>(cal.face_y0[u]);
      r->face_x1[u] = static_cast<uint16_t>(cal.face_x1[u]);
      r->face_y1[u] = static_cast<uint16_t>(cal.face_y1[u]);
      r->smile_x0[u] = static_cast<uint16_t>(cal.smile_x0[u]);
      r->smile_y0[u] = static_cast<uint16_t>(cal.smile_y0[u]);
      r->smile_x1[u] = static_cast<uint16_t>(cal.smile_x1[u]);
      r->smile_y1[u] = static_cast<uint16_t>(cal.smile_y1[u]);
      if (u == 0 && MainFaceMust == 1) r->MainFaceSmile = 1;
    } else {
      r->face_x0[u] = r->face_y0[u] = r->face_x1[u] = r->face_y1[u] = 0;
      r->smile_x0[u] = r->smile_y0[u] = r->smile_x1[u] = r->smile_y1[u] = 0;
    }
  }
  r->smile_num = cal.smile_num;
  r->smile_limit = MaxSmileFaces;
  r->face_num = cal.face_num;
  r->work_width = static_cast<uint16_t>(work_width);
  r->work_height = static_cast<uint16_t>(work_height);
}

void SdCore::SdCoreReset() {
  // Clears the per-face smile boxes, flags and hold counters. The counts, the streak and the
  // settings stay.
  std::memset(cal.smile_flag, 0, sizeof(cal.smile_flag));
  std::memset(cal.smile_x0, 0, sizeof(cal.smile_x0));
  std::memset(cal.smile_y0, 0, sizeof(cal.smile_y0));
  std::memset(cal.smile_x1, 0, sizeof(cal.smile_x1));
  std::memset(cal.smile_y1, 0, sizeof(cal.smile_y1));
  std::memset(cal.hold_flag, 0, sizeof(cal.hold_flag));
  std::memset(cal.hold_count, 0, sizeof(cal.hold_count));
}

void SdCore::SdCoreSaveLog(SD_LOG_STRUCT* log) {
  if (log == nullptr) return;
  log->MainFaceMust = MainFaceMust;
  log->SmileCount = cal.smile_num;
  log->HeldCount = cal.held_num;
  log->SmileFaceLimit = cal.smile_limit;
  for (int u = 0; u < kSdMaxFaces; ++u) {
    log->SmileFlag[u] = static_cast<uint32_t>(cal.smile_flag[u]);
    log->SmileX0[u] = static_cast<uint32_t>(cal.smile_x0[u]);
    log->SmileY0[u] = static_cast<uint32_t>(cal.smile_y0[u]);
    log->SmileX1[u] = static_cast<uint32_t>(cal.smile_x1[u]);
    log->SmileY1[u] = static_cast<uint32_t>(cal.smile_y1[u]);
    log->HoldFlag[u] = static_cast<uint32_t>(cal.hold_flag[u]);
    log->HoldCounter[u] = cal.hold_count[u];
    log->FaceX0[u] = static_cast<uint32_t>(cal.face_x0[u]);
    log->FaceY0[u] = static_cast<uint32_t>(cal.face_y0[u]);
    log->FaceX1[u] = static_cast<uint32_t>(cal.face_x1[u]);
    log->FaceY1[u] = static_cast<uint32_t>(cal.face_y1[u]);
  }
  const int present = cal.clamped_num;
  // Logs poses only for the first three faces, with 255 for a missing face. MeanLevel is the
  // integer mean over the faces present, and 255 when there are none.
  for (int u = 0; u < 3; ++u) log->Pose[u] = u < present ? cal.pose[u] : 255;
  uint32_t sum = 0;
  for (int u = 0; u < present; ++u) sum += cal.level[u];
  log->MeanLevel = present == 0 ? 255 : sum / static_cast<uint32_t>(present);
  // Only the low 32 bits of the buffer address are kept.
  log->WorkBuffer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(work));
}
