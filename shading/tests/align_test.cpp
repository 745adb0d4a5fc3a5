/*
 * Exercises the float fit from gains to coefficient blocks, the float-to-word gain conversion, the
 * SL2 check and the golden alignment job. AlignRig builds a job whose cali, golden and input
 * tables hold flat 1x gains on one grid and whose output is followed by guard words. Each
 * alignment case changes tables or configuration fields, runs shading_align_golden and reads
 * output words back; refusal cases also check that a rejected job writes nothing. Packed words
 * hold two 16-bit gains with 8192 as 1x, built with Pack and read with shifts or masks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "camera_test_support.h"
#include "shading.h"
#include "shading_fixture.h"
#include "shading_internal.h"

namespace {

using shadingtest::Coef;
using shadingtest::Desc;
using shadingtest::Pack;

// A 17 x 13 grid has 16 x 12 blocks of 24 words. Unit gains must give every channel zero in
// coefficients 0..10 and 4096 in coefficient 11, and the marker fill shows that every word is
// written.
TEST(FloatFit, UnitGainsGiveUnitBlocks) {
  std::vector<float> gains(4 * 17 * 13, 1.0f);
  std::vector<unsigned> coef(24 * 16 * 12, 0xDEADBEEF);
  std::vector<uint8_t> buf(LSC_GAIN_TO_HW_BUFFER_SIZE);
  ASSERT_EQ(LscGaintoHWTbl(gains.data(), coef.data(), 17, 13, 4208, 3120, buf.data(), static_cast<int>(buf.size())),
            0);
  for (int b = 0; b < 16 * 12; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      for (int j = 0; j < 11; ++j) ASSERT_EQ(Coef(coef, b, ch, j), 0);
      ASSERT_EQ(Coef(coef, b, ch, 11), 4096);
    }
  // Through the packed-table route, over the module scratch and over a job buffer.
  std::vector<unsigned> packed(2 * 17 * 13, Pack(8192, 8192));
  SHADING_TABLE_DESC d = Desc(4208, 3120, 17, 13);
  std::fill(coef.begin(), coef.end(), 0xDEADBEEF);
  // The packed route returns 2 on success. It must give the same coefficients over the module
  // scratch and over the job buffer's float-fit area, and a grid of 34 returns 0.
  EXPECT_EQ(shading_table_fit(&d, packed.data(), coef.data()), 2);
  EXPECT_EQ(Coef(coef, 100, 2, 11), 4096);
  EXPECT_EQ(Coef(coef, 100, 2, 9), 0);
  std::vector<uint8_t> job(SHADING_ALIGN_WORKING_BUFFER_SIZE);
  std::vector<unsigned> coef2(coef.size(), 0);
  EXPECT_EQ(shading::TableFit(&d, packed.data(), coef2.data(), shading::FloatFitAreaOfJobBuffer(job.data())), 2);
  EXPECT_EQ(coef2, coef);
  d.grid_x = 34;
  EXPECT_EQ(shading_table_fit(&d, packed.data(), coef.data()), 0);
}

TEST(FloatFit, CoefficientOutOfRangeIsReportedAndClamped) {
  // Two points, 1x and 17x: c9 = 16.0, 32768 in 2048 units.
  std::vector<float> gains = {1, 1, 1, 1, 17, 1, 1, 1, 1, 1, 1, 1, 17, 1, 1, 1};
  std::vector<unsigned> coef(24, 0);
  std::vector<uint8_t> buf(LSC_GAIN_TO_HW_BUFFER_SIZE);
  camtest::LogCapture log;
  EXPECT_EQ(LscGaintoHWTbl(gains.data(), coef.data(), 2, 2, 100, 100, buf.data(), static_cast<int>(buf.size())), 1);
  EXPECT_TRUE(log.Contains("Row 0, Column 0, Bayer 0, 9th Coeff value 32768"));
  EXPECT_TRUE(log.Contains("Please reduce destination gain"));
  // The coefficient is held at 32767 in the high half of word 4.
  EXPECT_EQ(coef[4] >> 16, 32767u);
  // One byte short of the buffer, or a grid the buffer cannot hold.
  EXPECT_EQ(LscGaintoHWTbl(gains.data(), coef.data(), 2, 2, 100, 100, buf.data(), static_cast<int>(buf.size()) - 1), 2);
  std::vector<float> big(4 * 34 * 34, 1.0f);
  EXPECT_EQ(LscGaintoHWTbl(big.data(), coef.data(), 34, 34, 4000, 3000, buf.data(), static_cast<int>(buf.size())), 2);
}

// Gains are scaled by 8192 and clamped to 0..65535 before conversion. 7.99995 rounds past 65535
// and is held there, negatives, -1e30 and NaN give 0, and 0.5 gives 4096. A null input returns
// 0x80000005.
TEST(FloatFit, GainConversionSaturatesBeforeConverting) {
  std::vector<float> g = {1.0f, 7.99995f, 9.0f, -0.5f, -1e30f, 1e30f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
  std::vector<unsigned> out(8, 123);
  EXPECT_EQ(LscTransGainCalcu(g.data(), 1, 2, out.data()), 0);
  const unsigned want[8] = {8192, 65535, 65535, 0, 0, 65535, 0, 4096};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
  EXPECT_EQ(static_cast<uint32_t>(LscTransGainCalcu(nullptr, 1, 1, out.data())), 0x80000005u);
}

// Nine points of 1.5x pass. A 1 x 3 grid returns 2, and so does a zero in channel 1 of the centre
// point, which is also logged.
TEST(FloatFit, Sl2Check) {
  std::vector<float> g(4 * 9, 1.5f);
  TBL_INFO_T info{};
  info.gain_tbl = g.data();
  EXPECT_EQ(LscSL2Calcu(info, 3, 3, 0, 0), 0);
  EXPECT_EQ(LscSL2Calcu(info, 1, 3, 0, 0), 2);
  g[17] = 0.0f;
  camtest::LogCapture log;
  EXPECT_EQ(LscSL2Calcu(info, 3, 3, 0, 0), 2);
  EXPECT_TRUE(log.Contains("Error Parameters"));
}

// An alignment job on equal grids (9 x 7 unless given). The output table has
// exactly the size of its format (out_type 0 packed gains, 1 coefficients),
// followed by guard words that the job must leave alone.
struct AlignRig {
  static constexpr unsigned kGuard = 0xA5A5A5A5u;
  explicit AlignRig(int out_type = 0, int gx = 9, int gy = 7) {
    const int n = gx * gy;
    cali.assign(2 * n, Pack(8192, 8192));
    golden = cali;
    input = cali;
    // Packed gains take 2 words per point and coefficients 24 words per block, so the default 9 x
    // 7 grid needs 126 or 1152 words.
    out_words = out_type == 0 ? 2 * n : 24 * (gx - 1) * (gy - 1);
    output.assign(out_words + 256, kGuard);
    work.assign(SHADING_ALIGN_WORKING_BUFFER_SIZE, 0);
    conf.cali = Desc(4000, 3000, gx, gy);
    conf.golden = conf.cali;
    conf.input = conf.cali;
    conf.output = conf.cali;
    conf.cali.table = cali.data();
    conf.golden.table = golden.data();
    conf.input.table = input.data();
    conf.input.data_type = 0;
    conf.output.table = output.data();
    conf.output.data_type = out_type;
    conf.working_buff = work.data();
    conf.working_buff_size = SHADING_ALIGN_WORKING_BUFFER_SIZE;
  }
  bool GuardIntact() const {
    for (size_t i = out_words; i < output.size(); ++i)
      if (output[i] != kGuard) return false;
    return true;
  }
  std::vector<unsigned> cali, golden, input, output;
  std::vector<uint8_t> work;
  size_t out_words = 0;
  SHADIND_ALIGN_CONF conf{};
};

TEST(GoldenAlign, IdenticalModulesKeepAFlatTable) {
  AlignRig r;
  EXPECT_EQ(shading_align_golden(r.conf), 0);
  // Only the first word of each point is checked.
  for (int p = 0; p < 63; ++p) ASSERT_EQ(r.output[2 * p], Pack(8192, 8192)) << p;
  // Coefficient output of the same job.
  AlignRig c(1);
  EXPECT_EQ(shading_align_golden(c.conf), 0);
  EXPECT_EQ(Coef(c.output, 20, 1, 11), 4096);
  EXPECT_EQ(Coef(c.output, 20, 1, 9), 0);
}

TEST(GoldenAlign, UnitToGoldenRatioIsApplied) {
  AlignRig r;
  // This unit's red is 10% above the golden module's everywhere: its table needs
  // 10% less red, which the normalisation lifts back to 1x with the others.
  for (int p = 0; p < 63; ++p) r.cali[2 * p + 1] = Pack(8192, 9011);
  for (int p = 0; p < 63; ++p) r.golden[2 * p + 1] = Pack(8192, 8192);
  r.conf.output.data_type = 0;
  for (auto& w : r.input) w = Pack(12000, 12000);
  EXPECT_EQ(shading_align_golden(r.conf), 0);
  const unsigned red = r.output[2 * 30 + 1] >> 16, green = r.output[2 * 30] >> 16;
  EXPECT_NEAR(static_cast<double>(red) / green, 9011.0 / 8192.0, 0.01);
}

// Each case spoils one field of a sound job and expects its result code, its log line and an
// output still holding only guard words. A buffer of 535080 bytes, one more than the first case,
// passes.
TEST(GoldenAlign, Refusals) {
  struct Case {
    const char* name;
    std::function<void(AlignRig&)> spoil;
    int result;
    const char* line;
  } cases[] = {
      {"buffer one byte short", [](AlignRig& r) { r.conf.working_buff_size = 535079; }, 3,
       "Out of working memory"},
      {"orientation 4", [](AlignRig& r) { r.conf.afn = 4; }, 2, "orientation is not supported"},
      {"grid of 2", [](AlignRig& r) { r.conf.golden.grid_x = 2; }, 2, "Grid number must > 2"},
      {"grid of 34", [](AlignRig& r) { r.conf.cali.grid_y = 34; }, 2, "Grid number must be < 34"},
      {"null table", [](AlignRig& r) { r.conf.output.table = nullptr; }, 2, "Null input table"},
      {"input crop", [](AlignRig& r) { r.conf.input.offset_x = 2; }, 2, "must be 0"},
      {"zero green pair",
       [](AlignRig& r) {
         // Channels 1 and 2 of point 5 are set to 0 while grgb_same is on.
         r.conf.output.grgb_same = 1;
         r.cali[10] = Pack(8192, 0);
         r.cali[11] = Pack(0, 8192);
       },
       2, "align cali table is incorrect"},
      {"zero golden gain", [](AlignRig& r) { r.golden[6] = 0; }, 2,
       "golden_gain_resampled table is incorrect"},
      {"gain output on a smaller grid", [](AlignRig& r) { r.conf.output.grid_x = 8; }, 2,
       "align.output.table holds 448 bytes (grid 8x7, data_type 0), the result needs 504!"},
      {"coefficient output on a smaller grid",
       [](AlignRig& r) {
         // A 3 x 3 coefficient output holds 4 blocks of 24 words, 384 bytes, against the 48
         // blocks, 4608 bytes, the 9 x 7 result needs. Likewise the 8 x 7 gain output above holds
         // 448 bytes against 504.
         r.conf.output.data_type = 1;
         r.conf.output.grid_x = r.conf.output.grid_y = 3;
       },
       2, "align.output.table holds 384 bytes (grid 3x3, data_type 1), the result needs 4608!"},
  };
  for (const auto& k : cases) {
    AlignRig r;
    k.spoil(r);
    camtest::LogCapture log;
    EXPECT_EQ(shading_align_golden(r.conf), k.result) << k.name;
    EXPECT_TRUE(log.Contains(k.line)) << k.name;
    EXPECT_EQ(r.output, std::vector<unsigned>(r.output.size(), AlignRig::kGuard)) << k.name;
  }
  AlignRig ok;
  ok.conf.working_buff_size = 535080;
  EXPECT_EQ(shading_align_golden(ok.conf), 0);
}

// The fit runs in the job's working buffer: a gain output receives its 8
// bytes per point and nothing more, a coefficient output the fit of those
// gains.
TEST(GoldenAlign, OutputReceivesOnlyItsOwnFormat) {
  struct Case {
    int gx, gy;
  } grids[] = {{9, 7}, {17, 13}};
  for (const auto& g : grids) {
    // Tuning table with a luma fall-off; this unit's red 10% low at the corners.
    auto shade = [&g](AlignRig& r) {
      for (int y = 0; y < g.gy; ++y) {
        for (int x = 0; x < g.gx; ++x) {
          const double dx = 2.0 * x / (g.gx - 1) - 1, dy = 2.0 * y / (g.gy - 1) - 1,
                       r2 = (dx * dx + dy * dy) / 2;
          const int p = y * g.gx + x;
          // Luma rises from 8192 at the centre to 12288 at the corners, where r2 is 1, so a corner
          // gain exceeds the centre's by more than 2000.
          const unsigned luma = static_cast<unsigned>(8192 * (1 + 0.5 * r2));
          r.input[2 * p] = r.input[2 * p + 1] = Pack(luma, luma);
          r.cali[2 * p + 1] = Pack(8192, static_cast<unsigned>(8192 * (1 - 0.1 * r2)));
        }
      }
    };
    AlignRig gains(0, g.gx, g.gy), coefs(1, g.gx, g.gy);
    shade(gains);
    shade(coefs);
    ASSERT_EQ(shading_align_golden(gains.conf), 0) << g.gx;
    ASSERT_EQ(shading_align_golden(coefs.conf), 0) << g.gx;
    EXPECT_TRUE(gains.GuardIntact()) << g.gx;
    EXPECT_TRUE(coefs.GuardIntact()) << g.gx;
    const int corner = g.gx * g.gy - 1, centre = (g.gy / 2) * g.gx + g.gx / 2;
    EXPECT_GT(gains.output[2 * corner] & 0xFFFF, (gains.output[2 * centre] & 0xFFFF) + 2000) << g.gx;
    SHADING_TABLE_DESC d = Desc(4000, 3000, g.gx, g.gy);
    std::vector<unsigned> want(coefs.out_words);
    // Fitting the gain output must reproduce the coefficient output word for word.
    ASSERT_EQ(shading_table_fit(&d, gains.output.data(), want.data()), 2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), coefs.output.begin())) << g.gx;
  }
}

TEST(GoldenAlign, FallOffCurveOfTheOutput) {
  // Curve 10 halves the corners; the normalisation lifts them back to 1x.
  AlignRig r;
  r.conf.output.ratio_idx = 10;
  EXPECT_EQ(shading_align_golden(r.conf), 0);
  // Point 31 is the centre of the 9 x 7 grid, and all four of its channels must read 16384, 2x.
  // The corner points stay at 8192, and the middle of the top edge lies between.
  const int centre = 3 * 9 + 4;
  for (int c = 0; c < 4; ++c) {
    const unsigned w = r.output[2 * centre + c / 2];
    EXPECT_EQ((c & 1) ? w >> 16 : w & 0xFFFF, 16384u) << c;
  }
  EXPECT_EQ(r.output[0], Pack(8192, 8192));
  EXPECT_EQ(r.output[2 * 62 + 1], Pack(8192, 8192));
  const unsigned mid_edge = r.output[2 * 4] & 0xFFFF;
  EXPECT_GT(mid_edge, 8192u);
  EXPECT_LT(mid_edge, 16384u);
}

// The smallest of the eight gains, 6144 in channel 2, is logged once and gives the factor (3072 +
// 8388608) / 6144 = 1365, which maps 6144 to (1365 * 6144 + 512) >> 10 = 8190. A zero gain returns
// 0 and leaves the table unchanged, and a null table of count 0 returns 1.
TEST(GoldenAlign, MinimumGainNormalisation) {
  std::vector<unsigned> t = {Pack(8192, 9000), Pack(6144, 8192), Pack(9000, 8192), Pack(12000, 9000)};
  camtest::LogCapture log;
  EXPECT_EQ(shading_min_gain_normalize(t.data(), 4), 1);
  EXPECT_TRUE(log.Contains("Less than 1x gain detected in channel 2"));
  EXPECT_EQ(log.Count("Less than 1x"), 1u);
  const unsigned f = (3072 + 8388608) / 6144;
  EXPECT_EQ(f, 1365u);
  EXPECT_EQ(t[1] & 0xFFFF, (f * 6144 + 512) >> 10);
  EXPECT_EQ(t[3] & 0xFFFF, (f * 12000 + 512) >> 10);
  EXPECT_EQ(t[0], Pack(8192, 9000));
  std::vector<unsigned> z = {Pack(0, 8192), Pack(8192, 8192)};
  EXPECT_EQ(shading_min_gain_normalize(z.data(), 2), 0);
  EXPECT_EQ(z[0], Pack(0, 8192));
  EXPECT_EQ(shading_min_gain_normalize(nullptr, 0), 1);
}

}  // namespace
