/*
 * Tests the QVNTsf interface with the rig's initialisation record and its simulated camera. The
 * fixture creates one instance per test, and Frame runs one camera frame: statistics are captured
 * through the lens and the table in effect, handed over with SET_PROC_INFO, stepped by four
 * TsfMain calls through states 5, 2, 4 and 3, and read back with GET_RESULT, which returns the
 * engine to state 2. Feeding each returned table into the next capture closes the loop, so
 * convergence and temporal averaging can be measured with the colour spread. Other tests cover the
 * batch feature, refused and corrected records, the error hold, unread results, the debug ring and
 * property overrides.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "shading.h"
#include "tsf_api_fixture.h"

namespace {

using tsftest::ApiDeleter;
using tsftest::InitRig;
using tsftest::Lens;

// Bytes of one output table: 4 bytes × 24 words per block × (17 − 1) × (13 − 1) = 192 blocks,
// giving 18432 bytes or 4608 words, the layout indexed as 24 * b + j below.
constexpr uint32_t kTblBytes = 4u * 24 * (tsftest::kGridX - 1) * (tsftest::kGridY - 1);

class TsfApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test dereferences tsf, so a failed creation stops the test here.
    tsf.reset(QVNTsf::createInstance());
    ASSERT_NE(tsf, nullptr);
  }
  uint32_t State() {
    // 99 is no state any check expects, so a GET_STATE that leaves the output unwritten shows up
    // as a mismatch.
    uint32_t s = 99;
    EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_STATE, nullptr, &s), S_QVN_OK);
    return s;
  }
  // AWB gains of 512 match the rig's unit, golden and D65 gains, and LscRa 32 is the top of the
  // 0..32 range that SET_PROC_INFO enforces.
  QVN_TSF_PROC_INFO_STRUCT Proc(const std::vector<uint16_t>& stats, const std::vector<uint32_t>& applied) {
    QVN_TSF_PROC_INFO_STRUCT p{};
    p.ShadingTbl = const_cast<uint32_t*>(applied.data());
    p.ImgAddr = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(stats.data()));
    p.AwbGainR = p.AwbGainG = p.AwbGainB = 512;
    p.LV = 100;
    p.CCT = 5000;
    p.LscRa = 32;
    return p;
  }
  // One frame through features 3 and 5 and four steps; returns the table.
  std::vector<uint32_t> Frame(const Lens& lens, const std::vector<uint32_t>& applied,
                              const std::vector<tsftest::Patch>& patches = {}) {
    // Capturing through the table currently applied makes the engine see the residual left by its
    // own previous output.
    const auto stats = tsftest::Capture(lens, applied.data(), rig.param, 2200.0, patches);
    auto proc = Proc(stats, applied);
    EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr), S_QVN_OK);
    // The state the engine must report after each of the four steps, in order.
    const uint32_t states[4] = {5, 2, 4, 3};
    for (uint32_t s : states) {
      EXPECT_EQ(tsf->TsfMain(), S_QVN_OK);
      EXPECT_EQ(State(), s);
    }
    // The destination holds exactly kTblBytes, the size passed in TblSize.
    std::vector<uint32_t> out(kTblBytes / 4, 0);
    QVN_TSF_RESULT_INFO_STRUCT res{};
    res.pDstTbl = out.data();
    res.TblSize = kTblBytes;
    EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &res), S_QVN_OK);
    EXPECT_EQ(State(), 2u);
    // The whole result record is kept so tests can check its SL2 and EXIF fields after the frame.
    last = res;
    return out;
  }
  std::unique_ptr<QVNTsf, ApiDeleter> tsf;
  // gtest builds a new fixture for each test, so every test starts from an unspoilt rig and may
  // change it freely.
  InitRig rig;
  QVN_TSF_RESULT_INFO_STRUCT last{};
};

TEST_F(TsfApi, GreyTargetUnderColourShadingIsFlattenedAndFollowsAChange) {
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  ASSERT_EQ(State(), 1u);
  Lens lens;
  std::vector<uint32_t> applied = rig.base;
  // The base table corrects only luma, so the lens's colour shading is still fully present; the
  // assertion makes sure there is something to correct.
  const double uncorrected = tsftest::ColourSpread(lens, applied.data(), rig.param);
  ASSERT_GT(uncorrected, 0.15);
  std::vector<double> spread;
  for (int f = 0; f < 5; ++f) {
    // Each frame's output becomes the applied table of the next capture.
    applied = Frame(lens, applied);
    spread.push_back(tsftest::ColourSpread(lens, applied.data(), rig.param));
  }
  // The engine takes the spread from 0.324 to 0.021..0.023 from the first frame on.
  for (size_t f = 0; f < spread.size(); ++f) {
    EXPECT_LT(spread[f], 0.03) << "frame " << f << ": " << spread[f] << " of " << uncorrected;
  }
  // The luma part of the table in effect stays: greens are not refitted.
  for (int b = 0; b < 16 * 12; ++b)
    for (int j = 6; j < 18; ++j) ASSERT_EQ(applied[24 * b + j], rig.base[24 * b + j]) << b << "/" << j;
  // The SL2 centre is half the raw width, 4000 / 2 = 2000, and EXIF words 282 and 283 echo the
  // rig's TS_TS 1 and MA_NUM 4.
  EXPECT_EQ(last.Sl2Info.i4CenterX, tsftest::kRawW / 2);
  EXPECT_EQ(last.Sl2Info.i4Radius0Sq, 0x1FFFFFF);
  EXPECT_EQ(last.ExifData.i4Data[282], 1);  // TS_TS
  EXPECT_EQ(last.ExifData.i4Data[283], 4);  // MA_NUM

  // The lens's colour shading changes (another light): the temporal average
  // reaches the new correction over MA_NUM frames.
  Lens other;
  // Red curvature falls from −0.30 to −0.05 and blue rises from −0.15 to −0.35, so the table
  // fitted to the first lens is now wrong.
  other.red_r2 = -0.05;
  other.blue_r2 = -0.35;
  std::vector<double> after;
  // after[0] is the converged first table seen through the new lens, before any frame of it.
  after.push_back(tsftest::ColourSpread(other, applied.data(), rig.param));
  for (int f = 0; f < 5; ++f) {
    applied = Frame(other, applied);
    after.push_back(tsftest::ColourSpread(other, applied.data(), rig.param));
  }
  // Each frame must improve on the one before, as more frames of the new lens enter the average.
  for (int f = 1; f <= 4; ++f) EXPECT_LT(after[f], after[f - 1]) << "frame " << f;
  // After three frames the spread is still above a fifth of its starting value, so the average has
  // not yet caught up.
  EXPECT_GT(after[3], 0.2 * after[0]);
  // After the fourth frame, equal to MA_NUM, the new correction is reached.
  EXPECT_LT(after[4], 0.03);  // 0.218 before the change, 0.025 once MA_NUM frames are in
  EXPECT_LT(after[5], 0.03);
}

// The grey target framed by four coloured patches along the image border,
// R/G and B/G 10% above the grey (bands 300 plane pixels wide at the sides,
// 225 at the top and bottom). Their inner edges read as colour shading that
// rises toward the border. With the grey target's tuning (gradient
// thresholds 100, no refinement pass) the engine leaves about half of the
// shading in place: spread 0.171 of the uncorrected 0.324. Gradient
// thresholds of 30 (0.029 in ln units, below the patch edges, above the
// shading's own steps) with two refinement passes at a residual bound of one
// standard deviation (OR_DS[10] = 3, OR_DS[11] = OR_DS[12] = 32) remove it:
// 0.032 after the first frame, 0.029 after the fifth.
TEST_F(TsfApi, PatchedTargetNeedsLowerThresholdsAndRefinementPasses) {
  // Rectangles on the 2000 × 1500 plane: top band y 0..225, bottom 1275..1500, sides x 0..300 and
  // 1700..2000. Corners overlap, but all four shifts are equal, so which patch wins there does not
  // matter.
  const std::vector<tsftest::Patch> patches = {{0, 0, 2000, 225, 0.1, 0.1},
                                               {0, 1275, 2000, 1500, 0.1, 0.1},
                                               {0, 0, 300, 1500, 0.1, 0.1},
                                               {1700, 0, 2000, 1500, 0.1, 0.1}};
  Lens lens;
  // Measured on the plain lens without patches, since ColourSpread evaluates the lens and table
  // only.
  const double uncorrected = tsftest::ColourSpread(lens, rig.base.data(), rig.param);
  struct Tuning {
    const char* name;
    int threshold, passes, factor;
  } tunings[] = {{"grey-target tuning", 100, 0, 0}, {"thresholds 30, two refinement passes", 30, 3, 32}};
  std::vector<double> spread[2];
  for (int t = 0; t < 2; ++t) {
    // The init record points at rig.tuning.w, so these writes must come before TsfInit to be read.
    // The second round overwrites all three fields, so nothing carries over from the first.
    rig.tuning.w[50] = rig.tuning.w[51] = tunings[t].threshold;  // THRE_CR, THRE_CB
    rig.tuning.OR_DS()[10] = tunings[t].passes;
    rig.tuning.OR_DS()[11] = rig.tuning.OR_DS()[12] = tunings[t].factor;
    // Re-initialising per tuning, after the TsfExit of the previous round, gives each run a fresh
    // temporal average.
    ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK) << tunings[t].name;
    std::vector<uint32_t> applied = rig.base;
    for (int f = 0; f < 5; ++f) {
      applied = Frame(lens, applied, patches);
      spread[t].push_back(tsftest::ColourSpread(lens, applied.data(), rig.param));
    }
    ASSERT_EQ(tsf->TsfExit(), S_QVN_OK);
  }
  for (int f = 0; f < 5; ++f) {
    // The first tuning must leave at least 45% of the uncorrected spread in every frame, the
    // second under 0.035.
    EXPECT_GT(spread[0][f], 0.45 * uncorrected) << tunings[0].name << ", frame " << f << ": " << spread[0][f];
    EXPECT_LT(spread[1][f], 0.035) << tunings[1].name << ", frame " << f << ": " << spread[1][f];
  }
  EXPECT_LT(spread[1][4], 0.03) << tunings[1].name;
}

TEST_F(TsfApi, BatchModeRunsTheWholeFrame) {
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  Lens lens;
  const auto stats = tsftest::Capture(lens, rig.base.data(), rig.param);
  auto proc = Proc(stats, rig.base);
  std::vector<uint32_t> out(kTblBytes / 4, 0);
  QVN_TSF_RESULT_INFO_STRUCT res{};
  res.pDstTbl = out.data();
  res.TblSize = kTblBytes;
  // One BATCH call hands over the statistics, runs the steps and reads the table, leaving state 2
  // as a Frame would.
  ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res), S_QVN_OK);
  EXPECT_EQ(State(), 2u);
  EXPECT_LT(tsftest::ColourSpread(lens, out.data(), rig.param), 0.03);  // from 0.324
}

TEST_F(TsfApi, InitRefusesBadRecords) {
  struct Case {
    const char* name;
    std::function<void(InitRig&)> spoil;
    // A text the log must contain after the refusal.
    const char* line;
  } cases[] = {
      {"no statistics width", [](InitRig& r) { r.init.ImgWidth = 0; }, "ImgWidth or ImgHeight is 0"},
      {"full size below stride", [](InitRig& r) { r.init.StatFullSize = r.init.StatStrideSize - 1; }, "go wrong"},
      {"rows beyond the buffer", [](InitRig& r) { r.init.StatFullSize -= 1; }, "go wrong"},
      {"stride below a row", [](InitRig& r) { r.init.StatStrideSize = 8 * 120 - 8; }, "go wrong"},
      {"Bayer order 4", [](InitRig& r) { r.init.BayerOrder = 4; }, "Bayer order invalid"},
      {"D65 gain 0", [](InitRig& r) { r.init.D65Gain[1] = 0; }, "Not Valid AWB D65 Gain"},
      {"crop of 0", [](InitRig& r) { r.init.SensorCrop.crop_width = 0; }, "SensorCrop incorrect"},
      {"crop beyond", [](InitRig& r) { r.init.SensorCrop.crop_offset_x = 1; }, "Cropped + offset"},
      {"resize beyond",
       [](InitRig& r) {
         // The resized height 3001 exceeds the full height 3000.
         r.init.SensorCrop.resize_height = 3001;
         r.init.SensorCrop.full_height = 3000;
         r.init.SensorCrop.crop_height = 2000;
       },
       "resized size is larger"},
      {"no LSC configuration", [](InitRig& r) { r.init.pLscConfig = nullptr; }, "NULL pLscConfig"},
      {"grid of 0", [](InitRig& r) { r.lsc.grid_x = 0; }, "Lsc config incorrect"},
      {"grid of 34", [](InitRig& r) { r.lsc.grid_x = 34; }, "Lsc config incorrect"},
      {"last block of 0", [](InitRig& r) { r.lsc.last_block_height = 0; }, "Lsc config incorrect"},
      {"raw size", [](InitRig& r) { r.lsc.raw_width += 2; }, "Raw size incorrect"},
      {"no data", [](InitRig& r) { r.init.pTsfData = nullptr; }, "NULL Para"},
      {"no tuning", [](InitRig& r) { r.init.pTuningPara = nullptr; }, "NULL pTuningPara"},
      {"TS_TS 2", [](InitRig& r) { r.init.TS_TS = 2; }, "TS_TS should be 0 or 1"},
      {"MA_NUM 2", [](InitRig& r) { r.init.MA_NUM = 2; }, "MA_NUM range should be 3~10"},
      {"MA_NUM 11", [](InitRig& r) { r.init.MA_NUM = 11; }, "MA_NUM range should be 3~10"},
      {"no base table", [](InitRig& r) { r.init.pBaseTbl = nullptr; }, "NULL OTP Gain Table"},
      {"OTP without table", [](InitRig& r) { r.init.WithOTP = 1; }, "NULL OTP Gain Table"},
      {"OTP Bayer 4",
       [](InitRig& r) {
         // Static arrays outlive the lambda, so the pointer stored in the record stays valid; two
         // words per point, here a 3 × 3 grid.
         static uint32_t t[2 * 9];
         r.init.WithOTP = 1;
         r.init.OtpGolden = {{}, 4, 3, 3, t};
         r.init.OtpUnit = {{}, 0, 3, 3, t};
       },
       "Bayer order invalid"},
      {"OTP above 289 points",
       [](InitRig& r) {
         // 18 × 17 = 306 points, above the 289 = 17 × 17 allowed.
         static uint32_t t[2 * 18 * 17];
         r.init.WithOTP = 1;
         r.init.OtpGolden = {{}, 0, 18, 17, t};
         r.init.OtpUnit = {{}, 0, 18, 17, t};
       },
       "at most 289 points"},
      {"OTP grids differ",
       [](InitRig& r) {
         static uint32_t t[2 * 17 * 17];
         r.init.WithOTP = 1;
         r.init.OtpGolden = {{}, 0, 17, 17, t};
         // Unit grid 17 × 15 against golden 17 × 17.
         r.init.OtpUnit = {{}, 0, 17, 15, t};
       },
       "must match"},
      {"OTP axis of one point",
       [](InitRig& r) {
         static uint32_t t[2 * 17];
         r.init.WithOTP = 1;
         r.init.OtpGolden = {{}, 0, 17, 1, t};
         r.init.OtpUnit = {{}, 0, 17, 1, t};
       },
       "2 or more points"},
      {"no working buffer", [](InitRig& r) { r.init.WorkingBufAddr = nullptr; }, "NULL WorkingBufAddr"},
      {"16:9 mode 3", [](InitRig& r) { r.init.Raw16_9Mode = 3; }, "Raw16_9Mode should be 0/1/2"},
      {"debug flag 2", [](InitRig& r) { r.init.DebugFlag = 2; }, "DebugFlag should be 0 or 1"},
      {"debug without buffer", [](InitRig& r) { r.init.DebugFlag = 1; }, "NULL DebugAddr"},
      {"SL2 mode 3", [](InitRig& r) { r.init.EnableSL2 = 3; }, "EnableSL2 flag can only be 0/1/2"},
      {"OR without tuning", [](InitRig& r) { r.init.EnableORCorrection = 1; }, "doesn't have ORC info"},
  };
  // A fresh rig and a fresh instance per case, so only one field is spoilt each time and no
  // earlier init leaves state behind.
  for (const auto& k : cases) {
    InitRig r;
    k.spoil(r);
    std::unique_ptr<QVNTsf, ApiDeleter> t(QVNTsf::createInstance());
    camtest::LogCapture log;
    // Every refusal gives the same code, and the instance stays in state 0.
    EXPECT_EQ(static_cast<uint32_t>(t->TsfInit(&r.init, nullptr)), 0x80000005u) << k.name;
    EXPECT_TRUE(log.Contains(k.line)) << k.name;
    uint32_t s = 9;
    t->TsfFeatureCtrl(QVNTSF_FEATURE_GET_STATE, nullptr, &s);
    EXPECT_EQ(s, 0u) << k.name;
  }
  // Statistics beyond what the working buffer holds: refused by the core.
  InitRig big;
  // 200 × 200 blocks of 8 bytes, 320000 bytes of statistics, with consistent stride and full size;
  // refused on the fixture's instance, as is a null record.
  big.init.ImgWidth = 200;
  big.init.ImgHeight = 200;
  big.init.StatStrideSize = 200 * 8;
  big.init.StatFullSize = 200 * 8 * 200;
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfInit(&big.init, nullptr)), 0x80000005u);
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfInit(nullptr, nullptr)), 0x80000005u);
}

TEST_F(TsfApi, InitAcceptsAndCorrectsWhatItMay) {
  // Golden green 0 is replaced by 512, as the log line shows; TS_TS 0 with MA_NUM 0 and TsfMode 7
  // are accepted, unlike MA_NUM 2 or 11 with TS_TS 1.
  rig.init.GoldenGain[0] = 500;
  rig.init.GoldenGain[1] = 0;
  rig.init.GoldenGain[2] = 510;
  rig.init.TS_TS = 0;
  rig.init.MA_NUM = 0;
  rig.init.TsfMode = 7;
  camtest::LogCapture log;
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  EXPECT_TRUE(log.Contains("Not Valid AWB Golden Gain R(500) G(0) B(510), set to 512!"));
  // A second TsfInit without TsfExit is refused with the code TsfMain gets before any TsfInit.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfInit(&rig.init, nullptr)), 0x80000003u);
  std::vector<uint32_t> applied = rig.base;
  Frame(Lens(), applied);
  // EXIF words 293..295 report 512 for all three channels.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(last.ExifData.i4Data[293 + c], 512);
  EXPECT_EQ(last.ExifData.i4Data[282], 0);
  // Smoothing cannot be switched on with an average length of 0.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(1), nullptr)),
            0x80000005u);
  // Both values 1 and 2 are refused while the average length is 0.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(2), nullptr)),
            0x80000005u);
  EXPECT_EQ(tsf->TsfExit(), S_QVN_OK);
  EXPECT_EQ(State(), 0u);
  // After TsfExit, the same instance accepts a valid record again.
  rig.init.TS_TS = 1;
  rig.init.MA_NUM = 3;
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
}

TEST_F(TsfApi, FeaturesAndStates) {
  uint32_t sizes[2] = {};
  // Two sizes come back; the second also appears as log word 3 in the debug test.
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_BUF_SIZE, nullptr, sizes), S_QVN_OK);
  EXPECT_EQ(sizes[0], 2258368u);
  EXPECT_EQ(sizes[1], 5008960u);
  // Before TsfInit.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfMain()), 0x80000003u);
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfReset()), 0x80000003u);
  QVN_TSF_TBL_INFO_STRUCT tbl{&rig.lsc, rig.base.data()};
  // Table features are refused before TsfInit with the wrong-state code.
  for (unsigned id : {6u, 7u, 8u, 9u, 11u}) {
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(id, &tbl, nullptr)), 0x80000003u) << id;
  }
  {
    camtest::LogCapture log;
    // Features 1 and 14 return another code and write nothing to the log.
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(1, nullptr, nullptr)), 0x80000004u);
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(14, nullptr, nullptr)), 0x80000004u);
    EXPECT_TRUE(log.Lines().empty());
  }
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  // TsfReset after init moves from state 1 to state 2.
  EXPECT_EQ(tsf->TsfReset(), S_QVN_OK);
  EXPECT_EQ(State(), 2u);
  {
    camtest::LogCapture log;
    QVN_TSF_RESULT_INFO_STRUCT res{};
    // GET_RESULT in state 2 has no table to give and is refused.
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &res)), 0x80000003u);
    EXPECT_TRUE(log.Contains("state machine incorrect"));
  }
  // The ratio is forced into range in the caller's record.
  const auto stats = tsftest::Capture(Lens(), rig.base.data(), rig.param);
  auto proc = Proc(stats, rig.base);
  // 40 is above the range; the clamp writes 32 back into the caller's record.
  proc.LscRa = 40;
  {
    camtest::LogCapture log;
    EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr), S_QVN_OK);
    EXPECT_TRUE(log.Contains("LscRa(40) must be 0~32, force to 32."));
  }
  EXPECT_EQ(proc.LscRa, 32u);
  auto bad = proc;
  // A record without a table or without statistics is refused.
  bad.ShadingTbl = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &bad, nullptr)), 0x80000005u);
  bad = proc;
  bad.ImgAddr = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &bad, nullptr)), 0x80000005u);

  // Result copies the engine cannot make.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tsf->TsfMain(), S_QVN_OK);
  ASSERT_EQ(State(), 3u);
  // 98304 + 64 bytes, so even the copy asking for 98304 + 4 bytes stays inside out.
  std::vector<uint32_t> out(98304 / 4 + 16, 0);
  struct Case {
    uint32_t* dst;
    uint32_t size;
  } copies[] = {{nullptr, kTblBytes}, {out.data(), 0}, {out.data(), 98304 + 4}};
  // Another step in state 3 would pass the table by; each copy gets a new frame.
  for (const auto& k : copies) {
    // Each refused copy leaves state 2, so a reset and four steps produce a new state-3 frame
    // before the next case.
    if (State() != 3u) {
      tsf->TsfReset();
      for (int i = 0; i < 4; ++i) tsf->TsfMain();
    }
    ASSERT_EQ(State(), 3u);
    QVN_TSF_RESULT_INFO_STRUCT res{};
    res.pDstTbl = k.dst;
    res.TblSize = k.size;
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &res)), 0x80000005u);
    EXPECT_EQ(State(), 2u);
    // EXIF word 300 is filled even when the table copy is refused.
    EXPECT_EQ(res.ExifData.i4Data[300], 7453001);
  }

  // Tables of features 6 to 9 must have the grid given at TsfInit.
  QVN_TSF_LSC_CONFIG_STRUCT other = rig.lsc;
  // Grid x 9 against the 17 given at TsfInit.
  other.grid_x = 9;
  QVN_TSF_TBL_INFO_STRUCT wrong{&other, rig.base.data()};
  for (unsigned id : {6u, 7u, 8u, 9u}) {
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(id, &wrong, nullptr)), 0x80000005u) << id;
  }
  // A capture table generated from the table in effect.
  std::vector<uint32_t> cap(kTblBytes / 4, 0);
  QVN_TSF_RESULT_INFO_STRUCT res{};
  res.pDstTbl = cap.data();
  res.TblSize = kTblBytes;
  // Generating a capture table also leaves the engine in state 2.
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GEN_CAP_TBL, &tbl, &res), S_QVN_OK);
  EXPECT_EQ(State(), 2u);
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_FORWARD_CONVERT, &tbl, nullptr), S_QVN_OK);
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BACKWARD_CONVERT, &tbl, nullptr), S_QVN_OK);
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_RECONVERT_TBL, &tbl, nullptr), S_QVN_OK);
  // Luma merge of a flat table.
  std::vector<uint32_t> flat(2 * 17 * 13, 8192u | (8192u << 16)), merged(kTblBytes / 4);
  QVN_TSF_MERGE_INFO_STRUCT m{reinterpret_cast<int32_t*>(flat.data()), reinterpret_cast<int32_t*>(merged.data())};
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_MERGE_LUMA, &m, nullptr), S_QVN_OK);
  m.pSrcTbl = nullptr;
  // A null source gives a code of its own.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_MERGE_LUMA, &m, nullptr)), 0x80000100u);
  // Prefilled, so the check shows word 3 holds 4 after the call; with debug enabled it reads the
  // second buffer size instead.
  QVN_TSF_LOG_INFO_STRUCT lg{{1, 2, 3, 4}};
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_LOG, nullptr, &lg), S_QVN_OK);
  EXPECT_EQ(lg.u4Log[3], 4u);
}

TEST_F(TsfApi, BatchStopsOnAnEngineHeldByAnError) {
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  const auto stats = tsftest::Capture(Lens(), rig.base.data(), rig.param);
  // Greens whose sum is 0 at the cell (4, 2) of the grid.
  std::vector<uint32_t> t(rig.base.size(), 0);
  for (size_t b = 0; b < t.size() / 24; ++b) {
    // Every block is zero except word 5 of each channel and words 4 and 5 of channel 1, set so the
    // greens sum to 0 at cell (4, 2).
    for (int ch = 0; ch < 4; ++ch) t[24 * b + 6 * ch + 5] = 4096u << 16;
    t[24 * b + 6 * 1 + 4] = (32768u + 5090u) << 16;  // c9 of channel 1
    t[24 * b + 6 * 1 + 5] = (4096u << 16) | (32768u + 11u);  // c10 of channel 1
  }
  auto proc = Proc(stats, t);
  QVN_TSF_RESULT_INFO_STRUCT res{};
  std::vector<uint32_t> out(kTblBytes / 4);
  res.pDstTbl = out.data();
  res.TblSize = kTblBytes;
  {
    camtest::LogCapture log;
    // The division by zero fails the batch and puts the engine in a held state.
    EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res)), 0x80000005u);
    EXPECT_TRUE(log.Contains("Div 0 in gen gain table"));
  }
  camtest::LogCapture log;
  proc = Proc(stats, rig.base);
  // A good table does not release the hold: the batch fails again and logs the core error exactly
  // once.
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res)), 0x80000005u);
  EXPECT_EQ(log.Count("QVNTSF_FEATURE_BATCH, Error para in core process"), 1u);
  // Held: no step runs until the reset, and TsfMain says so.
  const uint32_t held = State();
  EXPECT_EQ(static_cast<uint32_t>(tsf->TsfMain()), 0x80000003u);
  EXPECT_TRUE(log.Contains("[TsfMain][Error] engine held by an error until TsfReset, no step to run", 'E'));
  EXPECT_EQ(State(), held);
  // Only TsfReset releases the hold, after which the same batch succeeds.
  EXPECT_EQ(tsf->TsfReset(), S_QVN_OK);
  EXPECT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res), S_QVN_OK);
}

// A frame whose table is not read (a dropped frame, a conversion before the
// read) or one step too many must not hold the engine: the next frame runs
// as usual and its table can be read.
TEST_F(TsfApi, AnUnreadResultDoesNotHoldTheEngine) {
  enum Fault { kNoRead, kExtraStep, kConvertBeforeRead };
  struct Case {
    const char* name;
    Fault fault;
    bool batch;        // frames after the third through feature 10
    // Read count over frames 1 to 8: 7 when frame 3 is left unread, 8 otherwise.
    uint32_t reads;    // of 8 frames
    const char* line;  // the line that names the third frame
    char priority;
  } cases[] = {
      {"read skipped", kNoRead, false, 7,
       "[TsfMain][Warning] result of frame 3 was not read, its table is dropped", 'W'},
      {"one step too many", kExtraStep, false, 8,
       "[TsfMain][Error] result of frame 3 not read, no step to run", 'E'},
      {"forward conversion before the read", kConvertBeforeRead, false, 7,
       "[TsfMain][Warning] result of frame 3 was not read, its table is dropped", 'W'},
      {"forward conversion, then batch frames", kConvertBeforeRead, true, 7,
       "[TsfFeatureCtrl][Warning] result of frame 3 was not read, its table is dropped", 'W'},
  };
  Lens lens;
  QVN_TSF_TBL_INFO_STRUCT tbl{&rig.lsc, rig.base.data()};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from a fresh init and ends with TsfExit.
    ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
    camtest::LogCapture log;
    std::vector<uint32_t> applied = rig.base;
    uint32_t reads = 0;
    for (int f = 1; f <= 8; ++f) {
      SCOPED_TRACE(f);
      const auto stats = tsftest::Capture(lens, applied.data(), rig.param);
      auto proc = Proc(stats, applied);
      std::vector<uint32_t> out(kTblBytes / 4, 0);
      QVN_TSF_RESULT_INFO_STRUCT res{};
      res.pDstTbl = out.data();
      res.TblSize = kTblBytes;
      // In the batch case frames 4 to 8 run through BATCH only.
      if (k.batch && f > 3) {
        ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res), S_QVN_OK);
      } else {
        ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr), S_QVN_OK);
        for (uint32_t s : {5u, 2u, 4u, 3u}) {
          ASSERT_EQ(tsf->TsfMain(), S_QVN_OK);
          ASSERT_EQ(State(), s);
        }
        // Skips the read and the update of applied, so frame 4 is captured through frame 2's
        // table.
        if (f == 3 && k.fault == kNoRead) continue;
        if (f == 3 && k.fault == kExtraStep) {
          // Refused; the table stays readable.
          EXPECT_EQ(static_cast<uint32_t>(tsf->TsfMain()), 0x80000003u);
          EXPECT_EQ(State(), 3u);
        }
        if (f == 3 && k.fault == kConvertBeforeRead) {
          // Forward conversion moves state 3 to 2 without the read, leaving frame 3 unread.
          ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_FORWARD_CONVERT, &tbl, nullptr), S_QVN_OK);
          ASSERT_EQ(State(), 2u);
          // No new frame: no step to run.
          EXPECT_EQ(static_cast<uint32_t>(tsf->TsfMain()), 0x80000003u);
          continue;
        }
        ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &res), S_QVN_OK);
      }
      ++reads;
      EXPECT_EQ(State(), 2u);
      applied = out;
      // Every read table, including the one after the unread frame, stays under 0.03.
      EXPECT_LT(tsftest::ColourSpread(lens, applied.data(), rig.param), 0.03);  // from 0.324
    }
    EXPECT_EQ(reads, k.reads);
    // The line naming frame 3 appears exactly once, with its priority and tag.
    EXPECT_EQ(log.Count(k.line, k.priority, "AppTsf"), 1u);
    // No unread warning in the extra-step case, since its table was read.
    EXPECT_EQ(log.Count("was not read"), k.fault == kExtraStep ? 0u : 1u);
    ASSERT_EQ(tsf->TsfExit(), S_QVN_OK);
  }
}

// Feature 10 on the frame after an unread result returns that result: the
// unread table with success, without a warning, and the new frame's
// statistics (here of another lens) are not processed. The frame after runs
// as usual.
TEST_F(TsfApi, BatchAfterAnUnreadResultReturnsThatResult) {
  Lens lens;
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  // The table of a first run on the same statistics, to compare with what BATCH returns later.
  const std::vector<uint32_t> first = Frame(lens, rig.base);
  ASSERT_EQ(tsf->TsfExit(), S_QVN_OK);

  // The same statistics on a fresh init reach state 3 and are left unread.
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  camtest::LogCapture log;
  const auto stats = tsftest::Capture(lens, rig.base.data(), rig.param);
  auto proc = Proc(stats, rig.base);
  ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr), S_QVN_OK);
  for (int s = 0; s < 4; ++s) ASSERT_EQ(tsf->TsfMain(), S_QVN_OK);
  ASSERT_EQ(State(), 3u);  // not read

  Lens other;
  other.red_r2 = -0.05;
  other.blue_r2 = -0.35;
  const auto other_stats = tsftest::Capture(other, rig.base.data(), rig.param);
  auto other_proc = Proc(other_stats, rig.base);
  std::vector<uint32_t> out(kTblBytes / 4, 0);
  QVN_TSF_RESULT_INFO_STRUCT res{};
  res.pDstTbl = out.data();
  res.TblSize = kTblBytes;
  // Statistics of the other lens go with this BATCH call.
  ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &other_proc, &res), S_QVN_OK);
  EXPECT_EQ(State(), 2u);
  // Equal to the first run's table, so the other lens's statistics were not processed.
  EXPECT_EQ(out, first);
  EXPECT_EQ(log.Count("was not read"), 0u);

  std::vector<uint32_t> next(kTblBytes / 4, 0);
  res.pDstTbl = next.data();
  const auto next_stats = tsftest::Capture(lens, out.data(), rig.param);
  auto next_proc = Proc(next_stats, out);
  // The following BATCH processes its own statistics: a new table, still under 0.03.
  ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &next_proc, &res), S_QVN_OK);
  EXPECT_EQ(State(), 2u);
  EXPECT_NE(next, first);
  EXPECT_LT(tsftest::ColourSpread(lens, next.data(), rig.param), 0.03);
  EXPECT_EQ(log.Count("was not read"), 0u);
}

TEST_F(TsfApi, DebugRingOfFrameRecords) {
  rig.EnableDebug();
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  const int32_t* dbg = reinterpret_cast<const int32_t*>(rig.debug.data());
  // Word 2 is the first record's offset and word 3 the record length, both used by record(k); word
  // 6 is the statistics width and word 15 the grid's x count.
  EXPECT_EQ(dbg[2], 40000);
  EXPECT_EQ(dbg[3], 59383);
  EXPECT_EQ(dbg[6], 120);
  EXPECT_EQ(dbg[15], 17);
  EXPECT_EQ(dbg[19], rig.basis.coef[0]);
  EXPECT_EQ(dbg[30440], 4);  // MA_NUM
  const auto stats = tsftest::Capture(Lens(), rig.base.data(), rig.param);
  std::vector<uint32_t> out(kTblBytes / 4);
  QVN_TSF_RESULT_INFO_STRUCT res{};
  res.pDstTbl = out.data();
  res.TblSize = kTblBytes;
  // Record k starts at 40000 + 59383 × k words.
  auto record = [&](int k) { return dbg + 40000 + 59383 * k; };
  for (int f = 0; f < 21; ++f) {
    auto proc = Proc(stats, rig.base);
    // A distinct LV per frame identifies which frame each record holds, at word 10800.
    proc.LV = 1000 + f;
    ASSERT_EQ(tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res), S_QVN_OK);
    if (f == 19) {
      // After frame 19, slot 19 holds it and word 1 is still 0.
      EXPECT_EQ(record(19)[10800], 1019);
      EXPECT_EQ(dbg[1], 0);
    }
  }
  // Frame 20 overwrote slot 0, so the ring holds 20 records; slot 1 still has frame 1.
  EXPECT_EQ(record(0)[10800], 1020);
  EXPECT_EQ(record(1)[10800], 1001);
  EXPECT_EQ(dbg[0], 0);
  // Word 0 reads 0, the slot of frame 20, and word 1 has turned 1.
  EXPECT_EQ(dbg[1], 1);
  // The statistics copy, the frame's table and the table generated.
  EXPECT_EQ(std::memcmp(record(0), stats.data(), 8 * 5400), 0);
  EXPECT_EQ(std::memcmp(record(0) + 10807, rig.base.data(), kTblBytes), 0);
  // The generated table sits four words past the 20 records: 40000 + 20 × 59383 = 1227660.
  EXPECT_EQ(std::memcmp(dbg + 1227664, out.data(), kTblBytes), 0);
  QVN_TSF_LOG_INFO_STRUCT lg{};
  tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_LOG, nullptr, &lg);
  EXPECT_EQ(lg.u4Log[3], 5008960u);
}

TEST_F(TsfApi, TuningOverridesFromProperties) {
  // Properties live for the test; the blank one must change nothing.
  camtest::ScopedProperty crd("debug.tsfcore.crd3", "77");
  camtest::ScopedProperty pri("debug.tsfcore.pri", "0");
  camtest::ScopedProperty alv("debug.tsfcore.alv", "19");
  camtest::ScopedProperty ords("debug.tsfcore.ords99", "-5");
  camtest::ScopedProperty blank("debug.tsfcore.fpc", "");
  rig.tuning.w[54] = 0x33;
  ASSERT_EQ(tsf->TsfInit(&rig.init, nullptr), S_QVN_OK);
  // Table overrides write the caller's array; scalars only the engine's copy.
  EXPECT_EQ(rig.tuning.CR_DEF()[3], 77);
  EXPECT_EQ(rig.tuning.OR_DS()[99], -5);
  EXPECT_EQ(rig.tuning.w[54], 0x33);
  std::vector<uint32_t> applied = rig.base;
  Frame(Lens(), applied);
  // EXIF word 121 takes the alv value 19, word 175 the pri value 0, and word 176 keeps FULL_PERC
  // 50 from w[55].
  EXPECT_EQ(last.ExifData.i4Data[121], 19);
  EXPECT_EQ(last.ExifData.i4Data[175], 0);   // PRIOR
  EXPECT_EQ(last.ExifData.i4Data[176], 50);  // FULL_PERC as given
}

}  // namespace
