// Smile detection: the adapter SwSdMain between the application and the
// smile core SdCore, which searches a mouth patch of every face with a
// boosted cascade and keeps the per-face smile and hold state.
#pragma once

#include <cstdint>

#include "app/sw_fd_main.h"
#include "engine/fd_core.h"
#include "engine/fd_utl_core.h"
#include "engine/utl_sw_rotator.h"
#include "facedetect.h"
#include "smile/sd_model.h"

constexpr int kSdMaxFaces = 15;
constexpr int kSdLevels = FD_PYRAMID_LEVELS;

// Settings of the smile detection.
struct SMILEDETECT_INIT_DATA {
  uint16_t ImageWidth;  // the frame the face boxes refer to
  uint16_t ImageHeight;
  uint32_t SDThreshold;   // cascade strictness, 64 neutral
  uint32_t MainFaceMust;  // bit 0: judge the main face only
  uint32_t MaxSDNum;      // faces examined
  const uint32_t* SDImageWidthArray;
  const uint32_t* SDImageHeightArray;
  uint32_t SDImageArrayNum;  // levels, 1..14
  uint32_t SdFdDrv;          // 1 or 2: the face directions are this library's, translated to poses
};

using SMILEDETECT_INIT_RESULT = FACEDETECT_INIT_RESULT;

// The per-frame record.
struct SMILEDETECT_MAIN_DATA {
  uint8_t* SdLevelBase;           // caller's level buffers (passed on)
  uint8_t* SdRefImage;            // 8-bit reference image, rows of the reference width (640)
  uint8_t* SdWorkBuffer;          // working memory; starts with the base-resolution 8-bit image
  uint32_t SdParam3;              // bytes of SdWorkBuffer
  FACEDETECT_FACEINFO* FaceList;  // boxes in base-resolution pixels
  uint32_t SdRefImageSize;        // bytes of SdRefImage
};

// The smile result of a frame (248 bytes).
struct SMILEDETECT_SMILEINFO {
  uint32_t SmileNum;
  uint8_t IsSmile;
  uint8_t reserved[3];
  uint32_t SmileX0[kSdMaxFaces];
  uint32_t SmileY0[kSdMaxFaces];
  uint32_t SmileX1[kSdMaxFaces];
  uint32_t SmileY1[kSdMaxFaces];
};
static_assert(sizeof(SMILEDETECT_SMILEINFO) == 248, "smile result layout");

struct SD_CORE_PARAM {
  uint16_t ImageWidth;
  uint16_t ImageHeight;
  uint32_t ImageFormat;  // 13: 8-bit luma
  const uint32_t* WidthArray;
  const uint32_t* HeightArray;
  uint32_t LevelNum;
  uint8_t SmileFrames;  // consecutive smiling frames before the group trigger
  uint8_t reserved0;
  uint8_t HoldFrames;     // frames a smile is held after it disappears
  uint8_t MaxSmileFaces;  // faces that must all smile
  uint32_t MainFaceMust;
  uint32_t SDThreshold;
};

struct SD_SET_INFO_STRUCT {
  SD_CORE_PARAM* param;
  uint32_t reserved;
  const SD_SMILE_MODEL* model;
  uint8_t flag;
};

struct SD_GET_ENV_INFO_STRUCT {
  uint16_t work_width;
  uint16_t work_height;
  uint32_t WorkingBufSize;
  uint32_t ImageFormat;
  uint16_t level_width[kSdLevels];
  uint16_t level_height[kSdLevels];
};

struct SD_SET_PROC_INFO_STRUCT {
  uint32_t reserved;
  uint8_t* work;       // SdWorkBuffer
  uint32_t work_size;  // its bytes (SdParam3)
  uint32_t format;     // 13
  uint8_t* level_image[kSdLevels];
  uint8_t* ref_image;
  uint32_t ref_size;  // bytes of ref_image
};

