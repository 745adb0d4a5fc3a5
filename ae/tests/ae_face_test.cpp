// Face windows of the statistics call, face metering, its debug overrides
// and the face dump.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;
using aetest::Frame;

// Property source of a derived object, as a camera service may supply it.
class PropAe : public AeAlgoIp {
 public:
  PropAe() : AeAlgoIp(NSIspTuning::ESensorDev_Main) {}
  // Looks the key up in the map and returns the default when it is missing, so tests can set debug
  // values without system properties.
  int my_property_get_int32(const char* key, int def) override {
    auto it = props.find(key);
    return it == props.end() ? def : it->second;
  }
  std::map<std::string, int> props;
};

class AeFace : public ::testing::Test {
 protected:
  // A 24 x 24 grid with all luminances at 100; word 973 is the window ratio, and the tests below
  // use word 970 as the luminance bound for faces.
  AeFace() : frame(24, 24) {
    ae.m_pAETuning = tuning.rec.get();
    ae.m_pAEExtTuning = ext.rec.get();
    tuning.blocks(5, 5);
    tuning.word(970, 255);
    tuning.word(971, 0);
    tuning.word(973, 100);
    frame.attach(ae);
    frame.fillLum(100);
  }
  // Sets only the box and weight of face i; its other fields keep what earlier runs left.
  void face(int i, int xl, int xh, int yl, int yh, uint32_t weight) {
    AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[i];
    f.XLow = xl;
    f.XHi = xh;
    f.YLow = yl;
    f.YHi = yh;
    ae.m_MeterFDSts.m_u4FaceWeight[i] = weight;
  }
  // Both box ends are inclusive.
  void box(int xl, int xh, int yl, int yh, uint32_t v) {
    for (int y = yl; y <= yh; ++y)
      for (int x = xl; x <= xh; ++x) frame.lum(x, y, v);
  }
  PropAe ae;
  aetest::Tuning tuning;
  aetest::ExtTuning ext;
  Frame frame;
};

TEST_F(AeFace, WindowRatioCropsTheBox) {
  tuning.word(973, 50);
  face(0, 10, 20, 10, 20, 1);
  ae.m_MeterFDSts.m_u4FaceNum = 1;
  ae.m_MeterFDSts.m_u4TotalWeight = 1;
  box(12, 18, 12, 18, 60);
  frame.run(ae);
  const AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[0];
  EXPECT_EQ(f.XLow, 12);
  EXPECT_EQ(f.XHi, 18);
  EXPECT_EQ(f.YLow, 12);
  EXPECT_EQ(f.YHi, 18);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropXLow, 12);
  EXPECT_EQ(ae.m_u4FaceFullY[0], 60u);
  EXPECT_EQ(ae.m_u4FDY, 60u);
}

TEST_F(AeFace, RatioOutOfRangeUsesHundredAndLeavesBox) {
  // Ratios 0 and 500 are treated like 100: the box is kept as given and the crop record is zeroed.
  for (int32_t ratio : {0, 500, 100}) {
    tuning.word(973, ratio);
    face(0, 10, 20, 10, 20, 1);
    // The crop record is preset to nonzero values, so the checks show it cleared, reserved field
    // included.
    ae.m_rFaceCrop[0] = {1, 2, 3, 4, 5};
    ae.m_MeterFDSts.m_u4FaceNum = 1;
    ae.m_MeterFDSts.m_u4TotalWeight = 1;
    frame.run(ae);
    EXPECT_EQ(ae.m_MeterFDSts.m_aFace[0].XLow, 10) << ratio;
    EXPECT_EQ(ae.m_rFaceCrop[0].CropXLow, 0) << ratio;
    EXPECT_EQ(ae.m_rFaceCrop[0].i4Reserved, 0) << ratio;
  }
}

