/*
 * Exercises the QVNEis stabiliser only through its public calls: the status words, independent
 * instances, repair of tuning values at init, argument checks in feature control, closed-loop
 * stabilisation of simulated camera motion, reset, the debug-log ring and saving that log to
 * files. Most tests build an object with Create and feed it frames through Step, which sets the
 * frame's process info and then runs EisMain. The returned crop offsets are in 1/256 pixel and are
 * compared with the centred offsets kMarginX and kMarginY. Path state carries from one Step to the
 * next, so the order of frames matters, and EisReset starts the path again. A working buffer from
 * GiveBuffer is held in a vector for as long as frames are stepped, because the object writes its
 * log records into that memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "eis.h"
#include "eis_sim.h"

namespace {

using eistest::DefaultEnv;
using eistest::MotionFrame;

// Status word of a successful call; the first test checks that it equals EIS_STATUS_OK.
constexpr uint32_t kOk = 0x05000000u;
// Offset of a centred crop in 1/256 pixel, the unit of the returned crop offsets (RunShakyPan
// divides them by 256.0). A camera that does not move yields exactly this value.
constexpr int32_t kMarginX = 96 * 256;  // (1920 - 1728) / 2 pixels
constexpr int32_t kMarginY = 54 * 256;  // (1080 - 972) / 2 pixels

// Objects come from createInstance, so EisPtr releases them through destroyInstance rather than
// delete.
struct EisDeleter {
  void operator()(QVNEis* e) const { e->destroyInstance(); }
};
using EisPtr = std::unique_ptr<QVNEis, EisDeleter>;

// The environment is taken by value, so any repair EisInit makes to out-of-range tuning lands in
// this copy and not in the caller's record. The repair test therefore calls EisInit itself.
EisPtr Create(EIS_SET_ENV_INFO_STRUCT env) {
  EisPtr e(QVNEis::createInstance());
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(e->EisInit(&env), kOk);
  return e;
}

// One frame: hand over the process info, then run EisMain. The result is zero-initialised, so any
// field the object leaves unwritten reads 0.
EIS_RESULT_INFO_STRUCT Step(QVNEis* e, EIS_SET_PROC_INFO_STRUCT* f) {
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, f, nullptr), kOk);
  EIS_RESULT_INFO_STRUCT r{};
  EXPECT_EQ(e->EisMain(&r), kOk);
  return r;
}

// Working buffer of the size the object asks for.
std::vector<uint8_t> GiveBuffer(QVNEis* e) {
  // The size is queried first and a buffer of exactly that size is handed over. Filling it with
  // 0xCD makes bytes the object never wrote easy to spot, as the ring test does. Moving the vector
  // out of the function keeps its heap storage, so the pointer the object holds stays valid.
  uint32_t size = 0;
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &size), kOk);
  std::vector<uint8_t> buf(size, 0xCD);
  EIS_SET_LOG_BUFFER_STRUCT b{buf.data(), size};
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr), kOk);
  return buf;
}

// Reads a native-endian int32 at byte off of record rec, where records lie EIS_LOG_RECORD_SIZE
// bytes apart. memcpy avoids an unaligned load.
int32_t RecI32(const std::vector<uint8_t>& buf, size_t rec, size_t off) {
  int32_t v;
  memcpy(&v, buf.data() + rec * EIS_LOG_RECORD_SIZE + off, 4);
  return v;
}

uint16_t RecU16(const std::vector<uint8_t>& buf, size_t rec, size_t off) {
  uint16_t v;
  memcpy(&v, buf.data() + rec * EIS_LOG_RECORD_SIZE + off, 2);
  return v;
}

// Pins the numeric status values so that the literal hex codes used in the other tests match the
// enum.
TEST(EisStatus, ModuleFiveWords) {
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_OK), 0x05000000u);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_NOT_IMPLEMENTED), 0x85000001u);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_INVALID_PARAM), 0x85000005u);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_WORKBUF), 0x85000008u);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_NULL_PROC_INFO), 0x85000009u);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_WRONG_IMAGE_SIZE), 0x8500000Bu);
  EXPECT_EQ(static_cast<uint32_t>(EIS_STATUS_RESOURCE_FAIL), 0x8500000Cu);
}

// Two instances must share no path state: five moving frames on a leave b's first still frame
// exactly centred.
TEST(EisFactory, EveryCallGivesAnIndependentObject) {
  EisPtr a = Create(DefaultEnv());
  EisPtr b = Create(DefaultEnv());
  ASSERT_NE(a.get(), b.get());
  std::mt19937 rng(1);
  // Moving one object's path leaves the other where it was.
  for (int t = 0; t < 5; ++t) {
    // One pixel of motion becomes 256 in the global-motion outputs (see the statistics-scale
    // test). The third argument is the window count.
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(2.0, -1.0, 32);
    Step(a.get(), &f);
  }
  EIS_SET_PROC_INFO_STRUCT still = MotionFrame(0, 0, 32);
  EIS_RESULT_INFO_STRUCT r = Step(b.get(), &still);
  EXPECT_EQ(r.i4CropOffsetX, kMarginX);
  EXPECT_EQ(r.i4CropOffsetY, kMarginY);
}

// A subclass that overrides only destroyInstance shows that the base bodies of init, main, reset
// and feature control return the not-implemented status and write no log line.
TEST(EisInterface, DefaultBodiesReportNotImplemented) {
  struct Bare : QVNEis {
    void destroyInstance() override {}
  } bare;
  camtest::LogCapture log;
  EXPECT_EQ(bare.EisInit(nullptr), 0x85000001u);
  EXPECT_EQ(bare.EisMain(nullptr), 0x85000001u);
  EXPECT_EQ(bare.EisReset(), 0x85000001u);
  EXPECT_EQ(bare.EisFeatureCtrl(1, nullptr, nullptr), 0x85000001u);
  EXPECT_TRUE(log.Lines().empty());
}

// Each case pushes one tuning field just out of range. EisInit must then log exactly one debug
// line that names the field, with the AppEis tag, and write a default value back into the caller's
// record. For example, both 0.96 and NaN for stabilization_strength become 0.9.
TEST(EisInit, TuningChecksRepairTheCallersRecord) {
  struct Case {
    const char* name;
    std::function<void(EIS_TUNING_PARA_STRUCT&)> set;
    std::function<bool(const EIS_TUNING_PARA_STRUCT&)> repaired;
  };
  const Case cases[] = {
      {"sensitivity", [](auto& t) { t.sensitivity = 3; }, [](auto& t) { return t.sensitivity == 0; }},
      {"filter_small_motion", [](auto& t) { t.filter_small_motion = 2; },
       [](auto& t) { return t.filter_small_motion == 0; }},
      {"adv_shake_ext", [](auto& t) { t.adv_shake_ext = 7; }, [](auto& t) { return t.adv_shake_ext == 1; }},
      {"stabilization_strength", [](auto& t) { t.stabilization_strength = 0.96f; },
       [](auto& t) { return t.stabilization_strength == 0.9f; }},
      {"stabilization_strength", [](auto& t) { t.stabilization_strength = NAN; },
       [](auto& t) { return t.stabilization_strength == 0.9f; }},
      {"min_s_th", [](auto& t) { t.min_s_th = 9; }, [](auto& t) { return t.min_s_th == 40; }},
      {"new_tru_th", [](auto& t) { t.new_tru_th = 101; }, [](auto& t) { return t.new_tru_th == 30; }},
      {"vot_th", [](auto& t) { t.vot_th = 0; }, [](auto& t) { return t.vot_th == 3; }},
      {"vec_th", [](auto& t) { t.vec_th = 17; }, [](auto& t) { return t.vec_th == 0; }},
      {"votb_enlarge_size", [](auto& t) { t.votb_enlarge_size = 1281; },
       [](auto& t) { return t.votb_enlarge_size == 0; }},
      {"vot_his_method", [](auto& t) { t.vot_his_method = 2; }, [](auto& t) { return t.vot_his_method == 0; }},
      {"smooth_his_step", [](auto& t) { t.smooth_his_step = 7; }, [](auto& t) { return t.smooth_his_step == 3; }},
  };
  // A fresh environment, log capture and object for each case keep the one-line counts per case.
  for (const Case& c : cases) {
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    c.set(env.eis_tuning_data);
    camtest::LogCapture log;
    EisPtr e(QVNEis::createInstance());
    ASSERT_EQ(e->EisInit(&env), kOk);
    const std::string msg = std::string("[AppEis] Tuning Param ") + c.name + " is out of range";
    EXPECT_EQ(log.Count(msg, 'D', "AppEis"), 1u) << c.name;
    // Exactly one out-of-range line in total shows that repairing one field does not flag any
    // other field of DefaultEnv.
    EXPECT_EQ(log.Count("is out of range"), 1u) << c.name;
    EXPECT_TRUE(c.repaired(env.eis_tuning_data)) << c.name;
  }

  // In-range values and the bounds themselves pass silently.
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  // These four values are the largest ones accepted; one step above each (3, 0.96, 7 and 1281) is
  // repaired in the table above.
  env.eis_tuning_data.sensitivity = 2;
  env.eis_tuning_data.stabilization_strength = 0.95f;
  env.eis_tuning_data.smooth_his_step = 6;
  env.eis_tuning_data.votb_enlarge_size = 1280;
  camtest::LogCapture log;
  EisPtr e(QVNEis::createInstance());
  ASSERT_EQ(e->EisInit(&env), kOk);
  EXPECT_EQ(log.Count("is out of range"), 0u);
  EXPECT_EQ(env.eis_tuning_data.sensitivity, 2u);
}

// Each of the four weight groups is clamped to 1..5 without a log line: 6 and 0xFFFFFFFF (a large
// unsigned value, not -1) become 5, 0 becomes 1, and 5 stays.
TEST(EisInit, WeightGroupsClampedSilently) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  uint32_t* groups[4] = {env.eis_tuning_data.gmv_pan_weight, env.eis_tuning_data.gmv_weight,
                         env.eis_tuning_data.cmv_pan_weight, env.eis_tuning_data.cmv_weight};
  for (uint32_t* g : groups) {
    g[0] = 6;
    g[1] = 0xFFFFFFFFu;
    g[2] = 5;
    g[3] = 0;
  }
  camtest::LogCapture log;
  EisPtr e(QVNEis::createInstance());
  ASSERT_EQ(e->EisInit(&env), kOk);
  EXPECT_TRUE(log.Lines().empty());
  for (uint32_t* g : groups) {
    EXPECT_EQ(g[0], 5u);
    EXPECT_EQ(g[1], 5u);
    EXPECT_EQ(g[2], 5u);
    EXPECT_EQ(g[3], 1u);
  }
}

// A null environment is rejected with the invalid-parameter status instead of being dereferenced.
TEST(EisInit, NullRecordRejected) {
  EisPtr e(QVNEis::createInstance());
  EXPECT_EQ(e->EisInit(nullptr), 0x85000005u);
}

// The required size depends on debug_log_enable. Only 1 raises it, to 2037600, which is the
// 1500000 and 537600 bytes of the two log files saved below; 0 and 2 both need 1500000. A buffer
// one byte short fails with the work-buffer status and a log line, and the exact size is accepted.
TEST(EisFeatures, WorkingBufferSizeAndHandOver) {
  struct Case {
    uint32_t log;
    uint32_t size;
  };
  for (const Case& c : {Case{0, 1500000u}, Case{2, 1500000u}, Case{1, 2037600u}}) {
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    env.debug_log_enable = c.log;
    EisPtr e = Create(env);
    uint32_t size = 0;
    ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &size), kOk);
    EXPECT_EQ(size, c.size) << c.log;
    std::vector<uint8_t> buf(size);
    camtest::LogCapture log;
    EIS_SET_LOG_BUFFER_STRUCT small{buf.data(), size - 1};
    EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &small, nullptr), 0x85000008u);
    EXPECT_TRUE(log.Contains("[EISFeatureCtrl] -Error! buffer size is not enough"));
    EIS_SET_LOG_BUFFER_STRUCT exact{buf.data(), size};
    EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &exact, nullptr), kOk);
  }
}

// The size check runs even when the size was never queried. A null pointer is reported as an
// invalid parameter even with a large enough size. After both rejections, Step still succeeds with
// logging on and no buffer.
TEST(EisFeatures, BufferCheckedEvenWithoutSizeQuery) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.debug_log_enable = 1;
  EisPtr e = Create(env);
  std::vector<uint8_t> buf(1000);
  EIS_SET_LOG_BUFFER_STRUCT b{buf.data(), 1000};
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr), 0x85000008u);
  EIS_SET_LOG_BUFFER_STRUCT null_buf{nullptr, 5000000};
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &null_buf, nullptr), 0x85000005u);
  // Logging frames without a buffer writes nothing and does not fail.
  EIS_SET_PROC_INFO_STRUCT f = MotionFrame(1.0, 1.0, 16);
  Step(e.get(), &f);
}

TEST(EisFeatures, PointerChecksAndUnknownIds) {
  EisPtr e = Create(DefaultEnv());
  // Each of these features needs a non-null pointer, so nullptr for both gives the
  // invalid-parameter status.
  for (unsigned id : {QVNEIS_FEATURE_GET_WORKBUF_SIZE, QVNEIS_FEATURE_SET_WORKBUF, QVNEIS_FEATURE_CHECK_OUTPUT,
                      QVNEIS_FEATURE_GET_ORI_GMV, QVNEIS_FEATURE_GET_PLUS_INFO}) {
    EXPECT_EQ(e->EisFeatureCtrl(id, nullptr, nullptr), 0x85000005u) << id;
  }
  int any = 0;
  // CHECK_OUTPUT succeeds as soon as its output pointer is non-null, even with no input.
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_CHECK_OUTPUT, nullptr, &any), kOk);
  EXPECT_EQ(e->EisMain(nullptr), 0x85000005u);
  // Saving the log before any buffer has been handed over fails with the invalid-parameter status.
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), 0x85000005u);  // no buffer yet

  // Unknown features succeed and change nothing.
  EIS_SET_PROC_INFO_STRUCT f = MotionFrame(1.5, 0.5, 16);
  Step(e.get(), &f);
  EIS_GMV_INFO_STRUCT before{};
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &before), kOk);
  // Unknown ids return success even with non-null pointers, and the global motion read before and
  // after stays the same.
  for (unsigned id : {0u, 2u, 9u, 100u}) EXPECT_EQ(e->EisFeatureCtrl(id, &f, &f), kOk) << id;
  EIS_GMV_INFO_STRUCT after{};
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &after), kOk);
  EXPECT_EQ(after.i4GMVx, before.i4GMVx);
  EXPECT_EQ(after.i4GMVy, before.i4GMVy);
}

// Rejected process info must not replace the last accepted frame. The crop must be strictly
// smaller than the image on both axes, otherwise the status is wrong-image-size. More than 32
// windows gives the invalid-parameter status.
TEST(EisFeatures, ProcessInfoErrorsKeepThePreviousFrame) {
  EisPtr e = Create(DefaultEnv());
  camtest::LogCapture log;
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, nullptr, nullptr), 0x85000009u);
  EXPECT_TRUE(log.Contains("[EISFeatureCtrl] -Error! Set null process info"));

  EIS_SET_PROC_INFO_STRUCT good = MotionFrame(1.5, -0.5, 16);
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &good, nullptr), kOk);

  struct Case {
    const char* name;
    std::function<void(EIS_SET_PROC_INFO_STRUCT&)> spoil;
    uint32_t status;
  };
  const Case cases[] = {
      {"crop as wide as image", [](auto& p) { p.crop_width = p.image_width; }, 0x8500000Bu},
      {"crop as tall as image", [](auto& p) { p.crop_height = p.image_height; }, 0x8500000Bu},
      {"crop wider than image", [](auto& p) { p.crop_width = p.image_width + 4; }, 0x8500000Bu},
      {"33 windows", [](auto& p) { p.window_count = 33; }, 0x85000005u},
      {"huge window count", [](auto& p) { p.window_count = 0xFFFFFFFFu; }, 0x85000005u},
  };
  for (const Case& c : cases) {
    EIS_SET_PROC_INFO_STRUCT bad = MotionFrame(-3.0, 3.0, 16);
    c.spoil(bad);
    EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &bad, nullptr), c.status) << c.name;
  }
  EXPECT_TRUE(log.Contains("[EISFeatureCtrl] -Error! wrong image size input"));

  // The frame that runs is the last accepted one.
  EIS_RESULT_INFO_STRUCT r{};
  ASSERT_EQ(e->EisMain(&r), kOk);
  EIS_GMV_INFO_STRUCT g{};
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &g), kOk);
  // The good frame's motion of 1.5 and -0.5 pixels times 256 gives 384 and -128, not the rejected
  // frames' -3 and 3.
  EXPECT_EQ(g.i4GMVx, 384);
  EXPECT_EQ(g.i4GMVy, -128);
  EIS_GET_PLUS_INFO_STRUCT plus{};
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_PLUS_INFO, nullptr, &plus), kOk);
  EXPECT_FLOAT_EQ(plus.GMVx, 1.5f);
  EXPECT_FLOAT_EQ(plus.GMVy, -0.5f);
  // Per window: 1 + (100 - 30) >> 5 = 3, +1 border (12 of 16), +1 second-best
  // agreement, +2 match bonus (40 - 20) / 10.
  EXPECT_EQ(plus.ConfX, 16u * 6u + 12u);
  EXPECT_EQ(plus.ConfY, 16u * 6u + 12u);
}

// The statistics scale multiplies the global motion: 1.0 x 256 x 2 = 512 and -1.0 x 256 x 3 =
// -768.
TEST(EisFeatures, StatisticsScaleMultipliesGlobalMotion) {
  EisPtr e = Create(DefaultEnv());
  EIS_SET_PROC_INFO_STRUCT f = MotionFrame(1.0, -1.0, 8);
  f.stat_scale_x = 2;
  f.stat_scale_y = 3;
  Step(e.get(), &f);
  EIS_GMV_INFO_STRUCT g{};
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_GET_ORI_GMV, nullptr, &g), kOk);
  EXPECT_EQ(g.i4GMVx, 512);
  EXPECT_EQ(g.i4GMVy, -768);
}

// Camera that pans steadily while shaking: the output must cancel the shake,
// follow the pan and stay inside the crop margin.
struct LoopResult {
  // Detrended standard deviation, in pixels, of the scene's position in the input.
  double raw_jitter;
  // The same measure for the scene's position as it appears in the output crop.
  double out_jitter;
  // Fitted drift per frame of the output position; it should match the pan.
  double out_slope;
  // Smallest offset seen on either axis.
  int32_t min_offset;
  int32_t max_offset;
};

// The scene position is a linear pan plus a sine shake plus Gaussian noise with sd 0.3 pixel. Each
// frame feeds the change since the previous frame as x motion and half of it as y motion. The
// first 50 of 300 frames are skipped while the filter settles.
LoopResult RunShakyPan(uint32_t adv, double pan, double amp, double period, uint32_t seed) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.eis_tuning_data.adv_shake_ext = adv;
  EisPtr e = Create(env);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.3);
  double prev = 0;
  std::vector<double> raw, out;
  // The minimum starts at INT32_MAX and the maximum at INT32_MIN, so the first kept frame sets
  // both.
  LoopResult r{0, 0, 0, INT32_MAX, INT32_MIN};
  for (int t = 1; t <= 300; ++t) {
    const double pos = pan * t + amp * std::sin(2 * M_PI * t / period) + noise(rng);
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(pos - prev, 0.5 * (pos - prev), 32, rng, 8);
    prev = pos;
    EIS_RESULT_INFO_STRUCT o = Step(e.get(), &f);
    if (t <= 50) continue;  // settling
    // Where the scene appears in the output crop.
    raw.push_back(pos);
    // Output position is the scene position minus the crop's shift from centre in pixels. For
    // example, an offset of kMarginX + 256 moves the crop 1 pixel right, so the scene appears 1
    // pixel further left.
    out.push_back(pos - (o.i4CropOffsetX - kMarginX) / 256.0);
    r.min_offset = std::min({r.min_offset, o.i4CropOffsetX, o.i4CropOffsetY});
    r.max_offset = std::max(r.max_offset, o.i4CropOffsetX);
    EXPECT_LE(o.i4CropOffsetY, 2 * kMarginY);
  }
  r.raw_jitter = eistest::DetrendedStd(raw);
  r.out_jitter = eistest::DetrendedStd(out);
  r.out_slope = eistest::Slope(out);
  return r;
}

// Both adv_shake_ext settings and zero, negative and fast pans must roughly halve the jitter or
// better, follow the pan to within 0.05 pixel per frame, and keep the offsets within 0..2 x
// margin. Seed 7 makes each run repeatable.
TEST(EisClosedLoop, ShakeCancelledPanFollowedInsideMargin) {
  struct Case {
    uint32_t adv;
    double pan, amp, period;
  };
  const Case cases[] = {
      {0, 1.0, 3.0, 8.0}, {0, -2.0, 6.0, 12.0}, {0, 5.0, 3.0, 8.0},  {0, 0.0, 3.0, 8.0},
      {1, 1.0, 3.0, 8.0}, {1, -2.0, 6.0, 12.0}, {1, 5.0, 3.0, 8.0},  {1, 0.0, 3.0, 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "adv " << c.adv << " pan " << c.pan << " amp " << c.amp);
    const LoopResult r = RunShakyPan(c.adv, c.pan, c.amp, c.period, 7);
    EXPECT_LT(r.out_jitter, 0.5 * r.raw_jitter);
    EXPECT_NEAR(r.out_slope, c.pan, 0.05);
    EXPECT_GE(r.min_offset, 0);
    EXPECT_LE(r.max_offset, 2 * kMarginX);
  }
}

// At 15 pixels per frame, 300 frames move 4500 pixels, far beyond the 96-pixel margin, yet the
// offsets must stay inside 0..2 x kMarginX.
TEST(EisClosedLoop, FastPanNeverLeavesTheMargin) {
  for (uint32_t adv : {0u, 1u}) {
    const LoopResult r = RunShakyPan(adv, 15.0, 4.0, 6.0, 11);
    EXPECT_GE(r.min_offset, 0) << adv;
    EXPECT_LE(r.max_offset, 2 * kMarginX) << adv;
  }
}

// Zero motion must give exactly centred offsets from the very first frame. ASSERT stops at the
// first frame that differs.
TEST(EisClosedLoop, StillCameraGivesStillOutput) {
  for (uint32_t adv : {0u, 1u}) {
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    env.eis_tuning_data.adv_shake_ext = adv;
    EisPtr e = Create(env);
    for (int t = 0; t < 50; ++t) {
      EIS_SET_PROC_INFO_STRUCT f = MotionFrame(0, 0, 32);
      EIS_RESULT_INFO_STRUCT r = Step(e.get(), &f);
      ASSERT_EQ(r.i4CropOffsetX, kMarginX) << "adv " << adv << " frame " << t;
      ASSERT_EQ(r.i4CropOffsetY, kMarginY) << "adv " << adv << " frame " << t;
    }
  }
}

// Motion vectors that wander on a still camera: a still gyro holds the
// output; a moving gyro leaves it to the vectors.
TEST(EisClosedLoop, StillGyroRefinesNoisyVectors) {
  // gyro 0 supplies no gyro, 1 a valid near-zero rate of 0.001, and 2 a rate that alternates 0 and
  // 0.1 each frame. The motion vectors are pure noise with sd 1 pixel.
  auto run = [](int gyro) {
    EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
    env.eis_tuning_data.adv_shake_ext = 1;
    EisPtr e = Create(env);
    std::mt19937 rng(3);
    std::normal_distribution<double> wander(0.0, 1.0);
    std::vector<double> out;
    for (int t = 1; t <= 200; ++t) {
      EIS_SET_PROC_INFO_STRUCT f = MotionFrame(wander(rng), 0, 32);
      if (gyro != 0) {
        f.gyro_valid = 1;
        f.gyro[0] = gyro == 1 ? 0.001f : 0.1f * (t % 2);
      }
      EIS_RESULT_INFO_STRUCT r = Step(e.get(), &f);
      // The absolute offset in pixels is fine here because detrending removes the constant margin.
      if (t > 30) out.push_back(r.i4CropOffsetX / 256.0);
    }
    return eistest::DetrendedStd(out);
  };
  const double none = run(0);
  const double still = run(1);
  const double moving = run(2);
  // Noisy vectors alone move the output by more than half a pixel. A still gyro must cut that
  // below a tenth, while a moving gyro must leave it within 5 percent.
  EXPECT_GT(none, 0.5);
  EXPECT_LT(still, 0.1 * none);
  EXPECT_NEAR(moving, none, 0.05 * none);
}

// With spring_th at 2, ten frames of (3, -3) motion push x above centre and y below. Still frames
// must then bring x back without ever rising or going below centre.
TEST(EisClosedLoop, SpringReturnsTheCropToTheCentre) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.eis_tuning_data.spring_th = 2;
  EisPtr e = Create(env);
  for (int t = 0; t < 10; ++t) {
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(3.0, -3.0, 32);
    Step(e.get(), &f);
  }
  int32_t prev_x = INT32_MAX;
  EIS_RESULT_INFO_STRUCT r{};
  for (int t = 0; t < 80; ++t) {
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(0, 0, 32);
    r = Step(e.get(), &f);
    EXPECT_LE(r.i4CropOffsetX, prev_x);
    EXPECT_GE(r.i4CropOffsetX, kMarginX);
    prev_x = r.i4CropOffsetX;
  }
  // Pulled back to the dead zone of 2 pixels, not further.
  EXPECT_NEAR(r.i4CropOffsetX, kMarginX + 2 * 256, 256);
  EXPECT_NEAR(r.i4CropOffsetY, kMarginY - 2 * 256, 256);
}

// After EisReset, a still frame gives the centred crop, just as on a fresh object.
TEST(EisReset, RestartsThePath) {
  EisPtr e = Create(DefaultEnv());
  for (int t = 0; t < 6; ++t) {
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(4.0, 2.0, 32);
    Step(e.get(), &f);
  }
  ASSERT_EQ(e->EisReset(), kOk);
  EIS_SET_PROC_INFO_STRUCT still = MotionFrame(0, 0, 32);
  EIS_RESULT_INFO_STRUCT r = Step(e.get(), &still);
  EXPECT_EQ(r.i4CropOffsetX, kMarginX);
  EXPECT_EQ(r.i4CropOffsetY, kMarginY);
}

// Uses logging mode 1 with adv_shake_ext at 1. The first frame emits 10 summary lines and 32
// weight lines per axis. Record 0 holds frame number 0 at offset 0, a copy of eis_state from
// offset 4, the global motion at 1156 and 1160 (256 and -512), and 4-byte per-window x weights
// from 1188, with 0 for windows that do not exist.
TEST(EisDebugLog, RingRecordsFramesAndWrapsAfterAThousand) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.debug_log_enable = 1;
  env.eis_tuning_data.adv_shake_ext = 1;
  EisPtr e = Create(env);
  std::vector<uint8_t> buf = GiveBuffer(e.get());
  ASSERT_EQ(buf.size(), 2037600u);

  EIS_SET_PROC_INFO_STRUCT f = MotionFrame(1.0, -2.0, 16);
  // A non-zero marker makes the memcmp below prove that eis_state was really copied into the
  // record.
  f.eis_state.u4AVG[3] = 0xABCD;
  {
    camtest::LogCapture log;
    Step(e.get(), &f);
    EXPECT_EQ(log.Count("[AppEisLog] u4GMVx = 256 ", 'D', "AppEis"), 1u);
    EXPECT_EQ(log.Count("[AppEisLog] u4GMVy = -512 ", 'D', "AppEis"), 1u);
    EXPECT_EQ(log.Count("[AppEisLog] u4WeightX[", 'D', "AppEis"), 32u);
    EXPECT_EQ(log.Count("[AppEisLog] u4WeightY[", 'D', "AppEis"), 32u);
    EXPECT_EQ(log.Count("[AppEisLog]"), 10u + 64u);
  }
  EXPECT_EQ(RecI32(buf, 0, 0), 0);
  EXPECT_EQ(memcmp(buf.data() + 4, &f.eis_state, sizeof(f.eis_state)), 0);
  EXPECT_EQ(RecI32(buf, 0, 1156), 256);
  EXPECT_EQ(RecI32(buf, 0, 1160), -512);
  EXPECT_EQ(RecI32(buf, 0, 1188), 7);           // window 0 x weight (a border window)
  EXPECT_EQ(RecI32(buf, 0, 1188 + 4 * 5), 6);   // window 5 (inner)
  EXPECT_EQ(RecI32(buf, 0, 1188 + 4 * 16), 0);  // no window 16
  EXPECT_EQ(RecU16(buf, 0, 1444), 1);           // 256 votes in zones 1 and 3 alike
  EXPECT_EQ(RecU16(buf, 0, 1446), 6);           // -512 votes in zones 6 and 8 alike
  float tf[6];
  memcpy(tf, buf.data() + 1448, sizeof(tf));
  EXPECT_FLOAT_EQ(tf[1], 1.0f);
  EXPECT_FLOAT_EQ(tf[5], 1.0f);

  // Frames 1..1000. The ring holds 1000 records, so frame 1000 overwrites record 0 while records
  // 1..999 keep frames 1..999.
  for (int t = 1; t < 1001; ++t) Step(e.get(), &f);
  // Record 0 now holds frame 1000; record 1 still frame 1.
  EXPECT_EQ(RecI32(buf, 0, 0), 1000);
  EXPECT_EQ(RecI32(buf, 1, 0), 1);
  EXPECT_EQ(RecI32(buf, 999, 0), 999);
  // Nothing beyond the ring was touched.
  EXPECT_EQ(buf[1472000], 0xCD);
  EXPECT_EQ(buf[1499999], 0xCD);

  // Reset restarts the numbering.
  ASSERT_EQ(e->EisReset(), kOk);
  Step(e.get(), &f);
  // After reset, numbering starts again at 0 and writes to record 0.
  EXPECT_EQ(RecI32(buf, 0, 0), 0);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, because the
// stream starts in a failed state and the two iterators compare equal.
std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each save writes a numbered pair under the redirected storage root, first 0000 and then 0001.
// The first file holds the buffer's first 1500000 bytes and the second holds the remaining 537600,
// whose records lie 896 bytes apart.
TEST(EisSaveLog, WritesNumberedPairsUnderStorageRoot) {
  camtest::ScopedStorageRoot root;
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.debug_log_enable = 1;
  env.eis_tuning_data.adv_shake_ext = 1;
  EisPtr e = Create(env);
  std::vector<uint8_t> buf = GiveBuffer(e.get());
  for (int t = 0; t < 3; ++t) {
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(1.0, 1.0, 16);
    Step(e.get(), &f);
  }
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), kOk);
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), kOk);
  for (const char* n : {"0000", "0001"}) {
    std::vector<char> a = ReadFile(root.Map(std::string("storage/sdcard0/EIS_LOG_") + n + ".bin"));
    std::vector<char> b = ReadFile(root.Map(std::string("storage/sdcard0/EIS_LOG2_") + n + ".bin"));
    ASSERT_EQ(a.size(), 1500000u) << n;
    ASSERT_EQ(b.size(), 537600u) << n;
    EXPECT_EQ(memcmp(a.data(), buf.data(), a.size()), 0);
    EXPECT_EQ(memcmp(b.data(), buf.data() + 1500000, b.size()), 0);
  }
  // The gyro-aided stage logged frames 1..3 at records 1..3.
  int32_t frame;
  memcpy(&frame, buf.data() + 1500000 + 2 * 896, 4);
  EXPECT_EQ(frame, 2);
}

// With logging off, a directory where EIS_LOG2_0000.bin should go makes the save fail with the
// resource-failure status after the first file has been written. The number does not advance on
// failure, so the next save reuses 0000. It then writes an empty second file and creates no 0001.
TEST(EisSaveLog, OpenFailuresReportedAndCounterKept) {
  camtest::ScopedStorageRoot root;
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  EisPtr e = Create(env);
  std::vector<uint8_t> buf = GiveBuffer(e.get());
  // A folder where the second file should go makes its open fail.
  const std::string blocker = root.Map("storage/sdcard0/EIS_LOG2_0000.bin");
  ASSERT_EQ(system(("mkdir -p '" + blocker + "'").c_str()), 0);
  {
    camtest::LogCapture log;
    EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), 0x8500000Cu);
    EXPECT_TRUE(log.Contains("Can't open file to save EIS2 Log"));
  }
  EXPECT_EQ(ReadFile(root.Map("storage/sdcard0/EIS_LOG_0000.bin")).size(), 1500000u);
  ASSERT_EQ(rmdir(blocker.c_str()), 0);
  ASSERT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), kOk);
  struct stat st;
  EXPECT_EQ(stat(root.Map("storage/sdcard0/EIS_LOG2_0000.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);  // logging off: the gyro-aided stage has nothing
  EXPECT_NE(stat(root.Map("storage/sdcard0/EIS_LOG_0001.bin").c_str(), &st), 0);

  // A first file that cannot be opened.
  const std::string blocker1 = root.Map("storage/sdcard0/EIS_LOG_0001.bin");
  ASSERT_EQ(system(("mkdir -p '" + blocker1 + "'").c_str()), 0);
  camtest::LogCapture log;
  EXPECT_EQ(e->EisFeatureCtrl(QVNEIS_FEATURE_SAVE_LOG, nullptr, nullptr), 0x8500000Cu);
  EXPECT_TRUE(log.Contains("Can't open file to save EIS Log"));
}

// A 1001-wide image with a 1000-wide crop leaves almost no x margin. Even so, x must stay strictly
// within two pixels of 0, and y must stay between 0 and one pixel past 2 x kMarginY.
TEST(EisGeometry, NarrowMarginDoesNotBreakTheGyroStage) {
  EIS_SET_ENV_INFO_STRUCT env = DefaultEnv();
  env.eis_tuning_data.adv_shake_ext = 1;
  EisPtr e = Create(env);
  std::mt19937 rng(5);
  std::normal_distribution<double> shake(0.0, 3.0);
  for (int t = 0; t < 100; ++t) {
    EIS_SET_PROC_INFO_STRUCT f = MotionFrame(shake(rng), shake(rng), 32);
    f.image_width = 1001;
    f.crop_width = 1000;  // margin 0 in x
    f.image_height = 1080;
    f.crop_height = 972;
    EIS_RESULT_INFO_STRUCT r = Step(e.get(), &f);
    EXPECT_GT(r.i4CropOffsetX, -512);
    EXPECT_LT(r.i4CropOffsetX, 512);
    EXPECT_GE(r.i4CropOffsetY, 0);
    EXPECT_LE(r.i4CropOffsetY, 2 * kMarginY + 256);
  }
}

}  // namespace
