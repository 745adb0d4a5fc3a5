// Detection engine configuration: levels, work size, buffer size, models
// and the per-frame record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera_test_support.h"
#include "engine/fd_core.h"
#include "fd_test_support.h"

namespace {

using fdtest::EngineSetup;
using fdtest::MakeEngine;

class CoreConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = FdCore::getInstance(kFdDrvSoftware);
    param.fd_width = 320;
    param.fd_height = 240;
    param.integral_mode = 13;
    param.FDThreadNum = 1;
  }
  void TearDown() override {
    core->FdCoreReset();
    core->destroyInstance();
  }
  void Configure() {
    FD_SET_INFO_STRUCT info{&param, 0, 0};
    core->FdCoreSetInfo(&info);
  }
  FD_GET_ENV_INFO_STRUCT Env() {
    FD_GET_ENV_INFO_STRUCT env{};
    core->FdCoreGetInfo(&env);
    return env;
  }
  FdCore* core = nullptr;
  FD_CORE_PARAM param{};
};

// Each of the 14 level entries is checked against the expected pyramid: eleven widths from 320
// down to 32, then three empty entries that end it.
TEST_F(CoreConfigTest, DefaultPyramidAndWorkingBufferSize) {
  Configure();
  const FD_GET_ENV_INFO_STRUCT env = Env();
  const uint16_t widths[14] = {320, 256, 204, 160, 128, 102, 80, 64, 50, 40, 32, 0, 0, 0};
  // Sums width times height over all 14 entries; the empty entries add nothing, so area covers
  // only the eleven real levels.
  uint64_t area = 0;
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(env.level_width[i], widths[i]);
    area += static_cast<uint64_t>(env.level_width[i]) * env.level_height[i];
  }
  // Level 10 is 32 x 24, so its face size below is 24 * 320 / 32 = 240.
  EXPECT_EQ(env.level_height[10], 24);
  // With integral_mode 13 the buffer costs 5 bytes per level pixel plus 6 bytes per pixel of the
  // 320 x 240 base image.
  EXPECT_EQ(env.WorkingBufSize, 5 * area + 6 * 320 * 240);
  EXPECT_EQ(env.integral_mode, 13u);
  EXPECT_EQ(core->face_size_tbl[10], 240u);
  // The first empty level gets 65535 in place of a face size.
  EXPECT_EQ(core->face_size_tbl[11], 65535u);
  // Integral images only (levels supplied by the caller): 4 bytes per pixel.
  param.integral_mode = 1;
  Configure();
  EXPECT_EQ(Env().WorkingBufSize, 4 * area + 6 * 320 * 240);
}

// The caller's list says three entries, but the zero width at index 2 ends it after two levels,
// and every later entry is cleared.
TEST_F(CoreConfigTest, ScaleListEndsAtTheFirstEmptyEntry) {
  const uint32_t w[3] = {320, 256, 0}, h[3] = {240, 192, 0};
  param.scale_widths = w;
  param.scale_heights = h;
  param.scale_num = 3;
  Configure();
  const FD_GET_ENV_INFO_STRUCT env = Env();
  EXPECT_EQ(env.level_width[0], 320);
  EXPECT_EQ(env.level_width[1], 256);
  EXPECT_EQ(env.level_height[1], 192);
  for (int i = 2; i < 14; ++i) {
    EXPECT_EQ(env.level_width[i], 0);
    EXPECT_EQ(env.level_height[i], 0);
    EXPECT_EQ(core->face_size_tbl[i], 65535u);
  }
  EXPECT_EQ(core->face_size_tbl[0], 24u);
  // Face sizes scale as 24 * base width / level width: 24 * 320 / 320 = 24 at level 0, and 24 *
  // 320 / 256 = 30 at level 1.
  EXPECT_EQ(core->face_size_tbl[1], 24u * 320 / 256);
}

