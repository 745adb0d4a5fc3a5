/*
 * Wraps two motion cores behind one feature interface. Create obtains both core singletons and the
 * wrapper owns them from then on. EisInit checks the tuning, keeps a copy and initialises both
 * cores. EisFeatureCtrl then takes the per-stream geometry, the work buffer and log requests. Each
 * EisMain runs Eis11 and, when adv_shake_ext is 1, feeds its global motion into Eis12 and turns
 * the resulting transform into crop offsets. Debug records go into a ring held in the first
 * EIS_WORKBUF_BASE_SIZE bytes of the work buffer, which SaveLog writes out.
 */
#include "app_eis.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "eis_util.h"
#include "qvn_platform_log.h"

namespace {

const char kTag[] = "AppEis";

#define EIS_LOGD(...) platform_log_print('D', kTag, __VA_ARGS__)
#define EIS_LOGE(...) platform_log_print('E', kTag, __VA_ARGS__)

// Replaces an unsigned field outside [lo, hi] and logs its message.
void CheckU32(uint32_t* v, uint32_t lo, uint32_t hi, uint32_t repl, const char* name) {
  // An out-of-range value is replaced with repl rather than clamped: vot_th 20 with range 1..15
  // becomes 3, not 15.
  if (*v < lo || *v > hi) {
    EIS_LOGD("[AppEis] Tuning Param %s is out of range\n", name);
    *v = repl;
  }
}

// Expects at least four elements. The first three are capped at 5, and a fourth of 0 becomes 1, so
// {7,2,9,0} becomes {5,2,5,1}.
void ClampWeights(uint32_t* w) {
  for (int i = 0; i < 3; ++i)
    if (w[i] > 5) w[i] = 5;
  if (w[3] == 0) w[3] = 1;
}

// Succeeds only if the path resolves, the file opens and every byte is written. A size of 0
// creates an empty file and succeeds without reading data.
bool WriteAll(const char* devicePath, const void* data, size_t size) {
  char path[PATH_MAX];
  if (platform_storage_path(devicePath, path, sizeof(path)) != 0) return false;
  FILE* fp = fopen(path, "wb");
  if (fp == nullptr) return false;
  const bool ok = size == 0 || fwrite(data, 1, size, fp) == size;
  fflush(fp);
  fclose(fp);
  return ok;
}

}  // namespace

// If either singleton is missing or the nothrow allocation fails, whichever instance was obtained
// is released and null is returned, so no core stays held.
AppEis* AppEis::Create() {
  Eis11Core* eis11 = Eis11Core::getInstance();
  Eis12Core* eis12 = Eis12Core::getInstance();
  AppEis* app = (eis11 != nullptr && eis12 != nullptr) ? new (std::nothrow) AppEis(eis11, eis12) : nullptr;
  if (app == nullptr) {
    if (eis11 != nullptr) eis11->destroyInstance(eis11);
    if (eis12 != nullptr) eis12->destroyInstance(eis12);
  }
  return app;
}

// The zeroed m_rInit leaves debug_log_enable and adv_shake_ext at 0 until EisInit, so an earlier
// EisMain neither runs Eis12 nor logs.
AppEis::AppEis(Eis11Core* eis11, Eis12Core* eis12)
    : m_pEis11(eis11),
      m_pEis12(eis12),
      m_pLogBuf(nullptr),
      m_u4WorkBufSize(0),
      m_u4LogFileCnt(0),
      m_u4FrameCnt(0),
      m_u4RingIdx(0) {
  memset(&m_rInit, 0, sizeof(m_rInit));
  m_rSaveLog.pLogBuf = nullptr;
  memset(m_szLogName, 0, sizeof(m_szLogName));
  memset(m_szLogName2, 0, sizeof(m_szLogName2));
}

AppEis::~AppEis() {
  // Both pointers are non-null here because Create constructs the object only when both instances
  // exist.
  m_pEis11->destroyInstance(m_pEis11);
  m_pEis12->destroyInstance(m_pEis12);
}

// The object must come from Create's new and must not be touched after this call.
void AppEis::destroyInstance() { delete this; }

