// Mean-shift displacement, the tracking of one face and of the face set.
#include <cstring>

#include "tracking/ot_core.h"

namespace {

inline uintptr_t PixelAddress(const uint16_t* image, int64_t index) {
  return reinterpret_cast<uintptr_t>(image) + static_cast<uintptr_t>(index) * 2u;
}

void ClearRect(OT_FACEDETECT_RECT* r) { r->x = r->y = r->w = r->h = 0; }

}  // namespace

// Samples the size×size window at element `start` every ds pixels in both directions and maps each
// sample to a bin. It weights each sample from the target and candidate counts of its bin, and
// returns the weighted mean offset from the window centre: the whole part in dy/dx and the
// remainder in eighths in frac (y first). A null image or a window outside the image gives status
// 1 with everything zeroed. Otherwise the status is 0.
int OtCore::Displacement(const uint16_t* image, int64_t start, uint32_t stride, uint32_t height,
                         uint32_t size, const uint32_t* target, const uint32_t* candidate, int* dy, int* dx,
                         float* frac, int type) {
  const uint32_t ds = static_cast<uint32_t>(ot_ds);
  // Samples per side, rounded up. For example, size 21 and ds 4 give 6 samples, at 0, 4, …, 20.
  const uint32_t npoc = (size + ds - 1) / ds;
  // The bottom-right sample lies (npoc-1)*ds rows and columns past start, which is
  // (npoc-1)*ds*(stride+1) elements. With size 21, ds 4 and stride 320 that is 20*321 = 6420, and
  // it is checked before any read.
  const int64_t last =
      start + static_cast<int64_t>(npoc == 0 ? 0 : npoc - 1) * ds * (static_cast<int64_t>(stride) + 1);
  const int64_t end = static_cast<int64_t>(height) * stride;
  auto zero = [&]() {
    *dy = 0;
    *dx = 0;
    frac[0] = 0.0f;
    frac[1] = 0.0f;
  };
  // The addresses are only printed; PixelAddress works on integers, so an index outside the buffer
  // can still be shown.
  if (image == nullptr || start < 0 || last >= end) {
    platform_log_print(
        'E', OT_CORE_TAG,
        "[OTLog] Access out of range in Compute_new_cordinate %p (First: %p, Limit: %p)(Target: %p, "
        "winL: %d)(w: %d, h: %d)\n",
        reinterpret_cast<void*>(PixelAddress(image, last)), static_cast<const void*>(image),
        reinterpret_cast<void*>(PixelAddress(image, end)),
        reinterpret_cast<void*>(PixelAddress(image, start)), static_cast<int>(size), static_cast<int>(stride),
        static_cast<int>(height));
    platform_log_print(
        'E', OT_CORE_TAG,
        "[OTLog] Access out of range in Compute_new_cordinate (rem: %d, npoc: %d, ot_downsample: %d)\n",
        static_cast<int>(size % ds), static_cast<int>(npoc), static_cast<int>(ds));
    zero();
    return 1;
  }
  const OtWeightTables& t = OtGetWeightTables();
  const uint32_t bins = HistBins;
  // For an odd size such as 21 the centre is 10, so offsets run from -10 to +10.
  const int64_t centre = size / 2;
  int64_t W = 0, SY = 0, SX = 0;
  for (uint32_t r = 0; r < size; r += ds) {
    for (uint32_t c = 0; c < size; c += ds) {
      uint32_t b = BinAt(image, start + static_cast<int64_t>(r) * stride + c, stride, type);
      // Bin numbers at or above HistBins are folded into the last bin.
      if (b >= bins) b = bins - 1;
      const uint32_t p = target[b], q = candidate[b];
      // A bin that is empty in either histogram adds nothing, so a zero count never reaches the
      // LogTab lookups.
      if (p == 0 || q == 0) continue;
      // h is half the difference of the two LogTab entries, clamped to ±1024 so that h-1 and -h-1
      // index within the first 1024 exp-table entries. Equal entries give the fixed weight 256.
      int32_t h = (static_cast<int32_t>(t.LogTab[NormaliseBin(p) - 1]) - t.LogTab[NormaliseBin(q) - 1]) >> 1;
      if (h > 1024) h = 1024;
      if (h < -1024) h = -1024;
      const int64_t weight = h == 0 ? 256 : (h > 0 ? t.ExpPosTab[h - 1] : t.ExpNegTab[-h - 1]);
      W += weight;
      SY += (static_cast<int64_t>(r) - centre) * weight;
      SX += (static_cast<int64_t>(c) - centre) * weight;
    }
  }
  // W stays 0 when no sample had both counts non-zero; the window then does not move, and the
  // status is still 0.
  if (W == 0 || size == 0) {
    zero();
    return 0;
  }
  // Division truncates toward zero and frac keeps the remainder in eighths with the same sign. For
  // example, SY 250 and W 100 give dy 2 and frac 4; SY -250 gives -2 and -4.
  const int64_t y = SY / W, x = SX / W;
  *dy = static_cast<int>(y);
  *dx = static_cast<int>(x);
  frac[0] = static_cast<float>(((SY - y * W) * 8) / W);
  frac[1] = static_cast<float>(((SX - x * W) * 8) / W);
  return 0;
}

