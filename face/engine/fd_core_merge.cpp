// Candidate merging: clustering, hardware-candidate merge, suppression and
// the threshold filter.
#include <algorithm>
#include <utility>

#include "engine/fd_core.h"
#include "fd_common.h"

namespace {

// Mirror frame of a search frame (index 0..12).
constexpr uint8_t kMirrorFrame[13] = {0, 1, 3, 2, 8, 9, 6, 7, 4, 5, 11, 10, 12};

// cv is read as unsigned; cv 100 weighs 100 / 32 + 1 = 4. Every candidate weighs at least 1.
inline uint32_t Weight(int32_t cv) { return (static_cast<uint32_t>(cv) >> 5) + 1u; }

// Weighted box sums (64-bit, wrapping on absurd input).
struct WeightedBox {
  uint64_t w = 0;
  uint64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  // Coordinates are sign-extended before the unsigned multiply. Read back as int64, the sums are
  // the exact signed sums as long as they fit.
  void Add(uint64_t weight, int32_t bx1, int32_t by1, int32_t bx2, int32_t by2) {
    w += weight;
    x1 += weight * static_cast<uint64_t>(static_cast<int64_t>(bx1));
    y1 += weight * static_cast<uint64_t>(static_cast<int64_t>(by1));
    x2 += weight * static_cast<uint64_t>(static_cast<int64_t>(bx2));
    y2 += weight * static_cast<uint64_t>(static_cast<int64_t>(by2));
  }
  // Subtracts a sub-sum that was added earlier, used to take a width group back out of a cluster
  // total.
  void Remove(const WeightedBox& o) {
    w -= o.w;
    x1 -= o.x1;
    y1 -= o.y1;
    x2 -= o.x2;
    y2 -= o.y2;
  }
  // Mean of a coordinate sum by 32-bit float division, truncated.
  int32_t FloatMean(uint64_t sum) const {
    // Example: a coordinate sum of 300 over weight 4 gives 75. With a zero weight the mean is 0.
    if (w == 0) return 0;
    return SaturatingTruncate<int32_t>(static_cast<float>(static_cast<int64_t>(sum)) /
                                       static_cast<float>(static_cast<int64_t>(w)));
  }
  FdBox FloatMeanBox() const { return {FloatMean(x1), FloatMean(y1), FloatMean(x2), FloatMean(y2)}; }
  // Integer mean.
  int32_t IntMean(uint64_t sum) const {
    const int64_t d = static_cast<int64_t>(w);
    if (d == 0) return 0;
    return WrappingCast<int32_t>(static_cast<int64_t>(sum) / d);
  }
};

// Overlap of the clustering merge: intersection over the smaller area, with
// coordinates taken as 16-bit unsigned values.
float ClusterOverlap(const fd_cal_struct* c, int i, int j) {
  // Coordinates are cut to 16 unsigned bits, so a negative coordinate turns into a large positive
  // one.
  const int32_t ax1 = static_cast<uint16_t>(c->x1[i]), ay1 = static_cast<uint16_t>(c->y1[i]);
  const int32_t ax2 = static_cast<uint16_t>(c->x2[i]), ay2 = static_cast<uint16_t>(c->y2[i]);
  const int32_t bx1 = static_cast<uint16_t>(c->x1[j]), by1 = static_cast<uint16_t>(c->y1[j]);
  const int32_t bx2 = static_cast<uint16_t>(c->x2[j]), by2 = static_cast<uint16_t>(c->y2[j]);
  const int32_t iw = FdMinInt(ax2, bx2) - FdMaxInt(ax1, bx1);
  const int32_t ih = FdMinInt(ay2, by2) - FdMaxInt(ay1, by1);
  if (iw <= 0 || ih <= 0) return 0.0f;
  const uint32_t inter = static_cast<uint32_t>(iw) * static_cast<uint32_t>(ih);
  const uint32_t area_a = static_cast<uint32_t>(ax2 - ax1) * static_cast<uint32_t>(ay2 - ay1);
  const uint32_t area_b = static_cast<uint32_t>(bx2 - bx1) * static_cast<uint32_t>(by2 - by1);
  const uint32_t smaller = area_a < area_b ? area_a : area_b;
  if (smaller == 0) return 0.0f;
  // Example: 0..10 by 0..10 against 5..15 by 0..10 overlap by 50 of a smaller area of 100, giving
  // 0.5, which is not above the 0.6 merge limit.
  return static_cast<float>(inter) / static_cast<float>(smaller);
}

void AddBox(WeightedBox* sums, uint64_t weight, const fd_cal_struct* c, int i) {
  sums->Add(weight, c->x1[i], c->y1[i], c->x2[i], c->y2[i]);
}

// Frame with the most votes, the lowest frame on a tie.
uint8_t VotedFrame(const uint32_t votes[13]) {
  uint8_t best = 0;
  for (uint8_t f = 1; f < 13; ++f) {
    // The comparison is strict, so the lowest frame wins a tie, and frame 0 wins when there are no
    // votes.
    if (votes[f] > votes[best]) best = f;
  }
  return best;
}

inline void Vote(uint32_t votes[13], uint8_t frame) {
  // Frames of 13 or more cast no vote.
  if (frame < 13) ++votes[frame];
}

// Writes a merged cluster into slot s: the weighted mean box, the best
// confidence and the most voted search frame.
void FinishCluster(fd_cal_struct* c, int s, const WeightedBox& total, int32_t best, const uint32_t votes[13]) {
  FdSetBox(c, s, total.FloatMeanBox());
  c->cv[s] = best;
  c->featureidx[s] = VotedFrame(votes);
  c->track_type[s] = 0;
}

// Pyramid level whose face size is nearest to the width (keeps `level`
// below the smallest size).
uint8_t LevelOfWidth(const uint32_t* face_size, uint16_t wd, uint8_t level) {
  // The intervals are checked in order and a later match overwrites an earlier one. The nearer end
  // wins, and the lower one on a tie. Example: face sizes 40 and 48 with a width of 45 give k + 1,
  // since 3 < 5.
  if (wd >= face_size[13]) return 13;
  for (int k = 0; k < 13; ++k) {
    if (face_size[k] <= wd && wd <= face_size[k + 1]) {
      level = static_cast<uint8_t>(face_size[k + 1] - wd < wd - face_size[k] ? k + 1 : k);
    }
  }
  return level;
}

}  // namespace

