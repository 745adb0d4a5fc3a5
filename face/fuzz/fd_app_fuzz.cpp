// The tests' valid init record with words set to any value, a moving
// textured face tracked between its detections, then arbitrary frame
// options, images, caller-written candidates and result requests through the
// detection object.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_fdft_sw.h"
#include "app_test_support.h"
#include "camera_fuzz_input.h"
#include "fd_fuzz_input.h"
#include "fd_test_support.h"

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
  // Scale tables with room for every count the init record may name.
  uint32_t widths[16] = {fd_w}, heights[16] = {fd_h};
  static const uint8_t kVersions[5] = {30, 40, 45, 50, 55};

  fdtest::AppSizes sizes;
  sizes.fd_w = fd_w;
  sizes.fd_h = fd_h;
  sizes.src_w = src_w;
  sizes.src_h = src_h;
  sizes.ot_w = ot_w;
  sizes.ot_h = ot_h;
  QVNFDFTInitInfo init = fdtest::AppInit(drv, kVersions[in.U8() % 5], sizes, widths);
  init.ScaleHeights = heights;
  // Any value in some settings: every word before the image sizes, and from
  // the pyramid levels to the working memory except the scale count (the
  // sizes, the count and the pointers describe the caller's buffers).
  const size_t kRanges[3][2] = {
      {0, offsetof(QVNFDFTInitInfo, FDWidth)},
      {offsetof(QVNFDFTInitInfo, ScaleStart), offsetof(QVNFDFTInitInfo, CustomScaleNum)},
      {offsetof(QVNFDFTInitInfo, FDImageFormat), offsetof(QVNFDFTInitInfo, FdImageCopySize)}};
  for (int n = in.U8() % 24; n > 0; --n) {
    const size_t* r = kRanges[in.U8() % 3];
    const size_t at = r[0] + 4 * (in.U16() % ((r[1] - r[0]) / 4));
    const uint32_t v = in.U32();
    std::memcpy(reinterpret_cast<uint8_t*>(&init) + at, &v, sizeof(v));
  }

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

  // A textured face moving over the tracking image, reported by the caller's
  // detector at its place in every full detection, for as many frames as
  // the input asks: tracked between the detections until the face list
  // settles.
  if ((in.U8() & 1) != 0) {
    fdtest::YuyvImage face(static_cast<int>(ot_w), static_cast<int>(ot_h));
    const int scale = half ? 2 : 1;
    int x = in.U8() % fd_w, y = in.U8() % fd_h;
    const int side = 8 + in.U8() % 64, dx = in.U8() % 9 - 4, dy = in.U8() % 9 - 4;
    const int frames = 10 + in.U8() % 60;
    FdOptions opt{};
    opt.OperationMode = FDVT_GFD_MODE;
    opt.direction = 4;
    opt.gfd_fast_mode = in.U8() & 1;
    opt.CsRatioX = opt.CsRatioY = 1024;
    opt.FdImage = fd_image.data();
    opt.OtImage = face.bytes();
    opt.YuyvImage = source.data();
    for (int f = 0; f < frames; ++f, x += dx, y += dy) {
      face.Fill(128, 128, 128);
      face.Blob(x / scale, y / scale, side / scale, 90, 200);
      opt.ae_stable = f % 23 != 7;
      det->FDVTMain(&opt);
      if (opt.GfdStarted != 0) {
        fdtest::WriteCandidate(static_cast<fd_cal_struct*>(det->FDGetCalData()), 0,
                               FdBox{x, y, x + side, y + side}, 1000);
        det->FDVTMainPhase2();
      }
      det->FDVTGetResult(records.data(), FACEDETECT_TRACKING_DISPLAY);
    }
  }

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
