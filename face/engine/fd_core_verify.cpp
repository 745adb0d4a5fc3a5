// Second phase: merging, continuation of previous faces, verification,
// overlap rules, ranking and the face result.
#include <algorithm>
#include <cstring>

#include "engine/fd_core.h"
#include "fd_common.h"

namespace {

// Device-rotation group of a search frame and the straight frame of a group.
constexpr uint8_t kFrameGroup[13] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 3, 3, 3};
// Example: frame 8 is in group 1, whose straight frame is 6; frames 0 to 3 all map to 1, and
// frames 10 to 12 map to 12.
constexpr uint8_t kStraightFrame[4] = {1, 6, 7, 12};

inline bool FrameIn(uint8_t f, uint8_t a, uint8_t b, uint8_t c) { return f == a || f == b || f == c; }

}  // namespace

// Takes the scan candidates in cal through merging, continuation of previous faces, verification,
// overlap rules and ranking, then writes the ranked faces into result. result must hold the
// previous frame's faces on entry, because the continuation step reads its face_num, boxes and cv
// before FdCoreGetResult overwrites them at the end. The first argument is not used.
void FdCore::FdCoreMainPhase2(void*, void* result_ptr) {
  auto* result = static_cast<FD_RESULT_STRUCT*>(result_ptr);
  if (result == nullptr) {
    FD_LOGE("[%s] null result record\n", __func__);
    return;
  }
  fd_cal_struct* c = &cal;
  // The working size is reset to the level-0 size; FacePrioritySorting measures centre distance
  // against it and FdCoreGetResult reports it.
  work_width = static_cast<uint16_t>(base_width);
  work_height = static_cast<uint16_t>(base_height);
  if (FdDetailLogEnabled()) {
    const int n = printHWface();
    FD_LOGD("Display HW face: %d\n", n);
  }

  if (fd_version >= 50) {
    // A cur_frame above 12 counts as frame 0, which gives rip 1.
    const uint8_t frame = c->cur_frame <= 12 ? c->cur_frame : 0;
    // Every slot with a nonzero valid has its current box saved as the original, but only slots
    // whose valid is exactly 1 get rip and track_type reset.
    for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
      if (c->valid[i] != 0) FdSetOrig(c, i, FdGetBox(c, i));
    }
    for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
      if (c->valid[i] != 1) continue;
      c->rip[i] = kStraightFrame[kFrameGroup[frame]];
      c->track_type[i] = 0;
    }
  }

  // adjusted marks slots that continue a previous face, and merge_counts holds how many windows
  // formed each slot. Both start at zero every frame, and only MergeResult35 fills merge_counts.
  std::memset(adjusted, 0, sizeof(adjusted));
  std::memset(merge_counts, 0, sizeof(merge_counts));

  // Merging.
  if (fd_version < 50) {
    if (fd_version < 40 || drv == kFdDrvSoftware) {
      // The boxes before merging are kept as the originals, which RunSVM retries when the merged
      // box fails.
      std::memcpy(c->orig_x1, c->x1, sizeof(c->x1));
      std::memcpy(c->orig_y1, c->y1, sizeof(c->y1));
      std::memcpy(c->orig_x2, c->x2, sizeof(c->x2));
      std::memcpy(c->orig_y2, c->y2, sizeof(c->y2));
      MergeResult35(c, FD_CAL_SLOT_NUM, merge_counts);
    } else if (drv == kFdDrvHardware) {
      const int64_t thr = tuning.FDThreshold;
      const bool v117 = tuning.ModelVersion == 117;
      int64_t a, b, cc, d;
      // Example without model 117: FDThreshold 512 gives b = d = 600 + 2400 = 3000. FDThreshold
      // 1024 gives b = 3000 + 2400 = 5400 and d = 1000 + 2400 = 3400.
      if (thr <= 512) {
        a = 1;
        cc = 1;
        b = d = (v117 ? 2000 : 600) + ((thr * 150) >> 5);
      } else {
        a = 1;
        cc = 10;
        b = (v117 ? 4000 : 3000) + ((thr * 150) >> 6);
        d = (v117 ? 2400 : 1000) + ((thr * 150) >> 6);
      }
      MergeResult(c, FD_CAL_SLOT_NUM, static_cast<int>(a),
                  SaturatingTruncate<int32_t>(static_cast<double>(b)), static_cast<int>(cc),
                  SaturatingTruncate<int32_t>(static_cast<double>(d)), result);
      for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
        if (c->valid[i] != 1) continue;
        // The cascade value is mapped to a score from 50 to 100. Without model 117, cv 2400 gives
        // 100 - 25 = 75; with model 117, cv 2400 gives 150 - 150 = 0, which is raised to 50.
        const int64_t s = v117 ? (c->cv[i] >> 4) - 150 : c->cv[i] / 24 - 25;
        c->svm_score[i] = static_cast<int32_t>(s < 50 ? 50 : (s > 100 ? 100 : s));
      }
    }
  } else {
    // Version 50 skips non-maximum suppression; later versions run it before filtering with
    // FDThreshold + 3344, saturated to int32.
    if (fd_version != 50) NonMaxSupp(c, FD_CAL_SLOT_NUM);
    FilterResult50(c, FD_CAL_SLOT_NUM,
                   SaturatingTruncate<int32_t>(static_cast<double>(tuning.FDThreshold) + 3344.0), result);
  }

  if (fd_version < 40 || drv == kFdDrvSoftware) {
    c->svm_count = 0;
    const int prev_faces = result->face_num;
    // Each previous face continues in the nearest candidate of similar size.
    for (int p = 0; p < prev_faces; ++p) {
      int found = -1;
      uint32_t found_d = 0;
      const int64_t wp = static_cast<int64_t>(result->x2[p]) - result->x1[p];
      for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
        if (c->valid[i] == 0 || adjusted[i] != 0) continue;
        const int64_t wi = static_cast<int64_t>(c->x2[i]) - c->x1[i];
        const int64_t mn = wi < wp ? wi : wp, mx = wi < wp ? wp : wi;
        const uint32_t d = FdCentreDistance(result->x1[p], result->y1[p], result->x2[p], result->y2[p], c->x1[i],
                                            c->y1[i], c->x2[i], c->y2[i]);
        // A candidate qualifies when its centre lies within DisLimit and the larger width is at
        // most 4/3 of the smaller, so widths 60 and 80 pass but 60 and 81 do not. The closest
        // candidate wins, and on a tie the lower slot wins. A slot already taken is skipped, so
        // each candidate continues at most one face.
        if (d < DisLimit && mx * 3 <= mn * 4 && (found < 0 || d < found_d)) {
          found = i;
          found_d = d;
        }
      }
      if (found >= 0) {
        adjusted[found] = 1;
        FD_LOGD("adjusted %d\n", found);
      }
    }
    // Weak candidates inside a previous face are dropped.
    for (int i = 0; i < FD_CAL_SLOT_NUM && c->valid[i] != 0; ++i) {
      // Kept without a check are continuing slots, slots merged from three or more windows, and
      // every slot when there was no previous face.
      if (adjusted[i] != 0 || merge_counts[i] >= 3 || prev_faces == 0) continue;
      const int64_t wi = static_cast<int64_t>(c->x2[i]) - c->x1[i], hi = static_cast<int64_t>(c->y2[i]) - c->y1[i];
      for (int p = 0; p < prev_faces; ++p) {
        const int64_t iw = std::min<int64_t>(c->x2[i], result->x2[p]) - std::max<int64_t>(c->x1[i], result->x1[p]);
        const int64_t ih = std::min<int64_t>(c->y2[i], result->y2[p]) - std::max<int64_t>(c->y1[i], result->y1[p]);
        const int64_t inter = SaturatingMultiply<int64_t>(iw > 0 ? iw : 0, ih > 0 ? ih : 0);
        // Only a candidate lying wholly inside face p is considered, meaning its clipped
        // intersection equals its own area.
        if (inter != SaturatingMultiply<int64_t>(wi, hi)) continue;
        const int64_t wp = static_cast<int64_t>(result->x2[p]) - result->x1[p];
        // The candidate goes if it came from a single window with a cv, compared as unsigned, no
        // greater than the face's. It also goes if it is less than half the face's width, such as
        // width 49 inside a face 100 wide.
        const bool weaker = merge_counts[i] == 1 &&
                            static_cast<uint32_t>(c->cv[i]) <= static_cast<uint32_t>(static_cast<int32_t>(result->cv[p]));
        const bool much_smaller = 2 * (wi > 0 ? wi : 0) < (wp > 0 ? wp : 0);
        if (weaker || much_smaller) c->valid[i] = 0;
      }
    }
    // With retry set, RunSVM may check each candidate twice, on the merged box and on the
    // original.
    RunSVM(c, &tuning, result, adjusted, true);
  } else if (drv == kFdDrvHardware) {
    for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
      // The hardware path does no verification here; valid slots only take the current frame as
      // their feature index.
      if (c->valid[i] == 1) c->featureidx[i] = c->cur_frame;
    }
  }

  uint32_t n = 0;
  // Slots with valid 1 and slots with any other nonzero value all count.
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) n += c->valid[i] != 0 ? 1 : 0;
  c->cand_num = static_cast<uint8_t>(n);

  FaceCandidateOverlapMerge(c);
  FaceOverlapDetection(c);

  // Before version 40 the extra and relocated faces also count, so ranking runs even when no
  // candidate slot is valid but such faces exist.
  if (fd_version < 40) n += c->extra_num + c->relocated_num;
  if (n == 0) {
    // With nothing to rank every order entry is empty, so FdCoreGetResult reports no face.
    for (auto& o : c->face_order) o = FD_FACE_ORDER_NONE;
  } else {
    FacePrioritySorting(c);
  }

  // Box positions are updated only before version 40, and before the result is copied out.
  if (fd_version < 40) FaceBoxPositionUpdate(c);
  FdCoreGetResult(result);
}

