// Sequential 50/60 Hz decision on fixed power sets.
#include <climits>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

using flktest::DefaultPara;
using flktest::FlickerTest;

class DecisionTest : public FlickerTest {
 protected:
  // Models whose scores are just the offset difference: every frame scores
  // `score` whatever its powers.
  void FixedScore(int32_t score, int32_t threshold, int32_t minPast, int32_t maxPast = 14,
                  bool seqOnly = false) {
    FLICKER_EXT_PARA p = DefaultPara();
    for (int32_t* m : {p.EV50_L50, p.EV50_L60, p.EV60_L50, p.EV60_L60}) m[1] = m[2] = 0;
    p.EV50_L50[3] = score;
    p.EV50_L60[3] = 0;
    p.EV60_L60[3] = score;
    p.EV60_L50[3] = 0;
    p.EV50_thresholds[1] = threshold;
    p.EV60_thresholds[1] = threshold;
    p.minPastFrames = minPast;
    p.maxPastFrames = maxPast;
    seqOnly ? flicker_setExtPara_seq(&p) : flicker_setExtPara(&p);
  }
  static constexpr int32_t kFlat[9] = {100, 100, 100, 100, 100, 100, 100, 100, 100};
};

// Other candidates 256 each; the tested one makes z the given value.
std::vector<int32_t> PowersWithZ(int tested, int32_t z) {
  std::vector<int32_t> p(9, 256);
  p[tested] = 256 + z;
  return p;
}

TEST_F(DecisionTest, ScoreOfAFixedPowerSet) {
  // Mean 100, tested 300: z = 512; e_M = |706 * 381 >> 8| = 1050,
  // e_O = |(-647 * 401) >> 8| = 1014; score = -382 + 1050 - 1014.
  const int32_t p[9] = {100, 100, 100, 100, 300, 100, 100, 100, 100};
  EXPECT_EQ(get_current_llr(p, 9), -346);
  // All zero: mean raised to 1, d = -1, z = -256.
  const int32_t zero[9] = {0};
  EXPECT_EQ(get_current_llr(zero, 9), -382 + 1144 - 2217);
  // 60 Hz state tests index 3 with the EV60 models: z = 512,
  // e_M = |674 * 247 >> 8| = 650, e_O = |(-871 * 422) >> 8| = 1436.
  set_flicker_state(EV_TABLE_60HZ);
  const int32_t q[9] = {100, 100, 100, 300, 100, 100, 100, 100, 100};
  EXPECT_EQ(get_current_llr(q, 9), (-642 + 458) + 650 - 1436);
}

TEST_F(DecisionTest, NinePowersSwitchOnTheThirdFrame) {
  // z = 1159 lies on the 60 Hz-light model: score -382 + 2013 = 1631.
  std::vector<int32_t> p = PowersWithZ(4, 1159);
  EXPECT_EQ(get_current_llr(p.data(), 9), 1631);
  camtest::ScopedProperty log("debug.flicker.log", "1");
  camtest::LogCapture logs;
  EXPECT_EQ(test_next_frame(p.data(), 9, 1, 14), 2);
  EXPECT_EQ(test_next_frame(p.data(), 9, 1, 14), 2);
  EXPECT_TRUE(logs.Contains("Seq_test: insufficient_data count:2", 'D', "Flicker"));
  EXPECT_EQ(test_next_frame(p.data(), 9, 1, 14), 3);
  EXPECT_TRUE(logs.Contains("cur_state:0,cur_feat:1159,z0:2013,z1:0,cur_score:6,seq_score:19", 'D', "Flicker"));
  EXPECT_TRUE(logs.Contains("Seq_test: switch 50 -> 60", 'D', "Flicker"));
  // The detector does not change its state: the answer repeats.
  EXPECT_EQ(test_next_frame(p.data(), 9, 1, 14), 3);
  EXPECT_EQ(get_slrt_score(14), (4 * 1631) >> 8);
}

