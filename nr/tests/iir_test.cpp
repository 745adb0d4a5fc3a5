/*
 * Checks IIR2Core, the chroma noise filter: its difference and blend tables, buffer-size and
 * format checks, and how it filters flat, noisy, edged, dithered, near-neutral and tiny frames,
 * plus its step-by-step debug log. EngineRun passes a chosen buffer size and image format to Init
 * and runs IIRMain. It calls Uninit even when IIRMain fails and returns IIRMain's status. PlainIir
 * is a baseline that tests change one field at a time. Most behaviour tests instead go through
 * nrtest::Runner, which logs four cores.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "camera_test_support.h"
#include "iir2_core.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace {

using nrtest::Frame;
using nrtest::Runner;

// Strong IIR tuning without dither, blending or neutral restoration.
NRIirTuning PlainIir() {
  NRIirTuning t = IIR_WORSE;
  t.ANR_FASTSWNR_STRENGTH = 120;
  t.ANR_FASTSWNR_DITHER_S = 0;
  // With blend weight 64 the blend table comes out all zero (see BlendTable).
  t.ANR_FASTSWNR_BLEND_W = 64;
  // 255 is the threshold the overview comment calls no neutral restoration; tests lower it to
  // switch that step on.
  t.ANR_FASTSWNR_NTRL_TH_1_Y = 255;
  return t;
}

// Drives the engine directly on a frame with a buffer of `size` bytes.
struct EngineRun {
  IIR2Core* core = IIR2Core::getInstance();
  std::vector<uint8_t> buffer;
  NRIirTuning tuning;
  NRInitInfo init{};
  NRBuffer nb{};

  explicit EngineRun(const NRIirTuning& t) : tuning(t) {
    init.coreNumber = 3;
    init.iirTuning = &tuning;
  }
  ~EngineRun() { core->destroyInstance(core); }
  // Format 2 is accepted. BufferSizeAndFormatChecks passes 3 to get "Illegal image format".
  QVN_ALGO_STATUS_ENUM Run(Frame& f, uint64_t size, uint32_t format = 2) {
    buffer.assign(size + 1, 0);
    nb.size = static_cast<uint32_t>(size);
    nb.address = buffer.data();
    NRImageInfo info = f.Info(format);
    QVN_ALGO_STATUS_ENUM s = core->Init(&init, &info, &nb);
    if (s != S_QVN_OK) return s;
    s = core->IIRMain(&info);
    // Uninit runs after a failed IIRMain too, and its own status is dropped.
    core->Uninit();
    return s;
  }
};

TEST(IirTables, DifferenceTableScaleAndShape) {
  const struct {
    int k;
    int first;
  } cases[] = {{0, 255}, {-4, 255}, {300, 251}};
  for (const auto& c : cases) {
    NRIirTuning t = PlainIir();
    t.ANR_FASTSWNR_K = c.k;
    EngineRun e(t);
    Frame f(8, 4);
    // Frame(8, 4) has 4 by 2 chroma, which LayoutSize takes.
    ASSERT_EQ(e.Run(f, IIR2Core::LayoutSize(4, 2)), S_QVN_OK);
    EXPECT_EQ(e.core->diffTable[0], c.first) << "K " << c.k;
    for (int i = 1; i < 256; ++i) ASSERT_LE(e.core->diffTable[i], e.core->diffTable[i - 1]);
    EXPECT_EQ(e.core->diffTable[255], 0);
  }
}

TEST(IirTables, BlendTable) {
  NRIirTuning t = IIR_WORSE;  // W 32, T 5
  t.ANR_FASTSWNR_DITHER_S = 0;
  EngineRun e(t);
  Frame f(8, 4);
  ASSERT_EQ(e.Run(f, IIR2Core::LayoutSize(4, 2)), S_QVN_OK);
  // No blending for differences 0 to 5 (T 5). The weight then climbs 10, 18, 24, 28 and reaches W
  // 32 at difference 10, holding it up to 511.
  const uint8_t want[] = {0, 0, 0, 0, 0, 0, 10, 18, 24, 28, 32, 32};
  for (int d = 0; d < 12; ++d) EXPECT_EQ(e.core->blendTable[d], want[d]) << d;
  EXPECT_EQ(e.core->blendTable[511], 32);

  EngineRun off(PlainIir());
  ASSERT_EQ(off.Run(f, IIR2Core::LayoutSize(4, 2)), S_QVN_OK);
  for (int d = 0; d < 512; ++d) ASSERT_EQ(off.core->blendTable[d], 0);
}

TEST(IirEngine, BufferSizeAndFormatChecks) {
  Frame f(34, 10);  // W2 17, H2 5
  const uint64_t exact = IIR2Core::LayoutSize(17, 5);
  // 7 * 85 + 8 * 17 + 1280 = 595 + 136 + 1280 = 2011, the "used" figure in the log below.
  EXPECT_EQ(exact, 7u * 85u + 8u * 17u + 1280u);
  {
    EngineRun e(PlainIir());
    EXPECT_EQ(e.Run(f, exact), S_QVN_OK);
  }
  {
    camtest::LogCapture log;
    EngineRun e(PlainIir());
    // Both the size and the format are wrong, and both errors are logged, so Init runs both checks
    // before it returns.
    EXPECT_EQ(e.Run(f, exact - 1, 3), E_QVN_WORKBUF_OR_FORMAT);
    EXPECT_TRUE(log.Contains("excess working buffer size (used: 2011, allocate: 2010)", 'E', "IIR2Core"));
    EXPECT_TRUE(log.Contains("Illegal image format", 'E', "IIR2Core"));
    EXPECT_EQ(e.core->pool, nullptr);
  }
}

TEST(IirEngine, FlatChromaStaysFlat) {
  for (uint8_t level : {128, 40, 250}) {
    NRIirTuning t = IIR_WORSE;
    t.ANR_FASTSWNR_DITHER_S = 0;
    Runner run(&t, nullptr, nullptr);
    // The fourth argument sets the chroma level. With dither off, flat chroma of any level must
    // come out byte for byte unchanged.
    Frame f(96, 64, 100, level);
    const Frame before = f;
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    EXPECT_TRUE(f == before) << int(level);
  }
}

// Standard deviation of U over rows [r0, r1) and columns [c0, c1).
double PatchStd(Frame& f, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
  std::vector<double> v;
  for (uint32_t r = r0; r < r1; ++r)
    for (uint32_t c = c0; c < c1; ++c) v.push_back(f.U(r, c));
  return nrtest::StdDev(v);
}

TEST(IirEngine, NoiseDropsWhileAnEdgeStaysSharp) {
  NRIirTuning blended = IIR_WORSE;
  blended.ANR_FASTSWNR_STRENGTH = 120;
  blended.ANR_FASTSWNR_DITHER_S = 0;
  for (const NRIirTuning& t : {PlainIir(), blended}) {
    Frame f(256, 128);  // chroma 128 x 64: U 90 on the left half, 170 on the right
    for (uint32_t r = 0; r < f.H2(); ++r)
      for (uint32_t c = 0; c < f.W2(); ++c) f.U(r, c) = c < 64 ? 90 : 170;
    nrtest::AddNoise(f.u, 6, 11);
    nrtest::AddNoise(f.v, 6, 12);
    // The patch covers rows and columns 8 to 55, inside the left half and well away from the step
    // at column 64.
    const double before = PatchStd(f, 8, 56, 8, 56);
    Runner run(&t, nullptr, nullptr);
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    const double after = PatchStd(f, 8, 56, 8, 56);
    EXPECT_LT(after, 0.6 * before) << "before " << before << " after " << after;
    // The step between the regions keeps its full height within two pixels.
    for (uint32_t r = 4; r < 60; ++r) {
      // Column 61 is two left of the last 90 column and 66 is two right of the first 170 column.
      // Rows within 4 of the top and bottom are left out.
      EXPECT_LT(std::abs(f.U(r, 61) - 90), 12) << r;
      EXPECT_LT(std::abs(f.U(r, 66) - 170), 12) << r;
    }
  }
}

TEST(IirEngine, DitherMovesByAtMostOneAndRepeatsPerSeed) {
  NRIirTuning t = PlainIir();
  t.ANR_FASTSWNR_DITHER_S = 256;
  Frame a(64, 40);
  Frame b = a;
  Runner run(&t, nullptr, nullptr);
  ASSERT_EQ(run.Run(a), S_QVN_OK);
  ASSERT_EQ(run.Run(b), S_QVN_OK);
  // Two runs with the same seed give the same dither.
  EXPECT_TRUE(a == b);
  int moved = 0;
  const uint32_t last = a.H2() - 1;
  for (uint32_t r = 0; r < a.H2(); ++r) {
    for (uint32_t c = 0; c < a.W2(); ++c) {
      if (r == last) {
        // The last chroma row gets no dither and stays at 128.
        ASSERT_EQ(a.U(r, c), 128);
        continue;
      }
      ASSERT_LE(std::abs(a.U(r, c) - 128), 1);
      ASSERT_LE(std::abs(a.V(r, c) - 128), 1);
      moved += a.U(r, c) != 128;
    }
  }
  EXPECT_GT(moved, 0);
  // A different seed must give a different dither pattern on the same grey frame.
  t.ANR_FASTSWNR_SEED = 77;
  Runner other(&t, nullptr, nullptr);
  Frame c(64, 40);
  ASSERT_EQ(other.Run(c), S_QVN_OK);
  EXPECT_FALSE(a == c);
}

TEST(IirEngine, StrongDitherWithBlendStaysInRange) {
  NRIirTuning t = IIR_WORSE;
  t.ANR_FASTSWNR_DITHER_S = 100000;
  Frame f(64, 32);
  nrtest::AddNoise(f.u, 100, 21);
  Runner run(&t, nullptr, nullptr);
  EXPECT_EQ(run.Run(f), S_QVN_OK);  // sanitizers check the table look-ups
}

TEST(IirEngine, FullBlendBackReturnsUnfilteredChroma) {
  // W 0, T 1: any change of 2 or more in the sum goes back to the input.
  for (uint32_t width : {64u, 34u}) {
    NRIirTuning t = PlainIir();
    t.ANR_FASTSWNR_BLEND_W = 0;
    t.ANR_FASTSWNR_BLEND_TH = 1;
    Frame f(width, 32);
    nrtest::AddNoise(f.u, 5, 31);
    nrtest::AddNoise(f.v, 5, 32);
    const Frame before = f;
    Runner run(&t, nullptr, nullptr);
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    for (size_t i = 0; i < f.u.size(); ++i) {
      // Each sample's |dU| + |dV| must stay at 1 or below.
      ASSERT_LE(std::abs(f.u[i] - before.u[i]) + std::abs(f.v[i] - before.v[i]), 1) << "width " << width << " i " << i;
    }
    // Without blending the same frame changes much more.
    Frame g = before;
    NRIirTuning plain = PlainIir();
    Runner smooth(&plain, nullptr, nullptr);
    ASSERT_EQ(smooth.Run(g), S_QVN_OK);
    int big = 0;
    for (size_t i = 0; i < g.u.size(); ++i) big += std::abs(g.u[i] - before.u[i]) >= 2;
    // PlainIir moves more than a quarter of U samples by 2 or more, so the guard above is doing
    // the work.
    EXPECT_GT(big, static_cast<int>(g.u.size() / 4));
  }
}

TEST(IirEngine, BrightNeutralPixelsKeepTheirChroma) {
  NRIirTuning t = PlainIir();
  t.ANR_FASTSWNR_NTRL_TH_1_Y = 200;
  t.ANR_FASTSWNR_NTRL_TH_2_Y = 210;
  t.ANR_FASTSWNR_NTRL_TH_1_UV = 8;
  t.ANR_FASTSWNR_NTRL_TH_2_UV = 16;
  // Noise of 2 keeps chroma inside the UV thresholds. Luma 255 lies above the Y thresholds and
  // luma 100 below them.
  for (uint8_t luma : {255, 100}) {
    Frame f(64, 32, luma);
    nrtest::AddNoise(f.u, 2, 41);
    nrtest::AddNoise(f.v, 2, 42);
    const Frame before = f;
    Runner run(&t, nullptr, nullptr);
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    size_t same = 0, rows = 0;
    // The last chroma row is left out of the count.
    for (uint32_t r = 0; r + 1 < f.H2(); ++r) {
      for (uint32_t c = 0; c < f.W2(); ++c, ++rows) same += f.U(r, c) == before.u[r * f.W2() + c];
    }
    if (luma == 255) {
      EXPECT_EQ(same, rows);
    } else {
      EXPECT_LT(same, rows * 3 / 4);
    }
  }
}

TEST(IirEngine, TinyAndDegenerateFrames) {
  const struct {
    uint32_t w, h;
  } cases[] = {{64, 2}, {2, 64}, {2, 2}, {1, 8}, {8, 1}, {1, 1}, {3, 5}};
  for (const auto& c : cases) {
    NRIirTuning t = IIR_WORSE;
    t.ANR_FASTSWNR_NTRL_TH_1_Y = 10;  // neutral on as well
    Frame f(c.w, c.h);
    nrtest::AddNoise(f.u, 20, 51);
    Runner run(&t, nullptr, nullptr);
    EXPECT_EQ(run.Run(f), S_QVN_OK) << c.w << "x" << c.h;
  }
}

TEST(IirEngine, LogsEachStep) {
  camtest::LogCapture log;
  NRIirTuning t = IIR_WORSE;
  t.ANR_FASTSWNR_NTRL_TH_1_Y = 250;
  Runner run(&t, nullptr, nullptr);
  Frame f(32, 16);
  ASSERT_EQ(run.Run(f), S_QVN_OK);
  for (const char* step : {"IIR + ", "Difference table done", "Blending table done", "Seed table done",
                           "Pixel W table done", "Max Y and Neutral UV Table done", "Downsample Y done", "Pass1 done",
                           "Pass2 done", "Pass3 done", "Pass4 done", "IIR - ",
                           "Process core number = 4, partition = 64, partition_V = 8"}) {
    EXPECT_TRUE(log.Contains(std::string("[IIR2Core] ") + step, 'D', "IIR2Core")) << step;
  }
}

}  // namespace