// Cuts the box out of the level-0 image into scratch_image as 8-bit luma, resizes it to a
// kFdSvmPatch square in crop24 and turns it into patch for the search frame. It returns false
// without a usable working buffer or image, or when the clipped box is empty.
bool FdCore::CropPatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t frame) {
  if (!work_buffer_ok || scratch_image == nullptr || cal.image == nullptr) return false;
  // Coordinates as 16-bit unsigned values, clipped to the level-0 image.
  const uint32_t cx1 = std::min<uint32_t>(static_cast<uint16_t>(x1), base_width);
  const uint32_t cx2 = std::min<uint32_t>(static_cast<uint16_t>(x2), base_width);
  const uint32_t cy1 = std::min<uint32_t>(static_cast<uint16_t>(y1), base_height);
  const uint32_t cy2 = std::min<uint32_t>(static_cast<uint16_t>(y2), base_height);
  if (cx2 <= cx1 || cy2 <= cy1) return false;
  const uint32_t cw = cx2 - cx1, ch = cy2 - cy1;
  uint8_t* crop = scratch_image;
  // Mode 13 copies 8-bit rows as they are, and mode 1 converts RGB565 to luma. In any other mode
  // the crop keeps whatever scratch_image already held.
  if (integral_mode == 13) {
    for (uint32_t r = 0; r < ch; ++r) {
      std::memcpy(crop + static_cast<size_t>(r) * cw, cal.image + static_cast<size_t>(cy1 + r) * base_width + cx1, cw);
    }
  } else if (integral_mode == 1) {
    const auto* rgb = reinterpret_cast<const uint16_t*>(cal.image);
    for (uint32_t r = 0; r < ch; ++r) {
      const uint16_t* in = rgb + static_cast<size_t>(cy1 + r) * base_width + cx1;
      uint8_t* out = crop + static_cast<size_t>(r) * cw;
      for (uint32_t k = 0; k < cw; ++k) out[k] = static_cast<uint8_t>(FdRgb565Luma(in[k]));
    }
  }
  const UTL_BILINEAR_Y_RESIZER_STRUCT resize{crop, static_cast<int32_t>(cw), static_cast<int32_t>(ch), crop24,
                                             kFdSvmPatch, kFdSvmPatch};
  rotator->swBilinearResizer(&resize);
  // Turn the crop upright for the search frame.
  const YUV_ROTATOR_HANDLE_STRUCT_T turn{crop24, 0, kFdSvmPatch, 0, 0, 0, kFdSvmPatch, kFdSvmPatch,
                                         patch,  0, kFdSvmPatch, 0, 0, 0, kFdSvmPatch, kFdSvmPatch};
  // Frames 4, 6 and 8 turn by 270 degrees, 5, 7 and 9 turn by 90, and 10 to 12 are mirrored by
  // 180. Frames 0 to 3 are copied unchanged.
  if (FrameIn(frame, 4, 6, 8)) {
    rotator->swYRotator270(&turn);
  } else if (FrameIn(frame, 5, 7, 9)) {
    rotator->swYRotator090(&turn);
  } else if (FrameIn(frame, 10, 11, 12)) {
    rotator->swYRotatorMirror180(&turn);
  } else {
    std::memcpy(patch, crop24, sizeof(patch));
  }
  return true;
}

