// Debug dumps of the detection object (frame images and the result file)
// and the landmark trace.
#include <limits.h>

#include <cstdio>
#include <cstring>

#include "app/app_fdft_sw.h"

namespace {

// A device path mapped onto the storage root, its folders created; false
// (with a line) when it cannot be mapped.
bool MapPath(const char* device_path, char* out, size_t size) {
  // Any nonzero return from the platform call counts as a failure, and the caller then skips the
  // file it was about to open.
  if (platform_storage_path(device_path, out, size) == 0) return true;
  APP_LOGE("[FdDumper] cannot map dump path %s\n", device_path);
  return false;
}

}  // namespace

// fullPath stays empty until Dumper_Initialize builds it, so the result block of
// Dumper_DumpFdFrameAndResult is skipped when the dump switch was off at init or the path did not
// fit.
FdDumper::FdDumper() {
  std::snprintf(fileName, sizeof(fileName), "%s", "fd_result.txt");
  // Paths are built by plain concatenation of folder and a file name, so the folder must keep its
  // trailing separator.
  std::snprintf(folder, sizeof(folder), "%s", "/sdcard/fddata/");
  fullPath[0] = '\0';
}

FdDumper::~FdDumper() { APP_LOGI("FdDumper destructor"); }

// Refreshes the shared g_fd_app_log switch, which APP_LOGD and printFLD test.
void FdDumper::Log_synLogDetailProperty() { g_fd_app_log.Read(kFdDetailLogProperty); }

void FdDumper::Dumper_Initialize() {
  // A zero switch value leaves frameCount and the result file as they were.
  if (g_fd_app_dump.Read(kFdDetailDumpProperty) == 0) return;
  frameCount = 0;
  // snprintf returns the length it would have written, so a result of sizeof(fullPath) or more
  // means the name was cut. The defaults give 15 + 13 = 28 characters, which fit in the 100-byte
  // buffer.
  const int len = std::snprintf(fullPath, sizeof(fullPath), "%s%s", folder, fileName);
  if (len < 0 || static_cast<size_t>(len) >= sizeof(fullPath)) {
    APP_LOGE("[FdDumper] result path %s%s longer than %zu characters: no result file\n", folder, fileName,
             sizeof(fullPath) - 1);
    // An empty fullPath disables the result file for every later frame, so no block is appended to
    // a cut-off name.
    fullPath[0] = '\0';
    return;
  }
  char path[PATH_MAX];
  if (!MapPath(fullPath, path, sizeof(path))) return;
  // Opening with "w" and closing at once leaves an empty result file; each frame then appends its
  // block with "a".
  FILE* f = std::fopen(path, "w");
  if (f != nullptr) std::fclose(f);
}