// 260 bytes.
struct SD_RESULT_STRUCT {
  uint8_t face_num;
  uint16_t work_width;
  uint16_t work_height;
  uint16_t face_x0[kSdMaxFaces];
  uint16_t face_y0[kSdMaxFaces];
  uint16_t face_x1[kSdMaxFaces];
  uint16_t face_y1[kSdMaxFaces];
  uint32_t SmileTrigger;
  uint32_t MainFaceSmile;
  uint8_t smile_num;
  uint8_t smile_limit;
  uint16_t smile_x0[kSdMaxFaces];
  uint16_t smile_y0[kSdMaxFaces];
  uint16_t smile_x1[kSdMaxFaces];
  uint16_t smile_y1[kSdMaxFaces];
};
static_assert(sizeof(SD_RESULT_STRUCT) == 260, "smile core result layout");

// 720 bytes, 32-bit words at fixed offsets.
struct SD_LOG_STRUCT {
  uint32_t reserved0;
  uint32_t MainFaceMust;    // 4
  uint32_t SmileCount;      // 8
  uint32_t HeldCount;       // 12
  uint32_t SmileFaceLimit;  // 16
  uint32_t reserved1;
  uint32_t SmileFlag[kSdMaxFaces];  // 24
  uint32_t SmileX0[kSdMaxFaces];    // 84
  uint32_t SmileY0[kSdMaxFaces];
  uint32_t SmileX1[kSdMaxFaces];
  uint32_t SmileY1[kSdMaxFaces];
  uint32_t HoldFlag[kSdMaxFaces];     // 324
  uint32_t HoldCounter[kSdMaxFaces];  // 384
  uint32_t FaceX0[kSdMaxFaces];       // 444
  uint32_t FaceY0[kSdMaxFaces];
  uint32_t FaceX1[kSdMaxFaces];
  uint32_t FaceY1[kSdMaxFaces];
  uint32_t reserved2;
  uint8_t Pose[4];     // 688: faces 0..2, 255 for an absent face
  uint32_t MeanLevel;  // 692: 255 when no face
  uint32_t reserved3[5];
  uint32_t WorkBuffer;  // 716: low 32 bits of the work buffer's address
};
static_assert(sizeof(SD_LOG_STRUCT) == 720, "smile log layout");

// One mouth patch (patch pixels), with the base-pixel origin it was cut at.
struct SD_PATCH {
  uint16_t width;
  uint16_t height;
  uint16_t mouth_x;
  uint16_t mouth_y;
  uint16_t scale;
  uint16_t origin_x;
  uint16_t origin_y;
  uint8_t* pixels;
  uint32_t* integral;
};

struct SD_PATCH_BLOCK {
  uint16_t origin_x;
  uint16_t origin_y;
  uint16_t centre_x;
  uint16_t centre_y;
  SD_PATCH patch[3];
};

struct sd_cal_struct {
  uint8_t* image;
  const SD_SMILE_MODEL* model;
  uint8_t pose[kSdMaxFaces];
  uint8_t level[kSdMaxFaces];
  uint8_t face_num;
  int32_t face_x0[kSdMaxFaces];
  int32_t face_y0[kSdMaxFaces];
  int32_t face_x1[kSdMaxFaces];
  int32_t face_y1[kSdMaxFaces];
  int32_t smile_flag[kSdMaxFaces];
  int32_t smile_x0[kSdMaxFaces];
  int32_t smile_y0[kSdMaxFaces];
  int32_t smile_x1[kSdMaxFaces];
  int32_t smile_y1[kSdMaxFaces];
  uint8_t smile_num;
  uint8_t held_num;
  uint8_t smile_limit;
  int32_t hold_flag[kSdMaxFaces];
  uint8_t hold_count[kSdMaxFaces];
  SD_PATCH_BLOCK block[kSdMaxFaces];
  uint16_t level_width[kSdLevels];
  uint16_t level_height[kSdLevels];
  uint8_t* level_image[kSdLevels];
  uint8_t clamped_num;
};

// The smile core.  It writes only inside the work buffer's declared size
// and reads the reference image only within its declared size.
class SdCore {
 public:
  static SdCore* getInstance();
  virtual void destroyInstance();
  virtual ~SdCore();

