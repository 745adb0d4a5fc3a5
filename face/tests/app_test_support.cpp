// Test helpers of the detection object.
#include "app_test_support.h"

#include <cstring>

#include "fd_test_support.h"

namespace fdtest {

// Only the tracking image changes to 160 x 120; the detection and source sizes keep the `AppSizes`
// defaults of 320 x 240 and 640 x 480.
AppSizes HalfTracking() {
  AppSizes s;
  s.ot_w = 160;
  s.ot_h = 120;
  return s;
}

// Starts from a zeroed record and sets the fields the test set-up relies on. `CustomScaleNum` is
// 1, so the two scale pointers each describe one pyramid level.
QVNFDFTInitInfo AppInit(DRVFDObject_s drv, uint8_t version, const AppSizes& s, const uint32_t* scales) {
  QVNFDFTInitInfo in{};
  in.FDThreadNum = 1;
  in.FDThreshold = 0;
  in.DisLimit = 4;
  in.DecreaseStep = 384;
  in.FDMINSZ = 0;
  in.DelayThreshold = 1;
  in.DelayCount = 2;
  in.MajorFaceDecision = 2;
  in.OTBndOverlap = 8;
  in.OTHistOffset = 900;
  in.OTds = 2;
  in.OTtype = 1;
  in.SmoothLevel = 0;
  in.Momentum = 0;
  in.MaxTrackCount = 20;
  in.SilentModeFDSkipNum = 2;
  in.ScaleStep = 4;
  in.FRAME_COUNT_TH = 5;
  in.FDWidth = s.fd_w;
  in.FDHeight = s.fd_h;
  in.ImageSrcWidth = s.src_w;
  in.ImageSrcHeight = s.src_h;
  in.OTImageWidth = s.ot_w;
  in.OTImageHeight = s.ot_h;
  in.ScaleStart = 0;
  in.ScaleEnd = 0;
  in.CustomScaleNum = 1;
  // The detection-image format depends on the driver kind: 0 for the hardware-assisted driver and
  // 2 for any other.
  in.FDImageFormat = drv == DRVFDObject_HW ? 0 : 2;
  in.FDImageFormat2 = 3;
  in.SDImageFormat = 2;
  in.SDImageFormat2 = 0;
  in.SDThreshold = 64;
  in.MaxSDNum = 15;
  in.FDVersion = version;
  in.LandmarkFaceNum = 0;
  // Widths are read from `scales[0]` and heights from `scales[1]`, so one two-entry array serves
  // both tables. The array must outlive every use of the record.
  in.ScaleWidths = scales;
  in.ScaleHeights = scales + 1;
  return in;
}

// The members are built before the body runs, so `scales` is filled before `AppInit` is given its
// address. The `size_t` cast keeps 320 x 240 from being multiplied in 32 bits. The detection image
// starts as uniform grey 128.
App::App(DRVFDObject_s drv, uint8_t version, const AppSizes& s)
    : sizes(s),
      scales{s.fd_w, s.fd_h},
      fd_image(static_cast<size_t>(s.fd_w) * s.fd_h, 128),
      ot_image(static_cast<int>(s.ot_w), static_cast<int>(s.ot_h)),
      source(static_cast<int>(s.src_w), static_cast<int>(s.src_h)) {
  det = QVNDetection::createInstance(drv);
  // `Init` reads the working-buffer size through `app`, so the object from `createInstance` is
  // used as an `AppFDFT_SW`.
  app = static_cast<AppFDFT_SW*>(det);
  init = AppInit(drv, version, s, scales);
  opt.OperationMode = FDVT_GFD_MODE;
  opt.direction = 4;
  opt.ae_stable = 1;
  opt.LV = 4;
  opt.CsRatioX = opt.CsRatioY = 1024;
  opt.FdImage = fd_image.data();
  opt.OtImage = ot_image.bytes();
  opt.YuyvImage = source.bytes();
}

App::~App() {
  if (det != nullptr) {
    // Resets the detector before `destroyInstance` releases it.
    det->FDVTReset();
    det->destroyInstance();
  }
}

void App::Init() {
  // The working size does not depend on the buffer: size it first.
  init.FdImageCopy = nullptr;
  init.FdImageCopySize = 0;
  // The first `FDVTInit` runs on a copy with no image-copy buffer, only to learn `WorkingBufSize`.
  // The second call uses the sized buffer.
  QVNFDFTInitInfo probe = init;
  det->FDVTInit(&probe);
  const uint32_t bytes = app->InitResult.WorkingBufSize;
  // Rounds up to whole 32-bit words: 10 bytes gives 3 words (12 bytes). The buffer stays
  // word-aligned, and the detector is told the exact byte count.
  copy.assign((bytes + 3) / 4, 0);
  init.FdImageCopy = reinterpret_cast<uint8_t*>(copy.data());
  init.FdImageCopySize = bytes;
  det->FDVTInit(&init);
}

bool App::Frame(const std::vector<FdBox>& candidates, int32_t cv) {
  det->FDVTMain(&opt);
  // Without a full detection the candidates are not written and phase 2 is not run.
  if (opt.GfdStarted == 0) return false;
  auto* cal = static_cast<fd_cal_struct*>(det->FDGetCalData());
  // Candidate i goes into slot i of the table, each with the same confidence `cv`.
  for (size_t i = 0; i < candidates.size(); ++i) WriteCandidate(cal, static_cast<int>(i), candidates[i], cv);
  det->FDVTMainPhase2();
  return true;
}

std::vector<FACEDETECT_RESULT_RECORD> App::Records(FACEDETECT_TRACKING_RESULT_TYPE_ENUM which,
                                                   std::vector<uint8_t>* raw) {
  // Filling with 0xEE makes any byte that `FDVTGetResult` did not write recognisable in `raw`.
  std::vector<uint8_t> buffer(FD_RESULT_BUFFER_SIZE, 0xEE);
  const int n = det->FDVTGetResult(buffer.data(), which);
  std::vector<FACEDETECT_RESULT_RECORD> out(static_cast<size_t>(n));
  // Records lie back to back, `FD_RESULT_RECORD_SIZE` bytes apart. The count is the return value
  // of `FDVTGetResult`.
  for (int i = 0; i < n; ++i)
    std::memcpy(&out[i], buffer.data() + i * FD_RESULT_RECORD_SIZE, FD_RESULT_RECORD_SIZE);
  if (raw != nullptr) *raw = buffer;
  return out;
}

}  // namespace fdtest
