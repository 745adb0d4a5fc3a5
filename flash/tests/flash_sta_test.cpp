#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"

namespace {

using namespace NS3A;

constexpr int kRows = 12;
constexpr int kCols = 16;
constexpr int kBlocks = kRows * kCols;

// A flash object configured for a sequence: pre-flash and capture tables at
// ISO 100 from 100 us to 10 s (levels 1e4 to 1e9, exposure = level / 100),
// a five-duty profile whose pre-flash energy is duty 2, stepping allowed.
class FlashSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    obj_.setDefaultPreferences();
    obj_.preferences[kPrefCfgFlashPolicy] = 0;
    static int32_t stepTick[1] = {0};
    FlashAlgStrobeProfile p{};
    p.dutyNum = p.dutyTickNum = 5;
    p.stepNum = p.stepTickNum = 1;
    p.dutyTick = ticks_;
    p.stepTick = stepTick;
    p.engTab = eng_;
    p.pfEng = 400;
    obj_.setFlashProfile(&p);
    FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 10000000}};
    obj_.setPreflashPLine(2, nodes);
    obj_.setCapturePLine(2, nodes);
    obj_.ResetIntermediate();
  }

  // Feeds one frame whose blocks all hold `value` except those given.
  int Feed(int exp, int isFlash, int16_t value, FlashAlgExpPara* next, bool end = false,
           std::vector<std::pair<int, int16_t>> special = {}) {
    std::vector<int16_t> data(kBlocks, value);
    for (const auto& s : special) data[static_cast<size_t>(s.first)] = s.second;
    FlashAlgStaData sta = {kRows, kCols, 0, 0, data.data(), 1.0, 10};
    FlashAlgExpPara e = {exp, 100, isFlash, isFlash ? 0 : -1, isFlash ? 2 : -1};
    int more = -1;
    rc_ = obj_.AddStaData10(&sta, &e, &more, next, end);
    return more;
  }

  static int Shifted(int exp, double ev) { return static_cast<int>(exp * std::pow(2.0, ev)); }

  float eng_[5] = {100, 200, 400, 800, 1000};
  int32_t ticks_[5] = {0, 1, 2, 3, 4};
  FlashAlgM obj_{0};
  int rc_ = 0;
};

TEST_F(FlashSequence, PolicyWordsFollowCfgFlashPolicy) {
  const struct {
    int cfg, disable5, policy;
  } cases[] = {{5, 1, 1}, {20, 16, 1}, {17, 17, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    obj_.ResetIntermediate();
    obj_.preferences[kPrefCfgFlashPolicy] = c.cfg;
    FlashAlgExpPara next{};
    camtest::LogCapture log;
    Feed(10000, 0, 200, &next);
    EXPECT_EQ(obj_.m_disable5EVStep, c.disable5) << c.cfg;
    EXPECT_EQ(obj_.m_preFlashPolicy, c.policy) << c.cfg;
    EXPECT_TRUE(log.Contains("AddStaData10_sub() m_disable5EVStep=", 'I', "FlashAlgM"));
  }
}

TEST_F(FlashSequence, SingleFramePhasesUnderPolicyOne) {
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  FlashAlgExpPara next{};
  // Dark ambient frame: the policy still stops after one frame.
  ASSERT_EQ(Feed(10000, 0, 10, &next), 1);
  EXPECT_EQ(rc_, 0);
  EXPECT_EQ(next.isFlash, 1);
  EXPECT_EQ(next.exp, 10000);
  EXPECT_EQ(next.iso, 100);
  EXPECT_EQ(next.duty, 2);
  EXPECT_EQ(next.step, 0);
  EXPECT_EQ(obj_.m_aeFrameNum, 1);
  // First pre-flash frame ends the series.
  EXPECT_EQ(Feed(next.exp, 1, 50, &next), 0);
  EXPECT_EQ(obj_.m_pureFrameNum, 1);
  EXPECT_EQ(obj_.m_frameActionCode, 0);
}

TEST_F(FlashSequence, DarkAmbientStepsUpTwiceThenStops) {
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(1000, 0, 10, &next), 1);
  EXPECT_EQ(next.isFlash, 0);
  EXPECT_EQ(next.duty, -1);
  EXPECT_EQ(next.step, -1);
  EXPECT_NEAR(next.exp, Shifted(1000, 2.5), 1);
  EXPECT_EQ(next.iso, 100);
  const int second = next.exp;
  ASSERT_EQ(Feed(second, 0, 10, &next), 1);
  EXPECT_EQ(next.isFlash, 0);
  EXPECT_NEAR(next.exp, Shifted(second, 2.5), 2);
  // Still dark, but the increase has run its two steps: pre-flash next,
  // from the brightest ambient frame below 160 (all equal: the first).
  ASSERT_EQ(Feed(next.exp, 0, 10, &next), 1);
  EXPECT_EQ(next.isFlash, 1);
  EXPECT_EQ(next.exp, 1000);
  EXPECT_EQ(next.duty, 2);
  EXPECT_EQ(obj_.m_aeFrameNum, 3);
  EXPECT_EQ(obj_.m_frameActionCode, 222);
}