// The window's offset from the image is a byte difference halved to a 16-bit element index. A null
// window or image becomes -1, which Displacement rejects. A null output pointer returns 1 without
// writing anything.
int OtCore::Compute_new_cordinate(unsigned short* window, unsigned int* target, unsigned int* candidate,
                                  unsigned short stride, unsigned short size, int* dy, int* dx, float* frac,
                                  unsigned short height, float, unsigned short* image, int type, int) {
  if (target == nullptr || candidate == nullptr || dy == nullptr || dx == nullptr || frac == nullptr)
    return 1;
  const int64_t start = window == nullptr || image == nullptr
                            ? -1
                            : (reinterpret_cast<intptr_t>(window) - reinterpret_cast<intptr_t>(image)) / 2;
  return Displacement(image, start, stride, height, size, target, candidate, dy, dx, frac, type);
}

// Follows face i by mean shift. The rect, less its OverlapOffset margins, becomes an odd square
// window. Its histogram goes into work, and its distance to targets[i] is taken. Up to
// kOtMaxRounds displacement rounds follow, stopping at the image edge, on a zero step or when a
// step halves to nothing. Only index 0 of the output arrays is written and sel is always 0.
void OtCore::MSiter(int* status, int* sel, int* dist, int* newX, int* newY, int* dSize, int i,
                    unsigned char* image8, unsigned short width, unsigned short height,
                    OT_FACEDETECT_RECT* rects, unsigned char* valid, float* frac, int type, int,
                    unsigned int (*targets)[kOtHistSize], unsigned int* work, unsigned char bndOverlap) {
  const auto* image = reinterpret_cast<const uint16_t*>(image8);
  // Any dist left at this value exceeds ColorDiffTh, so Mean_Shift drops the face.
  const uint32_t far = ColorDiffTh + 1;
  *sel = 0;
  status[0] = 0;
  dSize[0] = 0;
  dist[0] = static_cast<int>(far);
  OT_FACEDETECT_RECT& rect = rects[i];
  const int16_t* m = OverlapOffset[i];
  // For example, a 40×48 rect with margins 2, 3, 2, 3 gives lw 36 and lh 42, so L is 36.
  const int32_t lw = rect.w - m[0] - m[2], lh = rect.h - m[1] - m[3];
  const int32_t L = lw < lh ? lw : lh;
  if (L < kOtMinSide || L > width || L > height) {
    frac[0] = frac[1] = 0.0f;
    ClearRect(&rect);
    valid[i] = 0;
    for (int k = 0; k < 3; ++k) {
      dist[k] = static_cast<int>(far);
      dSize[k] = 0;
    }
    OT_LOGD("[OT] Remove (%d) due to too small size: %d (%d, %d, %d, %d)\n", i, L, m[0], m[1], m[2], m[3]);
    return;
  }
  // The side is made odd so the window has a centre pixel: L 36 gives n 37 and half 18.
  const int32_t n = L + ((L & 1) == 0 ? 1 : 0);
  const int32_t half = n >> 1;
  int16_t x = static_cast<int16_t>(rect.x + m[0]);
  int16_t y = static_cast<int16_t>(rect.y + m[1]);
  // c is the linear index of the window's centre pixel; window_start turns a centre back into its
  // top-left element.
  int64_t c = (static_cast<int64_t>(y) + half) * width + x + half;
  auto window_start = [&](int64_t centre) { return centre - static_cast<int64_t>(half) * width - half; };

  // work must hold the candidate histogram before the first Displacement call, which reads it as
  // `candidate`.
  WeightHistogramAt(image, window_start(c), width, height, static_cast<uint32_t>(n), work, type);
  uint32_t d = OtHistDistance(targets[i], work, HistBins);
  OT_LOGD("Bha_Coef_current: %d\n", static_cast<int>(d));

  for (int round = 0; round < kOtMaxRounds; ++round) {
    OT_LOGD("[OTLog] Before Compute_new_cordinate L T L: %d %d %d\n", n, y, x);
    int dy = 0, dx = 0;
    const int out = Displacement(image, window_start(c), width, height, static_cast<uint32_t>(n), targets[i],
                                 work, &dy, &dx, frac, type);
    OT_LOGD("[OTLog] After Compute_new_cordinate L Y1X Y1Y: %d %d %d\n", n, dy, dx);
    // On an out-of-range window Displacement has already zeroed dy and dx, so this round ends the
    // loop.
    if (out != 0) {
      platform_log_print('E', OT_CORE_TAG, "[OTLog] Access out of range in Compute_new_cordinate ===== \n");
      platform_log_print('E', OT_CORE_TAG, "[OTLog] LoopCount: %d\n", round);
      platform_log_print('E', OT_CORE_TAG, "[OTLog] Before Compute_new_cordinate L T L: %d %d %d\n", n, y, x);
    }
    const int16_t nx = static_cast<int16_t>(x + dx);
    const int16_t ny = static_cast<int16_t>(y + dy);
    // With >=, a window touching the last row or column also stops. Status 2 means the largest
    // side exceeds bndOverlap tenths of the shorter image side; Mean_Shift keeps such a face and
    // removes one with status 1. For example, bndOverlap 5 on 320×240 with side 130 gives 1300 >
    // 1200, so status 2. c keeps the pre-step position.
    if (nx < 0 || ny < 0 || ny + n >= height || nx + n >= width) {
      OT_LOGD("//Check Boundary\n");
      int32_t big = rect.w > rect.h ? rect.w : rect.h;
      if (n > big) big = n;
      const int32_t shorter = width < height ? width : height;
      status[0] = 10 * big > static_cast<int32_t>(bndOverlap) * shorter ? 2 : 1;
      break;
    }
    x = nx;
    y = ny;
    if (dx == 0 && dy == 0) break;
    int64_t moved = c + static_cast<int64_t>(dy) * width + dx;
    // A move before the first element ends tracking with dist at `far` and leaves newX and newY
    // unwritten.
    if (window_start(moved) < 0) {
      dist[0] = static_cast<int>(far);
      return;
    }
    WeightHistogramAt(image, window_start(c), width, height, static_cast<uint32_t>(n), work, type);
    const uint32_t d2 = OtHistDistance(targets[i], work, HistBins);
    // A worse distance halves the step, truncating toward zero: 3 becomes 1 and -1 becomes 0. The
    // new distance is still recorded.
    if (d2 > d) {
      dy /= 2;
      dx /= 2;
      frac[0] = frac[1] = 0.0f;
      moved = c + static_cast<int64_t>(dy) * width + dx;
    }
    c = moved;
    d = d2;
    if (OT_ABS(dx) + OT_ABS(dy) < 1) break;
  }
  // The centre index is split into row and column, then half and the margins are removed to give
  // the outer rect's corner. For example, width 320 and c = 100*320+60 give row 100 and col 60;
  // with half 18 and m[0] 2, newX is 40.
  dist[0] = static_cast<int>(d);
  const int64_t row = c / width;
  const int64_t col = c - row * width;
  newX[0] = static_cast<int>(col - half - m[0]);
  newY[0] = static_cast<int>(row - half - m[1]);
}

