// Auxiliary candidate operations: the tracked-face stash, colour refresh
// and re-location, box copies and reshaping, neighbouring levels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/fd_core.h"
#include "fd_common.h"

namespace {

// Per-mille score that no window can win with (the starting best).
constexpr int64_t kNoMatch = 1000;

// |value - stored| in per mille of `stored`, truncated.  Against a stored
// value of 0 an equal value differs by 0 and any other by kNoMatch.
int64_t PerMille(double diff, double stored) {
  // Worked example: a stored 200 and a difference of 20 give 20 * 1000 / 200 = 100. A NaN quotient
  // counts as no match. Other quotients are truncated and saturated to the 32-bit range.
  if (stored == 0.0) return diff == 0.0 ? 0 : kNoMatch;
  const double v = diff * 1000.0 / stored;
  if (std::isnan(v)) return kNoMatch;
  return SaturatingTruncate<int32_t>(v);
}

// Copies one face of the candidate table (box, pre-merge box, search
// frame, level, confidence, track type).
void CopyFace(const fd_cal_struct& from, int i, fd_cal_struct& to, int j, bool with_orig) {
  // The valid flag is not copied; each caller sets it on the target slot itself.
  FdSetBox(&to, j, FdGetBox(&from, i));
  if (with_orig) FdSetOrig(&to, j, FdGetOrig(&from, i));
  to.featureidx[j] = from.featureidx[i];
  to.level[j] = from.level[i];
  to.cv[j] = from.cv[i];
  to.track_type[j] = from.track_type[i];
}

// Runs `op` on the live slots among 0..n-1 (n bounded by the table).
template <typename Op>
void ForLiveSlots(fd_cal_struct* c, unsigned short n, const char* caller, Op op) {
  if (c == nullptr) {
    FD_LOGE("[%s] no candidate table\n", caller);
    return;
  }
  // Slots at or beyond n, or beyond the table, are never visited.
  const int end = n < FD_CAL_SLOT_NUM ? n : FD_CAL_SLOT_NUM;
  for (int i = 0; i < end; ++i) {
    if (c->valid[i] != 0) op(i);
  }
}

}  // namespace

void FdCore::ExtractOtFace() {
  // Restarting the count drops whatever an earlier call left in the stash, so only this call's
  // faces can be restored.
  ot_stash_num = 0;
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    if (cal.valid[i] != 1 || cal.track_type[i] != 3) continue;
    const int k = static_cast<int>(ot_stash_num);
    // The pre-merge box is stashed only below fd_version 40; RestoreOtFace always copies it back,
    // so from version 40 on it brings back whatever the stash slot last held.
    CopyFace(cal, i, ot_stash, k, fd_version < 40);
    ot_stash.valid[k] = cal.valid[i];
    cal.valid[i] = 0;
    ++ot_stash_num;
  }
}

void FdCore::RestoreOtFace() {
  // Only slots 0..14 are re-marked. Operation values other than 0 and 1 leave the track type as it
  // is. Re-marking stops at the first free slot, because the stash is placed there and the method
  // returns.
  for (int u = 0; u < FD_MAX_RESULT_FACES; ++u) {
    if (cal.valid[u] == 1) {
      if (operation == 1) cal.track_type[u] = 1;
      if (operation == 0) cal.track_type[u] = 0;
      continue;
    }
    // Valid values other than 0 and 1 are passed over, neither re-marked nor filled.
    if (cal.valid[u] != 0) continue;
    if (ot_stash_num < 1) return;
    // The stashed faces go, in order, into the free slots from u on; a
    // live candidate is never overwritten.
    uint32_t k = 0;
    // The search for free slots runs over the whole table, not only 0..14.
    for (int v = u; v < FD_CAL_SLOT_NUM && k < ot_stash_num; ++v) {
      if (cal.valid[v] != 0) continue;
      CopyFace(ot_stash, static_cast<int>(k), cal, v, true);
      cal.valid[v] = 1;
      ++k;
    }
    if (k < ot_stash_num) {
      FD_LOGE("[%s] no free slot for %u of %u stashed faces: dropped\n", __func__, ot_stash_num - k, ot_stash_num);
    }
    return;
  }
}

