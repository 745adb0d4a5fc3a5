// The tracking frame: the previous faces followed by the mean-shift tracker
// into a new face list.
#include <cmath>
#include <cstring>

#include "app/sw_fd_main.h"

namespace {

// Pixel coordinate to eighth pixels with a sub-pixel offset (eighths),
// truncated and kept within 0 .. limit - 1.
int32_t EighthOf(int32_t v, float frac, int32_t limit) {
  // For example, v 10 with frac 4 gives 84; with frac -4 it gives 76.
  const float s = 8.0f * static_cast<float>(v) + frac;
  int32_t e = SaturatingTruncate<int32_t>(static_cast<double>(s));
  if (e < 0) e = 0;
  if (e >= limit) e = limit - 1;
  return e;
}

// A side clipped at the image edge (`edge` pixels) keeps an odd length.
int32_t ClipSide(int32_t start, int32_t side, int32_t edge) {
  // For example, start 300, side 30 and edge 320 give s = 19, which is odd and kept. Start 301
  // gives 18, lowered to 17.
  if (start + side < edge) return side;
  int32_t s = edge - 1 - start;
  if ((s & 1) == 0) --s;
  return s;
}

}  // namespace

// Turns the last result's eighth-pixel corners into pixel rects and runs Mean_Shift on them under
// the OT buffer lock. It writes each survivor back in eighths with its sub-pixel offset and the
// attributes of the input face it came from, and zeroes the unused slots. It returns 0 on every
// path.
int SwFdMain::OTCall(FACEDETECT_MAIN_DATA data, FACEDETECT_FACEINFO* out) {
  FACEDETECT_FACEINFO* last = data.LastResult;
  if (last == nullptr || out == nullptr) {
    SWFD_LOGE("[%s] null face list\n", __func__);
    return 0;
  }
  const int faces = last->face_num < 0 ? 0 : (last->face_num > kOtRects ? kOtRects : last->face_num);
  const int32_t W = gInitData.OTImageWidth, H = gInitData.OTImageHeight;

  OT_FACEDETECT_RECT rects[kOtRects] = {};
  uint8_t valid[kOtRects] = {};
  float frac[2 * kOtRects] = {};
  for (int i = 0; i < kOtRects; ++i) {
    OT_FACEDETECT_RECT& r = rects[i];
    if (i >= faces) {
      r.tracked = 2;
      continue;
    }
    const int32_t x0 = static_cast<int16_t>(last->pos_x0[i]), y0 = static_cast<int16_t>(last->pos_y0[i]);
    const int32_t x1 = static_cast<int16_t>(last->pos_x1[i]), y1 = static_cast<int16_t>(last->pos_y1[i]);
    // Eighths are rounded to the nearest pixel: x0 83 gives (83+4)>>3 = 10.
    int32_t x = (x0 + 4) >> 3, y = (y0 + 4) >> 3;
    int32_t w = ((x1 - x0) + 4) >> 3, h = ((y1 - y0) + 4) >> 3;
    // A box starting above or left of the image loses the overhang from its side.
    if (y < 0) {
      h += y;
      y = 0;
    }
    if (x < 0) {
      w += x;
      x = 0;
    }
    h = ClipSide(y, h, H);
    w = ClipSide(x, w, W);
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.w = static_cast<int16_t>(w);
    r.h = static_cast<int16_t>(h);
    r.tracked = last->type[i] == 2 ? 1 : 0;
    valid[i] = 1;
  }

  CheckIfLockOtBuffer();
  SWFD_LOGD("[OTLog] gInitData: %d %d\n", W, H);
  // This branch only logs the settings; tracking goes ahead.
  if (W == 0 || H == 0 || W > 640 || H > 640) {
    const int32_t* t = gFdSetProcInfo.face_track_type;
    SWFD_LOGE("[OTLog] gFdProcIn.OperationMode: %d\n", gFdProcIn.OperationMode);
    SWFD_LOGE("[OTLog] gFdSetProcInfo.face_track_type[0-14]: %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n",
              t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14]);
    SWFD_LOGE("[OTLog] gInitData.ImageSrcWidth, gInitData.ImageSrcHeight: %d %d\n", gInitData.ImageSrcWidth,
              gInitData.ImageSrcHeight);
    SWFD_LOGE("[OTLog] gInitData.OTImageWidth, gInitData.OTImageHeight: %d %d\n", W, H);
    SWFD_LOGE("[OTLog] gInitData.FDThreadNum, gInitData.FDThreshold: %d %d\n", gInitData.FDThreadNum,
              gInitData.FDThreshold);
    SWFD_LOGE("[OTLog] gInitData.DisLimit, gInitData.DecreaseStep: %d %d\n", gInitData.DisLimit,
              gInitData.DecreaseStep);
    SWFD_LOGE("[OTLog] gInitData.ModelVersion: %d %d\n", gInitData.ModelVersion, 0);
    SWFD_LOGE("[OTLog]  gOTWidth, gOTHeight, (not used FDVersion): %d %d, %d\n", gOTWidth, gOTHeight,
              gOTReserved);
  }
  short count = static_cast<short>(faces);
  // count 0 and cleared flags make the loop below write nothing, so every slot is zeroed.
  if (data.OtImage == nullptr) {
    // Nothing can be followed without an image.
    SWFD_LOGE("[%s] no tracking image: every face is lost\n", __func__);
    count = 0;
    std::memset(out->ot_found, 0, kOtRects);
  } else {
    m_OtCoreObj->Mean_Shift(data.OtImage, static_cast<unsigned short>(W), static_cast<unsigned short>(H),
                            rects, &count, valid, frac, 0.0f, 0.0f, out->ot_found, m_OtCoreObj->get_h_type(),
                            m_OtCoreObj->get_measure_type(), gInitData.OTBndOverlap);
  }
  CheckIfUnLockOtBuffer();

  out->face_num = count;
  // The tracker packs the survivors; each takes its fractions and
  // attributes from the input face it continues.
  int k = 0;
  // k is the input slot of the i-th survivor: the i-th slot flagged 1 in ot_found. For example,
  // flags {1,0,1} with count 2 pair i 0 with k 0 and i 1 with k 2. The fractions are read at k
  // because Mean_Shift leaves them in their slots.
  for (int i = 0; i < count; ++i, ++k) {
    while (k < faces && out->ot_found[k] != 1) ++k;
    if (k >= faces) break;
    const OT_FACEDETECT_RECT& r = rects[i];
    const float fy = frac[2 * k], fx = frac[2 * k + 1];
    // Both corners get the same offset, so the width changes only through clamping.
    out->pos_x0[i] = EighthOf(r.x, fx, 8 * W);
    out->pos_y0[i] = EighthOf(r.y, fy, 8 * H);
    out->pos_x1[i] = EighthOf(r.x + r.w, fx, 8 * W);
    out->pos_y1[i] = EighthOf(r.y + r.h, fy, 8 * H);
    CopyTrackedAttributes(*last, k, out, i);
    out->type[i] = 2;
  }
  // Every slot past the survivors is cleared, whether or not it held a face before.
  for (int i = count; i < kOtRects; ++i) {
    out->pos_x0[i] = out->pos_y0[i] = out->pos_x1[i] = out->pos_y1[i] = 0;
    out->eng_x0[i] = out->eng_y0[i] = out->eng_x1[i] = out->eng_y1[i] = 0;
    out->dir[i] = out->rip_dir[i] = out->rop_dir[i] = out->det_attr[i] = out->cv[i] = 0;
  }
  return 0;
}