TEST_F(FlashSequence, DecreaseTwiceThenBackAboveTheFirstFrame) {
  // Ten saturated blocks on a dark scene: room to go darker and a wish to go
  // brighter.
  std::vector<std::pair<int, int16_t>> sat;
  for (int i = 0; i < 10; ++i) sat.push_back({i * 7, 1000});
  FlashAlgExpPara next{};
  const int first = 100000;
  ASSERT_EQ(Feed(first, 0, 10, &next, false, sat), 1);
  EXPECT_NEAR(next.exp, Shifted(first, -2.5), 1);
  ASSERT_EQ(Feed(next.exp, 0, 10, &next, false, sat), 1);
  EXPECT_NEAR(next.exp, Shifted(first, -5), 2);
  // Third frame: back to the first frame's exposure +2.5 EV.
  ASSERT_EQ(Feed(next.exp, 0, 10, &next, false, sat), 1);
  EXPECT_EQ(next.isFlash, 0);
  EXPECT_NEAR(next.exp, Shifted(first, 2.5), 2);
  ASSERT_EQ(Feed(next.exp, 0, 10, &next, false, sat), 1);
  EXPECT_EQ(next.isFlash, 0);
  EXPECT_NEAR(next.exp, Shifted(first, 5), 20);
  // Fifth frame ends the ambient phase.
  ASSERT_EQ(Feed(next.exp, 0, 10, &next, false, sat), 1);
  EXPECT_EQ(next.isFlash, 1);
  EXPECT_EQ(obj_.m_aeFrameNum, 5);
  EXPECT_EQ(obj_.m_frameActionCode, 22211);
}

TEST_F(FlashSequence, BrightAmbientUsesFirstFrameAndHighestDutyWithoutLimits) {
  obj_.setStrobeMaxDutyStep(-1, -1, 4, 0, 0, 0);
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(20000, 0, 1000, &next), 1);
  EXPECT_NEAR(next.exp, Shifted(20000, -2.5), 1);
  ASSERT_EQ(Feed(next.exp, 0, 1000, &next), 1);
  ASSERT_EQ(Feed(next.exp, 0, 1000, &next), 1);
  EXPECT_EQ(next.isFlash, 1);
  EXPECT_EQ(next.exp, 20000);
  EXPECT_EQ(next.duty, 4);
  EXPECT_EQ(next.step, 0);
  EXPECT_EQ(obj_.m_frameActionCode, 111);
}

TEST_F(FlashSequence, OverexposedPreflashStepsFiveEvUnlessDisabled) {
  for (int cfg : {0, 1}) {
    obj_.ResetIntermediate();
    obj_.preferences[kPrefCfgFlashPolicy] = cfg;
    FlashAlgExpPara next{};
    ASSERT_EQ(Feed(100000, 0, 200, &next), 1);  // neutral ambient frame: stop
    ASSERT_EQ(next.isFlash, 1);
    ASSERT_EQ(Feed(next.exp, 1, 950, &next), 1);
    EXPECT_EQ(next.isFlash, 1);
    EXPECT_EQ(next.duty, 2);
    if (cfg == 0) {
      EXPECT_NEAR(next.exp, Shifted(100000, -5), 1);
    } else {
      EXPECT_NEAR(next.exp, Shifted(100000, -2.5), 1);  // the newly saturated blocks step darker
    }
  }
}

