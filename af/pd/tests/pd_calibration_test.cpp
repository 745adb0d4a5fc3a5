// Calibration sections: parsing into the grids, and refusal of malformed,
// truncated and oversized data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// Tests the calibration walk and the section parsers of PdAlgo and DualPdAlgo. Each input is a
// byte buffer of tagged sections, each made of a four-byte tag, a 32-bit version, a 32-bit size
// and a payload. The tests then read back the grids, the cell centres and the layout. A failure is
// checked through its captured error line, and a refusal by comparing members with their earlier
// values. Sections are parsed one after another, so when a later section fails, the earlier ones
// stay committed.
constexpr int32_t kFail = PD_E_FAIL;

// One overload per class; the vector size is narrowed to the int length that the parsers take.
int32_t Parse(PdAlgo& a, Bytes b) { return a.parseCaliData(b.data(), static_cast<int>(b.size())); }
int32_t Parse(DualPdAlgo& a, Bytes b) { return a.parseCaliData(b.data(), static_cast<int>(b.size())); }

TEST(PdCalibration, PixelPairSectionsParseToGrids) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  Layout l;
  const Bytes cali =
      Cat({Section("PD01", kVer2, RatioPayload(2, 3, {1024, 512, 2048, 1536, 1024, 3072})),
           Section("PD02", kVer1, SlopePayload(2, 2, 3, {5120, 6144, 7168, 8192}, 512)),
           Section("PD03", kVer2, FocusPayload(l, 321, 3))});
  // The walk returns the status of the last section parser, so 0 here means all three sections
  // passed.
  ASSERT_EQ(0, Parse(a, cali));
  EXPECT_EQ(3, a.m_i4RatioGridX);
  EXPECT_EQ(2, a.m_i4RatioGridY);
  // Ratios are read as value / 1024 in row-major order: 512 gives 0.5 and 3072 gives 3.0.
  const float ratios[6] = {1.0f, 0.5f, 2.0f, 1.5f, 1.0f, 3.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(ratios[i], a.m_fRatio[i]) << i;
  // "PD01" carries the second version, so slopes are in 1/512.
  EXPECT_EQ(2, a.m_i4SlopeGridX);
  EXPECT_EQ(2, a.m_i4SlopeGridY);
  EXPECT_EQ(3, a.m_i4SlopeCapNum);
  // 5120 / 512 = 10 for the first cell and 8192 / 512 = 16 for the last cell of the 2 x 2 grid.
  EXPECT_FLOAT_EQ(10.0f, a.m_fSlope[0]);
  EXPECT_FLOAT_EQ(16.0f, a.m_fSlope[3]);
  // The in-focus position comes from the slope section's last argument (512), and the step-3
  // position from the layout section (321).
  EXPECT_EQ(512, a.m_i4InFocusPos);
  EXPECT_EQ(321, a.m_i4Step3FocusPos);
  const PD_CONFIG_T& c = a.m_rCaliConfig;
  EXPECT_EQ(1024, c.i4RawWidth);
  EXPECT_EQ(768, c.i4RawHeight);
  EXPECT_EQ(4, c.i4PairNum);
  EXPECT_EQ(16, c.i4PitchX);
  EXPECT_EQ(8, c.i4SubBlkH);
  EXPECT_EQ(64, c.i4BlockNumX);
  EXPECT_EQ(48, c.i4BlockNumY);
  EXPECT_EQ(10, c.i4PosL[1][0]);
  EXPECT_EQ(6, c.i4PosL[1][1]);
  EXPECT_EQ(10, c.i4PosR[3][0]);
  EXPECT_EQ(10, c.i4PosR[3][1]);
  // Centres: boundaries 0, 512, 1024 across and 0, 384, 768 down.
  EXPECT_EQ(256, a.m_i4SlopeCentreX[0]);
  EXPECT_EQ(768, a.m_i4SlopeCentreX[1]);
  EXPECT_EQ(192, a.m_i4SlopeCentreY[0]);
  EXPECT_EQ(576, a.m_i4SlopeCentreY[1]);
}

TEST(PdCalibration, CellCentresOfAWideSensor) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  Layout l;
  l.rawW = 4000;
  l.rawH = 3000;
  l.blkX = 250;
  l.blkY = 187;
  ASSERT_EQ(0, Parse(a, PixelPairCali(l)));
  // Centres 1000 and 3000 are the middles of two 2000-pixel cells across the 4000-pixel width.
  EXPECT_EQ(1000, a.m_i4SlopeCentreX[0]);
  EXPECT_EQ(3000, a.m_i4SlopeCentreX[1]);
}

