// Cascade window scan of one pyramid level and the colour of new candidates.
#include "engine/fd_core.h"
#include "fd_common.h"

// Slides a square window of face_size_tbl[0] pixels over the integral image of one pyramid level.
// It runs the cascade three times per window, with the feature value scaled by 1, 3/4 and 3/2. A
// window that survives any of the three runs becomes a candidate in c, with its box mapped back to
// level-0 coordinates. It returns without touching c when search_frame is outside 1 to 12, an
// input is missing or zero, or the level is out of range.
void FdCore::GlobalFaceDetectionEngine(fd_cal_struct* c, uint16_t W, uint16_t H, const uint32_t* integral,
                                       uint8_t level) {
  const uint32_t f = search_frame;
  if (f < 1 || f > 12 || c->cascade == nullptr || integral == nullptr || W == 0 || H == 0 ||
      level >= FD_PYRAMID_LEVELS || base_width == 0 || base_height == 0) {
    return;
  }
  if (level == 0) {
    // The scan of level 0 drops the count carried into the frame; windows
    // that other workers already counted in this frame stay counted.
    std::lock_guard<std::mutex> g(cand_lock);
    c->cand_num = static_cast<uint8_t>(detect_count);
  }
  const FD_CASCADE_MODEL& model = *c->cascade;
  const bool upright = FdFrameIsUpright(f);
  // Upright frames use the first upright_count classifiers and corner sets, and tilted frames use
  // the tilted_count entries that follow them. The type codes start at frame_offset[f], so
  // codes[i], corners[i] and classifiers[i] describe the same stage.
  const uint32_t count = upright ? upright_count : tilted_count;
  const uint32_t first = upright ? 0 : upright_count;
  const UTL_CASCADED_CLASSIFIERS_STRUCT* classifiers = model.classifiers + first;
  const int16_t(*corners)[4] = model.corners + first;
  const uint8_t* codes = model.type_codes + frame_offset[f];
  // Feature types 0, 1, 6 and 7 have their value multiplied by a per-frame sign; types 2 to 5 and
  // codes of 8 or more keep their sign.
  const int32_t* signs[8] = {sign_type0, sign_type1, nullptr, nullptr, nullptr, nullptr, sign_type6, sign_type7};

  // A zero step would leave x unchanged and the column loop would never end, so it counts as 1.
  const uint32_t step = c->level_step[level] != 0 ? c->level_step[level] : 1;
  uint32_t o = c->level_offset[level];
  // The stored offset is folded back below the step, so offset 6 with step 4 becomes 2; an offset
  // equal to the step is kept.
  if (o > step) {
    o %= step;
    c->level_offset[level] = static_cast<uint8_t>(o);
  }
  const int32_t s = static_cast<int32_t>(face_size_tbl[0]);
  // The region of interest stays inside the level-0 image, so that every
  // window lies inside its level.
  const uint32_t top = roi_top < base_height ? roi_top : base_height;
  const uint32_t bottom = roi_bottom < base_height ? roi_bottom : base_height;
  const uint32_t left = roi_left < base_width ? roi_left : base_width;
  const uint32_t right = roi_right < base_width ? roi_right : base_width;
  // Region bounds are scaled from level-0 to level size: base_width 640, W 320 and left 100 give
  // x_first 51 plus the offset. The last start subtracts s and 1 so that x + s stays inside the
  // level. A region narrower than the window gives first > last, and no window is scanned.
  const int32_t y_first = static_cast<int32_t>(top * H / base_height) + 1;
  const int32_t y_last = static_cast<int32_t>(bottom * H / base_height) - s - 1;
  const int32_t x_first = static_cast<int32_t>(left * W / base_width) + 1 + static_cast<int32_t>(o);
  const int32_t x_last = static_cast<int32_t>(right * W / base_width) - s - 1;

  UTL_FEATURE_CAL_STRUCT fc{};
  fc.ii_stride = W;
  fc.ii_height = H;
  fc.integral = integral;
  fc.win_size = s;
  fc.frame = f;
  for (int32_t y = y_first; y <= y_last; ++y) {
    for (int32_t x = x_first; x <= x_last; x += static_cast<int32_t>(step)) {
      fc.win_x = x;
      fc.win_y = y;
      int32_t s0 = 0, s1 = 0, s2 = 0;
      // Bits 0, 1 and 2 track the runs at scale 1, 3/4 and 3/2. Each stage subtracts its
      // stage_offset and adds the confidence, and a run stops once its sum falls below 1. The
      // stage loop ends early once every run has stopped.
      uint32_t alive = 7;
      for (uint32_t i = 0; i < count && alive != 0; ++i) {
        const uint8_t t = codes[i];
        fc.feature_type = t;
        utl->UtlCalFeatureValueShrink(corners[i], corners[i] + 2, &fc);
        int64_t v = fc.numerator;
        const int32_t d = fc.denominator;
        if (t < 8 && signs[t] != nullptr) v *= signs[t][f];
        const int32_t b = classifiers[i].stage_offset;
        const UTL_CASCADED_CLASSIFIERS_STRUCT* k = &classifiers[i];
        if ((alive & 1u) != 0) {
          s0 = s0 - b + utl->UtlCalConfidenceValue(WrappingCast<int32_t>(v), d, k);
          if (s0 < 1) alive &= ~1u;
        }
        if ((alive & 2u) != 0) {
          // (v * 3) >> 2 and v + (v >> 1) give 3/4 and 3/2 of v, so v = 10 gives 7 and 15.
          s1 = s1 - b + utl->UtlCalConfidenceValue(WrappingCast<int32_t>((v * 3) >> 2), d, k);
          if (s1 < 1) alive &= ~2u;
        }
        if ((alive & 4u) != 0) {
          s2 = s2 - b + utl->UtlCalConfidenceValue(WrappingCast<int32_t>(v + (v >> 1)), d, k);
          if (s2 < 1) alive &= ~4u;
        }
      }
      if (alive == 0) continue;

      uint32_t n;
      {
        std::lock_guard<std::mutex> g(cand_lock);
        // detect_count and cand_num rise for every accepted window, also when the table is full
        // and nothing is stored below.
        n = detect_count++;
        ++c->cand_num;
      }
      // The score is the largest of the three sums, including sums of runs that stopped, clamped
      // to the signed byte range.
      int32_t score = s1 > s0 ? s1 : s0;
      if (s2 >= score) score = s2;
      if (score > 127) score = 127;
      if (score < -128) score = -128;
      if (n >= FD_CAL_MAX_STORED) return;  // table full: this level ends
      c->cv[n] = score;
      // Example: base_width 640, W 320, x 50 and s 24 give x1 100 and x2 148.
      c->x1[n] = static_cast<int32_t>(base_width * static_cast<uint32_t>(x) / W);
      c->y1[n] = static_cast<int32_t>(base_height * static_cast<uint32_t>(y) / H);
      c->x2[n] = static_cast<int32_t>(base_width * static_cast<uint32_t>(x + s) / W);
      c->y2[n] = static_cast<int32_t>(base_height * static_cast<uint32_t>(y + s) / H);
      // Only integral_mode 1 reads colour, and there the image holds RGB565 pixels.
      if (integral_mode == 1) FaceSkinValueInput(c, static_cast<int>(n));
      c->track_type[n] = 0;
      c->valid[n] = 1;
      c->level[n] = level;
      c->featureidx[n] = static_cast<uint8_t>(f);
    }
  }
}

