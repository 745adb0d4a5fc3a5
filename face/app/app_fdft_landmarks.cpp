// Detection object, post-processing: landmarks of the first faces by the
// landmark regressor, with the gender vote over frames.
#include <algorithm>
#include <cstring>

#include "app/app_fdft_sw.h"
#include "landmark/fd_landmark.h"

namespace {

// A face-list direction 0..11, upright for anything else.
inline int32_t Direction(int32_t d) { return d >= 0 && d <= 11 ? d : 0; }

}  // namespace

// For each face in FDResult, up to LandmarkFaceNum, builds a region in source-image coordinates,
// runs the landmark regressor on it and stores the points back in list coordinates. Faces past the
// limit, or frames without an image, get an fld_cv of 0. With GenderTracking on, 15 vote slots
// keyed by face id carry a gender vote across calls.
void AppFDFT_SW::FacialLandmarkDetection() {
  FACEDETECT_FACEINFO& F = FDResult;
  const int n = FdFaceCount(F.face_num);
  const uint8_t* image = CurOptions->YuyvImage;
  const int32_t W = InitData.ImageSrcWidth, H = InitData.ImageSrcHeight;
  // VoteSeen is cleared on each call; any slot still unseen at the end is freed.
  if (GenderTracking != 0) std::memset(VoteSeen, 0, sizeof(VoteSeen));
  bool reported = false;
  for (int i = 0; i < n; ++i) {
    if (i >= LandmarkFaceNum) {
      F.fld_cv[i] = 0;
      continue;
    }
    if (image == nullptr || W == 0 || H == 0 || InitData.FDWidth == 0) {
      if (!reported) APP_LOGE("[%s] no source image (or a zero size): no landmarks\n", __func__);
      reported = true;
      F.fld_cv[i] = 0;
      continue;
    }
    // The corners are converted to source coordinates because the regressor reads the source
    // image.
    const int32_t sx0 = ListToSource(F.realpos_x0[i][0]), sy0 = ListToSource(F.realpos_y0[i][0]);
    const int32_t sx1 = ListToSource(F.realpos_x1[i][0]), sy1 = ListToSource(F.realpos_y1[i][0]);
    const int32_t rip = Direction(F.rip_dir[i]);
    int32_t region[6];
    // Below version 50, the region is the face box plus the two directions as they stand.
    if (FDVersion < 50) {
      region[0] = sx0;
      region[1] = sy0;
      region[2] = sx1;
      region[3] = sy1;
      region[4] = rip;
      region[5] = F.rop_dir[i];
    } else {
      // The engine's seven points give the out-of-plane angle.
      const FACEDETECT_POINT engine[7] = {F.leftEye[0][i],  F.leftEye[1][i], F.rightEye[0][i],
                                          F.rightEye[1][i], F.nose[i],       F.mouth[0][i],
                                          F.mouth[1][i]};
      int32_t points[14];
      for (int p = 0; p < 7; ++p) {
        points[2 * p] = ListToSource(engine[p].x);
        points[2 * p + 1] = ListToSource(engine[p].y);
      }
      int32_t angle[2] = {0, 0};
      F.dlfld_bbox_flag[i] = ERTDetectorFP::ComputeAngleFromDLFLD(points, rip, 7, angle);
      F.rop_from_dlfld[i] = angle[0];
      F.dl_leftEye[0][i] = engine[0];
      F.dl_leftEye[1][i] = engine[1];
      F.dl_rightEye[0][i] = engine[2];
      F.dl_rightEye[1][i] = engine[3];
      F.dl_nose[i] = engine[4];
      F.dl_mouth[0][i] = engine[5];
      F.dl_mouth[1][i] = engine[6];
      // Only logs how far the new angle is from the previous one.
      if (angle[0] != F.fld_rop[i] && F.tracked_frame_count[i] != 0) {
        const int64_t diff = static_cast<int64_t>(angle[0]) - F.fld_rop[i];
        if (diff > -11 && diff < 11) {
          APP_LOGD("Small difference: FDResult.fld_rop[i]: %d, fld_ROPRIP: %d\n", F.fld_rop[i], angle[0]);
        } else {
          APP_LOGD("Error: FDResult.fld_rop[i]: %d, fld_ROPRIP: %d\n", F.fld_rop[i], angle[0]);
        }
      }
      // An angle above 40 gives 1, below -40 gives 2, and anything else gives 0.
      F.rop_dir[i] = angle[0] > 40 ? 1 : (angle[0] < -40 ? 2 : 0);
      // A square around the face, moved towards its chin.
      const int64_t h = (static_cast<int64_t>(sx1) - sx0 + sy1 - sy0) / 4;
      const int64_t side = static_cast<int64_t>(static_cast<double>(h) * 1.94);
      const int64_t shift = static_cast<int64_t>(static_cast<double>(h) * 0.27);
      int64_t cx = (static_cast<int64_t>(sx0) + sx1) >> 1, cy = (static_cast<int64_t>(sy0) + sy1) >> 1;
      if (rip == 3) {
        cx -= shift;
      } else if (rip == 6) {
        cy -= shift;
      } else if (rip == 9) {
        cx += shift;
      } else {
        cy += shift;
      }
      // The box is clipped to the image, then shrunk to a square on its shorter side, centred on
      // the clipped box.
      int64_t top = cy - side / 2, left = cx - side / 2;
      const int64_t bottom = std::min<int64_t>(top + side, H - 1);
      const int64_t right = std::min<int64_t>(left + side, W - 1);
      top = std::max<int64_t>(top, 0);
      left = std::max<int64_t>(left, 0);
      const int64_t half = std::min(bottom - top, right - left) >> 1;
      const int64_t mx = (left + right) >> 1, my = (top + bottom) >> 1;
      region[0] = WrappingCast<int32_t>(mx - half);
      region[1] = WrappingCast<int32_t>(my - half);
      region[2] = WrappingCast<int32_t>(mx + half);
      region[3] = WrappingCast<int32_t>(my + half);
      region[4] = rip;
      region[5] = F.rop_dir[i];
    }

    int32_t marks[kFldCoords] = {};
    int32_t angles[2] = {};
    uint8_t label = 0;
    int32_t score = 0;
    ERTDetectorFP regressor;
    F.fld_cv[i] = regressor(image, W, H, region, GenderTracking != 0, marks, angles, &label, &score);
    F.fld_rop[i] = angles[0];
    F.fld_rip[i] = angles[1];
    auto mark = [&](int l) {
      return FACEDETECT_POINT{SourceToList(marks[2 * l]), SourceToList(marks[2 * l + 1])};
    };
    F.leftEye[0][i] = mark(0);
    F.leftEye[1][i] = mark(3);
    F.rightEye[0][i] = mark(4);
    F.rightEye[1][i] = mark(7);
    F.nose[i] = mark(8);
    F.mouth[0][i] = mark(9);
    F.mouth[1][i] = mark(10);
    // Eye up/down points are kept only for a frontal region (out-of-plane direction 0); otherwise
    // they are zeroed.
    const bool frontal = region[5] == 0;
    F.leftEyeUD[0][i] = frontal ? mark(1) : FACEDETECT_POINT{0, 0};
    F.leftEyeUD[1][i] = frontal ? mark(2) : FACEDETECT_POINT{0, 0};
    F.rightEyeUD[0][i] = frontal ? mark(5) : FACEDETECT_POINT{0, 0};
    F.rightEyeUD[1][i] = frontal ? mark(6) : FACEDETECT_POINT{0, 0};

    if (GenderTracking == 0) continue;
    // Gender vote: the face's own slot, else the first slot not seen yet.
    int s = -1;
    bool existed = false;
    for (int v = 0; v < 15 && s < 0; ++v) {
      if (VoteId[v] == F.id[i]) s = v;
    }
    if (s >= 0) {
      existed = true;
    } else {
      for (int v = 0; v < 15 && s < 0; ++v) {
        if (VoteSeen[v] == 0) s = v;
      }
      if (s >= 0) {
        VoteCountA[s] = VoteCountB[s] = 0;
        VoteSumA[s] = VoteSumB[s] = VoteMeanA[s] = VoteMeanB[s] = 0;
        VoteLabel[s] = 0;
        VoteId[s] = F.id[i];
      } else {
        s = 0;
      }
    }
    VoteSeen[s] = 1;
    // A face that keeps its label votes for as long as it stays: counts
    // and sums saturate.
    auto vote = [score](int32_t& count, int32_t& sum, int32_t& mean) {
      if (count < INT32_MAX) ++count;
      sum = SaturatingAdd<int32_t>(sum, score);
      mean = sum / count;
    };
    // Label 2 votes into the A counters and label 1 into B; any other label does not vote.
    if (label == 2) {
      vote(VoteCountA[s], VoteSumA[s], VoteMeanA[s]);
    } else if (label == 1) {
      vote(VoteCountB[s], VoteSumB[s], VoteMeanB[s]);
    }
    // Packs, from the top byte down: mean B, mean A, count B, count A, each clamped. For example,
    // 7 A votes with mean 20 and no B votes gives 0x00140007.
    const uint32_t mean_b = static_cast<uint32_t>(std::clamp(VoteMeanB[s], 0, 100));
    const uint32_t mean_a = static_cast<uint32_t>(std::clamp(VoteMeanA[s], 0, 100));
    const uint32_t count_b = static_cast<uint32_t>(std::clamp(VoteCountB[s], 0, 255));
    const uint32_t count_a = static_cast<uint32_t>(std::clamp(VoteCountA[s], 0, 255));
    F.GenderInfo[i] = static_cast<int32_t>(mean_b << 24 | mean_a << 16 | count_b << 8 | count_a);
    // A label can change only on a slot that already existed: it switches to 2 after at least 6 A
    // votes with a mean above 11, or to 1 after at least 6 B votes with a mean above 31. A is
    // checked first, and a switch clears the counters so the next switch needs fresh votes.
    if (existed) {
      uint8_t next = VoteLabel[s];
      if ((VoteLabel[s] == 0 || VoteLabel[s] == 1) && VoteCountA[s] >= 6 && VoteMeanA[s] > 11) {
        next = 2;
      } else if ((VoteLabel[s] == 0 || VoteLabel[s] == 2) && VoteCountB[s] >= 6 && VoteMeanB[s] > 31) {
        next = 1;
      }
      if (next != VoteLabel[s]) {
        VoteLabel[s] = next;
        VoteCountA[s] = VoteCountB[s] = 0;
        VoteSumA[s] = VoteSumB[s] = VoteMeanA[s] = VoteMeanB[s] = 0;
      }
    }
    F.GenderLabel[i] = VoteLabel[s];
    F.oGenderLabel[i] = label;
    F.oGenderScore[i] = score;
    APP_LOGD("FLD-Gender: GenderLabel: %d, GenderInfo: %d\n", F.GenderLabel[i], F.GenderInfo[i]);
  }
  if (GenderTracking == 0) return;
  // Frees every slot whose face was not in this call's list.
  for (int v = 0; v < 15; ++v) {
    if (VoteSeen[v] != 0) continue;
    VoteId[v] = -1;
    VoteCountA[v] = VoteCountB[v] = 0;
    VoteSumA[v] = VoteSumB[v] = VoteMeanA[v] = VoteMeanB[v] = 0;
  }
}