TEST(PdCalibration, SlopeScaleFollowsTheRatioSectionVersion) {
  Layout l;
  // The ratio section's version sets the scale of the slope words: with kVer2, 2560 / 512 = 5.0,
  // which passes.
  for (int32_t ver : {kVer1, kVer2}) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    const Bytes cali = Cat({Section("PD01", ver, RatioPayload(1, 1, {1024})),
                            Section("PD02", kVer1, SlopePayload(1, 1, 2, {2560}, 300)),
                            Section("PD03", kVer1, FocusPayload(l, 300, 2))});
    camtest::LogCapture logs;
    if (ver == kVer2) {
      EXPECT_EQ(0, Parse(a, cali));
      EXPECT_FLOAT_EQ(5.0f, a.m_fSlope[0]);
    } else {
      // 2560 / 1024 = 2.5 is below the smallest slope.
      EXPECT_EQ(kFail, Parse(a, cali));
      EXPECT_TRUE(logs.Contains("[parseStep2] slope at (0, 0) is 2.500000, which is out of range", 'E', "AAA"));
      // The refused slope grid is not committed, so its width stays at the constructor's 0.
      EXPECT_EQ(0, a.m_i4SlopeGridX);
    }
  }
}

// One malformed input for the walk: a label for failure output, the bytes, and a piece of the
// error line it must log.
struct WalkCase {
  const char* name;
  Bytes data;
  const char* message;
};

TEST(PdCalibration, SectionWalkErrors) {
  Layout l;
  const Bytes pd01 = Section("PD01", kVer2, RatioPayload(1, 1, {1024}));
  const Bytes pd02 = Section("PD02", kVer2, SlopePayload(1, 1, 2, {5120}, 300));
  // 'PD01', a four-byte version and two more bytes make 10 bytes, so reading the size word needs
  // 12 and fails as (10, 12).
  Bytes headOnly = Bytes{'P', 'D', '0', '1'};
  Put32(headOnly, kVer2);
  Put16(headOnly, 0);
  // One byte short of the 18-byte section (12-byte header plus 6-byte payload), so the payload
  // check asks for 18 bytes of 17.
  Bytes truncatedPayload = pd01;
  truncatedPayload.resize(pd01.size() - 1);
  // A negative size is refused by asking for one byte more than the buffer holds (13 of 12); only
  // the start of the message is matched.
  Bytes negativeSize{'P', 'D', '0', '1'};
  Put32(negativeSize, kVer2);
  Put32(negativeSize, -8);
  // In "no second tag", the search after the 18-byte PD01 compares at offsets 19 and 20. It then
  // needs 25 bytes of 24 to compare at 21, and fails.
  const std::vector<WalkCase> cases = {
      {"three bytes", Bytes{'P', 'D', '0'}, "ParseCaliData error size (nvram, read)=(3, 4)"},
      {"header cut", headOnly, "ParseCaliData error size (nvram, read)=(10, 12)"},
      {"wrong first tag", Section("PD02", kVer2, RatioPayload(1, 1, {1024})), "ParseCaliData error No PD01: PD02"},
      {"bad version", Section("PD01", 14090111, RatioPayload(1, 1, {1024})), "ParseCaliData error ver. in PD01: 14090111"},
      {"payload cut", truncatedPayload, "ParseCaliData error size (nvram, read)=(17, 18)"},
      {"negative size", negativeSize, "ParseCaliData error size"},
      {"no second tag", Cat({pd01, Bytes{1, 2, 3, 4, 5, 6}}), "ParseCaliData error size (nvram, read)=(24, 25)"},
      {"bad third version", Cat({pd01, pd02, Section("PD03", 1, FocusPayload(l, 300, 2))}),
       "ParseCaliData error ver. in PD03: 1"},
  };
  for (const auto& c : cases) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, Parse(a, c.data)) << c.name;
    EXPECT_TRUE(logs.Contains(c.message, 'E', "AAA")) << c.name;
    // Every walk error carries the fixed name parseCaliData, whichever section failed.
    EXPECT_TRUE(logs.Contains("[parseCaliData()] Err:", 'E', "AAA")) << c.name;
  }
}

