// Temporal face matching, greedy assignment and box smoothing over the
// face lists of consecutive frames.
#include <algorithm>
#include <cstdio>

#include "app/sw_fd_main.h"
#include "fd_common.h"

namespace {

constexpr int kMaxFaces = FACEDETECT_MAX_FACE_NUM;

inline int ClampCount(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }
// Right shift by a count kept within 0..31.
inline int64_t ShiftRight(int64_t v, int count) { return v >> ClampCount(count, 31); }

// Rounds of greedy pairing: the cheapest free pair in row-major order (the
// first among equal minima) until none is left or its cost exceeds `limit`.
int Greedy(int* rowToCol, int* colToRow, int rows, int cols, const int cost[][15], int64_t limit) {
  // Entries of rowToCol and colToRow that get no pair keep what the caller stored. The result is
  // the number of rounds when all finish, otherwise the cost that stopped pairing.
  rows = ClampCount(rows, kMaxFaces);
  cols = ClampCount(cols, kMaxFaces);
  bool row_used[kMaxFaces] = {}, col_used[kMaxFaces] = {};
  const int rounds = rows < cols ? rows : cols;
  for (int round = 0; round < rounds; ++round) {
    int br = -1, bc = -1;
    for (int r = 0; r < rows; ++r) {
      if (row_used[r]) continue;
      for (int c = 0; c < cols; ++c) {
        if (col_used[c]) continue;
        // The strict < keeps the first of equal minima in row-major order.
        if (br < 0 || cost[r][c] < cost[br][bc]) {
          br = r;
          bc = c;
        }
      }
    }
    if (br < 0) return 0;
    // Every later pair costs at least this much, so pairing ends here.
    if (cost[br][bc] > limit) return cost[br][bc];
    rowToCol[br] = bc;
    colToRow[bc] = br;
    row_used[br] = true;
    col_used[bc] = true;
  }
  return rounds;
}

struct Box {
  int64_t x0, y0, x1, y1;
};

Box HistoryBox(const FACEDETECT_FACEINFO* f, int face, int k) {
  return {f->realpos_x0[face][k], f->realpos_y0[face][k], f->realpos_x1[face][k], f->realpos_y1[face][k]};
}

// Whole and momentum parts of a component: a large component counts whole;
// a small one is replaced by itself when it has the previous motion's sign.
struct Split {
  int64_t whole;
  int64_t momentum;
};

// For example, u 3 with prev_u 5 gives momentum 3; u -3 with prev_u 5 gives 0. In joint mode, one
// large component makes both count whole.
void SplitPair(int64_t u, int64_t v, bool large_u, bool large_v, int64_t prev_u, int64_t prev_v, bool joint,
               Split* su, Split* sv) {
  // Same sign as the previous motion (a product of at least 1).
  const int64_t mom_u = (u > 0 && prev_u > 0) || (u < 0 && prev_u < 0) ? u : 0;
  const int64_t mom_v = (v > 0 && prev_v > 0) || (v < 0 && prev_v < 0) ? v : 0;
  if (joint) {
    const bool large = large_u || large_v;
    *su = large ? Split{u, 0} : Split{0, mom_u};
    *sv = large ? Split{v, 0} : Split{0, mom_v};
  } else {
    *su = large_u ? Split{u, 0} : Split{0, mom_u};
    *sv = large_v ? Split{v, 0} : Split{0, mom_v};
  }
}

// Projection weights (eighths) of a motion pair: a^2, a*b, b^2 over a^2 + b^2.
void Projection(int64_t a, int64_t b, int64_t* aa, int64_t* ab, int64_t* bb) {
  // With |a| and |b| below 2^28, a²+b² is below 2^57 and times 8 below 2^60, so it fits in int64.
  // Larger values go through double, where d cannot be 0. For example, a 3 and b 4 give d 25, aa
  // 2, ab 3 and bb 5.
  constexpr int64_t kExact = int64_t{1} << 28;  // integer products stay below 2^60
  if (FdAbs64(a) < kExact && FdAbs64(b) < kExact) {
    const int64_t d = a * a + b * b;
    *aa = d != 0 ? a * a * 8 / d : 0;
    *ab = d != 0 ? a * b * 8 / d : 0;
    *bb = d != 0 ? b * b * 8 / d : 0;
    return;
  }
  const double fa = static_cast<double>(a), fb = static_cast<double>(b), d = fa * fa + fb * fb;
  *aa = static_cast<int64_t>(fa * fa * 8 / d);
  *ab = static_cast<int64_t>(fa * fb * 8 / d);
  *bb = static_cast<int64_t>(fb * fb * 8 / d);
}

}  // namespace