// Fifteen entries exceed the 14 level slots, so the list is ignored and the default pyramid stays,
// with level 10 at 32 wide.
TEST_F(CoreConfigTest, OutOfRangeScaleListsKeepTheLevels) {
  std::vector<uint32_t> w(15, 100), h(15, 80);
  param.scale_widths = w.data();
  param.scale_heights = h.data();
  param.scale_num = 15;
  Configure();
  EXPECT_EQ(Env().level_width[10], 32);
  // A two-entry list whose first width is zero is also ignored, leaving the default level 0 of
  // 320.
  param.scale_num = 2;
  w[0] = 0;
  Configure();
  EXPECT_EQ(Env().level_width[0], 320);
  // A size that the 16-bit level tables cannot hold ends the list.
  w[0] = 100;
  w[1] = 70000;
  Configure();
  EXPECT_EQ(Env().level_width[0], 100);
  EXPECT_EQ(Env().level_width[1], 0);
}

// Each case pairs a detection size with the expected work size. For example, 640 x 360 and 360 x
// 640 halve to 320 x 180 and 180 x 320, 480 x 480 gives 240 x 240, and 320 x 240 is used
// unchanged.
TEST_F(CoreConfigTest, WorkSizeFitsTheDetectionImageAspect) {
  struct Case {
    uint16_t fw, fh, ww, wh;
  };
  const Case cases[] = {{640, 360, 320, 180}, {360, 640, 180, 320}, {320, 240, 320, 240}, {480, 480, 240, 240}};
  // The same core is reconfigured for every case, and the streamed size names the failing case.
  for (const Case& k : cases) {
    param.fd_width = k.fw;
    param.fd_height = k.fh;
    Configure();
    const FD_GET_ENV_INFO_STRUCT env = Env();
    EXPECT_EQ(env.work_width, k.ww) << k.fw << "x" << k.fh;
    EXPECT_EQ(env.work_height, k.wh) << k.fw << "x" << k.fh;
  }
}

// Zero sides are reported with an error and replaced by the 320 x 240 base size.
TEST_F(CoreConfigTest, ZeroDetectionImageSideFallsBackToTheBaseSize) {
  camtest::LogCapture log;
  param.fd_width = 0;
  param.fd_height = 0;
  Configure();
  EXPECT_EQ(Env().work_width, 320);
  EXPECT_EQ(Env().work_height, 240);
  EXPECT_TRUE(log.Contains("zero side", 'E', "FD_CORE"));
}

// Model 1 uses 561 classifiers in both poses, so the last offset is 11 steps of 561, written 3*561
// + 8*561.
TEST_F(CoreConfigTest, ModelSelection) {
  param.fd_model = 1;
  Configure();
  EXPECT_EQ(core->upright_count, 561u);
  EXPECT_EQ(core->tilted_count, 561u);
  EXPECT_EQ(core->svm_row_limit, 200u);
  EXPECT_FLOAT_EQ(core->tuning.rip00_bias, -0.8f);
  EXPECT_EQ(core->cal.cascade, &kFdBuiltinCascade1);
  EXPECT_EQ(core->cal.svm_tilted, &kFdBuiltinSvmTilted1);
  EXPECT_EQ(core->frame_offset[12], 3u * 561 + 8u * 561);

  camtest::LogCapture log;
  // Model 2 is unsupported: the core logs an error, switches to model 0, and the counts, tuning
  // and tables below are model 0's.
  param.fd_model = 2;
  Configure();
  EXPECT_EQ(core->upright_count, 515u);
  EXPECT_EQ(core->tilted_count, 465u);
  EXPECT_EQ(core->svm_row_limit, 170u);
  EXPECT_FLOAT_EQ(core->tuning.rip30_bias, 0.5f);
  EXPECT_EQ(core->cal.cascade, &kFdBuiltinCascade0);
  EXPECT_EQ(core->cal.svm_upright, &kFdBuiltinSvmUpright0);
  EXPECT_TRUE(log.Contains("[ERROR] Fd model only support 0/1 !!!", 0, "FD_CORE"));
  EXPECT_TRUE(log.Contains("model set to 0", 0, "FD_CORE"));
  // Offsets accumulate one pose count per step, both starting from 0. For example, 0 + 515 = 515,
  // then four steps of 465 reach 2375, two of 515 reach 3405, and four more of 465 reach 5265.
  const uint32_t expected[13] = {0, 0, 515, 980, 1445, 1910, 2375, 2890, 3405, 3870, 4335, 4800, 5265};
  EXPECT_EQ(std::memcmp(core->frame_offset, expected, sizeof(expected)), 0);
}