TEST_F(DecisionTest, SetStateSelectsCodeAndModels) {
  set_flicker_state(static_cast<EV_TABLE>(7));
  EXPECT_EQ(test_next_frame(kFlat, 9, 0, 14), 3);
  set_flicker_state(EV_TABLE_50HZ);
  EXPECT_EQ(test_next_frame(kFlat, 9, 0, 14), 2);
  camtest::ScopedProperty log("debug.flicker.log", "1");
  camtest::LogCapture logs;
  set_flicker_state(static_cast<EV_TABLE>(7));
  EXPECT_TRUE(logs.Contains("Set flicker state (60hz) according to 7", 'D', "Flicker"));
  // In the 60 Hz state strong 100 Hz light switches to 50 Hz.
  std::vector<int32_t> p = PowersWithZ(3, 1383);
  for (int f = 0; f < 2; ++f) test_next_frame(p.data(), 9, 1, 14);
  EXPECT_EQ(test_next_frame(p.data(), 9, 1, 14), 2);
  EXPECT_TRUE(logs.Contains("Seq_test: switch 60 -> 50"));
}

TEST_F(DecisionTest, InvalidFramesAreLoggedAndNotStored) {
  FixedScore(1000, 8, 1);
  test_next_frame(kFlat, 9, 1, 14);
  const int32_t before = get_slrt_score(150);
  camtest::LogCapture logs;  // no debug property set
  EXPECT_EQ(test_next_frame(kFlat, 9, 0, 14), 2);
  EXPECT_TRUE(logs.Contains("Seq_test: invalid mean_freq:100, is_valid:0", 'D', "Flicker"));
  const int32_t zero[9] = {0};
  EXPECT_EQ(test_next_frame(zero, 9, 1, 14), 2);
  EXPECT_TRUE(logs.Contains("Seq_test: invalid mean_freq:0, is_valid:1"));
  EXPECT_EQ(get_slrt_score(150), before);
}

TEST_F(DecisionTest, ThresholdIsExclusive) {
  struct Case {
    int32_t score;
    int32_t expected;
  };
  // seq = (score + 128) >> 8 against threshold 8.
  for (const Case& c : {Case{2047, 2}, Case{2175, 2}, Case{2176, 3}}) {
    FixedScore(c.score, 8, 1);
    reset_flicker_queue();
    EXPECT_EQ(test_next_frame(kFlat, 9, 1, 14), c.expected) << c.score;
  }
}

TEST_F(DecisionTest, SlrtScoreTruncatesWhereTheTestRounds) {
  FixedScore(128, 0, 1);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 14), 3);  // (128 + 128) >> 8 = 1 > 0
  EXPECT_EQ(get_slrt_score(14), 0);                  // 128 >> 8
  EXPECT_EQ(get_slrt_score(0), 0);
}

TEST_F(DecisionTest, RingKeepsTheNewest150AndSumsAtMostMaxPast) {
  FixedScore(256, 1000, 1);
  for (int f = 0; f < 150; ++f) test_next_frame(kFlat, 9, 1, 14);
  EXPECT_EQ(get_slrt_score(1000), 150);
  FixedScore(512, 1000, 1);
  test_next_frame(kFlat, 9, 1, 14);
  EXPECT_EQ(get_slrt_score(1000), 151);  // the oldest 256 was replaced
  EXPECT_EQ(get_slrt_score(2), 3);
  // Only maxPast scores count in the test: two of 512 give 4 > 3.
  FixedScore(512, 3, 1, 2);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 2), 3);
  FixedScore(512, 4, 1, 2);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 2), 2);
  reset_flicker_queue();
  EXPECT_EQ(get_slrt_score(150), 0);
}

TEST_F(DecisionTest, TooFewFramesNeverSwitch) {
  FixedScore(100000, 8, 3);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 14), 2);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 14), 2);
  EXPECT_EQ(test_next_frame(kFlat, 9, 1, 14), 3);
}