uint32_t FdCentreDistance(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                          int32_t by2) {
  auto clamp = [](int64_t v) -> int64_t {
    // Clamping each doubled offset to 2^30 keeps dx2^2 + dy2^2 within int64.
    constexpr int64_t kLimit = int64_t{1} << 30;
    return v > kLimit ? kLimit : (v < -kLimit ? -kLimit : v);
  };
  const int64_t dx2 = clamp(static_cast<int64_t>(ax1) + ax2 - bx1 - bx2);
  const int64_t dy2 = clamp(static_cast<int64_t>(ay1) + ay2 - by1 - by2);
  const int64_t wa = static_cast<int64_t>(ax2) - ax1, wb = static_cast<int64_t>(bx2) - bx1;
  // A smaller width of -1 makes m zero, which gives the largest distance. Example: two 20-wide
  // boxes with centres 10 apart horizontally give dx2 20 and m 21, so 2000 / 21 / 21 = 4.
  const uint32_t m = static_cast<uint32_t>((wa < wb ? wa : wb) + 1);
  if (m == 0) return UINT32_MAX;
  const uint64_t d = 5u * static_cast<uint64_t>(dx2 * dx2 + dy2 * dy2) / m / m;
  return SaturatingCast<uint32_t>(d);
}

bool FdCore::RescuedByPrevious(const FD_RESULT_STRUCT* prev, int32_t thr, int32_t cv, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2) const {
  // A zero DisLimit or DecreaseStep, or an empty previous frame, turns the rescue off.
  if (DisLimit == 0 || DecreaseStep == 0 || prev == nullptr || prev->face_num == 0) return false;
  // Only candidates within DecreaseStep of the threshold qualify. Example: threshold 500 and step
  // 100 accept a cv of 401 or more, but not 400.
  if (static_cast<uint32_t>(thr) >= DecreaseStep + static_cast<uint32_t>(cv)) return false;
  for (int p = 0; p < prev->face_num; ++p) {
    if (FdCentreDistance(prev->x1[p], prev->y1[p], prev->x2[p], prev->y2[p], x1, y1, x2, y2) < DisLimit) return true;
  }
  return false;
}

