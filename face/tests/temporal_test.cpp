// Temporal face matching and box smoothing over consecutive face lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "app/sw_fd_main.h"
#include "facedetect.h"

static_assert(std::is_trivially_copyable<FACEDETECT_FACEINFO>::value, "the face list is copied with a byte copy");
static_assert(std::is_standard_layout<FACEDETECT_FACEINFO>::value, "the face list is a plain record");

namespace {

struct Box {
  int32_t x0, y0, x1, y1;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::unique_ptr<FACEDETECT_FACEINFO> EmptyList() {
  auto l = std::make_unique<FACEDETECT_FACEINFO>();
  std::memset(l.get(), 0, sizeof(FACEDETECT_FACEINFO));
  return l;
}

int AddFace(FACEDETECT_FACEINFO* l, Box b) {
  const int i = l->face_num++;
  l->pos_x0[i] = b.x0;
  l->pos_y0[i] = b.y0;
  l->pos_x1[i] = b.x1;
  l->pos_y1[i] = b.y1;
  return i;
}

Box BoxOf(const FACEDETECT_FACEINFO* l, int i) { return {l->pos_x0[i], l->pos_y0[i], l->pos_x1[i], l->pos_y1[i]}; }

void SetHistory(FACEDETECT_FACEINFO* l, int i, int k, Box b) {
  l->realpos_x0[i][k] = b.x0;
  l->realpos_y0[i][k] = b.y0;
  l->realpos_x1[i][k] = b.x1;
  l->realpos_y1[i][k] = b.y1;
}

Box History(const FACEDETECT_FACEINFO* l, int i, int k) {
  return {l->realpos_x0[i][k], l->realpos_y0[i][k], l->realpos_x1[i][k], l->realpos_y1[i][k]};
}

int Match(FACEDETECT_FACEINFO* a, FACEDETECT_FACEINFO* b, int* aToB, int* bToA) {
  for (int k = 0; k < 15; ++k) aToB[k] = bToA[k] = -1;
  return SwFdMain::TemporalMatching(a, b, aToB, bToA, 0);
}

TEST(TemporalMatching, PairsAtTheCostLimitButNotBeyond) {
  // Width 640 eighth pixels: s = 81; a doubled centre offset of 2898 costs
  // 8398404 / 81 / 81 = 1280, one of 2900 costs 1281.
  auto a = EmptyList(), b = EmptyList();
  AddFace(a.get(), {0, 0, 640, 640});
  AddFace(b.get(), {0, 0, 640, 640});
  int aToB[15], bToA[15];
  EXPECT_EQ(Match(a.get(), b.get(), aToB, bToA), 0);
  EXPECT_EQ(aToB[0], 0);
  EXPECT_EQ(bToA[0], 0);
  b->pos_x0[0] = b->pos_x0[0] + 1449;
  b->pos_x1[0] = b->pos_x1[0] + 1449;
  EXPECT_EQ(Match(a.get(), b.get(), aToB, bToA), 0);
  EXPECT_EQ(aToB[0], 0);
  b->pos_x0[0] += 1;
  b->pos_x1[0] += 1;
  EXPECT_EQ(Match(a.get(), b.get(), aToB, bToA), 1);
  EXPECT_EQ(aToB[0], -1);
  EXPECT_EQ(bToA[0], -1);
}

TEST(TemporalMatching, EqualCostsGoToTheLowerIndexAndLeftoversAreReported) {
  auto a = EmptyList(), b = EmptyList();
  AddFace(a.get(), {0, 0, 160, 160});
  AddFace(a.get(), {32, 0, 192, 160});
  AddFace(b.get(), {16, 0, 176, 160});  // equally far from both faces of a
  int aToB[15], bToA[15];
  EXPECT_EQ(Match(a.get(), b.get(), aToB, bToA), 1);  // a has more faces than b
  EXPECT_EQ(aToB[0], 0);
  EXPECT_EQ(aToB[1], -1);
  EXPECT_EQ(bToA[0], 0);
}

TEST(GreedyAssign, StopsAtTheFirstCostAboveTheLimit) {
  int cost[15][15] = {};
  cost[0][0] = 5;
  cost[0][1] = 1;
  cost[1][0] = 2;
  cost[1][1] = 9;
  int r2c[15], c2r[15];
  for (int k = 0; k < 15; ++k) r2c[k] = c2r[k] = -1;
  EXPECT_EQ(SwFdMain::greedyassignf_solve(r2c, c2r, 2, 2, cost, 10), 2);
  EXPECT_EQ(r2c[0], 1);
  EXPECT_EQ(r2c[1], 0);
  for (int k = 0; k < 15; ++k) r2c[k] = c2r[k] = -1;
  EXPECT_EQ(SwFdMain::greedyassignf_solve(r2c, c2r, 2, 2, cost, 1), 2);  // the second pair costs 2
  EXPECT_EQ(r2c[0], 1);
  EXPECT_EQ(r2c[1], -1);
}

// Smoothing parameters as the detection object derives them for SmoothLevel
// 4 (weight 9, three history entries) and momentum level 0 (percents 4, 2).
struct Params {
  unsigned char mode = 1;
  int xy = 4, sz = 2, weight = 9, level = 4, momentum = 0, history = 3;
};

int Smooth(FACEDETECT_FACEINFO* prev, FACEDETECT_FACEINFO* cur, int* curToPrev, const Params& p) {
  return SwFdMain::TemporalSmoothing(p.mode, 0, prev, cur, curToPrev, p.xy, p.sz, p.weight, p.level, p.momentum,
                                     p.history);
}

TEST(TemporalSmoothing, MatchedFaceIsAveragedWithItsHistoryAndBlendedWithTheRawBox) {
  auto prev = EmptyList(), cur = EmptyList();
  const int p = AddFace(prev.get(), {800, 400, 1440, 1040});
  prev->id[p] = 7;
  prev->face_size[p] = 640;
  SetHistory(prev.get(), p, 0, {792, 400, 1432, 1040});
  SetHistory(prev.get(), p, 1, {784, 400, 1424, 1040});
  const int j = AddFace(cur.get(), {808, 400, 1448, 1040});
  cur->face_size[j] = 600;
  int curToPrev[15] = {0};
  EXPECT_EQ(Smooth(prev.get(), cur.get(), curToPrev, Params()), 1);
  // Both history boxes overlap the raw box enough: centre (2256 + 2224 +
  // 2208) / 3 = 2229, width 640; blended half and half with the raw box
  // into the face box.  The raw box becomes history entry 0.
  EXPECT_EQ(BoxOf(cur.get(), j), (Box{801, 400, 1441, 1040}));
  EXPECT_EQ(cur->id[j], 7);
  EXPECT_EQ(cur->face_size[j], 640);
  EXPECT_EQ(cur->motion[j][0], 2);
  EXPECT_EQ(cur->motion[j][2], 0);
  EXPECT_EQ(History(cur.get(), j, 0), (Box{808, 400, 1448, 1040}));
  EXPECT_EQ(History(cur.get(), j, 1), (Box{792, 400, 1432, 1040}));
  EXPECT_EQ(History(cur.get(), j, 2), (Box{784, 400, 1424, 1040}));
}

TEST(TemporalSmoothing, SmoothLevelEightKeepsTheSmoothedBoxAndZeroTheRawOne) {
  for (int level : {0, 8}) {
    auto prev = EmptyList(), cur = EmptyList();
    AddFace(prev.get(), {800, 400, 1440, 1040});
    SetHistory(prev.get(), 0, 0, {792, 400, 1432, 1040});
    SetHistory(prev.get(), 0, 1, {784, 400, 1424, 1040});
    AddFace(cur.get(), {808, 400, 1448, 1040});
    int curToPrev[15] = {0};
    Params params;
    params.level = level;
    Smooth(prev.get(), cur.get(), curToPrev, params);
    // Smoothed: centre 2229, half width 640 -> (2229 - 640) / 2 = 794.
    EXPECT_EQ(BoxOf(cur.get(), 0), level == 8 ? (Box{794, 400, 1434, 1040}) : (Box{808, 400, 1448, 1040}));
    EXPECT_EQ(History(cur.get(), 0, 0), (Box{808, 400, 1448, 1040}));
  }
}

TEST(TemporalSmoothing, MomentumProjectsSmallMovesOnThePreviousDirection) {
  // Box mode 0, no history: the raw box moved 24 to the right of the
  // previous face box; the previous motion ran diagonally (16, 16), so the
  // small move is projected on it.  The previous face's history entry 0 (its
  // raw box) plays no part.
  auto prev = EmptyList(), cur = EmptyList();
  AddFace(prev.get(), {0, 0, 640, 640});
  SetHistory(prev.get(), 0, 0, {40, 40, 680, 680});
  prev->motion[0][0] = 16;
  prev->motion[0][1] = 16;
  AddFace(cur.get(), {24, 0, 664, 640});
  int curToPrev[15] = {0};
  Params params;
  params.mode = 0;
  params.level = 9;
  params.history = 0;
  Smooth(prev.get(), cur.get(), curToPrev, params);
  EXPECT_EQ(BoxOf(cur.get(), 0), (Box{12, 12, 652, 652}));
  EXPECT_EQ(History(cur.get(), 0, 0), (Box{24, 0, 664, 640}));
  EXPECT_EQ(cur->motion[0][0], 24);
  EXPECT_EQ(cur->motion[0][1], 24);

  // A move larger than width >> 3 is followed as it is.
  auto cur2 = EmptyList();
  AddFace(cur2.get(), {200, 0, 840, 640});
  Smooth(prev.get(), cur2.get(), curToPrev, params);
  EXPECT_EQ(BoxOf(cur2.get(), 0), (Box{200, 0, 840, 640}));
}

TEST(TemporalSmoothing, UnmatchedFacesAreSquaredOnlyInBoxModeZero) {
  auto prev = EmptyList();
  for (unsigned char mode : {0, 1, 2, 3}) {
    auto cur = EmptyList();
    AddFace(cur.get(), {100, 100, 300, 500});
    SetHistory(cur.get(), 0, 1, {90, 90, 290, 490});
    cur->motion[0][0] = 5;
    int curToPrev[15];
    for (int& v : curToPrev) v = -1;
    Params params;
    params.mode = mode;
    Smooth(prev.get(), cur.get(), curToPrev, params);
    EXPECT_EQ(BoxOf(cur.get(), 0), mode == 0 ? (Box{100, 200, 300, 400}) : (Box{100, 100, 300, 500}));
    // Apart from history entry 0 (the raw box) nothing else changes.
    EXPECT_EQ(History(cur.get(), 0, 0), (Box{100, 100, 300, 500}));
    EXPECT_EQ(History(cur.get(), 0, 1), (Box{90, 90, 290, 490}));
    EXPECT_EQ(cur->motion[0][0], 5);
  }
}

TEST(TemporalSmoothing, AveragingOnlyModeStillRecordsTheMotion) {
  // Box mode 1: the motion step is skipped (the previous motion of 50 would
  // project the small vertical move away), the motion words still record
  // the change against the previous face box.
  auto prev = EmptyList(), cur = EmptyList();
  AddFace(prev.get(), {0, 0, 400, 400});
  prev->motion[0][0] = 50;
  AddFace(cur.get(), {40, 8, 440, 416});
  int curToPrev[15] = {0};
  Params params;
  params.level = 9;
  params.history = 0;
  Smooth(prev.get(), cur.get(), curToPrev, params);
  EXPECT_EQ(BoxOf(cur.get(), 0), (Box{40, 8, 440, 416}));
  EXPECT_EQ(cur->motion[0][0], 80);
  EXPECT_EQ(cur->motion[0][1], 24);
  EXPECT_EQ(cur->motion[0][3], 8);
}

TEST(TemporalSmoothing, ASmoothlyMovingFaceKeepsItsIdentityAndTrailsTheRawBox) {
  // Two faces; the first moves 8 eighth pixels to the right per frame, the
  // second stands still.  Frame by frame: match, then smooth; the list
  // carried to the next frame keeps the smoothed boxes, its histories the
  // raw ones.
  auto last = EmptyList();
  AddFace(last.get(), {800, 400, 1440, 1040});
  AddFace(last.get(), {3000, 400, 3640, 1040});
  last->id[0] = 1;
  last->id[1] = 2;
  SetHistory(last.get(), 0, 0, {800, 400, 1440, 1040});
  SetHistory(last.get(), 1, 0, {3000, 400, 3640, 1040});
  for (int frame = 1; frame <= 6; ++frame) {
    auto cur = EmptyList();
    // Detected in the opposite order.
    AddFace(cur.get(), {3000, 400, 3640, 1040});
    const int32_t x = 800 + 8 * frame;
    AddFace(cur.get(), {x, 400, x + 640, 1040});
    int lastToCur[15], curToLast[15];
    EXPECT_EQ(Match(last.get(), cur.get(), lastToCur, curToLast), 0);
    Smooth(last.get(), cur.get(), curToLast, Params());
    EXPECT_EQ(cur->id[0], 2) << frame;
    EXPECT_EQ(cur->id[1], 1) << frame;
    EXPECT_EQ(BoxOf(cur.get(), 0), (Box{3000, 400, 3640, 1040}));
    // The smoothed box lags the raw one but keeps the face's size.
    const Box moved = BoxOf(cur.get(), 1);
    EXPECT_LT(moved.x0, x) << frame;
    EXPECT_GT(moved.x0, x - 16) << frame;
    EXPECT_EQ(moved.x1 - moved.x0, 640) << frame;
    for (int k = 0; k < 3 && k <= frame; ++k) {
      EXPECT_EQ(History(cur.get(), 1, k), (Box{x - 8 * k, 400, x - 8 * k + 640, 1040})) << frame << " " << k;
    }
    last = std::move(cur);
  }
}

}  // namespace