void FdCore::FaceSkinValueStatistics(fd_cal_struct* c) {
  // The engine's own table is only read while this frame's working buffer passed its checks. A
  // table supplied by the caller needs only an image and a work size.
  if (c == nullptr || c->image == nullptr || work_width == 0 || work_height == 0 ||
      (c == &cal && !work_buffer_ok)) {
    FD_LOGE("[%s] no candidate table, no usable image or no work size\n", __func__);
    return;
  }
  const auto* image = reinterpret_cast<const uint16_t*>(c->image);
  const int64_t W = work_width, H = work_height;
  const int64_t box_tol = tuning.merge_tuning[0];
  const int64_t colour_tol = tuning.merge_tuning[8];
  uint32_t relocated = 0;
  c->relocated_num = 0;

  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    const int64_t x1 = c->x1[i], y1 = c->y1[i], x2 = c->x2[i], y2 = c->y2[i];
    // The colour is measured on the box inset by an eighth on each side. Example: x1 0, x2 80
    // gives dx 10, so columns 10..69 are used.
    const int64_t dy = (y2 - y1) >> 3;
    const int64_t dx = (x2 - x1) >> 3;
    // Inner box: rows r0..r1, columns c0..c1.
    const int64_t r0 = y1 + dy, r1 = y2 - dy - 1, c0 = x1 + dx, c1 = x2 - dx - 1;

    // For a live face, the rg ratio and luma take the new mean. The stored R, G and B become the
    // average of old and new, for example 100 and 120 giving 110.
    if (c->valid[i] == 1 && c->recheck[i] == 0) {
      const FdMeanColour m = FdMeanRgb565(image, work_width, r0, r1, c0, c1, W, H);
      c->rg_ratio[i] = FdRgRatio(m.r, m.g);
      c->mean_y[i] = static_cast<uint8_t>(FdLuma(m.r, m.g, m.b));
      c->mean_r[i] = static_cast<uint8_t>((m.r + c->mean_r[i]) >> 1);
      c->mean_g[i] = static_cast<uint8_t>((m.g + c->mean_g[i]) >> 1);
      c->mean_b[i] = static_cast<uint8_t>((m.b + c->mean_b[i]) >> 1);
    } else if (c->recheck[i] == 1) {
      // s is about a sixth of the width (171/1024); a width of 60 gives s = 10. Frames 4..9 try
      // the unshifted, up and down windows; the other frames try the unshifted, left and right
      // windows.
      const int64_t s = ((x2 - x1) * 171) >> 10;
      const bool vertical = c->featureidx[i] >= 4 && c->featureidx[i] <= 9;
      const int64_t shift[3] = {0, -s, s};
      int64_t best = kNoMatch;
      int won = 0;
      for (int w = 0; w < 3; ++w) {
        const int64_t wr0 = vertical ? r0 + shift[w] : r0, wr1 = vertical ? r1 + shift[w] : r1;
        const int64_t wc0 = vertical ? c0 : c0 + shift[w], wc1 = vertical ? c1 : c1 + shift[w];
        FdMeanColour m{0, 0, 0};
        float ratio = 0.0f;
        // A window reaching outside the image keeps an all-zero mean, which passes the dark test
        // below. It therefore ends the re-location just as a dark window does.
        if (wc0 >= 0 && wr0 >= 0 && wc1 < W && wr1 < H) {
          m = FdMeanRgb565(image, work_width, wr0, wr1, wc0, wc1, W, H);
          ratio = FdRgRatio(m.r, m.g);
        }
        // A saturated or dark window discards any window that already won, so the box stays where
        // it is.
        if ((m.r >= 231 && m.g >= 231 && m.b >= 231) || (m.r <= 29 && m.g <= 29 && m.b <= 29)) {
          best = kNoMatch;  // saturated or dark window: no re-location at all
          won = 0;
          break;
        }
        const int64_t diff_r = std::llabs(static_cast<int64_t>(m.r) - c->mean_r[i]);
        const int64_t diff_g = std::llabs(static_cast<int64_t>(m.g) - c->mean_g[i]);
        const int64_t diff_b = std::llabs(static_cast<int64_t>(m.b) - c->mean_b[i]);
        const int64_t dr = PerMille(static_cast<double>(diff_r), c->mean_r[i]);
        const int64_t dg = PerMille(static_cast<double>(diff_g), c->mean_g[i]);
        const int64_t db = PerMille(static_cast<double>(diff_b), c->mean_b[i]);
        const int64_t dq = PerMille(std::fabs(static_cast<double>(ratio) - static_cast<double>(c->rg_ratio[i])),
                                    static_cast<double>(c->rg_ratio[i]));
        // Blue counts only in the 200 per-mille gate, not in the score. A strict improvement is
        // required, so a tie keeps the earlier window, and the unshifted one is tried first.
        const int64_t score = dr + dq + dg;
        if (score < best && diff_r < colour_tol && diff_g < colour_tol && diff_b < colour_tol && dr < 200 &&
            dg < 200 && db < 200) {
          best = score;
          won = w;
        }
      }
      // cv now holds the per-mille colour score, where lower is better and 1000 means no window
      // qualified.
      c->cv[i] = static_cast<int32_t>(best);
      int64_t nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2;
      if (won != 0) {
        if (vertical) {
          ny1 += shift[won];
          ny2 += shift[won];
        } else {
          nx1 += shift[won];
          nx2 += shift[won];
        }
      }
      if (ny1 < 0) ny1 = 0;
      if (nx1 < 0) nx1 = 0;
      if (ny2 > H - 1) ny2 = H - 1;
      if (nx2 > W - 1) nx2 = W - 1;
      FdSetBox(c, i,
               {SaturatingCast<int32_t>(nx1), SaturatingCast<int32_t>(ny1), SaturatingCast<int32_t>(nx2),
                SaturatingCast<int32_t>(ny2)});
      // When the re-located box stays within the box tolerance of the pre-merge box on all four
      // sides, keep_orig 0 stops FaceBoxPositionUpdate from overwriting the pre-merge box this
      // frame.
      if (std::llabs(nx1 - c->orig_x1[i]) <= box_tol && std::llabs(ny1 - c->orig_y1[i]) <= box_tol &&
          std::llabs(nx2 - c->orig_x2[i]) <= box_tol && std::llabs(ny2 - c->orig_y2[i]) <= box_tol) {
        c->keep_orig[i] = 0;
      }
      // best / 4 < 175 means best is at most 699. Below that, the slot becomes live with track
      // type 2. Otherwise its valid flag is left unchanged.
      if (best / 4 < 175) {
        c->valid[i] = 1;
        c->track_type[i] = 2;
        ++relocated;
        c->relocated_num = static_cast<uint8_t>(relocated < 255 ? relocated : 255);
      }
      // The recheck request is cleared whether or not the re-location succeeded.
      c->recheck[i] = 0;
    }

    // Free slots, including a recheck that failed on a slot that was not live, have their colour,
    // confidence and box zeroed.
    if (c->valid[i] == 0) {
      c->rg_ratio[i] = 0.0f;
      c->mean_r[i] = c->mean_g[i] = c->mean_b[i] = 0;
      c->cv[i] = 0;
      FdSetBox(c, i, FdBox{});
      c->mean_y[i] = 0;
    }
  }
}