int SwFdMain::greedyassignf_solve(int* rowToCol, int* colToRow, int rows, int cols, int cost[][15], int maxCost) {
  return Greedy(rowToCol, colToRow, rows, cols, cost, maxCost);
}

// The cost is the squared distance between doubled centres (sums of corners), divided twice by s,
// the narrower width in eighths plus 1. For example, dx 16, dy 0 and widths 80 and 96 give s 11,
// so 256/11/11 = 2. The result is 1 when some face of `a` maps to -1.
int SwFdMain::TemporalMatching(FACEDETECT_FACEINFO* a, FACEDETECT_FACEINFO* b, int* aToB, int* bToA, unsigned short) {
  const int na = ClampCount(a->face_num, kMaxFaces);
  const int nb = ClampCount(b->face_num, kMaxFaces);
  int cost[kMaxFaces][15] = {};
  for (int i = 0; i < na; ++i) {
    for (int j = 0; j < nb; ++j) {
      const int64_t dx = (static_cast<int64_t>(b->pos_x0[j]) + b->pos_x1[j]) - (static_cast<int64_t>(a->pos_x0[i]) + a->pos_x1[i]);
      const int64_t dy = (static_cast<int64_t>(b->pos_y0[j]) + b->pos_y1[j]) - (static_cast<int64_t>(a->pos_y0[i]) + a->pos_y1[i]);
      const int64_t wa = static_cast<int64_t>(a->pos_x1[i]) - a->pos_x0[i];
      const int64_t wb = static_cast<int64_t>(b->pos_x1[j]) - b->pos_x0[j];
      int64_t s = ((wa < wb ? wa : wb) >> 3) + 1;
      if (s < 1) s = 1;  // a face of negative width
      const double sq = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
      // Squares this close to the int64 limit take the largest cost.
      cost[i][j] = sq >= 9.0e18 ? INT32_MAX : SaturatingCast<int32_t>((static_cast<int64_t>(sq) / s) / s);
    }
  }
  Greedy(aToB, bToA, na, nb, cost, kFdMatchCostLimit);
  for (int i = 0; i < na; ++i) {
    if (aToB[i] == -1) return 1;
  }
  return 0;
}