// Corrects the caller's struct in place, so the caller also sees the replaced values.
void AppEis::EisCheckTuningParamRange(EIS_SET_ENV_INFO_STRUCT* env) {
  EIS_TUNING_PARA_STRUCT& t = env->eis_tuning_data;
  CheckU32(&t.sensitivity, 0, 2, 0, "sensitivity");
  CheckU32(&t.filter_small_motion, 0, 1, 0, "filter_small_motion");
  CheckU32(&t.adv_shake_ext, 0, 1, 1, "adv_shake_ext");
  // The negated test also catches NaN, which fails both comparisons and so becomes 0.9.
  if (!(t.stabilization_strength >= 0.5f && t.stabilization_strength <= 0.95f)) {
    EIS_LOGD("[AppEis] Tuning Param %s is out of range\n", "stabilization_strength");
    t.stabilization_strength = 0.9f;
  }
  CheckU32(&t.min_s_th, 10, 100, 40, "min_s_th");
  CheckU32(&t.new_tru_th, 0, 100, 30, "new_tru_th");
  CheckU32(&t.vot_th, 1, 15, 3, "vot_th");
  CheckU32(&t.vec_th, 0, 16, 0, "vec_th");
  CheckU32(&t.votb_enlarge_size, 0, 1280, 0, "votb_enlarge_size");
  CheckU32(&t.vot_his_method, 0, 1, 0, "vot_his_method");
  CheckU32(&t.smooth_his_step, 2, 6, 3, "smooth_his_step");
  ClampWeights(t.gmv_pan_weight);
  ClampWeights(t.gmv_weight);
  ClampWeights(t.cmv_pan_weight);
  ClampWeights(t.cmv_weight);
}

QVN_ALGO_STATUS_ENUM AppEis::EisInit(void* initRecord) {
  if (initRecord == nullptr) {
    EIS_LOGE("[EisInit] -Error! null init record \n");
    return EIS_STATUS_INVALID_PARAM;
  }
  // Re-initialising restarts log file names at 0000, unlike EisReset.
  m_u4LogFileCnt = 0;
  m_u4FrameCnt = 0;
  m_u4RingIdx = 0;
  auto* env = static_cast<EIS_SET_ENV_INFO_STRUCT*>(initRecord);
  EisCheckTuningParamRange(env);
  // The copy is taken after the range check, so m_rInit and both cores see only corrected tuning.
  memcpy(&m_rInit, env, sizeof(m_rInit));
  m_pEis11->Eis11CoreInit(&m_rInit);
  m_pEis12->Eis12CoreSetDefaultTuning(m_rInit.eis_tuning_data.stabilization_strength);
  m_pEis12->Eis12CoreGetProcInfoAddr()->log_enable = static_cast<int32_t>(m_rInit.debug_log_enable);
  m_pEis12->Eis12CoreInitProcInfo();
  return EIS_STATUS_OK;
}

