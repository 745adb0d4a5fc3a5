// Test helpers of the detection object: an init record, the caller's
// buffers and one frame of the caller-supplied candidates road.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/app_fdft_sw.h"
#include "yuyv_test_image.h"

namespace fdtest {

// Sizes of the test set-up: a 320 x 240 detection image (one pyramid
// level), a 640 x 480 source image, the tracking image as given.
struct AppSizes {
  uint32_t fd_w = 320, fd_h = 240;
  uint32_t src_w = 640, src_h = 480;
  uint32_t ot_w = 320, ot_h = 240;
};

// The test sizes with a tracking image half the detection image (160 x 120).
AppSizes HalfTracking();

// A valid init record for the driver kind (2 hardware-assisted, 3 software)
// and FD version; the scale tables point at `scales` (two entries).
QVNFDFTInitInfo AppInit(DRVFDObject_s drv, uint8_t version, const AppSizes& sizes, const uint32_t* scales);

// A detection object with its buffers.
struct App {
  AppSizes sizes;
  uint32_t scales[2];  // width, height of the single pyramid level
  QVNDetection* det = nullptr;
  AppFDFT_SW* app = nullptr;
  QVNFDFTInitInfo init{};
  std::vector<uint32_t> copy;  // image-copy buffer (working memory)
  std::vector<uint8_t> fd_image;
  YuyvImage ot_image;
  YuyvImage source;
  FdOptions opt{};

  App(DRVFDObject_s drv, uint8_t version, const AppSizes& s = AppSizes());
  ~App();
  // FDVTInit with `init` after the working memory was sized for it.
  void Init();
  // One frame: FDVTMain and, when it started a full detection, the
  // candidates written into the table and FDVTMainPhase2.  Returns whether
  // a full detection ran.
  bool Frame(const std::vector<FdBox>& candidates, int32_t cv = 1000);
  // The face records of FDVTGetResult.
  std::vector<FACEDETECT_RESULT_RECORD> Records(FACEDETECT_TRACKING_RESULT_TYPE_ENUM which,
                                                std::vector<uint8_t>* raw = nullptr);
};

}  // namespace fdtest
