// Detection object, crop phase: face patches for the caller-run gender and
// pose networks, cut from the source image into the caller's slots.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_fdft_sw.h"

namespace {

// Patch scale of the crop phase: 1.5 times the larger box side, towards
// 128 pixels.
constexpr int kCropNum = 3, kCropDen = 2, kCropSize = 128;

// The two-byte-per-pixel source image (Y, then the pixel's U or V byte);
// a pixel outside it reads as Y 0 and chroma 128.
class SourcePixels {
 public:
  SourcePixels(const uint8_t* px, int64_t w, int64_t h) : px_(px), w_(w), h_(h) {}
  bool Inside(int64_t r, int64_t c) const { return r >= 0 && r < h_ && c >= 0 && c < w_; }
  uint8_t Y(int64_t r, int64_t c) const { return Inside(r, c) ? px_[2 * (r * w_ + c)] : 0; }
  uint8_t Chroma(int64_t r, int64_t c) const { return Inside(r, c) ? px_[2 * (r * w_ + c) + 1] : 128; }
  int64_t Width() const { return w_; }

 private:
  const uint8_t* px_;
  int64_t w_, h_;
};

// A W x W area from (top, left) with every pixel repeated t times across and
// every row t times down: a pair's first Y fills its first t output pixels,
// its second Y the next t, every output pair keeps the pair's U and V.
void CropRepeated(const SourcePixels& src, int64_t top, int64_t left, int W, int t, uint8_t* dst) {
  const size_t row_bytes = 2 * static_cast<size_t>(W) * t;
  for (int r = 0; r < W; ++r) {
    uint8_t* out = dst + static_cast<size_t>(r) * t * row_bytes;
    for (int p = 0; p < W; p += 2) {
      const int64_t c = left + p;
      const uint8_t y[2] = {src.Y(top + r, c), src.Y(top + r, c + 1)};
      const uint8_t uv[2] = {src.Chroma(top + r, c), src.Chroma(top + r, c + 1)};
      for (int k = 0; k < 2 * t; ++k) {
        uint8_t* o = out + 2 * (static_cast<size_t>(p) * t + k);
        o[0] = y[k / t];
        o[1] = uv[k & 1];
      }
    }
    for (int k = 1; k < t; ++k) std::memcpy(out + k * row_bytes, out, row_bytes);
  }
}

// The W x W area from (top, left) as it is.
void CropCopied(const SourcePixels& src, int64_t top, int64_t left, int W, uint8_t* dst) {
  for (int r = 0; r < W; ++r) {
    uint8_t* out = dst + 2 * static_cast<size_t>(r) * W;
    for (int c = 0; c < W; ++c) {
      out[2 * c] = src.Y(top + r, left + c);
      out[2 * c + 1] = src.Chroma(top + r, left + c);
    }
  }
}

// Every o-th pixel of every o-th row into a side x side patch.  Each output
// pixel keeps its source pixel's Y; its chroma byte follows the output
// column's parity (U on even columns, V on odd ones), taken from the
// neighbour on the right, or on the left at the image's right edge, when
// the source column's parity differs.
void CropSampled(const SourcePixels& src, int64_t top, int64_t left, int64_t o, int side, uint8_t* dst) {
  for (int i = 0; i < side; ++i) {
    const int64_t r = top + i * o;
    uint8_t* out = dst + 2 * static_cast<size_t>(i) * side;
    for (int j = 0; j < side; ++j) {
      const int64_t c = left + j * o;
      int64_t cc = c;
      if ((c & 1) != (j & 1)) {
        if (c + 1 < src.Width()) {
          cc = c + 1;
        } else if (c - 1 >= 0) {
          cc = c - 1;
        } else {
          std::puts("Some unexpected situation");
        }
      }
      out[2 * j] = src.Y(r, c);
      out[2 * j + 1] = src.Chroma(r, cc);
    }
  }
}

}  // namespace

