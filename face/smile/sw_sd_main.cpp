// Smile adapter: the application's smile records to the smile core's and
// back.
#include "smile/sw_sd_main.h"

#include <cstring>
#include <new>

SwSdMain::SwSdMain() = default;

// Builds the adapter and its core in one step; if the core cannot be created, the half-built
// adapter is deleted and null is returned, so a caller only ever holds an adapter with a core.
SwSdMain* SwSdMain::getInstance() {
  SwSdMain* m = new (std::nothrow) SwSdMain();
  if (m == nullptr) return nullptr;
  m->m_SdCoreObj = SdCore::getInstance();
  SWFD_LOGD("SwSdMain constructor: m_SdCoreObj: %p\n", static_cast<void*>(m->m_SdCoreObj));
  if (m->m_SdCoreObj == nullptr) {
    SWFD_LOGE("[%s] cannot create the smile core\n", __func__);
    delete m;
    return nullptr;
  }
  return m;
}

void SwSdMain::destroyInstance() { delete this; }

// With no core, the destructor only logs the stored settings; otherwise it hands the core to its
// own destroyInstance.
SwSdMain::~SwSdMain() {
  if (m_SdCoreObj == nullptr) {
    SWFD_LOGE("Error in SwSdMain destructor due to NULL m_SdCoreObj\n");
    LogInit();
    return;
  }
  m_SdCoreObj->destroyInstance();
}

void SwSdMain::LogInit() {
  const char* tag = SWFD_MAIN_TAG;
  platform_log_print('D', tag, "[SWSDInit] gInitData.ImageWidth: %u, gInitData.ImageHeight: %u\n",
                     gInitData.ImageWidth, gInitData.ImageHeight);
  platform_log_print('D', tag, "[SWSDInit] gInitData.SDThreshold: %u\n", gInitData.SDThreshold);
  platform_log_print('D', tag, "[SWSDInit] gInitData.MainFaceMust: %d, gInitData.MaxSDNum: %d\n",
                     static_cast<int>(gInitData.MainFaceMust), static_cast<int>(gInitData.MaxSDNum));
  platform_log_print('D', tag,
                     "[SWSDInit] gInitData.SDImageWidthArray: %p, gInitData.SDImageHeightArray: %p\n",
                     static_cast<const void*>(gInitData.SDImageWidthArray),
                     static_cast<const void*>(gInitData.SDImageHeightArray));
  platform_log_print('D', tag, "[SWSDInit] gInitData.SDImageArrayNum: %d, gInitData.SdFdDrv: %p\n",
                     static_cast<int>(gInitData.SDImageArrayNum),
                     reinterpret_cast<void*>(static_cast<uintptr_t>(gInitData.SdFdDrv)));
  platform_log_print('D', tag, "[SWSDInit] SdCoreObj %p\n", static_cast<void*>(m_SdCoreObj));
  platform_log_print('D', tag, "[SWSDInit] mSdFdDrv %p\n",
                     reinterpret_cast<void*>(static_cast<uintptr_t>(mSdFdDrv)));
}

// Copies the caller's settings into the core's parameter record, fixing the frame counts (3
// smiling, 2 held, 3 faces) and format 13, and attaches the built-in model; the environment is
// queried after SdCoreSetInfo, and its level sizes and working-buffer size fill `out`.
int SwSdMain::SWSDInit(SMILEDETECT_INIT_DATA init, SMILEDETECT_INIT_RESULT* out) {
  gInitData = init;
  param.ImageWidth = init.ImageWidth;
  param.ImageHeight = init.ImageHeight;
  param.ImageFormat = 13;
  param.WidthArray = init.SDImageWidthArray;
  param.HeightArray = init.SDImageHeightArray;
  param.LevelNum = init.SDImageArrayNum;
  param.SmileFrames = 3;
  param.reserved0 = 3;
  param.HoldFrames = 2;
  param.MaxSmileFaces = 3;
  // Only bit 0 counts, so a MainFaceMust of 3 becomes 1.
  param.MainFaceMust = init.MainFaceMust & 1u;
  param.SDThreshold = init.SDThreshold;
  set_info.param = &param;
  set_info.model = &kSdBuiltinSmileModel;
  set_info.flag = 0;
  m_SdCoreObj->SdCoreSetInfo(&set_info);
  m_SdCoreObj->SdCoreGetInfo(&env);
  FdFillInitResult(out, env.level_width, env.level_height, env.WorkingBufSize);
  // Kept for SWSDMain, where it decides how face directions become poses.
  mSdFdDrv = init.SdFdDrv;
  LogInit();
  return 0;
}