int FdCore::iou(int x1a, int y1a, int x2a, int y2a, int x1b, int y1b, int x2b, int y2b) {
  auto span = [](int64_t a, int64_t b) { return a < b ? a : b; };
  // The overlap span is taken as the smaller of x2a - x1b and x2b - x1a, clamped at 0. Example:
  // 0..10 and 5..15, both 10 high, overlap by 50 of a union of 150, giving 500 / 150 = 3.
  int64_t ow = span(static_cast<int64_t>(x2a) - x1b, static_cast<int64_t>(x2b) - x1a);
  int64_t oh = span(static_cast<int64_t>(y2a) - y1b, static_cast<int64_t>(y2b) - y1a);
  if (ow < 0) ow = 0;
  if (oh < 0) oh = 0;
  const int64_t inter = SaturatingMultiply<int64_t>(ow, oh);
  const int64_t u = SaturatingAdd<int64_t>(
      SaturatingAdd<int64_t>(
          SaturatingMultiply<int64_t>(static_cast<int64_t>(x2a) - x1a, static_cast<int64_t>(y2a) - y1a),
          SaturatingMultiply<int64_t>(static_cast<int64_t>(x2b) - x1b, static_cast<int64_t>(y2b) - y1b)),
      -inter);
  // An empty union gives 0 instead of a division.
  if (u == 0) return 0;
  return WrappingCast<int32_t>(SaturatingMultiply<int64_t>(inter, 10) / u);
}

void FdCore::swap_cal_elem(fd_cal_struct* c, int i, int j) {
  // Only box, cv, rip and rop move. valid, featureidx, level, the pre-merge box and the track type
  // stay with the slot position.
  std::swap(c->x1[i], c->x1[j]);
  std::swap(c->y1[i], c->y1[j]);
  std::swap(c->x2[i], c->x2[j]);
  std::swap(c->y2[i], c->y2[j]);
  std::swap(c->cv[i], c->cv[j]);
  std::swap(c->rip[i], c->rip[j]);
  std::swap(c->rop[i], c->rop[j]);
}

void FdCore::QSort(int* key, int* index, int last) {
  if (last < 1) return;
  // last is cut to the table size, so at most FD_CAL_SLOT_NUM keys are sorted.
  if (last >= FD_CAL_SLOT_NUM) last = FD_CAL_SLOT_NUM - 1;
  // Every partition leaves at most one range below the top, so the stack
  // never holds more than one range per element plus the first.
  int lo_stack[FD_CAL_SLOT_NUM + 1];
  int hi_stack[FD_CAL_SLOT_NUM + 1];
  int top = 0;
  lo_stack[0] = 0;
  hi_stack[0] = last;
  auto exchange = [key, index](int a, int b) {
    std::swap(key[a], key[b]);
    std::swap(index[a], index[b]);
  };
  while (top >= 0) {
    const int lo = lo_stack[top], hi = hi_stack[top];
    if (lo >= hi) {
      --top;
      continue;
    }
    // The last key of the range is the pivot. i advances past keys not below it, q retreats past
    // keys below it, and each mismatched pair is exchanged.
    const int p = key[hi];
    int i = lo, j = hi - 1;
    if (i < j) {
      int q;
      do {
        while (i < j && key[i] >= p) ++i;
        q = j;
        while (q > i && key[q] < p) --q;
        exchange(i, q);
        j = q;
      } while (i < q);
    }
    int pivot;
    // The pivot ends at i when key[i] is below it. Otherwise the left part ends at i and the pivot
    // position is taken as i + 1.
    if (key[i] < p) {
      exchange(i, hi);
      pivot = i;
    } else {
      pivot = i + 1;
    }
    // The current stack entry is reused for the left part and the right part is pushed, so the
    // right part is sorted first.
    hi_stack[top] = pivot - 1;
    ++top;
    lo_stack[top] = pivot + 1;
    hi_stack[top] = hi;
  }
}

