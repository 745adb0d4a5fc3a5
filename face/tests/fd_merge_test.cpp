// Candidate merging: clustering, hardware merge, suppression, threshold
// filter and the descending sort.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/fd_core.h"

namespace {

struct Box {
  int32_t x1, y1, x2, y2;
  bool operator==(const Box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = FdCore::getInstance(kFdDrvSoftware);
    cal = core->FdCoreGetCalData();
    prev = std::make_unique<FD_RESULT_STRUCT>();
    std::memset(prev.get(), 0, sizeof(FD_RESULT_STRUCT));
  }
  void TearDown() override { core->destroyInstance(); }

  // Appends a live candidate whose pre-merge box is its box.
  int Add(Box b, int32_t cv, uint8_t frame = 1) {
    const int i = n++;
    cal->valid[i] = 1;
    cal->x1[i] = cal->orig_x1[i] = b.x1;
    cal->y1[i] = cal->orig_y1[i] = b.y1;
    cal->x2[i] = cal->orig_x2[i] = b.x2;
    cal->y2[i] = cal->orig_y2[i] = b.y2;
    cal->cv[i] = cv;
    cal->featureidx[i] = frame;
    cal->level[i] = 9;
    return i;
  }
  Box BoxOf(int i) const { return {cal->x1[i], cal->y1[i], cal->x2[i], cal->y2[i]}; }
  Box OrigOf(int i) const { return {cal->orig_x1[i], cal->orig_y1[i], cal->orig_x2[i], cal->orig_y2[i]}; }
  int Live() const {
    int m = 0;
    for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) m += cal->valid[i] != 0 ? 1 : 0;
    return m;
  }
  void Cluster() { core->MergeResult35(cal, FD_CAL_SLOT_NUM, counts); }

  FdCore* core = nullptr;
  fd_cal_struct* cal = nullptr;
  std::unique_ptr<FD_RESULT_STRUCT> prev;
  uint16_t counts[FD_CAL_SLOT_NUM] = {};
  int n = 0;
};

TEST_F(MergeTest, OverlappingCandidatesMergeIntoOneWeightedBox) {
  Add({0, 0, 20, 20}, 32);  // weight 2
  Add({4, 4, 24, 24}, 64);  // weight 3; 16 x 16 overlap: 0.64 of the smaller box
  Cluster();
  ASSERT_EQ(Live(), 1);
  EXPECT_EQ(BoxOf(0), (Box{2, 2, 22, 22}));  // (2 * 0 + 3 * 4) / 5 = 2.4, (2 * 20 + 3 * 24) / 5 = 22.4
  EXPECT_EQ(OrigOf(0), (Box{4, 4, 24, 24}));  // the best member's box
  EXPECT_EQ(cal->cv[0], 64);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(cal->level[0], 9);  // narrower than the smallest face size: level kept
  EXPECT_EQ(BoxOf(1), (Box{0, 0, 0, 0}));
  EXPECT_EQ(OrigOf(1), (Box{0, 0, 0, 0}));
}

TEST_F(MergeTest, OverlapOfExactlySixTenthsDoesNotMerge) {
  Add({0, 0, 20, 20}, 32);
  Add({5, 4, 25, 24}, 64);  // 15 x 16 = 0.6 of 400
  Cluster();
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 1);
}

TEST_F(MergeTest, BoxInsideALargerOneSharingAnEdgeMerges) {
  Add({0, 0, 10, 10}, 0);
  Add({0, 0, 20, 20}, 0);
  Cluster();
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(BoxOf(0), (Box{0, 0, 15, 15}));
}

TEST_F(MergeTest, FrameVoteAndLevelOfTheMergedFace) {
  Add({100, 100, 130, 130}, 0, 6);
  Add({101, 100, 131, 130}, 0, 4);
  Add({100, 101, 130, 131}, 0, 4);
  Add({200, 100, 230, 130}, 0, 9);
  Add({201, 100, 231, 130}, 0, 2);  // tie between 9 and 2: the lower frame
  Cluster();
  ASSERT_EQ(Live(), 2);
  EXPECT_EQ(cal->featureidx[0], 4);
  EXPECT_EQ(cal->featureidx[1], 2);
  EXPECT_EQ(cal->level[0], 1);  // width 30: face size 30 of level 1
  EXPECT_EQ(cal->track_type[0], 0);
}