QVN_ALGO_STATUS_ENUM AppEis::EisMain(EIS_RESULT_INFO_STRUCT* result) {
  if (result == nullptr) {
    EIS_LOGE("[EisMain] -Error! null result \n");
    return EIS_STATUS_INVALID_PARAM;
  }
  m_pEis11->Eis11CoreMain(result);
  EIS_GET_PLUS_INFO_STRUCT plus;
  m_pEis11->Eis11CoreGetPlusInfo(&plus);

  EIS_PLUS_CORE_PROC_INFO_STRUCT* p = m_pEis12->Eis12CoreGetProcInfoAddr();
  if (m_rInit.eis_tuning_data.adv_shake_ext == 1) {
    // Laid out like final_tf.t, where slots 0 and 3 hold the x and y translation read back below.
    p->measured = EisAffine{{plus.GMVx, 1.0f, 0.0f, plus.GMVy, 0.0f, 1.0f}};
    p->sum_x = eis::SaturatingCast<int32_t>(plus.ConfX);
    p->sum_y = eis::SaturatingCast<int32_t>(plus.ConfY);
    m_pEis12->Eis12CoreMain();
    // Per SetProcInfo's layout this is (image width − crop width)/2, the margin. With 1920 and
    // 1536 it is 192, and t[0] = −3.5 gives (188.5)·256 = 48256 as the offset in 1/256 pixels.
    const int64_t halfX = (static_cast<int64_t>(p->geometry[0]) - p->geometry[4]) >> 1;
    const int64_t halfY = (static_cast<int64_t>(p->geometry[1]) - p->geometry[5]) >> 1;
    result->i4CropOffsetX = eis::SaturatingTruncate<int32_t>(
        (static_cast<double>(p->final_tf.t[0] + static_cast<float>(halfX))) * 256.0);
    result->i4CropOffsetY = eis::SaturatingTruncate<int32_t>(
        (static_cast<double>(p->final_tf.t[3] + static_cast<float>(halfY))) * 256.0);
  }

  // Frame N's record sits at N mod EIS_LOG_RECORD_NUM times the record size, so older records are
  // overwritten.
  if (m_rInit.debug_log_enable != 0 && m_pLogBuf != nullptr) {
    uint8_t* rec = m_pLogBuf + static_cast<size_t>(m_u4RingIdx) * EIS_LOG_RECORD_SIZE;
    memcpy(rec + eis::kLogTransform, p->final_tf.t, sizeof(p->final_tf.t));
    LogFrame(rec);
  }
  // The count advances whenever logging is on, even before a work buffer is set.
  if (m_rInit.debug_log_enable != 0) {
    m_u4FrameCnt++;
    m_u4RingIdx = m_u4FrameCnt % EIS_LOG_RECORD_NUM;
  }
  return EIS_STATUS_OK;
}

// Reads fields at fixed eis offsets. The per-window weights are 4-byte values in consecutive
// slots.
void AppEis::LogFrame(uint8_t* rec) {
  using eis::GetI32;
  EIS_LOGD("[AppEisLog] u4GMVx = %d \n", GetI32(rec, eis::kLogGmvX));
  EIS_LOGD("[AppEisLog] u4GMVy = %d \n", GetI32(rec, eis::kLogGmvY));
  EIS_LOGD("[AppEisLog] u4CMVx = %d \n", GetI32(rec, eis::kLogCmvX));
  EIS_LOGD("[AppEisLog] u4CMVy = %d \n", GetI32(rec, eis::kLogCmvY));
  EIS_LOGD("[AppEisLog] u4SmoothGMVx = %d \n", GetI32(rec, eis::kLogSmoothGmvX));
  EIS_LOGD("[AppEisLog] u4SmoothGMVy = %d \n", GetI32(rec, eis::kLogSmoothGmvY));
  EIS_LOGD("[AppEisLog] u4SmoothCMVx = %d \n", GetI32(rec, eis::kLogSmoothCmvX));
  EIS_LOGD("[AppEisLog] u4SmoothCMVy = %d \n", GetI32(rec, eis::kLogSmoothCmvY));
  EIS_LOGD("[AppEisLog] u4VoteIndeX = %d \n", eis::GetU16(rec, eis::kLogVoteX));
  EIS_LOGD("[AppEisLog] u4VoteIndeY = %d \n", eis::GetU16(rec, eis::kLogVoteY));
  for (int w = 0; w < EIS_MAX_WIN_NUM; ++w) {
    EIS_LOGD("[AppEisLog] u4WeightX[%d] = %d \n", w, GetI32(rec, eis::kLogWeightX + 4 * w));
    EIS_LOGD("[AppEisLog] u4WeightY[%d] = %d \n", w, GetI32(rec, eis::kLogWeightY + 4 * w));
  }
}

// Keeps the tuning and m_u4LogFileCnt, so saved logs continue their numbering.
QVN_ALGO_STATUS_ENUM AppEis::EisReset() {
  m_pEis11->Eis11CoreReset();
  m_pEis12->Eis12CoreReset();
  m_u4FrameCnt = 0;
  m_u4RingIdx = 0;
  return EIS_STATUS_OK;
}