void FdCore::MergeResult35(fd_cal_struct* c, uint16_t n, uint16_t* counts) {
  const int slots = n < FD_CAL_SLOT_NUM ? n : FD_CAL_SLOT_NUM;
  struct Group {
    int64_t width;
    uint32_t members;
    WeightedBox sums;
  };

  // Pass 1: the raw candidates.
  for (int i = 0; i < slots; ++i) merge_avail[i] = 1;
  int out = 0;
  for (int i = 0; i < slots; ++i) {
    // The output slot s never passes the seed index i, and members are read only from j > i.
    // Compacting in place therefore never overwrites an unread candidate.
    if (c->valid[i] != 1 || merge_avail[i] == 0) continue;
    merge_avail[i] = 0;
    const int s = out;
    FdSetOrig(c, s, FdGetOrig(c, i));
    Group groups[16];
    int group_count = 1;
    int cur = 0;
    groups[0].width = static_cast<int64_t>(c->x2[i]) - c->x1[i];
    groups[0].members = 1;
    AddBox(&groups[0].sums, Weight(c->cv[i]), c, i);
    WeightedBox total = groups[0].sums;
    uint32_t members = 1;
    int32_t best = c->cv[i];
    uint32_t votes[13] = {};
    Vote(votes, c->featureidx[i]);
    for (int j = i + 1; j < slots; ++j) {
      // Each member is compared with the seed's box, not with the growing cluster.
      if (c->valid[j] != 1 || merge_avail[j] == 0 || !(ClusterOverlap(c, i, j) > 0.6f)) continue;
      const int64_t wj = static_cast<int64_t>(c->x2[j]) - c->x1[j];
      const int64_t dw = wj - groups[cur].width;
      // A member whose width differs by more than 2 from the current group's last width opens a
      // new group. From the sixteenth group on, such members join the last group. Example: widths
      // 40, 41 and 48 form groups {40, 41} and {48}.
      if ((dw > 2 || dw < -2) && group_count < 16) {
        cur = group_count++;
        groups[cur] = Group{};
      }
      groups[cur].width = wj;
      const uint32_t w = Weight(c->cv[j]);
      AddBox(&groups[cur].sums, w, c, j);
      ++groups[cur].members;
      AddBox(&total, w, c, j);
      ++members;
      merge_avail[j] = 0;
      Vote(votes, c->featureidx[j]);
      // When a member has a higher cv (compared unsigned), its current box becomes the cluster's
      // pre-merge box.
      if (static_cast<uint32_t>(c->cv[j]) > static_cast<uint32_t>(best)) {
        best = c->cv[j];
        FdSetOrig(c, s, FdGetBox(c, j));
        c->cv[s] = c->cv[j];
      }
    }
    // Trailing width groups much narrower than the one before them are
    // dropped when the cluster's weighted mean width lies nearer that one.
    for (int k = group_count - 1; k >= 1; --k) {
      // Group k is considered when the group before it is more than 1.4 times wider (5 * prev > 7
      // * this). Example: widths 50 and 30 with a mean width of 46 are 4 from 50 and 16 from 30,
      // so groups k onward are removed. The best cv and the votes stay as they were.
      if (!(5 * groups[k - 1].width > 7 * groups[k].width)) continue;
      const double mean_width = total.w == 0 ? 0.0
                                             : (static_cast<double>(static_cast<int64_t>(total.x2 - total.x1))) /
                                                   static_cast<double>(total.w);
      const double to_prev = mean_width - static_cast<double>(groups[k - 1].width);
      const double to_this = mean_width - static_cast<double>(groups[k].width);
      if ((to_prev < 0 ? -to_prev : to_prev) < (to_this < 0 ? -to_this : to_this)) {
        for (int g = k; g < group_count; ++g) {
          total.Remove(groups[g].sums);
          members -= groups[g].members;
        }
        break;
      }
    }
    FinishCluster(c, s, total, best, votes);
    // The member count becomes the extra weight of this cluster in pass 2.
    counts[s] = static_cast<uint16_t>(members);
    ++out;
  }
  for (int i = 0; i < slots; ++i) c->valid[i] = i < out ? 1 : 0;

  // Pass 2: the clusters of pass 1.
  const int clusters = out;
  // Pass 2 merges overlapping clusters again, each weighted by its cv weight times its member
  // count. Here the best cluster's pre-merge box, not its box, becomes the new pre-merge box.
  for (int i = 0; i < clusters; ++i) merge_avail[i] = 1;
  out = 0;
  for (int i = 0; i < clusters; ++i) {
    if (c->valid[i] != 1 || merge_avail[i] == 0) continue;
    merge_avail[i] = 0;
    const int s = out;
    FdSetOrig(c, s, FdGetOrig(c, i));
    WeightedBox total;
    AddBox(&total, Weight(c->cv[i]), c, i);
    uint32_t count = counts[i];
    int32_t best = c->cv[i];
    uint32_t votes[13] = {};
    Vote(votes, c->featureidx[i]);
    for (int j = i + 1; j < clusters; ++j) {
      if (c->valid[j] != 1 || merge_avail[j] == 0 || !(ClusterOverlap(c, i, j) > 0.6f)) continue;
      AddBox(&total, static_cast<uint64_t>(Weight(c->cv[j])) * counts[j], c, j);
      count += counts[j];
      merge_avail[j] = 0;
      Vote(votes, c->featureidx[j]);
      if (static_cast<uint32_t>(c->cv[j]) > static_cast<uint32_t>(best)) {
        best = c->cv[j];
        FdSetOrig(c, s, FdGetOrig(c, j));
      }
    }
    FinishCluster(c, s, total, best, votes);
    counts[s] = static_cast<uint16_t>(count);
    ++out;
  }
  for (int i = 0; i < slots; ++i) c->valid[i] = i < out ? 1 : 0;

  // Free slots lose both boxes. Live slots get track type 0 and a level re-derived from their
  // merged width.
  for (int i = 0; i < slots; ++i) {
    if (c->valid[i] == 0) {
      FdSetBox(c, i, FdBox{});
      FdSetOrig(c, i, FdBox{});
    } else {
      c->track_type[i] = 0;
      c->level[i] = LevelOfWidth(face_size_tbl, static_cast<uint16_t>(static_cast<int64_t>(c->x2[i]) - c->x1[i]),
                                 c->level[i]);
    }
  }
}

