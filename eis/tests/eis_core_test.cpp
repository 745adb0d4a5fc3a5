/*
 * Checks the stabilization interface and its gyro-aided stage through their public calls.
 * Interface cases create an object with DefaultEnv tuning, give it a work buffer when they need
 * the debug log, feed MotionFrame statistics, and read EisMain, GET_ORI_GMV and raw log-ring
 * bytes. The Eis12Test fixture fills the stage's proc record by hand, runs Eis12CoreMain one frame
 * at a time and inspects the proc record and the first coefficient set. The static transform
 * helpers are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "eis.h"
#include "eis12_core.h"
#include "eis_sim.h"

namespace {

using eistest::DefaultEnv;
using eistest::MotionFrame;

constexpr uint32_t kOk = 0x05000000u;

// One single-frame vote: the five tuning fields go into eis_tuning_data, lmv_x is each window's x
// motion in 1/256 pixel, zone is the vote read from the log and gmv_x what GET_ORI_GMV must
// report.
struct VoteCase {
  const char* name;
  uint32_t method;
  uint32_t vot_th;
  uint32_t enlarge;
  uint32_t vec_th;
  uint32_t filter_small;
  std::vector<int32_t> lmv_x;  // one window each
  uint16_t zone;
  std::vector<bool> kept;  // window keeps a non-zero x weight
  int32_t gmv_x;
};

// Runs one logged frame and reads the vote and weights from the ring.
TEST(EisVoting, ZoneSelectionAndMasking) {
  // In the small-motion case 16 equals the mean (50 + 50 + 0 + 0 - 20) / 5 of all five windows;
  // with filter_small_motion set every weight and the result drop to 0.
  const VoteCase cases[] = {
      {"absolute: votes equal to vot_th select nothing", 0, 3, 0, 0, 0, {1000, 1000, 1000}, 0, {0, 0, 0}, 0},
      {"absolute: one vote more selects", 0, 3, 0, 0, 0, {1000, 1000, 1000, 1000, 0}, 11, {1, 1, 1, 1, 0}, 1000},
      {"absolute: zone two up with more votes wins",
       0, 3, 0, 0, 0, {1000, 1000, 1000, 1000, 1400, 1400, 300}, 13, {1, 1, 1, 1, 1, 1, 0}, 1126},
      {"absolute: widened zones", 0, 3, 20, 0, 0, {280, 280, 280, 280}, 1, {1, 1, 1, 1}, 280},
      {"absolute: unwidened zones", 0, 3, 0, 0, 0, {280, 280, 280, 280}, 3, {1, 1, 1, 1}, 280},
      {"absolute: outer zones allowed", 0, 3, 0, 0, 0, {4000, 4000, 4000, 4000}, 31, {1, 1, 1, 1}, 4000},
      {"absolute: outer zones excluded by vec_th", 0, 3, 0, 2, 0, {4000, 4000, 4000, 4000}, 0, {0, 0, 0, 0}, 0},
      {"absolute: small motion kept", 0, 3, 0, 0, 0, {50, 50, 0, 0, -20}, 0, {1, 1, 1, 1, 1}, 16},
      {"absolute: small motion filtered", 0, 3, 0, 0, 1, {50, 50, 0, 0, -20}, 0, {0, 0, 0, 0, 0}, 0},
      {"smoothed: votes equal to vot_th select", 1, 3, 0, 0, 0, {1000, 1000, 1000}, 12, {1, 1, 1}, 1000},
      {"smoothed: positive motion", 1, 3, 0, 0, 0, {1000, 1000, 1000, 1000, 2000}, 12, {1, 1, 1, 1, 0}, 1000},
      {"smoothed: negative motion mirrors positive",
       1, 3, 0, 0, 0, {-1000, -1000, -1000, -1000, -2000}, 13, {1, 1, 1, 1, 0}, -1000},
  };
  // Each case builds and destroys its own object, so no vote history carries into the next case.
  for (const VoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    // Logging is on because the checks below read the vote and weights out of the work buffer.
    env.debug_log_enable = 1;
    env.eis_tuning_data.vot_his_method = c.method;
    env.eis_tuning_data.smooth_his_step = 2;
    env.eis_tuning_data.vot_th = c.vot_th;
    env.eis_tuning_data.votb_enlarge_size = c.enlarge;
    env.eis_tuning_data.vec_th = c.vec_th;
    env.eis_tuning_data.filter_small_motion = c.filter_small;
    QVNEis* e = QVNEis::createInstance();
    ASSERT_EQ(e->EisInit(&env), kOk);
    uint32_t size = 0;
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &size), kOk);
    std::vector<uint8_t> buf(size);
    EIS_SET_LOG_BUFFER_STRUCT b{buf.data(), size};
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr), kOk);

    const uint32_t n = static_cast<uint32_t>(c.lmv_x.size());
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(0, 0, n);
    for (uint32_t w = 0; w < n; ++w) {
      f.eis_state.i4LMV_X[w] = c.lmv_x[w];
      // The second array holds the whole-pixel part, value >> 8, as MotionFrameWith sets it: 1000
      // gives 3 and -20 gives -1.
      f.eis_state.i4LMV_X2[w] = c.lmv_x[w] >> 8;
    }
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &f, nullptr), kOk);
    EIS_RESULT_INFO_STRUCT r{};
    ASSERT_EQ(e->EisMain(&r), kOk);

    uint16_t zone;
    // 1444 is eis::kLogVoteX inside the first ring record, the only frame run here; 1188 below is
    // eis::kLogWeightX, one 4-byte weight per window.
    memcpy(&zone, buf.data() + 1444, 2);
    EXPECT_EQ(zone, c.zone);
    for (uint32_t w = 0; w < n; ++w) {
      int32_t weight;
      memcpy(&weight, buf.data() + 1188 + 4 * w, 4);
      EXPECT_EQ(weight != 0, c.kept[w]) << "window " << w;
    }
    EIS_GMV_INFO_STRUCT g{};
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &g), kOk);
    EXPECT_EQ(g.i4GMVx, c.gmv_x);
    e->destroyInstance();
  }
}

// The pan flag picks the smoothing of the global motion: with sensitivity 0
// a panning axis gives (h1 + 2*h2 + 5*g) / 8, otherwise (h2 + 3*g) / 4.
TEST(EisVoting, PanDetectionFromZoneHistory) {
  struct Case {
    const char* name;
    std::vector<int32_t> motion;  // one frame each, in 1/256 pixel
    bool pan;
  };
  const Case cases[] = {
      {"zones 5 6 7 7 9: steps of at most 2", {500, -500, 700, 700, 900}, true},
      {"zone 2 throughout: below 3", {-100, -100, -100, -100, -100}, false},
      {"zones 5 8 8 8 8: a step of 3", {500, -700, -700, -700, -700}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    env.debug_log_enable = 1;
    QVNEis* e = QVNEis::createInstance();
    ASSERT_EQ(e->EisInit(&env), kOk);
    uint32_t size = 0;
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &size), kOk);
    std::vector<uint8_t> buf(size);
    EIS_SET_LOG_BUFFER_STRUCT b{buf.data(), size};
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr), kOk);
    for (int32_t m : c.motion) {
      // Dividing by 256.0 lets MotionFrame's lround(dx * 256) rebuild m exactly, so the logged raw
      // motion equals m.
      EIS_SET_PROC_INFO_STRUCT f = MotionFrame(m / 256.0, 0, 8);
      ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &f, nullptr), kOk);
      EIS_RESULT_INFO_STRUCT r{};
      ASSERT_EQ(e->EisMain(&r), kOk);
    }
    // Frame k's record starts k * EIS_LOG_RECORD_SIZE bytes into the work buffer.
    auto rec = [&](size_t frame, size_t off) {
      int32_t v;
      memcpy(&v, buf.data() + frame * EIS_LOG_RECORD_SIZE + off, 4);
      return v;
    };
    // 1172 is eis::kLogSmoothGmvX and 1156 eis::kLogGmvX: smoothed values of frames 2 and 3 plus
    // the raw value of frame 4 rebuild the expected smoothing.
    const int32_t h1 = rec(2, 1172), h2 = rec(3, 1172), g = rec(4, 1156);
    ASSERT_EQ(g, c.motion[4]);
    const int32_t expect = c.pan ? (h1 + 2 * h2 + 5 * g) / 8 : (h2 + 3 * g) / 4;
    EXPECT_EQ(rec(4, 1172), expect);
    e->destroyInstance();
  }
}

TEST(EisResult, FractionsFromSevenEighthsRoundUp) {
  struct Case {
    double motion;  // pixels per frame on the first frame
    int32_t expect;
  };
  // Margin 1 pixel; the first smoothed motion is 3/4 of the measured one.
  const Case cases[] = {{299 / 256.0, 0x200}, {256 / 256.0, 0x1C0}};
  // Three quarters of 299 is 224.25 (in 1/256 pixel), just over 7/8 of a pixel (224), while three
  // quarters of 256 is 192, below it; the expectations differ by 0x200 - 0x1C0 = 64 = 256 - 192,
  // so only the first fraction is raised to a whole pixel.
  for (const Case& c : cases) {
    QVNEis* e = QVNEis::createInstance();
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    ASSERT_EQ(e->EisInit(&env), kOk);
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(c.motion, 0, 16);
    // Two spare pixels of width give the 1-pixel margin on each side.
    f.image_width = 1922;
    f.crop_width = 1920;
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &f, nullptr), kOk);
    EIS_RESULT_INFO_STRUCT r{};
    ASSERT_EQ(e->EisMain(&r), kOk);
    EXPECT_EQ(r.i4CropOffsetX, c.expect) << c.motion;
    e->destroyInstance();
  }
}

// The gyro-aided stage on a 1200 x 1200 image with a 1000 x 1000 crop.
class Eis12Test : public ::testing::Test {
 protected:
  void SetUp() override { Make(0.9f); }
  void TearDown() override { core_->destroyInstance(core_); }

  void Make(float strength) {
    // Tests call Make again after SetUp, so the earlier instance is released first.
    if (core_ != nullptr) core_->destroyInstance(core_);
    core_ = Eis12Core::getInstance();
    ASSERT_NE(core_, nullptr);
    core_->Eis12CoreSetDefaultTuning(strength);
    core_->Eis12CoreInitProcInfo();
    EIS_PLUS_CORE_PROC_INFO_STRUCT* p = core_->Eis12CoreGetProcInfoAddr();
    // A 1200 x 1200 image with a 1000 x 1000 crop in the proc record's geometry order, leaving
    // (1200 - 1000) / 2 = 100 pixels of margin per side.
    const int32_t g[12] = {1200, 1200, 1200, 1200, 1000, 1000, 1200, 1200, 1000, 1000, 0, 0};
    memcpy(p->geometry, g, sizeof(g));
    p->margin_x = p->margin_y = 100;
    const int32_t cx[4] = {100, 1100, 100, 1100};
    const int32_t cy[4] = {100, 100, 1100, 1100};
    memcpy(p->corner_x, cx, sizeof(cx));
    memcpy(p->corner_y, cy, sizeof(cy));
  }

  void Frame(float mx, float my, int32_t sum_x, int32_t sum_y, bool gyro = false, float g0 = 0) {
    EIS_PLUS_CORE_PROC_INFO_STRUCT* p = core_->Eis12CoreGetProcInfoAddr();
    // A pure translation by (mx, my) with identity linear part; only gyro axis 0 carries g0, and
    // gyro_valid marks whether the sample counts.
    p->measured = EisAffine{{mx, 1, 0, my, 0, 1}};
    p->sum_x = sum_x;
    p->sum_y = sum_y;
    p->gyro_valid = gyro ? 1 : 0;
    p->gyro[0] = g0;
    p->gyro[1] = p->gyro[2] = 0;
    core_->Eis12CoreMain();
  }

  const EIS_PLUS_CORE_PROC_INFO_STRUCT& Proc() { return *core_->Eis12CoreGetProcInfoAddr(); }

  Eis12Core* core_ = nullptr;
};

TEST_F(Eis12Test, BoundaryRatioSetsRelaxation) {
  Make(0.5f);
  Frame(130, 0, 100, 100);  // first frame: correction = 0.5 * 130 = 65 pixels
  EXPECT_FLOAT_EQ(Proc().final_tf.t[0], 65.0f);
  EXPECT_EQ(Proc().border_hit, 0);
  // With 65 of the 100 margin pixels used the stage reports ratio 0.35, and alpha comes out at
  // 0.925.
  EXPECT_NEAR(Proc().ratio, 0.35f, 1e-6);
  EXPECT_NEAR(core_->Coef(0).alpha, 0.925f, 1e-6);
}

TEST_F(Eis12Test, CorrectionPastTheBorderIsShrunk) {
  Make(0.5f);
  Frame(220, 0, 100, 100);  // 110 pixels: 10 past the 100-pixel margin
  EXPECT_EQ(Proc().border_hit, 1);
  EXPECT_EQ(Proc().out_of_border, 0);
  // Only the translation is scaled, by 230/256: 110 * 230 / 256 = 98.83 pixels, inside the margin,
  // hence out_of_border 0, while t[1] stays 1.
  EXPECT_NEAR(Proc().final_tf.t[0], 110.0f * 230.0f / 256.0f, 1e-3);
  EXPECT_FLOAT_EQ(Proc().final_tf.t[1], 1.0f);
  EXPECT_NEAR(Proc().ratio, 0.01f, 1e-6);
  // The expected alpha evaluates to 0.7 + 0.3 * 0.0139 / 0.49, about 0.7085.
  EXPECT_NEAR(core_->Coef(0).alpha, 0.7f + 0.3f * (0.49f - 0.69f * 0.69f) / 0.49f, 1e-5);
}

TEST_F(Eis12Test, StillGyroPullsEstimateTowardIdentity) {
  // Ten frames with the same gyro reading 0.5 raise still_count once per frame, to 10.
  for (int t = 0; t < 10; ++t) Frame(10, 0, 100, 100, true, 0.5f);
  EXPECT_EQ(Proc().still_count, 10);
  EXPECT_EQ(Proc().still_level, 4);
  EXPECT_NEAR(core_->Coef(0).cur.t[0], 5.0f, 1e-4);  // halfway between 0 and 10
  // A moving gyro lowers the counter again.
  Frame(10, 0, 100, 100, true, 0.6f);
  EXPECT_EQ(Proc().still_count, 9);
  EXPECT_EQ(Proc().still_level, 3);
}

TEST_F(Eis12Test, LowConfidenceAssumesNoMotion) {
  // sum_x 0 against sum_y 100 for twelve frames drives conf_x to -60 and conf_y to 60.
  for (int t = 0; t < 12; ++t) Frame(10, 10, 0, 100);
  EXPECT_EQ(Proc().conf_x, -60);
  EXPECT_EQ(Proc().conf_y, 60);
  // With x confidence low the x translation falls to 0, while y keeps the measured 10 and the
  // linear part stays identity.
  const EisAffine& cur = core_->Coef(0).cur;
  EXPECT_FLOAT_EQ(cur.t[0], 0.0f);
  EXPECT_FLOAT_EQ(cur.t[1], 1.0f);
  EXPECT_FLOAT_EQ(cur.t[2], 0.0f);
  EXPECT_FLOAT_EQ(cur.t[3], 10.0f);
}

TEST_F(Eis12Test, ResetTakesMeasurementWithoutRelaxingPath) {
  Make(0.5f);
  for (int t = 0; t < 3; ++t) Frame(8, 0, 100, 100);
  const float before = Proc().final_tf.t[0];
  ASSERT_NE(before, 0.0f);
  core_->Eis12CoreReset();
  EXPECT_EQ(Proc().frame_count, 1);
  Frame(20, 0, 100, 100);
  EXPECT_FLOAT_EQ(core_->Coef(0).cur.t[0], 20.0f);
  // The correction adds 0.5 * 20 to the pre-reset correction unchanged, so the accumulated path
  // survives the reset without relaxation by alpha.
  EXPECT_NEAR(Proc().final_tf.t[0], 0.5f * 20.0f + before, 1e-4);
}

// The frame counter runs for as long as the camera: it restarts at 0 after
// 2,147,483,399 (599 modulo the 600 log records) instead of overflowing, so
// the log records go on in frame order across the restart.
TEST_F(Eis12Test, FrameCounterWrapsInLogOrder) {
  EIS_PLUS_CORE_PROC_INFO_STRUCT* p = core_->Eis12CoreGetProcInfoAddr();
  p->log_enable = 1;
  const uint32_t size = core_->Eis12CoreQueryWorkingBufSize();
  std::vector<uint8_t> ring(size);
  core_->Eis12CoreSetWorkingBuf(ring.data(), size);
  auto counterIn = [&](int record) {
    int32_t v;
    // Each record starts with the frame counter in its first 4 bytes; record r begins at r *
    // kLogRecordSize.
    memcpy(&v, &ring[static_cast<size_t>(record) * Eis12Core::kLogRecordSize], sizeof(v));
    return v;
  };
  // 2147483398 leaves 598 modulo 600, so the three frames log into records 598, 599 and, after the
  // restart, 0.
  p->frame_count = 2147483398;
  for (int f = 0; f < 3; ++f) Frame(0, 0, 0, 0);
  EXPECT_EQ(counterIn(598), 2147483398);
  EXPECT_EQ(counterIn(599), 2147483399);
  EXPECT_EQ(counterIn(0), 0);
  EXPECT_EQ(Proc().frame_count, 1);
  // A counter set beyond that value by hand restarts too.
  p->frame_count = INT32_MAX - 1;
  for (int f = 0; f < 3; ++f) Frame(0, 0, 0, 0);
  // INT32_MAX - 1 restarts at once: its frame logs 0 into record 0, the next logs 1 into record 1,
  // leaving the counter at 2.
  EXPECT_EQ(Proc().frame_count, 2);
  EXPECT_EQ(counterIn(1), 1);
}

TEST(Eis12Math, CompensationInvertsAndSingularGivesIdentity) {
  // p's linear part has determinant 1.1 * 0.9 - 0.2 * -0.1 = 1.01, so it is invertible.
  const EisAffine p{{3.0f, 1.1f, 0.2f, -2.0f, -0.1f, 0.9f}};
  const EisAffine q{{5.0f, 0.8f, -0.3f, 1.0f, 0.25f, 1.2f}};
  EisAffine r;
  ASSERT_TRUE(Eis12Core::CalCompensation(q, p, &r));
  // r = q o p^-1, and CalAffineAcc(r, p) applies p first, so the composition must give q back.
  const EisAffine back = Eis12Core::CalAffineAcc(r, p);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.t[i], q.t[i], 1e-5) << i;

  // Its linear part has determinant 1 * 4 - 2 * 2 = 0.
  const EisAffine singular{{1.0f, 1.0f, 2.0f, 1.0f, 2.0f, 4.0f}};
  ASSERT_FALSE(Eis12Core::CalCompensation(q, singular, &r));
  // Identity in t0..t5 order: zero translations and a unit diagonal.
  const float id[6] = {0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.t[i], id[i]);
}

}  // namespace