TEST(PdCalibration, SpareBytesBeforeALaterTagAreSkipped) {
  Layout l;
  // Three spare bytes follow PD01 and one follows PD02; the search starts one byte past the
  // previous payload and finds each later tag where it lies.
  const Bytes cali = Cat({Section("PD01", kVer2, RatioPayload(1, 1, {1024})), Bytes{0, 0, 0},
                          Section("PD02", kVer1, SlopePayload(1, 1, 2, {5120}, 300)), Bytes{9},
                          Section("PD03", kVer1, FocusPayload(l, 300, 2))});
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // 300 comes from the slope section and the pair count from the layout section, so both tags were
  // found past the spare bytes.
  EXPECT_EQ(0, Parse(a, cali));
  EXPECT_EQ(300, a.m_i4InFocusPos);
  EXPECT_EQ(4, a.m_rCaliConfig.i4PairNum);
}

TEST(PdCalibration, RatioBoundsAreInclusive) {
  // Accepted ratios run from 256 to 3072 (0.25 to 3.0), both ends included. 255 and 3073 are
  // refused at cell (1, 1), index 3 of the 2 x 2 grid.
  for (int v : {256, 3072, 255, 3073}) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    Bytes payload = RatioPayload(2, 2, {1024, 1024, 1024, v});
    camtest::LogCapture logs;
    const int32_t st = a.parseLRDiff(payload.data(), static_cast<int>(payload.size()));
    if (v == 256 || v == 3072) {
      EXPECT_EQ(0, st) << v;
      EXPECT_FLOAT_EQ(v / 1024.0f, a.m_fRatio[3]);
    } else {
      EXPECT_EQ(kFail, st) << v;
      EXPECT_TRUE(logs.Contains("[parseStep1] L/R ratio at (1, 1) is", 'E')) << v;
      EXPECT_EQ(0, a.m_i4RatioGridX) << "a refused grid is not kept";
    }
  }
}

// Grids and pair counts that pass the range checks but not the capacity of
// the object, and counts that reach past the declared payload, are refused
// and leave the members as they were.
TEST(PdCalibration, OversizedAndTruncatedSectionsAreRefused) {
  Layout l;
  struct Case {
    const char* name;
    int section;  // 0 ratio, 1 slope, 2 layout
    Bytes payload;
    const char* message;
  };
  // The default four pairs plus 13 more give the 17 pairs that the layout parser refuses.
  Layout many = l;
  for (int i = 0; i < 13; ++i) {
    many.L.push_back({1, 1});
    many.R.push_back({1, 1});
  }
  // A 4 x 4 grid needs 36 bytes (4 before the cells and 2 per cell), so a 20-byte payload is
  // refused.
  Bytes shortRatio = RatioPayload(4, 4, Filled(16, 1024));
  shortRatio.resize(20);
  // Trimming two bytes leaves 22 of the 24 bytes the 3 x 3 slope payload needs.
  Bytes shortSlope = SlopePayload(3, 3, 2, Filled(9, 5120), 300);
  shortSlope.resize(shortSlope.size() - 2);
  Bytes shortLayout = FocusPayload(l, 300, 5);
  shortLayout.resize(shortLayout.size() - 1);
  // 81 cells fit the 9 x 9 grid limits but not the 80 ratios held; 9 slope columns exceed the 8 x
  // 8 array.
  const std::vector<Case> cases = {
      {"81 ratio cells", 0, RatioPayload(9, 9, Filled(81, 1024)), "more than the 80 cells held"},
      {"ratio past payload", 0, shortRatio, "[parseStep1] payload of 20 bytes is too short for 36 bytes"},
      {"ratio grid 41", 0, RatioPayload(1, 41, Filled(41, 1024)), "[parseStep1] grid size (41, 1) is out of range"},
      {"9 slope columns", 1, SlopePayload(1, 9, 2, Filled(9, 5120), 300), "more than the 8 x 8 cells held"},
      {"slope past payload", 1, shortSlope, "[parseStep2] payload of 22 bytes is too short for 24 bytes"},
      {"17 pairs", 2, FocusPayload(many, 300, 5), "pd pair num 17 does not fit"},
      {"layout past payload", 2, shortLayout, "pd pair num 4 does not fit"},
  };
  for (const auto& c : cases) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    // Starting from a parsed calibration means the members compared after each refusal are not all
    // zero.
    ASSERT_EQ(0, Parse(a, PixelPairCali(l)));
    // A copy of the whole object, taken before the refused call, for member-by-member comparison.
    const PdAlgo before = a;
    Bytes p = c.payload;
    camtest::LogCapture logs;
    int32_t st = kFail;
    if (c.section == 0) st = a.parseLRDiff(p.data(), static_cast<int>(p.size()));
    if (c.section == 1) st = a.parseSlope(p.data(), static_cast<int>(p.size()));
    if (c.section == 2) st = a.parseFocus(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(kFail, st) << c.name;
    EXPECT_TRUE(logs.Contains(c.message, 'E', "AAA")) << c.name;
    EXPECT_EQ(before.m_i4RatioGridX, a.m_i4RatioGridX) << c.name;
    EXPECT_EQ(0, memcmp(before.m_fRatio, a.m_fRatio, sizeof(a.m_fRatio))) << c.name;
    EXPECT_EQ(0, memcmp(before.m_fSlope, a.m_fSlope, sizeof(a.m_fSlope))) << c.name;
    EXPECT_EQ(before.m_i4SlopeGridX, a.m_i4SlopeGridX) << c.name;
    EXPECT_EQ(0, memcmp(&before.m_rCaliConfig, &a.m_rCaliConfig, sizeof(PD_CONFIG_T))) << c.name;
  }
}

