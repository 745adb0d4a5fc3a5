// Mean-shift tracker: following a moving blob, the keep and drop rules, the
// pixel bins and the target histogram at the image border.
#include "tracking/ot_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "camera_test_support.h"
#include "yuyv_test_image.h"

namespace {

using fdtest::YuyvImage;

struct Tracker {
  OtCore* ot = OtCore::getInstance();
  ~Tracker() { ot->destroyInstance(); }
};

// One tracking call over `n` rectangles.
struct Call {
  OT_FACEDETECT_RECT rects[kOtRects] = {};
  uint8_t valid[kOtRects] = {};
  float frac[2 * kOtRects] = {};
  uint8_t found[kOtRects] = {};
  short count = 0;

  void Add(int x, int y, int w, int h) {
    rects[count] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                    static_cast<int16_t>(h), 0};
    valid[count] = 1;
    ++count;
  }
  bool Run(OtCore* ot, YuyvImage& img, uint8_t bnd = 8) {
    std::memset(frac, 0, sizeof(frac));
    return ot->Mean_Shift(img.bytes(), static_cast<unsigned short>(img.w), static_cast<unsigned short>(img.h),
                          rects, &count, valid, frac, 0.0f, 0.0f, found, ot->get_h_type(), 0, bnd);
  }
};

void Target(OtCore* ot, YuyvImage& img, int slot, int x, int y, int side) {
  ot->reset_overlap_offsets(static_cast<unsigned char>(slot), side, side);
  ASSERT_GT(ot->Compute_Target_Histogram_offset(
                img.bytes(), static_cast<unsigned short>(img.w), static_cast<unsigned short>(img.h),
                static_cast<unsigned char>(slot), x, y, x + side, y + side, 900, ot->get_h_type()),
            0);
}

TEST(MeanShift, FollowsAColouredBlobMovingAFewPixelsAFrame) {
  for (int type : {1, 0}) {
    SCOPED_TRACE(type);
    Tracker t;
    t.ot->set_h_type(type, type == 1 ? 2048 : 1024);
    YuyvImage img(160, 120);
    int bx = 30, by = 30;
    const int side = 31;
    img.Blob(bx, by, side, 90, 200);
    Target(t.ot, img, 0, bx, by, side);
    Call call;
    call.Add(bx, by, side, side);
    for (int frame = 0; frame < 8; ++frame) {
      bx += 3;
      by += 2;
      img.Fill(128, 128, 128);
      img.Blob(bx, by, side, 90, 200);
      ASSERT_TRUE(call.Run(t.ot, img)) << frame;
      ASSERT_EQ(call.count, 1);
      EXPECT_EQ(call.found[0], 1);
      // Position in eighth pixels with the sub-pixel offsets: within two
      // pixels of the blob every frame (truncated steps and the halving of
      // a step that worsens the match leave at most that much behind),
      // while the blob travels 24 pixels across.
      const float x8 = 8.0f * call.rects[0].x + call.frac[1];
      const float y8 = 8.0f * call.rects[0].y + call.frac[0];
      EXPECT_NEAR(x8, 8.0f * bx, 16.0f) << frame;
      EXPECT_NEAR(y8, 8.0f * by, 16.0f) << frame;
      EXPECT_EQ(call.rects[0].w, side);
    }
  }
}

TEST(MeanShift, ABlobThatDisappearsIsDroppedForItsColour) {
  Tracker t;
  YuyvImage img(160, 120);
  img.Blob(40, 40, 31, 90, 200);
  Target(t.ot, img, 0, 40, 40, 31);
  img.Fill(128, 128, 128);
  camtest::ScopedProperty log("vendor.debug.camera.fd.detail.log", "1");
  Tracker logged;  // a tracker built now reads the switch for all trackers
  camtest::LogCapture cap;
  Call call;
  call.Add(40, 40, 31, 31);
  EXPECT_FALSE(call.Run(t.ot, img));
  EXPECT_EQ(call.count, 0);
  EXPECT_EQ(call.found[0], 0);
  EXPECT_TRUE(cap.Contains("due to color difference", 'D', "ot_core"));
}