QVN_ALGO_STATUS_ENUM AppEis::SetProcInfo(const EIS_SET_PROC_INFO_STRUCT* proc) {
  if (proc == nullptr) {
    EIS_LOGE("[EISFeatureCtrl] -Error! Set null process info \n");
    return EIS_STATUS_NULL_PROC_INFO;
  }
  // The crop must be strictly smaller in both dimensions, so a crop equal to the image is
  // rejected.
  if (!(proc->crop_width < proc->image_width && proc->crop_height < proc->image_height)) {
    EIS_LOGE("[EISFeatureCtrl] -Error! wrong image size input \n");
    return EIS_STATUS_WRONG_IMAGE_SIZE;
  }
  if (proc->window_count > EIS_MAX_WIN_NUM) {
    EIS_LOGE("[EISFeatureCtrl] -Error! window count %u is more than %d \n", proc->window_count, EIS_MAX_WIN_NUM);
    return EIS_STATUS_INVALID_PARAM;
  }
  EIS_PLUS_CORE_PROC_INFO_STRUCT* p = m_pEis12->Eis12CoreGetProcInfoAddr();
  const int32_t W = eis::SaturatingCast<int32_t>(proc->image_width);
  const int32_t H = eis::SaturatingCast<int32_t>(proc->image_height);
  const int32_t w = eis::SaturatingCast<int32_t>(proc->crop_width);
  const int32_t h = eis::SaturatingCast<int32_t>(proc->crop_height);
  // For 1920×1080 with a 1536×864 crop, the margins are 192 and 108, and the corners are
  // (192,108), (1728,108), (192,972) and (1728,972).
  const int32_t mx = eis::SaturatingCast<int32_t>((static_cast<int64_t>(W) - w) / 2);
  const int32_t my = eis::SaturatingCast<int32_t>((static_cast<int64_t>(H) - h) / 2);
  // Image size sits in slots 0–1, 2–3 and 6–7, and crop size in 4–5 and 8–9. EisMain derives its
  // half-margins from slots 0/4 and 1/5.
  const int32_t geometry[12] = {W, H, W, H, w, h, W, H, w, h, 0, 0};
  memcpy(p->geometry, geometry, sizeof(geometry));
  p->block_size = 48;
  // Counts only whole 48-pixel blocks: 1920/48 = 40 and 1080/48 = 22 give 880, and partial blocks
  // are dropped.
  p->block_num = static_cast<int32_t>((proc->image_height / 48) * (proc->image_width / 48));
  p->margin_x = mx;
  p->margin_y = my;
  const int32_t right = eis::SaturatingAdd(mx, w);
  const int32_t bottom = eis::SaturatingAdd(my, h);
  const int32_t cx[4] = {mx, right, mx, right};
  const int32_t cy[4] = {my, my, bottom, bottom};
  memcpy(p->corner_x, cx, sizeof(cx));
  memcpy(p->corner_y, cy, sizeof(cy));
  p->gyro_valid = static_cast<int32_t>(proc->gyro_valid);
  memcpy(p->gyro, proc->gyro, sizeof(p->gyro));
  for (float& s : p->scale) s = 1.0f;
  m_pEis11->Eis11CoreSetEisInfo(proc);
  return EIS_STATUS_OK;
}

uint32_t AppEis::RequiredWorkBufSize() { return m_pEis12->Eis12CoreQueryWorkingBufSize() + EIS_WORKBUF_BASE_SIZE; }

QVN_ALGO_STATUS_ENUM AppEis::SetWorkBuf(const EIS_SET_LOG_BUFFER_STRUCT* buf) {
  if (buf == nullptr || buf->pBuffer == nullptr) {
    EIS_LOGE("[EISFeatureCtrl] -Error! null working buffer \n");
    return EIS_STATUS_INVALID_PARAM;
  }
  // The buffer must also fit the current tuning when the size was never asked.
  const uint32_t needed = RequiredWorkBufSize();
  // The larger of the size last reported through GET_WORKBUF_SIZE and the current need.
  const uint32_t required = m_u4WorkBufSize > needed ? m_u4WorkBufSize : needed;
  if (buf->u4Size < required) {
    EIS_LOGE("[EISFeatureCtrl] -Error! buffer size is not enough \n");
    return EIS_STATUS_WORKBUF;
  }
  m_pLogBuf = static_cast<uint8_t*>(buf->pBuffer);
  m_pEis11->Eis11CoreSetDebugInfo(buf);
  // The front base region is kept for log records, and Eis12 gets the rest of the buffer.
  m_pEis12->Eis12CoreSetWorkingBuf(m_pLogBuf + EIS_WORKBUF_BASE_SIZE, buf->u4Size - EIS_WORKBUF_BASE_SIZE);
  return EIS_STATUS_OK;
}

