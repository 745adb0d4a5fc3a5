// Arbitrary faces, source sizes, slot states, patch limits and network
// output rows through the crop and join phases of the detection object.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <vector>

#include "app/app_fdft_sw.h"
#include "camera_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  // A one-pixel-wide source prints its diagnostic on standard output.
  static const bool muted = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)muted;
  camfuzz::Input in(data, size);
  QVNDetection* det = QVNDetection::createInstance(DRVFDObject_HW);
  if (det == nullptr) return 0;
  auto* app = static_cast<AppFDFT_SW*>(det);

  // Sizes and limits as FDVTInit leaves them, set directly (no workers).
  app->InitData.FDWidth = static_cast<uint16_t>(in.Below(200));
  app->InitData.FDHeight = static_cast<uint16_t>(1 + in.Below(150));
  app->InitData.ImageSrcWidth = static_cast<uint16_t>(in.Below(400));
  app->InitData.ImageSrcHeight = static_cast<uint16_t>(in.Below(300));
  app->GenderPatchMax = in.Take<uint8_t>() % 20;
  app->PosePatchMax = in.Take<uint8_t>() % 20;
  std::vector<uint8_t> source(2 * static_cast<size_t>(app->InitData.ImageSrcWidth) * app->InitData.ImageSrcHeight,
                              in.Take<uint8_t>());
  FdOptions opt{};
  opt.YuyvImage = (in.Take<uint8_t>() % 8) != 0 ? source.data() : nullptr;
  *app->CurOptions = opt;

  // Faces: ids from a small range (so slots can share them), boxes and
  // directions mostly plausible, sometimes anything.
  FACEDETECT_FACEINFO& F = app->FDResult;
  F.face_num = in.Take<uint8_t>() % 4 == 0 ? in.Take<int32_t>() : static_cast<int32_t>(in.Below(16));
  for (int i = 0; i < FACEDETECT_FACE_SLOTS; ++i) {
    F.id[i] = static_cast<int32_t>(in.Below(8));
    const bool wild = in.Take<uint8_t>() % 8 == 0;
    F.realpos_x0[i][0] = wild ? in.Take<int32_t>() : static_cast<int32_t>(in.Below(2400)) - 200;
    F.realpos_y0[i][0] = wild ? in.Take<int32_t>() : static_cast<int32_t>(in.Below(1800)) - 200;
    F.realpos_x1[i][0] = wild ? in.Take<int32_t>() : F.realpos_x0[i][0] + static_cast<int32_t>(in.Below(2000));
    F.realpos_y1[i][0] = wild ? in.Take<int32_t>() : F.realpos_y0[i][0] + static_cast<int32_t>(in.Below(2000));
    F.rip_dir[i] = wild ? in.Take<int32_t>() : static_cast<int32_t>(in.Below(15)) - 1;
  }

  // The caller's slots: some entries busy, some slots without a buffer.
  static std::vector<std::vector<uint8_t>> patches(FD_CROP_SLOTS, std::vector<uint8_t>(FD_CROP_PATCH_BYTES));
  unsigned char busy[2][16];
  unsigned char face_slot[2][16] = {};
  unsigned char* buffers[FD_CROP_SLOTS];
  int side[FD_CROP_SLOTS] = {};
  int count[2] = {};
  const uint16_t no_buffer = in.Take<uint16_t>();
  for (int s = 0; s < FD_CROP_SLOTS; ++s) {
    busy[0][s] = static_cast<unsigned char>(in.Below(3));
    busy[1][s] = static_cast<unsigned char>(in.Below(3));
    buffers[s] = ((no_buffer >> s) & 1) != 0 ? nullptr : patches[s].data();
  }
  det->FDVTMainCropPhase(busy, face_slot, buffers, side, count);
  app->CropPatches(patches[0].data(), in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>(),
                   in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>());

  // Network outputs handed back with arbitrary ready flags and kinds.
  static std::vector<short> rows(FD_CROP_SLOTS * FD_NET_OUT_VALUES);
  auto* net = reinterpret_cast<short(*)[FD_NET_OUT_VALUES]>(rows.data());
  for (int round = 0; round < 3 && in.Left() > 0; ++round) {
    for (size_t i = 0; i < rows.size(); i += 1 + in.Below(97)) rows[i] = in.Take<short>();
    const int kinds[4] = {0, 1, -1, in.Take<int32_t>()};
    const int kind = kinds[in.Below(4)];
    unsigned char* state = busy[in.Below(2)];
    det->FDVTMainJoinPhase(state, (in.Take<uint8_t>() % 8) != 0 ? net : nullptr, kind);
  }
  short pooled[FD_NET_OUT_VALUES];
  AppFDFT_SW::MaxPooling(rows.data(), in.Take<int32_t>(), in.Take<int32_t>(), pooled);
  det->destroyInstance();
  return 0;
}
