// Smile search: the three mouth patches of a face and the spiral cascade
// search of a patch around the expected mouth.
#include <algorithm>
#include <cstring>

#include "smile/sw_sd_main.h"

namespace {

// Finds smiling mouths in each face's patches. CutPatches fills three patches per face at
// successive pyramid scales, taken from the reference image for the finer scales and from the
// level images otherwise, with its memory drawn from the scratch cursor. SearchPatch walks a
// square spiral out from the expected mouth. At each window it runs the pose's cascade at three
// numerator gains with a distance penalty from a mouth prior, and maps the first window that
// passes back to base coordinates. SmileFaceDetectionEngine_vga tries up to kSdTries patch and
// pose pairs per face. It sets the smile and hold flags on the first success and ages the holds of
// faces that did not smile. kPatchSide gives the side of each patch in its own scale.
constexpr int32_t kPatchSide[3] = {54, 52, 38};

// Whether the numerator of a feature type changes sign in a pose.
bool Negated(uint8_t code, uint32_t pose) {
  // Lists, for each feature type code, the poses in which its numerator is negated. Codes not
  // listed are never negated.
  auto in = [pose](std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), pose) != set.end();
  };
  switch (code) {
    case 0:
      return in({4, 5, 7, 10, 11, 12});
    case 1:
      return in({3, 4, 6, 8, 11});
    case 6:
      return in({4, 6, 8, 10, 11, 12});
    case 7:
      return in({5, 7, 9, 10, 11, 12});
    default:
      return false;
  }
}

}  // namespace

void SdCore::CutPatches(int u, size_t* at) {
  SD_PATCH_BLOCK& blk = cal.block[u];
  // The block is cleared, so any patch that is skipped keeps width 0 and a null pixel pointer.
  std::memset(&blk, 0, sizeof(blk));
  const int64_t x0 = cal.face_x0[u], y0 = cal.face_y0[u], x1 = cal.face_x1[u], y1 = cal.face_y1[u];
  const int64_t cx = (x0 + x1) >> 1, cy = (y0 + y1) >> 1;
  blk.centre_x = static_cast<uint16_t>(cx);
  blk.centre_y = static_cast<uint16_t>(cy);
  const int64_t bw = base_width, bh = base_height;
  for (int k = 0; k < 3; ++k) {
    SD_PATCH& p = blk.patch[k];
    const int64_t v = static_cast<int64_t>(cal.level[u]) + k;
    // Faces at level 12 and up have no scale for their upper patches.
    if (v == 0 || v - 1 >= kSdLevels) continue;
    // v counts scales from the face's level. ScaleTab[v - 1] is the width of the level the patch
    // is sampled at, and a 0 entry means there is no patch.
    const int64_t scale = ScaleTab[v - 1];
    if (scale == 0) continue;
    const int64_t s = kPatchSide[k];
    int64_t left, top, width, height, mouth_x, mouth_y, origin_x, origin_y;
    uint8_t* pixels;
    if (v <= 3) {
      const int64_t R = ref_width;
      // Only the rows the reference image holds.
      const int64_t RH = std::min<int64_t>(ref_height, R == 0 ? 0 : static_cast<int64_t>(ref_size) / R);
      const int64_t side = R * s / scale, half = side >> 1;
      // ex and ey are x0 + x1 and y0 + y1 rounded down to even. Halving left and top turns the
      // region's corner back into base coordinates.
      const int64_t ex = (x0 + x1) & ~int64_t{1}, ey = (y0 + y1) & ~int64_t{1};
      left = std::max<int64_t>(ex - half, 0);
      top = std::max<int64_t>(ey - half, 0);
      mouth_x = (ex - left) * scale / R;
      mouth_y = (ey - top) * scale / R;
      origin_x = left >> 1;
      origin_y = top >> 1;
      // The region is side x side before clipping. For example, R = 1280, s = 54 and a scale of
      // 320 give a 216 x 216 region that is resized to 54 x 54.
      const int64_t rw = std::min(ex - half + side, R) - left;
      const int64_t rh = std::min(ey - half + side, RH) - top;
      if (rw <= 0 || rh <= 0 || ref_image == nullptr) continue;
      width = rw * scale / R;
      height = rh * scale / R;
      // The resized patch has to fit into the rw * rh bytes that come ahead of the copied region.
      if (width <= 0 || height <= 0 || width * height > rw * rh) continue;
      // Takes 2 * rw * rh bytes. The first half receives the resized patch and the second half
      // holds the raw region, and the cursor moves 4 * rw * rh.
      pixels = Take(at, static_cast<uint64_t>(2 * rw * rh), static_cast<uint64_t>(4 * rw * rh), false);
      if (pixels == nullptr) continue;
      uint8_t* region = pixels + rw * rh;
      for (int64_t r = 0; r < rh; ++r) {
        std::memcpy(region + r * rw, ref_image + (top + r) * R + left, static_cast<size_t>(rw));
      }
      const UTL_BILINEAR_Y_RESIZER_STRUCT resize{
          region, static_cast<int32_t>(rw),    static_cast<int32_t>(rh),
          pixels, static_cast<int32_t>(width), static_cast<int32_t>(height)};
      rotator->swBilinearResizer(&resize);
    } else {
      // Coarser scales read pyramid level v - 4. The face centre is scaled to that level and an s
      // x s patch is clipped to it.
      const int L = static_cast<int>(v - 4);
      const int64_t Lw = cal.level_width[L], Lh = cal.level_height[L];
      if (Lw == 0 || Lh == 0 || cal.level_image[L] == nullptr || bw == 0 || bh == 0) continue;
      const int64_t cxl = Lw * cx / bw, cyl = Lh * cy / bh;
      const int64_t lu = cxl - (s >> 1), tu = cyl - (s >> 1);
      left = std::max<int64_t>(lu, 0);
      top = std::max<int64_t>(tu, 0);
      origin_x = left * bw / Lw;
      origin_y = top * bh / Lh;
      mouth_x = cxl - left;
      mouth_y = Lw * cy / bw - top;
      width = std::min(lu + s, Lw) - left;
      height = std::min(tu + s, Lh) - top;
      if (width <= 0 || height <= 0) continue;
      pixels =
          Take(at, static_cast<uint64_t>(width * height), static_cast<uint64_t>(4 * width * height), false);
      if (pixels == nullptr) continue;
      for (int64_t r = 0; r < height; ++r) {
        std::memcpy(pixels + r * width, cal.level_image[L] + (top + r) * Lw + left,
                    static_cast<size_t>(width));
      }
    }
    p.width = static_cast<uint16_t>(width);
    p.height = static_cast<uint16_t>(height);
    p.mouth_x = static_cast<uint16_t>(mouth_x);
    p.mouth_y = static_cast<uint16_t>(mouth_y);
    p.scale = static_cast<uint16_t>(scale);
    p.origin_x = static_cast<uint16_t>(origin_x);
    p.origin_y = static_cast<uint16_t>(origin_y);
    p.pixels = pixels;
    // The block keeps the origin of the last patch that was produced.
    blk.origin_x = p.origin_x;
    blk.origin_y = p.origin_y;
  }
}