TEST_F(AeFace, WideRatioStopsAtLastColumn) {
  // Ratio 200 widens the box past the grid, and the crop is cut at column 23, the last of 24.
  tuning.word(973, 200);
  face(0, 16, 23, 4, 11, 1);
  ae.m_MeterFDSts.m_u4FaceNum = 1;
  ae.m_MeterFDSts.m_u4TotalWeight = 1;
  frame.run(ae);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropXHi, 23);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropXLow, 12);  // dw = 16 - 7 + 1 = 8 -> ow 4
}

TEST_F(AeFace, OutOfBoundFaceLeavesTheTotal) {
  tuning.word(970, 150);
  face(0, 2, 6, 2, 6, 30);
  face(1, 10, 14, 10, 14, 10);
  box(2, 6, 2, 6, 200);  // above the bound
  box(10, 14, 10, 14, 80);
  ae.m_MeterFDSts.m_u4FaceNum = 2;
  ae.m_MeterFDSts.m_u4TotalWeight = 40;
  // Face 0 at 200 is above the bound 150, so only face 1 counts: face luminance 80, while face 0's
  // full luminance is still recorded.
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 80u);
  EXPECT_EQ(ae.m_u4FaceFullY[0], 200u);
  // A single face above the bound: total 0, face luminance 0.
  ae.m_MeterFDSts.m_u4FaceNum = 1;
  ae.m_MeterFDSts.m_u4TotalWeight = 30;
  face(0, 2, 6, 2, 6, 30);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 0u);
}

TEST_F(AeFace, CentralWeightAndEmptyBox) {
  // Extended word 178 is set to 3, the central weight used in the mix below.
  ext.word(178, 3);
  face(0, 4, 11, 4, 11, 1);
  box(4, 11, 4, 11, 40);
  box(5, 9, 5, 9, 120);  // central half: (3*4 + 11) >> 2 = 5 to (4 + 3*11) >> 2 = 9
  ae.m_MeterFDSts.m_u4FaceNum = 2;
  face(1, 5, 5, 2, 9, 1);  // zero width: skipped, its weight stays
  ae.m_MeterFDSts.m_u4TotalWeight = 2;
  frame.run(ae);
  // 25 central blocks at 120 and 39 others at 40 over 64 blocks with rounding: 4592 / 64 = 71;
  // mixed 1:3 with the centre gives 431 / 4 = 107, and the skipped face's weight still counts, so
  // (107 + 1) / 2 = 54.
  const uint32_t full = (25u * 120 + 39 * 40 + 32) / 64;
  EXPECT_EQ(ae.m_u4FaceCentralY[0], 120u);
  EXPECT_EQ(ae.m_u4FaceFullY[0], full);
  const uint32_t t = (full + 3 * 120) / 4;
  EXPECT_EQ(ae.m_u4FDY, (t + 1) / 2);
}

TEST_F(AeFace, FaceBoxBeyondGridIsClipped) {
  // Columns 20 to 23 are all 100, so the clipped box averages 100.
  face(0, 20, 400, 20, 900, 1);
  ae.m_MeterFDSts.m_u4FaceNum = 1;
  ae.m_MeterFDSts.m_u4TotalWeight = 1;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FaceFullY[0], 100u);
  EXPECT_LE(ae.m_u4FDY, 255u);
}

TEST_F(AeFace, NoFaceClearsGate) {
  // A face count of 0 clears the gate and the face luminance.
  ae.m_bFaceModeGate = 1;
  ae.m_MeterFDSts.m_u4FaceNum = 0;
  frame.run(ae);
  EXPECT_EQ(ae.m_bFaceModeGate, 0);
  EXPECT_EQ(ae.m_u4FDY, 0u);
}

// calFDY_v4p0 runs inside the statistics call when new_version is 1.
class AeFaceV4 : public AeFace {
 protected:
  AeFaceV4() {
    // Word 24 set to 1 selects calFDY_v4p0.
    tuning.word(24, 1);
    for (int w : {977, 978, 979, 980}) tuning.word(w, 100);  // crop: half the size each side
  }
  void oneFace(int xl, int xh, int yl, int yh) {
    ae.m_MeterFDSts.m_u4FaceNum = 1;
    ae.m_MeterFDSts.m_u4TotalWeight = 1;
    face(0, xl, xh, yl, yh, 1);
  }
};

