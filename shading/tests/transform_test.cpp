/*
 * Tests shading_transform and shading_transform_new, which take a described table to another mode,
 * grid, orientation or plane format. A data_type of 0 marks packed gains and 1 marks fitted
 * coefficients. It also tests shading_table_fit, the float fit. Inputs are cos^4 coefficient
 * tables made by the fixed-point fit, and results are compared by reading gains back at grid
 * points. TransformTest gives every job it builds the same working buffer, at exactly the minimum
 * size. The refusal tests check the return code and the logged line; several also check that the
 * output table is left as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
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

// Coefficient table of a cos^4 correction on the given mode and grid.
std::vector<unsigned> Cos4Coefficients(int w, int h, int gx, int gy, double falloff) {
  // A failed fit is recorded by EXPECT_EQ, and the coefficients are returned anyway.
  LSC_PARAM_T p = Geometry(w, h, gx, gy);
  auto gains = PackedTable(p, shadingtest::Cos4Gain(p, falloff));
  FitBuffers fb(p);
  EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  return fb.coef;
}

// Reads a coefficient table back as four channel gains per grid point, in half the packed units,
// so 4096 = 1x.
std::vector<int> GridGains(std::vector<unsigned>& coef, int gx, int gy) {
  // Only the grid sizes are set; the rest of the record stays zero.
  LSC_PARAM_T p{};
  p.grid_x = gx;
  p.grid_y = gy;
  std::vector<int> grid(4 * gx * gy);
  std::vector<_ShadingBlock> blocks((gx - 1) * (gy - 1));
  // The block records are filled and then discarded; only the grid gains are returned.
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(coef.data()), grid.data(), blocks.data());
  return grid;
}

class TransformTest : public ::testing::Test {
 protected:
  // Plane job over the whole w x h image onto a gx x gy grid.
  SHADIND_TRFM_CONF_PSO PlaneJob(const SHADING_TABLE_DESC& in, int w, int h, int gx, int gy) {
    SHADIND_TRFM_CONF_PSO c{};
    c.input = in;
    c.output.img_width = c.output.crop_width = w;
    c.output.img_height = c.output.crop_height = h;
    c.output.grid_x = gx;
    c.output.grid_y = gy;
    c.working_buff = work.data();
    // A size one byte smaller than this is refused in BadJobsAreRefusedWithTheirLines.
    c.working_buff_size = SHADING_TRANSFORM_WORKING_BUFFER_SIZE;
    return c;
  }
  // afn selects the orientation; 0 is the plain one.
  SHADIND_TRFM_CONF Job(SHADING_TABLE_DESC in, SHADING_TABLE_DESC out, int afn = 0) {
    SHADIND_TRFM_CONF c{};
    c.input = in;
    c.output = out;
    c.afn = afn;
    c.working_buff = work.data();
    c.working_buff_size = SHADING_TRANSFORM_WORKING_BUFFER_SIZE;
    return c;
  }
  std::vector<uint8_t> work = std::vector<uint8_t>(SHADING_TRANSFORM_WORKING_BUFFER_SIZE);
};

// A table taken to a denser grid and brought back reads the same gains at
// its grid points; so does a table taken to a binned mode and back.
TEST_F(TransformTest, RegridThenBackKeepsTheTable) {
  struct Case {
    int w1, h1, gx1, gy1, w2, h2, gx2, gy2;
    double tolerance;
  } cases[] = {{4208, 3120, 17, 13, 4208, 3120, 33, 25, 0.003},
               {4208, 3120, 17, 13, 2104, 1560, 17, 13, 0.004},
               {4000, 3000, 9, 7, 1920, 1080, 33, 33, 0.006}};
  for (const auto& c : cases) {
    auto a = Cos4Coefficients(c.w1, c.h1, c.gx1, c.gy1, 0.45);
    // b holds 24 words per block of the second grid; back has a's layout so the two compare
    // directly.
    std::vector<unsigned> b(24 * (c.gx2 - 1) * (c.gy2 - 1)), back(a.size(), 0);
    SHADING_TABLE_DESC da = Desc(c.w1, c.h1, c.gx1, c.gy1), db = Desc(c.w2, c.h2, c.gx2, c.gy2);
    da.table = a.data();
    db.table = b.data();
    // Coefficients to coefficients, since Desc sets data_type 1 on both sides.
    ASSERT_EQ(shading_transform(Job(da, db)), SHADING_JOB_OK);
    SHADING_TABLE_DESC dback = da;
    dback.table = back.data();
    // The way back reuses a's descriptor, so back lands on the original mode and grid.
    ASSERT_EQ(shading_transform(Job(db, dback)), SHADING_JOB_OK);
    auto ga = GridGains(a, c.gx1, c.gy1), gb = GridGains(back, c.gx1, c.gy1);
    // Evaluation positions are quantised to 1/256 of a block and start one
    // plane pixel into it; on the cos^4 slope that is a few tenths of a percent.
    for (size_t k = 0; k < ga.size(); ++k) {
      // Each channel gain at each grid point is held to a relative error.
      ASSERT_LE(std::fabs(gb[k] - ga[k]), c.tolerance * ga[k]) << c.w2 << "x" << c.h2 << " entry " << k;
    }
  }
}

// Coefficients to packed gains on the same grid and back: the round trip
// keeps the gains within the 8-unit step of the evaluation.
TEST_F(TransformTest, GainsAndCoefficientsOnOneGrid) {
  LSC_PARAM_T p = Geometry(4208, 3120, 17, 13);
  auto packed = PackedTable(p, shadingtest::Cos4Gain(p, 0.5));
  // 24 words for each of the 16 x 12 blocks of a 17 x 13 grid.
  std::vector<unsigned> coef(24 * 16 * 12), gains(packed.size());
  SHADING_TABLE_DESC g = Desc(4208, 3120, 17, 13), c = Desc(4208, 3120, 17, 13);
  // data_type 0 marks packed gains, two words per point.
  g.data_type = 0;
  g.table = packed.data();
  c.table = coef.data();
  camtest::LogCapture log;
  // Gains to coefficients on one grid is a fit; its STEP_OK line appears, not the overflow line.
  ASSERT_EQ(shading_transform(Job(g, c)), SHADING_JOB_OK);
  EXPECT_TRUE(log.Contains("[compute_spline] STEP_OK", 'D', "SHADING_TRANS_UTIL"));
  SHADING_TABLE_DESC out = g;
  out.table = gains.data();
  ASSERT_EQ(shading_transform(Job(c, out)), SHADING_JOB_OK);
  for (size_t k = 0; k < packed.size(); ++k) {
    // 24 is three of the evaluation's 8-unit steps.
    ASSERT_NEAR(static_cast<int>(gains[k] & 0xFFFFu), static_cast<int>(packed[k] & 0xFFFFu), 24) << k;
    ASSERT_NEAR(static_cast<int>(gains[k] >> 16), static_cast<int>(packed[k] >> 16), 24) << k;
  }
}

TEST_F(TransformTest, FloatFitOfAFlatTableAndOfASteepOne) {
  // A 9 x 7 grid has 63 points and 48 blocks.
  SHADING_TABLE_DESC d = Desc(4000, 3000, 9, 7);
  std::vector<unsigned> flat(2 * 63, Pack(8192, 8192)), coef(24 * 48, 0xDEADBEEFu);
  EXPECT_EQ(shading_table_fit(&d, flat.data(), coef.data()), SHADING_FIT_OK);
  for (int b = 0; b < 48; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      for (int j = 0; j < 11; ++j) ASSERT_EQ(Coef(coef, b, ch, j), 0);
      // A flat 8192 table fits to coefficient 11 = 4096 with all other terms 0, as in the
      // fixed-point fit.
      ASSERT_EQ(Coef(coef, b, ch, 11), 4096);
    }
  std::vector<unsigned> steep(2 * 63);
  // Neighbouring points alternate between 0 and 65535, which must clamp.
  for (int k = 0; k < 63; ++k) steep[2 * k] = steep[2 * k + 1] = k % 2 ? Pack(65535, 65535) : Pack(0, 0);
  camtest::LogCapture log;
  EXPECT_EQ(shading_table_fit(&d, steep.data(), coef.data()), SHADING_FIT_CLAMPED);
  EXPECT_TRUE(log.Contains("[compute_spline] OVERFLOW_HARDWARE_BITS", 'D', "SHADING_TRANS_UTIL"));
  // A grid the scratch cannot hold, or an image too small for its grid.
  SHADING_TABLE_DESC big = Desc(4000, 3000, 34, 7), tiny = Desc(8, 3000, 9, 7);
  // The reset lets the check below show that neither refusal wrote anything.
  std::fill(coef.begin(), coef.end(), 0xDEADBEEFu);
  EXPECT_EQ(shading_table_fit(&big, flat.data(), coef.data()), SHADING_FIT_BAD_GEOMETRY);
  EXPECT_EQ(shading_table_fit(&tiny, flat.data(), coef.data()), SHADING_FIT_BAD_GEOMETRY);
  EXPECT_EQ(coef, std::vector<unsigned>(24 * 48, 0xDEADBEEFu));
}

TEST_F(TransformTest, IdentityCopiesByteForByte) {
  auto a = Cos4Coefficients(4208, 3120, 17, 13, 0.4);
  std::vector<unsigned> b(a.size(), 0);
  SHADING_TABLE_DESC in = Desc(4208, 3120, 17, 13), out = in;
  in.table = a.data();
  out.table = b.data();
  camtest::LogCapture log;
  // Identical descriptors skip resampling and copy the table.
  ASSERT_EQ(shading_transform(Job(in, out)), SHADING_JOB_OK);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(log.Contains("Skip re-sampling unit dynamic gain", 'D', "ShadingTrans_core"));
  std::fill(b.begin(), b.end(), 0u);
  ASSERT_EQ(shading_transform_new(Job(in, out)), SHADING_JOB_OK);
  EXPECT_EQ(a, b);
}

// Orientation: 4 and 5 act as 0, 6 is refused; a flip of the plain new job
// reverses the grid exactly.
TEST_F(TransformTest, OrientationCodes) {
  auto a = Cos4Coefficients(4000, 3000, 9, 7, 0.4);
  // out is a 12 x 10 gains table of 120 points.
  SHADING_TABLE_DESC in = Desc(4000, 3000, 9, 7), out = Desc(4000, 3000, 12, 10);
  in.table = a.data();
  out.data_type = 0;
  std::vector<unsigned> g0(2 * 120), g(2 * 120);
  out.table = g0.data();
  // Orientation 0 is the reference result.
  ASSERT_EQ(shading_transform(Job(in, out, 0)), SHADING_JOB_OK);
  out.table = g.data();
  for (int afn : {4, 5}) {
    std::fill(g.begin(), g.end(), 0u);
    ASSERT_EQ(shading_transform(Job(in, out, afn)), SHADING_JOB_OK);
    EXPECT_EQ(g, g0) << afn;
  }
  camtest::LogCapture log;
  // shading_transform refuses 6 and shading_transform_new refuses -1; both log the same line,
  // counted below.
  EXPECT_EQ(shading_transform(Job(in, out, 6)), SHADING_JOB_BAD_PARAM);
  EXPECT_EQ(shading_transform_new(Job(in, out, -1)), SHADING_JOB_BAD_PARAM);
  EXPECT_EQ(log.Count("Incorrect affine transform !", 'D', "ShadingTrans_core"), 2u);

  std::vector<unsigned> n0(2 * 120), n3(2 * 120);
  out.table = n0.data();
  ASSERT_EQ(shading_transform_new(Job(in, out, 0)), SHADING_JOB_OK);
  out.table = n3.data();
  ASSERT_EQ(shading_transform_new(Job(in, out, 3)), SHADING_JOB_OK);
  // Code 3 turns the grid half round: point (i, j) equals point (11 - i, 9 - j) of the plain job,
  // word for word.
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 12; ++i)
      for (int w = 0; w < 2; ++w)
        ASSERT_EQ(n3[2 * (j * 12 + i) + w], n0[2 * ((9 - j) * 12 + 11 - i) + w]) << i << "," << j;
  // The mirror flip of shading_transform maps the edges onto each other too.
  out.table = g.data();
  // Code 1 mirrors left to right; column 0 matches column 11 of the plain result within 64, not
  // exactly.
  ASSERT_EQ(shading_transform(Job(in, out, 1)), SHADING_JOB_OK);
  for (int j = 0; j < 10; ++j) {
    EXPECT_NEAR(static_cast<int>(g[2 * (j * 12)] & 0xFFFFu), static_cast<int>(g0[2 * (j * 12 + 11)] & 0xFFFFu), 64);
  }
}

TEST_F(TransformTest, GridLimitsOfTheJobs) {
  auto a = Cos4Coefficients(4000, 3000, 9, 7, 0.4);
  SHADING_TABLE_DESC in = Desc(4000, 3000, 9, 7);
  in.table = a.data();
  std::vector<unsigned> out_table(2 * 201 * 201, 0);
  std::vector<uint16_t> planes(4 * 200 * 200, 0);
  SHADING_TABLE_DESC out = Desc(4000, 3000, 200, 200);
  out.data_type = 0;
  out.table = out_table.data();
  // The new job accepts a 200 x 200 gains grid.
  EXPECT_EQ(shading_transform_new(Job(in, out)), SHADING_JOB_OK);
  // Point 39999 is the bottom-right corner, where the cos^4 correction rises above 1x.
  EXPECT_GT(out_table[2 * (200 * 200 - 1)] & 0xFFFFu, 8192u);  // the corner is corrected

  SHADIND_TRFM_CONF_PSO pso = PlaneJob(in, 4000, 3000, 200, 200);
  for (int c = 0; c < 4; ++c) pso.output.planes[c] = planes.data() + c * 200 * 200;
  EXPECT_EQ(shading_transform_new(pso, SHADING_GAIN_16BIT), SHADING_JOB_OK);
  // Plane 0 holds the table's channel 3, the high half of a point's second word.
  EXPECT_EQ(planes[200 * 200 - 1], out_table[2 * (200 * 200 - 1) + 1] >> 16);  // channel 3 in plane 0

  camtest::LogCapture log;
  out.grid_x = 201;
  // 201 is refused by both forms of the new job.
  EXPECT_EQ(shading_transform_new(Job(in, out)), SHADING_JOB_BAD_PARAM);
  pso.output.grid_y = 201;
  EXPECT_EQ(shading_transform_new(pso, SHADING_GAIN_16BIT), SHADING_JOB_BAD_PARAM);
  out.grid_x = 34;
  // shading_transform refuses output grids of 34 and of 2 columns.
  EXPECT_EQ(shading_transform(Job(in, out)), SHADING_JOB_BAD_PARAM);  // the float fit holds 33
  out.grid_x = 2;
  EXPECT_EQ(shading_transform(Job(in, out)), SHADING_JOB_BAD_PARAM);
  SHADING_TABLE_DESC big_src = Desc(4000, 3000, 34, 7);  // beyond the block scratch
  big_src.table = out_table.data();
  out.grid_x = 9;
  EXPECT_EQ(shading_transform_new(Job(big_src, out)), SHADING_JOB_BAD_PARAM);
  // One line for each of the five refusals since the capture began.
  EXPECT_EQ(log.Count("Incorrect grid number! ", 'D', "ShadingTrans_core"), 5u);
}

TEST_F(TransformTest, PlaneFormats) {
  // Uniform tables of 1x and of 4x (c11 in 4096 units).
  auto uniform = [](unsigned c11) {
    // A 2000 x 2000 image on a 3 x 3 grid has 4 blocks of 24 words.
    std::vector<unsigned> t(24 * 4, 0);
    for (int b = 0; b < 4; ++b)
      for (int ch = 0; ch < 4; ++ch) t[24 * b + 6 * ch + 5] = c11 << 16;
    return t;
  };
  struct Case {
    int type;
    uint16_t one_x, four_x;
  } cases[] = {{SHADING_GAIN_10BIT_4X, 256, 1023}, {SHADING_GAIN_10BIT_8X, 128, 512},
               {SHADING_GAIN_10BIT_2X, 512, 1023}, {SHADING_GAIN_16BIT, 8192, 32768},
               {7, 128, 512}};
  for (const auto& c : cases) {
    for (unsigned c11 : {4096u, 16384u}) {
      auto t = uniform(c11);
      std::vector<uint16_t> planes(4 * 25, 0);
      SHADING_TABLE_DESC in = Desc(2000, 2000, 3, 3);
      in.table = t.data();
      // The 3 x 3 source is evaluated onto 5 x 5 planes of 25 values each.
      SHADIND_TRFM_CONF_PSO pso = PlaneJob(in, 2000, 2000, 5, 5);
      for (int p = 0; p < 4; ++p) pso.output.planes[p] = planes.data() + 25 * p;
      ASSERT_EQ(shading_transform_new(pso, static_cast<SHADING_GAIN_TYPE>(c.type)), SHADING_JOB_OK);
      const uint16_t want = c11 == 4096u ? c.one_x : c.four_x;
      for (uint16_t v : planes) ASSERT_EQ(v, want) << "type " << c.type << " c11 " << c11;
    }
  }
}

// With the channel-0 plane missing nothing is evaluated, but the format
// conversion still runs over the planes that are there.
TEST_F(TransformTest, MissingLastPlaneStopsTheEvaluation) {
  auto t = Cos4Coefficients(2000, 2000, 3, 3, 0.5);
  std::vector<uint16_t> a(25, 8192), b(25, 16384);
  SHADING_TABLE_DESC in = Desc(2000, 2000, 3, 3);
  in.table = t.data();
  SHADIND_TRFM_CONF_PSO pso = PlaneJob(in, 2000, 2000, 5, 5);
  // Only planes 0 and 1 are set. Plane 0 holds channel 3, as GridLimitsOfTheJobs shows, so the
  // null plane 3 is channel 0's.
  pso.output.planes[0] = a.data();
  pso.output.planes[1] = b.data();
  ASSERT_EQ(shading_transform_new(pso, SHADING_GAIN_10BIT_4X), SHADING_JOB_OK);
  // Nothing was evaluated, so each plane's start value is only converted to 10-bit 4x: 8192
  // becomes 256 and 16384 becomes 512.
  EXPECT_EQ(a, std::vector<uint16_t>(25, 256));
  EXPECT_EQ(b, std::vector<uint16_t>(25, 512));
}

TEST_F(TransformTest, BadJobsAreRefusedWithTheirLines) {
  auto a = Cos4Coefficients(4000, 3000, 9, 7, 0.4);
  // The fill pattern makes any write show in the comparison at the end of each case.
  std::vector<unsigned> out_table(24 * 48, 0x5A5A5A5Au);
  const std::vector<unsigned> untouched = out_table;
  // A valid binning job; each case breaks one field of it.
  SHADING_TABLE_DESC in = Desc(4000, 3000, 9, 7), out = Desc(2000, 1500, 9, 7);
  in.table = a.data();
  out.table = out_table.data();
  struct Case {
    const char* what;
    void (*edit)(SHADIND_TRFM_CONF&);
    int want;
    const char* line;
  } cases[] = {
      {"null input", [](SHADIND_TRFM_CONF& c) { c.input.table = nullptr; }, 2, "Null input table !"},
      {"null output", [](SHADIND_TRFM_CONF& c) { c.output.table = nullptr; }, 2, "Null input table !"},
      {"zero width", [](SHADIND_TRFM_CONF& c) { c.output.img_width = 0; }, 2, "Incorrect image width/height! "},
      {"negative height", [](SHADIND_TRFM_CONF& c) { c.input.img_height = -8; }, 2, "Incorrect image width/height! "},
      {"bayer 4", [](SHADIND_TRFM_CONF& c) { c.input.bayer = 4; }, 2, "Incorrect bayer order !"},
      {"small buffer", [](SHADIND_TRFM_CONF& c) { c.working_buff_size = 535079; }, 3,
       "Buff size : 535079, query : 535080"},
      {"no buffer", [](SHADIND_TRFM_CONF& c) { c.working_buff = nullptr; }, 3, "working buffer is not enough"},
      {"source too small for its grid", [](SHADIND_TRFM_CONF& c) { c.input.img_width = 14; }, 2,
       "Incorrect image width/height! "},
      {"empty crop", [](SHADIND_TRFM_CONF& c) { c.output.crop_height = 0; }, 2, "Incorrect image width/height! "},
      {"gain to gain", [](SHADIND_TRFM_CONF& c) { c.input.data_type = c.output.data_type = 0; }, 2,
       "Unsupported transform: input data_type 0 grid 9x7, output data_type 0 grid 9x7"},
      {"gain to coefficients on another grid",
       [](SHADIND_TRFM_CONF& c) {
         c.input.data_type = 0;
         // Gains to coefficients is refused once the grids differ.
         c.input.grid_x = 5;
       },
       2, "Unsupported transform"},
      {"unknown table kind", [](SHADIND_TRFM_CONF& c) { c.output.data_type = 2; }, 2, "Unsupported transform"},
  };
  for (const auto& c : cases) {
    SHADIND_TRFM_CONF job = Job(in, out);
    c.edit(job);
    camtest::LogCapture log;
    EXPECT_EQ(shading_transform(job), c.want) << c.what;
    EXPECT_TRUE(log.Contains(c.line, 'D', "ShadingTrans_core")) << c.what;
    // Every refusal leaves the output table exactly as it was.
    EXPECT_EQ(out_table, untouched) << c.what;
  }
  // The new jobs take coefficients to gains only.
  camtest::LogCapture log;
  // out has data_type 1, so this is coefficients to coefficients, which the new job refuses.
  EXPECT_EQ(shading_transform_new(Job(in, out)), SHADING_JOB_BAD_PARAM);
  EXPECT_TRUE(log.Contains("Only COEEF to GAIN is valid"));
  EXPECT_EQ(out_table, untouched);
  // The work buffer is ample at its minimum size: a guard past it stays intact.
  std::vector<uint8_t> guarded(SHADING_TRANSFORM_WORKING_BUFFER_SIZE + 64, 0xA5);
  std::vector<unsigned> coef(24 * 32 * 32);
  SHADING_TABLE_DESC dense = Desc(4000, 3000, 33, 33);
  dense.table = coef.data();
  // A 33 x 33 coefficient output, the largest the float fit holds.
  SHADIND_TRFM_CONF job = Job(in, dense);
  job.working_buff = guarded.data();
  EXPECT_EQ(shading_transform(job), SHADING_JOB_OK);
  for (size_t i = SHADING_TRANSFORM_WORKING_BUFFER_SIZE; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5);
}

// Crops and offsets near the int range put every point on the source's
// last pixel instead of overflowing the position arithmetic.
TEST_F(TransformTest, ExtremeCropsLandOnTheImageEdge) {
  auto a = Cos4Coefficients(4000, 3000, 9, 7, 0.4);
  // Image, crop and offset all sit at or near INT_MAX on a 5 x 5 gains grid.
  SHADING_TABLE_DESC in = Desc(4000, 3000, 9, 7), out = Desc(INT_MAX, INT_MAX, 5, 5);
  in.table = a.data();
  out.offset_x = out.offset_y = INT_MAX - 10;
  out.crop_width = out.crop_height = INT_MAX;
  out.data_type = 0;
  std::vector<unsigned> g(2 * 25, 0), corner(2 * 3 * 3, 0);
  out.table = g.data();
  for (int afn : {0, 3}) {
    ASSERT_EQ(shading_transform_new(Job(in, out, afn)), SHADING_JOB_OK);
    // A 3 x 3 gains table of the source, whose point 8 is its bottom-right corner.
    SHADING_TABLE_DESC same = Desc(4000, 3000, 3, 3);
    same.data_type = 0;
    same.table = corner.data();
    ASSERT_EQ(shading_transform_new(Job(in, same)), SHADING_JOB_OK);
    // Every point of the extreme job, in either orientation, equals that corner gain.
    for (int k = 0; k < 25; ++k) ASSERT_EQ(g[2 * k], corner[2 * 8]) << k;
  }
}

}  // namespace
