// Detection engine end to end: both phases over painted faces with a
// synthetic cascade and verifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/fd_core.h"
#include "fd_test_support.h"

namespace {

using fdtest::EngineSetup;
using fdtest::MakeEngine;

constexpr int kW = 96, kH = 72;  // level 0; level 1 is 80 x 60

// A face 28 pixels wide and 24 high: upper half dark, lower half bright,
// so that the two-classifier cascade accepts the five 24-pixel windows on
// its rows, at columns x .. x + 4.  A `marked` face carries faint stripes
// (luma 16) in its dark half, at columns 10 to 17 and rows 2 to 9.
void PaintWideFace(std::vector<uint8_t>& img, int x, int y, bool marked) {
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 28; ++c) {
      uint8_t v = r < 12 ? fdtest::kDark : fdtest::kBright;
      if (marked && r >= 2 && r <= 9 && c >= 10 && c <= 17 && (c / 2) % 2 != 0) v = 16;
      img[static_cast<size_t>(y + r) * kW + x + c] = v;
    }
  }
}

// The verifier looks at one block in the upper half of the patch (rows -2
// to 9, columns 6 to 17): +1000 when it holds gradients, -1000 when flat.
std::unique_ptr<fdtest::TestSvm> UpperHalfTextureSvm() {
  auto svm = fdtest::TextureSvm();
  svm->block_y[0] = 3;
  return svm;
}

struct Face {
  int x1, y1, x2, y2, cv, svm_score, level;
  bool operator<(const Face& o) const { return std::tie(x1, y1) < std::tie(o.x1, o.y1); }
  bool operator==(const Face& o) const {
    return std::tie(x1, y1, x2, y2, cv, svm_score, level) ==
           std::tie(o.x1, o.y1, o.x2, o.y2, o.cv, o.svm_score, o.level);
  }
};

TEST(EngineRoad, ScanMergeAndVerifyFindThePaintedFacesAtTheirBoxes) {
  auto cascade = fdtest::TwoClassifierCascade();
  auto svm = UpperHalfTextureSvm();
  std::vector<uint8_t> img(kW * kH, fdtest::kGrey);
  PaintWideFace(img, 6, 8, true);
  PaintWideFace(img, 60, 30, true);
  PaintWideFace(img, 20, 44, false);  // the cascade accepts it, the verifier does not
  for (uint32_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    EngineSetup setup;
    setup.widths = {kW, 80};
    setup.heights = {kH, 60};
    setup.fd_version = 45;
    setup.threads = threads;
    auto e = MakeEngine(setup);
    fd_cal_struct* cal = e->core->FdCoreGetCalData();
    cal->cascade = cascade.get();
    cal->svm_upright = &svm->model;
    cal->svm_tilted = &svm->model;
    std::memcpy(e->image(), img.data(), img.size());

    // First phase: the pyramid, the integral images and the scan of both
    // levels; five windows on each painted face, all on level 0.
    fdtest::FirstPhase(*e, fdtest::DetectionFrame(*e, 0, 2));
    ASSERT_EQ(e->core->detect_count, 15u);
    std::vector<std::pair<int, int>> windows;
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(cal->level[i], 0);
      EXPECT_EQ(cal->x2[i] - cal->x1[i], 24);
      windows.push_back({cal->x1[i], cal->y1[i]});
    }
    std::sort(windows.begin(), windows.end());
    std::vector<std::pair<int, int>> want_windows;
    for (auto [x, y] : {std::pair<int, int>{6, 8}, {60, 30}, {20, 44}}) {
      for (int k = 0; k < 5; ++k) want_windows.push_back({x + k, y});
    }
    std::sort(want_windows.begin(), want_windows.end());
    EXPECT_EQ(windows, want_windows);

    // Second phase: each face's windows merge into the window at its
    // middle; the marked faces pass the verifier, the plain one fails with
    // its merged and its pre-merge box.
    auto result = std::make_unique<FD_RESULT_STRUCT>();
    std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
    e->core->FdCoreMainPhase2(nullptr, result.get());
    ASSERT_EQ(result->face_num, 2);
    std::vector<Face> faces;
    for (int r = 0; r < result->face_num; ++r) {
      faces.push_back({result->x1[r], result->y1[r], result->x2[r], result->y2[r], result->cv[r],
                       result->svm_score[r], result->level[r]});
    }
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, (std::vector<Face>{{8, 8, 32, 32, 20, 1000, 0}, {62, 30, 86, 54, 20, 1000, 0}}));
    EXPECT_EQ(cal->svm_count, 4);
    EXPECT_EQ(cal->cand_num, 2);
  }
}

}  // namespace