TEST_F(AeFaceV4, RotatedCropAndLuminance) {
  tuning.word(977, 100);  // up
  tuning.word(978, 60);   // down
  tuning.word(979, 80);   // left
  tuning.word(980, 80);   // right
  AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[0];
  oneFace(15, 25, 15, 25);
  f.RIP = 90;
  f.LandmarkXHi = 5;
  f.LandmarkYHi = 5;
  // A 48 x 48 frame replaces the fixture's and the maximum block width is set to 24; with RIP 90
  // the crop lands on rows 16 to 24 and columns 17 to 25, all at 70.
  ae.m_i4MaxBlkW = 24;
  Frame big(48, 48);
  big.attach(ae);
  big.fillLum(100);
  for (int y = 16; y <= 24; ++y)
    for (int x = 17; x <= 25; ++x) big.lum(x, y, 70);
  big.run(ae);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropYLow, 16);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropYHi, 24);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropXLow, 17);
  EXPECT_EQ(ae.m_rFaceCrop[0].CropXHi, 25);
  EXPECT_EQ(ae.m_u4FDY, 70u);
  EXPECT_EQ(ae.IsOTFace, 0);
  EXPECT_EQ(ae.m_bFrontalFace, 1);
  EXPECT_EQ(ae.FaceFrmCnt, 1u);
}

TEST_F(AeFaceV4, MultiFaceDarkPriority) {
  tuning.word(1015, 1);
  tuning.word(1016, FACE_PRIOR_DARK);
  tuning.word(1017, 50);
  tuning.word(1018, 30);
  tuning.word(1019, 20);
  ae.m_MeterFDSts.m_u4FaceNum = 3;
  ae.m_MeterFDSts.m_u4TotalWeight = 3;
  face(0, 1, 4, 1, 4, 1);
  face(1, 8, 11, 8, 11, 1);
  face(2, 15, 18, 15, 18, 1);
  box(0, 6, 0, 6, 120);
  box(7, 13, 7, 13, 60);
  box(14, 20, 14, 20, 90);
  // Dark priority sorts 60, 90, 120 ascending with weights 50, 30, 20: (3000 + 2700 + 2400) / 100
  // = 81; match indices map sorted places back to faces 1, 2, 0.
  frame.run(ae);
  EXPECT_EQ(ae.m_i4FaceOriY[0], 120);
  EXPECT_EQ(ae.m_i4FaceSortY[0], 60);
  EXPECT_EQ(ae.m_u4FDY, 81u);  // (50*60 + 30*90 + 20*120) / 100
  EXPECT_EQ(ae.m_i4FaceMatchIdx[0], 1);
  EXPECT_EQ(ae.m_i4FaceMatchIdx[1], 2);
  EXPECT_EQ(ae.m_i4FaceMatchIdx[2], 0);
}