TEST(MeanShift, SurvivorsAreCompactedWithTheirTargets) {
  Tracker t;
  YuyvImage img(200, 120);
  img.Blob(20, 40, 31, 90, 200);
  img.Blob(120, 40, 31, 200, 60);
  Target(t.ot, img, 0, 20, 40, 31);
  Target(t.ot, img, 1, 120, 40, 31);
  std::vector<uint32_t> second(t.ot->TargetHist[1], t.ot->TargetHist[1] + kOtHistSize);
  // The first blob leaves, the second moves.
  img.Fill(128, 128, 128);
  img.Blob(123, 41, 31, 200, 60);
  Call call;
  call.Add(20, 40, 31, 31);
  call.Add(120, 40, 31, 31);
  ASSERT_TRUE(call.Run(t.ot, img));
  EXPECT_EQ(call.count, 1);
  EXPECT_EQ(call.found[0], 0);
  EXPECT_EQ(call.found[1], 1);
  EXPECT_NEAR(call.rects[0].x, 123, 2);
  EXPECT_EQ(call.valid[0], 1);
  EXPECT_EQ(call.valid[1], 0);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), t.ot->TargetHist[0]));
  for (int b = 0; b < kOtHistSize; ++b) ASSERT_EQ(t.ot->TargetHist[1][b], 0u);
}

TEST(MeanShift, TwoFacesOverlappingByMoreThanAQuarterBothDisappear) {
  Tracker t;
  YuyvImage img(160, 120);
  img.Blob(40, 40, 41, 90, 200);
  Target(t.ot, img, 0, 40, 40, 31);
  Target(t.ot, img, 1, 46, 46, 31);
  Call call;
  call.Add(40, 40, 31, 31);
  call.Add(46, 46, 31, 31);
  EXPECT_FALSE(call.Run(t.ot, img));
  EXPECT_EQ(call.count, 0);
  EXPECT_EQ(call.found[0], 0);
  EXPECT_EQ(call.found[1], 0);
}

TEST(MeanShift, AtTheBorderALargeFaceStaysAndASmallOneIsDropped) {
  // The blob runs out of the image on the right; the window wants to follow.
  struct Case {
    int side;
    uint8_t bnd;
    bool kept;
  };
  for (const Case& c : {Case{31, 1, true}, Case{31, 10, false}}) {
    SCOPED_TRACE(c.bnd);
    Tracker t;
    YuyvImage img(120, 100);
    img.Blob(120 - c.side - 2, 30, c.side, 90, 200);
    Target(t.ot, img, 0, 120 - c.side - 2, 30, c.side);
    img.Fill(128, 128, 128);
    img.Blob(120 - c.side + 6, 30, c.side, 90, 200);
    Call call;
    call.Add(120 - c.side - 2, 30, c.side, c.side);
    EXPECT_EQ(call.Run(t.ot, img, c.bnd), c.kept);
    EXPECT_EQ(call.found[0], c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_LE(call.rects[0].x + call.rects[0].w, 120);
    }
  }
}

TEST(MeanShift, AFaceBelowSixteenPixelsIsDroppedAndNoCallRunsWithoutFaces) {
  Tracker t;
  YuyvImage img(64, 48);
  Call none;
  t.ot->TargetHist[3][5] = 7;
  EXPECT_FALSE(none.Run(t.ot, img));
  EXPECT_EQ(t.ot->TargetHist[3][5], 0u);  // the compaction clears every slot

  img.Blob(10, 10, 15, 90, 200);
  Target(t.ot, img, 0, 10, 10, 15);
  Call small;
  small.Add(10, 10, 15, 15);
  EXPECT_FALSE(small.Run(t.ot, img));
  EXPECT_EQ(small.found[0], 0);
}

TEST(OtCore, YuvBinsPutChromaOf124To127WithTheNextBin) {
  Tracker t;
  struct Case {
    uint8_t y, u, v;
    unsigned bin;
  };
  // bin = (Y >> 5) * 256 + ubin * 16 + vbin; U or V of 124..127 give 8.
  for (const Case& c : {Case{0, 125, 130, 8 * 16 + 8}, Case{0, 123, 127, 7 * 16 + 8},
                        Case{255, 128, 143, 7 * 256 + 8 * 16 + 8}, Case{64, 0, 255, 2 * 256 + 15}}) {
    uint16_t px[2] = {static_cast<uint16_t>(c.y | (c.u << 8)), static_cast<uint16_t>(c.y | (c.v << 8))};
    unsigned int even = 0, odd = 0;
    t.ot->getIndexfromYUYV(&even, &px[0], px, 2, 1);
    t.ot->getIndexfromYUYV(&odd, &px[1], px, 2, 1);
    EXPECT_EQ(even, c.bin);
    EXPECT_EQ(odd, c.bin);
  }
}