// Averages the colour of the middle of slot k's box, trimming one eighth of the width and height
// from each side, so a box from 100 to 148 is sampled from column 106 to 141. It stores the
// FdRgRatio ratio, the FdLuma luma and the three channel means. It does nothing when there is no
// image or k is not a slot.
void FdCore::FaceSkinValueInput(fd_cal_struct* c, int k) {
  if (c->image == nullptr || k < 0 || k >= FD_CAL_SLOT_NUM) return;
  const int64_t x1 = c->x1[k], y1 = c->y1[k], x2 = c->x2[k], y2 = c->y2[k];
  const int64_t dy = (y2 - y1) >> 3;
  const int64_t dx = (x2 - x1) >> 3;
  // Rows and columns stay inside the level-0 image.
  const FdMeanColour m = FdMeanRgb565(reinterpret_cast<const uint16_t*>(c->image), work_width, y1 + dy, y2 - dy - 1,
                                      x1 + dx, x2 - dx - 1, base_width, base_height);
  c->rg_ratio[k] = FdRgRatio(m.r, m.g);
  c->mean_y[k] = static_cast<uint8_t>(FdLuma(m.r, m.g, m.b));
  c->mean_r[k] = static_cast<uint8_t>(m.r);
  c->mean_g[k] = static_cast<uint8_t>(m.g);
  c->mean_b[k] = static_cast<uint8_t>(m.b);
}