void AppFDFT_SW::FDVTMainCropPhase(unsigned char (*slotBusy)[16], unsigned char (*faceSlot)[16],
                                   unsigned char** patches, int* patchSide, int* patchCount) {
  APP_LOGD("[FDVTMain] FDVTMainCropPhase Start...\n");
  if (slotBusy == nullptr || faceSlot == nullptr || patches == nullptr || patchSide == nullptr ||
      patchCount == nullptr) {
    APP_LOGE("[%s] missing slot, patch or count array: nothing cropped\n", __func__);
    return;
  }
  unsigned char* gender_busy = slotBusy[0];
  unsigned char* pose_busy = slotBusy[1];
  int& genders = patchCount[0];
  int& poses = patchCount[1];
  genders = poses = 0;
  const FACEDETECT_FACEINFO& F = FDResult;
  for (int i = 0; i < FdFaceCount(F.face_num); ++i) {
    // The first slot with both entries free and a patch buffer.
    int s = 0;
    while (s < FD_CROP_SLOTS && (gender_busy[s] != 0 || pose_busy[s] != 0 || patches[s] == nullptr)) ++s;
    if (s == FD_CROP_SLOTS) {
      APP_LOGE("No resource for cropping\n");
      return;
    }
    CropSlotFaceId[s] = static_cast<uint16_t>(F.id[i]);
    CropSlotFrame[s] = FrameCount;
    const bool gender = genders < GenderPatchMax, pose = poses < PosePatchMax;
    if (!gender && !pose) continue;
    const int side = CropPatches(patches[s], F.realpos_x0[i][0], F.realpos_y0[i][0], F.realpos_x1[i][0],
                                 F.realpos_y1[i][0], kCropNum, kCropDen, kCropSize);
    // A face that gave no patch leaves its slot free: no network runs on it.
    if (side == 0) continue;
    patchSide[s] = side;
    if (gender) {
      gender_busy[s] = 1;
      faceSlot[0][i] = static_cast<unsigned char>(s);
      ++genders;
    }
    if (pose) {
      pose_busy[s] = 1;
      faceSlot[1][i] = static_cast<unsigned char>(s);
      ++poses;
    }
  }
}

int AppFDFT_SW::CropPatches(unsigned char* dst, int x0, int y0, int x1, int y1, int num, int den, int size) {
  const uint8_t* image = CurOptions->YuyvImage;
  const int64_t img_w = InitData.ImageSrcWidth, img_h = InitData.ImageSrcHeight;
  if (dst == nullptr || image == nullptr || img_w == 0 || img_h == 0 || InitData.FDWidth == 0) {
    APP_LOGE("[CropPatches] no patch buffer or source image (or a zero size): no patch\n");
    return 0;
  }
  if (num <= 0 || den <= 0 || size <= 0 || size > FD_CROP_PATCH_MAX_SIDE) {
    APP_LOGE("[CropPatches] scale %d/%d or patch size %d out of range (size 1..%d): no patch\n", num, den, size,
             FD_CROP_PATCH_MAX_SIDE);
    return 0;
  }
  const SourcePixels src(image, img_w, img_h);
  // Side and centre in source pixels.
  const int64_t m = std::max(static_cast<int64_t>(x1) - x0, static_cast<int64_t>(y1) - y0);
  const int64_t side = static_cast<int64_t>(num) * ListToSource(SaturatingCast<int32_t>(m)) / den;
  int64_t W = (side + 1) & ~int64_t{1};
  const int64_t half = (side + 1) / 2;
  if (W < 2) {
    APP_LOGE("[CropPatches] face box [%d, %d, %d, %d] gives no patch\n", x0, y0, x1, y1);
    return 0;
  }
  const int64_t cx = ListToSource(SaturatingCast<int32_t>((static_cast<int64_t>(x0) + x1) / 2));
  const int64_t cy = ListToSource(SaturatingCast<int32_t>((static_cast<int64_t>(y0) + y1) / 2));
  const int64_t top = cy - half + 1;
  int64_t left = cx - half + 1;
  if ((left & 1) != 0) --left;  // rows start on a Y-U-Y-V pair

  if (W < size) {
    int64_t t = (size + W - 1) / W;
    if (W * t > FD_CROP_PATCH_MAX_SIDE) {
      APP_LOGE("[CropPatches] Error! W * scale > MAX_CROP_W\n");
      W = FD_CROP_PATCH_MAX_SIDE;
      t = 1;
    }
    CropRepeated(src, top, left, static_cast<int>(W), static_cast<int>(t), dst);
    return static_cast<int>(W * t);
  }
  if (W < 2 * static_cast<int64_t>(size)) {
    if (W > FD_CROP_PATCH_MAX_SIDE) {
      APP_LOGE("[CropPatches] Error! W > MAX_CROP_W\n");
      W = FD_CROP_PATCH_MAX_SIDE;
    }
    CropCopied(src, top, left, static_cast<int>(W), dst);
    return static_cast<int>(W);
  }
  const int64_t o = W / size;
  int64_t q = (W / o) & ~int64_t{1};
  if (q > FD_CROP_PATCH_MAX_SIDE) {
    APP_LOGE("[CropPatches] Error! Wq > MAX_CROP_W\n");
    q = FD_CROP_PATCH_MAX_SIDE;
  }
  CropSampled(src, top, left, o, static_cast<int>(q), dst);
  return static_cast<int>(q);
}
