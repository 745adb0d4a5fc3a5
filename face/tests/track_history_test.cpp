// Face track history: box rings, smoothing weights, attachment of each
// frame's faces to trajectories, reset and capacity bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "facedetect.h"

// Comparison and printing of boxes (found by argument lookup in the
// global namespace, where the box type lives).
static bool operator==(const TrackingBBox& a, const TrackingBBox& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
static std::ostream& operator<<(std::ostream& os, const TrackingBBox& b) {
  return os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}

namespace {

TrackingBBox Smoothed(TrackingTrajectory& t) {
  TrackingBBox b{-1, -1, -1, -1};
  t.get_smoothed(&b);
  return b;
}

std::unique_ptr<TrackingTrajectory> Ring(int capacity) {
  auto t = std::make_unique<TrackingTrajectory>();
  t->reset(capacity);
  return t;
}

// Weighted box of the given rows, as written out: newest first.
int32_t Weighted(const std::vector<int32_t>& w, const std::vector<int32_t>& v) {
  int64_t s = 0;
  for (size_t k = 0; k < w.size(); ++k) s += static_cast<int64_t>(w[k]) * v[k];
  return static_cast<int32_t>((s + 512) / 1024);
}

TEST(TrackingTrajectory, GivenWeightRowsOnFullRings) {
  const std::vector<std::vector<int32_t>> rows = {
      {1024, 0}, {854, 341, -171}, {717, 410, 102, -205}, {614, 410, 205, 0, -205}};
  for (const auto& row : rows) {
    const int n = static_cast<int>(row.size());
    auto t = Ring(n);
    std::vector<int32_t> x0, y0, x1, y1;  // newest first
    for (int k = 0; k < n; ++k) {
      const TrackingBBox b{100 + 13 * k * k, 50 - 7 * k, 300 + 5 * k, 260 + (k % 2) * 40};
      t->push(b);
      x0.insert(x0.begin(), b.x0);
      y0.insert(y0.begin(), b.y0);
      x1.insert(x1.begin(), b.x1);
      y1.insert(y1.begin(), b.y1);
    }
    const TrackingBBox s = Smoothed(*t);
    EXPECT_EQ(s.x0, Weighted(row, x0)) << "N " << n;
    EXPECT_EQ(s.y0, Weighted(row, y0)) << "N " << n;
    EXPECT_EQ(s.x1, Weighted(row, x1)) << "N " << n;
    EXPECT_EQ(s.y1, Weighted(row, y1)) << "N " << n;
  }
}

TEST(TrackingTrajectory, MissingOlderBoxesCountAsTheOldest) {
  // Capacity 3, two boxes: newest 854, older 341 and -171 (the older again).
  auto t = Ring(3);
  t->push({0, 0, 100, 100});
  t->push({30, 60, 90, 120});
  EXPECT_EQ(Smoothed(*t), (TrackingBBox{25, 50, 92, 117}));
}

TEST(TrackingTrajectory, SmoothedBoxFollowsAMovingBox) {
  // Capacity 5: the weights fit a straight line, so once the ring is full
  // a box moving at constant speed is followed exactly; before that the
  // missing boxes repeat the oldest and the box lags.
  auto t = Ring(5);
  int32_t lag_before = INT32_MAX;
  for (int f = 0; f < 12; ++f) {
    const TrackingBBox b{200 + 8 * f, 100 - 4 * f, 300 + 8 * f, 200 - 4 * f};
    t->push(b);
    const TrackingBBox s = Smoothed(*t);
    const int32_t lag = b.x0 - s.x0;
    if (f == 0) {
      EXPECT_EQ(s, b);  // one box: itself
      continue;
    }
    if (f >= 4) {
      EXPECT_EQ(s, b) << "frame " << f;
    } else {
      EXPECT_GT(lag, 0) << "frame " << f;
      EXPECT_LE(lag, lag_before) << "frame " << f;
      EXPECT_EQ(s.x1 - s.x0, 100);  // the size does not change
    }
    lag_before = lag;
  }
  // Two boxes: 614 on the newest, 410 + 205 + 0 - 205 on the older one.
  auto u = Ring(5);
  u->push({200, 0, 0, 0});
  u->push({208, 0, 0, 0});
  EXPECT_EQ(Smoothed(*u).x0, (614 * 208 + 410 * 200 + 512) / 1024);
}

TEST(TrackingTrajectory, EveryRowSumsToOneAndFitsALine) {
  for (int n = 2; n <= TRACKING_MAX_CAPACITY; ++n) {
    auto still = Ring(n);
    auto moving = Ring(n);
    for (int k = 0; k < n; ++k) {
      still->push({1000, 2000, 3000, 4000});
      moving->push({1000 + 16 * k, 0, 0, 0});
    }
    EXPECT_EQ(Smoothed(*still), (TrackingBBox{1000, 2000, 3000, 4000})) << "N " << n;
    // Each weight is rounded by at most half a unit: the line's value at the
    // newest box is missed by at most sum(k / 2) * 16 / 1024.
    const int32_t newest = 1000 + 16 * (n - 1);
    const int32_t bound = (n * (n - 1) / 4) * 16 / 1024 + 1;
    EXPECT_LE(std::abs(Smoothed(*moving).x0 - newest), bound) << "N " << n;
  }
}

TEST(TrackingTrajectory, RingDropsTheOldestWhenFull) {
  auto t = Ring(4);
  EXPECT_EQ(t->get_most_recent(), nullptr);
  EXPECT_EQ(Smoothed(*t), (TrackingBBox{0, 0, 0, 0}));
  for (int k = 0; k < 6; ++k) t->push({k, k, k, k});
  EXPECT_EQ(t->count, 4);
  EXPECT_EQ(t->tail, 1);  // slots 0 1 2 3 0 1
  EXPECT_EQ(t->head, 2);  // boxes 2 .. 5 held
  EXPECT_EQ(t->boxes[t->head].x0, 2);
  ASSERT_NE(t->get_most_recent(), nullptr);
  EXPECT_EQ(t->get_most_recent()->x0, 5);
  const int32_t expect = (717 * 5 + 410 * 4 + 102 * 3 - 205 * 2 + 512) / 1024;
  EXPECT_EQ(Smoothed(*t).x0, expect);
}

TEST(TrackingTrajectory, CapacityOneKeepsTheNewestBox) {
  auto t = Ring(1);
  t->push({1, 2, 3, 4});
  t->push({5, 6, 7, 8});
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(Smoothed(*t), (TrackingBBox{5, 6, 7, 8}));
}

TEST(TrackingTrajectory, CapacityOutsideTheWeightTableIsRefused) {
  camtest::LogCapture log;
  auto t = Ring(3);
  t->push({1, 1, 1, 1});
  for (int bad : {0, -1, TRACKING_MAX_CAPACITY + 1, TRACKING_MAX_BOXES, TRACKING_MAX_BOXES + 1}) {
    t->reset(bad);
    EXPECT_EQ(t->capacity, 3) << bad;
    EXPECT_EQ(t->count, 1) << bad;
  }
  EXPECT_EQ(log.Count("refused", 'E'), 5u);
  t->reset(TRACKING_MAX_CAPACITY);
  EXPECT_EQ(t->capacity, TRACKING_MAX_CAPACITY);
  EXPECT_EQ(t->count, 0);
  // A fresh trajectory is an empty ring of one box.
  TrackingTrajectory fresh;
  EXPECT_EQ(fresh.count, 0);
  EXPECT_EQ(fresh.capacity, 1);
  EXPECT_EQ(fresh.get_most_recent(), nullptr);
}

TEST(TrackingTrajectory, CorruptedRingFieldsAreNotFollowed) {
  camtest::LogCapture log;
  auto t = Ring(4);
  t->push({1, 1, 1, 1});
  t->capacity = 600;  // beyond the ring and the weights
  t->push({2, 2, 2, 2});
  EXPECT_EQ(Smoothed(*t), (TrackingBBox{0, 0, 0, 0}));
  EXPECT_EQ(t->get_most_recent(), nullptr);
  t->capacity = 4;
  t->tail = -3;
  EXPECT_EQ(t->get_most_recent(), nullptr);
  EXPECT_GE(log.Count("", 'E'), 2u);
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    faces = std::make_unique<FACEDETECT_FACEINFO>();
    std::memset(faces.get(), 0, sizeof(FACEDETECT_FACEINFO));
  }
  void TearDown() override {
    if (h != nullptr) h->destroyInstance();
  }
  void SetFaces(const std::vector<TrackingBBox>& boxes) {
    faces->face_num = static_cast<int32_t>(boxes.size());
    for (size_t k = 0; k < boxes.size() && k < FACEDETECT_FACE_SLOTS; ++k) {
      faces->pos_x0[k] = boxes[k].x0;
      faces->pos_y0[k] = boxes[k].y0;
      faces->pos_x1[k] = boxes[k].x1;
      faces->pos_y1[k] = boxes[k].y1;
    }
  }
  TrackingTrajectory& TrackOf(int k) { return h->tracks[h->slot[k]]; }
  // The box `back` frames before the newest of face k's trajectory.
  TrackingBBox Older(int k, int back) {
    TrackingTrajectory& t = TrackOf(k);
    int s = t.tail - back;
    while (s < 0) s += t.capacity;
    return t.boxes[s];
  }
  bool SlotsArePermutation() const {
    bool seen[FACEDETECT_MAX_FACE_NUM] = {};
    for (int k = 0; k < FACEDETECT_MAX_FACE_NUM; ++k) {
      if (h->slot[k] < 0 || h->slot[k] >= FACEDETECT_MAX_FACE_NUM || seen[h->slot[k]]) return false;
      seen[h->slot[k]] = true;
    }
    return true;
  }

  std::unique_ptr<FACEDETECT_FACEINFO> faces;
  TrackingHistory* h = nullptr;
};

TEST_F(History, CapacityBounds) {
  camtest::LogCapture log;
  for (int small : {-5, 0, 1}) {
    TrackingHistory* x = TrackingHistory::getInstance(small);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->capacity, 1);
    EXPECT_EQ(x->active, 0);
    x->destroyInstance();
  }
  EXPECT_EQ(TrackingHistory::getInstance(TRACKING_MAX_CAPACITY + 1), nullptr);
  EXPECT_EQ(TrackingHistory::getInstance(100000), nullptr);
  EXPECT_TRUE(log.Contains("refused", 'E'));
  // On given storage the capacity falls back to one box.
  auto storage = std::make_unique<TrackingHistory>(TRACKING_MAX_CAPACITY + 1);
  EXPECT_EQ(storage->capacity, 1);

  h = TrackingHistory::getInstance(TRACKING_MAX_CAPACITY);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->capacity, TRACKING_MAX_CAPACITY);
  for (int k = 0; k < FACEDETECT_MAX_FACE_NUM; ++k) EXPECT_EQ(h->slot[k], k);
  SetFaces({{0, 0, 80, 80}});
  h->update(*faces);
  log.Clear();
  for (int bad : {0, -1, TRACKING_MAX_CAPACITY + 1}) {
    h->reset(bad);
    EXPECT_EQ(h->capacity, TRACKING_MAX_CAPACITY) << bad;
    EXPECT_EQ(h->active, 1) << bad;  // refused: nothing forgotten either
  }
  EXPECT_EQ(log.Count("refused", 'E'), 3u);
}