void FdCore::MergeResult(fd_cal_struct* c, uint16_t n, int a, int b, int cc, int d, FD_RESULT_STRUCT* prev) {
  const int slots = n < FD_CAL_SLOT_NUM ? n : FD_CAL_SLOT_NUM;
  int m = 0;
  while (m < slots && c->valid[m] != 0) ++m;
  for (int i = 0; i < m; ++i) {
    // For model 1, rop values 1 and 2 are exchanged, and frames 1..12 of featureidx and rip are
    // mirrored through the table, for example 2 to 3 and 4 to 8.
    if (c->model_idx[i] != 1) continue;
    if (c->rop[i] == 1) {
      c->rop[i] = 2;
    } else if (c->rop[i] == 2) {
      c->rop[i] = 1;
    }
    if (c->featureidx[i] >= 1 && c->featureidx[i] <= 12) c->featureidx[i] = kMirrorFrame[c->featureidx[i]];
    if (c->rip[i] >= 1 && c->rip[i] <= 12) c->rip[i] = kMirrorFrame[c->rip[i]];
  }
  for (int i = 0; i < m; ++i) merge_avail[i] = 1;
  int out = 0;
  for (int i = 0; i < m; ++i) {
    if (merge_avail[i] == 0) continue;
    merge_avail[i] = 0;
    WeightedBox total;
    AddBox(&total, Weight(c->cv[i]), c, i);
    uint32_t members = 1;
    int32_t best = c->cv[i];
    uint8_t rip = c->rip[i];
    uint32_t rop_votes[3] = {};
    if (c->rop[i] < 3) ++rop_votes[c->rop[i]];
    const int64_t wi = static_cast<int64_t>(c->x2[i]) - c->x1[i], hi = static_cast<int64_t>(c->y2[i]) - c->y1[i];
    const int64_t cxi = (static_cast<int64_t>(c->x1[i]) + c->x2[i]) / 2;
    const int64_t cyi = (static_cast<int64_t>(c->y1[i]) + c->y2[i]) / 2;
    for (int j = i + 1; j < m; ++j) {
      const int64_t wj = static_cast<int64_t>(c->x2[j]) - c->x1[j], hj = static_cast<int64_t>(c->y2[j]) - c->y1[j];
      // ow and oh are the overlap spans, which are negative when the boxes are apart.
      const int64_t ow = wi + wj - (std::max<int64_t>(c->x2[i], c->x2[j]) - std::min<int64_t>(c->x1[i], c->x1[j]));
      const int64_t oh = hi + hj - (std::max<int64_t>(c->y2[i], c->y2[j]) - std::min<int64_t>(c->y1[i], c->y1[j]));
      if (ow < 0 || oh < 0) continue;
      const int64_t cxj = (static_cast<int64_t>(c->x1[j]) + c->x2[j]) / 2;
      const int64_t cyj = (static_cast<int64_t>(c->y1[j]) + c->y2[j]) / 2;
      const int64_t dist = (cxi > cxj ? cxi - cxj : cxj - cxi) + (cyi > cyj ? cyi - cyj : cyj - cyi);
      const int64_t min_w = wi < wj ? wi : wj;
      // Merging needs a centre distance (|dx| + |dy|) below the smaller width and an overlap above
      // half the smaller squared width. Example: two 40 x 40 boxes offset by 10 in x give a
      // distance of 10 and 1200 / 1600 = 0.75, so they merge.
      if (dist >= min_w) continue;
      const int64_t min_sq =
          std::min(SaturatingMultiply<int64_t>(wi, wi), SaturatingMultiply<int64_t>(wj, wj));
      if (min_sq == 0 ||
          !(static_cast<float>(SaturatingMultiply<int64_t>(ow, oh)) / static_cast<float>(min_sq) > 0.5f))
        continue;
      AddBox(&total, Weight(c->cv[j]), c, j);
      ++members;
      if (c->rop[j] < 3) ++rop_votes[c->rop[j]];
      merge_avail[j] = 0;
      if (static_cast<uint32_t>(c->cv[j]) > static_cast<uint32_t>(best)) {
        best = c->cv[j];
        rip = c->rip[j];
      }
    }
    const int64_t k = members < 9 ? members : 9;
    bool keep;
    // Example: with a 2, b 500, cc 4 and d 300, a best of 400 with 5 members is kept, because 5 >
    // 2 and 400 > 300. When a equals cc, only best > b counts.
    if (a == cc) {
      keep = best > b;
    } else {
      keep = (best > b || k > a) && (best > d || k > cc);
    }
    if (!keep) {
      // A rejected cluster can still be kept when a previous face lies near its integer mean box,
      // using b as the threshold.
      keep = RescuedByPrevious(prev, b, best, total.IntMean(total.x1), total.IntMean(total.y1),
                               total.IntMean(total.x2), total.IntMean(total.y2));
    }
    if (!keep) continue;
    uint8_t rop = 0;
    for (uint8_t r = 1; r < 3; ++r) {
      if (rop_votes[r] > rop_votes[rop]) rop = r;
    }
    // A non-zero rop needs at least 8 times the votes of rop 0 whenever rop 0 has any. Example:
    // votes of 1 for rop 0 and 7 for rop 1 give rop 0.
    if (rop != 0 && rop_votes[0] > 0 && rop_votes[rop] < 8 * rop_votes[0]) rop = 0;
    // cv packs the best confidence rounded down to tens with the capped member count; best 537 and
    // 5 members give 535.
    c->cv[out] = WrappingCast<int32_t>(k + static_cast<int64_t>(best / 10) * 10);
    FdSetBox(c, out, total.FloatMeanBox());
    c->rop[out] = rop;
    c->rip[out] = rip;
    ++out;
  }
  // Only the first m flags are rewritten; slots after the first free one keep theirs.
  for (int i = 0; i < m; ++i) c->valid[i] = i < out ? 1 : 0;
}