TEST_F(AeFaceV4, PriorityModesTable) {
  // Faces of luminance 120, 60, 90 with face weights 10, 30, 20; priority weights 50, 30, 20.
  struct Case {
    FACE_PRIOR_ENUM prior;
    uint32_t want;
  } cases[] = {
      {FACE_PRIOR_TIME, (50u * 120 + 30 * 60 + 20 * 90) / 100},
      {FACE_PRIOR_SIZE, (50u * 60 + 30 * 90 + 20 * 120) / 100},
      {FACE_PRIOR_LIGHT, (50u * 120 + 30 * 90 + 20 * 60) / 100},
      {FACE_PRIOR_DARK, (50u * 60 + 30 * 90 + 20 * 120) / 100},
  };
  tuning.word(1015, 1);
  tuning.word(1017, 50);
  tuning.word(1018, 30);
  tuning.word(1019, 20);
  box(0, 6, 0, 6, 120);
  box(7, 13, 7, 13, 60);
  box(14, 20, 14, 20, 90);
  // Size priority orders by face weight 30, 20, 10, that is faces 1, 2, 0; time keeps the given
  // order.
  for (const Case& c : cases) {
    tuning.word(1016, c.prior);
    ae.m_MeterFDSts.m_u4FaceNum = 3;
    ae.m_MeterFDSts.m_u4TotalWeight = 60;
    face(0, 1, 4, 1, 4, 10);
    face(1, 8, 11, 8, 11, 30);
    face(2, 15, 18, 15, 18, 20);
    ae.m_u4PrevFaceY = 0;  // no history: the combined luminance is taken as it is
    frame.run(ae);
    EXPECT_EQ(ae.m_u4FDY, c.want) << c.prior;
  }
  // Priority weights summing to 0 divide by 1.
  for (int w = 1017; w <= 1019; ++w) tuning.word(w, 0);
  ae.m_u4PrevFaceY = 0;
  face(0, 1, 4, 1, 4, 10);
  face(1, 8, 11, 8, 11, 30);
  face(2, 15, 18, 15, 18, 20);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 0u);
}

TEST_F(AeFaceV4, NoFaceAndPortraitKeep) {
  oneFace(4, 11, 4, 11);
  box(0, 23, 0, 23, 90);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 90u);
  ae.m_MeterFDSts.m_u4FaceNum = 0;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 0u);
  EXPECT_EQ(ae.IsOTFace, 0);

  // Word 1000 enables portrait keep and word 1003 sets three frames: three faceless frames keep 90
  // with IsOTFace 5, and the fourth drops to 0.
  tuning.word(1000, 1);  // portrait keep
  tuning.word(1003, 3);
  ae.m_u4PortraitKeepReq = 1;
  oneFace(4, 11, 4, 11);
  frame.run(ae);
  ae.m_MeterFDSts.m_u4FaceNum = 0;
  for (int i = 0; i < 3; ++i) {
    frame.run(ae);
    EXPECT_EQ(ae.m_u4FDY, 90u) << i;
    EXPECT_EQ(ae.IsOTFace, 5);
  }
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 0u);
}

TEST_F(AeFaceV4, SideFaceTrustAndTrackedFace) {
  oneFace(4, 11, 4, 11);
  // ROP 1 marks a side face; below the trust count of 3 it is state 4 and its luminance is still
  // used, at 3 it is accepted.
  ae.m_MeterFDSts.m_aFace[0].ROP = 1;
  tuning.word(994, 3);  // rop_trust_cnt
  box(0, 23, 0, 23, 70);
  ae.m_u4FacePresentCnt = 1;
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 4);
  EXPECT_EQ(ae.m_u4FDY, 70u);
  ae.m_u4FacePresentCnt = 3;
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 0);
  EXPECT_EQ(ae.m_bSideFace, 1);
  // A tracked face repeats the previous luminance.
  ae.m_MeterFDSts.m_aFace[0].i4Type = 1;
  box(0, 23, 0, 23, 150);
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 1);
  EXPECT_EQ(ae.m_u4FDY, 70u);
}

// A jump from 80 to 140 exceeds the upper limit of 10, so it is held for two frames in state 3 and
// accepted on the third.
TEST_F(AeFaceV4, ImpulseHeldThenAccepted) {
  tuning.word(991, 2);   // impulse_lock_cnt
  tuning.word(992, 10);  // upper
  tuning.word(993, 10);  // lower
  oneFace(4, 11, 4, 11);
  box(0, 23, 0, 23, 80);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 80u);
  ae.m_bFaceExpStable = 1;
  ae.m_bAEStable = 1;
  ae.m_u4FacePresentCnt = 10;  // above in_to_out_thd_cnt: the impulse count is kept
  box(0, 23, 0, 23, 140);
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 3);
  EXPECT_EQ(ae.m_u4FDY, 80u);
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 3);
  frame.run(ae);
  EXPECT_EQ(ae.IsOTFace, 0);
  EXPECT_EQ(ae.m_u4FDY, 140u);
}