TEST_F(History, ResetForgetsFacesAndSetsTheNewCapacity) {
  h = TrackingHistory::getInstance(8);
  SetFaces({{0, 0, 80, 80}, {200, 0, 280, 80}});
  h->update(*faces);
  SetFaces({{196, 0, 276, 80}, {8, 0, 88, 80}});  // swapped order, both moved a little
  h->update(*faces);
  ASSERT_NE(h->slot[0], 0);  // the slot map was permuted
  h->reset(3);
  EXPECT_EQ(h->active, 0);
  EXPECT_EQ(h->capacity, 3);
  for (int k = 0; k < FACEDETECT_MAX_FACE_NUM; ++k) EXPECT_EQ(h->slot[k], k);
  // The next face starts a fresh trajectory of the new capacity.
  SetFaces({{8, 0, 88, 80}});
  h->update(*faces);
  EXPECT_EQ(TrackOf(0).count, 1);
  EXPECT_EQ(TrackOf(0).capacity, 3);
}

TEST_F(History, FacesFollowTheirOwnTrajectoriesWhenTheListOrderChanges) {
  h = TrackingHistory::getInstance(10);
  SetFaces({{0, 0, 80, 80}, {400, 0, 480, 80}});
  h->update(*faces);
  SetFaces({{404, 4, 484, 84}, {6, 2, 86, 82}});
  h->update(*faces);
  EXPECT_EQ(h->active, 2);
  EXPECT_TRUE(SlotsArePermutation());
  ASSERT_EQ(TrackOf(0).count, 2);
  ASSERT_EQ(TrackOf(1).count, 2);
  EXPECT_EQ(Older(0, 1), (TrackingBBox{400, 0, 480, 80}));
  EXPECT_EQ(Older(1, 1), (TrackingBBox{0, 0, 80, 80}));
  EXPECT_EQ(Older(0, 0), (TrackingBBox{404, 4, 484, 84}));
  // A third frame with the first face gone: the survivor keeps its history.
  SetFaces({{10, 4, 90, 84}});
  h->update(*faces);
  EXPECT_EQ(TrackOf(0).count, 3);
  EXPECT_EQ(Older(0, 2), (TrackingBBox{0, 0, 80, 80}));
}