int SwSdMain::SWSDMain(SMILEDETECT_MAIN_DATA data, SMILEDETECT_SMILEINFO* out) {
  proc.work = data.SdWorkBuffer;
  proc.work_size = data.SdParam3;
  proc.format = 13;
  uint8_t* level = data.SdLevelBase;
  // The levels lie back to back from SdLevelBase, each width times height bytes as reported at
  // init; with levels 320x240 and 256x192, the second starts 76800 bytes in. A null base leaves
  // every level pointer null.
  for (int k = 0; k < kSdLevels; ++k) {
    proc.level_image[k] = level;
    if (level != nullptr) level += static_cast<size_t>(env.level_width[k]) * env.level_height[k];
  }
  proc.ref_image = data.SdRefImage;
  proc.ref_size = data.SdRefImageSize;
  m_SdCoreObj->SdCoreSetProcInfo(&proc);

  const FACEDETECT_FACEINFO* list = data.FaceList;
  // The face count is bounded by MaxSDNum and by kSdMaxFaces, and a negative count becomes 0: 20
  // faces with MaxSDNum 10 give 10.
  int n = list != nullptr ? MIN(list->face_num, static_cast<int>(gInitData.MaxSDNum)) : 0;
  n = n < 0 ? 0 : MIN(n, kSdMaxFaces);
  input.face_num = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    input.orig_x1[i] = static_cast<int16_t>(list->pos_x0[i]);
    input.orig_y1[i] = static_cast<int16_t>(list->pos_y0[i]);
    input.orig_x2[i] = static_cast<int16_t>(list->pos_x1[i]);
    input.orig_y2[i] = static_cast<int16_t>(list->pos_y1[i]);
    const int32_t dir = list->dir[i];
    // Under drivers 1 and 2 a direction is mapped through kSdDirToPose (direction 3 gives pose 6);
    // any other driver's direction is passed on as the pose itself.
    if (mSdFdDrv == 1 || mSdFdDrv == 2) {
      // A face without a direction (-1) is searched upright.
      input.featureidx[i] = dir >= 0 && dir <= 11 ? kSdDirToPose[dir] : 1;
    } else {
      input.featureidx[i] = static_cast<uint8_t>(dir);
    }
    input.level[i] = static_cast<uint8_t>(list->det_attr[i]);
  }
  // Zeroed so that entries the core leaves unwritten read as 0.
  std::memset(&result, 0, sizeof(result));
  m_SdCoreObj->SdCoreMain(&input, &result);

  // Without `out` the core has still run on this frame; only the report is skipped.
  if (out == nullptr) return 0;
  out->SmileNum = result.smile_num;
  out->IsSmile = param.MainFaceMust == 1 ? (result.MainFaceSmile == 1) : (result.smile_num != 0);
  for (int i = 0; i < kSdMaxFaces; ++i) {
    // A box with any zero coordinate is reported as all zeros, so a smile box touching column 0 or
    // row 0 is dropped.
    const bool whole = result.smile_x0[i] != 0 && result.smile_y0[i] != 0 && result.smile_x1[i] != 0 &&
                       result.smile_y1[i] != 0;
    out->SmileX0[i] = whole ? result.smile_x0[i] : 0;
    out->SmileY0[i] = whole ? result.smile_y0[i] : 0;
    out->SmileX1[i] = whole ? result.smile_x1[i] : 0;
    out->SmileY1[i] = whole ? result.smile_y1[i] : 0;
  }
  return 0;
}

// Resets the core's state but keeps the core; destroyInstance releases it.
int SwSdMain::SWSDExit() {
  m_SdCoreObj->SdCoreReset();
  return 0;
}