void FdDumper::Dumper_DumpFdFrameAndResult(FdOptions* opt, FACEDETECT_INIT_DATA* init,
                                           FACEDETECT_FACEINFO* list) {
  // A null argument skips the whole frame, and the frame is not counted.
  if (!g_fd_app_dump.On() || opt == nullptr || init == nullptr || list == nullptr) return;
  // The count is raised before the name is built, so the first frame after Dumper_Initialize is
  // number 0001.
  ++frameCount;
  char name[512];
  char path[PATH_MAX];
  // For example, frame 7 of a 640x480 source gives "/sdcard/fddata/fd_frame_0007_640x480.raw". A
  // 96-pixel side is padded to "096".
  std::snprintf(name, sizeof(name), "%sfd_frame_%04d_%03dx%03d.raw", folder, frameCount, init->ImageSrcWidth,
                init->ImageSrcHeight);
  FILE* f = MapPath(name, path, sizeof(path)) ? std::fopen(path, "wb") : nullptr;
  if (f == nullptr) {
    APP_LOGD("Can't open file to save RAW Image\n");
  } else {
    // Two bytes per source pixel are written, so 640x480 gives 614400 bytes. The size comes from
    // init, not from the image buffer. A null YuyvImage leaves an empty file.
    const size_t bytes = static_cast<size_t>(init->ImageSrcWidth) * init->ImageSrcHeight * 2;
    if (opt->YuyvImage != nullptr) std::fwrite(opt->YuyvImage, 1, bytes, f);
    std::fflush(f);
    std::fclose(f);
  }

  f = fullPath[0] != '\0' && MapPath(fullPath, path, sizeof(path)) ? std::fopen(path, "a") : nullptr;
  if (f == nullptr) {
    APP_LOGD("Can't open file to save fd result\n");
    return;
  }
  const int n = frameCount;
  const FACEDETECT_FACEINFO& l = *list;
  std::fprintf(f, "=================== frameCount:%d, facenum:%d =====================\n", n, l.face_num);
  std::fprintf(f, "frame[%d] ForceFDMode = %d, ae_stable = %d, direction = %d\n", n, opt->ForceGfdMode,
               opt->ae_stable, opt->direction);
  std::fprintf(f, "frame[%d] fd_scale_start_position = %d, fd_scale_count = %d\n", n,
               opt->fd_scale_start_position, opt->fd_scale_count);
  auto pair = [&](const char* what, int i, const FACEDETECT_POINT& a, const FACEDETECT_POINT& b) {
    std::fprintf(f, "face[%d] %s = %d, %d, %d, %d\n", i, what, a.x, a.y, b.x, b.y);
  };
  // The count is also capped at FACEDETECT_MAX_FACE_NUM, so a face_num above it reads no slot
  // beyond the arrays.
  for (int i = 0; i < l.face_num && i < FACEDETECT_MAX_FACE_NUM; ++i) {
    std::fprintf(f, "face[%d] pos = %d, %d, %d, %d\n", i, l.pos_x0[i], l.pos_y0[i], l.pos_x1[i], l.pos_y1[i]);
    // Only history entry 0 of each real position is written.
    std::fprintf(f, "face[%d] realpos = %d, %d, %d, %d\n", i, l.realpos_x0[i][0], l.realpos_y0[i][0],
                 l.realpos_x1[i][0], l.realpos_y1[i][0]);
    std::fprintf(f, "face[%d] cv = %d\n", i, l.cv[i]);
    std::fprintf(f, "face[%d] type = %d\n", i, l.type[i]);
    pair("dl_leftEye", i, l.dl_leftEye[0][i], l.dl_leftEye[1][i]);
    pair("dl_rightEye", i, l.dl_rightEye[0][i], l.dl_rightEye[1][i]);
    std::fprintf(f, "face[%d] dl_nose = %d, %d\n", i, l.dl_nose[i].x, l.dl_nose[i].y);
    pair("dl_mouth", i, l.dl_mouth[0][i], l.dl_mouth[1][i]);
    std::fprintf(f, "face[%d] dlfld_bbox_flag = %d\n", i, l.dlfld_bbox_flag[i]);
    std::fprintf(f, "face[%d] rop_from_dlfld = %d\n", i, l.rop_from_dlfld[i]);
    pair("leftEye", i, l.leftEye[0][i], l.leftEye[1][i]);
    pair("leftEyeUD", i, l.leftEyeUD[0][i], l.leftEyeUD[1][i]);
    pair("rightEye", i, l.rightEye[0][i], l.rightEye[1][i]);
    pair("rightEyeUD", i, l.rightEyeUD[0][i], l.rightEyeUD[1][i]);
    std::fprintf(f, "face[%d] nose = %d, %d\n", i, l.nose[i].x, l.nose[i].y);
    pair("mouth", i, l.mouth[0][i], l.mouth[1][i]);
    std::fprintf(f, "face[%d] fld_cv = %d\n", i, l.fld_cv[i]);
    std::fprintf(f, "face[%d] rip_dir = %d\n", i, l.rip_dir[i]);
    std::fprintf(f, "face[%d] rop_dir = %d\n", i, l.rop_dir[i]);
    std::fprintf(f, "face[%d] dir = %d\n", i, l.dir[i]);
    std::fprintf(f, "face[%d] fld_rip = %d\n", i, l.fld_rip[i]);
    std::fprintf(f, "face[%d] fld_rop = %d\n", i, l.fld_rop[i]);
    std::fprintf(f, "face[%d] id = %d\n", i, l.id[i]);
    std::fprintf(f, "face[%d] tracked_frame_count = %d\n", i, l.tracked_frame_count[i]);
    std::fprintf(f, "face[%d] GenderLabel = %d\n", i, l.GenderLabel[i]);
    std::fprintf(f, "face[%d] oGenderLabel = %d\n", i, l.oGenderLabel[i]);
    std::fprintf(f, "face[%d] oGenderScore = %d\n", i, l.oGenderScore[i]);
    std::fprintf(f, "face[%d] GenderInfo = %d\n", i, l.GenderInfo[i]);
    std::fprintf(f, "----------------\n");
  }
  std::fflush(f);
  std::fclose(f);
}

void AppFDFT_SW::printFLD(int) {
  // Traces only face slot 0 of FDResult, and only while the detail log is on.
  if (!g_fd_app_log.On()) return;
  const FACEDETECT_FACEINFO& F = FDResult;
  APP_LOGD("FD_LM_DBG LEL.X: %d\n", F.leftEye[0][0].x);
  APP_LOGD("FD_LM_DBG LEL.Y: %d\n", F.leftEye[0][0].y);
  APP_LOGD("FD_LM_DBG LER.X: %d\n", F.leftEye[1][0].x);
  APP_LOGD("FD_LM_DBG LER.Y: %d\n", F.leftEye[1][0].y);
  APP_LOGD("FD_LM_DBG REL.X: %d\n", F.rightEye[0][0].x);
  APP_LOGD("FD_LM_DBG REL.Y: %d\n", F.rightEye[0][0].y);
  APP_LOGD("FD_LM_DBG RER.X: %d\n", F.rightEye[1][0].x);
  APP_LOGD("FD_LM_DBG RER.Y: %d\n", F.rightEye[1][0].y);
  APP_LOGD("FD_LM_DBG NOSE.X : %d\n", F.nose[0].x);
  APP_LOGD("FD_LM_DBG NOSE.Y : %d\n", F.nose[0].y);
  APP_LOGD("FD_LM_DBG MOUTHL.X : %d\n", F.mouth[0][0].x);
  APP_LOGD("FD_LM_DBG MOUTHL.Y : %d\n", F.mouth[0][0].y);
  APP_LOGD("FD_LM_DBG MOUTHR.X : %d\n", F.mouth[1][0].x);
  APP_LOGD("FD_LM_DBG MOUTHR.Y : %d\n", F.mouth[1][0].y);
  APP_LOGD("FD_LM_DBG CV : %d\n", F.fld_cv[0]);
}