// Checks slot i's box with a HOG and SVM classifier on the patch for the slot's feature index, and
// returns true only when the score is strictly above the threshold. It returns false and leaves
// svm_score unchanged when the crop fails or the chosen model is unusable. Otherwise svm_score
// takes the score whether or not it passes.
bool FdCore::VerifyBox(fd_cal_struct* c, const FD_TUNING_PARA_STRUCT* t, int i, int attempt, bool continues,
                       const FdBox& box) {
  const uint8_t f = c->featureidx[i];
  if (!CropPatch(box.x1, box.y1, box.x2, box.y2, f)) return false;
  FD_SGrayImg_s img{patch, kFdSvmPatch, kFdSvmPatch};
  const fd_ensemble_svm_model_int* model;
  float bias;
  // Frames 3, 4, 9 and 10 are flipped horizontally and use the tilted model; 1, 6, 7 and 12 use
  // the upright model; every other frame uses the tilted model unflipped.
  if (FrameIn(f, 3, 4, 9) || f == 10) {
    classifier->fd_execute_flip(&img, FD_FLIP_HORIZONTAL);
    model = c->svm_tilted;
    bias = t->rip30_bias;
  } else if (FrameIn(f, 1, 6, 7) || f == 12) {
    model = c->svm_upright;
    bias = t->rip00_bias;
  } else {
    model = c->svm_tilted;
    bias = t->rip30_bias;
  }
  if (!FdSvmModelUsable(model)) return false;
  fd_hog_parameter_s param{};
  hog->fd_set_hog_param(&param, model->block_x, model->block_y, model->weak_num, model->cell_size, 2, 10);
  const int32_t svm_cv = classifier->fd_svm_classify_int(img, param, model);
  // Example: bias 0.5 and FDThreshold 512 give 128 + 256 = 384, and a continuing face lowers this
  // by DecreaseStep.
  int64_t threshold = SaturatingTruncate<int32_t>(
      bias * 256.0f + static_cast<float>(static_cast<int64_t>(t->FDThreshold) - 256));
  if (continues) threshold -= t->DecreaseStep;
  FD_LOGD("rip_index: %d i: %d, svm_cv: %d, fd_svm_threshold: %d\n", f, i, svm_cv, static_cast<int>(threshold));
  FD_LOGD("svm_cv: %d, rip00: %d, rip30: %d maxloc: %d\n", svm_cv,
          SaturatingTruncate<int32_t>(t->rip00_bias * 256.0f),
          SaturatingTruncate<int32_t>(t->rip30_bias * 256.0f), attempt);
  c->svm_score[i] = svm_cv;
  return threshold < svm_cv;
}