TEST_F(FlashSequence, PreflashUpAfterFiveEvThenStopsAtClosestLastFrame) {
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(100000, 0, 200, &next), 1);
  ASSERT_EQ(Feed(next.exp, 1, 950, &next), 1);  // -5 EV
  const int down = next.exp;
  ASSERT_EQ(Feed(down, 1, 400, &next), 1);  // no reason to go darker: +2.5 EV
  EXPECT_NEAR(next.exp, Shifted(down, 2.5), 1);
  EXPECT_DOUBLE_EQ(obj_.m_pureEvSum, -2.5);
  // After that step the phase stops; the last frame is closest to the
  // ambient mean, so the series is complete.
  EXPECT_EQ(Feed(next.exp, 1, 300, &next), 0);
  EXPECT_EQ(obj_.m_pureFrameNum, 3);
  EXPECT_EQ(obj_.m_frameActionCode, 4420);
}

TEST_F(FlashSequence, RepeatFrameAtTheClosestPreflashExposure) {
  for (int enable : {1, 0}) {
    obj_.ResetIntermediate();
    obj_.m_enablePreflashAE = enable;
    FlashAlgExpPara next{};
    ASSERT_EQ(Feed(10000, 0, 200, &next), 1);
    ASSERT_EQ(Feed(next.exp, 1, 50, &next), 1);  // dark pre-flash: +2.5 EV
    const int brighter = next.exp;
    EXPECT_NEAR(brighter, Shifted(10000, 2.5), 1);
    if (enable == 0) {
      EXPECT_EQ(Feed(brighter, 1, 500, &next), 0);
      continue;
    }
    ASSERT_EQ(Feed(brighter, 1, 500, &next), 1);
    EXPECT_EQ(obj_.m_pureFrameFlag, 1);
    EXPECT_EQ(next.exp, 10000);  // the first pre-flash frame, mean 50, is closest to 200
    EXPECT_EQ(next.isFlash, 1);
    EXPECT_EQ(next.duty, 2);
    EXPECT_EQ(Feed(next.exp, 1, 60, &next), 0);
    EXPECT_EQ(obj_.m_pureFrameFlag, 0);
    EXPECT_EQ(obj_.m_pureFrameNum, 2);
  }
}

TEST_F(FlashSequence, BacklitPreflashGoesDarkerThenAboveTheFirstFrame) {
  obj_.m_backlitTrigger = 1;
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(100000, 0, 200, &next), 1);
  // Twenty dark blocks that the flash does not reach (backlit) and thirty
  // newly saturated ones: step darker, but remember the wish to go brighter.
  std::vector<std::pair<int, int16_t>> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back({i, 10});
  for (int i = 20; i < 50; ++i) blocks.push_back({i, 1000});
  ASSERT_EQ(Feed(next.exp, 1, 200, &next, false, blocks), 1);
  EXPECT_NEAR(next.exp, Shifted(100000, -2.5), 1);
  EXPECT_EQ(obj_.m_underDarkSum, 20);
  // Nothing saturated any more: +2.5 EV counted from the first pre-flash frame.
  blocks.resize(20);
  ASSERT_EQ(Feed(next.exp, 1, 200, &next, false, blocks), 1);
  EXPECT_NEAR(next.exp, Shifted(100000, 2.5), 1);
  EXPECT_DOUBLE_EQ(obj_.m_pureEvSum, 2.5);
  // A frame without dark blocks ends the phase; it is closest to the ambient mean.
  EXPECT_EQ(Feed(next.exp, 1, 200, &next), 0);
  EXPECT_EQ(obj_.m_frameActionCode, 3310);
}

TEST_F(FlashSequence, NoPreflashEnergyGivesNoFlashCoefficient) {
  static int32_t stepTick[1] = {0};
  FlashAlgStrobeProfile p{};
  p.dutyNum = p.dutyTickNum = 5;
  p.stepNum = p.stepTickNum = 1;
  p.dutyTick = ticks_;
  p.stepTick = stepTick;
  p.engTab = eng_;
  p.pfEng = 0;  // as a profile read from its text file
  obj_.setFlashProfile(&p);
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(10000, 0, 200, &next), 1);
  ASSERT_EQ(Feed(20000, 1, 600, &next), 0);
  for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(obj_.pureCoef[i], 0) << i;
}