// Word 1034 enables the landmark and word 1046 gives it weight 50; a right edge of -1 makes the
// landmark box fall back to the crop, so the luminance stays 100.
TEST_F(AeFaceV4, LandmarkOutsideGridUsesCrop) {
  tuning.word(1034, 1);
  tuning.word(1046, 50);
  oneFace(4, 11, 4, 11);
  AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[0];
  f.LandmarkXLow = 0;
  f.LandmarkXHi = -1;
  f.LandmarkYLow = 0;
  f.LandmarkYHi = 3;
  frame.run(ae);
  EXPECT_EQ(f.LandmarkXLow, ae.m_rFaceCrop[0].CropXLow);
  EXPECT_EQ(f.LandmarkXHi, ae.m_rFaceCrop[0].CropXHi);
  EXPECT_EQ(ae.m_u4FDY, 100u);
  // A negative left edge is read from column 0 on, not before the plane.
  f.LandmarkXLow = -50;
  f.LandmarkXHi = 2;
  f.LandmarkYLow = 0;
  f.LandmarkYHi = 2;
  box(0, 2, 0, 2, 40);
  frame.run(ae);
  // Columns 0 to 2 of rows 0 to 2 are 40, mixed half and half with the face's 100: 70.
  EXPECT_EQ(ae.m_u4FDY, (100u * 50 + 50 * 40) / 100);
  // A negative top edge compares as a huge row: no rows, landmark luminance 0.
  f.LandmarkYLow = -50;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FDY, 50u);
}

TEST_F(AeFaceV4, StableCountResetOnNewFace) {
  // With word 989 set, the same FaceId keeps the stable count and a new id resets it.
  tuning.word(989, 1);
  oneFace(4, 11, 4, 11);
  ae.m_MeterFDSts.m_aFace[0].FaceId = 7;
  frame.run(ae);
  ae.m_u4FaceStableCount = 5;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FaceStableCount, 5u);
  ae.m_MeterFDSts.m_aFace[0].FaceId = 8;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FaceStableCount, 0u);
}

TEST(AeFaceSort, PriorityModes) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  int32_t v[4] = {120, 60, 90, 30};
  // Sorting is in place: time leaves the order, light sorts descending, dark ascending.
  ae.facePrioritySorting(FACE_PRIOR_TIME, 4, v);
  EXPECT_EQ(v[0], 120);
  ae.facePrioritySorting(FACE_PRIOR_LIGHT, 4, v);
  EXPECT_EQ(v[0], 120);
  EXPECT_EQ(v[3], 30);
  ae.facePrioritySorting(FACE_PRIOR_DARK, 4, v);
  EXPECT_EQ(v[0], 30);
  EXPECT_EQ(v[3], 120);
  int32_t s[3] = {10, 20, 30};
  ae.m_MeterFDSts.m_u4FaceWeight[0] = 5;
  ae.m_MeterFDSts.m_u4FaceWeight[1] = 0;
  ae.m_MeterFDSts.m_u4FaceWeight[2] = 9;
  // Size orders by face weight descending, 9 then 5; an unknown mode leaves the array as it is.
  ae.facePrioritySorting(FACE_PRIOR_SIZE, 3, s);
  EXPECT_EQ(s[0], 30);
  EXPECT_EQ(s[1], 10);
  EXPECT_EQ(s[2], 30);  // after a key of 0: kept
  ae.facePrioritySorting(static_cast<FACE_PRIOR_ENUM>(7), 3, s);
  EXPECT_EQ(s[0], 30);
  // Counts above nine stay inside the arrays.
  int32_t big[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  // A count of 1000 is cut to the nine entries.
  ae.facePrioritySorting(FACE_PRIOR_DARK, 1000, big);
  EXPECT_EQ(big[0], 1);
}