// Verifies each slot that is valid with track_type 0, counting every try in svm_count. A first try
// checks the current box and, on a pass, saves it as the original. On a failure without retry, the
// slot is dropped and its box zeroed.
void FdCore::RunSVM(fd_cal_struct* c, FD_TUNING_PARA_STRUCT* t, FD_RESULT_STRUCT*, uint8_t* adj, bool retry) {
  if (!work_buffer_ok) {
    // Both checks only log: the loop still runs, and VerifyBox returns false for the affected
    // candidates.
    FD_LOGE("[%s] no usable working buffer (needs %u bytes, 4-byte aligned): candidates are not verified\n",
            __func__, WorkingBufSize);
  }
  if (!FdSvmModelUsable(c->svm_upright) || !FdSvmModelUsable(c->svm_tilted)) {
    FD_LOGE("[%s] a verification model is missing or malformed: its candidates do not pass\n", __func__);
  }
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    const bool continues = adj != nullptr && adj[i] == 1;
    bool second_try = true;
    const bool same = FdGetBox(c, i) == FdGetOrig(c, i);
    // With retry, a slot whose box already equals its original skips this try and goes straight to
    // the second one.
    if (!(retry && same) && c->valid[i] != 0 && c->track_type[i] == 0) {
      ++c->svm_count;
      const bool pass = VerifyBox(c, t, i, 0, continues, FdGetBox(c, i));
      if (pass) {
        FdSetOrig(c, i, FdGetBox(c, i));
        second_try = false;
      } else if (!retry) {
        c->valid[i] = 0;
        FdSetBox(c, i, FdBox{});
        second_try = false;
      }
    }
    // The second try runs after a failed first try with retry, or after a skipped one. It decides
    // the slot alone and sets its box to the original on a pass, or to zero on a failure.
    if (second_try && c->valid[i] != 0 && c->track_type[i] == 0) {
      ++c->svm_count;
      const bool pass = VerifyBox(c, t, i, 1, continues, FdGetOrig(c, i));
      c->valid[i] = pass ? 1 : 0;
      FdSetBox(c, i, pass ? FdGetOrig(c, i) : FdBox{});
    }
  }
}