TEST_F(FlashSequence, RawShareWordsSaturateTheirThresholds) {
  // A dump read back installs the preference words unchecked; on the
  // largest grid a share of 2^31 / 256 exceeds the 32-bit range.
  constexpr int kBig = 24 * 18;
  std::vector<int16_t> sat(kBig, 200);
  for (int i = 0; i < 40; ++i) sat[static_cast<size_t>(i)] = 1000;
  std::vector<int16_t> plain(kBig, 200);
  auto feed = [&](std::vector<int16_t>& data, int exp, int isFlash, FlashAlgExpPara* next) {
    FlashAlgStaData sta = {24, 18, 0, 0, data.data(), 1.0, 10};
    FlashAlgExpPara e = {exp, 100, isFlash, isFlash ? 0 : -1, isFlash ? 2 : -1};
    int more = -1;
    EXPECT_EQ(obj_.AddStaData10(&sta, &e, &more, next, false), 0);
    return more;
  };
  obj_.preferences[kPrefAmbientRefAccuracyRatio] = INT32_MAX;
  FlashAlgExpPara next{};
  // Forty saturated ambient blocks stay below the threshold: no darker step.
  ASSERT_EQ(feed(sat, 100000, 0, &next), 1);
  EXPECT_EQ(next.isFlash, 1);
  for (int word : {kPrefFlashRefAccuracyRatio, kPrefBacklightAccuracyRatio}) {
    obj_.ResetIntermediate();
    obj_.preferences[kPrefAmbientRefAccuracyRatio] = 5;
    obj_.preferences[word] = INT32_MAX;
    ASSERT_EQ(feed(plain, 100000, 0, &next), 1);
    ASSERT_EQ(next.isFlash, 1);
    feed(sat, next.exp, 1, &next);
    if (word == kPrefFlashRefAccuracyRatio) {
      // Newly saturated pre-flash blocks below the threshold: no darker step.
      EXPECT_NE(obj_.m_frameActionCode / 10 % 10, 1);
    }
    obj_.preferences[word] = 1;
  }
}

TEST_F(FlashSequence, CoefficientsFromMeasuredAndPredictedAmbient) {
  obj_.preferences[kPrefCfgFlashPolicy] = 5;  // one frame per phase
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(10000, 0, 200, &next), 1);
  EXPECT_DOUBLE_EQ(obj_.aeCoef[0], 200.0 / 1e6);
  // Same exposure as the ambient frame: its ambient part is measured.
  ASSERT_EQ(Feed(10000, 1, 600, &next), 0);
  const double e = obj_.strobeProfile.getPreFlashEng();
  ASSERT_FLOAT_EQ(e, 400);
  EXPECT_NEAR(obj_.pureCoef[5], 400.0 / (1e6 * e), 1e-15);

  // Another exposure: the ambient part is predicted from aeCoef.
  obj_.ResetIntermediate();
  ASSERT_EQ(Feed(10000, 0, 200, &next), 1);
  ASSERT_EQ(Feed(20000, 1, 600, &next), 0);
  EXPECT_NEAR(obj_.pureCoef[5], 200.0 / (2e6 * e), 1e-15);
}

TEST_F(FlashSequence, SaturatedAmbientBlockIsReestimatedFromPreflash) {
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(10000, 0, 200, &next, false, {{0, 1000}}), 1);
  EXPECT_DOUBLE_EQ(obj_.aeCoef[0], 1000.0 / 1e6);
  // A darker pre-flash frame shows the block at 90: no flash part, and the
  // block's real ambient response is 90 / 1e5.
  ASSERT_EQ(Feed(1000, 1, 200, &next, false, {{0, 90}}), 0);
  EXPECT_DOUBLE_EQ(obj_.pureCoef[0], 0);
  EXPECT_DOUBLE_EQ(obj_.aeCoef[0], 90.0 / 1e5);
  EXPECT_DOUBLE_EQ(obj_.aeCoef[1], 200.0 / 1e6);  // unsaturated blocks keep theirs
}