// The ring keeps FLICKER_MAX_PAST_FRAMES scores: a longer wait is clamped to
// it, so the decision still comes, at the frame that fills the ring.
TEST_F(DecisionTest, MinPastFramesAboveTheRingIsClamped) {
  struct Case {
    int32_t minPast;
    bool seqOnly;
    int switchFrame;
    bool warned;
  };
  const Case cases[] = {{149, false, 149, false}, {150, false, 150, false}, {151, false, 150, true},
                        {200, false, 150, true},  {200, true, 150, true},   {INT32_MAX, true, 150, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "minPastFrames " << c.minPast
                 << (c.seqOnly ? " via flicker_setExtPara_seq" : " via flicker_setExtPara"));
    camtest::LogCapture logs;
    FixedScore(1000, 8, c.minPast, 14, c.seqOnly);
    const std::string warning =
        "minPastFrames=" + std::to_string(c.minPast) + " above the 150 scores kept, using 150";
    EXPECT_EQ(logs.Count(warning, 'W', "[FLICKER Alg] "), c.warned ? 1u : 0u);
    reset_flicker_queue();
    int switched = 0;
    for (int f = 1; f <= 600 && switched == 0; ++f) {
      if (test_next_frame(kFlat, 9, 1, 14) == 3) switched = f;
    }
    EXPECT_EQ(switched, c.switchFrame);
  }
  EXPECT_EQ(FLICKER_MAX_PAST_FRAMES, 150);
}

// The score's products exceed 32 bits for extreme powers and models; it is
// computed in 64 bits and saturates instead of wrapping.
TEST_F(DecisionTest, ExtremeScoresSaturate) {
  std::vector<int32_t> p(9, 0);
  p[4] = 1 << 26;  // d clamps to 2^23, z = 2^31 with a mean of 1
  p[0] = 8;
  // z lies far above both models; the opposite model is steeper there.
  EXPECT_EQ(get_current_llr(p.data(), 9), INT32_MIN);
  FLICKER_EXT_PARA para = DefaultPara();
  para.EV50_L50[0] = INT32_MIN;
  para.EV50_L50[1] = para.EV50_L50[2] = INT32_MAX;
  flicker_setExtPara(&para);
  EXPECT_EQ(get_current_llr(p.data(), 9), INT32_MAX);
  // The offset difference alone exceeds 32 bits.
  para = DefaultPara();
  for (int32_t* m : {para.EV50_L50, para.EV50_L60}) m[1] = m[2] = 0;
  para.EV50_L50[3] = INT32_MAX;
  para.EV50_L60[3] = INT32_MIN;
  para.minPastFrames = 1;
  para.maxPastFrames = 150;
  flicker_setExtPara(&para);
  EXPECT_EQ(get_current_llr(kFlat, 9), INT32_MAX);
  // 150 saturated scores sum without wrapping.
  for (int f = 0; f < 150; ++f) EXPECT_EQ(test_next_frame(kFlat, 9, 1, 150), 3);
  EXPECT_EQ(get_slrt_score(150), static_cast<int32_t>((150LL * INT32_MAX) >> 8));
}

TEST_F(DecisionTest, BadCountsAndIndicesAreContained) {
  camtest::LogCapture logs;
  EXPECT_EQ(get_current_llr(kFlat, 1), 0);
  EXPECT_EQ(get_current_llr(nullptr, 9), 0);
  EXPECT_EQ(test_next_frame(kFlat, 1, 1, 14), 2);
  EXPECT_EQ(get_slrt_score(150), 0);
  EXPECT_TRUE(logs.Contains("need at least two powers", 'E'));
  // A negative index is replaced by 0 with a warning.
  FLICKER_EXT_PARA para = DefaultPara();
  para.freq_feature_index[0] = -3;
  flicker_setExtPara(&para);
  EXPECT_TRUE(logs.Contains("freq_feature_index[0]=-3 out of range 0..8, using 0", 'W'));
  std::vector<int32_t> p = PowersWithZ(0, 512);
  EXPECT_EQ(get_current_llr(p.data(), 9), -346);
}

// An index past the powers tests the last one, and every power forms the
// mean: {100, 100, 300} gives mean 250, d = 50, z = 51, e_M = 364, e_O = 1736.
TEST_F(DecisionTest, IndexPastThePowersTestsTheLastEntry) {
  const int32_t p[3] = {100, 100, 300};
  EXPECT_EQ(get_current_llr(p, 3), -382 + 364 - 1736);
  FLICKER_EXT_PARA para = DefaultPara();
  para.freq_feature_index[0] = 40;
  flicker_setExtPara(&para);
  const int32_t q[9] = {100, 100, 100, 100, 100, 100, 100, 100, 300};
  // Mean (800 + 300) / 8 = 137, d = 163, z = 304.
  EXPECT_EQ(get_current_llr(q, 9), -382 + (((304 + 194) * 381) >> 8) - ((((304 - 1159) * 401) >> 8) * -1));
}

}  // namespace