// Values written into the candidate table before configuring show that configuration clears them.
// The valid flags go to 0, the keep_orig flags to 1 and the ranking to FD_FACE_ORDER_NONE, while
// merge_tuning[3] becomes cfg_flag.
TEST_F(CoreConfigTest, CandidateTableIsResetByConfiguration) {
  param.merge_tuning[3] = 9;
  fd_cal_struct* cal = core->FdCoreGetCalData();
  cal->valid[100] = 1;
  cal->keep_orig[7] = 0;
  cal->face_order[1025] = 3;
  // The third field is 1 here, unlike the zero that Configure passes.
  FD_SET_INFO_STRUCT info{&param, 0, 1};
  core->FdCoreSetInfo(&info);
  EXPECT_EQ(cal->valid[100], 0);
  EXPECT_EQ(cal->keep_orig[7], 1);
  EXPECT_EQ(cal->face_order[1025], FD_FACE_ORDER_NONE);
  EXPECT_EQ(cal->cur_frame, 1);
  EXPECT_EQ(cal->rotate_flag, 1);
  EXPECT_EQ(cal->cfg_flag, 9);
  EXPECT_EQ(cal->track_enable, 1u);
  EXPECT_EQ(cal->tuning9_plus1, 1);
  EXPECT_EQ(cal->reserved4[4], 3);
}

// A request for nine workers is logged and clamped to four, and exactly four workers are started.
TEST_F(CoreConfigTest, ThreadCountAboveFourIsClamped) {
  camtest::LogCapture log;
  param.FDThreadNum = 9;
  Configure();
  EXPECT_EQ(core->thread_num, 4u);
  EXPECT_TRUE(log.Contains("FDThreadNum 9", 'E', "FD_CORE"));
  int started = 0;
  for (const auto& w : core->workers) started += w.started ? 1 : 0;
  EXPECT_EQ(started, 4);
}

// The argument 20..30 lies wholly above the 14 levels, so both ends clamp to 14 and no level is
// scanned. A column step of 0 becomes 1, and each replaced value is logged.
TEST(CoreProcInfo, LevelRangeStepsAndPoseAreBounded) {
  EngineSetup setup;
  auto e = MakeEngine(setup);
  camtest::LogCapture log;
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 20, 30, 13, 0);
  e->core->FdCoreSetProcInfo(&proc);
  EXPECT_EQ(e->core->level_end, 14);
  EXPECT_EQ(e->core->level_start, 14);
  EXPECT_EQ(e->core->cal.level_step[3], 1);
  EXPECT_TRUE(log.Contains("level range 20..30", 'E', "FD_CORE"));
  EXPECT_TRUE(log.Contains("column step 0", 'E', "FD_CORE"));
  EXPECT_TRUE(log.Contains("search frame 13", 'E', "FD_CORE"));
}

