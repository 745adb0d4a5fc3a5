/*
 * Tests for the shading utility object, built fresh for each fixture test: the ratio step
 * (LscRaSwMain) moves a gain or coefficient table between fully flattened and as given, and the
 * blend step (LscZmItpSwMain) mixes two tables by a weight. Each Main call needs its matching Init
 * with a working buffer first; without it, or with null tables, oversize grids or an unsupported
 * mode, Main refuses and the destination keeps its fill pattern. Coefficient outputs are checked
 * by converting back to grid gains with lsctbl_to_lscgrid_gain. A last test reads the revision
 * words and the debug lines that a system property turns on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "shading.h"
#include "shading_fixture.h"

namespace {

using shadingtest::Coef;
using shadingtest::Desc;
using shadingtest::FitBuffers;
using shadingtest::Geometry;
using shadingtest::Pack;
using shadingtest::PackedTable;

// The instance is handed back through its own destroyInstance, so unique_ptr never calls delete on
// it.
struct UtilDeleter {
  void operator()(QVNLscUtil* u) const { u->destroyInstance(u); }
};

class LscUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util.reset(QVNLscUtil::createInstance());
    ASSERT_NE(util, nullptr);
  }
  std::unique_ptr<QVNLscUtil, UtilDeleter> util;
  // 64 guard bytes past the working size, all 0xA5, let the ratio test prove that Main stays
  // inside LSC_UTIL_WORKING_BUFFER_SIZE.
  std::vector<uint8_t> work = std::vector<uint8_t>(LSC_UTIL_WORKING_BUFFER_SIZE + 64, 0xA5);
};

TEST_F(LscUtilTest, RatioZeroKeepsColourRatiosAndFlattensGreen) {
  util->LscRaSwInit(work.data());
  LSC_RA_INPUT_STRUCT in{};
  in.lsc_param = Geometry(2000, 2000, 3, 3);
  std::vector<int> grid_gain(4 * 9);
  for (int p = 0; p < 9; ++p) {
    grid_gain[4 * p + 0] = 5000;
    grid_gain[4 * p + 1] = 6000;
    grid_gain[4 * p + 2] = 6100;
    grid_gain[4 * p + 3] = 7000;
  }
  std::vector<unsigned> out(18, 0);
  in.src_table = reinterpret_cast<uint32_t*>(grid_gain.data());
  in.src_is_coef = 0;
  in.dst_table = out.data();
  in.dst_is_coef = 0;
  struct Case {
    int ratio;
    unsigned h0, h1, h2, h3;
  } cases[] = {{0, 6827, 8192, 8329, 9557},
               {32, 10000, 12000, 12200, 14000},  // green as given: 6000/4096 = 12000/8192
               {16, 8413, 10096, 10264, 11779}};
  for (const auto& c : cases) {
    in.ratio = c.ratio;
    ASSERT_EQ(util->LscRaSwMain(&in), LSC_UTIL_OK);
    EXPECT_EQ(out[0], Pack(c.h0, c.h1)) << "ratio " << c.ratio;
    EXPECT_EQ(out[1], Pack(c.h2, c.h3)) << "ratio " << c.ratio;
    // All nine points share one gain, so point 8 (words 16 and 17) must match point 0.
    EXPECT_EQ(out[16], out[0]);
  }
  // The bytes past the buffer are never touched.
  for (size_t i = LSC_UTIL_WORKING_BUFFER_SIZE; i < work.size(); ++i) ASSERT_EQ(work[i], 0xA5);
}

TEST_F(LscUtilTest, RatioFullOnCoefficientTablesCopiesExactly) {
  util->LscRaSwInit(work.data());
  LSC_PARAM_T p = Geometry(4208, 3120, 17, 13);
  auto gains = PackedTable(p, shadingtest::Cos4Gain(p, 0.4));
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  std::vector<unsigned> dst(fb.coef.size(), 0);
  LSC_RA_INPUT_STRUCT in{};
  in.lsc_param = p;
  in.src_table = fb.coef.data();
  in.src_is_coef = 1;
  in.dst_table = dst.data();
  in.dst_is_coef = 1;
  in.ratio = 32;
  ASSERT_EQ(util->LscRaSwMain(&in), LSC_UTIL_OK);
  // At ratio 32 the coefficient path copies the source word for word, with no refit.
  EXPECT_EQ(dst, fb.coef);

  // Ratio 0 through the coefficient path: green becomes 1x everywhere.
  in.ratio = 0;
  ASSERT_EQ(util->LscRaSwMain(&in), LSC_UTIL_OK);
  std::vector<int> grid(4 * fb.np);
  std::vector<_ShadingBlock> blocks(fb.nb);
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(dst.data()), grid.data(), blocks.data());
  for (int k = 0; k < fb.np; ++k) {
    // Cos4Gain gave every channel the same gain, so at ratio 0 red is divided by an equal green
    // and also comes out near 4096.
    ASSERT_NEAR(grid[4 * k + 1], 4096, 2) << k;
    ASSERT_NEAR(grid[4 * k + 0], 4096, 2) << k;  // all channels had one gain
  }
}

TEST_F(LscUtilTest, BlendFollowsTheHarmonicMeanLattice) {
  util->LscZmItpSwInit(work.data());
  LSC_ZMITP_INPUT_STRUCT in{};
  in.lsc_param = Geometry(2000, 2000, 3, 3);
  std::vector<unsigned> a(18, Pack(9000, 9000)), b(18, Pack(8192, 8192)), dst(18, 0);
  in.table_a = a.data();
  in.table_b = b.data();
  in.dst_table = dst.data();
  struct Case {
    int weight;
    unsigned want;
  } cases[] = {{0, 8960}, {128, 8448}, {256, 8960}, {255, 8192}};
  for (const auto& c : cases) {
    in.weight = c.weight;
    ASSERT_EQ(util->LscZmItpSwMain(&in), LSC_UTIL_OK);
    EXPECT_EQ(dst[0], Pack(c.want, c.want)) << "weight " << c.weight;
    EXPECT_EQ(dst[17], dst[0]);
  }
  // Blending a table with itself gives it back.
  in.table_b = a.data();
  in.weight = 77;
  ASSERT_EQ(util->LscZmItpSwMain(&in), LSC_UTIL_OK);
  // 9000 is not a multiple of 256, yet blending a table with itself returns it unchanged, so that
  // case skips the lattice.
  EXPECT_EQ(dst, a);
}

TEST_F(LscUtilTest, BlendOfTwoTablesIntoCoefficientsEvaluatesBetweenThem) {
  util->LscZmItpSwInit(work.data());
  LSC_PARAM_T p = Geometry(4208, 3120, 17, 13);
  auto ta = PackedTable(p, shadingtest::Cos4Gain(p, 0.4));
  auto tb = PackedTable(p, shadingtest::Cos4Gain(p, 0.7));
  // 24 coefficient words per block and 16 x 12 blocks for a 17 x 13 point grid.
  std::vector<unsigned> coef(24 * 16 * 12, 0);
  LSC_ZMITP_INPUT_STRUCT in{};
  in.lsc_param = p;
  in.table_a = ta.data();
  in.table_b = tb.data();
  in.dst_table = coef.data();
  in.dst_is_coef = 1;
  in.weight = 0;  // result follows table a
  ASSERT_EQ(util->LscZmItpSwMain(&in), LSC_UTIL_OK);
  std::vector<int> grid(4 * 17 * 13);
  std::vector<_ShadingBlock> blocks(16 * 12);
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(coef.data()), grid.data(), blocks.data());
  for (int k = 0; k < 17 * 13; ++k) {
    int a = static_cast<int>(ta[2 * k] & 0xFFFFu), b = static_cast<int>(tb[2 * k] & 0xFFFFu);
    // within one lattice step (256) below a, in 8192 units; grid gains are halves
    EXPECT_LE(grid[4 * k] * 2, std::max(a, b) + 8) << k;
    EXPECT_GE(grid[4 * k] * 2, a - 256 - 8) << k;
  }
}

TEST_F(LscUtilTest, ModesAndBadInputsAreRefusedWithoutWrites) {
  std::vector<unsigned> a(18, Pack(9000, 9000)), dst(18, 0x5A5A5A5Au);
  LSC_ZMITP_INPUT_STRUCT zin{};
  zin.lsc_param = Geometry(2000, 2000, 3, 3);
  zin.table_a = a.data();
  zin.table_b = a.data();
  zin.dst_table = dst.data();
  // Mode 1 is refused as LSC_UTIL_BAD_MODE even after a proper Init, and dst keeps its 0x5A fill.
  zin.itp_mode = 1;
  util->LscZmItpSwInit(work.data());
  EXPECT_EQ(util->LscZmItpSwMain(&zin), LSC_UTIL_BAD_MODE);
  EXPECT_EQ(dst, std::vector<unsigned>(18, 0x5A5A5A5Au));

  // Main calls before their initialisation, null tables and oversize grids.
  std::unique_ptr<QVNLscUtil, UtilDeleter> fresh(QVNLscUtil::createInstance());
  camtest::LogCapture log;
  zin.itp_mode = 0;
  EXPECT_EQ(fresh->LscZmItpSwMain(&zin), LSC_UTIL_BAD_INPUT);
  LSC_RA_INPUT_STRUCT rin{};
  rin.lsc_param = Geometry(2000, 2000, 3, 3);
  rin.src_table = a.data();
  rin.dst_table = dst.data();
  EXPECT_EQ(fresh->LscRaSwMain(&rin), LSC_UTIL_BAD_INPUT);
  util->LscRaSwInit(work.data());
  rin.lsc_param = Geometry(8000, 8000, 33, 33);  // 1089 points > 1024
  EXPECT_EQ(util->LscRaSwMain(&rin), LSC_UTIL_BAD_INPUT);
  rin.lsc_param = Geometry(2000, 2000, 3, 3);
  rin.src_table = nullptr;
  EXPECT_EQ(util->LscRaSwMain(&rin), LSC_UTIL_BAD_INPUT);
  EXPECT_EQ(util->LscRaSwMain(nullptr), LSC_UTIL_BAD_INPUT);
  EXPECT_EQ(dst, std::vector<unsigned>(18, 0x5A5A5A5Au));
  // Five refused calls above; each is expected to log at least one error line under this tag.
  EXPECT_GE(log.Count("", 'E', "ShadingTrans_RA"), 5u);
}

// Both table paths take the geometries the fit takes: last block sizes that
// do not match the raw size fit; a block size of 0 (knots that coincide) is
// refused by the fit, which leaves the target alone and gives result 1.
TEST_F(LscUtilTest, BlockGeometryIsJudgedByTheFit) {
  const int np = 17 * 13, nb = 16 * 12;
  std::vector<int> grid_gain(4 * np, 6000);
  std::vector<unsigned> table(2 * np, Pack(9000, 8192));
  struct Case {
    const char* name;
    int block, last;
    int result;
  } cases[] = {{"block rule", -1, -1, LSC_UTIL_OK},
               {"1-pixel blocks, last blocks not matching", 1, 1, LSC_UTIL_OK},
               {"blocks of 0", 0, 0, LSC_UTIL_FIT_OVERFLOW}};
  for (const auto& c : cases) {
    LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
    if (c.block >= 0) {
      p.block_width = p.block_height = c.block;
      p.last_block_width = p.last_block_height = c.last;
    }
    camtest::LogCapture log;
    // Both destinations start as 0x5A5A5A5A so a refused call can be shown to have written
    // nothing.
    std::vector<unsigned> ra_dst(24 * nb, 0x5A5A5A5Au), zm_dst(24 * nb, 0x5A5A5A5Au);
    util->LscRaSwInit(work.data());
    LSC_RA_INPUT_STRUCT rin{};
    rin.lsc_param = p;
    rin.src_table = reinterpret_cast<uint32_t*>(grid_gain.data());
    rin.dst_table = ra_dst.data();
    rin.dst_is_coef = 1;
    rin.ratio = 16;
    EXPECT_EQ(util->LscRaSwMain(&rin), c.result) << c.name;

    util->LscZmItpSwInit(work.data());
    LSC_ZMITP_INPUT_STRUCT zin{};
    zin.lsc_param = p;
    zin.table_a = table.data();
    zin.table_b = table.data();
    zin.dst_table = zm_dst.data();
    zin.dst_is_coef = 1;
    zin.weight = 100;
    EXPECT_EQ(util->LscZmItpSwMain(&zin), c.result) << c.name;
    if (c.result == LSC_UTIL_OK) {
      // Flat tables: 1x curvature-free blocks at the ratio's and the blend's gain.
      EXPECT_EQ(Coef(ra_dst, 100, 0, 11), 10096 / 2) << c.name;
      EXPECT_EQ(Coef(ra_dst, 100, 0, 9), 0) << c.name;
      EXPECT_EQ(Coef(zm_dst, 100, 0, 11), 9000 / 2) << c.name;
      EXPECT_EQ(log.Count("refused", 'E', "SHADING_TRANS_UTIL"), 0u) << c.name;
    } else {
      EXPECT_EQ(ra_dst, std::vector<unsigned>(24 * nb, 0x5A5A5A5Au)) << c.name;
      EXPECT_EQ(zm_dst, std::vector<unsigned>(24 * nb, 0x5A5A5A5Au)) << c.name;
      // One refusal line per path, two in all.
      EXPECT_EQ(log.Count("refused", 'E', "SHADING_TRANS_UTIL"), 2u) << c.name;
    }
  }
}

TEST(LscUtil, RevisionWordsAndDebugLog) {
  LSC_RESVERED_STRUCT r{};
  // A null record gives 0; a real record gives 1 and is filled with the nine revision words below.
  EXPECT_EQ(QVNLscUtil::LscVirtualChannel(nullptr), 0);
  EXPECT_EQ(QVNLscUtil::LscVirtualChannel(&r), 1);
  const uint32_t want[9] = {5, 5393001, 5393001, 8013001, 7365001, 7434001, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.word[i], want[i]);

  QVNLscUtil* u = QVNLscUtil::createInstance();
  {
    camtest::LogCapture log;
    // With the property unset, Init with a null buffer writes no debug lines.
    u->LscRaSwInit(nullptr);
    EXPECT_EQ(log.Count("", 'D', "ShadingTrans_RA"), 0u);
  }
  {
    // With debug.tsfcore.enable set to 1, Init writes five debug lines, and one carries the
    // revision word 8013001.
    camtest::ScopedProperty on("debug.tsfcore.enable", "1");
    camtest::LogCapture log;
    u->LscRaSwInit(nullptr);
    EXPECT_EQ(log.Count("", 'D', "ShadingTrans_RA"), 5u);
    EXPECT_TRUE(log.Contains(" 8013001"));
  }
  u->destroyInstance(u);
}

}  // namespace