bool SdCore::PoseUsable(uint32_t pose) {
  const SD_SMILE_MODEL* m = cal.model;
  if (m == nullptr || pose < 1 || pose > 12) return false;
  // The feature fit check runs once for each new model pointer. Its result for poses 1..12 is
  // cached in pose_fits_.
  if (m != checked_model_) {
    checked_model_ = m;
    for (uint32_t q = 1; q <= 12; ++q) {
      const bool profile = SdPoseIsProfile(q);
      const int count = profile ? kSdProfileCount : kSdFrontalCount;
      const int16_t(*features)[4] = profile ? m->profile_features : m->frontal_features;
      const uint8_t* codes = m->type_codes + SdTypeCodeOffset(q);
      bool fits = true;
      for (int k = 0; k < count && fits; ++k)
        fits = UtlFeatureFits(features[k], codes[k], q, kSdWindow, -1, kSdWindow);
      pose_fits_[q] = fits;
      if (!fits)
        SWFD_LOGE("[%s] smile cascade of pose %u reaches outside its window: not searched\n", __func__, q);
    }
  }
  return pose_fits_[pose];
}

bool SdCore::SearchPatch(sd_cal_struct* c, int u, int t, const SD_PATCH& patch, uint32_t pose) {
  if (!PoseUsable(pose) || patch.integral == nullptr) return false;
  const SD_SMILE_MODEL& m = *c->model;
  int32_t cx = patch.mouth_x, cy = patch.mouth_y;
  // The expected mouth moves 6 rows down for poses 1..3, by a table column shift for poses 4..9,
  // and 6 rows up for poses 10..12.
  if (pose <= 3) {
    cy += 6;
  } else if (pose <= 9) {
    cx += kSdColumnShift[pose - 4];
  } else {
    cy -= 6;
  }
  const int32_t pw = patch.width, ph = patch.height;
  // The search box is about 20 pixels around the expected mouth and kept inside 1..side - 1. rings
  // is the smaller half span left once the window is fitted in, and a negative value means no
  // window fits.
  const int32_t lox = MAX(cx - 20, 1), hix = MIN(cx + 21, pw - 1);
  const int32_t loy = MAX(cy - 20, 1), hiy = MIN(cy + 21, ph - 1);
  const int32_t hx = (hix - kSdWindow - lox) >> 1, hy = (hiy - kSdWindow - loy) >> 1;
  const int32_t rings = MIN(hx, hy);
  if (rings < 0) return false;

  const bool profile = SdPoseIsProfile(pose);
  const int count = profile ? kSdProfileCount : kSdFrontalCount;
  const UTL_CASCADED_CLASSIFIERS_STRUCT* classifiers = profile ? m.profile : m.frontal;
  const int16_t(*features)[4] = profile ? m.profile_features : m.frontal_features;
  const uint8_t* codes = m.type_codes + SdTypeCodeOffset(pose);
  // The mouth prior row is chosen by face level, capped at the last row, and by the try number t.
  const SD_MOUTH_PRIOR& G = kSdMouthPrior[MIN(c->level[u], kSdPriorLevels - 1)];
  const int64_t xo = G.xoff[t], yo = G.yoff[t], rad = G.radius[t], xs = G.xscale[t], ys = G.yscale[t];
  const int64_t T = SDThreshold;

  feature.ii_stride = patch.width;
  feature.ii_height = patch.height;
  feature.integral = patch.integral;
  feature.win_size = kSdWindow;
  feature.frame = pose;

  auto passes = [&](int32_t col, int32_t row) {
    // Only windows whose corners all lie inside the patch.
    if (col < 1 || row < 1 || col + kSdWindow > pw - 1 || row + kSdWindow > ph - 1) return false;
    // dx and dy go from the window centre, 12 pixels in, to the patch's mouth, in Q6. They are
    // projected on the prior's axes, which are swapped and signed by pose.
    const int64_t dx = (static_cast<int64_t>(col) + 12 - patch.mouth_x) * 64;
    const int64_t dy = (static_cast<int64_t>(row) + 12 - patch.mouth_y) * 64;
    int64_t pu, pv;
    if (pose <= 3) {
      pu = ((dx - xo) * xs) >> 6;
      pv = ((dy - yo) * ys) >> 6;
    } else if (pose == 5 || pose == 7 || pose == 9) {
      pu = ((dx - yo) * ys) >> 6;
      pv = ((dy + xo) * xs) >> 6;
    } else if (pose == 4 || pose == 6 || pose == 8) {
      pu = ((dx + yo) * ys) >> 6;
      pv = ((dy - xo) * xs) >> 6;
    } else {
      pu = ((dx + xo) * xs) >> 6;
      pv = ((dy + yo) * ys) >> 6;
    }
    // The penalty is the squared distance beyond 64 * rad, clamped to 2^21. Each score therefore
    // starts between 0 and -10240.
    const int64_t d = std::clamp<int64_t>(pu * pu + pv * pv - 64 * rad, 0, 2097152);
    int64_t sums[3];
    sums[0] = sums[1] = sums[2] = -((5 * d) >> 10);
    bool alive[3] = {true, true, true};
    feature.win_x = col;
    feature.win_y = row;
    for (int k = 0; k < count; ++k) {
      const uint8_t code = codes[k];
      feature.feature_type = code;
      utl->UtlCalFeatureValueShrink(features[k], features[k] + 2, &feature);
      int64_t num = feature.numerator;
      if (Negated(code, pose)) num = -num;
      int64_t b = classifiers[k].stage_offset;
      // Rescales the stage bias by SDThreshold / 64, rounded. For example, T = 72 turns 64 into 72
      // and -64 into -57.
      if (T != 64) b = b < 0 ? (64 * b - (T >> 1)) / T : (T * b + 32) >> 6;
      // Runs three tracks with the numerator at gains of 1, 3/4 and 3/2. A track drops out once
      // its running sum reaches 0 or below, and the window fails only when all three have dropped.
      const int64_t nums[3] = {num, (num * 3) >> 2, num + (num >> 1)};
      bool any = false;
      for (int s = 0; s < 3; ++s) {
        if (!alive[s]) continue;
        sums[s] +=
            utl->UtlCalConfidenceValue(WrappingCast<int32_t>(nums[s]), feature.denominator, &classifiers[k]) -
            b;
        if (sums[s] <= 0) alive[s] = false;
        any = any || alive[s];
      }
      if (!any) return false;
    }
    return true;
  };

  int32_t x = lox + hx, y = loy + hy;
  int32_t found_col = 0, found_row = 0;
  bool found = false;
  auto visit = [&](int32_t col, int32_t row) {
    if (found || !passes(col, row)) return;
    found = true;
    found_col = col;
    found_row = row;
  };
  // Ring r walks a square of side 2r + 1 right, up, left and down from the start, which then moves
  // one pixel left and down. The first window that passes is therefore one of the nearest to the
  // centre.
  for (int32_t r = 0; r <= rings && !found; ++r) {
    const int32_t n = 2 * r + 1;
    for (int32_t col = (r == 0 ? x : x + 1); col <= x + n && !found; ++col) visit(col, y);
    for (int32_t row = y - n; row <= y - 1 && !found; ++row) visit(x + n, row);
    for (int32_t col = x - 1; col <= x + n - 1 && !found; ++col) visit(col, y - n);
    for (int32_t row = y - n + 1; row <= y + 1 && !found; ++row) visit(x - 1, row);
    x -= 1;
    y += 1;
  }
  if (!found) return false;
  auto to_base = [&](int64_t value, uint16_t origin) {
    // Maps patch coordinates to base coordinates through base_width / scale and then adds the
    // patch origin.
    return WrappingCast<int32_t>(value * static_cast<int64_t>(base_width) / patch.scale + origin);
  };
  c->smile_x0[u] = to_base(found_col, patch.origin_x);
  c->smile_y0[u] = to_base(found_row, patch.origin_y);
  c->smile_x1[u] = to_base(found_col + kSdWindow, patch.origin_x);
  c->smile_y1[u] = to_base(found_row + kSdWindow, patch.origin_y);
  return true;
}