// Drops a tracked slot (track_type not 0) whose overlap with any detected slot exceeds half the
// square of the smaller width. Overlap per axis is the mean size minus the centre distance, capped
// by both sizes. Example: widths 100 and 80 with centres 30 apart, and heights 100 and 80 on one
// row, give 60 × 80 = 4800, above 3200, so the tracked slot goes.
void FdCore::FaceCandidateOverlapMerge(fd_cal_struct* c) {
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    if (c->valid[i] != 1 || c->track_type[i] == 0) continue;
    const int64_t wi = static_cast<int64_t>(c->x2[i]) - c->x1[i], hi = static_cast<int64_t>(c->y2[i]) - c->y1[i];
    const int64_t cxi = (static_cast<int64_t>(c->x1[i]) + c->x2[i]) >> 1;
    const int64_t cyi = (static_cast<int64_t>(c->y1[i]) + c->y2[i]) >> 1;
    for (int j = 0; j < FD_CAL_SLOT_NUM; ++j) {
      if (c->valid[j] != 1 || c->track_type[j] != 0) continue;
      const int64_t wj = static_cast<int64_t>(c->x2[j]) - c->x1[j], hj = static_cast<int64_t>(c->y2[j]) - c->y1[j];
      const int64_t cxj = (static_cast<int64_t>(c->x1[j]) + c->x2[j]) >> 1;
      const int64_t cyj = (static_cast<int64_t>(c->y1[j]) + c->y2[j]) >> 1;
      const int64_t ovx = (wi + wj) / 2 - FdAbs64(cxi - cxj);
      const int64_t ovy = (hi + hj) / 2 - FdAbs64(cyi - cyj);
      int64_t overlap = 0;
      if (ovx > 0 && ovy > 0)
        overlap = SaturatingMultiply<int64_t>(std::min({ovx, wj, wi}), std::min({ovy, hj, hi}));
      const int64_t mw = wi < wj ? wi : wj;
      if (overlap > SaturatingMultiply<int64_t>(mw, mw) / 2) {
        c->valid[i] = 0;  // the tracked face yields to the detection
        break;
      }
    }
  }
  // Every invalid slot has its box zeroed, including slots dropped by earlier steps.
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    if (c->valid[i] == 0) FdSetBox(c, i, FdBox{});
  }
}