TEST_F(MergeTest, SecondPassJoinsClustersWeightedByTheirCounts) {
  // Two clusters of pass 1 that overlap each other by more than 0.6 only
  // after averaging: a chain where the middle box was taken by the first.
  Add({0, 0, 20, 20}, 0);
  Add({4, 0, 24, 20}, 0);   // joins the first (0.8)
  Add({8, 0, 28, 20}, 0);   // 0.6 with the seed: not in pass 1
  Add({9, 0, 29, 20}, 0);   // joins the third
  Cluster();
  // Pass 1: {0,1} -> x 2..22 (count 2), {2,3} -> x 8..28 (8.5 and 28.5
  // truncated; count 2).  Pass 2: overlap 14/20 = 0.7 -> merged; the seed
  // weighs 1, the joined cluster 1 x its count 2.
  ASSERT_EQ(Live(), 1);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(BoxOf(0), (Box{6, 0, 26, 20}));  // (2 + 2 * 8) / 3, (22 + 2 * 28) / 3
}

TEST_F(MergeTest, NarrowTrailingWidthGroupIsPruned) {
  // Seed and one more of width 30 (weight 4 each), then three boxes of
  // width 20 (weight 1 each) inside the seed: the weighted mean width
  // 300 / 11 lies nearer 30, so the narrow group leaves the sums.
  Add({0, 0, 30, 30}, 96);
  Add({1, 0, 31, 30}, 96);
  Add({5, 5, 25, 25}, 0);
  Add({5, 5, 25, 25}, 0);
  Add({5, 5, 25, 25}, 0);
  Cluster();
  ASSERT_EQ(Live(), 1);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(BoxOf(0), (Box{0, 0, 30, 30}));  // (4 * 0 + 4 * 1) / 8 = 0.5, (4 * 30 + 4 * 31) / 8 = 30.5
}

TEST_F(MergeTest, HardwareClusterCarriesItsMemberCountInTheLastDigit) {
  for (int k = 0; k < 12; ++k) Add({50, 50, 90, 90}, k == 5 ? 4567 : 1000);
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, nullptr);
  ASSERT_EQ(Live(), 1);
  EXPECT_EQ(cal->cv[0], 4569);
  EXPECT_EQ(BoxOf(0), (Box{50, 50, 90, 90}));
}

TEST_F(MergeTest, HardwareCandidatesOfTheMirroredDetectorAreMirrored) {
  const int i = Add({10, 10, 40, 40}, 5000, 2);
  cal->model_idx[i] = 1;
  cal->rop[i] = 1;
  cal->rip[i] = 4;
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, nullptr);
  EXPECT_EQ(cal->featureidx[0], 3);
  EXPECT_EQ(cal->rip[0], 8);
  EXPECT_EQ(cal->rop[0], 2);
}

TEST_F(MergeTest, HardwareOutOfPlaneVote) {
  // Three profile votes against one frontal vote: fewer than eight times as
  // many, so the cluster stays frontal; with no frontal vote it is a profile.
  for (uint8_t rop : {2, 2, 2, 0}) {
    const int i = Add({10, 10, 40, 40}, 5000);
    cal->rop[i] = rop;
  }
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, nullptr);
  EXPECT_EQ(cal->rop[0], 0);
  n = 0;
  for (uint8_t rop : {2, 1, 2}) {
    const int i = Add({10, 10, 40, 40}, 5000);
    cal->rop[i] = rop;
  }
  cal->valid[3] = 0;
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, nullptr);
  EXPECT_EQ(cal->rop[0], 2);
}