TEST_F(History, ContinuationLimits) {
  struct Case {
    std::vector<TrackingBBox> first, second;
    std::vector<int> counts;  // boxes of each face's trajectory after the second frame
  };
  const Case cases[] = {
      // One face: moved less than twice its width, width +40 %: continues.
      {{{0, 0, 100, 100}}, {{150, 0, 290, 100}}, {2}},
      // One face moved twice its width: a fresh trajectory.
      {{{0, 0, 100, 100}}, {{200, 0, 300, 100}}, {1}},
      // Two faces: the first moved less than half its width, width change
      // 29 % of the new width: continues; the second's width change is 43 %
      // of its new width: fresh.
      {{{0, 0, 100, 100}, {500, 0, 600, 100}}, {{10, 0, 139, 100}, {515, 0, 585, 100}}, {2, 1}},
      // Two faces: moved half the width: fresh.
      {{{0, 0, 100, 100}, {500, 0, 600, 100}}, {{50, 0, 150, 100}, {500, 0, 600, 100}}, {1, 2}},
      // A face of zero width never continues (and divides by nothing).
      {{{0, 0, 0, 100}, {500, 0, 600, 100}}, {{0, 0, 0, 100}, {500, 0, 600, 100}}, {1, 2}},
  };
  for (const Case& c : cases) {
    h = TrackingHistory::getInstance(6);
    SetFaces(c.first);
    h->update(*faces);
    SetFaces(c.second);
    h->update(*faces);
    for (size_t k = 0; k < c.counts.size(); ++k) {
      EXPECT_EQ(TrackOf(static_cast<int>(k)).count, c.counts[k]) << "case " << (&c - cases) << " face " << k;
    }
    EXPECT_TRUE(SlotsArePermutation());
    h->destroyInstance();
    h = nullptr;
  }
}