TEST_F(FlashSequence, EndFlagStopsEachPhase) {
  FlashAlgExpPara next{};
  ASSERT_EQ(Feed(1000, 0, 10, &next, true), 1);  // dark, but the caller ends the phase
  EXPECT_EQ(next.isFlash, 1);
  EXPECT_EQ(Feed(1000, 1, 10, &next, true), 0);
  EXPECT_EQ(obj_.m_aeFrameNum, 1);
  EXPECT_EQ(obj_.m_pureFrameNum, 1);
}

TEST_F(FlashSequence, ValuesAreConvertedToTheTenBitScale) {
  std::vector<int16_t> data(kBlocks, 4095);
  data[0] = 32767;
  FlashAlgStaData sta = {kRows, kCols, 0, 0, data.data(), 0.25, 12};
  FlashAlgExpPara e = {10000, 100, 0, -1, -1}, next{};
  int more = 0;
  ASSERT_EQ(obj_.AddStaData10(&sta, &e, &more, &next, false), 0);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.data[1], 1024);  // 1023.75 + 0.5 truncated
  EXPECT_EQ(obj_.m_aeFrame[0].sta.data[0], 8192);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.bitDepth, 12);
  EXPECT_LE(obj_.m_aeFrame[0].stTime, obj_.m_aeFrame[0].edTime);
  // A scale that would overflow the stored width saturates.
  obj_.ResetIntermediate();
  sta.bitScale = 100.0;
  ASSERT_EQ(obj_.AddStaData10(&sta, &e, &more, &next, false), 0);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.data[0], 32767);
}

TEST_F(FlashSequence, ExtraAreaIsStoredAfterTheMainGrid) {
  std::vector<int16_t> data(kBlocks + 6, 200);
  for (int i = 0; i < 6; ++i) data[static_cast<size_t>(kBlocks + i)] = static_cast<int16_t>(300 + i);
  FlashAlgStaData sta = {kRows, kCols, 2, 3, data.data(), 1.0, 10};
  FlashAlgExpPara e = {10000, 100, 0, -1, -1}, next{};
  int more = 0;
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  ASSERT_EQ(obj_.AddStaData10(&sta, &e, &more, &next, false), 0);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.data[kBlocks + 5], 305);
  EXPECT_EQ(obj_.m_aeFrame[0].mean, 200);  // the extra area is not in the mean
  EXPECT_DOUBLE_EQ(obj_.aeCoef[kBlocks + 5], 305.0 / 1e6);
}

TEST_F(FlashSequence, PreflashFramesKeepTheirOwnExtraAreaCounts) {
  // Both phases carry a 2 x 3 extra area; the pre-flash step stores the
  // values but not the counts, which the coefficient steps take from the
  // first ambient frame.
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  auto frame = [](int16_t main, int16_t extra) {
    std::vector<int16_t> data(kBlocks + 6, main);
    for (int i = 0; i < 6; ++i) data[static_cast<size_t>(kBlocks + i)] = static_cast<int16_t>(extra + i);
    return data;
  };
  std::vector<int16_t> ambient = frame(200, 100), preflash = frame(400, 300);
  FlashAlgStaData sta = {kRows, kCols, 2, 3, ambient.data(), 1.0, 10};
  FlashAlgExpPara e = {10000, 100, 0, -1, -1}, next{};
  int more = 0;
  ASSERT_EQ(obj_.AddStaData10(&sta, &e, &more, &next, false), 0);
  ASSERT_EQ(next.isFlash, 1);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.extRows, 2);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.extCols, 3);
  sta.data = preflash.data();
  ASSERT_EQ(obj_.AddStaData10(&sta, &next, &more, &next, false), 0);
  ASSERT_EQ(more, 0);
  const FlashAlgFrame& f = obj_.m_pureFrame[0];
  // The slot's counts are as a new object left them.
  EXPECT_EQ(f.sta.extRows, 0);
  EXPECT_EQ(f.sta.extCols, 0);
  EXPECT_EQ(f.sta.blkRows, kRows);
  EXPECT_EQ(f.sta.blkCols, kCols);
  EXPECT_EQ(f.sta.data[kBlocks + 5], 305);
  // The extra blocks still get their flash coefficient: the measured
  // ambient part (105) taken from the pre-flash value (305).
  const double level = 1e6 * obj_.strobeProfile.getPreFlashEng();
  EXPECT_DOUBLE_EQ(obj_.pureCoef[kBlocks + 5], 200.0 / level);
}

