// Frame alignment: exposure test, flat windows, registration and fallback.
#include <algorithm>
#include <cmath>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

using flktest::FlickerTest;

struct Frames {
  std::vector<int32_t> prev;
  std::vector<int32_t> cur;
};

// One channel of `rows` rows under a 120 Hz lamp (keep the ripple small
// where edges matter: strong banding has gradients above the edge threshold
// itself). The current frame's
// content is moved by `motion` rows; `edge` rows of each window step up.
Frames LampFrames(int rows, int windowLength, double rowTime, int motion, bool edges, double level, double amp) {
  // The content varies slowly. With edges on, the second half of every window is raised by 1.8,
  // and the double modulo also keeps negative rows in range.
  auto content = [&](int r) {
    double c = 1.0 + 0.1 * std::sin(r * 0.003);
    int inWindow = ((r % windowLength) + windowLength) % windowLength;
    if (edges && inWindow >= windowLength / 2) c *= 1.8;
    return c;
  };
  Frames f;
  for (int r = 0; r < rows; ++r) {
    // At 20 µs per row, a 1000-row window spans 20 ms, or 2.4 cycles of 120 Hz. The current frame
    // shifts the lamp phase by 2 radians and the content by motion rows.
    double t = 2.0 * M_PI * 120.0 * r * rowTime;
    f.prev.push_back(static_cast<int32_t>(std::lround(level * content(r) * (1 + amp * std::cos(t)))));
    f.cur.push_back(static_cast<int32_t>(std::lround(level * content(r + motion) * (1 + amp * std::cos(t + 2.0)))));
  }
  return f;
}

class AlignTest : public FlickerTest {
 protected:
  void SetUp() override {
    FlickerTest::SetUp();
    log_ = std::make_unique<camtest::ScopedProperty>("debug.flicker.log", "1");
  }
  void TearDown() override {
    log_.reset();
    FlickerTest::TearDown();
  }
  // The powers are prefilled with -1, so an entry the call leaves untouched stands out. The total
  // length is windows * length.
  void Generic(Frames& f, int windows, int length) {
    std::fill(powers_, powers_ + 9, -1);
    align_flicker(f.cur.data(), f.prev.data(), windows, length, windows * length, powers_, aeStable_, registered_);
  }
  void Sony(Frames& f, int windows, int length) {
    std::fill(powers_, powers_ + 9, -1);
    align_flicker_SONY(f.cur.data(), f.prev.data(), windows, length, 2, windows * length, powers_, aeStable_,
                       registered_);
  }
  // This returns the index of the strongest candidate, the first one on a tie.
  int ArgMax() const { return static_cast<int>(std::max_element(powers_, powers_ + 9) - powers_); }

  std::unique_ptr<camtest::ScopedProperty> log_;
  int32_t powers_[9];
  // A value of -1 shows that the call never wrote the flag.
  int32_t aeStable_ = -1;
  int32_t registered_ = -1;
};

TEST_F(AlignTest, ExposureMustStayWithinFiveToTenSevenths) {
  flicker_init(2000, 4000, 640, 100e6);
  struct Case {
    int32_t cur, prev, stable;
  };
  // Stable pairs keep prev / cur between 5/7 and 10/7: 10000/7000 and 5000/7000 sit on the bounds,
  // and 10001 and 4999 fall just outside. A zero level on either side is unstable.
  const Case cases[] = {{7000, 10000, 1}, {7000, 5000, 1}, {7000, 10001, 0},
                        {7000, 4999, 0},  {0, 100, 0},     {100, 0, 0}};
  for (const Case& c : cases) {
    Frames f{std::vector<int32_t>(40, c.prev), std::vector<int32_t>(40, c.cur)};
    camtest::LogCapture logs;
    Generic(f, 1, 40);
    EXPECT_EQ(aeStable_, c.stable) << c.cur << "/" << c.prev;
    EXPECT_EQ(logs.Contains("frame AE unstable"), c.stable == 0);
    if (c.stable == 0) {
      for (int32_t v : powers_) EXPECT_EQ(v, 0);
    }
  }
}

TEST_F(AlignTest, FlatWindowsUseTheRobustPath) {
  flicker_init(2000, 4000, 640, 100e6);
  // With no motion and no edges, all four 1000-row windows are expected to be flat, and candidate
  // 4 is expected to carry the most power.
  Frames f = LampFrames(4000, 1000, 20e-6, 0, false, 9000, 0.1);
  camtest::LogCapture logs;
  Generic(f, 4, 1000);
  EXPECT_EQ(aeStable_, 1);
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(logs.Count("is flat"), 4u);
  EXPECT_TRUE(logs.Contains("window 4 is flat"));
  EXPECT_FALSE(logs.Contains("can't be registered"));
  EXPECT_EQ(ArgMax(), 4);
}