  void SdCoreSetInfo(SD_SET_INFO_STRUCT* info);
  void SdCoreGetInfo(SD_GET_ENV_INFO_STRUCT* info);
  void SdCoreSetProcInfo(SD_SET_PROC_INFO_STRUCT* proc);
  // `in` is an FD_RESULT_STRUCT (face_num, the orig box arrays, level and,
  // in featureidx, the pose of each face), `out` an SD_RESULT_STRUCT.
  void SdCoreMain(void* in, void* out);
  void SdCoreGetResult(SD_RESULT_STRUCT* result);
  void SdCoreReset();
  void SdCoreSaveLog(SD_LOG_STRUCT* log);
  void SmileFaceDetectionEngine_vga(sd_cal_struct* cal);

  uint32_t base_width = 320;
  uint32_t base_height = 240;
  uint32_t ref_width = 640;
  uint32_t ref_height = 480;
  uint32_t base_bytes2 = 153600;
  uint32_t ref_area = 307200;
  int32_t level_width[kSdLevels] = {320, 256, 204, 160, 128, 102, 80, 64, 50, 40, 32, 0, 0, 0};
  int32_t level_height[kSdLevels] = {240, 192, 152, 120, 96, 76, 60, 48, 38, 30, 24, 0, 0, 0};
  uint16_t ScaleTab[kSdLevels] = {480, 384, 306, 240, 192, 152, 120, 96, 76, 60, 48, 38, 30, 24};
  sd_cal_struct cal{};
  uint32_t work_width = 320;
  uint32_t work_height = 240;
  uint32_t image_format = 13;
  uint8_t SmileFrames = 3;
  uint8_t HoldFrames = 2;
  uint8_t MaxSmileFaces = 3;
  uint32_t MainFaceMust = 0;
  uint32_t WorkingBufSize = 0;
  uint32_t internal_pyramid = 0;
  UTL_FEATURE_CAL_STRUCT feature{};
  UTL_CAL_INTEGRAL_IMAGE_STRUCT integral{};
  uint32_t SDThreshold = 32;
  uint32_t smile_streak = 0;
  uint8_t flag = 0;
  UtlSwRotator* rotator = nullptr;
  FdUtlCore* utl = nullptr;

  // This frame's buffers.
  uint8_t* work = nullptr;
  size_t work_size = 0;
  size_t scratch = 0;  // offset of the first free byte after the levels
  const uint8_t* ref_image = nullptr;
  size_t ref_size = 0;

 private:
  SdCore();
  // A work-buffer region of `bytes` at offset `at` (4-byte aligned when
  // `align4`), or null when it does not fit; advances `at` past `advance`
  // bytes from the region's start.
  uint8_t* Take(size_t* at, uint64_t bytes, uint64_t advance, bool align4);
  void CutPatches(int u, size_t* at);
  bool PoseUsable(uint32_t pose);
  // Searches one patch with the cascade of `pose`; true on a smile (box in
  // base pixels into the face's slot).
  bool SearchPatch(sd_cal_struct* c, int u, int t, const SD_PATCH& patch, uint32_t pose);
  const SD_SMILE_MODEL* checked_model_ = nullptr;
  bool pose_fits_[13] = {};
  bool buffer_short_ = false;  // a region did not fit this frame (reported once)
};

class SwSdMain {
 public:
  static SwSdMain* getInstance();
  virtual void destroyInstance();
  virtual ~SwSdMain();

  int SWSDInit(SMILEDETECT_INIT_DATA init, SMILEDETECT_INIT_RESULT* result);
  int SWSDMain(SMILEDETECT_MAIN_DATA data, SMILEDETECT_SMILEINFO* out);
  int SWSDExit();

  FD_RESULT_STRUCT input{};
  SD_RESULT_STRUCT result{};
  SD_CORE_PARAM param{};
  SD_GET_ENV_INFO_STRUCT env{};
  SD_SET_INFO_STRUCT set_info{};
  SD_SET_PROC_INFO_STRUCT proc{};
  SMILEDETECT_INIT_DATA gInitData{};
  SdCore* m_SdCoreObj = nullptr;
  uint32_t mSdFdDrv = 0;

 private:
  SwSdMain();
  void LogInit();
};