// Only the first 15 tracked faces are copied, to slots 0..14. Slot 14 gets x2 = 14 + 30 = 44, and
// pose, level and type land in featureidx, level and track_type.
TEST(CoreProcInfo, TrackedFacesBecomeLiveSlots) {
  EngineSetup setup;
  auto e = MakeEngine(setup);
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  proc.face_track_num = 40;  // more than the 15 the record holds
  for (int i = 0; i < 15; ++i) {
    proc.track_x1[i] = i;
    proc.track_x2[i] = i + 30;
    proc.track_pose[i] = 6;
    proc.track_level[i] = 2;
    proc.face_track_type[i] = 3;
  }
  fd_cal_struct* cal = e->core->FdCoreGetCalData();
  // A stale flag beyond the tracked slots shows that SetProcInfo clears the rest of the table.
  cal->valid[20] = 1;
  camtest::LogCapture log;
  e->core->FdCoreSetProcInfo(&proc);
  EXPECT_TRUE(log.Contains("face_track_num 40", 'E', "FD_CORE"));
  EXPECT_EQ(cal->valid[14], 1);
  EXPECT_EQ(cal->x2[14], 44);
  EXPECT_EQ(cal->featureidx[3], 6);
  EXPECT_EQ(cal->level[3], 2);
  EXPECT_EQ(cal->track_type[3], 3);
  EXPECT_EQ(cal->valid[15], 0);
  EXPECT_EQ(cal->valid[20], 0);
}

// Two levels, 64 x 48 and 32 x 24, so a = 3072. Integral 0 starts 4a = 12288 bytes in, integral 1
// starts 4a after it, and the scratch image starts at 8a + 3072 + a = 30720. Level image 1 starts
// at 30720 + 2a = 36864 and ends at 37632, which equals 5 * 3840 + 6 * 3072.
TEST(CoreProcInfo, WorkingBufferLayout) {
  EngineSetup setup;
  setup.widths = {64, 32};
  setup.heights = {48, 24};
  auto e = MakeEngine(setup);
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 2);
  e->core->FdCoreSetProcInfo(&proc);
  const fd_cal_struct& cal = e->core->cal;
  uint8_t* base = e->image();
  const size_t a = 64 * 48;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(cal.integral_image[0]), base + 4 * a);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(cal.integral_image[1]), base + 4 * a + 4 * a);
  EXPECT_EQ(e->core->scratch_image, base + 8 * a + 4 * 32 * 24 + a);
  EXPECT_EQ(cal.level_image[1], e->core->scratch_image + 2 * a);
  // The last level image ends at the end of the working buffer.
  EXPECT_EQ(cal.level_image[1] + 32 * 24, base + e->core->WorkingBufSize);
  EXPECT_TRUE(e->core->work_buffer_ok);
}

TEST(CoreProcInfo, ShortOrMissingWorkingBufferSkipsTheFrame) {
  EngineSetup setup;
  auto e = MakeEngine(setup);
  camtest::LogCapture log;
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  // One byte short of the working size is enough to mark the buffer unusable.
  proc.image_size = e->core->WorkingBufSize - 1;
  e->core->FdCoreSetProcInfo(&proc);
  EXPECT_FALSE(e->core->work_buffer_ok);
  // This snapshot shows that the skipped frame writes nothing into the working buffer.
  std::vector<uint32_t> before = e->work;
  uint32_t skip = 0;
  e->core->FdCoreMain(&skip, nullptr);
  EXPECT_EQ(e->work, before);
  EXPECT_TRUE(log.Contains("no usable working buffer", 'E', "FD_CORE"));

  // A null image with size 0 must also be refused, so that FdCoreMain has nothing to write into.
  proc.image = nullptr;
  proc.image_size = 0;
  e->core->FdCoreSetProcInfo(&proc);
  EXPECT_FALSE(e->core->work_buffer_ok);
  e->core->FdCoreMain(&skip, nullptr);  // nothing to write into, no crash
}

// Repeated resets and a second configuration must not stack workers: three requested still means
// exactly three started.
TEST(CoreLifecycle, ResetTwiceAndDestroyWithoutResetAreHarmless) {
  EngineSetup setup;
  setup.threads = 3;
  auto e = MakeEngine(setup);
  e->core->FdCoreReset();
  e->core->FdCoreReset();
  // Configure again (new workers), then destroy without a reset.
  FD_SET_INFO_STRUCT info{&e->param, 0, 0};
  e->core->FdCoreSetInfo(&info);
  e->core->FdCoreSetInfo(&info);
  int started = 0;
  for (const auto& w : e->core->workers) started += w.started ? 1 : 0;
  EXPECT_EQ(started, 3);
  e->core->destroyInstance();
  // The pointer is cleared after destroyInstance, so nothing later uses the destroyed instance.
  e->core = nullptr;
}