// Compares each pair of valid slots i < j whose horizontal overlap reaches at least 5/16 of the
// smaller width, which is 20 for width 64. Only colour-relocated slots (track_type 2) can be
// dropped here; pairs where neither is relocated both stay.
void FdCore::FaceOverlapDetection(fd_cal_struct* c) {
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    for (int j = i + 1; j < FD_CAL_SLOT_NUM && c->valid[i] == 1; ++j) {
      if (c->valid[j] != 1) continue;
      const int64_t wi = static_cast<int64_t>(c->x2[i]) - c->x1[i], hi = static_cast<int64_t>(c->y2[i]) - c->y1[i];
      const int64_t wj = static_cast<int64_t>(c->x2[j]) - c->x1[j], hj = static_cast<int64_t>(c->y2[j]) - c->y1[j];
      const int64_t cxi = (static_cast<int64_t>(c->x1[i]) + c->x2[i]) >> 1;
      const int64_t cxj = (static_cast<int64_t>(c->x1[j]) + c->x2[j]) >> 1;
      const int64_t cyi = (static_cast<int64_t>(c->y1[i]) + c->y2[i]) >> 1;
      const int64_t cyj = (static_cast<int64_t>(c->y1[j]) + c->y2[j]) >> 1;
      const int64_t ovx = (wi + wj) / 2 - FdAbs64(cxi - cxj);
      const int64_t hm = (hi + hj) / 2;
      const int64_t dy = FdAbs64(cyi - cyj);
      const int64_t mw = wi < wj ? wi : wj;
      if (ovx < (mw >> 2) + (mw >> 4)) continue;
      const bool ri = c->track_type[i] == 2, rj = c->track_type[j] == 2;
      // Equal cv drops slot i, and once slot i is dropped the inner loop ends for it.
      if (ri && rj) {
        // For colour-relocated faces cv holds a colour distance: the larger goes.
        if (static_cast<uint32_t>(c->cv[j]) <= static_cast<uint32_t>(c->cv[i])) {
          c->valid[i] = 0;
        } else {
          c->valid[j] = 0;
        }
      } else if (rj) {
        // A single relocated slot goes when the vertical overlap, the mean height minus the centre
        // distance, is at least half of slot j's height; both branches use slot j's height.
        if (hm - dy >= (hj >> 1)) c->valid[j] = 0;
      } else if (ri) {
        if (hm - dy >= (hj >> 1)) c->valid[i] = 0;
      }
    }
  }
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    if (c->valid[i] == 0) FdSetBox(c, i, FdBox{});
  }
}

// Ranks the valid slots by a key: the nearness of the box centre to the image centre with
// priority_mode 1, otherwise the box width. Invalid slots keep key 0. QSort orders rank_key and
// rank_index over indices up to the last valid slot, and that order becomes face_order.
void FdCore::FacePrioritySorting(fd_cal_struct* c) {
  const int64_t W = work_width, H = work_height;
  int last = -1;
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    rank_key[i] = 0;
    rank_index[i] = i;
    if (c->valid[i] == 0) continue;
    int64_t key;
    if (tuning.priority_mode == 1) {
      const int64_t cx = (static_cast<int64_t>(c->x1[i]) + c->x2[i]) >> 1;
      const int64_t cy = (static_cast<int64_t>(c->y1[i]) + c->y2[i]) >> 1;
      // Example: W 640 and H 480 give 1120 for a centre at (320, 240) and 1020 for one at (420,
      // 240).
      key = W + H - FdAbs64(W / 2 - cx) - FdAbs64(H / 2 - cy);
    } else {
      key = static_cast<int64_t>(c->x2[i]) - c->x1[i];
    }
    rank_key[i] = SaturatingTruncate<int32_t>(static_cast<double>(key));
    last = i;
  }
  QSort(rank_key, rank_index, last);
  for (int r = 0; r < FD_CAL_SLOT_NUM; ++r) c->face_order[r] = static_cast<uint16_t>(rank_index[r]);
  // Slots ranked at position merge_tuning[4] or later are invalidated and zeroed, which caps how
  // many faces survive.
  for (int r = tuning.merge_tuning[4]; r < FD_CAL_SLOT_NUM; ++r) {
    const int slot = rank_index[r];
    c->valid[slot] = 0;
    FdSetBox(c, slot, FdBox{});
  }
}