TEST(OtCore, WeightTablesGiveTheSquareRootOfTheHistogramRatio) {
  const OtWeightTables& w = OtGetWeightTables();
  for (uint32_t p : {3u, 40u, 200u, 900u}) {
    for (uint32_t q : {2u, 50u, 300u, 1000u}) {
      const int32_t h = (static_cast<int32_t>(w.LogTab[p - 1]) - w.LogTab[q - 1]) >> 1;
      const double weight = h == 0 ? 256 : (h > 0 ? w.ExpPosTab[h - 1] : w.ExpNegTab[-h - 1]);
      EXPECT_NEAR(weight, 256.0 * std::sqrt(static_cast<double>(p) / q),
                  256.0 * std::sqrt(1.0 * p / q) * 0.02)
          << p << "/" << q;
    }
  }
}

TEST(OtCore, OverlapIndexAndMarginsOfTouchingFaces) {
  Tracker t;
  EXPECT_EQ(t.ot->get_overlap_index(10, 10, 50, 50, 10, 10, 50, 50), 1024);
  EXPECT_EQ(t.ot->get_overlap_index(10, 10, 50, 50, 60, 10, 90, 50), 0);
  EXPECT_EQ(t.ot->get_overlap_index(0, 0, 0, 0, 0, 0, 0, 0), 0);

  t.ot->reset_overlap_offsets(0, 40, 30);  // wider than high: left and right trimmed
  EXPECT_EQ(t.ot->OverlapOffset[0][0], 5);
  EXPECT_EQ(t.ot->OverlapOffset[0][2], 5);
  t.ot->reset_overlap_offsets(1, 30, 41);
  EXPECT_EQ(t.ot->OverlapOffset[1][1], 5);
  EXPECT_EQ(t.ot->OverlapOffset[1][3], 6);
  // B below and right of A, overlapping by 10 x 6.
  t.ot->update_overlap_offsets(0, 1, 0, 0, 40, 40, 30, 34, 70, 74);
  EXPECT_EQ(t.ot->OverlapOffset[0][2], 3);
  EXPECT_EQ(t.ot->OverlapOffset[0][3], 3);
  EXPECT_EQ(t.ot->OverlapOffset[1][0], 3);
  EXPECT_EQ(t.ot->OverlapOffset[1][1], 3);
  // A slot outside 0..15 is refused with an error line.
  camtest::LogCapture cap;
  t.ot->reset_overlap_offsets(16, 10, 10);
  EXPECT_TRUE(cap.Contains("slot 16 out of range", 'E'));
}

TEST(OtCore, TargetOfABoxOnTheBottomEdgeSamplesNoRowPastTheImage) {
  // A 32-pixel square is sampled as 33 x 33: on the bottom edge it would
  // read one row past the image.  The pixels vector is exactly the image.
  Tracker t;
  t.ot->set_ot_ds(1);
  YuyvImage img(64, 48);
  img.Blob(10, 16, 32, 90, 200);
  t.ot->reset_overlap_offsets(0, 32, 32);
  const int n = t.ot->Compute_Target_Histogram_offset(img.bytes(), 64, 48, 0, 10, 16, 42, 48, 900, 1);
  EXPECT_GT(n, 0);
  std::vector<uint32_t> clipped(t.ot->TargetHist[0], t.ot->TargetHist[0] + kOtHistSize);
  // The same as the largest odd square that fits.
  t.ot->reset_overlap_offsets(1, 31, 31);
  t.ot->Compute_Target_Histogram_offset(img.bytes(), 64, 48, 1, 10, 16, 41, 47, 900, 1);
  EXPECT_TRUE(std::equal(clipped.begin(), clipped.end(), t.ot->TargetHist[1]));
  // A box wholly below the image leaves an empty target.
  EXPECT_EQ(t.ot->Compute_Target_Histogram_offset(img.bytes(), 64, 48, 2, 10, 60, 40, 90, 900, 1), 0);
  // The threshold is taken from every target computation.
  EXPECT_EQ(t.ot->ColorDiffTh, 900u);
}

TEST(OtCore, DisplacementOutsideTheImageIsRefused) {
  Tracker t;
  YuyvImage img(32, 32);
  uint32_t target[kOtHistSize] = {}, cand[kOtHistSize] = {};
  int dy = 5, dx = 5;
  float frac[2] = {1.0f, 1.0f};
  camtest::LogCapture cap;
  // A 21-pixel window starting at row 20 reaches row 40.
  EXPECT_EQ(t.ot->Compute_new_cordinate(&img.px[20 * 32], target, cand, 32, 21, &dy, &dx, frac, 32, 0.0f,
                                        img.px.data(), 1, 0),
            1);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(frac[0], 0.0f);
  EXPECT_EQ(cap.Count("Access out of range in Compute_new_cordinate", 'E'), 2u);
}

}  // namespace