QVN_ALGO_STATUS_ENUM AppEis::SaveLog() {
  if (m_pLogBuf == nullptr) {
    EIS_LOGE("[EISFeatureCtrl] -Error! no working buffer to save \n");
    return EIS_STATUS_INVALID_PARAM;
  }
  m_pEis12->Eis12CoreSaveLog(&m_rSaveLog);
  const EIS_PLUS_CORE_LOG_BUF_STRUCT* gyroLog = m_rSaveLog.pLogBuf;
  snprintf(m_szLogName, sizeof(m_szLogName), "storage/sdcard0/EIS_LOG_%04u.bin", m_u4LogFileCnt);
  snprintf(m_szLogName2, sizeof(m_szLogName2), "storage/sdcard0/EIS_LOG2_%04u.bin", m_u4LogFileCnt);
  if (!WriteAll(m_szLogName, m_pLogBuf, EIS_WORKBUF_BASE_SIZE)) {
    EIS_LOGE("Can't open file to save EIS Log\n");
    return EIS_STATUS_RESOURCE_FAIL;
  }
  // Without an Eis12 log buffer, an empty second file is still written.
  const uint32_t size = gyroLog->pBuffer != nullptr ? gyroLog->u4Size : 0;
  if (!WriteAll(m_szLogName2, gyroLog->pBuffer, size)) {
    EIS_LOGE("Can't open file to save EIS2 Log\n");
    return EIS_STATUS_RESOURCE_FAIL;
  }
  m_u4LogFileCnt++;
  return EIS_STATUS_OK;
}

// Unknown ids return OK and do nothing. CHECK_OUTPUT only tests out for null.
QVN_ALGO_STATUS_ENUM AppEis::EisFeatureCtrl(unsigned int featureId, void* in, void* out) {
  switch (featureId) {
    case QVNEIS_FEATURE_SET_PROC_INFO:
      return SetProcInfo(static_cast<const EIS_SET_PROC_INFO_STRUCT*>(in));
    case QVNEIS_FEATURE_GET_WORKBUF_SIZE:
      if (out == nullptr) return EIS_STATUS_INVALID_PARAM;
      // The recorded size becomes the minimum a later SetWorkBuf demands.
      m_u4WorkBufSize = RequiredWorkBufSize();
      *static_cast<uint32_t*>(out) = m_u4WorkBufSize;
      return EIS_STATUS_OK;
    case QVNEIS_FEATURE_SET_WORKBUF:
      return SetWorkBuf(static_cast<const EIS_SET_LOG_BUFFER_STRUCT*>(in));
    case QVNEIS_FEATURE_CHECK_OUTPUT:
      return out == nullptr ? EIS_STATUS_INVALID_PARAM : EIS_STATUS_OK;
    case QVNEIS_FEATURE_SAVE_LOG:
      return SaveLog();
    case QVNEIS_FEATURE_GET_ORI_GMV:
      if (out == nullptr) return EIS_STATUS_INVALID_PARAM;
      m_pEis11->Eis11CoreGetOriGMV(static_cast<EIS_GMV_INFO_STRUCT*>(out));
      return EIS_STATUS_OK;
    case QVNEIS_FEATURE_GET_PLUS_INFO:
      if (out == nullptr) return EIS_STATUS_INVALID_PARAM;
      m_pEis11->Eis11CoreGetPlusInfo(static_cast<EIS_GET_PLUS_INFO_STRUCT*>(out));
      return EIS_STATUS_OK;
    default:
      return EIS_STATUS_OK;
  }
}