void SdCore::SmileFaceDetectionEngine_vga(sd_cal_struct* c) {
  if (c == nullptr) return;
  // Faces absent this frame keep no smile of an earlier one.
  for (int u = 0; u < kSdMaxFaces; ++u) c->smile_flag[u] = 0;
  for (int u = 0; u < c->clamped_num && u < kSdMaxFaces; ++u) {
    const uint32_t p = c->pose[u];
    const uint32_t side = (p >= 1 && p <= 12) ? kSdSideCode[p - 1] : 2;
    const uint32_t alt = p <= 12 ? p : 0;
    for (int t = 0; t < kSdTries; ++t) {
      // Tries 0..2 use patches 1, 2 and 0 with the face's own pose. Tries 3 and 4 use patch 1 with
      // the two alternate poses, ordered by the pose's side code. Poses outside 1..12 use side
      // code 2.
      static constexpr int kPatchOfTry[kSdTries] = {1, 2, 0, 1, 1};
      uint32_t pose = p;
      if (t == 3) pose = side == 1 ? kSdAltPoseB[alt] : kSdAltPoseA[alt];
      if (t == 4) pose = side == 2 ? kSdAltPoseA[alt] : kSdAltPoseB[alt];
      const SD_PATCH& patch = c->block[u].patch[kPatchOfTry[t]];
      if (patch.width == 0) continue;
      // The first try that succeeds marks the face as smiling, starts its hold and stops its
      // tries.
      if (SearchPatch(c, u, t, patch, pose)) {
        c->smile_flag[u] = 1;
        c->hold_flag[u] = 1;
        c->hold_count[u] = 0;
        break;
      }
    }
  }
  for (int u = 0; u < kSdMaxFaces; ++u) {
    // A face that stops smiling stays held until its count passes HoldFrames. For example, with
    // HoldFrames = 3 the hold ends on the fourth frame without a smile.
    if (c->smile_flag[u] != 0 || c->hold_flag[u] != 1) continue;
    ++c->hold_count[u];
    if (c->hold_count[u] > HoldFrames) {
      c->hold_flag[u] = 0;
      c->hold_count[u] = 0;
    }
  }
}