TEST_F(History, EmptyListResetsEveryTrajectory) {
  h = TrackingHistory::getInstance(4);
  SetFaces({{0, 0, 80, 80}, {200, 0, 280, 80}});
  h->update(*faces);
  h->update(*faces);
  SetFaces({});
  h->update(*faces);
  EXPECT_EQ(h->active, 0);
  for (const TrackingTrajectory& t : h->tracks) {
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.capacity, 4);
  }
}

TEST_F(History, FullListAndBadCountsStayInsideTheTables) {
  camtest::LogCapture log;
  h = TrackingHistory::getInstance(5);
  std::vector<TrackingBBox> many;
  for (int k = 0; k < 15; ++k) many.push_back({k * 100, 0, k * 100 + 60, 60});
  for (int f = 0; f < 3; ++f) {
    SetFaces(many);
    h->update(*faces);
  }
  EXPECT_EQ(h->active, 15);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(TrackOf(k).count, 3) << k;
  faces->face_num = 40;
  h->update(*faces);
  EXPECT_EQ(h->active, 15);
  faces->face_num = -2;
  h->update(*faces);
  EXPECT_EQ(h->active, 0);
  EXPECT_EQ(log.Count("face count", 'E'), 2u);
  // A corrupted slot map is rebuilt rather than followed.
  h->slot[3] = 99;
  SetFaces({{0, 0, 60, 60}});
  h->update(*faces);
  EXPECT_TRUE(SlotsArePermutation());
  EXPECT_TRUE(log.Contains("corrupted", 'E'));
}

}  // namespace