TEST(PdCalibration, LayoutReportsEveryFailedCheck) {
  Layout bad;
  bad.L.clear();
  bad.R.clear();
  bad.pitchX = 0;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_i4SlopeCapNum = 2;
  Bytes p = FocusPayload(bad, 1023, 2);
  camtest::LogCapture logs;
  // One call logs all three failed checks (lens position, pitch and pair count) instead of
  // stopping at the first.
  EXPECT_EQ(kFail, a.parseFocus(p.data(), static_cast<int>(p.size())));
  EXPECT_TRUE(logs.Contains("[parseStep3] focus lens pos. 1023 is out of range", 'E'));
  EXPECT_TRUE(logs.Contains("[parseStep3] pitch size (0, 16) is incorrect", 'E'));
  EXPECT_TRUE(logs.Contains("[parseStep3] pd pair num 0 is incorrect", 'E'));
  // Nothing is committed on failure: neither the cell centres nor the layout.
  EXPECT_EQ(0, a.m_i4SlopeCentreX[0]) << "centres are not computed";
  EXPECT_EQ(0, a.m_rCaliConfig.i4RawWidth);
}

TEST(PdCalibration, LaterFailureKeepsEarlierSections) {
  Layout l;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // The first parse commits slope 10.0 and in-focus position 500.
  ASSERT_EQ(0, Parse(a, PixelPairCali(l, 10.0f)));
  const Bytes cali = Cat({Section("PD01", kVer2, RatioPayload(1, 2, {2048, 2048})),
                          Section("PD02", kVer2, SlopePayload(1, 1, 2, {100}, 300))});
  // The new ratio section is committed before the slope section (100 / 512, about 0.2) is refused.
  // The walk stops there, so the layout section is never reached and the earlier slope and focus
  // values stay.
  EXPECT_EQ(kFail, Parse(a, cali));
  EXPECT_EQ(2, a.m_i4RatioGridX) << "the new ratio section was parsed";
  EXPECT_FLOAT_EQ(2.0f, a.m_fRatio[0]);
  EXPECT_EQ(2, a.m_i4SlopeGridX) << "the refused slope section left the old grid";
  EXPECT_FLOAT_EQ(10.0f, a.m_fSlope[0]);
  EXPECT_EQ(500, a.m_i4InFocusPos);
}

TEST(PdCalibration, CalibrationSizeIsBoundedByTheRecord) {
  Layout l;
  // -1 and one past PD_CALI_DATA_SIZE lie just outside the accepted calibration sizes.
  for (int32_t size : {-1, PD_CALI_DATA_SIZE + 1}) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    PD_TUNING_DATA_T t = DefaultTuning();
    t.i4FocusPDSizeX = 64;
    PD_INIT_T init = MakeInit(PixelPairCali(l), t);
    init.i4CaliDataSize = size;
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, a.initPD(init)) << size;
    EXPECT_TRUE(logs.Contains("calibration size", 'E', "AAA")) << size;
    EXPECT_EQ(0, a.m_i4RatioGridX) << size;
    EXPECT_EQ(64, a.m_tuningData.i4FocusPDSizeX) << "the tuning is still taken";
    PD_NVRAM_T nv;
    // The first sizeof(PD_NVRAM_T) bytes of the init record go to updatePDParam, which refuses the
    // same sizes.
    memcpy(&nv, &init, sizeof(nv));
    EXPECT_EQ(kFail, a.updatePDParam(nv)) << size;
  }
}