// SmoothMode's low two bits choose the box mode, bit 2 joins the centre rounding and bit 3 the
// size rounding. Each face's raw box becomes history 0. An unmatched face is only squared, in mode
// 0. A matched face takes the previous id and the larger face_size, averages with overlapping
// history, applies momentum rounding and blends with the raw box. It then records its motion and
// shifts the history. The return is the unclamped face_num.
int SwFdMain::TemporalSmoothing(unsigned char SmoothMode, int, FACEDETECT_FACEINFO* prev, FACEDETECT_FACEINFO* cur,
                                int* curToPrev, int RoundXYPercent, int RoundSZPercent, int SmoothWeight,
                                int SmoothLevel, int MomentumLevel, int HistoryLength) {
  const int box_mode = SmoothMode & 3;
  const bool joint_centre = (SmoothMode & 4) != 0;
  const bool joint_size = (SmoothMode & 8) != 0;
  const int history = ClampCount(HistoryLength, FACEDETECT_HISTORY_LEN);
  const int faces = ClampCount(cur->face_num, kMaxFaces);
  for (int j = 0; j < faces; ++j) {
    // The raw box becomes history entry 0.
    const Box raw{cur->pos_x0[j], cur->pos_y0[j], cur->pos_x1[j], cur->pos_y1[j]};
    cur->realpos_x0[j][0] = cur->pos_x0[j];
    cur->realpos_y0[j][0] = cur->pos_y0[j];
    cur->realpos_x1[j][0] = cur->pos_x1[j];
    cur->realpos_y1[j][0] = cur->pos_y1[j];

    const int p = curToPrev != nullptr ? curToPrev[j] : -1;
    if (p < 0 || p >= FACEDETECT_FACE_SLOTS) {
      if (box_mode == 0) {
        // Unmatched: a square of the width, centred vertically.
        const int64_t w = raw.x1 - raw.x0;
        // For example, y0 100, y1 140 and w 60 give y0 90 and y1 150.
        cur->pos_y0[j] = SaturatingCast<int32_t>((raw.y0 + raw.y1 - w) >> 1);
        cur->pos_y1[j] = SaturatingCast<int32_t>((raw.y0 + raw.y1 + w) >> 1);
      }
      continue;
    }
    cur->id[j] = prev->id[p];
    if (prev->face_size[p] > cur->face_size[j]) cur->face_size[j] = prev->face_size[p];

    int n = 0;
    // n counts entries with a non-zero x1, and the first n entries are then used.
    for (int k = 0; k < history; ++k) n += prev->realpos_x1[p][k] != 0 ? 1 : 0;

    // Averages over the raw box and the history boxes that overlap enough.
    int64_t sw = raw.x1 - raw.x0;
    int64_t sh = raw.y1 - raw.y0;
    // The aspect is height over width in 32nds.
    int64_t sa = sw != 0 ? SaturatingMultiply<int64_t>(sh, 32) / sw : 0;
    int64_t sx = raw.x0 + raw.x1;
    int64_t sy = raw.y0 + raw.y1;
    int64_t t = 1;
    for (int k = 0; k < n; ++k) {
      const Box h = HistoryBox(prev, p, k);
      // With MomentumLevel 2 or more, each history box is compared with the one before it, and the
      // first failure ends the run. Otherwise each is compared with the raw box.
      const Box r = (MomentumLevel < 2 || k == 0) ? raw : HistoryBox(prev, p, k - 1);
      const int64_t ow = std::min(h.x1, r.x1) - std::max(h.x0, r.x0);
      const int64_t oh = std::min(h.y1, r.y1) - std::max(h.y0, r.y0);
      int64_t inter = ow < 0 || oh < 0 ? 0 : SaturatingMultiply<int64_t>(ow, oh);
      const int64_t uni = SaturatingAdd<int64_t>(
          SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(h.x1 - h.x0, h.y1 - h.y0),
                                 SaturatingMultiply<int64_t>(r.x1 - r.x0, r.y1 - r.y0)),
          -inter);
      // A union below 8 is flagged, and inter 0 keeps the box out of the average.
      if (uni < 8) {
        FdAssertError();
        inter = 0;
      }
      // The test is intersection over union above SmoothWeight/16; SmoothWeight 8 needs more than
      // half.
      if (SaturatingMultiply<int64_t>(2, inter) > SaturatingMultiply<int64_t>(SmoothWeight, uni >> 3)) {
        const int64_t hw = h.x1 - h.x0;
        sw += hw;
        sx += h.x0 + h.x1;
        sy += h.y0 + h.y1;
        if (box_mode == 3) {
          sa = SaturatingAdd<int64_t>(sa, hw != 0 ? SaturatingMultiply<int64_t>(h.y1 - h.y0, 32) / hw : 0);
        } else {
          sh += h.y1 - h.y0;
        }
        ++t;
      } else if (MomentumLevel >= 2) {
        break;
      }
    }
    int64_t W = sw / t;
    // In mode 3 the height is the mean aspect times the width, shifted back from 32nds.
    int64_t H = box_mode == 3 ? SaturatingMultiply<int64_t>(sa / t, W) >> 5 : sh / t;
    int64_t CX = sx / t;
    int64_t CY = sy / t;

    const Box P{prev->pos_x0[p], prev->pos_y0[p], prev->pos_x1[p], prev->pos_y1[p]};
    const int64_t prev_w = P.x1 - P.x0, prev_h = P.y1 - P.y0;
    if (box_mode != 1 && MomentumLevel < 4) {
      // Follow the previous frame's motion where the change is small.
      const int64_t mx = prev->motion[p][0], my = prev->motion[p][1];
      const int64_t mw = prev->motion[p][2], mh = prev->motion[p][3];
      int64_t cxx, cxy, cyy, sww, swh, shh;
      Projection(mx, my, &cxx, &cxy, &cyy);
      Projection(mw, mh, &sww, &swh, &shh);
      const int64_t ux = CX - (P.x0 + P.x1), uy = CY - (P.y0 + P.y1);
      // Centre changes are doubled values. A change above prev_w >> (RoundXYPercent-1) counts
      // whole; a smaller one counts only as momentum.
      const int64_t limit = RoundXYPercent >= 1 ? ShiftRight(prev_w, RoundXYPercent - 1) : 0;
      Split sx_, sy_;
      SplitPair(ux, uy, FdAbs64(ux) > limit, FdAbs64(uy) > limit, mx, my, joint_centre, &sx_, &sy_);
      const int64_t rw = W - prev_w, rh = H - prev_h;
      Split sw_, sh_;
      SplitPair(rw, rh, FdAbs64(rw) > ShiftRight(prev_w, RoundSZPercent), FdAbs64(rh) > ShiftRight(prev_h, RoundSZPercent),
                mw, mh, joint_size, &sw_, &sh_);
      // Momentum is projected on the previous motion. For example, motion (3,4) and momentum (6,0)
      // add (2*6)>>3 = 1 to CX and (3*6)>>3 = 2 to CY.
      CX = P.x0 + P.x1 + sx_.whole + ((cxx * sx_.momentum + cxy * sy_.momentum) >> 3);
      CY = P.y0 + P.y1 + sy_.whole + ((cxy * sx_.momentum + cyy * sy_.momentum) >> 3);
      if (box_mode == 2) {
        H = prev_h + sh_.whole + ((swh * sw_.momentum + shh * sh_.momentum) >> 3);
        W = prev_w + sw_.whole + ((sww * sw_.momentum + swh * sh_.momentum) >> 3);
      } else if (box_mode == 0) {
        W = prev_w + sw_.whole + sw_.momentum;
        H = W;
      } else {
        W = prev_w + sw_.whole + sw_.momentum;
        H = prev_h + sh_.whole + sh_.momentum;
      }
    }

    // Blend the doubled smoothed box with the raw box into the face box.
    const int64_t doubled[4] = {CX - W, CY - H, CX + W, CY + H};
    const int64_t raws[4] = {raw.x0, raw.y0, raw.x1, raw.y1};
    int32_t out[4];
    // CX±W are the corners doubled. SmoothLevel 8 or above gives the smoothed box alone and 0 the
    // raw box; 4 gives half of each.
    for (int e = 0; e < 4; ++e) {
      out[e] = SaturatingCast<int32_t>(
          SmoothLevel > 8
              ? doubled[e] >> 1
              : SaturatingAdd<int64_t>(
                    SaturatingMultiply<int64_t>(SmoothLevel, doubled[e]),
                    SaturatingMultiply<int64_t>(16 - 2 * static_cast<int64_t>(SmoothLevel), raws[e])) >>
                    4);
    }
    cur->pos_x0[j] = out[0];
    cur->pos_y0[j] = out[1];
    cur->pos_x1[j] = out[2];
    cur->pos_y1[j] = out[3];
    // Motion is stored as a doubled-centre change and a size change against the previous box; the
    // next frame reads it as prev->motion.
    cur->motion[j][0] = SaturatingCast<int32_t>(static_cast<int64_t>(out[0]) + out[2] - P.x0 - P.x1);
    cur->motion[j][1] = SaturatingCast<int32_t>(static_cast<int64_t>(out[1]) + out[3] - P.y0 - P.y1);
    cur->motion[j][2] = SaturatingCast<int32_t>(static_cast<int64_t>(out[2]) - out[0] - prev_w);
    cur->motion[j][3] = SaturatingCast<int32_t>(static_cast<int64_t>(out[3]) - out[1] - prev_h);
    // History moves back one entry and the oldest entry is dropped.
    for (int k = 1; k < history; ++k) {
      cur->realpos_x0[j][k] = prev->realpos_x0[p][k - 1];
      cur->realpos_y0[j][k] = prev->realpos_y0[p][k - 1];
      cur->realpos_x1[j][k] = prev->realpos_x1[p][k - 1];
      cur->realpos_y1[j][k] = prev->realpos_y1[p][k - 1];
    }
  }
  return cur->face_num;
}