// Copies up to FD_MAX_RESULT_FACES faces into result in face_order rank, with values narrowed to
// int16. A rank naming no valid slot is zeroed, except its track_type and face_stat, so filled
// ranks need not be contiguous. face_num counts only the filled ranks.
void FdCore::FdCoreGetResult(FD_RESULT_STRUCT* result) {
  if (result == nullptr) return;
  const fd_cal_struct* c = &cal;
  uint8_t count = 0;
  for (int r = 0; r < FD_MAX_RESULT_FACES; ++r) {
    const uint16_t slot = c->face_order[r];
    if (slot < FD_CAL_SLOT_NUM && c->valid[slot] == 1) {
      result->orig_x1[r] = static_cast<int16_t>(c->orig_x1[slot]);
      result->orig_y1[r] = static_cast<int16_t>(c->orig_y1[slot]);
      result->orig_x2[r] = static_cast<int16_t>(c->orig_x2[slot]);
      result->orig_y2[r] = static_cast<int16_t>(c->orig_y2[slot]);
      result->x1[r] = static_cast<int16_t>(c->x1[slot]);
      result->y1[r] = static_cast<int16_t>(c->y1[slot]);
      result->x2[r] = static_cast<int16_t>(c->x2[slot]);
      result->y2[r] = static_cast<int16_t>(c->y2[slot]);
      result->cv[r] = static_cast<int16_t>(c->cv[slot]);
      result->svm_score[r] = static_cast<int16_t>(c->svm_score[slot]);
      result->rip[r] = c->rip[slot];
      result->rop[r] = c->rop[slot];
      // Landmarks exist for slots 0..14 only; a face ranked from a later slot has none.
      for (int m = 0; m < 14; ++m) {
        result->face_stat[m][r] = slot < FD_MAX_RESULT_FACES ? static_cast<int16_t>(c->face_stat[m][slot]) : 0;
      }
      result->featureidx[r] = c->featureidx[slot];
      result->level[r] = c->level[slot];
      result->mean_y[r] = c->mean_y[slot];
      result->track_type[r] = static_cast<uint8_t>(c->track_type[slot]);
      ++count;
    } else {
      result->orig_x1[r] = result->orig_y1[r] = result->orig_x2[r] = result->orig_y2[r] = 0;
      result->x1[r] = result->y1[r] = result->x2[r] = result->y2[r] = 0;
      result->cv[r] = 0;
      result->svm_score[r] = 0;
      result->rip[r] = 0;
      result->rop[r] = 0;
      result->level[r] = 0;
      result->featureidx[r] = 0;
      result->mean_y[r] = 0;
    }
  }
  result->face_num = count;
  result->work_width = work_width;
  result->work_height = work_height;
}

// Counts the leading run of valid slots, stopping at the first invalid one, and logs each slot
// when detail logging is on. From version 40 on, the log line shows the model index plus one,
// together with rip and rop.
int FdCore::printHWface() {
  const fd_cal_struct* c = &cal;
  int i = 0;
  for (; i < FD_CAL_SLOT_NUM && c->valid[i] != 0; ++i) {
    if (!FdDetailLogEnabled()) continue;
    if (fd_version < 40) {
      FD_LOGD("HW face[%d](%d): %d, %d, %d, %d, cv: %d, featureidx: %d\n", i,
              WrappingCast<int32_t>(static_cast<int64_t>(c->x2[i]) - c->x1[i]), c->x1[i], c->y1[i], c->x2[i],
              c->y2[i], c->cv[i], c->featureidx[i]);
    } else {
      FD_LOGD("HW face[%d](%d) M%d: %d, %d, %d, %d, cv: %d, rip: %d, rop: %d\n", i,
              WrappingCast<int32_t>(static_cast<int64_t>(c->x2[i]) - c->x1[i]),
              WrappingCast<int32_t>(static_cast<int64_t>(c->model_idx[i]) + 1), c->x1[i], c->y1[i], c->x2[i],
              c->y2[i], c->cv[i], c->rip[i], c->rop[i]);
    }
  }
  return i;
}