// Runs MSiter on every valid face among the first *count, clamped to 0..kOtRects. It drops faces
// that are too far in colour or that stop at the edge with status 1. It moves the rest, then pulls
// in those overhanging the image by spending margin. Overlapping pairs are then removed, and the
// survivors are packed to the front. *count becomes the number kept; the result is true when any
// face is left.
bool OtCore::Mean_Shift(unsigned char* image, unsigned short width, unsigned short height,
                        OT_FACEDETECT_RECT* rects, short* count, unsigned char* valid, float* frac, float,
                        float, unsigned char* found, int type, int measure, unsigned char bndOverlap) {
  if (rects == nullptr || count == nullptr || valid == nullptr || frac == nullptr) return false;
  const int faces = *count < 0 ? 0 : (*count > kOtRects ? kOtRects : *count);
  for (int i = 0; i < faces; ++i) {
    if (valid[i] != 1) continue;
    OT_LOGD("[OTLog] MSiter: imgWidth: %d height: %d\n", width, height);
    // MSiter fills only entry 0 and sets sel to 0, so entry 0 is what is read below.
    int status[3] = {}, sel = 0, dist[3] = {}, nx[3] = {}, ny[3] = {}, dsize[3] = {};
    float* pair = frac + 2 * i;
    MSiter(status, &sel, dist, nx, ny, dsize, i, image, width, height, rects, valid, pair, type, measure,
           TargetHist, WorkHist, bndOverlap);
    OT_FACEDETECT_RECT& r = rects[i];
    // Faces MSiter already removed, with valid 0, are also caught here.
    if (static_cast<uint32_t>(dist[sel]) > ColorDiffTh || valid[i] == 0) {
      ClearRect(&r);
      valid[i] = 0;
      OT_LOGD("[OT] Remove (%d) due to color difference\n", i);
      continue;
    }
    r.x = static_cast<int16_t>(nx[sel]);
    r.y = static_cast<int16_t>(ny[sel]);
    // MSiter leaves dSize[0] at 0, so the size does not change here.
    r.w = static_cast<int16_t>(r.w + dsize[sel]);
    r.h = static_cast<int16_t>(r.h + dsize[sel]);
    if (status[sel] == 1) {
      pair[0] = pair[1] = 0.0f;
      ClearRect(&r);
      valid[i] = 0;
      OT_LOGD("[OT] Remove (%d) due to boundary checking\n", i);
      continue;
    }
    // The bounds use <= here, so a rect ending exactly at the edge is kept.
    if (r.x >= 0 && r.y >= 0 && r.y + r.h <= height && r.x + r.w <= width) {
      if (status[sel] == 2) OT_LOGD("[OT] Keep (%d) due to large face size\n", i);
      continue;
    }
    // The margins absorb the overhang: a start before the image moves into
    // the start margin, an end past it shortens the side into the end margin.
    int16_t* m = OverlapOffset[i];
    // For example, pos -3 with margin 5 gives margin 2 and pos 0; pos -6 fails.
    auto start = [](int16_t& pos, int16_t& margin) {
      if (pos >= 0) return true;
      if (margin + pos < 0) return false;
      margin = static_cast<int16_t>(margin + pos);
      pos = 0;
      return true;
    };
    // For example, height 240, pos 200, side 50 and margin 12: 250-12 = 238 < 240, so margin
    // becomes 1 and side 39, ending at row 239. If the overhang exceeds the margin, the step
    // fails.
    auto end = [](int16_t pos, int16_t& side, int16_t& margin, int32_t limit) {
      if (pos + side <= limit) return true;
      if (pos + side - margin >= limit) return false;
      margin = static_cast<int16_t>(margin - (pos + side) + limit - 1);
      side = static_cast<int16_t>(limit - 1 - pos);
      return true;
    };
    // Short-circuit order matters: y and x are fixed first, so the end checks see the corrected
    // positions.
    const bool ok =
        start(r.y, m[1]) && start(r.x, m[0]) && end(r.y, r.h, m[3], height) && end(r.x, r.w, m[2], width);
    if (!ok) {
      ClearRect(&r);
      valid[i] = 0;
      OT_LOGD("[OT] Notice (%d) is removed: please make sure the boundary checking is on \n", i);
    } else {
      OT_LOGD("[OT] Keep (%d) by offset reduction: (%d, %d, %d, %d)\n", i, m[0], m[1], m[2], m[3]);
    }
  }

  int kept = 0;
  for (int i = 0; i < kOtRects; ++i) kept += valid[i] == 1 ? 1 : 0;
  // Any pair with get_overlap_index above 512 is removed together. Once valid[i] falls to 0, the
  // inner loop stops for that i.
  if (kept > 1) {
    for (int i = 0; i < kOtRects; ++i) {
      for (int j = i + 1; j < kOtRects && valid[i] == 1; ++j) {
        if (valid[j] != 1) continue;
        const OT_FACEDETECT_RECT& a = rects[i];
        const OT_FACEDETECT_RECT& b = rects[j];
        if (get_overlap_index(a.x, a.y, a.x + a.w, a.y + a.h, b.x, b.y, b.x + b.w, b.y + b.h) <= 512)
          continue;
        ClearRect(&rects[i]);
        ClearRect(&rects[j]);
        valid[i] = 0;
        valid[j] = 0;
        kept -= 2;
        OT_LOGD("[OT] Remove (%d) due to overlapping\n", i);
        OT_LOGD("[OT] Remove (%d) due to overlapping\n", j);
      }
    }
  }
  // found keeps the per-slot flags in the original slot order; OTCall walks it to pair each packed
  // face with its input slot.
  if (found != nullptr) std::memcpy(found, valid, kOtRects);

  // Compaction: kept faces move down with their targets and margins; the
  // fraction pairs and the tracked words stay in their slots.
  int next = 0;
  for (int i = 0; i < kOtRects; ++i) {
    if (valid[i] != 1) continue;
    if (i != next) {
      rects[next].x = rects[i].x;
      rects[next].y = rects[i].y;
      rects[next].w = rects[i].w;
      rects[next].h = rects[i].h;
      valid[next] = 1;
      Copy_Histogram(i, next);
    }
    ++next;
  }
  // Freed tail slots are zeroed, including their TargetHist rows.
  for (int i = next; i < kOtRects; ++i) {
    ClearRect(&rects[i]);
    valid[i] = 0;
    std::memset(TargetHist[i], 0, sizeof(TargetHist[i]));
  }
  *count = static_cast<short>(next);
  return next != 0;
}