TEST_F(AlignTest, SmallMotionIsRegistered) {
  flicker_init(2000, 4000, 640, 100e6);
  // Here motion is six rows, with edges and a 0.05 ripple, so the steps register without the
  // banding crossing the edge threshold.
  Frames f = LampFrames(4000, 1000, 20e-6, 6, true, 9000, 0.05);
  camtest::LogCapture logs;
  Generic(f, 4, 1000);
  EXPECT_EQ(registered_, 1);
  EXPECT_FALSE(logs.Contains("is flat"));
  EXPECT_FALSE(logs.Contains("can't be registered"));
  EXPECT_FALSE(logs.Contains("code error"));
  EXPECT_EQ(ArgMax(), 4);
}

// Motion beyond the search range falls back to the unaligned ratio, and the
// frame still counts.
TEST_F(AlignTest, MotionBeyondTheRangeFallsBack) {
  flicker_init(2000, 4000, 640, 100e6);
  Frames f = LampFrames(4000, 1000, 20e-6, 76, true, 9000, 0.05);
  camtest::LogCapture logs;
  Generic(f, 4, 1000);
  // 38 resampled samples: the coarse search stops at -36, beyond 32.
  EXPECT_TRUE(logs.Contains("is aligned with offset -36"));

  EXPECT_TRUE(logs.Contains("cannot be aligned reliably"));
  EXPECT_TRUE(logs.Contains("frame can't be registered reliably"));
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(aeStable_, 1);
  EXPECT_GT(*std::max_element(powers_, powers_ + 9), 0);
}

TEST_F(AlignTest, SonyFlatAndRegisteredFrames) {
  flicker_init_SONY(3900, 768, 1, 100e6);
  // The Sony frames are three windows of 128 rows at 78 µs per row, with a very small ripple.
  Frames flat = LampFrames(384, 128, 78e-6, 0, false, 30000, 0.004);
  {
    camtest::LogCapture logs;
    Sony(flat, 3, 128);
    EXPECT_EQ(logs.Count("is flat"), 3u);
    EXPECT_EQ(registered_, 1);
    EXPECT_EQ(ArgMax(), 4);
  }
  Frames moved = LampFrames(384, 128, 78e-6, 2, true, 30000, 0.004);
  camtest::LogCapture logs;
  Sony(moved, 3, 128);
  EXPECT_FALSE(logs.Contains("is flat"));
  EXPECT_FALSE(logs.Contains("can't be registered"));
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(aeStable_, 1);
  EXPECT_GT(*std::max_element(powers_, powers_ + 9), 0);
}

TEST_F(AlignTest, RefusedFramesAreInvalid) {
  // This frame is built before flicker_init, so the tables are absent and the frame is expected to
  // be refused with all-zero powers.
  Frames f = LampFrames(4000, 1000, 20e-6, 0, false, 9000, 0.1);
  camtest::LogCapture logs;
  Generic(f, 4, 1000);  // no tables
  EXPECT_EQ(aeStable_, 0);
  EXPECT_EQ(registered_, 0);
  for (int32_t v : powers_) EXPECT_EQ(v, 0);
  flicker_init(2000, 4000, 640, 100e6);
  Generic(f, 11, 100);
  EXPECT_EQ(aeStable_, 0);
  // A window of 2001 rows is longer than the 2000-entry window buffers.
  Generic(f, 2, 2001);
  EXPECT_EQ(aeStable_, 0);
  flicker_init_SONY(3900, 4000, 1, 100e6);
  Sony(f, 2, 501);
  EXPECT_EQ(aeStable_, 0);
  Sony(f, 3, 400);  // 1200 samples upsample beyond the despiking rows
  EXPECT_EQ(aeStable_, 0);
  EXPECT_GE(logs.Count("beyond the limits", 'E') + logs.Count("exceeds", 'E'), 4u);
}

// Very short windows (fewer rows than the mirrors and masks need) run
// without reading outside the window.
TEST_F(AlignTest, ShortWindows) {
  flicker_init(2000, 4000, 640, 100e6);
  for (int length : {1, 2, 3, 5, 9}) {
    // Each current frame alternates 6000 and 5000 while the previous frame stays at 5100. This
    // keeps the exposure ratio inside the stable band while windows are shorter than the mirrors
    // and masks.
    Frames f{std::vector<int32_t>(3 * length, 5000), std::vector<int32_t>(3 * length, 5100)};
    for (int i = 0; i < 3 * length; i += 2) f.cur[i] = 6000;
    Generic(f, 3, length);
    EXPECT_EQ(aeStable_, 1) << length;
    EXPECT_EQ(registered_, 1);
  }
  flicker_init_SONY(3900, 4000, 1, 100e6);
  for (int length : {1, 2, 3}) {
    Frames f{std::vector<int32_t>(3 * length, 20000), std::vector<int32_t>(3 * length, 21000)};
    Sony(f, 3, length);
    EXPECT_EQ(aeStable_, 1) << length;
  }
}

}  // namespace