TEST_F(FlashSequence, RecordsOutsideTheStoredArraysAreRefused) {
  camtest::LogCapture log;
  FlashAlgExpPara next{};
  std::vector<int16_t> data(30 * 30, 200);
  FlashAlgExpPara e = {10000, 100, 0, -1, -1};
  int more = 9;
  const FlashAlgStaData bad[] = {
      {30, 30, 0, 0, data.data(), 1.0, 10},   // 900 blocks
      {-12, -16, 0, 0, data.data(), 1.0, 10},  // negative grid
      {kRows, kCols, 30, 30, data.data(), 1.0, 10},
      {kRows, kCols, 0, 0, nullptr, 1.0, 10},
      {kRows, kCols, 0, 0, data.data(), std::nan(""), 10},
  };
  for (const auto& b : bad) {
    FlashAlgStaData sta = b;
    more = 9;
    EXPECT_EQ(obj_.AddStaData10(&sta, &e, &more, &next, false), FLASH_ERR_BAD_INPUT);
    EXPECT_EQ(more, 0);
  }
  FlashAlgStaData ok = {kRows, kCols, 0, 0, data.data(), 1.0, 10};
  FlashAlgExpPara zero = {0, 100, 0, -1, -1};
  EXPECT_EQ(obj_.AddStaData10(&ok, &zero, &more, &next, false), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.AddStaData10(nullptr, &e, &more, &next, false), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.m_aeFrameNum, 0);
  // A pre-flash frame without ambient frames has nothing to predict from.
  FlashAlgExpPara flash = {10000, 100, 1, 0, 2};
  EXPECT_EQ(obj_.AddStaData10(&ok, &flash, &more, &next, false), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.m_pureFrameNum, 0);
  // Later frames must keep the grid of the first ambient frame.
  ASSERT_EQ(obj_.AddStaData10(&ok, &e, &more, &next, false), 0);
  FlashAlgStaData other = {kRows + 1, kCols, 0, 0, data.data(), 1.0, 10};
  EXPECT_EQ(obj_.AddStaData10(&other, &flash, &more, &next, false), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.AddStaData10(&other, &e, &more, &next, false), FLASH_ERR_BAD_INPUT);
  EXPECT_GE(log.Count("AddStaData10()", 'E', "FlashAlgM"), 10u);
}

TEST_F(FlashSequence, FramesBeyondTenAreRefused) {
  obj_.preferences[kPrefCfgFlashPolicy] = 5;
  FlashAlgExpPara next{};
  for (int i = 0; i < 10; ++i) {
    Feed(10000, 0, 200, &next);
    ASSERT_EQ(rc_, 0) << i;
  }
  EXPECT_EQ(Feed(10000, 0, 200, &next), 0);
  EXPECT_EQ(rc_, FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.m_aeFrameNum, 10);
  obj_.m_enablePreflashAE = 0;
  for (int i = 0; i < 10; ++i) {
    Feed(10000, 1, 600, &next);
    ASSERT_EQ(rc_, 0) << i;
  }
  Feed(10000, 1, 600, &next);
  EXPECT_EQ(rc_, FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_.m_pureFrameNum, 10);
}

TEST_F(FlashSequence, ResetReleasesEveryBufferOfTheSequence) {
  FlashAlgExpPara next{};
  std::vector<short> w(kBlocks, 1);
  obj_.setWTable256(kRows, kCols, w.data());
  ASSERT_EQ(Feed(1000, 0, 10, &next), 1);
  ASSERT_EQ(Feed(next.exp, 0, 10, &next), 1);
  ASSERT_EQ(Feed(next.exp, 0, 10, &next), 1);
  ASSERT_EQ(Feed(next.exp, 1, 50, &next), 1);
  EXPECT_GT(obj_.m_memList.Count(), 10);
  camtest::LogCapture log;
  obj_.Reset();
  EXPECT_EQ(obj_.m_memList.Count(), 0);
  EXPECT_FALSE(log.Contains("mem leak"));
  EXPECT_EQ(obj_.aeCoef, nullptr);
  EXPECT_EQ(obj_.m_aeFrame[0].sta.data, nullptr);
  EXPECT_EQ(obj_.m_aeMinOverCnt, 1000000);
}

}  // namespace