TEST(AeFaceSort, IndexArrayRepeatedValues) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  const int32_t sorted[4] = {50, 50, 20, 0};
  const int32_t unsorted[4] = {20, 50, 50, 7};
  int32_t idx[4] = {-1, -1, -1, -1};
  // For each sorted place the index of its value in the unsorted array: the repeated 50s get
  // distinct indices 1 and 2, and 0, which has no match, keeps -1.
  ae.faceSortingIdxArray(4, sorted, unsorted, idx);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  EXPECT_EQ(idx[2], 0);
  EXPECT_EQ(idx[3], -1);
}

TEST_F(AeFaceV4, DebugOverridesWriteTuning) {
  // Overrides are read only while manual_para is 1: landmark_extw writes both words 1037 and 1038,
  // local_size_y1 word 584, and b2t_end goes to the object member.
  ae.props["debug.face_ae.manual_para"] = 1;
  ae.props["debug.face_ae.motion_lock_rat"] = 33;
  ae.props["debug.face_ae.landmark_extw"] = 4;
  ae.props["debug.face_ae.b2t_end"] = 77;
  ae.props["debug.face_ae.local_size_y1"] = 12;
  tuning.word(976, 5);
  oneFace(4, 11, 4, 11);
  frame.run(ae);
  EXPECT_EQ(tuning.word(990), 33);
  EXPECT_EQ(tuning.word(1037), 4);
  EXPECT_EQ(tuning.word(1038), 4);
  EXPECT_EQ(tuning.word(584), 12);
  EXPECT_EQ(tuning.word(976), 5);  // unset: unchanged
  EXPECT_EQ(ae.b2t_end, 77);
  // Without the switch nothing is read.
  ae.props["debug.face_ae.manual_para"] = 0;
  ae.props["debug.face_ae.motion_lock_rat"] = 44;
  frame.run(ae);
  EXPECT_EQ(tuning.word(990), 33);
}

TEST_F(AeFaceV4, DumpWritesClippedImage) {
  camtest::ScopedStorageRoot root;
  // Each run with dumping on raises the dump count; setting it to 1000 rolls to the next file and
  // closes the first.
  ae.props["debug.face_ae.manual_para"] = 1;
  ae.props["debug.face_ae.aao_dump_en"] = 1;
  tuning.word(1034, 1);
  oneFace(20, 30, 2, 8);  // reaches past the right edge
  AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[0];
  f.LandmarkX[0] = 1000;
  f.LandmarkY[0] = -4;
  f.LandmarkX[1] = 3;
  f.LandmarkY[1] = 3;
  ae.m_u4FaceDumpCnt = 0;
  frame.run(ae);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FaceDumpCnt, 2u);
  // Close the shared dump file by rolling to the next one.
  ae.m_u4FaceDumpCnt = 1000;
  ae.DrawAAOWithRect();
  std::ifstream in(root.Map("/storage/emulated/0/DCIM/Camera/Face_Full_Image_0.raw"), std::ios::binary);
  ASSERT_TRUE(in.good());
  std::vector<char> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two bytes per block: landmark 255, outline 180 cut at column 23, plain blocks 100.
  ASSERT_EQ(img.size(), 2u * 24 * 24);
  EXPECT_EQ(static_cast<uint8_t>(img[3 * 24 + 3]), 255);  // landmark point inside the grid
  EXPECT_EQ(static_cast<uint8_t>(img[3 * 24 + 21]), 180);  // box outline
  EXPECT_EQ(static_cast<uint8_t>(img[3 * 24 + 23]), 180);  // outline clipped at the last column
  EXPECT_EQ(static_cast<uint8_t>(img[23]), 100);           // plain block
}

TEST_F(AeFaceV4, DumpRefusesGridBeyondImage) {
  // A 120 x 91 grid does not fit the dump image, so drawing returns 1 and logs an error.
  Frame huge(120, 91);
  huge.attach(ae);
  camtest::LogCapture log;
  EXPECT_EQ(ae.DrawAAOWithRect(), 1);
  EXPECT_TRUE(log.Contains("does not fit the face dump image", 'E'));
}

}  // namespace
