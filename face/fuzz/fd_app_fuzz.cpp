// Arbitrary init records, frame options, images, caller-written candidates
// and result requests through the detection object.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_fdft_sw.h"
#include "camera_fuzz_input.h"
#include "fd_fuzz_input.h"

using fdfuzz::Coord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  // The kernels' diagnostic lines go to standard output.
  static const bool muted = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)muted;
  camfuzz::Input in(data, size);

  const DRVFDObject_s drv = (in.U8() & 1) != 0 ? DRVFDObject_HW : DRVFDObject_SW;
  QVNDetection* det = QVNDetection::createInstance(drv);
  if (det == nullptr) return 0;

  const uint32_t fd_w = 16 + in.U8() % 80, fd_h = 16 + in.U8() % 64;
  const bool half = (in.U8() & 1) != 0;
  const uint32_t ot_w = half ? fd_w / 2 : fd_w, ot_h = half ? fd_h / 2 : fd_h;
  const uint32_t src_w = 2 * fd_w, src_h = 2 * fd_h;
  const uint32_t scales[2] = {fd_w, fd_h};
  static const uint8_t kVersions[5] = {30, 40, 45, 50, 55};

  QVNFDFTInitInfo init{};
  init.FDThreadNum = in.U8() % 2;
  init.FDThreshold = in.U16() % 2100;
  init.DisLimit = in.U8() % 24;
  init.DecreaseStep = in.U16() % 1100;
  init.ModelVersion = (in.U8() & 1) != 0 ? 117 : 0;
  init.FDMINSZ = in.U8() % 80;
  init.DelayThreshold = in.U16() % 600;
  init.DelayCount = in.U8() % 130;
  init.MajorFaceDecision = static_cast<int8_t>(in.U8());
  init.OTBndOverlap = in.U8() % 12;
  init.OTHistOffset = in.U16() % 1400;
  init.OTds = in.U8() % 4;
  init.OTtype = in.U8() & 1;
  init.SmoothLevel = in.U8() % 20;
  init.Momentum = in.U16();
  init.MaxTrackCount = in.U8();
  init.SilentModeFDSkipNum = in.U8();
  init.ScaleStep = in.U8() % 10;
  init.FRAME_COUNT_TH = in.U8() % 6;
  init.FDWidth = fd_w;
  init.FDHeight = fd_h;
  init.ImageSrcWidth = src_w;
  init.ImageSrcHeight = src_h;
  init.OTImageWidth = ot_w;
  init.OTImageHeight = ot_h;
  init.ScaleStart = in.U8() % 15;
  init.ScaleEnd = in.U8() % 15;
  init.CustomScaleNum = 1;
  init.FDImageFormat = in.U8() % 5;
  init.FDImageFormat2 = 3;
  init.SDImageFormat = 2;
  init.SDThreshold = in.U8();
  init.MainFaceMust = in.U8() % 3;
  init.MaxSDNum = in.U8() % 17;
  init.GSensorMode = in.U8() % 3;
  init.EngineParam4 = in.U8() & 1;
  init.FDModel = in.U8() % 3;
  init.FDVersion = kVersions[in.U8() % 5];
  init.GenderTracking = in.U8() & 1;
  init.LandmarkFaceNum = in.U8() % 17;
  init.ScaleWidths = scales;
  init.ScaleHeights = scales + 1;

  // Working memory sized as the engine asks, sometimes smaller or absent.
  QVNFDFTInitInfo probe = init;
  det->FDVTInit(&probe);
  const uint32_t need = static_cast<AppFDFT_SW*>(det)->InitResult.WorkingBufSize;
  const uint8_t buffer_kind = in.U8() % 4;
  const uint32_t bytes = buffer_kind == 0 ? 0 : (buffer_kind == 1 ? need / 2 : need);
  std::vector<uint32_t> copy((bytes + 3) / 4 + 1);
  init.FdImageCopy = buffer_kind == 0 ? nullptr : reinterpret_cast<uint8_t*>(copy.data());
  init.FdImageCopySize = bytes;
  det->FDVTInit(&init);

  std::vector<uint8_t> fd_image(static_cast<size_t>(fd_w) * fd_h * 2);
  std::vector<uint8_t> ot_image(static_cast<size_t>(ot_w) * ot_h * 2);
  std::vector<uint8_t> source(static_cast<size_t>(src_w) * src_h * 2);
  std::vector<uint8_t> records(FD_RESULT_BUFFER_SIZE);
  std::vector<int> gamma(193);
  FACEDETECT_ICS_FACE ics_faces[15];
  FACEDETECT_ICS_POSE ics_poses[15];
  FACEDETECT_ICS_RESULT ics{};
  ics.IcsFaces = ics_faces;
  ics.IcsPoseInfo = ics_poses;

  static const uint32_t kModes[6] = {1, 2, 4, 8, 0, 3};
  for (int frame = 0; frame < 10 && !in.Empty(); ++frame) {
    const uint8_t fill = in.U8();
    for (size_t i = 0; i < ot_image.size(); i += 7) ot_image[i] = static_cast<uint8_t>(fill + in.U8());
    std::memset(fd_image.data(), fill, fd_image.size());
    std::memset(source.data(), fill ^ 0x55, source.size());
    FdOptions opt{};
    opt.OperationMode = kModes[in.U8() % 6];
    opt.direction = in.U8() % 6;
    opt.gfd_fast_mode = in.U8() & 1;
    opt.ae_stable = in.U8() & 1;
    opt.LV = in.U8() % 6;
    opt.ForceGfdMode = in.U8() % 3;
    opt.CsRatioX = in.U16();
    opt.CsRatioY = in.U16();
    opt.PadX = in.U8() % 4 == 0 ? in.U8() : 0;
    opt.PadY = in.U8() % 4 == 0 ? in.U8() : 0;
    opt.FdImage = fd_image.data();
    opt.OtImage = (in.U8() % 8) != 0 ? ot_image.data() : nullptr;
    opt.YuyvImage = source.data();
    det->FDVTMain(&opt);
    if (opt.GfdStarted != 0) {
      auto* cal = static_cast<fd_cal_struct*>(det->FDGetCalData());
      const int n = in.U8() % 6;
      for (int i = 0; i < n; ++i) {
        cal->valid[i] = 1;
        cal->x1[i] = Coord(in);
        cal->y1[i] = Coord(in);
        cal->x2[i] = Coord(in);
        cal->y2[i] = Coord(in);
        cal->cv[i] = (in.U8() & 1) != 0 ? in.I32() : in.U16();
        cal->rip[i] = in.U8();
        cal->rop[i] = in.U8() % 4;
        cal->model_idx[i] = in.U8() & 1;
        cal->track_type[i] = in.U8() % 5;
        cal->level[i] = in.U8();
        for (int m = 0; m < 14 && i < FD_MAX_RESULT_FACES; ++m) cal->face_stat[m][i] = Coord(in);
      }
      if ((in.U8() & 1) != 0) {
        det->FDVTMainPhase2();
      } else {
        det->FDVTMainFastPhase(gamma.data());
        det->FDVTMainPostPhase();
      }
    }
    det->FDVTGetResult(records.data(), static_cast<FACEDETECT_TRACKING_RESULT_TYPE_ENUM>(in.U8() & 1));
    const uint32_t w = in.U8() % 4 == 0 ? in.U16() : fd_w;
    const uint32_t h = in.U8() % 4 == 0 ? in.U16() : fd_h;
    det->FDVTGetICSResult(reinterpret_cast<unsigned char*>(&ics), records.data(), w, h, 0, 0, 0, 0);
    FDVT_OPERATION_MODE_ENUM mode;
    det->FDVTGetMode(&mode);
    if (in.U8() % 16 == 0) det->FDVTReset();
  }
  det->FDVTReset();
  det->destroyInstance();
  return 0;
}