void FdCore::FaceBoxPositionUpdate(fd_cal_struct* c) {
  if (c == nullptr) {
    FD_LOGE("[%s] no candidate table\n", __func__);
    return;
  }
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    // The copy comes before the clearing, so a free slot ends with a zero pre-merge box even when
    // keep_orig was 1. Resetting keep_orig to 1 makes the next frame copy again unless a
    // re-location clears it.
    if (c->keep_orig[i] == 1) FdSetOrig(c, i, FdGetBox(c, i));
    if (c->valid[i] == 0) FdSetOrig(c, i, FdBox{});
    c->keep_orig[i] = 1;
  }
}

void FdCore::copyRect(fd_cal_struct* c, unsigned short n) {
  ForLiveSlots(c, n, __func__, [c](int i) { FdSetOrig(c, i, FdGetBox(c, i)); });
}

void FdCore::genRect(fd_cal_struct* c, unsigned short n) {
  ForLiveSlots(c, n, __func__, [c](int i) {
    const double w = static_cast<double>(static_cast<int64_t>(c->x2[i]) - c->x1[i]);
    const double h = static_cast<double>(static_cast<int64_t>(c->y2[i]) - c->y1[i]);
    // Example: x1 10, x2 110 (w 100) becomes 30..90. Results are truncated toward zero. Only rip
    // 0, 3, 6 and 9 also lose 5% of the height at the top and bottom.
    c->x1[i] = SaturatingTruncate<int32_t>(c->x1[i] + 0.2 * w);
    c->x2[i] = SaturatingTruncate<int32_t>(c->x2[i] - 0.2 * w);
    if (c->rip[i] == 0 || c->rip[i] == 3 || c->rip[i] == 6 || c->rip[i] == 9) {
      c->y1[i] = SaturatingTruncate<int32_t>(c->y1[i] + 0.05 * h);
      c->y2[i] = SaturatingTruncate<int32_t>(c->y2[i] - 0.05 * h);
    }
  });
}

void FdCore::convSquare(fd_cal_struct* c, unsigned short n) {
  ForLiveSlots(c, n, __func__, [c](int i) {
    const int64_t ox1 = c->orig_x1[i], oy1 = c->orig_y1[i], ox2 = c->orig_x2[i], oy2 = c->orig_y2[i];
    // The square is built from the pre-merge box, not the current one. Example: 10,20,50,80 gives
    // side 40, sx 60 and sy 100, so the box becomes 10,30,50,70.
    const int64_t side = std::min(ox2 - ox1, oy2 - oy1);
    const int64_t sx = ox1 + ox2, sy = oy1 + oy2;
    FdSetBox(c, i,
             {SaturatingCast<int32_t>((sx - side) >> 1), SaturatingCast<int32_t>((sy - side) >> 1),
              SaturatingCast<int32_t>((sx + side) >> 1), SaturatingCast<int32_t>((sy + side) >> 1)});
  });
}

void FdCore::LocalFDDetectSizeSelection(int level, int* lo, int* hi) {
  if (lo == nullptr || hi == nullptr) {
    FD_LOGE("[%s] null output\n", __func__);
    return;
  }
  if (level < 0 || level >= FD_PYRAMID_LEVELS) {
    FD_LOGE("[%s] level %d outside 0..%d\n", __func__, level, FD_PYRAMID_LEVELS - 1);
    // An out-of-range level is clamped to the nearest end and still answered.
    level = level < 0 ? 0 : FD_PYRAMID_LEVELS - 1;
  }
  *lo = level == 0 ? 0 : level - 1;
  *hi = level == FD_PYRAMID_LEVELS - 1 ? level : level + 1;
}