TEST(PdCalibration, DualSectionsParseToGrids) {
  DualPdAlgo a(NSIspTuning::ESensorDev_Main);
  // A DP01 version above kDualVer is accepted.
  const Bytes cali = Cat({Section("DP01", kDualVer + 5, RatioPayload(2, 2, {1024, 2048, 512, 1024})),
                          Section("DP02", kDualVer, DualSlopePayload(1, 2, 3, {5120, 51200}, 600, {10, 20, 30}, false))});
  ASSERT_EQ(0, Parse(a, cali));
  EXPECT_FLOAT_EQ(2.0f, a.m_fRatio[1]);
  EXPECT_EQ(2, a.m_i4SlopeGridX);
  EXPECT_EQ(1, a.m_i4SlopeGridY);
  // 51200 / 512 = 100 for the second slope cell; the capture lens positions 10, 20 and 30 are kept
  // in order.
  EXPECT_FLOAT_EQ(100.0f, a.m_fSlope[1]);
  EXPECT_EQ(600, a.m_i4InFocusPos);
  EXPECT_EQ(30, a.m_i4CapLensPos[2]);
}

TEST(PdCalibration, DualRefusals) {
  const Bytes dp01 = Section("DP01", kDualVer, RatioPayload(1, 1, {1024}));
  Bytes shortCaps = DualSlopePayload(1, 1, 3, {5120}, 600, {10, 20, 30}, false);
  shortCaps.resize(shortCaps.size() - 1);
  // Cases: a version below kDualVer, a pixel-pair tag, 21 captures, 51201 / 512 = 100.001953 (just
  // above the 100 accepted earlier), and a capture list one byte short (13 of 14).
  const std::vector<WalkCase> cases = {
      {"old version", Section("DP01", kDualVer - 1, RatioPayload(1, 1, {1024})),
       "ParseCaliData error ver. in DP01: 16033000"},
      {"wrong tag", Section("PD01", kDualVer, RatioPayload(1, 1, {1024})), "ParseCaliData error No DP01: PD01"},
      {"21 captures", Cat({dp01, Section("DP02", kDualVer, DualSlopePayload(1, 1, 21, {5120}, 600, Filled(21, 1), false))}),
       "[parseStep2] capture num 21 is out of range"},
      {"steep slope", Cat({dp01, Section("DP02", kDualVer, DualSlopePayload(1, 1, 1, {51201}, 600, {5}, false))}),
       "[parseStep2] slope at (0, 0) is 100.001953"},
      {"captures past payload", Cat({dp01, Section("DP02", kDualVer, shortCaps)}), "payload of 13 bytes is too short for 14 bytes"},
  };
  for (const auto& c : cases) {
    DualPdAlgo a(NSIspTuning::ESensorDev_Main);
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, Parse(a, c.data)) << c.name;
    EXPECT_TRUE(logs.Contains(c.message, 'E', "AAA")) << c.name;
    // A refusal at any section leaves the slope grid unset.
    EXPECT_EQ(0, a.m_i4SlopeGridX) << c.name;
  }
}

// Reads the whole file as a string. A file that cannot be opened reads as empty, so the comparison
// fails instead of the test crashing.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(PdCalibration, DualCalibrationDumpsWriteTheGrids) {
  // root.Map gives where a /sdcard path lands under the scoped storage root.
  camtest::ScopedStorageRoot root;
  camtest::ScopedProperty dump("cali_dump.pd.enable", "1");
  DualPdAlgo a(NSIspTuning::ESensorDev_Main);
  PD_INIT_T init = MakeInit(Cat({Section("DP01", kDualVer, RatioPayload(1, 2, {1024, 2048}, 2)),
                                 Section("DP02", kDualVer, DualSlopePayload(1, 2, 2, {5120, 5120}, 600, {10, 20}, true))}),
                            DefaultTuning());
  ASSERT_EQ(0, a.initPD(init));
  const std::string out1 = ReadFile(root.Map("/sdcard/pd_cali_data/output1.txt"));
  // output1 holds the grid size, the ratios 1.0 and 2.0, then two further rows of two integers
  // each.
  EXPECT_EQ("gridx=2,gridy=1\n1.000000,2.000000,\n\n100,101,\n\n200,201,\n", out1);
  const std::string out2 = ReadFile(root.Map("/sdcard/pd_cali_data/output2.txt"));
  // Only the start of output2 is matched: sizes, capture count, in-focus position, the slopes 5120
  // / 512 = 10, the capture positions and one more row.
  EXPECT_EQ(0u, out2.find("gridx=2,gridy=1,num=2,infocus=600\n10.000000,10.000000,\n\n10,20,\n0.000000,0.250000,\n"))
      << out2;
  // The dump property is cleared and initPD runs again with dumping off; its result is not
  // checked.
  property_set("cali_dump.pd.enable", "");
  a.initPD(init);
}

}  // namespace