TEST_F(MergeTest, WeakHardwareClusterNearAPreviousFaceIsRescued) {
  Add({100, 100, 140, 140}, 300);
  core->DisLimit = 4;
  core->DecreaseStep = 384;
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, prev.get());
  EXPECT_EQ(Live(), 0);  // no previous face
  n = 0;
  Add({100, 100, 140, 140}, 300);
  prev->face_num = 1;
  prev->x1[0] = 101;
  prev->y1[0] = 100;
  prev->x2[0] = 141;
  prev->y2[0] = 140;
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, prev.get());
  ASSERT_EQ(Live(), 1);
  EXPECT_EQ(cal->cv[0], 301);
  // A previous face too far away does not rescue.
  n = 0;
  Add({100, 100, 140, 140}, 300);
  prev->x1[0] = 130;
  prev->x2[0] = 170;
  core->MergeResult(cal, FD_CAL_SLOT_NUM, 1, 600, 1, 600, prev.get());
  EXPECT_EQ(Live(), 0);
}

TEST_F(MergeTest, IouInTenths) {
  EXPECT_EQ(FdCore::iou(0, 0, 10, 10, 0, 0, 10, 10), 10);
  EXPECT_EQ(FdCore::iou(0, 0, 10, 10, 5, 0, 15, 10), 3);
  EXPECT_EQ(FdCore::iou(0, 0, 10, 10, 20, 0, 30, 10), 0);
  EXPECT_EQ(FdCore::iou(0, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST(QSort, DescendingAndNotStable) {
  int key[4] = {1, 3, 3, 2};
  int index[4] = {0, 1, 2, 3};
  FdCore::QSort(key, index, 3);
  EXPECT_EQ(std::vector<int>(index, index + 4), (std::vector<int>{2, 1, 3, 0}));
  EXPECT_EQ(std::vector<int>(key, key + 4), (std::vector<int>{3, 3, 2, 1}));
}

TEST(QSort, SortsAFullTable) {
  std::vector<int> key(FD_CAL_SLOT_NUM), index(FD_CAL_SLOT_NUM);
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    key[i] = (i * 7919) % 1000;
    index[i] = i;
  }
  std::vector<int> original = key;
  FdCore::QSort(key.data(), index.data(), FD_CAL_SLOT_NUM - 1);
  for (int i = 1; i < FD_CAL_SLOT_NUM; ++i) ASSERT_GE(key[i - 1], key[i]);
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) ASSERT_EQ(original[index[i]], key[i]);
  // Already sorted input (the deepest split pattern) stays sorted.
  FdCore::QSort(key.data(), index.data(), FD_CAL_SLOT_NUM - 1);
  for (int i = 1; i < FD_CAL_SLOT_NUM; ++i) ASSERT_GE(key[i - 1], key[i]);
}

TEST_F(MergeTest, SuppressionKeepsTheStrongestOfOverlappingCandidates) {
  Add({0, 0, 20, 20}, 50);
  Add({2, 0, 22, 20}, 80);    // overlaps the first: 8 tenths
  Add({100, 0, 120, 20}, 60);
  Add({103, 0, 123, 20}, 10);  // overlaps the third
  core->NonMaxSupp(cal, FD_CAL_SLOT_NUM);
  ASSERT_EQ(Live(), 2);
  EXPECT_EQ(BoxOf(0), (Box{2, 0, 22, 20}));
  EXPECT_EQ(cal->cv[0], 80);
  EXPECT_EQ(BoxOf(1), (Box{100, 0, 120, 20}));
  EXPECT_EQ(cal->cv[1], 60);
}

TEST_F(MergeTest, ThresholdFilterDropsCandidatesAtTheThreshold) {
  Add({0, 0, 20, 20}, 4000);
  Add({50, 0, 70, 20}, 3344);
  Add({80, 0, 100, 20}, 3345);
  core->FilterResult50(cal, FD_CAL_SLOT_NUM, 3344, prev.get());
  ASSERT_EQ(Live(), 2);
  EXPECT_EQ(cal->cv[0], 4000);
  EXPECT_EQ(cal->cv[1], 3345);
  EXPECT_EQ(BoxOf(1), (Box{80, 0, 100, 20}));
}

}  // namespace