// Reset clears each candidate slot and the ranking, with keep_orig returning to 1. The header
// fields set above survive the reset and only return to their defaults with the next
// FdCoreSetInfo.
TEST(CoreLifecycle, ResetClearsTheSlotsAndTheRankingButNotTheTableHeader) {
  EngineSetup setup;
  auto e = MakeEngine(setup);
  fd_cal_struct& cal = e->core->cal;
  cal.cand_num = 7;
  cal.extra_num = 2;
  cal.cur_frame = 8;
  cal.cfg_flag = 4;
  cal.reserved3 = 9;
  cal.reserved4[0] = 1;
  cal.track_enable = 0;
  cal.tuning9_plus1 = 5;
  cal.face_order[0] = 3;
  cal.valid[3] = 1;
  cal.keep_orig[3] = 0;
  cal.cv[3] = 50;
  cal.featureidx[3] = 6;
  cal.mean_y[3] = 90;
  cal.mean_r[3] = 91;
  cal.skin_mark[3] = 1;
  cal.recheck[3] = 1;
  cal.rg_ratio[3] = 1.5f;
  e->core->FdCoreReset();
  EXPECT_EQ(cal.cand_num, 7);
  EXPECT_EQ(cal.extra_num, 2);
  EXPECT_EQ(cal.cur_frame, 8);
  EXPECT_EQ(cal.cfg_flag, 4);
  EXPECT_EQ(cal.reserved3, 9u);
  EXPECT_EQ(cal.reserved4[0], 1);
  EXPECT_EQ(cal.track_enable, 0u);
  EXPECT_EQ(cal.tuning9_plus1, 5);
  EXPECT_EQ(cal.face_order[0], FD_FACE_ORDER_NONE);
  EXPECT_EQ(cal.valid[3], 0);
  EXPECT_EQ(cal.keep_orig[3], 1);
  EXPECT_EQ(cal.cv[3], 0);
  EXPECT_EQ(cal.featureidx[3], 0);
  EXPECT_EQ(cal.mean_y[3], 0);
  EXPECT_EQ(cal.mean_r[3], 0);
  EXPECT_EQ(cal.skin_mark[3], 0);
  EXPECT_EQ(cal.recheck[3], 0);
  EXPECT_EQ(cal.rg_ratio[3], 0.0f);
  // A new configuration resets the header too.
  FD_SET_INFO_STRUCT info{&e->param, 0, 0};
  e->core->FdCoreSetInfo(&info);
  EXPECT_EQ(cal.cand_num, 0);
  EXPECT_EQ(cal.extra_num, 0);
  EXPECT_EQ(cal.cur_frame, 1);
  EXPECT_EQ(cal.reserved3, 1u);
  EXPECT_EQ(cal.reserved4[0], 3);
  EXPECT_EQ(cal.track_enable, 1u);
}

// The core keeps its own copy of the nine attribute words and points thread_attr at it. A later
// null call leaves that copy in place, and changing the caller's array afterwards does not reach
// it.
TEST(CoreLifecycle, AttributeBlockIsCopied) {
  FdCore* core = FdCore::getInstance(kFdDrvSoftware);
  unsigned int attr[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  core->FdSetPthreadAttr(attr);
  core->FdSetPthreadAttr(nullptr);
  attr[8] = 0;
  EXPECT_EQ(core->thread_attr, core->thread_attr_copy);
  EXPECT_EQ(core->thread_attr_copy[8], 9u);
  core->destroyInstance();
}

}  // namespace