void FdCore::NonMaxSupp(fd_cal_struct* c, uint16_t n) {
  const int slots = n < FD_CAL_SLOT_NUM ? n : FD_CAL_SLOT_NUM;
  int m = 0;
  while (m < slots && c->valid[m] != 0) ++m;
  for (int i = 0; i < m; ++i) {
    rank_key[i] = c->cv[i];
    rank_index[i] = i;
  }
  // Ranking is by cv, highest first. With m of 0 or 1, QSort returns at once.
  QSort(rank_key, rank_index, m - 1);
  // rank_key now marks suppressed ranks (1) and kept ones (0).
  int count = 0;
  for (int r = 0; r < m; ++r) rank_key[r] = 0;
  for (int r = 0; r < m; ++r) {
    if (rank_key[r] != 0) continue;
    const int a = rank_index[r];
    slot_at[count++] = a;  // kept, in ranking order
    for (int s = r + 1; s < m; ++s) {
      if (rank_key[s] != 0) continue;
      const int b = rank_index[s];
      // An iou above 2 tenths (truncated, so at least 0.3) suppresses the lower-ranked box.
      if (iou(c->x1[a], c->y1[a], c->x2[a], c->y2[a], c->x1[b], c->y1[b], c->x2[b], c->y2[b]) > 2) rank_key[s] = 1;
    }
  }
  // Move the kept entries to the front by exchanges, following where each
  // starting slot currently is.
  for (int i = 0; i < m; ++i) {
    // slot_pos and rank_index track the permutation made so far. Example: kept slots 2 and 0 first
    // swap positions 0 and 2, then 1 and 2, leaving the starting slots 2 and 0 at the front.
    slot_pos[i] = i;     // where starting slot i is now
    rank_index[i] = i;   // which starting slot is at position i
  }
  for (int r = 0; r < count; ++r) {
    const int from = slot_at[r];
    const int p = slot_pos[from];
    if (p == r) continue;
    swap_cal_elem(c, r, p);
    const int other = rank_index[r];
    rank_index[r] = from;
    rank_index[p] = other;
    slot_pos[from] = r;
    slot_pos[other] = p;
  }
  // Every slot up to n, not only the first m, gets its flag from the kept count.
  for (int i = 0; i < slots; ++i) c->valid[i] = i < count ? 1 : 0;
}

void FdCore::FilterResult50(fd_cal_struct* c, uint16_t n, int thr, FD_RESULT_STRUCT* prev) {
  const int slots = n < FD_CAL_SLOT_NUM ? n : FD_CAL_SLOT_NUM;
  int m = 0;
  while (m < slots && c->valid[m] != 0) ++m;
  int out = 0;
  for (int i = 0; i < m; ++i) {
    // The filter keeps cv above thr, or a near miss that a previous face rescues. Kept entries
    // move forward in their order; only box, cv, rip and rop are carried.
    const bool keep = c->cv[i] > thr || RescuedByPrevious(prev, thr, c->cv[i], c->x1[i], c->y1[i], c->x2[i], c->y2[i]);
    if (!keep) continue;
    FdSetBox(c, out, FdGetBox(c, i));
    c->cv[out] = c->cv[i];
    c->rip[out] = c->rip[i];
    c->rop[out] = c->rop[i];
    ++out;
  }
  for (int i = 0; i < m; ++i) c->valid[i] = i < out ? 1 : 0;
}
