/*
 * Checks FlashAlgStrobeProfileM, which holds its own copy of a strobe profile in pf. The copy
 * comes from a caller record (Copy), a text file (ReadFlashProfile) or a binary image
 * (ReadFromMem, written by WriteToMem). Every path keeps only positive energies, sorted ascending,
 * with each entry's duty tick and white-balance gain moved along. Energies are then normalised so
 * that the strongest reads 1000, and MapFlashDutyStep and MapFlashDutyStepUpDn map a wanted energy
 * back to a duty and step within optional limits. Failed reads leave the held profile as it was.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"
#include "flash_strobe_profile.h"

namespace {

using NS3A::FlashAlgStrobeProfileM;

// A caller record over the given tables.
FlashAlgStrobeProfile Record(std::vector<float>& eng, std::vector<int32_t>& ticks, AWB_GAIN_T* gains = nullptr) {
  // One step with tick 0 and a fixed pre-flash energy of 4.5; the gain table is optional.
  static int32_t stepTick[1] = {0};
  FlashAlgStrobeProfile p{};
  p.caliIso = 100;
  p.caliExp = 10000;
  p.caliDistance = 0.5f;
  p.dutyNum = static_cast<int32_t>(eng.size());
  p.stepNum = 1;
  p.dutyTickNum = static_cast<int32_t>(ticks.size());
  p.stepTickNum = 1;
  p.dutyTick = ticks.data();
  p.stepTick = stepTick;
  p.engTab = eng.data();
  p.pfEng = 4.5f;
  p.awbGainTab = gains;
  return p;
}

// Both helpers read the first pf.dutyNum entries of the held copy, not of the caller's vectors.
std::vector<float> Energies(const FlashAlgStrobeProfileM& p) {
  return std::vector<float>(p.pf.engTab, p.pf.engTab + p.pf.dutyNum);
}
std::vector<int32_t> Ticks(const FlashAlgStrobeProfileM& p) {
  return std::vector<int32_t>(p.pf.dutyTick, p.pf.dutyTick + p.pf.dutyNum);
}

// The zeros are dropped and 3, 5, 9 are sorted with their ticks 12, 11, 14. The pre-flash energy
// normalises to 4.5*1000/9 = 500. Index 7 lies past the three entries yet reads as the strongest,
// 1000, and EstimateFlashMean(1, 0) gives entry 1's raw energy, 5.
TEST(StrobeProfile, CopyKeepsPositiveEnergiesSortedWithTheirTicks) {
  std::vector<float> eng = {0, 5, 3, 0, 9};
  std::vector<int32_t> ticks = {10, 11, 12, 13, 14};
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  EXPECT_EQ(p.pf.dutyNum, 3);
  EXPECT_EQ(p.pf.dutyTickNum, 3);
  EXPECT_EQ(p.pf.stepNum, 1);
  EXPECT_EQ(p.pf.stepTickNum, 1);
  EXPECT_EQ(Energies(p), (std::vector<float>{3, 5, 9}));
  EXPECT_EQ(Ticks(p), (std::vector<int32_t>{12, 11, 14}));
  EXPECT_FLOAT_EQ(p.getMaxEng(), 9);
  EXPECT_FLOAT_EQ(p.getPreFlashEng(), 500);  // 4.5 * 1000 / 9
  EXPECT_FLOAT_EQ(p.EstimateFlashEng(7, 0), 1000);
  EXPECT_FLOAT_EQ(p.EstimateFlashEng(0, 0), 3000.0f / 9);
  EXPECT_EQ(p.EstimateFlashMean(1, 0), 5);
  EXPECT_EQ(p.pf.awbGainTab, nullptr);
}

// Sorting 4, 2, 6 gives ticks 1, 0, 2, and each entry takes the gain row of its own tick.
TEST(StrobeProfile, CopyTakesGainOfEachEntrysDuty) {
  std::vector<float> eng = {4, 2, 6};
  std::vector<int32_t> ticks = {0, 1, 2};
  AWB_GAIN_T gains[3] = {{600, 512, 700}, {610, 512, 710}, {620, 512, 720}};
  FlashAlgStrobeProfile rec = Record(eng, ticks, gains);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  ASSERT_NE(p.pf.awbGainTab, nullptr);
  EXPECT_EQ(p.pf.awbGainTab[0].i4R, 610);  // energy 2 belongs to duty 1
  EXPECT_EQ(p.pf.awbGainTab[1].i4R, 600);
  EXPECT_EQ(p.pf.awbGainTab[2].i4B, 720);
}

// dutyNum 50 is cut to the two entries the tables hold. Tick 7 is at or past that count, so entry
// 1 gets the neutral gain of 512 on every channel.
TEST(StrobeProfile, CopyBoundsCallerCountsToTheTablesItGives) {
  camtest::LogCapture log;
  std::vector<float> eng = {1, 2};
  std::vector<int32_t> ticks = {0, 7};
  AWB_GAIN_T gains[2] = {{1, 2, 3}, {4, 5, 6}};
  FlashAlgStrobeProfile rec = Record(eng, ticks, gains);
  rec.dutyNum = 50;  // more than the two entries the tables hold
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  EXPECT_EQ(p.pf.dutyNum, 2);
  // Duty tick 7 has no gain entry in a table of two: neutral gain.
  EXPECT_EQ(p.pf.awbGainTab[1].i4R, 512);
  EXPECT_TRUE(log.Contains("bounded", 'E'));
}

// A tick selects a gain row only when it lies in 0 up to the duty count. Any other tick, negative
// ones included, gets neutral 512, and each Copy logs at most one line about it.
TEST(StrobeProfile, GainTableIsIndexedByDutyTickBelowTheDutyCount) {
  // Gains of five duties, told apart by their red channel.
  AWB_GAIN_T gains[5];
  for (int i = 0; i < 5; ++i) gains[i] = {600 + i, 512, 700};
  const struct {
    const char* name;
    std::vector<float> eng;
    std::vector<int32_t> ticks;
    std::vector<int32_t> red;  // red gain of each entry after sorting by energy
    bool logged;
  } cases[] = {
      {"ticks within the count", {4, 2, 6, 1, 3}, {0, 1, 2, 3, 4}, {603, 601, 604, 600, 602}, false},
      {"ticks reordered", {1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}, {604, 603, 602, 601, 600}, false},
      {"ticks from 10", {0, 5, 3, 0, 9}, {10, 11, 12, 13, 14}, {512, 512, 512}, true},
      {"ticks 3 to 7", {1, 2, 3, 4, 5}, {3, 4, 5, 6, 7}, {603, 604, 512, 512, 512}, true},
      {"a negative tick", {1, 2, 3, 4, 5}, {0, -1, 2, 3, 4}, {600, 512, 602, 603, 604}, true},
  };
  for (const auto& c : cases) {
    std::vector<float> eng = c.eng;
    std::vector<int32_t> ticks = c.ticks;
    FlashAlgStrobeProfile rec = Record(eng, ticks, gains);
    FlashAlgStrobeProfileM p;
    camtest::LogCapture log;
    p.Copy(&rec);
    ASSERT_NE(p.pf.awbGainTab, nullptr) << c.name;
    ASSERT_EQ(p.pf.dutyNum, static_cast<int>(c.red.size())) << c.name;
    for (size_t k = 0; k < c.red.size(); ++k) {
      const AWB_GAIN_T& g = p.pf.awbGainTab[k];
      EXPECT_EQ(g.i4R, c.red[k]) << c.name << " entry " << k;
      EXPECT_EQ(g.i4G, 512) << c.name << " entry " << k;
      EXPECT_EQ(g.i4B, c.red[k] == 512 ? 512 : 700) << c.name << " entry " << k;
    }
    // One line for the whole profile, however many entries lack a gain.
    EXPECT_EQ(log.Count("", 'E', "FlashAlgStrobeProfileM"), c.logged ? 1u : 0u) << c.name;
    EXPECT_EQ(log.Count("outside the gain table"), c.logged ? 1u : 0u) << c.name;
  }
}

// stepTickNum acts as the number of energy rows. At 0 or -1 no energy can be read, so the profile
// is left empty, and setFlashProfile then reports the maximum capture duty as -1.
TEST(StrobeProfile, CopyReadsEnergiesOnlyWithinTheTableRows) {
  // A driver with one current level may report no step rows: its energy
  // table then holds no value at all.
  std::unique_ptr<float[]> none(new float[0]);
  std::vector<int32_t> ticks = {0, 1, 2, 3, 4};
  for (int rows : {0, -1}) {
    FlashAlgStrobeProfile rec{};
    rec.dutyNum = rec.dutyTickNum = 5;
    rec.stepNum = 1;
    rec.stepTickNum = rows;
    rec.dutyTick = ticks.data();
    rec.engTab = none.get();
    rec.pfEng = 10;
    camtest::LogCapture log;
    NS3A::FlashAlgM obj(0);
    obj.setFlashProfile(&rec);
    EXPECT_EQ(obj.strobeProfile.pf.dutyNum, 0) << rows;
    EXPECT_EQ(obj.m_capMaxDuty, -1) << rows;
    EXPECT_TRUE(log.Contains("Copy(): dutyNum 5 bounded to 0", 'E')) << rows;
  }
}

// With every energy non-positive the profile is empty, yet the getters return 0 and the look-up
// still returns 0, with duty and step 0.
TEST(StrobeProfile, CopyOfNothingLeavesAnEmptyUsableProfile) {
  std::vector<float> eng = {0, -1};
  std::vector<int32_t> ticks = {0, 1};
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  EXPECT_EQ(p.pf.dutyNum, 0);
  EXPECT_FLOAT_EQ(p.getMaxEng(), 0);
  EXPECT_FLOAT_EQ(p.getPreFlashEng(), 0);
  EXPECT_FLOAT_EQ(p.EstimateFlashEng(3, 0), 0);
  int duty = -5, step = -5;
  EXPECT_EQ(p.MapFlashDutyStep(500, &duty, &step, nullptr, nullptr), 0);
  EXPECT_EQ(duty, 0);
  EXPECT_EQ(step, 0);
}

// Each Write overwrites profile.txt under a scoped storage root and returns its path.
class StrobeProfileFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    path_ = std::string(root_.Root()) + "/profile.txt";
    std::ofstream(path_) << text;
    return path_;
  }
  camtest::ScopedStorageRoot root_;
  std::string path_;
};

// Line one holds five calibration numbers: distance, exposure, two more, then ISO. The following
// lines give dutyNum, stepNum, dutyTickNum and stepTickNum, then the duty ticks, the step ticks,
// and one energy row per step tick. A tab separates numbers like a space.
const char kGoodProfile[] =
    "0.5 30000 0 0 100\n"
    "5\n"
    "1\n"
    "5\n"
    "1\n"
    "0 1 2 3 4\n"
    "0\n"
    "100 40 400\t200 1000\n";

// The maximum is already 1000, so normalised and raw energies match and each entry maps back to
// itself. For 260, entry 200 is 60 away and 400 is 140, so duty 2 wins; 340 is 60 from 400, so
// duty 3 wins.
TEST_F(StrobeProfileFile, RoundTripFileEnergiesDutiesAndBack) {
  FlashAlgStrobeProfileM p;
  ASSERT_EQ(p.ReadFlashProfile(Write(kGoodProfile).c_str()), 0);
  EXPECT_EQ(p.pf.dutyNum, 5);
  EXPECT_FLOAT_EQ(p.pf.caliDistance, 0.5f);
  EXPECT_EQ(p.pf.caliExp, 30000);
  EXPECT_FLOAT_EQ(p.pf.caliIso, 100);
  EXPECT_EQ(Energies(p), (std::vector<float>{40, 100, 200, 400, 1000}));
  EXPECT_EQ(Ticks(p), (std::vector<int32_t>{1, 0, 3, 2, 4}));
  EXPECT_FLOAT_EQ(p.getMaxEng(), 1000);
  EXPECT_FLOAT_EQ(p.getPreFlashEng(), 0);
  // Every entry's normalised energy maps back to that entry, and the
  // entry's energy is what the look-up reports.
  const float norm[5] = {40, 100, 200, 400, 1000};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(p.EstimateFlashEng(i, 0), norm[i]);
    int duty = -1, step = -1;
    double out = 0;
    FlashAlgStrobeLim lim = {-1, -1, -1, -1};
    ASSERT_EQ(p.MapFlashDutyStep(static_cast<int>(norm[i]), &duty, &step, &lim, &out), 0);
    EXPECT_EQ(duty, i);
    EXPECT_EQ(step, 0);
    EXPECT_DOUBLE_EQ(out, norm[i]);
  }
  // Between entries the nearer one wins.
  int duty = -1, step = -1;
  FlashAlgStrobeLim lim = {-1, -1, -1, -1};
  p.MapFlashDutyStep(260, &duty, &step, &lim, nullptr);
  EXPECT_EQ(duty, 2);
  p.MapFlashDutyStep(340, &duty, &step, &lim, nullptr);
  EXPECT_EQ(duty, 3);
}

// Twelve step ticks and twelve rows are given; the count is held to eight, and only the row for
// step 0 supplies the energies.
TEST_F(StrobeProfileFile, StepTickCountIsClampedToEightRows) {
  std::string text = "1 1 0 0 1\n3\n1\n3\n12\n0 1 2\n0 1 2 3 4 5 6 7 8 9 10 11\n";
  for (int r = 0; r < 12; ++r) text += std::to_string(r + 1) + " " + std::to_string(r + 2) + " 3\n";
  FlashAlgStrobeProfileM p;
  ASSERT_EQ(p.ReadFlashProfile(Write(text).c_str()), 0);
  // Only the first row of the eight rows read feeds the profile.
  EXPECT_EQ(Energies(p), (std::vector<float>{1, 2, 3}));
}

// Each case first loads the good profile and then reads a bad one, which must fail, log, and leave
// the five good entries and their maximum in place.
TEST_F(StrobeProfileFile, MalformedFilesAreRefusedAndLeaveTheProfile) {
  const std::string longLine = "1 1 0 0 1\n1\n1\n1\n1\n" + std::string(70000, '1') + "\n0\n5\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"calibration line short", "0.5 30000 0 0\n5\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4 5\n"},
      {"calibration not numeric", "0.5 abc 0 0 100\n5\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4 5\n"},
      {"count missing", "0.5 30000 0 0 100\n5\n1\n"},
      {"count not numeric", "0.5 30000 0 0 100\n5x\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4 5\n"},
      {"count too big for int", "0.5 30000 0 0 100\n99999999999\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4 5\n"},
      {"dutyNum above dutyTickNum", "0.5 30000 0 0 100\n6\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4 5\n"},
      {"too few duty ticks", "0.5 30000 0 0 100\n5\n1\n5\n1\n0 1 2 3\n0\n1 2 3 4 5\n"},
      {"no step ticks", "0.5 30000 0 0 100\n5\n1\n5\n2\n0 1 2 3 4\n0\n1 2 3 4 5\n1 2 3 4 5\n"},
      {"too few energies", "0.5 30000 0 0 100\n5\n1\n5\n1\n0 1 2 3 4\n0\n1 2 3 4\n"},
      {"energy row missing", "0.5 30000 0 0 100\n5\n1\n5\n2\n0 1 2 3 4\n0 1\n1 2 3 4 5\n"},
      {"energy overflows float", "0.5 30000 0 0 100\n2\n1\n2\n1\n0 1\n0\n1 1e300\n"},
      {"energy not finite", "0.5 30000 0 0 100\n2\n1\n2\n1\n0 1\n0\n1 nan\n"},
      {"line too long", longLine},
  };
  for (const auto& c : cases) {
    FlashAlgStrobeProfileM p;
    ASSERT_EQ(p.ReadFlashProfile(Write(kGoodProfile).c_str()), 0);
    camtest::LogCapture log;
    EXPECT_NE(p.ReadFlashProfile(Write(c.text).c_str()), 0) << c.name;
    EXPECT_EQ(p.pf.dutyNum, 5) << c.name;
    EXPECT_FLOAT_EQ(p.getMaxEng(), 1000) << c.name;
    EXPECT_TRUE(log.Contains("ReadFlashProfile", 'E', "FlashAlgStrobeProfileM")) << c.name;
  }
}

// A dutyTickNum of 0 and a dutyNum of -3 are both raised to 1 rather than refused, so the single
// tick 7 with energy 25 is read.
TEST_F(StrobeProfileFile, CountsOutOfRangeAreClampedNotRefused) {
  // dutyTickNum 0 becomes 1 and dutyNum -3 becomes 1.
  FlashAlgStrobeProfileM p;
  ASSERT_EQ(p.ReadFlashProfile(Write("1 1 0 0 1\n-3\n1\n0\n1\n7\n0\n25\n").c_str()), 0);
  EXPECT_EQ(p.pf.dutyNum, 1);
  EXPECT_EQ(Ticks(p), (std::vector<int32_t>{7}));
}

TEST_F(StrobeProfileFile, BlankLinesAndCrLfAreAccepted) {
  FlashAlgStrobeProfileM p;
  ASSERT_EQ(p.ReadFlashProfile(Write("0.5 30000 0 0 100\r\n\r\n2\r\n1\r\n2\r\n1\r\n0 1\r\n0\r\n5 10\r\n").c_str()), 0);
  EXPECT_EQ(Energies(p), (std::vector<float>{5, 10}));
}

// A missing file, a path through a missing directory with "..", and a null path all fail. No table
// is allocated in any of them.
TEST_F(StrobeProfileFile, UnreadablePathsAreRefused) {
  FlashAlgStrobeProfileM p;
  EXPECT_NE(p.ReadFlashProfile((root_.Root() + "/missing.txt").c_str()), 0);
  Write(kGoodProfile);
  EXPECT_NE(p.ReadFlashProfile((root_.Root() + "/sub/../profile.txt").c_str()), 0);
  EXPECT_NE(p.ReadFlashProfile(nullptr), 0);
  EXPECT_EQ(p.pf.engTab, nullptr);
}

// Twenty entries give a 212-byte image. The maximum of 200 makes the pre-flash energy 4.5*1000/200
// = 22.5.
TEST(StrobeProfile, ImageSizeAndRoundTrip) {
  std::vector<float> eng(20);
  std::vector<int32_t> ticks(20);
  for (int i = 0; i < 20; ++i) {
    eng[static_cast<size_t>(i)] = static_cast<float>(10 * (i + 1));
    ticks[static_cast<size_t>(i)] = i;
  }
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  ASSERT_EQ(p.CalBinSize(), 212);
  std::vector<uint8_t> image(212);
  ASSERT_EQ(p.WriteToMem(image.data()), 0);

  FlashAlgStrobeProfileM q;
  ASSERT_EQ(q.ReadFromMem(image.data(), 0), 0);
  EXPECT_EQ(Energies(q), Energies(p));
  EXPECT_EQ(Ticks(q), Ticks(p));
  EXPECT_FLOAT_EQ(q.pf.pfEng, 4.5f);
  EXPECT_FLOAT_EQ(q.getMaxEng(), 200);
  EXPECT_FLOAT_EQ(q.getPreFlashEng(), 22.5f);

  // Old image versions carry no pre-flash energy.
  FlashAlgStrobeProfileM old;
  ASSERT_EQ(old.ReadFromMem(image.data(), 92001), 0);
  EXPECT_FLOAT_EQ(old.pf.pfEng, 0);
}

// A dutyTickNum of 1 << 30 in a 48-byte image is refused before any table is allocated.
TEST(StrobeProfile, ImageWithImpossibleCountsIsRefused) {
  std::vector<uint8_t> image(48, 0);
  int32_t bad = 1 << 30;
  memcpy(&image[20], &bad, 4);  // dutyTickNum
  FlashAlgStrobeProfileM p;
  EXPECT_NE(p.ReadFromMem(image.data(), 0), 0);
  EXPECT_EQ(p.pf.engTab, nullptr);
}

// Above the maximum, both neighbours are the top entry. For 300, the entry at or above is 500
// (duty 2) and the one at or below is 250 (duty 1), and an exact 250 gives duty 1 for both. The
// last two limit fields bound the duty: 2 to 3 here, and 3 to 2 leaves nothing, which fails.
TEST(StrobeProfile, UpDownSearch) {
  std::vector<float> eng = {100, 250, 500, 1000};
  std::vector<int32_t> ticks = {0, 1, 2, 3};
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  int up = -1, upStep = -1, dn = -1, dnStep = -1;
  double upEng = 0, dnEng = 0;
  ASSERT_EQ(p.MapFlashDutyStepUpDn(5000, &up, &upStep, &dn, &dnStep, nullptr, &dnEng, &upEng), 0);
  EXPECT_EQ(up, 3);
  EXPECT_EQ(dn, 3);
  EXPECT_DOUBLE_EQ(upEng, 1000);
  ASSERT_EQ(p.MapFlashDutyStepUpDn(300, &up, &upStep, &dn, &dnStep, nullptr, &dnEng, &upEng), 0);
  EXPECT_EQ(up, 2);
  EXPECT_EQ(dn, 1);
  EXPECT_DOUBLE_EQ(dnEng, 250);
  ASSERT_EQ(p.MapFlashDutyStepUpDn(250, &up, &upStep, &dn, &dnStep, nullptr, &dnEng, &upEng), 0);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(dn, 1);
  // Limits narrow the search; below the lowest allowed entry both are it.
  FlashAlgStrobeLim lim = {0, 0, 2, 3};
  ASSERT_EQ(p.MapFlashDutyStepUpDn(120, &up, &upStep, &dn, &dnStep, &lim, &dnEng, &upEng), 0);
  EXPECT_EQ(up, 2);
  EXPECT_EQ(dn, 2);
  EXPECT_EQ(p.m_memList.Count(), 3);  // only the profile tables stay allocated
  FlashAlgStrobeLim empty = {0, 0, 3, 2};
  EXPECT_NE(p.MapFlashDutyStepUpDn(120, &up, &upStep, &dn, &dnStep, &empty, &dnEng, &upEng), 0);
}

// Limits reaching past the table are clamped to it, so 900 gives duty 3 (1000 is 100 away, 500 is
// 400). A duty limit of 1 forces duty 1.
TEST(StrobeProfile, LimitedSearchStaysInsideTheTable) {
  std::vector<float> eng = {100, 250, 500, 1000};
  std::vector<int32_t> ticks = {0, 1, 2, 3};
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  int duty = -1, step = -1;
  FlashAlgStrobeLim wide = {-7, 1 << 30, -9, 1 << 30};
  ASSERT_EQ(p.MapFlashDutyStep(900, &duty, &step, &wide, nullptr), 0);
  EXPECT_EQ(duty, 3);
  EXPECT_EQ(step, 0);
  FlashAlgStrobeLim low = {0, 0, 0, 1};
  p.MapFlashDutyStep(900, &duty, &step, &low, nullptr);
  EXPECT_EQ(duty, 1);
  // Without limits the neighbours of the nearest entry are searched.
  p.MapFlashDutyStep(480, &duty, &step, nullptr, nullptr);
  EXPECT_EQ(duty, 2);
}

// The pre-flash energy becomes entry 1's energy, 250, which normalises to itself because the
// maximum is 1000. Index 4 lies past the four entries and is ignored.
TEST(StrobeProfile, SetPreFlashEngTakesTheEntry) {
  std::vector<float> eng = {100, 250, 500, 1000};
  std::vector<int32_t> ticks = {0, 1, 2, 3};
  FlashAlgStrobeProfile rec = Record(eng, ticks);
  FlashAlgStrobeProfileM p;
  p.Copy(&rec);
  p.setPreFlashEng(1);
  EXPECT_FLOAT_EQ(p.pf.pfEng, 250);
  EXPECT_FLOAT_EQ(p.getPreFlashEng(), 250);
  p.setPreFlashEng(4);  // outside: unchanged
  EXPECT_FLOAT_EQ(p.pf.pfEng, 250);
}

}  // namespace
